#include "kormant/shell/registro_kormant.h"

#include "kormant/core/ajustes_config.h"
#include "shared/campos_hora.h"
#include "kormant/core/red_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/presence/ventanas_presencia.h"
#include "kormant/readers/importar_usb_huellas.h"
#include "kormant/readers/ventanas_lectores.h"
#include "kormant/shell/config_mantenimiento.h"
#include "kormant/shell/form_acerca.h"
#include "kormant/shell/form_config.h"
#include "kormant/shell/form_principal.h"
#include "platform/dialogos.h"
#include "shared/form_calendarios_gen.h"
#include "shared/informe_calendario.h"
#include "shared/lanzador.h"

#include <QApplication>
#include <QTabWidget>

namespace {

QWidget* DuenoActual()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return FormMain;
}

}  // namespace

void RegistrarVentanasKorMant()
{
    RegistrarVentanasLectores();
    RegistrarVentanasMaestros();
    RegistrarVentanasPresencia();
    RegistrarRedKorMant();
    RegistrarHerramientasConfig();
    RegistrarVentanasAyuda();
    InstalarEscrituraCamposHora();

    VentanasKorMant& v = Ventanas();
    // The live-control programs of the edition, on this program's database.
    v.administrarServicios = [] { AbrirProgramaGestor(); };
    v.controlarServicios = [] { AbrirProgramaControl(); };
    v.supervisarServicios = [] { AbrirProgramaSupervisor(); };
    v.asistenciaRemota = [] { AsistenciaRemota(); };

    // The guards window's import from the fingerprint software: its users page alone.
    RegistrarImportacionBiometrica([](QWidget* dueno) {
        TFormAnviz f(nullptr, dueno);
        f.SoloOperarios();
        ServicioDialogos::actual().ejecutar(f);
    });

    // The holiday calendars: the printed year with the configured logo, the company's
    // municipality from the configuration, and the chooser from the menu and the configuration.
    InstalarImpresionCalendario(LogoInformes);
    TFormCalendariosGen::MunicipioEmpresa() = [] { return Configuracion().combo_municipio; };
    TFormCalendariosGen::AbrirConfiguracionContratos() = [] {
        // Already open when the chooser was opened from it: the user returns to it on closing.
        if ((Formconfig && Formconfig->isVisible()) || !ComprobarAccesoAdministrador(ConexionPrincipal()))
            return;
        TFormconfig* f = FormularioConfig();
        if (!f)
            return;
        int contratos = -1;
        for (int i = 0; i < f->paginas->count(); ++i)
            if (f->paginas->tabText(i) == QStringLiteral("Contratos"))
                contratos = i;
        f->Mostrar(contratos);
    };
    v.calendariosGenerales = [] {
        TFormCalendariosGen f(ConexionPrincipal(), DuenoActual());
        f.setWindowTitle(QStringLiteral("Calendarios generales"));
        if (Configuracion().combo_municipio > 0)
            f.PreseleccionarMunicipio(Configuracion().combo_municipio);
        ServicioDialogos::actual().ejecutar(f);
    };
}
