/*
 * Modal dialog that picks a set of contracts, runs the follow-up engine over them and shows the
 * resulting report. A change in the filter recounts the matching contracts in Cuantos, and a run
 * starts by turning the same choices into one filter for contracts and one for their lines. The
 * engine runs inside the click handler and lets window events in as it reports progress, so
 * ejecutando and cancelando decide what the buttons and the closing of the window may do
 * meanwhile. When uncontrato is positive the filter is bypassed and that contract alone is
 * followed up. Ticks, forecast days and window position are kept in the program's ini file between
 * openings.
 */
#include "kormant/masterdata/form_filtro_seguimiento.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/informes_contratos.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace {

// Ini section shared by restaurar and guardar, for the ticks and days as well as the window
// position.
const QString kSeccionFiltroSeguim = QStringLiteral("FormFiltroSeguimiento");

QVariant ValorComboSeguim(const QComboBox* c)
{
    return c->currentIndex() > 0 ? c->currentData() : QVariant();
}

}  // namespace

// hoy is fixed here, so the count, the run and the report work with one date even if the window
// stays open past midnight. The order matters: controls must exist before restaurar ticks them,
// and aplicarHabilitacion is called outright because toggled is emitted only by boxes whose tick
// really changes.
TFormFiltroSeguimiento::TFormFiltroSeguimiento(QSqlDatabase db, QWidget* parent, QSqlDatabase trabajo)
    : QDialog(parent), hoy(QDate::currentDate()), db_(db), trabajo_(trabajo)
{
    setObjectName(QStringLiteral("FormFiltroSeguimiento"));
    setWindowTitle(QStringLiteral("Seguimiento de contratos"));
    crearControles();
    // Held as a replaceable function; BSeguimientoClick skips the display when it is empty.
    mostrarInforme = [this](TMotorInforme& m) { MostrarVistaPreviaModal(m, this); };
    restaurar();
    aplicarHabilitacion();
    cargarListas();
    try {
        Todos = ValorUnico(db_, QStringLiteral("select count(*)\nfrom contracts c\njoin clients d on c.client = d.code\n"
                                               "where c.code > 0\nand c.active = 'T'\nand d.disabled = 'F'"))
                    .toInt();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormFiltroSeguimiento:\r") + e.texto());
    }
    ConstruirFiltroContratos();
}

TFormFiltroSeguimiento::~TFormFiltroSeguimiento() = default;

