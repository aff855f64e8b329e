/*
 * Lets the user settle the planned services of the work table that have no guard or carry a
 * comment, such as a holiday. AjustarFestivosPrevision loads those lines, shows them in the dialog
 * and writes them back only when it is accepted. The dialog edits `lista` in memory and keeps
 * `inicial` as loaded for Restaurar. Each edit ends in Evaluar, which asks a cached holiday lookup
 * and repaints the row. The table, `lista` and `inicial` share row numbers, so none of them may be
 * sorted or shortened alone.
 */
#include "kormant/masterdata/ajuste_festivos.h"

#include "kormant/masterdata/seguimiento_contratos.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/consultas_bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPair>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// Doubles as a marker: AplicarAjusteFestivos compares a guard's name with it and stores null in
// its place.
const QString kNoAsignadoAjuste = QStringLiteral("no asignado");

}  // namespace

// The returned function holds the connection and both caches itself, so it outlives this call and
// its copies share the caches. The client's holidays are asked first, the guard's only when the
// client has none. A day already read is not read again, even if the holidays change meanwhile.
TBuscaFestivo BuscaFestivosBD(QSqlDatabase db)
{
    using Cache = QHash<QPair<int, QDate>, QString>;
    auto clientes = std::make_shared<Cache>();
    auto operarios = std::make_shared<Cache>();
    return [db, clientes, operarios](int cliente, int operario, const QDate& dia) -> QString {
        const auto buscar = [&](Cache& cache, bool esCliente, int quien) -> QString {
            // A code of 0 or below means there is no client or guard to ask about.
            if (quien <= 0 || !dia.isValid())
                return {};
            const auto clave = qMakePair(quien, dia);
            // An empty text is a valid cached answer, "no holiday", hence the test for presence
            // and not for content.
            if (auto it = cache.constFind(clave); it != cache.constEnd())
                return *it;
            QSqlQueryModel m;
            const bool leido = esCliente ? FiltrarFestivosCliente(db, quien, m, dia, dia) : FiltrarFestivosOperario(db, quien, m, dia, dia);
            QString nombre;
            if (leido && m.rowCount() > 0) {
                // Without a column called `name` the second column is taken.
                const int col = m.record().indexOf(QStringLiteral("name")) >= 0 ? m.record().indexOf(QStringLiteral("name")) : 1;
                nombre = TextoBD(m.index(0, col).data());
                // A holiday without a name needs some text, because an empty result is read as no
                // holiday.
                if (nombre.isEmpty())
                    nombre = QStringLiteral("Festivo");
            }
            // A day whose read failed is asked again, not kept as no holiday.
            if (leido)
                cache.insert(clave, nombre);
            return nombre;
        };
        QString n = buscar(*clientes, true, cliente);
        if (n.isEmpty())
            n = buscar(*operarios, false, operario);
        return n;
    };
}

// The period must lie wholly inside the window, both ends included: with `hoy` on the 1st and
// `dias` 7, `iniper` is the 1st or later and `finper` the 8th or earlier.
QList<TFilaAjusteFestivos> CandidatosAjusteFestivos(QSqlDatabase trabajo, const QDate& hoy, int dias)
{
    // A line without a guard keeps 0 in `operario`: both mean "none".
    QSqlQuery q = EjecutarConSQL(trabajo,
                                         QStringLiteral("select indice, contrato, servicio, operario, cliente, diaprev,\n"
                                                        "comentarioprev, nombreoperario, nombrecliente, nombreservicio\n"
                                                        "from tmp_seguim_contratos\nwhere (fechahora is null)\n"
                                                        "and iniper >= ?\nand finper <= ?\n"
                                                        "and (comentarioprev <> '' or operario is null or operario = 0)\n"
                                                        "order by diaprev, indice"),
                                         {ValorFechaTrabajo(hoy), ValorFechaTrabajo(hoy.addDays(dias))});
    QList<TFilaAjusteFestivos> r;
    while (Siguiente(q)) {
        TFilaAjusteFestivos f;
        // Values are read by position, so these indexes must follow the order of the select list.
        f.indice = q.value(0).toInt();
        f.contrato = q.value(1).toInt();
        f.servicio = q.value(2).toInt();
        f.operario = q.value(3).toInt();
        f.cliente = q.value(4).toInt();
        f.diaprev = FechaTrabajo(q.value(5));
        f.comentarioprev = TextoBD(q.value(6));
        f.nombreoperario = TextoBD(q.value(7));
        f.nombrecliente = TextoBD(q.value(8));
        f.nombreservicio = TextoBD(q.value(9));
        // toInt gives 0 for a null guard, so both forms arrive here. The marker replaces whatever
        // comment the line had.
        if (f.operario == 0) {
            f.nombreoperario = kNoAsignadoAjuste;
            f.comentarioprev = kNoAsignadoAjuste;
        }
        r.append(f);
    }
    return r;
}

