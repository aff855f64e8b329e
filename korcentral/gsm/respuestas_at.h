#pragma once
// Reading the replies of the terminal's identification, SIM, network and
// call commands. Each function gets the lines as the exchange left them
// (`cad`: last line, `cadAnt`: earlier lines) and returns what the terminal
// keeps; the character positions are the ones the modems answer with.
#include <QString>

namespace central {

// "AT+CGMI": "WAVECOM", "SIMCOM", "TELIT", "QUECTEL" (first found, any case), else empty.
QString FabricanteDeCGMI(const QString& cadAnt);
// The makers the terminal works with: WAVECOM and SIMCOM always, TELIT and
// QUECTEL only in developer mode.
bool FabricanteAceptado(const QString& fabricante, bool modoDesarrollo);

// "AT+CGMR": the model known by its firmware text (WISMO, SUPREME, 300C,
// 300D, M66; empty when unknown) and the firmware text.
struct ModeloFirmware {
    QString modelo;
    QString firmware;
};
ModeloFirmware ModeloDeCGMR(const QString& cadAnt);

// Own number: "AT+CPBR=1" (entry 1 of the "ON" phonebook) and "AT+CNUM".
QString NumeroDeCPBR(const QString& cadAnt);
QString NumeroDeCNUM(const QString& cadAnt);
// Operator: "AT+CSPN?" (SIMCOM) and "AT+COPS?"; the name as kept (trimmed,
// upper case, the operators that became ORANGE under that name).
QString OperadorDeCSPN(const QString& cadAnt);
QString OperadorDeCOPS(const QString& cadAnt);
QString NormalizarOperador(const QString& operador);
// SMS centre of "AT+CSCA?"; empty when the reply is not a complete one.
QString CentroDeCSCA(const QString& cad, const QString& cadAnt);
// SIM serial of "AT+CCID" / "AT#CCID" (TELIT); empty when the reply is not
// a serial (other makers: 19 or 20 characters).
QString IccidDeRespuesta(const QString& respuesta, bool telit);
// Registration of "AT+CREG?" (-1 when unreadable).
int RegistroDeCREG(const QString& cadAnt);
// Signal of "AT+CSQ" (0..31, 99 not detectable); -1 when the reply is not a
// "+CSQ" line; 0 when the value is not a number.
int SenalDeCSQ(const QString& cadAnt);
// Forwarding of "AT+CCFC=2,2": the number when no-reply forwarding is on.
QString NumeroDeCCFC(const QString& cadAnt);

// Incoming call of "AT+CLCC": the caller (between the first two quotes, else
// the sixth field) and whether it is a data call (mode 1).
QString NumeroLlamada(const QString& cadAnt);
bool LlamadaDeDatos(const QString& cadAnt);

// SIM situation of "AT+CPIN?" (1 ready, -1 PIN, -2 PUK, -4 blocked, 0 error);
// `actual` when the reply says none of these.
int PinDeCPIN(const QString& respuesta, int actual);
// Attempts left of "AT+CPINC" (WAVECOM) and "AT+SPIC" (SIMCOM); -1 unknown.
int IntentosPinDe(const QString& fabricante, const QString& cadAnt);
int IntentosPukDe(const QString& fabricante, const QString& cadAnt);

}  // namespace central
