/*
 * Reads the recent events from the database, keeps them in a table model and shows them through a
 * proxy with one filter, in a panel built here. A reload replaces the rows when they differ, goes
 * back to a row and then adjusts the boxes to it. The filter boxes and the services menu meet in
 * one handler, which sets the proxy's mode and afterwards paints the boxes from that mode. One
 * flag holds back the row-change handler during reloads and filter changes, another keeps the
 * filter handler from entering itself. The panel counts rows as the proxy shows them, so an event
 * is found again by its rid, not by its row.
 */
#include "korcentral/shell/eventos_consola.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/form_detalle_evento.h"
#include "korcentral/shell/informe_eventos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <map>

namespace central {

namespace {

// How one event type looks. Because 0 stands for no background, pure black cannot be used as one.
struct ecAspecto {
    int icono;
    QRgb fondo;   // 0 = none
};

// Type → picture and background. Types that share a meaning share a
// picture; the colours tell contacts (green), missing contacts and alerts
// (orange, yellow), messages and position control (blue) and the program's
// own start and faults apart.
const std::map<int, ecAspecto>& ecTabla()
{
    static const std::map<int, ecAspecto> t = {
        {1, {23, 0xCEFFD1}},  {2, {0, 0xCEFFD1}},   {3, {0, 0xCEFFD1}},   {4, {6, 0xCEFFD1}},   {5, {6, 0xFFFFB3}},
        {6, {29, 0xCEFFD1}},  {10, {20, 0xFFD9B3}}, {11, {25, 0xFFD9B3}}, {12, {24, 0xFAFFD2}}, {13, {21, 0xFAFFD2}},
        {20, {20, 0xFFD9B3}}, {50, {27, 0xD2DFFF}}, {51, {28, 0xD2DFFF}}, {52, {16, 0}},        {53, {17, 0}},
        {54, {12, 0}},        {55, {14, 0}},        {56, {13, 0}},        {57, {30, 0xD2DFFF}}, {58, {31, 0}},
        {70, {7, 0}},         {71, {6, 0}},         {80, {9, 0xD2DFFF}},  {81, {8, 0xDFFFBF}},  {83, {9, 0}},
        {84, {3, 0}},         {100, {19, 0xD2DFFF}}, {101, {32, 0xD2DFFF}}, {-1, {5, 0xA4FFA4}}, {-2, {1, 0xFFC9BF}},
        {-3, {13, 0}},        {-4, {4, 0xFFC9BF}},  {-5, {15, 0xA4FFA4}}, {-6, {15, 0xA4FFA4}}, {-7, {20, 0}},
        {-8, {22, 0}},        {-10, {3, 0}},        {-20, {3, 0}},        {-99, {14, 0}},
    };
    return t;
}

// One more than the highest picture number in the table, 32. A higher number added there needs
// this raised too, or ImagenListaEventos returns a null icon for it.
constexpr int kImagenesEventos = 33;

}  // namespace

int IconoTipoEvento(int tipo)
{
    const auto& t = ecTabla();
    const auto it = t.find(tipo);
    if (it != t.end())
        return it->second.icono;
    // Types absent from the table: -15 gets picture 3, while 7 or -9 get -1, which means no
    // picture.
    return tipo < -10 ? 3 : -1;
}

QColor ColorTipoEvento(int tipo)
{
    const auto& t = ecTabla();
    const auto it = t.find(tipo);
    if (it == t.end() || it->second.fondo == 0)
        return {};
    // fromRgb ignores the alpha part, so the table's six-digit colours come out opaque.
    return QColor::fromRgb(it->second.fondo);
}

QIcon ImagenListaEventos(int indice)
{
    // Filled on the first valid request and then shared by later calls. There is no lock, and
    // pixmaps belong to the GUI thread, so calls must come from there.
    static QList<QIcon> lista;
    if (indice < 0 || indice >= kImagenesEventos)
        return {};
    if (lista.isEmpty()) {
        // The list is drawn once: a disc of its own hue with the picture's
        // number in it, so that equal pictures are recognised at a glance.
        for (int i = 0; i < kImagenesEventos; ++i) {
            QPixmap px(16, 16);
            px.fill(Qt::transparent);
            QPainter p(&px);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QColor(60, 60, 60));
            // Spreads the hues over the circle: picture 1 gets 10 degrees and picture 32 gets 349,
            // so no two pictures share a hue.
            p.setBrush(QColor::fromHsv((i * 360 / kImagenesEventos) % 360, 170, 230));
            p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
            QFont f = p.font();
            f.setPixelSize(8);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::number(i));
            // Painting has to end before the pixmap is copied into the icon, as a pixmap should
            // not be copied while a painter is active on it.
            p.end();
            lista.append(QIcon(px));
        }
    }
    return lista.at(indice);
}

