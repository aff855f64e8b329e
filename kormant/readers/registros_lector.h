#pragma once
// Reading records in reader memory: their layouts, how their time becomes a
// GMT date-time, and what makes one acceptable. Multi-byte numbers are
// little-endian; times are seconds since 1970-01-01 00:00:00 GMT.
//
//   reader                       length  bytes
//   "V5"                          8      0-3 time, 4-6 point, 7 checksum
//   "V5" with generic points     12      0-3 time, 4-7 point (unsigned), 10 family, 11 checksum
//   "NG", "NP"                    9      0-3 time, 4-6 point, 7 mark ('H'/'h' fingerprint), 8 checksum
//   "NP" from version 50         12      as above, 8 status, 11 checksum
//   "C5N"                         6      0-3 time, 4-5 point
//   "S5"                          7      0-3 time, 4-5 point, 6 checksum
//   "R5N"                         5      0-3 time, 4 point (scrambled per record beforehand)
//   "N5N", "NF"                  2-7     compressed records (DecodificadorComprimido)
#include "kormant/readers/lector.h"

class ContextoCaptura;

enum class ResultadoRegistro {
    Aceptado,        // a reading to store
    ErrorChecksum,   // the record's checksum does not match: not stored
    Descartado,      // a compressed record without point or time: not stored
    Invalido,        // a compressed record of an invalid kind (protocol error)
    Incompleto,      // fewer bytes than the record needs
};

// GMT date-time of four time bytes.
QDateTime FechaRegistro(const quint8* cuatro);

// Decodes one fixed-length record of the reader's model (lector.tipo,
// lector.longreg, lector.version, lector.flag) into `lectura`, which is
// cleared first.
ResultadoRegistro DecodificarRegistro(const TLector& lector, const quint8* registro, int disponibles, TLectura& lectura);

// Decodes a fixed-length record and acts on it: stores an accepted reading
// (ContextoCaptura::GuardarLectura) or, for a checksum error, adds 1 to the
// reader's `chk` and `orden` and notes the letter 'S'.
ResultadoRegistro TratarRegistro(ContextoCaptura& ctx, const quint8* registro, int disponibles);

// Compressed records ("N5N", "NF"): the first record at INIC is a full
// 6-byte record; each further one starts with a code byte whose bits 5-7
// give its kind, and most add minutes to the time of the last full record.
class DecodificadorComprimido {
public:
    // Length of a record by its code byte; 0 for an invalid kind (5, 6, 7).
    static int Longitud(quint8 codigo);
    // The first, 6-byte record.
    ResultadoRegistro primero(const quint8* registro, int disponibles, TLectura& lectura, int& longitud);
    // Any further record.
    ResultadoRegistro siguiente(const quint8* registro, int disponibles, TLectura& lectura, int& longitud);

private:
    ResultadoRegistro aceptar(TLectura& lectura) const;
    qint64 base_ = 0;       // seconds of the last full record
    qint64 punto_ = 0;      // point of the record before
};
