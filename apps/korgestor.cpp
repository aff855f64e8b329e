// KorGestor: the services management program.
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "shared/tiempo.h"

#include <QApplication>

int main(int argc, char** argv)
{
    FijarZonaHoraria();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korgestor"));
    gestor::RegistrarVentanaPrincipalGestor([] { return std::make_unique<gestor::TFormMain>(); });
    return gestor::InicioPrograma();
}
