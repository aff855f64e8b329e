// The reader link and the reader commands against a simulated reader, on a
// pseudo-terminal and over UDP on 127.0.0.1.
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using prueba::LectorSimulado;

namespace {
// Byte i holds (7i + 3) mod 256: byte 0 is 3, byte 1 is 10, byte 0x0132 is 0x61. The pattern
// repeats every 256 bytes and no sooner, so data shifted by a few bytes is noticed. Addresses 256
// apart hold the same value; the high address byte is checked through the frame sent.
QByteArray memoriaDePrueba()
{
    QByteArray m(32768, char(0));
    for (int i = 0; i < m.size(); ++i)
        m[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return m;
}
}  // namespace

// Each TEST_P runs twice, with false over the serial port and with true over UDP. The tests work
// on globals such as serie_in, serie_out, tiempos_enlace and avisos_enlace, so TearDown has to
// clean up after each one.
class Enlace : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        lector_.ponerMemoria(memoriaDePrueba());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a link.
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, udp()));
    }
    void TearDown() override { prueba::EstadoLimpio(); }
    bool udp() const { return GetParam(); }
    // The name of the link in the no-answer message. The checksum and frame messages expected
    // below say COM7 over UDP too.
    QString donde() const
    {
        return udp() ? QStringLiteral("127.0.0.1:%1").arg(ControlUDP ? ControlUDP->port : 0) : QStringLiteral("COM7");
    }
    LectorSimulado lector_;
};

INSTANTIATE_TEST_SUITE_P(SerieYUdp, Enlace, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? std::string("Udp") : std::string("Serie"); });

TEST_P(Enlace, LeerMemoriaEnviaLaTramaExactaYRecibeLosDatos)
{
    ASSERT_TRUE(LeerPaqueteDatos(0x0132, 240, false));
    EXPECT_EQ(serie_out.estado, 0);
    // The frame is 01 ff 00, the payload length 04, 'L', the address low byte first (32 01), the
    // count f0 and a checksum over the payload: 4c + 32 + 01 + f0 = 16f, the low byte is 6f, and
    // ff - 6f = 90.
    const QByteArray esperada = QByteArray::fromHex("01ff00044c3201f0") + char(255 - ((0x4c + 0x32 + 0x01 + 0xf0) & 0xFF));
    EXPECT_EQ(lector_.bytesRecibidos(), esperada);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(serie_in.info + 1), 240), memoriaDePrueba().mid(0x0132, 240));
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
}

TEST_P(Enlace, RespuestasPartidasYCifradasSeAceptan)
{
    lector_.ponerPartido(true);
    lector_.ponerClave(0x3C);
    ASSERT_TRUE(LeerPaqueteDatos(100, 50, false));
    // The comparison is with the plain memory, so the link must have joined the pieces and undone
    // the 0x3C key by now.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(serie_in.info + 1), 50), memoriaDePrueba().mid(100, 50));
}

