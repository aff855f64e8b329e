/*
 * Gives the client window a tab with one client's contracts and two assistants, one that renews or
 * expires contracts in bulk and one that copies a contract to other clients. The lists are trees
 * filled from the database, and their items carry codes, texts and flags in item roles, which the
 * actions read back later. Control mostly runs in a circle: fill the list, pick rows, act, then
 * fill it again, so item pointers must not be kept across a refill. Where today's date matters,
 * ahoraFijo replaces the clock when it is valid.
 */
#include "kormant/masterdata/asistentes_contratos.h"

#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_contrato.h"
#include "kormant/masterdata/form_filtro_seguimiento.h"
#include "kormant/masterdata/informes_contratos.h"
#include "kormant/masterdata/renovar_contrato.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Search texts each contract item keeps.
constexpr int kRolClienteAsist = Qt::UserRole + 2;   // clientname (destination: the client's name)
// The meaning of this role and of the one above depends on the tree. Contract items keep texts
// here, line items of the client's tab keep service and guard codes, and the clone destinations
// keep the client's name and zone.
constexpr int kRolCodigoAsist = Qt::UserRole + 3;    // extcode
// The client's tab stores the active flag under this same role, so the value can only be read
// knowing which tree the item belongs to.
constexpr int kRolCaducadoAsist = Qt::UserRole + 4;  // expired

const QString kDadoDeBajaAsist = QStringLiteral("El %1 ha sido dado de baja").arg(QStringLiteral("cliente"));

// Auto-default is switched off because Qt would otherwise let Enter press such a button inside a
// dialog, for instance while the user types in a search box. The object name makes the button
// reachable through findChild.
QPushButton* BotonAsist(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setAutoDefault(false);
    return b;
}

// A default-constructed QDateTime is invalid and therefore means the real clock. Callers that need
// one consistent moment for a whole list take it once and pass it on.
QDateTime AhoraAsist(const QDateTime& fijo) { return fijo.isValid() ? fijo : QDateTime::currentDateTime(); }

// A NULL date gives an empty text rather than an error; 5 March 2025 gives "05/03/25".
QString FechaAsist(const QVariant& v) { return v.isNull() ? QString() : v.toDate().toString(QStringLiteral("dd/MM/yy")); }

// QString::number writes a point whatever the locale, so replacing it with a comma is enough:
// 1234.5 becomes "1234,50 €", without a thousands separator.
QString ImporteAsist(double v) { return QString::number(v, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" €"); }

// The icons are plain coloured squares, built once for each image name and then reused for the
// rows that follow. A name that matches none of the three tests gets the green of a contract in
// force.
QIcon IconoContratoAsist(const QString& imagen)
{
    static QHash<QString, QIcon> cache;
    if (cache.contains(imagen))
        return cache.value(imagen);
    const QColor color = imagen == QLatin1String("presupuesto") ? QColor(150, 150, 150)
                       : imagen == QLatin1String("caducado")    ? QColor(200, 40, 40)
                       : imagen == QLatin1String("pendiente")   ? QColor(230, 150, 0)
                                                                : QColor(40, 150, 60);
    QPixmap p(16, 16);
    p.fill(color);
    cache.insert(imagen, QIcon(p));
    return cache.value(imagen);
}

// The renewal suffix of a contract's text.
QString SufijoRenovadoAsist(int renovado)
{
    // A NULL in the column reads as 0 through toInt, so a contract that was never renewed gets no
    // suffix. With 15 the text is " (Renov. por nº 15)".
    return renovado > 0 ? QStringLiteral(" (") + QStringLiteral("Renov. por nº") + QLatin1Char(' ') + QString::number(renovado)
                              + QLatin1Char(')')
                        : QString();
}

QString TipoContratoAsist(bool activo) { return activo ? QStringLiteral("Contrato") : QStringLiteral("Presupuesto"); }

// Incremental search: the first item whose text begins with the typed text
// (case ignored), else the first that contains it.
void BuscarAsist(QTreeWidget* arbol, int rol, const QString& texto)
{
    // An empty text is a prefix of every string, so without this test emptying the box would jump
    // to the first row.
    if (texto.isEmpty())
        return;
    // Two whole passes are made, so a match at the start wins over an earlier row that merely
    // contains the text. Typing "ana" with the rows "Susana" and "Ana López" goes to "Ana López";
    // only without such a row would "Susana" be taken.
    for (bool alPrincipio : {true, false})
        for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
            const QString t = arbol->topLevelItem(i)->data(0, rol).toString();
            if (alPrincipio ? t.startsWith(texto, Qt::CaseInsensitive) : t.contains(texto, Qt::CaseInsensitive)) {
                // NoUpdate moves the current row without touching the selection. In a multi-select
                // list the rows already marked must survive a search.
                arbol->setCurrentItem(arbol->topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
                arbol->scrollToItem(arbol->topLevelItem(i));
                return;
            }
        }
}

// Two search boxes: typing in one empties the other.
void EmparejarBusquedasAsist(QLineEdit* a, QLineEdit* b, QTreeWidget* arbol, int rolA, int rolB)
{
    // textEdited is emitted for the user's typing and not for clear(), so emptying the other box
    // starts no second search. The blocker also hides the change from listeners of textChanged.
    // The tree is the context object, so the connection ends with it.
    QObject::connect(a, &QLineEdit::textEdited, arbol, [=](const QString& t) {
        const QSignalBlocker s(b);
        b->clear();
        BuscarAsist(arbol, rolA, t);
    });
    QObject::connect(b, &QLineEdit::textEdited, arbol, [=](const QString& t) {
        const QSignalBlocker s(a);
        a->clear();
        BuscarAsist(arbol, rolB, t);
    });
}

// The codes (contract or client) of a list's rows, in order.
QList<int> CodigosAsist(const QTreeWidget* arbol)
{
    // The clone destinations keep their client code under the contract role as well, which is why
    // one helper serves both kinds of list.
    QList<int> r;
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        r << arbol->topLevelItem(i)->data(0, kRolCodigoContrato).toInt();
    return r;
}

// Selects or clears the rows of a list with that code.
void SeleccionarCodigoAsist(QTreeWidget* arbol, int codigo, bool si)
{
    // The loop does not stop at the first hit, so rows that share a code change together. A code
    // that is not listed changes nothing.
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        if (arbol->topLevelItem(i)->data(0, kRolCodigoContrato).toInt() == codigo)
            arbol->topLevelItem(i)->setSelected(si);
}

// A multi-select tree where a double click toggles the row.
void ArbolMultipleAsist(QTreeWidget* arbol, std::function<void()> alCambiar)
{
    // Only top-level rows toggle on a double click. The change callback also runs for selections
    // made from code, unless the tree's signals are blocked; the functions that fill a list under
    // a blocker must therefore refresh the counter themselves.
    arbol->setSelectionMode(QAbstractItemView::MultiSelection);
    QObject::connect(arbol, &QTreeWidget::itemDoubleClicked, arbol, [arbol](QTreeWidgetItem* it) {
        if (it && !it->parent())
            it->setSelected(!it->isSelected());
    });
    QObject::connect(arbol, &QTreeWidget::itemSelectionChanged, arbol, std::move(alCambiar));
}

