/*
 * Lets the user pick whole weeks and tick guards, then sets the presence of those weeks against
 * the weekly hours of each guard's shift and sends the result to Excel. The two planners are moved
 * to week limits by one routine, which can keep them on the same week. Combos and check boxes do
 * not hide guards by themselves, except for the disabled ones; they rewrite the ticks of the
 * visible rows through a query. The report function runs the dialog, has the presence analysis
 * fill the local work tables, and condenses those first by day and then by week. Settings must be
 * loaded before the guard list, which depends on them.
 */
#include "kormant/presence/filtro_informe_semanal.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/presence/form_presencia.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/calendario.h"
#include "shared/estilo.h"
#include "shared/exportar_excel.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Settings section used by both cargarValores and guardarValores; with a different text the values
// already stored would no longer be found.
const QString kFiltroSemSeccion = QStringLiteral("FormFiltroInformeSem");

// The query must give the code in column 0 and the name in column 1 when conNombre is set, and the
// disabled flag in column 2 when soloActivos is set. Without conNombre, column 0 serves as both
// caption and data. If the read fails, the entries added so far stay.
void filsem_LlenarCombo(QComboBox* c, QSqlDatabase db, const QString& sql, bool conNombre, bool soloActivos = false)
{
    // Clearing and refilling change the current index; with signals on, each change would run
    // MarcarOperariosFiltrados and overwrite the ticks.
    c->blockSignals(true);
    c->clear();
    c->addItem(QStringLiteral("(Todos)"), QVariant());
    try {
        QSqlQuery q = Ejecutar(db, sql);
        while (Siguiente(q)) {
            if (soloActivos && BooleanoBD(q.value(2)))
                continue;
            if (conNombre)
                c->addItem(TextoBD(q.value(1)), q.value(0));
            else
                c->addItem(TextoBD(q.value(0)), TextoBD(q.value(0)));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FormFiltroInformeSem:\r") + e.texto());
    }
    c->setCurrentIndex(0);
    c->blockSignals(false);
}

QPushButton* filsem_Boton(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

}  // namespace

// Builds the controls, connects them, and only then loads settings and data. The loading at the
// end relies on the planners, check boxes, list fields and model made above it.
TFormFiltroInformeSem::TFormFiltroInformeSem(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormFiltroInformeSem"));
    setWindowTitle(QStringLiteral("Filtro para el informe semanal"));
    auto* principal = new QVBoxLayout(this);

    auto* fechas = new QGridLayout;
    diaini = new TdsPlanner(this);
    diaini->setObjectName(QStringLiteral("diaini"));
    diafin = new TdsPlanner(this);
    diafin->setObjectName(QStringLiteral("diafin"));
    BIgualar = new QToolButton(this);
    BIgualar->setObjectName(QStringLiteral("BIgualar"));
    BIgualar->setText(QStringLiteral("="));
    BIgualar->setCheckable(true);
    BIgualar->setChecked(true);
    Label_s1 = new QLabel(this);
    Label_s1->setObjectName(QStringLiteral("Label_s1"));
    Label_s2 = new QLabel(this);
    Label_s2->setObjectName(QStringLiteral("Label_s2"));
    for (TdsPlanner* p : {diaini, diafin}) {
        p->SetShowOptions(soHolidays | soSundays | soTitle | soYear | soToday | soTodayCircle | soWeekNumbers | soSaturdays);
        // SeleccionarSemana paints the week through Categories()[0], so this category must exist
        // before its first call and remain the first one.
        TdsPlanerCategorie& verde = p->Categories().Add();
        verde.SetName(QStringLiteral("semana"));
        verde.SetColor(QColor(0x00, 0x80, 0x00));
        p->OnDateSelect = [this](TdsCalendar* c) { SeleccionarSemana(static_cast<TdsPlanner*>(c), true); };
    }
    fechas->addWidget(diaini, 0, 0);
    fechas->addWidget(BIgualar, 0, 1);
    fechas->addWidget(diafin, 0, 2);
    fechas->addWidget(Label_s1, 1, 0);
    fechas->addWidget(Label_s2, 1, 2);
    principal->addLayout(fechas);

    auto* combos = new QGridLayout;
    combo_oper = new QComboBox(this);
    combo_oper->setObjectName(QStringLiteral("combo_oper"));
    combo_codoper = new QComboBox(this);
    combo_codoper->setObjectName(QStringLiteral("combo_codoper"));
    combo_ServOper = new QComboBox(this);
    combo_ServOper->setObjectName(QStringLiteral("combo_ServOper"));
    Label_codop = new QLabel(Configuracion().Edit_codigo_op, this);
    combos->addWidget(new QLabel(QStringLiteral("Operario"), this), 0, 0);
    combos->addWidget(combo_oper, 0, 1);
    combos->addWidget(Label_codop, 1, 0);
    combos->addWidget(combo_codoper, 1, 1);
    combos->addWidget(new QLabel(QStringLiteral("Servicio asignado"), this), 2, 0);
    combos->addWidget(combo_ServOper, 2, 1);
    Check_baja = new QCheckBox(QStringLiteral("Ver bajas"), this);
    Check_baja->setObjectName(QStringLiteral("Check_baja"));
    Check_horas_turno = new QCheckBox(QStringLiteral("Sólo operarios con horas semanales"), this);
    Check_horas_turno->setObjectName(QStringLiteral("Check_horas_turno"));
    combos->addWidget(Check_baja, 3, 0);
    combos->addWidget(Check_horas_turno, 3, 1);
    principal->addLayout(combos);

    // Apart from "selected", each field name here must also be a column name of the query in
    // CrearTemporalOperarios, which reads by name and converts by the type given here. A field
    // added on one side only would break the load.
    tListaOp.campos = {{QStringLiteral("selected"), QMetaType::fromType<bool>()},   {QStringLiteral("code"), QMetaType::fromType<int>()},
                       {QStringLiteral("name"), QMetaType::fromType<QString>()},    {QStringLiteral("altcode"), QMetaType::fromType<QString>()},
                       {QStringLiteral("zone"), QMetaType::fromType<int>()},        {QStringLiteral("zonename"), QMetaType::fromType<QString>()},
                       {QStringLiteral("disabled"), QMetaType::fromType<bool>()},   {QStringLiteral("defservice"), QMetaType::fromType<int>()},
                       {QStringLiteral("servicename"), QMetaType::fromType<QString>()}, {QStringLiteral("turns"), QMetaType::fromType<int>()}};
    modeloOp = new TModeloListaFiltro(tListaOp,
                                      {QStringLiteral("selected"), QStringLiteral("name"), QStringLiteral("altcode"), QStringLiteral("zonename"),
                                       QStringLiteral("disabled")},
                                      {QStringLiteral("Sel."), QStringLiteral("Nombre"), QStringLiteral("Cod. alt."), QStringLiteral("Zona"),
                                       QStringLiteral("Baja")},
                                      this);
    gridOp = new QTableView(this);
    gridOp->setObjectName(QStringLiteral("gridOp"));
    gridOp->setModel(modeloOp);
    gridOp->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridOp->verticalHeader()->hide();
    auto* busqueda = new QHBoxLayout;
    buscarOp = new QLineEdit(this);
    buscarOp->setObjectName(QStringLiteral("buscarOp"));
    BMarcaOp = filsem_Boton(this, "BMarcaOp", QStringLiteral("Marcar"));
    busqueda->addWidget(new QLabel(QStringLiteral("Buscar"), this));
    busqueda->addWidget(buscarOp, 1);
    busqueda->addWidget(BMarcaOp);
    principal->addLayout(busqueda);
    principal->addWidget(gridOp, 1);

    auto* abajo = new QHBoxLayout;
    LabelCuantosOp = new QLabel(this);
    LabelCuantosOp->setObjectName(QStringLiteral("LabelCuantosOp"));
    BSelTodos = filsem_Boton(this, "BSelTodos", QStringLiteral("Sel. todos"));
    BAnular = filsem_Boton(this, "BAnular", QStringLiteral("Anular sel."));
    BConsultar = filsem_Boton(this, "BConsultar", QStringLiteral("Consultar"));
    BCancelar = filsem_Boton(this, "BCancelar", QStringLiteral("Cancelar"));
    BConsultar->setDefault(true);
    abajo->addWidget(LabelCuantosOp);
    abajo->addWidget(BSelTodos);
    abajo->addWidget(BAnular);
    abajo->addStretch();
    abajo->addWidget(BConsultar);
    abajo->addWidget(BCancelar);
    principal->addLayout(abajo);

    // Uses clicked, not toggled, so the setChecked calls in cargarValores and SeleccionarSemana do
    // not run BIgualarClick.
    connect(BIgualar, &QToolButton::clicked, this, [this] { BIgualarClick(); });
    connect(buscarOp, &QLineEdit::textChanged, this, [this](const QString& t) { BuscarNombre(t); });
    connect(buscarOp, &QLineEdit::returnPressed, this, [this] {
        if (!buscarOp->text().isEmpty())
            BMarcaOp->click();
    });
    connect(BMarcaOp, &QPushButton::clicked, this, [this] {
        // The row is -1 while the grid has no current row, for instance before any search or
        // click.
        const int fila = gridOp->currentIndex().row();
        if (fila >= 0 && fila < modeloOp->visibles())
            modeloOp->marcar(fila, true);
        ContarOperariosSeleccionados();
    });
    connect(BSelTodos, &QPushButton::clicked, this, [this] { SeleccionarTodos(true); });
    connect(BAnular, &QPushButton::clicked, this, [this] { SeleccionarTodos(false); });
    connect(BConsultar, &QPushButton::clicked, this, [this] { BConsultarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(Check_baja, &QCheckBox::toggled, this, [this] { VerBajas(); });
    connect(Check_horas_turno, &QCheckBox::toggled, this, [this] { MarcarOperariosFiltrados(); });
    for (QComboBox* c : {combo_oper, combo_codoper, combo_ServOper})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            // SeleccionarTodos raises sinCambios_ while it resets the combos; without this test
            // the filter would run and replace the ticks it is about to set.
            if (!sinCambios_)
                MarcarOperariosFiltrados();
        });
    connect(modeloOp, &TModeloListaFiltro::marcasCambiadas, this, [this] { ContarOperariosSeleccionados(); });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // This caption comes from the configuration, so it is set again after the translation,
    // whatever the translation made of it.
    Label_codop->setText(Configuracion().Edit_codigo_op);
    Label_s1->setVisible(EsModoDesarrollo());
    Label_s2->setVisible(EsModoDesarrollo());

    const QDate hoy = QDate::currentDate();
    // BIgualar is still checked here, so the first SeleccionarSemana puts both planners on the
    // week of seven days ago. On Wednesday 15 May 2024 that is Monday 6 to Sunday 12 May.
    diaini->SetDate(hoy.addDays(-7));
    diafin->SetDate(hoy);
    SeleccionarSemana(diaini, true);
    cargarValores();
    // Repeated because cargarValores may have brought another start date, which need not be a
    // Monday. If it also turned BIgualar off, only diaini moves and diafin keeps the Sunday set by
    // the first call.
    SeleccionarSemana(diaini, true);
    // Has to follow cargarValores, since the rows shown depend on the stored state of Check_baja.
    CrearTemporalOperarios();
    abrirCombos();
    ContarOperariosSeleccionados();
}

TFormFiltroInformeSem::~TFormFiltroInformeSem() = default;

QDate TFormFiltroInformeSem::Inicio() const { return diaini->Date(); }
QDate TFormFiltroInformeSem::Fin() const { return diafin->Date(); }

// Writes the week number and its limits under the planner, as in "20: 13/05/2024 -> 19/05/2024".
// The text is set in any mode, but the labels are shown only in development mode.
void TFormFiltroInformeSem::marcarDesarrollo(TdsPlanner* p, int semana, const QDate& lunes, const QDate& domingo)
{
    QLabel* l = p == diaini ? Label_s1 : Label_s2;
    l->setText(QString::number(semana) + QStringLiteral(": ") + lunes.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" -> ")
               + domingo.toString(QStringLiteral("dd/MM/yyyy")));
}

