#pragma once
// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final xor.
#include <QByteArray>
#include <QtGlobal>

// The program-wide accumulator fed by ActualizarCRC16.
extern quint16 crc16_acumulado;
// Feeds one byte, least significant bit first, into crc16_acumulado.
void ActualizarCRC16(quint8 byte);
// CRC-16/ARC of a whole buffer (does not touch the accumulator).
quint16 Crc16Arc(const QByteArray& datos);
