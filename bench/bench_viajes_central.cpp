// KorCentral's conversation with its server, in round trips: how many it
// takes from its start to its first service-control cycle, and how many it
// asks each second at rest. A round trip costs the link's latency whatever
// it carries, so on a slow link (a remote control room's VPN, 0.2-0.4 s per
// round trip) their number is what the start takes and what rest costs.
//
// The real program (bin/brenviacentral, started as a user starts it, on a
// screen of its own) controls a KORSEC database of N security services of
// today (default 20) on a private instance of the computer's server, through
// a counting relay (tests/support/relevo_contado.h: one round trip each time
// the server answers after the client spoke, every connection of the
// program counted). The relay delays every piece of data 100-200 ms each
// way, as the link above does. The bench's own connection goes to the
// server directly (not counted) and watches the status row's cycle stamp:
//   - the first stamp is the first cycle beginning (the cycle stamps the row
//     before it works on the services the first time), the next one within
//     a period its end;
// then the delay is taken away, the program settles for a while and the
// round trips of a window of wall time give the rate at rest.
//
// Beside it, the floor, measured in the same run through the same relay
// with the same delay: what a competent engineer writes for the same start
// work with Qt's driver alone: the connection opened, one transaction that
// claims the control, reads the settings with one select each table (the
// shared settings row, the status row, the serial number, the forwarding
// rules), writes the start event and runs one cycle's statements (the
// services of now with their control rows, the stamp); and at rest, per
// cycle period the cycle's transaction and per 10 s the console's read (the
// services of now, the last events, the queue's counts) in one transaction.
// The bench prints both and their ratios; it fails only when a run cannot be
// made, never on the figures.
//
// KOR_BENCH_SERVICIOS sets N, KOR_BENCH_RETRASO the delay's lower bound in
// ms (each way; the upper one is twice it; 0: none), KOR_BENCH_SEGUNDOS the
// window at rest (default 60 s); KOR_BENCH_PROGRAMA measures another build
// of the program (a path); KOR_BENCH_TRAZA=<file> writes the server's trace
// of every statement of the run there; KOR_BENCH_CONSERVAR keeps the
// program's folder. Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "bench/servicios_bench.h"
#include "platform/procesos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/relevo_contado.h"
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

#include <cstdio>
#include <functional>

namespace {

constexpr int kPeriodoCiclo = 10;     // s: the shortest the settings allow (cfrec = 0)
constexpr int kPeriodoConsola = 10;   // s: the console's reloads

struct Programa {
    long long idasInicio = -1, idasCiclo = -1;   // round trips to the first stamp and to the first cycle's end
    double segInicio = -1, segCiclo = -1;
    long long idasReposo = 0;
    double segReposo = 0;
    double porSegundo() const { return segReposo > 0 ? double(idasReposo) / segReposo : 0; }
};

struct Suelo {
    long long abrir = 0, inicio = 0, ciclo = 0, consola = 0;
    double segArranque = 0;
    long long arranque() const { return abrir + inicio; }
    double porSegundo() const { return double(ciclo) / kPeriodoCiclo + double(consola) / kPeriodoConsola; }
};

int EnteroEntorno(const char* nombre, int porDefecto)
{
    return qEnvironmentVariableIsSet(nombre) ? qEnvironmentVariableIntValue(nombre) : porDefecto;
}

bool Esperar(const std::function<bool()>& hecho, QProcess& p, int ms, int pasoMs = 20)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (p.state() != QProcess::Running)
            return false;
        if (hecho())
            return true;
        p.waitForFinished(pasoMs);
    }
    return false;
}

struct Parar {
    QProcess& p;
    ~Parar()
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
        }
    }
};

