#include "shared/guardia_bd.h"

#include "shared/espera_bloqueos.h"
#include "shared/mensajes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <ibase.h>

namespace {

qint64 guardiaAhoraMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// After a wait's question was answered, how long until that same wait is
// asked again: a long statement on a server that answers costs one
// question, and one that lost its server half way is still ended.
constexpr qint64 kRepreguntaMs = 60000;
// How long a verdict of "not answering" is current without a question in
// progress: an attachment to a server marked longer ago waits for the next one.
constexpr qint64 kVeredictoFrescoMs = 1500;
// A question dials again every second an address that has not answered
// its connection yet: a server back from a power cut is heard within a
// second, not at the system's next retransmission of the first dial.
constexpr qint64 kRedialMs = 1000;
constexpr int kMaxIntentosDireccion = 8;

// An address and port.
struct GuardiaExtremo {
    sockaddr_storage d{};
    socklen_t largo = 0;
};

// Whether two socket addresses name the same address and port.
bool guardiaMismoExtremo(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
        return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

std::string guardiaTextoExtremo(const GuardiaExtremo& x)
{
    char texto[INET6_ADDRSTRLEN] = "?";
    int puerto = 0;
    if (x.d.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(x.d);
        ::inet_ntop(AF_INET, &a.sin_addr, texto, sizeof texto);
        puerto = ntohs(a.sin_port);
    } else if (x.d.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(x.d);
        ::inet_ntop(AF_INET6, &a.sin6_addr, texto, sizeof texto);
        puerto = ntohs(a.sin6_port);
    }
    return std::string(texto) + "/" + std::to_string(puerto);
}

// A Firebird server this process attached to (or tried to), by the name
// and port the programs give. Its addresses are looked up at each question:
// a server may come back at another address.
struct GuardiaServidor {
    std::string host;
    std::string puerto;
    // The watch's last verdict on the server itself was "not answering".
    std::atomic<bool> sinRespuesta{false};
    bool preguntando = false;   // the watch is asking it now
    bool revisar = false;       // to be asked at the watch's next round
    qint64 finVeredicto = 0;    // when its last verdict came
    quint64 veredictos = 0;
};

// What a thread is doing in the client library: since when (0: nothing),
// on which attachment when the call names one, or to which server an
// attachment is being opened.
struct GuardiaRanura {
    std::atomic<qint64> inicio{0};
    std::atomic<isc_db_handle> base{0};
    std::atomic<int> servidor{-1};
    int profundidad = 0;
    qint64 limiteConexion = 0;   // this thread's own: until when an attachment's dials may wait
    // Under the state's lock:
    bool conPar = false;          // the attachment being opened has reached `par`
    GuardiaExtremo par;
    bool cortada = false;         // the watch shut that connection: nothing answered there
    qint64 inicioVisto = 0;       // the wait `proximaPregunta` belongs to
    qint64 proximaPregunta = 0;   // when the watch asks about that wait
};

struct GuardiaEstado {
    std::mutex m;
    std::condition_variable cv;   // a verdict came
    std::vector<GuardiaRanura*> ranuras;
    std::deque<GuardiaServidor> servidores;                 // never shrinks: indexes stay valid
    // Attachments, by handle (a local one with no server). The client library hands a freed
    // handle out again at once, so each attachment has a number of its own:
    // a detach that returns after another thread got the same handle must
    // not forget the new attachment.
    struct Adjunto {
        int servidor = -1;
        quint64 numero = 0;
        bool abortado = false;   // the watch aborted it
        bool conPar = false;     // the address and port its connection reached
        GuardiaExtremo par;
    };
    std::unordered_map<isc_db_handle, Adjunto> adjuntos;
    quint64 ultimoAdjunto = 0;
    int remotos = 0;                                        // of those, the ones to a server
    int abriendo = 0;                                       // attachments to a server being opened
    bool hilo = false;
    int aviso[2] = {-1, -1};                                // wakes the watch's thread
    std::atomic<int> plazoLlamadaMs{3000};
    std::atomic<int> plazoPreguntaMs{6000};
    std::atomic<int> totalAbortados{0};
};

// Never destroyed: threads may still leave calls while the process ends.
GuardiaEstado& guardiaEstado()
{
    static GuardiaEstado* e = new GuardiaEstado;
    return *e;
}

// The ranura of this thread, listed while the thread lives.
struct GuardiaRanuraHilo {
    GuardiaRanura* r = nullptr;
    GuardiaRanura& obtener()
    {
        if (!r) {
            r = new GuardiaRanura;
            GuardiaEstado& e = guardiaEstado();
            const std::lock_guard l(e.m);
            e.ranuras.push_back(r);
        }
        return *r;
    }
    ~GuardiaRanuraHilo()
    {
        if (!r)
            return;
        GuardiaEstado& e = guardiaEstado();
        {
            const std::lock_guard l(e.m);
            std::erase(e.ranuras, r);
        }
        delete r;
    }
};
thread_local GuardiaRanuraHilo guardiaRanuraHilo;

// A call in progress on this thread (the outermost one counts: the client
// library may call its own entry points).
class GuardiaTramo {
public:
    explicit GuardiaTramo(const isc_db_handle* base = nullptr, int servidor = -1) : r_(guardiaRanuraHilo.obtener())
    {
        if (r_.profundidad++ > 0)
            return;
        r_.base.store(base ? *base : 0, std::memory_order_relaxed);
        r_.servidor.store(servidor, std::memory_order_relaxed);
        r_.inicio.store(guardiaAhoraMs(), std::memory_order_release);
    }
    ~GuardiaTramo()
    {
        if (--r_.profundidad == 0)
            r_.inicio.store(0, std::memory_order_release);
    }
    GuardiaTramo(const GuardiaTramo&) = delete;
    GuardiaTramo& operator=(const GuardiaTramo&) = delete;

private:
    GuardiaRanura& r_;
};

// The server part of a database name: "host:path", "host/port:path",
// "inet://host:port/path" (also inet4, inet6); false for a local path.
bool guardiaAnalizarNombre(const std::string& nombre, std::string& host, std::string& puerto)
{
    puerto = "3050";
    for (const char* prefijo : {"inet://", "inet4://", "inet6://"}) {
        const size_t n = std::strlen(prefijo);
        if (nombre.compare(0, n, prefijo) == 0) {
            const size_t barra = nombre.find('/', n);
            std::string hp = nombre.substr(n, barra == std::string::npos ? std::string::npos : barra - n);
            const size_t cierre = !hp.empty() && hp.front() == '[' ? hp.find(']') : std::string::npos;
            const size_t dos = hp.find(':', cierre == std::string::npos ? 0 : cierre);
            if (dos != std::string::npos) {
                puerto = hp.substr(dos + 1);
                hp.resize(dos);
            }
            if (hp.size() > 1 && hp.front() == '[' && hp.back() == ']')
                hp = hp.substr(1, hp.size() - 2);
            host = hp;
            return !host.empty();
        }
    }
    if (nombre.empty() || nombre.front() == '/' || nombre.find("://") != std::string::npos)
        return false;
    const size_t dos = nombre.find(':');
    // A single letter before the colon is a drive, not a host.
    if (dos == std::string::npos || dos < 2)
        return false;
    std::string hp = nombre.substr(0, dos);
    const size_t barra = hp.find('/');
    if (barra != std::string::npos) {
        puerto = hp.substr(barra + 1);
        hp.resize(barra);
    }
    host = hp;
    return !host.empty() && !puerto.empty();
}

// The addresses a server's name has now.
std::vector<GuardiaExtremo> guardiaResolver(const std::string& host, const std::string& puerto)
{
    std::vector<GuardiaExtremo> direcciones;
    addrinfo pista{};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    const std::string servicio = puerto == "gds_db" ? std::string("3050") : puerto;
    if (::getaddrinfo(host.c_str(), servicio.c_str(), &pista, &lista) != 0)
        return direcciones;
    for (const addrinfo* a = lista; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        GuardiaExtremo x;
        std::memcpy(&x.d, a->ai_addr, a->ai_addrlen);
        x.largo = a->ai_addrlen;
        if (std::none_of(direcciones.begin(), direcciones.end(),
                         [&](const GuardiaExtremo& y) { return guardiaMismoExtremo(x.d, y.d); }))
            direcciones.push_back(x);
    }
    ::freeaddrinfo(lista);
    return direcciones;
}

// The server of a database name, registered on first sight; -1 for a local
// database. Called without the lock.
int guardiaServidor(const std::string& nombre)
{
    std::string host, puerto;
    if (!guardiaAnalizarNombre(nombre, host, puerto))
        return -1;
    GuardiaEstado& e = guardiaEstado();
    const std::lock_guard l(e.m);
    for (size_t i = 0; i < e.servidores.size(); ++i)
        if (e.servidores[i].host == host && e.servidores[i].puerto == puerto)
            return int(i);
    GuardiaServidor& s = e.servidores.emplace_back();
    s.host = host;
    s.puerto = puerto;
    return int(e.servidores.size() - 1);
}

// A connection request of the server's wire protocol (op_connect for an
// attachment, one protocol offered). Any living server answers it at once,
// with an acceptance or a refusal; the connection is then dropped.
std::string guardiaPeticionConexion()
{
    std::string p;
    const auto entero = [&p](quint32 v) {
        const quint32 red = htonl(v);
        p.append(reinterpret_cast<const char*>(&red), 4);
    };
    const auto cadena = [&](const std::string& s) {
        entero(quint32(s.size()));
        p += s;
        p.append((4 - s.size() % 4) % 4, '\0');
    };
    entero(1);    // op_connect
    entero(19);   // op_attach
    entero(3);    // CONNECT_VERSION3
    entero(1);    // arch_generic
    cadena("guardia");
    entero(1);    // one protocol
    cadena("");   // no user identification
    entero(0x8000 | 13);   // protocol 13
    entero(1);             // arch_generic
    entero(0);             // ptype_rpc ..
    entero(5);             // .. ptype_lazy_send
    entero(2);             // weight
    return p;
}

// What a question found.
enum class GuardiaVeredicto {
    Pendiente,
    Atiende,   // a server process answered the request
    Rechaza,   // no address is silent: each refused or cannot be reached (nothing listens there)
    Calla,     // the deadline passed with no answer, and some address took the request in silence
};

// One question: a connection request to each address at once, every
// address with the whole deadline, so that a silent address does not use
// up the time of a living one. It steps inside the caller's poll.
class GuardiaPregunta {
public:
    GuardiaPregunta(std::vector<GuardiaExtremo> direcciones, qint64 ahora, int plazoMs)
        : direcciones_(std::move(direcciones)), estado_(direcciones_.size(), Dir::Marcando), limite_(ahora + plazoMs)
    {
        for (size_t i = 0; i < direcciones_.size(); ++i)
            marcar(i, ahora);
        proximoRedial_ = ahora + kRedialMs;
        decidir(ahora);
    }
    ~GuardiaPregunta()
    {
        for (const Intento& t : intentos_)
            ::close(t.fd);
    }
    GuardiaPregunta(const GuardiaPregunta&) = delete;
    GuardiaPregunta& operator=(const GuardiaPregunta&) = delete;

    GuardiaVeredicto veredicto() const { return veredicto_; }
    const std::vector<GuardiaExtremo>& direcciones() const { return direcciones_; }
    // The next moment it has to step without any event.
    qint64 proximo() const { return std::min(limite_, proximoRedial_); }
    // Its sockets for the poll, from `desde` on.
    void preparar(std::vector<pollfd>& fds)
    {
        desde_ = fds.size();
        // A dial said ready while still going on is looked at each round
        // instead (its poll would say ready at once again).
        for (const Intento& t : intentos_)
            fds.push_back({t.enPausa ? -1 : t.fd, short(t.enviado ? POLLIN : POLLOUT), 0});
    }
    // Steps with what the poll saw of the sockets given by preparar().
    void procesar(const std::vector<pollfd>& fds, qint64 ahora)
    {
        if (veredicto_ != GuardiaVeredicto::Pendiente)
            return;
        std::vector<size_t> cerrar;
        const size_t n = std::min(intentos_.size(), fds.size() > desde_ ? fds.size() - desde_ : size_t(0));
        for (size_t k = 0; k < n && veredicto_ == GuardiaVeredicto::Pendiente; ++k) {
            Intento& t = intentos_[k];
            const short ev = fds[desde_ + k].revents;
            if (!ev && !t.enPausa)
                continue;
            if (!t.enviado) {
                int error = 0;
                socklen_t l = sizeof error;
                if (::getsockopt(t.fd, SOL_SOCKET, SO_ERROR, &error, &l) != 0)
                    error = errno;
                sockaddr_storage par{};
                socklen_t largoPar = sizeof par;
                t.enPausa = error == 0 && ::getpeername(t.fd, reinterpret_cast<sockaddr*>(&par), &largoPar) != 0
                            && errno == ENOTCONN;
                if (t.enPausa)
                    continue;
                if (error == 0 && enviar(t)) {
                    estado_[t.dir] = Dir::Preguntada;
                    continue;
                }
                if (error == EINPROGRESS || error == EALREADY)
                    continue;
                cerrar.push_back(k);
                if (estado_[t.dir] == Dir::Marcando)
                    estado_[t.dir] = Dir::Rechazada;
                continue;
            }
            char respuesta[64];
            const ssize_t r = ::recv(t.fd, respuesta, sizeof respuesta, MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // Bytes or an orderly close: a living process handled it; a
            // reset: the system there is alive and nothing waits in silence.
            if (r >= 0)
                veredicto_ = GuardiaVeredicto::Atiende;
            else
                estado_[t.dir] = Dir::Rechazada;
            cerrar.push_back(k);
        }
        for (auto it = cerrar.rbegin(); it != cerrar.rend(); ++it) {
            ::close(intentos_[*it].fd);
            intentos_.erase(intentos_.begin() + std::ptrdiff_t(*it));
        }
        // A dial not yet answered by the other end's system is tried anew.
        if (veredicto_ == GuardiaVeredicto::Pendiente && ahora >= proximoRedial_) {
            proximoRedial_ = ahora + kRedialMs;
            for (size_t i = 0; i < direcciones_.size(); ++i) {
                const auto abiertos = std::count_if(intentos_.begin(), intentos_.end(),
                                                    [i](const Intento& t) { return t.dir == i; });
                if (estado_[i] == Dir::Marcando && abiertos < kMaxIntentosDireccion)
                    marcar(i, ahora);
            }
        }
        decidir(ahora);
    }

private:
    enum class Dir { Marcando, Preguntada, Rechazada };
    struct Intento {
        int fd = -1;
        size_t dir = 0;
        bool enviado = false;
        bool enPausa = false;
    };

    void marcar(size_t i, qint64 ahora)
    {
        const GuardiaExtremo& x = direcciones_[i];
        const int fd = ::socket(x.d.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            if (std::none_of(intentos_.begin(), intentos_.end(), [i](const Intento& t) { return t.dir == i; }))
                estado_[i] = Dir::Rechazada;
            return;
        }
        Intento t{fd, i, false, false};
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&x.d), x.largo) == 0) {
            if (enviar(t)) {
                estado_[i] = Dir::Preguntada;
                intentos_.push_back(t);
                return;
            }
        } else if (errno == EINPROGRESS) {
            intentos_.push_back(t);
            return;
        }
        ::close(fd);
        if (std::none_of(intentos_.begin(), intentos_.end(), [i](const Intento& t) { return t.dir == i; }))
            estado_[i] = Dir::Rechazada;
    }
    bool enviar(Intento& t)
    {
        static const std::string peticion = guardiaPeticionConexion();
        t.enviado = ::send(t.fd, peticion.data(), peticion.size(), MSG_NOSIGNAL) == ssize_t(peticion.size());
        return t.enviado;
    }
    void decidir(qint64 ahora)
    {
        if (veredicto_ != GuardiaVeredicto::Pendiente)
            return;
        const bool todasRechazan = std::all_of(estado_.begin(), estado_.end(), [](Dir d) { return d == Dir::Rechazada; });
        if (todasRechazan)
            veredicto_ = GuardiaVeredicto::Rechaza;
        else if (ahora >= limite_)
            veredicto_ = GuardiaVeredicto::Calla;
    }

