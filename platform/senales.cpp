#include "platform/senales.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSenalesTerminacion[] = {SIGTERM, SIGINT, SIGHUP};

int tuberia_senales[2] = {-1, -1};
volatile sig_atomic_t senal_recibida = 0;
// Window thread only: a signal was read from the pipe while no action was
// set (a start-up step was running its own events); the next action set runs.
bool senal_sin_atender = false;

std::function<void()>& accion_senal()
{
    static std::function<void()> accion;
    return accion;
}

// Only async-signal-safe calls here: note the signal and wake the window thread.
extern "C" void senales_Manejador(int senal)
{
    const int guardado = errno;
    senal_recibida = senal;
    const unsigned char b = static_cast<unsigned char>(senal);
    if (tuberia_senales[1] >= 0) {
        const ssize_t n = ::write(tuberia_senales[1], &b, 1);
        (void)n;   // a full pipe already holds a wake-up
    }
    errno = guardado;
}

bool senales_SonNuestras()
{
    for (int s : kSenalesTerminacion) {
        struct sigaction actual {};
        if (::sigaction(s, nullptr, &actual) != 0 || actual.sa_handler != &senales_Manejador)
            return false;
    }
    return true;
}

void senales_Poner()
{
    struct sigaction sa {};
    sa.sa_handler = &senales_Manejador;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSenalesTerminacion)
        ::sigaction(s, &sa, nullptr);
}

// Every dialog shown after the end was asked is closed at once.
class senales_CierreDialogos : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show) {
            auto* d = qobject_cast<QDialog*>(o);
            if (d && d->isModal())
                QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
        }
        return false;
    }
};

// The window thread's side: the pipe's reader and the check that the
// handlers are still ours. Owned by the application object.
class senales_Receptor : public QObject {
public:
    explicit senales_Receptor(QObject* padre) : QObject(padre)
    {
        lector_ = new QSocketNotifier(tuberia_senales[0], QSocketNotifier::Read, this);
        connect(lector_, &QSocketNotifier::activated, this, [this] { leer(); });
        // The engine of a later first attachment (a thread's, a check's)
        // replaces them without telling anyone.
        auto* vigilancia = new QTimer(this);
        vigilancia->setInterval(1000);
        connect(vigilancia, &QTimer::timeout, this, [] {
            if (!senales_SonNuestras())
                senales_Poner();
        });
        vigilancia->start();
    }

    // Runs the program's action, or notes that none was there to run.
    void atender()
    {
        // A copy: the action may replace itself.
        const std::function<void()> accion = accion_senal();
        senal_sin_atender = !accion;
        if (accion)
            accion();
    }

private:
    void leer()
    {
        unsigned char b[16];
        bool alguna = false;
        while (::read(tuberia_senales[0], b, sizeof b) > 0)
            alguna = true;
        if (!alguna)
            return;
        // Acted on once this handler has returned: the program's action may
        // show a window, whose own loop must not run inside the reader.
        QMetaObject::invokeMethod(this, &senales_Receptor::actuar, Qt::QueuedConnection);
    }

    void actuar()
    {
        // The questions first, so that none the action may ask waits.
        CerrarDialogosModales();
        atender();
    }

    QSocketNotifier* lector_ = nullptr;
};

QPointer<senales_Receptor>& receptor_senales()
{
    static QPointer<senales_Receptor> r;
    return r;
}

QPointer<senales_CierreDialogos>& cierre_dialogos()
{
    static QPointer<senales_CierreDialogos> c;
    return c;
}

}  // namespace

void InstalarManejadoresSenales()
{
    if (tuberia_senales[0] < 0 && ::pipe2(tuberia_senales, O_CLOEXEC | O_NONBLOCK) != 0) {
        tuberia_senales[0] = tuberia_senales[1] = -1;
        return;
    }
    if (!receptor_senales() && QCoreApplication::instance())
        receptor_senales() = new senales_Receptor(QCoreApplication::instance());
    senales_Poner();
}

void NotarSenalTerminacion(int senal)
{
    senales_Manejador(senal);
}

void RestablecerManejadoresSenales()
{
    if (receptor_senales() && !senales_SonNuestras())
        senales_Poner();
}

void AccionSenalTerminacion(std::function<void()> accion)
{
    accion_senal() = std::move(accion);
    // A signal that came while no action was set is not lost: the new action
    // runs once the caller is back in the event loop.
    if (accion_senal() && senal_sin_atender && receptor_senales()) {
        senal_sin_atender = false;
        QMetaObject::invokeMethod(
            receptor_senales().data(), [] { receptor_senales()->atender(); }, Qt::QueuedConnection);
    }
}

bool TerminacionSolicitada() { return senal_recibida != 0; }

int SenalTerminacionRecibida() { return senal_recibida; }

void CerrarDialogosModales()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (!cierre_dialogos()) {
        cierre_dialogos() = new senales_CierreDialogos(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(cierre_dialogos());
    }
    // Each reject ends one nested event loop once control returns to it; the
    // filter above takes the dialogs that open meanwhile.
    QList<QWidget*> vistos;
    while (QWidget* w = QApplication::activeModalWidget()) {
        if (vistos.contains(w))
            break;
        vistos << w;
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    }
}

void QuitarManejadoresSenales()
{
    for (int s : kSenalesTerminacion)
        ::signal(s, SIG_DFL);
    delete receptor_senales().data();
    if (cierre_dialogos()) {
        QCoreApplication::instance()->removeEventFilter(cierre_dialogos());
        delete cierre_dialogos().data();
    }
    if (tuberia_senales[0] >= 0) {
        unsigned char b[16];
        while (::read(tuberia_senales[0], b, sizeof b) > 0) {
        }
    }
    senal_recibida = 0;
    senal_sin_atender = false;
    accion_senal() = {};
}
