#include "shared/servidor_alcanzable.h"

#include "shared/conexion.h"
#include "shared/guardia_bd.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The port the client library takes for a server named without one: its
// configuration's RemoteServicePort (the programs' firebird.conf, in the
// folder FIREBIRD names), else the protocol's own.
QString alcance_PuertoCliente()
{
    const QString carpeta = qEnvironmentVariable("FIREBIRD");
    if (!carpeta.isEmpty()) {
        QFile conf(carpeta + QStringLiteral("/firebird.conf"));
        if (conf.open(QIODevice::ReadOnly)) {
            static const QRegularExpression linea(QStringLiteral("^\\s*RemoteServicePort\\s*=\\s*(\\d+)\\s*$"),
                                                  QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = linea.match(QString::fromUtf8(conf.readAll()));
            if (m.hasMatch())
                return m.captured(1);
        }
    }
    return QStringLiteral("3050");
}

// The server of a path as the client library reaches it: host, port (the
// configured one when the path names none) and the path with that port
// written out. False for a path without a server.
bool alcance_Servidor(const QString& ruta, QString& host, QString& puerto, QString& conPuerto)
{
    const QString t = ruta.trimmed();
    QString fichero;
    // Only "host:path" and "host/port:path" name a server; a file path, a
    // drive path or the alias alone are opened by the program itself.
    if (!t.contains(QLatin1Char(':')) || !AnalizarRutaDatos(t, host, puerto, fichero) || fichero == t || host.isEmpty())
        return false;
    if (!t.left(t.indexOf(QLatin1Char(':'))).contains(QLatin1Char('/')))
        puerto = alcance_PuertoCliente();
    conPuerto = host + QLatin1Char('/') + puerto + QLatin1Char(':') + fichero;
    return true;
}

}  // namespace

bool ServidorDeRuta(const QString& ruta, QString& host, QString& puerto)
{
    QString conPuerto;
    return alcance_Servidor(ruta, host, puerto, conPuerto);
}

QString TextoServidorInalcanzable(const QString& ruta)
{
    QString host, puerto, conPuerto;
    if (!alcance_Servidor(ruta, host, puerto, conPuerto))
        return {};
    return QStringLiteral("No se puede conectar con el servidor de la base de datos %1 (puerto %2): no responde.\r\r"
                          "Compruebe que ese equipo está encendido, que el servidor Firebird está en marcha en él y que "
                          "este equipo llega a él por la red.\r\rBase de datos: %3")
        .arg(host, puerto, ruta.trimmed());
}

QString ServidorInalcanzable(const QString& ruta, int plazoMs)
{
    QString host, puerto, conPuerto;
    if (!alcance_Servidor(ruta, host, puerto, conPuerto))
        return {};
    return ServidorAtiende(conPuerto, plazoMs < 0 ? PlazoPreguntaBD() : plazoMs) ? QString() : TextoServidorInalcanzable(ruta);
}

QString ServidorInalcanzableSegunEnlace(const QString& ruta)
{
    QString host, puerto, conPuerto;
    if (!alcance_Servidor(ruta, host, puerto, conPuerto))
        return {};
    // Asked at the port the client library will dial; heard for the server
    // the attachments name.
    return ServidorAtiendeSegunEnlace(conPuerto, ruta.trimmed()) ? QString() : TextoServidorInalcanzable(ruta);
}