    std::vector<GuardiaExtremo> direcciones_;
    std::vector<Dir> estado_;
    std::vector<Intento> intentos_;
    qint64 limite_;
    qint64 proximoRedial_ = 0;
    size_t desde_ = 0;
    GuardiaVeredicto veredicto_ = GuardiaVeredicto::Pendiente;
};

// Asks and waits for the verdict.
GuardiaVeredicto guardiaPreguntarYa(std::vector<GuardiaExtremo> direcciones, int plazoMs)
{
    GuardiaPregunta p(std::move(direcciones), guardiaAhoraMs(), plazoMs);
    while (p.veredicto() == GuardiaVeredicto::Pendiente) {
        std::vector<pollfd> fds;
        p.preparar(fds);
        const qint64 espera = std::max<qint64>(0, p.proximo() - guardiaAhoraMs());
        if (::poll(fds.data(), fds.size(), int(espera)) < 0 && errno != EINTR)
            break;
        p.procesar(fds, guardiaAhoraMs());
    }
    return p.veredicto();
}

// Shuts down every connection of this process to addresses that do not
// answer. An attachment being opened has no handle to abort yet, and one
// the watch does not know cannot be aborted: its socket is what its thread
// waits on, and a shut socket ends the wait at once. The attachments
// already aborted have closed theirs.
int guardiaCerrarConexionesA(const std::vector<GuardiaExtremo>& direcciones)
{
    if (direcciones.empty())
        return 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return 0;
    int cerradas = 0;
    while (const dirent* e = ::readdir(d)) {
        char* fin = nullptr;
        const long fd = std::strtol(e->d_name, &fin, 10);
        if (fin == e->d_name || *fin || fd == ::dirfd(d))
            continue;
        sockaddr_storage par{};
        socklen_t largo = sizeof par;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&par), &largo) != 0)
            continue;
        for (const GuardiaExtremo& a : direcciones) {
            if (guardiaMismoExtremo(par, a.d)) {
                if (::shutdown(int(fd), SHUT_RDWR) == 0)
                    ++cerradas;
                break;
            }
        }
    }
    ::closedir(d);
    return cerradas;
}

