// Reader identification: memory headers decoded, and readers identified over
// the link against a simulated reader, with their rows in a real database.
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "shared/bd.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
// Everything the decoder returns. `tipo` is separate from `l.tipo` because it is filled even when
// the type is unknown and `ok` is false.
struct Decodificado {
    bool ok;
    TLector l;
    QString tipo;
    bool bateria;
};

// Decodes the first `n` bytes of an image. The length is capped at the image's size so the decoder
// is never told of bytes that don't exist, and a small `n` imitates a header read only in part.
// The structure starts zeroed, so fields the decoder leaves alone have known values.
Decodificado decodificar(const QByteArray& memoria, int n = 255, const OpcionesLectores& op = {})
{
    Decodificado d{};
    d.ok = DecodificarCabeceraSerie(reinterpret_cast<const quint8*>(memoria.constData()), std::min<int>(n, memoria.size()),
                                    op, d.l, d.tipo, d.bateria);
    return d;
}

// Image with `registros` records of `longitud` bytes, all 0x11. The tests rely on the pointer
// following that data: ten records of 8 after a 50-byte header give 130.
QByteArray cabecera(CabeceraSerie c, int registros = 0, int longitud = 8)
{
    return prueba::ImagenLectorSerie(c, QByteArray(registros * longitud, char(0x11)), longitud);
}
}  // namespace

// The blocks share `orva` and change it step by step, so each depends on the fields left by those
// before it; their order matters.
TEST(CabeceraSerie, ModelosYPunteros)
{
    CabeceraSerie orva;
    orva.tipo = "V5";
    orva.version = 70;
    orva.modo = 0x08;
    orva.serie = "Q7Z1";
    orva.numero = 321;
    orva.telefono1 = "600111222";

    {   // version 70 keeps 8-byte records even with mode bit 3
        const Decodificado d = decodificar(cabecera(orva, 10));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.l.tipo, "V5");
        EXPECT_EQ(d.l.tipolector, "Kor.Orva");
        EXPECT_EQ(d.l.numero, 321);
        EXPECT_EQ(d.l.nserie, "Q7Z1");
        EXPECT_EQ(d.l.version, 70);
        EXPECT_EQ(d.l.inic, 50);
        EXPECT_EQ(d.l.ptr, 50 + 80);
        EXPECT_EQ(d.l.longreg, 8);
        EXPECT_FALSE(d.l.puntos_gen);
        EXPECT_EQ(d.l.lecturas, 10);
        EXPECT_EQ(d.l.TotalMemoria, 32768);
        EXPECT_EQ(d.l.tel_datos1, "600111222");
    }
    {   // version 71 with mode bit 3: generic points, 12-byte records
        orva.version = 71;
        const Decodificado d = decodificar(cabecera(orva, 10, 12));
        // The data takes 120 bytes, so a record length of 8 would give 15 readings instead of 10.
        EXPECT_EQ(d.l.longreg, 12);
        EXPECT_TRUE(d.l.puntos_gen);
        EXPECT_EQ(d.l.lecturas, 10);
    }
    {   // continuous mode with the memory overwritten: read to the end
        orva.version = 70;
        orva.modo = 0x01;
        orva.flag = 0x02;
        const Decodificado d = decodificar(cabecera(orva, 3));
        EXPECT_TRUE(d.l.continuo);
        // The pointer no longer marks the end once the memory has wrapped, so the three records'
        // pointer, 74, is replaced by the memory size. The count is truncated: 32718 / 8 gives
        // 4089.
        EXPECT_EQ(d.l.ptr, 32768);
        EXPECT_EQ(d.l.lecturas, (32768 - 50) / 8);
    }
    {   // the recovery check box does the same
        // Mode bit 0x01 and flag 0x02 are both clear here, so only the option can move the pointer
        // to the end. Flag 0x04 is what makes the reader a BT one.
        orva.modo = 0;
        orva.flag = 0x04;
        OpcionesLectores op;
        op.CheckBox_recuperar_orva = true;
        const Decodificado d = decodificar(cabecera(orva, 3), 255, op);
        EXPECT_EQ(d.l.ptr, 32768);
        EXPECT_EQ(d.l.tipolector, "Kor.Orva BT");
        EXPECT_TRUE(d.l.bt);
    }
    {   // a pointer below INIC gives no readings
        orva.flag = 0;
        // 20 - 50 is negative; the count has to stay at zero and not go below it.
        orva.puntero = 20;
        EXPECT_EQ(decodificar(cabecera(orva)).l.lecturas, 0);
    }
}

