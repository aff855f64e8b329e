#pragma once
// The lowest layer of a GSM terminal: its serial port (raw 8N1 at 57600 or
// 115200, RTS and DTR up, no output flow control), the modem status lines,
// the assemblers that turn what arrives into reply lines, a stored-SMS
// listing or reader frames, and the command-reply exchange every other part
// of the terminal uses. Only the terminal's own thread calls a TPuertoAT;
// everything the terminal owns (state, logs, command list, stop flag) is
// reached through ContextoPuertoAT.
//
// Also here: the one pacing table (fixed waits that tests may shorten), the
// one phone-number check for numbers written to the SIM or the network, the
// masking of PIN and PUK in everything logged, and the reset deadline.
#include "platform/puerto_serie.h"
#include "shared/codec_lectores.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace central {

// ---------------------------------------------------------------------------
// Pacing: every fixed wait of the terminal, in milliseconds. The program
// uses the defaults; a test shortens them with FijarRitmo before it starts a
// terminal (and restores them with RestablecerRitmo).
struct RitmoTerminal {
    // Opening the port and finding the rate.
    int esperaApertura = 500;        // after setting the port
    int esperaPrimerSondeo = 1000;   // before the first "AT" at a rate
    int esperaSondeo = 1000;         // after each "AT"
    int sondeosPorVelocidad = 6;
    // The exchange.
    int pasoEspera = 40;             // each half of a poll round, and the final read
    int pausaLectura = 30;           // after each read of the port
    // Leaving data mode.
    int esperaEscape = 700;          // after "+++"
    // State 0 (found terminal) and state 100 (SIM problem).
    int esperaTrasATZ = 1000;
    int esperaArranque1 = 5000;      // after the SIM/PIN steps, before "AT+CPAS"
    int esperaArranque2 = 5000;
    int esperaArranque3 = 2000;
    int esperaReintentoCPAS = 4000;
    int esperaSinSIM = 5000;         // state 100
    int plazoSinSIM = 50000;         // state 100: automatic reset after this since the start
    // DTR reset.
    int esperaAntesDTR = 500;
    int pasoBajadaDTR = 100;
    int plazoBajadaDTR = 1000;       // at most this long with DTR down, waiting for CTS to drop
    int esperaFinReset = 1000;
    // Small pauses between tries of one command.
    int pausaReintento = 100;
    // Reader frames over a data call: the wait for one reply, the pause
    // between two tries of a block, and the settling pauses of the call.
    int plazoTrama = 5000;
    int pausaTrama = 300;
    int esperaDatos = 500;
    // How often an idle terminal looks at the alert queue.
    int periodoCola = 6000;
    // The frame wait looks for the reply every `pasoTrama`, and a read of
    // the port in data mode pauses `pausaLecturaTrama` after each read for
    // the rest of a reply (the wait goes on until the frame is whole anyway).
    int pasoTrama = 40;
    int pausaLecturaTrama = 30;
};
RitmoTerminal Ritmo();
void FijarRitmo(const RitmoTerminal& ritmo);
void RestablecerRitmo();
// A table for tests: the same order of waits, each one a small fraction.
RitmoTerminal RitmoAbreviado();

// ESC: ends the text entry that follows "AT+CMGS" without sending a message.
constexpr quint8 kEscapeTextoSMS = 27;

// ---------------------------------------------------------------------------
// Phone numbers sent to the terminal ("AT+CPBW", "AT+CSCA", "AT+CCFC" and the
// dialling and SMS commands of later parts): blanks are dropped; what is left
// must be an optional leading '+' followed by 1 to 20 digits. False (and
// `numero` cleared) otherwise, so the caller refuses before a byte is written.
bool NumeroTelefonoAT(const QString& texto, QString& numero);

// Whether a command that writes a number to the SIM or the network
// ("AT+CPBW=", "AT+CSCA=", "AT+CCFC=<reason>,3,") carries one that passes
// NumeroTelefonoAT as it stands. Any other command passes. The exchange
// refuses a failing command before a byte is written, whoever sends it.
bool NumeroComandoATValido(const QString& comando);

// The text as logged or listed: the arguments of "AT+CPIN=", "AT+CLCK=" and
// "AT+CPWD=" (anywhere in the text, any case) become "****" up to the end of
// the line, so no PIN or PUK reaches a log, a list or a window.
QString EnmascararSecretosAT(const QString& texto);

// ---------------------------------------------------------------------------
// The reset deadline of a terminal (its watchdog on calls and reader
// sessions): armed with a time limit, re-armed by every good frame, checked by
// the terminal's waits. Any thread may read it; the terminal's thread arms it.
class TTimerReset {
public:
    void Armar(int milisegundos);
    // Starts the same interval again (a good frame); nothing when not armed.
    void Rearmar();
    void Parar();
    // Armed and not yet expired.
    bool Activo() const;
    // Armed and expired (the owner then stops it and handles the expiry).
    bool Vencido() const;
    int Intervalo() const { return intervalo_.load(); }
    // When it ends, in ms of the steady clock ahoraMs() reads; 0 when not armed.
    qint64 LimiteMs() const { return limiteMs_.load(); }
    static qint64 ahoraMs();

private:
    std::atomic<int> intervalo_{0};
    std::atomic<qint64> limiteMs_{0};   // 0: not armed
};

