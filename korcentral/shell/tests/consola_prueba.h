#pragma once
// The main window connected to a real database of either edition, without
// worker threads or terminals (so nothing but the test changes the control
// rows), and the seeding of service definitions and control rows that the
// console and summary tests share.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/tests/tick_prueba.h"
#include "korcentral/shell/consola_servicios.h"
#include "korcentral/shell/form_main.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace central {

// The program's state as a fresh start on this desk finds it: settings,
// data sources and the window's ini in `carpeta`, no scripted answer left,
// no failed connection remembered, the desk "PUESTO7" of "VIGILANTE" with no
// database chosen yet.
inline void EstadoCentralLimpio(const QString& carpeta)
{
    qputenv("ODBCSYSINI", QFile::encodeName(carpeta));
    EstablecerCredenciales({});
    EstablecerRutaIniPrograma(carpeta + "/korcentral.ini");
    DialogosGuionados::instancia().limpiar();
    OlvidarFalloConexion();
    modo_supervisor = false;
    instalacion = {};
    instalacion.NombrePC = QStringLiteral("PUESTO7");
    instalacion.NombreUsuario = QStringLiteral("VIGILANTE");
    cadena_conexion.clear();
    ruta_de_fuente = false;
    ajustes_central = {};
    PublicarAjustes();
}

class VentanaConsola : public TFormMain {
protected:
    void ArrancarPararHilos() override {}
    void PararHilos() override {}
    void ConectarTerminales() override {}
    void AvisoMantenimiento(const QString&) override {}
    void AvisoEnlace(const AvisosEnlace::Aviso&) override {}
    void RecargarEventos() override {}
    void RecargarFicheros() override {}
};

// One definition row valid today only, from `hini` to 23:59:59, so that the
// console lists it whatever the time of the run.
struct DefServicio {
    int codigo = 0;
    QString nombre;
    QString cliente;
    int codCliente = 1;
    QString hini = QStringLiteral("08:00:00");
    QString zona{};
    QVariant brcode{};
    int modo = 0;
    int intervalo = 30;
    int margenIni = 5;
    int reqmax = 3;
    QVariant lh{};   // Oltamar
    bool ncorder = false;
};

class ConsolaBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstadoCentralLimpio(tmp_.path());
        salida_ = tmp_.path() + "/salida";
        QDir().mkpath(salida_);
    }
    void TearDown() override
    {
        ventana_.reset();
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        EstablecerRutaIniPrograma({});
        cadena_conexion.clear();
        ajustes_central = {};
        PublicarAjustes();
        instalacion = {};
    }

    // A database of the edition's kind with the settings row that passes
    // the settings check.
    void base(bool brenvia)
    {
        brenvia_ = brenvia;
        instalacion.tipodatos = brenvia ? kKorsec : kKormant;
        ruta_ = tmp_.path() + "/central.fdb";
        prueba::CopiarBaseDatos(ruta_, brenvia ? quorvex::S : quorvex::M);
        instalacion.rutadatos = ruta_;
        sql("insert into br_config (one, gsmpath, alrtrcp, mntmob) values (0, ?, '600111222', '600333444')", {salida_});
    }

    // The test's own connection; what the window handed to its worker
    // (event writes, alerts) is done first.
    QSqlDatabase ver()
    {
        if (ventana_)
            ventana_->EsperarTrabajoTick();
        if (!QSqlDatabase::contains("ver")) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "ver");
            db.setDatabaseName(ruta_);
            db.setUserName(Credenciales().usuario);
            db.setPassword(Credenciales().clave);
            EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        }
        return QSqlDatabase::database("ver");
    }
    void sql(const QString& texto, const QVariantList& valores = {})
    {
        Transaccion t(ver());
        Ejecutar(ver(), texto, valores);
        t.confirmar();
    }

    void servicio(const DefServicio& d)
    {
        QString cols = "service, daysgroup, client, clientname, servname, wday, wdate, hini, hend, night, bractive, disabled, "
                       "mode, interval, inimargin, reqmax, zone, brcode, elap, endmargin, days, ncorder";
        QString vals = "?, ?, ?, ?, ?, 0, current_date, ?, '23:59:59', 'F', 'T', 'F', ?, ?, ?, ?, ?, ?, 8, 10, 127, ?";
        QVariantList v{d.codigo, d.codigo, d.codCliente, d.cliente, d.nombre, d.hini, d.modo, d.intervalo, d.margenIni, d.reqmax,
                       d.zona.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(d.zona),
                       d.brcode.isValid() ? d.brcode : QVariant(QMetaType(QMetaType::QString)),
                       QString(d.ncorder ? "T" : "F")};
        if (!brenvia_) {
            cols += ", lh";
            vals += ", ?";
            v << (d.lh.isValid() ? d.lh : QVariant(QMetaType(QMetaType::QString)));
        }
        sql("insert into br_services (" + cols + ") values (" + vals + ")", v);
    }
    // The control row of today; `extra` are more "column = value" pairs.
    void control(int servicio, int estado, const QString& columnas = {}, const QVariantList& valores = {})
    {
        QString vals;
        for (int i = 0; i < valores.size(); ++i)
            vals += ", ?";
        QVariantList v{servicio, estado};
        v << valores;
        sql("insert into br_control (service, cdate, status" + (columnas.isEmpty() ? QString() : ", " + columnas)
                + ") values (?, current_date, ?" + vals + ")",
            v);
    }
    // A calendar entry of today for the service.
    void diaCalendario(int servicio, int modo, const QString& comentario)
    {
        sql("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend) "
            "values (?, extract(year from current_date), current_date, 7, ?, ?, '00:00:01', '23:59:58')",
            {servicio, comentario, modo});
    }

    VentanaConsola& ventana()
    {
        if (!ventana_)
            ventana_ = std::make_unique<VentanaConsola>();
        return *ventana_;
    }
    TConsolaServicios& consola() { return *ventana().consola_servicios; }
    // The first tick connects and loads the grid.
    void conectar()
    {
        TickCompleto(ventana());
        ASSERT_TRUE(ventana().conectado);
        ASSERT_TRUE(ventana().config_ok);
        ASSERT_TRUE(consola().Abierta());
    }
    QStringList nombresVisibles()
    {
        QStringList r;
        for (int i = 0; i < consola().FilasVisibles(); ++i)
            r << TextoBD(consola().FilaVisible(i).value("rservname"));
        return r;
    }

    QTemporaryDir tmp_;
    QString ruta_;
    QString salida_;
    bool brenvia_ = true;
    std::unique_ptr<VentanaConsola> ventana_;
};

}  // namespace central
