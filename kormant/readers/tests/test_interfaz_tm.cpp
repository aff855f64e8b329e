// The 1-Wire touch interface against a simulated serial 1-Wire adapter on a
// pseudo-terminal, with touch memories of known contents.
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/registros_lector.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "shared/codec_lectores.h"
#include "shared/tiempo.h"
#include "tests/support/adaptador_1wire_simulado.h"
#include "tests/support/base_datos_prueba.h"

#include <gtest/gtest.h>

using prueba::Adaptador1WSimulado;
using prueba::Dispositivo1W;

namespace {
// Copies the simulated device's eight ROM bytes into the interface's own type, so that they can be
// compared directly with the entries of the ROM table.
TRom romDe(const Dispositivo1W& d)
{
    TRom r{};
    for (int i = 0; i < 8; ++i)
        r[i] = d.rom[i];
    return r;
}

// A cell of the buffer can be wider than a byte, so just its low eight bits are taken. The caller
// must keep desde + n within the buffer.
QByteArray celdas(const BufferMemoria& b, int desde, int n)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r.append(static_cast<char>(b[desde + i] & 0xFF));
    return r;
}
}  // namespace

// Connects a simulated adapter as port 3 for each test. The adapter carries a chip of its own, a
// DS1982, so the searches below count one device more than the test has connected.
class InterfazTM : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sessions, ROM table and settings are globals, so they are cleaned before the adapter is
        // connected and again at the end.
        prueba::EstadoLimpio();
        ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 3));
    }
    void TearDown() override
    {
        // The session is ended while the adapter still exists; the member is destroyed after
        // TearDown.
        TerminarSesionTM();
        prueba::EstadoLimpio();
    }
    Adaptador1WSimulado adaptador_;
};

// Separates the results a caller must tell apart: 0 from a reset means nobody on the line, a
// negative value means the session is not valid.
TEST_F(InterfazTM, SesionYPresencia)
{
    const qint32 s = TMExtendedStartSession(3, 1, nullptr);
    ASSERT_GT(s, 0);
    EXPECT_EQ(TMExtendedStartSession(3, 1, nullptr), 0);   // the port is taken
    EXPECT_EQ(TMSetup(s), 1);
    EXPECT_EQ(TMTouchReset(s), 1);   // the adapter's own chip answers
    // The adapter still works here, but with its chip gone nothing gives a presence pulse.
    adaptador_.quitarChipPropio();
    EXPECT_EQ(TMTouchReset(s), 0);
    // Now the adapter itself is silent, so the setup fails; closing and ending the session must
    // still succeed.
    adaptador_.ponerMudo(true);
    EXPECT_EQ(TMSetup(s), 0);
    EXPECT_EQ(TMClose(s), 1);
    EXPECT_EQ(TMEndSession(s), 1);
    EXPECT_LE(TMTouchReset(s), -1);
    EXPECT_EQ(TMExtendedStartSession(9, 1, nullptr), 0);   // no such port
}

// Several ports set up at once: the first in the order given whose adapter
// answers is the one, whatever port silent or closed comes before it.
TEST_F(InterfazTM, PreparacionDeVariosPuertosALaVez)
{
    // Three ports take part: COM3 and COM8 answer, COM5 stays silent. Sessions open on all three,
    // since opening a port does not depend on an adapter answering.
    Adaptador1WSimulado mudo, otro;
    mudo.ponerMudo(true);
    const QString rm = mudo.abrirPty(), ro = otro.abrirPty();
    EstablecerMapaPuertosCOM(QStringLiteral("COM3=%1;COM5=%2;COM8=%3").arg(adaptador_.abrirPty(), rm, ro));
    const qint32 s3 = TMExtendedStartSession(3, 1, nullptr), s5 = TMExtendedStartSession(5, 1, nullptr),
                 s8 = TMExtendedStartSession(8, 1, nullptr);
    ASSERT_GT(s3, 0);
    ASSERT_GT(s5, 0);
    ASSERT_GT(s8, 0);
    const qint32 cerrada = TMExtendedStartSession(3, 1, nullptr);   // refused: the port is taken
    EXPECT_EQ(cerrada, 0);

    // The expected value is an index into the list, not a session number. In the second case index
    // 0 is silent and 1 is the refused session, so 2 (s3) is chosen although s8 would answer as
    // well. With no answer, or an empty list, it is -1.
    const struct {
        QList<qint32> sesiones;
        int elegida;
    } casos[] = {
        {{s5, s8, s3}, 1},
        {{s5, cerrada, s3, s8}, 2},
        {{s3, s8}, 0},
        {{s5}, -1},
        {{}, -1},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TMSetupPrimera(c.sesiones), c.elegida) << c.sesiones.size();
    // The session chosen works at once; the silent one fails alone too.
    ASSERT_EQ(TMSetupPrimera({s5, s8}), 1);
    EXPECT_EQ(TMTouchReset(s8), 1);
    EXPECT_EQ(TMSetup(s5), 0);
    for (qint32 s : {s3, s5, s8}) {
        TMClose(s);
        TMEndSession(s);
    }
    // The port map is global, so it is emptied for the tests that follow.
    EstablecerMapaPuertosCOM(QString());
}

