/*
 * Shows the controlled services in a grid, with a context menu, detail labels under it and small
 * indicator pictures for the functions switched on. Filtrar drives a reload: the reload function
 * fills modelo_, proxy_ filters and sorts its rows for the grid, and qPantAfterScroll writes the
 * current row's fields into the labels. abierta_ tells whether the rows may be read, and
 * despuesDesplazar_ holds back the row-change handler while rows move. Reloads, filters and new
 * orders remember the current service first and look for it again afterwards, because row numbers
 * do not survive them.
 */
#include "korcentral/shell/consola_servicios.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/acciones_servicio.h"
#include "korcentral/shell/form_main.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSqlField>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace central {

namespace {

// Shared by GuardarOrden and RestaurarOrden, which must use the same key for the saved order to be
// found again.
const QString kClaveOrdenConsola = QStringLiteral("Panel_opc_serv_Tag");

// Draws a cell: background and text colours of the grid (the highlight
// colours on the selected row while the grid has the focus, light grey
// without it) and the status picture in the first column.
class DelegadoServicios : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opcion, const QModelIndex& i) const override
    {
        // The focus is asked of the view itself, since it picks between the two selection colours;
        // without a widget in the option the row counts as unfocused.
        const auto* vista = qobject_cast<const QAbstractItemView*>(opcion.widget);
        const bool seleccionada = opcion.state & QStyle::State_Selected;
        const bool foco = vista && vista->hasFocus();
        QColor fondo = opcion.palette.color(QPalette::Base);
        QColor texto = opcion.palette.color(QPalette::WindowText);
        if (seleccionada) {
            fondo = foco ? opcion.palette.color(QPalette::Highlight) : QColor(0xE0, 0xE0, 0xE0);   // 14737632
            if (foco)
                texto = opcion.palette.color(QPalette::HighlightedText);
        }
        p->save();
        p->fillRect(opcion.rect, fondo);
        if (i.column() == 0) {
            // The picture is 16 pixels wide in a column of 20, so it starts 3 pixels in. An icon
            // number that ImagenArbol does not draw gives a null picture and the cell shows its
            // background only.
            const QPixmap imagen = ImagenArbol(i.data(TModeloServicios::RolIcono).toInt());
            if (!imagen.isNull())
                p->drawPixmap(opcion.rect.left() + 3, opcion.rect.top() + 1, imagen);
        } else {
            p->setPen(texto);
            p->setFont(opcion.font);
            // The text is shortened to the same width it is drawn in: 2 pixels off each side make
            // the 4 taken from the cell's width, so a 900 pixel cell leaves 896 for the text.
            p->drawText(opcion.rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                        opcion.fontMetrics.elidedText(i.data().toString(), Qt::ElideRight, opcion.rect.width() - 4));
        }
        p->restore();
    }
};

// Coordinates are for a 16 × 16 picture. The outline is drawn with the painter's current brush, so
// the caller must hand over a painter without one, or the outline would be filled over the colour.
void csTriangulo(QPainter& p, const QColor& color)
{
    QPainterPath t;
    t.moveTo(8, 1);
    t.lineTo(15, 14);
    t.lineTo(1, 14);
    t.closeSubpath();
    p.fillPath(t, color);
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(t);
    p.drawLine(8, 5, 8, 10);
    p.drawPoint(8, 12);
}

// Leaves the painter without a pen and with a blue brush; csTick sets both for itself, which is
// why it can be drawn straight on top in picture 12.
void csMano(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x60, 0xD0));
    p.drawRoundedRect(QRectF(3, 7, 9, 8), 2, 2);
    // Four fingers 2 wide, one every 2.3: x is 3, 5.3, 7.6 and 9.9. The first and last start at y
    // 3, the middle two at y 2.
    for (int d = 0; d < 4; ++d)
        p.drawRoundedRect(QRectF(3 + d * 2.3, 2 + (d == 0 || d == 3 ? 1 : 0), 2, 7), 1, 1);
    p.drawRoundedRect(QRectF(11, 8, 4, 2), 1, 1);
}

void csTick(QPainter& p, const QColor& color, qreal grosor)
{
    p.setPen(QPen(color, grosor, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(3.5, 8.5), QPointF(6.5, 11.5), QPointF(12.5, 4.5)}));
}

