#include "platform/fuentes_datos.h"
#include "quorvex/comprobar_datos.h"
#include "quorvex/formulario_dsn.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/quorvex_cliente.h"
#include "tests/support/base_datos_prueba.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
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

namespace {
// How many attachments the engine gave out on the database while `trabajo`
// ran: it numbers them all from one counter kept in the database, and the
// two probes around it take one number each.
int adjuntosDurante(const QString& ruta, const std::function<void()>& trabajo)
{
    const auto numero = [&ruta] { return consulta(ruta, "select current_connection from rdb$database").value(0).toLongLong(); };
    const qint64 antes = numero();
    trabajo();
    return int(numero() - antes - 1);
}

// The schema as catalogo() tells it, with the numbers the engine gives to
// what it names by itself (a column's own domain, a key's constraint and
// index) left out: an object made again gets new ones.
QStringList catalogoSinNumeros(const QString& ruta, Clase clase)
{
    static const QRegularExpression numerado(QStringLiteral("\\b(RDB\\$[A-Z_]*|INTEG_)\\d+"));
    QStringList r = catalogo(ruta, clase);
    for (QString& l : r)
        l.replace(numerado, QStringLiteral("\\1#"));
    r.sort();
    return r;
}

// What one catalog has that the other lacks, both ways, a few lines each.
std::string diferencias(const QStringList& a, const QStringList& b)
{
    QStringList faltan, sobran;
    for (const QString& l : a)
        if (!b.contains(l) && faltan.size() < 5)
            faltan << l.left(150);
    for (const QString& l : b)
        if (!a.contains(l) && sobran.size() < 5)
            sobran << l.left(150);
    return ("lacks:\n  " + faltan.join("\n  ") + "\nhas besides:\n  " + sobran.join("\n  ")).toStdString();
}
}  // namespace

// The start holds an attachment of its own over the data check, and the
// check runs on it: it mends what an older database lacks as it did on an
// attachment of its own, and the database sees no other attachment.
TEST(ComprobarDatos, EnLaConexionRetenidaDelArranqueCompletaLoQueFalta)
{
    QTemporaryDir tmp;
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    const QString plantilla = tmp.path() + "/plantilla.fdb", ruta = tmp.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(plantilla);
    const QStringList completo = catalogoSinNumeros(plantilla, M);
    ASSERT_GT(completo.size(), 500);
    prueba::EscribirDSN("KORMANT", ruta);
    const struct {
        const char* falta;
        QStringList rompe;
        const char* informe;   // the line the check reports, if the object has one
    } casos[] = {
        {"una columna", {"alter table readers drop iccid"}, "Campo readers.iccid añadido"},
        {"un índice", {"drop index IX_CLIENTS_ZONE_NAME_DESC"}, "Índice IX_CLIENTS_ZONE_NAME_DESC creado"},
        {"un procedimiento", {"drop procedure nassign"}, nullptr},
        {"una vista", {"drop view clientsandbuttonsnow"}, nullptr},
        {"un dominio", {"drop domain DREAL"}, "Dominio DREAL creado"},
        {"un disparador y su generador", {"drop trigger clientdocs_bi", "drop sequence gen_clientdocs_id"},
         "Generador GEN_CLIENTDOCS_ID creado"},
        {"una tabla", {"drop table clientdocs"}, "Tabla clientdocs creada"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.falta);
        QFile::remove(ruta);
        ASSERT_TRUE(QFile::copy(plantilla, ruta));
        QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner);
        // A database of an earlier version: the start checks every object.
        const auto romper = [&ruta, &c] {
            bool roto = true;
            const QStringList sentencias = QStringList(c.rompe) << "update configqx set ver = '0'";
            conConexion(ruta, [&](QSqlDatabase& db) {
                QSqlQuery q(db);
                for (const QString& sql : sentencias)
                    if (!q.exec(sql)) {
                        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
                        roto = false;
                    }
            });
            return roto;
        };
        ASSERT_TRUE(romper());
        ASSERT_NE(catalogoSinNumeros(ruta, M), completo) << "the fault is in place";

        QString informe;
        const int adjuntos = adjuntosDurante(ruta, [&informe] {
            const ComprobacionInicial r = ComprobarDatosInicial("KORMANT", "retenida");
            EXPECT_TRUE(r.inalcanzable.isEmpty());
            {
                QSqlDatabase retenida = QSqlDatabase::database("retenida", false);
                EXPECT_TRUE(retenida.isOpen());
                // What the check made is there for the one who reads on it.
                EXPECT_EQ(ValorUnico(retenida, "select ver from configqx").toString(), QString::number(VersionEsquema));
            }
            QuitarConexion("retenida");
        });
        EXPECT_EQ(adjuntos, 1) << "the held attachment only";
        const QStringList remendado = catalogoSinNumeros(ruta, M);
        EXPECT_TRUE(remendado == completo) << diferencias(completo, remendado);
        if (c.informe) {
            // The check's report, as the library gives it for the same database.
            ASSERT_TRUE(romper());
            EXPECT_EQ(LlamarComprobarDatos("KORMANT", 0, false, &informe), ResultadoQuorvex::Llamado);
            EXPECT_TRUE(informe.contains(QString::fromUtf8(c.informe), Qt::CaseInsensitive)) << informe.toStdString();
        }
    }
}

// The check takes the caller's connection only when it is the attachment it
// would make itself; with any other it attaches on its own, as before.
TEST(ComprobarDatos, SoloUsaLaConexionQueHabriaAbiertoElla)
{
    QTemporaryDir tmp;
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    const QString ruta = tmp.path() + "/kormant.fdb", otra = tmp.path() + "/otra.fdb";
    prueba::CopiarBaseDatos(ruta);
    prueba::CopiarBaseDatos(otra);
    ASSERT_TRUE(EscribirFuenteDatos(true, "KORMANT", {{"Driver", "Firebird"}, {"Dbname", ruta}, {"User", "SYSDBA"}, {"Password", "clave1"}}));
    const struct {
        const char* caso;
        QString ruta, usuario, clave;
        bool abierta;
        int adjuntos;
    } casos[] = {
        {"la misma base, usuario y contraseña", ruta, "SYSDBA", "clave1", true, 0},
        {"otra contraseña", ruta, "SYSDBA", "clave2", true, 1},
        {"otro usuario", ruta, "OTRO", "clave1", true, 1},
        {"otra base", otra, "SYSDBA", "clave1", true, 1},
        {"cerrada", ruta, "SYSDBA", "clave1", false, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "llamante");
            db.setDatabaseName(c.ruta);
            db.setUserName(c.usuario);
            db.setPassword(c.clave);
            if (c.abierta) {
                ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
            }
        }
        QString informe;
        const int adjuntos = adjuntosDurante(ruta, [&informe] {
            EXPECT_EQ(LlamarComprobarDatosEnConexion("KORMANT", "llamante", 0, &informe), ResultadoQuorvex::Llamado);
        });
        EXPECT_EQ(adjuntos, c.adjuntos);
        EXPECT_TRUE(informe.isEmpty()) << informe.toStdString();
        QuitarConexion("llamante");
    }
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
