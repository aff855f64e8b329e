// Capture of touch-memory readers through a simulated 1-Wire adapter on a
// pseudo-terminal, with the readers' memory chips on its line.
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"

using prueba::Adaptador1WSimulado;
using prueba::Dispositivo1W;

namespace {
const quint32 tm_kBase = 1500000000u;

// Reads the chip's clock under the adapter's mutex, because the simulated line may be using the
// chip at the same time. The mutex is not recursive: a caller must not already hold it.
quint32 tm_segundos(Adaptador1WSimulado& a, Dispositivo1W& d)
{
    std::lock_guard<std::mutex> l(a.cerrojo());
    return d.reloj();
}

// Compressed records: a full first record and n - 1 records of kind 1, one
// minute apart, points 1, 2, 3 …
QByteArray tm_comprimidos(int n)
{
    // The first record takes 6 bytes and each later one 3, so 25 readings take 6 + 24 * 3 = 78
    // bytes. The tests use these sizes to cut the data or insert into it at a record boundary.
    QByteArray r = prueba::RegistroComprimidoInicial(tm_kBase, 1);
    for (int i = 1; i < n; ++i)
        r += prueba::RegistroComprimido1(i, quint8(1 + i));
    return r;
}
}  // namespace

// Fixture with a 1-Wire adapter on port 3 and a DS1994 that is prepared but not yet on the line.
// Each test writes the header and records and then connects the chips it needs, and that set of
// chips decides which kind of reader the capture finds.
class CapturaTM : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 3));
        chip_ = Dispositivo1W::DS1994(0x1994);
        // Written without the adapter's mutex, which is possible because the chip is not connected
        // yet.
        chip_->segundos = prueba::SegundosReloj(Ahora());
        chip_->ponerRelojEnMarcha(true);
    }
    // One capture run as the "Capturar" button runs it, without the window.
    bool capturar(MotorCaptura& m)
    {
        m.IniciarCaptura();
        const bool r = m.Capturar();
        // Emptying is never offered here; a test about that question calls FinalizarCaptura
        // itself.
        m.FinalizarCaptura(r, false);
        return r;
    }
    // A Kor.Mini: the header and `registros` from INIC 20 in the DS1994.
    void mini(const QByteArray& registros, int lecturas, int puntero = -1, int numero = 31)
    {
        // Without an explicit pointer it is the address just past the records: 78 bytes give 20 +
        // 78 = 98. Any value from 0 up replaces it, which lets a test write a header that
        // disagrees with its data.
        const int p = puntero >= 0 ? puntero : 20 + int(registros.size());
        adaptador_.escribirMemoria(*chip_, 0, prueba::CabeceraTM(chip_->rom, "N5", 0, numero, lecturas, 20, p, 0));
        adaptador_.escribirMemoria(*chip_, 20, registros);
        if (!conectado_)
            adaptador_.conectar(chip_);
        conectado_ = true;
    }
    Adaptador1WSimulado adaptador_;
    std::shared_ptr<Dispositivo1W> chip_;
    // Lets a test call mini() several times: later calls rewrite the memory of the chip already on
    // the line instead of connecting it again.
    bool conectado_ = false;
};

TEST_F(CapturaTM, MiniCapturadoConRelojPuestoEnHora)
{
    // Put back an hour before mini() connects the chip, so the capture finds a difference to
    // correct.
    chip_->segundos -= 3600;
    mini(tm_comprimidos(25), 25);
    MotorCaptura m;
    EXPECT_TRUE(capturar(m));
    EXPECT_EQ(m.lector().tipolector, "Kor.Mini");   // the DS1994 and the adapter's own chip
    EXPECT_EQ(lecturas(m.capid()), 25);
    QList<qint64> esperados;
    for (int i = 1; i <= 25; ++i)
        esperados << i;
    EXPECT_EQ(puntos(m.capid()), esperados);
    comprobarChecks(m.capid());
    const Sesion s = sesion(m.capid());
    EXPECT_TRUE(s.success);
    // The header was written with "N5"; the session stores the type with a further N, as the Pico
    // test also finds with "R5".
    EXPECT_EQ(s.readertype, "N5N");
    EXPECT_EQ(s.reader, 31);
    EXPECT_LE(qAbs(qint64(tm_segundos(adaptador_, *chip_)) - qint64(prueba::SegundosReloj(Ahora()))), 5);
    EXPECT_TRUE(m.lector().sincronizado);
    EXPECT_TRUE(mostrado("El reloj del lector ha sido actualizado con el reloj del PC.\rPreocúpese de tener el reloj del PC en hora."));
}

