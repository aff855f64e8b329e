/*
 * Answers SNTP requests on a loopback UDP socket from a thread of its own. The constructor starts
 * the thread and returns once the port is known; the destructor raises a flag and joins it. The
 * two sides share only atomics and values fixed at construction.
 */
#include "tests/support/servidor_sntp_prueba.h"

#include <QDateTime>
#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

namespace {
void EscribirMarcaNtp(qint64 ms, uchar* p)
{
    qToBigEndian<quint32>(static_cast<quint32>(ms / 1000 + 2208988800LL), p);
    // The fraction counts units of 1/2^32 second: 500 ms gives 0x80000000. The shift needs 64
    // bits.
    qToBigEndian<quint32>(static_cast<quint32>((static_cast<quint64>(ms % 1000) << 32) / 1000), p + 4);
}
}  // namespace

ServidorSntpPrueba::ServidorSntpPrueba(qint64 desfaseMs, bool callado) : desfase_(desfaseMs), callado_(callado)
{
    hilo_ = std::thread([this] { correr(); });
    // The port is stored before this flag, so direccion() is complete as soon as the constructor
    // returns.
    while (!listo_)
        std::this_thread::yield();
}

ServidorSntpPrueba::~ServidorSntpPrueba()
{
    parar_ = true;
    hilo_.join();
}

QString ServidorSntpPrueba::direccion() const { return QStringLiteral("127.0.0.1:%1").arg(puerto_.load()); }

void ServidorSntpPrueba::correr()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    puerto_ = s.localPort();
    listo_ = true;
    while (!parar_) {
        // The short timeout lets the loop notice parar_ and bounds the join in the destructor.
        if (!s.waitForReadyRead(50))
            continue;
        while (s.hasPendingDatagrams()) {
            QByteArray pedido(static_cast<int>(s.pendingDatagramSize()), '\0');
            QHostAddress origen;
            quint16 puertoOrigen = 0;
            s.readDatagram(pedido.data(), pedido.size(), &origen, &puertoOrigen);
            ++pedidos_;
            if (callado_ || pedido.size() < 48)
                continue;
            QByteArray r(48, '\0');
            r[0] = static_cast<char>((4 << 3) | 4);   // version 4, server
            r[1] = 1;                                  // stratum
            r.replace(24, 8, pedido.mid(40, 8));       // originate = the client's transmit time
            const qint64 ahora = QDateTime::currentMSecsSinceEpoch() + desfase_;
            EscribirMarcaNtp(ahora, reinterpret_cast<uchar*>(r.data()) + 32);
            EscribirMarcaNtp(ahora, reinterpret_cast<uchar*>(r.data()) + 40);
            s.writeDatagram(r, origen, puertoOrigen);
        }
    }
}
