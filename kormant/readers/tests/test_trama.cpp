// The reader frame codec and the memory keystream, without any link.
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "shared/codec_lectores.h"

#include <gtest/gtest.h>

namespace {

// Feeds the receiver one byte per call, so a test can cut a frame at any point and continue it
// with a second call.
void alimentar(const QByteArray& bytes)
{
    for (char c : bytes)
        ProcesarByteSerie(static_cast<quint8>(c));
}

// The link buffers and handlers are globals that outlive a test, so each exchange starts from
// here. It also drops installed handlers, which means a test must set its own after this call.
void reiniciar(qint32 estadoPeticion)
{
    serie_in = TIPO_BUFFER{};
    serie_out = TIPO_BUFFER{};
    serie_out.estado = estadoPeticion;
    avisos_enlace = AvisosEnlace{};
}
}  // namespace

TEST(TramaLector, PeticionesEnClaro)
{
    // The checksum is 255 minus the low byte of the payload sum: for 'R', 0xff - 0x52 = 0xad.
    EXPECT_EQ(ConstruirTrama(QByteArray("R")), prueba::Hex("01ff000152ad"));
    // 'L' of 240 bytes at address 0x0132.
    const QByteArray l = ConstruirTrama(prueba::Hex("4c3201f0"));
    // Here the sum is 0x16f, which wraps to 0x6f, so the last byte is 0x90.
    EXPECT_EQ(l, prueba::Hex("01ff00044c3201f0") + char(255 - ((0x4c + 0x32 + 0x01 + 0xf0) & 0xFF)));
    // The payload length is one byte: a request never claims more than 255.
    TIPO_BUFFER grande;
    grande.longi = 300;
    // The 5 extra bytes are the four of the header and the checksum.
    EXPECT_EQ(ConstruirTrama(grande).size(), 255 + 5);
}

TEST(TramaLector, RecepcionYEstadosDelIntercambio)
{
    // A request state of 1 is still waiting, 0 is answered and -3 is a checksum failure. A bad
    // frame of length 0 leaves the wait untouched, and -2 must survive even a good frame that
    // arrives late.
    const struct {
        const char* nombre;
        QByteArray bytes;
        qint32 antes, despues;
    } casos[] = {
        {"trama buena", prueba::Hex("01ff0001") + "I" + char(255 - 'I'), 1, 0},
        {"01 01 ff empieza trama", prueba::Hex("0101ff0001") + "I" + char(255 - 'I'), 1, 0},
        {"basura antes", prueba::Hex("55aa0001ff0001") + "I" + char(255 - 'I'), 1, 0},
        {"checksum erróneo", prueba::Hex("01ff000249") + "J" + char(0), 1, -3},
        {"longitud 0 con checksum erróneo", prueba::Hex("01ff000000"), 1, 1},
        {"longitud 0 buena", prueba::Hex("01ff0000ff"), 1, 0},
        {"trama tras la parada no la deshace", prueba::Hex("01ff0001") + "I" + char(255 - 'I'), -2, -2},
    };
    for (const auto& c : casos) {
        reiniciar(c.antes);
        alimentar(c.bytes);
        EXPECT_EQ(serie_out.estado, c.despues) << c.nombre;
        // Whatever the outcome, the receiver must be back at its idle state, ready for the next
        // frame.
        EXPECT_EQ(serie_in.estado, 0) << c.nombre;
    }
}

TEST(TramaLector, TramaCifradaYPartidaSeReconstruye)
{
    // The 0x00 right after 'I' shows that the payload length can't be taken from a terminator.
    const QByteArray carga = QByteArray("I") + prueba::Hex("00112233445566778899ff");
    for (quint8 clave : {quint8(0), quint8(1), quint8(0x5A), quint8(0xFF)}) {
        const QByteArray trama = ConstruirTrama(carga, clave);
        reiniciar(1);
        // Five bytes are the header and the first payload byte, so the request must still be
        // waiting.
        alimentar(trama.left(5));
        EXPECT_EQ(serie_out.estado, 1);
        alimentar(trama.mid(5));
        ASSERT_EQ(serie_out.estado, 0) << int(clave);
        EXPECT_EQ(serie_in.carga(), carga) << int(clave);
        EXPECT_EQ(serie_in.cad.size(), carga.size());
        // A zero follows the payload, outside its counted length.
        EXPECT_EQ(serie_in.info[carga.size()], 0);
    }
    // With a key the bytes on the wire differ from the plain payload.
    EXPECT_NE(ConstruirTrama(carga, 7).mid(4, carga.size()), carga);
}

