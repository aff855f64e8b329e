// The whole of KorCentral at rest: the real program (bin/brenviacentral,
// started as a user starts it, on a screen of its own) controlling a KORSEC
// database of N security services of today, each running and just contacted,
// with the shortest cycle period (10 s), so that nothing happens but what the
// program does by itself: the console's reloads, the service-control cycle,
// the other threads' turns, the window's timers and the engine-lock watcher.
//
// Two set-ups: the database opened with the embedded engine (N = 0, 10,000
// and 20,000), and through a private instance of the computer's server (N =
// 0 and 10,000), where what the program costs is its own processor time plus
// the server's. For each it starts the program, waits until the control
// thread has run two cycles, lets it settle, then samples processor time
// (user and system, every thread, ended ones too, from /proc) over windows of
// wall time one after the other, the least of them counting (a goal in
// processor time at rest: other work on the machine only adds to it), and the
// program's resident memory at the end. Then it stops the program and
// samples the floor program the same way. It prints
//   - the share of a core the program takes at rest (through the server,
//     program plus server); goals: under 0.3 % with no service, under 1 % at
//     10,000 services, and linear: what each 1,000 services add at 20,000 is
//     no more than at 10,000 (within a tenth of a point of a core over the
//     20,000, which the sampling cannot tell apart);
//   - beside it, the floor: the plain idle program a competent engineer
//     would write (this bench's own binary, "--suelo <database>"): a Qt event
//     loop with a 1 s timer and the database opened the same way with the Qt
//     driver alone (through the server, floor program plus server); and what
//     a plain select of today's service rows and of every control row, each
//     value taken, once per 10 s costs, measured in the bench while the
//     program runs, as a share of a core;
//   - where the program's share goes: each of its threads (by name), from
//     the scheduler's own count;
//   - the engine-lock watcher's thread ("kor-bloqueos", from the scheduler's
//     own count) beside the plain way it used to work, measured in the same
//     windows: a thread of the bench that, once a second, resolves the lock
//     folder and looks at every thread of the program (what each of them
//     waits on) as the watcher does, with nothing else; through the server
//     the program has no watcher thread at all;
//   - the resident memory each service adds to the program (from the run
//     with none); goal under 2 KB at 10,000 and at 20,000.
// Only the processes' own processor time counts, so other work on the
// machine changes little but the price of each wake-up, page write and cache
// miss: the goals hold on a quiet machine, and a busy one shows several times
// the figures at rest. The bench prints; it fails only when a run cannot be
// made, never on the figures.
// KOR_BENCH_SEGUNDOS sets the sampling window (default 60 s), KOR_BENCH_RONDAS
// how many windows (default 2); numbers on the command line measure those
// sizes instead (through the server, those up to 10,000);
// KOR_BENCH_PROGRAMA measures another build of the program (a path);
// KOR_BENCH_CONSERVAR keeps the databases and the program's folders.
// Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "bench/servicios_bench.h"
#include "platform/bloqueos_motor.h"
#include "platform/procesos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

constexpr double kPeriodoMs = 10000.0;

struct Muestra {
    double cpuMs = -1;   // user + system time of every thread, ended ones too
    long rssKB = -1;
};

Muestra LeerProc(qint64 pid)
{
    Muestra m;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray t = stat.readAll();
        // The fields after the command's name (which may hold blanks).
        const QList<QByteArray> f = t.mid(t.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 13)
            m.cpuMs = (f[11].toDouble() + f[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = statm.readAll().split(' ');
        if (f.size() > 1)
            m.rssKB = f[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
    }
    return m;
}

// The processor time of the thread of `pid` named `nombre`, in ms, from the
// scheduler's own count (finer than the clock ticks of stat); -1 when the
// process has no such thread.
double CpuMsHilo(qint64 pid, const char* nombre)
{
    const QString tareas = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& hilo : QDir(tareas).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tareas + QLatin1Char('/') + hilo + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != nombre)
            continue;
        QFile sched(tareas + QLatin1Char('/') + hilo + QStringLiteral("/schedstat"));
        if (sched.open(QIODevice::ReadOnly))
            return sched.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return -1;
}

// Every thread of `pid` by name (threads of one name summed), in ms, from
// the scheduler's own count.
std::map<QString, double> CpuMsHilos(qint64 pid)
{
    std::map<QString, double> r;
    const QString tareas = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& hilo : QDir(tareas).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tareas + QLatin1Char('/') + hilo + QStringLiteral("/comm"));
        QFile sched(tareas + QLatin1Char('/') + hilo + QStringLiteral("/schedstat"));
        if (comm.open(QIODevice::ReadOnly) && sched.open(QIODevice::ReadOnly))
            r[QString::fromUtf8(comm.readAll().trimmed())] += sched.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return r;
}

