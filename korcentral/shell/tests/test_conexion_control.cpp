// The first ticks of the master timer when something is wrong: a database
// that cannot be found, a control of the installation that cannot be taken.
// The timer retries every tick; the operator is told once.
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/tests/tick_prueba.h"
#include "korcentral/shell/form_main.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace central {

class PrimerosTicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        EstablecerCredenciales({});
        DialogosGuionados::instancia().limpiar();
        OlvidarFalloConexion();
        modo_supervisor = false;
        instalacion = {};
        instalacion.NombrePC = QStringLiteral("PUESTO7");
        instalacion.NombreUsuario = QStringLiteral("VIGILANTE");
        cadena_conexion.clear();
        ruta_de_fuente = false;
    }
    void TearDown() override
    {
        ventana_.reset();
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        modo_supervisor = false;
    }

    // A look at the database on a connection of the test's own.
    QSqlDatabase ver(const QString& ruta)
    {
        if (!QSqlDatabase::contains("ver")) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "ver");
            db.setDatabaseName(ruta);
            db.setUserName(Credenciales().usuario);
            db.setPassword(Credenciales().clave);
            EXPECT_TRUE(db.open());
        }
        return QSqlDatabase::database("ver");
    }
    void sql(const QString& ruta, const QString& texto)
    {
        Transaccion t(ver(ruta));
        Ejecutar(ver(ruta), texto);
        t.confirmar();
    }
    QStringList eventos(const QString& ruta, int tipo)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(ver(ruta), "select event from br_events where type = ? order by id", {tipo});
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }

    TFormMain& ventana()
    {
        if (!ventana_)
            ventana_ = std::make_unique<TFormMain>();
        return *ventana_;
    }

    QTemporaryDir tmp_;
    std::unique_ptr<TFormMain> ventana_;
};

// Brenvia started without a KORSEC data source: one box naming the data
// source, however many ticks retry, opened once the tick has returned and
// not inside it (the tick pumps events itself); once the data source appears
// the next tick connects with no box and the start goes into the event log.
TEST_F(PrimerosTicks, BaseDeDatosQueFaltaSeAvisaUnaVez)
{
    auto& d = DialogosGuionados::instancia();
    instalacion.tipodatos = kKorsec;
    // The tick itself opens no box: the attempt runs on the worker, and its
    // failure is told when it comes back.
    ventana().TempoTimer();
    EXPECT_TRUE(d.mensajes.isEmpty());
    ASSERT_TRUE(ventana().EsperarTrabajoTick());
    for (int tick = 0; tick < 4; ++tick) {
        TickCompleto(ventana());
        EXPECT_FALSE(ventana().conectado);
    }
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return !d.mensajes.isEmpty(); }));
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(d.mensajes[0].texto.startsWith(QStringLiteral("No se encuentra la base de datos"))) << d.mensajes[0].texto.toStdString();
    EXPECT_TRUE(d.mensajes[0].texto.contains(QStringLiteral("KORSEC"))) << d.mensajes[0].texto.toStdString();
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Error);

    const QString ruta = tmp_.path() + "/central.fdb";
    prueba::CopiarBaseDatos(ruta, quorvex::S);
    prueba::EscribirDSN("KORSEC", ruta);
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().conectado);
    EXPECT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(eventos(ruta, TipoEvento::Inicio).size(), 1);
}

// A claim of the control that fails for a reason that will not pass by
// waiting: the program neither controls in silence nor turns supervisor; it
// says so once (box and event log) and claims again at each tick until it
// can.
TEST_F(PrimerosTicks, FalloAlTomarElControlSeAvisaYSeReintenta)
{
    auto& d = DialogosGuionados::instancia();
    const QString ruta = tmp_.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);
    instalacion.rutadatos = ruta;
    instalacion.tipodatos = kKormant;
    sql(ruta, "create exception prueba_control 'br_status bloqueado para la prueba'");
    sql(ruta, "create trigger prueba_control_bu for br_status before update as begin exception prueba_control; end");

    for (int tick = 0; tick < 3; ++tick) {
        TickCompleto(ventana());
        EXPECT_FALSE(ventana().conectado);
        EXPECT_FALSE(modo_supervisor);
    }
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(d.mensajes[0].texto.startsWith(QStringLiteral("Error al tomar el control de los servicios"))) << d.mensajes[0].texto.toStdString();
    EXPECT_TRUE(d.mensajes[0].texto.contains(QStringLiteral("bloqueado para la prueba")));
    const QStringList fallos = eventos(ruta, TipoEvento::FalloTecnico);
    ASSERT_EQ(fallos.size(), 1);
    EXPECT_TRUE(fallos[0].startsWith(QStringLiteral("Error al tomar el control de los servicios: "))) << fallos[0].toStdString();
    EXPECT_TRUE(eventos(ruta, TipoEvento::Inicio).isEmpty());

    sql(ruta, "drop trigger prueba_control_bu");
    TickCompleto(ventana());
    EXPECT_TRUE(ventana().conectado);
    EXPECT_FALSE(modo_supervisor);
    EXPECT_EQ(ValorUnico(ver(ruta), "select ctrlcomp from br_status").toString(), QStringLiteral("PUESTO7"));
    EXPECT_EQ(eventos(ruta, TipoEvento::Inicio).size(), 1);
    EXPECT_EQ(d.mensajes.size(), 1);
}

}  // namespace central
