#pragma once
// The remote reader server's replies and requests, read and built in one
// place for every program that talks to it (KorMant's download, KorCentral's
// reception): the URL of a request, the reply's lines
// and header, a record line with its check, its date-time and its ranges,
// and the server's error texts. Nothing here touches widgets or the database.
//
// Requests (HTTP GET, one line of text per record, a check per record):
//   brenvia/numlecturas/N=<serial>/D=<code>-<branch>/I=<last id>
//   brenvia/lecturas/N=<serial>/D=<code>-<branch>/I=<last id>/2
//   brenvia/lecturas/N=<serial>/D=<code>-<branch>/F=<yyyy-mm-dd_HH:nn:ss>
//   brenvia/login/N=<serial>/D=<code>-<branch>/U=<user>/P=<password>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QIODevice;

// The server asked when the setting names none.
inline const QString kServidorM2MPorDefecto = QStringLiteral("m2m.korvanel.com");

// Point of a fingerprint reading (family 20): the reader's point plus this,
// the virtual point the fingerprint assignments name.
constexpr qint64 kDesplazamientoPuntoHuella = 300000;
constexpr int kFamiliaHuella = 20;

// The two programs word a few texts of the same reply differently.
enum class ProgramaM2M { KorMant, KorCentral };

// One record line of the server, parsed.
struct LectorM2M {
    QString nserie;             // series, at most 5 characters
    qint32 numero = 0;          // reader number
    qint32 orden = 0;           // order of the reading in the reader
    qint16 utc_desp = 0;        // hours of the time-zone offset
};
struct LecturaM2M {
    QDateTime fechahoragmt;     // GMT; invalid when unreadable
    qint64 punto = 0;           // point; a family-20 record's carries kDesplazamientoPuntoHuella
    quint8 familia = 0;
    quint8 status = 0;
};
struct RegistroM2M {
    qint32 id = 0;              // record id on the server
    LectorM2M lector;
    LecturaM2M lectura;
    QString check;              // the check field as received
};

// Longest reply line kept: a longer one is cut here and is never a record.
constexpr int kLineaMaximaM2M = 512;
// Most records a batch reply is expected to hold; the size limit of a reply
// follows from it.
constexpr int kRegistrosPorLoteMaximoM2M = 2000;
// Largest reply accepted: a count reply is one header line; a records reply a
// header and a batch of the longest lines, twice over.
qint64 TamanoMaximoRespuestaM2M(bool modoCuenta);

// A decimal integer of a reply (blanks around, optional sign). Text that is no
// number counts as 0; a number outside [minimo, maximo] is refused (false,
// `valor` 0), never wrapped into the range.
bool LeerEnteroM2M(const QString& texto, qint64 minimo, qint64 maximo, qint64& valor);
// The next line of a reply without its line end, decoded as the server
// writes it (ANSI). A line longer than kLineaMaximaM2M is cut there, the rest
// of it skipped, and `larga` set. False at the end of the reply.
bool LeerLineaM2M(QIODevice& origen, QString& linea, bool* larga = nullptr);

// An installation or reader series: 4 characters, the first "V" or "W", the
// others digits or capital letters.
bool SerieM2MValida(const QString& serie);

// The first line of a reply.
struct CabeceraM2M {
    enum Tipo { Datos, ErrorServidor, Incorrecta };
    Tipo tipo = Incorrecta;
    qint32 cuenta = 0;          // records announced
    qint32 ultimoId = 0;        // count mode: the server's last record id
    qint32 codigoError = 0;     // ErrorServidor: the server's error number
    QString error;              // why it is not Datos, as the alerts write it
};
// An "ERROR:" header, whatever its length, is the server's error report.
// Records mode takes "serial;count"; count mode also the server's last id
// (KorCentral reads a missing one as 0). KorCentral also checks the serial's
// format before comparing it.
CabeceraM2M LeerCabeceraM2M(const QString& linea, const QString& serie, bool modoCuenta,
                            ProgramaM2M programa = ProgramaM2M::KorMant);

// One line after the header of a records reply.
struct LineaM2M {
    enum Tipo {
        Registro,     // a good record
        Fin,          // ";FIN" or an empty line: the records end
        Incorrecta,   // not 9 to 11 fields (or too long): "registro incorrecto:"
        Mala          // a record refused: its id is no positive 32-bit number, or a check failed
    };
    Tipo tipo = Fin;
    RegistroM2M registro;       // as parsed (Registro and Mala)
    QString problema;           // Mala: the failed check ("Error en …" + "\r" + line); empty when only the id is wrong
};
LineaM2M LeerLineaRegistroM2M(const QString& linea, bool larga = false,
                              ProgramaM2M programa = ProgramaM2M::KorMant);

// Parses a record line (9, 10 or 11 fields) and checks it. False with the
// text of the last problem found (each followed by "\r" and the line). Each
// number is read within its range: reader and point beyond theirs fail their
// own check, the UTC offset must lie in -11..11, and an order, family or
// status out of range is a parsing error. KorCentral also checks the reader's
// series format. A family-20 record's point is moved to the fingerprint range.
bool LeerRegistroHTTP(const QString& linea, RegistroM2M& r, QString& problema,
                      ProgramaM2M programa = ProgramaM2M::KorMant);
// The check a record line must carry: 255 minus the 8-bit sum of the low
// bytes of its characters but the last three.
quint8 CalcularCheckHTTP(const QString& linea);
// A date-time of a record ("d.m.yy H:n:s", four-digit years too); invalid when unparsable.
QDateTime LeerFechaHoraM2M(const QString& texto);
// Texts of the server's error codes; KorCentral adds the number to an unknown one.
QString TextoErrorM2M(const QString& cabecera, const QString& serie, ProgramaM2M programa = ProgramaM2M::KorMant);
QString TextoErrorLoginM2M(const QString& respuesta);   // 1001 names the installation serial
// The percent-encoded URL of a request: `servidor` is the host (and path)
// without scheme, `ruta` is "brenvia/..." and each of `valores` is "X=value"
// (encoded one by one).
QByteArray UrlM2M(const QString& servidor, bool ssl, const QString& ruta, const QStringList& valores);
// The "D=" value of every request: installation code, "-", branch code. The
// installation code is the installation's own, read from its row in the
// database (LeerCodigoInstalacion, shared/consultas_bd.h).
QString DelegacionUrlM2M(const QString& codigoInstalacion, const QString& delegacion);
// A date-time as a request by date writes it: "yyyy-MM-dd_HH:mm:ss".
QString FechaHoraURL(const QDateTime& fh);
// The URL (or any text holding it) with the login password masked.
QString OcultarClaveURL(const QString& texto);
