#pragma once
// The Oltamar edition's side of the service operations: loading a stored row
// into the Oltamar wizard (editing and summary) and reading the wizard's
// definition back for the common saver. The operations themselves
// (CrearServicioMant, EditarServicioMant, ResumenServicioMant) are declared
// with the others in servicios_gestor.h.
#include "korgestor/shell/servicios_gestor.h"

namespace gestor {

class TFormServicioOL;

// Puts a loaded row into the Oltamar wizard (editing or summary).
void CargarAsistenteOL(TFormServicioOL& f, const DefinicionServicio& fila, const ClienteServicio& cliente, bool edicion);
// What the Oltamar wizard hands over after an OK result.
DefinicionServicio DefinicionDesdeAsistenteOL(const TFormServicioOL& f, const ClienteServicio& cliente);
// The program's hooks of the wizard: KorGestor's printing and administrator check.
void PrepararAsistenteOL(TFormServicioOL& f);

}  // namespace gestor
