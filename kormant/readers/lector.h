#pragma once
// The records that carry a reader and a reading through a capture.
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>

// A 1-Wire ROM identifier: one byte per value, family code first, then the
// six serial bytes, then the CRC-8 of the first seven. A first value of 0
// means "none".
using TRom = std::array<quint16, 8>;

inline bool RomVacia(const TRom& rom) { return rom[0] == 0; }
inline std::array<quint8, 8> BytesRom(const TRom& rom)
{
    std::array<quint8, 8> b{};
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<quint8>(rom[i] & 0xFF);
    return b;
}

// The reader being captured.
struct TLector {
    QString nserie;              // serial, four characters, unmasked
    qint32 numero = 0;           // reader number (readers.code)
    QString nombre;              // name, from the readers table
    qint32 lecturas = 0;         // reading records to capture
    quint8 tm = 0;               // touch-memory layout: 0 one 512-byte chip, 1 records go on in the 8192-byte chip
    qint32 ptr = 0;              // address behind the last record
    qint32 inic = 0;             // address of the first record (= header length)
    QString tipo;                // type code; empty = no reader or unknown type
    qint32 version = 0;          // firmware version x 10
    quint8 flag = 0;             // flags byte of the header
    qint32 segundos_activo = 0;
    qint32 lecturas_nulas = 0;
    qint32 longi = 0;            // byte count of the current block request
    qint32 cnt = 0;              // work counter
    qint32 len = 0;              // bytes of records (Depot, D-Max headers)
    qint32 tra = 0;              // transfers needed for them
    qint32 orden = 0;            // order of the next reading in the capture, from 1 (hcaps.rorder)
    QDateTime fechahora;         // reader clock as read (local)
    QDateTime fechahoracaptura;  // computer time when the clock was read
    QDateTime fechaHora_anterior;
    qint32 chk = 0;              // records rejected for a checksum error
    quint8 modo = 0;             // mode byte of the header
    bool continuo = false;       // continuous mode (mode bit 0)
    qint32 contador_abs = 0;     // absolute readings counter
    qint32 TotalMemoria = 0;     // memory size in bytes
    qint16 utc_desp = 0;         // UTC offset of a clock, hours
    bool utc_auto = false;       // automatic summer time (mode bit 1)
    bool utc_man = false;        // manual UTC (mode bit 2)
    QString tel_datos1, tel_datos2;
    bool sincronizado = false;   // the reader clock was set during this capture
    QString tipolector;          // model name
    bool bt = false;
    bool gsm = false;
    bool gprs = false, online = false;
    qint32 rssi = 0;
    QString imei, iccid;
    qint32 ceer = 0;
    qint32 bateria = 0;
    qint32 cobertura = 0;
    qint32 maxto = 0;
    qint16 longreg = 0;          // record length in bytes
    bool puntos_gen = false;     // the reader stores generic points
};

// One reading being stored.
struct TLectura {
    QDateTime fechahoragmt;      // reading time, GMT
    qint64 punto = 0;            // point number
    QString tipopunto;
    bool patron = false, ordenada = false;
    qint32 cliente = 0;
    QString nombrepunto, nombrecliente;
    qint32 calidad = 0;
    quint8 familia = 0;          // 20 for a fingerprint reading, else the family of a generic point, else 0
    quint8 status = 0;           // status byte of a clock record; stored as comment when not 0
};
