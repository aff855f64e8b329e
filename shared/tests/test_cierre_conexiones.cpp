// Closing a connection leaves nothing of it in the engine, whatever query
// objects still hold a transaction of their own on it: on the embedded
// engine and through a Firebird server. The counts are read from a separate
// connection, each in a transaction of its own (the monitoring tables show a
// snapshot per transaction).
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

struct Recuento {
    int adjuntos = -1;
    int transacciones = -1;
    bool operator==(const Recuento&) const = default;
};

// What a piece of code leaves on a connection: a query object that lives on
// after the close, or nothing (the connection's own transaction left open).
struct Caso {
    const char* nombre;
    std::function<void(QSqlDatabase, std::optional<QSqlQuery>&)> dejar;
};

const Caso kCasos[] = {
    {"select leído a medias",
     [](QSqlDatabase db, std::optional<QSqlQuery>& q) {
         q.emplace(db);
         q->exec("select id from caps");
         Siguiente(*q);
     }},
    {"select leído entero y terminado",
     [](QSqlDatabase db, std::optional<QSqlQuery>& q) {
         q.emplace(db);
         q->exec("select id from caps");
         while (Siguiente(*q)) {
         }
         q->finish();
     }},
    {"update or insert … returning fuera de una Transaccion",
     [](QSqlDatabase db, std::optional<QSqlQuery>& q) {
         q.emplace(db);
         q->exec("update or insert into caps (id, username) values (0, 'x') matching (id) returning id");
     }},
    {"sentencia que falló",
     [](QSqlDatabase db, std::optional<QSqlQuery>& q) {
         q.emplace(db);
         q->prepare("insert into caps (id) values (?)");
         q->addBindValue(QStringLiteral("no es un número"));
         q->exec();
     }},
    {"transacción de la conexión sin terminar",
     [](QSqlDatabase db, std::optional<QSqlQuery>&) {
         db.transaction();
         QSqlQuery(db).exec("select id from caps");
     }},
};

class CierreConexiones : public prueba::ConBaseDatos {
protected:
    // Attachments and transactions on the database other than the
    // counting connection's own.
    Recuento Ajenos()
    {
        Recuento r;
        r.adjuntos = ValorUnico(db(), "select count(*) from mon$attachments where mon$system_flag = 0 "
                                      "and mon$attachment_id <> current_connection")
                         .toInt();
        // A server's own workers (garbage collector, cache writer) keep
        // system attachments and transactions of their own.
        r.transacciones = ValorUnico(db(), "select count(*) from mon$transactions t join mon$attachments a on "
                                           "a.mon$attachment_id = t.mon$attachment_id where a.mon$system_flag = 0 "
                                           "and t.mon$attachment_id <> current_connection")
                              .toInt();
        return r;
    }

    // The counts once they are `esperado`, or the last ones read. A server
    // ends an attachment its client has let go in its own time: on a loaded
    // machine it still shows a moment after the close returned.
    Recuento AjenosAlLlegarA(const Recuento& esperado)
    {
        Recuento r;
        prueba::EsperarCondicion(
            [&] {
                r = Ajenos();
                return r == esperado;
            },
            60000, 50);
        return r;
    }

    QSqlDatabase Abrir(const QString& nombre, const QString& ruta)
    {
        QString error;
        EXPECT_TRUE(AbrirConexionFB(nombre, ruta, error)) << error.toStdString();
        return QSqlDatabase::database(nombre, false);
    }

