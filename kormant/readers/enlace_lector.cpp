/*
 * Carries the conversation with a reader as a request and a wait that share serie_out.estado.
 * TXSerie sends the frame over serial or UDP, as conexion_udp says, and starts the watchdog.
 * Received bytes reach ProcesarByteSerie through LeerSerie or the socket's read event; a good
 * frame, a checksum error, the watchdog, a time limit or the user's stop then changes the state
 * that EsperarRespuesta is watching. The caller must put a pending value in serie_out.estado
 * itself, since TXSerie leaves it alone.
 */
#include "kormant/readers/enlace_lector.h"

#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/opciones_lectores.h"
#include "platform/puerto_serie.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

TIPO_BUFFER serie_in;
TIPO_BUFFER serie_out;
bool conexion_udp = false;
TiemposEnlace tiempos_enlace;
AvisosEnlace avisos_enlace;
OpcionesLectores opciones_lectores;
TControlUDP* ControlUDP = nullptr;

namespace {
PuertoSerie& puertoEnlace()
{
    static PuertoSerie p;
    return p;
}

void procesarBytes(const char* datos, qint64 n)
{
    for (qint64 i = 0; i < n; ++i) {
        try {
            ProcesarByteSerie(static_cast<quint8>(datos[i]));
        } catch (...) {
            // One bad byte does not stop the ones behind it.
        }
    }
}
}  // namespace

PuertoSerie& PuertoLector() { return puertoEnlace(); }

// ---------------------------------------------------------------------------
// Frames

void ProcesarByteSerie(quint8 b)
{
    switch (ProcesarByteTrama(serie_in, b)) {
    case ResultadoByteTrama::TramaBuena:
        // With a self-test handler set, an 'S' frame leaves serie_out.estado untouched here,
        // because the handler decides the outcome. Without one it ends the request like other good
        // frames.
        if (serie_in.cad.startsWith(QLatin1Char('S')) && avisos_enlace.eventoTestGSM) {
            avisos_enlace.eventoTestGSM(serie_in.cad);
            return;
        }
        // A frame arriving after the user stopped does not undo the stop.
        if (serie_out.estado != kEstadoDetenido)
            serie_out.estado = 0;
        return;
    case ResultadoByteTrama::ErrorChecksum:
        if (serie_out.estado != kEstadoDetenido)
            serie_out.estado = kEstadoErrorChecksum;
        return;
    case ResultadoByteTrama::Nada:
        return;
    }
}

void TXSerie(const TIPO_BUFFER& peticion)
{
    QTimer& vigilancia = Timer_reset();
    // Stopped while sending, so that the silence is counted from the end of the request and not
    // from the previous one.
    vigilancia.stop();
    try {
        const QByteArray trama = ConstruirTrama(peticion, 0);
        if (conexion_udp) {
            if (ControlUDP && ControlUDP->UDP)
                ControlUDP->UDP->writeDatagram(trama, QHostAddress(ControlUDP->ip),
                                               static_cast<quint16>(ControlUDP->port));
            vigilancia.setInterval(tiempos_enlace.vigilanciaUDP);
        } else {
            if (!SerieAbierta())
                AbrirSerie(instalacion.puerto);
            if (SerieAbierta()) {
                for (char c : trama)
                    if (!tx_byte(static_cast<quint8>(c)))
                        break;
            }
            // Only raises the interval: a slow command that set 10000 ms beforehand keeps it,
            // while 500 ms would become vigilanciaSerie.
            if (vigilancia.interval() < tiempos_enlace.vigilanciaSerie)
                vigilancia.setInterval(tiempos_enlace.vigilanciaSerie);
        }
    } catch (...) {
        // The missing answer ends the wait through the watchdog.
    }
    // Started even when nothing could be sent; otherwise a wait without a limit of its own would
    // never end.
    vigilancia.start();
}

// ---------------------------------------------------------------------------
// Serial link

