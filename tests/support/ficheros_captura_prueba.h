#pragma once
// Capture image files (`*.kor`) as the GSM terminal and the remote reader
// server deliver them, built from their layout for tests: the reader's
// 8-byte ROM followed by a serial reader's memory image (header, optional GSM
// block, records from INIC), or the 24-byte header of a touch-memory image.
#include <QByteArray>
#include <QString>

namespace prueba {

// Records back to back from `segundos` (one a minute) at points punto0, punto0 + 1 …
QByteArray RegistrosOrvaCaptura(int n, quint32 segundos, quint32 punto0);

// A serial reader's file: the memory from address 0 to the end of the
// records (or `tamano` bytes), type and serial masked, pointer behind the
// records. Serial "B4C1" unless given.
QByteArray FicheroCapturaSerie(const QString& tipo, int numero, quint8 version, quint8 modo, quint8 flag,
                               const QByteArray& registros, int inic = 50, int tamano = -1,
                               const QString& serie = QStringLiteral("B4C1"));

// A touch-memory image header (family 0x04 or 0x0C) with its type and the
// serial "TM01" scrambled by the ROM's keystream; number and readings both
// as bytes 18-19 and as words 20-23.
QByteArray FicheroCapturaTM(quint8 familia, const char* tipo, int numero, int lecturas);

// Overwrites bytes of a file from `offset`.
void PonerBytesCaptura(QByteArray& fichero, int offset, const QByteArray& datos);

}  // namespace prueba