// The record length of an NP changes with its version, 9 bytes at 49 and 12 at 50. Four records
// are used in both, so a wrong length shows in the count: 36 / 12 would give 3.
TEST(CabeceraSerie, Fichadores)
{
    CabeceraSerie np;
    np.tipo = "NP";
    np.version = 49;
    np.flag = 0x40;
    // The offset is a sign bit plus a magnitude: 0x81 is -1, where two's complement would read it
    // as -127.
    np.utc = 0x81;
    {
        const Decodificado d = decodificar(cabecera(np, 4, 9));
        EXPECT_EQ(d.l.longreg, 9);
        EXPECT_EQ(d.l.lecturas, 4);
        EXPECT_EQ(d.l.utc_desp, -1);
        EXPECT_EQ(d.l.tipolector, "Kor.Fichador BIO");
        EXPECT_TRUE(d.l.gsm == false);
    }
    {
        np.version = 50;
        np.flag = 0x48;   // fingerprint and GSM
        const Decodificado d = decodificar(cabecera(np, 4, 12));
        EXPECT_EQ(d.l.longreg, 12);
        EXPECT_EQ(d.l.lecturas, 4);
        EXPECT_TRUE(d.l.gsm);
        EXPECT_EQ(d.l.tipolector, "Kor.Fichador BIO M2M");
    }
    {
        CabeceraSerie ng;
        ng.tipo = "NG";
        // Mode bits 0x02 and 0x04 together turn on both `utc_auto` and `utc_man`.
        ng.modo = 0x06;
        ng.utc = 0x02;
        const Decodificado d = decodificar(cabecera(ng, 2, 9));
        EXPECT_EQ(d.l.tipolector, "Kor.Fichador GSM");
        EXPECT_EQ(d.l.utc_desp, 2);
        EXPECT_TRUE(d.l.utc_auto);
        EXPECT_TRUE(d.l.utc_man);
    }
}

TEST(CabeceraSerie, DepotDMaxYTiposDesconocidos)
{
    CabeceraSerie depot;
    depot.tipo = "U5";
    depot.version = 41;
    depot.numero = 9;
    // The depot's readings come from a count in the header: the image built below holds no
    // records, yet 30 are expected.
    depot.lecturas = 30;
    depot.flag = 0x03;
    {
        const Decodificado d = decodificar(cabecera(depot));
        EXPECT_EQ(d.l.numero, 0);   // no number before version 42
        EXPECT_EQ(d.l.tipolector, "Kor.Depot 64K");
        EXPECT_EQ(d.l.TotalMemoria, 65536);
        EXPECT_EQ(d.l.lecturas, 30);
        EXPECT_TRUE(d.bateria);
    }
    depot.version = 42;
    EXPECT_EQ(decodificar(cabecera(depot)).l.numero, 9);

    CabeceraSerie dmax;
    dmax.tipo = "C5N";
    dmax.numero = 4;
    dmax.lecturas = 5;
    // Five records of 6 bytes: `len` is 30 and the pointer 50 + 30. The D-Max type has three
    // characters, where the other models here use two.
    const Decodificado d = decodificar(cabecera(dmax, 5, 6));
    EXPECT_EQ(d.l.tipo, "C5N");
    EXPECT_EQ(d.l.tipolector, "Kor.D-Max");
    EXPECT_EQ(d.l.len, 30);
    EXPECT_EQ(d.l.tra, 1);
    EXPECT_EQ(d.l.ptr, 50 + 30);

    CabeceraSerie viejo;
    viejo.inic = 0;   // very old readers: a 50-byte header
    EXPECT_EQ(decodificar(cabecera(viejo)).l.inic, 50);

    // An unknown type fails but still reports its letters, which the warning needs, and leaves the
    // reader's own type empty.
    CabeceraSerie otro;
    otro.tipo = "X9";
    const Decodificado x = decodificar(cabecera(otro));
    EXPECT_FALSE(x.ok);
    EXPECT_EQ(x.tipo, "X9");
    EXPECT_TRUE(x.l.tipo.isEmpty());
}

