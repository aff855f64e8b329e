#pragma once
// A Kor.Depot buffer ("U5") stores, from its INIC to its pointer, one entry
// per reader copied into it: the image length (2 bytes, least significant
// first), the reader's 8-byte ROM, and the reader's memory image from its
// address 0. TDescargaLector (descarga_lector.h) walks it over a data call.
#include "korcentral/engine/ficheros_captura_central.h"

#include <QByteArray>

#include <array>

namespace central {

// The header of an image stored in a Kor.Depot (its first bytes, up to 51):
// type, model word, counts and addresses into `l`. Serial models are read
// with the fixed header masks; touch-memory images ("NF", "N5N", "R5N",
// "C5N") have their type letters scrambled with the image's ROM. Each type
// carries its own model word. False (type left empty) for an unknown type.
bool NombreModeloLector(const QByteArray& imagen, const std::array<quint8, 8>& rom, TLector& l);

}  // namespace central
