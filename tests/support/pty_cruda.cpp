#include "tests/support/pty_cruda.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

namespace prueba {

bool AbrirPtyCruda(PtyCruda& pty)
{
    int m = -1, s = -1;
    char nombre[256] = {};
    if (::openpty(&m, &s, nombre, nullptr, nullptr) != 0)
        return false;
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

}  // namespace prueba
