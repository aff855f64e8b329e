#include "kormant/readers/ventanas_lectores.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/form_captura.h"
#include "kormant/readers/servidor_m2m.h"
#include "kormant/shell/form_principal.h"

void RegistrarVentanasLectores()
{
    VentanasKorMant& v = Ventanas();
    v.capturar = [] { AbrirVentanaCaptura(); };
    v.buscarInterfaz = [] { BuscarInterfaz(); };
    v.comprobarNubeM2M = [] {
        // The remote-server settings of the configuration: the last record
        // id downloaded is kept between checks of one run.
        static AjustesM2M ajustes;
        ComprobarNubeM2M(ajustes, false);
    };
}
