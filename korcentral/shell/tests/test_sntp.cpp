#include "korcentral/shell/form_main.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QUdpSocket>
#include <QtEndian>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace central {

namespace {
// A tiny SNTP server on 127.0.0.1 whose clock runs `desfaseMs` ahead of ours.
class ServidorSNTP {
public:
    explicit ServidorSNTP(qint64 desfaseMs) : desfase_(desfaseMs)
    {
        hilo_ = std::thread([this] { correr(); });
        while (puerto_ == 0)
            std::this_thread::yield();
    }
    ~ServidorSNTP()
    {
        parar_ = true;
        hilo_.join();
    }
    QString direccion() const { return QStringLiteral("127.0.0.1:%1").arg(puerto_.load()); }
    int pedidos() const { return pedidos_; }

private:
    static void escribirNtp(qint64 ms, uchar* p)
    {
        qToBigEndian<quint32>(static_cast<quint32>(ms / 1000 + 2208988800LL), p);
        qToBigEndian<quint32>(static_cast<quint32>((static_cast<quint64>(ms % 1000) << 32) / 1000), p + 4);
    }
    void correr()
    {
        QUdpSocket s;
        s.bind(QHostAddress::LocalHost, 0);
        puerto_ = s.localPort();
        while (!parar_) {
            if (!s.waitForReadyRead(50))
                continue;
            while (s.hasPendingDatagrams()) {
                QByteArray pedido(static_cast<int>(s.pendingDatagramSize()), '\0');
                QHostAddress origen;
                quint16 puertoOrigen = 0;
                s.readDatagram(pedido.data(), pedido.size(), &origen, &puertoOrigen);
                ++pedidos_;
                if (pedido.size() < 48)
                    continue;
                QByteArray r(48, '\0');
                r[0] = static_cast<char>((4 << 3) | 4);   // version 4, server
                r[1] = 1;                                  // stratum
                r.replace(24, 8, pedido.mid(40, 8));       // originate = the client's transmit time
                const qint64 ahora = QDateTime::currentMSecsSinceEpoch() + desfase_;
                escribirNtp(ahora, reinterpret_cast<uchar*>(r.data()) + 32);
                escribirNtp(ahora, reinterpret_cast<uchar*>(r.data()) + 40);
                s.writeDatagram(r, origen, puertoOrigen);
            }
        }
    }
    qint64 desfase_;
    std::atomic<quint16> puerto_{0};
    std::atomic<bool> parar_{false};
    std::atomic<int> pedidos_{0};
    std::thread hilo_;
};
}  // namespace

TEST(RelojSNTP, DesfaseMedidoYSoloAvisadoCuandoEsGrande)
{
    {
        ServidorSNTP servidor(120000);
        HoraServidor r;
        ASSERT_TRUE(SincronizarHoraServidor(servidor.direccion(), &r));
        EXPECT_NEAR(static_cast<double>(r.desfaseMs), 120000.0, 1000.0);
        const QString aviso = TextoDesfaseReloj("hora.local", r, 30);
        EXPECT_TRUE(aviso.contains("120 segundos atrasada")) << aviso.toStdString();
    }
    {
        ServidorSNTP servidor(-2000);
        HoraServidor r;
        ASSERT_TRUE(SincronizarHoraServidor(servidor.direccion(), &r));
        EXPECT_TRUE(TextoDesfaseReloj("hora.local", r, 30).isEmpty());
        EXPECT_FALSE(TextoDesfaseReloj("hora.local", r, 1).isEmpty());
    }
}

TEST(RelojSNTP, RespuestasQueNoSeAceptan)
{
    // An answer of another month is never taken.
    {
        ServidorSNTP servidor(40LL * 86400 * 1000);
        EXPECT_FALSE(ConsultarHoraSNTP(servidor.direccion(), 2000).respondio);
        EXPECT_EQ(servidor.pedidos(), 1);
    }
    // A name without a dot is not asked at all.
    {
        ServidorSNTP servidor(0);
        const QString sinPunto = servidor.direccion().replace("127.0.0.1", "localhost");
        EXPECT_FALSE(SincronizarHoraServidor(sinPunto));
        EXPECT_EQ(servidor.pedidos(), 0);
    }
    // Nobody answers: false once the time-out has passed.
    quint16 libre = 0;
    {
        QUdpSocket s;
        s.bind(QHostAddress::LocalHost, 0);
        libre = s.localPort();
    }
    EXPECT_FALSE(ConsultarHoraSNTP(QStringLiteral("127.0.0.1:%1").arg(libre), 300).respondio);
}

class RelojEnRegistro : public prueba::ConBaseDatos {};

// The window compares the clock and writes a large offset to the event log.
TEST_F(RelojEnRegistro, DesfaseGrandeAlRegistroDeEventos)
{
    modo_supervisor = false;
    ajustes_central = {};
    ajustes_central.desfase_maximo_reloj = 30;
    ServidorSNTP servidor(-300000);
    {
        TFormMain w;
        w.conectado = true;
        w.ComprobarRelojServidor(servidor.direccion());
        w.conectado = false;
    }
    QSqlQuery q = Ejecutar(db(), "select type, event from br_events");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), -99);
    EXPECT_TRUE(TextoBD(q.value(1)).contains("300 segundos adelantada")) << TextoBD(q.value(1)).toStdString();
    EXPECT_FALSE(q.next());
}

}  // namespace central
