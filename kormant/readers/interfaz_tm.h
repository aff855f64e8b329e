#pragma once
// The 1-Wire touch interface: the session on the interface's COM port, the
// device search with its table of ROMs by family, Match ROM, memory reads
// with the CRC-8 check, memory writes through the scratchpad, the clock
// chips, the memory keystream of the system's touch memories, and the point
// placed on the interface.
//
// The interface and the serial link share one COM port: opening the serial
// port ends the session, and the device search closes the serial port first.
#include "kormant/readers/lector.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>

struct TMEstadoBusqueda;

// The ROM table of the last device search, by family.
struct TablaRoms {
    TRom ds1994{};        // 0x04: the memory chip of a reader ("memory ROM")
    TRom ds1996[2]{};     // 0x0C
    TRom ds1992{};        // 0x08
    TRom ds1982[2]{};     // 0x09
    TRom ds1904{};        // 0x24: clock
    TRom ds1990{};        // 0x01: point
};
extern TablaRoms tabla_roms;

// Session handle of the 1-Wire driver, 0 when none is open.
extern qint32 sesion_tm;
// Count of devices of the last search.
extern int total_tm;

// The memory image: one memory byte per cell, address 0 in cell 0. A reader
// with both chips keeps the DS1996 part from cell 512 on.
constexpr int kCeldasImagen = 8705;
using BufferMemoria = std::array<quint16, kCeldasImagen>;
extern BufferMemoria buffer_memoria;

// A touch point read on the interface.
struct TPunto {
    QString nserie;       // text stored in a point written by the system
    qint64 numero = 0;    // point number; 0 for a special point
    QString nombre;
    QString especial;     // "TEST", "MODO", "CPOS", "BOOT"
    TRom rom{};
    quint8 familia = 0;   // family of the device; 0 for a point written by the system
};

// Called for every byte of a read with progress: the capture window steps its
// bar and, every tenth position, refreshes its label and pumps events. The
// read stops when the exchange state becomes -2 (the user's stop).
extern std::function<void()> progreso_lectura_tm;

// Searches the devices on the interface, fills the ROM table; returns the count.
int BuscarRoms();
bool MatchRom(qint32 sesion, const TRom& rom);
// Reads n memory bytes from `direccion` into cells 0..n-1 (ReadRam: from
// cell `indice` on). False when the cells do not fit the buffer.
bool TMReadRAM(const TRom& rom, BufferMemoria& buffer, int direccion, bool progreso, bool desenmascarar, int n);
bool ReadRam(const TRom& rom, BufferMemoria& buffer, int direccion, bool progreso, bool desenmascarar, int indice, int n);
// Writes bytes into memory through the scratchpad, page by page.
bool TMWriteRAM(const TRom& rom, const QByteArray& datos, int direccion, bool enmascarar);
// Writes one scratchpad page (at most 32 bytes, within one 32-byte page),
// reads it back and copies it to memory.
bool ReadScratchPad(qint32 sesion, const TRom& rom, const quint8* datos, int n, int direccion);
// The DS1904 clock: 4 bytes of seconds, least significant first.
bool LeerRelojDS1904(const TRom& rom, std::array<quint8, 4>& reloj);
bool EscribirRelojDS1904(const TRom& rom, const std::array<quint8, 4>& reloj);
// The clock of a touch-memory reader (DS1994 registers, else DS1904), local time.
bool LeerRelojTM(QDateTime& fechaHora);
bool EscribirRelojTM(const QDateTime& fechaHora);
// Reads the point placed on the interface.
bool LeerPunto(TPunto& punto);
// Decoding used by LeerPunto.
bool NumeroGenerico(const TRom& rom, qint64& numero);   // DS1990A-style number, CRC checked
bool DecodificarPuntoSistema(const quint8 datos[8], qint64& numero, QString& texto);
QString PalabraEspecial(const QByteArray& diez);         // "TEST" … or empty

void TerminarSesionTM();
void LimpiarRoms();
// One step of the 1-Wire CRC-8.
quint8 ActualizarCRC8(quint8 crc, quint8 byte);
// A text of n cells, one character per cell.
QString TextoBuffer(const quint16* celdas, int n);

// Keystream of the system's touch memories (shared with every other writer).
QByteArray GenerarClaveROM(const TRom& rom, int n);
void DesenmascararLectura(quint8* datos, int n, const TRom& rom, int ciclo = 0);
bool DesenmascararBuffer(BufferMemoria& buffer, int inicio, int n, const TRom& rom, int ciclo = 0);
QByteArray EnmascararEscritura(const QByteArray& datos, const TRom& rom);
