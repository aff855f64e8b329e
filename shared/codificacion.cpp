/*
 * Scrambles password bytes by XOR with a single key byte, so the same pass also restores them,
 * with ANSI conversion at either end.
 */
#include "shared/codificacion.h"

#include "platform/ansi.h"

QByteArray CodificarTexto(const QByteArray& texto, quint16 clave)
{
    // 0xB54E gives 0xB5, which turns 'A' (0x41) into 0xF4.
    const char k = char(clave >> 8);
    QByteArray r(texto);
    for (char& c : r)
        c = char(c ^ k);
    return r;
}

QByteArray DecodificarTexto(const QByteArray& texto, quint16 clave) { return CodificarTexto(texto, clave); }

QByteArray CodificarContrasena(const QString& texto) { return CodificarTexto(TextoAnsi(texto), kClaveCodificacion); }

QString DecodificarContrasena(const QByteArray& bytes) { return DesdeAnsi(DecodificarTexto(bytes, kClaveCodificacion)); }

bool ContrasenaCodificable(const QString& texto) { return DecodificarContrasena(CodificarContrasena(texto)) == texto; }