// Initial values are set before the signals are connected, so building the window neither counts
// contracts nor changes the enabled state. Keep that order when adding a control: the slots use
// members that are created further down.
void TFormFiltroSeguimiento::crearControles()
{
    auto* raiz = new QVBoxLayout(this);
    Panel_filtro = new QWidget(this);
    Panel_filtro->setObjectName(QStringLiteral("Panel_filtro"));
    auto* g = new QGridLayout(Panel_filtro);
    // Builds one filter row and hands back its label through lab when the caller needs it later;
    // the two altcode labels take their text from the configuration and are reused in the report
    // heading.
    auto combo = [&](const char* nombre, const QString& etiqueta, int fila, QLabel** lab = nullptr) {
        auto* c = new QComboBox(Panel_filtro);
        c->setObjectName(QString::fromLatin1(nombre));
        auto* l = new QLabel(etiqueta, Panel_filtro);
        if (lab)
            *lab = l;
        g->addWidget(l, fila, 0);
        g->addWidget(c, fila, 1);
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] {
            pintarCombo(c);
            ConstruirFiltroContratos();
        });
        return c;
    };
    combo_zonas = combo("combo_zonas", QStringLiteral("Zona"), 0);
    combo_clientes = combo("combo_clientes", QStringLiteral("Cliente"), 1);
    combo_codcli = combo("combo_codcli", Configuracion().Edit_codigo_cli, 2, &Label_codcli);
    combo_operarios = combo("combo_operarios", QStringLiteral("Operario"), 3);
    combo_codoper = combo("combo_codoper", Configuracion().Edit_codigo_op, 4, &Label_codoper);
    combo_servicios = combo("combo_servicios", QStringLiteral("Servicio"), 5);
    Check_soloactivos = new QCheckBox(QStringLiteral("Descartar contratos ya vencidos"), Panel_filtro);
    Check_soloactivos->setObjectName(QStringLiteral("Check_soloactivos"));
    Check_soloactivos->setChecked(true);
    g->addWidget(Check_soloactivos, 6, 0, 1, 2);
    connect(Check_soloactivos, &QCheckBox::toggled, this, [this] { ConstruirFiltroContratos(); });
    Label_cuantos = new QLabel(Panel_filtro);
    Label_cuantos->setObjectName(QStringLiteral("Label_cuantos"));
    g->addWidget(Label_cuantos, 7, 0, 1, 2);
    g->setRowStretch(8, 1);
    // The filter and the information wanted side by side: one above the
    // other they are taller than a 768-pixel screen.
    auto* columnas = new QHBoxLayout;
    columnas->addWidget(Panel_filtro, 1);
    raiz->addLayout(columnas);

    auto* grupo = new QGroupBox(QStringLiteral("¿Qué información desea obtener?"), this);
    auto* v = new QVBoxLayout(grupo);
    // sangria is the nesting level, 20 pixels each: Check_margen_presup at level 2 gets a left
    // margin of 40. Each box made here refreshes the enabled state of the whole group when
    // toggled.
    auto check = [&](const char* nombre, const QString& texto, bool marcado, int sangria = 0) {
        auto* c = new QCheckBox(texto, grupo);
        c->setObjectName(QString::fromLatin1(nombre));
        c->setChecked(marcado);
        c->setContentsMargins(sangria * 20, 0, 0, 0);
        v->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this] { aplicarHabilitacion(); });
        return c;
    };
    Check_pasado = check("Check_pasado", QStringLiteral("Pasado de los servicios (trabajo hasta ahora)"), true);
    Check_solo_si = check("Check_solo_si", QStringLiteral("Solo visitas realizadas"), false, 1);
    Check_solo_no = check("Check_solo_no", QStringLiteral("Solo visitas no realizadas"), false, 1);
    Check_presente = check("Check_presente", QStringLiteral("Estado actual de los servicios"), true);
    Check_costes = check("Check_costes", QStringLiteral("Mostrar costes"), true, 1);
    Check_costes_traslados = check("Check_costes_traslados", QStringLiteral("Imputar costes de traslados"), true, 2);
    Check_resumen_cont = check("Check_resumen_cont", QStringLiteral("Mostrar resumen general de cada contrato"), false, 1);
    Check_renta = check("Check_renta", QStringLiteral("Calcular margen"), true, 1);
    Check_margen_presup = check("Check_margen_presup", QStringLiteral("Por importe presupuestado"), true, 2);
    Check_margen_real = check("Check_margen_real", QStringLiteral("Por trabajo realizado"), false, 2);
    Check_futuro = check("Check_futuro", QStringLiteral("Previsión de trabajo (visitas previstas)"), true);
    auto* h = new QHBoxLayout;
    Check_futuro_dias = new QCheckBox(QStringLiteral("Previsión para los próximos"), grupo);
    Check_futuro_dias->setObjectName(QStringLiteral("Check_futuro_dias"));
    connect(Check_futuro_dias, &QCheckBox::toggled, this, [this] { aplicarHabilitacion(); });
    dias_futuro = new QSpinBox(grupo);
    dias_futuro->setObjectName(QStringLiteral("dias_futuro"));
    dias_futuro->setRange(1, 90);
    dias_futuro->setValue(30);
    dias_futuro->setSuffix(QStringLiteral(" días"));
    // The days also move the latest start date accepted by Check_soloactivos, so a change here
    // needs a new count and not just a new report option.
    connect(dias_futuro, &QSpinBox::valueChanged, this, [this] { ConstruirFiltroContratos(); });
    h->addWidget(Check_futuro_dias);
    h->addWidget(dias_futuro);
    v->addLayout(h);
    Check_futuro_servicio = check("Check_futuro_servicio", QStringLiteral("Próxima visita de cada servicio"), true, 1);
    Check_salto = check("Check_salto", QStringLiteral("Un contrato por página"), true);
    Check_periodos = check("Check_periodos", QStringLiteral("Agrupar las visitas por periodos"), true);
    Check_empezados_si = check("Check_empezados_si", QStringLiteral("Solo servicios empezados"), false);
    Check_empezados_si->hide();
    v->addStretch(1);
    columnas->addWidget(grupo, 1);

    // Exclusive pairs: ticking one unticks the other; the margin choice
    // always keeps one ticked.
    connect(Check_solo_si, &QCheckBox::toggled, this, [this](bool on) { if (on) Check_solo_no->setChecked(false); });
    connect(Check_solo_no, &QCheckBox::toggled, this, [this](bool on) { if (on) Check_solo_si->setChecked(false); });
    // The two connections do not call each other endlessly, because setChecked emits toggled only
    // on a real change. Unticking Check_margen_presup ticks Check_margen_real, whose slot then
    // asks for a state that already holds.
    connect(Check_margen_presup, &QCheckBox::toggled, this, [this](bool on) { Check_margen_real->setChecked(!on); });
    connect(Check_margen_real, &QCheckBox::toggled, this, [this](bool on) { Check_margen_presup->setChecked(!on); });
    connect(Check_futuro_dias, &QCheckBox::toggled, this, [this](bool on) { if (on) Check_futuro_servicio->setChecked(false); });
    connect(Check_futuro_servicio, &QCheckBox::toggled, this, [this](bool on) { if (on) Check_futuro_dias->setChecked(false); });

    progreso = new QProgressBar(this);
    progreso->setObjectName(QStringLiteral("progreso"));
    progreso->hide();
    raiz->addWidget(progreso);
    Label_cancelado = new QLabel(QStringLiteral("SEGUIMIENTO CANCELADO"), this);
    Label_cancelado->setObjectName(QStringLiteral("Label_cancelado"));
    Label_cancelado->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    Label_cancelado->hide();
    raiz->addWidget(Label_cancelado);
    auto* botones = new QHBoxLayout;
    BSeguimiento = new QPushButton(QStringLiteral("Realizar seguimiento"), this);
    BSeguimiento->setObjectName(QStringLiteral("BSeguimiento"));
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    botones->addStretch();
    botones->addWidget(BSeguimiento);
    botones->addWidget(BSalir);
    raiz->addLayout(botones);
    connect(BSeguimiento, &QPushButton::clicked, this, [this] { BSeguimientoClick(); });
    connect(BSalir, &QPushButton::clicked, this, [this] { BSalirClick(); });
}