// Writes each line of the list, edited or not, and a cancelled line is deleted even if a guard was
// chosen for it. Every line has its own try: a failure is alerted and the following lines are
// still written.
void AplicarAjusteFestivos(QSqlDatabase trabajo, const QList<TFilaAjusteFestivos>& filas)
{
    for (const TFilaAjusteFestivos& f : filas) {
        QString sql;
        QVariantList v;
        if (f.cancelar) {
            sql = QStringLiteral("delete from tmp_seguim_contratos where indice = ?");
            v << f.indice;
        } else if (f.operarioreal > 0) {
            // The chosen guard takes the place of the planned one in `operario`; the column
            // `operarioreal` is left as it is.
            sql = QStringLiteral("update tmp_seguim_contratos set operario = ?, nombreoperario = ?, diaprev = ?, comentarioprev = ? "
                                 "where indice = ?");
            v << f.operarioreal << f.nombreoperario << ValorFechaTrabajo(f.diaprev) << f.comentarioprev << f.indice;
        } else {
            // No guard chosen: the line's own guard (if any) stays; its name
            // is kept so that the report still shows who is due.
            sql = QStringLiteral("update tmp_seguim_contratos set operarioreal = null, nombreoperario = ?, diaprev = ?, "
                                 "comentarioprev = ? where indice = ?");
            // A line with guard 0 still shows the marker as its name and so stores a null
            // QVariant; a line with its own guard stores the name.
            v << (f.operario > 0 && f.nombreoperario != kNoAsignadoAjuste ? QVariant(f.nombreoperario) : QVariant())
              << ValorFechaTrabajo(f.diaprev) << f.comentarioprev << f.indice;
        }
        try {
            EjecutarConSQL(trabajo, sql, v);
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(e.texto());
        }
    }
}

// `lista` and `db_` must be set before crearControles, which reads both. `hoy` starts as the
// system date and may be replaced before the dialog is shown.
TFormAjusteFestivos::TFormAjusteFestivos(QSqlDatabase db, const QList<TFilaAjusteFestivos>& filas, QWidget* parent)
    : QDialog(parent), lista(filas), inicial(filas), festivo(BuscaFestivosBD(db)), hoy(QDate::currentDate()), db_(db)
{
    setObjectName(QStringLiteral("FormAjusteFestivos"));
    setWindowTitle(QStringLiteral("Ajuste de previsión de servicios contratados"));
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    if (!lista.isEmpty())
        IrAFila(0);
}

TFormAjusteFestivos::~TFormAjusteFestivos() = default;