QVector<FilaEvento> LeerUltimosEventos(QSqlDatabase db, int horas)
{
    QVector<FilaEvento> r;
    // The hours are held between 1 and 48: a setting of 0 reads one hour and 100 reads 48. The
    // values below are taken by position, so the column list and the indexes must change together.
    QSqlQuery q = Ejecutar(db, QStringLiteral("select rid, rservice, rdatetime, rtype, revent, rtel from br_lastevents(?)"),
                           {qBound(1, horas, 48)});
    while (Siguiente(q)) {
        FilaEvento f;
        f.rid = q.value(0).toInt();
        f.rservice = q.value(1).toInt();
        f.rdatetime = q.value(2).toDateTime();
        f.rtype = q.value(3).toInt();
        f.revent = TextoBD(q.value(4));
        // Null is kept apart from an empty text, because the phone filter rejects null outright.
        f.rtel = q.value(5).isNull() ? QVariant() : QVariant(TextoBD(q.value(5)));
        r.append(f);
    }
    return r;
}

// ---------------------------------------------------------------- model

namespace {
// Compares the contents as well as the rid, so an event whose text changed counts as different.
// Null and empty phones both read as "" through toString, which is why isNull is compared too.
bool MismoEvento(const FilaEvento& a, const FilaEvento& b)
{
    // Date-times by their date and time: an equality of two local date-times
    // would convert both through the time zone.
    return a.rid == b.rid && a.rservice == b.rservice && a.rtype == b.rtype && a.rdatetime.date() == b.rdatetime.date()
           && a.rdatetime.time() == b.rdatetime.time() && a.rdatetime.isNull() == b.rdatetime.isNull() && a.revent == b.revent
           && a.rtel.isNull() == b.rtel.isNull() && a.rtel.toString() == b.rtel.toString();
}
}  // namespace

// The sizes are compared first because std::equal is given no end for the second list and would
// read past a shorter one.
void TModeloEventos::cargar(QVector<FilaEvento> filas)
{
    // The list is read again every few seconds and is most often as it was:
    // then nothing is reset, so the view neither repaints nor moves.
    if (filas.size() == filas_.size() && std::equal(filas.cbegin(), filas.cend(), filas_.cbegin(), MismoEvento))
        return;
    // A reset drops the view's current row, so ActualizarEventos notes the rid before it calls
    // this.
    beginResetModel();
    filas_ = std::move(filas);
    endResetModel();
}

void TModeloEventos::setColorear(bool c)
{
    if (c == colorear_)
        return;
    colorear_ = c;
    // Announces a change of background alone, which leaves the current row and the scroll position
    // as they are. An empty list has no last row to name, hence the test.
    if (!filas_.isEmpty())
        emit dataChanged(index(0, 0), index(int(filas_.size()) - 1, 2), {Qt::BackgroundRole});
}

int TModeloEventos::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : int(filas_.size()); }
int TModeloEventos::columnCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : 3; }

QVariant TModeloEventos::data(const QModelIndex& i, int rol) const
{
    if (!i.isValid() || i.row() >= filas_.size())
        return {};
    const FilaEvento& f = filas_.at(i.row());
    switch (rol) {
    case Qt::DisplayRole:
        if (i.column() == 0)
            return f.rdatetime.toString(QStringLiteral("dd/MM/yy HH:mm:ss"));
        if (i.column() == 2)
            return f.revent;
        return {};
    case Qt::DecorationRole:
        return i.column() == 1 ? QVariant(ImagenListaEventos(IconoTipoEvento(f.rtype))) : QVariant();
    case Qt::BackgroundRole: {
        const QColor c = colorear_ ? ColorTipoEvento(f.rtype) : QColor();
        return c.isValid() ? QVariant(c) : QVariant();
    }
    // These roles answer the same in each column, so the filter and the panel can ask whichever
    // index they hold.
    case RolRid: return f.rid;
    case RolServicio: return f.rservice;
    case RolTipo: return f.rtype;
    case RolTelefono: return f.rtel;
    case RolIcono: return IconoTipoEvento(f.rtype);
    default: return {};
    }
}

