#pragma once
// The end-of-service report of a security service: its day's history with
// the contacts received, as a PDF in the reports' export folder, queued by
// e-mail to the service's end recipients. The service-control cycle calls it
// (EnviarInformeFinServicio, declared with the cycle's history step in
// ciclo_historico.h) on its own connection.
#include "korcentral/engine/ciclo_historico.h"

namespace central {

// The report's file for a service name at `ahora`: folder + "yyyyMMdd-HHmmss"
// + "_Informe de fin de servicio_" + the name made fit for a file name +
// ".pdf", or "(2)", "(3)" … before ".pdf" while such a file exists.
QString FicheroInformeFinServicio(const QString& carpeta, const QString& servname, const QDateTime& ahora);

// The e-mail body of the report.
QString CuerpoInformeFinServicio(const QString& servname, const QString& clientname, const QDateTime& ahora);

}  // namespace central