// Moves a planner to the limit of the week its date falls in: diaini to the Monday, diafin to the
// Sunday. With Wednesday 15 May 2024 picked in diaini, it goes to 13 May, the days 13 to 19 are
// painted and, if BIgualar is checked, diafin goes to 19 May. With usuario set, the other
// planner's week is painted as well.
void TFormFiltroInformeSem::SeleccionarSemana(TdsPlanner* p, bool usuario)
{
    // Turns away a call that arrives while the dates are being moved, so that a selection event
    // raised by SetDate cannot start the work again.
    if (enSeleccion_ || !p)
        return;
    enSeleccion_ = true;
    QDateTime lunesFh, domingoFh;
    const int semana = SemanaDeFecha(lunesFh, domingoFh, QDateTime(p->Date(), QTime(0, 0)));
    const QDate lunes = lunesFh.date(), domingo = domingoFh.date();
    p->SetDate(p == diaini ? lunes : domingo);
    QStringList dias;
    for (QDate d = lunes; d <= domingo; d = d.addDays(1))
        dias << TextoFechaCorta(d);
    p->Categories()[0].SetDates(dias);
    p->update();
    marcarDesarrollo(p, semana, lunes, domingo);
    ultimo_ = p;
    if (BIgualar->isChecked()) {
        // The other planner gets the opposite end of the same week, so start and end enclose
        // exactly seven days.
        TdsPlanner* otro = p == diaini ? diafin : diaini;
        otro->SetDate(p == diaini ? domingo : lunes);
        if (usuario) {
            // Released early because the nested call below would otherwise return at its first
            // test.
            enSeleccion_ = false;
            // The other planner shows the week without passing it back.
            const bool igual = BIgualar->isChecked();
            BIgualar->blockSignals(true);
            // With BIgualar unchecked, the nested call skips the linking branch and does not send
            // the week back here. Its signals are blocked, so the brief change goes unnoticed
            // outside.
            BIgualar->setChecked(false);
            SeleccionarSemana(otro, false);
            BIgualar->setChecked(igual);
            BIgualar->blockSignals(false);
            // The nested call left ultimo_ on the other planner; it must name the one the user
            // touched, because BIgualarClick aligns from it.
            ultimo_ = p;
        }
    }
    enSeleccion_ = false;
}

