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
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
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

// The question's patience follows the round trips measured on the server
// (its answers to questions, and the calls of its attachments that waited
// and got their answer): this many times the measured round trip, never
// below the configured patience nor above the ceiling. A link that answers
// in seconds is slow, not dead.
constexpr int kFactorIdaVuelta = 3;
// The longest a question waits: the ceiling of its patience, of the wait
// on a server never heard from, and of the watch's listening for an answer
// that came after the question's patience.
constexpr int kTechoPreguntaMs = 30000;
// The connect time-out put in an attachment's DPB (unless it names one): a
// bound of the client library's own on the exchange after the dial.
constexpr qint32 kPlazoConexionS = 30;
// A question about a server never heard from waits on for its answer this
// much less than that bound, after the call deadline: its verdict comes
// before the client library gives up on a first attachment by itself.
constexpr int kMargenConexionMs = 2000;
// A round trip measured long ago counts less: half as much each this while.
constexpr qint64 kMediaVidaIdaVueltaMs = 300000;
// A late answer is taken this long after it came. A server back from a
// freeze answers every request that waited on it at once: the time of the
// youngest one answered by then is the link's, the older ones' is the
// freeze's.
constexpr qint64 kAsientoTardiaMs = 2000;
// A call shorter than this is not measured: it tells nothing the patience
// needs (a round trip this short is far below it), and a call the client
// library answers by itself may take that long on a busy machine without
// any answer of the server.
constexpr qint64 kMuestraMinimaMs = 1000;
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

// A lookup of a server's name, on a thread of its own: a name service that
// is slow (or does not answer) holds up no verdict of the watch, which
// waits for it no longer than a question's time and meanwhile goes on with
// everything else.
struct GuardiaBusqueda {
    std::mutex m;
    std::condition_variable cv;
    bool hecha = false;
    std::vector<GuardiaExtremo> direcciones;
    qint64 inicio = 0;
};

// A Firebird server this process attached to (or tried to), by the name
// and port the programs give. Its addresses are looked up at each question
// by its name: a server may come back at another address.
struct GuardiaServidor {
    std::string host;
    std::string puerto;
    std::shared_ptr<GuardiaBusqueda> busqueda;   // the last lookup of its name (perhaps still going on)
    std::vector<GuardiaExtremo> conocidas;       // the addresses its name had at the last lookup that ended
    // The round trip measured on it, and when (it counts less as it ages).
    double idaVueltaMs = 0;
    qint64 idaVueltaEn = 0;
    qint64 ultimaRespuesta = 0;   // when one of its attachments' calls last got an answer
    // The answers that came after their question's patience: from which
    // address, and when (the last of each address).
    std::vector<std::pair<GuardiaExtremo, qint64>> tardias;
    // The youngest request of the watch's that got its answer: when it went
    // out, and its round trip.
    qint64 envioOido = 0;
    qint64 idaVueltaOida = 0;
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
    qint64 proximaPregunta = 0;   // when the watch asks about that wait (again)
    std::vector<quint64> pendientes;   // the questions about that wait still without a verdict
    bool respondida = false;      // a question about that wait was answered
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
        qint64 respondido = 0;   // when a call of it last got an answer
        std::string ruta;        // the database name it was opened with
        qint64 idServidor = 0;   // the server's own number of the attachment (0: not known)
    };
    // Attachments the watch aborted, which the server may still keep (it
    // never heard their connection end): each is ended on the server from
    // the next attachment of this process to the same database there.
    struct Abandonado {
        int servidor = -1;
        std::string ruta;
        qint64 idServidor = 0;
    };
    std::vector<Abandonado> abandonados;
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

void guardiaRespuesta(GuardiaRanura& r, isc_db_handle base, qint64 inicio, qint64 ahora);

// A call in progress on this thread (the outermost one counts: the client
// library may call its own entry points). A call that waited and got its
// answer (its result passes through the tramo) tells the watch that its
// server answers, and how long it took.
class GuardiaTramo {
public:
    explicit GuardiaTramo(const isc_db_handle* base = nullptr, int servidor = -1) : r_(guardiaRanuraHilo.obtener())
    {
        if (r_.profundidad++ > 0)
            return;
        exterior_ = true;
        base_ = base ? *base : 0;
        r_.base.store(base_, std::memory_order_relaxed);
        r_.servidor.store(servidor, std::memory_order_relaxed);
        inicio_ = guardiaAhoraMs();
        r_.inicio.store(inicio_, std::memory_order_release);
    }
    ~GuardiaTramo()
    {
        if (--r_.profundidad != 0)
            return;
        r_.inicio.store(0, std::memory_order_release);
        if (!respondida_ || r_.servidor.load(std::memory_order_relaxed) >= 0)
            return;
        const qint64 ahora = guardiaAhoraMs();
        if (ahora - inicio_ >= kMuestraMinimaMs)
            guardiaRespuesta(r_, base_, inicio_, ahora);
    }
    GuardiaTramo(const GuardiaTramo&) = delete;
    GuardiaTramo& operator=(const GuardiaTramo&) = delete;