TEST(TramaLector, LaMayorTramaCabeEnElBuffer)
{
    QByteArray carga(255, 'x');
    carga[0] = 'I';
    reiniciar(1);
    alimentar(ConstruirTrama(carga));
    EXPECT_EQ(serie_out.estado, 0);
    EXPECT_EQ(serie_in.cnt, 255);
    EXPECT_EQ(serie_in.carga(), carga);
    // With 255 payload bytes the closing zero lands at index 255, so info needs at least 256
    // elements.
    EXPECT_EQ(serie_in.info[255], 0);
}

TEST(TramaLector, TramasDeAutotestVanAlDiagnosticoSoloSiExiste)
{
    const QByteArray trama = ConstruirTrama(QByteArray("SPITIDO OK"));
    reiniciar(1);
    alimentar(trama);
    EXPECT_EQ(serie_out.estado, 0);   // no diagnostics form: like any good frame

    reiniciar(1);
    QStringList vistos;
    // Installed after reiniciar, which would have cleared it. It leaves the state alone, hence the
    // 1 expected below.
    avisos_enlace.eventoTestGSM = [&](const QString& cad) { vistos << cad; };
    alimentar(trama);
    EXPECT_EQ(serie_out.estado, 1);   // the handler decides
    EXPECT_EQ(vistos, QStringList{"SPITIDO OK"});
    // The handler captures the local list by reference, so it must leave the global before this
    // test returns.
    avisos_enlace = AvisosEnlace{};
}

TEST(ClaveMemoria, EsSimetricaYSeReiniciaPorCiclo)
{
    const TRom rom = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00};
    const QByteArray original("R5N datos de prueba de un lector Kor.Pico");
    QByteArray b = original;
    // Works in place, while EnmascararEscritura below returns its result; the same ROM must undo
    // the change.
    DesenmascararLectura(reinterpret_cast<quint8*>(b.data()), b.size(), rom);
    EXPECT_NE(b, original);
    EXPECT_EQ(EnmascararEscritura(b, rom), original);

    // With a cycle of 5 every record is scrambled like the first.
    QByteArray registros = QByteArray("ABCDE").repeated(3);
    DesenmascararLectura(reinterpret_cast<quint8*>(registros.data()), registros.size(), rom, 5);
    EXPECT_EQ(registros.mid(0, 5), registros.mid(5, 5));
    EXPECT_EQ(registros.mid(0, 5), registros.mid(10, 5));

    // A region of the image starts its keystream afresh: bytes 6-9 use
    // keystream bytes 0-3 and ROM bytes 0-3.
    BufferMemoria m{};
    for (int i = 0; i < 10; ++i)
        m[i] = static_cast<quint16>('a' + i);
    ASSERT_TRUE(DesenmascararBuffer(m, 6, 4, rom));
    QByteArray cuatro("ghij");
    DesenmascararLectura(reinterpret_cast<quint8*>(cuatro.data()), 4, rom);
    // The cast keeps bytes above 0x7f from turning negative where char is signed. Cells are 16
    // bits wide, so equality also requires a zero high byte.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m[6 + i], static_cast<quint8>(cuatro.at(i)));
    // Four cells starting two before the end would overrun the image, so the call must refuse.
    EXPECT_FALSE(DesenmascararBuffer(m, kCeldasImagen - 2, 4, rom));

    // Only the first four serial bytes make the seed.
    TRom otra = rom;
    otra[5] = 0x99;
    otra[6] = 0x98;
    EXPECT_EQ(GenerarClaveROM(rom, 16), GenerarClaveROM(otra, 16));
    // The earlier changes at indices 5 and 6 had no effect, so any difference now comes from index
    // 1.
    otra[1] = 0x12;
    EXPECT_NE(GenerarClaveROM(rom, 16), GenerarClaveROM(otra, 16));
}
