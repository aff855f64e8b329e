#pragma once
// The technician pages of the configuration form: behind "Acceder a
// mantenimiento" and the technician access code, the readers of the
// installation with their services (formatting, Bluetooth module reset,
// boot loader), the table browser and the SQL window. Choosing another page
// of the form, or showing the form again, hides them.
#include <functional>

class QTabWidget;
class QWidget;
class TFormconfig;

// Adds the page "Mantenimiento" (BMantenimiento and the hidden
// `paginas_mantenimiento`) to the form and wires "Gestionar fichadores de
// red"; called once when the form is built.
void InstalarPaginasTecnico(TFormconfig& f);

// The technician access code (ClaveOlvidada unless a test puts another).
extern std::function<bool()> clave_tecnico;

// "Acceder a mantenimiento".
void BMantenimientoClick(TFormconfig& f);
// The technician pages of the form, null before they are installed.
QTabWidget* PaginasMantenimiento(TFormconfig& f);
