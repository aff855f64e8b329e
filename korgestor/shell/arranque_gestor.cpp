/*
 * Takes the program from its launch to the end of the event loop. PrepararArranqueGestor resets
 * the shared globals, reads the command line and settles the edition, whose window class name
 * tells whether a running copy can take the request over. ConectarYAcceder then opens the database
 * and runs the login, and InicioPrograma shows the main window only if it answers -1. Requests
 * from other starts are kept in servicio_pendiente or cliente_pendiente until the window receives
 * messages itself. The window comes from a factory that must be registered before InicioPrograma
 * asks for it; otherwise a minimal one takes its place.
 */
#include "korgestor/shell/arranque_gestor.h"

#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/bd_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/carpetas.h"
#include "platform/mensajeria_local.h"
#include "platform/motor_firebird.h"
#include "platform/senales.h"
#include "shared/cierre_motor.h"
#include "shared/ediciones.h"
#include "shared/estado.h"
#include "shared/form_vista_previa.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>
#include <QStatusBar>

#include <limits>
#include <vector>

namespace gestor {

TKorvanelGestor instalacion;
// Above 0 it is a waiting request, 0 means none. If the command line sets both this and
// cliente_pendiente, argEntregarAPrimera sends the service only.
int servicio_pendiente = 0;
int cliente_pendiente = 0;
// -1 means no profile. Before the login it may hold any digit given with "/ACC="; an accepted
// login leaves the list index, 0 to 2.
qint16 perfil_acceso = -1;
bool control_acceso = false;

namespace {

// A static inside the function is built at first use, so a registration made while other globals
// are still being initialised finds it ready.
FabricaVentanaPrincipalGestor& argFabrica()
{
    static FabricaVentanaPrincipalGestor fabrica;
    return fabrica;
}

// The integer after a switch; 0 when it is not a number.
int argEntero(const QString& valor)
{
    bool ok = false;
    const int n = valor.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Stands in for the main window when none was registered: the start-up's
// own steps run and the window answers a restore request.
class ArgVentanaMinima : public VentanaPrincipalGestor {
public:
    // Copies titulo_aplicacion and the data path into the window, so it must be built after
    // PrepararArranqueGestor.
    ArgVentanaMinima()
    {
        w_.setObjectName(QStringLiteral("FormPrincipal"));
        w_.setWindowTitle(titulo_aplicacion);
        w_.statusBar()->addWidget(new QLabel(instalacion.rutadatos));
        w_.resize(900, 600);
    }
    QWidget* Ventana() override { return &w_; }
    void MensajeRecibido(quint32 mensaje, qint64, qint64) override
    {
        if (mensaje == MensajesVentana::WM_RESTOREREQUEST) {
            w_.showNormal();
            w_.raise();
            w_.activateWindow();
        }
    }
    void EstablecerSplash(QWidget* splash) override
    {
        // Gone once the window shows.
        if (splash)
            splash->deleteLater();
    }

private:
    // Held by value: the pointer from Ventana() is valid only while this object lives, and nobody
    // else may delete it.
    QMainWindow w_;
};

// Hands this start's request to the copy that listens on `clase`.
bool argEntregarAPrimera(const QString& clase)
{
    if (!ExisteVentana(clase))
        return false;
    if (servicio_pendiente > 0)
        PostarMensajeVentana(clase, MensajesVentana::WM_EDITSERVICEREQUEST, servicio_pendiente);
    else if (cliente_pendiente > 0)
        PostarMensajeVentana(clase, MensajesVentana::WM_FINDCLIENTREQUEST, cliente_pendiente);
    return PostarMensajeVentana(clase, MensajesVentana::WM_RESTOREREQUEST);
}

}  // namespace

QString EdicionDeEjecutableGestor(const QString& nombreEjecutable)
{
    static const std::vector<NombresEdicion> tabla{
        {kKormantGestor, {QStringLiteral("oltamargest")}},
        {kKorsecGestor, {QStringLiteral("brenviagest")}},
    };
    return EdicionDeNombreEjecutable(nombreEjecutable, tabla);
}

// For a repeated "/ES=", "/FC=" or "/ACC=" the last one wins. For the path the first one wins, and
// only if rutadatos is still empty: an edition already found from the executable's name is kept.
// Unknown arguments are ignored.
void LeerLineaComandosGestor(const QStringList& argumentos)
{
    for (const QString& original : argumentos) {
        const QString a = original.trimmed();
        QString valor;
        if (ValorSwitch(a, QStringLiteral("/ES="), valor)) {
            servicio_pendiente = argEntero(valor);
        } else if (ValorSwitch(a, QStringLiteral("/FC="), valor)) {
            cliente_pendiente = argEntero(valor);
        } else if (ValorSwitch(a, QStringLiteral("/ACC="), valor)) {
            // One digit only: "/ACC=12" is profile 1.
            const QChar c = valor.isEmpty() ? QChar() : valor.at(0);
            perfil_acceso = c.isDigit() ? static_cast<qint16>(c.digitValue()) : static_cast<qint16>(-1);
        } else if (ValorSwitch(a, QStringLiteral("PATH="), valor) || ValorSwitch(a, QStringLiteral("/P="), valor)) {
            valor.remove(QLatin1Char('"'));
            valor = valor.trimmed();
            if (!valor.isEmpty() && instalacion.rutadatos.isEmpty())
                instalacion.rutadatos = valor;
        }
    }
}

void ResolverEdicionGestor() { EdicionDeRuta(instalacion.rutadatos, instalacion.tipodatos, titulo_aplicacion); }

// Both copies must arrive at the same name to find each other, so listening and sending both use
// this function.
QString ClaseVentanaGestor(const QString& tipodatos) { return tipodatos == kKorsecGestor ? kClaseBrenman : kClaseOltman; }

// The order matters: the globals are reset first, the executable's name fills rutadatos before the
// switches may, and the edition is resolved from the result. False means that a running copy took
// the request and this start must end.
bool PrepararArranqueGestor(const QString& nombreEjecutable, const QStringList& argumentos)
{
    titulo_aplicacion = QStringLiteral("Velunor");
    instalacion = {};
    servicio_pendiente = 0;
    cliente_pendiente = 0;
    perfil_acceso = -1;
    control_acceso = false;
    instalacion.rutadatos = EdicionDeEjecutableGestor(nombreEjecutable);
    LeerLineaComandosGestor(argumentos);
    ResolverEdicionGestor();
    return !argEntregarAPrimera(ClaseVentanaGestor(instalacion.tipodatos));
}

// Returns -1 to go on, or the exit code: 1 when the connection fails, 0 when the login is
// cancelled or the profile may not enter. The connection comes first because the login and the
// rights are read through it.
int ConectarYAcceder(int perfilGuardado, QWidget* propietario)
{
    if (!ConectarBD()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido conectar con el servidor de datos:\r%s"))
                           .replace(QStringLiteral("%s"), instalacion.rutadatos),
                       3, 0);
        return 1;
    }
    // A profile from the command line is only preselected while access
    // control is on: the password is asked all the same.
    if (!SolicitarAcceso(propietario, perfil_acceso >= 0 ? perfil_acceso : perfilGuardado))
        return 0;
    // Profile 2 is refused before any right is looked up. With access control off perfil_acceso
    // keeps the command line's value, so "/ACC=2" is turned away there too.
    if (perfil_acceso == 2 || !TieneDerecho(QStringLiteral("check_op_br"))) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Su nivel de seguridad no le permite utilizar esta opción.")), 1, 0);
        return 0;
    }
    return -1;
}

