/*
 * Runs the schedule analysis for a chosen filter and shows the result in three trees (by guard, by
 * client, alerts) with a detail panel and the assignment histories. Consultar asks for the filter
 * and calls AnalizarHorarios, which closes the trees, runs the free function of the same name and
 * opens the trees again over the work tables pres_pun and hor_cli. Selecting a node copies its row
 * into detalle_, which the buttons and dialogs read. Insertions and deletions of readings are
 * followed by Reanalizar, while observations are written to hcaps and pres_pun without a new
 * analysis.
 */
#include "kormant/presence/form_horarios.h"
#include "kormant/presence/imprimir_horarios.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"
#include "kormant/masterdata/form_turnos.h"
#include "kormant/presence/filtro_horario.h"
#include "kormant/presence/form_add_horario.h"
#include "kormant/presence/lecturas_sin_asignar.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Section of the program's ini file shared by cargarAjustes and guardarAjustes; changing it loses
// the saved position and options.
const char* const kSeccionFormHorarios = "FormHorarios";
const QString kTextoConstruccionHorarios = QStringLiteral("EN CONSTRUCCIÓN ...");

// The trees' statements; "Ver sólo días con presencia" adds the conditions
// in braces (guards and clients without presence time, days of 99 or more).
const QString kSqlHorOperN1 = QStringLiteral(
    "select operario, nombreoperario, max(cast(operbaja as integer)) as operbaja, sum(presencia) as tpresoper,"
    " sum(alarma) as talarmoper, max(cast(obs as integer)) as obs from pres_pun group by operario, nombreoperario"
    "{ having sum(presencia) > 0} order by nombreoperario");
// One row per day of the guard. The coalesce matters with the condition in braces: a null sum
// compared with 99 would be unknown and the day would vanish. A day whose sum is 98 (holiday)
// stays, one of 99 goes.
const QString kSqlHorOperN2 = QStringLiteral(
    "select operario, dia, min_horas, sum(presencia) as tpresdia, sum(alarma) as talarmdia, sum(festivo) as festivo,"
    " max(textofestivo) as textofestivo, max(cast(obs as integer)) as obs from pres_pun where operario = :operario"
    " group by operario, dia, min_horas{ having coalesce(sum(alarma), 0) < 99} order by dia");
// The parameters bear the names of the key columns that aplicarFiltrosArboles gives to the two
// upper levels, so a key and its parameter must be renamed together.
const QString kSqlHorOperN3 = QStringLiteral(
    "select * from pres_pun where operario = :operario and dia = :dia order by operario, dia, fechahora");
// Totals of each client from hor_cli. There is no `obs` column here, so the client level shows no
// "(!)" mark.
const QString kSqlHorCliN1 = QStringLiteral(
    "select cliente, nombrecliente, nombrezona, max(cast(clibaja as integer)) as clibaja, sum(presencia) as tprescli,"
    " sum(alarma) as talarmcli from hor_cli group by cliente, nombrecliente, nombrezona{ having sum(presencia) > 0}"
    " order by nombrecliente");
// No grouping here: the values of hor_cli are read as they are and only renamed to tpresdia and
// talarmdia, the names used by the day level of the guards.
const QString kSqlHorCliN2 = QStringLiteral(
    "select cliente, dia, presencia as tpresdia, alarma as talarmdia, festivo, textofestivo from hor_cli"
    " where cliente = :cliente{ and coalesce(alarma, 0) < 99} order by dia");
// The leaves come from pres_pun, not from hor_cli, so they carry the same fields as the leaves of
// the guard tree. PosicionarEnArbolOper depends on that to find the same presence there.
const QString kSqlHorCliN3 = QStringLiteral(
    "select * from pres_pun where cliente = :cliente and dia = :dia order by cliente, dia, fechahora");
// A holiday with presence is listed even when its alarm is 0; a holiday without presence gets in
// only through its alarm code.
const QString kSqlHorAlarmas = QStringLiteral(
    "select * from pres_pun where alarma > 0 or (festivo > 0 and presencia > 0) order by fechahora, nombreoperario");

// Both histories return the same four columns in the same order (start, code, name, disabled),
// because one function fills both lists. The newest assignment comes first.
const QString kSqlHorAsignPunto = QStringLiteral(
    "select a.dtini, a.worker, w.name, w.disabled from assigns a join workers w on a.worker = w.code"
    " where a.button = ? order by a.dtini desc");
const QString kSqlHorAsignLector = QStringLiteral(
    "select a.dtini, a.client, c.name, c.disabled from assigns a join clients c on a.client = c.code"
    " where a.reader = ? order by a.dtini desc");

// A statement with or without its "only days with presence" conditions.
QString SentenciaHorarios(const QString& plantilla, bool soloConPresencia)
{
    // Works on a copy, so the template can be used again when the check box changes.
    QString s = plantilla;
    const qsizetype a = s.indexOf(QLatin1Char('{'));
    const qsizetype b = s.indexOf(QLatin1Char('}'));
    if (a < 0 || b < a)
        return s;
    // With the conditions wanted, only the braces go, the closing one first so that the index of
    // the opening one still holds. Otherwise the braces go with their contents. For "x{ y} z" the
    // positions are 1 and 4, and the results are "x y z" and "x z".
    return soloConPresencia ? s.remove(b, 1).remove(a, 1) : s.remove(a, b - a + 1);
}

using NodoHor = TModeloArbolTrabajo::Nodo;

// Pictures of the trees by their role.
const QString kImgPresencia = QStringLiteral("presencia");        // presence without alarm
const QString kImgAlarma = QStringLiteral("alarma");              // level with alarms
const QString kImgSobreMaximo = QStringLiteral("sobre_maximo");   // above the maximum hours
const QString kImgBajoMinimo = QStringLiteral("bajo_minimo");     // day below the minimum hours
const QString kImgAbierta = QStringLiteral("abierta");            // without entry or exit
const QString kImgDia = QStringLiteral("dia");
const QString kImgCliente = QStringLiteral("cliente");
const QString kImgOperario = QStringLiteral("operario");
const QString kImgSinPresencia = QStringLiteral("sin_presencia");
const QString kImgFestivo = QStringLiteral("festivo");
const QString kImgClienteBaja = QStringLiteral("cliente_baja");
const QString kImgOperarioBaja = QStringLiteral("operario_baja");

QString SinPresenciaHorarios() { return TextoTraducido(QStringLiteral("Sin presencia")); }
QString FestivoHorarios(const NodoHor& n)
{
    // A holiday without a text of its own is shown with the generic word.
    const QString t = TextoPres(n, "textofestivo");
    return t.isEmpty() ? TextoTraducido(QStringLiteral("Festivo")) : t;
}
// Takes a fraction of a day, not hours: 0.5 is twelve hours. The values in hours (min_horas,
// max_horas) go through horas_2_hhmm instead.
QString TiempoHorarios(double dias) { return formato_hhmm(dias).trimmed(); }
// "dd/mm/yyyy hh:nn" of a date-time of the work tables.
QString FechaHoraHorarios(const QVariant& v)
{
    // An invalid moment gives an empty text, so a presence without entry or exit leaves its field
    // blank.
    const QDateTime t = FechaHoraTrabajo(v);
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy HH:mm")) : QString();
}

// Read-only value of the detail panel whose text can be selected with the mouse, so that the user
// can copy a code or a name.
QLabel* EtiquetaDatoHorarios(QWidget* dueno, const char* nombre)
{
    auto* l = new QLabel(dueno);
    l->setObjectName(QString::fromLatin1(nombre));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A date-time of the work tables to the second, as the readings typed by
// hand are stored.
QDateTime SegundoHorarios(const QVariant& v)
{
    // An invalid moment is returned as it came; there is nothing to round.
    const QDateTime t = FechaHoraTrabajo(v);
    if (!t.isValid())
        return t;
    // Rounds to the nearest second by adding half a second before the integer division.
    // 08:00:00.600 is 28800600 ms; plus 500 and cut to thousands it is 28801000, that is 08:00:01.
    return QDateTime(t.date(), QTime::fromMSecsSinceStartOfDay(int((t.time().msecsSinceStartOfDay() + 500) / 1000 * 1000) % 86400000));
}

}  // namespace

// ---------------------------------------------------------------- creation