// Yellow marks a combo that is restricting the selection. For entry 0 the colours are read from
// the dialog's palette, not the combo's own, which may still hold the yellow of the previous
// choice.
void TFormFiltroSeguimiento::pintarCombo(QComboBox* c)
{
    QPalette p = c->palette();
    p.setColor(QPalette::Button, c->currentIndex() > 0 ? QColor(Qt::yellow) : palette().color(QPalette::Window));
    p.setColor(QPalette::Base, c->currentIndex() > 0 ? QColor(Qt::yellow) : palette().color(QPalette::Base));
    c->setPalette(p);
}

// Only enables and disables; ticks stay as they were, so a choice comes back when its parent box
// is ticked again. Code that reads a dependent box must therefore test isEnabled as well as
// isChecked, as OpcionesInforme does.
void TFormFiltroSeguimiento::aplicarHabilitacion()
{
    const bool pasado = Check_pasado->isChecked();
    Check_solo_si->setEnabled(pasado);
    Check_solo_no->setEnabled(pasado);
    Check_periodos->setEnabled(pasado);
    const bool presente = Check_presente->isChecked();
    Check_costes->setEnabled(presente);
    Check_costes_traslados->setEnabled(presente && Check_costes->isChecked());
    Check_resumen_cont->setEnabled(presente);
    Check_renta->setEnabled(presente);
    // Read after Check_renta has been updated just above, so the dependency passes down two
    // levels: with Check_presente unticked, Check_renta is disabled and both margin boxes follow,
    // even if Check_renta keeps its tick.
    const bool margen = Check_renta->isEnabled() && Check_renta->isChecked();
    Check_margen_presup->setEnabled(margen);
    Check_margen_real->setEnabled(margen);
    const bool futuro = Check_futuro->isChecked();
    dias_futuro->setEnabled(futuro);
    Check_futuro_dias->setEnabled(futuro);
    Check_futuro_servicio->setEnabled(futuro);
}

