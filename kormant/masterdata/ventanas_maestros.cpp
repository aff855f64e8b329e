/*
 * Fills the table of hooks returned by Ventanas() with functions that open the master-data
 * windows. Each hook that needs an owner calls DuenoMaestros when it runs, not when it is
 * registered, so the owner is the modal window open at that moment. RegistrarVentanasMaestros has
 * to run before the hooks set here are used.
 */
#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/masterdata/form_zonas.h"

#include "kormant/core/ventanas.h"
#include "kormant/masterdata/aviso_contratos.h"
#include "kormant/masterdata/control_servicios.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/form_prev_contratos.h"
#include "kormant/masterdata/form_reasigna_serv_oper.h"
#include "kormant/masterdata/form_filtro_seguimiento.h"
#include "kormant/masterdata/form_servicios.h"
#include "kormant/masterdata/pagina_asignaciones.h"
#include "kormant/masterdata/form_turnos.h"
#include "kormant/masterdata/tipos_corte.h"
#include "kormant/masterdata/traslados.h"

#include <QApplication>

namespace {

// The windows belong to the open modal window, else to the main window.
QWidget* DuenoMaestros()
{
    // A window opened from a modal dialog must belong to it, since a modal window blocks input to
    // the windows outside its own children.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    // Without a main window the owner is null.
    return VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr;
}

}  // namespace

void RegistrarVentanasMaestros()
{
    VentanasKorMant& v = Ventanas();
    v.clientes = [] { AbrirVentanaClientes(DuenoMaestros()); };
    v.operarios = [] { AbrirVentanaOperarios(DuenoMaestros()); };
    RegistrarPaginaAsignaciones();
    v.servicios = [] { AbrirVentanaServicios(DuenoMaestros()); };
    v.turnos = [] { AbrirVentanaTurnos(DuenoMaestros()); };
    v.puntosCorte = [] { AbrirVentanaTiposCorte(DuenoMaestros()); };
    v.traslados = [] { AbrirVentanaTraslados(DuenoMaestros()); };
    v.seguimientoContratos = [] { AbrirSeguimientoContratos(DuenoMaestros()); };
    v.previsionContratos = [] { AbrirPrevContratos(DuenoMaestros(), 0); };
    v.controlServicios = [] { LanzarControlServicios(); };
    v.avisoContratos = [](const QString& sql) { MostrarAvisoContratos(DuenoMaestros(), sql); };
    // The choice goes back through the two reference arguments, and the picker's own result is
    // passed on.
    v.elegirOperario = [](const QString& instruccion, int& codigo, QString& nombre) {
        return ElegirOperario(DuenoMaestros(), instruccion, QString(), codigo, nombre);
    };
    v.zonas = [] { AbrirVentanaZonas(DuenoMaestros()); };
    v.fichaOperario = [](int codigo) { AbrirFichaOperario(codigo, VarianteFichaOperario::AbrirSiempre, DuenoMaestros()); };
    // Only asks whether a workers' window is active; it opens none.
    v.operariosAbierta = [] { return TFormOperarios::Activa() != nullptr; };
}
