// Reading records decoded and stored as readings rows under a capture
// session of a real database.
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/registros_lector.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {
// The pointer borrows the array's own buffer, so it is valid while that array lives. Passing
// bytes(prueba::Hex(...)) straight into a call works because the temporary lasts until the full
// expression ends; kept in a variable, the pointer would dangle.
const quint8* bytes(const QByteArray& b) { return reinterpret_cast<const quint8*>(b.constData()); }

// Sets just the fields that the cases vary. The length is narrowed to qint16, so it has to stay
// within that range.
TLector lectorDe(const char* tipo, int longreg, int version = 70, quint8 flag = 0)
{
    TLector l;
    l.tipo = tipo;
    l.longreg = static_cast<qint16>(longreg);
    l.version = version;
    l.flag = flag;
    return l;
}
}  // namespace

TEST(Registros, ChecksumTiempoYPunto)
{
    TLectura r;
    const TLector orva = lectorDe("V5", 8);
    // Eight bytes: time 0 in four, point 5 in three with the low byte first, and a check byte that
    // brings the sum to 255, here 0xFA = 255 - 5. A check byte of 0xFB breaks that sum. The
    // seven-byte form lacks its check byte and is reported as incomplete, not as a checksum error.
    ASSERT_EQ(DecodificarRegistro(orva, bytes(prueba::Hex("00000000050000FA")), 8, r), ResultadoRegistro::Aceptado);
    EXPECT_EQ(r.fechahoragmt, FechaHora(QDate(1970, 1, 1)));
    EXPECT_EQ(r.punto, 5);
    EXPECT_EQ(DecodificarRegistro(orva, bytes(prueba::Hex("00000000050000FB")), 8, r), ResultadoRegistro::ErrorChecksum);
    EXPECT_EQ(DecodificarRegistro(orva, bytes(prueba::Hex("00000000050000")), 7, r), ResultadoRegistro::Incompleto);

    // The time 0x59C25840 is 1505908800 seconds since 1970, that is 2017-09-20 12:00 GMT; 60 and
    // 120 give 00:01 and 00:02 of the first day. Point 0xF0000001 is above the signed 32-bit
    // maximum, hence the qint64. In the mini+ row the bytes e8 03 read as 0x03E8 = 1000.
    const struct {
        const char* nombre;
        TLector lector;
        QByteArray registro;
        qint64 punto;
        quint8 familia, status;
        QDateTime gmt;
    } casos[] = {
        {"orva", orva, prueba::RegistroOrva(0x59C25840u, 0x123456), 0x123456, 0, 0,
         FechaHora(QDate(2017, 9, 20), QTime(12, 0))},
        {"orva genérico", lectorDe("V5", 12, 71), prueba::RegistroOrvaGenerico(0x59C25840u, 0xF0000001u, 7), 0xF0000001ll,
         7, 0, FechaHora(QDate(2017, 9, 20), QTime(12, 0))},
        {"fichador NG con marca H: sin familia", lectorDe("NG", 9, 40, 0x40), prueba::RegistroFichador(60, 42, 'H', 0, 9),
         42, 0, 0, FechaHora(QDate(1970, 1, 1), QTime(0, 1))},
        {"fichador NP biométrico", lectorDe("NP", 9, 49, 0x40), prueba::RegistroFichador(60, 42, 'h', 0, 9), 42, 20, 0,
         FechaHora(QDate(1970, 1, 1), QTime(0, 1))},
        {"fichador NP sin huella", lectorDe("NP", 9, 49, 0x00), prueba::RegistroFichador(60, 42, 'H', 0, 9), 42, 0, 0,
         FechaHora(QDate(1970, 1, 1), QTime(0, 1))},
        {"fichador NP v50 con estado", lectorDe("NP", 12, 50, 0x40), prueba::RegistroFichador(60, 42, 'x', 3, 12), 42, 0,
         3, FechaHora(QDate(1970, 1, 1), QTime(0, 1))},
        {"d-max", lectorDe("C5N", 6), prueba::RegistroDMax(120, 0xBEEF), 0xBEEF, 0, 0,
         FechaHora(QDate(1970, 1, 1), QTime(0, 2))},
        {"mini+", lectorDe("S5", 7), prueba::ConChecksum(prueba::Hex("78000000e803")), 1000, 0, 0,
         FechaHora(QDate(1970, 1, 1), QTime(0, 2))},
        {"pico", lectorDe("R5N", 5), prueba::Hex("3c00000009"), 9, 0, 0, FechaHora(QDate(1970, 1, 1), QTime(0, 1))},
    };
    // The cases share one r, so values left by a row would show in the next: family 7, family 20
    // and status 3 are each followed by a row that expects 0 in that field.
    for (const auto& c : casos) {
        ASSERT_EQ(DecodificarRegistro(c.lector, bytes(c.registro), static_cast<int>(c.registro.size()), r),
                  ResultadoRegistro::Aceptado)
            << c.nombre;
        EXPECT_EQ(r.punto, c.punto) << c.nombre;
        EXPECT_EQ(r.familia, c.familia) << c.nombre;
        EXPECT_EQ(r.status, c.status) << c.nombre;
        EXPECT_EQ(r.fechahoragmt, c.gmt) << c.nombre;
    }
}

