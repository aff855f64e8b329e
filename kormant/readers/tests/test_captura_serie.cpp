// Capture of serially connected readers against a simulated reader on a
// pseudo-terminal, stored under capture sessions of a real database.
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
const quint32 serie_kBase = 1500000000u;   // 14/07/2017

// Record i is stamped i minutes after serie_kBase and carries point puntoInicial + i. With the
// default start, 62 records take 496 bytes and run from point 100 to 161.
QByteArray serie_registrosOrva(int n, int puntoInicial = 100)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += prueba::RegistroOrva(serie_kBase + quint32(i) * 60, quint32(puntoInicial + i));
    return r;
}

// 'L' requests for record blocks: their lengths, in order.
QList<int> serie_bloquesLeidos(const LectorSimulado& l, int desde)
{
    QList<int> r;
    // Bytes 1 and 2 hold the address, low byte first, and byte 3 the length. Requests below
    // `desde` are left out, so passing the header's INIC drops the header reads. The quint8 casts
    // matter where char is signed: a length of 240 would otherwise come out as -16.
    for (const QByteArray& p : l.peticiones())
        if (p.size() == 4 && p[0] == 'L' && (quint8(p[1]) | (quint8(p[2]) << 8)) >= desde)
            r << quint8(p[3]);
    return r;
}

// The first byte of a request is its command: the tests count 'L' for reads, 'A' for setting the
// clock and 'G' for the writes that empty the reader. The empty check keeps p[0] from being read
// on a request without bytes.
int serie_peticionesDe(const LectorSimulado& l, char letra)
{
    int n = 0;
    for (const QByteArray& p : l.peticiones())
        n += !p.isEmpty() && p[0] == letra;
    return n;
}
}  // namespace

// Fixture with a simulated reader wired to port 7. A test loads a memory image, runs a
// MotorCaptura through IniciarCaptura, CapturarLectorSerie and FinalizarCaptura, and then compares
// the session row found by capid() with the requests the reader logged.
class CapturaSerie : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        // A fatal assertion in SetUp keeps the test body from running, so no test goes on without
        // a link.
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        // The interface was found on that port; the reader's cable hangs there now.
        instalacion.PortNum = 7;
        // A valid ROM keeps the CRC question out of the captures; RomErroneaPreguntaSiSeguir
        // replaces it with a broken one.
        lector_.ponerRom(prueba::RomValida(0x04, 0xA1B2C3));
        // Starting at the PC's time leaves no difference to correct; the clock test sets its own
        // delay.
        lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
    }
    // One capture run as the "Capturar" button runs it, without the window.
    bool capturar(MotorCaptura& m, bool ofrecerVaciar = true)
    {
        m.tipo_captura = QLatin1Char('S');
        m.IniciarCaptura();
        const bool r = m.CapturarLectorSerie();
        // Finalising also follows a failed capture, since the session row must then say so.
        // Emptying is offered only when the capture returned true, so a test of the refusal after
        // a failure has to call FinalizarCaptura itself.
        m.FinalizarCaptura(r, ofrecerVaciar && r);
        return r;
    }
    // One reader lasts the whole test: its memory, clock and request log carry over from one
    // capture to the next unless the test resets them.
    LectorSimulado lector_;
};

// 62 records of 8 bytes are 496 bytes, which must be asked for as 240 + 240 + 16, that is 30, 30
// and 2 whole records.
TEST_F(CapturaSerie, OrvaEnBloquesConSesionYRegistroDelLector)
{
    CabeceraSerie c;
    c.numero = 12;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, serie_registrosOrva(62), 8));
    dialogos().respuestas = {RespuestaMensaje::No};   // do not empty it
    MotorCaptura m;
    EXPECT_TRUE(capturar(m));
    EXPECT_EQ(serie_bloquesLeidos(lector_, c.inic), (QList<int>{240, 240, 16}));
    const Sesion s = sesion(m.capid());
    EXPECT_EQ(s.ctype, "S");
    EXPECT_EQ(s.reader, 12);
    EXPECT_EQ(s.series, "A7B2");
    EXPECT_EQ(s.readertype, "V5");
    EXPECT_EQ(s.readcount, 62);
    EXPECT_TRUE(s.success);
    EXPECT_FALSE(s.erased);
    int cuenta = 0;
    // The check value in the session row has to agree with the one VerificarRCSCaptura returns for
    // the same capture. `cuenta` is there for the call and is not compared.
    EXPECT_EQ(s.rcs, int(VerificarRCSCaptura(m.capid(), cuenta)));
    comprobarChecks(m.capid());
    EXPECT_EQ(puntos(m.capid()).first(), 100);
    EXPECT_EQ(puntos(m.capid()).last(), 161);
    EXPECT_TRUE(textos().contains("Toda la información ha sido capturada y almacenada.\r\n¿Desea vaciar la información del lector?"));
    EXPECT_TRUE(mostrado("Se han dado de alta automática los siguientes lectores:\r\r\nLector 12"));
    EXPECT_EQ(serie_peticionesDe(lector_, 'G'), 0);
}

