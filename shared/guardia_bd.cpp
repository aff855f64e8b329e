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

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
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

// A Firebird server this process attached to (or tried to).
struct GuardiaServidor {
    std::string host;
    std::string puerto;
    std::vector<sockaddr_storage> direcciones;
    std::vector<socklen_t> largos;
    std::atomic<bool> sinRespuesta{false};
    qint64 ultimaPregunta = 0;   // when the watch last asked it because of a long call
};

// What a thread is doing in the client library: since when (0: nothing),
// on which attachment when the call names one, or to which server an
// attachment is being opened.
struct GuardiaRanura {
    std::atomic<qint64> inicio{0};
    std::atomic<isc_db_handle> base{0};
    std::atomic<int> servidor{-1};
    int profundidad = 0;
};

struct GuardiaEstado {
    std::mutex m;
    std::condition_variable cv;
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
    };
    std::unordered_map<isc_db_handle, Adjunto> adjuntos;
    quint64 ultimoAdjunto = 0;
    int remotos = 0;                                        // of those, the ones to a server
    int abriendo = 0;                                       // attachments to a server being opened
    bool hilo = false;
    std::atomic<int> plazoLlamadaMs{4000};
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

void guardiaResolver(GuardiaServidor& s)
{
    addrinfo pista{};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    std::string servicio = s.puerto;
    if (servicio == "gds_db")
        servicio = "3050";
    if (::getaddrinfo(s.host.c_str(), servicio.c_str(), &pista, &lista) != 0)
        return;
    for (const addrinfo* a = lista; a; a = a->ai_next) {
        sockaddr_storage d{};
        std::memcpy(&d, a->ai_addr, a->ai_addrlen);
        s.direcciones.push_back(d);
        s.largos.push_back(a->ai_addrlen);
    }
    ::freeaddrinfo(lista);
}

// The server of a database name, registered on first sight; -1 for a local
// database. Called without the lock.
int guardiaServidor(const std::string& nombre)
{
    std::string host, puerto;
    if (!guardiaAnalizarNombre(nombre, host, puerto))
        return -1;
    GuardiaEstado& e = guardiaEstado();
    {
        const std::lock_guard l(e.m);
        for (size_t i = 0; i < e.servidores.size(); ++i)
            if (e.servidores[i].host == host && e.servidores[i].puerto == puerto)
                return int(i);
    }
    GuardiaServidor nuevo;
    nuevo.host = host;
    nuevo.puerto = puerto;
    guardiaResolver(nuevo);
    const std::lock_guard l(e.m);
    for (size_t i = 0; i < e.servidores.size(); ++i)
        if (e.servidores[i].host == host && e.servidores[i].puerto == puerto)
            return int(i);
    GuardiaServidor& s = e.servidores.emplace_back();
    s.host = host;
    s.puerto = puerto;
    s.direcciones = std::move(nuevo.direcciones);
    s.largos = std::move(nuevo.largos);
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

// Whether one address of a server answers the request within the deadline.
bool guardiaPreguntarDireccion(const sockaddr_storage& d, socklen_t largo, qint64 limite)
{
    const int fd = ::socket(d.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto esperar = [&](short eventos) {
        for (;;) {
            const qint64 resto = limite - guardiaAhoraMs();
            if (resto <= 0)
                return false;
            pollfd p{fd, eventos, 0};
            const int n = ::poll(&p, 1, int(resto));
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0;
        }
    };
    bool atiende = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&d), largo) == 0 || errno == EINPROGRESS) {
        int error = 0;
        socklen_t l = sizeof error;
        if (esperar(POLLOUT) && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &l) == 0 && error == 0) {
            const std::string peticion = guardiaPeticionConexion();
            if (::send(fd, peticion.data(), peticion.size(), MSG_NOSIGNAL) == ssize_t(peticion.size())
                && esperar(POLLIN)) {
                char respuesta[64];
                const ssize_t n = ::recv(fd, respuesta, sizeof respuesta, 0);
                // Bytes, or an orderly close: a living process handled it.
                atiende = n >= 0;
            }
        }
    }
    ::close(fd);
    return atiende;
}

bool guardiaPreguntar(GuardiaServidor& s, int plazoMs)
{
    if (s.direcciones.empty())
        guardiaResolver(s);
    const qint64 limite = guardiaAhoraMs() + plazoMs;
    for (size_t i = 0; i < s.direcciones.size(); ++i)
        if (guardiaPreguntarDireccion(s.direcciones[i], s.largos[i], limite))
            return true;
    return false;
}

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

// Shuts down every connection of this process to a server that does not
// answer. An attachment being opened has no handle to abort yet, and one
// the watch does not know cannot be aborted: its socket is what its thread
// waits on, and a shut socket ends the wait at once. The attachments
// already aborted have closed theirs.
int guardiaCerrarConexionesA(const std::vector<sockaddr_storage>& direcciones)
{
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
        for (const sockaddr_storage& a : direcciones) {
            if (guardiaMismoExtremo(par, a)) {
                if (::shutdown(int(fd), SHUT_RDWR) == 0)
                    ++cerradas;
                break;
            }
        }
    }
    ::closedir(d);
    return cerradas;
}

using GuardiaCancelar = ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*, ISC_USHORT);

