/*
 * Runs the presence analysis for the period and options of a filter dialog and shows the resulting
 * work tables as four trees: by guard, by client, by service and alerts. Consultar shows the
 * filter and calls AnalizarPresencias, which closes the trees, runs the global analysis, reopens
 * the trees and repeats while unassigned readings are being resolved. The trees read pres_pun and
 * pres_servicios through SQL levels, and the aspecto methods turn each row into text and icons
 * according to the ticks. Moving the cursor or changing tab runs actualizarDetalle, which copies
 * the current presence into detalle_ for the detail panel and its buttons. The models must be
 * closed before the work tables are rewritten, and node pointers and indexes must not be kept
 * across that.
 */
#include "kormant/presence/form_presencia.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/form_turnos.h"
#include "kormant/presence/correcciones_presencia.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/imprimir_presencia.h"
#include "kormant/presence/lecturas_sin_asignar.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const kSeccionFormPresencia = "FormPresencia";
const QString kTextoConstruccionPresencia = QStringLiteral("EN CONSTRUCCIÓN ...");

// Guard levels 1 and 2 count journey alarms as alarms while journeys are shown.
const QString kSumaAlarmas = QStringLiteral("sum(alarma) as");
// This text and kSumaAlarmas must match the spelling inside kSqlOperN1 and kSqlOperN2 exactly,
// because aplicarSentenciasOperario swaps them by plain text replacement. One altered space would
// leave the statement unchanged without any error.
const QString kSumaAlarmasTraslado = QStringLiteral("sum(alarma + alarmatraslado) as");

// The flags are cast to integers so that max can combine them: a single commented presence is
// enough to give the guard obs = 1.
const QString kSqlOperN1 = QStringLiteral(
    "select operario, nombreoperario, considerartraslado, sum(presencia) as tpresoper,sum(traslado) as ttrasoper,"
    "sum(alarma) as talarmoper,max(cast(operbaja as integer)) as operbaja,max(cast(obs as integer)) as obs"
    " from pres_pun group by operario, nombreoperario, considerartraslado order by nombreoperario");
// min_horas is part of the grouping, so a day whose rows carry different minimums yields one node
// for each minimum.
const QString kSqlOperN2 = QStringLiteral(
    "select operario, dia, min_horas,sum(presencia) as tpresdia,sum(traslado) as ttrasdia,sum(alarma) as talarmdia,"
    "sum(festivo) as festivo,max(textofestivo) as textofestivo,max(cast(obs as integer)) as obs"
    " from pres_pun where operario = :operario group by operario, dia, min_horas order by dia");
// The order by inicio matters beyond display: PrimeraDelDia takes the rows above a node as the
// earlier presences of the day.
const QString kSqlOperN3 =
    QStringLiteral("select * from pres_pun where operario = :operario and dia = :dia order by inicio");
// A service row belongs to a presence when its fechahora equals the start of that presence, within
// the same guard, day and client.
const QString kSqlOperN4 = QStringLiteral(
    "select * from pres_servicios where operario = :operario and dia = :dia and cliente = :cliente"
    " and fechahora = :inicio order by fechahoraservicio");
const QString kSqlCliN1 = QStringLiteral(
    "select cliente, nombrecliente, clibaja,sum(presencia) as tprescli,sum(alarma) as talarmcli"
    " from pres_pun group by cliente, nombrecliente, clibaja order by nombrecliente");
const QString kSqlCliN2 = QStringLiteral(
    "select cliente, dia, sum(presencia) as tpresdia, sum(alarma) as talarmdia,sum(festivo) as festivo, "
    "max(textofestivo) as textofestivo from pres_pun where cliente = :cliente group by cliente, dia order by dia");
const QString kSqlCliN3 =
    QStringLiteral("select * from pres_pun where cliente = :cliente and dia = :dia order by inicio");
const QString kSqlCliN4 = QStringLiteral(
    "select * from pres_servicios where cliente = :cliente and dia = :dia and fechahora = :inicio"
    " order by fechahoraservicio");
const QString kSqlServN1 = QStringLiteral(
    "select servicio, nombreservicio, count(*) as cuantos from pres_servicios group by servicio, nombreservicio"
    " order by nombreservicio");
const QString kSqlServN2 = QStringLiteral(
    "select distinct servicio, cliente, nombrecliente from pres_servicios where servicio = :servicio"
    " order by nombrecliente");
const QString kSqlServN3 = QStringLiteral(
    "select punto, lector, dia, fechahoraservicio, nombreoperario, duracion from pres_servicios"
    " where servicio = :servicio and cliente = :cliente order by fechahoraservicio");
// Holiday rows are listed only when some presence was recorded on them; a holiday without presence
// and without an alarm stays out.
const QString kSqlAlarmas = QStringLiteral(
    "select * from pres_pun where alarma > 0 or (festivo > 0 and presencia > 0) order by fechahora, nombreoperario");

const QString kSqlAsignPunto = QStringLiteral(
    "select a.dtini, a.client, c.name, c.disabled from assigns a join clients c on a.client = c.code"
    " where a.button = ? order by a.dtini desc");
const QString kSqlAsignLector = QStringLiteral(
    "select a.dtini, a.worker, w.name, w.disabled from assigns a join workers w on a.worker = w.code"
    " where a.reader = ? order by a.dtini desc");

using NodoPres = TModeloArbolTrabajo::Nodo;

// The first presence of its day: only cuts come before it (a journey needs
// an earlier client).
bool PrimeraDelDia(const NodoPres& n)
{
    // A node without a parent has no siblings to look at, so it counts as first.
    if (!n.padre)
        return true;
    // Looks only at the rows above this one. With the rows cut, client 12, client 15, the second
    // row is first of its day because only a cut precedes it, while the third meets client 12 and
    // is not.
    for (int i = 0; i < n.fila && i < int(n.padre->hijos.size()); ++i)
        if (EnteroPres(*n.padre->hijos.at(size_t(i)), "cliente") != kCodigoClienteCorte)
            return false;
    return true;
}

