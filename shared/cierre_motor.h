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
