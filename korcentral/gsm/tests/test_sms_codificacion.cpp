// The encodings of an outgoing SMS, without a port: the substitution table,
// the digits of a phone, the septet packing, the PDU of SMS-SUBMIT and the
// bodies of both modes (characters, control characters, over-long texts).
#include "korcentral/gsm/sms_pdu.h"

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {
QString HexSMS(const QByteArray& b) { return QString::fromLatin1(b.toHex().toUpper()); }
QString Codigos(std::initializer_list<int> c)
{
    QString r;
    for (int x : c)
        r += QChar(x);
    return r;
}
}  // namespace

TEST(CodificacionSMS, CaracterGSMSustituyeSoloSuTabla)
{
    const struct {
        int entrada, salida;
    } casos[] = {
        {'[', '('}, {'{', '('}, {']', ')'}, {'}', ')'}, {128, 'e'}, {165, 3}, {170, 'a'}, {183, '-'},
        {186, 'o'}, {195, 196}, {213, 214}, {227, 228}, {245, 246},
        // Unchanged.
        {'A', 'A'}, {'@', '@'}, {'$', '$'}, {241, 241}, {0, 0}, {255, 255},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CaracterGSM(static_cast<quint8>(c.entrada)), c.salida) << c.entrada;
}

TEST(CodificacionSMS, SoloDigitos)
{
    EXPECT_EQ(SoloDigitos(QStringLiteral("+34 600-11.22 33")), QStringLiteral("34600112233"));
    EXPECT_EQ(SoloDigitos(QStringLiteral("abc")), QString());
    EXPECT_EQ(SoloDigitos(QStringLiteral("٣4")), QStringLiteral("4"));   // only ASCII digits
}

TEST(CodificacionSMS, EmpaquetarSeptetos)
{
    const struct {
        const char* nombre;
        QString texto;
        const char* hex;
        int septetos;
    } casos[] = {
        {"Hola", QStringLiteral("Hola"), "C8373B0C", 4},
        {"ocho caracteres: el octavo va en el septimo octeto", QStringLiteral("12345678"), "31D98C56B3DD70", 8},
        {"nueve", QStringLiteral("123456789"), "31D98C56B3DD7039", 9},
        {"codigos altos como #", Codigos({'(', 0xF1, 0xAC}), "A8D108", 3},
        {"vacio", QString(), "", 0},
    };
    for (const auto& c : casos) {
        const SeptetosEmpaquetados e = EmpaquetarSeptetos(c.texto);
        EXPECT_EQ(HexSMS(e.octetos), QString::fromLatin1(c.hex)) << c.nombre;
        EXPECT_EQ(e.septetos, c.septetos) << c.nombre;
    }
    // At most 255 octets; the count stays the text's.
    const SeptetosEmpaquetados largo = EmpaquetarSeptetos(QString(400, QLatin1Char('a')));
    EXPECT_EQ(largo.octetos.size(), 255);
    EXPECT_EQ(largo.septetos, 400);
}

TEST(CodificacionSMS, PDUDeSMSSubmit)
{
    const struct {
        const char* nombre;
        QString telefono, mensaje;
        QString hex;
        int longitud;
    } casos[] = {
        {"internacional, par", QStringLiteral("+34 600 11 22 33"), QStringLiteral("Hola"),
         QStringLiteral("0001000B914306102132F30000") + QStringLiteral("04") + QStringLiteral("C8373B0C"), 17},
        {"nacional, impar", QStringLiteral("600112233"), QStringLiteral("Hola"),
         QStringLiteral("000100098106102132F30000") + QStringLiteral("04") + QStringLiteral("C8373B0C"), 16},
        {"nacional, par", QStringLiteral("61234567"), QStringLiteral("A"), QStringLiteral("00010008811632547600000141"), 12},
    };
    for (const auto& c : casos) {
        const PDUSMS p = ConstruirPDUSMS(c.telefono, SeptetosSMSPDU(c.mensaje));
        EXPECT_EQ(p.hex, c.hex) << c.nombre;
        EXPECT_EQ(p.longitud, c.longitud) << c.nombre;
        // The TPDU is the hexadecimal text without the service-centre octet.
        EXPECT_EQ(p.hex.size() / 2 - 1, p.longitud) << c.nombre;
    }
}