// The text can be selected with the mouse, so the operator can copy codes and times out of the
// read-only detail.
QLabel* EtiquetaDatoPresencia(QWidget* dueno, const char* nombre)
{
    auto* l = new QLabel(dueno);
    l->setObjectName(QString::fromLatin1(nombre));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

// ---------------------------------------------------------------- creation

TFormPresencia::TFormPresencia(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPresencia"));
    setWindowTitle(QStringLiteral("Consultas de control de presencia y servicios en los clientes"));
    auto* raiz = new QVBoxLayout(this);

    // Top panel.
    Panel_top = new QWidget(this);
    Panel_top->setObjectName(QStringLiteral("Panel_top"));
    auto* top = new QHBoxLayout(Panel_top);
    top->setContentsMargins(0, 0, 0, 0);
    auto boton = [this](QWidget* dueno, const char* nombre, const QString& texto) {
        auto* b = new QPushButton(texto, dueno);
        b->setObjectName(QString::fromLatin1(nombre));
        return b;
    };
    BConsultar = boton(Panel_top, "BConsultar", QStringLiteral("Nueva consulta"));
    BInformes = boton(Panel_top, "BInformes", QStringLiteral("Informes"));
    BInsertarPresencia = boton(Panel_top, "BInsertarPresencia", QStringLiteral("Insertar presencia"));
    BDetener = boton(Panel_top, "BDetener", QStringLiteral("Detener"));
    BSalir = boton(Panel_top, "BSalir", QStringLiteral("Salir"));
    progreso = new QProgressBar(Panel_top);
    progreso->setObjectName(QStringLiteral("progreso"));
    progreso->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{BConsultar, BInformes, BInsertarPresencia, BDetener})
        top->addWidget(w);
    top->addWidget(progreso, 1);
    top->addStretch(0);
    top->addWidget(BSalir);
    raiz->addWidget(Panel_top);
    BDetener->setEnabled(false);   // the analysis cannot be stopped

    // Option row.
    Panel_filtros = new QWidget(this);
    Panel_filtros->setObjectName(QStringLiteral("Panel_filtros"));
    auto* opciones = new QHBoxLayout(Panel_filtros);
    opciones->setContentsMargins(0, 0, 0, 0);
    // Options start ticked; cargarAjustes passes the current state as the default value, so this
    // is what applies while nothing is stored, except for check_traslados, which first takes the
    // configured value.
    auto casilla = [this](const char* nombre, const QString& texto) {
        auto* c = new QCheckBox(texto, Panel_filtros);
        c->setObjectName(QString::fromLatin1(nombre));
        c->setChecked(true);
        return c;
    };
    check_detalle = casilla("check_detalle", QStringLiteral("Ver detalle"));
    check_asignac = casilla("check_asignac", QStringLiteral("Ver asignaciones"));
    check_alarmas = casilla("check_alarmas", QStringLiteral("Mostrar alarmas presencia"));
    check_traslados = casilla("check_traslados", QStringLiteral("Ver traslados"));
    for (QWidget* w : std::initializer_list<QWidget*>{check_detalle, check_asignac, check_alarmas, check_traslados})
        opciones->addWidget(w);
    opciones->addStretch(1);
    raiz->addWidget(Panel_filtros);

    // Result tabs beside the detail panel, the assignment panel below.
    divisor = new QSplitter(Qt::Vertical, this);
    divisor->setObjectName(QStringLiteral("divisor"));
    auto* arriba = new QWidget(divisor);
    auto* arribaL = new QHBoxLayout(arriba);
    arribaL->setContentsMargins(0, 0, 0, 0);
    TabsResultado = new QTabWidget(arriba);
    TabsResultado->setObjectName(QStringLiteral("TabsResultado"));
    arribaL->addWidget(TabsResultado, 3);
    // The current-row handler connected in here writes to the detail labels created further down,
    // so no tree may get a current row before the constructor has built them.
    crearArboles();

    Panel_detalle = new QGroupBox(arriba);
    Panel_detalle->setObjectName(QStringLiteral("Panel_detalle"));
    auto* det = new QVBoxLayout(Panel_detalle);
    {
        auto* g = new QFormLayout;
        DLector = EtiquetaDatoPresencia(Panel_detalle, "DLector");
        DPunto = EtiquetaDatoPresencia(Panel_detalle, "DPunto");
        DPresencia = EtiquetaDatoPresencia(Panel_detalle, "DPresencia");
        DInicio = EtiquetaDatoPresencia(Panel_detalle, "DInicio");
        DFin = EtiquetaDatoPresencia(Panel_detalle, "DFin");
        DObservaciones = EtiquetaDatoPresencia(Panel_detalle, "DObservaciones");
        DObservaciones->setWordWrap(true);
        g->addRow(QStringLiteral("Lector:"), DLector);
        g->addRow(QStringLiteral("Punto:"), DPunto);
        g->addRow(QStringLiteral("Presencia:"), DPresencia);
        g->addRow(QStringLiteral("Inicio:"), DInicio);
        g->addRow(QStringLiteral("Fin:"), DFin);
        auto* obs = new QHBoxLayout;
        obs->addWidget(DObservaciones, 1);
        BObservaciones = boton(Panel_detalle, "BObservaciones", QStringLiteral("..."));
        obs->addWidget(BObservaciones);
        g->addRow(QStringLiteral("Observaciones:"), obs);
        det->addLayout(g);
        Panel_traslado = new QWidget(Panel_detalle);
        Panel_traslado->setObjectName(QStringLiteral("Panel_traslado"));
        auto* tr = new QHBoxLayout(Panel_traslado);
        tr->setContentsMargins(0, 0, 0, 0);
        icono_traslado = EtiquetaDatoPresencia(Panel_traslado, "icono_traslado");
        icono_traslado->setFixedSize(16, 16);
        DTraslado = EtiquetaDatoPresencia(Panel_traslado, "DTraslado");
        DTrasladoEsperado = EtiquetaDatoPresencia(Panel_traslado, "DTrasladoEsperado");
        BTraslado = boton(Panel_traslado, "BTraslado", QStringLiteral("..."));
        tr->addWidget(icono_traslado);
        tr->addWidget(new QLabel(QStringLiteral("Traslado:"), Panel_traslado));
        tr->addWidget(DTraslado);
        tr->addWidget(new QLabel(QStringLiteral("Esperado:"), Panel_traslado));
        tr->addWidget(DTrasladoEsperado);
        tr->addWidget(BTraslado);
        tr->addStretch(1);
        det->addWidget(Panel_traslado);
    }
    auto bloque = [&](const QString& titulo) {
        auto* caja = new QGroupBox(titulo, Panel_detalle);
        det->addWidget(caja);
        return caja;
    };
    // The mark stays hidden until actualizarDetalle finds the leaving flag of the client or guard
    // set in the current presence.
    auto baja = [](QWidget* dueno, const char* nombre) {
        auto* l = new QLabel(QStringLiteral("BAJA"), dueno);
        l->setObjectName(QString::fromLatin1(nombre));
        l->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
        l->hide();
        return l;
    };
    {
        QGroupBox* caja = bloque(QStringLiteral("Cliente"));
        auto* g = new QGridLayout(caja);
        DCliente = EtiquetaDatoPresencia(caja, "DCliente");
        DNombreCliente = EtiquetaDatoPresencia(caja, "DNombreCliente");
        // Left without text here; the caption is a configured name and is set after the form has
        // been translated.
        Label_codaltcli = new QLabel(caja);
        Label_codaltcli->setObjectName(QStringLiteral("Label_codaltcli"));
        DCodAltCli = EtiquetaDatoPresencia(caja, "DCodAltCli");
        DZonaCli = EtiquetaDatoPresencia(caja, "DZonaCli");
        Label_bajacli = baja(caja, "Label_bajacli");
        BCliente = boton(caja, "BCliente", QStringLiteral("Cliente"));
        g->addWidget(new QLabel(QStringLiteral("Código:"), caja), 0, 0);
        g->addWidget(DCliente, 0, 1);
        g->addWidget(Label_bajacli, 0, 2);
        g->addWidget(BCliente, 0, 3);
        g->addWidget(DNombreCliente, 1, 0, 1, 4);
        g->addWidget(Label_codaltcli, 2, 0);
        g->addWidget(DCodAltCli, 2, 1);
        g->addWidget(new QLabel(QStringLiteral("Zona:"), caja), 3, 0);
        g->addWidget(DZonaCli, 3, 1, 1, 3);
    }
    {
        QGroupBox* caja = bloque(QStringLiteral("Operario"));
        auto* g = new QGridLayout(caja);
        DOperario = EtiquetaDatoPresencia(caja, "DOperario");
        DNombreOperario = EtiquetaDatoPresencia(caja, "DNombreOperario");
        Label_codaltop = new QLabel(caja);
        Label_codaltop->setObjectName(QStringLiteral("Label_codaltop"));
        DCodAltOp = EtiquetaDatoPresencia(caja, "DCodAltOp");
        DServicioDef = EtiquetaDatoPresencia(caja, "DServicioDef");
        Label_bajaop = baja(caja, "Label_bajaop");
        DConsiderarTraslado = EtiquetaDatoPresencia(caja, "DConsiderarTraslado");
        DConsiderarTraslado->setWordWrap(true);
        BOperario = boton(caja, "BOperario", QStringLiteral("Operario"));
        g->addWidget(new QLabel(QStringLiteral("Código:"), caja), 0, 0);
        g->addWidget(DOperario, 0, 1);
        g->addWidget(Label_bajaop, 0, 2);
        g->addWidget(BOperario, 0, 3);
        g->addWidget(DNombreOperario, 1, 0, 1, 4);
        g->addWidget(Label_codaltop, 2, 0);
        g->addWidget(DCodAltOp, 2, 1);
        g->addWidget(new QLabel(QStringLiteral("Servicio def.:"), caja), 3, 0);
        g->addWidget(DServicioDef, 3, 1, 1, 3);
        g->addWidget(DConsiderarTraslado, 4, 0, 1, 4);
    }
    {
        QGroupBox* caja = bloque(QStringLiteral("Turno"));
        auto* g = new QGridLayout(caja);
        DTurno = EtiquetaDatoPresencia(caja, "DTurno");
        DMinHoras = EtiquetaDatoPresencia(caja, "DMinHoras");
        DMaxHoras = EtiquetaDatoPresencia(caja, "DMaxHoras");
        // Shown by actualizarDetalle when the presence has no shift of its own, that is, when
        // turno is 0 or less.
        Label_generales = new QLabel(
            QStringLiteral("El máximo y mínimo de \r\nhoras son los generales \r\nde configuración"), caja);
        Label_generales->setObjectName(QStringLiteral("Label_generales"));
        Label_generales->hide();
        BTurno = boton(caja, "BTurno", QStringLiteral("Turno"));
        g->addWidget(DTurno, 0, 0, 1, 2);
        g->addWidget(BTurno, 0, 2);
        g->addWidget(new QLabel(QStringLiteral("Min. horas / día"), caja), 1, 0);
        g->addWidget(DMinHoras, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Max. horas / pres."), caja), 2, 0);
        g->addWidget(DMaxHoras, 2, 1);
        g->addWidget(Label_generales, 3, 0, 1, 3);
    }
    det->addStretch(1);
    // The detail scrolls rather than stretch the window past a 768-pixel screen.
    auto* desplazable = new QScrollArea(arriba);
    desplazable->setObjectName(QStringLiteral("desplazable_detalle"));
    desplazable->setWidgetResizable(true);
    desplazable->setFrameShape(QFrame::NoFrame);
    desplazable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    desplazable->setWidget(Panel_detalle);
    // The horizontal bar is switched off, so the width has to hold the whole panel plus the
    // vertical bar; otherwise the right edge, where the buttons are, could be cut off with no way
    // to reach it.
    desplazable->setMinimumWidth(Panel_detalle->sizeHint().width() + desplazable->verticalScrollBar()->sizeHint().width());
    arribaL->addWidget(desplazable, 1);

    Panel_asignac = new QSplitter(Qt::Horizontal, divisor);
    Panel_asignac->setObjectName(QStringLiteral("Panel_asignac"));
    // The panel argument hands the enclosing widget back when the caller needs it. Only the point
    // list does, because the width of its panel is saved and restored; the reader list passes
    // null.
    auto lista = [this](const char* nombre, const QString& titulo, QWidget** panel) {
        auto* w = new QWidget(Panel_asignac);
        auto* l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        // A blank before the caption, as the window's other captions.
        auto* t = new QLabel(QLatin1Char(' ') + titulo, w);
        l->addWidget(t);
        auto* arbol = new QTreeWidget(w);
        arbol->setObjectName(QString::fromLatin1(nombre));
        arbol->setHeaderHidden(true);
        arbol->setRootIsDecorated(false);
        l->addWidget(arbol);
        if (panel)
            *panel = w;
        return arbol;
    };
    ListaAsignPunto = lista("ListaAsignPunto", QStringLiteral("Historial de clientes asignados al punto"), &Panel_asign_punto);
    Panel_asign_punto->setObjectName(QStringLiteral("Panel_asign_punto"));
    ListaAsignLector = lista("ListaAsignLector", QStringLiteral("Historial de operarios asignados al lector"), nullptr);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 1);
    raiz->addWidget(divisor, 1);

    // Buttons.
    connect(BConsultar, &QPushButton::clicked, this, [this] { Consultar(true); });
    connect(BInformes, &QPushButton::clicked, this, [this] { Imprimir(); });
    connect(BInsertarPresencia, &QPushButton::clicked, this, [this] { InsertarPresenciaManual(*this); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    connect(BTraslado, &QPushButton::clicked, this, [this] { DefinirTrasladoPresencia(*this); });
    connect(BObservaciones, &QPushButton::clicked, this, [this] { ComentarPresencia(*this); });
    // With no current presence detalle_ is empty, the code reads as 0 and the click does nothing.
    // AbrirOperarios returns a callable that may be unset, and the notice of enConstruccion takes
    // its place then.
    connect(BOperario, &QPushButton::clicked, this, [this] {
        const int operario = detalle_.value(QStringLiteral("operario")).toInt();
        if (operario <= 0)
            return;
        if (TFormFiltroPresencia::AbrirOperarios())
            TFormFiltroPresencia::AbrirOperarios()(operario);
        else
            enConstruccion();
    });
    connect(BCliente, &QPushButton::clicked, this, [this] {
        const int cliente = detalle_.value(QStringLiteral("cliente")).toInt();
        // A cut is stored as a presence with the reserved code kCodigoClienteCorte, so there is no
        // client record to open for it.
        if (cliente <= 0 || cliente == kCodigoClienteCorte)
            return;
        if (TFormFiltroPresencia::AbrirClientes())
            TFormFiltroPresencia::AbrirClientes()(cliente);
        else
            enConstruccion();
    });
    connect(BTurno, &QPushButton::clicked, this, [this] {
        const int turno = detalle_.value(QStringLiteral("turno")).toInt();
        // The shift is tested first, so the right is checked only when there is a shift to open.
        if (turno <= 0 || !ComprobarDerecho(QStringLiteral("check_op_turnos")))
            return;
        AbrirVentanaTurnos(this, turno);
    });

    // Options.
    connect(check_traslados, &QCheckBox::toggled, this, [this](bool m) { cambiarTraslados(m); });
    // The alarm tick alters no statement, only the icons that the aspecto methods add, so
    // repainting is enough and the open branches stay as they are.
    connect(check_alarmas, &QCheckBox::toggled, this, [this] {
        for (TModeloArbolTrabajo* m : {modeloOper, modeloCli, modeloServ, modeloAlarmas})
            m->repintar();
    });
    connect(check_detalle, &QCheckBox::toggled, this, [this] { TabsResultadoChange(); });
    connect(check_asignac, &QCheckBox::toggled, this, [this](bool m) { Panel_asignac->setVisible(m); });
    // Connected only now because adding the first tab already changes the current index, and
    // TabsResultadoChange would then have run before the detail panel existed.
    connect(TabsResultado, &QTabWidget::currentChanged, this, [this] { TabsResultadoChange(); });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    const TAjustesConfig& c = Configuracion();
    // Set after TraducirFormulario so that the names typed in the configuration are not put
    // through the translation.
    Label_codaltop->setText(c.Edit_codigo_op);
    Label_codaltcli->setText(c.Edit_codigo_cli);
    {
        // The configured value is only a starting point that cargarAjustes may replace. The signal
        // is blocked so that cambiarTraslados runs once, further down, on the final state.
        const QSignalBlocker b(check_traslados);
        check_traslados->setChecked(c.check_traslados);
    }
    cargarAjustes();
    // Needed because both earlier changes of the tick were made with signals blocked. If the
    // stored tick is on but the configuration has journeys off, this call takes the tick off
    // again, without a message since the window is not visible yet.
    cambiarTraslados(check_traslados->isChecked());
    Panel_asignac->setVisible(check_asignac->isChecked());
    // Each window starts from empty work tables.
    CrearTablaPresPun();
    CrearTablaPresServicios();
    TabsResultado->setCurrentIndex(0);
    // Setting tab 0 when it is already current emits no signal, so the panel and the detail are
    // brought up to date by hand.
    TabsResultadoChange();
}

TFormPresencia::~TFormPresencia() = default;

// Creates the four trees with their models, gives each model its SQL levels and its describer, and
// attaches the correction popup to the guard tree. The models get no data here; that waits for
// abrirArboles.
void TFormPresencia::crearArboles()
{
    // The order of the calls to this helper fixes the tab numbers that TabsResultadoChange and
    // actualizarDetalle test: 0 guards, 1 clients, 2 services, 3 alerts. The model's object name
    // also appears in the error message of abrirArboles.
    auto arbol = [this](const char* nombre, const char* nombreModelo, const QString& pestana,
                        TModeloArbolTrabajo*& modelo) {
        auto* a = new QTreeView(TabsResultado);
        a->setObjectName(QString::fromLatin1(nombre));
        a->setHeaderHidden(true);
        a->setUniformRowHeights(true);
        a->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Wide enough for two 16-pixel icons side by side, since a node can carry an alarm icon
        // next to its own.
        a->setIconSize(QSize(32, 16));
        modelo = new TModeloArbolTrabajo(this);
        modelo->setObjectName(QString::fromLatin1(nombreModelo));
        a->setModel(modelo);
        TabsResultado->addTab(a, pestana);
        // Must follow setModel, because a view gets a new selection model with each model and a
        // connection to the earlier one would never fire.
        connect(a->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
            actualizarDetalle();
        });
        return a;
    };
    ArbolOper = arbol("ArbolOper", "AbolOperCalcNodeAttributes", QStringLiteral("Actividad x operario"), modeloOper);
    ArbolCli = arbol("ArbolCli", "ArbolCliCalcNodeAttributes", QStringLiteral("Actividad x cliente"), modeloCli);
    ArbolServ = arbol("ArbolServ", "ArbolServCalcNodeAttributes", QStringLiteral("Servicios x cliente"), modeloServ);
    ArbolAlarmas = arbol("ArbolAlarmas", "ArbolAlarmasCalcNodeAttributes", QStringLiteral("Alertas de fichaje"), modeloAlarmas);
    auto* leyenda = new QLabel(TabsResultado);
    leyenda->setObjectName(QStringLiteral("Leyenda"));
    leyenda->setWordWrap(true);
    leyenda->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    leyenda->setTextFormat(Qt::PlainText);
    leyenda->setText(QStringLiteral(
        "La primera lectura en un cliente es la entrada y la segunda la salida.\n"
        "Si en una presencia no se ha leído ningún punto de servicio se añade automáticamente el servicio por defecto "
        "del operario.\n"
        "Si en una presencia se han realizado varios servicios, el tiempo de la presencia se reparte a partes iguales "
        "entre ellos.\n\n"
        "(!) La presencia, el día o el operario tiene observaciones.\n"
        "[!] Alarma: presencia sin salida, presencia superior al máximo de horas o traslado superior al esperado.\n"
        "[-] El tiempo del día es inferior al mínimo de horas.\n"
        "[M] Presencia o servicio introducido manualmente.\n"
        "[X] Corte / inicio / parada de la actividad del operario.\n"
        "[T] Traslado: dentro del tiempo esperado, superior al esperado o sin traslado esperado definido."));
    TabsResultado->addTab(leyenda, QStringLiteral("Leyenda"));

    // One entry per depth, with the statement and the columns that tell its rows apart. The
    // parameters in a statement, such as :operario and :dia, are named after columns of the levels
    // above it. The positions in this list are the nivel values tested in the aspecto methods and
    // the indexes used by abrirArboles.
    modeloOper->setNiveles({{kSqlOperN1, {QStringLiteral("operario")}, {}, {}},
                            {kSqlOperN2, {QStringLiteral("dia")}, {}, {}},
                            {kSqlOperN3, {QStringLiteral("inicio"), QStringLiteral("cliente")}, {}, {}},
                            {kSqlOperN4, {QStringLiteral("servicio"), QStringLiteral("fechahoraservicio")}, {}, {}}});
    modeloCli->setNiveles({{kSqlCliN1, {QStringLiteral("cliente")}, {}, {}},
                           {kSqlCliN2, {QStringLiteral("dia")}, {}, {}},
                           {kSqlCliN3, {QStringLiteral("inicio"), QStringLiteral("operario")}, {}, {}},
                           {kSqlCliN4, {QStringLiteral("servicio"), QStringLiteral("fechahoraservicio")}, {}, {}}});
    modeloServ->setNiveles({{kSqlServN1, {QStringLiteral("servicio")}, {}, {}},
                            {kSqlServN2, {QStringLiteral("cliente")}, {}, {}},
                            {kSqlServN3, {QStringLiteral("fechahoraservicio"), QStringLiteral("lector")}, {}, {}}});
    modeloAlarmas->setNiveles({{kSqlAlarmas, {QStringLiteral("operario"), QStringLiteral("fechahora")}, {}, {}}});
    // The describers read the option ticks each time they are called, so a repaint picks up a
    // changed tick. Capturing this is sound because the models are children of the window.
    modeloOper->setDescribir([this](const NodoPres& n) { return aspectoOperario(n); });
    modeloCli->setDescribir([this](const NodoPres& n) { return aspectoCliente(n); });
    modeloServ->setDescribir([this](const NodoPres& n) { return aspectoServicio(n); });
    modeloAlarmas->setDescribir([this](const NodoPres& n) { return aspectoAlarma(n); });

    // Corrections of the guard tree; their enabling follows the node under
    // the cursor each time the popup opens.
    ArbolOper->setContextMenuPolicy(Qt::CustomContextMenu);
    namespace cp = correcciones_presencia;
    // The actions are made once and reused by each popup. The handler copies the caption, since
    // the loop variable is gone by the time the action fires, and that caption tells
    // EjecutarCorreccionPresencia which correction to run.
    for (const QString& t : {cp::kCambiarServicio, cp::kEliminarServicio, cp::kAnadirServicio, cp::kAnadirEntrada,
                             cp::kAnadirSalida, cp::kEliminarPresencia, cp::kObservacionesPresencia, cp::kInsertarCorte,
                             cp::kAnularCorte}) {
        auto* a = new QAction(t, ArbolOper);
        connect(a, &QAction::triggered, this, [this, t] { EjecutarCorreccionPresencia(*this, t); });
        ArbolOper->addAction(a);
        acciones_ << a;
    }
    connect(ArbolOper, &QWidget::customContextMenuRequested, this, [this](const QPoint& punto) {
        HabilitarCorreccionesPresencia(*this);
        // The menu lives only for this call; the actions belong to ArbolOper and outlast it.
        QMenu menu(this);
        menu.addActions(acciones_);
        // A scrolling view reports the popup position relative to its viewport, so mapping from
        // the tree itself would shift the menu by the frame.
        menu.exec(ArbolOper->viewport()->mapToGlobal(punto));
    });
    ArbolAlarmas->setContextMenuPolicy(Qt::CustomContextMenu);
    // Corrections are not offered on the alert tree; the operator is sent to the guard tab
    // instead.
    connect(ArbolAlarmas, &QWidget::customContextMenuRequested, this, [] {
        MostrarMensaje(TextoTraducido(QStringLiteral(
                           "Para Insertar/Eliminar servicios realizados o Insertar presencia \r\nfinal acuda a la "
                           "pestaña de actividad por día y operario")),
                       0, 0);
    });
}

// Restores the window position first, since the splitter sizes below are worked out from the
// window's height.
void TFormPresencia::cargarAjustes()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString s = QString::fromLatin1(kSeccionFormPresencia);
    RestaurarPosicionVentana(this, ini, s, QSize(1000, 700));
    for (QCheckBox* c : {check_alarmas, check_detalle, check_traslados, check_asignac}) {
        // Blocked so that loading the ticks does not start their handlers one by one; the
        // constructor applies the results afterwards.
        const QSignalBlocker b(c);
        c->setChecked(ini.leerBool(s, c->objectName() + QStringLiteral(".Checked"), c->isChecked()));
    }
    const int alto = ini.leerEntero(s, QStringLiteral("Panel_asignac.Height"), 0);
    // The stored height goes to the assignment panel and the rest to the trees, with at least 100
    // for them. In a window 700 high, a stored 200 gives 500 and 200, while a stored 650 would
    // leave 50 and is raised to 100. A missing or zero value keeps the default split.
    if (alto > 0)
        divisor->setSizes({qMax(100, height() - alto), alto});
    const int ancho = ini.leerEntero(s, QStringLiteral("Panel_asign_punto.Width"), 0);
    // Same scheme across: the point list takes its stored width and the reader list what is left,
    // never less than 50.
    if (ancho > 0)
        Panel_asignac->setSizes({ancho, qMax(50, Panel_asignac->width() - ancho)});
}

