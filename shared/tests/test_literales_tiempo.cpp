/*
 * Pins down, with worked results, how dates, numbers and texts become SQL literals, check values,
 * reader clock bytes and screen texts, and how some of them are read back. The cases call the
 * functions directly with literal values, and fh builds the dates. Several functions depend on
 * state shared by the whole process: the CRC accumulator, the settings, the UTC offset, the
 * language code and Qt's default locale. A test therefore sets what it needs before the call. The
 * summer-time fixture also puts its settings back, while the name tests require that no language
 * file is loaded.
 */
#include "platform/ansi.h"
#include "shared/capturas.h"
#include "shared/crc16.h"
#include "shared/estado.h"
#include "shared/idioma_programa.h"
#include "shared/localizador.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
// The time defaults to midnight, so a case names just the fields it needs. The value goes through
// FechaHora, the same builder the SQL checks use for their base date.
QDateTime fh(int a, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    return FechaHora(QDate(a, m, d), QTime(h, n, s, ms));
}
}  // namespace

TEST(LiteralesSQL, FechasHorasYBooleanos)
{
    // Day and month go without leading zeros, while HoraSQL pads its three fields to two digits.
    EXPECT_EQ(FechaSQL(QDate(2017, 3, 5)), "5.3.2017");
    EXPECT_EQ(FechaSQL(QDate(2024, 12, 31)), "31.12.2024");
    // A null date and the program's base date both mean "no date" and give an empty literal.
    EXPECT_EQ(FechaSQL(QDate()), "");
    EXPECT_EQ(FechaSQL(FechaBase()), "");
    EXPECT_EQ(HoraSQL(QTime(8, 4, 9)), "08:04:09");
    EXPECT_EQ(HoraSQL(QTime(0, 0)), "00:00:00");
    // An invalid time is empty, but midnight is a real time and must still be written.
    EXPECT_EQ(HoraSQL(QTime()), "");
    EXPECT_EQ(FechaHoraSQL(false, fh(2017, 3, 5, 8, 4, 9, 120)), "5.3.2017 08:04:09");
    // The flag adds the milliseconds: 120 ms become ".120", and without it they are cut off.
    EXPECT_EQ(FechaHoraSQL(true, fh(2017, 3, 5, 8, 4, 9, 120)), "5.3.2017 08:04:09.120");
    EXPECT_EQ(FechaHoraSQL(false, FechaHora(FechaBase())), "");
    EXPECT_EQ(BooleanoSQL(true), "'T'");
    EXPECT_EQ(BooleanoSQL(false), "'F'");
    // Quotes are doubled one by one inside the outer pair, so the two before the x become four.
    EXPECT_EQ(TextoSQL("O'Donnell ''x"), "'O''Donnell ''''x'");
}

