// Record lines of the remote reader server's replies, for the benchmarks of
// KorCentral's reception.
#pragma once

#include "shared/m2m.h"

#include <QDateTime>
#include <QString>

// "id;series;reader;point;d.M.yy H:mm:ss;order;utc;0;check": a record of 9
// fields with its check value.
inline QString LineaRegistroM2MBench(int id, const QString& serie, int lector, qint64 punto, const QDateTime& gmt,
                                     int orden, int utc)
{
    const QString cuerpo = QStringLiteral("%1;%2;%3;%4;%5;%6;%7;0")
                               .arg(id)
                               .arg(serie)
                               .arg(lector)
                               .arg(punto)
                               .arg(gmt.toString(QStringLiteral("d.M.yy H:mm:ss")))
                               .arg(orden)
                               .arg(utc);
    return cuerpo + QStringLiteral(";%1").arg(CalcularCheckHTTP(cuerpo + QStringLiteral(";00")), 2, 16, QLatin1Char('0')).toUpper();
}