// The indicator pictures of Panel_indic (18 × 18): a coloured tile with a
// short sign of the function it stands for.
QPixmap csImagenIndicador(const QColor& color, const QString& signo)
{
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(0.5, 0.5, 17, 17), 3, 3);
    QFont f = p.font();
    // Signs of three letters, such as SMS, take 7 pixel type to fit the 18 pixel tile; one or two
    // letters, such as DM, take 9.
    f.setPixelSize(signo.size() > 2 ? 7 : 9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 18, 18), Qt::AlignCenter, signo);
    return pm;
}

// One row of the indicator table. nombre becomes the label's object name, by which Indicador finds
// it; hint and signo are read as UTF-8, so accented text is allowed.
struct DefinicionIndicador {
    const char* nombre;
    const char* hint;
    const char* signo;
    QRgb color;
};

// The order matters: SituarIndicadores pairs each entry by position with its activos array, and
// the first active one is placed lowest. Adding, removing or moving an entry needs the same change
// there.
const DefinicionIndicador kIndicadores[] = {
    {"Imagen_sms_in", "La recepción de mensajes\r\nSMS está activada", "SMS", 0x2E7D32},
    {"Imagen_C_sim", "La detección de SIMs\r\nestá activada", "SIM", 0x1565C0},
    {"Imagen_C_cob", "El control de cobertura\r\nestá activado", "%", 0x6A1B9A},
    {"imagen_reenvio", "El reenvío de datos\r\nestá activado", "R", 0x00838F},
    {"imagen_petic_masiva", "La descarga masiva de fichadores\r\nestá activada", "DM", 0xEF6C00},
    {"Imagen_limite_sms", "El límite de mensajes SMS\r\nestá activado", "L", 0xC62828},
    {"imagen_control_pos", "El control de posición\r\nestá activado", "P", 0x4E342E},
    {"Imagen_debug", "El modo \"debug\" de registro\r\nestá activado", "D", 0x455A64},
};

}  // namespace

// Paints the picture anew at each call and keeps nothing. Both the model, through
// EstablecerImagenes, and the cell delegate use it, so the numbers here must stay those given by
// TModeloServicios::RolIcono.
QPixmap ImagenArbol(int indice)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (indice) {
    case 0:   // green circle with a white tick
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0xA0, 0x3C));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        csTick(p, Qt::white, 2);
        break;
    case 1:   // alarm clock
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xE0, 0x40, 0x30));
        p.drawEllipse(QRectF(1, 0.5, 5, 5));
        p.drawEllipse(QRectF(10, 0.5, 5, 5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 3, 12, 12));
        p.drawLine(QPointF(8, 9), QPointF(8, 5));
        p.drawLine(QPointF(8, 9), QPointF(11, 9));
        break;
    case 2: csTriangulo(p, QColor(0xFF, 0xE0, 0x20)); break;   // yellow warning
    case 3:   // red circle with a white cross
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD0, 0x20, 0x20));
        p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case 4:   // orange square with a black cross
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0xFF, 0x99, 0x00));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    case 5: csTriangulo(p, QColor(0xFF, 0x88, 0x00)); break;   // orange warning
    case 11: csMano(p); break;                                  // open hand
    case 12:                                                    // open hand with a green tick
        csMano(p);
        csTick(p, QColor(0x10, 0xB0, 0x10), 2.5);
        break;
    case 14:   // calendar page
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 12));
        p.fillRect(QRectF(2, 3, 12, 3), QColor(0xC0, 0x20, 0x20));
        for (int f = 0; f < 2; ++f)
            for (int k = 0; k < 3; ++k)
                p.fillRect(QRectF(3.5 + k * 3.5, 8 + f * 3, 2, 2), Qt::darkGray);
        break;
    case 15: csTick(p, QColor(0x10, 0x90, 0x10), 3); break;   // second tick
    // Numbers without a picture, 6 to 10 and 13 among them, give a null pixmap, which the delegate
    // tests for before drawing.
    default: return {};
    }
    return pm;
}

// ---- The console -----------------------------------------------------------

