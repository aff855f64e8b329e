// The POP3 client against a real dovecot on 127.0.0.1 (STARTTLS and implicit
// TLS on a test certificate, always verified), and the message reader on
// built messages.
#include "platform/mime.h"
#include "platform/pop3.h"
#include "tests/support/certificado_prueba.h"
#include "tests/support/servidor_pop3_prueba.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace prueba_pop3 {

// Each test gets a server and mailbox of its own. If the server does not start, the fatal
// assertion in SetUp skips the test's body, but TearDown still runs.
class Pop3Real : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(srv_.iniciar()); }
    void TearDown() override { srv_.parar(); }

    // An account that should connect: StartTls and Ninguno share the plain port, SslTls takes the
    // other one, and the server's own certificate acts as the CA. Tests that expect a failure
    // spoil one part of it, so the failure has a single cause.
    CuentaPop3 cuenta(CifradoPop3 cifrado) const
    {
        CuentaPop3 c;
        c.servidor = QStringLiteral("127.0.0.1");
        c.puerto = cifrado == CifradoPop3::SslTls ? srv_.puertoTls() : srv_.puerto();
        c.usuario = srv_.usuario();
        c.clave = srv_.clave();
        c.cifrado = cifrado;
        c.ficheroCA = srv_.certificado();
        return c;
    }

    ServidorPop3Prueba srv_;
};

TEST_F(Pop3Real, LeeYBorraEnUnaSesionPorCadaCifrado)
{
    // All three passes use the same server, so each must leave the mailbox empty: a message left
    // over would make the next pass count more than 2.
    for (CifradoPop3 cifrado : {CifradoPop3::StartTls, CifradoPop3::SslTls, CifradoPop3::Ninguno}) {
        SCOPED_TRACE(int(cifrado));
        // The attachment's bytes start with control characters and are given with an explicit
        // length, so the comparison after download covers binary data and not only text.
        ASSERT_TRUE(srv_.anadirMensaje(ServidorPop3Prueba::construirMensaje(
            QStringLiteral("m2m@korvanel.es"), QStringLiteral("C: V123"), {{QStringLiteral("A.KOR"), QByteArray("\x01\x02kor", 5)}})));
        ASSERT_TRUE(srv_.anadirMensaje(ServidorPop3Prueba::construirMensaje(QStringLiteral("otro@x.es"), QStringLiteral("hola"), {})));
        {
            // The block sets the session's lifetime: its destructor ends it, and only then does
            // the server drop the marked messages. The count of 2 must be taken inside the block
            // and the count of 0 from a new session.
            SesionPop3 s(cuenta(cifrado));
            QString error;
            ASSERT_TRUE(s.Conectar(error)) << error.toStdString();
            ASSERT_EQ(s.Mensajes(), 2);
            QByteArray cab;
            ASSERT_TRUE(s.Cabecera(1, cab, error)) << error.toStdString();
            const CabeceraCorreo c = LeerCabeceraCorreo(cab);
            EXPECT_EQ(c.remitente, QStringLiteral("m2m@korvanel.es"));
            EXPECT_EQ(c.asunto, QStringLiteral("C: V123"));
            EXPECT_FALSE(cab.contains("Captura adjunta"));   // header only
            QByteArray m;
            ASSERT_TRUE(s.Mensaje(1, m, error)) << error.toStdString();
            const QList<AdjuntoCorreo> adj = LeerAdjuntosCorreo(m);
            ASSERT_EQ(adj.size(), 1);
            EXPECT_EQ(adj[0].nombre, QStringLiteral("A.KOR"));
            EXPECT_EQ(adj[0].datos, QByteArray("\x01\x02kor", 5));
            ASSERT_TRUE(s.Borrar(1, error)) << error.toStdString();
            ASSERT_TRUE(s.Borrar(2, error)) << error.toStdString();
            // Marked only: a second look in the same session still numbers them.
            EXPECT_EQ(srv_.mensajes(), 2);
        }
        // The session's end made the deletions final.
        SesionPop3 s2(cuenta(cifrado));
        QString error;
        ASSERT_TRUE(s2.Conectar(error)) << error.toStdString();
        EXPECT_EQ(s2.Mensajes(), 0);
    }
}

