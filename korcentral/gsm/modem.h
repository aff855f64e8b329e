#pragma once
// A GSM terminal: one modem on one serial port, driven by a thread of its
// own. The thread opens the port, finds and identifies the modem, configures
// it, asks for the SIM's PIN when it needs one, and then, while idle, watches
// calls, SIM and coverage; it recovers by DTR reset. Everything that touches
// the port, and the terminal's own database connection, lives on that thread.
//
// Other threads (the console, the detail window, the PIN dialog, another
// terminal) never call the port: they post work with Encargar or UsoDirecto
// and get the result back on their own thread. What the window shows (tree
// node, detail window, command list) goes out by queued signals.
#include "korcentral/gsm/descarga_lector.h"
#include "korcentral/gsm/puerto_at.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace central {

struct AjustesCentral;
class TModem;

// Set by the console while it stops every terminal (its stop order then
// stays in force). Any thread.
extern std::atomic<bool> desconectando_modems;

// Terminal states (EstadoModem).
namespace EstadoTerminal {
constexpr int Buscando = 0;
constexpr int Configurando = 1;
constexpr int Reposo = 2;
constexpr int LlamadaEntrante = 3;
constexpr int ConexionDatos = 4;
constexpr int Ocupado = 5;
constexpr int BajaCobertura = 6;
constexpr int LeyendoSMS = 7;
constexpr int Reseteando = 99;
constexpr int ProblemaSIM = 100;
constexpr int NoCompatible = -1;
}  // namespace EstadoTerminal

// The tick thread of a terminal: sleeps its interval, then calls the tick.
// A stop request or posted work wakes the sleep at once. The terminal's
// connection is opened and removed inside this thread (the start and end
// calls).
class TTimerThread : public QThread {
    Q_OBJECT
public:
    explicit TTimerThread(QString puerto, QObject* parent = nullptr);
    ~TTimerThread() override;

    std::function<void()> FOnTimer;    // the tick
    std::function<void()> FOnInicio;   // first thing on the thread
    std::function<void()> FOnFin;      // last thing on the thread
    std::atomic<int> FInterval{500};
    QString puerto;

    void PedirParada();
    bool ParadaPedida() const { return parada_.load(); }
    // Ends the current sleep early (posted work is waiting).
    void Despertar();
    // Sleeps up to `ms`, ended early by a stop request, or by posted work
    // when `porTrabajo`. False when ended early.
    bool Dormir(int ms, bool porTrabajo = false);

protected:
    void run() override;

private:
    std::atomic<bool> parada_{false};
    std::atomic<bool> despertar_{false};
    QMutex mutex_;
    QWaitCondition sueno_;
};

// What the detail window and the console read of a terminal; a copy taken
// under the terminal's lock.
struct DatosTerminal {
    QString puerto, baudios;
    QString Fabricante, Modelo, FirmWare, imei, iccid, numeroSIM, operador, CentroSMS, NumeroDesvios;
    bool usa_pin = false, roaming = false;
    int cobertura = 0;
    int roles = 255;
    int intentos_conexion = 0;
    bool CTS = false, DSR = false, RING = false, RLSD = false;
    bool puertoAbierto = false;
    bool esperandoReset = false;
    QDateTime HoraInicio;
    qint64 serieMs = -1;             // last successful read of the port (MsMonotonos()); -1: none
    // Data calls connected (the detail window's statistics).
    int cuenta_connect = 0;
};

// Outlet of the PIN/PUK dialog: the shell registers it on the window thread;
// the terminal calls it there (posted) with itself and the dialog's mode.
using GanchoDialogoPin = std::function<void(TModem* modem, int modo)>;
void RegistrarDialogoPin(GanchoDialogoPin gancho);

class TModem : public QObject, private ContextoPuertoAT, private CanalLector {
    Q_OBJECT
public:
    // The thread is created stopped; ArrancarModem starts it.
    TModem(int indice, const QString& puerto, QObject* parent = nullptr);
    // Stops the thread and waits for it: the thread closes the port, frees
    // the rows it claimed and removes its connection before it ends.
    ~TModem() override;

    // --- Any thread -------------------------------------------------------
    void ArrancarModem();
    void PararModem();
    bool Parando() const { return parando_.load(); }
    int indice() const { return indice_; }
    const QString& puerto() const { return puerto_; }
    int EstadoModem() const { return estado_.load(); }
    int IconoModem() const { return icono_.load(); }
    int pin() const { return pin_.load(); }
    QString MensajeEstado() const;
    QStringList ListaComandos() const;
    DatosTerminal Datos() const;
    bool PuertoAbierto() const { return puertoAbierto_.load(); }
    bool EstadoCTS() const { return ctsLeido_.load(); }
    qint64 UltimaSerieMs() const;
    bool EsperandoReset() const { return timerReset_.Activo(); }
    // The tick thread (tests wait on it; nobody else needs it).
    TTimerThread* Hilo() const { return TimerAuto_; }

