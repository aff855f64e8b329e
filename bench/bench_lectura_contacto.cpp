// A reading's contact processing as KorCentral's reception runs it, at
// 1,000, 10,000 and 40,000 services of today, in both editions:
//   - KORMANT (ProcesarControlPosMant): the worker's presence reading finds
//     the client and the worker through the assignments, the client's
//     presence services of now, the one among whose workers the worker is,
//     then books the contact (control row, history row, event);
//   - KORSEC (ProcesarControlPos): the security reading finds the service
//     expecting a contact at the point, then books it (control row, history
//     row, the queue's alerts withdrawn, event).
// Each service belongs to a client of four; every seventh is defined for the
// whole week (rows of the other weekdays too), as a week of definitions
// holds.
//
// The reception polls every 20 seconds and books a reply's readings in one
// transaction, their statements prepared once for the reply (and released
// with it). Two figures are judged, each the processor time of the readings
// with their statements' preparing and releasing, the reply's commit apart
// (it is the reception's, with or without contacts):
//   - a reading in a reply of 20 readings (a reading a second: thousands of
//     guards each reading every hour), the median over 50 replies;
//   - a reading alone in its reply, as a user's single clock-in costs it:
//     every statement it runs is prepared for it. The median of 100 such
//     replies, the best of 3 rounds (the machine may be shared).
// Each is printed with the floor measured in the same run, the plain look-up
// of the same rows (the client's presence rows of today, or the point's rows
// of today, by one select prepared for its run, in a transaction of its own
// whose start and commit are not counted either), and the ratio to it; for
// KORMANT also the former look-up alone (the cycle's list over every
// service, filtered to the client), for comparison.
// Goal: a worker's presence reading under 2 ms at 10,000 and at 40,000
// services, in a reply and alone; the run fails past it, or when a reading
// of either edition did not book its contact on the expected service. The
// security reading never listed every service; its figures are printed
// beside the presence reading's for comparison.
// Run by hand or with `ctest -L bench`.
#include "bench/base_bench.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/contactos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double kMetaMs = 2.0;
constexpr int kPorCliente = 4;    // services of a client
constexpr int kRespuesta = 20;    // readings of a reply
constexpr int kRespuestas = 50;   // measured replies per size and edition
constexpr int kSolas = 100;       // measured readings alone in their reply, per round
constexpr int kRondas = 3;        // rounds of readings alone (the best is judged)
constexpr int kElegidos = 16;     // clients (KORMANT) or points (KORSEC) read, spread over the services
constexpr int kOperario = 103;    // the worker who reads: in the last service of each client

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

double Mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool Fallo(const QSqlQuery& q)
{
    std::fprintf(stderr, "insert: %s\n", qPrintable(TextoErrorSQL(q.lastError())));
    return false;
}

