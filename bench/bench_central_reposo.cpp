// The whole of KorCentral at rest: the real program (bin/brenviacentral,
// started as a user starts it, on a screen of its own) controlling a KORSEC
// database of N security services of today, each running and just contacted,
// with the shortest cycle period (10 s), so that nothing happens but what the
// program does by itself: the console's reloads, the service-control cycle,
// the other threads' turns and the window's timers.
//
// For N = 0, 10,000 and 20,000 it starts the program, waits until the
// control thread has run two cycles, lets it settle, then samples the
// process's processor time (user and system, every thread, ended ones too,
// from /proc) over windows of wall time one after the other, the least of
// them counting (a goal in processor time at rest: other work on the
// machine only adds to it), and its resident memory at the end. It prints
//   - the share of a core the process takes at rest; goals: under 0.3 %
//     with no service, under 1 % at 10,000 services, and linear: what each
//     1,000 services add at 20,000 is no more than at 10,000 (within a
//     tenth of a point of a core over the 20,000, which the sampling cannot
//     tell apart);
//   - the resident memory each service adds to the process (from the run
//     with none); goal under 2 KB at 10,000 and at 20,000;
//   - the floor measured in the same run, on the same database while the
//     program runs: a plain select of today's service rows and of every
//     control row, each value taken, once per 10 s, as a share of a core.
// Only the process's own processor time counts, so other work on the machine
// changes little but the price of each of the program's wake-ups, page
// writes and cache misses: the goals hold on a quiet machine, and a busy one
// shows several times the figures at rest.
// KOR_BENCH_SEGUNDOS sets the sampling window (default 60 s), KOR_BENCH_RONDAS
// how many windows (default 2);
// KOR_BENCH_PROGRAMA measures another build of the program (a path);
// KOR_BENCH_CONSERVAR keeps the databases and the program's folders.
// Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "bench/servicios_bench.h"
#include "platform/procesos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include <ctime>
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

double CpuMsPropio()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The floor's work of one period: today's service rows with the columns the
// console and the cycle show and use, and every control row, each value
// taken.
double SueloPeriodo(QSqlDatabase db)
{
    const double t0 = CpuMsPropio();
    qint64 n = 0;
    {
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
    return n >= 0 ? CpuMsPropio() - t0 : 0;
}

struct Medida {
    int servicios = 0;
    double segundos = 0;
    double cpuMs = 0;
    long rssKB = 0;
    double suelo = 0;   // % of a core
    std::vector<double> ventanas;   // % of a core in each sampling window
    bool bien = false;
    double porcentaje() const { return segundos > 0 ? 100.0 * cpuMs / (segundos * 1000.0) : 0; }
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

bool Medir(const QString& carpeta, int n, int ventana, int rondas, Medida& m)
{
    m.servicios = n;
    QDir().mkpath(carpeta);
    const QString ruta = AbrirBaseBench(carpeta, quorvex::S);
    if (ruta.isEmpty())
        return false;
    QSqlDatabase db = ConexionPrincipal();
    const QString salida = carpeta + QStringLiteral("/salida");
    QDir().mkpath(salida);
    {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into br_config (one, gsmpath, alrtrcp, mntmob, cfrec) values (0, ?, '600111222', '600333444', 0)"),
                 {salida});
        t.confirmar();
    }
    if (n > 0 && !AltaServiciosBench(db, 1, n, {.control = true}))
        return false;

    // The program's own copy, so that its ini file and Temp/ are this
    // run's; window classes are sockets of this run's own.
    const QString bin = carpeta + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString programa = bin + QStringLiteral("/brenviacentral");
    const QString original = qEnvironmentVariableIsSet("KOR_BENCH_PROGRAMA") ? qEnvironmentVariable("KOR_BENCH_PROGRAMA")
                                                                             : prueba::CarpetaBuild() + QStringLiteral("/bin/korcentral");
    if (!QFile::copy(original, programa)) {
        std::fprintf(stderr, "cannot copy the program\n");
        return false;
    }
    QFile::setPermissions(programa, QFile::permissions(programa) | QFileDevice::ExeOwner);
    const QString sockets = carpeta + QStringLiteral("/sockets");
    QDir().mkpath(sockets);
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    entorno.insert(QStringLiteral("TMPDIR"), sockets);
    entorno.insert(QStringLiteral("ODBCSYSINI"), carpeta);
    entorno.insert(QStringLiteral("KORVANEL_PROGRAMAS"), prueba::CarpetaBuild());
    QProcess p;
    PrepararProcesoHijo(p);
    p.setProcessEnvironment(entorno);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(programa, {QStringLiteral("/P=") + ruta});
    if (!p.waitForStarted()) {
        std::fprintf(stderr, "the program did not start\n");
        return false;
    }
    struct Parar {
        QProcess& p;
        ~Parar()
        {
            if (p.state() == QProcess::NotRunning)
                return;
            p.terminate();
            if (!p.waitForFinished(20000)) {
                p.kill();
                p.waitForFinished();
            }
        }
    } parar{p};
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
    // The bench's own connection stays idle meanwhile. Windows one after
    // the other; the one where the program took least counts (other work
    // on the machine only ever adds to it), and the memory at the end.
    for (int r = 0; r < rondas; ++r) {
        const Muestra a = LeerProc(p.processId());
        QElapsedTimer reloj;
        reloj.start();
        p.waitForFinished(ventana * 1000);
        const Muestra b = LeerProc(p.processId());
        const double segundos = reloj.elapsed() / 1000.0;
        if (p.state() != QProcess::Running || a.cpuMs < 0 || b.cpuMs < 0) {
            std::fprintf(stderr, "%d services: the program ended while sampled\n", n);
            return false;
        }
        const double cpu = b.cpuMs - a.cpuMs;
        m.ventanas.push_back(100.0 * cpu / (segundos * 1000.0));
        if (r == 0 || cpu / segundos < m.cpuMs / m.segundos) {
            m.cpuMs = cpu;
            m.segundos = segundos;
        }
        m.rssKB = b.rssKB;
    }
    const QDateTime ultimo = ultimoCiclo();
    // The floor, on the same database while the program still runs.
    std::vector<double> suelos;
    for (int i = 0; i < 5; ++i)
        suelos.push_back(SueloPeriodo(db));
    std::sort(suelos.begin(), suelos.end());
    m.suelo = 100.0 * suelos[2] / kPeriodoMs;
    // Still controlling: cycles went on while sampled.
    m.bien = ultimo > primero;
    if (!m.bien)
        std::fprintf(stderr, "%d services: no cycle while sampled\n", n);
    return m.bien;
}

}  // namespace