TEST_F(Pop3Real, SinVerificarElServidorNoHaySesion)
{
    // A valid certificate that has nothing to do with the server's. With it as the only CA, the
    // server cannot be verified under either kind of TLS.
    QTemporaryDir otra;
    const QString otraCA = otra.filePath(QStringLiteral("otra.pem"));
    ASSERT_TRUE(prueba::CrearCertificadoAutofirmado(otraCA, otra.filePath(QStringLiteral("otra.key"))));
    for (CifradoPop3 cifrado : {CifradoPop3::StartTls, CifradoPop3::SslTls}) {
        CuentaPop3 c = cuenta(cifrado);
        c.ficheroCA = otraCA;
        SesionPop3 s(c);
        QString error;
        EXPECT_FALSE(s.Conectar(error));
        EXPECT_FALSE(error.isEmpty());
        // The error text may be shown or logged, so it must not carry the password.
        EXPECT_FALSE(error.contains(srv_.clave()));
    }
    // TLS from the first byte spoken to the plain port is no session either.
    CuentaPop3 c = cuenta(CifradoPop3::SslTls);
    // Only the port is wrong here; the CA is again the server's own, so certificate verification
    // is not what stops this session.
    c.puerto = srv_.puerto();
    c.segundosTotales = 10;
    SesionPop3 s(c);
    QString error;
    EXPECT_FALSE(s.Conectar(error));
}

TEST(Pop3SinTls, StartTlsExigidoNoSigueEnClaro)
{
    ServidorPop3Prueba srv;
    // Started without TLS, which the fixture's SetUp does not do; hence a plain TEST that starts
    // and stops its own server.
    ASSERT_TRUE(srv.iniciar(false));
    ASSERT_TRUE(srv.anadirMensaje(ServidorPop3Prueba::construirMensaje(QStringLiteral("m2m@korvanel.es"),
                                                                       QStringLiteral("C: x"), {})));
    CuentaPop3 c;
    c.servidor = QStringLiteral("127.0.0.1");
    c.puerto = srv.puerto();
    c.usuario = srv.usuario();
    c.clave = srv.clave();
    c.cifrado = CifradoPop3::StartTls;
    {
        // The client must give up here instead of carrying on unencrypted, which would send the
        // user and password in clear.
        SesionPop3 s(c);
        QString error;
        EXPECT_FALSE(s.Conectar(error));
        EXPECT_FALSE(s.Conectado());
    }
    // The same server in clear when no encryption was asked for.
    c.cifrado = CifradoPop3::Ninguno;
    // Same port, user and password as the refused attempt, so the refusal came from the demand for
    // encryption and not from a bad account.
    SesionPop3 s(c);
    QString error;
    EXPECT_TRUE(s.Conectar(error)) << error.toStdString();
    EXPECT_EQ(s.Mensajes(), 1);
    // The session would otherwise outlive the server, since it is destroyed only at the end of the
    // test.
    s.Desconectar();
    srv.parar();
}

TEST_F(Pop3Real, ClaveRechazadaNoApareceEnElError)
{
    CuentaPop3 c = cuenta(CifradoPop3::StartTls);
    // Port, CA and user stay correct, so the connection gets as far as the login and the password
    // is the only thing to refuse.
    c.clave = QStringLiteral("ClaveIncorrecta77");
    SesionPop3 s(c);
    QString error;
    EXPECT_FALSE(s.Conectar(error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("ClaveIncorrecta77")));
}