// The 300 s case sits on the limit: a delay equal to the allowed difference leaves the clock
// alone, and it has to be exceeded, as 600 s does. With synchronising off even 600 s changes
// nothing.
TEST_F(CapturaSerie, RelojDelLectorPuestoEnHoraSoloPasadaLaDiferencia)
{
    const struct {
        const char* caso;
        int atrasoSegundos;
        bool sincronizar;
        bool puesto;
    } casos[] = {
        {"diez minutos", 600, true, true},
        {"exactamente la diferencia", 300, true, false},
        {"sin sincronizar", 600, false, false},
    };
    CabeceraSerie c;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, serie_registrosOrva(3), 8));
    for (const auto& k : casos) {
        Configuracion().check_sincro_lector = k.sincronizar;
        // The cases share one reader, so an 'A' logged by the first would be counted again in the
        // second.
        lector_.limpiarRegistro();
        lector_.ponerReloj(prueba::SegundosReloj(Ahora()) - quint32(k.atrasoSegundos));
        lector_.ponerRitmoReloj(1);   // running, so that the difference is the same however long the capture takes
        MotorCaptura m;
        m.IniciarCaptura();
        EXPECT_TRUE(m.CapturarLectorSerie()) << k.caso;
        EXPECT_EQ(serie_peticionesDe(lector_, 'A'), k.puesto ? 1 : 0) << k.caso;
        EXPECT_EQ(m.lector().sincronizado, k.puesto) << k.caso;
        if (k.puesto) {
            // Both values are widened before subtracting: as quint32, a reader one second behind
            // would give 4294967295 instead of -1.
            EXPECT_LE(qAbs(qint64(lector_.reloj()) - qint64(prueba::SegundosReloj(Ahora()))), 5) << k.caso;
        }
    }
}

// A checksum error: every other reading stored, but the capture is no success
// and the reader is not emptied, neither offered nor automatically.
TEST_F(CapturaSerie, ErrorDeChecksumNoEsExitoNiVaciaElLector)
{
    QByteArray registros = serie_registrosOrva(20);
    // Flips one bit in the last byte of record 5 (offset 47), the sixth of the 20, so 19 readings
    // remain.
    registros[5 * 8 + 7] = char(registros[5 * 8 + 7] ^ 0x01);
    CabeceraSerie c;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, registros, 8));
    // Automatic emptying is on, so the absence of 'G' requests shows that the error held it back
    // and not the settings.
    Configuracion().Check_BorrarLector = true;
    QString aviso;
    aceptarCopiando(aviso, "texto_error");
    MotorCaptura m;
    m.tipo_captura = QLatin1Char('S');
    m.IniciarCaptura();
    const bool r = m.CapturarLectorSerie();
    EXPECT_FALSE(r);
    EXPECT_EQ(m.lector().chk, 1);
    // The offer is passed as true although r is false, so the refusal must come from
    // FinalizarCaptura. The fixture's capturar() would have turned it into false.
    m.FinalizarCaptura(r, true);
    EXPECT_EQ(lecturas(m.capid()), 19);
    const Sesion s = sesion(m.capid());
    EXPECT_FALSE(s.success);
    EXPECT_FALSE(s.erased);
    EXPECT_EQ(serie_peticionesDe(lector_, 'G'), 0);
    EXPECT_FALSE(textos().join("|").contains("¿Desea vaciar"));
    EXPECT_EQ(aviso, "Los siguientes lectores presentaron errores de checksum:\n12 (Lector 12)\n\n"
                     "Debería comprobar sus pilas y someterlos a una prueba de funcionamiento.");
}

