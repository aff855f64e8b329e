#pragma once
// Time, date and number helpers.
//
// Date-times are wall-clock values with no time zone: a QDateTime whose
// date() and time() are what the user reads. Arithmetic on them goes through
// SumarSegundos / DiasDesde1899 so that the local zone's summer-time jumps
// never shift a value. Durations given in days are day counts: whole days
// since 30 December 1899, the fraction being the time of day.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <stdexcept>

QDate FechaBase();                                   // 30 December 1899
QDateTime FechaHora(const QDate& fecha, const QTime& hora = QTime(0, 0));
QDateTime Ahora();                                   // the computer's local wall clock
double DiasDesde1899(const QDateTime& fh);
QDateTime FechaHoraDesdeDias(double dias);
QDateTime SumarSegundos(const QDateTime& fh, qint64 segundos);
qint64 SegundosEntre(const QDateTime& desde, const QDateTime& hasta);

// The computer's time zone as the C library's TZ names it: ":Area/City"
// when `localtime` links into the system's zoneinfo folder, else ":" + the
// zone file's own path; empty when there is no such file (the library then
// works in UTC, as without TZ).
QString ZonaHorariaEquipo(const QString& localtime = QStringLiteral("/etc/localtime"));
// Called first thing by every program: without TZ the C library looks at
// /etc/localtime again for every date-time it converts (the database
// driver converts one per timestamp). TZ is set once to the computer's own
// zone, so times and summer-time changes stay the computer's; a TZ already
// set is left as it is.
void FijarZonaHoraria();

// Summer time.
bool EsVeranoHL(const QDateTime& local);
bool EsVeranoHG(const QDateTime& utc);
bool EsFechaVeranoWin(const QDateTime& local);

// Reader clocks: seconds since 1970-01-01 00:00:00, 32 bits, least
// significant byte first, kept in four cells of one byte value each.
using CeldasReloj = std::array<quint16, 4>;
QDateTime BytesAFechaHora(const CeldasReloj& celdas, int desfaseHoras);
QDateTime BytesAFechaHora(const QString& texto, int desfaseHoras);   // first four characters
void FechaASegundosReloj(int desfaseHoras, CeldasReloj& celdas, const QDateTime& local);
void SegundosBufferAFecha(QDateTime& fecha, int desfaseHoras, const quint16* buffer);

// Durations and time of day.
QString formato_hhmm(double dias);
QString formato_hhmmss(double dias);
QString horas_2_hhmm(double horas);
QDateTime RedondearMinutos(const QDateTime& fh);

// Month and day names of the interface language (days start on Sunday).
struct NombresFecha {
    QStringList mesesCortos, mesesLargos, diasCortos, diasLargos;
};
const NombresFecha& NombresFechaActuales();
void AsignarNombresFecha();      // for `idioma`
void NombresFechaEspanol();
void NombresFechaPortugues();
void NombresFechaIngles();
QString NombreDiaSemana(int dia);      // 1 = Monday … 7 = Sunday
QString NombreDiaCorto(int dia);
QString NombreComponenteDia(int dia);

// Text and number helpers.
QString QuitarAcentos(const QString& texto);
QString PrimeraMayuscula(const QString& texto);
QString EntreSignosPregunta(const QString& texto);
int SemanaDeFecha(QDateTime& lunes, QDateTime& domingo, const QDateTime& fecha);

class ErrorConversion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
qint32 HexAEntero(const QString& texto);   // throws ErrorConversion
QString RomAHex(const quint16* rom);       // 8 cells, last one first
int CoberturaPorcentaje(int senal);

// Versions and file dates. The suite's executables carry their version as a
// marker string; other files have no version information.
void VersionFichero(const QString& fichero, bool conBuild, bool buildEntreParentesis, QString& texto);
void VersionPrograma(bool conBuild, QString& texto);
QString NormalizarVersion(const QString& texto);
QDateTime FechaFichero(const QString& fichero);
QDateTime FechaPrograma();