// The GSM block starts at 92 with the 15-digit IMEI, followed at 107 by 20 bytes of ICCID whose
// trailing spaces are dropped. The battery byte at 56 is taken as it is, while the 15 at 61 comes
// out as 48, which agrees with 15 * 100 / 31 truncated.
TEST(CabeceraSerie, BloqueGsmDeUnOrva)
{
    CabeceraSerie orva;
    orva.inic = 140;
    orva.version = 66;
    orva.flag = 0x08;
    QByteArray m = cabecera(orva);
    const QByteArray imei("356938035643809"), iccid("8934071234567890123  ");
    m.replace(92, imei.size(), imei);
    m.replace(107, iccid.size(), iccid);
    m[61] = 15;
    m[56] = 80;
    const Decodificado d = decodificar(m);
    EXPECT_TRUE(d.l.gsm);
    EXPECT_EQ(d.l.tipolector, "Kor.Orva M2M");
    EXPECT_EQ(d.l.imei, QString(imei));
    EXPECT_EQ(d.l.iccid, "8934071234567890123");
    EXPECT_EQ(d.l.cobertura, 48);
    EXPECT_EQ(d.l.bateria, 80);
    // A header read short of the GSM block leaves those fields empty.
    const Decodificado corto = decodificar(m, 60);
    EXPECT_TRUE(corto.l.imei.isEmpty());
    EXPECT_TRUE(corto.l.iccid.isEmpty());
}

TEST(ComprobarROM, CrcYFamilia)
{
    auto rom = [](const std::array<quint8, 8>& b) {
        TRom r{};
        for (int i = 0; i < 8; ++i)
            r[i] = b[i];
        return r;
    };
    EXPECT_TRUE(ComprobarROM(rom(prueba::RomValida(0x04, 0x123456789ABCull))));
    EXPECT_TRUE(ComprobarROM(rom(prueba::RomValida(0x0C, 1))));
    EXPECT_TRUE(ComprobarROM(rom(prueba::RomValida(0x24, 2))));
    // Family 0x01 is refused although its CRC is right, so both conditions count.
    EXPECT_FALSE(ComprobarROM(rom(prueba::RomValida(0x01, 3))));
    auto mala = prueba::RomValida(0x04, 0x123456789ABCull);
    // Byte 7 of a 1-Wire ROM is its CRC; flipping one bit of it breaks the match while the family
    // stays accepted.
    mala[7] ^= 1;
    EXPECT_FALSE(ComprobarROM(rom(mala)));
}

// ---------------------------------------------------------------------------
// Over the link, with the readers table of a real database.

class IdentificacionEnlace : public prueba::ConBaseDatos, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter selects the link: true is UDP and false is serial. Each test in this suite
    // runs once over each.
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, GetParam()));
    }
    // Reverse order of SetUp: the link state is cleared while the database is still open.
    void TearDown() override
    {
        prueba::EstadoLimpio();
        prueba::ConBaseDatos::TearDown();
    }
    LectorSimulado lector_;
};

INSTANTIATE_TEST_SUITE_P(SerieYUdp, IdentificacionEnlace, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? std::string("Udp") : std::string("Serie"); });

TEST_P(IdentificacionEnlace, LectorIdentificadoYRegistrado)
{
    CabeceraSerie c;
    c.tipo = "NP";
    c.version = 52;
    c.numero = 77;
    c.serie = "K3P9";
    c.inic = 60;
    QByteArray registros;
    // Five 12-byte records, one minute apart. With INIC at 60 the pointer is expected at 60 + 60.
    for (int i = 0; i < 5; ++i)
        registros += prueba::RegistroFichador(1500000000u + i * 60, 1000 + i, 'H', 0, 12);
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, registros, 12));
    const auto rom = prueba::RomValida(0x04, 0xCAFE01ull);
    lector_.ponerRom(rom);

    ContextoCaptura ctx(db());
    // INIC first, then the header of that length.
    ASSERT_TRUE(LeerROM());
    // Address 5 holds INIC, the length of the header. The byte arrives at info[1], the first data
    // position of the packet.
    ASSERT_TRUE(LeerPaqueteDatos(5, 1, true));
    const int inic = serie_in.info[1];
    ASSERT_EQ(inic, 60);
    ASSERT_TRUE(LeerPaqueteDatos(0, inic, false));
    // No bytes are passed: the header just received is what gets identified, so the read has to
    // come right before.
    ASSERT_TRUE(IdentificarModeloSerie(ctx));
    EXPECT_EQ(ctx.lector.tipo, "NP");
    EXPECT_EQ(ctx.lector.tipolector, "Kor.Fichador M2M");
    EXPECT_EQ(ctx.lector.numero, 77);
    EXPECT_EQ(ctx.lector.nserie, "K3P9");
    EXPECT_EQ(ctx.lector.version, 52);
    EXPECT_EQ(ctx.lector.inic, 60);
    EXPECT_EQ(ctx.lector.ptr, 60 + 60);
    EXPECT_EQ(ctx.lector.lecturas, 5);
    EXPECT_EQ(ctx.lector.longreg, 12);
    EXPECT_EQ(ctx.lector.nombre, "Lector 77");
    // A reader without a row gets one, with a name made from its number, and that name is added to
    // the list of new readers.
    EXPECT_EQ(ctx.AltaLectores, "\r\nLector 77");

    QSqlQuery q = Ejecutar(db(), "select name, type, version, ds1994, ip, port, lastcap from readers where series = ? and code = ?",
                           {"K3P9", 77});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(0)), "Lector 77");
    EXPECT_EQ(TextoBD(q.value(1)), "NP");
    // The version byte is stored as text with two decimals and a comma: 52 becomes "5,20".
    EXPECT_EQ(TextoBD(q.value(2)), "5,20");
    EXPECT_EQ(TextoBD(q.value(3)), RomAHex(tabla_roms.ds1994.data()));
    // Address and port are stored only for a reader reached over UDP; over the serial link the
    // address stays NULL.
    if (GetParam()) {
        EXPECT_EQ(TextoBD(q.value(4)), "127.0.0.1");
        EXPECT_EQ(q.value(5).toInt(), ControlUDP->port);
    } else {
        EXPECT_TRUE(q.value(4).isNull());
    }
    EXPECT_TRUE(FechaHoraBD(q.value(6)).isValid());

    // The same reader again: its row is kept, its name read back.
    Ejecutar(db(), "update readers set name = 'Portería' where code = 77");
    // A new context starts with an empty list of new readers, so an empty list afterwards proves
    // the existing row was found.
    ContextoCaptura otra(db());
    ASSERT_TRUE(LeerPaqueteDatos(0, inic, false));
    ASSERT_TRUE(IdentificarModeloSerie(otra));
    EXPECT_EQ(otra.lector.nombre, "Portería");
    EXPECT_TRUE(otra.AltaLectores.isEmpty());
}

