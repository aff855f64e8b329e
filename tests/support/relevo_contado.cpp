#include "tests/support/relevo_contado.h"

#include "shared/guardia_bd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <random>
#include <vector>

namespace {

// Everything of `n` bytes to `fd`; false when the peer went away.
bool rcEnviarTodo(int fd, const char* datos, ssize_t n)
{
    while (n > 0) {
        const ssize_t e = ::send(fd, datos, size_t(n), MSG_NOSIGNAL);
        if (e < 0 && errno == EINTR)
            continue;
        if (e <= 0)
            return false;
        datos += e;
        n -= e;
    }
    return true;
}

int rcConectar(int puerto)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int uno = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    return fd;
}

}  // namespace

RelevoContado::~RelevoContado()
{
    if (hilo_.joinable()) {
        const char c = 0;   // the end
        (void)!::write(aviso_[1], &c, 1);
        hilo_.join();
    }
    for (int fd : {escucha_, sorda_, relleno_, aviso_[0], aviso_[1]})
        if (fd >= 0)
            ::close(fd);
}

void RelevoContado::alLlegarA(long long idas, std::function<void()> accion)
{
    const std::lock_guard l(mutexAccion_);
    umbral_ = idas;
    accion_ = std::move(accion);
}

void RelevoContado::silenciar(bool silencio)
{
    silencio_ = silencio;
    if (hilo_.joinable()) {
        const char c = 1;   // look again
        (void)!::write(aviso_[1], &c, 1);
    }
}

void RelevoContado::retrasar(int minimoMs, int maximoMs)
{
    retrasoMin_ = std::max(0, minimoMs);
    retrasoMax_ = std::max(retrasoMin_.load(), maximoMs);
    if (hilo_.joinable()) {
        const char c = 1;   // look again
        (void)!::write(aviso_[1], &c, 1);
    }
}

void RelevoContado::perder(int porCiento)
{
    perdida_ = std::clamp(porCiento, 0, 90);
    if (hilo_.joinable()) {
        const char c = 1;   // look again
        (void)!::write(aviso_[1], &c, 1);
    }
}