// Keeps the latest request only: storing a service clears the client and the other way round.
// Codes outside 1 to the largest int are dropped, so the conversions below cannot cut a value.
// Other messages change nothing.
void GuardarPeticionPendiente(quint32 mensaje, qint64 codigo)
{
    if (codigo <= 0 || codigo > std::numeric_limits<int>::max())
        return;
    if (mensaje == MensajesVentana::WM_EDITSERVICEREQUEST) {
        servicio_pendiente = int(codigo);
        cliente_pendiente = 0;
    } else if (mensaje == MensajesVentana::WM_FINDCLIENTREQUEST) {
        cliente_pendiente = int(codigo);
        servicio_pendiente = 0;
    }
}

void RegistrarVentanaPrincipalGestor(FabricaVentanaPrincipalGestor fabrica) { argFabrica() = std::move(fabrica); }

// Null when no factory was registered; InicioPrograma then uses ArgVentanaMinima.
std::unique_ptr<VentanaPrincipalGestor> CrearVentanaPrincipalGestor()
{
    return argFabrica() ? argFabrica()() : nullptr;
}

int InicioPrograma()
{
    EstablecerPrefijoAlerta(QStringLiteral("ALERTA DE PROGRAMACION:"));
    VersionPrograma(true, version_programa);
    if (!PrepararArranqueGestor(NombreEjecutable(), QCoreApplication::arguments().mid(1)))
        return 0;

    // Listening at once keeps a second start's window short; a copy that
    // started at the same moment and listens first takes this one's request.
    auto servidor = std::make_unique<ServidorVentana>();
    // Failing to listen means the name could not be taken, so the request is offered to whoever
    // holds it and this start ends.
    if (!servidor->escuchar(ClaseVentanaGestor(instalacion.tipodatos))) {
        argEntregarAPrimera(ClaseVentanaGestor(instalacion.tipodatos));
        return 0;
    }
    // Until the window takes the messages (the splash, the login), a request
    // waits for its first activation.
    const auto guardar = [](quint32 m, qint64 w, qint64) { GuardarPeticionPendiente(m, w); };
    QMetaObject::Connection espera = QObject::connect(servidor.get(), &ServidorVentana::mensajeRecibido, guardar);

    InstalarManejadoresSenales();
    // Its destructor clears the termination action on every way out of the function, so the lambda
    // set further down, which holds the window's pointer, does not outlive it.
    struct QuitarAccionSenal {
        ~QuitarAccionSenal() { AccionSenalTerminacion({}); }
    } quitarAccion;

    PrepararCarpetasYNombres();
    // From here on relative paths start at dir_aplicacion, whatever folder the program was
    // launched from.
    QDir::setCurrent(dir_aplicacion);
    PrepararMotorFirebird(dir_fabricante);
    VigilarCierreDelMotor();
    AvisarBloqueosDelMotor();

    Localizer().EstablecerNombreEjecutable(QFileInfo(NombreEjecutable()).completeBaseName());
    idioma = QStringLiteral("esp");
    const QString iniPropio = dir_aplicacion + QFileInfo(NombreEjecutable()).completeBaseName() + QStringLiteral(".ini");
    // KorGestor's own: the edition's installation ini only.
    CargarIdioma();
    AsignarNombresFecha();

    // The QPointer turns null if the splash is deleted elsewhere, and the delete on the early
    // exits is then harmless.
    QPointer<TFormSplashGestor> splash = new TFormSplashGestor;
    splash->Label_status->setText(TextoTraducido(QStringLiteral("Abriendo")) + QStringLiteral(" ..."));
    splash->show();
    QElapsedTimer pausa;
    pausa.start();
    // Keeps the splash up for half a second while events are processed in slices of up to 50 ms; a
    // termination request cuts the wait short.
    while (pausa.elapsed() < 500 && !TerminacionSolicitada())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (TerminacionSolicitada()) {
        delete splash;
        return 0;
    }

    // Without the preview's registration reports still open, in a default place.
    try {
        RegistrarPrevisualizacion(iniPropio);
    } catch (...) {
    }

    // Created before the login, which needs its saved profile and an owner for the dialog, but
    // shown only after it.
    std::unique_ptr<VentanaPrincipalGestor> principal = CrearVentanaPrincipalGestor();
    if (!principal)
        principal = std::make_unique<ArgVentanaMinima>();
    const int codigo = ConectarYAcceder(principal->PerfilGuardado(), principal->Ventana());
    // The engine's handlers, put in place at the first attachment, go.
    RestablecerManejadoresSenales();
    // A termination asked for during a login that succeeded (-1) also ends here, with exit code 0.
    if (codigo >= 0 || TerminacionSolicitada()) {
        delete splash;
        return codigo >= 0 ? codigo : 0;
    }

    // The path may have settled the edition only now: the window then
    // answers under that edition's name.
    const QString clase = ClaseVentanaGestor(instalacion.tipodatos);
    if (clase != servidor->clase()) {
        // The new server must be listening before it replaces the old one, so the earlier name is
        // given up only once the new one is held.
        auto otro = std::make_unique<ServidorVentana>();
        if (!otro->escuchar(clase)) {
            argEntregarAPrimera(clase);
            delete splash;
            return 0;
        }
        servidor = std::move(otro);
    }
    // Ends the waiting stage, so a message is no longer stored as well as delivered. If the server
    // was replaced, the connection went with it and this does nothing.
    QObject::disconnect(espera);
    QObject::connect(servidor.get(), &ServidorVentana::mensajeRecibido, principal->Ventana(),
                     [p = principal.get()](quint32 m, qint64 w, qint64 l) { p->MensajeRecibido(m, w, l); });

    principal->EstablecerSplash(splash);
    // exit follows close so that the event loop ends even if the window declines to close.
    AccionSenalTerminacion([w = principal->Ventana()] {
        w->close();
        QCoreApplication::exit(0);
    });
    principal->Ventana()->show();
    const int r = QApplication::exec();
    // Destroys the window while the server still exists and before quitarAccion runs.
    principal.reset();
    return r;
}

}  // namespace gestor
