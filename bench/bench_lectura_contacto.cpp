// Two parts ("recibida" or "contactos" on the command line runs one alone):
//
// A reading received, as KorCentral's reception takes it (the reading stored
// and its contact booked), in both editions (a KORMANT presence reading, a
// KORSEC security reading), at 1,000 and 10,000 services, through a private
// Firebird server and embedded: wall time and round trips to the server per
// reading, in a reply of 200 and alone, beside the floor (see
// MedirRecibidas below). Goal through the server, in each edition: under
// 2 ms and at most 3 round trips of its own per reading in a reply of 200.
//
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
#include "bench/respuesta_m2m_bench.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/contactos.h"
#include "korcentral/engine/recepcion_http.h"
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
#include <QFileInfo>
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
        while (Siguiente(q))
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
        while (Siguiente(q)) {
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
            while (Siguiente(q)) {
            }
            anteriores.push_back(CpuMs() - t0);
        }
        m.anterior = Mediana(anteriores);
    }
    db = QSqlDatabase();   // the last handle on the connection, before it is closed
    prueba::CerrarConexiones({kConexionPrincipal});
    return true;
}

// ---- A reading received, through a Firebird server and embedded -------------
//
// The whole of the reception's work for a KORMANT presence reading or a
// KORSEC security reading (RecepcionM2M::ProcesarRespuestaHTTP on a reply
// file, contacts on: the reading stored, its contact looked up and booked,
// the reply's transaction and statements), timed on the wall clock, since a server's time is not this
// process's. Round trips are counted by a relay between the program and the
// server (RelevoContado): one each time the server answers after the
// program spoke; the client library waits for each answer before it speaks
// again, so that is what a link's latency multiplies. The same work without
// the relay's count runs embedded, for comparison.
//
// The floor, measured through the same relay in the same run: what a
// competent engineer writes with the Firebird client library alone for the
// same reading, knowing already the reading's client and worker (KORMANT):
// the reading stored (its upsert), the worker's service of today (KORMANT)
// or the point's (KORSEC) found by one select, the control row's contact and
// the event written, each statement prepared once for the reply, one
// transaction per reply.

constexpr int kGrande = 200;        // readings of a full reply
constexpr int kGrandes = 5;         // full replies measured
constexpr int kSueltas = 40;        // replies of one reading measured
constexpr double kMetaIdas = 3.0;   // round trips of a reading in a full reply

struct Recibida {
    double ms = 0, idas = 0;               // a reading in a full reply
    double msSola = 0, idasSola = 0;       // a reading alone in its reply
    double suelo = 0, idasSuelo = 0;       // the floor's reading in a full reply
    double sueloSola = 0, idasSueloSola = 0;
    bool bien = true;
};

