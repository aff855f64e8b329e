// Reading the terminal's replies: maker, model and firmware, numbers,
// operator, SMS centre, SIM serial, signal, forwarding, incoming calls, the
// SIM situation and the attempts left, as tables of replies.
#include "korcentral/core/cobertura_central.h"
#include "korcentral/gsm/respuestas_at.h"

#include <gtest/gtest.h>

namespace central {

// The maker taken from each reply, not the table's own text, goes on to the acceptance check, so a
// misread maker can fail both expectations. A reply that names no known maker gives an empty
// string, and that is refused even in developer mode.
TEST(RespuestasAT, FabricanteYAceptacion)
{
    struct Caso {
        const char* cgmi;
        const char* fabricante;
        bool normal;       // accepted outside developer mode
        bool desarrollo;   // accepted in developer mode
    } casos[] = {
        {"WAVECOM MODEM", "WAVECOM", true, true},
        {"SIMCOM_Ltd", "SIMCOM", true, true},
        {"Telit", "TELIT", false, true},
        {"Quectel", "QUECTEL", false, true},
        {"Generic Modems Inc.", "", false, false},
        {"", "", false, false},
    };
    for (const Caso& c : casos) {
        const QString f = FabricanteDeCGMI(QString::fromLatin1(c.cgmi));
        EXPECT_EQ(f, QString::fromLatin1(c.fabricante)) << c.cgmi;
        EXPECT_EQ(FabricanteAceptado(f, false), c.normal) << c.cgmi;
        EXPECT_EQ(FabricanteAceptado(f, true), c.desarrollo) << c.cgmi;
    }
}

// One firmware reply yields both values, and the cut differs by maker. "651b09gg.Q2406B ..." ends
// its firmware at the first dot, while "10.00.146" keeps its dots and gives no model. In
// "Revision:1008B02SIM300D32_SST" the firmware is "1008B0", without the "2" that stands before
// "SIM".
TEST(RespuestasAT, ModeloYFirmware)
{
    struct Caso {
        const char* cgmr;
        const char* modelo;
        const char* firmware;
    } casos[] = {
        {"651b09gg.Q2406B 1266500 011904 17:36", "WISMO", "651b09gg"},
        {"Revision:1008B02SIM300D32_SST", "300D", "1008B0"},
        {"Revision: M66FAR02A07", "M66", "FAR02A07"},
        {"10.00.146", "", "10.00.146"},
    };
    for (const Caso& c : casos) {
        const ModeloFirmware mf = ModeloDeCGMR(QString::fromLatin1(c.cgmr));
        EXPECT_EQ(mf.modelo, QString::fromLatin1(c.modelo)) << c.cgmr;
        EXPECT_EQ(mf.firmware, QString::fromLatin1(c.firmware)) << c.cgmr;
    }
}

TEST(RespuestasAT, NumerosOperadorCentroYSerie)
{
    EXPECT_EQ(NumeroDeCPBR(QStringLiteral("+CPBR: 1,\"+34600111222\",145,\"NUM. PROPIO\"")), QStringLiteral("+34600111222"));
    // Only entry 1 counts as the SIM's own number: the same number under index 2 gives nothing. Qt
    // compares a null and an empty string as equal, so these checks don't tell them apart.
    EXPECT_EQ(NumeroDeCPBR(QStringLiteral("+CPBR: 2,\"+34600111222\",145,\"X\"")), QString());
    // The first quoted field is an empty name, so the number has to come from the second one.
    EXPECT_EQ(NumeroDeCNUM(QStringLiteral("+CNUM: \"\",\"+34600111222\",145")), QStringLiteral("+34600111222"));
    EXPECT_EQ(NumeroDeCNUM(QStringLiteral("OK")), QString());

    EXPECT_EQ(OperadorDeCSPN(QStringLiteral("+CSPN: \"Movistar\",0")), QStringLiteral("Movistar"));
    // Two steps: the quoted name is cut out of the reply, then normalized. Two different names
    // become ORANGE; a name without such a replacement is trimmed and put in capitals, as "
    // vodafone ES" shows.
    EXPECT_EQ(NormalizarOperador(OperadorDeCOPS(QStringLiteral("+COPS: 0,0,\"Retevision Movil\""))), QStringLiteral("ORANGE"));
    EXPECT_EQ(NormalizarOperador(OperadorDeCOPS(QStringLiteral("+COPS: 0,0,\"Amena\""))), QStringLiteral("ORANGE"));
    EXPECT_EQ(NormalizarOperador(OperadorDeCOPS(QStringLiteral("+COPS: 0,0,\" vodafone ES\""))), QStringLiteral("VODAFONE ES"));
    EXPECT_EQ(OperadorDeCOPS(QStringLiteral("+COPS: 0")), QString());

    // The first argument decides whether the second is read: after "ERROR" even a well-formed
    // centre is dropped.
    EXPECT_EQ(CentroDeCSCA(QStringLiteral("OK"), QStringLiteral("+CSCA: \"+34609090909\",145")), QStringLiteral("+34609090909"));
    EXPECT_EQ(CentroDeCSCA(QStringLiteral("ERROR"), QStringLiteral("+CSCA: \"+34609090909\",145")), QString());

    // A serial of 19 or 20 digits is taken, bare or in quotes. The flag is true for the reply that
    // starts with "#CCID".
    EXPECT_EQ(IccidDeRespuesta(QStringLiteral("8934071234567890123"), false), QStringLiteral("8934071234567890123"));
    EXPECT_EQ(IccidDeRespuesta(QStringLiteral("+CCID: \"89340712345678901234\""), false), QStringLiteral("89340712345678901234"));
    EXPECT_EQ(IccidDeRespuesta(QStringLiteral("893407123456789012"), false), QString()) << "18 digits are no serial";
    EXPECT_EQ(IccidDeRespuesta(QStringLiteral("#CCID: 8934071234567890123"), true), QStringLiteral("8934071234567890123"));
}

TEST(RespuestasAT, RedSenalYDesvios)
{
    // The registration state is the second field, after the comma; -1 means that the reply held
    // none.
    EXPECT_EQ(RegistroDeCREG(QStringLiteral("+CREG: 0,1")), 1);
    EXPECT_EQ(RegistroDeCREG(QStringLiteral("+CREG: 0,5")), 5);
    EXPECT_EQ(RegistroDeCREG(QStringLiteral("")), -1);
    EXPECT_EQ(SenalDeCSQ(QStringLiteral("+CSQ: 20,0")), 20);
    EXPECT_EQ(SenalDeCSQ(QStringLiteral("+CSQ: 99,99")), 99);
    EXPECT_EQ(SenalDeCSQ(QStringLiteral("ERROR")), -1);
    // An unreadable value after the prefix gives 0, not the -1 of a failed reply, so it would
    // count as the weakest signal, 1%.
    EXPECT_EQ(SenalDeCSQ(QStringLiteral("+CSQ: xx,0")), 0);
    EXPECT_EQ(NumeroDeCCFC(QStringLiteral("+CCFC: 1,1,\"+34611000111\",145")), QStringLiteral("+34611000111"));
    EXPECT_EQ(NumeroDeCCFC(QStringLiteral("+CCFC: 0,1")), QString());

    // The percentages the low-coverage rule compares: the lowest signals
    // give 1 and 2 (3% is not among them), 31 gives 99.
    EXPECT_EQ(CoberturaPorcentaje(0), 1);
    EXPECT_EQ(CoberturaPorcentaje(1), 2);
    // Signal 2 lands exactly on 5, the minimum used in the terminal's coverage test, whereas
    // signal 1 gives 2 and falls below it.
    EXPECT_EQ(CoberturaPorcentaje(2), 5);
    EXPECT_EQ(CoberturaPorcentaje(31), 99);
    EXPECT_EQ(CoberturaPorcentaje(32), 100);
}

TEST(RespuestasAT, LlamadasYSIM)
{
    EXPECT_EQ(NumeroLlamada(QStringLiteral("+CLCC: 1,1,4,1,0,\"+34611222333\",129")), QStringLiteral("+34611222333"));
    // The fourth field tells the kind of call: 1 is data and 0 is not. The next reply differs in
    // that field alone.
    EXPECT_TRUE(LlamadaDeDatos(QStringLiteral("+CLCC: 1,1,4,1,0,\"+34611222333\",129")));
    EXPECT_FALSE(LlamadaDeDatos(QStringLiteral("+CLCC: 1,1,4,0,0,\"+34611222333\",129")));
    EXPECT_EQ(NumeroLlamada(QStringLiteral("+CLCC: 1,1,4,1,0,\"\",128")), QString()) << "a hidden caller";
    // The number is found without quotes too.
    EXPECT_EQ(NumeroLlamada(QStringLiteral("+CLCC: 1,1,4,1,0,611222333,129")), QStringLiteral("611222333"));

    struct Caso {
        const char* respuesta;
        int pin;
    } casos[] = {
        {"+CPIN: READY\r\nOK", 1},      {"+CPIN: SIM PIN", -1},      {"+CPIN: SIM PUK", -2},
        {"+CPIN: SIM BLOCK", -4},       {"+CME ERROR: 10", 0},       {"algo", 7},
    };
    // The 7 passed in is the value to return when the reply is not recognized. It matches no other
    // result in the table, so "algo" giving 7 proves that the fallback was used.
    for (const Caso& c : casos)
        EXPECT_EQ(PinDeCPIN(QString::fromLatin1(c.respuesta), 7), c.pin) << c.respuesta;

    EXPECT_EQ(IntentosPinDe(QStringLiteral("SIMCOM"), QStringLiteral("+SPIC: 3,3,10,10")), 3);
    EXPECT_EQ(IntentosPukDe(QStringLiteral("SIMCOM"), QStringLiteral("+SPIC: 3,3,10,10")), 10);
    // The four different counts show which fields are read: the PIN's attempts are the first, 1,
    // and the PUK's the third, 9.
    EXPECT_EQ(IntentosPinDe(QStringLiteral("WAVECOM"), QStringLiteral("+CPINC: 1,3,9,10")), 1);
    EXPECT_EQ(IntentosPukDe(QStringLiteral("WAVECOM"), QStringLiteral("+CPINC: 1,3,9,10")), 9);
    // The maker selects the format to read, so a reply that is valid for SIMCOM gives -1 under
    // TELIT. That -1 means unknown, which callers must keep apart from 0 attempts left.
    EXPECT_EQ(IntentosPinDe(QStringLiteral("TELIT"), QStringLiteral("+SPIC: 3,3,10,10")), -1);
    EXPECT_EQ(IntentosPinDe(QStringLiteral("SIMCOM"), QStringLiteral("ERROR")), -1);
}

}  // namespace central
