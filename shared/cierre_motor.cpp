#include "shared/cierre_motor.h"

#include "platform/bloqueos_motor.h"
#include "platform/carpetas.h"
#include "platform/procesos.h"
#include "platform/senales.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <ibase.h>

#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> cierre_motor_registrado{false};

// Runs on the engine's own shutdown thread, not in the signal handler.
int cierre_motor_Confirmar(const int razon, const int, void*)
{
    if (razon != fb_shutrsn_signal)
        return 0;   // any other reason: go ahead
    // The engine does not say which signal it was; SIGTERM ends as any.
    NotarSenalTerminacion(SIGTERM);
    return 1;   // refused
}
}  // namespace

void VigilarCierreDelMotor()
{
    if (cierre_motor_registrado.exchange(true))
        return;
    ISC_STATUS_ARRAY estado{};
    if (fb_shutdown_callback(estado, &cierre_motor_Confirmar, fb_shut_confirmation, nullptr) != 0)
        cierre_motor_registrado = false;
}

void AvisarBloqueosDelMotor()
{
    // Taken now: the watcher's thread does not read what the program may
    // change later.
    const QString titulo = titulo_aplicacion;
    const QString programaAviso = CarpetaEjecutable() + QStringLiteral("koraviso");
    EstablecerAvisoBloqueosMotor([titulo, programaAviso](const AvisoMotor& a) {
        AlertaProgramacion(a.texto);
        if (!a.liberado)
            LanzarPrograma(programaAviso, {titulo, a.texto});
    });
}
