// A child process for the tests of the embedded engine's shared locks
// (platform/tests/test_bloqueos_motor.cpp). It prints one line per step on
// its standard output:
//   mantener <db>          attaches ("adjuntado") and stays attached until
//                          its standard input ends, then detaches ("fin");
//   retener <db> matar|detener|girar
//                          attaches ("adjuntado") and, the next time the
//                          engine takes the mutex of its lock table, prints
//                          "retenido <thread>" and is killed (SIGKILL),
//                          stopped (SIGSTOP) or runs in circles right there,
//                          holding it;
//   fila <db>              attaches, updates the row the workers of
//                          "dentro" and "trabajar" update and prints "fila";
//                          keeps it locked until its standard input ends,
//                          then undoes it and detaches ("fin");
//   dentro <db> <seed> <ns>
//                          attaches ("adjuntado") and works (two connections
//                          starting transactions, reading and writing); a
//                          thread of its own waits for a moment, chosen from
//                          <seed>, when one of the others holds the mutex of
//                          the lock table, lets it run up to <ns> nanoseconds
//                          further, then interrupts that thread with a signal
//                          whose handler, if the thread still holds the mutex
//                          (by the mutex's own word), prints "matando <thread>
//                          <place of the mutex in the lock file>" and kills
//                          the process (SIGKILL) right there; else it tries
//                          again;
//   cerrojo <file>         takes an exclusive lock on the whole file
//                          ("cerrojo") and stops itself holding it;
//   adjuntar <db> <ms> [sin-vigilancia]
//                          connects as the programs do, with the watcher of
//                          the engine's locks (reports after <ms>) unless
//                          told not to, and prints "conectado"; the watcher's
//                          reports come as "liberado" or "aviso" lines:
//                          kind, holder, database and text, tab-separated;
//   conexion <db>          opens the program's main connection on <db> (a
//                          file, or a server's string) with the watcher, says
//                          "conectado", closes it on the line "cerrar" from
//                          its standard input ("cerrado"), and ends with its
//                          standard input ("fin");
//   soltar <db>            the same with the client library alone: attaches
//                          (announcing the opening to the watcher, as the
//                          programs' connection routine does) and, on
//                          "cerrar", detaches without telling the watcher.
#include "platform/bloqueos_motor.h"
#include "shared/bd.h"
#include "shared/conexion.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <ibase.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex salida;

void hijo_Linea(const QString& texto)
{
    std::lock_guard<std::mutex> l(salida);
    const QByteArray b = texto.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

// The trap: the addresses of the lock table's first page (which holds the
// mutex of the whole table) in this process, and what to do on taking it.
std::atomic<bool> trampa_armada{false};
uintptr_t trampa_zonas[8][2];
int trampa_numZonas = 0;
enum class Trampa { Matar, Detener, Girar } trampa_accion = Trampa::Matar;
// "dentro": who holds the table's mutex now (0: nobody) and how many times it
// was taken.
bool trampa_dentro = false;
std::atomic<long> dentro_titular{0};
std::atomic<pthread_mutex_t*> dentro_mutex{nullptr};
std::atomic<unsigned long> dentro_veces{0};

uintptr_t hijo_Zona(uintptr_t a);

void hijo_MatarDentro(int)
{
    const long yo = static_cast<long>(::syscall(SYS_gettid));
    pthread_mutex_t* m = dentro_mutex.load(std::memory_order_acquire);
    // The bookkeeping of the wrappers says who took it last; the mutex's own
    // word says whether this thread holds it now (a condition variable lets
    // its mutex go and takes it again without the wrappers seeing it).
    if (dentro_titular.load(std::memory_order_acquire) != yo || !m
        || __atomic_load_n(&m->__data.__owner, __ATOMIC_ACQUIRE) != yo)
        return;
    char linea[96];
    const int n = std::snprintf(linea, sizeof linea, "matando %ld %lu\n", yo,
                                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m) - hijo_Zona(reinterpret_cast<uintptr_t>(m))));
    if (::write(STDOUT_FILENO, linea, size_t(n)) < 0) {
    }
    ::kill(::getpid(), SIGKILL);
}