TFormHorarios::TFormHorarios(QWidget* parent) : QDialog(parent)
{
    // The controls are built first, then connected, and the saved settings are loaded last. As
    // cargarAjustes blocks the signals of the check boxes, the end of the constructor applies
    // their effects itself.
    setObjectName(QStringLiteral("FormHorarios"));
    setWindowTitle(QStringLiteral("Consultas de control horario de los operarios"));
    auto* raiz = new QVBoxLayout(this);

    Panel_top = new QWidget(this);
    Panel_top->setObjectName(QStringLiteral("Panel_top"));
    auto* top = new QHBoxLayout(Panel_top);
    top->setContentsMargins(0, 0, 0, 0);
    auto boton = [](QWidget* dueno, const char* nombre, const QString& texto) {
        auto* b = new QPushButton(texto, dueno);
        b->setObjectName(QString::fromLatin1(nombre));
        return b;
    };
    BConsultar = boton(Panel_top, "BConsultar", QStringLiteral("Nueva consulta"));
    BImprimir = boton(Panel_top, "BImprimir", QStringLiteral("Informes"));
    BAddHorario = boton(Panel_top, "BAddHorario", QStringLiteral("Insertar fichaje"));
    BDetener = boton(Panel_top, "BDetener", QStringLiteral("Detener"));
    BSalir = boton(Panel_top, "BSalir", QStringLiteral("Salir"));
    progreso = new QProgressBar(Panel_top);
    progreso->setObjectName(QStringLiteral("progreso"));
    progreso->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{BConsultar, BImprimir, BAddHorario, BDetener})
        top->addWidget(w);
    top->addWidget(progreso, 1);
    top->addStretch(0);
    top->addWidget(BSalir);
    raiz->addWidget(Panel_top);
    // There is nothing to stop yet; AnalizarHorarios enables this button for the length of each
    // analysis.
    BDetener->setEnabled(false);

    Panel_filtros = new QWidget(this);
    Panel_filtros->setObjectName(QStringLiteral("Panel_filtros"));
    auto* opciones = new QHBoxLayout(Panel_filtros);
    opciones->setContentsMargins(0, 0, 0, 0);
    auto casilla = [this](const char* nombre, const QString& texto, bool marcada) {
        auto* c = new QCheckBox(texto, Panel_filtros);
        // This name is also part of the ini key ("check_detalle.Checked"), so renaming a box loses
        // its saved state.
        c->setObjectName(QString::fromLatin1(nombre));
        c->setChecked(marcada);
        return c;
    };
    // These states are also the defaults of cargarAjustes: a box without a saved key keeps the
    // value given here.
    check_detalle = casilla("check_detalle", QStringLiteral("Ver detalles"), true);
    Check_asignac = casilla("Check_asignac", QStringLiteral("Ver asignaciones"), true);
    check_ver_dias_sin = casilla("check_ver_dias_sin", QStringLiteral("Ver sólo días con presencia"), false);
    for (QWidget* w : std::initializer_list<QWidget*>{check_detalle, Check_asignac, check_ver_dias_sin})
        opciones->addWidget(w);
    opciones->addStretch(1);
    raiz->addWidget(Panel_filtros);

    divisor = new QSplitter(Qt::Vertical, this);
    divisor->setObjectName(QStringLiteral("divisor"));
    auto* arriba = new QWidget(divisor);
    auto* arribaL = new QHBoxLayout(arriba);
    arribaL->setContentsMargins(0, 0, 0, 0);
    TabsResultado = new QTabWidget(arriba);
    TabsResultado->setObjectName(QStringLiteral("TabsResultado"));
    arribaL->addWidget(TabsResultado, 3);
    // Needs TabsResultado to exist. The selection handlers it connects call actualizarDetalle,
    // which writes to labels created further down, so no node may be selected before the
    // constructor has built them.
    crearArboles();

    PanelDetalle = new QGroupBox(arriba);
    PanelDetalle->setObjectName(QStringLiteral("PanelDetalle"));
    auto* det = new QVBoxLayout(PanelDetalle);
    // Hidden red mark for a guard or client that is disabled. Its text is also handed to the
    // assignment histories, so both places show the same translated word.
    auto baja = [](QWidget* dueno, const char* nombre) {
        auto* l = new QLabel(QStringLiteral("BAJA"), dueno);
        l->setObjectName(QString::fromLatin1(nombre));
        l->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        l->hide();
        return l;
    };
    {
        auto* caja = new QGroupBox(QStringLiteral("Operario"), PanelDetalle);
        auto* g = new QGridLayout(caja);
        DOperario = EtiquetaDatoHorarios(caja, "DOperario");
        label_codigo_op = new QLabel(caja);
        label_codigo_op->setObjectName(QStringLiteral("label_codigo_op"));
        DCodAltOp = EtiquetaDatoHorarios(caja, "DCodAltOp");
        Label_baja_op = baja(caja, "Label_baja_op");
        BAbreOper = boton(caja, "BAbreOper", QStringLiteral("Operario"));
        g->addWidget(DOperario, 0, 0, 1, 2);
        g->addWidget(Label_baja_op, 0, 2);
        g->addWidget(BAbreOper, 0, 3);
        g->addWidget(label_codigo_op, 1, 0);
        g->addWidget(DCodAltOp, 1, 1, 1, 3);
        det->addWidget(caja);
    }
    {
        auto* caja = new QGroupBox(QStringLiteral("Cliente"), PanelDetalle);
        auto* g = new QGridLayout(caja);
        DCliente = EtiquetaDatoHorarios(caja, "DCliente");
        label_codigo_cli = new QLabel(caja);
        label_codigo_cli->setObjectName(QStringLiteral("label_codigo_cli"));
        DCodAltCli = EtiquetaDatoHorarios(caja, "DCodAltCli");
        Label_baja_cli = baja(caja, "Label_baja_cli");
        BAbreCli = boton(caja, "BAbreCli", QStringLiteral("Cliente"));
        g->addWidget(DCliente, 0, 0, 1, 2);
        g->addWidget(Label_baja_cli, 0, 2);
        g->addWidget(BAbreCli, 0, 3);
        g->addWidget(label_codigo_cli, 1, 0);
        g->addWidget(DCodAltCli, 1, 1, 1, 3);
        det->addWidget(caja);
    }
    {
        auto* g = new QFormLayout;
        DLector = EtiquetaDatoHorarios(PanelDetalle, "DLector");
        DPunto = EtiquetaDatoHorarios(PanelDetalle, "DPunto");
        DInicio = EtiquetaDatoHorarios(PanelDetalle, "DInicio");
        DFin = EtiquetaDatoHorarios(PanelDetalle, "DFin");
        DPresencia = EtiquetaDatoHorarios(PanelDetalle, "DPresencia");
        DObservaciones = EtiquetaDatoHorarios(PanelDetalle, "DObservaciones");
        DObservaciones->setWordWrap(true);
        g->addRow(QStringLiteral("Fichador:"), DLector);
        g->addRow(QStringLiteral("Punto:"), DPunto);
        g->addRow(QStringLiteral("Entrada:"), DInicio);
        g->addRow(QStringLiteral("Salida:"), DFin);
        g->addRow(QStringLiteral("Presencia:"), DPresencia);
        auto* obs = new QHBoxLayout;
        obs->addWidget(DObservaciones, 1);
        BComentar = boton(PanelDetalle, "BComentar", QStringLiteral("..."));
        obs->addWidget(BComentar);
        g->addRow(QStringLiteral("Observaciones:"), obs);
        det->addLayout(g);
    }
    {
        auto* caja = new QGroupBox(QStringLiteral("Turno"), PanelDetalle);
        auto* g = new QGridLayout(caja);
        DTurno = EtiquetaDatoHorarios(caja, "DTurno");
        DMinHoras = EtiquetaDatoHorarios(caja, "DMinHoras");
        DMaxHoras = EtiquetaDatoHorarios(caja, "DMaxHoras");
        // Shown by actualizarDetalle when the row has shift 0, that is, when the limits on view do
        // not come from a shift of the guard.
        Label_info_horas =
            new QLabel(QStringLiteral("El máximo y mínimo de \r\nhoras son los generales \r\nde configuración"), caja);
        Label_info_horas->setObjectName(QStringLiteral("Label_info_horas"));
        Label_info_horas->hide();
        BAbreTurno = boton(caja, "BAbreTurno", QStringLiteral("Turno"));
        g->addWidget(DTurno, 0, 0, 1, 2);
        g->addWidget(BAbreTurno, 0, 2);
        g->addWidget(new QLabel(QStringLiteral("Min. horas / día"), caja), 1, 0);
        g->addWidget(DMinHoras, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Max. horas / pres."), caja), 2, 0);
        g->addWidget(DMaxHoras, 2, 1);
        g->addWidget(Label_info_horas, 3, 0, 1, 3);
        det->addWidget(caja);
    }
    det->addStretch(1);
    arribaL->addWidget(PanelDetalle, 1);

    Panel_asignac = new QSplitter(Qt::Horizontal, divisor);
    Panel_asignac->setObjectName(QStringLiteral("Panel_asignac"));
    auto lista = [this](const char* nombre, const char* etiqueta, const QString& titulo, QLabel** rotulo) {
        // Caption and list share one widget, so the splitter sizes them as a unit. The list is
        // returned and the caption goes out through `rotulo`.
        auto* w = new QWidget(Panel_asignac);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        // A blank before the caption; the hint repeats it.
        auto* t = new QLabel(QLatin1Char(' ') + titulo, w);
        t->setObjectName(QString::fromLatin1(etiqueta));
        t->setToolTip(t->text());
        l->addWidget(t);
        *rotulo = t;
        auto* arbol = new QTreeWidget(w);
        arbol->setObjectName(QString::fromLatin1(nombre));
        arbol->setHeaderHidden(true);
        arbol->setRootIsDecorated(false);
        l->addWidget(arbol);
        return arbol;
    };
    arbol_asign_punto = lista("arbol_asign_punto", "Label_asign_punto", QStringLiteral("Historial de operarios asignados al punto"),
                              &Label_asign_punto);
    // The lambda returns only the list, so the panel around it is reached as its parent.
    Panel_asign_punto = arbol_asign_punto->parentWidget();
    Panel_asign_punto->setObjectName(QStringLiteral("Panel_asign_punto"));
    arbol_asign_lector = lista("arbol_asign_lector", "Label_asign_lector",
                               QStringLiteral("Historial de clientes asignados al fichador"), &Label_asign_lector);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 1);
    raiz->addWidget(divisor, 1);

    // The popup menu of the trees.
    menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("menu"));
    auto accion = [this](const char* nombre, const QString& texto) {
        QAction* a = menu->addAction(texto);
        a->setObjectName(QString::fromLatin1(nombre));
        return a;
    };
    InsertarEntrada1 = accion("InsertarEntrada1", QStringLiteral("Insertar entrada"));
    InsertarSalida1 = accion("InsertarSalida1", QStringLiteral("Insertar salida"));
    menu->addSeparator();
    EliminarPresencia1 = accion("EliminarPresencia1", QStringLiteral("Eliminar presencia"));
    EliminarEntrada1 = accion("EliminarEntrada1", QStringLiteral("Eliminar entrada"));
    EliminarSalida1 = accion("EliminarSalida1", QStringLiteral("Eliminar salida"));
    menu->addSeparator();
    Observaciones1 = accion("Observaciones1", QStringLiteral("Observaciones"));
    connect(InsertarEntrada1, &QAction::triggered, this, [this] { InsertarEntrada(); });
    connect(InsertarSalida1, &QAction::triggered, this, [this] { InsertarSalida(); });
    // Shared by the three delete actions; the flags say which ends of the presence are wanted. The
    // costly new analysis runs only when something was really deleted.
    auto eliminar = [this](bool entrada, bool salida) {
        if (!PresenciaActual().isEmpty() && EliminarLecturasManuales(entrada, salida))
            Reanalizar();
    };
    connect(EliminarPresencia1, &QAction::triggered, this, [eliminar] { eliminar(true, true); });
    connect(EliminarEntrada1, &QAction::triggered, this, [eliminar] { eliminar(true, false); });
    connect(EliminarSalida1, &QAction::triggered, this, [eliminar] { eliminar(false, true); });
    // The menu acts on the presence selected in the guard tree, hence this check, while
    // BComentarClick works on detalle_, the row of the visible tab. menuEnArbol selects the same
    // presence in both before the menu opens.
    connect(Observaciones1, &QAction::triggered, this, [this] {
        if (!PresenciaActual().isEmpty())
            BComentarClick();
    });
    for (QTreeView* a : {ArbolOper, ArbolCli, ArbolAlarmas}) {
        a->setContextMenuPolicy(Qt::CustomContextMenu);
        // The tree is captured because one handler serves all three and has to know where the
        // click came from.
        connect(a, &QWidget::customContextMenuRequested, this, [this, a](const QPoint& p) { menuEnArbol(a, p); });
    }

    // Buttons.
    connect(BConsultar, &QPushButton::clicked, this, [this] { Consultar(); });
    connect(BImprimir, &QPushButton::clicked, this, [this] {
        // The dates of the filter describe the data on view only while the guard tree is open and
        // has rows. Otherwise the reports get null dates and `false`.
        const bool hayDatos = modeloOper->abierto() && modeloOper->rowCount() > 0;
        ImprimirHorarios(this, hayDatos, hayDatos ? Filtro()->Inicio() : QDateTime(), hayDatos ? Filtro()->Fin() : QDateTime());
    });
    connect(BAddHorario, &QPushButton::clicked, this, [this] { InsertarFichaje(); });
    // Only raises a flag. The analysis holds its address, and the click gets through because the
    // progress callback lets the event loop run.
    connect(BDetener, &QPushButton::clicked, this, [this] { detener_ = true; });
    // reject() ends in done(), so leaving by this button saves the settings and respects a running
    // analysis like any other way of closing.
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    connect(BComentar, &QPushButton::clicked, this, [this] { BComentarClick(); });
    connect(BAbreOper, &QPushButton::clicked, this, [this] {
        // With no row selected detalle_ is empty, the value reads as 0 and nothing opens.
        const int operario = detalle_.value(QStringLiteral("operario")).toInt();
        if (operario <= 0)
            return;
        // The opener is a hook that other code may have set. Without one the user gets the "under
        // construction" message rather than a call to an empty function.
        if (TFormFiltroPresencia::AbrirOperarios())
            TFormFiltroPresencia::AbrirOperarios()(operario);
        else
            enConstruccion();
    });
    connect(BAbreCli, &QPushButton::clicked, this, [this] {
        // kCodigoClienteCorte is refused like a missing client: a row with that code has no client
        // window to open from here.
        const int cliente = detalle_.value(QStringLiteral("cliente")).toInt();
        if (cliente <= 0 || cliente == kCodigoClienteCorte)
            return;
        if (TFormFiltroPresencia::AbrirClientes())
            TFormFiltroPresencia::AbrirClientes()(cliente);
        else
            enConstruccion();
    });
    connect(BAbreTurno, &QPushButton::clicked, this, [this] {
        // The row is tested before the right, so that without a selection the right is not even
        // checked.
        if (detalle_.isEmpty() || !ComprobarDerecho(QStringLiteral("check_op_turnos")))
            return;
        AbrirVentanaTurnos(this, detalle_.value(QStringLiteral("turno")).toInt());
    });

    // Options.
    connect(check_detalle, &QCheckBox::toggled, this, [this] { TabsResultadoChange(); });
    connect(Check_asignac, &QCheckBox::toggled, this, [this](bool m) { Panel_asignac->setVisible(m); });
    connect(check_ver_dias_sin, &QCheckBox::toggled, this, [this] {
        // Read before the statements change. Only trees that were open are opened again, so
        // ticking the box before the first query runs nothing.
        const bool abiertos = modeloOper->abierto();
        aplicarFiltrosArboles();
        if (abiertos)
            abrirArboles();
    });
    connect(TabsResultado, &QTabWidget::currentChanged, this, [this] { TabsResultadoChange(); });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // The captions of the alternative codes are worded in the configuration, so they are set after
    // TraducirFormulario and stay as they were typed.
    const TAjustesConfig& c = Configuracion();
    label_codigo_op->setText(c.Edit_codigo_op);
    label_codigo_cli->setText(c.Edit_codigo_cli);
    TabsResultado->setCurrentIndex(0);
    // Restores the boxes without firing their handlers; the next lines and the final
    // TabsResultadoChange bring the panels and the statements into line with them.
    cargarAjustes();
    Panel_asignac->setVisible(Check_asignac->isChecked());
    aplicarFiltrosArboles();
    // Each window starts from empty work tables.
    CrearTablaPresPun();
    CrearTablaHorCli();
    TabsResultadoChange();
}

