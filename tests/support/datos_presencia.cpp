/*
 * Fills a test database in two stages. The master rows go in first, in one transaction, and their
 * generated codes are collected in DatosPresencia; the readings are then derived from those lists
 * and from the fixed reader and point numbers, and written in bulk. Single-row helpers for
 * hand-made fixtures share the same statement runner, and the assignment helper also serves the
 * first stage.
 */
#include "tests/support/datos_presencia.h"

#include "shared/bd.h"
#include "shared/escritor_lecturas.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <random>

namespace prueba {

namespace {

// Runs one statement with bound values; when it returns a row, its first
// column goes into `codigo`.
bool ejecutarDatosPresencia(QSqlDatabase db, const QString& sql, const QVariantList& valores, QString& error,
                            int* codigo = nullptr)
{
    QSqlQuery q(db);
    // Both failure texts carry the SQL, so a failing fixture shows which of the many statements
    // broke.
    if (!q.prepare(sql)) {
        error = q.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return false;
    }
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (!q.exec()) {
        error = q.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
        return false;
    }
    if (codigo) {
        // A caller that asks for a code must get a row: an insert without its "returning" clause
        // fails here instead of passing on a code of 0.
        if (!Siguiente(q)) {
            error = QStringLiteral("Sin código devuelto [") + sql + QLatin1Char(']');
            return false;
        }
        *codigo = q.value(0).toInt();
    }
    return true;
}

// The blocks run in order of dependency: the zone before clients and guards, services before the
// guards that default to one, the shift before its assignment, clients before journeys and
// contracts. An early false leaves the transaction open, and the caller rolls it back.
bool maestrosPresencia(QSqlDatabase db, const OpcionesDatosPresencia& o, DatosPresencia& d, QString& error)
{
    // Assignments start 30 days before the first reading, so they are in force on each day
    // generated: readings from 1 March 2026 have assignments from 30 January.
    const QDate desdeAsig = d.desde.addDays(-30);
    int zona = 0;
    if (!ejecutarDatosPresencia(db, "insert into zones (name) values (?) returning code", {QStringLiteral("Zona 1")},
                                error, &zona))
        return false;
    // There is no where clause, so each row of configqx takes the serial. It is the same one the
    // readings carry in `series`.
    if (!ejecutarDatosPresencia(db, "update configqx set nserie = ?", {o.serie}, error))
        return false;

    for (int i = 0; i < o.servicios; ++i) {
        int codigo = 0;
        // Names count from 1 and points from 0: the first service is "Servicio 1", costs 10.0 and
        // owns point 20000; the second costs 11.0 and owns 20001. The contract line below repeats
        // the name "Servicio 1" as text, so the two must change together.
        if (!ejecutarDatosPresencia(db,
                                    "insert into services (name, description, price, pricemode) values (?, ?, ?, 0) "
                                    "returning code",
                                    {QStringLiteral("Servicio %1").arg(i + 1), QStringLiteral("Servicio de prueba"),
                                     10.0 + i},
                                    error, &codigo)
            || !ejecutarDatosPresencia(db, "insert into servicebuttons (service, button) values (?, ?)",
                                       {codigo, kPrimerPuntoServicio + i}, error))
            return false;
        d.servicios << codigo;
    }
    for (int i = 0; i < o.cortes; ++i) {
        int codigo = 0;
        if (!ejecutarDatosPresencia(db, "insert into breaks (name) values (?) returning code",
                                    {QStringLiteral("Corte %1").arg(i + 1)}, error, &codigo)
            || !ejecutarDatosPresencia(db, "insert into breakbuttons (break, button) values (?, ?)",
                                       {codigo, kPrimerPuntoCorte + i}, error))
            return false;
        d.cortes << codigo;
    }
    for (int i = 0; i < o.clientes; ++i) {
        int codigo = 0;
        // A client's assignment has worker 0 and reader 0, while a guard's, further down, has
        // client 0 and point 0. InsertarAsignacion uses this same connection, so its row belongs
        // to the open transaction and goes with it on a rollback.
        if (!ejecutarDatosPresencia(db,
                                    "insert into clients (name, altcode, zone, disabled, nopres, journeypres) "
                                    "values (?, ?, ?, 'F', 'F', 'F') returning code",
                                    {QStringLiteral("Cliente %1").arg(i + 1), QStringLiteral("C%1").arg(i + 1), zona},
                                    error, &codigo)
            || !InsertarAsignacion(db, codigo, 0, desdeAsig, 0, kPrimerPuntoCliente + i, &error))
            return false;
        d.clientes << codigo;
    }
    if (o.turnos) {
        // A day shift 07:00-15:00 whose working day ends at the cut hour 05:00.
        int turno = 0;
        if (!ejecutarDatosPresencia(db,
                                    "insert into turns (name, almin, almax, dayalarms, checkweektime) "
                                    "values (?, 8, 6, 'F', 'F') returning code",
                                    {QStringLiteral("Turno diurno")}, error, &turno)
            || !ejecutarDatosPresencia(db, "insert into turndet (turn, hini, hend, cut) values (?, ?, ?, 'F')",
                                       {turno, QTime(7, 0), QTime(15, 0)}, error)
            || !ejecutarDatosPresencia(db, "insert into turndet (turn, hini, hend, cut) values (?, ?, null, 'T')",
                                       {turno, QTime(5, 0)}, error))
            return false;
        d.turnos << turno;
    }
    for (int i = 0; i < o.operarios; ++i) {
        int codigo = 0;
        // Without services the guard's default service is 0, as first() must not be called on an
        // empty list.
        const QVariant defecto = d.servicios.isEmpty() ? QVariant(0) : QVariant(d.servicios.first());
        if (!ejecutarDatosPresencia(db,
                                    "insert into workers (name, altcode, zone, defservice, whcost, jhcost, disabled, "
                                    "turns, journeypres, nightcut) values (?, ?, ?, ?, 12.5, 8, 'F', ?, 'F', 'F') "
                                    "returning code",
                                    {QStringLiteral("Operario %1").arg(i + 1), QStringLiteral("O%1").arg(i + 1), zona,
                                     defecto, QString::fromLatin1(o.turnos ? "T" : "F")},
                                    error, &codigo)
            || !InsertarAsignacion(db, 0, codigo, desdeAsig, kPrimerLector + i, 0, &error))
            return false;
        // `turns` in the guard's row and this assignment depend on the same option, so a guard
        // marked 'T' has a shift from the day its reader is assigned. first() is valid because the
        // block above added the shift.
        if (o.turnos
            && !ejecutarDatosPresencia(db, "insert into workerturns (worker, dini, turn) values (?, ?, ?)",
                                       {codigo, desdeAsig, d.turnos.first()}, error))
            return false;
        d.operarios << codigo;
    }
    if (o.traslados) {
        // Links each client to the next in one direction only: 4 clients give 3 journeys, and
        // fewer than 2 give none. The duration is a fraction of a day, 15 minutes out of 1440.
        for (int i = 0; i + 1 < d.clientes.size(); ++i)
            if (!ejecutarDatosPresencia(db,
                                        "insert into journeys (orig, dest, duration, margin, hiscount) "
                                        "values (?, ?, ?, 10, 0)",
                                        {d.clientes[i], d.clientes[i + 1], 15.0 / 1440.0}, error))
                return false;
    }
    // The holiday falls on the second day, so a single day of readings gets none.
    if (o.festivos && o.dias > 1) {
        const QDate festivo = d.desde.addDays(1);
        if (!ejecutarDatosPresencia(db,
                                    "insert into calendar (cyear, cdate, type, name, company) values (?, ?, 4, ?, 'T')",
                                    {festivo.year(), festivo, QStringLiteral("Fiesta de empresa")}, error))
            return false;
    }
    // The contract line needs a client and a service to point at; without either, no contract is
    // made and that is not an error. The contract runs from the start of the assignments to 365
    // days after the first reading, so it covers the readings of any run up to a year.
    if (o.contratos && !d.clientes.isEmpty() && !d.servicios.isEmpty()) {
        int contrato = 0;
        if (!ejecutarDatosPresencia(db,
                                    "insert into contracts (client, dini, dend, active, expired) "
                                    "values (?, ?, ?, 'T', 'F') returning code",
                                    {d.clientes.first(), desdeAsig, d.desde.addDays(365)}, error, &contrato)
            || !ejecutarDatosPresencia(db,
                                       "insert into contrdet (contract, service, servicename, worker, times, pernum, "
                                       "period, duration, price, pricemode) values (?, ?, ?, 0, 1, 1, 1, 1, 25, 1)",
                                       {contrato, d.servicios.first(), QStringLiteral("Servicio 1")}, error))
            return false;
        d.contratos << contrato;
    }
    return true;
}

// The rounds: each guard works a day in slots, one visit a slot (entry, a
// service reading, exit); the second slot of a day is a cut when there are
// cut points. With a target, slots shrink so the readings fit in the days.
bool lecturasPresencia(QSqlDatabase db, const OpcionesDatosPresencia& o, DatosPresencia& d, QString& error)
{
    // Having nobody to make rounds, nowhere to go or no days counts as success, with `lecturas`
    // left at 0, even when a target was set.
    if (d.operarios.isEmpty() || d.clientes.isEmpty() || o.dias < 1)
        return true;
    // One generator feeds all the choices in sequence. Adding, removing or reordering a call to
    // `entre` changes the data that follows it for the same seed.
    std::mt19937 azar(o.semilla);
    auto entre = [&azar](int a, int b) { return std::uniform_int_distribution<int>(a, b)(azar); };

    int visitas = std::max(1, o.visitasPorDia);
    if (o.lecturasObjetivo > 0) {
        const qint64 porVisita = o.servicios > 0 ? 3 : 2;
        // For a million readings, 50 guards and 30 days with services, this is 50 * 30 * 3 = 4500;
        // the division rounds up to 223 and the extra visit makes 224.
        const qint64 huecos = qint64(d.operarios.size()) * o.dias * porVisita;
        // One visit more than the share: the cut visit has no service reading.
        visitas = int(std::max<qint64>(1, (o.lecturasObjetivo + huecos - 1) / huecos + 1));
    }
    // Shares 16 hours among the visits, within 4 to 120 minutes: 3 visits would get 320 and are
    // held to 120, while 224 get 960 / 224 = 4.
    const int hueco = std::max(4, std::min(120, 16 * 60 / visitas));   // minutes a visit takes

    EscritorLecturas escritor(DestinoDeConexion(db));
    FilaLectura f;
    f.id = 0;
    f.series = o.serie;
    f.utc = 0;
    qint64 escritas = 0;
    // The row `f` is reused: only reader, point, times and order change between calls, while id,
    // series and utc keep the values set above. As utc is 0, both times are the same.
    auto escribir = [&](int lector, qint64 punto, const QDateTime& local, int orden) {
        f.reader = lector;
        f.button = punto;
        f.localdatetime = local;
        f.datetime = local;
        f.rorder = orden;
        if (!escritor.Escribir(f, error))
            return false;
        ++escritas;
        // Confirms in batches of 100000 so that the pending rows stay bounded however large the
        // target is.
        if (escritor.Pendientes() >= 100000 && !escritor.Confirmar(error))
            return false;
        return true;
    };

    for (int dia = 0; dia < o.dias; ++dia) {
        const QDate fecha = d.desde.addDays(dia);
        for (int i = 0; i < d.operarios.size(); ++i) {
            const int lector = kPrimerLector + i;
            // The order restarts at 1 for each guard and day and grows with each reading written.
            int orden = 0;
            // Staggers the guards' first slots within the hour from 06:00: guard 0 starts at
            // 06:00, guard 1 at 06:07, and guard 9 at 06:03, since 63 wraps at 60.
            QDateTime t(fecha, QTime(6, 0).addSecs(60 * ((i * 7) % 60)));
            for (int v = 0; v < visitas; ++v) {
                if (o.lecturasObjetivo > 0 && escritas >= o.lecturasObjetivo)
                    break;
                // Moves the entry by up to an eighth of the slot, 0 to 15 minutes for a slot of
                // 120. The shift is not added to `t`, so it does not build up over the day.
                const QDateTime inicio = t.addSecs(60 * entre(0, std::max(1, hueco / 8)));
                // Matters only when the slot is at its floor of 4 minutes: 300 visits need 1200
                // minutes, but 06:00 leaves 1080 until midnight. The visits that do not fit are
                // not written.
                if (inicio.date() != fecha)
                    break;
                // Cut types take turns by day: with 2 of them, day 0 uses point 30000, day 1 uses
                // 30001 and day 2 uses 30000 again. On other visits the client depends on guard
                // and visit number plus 0 or 1, so guard 1 on visit 0 with 4 clients goes to point
                // 10001 or 10002.
                const bool corte = v == 1 && o.cortes > 0;
                const qint64 punto = corte ? kPrimerPuntoCorte + (dia % o.cortes)
                                           : kPrimerPuntoCliente + ((i + v + entre(0, 1)) % d.clientes.size());
                // The stay takes 50 to 75 percent of the slot, 60 to 90 minutes out of 120.
                // Together with the largest shift of the entry it still fits in the slot, so a
                // guard's next entry never comes before this exit.
                const int estancia = std::max(2, hueco * entre(50, 75) / 100);
                // The last visit of a target may lack its service reading (two
                // readings left) or its exit (one left).
                const qint64 quedan = o.lecturasObjetivo > 0 ? o.lecturasObjetivo - escritas : 3;
                if (!escribir(lector, punto, inicio, ++orden))
                    return false;
                if (quedan == 1)
                    break;
                if (!corte && o.servicios > 0 && quedan >= 3) {
                    const qint64 servicio = kPrimerPuntoServicio + entre(0, o.servicios - 1);
                    // A third of the way into the stay, but at least one minute in: a stay of 2
                    // minutes gives 0, 1 and 2, so the three readings keep distinct, rising times.
                    if (!escribir(lector, servicio, inicio.addSecs(60 * std::max(1, estancia / 3)), ++orden))
                        return false;
                }
                if (!escribir(lector, punto, inicio.addSecs(60 * estancia), ++orden))
                    return false;
                t = t.addSecs(60 * hueco);
            }
        }
    }
    // Confirms what the last batch left pending. The count reaches `d.lecturas` only after this
    // succeeds.
    if (!escritor.Confirmar(error))
        return false;
    d.lecturas = escritas;
    return true;
}

}  // namespace

bool GenerarDatosPresencia(const QSqlDatabase& base, const OpcionesDatosPresencia& opciones, DatosPresencia& datos,
                           QString& error, bool lecturas)
{
    // QSqlDatabase is a handle, so this copy uses the caller's connection; it is needed because
    // transaction() and commit() are not const.
    QSqlDatabase db = base;
    // Discards whatever `datos` held. On failure it may already contain codes of rows that were
    // rolled back, so it should be read only after a true result.
    datos = DatosPresencia();
    datos.serie = opciones.serie;
    datos.desde = opciones.desde.isValid() ? opciones.desde : QDate(2026, 3, 1);
    // The last day is included: 2 days from 1 March end on 2 March. With `dias` at 0 or less it
    // equals the first day.
    datos.hasta = datos.desde.addDays(std::max(1, opciones.dias) - 1);
    if (!db.transaction()) {
        error = db.lastError().text();
        return false;
    }
    if (!maestrosPresencia(db, opciones, datos, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        error = db.lastError().text();
        db.rollback();
        return false;
    }
    // The master rows are already committed here, so a failure while writing readings leaves them
    // in the database.
    return !lecturas || lecturasPresencia(db, opciones, datos, error);
}

bool InsertarAsignacion(const QSqlDatabase& db, int cliente, int operario, const QDate& desde, int lector,
                        qint64 punto, QString* error)
{
    // The helper needs a string to write to, while the caller may pass null; the text is copied
    // only on failure, so a success leaves the caller's string as it was.
    QString e;
    const bool ok = ejecutarDatosPresencia(
        db, "insert into assigns (client, worker, dtini, reader, button) values (?, ?, ?, ?, ?)",
        {cliente, operario, desde, lector, punto}, e);
    if (error && !ok)
        *error = e;
    return ok;
}

bool InsertarLecturaPrueba(const QSqlDatabase& db, const QString& serie, int lector, qint64 punto,
                           const QDateTime& local, int orden, bool manual, QString* error)
{
    QString e;
    const bool ok = ejecutarDatosPresencia(
        db,
        "insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man) "
        "values (0, ?, ?, ?, ?, 0, ?, ?, ?)",
        {serie, lector, local, manual ? 0 : orden, local, punto, QString::fromLatin1(manual ? "T" : "F")}, e);
    if (error && !ok)
        *error = e;
    return ok;
}

bool EjecutarSqlPrueba(const QSqlDatabase& db, const QString& sql, int* codigo, QString* error)
{
    QString e;
    // With a null `codigo` a returned row is simply not read; with a pointer, a statement that
    // returns no row counts as a failure.
    const bool ok = ejecutarDatosPresencia(db, sql, {}, e, codigo);
    if (error && !ok)
        *error = e;
    return ok;
}

}  // namespace prueba
