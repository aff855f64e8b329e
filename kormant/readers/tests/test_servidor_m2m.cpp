// Download from the remote reader server, against the simulated server of
// tools/ on 127.0.0.1 and a real Firebird database.
#include "kormant/readers/servidor_m2m.h"

#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_m2m_prueba.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString LeerTextoM2M(const QString& ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void EscribirTextoM2M(const QString& ruta, const QString& texto)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(texto.toUtf8());
}

using prueba::SimuladorM2M;

// A 9-field record line whose check the simulator fills in.
QString RegistroM2MPrueba(qint64 id, int punto, const QString& fecha, qint64 orden, int utc = 1)
{
    return QStringLiteral("%1;A7;3;%2;%3;%4;%5;0;*").arg(id).arg(punto).arg(fecha).arg(orden).arg(utc);
}

// Records 1 … n (n < 10) of points 41 … on 5 March 2017, one a minute from 08:01.
QStringList RegistrosM2MSeguidos(int n)
{
    QStringList lineas;
    for (int i = 1; i <= n; ++i)
        lineas << RegistroM2MPrueba(i, 40 + i, QStringLiteral("5.3.17 08:0%1:00").arg(i), i);
    return lineas;
}

}  // namespace

class ServidorM2MTest : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        carpeta_ = tmp_.path() + QStringLiteral("/servidor");
        QDir().mkpath(carpeta_);
        instalacion.nserie = QStringLiteral("12345");
        instalacion.utc = 1;
        instalacion.PortNum = 1;
        ajustes.formulario_config_existe = true;
        ajustes.cambiar_utc = true;
        usuario_windows = QStringLiteral("PRUEBA");
        equipo = QStringLiteral("EQUIPO1");
        Configurar(QStringLiteral("[servidor]\nserie = 12345\ncodigo = INST-DEL1\nlote = 3\n"
                                  "[login]\nusuario = admin\nclave = a/b c?\n"));
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("update or insert into br_config (one, m2mdcod) values (0, 'del1 ')"));
        t.confirmar();
        a_.codigo_instalacion = QStringLiteral("INST");
        a_.m2m_usuario = QStringLiteral(" admin ");
        QFile::remove(RutaRegistroErrores());
    }
    void TearDown() override
    {
        QFile::remove(RutaRegistroErrores());
        instalacion = TKorvanel{};
        ajustes = AjustesCompartidos{};
        prueba::ConBaseDatos::TearDown();
    }

    void Configurar(const QString& ini) { EscribirTextoM2M(carpeta_ + QStringLiteral("/servidor.ini"), ini); }
    void Registros(const QStringList& lineas, const QString& fichero = QStringLiteral("registros.txt"))
    {
        EscribirTextoM2M(carpeta_ + QLatin1Char('/') + fichero, lineas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    void Apuntar(const SimuladorM2M& s, const QString& ruta = QStringLiteral("/korvanel/"))
    {
        a_.m2m_servidor = QStringLiteral("http://127.0.0.1:%1%2").arg(s.puerto()).arg(ruta);
    }
    int Gprsid() { return ValorUnico(db(), QStringLiteral("select gprsid from br_status")).toInt(); }
    void PonerGprsid(int id)
    {
        Transaccion t(db());
        Ejecutar(db(), QStringLiteral("update br_status set gprsid = ?"), {id});
        t.confirmar();
    }
    int ContarLecturas(const QString& donde = QString())
    {
        return ValorUnico(db(), QStringLiteral("select count(*) from hcaps where series = 'A7'") + donde).toInt();
    }
    QList<int> Puntos()
    {
        QList<int> p;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select button from hcaps where series = 'A7' order by button"));
        while (Siguiente(q))
            p << q.value(0).toInt();
        return p;
    }
    QString Alertas() { return LeerTextoM2M(RutaRegistroErrores()); }
    DialogosGuionados& dialogos() { return DialogosGuionados::instancia(); }

    QString carpeta_;
    AjustesM2M a_;
};

// ---- The parts of the exchange that need no server ----

TEST(ServidorM2MRegistro, CamposSegunLaCuentaYCheck)
{
    RegistroM2M r;
    QString problema;
    // 9 fields, check 0A: 255 minus the sum of everything before ";0A" is 10.
    ASSERT_TRUE(LeerRegistroHTTP(QStringLiteral("17;sZ;3;45;5.3.17 08:04:09;1;1;0;0A"), r, problema))
        << problema.toStdString();
    EXPECT_EQ(r.id, 17);
    EXPECT_EQ(r.lector.nserie, "sZ");
    EXPECT_EQ(r.lector.numero, 3);
    EXPECT_EQ(r.lectura.punto, 45);
    EXPECT_EQ(r.lectura.fechahoragmt, FechaHora(QDate(2017, 3, 5), QTime(8, 4, 9)));
    EXPECT_EQ(r.lector.orden, 1);
    EXPECT_EQ(r.lector.utc_desp, 1);

    // 10 fields: the family follows the point; a four-digit year.
    ASSERT_TRUE(LeerRegistroHTTP(QStringLiteral("18;B12;4;46;2;5.3.2017 08:05:09;2;1;0;5E"), r, problema))
        << problema.toStdString();
    EXPECT_EQ(r.lectura.familia, 2);
    EXPECT_EQ(r.lectura.fechahoragmt, FechaHora(QDate(2017, 3, 5), QTime(8, 5, 9)));
    EXPECT_EQ(r.lector.orden, 2);

    // 11 fields: the status before the check; a serial cut to 5 characters.
    ASSERT_TRUE(LeerRegistroHTTP(QStringLiteral("19;B12;4;47;3;5.3.17 08:06:09;3;1;0;7;49"), r, problema))
        << problema.toStdString();
    EXPECT_EQ(r.lectura.familia, 3);
    EXPECT_EQ(r.lectura.status, 7);
    EXPECT_EQ(r.lector.orden, 3);
    EXPECT_EQ(CalcularCheckHTTP(QStringLiteral("19;B12;4;47;3;5.3.17 08:06:09;3;1;0;7;49")), 0x49);

    // Family 20 (fingerprint): the point of the fingerprint assignments, as
    // KorCentral's reception stores the same record.
    const QString huella = QStringLiteral("20;B12;4;15;20;5.3.17 08:06:09;3;1;0;00");
    const QString conCheck = huella.left(huella.size() - 2)
        + QStringLiteral("%1").arg(CalcularCheckHTTP(huella), 2, 16, QLatin1Char('0')).toUpper();
    ASSERT_TRUE(LeerRegistroHTTP(conCheck, r, problema)) << problema.toStdString();
    EXPECT_EQ(r.lectura.familia, 20);
    EXPECT_EQ(r.lectura.punto, 300015);
}

TEST(ServidorM2MRegistro, ProblemasDeUnRegistro)
{
    // Each case: a line (with its right check unless the case is the check)
    // and the start of the problem reported; the last problem found wins.
    struct Caso {
        QString cuerpo;     // the line without its check
        QString check;      // empty: the right one
        QString problema;
    };
    const QList<Caso> casos = {
        {"17;A7;3;45;5.3.17 08:04:09;1;1;0", "00", "Error CHK. Recibido: 00. Calculado: "},
        {"17;A7;0;45;5.3.17 08:04:09;1;1;0", "", "Error en nº lector:\r"},
        {"17;A7;3;0;5.3.17 08:04:09;1;1;0", "", "Error en nº punto:\r"},
        {"17;A7;3;45;31.2.17 08:04:09;1;1;0", "", "Error en fecha-hora:\r"},
        {"17;A7;3;45;5.3.17 08:04:09;1;12;0", "", "Error en UTC:\r"},
        {"17;A7;3;45;5.3.17 08:04:09;1;-12;0", "", "Error en UTC:\r"},
        {"17;A7;0;45;5.3.17 08:04:09;1;12;0", "", "Error en UTC:\r"},
        {"17;A7;3;45;5.3.17 08:04:09;1;1;0", "ZZ", "Excepción de tipo "},
        {"17;A7;3;45;5.3.17 08:04:09;1;1;0;1;2;3", "00", "registro incorrecto:\r"},
    };
    for (const Caso& c : casos) {
        QString linea = c.cuerpo + QStringLiteral(";00");
        if (c.check.isEmpty())
            linea = c.cuerpo + QStringLiteral(";") + QStringLiteral("%1").arg(CalcularCheckHTTP(linea), 2, 16, QLatin1Char('0'));
        else
            linea = c.cuerpo + QStringLiteral(";") + c.check;
        RegistroM2M r;
        QString problema;
        EXPECT_FALSE(LeerRegistroHTTP(linea, r, problema)) << linea.toStdString();
        EXPECT_TRUE(problema.startsWith(c.problema)) << linea.toStdString() << " -> " << problema.toStdString();
        EXPECT_TRUE(problema.endsWith(linea)) << problema.toStdString();
    }
    // With UTC 11 and -11 the record is good (lower-case hex is read too).
    for (const QString& cuerpo : {QStringLiteral("17;A7;3;45;5.3.17 08:04:09;1;11;0"),
                                 QStringLiteral("17;A7;3;45;5.3.17 08:04:09;1;-11;0")}) {
        const QString linea = cuerpo + QStringLiteral(";")
            + QStringLiteral("%1").arg(CalcularCheckHTTP(cuerpo + QStringLiteral(";00")), 2, 16, QLatin1Char('0'));
        RegistroM2M r;
        QString problema;
        EXPECT_TRUE(LeerRegistroHTTP(linea, r, problema)) << problema.toStdString();
    }
}

TEST(ServidorM2MRegistro, DireccionDelServidorYUrl)
{
    struct Caso {
        QString escrito;
        QString normalizado;
        bool valido;
    };
    const QList<Caso> casos = {
        {"  HTTP://M2M.Korvanel.com/ ", "m2m.korvanel.com", true},
        {"https://m2m.korvanel.com/m2m-server/", "m2m.korvanel.com/m2m-server", true},
        {"127.0.0.1:8080/korvanel", "127.0.0.1:8080/korvanel", true},
        {"korvanel", "korvanel", false},            // shorter than 9 characters
        {"http://m2m.example.com/", "m2m.example.com", false},
    };
    for (const Caso& c : casos) {
        DialogosGuionados::instancia().limpiar();
        AjustesM2M a;
        a.m2m_servidor = c.escrito;
        EXPECT_EQ(NormalizarServidorM2M(a), c.valido) << c.escrito.toStdString();
        EXPECT_EQ(a.m2m_servidor, c.normalizado);
        EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(),
                  c.valido ? QString() : QStringLiteral("La dirección del servidor M2M no es válida"));
    }

    // Values are percent-encoded one by one: a '/' in a password stays inside its segment.
    AjustesM2M a;
    a.m2m_servidor = QStringLiteral("m2m.korvanel.com");
    a.check_m2m_ssl = true;
    const QByteArray url = UrlM2M(a, QStringLiteral("brenvia/login"),
                                  {QStringLiteral("N=12345"), QStringLiteral("D=INST-DEL 1"), QStringLiteral("U=josé"),
                                   QStringLiteral("P=a/b c")});
    EXPECT_EQ(url, "https://m2m.korvanel.com/index.php/brenvia/login/N=12345/D=INST-DEL%201/U=jos%C3%A9/P=a%2Fb%20c");
    EXPECT_EQ(OcultarClaveURL(QString::fromLatin1(url)),
              "https://m2m.korvanel.com/index.php/brenvia/login/N=12345/D=INST-DEL%201/U=jos%C3%A9/P=****");
}

