// The service-control cycle (TCicloServicios::ProcesarServiciosSeg) on a
// KORSEC database with 10,000 and with 40,000 security services of today:
//   - the day's first cycle, which creates each service's control row and
//     history row; goal at 40,000: under 3 s;
//   - a steady cycle, where every control row exists and no service needs
//     anything (running, no periodic control, no final control): the
//     processor time of the process (the embedded engine's work included),
//     median of five, as a share of the shortest cycle period (10 s); goals:
//     under 1 % at 10,000 and under 4 % at 40,000. As in the program, the
//     cycles share the services of now kept between them (the definitions
//     are read again only when the database shows a change, the control rows
//     only those written since the last cycle); the run fails if a steady
//     cycle read the definitions or every control row again;
//   - the same after 1 % of the services had a contact since the last cycle
//     (their control rows changed elsewhere), as a busy night brings.
// Each is printed beside its floor, measured in the same run on the same
// database: the plain way of the same work. For the steady cycle, one plain
// select of today's active service rows with the cycle's columns and one of
// the control rows; for the first cycle, the control and history rows
// written by two set statements ("insert ... select") in one transaction.
// Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "bench/servicios_bench.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/ciclo_servicios.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double kPeriodoMs = 10000.0;

// Processor time of the process, in milliseconds: the machine may be busy
// with other work, which the wall clock would count.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// What the service-control thread keeps from one cycle to the next.
struct Hilo {
    QSqlDatabase db;
    std::shared_ptr<const central::AjustesCentral> a;
    std::shared_ptr<central::ServiciosAhora> servicios = std::make_shared<central::ServiciosAhora>(false);
};

central::TCicloServicios NuevoCiclo(const Hilo& h)
{
    central::EntornoCiclo e;
    e.db = h.db;
    e.ajustes = h.a;
    e.servicios = h.servicios;
    return central::TCicloServicios(std::move(e));
}

// The wall time of a cycle (the first one writes every row, and waits for
// the disk), and its processor time.
qint64 UnCiclo(const Hilo& h, bool* nada = nullptr, double* cpu = nullptr)
{
    central::TCicloServicios ciclo = NuevoCiclo(h);
    QElapsedTimer t;
    t.start();
    const double c0 = CpuMs();
    ciclo.ProcesarServiciosSeg();
    if (cpu)
        *cpu = CpuMs() - c0;
    const qint64 ms = t.elapsed();
    if (nada)
        *nada = !ciclo.eventos && !ciclo.colas;
    return ms;
}

// The steady cycle's plain reads: today's active rows with the cycle's
// columns, then the control rows.
double SueloEstable(QSqlDatabase db)
{
    const double c0 = CpuMs();
    int n = 0;
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select service, client, zone, brcode, wday, hini, hend, night, elap, inimargin, "
                                          "endmargin, reqsep, reqmax, mode, interval, ncorder, ncsep, endall, endalert, "
                                          "clientname, servname, endreport, endrecipients, inheritcal "
                                          "from br_services where bractive = 'T' and wday = ?"),
                           {Ahora().date().dayOfWeek()});
    while (Siguiente(q))
        n += q.value(0).toInt() > 0;
    QSqlQuery c = Ejecutar(db, QStringLiteral("select * from br_control"));
    while (Siguiente(c))
        n += c.value(0).toInt() > 0;
    return n > 0 ? CpuMs() - c0 : -1;
}

// 1 % of the services (every hundredth, starting at a different one each
// time) had a contact, written by another connection.
void Contactos(QSqlDatabase otra, int vez)
{
    Transaccion t(otra);
    Ejecutar(otra, QStringLiteral("update br_control set lastcontact = dateadd(? second to lastcontact) where mod(service, 100) = ?"),
             {1 + vez, vez % 100});
    t.confirmar();
}

