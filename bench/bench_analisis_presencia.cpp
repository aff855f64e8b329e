// The presence analysis of a month against the plain read of that month's
// readings, in one run.
//
// Fixture (not timed), from the presence data generator with a fixed seed and
// its readings written in blocks through one prepared statement: 1,000 guards
// each carrying one reader, 2,000 clients each with one point, 20 service
// types with their points, two cut points, a shift with a cut hour for half
// the guards, reference journeys between consecutive clients (the pairs the
// rounds walk), three holidays, 30 days of rounds.
//
//   (a) the floor: one plain read of those rows, the month's select on hcaps
//       through the same driver, each column of each row read once;
//   (b) AnalizarPresencias over the month with every guard and client ticked
//       and journeys on, writing pres_pun, pres_servicios and journeyhis.
// The process runs in the time zone the programs fix at start-up. (a) and (b)
// are measured in turn twice and the best time of each counts, so that one
// slow moment of a shared machine does not decide. Prints both times and b/a
// (goal: at most 3) and fails when b/a is past the goal.
// The month is measured with about 250,000 and then about 1,000,000 readings,
// each on a database of its own (some three minutes in all); the arguments,
// when given, are the numbers of readings instead. Run by hand or with
// `ctest -L bench`.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/analisis_presencia.h"
#include "platform/motor_firebird.h"
#include "bench/base_bench.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "bench/lecturas_bench.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr double kObjetivo = 3.0;

// Every guard with a reader and every client with a point, ticked.
TParametrosAnalisis Parametros(QSqlDatabase db, const QDateTime& desde, const QDateTime& hasta)
{
    TParametrosAnalisis p;
    AplicarConfiguracionAnalisis(p);
    p.desde = desde;
    p.hasta = hasta;
    QSqlQuery o = Ejecutar(db, QStringLiteral("select w.code, w.altcode, w.zone, w.disabled, w.defservice, w.journeypres, w.whcost, "
                                              "w.jhcost, s.name from workers w left join services s on s.code = w.defservice "
                                              "where w.code in (select worker from assigns where worker > 0 and reader > 0)"));
    while (Siguiente(o)) {
        TOperarioAnalisis a;
        a.codigo = o.value(0).toInt();
        a.seleccionado = true;
        a.codigoAlternativo = TextoBD(o.value(1));
        a.zona = o.value(2).toInt();
        a.baja = BooleanoBD(o.value(3));
        a.servicioDefecto = o.value(4).toInt();
        a.trasladoEsPresencia = BooleanoBD(o.value(5));
        a.costeHora = o.value(6).toDouble();
        a.costeTraslado = o.value(7).toDouble();
        a.nombreServicioDefecto = TextoBD(o.value(8));
        p.operarios.insert(a.codigo, a);
    }
    QSqlQuery c = Ejecutar(db, QStringLiteral("select code, altcode, zone, disabled, nopres, journeypres from clients "
                                              "where code in (select client from assigns where client > 0 and button > 0)"));
    while (Siguiente(c)) {
        TClienteAnalisis a;
        a.codigo = c.value(0).toInt();
        a.seleccionado = true;
        a.codigoAlternativo = TextoBD(c.value(1));
        a.zona = c.value(2).toInt();
        a.baja = BooleanoBD(c.value(3));
        a.sinPresencia = BooleanoBD(c.value(4));
        a.trasladoEsPresencia = BooleanoBD(c.value(5));
        p.clientes.insert(a.codigo, a);
    }
    return p;
}