// ---------------------------------------------------------------- filter

void TFiltroEventos::establecer(ModoFiltroEventos modo, int servicio, const QString& telefono)
{
    // The new mode and its values are stored before the rows are tested again, since
    // filterAcceptsRow reads them. The current row may be filtered out by this, so the caller has
    // to place it again.
    modo_ = modo;
    servicio_ = servicio;
    telefono_ = telefono;
    invalidateFilter();
}

bool TFiltroEventos::filterAcceptsRow(int fila, const QModelIndex& padre) const
{
    const QModelIndex i = sourceModel()->index(fila, 0, padre);
    switch (modo_) {
    case ModoFiltroEventos::Ninguno: return true;
    case ModoFiltroEventos::Posicion: return i.data(TModeloEventos::RolTipo).toInt() == 100;
    case ModoFiltroEventos::Servicio: return i.data(TModeloEventos::RolServicio).toInt() == servicio_;
    case ModoFiltroEventos::Telefono: {
        const QVariant t = i.data(TModeloEventos::RolTelefono);
        // An event without a phone is rejected even when the wanted text is empty, as null would
        // otherwise compare as "".
        return !t.isNull() && t.toString() == telefono_;
    }
    }
    return true;
}

// ---------------------------------------------------------------- panel

TVistaEventos::TVistaEventos(QWidget* panelEventos, QWidget* panelOp, QObject* parent) : QObject(parent), panel_(panelEventos)
{
    // The panel's own layout is replaced: title and "Ver último" above, the
    // grid with the side panel at its right.
    delete panelEventos->layout();
    // A widget takes one layout at a time, so the old one had to go first. Deleting a layout
    // leaves the widgets it arranged alive.
    auto* v = new QVBoxLayout(panelEventos);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* arriba = new QHBoxLayout;
    Label_eventos = new QLabel(QStringLiteral("   Listado de eventos"), panelEventos);
    Label_eventos->setObjectName(QStringLiteral("Label_eventos"));
    QFont negrita = Label_eventos->font();
    negrita.setBold(true);
    Label_eventos->setFont(negrita);
    Check_ult_evento = new QCheckBox(QStringLiteral("Ver último"), panelEventos);
    Check_ult_evento->setObjectName(QStringLiteral("Check_ult_evento"));
    Check_ult_evento->setChecked(true);
    arriba->addWidget(Label_eventos, 1);
    arriba->addWidget(Check_ult_evento);
    v->addLayout(arriba);
    auto* abajo = new QHBoxLayout;
    eventos = new QTableView(panelEventos);
    eventos->setObjectName(QStringLiteral("eventos"));
    abajo->addWidget(eventos, 1);
    // Once this row joins the panel's layout below, the side panel becomes a child of
    // panelEventos.
    abajo->addWidget(panelOp);
    v->addLayout(abajo, 1);

    modelo = new TModeloEventos(this);
    filtro = new TFiltroEventos(this);
    filtro->setSourceModel(modelo);
    eventos->setModel(filtro);
    eventos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    eventos->setSelectionBehavior(QAbstractItemView::SelectRows);
    eventos->setSelectionMode(QAbstractItemView::SingleSelection);
    eventos->horizontalHeader()->hide();
    eventos->verticalHeader()->hide();
    // Rows and the date column follow the font, so no text is cut.
    const QFontMetrics medidas(eventos->font());
    eventos->verticalHeader()->setDefaultSectionSize(qMax(18, medidas.height() + 4));
    eventos->setShowGrid(false);
    eventos->setWordWrap(false);
    // Wide enough for a full date in the current font plus 14 pixels, and at least 115: a text of
    // 130 gives 144.
    eventos->setColumnWidth(0, qMax(115, medidas.horizontalAdvance(QStringLiteral("00/00/00 00:00:00")) + 14));
    eventos->setColumnWidth(1, 22);
    // The event's text takes what the other two columns leave.
    eventos->horizontalHeader()->setStretchLastSection(true);

    // panelOp must arrive without a layout of its own; Qt would refuse this one.
    auto* op = new QVBoxLayout(panelOp);
    op->setContentsMargins(2, 2, 2, 2);
    auto boton = [panelOp, op](const char* nombre, const char* texto) {
        auto* b = new QPushButton(QString::fromUtf8(texto), panelOp);
        b->setObjectName(QLatin1String(nombre));
        op->addWidget(b);
        return b;
    };
    BImprimirEventos = boton("BImprimirEventos", "Imprimir");
    BDetalleEvento = boton("BDetalleEvento", "Detalle");
    DBNavigator1 = new QWidget(panelOp);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* nav = new QHBoxLayout(DBNavigator1);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(1);
    const struct {
        const char* nombre;
        const char* texto;
        int paso;   // 0 first, -1 prior, 1 next, 2 last
    } botones[] = {{"nav_first", "|<", 0}, {"nav_prior", "<", -1}, {"nav_next", ">", 1}, {"nav_last", ">|", 2}};
    for (const auto& b : botones) {
        auto* t = new QToolButton(DBNavigator1);
        t->setObjectName(QLatin1String(b.nombre));
        t->setText(QLatin1String(b.texto));
        nav->addWidget(t);
        // Copied for the lambda, which outlives the table of buttons.
        const int paso = b.paso;
        connect(t, &QToolButton::clicked, this, [this, paso] {
            const int n = filtro->rowCount();
            if (n == 0)
                return;
            // Without a current row the step counts from the first, so ">" goes to the second. At
            // the last of 10 rows, ">" computes 10 and is held at 9.
            const int actual = qMax(0, filaActual());
            irAFila(paso == 0 ? 0 : paso == 2 ? n - 1 : qBound(0, actual + paso, n - 1));
            // The navigator only gives the focus back to the grid.
            eventos->setFocus();
        });
    }
    op->addWidget(DBNavigator1);
    auto caja = [panelOp, op](const char* nombre, const char* texto) {
        auto* c = new QCheckBox(QString::fromUtf8(texto), panelOp);
        c->setObjectName(QLatin1String(nombre));
        op->addWidget(c);
        return c;
    };
    Check_filtra_serv = caja("Check_filtra_serv", "Filtrar servicio");
    Check_filtra_tel = caja("Check_filtra_tel", "Filtrar tel/email");
    Check_filtra_cpos = caja("Check_filtra_cpos", "Filtrar c. posic.");
    op->addStretch(1);

    // clicked fires for the operator but not for setChecked, so painting the boxes from code does
    // not run the filter again.
    connect(Check_filtra_serv, &QCheckBox::clicked, this, [this](bool m) { filtrareventosClick(OrigenFiltro::Servicio, m); });
    connect(Check_filtra_tel, &QCheckBox::clicked, this, [this](bool m) { filtrareventosClick(OrigenFiltro::Telefono, m); });
    connect(Check_filtra_cpos, &QCheckBox::clicked, this, [this](bool m) { filtrareventosClick(OrigenFiltro::Posicion, m); });
    connect(Check_ult_evento, &QCheckBox::toggled, this, [this](bool) {
        // Any change, by the operator or by moving in the list, asks a
        // reload at the next tick.
        if (pedirRecarga)
            pedirRecarga();
        eventos->setFocus();
    });
    // The selection model comes into being with setModel, so this connection must follow it;
    // another setModel would leave it tied to the old one.
    connect(eventos->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!enRecarga_)
            despuesDeMoverse();
    });
    connect(eventos, &QTableView::doubleClicked, this, [this] { BDetalleEventoClick(); });
    connect(BImprimirEventos, &QPushButton::clicked, this, &TVistaEventos::BImprimirEventosClick);
    connect(BDetalleEvento, &QPushButton::clicked, this, &TVistaEventos::BDetalleEventoClick);
    // Nothing listed yet: no filter applies; "Ver último" starts checked.
    for (QCheckBox* c : {Check_filtra_serv, Check_filtra_tel, Check_filtra_cpos})
        c->setEnabled(false);
}