double WallMs(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// A reply file of `cuantas` readings of the chosen readers from `*siguiente` on.
bool EscribirRespuestaBench(const QString& fichero, int n, int cuantas, int& siguiente, bool kormant)
{
    QFile f(fichero);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray b = QByteArrayLiteral("V123;") + QByteArray::number(cuantas) + "\r\n";
    const QDateTime gmt = Ahora().addSecs(-3600);
    for (int i = 0; i < cuantas; ++i, ++siguiente) {
        const Eleccion e = Elegida(n, siguiente % kElegidos, kormant);
        b += LineaRegistroM2MBench(siguiente, QStringLiteral("V100"), e.lector, e.punto, gmt, siguiente, 1).toLatin1() + "\r\n";
    }
    b += ";FIN\r\n";
    return f.write(b) == b.size();
}

// The floor's reply of `cuantas` readings: wall time and round trips.
bool SueloRecibida(const QString& cadena, const RelevoContado* relevo, int n, int cuantas, int& siguiente, double& ms,
                   long long& idas, bool kormant)
{
    SueloFbclient suelo(cadena);
    QElapsedTimer t;
    t.start();
    const long long antes = relevo ? relevo->idasYVueltas() : 0;
    SueloFbclient::Sentencia& lectura = suelo.preparar(
        kormant ? "update or insert into hcaps (id, series, reader, datetime, button, rorder, utc, localdatetime, man, rcs) "
                  "values (0, ?, ?, ?, ?, ?, ?, ?, 'F', ?)"
                : "update or insert into hcaps (id, series, reader, datetime, button, rorder, utc, localdatetime, readername, "
                  "rcs) values (0, ?, ?, ?, ?, ?, ?, ?, 'Lector', ?)");
    SueloFbclient::Sentencia& servicio = suelo.preparar(
        kormant ? "select first 1 s.service from br_services s join br_ops o on o.service = s.service "
                  "where s.client = ? and s.identoper = 3 and s.bractive = 'T' and s.wday = ? and o.op = ?"
                : "select first 1 s.service from br_buttons b join br_services s on s.service = b.service "
                  "where b.button = ? and s.bractive = 'T' and s.wday = ?");
    SueloFbclient::Sentencia& control = suelo.preparar("update br_control set lastcontact = ? where service = ? and cdate = ?");
    SueloFbclient::Sentencia& evento = suelo.preparar(
        "insert into br_events (client, service, type, event, tel, datetime) values (?, ?, 2, ?, ?, current_timestamp)");
    const QDateTime ahora = Ahora();
    const QDateTime gmt = ahora.addSecs(-3600);
    for (int i = 0; i < cuantas; ++i, ++siguiente) {
        const Eleccion e = Elegida(n, siguiente % kElegidos, kormant);
        lectura.texto(0, QStringLiteral("V101"));
        lectura.entero(1, e.lector);
        lectura.fechaHora(2, gmt);
        lectura.entero(3, e.punto);
        lectura.entero(4, siguiente);
        lectura.entero(5, 1);
        lectura.fechaHora(6, ahora);
        lectura.entero(7, 0);
        if (kormant) {
            servicio.entero(0, e.cliente);
            servicio.entero(1, ahora.date().dayOfWeek());
            servicio.entero(2, kOperario);
        } else {
            servicio.entero(0, e.punto);
            servicio.entero(1, ahora.date().dayOfWeek());
        }
        if (!lectura.ejecutar() || !servicio.ejecutar() || servicio.devuelto() != e.servicio)
            return false;
        control.fechaHora(0, ahora);
        control.entero(1, e.servicio);
        control.fecha(2, ahora.date());
        evento.entero(0, e.cliente);
        evento.entero(1, e.servicio);
        evento.texto(2, QStringLiteral("Contacto en servicio"));
        evento.texto(3, QStringLiteral("lector %1").arg(e.lector));
        if (!control.ejecutar() || !evento.ejecutar())
            return false;
    }
    if (!suelo.confirmar())
        return false;
    ms = WallMs(t);
    idas = (relevo ? relevo->idasYVueltas() : 0) - antes;
    return true;
}

// One database of n services, read through `cadena` (the relay's, or the
// file itself when `relevo` is null).
bool MedirRecibida(const QString& ruta, const QString& cadena, const RelevoContado* relevo, int n, bool kormant, Recibida& m)
{
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, cadena, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const QString fichero = QFileInfo(ruta).absolutePath() + QStringLiteral("/respuesta.m2m");
    central::RecepcionM2M::Entorno e;
    e.serie = QStringLiteral("V123");
    e.tipodatos = kormant ? central::kKormant : central::kKorsec;
    e.nombrePC = QStringLiteral("BENCH");
    e.onlinecpos = true;
    central::OpcionesRecepcionHTTP op;
    op.alerta = [&m](const QString& t) {
        std::fprintf(stderr, "alerta: %s\n", qPrintable(t.left(300)));
        m.bien = false;
    };
    static int siguiente = 1;   // record ids and orders: every reading is a new one
    const auto respuesta = [&](int cuantas, double& ms, double& idas) {
        if (!EscribirRespuestaBench(fichero, n, cuantas, siguiente, kormant))
            return false;
        const long long antes = relevo ? relevo->idasYVueltas() : 0;
        QElapsedTimer t;
        t.start();
        central::RecepcionM2M r(ConexionPrincipal(), e, op);
        const central::ResultadoRespuestaHTTP res = r.ProcesarRespuestaHTTP(fichero, false);
        ms = WallMs(t) / cuantas;
        idas = double((relevo ? relevo->idasYVueltas() : 0) - antes) / cuantas;
        if (res.guardados != cuantas || res.fallo) {
            std::printf("  ! the reception stored %d of %d (%s)\n", res.guardados, cuantas, qPrintable(res.mensaje.left(200)));
            m.bien = false;
        }
        return true;
    };
    double ms = 0, idas = 0;
    for (int i = 0; i < 2; ++i)   // the server's cache warmed
        if (!respuesta(kElegidos, ms, idas))
            return false;
    {
        Transaccion t(ConexionPrincipal());
        Ejecutar(ConexionPrincipal(), QStringLiteral("delete from br_events"));
        t.confirmar();
    }
    std::vector<double> v, vi;
    for (int i = 0; i < kGrandes; ++i) {
        if (!respuesta(kGrande, ms, idas))
            return false;
        v.push_back(ms);
        vi.push_back(idas);
    }
    m.ms = Mediana(v);
    m.idas = Mediana(vi);
    v.clear();
    vi.clear();
    for (int i = 0; i < kSueltas; ++i) {
        if (!respuesta(1, ms, idas))
            return false;
        v.push_back(ms);
        vi.push_back(idas);
    }
    m.msSola = Mediana(v);
    m.idasSola = Mediana(vi);
    // Every reading booked its contact (event 2) on its service.
    const int lecturas = kGrandes * kGrande + kSueltas;
    const int eventos = ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*) from br_events where type = 2 and service > 0")).toInt();
    const int todos = ValorUnico(ConexionPrincipal(), QStringLiteral("select count(*) from br_events")).toInt();
    if (eventos != lecturas || todos != lecturas) {
        std::printf("  ! %d contact events (%d events) for %d readings\n", eventos, todos, lecturas);
        m.bien = false;
    }
    prueba::CerrarConexiones({kConexionPrincipal});

    // The floor, on its own attachment.
    long long idasSuelo = 0;
    v.clear();
    vi.clear();
    std::vector<double> vs, vsi;
    for (int i = 0; i < kGrandes; ++i) {
        if (!SueloRecibida(cadena, relevo, n, kGrande, siguiente, ms, idasSuelo, kormant))
            return false;
        v.push_back(ms / kGrande);
        vi.push_back(double(idasSuelo) / kGrande);
    }
    for (int i = 0; i < kSueltas; ++i) {
        if (!SueloRecibida(cadena, relevo, n, 1, siguiente, ms, idasSuelo, kormant))
            return false;
        vs.push_back(ms);
        vsi.push_back(double(idasSuelo));
    }
    m.suelo = Mediana(v);
    m.idasSuelo = Mediana(vi);
    m.sueloSola = Mediana(vs);
    m.idasSueloSola = Mediana(vsi);
    return true;
}