// A button's id is its position in the list of texts, and the filter methods switch on that id, so
// reordering the texts means reordering their cases too. At least one text is needed, since button
// 0 is checked without a test.
QButtonGroup* GrupoRadiosAsist(QWidget* padre, QBoxLayout* l, const QString& titulo, const char* nombre,
                               const QStringList& textos)
{
    auto* caja = new QGroupBox(titulo, padre);
    caja->setObjectName(QString::fromLatin1(nombre));
    auto* v = new QVBoxLayout(caja);
    auto* g = new QButtonGroup(caja);
    g->setObjectName(QString::fromLatin1(nombre));
    for (int i = 0; i < textos.size(); ++i) {
        auto* r = new QRadioButton(textos.at(i), caja);
        g->addButton(r, i);
        v->addWidget(r);
    }
    g->button(0)->setChecked(true);
    l->addWidget(caja);
    return g;
}

// One contract row of the assistants' list.
QTreeWidgetItem* ItemContratoAsist(const QSqlQuery& q, const QDateTime& ahora)
{
    // Columns are read by name, so the query must deliver all of them, as "select *" does. The
    // item has no parent yet; it belongs to the caller until it is added to a tree.
    const int code = q.value(QStringLiteral("code")).toInt();
    const bool activo = BooleanoBD(q.value(QStringLiteral("active")));
    const bool caducado = BooleanoBD(q.value(QStringLiteral("expired")));
    const QString cliente = TextoBD(q.value(QStringLiteral("clientname")));
    const QString ext = TextoBD(q.value(QStringLiteral("extcode")));
    // A full text reads, for example, "Contrato nº 12: Talleres Sur de 01/03/24 a 28/02/25
    // [Código: A7] (Renov. por nº 15)". The last two parts appear only when there is a code or a
    // renewal.
    QString texto = TipoContratoAsist(activo) + QLatin1Char(' ') + QStringLiteral("nº ") + QString::number(code)
                  + QStringLiteral(": ") + cliente + QStringLiteral(" de ") + FechaAsist(q.value(QStringLiteral("dini")))
                  + QStringLiteral(" a ") + FechaAsist(q.value(QStringLiteral("dend")));
    if (!ext.isEmpty())
        texto += QStringLiteral(" [Código: ") + ext + QLatin1Char(']');
    texto += SufijoRenovadoAsist(q.value(QStringLiteral("renewed")).toInt());
    auto* it = new QTreeWidgetItem(QStringList{texto});
    const QString imagen = ImagenContrato(activo, caducado, q.value(QStringLiteral("dend")).toDate(),
                                          q.value(QStringLiteral("deadline")).toInt(), ahora, true);
    it->setData(0, kRolCodigoContrato, code);
    it->setData(0, kRolImagenContrato, imagen);
    it->setData(0, kRolClienteAsist, cliente);
    it->setData(0, kRolCodigoAsist, ext);
    it->setData(0, kRolCaducadoAsist, caducado);
    it->setIcon(0, IconoContratoAsist(imagen));
    return it;
}

// Gives texts such as "2 veces cada 3 " followed by the period's name. Any query passed in must
// have the columns times, pernum and period under these names.
QString TextoPeriodoLineaAsist(const QSqlQuery& q)
{
    return QString::number(q.value(QStringLiteral("times")).toInt()) + QStringLiteral(" veces cada ")
         + QString::number(q.value(QStringLiteral("pernum")).toInt()) + QLatin1Char(' ')
         + NombrePeriodo(q.value(QStringLiteral("period")).toInt());
}

}  // namespace

// The order of the tests matters: a quote stays a quote even when it is marked expired, and the
// dates count only for an active, unexpired contract. The notice day is the end less the deadline:
// an end on 31 March with 30 days gives 1 March. Comparing by day, the contract is "activo"
// through 1 March and "pendiente" from the 2nd. With porMomento the hour counts as well, against
// FechaHora of that day.
QString ImagenContrato(bool activo, bool caducado, const QDate& dend, int deadline, const QDateTime& ahora, bool porMomento)
{
    if (!activo)
        return QStringLiteral("presupuesto");
    if (caducado)
        return QStringLiteral("caducado");
    const QDate aviso = dend.addDays(-deadline);
    const bool vigente = porMomento ? ahora <= FechaHora(aviso) : ahora.date() <= aviso;
    return vigente ? QStringLiteral("activo") : QStringLiteral("pendiente");
}

// ================================================================ contracts tab

TPaginaContratosCliente::TPaginaContratosCliente(TFormClientes* ventana, QSqlDatabase db)
    : QWidget(ventana), ventana_(ventana), db_(db)
{
    setObjectName(QStringLiteral("PaginaContratos"));
    auto* v = new QVBoxLayout(this);
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol_contratos"));
    arbol->setHeaderHidden(true);
    v->addWidget(arbol, 1);
    auto* h = new QHBoxLayout;
    BNuevoCont = BotonAsist(this, "BNuevoCont", QStringLiteral("Nuevo"));
    BEditarCont = BotonAsist(this, "BEditarCont", QStringLiteral("Abrir"));
    BInformesCont = BotonAsist(this, "BInformesCont", QStringLiteral("Imprimir"));
    BRenovarCont = BotonAsist(this, "BRenovarCont", QStringLiteral("Renovar"));
    BBorrarCont = BotonAsist(this, "BBorrarCont", QStringLiteral("Eliminar"));
    BSeguim = BotonAsist(this, "BSeguim", QString());
    BSeguim->setToolTip(QStringLiteral("Seguimiento"));
    // A picture button: the follow-up's picture, so that it is never an empty square.
    BSeguim->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    for (QPushButton* b : {BNuevoCont, BEditarCont, BInformesCont, BRenovarCont, BBorrarCont, BSeguim})
        h->addWidget(b);
    h->addStretch(1);
    v->addLayout(h);
    connect(BNuevoCont, &QPushButton::clicked, this, [this] { BNuevoContClick(); });
    connect(BEditarCont, &QPushButton::clicked, this, [this] { BEditarContClick(); });
    // A double click on a service line opens its contract too, and BEditarContClick then passes
    // that line on.
    connect(arbol, &QTreeWidget::itemDoubleClicked, this, [this] { BEditarContClick(); });
    connect(BInformesCont, &QPushButton::clicked, this, [this] { BInformesContClick(); });
    connect(BRenovarCont, &QPushButton::clicked, this, [this] { BRenovarContClick(); });
    connect(BBorrarCont, &QPushButton::clicked, this, [this] { BBorrarContClick(); });
    connect(BSeguim, &QPushButton::clicked, this, [this] { BSeguimClick(); });
    // The constructor loads nothing: the tree stays empty until the window announces a client or
    // Recargar is called.
    connect(ventana, &TFormClientes::clienteCambiado, this, [this] { Recargar(); });
}

