#pragma once
// The control automata of the service-control cycle.
//
// Security services (KORSEC): the guard must make a first contact by the
// start, further contacts at the service's interval and, optionally, a final
// contact; a missing contact brings contact requests to the contact phones,
// then advice to the advice phones (by ordered groups when the service says
// so), and a missing final contact its alert.
//
// Presence services (KORMANT): workers must show up by their limit hours; a
// late worker, every worker late, the service's limit hour or a service over
// without any contact bring their alerts, and a started service keeps track
// of the workers still missing.
//
// Every step writes its control-row change first, conditional on the status
// it read, and queues its messages only when that write applied; the cycle
// commits the step's writes together (TCicloServicios::PasoServicio).
#include "korcentral/engine/ciclo_servicios.h"

namespace central {

// What the cycle runs for one service after the calendar step, by edition.
void PasosSeguridad(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c);
void PasosPresencia(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c);

// The automata proper (timestatus 0).
void AutomataSeg(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c);
void AutomataMant(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c);

// The next contact due of a running security service (mode 0: the last
// contact plus the interval; mode 1: the end of the grid slot after the one
// holding the last contact); null when the service has no periodic control.
QDateTime ProximoContactoDebido(const FilaServicio& s, const QDateTime& inicio, const QDateTime& ultimoContacto);

}  // namespace central
