#include "tests/support/puerto_sin_respuesta.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// Starts a connection to the port and tells whether the system completed it
// within `ms` (the queue had room); the socket stays open either way.
bool psrConecta(int puerto, int ms, int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(static_cast<uint16_t>(puerto));
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&d), sizeof d) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    int error = 0;
    socklen_t l = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &l) == 0 && error == 0;
}

}  // namespace

PuertoSinRespuesta::~PuertoSinRespuesta()
{
    for (const int fd : relleno_)
        ::close(fd);
    if (escucha_ >= 0)
        ::close(escucha_);
}

bool PuertoSinRespuesta::iniciar()
{
    escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (escucha_ < 0)
        return false;
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof d;
    if (::bind(escucha_, reinterpret_cast<const sockaddr*>(&d), sizeof d) != 0 || ::listen(escucha_, 0) != 0
        || ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&d), &largo) != 0)
        return false;
    puerto_ = ntohs(d.sin_port);
    // Requests until one is left waiting: the queue is full from then on.
    // (The one left waiting stays too, as the system keeps repeating it.)
    for (int i = 0; i < 16; ++i) {
        int fd = -1;
        const bool completa = psrConecta(puerto_, 500, fd);
        if (fd >= 0)
            relleno_.push_back(fd);
        if (!completa)
            break;
    }
    // A further request must wait as well.
    int prueba = -1;
    const bool pasa = psrConecta(puerto_, 500, prueba);
    if (prueba >= 0)
        relleno_.push_back(prueba);
    return !pasa;
}
