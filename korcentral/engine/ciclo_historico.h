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
// Its parts: the insert of one history row with its values as placeholders,
// the values of the service's row (op 0), and the workers' rows (KORMANT).
QString SentenciaHistorico(bool kormant);
// The column list of that insert, and the name of its i-th value's column.
QString ColumnasInsercionHistorico(bool kormant);
const char* ColumnaHistorico(int i);
QVariantList ValoresHistoricoServicio(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate);
void InsertarHistoricoOperarios(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate);

// The end-of-service report of the service (informe_fin_servicio.cpp): the
// day's history PDF in the reports' export folder, queued by e-mail to the
// end recipients; true when queued. A missing export folder writes its -99
// event and the maintenance alert, and sets `avisado`.
bool EnviarInformeFinServicio(TCicloServicios& ciclo, const FilaServicio& s, const FilaControl& c,
                              bool* avisado = nullptr);

// After a security service (timestatus 2 or more): its end report once, when
// it asks for one, has recipients and the end margin has passed. Only a
// queued report marks the control row (`endreportsent`) and the history row
// (`controlend`); a report that could not be made or queued writes event -99
// and is tried again at the next cycle.
void PasoInformeFinServicio(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c);

}  // namespace central