TEST_P(Enlace, CadaEstadoDelIntercambio)
{
    const struct {
        const char* nombre;
        LectorSimulado::Modo modo;
        bool silencioso;
        qint32 estado;
        QString mensaje;
    } casos[] = {
        {"checksum", LectorSimulado::Modo::ChecksumErroneo, false, -3, "Error de checksum en COM7"},
        {"letra", LectorSimulado::Modo::LetraErronea, false, -4, "Error de trama en COM7"},
        {"checksum silencioso", LectorSimulado::Modo::ChecksumErroneo, true, -3, ""},
        {"letra silenciosa", LectorSimulado::Modo::LetraErronea, true, -4, ""},
        {"sin respuesta", LectorSimulado::Modo::Silencioso, false, -1, "Sin respuesta en " + donde()},
        {"sin respuesta silencioso", LectorSimulado::Modo::Silencioso, true, -1, ""},
    };
    for (const auto& c : casos) {
        DialogosGuionados::instancia().limpiar();
        QStringList etiqueta;
        avisos_enlace.estadoCaptura = [&](const QString& t) { etiqueta << t; };
        // The 1 limits the fault to one request, which is why the read at the end of the turn
        // succeeds without the mode being set back.
        lector_.ponerModo(c.modo, 1);
        EXPECT_FALSE(LeerPaqueteDatos(0, 16, c.silencioso)) << c.nombre;
        EXPECT_EQ(serie_out.estado, c.estado) << c.nombre;
        const QStringList textos = prueba::TextosMostrados();
        if (c.mensaje.isEmpty()) {
            EXPECT_TRUE(textos.isEmpty()) << c.nombre << ": " << textos.join('|').toStdString();
        } else {
            EXPECT_EQ(textos, QStringList{c.mensaje}) << c.nombre;
        }
        // The capture window's label hears only of a silence that is not silent.
        EXPECT_EQ(etiqueta.size(), (c.estado == -1 && !c.silencioso) ? 1 : 0) << c.nombre;
        // The link goes on working afterwards.
        EXPECT_TRUE(LeerPaqueteDatos(0, 4, true)) << c.nombre;
    }
}

TEST_P(Enlace, LaParadaDelUsuarioTerminaLaEspera)
{
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    // LeerPaqueteDatos blocks, so the stop is scheduled first; it can fire only because the wait
    // goes on processing events.
    QTimer::singleShot(60, [] { DetenerEspera(); });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(LeerPaqueteDatos(0, 16, false));
    EXPECT_EQ(serie_out.estado, -2);
    EXPECT_LT(t.elapsed(), 250);   // well before the watchdog
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
}

TEST_P(Enlace, LaLecturaDeMemoriaTieneSuPropioLimite)
{
    // A watchdog longer than the memory read's own limit: the limit ends the
    // wait, without a message.
    tiempos_enlace.vigilanciaSerie = tiempos_enlace.vigilanciaUDP = 5000;
    // The bound of 1000 ms below lies between this limit and the 5000 ms watchdog, so the elapsed
    // time tells which of them ended the wait.
    tiempos_enlace.limiteSerie = tiempos_enlace.limiteUDP = 150;
    RestablecerVigilancia();
    lector_.ponerModo(LectorSimulado::Modo::Silencioso, 1);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(LeerPaqueteDatos(0, 16, false));
    EXPECT_EQ(serie_out.estado, -1);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
}

TEST_P(Enlace, RespuestaDeOtraLongitudEsErrorDeTrama)
{
    // The reader answers 'I' and 16 bytes to a request for 17: it asked for
    // one more than fits, so the memory ends; simulate by a memory of 16 bytes.
    lector_.ponerMemoria(memoriaDePrueba().left(16));
    EXPECT_FALSE(LeerPaqueteDatos(0, 17, false));
    EXPECT_EQ(serie_out.estado, -4);
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Error de trama en COM7"});
}

TEST_P(Enlace, LongitudPedidaFueraDeRangoNoEnvia)
{
    for (int n : {0, 256, -1}) {
        EXPECT_FALSE(LeerPaqueteDatos(0, n, false)) << n;
    }
    // Gives a frame sent by mistake time to reach the reader before the check that nothing
    // arrived.
    QThread::msleep(50);
    EXPECT_TRUE(lector_.bytesRecibidos().isEmpty());
}