TEST(Registros, Comprimidos)
{
    // The decoder keeps the base time and the last point between calls, so the records must go
    // through one object in this order, starting with a full one.
    DecodificadorComprimido d;
    TLectura r;
    int longitud = 0;
    // First, full record: 2017-09-20 12:00:00 GMT, point 300.
    ASSERT_EQ(d.primero(bytes(prueba::Hex("4058c2592c01")), 6, r, longitud), ResultadoRegistro::Aceptado);
    // The length used is handed back so that a caller can step to the next record, whose size
    // depends on its type.
    EXPECT_EQ(longitud, 6);
    const QDateTime base = FechaHora(QDate(2017, 9, 20), QTime(12, 0));
    EXPECT_EQ(r.fechahoragmt, base);
    EXPECT_EQ(r.punto, 300);

    // The top three bits of the first byte give the type and its low five bits extend the next
    // byte. 21 05 is type 1 with 0x105 = 261 minutes. In type 4 the low four bits of that number
    // go to the point: 82 13 gives 0x213, so 0x21 = 33 minutes and 3 * 65536 added to 1000.
    const struct {
        const char* nombre;
        QByteArray registro;
        ResultadoRegistro resultado;
        int longitud;
        qint64 punto;
        qint64 minutos;
    } casos[] = {
        {"tipo 1: c=0x21, 261 minutos", prueba::Hex("210507"), ResultadoRegistro::Aceptado, 3, 7, 261},
        {"tipo 3 toma el punto anterior", prueba::Hex("6002"), ResultadoRegistro::Aceptado, 2, 7, 2},
        {"tipo 2", prueba::Hex("4003e803"), ResultadoRegistro::Aceptado, 4, 1000, 3},
        {"tipo 4", prueba::Hex("8213e803"), ResultadoRegistro::Aceptado, 4, 1000 + 3 * 65536, 33},
        {"tipo 1 sin punto se descarta", prueba::Hex("200100"), ResultadoRegistro::Descartado, 3, 0, 1},
        {"tipo 6 inválido", prueba::Hex("c0"), ResultadoRegistro::Invalido, 0, 0, 0},
        {"incompleto", prueba::Hex("40"), ResultadoRegistro::Incompleto, 4, 0, 0},
    };
    for (const auto& c : casos) {
        // The length is checked for refused records too: a discarded one reports its 3 bytes and
        // can be stepped over, a truncated type 2 reports the 4 bytes it needs, and an invalid
        // type reports 0.
        EXPECT_EQ(d.siguiente(bytes(c.registro), static_cast<int>(c.registro.size()), r, longitud), c.resultado)
            << c.nombre;
        EXPECT_EQ(longitud, c.longitud) << c.nombre;
        if (c.resultado == ResultadoRegistro::Aceptado) {
            EXPECT_EQ(r.punto, c.punto) << c.nombre;
            // The minutes count from the last full record and not from the previous compressed
            // one: after the 261-minute case, the next is expected at base + 2 minutes.
            EXPECT_EQ(r.fechahoragmt, SumarSegundos(base, c.minutos * 60)) << c.nombre;
        }
    }
    // A full record inside the walk changes the base time.
    ASSERT_EQ(d.siguiente(bytes(prueba::Hex("01c0e1e45a0500")), 7, r, longitud), ResultadoRegistro::Aceptado);
    // The first byte 01 is type 0 with 1 as the upper part of the point, so the low 16 bits, 5,
    // become 65541. This form takes seven bytes, one more than the record given to primero.
    EXPECT_EQ(r.punto, 5 + 65536);
    ASSERT_EQ(d.siguiente(bytes(prueba::Hex("200a09")), 3, r, longitud), ResultadoRegistro::Aceptado);
    EXPECT_EQ(r.fechahoragmt, SumarSegundos(FechaRegistro(bytes(prueba::Hex("c0e1e45a"))), 10 * 60));
}

