/*
 * Loads pictures from the program's compiled-in resources and applies look and state to widgets
 * and drawings: fonts, centring, enabling, gradients, scaling and the sizing of a report's logo.
 * The picture loaders share one path lookup, which registers the resources on first use and gives
 * an empty path for an unknown name. Enabling is a walk down the widget tree that checks each
 * child's object name and class names against the exclusions. Both gradients take their colours
 * from the same per-channel step.
 */
#include "shared/estilo.h"

#include "shared/mensajes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

#include <cmath>
#include <mutex>

// Outside any namespace, as Qt's resource initialiser must be.
static void estIniciarRecursosImagenes() { Q_INIT_RESOURCE(imagenes); }

namespace {

// Path of a picture of the library; empty when there is none. Names are
// compared without regard to case, as resource names are.
QString estRutaImagen(const QString& nombre)
{
    // Resources built into a static library have to be registered before a ":/" path is found;
    // call_once does it a single time, whichever thread asks first.
    static std::once_flag una;
    std::call_once(una, estIniciarRecursosImagenes);
    if (nombre.isEmpty())
        return {};
    // Resource paths are case-sensitive, so three spellings are tried in turn: "Logo" is looked up
    // as Logo, logo and LOGO.
    for (const QString& n : {nombre, nombre.toLower(), nombre.toUpper()}) {
        const QString ruta = QStringLiteral(":/imagenes/") + n;
        if (QFile::exists(ruta))
            return ruta;
    }
    return {};
}

// The names a Qt widget answers to as a class: its own classes and the
// classes of the original forms' controls that it stands for.
QStringList estNombresClase(const QObject* o)
{
    static const QList<QPair<const char*, QStringList>> equivalentes{
        {"QLabel", {"TLabel", "TStaticText", "TImage"}},
        {"QPushButton", {"TButton", "TBitBtn"}},
        {"QToolButton", {"TSpeedButton", "TToolButton"}},
        {"QCheckBox", {"TCheckBox", "TDBCheckBox"}},
        {"QRadioButton", {"TRadioButton"}},
        {"QLineEdit", {"TEdit", "TDBEdit", "TMaskEdit"}},
        {"QPlainTextEdit", {"TMemo", "TDBMemo"}},
        {"QTextEdit", {"TRichEdit", "TMemo"}},
        {"QComboBox", {"TComboBox", "TDBLookupComboBox", "TDBComboBox"}},
        {"QListWidget", {"TListBox"}},
        {"QTreeWidget", {"TListView", "TTreeView"}},
        {"QTableView", {"TDBGrid", "TStringGrid"}},
        {"QGroupBox", {"TGroupBox", "TRadioGroup"}},
        {"QFrame", {"TPanel", "TBevel"}},
        {"QTabWidget", {"TPageControl"}},
        {"QSpinBox", {"TSpinEdit"}},
        {"QDateTimeEdit", {"TDateTimePicker"}},
        {"QProgressBar", {"TProgressBar"}},
    };
    QStringList r;
    // Base classes count too: a QDateEdit also answers to QDateTimeEdit and TDateTimePicker.
    // QLabel derives from QFrame, so excluding TPanel spares labels as well.
    for (const QMetaObject* m = o->metaObject(); m; m = m->superClass()) {
        QString n = QString::fromLatin1(m->className());
        r << n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
        for (const auto& e : equivalentes)
            if (n == QLatin1String(e.first))
                r << e.second;
    }
    return r;
}

void estHabilitar(QWidget* contenedor, bool habilitado, const QStringList& exclusiones, bool recursivo)
{
    // Only direct children are listed, so that an excluded child is skipped with its whole
    // subtree; deeper levels are reached by the recursion.
    for (QWidget* w : contenedor->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        try {
            if (w->isWindow())
                continue;   // a separate window is not a control of this one
            bool excluido = exclusiones.contains(w->objectName(), Qt::CaseInsensitive) && !w->objectName().isEmpty();
            for (const QString& c : estNombresClase(w))
                excluido = excluido || exclusiones.contains(c, Qt::CaseInsensitive);
            if (excluido)
                continue;
            // Qt keeps a child that was disabled on its own disabled when its parent is enabled,
            // so the recursion sets each level explicitly.
            w->setEnabled(habilitado);
            if (recursivo)
                estHabilitar(w, habilitado, exclusiones, recursivo);
        } catch (...) {
        }
    }
}

int estCanal(int a, int b, int k, int pasos)
{
    // Step k of a run from a to b, rounded up. From 0 to 100 in 8 steps, k = 1 gives 13 (12.5) and
    // k = 7 gives 88 (87.5): k = 0 is exactly a, while b itself would be k = pasos, which the
    // callers do not draw.
    const int v = a + int(std::ceil(double(b - a) / pasos * k));
    return qBound(0, v, 255);
}

}  // namespace

