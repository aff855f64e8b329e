#pragma once
// SNTP client: asks a time server for its clock and measures the offset of
// the computer's clock from it. The programs never set the system clock (the
// operating system keeps it, an NTP service); they only report the offset.
#include <QDateTime>
#include <QString>

// Result of asking a time server.
struct HoraServidor {
    bool respondio = false;     // an answer of the PC's current month arrived in time
    qint64 desfaseMs = 0;       // server clock minus PC clock
    QDateTime hora;             // the server's time as a local wall-clock value
};

// Asks an SNTP server ("host" or "host:port"; port 123 by default) with a
// receive time-out in milliseconds. An answer whose year and month differ
// from the PC's is not accepted.
HoraServidor ConsultarHoraSNTP(const QString& servidor, int timeoutMs = 3000);