// The first cycle's plain writes: the same control and history rows by two
// set statements in one transaction (the rows the cycle wrote are removed
// first, and the set statements' rows take their place).
qint64 SueloPrimero(QSqlDatabase db)
{
    {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("delete from br_hist"));
        Ejecutar(db, QStringLiteral("delete from br_control"));
        t.confirmar();
    }
    QElapsedTimer r;
    r.start();
    Transaccion t(db);
    const QVariant hoy = Ahora().date();
    const QVariant dia = Ahora().date().dayOfWeek();
    Ejecutar(db, QStringLiteral("insert into br_control (service, cdate, status, reqno, ncadvno, ncadvmax) "
                                "select service, ?, 0, 0, 0, 0 from br_services where bractive = 'T' and wday = ?"),
             {hoy, dia});
    Ejecutar(db, QStringLiteral("insert into br_hist (service, cdate, op, brcode, zone, client, servname, clientname, "
                                "hini, hend, elap, contactcount, alertcount, icm, fcm, excal, controlstart) "
                                "select service, ?, 0, brcode, zone, client, servname, clientname, hini, hend, elap, 0, 0, "
                                "5, 5, 'F', current_timestamp from br_services where bractive = 'T' and wday = ?"),
             {hoy, dia});
    t.confirmar();
    return r.elapsed();
}

struct Medida {
    int servicios = 0, filas = 0, controles = 0, historicos = 0;
    qint64 primero = 0, sueloPrimero = 0;
    double estable = 0, sueloEstable = 0, estableMin = 0, estableMax = 0, cambios = 0;
    int leidosEstable = 0;   // control rows the steady cycles fetched
    int leidosCambios = 0;   // and those after the contacts
    qint64 lectura = 0;   // of the steady cycle: the services read into their rows
    int leidos = 0;
    int releidas = 0;   // reads of the definitions during the steady cycles
    double memoria = 0;   // bytes per service the kept services of now hold
    bool nada = true;
};