TEST_F(CapturaTM, PilaBajaAvisaYNoOfreceVaciar)
{
    // Written by hand because mini() passes 0 where this header has 0x01, the value that brings up
    // the battery warning.
    adaptador_.escribirMemoria(*chip_, 0, prueba::CabeceraTM(chip_->rom, "N5", 0x01, 32, 3, 20, 20 + int(tm_comprimidos(3).size()), 0));
    adaptador_.escribirMemoria(*chip_, 20, tm_comprimidos(3));
    adaptador_.conectar(chip_);
    QString mens;
    aceptarCopiando(mens, "mens");
    MotorCaptura m;
    m.IniciarCaptura();
    const bool r = m.Capturar();
    EXPECT_TRUE(r);
    // r is true, so the caller does allow the offer; its absence below comes from the battery.
    m.FinalizarCaptura(r, r);
    EXPECT_EQ(mens, "Debe sustituir la pila de los siguientes lectores:\n32 (Lector 32)\n\n"
                    "Un nivel bajo de la pila puede producir errores de lectura.");
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{"FormPilaBaja"});
    EXPECT_FALSE(textos().join("|").contains("¿Desea vaciar"));
    EXPECT_TRUE(sesion(m.capid()).success);
}

// Layout 1: the records go on in the DS1996 after the 0xFF that ends the
// DS1994's part.
TEST_F(CapturaTM, NovaSigueEnElSegundoChip)
{
    auto ds1996 = Dispositivo1W::DS1996(0x1996);
    const QByteArray todos = tm_comprimidos(40);
    // The cut falls between records: 6 + 3 * 19 = 63 bytes stay in the DS1994 and the other 20
    // readings, 60 bytes, go to the DS1996.
    const QByteArray primera = todos.left(6 + 3 * 19);   // 20 readings
    const QByteArray segunda = todos.mid(primera.size());
    // The count of 40 covers both chips, while the pointer is an address in the second: its
    // records start at 0, so it equals their size, 60.
    adaptador_.escribirMemoria(*chip_, 0, prueba::CabeceraTM(chip_->rom, "N5", 0x04, 44, 40, 20, int(segunda.size()), 1));
    adaptador_.escribirMemoria(*chip_, 20, primera + QByteArray(1, char(0xFF)));
    adaptador_.escribirMemoria(*ds1996, 0, segunda);
    adaptador_.conectar(chip_);
    adaptador_.conectar(ds1996);
    MotorCaptura m;
    EXPECT_TRUE(capturar(m));
    EXPECT_EQ(m.lector().tipolector, "Kor.Nova");
    EXPECT_EQ(lecturas(m.capid()), 40);
    // Point 40 is the last record of the DS1996, so the walk went on to the end of the second
    // chip.
    EXPECT_EQ(puntos(m.capid()).last(), 40);
}

TEST_F(CapturaTM, CabecerasYRegistrosErroneos)
{
    // A layout-0 pointer past the 512 bytes of the chip.
    mini(tm_comprimidos(3), 3, 513);
    MotorCaptura a;
    EXPECT_FALSE(capturar(a));
    EXPECT_EQ(lecturas(a.capid()), 0);
    EXPECT_FALSE(sesion(a.capid()).success);

    // Nothing in the reader.
    dialogos().limpiar();
    // The pointer equals the start address 20 and the count is 0: an empty reader, which is a good
    // capture and not an error.
    mini({}, 0, 20);
    MotorCaptura b;
    EXPECT_TRUE(capturar(b));
    EXPECT_TRUE(mostrado("No hay información en el lector."));

    // A record of the invalid kind 6 ends the walk with a protocol error…
    QByteArray invalidos = tm_comprimidos(5);
    // Offset 12 is just after the third reading. The top three bits of 0xC0 are 110, kind 6. It is
    // a single extra byte, so skipping it puts the walk back on the fourth record.
    invalidos.insert(6 + 3 * 2, char(0xC0));
    mini(invalidos, 5);
    dialogos().limpiar();
    MotorCaptura c;
    EXPECT_FALSE(c.Capturar());
    EXPECT_EQ(c.ctx().cuentaErrores(QLatin1Char('F')), 1);
    // Capturar runs alone here, without FinalizarCaptura, so the readings are committed before the
    // count is read.
    c.ctx().Confirmar();
    EXPECT_EQ(c.ctx().lecturasGuardadas(), 3);

    // …and is skipped when the recovery box of these readers is ticked.
    Configuracion().CheckBox_recuperar_nova = true;
    // The same memory is read again by a new engine, whose error count starts from nothing; now
    // all five readings arrive.
    MotorCaptura d;
    EXPECT_TRUE(d.Capturar());
    EXPECT_EQ(d.ctx().cuentaErrores(QLatin1Char('F')), 0);
    d.ctx().Confirmar();
    EXPECT_EQ(d.ctx().lecturasGuardadas(), 5);
}

