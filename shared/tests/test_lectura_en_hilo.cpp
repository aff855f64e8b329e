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

}  // namespace