bool Medir(const QString& carpeta, int n, Medida& m)
{
    QDir().mkpath(carpeta);
    if (AbrirBaseBench(carpeta, quorvex::S).isEmpty())
        return false;
    QSqlDatabase db = ConexionPrincipal();
    central::enlace_datos = true;
    Hilo hilo{db, std::make_shared<central::AjustesCentral>()};
    // The first cycle only creates the rows, and no state asks for anything.
    if (!AltaServiciosBench(db, 1, n, {.semana = true}))
        return false;
    m.servicios = n;
    m.filas = ValorUnico(db, QStringLiteral("select count(*) from br_services")).toInt();

    m.primero = UnCiclo(hilo);
    m.controles = ValorUnico(db, QStringLiteral("select count(*) from br_control")).toInt();
    m.historicos = ValorUnico(db, QStringLiteral("select count(*) from br_hist")).toInt();
    m.sueloPrimero = SueloPrimero(db);
    {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("update br_control set status = 1, lastcontact = current_timestamp"));
        t.confirmar();
    }
    // The first reads of the rows after the update (a row written shortly
    // before a read is fetched once more by the read after it).
    UnCiclo(hilo);
    UnCiclo(hilo);
    const int lecturas = hilo.servicios->LecturasDefiniciones();
    std::vector<double> ciclos, suelos, cambios;
    for (int i = 0; i < 5; ++i) {
        bool nada = false;
        double cpu = 0;
        UnCiclo(hilo, &nada, &cpu);
        ciclos.push_back(cpu);
        m.leidosEstable += hilo.servicios->ControlesLeidos();
        m.nada = m.nada && nada;
        suelos.push_back(SueloEstable(db));
    }
    // Contacts booked by another connection between cycles.
    {
        const QString otra = QStringLiteral("contactos");
        QString error;
        if (!AbrirConexionFB(otra, QSqlDatabase::database(kConexionPrincipal).databaseName(), error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        for (int i = 0; i < 5; ++i) {
            Contactos(QSqlDatabase::database(otra), i);
            double cpu = 0;
            bool nada = false;
            UnCiclo(hilo, &nada, &cpu);
            cambios.push_back(cpu);
            m.leidosCambios = std::max(m.leidosCambios, hilo.servicios->ControlesLeidos());
        }
        prueba::CerrarConexiones({otra});
    }
    m.releidas = hilo.servicios->LecturasDefiniciones() - lecturas;
    std::sort(ciclos.begin(), ciclos.end());
    std::sort(suelos.begin(), suelos.end());
    std::sort(cambios.begin(), cambios.end());
    m.estable = ciclos[2];
    m.estableMin = ciclos.front();
    m.estableMax = ciclos.back();
    m.sueloEstable = suelos[2];
    m.cambios = cambios[2];
    {
        central::TCicloServicios ciclo = NuevoCiclo(hilo);
        QElapsedTimer t;
        t.start();
        m.leidos = int(ciclo.LeerServicios().size());
        m.lectura = t.elapsed();
    }
    {
        // The memory the kept services of now hold between cycles (their
        // definitions included: the cycles' own are let go first, so that
        // they are read again rather than shared).
        hilo.servicios.reset();
        central::ServiciosAhora servicios(false);
        const size_t antes = mallinfo2().uordblks;
        servicios.Leer(db, hilo.a->margen_contacto_ini, central::MargenFinListado(*hilo.a));
        m.memoria = double(mallinfo2().uordblks - antes) / double(n);
    }
    prueba::CerrarConexiones({kConexionPrincipal});
    return true;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

int main(int argc, char** argv)
{
    FijarZonaHoraria();   // as KorCentral does at start-up
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Medida m10, m40;
    if (!Medir(dir.path() + QStringLiteral("/10000"), 10000, m10) || !Medir(dir.path() + QStringLiteral("/40000"), 40000, m40))
        return 1;
    for (const Medida* m : {&m10, &m40})
        std::printf("%d services (%d definition rows): control rows %d, history rows %d; first cycle %lld ms "
                    "(plain set statements %lld ms, ratio %.2f); steady cycles %.1f .. %.1f ms of processor time, "
                    "control rows fetched by them %d, after 1 %% of contacts %.1f ms fetching %d rows; the services' "
                    "read %lld ms (%d rows), definitions read again %d times, kept between cycles %.0f bytes per service%s\n",
                    m->servicios, m->filas, m->controles, m->historicos, static_cast<long long>(m->primero),
                    static_cast<long long>(m->sueloPrimero), Ratio(double(m->primero), double(m->sueloPrimero)),
                    m->estableMin, m->estableMax, m->leidosEstable, m->cambios, m->leidosCambios,
                    static_cast<long long>(m->lectura), m->leidos, m->releidas, m->memoria,
                    m->nada ? "" : ", BUT A STEADY CYCLE WROTE SOMETHING");
    bool dentro = true;
    const auto linea = [&](const char* que, double ms, double meta, double escala, const char* unidad, double suelo) {
        const double valor = ms * escala;
        dentro = dentro && valor < meta;
        std::printf("%s: %.1f ms = %.2f %s (goal < %.2f %s: %.2f of the goal, %s); floor %.1f ms, ratio to floor %.2f\n",
                    que, ms, valor, unidad, meta, unidad, valor / meta, valor < meta ? "met" : "NOT MET", suelo,
                    Ratio(ms, suelo));
    };
    linea("steady cycle, 10,000 services (processor time, median of 5)", m10.estable, 1.0, 100.0 / kPeriodoMs,
          "% of the 10 s period", m10.sueloEstable);
    linea("steady cycle after 1 % of contacts, 10,000 services", m10.cambios, 1.0, 100.0 / kPeriodoMs,
          "% of the 10 s period", m10.sueloEstable);
    linea("steady cycle, 40,000 services (processor time, median of 5)", m40.estable, 4.0, 100.0 / kPeriodoMs,
          "% of the 10 s period", m40.sueloEstable);
    std::printf("first cycle of the day, 40,000 services: %lld ms = %.2f s of wall time (goal < 3.00 s on a quiet "
                "machine: %s); floor %lld ms, ratio to floor %.2f\n",
                static_cast<long long>(m40.primero), m40.primero / 1000.0, m40.primero < 3000 ? "met" : "NOT MET",
                static_cast<long long>(m40.sueloPrimero), Ratio(double(m40.primero), double(m40.sueloPrimero)));
    // A steady cycle fetches only the rows written since the last one: none
    // at rest, the contacts' rows after them (each read once more by the
    // cycle after the one that saw it first).
    const bool bien = m10.controles == m10.servicios && m40.controles == m40.servicios && m10.leidos == m10.servicios
                      && m40.leidos == m40.servicios && m10.nada && m40.nada && m10.releidas == 0
                      && m40.releidas == 0 && m10.leidosEstable == 0 && m40.leidosEstable == 0
                      && m10.leidosCambios <= 2 * m10.servicios / 100 && m40.leidosCambios <= 2 * m40.servicios / 100;
    if (!bien)
        std::printf("! the cycles did other than expected (rows, writes, or reads of what had not changed)\n");
    return bien && dentro ? 0 : 1;
}
