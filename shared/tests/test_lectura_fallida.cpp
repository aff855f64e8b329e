// A read the database fails part-way: row 3,000 of 5,000 raises an error
// when it is fetched (a division by zero, a cast, a value too long for a
// selectable procedure's output column). Every way the programs read rows
// ends with that error, never with the rows before it as if they were all;
// with no failing row, each gives all the rows. On a private server and on
// a file opened by the embedded engine.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/mensajes.h"
#include "shared/consultas_bd.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "tests/support/esperar.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kFilas = 5000;
constexpr int kFallida = 3000;
constexpr int kNinguna = -1;   // no row fails

const QString kConexion = QStringLiteral("lectura_fallida");

// The database on a private server (true) or in a file of the embedded engine.
class LecturaFallida : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        dir_temp = tmp_.path() + QStringLiteral("/");
        QString ruta = tmp_.path() + QStringLiteral("/kormant.fdb");
        if (GetParam()) {
            servidor_ = std::make_unique<ServidorFirebirdPrueba>();
            ASSERT_TRUE(servidor_->iniciar()) << servidor_->error().toStdString();
            QDir().mkpath(servidor_->carpetaDatos());
            ruta = servidor_->carpetaDatos() + QStringLiteral("/kormant.fdb");
        }
        prueba::CopiarBaseDatos(ruta);
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexion, GetParam() ? servidor_->cadena(ruta) : ruta, error)) << error.toStdString();
        QSqlDatabase db = BD();
        Ejecutar(db, QStringLiteral("create table filas (id integer not null primary key, txt varchar(200))"));
        Ejecutar(db, QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                    "insert into filas values (:i, rpad('x', 150, 'y')); i = i + 1; end end")
                         .arg(kFilas));
        // A selectable procedure whose output column is too narrow for one
        // row (run as it stands: its variables are not placeholders).
        Definir(db, QStringLiteral("create procedure filas_estrechas (larga integer) returns (id integer, txt varchar(5)) as "
                                    "begin for select id, iif(id = :larga, 'demasiado larga', 'corta') from filas order by id "
                                    "into :id, :txt do suspend; end"));
        // The clients' holidays, one a day, the day `client` failing. The
        // failing word names the engine: the same words told a moment ago
        // (by the other engine's run in this process) are not told again.
        Definir(db, QStringLiteral("create or alter procedure clical (client integer, dfrom date, dto date) "
                                    "returns (cdate date, name varchar(60)) as declare i integer = 0; declare t varchar(10) = '%2'; "
                                    "begin while (i < %1) do begin cdate = dfrom + i; "
                                    "name = iif(i = client, cast(t as integer), t); suspend; i = i + 1; end end")
                         .arg(kFilas)
                         .arg(GetParam() ? QStringLiteral("servidor") : QStringLiteral("fichero")));
        // A view for a table model, failing at its row 3,000.
        Ejecutar(db, QStringLiteral("create view filas_vista (id, q) as select id, 1 / (id - %1) from filas").arg(kFallida));
        Ejecutar(db, QStringLiteral("create view filas_sanas (id, q) as select id, 1 / (id + 1) from filas"));
        DialogosGuionados::instancia().limpiar();
    }
    void TearDown() override { prueba::CerrarConexiones({kConexion}); }
    static QSqlDatabase BD() { return QSqlDatabase::database(kConexion, false); }
    static void Definir(QSqlDatabase db, const QString& sql)
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << TextoErrorSQL(q.lastError()).toStdString();
    }

    QTemporaryDir tmp_;
    std::unique_ptr<ServidorFirebirdPrueba> servidor_;
};

