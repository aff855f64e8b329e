/*
 * Shows the contract lines of one worker in a checkable list and moves the marked ones to another
 * worker; with `solo_op` set, the same dialog merely picks a worker. cargar() queries the lines
 * into lineas_ and fills the service and destination combos, ElegirOrden() sorts lineas_, and
 * llenarArbol() builds the rows, which refer back to lineas_ by position. A reload or a sort
 * therefore has to be followed by a refill. BAceptarClick() writes the marked lines to the
 * database, adds the moved rows to `reasignados` and reloads. The two free functions at the end
 * run the dialog and hand back its result.
 */
#include "kormant/masterdata/form_reasigna_serv_oper.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/form_contrato.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Settings section used in both modes; the picker stores just its window position there, see
// done().
const QString kSeccionReasigna = QStringLiteral("FormReasignaServOper");
// Row data: position of the row's line in lineas_. It is out of date once lineas_ is reloaded or
// sorted, until llenarArbol() builds the rows anew.
constexpr int kRolIndiceReasigna = Qt::UserRole + 1;
// Row data: whether the row is marked. actualizarCuenta() overwrites it from the check state, so
// code that marks a row has to set both.
constexpr int kRolMarcaReasigna = Qt::UserRole + 2;

// The order choices and the column each sorts on.
const QStringList& OrdenesReasigna()
{
    // Positions matter: the index in combo_orden goes to ClaveOrdenReasigna() and into the
    // settings. A further choice needs a case there and a wider clamp than 0 to 2.
    static const QStringList o{QStringLiteral("Servicio"), QStringLiteral("Cliente"), QStringLiteral("Código Ext.")};
    return o;
}

// Serves both the sort and the search, so typing looks in the column the list is ordered by. Index
// 0 and unknown values give the service name.
QString ClaveOrdenReasigna(const TFormReasignaServOper::Linea& l, int orden)
{
    switch (orden) {
    case 1: return l.clientname;
    case 2: return l.extcode;
    default: return l.servicename;
    }
}

}  // namespace

// The order counts: the controls must exist before the stored settings are put into them, and
// cargar() must fill lineas_ before ElegirOrden() sorts it and builds the rows.
TFormReasignaServOper::TFormReasignaServOper(QSqlDatabase db, int operario, QWidget* parent)
    : QDialog(parent), hoy(QDate::currentDate()), db_(db), operario_(operario)
{
    setObjectName(QStringLiteral("FormReasignaServOper"));
    setWindowTitle(QStringLiteral("Reasignar servicios del operario"));
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    Check_activos->setChecked(ini.leerBool(kSeccionReasigna, QStringLiteral("Check_activos.Checked"), true));
    // A stored index outside the three choices is pulled into range: 7 becomes 2, -1 becomes 0.
    combo_orden->setCurrentIndex(std::clamp(ini.leerEntero(kSeccionReasigna, QStringLiteral("Ordenar.ItemIndex"), 0), 0, 2));
    RestaurarPosicionVentana(this, ini, kSeccionReasigna, QSize(640, 480));
    Label_cuantos->setText(QStringLiteral("0 seleccionados"));
    cargar();
    ElegirOrden(combo_orden->currentIndex());
}

TFormReasignaServOper::~TFormReasignaServOper() = default;

