#pragma once
// The remote reader server: GPRS ("M2M") readers leave their readings there,
// per installation and branch office. KorMant asks how many records wait
// after the last one stored (br_status.gprsid, shared with KorCentral),
// offers to download them, stores them in batches as readings of a capture
// session of type 'H', and logs in to the web service before a client sync.
//
// The requests and the reply parser are shared with KorCentral's reception
// (shared/m2m.h). The login URL carries the password: it is never written to an alert, a log
// or a message (see OcultarClaveURL).
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/lector.h"
#include "shared/m2m.h"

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
    QString codigo_instalacion;      // identifies the installation to the server (configqx.codinst); empty: no request
    // Caption of the configuration page that asks the login password.
    QString titulo_sincronizacion = QStringLiteral("Sincronización WEB");
    QString ficheroCA;               // certificates trusted for TLS; empty: the system's store
    // Each request must end within these seconds, whatever the server sends
    // meanwhile: the window waits for the count and the login, and for every
    // batch of a download.
    int segundosCuenta = 20;
    int segundosLote = 60;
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

// The server's replies are read, and its URLs built, by shared/m2m.h.
// A request's URL with this download's server and TLS setting.
inline QByteArray UrlM2M(const AjustesM2M& a, const QString& ruta, const QStringList& valores)
{
    return UrlM2M(a.m2m_servidor, a.check_m2m_ssl, ruta, valores);
}