double CpuMsPropio()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The floor's work of one period: today's service rows with the columns the
// console and the cycle show and use, and every control row, each value
// taken.
void SelectPeriodo(QSqlDatabase db)
{
    qint64 n = 0;
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db, QStringLiteral(
        "select service, client, zone, brcode, wday, wdate, hini, hend, night, elap, inimargin, endmargin, reqsep, "
        "reqmax, mode, interval, ncsep, ncorder, endall, endalert, endreport, inheritcal, clientname, servname, "
        "endrecipients, days from br_services where bractive = 'T' and coalesce(disabled, 'F') <> 'T' and wday = ?"),
        {Ahora().date().dayOfWeek()});
    const int c = q.record().count();
    while (Siguiente(q))
        for (int i = 0; i < c; ++i)
            n += q.value(i).isNull() ? 0 : 1;
    QSqlQuery k = Ejecutar(db, QStringLiteral("select * from br_control"));
    const int ck = k.record().count();
    while (Siguiente(k))
        for (int i = 0; i < ck; ++i)
            n += k.value(i).isNull() ? 0 : 1;
    t.confirmar();
}

double SueloPeriodo(QSqlDatabase db)
{
    const double t0 = CpuMsPropio();
    SelectPeriodo(db);
    return CpuMsPropio() - t0;
}