// Fills the six combos from one table. porCodigo tells the two query shapes apart: code and name,
// where the name is shown and the code kept as data, or a single altcode column used for both. A
// failed query is reported and the loop goes on with the next combo.
void TFormFiltroSeguimiento::cargarListas()
{
    const struct {
        QComboBox* combo;
        const char* vacio;
        const char* sql;
        bool porCodigo;
    } listas[] = {
        {combo_zonas, "(Todas)", "select code, name\nfrom zones\norder by name", true},
        {combo_clientes, "(Todos)",
         "select code, name\nfrom clients \nwhere code in (select client from assigns where button > 0) \nand disabled = 'F'\norder by name", true},
        {combo_codcli, "(Todos)", "select distinct altcode\nfrom clients\nwhere altcode is not null\norder by altcode", false},
        {combo_operarios, "(Todos)",
         "select code, name, disabled\nfrom workers\nwhere code in (select distinct worker from assigns where reader > 0) \n"
         "and disabled = 'F'\norder by name",
         true},
        {combo_codoper, "(Todos)", "select distinct altcode\nfrom workers\nwhere altcode is not null\norder by altcode", false},
        {combo_servicios, "(Todos)", "select code, name\nfrom services\norder by name", true},
    };
    for (const auto& l : listas) {
        // Adding the first item moves the index from -1 to 0, which would launch a count for each
        // combo. With the signals blocked the constructor counts once at the end, and pintarCombo
        // has to be called by hand below.
        const QSignalBlocker b(l.combo);
        l.combo->clear();
        l.combo->addItem(QString::fromLatin1(l.vacio));
        try {
            QSqlQuery q = Ejecutar(db_, QString::fromLatin1(l.sql));
            while (Siguiente(q)) {
                if (l.porCodigo)
                    l.combo->addItem(TextoBD(q.value(1)), q.value(0).toInt());
                else
                    l.combo->addItem(TextoBD(q.value(0)), TextoBD(q.value(0)));
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormFiltroSeguimiento:\r") + e.texto());
        }
        pintarCombo(l.combo);
    }
}

// Keys missing from the ini leave the defaults set in crearControles. Signals stay connected
// during the restore, so the exclusive pairs also correct contradictory stored values.
void TFormFiltroSeguimiento::restaurar()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString& s = kSeccionFiltroSeguim;
    const struct {
        QCheckBox* c;
        const char* clave;
    } checks[] = {
        {Check_costes, "Check_costes.Checked"},         {Check_costes_traslados, "Check_costes_traslados.Checked"},
        {Check_solo_no, "Check_solo_no.Checked"},       {Check_solo_si, "Check_solo_si.Checked"},
        {Check_salto, "Check_salto.Checked"},           {Check_futuro, "Check_futuro.Checked"},
        {Check_pasado, "Check_pasado.Checked"},         {Check_presente, "Check_presente.Checked"},
        {Check_periodos, "Check_periodos.Checked"},     {Check_renta, "Check_renta.Checked"},
        {Check_empezados_si, "Check_empezados_si.Checked"}, {Check_futuro_dias, "Check_futuro_dias.Checked"},
        {Check_futuro_servicio, "Check_futuro_servicio.Checked"}, {Check_resumen_cont, "Check_resumen_cont.Checked"},
        {Check_margen_presup, "Check_margen_presup.Checked"}, {Check_margen_real, "Check_margen_real.Checked"},
    };
    // Later rows win over earlier ones. If both margin keys are stored as false, unticking
    // Check_margen_presup ticks Check_margen_real, and unticking that one ticks
    // Check_margen_presup again, so one remains. If Check_solo_no and Check_solo_si are both
    // stored as true, the second unticks the first.
    for (const auto& c : checks)
        if (ini.existeClave(s, QString::fromLatin1(c.clave)))
            c.c->setChecked(ini.leerBool(s, QString::fromLatin1(c.clave), c.c->isChecked()));
    // The spin box clamps to its range of 1 to 90, so a stored 200 becomes 90. A value other than
    // 30 triggers a count while the combos are still empty, which is harmless because index -1
    // adds no condition.
    if (ini.existeClave(s, QStringLiteral("dias_futuro.Position")))
        dias_futuro->setValue(ini.leerEntero(s, QStringLiteral("dias_futuro.Position"), 30));
    // Centred with the size its contents take, not the few pixels of a
    // window not yet laid out (which left its lower half off the screen).
    adjustSize();
    RestaurarPosicionVentana(this, ini, s);
}

