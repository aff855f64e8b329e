/*
 * Simulates a group of network controllers behind a single UDP socket. Each datagram that arrives
 * is recorded and its sender's port remembered; a search or a set-up is then matched against the
 * list of controllers, and the replies go out at once or through a timer. A set-up changes the
 * stored address, so later replies carry the new one.
 */
#include "tests/support/controlador_udp_simulado.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace prueba {

QByteArray RespuestaControlador(const ControladorEthernet& c, const char* etiqueta)
{
    QByteArray d(61, '\0');
    // Reads seven bytes from `etiqueta`, so the tag must be at least that long. Each replace()
    // here puts in as many bytes as it takes out, which keeps the later offsets and the total of
    // 61 (45 + 16) right.
    d.replace(0, 7, QByteArray(etiqueta, 7));
    for (int i = 0; i < 4; ++i) {
        d[8 + i] = char(c.ip[i]);
        d[12 + i] = char(i == 0 ? 127 : i == 3 ? 1 : 0);
        d[16 + i] = char(i == 3 ? 0 : 255);
        d[20 + i] = char(i == 0 ? 127 : i == 3 ? 1 : 0);
    }
    d[24] = char(0x19);
    d[25] = char(0xC9);
    d[26] = char(0x19);
    d[27] = char(0xC9);
    for (int i = 0; i < 6; ++i)
        d[28 + i] = char(c.mac[i]);
    d.replace(34, 10, QByteArrayLiteral("*DESPRULO*"));
    d[44] = '2';
    d.replace(45, 16, QByteArrayLiteral("FW 1.02         "));
    return d;
}

ControladorUdpSimulado::ControladorUdpSimulado()
{
    udp_ = new QUdpSocket(this);
    if (udp_->bind(QHostAddress::LocalHost, 0))
        puerto_ = udp_->localPort();
    connect(udp_, &QUdpSocket::readyRead, this, [this] { leer(); });
}

ControladorUdpSimulado::~ControladorUdpSimulado() = default;

void ControladorUdpSimulado::enviar(const QByteArray& datos)
{
    // Nothing is sent until a first datagram has told which port to answer.
    if (remitente_)
        udp_->writeDatagram(datos, QHostAddress::LocalHost, remitente_);
}

void ControladorUdpSimulado::responder(const QByteArray& datos, quint16 aPuerto, int retraso)
{
    if (retraso <= 0) {
        udp_->writeDatagram(datos, QHostAddress::LocalHost, aPuerto);
        return;
    }
    // The port is captured by value because another request may change `remitente_` before the
    // timer fires. With `this` as context, a pending reply is dropped when the object is
    // destroyed.
    QTimer::singleShot(retraso, this, [this, datos, aPuerto] { udp_->writeDatagram(datos, QHostAddress::LocalHost, aPuerto); });
}

void ControladorUdpSimulado::leer()
{
    // Drains the queue, because QUdpSocket does not emit readyRead again while a datagram is left
    // unread.
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram dg = udp_->receiveDatagram();
        const QByteArray d = dg.data();
        recibidos_.append(d);
        remitente_ = quint16(dg.senderPort());
        if (d == "srcSME") {
            for (const ControladorEthernet& c : controladores_)
                responder(RespuestaControlador(c, "SMEhere"), remitente_, c.retrasoMs);
        } else if (d.startsWith("SETprm") && d.size() == 44) {
            for (ControladorEthernet& c : controladores_) {
                // In a set-up the MAC takes bytes 6 to 11 and the new address bytes 12 to 15. An
                // unknown MAC gets no answer.
                if (std::equal(c.mac.begin(), c.mac.end(), reinterpret_cast<const quint8*>(d.constData()) + 6)) {
                    for (int i = 0; i < 4; ++i)
                        c.ip[i] = quint8(d[12 + i]);
                    // The address has already changed by now, so a controller with `confirma`
                    // false takes the set-up silently.
                    if (c.confirma)
                        responder(RespuestaControlador(c, "SETcomp"), remitente_, c.retrasoMs);
                }
            }
        }
    }
}

}  // namespace prueba
