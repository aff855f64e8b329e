#pragma once
// Message box, error alert and developer mode.
#include <QString>

#include <exception>

// kind: 0 information, 1 warning, 2 question, 3 and 4 error, other none.
// buttons: 0 OK, 1 Yes/No, 2 Yes/No/Cancel, 3 Yes/No and 4 Yes/No/Cancel
// with "No" as the button Enter presses (a "Sí" that overwrites or deletes
// data), other OK.
// porDefecto: the answer (1, 6, 7, 2) of the button Enter presses, when the
// buttons' own is not the safe one; 0 keeps the buttons' own.
// Returns 1 OK, 6 Yes, 7 No, 2 Cancel; 0 when not shown; -99 on a failure
// before the box could be shown.
int MostrarMensaje(const QString& texto, int tipo, int botones, int porDefecto = 0);

// Shows a technical error only in developer mode. Outside it the text is
// appended to the program's error log in Temp/ so that support can read it;
// raised on the window thread from the handler of a database error
// (ErrorBaseDatos), the operator is also told in words that the operation
// was not completed and what is shown may be incomplete (one box for the
// failures of one piece of work, until the event loop runs again).
void AlertaProgramacion(const QString& texto);
// The alert of a failure met on another thread, told here: raised from the
// handler of that failure (when there is one), so that a database error
// still reaches the operator as it would have on this thread.
void AlertaProgramacion(const QString& texto, const std::exception_ptr& error);
// While one lives on the window thread, the work running is the program's
// own (a timer's turn, a request of another program, a reconnection), not
// something the operator asked for: a database failure in it goes to the log
// only, and no box stops that work until somebody answers it (the program's
// link watch tells the operator of a lost database). A lock conflict of such
// work, which simply tries again at its next turn, is noted once, not at
// every turn. Work of another thread is always unattended; one may live there
// too and changes nothing.
class TrabajoDesatendido {
public:
    TrabajoDesatendido();
    ~TrabajoDesatendido();
    TrabajoDesatendido(const TrabajoDesatendido&) = delete;
    TrabajoDesatendido& operator=(const TrabajoDesatendido&) = delete;
};
// Whether the work running on this thread is the program's own: any work of
// another thread, or the window thread's while a TrabajoDesatendido lives.
bool EnTrabajoDesatendido();
// The words of an operator's action that met a row another desk is changing
// (ErrorBaseDatos::conflictoBloqueo): nothing of it was saved, try again.
QString TextoConflictoBloqueo();
// Whether the box of a failed piece of work that is up now (or was answered
// since the event loop last ran) told the operator the connection was lost:
// a program's own box for that loss would be a second one for one failure.
bool PerdidaYaAvisada();
// Appends a technical note to the error log only, from any thread and in any
// mode (a fault the program mended by itself, where a box would only stop it).
void AnotarRegistroErrores(const QString& texto);

// Developer mode: a project file "<executable>.dpr" lies beside the executable.
bool EsModoDesarrollo();

// Prefix of the alert: "ALERTA PROGRAMACION:" in KorMant, "ALERTA DE
// PROGRAMACION:" in KorCentral and KorGestor.
void EstablecerPrefijoAlerta(const QString& prefijo);

// Path of the error log: dir_temp (else the system temp folder) + "<program>_errores.log".
QString RutaRegistroErrores();