// Starts from the present contents of the program's ini and writes only under this window's
// section, with the same keys that cargarAjustes reads.
void TFormPresencia::guardarAjustes()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString s = QString::fromLatin1(kSeccionFormPresencia);
    GuardarPosicionVentana(this, ini, s);
    ini.escribirEntero(s, QStringLiteral("Panel_asignac.Height"), Panel_asignac->height());
    ini.escribirEntero(s, QStringLiteral("Panel_asign_punto.Width"), Panel_asign_punto->width());
    for (QCheckBox* c : {check_alarmas, check_detalle, check_traslados, check_asignac})
        ini.escribirBool(s, c->objectName() + QStringLiteral(".Checked"), c->isChecked());
    ini.guardar();
}

void TFormPresencia::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The filter comes with the window; returning from a nested dialog
    // does not ask again.
    if (!consultado_) {
        // The flag is set before the timer is queued, so a second show event cannot queue another
        // query.
        consultado_ = true;
        // The zero timer lets this event finish and the window appear before the modal filter
        // opens on top of it.
        QTimer::singleShot(0, this, [this] { Consultar(true); });
    }
}

// Settings are written first, while the panels still have their on-screen sizes. The filter is
// deleted and its pointer cleared, so a later call to Filtro would build a new one instead of
// using a dead object.
void TFormPresencia::done(int r)
{
    guardarAjustes();
    delete filtro_;
    filtro_ = nullptr;
    cerrarArboles();
    QDialog::done(r);
}

