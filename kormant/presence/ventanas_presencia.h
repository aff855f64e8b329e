#pragma once
// The presence subsystem's windows and routines, wired into the hooks that
// other parts of KorMant call (the shell does not know this subsystem).
void RegistrarVentanasPresencia();