// The same characters in both modes: a brace is a parenthesis in both, 'ñ'
// stays its 8-bit character in text mode and is '#' in PDU mode, the euro
// sign is 'e' in text mode and '#' in PDU mode.
TEST(CodificacionSMS, CaracteresEnCadaModo)
{
    const struct {
        const char* nombre;
        QString mensaje;
        QByteArray texto;       // bytes of text mode
        QString septetos;       // codes of PDU mode (before the packing)
    } casos[] = {
        {"llaves", QStringLiteral("{a}[b]"), "(a)(b)", QStringLiteral("(a)(b)")},
        {"eñe", QStringLiteral("ñ"), "\xF1", Codigos({0xF1})},
        {"euro", QStringLiteral("€"), "e", Codigos({0xAC})},
        {"ordinales y punto medio", QStringLiteral("1ª 2º ·"), "1a 2o -", QStringLiteral("1a 2o -")},
        {"tildes que el alfabeto no tiene", QStringLiteral("ãÕ"), "\xE4\xD6", Codigos({0xE4, 0xD6})},
        {"yen", QStringLiteral("¥"), "\x03", Codigos({3})},
        {"ASCII en otro codigo del alfabeto", QStringLiteral("@$_"), "@$_", Codigos({0, 2, 17})},
        {"ASCII de la tabla de extension", QStringLiteral("^\\|~"), "^\\|~",
         Codigos({27, 0x14, 27, 0x2F, 27, 0x40, 27, 0x3D})},
        {"acento grave", QStringLiteral("`"), "`", QStringLiteral("'")},
        {"controles fuera, CR y LF se quedan", QStringLiteral("a\x1A" "b\x1B" "c\r\nd\te"), "abc\r\nde",
         QStringLiteral("abc\r\nde")},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(CuerpoSMSTexto(c.mensaje), c.texto) << c.nombre;
        EXPECT_EQ(SeptetosSMSPDU(c.mensaje), c.septetos) << c.nombre;
    }
    // A 'ñ' packed in PDU mode arrives as '#'.
    EXPECT_EQ(HexSMS(EmpaquetarSeptetos(SeptetosSMSPDU(QStringLiteral("ñ"))).octetos), QStringLiteral("23"));
}

TEST(CodificacionSMS, TextoLargoSeCortaAUnSMS)
{
    bool cortado = false;
    EXPECT_EQ(CuerpoSMSTexto(QString(200, QLatin1Char('x')), &cortado).size(), kLongitudSMS);
    EXPECT_TRUE(cortado);
    EXPECT_EQ(CuerpoSMSTexto(QString(160, QLatin1Char('x')), &cortado).size(), kLongitudSMS);
    EXPECT_FALSE(cortado);

    EXPECT_EQ(SeptetosSMSPDU(QString(200, QLatin1Char('x')), &cortado).size(), kLongitudSMS);
    EXPECT_TRUE(cortado);
    // An escape pair that does not fit whole is left out whole.
    const QString casi = QString(159, QLatin1Char('x')) + QLatin1Char('^');
    EXPECT_EQ(SeptetosSMSPDU(casi, &cortado), QString(159, QLatin1Char('x')));
    EXPECT_TRUE(cortado);
    // The length octet always holds the count: 160 septets in 140 octets.
    const PDUSMS p = ConstruirPDUSMS(QStringLiteral("600112233"), SeptetosSMSPDU(QString(300, QLatin1Char('x'))));
    EXPECT_EQ(p.septetos, 160);
    EXPECT_EQ(p.longitud, 7 + 5 + 140);
}

}  // namespace prueba