// Shows the link as bold black text and its absence as normal grey. On linking again, the planner
// used last decides the week and the other one follows.
void TFormFiltroInformeSem::BIgualarClick()
{
    QFont f = BIgualar->font();
    f.setBold(BIgualar->isChecked());
    BIgualar->setFont(f);
    QPalette pal = BIgualar->palette();
    pal.setColor(QPalette::ButtonText, BIgualar->isChecked() ? QColor(Qt::black) : QColor(Qt::gray));
    BIgualar->setPalette(pal);
    if (BIgualar->isChecked() && ultimo_)
        SeleccionarSemana(ultimo_, false);
}

// Reads the guards into the memory list in name order, disabled ones included, each of them
// ticked. The left joins keep guards that have no zone or no default service. The structure is
// created on the first call; later calls only empty the rows.
void TFormFiltroInformeSem::CrearTemporalOperarios()
{
    if (!tListaOp.activo())
        tListaOp.crear();
    else
        tListaOp.filas.clear();
    int leidos = 0;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select w.code, w.name, w.altcode, w.zone, w.disabled, z.name as zonename, w.defservice,"
                                                   " s.name as servicename, w.turns"
                                                   " from workers w"
                                                   " left join zones z on w.zone = z.code"
                                                   " left join services s on w.defservice = s.code"
                                                   " order by w.name"));
        while (Siguiente(q)) {
            // Counted before the row is built, so a row read but not added shows up in the
            // comparison after the loop.
            ++leidos;
            QVariantList fila;
            for (const DefinicionCampo& c : tListaOp.campos) {
                // "selected" exists only in memory. The other fields follow their declared type,
                // and a null code or shift becomes 0 through toInt.
                if (c.nombre == QLatin1String("selected"))
                    fila << true;
                else if (c.tipo.id() == QMetaType::Bool)
                    fila << BooleanoBD(q.value(c.nombre));
                else if (c.tipo.id() == QMetaType::QString)
                    fila << TextoBD(q.value(c.nombre));
                else
                    fila << q.value(c.nombre).toInt();
            }
            tListaOp.filas.append(fila);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en CrearTemporalOperarios:\r") + e.texto());
    }
    if (tListaOp.filas.size() < leidos)
        AlertaProgramacion(QStringLiteral("Alerta en CrearTemporalOperarios:\rImportados ") + QString::number(tListaOp.filas.size())
                           + QStringLiteral(" de ") + QString::number(leidos));
    modeloOp->setVerBajas(Check_baja->isChecked());
    modeloOp->recargar();
}

