// The schema on real databases of both kinds, built by the data-check engine:
// what exists where, the seed rows, the triggers and the lookup procedures.
#include "quorvex/esquema.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <ostream>

using namespace quorvex;

// Readable failures.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// GoogleTest finds these overloads through the namespace of the argument's type, which for the Qt
// types is the global one. Inside the anonymous namespace below they would not be found, and
// failures would print in the generic form.
static void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "{";
    for (const QString& s : l)
        *os << " \"" << s.toStdString() << "\"";
    *os << " }";
}

namespace {

// Firebird stores unquoted identifiers in capitals, so the names of the schema lists have to be
// raised before they are compared with the system tables.
QString Mayus(const char* n) { return QString::fromLatin1(n).toUpper(); }

// A fresh copy of the engine's database of one kind, on its own connection.
// Every statement commits on its own (no explicit transaction).
class BaseEsquema : public ::testing::Test {
protected:
    // Has to return void because of the ASSERT macros, which leave the function on failure. A
    // fatal failure during SetUp keeps GoogleTest from running the test body, so the tests can
    // count on an open connection.
    void abrir(Clase clase)
    {
        clase_ = clase;
        ASSERT_TRUE(tmp_.isValid());
        const QString ruta = tmp_.path() + QStringLiteral("/base.fdb");
        prueba::CopiarBaseDatos(ruta, clase);
        // Qt keeps connections in one registry for the whole process, and adding a name twice
        // replaces the first connection. A new UUID per test rules that out.
        nombre_ = QStringLiteral("esquema-") + QUuid::createUuid().toString(QUuid::Id128);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre_);
        db.setDatabaseName(ruta);
        db.setUserName(QStringLiteral("SYSDBA"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    }

    // nombre_ is still empty when abrir() stopped before naming the connection, and then there is
    // nothing to remove. The handle used for close() is a temporary that is gone by the next
    // statement; removeDatabase() needs that, as it must not run while a handle to the connection
    // is alive.
    void TearDown() override
    {
        if (!nombre_.isEmpty()) {
            QSqlDatabase::database(nombre_, false).close();
            QSqlDatabase::removeDatabase(nombre_);
        }
    }

    // Looked up by name on each call instead of being kept in a member, since a kept handle would
    // still be in use when TearDown removes the connection. The false argument stops Qt from
    // opening a closed connection on its own.
    QSqlDatabase db() const { return QSqlDatabase::database(nombre_, false); }

    // Gives each value one fixed spelling, so that expected rows can be written as plain text
    // whatever the locale. Trimming drops the blanks that pad CHAR columns, which also means that
    // a comparison cannot see leading or trailing blanks. Fractions of a second are dropped too.
    static QString comoTexto(const QVariant& v)
    {
        if (v.isNull())
            return QStringLiteral("null");
        switch (v.metaType().id()) {
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate);
        case QMetaType::QTime:
            return v.toTime().toString(QStringLiteral("HH:mm:ss"));
        case QMetaType::QDateTime:
            return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        default:
            return v.toString().trimmed();
        }
    }

    // Every row as its columns joined by "|", NULL as "null"; fails the test
    // when the statement fails.
    QStringList filas(const QString& sql)
    {
        QStringList r;
        QSqlQuery q(db());
        if (!q.exec(sql)) {
            // A non-fatal failure: the test is marked as failed but runs on with an empty list, so
            // a comparison after it may fail as well. The first message, with the SQL in it, is
            // the one to read.
            ADD_FAILURE() << sql.toStdString() << "\n" << q.lastError().text().toStdString();
            return r;
        }
        while (Siguiente(q)) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols << comoTexto(q.value(i));
            r << cols.join(QLatin1Char('|'));
        }
        return r;
    }

    // The first row only; further rows are ignored. "<sin filas>" keeps an empty result apart from
    // a NULL, which reads "null". It also serves for "insert ... returning", where the row that
    // comes back holds the new key.
    QString valor(const QString& sql)
    {
        const QStringList r = filas(sql);
        return r.isEmpty() ? QStringLiteral("<sin filas>") : r.first();
    }

    // A failed statement is reported without ending the test, so the steps after it still run on
    // data that may be incomplete.
    void ejecutar(const QString& sql)
    {
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << "\n" << q.lastError().text().toStdString();
    }

    // The database's error text; fails the test when the statement succeeds.
    QString falla(const QString& sql)
    {
        QSqlQuery q(db());
        if (q.exec(sql)) {
            ADD_FAILURE() << "se esperaba un error: " << sql.toStdString();
            return {};
        }
        // Only the server's part of the error, without the text the Qt driver adds. Callers that
        // just need the statement to be refused ignore the result, as falla() has already checked
        // that.
        return q.lastError().databaseText();
    }

    // For membership checks on the system tables: order and duplicates are lost, and names come
    // out in capitals to match Mayus().
    QSet<QString> nombres(const QString& sql)
    {
        QSet<QString> r;
        for (const QString& f : filas(sql))
            r.insert(f.trimmed().toUpper());
        return r;
    }

    // The declared type of a column as written in the schema: the domain's
    // name, or the type with its length, "OCTETS" and "NOT NULL" when set.
    QString tipo(const QString& tabla, const QString& columna)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral(
            "select trim(rf.rdb$field_source), f.rdb$field_type, f.rdb$field_sub_type, f.rdb$character_length, "
            "f.rdb$character_set_id, coalesce(rf.rdb$null_flag, 0) "
            "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
            "where rf.rdb$relation_name = ? and rf.rdb$field_name = ?"));
        // Both names are raised to capitals here, so callers can write them as the schema does. A
        // missing table and a missing column give the same "<no existe>", which the type test
        // relies on for columns of the other kind.
        q.addBindValue(tabla.toUpper());
        q.addBindValue(columna.toUpper());
        if (!q.exec() || !Siguiente(q))
            return QStringLiteral("<no existe>");
        const QString fuente = q.value(0).toString();
        QString t;
        // Firebird creates a domain named RDB$ plus a number for a column declared with a plain
        // type. Any other source is a domain the schema declares itself, and its name is the
        // answer, as in "DBOOL".
        if (!fuente.startsWith(QLatin1String("RDB$"))) {
            t = fuente;
        } else {
            // The length in characters and not in bytes, so it matches the declaration whatever
            // the character set of the column.
            const int largo = q.value(3).toInt();
            // Firebird's own type codes. hcaps.id has code 16 and its null flag set, which gives
            // "BIGINT NOT NULL". The subtype is looked at for blobs alone, so a NUMERIC would show
            // as the integer type that stores it. An unlisted code is printed as a number, so that
            // the failing comparison shows it.
            switch (q.value(1).toInt()) {
            case 7: t = QStringLiteral("SMALLINT"); break;
            case 8: t = QStringLiteral("INTEGER"); break;
            case 16: t = QStringLiteral("BIGINT"); break;
            case 27: t = QStringLiteral("DOUBLE PRECISION"); break;
            case 12: t = QStringLiteral("DATE"); break;
            case 13: t = QStringLiteral("TIME"); break;
            case 35: t = QStringLiteral("TIMESTAMP"); break;
            case 14: t = QStringLiteral("CHAR(%1)").arg(largo); break;
            case 37: t = QStringLiteral("VARCHAR(%1)").arg(largo); break;
            case 261: t = QStringLiteral("BLOB SUB_TYPE %1").arg(q.value(2).toInt()); break;
            default: t = QStringLiteral("tipo %1").arg(q.value(1).toInt());
            }
            // Character set 1 is OCTETS, raw bytes. Columns without a character set have NULL
            // here, which toInt() turns into 0.
            if (q.value(4).toInt() == 1)
                t += QStringLiteral(" OCTETS");
        }
        // This flag comes from the column itself and not from its domain, so a NOT NULL declared
        // inside a domain would not show. coalesce in the query turns the NULL of a nullable
        // column into 0.
        if (q.value(5).toInt() == 1)
            t += QStringLiteral(" NOT NULL");
        return t;
    }

    Clase clase_ = M;
    // Deletes the directory with the database copy when the fixture is destroyed. That comes after
    // TearDown, so the connection is already closed by then.
    QTemporaryDir tmp_;
    QString nombre_;
};

