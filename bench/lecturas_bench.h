// The reads the analysis benchmarks measure against: every column of every
// row of one select, read once through the same driver.
#pragma once

#include "shared/bd.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>

// Milliseconds to read every column of every row of `sql` bound to the
// period; -1 when it fails. `filas` gets the rows read.
inline qint64 LeerTodoBench(QSqlDatabase db, const QString& sql, const QDateTime& desde, const QDateTime& hasta, qint64& filas)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    q.addBindValue(desde);
    q.addBindValue(hasta);
    if (!q.exec()) {
        std::fprintf(stderr, "%s\n", qPrintable(TextoErrorSQL(q.lastError())));
        return -1;
    }
    const int columnas = q.record().count();
    filas = 0;
    qint64 suma = 0;
    while (Siguiente(q)) {
        for (int c = 0; c < columnas; ++c)
            suma += q.value(c).isNull() ? 0 : 1;
        ++filas;
    }
    const qint64 ms = t.elapsed();
    return suma < 0 ? -1 : ms;
}

// The floor: the period's readings, the month's select on hcaps.
inline qint64 LecturaPlanaBench(QSqlDatabase db, const QDateTime& desde, const QDateTime& hasta, qint64& filas)
{
    return LeerTodoBench(db, QStringLiteral("select * from hcaps where localdatetime between ? and ?"), desde, hasta, filas);
}
