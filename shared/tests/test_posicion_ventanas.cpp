#include "platform/archivo_ini.h"
#include "shared/posicion_ventanas.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(PosicionVentanas, AjusteALasPantallas)
{
    const QRect portatil(0, 0, 1366, 728);        // 1366×768 less a 40 px panel
    const QRect segunda(1366, 0, 1920, 1080);
    const struct {
        const char* caso;
        QRect r;
        QList<QRect> zonas;
        QMargins marco;
        QRect esperado;
    } casos[] = {
        {"dentro, sin cambios", {100, 120, 1024, 600}, {portatil}, {}, {100, 120, 1024, 600}},
        {"bajó de la pantalla", {100, 400, 1024, 600}, {portatil}, {}, {100, 128, 1024, 600}},
        {"con su marco", {100, 400, 1024, 600}, {portatil}, {4, 26, 4, 4}, {100, 124, 1024, 600}},
        {"barra de título fuera por arriba", {100, 10, 800, 600}, {portatil}, {4, 26, 4, 4}, {100, 26, 800, 600}},
        {"a la izquierda", {-900, 50, 800, 600}, {portatil}, {}, {0, 50, 800, 600}},
        {"mayor que la pantalla", {50, 50, 2000, 1000}, {portatil}, {}, {0, 0, 1366, 728}},
        {"en la segunda pantalla", {1500, 100, 800, 600}, {portatil, segunda}, {}, {1500, 100, 800, 600}},
        {"monitor que ya no está", {4000, 100, 800, 600}, {portatil}, {}, {566, 100, 800, 600}},
        {"lejos de todas: a la principal", {-5000, -5000, 800, 600}, {portatil, segunda}, {}, {0, 0, 800, 600}},
        {"sin pantallas", {5, 5, 10, 10}, {}, {}, {5, 5, 10, 10}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(AjustarAPantallas(c.r, c.zonas, c.marco), c.esperado) << c.caso;
}

namespace {
// Opens a main window with the stored placement, shows it, and saves it as a
// clean exit does.
QRect abrirYCerrar(const QString& rutaIni)
{
    ArchivoIni ini(rutaIni);
    ini.cargar();
    QMainWindow w;
    w.setMinimumSize(300, 200);
    RestaurarPosicionVentana(&w, ini, QStringLiteral("FormMain"), QSize(640, 480), true);
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(50);
    const QRect visto = w.geometry();
    w.close();
    GuardarPosicionVentana(&w, ini, QStringLiteral("FormMain"), true);
    EXPECT_TRUE(ini.guardar());
    return visto;
}

QRect guardada(const QString& rutaIni)
{
    ArchivoIni ini(rutaIni);
    ini.cargar();
    return {ini.leerEntero("FormMain", "Left"), ini.leerEntero("FormMain", "Top"), ini.leerEntero("FormMain", "Width"),
            ini.leerEntero("FormMain", "Height")};
}
}  // namespace

// Opening and closing again and again leaves the window where it was.
TEST(PosicionVentanas, AbrirYCerrarNoMueveLaVentana)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/prueba.ini";
    {
        ArchivoIni ini(ruta);
        ini.escribirEntero("FormMain", "Left", 40);
        ini.escribirEntero("FormMain", "Top", 60);
        ini.escribirEntero("FormMain", "Width", 500);
        ini.escribirEntero("FormMain", "Height", 300);
        ASSERT_TRUE(ini.guardar());
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(abrirYCerrar(ruta), QRect(40, 60, 500, 300)) << "run " << i;
        EXPECT_EQ(guardada(ruta), QRect(40, 60, 500, 300)) << "run " << i;
    }
}

// A placement stored on a larger or another screen comes back onto this one.
TEST(PosicionVentanas, PosicionFueraDeLaPantallaVuelveAElla)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/prueba.ini";
    const QRect zona = ZonasDisponiblesPantallas().value(0);
    ASSERT_FALSE(zona.isEmpty());
    for (const QPoint& fuera : {QPoint(zona.right() + 500, zona.bottom() + 500), QPoint(-3000, 40), QPoint(20, zona.bottom() - 10)}) {
        ArchivoIni ini(ruta);
        ini.escribirEntero("FormMain", "Left", fuera.x());
        ini.escribirEntero("FormMain", "Top", fuera.y());
        ini.escribirEntero("FormMain", "Width", 400);
        ini.escribirEntero("FormMain", "Height", 250);
        ASSERT_TRUE(ini.guardar());
        const QRect visto = abrirYCerrar(ruta);
        EXPECT_TRUE(zona.contains(visto)) << fuera.x() << "," << fuera.y();
        EXPECT_EQ(visto.size(), QSize(400, 250));
        EXPECT_EQ(guardada(ruta), visto);
    }
}