// The filter controls and the destination controls each get a panel of their own, so that
// ModoSelector() can hide the first and keep the second.
void TFormReasignaServOper::crearControles()
{
    auto* raiz = new QVBoxLayout(this);
    Panel_superior = new QWidget(this);
    auto* ps = new QVBoxLayout(Panel_superior);
    ps->setContentsMargins(0, 0, 0, 0);
    Check_activos = new QCheckBox(QStringLiteral("Mostrar sólo los servicios activos actualmente."), Panel_superior);
    Check_activos->setObjectName(QStringLiteral("Check_activos"));
    auto* f1 = new QHBoxLayout;
    combo_servicios = new QComboBox(Panel_superior);
    combo_servicios->setObjectName(QStringLiteral("combo_servicios"));
    f1->addWidget(new QLabel(QStringLiteral("Servicio:"), Panel_superior));
    f1->addWidget(combo_servicios, 1);
    combo_orden = new QComboBox(Panel_superior);
    combo_orden->setObjectName(QStringLiteral("combo_orden"));
    combo_orden->addItems(OrdenesReasigna());
    f1->addWidget(new QLabel(QStringLiteral("Ordenar por"), Panel_superior));
    f1->addWidget(combo_orden);
    auto* f2 = new QHBoxLayout;
    Label_buscar = new QLabel(QStringLiteral("Buscar Servicio"), Panel_superior);
    Edit_busca = new QLineEdit(Panel_superior);
    Edit_busca->setObjectName(QStringLiteral("Edit_busca"));
    f2->addWidget(Label_buscar);
    f2->addWidget(Edit_busca, 1);
    ps->addWidget(Check_activos);
    ps->addLayout(f1);
    ps->addLayout(f2);
    raiz->addWidget(Panel_superior);

    Arbol = new QTreeWidget(this);
    Arbol->setObjectName(QStringLiteral("Arbol"));
    Arbol->setHeaderHidden(true);
    Arbol->setRootIsDecorated(false);
    Arbol->setSelectionMode(QAbstractItemView::SingleSelection);
    // The space bar toggles a check box without an itemClicked signal; eventFilter() catches it so
    // that the count follows.
    Arbol->installEventFilter(this);
    raiz->addWidget(Arbol, 1);
    auto* f3 = new QHBoxLayout;
    BSeleccionarTodos = new QPushButton(QStringLiteral("Seleccionar todos"), this);
    BBorrarSeleccion = new QPushButton(QStringLiteral("Borrar selección"), this);
    BAbrirContrato = new QPushButton(QStringLiteral("Abrir Contrato"), this);
    Label_cuantos = new QLabel(this);
    Label_cuantos->setObjectName(QStringLiteral("Label_cuantos"));
    f3->addWidget(BSeleccionarTodos);
    f3->addWidget(BBorrarSeleccion);
    f3->addWidget(BAbrirContrato);
    f3->addStretch(1);
    f3->addWidget(Label_cuantos);
    raiz->addLayout(f3);

    Panel_inferior = new QWidget(this);
    auto* pi = new QVBoxLayout(Panel_inferior);
    Label_indicacion = new QLabel(QStringLiteral("Seleccione el operario al que desea reasignar los servicios marcados:"), Panel_inferior);
    Label_indicacion->setWordWrap(true);
    combo_destino = new QComboBox(Panel_inferior);
    combo_destino->setObjectName(QStringLiteral("combo_destino"));
    auto* botones = new QHBoxLayout;
    BAceptar = new QPushButton(QStringLiteral("Reasignar"), Panel_inferior);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), Panel_inferior);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    botones->addStretch(1);
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    pi->addWidget(Label_indicacion);
    pi->addWidget(combo_destino);
    pi->addLayout(botones);
    raiz->addWidget(Panel_inferior);

    // `clicked` and `activated` come from user actions, not from setChecked() or
    // setCurrentIndex(), so the constructor, cargar() and ElegirOrden() can set these controls
    // without starting a refill.
    connect(Check_activos, &QCheckBox::clicked, this, [this] { FiltrarServicios(); });
    connect(combo_servicios, &QComboBox::activated, this, [this] { FiltrarServicios(); });
    connect(combo_destino, &QComboBox::activated, this, [this] {
        if (!solo_op)
            FiltrarServicios();
    });
    connect(combo_orden, &QComboBox::activated, this, [this](int i) { ElegirOrden(i); });
    connect(Edit_busca, &QLineEdit::textChanged, this, [this](const QString& t) { BuscarTexto(t); });
    connect(Arbol, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* n) { AlternarMarca(n); });
    // A plain click changes no mark by itself; the recount picks up a click that landed on the
    // check box.
    connect(Arbol, &QTreeWidget::itemClicked, this, [this] { actualizarCuenta(); });
    connect(BSeleccionarTodos, &QPushButton::clicked, this, [this] { SeleccionarTodos(); });
    connect(BBorrarSeleccion, &QPushButton::clicked, this, [this] { BorrarSeleccion(); });
    connect(BAbrirContrato, &QPushButton::clicked, this, [this] { AbrirContrato(); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { BAceptarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

// Call it after construction and before showing. The flag also makes BAceptarClick() accept
// without touching the database. The texts are set after the constructor has run
// TraducirFormulario(), so they appear as the caller passed them.
void TFormReasignaServOper::ModoSelector(const QString& indicacion, const QString& titulo)
{
    solo_op = true;
    Panel_superior->hide();
    Arbol->hide();
    BSeleccionarTodos->hide();
    BBorrarSeleccion->hide();
    BAbrirContrato->hide();
    Label_cuantos->hide();
    Panel_inferior->setFixedHeight(120);
    Label_indicacion->setText(indicacion);
    BAceptar->setText(QStringLiteral("Aceptar"));
    // An empty title keeps the caption set in the constructor.
    if (!titulo.isEmpty())
        setWindowTitle(titulo);
    adjustSize();
}

// Reads lines, services and destinations again but leaves the rows alone, so the caller has to go
// on to ElegirOrden(). On a database error the message is shown and whatever was read up to then
// stays.
void TFormReasignaServOper::cargar()
{
    lineas_.clear();
    // Entry 0 of both combos is a prompt and counts as no choice. The codes are taken now because
    // clear() empties the combos further down.
    const int servicioElegido = combo_servicios->currentIndex() > 0 ? combo_servicios->currentData().toInt() : 0;
    const int destinoElegido = combo_destino->currentIndex() > 0 ? combo_destino->currentData().toInt() : 0;
    try {
        // Without a source worker there are no lines and no service filter, but the destinations
        // are still read.
        if (operario_ > 0) {
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select d.contract, d.service, d.servicename,\n"
                                                       "d.times, d.pernum, d.period, d.duration,\n"
                                                       "c.clientname, c.extcode, c.dini, c.dend, c.expired, c.renewed\n"
                                                       "from contrdet d join contracts c on d.contract = c.code\n"
                                                       "where d.worker = ?\nand c.active = 'T'\n"
                                                       "order by d.servicename, c.clientname"),
                                   {operario_});
            while (Siguiente(q)) {
                Linea l;
                l.contract = q.value(0).toInt();
                l.service = q.value(1).toInt();
                l.servicename = TextoBD(q.value(2));
                l.times = q.value(3).toInt();
                l.pernum = q.value(4).toInt();
                l.period = q.value(5).toInt();
                l.duration = q.value(6).toDouble();
                l.clientname = TextoBD(q.value(7));
                l.extcode = TextoBD(q.value(8));
                l.dini = q.value(9).toDate();
                l.dend = q.value(10).toDate();
                l.expired = BooleanoBD(q.value(11));
                l.renewed = q.value(12).toInt();
                l.nombreperiodo = NombrePeriodo(l.period);
                lineas_.append(l);
            }
        }
        combo_servicios->clear();
        combo_servicios->addItem(QStringLiteral("(Todos)"), 0);
        if (operario_ > 0) {
            // This looks at contrdet alone, without the active-contract condition of the query
            // above, so a service offered here may yield no rows.
            QSqlQuery s = Ejecutar(db_, QStringLiteral("select distinct service, servicename\nfrom contrdet\nwhere worker = ?\n"
                                                       "order by servicename"),
                                   {operario_});
            while (Siguiente(s))
                combo_servicios->addItem(TextoBD(s.value(1)), s.value(0).toInt());
        }
        combo_destino->clear();
        combo_destino->addItem(QStringLiteral("(Seleccionar)"), 0);
        // The source worker is excluded, so a line cannot be reassigned to the worker it already
        // has.
        QSqlQuery o = Ejecutar(db_, QStringLiteral("select code, name\nfrom workers\nwhere disabled = 'F'\nand code <> ?\norder by name"),
                               {operario_});
        while (Siguiente(o))
            combo_destino->addItem(TextoBD(o.value(1)), o.value(0).toInt());
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormReasignaServOper:\r") + e.texto());
    }
    // findData() gives -1 when the earlier choice is no longer listed, for example after the last
    // line of the filtered service was moved; entry 0 is chosen then.
    const int is = combo_servicios->findData(servicioElegido);
    combo_servicios->setCurrentIndex(is > 0 ? is : 0);
    const int id = combo_destino->findData(destinoElegido);
    combo_destino->setCurrentIndex(id > 0 ? id : 0);
}

// cargar() leaves lineas_ in the order of its query, so the chosen order has to be applied again
// before the rows are built.
void TFormReasignaServOper::Refrescar()
{
    cargar();
    ElegirOrden(combo_orden->currentIndex());
}

void TFormReasignaServOper::ElegirOrden(int indice)
{
    indice = std::clamp(indice, 0, 2);
    // setCurrentIndex() does not emit `activated`, so this does not call back into ElegirOrden().
    if (combo_orden->currentIndex() != indice)
        combo_orden->setCurrentIndex(indice);
    // Lines with equal keys keep their former order: right after cargar(), two lines with the same
    // service name stay sorted by client.
    std::stable_sort(lineas_.begin(), lineas_.end(), [indice](const Linea& a, const Linea& b) {
        return ClaveOrdenReasigna(a, indice).compare(ClaveOrdenReasigna(b, indice), Qt::CaseInsensitive) < 0;
    });
    {
        // The old text was meant for the former order. Blocking the signal keeps the search quiet
        // while the rows still carry positions from before the sort.
        const QSignalBlocker bloqueo(Edit_busca);
        Edit_busca->clear();
    }
    Label_buscar->setText(QStringLiteral("Buscar ") + OrdenesReasigna().at(indice));
    FiltrarServicios();
}

void TFormReasignaServOper::FiltrarServicios()
{
    llenarArbol();
}

void TFormReasignaServOper::llenarArbol()
{
    // Marks survive a new filter on the lines still shown.
    QSet<int> marcadas;
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i)
        if (Arbol->topLevelItem(i)->data(0, kRolMarcaReasigna).toBool())
            marcadas.insert(Arbol->topLevelItem(i)->data(0, kRolIndiceReasigna).toInt());
    Arbol->clear();
    const bool soloActivos = Check_activos->isChecked();
    const int servicio = combo_servicios->currentIndex() > 0 ? combo_servicios->currentData().toInt() : 0;
    for (int i = 0; i < lineas_.size(); ++i) {
        const Linea& l = lineas_.at(i);
        // Expired or renewed contracts are dropped even when their dates fit.
        if (soloActivos) {
            // Both dates are inclusive and a missing end date means no end. With hoy at 10 March,
            // a contract from 10 to 10 March is shown and one that ended on 9 March is not. A
            // missing start date hides the line.
            const bool vigente = l.dini.isValid() && l.dini <= hoy && (!l.dend.isValid() || l.dend >= hoy);
            if (!vigente || l.expired || l.renewed != 0)
                continue;
        }
        if (servicio > 0 && l.service != servicio)
            continue;
        auto* n = new QTreeWidgetItem(Arbol);
        // With times 2, pernum 1, a nombreperiodo of "Semana" and contract 15, the row reads
        // "service (2 cada 1 semana) - Contrato 15 'client'".
        n->setText(0, QStringLiteral("%1 (%2 %3) - Contrato %4 '%5'")
                          .arg(l.servicename)
                          .arg(l.times)
                          .arg(QStringLiteral("cada %1 %2").arg(l.pernum).arg(l.nombreperiodo.toLower()))
                          .arg(l.contract)
                          .arg(l.clientname));
        n->setData(0, kRolIndiceReasigna, i);
        const bool m = marcadas.contains(i);
        n->setData(0, kRolMarcaReasigna, m);
        // Setting a check state is also what makes the row draw a check box.
        n->setCheckState(0, m ? Qt::Checked : Qt::Unchecked);
    }
    actualizarCuenta();
}