// Nothing to release by hand: the controls, the models and the menu belong to this window through
// Qt's parent chain.
TFormHorarios::~TFormHorarios() = default;

// Builds the three tree tabs and the legend. The order of the tabs is a contract: 0 guards, 1
// clients, 2 alerts, 3 legend. actualizarDetalle, TabsResultadoChange and BComentarClick compare
// the index with these numbers.
void TFormHorarios::crearArboles()
{
    auto arbol = [this](const char* nombre, const char* nombreModelo, const QString& pestana, TModeloArbolTrabajo*& modelo) {
        auto* a = new QTreeView(TabsResultado);
        a->setObjectName(QString::fromLatin1(nombre));
        a->setHeaderHidden(true);
        // Each row is a single line of the same height, which lets Qt lay out long trees without
        // measuring every row.
        a->setUniformRowHeights(true);
        a->setEditTriggers(QAbstractItemView::NoEditTriggers);
        modelo = new TModeloArbolTrabajo(this);
        // abrirArboles quotes this name in its error message to tell which tree failed.
        modelo->setObjectName(QString::fromLatin1(nombreModelo));
        a->setModel(modelo);
        TabsResultado->addTab(a, pestana);
        // Must come after setModel, which gives the view a new selection model; a connection made
        // earlier would be tied to another object.
        connect(a->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { actualizarDetalle(); });
        return a;
    };
    ArbolOper = arbol("ArbolOper", "ArbolOperCalcNodeAttributes", QStringLiteral("Horarios x Operario"), modeloOper);
    ArbolCli = arbol("ArbolCli", "ArbolCliCalcNodeAttributes", QStringLiteral("Horarios x Cliente"), modeloCli);
    ArbolAlarmas = arbol("ArbolAlarmas", "ArbolAlarmasCalcNodeAttributes", QStringLiteral("Alertas de fichaje"), modeloAlarmas);
    auto* leyenda = new QLabel(TabsResultado);
    leyenda->setObjectName(QStringLiteral("Leyenda"));
    leyenda->setWordWrap(true);
    leyenda->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    leyenda->setTextFormat(Qt::PlainText);
    // The signs explained here must match the pictures and marks that the aspecto... methods
    // choose; a new alarm code needs a change in both.
    leyenda->setText(QStringLiteral(
        "Cada operario lleva su punto y cada cliente su fichador: la primera lectura en un cliente es la entrada y la "
        "siguiente la salida.\n\n"
        "[P] Presencia sin alarma.\n"
        "[!] Operario, día o cliente con alarmas.\n"
        "[+] Presencia superior al máximo de horas.\n"
        "[-] Día inferior al mínimo de horas.\n"
        "[?] Presencia sin entrada o sin salida.\n"
        "[0] Día laborable sin presencia.\n"
        "[F] Festivo o día no laborable.\n"
        "(!) Tiene observaciones.\n"
        " *  Presencia con alguna lectura introducida manualmente."));
    TabsResultado->addTab(leyenda, QStringLiteral("Leyenda"));

    // The models hold the data and ask back here for the text and the picture of each node. The
    // lambdas capture this window, which as parent of the models outlives their use.
    modeloOper->setDescribir([this](const NodoHor& n) { return aspectoOperario(n); });
    modeloCli->setDescribir([this](const NodoHor& n) { return aspectoCliente(n); });
    modeloAlarmas->setDescribir([this](const NodoHor& n) { return aspectoAlarma(n); });
}

