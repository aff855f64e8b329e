// KorCentral's services console at rest: while nothing happens the master
// timer still reloads the grid about every 10 s (TConsolaServicios::
// FiltrarServiciosPant, whose data side is RecargarServiciosPant: the
// services of now worked out in the program from the definitions the model
// keeps between reloads, the control rows written since the last reload,
// the status of every changed row, the sort and the alert count). The
// whole program at rest, console and all, is measured by
// bench_central_reposo.
// For 1,000, 10,000 and 40,000 security services of today it prints
//   - the processor time of one reload as a share of that 10 s period (the
//     share of a core the console costs at rest); goal under 1 % at 10,000,
//     growing linearly (the share per 1,000 services is printed for each
//     size);
//     The kept definitions are read again at least every five minutes even
//     when nothing changed: the share counts one reload in thirty as such a
//     reload (its time is printed too);
//   - the same after 1 % of the services had a contact since the last reload
//     (their control rows changed), as a busy night brings, and after a
//     service left and another came (a definition changed: the kept
//     definitions are read again);
//   - the memory the console holds per service (the loaded grid and the
//     definitions and control rows kept for it), from an empty console to a
//     loaded one, once the allocator gave back what the load freed; goal
//     under 2 KB;
//   - the floor measured in the same run: a plain select of the same columns
//     over the same rows (the definitions joined with today's control row and
//     calendar entry), every value taken, nothing kept, and the ratio to it;
//     and, for comparison, the console's procedure br_servpant read the same
//     way (what a reload cost when it ran the procedure).
// Run by hand or with `ctest -L bench`; KOR_BENCH_DETALLE=1 also prints a
// load into an empty grid (every status worked out and the definitions read,
// as after a restart) and a sort of all the rows.
#include "bench/servicios_bench.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/modelo_servicios.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kPeriodoMs = 10000.0;

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

long RssKB()
{
    long paginas = 0, residentes = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &paginas, &residentes) != 2)
            residentes = 0;
        std::fclose(f);
    }
    return residentes * (sysconf(_SC_PAGESIZE) / 1024);
}

// Every value of a query's rows taken and dropped; the rows read.
int LeerTodo(QSqlQuery& q)
{
    const int n = q.record().count();
    int f = 0;
    qint64 suma = 0;
    while (Siguiente(q)) {
        ++f;
        for (int c = 0; c < n; ++c)
            suma += q.value(c).isNull() ? 0 : 1;
    }
    return f + int(suma % 1);
}

// The floor: the console's columns as a plain select of the definitions
// with today's control row and calendar entry (every service of the bench
// is of today, so these are the console's rows), read and dropped.
double Suelo(QSqlDatabase db, int* filas)
{
    const double t0 = CpuMs();
    QSqlQuery q = Ejecutar(db, QStringLiteral(
        "select s.service, s.servname, s.client, s.zone, s.clientname, s.hini, s.hend, s.elap, k.firstcontact, "
        "s.inimargin, s.interval, s.days, s.night, s.mode, s.reqmax, s.endmargin, s.endall, k.status, k.ncadvised, "
        "k.lastcontact, k.nextcontact, k.lastadvice, k.reqno, s.brcode, s.ncorder, k.ncadvno, k.ncadvmax, s.ncsep, "
        "s.reqsep, k.dayadvised, k.cdate, d.mode, d.comment "
        "from br_services s "
        "left join br_control k on k.service = s.service and k.cdate = current_date "
        "left join days_br d on d.code = s.service and d.cdate = current_date "
        "where s.bractive = 'T' and coalesce(s.disabled, 'F') <> 'T' "
        "order by s.service"));
    *filas = LeerTodo(q);
    return CpuMs() - t0;
}

// The console's procedure read the same way.
double Procedimiento(QSqlDatabase db, int* filas)
{
    const double t0 = CpuMs();
    QSqlQuery q = Ejecutar(db, central::ConsultaServiciosPant(true),
                           {central::ajustes_central.margen_contacto_ini, central::ajustes_central.margen_contacto_fin});
    *filas = LeerTodo(q);
    return CpuMs() - t0;
}

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// 1 % of the services (every hundredth, starting at a different one each
// time) had a contact: their control rows change.
void Contactos(QSqlDatabase db, int vez)
{
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("update br_control set lastcontact = dateadd(? second to lastcontact) where mod(service, 100) = ?"),
             {1 + vez, vez % 100});
    t.confirmar();
}

