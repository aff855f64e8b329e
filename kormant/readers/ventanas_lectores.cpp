#include "kormant/readers/ventanas_lectores.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/form_captura.h"
#include "kormant/core/ventanas.h"

void RegistrarVentanasLectores()
{
    VentanasKorMant& v = Ventanas();
    v.capturar = [] { AbrirVentanaCaptura(); };
    v.buscarInterfaz = [] { BuscarInterfaz(); };
    // The check of pending remote readings at the first activation waits for
    // the remote-server options of the configuration: without a server
    // address it could only warn that the address is not valid.

}
