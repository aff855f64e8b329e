#include "shared/estilo.h"

#include <QPainter>
#include <QWidget>

QPixmap ImagenLibreria(const QString&) { return {}; }
bool CargarImagen(QPixmap&, const QString&) { return false; }
bool CargarImagenJPG(QImage&, const QString&) { return false; }
void AjustarEstiloFormulario(QWidget*) {}
void CentrarControl(QWidget*, bool, bool) {}
void HabilitarControles(QWidget*, bool, const QString&) {}
void DibujarDegradado(QPainter&, const QRect&, const QColor&, const QColor&) {}
void DibujarDegradadoVertical(QPainter&, const QRect&, const QColor&, const QColor&) {}
QPixmap EscalarImagen(const QPixmap& i, int, int) { return i; }
void CargarLogoInforme(ImagenInforme&, const LogoConfiguracion&) {}