TEST(ServidorM2MRegistro, TextosDeError)
{
    EXPECT_EQ(TextoErrorM2M("ERROR: 1001", "777"), "La base de datos 777 no existe.");
    EXPECT_EQ(TextoErrorM2M("ERROR: 1002", "777"), "No se encuentra la delegacion.");
    EXPECT_EQ(TextoErrorM2M("ERROR: 1003", "777"), "La delegación no corresponde a la instalación.");
    EXPECT_EQ(TextoErrorM2M("ERROR: 9", "777"), "Error desconocido");
    EXPECT_EQ(TextoErrorLoginM2M("ERROR: 1004"), "El usuario no es un administrador.");
    EXPECT_EQ(TextoErrorLoginM2M("ERROR: 1005"), "El usuario no existe.");
    EXPECT_EQ(TextoErrorLoginM2M("ERROR: 1006\r\n"), "Contraseña incorrecta.");
    EXPECT_EQ(TextoErrorLoginM2M(""), "Error desconocido.");
}

// ---- The reply parser: lines in, results out ----

TEST(ServidorM2MRespuesta, Cabeceras)
{
    struct Caso {
        QString linea;
        bool modoCuenta;
        CabeceraM2M::Tipo tipo;
        qint32 cuenta;
        qint32 ultimoId;
        QString error;
    };
    using C = CabeceraM2M;
    const QString formato = QStringLiteral("formato cabecera incorrecto:\r");
    const QList<Caso> casos = {
        {"ERROR: 1002", false, C::ErrorServidor, 0, 0, "No se encuentra la delegacion."},
        {" error: 1003 ", true, C::ErrorServidor, 0, 0, "La delegación no corresponde a la instalación."},
        // 4294968298 is 1002 plus 2^32: an unknown code, not 1002.
        {"ERROR: 4294968298", false, C::ErrorServidor, 0, 0, "Error desconocido"},
        {"12345;5", false, C::Datos, 5, 0, ""},
        {"12345;5;800", true, C::Datos, 5, 800, ""},
        {"12345;abc;800", true, C::Datos, 0, 800, ""},
        {"12345;2147483647;2147483647", true, C::Datos, 2147483647, 2147483647, ""},
        {"12345;1;900", false, C::Incorrecta, 0, 0, formato + "12345;1;900"},
        {"12345;5", true, C::Incorrecta, 0, 0, formato + "12345;5"},
        {"12345;5;4294967297", true, C::Incorrecta, 0, 0, formato + "12345;5;4294967297"},
        {"99999;5", false, C::Incorrecta, 0, 0, "El número de serie no es correcto:: 99999"},
        {"12345;-1", false, C::Incorrecta, 0, 0, "numero de registros incorrecto: -1"},
        {"12345;2147483648;1", true, C::Incorrecta, 0, 0, "numero de registros incorrecto: 2147483648"},
        {"12345;4294967296;1", true, C::Incorrecta, 0, 0, "numero de registros incorrecto: 4294967296"},
        {"12345;99999999999999999999;1", true, C::Incorrecta, 0, 0, "numero de registros incorrecto: 99999999999999999999"},
    };
    for (const Caso& c : casos) {
        const CabeceraM2M r = LeerCabeceraM2M(c.linea, QStringLiteral("12345"), c.modoCuenta);
        EXPECT_EQ(r.tipo, c.tipo) << c.linea.toStdString();
        EXPECT_EQ(r.error, c.error) << c.linea.toStdString();
        if (c.tipo == C::Datos) {
            EXPECT_EQ(r.cuenta, c.cuenta) << c.linea.toStdString();
            EXPECT_EQ(r.ultimoId, c.ultimoId) << c.linea.toStdString();
        }
    }
}