TEST_F(InterfazTM, BusquedaLlenaLaTablaPorFamilia)
{
    // The third DS1996, c, is made here but left off the line until the second search.
    auto ds1994 = Dispositivo1W::DS1994(0x11);
    auto a = Dispositivo1W::DS1996(0x21), b = Dispositivo1W::DS1996(0x22), c = Dispositivo1W::DS1996(0x23);
    auto ds1992 = Dispositivo1W::DS1992(0x31);
    auto ds1904 = Dispositivo1W::DS1904(0x41);
    auto ds1990 = Dispositivo1W::DS1990A(0x51);
    auto ds1982 = Dispositivo1W::DS1982(0x61);
    for (const auto& d : {ds1994, a, b, ds1992, ds1904, ds1990, ds1982})
        adaptador_.conectar(d);
    // Seven connected devices plus the adapter's own chip.
    EXPECT_EQ(BuscarRoms(), 8);
    EXPECT_EQ(total_tm, 8);
    EXPECT_EQ(tabla_roms.ds1994, romDe(*ds1994));
    EXPECT_EQ(tabla_roms.ds1992, romDe(*ds1992));
    EXPECT_EQ(tabla_roms.ds1904, romDe(*ds1904));
    EXPECT_EQ(tabla_roms.ds1990, romDe(*ds1990));
    // The slot each DS1996 takes depends on the order of the search, so the test asks only that
    // both are there.
    const QList<TRom> ds1996{tabla_roms.ds1996[0], tabla_roms.ds1996[1]};
    EXPECT_TRUE(ds1996.contains(romDe(*a)) && ds1996.contains(romDe(*b)));
    // The adapter's chip shares this family, so it takes one of the two DS1982 slots.
    const QList<TRom> ds1982s{tabla_roms.ds1982[0], tabla_roms.ds1982[1]};
    EXPECT_TRUE(ds1982s.contains(romDe(*ds1982)) && ds1982s.contains(romDe(*adaptador_.chipPropio())));

    // A third DS1996 takes the second slot; the first stays.
    adaptador_.conectar(c);
    // The count includes devices with no slot of their own: three DS1996 are found, but the table
    // keeps two.
    EXPECT_EQ(BuscarRoms(), 9);
    const TRom primero = tabla_roms.ds1996[0];
    EXPECT_NE(tabla_roms.ds1996[1], primero);
    EXPECT_FALSE(RomVacia(tabla_roms.ds1996[1]));

    // Nothing on the line.
    for (const auto& d : {ds1994, a, b, c, ds1992, ds1904, ds1990, ds1982})
        adaptador_.desconectar(d);
    adaptador_.quitarChipPropio();
    // A search that finds nothing also clears what the previous one left in the table.
    EXPECT_EQ(BuscarRoms(), 0);
    EXPECT_TRUE(RomVacia(tabla_roms.ds1994));
    // No interface known.
    instalacion.PortNum = 0;
    TerminarSesionTM();
    EXPECT_EQ(BuscarRoms(), 0);
}