void TFormPresencia::enConstruccion() { MostrarMensaje(TextoTraducido(kTextoConstruccionPresencia), 0, 0); }

// ---------------------------------------------------------------- analysis

TFormFiltroPresencia* TFormPresencia::Filtro()
{
    // Kept between queries, so a new query starts from the previous choices and Reanalizar can
    // repeat the analysis without showing the dialog.
    if (!filtro_)
        filtro_ = new TFormFiltroPresencia(ConexionPrincipal(), this);
    return filtro_;
}

// Both panels are disabled for the whole run, filter included, and enabled again whatever the
// outcome. With mostrarFiltro false the analysis runs on the filter as it stands.
void TFormPresencia::Consultar(bool mostrarFiltro)
{
    HabilitarControles(Panel_filtros, false, {});
    HabilitarControles(Panel_top, false, {});
    TFormFiltroPresencia* f = Filtro();
    // Cancelling the filter skips the analysis, and the trees of the previous query stay open
    // because only AnalizarPresencias closes them.
    const bool seguir = !mostrarFiltro || ServicioDialogos::actual().ejecutar(*f) == QDialog::Accepted;
    if (seguir)
        AnalizarPresencias();
    progreso->hide();
    HabilitarControles(Panel_filtros, true, {});
    HabilitarControles(Panel_top, true, {});
    // Enabling the whole panel also enables BDetener, so it has to be switched off again
    // afterwards.
    BDetener->setEnabled(false);
}

