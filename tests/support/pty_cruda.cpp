/*
 * Opens a raw pseudo-terminal whose master does not block, and writes to that master in as many
 * pieces as it takes.
 */
#include "tests/support/pty_cruda.h"

#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace prueba {

bool AbrirPtyCruda(PtyCruda& pty)
{
    int m = -1, s = -1;
    char nombre[256] = {};
    if (::openpty(&m, &s, nombre, nullptr, nullptr) != 0)
        return false;
    // Set before the path is handed out, so no byte is echoed or translated.
    termios t{};
    ::tcgetattr(s, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(s, TCSANOW, &t);
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    pty.maestro = m;
    pty.esclavo = s;
    pty.ruta = QString::fromLocal8Bit(nombre);
    return true;
}

void EscribirPty(int maestro, const QByteArray& datos)
{
    int hechos = 0;
    while (hechos < datos.size()) {
        // A write may be partial: if 4 of 10 bytes go, the next starts at offset 4.
        const ssize_t r = ::write(maestro, datos.constData() + hechos, datos.size() - hechos);
        if (r > 0)
            hechos += static_cast<int>(r);
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            return;
        else
            QThread::usleep(200);
    }
}

}  // namespace prueba
