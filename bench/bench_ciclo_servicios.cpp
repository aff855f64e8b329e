// The service-control cycle (TCicloServicios::ProcesarServiciosSeg) on a
// KORSEC database with 10,000 and with 40,000 security services of today:
//   - the day's first cycle, which creates each service's control row and
//     history row; goal at 40,000: under 3 s;
//   - a steady cycle, where every control row exists and no service needs
//     anything (running, no periodic control, no final control): the median
//     of five, as a share of the shortest cycle period (10 s); goals: under
//     1 % at 10,000 and under 4 % at 40,000. As in the program, the cycles
//     share the services of now kept between them (the definitions are read
//     again only when the database shows a change; the control rows at
//     every cycle); the run fails if a steady cycle read the definitions.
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
#include <vector>

namespace {

constexpr double kPeriodoMs = 10000.0;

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

qint64 UnCiclo(const Hilo& h, bool* nada = nullptr)
{
    central::TCicloServicios ciclo = NuevoCiclo(h);
    QElapsedTimer t;
    t.start();
    ciclo.ProcesarServiciosSeg();
    const qint64 ms = t.elapsed();
    if (nada)
        *nada = !ciclo.eventos && !ciclo.colas;
    return ms;
}

// The steady cycle's plain reads: today's active rows with the cycle's
// columns, then the control rows.
qint64 SueloEstable(QSqlDatabase db)
{
    QElapsedTimer t;
    t.start();
    int n = 0;
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select service, client, zone, brcode, wday, hini, hend, night, elap, inimargin, "
                                          "endmargin, reqsep, reqmax, mode, interval, ncorder, ncsep, endall, endalert, "
                                          "clientname, servname, endreport, endrecipients, inheritcal "
                                          "from br_services where bractive = 'T' and wday = ?"),
                           {Ahora().date().dayOfWeek()});
    while (q.next())
        n += q.value(0).toInt() > 0;
    QSqlQuery c = Ejecutar(db, QStringLiteral("select * from br_control"));
    while (c.next())
        n += c.value(0).toInt() > 0;
    return n > 0 ? t.elapsed() : -1;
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
    qint64 primero = 0, sueloPrimero = 0, estable = 0, sueloEstable = 0;
    qint64 estableMin = 0, estableMax = 0;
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
    const Hilo hilo{db, std::make_shared<central::AjustesCentral>()};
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
    UnCiclo(hilo);   // the first read of the rows after the update
    const int lecturas = hilo.servicios->LecturasDefiniciones();
    std::vector<qint64> ciclos, suelos;
    for (int i = 0; i < 5; ++i) {
        bool nada = false;
        ciclos.push_back(UnCiclo(hilo, &nada));
        m.nada = m.nada && nada;
        suelos.push_back(SueloEstable(db));
    }
    m.releidas = hilo.servicios->LecturasDefiniciones() - lecturas;
    std::sort(ciclos.begin(), ciclos.end());
    std::sort(suelos.begin(), suelos.end());
    m.estable = ciclos[2];
    m.estableMin = ciclos.front();
    m.estableMax = ciclos.back();
    m.sueloEstable = suelos[2];
    {
        central::TCicloServicios ciclo = NuevoCiclo(hilo);
        QElapsedTimer t;
        t.start();
        m.leidos = int(ciclo.LeerServicios().size());
        m.lectura = t.elapsed();
    }
    {
        // The memory the kept services of now hold between cycles.
        central::ServiciosAhora servicios(false);
        const size_t antes = mallinfo2().uordblks;
        servicios.Leer(db, hilo.a->margen_contacto_ini, central::MargenFinListado(*hilo.a));
        m.memoria = double(mallinfo2().uordblks - antes) / double(n);
    }
    prueba::CerrarConexiones({kConexionPrincipal});
    return true;
}

double Ratio(qint64 a, qint64 b) { return b > 0 ? double(a) / double(b) : 0.0; }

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
                    "(plain set statements %lld ms, ratio %.2f); steady cycles %lld .. %lld ms, of which the services' "
                    "read %lld ms (%d rows), definitions read again %d times, kept between cycles %.0f bytes per service%s\n",
                    m->servicios, m->filas, m->controles, m->historicos, static_cast<long long>(m->primero),
                    static_cast<long long>(m->sueloPrimero), Ratio(m->primero, m->sueloPrimero),
                    static_cast<long long>(m->estableMin), static_cast<long long>(m->estableMax),
                    static_cast<long long>(m->lectura), m->leidos, m->releidas, m->memoria, m->nada ? "" : ", BUT A STEADY CYCLE WROTE SOMETHING");
    const auto linea = [](const char* que, qint64 ms, double meta, double escala, const char* unidad, qint64 suelo) {
        const double valor = double(ms) * escala;
        std::printf("%s: %lld ms = %.2f %s (goal < %.2f %s: %.2f of the goal, %s); floor %lld ms, ratio to floor %.2f\n",
                    que, static_cast<long long>(ms), valor, unidad, meta, unidad, valor / meta,
                    valor < meta ? "met" : "NOT MET", static_cast<long long>(suelo), Ratio(ms, suelo));
    };
    linea("steady cycle, 10,000 services (median of 5)", m10.estable, 1.0, 100.0 / kPeriodoMs, "% of the 10 s period",
          m10.sueloEstable);
    linea("steady cycle, 40,000 services (median of 5)", m40.estable, 4.0, 100.0 / kPeriodoMs, "% of the 10 s period",
          m40.sueloEstable);
    linea("first cycle of the day, 40,000 services", m40.primero, 3.0, 0.001, "s", m40.sueloPrimero);
    const bool bien = m10.controles == m10.servicios && m40.controles == m40.servicios && m10.leidos == m10.servicios
                      && m40.leidos == m40.servicios && m10.nada && m40.nada && m10.releidas == 0
                      && m40.releidas == 0;
    return bien ? 0 : 1;
}
