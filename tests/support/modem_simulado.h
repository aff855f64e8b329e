#pragma once
// A GSM modem on the far end of a pseudo-terminal, for tests (and, through
// tools/modem_simulado, by hand against a started korcentral). It runs on
// its own thread, like a device:
// - answers only at its own rate: the master's termios shows the rate the
//   program set on its end; at any other rate what arrives is noise and gets
//   no answer (it is still recorded, with the rate seen);
// - a profile per maker (identification replies, SIM commands), the SIM,
//   PIN/PUK, network, coverage and forwarding state the terminal reads;
// - echo until "ATE0"; unsolicited "Call Ready" and "RING"; incoming calls
//   (voice or data, "AT+CLCC", "ATA" -> "CONNECT"); silence, or a carrier
//   held on whatever the program does, on demand;
// - SMS sends in text and PDU mode (prompt, body up to Ctrl-Z, then the
//   reply chosen by the test), a message store ("AT+CMGL" marks what it
//   lists read, "AT+CMGD" deletes) and voice dials with their outcomes;
// - drives the modem lines (LineasSimuladas: CTS, DSR, DCD, RI) and resets
//   on a DTR pulse (CTS drops while DTR is down);
// - records every command with its time;
// - stops with its test (destructor).
//
// The replies are a table of entries (command prefix -> handler) looked up
// in order; tests and later parts add or replace entries with
// PonerManejador, so the simulator grows by rows, not by branches.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/puerto_serie.h"

namespace prueba {

// What the simulated modem is and holds. Edited through Modificar() while
// it runs.
struct PerfilModem {
    // Identification ("AT+CGMI", "AT+CGMR", "AT+CGMM", "AT+CGSN").
    QString cgmi;
    QString cgmr;
    QString cgmm;
    QString imei = QStringLiteral("351234567890123");
    int baudios = 115200;              // the only rate it answers at
    bool callReady = false;            // sends "Call Ready" after a reset (SIMCOM)

    // SIM.
    bool simPresente = true;
    QString iccid = QStringLiteral("8934071234567890123");
    QString pin;                       // empty: the SIM has no PIN
    bool pinActivo = true;             // with a PIN: the SIM asks for it at start-up ("AT+CLCK")
    QString puk = QStringLiteral("12345678");
    bool pinIntroducido = false;       // PIN given since the last reset
    bool simBloqueada = false;         // PUK needed
    int intentosPin = 3;
    int intentosPuk = 10;
    bool simInutil = false;            // "+CPIN: SIM BLOCK" (PUK exhausted)

    // Numbers and network.
    QString numeroPropio = QStringLiteral("+34600111222");   // "ON" phonebook entry 1
    bool numeroEnCNUM = true;          // also answered by "AT+CNUM"
    QString operador = QStringLiteral("MOVISTAR");
    QString nombreServicioSPN;         // "AT+CSPN?" (SIMCOM); empty: ERROR
    QString centroSMS = QStringLiteral("+34609090909");
    int registro = 1;                  // "+CREG: 0,<n>"
    int senal = 20;                    // "+CSQ: <n>,0"
    int cpas = 0;                      // "+CPAS: <n>" when no call is in progress

    // Forwarding (voice).
    QString desvioNoContesta;          // number, empty: not active
    QString desvioOcupado;             // number, empty: not active