    // Every case, closed by each of the three ways the programs let a
    // connection go, on the database `ruta` (a file or a server's string).
    void Recorrer(const QString& ruta)
    {
        const Recuento nada{0, 0};
        ASSERT_EQ(AjenosAlLlegarA(nada), nada);
        const int forzadosAntes = CierresForzados();
        int forzados = 0;
        for (const Caso& c : kCasos) {
            SCOPED_TRACE(c.nombre);
            // Closed, then the query goes.
            {
                std::optional<QSqlQuery> q;
                QSqlDatabase x = Abrir("x", ruta);
                c.dejar(x, q);
                EXPECT_EQ(Ajenos().adjuntos, 1);
                CerrarConexion(x);
                EXPECT_EQ(AjenosAlLlegarA(nada), nada);
                forzados += q ? 1 : 0;
                // The query outlives its attachment without harm and fails.
                if (q) {
                    EXPECT_FALSE(q->exec("select 1 from rdb$database"));
                }
            }
            QuitarConexion("x");
            // Removed while the query still lives.
            {
                std::optional<QSqlQuery> q;
                c.dejar(Abrir("y", ruta), q);
                QuitarConexion("y");
                EXPECT_FALSE(QSqlDatabase::contains("y"));
                EXPECT_EQ(AjenosAlLlegarA(nada), nada);
                forzados += q ? 1 : 0;
            }
            // Opened again on the same name: the old attachment goes whole.
            {
                std::optional<QSqlQuery> q;
                c.dejar(Abrir("z", ruta), q);
                Abrir("z", ruta);
                EXPECT_EQ(AjenosAlLlegarA(Recuento{1, 0}), (Recuento{1, 0}));
                forzados += q ? 1 : 0;
            }
            QuitarConexion("z");
            EXPECT_EQ(AjenosAlLlegarA(nada), nada);
        }
        EXPECT_EQ(CierresForzados() - forzadosAntes, forzados);
        // Each forced close is noted in the error log with the connection's name.
        QFile log(RutaRegistroErrores());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("Conexión x cerrada con consultas abiertas")),
                  forzados / 3);
    }
};

TEST_F(CierreConexiones, NadaQuedaEnElMotorEmbebido)
{
    // Why the closing helper exists: Qt's own close leaves the attachment
    // and the query's transaction in the engine for good.
    {
        std::optional<QSqlQuery> q;
        QSqlDatabase x = Abrir("solo-qt", ruta_);
        kCasos[0].dejar(x, q);
        x.close();
        q.reset();
        EXPECT_EQ(Ajenos(), (Recuento{1, 1}));
    }
    QSqlDatabase::removeDatabase("solo-qt");
    Ejecutar(db(), "delete from mon$attachments where mon$attachment_id <> current_connection");
    ASSERT_EQ(Ajenos(), (Recuento{0, 0}));

    Recorrer(ruta_);
}

TEST_F(CierreConexiones, NadaQuedaEnElServidor)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString enServidor = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(enServidor);
    // The counts come through the server too.
    QString error;
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, servidor.cadena(enServidor), error)) << error.toStdString();
    Recorrer(servidor.cadena(enServidor));
}

// A form's dataset keeps its rows, and no transaction, once opened: a form
// left open does not hold back the engine's cleaning of old record versions.
TEST_F(CierreConexiones, UnConjuntoAbiertoNoRetieneTransaccion)
{
    {
        QSqlDatabase x = Abrir("conjunto", ruta_);
        Ejecutar(x, "insert into zones (name) values ('Norte')");
        Ejecutar(x, "insert into zones (name) values ('Sur')");
        // Besides the counting query's own.
        const auto propias = [&] {
            return ValorUnico(x, "select count(*) from mon$transactions where mon$attachment_id = current_connection").toInt() - 1;
        };
        TConjuntoDatos zonas(nullptr, "select code, name from zones order by name", "conjunto");
        zonas.abrir();
        EXPECT_EQ(propias(), 0);
        ASSERT_EQ(zonas.rowCount(), 2);
        EXPECT_TRUE(zonas.irA(1));
        EXPECT_EQ(TextoBD(zonas.campo("name")), "Sur");
        EXPECT_EQ(propias(), 0);
        // Inside a caller's transaction it reads what that one wrote, and
        // the transaction stays the caller's to end.
        {
            Transaccion t(x);
            Ejecutar(x, "insert into zones (name) values ('Este')");
            zonas.abrir();
            EXPECT_EQ(zonas.rowCount(), 3);
            EXPECT_TRUE(TransaccionAbierta(x));
            t.confirmar();
        }
        EXPECT_EQ(propias(), 0);
        EXPECT_EQ(zonas.rowCount(), 3);
    }
    QuitarConexion("conjunto");
}

}  // namespace
