/*
 * Gives tests of local servers their certificate and their ports. The usual order is to pick a
 * port, start the server on it and then poll until it accepts a connection. A separate class holds
 * a port that refuses connections, for tests of a server that is absent.
 */
#include "tests/support/certificado_prueba.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace prueba {

bool CrearCertificadoAutofirmado(const QString& certificado, const QString& clave)
{
    QProcess openssl;
    // The key generation's progress stays out of the test's output.
    openssl.setStandardOutputFile(QProcess::nullDevice());
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                   QStringLiteral("-keyout"), clave, QStringLiteral("-out"), certificado});
    // waitForFinished is also false when the tool could not be started, so a machine without
    // openssl gets false here too.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// The process must already be Running: one still in the Starting state ends the loop at once with
// false.
bool EsperarPuertoLocal(const QProcess& proceso, int puerto, int milisegundos)
{
    QDeadlineTimer plazo(milisegundos);
    while (!plazo.hasExpired() && proceso.state() == QProcess::Running) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(puerto));
        if (s.waitForConnected(200)) {
            s.abort();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

int PuertoParaServidor(int cuantos)
{
    int efimeros = 32768;
    QFile rango(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (rango.open(QIODevice::ReadOnly)) {
        bool ok = false;
        // The file holds two numbers split by a tab, which simplified() turns into a space; "32768
        // 60999" gives 32768.
        const int desde = QString::fromLatin1(rango.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (ok && desde > 1024)
            efimeros = desde;
    }
    // Well clear of the well-known ports and of the servers a developer runs.
    const int menor = efimeros > 12000 ? 10000 : 1025;
    // With 32768 and `cuantos` 3 this is 32765, so the highest port tried is 32767, still below
    // the range. bounded() excludes its upper limit, hence the + 1 below.
    const int mayor = efimeros - cuantos;   // the last candidate first port
    if (cuantos < 1 || mayor <= menor)
        return 0;
    for (int intento = 0; intento < 200; ++intento) {
        const int primero = int(QRandomGenerator::global()->bounded(menor, mayor + 1));
        bool libres = true;
        for (int p = primero; p < primero + cuantos && libres; ++p) {
            // The probe closes at the end of each pass, which leaves the port free for the server
            // that will bind it.
            QTcpServer s;
            libres = s.listen(QHostAddress::LocalHost, quint16(p));
        }
        if (libres)
            return primero;
    }
    return 0;
}

PuertoCerrado::PuertoCerrado()
{
    // SOCK_CLOEXEC keeps programs started by the test from inheriting the socket and holding the
    // port after this object is gone.
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof a;
    // sin_port is still zero, so the kernel chooses a free port and getsockname reads back which
    // one.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &largo) == 0)
        puerto_ = ntohs(a.sin_port);
}

PuertoCerrado::~PuertoCerrado()
{
    if (socket_ >= 0)
        ::close(socket_);
}

}  // namespace prueba