bool AbrirSerie(const QString& puerto)
{
    // Closing first also ends the 1-Wire session, which CerrarSerie does even when the port is not
    // open.
    CerrarSerie();
    PuertoSerie& p = puertoEnlace();
    if (!p.abrir(puerto, 19200)) {
        // A failure before step 2 gives no alert, only the false result; step 2 and later ones
        // name the command that the port refused.
        if (p.pasoFallido() >= 2) {
            const QString paso = p.pasoFallido() == 2 ? QStringLiteral("El puerto no acepta el comando GetCommState.")
                                                      : QStringLiteral("El puerto no acepta el comando SetCommState.");
            AlertaProgramacion(QStringLiteral("Error en AbrirSerie para ") + puerto + QStringLiteral(":") + QStringLiteral("\r")
                               + paso);
        }
        return false;
    }
    serie_in.estado = 0;
    return true;
}

bool SerieAbierta() { return puertoEnlace().abierto(); }

void CerrarSerie()
{
    // A failure to end the 1-Wire session must not keep the port from being closed.
    try {
        TerminarSesionTM();
    } catch (...) {
    }
    PuertoSerie& p = puertoEnlace();
    // A port that was not open returns here and so skips the closing pause.
    if (!p.abierto())
        return;
    p.purgar();
    QCoreApplication::processEvents();
    p.cerrar();
    if (tiempos_enlace.esperaCierre > 0)
        QThread::msleep(static_cast<unsigned long>(tiempos_enlace.esperaCierre));
    QCoreApplication::processEvents();
}

bool tx_byte(quint8 b)
{
    PuertoSerie& p = puertoEnlace();
    if (!p.abierto()) {
        AlertaProgramacion(QStringLiteral("Error en tx_byte:\rhcommfile = 0"));
        return false;
    }
    if (p.escribir(&b, 1) == 1)
        return true;
    AlertaProgramacion(QStringLiteral("Error en tx_byte:\r") + p.ultimoError() + QStringLiteral(" (")
                       + QString::number(p.ultimoCodigoError()) + QStringLiteral(")"));
    return false;
}

void LeerSerie()
{
    PuertoSerie& p = puertoEnlace();
    if (!p.abierto())
        return;
    // Takes blocks of up to 255 bytes: with 600 waiting and full reads, 255, 255 and 90. The count
    // is asked again after each block, so bytes that arrive meanwhile are read too.
    int esperando = p.bytesEsperando();
    char bloque[255];
    while (esperando > 0) {
        QTimer& vigilancia = Timer_reset();
        vigilancia.stop();
        const int leidos = p.leer(bloque, std::min(esperando, 255));
        if (leidos > 0)
            procesarBytes(bloque, leidos);
        // Restarted after each block, so the watchdog measures silence since the last data and a
        // long frame does not expire halfway.
        vigilancia.start();
        // Without this exit, a port that reports waiting bytes but delivers none would hold the
        // loop forever.
        if (leidos <= 0)
            break;
        esperando = p.bytesEsperando();
    }
}

// ---------------------------------------------------------------------------
// UDP link

TControlUDP::TControlUDP(QObject* owner) : QObject(owner), UDP(new QUdpSocket(this))
{
    // For Qt, 0 means a read buffer without a size limit.
    UDP->setReadBufferSize(0);
}

TControlUDP::~TControlUDP() = default;

void TControlUDP::UDPUDPRead()
{
    while (UDP->hasPendingDatagrams()) {
        const QNetworkDatagram d = UDP->receiveDatagram();
        const QByteArray datos = d.data();
        // An empty datagram does not count as a sign of life: the watchdog keeps running.
        if (datos.isEmpty())
            continue;
        QTimer& vigilancia = Timer_reset();
        vigilancia.stop();
        procesarBytes(datos.constData(), datos.size());
        vigilancia.start();
    }
}

int PuertoUDPConfigurado(const QString& texto)
{
    // " 7000 " gives 7000; "abc", an empty text and "70000" give 6601. A 0 is accepted, and bind()
    // then lets the system pick the port.
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    return (ok && n >= 0 && n <= 65535) ? n : 6601;
}

