#pragma once
// The master-data windows of services, shifts, cut types and journeys, wired into the
// main window's hooks (the shell does not know this subsystem).
void RegistrarVentanasMaestros();
