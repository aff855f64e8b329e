// The watch over the main connection when a statement of the window
// thread's finds the attachment lost (a private server restarted under an
// open connection, behind a relay that delays every packet): the
// operator's work opens the connection again there and then and goes on,
// since it waits for it anyway; the program's own work does not attach on
// the window thread over a link that is not quick, its statement fails,
// and the connection comes back by the watch's own thread, with nobody
// asking.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "shared/vigia_conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlDriver>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Far beyond what a reconnection takes, even on a loaded machine.
constexpr int kPlazoVigiaPropia = 120000;

class VigiaConexionPropia : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        ruta_ = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(ruta_);
        relevo_ = std::make_unique<RelevoContado>(servidor_.puerto());
        ASSERT_TRUE(relevo_->iniciar());
        prueba::CerrarConexiones({kConexionPrincipal});
        const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(relevo_->puerto()).arg(ruta_);
        QString error;
        ASSERT_TRUE(prueba::EsperarCondicion([&] { return AbrirConexionFB(kConexionPrincipal, cadena, error); }, kPlazoVigiaPropia, 500))
            << error.toStdString();
    }
    void TearDown() override
    {
        prueba::CerrarConexiones({kConexionPrincipal});
        relevo_.reset();
    }

    ServidorFirebirdPrueba servidor_;
    QString ruta_;
    std::unique_ptr<RelevoContado> relevo_;
};

TEST_F(VigiaConexionPropia, SoloElTrabajoDelOperadorReabreEnSuHiloUnEnlaceLento)
{
    QSqlDatabase db = ConexionPrincipal();
    // The probe's turns come only when asked: the link is measured by the
    // question the window thread asks of a loss just found.
    TVigiaConexion vigia(kConexionPrincipal, 0, 60000);
    relevo_->retrasar(100, 200);
    int perdidas = 0, recuperadas = 0;
    QObject::connect(&vigia, &TVigiaConexion::perdida, [&] { ++perdidas; });
    QObject::connect(&vigia, &TVigiaConexion::recuperada, [&] { ++recuperadas; });
    const struct {
        const char* quien;
        bool desatendido;
    } casos[] = {{"el propio programa", true}, {"el operador", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.quien);
        ASSERT_FALSE(vigia.Perdida());
        const int dichas = recuperadas;
        servidor_.parar();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        std::optional<QVariant> leido;
        bool perdidaEnLaSentencia = false;
        {
            std::optional<TrabajoDesatendido> desatendido;
            if (c.desatendido)
                desatendido.emplace();
            try {
                leido = ValorUnico(db, QStringLiteral("select count(*) from rdb$relations"));
            } catch (const ErrorBaseDatos& e) {
                perdidaEnLaSentencia = e.conexionPerdida();
            }
        }
        EXPECT_EQ(perdidas, dichas + 1);
        if (c.desatendido) {
            // Its statement fails as lost, and nothing was attached here.
            EXPECT_FALSE(leido);
            EXPECT_TRUE(perdidaEnLaSentencia);
            EXPECT_TRUE(vigia.Perdida());
            EXPECT_EQ(recuperadas, dichas);
            // The probe asks at once and the watch's thread opens it again.
            ASSERT_TRUE(prueba::EsperarConEventos([&] { return recuperadas == dichas + 1; }, kPlazoVigiaPropia)) << vigia.UltimoError().toStdString();
            EXPECT_EQ(db.driver()->thread(), QThread::currentThread());
        } else {
            // Opened again at once, and the read ran on the new attachment.
            ASSERT_TRUE(leido);
            EXPECT_GT(leido->toInt(), 0);
            EXPECT_FALSE(vigia.Perdida());
            EXPECT_EQ(recuperadas, dichas + 1);
        }
        EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    }
}

