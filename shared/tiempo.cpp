/*
 * Converts between wall-clock dates, fractional day counts from 1899-12-30 and four-byte second
 * counts from 1970, and turns durations, date names, hex texts and program versions into the forms
 * used elsewhere. Date arithmetic relabels the wall clock as UTC, computes there and relabels it
 * back, so the computer's summer-time changes don't bend a sum. The clock conversions that apply
 * summer time read the shared ajustes and instalacion, which must hold their values first. Month
 * and day names live in one shared table that a language setter replaces whole, together with Qt's
 * default locale.
 */
#include "shared/tiempo.h"

#include "platform/carpetas.h"
#include "shared/estado.h"
#include "shared/idioma_programa.h"
#include "shared/mensajes.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <cstdlib>
#include <ctime>

#ifndef KOR_VERSION
// The fallback keeps four numeric groups because VersionFichero ignores a mark that lacks them.
#define KOR_VERSION "0.0.0.0"
#endif

// The version of the executable, found by VersionFichero in the file itself.
extern "C" __attribute__((used)) const char kor_marca_version[] = "@(#)KORVANEL_VERSION=" KOR_VERSION;

namespace {
constexpr qint64 kMsDia = 86400000;

// Keeps the digits and changes only the label; it is not a zone conversion, so 12:00 local becomes
// 12:00 UTC. In UTC each day has 86400 seconds, which the sums below rely on. comoPared undoes it.
QDateTime comoUtc(const QDateTime& fh) { return QDateTime(fh.date(), fh.time(), Qt::UTC); }
QDateTime comoPared(const QDateTime& utc) { return QDateTime(utc.date(), utc.time()); }

// Starts at the month's last day and steps back at most six days: 2024-10-31 is a Thursday, so the
// result is 2024-10-27.
QDate ultimoDomingo(int anyo, int mes)
{
    QDate d(anyo, mes, QDate(anyo, mes, 1).daysInMonth());
    while (d.dayOfWeek() != 7)
        d = d.addDays(-1);
    return d;
}

// Built on first use, so it doesn't depend on the order in which static objects are initialised.
// Its lists are empty until a setter fills them.
NombresFecha& nombres()
{
    static NombresFecha n;
    return n;
}
}  // namespace

// Day 0 of the day counts: 1.5 stands for 1899-12-31 12:00.
QDate FechaBase() { return QDate(1899, 12, 30); }
QDateTime FechaHora(const QDate& fecha, const QTime& hora) { return QDateTime(fecha, hora); }
QDateTime Ahora() { return comoPared(comoUtc(QDateTime::currentDateTime())); }

// Whole days carry the sign and the time of day is added away from zero: 1899-12-29 06:00 gives -1
// - 0.25 = -1.25. An invalid date gives 0.0, the same value as the base date at midnight.
double DiasDesde1899(const QDateTime& fh)
{
    if (!fh.isValid())
        return 0.0;
    const double dias = static_cast<double>(FechaBase().daysTo(fh.date()));
    const double fraccion = fh.time().msecsSinceStartOfDay() / static_cast<double>(kMsDia);
    // Before the base date the fraction still counts forward (the sign goes with the days).
    return dias < 0 ? dias - fraccion : dias + fraccion;
}

// Inverse of DiasDesde1899: -1.25 splits into day -1 and 0.25 of a day forward, 1899-12-29 06:00.
// Truncating toward zero is what makes that work; floor would give day -2. A fraction that rounds
// up to a full 86400000 ms carries into the next day.
QDateTime FechaHoraDesdeDias(double dias)
{
    const double entero = std::trunc(dias);
    const qint64 ms = std::llround(std::fabs(dias - entero) * kMsDia);
    QDateTime r = QDateTime(FechaBase().addDays(static_cast<qint64>(entero)), QTime(0, 0), Qt::UTC).addMSecs(ms);
    return comoPared(r);
}

// Moves the wall clock, not elapsed time: in Madrid 2024-03-31 00:00 plus 86400 gives 2024-04-01
// 00:00, though that day lasts 23 hours.
QDateTime SumarSegundos(const QDateTime& fh, qint64 segundos) { return comoPared(comoUtc(fh).addSecs(segundos)); }

