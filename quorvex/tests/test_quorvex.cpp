#include "platform/fuentes_datos.h"
#include "quorvex/comprobar_datos.h"
#include "quorvex/formulario_dsn.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/quorvex_cliente.h"
#include "tests/support/base_datos_prueba.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvex;

namespace {
// Runs `trabajo` on a connection of its own to the file; a connection that
// does not open fails the test.
void conConexion(const QString& ruta, const std::function<void(QSqlDatabase&)>& trabajo)
{
    const QString nombre = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", nombre);
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        if (!db.open())
            ADD_FAILURE() << db.lastError().text().toStdString();
        else
            trabajo(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(nombre);
}

// Runs one statement on its own connection and returns the first column of every row.
QStringList consulta(const QString& ruta, const QString& sql)
{
    QStringList r;
    conConexion(ruta, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        while (Siguiente(q))
            r << q.value(0).toString().trimmed();
    });
    return r;
}

// A new empty database file with the statements run on it (a stranger's
// objects before the schema is checked).
void crearBaseCon(const QString& ruta, const QStringList& sentencias);

// Runs statements in order on their own connection; a failure fails the test.
void ejecutarSentencias(const QString& ruta, const QStringList& sentencias)
{
    conConexion(ruta, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        for (const QString& sql : sentencias)
            if (!q.exec(sql))
                ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    });
}

void crearBaseCon(const QString& ruta, const QStringList& sentencias)
{
    QString error;
    if (!CrearBaseDatos(ruta, "SYSDBA", "x", error)) {
        ADD_FAILURE() << error.toStdString();
        return;
    }
    consulta(ruta, "select 1 from rdb$database");
    ejecutarSentencias(ruta, sentencias);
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
    ejecutarSentencias(ruta, {"alter table caps drop rcs",
                              "delete from caps",
                              "drop procedure nassign",
                              "update configqx set ver = '0'"});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const Resultado r = ComprobarBase(ruta, M, "SYSDBA", "x", 0);
    ASSERT_TRUE(r.ok) << r.informe.toStdString();
    EXPECT_TRUE(r.informe.contains("caps.rcs")) << r.informe.toStdString();
    EXPECT_TRUE(columnas(ruta, "caps").contains("RCS"));
    EXPECT_EQ(consulta(ruta, "select count(*) from caps where id = 0"), QStringList{"1"});
    EXPECT_EQ(consulta(ruta, "select count(*) from rdb$procedures where rdb$procedure_name = 'NASSIGN'"),
              QStringList{"1"});
    EXPECT_EQ(consulta(ruta, "select ver from configqx"), QStringList{QString::number(VersionEsquema)});
}

TEST(ComprobarDatos, UnaTablaAjenaSeCompletaSinPerderSusColumnas)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/korsec.fdb";
    crearBaseCon(ruta, {"create table hcaps (id bigint, propia varchar(10))"});
    ASSERT_FALSE(::testing::Test::HasFailure());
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

