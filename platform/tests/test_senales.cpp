#include "platform/mensajeria_local.h"
#include "platform/senales.h"

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// Processes events until `hecho` or 3 s.
template <class F>
bool esperarHasta(F hecho)
{
    QElapsedTimer t;
    t.start();
    while (!hecho() && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return hecho();
}

void manejadorAjeno(int) {}

}  // namespace

class Senales : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstalarManejadoresSenales();
        AccionSenalTerminacion([this] { ++acciones_; });
    }
    void TearDown() override { QuitarManejadoresSenales(); }
    int acciones_ = 0;
};

// Each signal reaches the window thread as the program's action; a question
// open at that moment and any opened later are closed without an answer.
TEST_F(Senales, CadaSenalLlegaALaAccionYCierraLasPreguntas)
{
    for (int senal : {SIGTERM, SIGINT, SIGHUP}) {
        QuitarManejadoresSenales();
        acciones_ = 0;
        SetUp();
        ASSERT_FALSE(TerminacionSolicitada());
        QDialog pregunta;
        QTimer::singleShot(50, [senal] { std::raise(senal); });
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(pregunta.exec(), QDialog::Rejected) << senal;
        EXPECT_LT(t.elapsed(), 2000) << senal;
        EXPECT_EQ(acciones_, 1) << senal;
        EXPECT_TRUE(TerminacionSolicitada());
        EXPECT_EQ(SenalTerminacionRecibida(), senal);

        QDialog otra;
        t.restart();
        EXPECT_EQ(otra.exec(), QDialog::Rejected) << "a question after the signal waited for an answer";
        EXPECT_LT(t.elapsed(), 2000);
    }
}

// A signal that the window thread reads while no action is set (a start-up
// step running events of its own between two actions) is not lost: the next
// action set runs for it, once, when the thread is back in its loop.
TEST_F(Senales, SenalSinAccionLaAtiendeLaSiguiente)
{
    AccionSenalTerminacion({});
    std::raise(SIGHUP);
    QCoreApplication::processEvents();   // the step's own events read the signal
    EXPECT_TRUE(TerminacionSolicitada());
    EXPECT_EQ(acciones_, 0);
    AccionSenalTerminacion([this] { ++acciones_; });
    EXPECT_EQ(acciones_, 0) << "the action ran inside the step that set it";
    EXPECT_TRUE(esperarHasta([this] { return acciones_ == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(acciones_, 1);
    // Set again without a new signal, it does not run.
    AccionSenalTerminacion([this] { acciones_ += 10; });
    QCoreApplication::processEvents();
    EXPECT_EQ(acciones_, 1);
}

// What the embedded engine does at its first attachment: its own handler in
// place of ours. Restoring puts ours back, and so does the check on the
// window thread when nobody restores them.
TEST_F(Senales, ManejadorAjenoSeSustituye)
{
    struct sigaction ajeno {};
    ajeno.sa_handler = &manejadorAjeno;
    sigemptyset(&ajeno.sa_mask);

    sigaction(SIGTERM, &ajeno, nullptr);
    RestablecerManejadoresSenales();
    std::raise(SIGTERM);
    EXPECT_TRUE(esperarHasta([this] { return acciones_ == 1; }));

    sigaction(SIGTERM, &ajeno, nullptr);
    sigaction(SIGINT, &ajeno, nullptr);
    struct sigaction actual {};
    EXPECT_TRUE(esperarHasta([&actual] {
        sigaction(SIGINT, nullptr, &actual);
        return actual.sa_handler != &manejadorAjeno;
    })) << "the engine's handler stayed";
    std::raise(SIGINT);
    EXPECT_TRUE(esperarHasta([this] { return acciones_ == 2; }));
}

// A process that never installed them (a test, a tool) keeps its signals.
TEST(SenalesSinInstalar, RestablecerNoLasToma)
{
    QuitarManejadoresSenales();
    RestablecerManejadoresSenales();
    struct sigaction actual {};
    sigaction(SIGTERM, nullptr, &actual);
    EXPECT_EQ(actual.sa_handler, SIG_DFL);
}

// One copy per user and graphical session: the display is part of the
// socket's name, made safe for a file name.
TEST(MensajeriaLocal, UnaCopiaPorPantalla)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const struct {
        const char* display;
        const char* wayland;
        const char* parte;
    } casos[] = {
        {":0", "", "-_0-"},
        {"localhost:10.0", "wayland-1", "-localhost_10.0-"},
        {"host/../x:1", "", "-host_.._x_1-"},
        {"", "wayland-1", "-wayland-1-"},
        {"", "", "-offscreen-"},
    };
    for (const auto& c : casos) {
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        const QString n = NombreSocketVentana(QStringLiteral("KORMANTQX"));
        EXPECT_TRUE(n.contains(QLatin1String(c.parte))) << n.toStdString();
        EXPECT_FALSE(n.contains(QLatin1Char('/'))) << n.toStdString();
    }

    const QString clase = QStringLiteral("PANTALLAQX%1").arg(QCoreApplication::applicationPid());
    qputenv("DISPLAY", ":1");
    ServidorVentana primera;
    ASSERT_TRUE(primera.escuchar(clase));
    qputenv("DISPLAY", ":2");
    EXPECT_FALSE(ExisteVentana(clase)) << "a copy on another display is found";
    ServidorVentana segunda;
    EXPECT_TRUE(segunda.escuchar(clase));
    qputenv("DISPLAY", ":1");
    EXPECT_TRUE(ExisteVentana(clase));
    ServidorVentana tercera;
    EXPECT_FALSE(tercera.escuchar(clase)) << "two copies on one display";

    for (const auto& [nombre, valor] : {std::pair{"DISPLAY", display}, std::pair{"WAYLAND_DISPLAY", wayland}}) {
        if (valor.isNull())
            qunsetenv(nombre);
        else
            qputenv(nombre, valor);
    }
}