// The table must name the same boxes and keys as the one in restaurar; a box present in only one
// of them would not keep its state between openings.
void TFormFiltroSeguimiento::guardar()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString& s = kSeccionFiltroSeguim;
    const struct {
        QCheckBox* c;
        const char* clave;
    } checks[] = {
        {Check_costes, "Check_costes.Checked"},         {Check_costes_traslados, "Check_costes_traslados.Checked"},
        {Check_solo_no, "Check_solo_no.Checked"},       {Check_solo_si, "Check_solo_si.Checked"},
        {Check_salto, "Check_salto.Checked"},           {Check_futuro, "Check_futuro.Checked"},
        {Check_pasado, "Check_pasado.Checked"},         {Check_presente, "Check_presente.Checked"},
        {Check_periodos, "Check_periodos.Checked"},     {Check_renta, "Check_renta.Checked"},
        {Check_empezados_si, "Check_empezados_si.Checked"}, {Check_futuro_dias, "Check_futuro_dias.Checked"},
        {Check_futuro_servicio, "Check_futuro_servicio.Checked"}, {Check_resumen_cont, "Check_resumen_cont.Checked"},
        {Check_margen_presup, "Check_margen_presup.Checked"}, {Check_margen_real, "Check_margen_real.Checked"},
    };
    for (const auto& c : checks)
        ini.escribirBool(s, QString::fromLatin1(c.clave), c.c->isChecked());
    ini.escribirEntero(s, QStringLiteral("dias_futuro.Position"), dias_futuro->value());
    GuardarPosicionVentana(this, ini, s);
    ini.guardar();
}

// uncontrato is assigned after the constructor has run, so the single-contract look is applied
// when the window is shown. Only the filter panel is disabled; the choice of information stays
// available.
void TFormFiltroSeguimiento::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (uncontrato > 0) {
        Panel_filtro->setEnabled(false);
        Label_cuantos->setText(QStringLiteral("%1 contratos selecc.").arg(1));
    }
}

