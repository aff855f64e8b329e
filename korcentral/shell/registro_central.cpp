#include "korcentral/shell/registro_central.h"

#include "korcentral/engine/correo_central.h"
#include "korcentral/gsm/form_detalle.h"
#include "korcentral/shell/vista_previa_central.h"
#include "shared/campos_hora.h"
#include "shared/form_vista_previa.h"

namespace central {

void RegistrarVentanasCentral(const QString& rutaIni)
{
    RegistrarPrevisualizacion(rutaIni);
    InstalarEscrituraCamposHora();
    // The preview's "Email" sends the exported file through the account of
    // the settings.
    EnviarEmailSMTPPrevia = [](const QString& direccion, const QString& asunto, const QString& cuerpo,
                               const QString& fichero, QString& motivo) {
        return EnviarEmailSMTP(direccion, asunto, cuerpo, fichero, motivo);
    };
    // The terminal's diagnostic report goes out with the settings' account,
    // whichever kind it is.
    TFormDetalle::RegistrarEnvioEmail([](const QString& destino, const QString& asunto, const QString& cuerpo,
                                         const QString& adjunto, QString& error) {
        return EnviarEmail(destino, asunto, cuerpo, adjunto, error);
    });
}

}  // namespace central
