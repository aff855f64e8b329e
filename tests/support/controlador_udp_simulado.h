#pragma once
// Ethernet-to-serial controllers on the local network, for tests: one UDP
// socket on 127.0.0.1 that answers a search ("srcSME") with one reply per
// controller, a set-up ("SETprm") of a known MAC with its confirmation, and
// sends short or foreign datagrams on demand. It lives on the test's thread
// and works while the test pumps events.
#include <QByteArray>
#include <QList>
#include <QObject>

#include <array>

class QUdpSocket;

namespace prueba {

struct ControladorEthernet {
    std::array<quint8, 6> mac{};
    std::array<quint8, 4> ip{};
    int retrasoMs = 0;          // delay of its answers after a request
    bool confirma = true;       // answers a set-up with "SETcomp"
};

// The 61-byte reply of a controller with the tag "SMEhere" or "SETcomp".
QByteArray RespuestaControlador(const ControladorEthernet& c, const char* etiqueta);

class ControladorUdpSimulado : public QObject {
public:
    ControladorUdpSimulado();
    ~ControladorUdpSimulado() override;

    // The port it listens on (127.0.0.1), 0 when it could not bind.
    quint16 puerto() const { return puerto_; }
    void agregar(const ControladorEthernet& c) { controladores_.append(c); }
    QList<ControladorEthernet>& controladores() { return controladores_; }
    // Sends a datagram of its own to where the last request came from.
    void enviar(const QByteArray& datos);
    // Datagrams received, in order.
    const QList<QByteArray>& recibidos() const { return recibidos_; }

private:
    void leer();
    void responder(const QByteArray& datos, quint16 aPuerto, int retraso);

    QUdpSocket* udp_ = nullptr;
    quint16 puerto_ = 0;
    quint16 remitente_ = 0;
    QList<ControladorEthernet> controladores_;
    QList<QByteArray> recibidos_;
};

}  // namespace prueba
