/*
 * Works out the calendar date on which a service falls and builds the texts for dates, weekdays
 * and clock offsets. FechaServicio settles one-date rows itself and leaves weekday rows to
 * FechaDiaSemana. Nothing here keeps state, and the reference day can be passed in.
 */
#include "korcentral/core/tiempo_central.h"

#include "korcentral/core/globales.h"
#include "shared/tiempo.h"

#include <cmath>

namespace central {

QDateTime FechaDiaSemana(int diaSemana, const QTime& hora, const QDate& hoyDado)
{
    const QDate hoy = hoyDado.isValid() ? hoyDado : QDate::currentDate();
    QDate d = hoy;
    // On a Monday, 7 gives yesterday, while 3 (Wednesday) matches no test and stays on today. 0
    // never matches, as dayOfWeek() of a valid date is 1 to 7.
    if (hoy.addDays(1).dayOfWeek() == diaSemana)
        d = hoy.addDays(1);
    else if (hoy.addDays(-1).dayOfWeek() == diaSemana)
        d = hoy.addDays(-1);
    else if (hoy.addDays(-2).dayOfWeek() == diaSemana)
        d = hoy.addDays(-2);
    else if (hoy.addDays(-3).dayOfWeek() == diaSemana)
        d = hoy.addDays(-3);
    return FechaHora(d, hora);
}

QDateTime FechaServicio(int diaSemana, const QDate& wdate, const QTime& hora, const QDate& hoy)
{
    if (diaSemana == 0 && wdate.isValid())
        return FechaHora(wdate, hora);
    return FechaDiaSemana(diaSemana, hora, hoy);
}

QString FechaHoraTexto(const QDateTime& fh) { return fh.toString(formato_fecha + QLatin1Char(' ') + formato_hora_larga); }
QString FechaHoraCortaTexto(const QDateTime& fh) { return fh.toString(formato_fecha + QLatin1Char(' ') + formato_hora); }

QString NombreDiaCorto(int dia)
{
    if (dia < 1 || dia > 7)
        return {};
    // The list starts with Sunday: 7 % 7 is 0, and 1 to 6 keep their value.
    return PrimeraMayuscula(NombresFechaActuales().diasCortos.value(dia % 7));
}

QString TextoDesfaseReloj(const QString& servidor, const HoraServidor& r, int limiteSegundos)
{
    if (!r.respondio)
        return {};
    // Rounded before the comparison: 2499 ms counts as 2 seconds, so a limit of 2 gives no text.
    const qint64 segundos = std::llround(static_cast<double>(r.desfaseMs) / 1000.0);
    if (std::llabs(segundos) <= limiteSegundos)
        return {};
    // A server ahead of the PC means the PC's clock is late.
    return QStringLiteral("La hora del PC va %1 segundos %2 respecto a la del servidor %3 (hora del servidor: %4). "
                          "El programa no cambia la hora del sistema: ajústela o revise su sincronización.")
        .arg(std::llabs(segundos))
        .arg(segundos > 0 ? QStringLiteral("atrasada") : QStringLiteral("adelantada"), servidor, FechaHoraTexto(r.hora));
}

}  // namespace central
