#pragma once
// The reader subsystem's windows and routines, wired into the main window's
// hooks (the shell does not know this subsystem).
void RegistrarVentanasLectores();
