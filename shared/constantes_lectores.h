#pragma once
// The fixed values that the readers' firmware, KorMant, KorCentral and every
// writer of reader memories share. They are chosen once, here; changing any of
// them makes the existing readers and capture files unreadable.
#include <QtGlobal>

#include <array>

namespace lectores {

// Payload keystream of the reader frames: before each payload byte the key is
// multiplied by an odd constant and reduced modulo a power of two, so it stays
// a non-negative 32-bit value; the byte is combined with the key's low 8 bits.
// A key of 0 stays 0 (plain payload).
constexpr quint64 kMultiplicadorTrama = 1103515245u;   // odd
constexpr quint64 kModuloTrama = 0x80000000u;          // 2^31

// Masks of the memory header of serially connected readers: the serial
// (addresses 6-9) is combined with these four bytes, one per position; the
// type letters (addresses 0, 1 and, for three-letter types, 2) use the first
// three of them.
constexpr std::array<quint8, 4> kMascaraSerie = {0x4B, 0x56, 0x2E, 0x91};

// Keystream of the system's touch memories, derived from the ROM of the chip
// that holds the memory. Signed 32-bit arithmetic throughout:
//   seed  = the six serial bytes of the ROM as one little-endian number (only
//           the first four count in 32 bits);
//   state = seed % kModuloSemillaMemoria + 1   (remainder with the seed's sign);
//   each keystream byte: state = (state * kMultiplicadorMemoria) % kModuloMemoria,
//           byte = state % 256 (its low 8 bits are what combine).
constexpr qint32 kModuloSemillaMemoria = 251;
constexpr qint32 kMultiplicadorMemoria = 171;          // odd
constexpr qint32 kModuloMemoria = 32768;               // 2^15: the state stays within 16 bits

}  // namespace lectores
