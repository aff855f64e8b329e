/*
 * Shows the rows of br_queue in a window that is not modal, as one of three views, and lets the
 * operator delete a row or empty the queue. LeerFilasCola reads a whole view into memory,
 * TFilasCola serves it to the grid, and AjustarColumnas then adapts widths and highlighting to the
 * columns read. The window keeps the name of its connection and looks it up before each use;
 * without a valid one, Esperar shows a notice and Reanudar later carries out the waiting deletions
 * before it reloads. MostrarVisorCola replaces any viewer already open, and RefrescarVisorCola
 * reaches the current one through a shared pointer.
 */
#include "korcentral/shell/form_ver_registros.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/conexion_central.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSqlField>
#include <QSqlRecord>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace central {

namespace {

// Ini section of the window's placement; the constructor reads it and closeEvent writes it, so
// both must use the same name.
const QString kSeccionVisorCola = QStringLiteral("verreg");
// Event written when the operator empties the queue.
constexpr int kEventoColaVaciada = 4;
// Tries of the deletions that waited for the connection.
constexpr int kIntentosBorrar = 5;

// The window frees itself on closing, and QPointer turns null when that happens, so no one is left
// with a dangling pointer.
QPointer<TFormVerRegistros> visorColaAbierto;

// Busy rows on green (selected: the highlight with green text) and a grey
// line along the top of every cell.
class vrDelegadoCola : public QStyledItemDelegate {
public:
    vrDelegadoCola(int columnaBusy, QObject* padre) : QStyledItemDelegate(padre), columnaBusy_(columnaBusy) {}
    void setColumnaBusy(int c) { columnaBusy_ = c; }

protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& i) const override
    {
        // The base class fills in the state, palette and brushes from the model; the colours must
        // be changed after it or they would be overwritten.
        QStyledItemDelegate::initStyleOption(o, i);
        // The flag is read from the BUSY column of the same row, whichever cell is being painted,
        // so the whole row changes colour. With -1, the value before any rows are loaded, nothing
        // is highlighted.
        if (columnaBusy_ < 0 || !BooleanoBD(i.sibling(i.row(), columnaBusy_).data()))
            return;
        // A selected cell is painted with the highlight colour, which would cover a background
        // brush, so there the text turns green instead.
        if (o->state & QStyle::State_Selected) {
            o->palette.setColor(QPalette::HighlightedText, Qt::green);
        } else {
            o->backgroundBrush = QBrush(Qt::green);
        }
    }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        QStyledItemDelegate::paint(p, o, i);
        // The view uses one painter for many cells; the pen must be put back or it would leak into
        // the next one.
        p->save();
        p->setPen(QColor(192, 192, 192));
        p->drawLine(o.rect.topLeft(), o.rect.topRight());
        p->restore();
    }

private:
    int columnaBusy_ = -1;
};

QString vrOrigenError(VistaCola v)
{
    switch (v) {
    case VistaCola::Descargas: return QStringLiteral("Error en BVerColaDescClick:\r");
    case VistaCola::Reenvios: return QStringLiteral("Error en BVerColaReenviosClick:\r");
    case VistaCola::Avisos: break;
    }
    return QStringLiteral("Error en BVerColaAvisosClick:\r");
}

void vrEvento(QSqlDatabase db, int tipo, const QString& texto)
{
    // The supervisor writes no events of its own, as the window's writer does.
    if (!modo_supervisor)
        EscribirEvento(db, 0, 0, tipo, texto, QString());
}

}  // namespace

