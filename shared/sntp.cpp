/*
 * Sends one SNTP request over UDP and turns the first acceptable answer into the offset between
 * the PC clock and the server's. ConsultarHoraSNTP resolves the name, writes its send time into
 * the request, then reads datagrams until one passes the checks or the time-out ends. The two
 * conversion helpers translate between NTP timestamps and Unix milliseconds. A failure returns a
 * result whose respondio is still false.
 */
#include "shared/sntp.h"

#include "shared/tiempo.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>
#include <QtEndian>

namespace sntp_cliente {
// Seconds between the NTP era (1900-01-01 UTC) and the Unix epoch.
constexpr quint64 kSegundos1900a1970 = 2208988800ULL;

// The fraction counts parts of 1/2^32 second, so 0x80000000 becomes 500 ms; the shift drops what
// is below a millisecond.
qint64 ntpAMsUnix(const uchar* p)
{
    const quint64 seg = qFromBigEndian<quint32>(p);
    const quint64 frac = qFromBigEndian<quint32>(p + 4);
    return static_cast<qint64>(seg - kSegundos1900a1970) * 1000 + static_cast<qint64>((frac * 1000) >> 32);
}

void msUnixANtp(qint64 ms, uchar* p)
{
    const quint64 seg = static_cast<quint64>(ms / 1000) + kSegundos1900a1970;
    const quint64 frac = (static_cast<quint64>(ms % 1000) << 32) / 1000;
    qToBigEndian<quint32>(static_cast<quint32>(seg), p);
    qToBigEndian<quint32>(static_cast<quint32>(frac), p + 4);
}
}  // namespace sntp_cliente

HoraServidor ConsultarHoraSNTP(const QString& servidor, int timeoutMs)
{
    using namespace sntp_cliente;
    HoraServidor r;
    QString host = servidor.trimmed();
    quint16 puerto = 123;
    const int dp = host.lastIndexOf(QLatin1Char(':'));
    // A port is split off only at a single colon; an IPv6 literal has several and stays whole.
    if (dp > 0 && host.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const int p = host.mid(dp + 1).toInt(&ok);
        if (ok && p > 0 && p < 65536) {
            puerto = static_cast<quint16>(p);
            host = host.left(dp);
        }
    }
    QHostAddress direccion(host);
    if (direccion.isNull()) {
        // This lookup blocks and is not covered by timeoutMs.
        const QHostInfo info = QHostInfo::fromName(host);
        // An IPv4 address replaces whatever was taken before; an IPv6 one stays when the name has
        // nothing else.
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol || direccion.isNull())
                direccion = a;
        if (direccion.isNull())
            return r;
    }

    QUdpSocket s;
    if (!s.bind(direccion.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0))
        return r;
    QByteArray pedido(48, '\0');
    pedido[0] = static_cast<char>((0 << 6) | (4 << 3) | 3);   // no leap warning, version 4, client
    const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
    // The server copies this transmit time (offset 40) into its answer at offset 24, which ties
    // the two together.
    msUnixANtp(t1, reinterpret_cast<uchar*>(pedido.data()) + 40);
    if (s.writeDatagram(pedido, direccion, puerto) != pedido.size())
        return r;

    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < timeoutMs) {
        if (!s.hasPendingDatagrams() && !s.waitForReadyRead(static_cast<int>(timeoutMs - reloj.elapsed())))
            break;
        while (s.hasPendingDatagrams()) {
            QByteArray resp(static_cast<int>(s.pendingDatagramSize()), '\0');
            QHostAddress origen;
            s.readDatagram(resp.data(), resp.size(), &origen);
            // Taken before the checks so that their cost does not enter the round trip.
            const qint64 t4 = QDateTime::currentMSecsSinceEpoch();
            if (resp.size() < 48)
                continue;
            const auto* b = reinterpret_cast<const uchar*>(resp.constData());
            const int modo = b[0] & 0x07;
            if (modo != 4 && modo != 5)   // server or broadcast
                continue;
            // Our own request time echoed back: the answer belongs to this request.
            if (QByteArray(resp.constData() + 24, 8) != pedido.mid(40, 8))
                continue;
            if (qFromBigEndian<quint32>(b + 40) == 0)
                continue;
            const qint64 t2 = ntpAMsUnix(b + 32);
            const qint64 t3 = ntpAMsUnix(b + 40);
            // An equal delay both ways cancels out: t1 = 1000, t2 = 1510, t3 = 1512, t4 = 1022
            // gives (510 + 490) / 2 = 500 ms.
            const qint64 desfase = ((t2 - t1) + (t3 - t4)) / 2;
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(t4 + desfase).toLocalTime();
            const QDateTime pared = FechaHora(local.date(), local.time());
            const QDate hoy = QDate::currentDate();
            if (pared.date().year() != hoy.year() || pared.date().month() != hoy.month())
                return r;
            r.respondio = true;
            r.desfaseMs = desfase;
            r.hora = pared;
            return r;
        }
    }
    return r;
}
