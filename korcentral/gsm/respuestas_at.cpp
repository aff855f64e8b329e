/*
 * Each function here takes the text of a modem reply and cuts one value out of it, by fixed
 * character positions or between quotes and commas. They share no state beyond two separator
 * constants, so no order of calls is imposed inside. The upper-case maker name from
 * FabricanteDeCGMI is what FabricanteAceptado, IntentosPinDe and IntentosPukDe compare exactly.
 * The two operator readers do not call NormalizarOperador, so the caller has to pass their result
 * through it. A reply that does not fit gives an empty string or a negative number, with
 * exceptions noted below.
 */
#include "korcentral/gsm/respuestas_at.h"

#include <QStringList>

namespace central {

namespace {
const QString kComillaComa = QStringLiteral("\",");
const QString kComaComilla = QStringLiteral(",\"");
}  // namespace

QString FabricanteDeCGMI(const QString& cadAnt)
{
    const QString up = cadAnt.toUpper();
    for (const char* f : {"WAVECOM", "SIMCOM", "TELIT", "QUECTEL"})
        if (up.contains(QLatin1String(f)))
            return QString::fromLatin1(f);
    return {};
}

bool FabricanteAceptado(const QString& fabricante, bool modoDesarrollo)
{
    if (fabricante == QLatin1String("WAVECOM") || fabricante == QLatin1String("SIMCOM"))
        return true;
    return modoDesarrollo && (fabricante == QLatin1String("TELIT") || fabricante == QLatin1String("QUECTEL"));
}

ModeloFirmware ModeloDeCGMR(const QString& cadAnt)
{
    ModeloFirmware r;
    r.firmware = cadAnt;
    const QString up = cadAnt.toUpper();
    static const struct {
        const char* texto;
        const char* modelo;
    } modelos[] = {{"Q2406B", "WISMO"}, {"FSU001", "SUPREME"}, {"SIM300C", "300C"}, {"SIM300D", "300D"}};
    // The search runs on the upper-case copy but the cut on cadAnt, which keeps the firmware's own
    // case. "641b09gg.Q2406B" matches at 9, so left(8) gives "641b09gg" and drops the dot. With a
    // match at 0, qMax matters: left(-1) would return the whole reply.
    for (const auto& m : modelos) {
        const int i = up.indexOf(QLatin1String(m.texto));
        if (i >= 0) {
            r.modelo = QString::fromLatin1(m.modelo);
            // The firmware is what comes before the model and its separator.
            QString f = cadAnt.left(qMax(0, i - 1));
            const int rev = f.indexOf(QLatin1String("Revision:"));
            if (rev >= 0)
                f.remove(rev, 9);
            r.firmware = f.trimmed();
            return r;
        }
    }
    const QString m66 = QStringLiteral("REVISION: M66");
    const int i = up.indexOf(m66);
    if (i >= 0) {
        r.modelo = QStringLiteral("M66");
        QString f = cadAnt;
        // Only the marker is taken out and the text on both sides stays: "Revision: M66FAR01"
        // gives "FAR01".
        f.remove(i, m66.size());
        r.firmware = f.trimmed();
    }
    return r;
}

QString NumeroDeCPBR(const QString& cadAnt)
{
    if (!cadAnt.startsWith(QLatin1String("+CPBR: 1,\"")))
        return {};
    // The prefix checked above is 10 characters long, so the number starts at index 10. In +CPBR:
    // 1,"12345",129 the closing quote is at 15 and five characters are taken; an empty number puts
    // it at 10 and is refused.
    const int fin = cadAnt.indexOf(kComillaComa);
    if (fin <= 10)
        return {};
    return cadAnt.mid(10, fin - 10).trimmed();
}

QString NumeroDeCNUM(const QString& cadAnt)
{
    // The number is the first quoted field that follows a comma, so a quoted name before it is
    // passed over. An empty number leaves fin at 0 and returns empty.
    const int ini = cadAnt.indexOf(kComaComilla, 1);
    if (ini < 1)
        return {};
    const QString resto = cadAnt.mid(ini + 2);
    const int fin = resto.indexOf(kComillaComa);
    if (fin < 1)
        return {};
    return resto.left(fin).trimmed();
}

QString OperadorDeCSPN(const QString& cadAnt)
{
    if (!cadAnt.startsWith(QLatin1String("+CSPN: \"")))
        return {};
    // The name starts at index 8 and the search at 9, so a name needs at least one character. It
    // is returned untrimmed.
    const int fin = cadAnt.indexOf(kComillaComa, 9);
    if (fin < 9)
        return {};
    return cadAnt.mid(8, fin - 8);
}

QString OperadorDeCOPS(const QString& cadAnt)
{
    // A reply such as "+COPS: 0" has 8 characters and carries no operator name.
    if (cadAnt.size() <= 9)
        return {};
    const int ini = cadAnt.indexOf(kComaComilla);
    if (ini < 0)
        return {};
    QString resto = cadAnt.mid(ini + 2);
    const int comilla = resto.indexOf(QLatin1Char('"'));
    resto = comilla >= 0 ? resto.left(comilla) : resto.left(resto.size() - 1);
    return resto.trimmed();
}

QString NormalizarOperador(const QString& operador)
{
    const QString o = operador.trimmed().toUpper();
    if (o.contains(QLatin1String("AMENA")) || o.contains(QLatin1String("RETEVISION")))
        return QStringLiteral("ORANGE");
    return o;
}

QString CentroDeCSCA(const QString& cad, const QString& cadAnt)
{
    // The final OK has to have arrived too, so that a reply cut short is not taken for a centre.
    if (!cad.startsWith(QLatin1String("OK")) || cadAnt.size() <= 9 || !cadAnt.startsWith(QLatin1String("+CSCA:")))
        return {};
    const int ini = cadAnt.indexOf(QLatin1Char('"'));
    if (ini < 0)
        return {};
    // The comma after the closing quote is required. In +CSCA: "+3460",145 the quotes are at 7 and
    // 13, which leaves the five characters between them.
    const int fin = cadAnt.indexOf(kComillaComa, ini + 1);
    if (fin < 0)
        return {};
    return cadAnt.mid(ini + 1, fin - ini - 1).trimmed();
}

QString IccidDeRespuesta(const QString& respuesta, bool telit)
{
    // Six characters is the length of "#CCID:". This branch does not check the length of what
    // remains.
    if (telit)
        return respuesta.mid(6).trimmed();
    QString t = respuesta.trimmed();
    const int a = t.indexOf(QLatin1Char('"'));
    if (a >= 0) {
        const int b = t.indexOf(QLatin1Char('"'), a + 1);
        t = b > a ? t.mid(a + 1, b - a - 1) : t.mid(a + 1);
    }
    // The length is what turns away error texts and other replies; the characters themselves are
    // not checked.
    return (t.size() == 19 || t.size() == 20) ? t : QString();
}

int RegistroDeCREG(const QString& cadAnt)
{
    // Reads a single digit right after the first comma: "+CREG: 0,1" gives 1. A blank there gives
    // -1.
    const int coma = cadAnt.indexOf(QLatin1Char(','));
    if (coma < 0 || coma + 1 >= cadAnt.size() || !cadAnt.at(coma + 1).isDigit())
        return -1;
    return cadAnt.at(coma + 1).digitValue();
}

int SenalDeCSQ(const QString& cadAnt)
{
    if (!cadAnt.startsWith(QLatin1String("+CSQ")))
        return -1;
    const int coma = cadAnt.indexOf(QLatin1Char(','));
    // The value starts at index 6, after "+CSQ: ". In "+CSQ: 17,0" the comma is at 8, so two
    // characters are read.
    const QString v = (coma >= 6 ? cadAnt.mid(6, coma - 6) : cadAnt.mid(6)).trimmed();
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : 0;
}

QString NumeroDeCCFC(const QString& cadAnt)
{
    if (!cadAnt.startsWith(QLatin1String("+CCFC: 1,1")))
        return {};
    // Index 12 is just past the opening quote of +CCFC: 1,1,"12345",129. If the reply ends before
    // that, mid returns an empty string.
    const QString resto = cadAnt.mid(12);
    const int fin = resto.indexOf(QLatin1Char('"'));
    return (fin >= 0 ? resto.left(fin) : resto).trimmed();
}

QString NumeroLlamada(const QString& cadAnt)
{
    const int a = cadAnt.indexOf(QLatin1Char('"'));
    if (a >= 0) {
        const int b = cadAnt.indexOf(QLatin1Char('"'), a + 1);
        if (b > a) {
            const QString n = cadAnt.mid(a + 1, b - a - 1).trimmed();
            if (!n.isEmpty())
                return n;
        }
    }
    // Reached when the quotes are missing or hold nothing, so an unquoted number is still found by
    // its place.
    const QStringList campos = cadAnt.split(QLatin1Char(','));
    if (campos.size() >= 6)
        return QString(campos.at(5)).remove(QLatin1Char('"')).trimmed();
    return {};
}

bool LlamadaDeDatos(const QString& cadAnt)
{
    // After the loop pos is the third comma, and the mode is the character that follows: "+CLCC:
    // 1,1,4,1,0" is a data call.
    int pos = -1;
    for (int n = 0; n < 3; ++n) {
        pos = cadAnt.indexOf(QLatin1Char(','), pos + 1);
        if (pos < 0)
            return false;
    }
    return pos + 1 < cadAnt.size() && cadAnt.at(pos + 1) == QLatin1Char('1');
}

int PinDeCPIN(const QString& respuesta, int actual)
{
    // ERROR is tested first and wins over anything else in the reply. The tests look for contained
    // text, so "SIM PIN2" also counts as PIN.
    if (respuesta.contains(QLatin1String("ERROR")))
        return 0;
    if (respuesta.contains(QLatin1String("+CPIN: READY")))
        return 1;
    if (respuesta.contains(QLatin1String("+CPIN: SIM PUK")))
        return -2;
    if (respuesta.contains(QLatin1String("+CPIN: SIM PIN")))
        return -1;
    if (respuesta.contains(QLatin1String("+CPIN: SIM BLOCK")))
        return -4;
    return actual;
}

int IntentosPinDe(const QString& fabricante, const QString& cadAnt)
{
    // Index of the first counter: 8 after "+CPINC: ", 7 after "+SPIC: ".
    const int pos = fabricante == QLatin1String("WAVECOM") ? 8 : fabricante == QLatin1String("SIMCOM") ? 7 : -1;
    if (pos < 0 || pos >= cadAnt.size() || !cadAnt.at(pos).isDigit())
        return -1;
    return cadAnt.at(pos).digitValue();
}

int IntentosPukDe(const QString& fabricante, const QString& cadAnt)
{
    const int pos = fabricante == QLatin1String("WAVECOM") ? 12 : fabricante == QLatin1String("SIMCOM") ? 11 : -1;
    if (pos < 0)
        return -1;
    // The counter may have one or two digits. In "+CPINC: 3,3,10,10" index 12 gives "10"; for a
    // single digit the comma caught with it becomes a blank and is trimmed.
    const QString t = cadAnt.mid(pos, 2).replace(QLatin1Char(','), QLatin1Char(' ')).trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok ? n : -1;
}

}  // namespace central