// Returns the statement in pieces that LeerFilasCola joins with line breaks. The id must stay the
// first column, since IdActual and MostrarFilas read it from column 0, and the busy column must
// keep its name for AjustarColumnas to find it.
QStringList ConsultaVisorCola(VistaCola vista, bool desarrollo)
{
    // Carries its own leading comma, so it can be appended after the last column or left empty:
    // the downloads view ends its select list in "busy, terminal as ter" or just in "busy".
    const QString ter = desarrollo ? QStringLiteral(", terminal as ter") : QString();
    switch (vista) {
    case VistaCola::Descargas:
        return {QStringLiteral("select id, datetime, tel, attempts, busy") + ter, QStringLiteral("from br_queue"),
                QStringLiteral("where type = 2"), QStringLiteral("order by datetime")};
    case VistaCola::Reenvios:
        return {QStringLiteral("select id, datetime, cast(substring(email from 1 for 60) as dname) as email,"),
                QStringLiteral("cast(substring(rfile from 1 for 60) as dname) as \"FILE\", attempts, busy"),
                QStringLiteral("from br_queue"), QStringLiteral("where type = 3"), QStringLiteral("order by datetime")};
    case VistaCola::Avisos:
        break;
    }
    return {QStringLiteral("select id, datetime, tel, cast(substring(email from 1 for 60) as dname) as email,"),
            QStringLiteral("cast(substring(message from 1 for 60) as dname) as message,"),
            QStringLiteral("cast(substring(rfile from 1 for 60) as dname) as \"FILE\", attempts, busy") + ter,
            QStringLiteral("from br_queue"), QStringLiteral("where type in (0,1,4)"), QStringLiteral("order by datetime")};
}

// Takes nothing but the name from the handle; an invalid one falls back to the main connection.
TFormVerRegistros::TFormVerRegistros(QSqlDatabase db, VistaCola vista, QWidget* parent)
    : TFormVerRegistros(db.isValid() ? db.connectionName() : kConexionPrincipal, vista, parent)
{
}

