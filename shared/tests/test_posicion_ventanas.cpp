#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_x_prueba.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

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

namespace {
// A window whose contents ask more than a 1366×768 screen: a row of fixed
// 1490 px, as the report preview's tool bar used to be.
class VentanaAncha : public QWidget {
public:
    explicit VentanaAncha(int ancho, int alto)
    {
        auto* capa = new QHBoxLayout(this);
        auto* contenido = new QWidget(this);
        contenido->setMinimumSize(ancho, alto);
        capa->addWidget(contenido);
    }
};

// A dialog that sizes itself when shown, as a message box with one long line.
class DialogoQueCrece : public QDialog {
protected:
    void showEvent(QShowEvent* e) override
    {
        QDialog::showEvent(e);
        setFixedSize(2256, 180);
    }
};

// The frame of `w` on the screen, with the one the filter assumes while the
// window system has not told it yet.
QRect conMarco(const QWidget& w) { return w.geometry().marginsAdded(MarcoVentana(&w)); }
}  // namespace

// Every top-level window is pulled onto the 1366×768 screen of the tests the
// first time it is shown, whatever size and place its form gave it, and is
// left where the user puts it afterwards.
TEST(PosicionVentanas, ElFiltroPoneCadaVentanaEnLaPantalla)
{
    const QRect zona = ZonasDisponiblesPantallas().value(0);
    ASSERT_EQ(zona.size(), QSize(1366, 768)) << "the test main's offscreen screen";

    VentanaAncha ancha(1490, 300);
    ancha.setObjectName(QStringLiteral("ancha"));
    ancha.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ancha));
    EXPECT_TRUE(zona.contains(conMarco(ancha))) << conMarco(ancha).width();
    EXPECT_LE(ancha.minimumWidth(), zona.width());

    QDialog fuera;
    fuera.setGeometry(1200, 700, 500, 300);
    fuera.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fuera));
    EXPECT_TRUE(zona.contains(conMarco(fuera)));
    EXPECT_EQ(fuera.size(), QSize(500, 300));

    DialogoQueCrece crece;
    crece.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&crece));
    EXPECT_TRUE(zona.contains(conMarco(crece))) << conMarco(crece).width();

    // Only the first show: the user's later move is the user's.
    QWidget movida;
    movida.setGeometry(100, 100, 300, 200);
    movida.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&movida));
    movida.hide();
    movida.move(-150, 100);
    movida.show();
    QTest::qWait(20);
    EXPECT_LT(movida.geometry().left(), 0);
}

// Windows that fit are not touched, nor are maximised ones or menus.
TEST(PosicionVentanas, ElFiltroDejaLasQueCaben)
{
    QWidget cabe;
    cabe.setGeometry(200, 150, 640, 480);
    cabe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cabe));
    EXPECT_EQ(cabe.geometry(), QRect(200, 150, 640, 480));

    QMenu menu;
    menu.addAction(QStringLiteral("uno"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_FALSE(menu.property("korPosicionAjustada").toBool());
    menu.close();
}

namespace {
// How long a state of the window manager may take on a loaded machine; a
// wait ends as soon as its state comes.
constexpr int kEsperaVentana = 60000;

// Processes events until `hecho` or `ms`; whether it came.
bool posicion_Esperar(const std::function<bool()>& hecho, int ms = kEsperaVentana)
{
    QDeadlineTimer fin(ms);
    while (!hecho() && !fin.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return hecho();
}

// The client areas' centres at most a few pixels apart (frames differ).
bool posicion_Centrada(const QRect& r, const QRect& sobre) { return (r.center() - sobre.center()).manhattanLength() <= 12; }

// Where the next modal box of the program opens, once the window manager has
// placed it; the box is then closed.
class posicion_Observador : public QObject {
public:
    QRect visto;
    QRect marco;
    explicit posicion_Observador(std::function<bool(const QRect&)> esperado) : esperado_(std::move(esperado))
    {
        connect(&sondeo_, &QTimer::timeout, this, [this] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || !m->isVisible() || !m->windowHandle() || !m->windowHandle()->isExposed())
                return;
            visto = m->geometry();
            marco = m->frameGeometry();
            if (esperado_(visto) || fin_.hasExpired()) {
                sondeo_.stop();
                m->close();
            }
        });
        sondeo_.start(20);
    }

private:
    std::function<bool(const QRect&)> esperado_;
    QTimer sondeo_;
    QDeadlineTimer fin_{kEsperaVentana};
};
}  // namespace

