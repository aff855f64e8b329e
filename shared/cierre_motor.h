#pragma once
// The embedded Firebird engine ends itself when the process gets SIGINT or
// SIGTERM, leaving a running program without its database. Before it shuts
// down it asks the callbacks registered for confirmation: ours refuses a
// shutdown caused by a signal and hands the signal to the program's own
// orderly end (platform/senales.h), which closes the connections itself.
//
// Call it once the engine is loaded (after the first connection); calling
// it again is harmless.
void VigilarCierreDelMotor();

// Where the watcher of the engine's shared locks (platform/bloqueos_motor.h)
// reports to in a program: a lock released after a program died is noted in
// the error log; a wait on a program that keeps a lock is noted there too and
// shown in a message box of its own process (bin/koraviso), since the thread
// that waits may be the one of the program's windows. Call it at start-up,
// once the caption of the program's messages is set.
void AvisarBloqueosDelMotor();