// A depot before version 42 has no number, so no row can be kept for it, but its low battery flag
// still has to be counted once as a 'P' error.
TEST_P(IdentificacionEnlace, DepotSinNumeroYBateriaBaja)
{
    CabeceraSerie c;
    c.tipo = "U5";
    c.version = 41;
    c.flag = 0x01;
    c.lecturas = 3;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8));
    ContextoCaptura ctx(db());
    ASSERT_TRUE(LeerPaqueteDatos(0, 50, false));
    ASSERT_TRUE(IdentificarModeloSerie(ctx));
    EXPECT_EQ(ctx.lector.numero, 0);
    EXPECT_EQ(ValorUnico(db(), "select count(*) from readers").toInt(), 0);
    EXPECT_EQ(ctx.cuentaErrores('P'), 1);
}

// The unknown type is refused in both runs; recovery mode only suppresses the warning. The second
// call works on the header already read by the first.
TEST_P(IdentificacionEnlace, TipoDesconocidoAvisaSalvoEnRecuperacion)
{
    CabeceraSerie c;
    c.tipo = "Q1";
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8));
    version_programa = "4.2.0.1";
    ContextoCaptura ctx(db());
    ASSERT_TRUE(LeerPaqueteDatos(0, 50, false));
    EXPECT_FALSE(IdentificarModeloSerie(ctx));
    EXPECT_TRUE(ctx.lector.tipo.isEmpty());
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{TextoTipoDesconocido("Q1")});
    EXPECT_TRUE(prueba::TextosMostrados().first().contains("Versión actual: 4.2.0.1."));

    DialogosGuionados::instancia().limpiar();
    opciones_lectores.recuperando = true;
    EXPECT_FALSE(IdentificarModeloSerie(ctx));
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
}

// The readers window's identification: the touch interface is known but no
// adapter answers on its port, so the reader on the cable is asked.
TEST(IdentificarLector, LectorDelCable)
{
    LectorSimulado lector;
    ASSERT_TRUE(prueba::ConectarEnlace(lector, false));
    CabeceraSerie c;
    c.tipo = "V5";
    c.numero = 515;
    c.serie = "ZZ01";
    c.version = 64;
    c.flag = 0x0C;
    lector.ponerMemoria(prueba::ImagenLectorSerie(c, QByteArray(20 * 8, 0), 8));
    instalacion.PortNum = 7;
    TLector l;
    // The function returns the reader's number and fills `l` with the rest. Flag 0x0C combines
    // 0x04 for BT and 0x08 for GSM, and the 160 bytes of data make 20 readings of 8.
    EXPECT_EQ(IdentificarLector(l), 515);
    EXPECT_EQ(l.tipo, "V5");
    EXPECT_EQ(l.nserie, "ZZ01");
    EXPECT_EQ(l.version, 64);
    EXPECT_EQ(l.lecturas, 20);
    EXPECT_TRUE(l.bt);
    EXPECT_TRUE(l.gsm);
    // There is no fixture here to clean up, and the state has to be cleared while the local
    // simulator still exists.
    prueba::EstadoLimpio();
}