void TFormFiltroInformeSem::abrirCombos()
{
    // Offers only guards who have an assignment with a point (button above 0), and soloActivos
    // leaves out the disabled ones, whatever the state of Check_baja.
    filsem_LlenarCombo(combo_oper, db_,
                       QStringLiteral("select code, name, disabled from workers"
                                      " where code in (select distinct worker from assigns where button > 0) order by name"),
                       true, true);
    // Here the alternative code is both what is shown and what is compared, so two guards sharing
    // a code appear as one entry and are ticked together.
    filsem_LlenarCombo(combo_codoper, db_, QStringLiteral("select distinct altcode from workers where altcode is not null order by altcode"),
                       false);
    filsem_LlenarCombo(combo_ServOper, db_, QStringLiteral("select code, name from services order by name"), true);
}

// Replaces the ticks of the visible rows with the result of the current filters, so ticks set by
// hand there are lost. The conditions add up: with guard 12 and service 5 chosen, guard 12 is
// ticked only if 5 is the default service. Choices travel as bound values, in the same order as
// their question marks.
void TFormFiltroInformeSem::MarcarOperariosFiltrados()
{
    if (modeloOp->visibles() == 0)
        return;
    const int actual = gridOp->currentIndex().row();
    QString sql = QStringLiteral("select code from workers where code > 0");
    QVariantList valores;
    if (!Check_baja->isChecked())
        sql += QStringLiteral(" and disabled <> 'T'");
    if (combo_oper->currentIndex() > 0) {
        sql += QStringLiteral(" and code = ?");
        valores << combo_oper->currentData();
    }
    if (combo_codoper->currentIndex() > 0) {
        sql += QStringLiteral(" and altcode = ?");
        valores << combo_codoper->currentData();
    }
    if (combo_ServOper->currentIndex() > 0) {
        sql += QStringLiteral(" and defservice = ?");
        valores << combo_ServOper->currentData();
    }
    // The subquery has no date condition: a guard qualifies by having been given, at any time, a
    // shift with weekly control and more than 0 weekly hours.
    if (Check_horas_turno->isChecked())
        sql += QStringLiteral(" and code in ( select distinct worker from workerturns where turn in ("
                              " select code from turns where checkweektime = 'T' and weektime > 0 ) )");
    QSet<int> codigos;
    try {
        QSqlQuery q = Ejecutar(db_, sql, valores);
        while (Siguiente(q))
            codigos.insert(q.value(0).toInt());
    } catch (const ErrorBaseDatos& e) {
        // After a failed query the ticks stay as they were; going on with an empty or partial set
        // would untick guards without reason.
        AlertaProgramacion(QStringLiteral("Error en MarcarOperariosFiltrados:\r") + e.texto());
        return;
    }
    for (int v = 0; v < modeloOp->visibles(); ++v)
        modeloOp->marcar(v, codigos.contains(modeloOp->valor(v, QStringLiteral("code")).toInt()));
    // Puts the current row back after the marking, provided there was one and it still exists.
    if (actual >= 0 && actual < modeloOp->visibles())
        gridOp->setCurrentIndex(modeloOp->index(actual, 0));
    ContarOperariosSeleccionados();
}