// A reading the database refuses: the others are kept, the capture is no
// success, the user is told, and the reader keeps its memory.
TEST_F(CapturaSerie, LecturaNoGuardadaNoVaciaElLector)
{
    {
        Transaccion t(db());
        // The points run from 100 to 129, so the constraint rejects exactly one reading, the
        // sixth. It is committed before the capture begins, so that it is in force for the
        // inserts.
        Ejecutar(db(), "alter table hcaps add constraint ck_prueba_punto check (button <> 105)");
        t.confirmar();
    }
    CabeceraSerie c;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, serie_registrosOrva(30), 8));
    Configuracion().Check_BorrarLector = true;
    MotorCaptura m;
    // The reader itself was read well, so this is true and emptying is allowed by the caller. The
    // refused insert shows up later, in the session's success and in the missing 'G'.
    EXPECT_TRUE(capturar(m));
    EXPECT_EQ(m.ctx().lecturasNoGuardadas(), 1);
    EXPECT_EQ(lecturas(m.capid()), 29);
    const Sesion s = sesion(m.capid());
    EXPECT_FALSE(s.success);
    EXPECT_FALSE(s.erased);
    EXPECT_EQ(serie_peticionesDe(lector_, 'G'), 0);
    EXPECT_TRUE(textos().join("|").contains("No se han podido guardar 1 lecturas de esta captura"));
}

TEST_F(CapturaSerie, CapturaLimpiaVaciaElLectorSinPreguntar)
{
    CabeceraSerie c;
    c.tipo = "NP";
    c.version = 40;
    QByteArray registros;
    // 30 records of 9 bytes make 270 bytes. The blocks expected below, 234 and 36, are 26 and 4
    // whole records, so no record is split between two requests.
    for (int i = 0; i < 30; ++i)
        registros += prueba::RegistroFichador(serie_kBase + quint32(i) * 60, quint32(500 + i), 'x', 0, 9);
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, registros, 9));
    Configuracion().Check_BorrarLector = true;
    MotorCaptura m;
    EXPECT_TRUE(capturar(m));
    // 30 records of 9 bytes: blocks of at most 234 bytes (26 records).
    EXPECT_EQ(serie_bloquesLeidos(lector_, c.inic), (QList<int>{234, 36}));
    EXPECT_EQ(lecturas(m.capid()), 30);
    const Sesion s = sesion(m.capid());
    EXPECT_TRUE(s.success);
    EXPECT_TRUE(s.erased);
    // An "NP" clock is emptied at two addresses.
    QList<int> direcciones;
    for (const QByteArray& p : lector_.peticiones())
        if (p.startsWith('G'))
            direcciones << (quint8(p[1]) | (quint8(p[2]) << 8));
    // The comparison includes the order: address 10 is written before 57.
    EXPECT_EQ(direcciones, (QList<int>{10, 57}));
    EXPECT_EQ(lector_.memoria().mid(10, 2), QByteArray(2, char(0)));
    EXPECT_TRUE(mostrado("Lector vaciado."));
    EXPECT_FALSE(textos().join("|").contains("¿Desea vaciar"));
}

// A recovery (Ctrl on "Capturar") reads the whole memory, says so, and shows
// no warnings about the records it could not read.
TEST_F(CapturaSerie, RecuperacionLeeTodaLaMemoriaSinAvisos)
{
    // Keeps each status text in order. It is declared before the engine that holds its address, so
    // it is destroyed after it.
    struct Vista : VistaCaptura {
        QStringList estados;
        void estado(const QString& t) override { estados << t; }
    } vista;
    CabeceraSerie c;
    c.numero = 3;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, serie_registrosOrva(10), 8));
    MotorCaptura m(&vista);
    // Set before IniciarCaptura, so the whole run, from opening the session to finalising it, is a
    // recovery.
    m.recuperando = true;
    m.IniciarCaptura();
    const bool r = m.Capturar();
    m.FinalizarCaptura(r, r);
    // Rounded up: the 32718 bytes from 50 to the end of the memory need 136 full blocks and one of
    // 78 bytes, 137 in all, although the records fill just 80 bytes.
    EXPECT_EQ(serie_bloquesLeidos(lector_, c.inic).size(), (32768 - 50 + 239) / 240);
    EXPECT_EQ(lecturas(m.capid()), 10);
    EXPECT_GT(vista.estados.filter("Recuperando lecturas ...\r\nLector 3 (").size(), 0);
    EXPECT_EQ(vista.estados.last(), "Recuperación finalizada.");
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    // A recovery is not recorded as a success, even though its ten readings are stored.
    EXPECT_FALSE(sesion(m.capid()).success);
}