TEST_P(Enlace, RomDelLector)
{
    const auto rom = prueba::RomValida(0x04, 0x112233445566ull);
    lector_.ponerRom(rom);
    ASSERT_TRUE(LeerROM());
    // The request is the single letter 'R' (52), with checksum ff - 52 = ad.
    EXPECT_EQ(lector_.bytesRecibidos(), QByteArray::fromHex("01ff000152ad"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tabla_roms.ds1994[i], rom[i]);

    // Without an answer the slot stays empty and the exchange state is 0.
    lector_.ponerModo(LectorSimulado::Modo::Silencioso, 1);
    EXPECT_FALSE(LeerROM());
    EXPECT_TRUE(RomVacia(tabla_roms.ds1994));
    EXPECT_EQ(serie_out.estado, 0);
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
}

TEST_P(Enlace, RelojDelLectorLeidoYPuesto)
{
    // 2017-09-20 12:00:00 GMT, offset 1 and summer time followed: 14:00 local.
    instalacion.utc = 1;
    ajustes.cambiar_utc = true;
    lector_.ponerReloj(0x59C25840u);
    QDateTime local;
    ASSERT_TRUE(LeerReloj(local));
    EXPECT_EQ(local, FechaHora(QDate(2017, 9, 20), QTime(14, 0)));

    ASSERT_TRUE(ActualizarReloj(FechaHora(QDate(2017, 9, 21), QTime(8, 30, 15))));
    // 08:30:15 local on the 21st is 06:30:15 GMT. The sum goes from noon on the 20th to noon on
    // the 21st, back to midnight, then adds 6 h 30 min 15 s, giving 1505975415.
    EXPECT_EQ(lector_.reloj(), 0x59C25840u + 86400 - 12 * 3600 + 6 * 3600 + 30 * 60 + 15);
    const QList<QByteArray> p = lector_.peticiones();
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p.at(1).size(), 5);
    EXPECT_EQ(p.at(1).at(0), 'A');

    // Clock value 0 in winter with offset 1.
    ajustes.cambiar_utc = false;
    // Zero is a time like any other, not a sign of failure: the epoch plus one hour of offset.
    lector_.ponerReloj(0);
    ASSERT_TRUE(LeerReloj(local));
    EXPECT_EQ(local, FechaHora(QDate(1970, 1, 1), QTime(1, 0)));
}

TEST_P(Enlace, EscrituraDeMemoriaYOrdenesSinRespuesta)
{
    ASSERT_TRUE(EscribirMemoriaLector(10, QByteArray(2, 0), 100));
    EXPECT_EQ(lector_.memoria().mid(10, 2), QByteArray(2, 0));
    // 47 is 'G', followed by address 10 low byte first (0a 00) and the two zero bytes to store.
    EXPECT_EQ(lector_.peticiones().last(), QByteArray::fromHex("470a000000"));

    serie_out.estado = 0;
    EnviarComandoE();
    EXPECT_EQ(serie_out.estado, 0);
    DesconectarLector();
    // Three requests in all: the memory write, 'E' and 'D'. The commands return without an answer,
    // so their arrival has to be waited for.
    ASSERT_TRUE(lector_.esperarPeticiones(3));
    EXPECT_EQ(lector_.peticiones().at(1), QByteArray("E"));
    EXPECT_EQ(lector_.peticiones().at(2), QByteArray("D"));
    // 'D' is silent: its watchdog ends it without a word.
    QThread::msleep(udp() ? 450 : 350);
    // msleep runs no events, so an expired watchdog timer is delivered only here.
    QCoreApplication::processEvents();
    EXPECT_EQ(serie_out.estado, -1);
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
}

TEST(EnlaceSerie, PuertoInexistenteNoAbreNiAvisa)
{
    prueba::EstadoLimpio();
    EXPECT_FALSE(AbrirSerie(QStringLiteral("/dev/no-existe-kor")));
    EstablecerMapaPuertosCOM(QString());
    EXPECT_FALSE(AbrirSerie(QStringLiteral("COM99")));
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    EXPECT_FALSE(SerieAbierta());
}

TEST(EnlaceSerie, TXSerieAbreElPuertoDelInterfazSiEstaCerrado)
{
    LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false, 5));
    // The connection is made first and then closed, so the read below finds a configured interface
    // without an open port.
    CerrarSerie();
    ASSERT_FALSE(SerieAbierta());
    ASSERT_TRUE(LeerPaqueteDatos(0, 8, true));
    EXPECT_TRUE(SerieAbierta());
    prueba::EstadoLimpio();
}