// The model and the proxy are children of this object and go with it; the widgets belong to the
// panels.
TVistaEventos::~TVistaEventos() = default;

int TVistaEventos::filaActual() const
{
    const QModelIndex i = eventos->currentIndex();
    return i.isValid() ? i.row() : -1;
}

int TVistaEventos::ridActual() const
{
    const QModelIndex i = eventos->currentIndex();
    return i.isValid() ? i.data(TModeloEventos::RolRid).toInt() : 0;
}

// A row out of range leaves the list without a current row. That is also where row 0 of an empty
// list ends.
void TVistaEventos::irAFila(int fila)
{
    if (fila < 0 || fila >= filtro->rowCount()) {
        eventos->selectionModel()->clearCurrentIndex();
        eventos->clearSelection();
        return;
    }
    const QModelIndex i = filtro->index(fila, 0);
    eventos->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    eventos->scrollTo(i);
}

// Searches the rows as filtered. An event that has left the list or is hidden by the filter gives
// way to the first row.
void TVistaEventos::irARid(int rid)
{
    for (int f = 0; f < filtro->rowCount(); ++f)
        if (filtro->index(f, 0).data(TModeloEventos::RolRid).toInt() == rid) {
            irAFila(f);
            return;
        }
    irAFila(0);
}

void TVistaEventos::ActualizarEventos()
{
    // With no callback set, the view counts as connected.
    if (conectado && !conectado())
        return;
    QVector<FilaEvento> filas;
    try {
        filas = LeerUltimosEventos(ConexionVentana(), Ajustes()->horas_eventos);
    } catch (const std::exception& e) {
        // A failed read leaves here before the model is touched, so the previous rows stay in
        // view.
        AlertaProgramacion(QStringLiteral("Error en ActualizarEventos:\r") + QString::fromUtf8(e.what()));
        return;
    }
    ActualizarEventos(std::move(filas));
}

