// A day's security services for the KorCentral benchmarks (the control
// cycle, the console at rest): definition rows that cover the whole of
// today, so whatever the hour of the run every one is under control.
#pragma once

#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>

#include <cstdio>

struct OpcionesAltaServicios {
    // Every seventh service is defined for the whole week: it also gets a
    // row for each other weekday (under codes of their own, after those of
    // today's rows), as a week of definitions holds.
    bool semana = false;
    // Each service gets today's control row in the state a quiet day leaves
    // it (started, just contacted).
    bool control = false;
};

// Services `desde`..`hasta` (their codes) from 00:00 to 23:59:59 of today,
// whose start margin lasts the day, in one transaction; false (the reason
// on stderr) when an insert fails.
inline bool AltaServiciosBench(QSqlDatabase db, int desde, int hasta, const OpcionesAltaServicios& o = {})
{
    const int hoy = Ahora().date().dayOfWeek();
    Transaccion t(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "insert into br_services (service, client, wday, clientname, servname, hini, hend, night, elap, inimargin, "
        "interval, reqsep, reqmax, mode, endmargin, endall, ncorder, ncsep, days, bractive, endalert, zone) "
        "values (?, ?, ?, ?, ?, ?, ?, 'F', 24, 1440, 0, 5, 3, -1, 0, 'F', 'F', 10, 127, 'T', 'F', 'Centro')"));
    QSqlQuery c(db);
    c.prepare(QStringLiteral(
        "insert into br_control (service, cdate, status, lastcontact) values (?, current_date, 1, current_timestamp)"));
    auto fila = [&](int codigo, int i, int dia) {
        q.addBindValue(codigo);
        q.addBindValue(1 + i % 400);
        q.addBindValue(dia);
        q.addBindValue(QStringLiteral("Cliente %1").arg(1 + i % 400));
        q.addBindValue(QStringLiteral("Servicio %1").arg(i));
        q.addBindValue(QTime(0, 0));
        q.addBindValue(QTime(23, 59, 59));
        if (q.exec())
            return true;
        std::fprintf(stderr, "insert: %s\n", qPrintable(TextoErrorSQL(q.lastError())));
        return false;
    };
    // The other weekdays' rows take codes after every code of today's.
    const int semanaDesde = 8 * hasta;
    for (int i = desde; i <= hasta; ++i) {
        if (!fila(i, i, hoy))
            return false;
        if (o.semana && i % 7 == 0)
            for (int d = 1; d < 7; ++d)
                if (!fila(semanaDesde + 6 * i + d, i, 1 + (hoy - 1 + d) % 7))
                    return false;
        if (o.control) {
            c.addBindValue(i);
            if (!c.exec()) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(TextoErrorSQL(c.lastError())));
                return false;
            }
        }
    }
    t.confirmar();
    return true;
}
