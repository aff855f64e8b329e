// The schedule analysis of a month against the plain read of that month's
// readings, in one run on one database file.
//
// Fixture (not timed): the master data of the presence data generator with a
// fixed seed (guards, clients, a shift with a cut hour for every guard, a
// company holiday), turned to schedule control: 8,500 guards each carrying
// one point and 400 clients each with one fixed reader; 30 days of four
// readings a guard-day (entry, exit, entry, exit) for 8,300 of the guards,
// written in blocks through the bulk writer: about 1,000,000 readings. The
// other 200 guards are ticked without readings (the missing-day step).
//
//   (a) the floor: one plain read of those rows, the month's select on hcaps
//       through the same driver, each column of each row read once;
//   (b) AnalizarHorarios over the month with every guard and client ticked,
//       writing pres_pun and hor_cli.
// Prints both times and b/a (goal: at most 3).
// Run by hand or with `ctest -L bench`; an argument sets the guards with readings.
#include "kormant/core/ajustes_config.h"
#include "kormant/presence/analisis_horario.h"
#include "platform/motor_firebird.h"
#include "bench/base_bench.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/escritor_lecturas.h"
#include "shared/estado.h"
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
#include <random>

namespace {

constexpr double kObjetivoHorario = 3.0;
constexpr qint64 kPrimerPuntoOperarioBench = 40000;
constexpr int kPrimerLectorClienteBench = 700;
constexpr int kSinLecturasBench = 200;

// The schedule assignments: each guard its point, each client its reader.
bool AsignarHorario(QSqlDatabase db, const prueba::DatosPresencia& d, const QDate& desde, QString& error)
{
    try {
        Transaccion tr(db);
        Ejecutar(db, QStringLiteral("delete from assigns"));
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (?, ?, ?, ?, ?)")))
            throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
        auto insertar = [&q](int cliente, int operario, const QDate& dia, int lector, qint64 punto) {
            q.bindValue(0, cliente);
            q.bindValue(1, operario);
            q.bindValue(2, dia);
            q.bindValue(3, lector);
            q.bindValue(4, punto);
            if (!q.exec())
                throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
        };
        for (int i = 0; i < d.operarios.size(); ++i)
            insertar(0, d.operarios[i], desde, 0, kPrimerPuntoOperarioBench + i);
        for (int i = 0; i < d.clientes.size(); ++i)
            insertar(d.clientes[i], 0, desde, kPrimerLectorClienteBench + i, 0);
        tr.confirmar();
    } catch (const ErrorBaseDatos& e) {
        error = e.texto();
        return false;
    }
    return true;
}

// Four readings a guard-day at two clients: 07:xx-11:xx and 12:xx-15:xx.
qint64 LecturasHorario(QSqlDatabase db, const prueba::DatosPresencia& d, int conLecturas, int dias, std::uint32_t semilla,
                       QString& error)
{
    std::mt19937 azar(semilla);
    std::uniform_int_distribution<int> minutos(0, 29);
    EscritorLecturas escritor(DestinoDeConexion(db));
    FilaLectura f;
    f.id = 0;
    f.series = d.serie;
    f.utc = 0;
    qint64 escritas = 0;
    const int clientes = int(d.clientes.size());
    for (int dia = 0; dia < dias; ++dia) {
        const QDate fecha = d.desde.addDays(dia);
        for (int i = 0; i < conLecturas; ++i) {
            const int primero = i % clientes;
            const int segundo = (i * 7 + dia + 1) % clientes;
            const QTime horas[4] = {QTime(7, minutos(azar)), QTime(11, minutos(azar)), QTime(12, minutos(azar)),
                                    QTime(15, minutos(azar))};
            for (int k = 0; k < 4; ++k) {
                f.reader = kPrimerLectorClienteBench + (k < 2 ? primero : segundo);
                f.button = kPrimerPuntoOperarioBench + i;
                f.localdatetime = f.datetime = QDateTime(fecha, horas[k].addSecs(i % 60));
                // Guards that share a reader and a second differ in their order.
                f.rorder = 1 + i / clientes;
                if (!escritor.Escribir(f, error))
                    return -1;
                ++escritas;
            }
            if (escritor.Pendientes() >= 100000 && !escritor.Confirmar(error))
                return -1;
        }
    }
    if (!escritor.Confirmar(error))
        return -1;
    return escritas;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    dir_temp = tmp.path() + QStringLiteral("/Temp/");
    QDir().mkpath(dir_temp);
    if (AbrirBaseBench(tmp.path()).isEmpty())
        return 1;
    QString error;
    QSqlDatabase db = ConexionPrincipal();
    Configuracion() = TAjustesConfig();

    const int conLecturas = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 8300;
    prueba::OpcionesDatosPresencia o;
    o.semilla = 19;
    o.operarios = conLecturas + kSinLecturasBench;
    o.clientes = 400;
    o.servicios = 0;
    o.cortes = 0;
    o.desde = QDate(2026, 3, 2);
    o.dias = 30;
    o.turnos = true;
    o.traslados = false;
    o.festivos = true;
    o.contratos = false;
    prueba::DatosPresencia d;
    QElapsedTimer preparacion;
    preparacion.start();
    if (!prueba::GenerarDatosPresencia(db, o, d, error, false) || !AsignarHorario(db, d, o.desde.addDays(-30), error)) {
        std::fprintf(stderr, "datos: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 lecturas = LecturasHorario(db, d, conLecturas, o.dias, o.semilla, error);
    if (lecturas < 0) {
        std::fprintf(stderr, "lecturas: %s\n", qPrintable(error));
        return 1;
    }
    if (!AbrirBaseTemporal()) {
        std::fprintf(stderr, "no se pudo abrir la base de trabajo\n");
        return 1;
    }
    std::printf("datos: %lld lecturas de %d operarios (%d más sin lecturas) y %d clientes en %d días (%lld ms, sin medir)\n",
                static_cast<long long>(lecturas), conLecturas, kSinLecturasBench, o.clientes, o.dias,
                static_cast<long long>(preparacion.elapsed()));

    const QDateTime desde(d.desde, QTime(0, 0));
    const QDateTime hasta(d.hasta, QTime(23, 59, 59));
    qint64 filasPlanas = 0;
    LecturaPlanaBench(db, desde, hasta, filasPlanas);   // warms the page cache
    const qint64 a = LecturaPlanaBench(db, desde, hasta, filasPlanas);

    TParametrosHorario p;
    p.desde = desde;
    p.hasta = hasta;
    for (int codigo : std::as_const(d.operarios))
        p.operarios.append({codigo, true, false, false});
    for (int i = 0; i < d.clientes.size(); ++i) {
        TClienteHorario c;
        c.codigo = d.clientes[i];
        c.seleccionado = true;
        c.nombre = QStringLiteral("Cliente %1").arg(i + 1);
        p.clientes.append(c);
    }
    TResumenHorario r;
    QElapsedTimer t;
    t.start();
    try {
        TAnalisisHorario analisis(db);
        bool detener = false;
        r = analisis.AnalizarHorarios(p, [](qint64, qint64) { QCoreApplication::processEvents(); }, &detener);
    } catch (const ErrorBaseDatos& e) {
        std::fprintf(stderr, "análisis: %s\n", qPrintable(e.texto()));
        return 1;
    }
    const qint64 b = t.elapsed();
    CerrarBaseTemporal();

    qint64 filasProc = 0;
    const qint64 c = LeerTodoBench(db, QStringLiteral("select button, worker, datetime, rorder, reader, rtype, client, turn, cut, interval, man, vacation, "
                                                    "vacatext, comments from regs4hc(?, ?, 0)"),
                                    desde, hasta, filasProc);

    const double razon = a > 0 ? double(b) / double(a) : 0.0;
    std::printf("(a) lectura plana de hcaps: %lld filas en %lld ms\n", static_cast<long long>(filasPlanas),
                static_cast<long long>(a));
    std::printf("(b) AnalizarHorarios: %lld filas de regs4hc, %d presencias, %d días sin lecturas, %d filas de hor_cli en %lld ms\n",
                static_cast<long long>(r.filas), r.presencias, r.diasSinLecturas, r.diasCliente, static_cast<long long>(b));
    std::printf("razón b/a %.2f (objetivo <= %.0f)\n", razon, kObjetivoHorario);
    std::printf("(para comparar) solo regs4hc: %lld filas en %lld ms\n", static_cast<long long>(filasProc),
                static_cast<long long>(c));
    return r.resultado == TResultadoHorario::Completo && !r.incompleto() ? 0 : 1;
}