TEST(ServidorM2MRespuesta, LineasDeRegistrosConSusRangos)
{
    // Each case: the fields of a line without its check (the right one is
    // appended), what the line is, and the start of the problem reported.
    struct Caso {
        QString cuerpo;
        LineaM2M::Tipo tipo;
        QString problema;
    };
    using L = LineaM2M;
    const QString rango = QStringLiteral("Excepción de tipo ErrorRango:\r");
    const QList<Caso> casos = {
        {"17;A7;3;45;5.3.17 08:04:09;1;1;0", L::Registro, ""},
        {"17;A7;3;45;5.3.17 08:04:09;1;1;0;0;0;0", L::Incorrecta, ""},
        {"17;A7;3;45;5.3.17 08:04:09;1;1", L::Incorrecta, ""},
        // Record ids: positive and 32-bit; 4294967297 is not 1.
        {"2147483647;A7;3;45;5.3.17 08:04:09;1;1;0", L::Registro, ""},
        {"0;A7;3;45;5.3.17 08:04:09;1;1;0", L::Mala, ""},
        {"-5;A7;3;45;5.3.17 08:04:09;1;1;0", L::Mala, ""},
        {"2147483648;A7;3;45;5.3.17 08:04:09;1;1;0", L::Mala, ""},
        {"4294967297;A7;3;45;5.3.17 08:04:09;1;1;0", L::Mala, ""},
        // Reader and point: beyond their range they fail their own check.
        {"17;A7;2147483647;45;5.3.17 08:04:09;1;1;0", L::Registro, ""},
        {"17;A7;4294967297;45;5.3.17 08:04:09;1;1;0", L::Mala, "Error en nº lector:\r"},
        {"17;A7;3;9223372036854775807;5.3.17 08:04:09;1;1;0", L::Registro, ""},
        {"17;A7;3;9223372036854775808;5.3.17 08:04:09;1;1;0", L::Mala, "Error en nº punto:\r"},
        // UTC offset: 65536 is not 0.
        {"17;A7;3;45;5.3.17 08:04:09;1;65536;0", L::Mala, "Error en UTC:\r"},
        {"17;A7;3;45;5.3.17 08:04:09;1;-4294967295;0", L::Mala, "Error en UTC:\r"},
        // Order, family and status have no check of their own: out of range is a parsing error.
        {"17;A7;3;45;5.3.17 08:04:09;2147483647;1;0", L::Registro, ""},
        {"17;A7;3;45;5.3.17 08:04:09;2147483648;1;0", L::Mala, rango},
        {"17;A7;3;45;5.3.17 08:04:09;-2147483649;1;0", L::Mala, rango},
        {"17;A7;3;45;255;5.3.17 08:04:09;1;1;0", L::Registro, ""},
        {"17;A7;3;45;256;5.3.17 08:04:09;1;1;0", L::Mala, rango},
        {"17;A7;3;45;2;5.3.17 08:04:09;1;1;0;256", L::Mala, rango},
    };
    for (const Caso& c : casos) {
        const QString provisional = c.cuerpo + QStringLiteral(";00");
        const QString linea = c.cuerpo + QStringLiteral(";")
            + QStringLiteral("%1").arg(CalcularCheckHTTP(provisional), 2, 16, QLatin1Char('0')).toUpper();
        const LineaM2M l = LeerLineaRegistroM2M(linea);
        EXPECT_EQ(l.tipo, c.tipo) << linea.toStdString() << " -> " << l.problema.toStdString();
        EXPECT_TRUE(c.problema.isEmpty() ? l.problema.isEmpty() : l.problema == c.problema + linea)
            << linea.toStdString() << " -> " << l.problema.toStdString();
    }
    const LineaM2M alto = LeerLineaRegistroM2M(QStringLiteral("17;A7;2147483647;45;5.3.17 08:04:09;2147483647;1;0;")
                                               + QStringLiteral("%1").arg(CalcularCheckHTTP(
                                                   "17;A7;2147483647;45;5.3.17 08:04:09;2147483647;1;0;00"), 2, 16,
                                                   QLatin1Char('0')));
    EXPECT_EQ(alto.registro.lector.numero, 2147483647);
    EXPECT_EQ(alto.registro.lector.orden, 2147483647);

    // The end of the records, and lines that cannot be records.
    EXPECT_EQ(LeerLineaRegistroM2M(QStringLiteral(" ;fin ")).tipo, L::Fin);
    EXPECT_EQ(LeerLineaRegistroM2M(QString()).tipo, L::Fin);
    EXPECT_EQ(LeerLineaRegistroM2M(QStringLiteral("17;A7;3;45;5.3.17 08:04:09;1;1;0;0A"), true).tipo, L::Incorrecta);
    // A check that only wraps to the right one (0x10000000A) is wrong.
    const QString cuerpo = QStringLiteral("17;A7;3;45;5.3.17 08:04:09;1;1;0");
    const QString check = QStringLiteral("%1").arg(CalcularCheckHTTP(cuerpo + QStringLiteral(";00")), 2, 16, QLatin1Char('0'));
    const LineaM2M envuelto = LeerLineaRegistroM2M(cuerpo + QStringLiteral(";1000000") + check);
    EXPECT_EQ(envuelto.tipo, L::Mala);
    EXPECT_TRUE(envuelto.problema.startsWith("Error CHK. Recibido: 1000000")) << envuelto.problema.toStdString();
}