int RelevoContado::escuchar(int cola) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The port is taken again while the connections it took still live.
    const int uno = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(puerto_));
    if (::inet_pton(AF_INET, direccion_, &a.sin_addr) != 1 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::listen(fd, cola) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void RelevoContado::ponerPuerta(Puerta p)
{
    for (int* fd : {&escucha_, &sorda_, &relleno_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (p == Puerta::Abierta) {
        escucha_ = escuchar(16);
    } else if (p == Puerta::Sorda) {
        // A queue of one, taken by a connection nobody accepts: the system
        // drops every later dial, which then waits in vain.
        sorda_ = escuchar(0);
        relleno_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(puerto_));
        ::inet_pton(AF_INET, direccion_, &a.sin_addr);
        if (relleno_ >= 0 && ::connect(relleno_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
            // Through before a client dials.
            pollfd p{relleno_, POLLOUT, 0};
            (void)::poll(&p, 1, 30000);
        }
    }
    puertaPuesta_ = p;
}

void RelevoContado::puerta(Puerta p)
{
    puertaPedida_ = p;
    if (!hilo_.joinable()) {
        ponerPuerta(p);
        return;
    }
    const char c = 1;   // look again
    (void)!::write(aviso_[1], &c, 1);
    // The relay's thread takes it at its next turn; a thread that no longer
    // turns must not hold the test for ever.
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (puertaPuesta_.load() != p && std::chrono::steady_clock::now() < hasta)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool RelevoContado::iniciar()
{
    if (hilo_.joinable())
        return true;
    if (::pipe2(aviso_, O_CLOEXEC) != 0)
        return false;
    escucha_ = escuchar(16);
    if (escucha_ < 0)
        return false;
    sockaddr_in a{};
    socklen_t largo = sizeof a;
    if (::getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &largo) != 0)
        return false;
    puerto_ = ntohs(a.sin_port);   // kept while the relay lives
    hilo_ = std::thread([this] { bucle(); });
    return true;
}

void RelevoContado::bucle()
{
    using Reloj = std::chrono::steady_clock;
    struct Trozo {
        Reloj::time_point cuando;
        std::vector<char> datos;
    };
    struct Par {
        int cliente;
        int servidor;
        bool hablo = false;   // the client spoke since the server last answered
        bool oido = false;    // the client's first bytes were seen
        bool pregunta = false;   // the database watch's question
        // A slow link: what waits to be passed on, toward the server [0] and
        // toward the client [1].
        std::deque<Trozo> espera[2];
    };
    // A connection taken whose dial was lost: nothing passes on it until
    // the dial's retry gets through.
    struct Marcacion {
        int cliente;
        Reloj::time_point cuando;
    };
    const QByteArray pregunta = PeticionPreguntaBD();
    std::vector<Par> pares;
    std::vector<Marcacion> marcando;
    std::vector<char> bufer(1 << 16);
    std::minstd_rand azar(12345);
    // The losses draw from their own sequence, so that a test's losses are
    // the same whether or not the link is also slowed.
    std::minstd_rand azarPerdida(271828);
    // How long a piece (first wait `primera`, at most `veces` retries) waits
    // for the losses it meets at `porCiento` in a hundred.
    const auto esperaPorPerdidas = [&](int porCiento, std::chrono::milliseconds primera, int veces) {
        std::chrono::milliseconds total{0};
        std::chrono::milliseconds vez = primera;
        for (int i = 0; i < veces && porCiento > 0 && int(azarPerdida() % 100) < porCiento; ++i) {
            ++perdidas_;
            total += vez;
            vez = std::min<std::chrono::milliseconds>(2 * vez, std::chrono::seconds(120));
        }
        return total;
    };
    // Takes a dial: to the server now, or once its retries got through.
    const auto abrirPar = [&](int c) {
        const int s = rcConectar(destino_);
        if (s < 0) {
            ::close(c);
            return;
        }
        const int uno = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
        pares.push_back(Par{c, s, false, false, false, {}});
    };
    // Passes on what is due; false when a peer went away.
    const auto pasarDebidos = [](Par& p, Reloj::time_point ahora) {
        for (int lado = 0; lado < 2; ++lado) {
            auto& cola = p.espera[lado];
            while (!cola.empty() && cola.front().cuando <= ahora) {
                const Trozo& t = cola.front();
                if (!rcEnviarTodo(lado == 0 ? p.servidor : p.cliente, t.datos.data(), ssize_t(t.datos.size())))
                    return false;
                cola.pop_front();
            }
        }
        return true;
    };
    for (;;) {
        if (puertaPedida_.load() != puertaPuesta_.load())
            ponerPuerta(puertaPedida_.load());
        const bool silencio = silencio_.load();
        // The poll wakes up for the first piece that comes due.
        int espera = -1;
        if (!silencio) {
            const Reloj::time_point ahora = Reloj::now();
            const auto hasta = [&](Reloj::time_point cuando) {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(cuando - ahora).count();
                const int m = int(std::max<long long>(0, ms));
                espera = espera < 0 ? m : std::min(espera, m);
            };
            for (const Par& p : pares)
                for (const auto& cola : p.espera)
                    if (!cola.empty())
                        hasta(cola.front().cuando);
            for (const Marcacion& m : marcando)
                hasta(m.cuando);
        }
        // A silent relay looks at nothing but its own pipe (a negative
        // descriptor is left out of the poll).
        const auto mirar = [silencio](int fd) { return silencio ? -1 : fd; };
        std::vector<pollfd> fds{{aviso_[0], POLLIN, 0}, {mirar(escucha_), POLLIN, 0}};
        for (const Par& p : pares) {
            fds.push_back({mirar(p.cliente), POLLIN, 0});
            fds.push_back({mirar(p.servidor), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), espera) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            char c = 0;
            if (::read(aviso_[0], &c, 1) != 1 || c == 0)
                break;
            continue;
        }
        if (silencio)
            continue;
        // Only the pairs this poll looked at have events to read; a pair
        // accepted below is looked at from the next round on.
        const size_t sondeados = pares.size();
        if (fds[1].revents & POLLIN) {
            const int c = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                // The system's dial retries: 1 s, then twice as long each time.
                const auto tarde = esperaPorPerdidas(perdida_.load(), std::chrono::seconds(1), 6);
                if (tarde.count() > 0)
                    marcando.push_back({c, Reloj::now() + tarde});
                else
                    abrirPar(c);
            }
        }
        // The dials whose retry got through, in the order they came.
        for (auto it = marcando.begin(); it != marcando.end();) {
            if (it->cuando <= Reloj::now()) {
                abrirPar(it->cliente);
                it = marcando.erase(it);
            } else {
                ++it;
            }
        }
        std::vector<size_t> cerrados;
        for (size_t i = 0; i < sondeados; ++i) {
            Par& p = pares[i];
            bool vivo = true;
            for (int lado = 0; lado < 2 && vivo; ++lado) {
                const short ev = fds[2 + 2 * i + size_t(lado)].revents;
                if (!ev)
                    continue;
                const int de = lado == 0 ? p.cliente : p.servidor;
                const int a = lado == 0 ? p.servidor : p.cliente;
                const ssize_t n = ::recv(de, bufer.data(), bufer.size(), 0);
                if (n <= 0) {
                    vivo = n < 0 && (errno == EINTR || errno == EAGAIN);
                    continue;
                }
                if (lado == 0) {
                    ++trozosClientes_;
                    if (!p.oido) {
                        p.oido = true;
                        p.pregunta = QByteArray::fromRawData(bufer.data(), qsizetype(n)).startsWith(pregunta);
                        if (p.pregunta)
                            ++preguntas_;
                    }
                    p.hablo = !p.pregunta;
                } else if (p.hablo) {
                    p.hablo = false;
                    const long long n = ++cuenta_;
                    const std::lock_guard l(mutexAccion_);
                    if (accion_ && n >= umbral_) {
                        accion_();
                        accion_ = {};
                    }
                }
                const int maximo = retrasoMax_.load();
                const int perdida = perdida_.load();
                if (maximo > 0 || perdida > 0 || !p.espera[lado].empty()) {
                    const int minimo = retrasoMin_.load();
                    const int ms = maximo > 0 ? minimo + int(azar() % unsigned(maximo - minimo + 1)) : 0;
                    // The retransmission timeout: the round trip plus the
                    // system's least 200 ms. After the system's fifteen
                    // retries the piece gets through all the same, where the
                    // system would give the connection up.
                    const auto reenvio = esperaPorPerdidas(perdida, std::chrono::milliseconds(200 + minimo + maximo), 15);
                    Reloj::time_point cuando = Reloj::now() + std::chrono::milliseconds(ms) + reenvio;
                    // Never ahead of what came before it.
                    if (!p.espera[lado].empty())
                        cuando = std::max(cuando, p.espera[lado].back().cuando);
                    p.espera[lado].push_back({cuando, std::vector<char>(bufer.data(), bufer.data() + n)});
                } else {
                    vivo = rcEnviarTodo(a, bufer.data(), n);
                }
            }
            if (!vivo)
                cerrados.push_back(i);
        }
        const Reloj::time_point ahora = Reloj::now();
        for (size_t i = 0; i < sondeados; ++i)
            if (!pasarDebidos(pares[i], ahora) && std::find(cerrados.begin(), cerrados.end(), i) == cerrados.end())
                cerrados.push_back(i);
        std::sort(cerrados.begin(), cerrados.end());
        for (auto it = cerrados.rbegin(); it != cerrados.rend(); ++it) {
            ::close(pares[*it].cliente);
            ::close(pares[*it].servidor);
            pares.erase(pares.begin() + std::ptrdiff_t(*it));
        }
    }
    for (const Par& p : pares) {
        ::close(p.cliente);
        ::close(p.servidor);
    }
    for (const Marcacion& m : marcando)
        ::close(m.cliente);
}