TEST_F(CapturaTM, MiniPlusConUnRegistroErroneo)
{
    // A clock chip and a separate memory chip form this reader; the fixture's DS1994 stays off the
    // line.
    auto reloj = Dispositivo1W::DS1904(0x1904);
    auto memoria = Dispositivo1W::DS1996(0x0C0C);
    QByteArray registros;
    for (int i = 0; i < 6; ++i) {
        const quint32 t = tm_kBase + quint32(i) * 60;
        QByteArray r;
        // The time goes low byte first: tm_kBase, 0x59682F00, is stored as 00 2F 68 59. With the
        // point, a zero and the checksum a record has 7 bytes.
        for (int k = 0; k < 4; ++k)
            r.append(char((t >> (8 * k)) & 0xFF));
        r.append(char(10 + i));
        r.append(char(0));
        registros += prueba::ConChecksum(r);
    }
    // Damages the checksum of record 3 (offset 27, point 13), so five of the six readings are
    // left.
    registros[3 * 7 + 6] = char(registros[3 * 7 + 6] ^ 0x10);
    adaptador_.escribirMemoria(*memoria, 0, prueba::CabeceraTM(memoria->rom, "S5", 0, 55, 6, 20, 20 + int(registros.size()), 0));
    adaptador_.escribirMemoria(*memoria, 20, registros);
    adaptador_.conectar(reloj);
    adaptador_.conectar(memoria);
    QString aviso;
    aceptarCopiando(aviso, "texto_error");
    MotorCaptura m;
    EXPECT_FALSE(capturar(m));
    EXPECT_EQ(lecturas(m.capid()), 5);
    EXPECT_FALSE(sesion(m.capid()).success);
    EXPECT_TRUE(aviso.startsWith("Los siguientes lectores presentaron errores de checksum:\n55 (Lector 55)"));
}

TEST_F(CapturaTM, PicoDesenmascaradoPorRegistro)
{
    QList<QPair<quint32, quint8>> lista;
    for (int i = 0; i < 8; ++i)
        lista.append({tm_kBase + quint32(i) * 120, quint8(200 + i)});
    adaptador_.escribirMemoria(*chip_, 0, prueba::CabeceraTM(chip_->rom, "R5", 0, 9, int(lista.size()), 12, 0, 0));
    // The records are built with this chip's own ROM, the same one its header carries; the
    // expected points come back only if the capture undoes the mask with it.
    adaptador_.escribirMemoria(*chip_, 12, prueba::RegistrosPico(chip_->rom, lista));
    adaptador_.conectar(chip_);
    MotorCaptura m;
    EXPECT_TRUE(capturar(m));
    EXPECT_EQ(sesion(m.capid()).readertype, "R5N");
    EXPECT_EQ(puntos(m.capid()), (QList<qint64>{200, 201, 202, 203, 204, 205, 206, 207}));
}

TEST_F(CapturaTM, VaciarUnMini)
{
    mini(tm_comprimidos(4), 4);
    MotorCaptura m;
    EXPECT_TRUE(m.VaciarLector());
    // Held to the end of the test, so the adapter cannot touch the memory while both fields are
    // compared.
    std::lock_guard<std::mutex> l(adaptador_.cerrojo());
    EXPECT_EQ(chip_->memoria.mid(10, 2), QByteArray(2, char(0)));
    EXPECT_EQ(chip_->memoria.mid(14, 2), QByteArray(2, char(0)));
}