TConsolaServicios::TConsolaServicios(TFormMain* main, QWidget* parent)
    : QWidget(parent), main_(main), modelo_(new TModeloServicios(this)), proxy_(new TProxyServicios(this))
{
    setObjectName(QStringLiteral("ConsolaServicios"));
    modelo_->EstablecerImagenes(&ImagenArbol);
    proxy_->setSourceModel(modelo_);
    // The proxy does not sort or filter again by itself when the model's data changes, so rows do
    // not jump about in the middle of a reload.
    proxy_->setDynamicSortFilter(false);
    // Order 0 here matches the entry that CrearMenu ticks, so grid and menu agree from the start.
    proxy_->EstablecerOrden(CamposOrdenServicios(0));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    titulo = new QLabel(QStringLiteral("   Estado de los servicios controlados"), this);
    titulo->setObjectName(QStringLiteral("titulo_servicios"));
    v->addWidget(titulo);

    servicios = new QTableView(this);
    servicios->setObjectName(QStringLiteral("servicios"));
    servicios->setModel(proxy_);
    servicios->setSelectionBehavior(QAbstractItemView::SelectRows);
    servicios->setSelectionMode(QAbstractItemView::SingleSelection);
    servicios->setEditTriggers(QAbstractItemView::NoEditTriggers);
    servicios->horizontalHeader()->hide();
    servicios->verticalHeader()->hide();
    // At least 18 pixels, to hold the 16 pixel picture with one above and one below. A font 12
    // high gives max(18, 16) = 18, and one 16 high gives 20.
    servicios->verticalHeader()->setDefaultSectionSize(qMax(18, QFontMetrics(servicios->font()).height() + 4));
    servicios->setShowGrid(false);
    servicios->setWordWrap(false);
    servicios->setItemDelegate(new DelegadoServicios(servicios));
    servicios->setContextMenuPolicy(Qt::CustomContextMenu);
    // The delegate paints unselected rows with the palette's Base colour, so setting it here keeps
    // them white under a desktop theme that would choose another.
    QPalette pal = servicios->palette();
    pal.setColor(QPalette::Base, Qt::white);
    servicios->setPalette(pal);
    servicios->setToolTip(QStringLiteral("Muestra los servicios que están siendo controlados en cada momento.\r\n"
                                         "Use el botón derecho para desplegar el menú de opciones."));
    servicios->setColumnWidth(0, 20);
    // A starting width only; AjustarColumnas replaces it once the viewport has a usable width.
    servicios->setColumnWidth(1, 900);
    v->addWidget(servicios, 1);

    Panel_info_serv = new QWidget(this);
    Panel_info_serv->setObjectName(QStringLiteral("Panel_info_serv"));
    Panel_info_serv->setFixedHeight(30);
    auto* rejilla = new QGridLayout(Panel_info_serv);
    rejilla->setContentsMargins(4, 0, 4, 0);
    rejilla->setSpacing(0);
    // Three columns of two labels; the two right-hand bottom labels share
    // their place and are never shown together.
    static const struct {
        int columna, fila;
        QRgb color;
    } kSitios[8] = {{0, 0, 0}, {0, 0, 0x808000}, {0, 1, 0x808000}, {1, 1, 0x008080}, {1, 0, 0x808080},
                    {2, 0, 0x008000}, {2, 1, 0xFF0000}, {2, 1, 0x0000FF}};
    // Labels are numbered from 1, so entry 0 of kSitios is a filler that keeps the indexes equal.
    // Labels 6 and 7 are the two placed at column 2, row 1.
    for (int i = 1; i <= 7; ++i) {
        DBText[i] = new QLabel(Panel_info_serv);
        DBText[i]->setObjectName(QStringLiteral("DBText%1").arg(i));
        DBText[i]->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kSitios[i].color).name()));
        DBText[i]->setAlignment((kSitios[i].columna == 2 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        rejilla->addWidget(DBText[i], kSitios[i].fila, kSitios[i].columna);
    }
    for (int c = 0; c < 3; ++c)
        rejilla->setColumnStretch(c, 1);
    v->addWidget(Panel_info_serv);

    CrearMenu();
    connect(servicios, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        menu_servicios->popup(servicios->viewport()->mapToGlobal(p));
    });
    // The selection model exists only once the view has its model, so this must follow setModel;
    // another setModel call would bring a new selection model without this connection. The flag
    // keeps the labels from being rewritten for passing rows while a reload, filter or sort is
    // running.
    connect(servicios->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (despuesDesplazar_)
            qPantAfterScroll();
    });
    // Triggers the menu's own action, so a double click and the menu entry follow one path.
    connect(servicios, &QAbstractItemView::doubleClicked, this, [this] { m_resumen->trigger(); });
    // No row is current yet, so this first call blanks the labels and hides those that depend on a
    // row.
    qPantAfterScroll();
}