// Returns true only with the trees open on a complete result. A database error, another standard
// exception or an incomplete analysis returns false with the trees closed, which Reanalizar relies
// on before it looks for its old row.
bool TFormPresencia::AnalizarPresencias()
{
    TFormFiltroPresencia* f = Filtro();
    for (;;) {
        // The trees read the work tables that the analysis is about to rewrite, so they are closed
        // on every pass, including repeated ones.
        cerrarArboles();
        // Read again on each pass, because RefrescarFiltrado may have changed the filter since the
        // last one.
        const TParametrosAnalisis p = ParametrosDesdeFiltro(*f);
        progreso->setRange(0, 100);
        progreso->setValue(0);
        progreso->show();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        bool fallo = false;
        try {
            // The leading :: selects the global analysis function; without it the name would
            // resolve to this method. The callback turns rows into a percentage: 250 of 400 gives
            // 62, a total of 0 gives 0, and a count above the total stops at 100.
            resumen_ = ::AnalizarPresencias(p, [this](qint64 hechas, qint64 total) {
                // The bar counts in hundredths, whatever the number of rows.
                progreso->setValue(total > 0 ? int(qMin<qint64>(100, hechas * 100 / total)) : 0);
                // Lets the bar repaint during the analysis but holds back clicks and keys, so the
                // operator cannot close the window or start a second analysis from inside this
                // one.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en AnalizarPresencias:\r") + e.texto());
            fallo = true;
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en AnalizarPresencias:\r") + QString::fromUtf8(e.what()));
            fallo = true;
        }
        // Placed after the handlers so that success and caught errors alike give the normal cursor
        // back; the override must be undone once for each time it was set.
        QApplication::restoreOverrideCursor();
        progreso->setValue(100);
        if (fallo) {
            // Whatever was written is not a result: the trees stay closed.
            progreso->hide();
            MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido completar el análisis de presencias.")), 3, 0);
            return false;
        }
        // Called before the result is tested, so the outcome is passed on for incomplete analyses
        // as well as complete ones.
        AvisarResultadoAnalisis(resumen_);
        if (resumen_.resultado != TResultadoAnalisis::Completo) {
            progreso->hide();
            return false;
        }
        abrirArboles();
        // Runs with the trees already open, so the result is behind the dialog while readings are
        // being assigned. A true answer makes the tables out of date: the filter is refreshed and
        // the whole analysis repeated, until the answer is false.
        if (ComprobarLecturasSinAsignar(tcPres, p.desde, p.hasta, this)) {
            f->RefrescarFiltrado();
            continue;
        }
        progreso->hide();
        return true;
    }
}

// Repeats the analysis after a correction and puts the cursor back on the same row of the guard
// tree.
void TFormPresencia::Reanalizar()
{
    const QModelIndex actual = ArbolOper->currentIndex();
    // The position is saved as key values, because the analysis closes the model and the index
    // would no longer mean anything afterwards.
    const QList<QVariantList> ruta = modeloOper->ruta(actual);
    if (!AnalizarPresencias())
        return;
    const QModelIndex i = modeloOper->buscarRuta(ruta);
    // The row may have gone, for example after its presence was deleted; the tree is then left
    // without a restored row.
    if (i.isValid()) {
        // The ancestors are opened so that the restored row is visible and not hidden in a closed
        // branch.
        for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
            ArbolOper->expand(p);
        ArbolOper->setCurrentIndex(i);
    }
}

void TFormPresencia::cerrarArboles()
{
    for (TModeloArbolTrabajo* m : {modeloOper, modeloCli, modeloServ, modeloAlarmas})
        m->cerrar();
    // The detail is a copy of a row that no longer counts. Once it is empty, the guard, client and
    // shift buttons read code 0 and do nothing.
    detalle_.clear();
}

void TFormPresencia::abrirArboles()
{
    // The result filter narrows the services to the one chosen.
    const int servicio = filtro_ ? filtro_->ServicioResultado() : 0;
    // Without a chosen service the value is an empty QVariant. It is still written to the levels
    // below, so that a service chosen in an earlier query does not go on filtering.
    const QVariant valor = servicio > 0 ? QVariant(servicio) : QVariant();
    // Level 3 holds the services under a presence, so the filter does not narrow the guard, day
    // and presence levels or their sums. In the service tree the services are level 0, and the
    // filter goes there.
    modeloOper->niveles()[3].campoFiltro = QStringLiteral("servicio");
    modeloOper->niveles()[3].valorFiltro = valor;
    modeloCli->niveles()[3].campoFiltro = QStringLiteral("servicio");
    modeloCli->niveles()[3].valorFiltro = valor;
    modeloServ->niveles()[0].campoFiltro = QStringLiteral("servicio");
    modeloServ->niveles()[0].valorFiltro = valor;
    // Has to come before the models are opened, since the guard and day sums are read with
    // whichever statement is in place then.
    aplicarSentenciasOperario();
    for (TModeloArbolTrabajo* m : {modeloOper, modeloCli, modeloServ, modeloAlarmas}) {
        // Each tree has its own handler, so one failing statement is reported and the others still
        // open.
        try {
            m->abrir();
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en ") + m->objectName() + QStringLiteral(":\r") + e.texto());
        }
    }
    TabsResultadoChange();
}

// Edits the statements of the guard tree's first two levels in place, which takes effect the next
// time the model opens. For example, "sum(alarma) as talarmoper" becomes "sum(alarma +
// alarmatraslado) as talarmoper"; the column name stays, so aspectoOperario reads it unchanged.
// Repeating the call with the same tick changes nothing, because neither text contains the other.
void TFormPresencia::aplicarSentenciasOperario()
{
    const bool conTraslados = check_traslados->isChecked();
    for (int n : {0, 1}) {
        QString& sql = modeloOper->niveles()[n].sql;
        if (conTraslados)
            sql.replace(kSumaAlarmas, kSumaAlarmasTraslado);
        else
            sql.replace(kSumaAlarmasTraslado, kSumaAlarmas);
    }
}

// Applies the journey option to the panel, the guard statements and, when the tree is open, its
// rows. The constructor also calls it directly, before any analysis has run.
void TFormPresencia::cambiarTraslados(bool marcado)
{
    if (marcado && !Configuracion().check_traslados) {
        {
            // Without the blocker, unticking the box would call this method again from within
            // itself.
            const QSignalBlocker b(check_traslados);
            check_traslados->setChecked(false);
        }
        // Keeps the notice away while the constructor runs, when the window is neither visible nor
        // active.
        if (isActiveWindow() || isVisible())
            MostrarMensaje(TextoTraducido(QStringLiteral(
                               "El control de traslados no está activo en la pantalla de configuración.")),
                           1, 0);
        marcado = false;
    }
    Panel_traslado->setVisible(marcado);
    // With the tree closed there is nothing to read again; the statements are left ready for the
    // next abrirArboles.
    if (!modeloOper->abierto()) {
        aplicarSentenciasOperario();
        return;
    }
    // Journey alarms change the guard and day sums: read them again and go
    // back to the same guard, day and start.
    QList<QVariantList> ruta = modeloOper->ruta(ArbolOper->currentIndex());
    // A path down to a service has four parts. Dropping the fourth brings the cursor back to the
    // presence that holds the service.
    while (ruta.size() > 3)
        ruta.removeLast();
    modeloOper->cerrar();
    aplicarSentenciasOperario();
    try {
        modeloOper->abrir();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en check_trasladosClick:\r") + e.texto());
        return;
    }
    const QModelIndex i = modeloOper->buscarRuta(ruta);
    if (i.isValid()) {
        for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
            ArbolOper->expand(p);
        ArbolOper->setCurrentIndex(i);
    }
    for (TModeloArbolTrabajo* m : {modeloCli, modeloAlarmas})
        m->repintar();
    // Called explicitly because the journey icon depends on the tick, and no change of row is
    // signalled when the old one is not found again.
    actualizarDetalle();
}

// Uses the guard tree as the test for data, so nothing is printed before a successful analysis.
// The period is taken from the filter.
void TFormPresencia::Imprimir()
{
    if (modeloOper->rowCount() == 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay datos para listar.")), 0, 0);
        return;
    }
    HabilitarControles(Panel_top, false, {});
    const TFormFiltroPresencia* f = Filtro();
    ImprimirPresencia(this, f->Inicio(), f->Fin());
    HabilitarControles(Panel_top, true, {});
    BDetener->setEnabled(false);
}

// ---------------------------------------------------------------- detail and assignments

const TModeloArbolTrabajo::Nodo* TFormPresencia::nodoActual(QTreeView* arbol) const
{
    // The cast holds because crearArboles gives each of the trees a TModeloArbolTrabajo. The
    // result is null while the model is closed, so callers must test it, and it should not be kept
    // once the model is closed.
    auto* m = static_cast<TModeloArbolTrabajo*>(arbol->model());
    return m->abierto() ? m->nodo(arbol->currentIndex()) : nullptr;
}

void TFormPresencia::TabsResultadoChange()
{
    try {
        const int pestana = TabsResultado->currentIndex();
        // Only the guard and client trees have a presence level to describe, so the panel is
        // hidden on the other tabs even when its tick is on.
        Panel_detalle->setVisible(check_detalle->isChecked() && (pestana == 0 || pestana == 1));
        actualizarDetalle();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TabsResultadoChange:\r") + QString::fromUtf8(e.what()));
    }
}

// Finds the presence for the current tab, copies its row into detalle_ and fills every label from
// that copy. The service and alert tabs supply only a point and a reader, for the two assignment
// lists, and leave the detail empty.
void TFormPresencia::actualizarDetalle()
{
    const int pestana = TabsResultado->currentIndex();
    // The presence level (3) under the cursor of the guard or client tree.
    const NodoPres* presencia = nullptr;
    QVariant punto, lector;
    if (pestana == 0 || pestana == 1) {
        // Climbs from the cursor to level 2: a service finds the presence above it and a presence
        // finds itself. A guard, client or day node is already above that level, so the loop runs
        // out and the panel is blanked.
        for (const NodoPres* n = nodoActual(pestana == 0 ? ArbolOper : ArbolCli); n; n = n->padre)
            if (n->nivel == 2) {
                presencia = n;
                break;
            }
        if (presencia) {
            punto = presencia->valor(QStringLiteral("punto"));
            lector = presencia->valor(QStringLiteral("lector"));
        }
    } else if (pestana == 2) {
        // Only the deepest level of the service tree selects punto and lector; its service and
        // client levels do not have those columns.
        if (const NodoPres* n = nodoActual(ArbolServ); n && n->nivel == 2) {
            punto = n->valor(QStringLiteral("punto"));
            lector = n->valor(QStringLiteral("lector"));
        }
    } else if (pestana == 3) {
        if (const NodoPres* n = nodoActual(ArbolAlarmas)) {
            punto = n->valor(QStringLiteral("punto"));
            lector = n->valor(QStringLiteral("lector"));
        }
    }
    // A copy rather than the pointer, so the buttons can still use the row later without depending
    // on the model's nodes.
    detalle_ = presencia ? presencia->registro : QHash<QString, QVariant>();
    // A missing column or an empty detail gives an invalid QVariant, which reads as empty text or
    // 0. Plain texts therefore clear themselves, while the formatted ones need hay, or they would
    // show a zero time with no presence selected.
    const auto v = [this](const char* c) { return detalle_.value(QString::fromLatin1(c)); };
    const bool hay = presencia != nullptr;
    DLector->setText(hay ? v("lector").toString() : QString());
    DPunto->setText(hay ? v("punto").toString() : QString());
    DPresencia->setText(hay ? formato_hhmm(v("presencia").toDouble()) : QString());
    DInicio->setText(hay ? HoraPres(v("inicio")) : QString());
    DFin->setText(hay ? HoraPres(v("fin")) : QString());
    DObservaciones->setText(v("observaciones").toString());
    DTraslado->setText(hay ? formato_hhmm(v("traslado").toDouble()) : QString());
    // The comparison is made on the formatted text, so whatever would be displayed as zero is
    // shown as undefined.
    const QString esperado = formato_hhmm(v("trasladoesperado").toDouble());
    DTrasladoEsperado->setText(!hay ? QString() : esperado == QLatin1String("0h 00m") ? QStringLiteral("No def.") : esperado);
    const int cliente = v("cliente").toInt();
    DCliente->setText(!hay ? QString() : cliente == kCodigoClienteCorte ? QStringLiteral("CORTE") : QString::number(cliente));
    DNombreCliente->setText(v("nombrecliente").toString());
    DCodAltCli->setText(v("codigocliente").toString());
    DZonaCli->setText(v("nombrezonacli").toString());
    Label_bajacli->setVisible(v("clibaja").toDouble() > 0);
    DOperario->setText(hay ? v("operario").toString() : QString());
    DNombreOperario->setText(v("nombreoperario").toString());
    DCodAltOp->setText(v("codigooperario").toString());
    DServicioDef->setText(v("nombreservdef").toString());
    Label_bajaop->setVisible(v("operbaja").toDouble() > 0);
    DConsiderarTraslado->setText(!hay ? QString()
                                 : v("considerartraslado").toDouble() > 0
                                     ? QStringLiteral("El traslado también se considera tiempo trabajado")
                                     : QStringLiteral("Solo la presencia se considera tiempo trabajado"));
    DTurno->setText(v("nombreturno").toString());
    // The limits are stored in hours and the durations in fractions of a day, hence two
    // formatters: eight hours is 8 in min_horas but 0.3333 in presencia.
    DMinHoras->setText(hay ? horas_2_hhmm(v("min_horas").toDouble()) : QString());
    DMaxHoras->setText(hay ? horas_2_hhmm(v("max_horas").toDouble()) : QString());
    Label_generales->setVisible(hay && v("turno").toInt() <= 0);
    // Only the guard tree qualifies, because the icon depends on the earlier rows of the same
    // guard's day. In the client tree the rows above may belong to other guards.
    actualizarIconoTraslado(pestana == 0 ? presencia : nullptr);
    actualizarAsignaciones(punto, lector);
}

// Picks the journey icon of the detail panel, or none for the first presence of the day, which has
// no journey before it. The alarm is tested before the expected time, so a journey that is too
// long is not shown as correct just because an expected time exists.
void TFormPresencia::actualizarIconoTraslado(const NodoPres* presencia)
{
    iconoTraslado_.clear();
    if (presencia && check_traslados->isChecked() && !PrimeraDelDia(*presencia)) {
        if (RealPres(*presencia, "alarmatraslado") >= 1)
            iconoTraslado_ = QStringLiteral("traslado_largo");
        else if (RealPres(*presencia, "trasladoesperado") > 0)
            iconoTraslado_ = QStringLiteral("traslado_ok");
        else
            iconoTraslado_ = QStringLiteral("sin_traslado");
    }
    // An empty name sets a null pixmap, which clears the icon of the previous row.
    icono_traslado->setPixmap(iconoTraslado_.isEmpty() ? QPixmap() : IconoPresencia(iconoTraslado_).pixmap(16, 16));
}

void TFormPresencia::actualizarAsignaciones(const QVariant& punto, const QVariant& lector)
{
    // Errors are reported here, after the rest of the detail has been filled, so a failing history
    // query does not blank the panel.
    try {
        LlenarHistorialAsignaciones(ListaAsignPunto, kSqlAsignPunto, punto, QStringLiteral("cliente_baja"));
        LlenarHistorialAsignaciones(ListaAsignLector, kSqlAsignLector, lector, QStringLiteral("cliente_baja"));
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TabsResultadoChange:\r") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- node texts and icons

AspectoNodo TFormPresencia::aspectoOperario(const NodoPres& n) const
{
    AspectoNodo a;
    const bool alarmas = check_alarmas->isChecked();
    const bool traslados = check_traslados->isChecked();
    // The cases follow the levels given to modeloOper: guard, day, presence and, by default,
    // service.
    switch (n.nivel) {
    case 0: {
        a.iconos << (RealPres(n, "operbaja") > 0 ? QStringLiteral("operario_baja") : QStringLiteral("operario"));
        // The sum already includes journey alarms when that option is on, because
        // aplicarSentenciasOperario changed the statement behind it.
        if (alarmas && RealPres(n, "talarmoper") > 0)
            a.iconos << QStringLiteral("alarma");
        a.texto = TextoPres(n, "nombreoperario");
        if (BoolPres(n, "considerartraslado") && traslados)
            a.texto += QStringLiteral(" [") + formato_hhmm(RealPres(n, "tpresoper") + RealPres(n, "ttrasoper"))
                     + QStringLiteral(" (inc. traslados)]");
        else
            a.texto += QStringLiteral(" [") + formato_hhmm(RealPres(n, "tpresoper")) + QStringLiteral("]");
        // obs is the maximum over the guard's presences, so one comment anywhere in the period
        // marks the guard.
        if (RealPres(n, "obs") > 0)
            a.texto.prepend(QStringLiteral("(!) "));
        break;
    }
    case 1: {
        a.iconos << QStringLiteral("dia");
        // The day query does not select considerartraslado, so the flag is taken from the guard
        // node above.
        const bool incluye = traslados && n.padre && BoolPres(*n.padre, "considerartraslado");
        // Both terms are fractions of a day: 0.25 of presence plus 0.0208 of journeys is shown as
        // about 6h 30m, but only 0.25 counts when journeys are not included.
        const double tiempo = RealPres(n, "tpresdia") + (incluye ? RealPres(n, "ttrasdia") : 0.0);
        a.texto = DiaPres(n.valor(QStringLiteral("dia"))) + QStringLiteral(" [") + formato_hhmm(tiempo)
                + (incluye ? QStringLiteral(" (inc. traslados)]") : QStringLiteral("]"));
        if (RealPres(n, "festivo") > 0)
            a.texto += QStringLiteral(" ") + TextoTraducido(QStringLiteral("Vacaciones")) + QStringLiteral(": ")
                     + TextoPres(n, "textofestivo");
        if (alarmas) {
            // An alarm takes precedence over a short day, so the two icons never appear together.
            // The minimum is in hours and is divided by 24 to compare it with tiempo: 8 hours
            // becomes 0.3333. The time compared includes the journeys when the text does.
            if (RealPres(n, "talarmdia") > 0)
                a.iconos << QStringLiteral("alarma");
            else if (MinutosPres(tiempo) < MinutosPres(RealPres(n, "min_horas") / 24))
                a.iconos << QStringLiteral("bajo_minimo");
        }
        if (RealPres(n, "obs") > 0)
            a.texto.prepend(QStringLiteral("(!) "));
        break;
    }
    case 2: {
        const QString inicio = HoraPres(n.valor(QStringLiteral("inicio")));
        const QString fin = HoraPres(n.valor(QStringLiteral("fin")));
        // Cuts share the table with presences but have their own text and icon. The break at the
        // end of this block keeps them out of the alarm and comment marks below.
        if (EnteroPres(n, "cliente") == kCodigoClienteCorte) {
            a.iconos << QStringLiteral("corte");
            // Compares the displayed times, so a cut whose two ends read the same is shown as a
            // single moment. Otherwise the seconds are divided by 86400 to get days: 1800 seconds
            // is 0.0208, or 0h 30m.
            if (inicio != fin)
                a.texto = TextoPres(n, "nombrecliente") + QStringLiteral(": ") + inicio + QStringLiteral(" a ") + fin
                        + QStringLiteral(" (")
                        + formato_hhmm(FechaHoraTrabajo(n.valor(QStringLiteral("inicio")))
                                           .secsTo(FechaHoraTrabajo(n.valor(QStringLiteral("fin"))))
                                       / 86400.0)
                        + QStringLiteral(")");
            else
                a.texto = TextoPres(n, "nombrecliente") + QStringLiteral(" a las ") + inicio;
            break;
        }
        // One icon is chosen by precedence: a manual entry hides the fact that the client has
        // left, and that in turn replaces the ordinary presence icon.
        a.iconos << (BoolPres(n, "enviado")   ? QStringLiteral("manual")
                     : BoolPres(n, "clibaja") ? QStringLiteral("cliente_baja")
                                              : QStringLiteral("presencia"));
        a.texto = QStringLiteral("De ") + inicio + QStringLiteral(" a ") + fin + QStringLiteral(" en ")
                + TextoPres(n, "nombrecliente") + QStringLiteral("  [") + formato_hhmm(RealPres(n, "presencia"))
                + QStringLiteral("]");
        if (!TextoPres(n, "observaciones").trimmed().isEmpty())
            a.texto.prepend(QStringLiteral("(!) "));
        if (alarmas) {
            // The presence's own alarm, 2 for above the maximum and 1 for still open, is shown in
            // preference to anything about the journey. The journey is examined only when neither
            // applies and the presence is not the first of its day.
            const int alarma = EnteroPres(n, "alarma");
            if (alarma == 2)
                a.iconos << QStringLiteral("sobre_maximo");
            else if (alarma == 1)
                a.iconos << QStringLiteral("abierta");
            else if (traslados && !PrimeraDelDia(n)) {
                // A journey within its expected time adds no icon here, to keep the tree quiet;
                // the detail panel does show one for that case.
                if (RealPres(n, "alarmatraslado") > 0)
                    a.iconos << QStringLiteral("traslado_largo");
                else if (RealPres(n, "trasladoesperado") <= 0)
                    a.iconos << QStringLiteral("sin_traslado");
            }
        }
        break;
    }
    default:
        a.iconos << (BoolPres(n, "enviado") ? QStringLiteral("manual") : QStringLiteral("servicio"));
        a.texto = TextoPres(n, "nombreservicio");
        break;
    }
    return a;
}

// Describes the client tree. Its alarm sums count presence alarms only, since the client
// statements are not changed by the journey option.
AspectoNodo TFormPresencia::aspectoCliente(const NodoPres& n) const
{
    AspectoNodo a;
    const bool alarmas = check_alarmas->isChecked();
    switch (n.nivel) {
    case 0:
        a.iconos << (BoolPres(n, "clibaja") ? QStringLiteral("cliente_baja") : QStringLiteral("cliente"));
        if (alarmas && RealPres(n, "talarmcli") > 0)
            a.iconos << QStringLiteral("alarma");
        a.texto = TextoPres(n, "nombrecliente") + QStringLiteral(" [") + formato_hhmm(RealPres(n, "tprescli"))
                + QStringLiteral("]");
        break;
    case 1:
        a.iconos << QStringLiteral("dia");
        if (alarmas && RealPres(n, "talarmdia") > 0)
            a.iconos << QStringLiteral("alarma");
        a.texto = DiaPres(n.valor(QStringLiteral("dia"))) + QStringLiteral(" [")
                + formato_hhmm(RealPres(n, "tpresdia")) + QStringLiteral("]");
        break;
    // The client is already known from the level above, so a presence is named here by its guard.
    case 2:
        a.iconos << (BoolPres(n, "operbaja") ? QStringLiteral("operario_baja") : QStringLiteral("operario"));
        if (alarmas && RealPres(n, "alarma") > 0)
            a.iconos << QStringLiteral("alarma");
        a.texto = TextoPres(n, "nombreoperario") + QStringLiteral(", de ") + HoraPres(n.valor(QStringLiteral("inicio")))
                + QStringLiteral(" a ") + HoraPres(n.valor(QStringLiteral("fin"))) + QStringLiteral("  [")
                + formato_hhmm(RealPres(n, "presencia")) + QStringLiteral("]");
        break;
    default:
        a.iconos << (BoolPres(n, "enviado") ? QStringLiteral("manual") : QStringLiteral("servicio"));
        a.texto = TextoPres(n, "nombreservicio");
        // Services flagged defecto carry a suffix in this tree; the guard tree shows the same rows
        // without it.
        if (BoolPres(n, "defecto"))
            a.texto += QStringLiteral(" (def.)");
        break;
    }
    return a;
}

// Describes the three levels of the service tree: service, client and each time the service was
// carried out. None of the option ticks affects it.
AspectoNodo TFormPresencia::aspectoServicio(const NodoPres& n) const
{
    AspectoNodo a;
    switch (n.nivel) {
    case 0:
        a.iconos << QStringLiteral("servicio");
        a.texto = TextoPres(n, "nombreservicio");
        break;
    case 1:
        a.iconos << QStringLiteral("cliente");
        a.texto = TextoPres(n, "nombrecliente");
        break;
    default:
        a.iconos << QStringLiteral("operario");
        a.texto = TextoPres(n, "nombreoperario") + QStringLiteral(": ") + formato_hhmm(RealPres(n, "duracion"))
                + QStringLiteral(", el ") + DiaPres(n.valor(QStringLiteral("dia"))) + QStringLiteral(" a las ")
                + HoraPres(n.valor(QStringLiteral("fechahoraservicio")));
        break;
    }
    return a;
}

// Describes a row of the alert list. The alarm tick is not consulted, because the rows are here on
// account of their alarm or holiday.
AspectoNodo TFormPresencia::aspectoAlarma(const NodoPres& n) const
{
    AspectoNodo a;
    const int alarma = EnteroPres(n, "alarma");
    a.texto = HoraPres(n.valor(QStringLiteral("fechahora"))) + QStringLiteral(": ") + TextoPres(n, "nombreoperario");
    // The value 99 marks a guard with no presence, so there is no start, end or client to print
    // and the text only says so.
    if (alarma == 99) {
        a.iconos << QStringLiteral("sin_presencia");
        a.texto += QStringLiteral(": ") + TextoTraducido(QStringLiteral("Sin presencia"));
    } else {
        a.texto += QStringLiteral(" de %1 a %2 en %3 (%4)")
                       .arg(HoraPres(n.valor(QStringLiteral("inicio"))), HoraPres(n.valor(QStringLiteral("fin"))),
                            TextoPres(n, "nombrecliente"), formato_hhmm(RealPres(n, "presencia")));
    }
    // A holiday comes before the alarm codes: its icon goes in front, and the alarms 1 and 2 then
    // add none. A row with alarm 2 on a holiday shows only the holiday icon, while one with 99
    // shows the holiday icon and the one for no presence.
    if (RealPres(n, "festivo") > 0) {
        a.iconos.prepend(QStringLiteral("festivo"));
        a.texto += QStringLiteral(" ") + TextoPres(n, "textofestivo");
    } else if (alarma == 0) {
        a.iconos << QStringLiteral("correcta");
    } else if (alarma == 1) {
        a.iconos << QStringLiteral("abierta");
    } else if (alarma == 2) {
        a.iconos << QStringLiteral("sobre_maximo");
    }
    return a;
}

// ---------------------------------------------------------------- the main window's hook

void AbrirVentanaPresencia(QWidget* propietario)
{
    // The window lives on the stack and ejecutar returns when it closes, so it is destroyed at the
    // end of this function and the next opening starts afresh.
    TFormPresencia f(DuenoVentanaPresencia(propietario));
    ServicioDialogos::actual().ejecutar(f);
}
