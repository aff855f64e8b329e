#pragma once
// A test with its own folder, data-source store and a copy of an edition's
// database named by that edition's system data source; KorGestor's state is
// reset and the program's connection closed afterwards.
#include "korgestor/shell/arranque_gestor.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gestor {

class BaseGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        DialogosGuionados::instancia().limpiar();
        EstablecerCredenciales({});
        instalacion = {};
        perfil_acceso = -1;
        control_acceso = false;
        titulo_aplicacion = QStringLiteral("Velunor");
    }
    void TearDown() override
    {
        prueba::CerrarConexiones({QStringLiteral("ver_gestor"), kConexionPrincipal});
        instalacion = {};
        perfil_acceso = -1;
        control_acceso = false;
    }

    // A database of the edition ("KORSEC" or "KORMANT") at `nombre` in the
    // test's folder, named by the edition's data source when asked.
    QString crearBase(const QString& tipodatos, const QString& nombre, bool conFuente = true)
    {
        const QString ruta = tmp_.path() + QLatin1Char('/') + nombre;
        prueba::CopiarBaseDatos(ruta, tipodatos == kKorsecGestor ? quorvex::S : quorvex::M);
        if (conFuente)
            prueba::EscribirDSN(tipodatos, ruta);
        return ruta;
    }

    // A connection of the test's own to look at or prepare the database.
    QSqlDatabase ver(const QString& ruta)
    {
        if (!QSqlDatabase::contains(QStringLiteral("ver_gestor"))) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("ver_gestor"));
            db.setDatabaseName(ruta);
            db.setUserName(QStringLiteral("SYSDBA"));
            db.setPassword(QStringLiteral("plumtrove"));
            EXPECT_TRUE(db.open());
        }
        return QSqlDatabase::database(QStringLiteral("ver_gestor"));
    }

    void ejecutar(const QString& ruta, const QString& sql, const QVariantList& valores = {})
    {
        Transaccion t(ver(ruta));
        Ejecutar(ver(ruta), sql, valores);
        t.confirmar();
    }

    QTemporaryDir tmp_;
};

}  // namespace gestor
