/*
 * Reads a phone range and reduces it to its short form. The shape is checked first (one hyphen,
 * matching "+" signs, digits elsewhere), then the digits that vary are isolated and compared with
 * the same tail of the first number. A failed check returns 0 and leaves normalizado untouched.
 */
#include "korgestor/services/rango_telefonos.h"

namespace gestor {

namespace {

// 1 to 3 digits that read as a number other than 0.
bool rtDigitosVariables(const QString& v, int& valor)
{
    if (v.isEmpty() || v.size() > 3)
        return false;
    for (const QChar c : v)
        if (!c.isDigit())
            return false;
    valor = v.toInt();
    return valor != 0;
}

bool rtSoloDigitos(const QString& s)
{
    for (const QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

}  // namespace

int AnalizarRangoTelefonos(const QString& texto, QString& normalizado)
{
    if (texto.count(QLatin1Char('-')) != 1)
        return 0;
    const int guion = texto.indexOf(QLatin1Char('-'));
    const QString primero = texto.left(guion);
    const QString ultimo = texto.mid(guion + 1);
    if (primero.isEmpty() || ultimo.isEmpty())
        return 0;
    // Different lengths mark the short form, as in 1000-9; equal lengths are taken as two whole
    // numbers.
    const bool corto = primero.size() != ultimo.size();
    int valor = 0;
    if (corto && !rtDigitosVariables(ultimo, valor))
        return 0;
    if (texto.contains(QLatin1Char('+'))) {
        const int mas = texto.count(QLatin1Char('+'));
        if (corto) {
            if (mas != 1 || !primero.startsWith(QLatin1Char('+')))
                return 0;
        } else if (mas != 2 || !primero.startsWith(QLatin1Char('+')) || !ultimo.startsWith(QLatin1Char('+'))) {
            return 0;
        }
    }
    // Past the optional leading "+", both parts are plain digits.
    const QString cifrasPrimero = primero.startsWith(QLatin1Char('+')) ? primero.mid(1) : primero;
    const QString cifrasUltimo = ultimo.startsWith(QLatin1Char('+')) ? ultimo.mid(1) : ultimo;
    if (cifrasPrimero.isEmpty() || !rtSoloDigitos(cifrasPrimero) || !rtSoloDigitos(cifrasUltimo))
        return 0;
    QString variables;
    if (corto) {
        variables = ultimo;
    } else {
        // The shared prefix is dropped: 1000-1009 shares 100 and leaves 9. Two equal numbers leave
        // nothing, which the check below refuses.
        int i = 0;
        while (i < primero.size() && primero[i] == ultimo[i])
            ++i;
        variables = ultimo.mid(i);
    }
    if (!rtDigitosVariables(variables, valor))
        return 0;
    if (variables.size() > cifrasPrimero.size())
        return 0;
    // For 1098-102 the tail of the first number is 098, so d is 102 - 98 = 4 and the range covers
    // 5 phones.
    const int base = primero.right(variables.size()).toInt();
    const int d = valor - base;
    if (d <= 0)
        return 0;
    normalizado = primero + QLatin1Char('-') + variables;
    return d + 1;
}

}  // namespace gestor
