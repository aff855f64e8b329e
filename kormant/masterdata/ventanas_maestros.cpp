#include "kormant/masterdata/ventanas_maestros.h"

#include "kormant/core/ventanas.h"
#include "kormant/masterdata/form_turnos.h"
#include "kormant/masterdata/tipos_corte.h"
#include "kormant/masterdata/traslados.h"

#include <QApplication>

namespace {

// The windows belong to the open modal window, else to the main window.
QWidget* DuenoMaestros()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr;
}

}  // namespace

void RegistrarVentanasMaestros()
{
    VentanasKorMant& v = Ventanas();
    v.turnos = [] { AbrirVentanaTurnos(DuenoMaestros()); };
    v.puntosCorte = [] { AbrirVentanaTiposCorte(DuenoMaestros()); };
    v.traslados = [] { AbrirVentanaTraslados(DuenoMaestros()); };
}
