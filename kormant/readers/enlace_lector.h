#pragma once
// The reader link: one conversation at a time with a reader on a serial port
// or over UDP, in reader frames. One request (`serie_out`, whose `estado` is
// the exchange state) and one frame being received (`serie_in`).
//
// Exchange state of serie_out.estado:
//   1970  request pending, silent (an expired watchdog ends it without a message)
//   > 0   request pending (1, 100, 110 are used)
//   0     a good frame arrived, or nothing is pending
//   -1    no answer (watchdog or the request's own time limit)
//   -2    stopped by the user
//   -3    checksum error in the received frame
//   -4    a good frame that is not the answer expected
//
// Everything runs on the window thread: the serial port is polled from the
// waiting loops, the UDP socket delivers on the window thread, and the waits
// pump events so that the stop button and the watchdog can act.
#include "shared/codec_lectores.h"

#include <QObject>
#include <QString>

#include <functional>

class QElapsedTimer;
class QTimer;
class QUdpSocket;
class PuertoSerie;

constexpr qint32 kEstadoSilencioso = 1970;
constexpr qint32 kEstadoSinRespuesta = -1;
constexpr qint32 kEstadoDetenido = -2;
constexpr qint32 kEstadoErrorChecksum = -3;
constexpr qint32 kEstadoErrorTrama = -4;

extern TIPO_BUFFER serie_in;    // frame being received
extern TIPO_BUFFER serie_out;   // request being sent; estado = exchange state
extern bool conexion_udp;       // the reader in use is reached over UDP

// Times of the link, in milliseconds. Tests shorten them.
struct TiemposEnlace {
    int vigilanciaSerie = 2000;   // watchdog after a request on the serial link (at least)
    int vigilanciaUDP = 4000;     // watchdog after a request over UDP
    int limiteSerie = 3000;       // own time limit of a memory read ('L'), serial
    int limiteUDP = 5000;         // the same over UDP
    int pausaMemoria = 100;       // sleep per turn while waiting for a memory read
    int pausaReloj = 200;         // sleep per turn while waiting for the clock
    int pausaDesconectar = 200;   // sleep after switching a reader off
    int esperaCierre = 300;       // pause after closing the serial port
};
extern TiemposEnlace tiempos_enlace;

// What the link tells the windows. Each may be left empty.
struct AvisosEnlace {
    // Status label of the capture window, while that window exists.
    std::function<void(const QString& texto)> estadoCaptura;
    // A serial reader did not answer: the reader-not-answering help. When
    // empty, the warning "Sin respuesta en %s" with the port name is shown.
    std::function<void(const QString& puerto)> lectorNoResponde;
    // A good frame beginning with 'S' while the reader diagnostics form
    // exists: the form's self-test handler, which sets the exchange state.
    std::function<void(const QString& cad)> eventoTestGSM;
};
extern AvisosEnlace avisos_enlace;

// ---- frames ----
// Feeds one received byte to the receive state machine. Never throws.
void ProcesarByteSerie(quint8 b);
// Sends one request (its `longi` and first `longi` bytes of `info`), in plain.
void TXSerie(const TIPO_BUFFER& peticion);

// ---- serial link ----
// Opens a port ("COMn" or a device path) at 19200 baud 8N1; true when ready.
bool AbrirSerie(const QString& puerto);
// Closes the port (and the 1-Wire session).
void CerrarSerie();
bool SerieAbierta();
// Writes one byte; true when exactly one byte was written.
bool tx_byte(quint8 b);
// Reads everything waiting in the port and feeds it to ProcesarByteSerie.
void LeerSerie();
// The port of the link (for diagnostics and tests).
PuertoSerie& PuertoLector();

// ---- UDP link ----
class TControlUDP : public QObject {
    Q_OBJECT
public:
    explicit TControlUDP(QObject* owner = nullptr);
    ~TControlUDP() override;

    QString ip;            // address of the reader, target of every frame sent
    qint32 port = 0;       // its UDP port
    QUdpSocket* UDP;       // the listening socket; frames are also sent from it

    // The socket's read event: feeds every datagram to the frame receiver.
    void UDPUDPRead();
};
extern TControlUDP* ControlUDP;

// The listening port of a `puerto_udp` setting text: 6601 when it is not a number.
int PuertoUDPConfigurado(const QString& texto);
// Starts listening on the configured port (opciones_lectores.puerto_udp) and
// sends every frame to ip:port. False when the socket could not be bound.
bool IniciarUDP(const QString& ip, int port);
void DetenerUDP();

// ---- watchdog ----
// The one-shot timer that ends a request after a silence (objectName "Timer_reset").
QTimer& Timer_reset();
// Interval of the watchdog; slow commands raise it before sending and set it
// back with RestablecerVigilancia afterwards.
void EstablecerIntervaloVigilancia(int milisegundos);
void RestablecerVigilancia();
// What happens when the watchdog expires.
void VigilanciaExpirada();

// ---- waiting ----
// Waits while the exchange state holds `pendiente`: each turn sleeps
// `pausa` ms (0: just yields), pumps events and polls the serial port (not
// over UDP). With `limite` > 0, a state still pending after that many ms
// (counted from `desde`, else from the call) becomes -1.
void EsperarRespuesta(qint32 pendiente, int pausa, int limite = 0, const QElapsedTimer* desde = nullptr);
// The user's stop: ends any wait with state -2.
void DetenerEspera();