TFormVerRegistros::TFormVerRegistros(const QString& conexion, VistaCola vista, QWidget* parent)
    : QDialog(parent), conexion_(conexion), vista_(vista)
{
    setObjectName(QStringLiteral("FormVerRegistros"));
    setWindowTitle(QStringLiteral("Visor de registros"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    resize(700, 400);

    datos_ = new TFilasCola(this);
    datos_->setObjectName(QStringLiteral("Query"));

    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not take ownership of a delegate, so the grid is also given as its parent to
    // have it freed.
    grid->setItemDelegate(new vrDelegadoCola(-1, grid));
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->setModel(datos_);

    Label_nota = new QLabel(QStringLiteral("Los textos largos son automáticamente truncados a  60 caracteres. Es posible "
                                           "que no visualice todo el texto."),
                            this);
    Label_nota->setObjectName(QStringLiteral("Label_nota"));
    Label_nota->setWordWrap(true);
    Label_espera = new QLabel(this);
    Label_espera->setObjectName(QStringLiteral("Label_espera"));
    Label_espera->setStyleSheet(QStringLiteral("color: red;"));
    Label_espera->hide();

    panel_botones = new QFrame(this);
    panel_botones->setObjectName(QStringLiteral("panel_botones"));
    panel_botones->setFixedHeight(44);
    BBorrar = new QPushButton(QStringLiteral("Eliminar"), panel_botones);
    BBorrar->setObjectName(QStringLiteral("BBorrar"));
    BBorrar->setIcon(ImagenLibreria(QStringLiteral("bdelete")));
    BVaciarCola = new QPushButton(QStringLiteral("Vaciar cola"), panel_botones);
    BVaciarCola->setObjectName(QStringLiteral("BVaciarCola"));
    BVaciarCola->setIcon(ImagenLibreria(QStringLiteral("bempty")));
    BVaciarCola->setVisible(vista == VistaCola::Avisos);
    BVolver = new QPushButton(QStringLiteral("Cerrar"), panel_botones);
    BVolver->setObjectName(QStringLiteral("BVolver"));
    BVolver->setIcon(ImagenLibreria(QStringLiteral("bcancel")));
    connect(BBorrar, &QPushButton::clicked, this, &TFormVerRegistros::BBorrarClick);
    connect(BVaciarCola, &QPushButton::clicked, this, &TFormVerRegistros::BVaciarColaClick);
    connect(BVolver, &QPushButton::clicked, this, &QWidget::close);
    // The buttons sit in the panel without a layout; the filter places them again each time the
    // panel changes size.
    panel_botones->installEventFilter(this);

    auto* capa = new QVBoxLayout(this);
    capa->addWidget(grid, 1);
    capa->addWidget(Label_nota);
    capa->addWidget(Label_espera);
    capa->addWidget(panel_botones);

    ::TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // CentrarVaciarCola positions the buttons by their size, so they get it here, after
    // translation has settled their texts: at least 110 by 28, more if the text needs it.
    for (QPushButton* b : {BBorrar, BVaciarCola, BVolver})
        b->resize(b->sizeHint().expandedTo(QSize(110, 28)));
    try {
        // Trouble with the ini ends in an alert, and the window opens all the same.
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        RestaurarPosicionVentana(this, ini, kSeccionVisorCola, QSize(700, 400));
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en FormCreate:\r") + QString::fromUtf8(e.what()));
    }
}

TFormVerRegistros::~TFormVerRegistros() = default;

FilasCola LeerFilasCola(QSqlDatabase db, VistaCola vista, bool desarrollo)
{
    FilasCola f;
    QSqlQuery q = Ejecutar(db, ConsultaVisorCola(vista, desarrollo).join(QLatin1Char('\n')));
    // Taken before any row is fetched, so an empty view still has its column headings.
    f.cabecera = q.record();
    // Siguiente throws the error of a row the database failed to fetch: the
    // rows come whole or not at all.
    while (Siguiente(q))
        f.filas.push_back(q.record());
    return f;
}

void TFilasCola::Poner(const FilasCola& f)
{
    // The reset makes the grid drop its current row and selection, which is why MostrarFilas notes
    // the row's id beforehand.
    beginResetModel();
    f_ = f;
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int TFilasCola::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : int(f_.filas.size()); }

int TFilasCola::columnCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : f_.cabecera.count(); }

QVariant TFilasCola::data(const QModelIndex& i, int rol) const
{
    if (!i.isValid() || i.row() >= f_.filas.size() || (rol != Qt::DisplayRole && rol != Qt::EditRole))
        return {};
    return f_.filas[i.row()].value(i.column());
}

QVariant TFilasCola::headerData(int seccion, Qt::Orientation o, int rol) const
{
    // Column headings are the field names of the query; the rest, such as the row numbers, comes
    // from the base class.
    if (o == Qt::Horizontal && rol == Qt::DisplayRole && seccion >= 0 && seccion < f_.cabecera.count())
        return f_.cabecera.fieldName(seccion);
    return QAbstractTableModel::headerData(seccion, o, rol);
}

QSqlDatabase TFormVerRegistros::Conexion() const { return ConexionVentana(conexion_); }

void TFormVerRegistros::Esperar()
{
    // Stays set until Reanudar has dealt with the waiting deletions; meanwhile BBorrarClick adds
    // ids to borrar_ rather than deleting at once.
    esperando_ = true;
    QString texto = TextoEsperaConexion();
    if (!borrar_.isEmpty())
        texto += QStringLiteral(" Registros pendientes de eliminar: %1.").arg(borrar_.size());
    Label_espera->setText(texto);
    Label_espera->show();
    // Only "DATA" is made again by a sequence; another connection is the
    // caller's to provide.
    if (conexion_ == kConexionPrincipal)
        CuandoHayaConexion(this, [this] { Reanudar(); });
}

// Runs when the connection is back, and again from its own timer while deletions fail. The
// deletions go before the reload so that the list does not show rows the operator has already
// discarded.
void TFormVerRegistros::Reanudar()
{
    const QSqlDatabase db = Conexion();
    // The connection may have gone again between the notice and this call, or between two tries;
    // the ids stay in borrar_ for the next one.
    if (!db.isValid()) {
        Esperar();
        return;
    }
    if (!borrar_.isEmpty()) {
        // The start's own writes may hold the rows a moment (a conflict
        // ends the deletion): tried again a few times, then told.
        const bool ultimo = ++intentos_borrar_ >= kIntentosBorrar;
        // Failures 1 to 4 are silent and lead to another try two seconds later; the fifth raises
        // the alert and falls through, so the ids are dropped and the list is reloaded with
        // whatever is still there.
        if (!Borrar(db, borrar_, ultimo) && !ultimo) {
            Label_espera->setText(QStringLiteral("Eliminando los registros pendientes (%1) ...").arg(borrar_.size()));
            // With this window as the timer's context, the call is dropped if the window is
            // destroyed first.
            QTimer::singleShot(2000, this, [this] { Reanudar(); });
            return;
        }
        borrar_.clear();
        intentos_borrar_ = 0;
    }
    esperando_ = false;
    Label_espera->hide();
    // No columns means that no load has succeeded yet, so this is the first opening; otherwise a
    // refresh keeps the operator's row.
    if (datos_->record().isEmpty())
        Abrir();
    else
        Refrescar();
}

// Deletes the ids in one transaction, so a failure on one of them undoes the others and the caller
// can retry the full list. True means that no statement failed, not that rows were found: an id
// already gone counts as done. The alert depends on avisar, false for tries that will be repeated.
bool TFormVerRegistros::Borrar(QSqlDatabase db, const QVector<qint64>& ids, bool avisar)
{
    int n = 0;
    try {
        Transaccion t(db);
        for (qint64 id : ids) {
            QSqlQuery q = Ejecutar(db, QStringLiteral("delete from br_queue where id = ?"), {id});
            n += q.numRowsAffected();
        }
        t.confirmar();
    } catch (const std::exception& e) {
        if (avisar)
            AlertaProgramacion(QStringLiteral("Error en BBorrarClick:\r") + QString::fromUtf8(e.what()));
        return false;
    }
    // Raised only when rows really went, so a deletion that found nothing does not report a
    // changed queue.
    if (n > 0)
        cola_modificada = true;
    return true;
}

// False means that nothing was loaded, either for lack of a connection, with the waiting notice
// shown, or because the read failed, with an alert.
bool TFormVerRegistros::Abrir()
{
    const QSqlDatabase db = Conexion();
    if (!db.isValid()) {
        Esperar();
        return false;
    }
    try {
        datos_->Poner(LeerFilasCola(db, vista_, EsModoDesarrollo()));
    } catch (const std::exception& e) {
        AlertaProgramacion(vrOrigenError(vista_) + QString::fromUtf8(e.what()));
        return false;
    }
    AjustarColumnas();
    // Gives the delete button a row to act on from the start.
    if (datos_->rowCount() > 0 && !grid->currentIndex().isValid())
        grid->selectRow(0);
    return true;
}

// Must follow every Poner: the positions of the columns depend on the view and on development
// mode, and are looked up by name in the record just read.
void TFormVerRegistros::AjustarColumnas()
{
    const QSqlRecord r = datos_->record();
    // Text fields declared longer than 20 characters get the width of 20 letters "m", so long ones
    // do not push the other columns out of sight.
    const int anchoTexto = grid->fontMetrics().horizontalAdvance(QString(20, QLatin1Char('m')));
    for (int c = 0; c < r.count(); ++c) {
        const QSqlField f = r.field(c);
        if (f.metaType().id() == QMetaType::QString && f.length() > 20)
            grid->setColumnWidth(c, anchoTexto);
    }
    // Field names are matched without regard to case, so "TER" finds the alias ter; it is -1 when
    // the query did not ask for it.
    const int ter = r.indexOf(QStringLiteral("TER"));
    if (ter >= 0)
        grid->setColumnWidth(ter, 30);
    if (r.count() > 0)
        grid->setColumnHidden(0, true);   // the id identifies the row, the operator need not see it
    // BUSY is column 4 for downloads, 5 for forwards and 7 for notices, so the delegate has to be
    // told after each load. The cast relies on the delegate installed by the constructor.
    static_cast<vrDelegadoCola*>(grid->itemDelegate())->setColumnaBusy(r.indexOf(QStringLiteral("BUSY")));
}

qint64 TFormVerRegistros::IdActual() const
{
    const QModelIndex i = grid->currentIndex();
    // 0 stands for "no row": BBorrarClick then does nothing.
    if (!i.isValid())
        return 0;
    return datos_->data(datos_->index(i.row(), 0)).toLongLong();
}

void TFormVerRegistros::Refrescar()
{
    const QSqlDatabase db = Conexion();
    if (!db.isValid()) {
        Esperar();
        return;
    }
    FilasCola f;
    try {
        // Read into a local first: if the read throws, the grid keeps the rows it was showing.
        f = LeerFilasCola(db, vista_, EsModoDesarrollo());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error al refrescar los registros:\r") + QString::fromUtf8(e.what()));
        return;
    }
    MostrarFilas(f);
}

void TFormVerRegistros::MostrarFilas(const FilasCola& filas)
{
    // Rows may have come or gone, so the current one is remembered by id, not by position. If it
    // is no longer there, the first row is selected.
    const qint64 id = IdActual();
    // Column 0 is hidden and an invalid index gives -1; both become 1, the first column on view.
    const int columna = qMax(1, grid->currentIndex().column());
    datos_->Poner(filas);
    AjustarColumnas();
    for (int f = 0; f < datos_->rowCount(); ++f) {
        if (datos_->data(datos_->index(f, 0)).toLongLong() == id) {
            grid->setCurrentIndex(datos_->index(f, columna));
            grid->selectRow(f);
            return;
        }
    }
    if (datos_->rowCount() > 0)
        grid->selectRow(0);
}

void TFormVerRegistros::BBorrarClick()
{
    // Fixed before the question is asked, so a refresh that moves the selection meanwhile cannot
    // change which row is deleted.
    const qint64 id = IdActual();
    if (id == 0)
        return;
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 1, 3) != RespuestaMensaje::Si)
        return;
    // Asked for after the question: a connection sequence may have begun
    // while it was on screen. Meanwhile the row waits for its deletion.
    const QSqlDatabase db = Conexion();
    if (!db.isValid() || esperando_) {
        // Deleting the same row twice while waiting must not add it again, or the count in the
        // notice would be too high.
        if (!borrar_.contains(id))
            borrar_ << id;
        // Back already, the rows that waited are being deleted: this one
        // goes with them.
        if (db.isValid())
            Label_espera->setText(QStringLiteral("Eliminando los registros pendientes (%1) ...").arg(borrar_.size()));
        else
            Esperar();
        return;
    }
    Borrar(db, {id}, true);
    // Done whether or not the deletion worked, so the list shows what the table really holds.
    Refrescar();
}