// A question the watch has in progress: about the address and port an
// attachment's connection reached, or about a server by its name.
struct GuardiaSonda {
    int servidor = -1;
    bool dePar = false;
    GuardiaExtremo par;
    std::unique_ptr<GuardiaPregunta> pregunta;
};

bool guardiaMismaSonda(const GuardiaSonda& s, int servidor, const GuardiaExtremo* par)
{
    if (s.servidor != servidor || s.dePar != (par != nullptr))
        return false;
    return !par || guardiaMismoExtremo(s.par.d, par->d);
}

// The watch's thread. A round looks at the busy threads, starts the
// questions due, and waits on their sockets (and on being woken) until the
// next thing due; a verdict of silence cuts what waits on that server.
void guardiaBucle()
{
    GuardiaEstado& e = guardiaEstado();
    std::vector<GuardiaSonda> sondas;
    for (;;) {
        std::unique_lock l(e.m);
        qint64 ahora = guardiaAhoraMs();
        const qint64 plazo = e.plazoLlamadaMs.load();
        bool marcados = false;
        for (const GuardiaServidor& s : e.servidores)
            marcados = marcados || s.sinRespuesta.load() || s.revisar;
        // Nothing to watch: asleep until woken.
        const bool vigilar = e.remotos > 0 || e.abriendo > 0 || marcados || !sondas.empty();
        qint64 despertar = vigilar ? ahora + 1000 : std::numeric_limits<qint64>::max();

        // The questions now due: about each wait that reached its deadline
        // (once per wait, again only after a long while), and about each
        // server marked as not answering (until it answers).
        std::vector<GuardiaSonda> nuevas;
        const auto pedir = [&](int servidor, const GuardiaExtremo* par) {
            for (const std::vector<GuardiaSonda>* lista : {&sondas, &nuevas})
                for (const GuardiaSonda& s : *lista)
                    if (guardiaMismaSonda(s, servidor, par))
                        return;
            GuardiaSonda s;
            s.servidor = servidor;
            s.dePar = par != nullptr;
            if (par)
                s.par = *par;
            nuevas.push_back(std::move(s));
        };
        const auto pedirAdjunto = [&](const GuardiaEstado::Adjunto& a) {
            if (a.servidor >= 0 && !a.abortado)
                pedir(a.servidor, a.conPar ? &a.par : nullptr);
        };
        for (GuardiaRanura* r : e.ranuras) {
            const qint64 inicio = r->inicio.load(std::memory_order_acquire);
            if (!inicio)
                continue;
            if (r->inicioVisto != inicio) {
                r->inicioVisto = inicio;
                r->proximaPregunta = inicio + plazo;
            }
            if (ahora < r->proximaPregunta) {
                despertar = std::min(despertar, r->proximaPregunta);
                continue;
            }
            r->proximaPregunta = ahora + kRepreguntaMs;
            if (const int s = r->servidor.load(); s >= 0) {
                // An attachment being opened: the address its connection
                // reached; while it still dials, its dial ends by itself
                // (the stand-in of connect), and the server is asked.
                pedir(s, r->conPar ? &r->par : nullptr);
            } else if (const auto it = e.adjuntos.find(r->base.load()); it != e.adjuntos.end()) {
                pedirAdjunto(it->second);
            } else {
                // A statement or a transaction (or an attachment not known
                // any more): its attachment is not at hand, so every one of
                // this process.
                for (const auto& [base, a] : e.adjuntos)
                    pedirAdjunto(a);
            }
        }
        for (size_t i = 0; i < e.servidores.size(); ++i) {
            GuardiaServidor& s = e.servidores[i];
            if ((s.sinRespuesta || s.revisar) && !s.preguntando) {
                s.revisar = false;
                s.preguntando = true;
                pedir(int(i), nullptr);
            }
        }
        std::vector<std::pair<std::string, std::string>> nombres;
        for (const GuardiaSonda& s : nuevas)
            nombres.emplace_back(e.servidores[size_t(s.servidor)].host, e.servidores[size_t(s.servidor)].puerto);
        l.unlock();

        const int plazoPregunta = e.plazoPreguntaMs.load();
        for (size_t i = 0; i < nuevas.size(); ++i) {
            GuardiaSonda& s = nuevas[i];
            // A server is asked at every address its name has now.
            std::vector<GuardiaExtremo> direcciones =
                s.dePar ? std::vector<GuardiaExtremo>{s.par} : guardiaResolver(nombres[i].first, nombres[i].second);
            s.pregunta = std::make_unique<GuardiaPregunta>(std::move(direcciones), guardiaAhoraMs(), plazoPregunta);
            sondas.push_back(std::move(s));
        }

        std::vector<pollfd> fds{{e.aviso[0], POLLIN, 0}};
        for (GuardiaSonda& s : sondas) {
            s.pregunta->preparar(fds);
            despertar = std::min(despertar, s.pregunta->proximo());
        }
        ahora = guardiaAhoraMs();
        const int espera = despertar == std::numeric_limits<qint64>::max()
                               ? -1
                               : int(std::clamp<qint64>(despertar - ahora, 0, 1000));
        const bool algo = ::poll(fds.data(), fds.size(), espera) > 0;
        if (algo && (fds[0].revents & POLLIN)) {
            char c[64];
            while (::read(e.aviso[0], c, sizeof c) > 0) {
            }
        }
        ahora = guardiaAhoraMs();
        std::vector<GuardiaSonda> hechas;
        for (auto it = sondas.begin(); it != sondas.end();) {
            it->pregunta->procesar(fds, ahora);
            if (it->pregunta->veredicto() != GuardiaVeredicto::Pendiente) {
                hechas.push_back(std::move(*it));
                it = sondas.erase(it);
            } else {
                ++it;
            }
        }
        if (hechas.empty())
            continue;

        // An address that took a request in silence may be all the server's
        // name has now (then the server is marked at once), or one of
        // several, or an old one (then the server is asked by its name).
        std::vector<std::vector<GuardiaExtremo>> actuales(hechas.size());
        l.lock();
        std::vector<std::pair<std::string, std::string>> deCalla(hechas.size());
        for (size_t i = 0; i < hechas.size(); ++i)
            if (hechas[i].dePar && hechas[i].pregunta->veredicto() == GuardiaVeredicto::Calla)
                deCalla[i] = {e.servidores[size_t(hechas[i].servidor)].host, e.servidores[size_t(hechas[i].servidor)].puerto};
        l.unlock();
        for (size_t i = 0; i < hechas.size(); ++i)
            if (!deCalla[i].first.empty())
                actuales[i] = guardiaResolver(deCalla[i].first, deCalla[i].second);

        std::vector<isc_db_handle> cortar;
        std::vector<GuardiaExtremo> callados;
        std::vector<QString> avisos;
        l.lock();
        ahora = guardiaAhoraMs();
        const auto marcar = [&](GuardiaServidor& s, size_t cortadas) {
            s.finVeredicto = ahora;
            ++s.veredictos;
            if (!s.sinRespuesta.exchange(true))
                avisos.push_back(QStringLiteral("El servidor de la base de datos %1/%2 no responde: %3 conexiones "
                                                "suyas cortadas.")
                                     .arg(QString::fromStdString(s.host), QString::fromStdString(s.puerto))
                                     .arg(cortadas));
        };
        for (size_t i = 0; i < hechas.size(); ++i) {
            const GuardiaSonda& h = hechas[i];
            GuardiaServidor& s = e.servidores[size_t(h.servidor)];
            const GuardiaVeredicto v = h.pregunta->veredicto();
            if (!h.dePar)
                s.preguntando = false;
            if (v != GuardiaVeredicto::Calla) {
                // Answered, or refused: a stopped or restarting server
                // ends its own connections, and a new one fails by itself.
                if (!h.dePar) {
                    s.sinRespuesta = false;
                    s.finVeredicto = ahora;
                    ++s.veredictos;
                }
                continue;
            }
            const std::vector<GuardiaExtremo>& mudas = h.dePar ? std::vector<GuardiaExtremo>{h.par} : h.pregunta->direcciones();
            const size_t antes = cortar.size();
            for (auto& [base, a] : e.adjuntos) {
                if (a.servidor != h.servidor || a.abortado)
                    continue;
                const bool suyo = a.conPar ? std::any_of(mudas.begin(), mudas.end(),
                                                         [&](const GuardiaExtremo& x) { return guardiaMismoExtremo(x.d, a.par.d); })
                                           : !h.dePar;
                if (suyo) {
                    a.abortado = true;
                    cortar.push_back(base);
                }
            }
            callados.insert(callados.end(), mudas.begin(), mudas.end());
            for (GuardiaRanura* r : e.ranuras)
                if (r->servidor.load() == h.servidor && r->conPar
                    && std::any_of(mudas.begin(), mudas.end(),
                                   [&](const GuardiaExtremo& x) { return guardiaMismoExtremo(x.d, r->par.d); }))
                    r->cortada = true;
            if (!h.dePar) {
                marcar(s, cortar.size() - antes);
            } else if (!actuales[i].empty()
                       && std::all_of(actuales[i].begin(), actuales[i].end(), [&](const GuardiaExtremo& x) {
                              return guardiaMismoExtremo(x.d, h.par.d);
                          })) {
                marcar(s, cortar.size() - antes);
            } else {
                s.revisar = true;
                avisos.push_back(QStringLiteral("La dirección %1 del servidor de la base de datos %2/%3 no responde: %4 "
                                                "conexiones suyas cortadas.")
                                     .arg(QString::fromStdString(guardiaTextoExtremo(h.par)),
                                          QString::fromStdString(s.host), QString::fromStdString(s.puerto))
                                     .arg(cortar.size() - antes));
            }
        }
        e.cv.notify_all();
        l.unlock();
        // Counted first: the waiting call returns as soon as it is cut. Its
        // connection is shut, not aborted through the client library: an
        // abort closes the descriptor under the thread that waits on it,
        // and a socket opened meanwhile (a question's) takes its number,
        // which that thread then waits on for ever. A shut connection ends
        // the wait, and the thread closes its own.
        e.totalAbortados += int(cortar.size());
        guardiaCerrarConexionesA(callados);
        for (const QString& a : avisos)
            AnotarRegistroErrores(a);
    }
}

