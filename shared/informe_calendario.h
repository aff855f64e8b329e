#pragma once
// The printed year of the holiday-calendar editor: a report page with the
// pictures of the twelve month planners and of the legend, as the editor shows them.
#include "shared/estilo.h"
#include "shared/informe.h"

#include <QString>

#include <optional>

class TFormCalendario;

// The title: the caption broken after its first ": ", then "Año", a blank and the year.
QString TituloCalendario(const QString& titulo, int anho);

// Tqrcalendario: the report of the editor's year. Empty when a picture cannot be taken
// from the editor (nothing is printed then).
std::optional<TDescripcionInforme> Tqrcalendario(TFormCalendario& editor, const LogoConfiguracion& logo = {});

// Opens the report of the editor in the modal preview.
void ImprimirCalendario(TFormCalendario& editor, const LogoConfiguracion& logo = {});

// Plugs ImprimirCalendario into the editor's "Imprimir"; `logo` gives the configured logo.
void InstalarImpresionCalendario(std::function<LogoConfiguracion()> logo = {});
