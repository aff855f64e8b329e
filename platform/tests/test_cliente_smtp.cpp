// The SMTP client against a real SMTP server on 127.0.0.1 (aiosmtpd), plain
// and with implicit TLS on a self-signed certificate.
#include "platform/cliente_smtp.h"
#include "tests/support/servidor_smtp_prueba.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace prueba_smtp {

// The decoded content of the attachment named `nombre` in a raw message.
QByteArray AdjuntoDe(const QByteArray& mensaje, const QByteArray& nombre)
{
    // The name is matched as raw UTF-8 bytes inside the quotes, so a message that encodes the file
    // name in another way counts as having no such attachment. The empty result then differs from
    // the expected content and the caller's comparison fails.
    const int i = mensaje.indexOf("filename=\"" + nombre + "\"");
    if (i < 0)
        return {};
    // The first blank line after the name ends the headers of that part. Both line endings are
    // tried, since the blank line is four bytes with CRLF and two with bare LF.
    int ini = mensaje.indexOf("\r\n\r\n", i);
    int salto = 4;
    if (ini < 0) {
        ini = mensaje.indexOf("\n\n", i);
        salto = 2;
    }
    // The next boundary line closes the part. Base64 has no hyphen in its alphabet, so the search
    // cannot stop inside the data.
    const int fin = mensaje.indexOf("\n--", ini);
    return QByteArray::fromBase64(mensaje.mid(ini + salto, fin - ini - salto).replace("\r", "").replace("\n", ""));
}

QByteArray Cabecera(const QByteArray& mensaje, const QByteArray& nombre)
{
    // Multiline mode lets the anchors match at each line. The first match wins, a folded header
    // yields only its first line, and an absent one yields an empty array.
    const QRegularExpression re(QStringLiteral("(?m)^%1: (.*)\\r?$").arg(QString::fromLatin1(nombre)));
    return re.match(QString::fromUtf8(mensaje)).captured(1).toUtf8();
}

// Each test gets its own folder and attachment, written before its body runs.
class ClienteSmtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        adjunto_ = tmp_.filePath(QStringLiteral("informe señales.pdf"));
        QFile f(adjunto_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 9 + 5000 + 7 = 5016 bytes. A run of 0xC3 is not valid UTF-8, so any passage through text
        // would change the content and show up in the comparison.
        contenido_ = QByteArray("%PDF-1.4\n") + QByteArray(5000, '\xC3') + QByteArray("\n%%EOF\n");
        f.write(contenido_);
    }
    // Builds a new message on each call, so a test can alter its copy without touching the next
    // one.
    MensajeCorreo Mensaje() const
    {
        MensajeCorreo m;
        m.destinatarios = {QStringLiteral("jefe@seguridad.es"), QStringLiteral("turno@seguridad.es")};
        m.asunto = QStringLiteral("informe señales.pdf");
        m.cuerpo = QStringLiteral("Estimado/a señor/a.\r\nAdjunto a este email le hago llegar el fichero...\r\n");
        m.adjuntos = {adjunto_};
        return m;
    }
    QTemporaryDir tmp_;
    QString adjunto_;
    QByteArray contenido_;
};

TEST_F(ClienteSmtp, EnviaElFicheroAdjuntoConAsuntoYDestinatarios)
{
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciar());
    CuentaSmtp c;
    c.servidor = QStringLiteral("127.0.0.1");
    c.puerto = s.puerto();
    c.remitente = QStringLiteral("central@seguridad.es");
    QString error;
    ASSERT_TRUE(EnviarCorreoSmtp(c, Mensaje(), error)) << error.toStdString();
    // Waited for first, because constFirst needs a list that is not empty.
    ASSERT_TRUE(s.esperarMensajes(1));
    const QByteArray m = s.mensajes().constFirst();
    EXPECT_EQ(Cabecera(m, "From"), QByteArray("central@seguridad.es"));
    EXPECT_EQ(Cabecera(m, "To"), QByteArray("jefe@seguridad.es, turno@seguridad.es"));
    // The subject takes 20 bytes in UTF-8, as the ñ counts for two, which gives 28 base64
    // characters in a single encoded word.
    EXPECT_EQ(Cabecera(m, "Subject"), "=?UTF-8?B?" + QStringLiteral("informe señales.pdf").toUtf8().toBase64() + "?=");
    EXPECT_EQ(AdjuntoDe(m, QStringLiteral("informe señales.pdf").toUtf8()), contenido_);
    // The body travels as quoted-printable: ñ is the bytes C3 B1, written =C3=B1.
    EXPECT_TRUE(m.contains("Estimado/a se=C3=B1or/a.")) << m.left(2000).constData();
}

TEST_F(ClienteSmtp, TlsVerificaElCertificadoDelServidor)
{
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciar(true));
    CuentaSmtp c;
    c.servidor = QStringLiteral("127.0.0.1");
    c.puerto = s.puerto();
    c.remitente = QStringLiteral("central@seguridad.es");
    c.cifrado = CifradoSmtp::SslTls;
    QString error;
    // Not signed by a known authority: refused.
    EXPECT_FALSE(EnviarCorreoSmtp(c, Mensaje(), error));
    EXPECT_FALSE(error.isEmpty());
    // With the server's certificate as the trusted store: sent.
    c.ficheroCA = s.certificado();
    ASSERT_TRUE(EnviarCorreoSmtp(c, Mensaje(), error)) << error.toStdString();
    ASSERT_TRUE(s.esperarMensajes(1));
    EXPECT_EQ(AdjuntoDe(s.mensajes().constFirst(), QStringLiteral("informe señales.pdf").toUtf8()), contenido_);
}

TEST_F(ClienteSmtp, ErroresSinLaClave)
{
    CuentaSmtp c;
    c.servidor = QStringLiteral("127.0.0.1");
    c.puerto = 1;   // nothing listens there
    c.usuario = QStringLiteral("central");
    c.clave = QStringLiteral("S3creta!");
    c.autenticar = true;
    c.remitente = QStringLiteral("central@seguridad.es");
    QString error;
    EXPECT_FALSE(EnviarCorreoSmtp(c, Mensaje(), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(c.clave));

    // Checked before connecting.
    MensajeCorreo sinAdjunto = Mensaje();
    // The account still points at the port where nobody listens, so the attachment's own error
    // text shows that the file was looked for first.
    sinAdjunto.adjuntos = {tmp_.filePath(QStringLiteral("no-existe.pdf"))};
    EXPECT_FALSE(EnviarCorreoSmtp(c, sinAdjunto, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("No se encuentra el fichero adjunto")));
    // The message is valid again here, which leaves the empty server name as the cause of the
    // exact text expected.
    c.servidor.clear();
    EXPECT_FALSE(EnviarCorreoSmtp(c, Mensaje(), error));
    EXPECT_EQ(error, QStringLiteral("No hay servidor de correo configurado"));
}

}  // namespace prueba_smtp