// Builds the menu and its actions once. It must run before the constructor's end, since double
// clicks use m_resumen and the order and filter code reads the ticks of m_orden and m_filtro.
void TConsolaServicios::CrearMenu()
{
    menu_servicios = new QMenu(this);
    menu_servicios->setObjectName(QStringLiteral("menu_servicios"));
    auto accion = [](QMenu* menu, const char* nombre, const char* texto) {
        QAction* a = menu->addAction(QString::fromUtf8(texto));
        a->setObjectName(QLatin1String(nombre));
        return a;
    };
    m_resumen = accion(menu_servicios, "m_resumen", "Resumen del servicio");
    m_filtrar_eventos = accion(menu_servicios, "m_filtrar_eventos", "Filtrar eventos del servicio");
    m_filtrar_eventos->setCheckable(true);
    m_contactar = accion(menu_servicios, "m_contactar", "Contactar con el servicio");
    m_solicitar = accion(menu_servicios, "m_solicitar", "Solicitar contacto");
    m_excluir = accion(menu_servicios, "m_excluir", "Excluir control en calendario");
    m_editar = accion(menu_servicios, "m_editar", "Editar el servicio");
    menu_servicios->addSeparator();

    m_filtrar = menu_servicios->addMenu(QStringLiteral("Filtrar servicios de este mismo ..."));
    m_filtrar->setObjectName(QStringLiteral("m_filtrar"));
    // The submenu's own entry carries a tick as well, which m_filtroClick sets while a filter is
    // active, so that it shows without opening the submenu.
    m_filtrar->menuAction()->setCheckable(true);
    // Action groups are exclusive by default: ticking one filter unticks the others. Position 3 is
    // the entry for no filter.
    grupoFiltro_ = new QActionGroup(this);
    static const char* const filtros[4][2] = {
        {"m_filtro_cliente", "Cliente"}, {"m_filtro_zona", "Zona"}, {"m_filtro_deleg", "Delegación"}, {"m_filtro_no", "(no filtrar)"}};
    for (int i = 0; i < 4; ++i) {
        m_filtro[i] = accion(m_filtrar, filtros[i][0], filtros[i][1]);
        m_filtro[i]->setCheckable(true);
        grupoFiltro_->addAction(m_filtro[i]);
        // Connected to triggered, which setChecked does not emit, so m_filtroClick can correct the
        // ticks without calling itself. The order entries below rely on the same.
        connect(m_filtro[i], &QAction::triggered, this, [this, i] { m_filtroClick(i); });
    }
    m_filtro[3]->setChecked(true);

    m_ordenar = menu_servicios->addMenu(QStringLiteral("Ordenar por ..."));
    m_ordenar->setObjectName(QStringLiteral("m_ordenar"));
    grupoOrden_ = new QActionGroup(this);
    static const char* const ordenes[7][2] = {{"m_order_hi", "Hora de inicio"}, {"m_orden_hl", "Hora límite"},
                                              {"m_orden_estado", "Estado"},     {"m_orden_serv", "Servicio"},
                                              {"m_orden_cli", "Cliente"},       {"m_orden_zona", "Zona"},
                                              {"m_orden_deleg", "Delegación"}};
    for (int i = 0; i < 7; ++i) {
        m_orden[i] = accion(m_ordenar, ordenes[i][0], ordenes[i][1]);
        m_orden[i]->setCheckable(true);
        grupoOrden_->addAction(m_orden[i]);
        connect(m_orden[i], &QAction::triggered, this, [this, i] { m_orden_Click(i); });
    }
    m_orden[0]->setChecked(true);
    menu_servicios->addSeparator();

    m_imprimir = menu_servicios->addMenu(QStringLiteral("Imprimir ..."));
    m_imprimir->setObjectName(QStringLiteral("m_imprimir"));
    m_imp_eventos = accion(m_imprimir, "m_imp_eventos", "Eventos de este servicio");
    m_imp_actual = accion(m_imprimir, "m_imp_actual", "Estado actual de los servicios");
    m_sincontacto_act = accion(m_imprimir, "m_sincontacto_act", "Servicios actualmente sin contacto");

    // The service actions themselves belong to a later part of the console.
    acciones = new TAccionesServicio(main_, this);
    connect(m_resumen, &QAction::triggered, acciones, &TAccionesServicio::m_resumenClick);
    connect(m_contactar, &QAction::triggered, acciones, &TAccionesServicio::m_contactarClick);
    connect(m_solicitar, &QAction::triggered, acciones, &TAccionesServicio::m_solicitarClick);
    connect(m_excluir, &QAction::triggered, acciones, &TAccionesServicio::m_excluirClick);
    connect(m_editar, &QAction::triggered, acciones, &TAccionesServicio::m_editarClick);
    connect(m_imp_actual, &QAction::triggered, acciones, &TAccionesServicio::m_imp_actualClick);
    connect(m_sincontacto_act, &QAction::triggered, acciones, &TAccionesServicio::m_sincontacto_actClick);
    // The events view takes this one over once the window has it.
    connect(m_imp_eventos, &QAction::triggered, this, [this] { AccionNoDisponible(m_imp_eventos->objectName()); });
    // The entry is checkable, so the click has already ticked it; the tick is taken back because
    // no filter was applied.
    connect(m_filtrar_eventos, &QAction::triggered, this, [this] {
        m_filtrar_eventos->setChecked(false);
        AccionNoDisponible(m_filtrar_eventos->objectName());
    });
    // Entries are enabled or disabled just before the menu opens, so row changes and reloads need
    // not keep them up to date.
    connect(menu_servicios, &QMenu::aboutToShow, this, &TConsolaServicios::menu_serviciosPopup);
}

