/*
 * Queues a download request for the readers with a phone, at most once a day after a set time, and
 * keeps the schedule behind it. The schedule lives in `br_config` and the last run in `br_status`,
 * so computers on the same database share both. A check reads the two, stamps the run in a
 * committed transaction and only then fills the queue, which is the order that keeps the day to
 * one run. The outcome is written as an event, through the caller's writer when one is given.
 */
#include "korcentral/engine/descarga_masiva.h"

#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/tiempo_central.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QSqlQuery>

#include <exception>

namespace central {

namespace {

// Reads a database flag by its first non-blank character: "T", "true" or "y" are true, while "F",
// "1" or an empty text are false. The empty test must come first, as `at(0)` needs a character.
bool dmFlag(const QVariant& v)
{
    const QString t = TextoBD(v).trimmed();
    return !t.isEmpty() && QStringLiteral("TtYy").contains(t.at(0));
}

void dmEvento(QSqlDatabase db, const EscritorEventoMasiva& evento, const QString& texto)
{
    if (evento)
        evento(TipoEvento::FicherosYDescargas, texto);
    else
        EscribirEvento(db, 0, 0, TipoEvento::FicherosYDescargas, texto, {});
}

}  // namespace

// A missing row or a null column leaves the defaults set here. The form starts from 02:00 and 1
// day; the check starts from 00:00 and 0 days, and 0 makes RealizarDescargaMasiva apply no age
// filter.
ProgramaDescargaMasiva LeerProgramaDescargaMasiva(QSqlDatabase db, bool paraFormulario)
{
    ProgramaDescargaMasiva p;
    p.hora = paraFormulario ? QTime(2, 0) : QTime(0, 0);
    p.dias = paraFormulario ? 1 : 0;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select massdown, massdowntime, massdownexcl from br_config"));
    if (!Siguiente(q))
        return p;
    p.activa = dmFlag(q.value(0));
    if (!q.value(1).isNull())
        p.hora = q.value(1).toTime();
    if (!q.value(2).isNull())
        p.dias = q.value(2).toInt();
    return p;
}

void GuardarProgramaDescargaMasiva(QSqlDatabase db, const ProgramaDescargaMasiva& p)
{
    Transaccion t(db);
    // The flag is stored as "T" or "F", which dmFlag reads back. The time is rebuilt from hours,
    // minutes and seconds to drop the milliseconds.
    Ejecutar(db, QStringLiteral("update br_config set massdown = ?, massdowntime = ?, massdownexcl = ?"),
             {p.activa ? QStringLiteral("T") : QStringLiteral("F"), QTime(p.hora.hour(), p.hora.minute(), p.hora.second()),
              p.dias});
    t.confirmar();
}

// With the stamp null the check sees no earlier run, so an active schedule whose time has passed
// runs again, even on the same day.
void OlvidarUltimaDescargaMasiva(QSqlDatabase db)
{
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("update br_status set lastmassd = null"));
    t.confirmar();
}

int RealizarDescargaMasiva(QSqlDatabase db, int dias, const QDateTime& ahora, const EscritorEventoMasiva& evento)
{
    int n = 0;
    try {
        QString sql = QStringLiteral("select code, name, tel, lastcap from readers where (type = 'NG' or type = 'NP') "
                                     "and (tel is not null)");
        QVariantList valores;
        if (dias > 0) {
            sql += QStringLiteral(" and ((lastcap < ?) or (lastcap is null))");
            // The limit is midnight, not the current time: with `dias` 1 on the 10th it is the 9th
            // at 00:00, so a reader last captured on the 9th at 08:00 is left out and one from the
            // 8th is queued.
            valores << QDateTime(ahora.date().addDays(-dias), QTime(0, 0));
        }
        sql += QStringLiteral(" order by code");
        QSqlQuery q = Ejecutar(db, sql, valores);
        QStringList telefonos;
        while (Siguiente(q))
            telefonos << TextoBD(q.value(2));
        // The phones are collected and the query closed first, so no read is open on the
        // connection while the loop adds queue rows.
        q.finish();
        for (const QString& tel : telefonos) {
            // A row that cannot be queued is lost; the run goes on.
            if (NuevaDescargaCola(db, tel))
                ++n;
        }
        dmEvento(db, evento,
                 n > 0 ? QStringLiteral("Descarga masiva programada. Se han añadido %1 peticiones a la cola.").arg(n)
                       : QStringLiteral("Descarga masiva programada. No hay peticiones pendientes."));
    } catch (const ErrorBaseDatos& e) {
        // An error ends the run without reaching the caller; the requests counted until then are
        // still returned.
        AlertaProgramacion(QStringLiteral("Error en RealizarDescargaMasiva:\r") + e.texto());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en RealizarDescargaMasiva:\r") + QString::fromUtf8(e.what()));
    }
    return n;
}

ComprobacionDescargaMasiva ComprobarDescargaMasiva(QSqlDatabase db, bool supervisor, const QDateTime& ahora,
                                                   const EscritorEventoMasiva& evento)
{
    ComprobacionDescargaMasiva r;
    const QVariant ultima = ValorUnico(db, QStringLiteral("select lastmassd from br_status"));
    const QDateTime ultimaFecha = ultima.isNull() ? QDateTime() : ultima.toDateTime();
    r.ultima = ultimaFecha.isValid() ? FechaHoraTexto(ultimaFecha) : QStringLiteral("Nunca");
    const ProgramaDescargaMasiva p = LeerProgramaDescargaMasiva(db, false);
    r.programada = p.activa;
    r.hora = p.hora;
    // A supervisor's check stops here with the state filled in for display and never starts a run.
    if (!p.activa || supervisor)
        return r;
    // The time must be past, not just reached: with 02:00 set, 02:00:00 waits and 02:00:01 goes
    // on. A last run dated today or later also stops it.
    if ((ultimaFecha.isValid() && ultimaFecha.date() >= ahora.date()) || ahora.time() <= p.hora)
        return r;
    // The stamp first, and only over a last run before today: a second
    // computer (or a second check) that read the same last run finds it
    // changed and stops, so the day has one run.
    int cambiadas = 0;
    {
        Transaccion t(db);
        QSqlQuery u = Ejecutar(db, QStringLiteral("update br_status set lastmassd = ? where lastmassd is null or lastmassd < ?"),
                               {ahora, QDateTime(ahora.date(), QTime(0, 0))});
        cambiadas = u.numRowsAffected();
        t.confirmar();
    }
    // Zero rows also results when `br_status` has no row to stamp, and then nothing runs.
    if (cambiadas < 1)
        return r;
    r.ejecutada = true;
    // The stamp is already committed, so a run that fails inside is not repeated that day by later
    // checks.
    r.peticiones = RealizarDescargaMasiva(db, p.dias, ahora, evento);
    r.ultima = FechaHoraTexto(ahora);
    return r;
}

QString TextoProgramaDescargaMasiva(bool programada, const QTime& hora)
{
    return programada ? QStringLiteral("Programada a las %1").arg(hora.toString(QStringLiteral("HH:mm")))
                      : QStringLiteral("No programada");
}

}  // namespace central
