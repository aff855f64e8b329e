/*
 * Builds a side bar from a list of menu buttons and paints its pictures in code, as a glyph on a
 * coloured tile. A button with options becomes a page with its own list, and at most one list is
 * open at a time; a button without options acts as an option itself. The option's text is the key
 * throughout: the signal carries it, and the methods that enable, hide or run an option search by
 * it. Pictures go through an icon engine that looks first in its own icon, then in a cache shared
 * by the bar, and draws only when both lack the picture.
 */
#include "kormant/shell/barra_opciones.h"

#include "kormant/core/menu_principal.h"

#include <QFontMetrics>
#include <QHash>
#include <QIconEngine>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {
// A pictogram: a glyph of the interface font on a coloured tile.
struct Pictograma {
    // May hold more than one character, as "31" for the calendars does; the font shrinks to fit.
    QString simbolo;
    QColor color;
};

// Looks a picture up by name. A name that is not in the table gets its first letter, in capitals,
// on a grey tile: "xyz" would show "X". An empty name gives a grey tile with no glyph.
Pictograma barra_Pictograma(const QString& nombre)
{
    const QColor azul(0x2f, 0x6f, 0xb3), verde(0x2e, 0x8b, 0x57), naranja(0xd9, 0x7b, 0x16), violeta(0x6a, 0x4c, 0x9c),
        rojo(0xb8, 0x3a, 0x3a), gris(0x55, 0x65, 0x75), turquesa(0x1f, 0x8a, 0x94);
    // Built on the first call and kept from then on, so later calls just search it.
    static const QHash<QString, Pictograma> tabla = {
        {QStringLiteral("general"), {QStringLiteral("\u2630"), azul}},
        {QStringLiteral("clientes"), {QStringLiteral("\u2302"), azul}},
        {QStringLiteral("operarios"), {QStringLiteral("\u263B"), azul}},
        {QStringLiteral("servicios"), {QStringLiteral("\u2692"), azul}},
        {QStringLiteral("zonas"), {QStringLiteral("\u2691"), azul}},
        {QStringLiteral("turnos"), {QStringLiteral("\u25F7"), azul}},
        {QStringLiteral("cortes"), {QStringLiteral("\u2702"), azul}},
        {QStringLiteral("asignaciones_lectores"), {QStringLiteral("\u21C4"), azul}},
        {QStringLiteral("asignaciones_puntos"), {QStringLiteral("\u25CE"), azul}},
        {QStringLiteral("captura"), {QStringLiteral("\u21E9"), verde}},
        {QStringLiteral("consultas"), {QStringLiteral("\u2261"), naranja}},
        {QStringLiteral("presencia"), {QStringLiteral("\u263B"), naranja}},
        {QStringLiteral("horario"), {QStringLiteral("\u25F7"), naranja}},
        {QStringLiteral("seguimiento"), {QStringLiteral("\u270E"), naranja}},
        {QStringLiteral("prevision"), {QStringLiteral("\u263C"), naranja}},
        {QStringLiteral("informe_semanal"), {QStringLiteral("\u25A6"), naranja}},
        {QStringLiteral("exportacion"), {QStringLiteral("\u21E7"), naranja}},
        {QStringLiteral("rutas"), {QStringLiteral("\u279C"), turquesa}},
        {QStringLiteral("traslados"), {QStringLiteral("\u21C6"), turquesa}},
        {QStringLiteral("oltamar"), {QStringLiteral("\u260E"), violeta}},
        {QStringLiteral("administrar"), {QStringLiteral("\u2699"), violeta}},
        {QStringLiteral("controlar"), {QStringLiteral("\u25B6"), violeta}},
        {QStringLiteral("supervisar"), {QStringLiteral("\u25C9"), violeta}},
        {QStringLiteral("configuracion"), {QStringLiteral("\u2699"), gris}},
        {QStringLiteral("utiles"), {QStringLiteral("\u2692"), gris}},
        {QStringLiteral("copia"), {QStringLiteral("\u267B"), gris}},
        {QStringLiteral("calendarios"), {QStringLiteral("31"), gris}},
        {QStringLiteral("identificar"), {QStringLiteral("\u25CE"), gris}},
        {QStringLiteral("importar"), {QStringLiteral("\u21E9"), gris}},
        {QStringLiteral("lectores"), {QStringLiteral("\u25A3"), gris}},
        {QStringLiteral("ayuda"), {QStringLiteral("?"), turquesa}},
        {QStringLiteral("asistente"), {QStringLiteral("\u2605"), turquesa}},
        {QStringLiteral("manuales"), {QStringLiteral("\u00B6"), turquesa}},
        {QStringLiteral("acerca"), {QStringLiteral("i"), turquesa}},
        {QStringLiteral("sugerencias"), {QStringLiteral("\u2709"), turquesa}},
        {QStringLiteral("asistencia"), {QStringLiteral("\u260F"), turquesa}},
        {QStringLiteral("remota"), {QStringLiteral("\u21CC"), turquesa}},
        {QStringLiteral("actualizaciones"), {QStringLiteral("\u21BB"), turquesa}},
        {QStringLiteral("salir"), {QStringLiteral("\u2716"), rojo}},
    };
    return tabla.value(nombre, {nombre.left(1).toUpper(), gris});
}
}  // namespace

