#pragma once
// KorCentral's main window: owner of the window thread's connection "DATA",
// of the master timer `Tempo` and of the console. This file holds what the
// start of a run needs: the first ticks connect, take control of the
// installation or fall back to supervisor mode, write the start event and
// check the settings. The console's views, the worker threads and the GSM
// terminals hang on the named hooks below and are filled in by their own
// parts of the program.
#include "korcentral/core/avisos_enlace.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QSqlDatabase>

#include "korcentral/core/relevo_control.h"
#include "korcentral/shell/trabajo_tick.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace central {

class TFormSplash;
class TVistaEventos;
class TConsolaServicios;
class TPanelTerminales;
class GestorHilos;
class ReceptorVentanaMain;

// The program's display went away (the X server ended, a remote desktop
// dropped) and the platform is about to end the process from the window
// thread while the worker threads run: the work stops in order (worker and
// terminal threads, captures), the control of the installation is given
// back and this run ends in the database, then the process ends with
// `codigo` without running the static destructors under live threads. No
// window is touched and no event is processed. Returns only when no main
// window exists.
void TerminarSinPantalla(int codigo);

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

    // The worker threads of the run (window thread only).
    GestorHilos& Hilos();

    // Status panel 4: a service-control cycle started / ended (worker
    // threads reach them through queued calls).
    void CambiaEtiquetaProcesando();
    void CambiaEtiquetaUltProceso();
    // Recounts the queue for the console.
    void ActualizarContadoresColas();
    // The queue captions while no count can be read.
    void RotulosColasSinDatos();
    // Buttons of the console. BConexionClick is the operator's toggle: with
    // terminals it stops them, without it starts them; the program itself
    // never calls it (see ConectarTerminalesSiProcede).
    void BConexionClick();
    void BConfigClick();
    void BManagerClick();
    void VerCola(int vista);   // 0 alerts, 1 downloads, 2 forwards

    // The window's event writer: the row is written off this thread, in
    // the order of the calls.
    void NuevoEventoMain(int cliente, int turno, int tipo, const QString& evento, const QString& telefono = {});
    void ActivarActPant();
    void ActivarActEventos();
    void ActivarActColas();
    void ActivarActFicheros();
    void DeshabilitarPantalla();
    void HabilitarPantalla();
    // Whether the settings let this desk work (read through "DATA": the
    // operator's own actions; the timer's checks run off this thread).
    bool ComprobarConfig();
    // The supervisor panel with the control row's values the tick's worker
    // read last.
    void MostrarEstadoControl();
    // Whether the database work handed to the worker (the tick's, the
    // connection sequence, event writes, alerts …) is still under way; the
    // wait runs this thread's events until all of it is done and its result
    // painted (tests, and the close), false after `ms`.
    bool TrabajoTickEnCurso() const;
    bool EsperarTrabajoTick(int ms = 60000);
    // Deletes the events older than the settings keep (off this thread).
    void EliminaEventosAntiguos();
    // Compares the PC clock with the configured time server and writes a
    // large offset to the event log (the program never sets the clock); the
    // question and the write run off this thread.
    void ComprobarRelojServidor(const QString& servidor);
    // Releases the control of the installation and closes "DATA" (the
    // close of the program; a loss of the link releases off this thread).
    void CerrarConexionDatos();
    // Maintenance SMS that could not be queued (the connection was down or
    // the insert failed) wait in the program's local store, in order per
    // phone, and are queued as soon as the connection is back (or at the
    // next start); an SMS for the queue to the same phone is put behind
    // them, never ahead. Window thread (the writes run off it, in order);
    // HaySMSRetenidos also from any thread.
    void EncolarORetenerSMS(const QString& tel, const QString& texto);
    bool HaySMSRetenidos() const;
    // A maintenance SMS for `tel` goes behind those that wait for it (held
    // here, or rows in the queue): then it is queued or held behind them and
    // `despues(true)` runs; with nothing waiting, `despues(false)` (the
    // caller offers it to a terminal). Asked off this thread, in order with
    // the other queue writes; `despues` runs on this thread.
    void EncolarSiEspera(const QString& tel, const QString& texto, std::function<void(bool)> despues);
    // Closes as "Salir" does once confirmed, without asking (a signal from
    // the system): `cerrando` is set and the master timer closes the window
    // when a tick is running, at once otherwise.
    void CerrarSinPreguntar();

    // The orderly end of TerminarSinPantalla (window thread, no window
    // touched).
    void PararSinPantalla();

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

    // Areas of the console; the views that fill them hang on the seams below.
    QWidget* Panel_servicios;
    TConsolaServicios* consola_servicios = nullptr;   // the services grid in Panel_servicios
    QWidget* Panel_eventos;
    QWidget* Panel_eventos_op;
    TVistaEventos* vista_eventos = nullptr;           // the events list in Panel_eventos
    TPanelTerminales* panel_terminales = nullptr;     // terminals and captures trees, forward and GSM buttons
    QWidget* panel_modems;
    QWidget* Panel_colas;
    QWidget* Panel_cola_avisos;
    QWidget* Panel_cola_desc;
    QWidget* Panel_ficheros_reenvio;
    QWidget* Panel_indic;
    QWidget* Panel_ficheros;
    QLabel* lcolaavisos;
    QLabel* lcoladescargas;
    QLabel* lcolareenvios;
    QPushButton* BVerColaAvisos;
    QPushButton* BVerColaDesc;
    QPushButton* BVerColaReenvios;