void TFormReasignaServOper::AlternarMarca(QTreeWidgetItem* n)
{
    if (!n)
        return;
    // Mark and check state change together: actualizarCuenta() copies the check state over the
    // mark, so a change to the mark alone would be undone at once.
    const bool m = !n->data(0, kRolMarcaReasigna).toBool();
    n->setData(0, kRolMarcaReasigna, m);
    n->setCheckState(0, m ? Qt::Checked : Qt::Unchecked);
    actualizarCuenta();
}

// Works on the rows in the list, so lines hidden by the filter are not marked.
void TFormReasignaServOper::SeleccionarTodos()
{
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i) {
        Arbol->topLevelItem(i)->setData(0, kRolMarcaReasigna, true);
        Arbol->topLevelItem(i)->setCheckState(0, Qt::Checked);
    }
    actualizarCuenta();
}

void TFormReasignaServOper::BorrarSeleccion()
{
    // One marked line stays: clearing is for a wider selection.
    if (Marcadas() > 1)
        for (int i = 0; i < Arbol->topLevelItemCount(); ++i) {
            Arbol->topLevelItem(i)->setData(0, kRolMarcaReasigna, false);
            Arbol->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        }
    actualizarCuenta();
}

// Counts the mark, not the check state; after a click on a check box it is right once
// actualizarCuenta() has run.
int TFormReasignaServOper::Marcadas() const
{
    int n = 0;
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i)
        if (Arbol->topLevelItem(i)->data(0, kRolMarcaReasigna).toBool())
            ++n;
    return n;
}