    // The call's result, passed on.
    ISC_STATUS operator()(ISC_STATUS r)
    {
        respondida_ = exterior_ && (r == 0 || r == 100);
        return r;
    }

private:
    GuardiaRanura& r_;
    bool exterior_ = false;
    bool respondida_ = false;
    isc_db_handle base_ = 0;
    qint64 inicio_ = 0;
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

// Whether a host is written as an address: its lookup needs no name service.
bool guardiaHostNumerico(const std::string& host)
{
    in_addr a4{};
    in6_addr a6{};
    return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Starts a lookup of a server's name (an address is looked up at once);
// `aviso`, when not -1, is written to once it ends.
std::shared_ptr<GuardiaBusqueda> guardiaBuscar(const std::string& host, const std::string& puerto, int aviso)
{
    auto b = std::make_shared<GuardiaBusqueda>();
    b->inicio = guardiaAhoraMs();
    if (!guardiaHostNumerico(host)) {
        try {
            std::thread t([b, host, puerto, aviso] {
                std::vector<GuardiaExtremo> d = guardiaResolver(host, puerto);
                {
                    const std::lock_guard l(b->m);
                    b->direcciones = std::move(d);
                    b->hecha = true;
                }
                b->cv.notify_all();
                if (aviso >= 0) {
                    const char c = 1;
                    (void)!::write(aviso, &c, 1);
                }
            });
            ::pthread_setname_np(t.native_handle(), "kor-nombre");
            t.detach();
            return b;
        } catch (const std::system_error&) {
            // No thread to be had: looked up here, as before.
        }
    }
    b->direcciones = guardiaResolver(host, puerto);
    b->hecha = true;
    return b;
}

// Whether a lookup has ended, and then its addresses.
bool guardiaBusquedaHecha(GuardiaBusqueda& b, std::vector<GuardiaExtremo>& direcciones)
{
    const std::lock_guard l(b.m);
    if (b.hecha)
        direcciones = b.direcciones;
    return b.hecha;
}

// The addresses a server's name has now, waited for at most `plazoMs`
// (none when the name service has not answered by then).
std::vector<GuardiaExtremo> guardiaResolverAcotado(const std::string& host, const std::string& puerto, int plazoMs)
{
    const std::shared_ptr<GuardiaBusqueda> b = guardiaBuscar(host, puerto, -1);
    std::unique_lock l(b->m);
    b->cv.wait_for(l, std::chrono::milliseconds(std::max(0, plazoMs)), [&] { return b->hecha; });
    return b->hecha ? b->direcciones : std::vector<GuardiaExtremo>{};
}

// The round trip measured on a server, as it counts now (0: none yet).
double guardiaIdaVuelta(const GuardiaServidor& s, qint64 ahora)
{
    if (s.idaVueltaEn == 0)
        return 0;
    return s.idaVueltaMs * std::exp2(-double(std::max<qint64>(0, ahora - s.idaVueltaEn)) / double(kMediaVidaIdaVueltaMs));
}

// A round trip just measured: a longer one is taken at once (a link that
// turns slow must not be taken for a dead one meanwhile), a shorter one
// little by little.
void guardiaMedir(GuardiaServidor& s, double ms, qint64 ahora)
{
    const double v = guardiaIdaVuelta(s, ahora);
    s.idaVueltaMs = ms > v ? ms : v + (ms - v) / 8;
    s.idaVueltaEn = ahora;
}

// The longest a question waits for its answer.
int guardiaTecho(const GuardiaEstado& e)
{
    return std::max(e.plazoPreguntaMs.load(), kTechoPreguntaMs);
}

// How long a question to a server may wait for its answer.
int guardiaPaciencia(const GuardiaEstado& e, const GuardiaServidor& s, qint64 ahora)
{
    const int minimo = e.plazoPreguntaMs.load();
    const double medida = kFactorIdaVuelta * guardiaIdaVuelta(s, ahora);
    return int(std::clamp(medida, double(minimo), double(guardiaTecho(e))));
}

// Whether nothing of the server was ever heard in this process: no call of
// its attachments got an answer, no question was answered. How slow its
// link is cannot be known yet.
bool guardiaNuncaOido(const GuardiaServidor& s)
{
    return s.idaVueltaEn == 0 && s.ultimaRespuesta == 0;
}

// How long a question to a server never heard from waits on for a request
// its system took: up to the ceiling, and not past the client library's own
// bound on a first attachment's exchange.
int guardiaProrrogaNuncaOido(const GuardiaEstado& e)
{
    return std::min(guardiaTecho(e), kPlazoConexionS * 1000 - e.plazoLlamadaMs.load() - kMargenConexionMs);
}

// An answer that came from `x` after its question's patience (lock held).
void guardiaAnotarTardia(GuardiaServidor& s, const GuardiaExtremo& x, qint64 ahora)
{
    for (auto& [y, cuando] : s.tardias) {
        if (guardiaMismoExtremo(x.d, y.d)) {
            cuando = ahora;
            return;
        }
    }
    s.tardias.emplace_back(x, ahora);
}

// A request of the watch's to the server got its answer (lock held).
void guardiaAnotarOida(GuardiaServidor& s, qint64 enviadoEn, qint64 idaVuelta)
{
    if (enviadoEn >= s.envioOido) {
        s.envioOido = enviadoEn;
        s.idaVueltaOida = idaVuelta;
    }
}

// Whether an answer came late from any of `direcciones` since `desde`
// (lock held): the link there is slow, not silent.
bool guardiaOyoTarde(const GuardiaServidor& s, const std::vector<GuardiaExtremo>& direcciones, qint64 desde)
{
    return std::any_of(s.tardias.begin(), s.tardias.end(), [&](const auto& t) {
        return t.second >= desde && std::any_of(direcciones.begin(), direcciones.end(), [&](const GuardiaExtremo& x) {
                   return guardiaMismoExtremo(x.d, t.first.d);
               });
    });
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

// A question's request the server took and has not answered yet, listened
// to after the question's verdict: its answer, should it come, is a round
// trip of the link.
struct GuardiaTardia {
    int servidor = -1;
    GuardiaExtremo extremo;
    int fd = -1;
    qint64 enviadoEn = 0;
    qint64 limite = 0;   // listened to until then
};

// One question: a connection request to each address at once, every
// address with the whole deadline, so that a silent address does not use
// up the time of a living one. It steps inside the caller's poll.
// `prorrogaMs`, when longer than the deadline, is how long it waits on
// instead, once an address took its request, for that answer.
class GuardiaPregunta {
public:
    GuardiaPregunta(std::vector<GuardiaExtremo> direcciones, qint64 ahora, int plazoMs, int prorrogaMs = 0)
        : direcciones_(std::move(direcciones)), estado_(direcciones_.size(), Dir::Marcando), limite_(ahora + plazoMs),
          prorroga_(prorrogaMs > plazoMs ? ahora + prorrogaMs : 0)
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
    // An answered question's round trip: from its request to the answer.
    qint64 idaVuelta() const { return idaVuelta_; }
    // When the answered request went out.
    qint64 enviadaEn() const { return enviadaEn_; }
    const std::vector<GuardiaExtremo>& direcciones() const { return direcciones_; }
    // Its open sockets.
    void descriptores(std::vector<int>& fds) const
    {
        for (const Intento& t : intentos_)
            fds.push_back(t.fd);
    }
    // The requests an address took and left unanswered, handed over with
    // their sockets (the question closes them no more).
    std::vector<GuardiaTardia> soltarSinRespuesta(int servidor, qint64 limiteMs)
    {
        std::vector<GuardiaTardia> sueltas;
        for (auto it = intentos_.begin(); it != intentos_.end();) {
            if (it->enviado) {
                sueltas.push_back({servidor, direcciones_[it->dir], it->fd, it->enviadoEn, it->enviadoEn + limiteMs});
                it = intentos_.erase(it);
            } else {
                ++it;
            }
        }
        return sueltas;
    }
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
            if (r >= 0) {
                veredicto_ = GuardiaVeredicto::Atiende;
                idaVuelta_ = std::max<qint64>(0, ahora - t.enviadoEn);
                enviadaEn_ = t.enviadoEn;
            } else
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
        qint64 enviadoEn = 0;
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
        Intento t{fd, i, false, false, 0};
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
        t.enviadoEn = guardiaAhoraMs();
        return t.enviado;
    }
    void decidir(qint64 ahora)
    {
        if (veredicto_ != GuardiaVeredicto::Pendiente)
            return;
        const bool todasRechazan = std::all_of(estado_.begin(), estado_.end(), [](Dir d) { return d == Dir::Rechazada; });
        if (todasRechazan) {
            veredicto_ = GuardiaVeredicto::Rechaza;
        } else if (ahora >= limite_) {
            // A request taken and not answered yet may still be answered
            // within the extension; an address whose dial never ended is
            // not waited for any longer.
            if (prorroga_ > limite_
                && std::any_of(intentos_.begin(), intentos_.end(), [](const Intento& t) { return t.enviado; }))
                limite_ = prorroga_;
            else
                veredicto_ = GuardiaVeredicto::Calla;
        }
    }

    std::vector<GuardiaExtremo> direcciones_;
    std::vector<Dir> estado_;
    std::vector<Intento> intentos_;
    qint64 limite_;
    qint64 prorroga_ = 0;
    qint64 proximoRedial_ = 0;
    size_t desde_ = 0;
    qint64 idaVuelta_ = 0;
    qint64 enviadaEn_ = 0;
    GuardiaVeredicto veredicto_ = GuardiaVeredicto::Pendiente;
};

// Waits on the calling thread for a question's verdict.
void guardiaEsperarVeredicto(GuardiaPregunta& p)
{
    while (p.veredicto() == GuardiaVeredicto::Pendiente) {
        std::vector<pollfd> fds;
        p.preparar(fds);
        const qint64 espera = std::max<qint64>(0, p.proximo() - guardiaAhoraMs());
        if (::poll(fds.data(), fds.size(), int(espera)) < 0 && errno != EINTR)
            break;
        p.procesar(fds, guardiaAhoraMs());
    }
}

// Asks and waits for the verdict.
GuardiaVeredicto guardiaPreguntarYa(std::vector<GuardiaExtremo> direcciones, int plazoMs)
{
    GuardiaPregunta p(std::move(direcciones), guardiaAhoraMs(), plazoMs);
    guardiaEsperarVeredicto(p);
    return p.veredicto();
}

// Shuts down every connection of this process to addresses that do not
// answer. An attachment being opened has no handle to abort yet, and one
// the watch does not know cannot be aborted: its socket is what its thread
// waits on, and a shut socket ends the wait at once. The attachments
// already aborted have closed theirs. The watch's own questions (`propios`)
// are left alone: a shut socket would read as the server's answer.
int guardiaCerrarConexionesA(const std::vector<GuardiaExtremo>& direcciones, const std::vector<int>& propios)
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
        if (fin == e->d_name || *fin || fd == ::dirfd(d) || std::find(propios.begin(), propios.end(), int(fd)) != propios.end())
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
// attachment's connection reached, or about a server by its name (then
// first its name is looked up, for at most a question's time).
struct GuardiaSonda {
    quint64 id = 0;
    int servidor = -1;
    bool dePar = false;
    GuardiaExtremo par;
    std::shared_ptr<GuardiaBusqueda> nombre;   // the lookup it waits for
    qint64 limiteNombre = 0;
    bool lista = false;                        // its addresses and patience are known
    std::vector<GuardiaExtremo> direcciones;
    int paciencia = 0;
    int prorroga = 0;                          // how long it waits on for a request taken (0: not at all)
    qint64 inicio = 0;                         // when it was asked
    std::unique_ptr<GuardiaPregunta> pregunta;
};

bool guardiaMismaSonda(const GuardiaSonda& s, int servidor, const GuardiaExtremo* par)
{
    if (s.servidor != servidor || s.dePar != (par != nullptr))
        return false;
    return !par || guardiaMismoExtremo(s.par.d, par->d);
}

// An address found silent, whose server is marked only if its name has
// no other address now: decided once the name's lookup ends, or its time
// passes (then the addresses it had last count). What waited there is cut
// meanwhile.
struct GuardiaDecision {
    int servidor = -1;
    GuardiaExtremo par;
    size_t cortadas = 0;
    std::shared_ptr<GuardiaBusqueda> nombre;
    qint64 limite = 0;
};

// The server's lookup in progress, or a new one; one at a time, so that a
// name service that does not answer gets no pile of lookups (lock held).
std::shared_ptr<GuardiaBusqueda> guardiaBusquedaDe(GuardiaEstado& e, GuardiaServidor& s)
{
    if (s.busqueda) {
        const std::lock_guard l(s.busqueda->m);
        if (!s.busqueda->hecha)
            return s.busqueda;
    }
    s.busqueda = guardiaBuscar(s.host, s.puerto, e.aviso[1]);
    return s.busqueda;
}

// Whether an attachment's call to that server (at that address) got its
// answer since `desde` (lock held): a question that went unanswered
// meanwhile met a slow link, not a silent server.
bool guardiaOyo(const GuardiaEstado& e, int servidor, const GuardiaExtremo* par, qint64 desde)
{
    const GuardiaServidor& s = e.servidores[size_t(servidor)];
    if (!par)
        return s.ultimaRespuesta >= desde;
    bool soloEse = true;
    for (const auto& [base, a] : e.adjuntos) {
        if (a.servidor != servidor || a.abortado)
            continue;
        const bool ese = a.conPar && guardiaMismoExtremo(a.par.d, par->d);
        if (ese && a.respondido >= desde)
            return true;
        soloEse = soloEse && ese;
    }
    return soloEse && s.ultimaRespuesta >= desde;
}

// The watch's thread. A round looks at the busy threads, starts the
// questions due, and waits on their sockets (and on being woken) until the
// next thing due; a verdict of silence cuts what waits on that server.
void guardiaBucle()
{
    GuardiaEstado& e = guardiaEstado();
    std::vector<GuardiaSonda> sondas;
    std::vector<GuardiaDecision> decisiones;
    // Requests left unanswered by questions already decided, whose answer
    // is still listened for.
    std::vector<GuardiaTardia> tardias;
    // Late answers that came, to be taken once settled.
    struct Oida {
        GuardiaTardia t;
        qint64 idaVuelta = 0;
        qint64 asentada = 0;
    };
    std::vector<Oida> oidas;
    quint64 ultimaSonda = 0;
    std::vector<QString> avisos;
    for (;;) {
        std::unique_lock l(e.m);
        qint64 ahora = guardiaAhoraMs();
        const qint64 plazo = e.plazoLlamadaMs.load();
        bool marcados = false;
        for (const GuardiaServidor& s : e.servidores)
            marcados = marcados || s.sinRespuesta.load() || s.revisar;
        // Nothing to watch: asleep until woken.
        const bool vigilar = e.remotos > 0 || e.abriendo > 0 || marcados || !sondas.empty() || !decisiones.empty()
                             || !tardias.empty() || !oidas.empty();
        qint64 despertar = vigilar ? ahora + 1000 : std::numeric_limits<qint64>::max();

        const auto marcar = [&](GuardiaServidor& s, size_t cortadas) {
            s.finVeredicto = ahora;
            ++s.veredictos;
            if (!s.sinRespuesta.exchange(true))
                avisos.push_back(QStringLiteral("El servidor de la base de datos %1/%2 no responde: %3 conexiones "
                                                "suyas cortadas.")
                                     .arg(QString::fromStdString(s.host), QString::fromStdString(s.puerto))
                                     .arg(cortadas));
        };
        // A silent address is all its server's name has now (the server is
        // then marked), or one of several, or an old one (then the server
        // is asked by its name).
        const auto tomarDecisiones = [&] {
            for (auto it = decisiones.begin(); it != decisiones.end();) {
                GuardiaServidor& s = e.servidores[size_t(it->servidor)];
                std::vector<GuardiaExtremo> actuales;
                if (guardiaBusquedaHecha(*it->nombre, actuales)) {
                    if (!actuales.empty())
                        s.conocidas = actuales;
                } else if (ahora >= it->limite) {
                    // Not known in time: the addresses it had last, or else the
                    // silent one alone (its next questions ask that one too).
                    if (s.conocidas.empty())
                        s.conocidas = {it->par};
                    actuales = s.conocidas;
                } else {
                    despertar = std::min(despertar, it->limite);
                    ++it;
                    continue;
                }
                if (!actuales.empty()
                    && std::all_of(actuales.begin(), actuales.end(),
                                   [&](const GuardiaExtremo& x) { return guardiaMismoExtremo(x.d, it->par.d); })) {
                    marcar(s, it->cortadas);
                } else {
                    s.revisar = true;
                    avisos.push_back(QStringLiteral("La dirección %1 del servidor de la base de datos %2/%3 no responde: %4 "
                                                    "conexiones suyas cortadas.")
                                         .arg(QString::fromStdString(guardiaTextoExtremo(it->par)),
                                              QString::fromStdString(s.host), QString::fromStdString(s.puerto))
                                         .arg(it->cortadas));
                }
                e.cv.notify_all();
                it = decisiones.erase(it);
            }
        };
        tomarDecisiones();

        // The questions now due: about each wait that reached its deadline
        // (and again a deadline after each answer, while the wait goes
        // on), and about each server marked as not answering (until it
        // answers).
        const auto pedir = [&](int servidor, const GuardiaExtremo* par) -> quint64 {
            for (const GuardiaSonda& s : sondas)
                if (guardiaMismaSonda(s, servidor, par))
                    return s.id;
            GuardiaSonda& s = sondas.emplace_back();
            s.id = ++ultimaSonda;
            s.servidor = servidor;
            s.dePar = par != nullptr;
            GuardiaServidor& srv = e.servidores[size_t(servidor)];
            if (par) {
                s.par = *par;
                s.direcciones = {*par};
                s.lista = true;
            } else {
                s.nombre = guardiaBusquedaDe(e, srv);
                s.limiteNombre = ahora + e.plazoPreguntaMs.load();
            }
            return s.id;
        };
        for (GuardiaRanura* r : e.ranuras) {
            const qint64 inicio = r->inicio.load(std::memory_order_acquire);
            if (!inicio)
                continue;
            if (r->inicioVisto != inicio) {
                r->inicioVisto = inicio;
                r->proximaPregunta = inicio + plazo;
                r->pendientes.clear();
                r->respondida = false;
            }
            if (!r->pendientes.empty())
                continue;
            if (ahora < r->proximaPregunta) {
                despertar = std::min(despertar, r->proximaPregunta);
                continue;
            }
            const auto pedirAdjunto = [&](const GuardiaEstado::Adjunto& a) {
                if (a.servidor >= 0 && !a.abortado)
                    r->pendientes.push_back(pedir(a.servidor, a.conPar ? &a.par : nullptr));
            };
            if (const int s = r->servidor.load(); s >= 0) {
                // An attachment being opened: the address its connection
                // reached; while it still dials, its dial ends by itself
                // (the stand-in of connect), and the server is asked.
                r->pendientes.push_back(pedir(s, r->conPar ? &r->par : nullptr));
            } else if (const auto it = e.adjuntos.find(r->base.load()); it != e.adjuntos.end()) {
                pedirAdjunto(it->second);
            } else {
                // A statement or a transaction (or an attachment not known
                // any more): its attachment is not at hand, so every one of
                // this process.
                for (const auto& [base, a] : e.adjuntos)
                    pedirAdjunto(a);
            }
            if (r->pendientes.empty())
                r->proximaPregunta = ahora + plazo;
        }
        for (size_t i = 0; i < e.servidores.size(); ++i) {
            GuardiaServidor& s = e.servidores[i];
            if ((s.sinRespuesta || s.revisar) && !s.preguntando) {
                s.revisar = false;
                s.preguntando = true;
                pedir(int(i), nullptr);
            }
        }
        // A question by name starts once the name's addresses are known,
        // or once its lookup took a question's time (then with the
        // addresses the name had last).
        for (GuardiaSonda& s : sondas) {
            if (s.pregunta)
                continue;
            GuardiaServidor& srv = e.servidores[size_t(s.servidor)];
            if (!s.lista) {
                if (guardiaBusquedaHecha(*s.nombre, s.direcciones)) {
                    if (!s.direcciones.empty())
                        srv.conocidas = s.direcciones;
                    s.lista = true;
                } else if (ahora >= s.limiteNombre) {
                    s.direcciones = srv.conocidas;
                    s.lista = true;
                } else {
                    despertar = std::min(despertar, s.limiteNombre);
                }
            }
            if (s.lista) {
                s.paciencia = guardiaPaciencia(e, srv, ahora);
                // Nothing measured on a server never heard from: a request
                // it took may be answered after the configured patience on
                // a slow link, and is waited for before anything is cut (a
                // dial that never ends is not).
                s.prorroga = guardiaNuncaOido(srv) ? guardiaProrrogaNuncaOido(e) : 0;
            }
        }
        l.unlock();

        for (const QString& a : avisos)
            AnotarRegistroErrores(a);
        avisos.clear();
        for (GuardiaSonda& s : sondas) {
            if (s.pregunta || !s.lista)
                continue;
            s.inicio = guardiaAhoraMs();
            s.pregunta = std::make_unique<GuardiaPregunta>(std::move(s.direcciones), s.inicio, s.paciencia, s.prorroga);
        }

        std::vector<pollfd> fds{{e.aviso[0], POLLIN, 0}};
        for (GuardiaSonda& s : sondas) {
            if (!s.pregunta)
                continue;
            s.pregunta->preparar(fds);
            despertar = std::min(despertar, s.pregunta->proximo());
        }
        const size_t desdeTardias = fds.size();
        for (const GuardiaTardia& t : tardias) {
            fds.push_back({t.fd, POLLIN, 0});
            despertar = std::min(despertar, t.limite);
        }
        for (const Oida& o : oidas)
            despertar = std::min(despertar, o.asentada);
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
        // A late answer is a round trip of the link: once settled, measured
        // (so that the next questions wait long enough), and a server
        // marked as not answering is heard again (an attachment to it
        // opens again). A reset is no answer; a request still unanswered
        // at the ceiling is given up.
        std::vector<Oida> llegadas;
        {
            std::vector<GuardiaTardia> quedan;
            for (size_t k = 0; k < tardias.size(); ++k) {
                const GuardiaTardia& t = tardias[k];
                if (fds[desdeTardias + k].revents) {
                    char c[64];
                    const ssize_t n = ::recv(t.fd, c, sizeof c, MSG_DONTWAIT);
                    if (n >= 0)
                        llegadas.push_back({t, std::max<qint64>(0, ahora - t.enviadoEn), ahora + kAsientoTardiaMs});
                    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) {
                        ::close(t.fd);
                        continue;
                    }
                }
                if (ahora >= t.limite) {
                    ::close(t.fd);
                    continue;
                }
                quedan.push_back(t);
            }
            tardias = std::move(quedan);
        }
        const bool asentadas = std::any_of(oidas.begin(), oidas.end(), [&](const Oida& o) { return o.asentada <= ahora; });
        if (!llegadas.empty() || asentadas) {
            l.lock();
            ahora = guardiaAhoraMs();
            for (const Oida& o : llegadas) {
                GuardiaServidor& s = e.servidores[size_t(o.t.servidor)];
                guardiaAnotarTardia(s, o.t.extremo, ahora);
                guardiaAnotarOida(s, o.t.enviadoEn, o.idaVuelta);
            }
            oidas.insert(oidas.end(), llegadas.begin(), llegadas.end());
            for (auto it = oidas.begin(); it != oidas.end();) {
                if (it->asentada > ahora) {
                    ++it;
                    continue;
                }
                GuardiaServidor& s = e.servidores[size_t(it->t.servidor)];
                // The youngest request answered by now tells the link's time.
                guardiaMedir(s, double(std::min(it->idaVuelta, s.idaVueltaOida)), ahora);
                if (s.sinRespuesta.exchange(false)) {
                    s.finVeredicto = ahora;
                    ++s.veredictos;
                }
                it = oidas.erase(it);
            }
            e.cv.notify_all();
            l.unlock();
        }
        std::vector<GuardiaSonda> hechas;
        for (auto it = sondas.begin(); it != sondas.end();) {
            if (it->pregunta)
                it->pregunta->procesar(fds, ahora);
            if (it->pregunta && it->pregunta->veredicto() != GuardiaVeredicto::Pendiente) {
                hechas.push_back(std::move(*it));
                it = sondas.erase(it);
            } else {
                ++it;
            }
        }
        if (hechas.empty())
            continue;
        // What a question left unanswered is listened for on, up to the
        // ceiling from its request.
        const int techo = guardiaTecho(e);
        for (GuardiaSonda& h : hechas) {
            if (h.pregunta->veredicto() != GuardiaVeredicto::Calla)
                continue;
            for (const GuardiaTardia& t : h.pregunta->soltarSinRespuesta(h.servidor, techo)) {
                if (t.limite > ahora)
                    tardias.push_back(t);
                else
                    ::close(t.fd);
            }
        }

        std::vector<GuardiaExtremo> callados;
        size_t totalCortados = 0;
        l.lock();
        ahora = guardiaAhoraMs();
        for (const GuardiaSonda& h : hechas) {
            GuardiaServidor& s = e.servidores[size_t(h.servidor)];
            GuardiaVeredicto v = h.pregunta->veredicto();
            if (v == GuardiaVeredicto::Atiende) {
                guardiaMedir(s, double(h.pregunta->idaVuelta()), ahora);
                guardiaAnotarOida(s, h.pregunta->enviadaEn(), h.pregunta->idaVuelta());
            }
            // Unanswered, while a call of the attachments it was about got
            // its answer: the link is slower than the question's patience.
            // That call's time is measured, and the next question waits longer.
            // So does an answer that came late from its addresses meanwhile.
            const std::vector<GuardiaExtremo>& preguntadas = h.dePar ? std::vector<GuardiaExtremo>{h.par} : h.pregunta->direcciones();
            if (v == GuardiaVeredicto::Calla
                && (guardiaOyo(e, h.servidor, h.dePar ? &h.par : nullptr, h.inicio) || guardiaOyoTarde(s, preguntadas, h.inicio)))
                v = GuardiaVeredicto::Atiende;
            // The waits it was about are asked about again a deadline later.
            for (GuardiaRanura* r : e.ranuras) {
                const auto it = std::find(r->pendientes.begin(), r->pendientes.end(), h.id);
                if (it == r->pendientes.end())
                    continue;
                r->pendientes.erase(it);
                if (v != GuardiaVeredicto::Calla)
                    r->respondida = true;
                if (r->pendientes.empty())
                    r->proximaPregunta = ahora + plazo;
            }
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
            const std::vector<GuardiaExtremo>& mudas = preguntadas;
            size_t cortadas = 0;
            for (auto& [base, a] : e.adjuntos) {
                if (a.servidor != h.servidor || a.abortado)
                    continue;
                const bool suyo = a.conPar ? std::any_of(mudas.begin(), mudas.end(),
                                                         [&](const GuardiaExtremo& x) { return guardiaMismoExtremo(x.d, a.par.d); })
                                           : !h.dePar;
                if (suyo) {
                    a.abortado = true;
                    ++cortadas;
                    if (a.idServidor > 0)
                        e.abandonados.push_back({a.servidor, a.ruta, a.idServidor});
                }
            }
            totalCortados += cortadas;
            callados.insert(callados.end(), mudas.begin(), mudas.end());
            for (GuardiaRanura* r : e.ranuras)
                if (r->servidor.load() == h.servidor && r->conPar
                    && std::any_of(mudas.begin(), mudas.end(),
                                   [&](const GuardiaExtremo& x) { return guardiaMismoExtremo(x.d, r->par.d); }))
                    r->cortada = true;
            if (!h.dePar) {
                marcar(s, cortadas);
            } else {
                GuardiaDecision d;
                d.servidor = h.servidor;
                d.par = h.par;
                d.cortadas = cortadas;
                d.nombre = guardiaBusquedaDe(e, s);
                d.limite = ahora + e.plazoPreguntaMs.load();
                decisiones.push_back(std::move(d));
            }
        }
        // Those whose addresses are known already (a server named by its
        // address) are taken before anything is cut.
        tomarDecisiones();
        e.cv.notify_all();
        l.unlock();
        // Counted first: the waiting call returns as soon as it is cut. Its
        // connection is shut, not aborted through the client library: an
        // abort closes the descriptor under the thread that waits on it,
        // and a socket opened meanwhile (a question's) takes its number,
        // which that thread then waits on for ever. A shut connection ends
        // the wait, and the thread closes its own.
        e.totalAbortados += int(totalCortados);
        std::vector<int> propios;
        for (const GuardiaSonda& s : sondas)
            if (s.pregunta)
                s.pregunta->descriptores(propios);
        for (const GuardiaTardia& t : tardias)
            propios.push_back(t.fd);
        guardiaCerrarConexionesA(callados, propios);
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

// What a call that waited and got its answer tells (called without the
// lock): its server answers, and, unless a question about the wait was
// answered (then it waited on the server's work, not on the link), how
// long a round trip to it takes at most.
void guardiaRespuesta(GuardiaRanura& r, isc_db_handle base, qint64 inicio, qint64 ahora)
{
    GuardiaEstado& e = guardiaEstado();
    const std::lock_guard l(e.m);
    GuardiaEstado::Adjunto* adjunto = nullptr;
    int servidor = -1;
    if (base) {
        const auto it = e.adjuntos.find(base);
        if (it == e.adjuntos.end() || it->second.abortado)
            return;
        adjunto = &it->second;
        servidor = adjunto->servidor;
    } else {
        // A statement's or a transaction's call: its attachment is not at
        // hand, and its server is known only when every attachment of this
        // process is to the same one.
        bool primero = true;
        for (const auto& [b, a] : e.adjuntos) {
            if (a.abortado)
                continue;
            if (!primero && a.servidor != servidor)
                return;
            primero = false;
            servidor = a.servidor;
        }
    }
    if (servidor < 0)
        return;
    GuardiaServidor& s = e.servidores[size_t(servidor)];
    s.ultimaRespuesta = ahora;
    if (adjunto)
        adjunto->respondido = ahora;
    if (!(r.inicioVisto == inicio && r.respondida))
        guardiaMedir(s, double(ahora - inicio), ahora);
}

// A little-endian integer of an information reply.
qint64 guardiaEnteroInfo(const char* p, int largo)
{
    quint64 v = 0;
    for (int i = 0; i < largo; ++i)
        v |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
    return qint64(v);
}

// After a new attachment to a server: the server's own number of it, noted
// so that it can be ended on the server should the watch abort it; and the
// attachments of this process the watch aborted before to that database,
// ended there now that the server answers again. A server keeps an
// attachment whose connection end it never heard (the shut connection's
// last packets were lost on a silent link, or went to an address the
// server no longer has), with its transactions, their locks and the record
// versions they keep from collection, until its own keepalive gives up on
// it, hours later. Only an attachment of this process (same client
// process number) is ended, never the new one.
void guardiaTrasAdjuntar(isc_db_handle* base, int servidor, const std::string& ruta)
{
    static const auto info = reinterpret_cast<decltype(&isc_database_info)>(FuncionClienteFirebird("isc_database_info"));
    static const auto iniciar = reinterpret_cast<decltype(&isc_start_transaction)>(FuncionClienteFirebird("isc_start_transaction"));
    static const auto ejecutar =
        reinterpret_cast<decltype(&isc_dsql_execute_immediate)>(FuncionClienteFirebird("isc_dsql_execute_immediate"));
    static const auto confirmar = reinterpret_cast<decltype(&isc_commit_transaction)>(FuncionClienteFirebird("isc_commit_transaction"));
    static const auto deshacer =
        reinterpret_cast<decltype(&isc_rollback_transaction)>(FuncionClienteFirebird("isc_rollback_transaction"));
    if (!info || !iniciar || !ejecutar || !confirmar || !deshacer)
        return;
    GuardiaEstado& e = guardiaEstado();
    ISC_STATUS_ARRAY st{};
    qint64 id = 0;
    {
        const char elementos[] = {isc_info_attachment_id, isc_info_end};
        char respuesta[32] = {};
        GuardiaTramo t(base);
        if (t(info(st, base, short(sizeof elementos), elementos, short(sizeof respuesta), respuesta)) == 0
            && respuesta[0] == isc_info_attachment_id) {
            const int largo = int(guardiaEnteroInfo(respuesta + 1, 2));
            if (largo > 0 && largo <= 8)
                id = guardiaEnteroInfo(respuesta + 3, largo);
        }
    }
    std::vector<qint64> soltar;
    {
        const std::lock_guard l(e.m);
        const auto it = e.adjuntos.find(*base);
        if (it != e.adjuntos.end())
            it->second.idServidor = id;
        for (auto a = e.abandonados.begin(); a != e.abandonados.end();) {
            if (a->servidor == servidor && a->ruta == ruta && a->idServidor != id) {
                soltar.push_back(a->idServidor);
                a = e.abandonados.erase(a);
            } else {
                ++a;
            }
        }
    }
    if (soltar.empty())
        return;
    GuardiaTramo t(base);
    isc_tr_handle tr = 0;
    const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
    const auto deRed = [&st] {
        return st[1] == isc_network_error || st[1] == isc_net_read_err || st[1] == isc_net_write_err;
    };
    bool red = false;
    if (iniciar(st, &tr, 1, base, short(sizeof tpb), tpb) != 0) {
        red = deRed();
    } else {
        alignas(XSQLDA) char memoria[XSQLDA_LENGTH(2)] = {};
        auto* da = reinterpret_cast<XSQLDA*>(memoria);
        da->version = SQLDA_VERSION1;
        da->sqln = da->sqld = 2;
        ISC_INT64 valores[2] = {0, ISC_INT64(::getpid())};
        short nulos[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            da->sqlvar[i].sqltype = SQL_INT64 + 1;
            da->sqlvar[i].sqllen = sizeof(ISC_INT64);
            da->sqlvar[i].sqldata = reinterpret_cast<ISC_SCHAR*>(&valores[i]);
            da->sqlvar[i].sqlind = &nulos[i];
        }
        static const char sql[] = "delete from mon$attachments where mon$attachment_id = ? and mon$remote_pid = ? "
                                  "and mon$attachment_id <> current_connection";
        for (const qint64 x : soltar) {
            valores[0] = x;
            // An attachment the server has ended already is simply not there.
            if (ejecutar(st, base, &tr, 0, sql, SQL_DIALECT_V6, da) != 0 && (red = deRed()))
                break;
        }
        if (!red && confirmar(st, &tr) != 0)
            red = deRed();
        if (tr) {
            ISC_STATUS_ARRAY otro{};
            deshacer(otro, &tr);
        }
    }
    if (red) {
        // Tried again from the next attachment.
        const std::lock_guard l(e.m);
        for (const qint64 x : soltar)
            e.abandonados.push_back({servidor, ruta, x});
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
    // The lookup of its name within the same deadline as the question.
    const qint64 inicio = guardiaAhoraMs();
    std::vector<GuardiaExtremo> direcciones = guardiaResolverAcotado(host, puerto, plazoMs);
    const int resto = int(std::max<qint64>(0, plazoMs - (guardiaAhoraMs() - inicio)));
    return guardiaPreguntarYa(std::move(direcciones), resto) == GuardiaVeredicto::Atiende;
}

bool ServidorAtiendeSegunEnlace(const QString& ruta, const QString& adjunto)
{
    std::string host, puerto;
    if (!guardiaAnalizarNombre(ruta.toStdString(), host, puerto))
        return true;
    GuardiaEstado& e = guardiaEstado();
    const int servidor = guardiaServidor((adjunto.isEmpty() ? ruta : adjunto).toStdString());
    const qint64 inicio = guardiaAhoraMs();
    int paciencia = e.plazoPreguntaMs.load();
    int espera = 0;
    if (servidor >= 0) {
        const std::lock_guard l(e.m);
        const GuardiaServidor& s = e.servidores[size_t(servidor)];
        paciencia = guardiaPaciencia(e, s, inicio);
        // Nothing measured yet: a request its system took is waited for as
        // long as a first attachment to it would be, all told, before the
        // watch's verdict.
        if (guardiaNuncaOido(s))
            espera = std::min(guardiaTecho(e), kPlazoConexionS * 1000 - kMargenConexionMs);
    }
    // The lookup of its name within the question's patience, as ServidorAtiende does.
    std::vector<GuardiaExtremo> direcciones = guardiaResolverAcotado(host, puerto, paciencia);
    const qint64 ahora = guardiaAhoraMs();
    const int usado = int(ahora - inicio);
    GuardiaPregunta p(std::move(direcciones), ahora, std::max(0, paciencia - usado), espera > 0 ? std::max(0, espera - usado) : 0);
    guardiaEsperarVeredicto(p);
    if (p.veredicto() != GuardiaVeredicto::Atiende)
        return false;
    if (servidor >= 0) {
        // Heard, as by an answered question of the watch's: its round trip
        // sets the patience of the questions that follow.
        const std::lock_guard l(e.m);
        GuardiaServidor& s = e.servidores[size_t(servidor)];
        const qint64 fin = guardiaAhoraMs();
        guardiaMedir(s, double(p.idaVuelta()), fin);
        guardiaAnotarOida(s, p.enviadaEn(), p.idaVuelta());
        if (s.sinRespuesta.exchange(false)) {
            s.finVeredicto = fin;
            ++s.veredictos;
        }
        e.cv.notify_all();
    }
    return true;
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
    if (const int servidor = r->servidor.load(); servidor >= 0) {
        const std::lock_guard l(e.m);
        limite = ahora + guardiaPaciencia(e, e.servidores[size_t(servidor)], ahora);
    }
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
            GuardiaTramo t(nullptr);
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
                // Its name's lookup, then its question.
                const int espera = e.plazoPreguntaMs.load() + guardiaPaciencia(e, s, ahora) + 2000;
                e.cv.wait_until(l, std::chrono::steady_clock::now() + std::chrono::milliseconds(espera),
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
        GuardiaTramo t(nullptr, servidor);
        // Every dial of this attachment together ends within two questions' time.
        if (exterior) {
            int paciencia = 0;
            {
                const std::lock_guard l(e.m);
                paciencia = guardiaPaciencia(e, e.servidores[size_t(servidor)], guardiaAhoraMs());
            }
            ranura.limiteConexion = guardiaAhoraMs() + 2 * qint64(paciencia);
        }
        r = real(st, largoNombre, nombre, base, short(d.size()), d.data());
        if (exterior)
            ranura.limiteConexion = 0;
    }
    {
        const std::lock_guard l(e.m);
        --e.abriendo;
        if (!r && base && *base) {
            guardiaAnotarAdjunto(e, *base, servidor, &ranura);
            const qint64 ahora = guardiaAhoraMs();
            GuardiaEstado::Adjunto& a = e.adjuntos[*base];
            a.ruta = n;
            a.respondido = ahora;
            e.servidores[size_t(servidor)].ultimaRespuesta = ahora;
        }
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
    }
    if (!r && exterior && base && *base)
        guardiaTrasAdjuntar(base, servidor, n);
    return r;
}

ISC_STATUS isc_detach_database(ISC_STATUS* st, isc_db_handle* base)
{
    GUARDIA_REAL(isc_detach_database);
    const isc_db_handle antes = base ? *base : 0;
    const quint64 numero = antes ? guardiaNumeroAdjunto(antes) : 0;
    ISC_STATUS r;
    {
        GuardiaTramo t(base);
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
        GuardiaTramo t(base);
        r = real(st, base);
    }
    if (numero && (!base || !*base))
        guardiaOlvidar(antes, numero);
    return r;
}

ISC_STATUS isc_database_info(ISC_STATUS* st, isc_db_handle* base, short a, const ISC_SCHAR* b, short c, ISC_SCHAR* d)
{
    GUARDIA_REAL(isc_database_info);
    GuardiaTramo t(base);
    return t(real(st, base, a, b, c, d));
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
    GuardiaTramo t(tebs.size() == 1 ? tebs[0].base : nullptr);
    return t(real(st, tr, short(tebs.size()), tebs.data()));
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
        GuardiaTramo t;                                     \
        return t(real(st, tr));                             \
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
    GuardiaTramo t;
    return t(real(st, tr, a, b, c, d));
}

ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS* st, isc_db_handle* base, isc_stmt_handle* s)
{
    GUARDIA_REAL(isc_dsql_allocate_statement);
    GuardiaTramo t(base);
    return t(real(st, base, s));
}

ISC_STATUS isc_dsql_describe(ISC_STATUS* st, isc_stmt_handle* s, unsigned short v, XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_describe);
    GuardiaTramo t;
    return t(real(st, s, v, d));
}

ISC_STATUS isc_dsql_describe_bind(ISC_STATUS* st, isc_stmt_handle* s, unsigned short v, XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_describe_bind);
    GuardiaTramo t;
    return t(real(st, s, v, d));
}

ISC_STATUS isc_dsql_execute(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* s, unsigned short v, const XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_execute);
    GuardiaTramo t;
    return t(real(st, tr, s, v, d));
}