void TVistaEventos::ActualizarEventos(QVector<FilaEvento> leidas)
{
    if (conectado && !conectado())
        return;
    // Noted before the load, as a reset of the model loses the current row.
    const int rid = ridActual();
    enRecarga_ = true;
    try {
        const auto a = Ajustes();
        modelo->setColorear(a->color_eventos);
        modelo->cargar(std::move(leidas));
        abierto_ = true;
        // After opening: position control decides the third filter.
        Check_filtra_cpos->setEnabled(a->controlpos);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ActualizarEventos:\r") + QString::fromUtf8(e.what()));
    }
    enRecarga_ = false;
    // With "Ver último" unchecked the same event stays current: one at row 2 is found at row 5
    // when three newer ones have come in above it. A rid of 0 means nothing was current, so the
    // list starts at the top.
    if (Check_ult_evento->isChecked() || rid == 0)
        irAFila(0);
    else
        irARid(rid);
    // Called outright because the row-change signal stays silent when the current row is the same
    // as before, though the settings may have changed.
    despuesDeMoverse();
}

// Fits the boxes to the current row: a filter can be clicked when the row has a value to filter
// by. It runs after moves, reloads and filter changes.
void TVistaEventos::despuesDeMoverse()
{
    const int fila = filaActual();
    const bool posicion = Ajustes()->controlpos;
    if (fila < 0) {
        Check_filtra_serv->setEnabled(false);
        Check_filtra_tel->setEnabled(false);
        Check_filtra_cpos->setEnabled(false);
        Check_ult_evento->setChecked(false);
        return;
    }
    const QModelIndex i = filtro->index(fila, 0);
    // Being on the first row is what "Ver último" means here, so moving away unchecks it and the
    // next reload stays with the chosen event. A change of state emits toggled, which asks for
    // that reload.
    Check_ult_evento->setChecked(fila == 0);
    Check_filtra_serv->setEnabled(i.data(TModeloEventos::RolServicio).toInt() > 0);
    const QVariant tel = i.data(TModeloEventos::RolTelefono);
    Check_filtra_tel->setEnabled(!tel.isNull() && !tel.toString().isEmpty());
    Check_filtra_cpos->setEnabled(posicion);
}