// Has to run after a check state may have changed, because Marcadas() and BAceptarClick() read the
// mark.
void TFormReasignaServOper::actualizarCuenta()
{
    // A click on the check box itself marks as well.
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* n = Arbol->topLevelItem(i);
        n->setData(0, kRolMarcaReasigna, n->checkState(0) == Qt::Checked);
    }
    Label_cuantos->setText(QString::number(Marcadas()) + QStringLiteral(" seleccionados"));
}

// Returns copies, so the result stays usable after lineas_ is reloaded.
QList<TFormReasignaServOper::Linea> TFormReasignaServOper::LineasVisibles() const
{
    QList<Linea> r;
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i)
        r.append(lineas_.at(Arbol->topLevelItem(i)->data(0, kRolIndiceReasigna).toInt()));
    return r;
}

// Makes the first row current whose sort column starts with the text, ignoring case: "lim" finds
// "Limpieza". Without a match the current row stays, and marks are not touched.
void TFormReasignaServOper::BuscarTexto(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return;
    const int orden = combo_orden->currentIndex();
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* n = Arbol->topLevelItem(i);
        if (ClaveOrdenReasigna(lineas_.at(n->data(0, kRolIndiceReasigna).toInt()), orden).startsWith(t, Qt::CaseInsensitive)) {
            Arbol->setCurrentItem(n);
            return;
        }
    }
}