// Counts ticks among the visible rows only, so a hidden disabled guard never adds to the figure.
// BConsultarClick relies on the returned number to refuse an empty selection.
int TFormFiltroInformeSem::ContarOperariosSeleccionados()
{
    int n = 0;
    for (int v = 0; v < modeloOp->visibles(); ++v)
        if (modeloOp->valor(v, QStringLiteral("selected")).toBool())
            ++n;
    LabelCuantosOp->setText(QString::asprintf("%d operarios selecc.", n));
    LabelCuantosOp->setProperty("Tag", n);
    return n;
}

void TFormFiltroInformeSem::SeleccionarTodos(bool marcar)
{
    sinCambios_ = true;
    for (QComboBox* c : {combo_oper, combo_codoper, combo_ServOper})
        c->setCurrentIndex(0);
    sinCambios_ = false;
    const int actual = gridOp->currentIndex().row();
    for (int v = 0; v < modeloOp->visibles(); ++v)
        modeloOp->marcar(v, marcar);
    if (actual >= 0 && actual < modeloOp->visibles())
        gridOp->setCurrentIndex(modeloOp->index(actual, 0));
    ContarOperariosSeleccionados();
}

// Shows or hides the disabled guards and then filters again. When hiding, the ticks are removed
// directly in the rows of tListaOp, because marcar works by visible position and can no longer
// reach those guards.
void TFormFiltroInformeSem::VerBajas()
{
    modeloOp->setVerBajas(Check_baja->isChecked());
    modeloOp->recargar();
    // A disabled guard that is hidden again takes no part.
    if (!Check_baja->isChecked())
        for (int i = 0; i < tListaOp.filas.size(); ++i)
            if (tListaOp.filas[i].value(tListaOp.indiceCampo(QStringLiteral("disabled"))).toBool())
                tListaOp.filas[i][tListaOp.indiceCampo(QStringLiteral("selected"))] = false;
    MarcarOperariosFiltrados();
    // MarcarOperariosFiltrados returns before counting when no row is visible or its query fails;
    // this call keeps the label right in those cases.
    ContarOperariosSeleccionados();
}