    // Rate and settings it keeps.
    int ipr = 115200;                  // "+IPR: <n>" (0: automatic)
    bool eco = true;                   // echo on until "ATE0"
    bool colp = false;                 // "AT+COLP=1" in force (until a reset or "ATZ")
};

// The profiles of the makers the terminal knows, and one it does not.
PerfilModem PerfilWavecom();
PerfilModem PerfilSimcom();
PerfilModem PerfilTelit();
PerfilModem PerfilQuectel();
PerfilModem PerfilDesconocido();

// A command as the modem received it.
struct ComandoModem {
    QString texto;        // without the CR, as sent (not upper-cased)
    qint64 ms = 0;        // since the simulator started
    int baudios = 0;      // the rate the program's end was set to
    bool entendido = true;// false: arrived at another rate (noise)
};

// What the modem does after the Ctrl-Z of an SMS send ("AT+CMGS").
enum class RespuestaEnvioSMS {
    Aceptado,        // "+CMGS: <n>" then "OK"
    OkSinReferencia, // "OK" alone
    Error,           // "ERROR"
    ErrorCMS,        // "+CMS ERROR: <code>"
    Silencio,        // nothing at all
    SinIndicador,    // no "> " prompt after "AT+CMGS" (and nothing after)
    ReferenciaSinOK, // "+CMGS: <n>" and then nothing: accepted, never confirmed
};

// One SMS the program handed over.
struct SMSEnviado {
    QString comando;      // "AT+CMGS=..." as sent
    bool pdu = false;     // "AT+CMGF=0" was in force
    QByteArray cuerpo;    // the bytes up to the Ctrl-Z (without it)
    qint64 ms = 0;        // when the Ctrl-Z arrived
};

// One message of the SIM's store ("AT+CMGL" lists, "AT+CMGD" deletes).
struct SMSAlmacenado {
    int indice = 0;
    QString estado = QStringLiteral("REC UNREAD");   // "REC READ" once listed
    QString remitente;
    QString fecha = QStringLiteral("26/12/13,10:15:00+04");
    QString texto;
    QString cabeceraCruda;   // when set, listed as is in place of the header
};

// What happens to a voice dial ("ATD<number>;").
enum class AcuseMarcado {
    Ok,      // "OK" at once (the dial was accepted), unless "AT+COLP=1" is in
             // force: then, as most modems do, nothing until the phone answers
    Nada,    // no reply to the dial
    Error,   // "ERROR" (and no call)
};
struct LlamadaSaliente {
    AcuseMarcado acuse = AcuseMarcado::Ok;
    // "NO ANSWER", "BUSY", "NO CARRIER"...; "OK": the phone answered (after
    // a "+COLP:" line with the number while "AT+COLP=1" is in force); empty:
    // nothing ever comes (the phone rings on).
    QString fin;
    int retardoFinMs = 300;
    bool avisarAlerta = false;   // sends "+CLCC: 1,0,3,0,0,..." (alerting) after the acuse
};

class ModemSimulado;
class LectorSimulado;
// A handler gets the command (upper-cased for matching; `original` as sent)
// and returns the reply lines (each sent as CR LF line CR LF; an entry
// "\x01raw..." is sent as raw bytes without framing; no lines: no reply at
// all). Runs on the simulator's thread with its (recursive) lock held.
using ManejadorAT = std::function<QStringList(ModemSimulado& modem, PerfilModem& perfil, const QString& comando,
                                              const QString& original)>;

class ModemSimulado {
public:
    explicit ModemSimulado(PerfilModem perfil = PerfilWavecom());
    ~ModemSimulado();
    ModemSimulado(const ModemSimulado&) = delete;
    ModemSimulado& operator=(const ModemSimulado&) = delete;

    // The pseudo-terminal: the path the program opens as its port. Starts
    // the thread with CTS and DSR on.
    QString AbrirPty();
    // For a program in another process: the lines are mirrored to this
    // channel file (see LineasCanal in the terminal's port layer); the port
    // map then names it as "COMn=<pty>|<canal>".
    void UsarCanalLineas(const QString& ruta);
    QString Ruta() const { return ruta_; }
    // The lines the program's port must use in this process.
    std::shared_ptr<LineasSimuladas> Lineas() const { return lineas_; }

    // The profile, under the simulator's lock.
    void Modificar(const std::function<void(PerfilModem&)>& cambio);
    PerfilModem Perfil() const;

    // Replies: an entry for commands that start with `prefijo` (upper case;
    // ending in "$": only that exact command), looked up before the built-in
    // ones; the longest matching prefix wins, the newest among equals.
    void PonerManejador(const QString& prefijo, ManejadorAT manejador);

    // Behaviour on demand.
    void PonerSilencio(bool silencio);          // answers nothing at all
    void SostenerPortadora(bool sostener);      // DCD on, and no escape, ATH, ATZ or reset drops it
    void PonerPortadora(bool activa);           // DCD as a call would leave it
    void PonerCTS(bool activa);
    // Unsolicited lines ("Call Ready", "RING", "+CMTI: ...") and raw bytes.
    void EnviarLinea(const QString& linea);
    void EnviarCrudo(const QByteArray& datos);
    // An incoming call: "RING" (and RI) every `periodoMs` until answered or
    // hung up; "AT+CLCC" reports it (mode 1 data, 0 voice); "ATA" answers:
    // a data call gives "CONNECT 9600" and DCD on (unless `conectar` is
    // false: then no answer ever comes), a voice call "OK".
    void LlamadaEntrante(const QString& numero, bool datos, int periodoMs = 1000, bool conectar = true);
    void FinLlamada();
    // Bytes received in data mode (after CONNECT, before "+++").
    QByteArray DatosRecibidos() const;
    // The far end of data calls: what the program sends in data mode goes to
    // this reader's answering logic and its answers come back (null: none).
    // The reader must outlive the calls.
    void ConectarLector(LectorSimulado* lector);
    // Data dials ("ATD <number>", no ";"): "CONNECT 9600" with DCD on, or no
    // answer at all. The numbers dialled are listed by Marcados().
    void PonerMarcadoDatos(bool conecta);