// Works on the current row, not on the marked ones. The lines are queried again afterwards because
// the contract may have changed meanwhile.
void TFormReasignaServOper::AbrirContrato()
{
    QTreeWidgetItem* n = Arbol->currentItem();
    if (!n)
        return;
    ::AbrirContrato(this, lineas_.at(n->data(0, kRolIndiceReasigna).toInt()).contract);
    Refrescar();
}

// 0 means that the "(Seleccionar)" entry is still chosen.
int TFormReasignaServOper::operarioElegido() const
{
    return combo_destino->currentIndex() > 0 ? combo_destino->currentData().toInt() : 0;
}

QString TFormReasignaServOper::nombreElegido() const
{
    return combo_destino->currentIndex() > 0 ? combo_destino->currentText() : QString();
}

void TFormReasignaServOper::BAceptarClick()
{
    const int destino = operarioElegido();
    if (destino <= 0) {
        MostrarMensaje(QStringLiteral("Debe seleccionar el operario de destino."), 1, 0);
        return;
    }
    // The picker ends here with nothing written; the caller reads the choice through
    // operarioElegido().
    if (solo_op) {
        accept();
        return;
    }
    if (Arbol->topLevelItemCount() == 0)
        return;
    if (Marcadas() == 0) {
        MostrarMensaje(QStringLiteral("Debe seleccionar algún servicio."), 1, 0);
        return;
    }
    int cuenta = 0;
    for (int i = 0; i < Arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* n = Arbol->topLevelItem(i);
        if (!n->data(0, kRolMarcaReasigna).toBool())
            continue;
        const Linea& l = lineas_.at(n->data(0, kRolIndiceReasigna).toInt());
        // Each marked line is a statement of its own: a failing one is reported and the loop goes
        // on with the next.
        QSqlQuery q(db_);
        // Naming the source worker again leaves out a line that has gone to someone else
        // meanwhile. Two marked rows with the same contract and service are both moved by the
        // first update; the second changes 0 rows, so the count is still 2.
        q.prepare(QStringLiteral("update contrdet set worker = ? where worker = ? and contract = ? and service = ?"));
        q.addBindValue(destino);
        q.addBindValue(operario_);
        q.addBindValue(l.contract);
        q.addBindValue(l.service);
        if (!q.exec()) {
            MostrarMensaje(QStringLiteral("No se ha podido actualzar el servicio \"%1\"\rMotivo: %2")
                               .arg(n->text(0), TextoErrorSQL(q.lastError())),
                           3, 0);
            continue;
        }
        // numRowsAffected() gives -1 when the number is unknown; max() keeps that from lowering
        // the count.
        cuenta += std::max(0, q.numRowsAffected());
    }
    // Adds up over several runs in one dialog, so AbrirReasignaServOper() reports a change even if
    // the user cancels later.
    reasignados += cuenta;
    {
        // With the rows gone, llenarArbol() finds no marks to carry over and the reloaded list
        // starts unmarked.
        const QSignalBlocker b(Arbol);
        Arbol->clear();
    }
    Refrescar();
    // cargar() has refilled the combo but restored the destination by its code, so nombreElegido()
    // still has the name. Unless the answer is yes, the dialog stays open for another run.
    if (MostrarMensaje(QStringLiteral("%1 servicios han sido reasignados a %2.\r¿Desea salir de esta pantalla?")
                           .arg(cuenta)
                           .arg(nombreElegido()),
                       2, 1)
        == RespuestaMensaje::Si)
        accept();
}

