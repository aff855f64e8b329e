// Big lists read as the operator scrolls, on a private server: an open list
// holds back neither the server's oldest snapshot nor the cleaning of old
// record versions while another session writes, and a list open across a
// server restart reads on from where it stood, or says once that it must be
// read again.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Rows wide enough that the client library holds a few screenfuls ahead at
// most: the rest of the list is still the server's to give.
constexpr int kFilasLista = 5000;
constexpr int kActualizacionesLista = 200;
constexpr int kFilasActualizadas = 50;

const QString kLista = QStringLiteral("listas_lista");
const QString kEscritor = QStringLiteral("listas_escritor");

class ListasLectura : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        QDir().mkpath(servidor.carpetaDatos());
        ruta_ = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_);
        ASSERT_TRUE(Abrir(kLista));
        Ejecutar(Lista(), QStringLiteral("create table filas (id integer not null primary key, n integer not null, txt varchar(200))"));
        Ejecutar(Lista(), QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                         "insert into filas values (:i, 0, rpad('x', 150, 'y')); i = i + 1; end end")
                              .arg(kFilasLista));
        DialogosGuionados::instancia().limpiar();
    }
    void TearDown() override
    {
        EscucharConexionPerdida({});
        prueba::CerrarConexiones({kLista, kEscritor});
        DialogosGuionados::instancia().limpiar();
    }

    bool Abrir(const QString& nombre)
    {
        QString error;
        const bool ok = AbrirConexionFB(nombre, servidor.cadena(ruta_), error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    static QSqlDatabase Lista() { return QSqlDatabase::database(kLista, false); }
    static QSqlDatabase Escritor() { return QSqlDatabase::database(kEscritor, false); }

    // How many transactions the server's oldest snapshot lags behind its
    // next one, as a fresh transaction of the writer sees it.
    static qint64 RetrasoInstantanea()
    {
        QSqlQuery q = Ejecutar(Escritor(), QStringLiteral("select mon$next_transaction - mon$oldest_snapshot from mon$database"));
        return Siguiente(q) ? q.value(0).toLongLong() : -1;
    }

    ServidorFirebirdPrueba servidor;
    QString ruta_;
};

// One list of each kind stays open with rows left while the writer commits
// its updates, one transaction each, and so does a model over a select run
// on its own; the query a list kept before (a snapshot of its own, as Qt's
// driver starts it) is the measure's control: it holds the snapshot back by
// every one of them.
TEST_F(ListasLectura, UnaListaAbiertaNoRetieneLaInstantaneaDelServidor)
{
    ASSERT_TRUE(Abrir(kEscritor));
    const QString sql = QStringLiteral("select id, n, txt from filas order by id");
    const struct {
        const char* caso;
        std::function<std::shared_ptr<QSqlQueryModel>()> abrir;
        bool retiene;
    } casos[] = {
        {"modelo por partes",
         [&] {
             auto m = std::make_shared<TModeloPorPartes>();
             m->abrir(Lista(), sql);
             return m;
         },
         false},
        {"tabla por partes",
         [&] {
             auto t = std::make_shared<TTablaPorPartes>(nullptr, Lista());
             t->setTable(QStringLiteral("FILAS"));
             t->setSort(0, Qt::AscendingOrder);
             t->seleccionar();
             return t;
         },
         false},
        {"consulta de una lectura suelta",
         [&] {
             auto m = std::make_shared<QSqlQueryModel>();
             m->setQuery(Ejecutar(Lista(), sql, {}, false));
             return m;
         },
         false},
        {"consulta con instantánea propia",
         [&] {
             QSqlQuery q(Lista());
             q.setForwardOnly(false);
             EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
             auto m = std::make_shared<QSqlQueryModel>();
             m->setQuery(std::move(q));
             return m;
         },
         true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const qint64 antes = RetrasoInstantanea();
        std::shared_ptr<QSqlQueryModel> lista = c.abrir();
        ASSERT_TRUE(lista->canFetchMore());
        ASSERT_LT(lista->rowCount(), kFilasLista);
        // A write of the list's own connection keeps its own transaction.
        Ejecutar(Lista(), QStringLiteral("update filas set n = n where id = 0"));
        for (int i = 0; i < kActualizacionesLista; ++i) {
            Transaccion t(Escritor());
            Ejecutar(Escritor(), QStringLiteral("update filas set n = n + 1 where id < ?"), {kFilasActualizadas});
            t.confirmar();
        }
        const qint64 retraso = RetrasoInstantanea();
        if (c.retiene)
            EXPECT_GE(retraso, antes + kActualizacionesLista);
        else
            EXPECT_LT(retraso, antes + kActualizacionesLista / 10) << "antes " << antes;
        // The list reads on to its end, whole.
        EXPECT_TRUE(LeerFilasHasta(*lista, -1));
        EXPECT_EQ(lista->rowCount(), kFilasLista);
        EXPECT_FALSE(ListaIncompleta(lista.get()));
        lista->clear();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty()) << DialogosGuionados::instancia().ultimoTexto().toStdString();
}

// The server restarts under a list read up to its first screenfuls. The
// program opens the connection again when a statement meets the loss (the
// list's own fetch, through the listener), or before the list scrolls on
// (its statement is then one the client library no longer has): the list
// runs its statement again and reads on, its view still on the row it was
// on, with nothing told.
TEST_F(ListasLectura, UnaListaAbiertaTrasUnReinicioSigueLeyendo)
{
    const struct {
        const char* caso;
        bool porElOyente;
    } casos[] = {
        {"la lectura halla la pérdida", true},
        {"la conexión se abrió antes", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TModeloPorPartes lista;
        int incompletas = 0;
        QObject::connect(&lista, &TModeloPorPartes::quedoIncompleta, [&] { ++incompletas; });
        lista.abrir(Lista(), QStringLiteral("select id, n, txt from filas where id >= ? order by id"), {0});
        QTableView vista;
        vista.setModel(&lista);
        ASSERT_TRUE(LeerFilasHasta(lista, 300));
        ASSERT_TRUE(lista.canFetchMore());
        vista.setCurrentIndex(lista.index(300, 1));

        servidor.parar();
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        int avisos = 0;
        if (c.porElOyente) {
            EscucharConexionPerdida([&](const QString& nombre) {
                ++avisos;
                return nombre == kLista && Abrir(kLista);
            });
        } else {
            ASSERT_TRUE(Abrir(kLista));
        }

        EXPECT_TRUE(LeerFilasHasta(lista, -1));
        EscucharConexionPerdida({});
        QCoreApplication::processEvents();
        EXPECT_EQ(lista.rowCount(), kFilasLista);
        EXPECT_EQ(lista.data(lista.index(kFilasLista - 1, 0)).toInt(), kFilasLista - 1);
        EXPECT_FALSE(lista.incompleta());
        EXPECT_EQ(incompletas, 0);
        EXPECT_EQ(vista.currentIndex().row(), 300);
        EXPECT_EQ(avisos > 0, c.porElOyente);
        EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty()) << DialogosGuionados::instancia().ultimoTexto().toStdString();
        DialogosGuionados::instancia().limpiar();
    }
}

// A list that cannot run its statement again (the server stays down, or its
// caller ran the statement) says once, at its first scroll past the rows
// read, that it must be read again and how; it asks nothing more after that.
TEST_F(ListasLectura, UnaListaQueNoPuedeReleerLoDiceUnaVez)
{
    const struct {
        const char* caso;
        bool servidorCaido;
    } casos[] = {
        {"servidor caído", true},
        {"sentencia del llamador", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        if (!servidor.activo()) {
            ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        }
        ASSERT_TRUE(Abrir(kLista));
        TModeloPorPartes lista;
        int incompletas = 0;
        QObject::connect(&lista, &TModeloPorPartes::quedoIncompleta, [&] { ++incompletas; });
        if (c.servidorCaido) {
            lista.abrir(Lista(), QStringLiteral("select id, n, txt from filas order by id"));
        } else {
            QSqlQuery q(Lista());
            ASSERT_TRUE(q.exec(QStringLiteral("select id, n, txt from filas order by id")));
            lista.abrir(std::move(q));
        }
        ASSERT_TRUE(lista.canFetchMore());

        servidor.parar();
        if (!c.servidorCaido) {
            ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
            ASSERT_TRUE(Abrir(kLista));
        }
        LeerFilasHasta(lista, -1);
        lista.fetchMore();
        QCoreApplication::processEvents();
        EXPECT_TRUE(lista.incompleta());
        EXPECT_FALSE(lista.canFetchMore());
        // The rows the client library held ahead are shown; no more.
        EXPECT_LT(lista.rowCount(), kFilasLista);
        EXPECT_EQ(incompletas, 1);
        ASSERT_EQ(DialogosGuionados::instancia().mensajes.size(), 1);
        const QString texto = DialogosGuionados::instancia().ultimoTexto();
        EXPECT_TRUE(texto.contains(QStringLiteral("ciérrela y ábrala de nuevo"))) << texto.toStdString();
        DialogosGuionados::instancia().limpiar();
    }
}

}  // namespace
