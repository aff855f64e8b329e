// Main of every test binary: an offscreen application on a 1366×768 screen
// placing its windows as the programs do, the scripted dialog
// service, the recording desktop opener and the Firebird engine with a lock
// folder of the process's own.
#include "platform/dialogos.h"
#include "platform/motor_firebird.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "shared/posicion_ventanas.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/vigilancia_cuelgue.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {
// Between two tests the loop turns once, as it does between two actions of
// an operator: what one test's work left posted (the mark that its failure
// was already told, say) is delivered before the next test starts, and no
// box of one test is taken for the next one's.
// Each test starts on the process's own temporary folder: a fixture that
// pointed it at a folder of its own, removed with the test, leaves no stale
// folder to the next test of the process.
class EntrePruebas : public ::testing::EmptyTestEventListener {
public:
    explicit EntrePruebas(QString temporal) : temporal_(std::move(temporal)) {}

private:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QCoreApplication::sendPostedEvents();
        DialogosGuionados::instancia().limpiar();
        dir_temp = temporal_;
    }
    void OnTestEnd(const ::testing::TestInfo&) override { dir_temp = temporal_; }

    QString temporal_;
};
}  // namespace

int main(int argc, char** argv)
{
    prueba::VigilarCuelgue();
    QTemporaryDir runtime;
    // The offscreen screen is the smallest the programs are made for,
    // 1366×768, whatever QT_QPA_PLATFORM says: a headless set-up that sets
    // the offscreen platform itself would leave its 800×600 screen. A test
    // that runs itself again on another platform (a real X server, another
    // screen) names it in KOR_PRUEBA_QPA, as a developer may to watch one.
    const QString pantalla = runtime.filePath(QStringLiteral("pantalla.json"));
    QFile f(pantalla);
    if (!qEnvironmentVariableIsEmpty("KOR_PRUEBA_QPA")) {
        qputenv("QT_QPA_PLATFORM", qgetenv("KOR_PRUEBA_QPA"));
    } else if (f.open(QIODevice::WriteOnly)) {
        f.write(R"({"screens": [{"name": "Pantalla", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96}]})");
        f.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(pantalla));
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    // Each test process, and the programs it starts, find only each other.
    if (qEnvironmentVariableIsEmpty("KORVANEL_ESPACIO_VENTANAS"))
        qputenv("KORVANEL_ESPACIO_VENTANAS", QByteArray::number(static_cast<qint64>(::getpid())));
    QApplication app(argc, argv);
    // The process's one-time set-up of its style and of the machine's fonts
    // is done here, as a program does it before its first window: a test
    // that times a window's loop then times the window, not the process's
    // first text (seconds on a busy machine).
    QApplication::style();
    (void)QFontMetrics(QApplication::font()).height();
    // The programs' dates are Spanish whatever the computer's locale; so are
    // the tests' (Spanish names and the Spanish default QLocale).
    NombresFechaEspanol();
    InstalarAjusteVentanas();
    const QString build = prueba::CarpetaBuild();
    dir_programas = build + QLatin1Char('/');
    // The maker folder is this process's own, with the build's data-check
    // library in it: what the code under test writes there stays out of the build.
    QTemporaryDir fabricante;
    dir_fabricante = fabricante.path() + QStringLiteral("/Korvanel/");
    QDir().mkpath(dir_fabricante);
    QFile::link(build + QStringLiteral("/Korvanel/QUORVEX"), dir_fabricante + QStringLiteral("QUORVEX"));
    // The engine's locks are this process's own, shared only with the
    // programs its tests start (they inherit the folder); its settings are
    // the programs' own, written once beside the tests' databases. Nothing
    // goes into the build's maker folder.
    QTemporaryDir bloqueos;
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK") && bloqueos.isValid())
        qputenv("FIREBIRD_LOCK", QFile::encodeName(bloqueos.path()));
    PrepararMotorFirebird(build + QStringLiteral("/test-cache/"));
    // The work files and the local alert store go to a folder of this
    // process: tests running side by side on copies of one database would
    // otherwise share their run's store and its lock in the system's folder.
    QTemporaryDir temporal;
    dir_temp = (temporal.isValid() ? temporal.path() : QDir::tempPath()) + QLatin1Char('/');
    // The program folder takes the audit logs a test writes without setting
    // its own: a folder of this process, never the current one.
    QTemporaryDir programa;
    dir_aplicacion = programa.path() + QLatin1Char('/');
    ServicioDialogos::instalar(&DialogosGuionados::instancia());
    AbridorEscritorio::instalar(&AbridorGrabador::instancia());
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EntrePruebas(dir_temp));
    return RUN_ALL_TESTS();
}
