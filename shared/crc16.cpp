/*
 * Computes CRC-16/ARC bit by bit, into a running accumulator that nothing here resets or over one
 * buffer from 0.
 */
#include "shared/crc16.h"

quint16 crc16_acumulado = 0;

namespace {
quint16 paso(quint16 crc, quint8 byte)
{
    for (int i = 0; i < 8; ++i) {
        // From 0, the byte 0x01 ends as 0xC0C1 after the eight steps.
        if ((crc ^ byte) & 1)
            crc = static_cast<quint16>((crc >> 1) ^ 0xA001);
        else
            crc = static_cast<quint16>(crc >> 1);
        byte = static_cast<quint8>(byte >> 1);
    }
    return crc;
}
}  // namespace

void ActualizarCRC16(quint8 byte) { crc16_acumulado = paso(crc16_acumulado, byte); }

quint16 Crc16Arc(const QByteArray& datos)
{
    quint16 crc = 0;
    for (char c : datos)
        crc = paso(crc, static_cast<quint8>(c));
    return crc;
}
