// The tests' relay losing packets, alone or on a slowed link: what a client
// sends through it comes back whole and in its order, only later, and the
// wait it adds is at least the retransmission timeout of every loss it
// counted. The relay runs in front of a small echo server of the test's.
#include "tests/support/esperar.h"
#include "tests/support/relevo_contado.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using RelojRelevo = std::chrono::steady_clock;

// Sends back whatever each of its connections sends, until it goes.
class EcoDelRelevo {
public:
    EcoDelRelevo()
    {
        escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t largo = sizeof a;
        if (escucha_ < 0 || ::bind(escucha_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escucha_, 16) != 0
            || ::getsockname(escucha_, reinterpret_cast<sockaddr*>(&a), &largo) != 0 || ::pipe2(fin_, O_CLOEXEC) != 0)
            return;
        puerto_ = ntohs(a.sin_port);
        hilo_ = std::thread([this] { bucle(); });
    }
    ~EcoDelRelevo()
    {
        if (hilo_.joinable()) {
            const char c = 0;
            (void)!::write(fin_[1], &c, 1);
            hilo_.join();
        }
        for (int fd : {escucha_, fin_[0], fin_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    EcoDelRelevo(const EcoDelRelevo&) = delete;
    EcoDelRelevo& operator=(const EcoDelRelevo&) = delete;
    int puerto() const { return puerto_; }

private:
    void bucle()
    {
        std::vector<int> conexiones;
        std::vector<char> bufer(1 << 16);
        for (;;) {
            std::vector<pollfd> fds{{fin_[0], POLLIN, 0}, {escucha_, POLLIN, 0}};
            for (int c : conexiones)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            if (fds[1].revents & POLLIN) {
                const int c = ::accept4(escucha_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    conexiones.push_back(c);
            }
            std::vector<int> vivas;
            for (size_t i = 2; i < fds.size(); ++i) {
                bool viva = true;
                if (fds[i].revents) {
                    const ssize_t n = ::recv(fds[i].fd, bufer.data(), bufer.size(), 0);
                    viva = n > 0 && ::send(fds[i].fd, bufer.data(), size_t(n), MSG_NOSIGNAL) == n;
                }
                if (viva)
                    vivas.push_back(fds[i].fd);
                else
                    ::close(fds[i].fd);
            }
            // The ones accepted this turn were not polled yet.
            for (int c : conexiones)
                if (std::none_of(fds.begin() + 2, fds.end(), [c](const pollfd& p) { return p.fd == c; }))
                    vivas.push_back(c);
            conexiones = std::move(vivas);
        }
        for (int c : conexiones)
            ::close(c);
    }

    int escucha_ = -1;
    int fin_[2] = {-1, -1};
    int puerto_ = 0;
    std::thread hilo_;
};

// A client's connection through the relay.
class ClienteDelRelevo {
public:
    explicit ClienteDelRelevo(int puerto)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(puerto));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        const int uno = 1;
        if (fd_ >= 0)
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
    }
    ~ClienteDelRelevo()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClienteDelRelevo(const ClienteDelRelevo&) = delete;
    ClienteDelRelevo& operator=(const ClienteDelRelevo&) = delete;
    bool conectado() const { return fd_ >= 0; }
    bool enviar(const std::string& s) const { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
    // `n` bytes, or what came before the deadline ran out or the peer went.
    std::string recibir(size_t n) const
    {
        std::string r;
        const auto hasta = RelojRelevo::now() + std::chrono::minutes(5);
        char bufer[4096];
        while (r.size() < n && RelojRelevo::now() < hasta) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                continue;
            const ssize_t e = ::recv(fd_, bufer, std::min(sizeof bufer, n - r.size()), 0);
            if (e <= 0)
                break;
            r.append(bufer, size_t(e));
        }
        return r;
    }

private:
    int fd_ = -1;
};

// The `i`-th piece a test sends: numbered, of a size of its own.
std::string TrozoNumerado(int i)
{
    return "<" + std::to_string(i) + ":" + std::string(size_t(10 + (i * 37) % 300), char('a' + i % 26)) + ">";
}

TEST(RelevoPerdidas, LoEnviadoVuelveEnteroYEnOrdenSoloQueMasTarde)
{
    const struct {
        const char* nombre;
        int porCiento;
        int retrasoMin;
        int retrasoMax;
    } casos[] = {
        {"sin pérdidas", 0, 0, 0},
        {"30 % de pérdidas", 30, 0, 0},
        {"30 % de pérdidas en un enlace lento", 30, 20, 40},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EcoDelRelevo eco;
        ASSERT_GT(eco.puerto(), 0);
        RelevoContado relevo(eco.puerto());
        ASSERT_TRUE(relevo.iniciar());
        relevo.retrasar(c.retrasoMin, c.retrasoMax);
        relevo.perder(c.porCiento);

        // Question and answer, one piece at a time: each loss is waited for
        // alone, so the whole takes at least the sum of the losses' waits
        // (a piece's 200 ms at least, a dial's 1 s).
        const auto inicio = RelojRelevo::now();
        ClienteDelRelevo cliente(relevo.puerto());
        ASSERT_TRUE(cliente.conectado());
        constexpr int kPreguntas = 20;
        for (int i = 0; i < kPreguntas; ++i) {
            ASSERT_TRUE(cliente.enviar(TrozoNumerado(i)));
            ASSERT_EQ(cliente.recibir(TrozoNumerado(i).size()), TrozoNumerado(i)) << "pieza " << i;
        }
        const auto pausado = std::chrono::duration_cast<std::chrono::milliseconds>(RelojRelevo::now() - inicio);
        const long long perdidasPausado = relevo.perdidas();
        if (c.porCiento == 0) {
            EXPECT_EQ(perdidasPausado, 0);
        } else {
            // Some 30 % of the 80 pieces, and more for those lost again.
            EXPECT_GE(perdidasPausado, 2 * kPreguntas * 15 / 100);
            EXPECT_LE(perdidasPausado, 2 * kPreguntas * 70 / 100);
            EXPECT_GE(pausado.count(), 200 * perdidasPausado);
        }

        // A stream of pieces sent one after another without waiting: the
        // ones behind a lost piece wait for it, none overtakes it, not even
        // those that came once the losses ended halfway.
        std::string enviado;
        constexpr int kSeguidos = 100;
        for (int i = 0; i < kSeguidos; ++i) {
            if (i == kSeguidos / 2)
                relevo.perder(0);
            enviado += TrozoNumerado(kPreguntas + i);
            const long long leidos = relevo.trozosDeClientes();
            ASSERT_TRUE(cliente.enviar(TrozoNumerado(kPreguntas + i)));
            // Read by the relay as a piece of its own before the next goes.
            ASSERT_TRUE(prueba::EsperarCondicion([&] { return relevo.trozosDeClientes() > leidos; }, 60000, 1)) << "pieza " << i;
        }
        EXPECT_EQ(cliente.recibir(enviado.size()), enviado);
        const long long perdidasSeguidos = relevo.perdidas();
        if (c.porCiento > 0) {
            EXPECT_GT(perdidasSeguidos, perdidasPausado);
        }

        // With the losses ended, nothing is lost any more.
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(cliente.enviar(TrozoNumerado(i)));
            ASSERT_EQ(cliente.recibir(TrozoNumerado(i).size()), TrozoNumerado(i));
        }
        EXPECT_EQ(relevo.perdidas(), perdidasSeguidos);
    }
}

}  // namespace