// Brings the four filter controls down to one mode. Checking one replaces the filter in force;
// unchecking one, or checking one whose value is missing, ends in no filter.
void TVistaEventos::filtrareventosClick(OrigenFiltro origen, bool marcado)
{
    if (enFiltro_)
        return;
    enFiltro_ = true;
    const int rid = ridActual();
    // This index holds only until the filter changes. The branches read their value from it while
    // passing arguments, before establecer runs.
    const QModelIndex actual = eventos->currentIndex();
    try {
        if (origen == OrigenFiltro::Posicion && marcado) {
            filtro->establecer(ModoFiltroEventos::Posicion);
        } else if (origen == OrigenFiltro::Menu && marcado && servicioActualConsola && servicioActualConsola() > 0) {
            filtro->establecer(ModoFiltroEventos::Servicio, servicioActualConsola());
        } else if (origen == OrigenFiltro::Servicio && marcado && actual.isValid()) {
            filtro->establecer(ModoFiltroEventos::Servicio, actual.data(TModeloEventos::RolServicio).toInt());
        } else if (origen == OrigenFiltro::Telefono && marcado && actual.isValid()
                   && !actual.data(TModeloEventos::RolTelefono).isNull()) {
            filtro->establecer(ModoFiltroEventos::Telefono, 0, actual.data(TModeloEventos::RolTelefono).toString());
        } else {
            filtro->establecer(ModoFiltroEventos::Ninguno);
        }
        // Keeps the row-change handler quiet while the event is placed again; it is called once at
        // the end instead.
        enRecarga_ = true;
        irARid(rid);
        enRecarga_ = false;
    } catch (const std::exception& e) {
        // Lowered here as well, since a flag left up would silence the handler for later moves.
        enRecarga_ = false;
        AlertaProgramacion(QStringLiteral("Error en m_filtrareventosClick:\r") + QString::fromUtf8(e.what()));
    }
    // Also runs after an error, so the boxes show the mode the proxy really has and not the one
    // that was clicked.
    mostrarEstadoFiltro();
    enFiltro_ = false;
    despuesDeMoverse();
}

void TVistaEventos::mostrarEstadoFiltro()
{
    // Setting the checks below emits no signals from the three boxes while these blockers live,
    // which is until the function returns.
    const QSignalBlocker b1(Check_filtra_serv), b2(Check_filtra_tel), b3(Check_filtra_cpos);
    const ModoFiltroEventos m = filtro->modo();
    Check_filtra_cpos->setChecked(m == ModoFiltroEventos::Posicion);
    Check_filtra_serv->setChecked(m == ModoFiltroEventos::Servicio);
    Check_filtra_tel->setChecked(m == ModoFiltroEventos::Telefono);
    // The menu item is marked for a service filter whichever control set it, the box or the menu.
    menuMarcado_ = m == ModoFiltroEventos::Servicio;
    if (marcarMenuFiltro)
        marcarMenuFiltro(menuMarcado_);
}

void TVistaEventos::BImprimirEventosClick()
{
    // Disabled for the length of the call, so the button cannot start a second print meanwhile.
    BImprimirEventos->setEnabled(false);
    ImprimirListaEventos(panel_->window(), Label_eventos->text().trimmed(), Ajustes()->horas_eventos);
    BImprimirEventos->setEnabled(true);
}

void TVistaEventos::m_imp_eventosClick(int servicio)
{
    // Service numbers start at 1 here; 0 or less means the grid has no current row and nothing is
    // printed.
    if ((conectado && !conectado()) || servicio <= 0)
        return;
    ImprimirEventosServicio(panel_->window(), servicio, Ajustes()->horas_eventos);
}

void TVistaEventos::BDetalleEventoClick()
{
    if ((conectado && !conectado()) || filaActual() < 0)
        return;
    // The detail window is made on first use and kept, so later events are loaded into the same
    // one.
    if (!detalle_)
        detalle_ = new TFormDetalleEvento(panel_->window());
    detalle_->Limpiar();
    detalle_->Cargar(ConexionVentana(), ridActual());
    detalle_->show();
    // show does nothing for a window already open, so it is raised and activated to come out from
    // behind the others.
    detalle_->raise();
    detalle_->activateWindow();
}

}  // namespace central