TEST_F(InterfazTM, LecturaDeMemoriaConComprobacionCrc)
{
    auto ds1996 = Dispositivo1W::DS1996(0xABCDEF);
    // The added i / 256 makes each 256-byte block differ from the one before: byte 0 is 0 and byte
    // 256 is 1, where i * 13 alone would repeat. A read from the wrong block is thus noticed.
    QByteArray contenido(8192, 0);
    for (int i = 0; i < contenido.size(); ++i)
        contenido[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
    adaptador_.escribirMemoria(*ds1996, 0, contenido);
    adaptador_.conectar(ds1996);
    ASSERT_EQ(BuscarRoms(), 2);

    BufferMemoria& m = buffer_memoria;
    // The address is the device's, while the bytes land from cell 0 of the buffer.
    ASSERT_TRUE(TMReadRAM(tabla_roms.ds1996[0], m, 100, false, false, 1000));
    EXPECT_EQ(celdas(m, 0, 1000), contenido.mid(100, 1000));
    // ReadRam also takes the cell to start at, here 512. The read ends exactly at the end of the
    // device, 8000 + 192 = 8192.
    ASSERT_TRUE(ReadRam(tabla_roms.ds1996[0], m, 8000, false, false, 512, 192));
    EXPECT_EQ(celdas(m, 512, 192), contenido.mid(8000, 192));
    // Cells past the image are refused.
    EXPECT_FALSE(ReadRam(tabla_roms.ds1996[0], m, 0, false, false, kCeldasImagen - 10, 11));

    // The adapter's DS1982 sends the CRC-8 of the read command and address first.
    const TRom propio = romDe(*adaptador_.chipPropio());
    ASSERT_TRUE(TMReadRAM(propio, m, 0, false, false, 18));
    EXPECT_EQ(celdas(m, 0, 18), QByteArray("KORVANEL 1-WIRE IF"));
    // Address 9 falls just after "KORVANEL " in the chip's text, so the CRC check is also tried
    // with an address other than zero.
    ASSERT_TRUE(TMReadRAM(propio, m, 9, false, false, 6));
    EXPECT_EQ(celdas(m, 0, 6), QByteArray("1-WIRE"));
    {
        // The device's state is shared with the simulator, so it is changed and inspected under
        // its lock.
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        adaptador_.chipPropio()->crcErroneo = true;
    }
    // Zeroed so that the check of m[0] below can show that the failed reads stored nothing.
    m.fill(0);
    EXPECT_FALSE(TMReadRAM(propio, m, 0, false, false, 18));
    EXPECT_FALSE(ReadRam(propio, m, 0, false, false, 0, 18));
    EXPECT_EQ(m[0], 0);   // nothing read after the bad CRC

    // A device that is not there leaves the line released: all ones.
    TRom otra = tabla_roms.ds1996[0];
    // Changing a serial byte gives a ROM that no device has. The read still returns true, so
    // success alone does not prove that the device is present.
    otra[1] ^= 0xFF;
    EXPECT_TRUE(TMReadRAM(otra, m, 0, false, false, 8));
    EXPECT_EQ(celdas(m, 0, 8), QByteArray(8, char(0xFF)));
}

// The callback runs once for each byte read, so stopping on its 50th call ends the read at 50 of
// 512 bytes, with a false result and state -2.
TEST_F(InterfazTM, LecturaConProgresoSeDetiene)
{
    auto ds1994 = Dispositivo1W::DS1994(0x77);
    adaptador_.conectar(ds1994);
    ASSERT_EQ(BuscarRoms(), 2);
    int pasos = 0;
    progreso_lectura_tm = [&] {
        if (++pasos == 50)
            DetenerEspera();
    };
    serie_out.estado = 0;
    EXPECT_FALSE(TMReadRAM(tabla_roms.ds1994, buffer_memoria, 0, true, false, 512));
    EXPECT_EQ(pasos, 50);
    EXPECT_EQ(serie_out.estado, -2);

    // The state is reset because the stopped read left it at -2. The second read then runs to its
    // end with 512 calls.
    pasos = 0;
    serie_out.estado = 0;
    progreso_lectura_tm = [&] { ++pasos; };
    EXPECT_TRUE(TMReadRAM(tabla_roms.ds1994, buffer_memoria, 0, true, false, 512));
    EXPECT_EQ(pasos, 512);
}

TEST_F(InterfazTM, EscrituraPorElScratchpad)
{
    auto ds1996 = Dispositivo1W::DS1996(0x5151);
    adaptador_.conectar(ds1996);
    ASSERT_EQ(BuscarRoms(), 2);
    const TRom rom = tabla_roms.ds1996[0];

    // The values run from 0xE0 and wrap past 0xFF to 0x00 at i = 32, so the data covers the
    // adapter's special byte as well as low values.
    QByteArray datos(40, 0);
    for (int i = 0; i < 40; ++i)
        datos[i] = static_cast<char>(0xE0 + i);   // 0xE3 among them travels doubled
    ASSERT_TRUE(TMWriteRAM(rom, datos, 30, false));
    EXPECT_EQ(adaptador_.leerMemoria(*ds1996, 30, 40), datos);
    {
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        // Each pair is an address and a length. A copy can't cross a 32-byte page, so 40 bytes
        // from address 30 go as 2 up to 32, a full page, and 6 from 64.
        const std::vector<std::pair<int, int>> paginas{{30, 2}, {32, 32}, {64, 6}};
        EXPECT_EQ(ds1996->copias, paginas);
    }

    // Scrambled on the way in, unscrambled on the way out.
    const QByteArray texto("Kor.Nova 0042");
    ASSERT_TRUE(TMWriteRAM(rom, texto, 200, true));
    // Read straight from the device, the text must differ; only a read with the unscrambling flag,
    // at the same address, gives it back.
    EXPECT_NE(adaptador_.leerMemoria(*ds1996, 200, texto.size()), texto);
    ASSERT_TRUE(TMReadRAM(rom, buffer_memoria, 200, false, true, texto.size()));
    EXPECT_EQ(celdas(buffer_memoria, 0, texto.size()), texto);

    EXPECT_FALSE(TMWriteRAM(rom, QByteArray(), 0, false));
    // A read-only DS1982 has no scratchpad: the page is not verified.
    EXPECT_FALSE(TMWriteRAM(romDe(*adaptador_.chipPropio()), QByteArray("x"), 0, false));
}

TEST_F(InterfazTM, RelojesDeLosChips)
{
    // One hour ahead of UTC. The chips count seconds in UTC, and the clock functions take and
    // return local time.
    instalacion.utc = 1;
    auto ds1904 = Dispositivo1W::DS1904(0x1904);
    {
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        // This count is 2017-09-20 12:00 UTC, which is why 13:00 is expected below.
        ds1904->segundos = 0x59C25840u;
    }
    adaptador_.conectar(ds1904);
    ASSERT_EQ(BuscarRoms(), 2);
    std::array<quint8, 4> r{};
    ASSERT_TRUE(LeerRelojDS1904(tabla_roms.ds1904, r));
    // The chip's four bytes come with the least significant first.
    EXPECT_EQ(r, (std::array<quint8, 4>{0x40, 0x58, 0xC2, 0x59}));
    QDateTime t;
    ASSERT_TRUE(LeerRelojTM(t));
    EXPECT_EQ(t, FechaHora(QDate(2017, 9, 20), QTime(13, 0)));
    ASSERT_TRUE(EscribirRelojTM(FechaHora(QDate(2017, 9, 20), QTime(13, 0, 30))));
    {
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        // The local time written was 30 seconds later, so the count must grow by exactly 30 once
        // the hour has been taken off again.
        EXPECT_EQ(ds1904->segundos, 0x59C25840u + 30);
    }

    // A reader's DS1994 keeps its clock in its registers at 0x0203.
    auto ds1994 = Dispositivo1W::DS1994(0x1994);
    {
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        ds1994->segundos = 3600;
    }
    adaptador_.conectar(ds1994);
    ASSERT_EQ(BuscarRoms(), 3);
    // With both clock chips on the line the DS1994 is the one used: 3600 seconds are 01:00 UTC, so
    // 02:00 local, and not the DS1904's date of 2017.
    ASSERT_TRUE(LeerRelojTM(t));
    EXPECT_EQ(t, FechaHora(QDate(1970, 1, 1), QTime(2, 0)));
    // A leap day just before midnight; in UTC it is 22:59:58 of the same day.
    ASSERT_TRUE(EscribirRelojTM(FechaHora(QDate(2024, 2, 29), QTime(23, 59, 58))));
    {
        std::lock_guard<std::mutex> l(adaptador_.cerrojo());
        EXPECT_EQ(ds1994->segundos, quint32(QDateTime(QDate(2024, 2, 29), QTime(22, 59, 58), Qt::UTC).toSecsSinceEpoch()));
        EXPECT_EQ(ds1904->segundos, 0x59C25840u + 30);   // the DS1904 is not touched with a DS1994 there
    }

    // Neither chip: no clock.
    adaptador_.desconectar(ds1994);
    adaptador_.desconectar(ds1904);
    // A new search takes both removed chips out of the table, which would otherwise still hold
    // their ROMs.
    BuscarRoms();
    EXPECT_FALSE(LeerRelojTM(t));
    EXPECT_FALSE(EscribirRelojTM(Ahora()));
}

TEST_F(InterfazTM, PuntosPuestosEnElInterfaz)
{
    TPunto p;
    // A DS1990A: the low 32 bits of its serial.
    auto ds1990 = Dispositivo1W::DS1990A(0x0000123456789Aull);
    adaptador_.conectar(ds1990);
    ASSERT_TRUE(LeerPunto(p));
    EXPECT_EQ(p.numero, 0x3456789A);
    EXPECT_EQ(p.familia, 0x01);
    EXPECT_EQ(p.rom, romDe(*ds1990));
    // Each point has to be alone beside the adapter's chip, so this one is removed before the next
    // is placed.
    adaptador_.desconectar(ds1990);

    // A DS1992 holding "TEST" and nothing else is a special point.
    auto ds1992 = Dispositivo1W::DS1992(0x992);
    // Written in lower case on purpose, as the word must come back in capitals.
    adaptador_.escribirMemoria(*ds1992, 0, QByteArray("test"));
    adaptador_.conectar(ds1992);
    ASSERT_TRUE(LeerPunto(p));
    EXPECT_EQ(p.especial, "TEST");
    EXPECT_EQ(p.numero, 0);

    // A point written by the system: 'W' with its number and check, scrambled.
    QByteArray w("WX12");
    // The check byte is 255 minus the sum of the other three: 0x34 + 0x05 + 0x02 is 59, so it is
    // 196. The 0x05 counts in the check but not in the number, which is 0x34 + 2 * 256 = 564.
    w.append(char(0x34)).append(char(0x05)).append(char(255 - (0x34 + 0x05 + 0x02))).append(char(0x02));
    // The device's own ROM is the key, so the same eight bytes would not read as a valid point on
    // another chip.
    AplicarClaveMemoria(reinterpret_cast<quint8*>(w.data()), 8, ds1992->rom.data());
    adaptador_.escribirMemoria(*ds1992, 0, w);
    ASSERT_TRUE(LeerPunto(p));
    EXPECT_EQ(p.numero, 0x34 + 2 * 256);
    // The serial starts with V, not with the W that marks the record; a 'G' record below keeps its
    // letter.
    EXPECT_EQ(p.nserie, "VX12");
    EXPECT_EQ(p.familia, 0);

    // 'G' with a wrong check gives no number and no special word.
    QByteArray g("GABC");
    // The right check would be 255 - (1 + 2 + 3) = 249, so 0 must be refused.
    g.append(char(1)).append(char(2)).append(char(3)).append(char(0));
    AplicarClaveMemoria(reinterpret_cast<quint8*>(g.data()), 8, ds1992->rom.data());
    adaptador_.escribirMemoria(*ds1992, 0, g);
    EXPECT_FALSE(LeerPunto(p));
    // With the right check: 1 + 2*256 + 3*65536.
    g = QByteArray("GABC");
    g.append(char(1)).append(char(2)).append(char(3)).append(char(255 - 6));
    AplicarClaveMemoria(reinterpret_cast<quint8*>(g.data()), 8, ds1992->rom.data());
    adaptador_.escribirMemoria(*ds1992, 0, g);
    ASSERT_TRUE(LeerPunto(p));
    EXPECT_EQ(p.numero, 1 + 2 * 256 + 3 * 65536);
    EXPECT_EQ(p.nserie, "GABC");

    // Only one device on the line (the point without the interface's chip): nothing is read.
    adaptador_.quitarChipPropio();
    // The point is still connected and valid, but a reading needs the adapter's chip on the line
    // as well.
    EXPECT_FALSE(LeerPunto(p));
}

TEST(PuntosTM, NumeroGenericoExigeElCrc)
{
    const auto b = prueba::RomValida(0x01, 0xFFFFFFFF01ull);
    TRom rom{};
    for (int i = 0; i < 8; ++i)
        rom[i] = b[i];
    qint64 n = 0;
    ASSERT_TRUE(NumeroGenerico(rom, n));
    // The low 32 bits of the serial are 0xFFFFFF01, which as a signed number is -255.
    EXPECT_EQ(n, -255);   // the low 32 bits, taken as a signed number
    // Byte 7 is the ROM's CRC; one wrong bit is enough for the number to be refused.
    rom[7] ^= 0x10;
    EXPECT_FALSE(NumeroGenerico(rom, n));
    // Each sample is ten bytes, the word followed by 0xFF filling. Case does not matter, but an
    // incomplete word such as "TES" gives an empty result.
    EXPECT_EQ(PalabraEspecial(QByteArray("boot") + QByteArray(6, char(0xFF))), "BOOT");
    EXPECT_EQ(PalabraEspecial(QByteArray("MODO 2") + QByteArray(4, char(0xFF))), "MODO 2");
    EXPECT_EQ(PalabraEspecial(QByteArray("TES") + QByteArray(7, char(0xFF))), "");
}

// ---------------------------------------------------------------------------

class LectorTM : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        prueba::EstadoLimpio();
        ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 4));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the session first, then the globals, and the
        // database last.
        TerminarSesionTM();
        prueba::EstadoLimpio();
        prueba::ConBaseDatos::TearDown();
    }
    Adaptador1WSimulado adaptador_;
};

