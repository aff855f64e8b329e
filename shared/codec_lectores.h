#pragma once
// The reader frame format and the scramblers of reader memories, shared by
// every program that talks to readers or reads their memory images.
//
// Frame on the wire: 0x01, 0xFF, key byte, payload length n (0-255), the n
// payload bytes (combined with the payload keystream when the key is not 0),
// checksum = 255 minus the 8-bit sum of the plain payload bytes.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <cstdint>

// Frame buffer: an outgoing request or the frame being received.
struct TIPO_BUFFER {
    qint32 longi = 0;        // payload length (to send / announced by the frame)
    quint8 info[256] = {};   // payload; info[0] is the command or reply letter
    QString cad;             // received payload as text, one character per byte
    quint8 chk = 0;          // running 8-bit sum of the plain payload received
    qint32 cnt = 0;          // payload bytes received so far
    qint32 korp_xor = 0;     // running key of the payload keystream
    qint32 estado = 0;       // receiver: state 0-5; request: exchange state

    // Sets the payload (at most 256 bytes are kept) and its length.
    void poner(const QByteArray& carga);
    // The payload bytes 0..longi-1 (bounded by the buffer).
    QByteArray carga() const;
};

// One step of the payload keystream.
quint32 AvanzarClaveTrama(quint32 clave);

// The whole frame for the request's `longi` payload bytes (clamped to 0-255),
// the payload combined with the keystream started at `clave`.
QByteArray ConstruirTrama(const TIPO_BUFFER& peticion, quint8 clave = 0);
QByteArray ConstruirTrama(const QByteArray& carga, quint8 clave = 0);

// What one received byte completed.
enum class ResultadoByteTrama {
    Nada,            // the frame goes on (or a frame of length 0 had a wrong checksum)
    TramaBuena,      // a frame with a good checksum is in the buffer
    ErrorChecksum,   // a frame of at least one byte had a wrong checksum
};

// The receive state machine: feeds one byte into `entrada` (state in
// `entrada.estado`). Never writes past `info`.
ResultadoByteTrama ProcesarByteTrama(TIPO_BUFFER& entrada, quint8 byte);

// 8-bit checksum of a record or a payload: 255 minus the 8-bit sum.
quint8 ComplementoSuma(const quint8* datos, int n);

// Header masks of serially connected readers.
quint8 MascaraCabecera(int posicion);   // position 0-3 of the serial (0-2 for type letters)

// Keystream of the system's touch memories, derived from a ROM (8 bytes,
// family first).
class ClaveMemoria {
public:
    explicit ClaveMemoria(const quint8 rom[8]);
    // The next keystream byte.
    quint8 siguiente();

private:
    qint32 estado_;
};

// Scrambles or unscrambles n bytes (the same operation): byte i is combined
// with keystream byte j and ROM byte k, where j and k start at 0 with the
// region and, when `ciclo` > 0, again at every run of `ciclo` bytes.
void AplicarClaveMemoria(quint8* datos, int n, const quint8 rom[8], int ciclo = 0);
void AplicarClaveMemoria(quint16* celdas, int n, const quint8 rom[8], int ciclo = 0);