    // Work for the terminal's thread, run at its next turn (at once when it
    // sleeps). `respuesta` gets the result on the thread of `contexto`
    // (nothing when `contexto` is gone); either may be empty.
    void Encargar(QObject* contexto, std::function<QVariant(TModem&)> trabajo,
                  std::function<void(const QVariant&)> respuesta = {});
    // Work of a direct user: on the terminal's thread, ModemDisponible and
    // the move to state 5 are one step; the work runs in state 5 and state 2
    // follows in every case. `respuesta` gets false (and an empty value)
    // when the terminal was not available.
    void UsoDirecto(QObject* contexto, std::function<QVariant(TModem&)> trabajo,
                    std::function<void(bool disponible, const QVariant&)> respuesta = {});
    // Opens the PIN/PUK dialog for this terminal in the mode given by `pin`
    // (the window thread runs it).
    void SolicitarPinPuk();
    // Same, in the PIN switch-off mode (-3).
    void SolicitarDesactivarPin();
    // Reads the modem lines and refreshes the detail window (posted).
    void RefrescaPantallaDetalleMain();

    // --- The terminal's thread only ---------------------------------------
    // (Called from elsewhere they refuse: false, nothing sent.)
    bool ModemDisponible();
    bool EnviaComandoAT(const QString& comando, const QString& esperado, int plazoMs);
    void EnviaComandoAT_Public(const QString& comando, QStringList& lista, int plazoSegundos);
    void ResetearDTR(bool manual);
    void FijarEstado(int estado);

    // Identification and set-up.
    void IdentificarModem();
    bool DetectarSIM();
    void LeerNumeroSIM();
    void LeerNumeroSIM_Public() { LeerNumeroSIM(); }
    void LeerOperador();
    void LeerCentroSMS();
    void LeerICCID();
    void MedirCobertura();
    void LeerDesvios();
    bool GrabarDesvios(const QString& num_d);
    bool QuitarDesvios();
    bool CambiarNumPropio(const QString& numero);
    bool GrabarCentroSMS(const QString& numero);
    void CargarRolTerminal();
    void GuardarRolTerminal(bool conn);

    // SIM PIN and PUK.
    void AveriguaUsaPin();
    bool EstadoPIN();
    bool IntroPin(const QString& npin);
    bool IntroPuk(const QString& npuk, const QString& npin);
    // After a code was sent: on success the SIM must answer READY; the
    // outcome is an event in the exhaustive log ("PIN" or "PUK").
    bool ResultadoCodigoSIM(const QString& codigo, bool aceptado, int esperaMs);
    int DameIntentosPinQuedan();
    int DameIntentosPukQuedan();
    bool DesactivarPin(const QString& npin);
    void ActivarDeteccionSIM();

    // The terminal's events (its own connection) and its own maintenance
    // alert: "Alerta de mantenimiento: " + text by SMS at once through the
    // first free terminal, or not at all; never queued.
    void NuevoEvento(int cliente, int servicio, const QString& tel, const QString& texto, int tipo);
    void AlertaMantenimiento(const QString& texto);
    // The day of a service (a one-date row's `wdate`) is marked with mode 0 in `days_br`.
    bool ModoDiaServicio(int servicio, int diaSemana, const QDate& wdate = {});
    // True once the release reached the database.
    bool LiberarAvisosCola();
    bool LiberarDescargasCola();
    QSqlDatabase DATA() const;

    // Caller contacts: a call or an SMS from a contact phone of a service
    // becomes a contact of that service. The caller sets the phone and
    // whether it came by data call or SMS (then unknown callers, inactive
    // services and excluded days write no event).
    void FijarLlamante(const QString& telefono, bool datos);
    void ProcesarLlamada();
    int LocalizarServicio();
    void ProcesarContactoSeg(int s);
    void ProcesarContactoMant(int s);
    int BuscarOperarioServicio(int servicio, const QString& tel, QString& nombre);
    bool InsertarRegistroHCO(int tipo, int cliente, int operario, const QDateTime& t);
    int ObtenerDatosPunto(qint64 punto, QString& nombrePunto);
    // New roles for the SIM (roles dialog): kept and written without the
    // connection time.
    void DefinirRoles(int roles);
    // Contacts taken and calls from phones of no service (any thread).
    int CuentaContactos() const { return cuenta_contactos_.load(); }
    int CuentaNoIdentificadas() const { return cuenta_noid_.load(); }
    // The SIM's PIN use as last read (the terminal's thread; the AT console
    // reads it after an "AT+CLCK").
    bool UsaPinLeido() const { return usa_pin_; }

