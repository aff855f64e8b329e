/*
 * Paints small coloured 16 by 16 icons, each from a fill colour and a shape number, and keeps one
 * of each. An icon is painted on the first call to its function, so a QApplication must exist by
 * then, as QPixmap requires; later calls return the stored icon.
 */
#include "kormant/masterdata/iconos_maestros.h"

#include <QPainter>
#include <QPixmap>

namespace {

QIcon DibujarIconoMaestros(const QColor& relleno, int forma)
{
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(relleno.darker(150));
    g.setBrush(relleno);
    switch (forma) {
    case 0: g.drawRect(2, 6, 12, 4); break;             // bar
    case 1: g.drawEllipse(3, 3, 10, 10); break;         // dot
    case 2: g.drawRect(3, 2, 10, 12); break;            // page
    // Any number other than 0, 1 or 2 gives a triangle; the warning icon passes 3.
    default: g.drawPolygon(QPolygon({QPoint(8, 2), QPoint(14, 14), QPoint(2, 14)})); break;
    }
    return QIcon(p);
}

}  // namespace

QIcon IconoCorteMaestros()
{
    static const QIcon i = DibujarIconoMaestros(QColor(200, 40, 40), 1);
    return i;
}
QIcon IconoTramoMaestros()
{
    static const QIcon i = DibujarIconoMaestros(QColor(40, 90, 200), 0);
    return i;
}
QIcon IconoTipoMaestros()
{
    static const QIcon i = DibujarIconoMaestros(QColor(230, 190, 60), 2);
    return i;
}
QIcon IconoClienteMaestros()
{
    static const QIcon i = DibujarIconoMaestros(QColor(60, 160, 80), 2);
    return i;
}
QIcon IconoAvisoMaestros()
{
    static const QIcon i = DibujarIconoMaestros(QColor(230, 60, 30), 3);
    return i;
}
QIcon IconoSinDatoMaestros()
{
    static const QIcon i = DibujarIconoMaestros(QColor(150, 150, 150), 1);
    return i;
}
