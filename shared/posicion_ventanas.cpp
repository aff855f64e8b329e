#include "shared/posicion_ventanas.h"

#include "platform/archivo_ini.h"
#include "platform/dialogos.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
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

// The property that marks a window already placed by the filter.
const char* const kPosicionAjustada = "korPosicionAjustada";

// The largest frame seen so far around a window of the program.
QMargins& posicion_MarcoVisto()
{
    static QMargins marco;
    return marco;
}

// A title bar and border as most window managers draw them, for the first
// window, whose frame is not known before it is mapped.
const QMargins kMarcoHabitual(4, 30, 4, 4);

bool posicion_EsVentanaAjustable(const QWidget* w)
{
    if (!w || !w->isWindow() || w->testAttribute(Qt::WA_DontShowOnScreen))
        return false;
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
    case Qt::SplashScreen:
        return true;
    default:   // popups, menus, tips, the desktop and foreign windows
        return false;
    }
}

// The window `w` belongs to, when it is on the screen: its parent's window,
// else the one the window system keeps it over.
const QWidget* posicion_Propietario(const QWidget* w)
{
    const QWidget* p = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    if (!p && w->windowHandle() && w->windowHandle()->transientParent()) {
        const QWindow* h = w->windowHandle()->transientParent();
        for (const QWidget* otra : QApplication::topLevelWidgets())
            if (otra->windowHandle() == h)
                p = otra;
    }
    if (!p || p == w || !p->isVisible() || p->isMinimized())
        return nullptr;
    return p;
}

// Centres a window over `p`, else (none) over the available area of the
// screen, and keeps it, with its frame, on the screen.
void posicion_CentrarSobre(QWidget* w, const QWidget* p)
{
    const QList<QRect> zonas = ZonasDisponiblesPantallas();
    if (zonas.isEmpty() || (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    QRect r(QPoint(), w->size());
    r.moveCenter(p ? p->geometry().center() : zonas.first().center());
    w->setGeometry(AjustarAPantallas(r, zonas, MarcoVentana(w)));
}

// A window nobody placed: over the window it belongs to.
void posicion_Centrar(QWidget* w) { posicion_CentrarSobre(w, posicion_Propietario(w)); }

// The size a window had when the filter centred it.
const char* const kTamanoCentrado = "korTamanoCentrado";

// Places every top-level window on the screen the first time it is shown:
// once before the form's own show handling and the mapping, and once after
// both, for forms that size themselves when shown (message boxes do).
//
// A window nobody placed opens centred over the window it belongs to, or
// over the screen when it belongs to none; centred again if it sized itself
// meanwhile. (A dialog would centre itself, but as if the window system
// placed its frame where it places the window, a title bar too high.)
class TAjusteVentanas : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if ((t == QEvent::Show || t == QEvent::ShowToParent) && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (posicion_EsVentanaAjustable(w) && !w->property(kPosicionAjustada).toBool()) {
                if (t == QEvent::Show && !w->testAttribute(Qt::WA_Moved)) {
                    posicion_Centrar(w);
                    w->setProperty(kTamanoCentrado, w->size());
                } else if (t == QEvent::ShowToParent && w->property(kTamanoCentrado).isValid()
                           && w->property(kTamanoCentrado).toSize() != w->size()) {
                    posicion_Centrar(w);
                }
                // The minimum is lowered only once the form has sized itself
                // when shown: lowered before, it would stay as the form's
                // minimum and keep the form from growing smaller.
                AjustarVentanaAPantalla(w, t == QEvent::ShowToParent);
                if (t == QEvent::ShowToParent)
                    w->setProperty(kPosicionAjustada, true);
            }
        }
        return QObject::eventFilter(o, e);
    }
};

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

QMargins MarcoVentana(const QWidget* w)
{
    QMargins& visto = posicion_MarcoVisto();
    const QWindow* h = w ? w->windowHandle() : nullptr;
    const QMargins propio = h ? h->frameMargins() : QMargins();
    if (!propio.isNull()) {
        visto = QMargins(qMax(visto.left(), propio.left()), qMax(visto.top(), propio.top()),
                         qMax(visto.right(), propio.right()), qMax(visto.bottom(), propio.bottom()));
        return propio;
    }
    if (w && (w->windowFlags() & Qt::FramelessWindowHint))
        return {};
    if (!visto.isNull())
        return visto;
    // The frames of the windows already on the screen.
    for (const QWidget* otra : QApplication::topLevelWidgets())
        if (otra != w && otra->isVisible() && otra->windowHandle() && !otra->windowHandle()->frameMargins().isNull())
            return MarcoVentana(otra);
    return kMarcoHabitual;
}

void AjustarVentanaAPantalla(QWidget* w, bool bajarMinimo)
{
    if (!w || (w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QList<QRect> zonas = ZonasDisponiblesPantallas();
    if (zonas.isEmpty())
        return;
    const QMargins marco = MarcoVentana(w);
    const QRect actual = w->geometry();
    const QRect ajustada = AjustarAPantallas(actual, zonas, marco);
    if (ajustada == actual)
        return;
    // A layout wider or taller than the screen would keep the window so.
    const QSize minimo = w->minimumSize();
    if (bajarMinimo && (minimo.width() > ajustada.width() || minimo.height() > ajustada.height()))
        w->setMinimumSize(minimo.boundedTo(ajustada.size()));
    w->setGeometry(ajustada);
}

void CentrarVentanaSobre(QWidget* w, const QWidget* sobre)
{
    if (!w)
        return;
    const QWidget* p = sobre ? sobre->window() : nullptr;
    if (!p || p == w || !p->isVisible() || p->isMinimized())
        p = nullptr;
    // Placed (moved) now, the filter leaves it there when it is shown.
    posicion_CentrarSobre(w, p);
}

void InstalarAjusteVentanas()
{
    static QPointer<TAjusteVentanas> filtro;
    if (filtro || !QCoreApplication::instance())
        return;
    filtro = new TAjusteVentanas(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filtro);
    // Enter in a dialog's field presses no button Qt picked by itself.
    ProtegerIntroEnTodos();
}

bool RestaurarPosicionVentana(QWidget* w, const ArchivoIni& ini, const QString& seccion, const QSize& porDefecto, bool conEstado)
{
    const QSize base = porDefecto.isValid() ? porDefecto : w->size();
    QSize tam(ini.leerEntero(seccion, kWidthPosicion, base.width()), ini.leerEntero(seccion, kHeightPosicion, base.height()));
    tam = tam.expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
    const QList<QRect> zonas = ZonasDisponiblesPantallas();
    // The frame is known once the window has been on the screen; before, the
    // one the filter that places every window will assume, so that both agree.
    const QMargins marco = MarcoVentana(w);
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