TEST(LiteralesSQL, NumerosConPuntoYRedondeoAlPar)
{
    // Spanish writes decimals with a comma. Making it the default locale shows that the literals
    // keep the point that SQL needs.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    // Exact halves go to the even digit: 2.5 gives 2, 3.5 gives 4, and -7.125, which a double
    // holds exactly, gives -7.12. Trailing zeros are dropped, so 12.50 is "12.5", and a value that
    // rounds away is a plain "0".
    const struct {
        int decimales;
        double valor;
        const char* esperado;
    } casos[] = {
        {2, 1234.567, "1234.57"}, {2, 0, "0"},     {0, 2.5, "2"},       {0, 3.5, "4"},       {2, 12.50, "12.5"},
        {2, -7.125, "-7.12"},     {3, 0.0004, "0"}, {0, 1234567.0, "1234567"}, {4, 0.1, "0.1"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(NumeroSQL(c.decimales, c.valor), c.esperado) << c.valor << " con " << c.decimales;
}

TEST(Crc16, ArcDeLaCadenaDeComprobacionYAcumulador)
{
    EXPECT_EQ(Crc16Arc("123456789"), 0xBB3D);
    // The accumulator is global and goes on from its last value, so it must be zeroed before a new
    // run. Fed byte by byte it must reach the same result as the one-call form.
    crc16_acumulado = 0;
    for (char c : QByteArray("123456789"))
        ActualizarCRC16(static_cast<quint8>(c));
    EXPECT_EQ(crc16_acumulado, 0xBB3D);
}

TEST(Crc16, ValorDeComprobacionDeUnaLectura)
{
    const QDateTime t = fh(2017, 3, 5, 8, 4, 9);
    // The reading's text has no separators and dates without leading zeros.
    EXPECT_EQ(CalcularRCS("A7", 12, 345, t), Crc16Arc("A7125.3.2017 08:04:09345"));
    EXPECT_EQ(CalcularRCS("A7", 12, 345, t), CalcularRCS("A7", 12, 345, t));
    // From here one input changes at a time, down to a single second of the date, and the check
    // value must change with it.
    EXPECT_NE(CalcularRCS("A7", 12, 345, t), CalcularRCS("A7", 12, 346, t));
    EXPECT_NE(CalcularRCS("A7", 12, 345, t), CalcularRCS("A7", 13, 345, t));
    EXPECT_NE(CalcularRCS("A7", 12, 345, t), CalcularRCS("A8", 12, 345, t));
    EXPECT_NE(CalcularRCS("A7", 12, 345, t), CalcularRCS("A7", 12, 345, fh(2017, 3, 5, 8, 4, 8)));
    // The text is taken as Windows ANSI bytes.
    EXPECT_EQ(CalcularRCS(QStringLiteral("Ñ€"), 1, 1, t), Crc16Arc(TextoAnsi(QStringLiteral("Ñ€1") + "5.3.2017 08:04:09" + "1")));
}

TEST(Tiempo, CuentaDeDiasDesde1899)
{
    // Day 0 is 30 December 1899, so noon on 1 January 1900 is two days and a half, 2.5. The last
    // check sends a leap day through the double and back without losing its 123 ms.
    EXPECT_DOUBLE_EQ(DiasDesde1899(fh(1899, 12, 30)), 0.0);
    EXPECT_DOUBLE_EQ(DiasDesde1899(fh(1900, 1, 1, 12)), 2.5);
    EXPECT_EQ(FechaHoraDesdeDias(42799.25), fh(2017, 3, 5, 6));
    EXPECT_EQ(FechaHoraDesdeDias(DiasDesde1899(fh(2024, 2, 29, 23, 59, 58, 123))), fh(2024, 2, 29, 23, 59, 58, 123));
}

// Summer time depends on global settings, so the fixture keeps a copy of them, turns the change on
// with an offset of one hour, and restores them for the tests that follow.
class Verano : public ::testing::Test {
protected:
    void SetUp() override
    {
        guardado_ = ajustes;
        utc_ = instalacion.utc;
        ajustes.formulario_config_existe = true;
        ajustes.cambiar_utc = true;
        instalacion.utc = 1;
    }
    void TearDown() override
    {
        ajustes = guardado_;
        instalacion.utc = utc_;
    }
    AjustesCompartidos guardado_;
    int utc_ = 0;
};

TEST_F(Verano, CambiosDeMarzoYOctubreConDesfase)
{
    // In local time summer runs from 2:00 on 26 March to 3:00 on 29 October 2017. The HG form has
    // both limits an hour earlier, at 1:00 and 2:00, matching the offset of 1 set by the fixture.
    EXPECT_FALSE(EsVeranoHL(fh(2017, 3, 26, 1, 59)));
    EXPECT_TRUE(EsVeranoHL(fh(2017, 3, 26, 2, 0)));
    EXPECT_TRUE(EsVeranoHL(fh(2017, 10, 29, 2, 59)));
    EXPECT_FALSE(EsVeranoHL(fh(2017, 10, 29, 3, 0)));
    EXPECT_TRUE(EsVeranoHG(fh(2017, 3, 26, 1, 0)));
    EXPECT_FALSE(EsVeranoHG(fh(2017, 10, 29, 2, 0)));
    // With the change switched off even mid-August is not summer, in either form.
    ajustes.cambiar_utc = false;
    EXPECT_FALSE(EsVeranoHL(fh(2017, 8, 15, 12)));
    EXPECT_FALSE(EsVeranoHG(fh(2017, 8, 15, 12)));
}

TEST_F(Verano, RelojDeLectores)
{
    // The four cells are seconds since 1970, lowest byte first: 0x59C25840 is 1505908800, noon on
    // 20 September 2017. The second argument is added as hours, so 2 turns 12:00 into 14:00. The
    // text overload takes one byte from each character.
    EXPECT_EQ(BytesAFechaHora(CeldasReloj{0, 0, 0, 0}, 0), fh(1970, 1, 1));
    EXPECT_EQ(BytesAFechaHora(CeldasReloj{0x40, 0x58, 0xC2, 0x59}, 0), fh(2017, 9, 20, 12));
    EXPECT_EQ(BytesAFechaHora(CeldasReloj{0, 0, 0, 0x80}, 0), fh(1970, 1, 1, 1));   // negative count
    EXPECT_EQ(BytesAFechaHora(QString(QChar(0x40)) + QChar(0x58) + QChar(0xC2) + QChar(0x59), 2), fh(2017, 9, 20, 14));

    CeldasReloj c{};
    // Writing takes the offset off: 2:00 less one hour is 3600 seconds, 0x0E10, stored low byte
    // first.
    FechaASegundosReloj(1, c, fh(1970, 1, 1, 2));
    EXPECT_EQ(c, (CeldasReloj{0x10, 0x0E, 0, 0}));
    // In summer one more hour is taken off, and reading it back puts it on again.
    FechaASegundosReloj(0, c, fh(2017, 7, 1, 12));
    QDateTime leida;
    SegundosBufferAFecha(leida, 0, c.data());
    EXPECT_EQ(leida, fh(2017, 7, 1, 12));
}

TEST(Tiempo, TextosDeDuraciones)
{
    // Durations are fractions of a day, so this is one second.
    const double seg = 1.0 / 86400;
    // Hours do not wrap at 24: 1.5 days are 36h. The short form rounds to the nearest minute, so
    // 29 s are dropped, 30 s count as a minute and 59 min 30 s become 1h 00m. A negative value is
    // written as its size after "- ". At 0.99995 days, 4.32 s short of a full day, both forms give
    // 24h.
    const struct {
        double dias;
        const char* hhmm;
        const char* hhmmss;
    } casos[] = {
        {1.5, "36h 00m", "36h 00m 00s"},
        {0.5 + 29 * seg, "12h 00m", "12h 00m 29s"},
        {30 * seg, "0h 01m", "0h 00m 30s"},
        {59 * 60 * seg + 30 * seg, "1h 00m", "0h 59m 30s"},
        {-0.25, "- 6h 00m", "- 6h 00m 00s"},
        {0, "0h 00m", "0h 00m 00s"},
        {0.99995, "24h 00m", "24h 00m 00s"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(formato_hhmm(c.dias), c.hhmm) << c.dias;
        EXPECT_EQ(formato_hhmmss(c.dias), c.hhmmss) << c.dias;
    }
    // This one takes hours, not days: 0.75 h are 45 minutes. A negative value is shown as zero.
    EXPECT_EQ(horas_2_hhmm(2.75), "2h 45m");
    EXPECT_EQ(horas_2_hhmm(0.7), "0h 42m");
    EXPECT_EQ(horas_2_hhmm(-1), "0h 00m");
    // The limit is at 30 seconds: 29.999 s still round down, and a time close to midnight carries
    // into the next day.
    EXPECT_EQ(RedondearMinutos(fh(2017, 3, 5, 8, 59, 30)), fh(2017, 3, 5, 9, 0));
    EXPECT_EQ(RedondearMinutos(fh(2017, 3, 5, 8, 59, 29, 999)), fh(2017, 3, 5, 8, 59));
    EXPECT_EQ(RedondearMinutos(fh(2017, 3, 5, 23, 59, 45)), fh(2017, 3, 6, 0, 0));
}

TEST(Tiempo, NombresYTextos)
{
    // The call sets the program's name tables and Qt's default locale together. Month lists count
    // from 0, so index 2 is March, while weekdays count from 1, Monday, to 7, Sunday.
    NombresFechaPortugues();
    EXPECT_EQ(NombresFechaActuales().mesesLargos.at(2), QStringLiteral("Março"));
    EXPECT_EQ(NombreDiaSemana(7), "Domingo");
    EXPECT_EQ(QLocale().language(), QLocale::Portuguese);
    NombresFechaIngles();
    EXPECT_EQ(NombreDiaSemana(1), "Monday");
    idioma = "esp";
    AsignarNombresFecha();
    // These names have no accents, unlike those of NombreDiaLargo, which gives "Miércoles" for the
    // same day; the component name is in lower case as well.
    EXPECT_EQ(NombreDiaSemana(3), "Miercoles");
    EXPECT_EQ(NombreDiaCorto(1), "Lun");
    EXPECT_EQ(NombreComponenteDia(6), "sabado");
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    // With no language file loaded the program speaks Spanish, and so do its
    // dates, whatever language the computer's locale chose.
    ASSERT_FALSE(Localizer().LanguageLoaded());
    for (const char* codigo : {"por", "ing", "eng", "xyz"}) {
        idioma = codigo;
        AsignarNombresFecha();
        EXPECT_EQ(NombreDiaSemana(1), "Lunes") << codigo;
        EXPECT_EQ(NombresFechaActuales().mesesLargos.at(0), "Enero") << codigo;
        EXPECT_EQ(QLocale().language(), QLocale::Spanish) << codigo;
    }
    idioma = "esp";
    AsignarNombresFecha();
    EXPECT_EQ(TextoFecha(QDate(2026, 12, 15), "dd/MM/yy, ddd"), QStringLiteral("15/12/26, Mar"));
    // Quoted text is copied as it stands and a doubled quote inside it gives one, so 'd''Or'
    // becomes d'Or instead of being read as date fields.
    EXPECT_EQ(TextoFecha(QDate(2026, 9, 1), "dddd d 'de' MMMM 'd''Or' (MMM)"), QStringLiteral("Martes 1 de Septiembre d'Or (Sep)"));
    EXPECT_EQ(TextoFechaHora(QDateTime(QDate(2026, 12, 14), QTime(4, 17, 31)), "dd/MM/yy,ddd H:mm:ss"), QStringLiteral("14/12/26,Lun 4:17:31"));
    EXPECT_EQ(TextoFecha(QDate(), "dd/MM/yy"), QString());
    EXPECT_EQ(NombreMesLargo(12), "Diciembre");
    EXPECT_EQ(NombreMesCorto(1), "Ene");
    EXPECT_EQ(NombreDiaLargo(3), QStringLiteral("Miércoles"));
    EXPECT_EQ(NombreDiaAbreviado(7), "Dom");
    // Weekday 0 is outside 1 to 7 and gives an empty text.
    EXPECT_EQ(NombreDiaAbreviado(0), QString());

    // Accents go from the lower-case vowels shown; capitals, ñ and ç stay as they are.
    EXPECT_EQ(QuitarAcentos(QStringLiteral("áéíóú äü ÁÑñç")), QStringLiteral("aeiou au ÁÑñç"));
    EXPECT_EQ(PrimeraMayuscula("hOLA mUNDO"), "Hola mundo");
    EXPECT_EQ(PrimeraMayuscula(""), "");
    EXPECT_EQ(EntreSignosPregunta("Seguro"), QStringLiteral("¿Seguro?"));

    QDateTime lunes, domingo;
    // 3 January 2021 is a Sunday and still belongs to week 53 of 2020. The Monday and Sunday
    // returned keep the hour of the date passed in.
    EXPECT_EQ(SemanaDeFecha(lunes, domingo, fh(2021, 1, 3, 10)), 53);
    EXPECT_EQ(lunes, fh(2020, 12, 28, 10));
    EXPECT_EQ(domingo, fh(2021, 1, 3, 10));

    EXPECT_EQ(HexAEntero("1f"), 31);
    EXPECT_EQ(HexAEntero("1F"), 31);
    EXPECT_EQ(HexAEntero(""), 0);
    // Eight digits fill the 32 bits, so the result wraps to -1. An empty text is 0, but a wrong
    // digit throws.
    EXPECT_EQ(HexAEntero("FFFFFFFF"), -1);
    EXPECT_THROW(HexAEntero("G1"), ErrorConversion);
    const quint16 rom[8] = {0x01, 0xA2, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFE};
    // The bytes are written from last to first, two digits each, so the one at index 0 ends the
    // text.
    EXPECT_EQ(RomAHex(rom), "FE0706050403A201");
    // 31 stands at 100 %, and 15 gives 15 * 100 / 31 = 48. The values 1 and 99 both give 0 instead
    // of following that proportion.
    EXPECT_EQ(CoberturaPorcentaje(15), 48);
    EXPECT_EQ(CoberturaPorcentaje(99), 0);
    EXPECT_EQ(CoberturaPorcentaje(1), 0);
    EXPECT_EQ(CoberturaPorcentaje(31), 100);
    EXPECT_EQ(NormalizarVersion("4.1.12"), "04.01.12");
}

TEST(Tiempo, VersionDelPrograma)
{
    QString v;
    VersionPrograma(true, v);
    // Three dots mean four parts. The short form must be the same text without the last part.
    EXPECT_EQ(v.count('.'), 3) << v.toStdString();
    QString sinBuild;
    VersionPrograma(false, sinBuild);
    EXPECT_TRUE(v.startsWith(sinBuild + '.'));
    QString otro;
    VersionFichero("/etc/hostname", true, false, otro);
    EXPECT_TRUE(otro.isEmpty());
}