TEST(ServidorM2MRespuesta, LineasLargasSeCortan)
{
    QByteArray texto = "12345;2\r\n";
    texto += QByteArray(100000, 'x') + "\r\n";
    texto += QByteArray(kLineaMaximaM2M, 'y') + "\n";
    texto += ";FIN";
    QBuffer b(&texto);
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    QString linea;
    bool larga = false;
    ASSERT_TRUE(LeerLineaM2M(b, linea, &larga));
    EXPECT_EQ(linea, "12345;2");
    EXPECT_FALSE(larga);
    ASSERT_TRUE(LeerLineaM2M(b, linea, &larga));
    EXPECT_EQ(linea, QString(kLineaMaximaM2M, QLatin1Char('x')));
    EXPECT_TRUE(larga);
    ASSERT_TRUE(LeerLineaM2M(b, linea, &larga));
    EXPECT_EQ(linea.size(), kLineaMaximaM2M);
    EXPECT_FALSE(larga);
    ASSERT_TRUE(LeerLineaM2M(b, linea, &larga));
    EXPECT_EQ(linea, ";FIN");
    EXPECT_FALSE(LeerLineaM2M(b, linea, &larga));
    // The size limit of a batch reply leaves room for the largest batch of the longest lines.
    EXPECT_GE(TamanoMaximoRespuestaM2M(false), qint64(kRegistrosPorLoteMaximoM2M) * (kLineaMaximaM2M + 2));
    EXPECT_LE(TamanoMaximoRespuestaM2M(false), 8 * 1024 * 1024);
}

// ---- Reply files ----

