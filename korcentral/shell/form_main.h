#pragma once
// KorCentral's main window: owner of the window thread's connection "DATA",
// of the master timer `Tempo` and of the console. This file holds what the
// start of a run needs: the first ticks connect, take control of the
// installation or fall back to supervisor mode, write the start event and
// check the settings. The console's views, the worker threads and the GSM
// terminals hang on the named hooks below and are filled in by their own
// parts of the program.
#include <QDateTime>
#include <QMainWindow>
#include <QSqlDatabase>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace central {

class TFormSplash;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // Flags of the run (window thread only).
    bool conectado = false;
    bool config_ok = false;
    bool cerrando = false;
    bool desconectando_terminales = false;
    bool enlace_perdido = false;
    bool act_pant = false;
    bool act_eventos = false;
    bool act_colas = false;
    bool act_ficheros = false;

    QSqlDatabase DATA() const;

    // One tick of the master timer.
    void TempoTimer();

    // The window thread's event writer.
    void NuevoEventoMain(int cliente, int turno, int tipo, const QString& evento, const QString& telefono = {});
    void ActivarActPant();
    void ActivarActEventos();
    void ActivarActColas();
    void ActivarActFicheros();
    void DeshabilitarPantalla();
    void HabilitarPantalla();
    bool ComprobarConfig();
    void MostrarEstadoControl();
    void EliminaEventosAntiguos();
    // Compares the PC clock with the configured time server and writes a
    // large offset to the event log (the program never sets the clock).
    void ComprobarRelojServidor(const QString& servidor);
    // Releases the control of the installation and closes "DATA".
    void CerrarConexionDatos();
    // Closes as "Salir" does once confirmed, without asking (a signal from
    // the system): `cerrando` is set and the master timer closes the window
    // when a tick is running, at once otherwise.
    void CerrarSinPreguntar();

    // Window messages from other programs.
    void MensajeRecibido(quint32 mensaje, qint64 wparam, qint64 lparam);
    void MensajeTraerAlFrente();
    void MensajeRefrescarServicios();
    void MensajeForzarProceso();

    // The splash, closed at the first activation.
    void EstablecerSplash(TFormSplash* splash);

    QTimer* Tempo;
    QWidget* Panel_menu;
    QLabel* label_status;
    QPushButton* BSalir;
    QPushButton* BConfig;
    QPushButton* BConexion;
    QPushButton* BForzar;
    QPushButton* BSMS;
    QPushButton* BEmail;
    QPushButton* BManager;
    QFrame* panel_superv;
    QLabel* Label_info_superv;
    QLabel* Label_superv;
    QLabel* StatusBar[5];
    QString version_motor;   // `Label_version_sfb` of the configuration

protected:
    // Hooks of the parts that come later; each does nothing here.
    virtual void CargarConfigCompartida() {}           // shared settings row into the settings store
    virtual void PrepararConsultaServicios() {}        // services query of the console for the edition
    virtual void ComprobarLimiteSMS() {}               // daily SMS counter
    virtual void ArrancarPararHilos() {}               // worker threads as the settings enable them
    virtual void PararHilos() {}                       // all five worker threads
    virtual void RefrescarConsola() {}                 // reloads of the views whose flags are raised
    virtual void AvisoMantenimiento(const QString&) {} // maintenance alert by SMS / e-mail
    virtual void ConectarTerminales() {}               // GSM terminals when allowed
    virtual void ForzarProceso() {}                    // one service-control cycle now

    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void SecuenciaConexion();
    void PasadaDiaria();
    void VigilarEnlace();
    void EstadoTexto(const QString& texto, const QColor& color);
    QString Leyenda() const;

    bool primerShow_ = true;
    QDateTime hora_sincro_;
    QDateTime hora_prueba_enlace_;
    QDateTime hora_perdida_;
    QDateTime hora_pasada_diaria_;
    QDateTime ultima_recarga_servicios_;
    TFormSplash* splash_ = nullptr;
    QString pendiente_recuperacion_;
};

}  // namespace central