    // SMS sends: what follows "AT+CMGS" (prompt, bytes up to Ctrl-Z, reply
    // after `retardoMs`); ESC (0x1B) cancels the message. `codigoCMS` is the
    // code of RespuestaEnvioSMS::ErrorCMS.
    void PonerRespuestaSMS(RespuestaEnvioSMS respuesta, int retardoMs = 50, int codigoCMS = 500);
    // A slow modem: after "AT+CMGS" it takes every byte as the message text
    // (as any modem does) but shows no "> " while this holds, so the program
    // is caught between the command and the text. EsperandoTextoSMS tells
    // whether it is taking text now (ESC, Ctrl-Z and a reset end that).
    void RetenerIndicadorSMS(bool retener);
    bool EsperandoTextoSMS() const;
    QList<SMSEnviado> SMSEnviados() const;
    // The SIM's message store. AnadirSMSRecibido returns the index given
    // (the lowest free one from 1) and, when `avisar`, sends "+CMTI".
    int AnadirSMSRecibido(const QString& remitente, const QString& texto, bool avisar = false);
    int AnadirSMSAlmacen(SMSAlmacenado sms);   // index 0: the lowest free one
    QList<SMSAlmacenado> AlmacenSMS() const;
    // Voice dials: how the next ones go, and the numbers dialled (as sent,
    // without "ATD" and ";"). "AT+CLCC" reports an outgoing call as alerting
    // (state 3, direction 0) until it ends.
    void PonerLlamadaSaliente(const LlamadaSaliente& llamada);
    QStringList Marcados() const;

    // What was received.
    QList<ComandoModem> Comandos() const;
    // The texts of the understood commands, in order.
    QStringList TextosComandos() const;
    bool EsperarComando(const QString& texto, int ms) const;     // exact text, understood
    bool EsperarComandos(int n, int ms) const;                   // understood commands
    void LimpiarRegistro();
    int PulsosDTR() const { return pulsosDTR_.load(); }
    int Reinicios() const { return reinicios_.load(); }
    qint64 MsDesdeInicio() const;

private:
    struct Entrada {
        QString prefijo;
        ManejadorAT manejador;
    };
    void bucle();
    void procesarEntrada(const QByteArray& datos, int baudios);
    void atenderComando(const QString& original, int baudios);
    QStringList responder(PerfilModem& p, const QString& comando, const QString& original);
    void reiniciar();
    void vigilarLineas();
    void enviar(const QByteArray& datos);
    void enviarLineas(const QStringList& lineas);
    int baudiosPrograma() const;
    void tablaBasica();
    void enviarLineasCanal();

    mutable std::recursive_mutex mutex_;
    PerfilModem perfil_;
    QList<Entrada> extra_;
    QList<Entrada> tabla_;
    QList<ComandoModem> comandos_;
    QByteArray linea_;
    QByteArray datosRecibidos_;
    bool silencio_ = false;
    bool portadoraSostenida_ = false;
    bool modoDatos_ = false;
    QByteArray escape_;
    LectorSimulado* lector_ = nullptr;
    bool marcadoDatosConecta_ = true;
    // Incoming call.
    bool llamando_ = false;
    bool llamadaDatos_ = false;
    bool llamadaConecta_ = true;
    bool llamadaDescolgada_ = false;
    QString numeroLlamada_;
    int periodoRing_ = 1000;
    qint64 proximoRing_ = 0;
    // SMS and outgoing calls.
    bool modoPDU_ = false;
    bool recibiendoSMS_ = false;
    bool retenerIndicador_ = false;
    QString comandoSMS_;
    QByteArray cuerpoSMS_;
    RespuestaEnvioSMS respuestaSMS_ = RespuestaEnvioSMS::Aceptado;
    int retardoSMSMs_ = 50;
    int codigoCMS_ = 500;
    int referenciaSMS_ = 0;
    QList<SMSEnviado> smsEnviados_;
    QList<SMSAlmacenado> almacen_;
    LlamadaSaliente llamadaSaliente_;
    QStringList marcados_;
    bool llamadaSalienteActiva_ = false;
    QString numeroSaliente_;
    struct LineaProgramada {
        qint64 ms;
        QString linea;
        int llamada;   // ends the outgoing call it belongs to (its number in marcados_), -1 none
    };
    QList<LineaProgramada> programadas_;
    void tablaMensajes();
    void finCuerpoSMS();

    std::shared_ptr<LineasSimuladas> lineas_;
    QString rutaCanal_;
    EstadoLineas canalEscrito_;
    bool canalIniciado_ = false;
    qint64 riHastaMs_ = -1;
    bool dtrAnterior_ = true;
    qint64 dtrBajadoMs_ = -1;
    std::atomic<int> pulsosDTR_{0};
    std::atomic<int> reinicios_{0};

    QElapsedTimer reloj_;
    int maestro_ = -1, esclavo_ = -1;
    QString ruta_;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

}  // namespace prueba
