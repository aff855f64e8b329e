#pragma once
// KorMant's main window: side bar of options, status bar, background picture,
// the reader watchdog, the panel of the background check of contracted
// services, and the checks of its first activation.
#include <QMainWindow>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class TBarraOpciones;
class TAreaFondo;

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
    std::function<void()> cerrarSplash;
    std::function<void()> alCerrar;                      // serial port, work database …
};
VentanasKorMant& Ventanas();

inline const QString kTextoEnConstruccion = QStringLiteral("EN CONSTRUCCIÓN ...");
inline const QString kCorreoSoporte = QStringLiteral("soporte@korvanel.es");
inline const QString kCorreoSistemas = QStringLiteral("sistemas@korvanel.es");

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Login (start-up without sender, or from the window).
    bool SolicitarAcceso(bool conRemitente);
    // Runs a menu option by its text: access check, then its action.
    void EjecutarOpcion(const QString& texto);
    // Whether an option can be used in this build (its window exists).
    bool OpcionDisponible(const QString& texto) const;
    void ActualizarOpciones();

    void LeerNumeroSerie();
    void PreguntarNumeroSerie();
    void ComprobarActualizaciones(bool informar);
    void ComprobarBackup();
    void ComprobarGSM();
    void ComprobarFicherosGSM(QString& cuenta);
    void ComprobarContratos();
    void BControlServicosClick();
    void MostrarPuerto();
    void RelanzarTimer();
    void PrimeraActivacion();
    // Saves the placement and the stored properties into the program ini.
    void GuardarPosicion() const;
    // Closes without asking (start-up failures, unattended capture).
    void CerrarSinPreguntar();

    QStatusBar* StatusBar1 = nullptr;
    QLabel* Panel(int i) const;
    TBarraOpciones* OutlookBar = nullptr;
    QTimer* Timer_reset = nullptr;
    QWidget* panel_control_servicios = nullptr;
    QPushButton* BControlServicos = nullptr;
    QLabel* Label_control_servicios = nullptr;
    QProgressBar* progreso_control = nullptr;
    TAreaFondo* fondo = nullptr;
    QLabel* imagen_fondo = nullptr;
    QLabel* ultimo_puerto = nullptr;
    QLabel* Label_perfil = nullptr;

protected:
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormActivate();
    void AccionOpcion(const QString& texto);
    void MostrarConfiguracion();
    void ControlAsignaciones(bool presencia);
    void EnviarSoporte(const QString& texto, bool asistencia);
    void CambiarImagenFondo();
    void PropiedadesFondo(bool silencioso);
    void CargarImagenFondo(const QString& fichero, bool avisar);
    void CargarPosicion();
    void ExcepcionAplicacion(const QString& origen, const std::exception& e);

    QList<QLabel*> paneles_;
    bool cerrando_ = false;
    bool sinPreguntar_ = false;
    bool activacionPendiente_ = true;
};

extern TFormMain* FormMain;