void TFormVerRegistros::BVaciarColaClick()
{
    // Checked before the question, to spare the operator confirming something that cannot be done,
    // and again after it, because the connection may go while the question is on screen.
    if (!Conexion().isValid()) {
        Esperar();
        return;
    }
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 2, 3) != RespuestaMensaje::Si)
        return;
    const QSqlDatabase db = Conexion();
    if (!db.isValid()) {
        Esperar();
        return;
    }
    try {
        // Every type goes, downloads and forwards too.
        Transaccion t(db);
        QSqlQuery q = Ejecutar(db, QStringLiteral("delete from br_queue"));
        // The count must be taken before finish(), which makes the query inactive; after that it
        // would no longer be available.
        const int n = q.numRowsAffected();
        q.finish();
        t.confirmar();
        vrEvento(db, kEventoColaVaciada, QStringLiteral("Vaciado de la cola de avisos: %1 registros eliminados.").arg(n));
        cola_modificada = true;
    } catch (const std::exception& e) {
        // Nothing went: the delete's transaction went back whole, so the
        // list keeps the rows it shows and the operator is told (a database
        // error in its own words, from the alert).
        const QString causa = QString::fromUtf8(e.what());
        if (Exhaustivo())
            vrEvento(db, TipoEvento::ColaNoVaciada, QStringLiteral("No se ha podido vaciar la cola de avisos: ") + causa);
        AlertaProgramacion(QStringLiteral("Error en BVaciarColaClick:\r") + causa);
        if (!dynamic_cast<const ErrorBaseDatos*>(&e))
            MostrarMensaje(QStringLiteral("No se ha podido vaciar la cola de avisos: no se ha eliminado ningún registro."), 1, 0);
        return;
    }
    Refrescar();
}

