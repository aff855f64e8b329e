#pragma once
// The header of a capture image file (`*.kor`), read once for every program:
// the 8 ROM bytes of the reader's 1-Wire identity, then either the header of
// a touch-memory image (family 0x04 or 0x0C, its bytes scrambled with the
// ROM's keystream) or the memory image of a serial reader from address 0
// (type letters and serial masked with the fixed header masks).
#include <QByteArray>
#include <QString>

#include <array>

struct CabeceraFicheroCaptura {
    std::array<quint8, 8> rom{};
    QString tipo;        // the two type characters, unmasked ("N5" stays as it is)
    QString nserie;      // the four serial characters, unmasked
    bool imagenTM = false;   // touch-memory image (family 0x04 or 0x0C)
};

// Offsets of the header of a capture file.
constexpr int kLongitudRomCaptura = 8;
constexpr int kLongitudCabeceraCaptura = 18;   // ROM + type .. serial

// A family byte of a touch-memory image.
bool FamiliaImagenTM(quint8 familia);

// Reads ROM, type and serial from the start of a file's content; false when
// it is shorter than 18 bytes (nothing past the end is read).
bool LeerCabeceraFicheroCaptura(const QByteArray& contenido, CabeceraFicheroCaptura& cabecera);
