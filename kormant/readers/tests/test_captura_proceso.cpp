// `kormant CAPTURAR` as a real process: the program finds the touch interface
// at start-up, captures the reader whose cable hangs on the interface's port
// into the shared session, sets the reader's clock and ends.
#include "kormant/readers/tests/puente_interfaz.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/tiempo.h"
#include "tests/support/adaptador_1wire_simulado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/lector_simulado.h"
#include "tests/support/puerto_sin_respuesta.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
quint32 proceso_segundosAhora() { return static_cast<quint32>(QDateTime(Ahora().date(), Ahora().time(), Qt::UTC).toSecsSinceEpoch()); }
}  // namespace

TEST(CapturaDesatendida, KorMantCapturarGuardaLaSesionCompartidaYTermina)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The program in a folder of its own, so that its ini file and its
    // maker folder are this test's.
    const QString programa = prueba::CopiarPrograma(tmp.path(), "kormant");
    const QString bin = QFileInfo(programa).path();
    const QString base = tmp.path() + "/datos/kormant.fdb";
    QDir().mkpath(tmp.path() + "/datos");
    prueba::CopiarBaseDatos(base);
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN("KORMANT", base);
    {
        QFile ini(bin + "/kormant.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Formconfig]\r\nforzar_puertocom_Checked=1\r\npuertoscom_Text=COM5\r\ncheck_sincro_lector_Checked=1\r\n"
                  "diferencia_sincro_Position=5\r\ncambiar_utc_Checked=0\r\n");
    }

    // The interface on COM5, with a Kor.Orva's cable on the same port.
    prueba::Adaptador1WSimulado adaptador;
    prueba::LectorSimulado lector;
    const int n = 75;
    QByteArray registros;
    QList<qint64> esperados;
    for (int i = 0; i < n; ++i) {
        registros += prueba::RegistroOrva(1600000000u + quint32(i) * 90, quint32(300 + i));
        esperados << 300 + i;
    }
    prueba::CabeceraSerie c;
    c.numero = 64;
    c.serie = "Q7W8";
    lector.ponerMemoria(prueba::ImagenLectorSerie(c, registros, 8));
    lector.ponerRom(prueba::RomValida(0x04, 0xCAFE));
    lector.ponerReloj(proceso_segundosAhora() - 3600);
    lector.ponerRitmoReloj(1);
    prueba::PuenteInterfaz puente(adaptador.abrirPty(), lector.abrirPty());
    ASSERT_FALSE(puente.ruta().isEmpty());

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOR_PUERTOS_COM", "COM5=" + puente.ruta());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(programa, {"capturar"});
    ASSERT_TRUE(p.waitForStarted());
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        FAIL() << "KorMant did not end after the capture";
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    // The reader's clock was an hour behind: it was set.
    EXPECT_LE(qAbs(qint64(lector.reloj()) - qint64(proceso_segundosAhora())), 10);

    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "captura_proceso");
    db.setDatabaseName(base);
    db.setUserName("SYSDBA");
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    {
        QList<qint64> puntos;
        QString datos;
        QSqlQuery q = Ejecutar(db, "select series, reader, button, datetime, rcs from hcaps where id = 0 order by datetime, rorder");
        while (Siguiente(q)) {
            puntos << q.value(2).toLongLong();
            EXPECT_EQ(TextoBD(q.value(0)), "Q7W8");
            EXPECT_EQ(q.value(1).toInt(), 64);
            const QDateTime gmt = FechaHoraBD(q.value(3));
            EXPECT_EQ(q.value(4).toInt(), int(CalcularRCS("Q7W8", 64, q.value(2).toLongLong(), gmt)));
        }
        EXPECT_EQ(puntos, esperados);
        QSqlQuery r = Ejecutar(db, "select count(*) from hcaps where id = 0");
        ASSERT_TRUE(Siguiente(r));
        EXPECT_EQ(r.value(0).toInt(), n);
        QSqlQuery l = Ejecutar(db, "select name from readers where series = 'Q7W8' and code = 64");
        ASSERT_TRUE(Siguiente(l));
        EXPECT_EQ(TextoBD(l.value(0)), "Lector 64");
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("captura_proceso");
    // The clock was set once; nothing emptied the reader.
    int relojes = 0, escrituras = 0;
    for (const QByteArray& peticion : lector.peticiones()) {
        relojes += peticion.startsWith('A');
        escrituras += peticion.startsWith('G');
    }
    EXPECT_EQ(relojes, 1);
    EXPECT_EQ(escrituras, 0);
}

// `kormant CAPTURAR` whose server cannot be reached (its port drops every
// packet, or it is stopped) ends within seconds and logs that the server
// cannot be reached, by host and port: never that the database, whose file
// is there, does not exist.
TEST(CapturaDesatendida, ConElServidorInalcanzableTerminaYLoDice)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString programa = prueba::CopiarPrograma(tmp.path(), "kormant");
    const QString bin = QFileInfo(programa).path();
    const QString base = tmp.path() + "/datos/kormant.fdb";
    QDir().mkpath(tmp.path() + "/datos");
    prueba::CopiarBaseDatos(base);
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    PuertoSinRespuesta sinRespuesta;
    ASSERT_TRUE(sinRespuesta.iniciar());
    int parado = 0;
    {
        QTcpServer libre;
        ASSERT_TRUE(libre.listen(QHostAddress::LocalHost));
        parado = libre.serverPort();
    }
    for (const int puerto : {sinRespuesta.puerto(), parado}) {
        SCOPED_TRACE(puerto);
        prueba::EscribirDSN("KORMANT", QStringLiteral("127.0.0.1/%1:%2").arg(puerto).arg(base));
        const QString registro = bin + "/Temp/kormant_errores.log";
        QFile::remove(registro);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer reloj;
        reloj.start();
        p.start(programa, {"capturar"});
        ASSERT_TRUE(p.waitForStarted());
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished();
            FAIL() << "KorMant did not end";
        }
        // Bounded at 15 s by the program; without that bound the attach to a
        // server that never answers would wait for ever. The margin is room
        // for a loaded machine's start, not a measure of speed.
        EXPECT_LT(reloj.elapsed(), 150000);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        QFile f(registro);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << registro.toStdString();
        const QString texto = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(texto.contains(QStringLiteral("No se puede conectar con el servidor de la base de datos 127.0.0.1 (puerto %1): no responde.")
                                       .arg(puerto)))
            << texto.toStdString();
        EXPECT_FALSE(texto.contains("NO existe")) << texto.toStdString();
    }
    EXPECT_TRUE(QFileInfo(base).isFile());
}