protected:
    // Steps of the run that other parts of the program provide (settings
    // store, alert queue, worker threads, terminals); virtual so that a test
    // can watch them.
    virtual void PrepararConsultaServicios() {}        // services query of the console for the edition
    virtual void ArrancarPararHilos();                 // worker threads as the settings enable them
    virtual void PararHilos();                         // all five worker threads
    virtual void RefrescarConsola();                   // reloads of the views whose flags are raised
    virtual void AvisoMantenimiento(const QString&);   // maintenance alert by SMS / e-mail
    virtual void AvisoEnlace(const AvisosEnlace::Aviso&);   // a loss or recovery of the data link, told
    virtual void ConectarTerminales();                 // GSM terminals when allowed
    virtual void ForzarProceso();                      // one service-control cycle now
    // Reloads of the views whose parts come later (each clears nothing: the
    // timer clears the flag and records the time).
    virtual void RecargarServicios();
    virtual void RecargarEventos();
    virtual void RecargarFicheros();

    // The result of the tick's database work, on the window thread.
    void TrabajoTickHecho(const ResultadoTick& r);

    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    // Since the last reload of each view (the age rule of the timer), the
    // last purge, the last control check and the last retry of a lost link:
    // on the monotonic clock, which a time change or a correction of the
    // wall clock does not move (an hour back would stall them for an hour).
    // Never started: due.
    QElapsedTimer hora_act_pant_;
    QElapsedTimer hora_act_eventos_;
    QElapsedTimer hora_act_colas_;
    QElapsedTimer hora_act_ficheros_;
    QElapsedTimer hora_purga_cola_;
    QElapsedTimer ultima_recarga_servicios_;
    QElapsedTimer hora_prueba_enlace_;
    // The daily pass goes by the wall clock's date.
    QDateTime hora_pasada_diaria_;
    // How long the take-control question waits at a reconnection before it
    // takes its default answer (supervisor).
    int segundos_pregunta_control_ = 60;
    // How long the controlling desk's beat may stand still before its
    // control counts as stopped; 0: a few of its cycles, at least two
    // minutes (UmbralControlDetenidoMs).
    qint64 umbral_control_detenido_ms_ = 0;
    // How long this desk's own cycles may go without completing one before
    // the stall is told; 0: a few of its cycles, at least a minute
    // (UmbralCicloDetenidoMs).
    qint64 umbral_ciclo_detenido_ms_ = 0;