namespace {
// The whole schema as text: every object of the catalog with what defines it,
// and the seed rows (their timestamps left out).
QStringList catalogo(const QString& ruta, Clase clase)
{
    QStringList r;
    const char* consultas[] = {
        "select rdb$relation_name, rdb$relation_type, rdb$view_source from rdb$relations "
        "where coalesce(rdb$system_flag, 0) = 0 order by 1",
        "select rf.rdb$relation_name, rf.rdb$field_position, rf.rdb$field_name, rf.rdb$field_source, rf.rdb$null_flag, "
        "rf.rdb$default_source, f.rdb$field_type, f.rdb$field_length, f.rdb$field_scale, f.rdb$field_sub_type, "
        "f.rdb$character_set_id, f.rdb$field_precision, f.rdb$null_flag, f.rdb$default_source, f.rdb$validation_source "
        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where coalesce(rf.rdb$system_flag, 0) = 0 order by 1, 2, 3",
        "select rdb$field_name, rdb$field_type, rdb$field_length, rdb$field_scale, rdb$null_flag, rdb$default_source, "
        "rdb$validation_source from rdb$fields where coalesce(rdb$system_flag, 0) = 0 and rdb$field_name not starting with 'RDB$' "
        "order by 1",
        "select i.rdb$index_name, i.rdb$relation_name, i.rdb$unique_flag, i.rdb$index_type, i.rdb$foreign_key, "
        "i.rdb$index_inactive, s.rdb$field_position, s.rdb$field_name from rdb$indices i "
        "join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
        "where coalesce(i.rdb$system_flag, 0) = 0 order by 1, 7",
        "select c.rdb$constraint_name, c.rdb$constraint_type, c.rdb$relation_name, c.rdb$index_name, "
        "f.rdb$const_name_uq, f.rdb$update_rule, f.rdb$delete_rule from rdb$relation_constraints c "
        "left join rdb$ref_constraints f on f.rdb$constraint_name = c.rdb$constraint_name "
        "where c.rdb$relation_name not starting with 'RDB$' and c.rdb$relation_name not starting with 'MON$' "
        "and c.rdb$relation_name not starting with 'SEC$' order by 1",
        "select rdb$trigger_name, rdb$relation_name, rdb$trigger_type, rdb$trigger_sequence, rdb$trigger_inactive, "
        "rdb$trigger_source from rdb$triggers where coalesce(rdb$system_flag, 0) = 0 order by 1",
        "select rdb$procedure_name, rdb$procedure_source, rdb$procedure_type, rdb$valid_blr from rdb$procedures "
        "where coalesce(rdb$system_flag, 0) = 0 order by 1",
        "select rdb$procedure_name, rdb$parameter_name, rdb$parameter_type, rdb$parameter_number, rdb$field_source "
        "from rdb$procedure_parameters where coalesce(rdb$system_flag, 0) = 0 order by 1, 3, 4",
        "select rdb$generator_name, rdb$initial_value, rdb$generator_increment from rdb$generators "
        "where coalesce(rdb$system_flag, 0) = 0 order by 1",
        "select rdb$exception_name, rdb$message from rdb$exceptions where coalesce(rdb$system_flag, 0) = 0 order by 1",
        "select d.rdb$dependent_name, d.rdb$depended_on_name, d.rdb$field_name, d.rdb$dependent_type, d.rdb$depended_on_type "
        "from rdb$dependencies d order by 1, 2, 3, 4, 5",
    };
    const QString nombre = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", nombre);
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        if (!db.open()) {
            ADD_FAILURE() << db.lastError().text().toStdString();
        } else {
            QStringList sentencias;
            for (const char* c : consultas)
                sentencias << QString::fromLatin1(c);
            for (const Semilla& s : Semillas())
                if (s.clase & clase)
                    sentencias << QStringLiteral("select * from %1").arg(QLatin1String(s.tabla));
            for (const QString& sql : sentencias) {
                QSqlQuery q(db);
                if (!q.exec(sql)) {
                    ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
                    continue;
                }
                while (Siguiente(q)) {
                    QStringList fila;
                    for (int i = 0; i < q.record().count(); ++i) {
                        const QVariant v = q.value(i);
                        fila << (v.metaType().id() == QMetaType::QDateTime ? QStringLiteral("<momento>")
                                                                          : v.isNull() ? QStringLiteral("null")
                                                                                       : v.toString().trimmed());
                    }
                    r << fila.join(QLatin1Char('|'));
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(nombre);
    return r;
}
}  // namespace

// Committing step by step builds the same schema, seed rows included, as
// committing each statement alone, in far fewer commits.
TEST(ComprobarDatos, LosPasosAgrupadosCreanElMismoEsquema)
{
    for (Clase clase : {M, S}) {
        QTemporaryDir tmp;
        const QString sola = tmp.path() + "/sola.fdb", agrupada = tmp.path() + "/agrupada.fdb";
        const Resultado a = ComprobarBase(sola, clase, "SYSDBA", "x", 0, Confirmacion::PorSentencia);
        ASSERT_TRUE(a.ok) << a.informe.toStdString();
        const Resultado b = ComprobarBase(agrupada, clase, "SYSDBA", "x", 0);
        ASSERT_TRUE(b.ok) << b.informe.toStdString();
        EXPECT_EQ(QString(b.informe).replace("agrupada.fdb", "sola.fdb"), a.informe);
        EXPECT_LT(b.confirmaciones, 10) << "a step fell back to one commit per statement";
        EXPECT_GT(a.confirmaciones, 50);
        const QStringList ca = catalogo(sola, clase), cb = catalogo(agrupada, clase);
        EXPECT_GT(ca.size(), 500);
        if (ca != cb) {
            for (int i = 0; i < std::max(ca.size(), cb.size()); ++i) {
                ASSERT_EQ(ca.value(i), cb.value(i)) << "line " << i;
            }
        }
    }
}

// A step with a statement that fails: it is rolled back and run statement by
// statement, so the failure is reported alone, what the step created besides
// is kept, and the version is not recorded.
TEST(ComprobarDatos, UnPasoQueFallaSeRepiteSentenciaASentencia)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/conflicto.fdb";
    // A stranger's table holds the name of the schema's view.
    crearBaseCon(ruta, {"create table clientsandbuttonsnow (x integer)"});
    ASSERT_FALSE(::testing::Test::HasFailure());
    const Resultado r = ComprobarBase(ruta, M, "SYSDBA", "x", 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.informe.count("Error:"), 1) << r.informe.toStdString();
    EXPECT_TRUE(r.informe.contains("create or alter view CLIENTSANDBUTTONSNOW")) << r.informe.toStdString();
    // The step's other objects, made before and after the view, are kept.
    EXPECT_EQ(consulta(ruta, "select count(*) from rdb$triggers where rdb$trigger_name in ('CLIENTS_BI', 'CONTRACTS_BI')"),
              QStringList{"2"});
    EXPECT_EQ(consulta(ruta, "select count(*) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0"),
              consulta(ruta, "select count(*) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0 and rdb$valid_blr = 1"));
    EXPECT_NE(consulta(ruta, "select count(*) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0"), QStringList{"0"});
    // The seed rows go in, but the version is not recorded.
    EXPECT_EQ(consulta(ruta, "select count(*) from caps where id = 0"), QStringList{"1"});
    EXPECT_EQ(consulta(ruta, "select coalesce(ver, 'ninguna') from configqx"), QStringList{"ninguna"});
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