// The table and the combo are filled before the signals are connected, so building the dialog
// counts as no edit.
void TFormAjusteFestivos::crearControles()
{
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(QStringLiteral("Seleccione un registro y efectúe el ajuste deseado. "), this));
    festivos = new QTableWidget(int(lista.size()), 5, this);
    festivos->setObjectName(QStringLiteral("festivos"));
    festivos->setHorizontalHeaderLabels({QStringLiteral("Operario"), QStringLiteral("Día"), QStringLiteral("Motivo"),
                                         QStringLiteral("Servicio"), QStringLiteral("Cliente")});
    festivos->setSelectionBehavior(QAbstractItemView::SelectRows);
    festivos->setSelectionMode(QAbstractItemView::SingleSelection);
    festivos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    festivos->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < lista.size(); ++i)
        pintarFila(i);
    raiz->addWidget(festivos, 1);

    auto* g = new QGridLayout;
    dia = new QDateEdit(this);
    dia->setObjectName(QStringLiteral("dia"));
    dia->setCalendarPopup(true);
    dia->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    operario = new QComboBox(this);
    operario->setObjectName(QStringLiteral("operario"));
    // The blank entry with code 0 must stay at index 0: IrAFila falls back to it and
    // ElegirOperario takes it as "no guard".
    operario->addItem(QString(), 0);
    // If the read fails, the dialog still opens with the entries gathered so far.
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name\nfrom workers\nwhere disabled = 'F'\norder by name"));
        while (Siguiente(q))
            operario->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormAjusteFestivos:\r") + e.texto());
    }
    check_cancelar = new QCheckBox(QStringLiteral("Cancelar este servicio"), this);
    check_cancelar->setObjectName(QStringLiteral("check_cancelar"));
    g->addWidget(new QLabel(QStringLiteral("Cambiar el día del servicio:"), this), 0, 0);
    g->addWidget(dia, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Cambiar el operario a realizar el servicio:"), this), 1, 0);
    g->addWidget(operario, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Cancelar la realización del servicio:"), this), 2, 0);
    g->addWidget(check_cancelar, 2, 1);
    raiz->addLayout(g);

    auto* b = new QHBoxLayout;
    BRestaurar = new QPushButton(QStringLiteral("Restaurar"), this);
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    b->addWidget(BRestaurar);
    b->addStretch(1);
    b->addWidget(BAceptar);
    b->addWidget(BCancelar);
    b->addWidget(BSalir);
    raiz->addLayout(b);

    connect(festivos, &QTableWidget::currentCellChanged, this, [this](int fila) { IrAFila(fila); });
    // dateChanged is also emitted when the code sets the date, so each setDate needs a
    // QSignalBlocker; activated and clicked come only from the user.
    connect(dia, &QDateEdit::dateChanged, this, [this](const QDate& d) { CambiarDia(d); });
    connect(operario, &QComboBox::activated, this, [this](int i) { ElegirOperario(operario->itemData(i).toInt()); });
    connect(check_cancelar, &QCheckBox::clicked, this, [this](bool c) { CambiarCancelar(c); });
    connect(BRestaurar, &QPushButton::clicked, this, [this] { Restaurar(); });
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(BSalir, &QPushButton::clicked, this, [this] { BSalirClick(); });
    resize(760, 420);
}

// The order of the tests decides: a cancelled line is grey even with a guard chosen, and one
// without a chosen guard is olive whatever `ok` says. Red is left for a chosen guard without `ok`.
QColor TFormAjusteFestivos::ColorFila(const TFilaAjusteFestivos& f)
{
    if (f.cancelar)
        return QColor(128, 128, 128);
    if (f.operarioreal <= 0)
        return QColor(128, 128, 0);   // olive
    if (f.ok)
        return QColor(0, 128, 0);
    return QColor(Qt::red);
}

// The texts must keep the order of the headers set in crearControles. Cells are created at the
// first painting and reused later.
void TFormAjusteFestivos::pintarFila(int fila)
{
    if (fila < 0 || fila >= lista.size())
        return;
    const TFilaAjusteFestivos& f = lista.at(fila);
    const QStringList textos{f.nombreoperario, f.diaprev.toString(QStringLiteral("dd/MM/yyyy")), f.comentarioprev, f.nombreservicio,
                             f.nombrecliente};
    const QColor fondo = ColorFila(f);
    for (int c = 0; c < textos.size(); ++c) {
        auto* it = festivos->item(fila, c);
        if (!it) {
            it = new QTableWidgetItem;
            festivos->setItem(fila, c, it);
        }
        it->setText(textos.at(c));
        it->setBackground(fondo);
        it->setForeground(Qt::white);
    }
}

// Gives -1 when no row is current, which the editing methods take as nothing to do.
int TFormAjusteFestivos::filaActual() const { return festivos->currentRow(); }

// Runs from the table's signal and from direct calls; in the latter case the row is moved with
// signals blocked, so that it does not call itself again.
void TFormAjusteFestivos::IrAFila(int fila)
{
    if (fila < 0 || fila >= lista.size())
        return;
    if (festivos->currentRow() != fila) {
        const QSignalBlocker b(festivos);
        festivos->setCurrentCell(fila, 0);
    }
    const TFilaAjusteFestivos& f = lista.at(fila);
    // Unblocked, setDate would run CambiarDia merely because a row is shown, and a line with a
    // past day would raise the error message.
    const QSignalBlocker b1(dia), b2(check_cancelar), b3(operario);
    dia->setDate(f.diaprev);
    diaRecordado_ = f.diaprev;
    check_cancelar->setChecked(f.cancelar);
    // The combo shows the chosen guard, not the planned one, so it stays blank until a choice is
    // made. A code that is not in the list also shows blank.
    const int i = operario->findData(f.operarioreal);
    operario->setCurrentIndex(i >= 0 ? i : 0);
}

// Today is accepted and any earlier day refused. A refusal leaves the line untouched and puts back
// the last day accepted for this row.
bool TFormAjusteFestivos::CambiarDia(const QDate& d)
{
    const int fila = filaActual();
    if (fila < 0)
        return false;
    if (!d.isValid() || d < hoy) {
        MostrarMensaje(QStringLiteral("Fecha incorrecta"), 1, 0);
        const QSignalBlocker b(dia);
        dia->setDate(diaRecordado_);
        return false;
    }
    lista[fila].diaprev = d;
    diaRecordado_ = d;
    Evaluar(fila);
    return true;
}

void TFormAjusteFestivos::ElegirOperario(int codigo)
{
    const int fila = filaActual();
    if (fila < 0)
        return;
    const int i = operario->findData(codigo);
    TFilaAjusteFestivos& f = lista[fila];
    // `i > 0` rules out both a code that is not found (-1) and the blank entry (0). Either one
    // drops the choice and brings back the name the line was loaded with.
    if (codigo > 0 && i > 0) {
        f.operarioreal = codigo;
        f.nombreoperario = operario->itemText(i);
    } else {
        f.operarioreal = 0;
        f.nombreoperario = inicial.value(fila).nombreoperario;
    }
    {
        const QSignalBlocker b(operario);
        // Keeps the combo in step when the method is called with a code instead of from the combo.
        operario->setCurrentIndex(i > 0 ? i : 0);
    }
    Evaluar(fila);
}

// The chosen guard is kept while the line is cancelled, so clearing the mark evaluates that same
// guard again.
void TFormAjusteFestivos::CambiarCancelar(bool cancelar)
{
    const int fila = filaActual();
    if (fila < 0)
        return;
    lista[fila].cancelar = cancelar;
    {
        const QSignalBlocker b(check_cancelar);
        check_cancelar->setChecked(cancelar);
    }
    Evaluar(fila);
}

// Derives `ok`, the reason and the colour from the cancel mark, the chosen guard and the day, so
// it must run after any of them changes. A cancelled line with guard 12 reads "Cancelado"; without
// a chosen guard it reads "no asignado", though both are grey.
void TFormAjusteFestivos::Evaluar(int fila)
{
    if (fila < 0 || fila >= lista.size())
        return;
    TFilaAjusteFestivos& f = lista[fila];
    if (f.cancelar || f.operarioreal <= 0) {
        f.ok = false;
        f.comentarioprev = f.operarioreal <= 0 ? kNoAsignadoAjuste : QStringLiteral("Cancelado");
    } else {
        const QString n = festivo ? festivo(f.cliente, f.operarioreal, f.diaprev) : QString();
        f.ok = n.isEmpty();
        // On a free day this is empty and clears the earlier reason.
        f.comentarioprev = n;
    }
    pintarFila(fila);
}

// Restores all the lines, not just the current one, pairing them by `indice`. Nothing is evaluated
// again: `ok` stays false until the next edit of the line.
void TFormAjusteFestivos::Restaurar()
{
    for (const TFilaAjusteFestivos& o : inicial)
        for (int i = 0; i < lista.size(); ++i) {
            TFilaAjusteFestivos& f = lista[i];
            if (f.indice != o.indice)
                continue;
            f.operarioreal = o.operarioreal;
            f.nombreoperario = o.nombreoperario;
            f.diaprev = o.diaprev;
            f.comentarioprev = o.comentarioprev;
            f.ok = false;
            f.cancelar = false;
            pintarFila(i);
        }
    // Brings the editing controls back in line with the restored row; with no current row it does
    // nothing.
    IrAFila(filaActual());
}

// Any answer other than yes closes the dialog and discards the edits.
void TFormAjusteFestivos::BSalirClick()
{
    if (MostrarMensaje(QStringLiteral("¿Guardar cambios?"), 2, 1) == RespuestaMensaje::Si)
        accept();
    else
        reject();
}

// True means that the user accepted and the lines were handed over for writing; a failed read, an
// empty list or a cancelled dialog gives false. Lines that fail to be written are alerted in
// AplicarAjusteFestivos and do not change the result.
bool AjustarFestivosPrevision(QWidget* padre, QSqlDatabase db, QSqlDatabase trabajo, const QDate& hoy, int dias)
{
    QList<TFilaAjusteFestivos> filas;
    try {
        filas = CandidatosAjusteFestivos(trabajo, hoy, dias);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
        return false;
    }
    if (filas.isEmpty())
        return false;
    TFormAjusteFestivos f(db, filas, padre);
    // Replaces the system date set by the constructor, so that CambiarDia checks against the same
    // day that selected the lines.
    f.hoy = hoy;
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return false;
    AplicarAjusteFestivos(trabajo, f.lista);
    return true;
}