TEST(EnlaceSerie, TodoLoQueEsperaEnElPuertoSeLeeDeUnaVez)
{
    // 300 bytes waiting: a good frame of 255 payload bytes, then one of 35
    // with a bad checksum. One call to LeerSerie reads them all (255 bytes a
    // turn), so the second frame's error is what remains.
    LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false));
    QByteArray a(255, 'a'), b(35, 'b');
    a[0] = 'I';
    b[0] = 'I';
    QByteArray tramas = ConstruirTrama(a) + ConstruirTrama(b);
    // Flips one bit of the last byte, the second frame's checksum; the first frame, 255 + 5 = 260
    // bytes long, stays good.
    tramas[tramas.size() - 1] = static_cast<char>(tramas.at(tramas.size() - 1) ^ 1);
    ASSERT_EQ(tramas.size(), 300);
    lector.enviarCrudo(tramas);
    for (int i = 0; i < 100 && PuertoLector().bytesEsperando() < 300; ++i)
        QThread::msleep(2);
    ASSERT_EQ(PuertoLector().bytesEsperando(), 300);
    // A value other than 0 and -3, so the state checked below must come from this call.
    serie_out.estado = 1;
    LeerSerie();
    EXPECT_EQ(serie_out.estado, -3);
    EXPECT_EQ(PuertoLector().bytesEsperando(), 0);
    EXPECT_EQ(serie_in.cnt, 35);
    prueba::EstadoLimpio();
}

TEST(EnlaceSerie, ElLectorNoRespondeLlamaALaAyuda)
{
    LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false));
    QStringList ayuda;
    // With this hook set, a silence goes to the hook and not to the message box seen in
    // CadaEstadoDelIntercambio.
    avisos_enlace.lectorNoResponde = [&](const QString& puerto) { ayuda << puerto; };
    lector.ponerModo(LectorSimulado::Modo::Silencioso);
    EXPECT_FALSE(LeerPaqueteDatos(0, 8, false));
    EXPECT_EQ(ayuda, QStringList{"COM7"});
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    prueba::EstadoLimpio();
}

// The one test on the real watchdog interval of the serial link.
TEST(EnlaceSerie, VigilanciaRealDeDosSegundos)
{
    LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false));
    // Assigned after ConectarEnlace so that the struct's own default times apply;
    // RestablecerVigilancia follows so that the watchdog takes them up.
    tiempos_enlace = TiemposEnlace{};
    tiempos_enlace.esperaCierre = 10;
    RestablecerVigilancia();
    lector.ponerModo(LectorSimulado::Modo::Silencioso);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(LeerPaqueteDatos(0, 8, true));
    EXPECT_EQ(serie_out.estado, -1);
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 2900);
    prueba::EstadoLimpio();
}

TEST(EnlaceUdp, PuertoConfiguradoNoNumericoEs6601)
{
    EXPECT_EQ(PuertoUDPConfigurado("6601"), 6601);
    EXPECT_EQ(PuertoUDPConfigurado(" 7000 "), 7000);
    EXPECT_EQ(PuertoUDPConfigurado("abc"), 6601);
    EXPECT_EQ(PuertoUDPConfigurado(""), 6601);
    // 70000 is above 65535, the highest UDP port, so it falls back just as text that is no number
    // does.
    EXPECT_EQ(PuertoUDPConfigurado("70000"), 6601);
}

TEST(EnlaceUdp, LasTramasSalenDelPuertoDeEscucha)
{
    LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, true));
    ASSERT_TRUE(LeerPaqueteDatos(0, 4, false));
    // A separate sending socket would show another port here. The comparison has to come before
    // DetenerUDP, which leaves ControlUDP null.
    EXPECT_EQ(lector.puertoRemitente(), ControlUDP->UDP->localPort());
    DetenerUDP();
    EXPECT_EQ(ControlUDP, nullptr);
    prueba::EstadoLimpio();
}