    // SMS: send one now (text or PDU mode by the settings; true only once the
    // modem confirmed it), read every unread one received. The caller holds
    // the terminal (the queue turn, or a direct user in state 5).
    bool EnviarSMS(const QString& tel, const QString& mens);
    bool EnviarSMSTexto(const QString& tel, const QString& mens);
    bool EnviarSMSPDU(const QString& tel, const QString& mens);
    void LeerSMSRecibidos();
    int CuentaSMS() const { return cuenta_sms_.load(); }      // sends that reached the final reply
    int ErroresSMS() const { return errores_sms_.load(); }    // of those, the failed ones
    // The alert queue: one claimed row per turn; a voice-call alert; the
    // download rows of `telefono` (a database error reaches the caller).
    void EnviarAvisosCola();
    // `parada` (when given) says whether a stop order ended the call before
    // its outcome was known: the try then tells nothing either way.
    bool LlamarAviso(const QString& tel, bool* parada = nullptr);
    void BorrarDescargasTelefono();
    // End-of-alert and information messages of a service, on this terminal's
    // connection and writers (events carry the SIM's own number).
    void EnviarAvisoFinAlerta(int servicio, const QString& mensaje, int limite);
    void EnviarAvisoInfo(int servicio, const QString& mensaje, bool primerContacto);

    // Data calls: dial a reader for a forced download (true when the call
    // connected; the state machine then downloads it), and the readers and
    // readings downloaded since the start (any thread).
    bool ForzarDescarga(const QString& tel);
    // The reader commands of the connected call (the terminal's thread only).
    CanalLector& CanalDatos() { return *this; }
    int CuentaLectores() const { return cuenta_lectores_.load(); }
    int CuentaLecturas() const { return cuenta_lecturas_.load(); }

signals:
    // Tree node: text port + ": " + status, and the picture.
    void EstadoCambiado(int indice, const QString& texto, int icono);
    // The detail window should be refilled.
    void DetalleCambiado(int indice);
    // The command list changed.
    void ComandosCambiados(int indice);

private:
    // ContextoPuertoAT
    int EstadoTerminal() const override { return estado_.load(); }
    bool ParadaOrdenada() const override;
    void RegistrarDepuracion(const QString& linea) override { EscribirDebug(linea); }
    void AnotarComando(const QString& linea) override;
    void AlertaDesarrollo(const QString& texto) override;
    bool PuertoDisponible() const override;
    void ErrorComunicacion() override;
    int BaudiosConfigurados() const override;
    int MinimoEsperaAT() const override;
    QString Fabricante() const override { return fabricante_; }
    void EscapeAgotado() override;
    bool RechazarConOcupado() const override;
    TTimerReset* TemporizadorReset() override { return &timerReset_; }

    // CanalLector: the reader commands over the connected call.
    bool LeerPaqueteDatos(int direccion, int n, QByteArray& datos) override;
    bool LeerROM(std::array<quint8, 8>& rom) override;
    bool VaciarLector(const QString& tipo) override;
    int EstadoIntercambio() const override;
    void FijarEstadoIntercambio(int estado) override;
    void TextoEstado(const QString& texto) override { SetMensajeEstado(texto); }
    void Depuracion(const QString& texto) override { EscribirDebug(texto); }
    void EventoDescarga(int tipo, const QString& texto) override;
    void AvisoDesarrollo(const QString& texto) override { AlertaDesarrollo(texto); }

    // The data call (modem_datos.cpp).
    void DescargarControlPos();
    bool ComprobarBalizaControlPos(QByteArray& datos);
    void EnviarConfirmacionDescarga(const TLector& lector);
    bool TXSerie(const QByteArray& carga);
    // Waits for the reply frame: up to `plazoMs` (0: only the watchdog).
    void EsperarTrama(int plazoMs);
    bool ActualizarReloj();
    bool DesconectarLector();

    // The thread.
    void InicioHilo();
    void FinHilo();
    void TimerAutoTimer();
    void ConectarPuerto();
    void EjecutarEncargos();
    void AjustarIntervalo();
    bool EnHiloTerminal() const;
    bool Esperar(int ms, bool porTrabajo);
    bool Esperar(int ms) override { return Esperar(ms, false); }
    const AjustesCentral& A() const { return *ajustes_; }

    // Port and lines (thread).
    bool ConsultarModem();
    void LeerPuerto();
    void CerrarPuerto();
    bool RLSD() const;

    // State machine.
    void AutomataModem();
    void Estado0();
    void Estado1();
    void Estado2();
    void Estado3();
    void Estado4();
    void Estado6();
    void Estado100();
    void TerminalNoEncontrado();
    // The start shown in the detail, and the monotonic count the automatic
    // reset waits on (the wall clock jumps at summer time and when set).
    void MarcarInicio();
    // The connection alert, once, when ten connection attempts have failed
    // since the last complete connection.
    void AvisarFalloConexion();
    void TimerResetTimer();
    void LlamadaEntrante();
    bool CpasEn(std::initializer_list<int> valores, int plazoMs);
    void EstadoIdle();