// The action's name is not used: the user gets the same text whichever entry was chosen.
void TConsolaServicios::AccionNoDisponible(const QString&) { MostrarMensaje(QStringLiteral("No disponible todavía."), 0, 0); }

QString TConsolaServicios::HintFiltro() const { return hintFiltro_; }

// Reads the services through the window's DATA connection as part of the reload.
void TConsolaServicios::FiltrarServiciosPant()
{
    Filtrar([this](bool brenvia) { return RecargarServiciosPant(main_->DATA(), *modelo_, *proxy_, brenvia); });
}

// Reloads from services the caller has already read. Holding leidos by reference is enough,
// because Filtrar calls the function before it returns.
void TConsolaServicios::FiltrarServiciosPant(const ServiciosAhora& leidos)
{
    Filtrar([this, &leidos](bool brenvia) { return RecargarServiciosPant(leidos, *modelo_, *proxy_, brenvia); });
}

// The common part of both reloads. Without a connection or configuration, or while the window is
// closing, it empties the display and recargar is not called.
void TConsolaServicios::Filtrar(const std::function<RecargaServicios(bool brenvia)>& recargar)
{
    if (!main_->conectado || !main_->config_ok || main_->cerrando) {
        main_->label_status->clear();
        main_->StatusBar[3]->clear();
        // Tested so that repeated calls while disconnected empty the model once and not every
        // time.
        if (abierta_) {
            modelo_->Vaciar();
            abierta_ = false;
        }
        qPantAfterScroll();
        return;
    }
    // Cleared only past the check above, so act_pant keeps its value while the console cannot be
    // reloaded.
    main_->act_pant = false;
    const bool brenvia = EdicionBrenvia();
    // No repaint happens while this runs; the after-scroll handler waits
    // until the rows are in place. The grid keeps the keyboard focus.
    despuesDesplazar_ = false;
    try {
        // Must be read before abierta_ is cleared: with abierta_ false, ServicioActual answers 0
        // and the operator's row would be lost.
        const int recordado = ServicioActual();
        // The model keeps its memory and its rows' status from one reload to
        // the next: only what changed is worked out again.
        abierta_ = false;
        // abierta_ stays false during the call, so whoever asks for the current row meanwhile gets
        // none rather than a half-loaded one.
        const RecargaServicios r = recargar(brenvia);
        abierta_ = true;

        // When rows moved, or none is current, the remembered service is looked for first;
        // SeleccionarServicio also selects it, inside the condition. If it is no longer shown, or
        // none was remembered, the last row is taken: with 8 rows, row 7.
        const int n = r.filas;
        // Rows that kept their places keep the current one too.
        if (n > 0 && (r.movidas || !HayFilaActual()) && !(recordado > 0 && SeleccionarServicio(recordado)))
            servicios->setCurrentIndex(proxy_->index(n - 1, 1));
        // An empty grid is cleared when its rows went, not at every reload.
        if (n == 0 && r.movidas)
            servicios->viewport()->update();

        // One text and one colour serve both the window's label and the status bar panel, so the
        // two cannot disagree.
        const RecuentoServicios cuenta = TextoRecuentoServicios(n, r.alertas);
        const QString estilo = QStringLiteral("color: %1;").arg(cuenta.color.name());
        // Set only when they change: a style sheet set again restyles the label.
        if (main_->label_status->text() != cuenta.texto)
            main_->label_status->setText(cuenta.texto);
        if (main_->label_status->styleSheet() != estilo)
            main_->label_status->setStyleSheet(estilo);
        QLabel* panel = main_->StatusBar[3];
        if (panel->text() != cuenta.texto) {
            panel->setText(cuenta.texto);
            // The panel is fitted to its text plus 30 pixels: a text 120 wide gives 150. It
            // changes only along with the text.
            panel->setFixedWidth(panel->fontMetrics().horizontalAdvance(cuenta.texto) + 30);
        }

        // Called directly because the row-change handler is held back, and because the current
        // row's data may have changed although the row stayed the same.
        qPantAfterScroll();
    } catch (const std::exception& e) {
        // No count is left beside an empty grid.
        main_->label_status->clear();
        main_->StatusBar[3]->clear();
        // A reload that failed halfway may have left some rows changed, so the grid is emptied
        // rather than left with a mixture.
        modelo_->Vaciar();
        abierta_ = false;
        qPantAfterScroll();
        // The service query's text is added to the message, so that the failure can be traced to
        // it.
        AlertaProgramacion(QStringLiteral("Error en FiltrarServiciosPant:\r\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r")
                           + ConsultaServiciosPant(brenvia));
    }
    // Reached after success and after a caught failure alike; left false, the labels would stop
    // following the selection.
    despuesDesplazar_ = true;
    AjustarColumnas();
}

