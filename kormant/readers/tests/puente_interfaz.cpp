/*
 * Relays bytes between three pseudo-terminals on one background thread. The constructor opens the
 * descriptors and starts the thread last, so a non-empty path means the relay is running. From
 * then on the thread only reads the descriptors, and the atomic stop flag is what ends it.
 */
#include "kormant/readers/tests/puente_interfaz.h"

#include "tests/support/pty_cruda.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QByteArray>

namespace prueba {

namespace {
int puente_Abrir(const QString& ruta)
{
    const int fd = ::open(ruta.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Raw mode keeps the line discipline from echoing or translating binary bytes.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void puente_Escribir(int fd, const char* datos, ssize_t n)
{
    ssize_t hechos = 0;
    // Bounds the wait on a full pty: 2000 refused writes at 200 µs each take at least 0.4 s, then
    // the rest is dropped.
    for (int intentos = 0; hechos < n && intentos < 2000; ++intentos) {
        const ssize_t r = ::write(fd, datos + hechos, static_cast<size_t>(n - hechos));
        if (r > 0)
            hechos += r;
        else
            ::usleep(200);
    }
}
}  // namespace

PuenteInterfaz::PuenteInterfaz(const QString& adaptador, const QString& lector)
{
    PtyCruda pty;
    if (!AbrirPtyCruda(pty))
        return;
    maestro_ = pty.maestro;
    // Held open so that the master does not report a hang-up whenever the program closes its end.
    esclavo_ = pty.esclavo;
    adaptador_ = puente_Abrir(adaptador);
    lector_ = puente_Abrir(lector);
    if (adaptador_ < 0 || lector_ < 0)
        return;
    ruta_ = pty.ruta;
    hilo_ = std::thread([this] { bucle(); });
}

PuenteInterfaz::~PuenteInterfaz()
{
    parar_ = true;
    // Joined before closing, or the loop could poll closed or reused descriptors.
    if (hilo_.joinable())
        hilo_.join();
    for (int fd : {maestro_, esclavo_, adaptador_, lector_})
        if (fd >= 0)
            ::close(fd);
}

void PuenteInterfaz::bucle()
{
    char bloque[1024];
    while (!parar_) {
        pollfd pf[3] = {{maestro_, POLLIN, 0}, {adaptador_, POLLIN, 0}, {lector_, POLLIN, 0}};
        // The 20 ms timeout lets an idle loop notice the stop flag.
        if (::poll(pf, 3, 20) <= 0)
            continue;
        if (pf[0].revents & POLLIN) {
            const ssize_t n = ::read(maestro_, bloque, sizeof bloque);
            if (n > 0) {
                // The speed the program set on its end of the line tells who it talks to.
                termios t{};
                ::tcgetattr(maestro_, &t);
                const bool unoWire = ::cfgetospeed(&t) == B9600;
                puente_Escribir(unoWire ? adaptador_ : lector_, bloque, n);
            }
        }
        for (int i : {1, 2}) {
            if (pf[i].revents & POLLIN) {
                const ssize_t n = ::read(pf[i].fd, bloque, sizeof bloque);
                if (n > 0)
                    puente_Escribir(maestro_, bloque, n);
            }
        }
    }
}

}  // namespace prueba
