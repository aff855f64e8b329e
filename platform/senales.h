#pragma once
// Orderly end on SIGTERM, SIGINT and SIGHUP (kill, timeout, the end of the
// graphical session, Ctrl+C in a terminal): the program closes as through
// its own exit, settings saved and resources given back, without asking.
//
// The handler only notes the signal and writes its number into a pipe; the
// window thread reads the pipe and runs the program's action there.
//
// The embedded Firebird engine puts its own handlers for SIGINT and SIGTERM
// in place at the first attachment of the process. Left there, a signal shuts
// the engine down under the program (every attachment dead, the program
// still running), so the handlers are put back after the first connection
// (RestablecerManejadoresSenales). A light check on the window thread also
// puts them back should anything replace them later.
#include <functional>

// Puts the handlers of SIGTERM, SIGINT and SIGHUP in place. Call it on the
// window thread. Called before the application object exists it only notes
// the signals; called again once it exists, it adds the window thread's side
// (a signal noted before is then handed over). Calling it more than once is
// harmless.
void InstalarManejadoresSenales();
// Puts them back over the engine's after a database attachment, when the
// program installed them (code shared with tests leaves a test process's
// signals alone).
void RestablecerManejadoresSenales();

// Notes a termination signal that reached another part of the process
// first (the database engine's own handling), as the handler does.
void NotarSenalTerminacion(int senal);

// What the window thread does when one of the signals arrives; it replaces
// the previous action. A signal that arrives while no action is set is
// noted, and the next action set runs for it as soon as the window thread is
// back in its event loop: a start-up step that ran events of its own between
// two actions loses no signal.
void AccionSenalTerminacion(std::function<void()> accion);

// Whether a signal asked the program to end (checked by start-up steps that
// run before the message loop).
bool TerminacionSolicitada();
// Number of the last signal received; 0 when none.
int SenalTerminacionRecibida();

// Closes the open modal dialogs, the innermost first, and from now on every
// dialog that opens: nobody answers questions while the program ends.
void CerrarDialogosModales();

// Gives the signals their default handling back and forgets a signal
// received (tests that run the start-up several times in one process).
void QuitarManejadoresSenales();
