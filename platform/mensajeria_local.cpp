#include "platform/mensajeria_local.h"

#include "platform/nombres_sistema.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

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
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            while (s->bytesAvailable() >= 20) {
                QDataStream in(s);
                quint32 msg;
                qint64 w, l;
                in >> msg >> w >> l;
                Q_EMIT mensajeRecibido(msg, w, l);
            }
        });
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
