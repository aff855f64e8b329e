#include "platform/fuentes_datos.h"
#include "quorvex/comprobar_datos.h"
#include "quorvex/formulario_dsn.h"
#include "shared/estado.h"
#include "shared/quorvex_cliente.h"
#include "tests/support/base_datos_prueba.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvex;

namespace {
// Runs one statement on its own connection and returns the first column of every row.
QStringList consulta(const QString& ruta, const QString& sql)
{
    QStringList r;
    const QString nombre = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", nombre);
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        if (!db.open()) {
            ADD_FAILURE() << db.lastError().text().toStdString();
        } else {
            QSqlQuery q(db);
            if (!q.exec(sql))
                ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            while (q.next())
                r << q.value(0).toString().trimmed();
        }
    }
    QSqlDatabase::removeDatabase(nombre);
    return r;
}

QStringList columnas(const QString& ruta, const QString& tabla)
{
    return consulta(ruta, QStringLiteral("select rdb$field_name from rdb$relation_fields where rdb$relation_name = '%1' "
                                         "order by rdb$field_position").arg(tabla.toUpper()));
}

QStringList columnasEsperadas(const Tabla& t, Clase clase)
{
    QStringList r;
    for (const auto& c : t.columnas)
        if (c.clase & clase)
            r << QString::fromLatin1(c.nombre).toUpper();
    return r;
}
}  // namespace

TEST(ComprobarDatos, CreaLaBaseYEsIdempotente)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/sub/Nueva.fdb";
    const Resultado r = ComprobarBase(ruta, M, "SYSDBA", "x", 0);
    ASSERT_TRUE(r.ok) << r.informe.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ruta));
    EXPECT_TRUE(r.informe.contains("Base de datos")) << r.informe.toStdString();
    for (const Tabla& t : Tablas()) {
        if (t.clase & M) {
            EXPECT_EQ(columnas(ruta, t.nombre), columnasEsperadas(t, M)) << t.nombre;
        }
    }
    EXPECT_EQ(consulta(ruta, "select ver from configqx"), QStringList{QString::number(VersionEsquema)});
    EXPECT_EQ(consulta(ruta, "select count(*) from caps where id = 0"), QStringList{"1"});

    // A finished database: the start-up check does nothing, the full check creates nothing.
    const Resultado again = ComprobarBase(ruta, M, "SYSDBA", "x", 0);
    EXPECT_TRUE(again.ok);
    EXPECT_TRUE(again.informe.isEmpty()) << again.informe.toStdString();
    const Resultado full = ComprobarBase(ruta, M, "SYSDBA", "x", 1);
    EXPECT_TRUE(full.ok) << full.informe.toStdString();
    EXPECT_TRUE(full.informe.isEmpty()) << full.informe.toStdString();
    EXPECT_EQ(consulta(ruta, "select count(*) from configqx"), QStringList{"1"});
}

TEST(ComprobarDatos, UnaBaseDeUnaVersionAnteriorSeCompleta)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/vieja.fdb";
    prueba::CopiarBaseDatos(ruta);
    // What an older version lacked: a column, a table's seed row, and the version mark.
    consulta(ruta, "select 1 from rdb$database");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "vieja");
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("alter table caps drop rcs")) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.exec("delete from caps"));
        ASSERT_TRUE(q.exec(QStringLiteral("update configqx set ver = '%1'").arg(VersionEsquema - 1)));
        db.close();
    }
    QSqlDatabase::removeDatabase("vieja");
    const Resultado r = ComprobarBase(ruta, M, "SYSDBA", "x", 0);
    ASSERT_TRUE(r.ok) << r.informe.toStdString();
    EXPECT_TRUE(r.informe.contains("caps.rcs")) << r.informe.toStdString();
    EXPECT_TRUE(columnas(ruta, "caps").contains("RCS"));
    EXPECT_EQ(consulta(ruta, "select count(*) from caps where id = 0"), QStringList{"1"});
    EXPECT_EQ(consulta(ruta, "select ver from configqx"), QStringList{QString::number(VersionEsquema)});
}

