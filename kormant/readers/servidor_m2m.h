#pragma once
// The remote reader server: GPRS ("M2M") readers leave their readings there,
// per installation and branch office. KorMant asks how many records wait
// after the last one stored (br_status.gprsid, shared with KorCentral),
// offers to download them, stores them in batches as readings of a capture
// session of type 'H', and logs in to the web service before a client sync.
//
// Requests (HTTP GET, one line of text per record, a check per record):
//   brenvia/numlecturas/N=<serial>/D=<code>-<branch>/I=<last id>
//   brenvia/lecturas/N=<serial>/D=<code>-<branch>/I=<last id>/2
//   brenvia/login/N=<serial>/D=<code>-<branch>/U=<user>/P=<password>
// The login URL carries the password: it is never written to an alert, a log
// or a message (see OcultarClaveURL).
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/lector.h"

#include <QByteArray>
#include <QString>

class QIODevice;
class TFormAviso;

// What the download takes from the settings store and from the start-up. The
// caller copies it from the configuration and reads the fields marked
// "written back" afterwards.
struct AjustesM2M {
    QString m2m_servidor;            // server address as typed; normalised and written back before every request
    QString m2m_usuario;             // user of the web service (login only)
    bool check_m2m_ssl = false;      // use TLS
    QString Label_m2m_id = QStringLiteral("0");   // last record id downloaded, as shown; written back
    QString codigo_instalacion;      // identifies the installation to the server; empty when it has none
    // Caption of the configuration page that asks the login password.
    QString titulo_sincronizacion = QStringLiteral("Sincronización WEB");
    QString ficheroCA;               // certificates trusted for TLS; empty: the system's store
    // Each request must end within these seconds, whatever the server sends
    // meanwhile: the window waits for the count and the login, and for every
    // batch of a download.
    int segundosCuenta = 20;
    int segundosLote = 60;
};

// One record line of the server, parsed.
struct RegistroM2M {
    qint32 id = 0;              // record id on the server
    TLector lector;             // nserie (at most 5 characters), numero, orden, utc_desp
    TLectura lectura;           // fechahoragmt, punto, familia, status
    QString check;              // the check field as received
};

// A download in progress: its capture session (captura.capid), the reading
// being stored, and its notice.
struct DescargaM2M {
    DescargaM2M();
    ContextoCaptura captura;
    int procesados = 0;         // record lines processed (stored or not)
    int pendientes = 0;         // record count announced before the download
    bool fallida = false;       // a batch could not be fetched or stored whole
    TFormAviso* aviso = nullptr;
    // Developer alerts written by this download, and those left out: a
    // server that sends thousands of bad records must not fill the error log.
    int alertas = 0;
    int alertasOmitidas = 0;
};
// Alerts of one download written to the error log; the rest are counted and
// reported in one line when the download ends.
constexpr int kAlertasPorDescargaM2M = 50;

// "select gprsid from br_status"; 0 when there is no row. Throws ErrorBaseDatos.
int LeerUltimoIDM2M();
// br_config.m2mdcod, trimmed and in upper case. Throws ErrorBaseDatos.
QString LeerCodigoDelegacion();
// Trims and lower-cases the server address, drops a leading "http://" (or
// "https://") and a trailing "/", writes it back into `a.m2m_servidor`. False,
// with a warning, when it is not a server of the maker's service.
bool NormalizarServidorM2M(AjustesM2M& a);

// The number of records waiting on the server, -1 on failure (`error` says why).
int ConsultarRegistrosPendientes(AjustesM2M& a, const QString& delegacion, QString& error);
// Downloads and stores one batch after `ultimo`: the id of the last record
// stored, 0 when none was, -1 when the request failed.
int DescargarHTTPID(AjustesM2M& a, DescargaM2M& d, const QString& delegacion, int ultimo, QString& error);
// Reads a reply file. Count mode: the pending count (moving the download
// position back when the server's last id is below it). Records mode (needs
// `d`): stores every good record and returns the id of the last one passed
// (a record the database refuses for its values is passed, with an alert).
// -1 for an error reply of the server, a header that is not this
// installation's reply, or a batch the database could not store.
int ProcesarRespuestaHTTP(AjustesM2M& a, const QString& fichero, QString& error, bool modoCuenta,
                          DescargaM2M* d = nullptr);
// Downloads everything waiting (`pendientes` is only shown).
void DescargarRegistrosM2M(AjustesM2M& a, const QString& delegacion, int pendientes);
// Asks the pending count and offers the download.
void PreguntarDescargaM2M(AjustesM2M& a, const QString& delegacion, bool noInformar);
// PreguntarDescargaM2M with the branch code stored in br_config, when there is one.
void ComprobarNubeM2M(AjustesM2M& a, bool noInformar);
// Asks the user's password and logs in to the web service.
bool LoginWEB(AjustesM2M& a, QString& error);

// ---- The server's replies, read without widgets or database ----
// Every program that reads the server parses its replies with these, so that
// limits and ranges are checked in one place.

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

// The first line of a reply.
struct CabeceraM2M {
    enum Tipo { Datos, ErrorServidor, Incorrecta };
    Tipo tipo = Incorrecta;
    qint32 cuenta = 0;          // records announced
    qint32 ultimoId = 0;        // count mode: the server's last record id
    QString error;              // why it is not Datos, as the alerts write it
};
// An "ERROR:" header, whatever its length, is the server's error report.
// Records mode takes "serial;count"; count mode also the server's last id.
CabeceraM2M LeerCabeceraM2M(const QString& linea, const QString& serie, bool modoCuenta);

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
LineaM2M LeerLineaRegistroM2M(const QString& linea, bool larga = false);

// Parses a record line (9, 10 or 11 fields) and checks it. False with the
// text of the last problem found (each followed by "\r" and the line). Each
// number is read within its range: reader and point beyond theirs fail their
// own check, the UTC offset must lie in -11..11, and an order, family or
// status out of range is a parsing error.
bool LeerRegistroHTTP(const QString& linea, RegistroM2M& r, QString& problema);
// The check a record line must carry: 255 minus the 8-bit sum of the low
// bytes of its characters but the last three.
quint8 CalcularCheckHTTP(const QString& linea);
// A date-time of a record ("d.m.yy H:n:s", four-digit years too); invalid when unparsable.
QDateTime LeerFechaHoraM2M(const QString& texto);
// Texts of the server's error codes.
QString TextoErrorM2M(const QString& cabecera, const QString& serie);
QString TextoErrorLoginM2M(const QString& respuesta);
// The percent-encoded URL of a request: `ruta` is "brenvia/..." and each of
// `valores` is "X=value" (encoded one by one).
QByteArray UrlM2M(const AjustesM2M& a, const QString& ruta, const QStringList& valores);
// The URL (or any text holding it) with the login password masked.
QString OcultarClaveURL(const QString& texto);