// Fills the labels from the current row and decides which are visible. The edition chooses the set
// of fields and the visibility rules; without a row the texts are emptied and labels 3, 5, 6 and 7
// hidden.
void TConsolaServicios::qPantAfterScroll()
{
    const bool brenvia = EdicionBrenvia();
    const bool hay = HayFilaActual();
    const QSqlRecord r = hay ? FilaActual() : QSqlRecord();
    // Read even when there is no row, which does no harm: every visibility below is combined with
    // hay.
    const int estado = csEntero(r, QStringLiteral("rstatus"));
    // Indexed by label number, with entry 0 unused. An empty name means the label has no text in
    // that edition, as label 6 in the second list.
    const char* const camposB[8] = {"", "rhini", "rhend", "rinterval", "rinimargin", "rlastcontact", "rlastadvice", "rnextcontact"};
    const char* const camposO[8] = {"", "rhini", "rhend", "rminpres", "rlh", "rfirstcontact", "", "rlastcontact"};
    for (int i = 1; i <= 7; ++i) {
        const QString campo = QLatin1String(brenvia ? camposB[i] : camposO[i]);
        DBText[i]->setText(hay && !campo.isEmpty() ? TextoCampoServicio(r, campo, brenvia) : QString());
    }
    // Labels 6 and 7 share a place, so at most one of v6 and v7 may be true. In the first branch
    // status 1 with rmode 2 shows 3, 5 and 7, while rmode -1 leaves only 5. In the second, status
    // 1 shows only 3, status 3 shows 5 and 7, and status 5 only 5.
    bool v3, v5, v6, v7;
    if (brenvia) {
        v3 = csEntero(r, QStringLiteral("rmode")) != -1;
        v5 = true;
        v6 = estado != 1 && estado != 4;
        v7 = !v6 && v3;
    } else {
        v3 = estado == 1 || estado == 2;
        v5 = estado > 2;
        v6 = false;
        v7 = estado == 3 || estado == 4;
    }
    DBText[3]->setVisible(hay && v3);
    DBText[5]->setVisible(hay && v5);
    DBText[6]->setVisible(hay && v6);
    DBText[7]->setVisible(hay && v7);
    AjustarColumnas();
}

// Builds the filter from the current row's client, zone or branch. Index 3, or no current row,
// leaves f as it was made, which takes the filter away.
void TConsolaServicios::m_filtroClick(int indice)
{
    if (!main_->conectado)
        return;
    try {
        FiltroServicios f;
        QString hint;
        // Copied before the filter changes, since the row it comes from may move or disappear
        // then.
        const QSqlRecord r = FilaActual();
        const bool hay = HayFilaActual();
        switch (indice) {
        case 0:
            if (hay) {
                f = {QStringLiteral("rclient"), csValor(r, QStringLiteral("rclient"))};
                hint = QStringLiteral("cliente") + QStringLiteral(" = ") + csTexto(r, QStringLiteral("rclientname"));
            }
            break;
        case 1:
            if (hay) {
                // A null zone is passed as an empty QVariant and not as text, so that it stays
                // distinct from a zone whose text is empty.
                f = {QStringLiteral("rzone"), csNulo(r, QStringLiteral("rzone")) ? QVariant() : QVariant(csTexto(r, QStringLiteral("rzone")))};
                hint = QStringLiteral("zona") + QStringLiteral(" = ") + csTexto(r, QStringLiteral("rzone"));
            }
            break;
        case 2:
            if (hay) {
                f = {QStringLiteral("rbrcode"),
                     csNulo(r, QStringLiteral("rbrcode")) ? QVariant() : QVariant(csTexto(r, QStringLiteral("rbrcode")))};
                hint = QStringLiteral("delegación") + QStringLiteral(" = ") + csTexto(r, QStringLiteral("rbrcode"));
            }
            break;
        default: break;
        }
        filtroservpant = f;
        hintFiltro_ = hint;
        m_filtrar->menuAction()->setToolTip(hint);
        // Read before the filter is applied, as the row number may then belong to another service.
        const int actual = ServicioActual();
        despuesDesplazar_ = false;
        proxy_->EstablecerFiltro(filtroservpant);
        if (actual > 0)
            SeleccionarServicio(actual);
        despuesDesplazar_ = true;
        // The chosen row may have been filtered out or moved while the handler was held back, so
        // the labels are brought up to date here.
        qPantAfterScroll();
        m_filtrar->menuAction()->setChecked(filtroservpant.activo());
        // The ticks follow the filter in force, not the entry clicked: choosing the zone without a
        // current row leaves no filter, and the tick goes to entry 3.
        m_filtro[filtroservpant.activo() ? qBound(0, indice, 2) : 3]->setChecked(true);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en m_filtroClick:\r") + QString::fromUtf8(e.what()));
    }
}