TEST(ComprobarDatos, UnaTablaAjenaSeCompletaSinPerderSusColumnas)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/korsec.fdb";
    QString error;
    ASSERT_TRUE(CrearBaseDatos(ruta, "SYSDBA", "x", error)) << error.toStdString();
    consulta(ruta, "select 1 from rdb$database");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "ajena");
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("create table hcaps (id bigint, propia varchar(10))"));
        db.close();
    }
    QSqlDatabase::removeDatabase("ajena");
    const Resultado r = ComprobarBase(ruta, ClaseDeNombre(ruta), "SYSDBA", "x", 0);
    ASSERT_TRUE(r.ok) << r.informe.toStdString();
    const QStringList cols = columnas(ruta, "hcaps");
    EXPECT_TRUE(cols.contains("PROPIA"));
    EXPECT_TRUE(cols.contains("BUTTON"));
}

TEST(ComprobarDatos, PorLaBibliotecaYSuFuenteDeDatos)
{
    QTemporaryDir tmp;
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    const QString ruta = tmp.path() + "/kormant.fdb";
    prueba::EscribirDSN("KORMANT", ruta);
    QString informe;
    EXPECT_EQ(LlamarComprobarDatos("KORMANT", 0, false, &informe), ResultadoQuorvex::Llamado);
    EXPECT_TRUE(QFileInfo::exists(ruta)) << informe.toStdString();
    EXPECT_EQ(consulta(ruta, "select count(*) from caps where id = 0"), QStringList{"1"});

    EXPECT_EQ(LlamarComprobarDatos("NOEXISTE", 0, false, &informe), ResultadoQuorvex::Llamado);
    EXPECT_TRUE(informe.contains("NOEXISTE"));

    const QString guardado = dir_fabricante;
    dir_fabricante = tmp.path() + "/";
    EXPECT_EQ(LlamarComprobarDatos("KORMANT", 0, false), ResultadoQuorvex::NoEncontrado);
    dir_fabricante = guardado;
}

TEST(FormularioDSN, EscribeElServidorYLaRuta)
{
    QTemporaryDir tmp;
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN("KORMANT", "/srv/Datos/kormant.fdb");
    const struct {
        const char *servidor, *puerto, *ruta, *dbname;
    } casos[] = {
        {"", "3050", "/srv/Datos/kormant.fdb", "/srv/Datos/kormant.fdb"},
        {"central", "3050", "/db/k.fdb", "central:/db/k.fdb"},
        {"central", "3051", "/db/k.fdb", "central/3051:/db/k.fdb"},
    };
    for (const auto& c : casos) {
        FormularioDSN f("kormant");
        f.findChild<QLineEdit*>("editServidor")->setText(c.servidor);
        f.findChild<QLineEdit*>("editPuerto")->setText(c.puerto);
        f.findChild<QLineEdit*>("editRuta")->setText(c.ruta);
        EXPECT_EQ(f.dbname(), c.dbname);
        QString error;
        const bool cambiado = f.guardar(error);
        EXPECT_EQ(cambiado, QString(c.dbname) != "/srv/Datos/kormant.fdb") << c.dbname;
        ValoresFuenteDatos v;
        ASSERT_TRUE(LeerFuenteDatos(true, "KORMANT", v));
        if (cambiado) {
            EXPECT_EQ(ValorFuenteDatos(v, "Dbname"), c.dbname);
        }
        prueba::EscribirDSN("KORMANT", "/srv/Datos/kormant.fdb");
    }
    // The form reads back a server path.
    prueba::EscribirDSN("KORMANT", "central/3051:/db/k.fdb");
    FormularioDSN f("KORMANT");
    EXPECT_EQ(f.findChild<QLineEdit*>("editServidor")->text(), "central");
    EXPECT_EQ(f.findChild<QLineEdit*>("editPuerto")->text(), "3051");
    EXPECT_EQ(f.findChild<QLineEdit*>("editRuta")->text(), "/db/k.fdb");
}