// Each time the probe attaches anew, the connection's own attachment is asked
// once whether it outlived the probe's. Over a link of 1-2 s per packet that
// question is asked on the watch's thread: the window's loop keeps turning,
// a connection that went with the server is told lost and comes back, one
// that did not is told nothing; the operator's work that needs the
// connection meanwhile waits for that one question, the program's own work
// finds it away.
TEST_F(VigiaConexionPropia, LaPreguntaTrasUnAdjuntoNuevoDeLaSondaNoDetieneLaVentana)
{
    const struct {
        const char* caso;
        bool reiniciado;   // the server restarted under the connection first
        bool operador;     // the operator's work fetches the connection during the question
        bool enPasos;      // the probe answers while work of this thread lets the loop turn, or runs its own, and goes on
    } casos[] = {
        {"servidor intacto", false, false, false},
        {"servidor reiniciado", true, false, false},
        {"el operador pide la conexión durante la pregunta", false, true, false},
        {"la sonda responde durante un trabajo que deja girar el bucle", false, false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        relevo_->retrasar(0, 0);
        QSqlDatabase db = ConexionPrincipal();
        ASSERT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
        if (c.reiniciado) {
            servidor_.parar();
            ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        }
        relevo_->retrasar(1000, 2000);
        const prueba::PulsoBucle pulso;
        TVigiaConexion vigia(kConexionPrincipal, 500, 500);
        int perdidas = 0, recuperadas = 0;
        QObject::connect(&vigia, &TVigiaConexion::perdida, [&] { ++perdidas; });
        QObject::connect(&vigia, &TVigiaConexion::recuperada, [&] { ++recuperadas; });
        bool avalando = false, atendido = false;
        qint64 pausaAntesDelOperador = -1;
        QTimer mirar;
        QObject::connect(&mirar, &QTimer::timeout, [&] {
            if (!vigia.Avalando() || atendido)
                return;
            avalando = true;
            if (!c.operador)
                return;
            atendido = true;
            pausaAntesDelOperador = pulso.mayorPausa();
            {
                const TrabajoDesatendido desatendido;
                EXPECT_FALSE(ConexionPrincipal().isValid());
                EXPECT_FALSE(vigia.Disponible());
            }
            const QSqlDatabase suya = ConexionPrincipal();
            ASSERT_TRUE(suya.isValid());
            EXPECT_FALSE(vigia.Avalando());
            EXPECT_EQ(suya.driver()->thread(), QThread::currentThread());
            EXPECT_GT(ValorUnico(suya, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
        });
        mirar.start(5);
        if (c.enPasos) {
            // Work of this thread run from the window's loop that runs a
            // loop of its own (a wait for the network, for a reading
            // thread) and goes on with the connection it holds: the
            // connection is not lent from inside it, whatever the probe
            // says meanwhile.
            QElapsedTimer reloj;
            reloj.start();
            int fuera = 0;
            QEventLoop exterior;
            QTimer::singleShot(0, &exterior, [&] {
                QEventLoop propio;
                QTimer vigilar;
                QObject::connect(&vigilar, &QTimer::timeout, [&] {
                    if (db.driver()->thread() != QThread::currentThread() || vigia.Avalando())
                        ++fuera;
                    if (vigia.Sondeos() >= 2 || reloj.elapsed() > kPlazoVigiaPropia)
                        propio.quit();
                });
                vigilar.start(5);
                propio.exec();
                exterior.quit();
            });
            exterior.exec();
            EXPECT_EQ(fuera, 0);
            ASSERT_GE(vigia.Sondeos(), 2);
            ASSERT_EQ(db.driver()->thread(), QThread::currentThread());
            // Nor from inside work that lets the loop turn between its steps.
            while (vigia.Sondeos() < 4 && reloj.elapsed() < kPlazoVigiaPropia) {
                QCoreApplication::processEvents();
                ASSERT_EQ(db.driver()->thread(), QThread::currentThread());
                ASSERT_FALSE(vigia.Avalando());
                QThread::yieldCurrentThread();
            }
            ASSERT_GE(vigia.Sondeos(), 4);
        }
        // The probe attaches (several round trips), then the question runs
        // and its answer comes back (at once from an attachment the server
        // has closed, and the connection is opened again).
        ASSERT_TRUE(prueba::EsperarConEventos(
            [&] { return (c.reiniciado ? recuperadas == 1 : avalando) && !vigia.Avalando() && !vigia.Reabriendo() && recuperadas == perdidas; }, kPlazoVigiaPropia))
            << vigia.UltimoError().toStdString();
        mirar.stop();
        EXPECT_EQ(perdidas, c.reiniciado ? 1 : 0);
        EXPECT_EQ(recuperadas, perdidas);
        EXPECT_FALSE(vigia.Perdida());
        EXPECT_LT(c.operador ? pausaAntesDelOperador : pulso.mayorPausa(), 2000);
        EXPECT_EQ(db.driver()->thread(), QThread::currentThread());
        EXPECT_GT(ValorUnico(db, QStringLiteral("select count(*) from rdb$relations")).toInt(), 0);
    }
}

}  // namespace
