#include "kormant/shell/form_principal.h"

#include "shared/estado.h"

#include <QLabel>
#include <QStatusBar>

TFormPrincipal::TFormPrincipal(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormPrincipal"));
    setWindowTitle(titulo_aplicacion + QStringLiteral(" ") + version_programa);
    resize(1024, 700);
    estadoBD_ = new QLabel(this);
    estadoBD_->setObjectName(QStringLiteral("Label_bd"));
    estadoSerie_ = new QLabel(this);
    estadoSerie_->setObjectName(QStringLiteral("Label_serie"));
    statusBar()->addWidget(estadoBD_, 1);
    statusBar()->addPermanentWidget(estadoSerie_);
    MostrarEstado();
}

void TFormPrincipal::MostrarEstado()
{
    estadoBD_->setText(instalacion.rutadatos);
    estadoSerie_->setText(instalacion.nserie);
}