// ---------------------------------------------------------------------------

class LecturasBD : public prueba::ConBaseDatos {
protected:
    // The tests write to globals such as instalacion and ajustes, so the state is reset both
    // before and after each one.
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        prueba::EstadoLimpio();
    }
    void TearDown() override
    {
        prueba::EstadoLimpio();
        prueba::ConBaseDatos::TearDown();
    }
};

TEST_F(LecturasBD, LecturasDeUnLectorBajoUnaSesion)
{
    // A Kor.Orva with 45 readings on a pty: read its header and its records
    // in blocks, store them, close the session.
    prueba::LectorSimulado sim;
    prueba::CabeceraSerie c;
    c.numero = 31;
    c.serie = "B8X4";
    QByteArray registros;
    // Reading 0 has time 0 to cover a clock at 1970; reading i is otherwise 10 * i minutes after
    // 2017-09-20 12:00. The point is 100 + i, which lets the stored rows be checked from their
    // order alone.
    for (int i = 0; i < 45; ++i)
        registros += prueba::RegistroOrva(i == 0 ? 0 : 1505908800u + i * 600, 100 + i);
    // Offset 8 * 7 + 7 = 63 is the last byte, the checksum, of the record with index 7, which is
    // the eighth and so has order 8.
    registros[8 * 7 + 7] = static_cast<char>(registros.at(8 * 7 + 7) ^ 1);   // one bad record
    sim.ponerMemoria(prueba::ImagenLectorSerie(c, registros, 8));
    ASSERT_TRUE(prueba::ConectarEnlace(sim, false));
    instalacion.utc = 1;
    ajustes.cambiar_utc = true;

    qint64 capid = 0;
    ASSERT_TRUE(IniciaTransCaptura(capid, 'S'));
    ContextoCaptura ctx(db());
    ctx.capid = capid;
    int refrescos = 0;
    ctx.refrescarLecturas = [&] { ++refrescos; };
    // The header has to be received first: IdentificarModeloSerie takes no data argument, and
    // ctx.lector gets from it the start, end and record length that drive the loop below.
    ASSERT_TRUE(LeerPaqueteDatos(0, 50, false));
    ASSERT_TRUE(IdentificarModeloSerie(ctx));
    ctx.lector.orden = 1;
    // The 45 records fill 360 bytes, read as blocks of 240 and 120. Since 240 is a multiple of the
    // 8-byte record, no record is split between blocks. Both blocks arrive in serie_in, so one
    // must be treated before the next is requested.
    for (int dir = ctx.lector.inic; dir < ctx.lector.ptr;) {
        const int bloque = std::min(240, ctx.lector.ptr - dir);
        ASSERT_TRUE(LeerPaqueteDatos(static_cast<quint16>(dir), bloque, false));
        for (int k = 0; k + ctx.lector.longreg <= bloque; k += ctx.lector.longreg)
            TratarRegistro(ctx, serie_in.info + 1 + k, bloque - k);
        dir += bloque;
    }
    // Confirmar runs before the session is closed, so that the session's count and rcs cover the
    // readings still to be confirmed.
    EXPECT_TRUE(ctx.Confirmar());
    EXPECT_EQ(ctx.lector.chk, 1);
    EXPECT_EQ(ctx.cuentaErrores('S'), 1);
    // The order starts at 1 and moves on for all 45 records, including the damaged one, which
    // leaves a gap at 8 in the table.
    EXPECT_EQ(ctx.lector.orden, 46);
    EXPECT_EQ(refrescos, 2);
    EXPECT_EQ(ctx.lecturasGuardadas(), 44);
    EXPECT_EQ(ctx.lecturasNoGuardadas(), 0);
    FinalizaTransCaptura(capid, ctx.lector.numero, ctx.lector.nserie, ctx.lector.tipo, 'S', ctx.lector.nombre, true, false);

    QSqlQuery q = Ejecutar(db(), "select series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments "
                                 "from hcaps where id = ? order by rorder",
                           {capid});
    int filas = 0;
    while (Siguiente(q)) {
        ++filas;
        const QDateTime gmt = FechaHoraBD(q.value(2));
        const int orden = q.value(3).toInt();
        EXPECT_NE(orden, 8);   // the bad record is not stored, but its order is used
        EXPECT_EQ(TextoBD(q.value(0)), "B8X4");
        EXPECT_EQ(q.value(1).toInt(), 31);
        EXPECT_EQ(q.value(6).toLongLong(), 100 + orden - 1);
        EXPECT_EQ(TextoBD(q.value(7)), "F");
        // The row's check value is recomputed from the series, reader, point and GMT time as they
        // came back from the database, so a change in any of these on the way in would show.
        EXPECT_EQ(q.value(8).toInt(), CalcularRCS("B8X4", 31, 100 + orden - 1, gmt));
        EXPECT_TRUE(q.value(9).isNull());
        // The base offset is instalacion.utc = 1, plus one hour in summer because cambiar_utc is
        // set. A summer reading at 12:10 GMT is stored with utc 2 and local time 14:10.
        const int utc = 1 + (EsVeranoHG(gmt) ? 1 : 0);
        EXPECT_EQ(q.value(4).toInt(), utc);
        EXPECT_EQ(FechaHoraBD(q.value(5)), SumarSegundos(gmt, utc * 3600));
        if (orden == 1) {
            // Four-digit years: a 1970 reading stays in 1970.
            EXPECT_EQ(gmt, FechaHora(QDate(1970, 1, 1)));
        } else {
            EXPECT_EQ(gmt, SumarSegundos(FechaHora(QDate(2017, 9, 20), QTime(12, 0)), (orden - 1) * 600));
        }
    }
    EXPECT_EQ(filas, 44);
    QSqlQuery s = Ejecutar(db(), "select readcount, rcs, success, series, reader, readertype, readername from caps where id = ?",
                           {capid});
    ASSERT_TRUE(Siguiente(s));
    EXPECT_EQ(s.value(0).toInt(), 44);
    int n = 0;
    EXPECT_EQ(s.value(1).toInt(), VerificarRCSCaptura(capid, n));
    // Without this, a session value of 0 on both sides would pass the comparison above.
    EXPECT_NE(s.value(1).toInt(), 0);
    EXPECT_EQ(TextoBD(s.value(2)), "T");
    EXPECT_EQ(TextoBD(s.value(3)), "B8X4");
    EXPECT_EQ(s.value(4).toInt(), 31);
    EXPECT_EQ(TextoBD(s.value(5)), "V5");
    EXPECT_EQ(TextoBD(s.value(6)), "Lector 31");
}

