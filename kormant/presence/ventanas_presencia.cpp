#include "kormant/presence/ventanas_presencia.h"

#include "kormant/presence/asigna_punto_lector.h"
#include "shared/consultas_bd.h"

void RegistrarVentanasPresencia()
{
    // The assignment dialog behind AsignarPuntoCliente and its siblings.
    RegistrarAbridorAsignaPuntoLector([](PeticionAsignacion& p) { return AbrirAsignaPuntoLector(p); });
}