// Starts the watch's thread once, and wakes it (called under the lock).
void guardiaDespertar(GuardiaEstado& e)
{
    if (!e.hilo) {
        if (::pipe2(e.aviso, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        e.hilo = true;
        std::thread t(guardiaBucle);
        ::pthread_setname_np(t.native_handle(), "kor-guardia");
        t.detach();
    }
    const char c = 1;
    (void)!::write(e.aviso[1], &c, 1);
}

// The DPB with a connect time-out, unless it names one already: a bound of
// the client library's own on the exchange after the dial.
constexpr qint32 kPlazoConexionS = 30;
std::string guardiaDpbConPlazo(const ISC_SCHAR* dpb, short largo)
{
    std::string d = largo > 0 && dpb ? std::string(dpb, size_t(largo)) : std::string(1, char(isc_dpb_version1));
    if (d.empty() || d[0] != char(isc_dpb_version1))
        return d;
    for (size_t i = 1; i + 1 < d.size();) {
        if (d[i] == char(isc_dpb_connect_timeout))
            return d;
        i += 2 + size_t(static_cast<unsigned char>(d[i + 1]));
    }
    d += char(isc_dpb_connect_timeout);
    d += char(4);
    for (int b = 0; b < 4; ++b)
        d += char((kPlazoConexionS >> (8 * b)) & 0xff);
    return d;
}

// Notes an attachment just made (lock held).
void guardiaAnotarAdjunto(GuardiaEstado& e, isc_db_handle base, int servidor, const GuardiaRanura* r = nullptr)
{
    const auto it = e.adjuntos.find(base);
    if (it != e.adjuntos.end() && it->second.servidor >= 0)
        --e.remotos;
    GuardiaEstado::Adjunto a;
    a.servidor = servidor;
    a.numero = ++e.ultimoAdjunto;
    if (r && r->conPar) {
        a.conPar = true;
        a.par = r->par;
    }
    e.adjuntos[base] = a;
    if (servidor >= 0)
        ++e.remotos;
}

// The number of the attachment a handle names now (0: none).
quint64 guardiaNumeroAdjunto(isc_db_handle base)
{
    GuardiaEstado& e = guardiaEstado();
    const std::lock_guard l(e.m);
    const auto it = e.adjuntos.find(base);
    return it == e.adjuntos.end() ? 0 : it->second.numero;
}

// Forgets an attachment that ended, unless its handle already names a newer one.
void guardiaOlvidar(isc_db_handle base, quint64 numero)
{
    GuardiaEstado& e = guardiaEstado();
    const std::lock_guard l(e.m);
    const auto it = e.adjuntos.find(base);
    if (it != e.adjuntos.end() && it->second.numero == numero) {
        if (it->second.servidor >= 0)
            --e.remotos;
        e.adjuntos.erase(it);
    }
}

void guardiaErrorRed(ISC_STATUS* st, const std::string& host)
{
    if (!st)
        return;
    st[0] = isc_arg_gds;
    st[1] = isc_network_error;
    st[2] = isc_arg_string;
    st[3] = reinterpret_cast<ISC_STATUS>(host.c_str());
    st[4] = isc_arg_end;
}

}  // namespace

void* FuncionClienteFirebird(const char* nombre)
{
    if (void* f = ::dlsym(RTLD_NEXT, nombre))
        return f;
    static void* biblioteca = ::dlopen("libfbclient.so.2", RTLD_NOW | RTLD_GLOBAL);
    return biblioteca ? ::dlsym(biblioteca, nombre) : nullptr;
}

void EstablecerPlazosGuardiaBD(int llamadaMs, int preguntaMs)
{
    guardiaEstado().plazoLlamadaMs = llamadaMs;
    guardiaEstado().plazoPreguntaMs = preguntaMs;
}

int PlazoLlamadaBD() { return guardiaEstado().plazoLlamadaMs; }

int PlazoPreguntaBD() { return guardiaEstado().plazoPreguntaMs; }

bool ServidorAtiende(const QString& ruta, int plazoMs)
{
    std::string host, puerto;
    if (!guardiaAnalizarNombre(ruta.toStdString(), host, puerto))
        return true;
    return guardiaPreguntarYa(guardiaResolver(host, puerto), plazoMs) == GuardiaVeredicto::Atiende;
}

bool ServidorSinRespuesta(const QString& ruta)
{
    std::string host, puerto;
    if (!guardiaAnalizarNombre(ruta.toStdString(), host, puerto))
        return false;
    GuardiaEstado& e = guardiaEstado();
    const std::lock_guard l(e.m);
    for (const GuardiaServidor& s : e.servidores)
        if (s.host == host && s.puerto == puerto)
            return s.sinRespuesta.load();
    return false;
}

int AdjuntosAbortados() { return guardiaEstado().totalAbortados; }

QByteArray PeticionPreguntaBD()
{
    const std::string p = guardiaPeticionConexion();
    return QByteArray(p.data(), qsizetype(p.size()));
}

// The client library's entry points, each marking its thread busy while it
// runs. The real function is found once, by name, behind this one.
#define GUARDIA_REAL(nombre) static const auto real = reinterpret_cast<decltype(&nombre)>(FuncionClienteFirebird(#nombre))

extern "C" {

// The system's connect, as the client library calls it: inside a watched
// call a dial waits no longer than a question does (and no longer than
// what is left of an attachment's own time), so that an address whose
// packets are lost ends with a network error, and the client library goes
// on to the name's next address. The address an attachment's connection
// reached is noted: the watch asks that one about the attachment's calls.
int connect(int fd, const struct sockaddr* destino, socklen_t largo)
{
    static const auto real = reinterpret_cast<int (*)(int, const struct sockaddr*, socklen_t)>(::dlsym(RTLD_NEXT, "connect"));
    GuardiaRanura* r = guardiaRanuraHilo.r;
    if (!r || r->profundidad == 0 || !destino || (destino->sa_family != AF_INET && destino->sa_family != AF_INET6)
        || largo > socklen_t(sizeof(sockaddr_storage)))
        return real(fd, destino, largo);
    const int banderas = ::fcntl(fd, F_GETFL);
    if (banderas < 0 || (banderas & O_NONBLOCK))
        return real(fd, destino, largo);
    GuardiaEstado& e = guardiaEstado();
    const qint64 ahora = guardiaAhoraMs();
    qint64 limite = ahora + e.plazoPreguntaMs.load();
    if (r->limiteConexion > 0)
        limite = std::min(limite, std::max(r->limiteConexion, ahora + 1000));
    ::fcntl(fd, F_SETFL, banderas | O_NONBLOCK);
    int resultado = real(fd, destino, largo);
    int error = resultado == 0 ? 0 : errno;
    if (resultado != 0 && error == EINPROGRESS) {
        for (;;) {
            const qint64 resto = limite - guardiaAhoraMs();
            if (resto <= 0) {
                error = ETIMEDOUT;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, int(resto));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                continue;
            socklen_t l = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &l) != 0)
                error = errno;
            // Said ready with no error while the dial still goes on (some
            // systems say so of a dial whose packets are lost): it waits on.
            sockaddr_storage par{};
            socklen_t largoPar = sizeof par;
            if (error == 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&par), &largoPar) != 0 && errno == ENOTCONN) {
                error = ETIMEDOUT;
                ::poll(nullptr, 0, 10);
                continue;
            }
            break;
        }
        resultado = error == 0 ? 0 : -1;
    }
    ::fcntl(fd, F_SETFL, banderas);
    if (resultado == 0 && r->servidor.load() >= 0) {
        const std::lock_guard l(e.m);
        r->conPar = true;
        std::memcpy(&r->par.d, destino, largo);
        r->par.largo = largo;
    }
    errno = error;
    return resultado;
}

