#pragma once
// Messages between the programs, in place of window classes and posted
// window messages: a program listens on a local socket named after its window
// class (per user and graphical session), and another posts it a message
// number with its WPARAM and LPARAM.
#include <QObject>
#include <QString>

class QLocalServer;

namespace MensajesVentana {
constexpr quint32 WM_USER = 0x0400;
constexpr quint32 WM_RESTOREREQUEST = WM_USER + 0x1000;      // 0x1400
constexpr quint32 WM_EDITSERVICEREQUEST = WM_USER + 0x1001;  // 0x1401
constexpr quint32 WM_FINDCLIENTREQUEST = WM_USER + 0x1002;   // 0x1402
constexpr quint32 WM_REFRESHDATA = WM_USER + 0x1003;         // 0x1403
constexpr quint32 WM_FORCEPROCESS = WM_USER + 0x1004;        // 0x1404
}  // namespace MensajesVentana

// The graphical session the program runs on: DISPLAY, else WAYLAND_DISPLAY,
// else the name of the window-system platform (for instance "offscreen").
QString PantallaSesion();
// Name of the local socket of a window class for the current user and
// graphical session (and the group of programs named by
// KORVANEL_ESPACIO_VENTANAS, when set).
QString NombreSocketVentana(const QString& claseVentana);

// Listens for the messages of one window class.
class ServidorVentana : public QObject {
    Q_OBJECT
public:
    explicit ServidorVentana(QObject* parent = nullptr);
    ~ServidorVentana() override;
    // Starts listening; false when another live process already listens.
    bool escuchar(const QString& claseVentana);
    QString clase() const { return clase_; }

Q_SIGNALS:
    // Emitted from the event loop, never from inside the socket's handler:
    // a slot may open a window with its own loop, whatever the sender does
    // meanwhile.
    void mensajeRecibido(quint32 mensaje, qint64 wparam, qint64 lparam);

private:
    void leer();
    QLocalServer* servidor_ = nullptr;
    QString clase_;
};

// Whether a live program listens for the window class.
bool ExisteVentana(const QString& claseVentana);
// Posts a message to the window class; false when no program listens.
bool PostarMensajeVentana(const QString& claseVentana, quint32 mensaje, qint64 wparam = 0, qint64 lparam = 0);
