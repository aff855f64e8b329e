// KorCentral: the live-control program.
#include "shared/estado.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korcentral"));
    titulo_aplicacion = QStringLiteral("KorCentral");
    return 0;
}
