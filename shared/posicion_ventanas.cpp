#include "shared/posicion_ventanas.h"

#include "platform/archivo_ini.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QWindow>

namespace {

const QString kLeftPosicion = QStringLiteral("Left");
const QString kTopPosicion = QStringLiteral("Top");
const QString kWidthPosicion = QStringLiteral("Width");
const QString kHeightPosicion = QStringLiteral("Height");
const QString kEstadoPosicion = QStringLiteral("WindowState");

qint64 posicion_Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

}  // namespace

QRect AjustarAPantallas(const QRect& r, const QList<QRect>& disponibles, const QMargins& marco)
{
    if (disponibles.isEmpty() || r.isEmpty())
        return r;
    QRect exterior = r.marginsAdded(marco);
    int mejor = 0;
    qint64 mayor = 0;
    for (int i = 0; i < disponibles.size(); ++i) {
        const qint64 a = posicion_Area(exterior.intersected(disponibles[i]));
        if (a > mayor) {
            mayor = a;
            mejor = i;
        }
    }
    const QRect zona = disponibles[mejor];
    if (exterior.width() > zona.width())
        exterior.setWidth(zona.width());
    if (exterior.height() > zona.height())
        exterior.setHeight(zona.height());
    if (exterior.right() > zona.right())
        exterior.moveRight(zona.right());
    if (exterior.bottom() > zona.bottom())
        exterior.moveBottom(zona.bottom());
    if (exterior.left() < zona.left())
        exterior.moveLeft(zona.left());
    if (exterior.top() < zona.top())
        exterior.moveTop(zona.top());
    return exterior.marginsRemoved(marco);
}

QList<QRect> ZonasDisponiblesPantallas()
{
    QList<QRect> zonas;
    if (QScreen* p = QGuiApplication::primaryScreen())
        zonas << p->availableGeometry();
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            zonas << s->availableGeometry();
    return zonas;
}

bool RestaurarPosicionVentana(QWidget* w, const ArchivoIni& ini, const QString& seccion, const QSize& porDefecto, bool conEstado)
{
    const QSize base = porDefecto.isValid() ? porDefecto : w->size();
    QSize tam(ini.leerEntero(seccion, kWidthPosicion, base.width()), ini.leerEntero(seccion, kHeightPosicion, base.height()));
    tam = tam.expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    const QList<QRect> zonas = ZonasDisponiblesPantallas();
    // The frame is known once the window has been on the screen; before, the
    // window system keeps the title bar on the screen itself.
    const QMargins marco = w->windowHandle() ? w->windowHandle()->frameMargins() : QMargins();
    const bool guardada = ini.existeClave(seccion, kLeftPosicion) && ini.existeClave(seccion, kTopPosicion);
    QRect r(QPoint(), tam);
    if (guardada)
        r.moveTopLeft(QPoint(ini.leerEntero(seccion, kLeftPosicion), ini.leerEntero(seccion, kTopPosicion)));
    else if (!zonas.isEmpty())
        r.moveCenter(zonas.first().center());
    // The client area, as it was read back when saved: moving the frame
    // instead would shift the window by its title bar at every run.
    w->setGeometry(AjustarAPantallas(r, zonas, marco));
    if (conEstado && ini.leer(seccion, kEstadoPosicion).compare(QLatin1String("Maximized"), Qt::CaseInsensitive) == 0)
        w->setWindowState(w->windowState() | Qt::WindowMaximized);
    return guardada;
}

void GuardarPosicionVentana(const QWidget* w, ArchivoIni& ini, const QString& seccion, bool conEstado)
{
    const bool maximizada = w->isMaximized() || w->isFullScreen();
    const QRect r = maximizada ? w->normalGeometry() : w->geometry();
    if (r.isValid()) {
        ini.escribirEntero(seccion, kLeftPosicion, r.x());
        ini.escribirEntero(seccion, kTopPosicion, r.y());
        ini.escribirEntero(seccion, kWidthPosicion, r.width());
        ini.escribirEntero(seccion, kHeightPosicion, r.height());
    }
    if (conEstado)
        ini.escribir(seccion, kEstadoPosicion, maximizada ? QStringLiteral("Maximized") : QStringLiteral("Normal"));
}
