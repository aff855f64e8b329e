/*
 * Turns a message into what the modem is given, along two separate paths. Text mode needs only
 * CuerpoSMSTexto. PDU mode runs SeptetosSMSPDU first and hands its septet string to
 * ConstruirPDUSMS, which packs it with EmpaquetarSeptetos and writes the hexadecimal. Both paths
 * drop control characters and substitute through CaracterGSM before counting towards kLongitudSMS.
 */
#include "korcentral/gsm/sms_pdu.h"

#include "platform/ansi.h"

namespace central {

quint8 CaracterGSM(quint8 codigo)
{
    switch (codigo) {
    case '[':
    case '{':
        return '(';
    case ']':
    case '}':
        return ')';
    case 128:
        return 'e';
    case 165:
        return 3;     // the default alphabet's yen sign
    case 170:
        return 'a';
    case 183:
        return '-';
    case 186:
        return 'o';
    // From here on, vowels with a tilde become the same vowel with a diaeresis, which the default
    // alphabet does have.
    case 195:
        return 196;
    case 213:
        return 214;
    case 227:
        return 228;
    case 245:
        return 246;
    default:
        return codigo;
    }
}

QString SoloDigitos(const QString& texto)
{
    QString r;
    // An explicit range instead of isDigit, which would accept digits of other scripts;
    // ConstruirPDUSMS copies these characters straight into the hexadecimal.
    for (const QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

SeptetosEmpaquetados EmpaquetarSeptetos(const QString& texto)
{
    SeptetosEmpaquetados r;
    r.septetos = static_cast<int>(texto.size());
    auto codigo = [&texto](qsizetype j) -> quint32 {
        // Past the end the code is 0, which fills the spare bits of the last octet.
        if (j >= texto.size())
            return 0;
        const ushort u = texto.at(j).unicode();
        return u >= 128 ? quint32('#') : quint32(u);
    };
    for (qsizetype j = 0; j < texto.size() && r.octetos.size() < 255; ++j) {
        const int s = static_cast<int>(j % 8);
        // The eighth septet already went whole into the upper bits of the previous octet, so 8
        // septets take 7 octets and 160 take 140.
        if (s == 7)
            continue;
        // The low bits of the next septet fill the top of this octet: "he" is 0x68 and 0x65, and
        // the first octet is 0x68 | 0x80 = 0xE8.
        const quint32 octeto = ((codigo(j) >> s) | (codigo(j + 1) << (7 - s))) & 0xFF;
        r.octetos += static_cast<char>(octeto);
    }
    return r;
}

namespace {
bool smsControlDescartado(uint codigo) { return codigo < 32 && codigo != '\r' && codigo != '\n'; }
}  // namespace

QByteArray CuerpoSMSTexto(const QString& mensaje, bool* cortado)
{
    QByteArray r;
    bool corte = false;
    const QByteArray ansi = TextoAnsi(mensaje);
    for (const char ch : ansi) {
        const auto b = static_cast<quint8>(ch);
        if (smsControlDescartado(b) || b == 127)
            continue;
        // Tested after the dropped characters, so 160 letters followed by a control character do
        // not count as cut.
        if (r.size() >= kLongitudSMS) {
            corte = true;
            break;
        }
        r += static_cast<char>(CaracterGSM(b));
    }
    if (cortado)
        *cortado = corte;
    return r;
}

QString SeptetosSMSPDU(const QString& mensaje, bool* cortado)
{
    QString r;
    bool corte = false;
    for (const QChar c : mensaje) {
        const uint u = c.unicode() & 0xFF;
        if (smsControlDescartado(c.unicode()) || c.unicode() == 127)
            continue;
        const quint8 g = CaracterGSM(static_cast<quint8>(u));
        QString s;
        switch (g) {
        // A one-character string holding code 0, not an empty one; it counts as a septet.
        case '@': s = QChar(0); break;
        case '$': s = QChar(2); break;
        case '_': s = QChar(17); break;
        case '^': s = QString(QChar(27)) + QChar(0x14); break;
        case '\\': s = QString(QChar(27)) + QChar(0x2F); break;
        case '|': s = QString(QChar(27)) + QChar(0x40); break;
        case '~': s = QString(QChar(27)) + QChar(0x3D); break;
        case '`': s = QStringLiteral("'"); break;
        default: s = QChar(g); break;
        }
        // An escape pair needs two places: at 159 septets a '^' ends the text there, even if
        // shorter characters follow.
        if (r.size() + s.size() > kLongitudSMS) {
            corte = true;
            break;
        }
        r += s;
    }
    if (cortado)
        *cortado = corte;
    return r;
}

PDUSMS ConstruirPDUSMS(const QString& telefono, const QString& septetos)
{
    PDUSMS p;
    // Looked at before SoloDigitos removes the '+'.
    const bool internacional = telefono.trimmed().startsWith(QLatin1Char('+'));
    const QString d = SoloDigitos(telefono);
    const SeptetosEmpaquetados ud = EmpaquetarSeptetos(septetos);
    // Only the low 8 bits are written, so a count above 255 would wrap.
    auto hex2 = [](int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); };
    QString h = QStringLiteral("00") + QStringLiteral("01") + QStringLiteral("00");
    h += hex2(static_cast<int>(d.size()));
    h += internacional ? QStringLiteral("91") : QStringLiteral("81");
    // "34612" becomes "4316F2". The length octet before it counts digits, 5, not octets.
    for (qsizetype i = 0; i < d.size(); i += 2) {
        // First digit in the low nibble, the second (or F) in the high one.
        h += (i + 1 < d.size() ? d.at(i + 1) : QLatin1Char('F'));
        h += d.at(i);
    }
    h += QStringLiteral("00") + QStringLiteral("00");
    h += hex2(ud.septetos);
    for (const char o : ud.octetos)
        h += hex2(static_cast<quint8>(o));
    p.hex = h;
    p.septetos = ud.septetos;
    // The 7 are the single octets: message type, reference, digit count, type of address,
    // protocol, coding and septet count. Five digits and "hello" give 7 + 3 + 5 = 15.
    p.longitud = 7 + static_cast<int>((d.size() + 1) / 2) + static_cast<int>(ud.octetos.size());
    return p;
}

}  // namespace central
