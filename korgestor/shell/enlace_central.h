#pragma once
// KorGestor and KorCentral run side by side and share no memory: KorGestor
// tells KorCentral about changed services through messages posted to
// KorCentral's windows (main and supervisor, by edition) and starts
// KorCentral as a program. Posting never waits: KorGestor does not know
// whether a notice was processed, and a missing window is no error.
#include <QString>

// KorGestor's own window class (ClaseVentanaGestor) lives with the start-up.

namespace gestor {

// The Brenvia edition works on the KORSEC database; every other value of
// `tipodatos` is the Oltamar edition.
bool EsEdicionBrenvia(const QString& tipodatos);

// KorCentral's main window ("KOR-BRENFB" / "KOR-OLTFB") or its supervisor
// window ("KOR-BRENFBSUP" / "KOR-OLTFBSUP").
QString ClaseVentanaCentral(const QString& tipodatos, bool supervisor);

// WM_REFRESHDATA to KorCentral's main and supervisor windows of the edition,
// each only when it exists.
void AvisarRefrescoControl(const QString& tipodatos);
// WM_FORCEPROCESS to KorCentral's main window of the edition when it exists;
// a supervisor runs no control cycle of its own, so it never gets it.
void ForzarProcesoControl(const QString& tipodatos);

// Starts KorCentral of the edition with "/p=" + tipodatos: the program
// beside KorGestor, else the one of the installation folder. When neither
// exists, the warning "El programa <edición> no está instalado." follows.
void AbrirProgramaControl(const QString& tipodatos);

}  // namespace gestor
