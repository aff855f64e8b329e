/*
 * Reads a time zone's name and whole-hour standard offset through Qt, and works out a year's two
 * clock changes from such an offset.
 */
#include "shared/cambio_horario.h"

#include <cmath>

bool LeerZonaHoraria(const QTimeZone& zona, const QDateTime& momento, int& horas, QString* nombre)
{
    horas = 0;
    if (!zona.isValid()) {
        if (nombre)
            *nombre = QStringLiteral("Zona horaria desconocida");
        return false;
    }
    if (nombre) {
        *nombre = zona.displayName(zona.isDaylightTime(momento) ? QTimeZone::DaylightTime : QTimeZone::StandardTime,
                                   QTimeZone::LongName);
        if (nombre->isEmpty())
            *nombre = QString::fromUtf8(zona.id());
    }
    // Halves go to the even hour under the default rounding mode: 19800 s is 5.5 and gives 6,
    // 16200 s is 4.5 and gives 4.
    horas = int(std::nearbyint(zona.standardTimeOffset(momento) / 3600.0));
    return true;
}

int LeerZonaHorariaSistema(QString* nombre)
{
    int horas = 0;
    LeerZonaHoraria(QTimeZone::systemTimeZone(), QDateTime::currentDateTime(), horas, nombre);
    return horas;
}

CambiosHorario BuscaCambioHorario(int horas, int anio)
{
    const auto ultimoDomingo = [anio](int mes) {
        QDate d(anio, mes, 31);
        if (!d.isValid())
            return QDate();
        while (d.dayOfWeek() != Qt::Sunday)
            d = d.addDays(-1);
        return d;
    };
    // The remainder of a negative number is negative, hence the added 24: for horas = -5, 1 - 5 =
    // -4 becomes 20:00. The date does not move with it.
    const auto hora = [](int h) { return QTime(((h % 24) + 24) % 24, 0); };
    CambiosHorario c;
    c.fecha_iv = ultimoDomingo(3);
    c.hora_iv = hora(1 + horas);
    c.fecha_vi = ultimoDomingo(10);
    c.hora_vi = hora(2 + horas);
    return c;
}
