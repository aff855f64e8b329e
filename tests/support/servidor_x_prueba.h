#pragma once
// What a test sees only on a real X server: captions as the server holds
// them, what is on the screen before the program gets back to its event
// loop, where windows land under a window manager. The test binary runs the
// case again in a child process on a private Xvfb server under Qt's xcb
// platform; the child does the checks.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

namespace prueba {

// A program under the xcb platform reaches for the session's message bus (the
// accessibility bridge asks for it while the first widgets are built). With
// no bus in the environment, the bus library starts one for the display by
// forking a helper; under the sanitizers a fork of a process with threads
// at work can leave that helper stuck on a lock the fork copied held, and the
// program waits for it for ever. A test's private display has no bus: the
// address given names none, so the program hears at once there is none.
inline void SinBusDeSesion(QProcessEnvironment& e)
{
    if (!e.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + QDir::tempPath() + QStringLiteral("/sin-bus"));
}

// A private Xvfb server, ended with the object.
class ServidorX {
public:
    ServidorX()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // -displayfd: the server picks a free display and writes its number
        // once it accepts connections. -noreset: a test polling with short
        // X clients before its program connects would otherwise reset the
        // server (and run the keymap compiler) each time the last one
        // leaves. Its messages are dropped: a pipe nobody reads while the
        // test waits would fill and block the server.
        proceso_.setStandardErrorFile(QProcess::nullDevice());
        proceso_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!proceso_.waitForStarted(5000))
            return;
        QByteArray salida;
        while (!salida.contains('\n') && proceso_.waitForReadyRead(60000))
            salida += proceso_.readAllStandardOutput();
        bool ok = false;
        const int numero = salida.trimmed().toInt(&ok);
        if (ok)
            display_ = QStringLiteral(":%1").arg(numero);
    }
    ~ServidorX()
    {
        if (proceso_.state() != QProcess::NotRunning) {
            proceso_.terminate();
            if (!proceso_.waitForFinished(5000))
                proceso_.kill();
            proceso_.waitForFinished(2000);
        }
    }
    ServidorX(const ServidorX&) = delete;
    ServidorX& operator=(const ServidorX&) = delete;
    // ":N"; empty when no server could be started.
    QString display() const { return display_; }
    // The environment of a program on this server under the xcb platform
    // (KOR_PRUEBA_QPA for a test program, whose main sets its own otherwise).
    QProcessEnvironment entorno() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display_);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        e.insert(QStringLiteral("KOR_PRUEBA_QPA"), QStringLiteral("xcb"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        SinBusDeSesion(e);
        return e;
    }

private:
    QProcess proceso_;
    QString display_;
};

inline bool EnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A window manager on a private X server (frames, placement and focus as on
// a desktop), ended with the object. Ready once the manager has announced
// itself on the root window.
class GestorVentanasX {
public:
    explicit GestorVentanasX(const ServidorX& x)
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (openbox.isEmpty() || xprop.isEmpty() || x.display().isEmpty())
            return;
        proceso_.setProcessEnvironment(x.entorno());
        proceso_.setStandardOutputFile(QProcess::nullDevice());
        proceso_.setStandardErrorFile(QProcess::nullDevice());
        proceso_.start(openbox, {QStringLiteral("--sm-disable")});
        if (!proceso_.waitForStarted(5000))
            return;
        for (QDeadlineTimer fin(60000); !listo_ && !fin.hasExpired() && proceso_.state() == QProcess::Running;) {
            QProcess consulta;
            consulta.start(xprop, {QStringLiteral("-display"), x.display(), QStringLiteral("-root"),
                                   QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            consulta.waitForFinished(5000);
            listo_ = consulta.readAllStandardOutput().contains("window id");
            if (!listo_)
                proceso_.waitForFinished(50);
        }
    }
    ~GestorVentanasX()
    {
        if (proceso_.state() != QProcess::NotRunning) {
            proceso_.terminate();
            if (!proceso_.waitForFinished(5000))
                proceso_.kill();
            proceso_.waitForFinished(2000);
        }
    }
    GestorVentanasX(const GestorVentanasX&) = delete;
    GestorVentanasX& operator=(const GestorVentanasX&) = delete;
    bool listo() const { return listo_; }

private:
    QProcess proceso_;
    bool listo_ = false;
};

// Runs the current test again in a child on a private X server, with a
// window manager when asked, and reports its failures here. A skip in the
// child is a skip here.
inline void RepetirEnX11(bool conGestorVentanas = false)
{
    // The run on X itself never starts another.
    if (qEnvironmentVariable("KOR_PRUEBA_QPA") == QLatin1String("xcb"))
        GTEST_FAIL() << "the run on X did not get the xcb platform";
    ServidorX x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "Xvfb is not available";
    // Without one (openbox or xprop missing) the case runs on the bare server.
    std::unique_ptr<GestorVentanasX> gestor;
    if (conGestorVentanas) {
        gestor = std::make_unique<GestorVentanasX>(x);
        if (!gestor->listo())
            std::fprintf(stderr, "no window manager could be started: the case runs without one\n");
    }
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess hijo;
    hijo.setProcessEnvironment(x.entorno());
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(t->test_suite_name()), QString::fromUtf8(t->name()))});
    ASSERT_TRUE(hijo.waitForFinished(120000)) << "the run on X did not end";
    const QString salida = QString::fromLocal8Bit(hijo.readAll());
    if (salida.contains(QStringLiteral("[  SKIPPED ]")))
        GTEST_SKIP() << salida.toStdString();
    EXPECT_EQ(hijo.exitCode(), 0) << salida.toStdString();
    EXPECT_TRUE(salida.contains(QStringLiteral("[  PASSED  ] 1 test"))) << salida.toStdString();
}

}  // namespace prueba