// Rebuilds the whole tree from one joined read, so earlier item pointers become invalid and the
// current row is lost. Callers that want the user to stay in place keep the codes and call
// MoverAContrato afterwards.
void TPaginaContratosCliente::Recargar()
{
    arbol->clear();
    const int cliente = ventana_->ClienteActual();
    // Without a current client the list simply stays empty, since it was cleared before this test.
    if (cliente <= 0)
        return;
    const QDateTime ahora = AhoraAsist(ahoraFijo);
    try {
        // The contracts and their lines in one read: a contract's rows come
        // together, its lines (if any) in name order.
        QSqlQuery q = EjecutarLectura(db_,
                                      QStringLiteral("select c.code, c.dini, c.dend, c.deadline, c.extcode, c.active, c.expired, c.renewed,\n"
                                                     "c.amount, l.contract, l.service, l.worker, l.servicename, l.duration, l.times,\n"
                                                     "l.pernum, l.period\nfrom contracts c\nleft join contrdet l on l.contract = c.code\n"
                                                     "where c.client = ?\norder by c.dend desc, c.dini desc, c.code, l.servicename"),
                                      {cliente});
        QTreeWidgetItem* c = nullptr;
        while (Siguiente(q)) {
            const int code = q.value(0).toInt();
            // A new contract item starts whenever the code changes. Rows with the codes 7, 7 and 9
            // make two items, the first with two lines. This relies on c.code in the sort order,
            // which keeps two contracts with equal dates from mixing their rows.
            if (!c || c->data(0, kRolCodigoContrato).toInt() != code) {
                const bool activo = BooleanoBD(q.value(5));
                QString texto = TipoContratoAsist(activo) + QLatin1Char(' ') + QStringLiteral("nº ") + QString::number(code)
                              + QStringLiteral(": Desde ") + FechaAsist(q.value(1)) + QStringLiteral(" hasta ") + FechaAsist(q.value(2));
                const QString ext = TextoBD(q.value(4));
                if (!ext.isEmpty())
                    texto += QStringLiteral(" [código: ") + ext + QLatin1Char(']');
                texto += SufijoRenovadoAsist(q.value(7).toInt());
                c = new QTreeWidgetItem(arbol, QStringList{texto});
                // The last argument is false, so this tab compares whole days, while the
                // assistants' lists compare the exact moment.
                const QString imagen =
                    ImagenContrato(activo, BooleanoBD(q.value(6)), q.value(2).toDate(), q.value(3).toInt(), ahora, false);
                c->setData(0, kRolCodigoContrato, code);
                c->setData(0, kRolImagenContrato, imagen);
                c->setData(0, kRolCaducadoAsist, activo);   // whether it is active (a quote cannot be renewed)
                c->setToolTip(0, ImporteAsist(q.value(8).toDouble()));
                c->setIcon(0, IconoContratoAsist(imagen));
            }
            // The left join returns a contract without lines as one row whose line columns are
            // NULL. The contract item must be made before this test, or such contracts would
            // vanish from the list.
            if (q.value(9).isNull())
                continue;   // a contract without lines
            auto* li = new QTreeWidgetItem(c, QStringList{TextoBD(q.value(12)) + QStringLiteral(": ")
                                                          + horas_2_hhmm(q.value(13).toDouble()) + QStringLiteral(", ")
                                                          + TextoPeriodoLineaAsist(q)});
            // Service and guard identify the line again after a reload, when the item itself no
            // longer exists. A NULL guard is kept as 0.
            li->setData(0, kRolCodigoContrato, code);
            li->setData(0, kRolClienteAsist, q.value(10).toInt());   // service
            li->setData(0, kRolCodigoAsist, q.value(11).toInt());    // guard
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qContratosCli:\r") + e.texto());
    }
    // Clearing the tree leaves no current row, so the first contract is chosen and the buttons
    // have something to act on.
    if (arbol->topLevelItemCount() > 0 && !arbol->currentItem())
        arbol->setCurrentItem(arbol->topLevelItem(0));
}

// The tree has two levels, so one step up from a service line reaches its contract. The result is
// null when nothing is current.
QTreeWidgetItem* TPaginaContratosCliente::contratoActualItem() const
{
    QTreeWidgetItem* it = arbol->currentItem();
    return it && it->parent() ? it->parent() : it;
}

// 0 stands for no contract, and callers stop on values of 0 or less.
int TPaginaContratosCliente::ContratoActual() const
{
    QTreeWidgetItem* it = contratoActualItem();
    return it ? it->data(0, kRolCodigoContrato).toInt() : 0;
}

// The result tells whether the contract was found, not the line: if no line has that service and
// guard, the contract row stays current and the answer is still true. Among lines with the same
// pair the first one wins.
bool TPaginaContratosCliente::MoverAContrato(int codigo, int servicio, int operario)
{
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* c = arbol->topLevelItem(i);
        if (c->data(0, kRolCodigoContrato).toInt() != codigo)
            continue;
        arbol->setCurrentItem(c);
        for (int j = 0; j < c->childCount(); ++j)
            if (c->child(j)->data(0, kRolClienteAsist).toInt() == servicio && c->child(j)->data(0, kRolCodigoAsist).toInt() == operario) {
                arbol->setCurrentItem(c->child(j));
                break;
            }
        return true;
    }
    return false;
}

// The disabled client's warning; true when the action must stop there.
bool TPaginaContratosCliente::clienteDeBaja(bool parar)
{
    // With parar false the warning is shown but the caller goes on. Opening, deleting and the
    // follow-up work that way, while creating and renewing pass true and stop. Without a current
    // row there is no warning and no stop.
    const FilaCliente* f = ventana_->FilaActual();
    if (f && f->disabled) {
        MostrarMensaje(kDadoDeBajaAsist, 1, 0);
        return parar;
    }
    return false;
}

void TPaginaContratosCliente::BNuevoContClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    const int cliente = ventana_->ClienteActual();
    // The client code is tested first, so the warning about a disabled client cannot appear when
    // there is no client at all.
    if (cliente <= 0 || clienteDeBaja(true))
        return;
    NuevoContratoCliente(this, cliente);
    // The list is read again whatever the user did in the contract window, because its outcome is
    // not reported here.
    Recargar();
}