// Moves to the first visible guard whose name starts with the text, ignoring case. When none
// matches, or the text is empty, the current row stays where it was.
void TFormFiltroInformeSem::BuscarNombre(const QString& texto)
{
    if (texto.isEmpty())
        return;
    for (int v = 0; v < modeloOp->visibles(); ++v)
        if (modeloOp->valor(v, QStringLiteral("name")).toString().startsWith(texto, Qt::CaseInsensitive)) {
            // Column 1 is the name, second in the column list given to the model in the
            // constructor.
            gridOp->setCurrentIndex(modeloOp->index(v, 1));
            return;
        }
}

// Accepts the dialog only with at least one guard ticked and a start not later than the end;
// otherwise the window stays open with its values.
void TFormFiltroInformeSem::BConsultarClick()
{
    if (ContarOperariosSeleccionados() == 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay ningún %s seleccionado.\rRevise los valores de filtrado.\r\r"
                                                     "Debe marcar algún %s para poder realizar la consulta."))
                           .replace(QStringLiteral("%s"), QStringLiteral("operario")),
                       1, 0);
        return;
    }
    if (diaini->Date() > diafin->Date()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Las fechas introducidas son incorrectas.")), 1, 0);
        diaini->setFocus();
        return;
    }
    const qint64 dias = diaini->Date().daysTo(diafin->Date());
    // daysTo leaves one end out, so whole weeks give 7 × n - 1: eight weeks are 55 and pass, nine
    // are 62 and need confirmation. Any answer other than 6 returns to the window.
    if (dias > 60) {
        const QString texto = TextoTraducido(QStringLiteral("Las fechas introducidas requieren procesar gran cantidad de información (%d días).\r"
                                                            "¿Está seguro de que son correctas?"))
                                  .replace(QStringLiteral("%d"), QString::number(dias));
        if (MostrarMensaje(texto, 1, 1) != 6)
            return;
    }
    accept();
}

// Restores the position and choices of the last use. It runs before the guard list is loaded, so
// nothing here may depend on the list.
void TFormFiltroInformeSem::cargarValores()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a stored "Left" there is no position to restore, and the window keeps its default
    // place.
    if (ini.existeClave(kFiltroSemSeccion, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kFiltroSemSeccion);
    // Both boxes react to toggled, which setChecked emits too; blocking it prevents VerBajas and
    // the filter from running on a list not yet loaded.
    Check_baja->blockSignals(true);
    Check_horas_turno->blockSignals(true);
    Check_baja->setChecked(ini.leerBool(kFiltroSemSeccion, QStringLiteral("Check_baja"), false));
    Check_horas_turno->setChecked(ini.leerBool(kFiltroSemSeccion, QStringLiteral("Check_horas_turno"), false));
    Check_baja->blockSignals(false);
    Check_horas_turno->blockSignals(false);
    BIgualar->setChecked(ini.leerBool(kFiltroSemSeccion, QStringLiteral("BIgualar"), true));
    // A missing or unreadable date is invalid and leaves diaini as the constructor set it. The end
    // date is not stored.
    const QDate d = QDate::fromString(ini.leer(kFiltroSemSeccion, QStringLiteral("diaini")), Qt::ISODate);
    if (d.isValid())
        diaini->SetDate(d);
}

void TFormFiltroInformeSem::guardarValores()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kFiltroSemSeccion);
    ini.escribirBool(kFiltroSemSeccion, QStringLiteral("Check_baja"), Check_baja->isChecked());
    ini.escribirBool(kFiltroSemSeccion, QStringLiteral("Check_horas_turno"), Check_horas_turno->isChecked());
    ini.escribirBool(kFiltroSemSeccion, QStringLiteral("BIgualar"), BIgualar->isChecked());
    ini.escribir(kFiltroSemSeccion, QStringLiteral("diaini"), diaini->Date().toString(Qt::ISODate));
    ini.guardar();
}