    // Set-up helpers.
    void FijarVelocidad();
    void ConfigurarDatos();
    void ConfigurarSMS();

    // Status, displays, logs.
    void SetMensajeEstado(const QString& texto);
    // A terminal that cannot be found: one line in the error log (the status
    // says it already), until it is connected again.
    void AnotarTerminalNoEncontrado(const QString& motivo);
    void AnadirAMensaje(const QString& sufijo);
    void SetIcono(int icono);
    void LimpiarComandos();
    void AnotarMarco(const QString& texto);
    void EscribirDebug(const QString& texto);
    void RefrescarDetalle();
    void PublicarDatos();
    void SinImplementar(const char* que);

    // SMS and queue helpers (the terminal's thread).
    bool LimiteSMSAlcanzado();
    bool TelefonoAceptado(const QString& tel, QString& numero);
    bool InicioEnvioSMS(const QString& tel, QString& numero);
    // Waits for the modem's answer to a sent message; `aceptado` tells
    // whether its reference (the network's acceptance) came, with or
    // without the final result. True when a final result came.
    bool EsperarFinEnvioSMS(int pasoMs, bool& aceptado);
    // The end of a send whose final result never came: the port is brought
    // back to step with the modem before the next command.
    void ResincronizarTrasEnvio();
    void FinEnvioSMS(bool exito, const QString& mens, const QString& textoError);
    // Adds the sends not yet counted to the day's counter; they wait for the
    // next turn with the database when it cannot be written.
    void AnotarContadorSMS();
    // Run once, in the send's reply wait, when the modem accepts the
    // message ("+CMGS:" reference); the queue turn marks its row with it.
    std::function<void()> alAceptarSMS_;

    // Fixed at creation.
    const int indice_;
    const QString puerto_;
    TTimerThread* TimerAuto_ = nullptr;
    QString nombreConexion_;

    // Shared with other threads.
    std::atomic<int> estado_{0};
    std::atomic<int> icono_{0};
    std::atomic<int> pin_{0};
    std::atomic<bool> parando_{false};
    std::atomic<bool> puertoAbierto_{false};
    std::atomic<bool> ctsLeido_{false};
    std::atomic<bool> paradaAnotada_{false};
    TTimerReset timerReset_;
    mutable QMutex mutex_;           // guards the texts below, the snapshot and the work queue
    QString mensajeEstado_;
    QStringList listaComandos_;
    DatosTerminal datos_;
    std::deque<std::function<void()>> encargos_;
    QMutex mutexDebug_;
    QFile ficheroDebug_;

    // The terminal's thread only.
    std::unique_ptr<TPuertoAT> port_;
    std::shared_ptr<const AjustesCentral> ajustes_;
    QString fabricante_, modelo_, firmware_, imei_, iccid_, numeroSIM_, operador_, centroSMS_, numeroDesvios_;
    QString telefono_, cliente_descarga_;
    bool datosLlamada_ = false;
    bool usa_pin_ = false, roaming_ = false;
    int cobertura_ = 0;
    int roles_ = 255;
    QDateTime HoraInicio_;
    QElapsedTimer cronoInicio_;
    QElapsedTimer cronoBajaCobertura_;   // invalid while the coverage is enough
    bool avisado_baja_cobertura_ = false;
    bool avisado_no_conexion_ = false;
    bool noEncontradoAnotado_ = false;
    int intentos_CTS_ = 0, intentos_conexion_ = 0, intentos_numeroSIM_ = 0, intentos_operador_ = 0;
    int frec_cobertura_ = 0, frec_sim_ = 0, frec_rxsms_ = 0, frec_cola_ = 0;
    int cuenta_llamadas_ = 0, cuenta_connect_ = 0;
    int id_forzar_ = 0;
    // Queue rows delivered whose deletion failed (the server went away under
    // the send) wait in the program's local store (RetenerEntregado) and are
    // deleted first thing at the next queue turn that reaches the database,
    // so that none is sent twice. False while one could not be deleted.
    bool BorrarEntregadasSinBorrar();
    std::atomic<int> cuenta_lectores_{0};
    std::atomic<int> cuenta_lecturas_{0};

    // Caller contacts.
    std::atomic<int> cuenta_contactos_{0};
    std::atomic<int> cuenta_noid_{0};

    // SMS counters since creation (read by the detail window).
    std::atomic<int> cuenta_sms_{0};
    std::atomic<int> errores_sms_{0};
    // SMS sent that the day's counter has not taken yet: the database was
    // away when they left (terminal thread only).
    int smsSinAnotar_ = 0;
};

}  // namespace central