// Recounts the contracts that match the controls and stores the result in Cuantos, which
// FiltrosSeguimiento later relies on. The conditions are written twice, here with the alias c and
// there without it, so a new filter must be added in both or the number shown will differ from the
// contracts followed up.
void TFormFiltroSeguimiento::ConstruirFiltroContratos()
{
    if (!Label_cuantos || !dias_futuro)
        return;
    if (uncontrato > 0) {
        Cuantos = 1;
        Label_cuantos->setText(QStringLiteral("%1 contratos selecc.").arg(1));
        return;
    }
    // The same clauses as the run, over the alias c.
    TFiltroSQL f;
    // Also guarantees that f.texto is not empty: the query below ends in "and " followed by that
    // text and would not parse with nothing after it.
    f.y(QStringLiteral("c.active = 'T'"));
    if (QVariant z = ValorComboSeguim(combo_zonas); z.isValid())
        f.y(QStringLiteral("c.zone = ?"), {z});
    if (QVariant v = ValorComboSeguim(combo_clientes); v.isValid())
        f.y(QStringLiteral("c.client = ?"), {v});
    if (QVariant v = ValorComboSeguim(combo_codcli); v.isValid())
        f.y(QStringLiteral("c.client in (select code from clients where altcode = ?)"), {v});
    if (QVariant v = ValorComboSeguim(combo_operarios); v.isValid())
        f.y(QStringLiteral("c.code in (select distinct contract from contrdet where worker = ?)"), {v});
    if (QVariant v = ValorComboSeguim(combo_codoper); v.isValid())
        f.y(QStringLiteral("c.code in (select distinct contract from contrdet join workers on contrdet.worker = workers.code "
                           "where workers.altcode = ?)"),
            {v});
    if (QVariant v = ValorComboSeguim(combo_servicios); v.isValid())
        f.y(QStringLiteral("c.code in (select distinct contract from contrdet where service = ?)"), {v});
    // The text starts with a closing bracket missing its opening one and ends the other way round,
    // so it counts on TFiltroSQL putting brackets around each clause. With hoy at 1 March and 30
    // days, it keeps contracts that start by 31 March and end after 1 March or have no end date;
    // one ending on 1 March itself is left out.
    if (Check_soloactivos->isChecked())
        f.y(QStringLiteral("c.dini <= ?) and (c.dend > ? or c.dend is null) and (c.expired = 'F'"),
            {hoy.addDays(dias_futuro->value()), hoy});
    const QString sql = QStringLiteral("select count(*)\nfrom contracts c\njoin clients d on c.client = d.code\n"
                                       "where c.code > 0\nand c.active = 'T'\nand d.disabled = 'F'\nand ")
                        + f.texto;
    BSeguimiento->setEnabled(false);
    try {
        Cuantos = ValorUnico(db_, sql, f.valores).toInt();
        if (Todos < 0)
            Todos = Cuantos;
        Label_cuantos->setText(QStringLiteral("%1 contratos selecc.").arg(Cuantos));
    } catch (const ErrorBaseDatos& e) {
        const QString t = QStringLiteral("Error en el filtrado de los contratos.\rMotivo: %1").arg(e.texto());
        if (EsModoDesarrollo())
            AlertaProgramacion(t + QStringLiteral("\r\r") + sql);
    }
    // Events are handled during a run, so a control changed then can reach this point; the run
    // button must stay disabled until that run ends.
    BSeguimiento->setEnabled(!ejecutando);
}

// Builds c for contracts and s for their lines; both are emptied first. Zone and client narrow
// only c, while worker and service go into both: choosing worker 7 selects contracts with some
// line of that worker and then only the lines of worker 7. Returns false when nothing matches or
// the user declines; with preguntar false no message appears. It uses the Cuantos of the last
// count and does not query again.
bool TFormFiltroSeguimiento::FiltrosSeguimiento(TFiltroSQL& c, TFiltroSQL& s, bool preguntar)
{
    c = TFiltroSQL();
    s = TFiltroSQL();
    // A single contract skips the count, the question and the other conditions, and s stays empty
    // so that its lines are not narrowed.
    if (uncontrato > 0) {
        c.y(QStringLiteral("code = ?"), {uncontrato});
        return true;
    }
    if (Cuantos < 1) {
        if (preguntar)
            MostrarMensaje(QStringLiteral("No hay ningún registro que cumpla el filtro establecido."), 1, 0);
        return false;
    }
    // Asked only for large selections: 250 out of 250 asks, but 8 out of 8 goes straight on.
    if (preguntar && Cuantos == Todos && Cuantos > 10
        && MostrarMensaje(QStringLiteral("Ha seleccionado todos los contratos para el seguimiento.\rEsto puede requerir "
                                         "demasiado tiempo.\r\r¿Está seguro?"),
                          2, 1)
               != RespuestaMensaje::Si)
        return false;
    c.y(QStringLiteral("active = 'T'"));
    s.y(QStringLiteral("contract > 0"));
    if (QVariant z = ValorComboSeguim(combo_zonas); z.isValid())
        c.y(QStringLiteral("zone = ?"), {z});
    if (QVariant v = ValorComboSeguim(combo_clientes); v.isValid())
        c.y(QStringLiteral("client = ?"), {v});
    if (QVariant v = ValorComboSeguim(combo_codcli); v.isValid())
        c.y(QStringLiteral("client in (select code from clients where altcode = ?)"), {v});
    if (QVariant v = ValorComboSeguim(combo_operarios); v.isValid()) {
        c.y(QStringLiteral("code in (select distinct contract from contrdet where worker = ?)"), {v});
        s.y(QStringLiteral("worker = ?"), {v});
    }
    if (QVariant v = ValorComboSeguim(combo_codoper); v.isValid()) {
        c.y(QStringLiteral("code in (select distinct contract from contrdet join workers on contrdet.worker = workers.code "
                           "where workers.altcode = ?)"),
            {v});
        s.y(QStringLiteral("worker in (select code from workers where altcode = ?)"), {v});
    }
    if (QVariant v = ValorComboSeguim(combo_servicios); v.isValid()) {
        c.y(QStringLiteral("code in (select distinct contract from contrdet where contrdet.service = ?)"), {v});
        s.y(QStringLiteral("service = ?"), {v});
    }
    if (Check_soloactivos->isChecked())
        c.y(QStringLiteral("dini <= ?) and (dend > ? or dend is null) and (expired = 'F'"), {hoy.addDays(dias_futuro->value()), hoy});
    return true;
}

