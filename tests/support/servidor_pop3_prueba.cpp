/*
 * Runs dovecot over an mbox file that the test also reads and writes directly. iniciar() lays out
 * the folders, certificate, password file and empty mailbox once, then tries up to five times to
 * start the server on fresh ports. anadirMensaje() and mensajes() go straight to the mailbox file
 * and use no POP3, so they work whether or not the server is running, but only after iniciar() has
 * created the folders. construirMensaje() needs no server and makes text that fits
 * anadirMensaje().
 */
#include "tests/support/servidor_pop3_prueba.h"

#include "tests/support/certificado_prueba.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

// Must agree with mail_location in the configuration, where dovecot puts the login name in place
// of %u. The folder name is therefore the same as usuario(); changing one without the other would
// separate the test's mailbox from the server's.
QString BuzonPop3(const QTemporaryDir& d) { return d.filePath(QStringLiteral("correo/capturas/inbox")); }

}  // namespace

// Each call starts with an empty mailbox: messages added before it are lost. The certificate is
// made even without TLS, but then the configuration does not use it.
bool ServidorPop3Prueba::iniciar(bool conTls)
{
    parar();
    if (!dir_.isValid())
        return false;
    const QString raiz = dir_.path();
    // The mail process runs as nobody and must reach the mailbox.
    QFile::setPermissions(raiz, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup);
    certificado_ = dir_.filePath(QStringLiteral("cert.pem"));
    const QString clave = dir_.filePath(QStringLiteral("key.pem"));
    if (!prueba::CrearCertificadoAutofirmado(certificado_, clave))
        return false;
    QDir().mkpath(dir_.filePath(QStringLiteral("base")));
    QDir().mkpath(dir_.filePath(QStringLiteral("estado")));
    const QString correo = dir_.filePath(QStringLiteral("correo/capturas"));
    QDir().mkpath(correo);
    // The mail process runs under uid 65534 and has to create files of its own beside the mailbox,
    // such as locks, so the folders are open to every user.
    const auto todos = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                       QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFile::setPermissions(dir_.filePath(QStringLiteral("correo")), todos);
    QFile::setPermissions(correo, todos);
    {
        // Opening with WriteOnly creates the file or empties an existing one. The inner block
        // closes it before its permissions change.
        QFile b(BuzonPop3(dir_));
        if (!b.open(QIODevice::WriteOnly))
            return false;
    }
    // Two users write here: the test appends messages, and the mail process rewrites the file when
    // a session deletes some.
    QFile::setPermissions(BuzonPop3(dir_), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther);
    {
        QFile p(dir_.filePath(QStringLiteral("passwd")));
        if (!p.open(QIODevice::WriteOnly))
            return false;
        // The passwd-file format separates its fields with colons. Those after the password stay
        // empty because the static userdb supplies uid, gid and home. {PLAIN} tells dovecot that
        // the password is stored as clear text.
        p.write((usuario() + QStringLiteral(":{PLAIN}") + this->clave() + QStringLiteral("::::::\n")).toUtf8());
    }
    for (int intento = 0; intento < 5; ++intento) {
        puerto_ = prueba::PuertoParaServidor();
        puertoTls_ = conTls ? prueba::PuertoParaServidor() : 0;
        // Covers two cases: with TLS, both searches returned the same port; without TLS,
        // puertoTls_ is 0, so equality means that no plain port was found.
        if (puerto_ == puertoTls_)
            continue;
        // QString::arg() replaces only a % followed by digits, so %u reaches dovecot untouched,
        // and all the %1 are filled by the one folder path. The two conTls texts have their own %1
        // and %2, filled before they are inserted. Port 0 in the last variant turns the pop3s
        // listener off, which dovecot would otherwise open on its default port.
        const QString conf = QStringLiteral(
                                 "protocols = pop3\n"
                                 "listen = 127.0.0.1\n"
                                 "base_dir = %1/base\n"
                                 "state_dir = %1/estado\n"
                                 "log_path = %1/dovecot.log\n"
                                 "%2"
                                 "disable_plaintext_auth = no\n"
                                 "auth_mechanisms = plain\n"
                                 "passdb {\n  driver = passwd-file\n  args = %1/passwd\n}\n"
                                 "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=%1/correo/%u\n}\n"
                                 "mail_location = mbox:%1/correo/%u:INBOX=%1/correo/%u/inbox\n"
                                 "service pop3-login {\n"
                                 "  inet_listener pop3 {\n    port = %3\n  }\n"
                                 "%4"
                                 "}\n")
                                 .arg(raiz,
                                      conTls ? QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\n").arg(certificado_, clave)
                                             : QStringLiteral("ssl = no\n"))
                                 .arg(puerto_)
                                 .arg(conTls ? QStringLiteral("  inet_listener pop3s {\n    port = %1\n    ssl = yes\n  }\n")
                                                   .arg(puertoTls_)
                                             : QStringLiteral("  inet_listener pop3s {\n    port = 0\n  }\n"));
        QFile f(dir_.filePath(QStringLiteral("dovecot.conf")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf.toUtf8());
        f.close();
        // What dovecot writes to stderr shows up in the test's own output, while its standard
        // output is dropped. -F below keeps it in the foreground, so that this QProcess holds the
        // master process and not a parent that exits at once.
        proceso_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proceso_.setStandardOutputFile(QProcess::nullDevice());
        proceso_.start(QStringLiteral("/usr/sbin/dovecot"),
                       {QStringLiteral("-F"), QStringLiteral("-c"), dir_.filePath(QStringLiteral("dovecot.conf"))});
        if (!proceso_.waitForStarted(5000))
            return false;
        // With TLS, both listeners must answer. If either does not, the whole server is stopped
        // and both ports are chosen again.
        if (prueba::EsperarPuertoLocal(proceso_, puerto_) && (!conTls || prueba::EsperarPuertoLocal(proceso_, puertoTls_)))
            return true;
        parar();
    }
    return false;
}

// SIGTERM lets the dovecot master shut down its own child processes, so it gets five seconds
// before the kill. Calling this with nothing running has no effect.
void ServidorPop3Prueba::parar()
{
    if (proceso_.state() != QProcess::NotRunning) {
        proceso_.terminate();
        if (!proceso_.waitForFinished(5000)) {
            proceso_.kill();
            proceso_.waitForFinished(3000);
        }
    }
}

// Turns the message into an mbox entry and appends it, so earlier ones stay as they are. Returns
// false when the mailbox cannot be opened, as before the first iniciar().
bool ServidorPop3Prueba::anadirMensaje(const QByteArray& mensaje)
{
    QFile b(BuzonPop3(dir_));
    if (!b.open(QIODevice::Append))
        return false;
    QByteArray t = mensaje;
    // The mailbox keeps bare LF line ends, whereas construirMensaje() produces CR LF.
    t.replace("\r\n", "\n");
    // mbox: a body line that starts with "From " would start a message.
    t.replace("\nFrom ", "\n>From ");
    // An entry must end its last line and then have a blank one before the next separator: "x" is
    // stored as "x\n\n", and so is "x\n".
    if (!t.endsWith('\n'))
        t += '\n';
    b.write("From capturas@localhost " + QDateTime::currentDateTimeUtc().toString(QStringLiteral("ddd MMM d HH:mm:ss yyyy")).toLatin1() +
            "\n" + t + "\n");
    return true;
}

// Counts the separator lines in the file, or returns -1 when it cannot be opened. dovecot's
// internal message has a separator as well, so a file with three separators, one of them internal,
// gives 2.
int ServidorPop3Prueba::mensajes() const
{
    QFile b(BuzonPop3(dir_));
    if (!b.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    // The very first byte counts as a line start, otherwise the first message would be missed. A
    // quoted ">From " does not match, because its line starts with another character.
    bool inicioLinea = true;
    const QByteArray t = b.readAll();
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (inicioLinea && t.mid(i, 5) == "From ")
            ++n;
        inicioLinea = t[i] == '\n';
    }
    // dovecot keeps its own first message holding the mailbox state.
    if (t.contains("X-IMAP: ") || t.contains("X-IMAPbase: "))
        if (t.contains("DON'T DELETE THIS MESSAGE"))
            --n;
    return n;
}

QByteArray ServidorPop3Prueba::construirMensaje(const QString& remitente, const QString& asunto,
                                                const QList<QPair<QString, QByteArray>>& adjuntos)
{
    // The underscore is not in the base64 alphabet, so no line of an encoded attachment can be
    // mistaken for this boundary.
    const QByteArray limite = "=_limite_prueba_" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    QByteArray m;
    m += "From: Servidor <" + remitente.toUtf8() + ">\r\n";
    m += "To: capturas@localhost\r\n";
    m += "Subject: " + asunto.toUtf8() + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + limite + "\"\r\n\r\n";
    m += "--" + limite + "\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nCaptura adjunta.\r\n";
    for (const auto& a : adjuntos) {
        m += "--" + limite + "\r\n";
        m += "Content-Type: application/octet-stream; name=\"" + a.first.toUtf8() + "\"\r\n";
        m += "Content-Disposition: attachment; filename=\"" + a.first.toUtf8() + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        // MIME limits encoded lines to 76 characters. An attachment of 100 bytes encodes to 136
        // characters, written as lines of 76 and 60; an empty one writes no lines.
        const QByteArray b64 = a.second.toBase64();
        for (qsizetype i = 0; i < b64.size(); i += 76)
            m += b64.mid(i, 76) + "\r\n";
    }
    // The two trailing hyphens mark the end of the last part; without them a parser would expect
    // another.
    m += "--" + limite + "--\r\n";
    return m;
}
