// A report's long read runs on a connection of its own. When the server takes
// no new attachment, the read is an error the operator is told of, never a
// read on the window's connection that would hold the window as long. A
// thread opens its own connection from the window connection's settings,
// never from the window's connection itself.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/lectura_en_hilo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

TEST(LecturaEnHilo, SinConexionPropiaEsUnErrorYNoUnaLecturaEnLaVentana)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString ruta = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(ruta);
    RelevoContado relevo(servidor.puerto());
    ASSERT_TRUE(relevo.iniciar());
    const QString nombre = QStringLiteral("lectura-ventana");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta), error))
        << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        const std::thread::id aqui = std::this_thread::get_id();
        const struct {
            const char* caso;
            bool abierta;
        } casos[] = {{"el servidor toma conexiones", true}, {"el servidor no toma ninguna nueva", false}};
        for (const auto& c : casos) {
            SCOPED_TRACE(c.caso);
            relevo.puerta(c.abierta ? RelevoContado::Puerta::Abierta : RelevoContado::Puerta::Cerrada);
            int lecturas = 0;
            bool enEsteHilo = false;
            QString texto;
            try {
                LeerEnHilo(
                    db,
                    [&](QSqlDatabase propia, const AvanceHilo&) {
                        ++lecturas;
                        enEsteHilo = std::this_thread::get_id() == aqui;
                        EXPECT_EQ(ValorUnico(propia, QStringLiteral("select count(*) from rdb$database")).toInt(), 1);
                    },
                    [](int, int) {}, [] { return true; });
            } catch (const ErrorBaseDatos& e) {
                texto = e.texto();
            }
            EXPECT_EQ(lecturas, c.abierta ? 1 : 0);
            EXPECT_FALSE(enEsteHilo);
            EXPECT_EQ(texto.startsWith(QStringLiteral("No se puede abrir una conexión para la lectura: ")), !c.abierta)
                << texto.toStdString();
        }
        // The window's own connection was left as it was.
        EXPECT_EQ(ValorUnico(db, QStringLiteral("select 1 from rdb$database")).toInt(), 1);
    }
    prueba::CerrarConexiones({nombre});
}

// The thread's connection is opened from settings taken on the window's
// thread. Taken from the window's connection by its name on the thread (a
// clone), it held that connection for a moment, and a window removing it
// then (a reconnection) left the thread's copy the last one, ending its
// driver on the wrong thread. Here the window's connection is gone before
// the first request: the thread needs nothing of it.
TEST(LecturaEnHilo, LaConsultaEnHiloNoTomaLaConexionDeLaVentana)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString nombre = QStringLiteral("ventana-consulta");
    std::unique_ptr<TConsultaEnHilo> consulta;
    {
        QSqlDatabase db = prueba::AbrirCopiaBaseDatos(tmp.path() + QStringLiteral("/kormant.fdb"), quorvex::M, nombre);
        ASSERT_TRUE(db.isOpen());
        consulta = std::make_unique<TConsultaEnHilo>(db);
    }
    prueba::CerrarConexiones({nombre});
    ASSERT_FALSE(QSqlDatabase::contains(nombre));

    bool respondida = false;
    TConsultaEnHilo::Filas filas;
    QString error;
    consulta->pedir(QList<TConsultaEnHilo::Sentencia>{{QStringLiteral("select count(*) from rdb$database"), {}}},
                    [&](const TConsultaEnHilo::Filas& f, const QString& e) {
                        filas = f;
                        error = e;
                        respondida = true;
                    });
    ASSERT_TRUE(prueba::EsperarConEventos([&] { return respondida; }, 120000));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(filas.size(), 1);
    EXPECT_EQ(filas.first().value(0).toInt(), 1);
    EXPECT_FALSE(QSqlDatabase::contains(nombre)) << "the window's connection is not made again by the thread";
}

// The thread's own connection outlives a server restart: the request after
// it opens the connection again and answers. While the server is down a
// request answers the loss, as a failure of a lost link the window can tell;
// once the server is back, the next request answers again.
TEST(LecturaEnHilo, LaConsultaEnHiloVuelveAAbrirSuConexionTrasUnaPerdida)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    QDir().mkpath(servidor.carpetaDatos());
    const QString ruta = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(ruta);
    const QString nombre = QStringLiteral("ventana-perdida");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, servidor.cadena(ruta), error)) << error.toStdString();
    std::unique_ptr<TConsultaEnHilo> consulta;
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        consulta = std::make_unique<TConsultaEnHilo>(db);
    }
    // The thread needs nothing of the window's connection.
    prueba::CerrarConexiones({nombre});
    const auto reiniciar = [&] {
        servidor.parar();
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    };
    const struct {
        const char* caso;
        std::function<void()> antes;
        bool responde;
    } casos[] = {
        {"servidor en marcha", [] {}, true},
        {"tras reiniciar el servidor", reiniciar, true},
        {"con el servidor parado", [&] { servidor.parar(); }, false},
        {"aún parado", [] {}, false},
        {"con el servidor de vuelta", [&] { ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString(); }, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        c.antes();
        bool respondida = false;
        TConsultaEnHilo::Filas filas;
        QString texto;
        bool perdida = false;
        bool conFallo = false;
        consulta->pedir(QList<TConsultaEnHilo::Sentencia>{{QStringLiteral("select count(*) from rdb$database"), {}}},
                        [&](const TConsultaEnHilo::Filas& f, const QString& e) {
                            filas = f;
                            texto = e;
                            conFallo = bool(consulta->fallo());
                            try {
                                if (conFallo)
                                    std::rethrow_exception(consulta->fallo());
                            } catch (const ErrorBaseDatos& ex) {
                                perdida = ex.conexionPerdida();
                            }
                            respondida = true;
                        });
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return respondida; }, 120000));
        EXPECT_FALSE(consulta->fallo()) << "the failure outlives its answer";
        if (c.responde) {
            EXPECT_TRUE(texto.isEmpty()) << texto.toStdString();
            ASSERT_EQ(filas.size(), 1);
            EXPECT_EQ(filas.first().value(0).toInt(), 1);
        } else {
            EXPECT_FALSE(texto.isEmpty());
            EXPECT_TRUE(filas.isEmpty());
            EXPECT_TRUE(conFallo);
            EXPECT_TRUE(perdida) << texto.toStdString();
        }
    }
    consulta.reset();
    EXPECT_TRUE(prueba::EsperarConEventos([] { return TConsultaEnHilo::HilosSueltos() == 0; }, 180000));
}

}  // namespace