// The floor program ("--suelo <database>"): what a competent engineer writes
// for a program that sits at rest with the database open: a Qt event loop
// with a 1 s timer, the connection opened with the Qt driver alone. No lock
// watcher: the engine is prepared by the environment the bench passes on.
int SueloPrograma(int argc, char** argv)
{
    FijarZonaHoraria();
    QCoreApplication app(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("suelo"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[2]));
    db.setUserName(Credenciales().usuario);
    db.setPassword(Credenciales().clave);
    if (!db.open()) {
        std::fprintf(stderr, "floor program: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    QTimer segundo;
    QObject::connect(&segundo, &QTimer::timeout, [] {});
    segundo.start(1000);
    std::printf("listo\n");
    std::fflush(stdout);
    return app.exec();
}

// The lock watcher's older way, as a floor: a thread that once a second
// resolves the lock folder and looks at what every thread of process `pid`
// waits on in it. Its own processor time, from the scheduler.
class VigilanteSencillo {
public:
    VigilanteSencillo(qint64 pid, const QString& carpeta)
        : hilo_([this, pid, carpeta] {
              const QByteArray ruta = QFile::encodeName(carpeta);
              std::unique_lock<std::mutex> l(mutex_);
              while (!cv_.wait_for(l, std::chrono::seconds(1), [this] { return fin_; })) {
                  if (char* r = ::realpath(ruta.constData(), nullptr))
                      std::free(r);
                  EsperasMotor(pid, carpeta);
              }
          })
    {
    }
    ~VigilanteSencillo()
    {
        {
            std::lock_guard<std::mutex> l(mutex_);
            fin_ = true;
        }
        cv_.notify_all();
        hilo_.join();
    }
    double cpuMs()
    {
        clockid_t reloj;
        timespec t{};
        if (pthread_getcpuclockid(hilo_.native_handle(), &reloj) != 0 || clock_gettime(reloj, &t) != 0)
            return -1;
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool fin_ = false;
    std::thread hilo_;
};

// One window: the program's, the server's and the threads' shares of a core.
struct Ventana {
    double segundos = 0;
    double programa = 0, servidor = 0;   // % of a core
    double vigilante = -1;               // the program's watcher thread; -1: none
    double sencillo = -1;                // the older way's thread
    std::map<QString, double> hilos;     // the program's threads by name (those alive at both ends)
    double total() const { return programa + servidor; }
};

struct Medida {
    int servicios = 0;
    bool porServidor = false;
    std::vector<Ventana> ventanas, ventanasSuelo;
    long rssKB = 0;
    double select = 0;   // % of a core: the floor's select alone
    bool bien = false;
    // The least window of each kind (other work only ever adds).
    Ventana menor(const std::vector<Ventana>& v) const
    {
        return *std::min_element(v.begin(), v.end(), [](const Ventana& a, const Ventana& b) { return a.total() < b.total(); });
    }
    Ventana programa() const { return menor(ventanas); }
    Ventana suelo() const { return menor(ventanasSuelo); }
    double menorDe(double Ventana::*campo) const
    {
        double r = -1;
        for (const Ventana& v : ventanas)
            if (v.*campo >= 0 && (r < 0 || v.*campo < r))
                r = v.*campo;
        return r;
    }
};

bool Esperar(const std::function<bool()>& hecho, QProcess& p, int segundos)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < segundos * 1000LL) {
        if (p.state() != QProcess::Running)
            return false;
        if (hecho())
            return true;
        p.waitForFinished(250);
    }
    return false;
}

// Samples `p` (and the server, when there is one) over `rondas` windows.
bool Muestrear(QProcess& p, qint64 servidor, int ventana, int rondas, std::vector<Ventana>& ventanas,
               VigilanteSencillo* sencillo, long* rssKB)
{
    const auto hilo = [&] { return CpuMsHilo(p.processId(), "kor-bloqueos"); };
    for (int r = 0; r < rondas; ++r) {
        const Muestra a = LeerProc(p.processId());
        const Muestra sa = servidor ? LeerProc(servidor) : Muestra{0, 0};
        const double ha = hilo();
        const double ca = sencillo ? sencillo->cpuMs() : -1;
        const std::map<QString, double> hilosA = CpuMsHilos(p.processId());
        QElapsedTimer reloj;
        reloj.start();
        p.waitForFinished(ventana * 1000);
        const Muestra b = LeerProc(p.processId());
        const Muestra sb = servidor ? LeerProc(servidor) : Muestra{0, 0};
        const double hb = hilo();
        const double cb = sencillo ? sencillo->cpuMs() : -1;
        const std::map<QString, double> hilosB = CpuMsHilos(p.processId());
        const double segundos = reloj.elapsed() / 1000.0;
        if (p.state() != QProcess::Running || a.cpuMs < 0 || b.cpuMs < 0 || sa.cpuMs < 0 || sb.cpuMs < 0) {
            if (p.state() != QProcess::Running)
                std::fprintf(stderr, "the program ended while sampled (%s, code %d)\n",
                             p.exitStatus() == QProcess::CrashExit ? "crashed" : "exited", p.exitCode());
            else
                std::fprintf(stderr, "the %s could not be read while sampled\n", a.cpuMs < 0 || b.cpuMs < 0 ? "program" : "server");
            return false;
        }
        const auto cuota = [segundos](double ms) { return 100.0 * ms / (segundos * 1000.0); };
        Ventana v;
        v.segundos = segundos;
        v.programa = cuota(b.cpuMs - a.cpuMs);
        v.servidor = cuota(sb.cpuMs - sa.cpuMs);
        // A watcher that started or ended within the window counts what it
        // ran of it.
        if (ha >= 0 || hb >= 0)
            v.vigilante = cuota(std::max(0.0, hb - std::max(ha, 0.0)));
        if (ca >= 0 && cb >= 0)
            v.sencillo = cuota(cb - ca);
        for (const auto& [nombre, ms] : hilosB)
            if (hilosA.count(nombre))
                v.hilos[nombre] = cuota(ms - hilosA.at(nombre));
        ventanas.push_back(v);
        if (rssKB)
            *rssKB = b.rssKB;
    }
    return true;
}

struct Parar {
    QProcess& p;
    bool matar = false;   // the floor program: nothing of it to keep
    ~Parar() { detener(); }
    void detener()
    {
        if (p.state() == QProcess::NotRunning)
            return;
        if (matar)
            p.kill();
        else
            p.terminate();
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
    }
};

bool Medir(const QString& carpeta, int n, ServidorFirebirdPrueba* servidor, int ventana, int rondas, Medida& m)
{
    m.servicios = n;
    m.porServidor = servidor != nullptr;
    QDir().mkpath(carpeta);
    const QString ruta = AbrirBaseBench(carpeta, quorvex::S);
    if (ruta.isEmpty())
        return false;
    {
        QSqlDatabase db = ConexionPrincipal();
        const QString salida = carpeta + QStringLiteral("/salida");
        QDir().mkpath(salida);
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into br_config (one, gsmpath, alrtrcp, mntmob, cfrec) values (0, ?, '600111222', '600333444', 0)"),
                 {salida});
        t.confirmar();
        if (n > 0 && !AltaServiciosBench(db, 1, n, {.control = true}))
            return false;
    }
    // Through the server, everything goes through it, the bench's own
    // connection too: the embedded engine lets go of the file first.
    QString cadena = ruta;
    if (servidor) {
        prueba::CerrarConexiones({kConexionPrincipal});
        cadena = servidor->cadena(ruta);
        QString error;
        if (!AbrirConexionFB(kConexionPrincipal, cadena, error)) {
            std::fprintf(stderr, "through the server: %s\n", qPrintable(error));
            return false;
        }
    }
    QSqlDatabase db = ConexionPrincipal();

    QProcessEnvironment entorno;
    const QString programa = CopiaDeKorCentral(carpeta, entorno);
    if (programa.isEmpty())
        return false;
    const qint64 pidServidor = servidor ? servidor->pid() : 0;
    {
        QProcess p;
        PrepararProcesoHijo(p);
        p.setProcessEnvironment(entorno);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(programa, {QStringLiteral("/P=") + cadena});
        if (!p.waitForStarted()) {
            std::fprintf(stderr, "the program did not start\n");
            return false;
        }
        Parar parar{p};
        // Connected, controlling, and its control thread through two cycles.
        const auto ultimoCiclo = [&] {
            return ValorUnico(db, QStringLiteral("select lastctrl from br_status")).toDateTime();
        };
        if (!Esperar([&] { return ultimoCiclo().isValid(); }, p, 120)) {
            std::fprintf(stderr, "%d services: the program never ran a cycle\n", n);
            QSqlQuery q = Ejecutar(db, QStringLiteral("select type, event from br_events order by 1"));
            while (Siguiente(q))
                std::fprintf(stderr, "  event %d: %s\n", q.value(0).toInt(), qPrintable(q.value(1).toString()));
            return false;
        }
        const QDateTime primero = ultimoCiclo();
        if (!Esperar([&] { return ultimoCiclo() > primero; }, p, 120)) {
            std::fprintf(stderr, "%d services: the program ran no second cycle\n", n);
            return false;
        }
        // Settling: the first reloads' allocations and the caches' first fills.
        p.waitForFinished(20000);
        // The bench's own connection stays idle meanwhile; the older
        // watcher's floor looks at the program's threads.
        {
            VigilanteSencillo sencillo(p.processId(), qEnvironmentVariable("FIREBIRD_LOCK"));
            if (!Muestrear(p, pidServidor, ventana, rondas, m.ventanas, &sencillo, &m.rssKB))
                return false;
        }
        const QDateTime ultimo = ultimoCiclo();
        // The select alone, on the same database while the program still runs.
        std::vector<double> selects;
        for (int i = 0; i < 5; ++i)
            selects.push_back(SueloPeriodo(db));
        std::sort(selects.begin(), selects.end());
        m.select = 100.0 * selects[2] / kPeriodoMs;
        // Still controlling: cycles went on while sampled.
        m.bien = ultimo > primero;
        if (!m.bien) {
            std::fprintf(stderr, "%d services: no cycle while sampled\n", n);
            return false;
        }
    }

    // The floor program, on the same database opened the same way, once the
    // program has ended.
    QProcess suelo;
    suelo.setProcessEnvironment(entorno);
    suelo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    suelo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--suelo"), cadena});
    Parar pararSuelo{suelo, true};
    if (!suelo.waitForStarted() || !Esperar([&] { return suelo.canReadLine() || suelo.waitForReadyRead(0); }, suelo, 120)) {
        std::fprintf(stderr, "%d services: the floor program did not open the database\n", n);
        return false;
    }
    suelo.waitForFinished(5000);
    return Muestrear(suelo, pidServidor, ventana, rondas, m.ventanasSuelo, nullptr, nullptr);
}

