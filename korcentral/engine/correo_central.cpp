/*
 * Builds and sends e-mail from the current settings, through the Outlook automation or over SMTP.
 * A send works on one shared copy of the settings, turns subject, body and recipients into the
 * form the transport takes, checks the attachment before any SMTP connection is opened, and
 * returns a boolean with the reason in `error`. The outcome of an SMTP connection also goes to one
 * registered worker thread, whose pointer is shared by the senders and touched only under a mutex.
 * That thread must register before outcomes can count on it and retire before it is destroyed.
 */
#include "korcentral/engine/correo_central.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/engine/hilo_trabajo.h"
#include "korcentral/engine/receptor_hilos.h"
#include "platform/cliente_smtp.h"
#include "shared/correo_outlook.h"
#include "shared/estado.h"
#include "shared/red.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

namespace central {

namespace {

// A function-local static is built on first use and its initialisation is thread-safe, so
// registering and counting do not depend on the order of static initialisation.
QMutex& correoMutexHilo()
{
    static QMutex m;
    return m;
}
THiloTrabajo* correoHiloEmail = nullptr;   // guarded by correoMutexHilo()

// Reaches the frame's counting of the registered thread (its counter is
// atomic) through member pointers, which a derived class may take.
class correoContador : public THiloTrabajo {
public:
    // `h` need not be a correoContador, so it is not cast to one. Naming the inherited members
    // through correoContador gives pointers of type THiloTrabajo::*, which apply to any thread
    // object.
    static void Contar(THiloTrabajo* h, bool conectado)
    {
        if (conectado) {
            void (THiloTrabajo::*exito)(bool) = &correoContador::ContarExito;
            (h->*exito)(true);
        } else {
            void (THiloTrabajo::*fallo)(long) = &correoContador::ContarFallo;
            (h->*fallo)(0);
        }
    }
};

void correoEtiqueta(const EtiquetaEmail& e, const QString& texto)
{
    if (e)
        e(texto);
}

QString correoUnaLinea(QString t)
{
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t;
}

// Leaves one CR per CR LF, so TextoHTMLEmail, which replaces CR alone, makes a single break of it
// instead of leaving the LF behind.
QString correoSinCRLF(QString t)
{
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    return t;
}

}  // namespace

OpcionesCorreo& OpcionesCorreoCentral()
{
    static OpcionesCorreo o;
    return o;
}

// With `email_cab` "Avisos" and `asunto` "Prueba" the result is "Avisos: Prueba". A cab of blanks
// counts as unset. The clean-up runs last, over the joined text, so it covers the cab as well as
// the subject.
QString AsuntoCorreo(const AjustesCentral& a, const QString& asunto)
{
    QString s = a.email_cab.trimmed().isEmpty() ? QStringLiteral("Korvanel ") + titulo_aplicacion : a.email_cab;
    if (!asunto.isEmpty())
        s += QStringLiteral(": ") + asunto;
    return correoUnaLinea(s).trimmed();
}

QString TextoPlanoEmail(const AjustesCentral& a, const QString& mensaje)
{
    QString t = correoSinCRLF(mensaje.trimmed());
    // The separator is added after the CR LF pairs were reduced, so it stays a full CR LF while
    // the breaks inside message and signature are CR.
    if (a.email_check_firma && !a.email_firma.trimmed().isEmpty())
        t += QStringLiteral("\r\n") + correoSinCRLF(a.email_firma);
    return t;
}

QString TextoHTMLEmail(const AjustesCentral& a, const QString& mensaje)
{
    QString t = correoSinCRLF(mensaje.trimmed());
    t.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    QString h = QStringLiteral("<p><span style=\"font-family: arial,sans-serif; font size:14px; color: #0A1B2A\">") + t +
                QStringLiteral("</span></p>");
    if (a.email_check_firma && !a.email_firma.trimmed().isEmpty()) {
        QString f = correoSinCRLF(a.email_firma);
        f.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
        h += QStringLiteral("<p><span style=\"font-family: tahoma,sans-serif; font size:12px; color: #3B0B0B\">") + f +
             QStringLiteral("</span></p>");
    }
    return QStringLiteral("<HEAD><META http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\"></HEAD><BODY>") +
           h + QStringLiteral("</BODY>") + QStringLiteral("</HTML>");
}

QStringList DestinatariosEmail(const QString& destinatarios)
{
    QString d = destinatarios;
    d.remove(QLatin1Char('"'));
    static const QRegularExpression separadores(QStringLiteral("[,;\\r\\n]"));
    QStringList r;
    // "a; b,,c" gives a, b and c: SkipEmptyParts drops the empty piece, and the check after
    // trimming drops pieces made only of blanks.
    for (const QString& p : d.split(separadores, Qt::SkipEmptyParts)) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            r << t;
    }
    return r;
}

