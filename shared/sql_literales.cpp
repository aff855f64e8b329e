/*
 * Turns dates, times, numbers, flags and text into SQL literal text. Dates and times come back
 * without quotes and are empty when missing, while flags and text already carry their own quotes.
 */
#include "shared/sql_literales.h"

#include "shared/tiempo.h"

#include <cfenv>
#include <cmath>

QString FechaSQL(const QDate& fecha)
{
    if (!fecha.isValid() || fecha == FechaBase())
        return {};
    return QStringLiteral("%1.%2.%3").arg(fecha.day()).arg(fecha.month()).arg(fecha.year(), 4, 10, QLatin1Char('0'));
}

QString FechaSQL(const QDateTime& fecha)
{
    if (!fecha.isValid())
        return {};
    return FechaSQL(fecha.date());
}

QString HoraSQL(const QTime& hora)
{
    // Midnight is a real time of day (a shift window from 00:00), so only a
    // missing time gives an empty text.
    if (!hora.isValid())
        return {};
    return hora.toString(QStringLiteral("HH:mm:ss"));
}

QString FechaHoraSQL(bool milisegundos, const QDateTime& fh)
{
    // Midnight counts as missing only on the base date; on another day it is written as 00:00:00.
    if (!fh.isValid() || (fh.date() == FechaBase() && fh.time() == QTime(0, 0)))
        return {};
    QString r = QStringLiteral("%1.%2.%3 ").arg(fh.date().day()).arg(fh.date().month()).arg(fh.date().year(), 4, 10, QLatin1Char('0'))
        + fh.time().toString(QStringLiteral("HH:mm:ss"));
    if (milisegundos)
        r += fh.time().toString(QStringLiteral(".zzz"));
    return r;
}

QString NumeroSQL(int decimales, double valor)
{
    if (valor == 0.0 || !std::isfinite(valor))
        return QStringLiteral("0");
    const double escala = std::pow(10.0, decimales);
    const int modo = std::fegetround();
    // nearbyint follows the thread's rounding mode, so it is set here and restored afterwards.
    // With two decimals 0.125 becomes 12.5, then 12, then 0.12.
    std::fesetround(FE_TONEAREST);
    double redondeado = std::nearbyint(valor * escala) / escala;
    std::fesetround(modo);
    // Catches tiny values that round to zero, including negative ones that would otherwise print
    // as "-0".
    if (redondeado == 0.0)
        return QStringLiteral("0");
    return QString::number(redondeado, 'g', 15);
}

QString BooleanoSQL(bool valor) { return valor ? QStringLiteral("'T'") : QStringLiteral("'F'"); }

QString TextoSQL(const QString& texto)
{
    QString t = texto;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}
