#pragma once
// The history rows of a service day (`br_hist`): one for the service and, on
// KORMANT, one per worker of the service, written when the day's control row
// is created or re-initialised. Later steps (automata, calendar, contacts)
// update them; the end-of-service report reads them.
#include "korcentral/engine/ciclo_servicios.h"

namespace central {

// Writes the day's history rows of the service for `cdate`. Failures go to
// the technical error routine; a failing worker row does not stop the next.
void InsertarRegistroHistorico(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate);

// The end-of-service report of the service, queued by e-mail; true when
// queued. Not available yet: said once in the developer log, false.
bool EnviarInformeFinServicio(TCicloServicios& ciclo, const FilaServicio& s, const FilaControl& c);

// After a security service (timestatus 2 or more): its end report once, when
// it asks for one, has recipients and the end margin has passed. Marks the
// control row (`endreportsent`) and the history row (`controlend`) whatever
// the report's outcome, so it is not tried again.
void PasoInformeFinServicio(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c);

}  // namespace central
