#pragma once
// KorCentral's time helpers: the service day of a weekday, display texts of
// date-times, and the comparison of the computer's clock with a time server.
//
// The program never sets the system clock: the operating system keeps it (an
// NTP service); KorCentral only measures the offset from the configured time
// server, and its callers write a large offset to the event log.
#include "shared/red.h"
#include "shared/sntp.h"

#include <QDateTime>
#include <QString>

namespace central {

// The date near today on which a service of `diaSemana` (1 Monday .. 7
// Sunday) runs, with the time of day of `hora`: tomorrow, yesterday, two or
// three days ago when the weekday is one of those days (tested in this order),
// else today. `hoy` is the reference day (today by default).
QDateTime FechaDiaSemana(int diaSemana, const QTime& hora, const QDate& hoy = QDate());
// The service day of a definition row, with the time of day of `hora`: a
// one-date row (no weekday, 0 or null, with its `wdate`) runs on its own date,
// as the database procedures take it, even when that date is not today (a
// night service still running after midnight); a weekday row as above.
QDateTime FechaServicio(int diaSemana, const QDate& wdate, const QTime& hora, const QDate& hoy = QDate());

QString FechaHoraTexto(const QDateTime& fh);       // formato_fecha + " " + formato_hora_larga
QString FechaHoraCortaTexto(const QDateTime& fh);  // formato_fecha + " " + formato_hora
// Short weekday name of the interface language, first letter in upper case;
// 1 Monday .. 7 Sunday; empty for other numbers.
QString NombreDiaCorto(int dia);

// The SNTP client and the clock comparison are shared with KorMant.
using ::ConsultarHoraSNTP;
using ::HoraServidor;

// Compares the PC clock with the server (shared/red.h): only names with a
// dot are asked by SNTP; true when the server answered.
using ::SincronizarHoraServidor;

// The event text for an offset that exceeds the limit, or an empty text when
// the clock is within it.
QString TextoDesfaseReloj(const QString& servidor, const HoraServidor& r, int limiteSegundos);

}  // namespace central