// Services 1..n of today (00:00 to 23:59:59), client 1 + (s - 1) / 4, each
// with today's control row (running: KORMANT's state 3 first contacted two
// hours ago, KORSEC's state 1) and history row; every seventh also with a
// row for each other weekday, under codes after n. KORMANT: presence rows
// identified by readings, service s worked by worker 100 + (s - 1) % 4.
// KORSEC: service s checked at point 500000 + s.
bool Alta(QSqlDatabase db, int n, bool kormant)
{
    const QDate hoy = Ahora().date();
    const int dia = hoy.dayOfWeek();
    Transaccion t(db);
    QSqlQuery c(db);
    c.prepare(kormant ? QStringLiteral("insert into clients (code, name, zone) values (?, ?, 1)")
                      : QStringLiteral("insert into clients (code, name, zone) values (?, ?, 'Centro')"));
    for (int k = 1; k <= n / kPorCliente; ++k) {
        c.addBindValue(k);
        c.addBindValue(QStringLiteral("Cliente %1").arg(k));
        if (!c.exec())
            return Fallo(c);
    }
    QSqlQuery s(db);
    s.prepare(QStringLiteral("insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, "
                             "inimargin, interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, "
                             "zone%1) "
                             "values (?, ?, ?, ?, ?, '00:00:00', '23:59:59', 'F', 24, 10, 0, 5, 3, -1, 0, 'F', 'F', 10, 127, "
                             "'T', 'Centro'%2)")
                  .arg(kormant ? QStringLiteral(", identoper, minpres") : QString(),
                       kormant ? QStringLiteral(", 3, 0") : QString()));
    const auto fila = [&](int codigo, int i, int wday) {
        const int cliente = 1 + (i - 1) / kPorCliente;
        s.addBindValue(codigo);
        s.addBindValue(cliente);
        s.addBindValue(wday);
        s.addBindValue(QStringLiteral("Cliente %1").arg(cliente));
        s.addBindValue(QStringLiteral("Servicio %1").arg(i));
        return s.exec() || Fallo(s);
    };
    QSqlQuery k(db), h(db), o(db), b(db);
    k.prepare(QStringLiteral("insert into br_control (service, cdate, status, firstcontact, lastcontact) values (?, ?, ?, ?, ?)"));
    h.prepare(QStringLiteral("insert into br_hist (service, cdate, op, contactcount) values (?, ?, 0, 0)"));
    o.prepare(QStringLiteral("insert into br_ops (service, op, tel, term) values (?, ?, '0', 'a')"));
    b.prepare(QStringLiteral("insert into br_buttons (service, button, buttonname) values (?, ?, 'Puerta')"));
    const QDateTime antes = Ahora().addSecs(-7200);
    for (int i = 1; i <= n; ++i) {
        if (!fila(i, i, dia))
            return false;
        if (i % 7 == 0)
            for (int d = 1; d < 7; ++d)
                if (!fila(8 * n + 6 * i + d, i, 1 + (dia - 1 + d) % 7))
                    return false;
        for (const QVariant& v : {QVariant(i), QVariant(hoy), QVariant(kormant ? 3 : 1), QVariant(antes), QVariant(antes)})
            k.addBindValue(v);
        if (!k.exec())
            return Fallo(k);
        h.addBindValue(i);
        h.addBindValue(hoy);
        if (!h.exec())
            return Fallo(h);
        if (kormant) {
            o.addBindValue(i);
            o.addBindValue(100 + (i - 1) % kPorCliente);
            if (!o.exec())
                return Fallo(o);
        } else {
            b.addBindValue(i);
            b.addBindValue(500000 + i);
            if (!b.exec())
                return Fallo(b);
        }
    }
    if (kormant) {
        for (int w = 100; w < 100 + kPorCliente; ++w)
            Ejecutar(db, QStringLiteral("insert into workers (code, name) values (?, ?)"), {w, QStringLiteral("Operario %1").arg(w)});
        // Reader j is carried by the worker; point j is at the j-th chosen
        // client's site.
        for (int j = 0; j < kElegidos; ++j) {
            const int cliente = 1 + j * (n / kPorCliente) / kElegidos;
            Ejecutar(db, QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (0, ?, ?, ?, 0)"),
                     {kOperario, hoy.addDays(-30), 1 + j});
            Ejecutar(db, QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (?, 0, ?, 0, ?)"),
                     {cliente, hoy.addDays(-30), qint64(900000 + j)});
        }
    }
    t.confirmar();
    return true;
}

// The j-th chosen reading: its reader and point, and the service it must
// be booked on.
struct Eleccion {
    int lector = 0;
    qint64 punto = 0;
    int cliente = 0;
    int servicio = 0;
};

Eleccion Elegida(int n, int j, bool kormant)
{
    Eleccion e;
    if (kormant) {
        e.lector = 1 + j;
        e.punto = 900000 + j;
        e.cliente = 1 + j * (n / kPorCliente) / kElegidos;
        e.servicio = e.cliente * kPorCliente;   // the one the worker works
    } else {
        e.lector = 1;
        e.servicio = 1 + j * n / kElegidos;
        e.punto = 500000 + e.servicio;
        e.cliente = 1 + (e.servicio - 1) / kPorCliente;
    }
    return e;
}

