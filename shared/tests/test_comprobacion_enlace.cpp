// The start's data check asks the server of its data source before anything
// attaches. On a thread of its own (a start's check thread) it waits on a
// slow link as the database watch does, so that a program starts over it;
// on the window's thread it stays brief. Through a real private server and
// a relay that delays every packet.
#include "shared/conexion.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/relevo_contado.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

class ComprobacionEnlace : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        ASSERT_TRUE(servidor_.iniciar()) << servidor_.error().toStdString();
        QDir().mkpath(servidor_.carpetaDatos());
        fichero_ = servidor_.carpetaDatos() + QStringLiteral("/kormant.fdb");
        prueba::CopiarBaseDatos(fichero_);
    }

    ServidorFirebirdPrueba servidor_;
    QString fichero_;
};

// A link whose round trips (7 to 9 s) are longer than the fixed question's
// 6 s. Checked on a thread of its own, the server answers and the check
// goes on (the link turns quick once the check's attachments begin, so
// that they take no minutes); checked on the window's thread, the server is
// told unreachable within the fixed deadline rather than hold the window.
TEST_F(ComprobacionEnlace, SoloFueraDeLaVentanaSeEsperaAUnEnlaceLento)
{
    const struct {
        const char* nombre;
        bool hiloPropio;
    } casos[] = {{"en un hilo propio", true}, {"en el hilo de la ventana", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        RelevoContado lento(servidor_.puerto());
        ASSERT_TRUE(lento.iniciar());
        lento.retrasar(3500, 4500);
        lento.alLlegarA(1, [&lento] { lento.retrasar(0, 0); });
        const QString destino = QStringLiteral("127.0.0.1/%1:%2").arg(lento.puerto()).arg(fichero_);
        prueba::EscribirDSN(QStringLiteral("KORMANT"), destino);
        ComprobacionInicial r;
        QElapsedTimer reloj;
        reloj.start();
        if (c.hiloPropio) {
            std::unique_ptr<QThread> hilo(QThread::create([&r] { r = ComprobarDatosInicial(QStringLiteral("KORMANT")); }));
            hilo->start();
            hilo->wait();
        } else {
            r = ComprobarDatosInicial(QStringLiteral("KORMANT"));
        }
        EXPECT_EQ(r.destino, destino);
        if (c.hiloPropio) {
            EXPECT_TRUE(r.inalcanzable.isEmpty()) << r.inalcanzable.toStdString();
            EXPECT_GT(lento.idasYVueltas(), 0) << "the check did not go on to attach";
        } else {
            EXPECT_TRUE(r.inalcanzable.contains(QStringLiteral("no responde"))) << r.inalcanzable.toStdString();
            // The fixed question's 6 s, with room for a loaded machine.
            EXPECT_LT(reloj.elapsed(), 15000);
        }
    }
}