bool IniciarUDP(const QString& ip, int port)
{
    try {
        // An existing object is reused, and its socket must be closed before it can be bound
        // again. conexion_udp is not changed here.
        if (ControlUDP)
            ControlUDP->UDP->close();
        else
            ControlUDP = new TControlUDP(QCoreApplication::instance());
        ControlUDP->ip = ip;
        ControlUDP->port = port;
        // Drops the connection of an earlier start; otherwise each restart would add one more call
        // per read event.
        QObject::disconnect(ControlUDP->UDP, nullptr, ControlUDP, nullptr);
        QObject::connect(ControlUDP->UDP, &QUdpSocket::readyRead, ControlUDP, &TControlUDP::UDPUDPRead);
        return ControlUDP->UDP->bind(QHostAddress::AnyIPv4,
                                     static_cast<quint16>(PuertoUDPConfigurado(opciones_lectores.puerto_udp)));
    } catch (...) {
        return false;
    }
}

void DetenerUDP()
{
    try {
        if (!ControlUDP)
            return;
        ControlUDP->UDP->close();
        // The socket is a child of the object and is deleted with it.
        delete ControlUDP;
    } catch (...) {
    }
    ControlUDP = nullptr;
}

// ---------------------------------------------------------------------------
// Watchdog

QTimer& Timer_reset()
{
    static QTimer* t = nullptr;
    if (!t) {
        // Created on first use and owned by the application object, which must therefore exist by
        // then.
        t = new QTimer(QCoreApplication::instance());
        t->setObjectName(QStringLiteral("Timer_reset"));
        t->setSingleShot(true);
        t->setInterval(tiempos_enlace.vigilanciaSerie);
        QObject::connect(t, &QTimer::timeout, [] { VigilanciaExpirada(); });
    }
    return *t;
}

void EstablecerIntervaloVigilancia(int milisegundos) { Timer_reset().setInterval(milisegundos); }

void RestablecerVigilancia() { Timer_reset().setInterval(tiempos_enlace.vigilanciaSerie); }

void VigilanciaExpirada()
{
    Timer_reset().stop();
    // The timer also restarts after received data, so it can expire with the request already
    // finished; the result is then kept.
    if (serie_out.estado <= 0)
        return;
    if (serie_out.estado != kEstadoSilencioso) {
        const QString ip = ControlUDP ? ControlUDP->ip : QString();
        const QString donde = conexion_udp ? ip : instalacion.puerto;
        if (avisos_enlace.estadoCaptura)
            avisos_enlace.estadoCaptura(QStringLiteral("Sin respuesta en %1").arg(donde));
        if (conexion_udp) {
            const QString destino = ip + QStringLiteral(":") + QString::number(ControlUDP ? ControlUDP->port : 0);
            MostrarMensaje(QStringLiteral("Sin respuesta en %1").arg(destino), 1, 0);
        } else if (avisos_enlace.lectorNoResponde) {
            avisos_enlace.lectorNoResponde(instalacion.puerto);
        } else {
            MostrarMensaje(QStringLiteral("Sin respuesta en %1").arg(instalacion.puerto), 1, 0);
        }
    }
    // The stop button may have been pressed while the message was shown.
    if (serie_out.estado > 0)
        serie_out.estado = kEstadoSinRespuesta;
}

// ---------------------------------------------------------------------------
// Waiting

void EsperarRespuesta(qint32 pendiente, int pausa, int limite, const QElapsedTimer* desde)
{
    QElapsedTimer propio;
    propio.start();
    // With `desde`, several waits can share one limit: if 2500 of 3000 ms have passed, this wait
    // has about 500 left.
    const QElapsedTimer& reloj = desde ? *desde : propio;
    while (serie_out.estado == pendiente) {
        // A pause of 0 still sleeps 1 ms, which keeps the loop from using a whole core.
        QThread::msleep(static_cast<unsigned long>(pausa > 0 ? pausa : 1));
        QCoreApplication::processEvents();
        if (!conexion_udp)
            LeerSerie();
        // The state is checked again because the answer may have been read in this same turn; it
        // then wins over the limit.
        if (limite > 0 && reloj.elapsed() > limite && serie_out.estado == pendiente)
            serie_out.estado = kEstadoSinRespuesta;
    }
}

void DetenerEspera()
{
    // Set before events are pumped, so a frame delivered by them finds the stop and leaves it in
    // place.
    serie_out.estado = kEstadoDetenido;
    Timer_reset().stop();
    QCoreApplication::processEvents();
}