// Turns the boxes into report options. A disabled box counts as unticked, so Check_costes left
// ticked under an unticked Check_presente gives mostrarCostes false. The title comes from the
// window, so a caller's own title reaches the report too.
TOpcionesInformeSeguimiento TFormFiltroSeguimiento::OpcionesInforme() const
{
    auto cuenta = [](const QCheckBox* c) { return c->isEnabled() && c->isChecked(); };
    TOpcionesInformeSeguimiento o;
    o.pasado = cuenta(Check_pasado);
    o.presente = cuenta(Check_presente);
    o.futuro = cuenta(Check_futuro);
    o.periodos = true;
    o.empezados = false;
    o.ventanaFiltro = true;
    o.mostrarCostes = cuenta(Check_costes);
    o.imputarTraslados = cuenta(Check_costes_traslados);
    o.calcularMargen = cuenta(Check_renta);
    o.resumenContrato = cuenta(Check_resumen_cont);
    o.proximaVisita = cuenta(Check_futuro_servicio);
    o.diasFuturo = dias_futuro->value();
    o.titulo = windowTitle();
    o.nombreCodigoCliente = Label_codcli->text();
    const struct {
        QString etiqueta;
        const QComboBox* combo;
    } cab[] = {{QStringLiteral("Zona"), combo_zonas},           {QStringLiteral("Cliente"), combo_clientes},
               {Label_codcli->text(), combo_codcli},            {QStringLiteral("Servicio"), combo_servicios},
               {QStringLiteral("Operario"), combo_operarios},   {Label_codoper->text(), combo_codoper}};
    // Combos left at entry 0 are listed as well, for example "Zona: (Todas)", so the heading
    // states the whole selection.
    for (const auto& c : cab)
        o.cabecera << c.etiqueta + QStringLiteral(": ") + c.combo->currentText();
    return o;
}

