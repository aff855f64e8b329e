#pragma once
// Mass download of the GSM clock readers: once a day, at the configured
// time, every reader of the GSM models ("NG", "NP") whose phone is known gets
// a forced-download row in the queue; the terminals call them as they become
// free. The schedule is the shared row's (`massdown`, `massdowntime`,
// `massdownexcl`), the last run the status row's (`lastmassd`), so one run a
// day serves the whole installation.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <functional>

namespace central {

struct ProgramaDescargaMasiva {
    bool activa = false;
    QTime hora;      // time of day of the run
    int dias = 0;    // readers captured within this many days are left out (0: none)
};
// The schedule as the daily check takes it (nulls: off, 00:00, 0 days) or,
// with `paraFormulario`, as its settings window shows it (02:00:00, 1 day).
// Database errors reach the caller.
ProgramaDescargaMasiva LeerProgramaDescargaMasiva(QSqlDatabase db, bool paraFormulario);
// Writes the schedule into the shared row (values bound); errors reach the caller.
void GuardarProgramaDescargaMasiva(QSqlDatabase db, const ProgramaDescargaMasiva& p);
// "Forzar una nueva petición ahora": forgets the last run, so the next check
// runs again once the time of day has passed.
void OlvidarUltimaDescargaMasiva(QSqlDatabase db);

// The event writer of the caller (type, text); unset: EscribirEvento on `db`.
using EscritorEventoMasiva = std::function<void(int tipo, const QString& texto)>;

// Queues one forced download per GSM reader with a phone, in code order,
// leaving out those captured since today 00:00 minus `dias` days (`dias` > 0);
// writes event 56 with the count. Returns the rows queued; a failure goes to
// the developer alert and keeps what was queued before it.
int RealizarDescargaMasiva(QSqlDatabase db, int dias, const QDateTime& ahora, const EscritorEventoMasiva& evento = {});

struct ComprobacionDescargaMasiva {
    QString ultima;          // `ult_petic_masiva`: "Nunca" or the last run as text
    bool programada = false;
    QTime hora;              // the schedule's time
    bool ejecutada = false;  // this check ran the download
    int peticiones = 0;
};
// The daily check (once a minute from the master timer): in control mode,
// with the schedule on, a last run before today and the time of day past the
// schedule's, stamps `lastmassd` (only one computer can win that stamp) and
// runs the download. Database errors reach the caller.
ComprobacionDescargaMasiva ComprobarDescargaMasiva(QSqlDatabase db, bool supervisor, const QDateTime& ahora,
                                                   const EscritorEventoMasiva& evento = {});
// "Programada a las HH:mm" / "No programada".
QString TextoProgramaDescargaMasiva(bool programada, const QTime& hora);

}  // namespace central