// The floor's read of the services of now with their control rows, each
// value taken.
void LeerServiciosSuelo(QSqlDatabase db)
{
    qint64 n = 0;
    QSqlQuery q = Ejecutar(db, QStringLiteral(
        "select s.service, s.client, s.zone, s.brcode, s.wday, s.wdate, s.hini, s.hend, s.night, s.elap, s.inimargin, "
        "s.endmargin, s.reqsep, s.reqmax, s.mode, s.interval, s.ncsep, s.ncorder, s.endall, s.endalert, s.endreport, "
        "s.inheritcal, s.clientname, s.servname, s.endrecipients, s.days, c.status, c.lastcontact, c.nextcontact, c.reqno "
        "from br_services s left join br_control c on c.service = s.service and c.cdate = current_date "
        "where s.bractive = 'T' and coalesce(s.disabled, 'F') <> 'T' and s.wday = ?"),
        {Ahora().date().dayOfWeek()});
    const int c = q.record().count();
    while (Siguiente(q))
        for (int i = 0; i < c; ++i)
            n += q.value(i).isNull() ? 0 : 1;
}

void LeerTodo(QSqlQuery q)
{
    const int c = q.record().count();
    while (Siguiente(q))
        for (int i = 0; i < c; ++i)
            (void)q.value(i);
}

// One cycle of the floor: the services of now and the stamp, in one
// transaction.
void CicloSuelo(QSqlDatabase db)
{
    Transaccion t(db);
    LeerServiciosSuelo(db);
    Ejecutar(db, QStringLiteral("update br_status set lastctrl = ? where upper(ctrlcomp) = ?"), {Ahora(), QStringLiteral("SUELO")});
    t.confirmar();
}

bool MedirSuelo(const QString& cadena, const RelevoContado& relevo, Suelo& s)
{
    const QString nombre = QStringLiteral("suelo-viajes");
    QElapsedTimer reloj;
    reloj.start();
    long long antes = relevo.idasYVueltas();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre);
        db.setDatabaseName(cadena);
        db.setUserName(Credenciales().usuario);
        db.setPassword(Credenciales().clave);
        if (!db.open()) {
            std::fprintf(stderr, "floor: %s\n", qPrintable(db.lastError().text()));
            return false;
        }
        s.abrir = relevo.idasYVueltas() - antes;
        antes = relevo.idasYVueltas();
        try {
            {
                Transaccion t(db);
                Ejecutar(db, QStringLiteral("update br_status set ctrlcomp = 'SUELO', ctrlusr = 'SUELO'"));
                LeerTodo(Ejecutar(db, QStringLiteral("select * from br_config")));
                LeerTodo(Ejecutar(db, QStringLiteral("select * from br_status")));
                LeerTodo(Ejecutar(db, QStringLiteral("select rseries from getseries")));
                LeerTodo(Ejecutar(db, QStringLiteral("select count(*) from br_forwards")));
                Ejecutar(db, QStringLiteral("insert into br_events (client, service, type, event) values (0, 0, 1, ?)"),
                         {QStringLiteral("Inicio del suelo")});
                LeerServiciosSuelo(db);
                Ejecutar(db, QStringLiteral("update br_status set lastctrl = ? where upper(ctrlcomp) = 'SUELO'"), {Ahora()});
                t.confirmar();
            }
            s.inicio = relevo.idasYVueltas() - antes;
            s.segArranque = reloj.elapsed() / 1000.0;
            antes = relevo.idasYVueltas();
            CicloSuelo(db);
            s.ciclo = relevo.idasYVueltas() - antes;
            antes = relevo.idasYVueltas();
            {
                Transaccion t(db);
                LeerServiciosSuelo(db);
                LeerTodo(Ejecutar(db, QStringLiteral("select rid, rservice, rdatetime, rtype, revent, rtel from br_lastevents(?)"), {12}));
                LeerTodo(Ejecutar(db, QStringLiteral("select count(iif(type in (0,1,4), 1, null)), count(iif(type = 3, 1, null)), "
                                                     "count(iif(type = 2, 1, null)) from br_queue")));
                t.confirmar();
            }
            s.consola = relevo.idasYVueltas() - antes;
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update br_status set ctrlcomp = null, ctrlusr = null, lastctrl = null"));
            Ejecutar(db, QStringLiteral("delete from br_events where event = 'Inicio del suelo'"));
            t.confirmar();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "floor: %s\n", e.what());
            return false;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(nombre);
    return true;
}