// A line as each set-up is measured, so that a long run shows its way.
void Avance(const Medida& x)
{
    std::printf("measured %s, %d services: %.3f %% of a core (floor %.3f %%); watcher thread %.3f %%, older way %.3f %%\n",
                x.porServidor ? "through the server" : "embedded", x.servicios, x.programa().total(), x.suelo().total(),
                x.menorDe(&Ventana::vigilante), x.menorDe(&Ventana::sencillo));
    std::fflush(stdout);
}

void Imprimir(const std::vector<Medida>& medidas)
{
    for (const bool porServidor : {false, true}) {
        bool cabecera = false;
        for (const Medida& x : medidas) {
            if (x.porServidor != porServidor)
                continue;
            if (!cabecera) {
                std::printf("\n%s\n", porServidor ? "Through a private server (program plus server):"
                                                  : "Embedded engine:");
                std::printf("%-9s %9s %10s %10s %10s %8s %10s %9s %12s %12s\n", "servicios", "ventana s", "% núcleo",
                            porServidor ? "(servidor)" : "", "suelo %", "ratio", "select %", "RSS KB", "vigilante %",
                            "antiguo %");
                cabecera = true;
            }
            const Ventana v = x.programa();
            const Ventana s = x.suelo();
            const double vigilante = x.menorDe(&Ventana::vigilante);
            const double sencillo = x.menorDe(&Ventana::sencillo);
            char vig[32];
            if (vigilante < 0)
                std::snprintf(vig, sizeof vig, "%s", "(ninguno)");
            else
                std::snprintf(vig, sizeof vig, "%.3f%%", vigilante);
            std::printf("%-9d %9.1f %9.3f%% %10s %9.3f%% %8.2f %9.3f%% %9ld %12s %11.3f%%  (windows:", x.servicios, v.segundos,
                        v.total(), porServidor ? qPrintable(QStringLiteral("%1%").arg(v.servidor, 0, 'f', 3)) : "",
                        s.total(), s.total() > 0 ? v.total() / s.total() : 0.0, x.select, x.rssKB, vig, sencillo);
            for (const Ventana& w : x.ventanas)
                std::printf(" %.3f%%", w.total());
            std::printf("; floor windows:");
            for (const Ventana& w : x.ventanasSuelo)
                std::printf(" %.3f%%", w.total());
            std::printf(")\n          threads:");
            for (const auto& [nombre, cuota] : v.hilos)
                std::printf(" %s %.3f%%", qPrintable(nombre), cuota);
            std::printf("\n");
        }
    }
    std::printf("\n(%% núcleo: share of a core at rest, the least window; through the server, program plus server, the "
                "server's part in brackets. suelo: the floor program the same way, and the ratio to it. select: the "
                "floor's select every 10 s alone. vigilante: the engine-lock watcher's thread; antiguo: the older way of "
                "it, a thread that looks at the program's threads once a second with nothing else, in the same "
                "windows.)\n\n");

    const auto meta = [](const char* que, double valor, double objetivo, const char* unidad, double suelo = -1) {
        std::printf("%s: %.3f %s (goal < %.3f %s: %s)", que, valor, unidad, objetivo, unidad,
                    valor < objetivo ? "met" : "NOT MET");
        if (suelo > 0)
            std::printf("; floor %.3f %s, ratio to floor %.2f", suelo, unidad, valor / suelo);
        std::printf("\n");
    };
    const auto buscar = [&](bool porServidor, int n) -> const Medida* {
        for (const Medida& x : medidas)
            if (x.porServidor == porServidor && x.servicios == n)
                return &x;
        return nullptr;
    };
    for (const bool porServidor : {false, true}) {
        const char* como = porServidor ? "through the server" : "embedded";
        char que[160];
        if (const Medida* x = buscar(porServidor, 0)) {
            std::snprintf(que, sizeof que, "idle, no service, %s", como);
            meta(que, x->programa().total(), 0.3, "% of a core", x->suelo().total());
        }
        if (const Medida* x = buscar(porServidor, 10000)) {
            std::snprintf(que, sizeof que, "at rest, 10,000 services, %s", como);
            meta(que, x->programa().total(), 1.0, "% of a core", x->suelo().total());
        }
        for (const Medida& x : medidas)
            if (x.porServidor == porServidor && x.menorDe(&Ventana::vigilante) >= 0) {
                const double vigilante = x.menorDe(&Ventana::vigilante);
                const double antiguo = x.menorDe(&Ventana::sencillo);
                std::printf("the engine-lock watcher's thread, %d services, %s: %.3f %% of a core, %.2f ms a look; the "
                            "older way %.3f %%, %.2f ms a look; ratio %.2f (goal: no more than the older way: %s)\n",
                            x.servicios, como, vigilante, vigilante * 10, antiguo, antiguo * 10,
                            antiguo > 0 ? vigilante / antiguo : 0.0, vigilante <= antiguo ? "met" : "NOT MET");
            }
    }
    const Medida* vacio = buscar(false, 0);
    const Medida* diez = buscar(false, 10000);
    const Medida* veinte = buscar(false, 20000);
    if (vacio && diez && veinte) {
        // What each 1,000 services add to the idle program's share, at
        // 10,000 and at 20,000 services: 20,000 cost no more per service
        // than 10,000, within what the sampling can tell apart (a tenth of a
        // point of a core over 20,000 services).
        const double porMil10 = (diez->programa().total() - vacio->programa().total()) / 10.0;
        const double porMil20 = (veinte->programa().total() - vacio->programa().total()) / 20.0;
        meta("at rest, each 1,000 services at 20,000, embedded (linear: no more than at 10,000)", porMil20,
             std::max(porMil10, 0.0) * 1.25 + 0.005, "% of a core");
        std::printf("  (each 1,000 services at 10,000: %.4f %% of a core)\n", porMil10);
    }
    if (vacio)
        for (const Medida* x : {diez, veinte})
            if (x) {
                char que[80];
                std::snprintf(que, sizeof que, "resident memory per service, %d services", x->servicios);
                meta(que, (x->rssKB - vacio->rssKB) * 1024.0 / x->servicios, 2048, "bytes");
            }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--suelo") == 0)
        return SueloPrograma(argc, argv);
    FijarZonaHoraria();
    QCoreApplication app(argc, argv);
    const int ventana = qEnvironmentVariableIsSet("KOR_BENCH_SEGUNDOS") ? qEnvironmentVariableIntValue("KOR_BENCH_SEGUNDOS") : 60;
    const int rondas = qEnvironmentVariableIsSet("KOR_BENCH_RONDAS") ? std::max(1, qEnvironmentVariableIntValue("KOR_BENCH_RONDAS")) : 2;
    const QList<int> tamanos = TamanosBench<int>(argc, argv, {0, 10000, 20000});
    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("KOR_BENCH_CONSERVAR"));
    std::vector<Medida> medidas;
    for (const int n : tamanos) {
        // The program tells its edition by the database's path.
        Medida m;
        if (!Medir(dir.path() + QStringLiteral("/korsec%1").arg(n), n, nullptr, ventana, rondas, m))
            return 1;
        prueba::CerrarConexiones({kConexionPrincipal});
        Avance(m);
        medidas.push_back(m);
    }
    ServidorFirebirdPrueba servidor;
    for (const int n : tamanos) {
        if (n > 10000)
            continue;
        if (!servidor.activo() && !servidor.iniciar()) {
            std::fprintf(stderr, "private server: %s\n", qPrintable(servidor.error()));
            return 1;
        }
        Medida m;
        if (!Medir(dir.path() + QStringLiteral("/servidor-korsec%1").arg(n), n, &servidor, ventana, rondas, m))
            return 1;
        prueba::CerrarConexiones({kConexionPrincipal});
        Avance(m);
        medidas.push_back(m);
    }
    Imprimir(medidas);
    return 0;
}