namespace {
// The pictogram drawn, lit or greyed out, as the button or option shows it.
QIcon barra_Pintar(const Pictograma& p, int lado)
{
    QIcon icono;
    // The icon needs both versions, because the disabled one is a grey tile of its own and not a
    // faded copy of the coloured one.
    for (const bool apagado : {false, true}) {
        QPixmap px(lado, lado);
        px.fill(Qt::transparent);
        QPainter g(&px);
        g.setRenderHint(QPainter::Antialiasing);
        g.setRenderHint(QPainter::TextAntialiasing);
        const QColor base = apagado ? QColor(0x9a, 0xa3, 0xad) : p.color;
        QLinearGradient degradado(0, 0, 0, lado);
        degradado.setColorAt(0, base.lighter(135));
        degradado.setColorAt(1, base.darker(115));
        QPainterPath tile;
        // The half-pixel inset puts the one-pixel outline on whole pixels: with a side of 22 the
        // tile runs from 0.5 to 21.5, so the line is neither blurred nor cut at the edge.
        const QRectF r(0.5, 0.5, lado - 1.0, lado - 1.0);
        tile.addRoundedRect(r, lado * 0.22, lado * 0.22);
        g.fillPath(tile, degradado);
        g.setPen(QPen(base.darker(140), 1));
        g.drawPath(tile);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        // One character takes 62% of the side and longer texts 45%, cut to whole pixels: on a side
        // of 22 that is 13 or 9, on a side of 28 it is 17 or 12.
        f.setPixelSize(int(lado * (p.simbolo.size() > 1 ? 0.45 : 0.62)));
        g.setFont(f);
        g.setPen(Qt::white);
        g.drawText(r, Qt::AlignCenter, p.simbolo);
        // Painting ends before the icon takes the pixmap, so it does not receive one that still
        // has a painter open on it.
        g.end();
        icono.addPixmap(px, apagado ? QIcon::Disabled : QIcon::Normal);
    }
    return icono;
}

// The pictures already drawn, by name and size, shared by the icons of one
// bar (icons are only drawn on the window thread).
using barra_Dibujados = QHash<QPair<QString, int>, QIcon>;

// Most of the side bar's hundred pictures sit in lists that are not shown;
// each is drawn the first time something shows it, and a picture used by
// several options is drawn once for all of them.
class barra_MotorIcono final : public QIconEngine {
public:
    // Stores what is needed to draw later; nothing is painted here, which keeps building the bar
    // cheap.
    barra_MotorIcono(QString nombre, int lado, std::shared_ptr<barra_Dibujados> dibujados)
        : nombre_(std::move(nombre)), lado_(lado), dibujados_(std::move(dibujados))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        dibujado().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return dibujado().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return dibujado().pixmap(size, mode, state);
    }
    // Turns the size back into logical units before asking the drawn icon: 56 by 56 at a scale of
    // 2 asks for 28 by 28 with a ratio of 2. A scale of zero or less leaves the size as it came.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` comes in device pixels.
        return dibujado().pixmap(scale > 0 ? (QSizeF(size) / scale).toSize() : size, scale, mode, state);
    }
    // Answers from the stored side, so asking for the sizes does not force the picture to be
    // drawn.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(lado_, lado_)}; }
    // The copy shares the cache but not the icon already fetched; on first use it finds the
    // picture in the cache if it was drawn before.
    QIconEngine* clone() const override { return new barra_MotorIcono(nombre_, lado_, dibujados_); }
    QString key() const override { return QStringLiteral("kormant-opcion"); }