TEST_P(LecturaFallida, CadaFormaDeLeerDaTodasLasFilasOElError)
{
    QSqlDatabase db = BD();
    const struct {
        const char* fallo;
        const char* sql;   // one parameter: the id of the failing row
    } consultas[] = {
        {"división por cero", "select id, 1 / (id - cast(? as integer)) from filas order by id"},
        {"conversión", "select id, cast(iif(id = cast(? as integer), 'x', '1') as integer) from filas order by id"},
        {"columna de salida estrecha", "select id, txt from filas_estrechas(?)"},
    };
    // The rows before the failing one do come: the read fails part-way.
    for (const auto& c : consultas) {
        SCOPED_TRACE(c.fallo);
        int n = 0;
        QSqlQuery q = Ejecutar(db, QString::fromUtf8(c.sql), {kFallida});
        EXPECT_THROW(
            while (Siguiente(q)) ++n, ErrorBaseDatos);
        EXPECT_EQ(n, kFallida);
    }
    // Each way of reading gives the rows it read, or throws.
    const struct {
        const char* forma;
        std::function<int(const QString& sql, int fallida)> leer;
    } formas[] = {
        {"Siguiente",
         [&](const QString& sql, int fallida) {
             int n = 0;
             QSqlQuery q = Ejecutar(db, sql, {fallida});
             while (Siguiente(q))
                 ++n;
             return n;
         }},
        {"conjunto de datos",
         [&](const QString& sql, int fallida) {
             TConjuntoDatos c(nullptr, sql, kConexion);
             c.setParametros({fallida});
             try {
                 c.abrir();
             } catch (...) {
                 EXPECT_FALSE(c.activo());
                 EXPECT_EQ(c.rowCount(), 0);
                 throw;
             }
             EXPECT_TRUE(c.activo());
             return c.rowCount();
         }},
        {"conjunto de datos en la transacción de quien lo abre",
         [&](const QString& sql, int fallida) {
             Transaccion t(db);
             TConjuntoDatos c(nullptr, sql, kConexion);
             c.setParametros({fallida});
             c.abrir();
             const int n = c.rowCount();
             t.confirmar();
             return n;
         }},
        {"modelo",
         [&](const QString& sql, int fallida) {
             QSqlQueryModel m;
             m.setQuery(Ejecutar(db, sql, {fallida}, false));
             try {
                 LeerFilasModelo(m);
             } catch (...) {
                 EXPECT_EQ(m.rowCount(), 0);
                 throw;
             }
             return m.rowCount();
         }},
        {"visor de registros, hasta el último",
         [&](const QString& sql, int fallida) {
             // A big list: the viewer shows its first rows and, when asked,
             // its last ones with their count (or reads on to the last one
             // where its order cannot be turned round). A failure marks the
             // list incomplete, or the count as not made.
             TModeloPorPartes m;
             m.abrir(db, sql, {fallida});
             TFormVerRegistros f;
             f.setDs(&m);
             f.findChild<QToolButton*>(QStringLiteral("nbLast"))->click();
             // The box told goes, so that the next failure is told too.
             QCoreApplication::processEvents();
             if (m.incompleta()) {
                 EXPECT_TRUE(f.Label_pos->text().endsWith(QStringLiteral("(lista incompleta)"))) << f.Label_pos->text().toStdString();
                 throw ErrorBaseDatos(QStringLiteral("lista incompleta"));
             }
             EXPECT_TRUE(prueba::EsperarConEventos([&] { return !m.contando(); }, 120000));
             if (!m.errorCuenta().isEmpty()) {
                 EXPECT_EQ(f.Label_pos->text(), QStringLiteral("Últimos registros (no se han podido contar)"));
                 EXPECT_EQ(f.Label_pos->toolTip(), m.errorCuenta());
                 throw ErrorBaseDatos(m.errorCuenta());
             }
             const int total = m.enFinal() ? m.totalFilas() : m.rowCount();
             EXPECT_EQ(f.Label_pos->text(), QStringLiteral("%1 de %1").arg(total));
             if (!m.enFinal())
                 return total;
             // Only the last rows were read: the rows before them are read as
             // the operator goes back to them, and a failure there is told then.
             auto& dialogos = DialogosGuionados::instancia();
             const qsizetype antes = dialogos.mensajes.size();
             auto* anterior = f.findChild<QToolButton*>(QStringLiteral("nbPrior"));
             while (dialogos.mensajes.size() == antes && (m.primeraFila() > 0 || f.grid->currentIndex().row() > 0))
                 anterior->click();
             if (dialogos.mensajes.size() > antes)
                 throw ErrorBaseDatos(dialogos.ultimoTexto());
             EXPECT_EQ(m.primeraFila(), 0);
             EXPECT_EQ(f.Label_pos->text(), QStringLiteral("1 de %1").arg(total));
             return total;
         }},
    };
    for (const auto& c : consultas) {
        for (const auto& f : formas) {
            for (const int fallida : {kFallida, kNinguna}) {
                SCOPED_TRACE(std::string(c.fallo) + " / " + f.forma + (fallida == kNinguna ? " / sin fallo" : " / fila 3000"));
                int leidas = -1;
                QString error;
                try {
                    leidas = f.leer(QString::fromUtf8(c.sql), fallida);
                } catch (const ErrorBaseDatos& e) {
                    error = e.texto();
                }
                if (fallida == kNinguna) {
                    EXPECT_EQ(leidas, kFilas) << error.toStdString();
                } else {
                    EXPECT_FALSE(error.isEmpty()) << "read " << leidas << " rows with no error";
                }
                // The connection goes on working.
                EXPECT_EQ(ValorUnico(db, QStringLiteral("select count(*) from filas")).toInt(), kFilas);
            }
        }
    }
}