TEST_F(ServidorM2MTest, CabecerasDeRespuesta)
{
    const QString fichero = dir_temp + QStringLiteral("respuesta.m2m");
    QString error;
    DescargaM2M d;

    // Records mode takes two header fields only; a refused header is a failed
    // request, never a batch without records.
    EscribirTextoM2M(fichero, QStringLiteral("12345;1;900\r\n") + QStringLiteral("1;A7;3;45;5.3.17 08:04:09;1;1;0;96\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, false, &d), -1);
    EXPECT_EQ(error, "formato cabecera incorrecto:\r12345;1;900");
    EXPECT_EQ(ContarLecturas(), 0);

    // Another installation's serial.
    EscribirTextoM2M(fichero, QStringLiteral("99999;1\r\n1;A7;3;45;5.3.17 08:04:09;1;1;0;96\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, false, &d), -1);
    EXPECT_EQ(error, "El número de serie no es correcto:: 99999");

    // A reply with nothing in it holds no records; the server's error, however short, is an error.
    EscribirTextoM2M(fichero, QStringLiteral("\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, false, &d), 0);
    EXPECT_TRUE(error.isEmpty());
    EscribirTextoM2M(fichero, QStringLiteral("ERROR: 1002\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, false, &d), -1);
    EXPECT_EQ(error, "No se encuentra la delegacion.");

    // Count mode: a header without the server's last id is a failed request.
    EscribirTextoM2M(fichero, QStringLiteral("12345;5\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, true), -1);
    EXPECT_TRUE(error.startsWith("formato cabecera incorrecto:"));

    // Count mode: the server's last id below the one shown moves the position back.
    PonerGprsid(900);
    a_.Label_m2m_id = QStringLiteral("900");
    EscribirTextoM2M(fichero, QStringLiteral("12345;5;800\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, true), 5);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(Gprsid(), 800);
    EXPECT_EQ(a_.Label_m2m_id, "800");
    // … and never forward.
    EscribirTextoM2M(fichero, QStringLiteral("12345;2;950\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, true), 2);
    EXPECT_EQ(Gprsid(), 800);

    // An error reply.
    EscribirTextoM2M(fichero, QStringLiteral("error: 1003\r\n"));
    EXPECT_EQ(ProcesarRespuestaHTTP(a_, fichero, error, true), -1);
    EXPECT_EQ(error, "La delegación no corresponde a la instalación.");
}

// ---- Against the simulated server ----

TEST_F(ServidorM2MTest, CuentaDePendientes)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    Registros({RegistroM2MPrueba(901, 41, "5.3.17 08:00:00", 1), RegistroM2MPrueba(902, 42, "5.3.17 08:01:00", 2),
               RegistroM2MPrueba(903, 43, "5.3.17 08:02:00", 3), RegistroM2MPrueba(904, 44, "5.3.17 08:03:00", 4),
               RegistroM2MPrueba(905, 45, "5.3.17 08:04:00", 5)});
    PonerGprsid(900);
    QString error;
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral(" del1 "), error), 5) << error.toStdString();
    EXPECT_EQ(a_.m2m_servidor, QStringLiteral("127.0.0.1:%1/korvanel").arg(s.puerto()));
    EXPECT_EQ(s.peticiones().last(), "/korvanel/index.php/brenvia/numlecturas/N=12345/D=INST-del1/I=900");

    // The server's last id (800) is below ours: the position goes back to it.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\ncodigo = INST-DEL1\nultimo_id = 800\n"));
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), 5);
    EXPECT_EQ(Gprsid(), 800);

    // Error 1002: -1, the error text, and no download offered.
    Configurar(QStringLiteral("[servidor]\nerror = 1002\n"));
    dialogos().limpiar();
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), -1);
    EXPECT_EQ(error, "No se encuentra la delegacion.");
    PreguntarDescargaM2M(a_, QStringLiteral("DEL1"), true);
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    EXPECT_TRUE(Alertas().contains("No se encuentra la delegacion."));

    // A server answering with an HTTP error: the response-code message.
    Configurar(QStringLiteral("[servidor]\ncodigo_http = 500\n"));
    dialogos().limpiar();
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), -1);
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith("Error en ConsultarRegistrosPendientes:\rCódigo respuesta: 500\r"));

    // Nothing waiting: told only when asked to report it.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\n"));
    PonerGprsid(905);
    dialogos().limpiar();
    PreguntarDescargaM2M(a_, QStringLiteral("DEL1"), false);
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    PreguntarDescargaM2M(a_, QStringLiteral("DEL1"), true);
    EXPECT_EQ(dialogos().ultimoTexto(), "No hay nuevos registros en la nube.");

    // The service's old location answers 404: asked again without "m2m-server/".
    Apuntar(s, QStringLiteral("/m2m-server/korvanel"));
    PonerGprsid(900);
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), 5) << error.toStdString();
    const QStringList p = s.peticiones();
    EXPECT_EQ(p.at(p.size() - 2), "/m2m-server/korvanel/index.php/brenvia/numlecturas/N=12345/D=INST-DEL1/I=900");
    EXPECT_EQ(p.last(), "/korvanel/index.php/brenvia/numlecturas/N=12345/D=INST-DEL1/I=900");
}

TEST_F(ServidorM2MTest, DescargaEnSesionH)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    QStringList lineas = RegistrosM2MSeguidos(7);
    // A summer reading: local time is GMT + the installation's offset + 1.
    lineas << RegistroM2MPrueba(8, 48, QStringLiteral("5.7.17 10:00:00"), 8);
    Registros(lineas);

    dialogos().respuestas = {RespuestaMensaje::Si};
    ComprobarNubeM2M(a_, false);
    ASSERT_FALSE(dialogos().mensajes.isEmpty());
    EXPECT_EQ(dialogos().mensajes.first().texto,
              "Hay 8 nuevos registros en la nube listos para ser descargados.\r\r¿Desea descargarlos ahora?");
    EXPECT_EQ(dialogos().mensajes.size(), 1) << dialogos().ultimoTexto().toStdString();

    EXPECT_EQ(Gprsid(), 8);
    EXPECT_EQ(a_.Label_m2m_id, "8");
    EXPECT_EQ(Puntos(), QList<int>({41, 42, 43, 44, 45, 46, 47, 48}));
    // Batches of three, each asked after the last id stored.
    QStringList lotes;
    for (const QString& p : s.peticiones())
        if (p.contains("/lecturas/"))
            lotes << p.section('/', -2, -2);
    EXPECT_EQ(lotes, QStringList({"I=0", "I=3", "I=6", "I=8"}));

    // One 'H' session holds them all, closed as a good download.
    QSqlQuery caps = Ejecutar(db(), QStringLiteral("select c.id, c.ctype, c.readcount, c.success, c.erased, c.series, "
                                                   "c.readertype, c.rcs from caps c where c.ctype = 'H'"));
    ASSERT_TRUE(Siguiente(caps));
    const qint64 capid = caps.value(0).toLongLong();
    EXPECT_EQ(caps.value(2).toInt(), 8);
    EXPECT_TRUE(BooleanoBD(caps.value(3)));
    EXPECT_TRUE(BooleanoBD(caps.value(4)));
    EXPECT_EQ(TextoBD(caps.value(5)), "12345");
    EXPECT_EQ(TextoBD(caps.value(6)), "M2M");
    int n = 0;
    EXPECT_EQ(caps.value(7).toInt(), VerificarRCSCaptura(capid, n));
    EXPECT_FALSE(Siguiente(caps));
    EXPECT_EQ(ContarLecturas(QStringLiteral(" and id = %1").arg(capid)), 8);

    // Each reading as the record says: reader, order, GMT and local time, check value.
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select reader, rorder, datetime, utc, localdatetime, button, man, rcs "
                                                "from hcaps where series = 'A7' and button in (41, 48) order by button"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(FechaHoraBD(q.value(2)), FechaHora(QDate(2017, 3, 5), QTime(8, 1)));
    EXPECT_EQ(q.value(3).toInt(), 1);
    EXPECT_EQ(FechaHoraBD(q.value(4)), FechaHora(QDate(2017, 3, 5), QTime(9, 1)));
    EXPECT_FALSE(BooleanoBD(q.value(6)));
    EXPECT_EQ(q.value(7).toInt(), CalcularRCS("A7", 3, 41, FechaHora(QDate(2017, 3, 5), QTime(8, 1))));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(3).toInt(), 2);
    EXPECT_EQ(FechaHoraBD(q.value(4)), FechaHora(QDate(2017, 7, 5), QTime(12, 0)));
}

