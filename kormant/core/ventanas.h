#pragma once
// What the subsystems of KorMant see of its main window: the hooks through
// which the main window opens their windows, and the few services of the
// main window itself (status-bar panels, the last interface port, the
// configuration). The shell registers the main window at start-up; tests
// register their own.
#include <QString>

#include <functional>

class QWidget;

// What the presence and schedule information windows are told and answer.
struct InfoAsignaciones {
    int cuentaA = 0;            // readers of guards (presence) / points of guards (schedule)
    int cuentaB = 0;            // points of clients (presence) / readers of clients (schedule)
    bool noMostrarVisible = false;
    bool noMostrarHabilitado = false;
    bool bajarTexto = false;    // both counts above 0: the text moves down 10 pixels
    bool imagenNo = false;      // a count is 0
    bool faltanClientes = false;   // Label_faltancli shown
    bool faltanOperarios = false;  // Label_faltanop shown
    bool noMostrar = false;     // answer: "No volver a mostrar esta pantalla"
    bool cancelado = false;     // answer: closed without "Aceptar" (title bar, Escape): no query follows
};

// Windows and routines that other parts of KorMant provide to the main
// window. An option whose routine is missing is shown disabled.
struct VentanasKorMant {
    std::function<void()> clientes, operarios, servicios, zonas, turnos, puntosCorte;
    std::function<void(bool lectores)> asignaciones;   // filter and assignment report
    std::function<void()> capturar;
    std::function<void(InfoAsignaciones&)> informacionPresencia, informacionHorario;
    std::function<void()> presencia, horario;
    std::function<void()> seguimientoContratos, previsionContratos, exportacionServicios, traslados;
    std::function<void()> informeSemanal;                // developer mode only
    std::function<void()> administrarServicios, controlarServicios, supervisarServicios;
    std::function<void()> copiaSeguridad, calendariosGenerales, identificarPunto, mantenimientoLectores;
    std::function<void(bool& noMostrarMas)> asistenteInicio;   // developer mode only
    std::function<void()> manuales, acercaDe, asistenciaRemota;
    std::function<void(bool informar)> comprobarNuevaVersion;
    std::function<void(const QString& destino, const QString& asunto, const QString& cuerpo)> enviarEmail;
    std::function<void()> buscarInterfaz;                // fills instalacion.PortNum / puerto
    std::function<void()> controlServicios;              // background check of contracted services
    std::function<void(const QString& sql)> avisoContratos;   // contract alert window
    std::function<void()> comprobarNubeM2M;              // pending remote readings
    std::function<void()> vencimientoLector;             // reader watchdog expired
    // The guards window for other subsystems (readers, fingerprint clocks):
    // opened at a guard (0 or below: none), whether it is open right now, and
    // the guard chooser ("Aceptar" with a guard: true, its code and name).
    std::function<void(int codigo)> fichaOperario;
    std::function<bool()> operariosAbierta;
    std::function<bool(const QString& instruccion, int& codigo, QString& nombre)> elegirOperario;
    std::function<void()> cerrarSplash;
    std::function<void()> alCerrar;                      // serial port, work database …
};
VentanasKorMant& Ventanas();

// The main window as the subsystems reach it.
class VentanaPrincipalKorMant {
public:
    virtual ~VentanaPrincipalKorMant() = default;
    // Owner of the windows the subsystems open.
    virtual QWidget* Ventana() = 0;
    // Text of a status-bar panel (a null text keeps it) and its hint.
    virtual void PonerPanelEstado(int panel, const QString& texto, const QString* pista) = 0;
    // The port where the touch interface was last found, as the window shows it.
    virtual QString UltimoPuerto() const = 0;
    virtual void PonerUltimoPuerto(const QString& texto) = 0;
    // Counts the GSM capture files waiting and shows them.
    virtual void ComprobarFicherosGSMPendientes(QString& cuenta) = 0;
    // Opens the configuration on a page.
    virtual void MostrarConfiguracionEn(int pagina) = 0;
};

// The registered main window, or none (unattended runs, tests without one).
VentanaPrincipalKorMant* VentanaPrincipal();
void RegistrarVentanaPrincipal(VentanaPrincipalKorMant* ventana);