private:
    // The painting and pixmap methods above all come through here, so this is the one place where
    // a picture gets drawn. It is not guarded against use from several threads.
    const QIcon& dibujado()
    {
        if (icono_.isNull()) {
            // The size is part of the key because the same name can appear at 22 on a button and
            // at 28 in a list, and each needs its own drawing.
            const QPair<QString, int> clave(nombre_, lado_);
            auto it = dibujados_->constFind(clave);
            if (it == dibujados_->constEnd())
                it = dibujados_->insert(clave, barra_Pintar(barra_Pictograma(nombre_), lado_));
            // Keeps an icon of its own instead of the iterator, which a later insertion into the
            // cache could invalidate.
            icono_ = *it;
        }
        return icono_;
    }

    QString nombre_;
    int lado_;
    // Shared ownership: the cache lives as long as some icon still refers to it, even after the
    // constructor that made it has ended.
    std::shared_ptr<barra_Dibujados> dibujados_;
    QIcon icono_;
};
QIcon barra_Icono(const QString& nombre, int lado, const std::shared_ptr<barra_Dibujados>& dibujados)
{
    // The icon takes ownership of the engine and deletes it.
    return QIcon(new barra_MotorIcono(nombre, lado, dibujados));
}
}  // namespace

QIcon IconoOpcion(const QString& nombre, int lado)
{
    // Each call starts a cache of its own, so two calls with the same name draw twice; copies of
    // the returned icon still share one drawing.
    return barra_Icono(nombre, lado, std::make_shared<barra_Dibujados>());
}

TBarraOpciones::TBarraOpciones(const QList<BotonMenu>& botones, QWidget* parent) : QWidget(parent)
{
    // The style sheet below selects by this name; changing one without the other loses the
    // colours.
    setObjectName(QStringLiteral("OutlookBar"));
    // Without this attribute a subclass of QWidget does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#OutlookBar { background: #33475b; }"
        "#OutlookBar QPushButton { text-align: left; padding: 6px 10px; border: none; border-top: 1px solid #4d6378;"
        "  border-bottom: 1px solid #1f2d3a; color: #1b2733; font-weight: bold;"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f7fa, stop:1 #cfd9e3); }"
        "#OutlookBar QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dfe8f1); }"
        "#OutlookBar QPushButton:disabled { color: #8a96a3; }"
        "#OutlookBar QPushButton:checked { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffe9a8, stop:1 #f5c453); }"
        "#OutlookBar QListWidget { background: #33475b; border: none; color: white; outline: none; }"
        "#OutlookBar QListWidget { padding: 4px 2px; }"
        "#OutlookBar QListWidget::item { padding-left: 8px; border-radius: 4px; }"
        "#OutlookBar QListWidget::item:hover { background: #46607a; }"
        "#OutlookBar QListWidget::item:selected { background: #46607a; color: white; }"
        "#OutlookBar QListWidget::item:disabled { color: #8d9cab; }"));
    const auto dibujados = std::make_shared<barra_Dibujados>();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The index is captured by the click of a button with a list, so the pages must stay in the
    // same order as the buttons.
    for (int i = 0; i < botones.size(); ++i) {
        const BotonMenu& b = botones[i];
        Pagina p;
        p.boton = new QPushButton(barra_Icono(b.imagen, 22, dibujados), b.texto, this);
        p.boton->setObjectName(b.nombre);
        p.boton->setIconSize(QSize(22, 22));
        p.boton->setCursor(Qt::PointingHandCursor);
        p.boton->setFocusPolicy(Qt::NoFocus);
        v->addWidget(p.boton);
        if (b.opciones.isEmpty()) {
            p.propia = b.propia.texto;
            // The text is captured by value because the local page is gone by the time of the
            // click.
            connect(p.boton, &QPushButton::clicked, this, [this, texto = p.propia] {
                if (opcionDisponible(texto))
                    Q_EMIT opcionElegida(texto);
            });
        } else {
            // A click toggles a checkable button by itself; setPaginaActiva then sets the mark
            // again, so pressing the open page's button leaves it checked and its list open.
            p.boton->setCheckable(true);
            p.lista = new QListWidget(this);
            p.lista->setObjectName(b.nombre + QStringLiteral("_lista"));
            p.lista->setViewMode(QListView::ListMode);
            p.lista->setMovement(QListView::Static);
            p.lista->setIconSize(QSize(28, 28));
            p.lista->setSpacing(1);
            p.lista->setUniformItemSizes(true);
            p.lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            p.lista->setFocusPolicy(Qt::NoFocus);
            p.lista->setCursor(Qt::PointingHandCursor);
            for (const OpcionMenu& o : b.opciones) {
                auto* it = new QListWidgetItem(barra_Icono(o.imagen, 28, dibujados), o.texto, p.lista);
                it->setSizeHint(QSize(0, 38));
                // The key that item() compares and that a click sends out.
                it->setData(Qt::UserRole, o.texto);
            }
            connect(p.lista, &QListWidget::itemClicked, this, [this](QListWidgetItem* it) {
                // A click on an option that is not available is dropped here, without a signal.
                if (it->flags() & Qt::ItemIsEnabled)
                    Q_EMIT opcionElegida(it->data(Qt::UserRole).toString());
                // The list works as a menu: the selection is removed so that no option stays
                // highlighted after the click.
                it->listWidget()->clearSelection();
            });
            p.lista->setVisible(false);
            // The stretch gives the open list the height that is left, which pushes the buttons
            // after it to the bottom; hidden lists take no room.
            v->addWidget(p.lista, 1);
            connect(p.boton, &QPushButton::clicked, this, [this, i] { setPaginaActiva(i); });
        }
        paginas_ << p;
    }
    setMinimumWidth(190);
    setMaximumWidth(230);
    setPaginaActiva(0);
}