void TConsolaServicios::m_orden_Click(int indice)
{
    ordenservpant = TextoOrdenServicios(indice);
    const QStringList campos = CamposOrdenServicios(indice);
    // An index outside 0 to 6 ticks entry 0, so the array is not read past its end.
    m_orden[indice >= 1 && indice <= 6 ? indice : 0]->setChecked(true);
    // The text and the tick are already set by now; sorting again and finding the row again are
    // skipped when the fields are the ones in use.
    if (proxy_->Orden() == campos)
        return;
    const int actual = ServicioActual();
    despuesDesplazar_ = false;
    proxy_->EstablecerOrden(campos);
    if (actual > 0)
        SeleccionarServicio(actual);
    despuesDesplazar_ = true;
}

// The group allows one tick at a time, so the first found is the answer; 0 stands in if there is
// none.
int TConsolaServicios::IndiceOrden() const
{
    for (int i = 0; i < 7; ++i)
        if (m_orden[i]->isChecked())
            return i;
    return 0;
}

void TConsolaServicios::menu_serviciosPopup()
{
    const bool hay = HayFilaActual();
    const bool brenvia = EdicionBrenvia();
    // Ordering and filtering by zone are offered only if the loaded rows have that field; a closed
    // console offers neither.
    const bool zona = abierta_ ? modelo_->TieneCampo(QStringLiteral("rzone")) : false;
    m_orden[1]->setEnabled(!brenvia);
    m_orden[5]->setEnabled(zona);
    m_filtro[1]->setEnabled(zona);
    m_solicitar->setEnabled(brenvia);
    // The row is read only when there is one. A service whose rdayadvised is already set cannot be
    // excluded again.
    m_excluir->setEnabled(hay && !csBool(FilaActual(), QStringLiteral("rdayadvised")));
    m_editar->setEnabled(hay);
}

void TConsolaServicios::GuardarOrden(ArchivoIni& ini, const QString& seccion) const
{
    ini.escribirEntero(seccion, kClaveOrdenConsola, IndiceOrden());
}

// A missing value reads as 0, and one outside the menu, such as 9, also becomes 0. Going through
// m_orden_Click sets the tick, the order text and the sorting together.
void TConsolaServicios::RestaurarOrden(const ArchivoIni& ini, const QString& seccion)
{
    const int i = ini.leerEntero(seccion, kClaveOrdenConsola, 0);
    m_orden_Click(i >= 0 && i <= 6 ? i : 0);
}

// Gives null for an unknown name, and for every name until SituarIndicadores has made the labels.
QLabel* TConsolaServicios::Indicador(const QString& nombre) const
{
    for (QLabel* l : indicadores_)
        if (l->objectName() == nombre)
            return l;
    return nullptr;
}

