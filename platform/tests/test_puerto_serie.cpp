// Serial ports on termios, against the far end of a pseudo-terminal.
#include "platform/puerto_serie.h"

#include <QThread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
// Both ends of one pseudo-terminal: the tests play the remote device on `maestro`, while the port
// under test opens the other end by its path. `ruta` stays empty when openpty fails, so a test
// that needs the pair checks it first.
struct Pty {
    int maestro = -1, esclavo = -1;
    QString ruta;
    Pty()
    {
        char nombre[256] = {};
        if (::openpty(&maestro, &esclavo, nombre, nullptr, nullptr) == 0)
            ruta = QString::fromLocal8Bit(nombre);
    }
    ~Pty()
    {
        ::close(maestro);
        ::close(esclavo);
    }
};
}  // namespace

TEST(PuertoSerie, AbreEscribeYLeeEnBruto)
{
    Pty pty;
    ASSERT_FALSE(pty.ruta.isEmpty());
    PuertoSerie p;
    ASSERT_TRUE(p.abrir(pty.ruta, 19200)) << p.ultimoError().toStdString();
    EXPECT_EQ(p.dispositivo(), pty.ruta);

    // Raw mode: every byte passes as it is, 0x00, CR, LF, ^C and 0xFF included.
    const QByteArray datos = QByteArray::fromHex("000d0a03ff11137f01");
    ASSERT_EQ(::write(pty.maestro, datos.constData(), datos.size()), datos.size());
    char b[64] = {};
    // Asks for exactly the nine bytes sent, waiting up to 500 ms for them.
    EXPECT_EQ(p.leerEsperando(b, datos.size(), 500), datos.size());
    EXPECT_EQ(QByteArray(b, static_cast<int>(datos.size())), datos);
    // Nothing may be left over: a line discipline still translating input could drop, change or
    // add bytes.
    EXPECT_EQ(p.bytesEsperando(), 0);
    EXPECT_EQ(p.leer(b, 10), 0);   // nothing waiting: no block

    ASSERT_EQ(p.escribir(datos.constData(), static_cast<int>(datos.size())), datos.size());
    char m[64] = {};
    QThread::msleep(10);
    // The buffer is larger than the data so that an added byte shows in the count: a LF sent out
    // as CR LF would give 10 instead of 9.
    EXPECT_EQ(::read(pty.maestro, m, sizeof m), datos.size());
    EXPECT_EQ(QByteArray(m, static_cast<int>(datos.size())), datos);

    // A read that waits gives up after its time.
    EXPECT_EQ(p.leerEsperando(b, 4, 30), 0);
    p.cerrar();
    EXPECT_FALSE(p.abierto());
    EXPECT_EQ(p.escribir("x", 1), -1);
}

TEST(PuertoSerie, PuertosQueNoExisten)
{
    PuertoSerie p;
    EXPECT_FALSE(p.abrir("/dev/no-existe-kor", 9600));
    EXPECT_EQ(p.pasoFallido(), 1);
    // The map is shared by the whole process; emptying it keeps an earlier setting from giving
    // COM97 a device.
    EstablecerMapaPuertosCOM(QString());
    EXPECT_FALSE(p.abrir("COM97", 9600));
    EXPECT_EQ(p.pasoFallido(), 1);
    Pty pty;
    // This device exists, so the failure comes at a later step than the two above: 3 instead of 1.
    EXPECT_FALSE(p.abrir(pty.ruta, 12345));   // a speed that does not exist
    EXPECT_EQ(p.pasoFallido(), 3);
    EXPECT_FALSE(p.abierto());
}

TEST(PuertoSerie, NombresCOMPorElAjuste)
{
    // Entries are split by semicolons or line breaks, with blanks and letter case ignored. The
    // last three have no usable port number and must not spoil the first two.
    EstablecerMapaPuertosCOM("COM12=/dev/ttyUSB7; com3 = /tmp/x\nCOMx=/nada\nCOM0=/nada\n=/nada");
    EXPECT_EQ(RutaPuertoCOM("COM12"), "/dev/ttyUSB7");
    EXPECT_EQ(RutaPuertoCOM("com3"), "/tmp/x");
    EXPECT_EQ(RutaPuertoCOM("/dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(RutaPuertoCOM("LPT1"), "");
    const auto lista = PuertosCOM();
    int pos3 = -1, pos12 = -1;
    for (int i = 0; i < lista.size(); ++i) {
        if (lista[i].first == "COM3")
            pos3 = i;
        if (lista[i].first == "COM12")
            pos12 = i;
    }
    ASSERT_GE(pos3, 0);
    // Sorted as text, COM12 would come before COM3.
    EXPECT_GT(pos12, pos3);   // in port-number order
    EXPECT_EQ(NumeroPuertoCOM("COM20"), 20);
    EXPECT_EQ(NumeroPuertoCOM("COM?"), 0);
    EstablecerMapaPuertosCOM(QString());
    EXPECT_NE(RutaPuertoCOM("COM12"), "/dev/ttyUSB7");
}

TEST(PuertoSerie, LineasDelModemSimuladas)
{
    Pty pty;
    PuertoSerie p;
    ASSERT_TRUE(p.abrir(pty.ruta, 9600));
    // The test and the port share this object, so inputs set here are read through the port, and
    // outputs set through the port show here.
    auto lineas = std::make_shared<LineasSimuladas>();
    p.usarLineas(lineas);
    lineas->dcd = true;
    lineas->ri = true;
    EstadoLineas e;
    ASSERT_TRUE(p.lineas().leer(e));
    EXPECT_TRUE(e.dcd);
    EXPECT_TRUE(e.ri);
    EXPECT_FALSE(e.cts);
    EXPECT_TRUE(p.lineas().ponerDTR(true));
    EXPECT_TRUE(lineas->dtr);
    EXPECT_TRUE(p.lineas().ponerRTS(false));
    EXPECT_FALSE(lineas->rts);
}
