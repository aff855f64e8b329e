/*
 * Shows a caller's model in a read-only grid with buttons to move through it, refresh it and
 * leave. Each move goes through IrA, which keeps the target inside the rows loaded so far; the
 * buttons for next and last therefore have more rows read first. The grid holds the only reference
 * to the model, and the current row is asked of the grid each time, so there is no separate
 * position to keep in step. After loading or refreshing, MostrarEstadoLista brings the caption in
 * line with how much of the list was read.
 */
#include "korgestor/shell/bd_gestor_registros.h"

#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QAbstractItemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QSqlError>
#include <QSqlTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace gestor {

namespace {
// Rows stand apart: a silver line along each cell's top, and along the
// bottom of the last row.
class VrgSeparadorFilas : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& op, const QModelIndex& i) const override
    {
        // The normal cell goes first, since its background would otherwise cover the lines.
        QStyledItemDelegate::paint(p, op, i);
        // One painter serves many cells; save and restore keep the gray pen from reaching the next
        // one.
        p->save();
        p->setPen(QColor(Qt::lightGray));
        p->drawLine(op.rect.topLeft(), op.rect.topRight());
        // The last row is the last one loaded at that moment. While a model is read in parts, the
        // closing line belongs to whatever row ends the grid then.
        if (i.row() == i.model()->rowCount(i.parent()) - 1)
            p->drawLine(op.rect.bottomLeft(), op.rect.bottomRight());
        p->restore();
    }
};
}  // namespace

TFormVerRegistros::TFormVerRegistros(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("FormVerRegistros"));
    setWindowTitle(QStringLiteral("Ver registros"));
    resize(699, 443);
    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setShowGrid(true);
    // setItemDelegate does not take ownership, so the grid is given as parent to have the delegate
    // deleted with it.
    grid->setItemDelegate(new VrgSeparadorFilas(grid));
    panel_fondo = new QFrame(this);
    panel_fondo->setObjectName(QStringLiteral("panel_fondo"));
    panel_fondo->setFixedHeight(40);
    auto boton = [this](const char* nombre, const QString& texto) {
        auto* b = new QPushButton(texto, panel_fondo);
        b->setObjectName(QString::fromLatin1(nombre));
        return b;
    };
    BPrimero = boton("BPrimero", QStringLiteral("|<"));
    BAnterior = boton("BAnterior", QStringLiteral("<"));
    BSiguiente = boton("BSiguiente", QStringLiteral(">"));
    BUltimo = boton("BUltimo", QStringLiteral(">|"));
    BRefrescar = boton("BRefrescar", QStringLiteral("Refrescar"));
    for (QPushButton* b : {BPrimero, BAnterior, BSiguiente, BUltimo})
        b->setFixedWidth(32);
    // Salir is a child of the panel but is not added to its layout, which would place it beside
    // the other buttons. centrarSalir positions it by hand instead.
    BSalir = new QPushButton(ImagenLibreria(QStringLiteral("bexit")), QStringLiteral("Salir"), panel_fondo);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    auto* navegador = new QHBoxLayout;
    navegador->setContentsMargins(4, 4, 4, 4);
    for (QPushButton* b : {BPrimero, BAnterior, BSiguiente, BUltimo, BRefrescar})
        navegador->addWidget(b);
    navegador->addStretch();
    panel_fondo->setLayout(navegador);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(grid);
    l->addWidget(panel_fondo);

    connect(BPrimero, &QPushButton::clicked, this, [this] { IrA(0); });
    // With no current row FilaActual is -1, so the target would be -2; qMax turns it into row 0.
    connect(BAnterior, &QPushButton::clicked, this, [this] { IrA(qMax(0, FilaActual() - 1)); });
    connect(BSiguiente, &QPushButton::clicked, this, [this] {
        // IrA cannot go past the loaded rows. With 100 loaded and row 99 current, row 100 has to
        // be read first, or the button would stay on 99.
        if (grid->model())
            LeerFilasHasta(*grid->model(), FilaActual() + 1);
        IrA(FilaActual() + 1);
    });
    connect(BUltimo, &QPushButton::clicked, this, [this] {
        // The rows not read yet are read towards the last, the window painting.
        if (grid->model() && LeerFilasHasta(*grid->model(), -1))
            IrA(grid->model()->rowCount() - 1);
    });
    connect(BRefrescar, &QPushButton::clicked, this, [this] {
        // A table model reads its rows again; other models show their data live.
        if (auto* m = qobject_cast<QSqlTableModel*>(grid->model())) {
            // TTablaPorPartes is tested first because it is itself a QSqlTableModel and would also
            // fit the general branch, which would bypass its own seleccionar().
            try {
                if (auto* t = qobject_cast<TTablaPorPartes*>(m)) {
                    t->seleccionar();
                } else {
                    // Its first screenful, checked; the grid reads on as it scrolls.
                    m->select();
                    // select() reports failure through its result and lastError, not by throwing.
                    // These checks turn an error into an exception, so one handler tells the user.
                    ComprobarLectura(m->query());
                    if (m->lastError().isValid() && m->lastError().type() != QSqlError::NoError)
                        throw ErrorBaseDatos(TextoErrorSQL(m->lastError()));
                }
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error al refrescar los registros:\r") + QString::fromUtf8(e.what()));
            }
            // Runs after a failed refresh too, so the caption follows the state the model was left
            // in.
            MostrarEstadoLista();
        }
    });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    // Translation comes before the centring, because a translated caption can change the width of
    // Salir.
    TraducirFormulario(this);
    centrarSalir();
}

void TFormVerRegistros::EstablecerDatos(QAbstractItemModel* ds)
{
    // A new model starts the grid with no current cell, which is why the first row is selected
    // below when there is one.
    grid->setModel(ds);
    // A big list read part-way says so in the caption.
    AlQuedarIncompleta(ds, this, [this] { MostrarEstadoLista(); });
    MostrarEstadoLista();
    if (ds && ds->rowCount() > 0)
        IrA(0);
}

void TFormVerRegistros::MostrarEstadoLista()
{
    const QString marca = QStringLiteral(" - lista incompleta");
    QString titulo = windowTitle();
    // The old mark is removed before deciding again, so repeated calls never pile up marks and a
    // list that is now complete loses it.
    if (titulo.endsWith(marca))
        titulo.chop(marca.size());
    setWindowTitle(ListaIncompleta(grid->model()) ? titulo + marca : titulo);
}

// Gives -1 without a current cell, which makes "next" start at row 0.
int TFormVerRegistros::FilaActual() const { return grid->currentIndex().isValid() ? grid->currentIndex().row() : -1; }

void TFormVerRegistros::IrA(int fila)
{
    QAbstractItemModel* m = grid->model();
    if (!m || m->rowCount() == 0)
        return;
    // With 10 rows loaded, a request for row 12 goes to row 9. The current column is kept, so
    // moving up or down does not scroll the grid sideways to the first column.
    fila = qBound(0, fila, m->rowCount() - 1);
    const int columna = grid->currentIndex().isValid() ? grid->currentIndex().column() : 0;
    grid->setCurrentIndex(m->index(fila, columna));
}

void TFormVerRegistros::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // No layout looks after Salir, so without this call it would stay at its old place when the
    // window changes width.
    centrarSalir();
}

void TFormVerRegistros::centrarSalir()
{
    // The button takes its natural size first, as the position depends on it: in a panel of 699 by
    // 40, a button of 99 by 24 lands at 300, 8.
    BSalir->adjustSize();
    BSalir->move((panel_fondo->width() - BSalir->width()) / 2, (panel_fondo->height() - BSalir->height()) / 2);
}

}  // namespace gestor