// Makes the labels at the first call and afterwards only shows, hides and places them. Positions
// come from the panel's present size, so it has to run again when the size or the settings change.
void TConsolaServicios::SituarIndicadores()
{
    if (!main_->conectado && !main_->config_ok)
        return;
    QWidget* panel = main_->Panel_indic;
    if (indicadores_.isEmpty()) {
        panel->setMinimumWidth(22);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, Qt::white);
        panel->setPalette(pal);
        panel->setAutoFillBackground(true);
        for (const DefinicionIndicador& d : kIndicadores) {
            auto* l = new QLabel(panel);
            l->setObjectName(QLatin1String(d.nombre));
            l->setToolTip(QString::fromUtf8(d.hint));
            l->setPixmap(csImagenIndicador(QColor(d.color), QString::fromUtf8(d.signo)));
            l->setAlignment(Qt::AlignCenter);
            l->setFixedSize(18, 18);
            l->hide();
            indicadores_ << l;
        }
    }
    const AjustesCentral& a = ajustes_central;
    // Same order as kIndicadores. The fourth, imagen_reenvio, is fixed at false and stays hidden;
    // descargaMasivaActiva may be unset, which counts as off.
    const bool activos[8] = {a.rx_mensajes, a.check_sim, a.control_cobertura, false,
                             descargaMasivaActiva ? descargaMasivaActiva() : false,
                             a.limite_sms, a.controlpos, a.debug};
    // Stacked upwards from the bottom, 18 pixels of picture and 3 of gap each: in a panel 100 high
    // the active ones go to y 79, 58, 37. Hidden ones take no space.
    int y = panel->height();
    for (int i = 0; i < indicadores_.size(); ++i) {
        QLabel* l = indicadores_[i];
        if (!activos[i]) {
            l->hide();
            continue;
        }
        y -= 21;
        // Centred across the panel: a width of 22 gives x = 2, and one under 18 gives 0 rather
        // than a negative place.
        l->move(qMax(0, (panel->width() - 18) / 2), y);
        l->show();
    }
}

void TConsolaServicios::OcultarIndicadores()
{
    for (QLabel* l : indicadores_)
        l->hide();
}

int TConsolaServicios::FilasVisibles() const { return abierta_ ? proxy_->rowCount() : 0; }

// i counts rows as shown, after filter and order, so it is mapped to the model's own row before
// reading. Outside the range the record is empty.
QSqlRecord TConsolaServicios::FilaVisible(int i) const
{
    if (i < 0 || i >= proxy_->rowCount())
        return {};
    return modelo_->Fila(proxy_->mapToSource(proxy_->index(i, 0)).row());
}

QString TConsolaServicios::TextoVisible(int i) const { return proxy_->index(i, 1).data().toString(); }

// An index out of range gives 0, which is also the number of the green tick, so callers should
// keep i below FilasVisibles.
int TConsolaServicios::IconoVisible(int i) const { return proxy_->index(i, 0).data(TModeloServicios::RolIcono).toInt(); }

// The base of FilaActual and ServicioActual. A view may still hold a current index while the rows
// are being reloaded, so abierta_ is asked first.
bool TConsolaServicios::HayFilaActual() const
{
    const QModelIndex i = servicios->currentIndex();
    return abierta_ && i.isValid() && i.row() < proxy_->rowCount();
}

QSqlRecord TConsolaServicios::FilaActual() const { return HayFilaActual() ? FilaVisible(servicios->currentIndex().row()) : QSqlRecord(); }

// 0 means no current service; callers test for a value above 0 before looking for it again.
int TConsolaServicios::ServicioActual() const
{
    return HayFilaActual() ? modelo_->Servicio(proxy_->mapToSource(proxy_->index(servicios->currentIndex().row(), 0)).row()) : 0;
}

bool TConsolaServicios::SeleccionarServicio(int servicio)
{
    // Looked for in the model's rows, then placed among the rows shown: the
    // first shown when the service has several rows.
    int mejor = -1;
    for (int f = 0; f < modelo_->Filas(); ++f)
        if (modelo_->Servicio(f) == servicio) {
            // A row the filter hides maps to an invalid index, whose row is -1, and is passed
            // over. A service shown at rows 7 and 4 gives 4, whatever the model's order.
            const int visible = proxy_->mapFromSource(modelo_->index(f, 0)).row();
            if (visible >= 0 && (mejor < 0 || visible < mejor))
                mejor = visible;
        }
    if (mejor < 0)
        return false;
    // Moves the current row, so the labels follow through the row-change handler unless the caller
    // is holding it back.
    servicios->setCurrentIndex(proxy_->index(mejor, 1));
    return true;
}

void TConsolaServicios::AjustarColumnas()
{
    // The text column takes the grid's width less the picture's.
    const int ancho = servicios->viewport()->width() - servicios->columnWidth(0) - 5;
    // A viewport 605 wide with the 20 pixel picture column gives 580. Before the layout the result
    // may be zero or negative, and the column then keeps its width.
    if (proxy_->columnCount() >= 2 && ancho > 0)
        servicios->setColumnWidth(1, ancho);
}

void TConsolaServicios::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    AjustarColumnas();
}

}  // namespace central
