/*
 * Extracts the ROM, type and serial from the first 18 bytes of a capture image. The family byte,
 * first of the ROM, selects how the type and serial are unmasked: with the ROM's keystream or with
 * the fixed masks.
 */
#include "shared/cabecera_captura.h"

#include "shared/codec_lectores.h"

#include <algorithm>

bool FamiliaImagenTM(quint8 familia) { return familia == 0x04 || familia == 0x0C; }

bool LeerCabeceraFicheroCaptura(const QByteArray& contenido, CabeceraFicheroCaptura& cabecera)
{
    if (contenido.size() < kLongitudCabeceraCaptura)
        return false;
    const auto* b = reinterpret_cast<const quint8*>(contenido.constData());
    quint8 rom[8];
    std::copy(b, b + 8, rom);
    // Unmasking works on copies, so contenido stays as it was read.
    quint8 tipo[2] = {b[8], b[9]};
    quint8 serie[4] = {b[14], b[15], b[16], b[17]};
    cabecera.imagenTM = FamiliaImagenTM(rom[0]);
    if (cabecera.imagenTM) {
        // Each region is unscrambled afresh from the keystream's start.
        AplicarClaveMemoria(tipo, 2, rom);
        AplicarClaveMemoria(serie, 4, rom);
    } else {
        for (int i = 0; i < 2; ++i)
            tipo[i] ^= MascaraCabecera(i);
        for (int i = 0; i < 4; ++i)
            serie[i] ^= MascaraCabecera(i);
    }
    std::copy(rom, rom + 8, cabecera.rom.begin());
    cabecera.tipo = QString(QChar(static_cast<ushort>(tipo[0]))) + QChar(static_cast<ushort>(tipo[1]));
    cabecera.nserie.clear();
    // Each byte becomes the character with the same code, 0 to 255, with no text decoding.
    for (quint8 c : serie)
        cabecera.nserie.append(QChar(static_cast<ushort>(c)));
    return true;
}
