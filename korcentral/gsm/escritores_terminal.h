#pragma once
// The writers a GSM terminal uses on its own thread and connection: events,
// queued SMS / voice-call alerts and e-mails, and the line-roles row of its
// SIM. They are the terminal's copies of the console's writers (every value
// bound, never quoted into the text) and differ from them where a terminal
// needs it: no event in supervisor mode, the SIM's own number in the
// `terminal` column, only SMS and voice-call rows, short pauses between tries,
// and an event that could not be written after its tries goes to the
// program's error log instead of being lost silently.
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace central {

// How one terminal writes. `numeroSIM` is the SIM's own number (the event's
// `terminal` column; empty while unknown); `alertaDesarrollo` receives the
// technical texts the terminal shows only in developer mode (posted to the
// window, never shown from the thread); unset: the program's error log.
struct EscritorTerminal {
    QSqlDatabase db;
    QString numeroSIM;
    QString puerto;                  // names the terminal in the error log
    int pausaMs = 50;                // between two tries
    std::function<void(const QString&)> alertaDesarrollo;
};

// An event row (cliente, servicio, phone, text, type). Written only while the
// connection is open and this KorCentral is not a supervisor. Up to three
// tries; never throws. True when written. An event still unwritten after its
// tries is appended to the program's error log.
bool NuevoEventoTerminal(const EscritorTerminal& e, int cliente, int servicio, const QString& telefono,
                         const QString& texto, int tipo);

// A queue row for an SMS (type 0) or a voice-call alert (type 1). False for a
// phone of blanks, any other type or a closed connection; when no try
// inserted the row, the developer alert "No se ha podido insertar aviso en
// cola: ..." and false.
bool NuevoAvisoColaTerminal(const EscritorTerminal& e, int servicio, const QString& telefono, int tipo,
                            const QString& mensaje);

// An e-mail row (type 4, message cut to 300 characters). False without an
// address or a message, or when no try inserted it.
bool NuevoEmailColaTerminal(const EscritorTerminal& e, int servicio, const QString& email, const QString& fichero,
                            const QString& mensaje);

// Line roles of a SIM (`br_terms`, keyed by the SIM serial): bit 1 voice-call
// alerts, 2 download calls, 4 SMS alerts; 255 no roles defined.
constexpr int kRolesSinDefinir = 255;

// Loads the roles of the SIM (255 when it has no row or the row cannot be
// read; a value outside 0..255 counts as 255) and writes the row back with
// the connection time. An empty serial loads 255 and writes nothing.
int CargarRolTerminal(const EscritorTerminal& e, const QString& iccid);
// Writes the row ("update or insert"): own number when known, roles, and the
// connection time when `conexion`. False on a database error (reported to the
// developer alert with the statement) or a value out of bounds (serial empty
// or longer than the column, roles outside 0..255).
bool GuardarRolTerminal(const EscritorTerminal& e, const QString& iccid, int roles, bool conexion);

}  // namespace central