void TBarraOpciones::setPaginaActiva(int indice)
{
    // An index out of range, or that of a button without a list, falls back to the first page:
    // with five buttons, 7 or -1 becomes 0. If the first button has no list either, every list
    // ends up hidden.
    if (indice < 0 || indice >= paginas_.size() || !paginas_[indice].lista)
        indice = 0;
    activa_ = indice;
    for (int i = 0; i < paginas_.size(); ++i) {
        const Pagina& p = paginas_[i];
        if (!p.lista)
            continue;
        p.boton->setChecked(i == activa_);
        p.lista->setVisible(i == activa_);
    }
}

// Searches the lists in page order and returns the first option whose text matches exactly, so a
// text repeated in a later list is not reached. Null means that no list has it; the callers that
// also deal with buttons then look among those without a list.
QListWidgetItem* TBarraOpciones::item(const QString& texto) const
{
    for (const Pagina& p : paginas_) {
        if (!p.lista)
            continue;
        for (int i = 0; i < p.lista->count(); ++i)
            if (p.lista->item(i)->data(Qt::UserRole).toString() == texto)
                return p.lista->item(i);
    }
    return nullptr;
}

void TBarraOpciones::setOpcionDisponible(const QString& texto, bool disponible, const QString& motivo)
{
    if (QListWidgetItem* it = item(texto)) {
        // An unavailable option loses all its flags, so it is greyed out and cannot be selected,
        // and the reason becomes its tool tip. Making it available again clears the tool tip.
        it->setFlags(disponible ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::NoItemFlags);
        it->setToolTip(disponible ? QString() : motivo);
        return;
    }
    for (const Pagina& p : paginas_)
        if (!p.lista && p.propia == texto) {
            p.boton->setEnabled(disponible);
            p.boton->setToolTip(disponible ? QString() : motivo);
        }
}

// A text that belongs to no option counts as unavailable, so pulsar does nothing with it.
bool TBarraOpciones::opcionDisponible(const QString& texto) const
{
    if (QListWidgetItem* it = item(texto))
        return it->flags() & Qt::ItemIsEnabled;
    for (const Pagina& p : paginas_)
        if (!p.lista && p.propia == texto)
            return p.boton->isEnabled();
    return false;
}

void TBarraOpciones::setOpcionVisible(const QString& texto, bool visible)
{
    // Hiding leaves the item in its list with its flags, so its availability is still there when
    // it is shown again.
    if (QListWidgetItem* it = item(texto))
        it->setHidden(!visible);
}

bool TBarraOpciones::opcionVisible(const QString& texto) const
{
    // Asks about the item's own hidden mark: an option in a closed list still counts as visible.
    if (QListWidgetItem* it = item(texto))
        return !it->isHidden();
    for (const Pagina& p : paginas_)
        if (!p.lista && p.propia == texto)
            return !p.boton->isHidden();
    return false;
}

void TBarraOpciones::pulsar(const QString& texto)
{
    // Sends the same signal as a click but does not open the page that holds the option. A hidden
    // option is refused too, even when it is available.
    if (opcionDisponible(texto) && opcionVisible(texto))
        Q_EMIT opcionElegida(texto);
}

QPushButton* TBarraOpciones::boton(int indice) const { return indice >= 0 && indice < paginas_.size() ? paginas_[indice].boton : nullptr; }
// Null has two meanings here: an index out of range, or a button without a list.
QListWidget* TBarraOpciones::lista(int indice) const { return indice >= 0 && indice < paginas_.size() ? paginas_[indice].lista : nullptr; }