private:
    // Database work of the window, handed to the tick's worker: `trabajo`
    // runs there with the worker's connection, in the order given, and may
    // hand back what this thread then does with its result. After the
    // worker has stopped (the close) it runs here, on "DATA".
    using TrabajoBD = std::function<std::function<void()>(QSqlDatabase)>;
    void EncargarBD(TrabajoBD trabajo);
    // An event row written that way, whatever the desk's mode (the
    // supervisor's own notices).
    void EncargarEvento(int cliente, int turno, int tipo, const QString& evento, const QString& telefono = {});
    // The shared settings row read by the worker becomes the working copy,
    // with this computer's own values, and is published.
    void AplicarConfigLeida(const std::shared_ptr<AjustesCentral>& config, const QString& error, bool reenviar);
    void ComprobarPop();
    void PurgarCola();
    void PasosCierre();
    // The notice window of a confirmed close, while threads and terminals stop.
    void MostrarAvisoCierre();
    // The connection sequence: "DATA" is handed to the worker's thread,
    // which connects, claims the control (the question comes back to this
    // thread) and reads what the start needs; the window then applies it and
    // the worker writes the start's rows.
    void SecuenciaConexion();
    struct ResultadoConexion;
    void ConexionHecha(const ResultadoConexion& r, bool supervisorAntes, bool reconexion);
    // A reconnection whose own writes did not go through: not connected,
    // "DATA" closed, tried again at the next tick.
    void ReconexionFallida(const QString& texto);
    void PasadaDiaria();
    // The timer's settings check while they do not pass, off this thread.
    void ComprobarConfigTick();
    void VigilarEnlace();
    // The loss of the data link: told, "DATA" closed, the console emptied.
    void PerdidaEnlace();
    // Sends the link's loss or recovery messages whose time has come.
    void ContarAvisosEnlace();
    // The watch of this desk's own service-control cycle: a stall on a
    // living link, and its end, told as the link's messages are.
    void VigilarCiclo();
    void CicloDetenidoContado(bool contado);
    // What waited for the connection after a loss: the alerts' SMS, in
    // order; what still fails stays for the next tick.
    void EncolarAlertasPendientes();
    // The program's own start of the terminals (first connection, settings
    // that pass again): only when none exist and the operator has not
    // stopped them, so that a recovery of the data link leaves running
    // terminals running and stopped ones stopped.
    void ConectarTerminalesSiProcede();
    // The start of the terminals with its event (button and program).
    void IniciarTerminales();
    void EstadoTexto(const QString& texto, const QColor& color);
    // The take-control question of a connection: counted down at a
    // reconnection; a "take control" already given for the same holder is
    // not asked again. The link is made good before the claim is written.
    int PreguntarTomarControl(const QString& texto, bool reconexion);
    // Whether another desk took the control (the status row names it);
    // then this desk steps down (DejarControl).
    bool ControlTomadoPorOtro();
    // This desk stops controlling: its terminals and threads stop, it says
    // who controls now, and it goes on as a supervisor.
    void DejarControl(const QString& equipo, const QString& usuario);
    // A desk that stepped down takes the control back from a holder that
    // stopped cycling or left the row empty, as the watch read it; false
    // when the row changed meanwhile (another desk was first, or the holder
    // beat again).
    // Asked off this thread: true while the take-back is under way.
    bool RetomarControl(const LecturaRelevo& vista);
    // The take-back held: this desk controls again.
    void ControlRetomado(bool vacio, const QString& anterior, const QDateTime& ultimo);
    QString Leyenda() const;
    // Closes and frees the splash, once.
    void CerrarSplash();

    bool primerShow_ = true;
    bool conexion_previa_ = false;   // a connection sequence has taken or declined the control
    QString control_aceptado_;       // the question last answered with "take control"
    QElapsedTimer hora_sincro_;   // the last clock check (monotonic)
    QDateTime hora_perdida_;      // shown and told: wall time
    QPointer<TFormSplash> splash_;
    // The loss and recovery messages of the data link.
    AvisosEnlace avisos_enlace_;
    VigiaCiclo vigia_ciclo_;
    // The operator stopped the terminals with the button: the program does
    // not start them by itself until the operator starts them again.
    bool terminales_apagados_ = false;
    bool cierre_autorizado_ = false;   // only a tick of the master timer closes
    // The controlling desk's beat as this desk sees it.
    VigiaControl vigia_control_;
    // This desk stepped down for another one (not started as a supervisor,
    // nor declined at its start): it takes the control back when nobody
    // else keeps it.
    bool relevo_permitido_ = false;
    // Taken back: the terminals start once the stopped ones are freed.
    bool retomar_terminales_ = false;
    bool en_tick_ = false;
    int encargos_pendientes_ = 0;       // work handed over whose result is not yet applied
    bool conectando_ = false;           // a connection sequence is under way
    QString cadena_secuencia_;          // the connection string the last sequence attached to
    bool comprobando_config_ = false;   // the timer's settings check is under way
    bool config_rechazada_ = false;     // the last settings check did not pass
    bool encolando_retenidos_ = false;  // the held SMS are being queued
    bool retomando_ = false;            // a take-back is under way
    // The tick's database work: the worker, what the ticks gathered for it
    // while it was busy, and the last values it read for the views.
    void EnviarTrabajoTick();
    std::unique_ptr<TTrabajoTick> trabajo_;
    PeticionTick peticion_;
    bool resultado_pendiente_ = false;   // a request was sent; its result not yet painted
    std::shared_ptr<ServiciosAhora> servicios_leidos_;
    std::optional<QVector<FilaEvento>> eventos_leidos_;
    std::optional<ContadoresCola> colas_leidas_;
    LecturaControl control_leido_;
    DatosSupervisor estado_control_;
    std::optional<LecturaRelevo> lectura_relevo_;   // the controlling desk's row, for the watch of its beat
    std::unique_ptr<GestorHilos> hilos_;
    std::unique_ptr<ReceptorVentanaMain> receptor_;
};

}  // namespace central
