// The FTP client against the system's vsftpd on 127.0.0.1, plain and with
// implicit TLS.
#include "platform/ftp.h"

#include "tests/support/servidor_ftp_prueba.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray LeerFtp(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void EscribirFtp(const QString& ruta, const QByteArray& datos)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(datos);
}

CuentaFtp CuentaDe(const ServidorFtpPrueba& s, bool tls)
{
    CuentaFtp c;
    c.servidor = QStringLiteral("127.0.0.1");
    c.puerto = s.puerto();
    c.tlsImplicito = tls;
    c.usuario = s.usuario();
    c.clave = s.clave();
    c.ficheroCA = s.certificado();
    return c;
}

class ClienteFtpPrueba : public ::testing::TestWithParam<bool> {};

// Listing, creating a folder, and two uploads of the same name: the second
// replaces the first whole (binary bytes kept), and no temporary file stays.
TEST_P(ClienteFtpPrueba, CreaCarpetaYSustituyeElFicheroSubido)
{
    const bool tls = GetParam();
    ServidorFtpPrueba s;
    ASSERT_TRUE(s.iniciar(tls)) << s.error().toStdString();
    ASSERT_TRUE(s.crearCarpetaEscribible(QStringLiteral("httpdocs/data/A1")));
    QTemporaryDir tmp;
    const QString local = tmp.filePath(QStringLiteral("f.kws"));
    // Its length from the literal itself: the NUL inside would cut a C string.
    static const char bytes[] = "uno\r\n\x00\xff;\"dos\"\r\n";
    const QByteArray binario(bytes, sizeof bytes - 1);
    EscribirFtp(local, binario);

    ClienteFtp c(CuentaDe(s, tls));
    QString error;
    ASSERT_TRUE(c.Conectar(error)) << error.toStdString();
    QStringList nombres;
    ASSERT_TRUE(c.Listar(QStringLiteral("/httpdocs/data/A1"), nombres, error)) << error.toStdString();
    EXPECT_TRUE(nombres.isEmpty());
    ASSERT_TRUE(c.CrearCarpeta(QStringLiteral("/httpdocs/data/A1"), QStringLiteral("export2"), error)) << error.toStdString();
    ASSERT_TRUE(c.Listar(QStringLiteral("/httpdocs/data/A1"), nombres, error));
    EXPECT_EQ(nombres, QStringList{QStringLiteral("export2")});

    const QString carpeta = QStringLiteral("/httpdocs/data/A1/export2");
    ASSERT_TRUE(c.Subir(local, carpeta, QStringLiteral("f.kws"), error)) << error.toStdString();
    EXPECT_EQ(LeerFtp(s.raiz() + carpeta + QStringLiteral("/f.kws")), binario);
    EscribirFtp(local, "segunda\r\n");
    ASSERT_TRUE(c.Subir(local, carpeta, QStringLiteral("f.kws"), error)) << error.toStdString();
    EXPECT_EQ(LeerFtp(s.raiz() + carpeta + QStringLiteral("/f.kws")), QByteArray("segunda\r\n"));
    EXPECT_EQ(QDir(s.raiz() + carpeta).entryList(QDir::Files), QStringList{QStringLiteral("f.kws")});

    // A name that would smuggle a second command, or reach another folder,
    // is refused before anything is sent: the file already there stays.
    for (const char* malo : {"x.kws\r\nDELE f.kws", "x\nRMD .", "../f.kws", "..", ""}) {
        EXPECT_FALSE(c.Subir(local, carpeta, QString::fromLatin1(malo), error)) << malo;
        EXPECT_FALSE(error.isEmpty()) << malo;
        EXPECT_FALSE(c.CrearCarpeta(carpeta, QString::fromLatin1(malo), error)) << malo;
    }
    EXPECT_EQ(QDir(s.raiz() + carpeta).entryList(QDir::Files), QStringList{QStringLiteral("f.kws")});
    EXPECT_TRUE(QDir(s.raiz() + carpeta).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(PlanoYTls, ClienteFtpPrueba, ::testing::Values(false, true));

// Failures come back as texts that never carry the password.
TEST(ClienteFtp, ErroresSinLaClave)
{
    ServidorFtpPrueba s;
    ASSERT_TRUE(s.iniciar(true)) << s.error().toStdString();
    QString error;
    {
        // A certificate that is not trusted refuses the connection.
        CuentaFtp cuenta = CuentaDe(s, true);
        cuenta.ficheroCA.clear();
        cuenta.clave = QStringLiteral("ClaveSecreta99");
        ClienteFtp c(cuenta);
        EXPECT_FALSE(c.Conectar(error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(QStringLiteral("ClaveSecreta99")));
    }
    {
        ClienteFtp c(CuentaDe(s, true));
        QStringList nombres;
        EXPECT_FALSE(c.Listar(QStringLiteral("/no/existe"), nombres, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(c.Subir(QStringLiteral("/no/existe/local.kws"), QStringLiteral("/"), QStringLiteral("x"), error));
    }
    {
        // Nobody listening: a connection error within the connect time-out.
        CuentaFtp cuenta = CuentaDe(s, false);
        s.parar();
        ClienteFtp c(cuenta);
        EXPECT_FALSE(c.Conectar(error));
    }
}

TEST(ClienteFtp, ParteNombreSeguraSoloLetrasCifrasGuiones)
{
    const struct {
        const char* entrada;
        const char* salida;
    } casos[] = {{"A1-b_2", "A1-b_2"}, {"../../etc", "etc"}, {"D 01/..\\x", "D01x"}, {"ñú", ""}, {"", ""}};
    for (const auto& c : casos)
        EXPECT_EQ(ParteNombreSegura(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.salida)) << c.entrada;
}
}  // namespace