ISC_STATUS isc_dsql_execute2(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* s, unsigned short v,
                             const XSQLDA* entrada, const XSQLDA* salida)
{
    GUARDIA_REAL(isc_dsql_execute2);
    GuardiaTramo t;
    return t(real(st, tr, s, v, entrada, salida));
}

ISC_STATUS isc_dsql_fetch(ISC_STATUS* st, isc_stmt_handle* s, unsigned short v, const XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_fetch);
    GuardiaTramo t;
    return t(real(st, s, v, d));
}

ISC_STATUS isc_dsql_free_statement(ISC_STATUS* st, isc_stmt_handle* s, unsigned short opcion)
{
    GUARDIA_REAL(isc_dsql_free_statement);
    GuardiaTramo t;
    return t(real(st, s, opcion));
}

ISC_STATUS isc_dsql_prepare(ISC_STATUS* st, isc_tr_handle* tr, isc_stmt_handle* s, unsigned short largo,
                            const ISC_SCHAR* sql, unsigned short dialecto, XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_prepare);
    GuardiaTramo t;
    return t(real(st, tr, s, largo, sql, dialecto, d));
}

ISC_STATUS isc_dsql_sql_info(ISC_STATUS* st, isc_stmt_handle* s, short a, const ISC_SCHAR* b, short c, ISC_SCHAR* d)
{
    GUARDIA_REAL(isc_dsql_sql_info);
    GuardiaTramo t;
    return t(real(st, s, a, b, c, d));
}

