#pragma once
// Reader identification: the memory headers of serially connected and of
// touch-memory readers, their type codes and model names.
#include "kormant/readers/lector.h"

#include <QString>

class ContextoCaptura;
struct OpcionesLectores;

// True when the ROM's CRC-8 over its eight bytes is 0 and its family is one
// of a reader's memory chips (0x04, 0x0C, 0x24).
bool ComprobarROM(const TRom& rom);

// Decodes the header of a serially connected reader (`cabecera` holds `n`
// bytes from address 0; addresses past them read as 0) into `lector`.
// Returns false for an unknown type (lector.tipo empty); `tipoLeido` gets the
// letters found. `bateriaBaja` is set when the model reports it.
bool DecodificarCabeceraSerie(const quint8* cabecera, int n, const OpcionesLectores& opciones, TLector& lector,
                              QString& tipoLeido, bool& bateriaBaja);

// The capture's decoders: the header in serie_in (payload byte a + 1 is
// header address a), or the touch-memory header in buffer_memoria (its type
// and serial are unscrambled there, in place). They fill ctx.lector, warn of
// an unknown type (not in a recovery), update the reader's row when the
// number is above 0 and note a low battery ('P').
bool IdentificarModeloSerie(ContextoCaptura& ctx);
bool IdentificarModeloTM(ContextoCaptura& ctx);

// The reader on the interface or its cable (readers window): its number, -1
// when nothing could be read. Fills serial, type, number, version and, for
// serial readers, the pointers.
int IdentificarLector(TLector& lector);

// The warning for an unknown type.
QString TextoTipoDesconocido(const QString& tipo);