// The server's trace of every statement, to a file, while it lives.
class Traza {
public:
    Traza(const ServidorFirebirdPrueba& servidor, const QString& carpeta, const QString& salida)
    {
        if (salida.isEmpty())
            return;
        const QString conf = carpeta + QStringLiteral("/traza.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write("database\n{\n\tenabled = true\n\tlog_connections = true\n\tlog_transactions = true\n"
                "\tlog_statement_prepare = true\n\tlog_statement_finish = true\n\tlog_procedure_finish = true\n"
                "\ttime_threshold = 0\n\tmax_sql_length = 4000\n}\n");
        f.close();
        p_.setStandardOutputFile(salida);
        p_.start(QStringLiteral("fbtracemgr"),
                 {QStringLiteral("-se"), QStringLiteral("127.0.0.1/%1:service_mgr").arg(servidor.puerto()), QStringLiteral("-user"),
                  Credenciales().usuario, QStringLiteral("-password"), Credenciales().clave, QStringLiteral("-start"),
                  QStringLiteral("-config"), conf});
        p_.waitForStarted();
        QThread::msleep(500);
    }
    ~Traza()
    {
        if (p_.state() == QProcess::NotRunning)
            return;
        p_.terminate();
        if (!p_.waitForFinished(5000))
            p_.kill();
        p_.waitForFinished();
    }

private:
    QProcess p_;
};

bool MedirPrograma(const QString& carpeta, const QString& ruta, const QString& cadena, RelevoContado& relevo,
                   int retraso, int segundosReposo, Programa& m)
{
    QSqlDatabase db = ConexionPrincipal();
    QProcessEnvironment entorno;
    const QString programa = CopiaDeKorCentral(carpeta, entorno);
    if (programa.isEmpty())
        return false;
    (void)ruta;

    const auto sello = [&] { return ValorUnico(db, QStringLiteral("select lastctrl from br_status")).toDateTime(); };
    QProcess p;
    PrepararProcesoHijo(p);
    p.setProcessEnvironment(entorno);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    relevo.retrasar(retraso, 2 * retraso);
    QElapsedTimer reloj;
    const long long base = relevo.idasYVueltas();
    reloj.start();
    p.start(programa, {QStringLiteral("/P=") + cadena});
    if (!p.waitForStarted()) {
        std::fprintf(stderr, "the program did not start\n");
        return false;
    }
    Parar parar{p};
    QDateTime primero;
    if (!Esperar([&] { return (primero = sello()).isValid(); }, p, 600000)) {
        std::fprintf(stderr, "the program never ran a cycle\n");
        return false;
    }
    long long idas = relevo.idasYVueltas() - base;
    double seg = reloj.elapsed() / 1000.0;
    QDateTime segundo;
    if (!Esperar([&] { return (segundo = sello()) != primero; }, p, 600000)) {
        std::fprintf(stderr, "the program ran no second cycle\n");
        return false;
    }
    // The next cycle stamps the row no sooner than a period after the first
    // began: a stamp sooner is the first cycle's end.
    if (SegundosEntre(primero, segundo) < kPeriodoCiclo) {
        m.idasInicio = idas;
        m.segInicio = seg;
        m.idasCiclo = relevo.idasYVueltas() - base;
        m.segCiclo = reloj.elapsed() / 1000.0;
    } else {
        // The first stamp seen was already the first cycle's end.
        m.idasCiclo = idas;
        m.segCiclo = seg;
    }
    std::printf("first cycle: %lld round trips, %.1f s\n", m.idasCiclo, m.segCiclo);
    std::fflush(stdout);
    // At rest, at the link's full speed.
    relevo.retrasar(0, 0);
    p.waitForFinished(30000);
    if (p.state() != QProcess::Running) {
        std::fprintf(stderr, "the program ended\n");
        return false;
    }
    const QDateTime antesReposo = sello();
    const long long a = relevo.idasYVueltas();
    reloj.restart();
    p.waitForFinished(segundosReposo * 1000);
    m.idasReposo = relevo.idasYVueltas() - a;
    m.segReposo = reloj.elapsed() / 1000.0;
    if (p.state() != QProcess::Running || sello() == antesReposo) {
        std::fprintf(stderr, "the program did not cycle at rest\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    FijarZonaHoraria();
    QCoreApplication app(argc, argv);
    const int n = EnteroEntorno("KOR_BENCH_SERVICIOS", 20);
    const int retraso = EnteroEntorno("KOR_BENCH_RETRASO", 100);
    const int segundosReposo = EnteroEntorno("KOR_BENCH_SEGUNDOS", 60);
    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("KOR_BENCH_CONSERVAR"));
    const QString carpeta = dir.path() + QStringLiteral("/korsec");
    QDir().mkpath(carpeta);

    // The database: settings that let the program control (output folder,
    // alert and maintenance phones), the shortest cycle period and N
    // services running and just contacted.
    const QString ruta = AbrirBaseBench(carpeta, quorvex::S);
    if (ruta.isEmpty())
        return 1;
    {
        QSqlDatabase db = ConexionPrincipal();
        const QString salida = carpeta + QStringLiteral("/salida");
        QDir().mkpath(salida);
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("insert into br_config (one, gsmpath, alrtrcp, mntmob, cfrec) values (0, ?, '600111222', '600333444', 0)"),
                 {salida});
        t.confirmar();
        if (n > 0 && !AltaServiciosBench(db, 1, n, {.control = true}))
            return 1;
    }
    prueba::CerrarConexiones({kConexionPrincipal});
    ServidorFirebirdPrueba servidor;
    if (!servidor.iniciar()) {
        std::fprintf(stderr, "private server: %s\n", qPrintable(servidor.error()));
        return 1;
    }
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, servidor.cadena(ruta), error)) {
        std::fprintf(stderr, "through the server: %s\n", qPrintable(error));
        return 1;
    }
    RelevoContado relevo(servidor.puerto());
    if (!relevo.iniciar()) {
        std::fprintf(stderr, "the relay did not start\n");
        return 1;
    }
    const QString cadena = QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta);
    Programa m;
    {
        Traza traza(servidor, carpeta, qEnvironmentVariable("KOR_BENCH_TRAZA"));
        if (!MedirPrograma(carpeta, ruta, cadena, relevo, retraso, segundosReposo, m))
            return 1;
    }
    Suelo s;
    relevo.retrasar(retraso, 2 * retraso);
    if (!MedirSuelo(cadena, relevo, s))
        return 1;
    relevo.retrasar(0, 0);

    std::printf("\nKorCentral through a link of %d-%d ms each way, %d services, cycle every %d s:\n", retraso, 2 * retraso, n,
                kPeriodoCiclo);
    std::printf("%-34s %12s %12s %8s\n", "", "program", "floor", "ratio");
    if (m.idasInicio >= 0)
        std::printf("%-34s %12lld %12s %8s   (%.1f s)\n", "round trips to the first stamp", m.idasInicio, "", "", m.segInicio);
    std::printf("%-34s %12lld %12lld %8.2f\n", "round trips to the first cycle", m.idasCiclo, s.arranque(),
                s.arranque() > 0 ? double(m.idasCiclo) / double(s.arranque()) : 0.0);
    std::printf("%-34s %12.1f %12.1f %8.2f\n", "seconds to the first cycle", m.segCiclo, s.segArranque,
                s.segArranque > 0 ? m.segCiclo / s.segArranque : 0.0);
    std::printf("%-34s %12.2f %12.2f %8.2f   (%lld in %.0f s)\n", "round trips a second at rest", m.porSegundo(),
                s.porSegundo(), s.porSegundo() > 0 ? m.porSegundo() / s.porSegundo() : 0.0, m.idasReposo, m.segReposo);
    std::printf("(floor: open %lld, start's transaction %lld; at rest a cycle %lld every %d s and the console's read %lld "
                "every %d s)\n",
                s.abrir, s.inicio, s.ciclo, kPeriodoCiclo, s.consola, kPeriodoConsola);
    std::printf("goals: the first cycle in a few dozen round trips; at rest no more than 3.33 a second: %s\n",
                m.porSegundo() <= 3.33 ? "met" : "NOT MET");
    return 0;
}