void TFormVerRegistros::closeEvent(QCloseEvent* e)
{
    // The data sets are closed first. If the placement cannot be stored, an alert is shown and the
    // window closes anyway.
    central::CerrarDataSets(this);
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionVisorCola);
        if (!ini.guardar())
            AlertaProgramacion(QStringLiteral("Error en FormClose:\rNo se puede escribir ") + ini.ruta());
    } catch (const std::exception& ex) {
        AlertaProgramacion(QStringLiteral("Error en FormClose:\r") + QString::fromUtf8(ex.what()));
    }
    QDialog::closeEvent(e);
}

// Eliminar goes on the left, Vaciar cola in the centre and Cerrar on the right, with 8 pixels at
// the edges. In a panel 680 wide and 44 high, with buttons of 110 by 28, they start at x = 8, 285
// and 562, and at y = 8.
void TFormVerRegistros::CentrarVaciarCola()
{
    const QRect c = panel_botones->contentsRect();
    const int arriba = (c.height() - BVolver->height()) / 2;
    BBorrar->move(8, arriba);
    BVaciarCola->move((c.width() - BVaciarCola->width()) / 2, arriba);
    BVolver->move(c.width() - BVolver->width() - 8, arriba);
}

bool TFormVerRegistros::eventFilter(QObject* o, QEvent* e)
{
    if (o == panel_botones && e->type() == QEvent::Resize)
        CentrarVaciarCola();
    // The event is observed, not consumed: the panel still gets its own resize.
    return QDialog::eventFilter(o, e);
}