// On a desktop (an X server with a window manager): a dialog and a message
// box open centred over the window they belong to, wherever that window is;
// near an edge they stay within the screen; a dialog of no window opens in
// the middle of the screen.
TEST(PosicionVentanas, DialogosCentradosSobreSuVentana)
{
    if (!prueba::EnX11()) {
        prueba::RepetirEnX11(true);
        return;
    }
    const QRect zona = ZonasDisponiblesPantallas().value(0);
    ASSERT_FALSE(zona.isEmpty());
    QMainWindow principal;
    principal.setWindowTitle(QStringLiteral("Principal"));
    principal.setGeometry(520, 260, 640, 400);
    principal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&principal, kEsperaVentana));
    // The window in use, as the message box's owner is chosen.
    principal.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&principal, kEsperaVentana));

    QDialog dialogo(&principal);
    dialogo.resize(320, 200);
    dialogo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialogo, kEsperaVentana));
    posicion_Esperar([&] { return posicion_Centrada(dialogo.geometry(), principal.geometry()); });
    EXPECT_TRUE(posicion_Centrada(dialogo.geometry(), principal.geometry()))
        << "dialog at " << dialogo.geometry().x() << "," << dialogo.geometry().y() << " over " << principal.geometry().x() << ","
        << principal.geometry().y();
    EXPECT_TRUE(zona.contains(dialogo.frameGeometry()));
    dialogo.close();

    // The programs' message box, on the window in use.
    DialogosQt qt;
    ServicioDialogos::instalar(&qt);
    {
        posicion_Observador caja([&](const QRect& r) { return posicion_Centrada(r, principal.geometry()); });
        MostrarMensaje(QStringLiteral("Un aviso cualquiera para ver dónde se abre la caja."), 1, 0);
        EXPECT_TRUE(posicion_Centrada(caja.visto, principal.geometry()))
            << "message box at " << caja.visto.x() << "," << caja.visto.y() << " over " << principal.geometry().x() << ","
            << principal.geometry().y();
        EXPECT_TRUE(zona.contains(caja.marco));
    }

    // Near the bottom right corner a large dialog cannot be centred: it stays
    // on the screen, as near the middle of its window as it fits.
    principal.setGeometry(zona.right() - 500, zona.bottom() - 330, 480, 300);
    posicion_Esperar([&] { return principal.geometry().right() > zona.right() - 100; });
    QDialog grande(&principal);
    grande.resize(900, 560);
    grande.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grande, kEsperaVentana));
    posicion_Esperar([&] { return zona.contains(grande.frameGeometry()) && grande.geometry().right() > zona.right() - 60; });
    EXPECT_TRUE(zona.contains(grande.frameGeometry())) << grande.frameGeometry().x() << "," << grande.frameGeometry().y();
    EXPECT_GT(grande.geometry().right(), zona.right() - 60) << "pushed away from its window";
    grande.close();

    // A dialog of no window: the middle of the screen.
    principal.hide();
    QDialog solo;
    solo.resize(300, 180);
    solo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&solo, kEsperaVentana));
    posicion_Esperar([&] { return posicion_Centrada(solo.geometry(), zona); });
    EXPECT_TRUE(posicion_Centrada(solo.geometry(), zona)) << solo.geometry().x() << "," << solo.geometry().y();
    ServicioDialogos::instalar(&DialogosGuionados::instancia());
}