void TPaginaContratosCliente::BEditarContClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    clienteDeBaja(false);
    const int codigo = ContratoActual();
    if (codigo <= 0)
        return;
    QTreeWidgetItem* it = arbol->currentItem();
    const bool linea = it && it->parent();
    // The codes are copied out before the window opens because Recargar destroys the item. -1 for
    // both means that the contract row itself was current; MoverAContrato then looks for a line
    // with -1 and normally stays on the contract.
    const int servicio = linea ? it->data(0, kRolClienteAsist).toInt() : -1;
    const int operario = linea ? it->data(0, kRolCodigoAsist).toInt() : -1;
    AbrirContrato(this, codigo, servicio, operario);
    Recargar();
    MoverAContrato(codigo, servicio, operario);
}

void TPaginaContratosCliente::BInformesContClick()
{
    const int codigo = ContratoActual();
    if (codigo <= 0) {
        MostrarMensaje(QStringLiteral("No hay datos para listar."), 0, 0);
        return;
    }
    ImprimirResumenContrato(this, db_, codigo);
}

void TPaginaContratosCliente::BRenovarContClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    if (ventana_->ClienteActual() <= 0 || clienteDeBaja(true))
        return;
    const int codigo = ContratoActual();
    if (codigo <= 0)
        return;
    QDate dini, dend;
    bool activo = false;
    try {
        // The list items hold no dates as values, and the list may be older than the database, so
        // dates and state are read afresh. If the contract has been deleted meanwhile, nothing
        // happens.
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select dini, dend, active from contracts where code = ?"), {codigo});
        if (!Siguiente(q))
            return;
        dini = q.value(0).toDate();
        dend = q.value(1).toDate();
        activo = BooleanoBD(q.value(2));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BRenovarContClick:\r") + e.texto());
        return;
    }
    // The test comes before the dialog, so the user does not fill it in for a renewal that would
    // be refused.
    if (!activo) {
        MostrarMensaje(QStringLiteral("No se puede renovar un contrato en estado de \"Presupuesto\".\rAntes deberá activarlo."), 1, 0);
        return;
    }
    TFormRenovar_contrato d(this);
    d.opcion[0]->setChecked(true);
    // Both dates are proposed one year later: a contract from 01/03/2024 to 28/02/2025 proposes
    // 01/03/2025 and 28/02/2026. From 29 February, Qt's addYears falls back to the 28th when the
    // next year has no such day.
    d.fechaInicio->setDate(dini.addYears(1));
    d.fechaRevision->setDate(dend.addYears(1));
    d.PermitirFechasManuales(true);
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The review date goes before the start date in this call. Both are QDate, so swapping them
    // would compile without a complaint.
    const bool ok = RenovarContrato(db_, codigo, d.modo, d.caducarAnterior->isChecked(), d.incremento, d.fechaRevision->date(),
                                    d.fechaInicio->date());
    // The wait cursor is taken off before any message appears, otherwise it would stay over the
    // message box.
    QApplication::restoreOverrideCursor();
    if (ok)
        Recargar();
    else
        MostrarMensaje(QStringLiteral("No se ha podido renovar el contrato\r\rDeberá renovarlo a mano."), 3, 0);
}

void TPaginaContratosCliente::BBorrarContClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    clienteDeBaja(false);
    const int codigo = ContratoActual();
    if (codigo <= 0)
        return;
    if (MostrarMensaje(QStringLiteral("¿Desea borrar %1?").arg(QStringLiteral("contrato")), 2, 3) != 6)
        return;
    const int cliente = ventana_->ClienteActual();
    try {
        // The delete and the client's flag belong to one transaction, so the flag cannot end up
        // saying something different from the contracts that remain.
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("delete from contracts where code = ?"), {codigo});
        // The subquery runs after the delete and so no longer sees that contract. For a client
        // with contracts 7 and 9, deleting 7 leaves the flag alone, and deleting 9 afterwards sets
        // it to 'F'.
        Ejecutar(db_, QStringLiteral("update clients set hascontr = 'F' where code = ?"
                                     " and not exists (select 1 from contracts where client = ?)"),
                 {cliente, cliente});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error al eliminar contrato:\r\r") + e.texto());
    }
    // Also done after a failure, so the tree shows what the database really holds.
    Recargar();
    // The list reads the flag again (and hides the client when only clients
    // with contracts are shown); pending edits keep their own value.
    if (ventana_->Estado() == TFormClientes::EstadoRegistro::Consulta)
        ventana_->FiltrarClientes();
}

void TPaginaContratosCliente::BSeguimClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_segcontratos")))
        return;
    // The client's row is needed for the name in the follow-up's title, so without one the
    // follow-up is not opened.
    const FilaCliente* f = ventana_->FilaActual();
    if (!f)
        return;
    clienteDeBaja(false);
    QTreeWidgetItem* c = contratoActualItem();
    if (!c)
        return;
    // When a service line is current, the test looks at its contract, because contractoActualItem
    // has already climbed to it.
    if (c->childCount() == 0) {
        MostrarMensaje(QStringLiteral("El contrato no contiene servicios."), 1, 0);
        return;
    }
    // In this tree the role holds the active flag despite its name, so false means a quote.
    if (!c->data(0, kRolCaducadoAsist).toBool()) {
        MostrarMensaje(QStringLiteral("El presente contrato está en estado de \"Presupuesto\", por lo que\r\nno será tenido en "
                                      "cuenta en las consultas.\r\nDeberá activarlo para poder realizar un seguimiento de sus "
                                      "servicios."),
                       1, 0);
        return;
    }
    TAperturaSeguimiento a;
    a.uncontrato = c->data(0, kRolCodigoContrato).toInt();
    a.titulo = QStringLiteral("Seguimiento del contrato nº ") + QString::number(a.uncontrato) + QStringLiteral(" en ") + f->name;
    AbrirSeguimientoContratos(this, a);
}

// ================================================================ renewal assistant