TEST_F(LectorTM, NovaIdentificadoPorSuCabecera)
{
    auto ds1994 = Dispositivo1W::DS1994(0x0A0B0C0D0E0Full);
    auto ds1996 = Dispositivo1W::DS1996(0x0102030405ull);
    // The number 1234, 300 readings, start 17, pointer 400, memory flag 1, serial and version 23
    // go into the header here and are checked one by one after the identification.
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "N5", 0x01, 1234, 300, 17, 400, 1, "N0V4", 23));
    adaptador_.conectar(ds1994);
    adaptador_.conectar(ds1996);
    ASSERT_EQ(BuscarRoms(), 3);
    // The identification takes just the context, so the header must already be in buffer_memoria;
    // without this read it would work on stale cells.
    ASSERT_TRUE(TMReadRAM(tabla_roms.ds1994, buffer_memoria, 0, false, false, 30));

    ContextoCaptura ctx(db());
    ASSERT_TRUE(IdentificarModeloTM(ctx));
    EXPECT_EQ(ctx.lector.tipo, "N5N");
    EXPECT_EQ(ctx.lector.tipolector, "Kor.Nova");
    EXPECT_EQ(ctx.lector.numero, 1234);
    EXPECT_EQ(ctx.lector.nserie, "N0V4");
    EXPECT_EQ(ctx.lector.version, 23);
    EXPECT_EQ(ctx.lector.inic, 17);
    EXPECT_EQ(ctx.lector.ptr, 400);
    EXPECT_EQ(ctx.lector.tm, 1);
    EXPECT_EQ(ctx.lector.lecturas, 300);
    EXPECT_EQ(ctx.cuentaErrores('P'), 1);
    // Identifying the reader also stores the ROM of the DS1996 found beside it in the row of
    // reader 1234, as hexadecimal text.
    EXPECT_EQ(TextoBD(ValorUnico(db(), "select ds1996 from readers where code = 1234")),
              RomAHex(tabla_roms.ds1996[0].data()));

    // The readers window reads the same reader.
    TLector l;
    EXPECT_EQ(IdentificarLector(l), 1234);
    // This path gives the plain type "N5", while the capture context holds "N5N" for the same
    // reader.
    EXPECT_EQ(l.tipo, "N5");
    EXPECT_EQ(l.nserie, "N0V4");
    EXPECT_EQ(l.version, 23);
}

