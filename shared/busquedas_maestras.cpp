/*
 * Answers which turn, client or worker applies on a date, and checks whether a reader or point may
 * be given a new owner. The owner lookups all end in one helper that calls a stored procedure, on
 * the caller's prepared statements when given or on a query of its own; the overloads without a
 * connection use the main one. That helper and the cut search report a database error and answer
 * false, while the other functions let it reach their caller. The assignment check talks to the
 * user, and its true means "do not assign".
 */
#include "shared/busquedas_maestras.h"

#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"

#include <QSqlQuery>

#include <optional>

// The newest row that starts on or before the date wins. With rows from 1 March and 1 June, 15 May
// gives the March turn, and a date before 1 March gives 0.
int TurnoOperarioFecha(int guard, const QDate& date)
{
    const QVariant v = ValorUnico(ConexionPrincipal(),
                                  QStringLiteral("select first 1 turn from workerturns where worker = ? and dini <= ? order by dini desc"),
                                  {guard, date});
    return v.isValid() ? v.toInt() : 0;
}

bool BuscarCorteTurno(int shift, const QDateTime& from, const QDateTime& to)
{
    // Only the times of day of from and to are used, never their dates, so the window is always
    // shorter than a day.
    QString sql = QStringLiteral("select hini from turndet where turn = ? and cut = 'T'");
    // A window from 22:00 to 06:00 has from > to and takes cuts after 22:00 or before 06:00,
    // without the two ends. One from 08:00 to 14:00 uses between, which includes both ends.
    if (from.time() > to.time())
        sql += QStringLiteral(" and ( hini > ? or hini < ?)");
    else
        sql += QStringLiteral(" and hini between ? and ?");
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), sql, {shift, from.time(), to.time()});
        return Siguiente(q);
    } catch (const std::exception& e) {
        // The caller gets the same false as for a turn without a cut; only the alert, which
        // carries the SQL text, tells the two apart.
        AlertaProgramacion(QStringLiteral("Error en BuscarCorteTurno:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        return false;
    }
}

namespace {
bool asignacion(QSqlDatabase db, const char* procedimiento, const char* rutina, const QVariant& numero, const QDate& date,
                int& client, int& guard, SentenciasPreparadas* sentencias)
{
    // Cleared before the query, so a caller that reuses its variables does not keep the owner of
    // an earlier lookup.
    client = 0;
    guard = 0;
    try {
        // A procedure name cannot be bound as a parameter, so it is put into the text; the callers
        // below pass only fixed names. The number and the date are bound.
        const QString sql = QStringLiteral("select cli, op from %1(?, ?)").arg(QLatin1String(procedimiento));
        std::optional<QSqlQuery> propia;
        QSqlQuery* q = nullptr;
        // A prepared query stays with sentencias and is only pointed at, and db is not used then.
        // Otherwise propia holds the query, so that q stays valid until the row has been read.
        if (sentencias) {
            q = &sentencias->Ejecutar(sql, {numero, date});
        } else {
            propia.emplace(Ejecutar(db, sql, {numero, date}));
            q = &*propia;
        }
        if (Siguiente(*q)) {
            client = q->value(0).toInt();
            guard = q->value(1).toInt();
        }
        // One of the two is enough: client 12 and guard 0 is an owner. A row with both at 0 counts
        // the same as no row.
        return client + guard > 0;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en %1:\r").arg(QLatin1String(rutina)) + QString::fromUtf8(e.what()));
        // The error may come after client was already filled, so both are cleared again.
        client = 0;
        guard = 0;
        return false;
    }
}
}  // namespace

bool AsignacionLectorFecha(QSqlDatabase db, int reader, const QDate& date, int& client, int& guard,
                           SentenciasPreparadas* sentencias)
{
    return asignacion(db, "assignofreader", "AsignacionLectorFecha", reader, date, client, guard, sentencias);
}

bool AsignacionPuntoFecha(QSqlDatabase db, qint64 point, const QDate& date, int& client, int& guard,
                          SentenciasPreparadas* sentencias)
{
    return asignacion(db, "assignofbutton", "AsignacionPuntoFecha", point, date, client, guard, sentencias);
}

bool AsignacionLectorFecha(int reader, const QDate& date, int& client, int& guard)
{
    return AsignacionLectorFecha(ConexionPrincipal(), reader, date, client, guard);
}

bool AsignacionPuntoFecha(qint64 point, const QDate& date, int& client, int& guard)
{
    return AsignacionPuntoFecha(ConexionPrincipal(), point, date, client, guard);
}

bool ComprobarAsignacionLectorPunto(int reader, qint64 point, const QDate& date)
{
    // The number that is not in use must be below 1, as the two wrappers at the end pass it; a
    // call with both or neither only shows a message.
    if (reader > 0 && point > 0) {
        MostrarMensaje(QStringLiteral("Llamada incorrecta a ComprobarAsignacionLectorPunto:\rAmbos elementos tienen valor mayor que 0."), 3, 0);
        return false;
    }
    if (reader < 1 && point < 1) {
        MostrarMensaje(QStringLiteral("Llamada incorrecta a ComprobarAsignacionLectorPunto:\rAmbos elementos son 0."), 3, 0);
        return false;
    }
    const bool esLector = point < 1;
    const QString columna = esLector ? QStringLiteral("reader") : QStringLiteral("button");
    const QString etiqueta = esLector ? QStringLiteral("Lector") : QStringLiteral("Punto");
    const qint64 n = esLector ? reader : point;
    QSqlDatabase db = ConexionPrincipal();

    // A point that belongs to a service or a break is refused with a message and no question.
    // Readers skip both queries.
    if (!esLector) {
        QSqlQuery s = Ejecutar(db, QStringLiteral("select b.service, s.name from servicebuttons b join services s on b.service = s.code where button = ?"), {n});
        if (Siguiente(s)) {
            MostrarMensaje(QStringLiteral("El punto %1 ya está asignado al servicio \"%2\", por lo que no puede\rasignarlo de nuevo.")
                               .arg(n).arg(TextoBD(s.value(1))),
                           1, 0);
            return true;
        }
        QSqlQuery c = Ejecutar(db, QStringLiteral("select a.break, b.name from breakbuttons a join breaks b on a.break = b.code where a.button = ?"), {n});
        if (Siguiente(c)) {
            MostrarMensaje(QStringLiteral("El punto %1 ya está asignado al corte \"%2\", por lo que no puede\rasignarlo de nuevo.")
                               .arg(n).arg(TextoBD(c.value(1))),
                           1, 0);
            return true;
        }
    }

    // The left joins keep the assignment even when its client or worker no longer has a row. The
    // column name is one of the two literals chosen above, so it can go into the text.
    QSqlQuery a = Ejecutar(db,
                           QStringLiteral("select first 1 a.client, a.worker, a.dtini, c.name as clientname, w.name as workername from assigns a "
                                          "left join clients c on a.client = c.code left join workers w on a.worker = w.code where %1 = ? "
                                          "and dtini <= ? order by dtini desc")
                               .arg(columna),
                           {n, date});
    if (!Siguiente(a))
        return false;
    const int cliente = a.value(0).toInt();
    const int operario = a.value(1).toInt();
    // The newest assignment names nobody, so the reader or point is free, even if an older row had
    // an owner.
    if (cliente < 1 && operario < 1)
        return false;
    const QString titular = cliente >= 1 ? QStringLiteral("Cliente ") + TextoBD(a.value(3)) : QStringLiteral("Operario ") + TextoBD(a.value(4));
    const QString desde = a.value(2).toDate().toString(QStringLiteral("dd/MM/yyyy"));
    const int r = MostrarMensaje(QStringLiteral("El %1 nº %2 está asignado actualmente al %3, desde el día %4.\r¿Desea seguir con la nueva asignación?")
                                     .arg(etiqueta)
                                     .arg(n)
                                     .arg(titular, desde),
                                 1, 1);
    // Only the answer 6 lets the new assignment go on; any other answer returns true and stops it.
    return r != 6;
}

bool ComprobarAsignacionLector(int reader, const QDate& date) { return ComprobarAsignacionLectorPunto(reader, 0, date); }
bool ComprobarAsignacionPunto(qint64 point, const QDate& date) { return ComprobarAsignacionLectorPunto(0, point, date); }