TAsistenteRenovacion::TAsistenteRenovacion(TFormClientes* ventana, QSqlDatabase db) : QWidget(ventana), ventana_(ventana), db_(db)
{
    setObjectName(QStringLiteral("AsistenteRenovacion"));
    auto* h = new QHBoxLayout(this);
    auto* izq = new QVBoxLayout;
    // The positions are the ids used in Filtrar: 0 pending, 1 past their end, 2 in force today, 3
    // expired, 4 all. Position 1 also decides whether BCaducar is enabled.
    rg_filtro_renov = GrupoRadiosAsist(this, izq, QStringLiteral("Ver..."), "rg_filtro_renov",
                                       {QStringLiteral("Pendientes de renovación"), QStringLiteral("Vencidos"),
                                        QStringLiteral("Activos Hoy"), QStringLiteral("Caducados"), QStringLiteral("Todos")});
    buscar_cliente = new QLineEdit(this);
    buscar_cliente->setObjectName(QStringLiteral("buscar_cliente"));
    buscar_codigo = new QLineEdit(this);
    buscar_codigo->setObjectName(QStringLiteral("buscar_codigo"));
    izq->addWidget(new QLabel(QStringLiteral("Buscar cliente"), this));
    izq->addWidget(buscar_cliente);
    izq->addWidget(new QLabel(QStringLiteral("Buscar código"), this));
    izq->addWidget(buscar_codigo);
    BSeleccionarTodos = BotonAsist(this, "BSeleccionarTodos", QStringLiteral("Seleccionar todos"));
    BBorrarSeleccion = BotonAsist(this, "BBorrarSeleccion", QStringLiteral("Borrar selección"));
    BAbrir = BotonAsist(this, "BAbrir", QStringLiteral("Abrir contrato."));
    BRenovar = BotonAsist(this, "BRenovar", QStringLiteral("Renovar  >>>"));
    BCaducar = BotonAsist(this, "BCaducar", QStringLiteral("Caducar  >>>"));
    for (QPushButton* b : {BSeleccionarTodos, BBorrarSeleccion, BAbrir, BRenovar, BCaducar})
        izq->addWidget(b);
    izq->addStretch(1);
    h->addLayout(izq);
    auto* der = new QVBoxLayout;
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol_renovacion"));
    arbol->setHeaderHidden(true);
    arbol->setRootIsDecorated(false);
    Label_seleccion = new QLabel(this);
    Label_seleccion->setObjectName(QStringLiteral("Label_seleccion"));
    der->addWidget(arbol, 1);
    der->addWidget(Label_seleccion);
    h->addLayout(der, 1);
    ArbolMultipleAsist(arbol, [this] { contarSeleccion(); });
    EmparejarBusquedasAsist(buscar_cliente, buscar_codigo, arbol, kRolClienteAsist, kRolCodigoAsist);
    // idClicked comes only from the user's clicks, not from checking a button in code, so the
    // first filling is left to Entrar.
    connect(rg_filtro_renov, &QButtonGroup::idClicked, this, [this] { Filtrar(); });
    connect(BSeleccionarTodos, &QPushButton::clicked, arbol, &QTreeWidget::selectAll);
    connect(BBorrarSeleccion, &QPushButton::clicked, arbol, &QTreeWidget::clearSelection);
    connect(BRenovar, &QPushButton::clicked, this, [this] { RenovarContratos(); });
    connect(BCaducar, &QPushButton::clicked, this, [this] { CaducarContratos(); });
    // This button works on the current row, not on the marked ones; the two are independent in a
    // multi-select list. The reload afterwards drops the marks.
    connect(BAbrir, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem* it = arbol->currentItem();
        if (!it || !ComprobarDerecho(QStringLiteral("check_op_contratos")))
            return;
        AbrirContrato(this, it->data(0, kRolCodigoContrato).toInt());
        Filtrar();
    });
}

// Lists active contracts that have not been renewed, narrowed by the chosen radio button. The SQL
// is put together from fixed pieces, and today's date goes in as a bound value.
void TAsistenteRenovacion::Filtrar()
{
    const int opcion = rg_filtro_renov->checkedId();
    const QDate hoy = AhoraAsist(ahoraFijo).date();
    QString sql = QStringLiteral("select *\nfrom contracts\nwhere (renewed = 0 or renewed is null)\n");
    QVariantList valores;
    switch (opcion) {
    case 0:
        // With a deadline of 30 days, an end on 31 March enters this list on 1 March. The coalesce
        // makes a NULL flag count as not expired, where a plain comparison would drop the row.
        sql += QStringLiteral("and (dend - deadline) <= ?\nand (coalesce(expired, 'F') <> 'T')\n");
        valores << hoy;
        break;
    case 1:
        // Contracts already marked expired are listed here too, as long as their end has come;
        // CaducarContratos skips them.
        sql += QStringLiteral("and dend <= ?\n");
        valores << hoy;
        break;
    case 2:
        sql += QStringLiteral("and dend > ?\nand (coalesce(expired, 'F') <> 'T')\n");
        valores << hoy;
        break;
    case 3:
        // A contract marked expired before its end day is not listed here; it appears only under
        // the last option.
        sql += QStringLiteral("and dend <= ?\nand expired = 'T'\n");
        valores << hoy;
        break;
    default:
        break;
    }
    sql += QStringLiteral("and (active = 'T')\norder by clientname, dini");
    const QDateTime ahora = AhoraAsist(ahoraFijo);
    try {
        // The query runs before the tree is cleared, so if it fails the previous rows stay on
        // screen.
        QSqlQuery q = Ejecutar(db_, sql, valores);
        // Without the blocker, clearing a list with marked rows could run the counter in the
        // middle of the refill. It is released at the end of the try block, and the counter is
        // then refreshed once below.
        const QSignalBlocker b(arbol);
        arbol->clear();
        while (Siguiente(q))
            arbol->addTopLevelItem(ItemContratoAsist(q, ahora));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en rg_filtro_renovClick:\r") + e.texto());
    }
    // Expiring is offered only in the list whose contracts have all reached their end day.
    BCaducar->setEnabled(opcion == 1);
    contarSeleccion();
    arbol->setFocus();
}

void TAsistenteRenovacion::Entrar()
{
    Filtrar();
    const int cliente = ventana_->ClienteActual();
    const FilaCliente* f = ventana_->FilaActual();
    // The row is matched by client name because these items do not keep the client's code. The
    // null test on f guards the name used in the body. NoUpdate makes the row current without
    // marking it, so nobody enters with a contract already chosen for renewal.
    for (int i = 0; f && cliente > 0 && i < arbol->topLevelItemCount(); ++i)
        if (arbol->topLevelItem(i)->data(0, kRolClienteAsist).toString() == f->name) {
            arbol->setCurrentItem(arbol->topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
            break;
        }
    arbol->setFocus();
}

QList<int> TAsistenteRenovacion::ContratosListados() const
{
    return CodigosAsist(arbol);
}

// The codes come in list order, not in the order in which the user marked the rows.
QList<int> TAsistenteRenovacion::Seleccionados() const
{
    QList<int> r;
    for (int i = 0; i < arbol->topLevelItemCount(); ++i)
        if (arbol->topLevelItem(i)->isSelected())
            r << arbol->topLevelItem(i)->data(0, kRolCodigoContrato).toInt();
    return r;
}

void TAsistenteRenovacion::Seleccionar(int codigo, bool si)
{
    SeleccionarCodigoAsist(arbol, codigo, si);
}

void TAsistenteRenovacion::contarSeleccion()
{
    Label_seleccion->setText(QStringLiteral("Seleccionados: ") + QString::number(Seleccionados().size()) + QStringLiteral(" de ")
                             + QString::number(arbol->topLevelItemCount()));
}

void TAsistenteRenovacion::RenovarContratos()
{
    if (Seleccionados().isEmpty()) {
        MostrarMensaje(QStringLiteral("No hay ningún contrato seleccionado."), 1, 0);
        return;
    }
    TFormRenovar_contrato d(this);
    d.opcion[0]->setChecked(true);
    // One dialog serves several contracts, so no single pair of dates would fit. The fields are
    // set to their minimum, editing by hand is off, and RenovarContrato later receives two empty
    // dates.
    d.fechaInicio->setDate(d.fechaInicio->minimumDate());
    d.fechaRevision->setDate(d.fechaRevision->minimumDate());
    d.PermitirFechasManuales(false);
    if (ServicioDialogos::actual().ejecutar(d) == QDialog::Accepted) {
        QString fallos;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The loop walks the tree itself, so the list must not be refilled until it ends. A
        // contract that fails is noted with its client and the next one follows, so the renewals
        // already made stand.
        for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = arbol->topLevelItem(i);
            if (!it->isSelected())
                continue;
            const int codigo = it->data(0, kRolCodigoContrato).toInt();
            if (!RenovarContrato(db_, codigo, d.modo, d.caducarAnterior->isChecked(), d.incremento, QDate(), QDate(),
                                 AhoraAsist(ahoraFijo)))
                fallos += QStringLiteral("Contrato ") + QString::number(codigo) + QStringLiteral(" del cliente ")
                        + it->data(0, kRolClienteAsist).toString() + QStringLiteral("\r");
        }
        QApplication::restoreOverrideCursor();
        if (!fallos.isEmpty())
            MostrarMensaje(QStringLiteral("No se han podido renovar los siguientes contratos:\r\r%1\r\rDeberá renovarlos a mano.")
                               .arg(fallos),
                           1, 0);
        else
            MostrarMensaje(QStringLiteral("Se ha/n renovado con éxito el/los contrato/s."), 0, 0);
    }
    Filtrar();
    // A refill already drops the marks, but when its query fails the old rows remain, and this
    // clears them.
    arbol->clearSelection();
}