// The start of the zone (the lock table's first page, at the start of its
// file) that holds address `a`; 0 when none does.
uintptr_t hijo_Zona(uintptr_t a)
{
    for (int i = 0; i < trampa_numZonas; ++i)
        if (a >= trampa_zonas[i][0] && a < trampa_zonas[i][1])
            return trampa_zonas[i][0];
    return 0;
}

bool hijo_EnTabla(pthread_mutex_t* m) { return hijo_Zona(reinterpret_cast<uintptr_t>(m)) != 0; }

void hijo_Atrapar(pthread_mutex_t* m)
{
    if (!trampa_armada.load(std::memory_order_acquire))
        return;
    if (trampa_dentro) {
        if (hijo_EnTabla(m)) {
            dentro_mutex.store(m, std::memory_order_release);
            dentro_titular.store(static_cast<long>(::syscall(SYS_gettid)), std::memory_order_release);
            dentro_veces.fetch_add(1, std::memory_order_acq_rel);
        }
        return;
    }
    if (!hijo_EnTabla(m))
        return;
    trampa_armada = false;
    char linea[64];
    const int n = std::snprintf(linea, sizeof linea, "retenido %ld\n", static_cast<long>(::syscall(SYS_gettid)));
    if (::write(STDOUT_FILENO, linea, size_t(n)) < 0) {
    }
    if (trampa_accion == Trampa::Girar)
        for (std::atomic<unsigned long> vueltas{0};;)
            vueltas.fetch_add(1, std::memory_order_relaxed);
    ::raise(trampa_accion == Trampa::Detener ? SIGSTOP : SIGKILL);
}

using FuncionMutex = int (*)(pthread_mutex_t*);
std::atomic<FuncionMutex> real_lock{nullptr}, real_trylock{nullptr}, real_unlock{nullptr};

FuncionMutex hijo_Real(std::atomic<FuncionMutex>& f, const char* nombre)
{
    FuncionMutex r = f.load(std::memory_order_acquire);
    if (!r) {
        r = reinterpret_cast<FuncionMutex>(::dlsym(RTLD_NEXT, nombre));
        f.store(r, std::memory_order_release);
    }
    return r;
}

isc_db_handle hijo_Adjuntar(const char* ruta)
{
    ISC_STATUS_ARRAY st{};
    isc_db_handle db = 0;
    std::string dpb;
    dpb += char(isc_dpb_version1);
    dpb += char(isc_dpb_user_name);
    dpb += char(6);
    dpb += "SYSDBA";
    if (isc_attach_database(st, 0, ruta, &db, short(dpb.size()), dpb.data())) {
        char texto[512];
        const ISC_STATUS* p = st;
        fb_interpret(texto, sizeof texto, &p);
        hijo_Linea(QStringLiteral("error ") + QString::fromLocal8Bit(texto));
        std::exit(1);
    }
    hijo_Linea(QStringLiteral("adjuntado"));
    return db;
}

bool hijo_Zonas()
{
    QFile mapas(QStringLiteral("/proc/self/maps"));
    if (!mapas.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& linea : mapas.readAll().split('\n')) {
        const QList<QByteArray> c = linea.simplified().split(' ');
        if (c.size() < 6 || !c.at(5).contains("/fb_lock_") || c.at(2).toULongLong(nullptr, 16) != 0 || trampa_numZonas == 8)
            continue;
        const QList<QByteArray> r = c.at(0).split('-');
        const uintptr_t inicio = r.at(0).toULongLong(nullptr, 16), fin = r.at(1).toULongLong(nullptr, 16);
        trampa_zonas[trampa_numZonas][0] = inicio;
        trampa_zonas[trampa_numZonas][1] = qMin<uintptr_t>(fin, inicio + 4096);
        ++trampa_numZonas;
    }
    if (trampa_numZonas == 0) {
        hijo_Linea(QStringLiteral("sin-tabla"));
        return false;
    }
    return true;
}

