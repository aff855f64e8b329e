/*
 * Fills the hooks through which the rest of the program reaches the reader windows and routines,
 * so that a caller needs only the hook. Each assignment stores a small lambda that does its work
 * when the hook is called, not while registering. The hooks live in the object that Ventanas()
 * refers to and in a few global function variables.
 */
#include "kormant/readers/ventanas_lectores.h"

#include "kormant/readers/ajustes_web.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/importar_capturas.h"
#include "kormant/readers/importar_log_tab.h"
#include "kormant/readers/importar_usb_huellas.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/filtro_asignaciones.h"
#include "kormant/readers/form_captura.h"
#include "kormant/readers/identificacion.h"
#include "kormant/readers/form_lector_no_responde.h"
#include "kormant/readers/form_lectores.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"

void RegistrarVentanasLectores()
{
    VentanasKorMant& v = Ventanas();
    v.capturar = [] { AbrirVentanaCaptura(); };
    v.buscarInterfaz = [] { BuscarInterfaz(); };
    v.identificarPunto = [] { AbrirObtenerID(nullptr); };
    v.asignaciones = [](bool lectores) { ListarAsignaciones(lectores, nullptr); };
    v.mantenimientoLectores = [] {
        // The rule is checked at each call, whoever calls; without a main window the parent passed
        // is null.
        if (ComprobarAcceso(ReglaAcceso::NoCapturador))
            AbrirMantenimientoLectores(VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr);
    };
    // A serial reader that does not answer: the help on connecting readers.
    avisos_enlace.lectorNoResponde = [](const QString& puerto) { MostrarLectorNoResponde(puerto); };
    // The pending remote readings, offered only with "Descargar balizas"
    // ticked and a branch code stored.
    v.comprobarNubeM2M = [] { ComprobarNubeM2MKorMant(true); };
    importar_capturas_liahren = [](TFormImportarCapturas& f) { return ImportarLogsTab(f); };
    importar_capturas_anviz = [](TFormImportarCapturas& f) { return ImportarDatosHuellasUSB(f); };
}