// "587" or " 587 " gives 587; "", "abc", "0" and "70000" all give 25, since the number must parse
// whole and lie between 1 and 65535.
int PuertoSmtp(const AjustesCentral& a)
{
    bool ok = false;
    const int p = a.smtp_puerto.trimmed().toInt(&ok);
    return ok && p > 0 && p < 65536 ? p : 25;
}

// Acts as the exception barrier for both transports: whatever is thrown below becomes false plus a
// text in `error`, which lets pool jobs call it without a handler of their own.
bool EnviarEmail(const QString& destinatarios, const QString& asunto, const QString& mensaje, const QString& fichero,
                 QString& error, const EtiquetaEmail& etiqueta)
{
    try {
        const std::shared_ptr<const AjustesCentral> a = Ajustes();
        if (a->tipoemail == 1) {
            QString fich = fichero;
            // On this path a file that does not exist is dropped and the message goes out without
            // it, whereas the SMTP path waits once and then refuses to send.
            if (!fich.isEmpty() && !QFileInfo::exists(fich))
                fich.clear();
            return EnviarEmailOutlook(ObtenerClaseOutlook(), destinatarios, AsuntoCorreo(*a, asunto),
                                      a->outlook_html ? TextoHTMLEmail(*a, mensaje) : TextoPlanoEmail(*a, mensaje), fich,
                                      a->outlook_html, error);
        }
        return EnviarEmailSMTP(*a, destinatarios, asunto, mensaje, fichero, error, etiqueta);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    return false;
}

bool EnviarEmailSMTP(const QString& destinatarios, const QString& asunto, const QString& mensaje,
                     const QString& fichero, QString& error, const EtiquetaEmail& etiqueta)
{
    // The shared pointer keeps this settings copy alive for the whole send, so the reference
    // passed on stays valid even if new settings are published meanwhile.
    const std::shared_ptr<const AjustesCentral> a = Ajustes();
    return EnviarEmailSMTP(*a, destinatarios, asunto, mensaje, fichero, error, etiqueta);
}

bool EnviarEmailSMTP(const AjustesCentral& a, const QString& destinatarios, const QString& asunto,
                     const QString& mensaje, const QString& fichero, QString& error, const EtiquetaEmail& etiqueta)
{
    error.clear();
    correoEtiqueta(etiqueta, QString());
    // Taken by value, so the send does not refer back to the process-wide object once it has
    // started.
    const OpcionesCorreo op = OpcionesCorreoCentral();

    CuentaSmtp cuenta;
    cuenta.servidor = a.smtp_servidor.trimmed();
    cuenta.puerto = PuertoSmtp(a);
    cuenta.usuario = a.smtp_user;
    cuenta.clave = a.smtp_pass;
    cuenta.remitente = a.smtp_cuenta.trimmed();
    cuenta.autenticar = a.smtp_autent;
    // 1 is TLS from the first byte, 2 a required upgrade: no choice lets the
    // session go on in clear once encryption was asked for.
    cuenta.cifrado = a.smtp_encrip == 1 ? CifradoSmtp::SslTls
                     : a.smtp_encrip == 2 ? CifradoSmtp::StartTls
                                          : CifradoSmtp::Ninguno;
    cuenta.ficheroCA = op.ficheroCA;
    cuenta.segundosConexion = op.segundosConexion;
    cuenta.segundosTotales = op.segundosTotales;

    MensajeCorreo m;
    m.destinatarios = DestinatariosEmail(destinatarios);
    m.asunto = AsuntoCorreo(a, asunto);
    m.cuerpo = TextoPlanoEmail(a, mensaje);
    m.responderA = cuenta.remitente;
    m.agente = QStringLiteral("KOR.VE");
    m.adjuntosEnLinea = true;

    if (!fichero.isEmpty()) {
        // The wait blocks the calling thread, once and only when the file is absent; with the
        // default it lasts 1000 ms. A value of 0 or less skips it.
        if (!QFileInfo::exists(fichero) && op.esperaAdjuntoMs > 0)
            QThread::msleep(static_cast<unsigned long>(op.esperaAdjuntoMs));
        // Constructed after the wait because QFileInfo may cache what it reads; the checks below
        // must see the file as it is now.
        const QFileInfo fi(fichero);
        if (!fi.exists()) {
            error = QStringLiteral("No existe el fichero a adjuntar: \r%1").arg(fichero);
            return false;
        }
        // Catches a directory or a file without read permission. Unlike a missing file, this also
        // raises an alert besides filling `error`.
        if (!fi.isFile() || !fi.isReadable()) {
            error = QStringLiteral("No se puede adjuntar el fichero:\r%1").arg(fichero);
            AlertaDesdeHilo(QStringLiteral("Error en EnviarEmailSMTP:\r") + error);
            return false;
        }
        m.adjuntos << fichero;
    }
    // Refused before connecting, so an empty list never touches the connection-failure run.
    if (m.destinatarios.isEmpty()) {
        error = QStringLiteral("No hay destinatarios");
        return false;
    }

    correoEtiqueta(etiqueta, QStringLiteral(" Conectando ..."));
    bool conectado = false;
    QString motivo;
    const bool enviado = EnviarCorreoSmtp(cuenta, m, motivo, &conectado);
    // Counts the connection, not the delivery: a send that connects and then fails still ends the
    // failure run. It comes before the returns below so that all three outcomes are counted.
    ContarConexionSmtp(conectado);
    if (enviado) {
        correoEtiqueta(etiqueta, QStringLiteral(" Email enviado."));
        return true;
    }
    if (!conectado) {
        AlertaDesdeHilo(QStringLiteral("Error en smtp.Connect:\r") + motivo);
        correoEtiqueta(etiqueta, QStringLiteral(" Error de conexión."));
        // `motivo` can come back empty; the fixed text ensures that a false result carries a
        // reason.
        error = motivo.isEmpty() ? QStringLiteral("Error de conexión") : motivo;
        return false;
    }
    correoEtiqueta(etiqueta, QStringLiteral(" Error en envío."));
    error = motivo.isEmpty() ? QStringLiteral("Error en envío") : motivo;
    return false;
}

void EnviarEmailSinEsperar(const QString& destinatarios, const QString& asunto, const QString& mensaje)
{
    // The strings are captured by value because the caller may have returned, and its arguments
    // gone, before a pool thread runs the job.
    QThreadPool::globalInstance()->start([destinatarios, asunto, mensaje] {
        QString error;
        if (!EnviarEmail(destinatarios, asunto, mensaje, {}, error))
            AlertaDesdeHilo(QStringLiteral("Error en EnviarEmail:\r") + error);
    });
}

bool EnviarEmailMailto(const QString& destinatario, const QString& asunto, const QString& mensaje, const AvisoApertura* aviso)
{
    // The leading :: picks the global function of the same name; this wrapper only supplies the
    // default subject.
    return ::EnviarEmailMailto(destinatario, asunto.isEmpty() ? QStringLiteral("Korvanel ") + titulo_aplicacion : asunto,
                               mensaje, aviso);
}

void RegistrarHiloEmail(THiloTrabajo* hilo)
{
    QMutexLocker l(&correoMutexHilo());
    correoHiloEmail = hilo;
}

void RetirarHiloEmail(THiloTrabajo* hilo)
{
    QMutexLocker l(&correoMutexHilo());
    // Clears the pointer only if it is still this thread's. If a second thread registered before
    // the first retires, the second stays registered.
    if (correoHiloEmail == hilo)
        correoHiloEmail = nullptr;
}

void ContarConexionSmtp(bool conectado)
{
    // The lock spans both the test and the call. Released in between, the thread could retire and
    // be destroyed before the counter is reached.
    QMutexLocker l(&correoMutexHilo());
    if (correoHiloEmail)
        correoContador::Contar(correoHiloEmail, conectado);
}

}  // namespace central