bool MedirRecibidas(const QString& carpetaBase)
{
    ServidorFirebirdPrueba servidor;
    if (!servidor.iniciar()) {
        std::fprintf(stderr, "private server: %s\n", qPrintable(servidor.error()));
        return false;
    }
    RelevoContado relevo(servidor.puerto());
    if (!relevo.iniciar()) {
        std::fprintf(stderr, "relay: cannot listen\n");
        return false;
    }
    bool bien = true;
    for (bool kormant : {true, false}) {
        if (kormant)
            std::printf("KORMANT presence reading received (RecepcionM2M::ProcesarRespuestaHTTP, contacts on), wall time and "
                        "round trips per reading; round trips counted by a relay between the program and the server, one each "
                        "time the server answers after the program spoke. Floor: the reading stored, the worker's service "
                        "found by one select, its control row and event written, by the client library alone, each statement "
                        "prepared once per reply, one transaction per reply.\n");
        else
            std::printf("KORSEC security reading received (the same, the settings' own information template on, no "
                        "information phone). Floor: the reading stored, the point's service of today found by one select, "
                        "its control row and event written, by the client library alone, as above.\n");
        for (int n : {1000, 10000}) {
            const QString carpeta = carpetaBase + QStringLiteral("/recibida-%1-%2").arg(kormant ? "m" : "s").arg(n);
            QDir().mkpath(carpeta);
            const QString ruta = AbrirBaseBench(carpeta, kormant ? quorvex::M : quorvex::S);
            if (ruta.isEmpty())
                return false;
            {
                QSqlDatabase db = ConexionPrincipal();
                if (!Alta(db, n, kormant))
                    return false;
                Transaccion t(db);
                for (int j = 0; j < kElegidos; ++j)
                    Ejecutar(db, QStringLiteral("insert into readers (series, code, name) values ('V100', ?, ?)"),
                             {1 + j, QStringLiteral("Lector %1").arg(1 + j)});
                t.confirmar();
            }
            prueba::CerrarConexiones({kConexionPrincipal});
            for (bool porServidor : {true, false}) {
                Recibida m;
                const QString cadena = porServidor ? QStringLiteral("127.0.0.1/%1:%2").arg(relevo.puerto()).arg(ruta) : ruta;
                if (!MedirRecibida(ruta, cadena, porServidor ? &relevo : nullptr, n, kormant, m))
                    return false;
                // The reading's own round trips: what a reading adds to a reply
                // (the reply's own, its transaction, session row, statements'
                // preparing, position and commit, are those of a reply of one).
                const double propias = (m.idas * kGrande - m.idasSola) / (kGrande - 1);
                const double propiasSuelo = (m.idasSuelo * kGrande - m.idasSueloSola) / (kGrande - 1);
                const bool dentro = m.ms < kMetaMs && propias <= kMetaIdas;
                if (porServidor)
                    std::printf("  %6d services, through the server: in a reply of %d %.3f ms and %.2f round trips, %.2f of "
                                "them the reading's own (floor %.3f ms and %.2f round trips, %.2f its reading's own; %.2f "
                                "times the floor's time); alone in its reply %.3f ms and %.0f round trips (floor %.3f ms and "
                                "%.0f); goal in a reply < %.1f ms and <= %.0f round trips of its own: %s%s\n",
                                n, kGrande, m.ms, m.idas, propias, m.suelo, m.idasSuelo, propiasSuelo,
                                m.suelo > 0 ? m.ms / m.suelo : 0.0, m.msSola, m.idasSola, m.sueloSola, m.idasSueloSola,
                                kMetaMs, kMetaIdas, dentro ? "met" : "NOT MET",
                                m.bien ? "" : "; BUT A READING WAS NOT BOOKED AS EXPECTED");
                else
                    std::printf("  %6d services, embedded: in a reply of %d %.3f ms (floor %.3f ms, %.2f times); alone in "
                                "its reply %.3f ms (floor %.3f ms)%s\n",
                                n, kGrande, m.ms, m.suelo, m.suelo > 0 ? m.ms / m.suelo : 0.0, m.msSola, m.sueloSola,
                                m.bien ? "" : "; BUT A READING WAS NOT BOOKED AS EXPECTED");
                std::fflush(stdout);
                bien = bien && m.bien && (!porServidor || dentro);
            }
        }
    }
    return bien;
}

}  // namespace

int main(int argc, char** argv)
{
    FijarZonaHoraria();   // as KorCentral does at start-up
    QCoreApplication app(argc, argv);
    central::enlace_datos = true;
    central::PublicarAjustes();
    QTemporaryDir dir;
    // "recibida": only the received reading; "contactos": only the contact processing.
    const QString parte = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    bool bien = true;
    if (parte != QLatin1String("contactos"))
        bien = MedirRecibidas(dir.path());
    if (parte == QLatin1String("recibida"))
        return bien ? 0 : 1;
    const int tamanos[] = {1000, 10000, 40000};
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