TFormVerRegistros* MostrarVisorCola(QWidget* padre, QSqlDatabase db, VistaCola vista)
{
    return MostrarVisorCola(padre, db.isValid() ? db.connectionName() : kConexionPrincipal, vista);
}

TFormVerRegistros* MostrarVisorCola(QWidget* padre, const QString& conexion, VistaCola vista)
{
    if (visorColaAbierto) {
        TFormVerRegistros* viejo = visorColaAbierto;
        // Cleared before closing, because the old window is freed later by the event loop and the
        // pointer would go on naming it until then.
        visorColaAbierto = nullptr;
        viejo->close();   // stores its placement; deletes itself
    }
    auto* v = new TFormVerRegistros(conexion, vista, padre);
    // Set before Abrir, so a refresh asked for while Abrir shows an alert already reaches the new
    // window.
    visorColaAbierto = v;
    // The result is not needed: without rows the window is shown all the same, with its waiting
    // notice if the connection is missing.
    v->Abrir();
    v->show();
    return v;
}

// Null when no viewer has been opened or the last one has been destroyed.
TFormVerRegistros* VisorColaAbierto() { return visorColaAbierto; }

void RefrescarVisorCola()
{
    // Callers need not know whether a viewer is open; without one this does nothing.
    if (visorColaAbierto)
        visorColaAbierto->Refrescar();
}

}  // namespace central