// Expires the marked contracts one at a time, each in its own transaction, so a failure does not
// undo the others. With five marked, one already expired and one failing, the message reports 3.
void TAsistenteRenovacion::CaducarContratos()
{
    if (Seleccionados().isEmpty()) {
        MostrarMensaje(QStringLiteral("No hay ningún contrato seleccionado."), 1, 0);
        return;
    }
    int caducados = 0;
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = arbol->topLevelItem(i);
        if (!it->isSelected() || it->data(0, kRolCaducadoAsist).toBool())
            continue;
        try {
            Transaccion t(db_);
            // The condition on the flag is repeated here because the item may be out of date: a
            // contract that another user has just expired changes no row and is not counted.
            QSqlQuery q = Ejecutar(db_, QStringLiteral("update contracts set expired = 'T' where code = ? and coalesce(expired, 'F') <> 'T'"),
                                   {it->data(0, kRolCodigoContrato)});
            // The row count is read before finish(), which releases the statement ahead of the
            // commit.
            const int filas = q.numRowsAffected();
            q.finish();
            t.confirmar();
            if (filas > 0)
                ++caducados;
        } catch (const ErrorBaseDatos& e) {
            // A failed save is cancelled and not counted.
            AlertaProgramacion(QStringLiteral("Error en CaducarContratos:\r") + e.texto());
        }
    }
    Filtrar();
    MostrarMensaje(QString::number(caducados) + QStringLiteral(" contratos han sido caducados."), 0, 0);
    arbol->clearSelection();
}

// ================================================================ clone assistant

TAsistenteClonacion::TAsistenteClonacion(TFormClientes* ventana, QSqlDatabase db) : QWidget(ventana), ventana_(ventana), db_(db)
{
    setObjectName(QStringLiteral("AsistenteClonacion"));
    auto* h = new QHBoxLayout(this);
    auto* izq = new QVBoxLayout;
    rg_filtro_clonar = GrupoRadiosAsist(this, izq, QStringLiteral("Filtro de contratos"), "rg_filtro_clonar",
                                        {QStringLiteral("Solo activos"), QStringLiteral("Solo vencidos"),
                                         QStringLiteral("Solo presupuestos"), QStringLiteral("Todos")});
    buscar_cliente = new QLineEdit(this);
    buscar_cliente->setObjectName(QStringLiteral("buscar_cliente"));
    buscar_codigo = new QLineEdit(this);
    buscar_codigo->setObjectName(QStringLiteral("buscar_codigo"));
    izq->addWidget(new QLabel(QStringLiteral("Buscar cliente"), this));
    izq->addWidget(buscar_cliente);
    izq->addWidget(new QLabel(QStringLiteral("Buscar código"), this));
    izq->addWidget(buscar_codigo);
    // The source tree keeps Qt's single selection, since one contract is copied at a time, and it
    // can be unfolded to see the lines. Only the destination tree allows several marks.
    origen = new QTreeWidget(this);
    origen->setObjectName(QStringLiteral("arbol_origen"));
    origen->setHeaderHidden(true);
    izq->addWidget(origen, 1);
    BAbrir = BotonAsist(this, "BAbrir", QStringLiteral("Abrir contrato"));
    izq->addWidget(BAbrir);
    h->addLayout(izq, 1);
    BCopiar = BotonAsist(this, "BCopiar", QStringLiteral("Copiar >>>"));
    h->addWidget(BCopiar);
    auto* der = new QVBoxLayout;
    buscar_destino = new QLineEdit(this);
    buscar_destino->setObjectName(QStringLiteral("buscar_destino"));
    filtro_codigos = new QLineEdit(this);
    filtro_codigos->setObjectName(QStringLiteral("filtro_codigos"));
    der->addWidget(new QLabel(QStringLiteral("Buscar cliente"), this));
    der->addWidget(buscar_destino);
    der->addWidget(new QLabel(QStringLiteral("Filtrar ") + ventana->TituloCodigoAlt().toLower(), this));
    der->addWidget(filtro_codigos);
    destino = new QTreeWidget(this);
    destino->setObjectName(QStringLiteral("arbol_destino"));
    destino->setHeaderHidden(true);
    destino->setRootIsDecorated(false);
    der->addWidget(destino, 1);
    Label_seleccion = new QLabel(this);
    Label_seleccion->setObjectName(QStringLiteral("Label_seleccion"));
    der->addWidget(Label_seleccion);
    BSeleccionarTodos = BotonAsist(this, "BSeleccionarTodos", QStringLiteral("Seleccionar todos"));
    BBorrarSeleccion = BotonAsist(this, "BBorrarSeleccion", QStringLiteral("Borrar selección"));
    der->addWidget(BSeleccionarTodos);
    der->addWidget(BBorrarSeleccion);
    h->addLayout(der, 1);
    ArbolMultipleAsist(destino, [this] { contarSeleccion(); });
    EmparejarBusquedasAsist(buscar_cliente, buscar_codigo, origen, kRolClienteAsist, kRolCodigoAsist);
    // This search only moves the current row, whereas the code filter below queries again and
    // rebuilds the list. They therefore do not empty each other as the two source boxes do.
    connect(buscar_destino, &QLineEdit::textEdited, this, [this](const QString& t) { BuscarAsist(destino, kRolClienteAsist, t); });
    // textChanged also reports changes made from code, so the list follows the box however its
    // text was set.
    connect(filtro_codigos, &QLineEdit::textChanged, this, [this] { FiltrarDestinos(); });
    connect(rg_filtro_clonar, &QButtonGroup::idClicked, this, [this] { Filtrar(); });
    connect(BSeleccionarTodos, &QPushButton::clicked, destino, &QTreeWidget::selectAll);
    connect(BBorrarSeleccion, &QPushButton::clicked, destino, &QTreeWidget::clearSelection);
    connect(BCopiar, &QPushButton::clicked, this, [this] { ClonarContrato(); });
    // The code is taken before the reload, which destroys the items, and serves afterwards to
    // return to the same contract.
    connect(BAbrir, &QPushButton::clicked, this, [this] {
        const int codigo = ContratoActual();
        if (codigo <= 0 || !ComprobarDerecho(QStringLiteral("check_op_contratos")))
            return;
        AbrirContrato(this, codigo);
        Filtrar();
        MoverAContrato(codigo);
    });
}

