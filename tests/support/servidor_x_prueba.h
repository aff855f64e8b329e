#pragma once
// What a test sees only on a real X server: captions as the server holds
// them, what is on the screen before the program gets back to its event
// loop. The test binary runs the case again in a child process on a private
// Xvfb server under Qt's xcb platform; the child does the checks.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

namespace prueba {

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
        while (!salida.contains('\n') && proceso_.waitForReadyRead(10000))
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
        return e;
    }

private:
    QProcess proceso_;
    QString display_;
};

inline bool EnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs the current test again in a child on a private X server and reports
// its failures here. A skip in the child is a skip here.
inline void RepetirEnX11()
{
    // The run on X itself never starts another.
    if (qEnvironmentVariable("KOR_PRUEBA_QPA") == QLatin1String("xcb"))
        GTEST_FAIL() << "the run on X did not get the xcb platform";
    ServidorX x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "Xvfb is not available";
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