int hijo_Retener(const char* ruta, Trampa accion)
{
    isc_db_handle db = hijo_Adjuntar(ruta);
    if (!hijo_Zonas())
        return 3;
    trampa_accion = accion;
    trampa_armada = true;
    ISC_STATUS_ARRAY st{};
    for (int i = 0; i < 1000; ++i) {
        isc_tr_handle tr = 0;
        if (isc_start_transaction(st, &tr, 1, &db, 0, nullptr) == 0)
            isc_commit_transaction(st, &tr);
    }
    hijo_Linea(QStringLiteral("sin-trampa"));
    return 3;
}

bool hijo_Ejecutar(isc_db_handle* db, isc_tr_handle* tr, const char* sql)
{
    ISC_STATUS_ARRAY st{};
    return isc_dsql_execute_immediate(st, db, tr, 0, sql, 3, nullptr) == 0;
}

// One connection's work: short transactions that read the catalogue and
// write a row, as a program's threads do.
void hijo_Trabajar(const char* ruta)
{
    isc_db_handle db = hijo_Adjuntar(ruta);
    ISC_STATUS_ARRAY st{};
    for (;;) {
        isc_tr_handle tr = 0;
        if (isc_start_transaction(st, &tr, 1, &db, 0, nullptr) != 0)
            continue;
        hijo_Ejecutar(&db, &tr, "execute block as declare n integer; begin select count(*) from rdb$relations into n; end");
        hijo_Ejecutar(&db, &tr, "insert into kor_prueba_bloqueo (n) values (1)");
        hijo_Ejecutar(&db, &tr, "update kor_prueba_bloqueo set n = n + 1 where n >= 1000000");
        isc_commit_transaction(st, &tr);
    }
}

// The table the workers write to, made by whichever comes first.
void hijo_CrearTabla(isc_db_handle* db)
{
    isc_tr_handle tr = 0;
    ISC_STATUS_ARRAY st{};
    if (isc_start_transaction(st, &tr, 1, db, 0, nullptr) != 0)
        return;
    if (!hijo_Ejecutar(db, &tr, "create table kor_prueba_bloqueo (n integer)")) {
        isc_rollback_transaction(st, &tr);
        return;
    }
    isc_commit_transaction(st, &tr);
    tr = 0;
    if (isc_start_transaction(st, &tr, 1, db, 0, nullptr) == 0) {
        hijo_Ejecutar(db, &tr, "insert into kor_prueba_bloqueo (n) values (1000000)");
        isc_commit_transaction(st, &tr);
    }
}

int hijo_Dentro(const char* ruta, unsigned long semilla, long ns)
{
    isc_db_handle db = hijo_Adjuntar(ruta);
    hijo_CrearTabla(&db);
    if (!hijo_Zonas())
        return 3;
    struct sigaction accion {};
    accion.sa_handler = hijo_MatarDentro;
    accion.sa_flags = SA_RESTART;
    sigemptyset(&accion.sa_mask);
    ::sigaction(SIGRTMIN + 3, &accion, nullptr);
    trampa_dentro = true;
    trampa_armada = true;
    std::thread([ruta] { hijo_Trabajar(ruta); }).detach();
    std::thread([ruta] { hijo_Trabajar(ruta); }).detach();
    std::mt19937_64 azar(semilla);
    // Some turns of the table go by first, so that the kill lands in
    // whichever step the engine happens to take.
    const unsigned long desde = dentro_veces.load() + 50 + azar() % 2000;
    while (dentro_veces.load(std::memory_order_acquire) < desde)
        std::this_thread::yield();
    for (;;) {
        long hilo;
        while ((hilo = dentro_titular.load(std::memory_order_acquire)) == 0) {
        }
        const long retraso = ns > 0 ? static_cast<long>(azar() % static_cast<unsigned long>(ns)) : 0;
        const auto inicio = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - inicio < std::chrono::nanoseconds(retraso)) {
        }
        // The signal stops that thread wherever it is; its handler ends the
        // process only if the thread still holds the mutex.
        if (dentro_titular.load(std::memory_order_acquire) == hilo)
            ::syscall(SYS_tgkill, ::getpid(), hilo, SIGRTMIN + 3);
    }
    (void)db;
}