ISC_STATUS isc_attach_database(ISC_STATUS* st, short largoNombre, const ISC_SCHAR* nombre, isc_db_handle* base,
                               short largoDpb, const ISC_SCHAR* dpb)
{
    GUARDIA_REAL(isc_attach_database);
    const std::string n = !nombre ? std::string() : largoNombre > 0 ? std::string(nombre, size_t(largoNombre)) : std::string(nombre);
    const int servidor = guardiaServidor(n);
    GuardiaEstado& e = guardiaEstado();
    if (servidor < 0) {
        ISC_STATUS r;
        {
            const GuardiaTramo t(nullptr);
            r = real(st, largoNombre, nombre, base, largoDpb, dpb);
        }
        // Known as local: a long call on it is no server's silence.
        if (!r && base && *base) {
            const std::lock_guard l(e.m);
            guardiaAnotarAdjunto(e, *base, -1);
        }
        return r;
    }
    GuardiaRanura& ranura = guardiaRanuraHilo.obtener();
    const bool exterior = ranura.profundidad == 0;
    {
        std::unique_lock l(e.m);
        GuardiaServidor& s = e.servidores[size_t(servidor)];
        if (s.sinRespuesta) {
            // A verdict the watch keeps current is taken as it is: a try
            // now would wait in vain. An older one is asked again first,
            // within the time of a question.
            const qint64 ahora = guardiaAhoraMs();
            if (!s.preguntando && ahora - s.finVeredicto >= kVeredictoFrescoMs) {
                s.revisar = true;
                guardiaDespertar(e);
                const quint64 visto = s.veredictos;
                e.cv.wait_until(l,
                                std::chrono::steady_clock::now()
                                    + std::chrono::milliseconds(e.plazoPreguntaMs.load() + 2000),
                                [&] { return !s.sinRespuesta || s.veredictos != visto; });
            }
            if (s.sinRespuesta) {
                guardiaDespertar(e);
                guardiaErrorRed(st, s.host);
                return isc_network_error;
            }
        }
        ++e.abriendo;
        if (exterior) {
            ranura.conPar = false;
            ranura.cortada = false;
        }
        guardiaDespertar(e);
    }
    const std::string d = guardiaDpbConPlazo(dpb, largoDpb);
    ISC_STATUS r;
    {
        const GuardiaTramo t(nullptr, servidor);
        // Every dial of this attachment together ends within two questions' time.
        if (exterior)
            ranura.limiteConexion = guardiaAhoraMs() + 2 * qint64(e.plazoPreguntaMs.load());
        r = real(st, largoNombre, nombre, base, short(d.size()), d.data());
        if (exterior)
            ranura.limiteConexion = 0;
    }
    const std::lock_guard l(e.m);
    --e.abriendo;
    if (!r && base && *base)
        guardiaAnotarAdjunto(e, *base, servidor, &ranura);
    if (exterior) {
        // Cut by the watch, it failed for a server that cannot be reached,
        // whatever the client library made of its shut connection.
        if (r && ranura.cortada) {
            guardiaErrorRed(st, e.servidores[size_t(servidor)].host);
            r = isc_network_error;
        }
        ranura.conPar = false;
        ranura.cortada = false;
    }
    return r;
}