TEST_F(ServidorM2MTest, RegistrosMalosSeSaltanSinPerderLosDemas)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    Configurar(QStringLiteral("[servidor]\nserie = 12345\nlote = 10\n"));
    Registros({RegistroM2MPrueba(1, 41, "5.3.17 08:01:00", 1),
               QStringLiteral("2;A7;3;42;5.3.17 08:02:00;2;1;0;00"),                // wrong check
               QStringLiteral("3;A7;3;43;5.3.17 08:03:00;3;1;0;0;0;0;*"),           // 12 fields
               RegistroM2MPrueba(4, 44, "5.3.17 08:04:00", 4, 12),                   // UTC 12
               RegistroM2MPrueba(5, 45, "5.3.17 08:05:00", 5),
               QStringLiteral("6;A7;3;46;5.3.17 08:06:00;6;1;0;00")});              // wrong check, last
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 6);

    EXPECT_EQ(Puntos(), QList<int>({41, 45}));
    // The position stays on the last good record: the last, bad one is asked again next time.
    EXPECT_EQ(Gprsid(), 5);
    const QString alertas = Alertas();
    EXPECT_TRUE(alertas.contains("Baliza mal: Error CHK. Recibido: 00. Calculado: ")) << alertas.toStdString();
    EXPECT_TRUE(alertas.contains("registro incorrecto: 3;A7;3;43;"));
    EXPECT_TRUE(alertas.contains("Error en UTC: 4;A7;3;44;"));
    EXPECT_TRUE(alertas.contains("No se ha podido procesar registro hhtp: 6;A7;3;46;"));
    // Skipped records are the server's; the download itself is complete.
    EXPECT_TRUE(BooleanoBD(ValorUnico(db(), QStringLiteral("select success from caps where ctype = 'H'"))));
}

TEST_F(ServidorM2MTest, ConexionCortadaNoPierdeNadaYRepetirNoDuplica)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    Registros(RegistrosM2MSeguidos(7));
    // The second batch (4, 5, 6) is cut before record 5.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\nlote = 3\ncortar_en_id = 5\n"));
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 7);

    EXPECT_EQ(Puntos(), QList<int>({41, 42, 43}));
    EXPECT_EQ(Gprsid(), 3);
    EXPECT_EQ(dialogos().ultimoTexto(), "La descarga de registros M2M no se ha completado.\rLos registros descargados "
                                        "se han guardado; vuelva a intentarlo más tarde.");
    EXPECT_FALSE(BooleanoBD(ValorUnico(db(), QStringLiteral("select success from caps where ctype = 'H'"))));

    // Downloading again goes on from where it stopped.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\nlote = 3\n"));
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 4);
    EXPECT_EQ(Puntos(), QList<int>({41, 42, 43, 44, 45, 46, 47}));
    EXPECT_EQ(Gprsid(), 7);

    // Fetching everything once more (the position lost) stores each reading once.
    PonerGprsid(0);
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 7);
    EXPECT_EQ(ContarLecturas(), 7);
    EXPECT_EQ(Gprsid(), 7) << Alertas().toStdString();
}

TEST_F(ServidorM2MTest, UnLoteQueNoEsRespuestaDetieneLaDescargaSinExito)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    Registros(RegistrosM2MSeguidos(7));
    struct Caso {
        QString ini;          // servidor.ini beyond the serial and the batch size
        QList<int> puntos;    // readings stored
        int gprsid;
        QString alerta;
    };
    const QList<Caso> casos = {
        // "ERROR: 1002" and its line end are 13 bytes, as short as a reply without records.
        {"error_lecturas = 1002\n", {}, 0, "Error en DescargarHTTPID: No se encuentra la delegacion."},
        // The second batch answers as another installation (two requests sharing a reply file did).
        {"serie_ajena_desde_id = 3\n", {41, 42, 43}, 3, "El número de serie no es correcto:: 012345"},
    };
    for (const Caso& c : casos) {
        Ejecutar(db(), QStringLiteral("delete from hcaps"));
        Ejecutar(db(), QStringLiteral("delete from caps where ctype = 'H'"));
        PonerGprsid(0);
        QFile::remove(RutaRegistroErrores());
        Configurar(QStringLiteral("[servidor]\nserie = 12345\nlote = 3\n") + c.ini);
        dialogos().limpiar();
        DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 7);
        EXPECT_EQ(Puntos(), c.puntos) << c.ini.toStdString();
        EXPECT_EQ(Gprsid(), c.gprsid);
        EXPECT_TRUE(Alertas().contains(c.alerta)) << Alertas().toStdString();
        EXPECT_EQ(dialogos().ultimoTexto(), "La descarga de registros M2M no se ha completado.\rLos registros "
                                            "descargados se han guardado; vuelva a intentarlo más tarde.");
        EXPECT_FALSE(BooleanoBD(ValorUnico(db(), QStringLiteral("select success from caps where ctype = 'H'"))));
    }
}

