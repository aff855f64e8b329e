/*
 * Keeps one hook table and a non-owning pointer to the main window, null until one is registered.
 */
#include "kormant/core/ventanas.h"

namespace {
VentanaPrincipalKorMant* ventana_principal_registrada = nullptr;
}

VentanasKorMant& Ventanas()
{
    static VentanasKorMant v;
    return v;
}

VentanaPrincipalKorMant* VentanaPrincipal()
{
    return ventana_principal_registrada;
}

void RegistrarVentanaPrincipal(VentanaPrincipalKorMant* ventana)
{
    ventana_principal_registrada = ventana;
}