ISC_STATUS isc_detach_database(ISC_STATUS* st, isc_db_handle* base)
{
    GUARDIA_REAL(isc_detach_database);
    const isc_db_handle antes = base ? *base : 0;
    const quint64 numero = antes ? guardiaNumeroAdjunto(antes) : 0;
    ISC_STATUS r;
    {
        const GuardiaTramo t(base);
        r = real(st, base);
    }
    if (numero && (!base || !*base || !r))
        guardiaOlvidar(antes, numero);
    return r;
}

ISC_STATUS isc_drop_database(ISC_STATUS* st, isc_db_handle* base)
{
    GUARDIA_REAL(isc_drop_database);
    const isc_db_handle antes = base ? *base : 0;
    const quint64 numero = antes ? guardiaNumeroAdjunto(antes) : 0;
    ISC_STATUS r;
    {
        const GuardiaTramo t(base);
        r = real(st, base);
    }
    if (numero && (!base || !*base))
        guardiaOlvidar(antes, numero);
    return r;
}

ISC_STATUS isc_database_info(ISC_STATUS* st, isc_db_handle* base, short a, const ISC_SCHAR* b, short c, ISC_SCHAR* d)
{
    GUARDIA_REAL(isc_database_info);
    const GuardiaTramo t(base);
    return real(st, base, a, b, c, d);
}

}  // extern "C"