TEST_F(ServidorM2MTest, RegistroQueLaBaseRechazaNoBloqueaLasDescargas)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    // Record 3, the last of the first batch, falls in the year 10000 in local time.
    QStringList lineas = RegistrosM2MSeguidos(7);
    lineas[2] = RegistroM2MPrueba(3, 43, QStringLiteral("31.12.9999 23:30:00"), 3);
    Registros(lineas);
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 7);

    EXPECT_EQ(Puntos(), QList<int>({41, 42, 44, 45, 46, 47}));
    EXPECT_EQ(Gprsid(), 7);
    EXPECT_TRUE(Alertas().contains("Error en GuardarLectura: Record not inserted or updated")) << Alertas().toStdString();
    EXPECT_TRUE(BooleanoBD(ValorUnico(db(), QStringLiteral("select success from caps where ctype = 'H'"))));

    // A failure of the database itself (here a trigger whose statement cannot
    // run) stops the download, and the position does not pass the batch.
    Ejecutar(db(), QStringLiteral("delete from hcaps"));
    PonerGprsid(0);
    Registros(RegistrosM2MSeguidos(7));
    Ejecutar(db(), QStringLiteral("create trigger prueba_fallo_m2m for hcaps active before insert position 10 as "
                                  "begin if (new.button = 45) then execute statement 'select 1 from no_existe'; end"));
    dialogos().limpiar();
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 7);
    EXPECT_EQ(Gprsid(), 3);
    EXPECT_EQ(Puntos().mid(0, 3), QList<int>({41, 42, 43}));
    EXPECT_FALSE(Puntos().contains(45));
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith("La descarga de registros M2M no se ha completado."));
    EXPECT_FALSE(BooleanoBD(ValorUnico(db(), QStringLiteral("select success from caps where ctype = 'H' order by id desc"))));
    // Once the database works the next download fetches the rest.
    Ejecutar(db(), QStringLiteral("drop trigger prueba_fallo_m2m"));
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 4);
    EXPECT_EQ(Puntos(), QList<int>({41, 42, 43, 44, 45, 46, 47}));
    EXPECT_EQ(Gprsid(), 7);
}

TEST_F(ServidorM2MTest, NumerosFueraDeRangoNoSeEnvuelven)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    QString error;
    // A count beyond 32 bits is no count: neither 0 pending nor a negative one.
    for (const QString& cuenta : {QStringLiteral("4294967296"), QStringLiteral("2147483648")}) {
        Configurar(QStringLiteral("[servidor]\nserie = 12345\ncuenta = ") + cuenta + QStringLiteral("\n"));
        dialogos().limpiar();
        EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), -1) << cuenta.toStdString();
        EXPECT_EQ(error, "numero de registros incorrecto: " + cuenta);
        PreguntarDescargaM2M(a_, QStringLiteral("DEL1"), true);
        EXPECT_TRUE(dialogos().mensajes.isEmpty());
    }

    // A record id of 2^32 + 1 is not record 1; an order at the top of its range is stored as it is.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\n"));
    Registros({RegistroM2MPrueba(1, 41, "5.3.17 08:01:00", 1), RegistroM2MPrueba(2, 42, "5.3.17 08:02:00", 2147483647),
               RegistroM2MPrueba(4294967297LL, 43, "5.3.17 08:03:00", 3)});
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 3);
    EXPECT_EQ(Puntos(), QList<int>({41, 42}));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select rorder from hcaps where button = 42")).toLongLong(), 2147483647);
    EXPECT_EQ(Gprsid(), 2);
    EXPECT_TRUE(Alertas().contains("No se ha podido procesar registro hhtp: 4294967297;")) << Alertas().toStdString();
}

TEST_F(ServidorM2MTest, ServidorLentoOInagotableNoRetieneLaDescarga)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    Registros(RegistrosM2MSeguidos(3));
    a_.segundosCuenta = 1;
    a_.segundosLote = 1;
    QString error;

    // One byte every 0.4 s: each request ends at its time limit.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\ngoteo = 0.4\n"));
    dialogos().limpiar();
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), -1);
    EXPECT_TRUE(error.startsWith("La petición ha superado el tiempo máximo de espera")) << error.toStdString();
    ASSERT_EQ(dialogos().mensajes.size(), 1);
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 3);
    EXPECT_EQ(ContarLecturas(), 0);
    EXPECT_FALSE(BooleanoBD(ValorUnico(db(), QStringLiteral("select success from caps where ctype = 'H'"))));

    // A reply beyond any batch is cut at its size limit and stores nothing.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\nbasura = %1\n").arg(TamanoMaximoRespuestaM2M(false) + 100000));
    QFile::remove(RutaRegistroErrores());
    a_.segundosLote = 60;
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 3);
    EXPECT_EQ(ContarLecturas(), 0);
    EXPECT_TRUE(Alertas().contains("La respuesta supera el tamaño máximo admitido")) << Alertas().left(2000).toStdString();
    EXPECT_LT(Alertas().size(), 20000);

    // Thousands of bad records within the limit: the first alerts, then one line for the rest.
    Configurar(QStringLiteral("[servidor]\nserie = 12345\nbasura = 150000\n"));
    QFile::remove(RutaRegistroErrores());
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 3);
    const QStringList lineas = Alertas().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lineas.size(), kAlertasPorDescargaM2M + 1);
    ASSERT_FALSE(lineas.isEmpty());
    EXPECT_TRUE(QRegularExpression("Descarga de registros M2M: \\d{4} avisos más no se han anotado\\.$")
                    .match(lineas.last()).hasMatch())
        << lineas.last().toStdString();
    EXPECT_EQ(ContarLecturas(), 0);
}