int main(int argc, char** argv)
{
    FijarZonaHoraria();
    QCoreApplication app(argc, argv);
    const int ventana = qEnvironmentVariableIsSet("KOR_BENCH_SEGUNDOS") ? qEnvironmentVariableIntValue("KOR_BENCH_SEGUNDOS") : 60;
    const int rondas = qEnvironmentVariableIsSet("KOR_BENCH_RONDAS") ? std::max(1, qEnvironmentVariableIntValue("KOR_BENCH_RONDAS")) : 2;
    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("KOR_BENCH_CONSERVAR"));
    const int tamanos[] = {0, 10000, 20000};
    Medida m[3];
    for (int i = 0; i < 3; ++i) {
        // The program tells its edition by the database's path.
        if (!Medir(dir.path() + QStringLiteral("/korsec%1").arg(tamanos[i]), tamanos[i], ventana, rondas, m[i]))
            return 1;
        prueba::CerrarConexiones({kConexionPrincipal});
    }
    std::printf("%-9s %10s %10s %10s %12s %12s %10s\n", "servicios", "ventana s", "cpu ms", "% núcleo", "RSS KB",
                "bytes/serv.", "suelo %");
    for (const Medida& x : m) {
        const double bytes = x.servicios > 0 ? (x.rssKB - m[0].rssKB) * 1024.0 / x.servicios : 0;
        std::printf("%-9d %10.1f %10.0f %9.3f%% %12ld %12.0f %9.3f%%  (windows:", x.servicios, x.segundos, x.cpuMs,
                    x.porcentaje(), x.rssKB, bytes, x.suelo);
        for (const double v : x.ventanas)
            std::printf(" %.3f%%", v);
        std::printf(")\n");
    }
    const double vacio = m[0].porcentaje();
    const double diez = m[1].porcentaje();
    const double veinte = m[2].porcentaje();
    // What each 1,000 services add to the idle program's share, at 10,000
    // and at 20,000 services.
    const double porMil10 = (diez - vacio) / 10.0;
    const double porMil20 = (veinte - vacio) / 20.0;
    const double bytes10 = (m[1].rssKB - m[0].rssKB) * 1024.0 / m[1].servicios;
    const double bytes20 = (m[2].rssKB - m[0].rssKB) * 1024.0 / m[2].servicios;
    bool dentro = true;
    const auto meta = [&](const char* que, double valor, double objetivo, const char* unidad, double suelo = -1) {
        const bool ok = valor < objetivo;
        dentro = dentro && ok;
        std::printf("%s: %.3f %s (goal < %.3f %s: %s)", que, valor, unidad, objetivo, unidad, ok ? "met" : "NOT MET");
        if (suelo > 0)
            std::printf("; floor %.3f %s, ratio to floor %.2f", suelo, unidad, valor / suelo);
        std::printf("\n");
    };
    meta("idle, no service", vacio, 0.3, "% of a core");
    meta("at rest, 10,000 services", diez, 1.0, "% of a core", m[1].suelo);
    // Linear: 20,000 services cost no more per service than 10,000, within
    // what the sampling can tell apart (a tenth of a point of a core over
    // 20,000 services).
    meta("at rest, each 1,000 services at 20,000 (linear: no more than at 10,000)", porMil20,
         std::max(porMil10, 0.0) * 1.25 + 0.005, "% of a core");
    std::printf("  (each 1,000 services at 10,000: %.4f %% of a core)\n", porMil10);
    meta("resident memory per service, 10,000 services", bytes10, 2048, "bytes");
    meta("resident memory per service, 20,000 services", bytes20, 2048, "bytes");
    return dentro ? 0 : 1;
}