int hijo_Fila(const char* ruta)
{
    isc_db_handle db = hijo_Adjuntar(ruta);
    hijo_CrearTabla(&db);
    ISC_STATUS_ARRAY st{};
    isc_tr_handle tr = 0;
    if (isc_start_transaction(st, &tr, 1, &db, 0, nullptr) != 0
        || !hijo_Ejecutar(&db, &tr, "update kor_prueba_bloqueo set n = n + 1 where n >= 1000000"))
        return 3;
    hijo_Linea(QStringLiteral("fila"));
    while (std::fgetc(stdin) != EOF) {
    }
    isc_rollback_transaction(st, &tr);
    isc_detach_database(st, &db);
    hijo_Linea(QStringLiteral("fin"));
    return 0;
}

int hijo_Mantener(const char* ruta)
{
    isc_db_handle db = hijo_Adjuntar(ruta);
    while (std::fgetc(stdin) != EOF) {
    }
    ISC_STATUS_ARRAY st{};
    isc_detach_database(st, &db);
    hijo_Linea(QStringLiteral("fin"));
    return 0;
}

int hijo_Cerrojo(const char* ruta)
{
    const int fd = ::open(ruta, O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        return 3;
    hijo_Linea(QStringLiteral("cerrojo"));
    ::raise(SIGSTOP);
    return 0;
}

void hijo_Vigilar(const char* plazo)
{
    EstablecerPlazoAvisoMotor(std::atoi(plazo));
    EstablecerAvisoBloqueosMotor([](const AvisoMotor& a) {
        hijo_Linea(QStringList{a.liberado ? QStringLiteral("liberado") : QStringLiteral("aviso"), QString::number(a.titular),
                               a.baseDatos, a.texto}
                       .join(QLatin1Char('\t')));
    });
    VigilarBloqueosMotor();
}

// Works as hijo_Trabajar does, with the watcher, saying "vuelta <n>" every
// 100 transactions, until its standard input ends.
int hijo_Continuo(const char* ruta, const char* plazo)
{
    hijo_Vigilar(plazo);
    // Attached without the programs' connection routine, which says so itself.
    EmpiezaAperturaMotor(QFile::decodeName(ruta));
    isc_db_handle db = hijo_Adjuntar(ruta);
    TerminaAperturaMotor(QFile::decodeName(ruta));
    hijo_CrearTabla(&db);
    std::atomic<bool> seguir{true};
    std::thread lector([&seguir] {
        while (std::fgetc(stdin) != EOF) {
        }
        seguir = false;
    });
    ISC_STATUS_ARRAY st{};
    for (long n = 1; seguir; ++n) {
        isc_tr_handle tr = 0;
        if (isc_start_transaction(st, &tr, 1, &db, 0, nullptr) == 0) {
            hijo_Ejecutar(&db, &tr, "execute block as declare n integer; begin select count(*) from rdb$relations into n; end");
            hijo_Ejecutar(&db, &tr, "insert into kor_prueba_bloqueo (n) values (2)");
            hijo_Ejecutar(&db, &tr, "update kor_prueba_bloqueo set n = n + 1 where n >= 1000000");
            isc_commit_transaction(st, &tr);
        }
        if (n % 100 == 0)
            hijo_Linea(QStringLiteral("vuelta %1").arg(n));
    }
    lector.join();
    isc_detach_database(st, &db);
    hijo_Linea(QStringLiteral("fin"));
    return 0;
}

int hijo_Conectar(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString ruta = QFile::decodeName(argv[2]);
    if (argc < 5 || std::strcmp(argv[4], "sin-vigilancia") != 0)
        hijo_Vigilar(argv[3]);
    try {
        ConConexionTemporal(ruta, [](QSqlDatabase& db) { ValorUnico(db, QStringLiteral("select count(*) from rdb$database")); });
    } catch (const ErrorBaseDatos& e) {
        hijo_Linea(QStringLiteral("error ") + e.texto());
        return 1;
    }
    hijo_Linea(QStringLiteral("conectado"));
    return 0;
}

int hijo_Soltar(const char* ruta)
{
    hijo_Vigilar("600000");
    EmpiezaAperturaMotor(QFile::decodeName(ruta));
    isc_db_handle db = hijo_Adjuntar(ruta);
    TerminaAperturaMotor(QFile::decodeName(ruta));
    hijo_Linea(QStringLiteral("conectado"));
    ISC_STATUS_ARRAY st{};
    char linea[64];
    while (std::fgets(linea, sizeof linea, stdin))
        if (std::strncmp(linea, "cerrar", 6) == 0 && db) {
            isc_detach_database(st, &db);
            hijo_Linea(QStringLiteral("cerrado"));
        }
    if (db)
        isc_detach_database(st, &db);
    hijo_Linea(QStringLiteral("fin"));
    return 0;
}

int hijo_Conexion(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    hijo_Vigilar("600000");
    QString error;
    if (!AbrirConexionFB(QStringLiteral("prueba"), QFile::decodeName(argv[2]), error)) {
        hijo_Linea(QStringLiteral("error ") + error);
        return 1;
    }
    hijo_Linea(QStringLiteral("conectado"));
    char linea[64];
    while (std::fgets(linea, sizeof linea, stdin))
        if (std::strncmp(linea, "cerrar", 6) == 0) {
            QuitarConexion(QStringLiteral("prueba"));
            hijo_Linea(QStringLiteral("cerrado"));
        }
    QuitarConexion(QStringLiteral("prueba"));
    hijo_Linea(QStringLiteral("fin"));
    return 0;
}

}  // namespace