ISC_STATUS isc_dsql_execute_immediate(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, unsigned short largo,
                                      const ISC_SCHAR* sql, unsigned short dialecto, const XSQLDA* d)
{
    GUARDIA_REAL(isc_dsql_execute_immediate);
    GuardiaTramo t(base);
    return t(real(st, base, tr, largo, sql, dialecto, d));
}

ISC_STATUS isc_dsql_exec_immed2(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, unsigned short largo,
                                const ISC_SCHAR* sql, unsigned short dialecto, const XSQLDA* entrada,
                                const XSQLDA* salida)
{
    GUARDIA_REAL(isc_dsql_exec_immed2);
    GuardiaTramo t(base);
    return t(real(st, base, tr, largo, sql, dialecto, entrada, salida));
}

ISC_STATUS isc_open_blob2(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, isc_blob_handle* b, ISC_QUAD* id,
                          ISC_USHORT largo, const ISC_UCHAR* bpb)
{
    GUARDIA_REAL(isc_open_blob2);
    GuardiaTramo t(base);
    return t(real(st, base, tr, b, id, largo, bpb));
}

ISC_STATUS isc_create_blob2(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, isc_blob_handle* b, ISC_QUAD* id,
                            short largo, const ISC_SCHAR* bpb)
{
    GUARDIA_REAL(isc_create_blob2);
    GuardiaTramo t(base);
    return t(real(st, base, tr, b, id, largo, bpb));
}