// Measures one month of `lecturas` readings on a database of its own in
// `carpeta`; false when the run fails or b/a is past the goal.
bool MedirAnalisis(qint64 lecturas, const QString& carpeta)
{
    QDir().mkpath(carpeta);
    if (AbrirBaseBench(carpeta).isEmpty())
        return false;
    QString error;
    QSqlDatabase db = ConexionPrincipal();
    Configuracion() = TAjustesConfig();

    prueba::OpcionesDatosPresencia o;
    o.semilla = 18;
    o.operarios = 1000;
    o.clientes = 2000;
    o.servicios = 20;
    o.cortes = 2;
    o.desde = QDate(2026, 3, 2);
    o.dias = 30;
    o.lecturasObjetivo = lecturas;
    prueba::DatosPresencia d;
    QElapsedTimer preparacion;
    preparacion.start();
    if (!prueba::GenerarDatosPresencia(db, o, d, error)) {
        std::fprintf(stderr, "generador: %s\n", qPrintable(error));
        return false;
    }
    try {
        // Half the guards without shift; two holidays more.
        Transaccion tr(db);
        Ejecutar(db, QStringLiteral("delete from workerturns where mod(worker, 2) = 0"));
        for (int dia : {9, 20})
            Ejecutar(db, QStringLiteral("insert into calendar (cyear, cdate, type, name, company) values (?, ?, 4, ?, 'T')"),
                     {o.desde.year(), o.desde.addDays(dia), QStringLiteral("Fiesta %1").arg(dia)});
        tr.confirmar();
    } catch (const ErrorBaseDatos& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.texto()));
        return false;
    }
    if (!AbrirBaseTemporal()) {
        std::fprintf(stderr, "no se pudo abrir la base de trabajo\n");
        return false;
    }
    std::printf("\ndatos: %lld lecturas de %d operarios y %d clientes en %d días (%lld ms, sin medir)\n",
                static_cast<long long>(d.lecturas), o.operarios, o.clientes, o.dias,
                static_cast<long long>(preparacion.elapsed()));

    const QDateTime desde(d.desde, QTime(0, 0));
    const QDateTime hasta(d.hasta, QTime(23, 59, 59));
    qint64 filasPlanas = 0;
    LecturaPlanaBench(db, desde, hasta, filasPlanas);   // warms the page cache

    const TParametrosAnalisis p = Parametros(db, desde, hasta);
    TResumenAnalisis r;
    qint64 a = -1, b = -1;
    for (int ronda = 0; ronda < 2; ++ronda) {
        const qint64 plana = LecturaPlanaBench(db, desde, hasta, filasPlanas);
        if (plana >= 0 && (a < 0 || plana < a))
            a = plana;
        QElapsedTimer t;
        t.start();
        try {
            TAnalisisPresencia analisis(db);
            r = analisis.AnalizarPresencias(p, [](qint64, qint64) { QCoreApplication::processEvents(); });
        } catch (const ErrorBaseDatos& e) {
            std::fprintf(stderr, "análisis: %s\n", qPrintable(e.texto()));
            CerrarBaseTemporal();
            return false;
        }
        const qint64 tb = t.elapsed();
        if (b < 0 || tb < b)
            b = tb;
        std::printf("ronda %d: lectura plana %lld ms, análisis %lld ms\n", ronda + 1, static_cast<long long>(plana),
                    static_cast<long long>(tb));
        std::fflush(stdout);
    }
    CerrarBaseTemporal();

    qint64 filasProc = 0;
    const qint64 c = LeerTodoBench(db, QStringLiteral("select reader, worker, datetime, rorder, turn, cut, rtype, button, client, service, interval, "
                                                    "prevcli, vacation, vacatext, comments, man, workername, clientname from regs4pc(?, ?, 0, 0)"),
                                    desde, hasta, filasProc);
    db.close();

    const double razon = a > 0 ? double(b) / double(a) : 0.0;
    std::printf("(a) lectura plana de hcaps: %lld filas en %lld ms\n", static_cast<long long>(filasPlanas),
                static_cast<long long>(a));
    std::printf("(b) AnalizarPresencias: %lld filas de regs4pc, %d presencias, %d servicios, %d traslados en %lld ms\n",
                static_cast<long long>(r.filas), r.presencias, r.servicios, r.trasladosRegistrados, static_cast<long long>(b));
    std::printf("razón b/a %.2f (objetivo <= %.0f) %s\n", razon, kObjetivo, razon <= kObjetivo ? "cumple" : "NO cumple");
    std::printf("(para comparar) solo regs4pc: %lld filas en %lld ms\n", static_cast<long long>(filasProc),
                static_cast<long long>(c));
    std::fflush(stdout);
    if (r.resultado != TResultadoAnalisis::Completo || r.incompleto())
        return false;
    return razon <= kObjetivo;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    FijarZonaHoraria();   // as the programs do at start-up
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    dir_temp = tmp.path() + QStringLiteral("/Temp/");
    QDir().mkpath(dir_temp);

    const QList<qint64> tamanos = TamanosBench<qint64>(argc, argv, {250000, 1000000});
    bool cumple = true;
    for (qint64 n : tamanos)
        cumple = MedirAnalisis(n, tmp.path() + QStringLiteral("/%1").arg(n)) && cumple;
    return cumple ? 0 : 1;
}
