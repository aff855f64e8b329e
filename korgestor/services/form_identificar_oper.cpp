/*
 * Edits the caller's rows and flag through references: the table is only a text view of filas_,
 * rebuilt whole by PintarFilas. Worker, hour and duration edits go from a delegate to
 * AsignarOperario, CambiarHora or CambiarDuracion, which change the row and repaint. A typed key
 * travels the other way, from the cell through itemChanged and volcarFila into the row, and
 * pintando_ keeps repaints from being taken for typing. PrepararModo chooses which key is shown
 * and whether rows can be added, and CargarOperarios fills the list that the worker editor and
 * NombreOperario read. The flag is written back only by BAceptarClick.
 */
#include "korgestor/services/form_identificar_oper.h"

#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace gestor {

namespace {

// The literals hold accented letters, so they are decoded as UTF-8 before the translation lookup;
// a Latin-1 decoding would spoil both the text and the lookup.
QString TrIO(const char* t) { return TextoTraducido(QString::fromUtf8(t)); }

// The parent widget owns the button. With no picture name, or one that does not load, the button
// keeps its caption alone.
QPushButton* ioBoton(QWidget* padre, const char* nombre, const char* texto, const QString& imagen = {})
{
    auto* b = new QPushButton(TrIO(texto), padre);
    b->setObjectName(QString::fromLatin1(nombre));
    if (!imagen.isEmpty()) {
        QPixmap p;
        if (CargarImagen(p, imagen))
            b->setIcon(p);
    }
    return b;
}

// "HH:mm" text of a time; empty for none.
QString ioHora(const QTime& t) { return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString(); }

// The in-place editor of the worker column: a list of the workers with
// "(no asignado)" first.
class IoDelegadoOperario : public QStyledItemDelegate {
public:
    // The dialog is both the QObject parent and the target of the edits, so the delegate is
    // destroyed with it and f_ stays valid for as long as the delegate lives.
    IoDelegadoOperario(TFormIdentificarOper* f) : QStyledItemDelegate(f), f_(f) {}
    QWidget* createEditor(QWidget* padre, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* c = new QComboBox(padre);
        c->setObjectName(QStringLiteral("operario"));
        // The item data is the worker's code, and 0 stands for nobody, the same value
        // AsignarOperario takes to clear a row.
        c->addItem(TrIO("(no asignado)"), 0);
        for (const auto& o : f_->listaOperarios)
            c->addItem(o.second, o.first);
        return c;
    }
    void setEditorData(QWidget* e, const QModelIndex& i) const override
    {
        auto* c = static_cast<QComboBox*>(e);
        // PintarFilas leaves the row's worker code in UserRole. A code that is not in the list
        // gives -1 here, and the editor then opens on the first entry.
        const int k = c->findData(i.data(Qt::UserRole).toInt());
        c->setCurrentIndex(k < 0 ? 0 : k);
    }
    void setModelData(QWidget* e, QAbstractItemModel*, const QModelIndex& i) const override
    {
        // The model is bypassed on purpose: the code goes to the dialog, which updates the
        // wizard's row and repaints the cell from it. Writing the cell directly would leave filas_
        // behind.
        f_->AsignarOperario(i.row(), static_cast<QComboBox*>(e)->currentData().toInt());
    }
    void updateEditorGeometry(QWidget* e, const QStyleOptionViewItem& o, const QModelIndex&) const override
    {
        // Over the cell, one pixel wider on each side.
        e->setGeometry(o.rect.adjusted(-1, -1, 1, 1));
    }

private:
    TFormIdentificarOper* f_;
};

// The in-place editor of an hour column: mask "99:99".
class IoDelegadoHora : public QStyledItemDelegate {
public:
    // One class serves both time columns; duracion picks the setter that receives the value and
    // the object name of the editor.
    IoDelegadoHora(TFormIdentificarOper* f, bool duracion) : QStyledItemDelegate(f), f_(f), duracion_(duracion) {}
    QWidget* createEditor(QWidget* padre, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* e = new QLineEdit(padre);
        e->setObjectName(duracion_ ? QStringLiteral("duracion") : QStringLiteral("hora"));
        e->setInputMask(QStringLiteral("99:99"));
        e->setMaxLength(5);
        return e;
    }
    void setEditorData(QWidget* e, const QModelIndex& i) const override
    {
        static_cast<QLineEdit*>(e)->setText(i.data().toString());
    }
    void setModelData(QWidget* e, QAbstractItemModel*, const QModelIndex& i) const override
    {
        // The mask checks for digits, not for ranges: "25:10" fits it but parses to an invalid
        // time, while "23:10" goes on to the dialog.
        const QTime t = QTime::fromString(static_cast<QLineEdit*>(e)->text(), QStringLiteral("HH:mm"));
        if (!t.isValid())
            return;   // an impossible hour leaves the row as it was
        if (duracion_)
            f_->CambiarDuracion(i.row(), t);
        else
            f_->CambiarHora(i.row(), t);
    }
    void updateEditorGeometry(QWidget* e, const QStyleOptionViewItem& o, const QModelIndex&) const override
    {
        e->setGeometry(o.rect.adjusted(-1, -1, 1, 1));
    }

private:
    TFormIdentificarOper* f_;
    bool duracion_;
};

}  // namespace