// A service's control window closes and another's opens, as happens
// every few seconds in a day of thousands of services: one row leaves the
// grid and one comes back, somewhere in its middle.
void EntraYSale(QSqlDatabase db, int n, int vez)
{
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("update br_services set bractive = 'T' where bractive = 'F'"));
    Ejecutar(db, QStringLiteral("update br_services set bractive = 'F' where service = ?"), {1 + (vez * 7919) % n});
    t.confirmar();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As KorCentral starts: the time zone is read once, not at every
    // timestamp the driver converts.
    FijarZonaHoraria();
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString ruta = dir.path() + QStringLiteral("/korsec.fdb");
    prueba::CopiarBaseDatos(ruta, quorvex::S);
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, ruta, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QSqlDatabase db = ConexionPrincipal();
    central::instalacion.tipodatos = central::kKorsec;
    central::enlace_datos = true;
    central::PublicarAjustes();

    // The console's model and proxy, sorted as the console starts.
    central::TModeloServicios modelo;
    central::TProxyServicios proxy;
    proxy.setSourceModel(&modelo);
    proxy.setDynamicSortFilter(false);
    proxy.EstablecerOrden(central::CamposOrdenServicios(0));
    auto recarga = [&] { return central::RecargarServiciosPant(db, modelo, proxy, true); };

    const int tamanos[] = {1000, 10000, 40000};
    int hechos = 0, vez = 0;
    bool cpuDentro = true, memoriaDentro = true, bien = true;
    double sueloDiezMil = 0;
    std::printf("%-9s %12s %10s %12s %10s %9s %10s %12s %12s %12s %15s\n", "servicios", "recarga ms", "suelo ms", "recarga/suelo",
                "% núcleo", "%/1000", "relee ms", "1 % cambia ms", "entra/sale ms", "bytes/serv.", "br_servpant ms");
    for (int n : tamanos) {
        if (!AltaServiciosBench(db, hechos + 1, n, {.control = true}))
            return 1;
        hechos = n;
        int filas = 0, filasSuelo = 0;
        std::vector<double> suelos, procedimientos, recargas, cambios, entradas;
        Suelo(db, &filasSuelo);   // warms the database's cache
        Procedimiento(db, &filas);
        for (int i = 0; i < 5; ++i) {
            suelos.push_back(Suelo(db, &filasSuelo));
            procedimientos.push_back(Procedimiento(db, &filas));
        }
        if (filasSuelo != filas) {
            std::printf("  ! the floor reads %d rows, the console's procedure %d\n", filasSuelo, filas);
            bien = false;
        }
        // Memory of the console: from an empty model (which drops the kept
        // definitions too) to a loaded one. The database engine runs in this
        // process: its statements and buffers for the reads of a reload are
        // made first by a model of its own, as the floor's runs of the
        // procedure made them before a reload ran it, so that only what the
        // console holds is counted.
        modelo.Vaciar();
        {
            central::TModeloServicios previo;
            previo.Recargar(db, central::ajustes_central.margen_contacto_ini, central::ajustes_central.margen_contacto_fin,
                            true);
        }
        malloc_trim(0);
        const long antes = RssKB();
        recarga();
        // What the load freed (the reads' buffers, the steps by which its
        // arrays grew) is given back before counting: the figure is what
        // the console holds.
        const long pico = RssKB();
        malloc_trim(0);
        const long despues = RssKB();
        const int lecturas = modelo.Ahora()->LecturasDefiniciones();
        for (int i = 0; i < 5; ++i) {
            const double t0 = CpuMs();
            const central::RecargaServicios r = recarga();
            recargas.push_back(CpuMs() - t0);
            bien = bien && r.filas == filas;
        }
        if (modelo.Ahora()->LecturasDefiniciones() != lecturas)
            std::printf("  (the definitions were read again at rest: %d times)\n",
                        modelo.Ahora()->LecturasDefiniciones() - lecturas);
        std::vector<double> relecturas;
        for (int i = 0; i < 5; ++i) {
            modelo.Ahora()->Olvidar();
            const double t0 = CpuMs();
            const central::RecargaServicios r = recarga();
            relecturas.push_back(CpuMs() - t0);
            bien = bien && r.filas == filas;
        }
        for (int i = 0; i < 5; ++i) {
            Contactos(db, ++vez);
            const double t0 = CpuMs();
            const central::RecargaServicios r = recarga();
            cambios.push_back(CpuMs() - t0);
            bien = bien && r.filas == filas;
        }
        for (int i = 0; i < 5; ++i) {
            EntraYSale(db, n, ++vez);
            const double t0 = CpuMs();
            const central::RecargaServicios r = recarga();
            entradas.push_back(CpuMs() - t0);
            bien = bien && r.filas == filas - 1;
        }
        {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update br_services set bractive = 'T'"));
            t.confirmar();
        }
        recarga();
        if (qEnvironmentVariableIsSet("KOR_BENCH_DETALLE")) {
            modelo.Vaciar();
            double t0 = CpuMs();
            recarga();
            double t1 = CpuMs();
            proxy.invalidate();
            proxy.rowCount();
            double t2 = CpuMs();
            std::printf("  load into an empty grid %.1f ms, sort of every row %.1f ms; the first load's memory before the "
                        "allocator gave back what it freed: %.0f bytes/serv.\n",
                        t1 - t0, t2 - t1, (pico - antes) * 1024.0 / n);
        }
        const double ms = Mediana(recargas);
        const double relee = Mediana(relecturas);
        const double suelo = Mediana(suelos);
        // Over five minutes: 29 reloads at rest and one that reads the
        // definitions again.
        const double share = 100.0 * ((29 * ms + relee) / 30) / kPeriodoMs;
        const double porMil = share * 1000.0 / n;
        const double bytes = (despues - antes) * 1024.0 / n;
        std::printf("%-9d %12.1f %10.1f %12.2fx %9.2f%% %8.3f%% %10.1f %12.1f %12.1f %12.0f %15.1f\n", n, ms, suelo, ms / suelo,
                    share, porMil, relee, Mediana(cambios), Mediana(entradas), bytes, Mediana(procedimientos));
        if (!bien)
            std::printf("  ! the reload shows other than the %d rows the procedure gives\n", filas);
        if (n == 10000) {
            cpuDentro = share < 1.0;
            sueloDiezMil = 100.0 * suelo / kPeriodoMs;
        }
        if (bytes >= 2048)
            memoriaDentro = false;
    }
    std::printf("goal under 1 %% of a core at 10,000 services: %s (the plain select alone takes %.2f %%)\n",
                cpuDentro ? "met" : "NOT met", sueloDiezMil);
    std::printf("goal under 2 KB per service: %s\n", memoriaDentro ? "met" : "NOT met");
    return bien ? 0 : 1;
}
