// KorGestor's "force process" message through the local socket of the main
// window: a connected window whose service-control period is long runs a
// cycle at once, and that cycle does its work (the control row of a service
// added meanwhile, the last-cycle label of the console).
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/linea_comandos.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/tests/tick_prueba.h"
#include "korcentral/shell/form_main.h"
#include "platform/archivo_ini.h"
#include "platform/mensajeria_local.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/reloj_fijo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QSqlError>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace central {

namespace {

// Runs the window thread's events until `condicion` holds or `ms` pass.
bool EsperarForzado(const std::function<bool()>& condicion, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condicion()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace

class ForzarProcesoVentana : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        // The window's socket name is this test's own.
        qputenv("KORVANEL_ESPACIO_VENTANAS", QFile::encodeName(QFileInfo(tmp_.path()).fileName()));
        EstablecerCredenciales({});
        EstablecerRutaIniPrograma(tmp_.path() + "/korcentral.ini");
        DialogosGuionados::instancia().limpiar();
        OlvidarFalloConexion();
        modo_supervisor = false;
        cerrando_programa = false;
        instalacion = {};
        instalacion.NombrePC = QStringLiteral("PUESTO7");
        instalacion.NombreUsuario = QStringLiteral("VIGILANTE");
        instalacion.tipodatos = kKorsec;
        cadena_conexion.clear();
        ajustes_central = {};
        PublicarAjustes();
        salida_ = tmp_.path() + "/salida";
        QDir().mkpath(salida_);
        ruta_ = tmp_.path() + "/central.fdb";
        prueba::CopiarBaseDatos(ruta_, quorvex::S);
        instalacion.rutadatos = ruta_;
    }
    void TearDown() override
    {
        ventana_.reset();
        prueba::CerrarConexiones({QStringLiteral("forzar"), kConexionPrincipal});
        qunsetenv("KORVANEL_ESPACIO_VENTANAS");
        EstablecerRutaIniPrograma({});
        cadena_conexion.clear();
        instalacion = {};
        ajustes_central = {};
        PublicarAjustes();
    }

    QSqlDatabase ver()
    {
        if (!QSqlDatabase::contains("forzar")) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "forzar");
            db.setDatabaseName(ruta_);
            db.setUserName(Credenciales().usuario);
            db.setPassword(Credenciales().clave);
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        }
        return QSqlDatabase::database("forzar");
    }
    void sql(const QString& texto, const QVariantList& valores = {})
    {
        Transaccion t(ver());
        Ejecutar(ver(), texto, valores);
        t.confirmar();
    }
    int controles(int servicio)
    {
        return ValorUnico(ver(), "select count(*) from br_control where service = ?", {servicio}).toInt();
    }
    // A security service of today running from ten minutes ago.
    void alta(int servicio, const QDateTime& ahora)
    {
        sql(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, "
                           "inimargin, interval, reqsep, reqmax, mode, endmargin, days, bractive) values (?, 7, ?, 'C', 'S', "
                           "?, ?, 'F', 60, 60, 5, 3, 0, 0, 127, 'T')"),
            {servicio, ahora.date().dayOfWeek(), ahora.time().addSecs(-600), ahora.time().addSecs(3600)});
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QString salida_;
    std::unique_ptr<TFormMain> ventana_;
};

// The settings give a 10-minute period: after the first cycle no other one
// comes by itself; the message posted through the socket runs one, which
// lists the service added meanwhile and tells the console.
TEST_F(ForzarProcesoVentana, MensajePorElSocketEjecutaUnCiclo)
{
    KOR_A_MEDIODIA();
    const QDateTime ahora = Ahora();
    sql("insert into br_config (one, gsmpath, alrtrcp, mntmob, cfrec) values (0, ?, '600111222', '600333444', 10)", {salida_});
    alta(131, ahora);

    const QString clase = ClaseVentana(kKorsec, false);
    ServidorVentana servidor;
    ASSERT_TRUE(servidor.escuchar(clase));
    ventana_ = std::make_unique<TFormMain>();
    int forzados = 0;
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, ventana_.get(), &TFormMain::MensajeRecibido);
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, [&forzados](quint32 m, qint64, qint64) {
        if (m == MensajesVentana::WM_FORCEPROCESS)
            ++forzados;
    });

    TickCompleto(*ventana_);   // connects and starts the threads
    ASSERT_TRUE(ventana_->conectado);
    ASSERT_TRUE(ventana_->config_ok);
    ASSERT_EQ(Ajustes()->frec, 10);
    THiloTrabajo* hilo = ventana_->Hilos().Hilo(HiloClase::Proceso);
    ASSERT_NE(hilo, nullptr);
    // The first cycle comes after the thread's first turn.
    ASSERT_TRUE(EsperarForzado([&] { return controles(131) == 1; }, 30000));
    ASSERT_TRUE(EsperarForzado([&] { return hilo->CiclosEjecutados() >= 1; }, 30000));
    const int ciclos = hilo->CiclosEjecutados();

    // A service added now waits for the next cycle: a turn of the thread
    // passes and the period keeps it from coming.
    alta(132, ahora);
    EsperarForzado([] { return false; }, 2500);
    ASSERT_EQ(hilo->CiclosEjecutados(), ciclos);
    ASSERT_EQ(controles(132), 0);
    ventana_->StatusBar[4]->clear();

    ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_FORCEPROCESS));
    ASSERT_TRUE(EsperarForzado([&] { return forzados == 1; }, 10000));
    EXPECT_TRUE(EsperarForzado([&] { return controles(132) == 1; }, 30000));
    // The cycle ends after its rows are committed; the console hears of its
    // start and of its end.
    EXPECT_TRUE(EsperarForzado([&] { return hilo->CiclosEjecutados() > ciclos; }, 30000));
    EXPECT_EQ(hilo->CiclosEjecutados(), ciclos + 1);
    EXPECT_TRUE(EsperarForzado([&] { return ventana_->StatusBar[4]->text().startsWith(QStringLiteral("Ultimo proceso: ")); },
                               10000))
        << ventana_->StatusBar[4]->text().toStdString();
    EXPECT_EQ(TextoBD(ValorUnico(ver(), "select ctrlcomp from br_status")), QStringLiteral("PUESTO7"));
}

}  // namespace central
