// A child process for the tests of the embedded engine's shared locks
// (platform/tests/test_bloqueos_motor.cpp). It prints one line per step on
// its standard output:
//   mantener <db>          attaches ("adjuntado") and stays attached until
//                          its standard input ends, then detaches ("fin");
//   retener <db> matar|detener
//                          attaches ("adjuntado") and, the next time the
//                          engine takes the mutex of its lock table, prints
//                          "retenido <thread>" and is killed (SIGKILL) or
//                          stopped (SIGSTOP) right there, holding it;
//   cerrojo <file>         takes an exclusive lock on the whole file
//                          ("cerrojo") and stops itself holding it;
//   adjuntar <db> <ms> [sin-vigilancia]
//                          connects as the programs do, with the watcher of
//                          the engine's locks (reports after <ms>) unless
//                          told not to, and prints "conectado"; the watcher's
//                          reports come as "liberado" or "aviso" lines:
//                          kind, holder, database and text, tab-separated.
#include "platform/bloqueos_motor.h"
#include "shared/bd.h"
#include "shared/conexion.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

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
bool trampa_detener = false;

void hijo_Atrapar(pthread_mutex_t* m)
{
    if (!trampa_armada.load(std::memory_order_acquire))
        return;
    const auto a = reinterpret_cast<uintptr_t>(m);
    for (int i = 0; i < trampa_numZonas; ++i)
        if (a >= trampa_zonas[i][0] && a < trampa_zonas[i][1]) {
            trampa_armada = false;
            char linea[64];
            const int n = std::snprintf(linea, sizeof linea, "retenido %ld\n", static_cast<long>(::syscall(SYS_gettid)));
            if (::write(STDOUT_FILENO, linea, size_t(n)) < 0) {
            }
            ::raise(trampa_detener ? SIGSTOP : SIGKILL);
            return;
        }
}

using FuncionMutex = int (*)(pthread_mutex_t*);
std::atomic<FuncionMutex> real_lock{nullptr}, real_trylock{nullptr};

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

int hijo_Retener(const char* ruta, bool detener)
{
    isc_db_handle db = hijo_Adjuntar(ruta);
    QFile mapas(QStringLiteral("/proc/self/maps"));
    if (!mapas.open(QIODevice::ReadOnly))
        return 3;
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
        return 3;
    }
    trampa_detener = detener;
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

int hijo_Conectar(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString ruta = QFile::decodeName(argv[2]);
    if (argc < 5 || std::strcmp(argv[4], "sin-vigilancia") != 0) {
        EstablecerPlazoAvisoMotor(std::atoi(argv[3]));
        EstablecerAvisoBloqueosMotor([](const AvisoMotor& a) {
            hijo_Linea(QStringList{a.liberado ? QStringLiteral("liberado") : QStringLiteral("aviso"), QString::number(a.titular),
                                   a.baseDatos, a.texto}
                           .join(QLatin1Char('\t')));
        });
        VigilarBloqueosMotor();
    }
    try {
        ConConexionTemporal(ruta, [](QSqlDatabase& db) { ValorUnico(db, QStringLiteral("select count(*) from rdb$database")); });
    } catch (const ErrorBaseDatos& e) {
        hijo_Linea(QStringLiteral("error ") + e.texto());
        return 1;
    }
    hijo_Linea(QStringLiteral("conectado"));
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
        return hijo_Retener(argv[2], std::strcmp(argv[3], "detener") == 0);
    if (modo == "cerrojo")
        return hijo_Cerrojo(argv[2]);
    if (modo == "adjuntar" && argc > 3)
        return hijo_Conectar(argc, argv);
    std::fprintf(stderr, "uso: kor_hijo_motor mantener|retener|cerrojo|adjuntar ...\n");
    return 2;
}