TEST_F(LecturasBD, EstadoComoComentarioYMismaLecturaActualiza)
{
    ContextoCaptura ctx(db());
    ctx.capid = 0;
    ctx.lector = lectorDe("NP", 12, 50, 0x40);
    ctx.lector.nserie = "ST01";
    ctx.lector.numero = 5;
    ctx.lector.orden = 1;
    ctx.lectura.fechahoragmt = FechaHora(QDate(2020, 2, 3), QTime(4, 5, 6));
    ctx.lectura.punto = 77;
    // A status other than 0 is written as text in comments; with status 0 the column stays null.
    // The two readings share their time and differ in order, so they make two rows.
    ctx.lectura.status = 12;
    ASSERT_TRUE(ctx.GuardarLectura());
    ctx.lectura.status = 0;
    ctx.lectura.punto = 78;
    ASSERT_TRUE(ctx.GuardarLectura());
    ASSERT_TRUE(ctx.Confirmar());
    EXPECT_EQ(ctx.lector.orden, 3);
    QSqlQuery q = Ejecutar(db(), "select rorder, comments, button from hcaps where series = 'ST01' order by rorder");
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(1)), "12");
    ASSERT_TRUE(Siguiente(q));
    EXPECT_TRUE(q.value(1).isNull());

    // The same reading (series, reader, local time, order) written again updates its row.
    ctx.lector.orden = 2;
    // GuardarLectura had moved the order on to 3. Setting it back to 2 repeats the key of the
    // second row, whose button goes from 78 to 99 while the count stays at 2.
    ctx.lectura.punto = 99;
    ASSERT_TRUE(ctx.GuardarLectura());
    ASSERT_TRUE(ctx.Confirmar());
    EXPECT_EQ(ValorUnico(db(), "select count(*) from hcaps where series = 'ST01'").toInt(), 2);
    EXPECT_EQ(ValorUnico(db(), "select button from hcaps where series = 'ST01' and rorder = 2").toLongLong(), 99);
}

