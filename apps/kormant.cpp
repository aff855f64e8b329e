// KorMant: the start-up sequence with the steps each part of the program
// provides. The windows of every part are wired by RegistrarVentanasKorMant;
// the start-up steps still open (remote-server settings) are the
// PasosArranque members left empty below.
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/form_captura.h"
#include "kormant/readers/ventanas_lectores.h"
#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/presence/ventanas_presencia.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/core/red_kormant.h"
#include "kormant/shell/arranque.h"
#include "kormant/shell/form_acerca.h"
#include "kormant/shell/form_config.h"
#include "kormant/shell/form_principal.h"
#include "kormant/shell/registro_kormant.h"
#include "kormant/shell/config_mantenimiento.h"
#include "kormant/shell/config_web.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/consultas_bd.h"
#include "shared/form_calendarios_gen.h"
#include "shared/informe_calendario.h"
#include "shared/dialogos_pequenos.h"
#include "shared/form_vista_previa.h"
#include "shared/estado.h"
#include "shared/idioma_programa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"
#include "platform/dialogos.h"
#include "shared/posicion_ventanas.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTabWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    FijarZonaHoraria();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kormant"));
    IniciarIdiomaPrograma();   // Spanish dates and Qt texts whatever the computer's locale
    InstalarAjusteVentanas();
    QPointer<TFormMain> principal;
    QPointer<TFormSplash> splash;

    RegistrarVentanasKorMant();
    PasosArranque pasos;
    pasos.cargarIdioma = [] { CargarIdioma(); };
    pasos.crearVentanaPrincipal = [&principal] {
        principal = new TFormMain;
        return principal.data();
    };
    pasos.mostrarSplash = [&splash](const QString& texto) {
        splash = new TFormSplash;
        splash->setAttribute(Qt::WA_DeleteOnClose);
        if (splash->Label_version)
            splash->Label_version->setText(splash->Label_version->text() + QStringLiteral(" ") + version_programa);
        splash->Label_abriendo->setText(texto);
        // On the screen and painted before the first blocking step runs.
        splash->Mostrar();
    };
    pasos.progresoSplash = [&splash](const QString& texto) {
        if (splash)
            splash->Progreso(texto);
    };
    Ventanas().cerrarSplash = [&splash] {
        if (splash)
            splash->close();
    };
    // Without a fresh work database the program still starts: the analyses
    // that need it report their own errors.
    pasos.abrirBaseDatosLocal = [] {
        AbrirBaseTemporal();
        return true;
    };
    pasos.guardarPosicionVentana = [&principal] {
        if (principal)
            principal->GuardarPosicion();
    };
    pasos.leerAjustes = [](QSqlDatabase db) { LeerAjustesArranque(db); };
    // The form itself is built when it is first shown.
    pasos.crearFormularioConfig = [&principal] {
        PrepararConfiguracion(principal, [&principal](TFormconfig& f) {
            f.alCambiarCarpetaGSM = [&principal] {
                QString cuenta;
                if (principal)
                    principal->ComprobarFicherosGSM(cuenta);
            };
        });
    };
    pasos.leerNumeroSerie = [&principal] {
        try {
            if (principal)
                principal->LeerNumeroSerie();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en LeerNumeroSerie:\r") + QString::fromUtf8(e.what()));
        }
    };
    pasos.leerDatosCAcceso = [] { return LeerDatosCAccesoConfig(); };
    pasos.solicitarAcceso = [&principal] { return principal ? principal->SolicitarAcceso(false) : false; };
    pasos.registrarVistaPrevia = [] { RegistrarPrevisualizacion(RutaIniPrograma()); };
    pasos.adelantarBusquedaInterfaz = [] { AdelantarBusquedaInterfaz(); };
    pasos.descartarBusquedaInterfaz = [] { DescartarBusquedaInterfazAdelantada(); };
    pasos.buscarInterfaz = [&principal] {
        // The search shows the port in the status bar itself.
        if (Ventanas().buscarInterfaz)
            Ventanas().buscarInterfaz();
        else if (principal)
            principal->MostrarPuerto();
    };
    pasos.capturar = [] { CapturaDesatendida(); };
    pasos.leerDatosM2M = [] { LeerDatosM2MKorMant(); };
    pasos.cerrarSinPreguntar = [&principal, &splash] {
        if (splash)
            splash->close();
        if (principal)
            principal->CerrarSinPreguntar();
    };
    pasos.cerrarTodo = [&principal, &splash] {
        if (splash)
            splash->close();
        if (principal)
            principal->CerrarSinPreguntar();
        delete Formconfig;
        delete principal.data();
    };

    // For timing the start: with KORMANT_AVISAR_LISTO set, the program prints
    // "kormant listo" once its main window is shown, its event loop idle and
    // its first activation's own work done (its reads go on a thread of
    // their own, as the services check does), or a question of it waiting for
    // the user; then "kormant completo" once what those reads found is shown
    // too, and it ends.
    if (qEnvironmentVariableIsSet("KORMANT_AVISAR_LISTO"))
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &app, [&principal] {
            static int avisos = 0;
            if (avisos == 2 || !principal || !principal->isVisible())
                return;
            const QWidget* pregunta = QApplication::activeModalWidget();
            if (avisos == 0) {
                if (!pregunta && (primera_activacion || QApplication::overrideCursor()))
                    return;
                avisos = 1;
                std::printf("kormant listo%s%s\n", pregunta ? ", preguntando: " : "", pregunta ? qPrintable(pregunta->windowTitle()) : "");
                std::fflush(stdout);
            }
            if (!pregunta && !principal->ActivacionTerminada())
                return;
            avisos = 2;
            std::printf("kormant completo\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });

    const int r = EjecutarKorMant(pasos);
    delete splash.data();
    delete Formconfig;
    delete principal.data();
    return r;
}