void TFormReasignaServOper::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Filtering again here lets a `hoy` set after construction take effect.
    FiltrarServicios();
}

// The view toggles the check box on the key press, so the new state can be read on release. The
// event is passed on, not consumed.
bool TFormReasignaServOper::eventFilter(QObject* o, QEvent* e)
{
    if (o == Arbol && e->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space)
        actualizarCuenta();
    return QDialog::eventFilter(o, e);
}

// accept() and reject() both end here, so the settings are stored on cancelling too.
void TFormReasignaServOper::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // These controls are hidden in picker mode, so their stored values are left as they are.
    if (!solo_op) {
        ini.escribirBool(kSeccionReasigna, QStringLiteral("Check_activos.Checked"), Check_activos->isChecked());
        ini.escribirEntero(kSeccionReasigna, QStringLiteral("Ordenar.ItemIndex"), combo_orden->currentIndex());
    }
    GuardarPosicionVentana(this, ini, kSeccionReasigna);
    ini.guardar();
    QDialog::done(r);
}

// The dialog's own result is ignored; what counts is whether rows were moved.
bool AbrirReasignaServOper(QWidget* padre, int operario)
{
    TFormReasignaServOper f(ConexionPrincipal(), operario, padre);
    ServicioDialogos::actual().ejecutar(f);
    return f.reasignados > 0;
}

// `codigo` and `nombre` are left untouched when the result is false.
bool ElegirOperario(QWidget* padre, const QString& indicacion, const QString& titulo, int& codigo, QString& nombre)
{
    TFormReasignaServOper f(ConexionPrincipal(), 0, padre);
    f.ModoSelector(indicacion, titulo);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted || f.operarioElegido() <= 0)
        return false;
    codigo = f.operarioElegido();
    nombre = f.nombreElegido();
    return true;
}
