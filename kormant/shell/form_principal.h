#pragma once
// KorMant's main window: side bar of options, status bar, background picture,
// the reader watchdog, the panel of the background check of contracted
// services, and the checks of its first activation.
#include "kormant/core/ventanas.h"

#include <QMainWindow>
#include <QPointer>
#include <QSqlDatabase>

#include <memory>

#include <functional>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class TBarraOpciones;
class TAreaFondo;
class TVigiaConexion;

inline const QString kTextoEnConstruccion = QStringLiteral("EN CONSTRUCCIÓN ...");
inline const QString kCorreoSoporte = QStringLiteral("soporte@korvanel.es");
inline const QString kCorreoSistemas = QStringLiteral("sistemas@korvanel.es");

class TFormMain : public QMainWindow, public VentanaPrincipalKorMant {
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
    // Whether the first activation has run whole: its reads, made on a
    // thread and a connection of their own, have arrived and been shown.
    bool ActivacionTerminada() const { return activacionTerminada_; }
    // Saves the placement and the stored properties into the program ini.
    void GuardarPosicion() const;
    // Closes without asking (start-up failures, unattended capture).
    void CerrarSinPreguntar();

    // What the subsystems ask of the main window.
    QWidget* Ventana() override { return this; }
    void PonerPanelEstado(int panel, const QString& texto, const QString* pista) override;
    QString UltimoPuerto() const override;
    void PonerUltimoPuerto(const QString& texto) override;
    void ComprobarFicherosGSMPendientes(QString& cuenta) override { ComprobarFicherosGSM(cuenta); }
    void MostrarConfiguracionEn(int pagina) override;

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
    // The watch over the main connection: a lost one is told in the status
    // bar and the log, never in a box, and opened again once the server
    // answers.
    TVigiaConexion* VigiaConexion = nullptr;
    // The box that says the database cannot be reached, for an option chosen
    // while it is lost; it closes itself once the connection is opened again.
    void AvisarSinBaseDatos();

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
    void ConexionPerdida();
    void ConexionRecuperada();
    struct LecturaInicial;
    class LecturaEnHilo;
    static void LeerInicial(QSqlDatabase db, LecturaInicial& l);
    void MostrarLecturaInicial(const LecturaInicial& l);
    void PreguntarBackup(const QDateTime& ultima, bool hayDatos);
    void MostrarContratos(int filas, const QString& sql);

    QList<QLabel*> paneles_;
    bool cerrando_ = false;
    bool sinPreguntar_ = false;
    bool activacionPendiente_ = true;
    bool activacionTerminada_ = false;
    LecturaEnHilo* lecturaInicial_ = nullptr;   // the first activation's reads, while the window lives
    QPointer<QMessageBox> cajaSinBaseDatos_;   // that box while it is open
};

extern TFormMain* FormMain;
