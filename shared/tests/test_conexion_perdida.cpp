// A lost attachment is told apart from any other failure: by the error of a
// statement on it, and by a question on the attachment itself, through a real
// server stopped and started again under an open connection.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/vigia_conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

TEST(ConexionPerdida, TextosDeLaBibliotecaCliente)
{
    struct Caso {
        const char* texto;
        bool perdida;
    };
    const Caso casos[] = {
        {"Error writing data to the connection.", true},
        {"Error reading data from the connection.", true},
        {"Unable to complete network request to host \"127.0.0.1\".\nFailed to establish a connection.", true},
        {"connection shutdown", true},
        {"Connection lost to database", true},
        {"Dynamic SQL Error\nSQL error code = -104\nToken unknown - line 1, column 8\nfrom", false},
        {"update conflicts with concurrent update\nconcurrent transaction number is 12", false},
        {"violation of PRIMARY or UNIQUE KEY constraint \"PK_X\" on table \"X\"", false},
        {"", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(EsConexionPerdida(QString::fromUtf8(c.texto)), c.perdida) << c.texto;
}

// A database copy served by a private server.
class ConexionPerdidaServidor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        QDir().mkpath(servidor.carpetaDatos());
        ruta_ = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_);
    }
    QString cadena() const { return servidor.cadena(ruta_); }
    ServidorFirebirdPrueba servidor;
    QString ruta_;
};

TEST_F(ConexionPerdidaServidor, UnReinicioDelServidorSeNotaEnElAdjuntoYEnLaSentencia)
{
    const QString nombre = QStringLiteral("perdida");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        EXPECT_TRUE(AdjuntoVivo(db));
        // A statement that fails on a living attachment is not a loss.
        QSqlQuery mala(db);
        EXPECT_FALSE(mala.exec(QStringLiteral("select nada from ninguna_tabla")));
        EXPECT_FALSE(EsConexionPerdida(mala.lastError())) << TextoErrorSQL(mala.lastError()).toStdString();
        EXPECT_TRUE(AdjuntoVivo(db));

        servidor.parar();
        ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
        // The driver still says open; the attachment says otherwise.
        EXPECT_TRUE(db.isOpen());
        EXPECT_FALSE(AdjuntoVivo(db));
        try {
            ValorUnico(db, QStringLiteral("select count(*) from rdb$relations"));
            ADD_FAILURE() << "a statement on a lost attachment ran";
        } catch (const ErrorBaseDatos& e) {
            EXPECT_TRUE(e.conexionPerdida()) << e.texto().toStdString();
        }
    }
    // Opened again, the same connection works.
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        EXPECT_TRUE(AdjuntoVivo(db));
        EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    }
    // A server that is down refuses a new attachment with a loss too.
    servidor.parar();
    EXPECT_FALSE(ProbarConexion(cadena(), error));
    EXPECT_TRUE(EsConexionPerdida(error)) << error.toStdString();
    QuitarConexion(nombre);
}

// A watched connection after a restart of the server: the first read, the
// first dataset and the first transaction find the attachment lost, and run
// on a new one opened there and then; a write that met the lost attachment
// is not run again (its error reaches the caller), yet the connection it
// leaves works.
TEST_F(ConexionPerdidaServidor, LaVigilanciaReabreParaLeerYNuncaRepiteUnaEscritura)
{
    const QString nombre = QStringLiteral("vigilada");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, cadena(), error)) << error.toStdString();
    {
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        Ejecutar(db, QStringLiteral("insert into zones (code, name) values (1, 'Norte')"));
        TVigiaConexion vigia(nombre, 0, 60000);
        int recuperadas = 0, perdidas = 0;
        QObject::connect(&vigia, &TVigiaConexion::recuperada, [&] { ++recuperadas; });
        QObject::connect(&vigia, &TVigiaConexion::perdida, [&] { ++perdidas; });
        const auto zonas = [&] { return ValorUnico(db, QStringLiteral("select count(*) from zones")).toInt(); };

        const struct {
            const char* paso;
            std::function<void()> trabajo;
        } casos[] = {
            {"lectura", [&] { EXPECT_EQ(zonas(), 1); }},
            {"conjunto",
             [&] {
                 TConjuntoDatos c(nullptr, QStringLiteral("select name from zones"), nombre);
                 c.abrir();
                 EXPECT_EQ(c.rowCount(), 1);
             }},
            {"transacción",
             [&] {
                 Transaccion t(db);
                 Ejecutar(db, QStringLiteral("update zones set name = 'Norte' where code = 1"));
                 t.confirmar();
             }},
            {"escritura",
             [&] {
                 try {
                     Ejecutar(db, QStringLiteral("insert into zones (code, name) values (2, 'Sur')"));
                     ADD_FAILURE() << "a write ran on a lost attachment";
                 } catch (const ErrorBaseDatos& e) {
                     EXPECT_TRUE(e.conexionPerdida()) << e.texto().toStdString();
                 }
                 EXPECT_EQ(zonas(), 1);
             }},
        };
        int vuelta = 0;
        for (const auto& c : casos) {
            SCOPED_TRACE(c.paso);
            servidor.parar();
            ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
            ASSERT_FALSE(AdjuntoVivo(db));
            try {
                c.trabajo();
            } catch (const ErrorBaseDatos& e) {
                ADD_FAILURE() << e.texto().toStdString();
            }
            EXPECT_TRUE(AdjuntoVivo(db));
            EXPECT_EQ(recuperadas, ++vuelta);
        }
        // Never unreachable: the server was back each time.
        EXPECT_EQ(perdidas, 0);
        EXPECT_FALSE(vigia.Perdida());
    }
    QuitarConexion(nombre);
}

}   // namespace
