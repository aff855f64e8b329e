#include "kormant/shell/arranque.h"
#include "platform/mensajeria_local.h"
#include "tests/support/base_datos_prueba.h"

#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

TEST(LineaComandos, SoloCapturarYElInterruptorDelClienteCuentan)
{
    const struct {
        QStringList args;
        bool captura, exportacion;
    } casos[] = {
        {{}, false, false},
        {{"capturar"}, true, false},
        {{"CAPTURAR", "zumea"}, true, true},
        {{"/capturar", "otro", "ZUMEA2"}, false, false},
    };
    for (const auto& c : casos) {
        modo_captura = false;
        mostrar_exportacion_servicios = false;
        LeerLineaComandos(c.args);
        EXPECT_EQ(modo_captura, c.captura) << c.args.join(' ').toStdString();
        EXPECT_EQ(mostrar_exportacion_servicios, c.exportacion) << c.args.join(' ').toStdString();
    }
}

// KorMant as a real process: it creates its database on first start, and a
// second start hands over to the first and ends.
TEST(KorMantProceso, PrimerArranqueYSegundaCopia)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/datos/kormant.fdb";
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN("KORMANT", ruta);
    const QString programa = prueba::CarpetaBuild() + "/bin/kormant";
    ASSERT_TRUE(QFileInfo::exists(programa));
    ASSERT_FALSE(ExisteVentana(kClaseVentanaKorMant)) << "another KorMant runs for this user";

    QProcess primero;
    primero.setProcessChannelMode(QProcess::ForwardedChannels);
    primero.start(programa, {});
    ASSERT_TRUE(primero.waitForStarted());
    bool escucha = false;
    for (int i = 0; i < 300 && !escucha && primero.state() == QProcess::Running; ++i) {
        QThread::msleep(100);
        escucha = ExisteVentana(kClaseVentanaKorMant) && QFileInfo::exists(ruta);
    }
    ASSERT_TRUE(escucha) << "KorMant did not start";
    // Ready once it has connected: the shared capture session is there.
    QStringList filas;
    for (int i = 0; i < 100 && filas.isEmpty(); ++i) {
        QThread::msleep(100);
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "ver");
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("select id from caps where id = 0") && q.next())
                filas << q.value(0).toString();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("ver");
    }
    EXPECT_EQ(filas, QStringList{"0"});

    QProcess segundo;
    segundo.start(programa, {});
    ASSERT_TRUE(segundo.waitForFinished(20000));
    EXPECT_EQ(segundo.exitCode(), 0);
    EXPECT_EQ(primero.state(), QProcess::Running);

    primero.terminate();
    if (!primero.waitForFinished(5000)) {
        primero.kill();
        primero.waitForFinished();
    }
}

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "shared/bd.h"
#include "tests/support/dialogos_guionados.h"

class ArranqueAcceso : public prueba::ConBaseDatos {};

// Access settings that cannot be read must not open the program to everyone.
TEST_F(ArranqueAcceso, DatosDeAccesoIlegiblesDetienenElArranque)
{
    {
        Transaccion t(db());
        Ejecutar(db(), "update cacc set onoff = 'T'");
        t.confirmar();
    }
    Ejecutar(db(), "alter table cacc drop padm");
    TAjustesConfig c;
    EXPECT_FALSE(LeerDatosCAcceso(c, db()));

    bool login = false;
    PasosArranque pasos;
    pasos.leerDatosCAcceso = [this] {
        TAjustesConfig a;
        return LeerDatosCAcceso(a, db());
    };
    pasos.solicitarAcceso = [&login] { return login = true; };
    EXPECT_EQ(EjecutarKorMant(pasos), 1);
    EXPECT_FALSE(login);
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(),
              QStringLiteral("No se han podido leer los datos de control de acceso.\r\rEl programa no puede continuar."));
}
