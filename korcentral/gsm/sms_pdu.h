#pragma once
// The encodings of an outgoing SMS, without a port: the character
// substitution the terminals apply, the text-mode body in the system's 8-bit
// character set, and the SMS-SUBMIT of PDU mode (7-bit default alphabet).
#include <QByteArray>
#include <QString>

namespace central {

// Longest text of one SMS: characters in text mode, septets in PDU mode.
// Longer texts are cut to it (the length octet of a PDU holds no more).
constexpr int kLongitudSMS = 160;

// The terminal's substitution of one 8-bit code ('[' and '{' become '(',
// the euro sign 'e', 'ª' 'a', ...); every other code comes back unchanged.
quint8 CaracterGSM(quint8 codigo);

// The digits '0' to '9' of the text, in order.
QString SoloDigitos(const QString& texto);

// Packed user data of the 7-bit default alphabet. The text is a string of
// codes (one character each); a code of 128 or more is sent as '#'. At most
// 255 octets; `septetos` is the number of characters of the text.
struct SeptetosEmpaquetados {
    QByteArray octetos;
    int septetos = 0;
};
SeptetosEmpaquetados EmpaquetarSeptetos(const QString& texto);

// The message as text mode sends it: Windows-1252 bytes after CaracterGSM,
// control characters dropped but CR and LF (a Ctrl-Z or ESC inside would end
// or cancel the prompt), at most kLongitudSMS characters. `cortado` tells
// whether the text was longer.
QByteArray CuerpoSMSTexto(const QString& mensaje, bool* cortado = nullptr);

// The message as PDU mode sends it: per character the low 8 bits of its
// value, control characters dropped but CR and LF, CaracterGSM, then the
// ASCII characters that the default alphabet keeps at another code get that
// code ('@' 0, '$' 2, '_' 17; '^', '\', '|', '~' through the extension
// table; '`' becomes an apostrophe). At most kLongitudSMS septets, never
// splitting an escape pair. The result is the septet string EmpaquetarSeptetos
// packs.
QString SeptetosSMSPDU(const QString& mensaje, bool* cortado = nullptr);

// The SMS-SUBMIT of a message to a phone, as the terminal sends it after
// "AT+CMGS=" + `longitud`: upper-case hexadecimal, starting with the
// service-centre octet "00" (the SIM's centre). The phone is reduced to its
// digits; a leading '+' gives type of address 91, else 81. `longitud` is the
// TPDU length in octets (without the service-centre octet).
struct PDUSMS {
    QString hex;
    int longitud = 0;
    int septetos = 0;
};
PDUSMS ConstruirPDUSMS(const QString& telefono, const QString& septetos);

}  // namespace central