// The model reads of the windows: a table's rows (the maintenance pages)
// and the holidays of a client.
TEST_P(LecturaFallida, LasLecturasDeLasVentanasDanTodasLasFilasOElError)
{
    QSqlDatabase db = BD();
    for (const auto& [vista, falla] : {std::pair{"FILAS_VISTA", true}, std::pair{"FILAS_SANAS", false}}) {
        SCOPED_TRACE(vista);
        QSqlTableModel m(nullptr, db);
        m.setTable(QString::fromLatin1(vista));
        m.select();
        // The table's name, in the catalogue's case, is one the model finds.
        ASSERT_EQ(m.record().count(), 2);
        if (falla) {
            EXPECT_THROW(LeerFilasModelo(m), ErrorBaseDatos);
            EXPECT_EQ(m.rowCount(), 0);
        } else {
            EXPECT_NO_THROW(LeerFilasModelo(m));
            EXPECT_EQ(m.rowCount(), kFilas);
        }
    }
    const QDate desde(2026, 1, 1);
    for (const int fallida : {kFallida, kNinguna}) {
        SCOPED_TRACE(fallida);
        QSqlQueryModel m;
        const bool leido = FiltrarFestivosCliente(db, fallida, m, desde, desde.addDays(kFilas));
        EXPECT_EQ(leido, fallida == kNinguna);
        EXPECT_EQ(m.rowCount(), fallida == kNinguna ? kFilas : 0);
        // A failure is told to the operator, not only to the log.
        EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto().contains(QStringLiteral("la operación no se ha completado")),
                  fallida != kNinguna)
            << DialogosGuionados::instancia().ultimoTexto().toStdString();
        DialogosGuionados::instancia().limpiar();
        QCoreApplication::processEvents();
    }
    // The program's own work (a timer's turn) writes its failure to the log
    // only: no box holds that work up until somebody answers it.
    {
        const TrabajoDesatendido desatendido;
        QSqlQueryModel m;
        EXPECT_FALSE(FiltrarFestivosCliente(db, kFallida, m, desde, desde.addDays(kFilas)));
        EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().isEmpty())
            << DialogosGuionados::instancia().ultimoTexto().toStdString();
    }
    DialogosGuionados::instancia().limpiar();
    QCoreApplication::processEvents();
}

// A big list asked for a row past the ones it read (a window reading a
// row's fields by number) reads on to it through its own checked fetches:
// a failure on the way marks the list incomplete and is told once, and the
// list does not end there as if its rows were all; with no failure the row
// comes. Each case fails its own way, so that each box has its own words.
TEST_P(LecturaFallida, UnaFilaPedidaMasAllaDeLasLeidasLeeHastaEllaOMarcaLaLista)
{
    QSqlDatabase db = BD();
    const struct {
        const char* lista;
        const char* origen;   // the failing table or statement
        const char* sano;     // the same without a failing row
        bool tabla;
    } casos[] = {
        {"tabla (página de mantenimiento)", "FILAS_VISTA", "FILAS_SANAS", true},
        {"modelo (visor de registros)", "select id, cast(iif(id = 3000, 'x', '1') as integer) from filas order by id",
         "select id, 1 from filas order by id", false},
    };
    constexpr int kPedida = 4000;
    for (const auto& c : casos) {
        for (const bool falla : {true, false}) {
            SCOPED_TRACE(std::string(c.lista) + (falla ? " / fila 3000" : " / sin fallo"));
            DialogosGuionados::instancia().limpiar();
            std::unique_ptr<QSqlQueryModel> m;
            const QString origen = QString::fromUtf8(falla ? c.origen : c.sano);
            if (c.tabla) {
                auto* t = new TTablaPorPartes(nullptr, db);
                m.reset(t);
                t->setTable(origen);
                ASSERT_NO_THROW(t->seleccionar());
            } else {
                auto* t = new TModeloPorPartes;
                m.reset(t);
                ASSERT_NO_THROW(t->abrir(db, origen));
            }
            int avisos = 0;
            AlQuedarIncompleta(m.get(), m.get(), [&] { ++avisos; });
            ASSERT_LT(m->rowCount(), kFallida);
            ASSERT_TRUE(m->canFetchMore());
            const QVariant id = m->record(kPedida).value(0);
            QCoreApplication::processEvents();
            if (falla) {
                EXPECT_TRUE(ListaIncompleta(m.get()));
                EXPECT_EQ(avisos, 1);
                EXPECT_FALSE(id.isValid());
                EXPECT_LE(m->rowCount(), kFallida);
                EXPECT_FALSE(m->canFetchMore());
                EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().contains(QStringLiteral("la operación no se ha completado")))
                    << DialogosGuionados::instancia().ultimoTexto().toStdString();
                // Asked again, the list reads no further and tells nothing more.
                m->record(kPedida);
                QCoreApplication::processEvents();
                EXPECT_EQ(DialogosGuionados::instancia().mensajes.size(), 1);
            } else {
                EXPECT_FALSE(ListaIncompleta(m.get()));
                EXPECT_EQ(id.toInt(), kPedida);
                EXPECT_GT(m->rowCount(), kPedida);
                EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty()) << DialogosGuionados::instancia().ultimoTexto().toStdString();
            }
            EXPECT_EQ(ValorUnico(db, QStringLiteral("select count(*) from filas")).toInt(), kFilas);
        }
    }
    DialogosGuionados::instancia().limpiar();
}

INSTANTIATE_TEST_SUITE_P(Motores, LecturaFallida, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Servidor" : "Fichero"; });

}  // namespace
