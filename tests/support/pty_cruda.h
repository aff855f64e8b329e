#pragma once
// A pseudo-terminal for the simulated devices: the program opens the slave by
// its path as a serial port; the simulator keeps the master, read and written
// without blocking, and the slave open in raw mode so that the line is never
// hung up and no byte is translated.
#include <QByteArray>
#include <QString>

namespace prueba {

struct PtyCruda {
    int maestro = -1;
    int esclavo = -1;
    QString ruta;
};

// Opens one; false, with nothing left open, when the system gives none.
bool AbrirPtyCruda(PtyCruda& pty);

// Writes all of `datos` to the non-blocking master, waiting while it is full;
// gives up on an error of the line.
void EscribirPty(int maestro, const QByteArray& datos);

}  // namespace prueba
