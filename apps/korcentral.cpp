// KorCentral: the live-control program.
#include "korcentral/shell/arranque_central.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korcentral"));
    return central::BloquePrincipal();
}
