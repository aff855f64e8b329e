#pragma once
// Control-position beacons: a reader with a GSM module places a short data
// call that carries only its last reading, "UUU" followed by the 8-byte
// reading record (time, 24-bit point, check byte). The call counts as a
// contact of the live-control service that owns the point at that moment.
#include "korcentral/engine/contactos.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

namespace central {

// The first "UUU" of `buffer` with at least 8 bytes after it (the buffer
// must hold 10 bytes or more); `registro` gets those 8 bytes.
bool BuscarBaliza(const QByteArray& buffer, QByteArray& registro);

// The next expected contact after a beacon: mode 0, the reading time plus
// the interval; mode 1, the first point of the service's grid (from its
// start, in steps of the interval) not earlier than now, plus the interval.
// Other modes, or an interval below one minute, give none (invalid).
QDateTime SiguienteContactoBaliza(int modo, int intervaloMinutos, const QDateTime& lectura, const QDateTime& inicio,
                                  const QDateTime& ahora);

struct OpcionesBaliza {
    QString telefono;          // the caller's number ("{t}" of the messages)
    int numeroLector = 0;      // a beacon names no reader: 0
    int pausaMs = 1000;        // before the control row is written
    std::function<void(const QString&)> alerta;   // developer notices; unset: the thread's alert
    std::function<void()> contacto;                // a contact of a known service was counted
    std::function<void(const QString&)> depuracion;   // the terminal's debug log; unset: none
};

// Processes one reading record against the service of its point on the
// context's connection. False only when the check byte is wrong (nothing
// else happens then).
bool ProcesarBaliza(const ContextoContacto& c, const QByteArray& registro, const OpcionesBaliza& o);

}  // namespace central
