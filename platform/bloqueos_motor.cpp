#include "platform/bloqueos_motor.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <chrono>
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

// The process holding a lock on the whole file (`dispositivo`, `inodo`)
// other than `pid`, from the kernel's table of locks; 0 when none.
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
            && std::strcmp(clase, "FLOCK") == 0 && mayor == major(dispositivo) && menor == minor(dispositivo) && ino == inodo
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

std::string bloqueos_CarpetaMotor()
{
    const QByteArray v = qgetenv("FIREBIRD_LOCK");
    return v.isEmpty() ? std::string("/tmp/firebird") : v.toStdString();
}

}  // namespace

QList<EsperaMotor> EsperasMotor(qint64 pid, const QString& carpeta)
{
    QList<EsperaMotor> r;
    const std::string base = bloqueos_Canonica(QFile::encodeName(carpeta).toStdString());
    if (base.empty())
        return r;
    const std::string prefijo = base + '/';
    const std::string proceso = "/proc/" + std::to_string(pid);
    const long propio = pid == ::getpid() ? static_cast<long>(::syscall(SYS_gettid)) : -1;

    // Only a thread asleep in a wait that could be on one of these locks is
    // looked at further: the C library's wait for a contended mutex (a plain
    // futex wait for the value 2, not the bitset wait of its condition
    // variables and semaphores) on memory shared between processes, or a file
    // lock taken without NB.
    struct Candidato {
        long hilo;
        bool futex;
        unsigned long long argumento;
    };
    std::vector<Candidato> candidatos;
    for (const long hilo : bloqueos_Numeros(proceso + "/task")) {
        if (hilo == propio)
            continue;
        const std::string s = bloqueos_Leer(proceso + "/task/" + std::to_string(hilo) + "/syscall");
        long numero = -1;
        unsigned long long a[3] = {};
        if (std::sscanf(s.c_str(), "%ld %llx %llx %llx", &numero, &a[0], &a[1], &a[2]) != 4)
            continue;
        if (numero == SYS_futex) {
            const unsigned long long orden = a[1] & static_cast<unsigned long long>(FUTEX_CMD_MASK);
            if (!(a[1] & FUTEX_PRIVATE_FLAG) && orden == FUTEX_WAIT && a[2] == 2)
                candidatos.push_back({hilo, true, a[0]});
        } else if (numero == SYS_flock && !(a[1] & LOCK_NB)) {
            candidatos.push_back({hilo, false, a[0]});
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
                pthread_mutex_t mutex;
                const int fd = ::open(m.ruta.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    break;
                const ssize_t n = ::pread(fd, &mutex, sizeof mutex, desplazamiento);
                ::close(fd);
                if (n != static_cast<ssize_t>(sizeof mutex) || mutex.__data.__lock != 2 || mutex.__data.__owner <= 0
                    || mutex.__data.__kind != compartido)
                    break;
                e.fichero = QFile::decodeName(QByteArray::fromStdString(m.ruta));
                e.desplazamiento = desplazamiento;
                e.titular = mutex.__data.__owner;
                e.titularVivo = bloqueos_Vivo(e.titular);
                r.append(e);
                break;
            }
        } else {
            const std::string ruta = bloqueos_Enlace(proceso + "/fd/" + std::to_string(c.argumento));
            struct stat st {};
            if (ruta.compare(0, prefijo.size(), prefijo) != 0 || ::stat(ruta.c_str(), &st) != 0)
                continue;
            e.titular = bloqueos_TitularFichero(st.st_dev, st.st_ino, pid);
            if (e.titular == 0)
                continue;
            e.fichero = QFile::decodeName(QByteArray::fromStdString(ruta));
            e.titularVivo = true;   // the kernel lets go of a dead process's file locks itself
            r.append(e);
        }
    }
    return r;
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

namespace {

struct Vigilante {
    std::mutex mutex;
    std::function<void(const AvisoMotor&)> aviso;
    int plazoMs = 15000;
    std::string carpeta;
    bool iniciado = false;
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

AvisoMotor bloqueos_AvisoEspera(const EsperaMotor& e, const QString& base, qint64 segundos)
{
    AvisoMotor a;
    a.baseDatos = base;
    const QString nombreBase = bloqueos_NombreBase(base, e.fichero);
    if (!e.titularVivo) {
        a.titular = e.titular;
        a.texto = QStringLiteral("La base de datos %1 está bloqueada por un programa que terminó sin soltarla (hilo %2) "
                                 "y el bloqueo no se ha podido liberar.\r\r"
                                 "Cierre (o termine) todos los programas de Korvanel de este equipo y vuelva a abrirlos.")
                      .arg(nombreBase)
                      .arg(e.titular);
        return a;
    }
    const std::string tgid = bloqueos_Campo(e.titular, "Tgid:");
    const qint64 proceso = tgid.empty() ? e.titular : std::atoll(tgid.c_str());
    std::string programa = bloqueos_Leer("/proc/" + std::to_string(proceso) + "/comm");
    while (!programa.empty() && (programa.back() == '\n' || programa.back() == ' '))
        programa.pop_back();
    const bool detenido = bloqueos_Campo(e.titular, "State:").rfind("T", 0) == 0;
    a.titular = proceso;
    a.texto = QStringLiteral("La base de datos %1 no responde desde hace %2 segundos: el programa %3 (proceso %4%5) "
                             "retiene su bloqueo.\r\r"
                             "Cierre ese programa; si no responde, termínelo (kill -9 %4). "
                             "Este programa seguirá por sí solo en cuanto el bloqueo quede libre.")
                  .arg(nombreBase)
                  .arg(segundos)
                  .arg(programa.empty() ? QStringLiteral("?") : QString::fromStdString(programa))
                  .arg(proceso)
                  .arg(detenido ? QStringLiteral(", detenido") : QString());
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

void bloqueos_Bucle()
{
    using Reloj = std::chrono::steady_clock;
    const qint64 pid = ::getpid();
    // Since when each thread waits on each holder, and the holders already
    // reported (until their wait ends).
    std::map<std::tuple<qint64, QString, qint64, qint64>, Reloj::time_point> desde;
    std::set<std::tuple<QString, qint64, qint64>> avisados;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::string carpeta;
        int plazoMs = 0;
        {
            std::lock_guard<std::mutex> l(vigilante().mutex);
            carpeta = vigilante().carpeta;
            plazoMs = vigilante().plazoMs;
        }
        const Reloj::time_point ahora = Reloj::now();
        std::map<std::tuple<qint64, QString, qint64, qint64>, Reloj::time_point> siguen;
        std::set<std::tuple<QString, qint64, qint64>> vistos;
        for (const EsperaMotor& e : EsperasMotor(pid, QFile::decodeName(QByteArray::fromStdString(carpeta)))) {
            if (!e.titularVivo && e.desplazamiento >= 0) {
                const QString base = BaseDatosDeFicheroBloqueo(pid, e.fichero);
                if (bloqueos_Liberar(e)) {
                    AvisoMotor a;
                    a.liberado = true;
                    a.baseDatos = base;
                    a.titular = e.titular;
                    a.texto = QStringLiteral("La base de datos %1 estaba bloqueada por un programa que terminó sin soltarla "
                                             "(hilo %2): se ha liberado el bloqueo y el trabajo continúa.")
                                  .arg(bloqueos_NombreBase(base, e.fichero))
                                  .arg(e.titular);
                    bloqueos_Avisar(a);
                    continue;
                }
                // Released by another program a moment ago, or not releasable:
                // a wait like any other from here on.
            }
            const auto clave = std::make_tuple(e.hilo, e.fichero, e.desplazamiento, e.titular);
            const auto antes = desde.find(clave);
            const Reloj::time_point inicio = antes == desde.end() ? ahora : antes->second;
            siguen[clave] = inicio;
            const auto titular = std::make_tuple(e.fichero, e.desplazamiento, e.titular);
            vistos.insert(titular);
            if (ahora - inicio >= std::chrono::milliseconds(plazoMs) && avisados.insert(titular).second) {
                const qint64 segundos = std::chrono::duration_cast<std::chrono::seconds>(ahora - inicio).count();
                bloqueos_Avisar(bloqueos_AvisoEspera(e, BaseDatosDeFicheroBloqueo(pid, e.fichero), segundos));
            }
        }
        desde.swap(siguen);
        for (auto it = avisados.begin(); it != avisados.end();)
            it = vistos.count(*it) ? std::next(it) : avisados.erase(it);
    }
}

}  // namespace

void VigilarBloqueosMotor()
{
    Vigilante& v = vigilante();
    std::lock_guard<std::mutex> l(v.mutex);
    v.carpeta = bloqueos_CarpetaMotor();
    if (v.iniciado)
        return;
    v.iniciado = true;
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
