/*
 * Builds the button row that dialogs share and hands both buttons back through the reference
 * parameters.
 */
#include "korcentral/shell/barra_aceptar.h"

#include "korcentral/shell/idioma_central.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>

namespace central {

QHBoxLayout* BarraAceptarCancelar(QWidget* dialogo, QPushButton*& aceptar, QPushButton*& cancelar)
{
    auto* barra = new QHBoxLayout;
    // The stretch goes in first, so it takes the spare width and pushes both buttons right.
    barra->addStretch();
    aceptar = new QPushButton(QStringLiteral("Aceptar"), dialogo);
    aceptar->setObjectName(QStringLiteral("BOk"));
    cancelar = new QPushButton(QStringLiteral("Cancelar"), dialogo);
    cancelar->setObjectName(QStringLiteral("BCancel"));
    barra->addWidget(aceptar);
    barra->addWidget(cancelar);
    // One pixmap serves both icons: setIcon keeps its own copy, so the second load leaves the
    // first button alone.
    QPixmap img;
    CargarImagen(img, QStringLiteral("bok"));
    aceptar->setIcon(img);
    CargarImagen(img, QStringLiteral("bcancel"));
    cancelar->setIcon(img);
    return barra;
}

}  // namespace central