// Gives each tree its levels, each a statement with its key columns. ruta and buscarRuta work with
// these keys, so their order fixes the paths: operario, then dia, then fechahora and cliente.
// PosicionarEnArbolOper builds its path by hand in that same order.
void TFormHorarios::aplicarFiltrosArboles()
{
    const bool solo = check_ver_dias_sin->isChecked();
    modeloOper->setNiveles({{SentenciaHorarios(kSqlHorOperN1, solo), {QStringLiteral("operario")}, {}, {}},
                            {SentenciaHorarios(kSqlHorOperN2, solo), {QStringLiteral("dia")}, {}, {}},
                            {kSqlHorOperN3, {QStringLiteral("fechahora"), QStringLiteral("cliente")}, {}, {}}});
    // A client's leaves are told apart by moment and guard, since the client is already fixed by
    // the first level.
    modeloCli->setNiveles({{SentenciaHorarios(kSqlHorCliN1, solo), {QStringLiteral("cliente")}, {}, {}},
                           {SentenciaHorarios(kSqlHorCliN2, solo), {QStringLiteral("dia")}, {}, {}},
                           {kSqlHorCliN3, {QStringLiteral("fechahora"), QStringLiteral("operario")}, {}, {}}});
    // A flat list: each node of this tree is a presence at level 0, which is why the level tests
    // elsewhere leave it out.
    modeloAlarmas->setNiveles({{kSqlHorAlarmas, {QStringLiteral("operario"), QStringLiteral("fechahora")}, {}, {}}});
}

void TFormHorarios::cargarAjustes()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString s = QString::fromLatin1(kSeccionFormHorarios);
    // The size given is the one used while no position has been saved.
    RestaurarPosicionVentana(this, ini, s, QSize(1000, 700));
    for (QCheckBox* c : {check_detalle, Check_asignac, check_ver_dias_sin}) {
        // Without this, setChecked would fire the handlers in the middle of loading and change
        // statements and panels with half of the options read.
        const QSignalBlocker b(c);
        c->setChecked(ini.leerBool(s, c->objectName() + QStringLiteral(".Checked"), c->isChecked()));
    }
    // 0 means that no height was saved; the splitter then keeps its own division.
    const int alto = ini.leerEntero(s, QStringLiteral("Panel_asignac.Height"), 0);
    if (alto > 0)
        divisor->setSizes({qMax(100, height() - alto), alto});
}

void TFormHorarios::guardarAjustes()
{
    ArchivoIni ini(RutaIniPrograma());
    // The file is read before writing, so that saving keeps the sections of the other windows.
    ini.cargar();
    const QString s = QString::fromLatin1(kSeccionFormHorarios);
    GuardarPosicionVentana(this, ini, s);
    ini.escribirEntero(s, QStringLiteral("Panel_asignac.Height"), Panel_asignac->height());
    for (QCheckBox* c : {check_detalle, Check_asignac, check_ver_dias_sin})
        ini.escribirBool(s, c->objectName() + QStringLiteral(".Checked"), c->isChecked());
    ini.guardar();
}

void TFormHorarios::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Panel_asign_punto takes half of the assignment panel.
    Panel_asignac->setSizes({Panel_asignac->width() / 2, Panel_asignac->width() - Panel_asignac->width() / 2});
    // The filter comes with the window; returning from a nested dialog
    // does not ask again.
    if (!consultado_) {
        // Set before the timer starts, so that another show event cannot queue a second query.
        consultado_ = true;
        // Waits for the event loop, so the window is on screen before the modal filter opens over
        // it.
        QTimer::singleShot(0, this, [this] { Consultar(); });
    }
}

// Reached by any way of closing the dialog. The settings are saved here and not in the destructor,
// while the panels still have their real sizes.
void TFormHorarios::done(int r)
{
    if (analizando_) {
        // Closing while the analysis pumps messages: stop it first and
        // close when it has returned.
        detener_ = true;
        // Consultar and Reanalizar look at this flag once the analysis has returned, and then call
        // done() again with the stored result.
        cierrePendiente_ = true;
        resultadoPendiente_ = r;
        return;
    }
    guardarAjustes();
    // The filter lives as long as the window is open, so its choices serve later queries. The
    // pointer is cleared so that Filtro() would create a new one.
    delete filtro_;
    filtro_ = nullptr;
    cerrarArboles();
    QDialog::done(r);
}

void TFormHorarios::enConstruccion() { MostrarMensaje(TextoTraducido(kTextoConstruccionHorarios), 0, 0); }

// While an analysis runs (it lets the event loop run) only "Detener" acts:
// the trees and the detail are out of reach too.
void TFormHorarios::deshabilitarPaneles()
{
    HabilitarControles(Panel_filtros, false, {});
    // BDetener sits in this panel and is switched off too, so AnalizarHorarios has to enable it
    // after this call, not before.
    HabilitarControles(Panel_top, false, {});
    TabsResultado->setEnabled(false);
    PanelDetalle->setEnabled(false);
    Panel_asignac->setEnabled(false);
}

void TFormHorarios::habilitarPaneles()
{
    HabilitarControles(Panel_filtros, true, {});
    HabilitarControles(Panel_top, true, {});
    TabsResultado->setEnabled(true);
    PanelDetalle->setEnabled(true);
    Panel_asignac->setEnabled(true);
    // The call on Panel_top has just enabled BDetener along with the rest; it goes off last
    // because no analysis is running.
    BDetener->setEnabled(false);
}

// ---------------------------------------------------------------- analysis