// Difference between the two wall clocks, negative when hasta is the earlier one.
qint64 SegundosEntre(const QDateTime& desde, const QDateTime& hasta) { return comoUtc(desde).secsTo(comoUtc(hasta)); }

bool EsFechaVeranoWin(const QDateTime& local)
{
    const QTimeZone tz = QTimeZone::systemTimeZone();
    if (!tz.isValid() || !tz.hasDaylightTime())
        return false;
    return tz.isDaylightTime(QDateTime(local.date(), local.time(), tz));
}

// Takes a local wall clock and tests it against the last Sundays of March and October, start
// included and end excluded. With instalacion.utc at 1, summer 2024 runs from 2024-03-31 02:00 up
// to 2024-10-27 03:00, so the repeated hour counts as summer. An exception is reported and
// answered as winter.
bool EsVeranoHL(const QDateTime& t)
{
    try {
        // With the configuration form present and the change of hour switched off, no date is
        // summer, so no hour is added or taken.
        if (ajustes.formulario_config_existe && !ajustes.cambiar_utc)
            return false;
        const int anyo = t.date().year();
        const QDateTime inicio = SumarSegundos(FechaHora(ultimoDomingo(anyo, 3), QTime(1, 0)), instalacion.utc * 3600LL);
        const QDateTime fin = SumarSegundos(FechaHora(ultimoDomingo(anyo, 10), QTime(2, 0)), instalacion.utc * 3600LL);
        const bool r = SegundosEntre(inicio, t) >= 0 && SegundosEntre(t, fin) > 0;
        // The comparison with the system's zone only raises a warning in development mode; the
        // calculated result is returned either way.
        if (EsModoDesarrollo() && r != EsFechaVeranoWin(t))
            AlertaProgramacion(QStringLiteral("Las funciones EsVeranoHL y EsFechaVeranoWin devuelven valores contradictorios"));
        return r;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en EsVerano():\r") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Same test as EsVeranoHL but without the installation's offset in the limits: 2024-03-31 01:00 up
// to 2024-10-27 02:00.
bool EsVeranoHG(const QDateTime& t)
{
    try {
        if (ajustes.formulario_config_existe && !ajustes.cambiar_utc)
            return false;
        const int anyo = t.date().year();
        const QDateTime inicio = FechaHora(ultimoDomingo(anyo, 3), QTime(1, 0));
        const QDateTime fin = FechaHora(ultimoDomingo(anyo, 10), QTime(2, 0));
        const bool r = SegundosEntre(inicio, t) >= 0 && SegundosEntre(t, fin) > 0;
        if (EsModoDesarrollo()) {
            // The system's zone is asked about a local time, so t is read as UTC and converted
            // before the comparison.
            const QDateTime local = QDateTime(t.date(), t.time(), Qt::UTC).toLocalTime();
            if (r != EsFechaVeranoWin(comoPared(comoUtc(local))))
                AlertaProgramacion(QStringLiteral("Las funciones EsVeranoHG y EsFechaVeranoWin devuelven valores contradictorios"));
        }
        return r;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en EsVerano():\r") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// Reads four cells, lowest byte first, as a signed 32-bit count of seconds and adds the offset,
// with no summer-time hour. Cells 10 0E 00 00 (hex) are 3600; with an offset of 1 the result is
// 1970-01-01 02:00.
QDateTime BytesAFechaHora(const CeldasReloj& c, int desfaseHoras)
{
    const quint32 u = (c[0] & 0xFF) | ((c[1] & 0xFF) << 8) | ((c[2] & 0xFF) << 16) | (quint32(c[3] & 0xFF) << 24);
    const qint64 segundos = static_cast<qint32>(u) + desfaseHoras * 3600LL;
    const QDateTime base = FechaHora(QDate(1970, 1, 1));
    // A total below zero gives a fixed 1970-01-01 01:00 instead of a date before 1970.
    if (segundos < 0)
        return FechaHora(QDate(1970, 1, 1), QTime(1, 0));
    return SumarSegundos(base, segundos);
}

// One character per cell: a short text leaves the remaining cells at zero, and characters after
// the fourth are ignored.
QDateTime BytesAFechaHora(const QString& texto, int desfaseHoras)
{
    CeldasReloj c{};
    for (int i = 0; i < 4 && i < texto.size(); ++i)
        c[i] = texto.at(i).unicode();
    return BytesAFechaHora(c, desfaseHoras);
}

// Wall clock to clock cells, lowest byte first, rounded to the nearest second. 1970-01-01 03:00
// with an offset of 1 leaves 10800 - 3600 = 7200, hex 1C20, so the cells are 20 1C 00 00.
void FechaASegundosReloj(int desfaseHoras, CeldasReloj& celdas, const QDateTime& t)
{
    qint64 segundos = std::llround(static_cast<double>(comoUtc(FechaHora(QDate(1970, 1, 1))).msecsTo(comoUtc(t))) / 1000.0);
    segundos -= desfaseHoras * 3600LL;
    // Summer is decided on the wall clock as given, before the offset is taken away, because
    // EsVeranoHL expects local time.
    if (EsVeranoHL(t))
        segundos -= 3600;
    const quint32 u = static_cast<quint32>(segundos);
    for (int i = 0; i < 4; ++i)
        celdas[i] = static_cast<quint16>((u >> (8 * i)) & 0xFF);
}

// The way back from FechaASegundosReloj; b must point to at least four cells. The count is
// unsigned here, unlike in BytesAFechaHora, so a set top bit gives a date after 2038 and not a
// negative number.
void SegundosBufferAFecha(QDateTime& fecha, int desfaseHoras, const quint16* b)
{
    const qint64 segundos = qint64(b[0] & 0xFF) + qint64(b[1] & 0xFF) * 256 + qint64(b[2] & 0xFF) * 65536
        + qint64(b[3] & 0xFF) * 16777216 + desfaseHoras * 3600LL;
    QDateTime t = SumarSegundos(FechaHora(QDate(1970, 1, 1)), segundos);
    // The test runs on the time with the offset but without the summer hour, so the hour must be
    // added after it: 2024-06-15 11:00 becomes 12:00.
    if (EsVeranoHG(t))
        t = SumarSegundos(t, 3600);
    fecha = t;
}

namespace {
// Whole hours, minutes and seconds of a duration in days, by the rules of the
// duration texts: a fraction above 0.9999 is one more whole day.
struct Partes {
    bool negativo;
    qint64 horas;
    int minutos, segundos;
};
// Splits the absolute value and keeps the sign apart, so truncation works alike for both signs:
// 1.5 and -1.5 both give 36 hours. Milliseconds left over are dropped.
Partes descomponer(double dias)
{
    Partes p{dias < 0, 0, 0, 0};
    double d = std::fabs(dias);
    double entero = std::trunc(d);
    double fraccion = d - entero;
    // 0.9999 of a day is 8.64 seconds short of midnight; a duration nearer than that, such as
    // 0.99995, becomes 24 hours exactly.
    if (fraccion > 0.9999) {
        entero += 1;
        fraccion = 0;
    }
    const qint64 ms = std::llround(fraccion * kMsDia);
    const qint64 seg = ms / 1000;
    p.horas = static_cast<qint64>(entero) * 24 + seg / 3600;
    p.minutos = static_cast<int>((seg / 60) % 60);
    p.segundos = static_cast<int>(seg % 60);
    return p;
}
}  // namespace

QString formato_hhmm(double dias)
{
    if (!std::isfinite(dias)) {
        AlertaProgramacion(QStringLiteral("Error en formato_hhmm:\rInvalid floating point operation\r\rt = %1").arg(dias, 0, 'f', 6));
        return QStringLiteral("0h 00m");
    }
    Partes p = descomponer(dias);
    // Thirty seconds or more round up to the next minute, and minute 60 carries into the hour: 1 h
    // 59 min 30 s prints as "2h 00m".
    if (p.segundos >= 30 && ++p.minutos == 60) {
        p.minutos = 0;
        ++p.horas;
    }
    QString r = QStringLiteral("%1h %2m").arg(p.horas).arg(p.minutos, 2, 10, QLatin1Char('0'));
    // The sign is tested after rounding, so a few negative seconds print as "0h 00m" without a
    // minus.
    if (p.negativo && (p.horas || p.minutos))
        r = QStringLiteral("- ") + r;
    return r.trimmed();
}

// Unlike formato_hhmm it shows the seconds and rounds nothing up.
QString formato_hhmmss(double dias)
{
    if (!std::isfinite(dias)) {
        AlertaProgramacion(QStringLiteral("Error en formato_hhmmss:\rInvalid floating point operation\r\rt = %1").arg(dias, 0, 'f', 6));
        return QStringLiteral("0h 00m 00s");
    }
    const Partes p = descomponer(dias);
    QString r = QStringLiteral("%1h %2m %3s").arg(p.horas).arg(p.minutos, 2, 10, QLatin1Char('0')).arg(p.segundos, 2, 10, QLatin1Char('0'));
    if (p.negativo && (p.horas || p.minutos || p.segundos))
        r = QStringLiteral("- ") + r;
    return r.trimmed();
}

// Takes hours, not days. Zero and negative values print as "0h 00m", and minutes are cut, not
// rounded: 1.99 h is 59.4 minutes and prints "1h 59m".
QString horas_2_hhmm(double horas)
{
    if (!std::isfinite(horas)) {
        AlertaProgramacion(QStringLiteral("Error en horas_2_hhmm:\rInvalid floating point operation\r\rt = %1").arg(horas, 0, 'f', 6));
        return QStringLiteral("0h 00m");
    }
    // Rounding to eight decimals keeps the minutes below 60: 1.999999999 becomes 2 here, while
    // unrounded the allowance below would push it to "1h 60m".
    const double h = std::round(horas * 1e8) / 1e8;
    if (h <= 0)
        return QStringLiteral("0h 00m");
    const double enteras = std::trunc(h);
    // A tiny allowance keeps 0.7 h from printing as 41 minutes.
    const int minutos = static_cast<int>(std::trunc((h - enteras) * 60 + 1e-7));
    return QStringLiteral("%1h %2m").arg(static_cast<qint64>(enteras)).arg(minutos, 2, 10, QLatin1Char('0'));
}

QDateTime RedondearMinutos(const QDateTime& fh)
{
    // From 23:59:30 on the rounding carries into the next day at 00:00.
    const QTime t = fh.time();
    const QDateTime base = FechaHora(fh.date(), QTime(t.hour(), t.minute()));
    return t.second() >= 30 ? SumarSegundos(base, 60) : base;
}

// Day lists start on Sunday because they are indexed with the day number modulo 7; the other
// languages must keep that order.
void NombresFechaEspanol()
{
    auto& n = nombres();
    n.mesesCortos = {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};
    n.mesesLargos = {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre",
                     "Noviembre", "Diciembre"};
    n.diasCortos = {"Dom", "Lun", "Mar", "Mie", "Jue", "Vie", "Sab"};
    n.diasLargos = {"Domingo", "Lunes", "Martes", QStringLiteral("Miércoles"), "Jueves", "Viernes", QStringLiteral("Sábado")};
    // Qt's own widgets and every QLocale() follow the names set here.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
}

void NombresFechaPortugues()
{
    auto& n = nombres();
    n.mesesCortos = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
    n.mesesLargos = {"Janeiro", "Fevereiro", QStringLiteral("Março"), "Abril", "Maio", "Junho", "Julho", "Agosto",
                     "Setembro", "Outubro", "Novembro", "Dezembro"};
    n.diasCortos = {"Dom", QStringLiteral("2ªf."), QStringLiteral("3ªf"), QStringLiteral("4ªf"), QStringLiteral("5ªf"),
                    QStringLiteral("6ªf"), "Sab"};
    n.diasLargos = {"Domingo", QStringLiteral("2ª feira"), QStringLiteral("3ª feira"), QStringLiteral("4ª feira"),
                    QStringLiteral("5ª feira"), QStringLiteral("6ª feira"), QStringLiteral("Sábado")};
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Portugal));
}

void NombresFechaIngles()
{
    auto& n = nombres();
    n.mesesCortos = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    n.mesesLargos = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
                     "November", "December"};
    n.diasCortos = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    n.diasLargos = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

// Empty month names mean no language was set yet, and Spanish is loaded then. The reference is to
// the shared table, so a later change of language shows through it.
const NombresFecha& NombresFechaActuales()
{
    if (nombres().mesesCortos.isEmpty())
        NombresFechaEspanol();
    return nombres();
}

void AsignarNombresFecha()
{
    // The names of the language the program speaks: with no language file
    // loaded the texts are Spanish, so are the dates, whatever language the
    // computer's locale asked for.
    const QString i = IdiomaNombresFecha();
    if (i == QLatin1String("esp"))
        NombresFechaEspanol();
    else if (i == QLatin1String("por"))
        NombresFechaPortugues();
    else
        NombresFechaIngles();
}

// Monday is 1, and both 0 and 7 give Sunday. Accents are removed, so "Miércoles" comes out as
// "Miercoles".
QString NombreDiaSemana(int dia) { return QuitarAcentos(NombresFechaActuales().diasLargos.value(dia % 7)); }
QString NombreDiaCorto(int dia) { return QuitarAcentos(NombresFechaActuales().diasCortos.value(dia % 7)); }

// Fixed Spanish names whatever the language, with Monday as 1 and Sunday as 7; any other number
// gives an empty text.
QString NombreComponenteDia(int dia)
{
    static const char* const n[] = {"lunes", "martes", "miercoles", "jueves", "viernes", "sabado", "domingo"};
    return (dia >= 1 && dia <= 7) ? QString::fromLatin1(n[dia - 1]) : QString();
}

// Replaces only lower-case accented vowels, by their Latin-1 ranges; capitals such as "Á" and the
// letters "ñ" and "ç" stay as they are.
QString QuitarAcentos(const QString& texto)
{
    QString r = texto;
    for (QChar& c : r) {
        const ushort u = c.unicode();
        if (u >= 224 && u <= 228) c = QLatin1Char('a');
        else if (u >= 232 && u <= 235) c = QLatin1Char('e');
        else if (u >= 236 && u <= 239) c = QLatin1Char('i');
        else if (u >= 242 && u <= 246) c = QLatin1Char('o');
        else if (u >= 249 && u <= 252) c = QLatin1Char('u');
    }
    return r;
}

QString PrimeraMayuscula(const QString& texto)
{
    if (texto.isEmpty())
        return texto;
    QString r = texto.toLower();
    r[0] = r[0].toUpper();
    return r;
}

QString EntreSignosPregunta(const QString& texto) { return QStringLiteral("¿") + texto + QLatin1Char('?'); }

// Both ends of the week keep the time of day of fecha. The number is the ISO week, so 2024-12-30
// is in week 1, which belongs to 2025.
int SemanaDeFecha(QDateTime& lunes, QDateTime& domingo, const QDateTime& fecha)
{
    lunes = FechaHora(fecha.date().addDays(1 - fecha.date().dayOfWeek()), fecha.time());
    domingo = FechaHora(lunes.date().addDays(6), fecha.time());
    return fecha.date().weekNumber();
}

// Accumulates unsigned so that eight digits fit: "FFFFFFFF" gives -1. An empty text gives 0,
// longer texts keep only their last eight digits, and any other character, a "0x" prefix included,
// throws.
qint32 HexAEntero(const QString& texto)
{
    quint32 r = 0;
    for (QChar c : texto) {
        const ushort u = c.unicode();
        int d;
        if (u >= '0' && u <= '9') d = u - '0';
        else if (u >= 'A' && u <= 'F') d = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f') d = u - 'a' + 10;
        else throw ErrorConversion("Illegal character in hex string");
        r = r * 16 + static_cast<quint32>(d);
    }
    return static_cast<qint32>(r);
}

// Reads eight cells from last to first and always gives sixteen upper-case digits.
QString RomAHex(const quint16* rom)
{
    QString r;
    for (int i = 7; i >= 0; --i)
        r += QStringLiteral("%1").arg(rom[i] & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return r;
}

// Scales 2 to 30 over 31 and cuts the decimals: 15 gives 48. The value 99 is handled as no
// coverage, so it must be tested before the upper limit, which would make it 100.
int CoberturaPorcentaje(int senal)
{
    if (senal <= 1 || senal == 99)
        return 0;
    if (senal >= 31)
        return 100;
    return static_cast<int>(senal / 31.0 * 100.0);
}

void VersionFichero(const QString& fichero, bool conBuild, bool buildEntreParentesis, QString& texto)
{
    texto.clear();
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray datos = f.readAll();
    // Must match the text inside kor_marca_version.
    static const QByteArray aguja = QByteArrayLiteral("KORVANEL_VERSION=");
    static const QRegularExpression forma(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)"));
    for (qsizetype pos = datos.indexOf(aguja); pos >= 0; pos = datos.indexOf(aguja, pos + 1)) {
        const auto m = forma.match(QString::fromLatin1(datos.mid(pos + aguja.size(), 24)));
        // The search text can itself be stored in an executable, so a hit with no four-part number
        // behind it is skipped and the search goes on.
        if (!m.hasMatch())
            continue;
        texto = m.captured(1) + QLatin1Char('.') + m.captured(2) + QLatin1Char('.') + m.captured(3);
        if (conBuild)
            texto += buildEntreParentesis ? QStringLiteral(" (build ") + m.captured(4) + QLatin1Char(')')
                                          : QLatin1Char('.') + m.captured(4);
        return;
    }
}

void VersionPrograma(bool conBuild, QString& texto)
{
    // The running program carries the mark VersionFichero looks for in a
    // file: reading the whole executable to find it again costs the start.
    const QString v = QString::fromLatin1(kor_marca_version).section(QLatin1Char('='), 1);
    texto = conBuild ? v : v.section(QLatin1Char('.'), 0, 2);
}

// Pads one-digit parts so that versions compare properly as text: "1.9" becomes "01.09", which
// sorts before "01.10".
QString NormalizarVersion(const QString& texto)
{
    QStringList partes = texto.split(QLatin1Char('.'));
    for (QString& p : partes)
        if (p.size() == 1)
            p.prepend(QLatin1Char('0'));
    return partes.join(QLatin1Char('.'));
}

QDateTime FechaFichero(const QString& fichero)
{
    const QDateTime m = QFileInfo(fichero).lastModified();
    return m.isValid() ? FechaHora(m.date(), m.time()) : QDateTime();
}

QDateTime FechaPrograma() { return FechaFichero(RutaEjecutable()); }

// Follows the links to the real file and names it relative to the zone folder, as in
// ":Europe/Madrid"; the colon tells the C library that a zone file name follows. A file elsewhere,
// or a name with a space, gives its full path. A missing file or broken link gives an empty text.
QString ZonaHorariaEquipo(const QString& localtime)
{
    const QFileInfo enlace(localtime);
    if (!enlace.exists())
        return {};
    const QString destino = enlace.canonicalFilePath();
    // The C library looks zone names up under this folder.
    const QString carpeta = QStringLiteral("/usr/share/zoneinfo/");
    if (destino.startsWith(carpeta)) {
        const QString nombre = destino.mid(carpeta.size());
        if (!nombre.isEmpty() && !nombre.contains(QLatin1Char(' ')))
            return QLatin1Char(':') + nombre;
    }
    return QLatin1Char(':') + destino;
}

// Belongs at start-up, before other threads read the environment. A TZ with a value is respected,
// while an empty one counts as unset.
void FijarZonaHoraria()
{
    if (!qEnvironmentVariableIsEmpty("TZ"))
        return;
    const QString zona = ZonaHorariaEquipo();
    if (zona.isEmpty())
        return;
    qputenv("TZ", QFile::encodeName(zona));
    // Makes the C library take up the new TZ at once.
    tzset();
}