// Unlike the renewal list, this one includes contracts that have already been renewed, as they can
// still serve as a model. The first two options split at today: an end date of today counts as
// past.
void TAsistenteClonacion::Filtrar()
{
    const QDate hoy = AhoraAsist(ahoraFijo).date();
    QString sql = QStringLiteral("select *\nfrom contracts\n");
    QVariantList valores;
    switch (rg_filtro_clonar->checkedId()) {
    case 0:
        sql += QStringLiteral("where dend > ?\nand coalesce(expired, 'F') <> 'T'\nand active = 'T'\n");
        valores << hoy;
        break;
    case 1:
        sql += QStringLiteral("where dend <= ?\nand coalesce(expired, 'F') <> 'T'\nand active = 'T'\n");
        valores << hoy;
        break;
    case 2:
        // Only an explicit 'F' makes a quote here; neither the end date nor the expired flag is
        // looked at.
        sql += QStringLiteral("where active = 'F'\n");
        break;
    default:
        break;
    }
    sql += QStringLiteral("order by clientname, dini");
    const QDateTime ahora = AhoraAsist(ahoraFijo);
    try {
        QSqlQuery q = Ejecutar(db_, sql, valores);
        origen->clear();
        while (Siguiente(q))
            origen->addTopLevelItem(ItemContratoAsist(q, ahora));
        // The lines are read in a second round, one query for each contract, after the first query
        // has been read to its end. If one fails, the contracts stay listed with the lines added
        // so far.
        for (int i = 0; i < origen->topLevelItemCount(); ++i) {
            QTreeWidgetItem* c = origen->topLevelItem(i);
            QSqlQuery l = Ejecutar(db_, QStringLiteral("select *\nfrom contrdet\nwhere contract = ?\norder by servicename"),
                                   {c->data(0, kRolCodigoContrato)});
            while (Siguiente(l)) {
                auto* li = new QTreeWidgetItem(c, QStringList{TextoBD(l.value(QStringLiteral("servicename"))) + QStringLiteral(", ")
                                                              + TextoPeriodoLineaAsist(l)});
                // The line carries its contract's code, so ContratoActual gives the right answer
                // on a line without climbing to the parent.
                li->setData(0, kRolCodigoContrato, c->data(0, kRolCodigoContrato));
            }
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en rg_filtro_clonarClick:\r") + e.texto());
    }
    if (origen->topLevelItemCount() > 0 && !origen->currentItem())
        origen->setCurrentItem(origen->topLevelItem(0));
}

// Lists the clients that are not disabled. The filter compares the whole code, so "A1" does not
// find "A12", and a half-typed code may leave the list empty. Every refill drops the marks, so
// destinations cannot be gathered across several filters.
void TAsistenteClonacion::FiltrarDestinos()
{
    const QString alt = filtro_codigos->text().trimmed();
    try {
        QSqlQuery q = Ejecutar(db_, alt.isEmpty() ? QStringLiteral("select code, name, city, zone, altcode\nfrom clients\n"
                                                                   "where disabled = 'F'\norder by name")
                                                  : QStringLiteral("select code, name, city, zone, altcode\nfrom clients\n"
                                                                   "where disabled = 'F'\nand altcode = ?\norder by name"),
                               alt.isEmpty() ? QVariantList{} : QVariantList{alt});
        const QSignalBlocker b(destino);
        destino->clear();
        while (Siguiente(q)) {
            auto* it = new QTreeWidgetItem(destino, QStringList{TextoBD(q.value(1)) + QStringLiteral(", [") + TextoBD(q.value(2))
                                                                + QLatin1Char(']')});
            // The client's code goes under the contract role so that CodigosAsist and
            // SeleccionarCodigoAsist work on this list too.
            it->setData(0, kRolCodigoContrato, q.value(0).toInt());
            it->setData(0, kRolClienteAsist, TextoBD(q.value(1)));
            it->setData(0, kRolCodigoAsist, q.value(3));   // zone, NULL when none
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qAsistClientes:\r") + e.texto());
    }
    // The tree's signals were blocked during the refill, so the counter has to be brought up to
    // date by hand.
    contarSeleccion();
}

void TAsistenteClonacion::Entrar()
{
    Filtrar();
    const FilaCliente* f = ventana_->FilaActual();
    // Goes to the first contract listed under the current client's name. If there is none, the row
    // chosen by Filtrar stays current.
    for (int i = 0; f && i < origen->topLevelItemCount(); ++i)
        if (origen->topLevelItem(i)->data(0, kRolClienteAsist).toString() == f->name) {
            origen->setCurrentItem(origen->topLevelItem(i));
            break;
        }
    FiltrarDestinos();
    origen->setFocus();
}

// False means that the current filter does not list the contract; the current row is then left as
// it was.
bool TAsistenteClonacion::MoverAContrato(int codigo)
{
    for (int i = 0; i < origen->topLevelItemCount(); ++i)
        if (origen->topLevelItem(i)->data(0, kRolCodigoContrato).toInt() == codigo) {
            origen->setCurrentItem(origen->topLevelItem(i));
            return true;
        }
    return false;
}

int TAsistenteClonacion::ContratoActual() const
{
    QTreeWidgetItem* it = origen->currentItem();
    return it ? it->data(0, kRolCodigoContrato).toInt() : 0;
}

QList<int> TAsistenteClonacion::Destinos() const
{
    return CodigosAsist(destino);
}

void TAsistenteClonacion::SeleccionarDestino(int cliente, bool si)
{
    SeleccionarCodigoAsist(destino, cliente, si);
}

void TAsistenteClonacion::contarSeleccion()
{
    Label_seleccion->setText(QStringLiteral("Seleccionados: ") + QString::number(destino->selectedItems().size())
                             + QStringLiteral(" de ") + QString::number(destino->topLevelItemCount()));
}

// Copies the current contract with its lines to each marked client. Header and lines are read once
// and kept as records; each client then gets its own transaction, and the errors are gathered in
// one text for the final message.
void TAsistenteClonacion::ClonarContrato()
{
    const int fuente = ContratoActual();
    if (fuente <= 0)
        return;
    if (destino->selectedItems().isEmpty()) {
        MostrarMensaje(QStringLiteral("Debe seleccionar algún %1").arg(QStringLiteral("cliente")), 1, 0);
        return;
    }
    // These controls move or rebuild the source list, so they are disabled while the copy runs and
    // enabled again after the try block, whether or not it failed.
    for (QWidget* w : std::initializer_list<QWidget*>{buscar_cliente, buscar_codigo})
        w->setEnabled(false);
    for (QAbstractButton* b : rg_filtro_clonar->buttons())
        b->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    QString errores;
    try {
        QSqlRecord cab;
        {
            // The inner block closes this query before the next one opens; the record is a copy
            // that outlives it. A source that no longer exists stops the work before any client is
            // touched.
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select * from contracts where code = ?"), {fuente});
            if (!Siguiente(q))
                throw ErrorBaseDatos(QStringLiteral("El contrato %1 no existe").arg(fuente));
            cab = q.record();
        }
        QList<QSqlRecord> lineas;
        {
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select * from contrdet where contract = ? order by servicename"), {fuente});
            while (Siguiente(q))
                lineas << q.record();
        }
        const auto val = [](const QSqlRecord& r, const char* c) { return r.value(QString::fromLatin1(c)); };
        // Writes the flags as 'T' or 'F' in every case, so a NULL in the source does not pass to
        // the copy.
        const auto bandera = [](const QVariant& v) { return QString::fromLatin1(BooleanoBD(v) ? "T" : "F"); };
        const QString prefijoFuente = QStringLiteral(" / Contrato ") + QString::number(fuente);
        for (int i = 0; i < destino->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = destino->topLevelItem(i);
            if (!it->isSelected())
                continue;
            const int cliente = it->data(0, kRolCodigoContrato).toInt();
            const QString nombre = it->data(0, kRolClienteAsist).toString();
            const QVariant zona = it->data(0, kRolCodigoAsist);
            const QString prefijo = QStringLiteral("Cliente ") + nombre + prefijoFuente;
            QString erroresCliente;
            try {
                // Each client's contract is all or nothing; its key comes back
                // from its own insert, never from the generator another user
                // may have moved on meanwhile.
                Transaccion t(db_);
                int nuevo = 0;
                try {
                    // Dates, amount and both flags are copied as they are, so a copy of an expired
                    // contract is expired too. extcode and renewed are not among the columns, so
                    // the copy does not take them over. A zone of 0 is written as NULL, and a NULL
                    // amount as 0.
                    QSqlQuery q = Ejecutar(db_,
                                           QStringLiteral("insert into contracts (client, clientname, zone, dini, dend, deadline, amount,"
                                                          " active, expired, description, comments)"
                                                          " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) returning code"),
                                           {cliente, nombre,
                                            zona.isNull() || zona.toInt() == 0 ? QVariant(QMetaType(QMetaType::Int)) : zona,
                                            val(cab, "dini"), val(cab, "dend"), val(cab, "deadline"), val(cab, "amount").toDouble(),
                                            bandera(val(cab, "active")), bandera(val(cab, "expired")),
                                            TextoBD(val(cab, "description")), TextoBD(val(cab, "comments"))});
                    if (Siguiente(q))
                        nuevo = q.value(0).toInt();
                } catch (const ErrorBaseDatos& e) {
                    // This goes straight into the common text because the continue below skips the
                    // line that adds the client's own errors.
                    errores += prefijo + QStringLiteral(": Error al grabar cabecera") + QStringLiteral("\r");
                    AlertaProgramacion(e.texto());
                    continue;   // rolled back with the transaction
                }
                if (nuevo <= 0)
                    continue;
                // After a line fails, the remaining ones are still tried, so the message can name
                // every service that gives trouble and not just the first.
                for (const QSqlRecord& l : lineas) {
                    try {
                        Ejecutar(db_,
                                 QStringLiteral("insert into contrdet (contract, service, worker, servicename, comments, times, pernum,"
                                                " period, duration, days, price, pricemode, tottimes, totduration, totprice)"
                                                " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                                 {nuevo, val(l, "service"), val(l, "worker"), val(l, "servicename"), val(l, "comments"),
                                  val(l, "times"), val(l, "pernum"), val(l, "period"), val(l, "duration"), val(l, "days"),
                                  val(l, "price"), val(l, "pricemode"), val(l, "tottimes"), val(l, "totduration"),
                                  val(l, "totprice")});
                    } catch (const ErrorBaseDatos& e) {
                        erroresCliente += prefijo + QStringLiteral(" / Servicio ") + TextoBD(val(l, "servicename"))
                                        + QStringLiteral(": Error al grabar línea: ") + e.texto() + QStringLiteral("\r");
                        AlertaProgramacion(e.texto());
                    }
                }
                // One failed line is enough to leave the whole contract unconfirmed. With five
                // lines and one failure this client gets nothing, while clients already copied
                // keep their contracts.
                if (erroresCliente.isEmpty())
                    t.confirmar();
            } catch (const std::exception& e) {
                erroresCliente += prefijo + QStringLiteral(": ") + QString::fromUtf8(e.what()) + QStringLiteral("\r");
            }
            errores += erroresCliente;
        }
    } catch (const std::exception& e) {
        // An exception outside a client's own block, such as one while the source is being read,
        // ends the copying but still reaches the clean-up below.
        errores += QStringLiteral("Contrato ") + QString::number(fuente) + QStringLiteral(": ") + QString::fromUtf8(e.what())
                 + QStringLiteral("\r");
    }

    for (QWidget* w : std::initializer_list<QWidget*>{buscar_cliente, buscar_codigo})
        w->setEnabled(true);
    for (QAbstractButton* b : rg_filtro_clonar->buttons())
        b->setEnabled(true);
    QApplication::restoreOverrideCursor();
    // The message about errors does not mean that nothing was copied: the clients it does not name
    // may have received their contract.
    if (!errores.isEmpty())
        MostrarMensaje(QStringLiteral("Se han poducido errores en la clonación del contrato") + QStringLiteral(":")
                           + QStringLiteral("\r\r") + errores,
                       1, 0);
    else
        MostrarMensaje(QStringLiteral("Se ha clonado el contrato correctamente"), 0, 0);
    // The reload may list the new contracts and makes another row current, so the source is looked
    // up again by its code.
    Filtrar();
    MoverAContrato(fuente);
    // The destination list is not rebuilt here, so its marks are removed by hand; otherwise a
    // second press would copy the contract again to the same clients.
    destino->clearSelection();
}