TFormFiltroHorario* TFormHorarios::Filtro()
{
    // Created at the first request and kept: a new query starts from the previous choices, and
    // Reanalizar repeats the same filter without asking.
    if (!filtro_)
        filtro_ = new TFormFiltroHorario(ConexionPrincipal(), this);
    return filtro_;
}

void TFormHorarios::Consultar()
{
    // The window is locked before the filter opens and stays so until the end; the lines after the
    // `if` undo it for a cancelled filter as well.
    deshabilitarPaneles();
    TFormFiltroHorario* f = Filtro();
    if (ServicioDialogos::actual().ejecutar(*f) == QDialog::Accepted) {
        // Lets the filter disappear from the screen before the long work begins.
        QCoreApplication::processEvents();
        AnalizarHorarios();
    }
    progreso->hide();
    habilitarPaneles();
    QCoreApplication::processEvents();
    // The user asked to close during the analysis. The flag goes down first, and done() now finds
    // analizando_ false and really closes.
    if (cierrePendiente_) {
        cierrePendiente_ = false;
        done(resultadoPendiente_);
    }
}

// Analyses with the current filter and opens the trees; true only when a complete result is on
// view. The loop goes round again after the check of unassigned readings asks for it. Callers must
// enable the panels afterwards, because on return they are still disabled.
bool TFormHorarios::AnalizarHorarios()
{
    TFormFiltroHorario* f = Filtro();
    for (;;) {
        // Cleared in each round; a stop left over from an earlier analysis would end this one at
        // once.
        detener_ = false;
        // The trees read the work tables, so they let go of them before the analysis works on
        // those tables.
        cerrarArboles();
        // Consultar has already done this, but Reanalizar arrives with the panels enabled.
        deshabilitarPaneles();
        BDetener->setEnabled(true);
        // Built again in each round, because RefrescarFiltrado may have changed what the filter
        // holds.
        TParametrosHorario p = ParametrosHorarioDesdeFiltro(*f);
        progreso->setRange(0, 100);
        progreso->setValue(0);
        progreso->show();
        QCoreApplication::processEvents();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        bool fallo = false;
        // From here to the reset below, done() postpones the closing; otherwise the window could
        // end while the analysis is still using its members.
        analizando_ = true;
        try {
            // The `::` selects the free function; without it the name would mean this method.
            resumen_ = ::AnalizarHorarios(
                p,
                [this](qint64 hechas, qint64 total) {
                    // The bar counts in hundredths; "Detener" is heard here.
                    progreso->setValue(total > 0 ? int(qMin<qint64>(100, hechas * 100 / total)) : 0);
                    // Clicks on "Detener" and attempts to close the window enter through this
                    // call. With no such pumping neither would be noticed until the end.
                    QCoreApplication::processEvents();
                },
                &detener_);
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en AnalizarHorarios:\r") + e.texto());
            // The handlers only note the failure, so that the cursor, the flag and the button
            // below are restored on every outcome before the method returns.
            fallo = true;
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en AnalizarHorarios:\r") + QString::fromUtf8(e.what()));
            fallo = true;
        }
        analizando_ = false;
        QApplication::restoreOverrideCursor();
        BDetener->setEnabled(false);
        // Placed before the early returns, so that the filter is also updated after a failed or
        // interrupted analysis.
        DevolverProcesadosAlFiltro(p, *f);
        if (fallo) {
            progreso->hide();
            MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido completar el análisis de horarios.")), 3, 0);
            return false;
        }
        // Any result but a complete one leaves the trees closed: partial tables are not shown,
        // only the notice.
        if (resumen_.resultado != TResultadoHorario::Completo) {
            progreso->hide();
            AvisarResultadoHorario(resumen_);
            return false;
        }
        progreso->setValue(100);
        QCoreApplication::processEvents();
        progreso->hide();
        // Opened before the notice, so that the results are already visible behind it.
        abrirArboles();
        AvisarResultadoHorario(resumen_);
        // Checks the same period that was just analysed. When it returns true the filter is
        // refreshed and the whole analysis is repeated; otherwise the result stands.
        if (ComprobarLecturasSinAsignar(tcHor, p.desde, p.hasta, this)) {
            f->RefrescarFiltrado();
            continue;
        }
        return true;
    }
}

// Repeats the analysis after a correction and goes back to the presence that was selected.
void TFormHorarios::Reanalizar()
{
    // Override cursors are stacked: AnalizarHorarios sets and removes its own, and this one covers
    // the time before and after it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The path is taken as key values, because closing the trees leaves the model indexes
    // worthless.
    const QList<QVariantList> ruta = modeloOper->ruta(ArbolOper->currentIndex());
    const bool hecho = AnalizarHorarios();
    habilitarPaneles();
    QApplication::restoreOverrideCursor();
    // Checked before touching the trees again: if the user closed the window meanwhile, there is
    // no selection to restore.
    if (cierrePendiente_) {
        cierrePendiente_ = false;
        done(resultadoPendiente_);
        return;
    }
    if (!hecho)
        return;
    // The correction may have removed the presence or changed its keys, so the search can fail;
    // the tree then stays as it was opened.
    const QModelIndex i = modeloOper->buscarRuta(ruta);
    if (i.isValid()) {
        for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
            ArbolOper->expand(p);
        ArbolOper->setCurrentIndex(i);
    }
}

// Closes the models and blanks the detail. With the models closed nodoActual returns null, so
// actualizarDetalle finds no row and empties every label.
void TFormHorarios::cerrarArboles()
{
    for (TModeloArbolTrabajo* m : {modeloOper, modeloCli, modeloAlarmas})
        m->cerrar();
    detalle_.clear();
    actualizarDetalle();
}

// Each tree has its own try, so an error in one still leaves the others usable.
void TFormHorarios::abrirArboles()
{
    for (TModeloArbolTrabajo* m : {modeloOper, modeloCli, modeloAlarmas}) {
        try {
            m->abrir();
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en ") + m->objectName() + QStringLiteral(":\r") + e.texto());
        }
    }
    TabsResultadoChange();
}

// ---------------------------------------------------------------- detail and assignments

const TModeloArbolTrabajo::Nodo* TFormHorarios::nodoActual(QTreeView* arbol) const
{
    // The cast holds because crearArboles gives each of the three views a TModeloArbolTrabajo. The
    // node belongs to the model, so callers that need it for longer copy its record.
    auto* m = static_cast<TModeloArbolTrabajo*>(arbol->model());
    return m->abierto() ? m->nodo(arbol->currentIndex()) : nullptr;
}

// Copy of the presence selected in the guard tree, whatever tab is on view. It is empty when the
// tree is closed or the selection is a guard or a day; the corrections use that as "nothing to
// do".
QHash<QString, QVariant> TFormHorarios::PresenciaActual() const
{
    const NodoHor* n = nodoActual(ArbolOper);
    return n && n->nivel == 2 ? n->registro : QHash<QString, QVariant>();
}

void TFormHorarios::TabsResultadoChange()
{
    try {
        const int pestana = TabsResultado->currentIndex();
        // The legend (tab 3) has no rows, so the detail is hidden there even with its box ticked.
        PanelDetalle->setVisible(check_detalle->isChecked() && pestana >= 0 && pestana <= 2);
        actualizarDetalle();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TabsResultadoChange:\r") + QString::fromUtf8(e.what()));
    }
}