TEST_F(LectorTM, PicoConSusRegistros)
{
    auto ds1994 = Dispositivo1W::DS1994(0x00C0FFEEull);
    // Only the first 12 bytes of the header are kept, because this model's records start at cell
    // 12, right behind it.
    QByteArray imagen = prueba::CabeceraTM(ds1994->rom, "R5", 0, 9, 3, 12, 0, 0, "P1C0", 10).left(12);
    QList<QPair<quint32, quint8>> lista;
    // Three records one minute apart, for points 40, 41 and 42, each five bytes long once encoded.
    for (int i = 0; i < 3; ++i)
        lista.append({1600000000u + quint32(i) * 60, quint8(40 + i)});
    adaptador_.escribirMemoria(*ds1994, 0, imagen + prueba::RegistrosPico(ds1994->rom, lista));
    adaptador_.conectar(ds1994);
    ASSERT_EQ(BuscarRoms(), 2);
    ASSERT_TRUE(TMReadRAM(tabla_roms.ds1994, buffer_memoria, 0, false, false, 12 + 15));

    ContextoCaptura ctx(db());
    ASSERT_TRUE(IdentificarModeloTM(ctx));
    EXPECT_EQ(ctx.lector.tipo, "R5N");
    EXPECT_EQ(ctx.lector.tipolector, "Kor.Pico");
    EXPECT_EQ(ctx.lector.lecturas, 3);
    EXPECT_EQ(ctx.lector.numero, 9);
    // The header was built with pointer 0, so the end is worked out from the count: 12 + 3 * 5 =
    // 27.
    EXPECT_EQ(ctx.lector.ptr, 12 + 15);
    // The records are unmasked in place in steps of 5, the record size, and this must come before
    // decoding.
    ASSERT_TRUE(DesenmascararBuffer(buffer_memoria, ctx.lector.inic, 15, tabla_roms.ds1994, 5));
    for (int i = 0; i < 3; ++i) {
        quint8 r[5];
        // Record i starts at cell 12 + i * 5; its cells are narrowed to the bytes the decoder
        // takes.
        for (int k = 0; k < 5; ++k)
            r[k] = static_cast<quint8>(buffer_memoria[12 + i * 5 + k]);
        TLectura lectura;
        ASSERT_EQ(DecodificarRegistro(ctx.lector, r, 5, lectura), ResultadoRegistro::Aceptado);
        EXPECT_EQ(lectura.punto, 40 + i);
        // The decoded time is compared as GMT, so no local offset enters: record 2 is 1600000000 +
        // 120 seconds after 1970.
        EXPECT_EQ(lectura.fechahoragmt, SumarSegundos(FechaHora(QDate(1970, 1, 1)), 1600000000ll + i * 60));
    }
}

// The header is well formed except for the type "ZZ", so the failure comes from the type alone.
// The context keeps an empty type and the user sees one message naming it.
TEST_F(LectorTM, TipoDesconocidoEnLaMemoria)
{
    auto ds1994 = Dispositivo1W::DS1994(0x4242);
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "ZZ", 0, 1, 1, 17, 20, 0, "XXXX", 1));
    adaptador_.conectar(ds1994);
    ASSERT_EQ(BuscarRoms(), 2);
    ASSERT_TRUE(TMReadRAM(tabla_roms.ds1994, buffer_memoria, 0, false, false, 30));
    ContextoCaptura ctx(db());
    EXPECT_FALSE(IdentificarModeloTM(ctx));
    EXPECT_TRUE(ctx.lector.tipo.isEmpty());
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{TextoTipoDesconocido("ZZ")});
}