struct Medida {
    double lectura = 0, sola = 0, suelo = 0, anterior = 0;
    bool bien = true;
};

bool Medir(const QString& carpeta, int n, bool kormant, Medida& m)
{
    QDir().mkpath(carpeta);
    if (AbrirBaseBench(carpeta, kormant ? quorvex::M : quorvex::S).isEmpty())
        return false;
    QSqlDatabase db = ConexionPrincipal();
    if (!Alta(db, n, kormant))
        return false;
    const auto a = central::Ajustes();
    const int dia = Ahora().date().dayOfWeek();

    const auto lectura = [&](int j) {
        const Eleccion e = Elegida(n, j, kormant);
        central::LecturaContacto l;
        l.serie = QStringLiteral("V1");
        l.lector = e.lector;
        l.punto = e.punto;
        l.gmt = Ahora().addSecs(-3600);
        l.zonaHoraria = 1;
        return l;
    };
    // A reply of `cuantas` readings from the j-th chosen on: the processor
    // time of its readings (the transaction's start and commit apart).
    int siguiente = 0;
    const auto respuesta = [&](int cuantas) {
        Transaccion t(db);
        const double t0 = CpuMs();
        {
            SentenciasPreparadas sentencias(db);
            central::ContextoContacto ctx;
            ctx.db = db;
            ctx.sentencias = &sentencias;
            for (int i = 0; i < cuantas; ++i) {
                const central::LecturaContacto l = lectura(siguiente++ % kElegidos);
                if (kormant)
                    central::ProcesarControlPosMant(ctx, l);
                else
                    central::ProcesarControlPos(ctx, l);
            }
        }   // the reply's statements released
        const double ms = CpuMs() - t0;
        t.confirmar();
        return ms;
    };
    // The floor, in the same conditions: inside a transaction (its start and
    // commit apart), the statement prepared for its run.
    const auto suelo = [&](int j) {
        const Eleccion e = Elegida(n, j, kormant);
        Transaccion t(db);
        const double t0 = CpuMs();
        QSqlQuery q = kormant ? Ejecutar(db,
                                         QStringLiteral("select service, servname from br_services where client = ? "
                                                        "and identoper = 3 and bractive = 'T' and wday = ?"),
                                         {e.cliente, dia})
                              : Ejecutar(db,
                                         QStringLiteral("select s.service, b.buttonname from br_buttons b "
                                                        "join br_services s on s.service = b.service "
                                                        "where b.button = ? and s.bractive = 'T' and s.wday = ?"),
                                         {e.punto, dia});
        int filas = 0;
        while (q.next())
            filas += q.value(0).toInt() > 0 && !q.value(1).toString().isEmpty();
        q.finish();
        const double ms = CpuMs() - t0;
        t.confirmar();
        if (filas != (kormant ? kPorCliente : 1)) {
            std::printf("  ! the floor found %d rows\n", filas);
            m.bien = false;
        }
        return ms;
    };
    for (int j = 0; j < kElegidos; ++j) {   // the engine's cache and statements warmed
        respuesta(1);
        suelo(j);
    }
    {
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("delete from br_events"));
        t.confirmar();
    }
    std::vector<double> enRespuesta, suelos;
    for (int i = 0; i < kRespuestas; ++i)
        enRespuesta.push_back(respuesta(kRespuesta) / kRespuesta);
    m.sola = -1;
    for (int r = 0; r < kRondas; ++r) {
        std::vector<double> solas;
        for (int i = 0; i < kSolas; ++i) {
            solas.push_back(respuesta(1));
            suelos.push_back(suelo(i % kElegidos));
        }
        const double sola = Mediana(solas);
        if (m.sola < 0 || sola < m.sola)
            m.sola = sola;
    }
    m.lectura = Mediana(enRespuesta);
    m.suelo = Mediana(suelos);
    const int lecturas = kRespuestas * kRespuesta + kRondas * kSolas;

    // Every reading booked one contact (event 2) on its service.
    QSet<int> esperados;
    for (int j = 0; j < kElegidos; ++j)
        esperados.insert(Elegida(n, j, kormant).servicio);
    QSet<int> vistos;
    int eventos = 0;
    {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select service, type from br_events"));
        while (q.next()) {
            ++eventos;
            vistos.insert(q.value(0).toInt());
            if (q.value(1).toInt() != 2)
                m.bien = false;
        }
    }
    if (eventos != lecturas || vistos != esperados) {
        std::printf("  ! %d events for %d readings, on %lld services of %lld expected\n", eventos, lecturas,
                    static_cast<long long>(vistos.size()), static_cast<long long>(esperados.size()));
        m.bien = false;
    }

    if (kormant) {
        // The former look-up, for comparison: the cycle's list over every
        // service, filtered to the client.
        std::vector<double> anteriores;
        for (int i = 0; i < 3; ++i) {
            const double t0 = CpuMs();
            QSqlQuery q = Ejecutar(db,
                                   QStringLiteral("select service, servname, timestatus from br_getservices(?, ?) "
                                                  "where service > 0 and identoper = 3 and client = ? order by timestatus"),
                                   {a->margen_contacto_ini, a->margen_contacto_fin + 5, Elegida(n, i, true).cliente});
            while (q.next()) {
            }
            anteriores.push_back(CpuMs() - t0);
        }
        m.anterior = Mediana(anteriores);
    }
    db = QSqlDatabase();   // the last handle on the connection, before it is closed
    prueba::CerrarConexiones({kConexionPrincipal});
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    FijarZonaHoraria();   // as KorCentral does at start-up
    QCoreApplication app(argc, argv);
    central::enlace_datos = true;
    central::PublicarAjustes();
    QTemporaryDir dir;
    const int tamanos[] = {1000, 10000, 40000};
    bool bien = true;
    for (bool kormant : {true, false}) {
        std::printf("%s reading (%s), processor time per reading:\n", kormant ? "KORMANT presence" : "KORSEC security",
                    kormant ? "ProcesarControlPosMant" : "ProcesarControlPos");
        double primera = 0;
        for (int n : tamanos) {
            Medida m;
            const QString carpeta = dir.path() + QStringLiteral("/%1-%2").arg(kormant ? "m" : "s").arg(n);
            if (!Medir(carpeta, n, kormant, m))
                return 1;
            if (n == tamanos[0])
                primera = m.lectura;
            const bool conMeta = kormant && n >= 10000;
            const bool dentro = m.lectura < kMetaMs;
            const bool solaDentro = m.sola < kMetaMs;
            const auto ratio = [&](double ms) { return m.suelo > 0 ? ms / m.suelo : 0.0; };
            std::printf("  %6d services: in a reply of %d %.3f ms (%.2f times the floor; %.2f times the figure at %d services); "
                        "alone in its reply %.3f ms (best of %d rounds; %.2f times the floor); floor (the plain look-up of "
                        "the same rows) %.3f ms",
                        n, kRespuesta, m.lectura, ratio(m.lectura), primera > 0 ? m.lectura / primera : 0.0, tamanos[0], m.sola,
                        kRondas, ratio(m.sola), m.suelo);
            if (kormant)
                std::printf("; former look-up alone %.1f ms", m.anterior);
            if (conMeta)
                std::printf("; goal for a reading in a reply < %.1f ms: %s; for a reading alone in its reply < %.1f ms: %s",
                            kMetaMs, dentro ? "met" : "NOT MET", kMetaMs, solaDentro ? "met" : "NOT MET");
            std::printf("%s\n", m.bien ? "" : "; BUT A READING WAS NOT BOOKED AS EXPECTED");
            bien = bien && m.bien && (!conMeta || (dentro && solaDentro));
        }
    }
    return bien ? 0 : 1;
}