// ---------------------------------------------------------------------------
// Receive buffers and assemblers (pure: fed byte by byte).

// The AT line assembler and the SMS listing assembler share these buffers.
struct BufferRespuestaAT {
    QString cad;       // last complete non-empty line (trimmed), or ">" (SMS prompt)
    QString cad_ant;   // earlier lines of the same exchange, joined with CR LF
    QString aux_cad;   // line being assembled
    QString rona;      // characters outside any line
    int estado = 0;    // assembler state

    void Limpiar();    // clears the four texts and sets state 0
};

// AT replies (every terminal state but 4 and 7). "Call Ready" is never stored.
void AlimentarLineaAT(BufferRespuestaAT& b, quint8 byte);
// Stored-SMS listing (terminal state 7): lines other than "OK" are appended
// to `cad_ant`, CR LF between them (empty lines kept); "OK" goes to `cad`.
void AlimentarListadoSMS(BufferRespuestaAT& b, quint8 byte);

// Reader frames (terminal state 4): the frame receiver of the reader codec.
// A good frame gives 0 and a wrong checksum -3 in `resultado`; otherwise
// `resultado` is untouched. True on a good frame (the caller re-arms its
// watchdog).
bool AlimentarTramaLector(TIPO_BUFFER& entrada, quint8 byte, std::atomic<int>& resultado);

// ---------------------------------------------------------------------------
// What the port layer needs from its terminal. Implemented by the terminal;
// every call comes from the terminal's own thread.
class ContextoPuertoAT {
public:
    virtual ~ContextoPuertoAT() = default;
    // The terminal's state (EstadoModem): selects the assembler (4 frames,
    // 7 SMS listing, any other AT lines) and whether an exchange is listed
    // (0, 1 and 100).
    virtual int EstadoTerminal() const = 0;
    // A stop was ordered (`parando`) or the program is closing.
    virtual bool ParadaOrdenada() const = 0;
    // One line of the terminal's debug log (already masked).
    virtual void RegistrarDepuracion(const QString& linea) = 0;
    // One entry of the command list (already masked).
    virtual void AnotarComando(const QString& linea) = 0;
    // A technical message for the developer (developer mode only; never a
    // message box from the thread).
    virtual void AlertaDesarrollo(const QString& texto) = 0;
    // The port is still among the available ports.
    virtual bool PuertoDisponible() const = 0;
    // A communication error on the port ("COMM ERROR"): the terminal goes to
    // state 0 (the port is already closed when this is called).
    virtual void ErrorComunicacion() = 0;
    // The configured rate (57600 or 115200) and the minimum AT wait (ms).
    virtual int BaudiosConfigurados() const = 0;
    virtual int MinimoEsperaAT() const = 0;
    // `Fabricante` (for "AT+CPAS" while leaving data mode).
    virtual QString Fabricante() const = 0;
    // Five escapes did not drop the carrier: the terminal writes its event
    // (exhaustive level) and runs its automatic DTR reset.
    virtual void EscapeAgotado() = 0;
    // `check_busy` applies (state 2 or 3 and the setting ticked).
    virtual bool RechazarConOcupado() const = 0;
    // The reset deadline: a good reader frame (state 4) re-arms it, and the
    // exchange's wait ends when it has expired. May be null.
    virtual TTimerReset* TemporizadorReset() = 0;
    // A fixed wait of the port layer (probes, escapes); false when it ended
    // early because a stop was ordered. The default sleeps in short slices
    // and checks ParadaOrdenada(); a terminal whose stop wakes its sleep
    // overrides it.
    virtual bool Esperar(int milisegundos);
};

// Results of AbrirPuertoModem.
namespace AperturaModem {
constexpr int Contesta = 0;        // the terminal answered "OK"
constexpr int NoContesta = 1;      // the port opened; no answer at either rate (port closed again)
constexpr int Ocupado = 2;         // the port could not be opened
constexpr int Parada = -1;         // a stop was ordered
constexpr int NoExiste = -2;       // not among the available ports and not opened
}  // namespace AperturaModem

// Lines of one port: the simulator's in this process, else the lines
// channel named by the port map ("COM7=/dev/pts/4|/tmp/lineas_com7", which a
// simulator in another process drives), else the port's own (ioctl); a port
// whose lines cannot be read (a pseudo-terminal) reads CTS and DSR on and DCD
// and RI off.
//
// In-process simulators register their lines under the device path.
void RegistrarLineasSimuladas(const QString& dispositivo, std::shared_ptr<LineasModem> lineas);
void RetirarLineasSimuladas(const QString& dispositivo);
// The lines channel: a small file of 8 bytes, '0' or '1' each:
// CTS, DSR, DCD, RI (written by the simulator), DTR, RTS (written by the
// program), two spare. Used by both ends.
class LineasCanal : public LineasModem {
public:
    explicit LineasCanal(QString ruta);
    bool leer(EstadoLineas& estado) override;
    bool ponerDTR(bool activa) override;
    bool ponerRTS(bool activa) override;
    // The simulator's end.
    bool escribirModem(const EstadoLineas& estado);
    bool leerPrograma(bool& dtr, bool& rts);
    const QString& ruta() const { return ruta_; }

private:
    bool ponerByte(int posicion, bool valor);
    QString ruta_;
};
// The device and the lines channel of a port-map entry ("dev|canal").
void SepararRutaPuerto(const QString& ruta, QString& dispositivo, QString& canal);