// Refreshes detalle_ and the whole panel from the selected row of the visible tab. It also serves
// to empty them, since no row means an empty record.
void TFormHorarios::actualizarDetalle()
{
    const int pestana = TabsResultado->currentIndex();
    const NodoHor* fila = nullptr;
    if (pestana == 0 || pestana == 1) {
        const NodoHor* n = nodoActual(pestana == 0 ? ArbolOper : ArbolCli);
        // Guards, clients and days are totals without entry, exit or reader; only the leaves fill
        // the panel.
        if (n && n->nivel == 2)
            fila = n;
    } else if (pestana == 2) {
        fila = nodoActual(ArbolAlarmas);
    }
    // A copy, not a pointer: the record must survive the closing or reopening of the model it came
    // from.
    detalle_ = fila ? fila->registro : QHash<QString, QVariant>();
    // A field that the record lacks gives an invalid QVariant, which turns into an empty text or
    // 0, so the lines below need no test for each field.
    const auto v = [this](const char* c) { return detalle_.value(QString::fromLatin1(c)); };
    const bool hay = fila != nullptr;
    DOperario->setText(v("nombreoperario").toString());
    DCodAltOp->setText(v("codigooperario").toString());
    DCliente->setText(v("nombrecliente").toString());
    DCodAltCli->setText(v("codigocliente").toString());
    // The null test matters: a null of a number type would be written as "0", like a real reader
    // code.
    DLector->setText(v("lector").isNull() ? QString() : v("lector").toString());
    DPunto->setText(v("punto").isNull() ? QString() : v("punto").toString());
    DInicio->setText(FechaHoraHorarios(v("inicio")));
    DFin->setText(FechaHoraHorarios(v("fin")));
    DPresencia->setText(hay && !v("presencia").isNull() ? TiempoHorarios(v("presencia").toDouble()) : QString());
    DObservaciones->setText(v("observaciones").toString());
    DTurno->setText(v("nombreturno").toString());
    // Limits in hours, unlike presencia, which is in days; hence the different format function.
    DMinHoras->setText(hay ? horas_2_hhmm(v("min_horas").toDouble()).trimmed() : QString());
    DMaxHoras->setText(hay ? horas_2_hhmm(v("max_horas").toDouble()).trimmed() : QString());
    Label_baja_op->setVisible(hay && v("operbaja").toDouble() > 0);
    Label_baja_cli->setVisible(hay && v("clibaja").toDouble() > 0);
    Label_info_horas->setVisible(hay && v("turno").toInt() == 0);
    // The histories query the main database at each change of selection; an error there must not
    // escape into Qt's signal handling.
    try {
        LlenarHistorialAsignaciones(arbol_asign_punto, kSqlHorAsignPunto, hay ? v("punto") : QVariant(), kImgOperarioBaja,
                                    kImgOperario, Label_baja_op->text());
        LlenarHistorialAsignaciones(arbol_asign_lector, kSqlHorAsignLector, hay ? v("lector") : QVariant(), kImgClienteBaja,
                                    kImgCliente, Label_baja_cli->text());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TabsResultadoChange:\r") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- node texts and pictures

AspectoNodo TFormHorarios::aspectoOperario(const NodoHor& n) const
{
    // Texts and pictures depend on the alarm codes of pres_pun: 1 without entry or exit, 2 above
    // the maximum, 98 holiday without presence, 99 working day without presence. The upper levels
    // see only their sums.
    AspectoNodo a;
    QString imagen;
    switch (n.nivel) {
    case 0: {
        imagen = RealPres(n, "operbaja") >= 1 ? kImgOperarioBaja : kImgOperario;
        a.texto = TextoPres(n, "nombreoperario");
        const double presencia = RealPres(n, "tpresoper");
        const int alarmas = EnteroPres(n, "talarmoper");
        // A sum up to 97 cannot contain a 98 or a 99, so the time is shown even if it is zero.
        // With any presence the time is shown too, whatever the sum.
        if (presencia != 0 || alarmas <= 97) {
            a.texto += QStringLiteral(": ") + TiempoHorarios(presencia);
            if (alarmas > 0)
                imagen = kImgAlarma;
        } else {
            a.texto += QStringLiteral(": ") + SinPresenciaHorarios();
            // Without presence the sum is made of 98s and 99s. Two holidays give 196, remainder 0,
            // and the holiday picture; a holiday and a missed day give 197, remainder 1, and
            // "sin_presencia".
            imagen = alarmas % 98 != 0 ? kImgSinPresencia : kImgFestivo;
        }
        if (RealPres(n, "obs") > 0)
            a.texto.prepend(QStringLiteral("(!) "));
        break;
    }
    case 1: {
        imagen = kImgDia;
        a.texto = DiaPres(n.valor(QStringLiteral("dia")));
        const int alarmas = EnteroPres(n, "talarmdia");
        const double presencia = RealPres(n, "tpresdia");
        // An empty day has a single row, so its sum is the code itself: 99 missed, 98 holiday.
        if (alarmas == 99) {
            a.texto += QStringLiteral(": ") + SinPresenciaHorarios();
            imagen = kImgSinPresencia;
        } else if (alarmas == 98) {
            a.texto += QStringLiteral(": ") + FestivoHorarios(n);
            imagen = kImgFestivo;
        } else {
            a.texto += QStringLiteral(": ") + TiempoHorarios(presencia);
            // An alarm outranks the minimum. For the minimum, hours are divided by 24 to match
            // presencia, which is in days: 8 hours become 0.333. Both sides then pass through
            // MinutosPres, so tiny differences between doubles do not count as a shortfall.
            if (alarmas > 0)
                imagen = kImgAlarma;
            else if (MinutosPres(RealPres(n, "min_horas") / 24) > MinutosPres(presencia))
                imagen = kImgBajoMinimo;
            // A holiday that was worked keeps its time, adds the name of the holiday, and its
            // picture replaces any chosen before.
            if (RealPres(n, "festivo") > 0) {
                a.texto += QStringLiteral(": ") + FestivoHorarios(n);
                imagen = kImgFestivo;
            }
        }
        if (RealPres(n, "obs") > 0)
            a.texto.prepend(QStringLiteral("(!) "));
        break;
    }
    // Level 2, one presence. Code 0 has no case and keeps the plain picture set here.
    default: {
        imagen = kImgPresencia;
        a.texto = QStringLiteral("De ") + HoraPres(n.valor(QStringLiteral("inicio"))) + QStringLiteral(" a ")
                + HoraPres(n.valor(QStringLiteral("fin"))) + QStringLiteral(" en ") + TextoPres(n, "nombrecliente")
                + QStringLiteral("  [") + TiempoHorarios(RealPres(n, "presencia")) + QStringLiteral("]");
        switch (EnteroPres(n, "alarma")) {
        case 1:
            imagen = kImgAbierta;
            break;
        case 2:
            imagen = kImgSobreMaximo;
            break;
        case 98:
            // Code 98 on a row with time is drawn as excess; with no time the entry and exit mean
            // nothing, so the text is replaced and no picture is left.
            if (RealPres(n, "presencia") != 0) {
                imagen = kImgSobreMaximo;
            } else {
                imagen.clear();
                a.texto = SinPresenciaHorarios();
            }
            break;
        case 99:
            imagen = kImgSinPresencia;
            a.texto = SinPresenciaHorarios();
            break;
        default:
            break;
        }
        // The `enviado` field of the work table feeds the asterisk that the legend explains as a
        // reading entered by hand.
        if (BoolPres(n, "enviado"))
            a.texto += QStringLiteral(" *");
        if (BoolPres(n, "obs"))
            a.texto.prepend(QStringLiteral("(!) "));
        break;
    }
    }
    if (!imagen.isEmpty())
        a.iconos << imagen;
    return a;
}

// Like aspectoOperario, but for totals of a client. The rules are simpler: there is no minimum of
// hours to compare and no "(!)" mark.
AspectoNodo TFormHorarios::aspectoCliente(const NodoHor& n) const
{
    AspectoNodo a;
    QString imagen;
    switch (n.nivel) {
    case 0: {
        imagen = RealPres(n, "clibaja") >= 1 ? kImgClienteBaja : kImgCliente;
        a.texto = TextoPres(n, "nombrecliente");
        const double presencia = RealPres(n, "tprescli");
        if (presencia > 0) {
            a.texto += QStringLiteral(": ") + TiempoHorarios(presencia);
        } else {
            // Absence replaces the picture of a disabled client as well.
            imagen = kImgSinPresencia;
            a.texto += QStringLiteral(": ") + SinPresenciaHorarios();
        }
        break;
    }
    case 1: {
        imagen = kImgDia;
        a.texto = DiaPres(n.valor(QStringLiteral("dia")));
        const double presencia = RealPres(n, "tpresdia");
        if (presencia > 0) {
            a.texto += QStringLiteral(": ") + TiempoHorarios(presencia);
        } else if (EnteroPres(n, "talarmdia") == 99) {
            // Only the code 99 is worded as an absence; a day without time for another reason gets
            // the alarm picture and just its date.
            imagen = kImgSinPresencia;
            a.texto += QStringLiteral(": ") + SinPresenciaHorarios();
        } else {
            imagen = kImgAlarma;
        }
        // Comes last so that the holiday picture wins over the ones chosen above.
        if (RealPres(n, "festivo") > 0) {
            a.texto += QStringLiteral(": ") + TextoPres(n, "textofestivo");
            imagen = kImgFestivo;
        }
        break;
    }
    default: {
        imagen = kImgPresencia;
        a.texto = TextoPres(n, "nombreoperario") + QStringLiteral(", de ") + HoraPres(n.valor(QStringLiteral("inicio")))
                + QStringLiteral(" a ") + HoraPres(n.valor(QStringLiteral("fin"))) + QStringLiteral(":  ")
                + TiempoHorarios(RealPres(n, "presencia"));
        switch (EnteroPres(n, "alarma")) {
        case 1:
            imagen = kImgAbierta;
            break;
        case 2:
            imagen = kImgSobreMaximo;
            break;
        case 99:
            imagen.clear();
            a.texto = SinPresenciaHorarios();
            break;
        default:
            break;
        }
        break;
    }
    }
    if (!imagen.isEmpty())
        a.iconos << imagen;
    return a;
}

AspectoNodo TFormHorarios::aspectoAlarma(const NodoHor& n) const
{
    // The list mixes guards and days, so each text starts with the full date and the name instead
    // of relying on a parent node.
    AspectoNodo a;
    QString imagen;
    const int alarma = EnteroPres(n, "alarma");
    a.texto = FechaHoraHorarios(n.valor(QStringLiteral("fechahora"))) + QStringLiteral(": ") + TextoPres(n, "nombreoperario");
    if (alarma == 99) {
        imagen = kImgSinPresencia;
        a.texto += QStringLiteral(": ") + SinPresenciaHorarios();
    } else {
        a.texto += QStringLiteral(" de %1 a %2 en %3 (%4)")
                       .arg(HoraPres(n.valor(QStringLiteral("inicio"))), HoraPres(n.valor(QStringLiteral("fin"))),
                            TextoPres(n, "nombrecliente"), TiempoHorarios(RealPres(n, "presencia")));
    }
    // The holiday has priority: a presence above the maximum on a holiday shows the holiday
    // picture, and its alarm code is not drawn.
    if (RealPres(n, "festivo") != 0) {
        imagen = kImgFestivo;
        a.texto += QStringLiteral(" ") + TextoPres(n, "textofestivo");
    } else if (alarma == 0) {
        imagen = kImgAlarma;
    } else if (alarma == 1) {
        imagen = kImgAbierta;
    } else if (alarma == 2) {
        imagen = kImgSobreMaximo;
    }
    if (!imagen.isEmpty())
        a.iconos << imagen;
    return a;
}

// ---------------------------------------------------------------- popup menu and corrections

void TFormHorarios::PrepararMenu()
{
    // Everything starts disabled, so each path that returns early leaves a menu that does nothing.
    for (QAction* a : menu->actions())
        a->setEnabled(false);
    const QHash<QString, QVariant> r = PresenciaActual();
    if (r.isEmpty())
        return;
    // Time greater than zero means that both ends exist, so there is something to delete and
    // nothing to add. Without time it is the other way round, and the user chooses which end is
    // missing.
    const bool conPresencia = r.value(QStringLiteral("presencia")).toDouble() > 0;
    EliminarPresencia1->setEnabled(conPresencia);
    EliminarEntrada1->setEnabled(conPresencia);
    EliminarSalida1->setEnabled(conPresencia);
    InsertarEntrada1->setEnabled(!conPresencia);
    InsertarSalida1->setEnabled(!conPresencia);
    Observaciones1->setEnabled(true);
}

// Selects in the guard tree the presence of a row from another tree, since the menu actions read
// that tree. False when it cannot be reached.
bool TFormHorarios::PosicionarEnArbolOper(const NodoHor& n)
{
    if (!modeloOper->abierto())
        return false;
    const QList<QVariantList> ruta = {{n.valor(QStringLiteral("operario"))},
                                      {n.valor(QStringLiteral("dia"))},
                                      {n.valor(QStringLiteral("fechahora")), n.valor(QStringLiteral("cliente"))}};
    const QModelIndex i = modeloOper->buscarRuta(ruta);
    const NodoHor* encontrado = modeloOper->nodo(i);
    // A match that stops at the guard or the day is not enough. With "Ver sólo días con presencia"
    // ticked, a day of 99 is not in the guard tree, so its alert opens no menu.
    if (!encontrado || encontrado->nivel != 2)
        return false;
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
        ArbolOper->expand(p);
    ArbolOper->setCurrentIndex(i);
    return true;
}

void TFormHorarios::menuEnArbol(QTreeView* arbol, const QPoint& punto)
{
    try {
        const QModelIndex i = arbol->indexAt(punto);
        if (!i.isValid())
            return;
        // The clicked row becomes the current one first; otherwise the menu could act on the row
        // selected before.
        arbol->setCurrentIndex(i);
        auto* m = static_cast<TModeloArbolTrabajo*>(arbol->model());
        const NodoHor* n = m->nodo(i);
        if (!n)
            return;
        if (arbol == ArbolOper) {
            if (n->nivel != 2)
                return;
        } else {
            // Alerts are flat and their nodes are at level 0, so the level is required of the
            // client tree only.
            if (arbol == ArbolCli && n->nivel != 2)
                return;
            // The actions run later, when the user picks one, and take the presence from the guard
            // tree; without this step they would correct a different one.
            if (!PosicionarEnArbolOper(*n))
                return;
        }
        PrepararMenu();
        // popup() returns at once. The point comes in viewport coordinates, so it is the viewport
        // that maps it to the screen.
        menu->popup(arbol->viewport()->mapToGlobal(punto));
    } catch (const std::exception&) {
        // A right click that finds nothing opens nothing.
    }
}

// modo: 0 "Insertar fichaje", 1 "Insertar entrada", 2 "Insertar salida".
bool TFormHorarios::abrirDialogoFichaje(const QString& titulo, int modo)
{
    TFormAddHorario d(ConexionPrincipal(), this);
    // Needed before the dialog is shown, which refuses a null type.
    d.Tipo = QLatin1Char('H');
    d.setWindowTitle(titulo);
    if (modo == 0) {
        // The selected row is only a suggestion: the dialog also opens without one. The client is
        // left for the user to choose.
        if (!detalle_.isEmpty()) {
            d.ElegirOperario(detalle_.value(QStringLiteral("operario")).toInt());
            // The date comes from the day of the presence and only the time from `fechahora`. Both
            // ends start equal and the user moves them.
            const QDate dia = FechaTrabajo(detalle_.value(QStringLiteral("dia")));
            const QTime hora = FechaHoraTrabajo(detalle_.value(QStringLiteral("fechahora"))).time();
            d.FijarEntrada(QDateTime(dia, hora));
            d.FijarSalida(QDateTime(dia, hora));
        }
    } else {
        const QHash<QString, QVariant> r = PresenciaActual();
        if (r.isEmpty())
            return false;
        // Starts from the end that should already exist: to insert an entry the exit is proposed,
        // and to insert an exit the entry. The user then only moves the enabled pair.
        const QDateTime momento = FechaHoraTrabajo(r.value(modo == 1 ? QStringLiteral("fin") : QStringLiteral("inicio")));
        d.FijarEntrada(momento);
        d.FijarSalida(momento);
        d.ElegirOperario(r.value(QStringLiteral("operario")).toInt());
        d.ElegirCliente(r.value(QStringLiteral("cliente")).toInt());
        // Guard and client are fixed by the presence being completed; with another one the new
        // reading would not pair with the existing one.
        d.combo_operarios->setEnabled(false);
        d.combo_clientes->setEnabled(false);
        if (modo == 1)
            d.ActivarSalida(false);
        else
            d.ActivarEntrada(false);
    }
    // Accepted means that the readings are already stored, so the callers only have to analyse
    // again.
    return ServicioDialogos::actual().ejecutar(d) == QDialog::Accepted;
}

void TFormHorarios::InsertarFichaje()
{
    // The title is taken from the button, so it appears already translated; the two menu actions
    // below do the same.
    if (abrirDialogoFichaje(BAddHorario->text(), 0))
        Reanalizar();
}

void TFormHorarios::InsertarEntrada()
{
    if (modeloOper->rowCount() == 0 || PresenciaActual().isEmpty())
        return;
    if (abrirDialogoFichaje(InsertarEntrada1->text(), 1))
        Reanalizar();
}

void TFormHorarios::InsertarSalida()
{
    if (modeloOper->rowCount() == 0 || PresenciaActual().isEmpty())
        return;
    if (abrirDialogoFichaje(InsertarSalida1->text(), 2))
        Reanalizar();
}

// Deletes the chosen ends of the selected presence, but only readings entered by hand. It looks
// first, decides by what was found, and deletes in a transaction; true only when rows were removed
// and the analysis must be repeated.
bool TFormHorarios::EliminarLecturasManuales(bool entrada, bool salida)
{
    const QHash<QString, QVariant> r = PresenciaActual();
    if (r.isEmpty() || (!entrada && !salida))
        return false;
    // Taken to the second because the comparison in the statement is by equality, and manual
    // readings are stored without fractions.
    const QDateTime inicio = SegundoHorarios(r.value(QStringLiteral("inicio")));
    const QDateTime fin = SegundoHorarios(r.value(QStringLiteral("fin")));
    QStringList marcas;
    // The order must follow the question marks of the condition: series, reader, then the moments
    // in the order they are added.
    QVariantList valores{instalacion.nserie, r.value(QStringLiteral("lector")).toInt()};
    if (entrada) {
        marcas << QStringLiteral("?");
        valores << inicio;
    }
    if (salida) {
        marcas << QStringLiteral("?");
        valores << fin;
    }
    // The last two conditions keep the downloaded readings out: only those stored with order 0 and
    // the manual mark can match. The text is shared by the select and the delete, so both look at
    // the same rows.
    const QString condicion = QStringLiteral("from hcaps\nwhere series = ?\nand reader = ?\nand localdatetime in (")
                            + marcas.join(QStringLiteral(", ")) + QStringLiteral(")\nand rorder = 0\nand man = 'T'");
    QSqlDatabase db = ConexionPrincipal();
    QList<QDateTime> halladas;
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select localdatetime\n") + condicion, valores);
        while (Siguiente(q))
            halladas << FechaHoraBD(q.value(0));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en EliminarPresencia1Click:\r") + e.texto());
        return false;
    }
    if (halladas.isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La presencia no ha sido añadida manualmente\r\ny por lo tanto no puede ser eliminada.")),
                       1, 0);
        return false;
    }
    // Compares field by field down to the second, so that milliseconds in either value do not
    // spoil the match.
    const auto mismoSegundo = [](const QDateTime& a, const QDateTime& b) {
        return a.date() == b.date() && a.time().hour() == b.time().hour() && a.time().minute() == b.time().minute()
               && a.time().second() == b.time().second();
    };
    // Both ends asked for and found: deleted without a question. Only one found and it is the
    // entry: the same. Only the exit found: the user is asked, and just the answer 6 goes on. So
    // "Eliminar presencia" on a presence with a downloaded entry asks before removing its manual
    // exit.
    bool borrar = false;
    if (halladas.size() == 2 && entrada && salida)
        borrar = true;
    else if (halladas.size() == 1 && entrada && mismoSegundo(halladas.first(), inicio))
        borrar = true;
    else if (halladas.size() == 1 && salida && mismoSegundo(halladas.first(), fin))
        borrar = MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea eliminar la presencia?")), 2, 3) == 6;
    if (!borrar)
        return false;
    const QString sql = QStringLiteral("delete\n") + condicion;
    try {
        Transaccion tr(db);
        QSqlQuery q = Ejecutar(db, sql, valores);
        const int borradas = q.numRowsAffected();
        // Releases the statement before the transaction ends.
        q.finish();
        if (borradas != halladas.size())
            return false;   // undone: another reading was touched meanwhile
        tr.confirmar();
        return true;
    } catch (const ErrorBaseDatos& e) {
        // In development mode the message includes the statement; other users get a short text.
        if (EsModoDesarrollo())
            AlertaProgramacion(QStringLiteral("Error en EliminarPresencia1Click:\r") + e.texto() + QStringLiteral("\r\r") + sql);
        else
            MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido eliminar la presencia")), 3, 0);
        return false;
    }
}