// The engine's mutexes are taken through these (the program's own
// definitions come before the C library's for every library it loads).
extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    const int r = hijo_Real(real_lock, "pthread_mutex_lock")(m);
    if (r == 0)
        hijo_Atrapar(m);
    return r;
}

extern "C" int pthread_mutex_unlock(pthread_mutex_t* m)
{
    if (trampa_dentro && dentro_titular.load(std::memory_order_relaxed) != 0 && hijo_EnTabla(m))
        dentro_titular.store(0, std::memory_order_release);
    return hijo_Real(real_unlock, "pthread_mutex_unlock")(m);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* m)
{
    const int r = hijo_Real(real_trylock, "pthread_mutex_trylock")(m);
    if (r == 0)
        hijo_Atrapar(m);
    return r;
}

int main(int argc, char** argv)
{
    const std::string modo = argc > 2 ? argv[1] : "";
    if (modo == "mantener")
        return hijo_Mantener(argv[2]);
    if (modo == "retener" && argc > 3)
        return hijo_Retener(argv[2], std::strcmp(argv[3], "detener") == 0 ? Trampa::Detener
                                     : std::strcmp(argv[3], "girar") == 0 ? Trampa::Girar
                                                                          : Trampa::Matar);
    if (modo == "fila")
        return hijo_Fila(argv[2]);
    if (modo == "dentro" && argc > 4)
        return hijo_Dentro(argv[2], std::strtoul(argv[3], nullptr, 10), std::atol(argv[4]));
    if (modo == "cerrojo")
        return hijo_Cerrojo(argv[2]);
    if (modo == "trabajar" && argc > 3)
        return hijo_Continuo(argv[2], argv[3]);
    if (modo == "adjuntar" && argc > 3)
        return hijo_Conectar(argc, argv);
    if (modo == "conexion")
        return hijo_Conexion(argc, argv);
    if (modo == "soltar")
        return hijo_Soltar(argv[2]);
    std::fprintf(stderr, "uso: kor_hijo_motor mantener|retener|fila|dentro|cerrojo|trabajar|adjuntar|conexion|soltar ...\n");
    return 2;
}