ISC_STATUS isc_get_segment(ISC_STATUS* st, isc_blob_handle* b, unsigned short* leido, unsigned short largo,
                           ISC_SCHAR* datos)
{
    GUARDIA_REAL(isc_get_segment);
    GuardiaTramo t;
    return t(real(st, b, leido, largo, datos));
}

ISC_STATUS isc_put_segment(ISC_STATUS* st, isc_blob_handle* b, unsigned short largo, const ISC_SCHAR* datos)
{
    GUARDIA_REAL(isc_put_segment);
    GuardiaTramo t;
    return t(real(st, b, largo, datos));
}

ISC_STATUS isc_close_blob(ISC_STATUS* st, isc_blob_handle* b)
{
    GUARDIA_REAL(isc_close_blob);
    GuardiaTramo t;
    return t(real(st, b));
}

ISC_STATUS isc_array_get_slice(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, ISC_QUAD* id,
                               const ISC_ARRAY_DESC* desc, void* datos, ISC_LONG* largo)
{
    GUARDIA_REAL(isc_array_get_slice);
    GuardiaTramo t(base);
    return t(real(st, base, tr, id, desc, datos, largo));
}

ISC_STATUS isc_array_put_slice(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, ISC_QUAD* id,
                               const ISC_ARRAY_DESC* desc, void* datos, ISC_LONG* largo)
{
    GUARDIA_REAL(isc_array_put_slice);
    GuardiaTramo t(base);
    return t(real(st, base, tr, id, desc, datos, largo));
}

ISC_STATUS isc_array_lookup_bounds(ISC_STATUS* st, isc_db_handle* base, isc_tr_handle* tr, const ISC_SCHAR* tabla,
                                   const ISC_SCHAR* columna, ISC_ARRAY_DESC* desc)
{
    GUARDIA_REAL(isc_array_lookup_bounds);
    GuardiaTramo t(base);
    return t(real(st, base, tr, tabla, columna, desc));
}

ISC_STATUS isc_que_events(ISC_STATUS* st, isc_db_handle* base, ISC_LONG* id, short largo, const ISC_UCHAR* eventos,
                          ISC_EVENT_CALLBACK aviso, void* dato)
{
    GUARDIA_REAL(isc_que_events);
    GuardiaTramo t(base);
    return t(real(st, base, id, largo, eventos, aviso, dato));
}

ISC_STATUS isc_cancel_events(ISC_STATUS* st, isc_db_handle* base, ISC_LONG* id)
{
    GUARDIA_REAL(isc_cancel_events);
    GuardiaTramo t(base);
    return t(real(st, base, id));
}

}  // extern "C"