TEST(Mime, NombresDeAdjunto)
{
    // Names come from the sender, so only the part after the last slash or backslash is kept:
    // "../../etc/d.kor" gives "d.kor". An empty result means no usable name: nothing left after
    // the slash ("dir/"), only spaces, "." or ".." ("x/.." ends in ".."), or a control character,
    // which rejects the whole name instead of being removed from it.
    struct Caso {
        const char* nombre;
        const char* esperado;
    } casos[] = {
        {"A.KOR", "A.KOR"},
        {"carpeta/sub/b.kor", "b.kor"},
        {"C:\\datos\\c.kor", "c.kor"},
        {"../../etc/d.kor", "d.kor"},
        {"..", ""},
        {".", ""},
        {"x/..", ""},
        {"", ""},
        {"   ", ""},
        {"dir/", ""},
        {"a\x01.kor", ""},
        {"a\nb.kor", ""},
        {"a\tb.kor", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(NombreAdjuntoSeguro(QString::fromUtf8(c.nombre)), QString::fromUtf8(c.esperado)) << c.nombre;
}

TEST(Mime, CabecerasYPartes)
{
    // The subject is folded between two encoded words. That line break and its space are not part
    // of the text, so the space before the last word has to come from inside the second encoded
    // word. In the first one, "_" stands for a space and "=C3=A9" for the two UTF-8 bytes of "é".
    const QByteArray m =
        "From: =?UTF-8?B?U2Vydmlkb3IgTTJN?= <M2M@Korvanel.es>\r\n"
        "Subject: =?UTF-8?Q?C:_captura_de_Jos=C3=A9?=\r\n"
        " =?UTF-8?B?IMOxYW5kw7o=?=\r\n"
        "Content-Type: multipart/mixed; boundary=\"ext\"\r\n"
        "\r\n"
        "--ext\r\n"
        "Content-Type: multipart/alternative; boundary=int\r\n"
        "\r\n"
        "--int\r\nContent-Type: text/plain\r\n\r\ntexto\r\n--int--\r\n"
        "--ext\r\n"
        "Content-Type: application/octet-stream; name=\"=?UTF-8?B?w7EuS09S?=\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nQUJD\r\nREVG\r\n"
        "--ext\r\n"
        "Content-Disposition: attachment; filename*=UTF-8''b%C3%A9.kor\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\nx=3Dy=\r\nz\r\n"
        "--ext--\r\n";
    const CabeceraCorreo c = LeerCabeceraCorreo(m);
    // The display name is dropped and the address keeps the case it was sent with.
    EXPECT_EQ(c.remitente, QStringLiteral("M2M@Korvanel.es"));
    EXPECT_EQ(c.asunto, QStringLiteral("C: captura de José ñandú"));
    const QList<AdjuntoCorreo> a = LeerAdjuntosCorreo(m);
    // The plain text inside the nested multipart has no file name and does not count as an
    // attachment.
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].nombre, QStringLiteral("ñ.KOR"));
    EXPECT_EQ(a[0].datos, QByteArray("ABCDEF"));
    // This name comes from filename* in Content-Disposition, percent-encoded as UTF-8, while the
    // first part has its name in Content-Type.
    EXPECT_EQ(a[1].nombre, QStringLiteral("bé.kor"));
    // "=3D" decodes to "=", and the "=" at the end of the line joins it to the next: "x=3Dy=" and
    // "z" give "x=yz". The line break before the boundary belongs to the boundary, not to the
    // data.
    EXPECT_EQ(a[1].datos, QByteArray("x=yz"));
    // A sender without angle brackets, and a message that is not multipart.
    EXPECT_EQ(LeerCabeceraCorreo("From: m2m@korvanel.es (Servidor)\r\n\r\n").remitente, QStringLiteral("m2m@korvanel.es"));
    EXPECT_TRUE(LeerAdjuntosCorreo("Subject: x\r\n\r\ncuerpo\r\n").isEmpty());
}

}  // namespace prueba_pop3