namespace {
// The client library's own layout of a transaction's databases.
struct GuardiaTeb {
    isc_db_handle* base;
    int largoTpb;
    const ISC_UCHAR* tpb;
};

// Starts a transaction whose wait on another session's lock is bounded
// (espera_bloqueos.h), whatever block its caller passed.
static ISC_STATUS guardiaIniciarTransaccion(ISC_STATUS* st, isc_tr_handle* tr, std::vector<GuardiaTeb>& tebs)
{
    GUARDIA_REAL(isc_start_multiple);
    std::vector<std::string> bloques(tebs.size());
    for (size_t i = 0; i < tebs.size(); ++i) {
        bloques[i] = ParametrosConEsperaAcotada(tebs[i].tpb, tebs[i].largoTpb);
        tebs[i].largoTpb = int(bloques[i].size());
        tebs[i].tpb = reinterpret_cast<const ISC_UCHAR*>(bloques[i].data());
    }
    const GuardiaTramo t(tebs.size() == 1 ? tebs[0].base : nullptr);
    return real(st, tr, short(tebs.size()), tebs.data());
}
}  // namespace

extern "C" {

ISC_STATUS isc_start_multiple(ISC_STATUS* st, isc_tr_handle* tr, short n, void* teb)
{
    std::vector<GuardiaTeb> tebs(size_t(std::max<short>(n, 0)));
    if (n > 0 && teb)
        std::memcpy(tebs.data(), teb, tebs.size() * sizeof(GuardiaTeb));
    return guardiaIniciarTransaccion(st, tr, tebs);
}

ISC_STATUS isc_start_transaction(ISC_STATUS* st, isc_tr_handle* tr, short n, ...)
{
    std::vector<GuardiaTeb> tebs(size_t(std::max<short>(n, 0)));
    va_list lista;
    va_start(lista, n);
    for (GuardiaTeb& t : tebs) {
        t.base = va_arg(lista, isc_db_handle*);
        t.largoTpb = va_arg(lista, int);
        t.tpb = va_arg(lista, const ISC_UCHAR*);
    }
    va_end(lista);
    return guardiaIniciarTransaccion(st, tr, tebs);
}

#define GUARDIA_TR(nombre)                                  \
    ISC_STATUS nombre(ISC_STATUS* st, isc_tr_handle* tr)    \
    {                                                       \
        GUARDIA_REAL(nombre);                               \
        const GuardiaTramo t;                               \
        return real(st, tr);                                \
    }
GUARDIA_TR(isc_commit_transaction)
GUARDIA_TR(isc_commit_retaining)
GUARDIA_TR(isc_rollback_transaction)
GUARDIA_TR(isc_rollback_retaining)
GUARDIA_TR(isc_prepare_transaction)
#undef GUARDIA_TR

ISC_STATUS isc_transaction_info(ISC_STATUS* st, isc_tr_handle* tr, short a, const ISC_SCHAR* b, short c, ISC_SCHAR* d)
{
    GUARDIA_REAL(isc_transaction_info);
    const GuardiaTramo t;
    return real(st, tr, a, b, c, d);
}

ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* st, isc_db_handle* base, isc_stmt_handle* s)
{
    GUARDIA_REAL(isc_dsql_allocate_statement);
    const GuardiaTramo t(base);
    return real(st, base, s);
}

