#include "kormant/presence/ventanas_presencia.h"

#include "kormant/core/ventanas.h"
#include "kormant/presence/asigna_punto_lector.h"
#include "kormant/presence/form_presencia.h"
#include "kormant/presence/form_presencia_info.h"
#include "shared/consultas_bd.h"

void RegistrarVentanasPresencia()
{
    // The assignment dialog behind AsignarPuntoCliente and its siblings.
    RegistrarAbridorAsignaPuntoLector([](PeticionAsignacion& p) { return AbrirAsignaPuntoLector(p); });
    // "Control de presencia": the information window, then the presence window.
    VentanasKorMant& v = Ventanas();
    const auto dueno = [] { return VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr; };
    v.informacionPresencia = [dueno](InfoAsignaciones& info) { MostrarInformacionPresencia(dueno(), info); };
    v.presencia = [dueno] { AbrirVentanaPresencia(dueno()); };
}
