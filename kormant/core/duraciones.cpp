/*
 * Turns a duration in hours into text by rounding it as a clock time counted from a fixed
 * midnight.
 */
#include "kormant/core/duraciones.h"

#include "shared/tiempo.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

QString TextoHorasRedondeadas(double horas)
{
    if (!std::isfinite(horas))
        horas = 0;
    const bool negativo = horas < 0;
    const QDateTime base = FechaHora(QDate(1899, 12, 30), QTime(0, 0));
    const qint64 segundos = std::llround(std::fabs(horas) * 3600.0);
    const qint64 minutos = SegundosEntre(base, RedondearMinutos(SumarSegundos(base, segundos))) / 60;
    // The sign needs a whole minute: -0.005 hours is 18 seconds, rounds to 0 and gives "0h 00m".
    return QStringLiteral("%1%2h %3m")
        .arg(negativo && minutos > 0 ? QStringLiteral("-") : QString())
        .arg(minutos / 60)
        .arg(int(minutos % 60), 2, 10, QLatin1Char('0'));
}