// Runs the follow-up from start to finish in this call. ejecutando is raised only after the
// filters are accepted, because until it is cleared done refuses to close the window and BSalir
// asks to cancel instead of leaving.
void TFormFiltroSeguimiento::BSeguimientoClick()
{
    if (ejecutando)
        return;
    TFiltroSQL fc, fs;
    if (!FiltrosSeguimiento(fc, fs))
        return;
    Label_cancelado->hide();
    cancelando = false;
    ejecutando = true;
    BSalir->setText(QStringLiteral("Cancelar"));
    BSeguimiento->setEnabled(false);
    progreso->setValue(0);
    progreso->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // The working database given to the constructor is used if valid, otherwise the program's
        // temporary one.
        TSeguimientoContratos motor(db_, trabajo_.isValid() ? trabajo_ : BaseTemporal());
        motor.hoy = hoy;
        motor.vista.soloRealizadas = Check_solo_si->isEnabled() && Check_solo_si->isChecked();
        motor.vista.soloNoRealizadas = Check_solo_no->isEnabled() && Check_solo_no->isChecked();
        motor.vista.horizonte = Check_futuro->isChecked() && Check_futuro_dias->isEnabled() && Check_futuro_dias->isChecked();
        motor.vista.diasFuturo = dias_futuro->value();
        // The engine polls this; the flag is set by BSalirClick, whose click can arrive because
        // the progress callback below processes pending events.
        motor.cancelar = [this] { return cancelando; };
        motor.progreso = [this](int hechos, int total) {
            progreso->setMaximum(total);
            progreso->setValue(hechos);
            QCoreApplication::processEvents();
        };
        motor.aviso = [this](const QString& texto, int tipo) {
            if (isVisible())
                MostrarMensaje(texto, tipo, 0);
        };
        const TSeguimientoContratos::Fin fin = motor.SeguimientoContratos(fc, fs, dias_futuro->value());
        // cancelando is tested again besides the engine's result, so a cancellation accepted at
        // the last moment does not open a report.
        if (fin == TSeguimientoContratos::Fin::Completo && !cancelando) {
            TResultadoSeguimiento res;
            try {
                res = motor.MostrarResultado();
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error en FiltrarVisitas:\r") + e.texto());
            }
            Tqrseguimcontratos informe(res, OpcionesInforme(), LogoInformes(), hoy);
            // The wait cursor is lifted while the preview is open and set again afterwards, so
            // that the restore at the end of the method has a cursor to remove.
            QApplication::restoreOverrideCursor();
            if (mostrarInforme)
                mostrarInforme(informe.motor());
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormFiltroSeguimiento.BSeguimientoClick:\r") + e.texto());
    }
    QApplication::restoreOverrideCursor();
    progreso->hide();
    BSalir->setText(QStringLiteral("Salir"));
    ejecutando = false;
    BSeguimiento->setEnabled(true);
    if (cancelando)
        Label_cancelado->show();
}

// During a run the button only requests the cancellation: the window stays open and the engine
// stops when it next polls the flag. Once the user has agreed, further clicks do not ask again.
void TFormFiltroSeguimiento::BSalirClick()
{
    if (ejecutando) {
        if (!cancelando && MostrarMensaje(QStringLiteral("¿Desea cancelar el proceso?"), 2, 1) == RespuestaMensaje::Si)
            cancelando = true;
        return;
    }
    accept();
}

// Esc arrives here without passing through BSalir, so during a run it is turned into the same
// cancel question.
void TFormFiltroSeguimiento::reject()
{
    if (ejecutando) {
        BSalirClick();
        return;
    }
    QDialog::reject();
}

void TFormFiltroSeguimiento::closeEvent(QCloseEvent* e)
{
    // The event is ignored before asking, so the window stays open whatever the answer; a yes
    // stops the run and the user closes the window afterwards.
    if (ejecutando) {
        e->ignore();
        BSalirClick();
        return;
    }
    QDialog::closeEvent(e);
}

// Accepting and rejecting both end here, which makes it the one place where the settings are
// saved. Refusing during a run keeps the dialog alive while the engine still holds callbacks into
// it.
void TFormFiltroSeguimiento::done(int r)
{
    if (ejecutando)
        return;
    guardar();
    QDialog::done(r);
}

// Opens the dialog modally on the main connection with the caller's preselection. uncontrato has
// to be set after construction, so the count made by the constructor still covers the general
// filter.
void AbrirSeguimientoContratos(QWidget* propietario, const TAperturaSeguimiento& a)
{
    TFormFiltroSeguimiento f(ConexionPrincipal(), propietario);
    f.uncontrato = a.uncontrato;
    if (!a.titulo.isEmpty())
        f.setWindowTitle(a.titulo);
    auto elegir = [](QComboBox* c, int codigo) {
        if (codigo <= 0)
            return;
        const int i = c->findData(codigo);
        if (i > 0)
            c->setCurrentIndex(i);
    };
    elegir(f.combo_zonas, a.zona);
    elegir(f.combo_operarios, a.operario);
    // Replaces the constructor's general count with 1, because with zona and operario at zero no
    // combo changes and nothing else would refresh it before the window is shown.
    if (a.uncontrato > 0)
        f.ConstruirFiltroContratos();
    ServicioDialogos::actual().ejecutar(f);
}