// Edits the observations of the row in the detail panel, first on the reading in hcaps and then on
// the work table, so no new analysis is needed.
void TFormHorarios::BComentarClick()
{
    if (detalle_.isEmpty())
        return;
    // A copy, because reopening the tree below changes the selection and actualizarDetalle then
    // rewrites detalle_ while these values are still in use.
    const QHash<QString, QVariant> r = detalle_;
    TFormObservaciones d(this);
    d.Label1->hide();
    d.setWindowTitle(QStringLiteral("Observaciones"));
    d.Memo1->setPlainText(r.value(QStringLiteral("observaciones")).toString());
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    const QString texto = d.Memo1->toPlainText();
    // 1. On the entry reading.
    const QString sqlLectura = QStringLiteral(
        "update hcaps set comments = ? where series = ? and reader = ? and localdatetime = ? and rorder = ?");
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion tr(db);
        QSqlQuery q = Ejecutar(db, sqlLectura,
                               {texto, instalacion.nserie, r.value(QStringLiteral("lector")),
                                FechaHoraTrabajo(r.value(QStringLiteral("fechahora"))), r.value(QStringLiteral("orden"))});
        const int cambiadas = q.numRowsAffected();
        q.finish();
        tr.confirmar();
        // An update that matches no row is not an error for the database, so it is raised here to
        // reach the alert below.
        if (cambiadas < 1)
            throw ErrorBaseDatos(TextoTraducido(QStringLiteral("No hay ninguna lectura de entrada para la presencia.")));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error al editar hcaps:\r\r") + sqlLectura + QStringLiteral("\r\r") + e.texto());
    }
    // 2. On the window's row, then the current tree read again.
    try {
        // `cliente is ?` also matches a row whose client is null, which `=` would never do. The
        // `obs` flag is what puts the "(!)" mark on the nodes.
        Ejecutar(BaseTemporal(),
                 QStringLiteral("update pres_pun set observaciones = ?, obs = ? where operario = ? and fechahora = ? and cliente is ?"),
                 {texto, ValorBooleanoTrabajo(!texto.isEmpty()), r.value(QStringLiteral("operario")),
                  r.value(QStringLiteral("fechahora")), r.value(QStringLiteral("cliente"))});
        const int pestana = TabsResultado->currentIndex();
        QTreeView* arbol = pestana == 1 ? ArbolCli : pestana == 2 ? ArbolAlarmas : ArbolOper;
        auto* m = static_cast<TModeloArbolTrabajo*>(arbol->model());
        // Saved as keys before abrir(), which loads the nodes anew and makes the current index
        // useless.
        const QList<QVariantList> ruta = m->ruta(arbol->currentIndex());
        m->abrir();
        const QModelIndex i = m->buscarRuta(ruta);
        if (i.isValid()) {
            for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
                arbol->expand(p);
            arbol->setCurrentIndex(i);
        }
        // Called directly as well, because the detail must show the new text even if the selection
        // did not change.
        actualizarDetalle();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BComentarClick:\r") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- information window and hooks

TFormInfoHorario::TFormInfoHorario(QWidget* parent) : TFormInfoPresencia(parent)
{
    // The base class has already built the controls; only the texts are replaced here, and the
    // translation comes last so that it reaches the new ones.
    setObjectName(QStringLiteral("FormInfoHorario"));
    setWindowTitle(QStringLiteral("Información sobre el control horario"));
    Label_texto->setText(QStringLiteral(
        "El control horario calcula cuándo entra y sale cada operario de las instalaciones de cada cliente a partir "
        "de las lecturas del punto que lleva el operario en el fichador instalado en el cliente.\n\n"
        "Para ello cada operario debe llevar asignado su punto de fichaje y cada cliente su lector (fichador).\n\n"
        "La primera lectura en un cliente es la entrada y la siguiente la salida; cada presencia se compara con el "
        "máximo de horas del turno del operario."));
    Label_faltanop->setText(QStringLiteral("No existen operarios con puntos asignados. Antes debe crear los \r\noperarios y "
                                           "asignarles sus correspondientes puntos de fichaje."));
    Label_faltancli->setText(QStringLiteral("No existen clientes con fichadores asignados. Antes debe crear los\r\nclientes y "
                                            "asignarles sus correspondientes lectores (fichadores)."));
    TraducirFormulario(this);
}

// Shows the information window and returns the user's answer inside `info`: anything but OK counts
// as cancelled.
void MostrarInformacionHorario(QWidget* propietario, InfoAsignaciones& info)
{
    TFormInfoHorario f(propietario);
    f.Preparar(info);
    info.cancelado = ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted;
    // The box counts only if it was offered; a hidden one cannot silence the window for the next
    // time.
    info.noMostrar = info.noMostrarVisible && f.noMostrar->isChecked();
}

// Runs the window modally and returns when it closes; as a local object it is destroyed then, so
// each opening starts afresh.
void AbrirVentanaHorarios(QWidget* propietario)
{
    TFormHorarios f(DuenoVentanaPresencia(propietario));
    ServicioDialogos::actual().ejecutar(f);
}
