#include "platform/bloqueos_motor.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The watcher runs until the process ends, also while it ends: it keeps to
// the C library, its own strings and its own state (never destroyed), and
// touches no object that the end of the process may destroy under it.

namespace {

std::string bloqueos_Leer(const std::string& ruta)
{
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string t;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        t.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return t;
}

// A file of one short line, such as a thread's syscall, which the kernel
// writes whole at the first read: into `buf`, ended by a zero; false when it
// cannot be read.
bool bloqueos_LeerLinea(const std::string& ruta, char* buf, size_t tam)
{
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, buf, tam - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    buf[n] = '\0';
    return true;
}

std::string bloqueos_Enlace(const std::string& ruta)
{
    char buf[4096];
    const ssize_t n = ::readlink(ruta.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::vector<long> bloqueos_Numeros(const std::string& carpeta)
{
    std::vector<long> r;
    if (DIR* d = ::opendir(carpeta.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            char* fin = nullptr;
            const long n = std::strtol(e->d_name, &fin, 10);
            if (fin != e->d_name && *fin == '\0')
                r.push_back(n);
        }
        ::closedir(d);
    }
    return r;
}

// A field ("State:", "Tgid:" …) of a thread's status; empty when the thread
// does not exist.
std::string bloqueos_Campo(qint64 hilo, const char* campo)
{
    const std::string s = bloqueos_Leer("/proc/" + std::to_string(hilo) + "/status");
    const size_t p = s.find(std::string("\n") + campo);
    if (p == std::string::npos)
        return {};
    size_t i = p + 1 + std::strlen(campo);
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i, s.find('\n', i) - i);
}

std::string bloqueos_Nombre(qint64 proceso)
{
    std::string programa = bloqueos_Leer("/proc/" + std::to_string(proceso) + "/comm");
    while (!programa.empty() && (programa.back() == '\n' || programa.back() == ' '))
        programa.pop_back();
    return programa.empty() ? std::string("?") : programa;
}

// A thread that is gone, or a process left as a zombie, holds nothing any more.
bool bloqueos_Vivo(qint64 hilo)
{
    const std::string estado = bloqueos_Campo(hilo, "State:");
    return !estado.empty() && estado[0] != 'Z' && estado[0] != 'X';
}

// The kind this C library gives a process-shared mutex of the default type,
// the kind of the engine's.
int bloqueos_TipoCompartido()
{
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutex_t m;
    pthread_mutex_init(&m, &a);
    const int tipo = m.__data.__kind;
    pthread_mutex_destroy(&m);
    pthread_mutexattr_destroy(&a);
    return tipo;
}

struct Proyeccion {
    unsigned long long inicio = 0, fin = 0, desplazamiento = 0;
    std::string ruta;
};

std::vector<Proyeccion> bloqueos_Proyecciones(qint64 pid, const std::string& prefijo)
{
    std::vector<Proyeccion> r;
    const std::string mapas = bloqueos_Leer("/proc/" + std::to_string(pid) + "/maps");
    size_t p = 0;
    while (p < mapas.size()) {
        const size_t fin = mapas.find('\n', p);
        const std::string linea = mapas.substr(p, fin == std::string::npos ? std::string::npos : fin - p);
        p = fin == std::string::npos ? mapas.size() : fin + 1;
        Proyeccion m;
        char permisos[8] = {};
        int n = 0;
        if (std::sscanf(linea.c_str(), "%llx-%llx %7s %llx %*s %*s %n", &m.inicio, &m.fin, permisos, &m.desplazamiento, &n) < 4
            || n <= 0 || permisos[3] != 's')
            continue;
        m.ruta = linea.substr(static_cast<size_t>(n));
        if (m.ruta.compare(0, prefijo.size(), prefijo) == 0 && m.ruta.find(" (deleted)") == std::string::npos)
            r.push_back(m);
    }
    return r;
}

// The process holding a lock on the file (`dispositivo`, `inodo`) other
// than `pid`, from the kernel's table of locks; 0 when none (or when only an
// open file description holds it, which names no process).
qint64 bloqueos_TitularFichero(dev_t dispositivo, ino_t inodo, qint64 pid)
{
    const std::string tabla = bloqueos_Leer("/proc/locks");
    size_t p = 0;
    while (p < tabla.size()) {
        const size_t fin = tabla.find('\n', p);
        const std::string linea = tabla.substr(p, fin == std::string::npos ? std::string::npos : fin - p);
        p = fin == std::string::npos ? tabla.size() : fin + 1;
        if (linea.find("->") != std::string::npos)
            continue;   // a waiter, not a holder
        char clase[16] = {};
        long long titular = 0;
        unsigned mayor = 0, menor = 0;
        unsigned long long ino = 0;
        if (std::sscanf(linea.c_str(), "%*s %15s %*s %*s %lld %x:%x:%llu", clase, &titular, &mayor, &menor, &ino) == 5
            && (std::strcmp(clase, "FLOCK") == 0 || std::strcmp(clase, "POSIX") == 0) && mayor == major(dispositivo) && menor == minor(dispositivo) && ino == inodo
            && titular != pid && titular > 0)
            return titular;
    }
    return 0;
}

std::string bloqueos_Canonica(const std::string& carpeta)
{
    char* r = ::realpath(carpeta.c_str(), nullptr);
    if (!r)
        return {};
    std::string s(r);
    std::free(r);
    return s;
}

// The engine names a database's files in the lock folder after the
// database file: its device and inode, eight bytes each, least significant
// first, in hexadecimal.
std::string bloqueos_Id(unsigned long long dispositivo, unsigned long long inodo)
{
    std::string r;
    char b[3];
    for (const unsigned long long v : {dispositivo, inodo})
        for (int i = 0; i < 8; ++i) {
            std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>((v >> (8 * i)) & 0xff));
            r += b;
        }
    return r;
}

std::string bloqueos_CarpetaMotor()
{
    const QByteArray v = qgetenv("FIREBIRD_LOCK");
    return v.isEmpty() ? std::string("/tmp/firebird") : v.toStdString();
}

}  // namespace