TEST_F(CapturaSerie, DMaxEnBloquesDe180YLectorSinLecturas)
{
    CabeceraSerie c;
    c.tipo = "C5N";
    c.inic = 20;
    QByteArray registros;
    // 35 records of 6 bytes are 210 bytes: a block of 180 (30 records) and one of 30 (5 records).
    for (int i = 0; i < 35; ++i)
        registros += prueba::RegistroDMax(serie_kBase + quint32(i), quint16(7 + i));
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, registros, 6));
    MotorCaptura m;
    m.IniciarCaptura();
    EXPECT_TRUE(m.CapturarLectorSerie());
    EXPECT_EQ(serie_bloquesLeidos(lector_, c.inic), (QList<int>{180, 30}));
    m.FinalizarCaptura(true, false);
    EXPECT_EQ(lecturas(m.capid()), 35);

    // An Orva without records: "No hay información en el lector." and a good capture.
    CabeceraSerie vacio;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(vacio, {}, 8));
    // Forgets the first capture's messages, so that the text looked for below can only come from
    // the empty reader.
    dialogos().limpiar();
    MotorCaptura v;
    v.IniciarCaptura();
    EXPECT_TRUE(v.CapturarLectorSerie());
    v.FinalizarCaptura(true, true);
    EXPECT_TRUE(mostrado("No hay información en el lector."));
    EXPECT_TRUE(sesion(v.capid()).success);
    EXPECT_EQ(lecturas(v.capid()), 0);
}

TEST_F(CapturaSerie, LectorQueNoContestaNoEsExito)
{
    CabeceraSerie c;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, serie_registrosOrva(5), 8));
    lector_.ponerModo(LectorSimulado::Modo::Silencioso);
    MotorCaptura m;
    m.IniciarCaptura();
    const bool r = m.CapturarLectorSerie();
    EXPECT_FALSE(r);
    m.FinalizarCaptura(r, r);
    EXPECT_EQ(serie_out.estado, kEstadoSinRespuesta);
    EXPECT_FALSE(sesion(m.capid()).success);
    // No further reads follow the failed one: the capture stops there instead of trying the rest
    // of the memory.
    EXPECT_EQ(serie_peticionesDe(lector_, 'L'), 4);   // INIC tried four times
}

TEST_F(CapturaSerie, RomErroneaPreguntaSiSeguir)
{
    CabeceraSerie c;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, serie_registrosOrva(4), 8));
    auto rom = prueba::RomValida(0x04, 0x55);
    // The last byte of a 1-Wire ROM is the CRC of the other seven, so inverting it is certain to
    // break the match.
    rom[7] ^= 0xFF;
    lector_.ponerRom(rom);
    for (const int respuesta : {RespuestaMensaje::No, RespuestaMensaje::Si}) {
        dialogos().limpiar();
        dialogos().respuestas = {respuesta};
        MotorCaptura m;
        m.IniciarCaptura();
        const bool r = m.CapturarLectorSerie();
        ASSERT_FALSE(dialogos().mensajes.isEmpty());
        EXPECT_TRUE(dialogos().mensajes.first().texto.startsWith("Error de CRC en ROM de cabecera en posición 0.\r\""));
        // The CRC error is counted once whichever answer is given; the answer decides whether
        // readings follow.
        EXPECT_EQ(m.ctx().cuentaErrores(QLatin1Char('C')), 1);
        // Going on captures the reader normally.
        EXPECT_EQ(r, respuesta == RespuestaMensaje::Si);
        // This test does not call FinalizarCaptura, so the readings are committed here before they
        // are counted.
        m.ctx().Confirmar();
        EXPECT_EQ(lecturas(m.capid()), respuesta == RespuestaMensaje::Si ? 4 : 0);
    }
}