QPixmap ImagenLibreria(const QString& nombre)
{
    const QString ruta = estRutaImagen(nombre);
    return ruta.isEmpty() ? QPixmap() : QPixmap(ruta);
}

bool CargarImagen(QPixmap& imagen, const QString& nombre)
{
    // The caller's picture is replaced only after a successful load, so on false it still holds
    // what it had.
    const QPixmap p = ImagenLibreria(nombre);
    if (p.isNull())
        return false;
    imagen = p;
    return true;
}

bool CargarImagenJPG(QImage& imagen, const QString& nombre)
{
    const QString ruta = estRutaImagen(nombre);
    if (ruta.isEmpty()) {
        AlertaProgramacion(QStringLiteral("CargarImagenJPG: no existe la imagen ") + nombre);
        return false;
    }
    // Read into a local image for the same reason: a failed read raises the alert and leaves the
    // caller's image alone.
    QImageReader lector(ruta, "jpeg");
    QImage leida;
    if (!lector.read(&leida)) {
        AlertaProgramacion(QStringLiteral("CargarImagenJPG(") + nombre + QStringLiteral("): ") + lector.errorString());
        return false;
    }
    imagen = leida;
    return true;
}

void AjustarEstiloFormulario(QWidget* form)
{
    if (!form)
        return;
    // Covers descendants at every depth but not the form itself, whose own font is left as it is.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Buttons that declare where their glyph sits (Layout) and its distance
        // to the caption (Spacing).
        const QVariant disposicion = w->property("Layout");
        if (disposicion.isValid() && w->property("Spacing").isValid()) {
            const QString d = disposicion.toString();
            if (d == QLatin1String("blGlyphLeft") || d == QLatin1String("blGlyphRight"))
                w->setProperty("Spacing", 6);
        }
        // Every font of the form (grid titles and page tabs are widgets of
        // their own) takes the family of the program; sizes and weights stay.
        QFont f = w->font();
        if (f.family() != QLatin1String("Tahoma")) {
            f.setFamily(QStringLiteral("Tahoma"));
            w->setFont(f);
        }
    }
}

void CentrarControl(QWidget* control, bool horizontal, bool vertical)
{
    if (!control || !control->parentWidget())
        return;
    // Uses the parent's size at this moment, so a later resize needs another call. A control of
    // 100 in a parent of 400 goes to 150; one larger than its parent is held at 0, keeping its
    // left or top edge in view.
    const QRect cliente = control->parentWidget()->contentsRect();
    QPoint pos = control->pos();
    if (horizontal)
        pos.setX(qMax(0, (cliente.width() - control->width()) / 2));
    if (vertical)
        pos.setY(qMax(0, (cliente.height() - control->height()) / 2));
    control->move(pos);
}

void HabilitarControles(QWidget* contenedor, bool habilitado, const QString& exclusiones, bool recursivo)
{
    if (!contenedor)
        return;
    // Blanks around names and empty entries are dropped: "Panel1; TEdit;;" gives Panel1 and TEdit.
    QStringList lista;
    for (const QString& e : exclusiones.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!e.trimmed().isEmpty())
            lista << e.trimmed();
    estHabilitar(contenedor, habilitado, lista, recursivo);
}

