#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/masterdata/form_zonas.h"

#include "kormant/core/ventanas.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_operarios.h"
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
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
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
    v.zonas = [] { AbrirVentanaZonas(DuenoMaestros()); };
    v.fichaOperario = [](int codigo) { AbrirFichaOperario(codigo, VarianteFichaOperario::AbrirSiempre, DuenoMaestros()); };
    v.operariosAbierta = [] { return TFormOperarios::Activa() != nullptr; };
}
