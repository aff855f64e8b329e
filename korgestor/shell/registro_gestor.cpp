/*
 * Hands the program a factory that builds the main window on demand, then installs the hour-field
 * typing.
 */
#include "korgestor/shell/registro_gestor.h"

#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "shared/campos_hora.h"

namespace gestor {

void RegistrarVentanasGestor()
{
    RegistrarVentanaPrincipalGestor([] { return std::make_unique<TFormMain>(); });
    InstalarEscrituraCamposHora();
}

}  // namespace gestor
