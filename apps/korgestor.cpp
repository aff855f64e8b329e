// KorGestor: the services management program.
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/registro_gestor.h"
#include "shared/idioma_programa.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QApplication>

int main(int argc, char** argv)
{
    FijarZonaHoraria();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korgestor"));
    IniciarIdiomaPrograma();   // Spanish dates and Qt texts whatever the computer's locale
    gestor::RegistrarVentanasGestor();
    InstalarAjusteVentanas();
    return gestor::InicioPrograma();
}
