/*
 * Sends the program's mail by the route that fits the edition and the stored settings. EnviarEmail
 * is the entry point: outside the KORSEC edition it uses the account from LeerCuentaRespaldo, and
 * in KORSEC it loads the settings into ajustes_correo and then chooses Outlook or direct SMTP.
 * EnviarEmailSMTP takes its account from that shared record, so the record must be loaded before
 * the call. The two SMTP routes build an account and a message, hand them to the shared sender and
 * return false after reporting a failed send. EnviarEmailMailto stands apart and uses neither
 * account.
 */
#include "korgestor/shell/correo_gestor.h"

#include "shared/red.h"

#include "korgestor/shell/arranque_gestor.h"
#include "platform/abridor_escritorio.h"
#include "platform/archivo_ini.h"
#include "platform/carpetas.h"
#include "shared/correo_outlook.h"
#include "shared/cuenta_correo.h"
#include "shared/ediciones.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QFileInfo>

namespace gestor {

// Overwritten by each EnviarEmail in the KORSEC edition; a value set by hand lasts only until
// then.
AjustesCorreoGestor ajustes_correo;
// When empty, the ini file beside the executable is used.
QString ini_cuenta_respaldo;

namespace {

const QString kCgSeccion = QStringLiteral("config");
const QString kCgSeccionRespaldo = QStringLiteral("correo_respaldo");

void cgAvisoNoConfigurado()
{
    MostrarMensaje(QStringLiteral("Email no configurado.\rRevise la configuración en el programa analizador."), 1, 0);
}

}  // namespace

bool LeerAjustesCorreo(const QString& rutaIni, AjustesCorreoGestor& a)
{
    // Cleared before the file is looked for, so a false result never leaves the settings of an
    // earlier load behind.
    a = AjustesCorreoGestor{};
    if (rutaIni.isEmpty() || !QFileInfo::exists(rutaIni))
        return false;
    ArchivoIni ini(rutaIni);
    ini.cargar();
    a.outlook = ini.leerBool(kCgSeccion, QStringLiteral("Check_outlook_Checked"), false);
    a.configOk = ini.leerBool(kCgSeccion, QStringLiteral("email_config_ok_Checked"), false);
    a.host = ini.leer(kCgSeccion, QStringLiteral("email_host_Text")).trimmed();
    a.puerto = ini.leerEntero(kCgSeccion, QStringLiteral("email_port_Text"), 25);
    // User name and password are taken exactly as stored, because spaces may belong to them; host
    // and address are trimmed.
    a.usuario = ini.leer(kCgSeccion, QStringLiteral("email_userid_Text"));
    a.clave = ini.leer(kCgSeccion, QStringLiteral("email_password_Text"));
    a.direccion = ini.leer(kCgSeccion, QStringLiteral("email_direccion_Text")).trimmed();
    a.autenticar = ini.leerBool(kCgSeccion, QStringLiteral("email_autent_Checked"), false);
    return true;
}

CuentaRespaldoGestor LeerCuentaRespaldo()
{
    CuentaRespaldoGestor c;
    QString ruta = ini_cuenta_respaldo;
    if (ruta.isEmpty()) {
        const QFileInfo fi(RutaEjecutable());
        // completeBaseName drops only the last suffix: oltamargest.exe leads to oltamargest.ini in
        // the same folder.
        ruta = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ini");
    }
    if (QFileInfo::exists(ruta)) {
        ArchivoIni ini(ruta);
        ini.cargar();
        // The struct's initial values serve as defaults, so an ini file that gives only some of
        // the keys changes just those.
        c.host = ini.leer(kCgSeccionRespaldo, QStringLiteral("host"), c.host).trimmed();
        c.puerto = ini.leerEntero(kCgSeccionRespaldo, QStringLiteral("puerto"), c.puerto);
        c.direccion = ini.leer(kCgSeccionRespaldo, QStringLiteral("direccion"), c.direccion).trimmed();
        c.usuario = ini.leer(kCgSeccionRespaldo, QStringLiteral("usuario")).trimmed();
        const QString clave = ini.leer(kCgSeccionRespaldo, QStringLiteral("clave"));
        // An empty key does not wipe the initial value.
        if (!clave.isEmpty())
            c.clave = clave;
        c.cifrado = ini.leerEntero(kCgSeccionRespaldo, QStringLiteral("cifrado"), 0);
        c.certificados = ini.leer(kCgSeccionRespaldo, QStringLiteral("certificados")).trimmed();
    }
    // Done after the file is read, since the address itself may come from there. The login name is
    // then the sender's address.
    if (c.usuario.isEmpty())
        c.usuario = c.direccion;
    return c;
}

CifradoSmtp CifradoCuentaGestor(int puerto, bool autenticar)
{
    // Port 465 expects TLS from the first byte, with or without a login. On other ports the login
    // decides: 587 with one gives StartTls, 25 without one gives StartTlsSiSeOfrece.
    if (puerto == 465)
        return CifradoSmtp::SslTls;
    return autenticar ? CifradoSmtp::StartTls : CifradoSmtp::StartTlsSiSeOfrece;
}

QString DestinatariosSMTP(const QString& lista, bool quitarComillas)
{
    QString r = lista;
    if (quitarComillas)
        r.remove(QLatin1Char('"'));
    // Users may separate addresses with semicolons: "one;two" becomes "one,two".
    r.replace(QLatin1Char(';'), QLatin1Char(','));
    return r;
}

bool EnviarEmail(const QString& destinatarios, const QString& asunto, const QString& cuerpo, const QString& adjunto)
{
    const QString ini = RutaIniEdicion(instalacion.tipodatos.isEmpty() ? kKormantGestor : instalacion.tipodatos);
    if (instalacion.tipodatos != kKorsecGestor)
        return EnviarEmailSMTPKorvanel(destinatarios, asunto, cuerpo, adjunto);
    // The file is read again for each message, so a change made in the other program counts from
    // the next one without a restart.
    if (!LeerAjustesCorreo(ini, ajustes_correo)) {
        cgAvisoNoConfigurado();
        return false;
    }
    // Outlook is tested before configOk, so it works without the SMTP settings being marked as
    // complete. The body goes out as plain text on this route.
    if (ajustes_correo.outlook) {
        QString error;   // the caller tells the user about a false result
        return EnviarEmailOutlook(QString(), destinatarios, asunto, TextoPlanoEmail(cuerpo), adjunto, false, error);
    }
    if (ajustes_correo.configOk)
        return EnviarEmailSMTP(destinatarios, asunto, cuerpo, adjunto);
    cgAvisoNoConfigurado();
    return false;
}

bool EnviarEmailSMTP(const QString& destinatarios, const QString& asunto, const QString& cuerpo, const QString& adjunto)
{
    const AjustesCorreoGestor& a = ajustes_correo;
    CuentaSmtp cuenta;
    cuenta.servidor = a.host;
    cuenta.puerto = a.puerto;
    cuenta.usuario = a.usuario;
    cuenta.clave = a.clave;
    cuenta.remitente = a.direccion;
    cuenta.autenticar = a.autenticar;
    cuenta.cifrado = CifradoCuentaGestor(a.puerto, a.autenticar);
    MensajeCorreo m;
    // An empty subject leaves the application title alone, without a trailing colon.
    m.asunto = titulo_aplicacion + (asunto.isEmpty() ? QString() : QStringLiteral(": ") + asunto);
    m.responderA = a.direccion;
    m.destinatarios = DireccionesCorreo(DestinatariosSMTP(destinatarios, false));
    m.cuerpo = cuerpo;
    if (!adjunto.isEmpty()) {
        // A path that is not an existing file stops the message before anything is sent, and no
        // message is shown here.
        if (!QFileInfo(adjunto).isFile())
            return false;
        m.adjuntos << adjunto;
        m.adjuntosEnLinea = true;
    }
    // Lets the windows repaint before the send holds up this thread. The account is already copied
    // into `cuenta`, so a handler that changes ajustes_correo meanwhile does not affect this
    // message.
    QApplication::processEvents();
    QString error;
    if (EnviarCorreoSmtp(cuenta, m, error))
        return true;
    AlertaProgramacion(QStringLiteral("Error en EnviarEmailSMTP:\r\r") + error);
    return false;
}

bool EnviarEmailSMTPKorvanel(const QString& destinatarios, const QString& asunto, const QString& cuerpo,
                             const QString& adjunto)
{
    const CuentaRespaldoGestor r = LeerCuentaRespaldo();
    CuentaSmtp cuenta;
    cuenta.servidor = r.host;
    cuenta.puerto = r.puerto;
    cuenta.usuario = r.usuario;
    cuenta.clave = r.clave;
    cuenta.remitente = r.direccion;
    cuenta.autenticar = true;
    // A stored 1 or 2 fixes the encryption; other values, including the default 0, leave it to the
    // port. As this route always logs in, that means SslTls on 465 and StartTls elsewhere.
    cuenta.cifrado = r.cifrado == 1 ? CifradoSmtp::SslTls
                     : r.cifrado == 2 ? CifradoSmtp::StartTls
                                      : CifradoCuentaGestor(r.puerto, true);
    cuenta.ficheroCA = r.certificados;
    MensajeCorreo m;
    m.asunto = QStringLiteral("Korvanel ") + titulo_aplicacion + QStringLiteral(": ") + asunto;
    m.agente = QStringLiteral("KORVANEL");
    // The account always gets a copy.
    m.destinatarios = DireccionesCorreo(r.direccion + QStringLiteral("; ") + DestinatariosSMTP(destinatarios, true));
    m.cuerpo = cuerpo;
    // Unlike EnviarEmailSMTP, this route sends the message without the attachment when the path is
    // not a file.
    if (!adjunto.isEmpty() && QFileInfo(adjunto).isFile())
        m.adjuntos << adjunto;
    QApplication::processEvents();
    QString error;
    if (EnviarCorreoSmtp(cuenta, m, error))
        return true;
    AlertaProgramacion(QStringLiteral("Error en EnviarEmailSMTPKorvanel:\r\r") + error);
    return false;
}

bool EnviarEmailMailto(const QString& direccion, const QString& asunto, const QString& cuerpo)
{
    // The default subject is used only when none is given; a given one goes out without the title
    // in front. The leading :: selects the shared function of the same name.
    return ::EnviarEmailMailto(direccion, asunto.isEmpty() ? QStringLiteral("Korvanel ") + titulo_aplicacion : asunto, cuerpo);
}

}  // namespace gestor
