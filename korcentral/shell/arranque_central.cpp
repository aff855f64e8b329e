#include "korcentral/shell/arranque_central.h"

#include "korcentral/shell/form_main.h"
#include "korcentral/shell/form_splash.h"
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/shell/registro_central.h"
#include "korcentral/core/linea_comandos.h"
#include "platform/carpetas.h"
#include "platform/mensajeria_local.h"
#include "platform/motor_firebird.h"
#include "platform/nombres_sistema.h"
#include "platform/senales.h"
#include "shared/cierre_motor.h"
#include "shared/estado.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace central {

bool PrepararArranque(const QStringList& argumentos, int& codigo)
{
    codigo = 0;
    // Provisional until the edition is known; only the captions the windows
    // write carry it (a display name would be appended to every caption).
    titulo_aplicacion = QStringLiteral("Velunor");
    EstablecerPrefijoAlerta(QStringLiteral("ALERTA DE PROGRAMACION:"));
    instalacion.NombreUsuario = UsuarioSistema().toUpper();
    instalacion.NombrePC = NombreEquipo().toUpper();
    modo_supervisor = false;
    modo_debug = false;
    segundos_retardo = 0;
    ruta_de_fuente = false;
    instalacion.rutadatos.clear();
    instalacion.tipodatos.clear();
    instalacion.rutadatos = EdicionDeEjecutable(NombreEjecutable());
    LeerLineaComandos(argumentos);
    if (instalacion.rutadatos.isEmpty()) {
        MostrarMensaje(QStringLiteral("No se ha defindo la conexión"), 3, 0);
        codigo = 1;
        return false;
    }
    ResolverEdicion();
    // A running copy of the same edition and mode is brought to the front.
    if (PostarMensajeVentana(ClaseVentana(instalacion.tipodatos, modo_supervisor), MensajesVentana::WM_RESTOREREQUEST))
        return false;
    return true;
}

namespace {
// Runs the window thread's events until `hecho` (looked at every 50 ms) or
// until a signal asks the program to end; true when a signal did. The
// waiting sleeps in the event loop instead of spinning.
bool EsperarSalvoSenal(const std::function<bool()>& hecho)
{
    QEventLoop bucle;
    AccionSenalTerminacion([&bucle] { bucle.quit(); });
    QTimer comprobar;
    comprobar.setInterval(50);
    QObject::connect(&comprobar, &QTimer::timeout, &bucle, [&bucle, &hecho] {
        if (hecho())
            bucle.quit();
    });
    comprobar.start();
    if (!TerminacionSolicitada() && !hecho())
        bucle.exec();
    AccionSenalTerminacion({});
    return TerminacionSolicitada();
}
}  // namespace

int BloquePrincipal()
{
    // A signal at any moment of the start ends it in order: from here it is
    // only noted (and a message shown meanwhile is closed), and each step
    // below looks at it before it opens anything more.
    InstalarManejadoresSenales();
    struct QuitarAccionSenal {
        ~QuitarAccionSenal() { AccionSenalTerminacion({}); }
    } quitarAccion;

    int codigo = 0;
    if (!PrepararArranque(QCoreApplication::arguments().mid(1), codigo))
        return codigo;
    if (TerminacionSolicitada())
        return 0;

    // Listening right away keeps the window of a second start as short as
    // possible; a copy that started at the same moment and listens first
    // wins, and this one hands over to it.
    const QString clase = ClaseVentana(instalacion.tipodatos, modo_supervisor);
    ServidorVentana servidor;
    if (!servidor.escuchar(clase)) {
        PostarMensajeVentana(clase, MensajesVentana::WM_RESTOREREQUEST);
        return 0;
    }

    PrepararCarpetasYNombres();
    PrepararMotorFirebird(dir_fabricante);
    // Before the first attachment: a signal that reaches the engine ends the
    // program in order, not the engine under it.
    VigilarCierreDelMotor();
    AvisarBloqueosDelMotor();

    // Language files are named after the name the program was started under.
    Localizer().EstablecerNombreEjecutable(QFileInfo(NombreEjecutable()).completeBaseName());
    idioma = QStringLiteral("esp");
    CargarIdioma();
    AsignarNombresFecha();

    // A signal during the splash ends the start here: nothing is open yet.
    auto* splash = new TFormSplash;
    splash->show();
    bool senal = TerminacionSolicitada();
    if (segundos_retardo > 0 && !senal) {
        splash->Label_status->setText(QStringLiteral("Retardo de apertura de %1 segundos").arg(segundos_retardo) + QStringLiteral(" ..."));
        splash->LanzarTimerRetardo(segundos_retardo);
        senal = EsperarSalvoSenal([splash] { return splash->RetardoTerminado(); });
        splash->Label_retardo->hide();
    }
    if (!senal) {
        QElapsedTimer pausa;
        pausa.start();
        senal = EsperarSalvoSenal([&pausa] { return pausa.elapsed() >= 500; });
    }
    if (senal) {
        delete splash;
        return 0;
    }

    // Numbers and dates look the same whatever the system's regional settings.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    formato_fecha = QStringLiteral("dd/MM/yy");
    formato_hora = QStringLiteral("HH:mm");
    formato_hora_larga = QStringLiteral("HH:mm:ss");

    // Report previews keep their place in the program's own ini file.
    RegistrarVentanasCentral(RutaIniPrograma());
    auto principal = std::make_unique<TFormMain>();
    principal->EstablecerSplash(splash);
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, principal.get(), &TFormMain::MensajeRecibido);
    ajustes_central.debug = modo_debug;
    AplicarAjustesCompartidos();
    // From here a signal closes the window as "Salir" does once confirmed:
    // threads stopped, control of the installation given back.
    AccionSenalTerminacion([p = principal.get()] {
        p->CerrarSinPreguntar();
        // Ends the loop once the window has closed, whatever else is open.
        auto* espera = new QTimer(p);
        espera->setInterval(100);
        QObject::connect(espera, &QTimer::timeout, p, [p] {
            if (!p->isVisible())
                QCoreApplication::exit(0);
        });
        espera->start();
    });
    principal->show();
    const int r = QApplication::exec();
    principal.reset();
    return r;
}

}  // namespace central