ISC_STATUS isc_dsql_describe(ISC_STATUS* st, isc_stmt_handle* s, unsigned short v, XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_describe);
    const GuardiaTramo t;
    return real(st, s, v, d);
}

ISC_STATUS isc_dsql_describe_bind(ISC_STATUS* st, isc_stmt_handle* s, unsigned short v, XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_describe_bind);
    const GuardiaTramo t;
    return real(st, s, v, d);
}

ISC_STATUS isc_dsql_execute(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* s, unsigned short v, const XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_execute);
    const GuardiaTramo t;
    return real(st, tr, s, v, d);
}

ISC_STATUS isc_dsql_execute2(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* s, unsigned short v,
                             const XSQLDA* entrada, const XSQLDA* salida)
{
    GUARDIA_REAL(isc_dsql_execute2);
    const GuardiaTramo t;
    return real(st, tr, s, v, entrada, salida);
}

ISC_STATUS isc_dsql_fetch(ISC_STATUS* st, isc_stmt_handle* s, unsigned short v, const XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_fetch);
    const GuardiaTramo t;
    return real(st, s, v, d);
}

ISC_STATUS isc_dsql_free_statement(ISC_STATUS* st, isc_stmt_handle* s, unsigned short opcion)
{
    GUARDIA_REAL(isc_dsql_free_statement);
    const GuardiaTramo t;
    return real(st, s, opcion);
}

ISC_STATUS isc_dsql_prepare(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* s, unsigned short largo,
                            const ISC_SCHAR* sql, unsigned short dialecto, XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_prepare);
    const GuardiaTramo t;
    return real(st, tr, s, largo, sql, dialecto, d);
}

ISC_STATUS isc_dsql_sql_info(ISC_STATUS* st, isc_stmt_handle* s, short a, const ISC_SCHAR* b, short c, ISC_SCHAR* d)
{
    GUARDIA_REAL(isc_dsql_sql_info);
    const GuardiaTramo t;
    return real(st, s, a, b, c, d);
}

ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, unsigned short largo,
                                      const ISC_SCHAR* sql, unsigned short dialecto, const XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_execute_immediate);
    const GuardiaTramo t(base);
    return real(st, base, tr, largo, sql, dialecto, d);
}

ISC_STATUS isc_dsql_exec_immed2(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, unsigned short largo,
                                const ISC_SCHAR* sql, unsigned short dialecto, const XSQLDA* entrada,
                                const XSQLDA* salida)
{
    GUARDIA_REAL(isc_dsql_exec_immed2);
    const GuardiaTramo t(base);
    return real(st, base, tr, largo, sql, dialecto, entrada, salida);
}

ISC_STATUS isc_open_blob2(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, isc_blob_handle* b, ISC_QUAD* id,
                          ISC_USHORT largo, const ISC_UCHAR* bpb)
{
    GUARDIA_REAL(isc_open_blob2);
    const GuardiaTramo t(base);
    return real(st, base, tr, b, id, largo, bpb);
}

ISC_STATUS isc_create_blob2(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, isc_blob_handle* b, ISC_QUAD* id,
                            short largo, const ISC_SCHAR* bpb)
{
    GUARDIA_REAL(isc_create_blob2);
    const GuardiaTramo t(base);
    return real(st, base, tr, b, id, largo, bpb);
}

ISC_STATUS isc_get_segment(ISC_STATUS* st, isc_blob_handle* b, unsigned short* leido, unsigned short largo,
                           ISC_SCHAR* datos)
{
    GUARDIA_REAL(isc_get_segment);
    const GuardiaTramo t;
    return real(st, b, leido, largo, datos);
}

ISC_STATUS isc_put_segment(ISC_STATUS* st, isc_blob_handle* b, unsigned short largo, const ISC_SCHAR* datos)
{
    GUARDIA_REAL(isc_put_segment);
    const GuardiaTramo t;
    return real(st, b, largo, datos);
}

ISC_STATUS isc_close_blob(ISC_STATUS* st, isc_blob_handle* b)
{
    GUARDIA_REAL(isc_close_blob);
    const GuardiaTramo t;
    return real(st, b);
}

ISC_STATUS isc_array_get_slice(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, ISC_QUAD* id,
                               const ISC_ARRAY_DESC* desc, void* datos, ISC_LONG* largo)
{
    GUARDIA_REAL(isc_array_get_slice);
    const GuardiaTramo t(base);
    return real(st, base, tr, id, desc, datos, largo);
}

ISC_STATUS isc_array_put_slice(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, ISC_QUAD* id,
                               const ISC_ARRAY_DESC* desc, void* datos, ISC_LONG* largo)
{
    GUARDIA_REAL(isc_array_put_slice);
    const GuardiaTramo t(base);
    return real(st, base, tr, id, desc, datos, largo);
}

ISC_STATUS isc_array_lookup_bounds(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, const ISC_SCHAR* tabla,
                                   const ISC_SCHAR* columna, ISC_ARRAY_DESC* desc)
{
    GUARDIA_REAL(isc_array_lookup_bounds);
    const GuardiaTramo t(base);
    return real(st, base, tr, tabla, columna, desc);
}

ISC_STATUS isc_que_events(ISC_STATUS* st, isc_db_handle* base, ISC_LONG* id, short largo, const ISC_UCHAR* eventos,
                          ISC_EVENT_CALLBACK aviso, void* dato)
{
    GUARDIA_REAL(isc_que_events);
    const GuardiaTramo t(base);
    return real(st, base, id, largo, eventos, aviso, dato);
}

ISC_STATUS isc_cancel_events(ISC_STATUS* st, isc_db_handle* base, ISC_LONG* id)
{
    GUARDIA_REAL(isc_cancel_events);
    const GuardiaTramo t(base);
    return real(st, base, id);
}

}  // extern "C"