// The caller's list and flag are held by reference, so they must outlive the dialog. Until
// PrepararModo is called the mode is 0: the key column shows phones and no rows can be added.
TFormIdentificarOper::TFormIdentificarOper(QList<OperarioAsistente>& filas, int& tag, QWidget* propietario)
    : QDialog(propietario), filas_(filas), tag_(tag)
{
    setObjectName(QStringLiteral("FormIdentificarOper"));
    setWindowTitle(TrIO("Asignar operarios"));
    auto* raiz = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    Bnuevo = ioBoton(this, "Bnuevo", "Nuevo");
    BDesasignar = ioBoton(this, "BDesasignar", "Desasignar");
    BLimpiar = ioBoton(this, "BLimpiar", "Limpiar");
    Bnuevo->setEnabled(false);
    arriba->addWidget(Bnuevo);
    arriba->addWidget(BDesasignar);
    arriba->addWidget(BLimpiar);
    arriba->addStretch();
    raiz->addLayout(arriba);

    operarios = new QTableWidget(0, 4, this);
    operarios->setObjectName(QStringLiteral("operarios"));
    // The labels follow the order of the Columna values, which index the cells everywhere else.
    // PrepararModo replaces the first one.
    operarios->setHorizontalHeaderLabels({PrimeraMayuscula(TrIO("teléfono")), TrIO("Operario"), TrIO("Hora límite"), TrIO("Duración")});
    operarios->setColumnWidth(ColClave, 90);
    operarios->setColumnWidth(ColOperario, 290);
    operarios->setColumnWidth(ColHora, 60);
    operarios->verticalHeader()->setVisible(false);
    operarios->setSelectionBehavior(QAbstractItemView::SelectRows);
    operarios->setSelectionMode(QAbstractItemView::SingleSelection);
    // The key column gets no delegate of its own, so it uses the table's default editor and its
    // commit is seen through itemChanged below.
    operarios->setItemDelegateForColumn(ColOperario, new IoDelegadoOperario(this));
    operarios->setItemDelegateForColumn(ColHora, new IoDelegadoHora(this, false));
    operarios->setItemDelegateForColumn(ColDuracion, new IoDelegadoHora(this, true));
    raiz->addWidget(operarios);

    check_op_todos = new QCheckBox(
        TrIO("Es necesario que acudan todos los operarios. Si alguno de ellos no acude se generará una alerta."), this);
    check_op_todos->setObjectName(QStringLiteral("check_op_todos"));
    // Only the value 1 ticks the box; BAceptarClick turns the state back into 1 or 0.
    check_op_todos->setChecked(tag_ == 1);
    raiz->addWidget(check_op_todos);

    auto* pie = new QHBoxLayout;
    pie->addStretch();
    BAceptar = ioBoton(this, "BAceptar", "Aceptar", QStringLiteral("bok"));
    BCancelar = ioBoton(this, "BCancelar", "Cancelar", QStringLiteral("bcancel"));
    BAceptar->setDefault(true);
    pie->addWidget(BAceptar);
    pie->addWidget(BCancelar);
    raiz->addLayout(pie);

    connect(Bnuevo, &QPushButton::clicked, this, &TFormIdentificarOper::BnuevoClick);
    connect(BDesasignar, &QPushButton::clicked, this, &TFormIdentificarOper::BDesasignarClick);
    connect(BLimpiar, &QPushButton::clicked, this, &TFormIdentificarOper::BLimpiarClick);
    connect(BAceptar, &QPushButton::clicked, this, &TFormIdentificarOper::BAceptarClick);
    // Cancelling has no handler of its own and restores nothing: edits made to the rows are
    // already in the caller's list.
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The key column is typed in place.
    connect(operarios, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) {
        // Filling the table also raises itemChanged. Without the flag each repaint would write
        // cells back into the rows, and without the column test an edit elsewhere would do the
        // same with the key.
        if (!pintando_ && i->column() == ColClave)
            volcarFila(i->row());
    });
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    PintarFilas();
}