void DibujarDegradado(QPainter& lienzo, const QRect& rect, const QColor& a, const QColor& b)
{
    // One line per pixel of height, with a at the top and b towards the bottom; an empty rectangle
    // draws nothing, so estCanal never divides by zero.
    const int pasos = rect.height();
    for (int k = 0; k < pasos; ++k) {
        const QColor c(estCanal(a.red(), b.red(), k, pasos), estCanal(a.green(), b.green(), k, pasos),
                       estCanal(a.blue(), b.blue(), k, pasos));
        lienzo.fillRect(QRect(rect.left(), rect.top() + k, rect.width(), 1), c);
    }
}

void DibujarDegradadoVertical(QPainter& lienzo, const QRect& rect, const QColor& a, const QColor& b)
{
    // Here the colour changes from left to right: each step is a column one pixel wide.
    const int pasos = rect.width();
    for (int k = 0; k < pasos; ++k) {
        const QColor c(estCanal(a.red(), b.red(), k, pasos), estCanal(a.green(), b.green(), k, pasos),
                       estCanal(a.blue(), b.blue(), k, pasos));
        lienzo.fillRect(QRect(rect.left() + k, rect.top(), 1, rect.height()), c);
    }
}

QPixmap EscalarImagen(const QPixmap& imagen, int ancho, int alto)
{
    if (imagen.isNull() || ancho <= 0 || alto <= 0)
        return {};
    // The side with the larger ratio fills its limit and the other follows. 400x200 into 100x100
    // has ratios 4 and 2, giving 100x50; a smaller picture is enlarged by the same rule.
    const double rAncho = double(imagen.width()) / ancho;
    const double rAlto = double(imagen.height()) / alto;
    QSize tamano;
    if (rAncho > rAlto)
        tamano = QSize(ancho, int(imagen.height() / rAncho));
    else
        tamano = QSize(int(imagen.width() / rAlto), alto);
    // Truncation can bring the short side of a very thin picture to 0, and a pixmap without area
    // is null and cannot be painted on; hence at least 1x1.
    QPixmap r(tamano.expandedTo(QSize(1, 1)));
    // A new pixmap's contents are undefined; clearing it keeps the picture's transparent parts
    // transparent.
    r.fill(Qt::transparent);
    QPainter p(&r);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRect(QPoint(0, 0), tamano), imagen);
    return r;
}

void CargarLogoInforme(ImagenInforme& destino, const LogoConfiguracion& logo)
{
    // Cleared first, so a reused destination does not keep the previous logo when this one is
    // switched off or has no picture.
    destino.imagen = QPixmap();
    destino.habilitado = !logo.sinLogo;
    if (!destino.habilitado || logo.imagen.isNull())
        return;
    destino.autoTamano = false;
    destino.centrar = logo.centrar;
    destino.posicion = QPoint(0, 0);
    destino.marco = false;
    destino.tamano = logo.tamano;
    destino.imagen = logo.imagen;
    destino.estirar = logo.estirar;
    // Shrinks one side of the box to the picture's proportions: 400x100 in a 100x100 box has
    // ratios 4 and 1, so the height becomes 25. The size check guards the divisions.
    if (logo.proporcional && destino.tamano.width() > 0 && destino.tamano.height() > 0) {
        const double rAncho = double(logo.imagen.width()) / destino.tamano.width();
        const double rAlto = double(logo.imagen.height()) / destino.tamano.height();
        if (rAncho != rAlto) {
            if (rAncho > rAlto)
                destino.tamano.setHeight(int(double(logo.imagen.height()) / logo.imagen.width() * destino.tamano.width()));
            else
                destino.tamano.setWidth(int(double(logo.imagen.width()) / logo.imagen.height() * destino.tamano.height()));
        }
        // A picture larger than the configured box in either direction is stretched to fit even if
        // the settings do not ask for it; a smaller one follows logo.estirar.
        if (rAncho > 1 || rAlto > 1)
            destino.estirar = true;
    }
}