// Runs each of its tests once for each kind listed in the instantiation at the end. Such a test
// must therefore hold on both kinds, or filter its cases by clase_.
class EsquemaPorClase : public BaseEsquema, public ::testing::WithParamInterface<Clase> {
protected:
    void SetUp() override { abrir(GetParam()); }
};

// For what is tested on one kind alone. These tests use tables such as assigns, turns or
// contracts, which are checked on this kind only.
class EsquemaKormant : public BaseEsquema {
protected:
    void SetUp() override { abrir(M); }
};

// Becomes the last part of the test's name, so a failure shows which kind it was on. GoogleTest
// wants these names unique and made of plain identifier characters.
std::string NombreClase(const ::testing::TestParamInfo<Clase>& i) { return i.param == M ? "KORMANT" : "KORSEC"; }

// ---------------------------------------------------------------------------
// What exists on each kind

TEST_P(EsquemaPorClase, CadaTablaTieneSusColumnasEnOrdenYSoloEnSuClase)
{
    // User tables only: system tables carry a system flag, and views, which share this catalogue,
    // have a view_blr.
    const QSet<QString> tablas =
        nombres(QStringLiteral("select rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                               "and rdb$view_blr is null"));
    for (const Tabla& t : Tablas()) {
        const QString nombre = Mayus(t.nombre);
        // clase is a set of bits, one for each kind the table belongs to. A table without the bit
        // of the kind under test must be missing, not just empty.
        if (!(t.clase & clase_)) {
            EXPECT_FALSE(tablas.contains(nombre)) << t.nombre << " no pertenece a esta clase";
            continue;
        }
        QStringList esperadas;
        for (const Columna& c : t.columnas)
            if (c.clase & clase_)
                esperadas << Mayus(c.nombre);
        // Read in position order and compared as lists, so a column that is missing, extra or out
        // of place fails. The expected list leaves out the columns that belong to the other kind.
        QStringList reales;
        for (const QString& f : filas(QStringLiteral("select trim(rdb$field_name) from rdb$relation_fields "
                                                     "where rdb$relation_name = '%1' order by rdb$field_position")
                                          .arg(nombre)))
            reales << f;
        EXPECT_EQ(reales, esperadas) << t.nombre;
    }
}

// Checks presence and absence in one comparison: the name must be in the database exactly when its
// bits include the kind under test. bool() is needed because the masked value may be a number
// other than 1.
TEST_P(EsquemaPorClase, GeneradoresIndicesYObjetosDeSuClase)
{
    const QSet<QString> generadores =
        nombres(QStringLiteral("select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0"));
    for (const Generador& g : Generadores())
        EXPECT_EQ(generadores.contains(Mayus(g.nombre)), bool(g.clase & clase_)) << g.nombre;

    // Indexes of the system tables are in this set as well. They do no harm, because only the
    // names from Indices() are looked up.
    const QSet<QString> indices = nombres(QStringLiteral("select rdb$index_name from rdb$indices"));
    for (const Indice& i : Indices())
        EXPECT_EQ(indices.contains(Mayus(i.nombre)), bool(i.clase & clase_)) << i.nombre;

    // Triggers, procedures, views and exceptions go into one set, as the check below goes by name
    // and does not ask which sort of object it is.
    QSet<QString> objetos = nombres(QStringLiteral("select rdb$trigger_name from rdb$triggers where coalesce(rdb$system_flag, 0) = 0"));
    objetos += nombres(QStringLiteral("select rdb$procedure_name from rdb$procedures"));
    objetos += nombres(QStringLiteral("select rdb$relation_name from rdb$relations where rdb$view_blr is not null"));
    objetos += nombres(QStringLiteral("select rdb$exception_name from rdb$exceptions"));
    // An object may come in one text per kind under one name.
    QSet<QString> deLaClase;
    for (const Objeto& o : Objetos())
        if (o.clase & clase_)
            deLaClase.insert(Mayus(o.nombre));
    // Compared with deLaClase and not with o.clase. For an object with a text for each kind, the
    // text of the other kind would otherwise expect the shared name to be missing here.
    for (const Objeto& o : Objetos())
        EXPECT_EQ(objetos.contains(Mayus(o.nombre)), deLaClase.contains(Mayus(o.nombre))) << o.nombre;
}

// The types the programs depend on: 64-bit points, the zone that is a code on
// KORMANT and a text on KORSEC, byte passwords, one-character rights, NOT NULL
// counters and keys, and the lengths stated for exchanged texts.
TEST_P(EsquemaPorClase, TiposDeLasColumnasQueImportan)
{
    // The type is spelled the way tipo() writes it. A column that differs between the kinds has
    // one row for each, as clients.zone does: INTEGER on one and VARCHAR(60) on the other.
    const struct {
        const char *tabla, *columna;
        unsigned clase;
        const char* tipo;
    } casos[] = {
        {"hcaps", "button", MS, "BIGINT"},
        {"hcaps", "utc", MS, "SMALLINT"},
        {"hcaps", "id", MS, "BIGINT NOT NULL"},
        {"hcaps", "series", MS, "VARCHAR(5) NOT NULL"},
        {"caps", "id", MS, "BIGINT NOT NULL"},
        {"caps", "flag", MS, "BIGINT"},
        {"assigns", "button", M, "BIGINT NOT NULL"},
        {"servicebuttons", "button", M, "BIGINT NOT NULL"},
        {"breakbuttons", "button", M, "BIGINT NOT NULL"},
        {"br_buttons", "button", MS, "BIGINT NOT NULL"},
        {"buttons", "code", MS, "BIGINT NOT NULL"},
        {"patrolbtns", "button", S, "BIGINT"},
        {"clients", "zone", M, "INTEGER"},
        {"clients", "zone", S, "VARCHAR(60)"},
        {"br_hist", "zone", M, "INTEGER"},
        {"br_hist", "zone", S, "VARCHAR(60)"},
        {"br_services", "zone", MS, "VARCHAR(60)"},
        {"cacc", "padm", MS, "VARCHAR(20) OCTETS"},
        {"cacc", "pcap", MS, "VARCHAR(20) OCTETS"},
        {"br_config", "smtppass", MS, "VARCHAR(60) OCTETS"},
        {"br_config", "poppass", MS, "VARCHAR(60) OCTETS"},
        {"cacc", "check_op_zonas", MS, "DBOOL"},
        {"cacc", "check_op_br", MS, "DBOOL"},
        {"cacc", "check_op_cli", MS, "DBOOL"},
        {"hcaps", "buttonmain", MS, "CHAR(1)"},
        {"br_config", "one", MS, "INTEGER NOT NULL"},
        {"br_status", "smsno", MS, "INTEGER NOT NULL"},
        {"br_status", "smsdate", MS, "DATE NOT NULL"},
        {"br_hist", "contactcount", MS, "INTEGER NOT NULL"},
        {"br_hist", "alertcount", MS, "INTEGER NOT NULL"},
        {"br_hist", "op", MS, "INTEGER NOT NULL"},
        {"workersfps", "provider", M, "SMALLINT NOT NULL"},
        {"br_terms", "roles", MS, "SMALLINT"},
        {"readers", "version", MS, "VARCHAR(10)"},
        {"readers", "type", MS, "VARCHAR(5)"},
        {"br_tels", "tel", MS, "VARCHAR(60)"},
        {"br_tels", "telname", MS, "VARCHAR(20)"},
        {"days_br", "comment", MS, "VARCHAR(20)"},
        {"br_events", "event", MS, "VARCHAR(300)"},
        {"br_events", "tel", MS, "VARCHAR(120)"},
        {"br_services", "hini", MS, "TIME"},
        {"br_services", "lh", M, "TIME"},
        {"configqx", "logo", MS, "BLOB SUB_TYPE 0"},
        {"clients", "comments", MS, "BLOB SUB_TYPE 1"},
        {"configqx", "currlogo", S, "INTEGER"},
        {"br_config", "currlogo", S, "INTEGER"},
    };
    for (const auto& c : casos) {
        if (c.clase & clase_) {
            EXPECT_EQ(tipo(c.tabla, c.columna), c.tipo) << c.tabla << "." << c.columna;
            continue;
        }
        // A column of the other kind only, unless it has a form of its own here.
        bool otraForma = false;
        // On KORMANT the VARCHAR(60) row of clients.zone is not meant for this kind, but the
        // INTEGER row is, so the column rightly exists and nothing is asserted. patrolbtns.button
        // has no such second row, so there tipo() must answer "<no existe>".
        for (const auto& o : casos)
            otraForma = otraForma || (qstrcmp(o.tabla, c.tabla) == 0 && qstrcmp(o.columna, c.columna) == 0 && (o.clase & clase_));
        if (!otraForma) {
            EXPECT_EQ(tipo(c.tabla, c.columna), QStringLiteral("<no existe>")) << c.tabla << "." << c.columna;
        }
    }
}

// The domains are used by the programs' casts, the monitoring one on UTF8 text.
TEST_P(EsquemaPorClase, LosDominiosSirvenALosCast)
{
    // The test's own connection is in mon$attachments, so there is a user name to cast. If the
    // cast fails, filas() reports it; the text returned in that case is not empty, so this
    // expectation alone would not notice.
    EXPECT_FALSE(valor(QStringLiteral("select first 1 cast(mon$user as dshortname) from mon$attachments")).isEmpty());
    // 70 letters cut to 60, which the domain must hold in full without an error or a further cut.
    EXPECT_EQ(valor(QStringLiteral("select cast(substring('%1' from 1 for 60) as dname) from rdb$database")
                        .arg(QString(70, QLatin1Char('x')))),
              QString(60, QLatin1Char('x')));
    // A timestamp splits into its day and its time through the two domains. The 24.0 matters: 36 /
    // 24 on whole numbers would give 1, and 1.5 shows that the fraction gets through.
    EXPECT_EQ(valor(QStringLiteral("select cast(timestamp '2024-05-06 07:08:09' as ddate), "
                                   "cast(timestamp '2024-05-06 07:08:09' as dtime), cast(36 / 24.0 as dreal) "
                                   "from rdb$database")),
              QStringLiteral("2024-05-06|07:08:09|1.5"));
    // DBOOL holds only 'T', 'F' or NULL.
    EXPECT_TRUE(falla(QStringLiteral("update cacc set onoff = 'X'")).contains(QLatin1String("ONOFF")));
    // NULL has to be accepted where 'X' was refused.
    ejecutar(QStringLiteral("update cacc set onoff = null"));
}

// A br_config row created with its key only carries the configuration form's
// defaults, accented texts included (stored in ISO8859_1).
TEST_P(EsquemaPorClase, FilaDeBrConfigConLosValoresPorDefecto)
{
    // The table must start empty, or the insert of key 0 below would clash with an existing row
    // and the defaults would not be what is read.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_config")), QStringLiteral("0"));
    ejecutar(QStringLiteral("insert into br_config (one) values (0)"));
    EXPECT_EQ(valor(QStringLiteral("select dts, cfrec, cntcmrgnini, smtpport, popport, popinterv, smslimitval, "
                                   "evntsexpval, outlookhtml, cntcmrgnpant, utc, massdowntime from br_config")),
              QStringLiteral("T|1|5|25|110|30|150|365|T|F|null|null"));
    // The sentence has 27 characters. 27 bytes therefore show one byte per character; in UTF-8 the
    // accented letter would take two and give 28.
    EXPECT_EQ(valor(QStringLiteral("select smtpsgntval, octet_length(smtpsgntval) from br_config")),
              QStringLiteral("Le envío un cordial saludo.|27"));
    EXPECT_EQ(valor(QStringLiteral("select mensafc from br_config")),
              QStringLiteral("Korvanel {f}: Primer contacto en servicio {s} del cliente {c} desde el teléfono {t}."));
    // The key is always 0.
    falla(QStringLiteral("insert into br_config (one) values (1)"));
    // Row 0 is there from the insert above, so this one fails as a duplicate. With the refusal of
    // key 1 before it, the table can hold one row at most.
    falla(QStringLiteral("insert into br_config (one) values (0)"));
}

// ---------------------------------------------------------------------------
// Seed rows

TEST_P(EsquemaPorClase, FilasSembradas)
{
    // Some seed rows and columns exist on one kind only, and a query on a missing one would fail
    // the test, so those checks are split by this flag.
    const bool sec = clase_ == S;
    EXPECT_EQ(filas(QStringLiteral("select ver, cbackup, dbackup, logosett, journeys, almax, almin, workdays, "
                                   "m2mreads, m2mssl, m2mclients, nserie from configqx")),
              QStringList{QStringLiteral("%1|T|7|1|T|6|8|31|F|F|F|null").arg(VersionEsquema)});
    // The time of creation differs from run to run, so the check is only that it was filled in.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from configqx where ts is not null")), QStringLiteral("1"));
    if (sec) {
        EXPECT_EQ(valor(QStringLiteral("select currlogo from configqx")), QStringLiteral("0"));
    }

    EXPECT_EQ(filas(QStringLiteral("select onoff, padm, check_op_contratos, check_op_presencia, check_op_zonas, "
                                   "check_cap_eth, check_op_br, check_op_cli from cacc")),
              QStringList{QStringLiteral("F|null|F|T|T|F|T|F")});
    // The counter's day is the day the database was made: a template made
    // before midnight is read after it.
    EXPECT_EQ(filas(QStringLiteral("select gprsid, smsno, iif(smsdate <= current_date and smsdate >= current_date - 2, 1, 0), "
                                   "refconf, reffiles, ctrlcomp, "
                                   "lastmassd from br_status")),
              QStringList{QStringLiteral("0|0|1|F|F|null|null")});
    // Row 0 is the shared capture that readings can be handed over to.
    // HcapsMarcaLaCapturaAnteriorEnCaps depends on it being there with flag 0.
    EXPECT_EQ(filas(QStringLiteral("select id, flag, iif(datetime is null, 0, 1) from caps")), QStringList{QStringLiteral("0|0|1")});
    EXPECT_EQ(filas(QStringLiteral("select type, name, colour from daytypes_br order by type")),
              (QStringList{QStringLiteral("0|unusable|11653400"), QStringLiteral("7|No especificado|16776960")}));
    // caltypes and the four place tables are queried on KORMANT only.
    if (!sec) {
        EXPECT_EQ(filas(QStringLiteral("select code, name, color from caltypes order by code")),
                  (QStringList{QStringLiteral("1|Nacional|255"), QStringLiteral("2|Regional|8388736"),
                               QStringLiteral("3|Local|16711680"), QStringLiteral("4|Empresa|32768"),
                               QStringLiteral("5|Operario|8421376"), QStringLiteral("6|Cliente|65280"),
                               QStringLiteral("7|Servicio|16776960")}));
        // The reference list of places has no data yet.
        EXPECT_EQ(valor(QStringLiteral("select (select count(*) from cities) + (select count(*) from states) + "
                                       "(select count(*) from countries) + (select count(*) from nations) "
                                       "from rdb$database")),
                  QStringLiteral("0"));
    }
    // Unlike configqx, cacc and br_status, this table is not seeded; its row appears when one is
    // inserted with key 0.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from br_config")), QStringLiteral("0"));
}

// ---------------------------------------------------------------------------
// Triggers

TEST_P(EsquemaPorClase, LasClavesSeRellenanSoloCuandoVienenNulas)
{
    // columna is just another column of the table, there so that the insert has something to name
    // while the key is left out. generador is the sequence expected to supply the key.
    const struct {
        const char *tabla, *clave, *generador, *columna;
        unsigned clase;
    } casos[] = {
        {"clients", "code", "GEN_CLIENTS_ID", "name", MS},
        {"workers", "code", "GEN_WORKERS_ID", "name", M},
        {"contracts", "code", "GEN_CONTRACTS_ID", "extcode", M},
        {"services", "code", "GEN_SERV_ID", "name", M},
        {"br_services", "service", "GEN_SERVICE_ID", "servname", MS},
        {"caps", "id", "GEN_CAPS_ID", "username", MS},
        {"zones", "code", "GEN_ZONES_ID", "name", M},
        {"breaks", "code", "GEN_BREAKS_ID", "name", M},
        {"turns", "code", "GEN_TURNS_ID", "name", M},
        {"clientcontacts", "id", "GEN_CLIENTCONTACTS_ID", "name", MS},
        {"clientdocs", "id", "GEN_CLIENTDOCS_ID", "name", M},
        {"br_events", "id", "GEN_BR_EVENTS_ID", "event", MS},
        {"br_queue", "id", "GEN_BR_QUEUE_ID", "message", MS},
        {"br_forwards", "id", "GEN_BR_FORWARDS_ID", "criteria", MS},
    };
    // Four steps for each table. With the key left out it gets 1, with an explicit null it gets 2,
    // and a given 1000007 is kept. gen_id with step 0 then reads the generator without moving it,
    // and the 2 shows that the given key did not use up a number. This needs tables whose
    // generators the seed rows have not touched.
    for (const auto& c : casos) {
        if (!(c.clase & clase_))
            continue;
        SCOPED_TRACE(c.tabla);
        // A fresh generator gives 1 first; the next insert takes the next value.
        EXPECT_EQ(valor(QStringLiteral("insert into %1 (%2) values ('a') returning %3").arg(c.tabla, c.columna, c.clave)),
                  QStringLiteral("1"));
        EXPECT_EQ(valor(QStringLiteral("insert into %1 (%2, %3) values (null, 'b') returning %2").arg(c.tabla, c.clave, c.columna)),
                  QStringLiteral("2"));
        EXPECT_EQ(valor(QStringLiteral("insert into %1 (%2, %3) values (1000007, 'c') returning %2").arg(c.tabla, c.clave, c.columna)),
                  QStringLiteral("1000007"));
        EXPECT_EQ(valor(QStringLiteral("select gen_id(%1, 0) from rdb$database").arg(c.generador)), QStringLiteral("2"));
    }
    // The shared capture row 0 keeps its explicit key.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from caps where id = 0")), QStringLiteral("1"));
}

TEST_P(EsquemaPorClase, LasTablasDeUnaFilaRechazanOtra)
{
    const char* insercion[] = {
        "insert into configqx (nserie) values ('X')",
        "insert into cacc (onoff) values ('T')",
        "insert into br_status (smsno) values (3)",
    };
    // Each of these tables has its one seed row already, so the insert must be refused and the
    // count must stay at 1.
    for (const char* sql : insercion) {
        // The third word of the statement is the table: "insert into cacc (onoff) ..." gives
        // "cacc". New entries have to keep single blanks up to there.
        const QString tabla = QString::fromLatin1(sql).section(QLatin1Char(' '), 2, 2);
        EXPECT_TRUE(falla(QString::fromLatin1(sql)).contains(QLatin1String("solo admite una fila"))) << sql;
        EXPECT_EQ(valor(QStringLiteral("select count(*) from %1").arg(tabla)), QStringLiteral("1")) << sql;
    }
    // An emptied table takes its row again.
    ejecutar(QStringLiteral("delete from br_status"));
    // The refusal depends on a row being present now, not on one having been there before. gprsid
    // is not given and comes back as its default 0.
    ejecutar(QStringLiteral("insert into br_status (smsno) values (3)"));
    EXPECT_EQ(valor(QStringLiteral("select smsno, gprsid from br_status")), QStringLiteral("3|0"));
}

// A reading stored again by another capture marks the first capture, so that
// its count and check value get recomputed; row 0 takes readings over without
// marking anything.
TEST_P(EsquemaPorClase, HcapsMarcaLaCapturaAnteriorEnCaps)
{
    // The captures must exist before the reading moves between them, since their flags are what
    // the steps below read. All three start with flag 0.
    ejecutar(QStringLiteral("insert into caps (id) values (11)"));
    ejecutar(QStringLiteral("insert into caps (id) values (12)"));
    ejecutar(QStringLiteral("insert into caps (id) values (13)"));
    ejecutar(QStringLiteral("insert into hcaps (id, series, reader, rorder, localdatetime) "
                            "values (11, 'AB', 1, 1, '2024-05-01 10:00:00')"));
    const QString fila = QStringLiteral("where series = 'AB' and reader = 1 and rorder = 1");
    // The steps build on one another, so their order matters. A mark is the id of the capture that
    // took the reading: after 11 -> 12, capture 11 holds 12. Nothing here clears a mark, which is
    // why that 12 stays in the later rows, and the last step adds a 12 on capture 13.
    const struct {
        int nuevo;
        const char* flags;   // flags of captures 0, 11, 12, 13 afterwards
    } pasos[] = {
        {11, "0|0|0|0"},    // the same capture: nothing to recompute
        {12, "0|12|0|0"},   // 11 -> 12: capture 11 is stale until 12 closes
        {0, "0|12|0|0"},    // taken over by row 0: 12 is left as it was
        {13, "0|12|0|0"},   // out of row 0: nothing to mark
        {12, "0|12|0|12"},  // 13 -> 12
    };
    for (const auto& p : pasos) {
        ejecutar(QStringLiteral("update hcaps set id = %1 %2").arg(p.nuevo).arg(fila));
        EXPECT_EQ(filas(QStringLiteral("select flag from caps where id in (0, 11, 12, 13) order by id")).join(QLatin1Char('|')),
                  QString::fromLatin1(p.flags))
            << "id -> " << p.nuevo;
    }
    // An update that keeps the capture changes no flag.
    ejecutar(QStringLiteral("update caps set flag = 0"));
    // The flags were set back to 0 just before, so a sum of 0 proves that this update marked no
    // capture.
    ejecutar(QStringLiteral("update hcaps set rcs = 5 %1").arg(fila));
    EXPECT_EQ(valor(QStringLiteral("select sum(flag) from caps")), QStringLiteral("0"));
}

TEST_P(EsquemaPorClase, HcapsTomaElNombreDelLector)
{
    // Number 5 belongs to one reader and number 7 to two with different serials, which is what
    // separates the cases below.
    ejecutar(QStringLiteral("insert into readers (series, code, name) values ('AB', 5, 'Lector 5')"));
    ejecutar(QStringLiteral("insert into readers (series, code, name) values ('CD', 7, 'Lector 7')"));
    ejecutar(QStringLiteral("insert into readers (series, code, name) values ('EF', 7, 'Depot 7')"));
    // The lookup tries serial and number together, then the number alone if a single reader has
    // it. reader and nombre go into the SQL as written, so null stays a NULL and 'Mio' brings its
    // own quotes.
    const struct {
        const char *series, *reader, *nombre, *esperado;
    } casos[] = {
        {"AB", "5", "null", "Lector 5"},   // serial and number
        {"ZZ", "5", "null", "Lector 5"},   // the only reader 5
        {"CD", "7", "null", "Lector 7"},
        {"ZZ", "7", "null", "null"},       // two readers 7 and neither serial matches
        {"ZZ", "9", "null", "null"},       // unknown reader
        {"AB", "5", "'Mio'", "Mio"},       // a name given is kept
    };
    int orden = 0;
    for (const auto& c : casos) {
        // Serves as rorder, so repeated pairs of serial and reader are separate readings and each
        // can be read back by its own number.
        ++orden;
        ejecutar(QStringLiteral("insert into hcaps (series, reader, rorder, localdatetime, readername) "
                                "values ('%1', %2, %3, '2024-05-01 10:00:00', %4)")
                     .arg(c.series, c.reader)
                     .arg(orden)
                     .arg(c.nombre));
        EXPECT_EQ(valor(QStringLiteral("select readername from hcaps where rorder = %1").arg(orden)), c.esperado)
            << c.series << " " << c.reader;
    }
    // An update that clears the name takes it again.
    ejecutar(QStringLiteral("update hcaps set readername = null where rorder = 1"));
    EXPECT_EQ(valor(QStringLiteral("select readername from hcaps where rorder = 1")), QStringLiteral("Lector 5"));
}

TEST_P(EsquemaPorClase, BrHistCompletaPrimerContactoYDuracion)
{
    // A row without any contact. contactcount is not given and must start at 0, because the first
    // update adds 1 to it and expects 1; a NULL would stay NULL.
    ejecutar(QStringLiteral("insert into br_hist (service, cdate, op) values (4, '2024-05-01', 0)"));
    const QString sel = QStringLiteral("select firstcontact, duration, contactcount from br_hist");
    // Written by the control as "lastcontact = …, contactcount = contactcount + 1".
    const struct {
        const char *ultimo, *esperado;
    } pasos[] = {
        {"2024-05-01 08:00:00", "2024-05-01 08:00:00|0|1"},
        {"2024-05-01 10:30:00", "2024-05-01 08:00:00|2.5|2"},
        {"2024-05-01 07:00:00", "2024-05-01 07:00:00|0|3"},  // earlier than the first: becomes the first
    };
    // The duration is the hours from the first contact to the latest one: 08:00 to 10:30 is 2.5. A
    // contact at 07:00 comes before the stored first one, so it replaces it and the duration falls
    // back to 0. The count rises in each step regardless.
    for (const auto& p : pasos) {
        ejecutar(QStringLiteral("update br_hist set lastcontact = '%1', contactcount = contactcount + 1").arg(p.ultimo));
        EXPECT_EQ(valor(sel), QString::fromLatin1(p.esperado)) << p.ultimo;
    }
    // Updates without a contact leave both alone.
    ejecutar(QStringLiteral("update br_hist set lastcontact = null, alertcount = alertcount + 1"));
    EXPECT_EQ(valor(QStringLiteral("select firstcontact, duration, alertcount from br_hist")),
              QStringLiteral("2024-05-01 07:00:00|0|1"));
}

TEST_F(EsquemaKormant, LosTurnosCopianSuNombre)
{
    ejecutar(QStringLiteral("insert into turns (code, name) values (1, 'Mañana')"));
    ejecutar(QStringLiteral("insert into turns (code, name) values (2, 'Noche')"));
    ejecutar(QStringLiteral("insert into workerturns (worker, dini, turn) values (20, '2024-01-01', 1)"));
    // A name given by the caller does not survive: the copy is taken from shift 1 and reads
    // 'Mañana'.
    ejecutar(QStringLiteral("insert into workerturns (worker, dini, turn, turnname) values (21, '2024-01-01', 1, 'otro')"));
    ejecutar(QStringLiteral("insert into workerturns (worker, dini, turn) values (20, '2024-02-01', 2)"));
    // Rows come in the order worker 20 January, worker 20 February, worker 21; the expected lists
    // below follow it.
    const QString sel = QStringLiteral("select turnname from workerturns order by worker, dini");
    EXPECT_EQ(filas(sel), (QStringList{QStringLiteral("Mañana"), QStringLiteral("Noche"), QStringLiteral("Mañana")}));
    // Renaming a shift reaches the rows that already copied its name, here the first and the
    // third.
    ejecutar(QStringLiteral("update turns set name = 'Tarde' where code = 1"));
    EXPECT_EQ(filas(sel), (QStringList{QStringLiteral("Tarde"), QStringLiteral("Noche"), QStringLiteral("Tarde")}));
    ejecutar(QStringLiteral("update workerturns set turn = 2 where worker = 21"));
    // Without a shift there is nothing to copy, and the old name must go rather than stay behind.
    ejecutar(QStringLiteral("update workerturns set turn = null where worker = 20 and dini = '2024-02-01'"));
    EXPECT_EQ(filas(sel), (QStringList{QStringLiteral("Tarde"), QStringLiteral("null"), QStringLiteral("Noche")}));
    // Another column of the shift changes no copy.
    ejecutar(QStringLiteral("update workerturns set turnname = 'x' where worker = 21"));
    // Worker 21 has shift 2, so the 'x' written by hand is replaced by that shift's name.
    EXPECT_EQ(valor(QStringLiteral("select turnname from workerturns where worker = 21")), QStringLiteral("Noche"));
}

// The copy fills gaps only. The first contract takes both values from client 10, and the second
// keeps its own 'Otro' and 4, unlike the shift names, where the copy wins. Client 99 does not
// exist: the contract is still accepted, with both values NULL. The 30 and the 0 are column
// defaults, and the codes 1 to 3 come from the generator.
TEST_F(EsquemaKormant, ElContratoCopiaNombreYZonaDelCliente)
{
    ejecutar(QStringLiteral("insert into clients (code, name, zone) values (10, 'Hotel Sol', 3)"));
    ejecutar(QStringLiteral("insert into contracts (client) values (10)"));
    ejecutar(QStringLiteral("insert into contracts (client, clientname, zone) values (10, 'Otro', 4)"));
    ejecutar(QStringLiteral("insert into contracts (client) values (99)"));
    EXPECT_EQ(filas(QStringLiteral("select code, clientname, zone, deadline, renewed from contracts order by code")),
              (QStringList{QStringLiteral("1|Hotel Sol|3|30|0"), QStringLiteral("2|Otro|4|30|0"),
                           QStringLiteral("3|null|null|30|0")}));
}

// The six foreign keys: deleting a service, contract, shift or cut type takes
// its dependent rows along, and a shift still assigned cannot be deleted.
TEST_F(EsquemaKormant, ClavesAjenas)
{
    ejecutar(QStringLiteral("insert into services (code, name) values (1, 'Limpieza')"));
    ejecutar(QStringLiteral("insert into services (code, name) values (2, 'Jardines')"));
    ejecutar(QStringLiteral("insert into servicebuttons (service, button) values (1, 6000001)"));
    ejecutar(QStringLiteral("insert into servicebuttons (service, button) values (2, 6000002)"));
    // Client 0 has no row in clients; contracts do not require one.
    ejecutar(QStringLiteral("insert into contracts (code, client) values (1, 0)"));
    ejecutar(QStringLiteral("insert into contracts (code, client) values (2, 0)"));
    ejecutar(QStringLiteral("insert into contrdet (contract, service) values (1, 1)"));
    ejecutar(QStringLiteral("insert into contrdet (contract, service) values (1, 2)"));
    ejecutar(QStringLiteral("insert into contrdet (contract, service) values (2, 2)"));
    // Neither contract 3 nor service 9 exists, so both detail rows must be refused.
    falla(QStringLiteral("insert into contrdet (contract, service) values (3, 2)"));
    falla(QStringLiteral("insert into servicebuttons (service, button) values (9, 1)"));

    // Takes the point of service 1 and the contract line (1, 1) with it. The lines (1, 2) and (2,
    // 2) hang on service 2 and stay until their contract goes.
    ejecutar(QStringLiteral("delete from services where code = 1"));
    EXPECT_EQ(filas(QStringLiteral("select service from servicebuttons")), QStringList{QStringLiteral("2")});
    EXPECT_EQ(filas(QStringLiteral("select contract, service from contrdet order by contract")),
              (QStringList{QStringLiteral("1|2"), QStringLiteral("2|2")}));
    ejecutar(QStringLiteral("delete from contracts where code = 1"));
    EXPECT_EQ(filas(QStringLiteral("select contract from contrdet")), QStringList{QStringLiteral("2")});

    ejecutar(QStringLiteral("insert into turns (code, name) values (1, 'A')"));
    ejecutar(QStringLiteral("insert into turns (code, name) values (2, 'B')"));
    ejecutar(QStringLiteral("insert into turndet (turn, hini, hend) values (1, '08:00', '14:00')"));
    ejecutar(QStringLiteral("insert into turndet (turn, hini, hend) values (2, '08:00', '14:00')"));
    ejecutar(QStringLiteral("insert into workerturns (worker, dini, turn) values (20, '2024-01-01', 2)"));
    // Shift 1 has hours in turndet but no worker, so it can be deleted and its hours go along. cut
    // was not given in the inserts and reads as its default 'F'.
    ejecutar(QStringLiteral("delete from turns where code = 1"));
    EXPECT_EQ(filas(QStringLiteral("select turn, cut from turndet")), QStringList{QStringLiteral("2|F")});
    falla(QStringLiteral("delete from turns where code = 2"));
    // The refused delete must leave the hours of shift 2 in place too, and not remove them before
    // failing.
    EXPECT_EQ(valor(QStringLiteral("select count(*) from turndet")), QStringLiteral("1"));

    ejecutar(QStringLiteral("insert into breaks (code, name) values (1, 'Comida')"));
    ejecutar(QStringLiteral("insert into breakbuttons (break, button) values (1, 7000001)"));
    falla(QStringLiteral("insert into breakbuttons (break, button) values (1, 7000001)"));  // one cut type per point
    ejecutar(QStringLiteral("delete from breaks where code = 1"));
    EXPECT_EQ(valor(QStringLiteral("select count(*) from breakbuttons")), QStringLiteral("0"));
}

// ---------------------------------------------------------------------------
// Assignment, calendar and serial lookups

class Asignaciones : public EsquemaKormant {
protected:
    // The base SetUp has to come first, as it opens the database the rows go into. An assignment
    // has no end date: it lasts until a later row for the same reader or point, and the expected
    // values of both tests follow from that. Shifts work alike for each worker.
    void SetUp() override
    {
        EsquemaKormant::SetUp();
        // Reader 3: client 10, then guard 20, then client 11.
        // Point 77: client 10, then client 12. Point 55: client 10.
        // Point 88 and a 64-bit point: guard 20, the 64-bit one then guard 21.
        // Shifts of guard 20: 1, then 2.
        const char* filas[] = {
            "insert into assigns (client, dtini, reader) values (10, '2024-01-10', 3)",
            "insert into assigns (worker, dtini, reader) values (20, '2024-02-01', 3)",
            "insert into assigns (client, dtini, reader) values (11, '2024-03-01', 3)",
            "insert into assigns (client, dtini, button) values (10, '2024-01-05', 77)",
            "insert into assigns (client, dtini, button) values (12, '2024-02-10', 77)",
            "insert into assigns (client, dtini, button) values (10, '2024-01-12', 55)",
            "insert into assigns (worker, dtini, button) values (20, '2024-01-20', 88)",
            "insert into assigns (worker, dtini, button) values (20, '2024-01-25', 5000000001)",
            "insert into assigns (client, worker, dtini, button) values (0, 21, '2024-01-26', 5000000001)",
            "insert into turns (code, name) values (1, 'A')",
            "insert into turns (code, name) values (2, 'B')",
            "insert into workerturns (worker, dini, turn) values (20, '2024-01-01', 1)",
            "insert into workerturns (worker, dini, turn) values (20, '2024-02-10', 2)",
        };
        for (const char* f : filas)
            ejecutar(QString::fromLatin1(f));
    }
};

// The owner is the one in the newest row whose dtini is not after the date asked for, given as
// client|worker with 0 for none. An unowned reader or point still gives one row, "0|0", and not an
// empty result. 705032705 is 5000000001 - 4294967296, so an argument cut to 32 bits would show up
// here.
TEST_F(Asignaciones, DuenoDeUnLectorOUnPuntoEnUnaFecha)
{
    const struct {
        const char* llamada;
        const char* esperado;
    } casos[] = {
        {"assignofreader(3, '2024-01-09')", "0|0"},   // before its first row
        {"assignofreader(3, '2024-01-10')", "10|0"},  // from its dtini on
        {"assignofreader(3, '2024-01-31')", "10|0"},
        {"assignofreader(3, '2024-02-01')", "0|20"},
        {"assignofreader(3, '2030-01-01')", "11|0"},
        {"assignofreader(4, '2024-02-01')", "0|0"},   // unknown reader
        {"assignofreader(0, '2024-02-01')", "0|0"},   // reader 0 is the point rows' filler
        {"assignofreader(3, null)", "0|0"},
        {"assignofbutton(77, '2024-02-09')", "10|0"},
        {"assignofbutton(77, '2024-02-10')", "12|0"},
        {"assignofbutton(88, '2024-01-19')", "0|0"},
        {"assignofbutton(88, '2024-01-20')", "0|20"},
        {"assignofbutton(5000000001, '2024-02-01')", "0|21"},
        {"assignofbutton(705032705, '2024-02-01')", "0|0"},  // the 64-bit point's low 32 bits are another point
        {"assignofbutton(0, '2024-02-01')", "0|0"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(filas(QStringLiteral("select cli, op from %1").arg(c.llamada)), QStringList{QString::fromLatin1(c.esperado)})
            << c.llamada;
}

// The reverse question: what a client or worker holds on a date. A row counts only while nobody
// else has taken the reader or point over. For client 10 on 2024-02-15, reader 3 went to worker 20
// on 02-01 and point 77 to client 12 on 02-10, which leaves "0|55".
TEST_F(Asignaciones, LectorYPuntoDeUnClienteODeUnOperario)
{
    const struct {
        const char* llamada;
        const char* esperado;
    } casos[] = {
        {"assignsclientdate(10, '2024-01-04')", "0|0"},
        {"assignsclientdate(10, '2024-01-10')", "3|77"},
        {"assignsclientdate(10, '2024-01-15')", "3|55"},   // the newest point of the client
        {"assignsclientdate(10, '2024-02-15')", "0|55"},   // reader 3 and point 77 moved on
        {"assignsclientdate(12, '2024-02-15')", "0|77"},
        {"assignsclientdate(11, '2024-03-05')", "3|0"},
        {"assignsclientdate(99, '2024-03-05')", "0|0"},
        {"assignsclientdate(0, '2024-03-05')", "0|0"},     // 0 is "no client", not an owner
        {"assignsworkerdate(20, '2023-12-31')", "0|0|0"},
        {"assignsworkerdate(20, '2024-01-15')", "0|0|1"},
        {"assignsworkerdate(20, '2024-01-22')", "0|88|1"},
        {"assignsworkerdate(20, '2024-01-25')", "0|5000000001|1"},  // the newest point
        {"assignsworkerdate(20, '2024-02-15')", "3|88|2"},  // point 5000000001 went on to guard 21
        {"assignsworkerdate(20, '2024-03-05')", "0|88|2"},
        {"assignsworkerdate(21, '2024-03-05')", "0|5000000001|0"},
        {"assignsworkerdate(0, '2024-03-05')", "0|0|0"},
    };
    // select * reads the output columns in their declared order: reader and point, plus the shift
    // for a worker. For worker 20 on 2024-02-15 that is reader 3, point 88 and shift 2, in force
    // since 02-10.
    for (const auto& c : casos)
        EXPECT_EQ(filas(QStringLiteral("select * from %1").arg(c.llamada)), QStringList{QString::fromLatin1(c.esperado)})
            << c.llamada;
}

class Calendarios : public EsquemaKormant {
protected:
    // Days are entered at each level, with several dates taken twice so that the tests can see
    // which level wins. 2024-01-06 is both national and local, 2024-01-01 both national and client
    // 10's own, and 2024-05-01 both national and the company's. The other city, client and worker
    // have days that must not leak into the results.
    void SetUp() override
    {
        EsquemaKormant::SetUp();
        // Municipality 7 -> province 8 -> region 9 -> nation 'ES'; municipality 6 is elsewhere.
        const char* filas[] = {
            "insert into nations (code, name) values ('ES', 'España')",
            "insert into countries (code, nation, name) values (9, 'ES', 'Región')",
            "insert into states (code, country, name) values (8, 9, 'Provincia')",
            "insert into cities (code, state, name) values (7, 8, 'Villa')",
            "insert into cities (code, state, name) values (6, 0, 'Lejos')",
            "insert into clients (code, name, citycode) values (10, 'Con municipio', 7)",
            "insert into clients (code, name, citycode) values (11, 'Sin municipio', null)",
            "insert into calendar (cyear, cdate, type, name, nation) values (2024, '2024-01-01', 1, 'Año Nuevo', 'ES')",
            "insert into calendar (cyear, cdate, type, name, nation) values (2024, '2024-01-06', 1, 'Reyes', 'ES')",
            "insert into calendar (cyear, cdate, type, name, city) values (2024, '2024-01-06', 3, 'Fiesta local', 7)",
            "insert into calendar (cyear, cdate, type, name, country) values (2024, '2024-02-28', 2, 'Día de la región', 9)",
            "insert into calendar (cyear, cdate, type, name, city) values (2024, '2024-03-17', 3, 'Otra villa', 6)",
            "insert into calendar (cyear, cdate, type, name, client) values (2024, '2024-03-15', 6, 'Cierre', 10)",
            "insert into calendar (cyear, cdate, type, name, client) values (2024, '2024-01-01', 6, 'Propio', 10)",
            "insert into calendar (cyear, cdate, type, name, client) values (2024, '2024-03-16', 6, 'De otro', 11)",
            "insert into calendar (cyear, cdate, type, name, company) values (2024, '2024-05-01', 4, 'Empresa', 'T')",
            "insert into calendar (cyear, cdate, type, name, nation) values (2024, '2024-05-01', 1, 'Trabajo', 'ES')",
            "insert into calendar (cyear, cdate, type, name, worker) values (2024, '2024-04-01', 5, 'Vacaciones', 20)",
            "insert into calendar (cyear, cdate, type, name, worker) values (2024, '2024-04-02', 5, 'De otro', 21)",
            "insert into calendar (cyear, cdate, type, name, nation) values (2025, '2025-01-01', 1, 'Año Nuevo', 'ES')",
        };
        // Read as UTF-8 because of the accented names, which fromLatin1 would garble.
        for (const char* f : filas)
            ejecutar(QString::fromUtf8(f));
    }
};

// One row per date, from the level closest to the client: its own 'Propio' beats the national day,
// and 'Fiesta local' beats 'Reyes'. Company days do not count for a client, so 2024-05-01 is the
// national 'Trabajo'. The query has no order by, so the expected lists also rely on the procedure
// returning rows by date.
TEST_F(Calendarios, FestivosDeUnCliente)
{
    EXPECT_EQ(filas(QStringLiteral("select cdate, name from clical(10, '2024-01-01', '2024-12-31')")),
              (QStringList{QStringLiteral("2024-01-01|Propio"), QStringLiteral("2024-01-06|Fiesta local"),
                           QStringLiteral("2024-02-28|Día de la región"), QStringLiteral("2024-03-15|Cierre"),
                           QStringLiteral("2024-05-01|Trabajo")}));
    // The range bounds every level, and a client without municipality has only its own days.
    EXPECT_EQ(filas(QStringLiteral("select cdate, name from clical(10, '2024-01-02', '2024-02-28')")),
              (QStringList{QStringLiteral("2024-01-06|Fiesta local"), QStringLiteral("2024-02-28|Día de la región")}));
    // The range includes 2025-01-01, a national day, but without a municipality client 11 cannot
    // be linked to a nation.
    EXPECT_EQ(filas(QStringLiteral("select cdate, name from clical(11, '2024-01-01', '2025-12-31')")),
              QStringList{QStringLiteral("2024-03-16|De otro")});
    // An unknown client gives no rows at all rather than an error.
    EXPECT_TRUE(filas(QStringLiteral("select * from clical(99, '2024-01-01', '2025-12-31')")).isEmpty());
}

TEST_F(Calendarios, FestivosDeUnOperario)
{
    // Without the company's municipality: own and company days only.
    EXPECT_EQ(filas(QStringLiteral("select cdate, name from opcal(20, '2024-01-01', '2024-12-31')")),
              (QStringList{QStringLiteral("2024-04-01|Vacaciones"), QStringLiteral("2024-05-01|Empresa")}));
    // The place of a worker is that of the company, held in configqx. With it set, the national,
    // regional and local days join in. On 2024-05-01 the company's day beats the national one, the
    // reverse of what a client sees.
    ejecutar(QStringLiteral("update configqx set citycode = 7"));
    EXPECT_EQ(filas(QStringLiteral("select cdate, name from opcal(20, '2024-01-01', '2024-12-31')")),
              (QStringList{QStringLiteral("2024-01-01|Año Nuevo"), QStringLiteral("2024-01-06|Fiesta local"),
                           QStringLiteral("2024-02-28|Día de la región"), QStringLiteral("2024-04-01|Vacaciones"),
                           QStringLiteral("2024-05-01|Empresa")}));
}

TEST_P(EsquemaPorClase, NumeroDeSerieDeLaInstalacion)
{
    // nserie holds SQL literals with their quotes, so a NULL and an empty text can both be
    // written. A serial that is missing or blank is reported as "*", and in each case the
    // procedure returns exactly one row.
    const struct {
        const char *nserie, *esperado;
    } casos[] = {
        {"null", "*"},
        {"''", "*"},
        {"'   '", "*"},
        {"' AB12'", "AB12"},
        {"'K3'", "K3"},
    };
    for (const auto& c : casos) {
        ejecutar(QStringLiteral("update configqx set nserie = %1").arg(c.nserie));
        EXPECT_EQ(filas(QStringLiteral("select rseries from getseries")), QStringList{QString::fromLatin1(c.esperado)})
            << c.nserie;
    }
}

// ---------------------------------------------------------------------------
// View and maintenance procedure

TEST_F(EsquemaKormant, VistaDeClientesConSusPuntosActuales)
{
    // The trailing underscore keeps this array from hiding the method filas(), which is called
    // further down.
    const char* filas_[] = {
        "insert into zones (code, name) values (2, 'Norte')",
        "insert into clients (code, name, zone, city) values (10, 'Con dos puntos', 2, 'Villa')",
        "insert into clients (code, name) values (11, 'Sin puntos')",
        "insert into clients (code, name, disabled) values (12, 'De baja', 'T')",
        "insert into clients (code, name, brcode) values (13, 'Importado', 'MAD-4')",
        "insert into clients (code, name) values (14, 'Punto que se fue')",
        "insert into assigns (client, dtini, button) values (10, '2020-01-01', 70)",
        "insert into assigns (client, dtini, button) values (10, '2020-01-01', 71)",
        "insert into assigns (client, dtini, button) values (14, '2020-01-01', 72)",
        "insert into assigns (client, dtini, button) values (10, '2021-01-01', 72)",
        "insert into assigns (client, dtini, button) values (12, '2020-01-01', 73)",
        "insert into assigns (client, dtini, button) values (11, '2099-01-01', 74)",
        "insert into assigns (client, dtini, reader) values (11, '2020-01-01', 5)",
    };
    for (const char* f : filas_)
        ejecutar(QString::fromLatin1(f));
    // Client 10 has one row for each of its points, including 72, which it took over from client
    // 14 in 2021. Client 14 stays listed with a NULL point. So does client 11, whose point 74
    // starts in 2099 and whose other row is a reader. Client 12, disabled, and client 13, which
    // has a brcode, do not appear.
    EXPECT_EQ(filas(QStringLiteral("select code, name, zone, zonename, city, button from clientsandbuttonsnow "
                                   "order by code, button")),
              (QStringList{QStringLiteral("10|Con dos puntos|2|Norte|Villa|70"),
                           QStringLiteral("10|Con dos puntos|2|Norte|Villa|71"),
                           QStringLiteral("10|Con dos puntos|2|Norte|Villa|72"),
                           QStringLiteral("11|Sin puntos|null|null|null|null"),
                           QStringLiteral("14|Punto que se fue|null|null|null|null")}));
}

// Copies client contacts into the phone list of their services and returns how many rows it added
// or updated. The contacts with a blank or NULL phone are skipped, and so are services 2 and 3.
// That leaves one row for service 1 and one for service 4, whose NULL in disabled counts as
// active.
TEST_F(EsquemaKormant, InsertarTelsContactoAnadeYLuegoActualiza)
{
    const char* filas_[] = {
        "insert into clients (code, name) values (10, 'Uno')",
        "insert into clients (code, name) values (11, 'Dos')",
        "insert into clientcontacts (client, name, tel) values (10, 'Ana Pérez de la Fuente y Olmo', '600 11 22 33')",
        "insert into clientcontacts (client, name, tel) values (10, 'Sin teléfono', '  ')",
        "insert into clientcontacts (client, name, tel) values (10, 'Nulo', null)",
        "insert into clientcontacts (client, name, tel) values (11, 'Eva', '611')",
        // Services: 1 of client 10; 2 disabled; 3 imported from a branch office; 4 of client 11.
        "insert into br_services (service, client) values (1, 10)",
        "insert into br_services (service, client, disabled) values (2, 10, 'T')",
        "insert into br_services (service, client, brcode) values (3, 10, 'MAD-5')",
        "insert into br_services (service, client, disabled) values (4, 11, null)",
        // Service 4 already lists Eva's phone as a contact; service 1 as an alert phone only.
        "insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype) "
        "values (4, '611', 'Viejo', 'T', 'F', 'F', 'F', 0)",
        "insert into br_tels (service, tel, telname, contact, advice, info) values (1, '600112233', 'Alerta', 'F', 'T', 'F')",
    };
    for (const char* f : filas_)
        ejecutar(QString::fromUtf8(f));

    // 'F' sorts before 'T', so the alert phone of service 1 comes ahead of its new contact row.
    const QString sel = QStringLiteral("select service, tel, telname, contact, advice, info, initial, ncorder, commtype, "
                                       "infotype from br_tels order by service, contact");
    // The phone loses its blanks and the name is cut to the 20 characters telname holds. The same
    // number as an alert phone does not count as the contact, so service 1 gets a second row and
    // the alert row stays as it was. Service 4 has its contact row renamed from 'Viejo' to 'Eva'
    // and keeps its commtype 0, where a new row gets 1.
    const QStringList esperadas = {
        QStringLiteral("1|600112233|Alerta|F|T|F|F|0|null|0"),
        QStringLiteral("1|600112233|Ana Pérez de la Fuen|T|F|F|T|0|1|0"),
        QStringLiteral("4|611|Eva|T|F|F|F|0|0|0"),
    };
    // The second pass must find the rows of the first and update them. It returns 2 again and
    // leaves the table the same; duplicates would show up as extra rows.
    for (int vez = 1; vez <= 2; ++vez) {
        EXPECT_EQ(filas(QStringLiteral("execute procedure INSERTAR_TELS_CONTACTO")), QStringList{QStringLiteral("2")})
            << "vez " << vez;
        EXPECT_EQ(filas(sel), esperadas) << "vez " << vez;
    }
}

// Without this the TEST_P tests above would not run on any database. A further kind needs its
// value here and its own name in NombreClase.
INSTANTIATE_TEST_SUITE_P(Clases, EsquemaPorClase, ::testing::Values(M, S), NombreClase);

}  // namespace
