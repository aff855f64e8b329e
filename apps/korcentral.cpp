// KorCentral: the live-control program.
#include "korcentral/shell/arranque_central.h"
#include "platform/senales.h"
#include "shared/idioma_programa.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // From the first moment a termination signal is only noted (even when the
    // process was started with it ignored): the start-up ends at its next step.
    InstalarManejadoresSenales();
    FijarZonaHoraria();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korcentral"));
    IniciarIdiomaPrograma();   // Spanish dates and Qt texts whatever the computer's locale
    InstalarAjusteVentanas();
    return central::BloquePrincipal();
}