// Mode 2 keys the rows by terminal, mode 3 hides the key column and allows new rows, and other
// modes use phones. It may be called again to switch modes.
void TFormIdentificarOper::PrepararModo(int modo)
{
    modo_ = modo;
    operarios->setColumnHidden(ColClave, modo == 3);
    QString titulo = PrimeraMayuscula(TrIO("teléfono"));
    if (modo == 2)
        titulo = PrimeraMayuscula(TrIO("terminal"));
    operarios->setHorizontalHeaderItem(ColClave, new QTableWidgetItem(titulo));
    Bnuevo->setEnabled(modo == 3);
    // The key text depends on the mode: going from 1 to 2 must replace each row's tel by its term
    // in the cells.
    PintarFilas();
}

// Replaces the list of assignable workers. A database error goes to the developer alert instead of
// the caller, and the list keeps whatever was read before it.
void TFormIdentificarOper::CargarOperarios(QSqlDatabase db)
{
    listaOperarios.clear();
    try {
        // This order is also the order of the worker editor's drop-down list.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name\nfrom workers\nwhere disabled <> 'T'\norder by name"));
        while (Siguiente(q))
            listaOperarios.append({q.value(0).toInt(), TextoBD(q.value(1))});
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
    // Rows that carry a worker code without a name take the name from this list, so they can only
    // be shown properly after it is loaded.
    PintarFilas();
}

// A code that is not in the list gives an empty string, which callers store or show as it is.
QString TFormIdentificarOper::NombreOperario(int op) const
{
    for (const auto& o : listaOperarios)
        if (o.first == op)
            return o.second;
    return {};
}

// Rebuilds every cell from filas_, so any setter can change a row and call this without knowing
// which cells are affected. The flag must stay up for the whole loop, since placing items raises
// itemChanged.
void TFormIdentificarOper::PintarFilas()
{
    pintando_ = true;
    operarios->setRowCount(int(filas_.size()));
    for (int r = 0; r < filas_.size(); ++r) {
        const OperarioAsistente& f = filas_[r];
        auto* clave = new QTableWidgetItem(modo_ == 2 ? f.term : f.tel);
        // A row without a worker shows a blank cell. Otherwise the name stored in the row wins,
        // and the list is asked only when it is empty: op 12 with no name shows whatever the list
        // holds for 12.
        auto* nombre = new QTableWidgetItem(f.op > 0 ? (f.name.isEmpty() ? NombreOperario(f.op) : f.name) : QString());
        // The code travels with the cell so that the worker editor can open on the current choice;
        // the visible name alone would not identify it.
        nombre->setData(Qt::UserRole, f.op);
        operarios->setItem(r, ColClave, clave);
        operarios->setItem(r, ColOperario, nombre);
        operarios->setItem(r, ColHora, new QTableWidgetItem(ioHora(f.lh)));
        operarios->setItem(r, ColDuracion, new QTableWidgetItem(ioHora(f.elap)));
    }
    pintando_ = false;
}

// Stores the key cell in the field the mode uses: term in mode 2, nothing in mode 3, where the
// column is hidden, and tel otherwise. A missing cell counts as an empty key.
void TFormIdentificarOper::volcarFila(int fila)
{
    if (fila < 0 || fila >= filas_.size())
        return;
    const QString clave = operarios->item(fila, ColClave) ? operarios->item(fila, ColClave)->text() : QString();
    if (modo_ == 2)
        filas_[fila].term = clave;
    else if (modo_ != 3)
        filas_[fila].tel = clave;
}

// Code and name are set together so that a row never keeps the previous worker's name. A code of 0
// or less clears the name; rows out of range are ignored.
void TFormIdentificarOper::AsignarOperario(int fila, int op)
{
    if (fila < 0 || fila >= filas_.size())
        return;
    filas_[fila].op = op;
    filas_[fila].name = op > 0 ? NombreOperario(op) : QString();
    PintarFilas();
}

// Sets the cell, not the row: the itemChanged handler then calls volcarFila, so a key set from
// code takes the same path as a typed one.
void TFormIdentificarOper::CambiarClave(int fila, const QString& clave)
{
    if (fila < 0 || fila >= filas_.size() || !operarios->item(fila, ColClave))
        return;
    operarios->item(fila, ColClave)->setText(clave);
}

// An invalid time is stored as given and shows as a blank cell, because ioHora returns no text for
// it.
void TFormIdentificarOper::CambiarHora(int fila, const QTime& hora)
{
    if (fila < 0 || fila >= filas_.size())
        return;
    filas_[fila].lh = hora;
    PintarFilas();
}

void TFormIdentificarOper::CambiarDuracion(int fila, const QTime& duracion)
{
    if (fila < 0 || fila >= filas_.size())
        return;
    filas_[fila].elap = duracion;
    PintarFilas();
}

void TFormIdentificarOper::BnuevoClick()
{
    // Rows keyed by phones or terminals come from the service; only M2M
    // letters may be added.
    if (modo_ != 3 || !Bnuevo->isEnabled())
        return;
    // When no NuevaFila is set, the new row is a default OperarioAsistente.
    filas_.append(NuevaFila ? NuevaFila() : OperarioAsistente{});
    PintarFilas();
    // The new row is the last one: with three rows after the append, index 2 becomes current, on
    // the worker column.
    operarios->setCurrentCell(int(filas_.size()) - 1, ColOperario);
}

// Takes the worker off the current row and puts back the service's hour and duration. The row and
// its key stay; with no current row, currentRow gives -1 and nothing happens.
void TFormIdentificarOper::BDesasignarClick()
{
    const int r = operarios->currentRow();
    if (r < 0 || r >= filas_.size())
        return;
    filas_[r].op = 0;
    filas_[r].name.clear();
    filas_[r].lh = horaFin;
    filas_[r].elap = duracionServicio;
    PintarFilas();
    operarios->setCurrentCell(r, ColOperario);
}

// Applies the reset of BDesasignarClick to every row, keeping rows and keys, and repaints once at
// the end rather than once per row.
void TFormIdentificarOper::BLimpiarClick()
{
    for (int r = int(filas_.size()) - 1; r >= 0; --r) {
        filas_[r].op = 0;
        filas_[r].name.clear();
        filas_[r].lh = horaFin;
        filas_[r].elap = duracionServicio;
    }
    PintarFilas();
}

// Phones are compared as exact text, and empty ones are skipped so that rows without a phone do
// not count as repeats of each other. With phones A, B, A the third is found in vistos and the
// dialog stays open after the message.
void TFormIdentificarOper::BAceptarClick()
{
    QStringList vistos;
    bool repetido = false;
    for (const OperarioAsistente& f : filas_) {
        if (f.tel.isEmpty())
            continue;
        if (vistos.contains(f.tel))
            repetido = true;
        vistos << f.tel;
    }
    tag_ = check_op_todos->isChecked() ? 1 : 0;
    if (repetido) {
        MostrarMensaje(TrIO("Algún teléfono esá repetido."), 1, 0);
        return;
    }
    accept();
}

}  // namespace gestor