// accept and reject both end here, so the settings are saved on "Cancelar" as well as on
// "Consultar", and before the base class closes the window.
void TFormFiltroInformeSem::done(int r)
{
    guardarValores();
    QDialog::done(r);
}

// ---------------------------------------------------------------- the weekly guard report

QString InformeSemanalOperarios(QWidget* propietario)
{
    // Produces the report in stages: dialog, presence analysis into pres_pun, one row per guard
    // and day in pres_dia, one per week in seguim_semana, and finally the workbook. Returns what
    // EnviarAExcel gives, or an empty string if the dialog is cancelled, there are no presences or
    // an error occurs.
    QDate desde, hasta;
    bool soloConHoras = false;
    {
        TFormFiltroInformeSem f(ConexionPrincipal(), propietario);
        if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
            return {};
        // Copied out here because the dialog is destroyed at the end of this block, before the
        // analysis starts.
        desde = f.Inicio();
        hasta = f.Fin();
        soloConHoras = f.Check_horas_turno->isChecked();
    }
    CrearTablaPresDia();
    {
        // The presence window is never shown; it is used for its analysis, which leaves the
        // presences in pres_pun. The insert after this block groups them by day and guard, skips
        // guard codes of 0 or less, and adds travel time only from rows whose considerartraslado
        // is 1.
        TFormPresencia presencia(propietario);
        TFormFiltroPresencia* filtro = presencia.Filtro();
        filtro->editfechaI->setDate(desde);
        filtro->horai->setTime(QTime(0, 0, 0));
        filtro->editfechaF->setDate(hasta);
        // The end time reaches the last second of the day; with 00:00:00 the final Sunday would be
        // left out.
        filtro->horaf->setTime(QTime(23, 59, 59));
        presencia.AnalizarPresencias();
        presencia.close();
    }
    // The day figures of each guard from the analysis's presences.
    EjecutarSqlTemporal(QStringLiteral(
        "insert into pres_dia (dia, Operario, NombreOperario, CodigoOperario, ServicioDefecto, presencia, traslado, considerarTraslado,"
        " Turno, nombreTurno, min_horas, max_horas)"
        " select dia, operario, max(nombreoperario), max(codigooperario), max(serviciodefecto), sum(coalesce(presencia, 0)),"
        " sum(case when considerartraslado = 1 then coalesce(traslado, 0) else 0 end), max(coalesce(considerartraslado, 0)),"
        " max(coalesce(turno, 0)), max(nombreturno), max(min_horas), max(max_horas)"
        " from pres_pun where operario > 0 group by dia, operario"));
    QSqlDatabase trabajo = BaseTemporal();
    for (const char* s : {"alter table pres_dia add semana integer", "alter table pres_dia add descsemana char(30)",
                          "alter table pres_dia add horas float"}) {
        // Each statement has its own try, so one that fails, as when the column already exists,
        // does not stop the next.
        try {
            Ejecutar(trabajo, QString::fromLatin1(s));
        } catch (const ErrorBaseDatos&) {
        }
    }
    // Weekly hours by shift code, only for shifts with weekly control; a shift not in this table
    // counts as having no hours to meet.
    QHash<int, double> horasTurno;
    QString sqlActual;
    try {
        QSqlQuery t = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, weektime from turns where checkweektime = 'T'"));
        while (Siguiente(t))
            horasTurno.insert(t.value(0).toInt(), t.value(1).toDouble());
        QSqlQuery filas = Ejecutar(trabajo, QStringLiteral("select rowid, dia, Turno from pres_dia"));
        // The changes are gathered first and written after the loop, so pres_dia is not modified
        // while it is still being read. The rowid ties each change to its row.
        QList<QVariantList> cambios;
        while (Siguiente(filas)) {
            const QDate dia = FechaTrabajo(filas.value(1));
            QDateTime lunes, domingo;
            const int semana = SemanaDeFecha(lunes, domingo, QDateTime(dia, QTime(0, 0)));
            const QString desc = lunes.toString(QStringLiteral("dd/MM/yy")) + QLatin1Char(' ') + TextoTraducido(QStringLiteral("a"))
                                 + QLatin1Char(' ') + domingo.toString(QStringLiteral("dd/MM/yy"));
            const int turno = filas.value(2).toInt();
            // Dividing by 24 turns hours into days, the scale on which presence is compared: 40
            // hours become about 1.667. Without a controlled shift the value is null, and the
            // t_horas > 0 conditions further on pass over that week.
            const QVariant horas = turno > 0 && horasTurno.contains(turno) ? QVariant(horasTurno.value(turno) / 24.0) : QVariant();
            cambios << QVariantList{semana, desc, horas, filas.value(0)};
        }
        // No presences in the range: it ends here with an empty result and no workbook.
        if (cambios.isEmpty())
            return {};
        for (const QVariantList& c : std::as_const(cambios))
            EjecutarSqlTemporal(QStringLiteral("update pres_dia set semana = ?, descsemana = ?, horas = ? where rowid = ?"), c);
        CrearTablaSeguimSemana();
        // The order matters: the insert creates the weekly totals that the updates read. Taking 40
        // hours as the target, 40 present give "Cumple"; 38 present plus 3 of travel reach 41 and
        // give "Revisar"; 35 plus 3 stay at 38 and give "No cumple". In the second case p_sin_tdo
        // is 0.95 and p_desv_sin_tdo is -0.05. The t_horas > 0 condition also prevents dividing by
        // zero, and weeks without hours keep no verdict from these steps.
        const QStringList pasos{
            QStringLiteral("insert into seguim_semana (semana, descsemana, operario, nombre, t_horas, t_presencia, t_traslado,"
                           " t_total, considerartraslado)"
                           " select semana, descsemana, operario, nombreoperario as nombre, horas as t_horas,"
                           " sum(presencia) as t_presencia, sum(traslado) as t_traslado, sum(presencia + traslado) as t_total,"
                           " considerartraslado"
                           " from pres_dia"
                           " group by semana, descsemana, operario, nombreoperario, horas, considerartraslado"),
            QStringLiteral("update seguim_semana set p_sin_tdo = t_presencia / t_horas, p_con_tdo = t_total / t_horas,"
                           " t_desv_sin_tdo = t_presencia - t_horas, t_desv_con_tdo = t_total - t_horas,"
                           " p_desv_sin_tdo = (t_presencia - t_horas)/t_horas, p_desv_con_tdo = (t_total - t_horas)/t_horas"
                           " where t_horas > 0"),
            QStringLiteral("update seguim_semana set resultado = 'Cumple' where t_horas > 0 and t_presencia >= t_horas"),
            QStringLiteral("update seguim_semana set resultado = 'Revisar' where t_horas > 0 and t_presencia < t_horas and t_total >= t_horas"),
            QStringLiteral("update seguim_semana set resultado = 'No cumple' where t_horas > 0 and t_total < t_horas"),
        };
        for (const QString& s : pasos) {
            // Noted before running, so the alert in the catch blocks can show the statement that
            // failed.
            sqlActual = s;
            Ejecutar(trabajo, s);
        }
        // With soloConHoras, weeks without hours to meet are left out of the sheet, though they
        // remain in seguim_semana.
        sqlActual = QStringLiteral("select nombre as Operario, semana, descsemana as periodo,"
                                   " t_horas, t_presencia, t_traslado, t_total, p_sin_tdo, p_con_tdo, resultado,"
                                   " t_desv_sin_tdo, p_desv_sin_tdo,"
                                   " t_desv_con_tdo, p_desv_con_tdo"
                                   " from seguim_semana")
                    + (soloConHoras ? QStringLiteral(" where t_horas > 0") : QString()) + QStringLiteral(" order by nombre, semana");
        // Reads through the work connection because seguim_semana lives in the local work
        // database, not in the main one.
        TConjuntoDatos consulta(nullptr, sqlActual, kConexionTrabajo);
        return EnviarAExcel(consulta, TextoTraducido(QStringLiteral("Informe Semanal de los Operarios")), false, false, {}, {}, {},
                            QStringLiteral("t_total, resultado"));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto() + QStringLiteral("\r") + sqlActual);
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()) + QStringLiteral("\r") + sqlActual);
    }
    // Reached only after an error already shown by one of the alerts above; the empty text tells
    // the caller that there is no workbook.
    return {};
}
