#include "kormant/presence/ventanas_presencia.h"

#include "kormant/core/ventanas.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/pagina_asignaciones.h"
#include "kormant/masterdata/pestanas_operario.h"
#include "kormant/presence/asigna_punto_lector.h"
#include "kormant/presence/exportar_presencias.h"
#include "kormant/presence/filtro_informe_semanal.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/form_horarios.h"
#include "kormant/presence/form_presencia.h"
#include "kormant/presence/form_presencia_info.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Shows the assignment dialog with the request's name and kind and, when
// accepted, reads the point or reader and the date back into the request.
bool PedirAsignacionPresencia(TFormAsignaPuntoLector& f, PeticionNuevaAsignacion& p)
{
    f.nombre->setText(p.nombre);
    f.ElegirOpcion(p.lector ? 1 : 0);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return false;
    p.lector = f.Opcion() == 1;
    p.numero = f.PuntoLector->text().trimmed().toLongLong();
    p.fecha = f.fecha_asign->date();
    return p.numero > 0;
}

// The assignment dialog as the clients window's page opens it: a point or a
// fixed clock ("Fichador") for the client named.
bool DialogoAsignacionClientePresencia(PeticionNuevaAsignacion& p)
{
    TFormAsignaPuntoLector f(ConexionPrincipal(), QStringLiteral("asignac_cli"));
    f.opcionPunto->setText(QStringLiteral("Punto"));
    f.opcionLector->setText(QStringLiteral("Fichador"));
    f.fichador = true;
    return PedirAsignacionPresencia(f, p);
}

// The same dialog for a guard: a point or a portable reader.
bool DialogoAsignacionOperarioPresencia(PeticionNuevaAsignacion& p)
{
    TFormAsignaPuntoLector f(ConexionPrincipal(), QStringLiteral("asignac_op"));
    return PedirAsignacionPresencia(f, p);
}

}  // namespace

void RegistrarVentanasPresencia()
{
    // The assignment dialog behind AsignarPuntoCliente and its siblings.
    RegistrarAbridorAsignaPuntoLector([](PeticionAsignacion& p) { return AbrirAsignaPuntoLector(p); });
    RegistrarDialogoNuevaAsignacion(DialogoAsignacionClientePresencia);
    RegistrarDialogoAsignacionOperario(DialogoAsignacionOperarioPresencia);
    // The guards window behind the presence and schedule windows' guard buttons.
    TFormFiltroPresencia::AbrirOperarios() = [](int operario) {
        AbrirFichaOperario(operario, VarianteFichaOperario::AbrirSiempre);
    };
    // The clients window behind their client buttons and the filters' "Gestionar clientes".
    TFormFiltroPresencia::AbrirClientes() = [](int cliente) {
        AbrirFichaCliente(cliente, VarianteFichaCliente::AbrirSiempre);
    };
    // "Control de presencia": the information window, then the presence window.
    VentanasKorMant& v = Ventanas();
    const auto dueno = [] { return VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr; };
    v.informacionPresencia = [dueno](InfoAsignaciones& info) { MostrarInformacionPresencia(dueno(), info); };
    v.presencia = [dueno] { AbrirVentanaPresencia(dueno()); };
    // "Control horario": the information window, then the schedule window.
    v.informacionHorario = [dueno](InfoAsignaciones& info) { MostrarInformacionHorario(dueno(), info); };
    v.horario = [dueno] { AbrirVentanaHorarios(dueno()); };
    // "Informe Semanal de los Operarios" (the shell offers it in developer mode only).
    v.informeSemanal = [dueno] { InformeSemanalOperarios(dueno()); };
    // "Exportación de servicios" (visible with the customer switch).
    v.exportacionServicios = [dueno] { AbrirExportacionServicios(dueno()); };
}
