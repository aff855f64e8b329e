#include "platform/mensajeria_local.h"

#include "platform/nombres_sistema.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <memory>

#include <unistd.h>

namespace {
// A message: its number, WPARAM and LPARAM as the data stream writes them.
constexpr qsizetype kBytesMensaje = sizeof(quint32) + 2 * sizeof(qint64);
}  // namespace

QString PantallaSesion()
{
    QString p = qEnvironmentVariable("DISPLAY");
    if (p.isEmpty())
        p = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (p.isEmpty())
        p = QGuiApplication::platformName();
    if (p.isEmpty())
        p = qEnvironmentVariable("QT_QPA_PLATFORM");
    return p;
}

QString NombreSocketVentana(const QString& claseVentana)
{
    // One copy per user and graphical session, as a window class is: a copy
    // started on another display is a program of its own. The display goes
    // into a file name: only letters, digits, ".", "-" and "_" are kept.
    QString pantalla;
    for (const QChar c : PantallaSesion().left(40))
        pantalla += ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-')) ? c : QLatin1Char('_');
    if (pantalla.isEmpty())
        pantalla = QStringLiteral("_");
    QString n = QStringLiteral("korvanel-%1-%2-%3").arg(claseVentana.toUpper()).arg(geteuid()).arg(pantalla);
    // KORVANEL_ESPACIO_VENTANAS keeps groups of programs apart on one account
    // (the test runs, each with its own programs).
    const QString espacio = qEnvironmentVariable("KORVANEL_ESPACIO_VENTANAS");
    if (!espacio.isEmpty())
        n += QLatin1Char('-') + espacio;
    return n;
}

ServidorVentana::ServidorVentana(QObject* parent) : QObject(parent) {}

ServidorVentana::~ServidorVentana()
{
    if (servidor_)
        servidor_->close();
}

bool ServidorVentana::escuchar(const QString& claseVentana)
{
    clase_ = claseVentana;
    const QString nombre = NombreSocketVentana(claseVentana);
    if (ExisteVentana(claseVentana))
        return false;
    // A socket file left by a process that died is stale: nobody answered above.
    QLocalServer::removeServer(nombre);
    servidor_ = new QLocalServer(this);
    servidor_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!servidor_->listen(nombre))
        return false;
    connect(servidor_, &QLocalServer::newConnection, this, &ServidorVentana::leer);
    return true;
}

void ServidorVentana::leer()
{
    while (QLocalSocket* s = servidor_->nextPendingConnection()) {
        // The socket is the server's child: gone with it, or once its peer
        // has left and everything it wrote has been taken.
        auto pendiente = std::make_shared<QByteArray>();
        const auto tomar = [this, s, pendiente] {
            *pendiente += s->readAll();
            // Whole messages only; a message cut by the peer's end is dropped.
            while (pendiente->size() >= kBytesMensaje) {
                QDataStream in(pendiente->left(kBytesMensaje));
                pendiente->remove(0, kBytesMensaje);
                quint32 msg = 0;
                qint64 w = 0, l = 0;
                in >> msg >> w >> l;
                // Delivered once this handler has returned: what the message
                // asks may open a window, whose own loop would otherwise run
                // inside the socket's handler while the peer leaves and the
                // socket is deleted under it.
                QMetaObject::invokeMethod(
                    this, [this, msg, w, l] { Q_EMIT mensajeRecibido(msg, w, l); }, Qt::QueuedConnection);
            }
        };
        // Deleted on the next turn of whichever loop runs then, not by
        // deleteLater: a message delivered just before may have opened a
        // window, and a deferred deletion posted outside that window's own
        // loop would wait until the window closes.
        const auto soltar = [this, s] {
            QMetaObject::invokeMethod(
                this, [p = QPointer<QLocalSocket>(s)] { delete p.data(); }, Qt::QueuedConnection);
        };
        connect(s, &QLocalSocket::readyRead, this, tomar);
        connect(s, &QLocalSocket::disconnected, this, [tomar, soltar] {
            tomar();
            soltar();
        });
        // A peer that wrote and left before this connection was taken.
        if (s->bytesAvailable() > 0)
            tomar();
        if (s->state() == QLocalSocket::UnconnectedState)
            soltar();
    }
}

bool ExisteVentana(const QString& claseVentana)
{
    QLocalSocket s;
    s.connectToServer(NombreSocketVentana(claseVentana));
    const bool ok = s.waitForConnected(500);
    s.abort();
    return ok;
}

bool PostarMensajeVentana(const QString& claseVentana, quint32 mensaje, qint64 wparam, qint64 lparam)
{
    QLocalSocket s;
    s.connectToServer(NombreSocketVentana(claseVentana));
    if (!s.waitForConnected(1000))
        return false;
    QByteArray datos;
    QDataStream out(&datos, QIODevice::WriteOnly);
    out << mensaje << wparam << lparam;
    s.write(datos);
    const bool ok = s.waitForBytesWritten(1000);
    s.disconnectFromServer();
    if (s.state() != QLocalSocket::UnconnectedState)
        s.waitForDisconnected(1000);
    return ok;
}