TEST_F(ServidorM2MTest, CadaPeticionTieneSuPropioFicheroDeRespuesta)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    Registros(RegistrosM2MSeguidos(7));
    // Reply files of another program (or another request) named by the second,
    // for every second this test may take.
    const QDateTime ahora = Ahora();
    QStringList ajenos;
    for (int i = -2; i <= 30; ++i) {
        ajenos << dir_temp + QStringLiteral("temp_http") + ahora.addSecs(i).toString(QStringLiteral("yyyyMMdd_HHmmss"))
                + QStringLiteral(".m2m");
        EscribirTextoM2M(ajenos.last(), QStringLiteral("ajeno"));
    }
    QString error;
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), 7) << error.toStdString();
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 7);
    EXPECT_EQ(Gprsid(), 7);
    for (const QString& f : ajenos)
        EXPECT_EQ(LeerTextoM2M(f), "ajeno") << f.toStdString();
    // Ours are gone.
    EXPECT_EQ(QDir(dir_temp).entryList({QStringLiteral("temp_http*.m2m")}, QDir::Files).size(), ajenos.size());
}

TEST_F(ServidorM2MTest, LoginSinMostrarLaClave)
{
    SimuladorM2M s(carpeta_);
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    const QString clave = QStringLiteral("a/b c?");
    QString titulo, pregunta;
    bool oculta = false;
    auto contestar = [&](const QString& texto) {
        dialogos().limpiar();
        dialogos().guiones = {[&, texto](QDialog& dlg) {
            titulo = dlg.windowTitle();
            if (auto* m = dlg.findChild<QLabel*>(QStringLiteral("mensaje")))
                pregunta = m->text();
            if (auto* e = dlg.findChild<QLineEdit*>(QStringLiteral("respuesta"))) {
                oculta = e->echoMode() == QLineEdit::Password;
                e->setText(texto);
            }
            return int(QDialog::Accepted);
        }};
    };
    QString error;

    // No installation serial: refused before anything is asked.
    instalacion.nserie = QStringLiteral("*");
    dialogos().limpiar();
    EXPECT_FALSE(LoginWEB(a_, error));
    EXPECT_TRUE(dialogos().mensajes.isEmpty());
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    instalacion.nserie = QStringLiteral("12345");

    // Cancelled: no request, unknown error.
    dialogos().limpiar();
    EXPECT_FALSE(LoginWEB(a_, error));
    EXPECT_EQ(error, "Error desconocido.");
    EXPECT_TRUE(s.peticiones().isEmpty());

    // The password is asked through the question dialog.
    contestar(clave);
    EXPECT_TRUE(LoginWEB(a_, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(titulo, "Sincronización WEB");
    // The dialog shows "\r" as a line break.
    EXPECT_EQ(pregunta.replace(QLatin1Char('\n'), QLatin1Char('\r')),
              "Se requiere la contraseña del usuario admin\rpara acceder al servicio web:");
    EXPECT_TRUE(oculta);
    EXPECT_EQ(s.peticiones().last(), "/korvanel/index.php/brenvia/login/N=12345/D=INST-DEL1/U=admin/P=****");

    contestar(QStringLiteral("otra"));
    EXPECT_FALSE(LoginWEB(a_, error));
    EXPECT_EQ(error, "Contraseña incorrecta.");

    // A failing server: the alert names the URL with the password masked.
    Configurar(QStringLiteral("[servidor]\ncodigo_http = 503\n"));
    contestar(clave);
    EXPECT_FALSE(LoginWEB(a_, error));
    const QString alertas = Alertas();
    EXPECT_TRUE(alertas.contains("Error en LoginWEB en llamada a HTTP.Get:")) << alertas.toStdString();
    EXPECT_TRUE(alertas.contains("/P=****"));
    EXPECT_FALSE(alertas.contains("a/b"));
    EXPECT_FALSE(alertas.contains("a%2Fb"));
}

TEST_F(ServidorM2MTest, TlsConCertificadoVerificado)
{
    QTemporaryDir certs;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   certs.path() + "/clave.pem", "-out", certs.path() + "/cert.pem", "-days", "2", "-subj", "/CN=prueba",
                   "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(20000));
    ASSERT_EQ(openssl.exitCode(), 0);

    SimuladorM2M s(carpeta_, {"--cert", certs.path() + "/cert.pem", "--clave", certs.path() + "/clave.pem"});
    ASSERT_GT(s.puerto(), 0);
    Apuntar(s);
    a_.check_m2m_ssl = true;
    Registros({RegistroM2MPrueba(1, 41, "5.3.17 08:01:00", 1)});

    // The system's store does not trust the test certificate: no count.
    QString error;
    dialogos().limpiar();
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(dialogos().ultimoTexto().startsWith("Error en ConsultarRegistrosPendientes:\rCódigo respuesta: 0\r"));

    a_.ficheroCA = certs.path() + "/cert.pem";
    EXPECT_EQ(ConsultarRegistrosPendientes(a_, QStringLiteral("DEL1"), error), 1) << error.toStdString();
    DescargarRegistrosM2M(a_, QStringLiteral("DEL1"), 1);
    EXPECT_EQ(Puntos(), QList<int>({41}));
}
