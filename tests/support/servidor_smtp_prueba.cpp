/*
 * Runs an aiosmtpd server under Python and reads the messages it receives from a Maildir folder.
 * iniciar() uses the module's command line, for plain SMTP or TLS from the first byte;
 * iniciarStartTls() writes and runs a script that demands STARTTLS and a login. Both stop the
 * previous server first and share the process, the port and the mailbox folder, so messages from
 * an earlier start are still counted after a restart. A test sends its mail, waits in
 * esperarMensajes() and then looks at mensajes().
 */
#include "tests/support/servidor_smtp_prueba.h"

#include "tests/support/certificado_prueba.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

bool ServidorSmtpPrueba::iniciar(bool tls)
{
    parar();
    if (!dir_.isValid())
        return false;
    // -n stops aiosmtpd from trying to switch to the user nobody, which fails unless it is run by
    // root.
    QStringList args = {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n")};
    if (tls) {
        certificado_ = dir_.filePath(QStringLiteral("cert.pem"));
        const QString clave = dir_.filePath(QStringLiteral("key.pem"));
        if (!prueba::CrearCertificadoAutofirmado(certificado_, clave))
            return false;
        args << QStringLiteral("--smtpscert") << certificado_ << QStringLiteral("--smtpskey") << clave;
    }
    const QString buzon = dir_.filePath(QStringLiteral("buzon"));
    // Another test server may take the port before this one binds it: try a few.
    for (int intento = 0; intento < 5; ++intento) {
        puerto_ = prueba::PuertoParaServidor();
        // Copied for each attempt; appending to args itself would pile up a -l option for each
        // port tried.
        QStringList a = args;
        a << QStringLiteral("-l") << QStringLiteral("127.0.0.1:%1").arg(puerto_) << QStringLiteral("-c")
          << QStringLiteral("aiosmtpd.handlers.Mailbox") << buzon;
        proceso_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proceso_.start(QStringLiteral("/usr/bin/python3"), a);
        if (!proceso_.waitForStarted(5000))
            return false;
        if (prueba::EsperarPuertoLocal(proceso_, puerto_))
            return true;
        // Ends a server that did not answer in time, as the same QProcess has to be idle before
        // the next attempt can start it.
        parar();
    }
    return false;
}

// Asks the process to end and kills it after three seconds. The last wait leaves proceso_ ready
// for another start.
void ServidorSmtpPrueba::parar()
{
    if (proceso_.state() != QProcess::NotRunning) {
        proceso_.terminate();
        if (!proceso_.waitForFinished(3000)) {
            proceso_.kill();
            proceso_.waitForFinished(3000);
        }
    }
}

// In a Maildir, delivered messages lie as one file each in "new". Sorting by modification time
// gives the order of arrival, though files with equal times may come in either order. Before the
// first delivery the folder may not exist, and the list is then empty.
QList<QByteArray> ServidorSmtpPrueba::mensajes() const
{
    QDir nuevos(dir_.filePath(QStringLiteral("buzon/new")));
    QFileInfoList fs = nuevos.entryInfoList(QDir::Files);
    std::sort(fs.begin(), fs.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
    QList<QByteArray> r;
    for (const QFileInfo& f : fs) {
        QFile x(f.filePath());
        if (x.open(QIODevice::ReadOnly))
            r << x.readAll();
    }
    return r;
}

// Rereads the mailbox every 50 ms until it holds at least n messages, counting those already
// there. The count comes before the deadline check, so messages that are present succeed even with
// a limit of 0.
bool ServidorSmtpPrueba::esperarMensajes(int n, int milisegundos) const
{
    QDeadlineTimer plazo(milisegundos);
    while (mensajes().size() < n) {
        if (plazo.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Takes the login the server will accept. The script offers authentication only over TLS and
// accepts mail only after it, so a client must do STARTTLS, then log in, then send.
bool ServidorSmtpPrueba::iniciarStartTls(const QString& usuario, const QString& clave)
{
    parar();
    if (!dir_.isValid())
        return false;
    certificado_ = dir_.filePath(QStringLiteral("cert.pem"));
    const QString llave = dir_.filePath(QStringLiteral("key.pem"));
    if (!prueba::CrearCertificadoAutofirmado(certificado_, llave))
        return false;
    // aiosmtpd's command line has no login: a small server script does it.
    const QString guion = dir_.filePath(QStringLiteral("servidor_starttls.py"));
    {
        // The inner block closes the file, so the whole script is on disk before Python opens it.
        QFile f(guion);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // The raw string keeps the text as it stands, so its Python indentation must not be
        // aligned with the C++ code. handled=False leaves it to aiosmtpd to send the reply to the
        // login. When the test process dies, the script gets another parent, getppid() changes and
        // the loop ends within about half a second.
        f.write(R"PY(import os, sys, ssl, time, warnings
warnings.simplefilter("ignore")
from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult
cert, key, buzon, puerto, usuario, clave = sys.argv[1:7]
ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
def autenticar(servidor, sesion, sobre, mecanismo, datos):
    ok = datos is not None and datos.login.decode() == usuario and datos.password.decode() == clave
    return AuthResult(success=ok, handled=False)
c = Controller(Mailbox(buzon), hostname="127.0.0.1", port=int(puerto), tls_context=ctx, require_starttls=True,
               auth_required=True, auth_require_tls=True, authenticator=autenticar)
c.start()
padre = os.getppid()
try:
    # The server ends with the test process, even one that crashed.
    while os.getppid() == padre:
        time.sleep(0.5)
finally:
    c.stop()
)PY");
    }
    const QString buzon = dir_.filePath(QStringLiteral("buzon"));
    for (int intento = 0; intento < 5; ++intento) {
        puerto_ = prueba::PuertoParaServidor();
        proceso_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The six arguments after the script must keep the order in which it unpacks
        // sys.argv[1:7].
        proceso_.start(QStringLiteral("/usr/bin/python3"),
                       {guion, certificado_, llave, buzon, QString::number(puerto_), usuario, clave});
        if (!proceso_.waitForStarted(5000))
            return false;
        if (prueba::EsperarPuertoLocal(proceso_, puerto_))
            return true;
        parar();
    }
    return false;
}