void guardiaBucle()
{
    GuardiaEstado& e = guardiaEstado();
    const auto cancelar = reinterpret_cast<GuardiaCancelar>(FuncionClienteFirebird("fb_cancel_operation"));
    std::unique_lock l(e.m);
    for (;;) {
        bool marcados = false;
        for (const GuardiaServidor& s : e.servidores)
            marcados = marcados || s.sinRespuesta.load();
        // Nothing to watch: asleep until an attachment to a server is made.
        if (e.remotos == 0 && e.abriendo == 0 && !marcados)
            e.cv.wait(l);
        else
            e.cv.wait_for(l, std::chrono::seconds(1));
        const qint64 ahora = guardiaAhoraMs();
        const int plazo = e.plazoLlamadaMs.load();
        std::vector<bool> preguntar(e.servidores.size(), false);
        for (size_t i = 0; i < e.servidores.size(); ++i)
            preguntar[i] = e.servidores[i].sinRespuesta.load();
        for (const GuardiaRanura* r : e.ranuras) {
            const qint64 inicio = r->inicio.load(std::memory_order_acquire);
            if (!inicio || ahora - inicio < plazo)
                continue;
            std::vector<int> suyos;
            if (const int s = r->servidor.load(); s >= 0) {
                suyos.push_back(s);
            } else if (const auto it = e.adjuntos.find(r->base.load()); it != e.adjuntos.end()) {
                if (it->second.servidor >= 0)
                    suyos.push_back(it->second.servidor);
            } else {
                // A statement or a transaction (or an attachment not known
                // any more): its server is not at hand, so every server this
                // process is attached to.
                for (const auto& [base, a] : e.adjuntos)
                    if (a.servidor >= 0)
                        suyos.push_back(a.servidor);
            }
            for (const int s : suyos) {
                GuardiaServidor& sv = e.servidores[size_t(s)];
                if (ahora - sv.ultimaPregunta >= plazo) {
                    sv.ultimaPregunta = ahora;
                    preguntar[size_t(s)] = true;
                }
            }
        }
        for (size_t i = 0; i < preguntar.size(); ++i) {
            if (!preguntar[i])
                continue;
            GuardiaServidor& s = e.servidores[i];
            l.unlock();
            const bool atiende = guardiaPreguntar(s, e.plazoPreguntaMs.load());
            l.lock();
            if (atiende) {
                s.sinRespuesta = false;
                continue;
            }
            const bool nuevo = !s.sinRespuesta.exchange(true);
            std::vector<isc_db_handle> cortar;
            for (auto& [base, a] : e.adjuntos) {
                if (a.servidor == int(i) && !a.abortado) {
                    a.abortado = true;
                    cortar.push_back(base);
                }
            }
            l.unlock();
            // Counted first: the waiting call returns as soon as it is cut.
            e.totalAbortados += int(cortar.size());
            for (isc_db_handle b : cortar) {
                ISC_STATUS_ARRAY estado{};
                cancelar(estado, &b, fb_cancel_abort);
            }
            guardiaCerrarConexionesA(s.direcciones);
            if (nuevo)
                AnotarRegistroErrores(QStringLiteral("El servidor de la base de datos %1/%2 no responde: %3 conexiones "
                                                     "suyas cortadas.")
                                          .arg(QString::fromStdString(s.host), QString::fromStdString(s.puerto))
                                          .arg(cortar.size()));
            l.lock();
        }
    }
}

// Starts the watch's thread once (called under the lock).
void guardiaDespertar(GuardiaEstado& e)
{
    if (!e.hilo) {
        e.hilo = true;
        std::thread t(guardiaBucle);
        ::pthread_setname_np(t.native_handle(), "kor-guardia");
        t.detach();
    }
    e.cv.notify_one();
}

// The DPB with a connect time-out, unless it names one already. The watch
// ends an attachment being opened to a server that does not answer (its
// socket shut); this bounds what the watch cannot see, a connection request
// whose packets are lost, where the client library would wait minutes.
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
void guardiaAnotarAdjunto(GuardiaEstado& e, isc_db_handle base, int servidor)
{
    const auto it = e.adjuntos.find(base);
    if (it != e.adjuntos.end() && it->second.servidor >= 0)
        --e.remotos;
    e.adjuntos[base] = GuardiaEstado::Adjunto{servidor, ++e.ultimoAdjunto, false};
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
    const int s = guardiaServidor(ruta.toStdString());
    if (s < 0)
        return true;
    GuardiaEstado& e = guardiaEstado();
    GuardiaServidor* sv = nullptr;
    {
        const std::lock_guard l(e.m);
        sv = &e.servidores[size_t(s)];
    }
    return guardiaPreguntar(*sv, plazoMs);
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
    {
        const std::lock_guard l(e.m);
        GuardiaServidor& s = e.servidores[size_t(servidor)];
        if (s.sinRespuesta) {
            // The watch hears from it again first: a try now would wait.
            guardiaDespertar(e);
            if (st) {
                st[0] = isc_arg_gds;
                st[1] = isc_network_error;
                st[2] = isc_arg_string;
                st[3] = reinterpret_cast<ISC_STATUS>(s.host.c_str());
                st[4] = isc_arg_end;
            }
            return isc_network_error;
        }
        ++e.abriendo;
        guardiaDespertar(e);
    }
    const std::string d = guardiaDpbConPlazo(dpb, largoDpb);
    ISC_STATUS r;
    {
        const GuardiaTramo t(nullptr, servidor);
        r = real(st, largoNombre, nombre, base, short(d.size()), d.data());
    }
    const std::lock_guard l(e.m);
    --e.abriendo;
    if (!r && base && *base)
        guardiaAnotarAdjunto(e, *base, servidor);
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
ISC_STATUS guardiaIniciarTransaccion(ISC_STATUS* st, isc_tr_handle* tr, std::vector<GuardiaTeb>& tebs)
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