class TPuertoAT {
public:
    explicit TPuertoAT(ContextoPuertoAT& contexto);
    ~TPuertoAT();
    TPuertoAT(const TPuertoAT&) = delete;
    TPuertoAT& operator=(const TPuertoAT&) = delete;

    // --- Port
    bool PuertoAbierto() const;
    // Opens the port (COM name or device path) at the rate: raw 8N1, DTR and
    // RTS up; waits esperaApertura. False (port closed) on failure.
    bool AbrirPuerto(const QString& puerto, int baudios);
    void CerrarPuerto();
    // Finds the rate at which the terminal answers (AperturaModem codes);
    // sends "ATE0" once it answers. At each rate an ESC goes first, so that
    // a modem left taking an SMS text answers the probes.
    int AbrirPuertoModem(const QString& puerto);
    const QString& Puerto() const { return puerto_; }
    // "?" while searching, else "57600" or "115200".
    const QString& Baudios() const { return baudios_; }
    // The last byte read from the port, on the monotonic clock
    // (MsMonotonos()); -1: none yet. Any thread.
    qint64 UltimaSerieMs() const { return serieMs_.load(); }

    // --- Status lines
    // Reads CTS, DSR, RING, RLSD; false (and nothing changed) when the port is
    // closed; a line error gives the empty status (all off) and is reported.
    bool ConsultarModem();
    bool CTS() const { return lineas_.cts; }
    bool DSR() const { return lineas_.dsr; }
    bool RING() const { return lineas_.ri; }
    bool RLSD() const { return lineas_.dcd; }
    // DTR by hand (the reset pulse).
    bool PonerDTR(bool activa);

    // --- Reading and writing
    void LeerPuerto();
    bool TXCadena(const QByteArray& texto);
    bool TXCadena(const QString& texto) { return TXCadena(texto.toLatin1()); }
    // Bytes through `conversion` (the GSM 7-bit alphabet of the SMS part).
    bool TXBytes(const QByteArray& bytes, const std::function<quint8(quint8)>& conversion);
    bool tx_byte(quint8 byte);
    // Up to `maximo` bytes waiting on the port, as they came, bypassing every
    // assembler (the beacon wait of a data call reads the line itself).
    QByteArray LeerCrudo(int maximo);
    // Waits up to `ms` for bytes to arrive, and no longer than that: true as
    // soon as some are waiting (or the port reports an error, which the next
    // read handles). A stop order does not cut it short.
    bool EsperarEntrada(int ms);

    // --- The exchange
    // One command + CR and its wait: expected reply ("*": any; "": met at
    // once unless a line arrived), the read-first flag, the time limit in ms
    // (at least MinimoEsperaAT()). True when the reply was complete; the
    // reply stays in cad / cad_ant.
    bool EnviaComandoAT(const QString& comando, const QString& esperado, bool leerAntes, int plazoMs);
    // For the AT console: expectation "*", `plazo` seconds; the reply lines
    // (or "Sin respuesta") are appended to `lista`.
    void EnviaComandoAT_Public(const QString& comando, QStringList& lista, int plazoSegundos);
    void SalirModoTransparente();
    void Colgar();
    void Descolgar();

    // --- Receive buffers
    BufferRespuestaAT& Respuesta() { return rx_; }
    const QString& cad() const { return rx_.cad; }
    const QString& cad_ant() const { return rx_.cad_ant; }
    TIPO_BUFFER& serie_in() { return serieIn_; }
    // Outcome for the reader command waiting for a frame (serie_out.estado).
    std::atomic<int>& EstadoTrama() { return estadoTrama_; }

    // The lines object in use (tests and the reset read DTR through it).
    LineasModem* Lineas() { return lineasActivas_.get(); }

private:
    bool sondearVelocidad(int baudios);
    bool esperar(int ms);
    void registrar(const QString& linea);
    void errorPuerto(const QString& detalle);
    QString erroresPendientes();   // POLLERR, POLLHUP, POLLNVAL of the port, "|"-joined; empty: none

    ContextoPuertoAT& ctx_;
    PuertoSerie puerto_serie_;
    std::shared_ptr<LineasModem> lineasActivas_;
    QString puerto_;
    QString baudios_ = QStringLiteral("?");
    std::atomic<qint64> serieMs_{-1};
    EstadoLineas lineas_;
    BufferRespuestaAT rx_;
    TIPO_BUFFER serieIn_;
    std::atomic<int> estadoTrama_{-1};
};

}  // namespace central
