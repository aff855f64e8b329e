/*
 * Text goes out as scrambled bytes spelled in hex and comes back through a checked cast expression
 * and the decoder.
 */
#include "shared/columnas_cifradas.h"

#include "shared/codificacion.h"

#include <QByteArray>

#include <stdexcept>

QString LiteralColumnaCifrada(const QString& texto)
{
    return QStringLiteral("x'") + QString::fromLatin1(CodificarContrasena(texto).toHex().toUpper()) + QLatin1Char('\'');
}

QString LecturaColumnaCifrada(const QString& columna)
{
    // The loop below never runs for an empty name, so emptiness is tested here.
    bool valido = !columna.isEmpty();
    // isLetterOrNumber also accepts letters such as ñ (0xF1), hence the bound at 0x80.
    for (const QChar c : columna)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('_') && c != QLatin1Char('$') && c != QLatin1Char('.'))
            valido = false;
    if (!valido)
        throw std::invalid_argument("nombre de columna no válido");
    return QStringLiteral("cast(") + columna + QStringLiteral(" as blob sub_type 0)");
}

QString TextoColumnaCifrada(const QVariant& valor)
{
    if (valor.isNull() || !valor.isValid())
        return {};
    return DecodificarContrasena(valor.toByteArray());
}
