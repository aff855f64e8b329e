// KorCentral: the live-control program.
#include "korcentral/shell/arranque_central.h"
#include "korcentral/shell/form_main.h"
#include "platform/senales.h"
#include "shared/idioma_programa.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler kcAnterior = nullptr;
std::atomic<bool> kcFinNormal{false};

// When the X server goes away, Qt's xcb platform says so and then calls
// exit(1) from the window thread while the worker threads run: the static
// destructors and the heap would then race with them. Its warning comes
// first, on the window thread, before anything is torn down: the program's
// work is stopped in order there and the process ends without exit().
// Nothing runs here but the message itself until that moment.
void kcMensajeQt(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto)
{
    if (kcAnterior)
        kcAnterior(tipo, contexto, texto);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(tipo, contexto, texto)));
    if (tipo == QtWarningMsg && texto.startsWith(QLatin1String("The X11 connection broke")) && QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        central::TerminarSinPantalla(1);
}

// Should anything else call exit() while the main window lives, the same
// orderly end runs first among the exit handlers registered so far.
void kcAlSalir()
{
    if (!kcFinNormal.load())
        central::TerminarSinPantalla(1);
}

}  // namespace

int main(int argc, char** argv)
{
    // From the first moment a termination signal is only noted (even when the
    // process was started with it ignored): the start-up ends at its next step.
    InstalarManejadoresSenales();
    FijarZonaHoraria();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korcentral"));
    kcAnterior = qInstallMessageHandler(kcMensajeQt);
    std::atexit(kcAlSalir);
    IniciarIdiomaPrograma();   // Spanish dates and Qt texts whatever the computer's locale
    InstalarAjusteVentanas();
    const int codigo = central::BloquePrincipal();
    kcFinNormal = true;
    return codigo;
}
