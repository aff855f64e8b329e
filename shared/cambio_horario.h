#pragma once
// The local time zone and the summer-time change dates, computed the same way
// by KorMant's and KorCentral's configuration: the zone's standard offset in
// whole hours and the two change dates of a year (the last Sundays of March
// and October) with the local hours at which the clocks move.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

// The standard offset (without summer time) of `zona` at `momento`, in whole
// hours; a half hour goes to the even hour, as the system clock rounds it.
// `nombre` (optional) gets the zone's display name. False for an invalid zone
// (offset 0, name "Zona horaria desconocida").
bool LeerZonaHoraria(const QTimeZone& zona, const QDateTime& momento, int& horas, QString* nombre = nullptr);
// The same for the system's zone now.
int LeerZonaHorariaSistema(QString* nombre = nullptr);

struct CambiosHorario {
    QDate fecha_iv;   // winter to summer: the last Sunday of March
    QTime hora_iv;    // 01:00 GMT as local standard time
    QDate fecha_vi;   // summer to winter: the last Sunday of October
    QTime hora_vi;    // 02:00 GMT as local standard time
};
// The change dates of `anio` for a local offset of `horas` from GMT; the
// hours wrap around the day. A year that cannot hold a date gives null dates.
CambiosHorario BuscaCambioHorario(int horas, int anio);
