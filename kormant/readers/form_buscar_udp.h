#pragma once
// Finds the Ethernet-to-serial controllers of the local network by a UDP
// broadcast, lists them with the reader that already uses each address and
// gives a controller a new IP address by a MAC-addressed set-up datagram.
// Opened modally by the Ethernet capture dialog and the readers window (which
// take the selected row's IP on "Seleccionar") and by the configuration form
// (management only).
#include <QByteArray>
#include <QDialog>
#include <QHostAddress>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QUdpSocket;
class QFrame;

// The decoded parameters of one controller, every field a text.
struct TDeviceParams {
    QString Mac, IP, Port, RemoteIP, RemotePort, GatewayIP, Subnetmask, Password, Baudrate, Firmware;
};

namespace controladores_udp {
constexpr quint16 kPuertoControladores = 48163;
constexpr int kLongitudRespuesta = 61;
// A reply of a controller ("SMEhere" or "SETcomp"); false for anything else,
// including a datagram shorter than the 61-byte reply.
bool DecodificarRespuesta(const QByteArray& datagrama, QString& etiqueta, TDeviceParams& params);
// Dotted text to bytes: every part a decimal number 0..255, exactly `bytes`
// of them.
bool TextoABytes(const QString& texto, int bytes, QByteArray& salida);
// The set-up block that follows "SETprm": 0 and the block, or the code of the
// failing check (9 MAC, 1 module IP, 5 port) with `bloque` untouched.
int ComponerParametrosControlador(const QString& mac, const QString& ip, int puerto, QByteArray& bloque);
QString TextoErrorParametros(int codigo);
}   // namespace controladores_udp

class TFormBuscarUDP : public QDialog {
    Q_OBJECT
public:
    explicit TFormBuscarUDP(QWidget* parent = nullptr);
    ~TFormBuscarUDP() override;

    // ---- controls ----
    QTreeWidget* lista = nullptr;   // MAC (hidden) | IP | Nombre (si ya existe)
    QPushButton *BBuscar = nullptr, *BCambiarIP = nullptr, *BAceptar = nullptr, *BCancelar = nullptr;
    QLabel *Label_iplocal = nullptr, *Label1 = nullptr;
    QFrame* PanelBuscando = nullptr;
    QTimer* Tempo_A = nullptr;

    // Where searches and set-ups go and which local port the dialog binds.
    // Tests point them to loopback and free ports.
    QHostAddress destino = QHostAddress::Broadcast;
    quint16 puertoDestino = controladores_udp::kPuertoControladores;
    quint16 puertoLocal = controladores_udp::kPuertoControladores;
    // Length of the answer windows (ms); tests shorten them.
    int ventanaBusqueda = 5000, ventanaCambio = 3000;
    // The computer's own address, taken when the dialog is created.
    QString ipLocal;
    // Reverse name lookup of a new address (ObtenerNombreHost unless a test
    // puts another one).
    std::function<QString(const QString&)> buscarHost;

    // ---- routines ----
    void BBuscarClick();
    void BCambiarIPClick();
    void BAceptarClick();
    bool BuscarControladores();
    int CambiarParametrosControlador(const QString& mac, const QString& nuevaIP);
    void UDPRead_A(const QByteArray& datagrama);
    void Tempo_ATimer();

    // The IP text of the selected row, empty without one.
    QString IPSeleccionada() const;
    // Ready: buttons and list enabled (no answer window running).
    bool Preparado() const;
    int cambioPendiente() const { return pendiente_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool AbrirSocket();
    void Habilitar(bool si);
    void Listo();
    void Leer();
    void CursorEspera(bool si);
    bool cursorEspera_ = false;

    QUdpSocket* udp_ = nullptr;
    bool primeraActivacion_ = true;
    int pendiente_ = -1;
    QString ipAntigua_, macPendiente_;
};

// Management from the configuration form: no "Seleccionar", "Cerrar" closes.
void AbrirBuscarUDP(QWidget* padre);
