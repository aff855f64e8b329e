/*
 * Runs the regs4pc procedure for a period and turns each of its records into a FilaRegs4pc. The
 * base template decides between a thread and the caller's connection, and calls back here for the
 * conversion. Column positions are looked up once, from the first record, and every later row is
 * read by index.
 */
#include "kormant/presence/lector_regs4pc.h"

#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <optional>

namespace {

namespace aw = analisis_presencia_walk;

const QString& SqlRegs4pcLector()
{
    // The three markers are bound by position: start, end and minimum presence, in the order the
    // constructor lists them.
    static const QString s = QStringLiteral(
        "select reader, worker, datetime, rorder, turn, cut, rtype, button, client, service, interval, "
        "prevcli, vacation, vacatext, comments, man, workername, clientname "
        "from regs4pc(?, ?, ?, 0)");
    return s;
}

int ColumnaRegs4pcLector(const QSqlRecord& r, const char* nombre)
{
    // indexOf gives -1 for an unknown name; failing here keeps a bad index from reaching the row
    // reads.
    const int i = r.indexOf(QLatin1String(nombre));
    if (i < 0)
        throw ErrorBaseDatos(QStringLiteral("Falta la columna ") + QLatin1String(nombre) + QStringLiteral(" en regs4pc"));
    return i;
}

struct ColumnasRegs4pcLector {
    int reader, worker, datetime, rorder, turn, cut, rtype, button, client, service, interval, prevcli, comments, man,
        workername, clientname;
    explicit ColumnasRegs4pcLector(const QSqlRecord& r)
        : reader(ColumnaRegs4pcLector(r, "reader")), worker(ColumnaRegs4pcLector(r, "worker")),
          datetime(ColumnaRegs4pcLector(r, "datetime")), rorder(ColumnaRegs4pcLector(r, "rorder")),
          turn(ColumnaRegs4pcLector(r, "turn")), cut(ColumnaRegs4pcLector(r, "cut")),
          rtype(ColumnaRegs4pcLector(r, "rtype")), button(ColumnaRegs4pcLector(r, "button")),
          client(ColumnaRegs4pcLector(r, "client")), service(ColumnaRegs4pcLector(r, "service")),
          interval(ColumnaRegs4pcLector(r, "interval")), prevcli(ColumnaRegs4pcLector(r, "prevcli")),
          comments(ColumnaRegs4pcLector(r, "comments")), man(ColumnaRegs4pcLector(r, "man")),
          workername(ColumnaRegs4pcLector(r, "workername")), clientname(ColumnaRegs4pcLector(r, "clientname"))
    {
    }
};

void LeerFilaRegs4pc(const QSqlQuery& q, const ColumnasRegs4pcLector& c, aw::FilaRegs4pc& f)
{
    // When the select runs on the caller's connection, `f` is the caller's own row and may hold
    // the previous record, so each field is assigned, null date included.
    f.reader = q.value(c.reader).toInt();
    f.worker = q.value(c.worker).toInt();
    const QVariant fh = q.value(c.datetime);
    if (fh.isNull()) {
        f.fecha = QDate();
        f.hora = QTime();
        f.serial = 0;
    } else {
        const QDateTime dt = fh.toDateTime();
        f.fecha = dt.date();
        f.hora = dt.time();
        // Whole days since FechaBase() plus the fraction of the day: 18:00 is 64800000 ms, which
        // adds 0.75.
        f.serial = double(FechaBase().daysTo(f.fecha)) + f.hora.msecsSinceStartOfDay() / 86400000.0;
    }
    f.rorder = q.value(c.rorder).toInt();
    f.turn = q.value(c.turn).toInt();
    f.cut = q.value(c.cut).toInt();
    const QString tipo = q.value(c.rtype).toString();
    // Only the first letter counts, in upper case; empty text gives a null QChar, since at(0)
    // needs at least one character.
    f.rtype = tipo.isEmpty() ? QChar() : tipo.at(0).toUpper();
    f.button = q.value(c.button).toLongLong();
    f.client = q.value(c.client).toInt();
    f.service = q.value(c.service).toInt();
    f.interval = q.value(c.interval).toDouble();
    f.prevcli = q.value(c.prevcli).toInt();
    f.comments = TextoBD(q.value(c.comments));
    f.man = BooleanoBD(q.value(c.man));
    f.workername = TextoBD(q.value(c.workername));
    f.clientname = TextoBD(q.value(c.clientname));
}

}  // namespace

TLectorRegs4pc::TLectorRegs4pc(QSqlDatabase db, const QDateTime& desde, const QDateTime& hasta, int presenciaMinima,
                               bool enParalelo)
    : TLectorFilasHilo(db, SqlRegs4pcLector(), {desde, hasta, presenciaMinima},
                       [](const QSqlRecord& r) -> Conversor {
                           // The positions are captured by value because the converter outlives
                           // this call.
                           const ColumnasRegs4pcLector c(r);
                           return [c](const QSqlQuery& q, aw::FilaRegs4pc& f) { LeerFilaRegs4pc(q, c, f); };
                       },
                       enParalelo)
{
}
