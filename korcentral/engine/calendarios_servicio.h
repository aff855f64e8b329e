#pragma once
// The day's calendar in the service-control cycle: a service day with an
// entry of its service calendar (excluded, or alternative hours) is announced
// once (event -3, the control row's mark, the history row's note) and not
// controlled by the automata; on KORMANT a service may also inherit its
// client's holidays, and a worker may be excluded by his own calendar.
#include "korcentral/engine/ciclo_servicios.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace central {

// The calendar step of one service, after its control row is ready. True
// when the service is not to be controlled in this cycle.
bool PasoCalendario(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c);

// Where a client or a city lies (codes 0 / texts empty when unknown).
struct Localizacion {
    int ciudad = 0, provincia = 0, region = 0;
    QString nacion;
    QString nombreCiudad, nombreProvincia, nombreRegion, nombreNacion;
};
// The client's city (when `clients` has `citycode`) and the places above it.
Localizacion LocalizacionCliente(QSqlDatabase db, int cliente);
// The places above a city.
Localizacion DatosCiudad(QSqlDatabase db, int ciudad);

// A holiday of the client for the date: its own, or of its city, region or
// nation (a province's holidays do not count). The reason is the entry's name,
// "No especificado" when it has none. No entry, or any error: false.
bool DiaEnCalendarios(QSqlDatabase db, int cliente, const QDate& fecha, QString* motivo);
// The worker's own calendar entry for the date; as above.
bool DiaEnCalendarioOperario(QSqlDatabase db, int operario, const QDate& fecha, QString* motivo);

}  // namespace central