namespace {

// What EsperasMotor tells, in the lock folder whose canonical path is `base`.
QList<EsperaMotor> bloqueos_Esperas(qint64 pid, const std::string& base)
{
    QList<EsperaMotor> r;
    const std::string prefijo = base + '/';
    const std::string proceso = "/proc/" + std::to_string(pid);
    const long propio = pid == ::getpid() ? static_cast<long>(::syscall(SYS_gettid)) : -1;

    // Only a thread asleep in a wait that could be on one of these locks is
    // looked at further: a futex wait on memory shared between processes, or
    // a file lock taken without NB. Of the futex waits, the C library's wait
    // for a contended mutex is a plain wait for the value 2; the engine's
    // lock-wait events are condition variables, waited on with a time limit,
    // since a waiter wakes now and then to look for owners that died (the
    // engine's threads that only wait for work wait on theirs without one);
    // any other plain wait there is one inside a condition variable of the
    // engine's, for a step that another thread, maybe a dead one, left
    // unfinished.
    struct Candidato {
        long hilo;
        bool futex;
        bool mutex;
        unsigned long long argumento;
    };
    std::vector<Candidato> candidatos;
    for (const long hilo : bloqueos_Numeros(proceso + "/task")) {
        if (hilo == propio)
            continue;
        char s[256];
        long numero = -1;
        unsigned long long a[4] = {};
        if (!bloqueos_LeerLinea(proceso + "/task/" + std::to_string(hilo) + "/syscall", s, sizeof s)
            || std::sscanf(s, "%ld %llx %llx %llx %llx", &numero, &a[0], &a[1], &a[2], &a[3]) != 5)
            continue;
        if (numero == SYS_futex) {
            const unsigned long long orden = a[1] & static_cast<unsigned long long>(FUTEX_CMD_MASK);
            if (a[1] & FUTEX_PRIVATE_FLAG)
                continue;
            if (orden == FUTEX_WAIT)
                candidatos.push_back({hilo, true, a[2] == 2, a[0]});
            else if (orden == FUTEX_WAIT_BITSET && a[3] != 0)
                candidatos.push_back({hilo, true, false, a[0]});
        } else if (numero == SYS_flock && !(a[1] & LOCK_NB)) {
            candidatos.push_back({hilo, false, false, a[0]});
        } else if (numero == SYS_fcntl && (a[1] == F_SETLKW || a[1] == F_OFD_SETLKW)) {
            candidatos.push_back({hilo, false, false, a[0]});
        }
    }
    if (candidatos.empty())
        return r;

    static const int compartido = bloqueos_TipoCompartido();
    const std::vector<Proyeccion> proyecciones = bloqueos_Proyecciones(pid, prefijo);
    for (const Candidato& c : candidatos) {
        EsperaMotor e;
        e.hilo = c.hilo;
        if (c.futex) {
            for (const Proyeccion& m : proyecciones) {
                if (c.argumento < m.inicio || c.argumento >= m.fin)
                    continue;
                const off_t desplazamiento = static_cast<off_t>(m.desplazamiento + (c.argumento - m.inicio));
                e.fichero = QFile::decodeName(QByteArray::fromStdString(m.ruta));
                e.desplazamiento = desplazamiento;
                if (!c.mutex) {
                    e.clase = EsperaMotor::Evento;
                    r.append(e);
                    break;
                }
                pthread_mutex_t mutex;
                const int fd = ::open(m.ruta.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    break;
                const ssize_t n = ::pread(fd, &mutex, sizeof mutex, desplazamiento);
                ::close(fd);
                if (n != static_cast<ssize_t>(sizeof mutex) || mutex.__data.__lock != 2 || mutex.__data.__owner <= 0
                    || mutex.__data.__kind != compartido) {
                    e.clase = EsperaMotor::Evento;   // not a mutex of the engine's (or let go a moment ago)
                    r.append(e);
                    break;
                }
                e.titular = mutex.__data.__owner;
                e.titularVivo = bloqueos_Vivo(e.titular);
                r.append(e);
                break;
            }
        } else {
            // A file of the lock folder, or a database file (one the folder
            // holds a lock table for).
            const std::string ruta = bloqueos_Enlace(proceso + "/fd/" + std::to_string(c.argumento));
            struct stat st {};
            if (ruta.empty() || ::stat(ruta.c_str(), &st) != 0)
                continue;
            if (ruta.compare(0, prefijo.size(), prefijo) != 0
                && ::access((prefijo + "fb_lock_" + bloqueos_Id(st.st_dev, st.st_ino)).c_str(), F_OK) != 0)
                continue;
            e.clase = EsperaMotor::Fichero;
            e.titular = bloqueos_TitularFichero(st.st_dev, st.st_ino, pid);
            e.fichero = QFile::decodeName(QByteArray::fromStdString(ruta));
            e.titularVivo = e.titular != 0;   // the kernel lets go of a dead process's file locks itself
            r.append(e);
        }
    }
    return r;
}

}  // namespace

QList<EsperaMotor> EsperasMotor(qint64 pid, const QString& carpeta)
{
    const std::string base = bloqueos_Canonica(QFile::encodeName(carpeta).toStdString());
    return base.empty() ? QList<EsperaMotor>() : bloqueos_Esperas(pid, base);
}

QString BaseDatosDeFicheroBloqueo(qint64 pid, const QString& fichero)
{
    // fb_lock_<hex>, fb12_monitor_<hex> …: the device and the inode of the
    // database file, eight bytes each, least significant first.
    const QString nombre = fichero.section(QLatin1Char('/'), -1);
    const QByteArray id = QByteArray::fromHex(nombre.section(QLatin1Char('_'), -1).toLatin1());
    if (nombre.section(QLatin1Char('_'), -1).size() != 32 || id.size() != 16)
        return {};
    quint64 dispositivo = 0, inodo = 0;
    for (int i = 7; i >= 0; --i) {
        dispositivo = (dispositivo << 8) | static_cast<quint8>(id.at(i));
        inodo = (inodo << 8) | static_cast<quint8>(id.at(8 + i));
    }
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (const long fd : bloqueos_Numeros(fds)) {
        struct stat st {};
        if (::stat((fds + std::to_string(fd)).c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && static_cast<quint64>(st.st_dev) == dispositivo && static_cast<quint64>(st.st_ino) == inodo)
            return QFile::decodeName(QByteArray::fromStdString(bloqueos_Enlace(fds + std::to_string(fd))));
    }
    return {};
}

QList<ProgramaBaseDatos> ProgramasBaseDatos(const QString& baseDatos, const QString& fichero)
{
    const std::string ruta = QFile::encodeName(fichero).toStdString();
    const size_t barra = ruta.rfind('/');
    const std::string carpeta = barra == std::string::npos ? std::string(".") : ruta.substr(0, barra);
    const std::string nombre = barra == std::string::npos ? ruta : ruta.substr(barra + 1);
    const size_t raya = nombre.rfind('_');
    const std::string id = raya != std::string::npos && nombre.size() - raya - 1 == 32 ? nombre.substr(raya) : std::string();
    std::set<std::string> rutas;
    if (!baseDatos.isEmpty())
        rutas.insert(QFile::encodeName(baseDatos).toStdString());
    if (!id.empty()) {
        // All of the database's files in the folder: its lock table, its
        // monitoring and event tables …
        if (DIR* d = ::opendir(carpeta.c_str())) {
            while (const dirent* f = ::readdir(d)) {
                const std::string n = f->d_name;
                if (n.size() > id.size() && n.compare(n.size() - id.size(), id.size(), id) == 0)
                    rutas.insert(carpeta + '/' + n);
            }
            ::closedir(d);
        }
    } else if (!ruta.empty() && !baseDatos.isEmpty()) {
        rutas.insert(ruta);
    }
    const bool carpetaEntera = !ruta.empty() && id.empty() && baseDatos.isEmpty();
    const std::string prefijo = carpeta + '/';
    auto usa = [&](const std::string& r) {
        return rutas.count(r) > 0 || (carpetaEntera && r.compare(0, prefijo.size(), prefijo) == 0);
    };
    std::vector<long> procesos = bloqueos_Numeros("/proc");
    std::sort(procesos.begin(), procesos.end());
    QList<ProgramaBaseDatos> r;
    for (const long pid : procesos) {
        const std::string proceso = "/proc/" + std::to_string(pid);
        bool abierta = false;
        for (const long fd : bloqueos_Numeros(proceso + "/fd"))
            if ((abierta = usa(bloqueos_Enlace(proceso + "/fd/" + std::to_string(fd)))))
                break;
        if (!abierta) {
            const std::string mapas = bloqueos_Leer(proceso + "/maps");
            size_t p = 0;
            while (!abierta && p < mapas.size()) {
                size_t fin = mapas.find('\n', p);
                if (fin == std::string::npos)
                    fin = mapas.size();
                const size_t inicio = mapas.find('/', p);
                if (inicio < fin)
                    abierta = usa(mapas.substr(inicio, fin - inicio));
                p = fin + 1;
            }
        }
        if (abierta)
            r.append({pid, QString::fromStdString(bloqueos_Nombre(pid))});
    }
    return r;
}

namespace {

struct Vigilante {
    std::mutex mutex;
    std::condition_variable revision;
    std::function<void(const AvisoMotor&)> aviso;
    int plazoMs = 15000;
    std::string carpeta;
    bool armado = false;     // VigilarBloqueosMotor was called
    bool corriendo = false;  // the watcher's thread is running (or about to end, having looked once more)
    bool revisar = false;    // a connection closed: look at once whether one of the engine is left
    int abriendo = 0;        // connections of the embedded engine being opened now
    // What the last reading of this process's mappings found (when a
    // connection opened or closed, or a table found then went away): the
    // lock folder's canonical path, and where the engine's lock tables are
    // mapped. The mappings are read only then: the whole list of a program
    // with the engine and the window libraries is long to read and parse,
    // and what is in it changes with the databases that open and close.
    std::string base;
    std::vector<std::pair<unsigned long long, unsigned long long>> tablas;
};

// Never destroyed: the watcher may still look at it while the process ends.
Vigilante& vigilante()
{
    static Vigilante* v = new Vigilante;
    return *v;
}

// Releases the mutex a dead thread left locked, as that thread would have
// done. Several programs may find the same mutex at once: a record lock on
// its bytes lets one in at a time, and each checks the holder again under it,
// so that the mutex is never released twice (the second would release a
// living holder's).
bool bloqueos_Liberar(const EsperaMotor& e)
{
    static const int compartido = bloqueos_TipoCompartido();
    const int fd = ::open(QFile::encodeName(e.fichero).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool hecho = false;
    struct flock registro {};
    registro.l_type = F_WRLCK;
    registro.l_whence = SEEK_SET;
    registro.l_start = e.desplazamiento;
    registro.l_len = sizeof(pthread_mutex_t);
    if (::fcntl(fd, F_OFD_SETLKW, &registro) == 0) {
        const off_t pagina = ::sysconf(_SC_PAGESIZE);
        const off_t inicio = e.desplazamiento - e.desplazamiento % pagina;
        const size_t largo = static_cast<size_t>(e.desplazamiento - inicio) + sizeof(pthread_mutex_t);
        void* p = ::mmap(nullptr, largo, PROT_READ | PROT_WRITE, MAP_SHARED, fd, inicio);
        if (p != MAP_FAILED) {
            auto* m = reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(p) + (e.desplazamiento - inicio));
            if (__atomic_load_n(&m->__data.__lock, __ATOMIC_ACQUIRE) != 0 && m->__data.__owner == e.titular
                && m->__data.__kind == compartido && !bloqueos_Vivo(e.titular))
                hecho = ::pthread_mutex_unlock(m) == 0;
            ::munmap(p, largo);
        }
        registro.l_type = F_UNLCK;
        ::fcntl(fd, F_OFD_SETLK, &registro);
    }
    ::close(fd);
    return hecho;
}

QString bloqueos_NombreBase(const QString& base, const QString& fichero)
{
    return base.isEmpty() ? QStringLiteral("(fichero de bloqueo %1)").arg(fichero.section(QLatin1Char('/'), -1)) : base;
}

// How many times a thread went to sleep of its own accord so far; -1 when
// it is gone.
long long bloqueos_Cambios(qint64 hilo)
{
    const std::string v = bloqueos_Campo(hilo, "voluntary_ctxt_switches:");
    return v.empty() ? -1 : std::atoll(v.c_str());
}

// How a thread has run so far, in nanoseconds: on a processor, and ready to
// run (on a processor or waiting for one), from the scheduler's own count;
// and how many times it went to sleep of its own accord. `listo` is -1 where
// the scheduler keeps no such count; `corrido` -1 when the thread is gone.
struct Marcha {
    long long corrido = -1, listo = -1, dormido = -1;
    char estado = 0;
};

Marcha bloqueos_Marcha(qint64 hilo)
{
    Marcha m;
    const std::string raiz = "/proc/" + std::to_string(hilo);
    const std::string s = bloqueos_Leer(raiz + "/stat");
    const size_t p = s.rfind(')');
    unsigned long long usuario = 0, sistema = 0;
    if (p == std::string::npos
        || std::sscanf(s.c_str() + p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &m.estado, &usuario, &sistema) != 3)
        return m;
    static const long tics = ::sysconf(_SC_CLK_TCK);
    m.corrido = static_cast<long long>(usuario + sistema) * (1000000000LL / tics);
    unsigned long long enProcesador = 0, enCola = 0;
    if (std::sscanf(bloqueos_Leer(raiz + "/schedstat").c_str(), "%llu %llu", &enProcesador, &enCola) == 2
        && enProcesador + enCola > 0) {
        m.corrido = static_cast<long long>(enProcesador);
        m.listo = static_cast<long long>(enProcesador + enCola);
    }
    m.dormido = bloqueos_Cambios(hilo);
    return m;
}

// What a thread has waited on since it began to wait on the database.
struct Seguimiento {
    std::chrono::steady_clock::time_point inicio, visto, desdeTitular;
    EsperaMotor espera;
    QString base;             // the database, empty when unknown
    QString clave;            // the database, or else its lock file: one report per episode
    Marcha titular;           // how the holder had run when first seen holding (corrido -1: none known)
    long long cambios = -1;   // the thread's voluntary context switches when last seen waiting
};

QString bloqueos_ListaProgramas(const QList<ProgramaBaseDatos>& programas)
{
    QStringList partes;
    for (const ProgramaBaseDatos& p : programas)
        partes << (p.pid == ::getpid() ? QStringLiteral("%1 (proceso %2, este programa)") : QStringLiteral("%1 (proceso %2)"))
                      .arg(p.nombre)
                      .arg(p.pid);
    return partes.join(QStringLiteral(", "));
}

AvisoMotor bloqueos_AvisoEspera(const Seguimiento& s, const QString& carpeta, qint64 segundos)
{
    const EsperaMotor& e = s.espera;
    AvisoMotor a;
    a.baseDatos = s.base;
    QString causa;
    if (e.clase == EsperaMotor::Evento) {
        causa = QStringLiteral("Este programa espera un bloqueo del motor que otro programa retiene, o que dejó a medias "
                               "uno que terminó de golpe.");
    } else if (e.titular == 0) {
        causa = QStringLiteral("Este programa espera a que se libere el fichero %1.").arg(e.fichero);
    } else if (!e.titularVivo) {
        a.titular = e.titular;
        causa = QStringLiteral("Un programa que terminó de golpe (hilo %1) dejó cerrado un bloqueo del motor, quizá a "
                               "medio cambiar su tabla de bloqueos: ningún otro programa puede terminar ese cambio.")
                    .arg(e.titular);
    } else {
        const std::string tgid = bloqueos_Campo(e.titular, "Tgid:");
        const qint64 proceso = tgid.empty() ? e.titular : std::atoll(tgid.c_str());
        a.titular = proceso;
        const Marcha ahora = bloqueos_Marcha(e.titular);
        const char estado = ahora.estado;
        const qint64 observado = std::chrono::duration_cast<std::chrono::milliseconds>(s.visto - s.desdeTitular).count();
        // Held all along by a holder that ran and, for at least half of the
        // time, was ready to run (or, where the scheduler does not count
        // that, never went to sleep): it runs in circles on a table left half
        // changed. Judged by its own readiness, not by the share of a
        // processor it got: on a busy computer a spinning program waits for
        // a processor most of the time.
        const Marcha& antes = s.titular;
        const bool detenido = estado == 'T' || estado == 't';
        const bool listo = antes.listo >= 0 && ahora.listo >= 0 ? (ahora.listo - antes.listo) * 2 >= observado * 1000000LL
                                                                : antes.dormido >= 0 && ahora.dormido == antes.dormido;
        const bool gira = e.clase == EsperaMotor::Mutex && !detenido && observado >= 2000 && antes.corrido >= 0
                          && ahora.corrido > antes.corrido && listo;
        const QString programa = QStringLiteral("%1 (proceso %2%3)")
                                     .arg(QString::fromStdString(bloqueos_Nombre(proceso)))
                                     .arg(proceso)
                                     .arg(detenido ? QStringLiteral(", detenido") : QString());
        if (gira)
            causa = QStringLiteral("El programa %1 tiene la tabla de bloqueos del motor y lleva %2 segundos trabajando sin "
                                   "soltarla: la tabla ha quedado dañada, probablemente porque un programa terminó de golpe "
                                   "mientras la cambiaba. Terminar solo ese programa no la repara: otro seguiría igual.")
                        .arg(programa)
                        .arg(observado / 1000);
        else if (e.clase == EsperaMotor::Fichero)
            causa = QStringLiteral("El programa %1 retiene el fichero %2.").arg(programa, e.fichero);
        else
            causa = QStringLiteral("El programa %1 retiene un bloqueo del motor que este programa necesita.").arg(programa);
    }
    a.programas = ProgramasBaseDatos(s.base, e.fichero.startsWith(carpeta + QLatin1Char('/')) ? e.fichero : QString());
    QString abierta = bloqueos_ListaProgramas(a.programas);
    a.texto = QStringLiteral("La base de datos %1 no responde desde hace %2 segundos. %3\r\r"
                             "La tienen abierta en este equipo: %4.\r\r"
                             "Cierre todos esos programas (y termine los que no respondan): cuando haya terminado el "
                             "último, el motor rehace su tabla de bloqueos y la base de datos vuelve a responder al "
                             "abrirlos de nuevo.")
                  .arg(s.clave)
                  .arg(segundos)
                  .arg(causa, abierta.isEmpty() ? QStringLiteral("(no se sabe)") : abierta);
    return a;
}

void bloqueos_Avisar(const AvisoMotor& a)
{
    std::function<void(const AvisoMotor&)> aviso;
    {
        std::lock_guard<std::mutex> l(vigilante().mutex);
        aviso = vigilante().aviso;
    }
    if (aviso) {
        aviso(a);
        return;
    }
    QString t = a.texto;
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s\n", t.toLocal8Bit().constData());
}

// Whether this process has a database open with the embedded engine: the
// engine maps the lock table of each database it has open from the lock
// folder (a program whose attachments all go through a server maps none).
// Read from the mappings and kept in `v`; under its mutex.
bool bloqueos_Aprender(Vigilante& v)
{
    v.base = bloqueos_Canonica(v.carpeta);
    v.tablas.clear();
    if (!v.base.empty())
        for (const Proyeccion& m : bloqueos_Proyecciones(::getpid(), v.base + "/fb_lock_"))
            v.tablas.emplace_back(m.inicio, m.fin);
    return !v.tablas.empty();
}

// The same, at each look of the watcher: the tables learnt are still there
// when each one's first page is still mapped, which the kernel tells without
// the list of mappings. One gone (its database closed without the program
// saying so, or the engine mapped a grown table elsewhere) has the list read
// anew. Under the mutex of `v`.
bool bloqueos_SigueEmbebido(Vigilante& v)
{
    static const long pagina = ::sysconf(_SC_PAGESIZE);
    if (v.tablas.empty())
        return false;
    for (const auto& [inicio, fin] : v.tablas) {
        unsigned char residente = 0;
        if (::mincore(reinterpret_cast<void*>(inicio), static_cast<size_t>(pagina), &residente) != 0 && errno == ENOMEM)
            return bloqueos_Aprender(v);
    }
    return true;
}

void bloqueos_Bucle()
{
    using Reloj = std::chrono::steady_clock;
    const qint64 pid = ::getpid();
    ::pthread_setname_np(::pthread_self(), "kor-bloqueos");
    // A thread that wakes now and then from a lock-wait event (to look for
    // owners that died) and goes back to it, or passes through the table's
    // mutex on the way, still waits: a look may miss it for this long, and it
    // sleeps again a few times meanwhile. One that went to sleep more often
    // between two looks did work in between: what it waits on now is another
    // wait (as when programs take turns on a row many times a second).
    constexpr auto kHueco = std::chrono::milliseconds(2500);
    constexpr long long kCambiosDeUnaEspera = 4;
    // The threads waiting on the database, and the databases already
    // reported (until no thread of this program waits on them any more).
    std::map<qint64, Seguimiento> esperas;
    std::set<QString> avisadas;
    for (;;) {
        std::string carpeta;   // canonical
        int plazoMs = 0;
        {
            Vigilante& v = vigilante();
            std::unique_lock<std::mutex> l(v.mutex);
            v.revision.wait_for(l, std::chrono::seconds(1), [&v] { return v.revisar; });
            v.revisar = false;
            // Looked at under the mutex: a connection that opens meanwhile
            // finds the watcher either running or ended, and starts it anew.
            if (v.abriendo == 0 && !bloqueos_SigueEmbebido(v)) {
                v.corriendo = false;
                return;
            }
            // The engine makes the lock folder on the first opening.
            if (v.base.empty())
                v.base = bloqueos_Canonica(v.carpeta);
            carpeta = v.base;
            plazoMs = v.plazoMs;
        }
        if (carpeta.empty())
            continue;
        const Reloj::time_point ahora = Reloj::now();
        const QList<EsperaMotor> vistas = bloqueos_Esperas(pid, carpeta);
        // Only a wait seen in this look is reported (below).
        const QString carpetaCanonica = vistas.isEmpty() ? QString() : QFile::decodeName(QByteArray::fromStdString(carpeta));
        for (const EsperaMotor& e : vistas) {
            const bool enCarpeta = e.fichero.startsWith(carpetaCanonica + QLatin1Char('/'));
            const QString base = enCarpeta ? BaseDatosDeFicheroBloqueo(pid, e.fichero) : e.fichero;
            if (e.clase == EsperaMotor::Mutex && !e.titularVivo && bloqueos_Liberar(e)) {
                AvisoMotor a;
                a.liberado = true;
                a.baseDatos = base;
                a.titular = e.titular;
                a.texto = QStringLiteral("La base de datos %1 estaba bloqueada por un programa que terminó de golpe "
                                         "(hilo %2): se ha liberado su bloqueo.")
                              .arg(bloqueos_NombreBase(base, e.fichero))
                              .arg(e.titular);
                bloqueos_Avisar(a);
                continue;
            }
            // Released by another program a moment ago, or not releasable:
            // a wait like any other from here on.
            const long long cambios = bloqueos_Cambios(e.hilo);
            auto it = esperas.find(e.hilo);
            if (it == esperas.end()) {
                it = esperas.emplace(e.hilo, Seguimiento{}).first;
                it->second.inicio = ahora;
            } else if (cambios < 0 || it->second.cambios < 0 || cambios - it->second.cambios > kCambiosDeUnaEspera) {
                it->second.inicio = ahora;
            }
            Seguimiento& s = it->second;
            s.cambios = cambios;
            if (s.espera.clase != e.clase || s.espera.titular != e.titular || s.espera.fichero != e.fichero
                || s.titular.corrido < 0) {
                s.desdeTitular = ahora;
                s.titular = e.titular != 0 && e.titularVivo && e.clase == EsperaMotor::Mutex ? bloqueos_Marcha(e.titular) : Marcha{};
            }
            s.espera = e;
            s.visto = ahora;
            s.base = base;
            s.clave = bloqueos_NombreBase(base, e.fichero);
        }
        std::set<QString> esperando;
        for (auto it = esperas.begin(); it != esperas.end();) {
            if (ahora - it->second.visto > kHueco) {
                it = esperas.erase(it);
                continue;
            }
            const Seguimiento& s = it->second;
            esperando.insert(s.clave);
            if (s.visto == ahora && ahora - s.inicio >= std::chrono::milliseconds(plazoMs) && !avisadas.count(s.clave)) {
                avisadas.insert(s.clave);
                const qint64 segundos = std::chrono::duration_cast<std::chrono::seconds>(ahora - s.inicio).count();
                bloqueos_Avisar(bloqueos_AvisoEspera(s, carpetaCanonica, segundos));
            }
            ++it;
        }
        for (auto it = avisadas.begin(); it != avisadas.end();)
            it = esperando.count(*it) ? std::next(it) : avisadas.erase(it);
    }
}

}  // namespace

void VigilarBloqueosMotor()
{
    {
        Vigilante& v = vigilante();
        std::lock_guard<std::mutex> l(v.mutex);
        v.carpeta = bloqueos_CarpetaMotor();
        v.armado = true;
    }
    RevisarVigilanciaMotor();
}

namespace {

// The client library opens a name without a server part ("host:…",
// "host/port:…", "inet://…") with the embedded engine.
bool bloqueos_NombreEmbebido(const QString& baseDatos) { return !baseDatos.contains(QLatin1Char(':')); }

}  // namespace

void EmpiezaAperturaMotor(const QString& baseDatos)
{
    if (!bloqueos_NombreEmbebido(baseDatos))
        return;
    {
        std::lock_guard<std::mutex> l(vigilante().mutex);
        ++vigilante().abriendo;
    }
    RevisarVigilanciaMotor();
}

void TerminaAperturaMotor(const QString& baseDatos)
{
    if (!bloqueos_NombreEmbebido(baseDatos))
        return;
    {
        std::lock_guard<std::mutex> l(vigilante().mutex);
        --vigilante().abriendo;
    }
    RevisarVigilanciaMotor();
}

void RevisarVigilanciaMotor()
{
    Vigilante& v = vigilante();
    std::lock_guard<std::mutex> l(v.mutex);
    if (!v.armado)
        return;
    const bool embebido = v.abriendo > 0 || bloqueos_Aprender(v);
    if (v.corriendo) {
        // It ends at once when no database of the engine is left open.
        if (!embebido) {
            v.revisar = true;
            v.revision.notify_all();
        }
        return;
    }
    if (!embebido)
        return;
    v.corriendo = true;
    std::thread(bloqueos_Bucle).detach();
}

void EstablecerAvisoBloqueosMotor(std::function<void(const AvisoMotor&)> aviso)
{
    std::lock_guard<std::mutex> l(vigilante().mutex);
    vigilante().aviso = std::move(aviso);
}

void EstablecerPlazoAvisoMotor(int milisegundos)
{
    std::lock_guard<std::mutex> l(vigilante().mutex);
    vigilante().plazoMs = milisegundos;
}