TEST_F(LecturasBD, LecturaNoGuardadaCuentaComoFallo)
{
    ContextoCaptura ctx(db());
    QStringList registro;
    ctx.registro = &registro;
    ctx.lector.numero = 8;
    ctx.lector.orden = 1;
    ctx.lectura.punto = 1;
    ctx.lectura.fechahoragmt = FechaHora(QDate(2021, 5, 6), QTime(7, 8, 9));
    ctx.lector.nserie = "OK01";
    ctx.GuardarLectura();
    ctx.lector.nserie = "DEMASIADO LARGA";   // does not fit series
    ctx.GuardarLectura();
    ctx.lector.nserie = "OK01";
    ctx.lectura.fechahoragmt = QDateTime();  // no time
    // A reading without a time is refused at once. The result of the calls around it is left
    // unchecked here; their outcome is read from the counters after Confirmar.
    EXPECT_FALSE(ctx.GuardarLectura());
    ctx.lectura.fechahoragmt = FechaHora(QDate(2021, 5, 6), QTime(7, 9, 9));
    ctx.GuardarLectura();
    // One failure is enough for Confirmar to return false, yet the two good readings, before and
    // after the bad ones, are kept. Four attempts move the order from 1 to 5, whether stored or
    // not.
    EXPECT_FALSE(ctx.Confirmar());
    EXPECT_EQ(ctx.lecturasGuardadas(), 2);
    EXPECT_EQ(ctx.lecturasNoGuardadas(), 2);
    EXPECT_EQ(ctx.lector.orden, 5);
    EXPECT_EQ(ValorUnico(db(), "select count(*) from hcaps where reader = 8").toInt(), 2);
    EXPECT_EQ(registro.size(), 2);
    EXPECT_TRUE(registro.first().startsWith("Error: "));
}

TEST_F(LecturasBD, LectoresNuevosPorTipo)
{
    ContextoCaptura ctx(db());
    ctx.lector.nserie = "DP01";
    ctx.lector.numero = 7;
    ctx.lector.tipo = "U5";
    ctx.lector.version = 71;
    // The series and number are not in readers yet, so a row is added, named after the type and
    // number, and the name is appended to AltaLectores behind a line break.
    ctx.ActualizarDatosLector();
    EXPECT_EQ(ctx.lector.nombre, "Depot 7");
    EXPECT_EQ(ctx.AltaLectores, "\r\nDepot 7");
    EXPECT_EQ(TextoBD(ValorUnico(db(), "select version from readers where series = 'DP01' and code = 7")), "7,10");
    // The version is held in tenths and printed with two decimals and a comma: 71 gives 7,10 and 5
    // gives 0,50.
    EXPECT_EQ(TextoVersionLector(5), "0,50");
}
