/*
 * Runs captures of readings and shows them: the buttons check a right or the interface, set the
 * capture type and drive motor_, which is built with this dialog as its screen. A run passes from
 * inicioCaptura, which locks the window, through progress and partial refreshes read back from
 * hcaps, to finCaptura, which unlocks it. Two flags tie the methods together: capturando_ refuses
 * closing during a run, and resumenesAbiertos_ keeps the summary pages shut until mostrarResumenes
 * has filled them. The global conexion_udp tells CerrarEnlace which link to close, so a handler
 * must set it before the capture starts. FormClose does the final commit and clean-up and may be
 * reached by several paths.
 */
#include "kormant/readers/form_captura.h"

#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/exportar_capturas.h"
#include "kormant/readers/form_ficheros_gsm.h"
#include "kormant/readers/form_lectores.h"
#include "kormant/readers/form_modo_continuo.h"
#include "kormant/readers/form_selec_captura.h"
#include "kormant/readers/informes_lectores.h"
#include "kormant/readers/importar_capturas.h"
#include "kormant/readers/informe_capturas.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/opciones_lectores.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {
// Section of the program's INI file that CargarPosicion reads and GuardarPosicion writes; both
// must use the same one.
const QString kSeccionCaptura = QStringLiteral("FormCaptura");
// Column holding rorder, where 1 marks the first reading of a reader. The delegate and
// BuscarLector depend on it, so it must follow the column order of the select in
// lecturasActualizadas.
constexpr int kColumnaOrden = 3;
// The readings view is refreshed at most this often while readings are stored.
constexpr int kRefrescoMinimoMs = 250;

// Captions of the reader tree's nodes, by node number; groups have children.
struct formcaptura_Nodo {
    // UTF-8 text, translated each time it is put in the tree.
    const char* caption;
    // Index of the parent in this same table. A parent must stand before its children, because the
    // constructor creates the nodes in table order.
    int padre;   // -1 top level
};
// The position in the table is the number the display methods use, so inserting a row shifts them
// all: "Reloj" is entry 7, and its children "Fecha", "Hora" and "Dif. con PC" are 8, 9 and 10,
// which mostrarRelojLector writes by number.
const formcaptura_Nodo kNodosLector[] = {
    {"Información de la captura", -1}, {"Lector", 0}, {"Número", 0}, {"Nombre", 0}, {"lecturas", 0}, {"Pila", 0},
    {"Modo Continuo", 0}, {"Reloj", -1}, {"Fecha", 7}, {"Hora", 7}, {"Dif. con PC", 7}, {"Estadística", -1},
    {"Segundos activo", 11}, {"Lecturas sin punto", 11}, {"Interno", -1}, {"Tipo lector", 14}, {"Versión", 14},
    {"Nº serie", 14}, {"Chk", 14}, {"Tel. descarga 1", 14}, {"Tel. descarga 2", 14}, {"N.S.TM", 14}, {"CCID", 14},
    {"IMEI", 14}, {"Cobertura", 14}, {"Maxto", 14},
};
constexpr int kNumeroNodos = int(sizeof kNodosLector / sizeof kNodosLector[0]);

// Rows of the first reading of each reader on money green, the selected row
// in the highlight colour with a lime font for those rows.
class formcaptura_Delegado : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opcion, const QModelIndex& i) const override
    {
        QStyleOptionViewItem o(opcion);
        initStyleOption(&o, i);
        // The order is looked up in the row's own order column, not in the cell being painted, so
        // that the cells of one row agree on the colour.
        const bool primera = i.sibling(i.row(), kColumnaOrden).data().toInt() == 1;
        if (o.state & QStyle::State_Selected) {
            o.palette.setColor(QPalette::HighlightedText, primera ? QColor(Qt::green) : QColor(Qt::white));
        } else {
            o.backgroundBrush = primera ? QColor(0xC0, 0xDC, 0xC0) : QColor(Qt::white);
            o.palette.setColor(QPalette::Text, Qt::black);
        }
        QStyledItemDelegate::paint(p, o, QModelIndex());
        p->save();
        p->setPen(QColor(Qt::lightGray));
        p->drawLine(o.rect.topLeft(), o.rect.topRight());
        // Each row draws just its top line; the last one also needs a bottom line to close the
        // grid.
        if (i.row() == i.model()->rowCount() - 1)
            p->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
        p->restore();
        if (o.text.isEmpty())
            return;
        p->save();
        p->setPen(o.state & QStyle::State_Selected ? o.palette.color(QPalette::HighlightedText) : o.palette.color(QPalette::Text));
        p->drawText(o.rect.adjusted(3, 0, -3, 0), int(o.displayAlignment) | Qt::AlignVCenter, o.text);
        p->restore();
    }
};

QPushButton* formcaptura_Boton(QWidget* padre, QLayout* capa, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QLatin1String(nombre));
    // Push buttons in a QDialog are auto-default, so Enter pressed elsewhere in the window could
    // click one and start a capture or an emptying.
    b->setAutoDefault(false);
    capa->addWidget(b);
    return b;
}

// A panel laid out as one row without margins.
QHBoxLayout* formcaptura_Fila(QWidget* panel, const char* nombre)
{
    panel->setObjectName(QLatin1String(nombre));
    auto* capa = new QHBoxLayout(panel);
    capa->setContentsMargins(0, 0, 0, 0);
    return capa;
}

// Keeps a tree at least as wide as its widest shown item (indentation, text,
// item margins, frame and vertical scroll bar), so that no caption is cut.
void formcaptura_AjustarAnchoArbol(QTreeWidget* arbol)
{
    const QFontMetrics fm(arbol->font());
    // The margins the item painter leaves on each side of a text.
    const int margen = arbol->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, arbol) + 1;
    int columna = 0;
    for (QTreeWidgetItemIterator it(arbol); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        // With a decorated root even the top-level items are indented by one level, to leave room
        // for the expand arrow.
        int nivel = arbol->rootIsDecorated() ? 1 : 0;
        bool oculto = item->isHidden();
        // Walks up to the root, counting levels for the indentation. One collapsed or hidden
        // ancestor is enough to leave the item out of the measure.
        for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) {
            ++nivel;
            oculto = oculto || !p->isExpanded() || p->isHidden();
        }
        if (oculto)
            continue;
        // For example, an item at level 2 with an indentation of 20, a text 100 wide and a margin
        // of 3 needs 2 * 20 + 100 + 2 * 3 = 146 pixels.
        int ancho = nivel * arbol->indentation() + fm.horizontalAdvance(item->text(0)) + 2 * margen;
        if (!item->icon(0).isNull())
            ancho += arbol->iconSize().width() + 2 * margen;
        columna = qMax(columna, ancho);
    }
    // With no visible item there is nothing to measure, and the current minimum width stays.
    if (columna <= 0)
        return;
    const int barra = arbol->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, arbol);
    arbol->setMinimumWidth(columna + 2 * arbol->frameWidth() + barra);
}

// A tree without a header that widens itself to its captions. Texts change
// one item at a time during a capture: the width is worked out once the
// changes of the moment are done.
QTreeWidget* formcaptura_Arbol(QWidget* padre, const char* nombre)
{
    auto* arbol = new QTreeWidget(padre);
    arbol->setObjectName(QLatin1String(nombre));
    arbol->setHeaderHidden(true);
    // Restarting a single-shot timer of 0 ms merges a burst of changes into one measurement, made
    // when control returns to the event loop. The timer is a child of the tree and dies with it.
    auto* ajuste = new QTimer(arbol);
    ajuste->setSingleShot(true);
    ajuste->setInterval(0);
    QObject::connect(ajuste, &QTimer::timeout, arbol, [arbol] { formcaptura_AjustarAnchoArbol(arbol); });
    const auto pedir = [ajuste] { ajuste->start(); };
    QObject::connect(arbol, &QTreeWidget::itemChanged, ajuste, pedir);
    QObject::connect(arbol, &QTreeWidget::itemExpanded, ajuste, pedir);
    QObject::connect(arbol->model(), &QAbstractItemModel::rowsInserted, ajuste, pedir);
    QObject::connect(arbol->model(), &QAbstractItemModel::modelReset, ajuste, pedir);
    return arbol;
}

int formcaptura_ContarFicherosGSM()
{
    // Counts the *.kor files in the GSM folder, hidden ones included. A folder that is not set or
    // does not exist counts as 0, not as an error; the check for empty matters because QDir takes
    // an empty path as the current directory.
    const QString carpeta = Configuracion().DirectorioGSM;
    if (carpeta.isEmpty() || !QDir(carpeta).exists())
        return 0;
    QDir d(carpeta);
    d.setNameFilters({QStringLiteral("*.kor")});
    d.setFilter(QDir::Files | QDir::Hidden);
    return static_cast<int>(d.entryList().size());
}

// One capture under the reader's watchdog: a failure of any kind counts as a
// failed capture, and the run is closed either way.
void formcaptura_CapturarVigilado(MotorCaptura& motor)
{
    // The watchdog is reset just before the run and its timer stopped before FinalizarCaptura, so
    // that it cannot expire during the closing work. An exception is turned into r = false, and
    // FinalizarCaptura then receives false twice.
    RestablecerVigilancia();
    bool r = false;
    try {
        r = motor.Capturar();
    } catch (...) {
        r = false;
    }
    Timer_reset().stop();
    motor.FinalizarCaptura(r, r);
}

}  // namespace

// Builds the widgets, connects them and then prepares the first view. The order of the last part
// matters: the tree nodes must exist before IniciarArbolLector writes on them, and the translation
// comes before the hint that quotes a button's caption.
TFormCaptura::TFormCaptura(QWidget* parent) : QDialog(parent), motor_(this)
{
    setObjectName(QStringLiteral("FormCaptura"));
    setWindowTitle(QStringLiteral("Captura la información de los lectores"));
    setMinimumSize(820, 560);

    auto* principal = new QVBoxLayout(this);
    auto* division = new QSplitter(Qt::Horizontal, this);
    principal->addWidget(division, 1);

    // Pages: readings, readers, days.
    paginas_cap = new QTabWidget(division);
    paginas_cap->setObjectName(QStringLiteral("paginas_cap"));
    auto* pagLecturas = new QWidget;
    pagLecturas->setObjectName(QStringLiteral("pag_lecturas"));
    auto* vl = new QVBoxLayout(pagLecturas);
    gridcaptura = new QTableView(pagLecturas);
    gridcaptura->setObjectName(QStringLiteral("gridcaptura"));
    // The five columns match, in order, the fields of the select in lecturasActualizadas.
    tCaptura = new QStandardItemModel(0, 5, this);
    tCaptura->setObjectName(QStringLiteral("tCaptura"));
    tCaptura->setHorizontalHeaderLabels({QStringLiteral("Lector"), QStringLiteral("Nombre"), QStringLiteral("Fecha / hora"),
                                         QStringLiteral("Orden"), QStringLiteral("Punto")});
    gridcaptura->setModel(tCaptura);
    gridcaptura->setItemDelegate(new formcaptura_Delegado(gridcaptura));
    gridcaptura->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridcaptura->setSelectionMode(QAbstractItemView::SingleSelection);
    gridcaptura->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridcaptura->verticalHeader()->setVisible(false);
    gridcaptura->horizontalHeader()->setStretchLastSection(true);
    vl->addWidget(gridcaptura, 1);
    Panel_navegacion = new QWidget(pagLecturas);
    auto* hn = formcaptura_Fila(Panel_navegacion, "Panel_navegacion");
    BFirst = formcaptura_Boton(Panel_navegacion, hn, "BFirst", QStringLiteral("|<"));
    BReg_ant = formcaptura_Boton(Panel_navegacion, hn, "BReg_ant", QStringLiteral("<"));
    BReg_sig = formcaptura_Boton(Panel_navegacion, hn, "BReg_sig", QStringLiteral(">"));
    BLast = formcaptura_Boton(Panel_navegacion, hn, "BLast", QStringLiteral(">|"));
    BLect_ant = formcaptura_Boton(Panel_navegacion, hn, "BLect_ant", QStringLiteral("<< Lector"));
    BLect_sig = formcaptura_Boton(Panel_navegacion, hn, "BLect_sig", QStringLiteral("Lector >>"));
    Label_registro = new QLabel(Panel_navegacion);
    Label_registro->setObjectName(QStringLiteral("Label_registro"));
    hn->addWidget(Label_registro, 1);
    vl->addWidget(Panel_navegacion);
    paginas_cap->addTab(pagLecturas, QStringLiteral("Información capturada"));

    auto* pagLectores = new QWidget;
    pagLectores->setObjectName(QStringLiteral("pag_lectores"));
    auto* vr = new QVBoxLayout(pagLectores);
    arbol_lectores_cap = formcaptura_Arbol(pagLectores, "arbol_lectores_cap");
    vr->addWidget(arbol_lectores_cap, 1);
    auto* hr = new QHBoxLayout;
    BImprimir_lectores_ana = formcaptura_Boton(pagLectores, hr, "BImprimir_lectores_ana", QStringLiteral("Imprimir esta información"));
    hr->addStretch();
    vr->addLayout(hr);
    paginas_cap->addTab(pagLectores, QStringLiteral("Lectores capturados"));

    auto* pagDias = new QWidget;
    pagDias->setObjectName(QStringLiteral("pag_dias"));
    auto* vd = new QVBoxLayout(pagDias);
    arbol_dias_cap = formcaptura_Arbol(pagDias, "arbol_dias_cap");
    vd->addWidget(arbol_dias_cap, 1);
    paginas_cap->addTab(pagDias, QStringLiteral("Días capturados"));

    // The reader tree beside the pages.
    arbol_lector = formcaptura_Arbol(division, "arbol_lector");
    // nodos_ holds plain pointers to items that the tree owns. They are reused for the whole life
    // of the dialog, so arbol_lector must have its texts rewritten and not be cleared like the
    // other two trees.
    nodos_.resize(kNumeroNodos, nullptr);
    for (int i = 0; i < kNumeroNodos; ++i) {
        const int padre = kNodosLector[i].padre;
        // The parent's entry is already filled at this point because its index is lower: node 8
        // hangs from nodos_[7], created one turn earlier.
        nodos_[std::size_t(i)] = padre < 0 ? new QTreeWidgetItem(arbol_lector) : new QTreeWidgetItem(nodos_[std::size_t(padre)]);
    }
    arbol_lector->expandAll();
    division->setStretchFactor(0, 3);
    division->setStretchFactor(1, 1);

    // Status, progress and "Parar".
    auto* he = new QHBoxLayout;
    Label_info = new QLabel(this);
    Label_info->setObjectName(QStringLiteral("Label_info"));
    Label_info->setMinimumHeight(36);
    he->addWidget(Label_info, 1);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setVisible(false);
    he->addWidget(ProgressBar, 1);
    BDetener = new QPushButton(QStringLiteral("Parar"), this);
    BDetener->setObjectName(QStringLiteral("BDetener"));
    BDetener->setAutoDefault(false);
    BDetener->setEnabled(false);
    he->addWidget(BDetener);
    principal->addLayout(he);

    // The button panel.
    Panel_botones = new QWidget(this);
    auto* hb = formcaptura_Fila(Panel_botones, "Panel_botones");
    BCapturar = formcaptura_Boton(Panel_botones, hb, "BCapturar", QStringLiteral("Capturar"));
    BVaciar = formcaptura_Boton(Panel_botones, hb, "BVaciar", QStringLiteral("Vaciar"));
    BUDP = formcaptura_Boton(Panel_botones, hb, "BUDP", QStringLiteral("Ethernet"));
    BGSM = formcaptura_Boton(Panel_botones, hb, "BGSM", QStringLiteral("GSM"));
    BImportar = formcaptura_Boton(Panel_botones, hb, "BImportar", QStringLiteral("Importar"));
    BExportar = formcaptura_Boton(Panel_botones, hb, "BExportar", QStringLiteral("Exportar"));
    BImprimir = formcaptura_Boton(Panel_botones, hb, "BImprimir", QStringLiteral("Imprimir"));
    BConfig = formcaptura_Boton(Panel_botones, hb, "BConfig", QStringLiteral("Config."));
    BLectores = formcaptura_Boton(Panel_botones, hb, "BLectores", QStringLiteral("Lectores"));
    hb->addStretch();
    BSalir = formcaptura_Boton(Panel_botones, hb, "BSalir", QStringLiteral("Salir"));
    principal->addWidget(Panel_botones);

    // The buttons that HabilitarBotones switches together. BDetener stays out because it works the
    // other way round: inicioCaptura enables it while these are disabled, and finCaptura reverses
    // both.
    disponibles_ = {BCapturar, BVaciar, BUDP, BGSM, BImportar, BExportar, BImprimir, BConfig, BLectores, BSalir};

    connect(BCapturar, &QPushButton::clicked, this, &TFormCaptura::BCapturarClick);
    connect(BVaciar, &QPushButton::clicked, this, &TFormCaptura::BVaciarClick);
    connect(BDetener, &QPushButton::clicked, this, &TFormCaptura::BDetenerClick);
    connect(BConfig, &QPushButton::clicked, this, &TFormCaptura::BConfigClick);
    connect(BGSM, &QPushButton::clicked, this, &TFormCaptura::BGSMClick);
    connect(BImportar, &QPushButton::clicked, this, &TFormCaptura::BImportarClick);
    connect(BExportar, &QPushButton::clicked, this, &TFormCaptura::BExportarClick);
    connect(BImprimir, &QPushButton::clicked, this, [this] {
        // Printing, even of the current capture, needs the history right.
        if (ComprobarDerecho(QStringLiteral("check_cap_impr_hco")))
            ImprimirCapturas(motor_.capid(), tCaptura->rowCount() > 0, this);
    });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    connect(BUDP, &QPushButton::clicked, this, [this] {
        // The Ethernet capture: the address dialog, then the capture or the
        // emptying of the reader at that address over the UDP link.
        if (!ComprobarDerecho(QStringLiteral("check_cap_eth")))
            return;
        motor_.tipo_captura = QLatin1Char('E');
        conexion_udp = false;
        TAjustesConfig& c = Configuracion();
        // Only a port text that does not parse as an integer is replaced: "abc" or an empty text
        // becomes "6601", while " 5000 " passes and keeps its spaces. c is a reference, so the
        // replacement goes into the settings object itself.
        bool numero = false;
        c.puerto_udp.trimmed().toInt(&numero);
        if (!numero)
            c.puerto_udp = QStringLiteral("6601");
        QString ip;
        int puerto = 0;
        int eleccion = QDialog::Rejected;
        {
            // Address and port are copied out inside this block, so the dialog is already
            // destroyed when the link opens and the capture begins.
            TFormSelecCaptura f(this);
            eleccion = ServicioDialogos::actual().ejecutar(f);
            ip = f.IP();
            puerto = f.Puerto();
        }
        // The dialog has three outcomes: accepted captures, kResultadoVaciar empties the reader
        // and anything else leaves here, before the link is opened, so there is nothing to close.
        if (eleccion != QDialog::Accepted && eleccion != TFormSelecCaptura::kResultadoVaciar)
            return;
        opciones_lectores.puerto_udp = c.puerto_udp;
        IniciarUDP(ip, puerto);
        // From here until DetenerUDP the flag marks the UDP link as the active one; CerrarEnlace
        // would otherwise close the serial port instead.
        conexion_udp = true;
        if (eleccion == QDialog::Accepted) {
            motor_.IniciarCaptura();
            formcaptura_CapturarVigilado(motor_);
        } else if (motor_.ComprobarInterfaz()
                   && MostrarMensaje(QStringLiteral("¿Desea vaciar la información del lector?"), 2, 3) == RespuestaMensaje::Si) {
            motor_.VaciarLector();
        }
        // Both outcomes end here, also when the user answers no to the emptying, so the link
        // opened above is closed once and the flag goes back to false.
        DetenerUDP();
        conexion_udp = false;
        HabilitarBotones(true);
        BDetener->setEnabled(false);
    });
    connect(BLectores, &QPushButton::clicked, this, [this] {
        if (!ComprobarAcceso(ReglaAcceso::NoCapturador))
            return;
        AbrirMantenimientoLectores(this, motor_.lector().numero);
    });
    connect(BImprimir_lectores_ana, &QPushButton::clicked, this, [this] {
        // Needs the summaries of the current capture: without them, or with no reader in the tree,
        // the click does nothing.
        if (resumenesAbiertos_ && arbol_lectores_cap->topLevelItemCount() > 0)
            ImprimirLectoresCaptura(motor_.capid(), this);
    });
    // These handlers pass the row they want without checking it, because IrAFila ignores a row
    // outside the grid. With no current row, row() is -1: "<" asks for -2 and nothing happens, ">"
    // asks for 0 and goes to the first reading.
    connect(BFirst, &QPushButton::clicked, this, [this] { IrAFila(0); });
    connect(BLast, &QPushButton::clicked, this, [this] { IrAFila(tCaptura->rowCount() - 1); });
    connect(BReg_ant, &QPushButton::clicked, this, [this] { IrAFila(gridcaptura->currentIndex().row() - 1); });
    connect(BReg_sig, &QPushButton::clicked, this, [this] { IrAFila(gridcaptura->currentIndex().row() + 1); });
    connect(BLect_ant, &QPushButton::clicked, this, [this] { BuscarLector(-1); });
    connect(BLect_sig, &QPushButton::clicked, this, [this] { BuscarLector(1); });
    connect(gridcaptura->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ActualizarRegistro(); });
    connect(paginas_cap, &QTabWidget::currentChanged, this, &TFormCaptura::paginas_capChanging);

    motor_.recontarFicheros = [this] { ActualizarCaptionGSM(); };
    // avisos_enlace outlives the dialog and this callback holds a pointer to it, so the destructor
    // must clear the callback.
    avisos_enlace.estadoCaptura = [this](const QString& t) { estado(t); };

    // FormCreate
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    Label_registro->clear();
    Label_info->clear();
    // Takes the caption from the button, after the translation, so that the hint names what the
    // user sees.
    estado(QStringLiteral("Conecte el lector y pulse \"%1\"").arg(BCapturar->text()));
    IniciarArbolLector();
    // Measured directly instead of waiting for the tree's timer, so that the minimum width is in
    // place before CargarPosicion sizes the window.
    formcaptura_AjustarAnchoArbol(arbol_lector);
    paginas_cap->setCurrentIndex(0);
    ActualizarCaptionGSM();
    CargarPosicion();
}

TFormCaptura::~TFormCaptura()
{
    // A window closed through done() has already been through FormClose, and cerrado_ makes this
    // second call return at once. The call is for a dialog destroyed without being closed.
    FormClose();
    avisos_enlace.estadoCaptura = nullptr;
}

QString TFormCaptura::NodoLector(int i) const
{
    // A number outside the table gives an empty text instead of reading past the vector.
    return i >= 0 && i < int(nodos_.size()) ? nodos_[std::size_t(i)]->text(0) : QString();
}

void TFormCaptura::IniciarArbolLector()
{
    // Puts back the bare captions, which removes the ": value" part left by the previous reader
    // and restores the nodes that mostrarRelojLector leaves blank.
    for (int i = 0; i < kNumeroNodos; ++i)
        nodos_[std::size_t(i)]->setText(0, TextoTraducido(QString::fromUtf8(kNodosLector[i].caption)));
}

bool TFormCaptura::Capturar() { return motor_.Capturar(); }

// ---------------------------------------------------------------------------
// The capture run

void TFormCaptura::BCapturarClick()
{
    // Ctrl held during the click selects the recovery mode. The keyboard is asked for its state at
    // this moment, and the assignment on every click makes a plain click switch the mode off
    // again.
    motor_.recuperando = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    if (!motor_.ComprobarInterfaz())
        return;
    motor_.tipo_captura = QLatin1Char('S');
    // Disabled before the run starts, so that events handled during the start cannot bring a
    // second click.
    BCapturar->setEnabled(false);
    motor_.IniciarCaptura();
    // In development mode the engine writes its log into this local list through a pointer. It
    // must be taken away with ponerRegistro(nullptr) before the method returns, or the engine
    // would keep a pointer to a destroyed list.
    QStringList registro;
    if (EsModoDesarrollo())
        motor_.ponerRegistro(&registro);
    // A capture from this button goes over the serial link; the flag makes CerrarEnlace choose
    // CerrarSerie.
    conexion_udp = false;
    formcaptura_CapturarVigilado(motor_);
    // Switching the reader off needs the link, so it comes before CerrarEnlace.
    if (Configuracion().Check_off)
        DesconectarLector();
    CerrarEnlace();
    if (motor_.registro()) {
        if (!registro.isEmpty()) {
            // The time to the second in the name keeps the logs of successive captures apart. A
            // log that cannot be opened is skipped without a message, as the capture itself is
            // already closed.
            QFile f(dir_temp + QStringLiteral("cap_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                    + QStringLiteral("_mant.log"));
            if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
                QTextStream s(&f);
                for (const QString& l : registro)
                    s << l << '\n';
            }
        }
        motor_.ponerRegistro(nullptr);
    }
    // finCaptura does the same; repeating it here leaves the buttons usable whichever way the run
    // ended.
    HabilitarBotones(true);
    BDetener->setEnabled(false);
}

void TFormCaptura::BVaciarClick()
{
    // The interface is checked before the question, so the user is not asked to confirm an
    // emptying that cannot begin.
    if (!motor_.ComprobarInterfaz())
        return;
    if (MostrarMensaje(QStringLiteral("¿Desea vaciar la información del lector?"), 2, 3) != RespuestaMensaje::Si)
        return;
    motor_.VaciarLector();
    CerrarSerie();
}

// Acts on the wait for the link and leaves motor_ and the buttons alone; the handler that started
// the capture restores them when control returns to it.
void TFormCaptura::BDetenerClick() { DetenerEspera(); }

void TFormCaptura::BGSMClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_cap_gsm")))
        return;
    const QString carpeta = Configuracion().DirectorioGSM;
    if (carpeta.isEmpty() || !QDir(carpeta).exists()) {
        MostrarMensaje(QStringLiteral("No se encuentra la ruta GSM especificada.\rDeberá especificar una ruta válida en la "
                                      "pantalla de configuración"),
                       1, 0);
        return;
    }
    // Emptied before the dialog opens, so that leaving it by cancel does not keep files chosen
    // earlier, which FormActivate would capture the next time the window is shown.
    ficherosacapturar.clear();
    int total = 0;
    {
        TFormFicherosGsm f(this);
        if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
            return;
        ficherosacapturar = f.FicherosMarcados();
        total = f.lecturas;
    }
    if (ficherosacapturar.isEmpty())
        return;
    // The list is copied and cleared before the capture, because FormActivate takes its work from
    // the same list and would capture the files a second time.
    const QStringList ficheros = ficherosacapturar;
    ficherosacapturar.clear();
    motor_.CapturarFicherosGSM(ficheros, total);
}

void TFormCaptura::BConfigClick()
{
    if (!ComprobarAcceso(ReglaAcceso::SoloAdministrador))
        return;
    if (VentanaPrincipalKorMant* v = VentanaPrincipal())
        v->MostrarConfiguracionEn(0);
    // The GSM folder may have changed in the configuration, so the number on the button is worked
    // out again.
    ActualizarCaptionGSM();
}

void TFormCaptura::BImportarClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_cap_impexp")))
        return;
    motor_.tipo_captura = QLatin1Char('I');
    motor_.lector().lecturas = 0;
    BDetener->setEnabled(false);
    TFormImportarCapturas f(this);
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
        motor_.IniciarCaptura();
        // inicioCaptura enables "Parar" for captures over a link; an import has no such wait to
        // stop, so the button is switched off again.
        BDetener->setEnabled(false);
        // Set after IniciarCaptura, with one reading for each row of the imported table. The 0
        // given before the dialog covers the time until the rows are known.
        motor_.lector().lecturas = int(f.tabla.filas.size());
        // Stays false if ImportarRegistros throws, so that FinalizarCaptura below closes the run
        // as failed after the error message.
        bool r = false;
        try {
            AvisosImportacion avisos;
            avisos.progreso = [this](int posicion, int maximo) { progreso(posicion, maximo, true); };
            // The import runs in the GUI thread, so events are processed by hand to repaint the
            // label. The same events could bring a request to close the window, which capturando_
            // refuses.
            avisos.estado = [this](const QString& t) {
                estado(t);
                QCoreApplication::processEvents();
            };
            r = ImportarRegistros(f.tabla, motor_.capid(), f.Tab_formato->currentIndex(), motor_.ctx().AltaLectores, avisos);
        } catch (const std::exception& e) {
            MostrarMensaje(QStringLiteral("Se ha producido un error en la importacion.\rMotivo: %1").arg(QString::fromUtf8(e.what())), 0, 0);
        }
        motor_.FinalizarCaptura(r, false);
    }
    // Reached after an import and also when the dialog is cancelled. It ends a transaction left
    // open on the main connection: what was committed stays and the rest is discarded.
    QSqlDatabase db = ConexionPrincipal();
    if (db.isOpen())
        db.rollback();
}

void TFormCaptura::BExportarClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_cap_impexp")))
        return;
    TFormexportarcapturas f(motor_.capid(), tCaptura->rowCount() > 0, this);
    ServicioDialogos::actual().ejecutar(f);
}

void TFormCaptura::FormActivate()
{
    // Captures the files that were left waiting for this window before it was shown. The list is
    // emptied first, so showing the window again does not repeat them; with no files this does
    // nothing.
    if (ficherosacapturar.isEmpty())
        return;
    const QStringList ficheros = ficherosacapturar;
    ficherosacapturar.clear();
    motor_.CapturarFicherosGSM(ficheros, lecturasacapturar);
}

void TFormCaptura::CerrarEnlace()
{
    if (conexion_udp)
        DetenerUDP();
    else
        CerrarSerie();
}

void TFormCaptura::FormClose()
{
    // Called by done(), by the destructor and by CapturaDesatendida. The flag lets the work run
    // once per showing, and showEvent clears it when the dialog is opened again.
    if (cerrado_)
        return;
    cerrado_ = true;
    // A failed commit is swallowed, because the link must still be closed and the window position
    // saved.
    try {
        motor_.ctx().Confirmar();
    } catch (...) {
    }
    CerrarEnlace();
    tCaptura->removeRows(0, tCaptura->rowCount());
    arbol_lectores_cap->clear();
    arbol_dias_cap->clear();
    resumenesAbiertos_ = false;
    GuardarPosicion();
}

void TFormCaptura::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    cerrado_ = false;
    // Delayed to the next turn of the event loop, so that the window can appear before a possibly
    // long capture of waiting files. With this as context, the call is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TFormCaptura::closeEvent(QCloseEvent* e)
{
    // A capture in progress is stopped with "Parar", not by closing the window.
    if (capturando_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TFormCaptura::done(int r)
{
    // Escape and "Salir" reach done() through reject() without passing through closeEvent, so the
    // capture in progress has to be checked here too. FormClose runs before the base class hides
    // the window, while its position is still the one to save.
    if (capturando_)
        return;
    FormClose();
    QDialog::done(r);
}

// ---------------------------------------------------------------------------
// What the capture shows

void TFormCaptura::progreso(int posicion, int maximo, bool visible)
{
    // The maximum goes first because QProgressBar ignores a value outside its range. The value is
    // then kept between 0 and maximo: position 12 of 10 shows as 10 and a negative one as 0. A
    // maximum of 0 gives Qt's busy bar.
    ProgressBar->setMaximum(qMax(0, maximo));
    ProgressBar->setValue(qMax(0, qMin(posicion, maximo)));
    ProgressBar->setVisible(visible);
}

void TFormCaptura::estado(const QString& texto) { Label_info->setText(TextoEnLineas(texto)); }

void TFormCaptura::mostrarDatosLector(const TLector& l)
{
    const QString noTiene = TextoTraducido(QStringLiteral("No tiene"));
    // Rebuilds the whole text from the table's caption, so showing a second reader replaces the
    // value instead of adding to the old one.
    auto nodo = [this](int i, const QString& valor) {
        nodos_[std::size_t(i)]->setText(0, TextoTraducido(QString::fromUtf8(kNodosLector[i].caption)) + QStringLiteral(": ") + valor);
    };
    const QString& t = l.tipo;
    // A "U5" up to version 41 shows "No tiene" for the number, the name and the TM serial number;
    // from version 42 they are shown like those of the other types.
    const bool depotAntiguo = t == QLatin1String("U5") && l.version <= 41;
    nodos_[1]->setText(0, MotorCaptura::TextoNodoLector(t));
    nodo(2, depotAntiguo ? noTiene : QString::number(l.numero));
    nodo(3, depotAntiguo ? noTiene : l.nombre);
    nodo(4, QString::number(l.lecturas));
    if (t == QLatin1String("NG") || t == QLatin1String("NF") || t == QLatin1String("NP")) {
        nodo(5, noTiene);
    } else {
        // The battery is marked for change when the capture's error list holds an entry of type
        // 'P' for this same reader number. Errors of other readers in the list do not count.
        bool baja = false;
        for (const ErrorLector& e : motor_.ctx().errores)
            baja = baja || (e.tipo == QLatin1Char('P') && e.lector == l.numero);
        nodo(5, baja ? QStringLiteral("¡ CAMBIAR !") : QStringLiteral("Ok"));
    }
    if (t == QLatin1String("V5") || t == QLatin1String("NG"))
        nodo(6, l.continuo ? QStringLiteral("Activo") : QStringLiteral("No activo"));
    else
        nodo(6, noTiene);
    // Same three types as telefonos below but in the opposite sense: "U5", "V5" and "NG" lack the
    // statistics and have the telephone numbers.
    const bool sinEstadistica = t == QLatin1String("U5") || t == QLatin1String("V5") || t == QLatin1String("NG");
    nodo(12, sinEstadistica ? noTiene : QString::number(l.segundos_activo));
    nodo(13, sinEstadistica ? noTiene : QString::number(l.lecturas_nulas));
    nodo(15, l.tipolector + ((EsModoDesarrollo() && l.puntos_gen) ? QStringLiteral(" (PG)") : QString()));
    nodo(16, TextoVersionLector(l.version));
    nodo(17, l.nserie);
    nodo(18, QString::number(l.chk));
    const bool telefonos = t == QLatin1String("U5") || t == QLatin1String("V5") || t == QLatin1String("NG");
    nodo(19, telefonos ? l.tel_datos1 : noTiene);
    nodo(20, telefonos ? l.tel_datos2 : noTiene);
    // The ds1994 serial wins when both are present; ds1904 is looked at only if the first is
    // empty, and with neither the node says "No tiene".
    if (depotAntiguo)
        nodo(21, noTiene);
    else if (!RomVacia(tabla_roms.ds1994))
        nodo(21, RomAHex(tabla_roms.ds1994.data()));
    else if (!RomVacia(tabla_roms.ds1904))
        nodo(21, RomAHex(tabla_roms.ds1904.data()));
    else
        nodo(21, noTiene);
    // The type alone is not enough, the reader must also report gsm. A "V5" with gsm shows CCID,
    // IMEI and coverage but "No tiene" in Maxto, which is kept for "NP".
    const bool conGsm = (t == QLatin1String("V5") || t == QLatin1String("NP")) && l.gsm;
    nodo(22, conGsm ? l.iccid : noTiene);
    nodo(23, conGsm ? l.imei : noTiene);
    nodo(24, conGsm ? QString::number(l.cobertura) + QStringLiteral("%") : noTiene);
    nodo(25, (conGsm && t == QLatin1String("NP")) ? QString::number(l.maxto) : noTiene);
}

void TFormCaptura::mostrarRelojLector(const TLector& l)
{
    auto nodo = [this](int i, const QString& valor) {
        nodos_[std::size_t(i)]->setText(0, TextoTraducido(QString::fromUtf8(kNodosLector[i].caption)) + QStringLiteral(": ") + valor);
    };
    // A "U5" up to version 11 shows no clock: the date says "No tiene", and the time and
    // difference nodes are blanked, caption included, until IniciarArbolLector restores them.
    if (l.tipo == QLatin1String("U5") && l.version <= 11) {
        nodo(8, TextoTraducido(QStringLiteral("No tiene")));
        nodos_[9]->setText(0, QString());
        nodos_[10]->setText(0, QString());
        return;
    }
    nodo(8, l.fechahora.toString(QStringLiteral("dd/MM/yyyy")));
    nodo(9, l.fechahora.toString(QStringLiteral("HH:mm:ss")));
    // If either time is invalid the difference is taken as 0.
    const qint64 s = l.fechahora.isValid() && l.fechahoracaptura.isValid() ? SegundosEntre(l.fechahoracaptura, l.fechahora) : 0;
    // The formatter receives the size of the difference as a fraction of a day and the sign is put
    // in front by hand: -43200 seconds gives "-" followed by the text for 0.5.
    nodo(10, (s < 0 ? QStringLiteral("-") : QString()) + formato_hhmmss(qAbs(s) / 86400.0));
}

void TFormCaptura::mostrarChk(int chk) { nodos_[18]->setText(0, QStringLiteral("Chk: ") + QString::number(chk)); }

void TFormCaptura::HabilitarBotones(bool habilitar)
{
    for (QPushButton* b : disponibles_)
        b->setEnabled(habilitar);
}

void TFormCaptura::inicioCaptura()
{
    // From here until finCaptura the window refuses to close, so a run that starts must end there.
    capturando_ = true;
    IniciarArbolLector();
    paginas_cap->setCurrentIndex(0);
    tCaptura->removeRows(0, tCaptura->rowCount());
    arbol_lectores_cap->clear();
    arbol_dias_cap->clear();
    // Locks the summary pages and their printing, whose trees have just been emptied, until
    // mostrarResumenes fills them again.
    resumenesAbiertos_ = false;
    Panel_navegacion->setEnabled(false);
    HabilitarBotones(false);
    BDetener->setEnabled(true);
    Label_registro->clear();
}

void TFormCaptura::lecturasActualizadas(qint64 capid)
{
    // Also started for full refreshes, so the next partial one counts its interval from here.
    ultimoRefresco_.start();
    tCaptura->removeRows(0, tCaptura->rowCount());
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
                               QStringLiteral("select reader, readername, localdatetime, rorder, button from hcaps where id = ? "
                                              "order by reader, datetime, rorder"),
                               {capid});
        // The rows are collected first and added after the last one is read, so a query that fails
        // halfway leaves the grid empty and not partly filled.
        QList<QList<QStandardItem*>> filas;
        while (Siguiente(q)) {
            QList<QStandardItem*> fila;
            fila << new QStandardItem(QString::number(q.value(0).toInt())) << new QStandardItem(TextoBD(q.value(1)))
                 << new QStandardItem(FechaHoraBD(q.value(2)).toString(QStringLiteral("dd/MM/yy HH:mm:ss")))
                 << new QStandardItem(QString::number(q.value(3).toInt())) << new QStandardItem(QString::number(q.value(4).toLongLong()));
            filas << fila;
        }
        for (const auto& fila : filas)
            tCaptura->appendRow(fila);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en tCaptura:\r") + QString::fromUtf8(e.what()));
    }
    IrAFila(tCaptura->rowCount() - 1);
    // Needed apart from the signal of the row change: with no readings IrAFila does nothing, and
    // the label would keep the text of the previous capture.
    ActualizarRegistro();
}

void TFormCaptura::lecturasParciales(qint64 capid)
{
    // The first call passes because the timer is not yet valid. After a refresh at 0 ms, calls at
    // 100 and 200 ms are dropped and one at 260 ms refreshes. A dropped call loses nothing, since
    // a refresh reads the whole capture again.
    if (ultimoRefresco_.isValid() && ultimoRefresco_.elapsed() < kRefrescoMinimoMs)
        return;
    lecturasActualizadas(capid);
}

void TFormCaptura::mostrarResumenes(qint64 capid)
{
    arbol_lectores_cap->clear();
    arbol_dias_cap->clear();
    try {
        QSqlDatabase db = ConexionPrincipal();
        QSqlQuery n1 = Ejecutar(db,
                                QStringLiteral("select id, series, reader, readername,\ncount(*) as contador, min(localdatetime) as fechai, "
                                               "max(localdatetime) as fechaf\nfrom hcaps\nwhere id = ?\n"
                                               "group by id, series, reader, readername"),
                                {capid});
        struct Lector {
            QString serie, nombre;
            int numero = 0, cuenta = 0;
            QDateTime desde, hasta;
        };
        // The readers are read into a list first, so that the query by reader is finished before
        // the day queries run on the same connection.
        QList<Lector> lectores;
        while (Siguiente(n1))
            lectores.append({TextoBD(n1.value(1)), TextoBD(n1.value(3)), n1.value(2).toInt(), n1.value(4).toInt(),
                             FechaHoraBD(n1.value(5)), FechaHoraBD(n1.value(6))});
        // Common start of both day queries. It stops after the where clause so that the reader's
        // conditions can be added before the order. Sorting by year, month and day gives the days
        // in calendar order.
        const QString sqlDias = QStringLiteral("select distinct cast(localdatetime as date) as dia,\nextract(year from localdatetime) as a,\n"
                                               "extract(month from localdatetime) as m,\nextract(day from localdatetime) as d\nfrom hcaps\n"
                                               "where id = ?");
        auto textoDia = [](const QVariant& v) {
            const QDate d = v.toDate();
            return d.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ") + NombreDiaCorto(d.dayOfWeek());
        };
        for (const Lector& l : lectores) {
            auto* nodo = new QTreeWidgetItem(arbol_lectores_cap);
            nodo->setText(0, QString::number(l.numero) + QStringLiteral(" - ") + l.nombre + QStringLiteral(" (") + QString::number(l.cuenta)
                                 + QStringLiteral(" ") + TextoTraducido(QStringLiteral("lecturas")) + QStringLiteral(") ")
                                 + l.desde.toString(QStringLiteral("dd/MM/yy HH:mm")) + QStringLiteral(" - ")
                                 + l.hasta.toString(QStringLiteral("dd/MM/yy HH:mm")));
            QSqlQuery n2 = Ejecutar(db, sqlDias + QStringLiteral("\nand series = ?\nand reader = ?\norder by a, m, d"),
                                    {capid, l.serie, l.numero});
            while (Siguiente(n2))
                (new QTreeWidgetItem(nodo))->setText(0, textoDia(n2.value(0)));
        }
        // Days of the whole capture: a day on which two readers have readings appears under both
        // in the reader tree but once here, because of the distinct.
        QSqlQuery dias = Ejecutar(db, sqlDias + QStringLiteral("\norder by a, m, d"), {capid});
        while (Siguiente(dias))
            (new QTreeWidgetItem(arbol_dias_cap))->setText(0, textoDia(dias.value(0)));
        arbol_lectores_cap->expandAll();
        // Set at the end, so a failure in one of the queries leaves the pages locked as
        // inicioCaptura left them.
        resumenesAbiertos_ = true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en MostrarResumenes:\r\n") + QString::fromUtf8(e.what()));
    }
}

void TFormCaptura::finCaptura(bool hayLecturas)
{
    // Cleared first, so the window can be closed again from this point.
    capturando_ = false;
    ProgressBar->setVisible(false);
    Panel_navegacion->setEnabled(hayLecturas);
    HabilitarBotones(true);
    BDetener->setEnabled(false);
    gridcaptura->setFocus();
    // A reader in continuous mode overwrites its oldest readings once full:
    // the user is told after each capture of one (not in an unattended run).
    if (motor_.lector().continuo && !(windowState() & Qt::WindowMinimized))
        AvisarModoContinuo(this);
}

// ---------------------------------------------------------------------------
// Navigation

void TFormCaptura::IrAFila(int fila)
{
    // The range check that lets the navigation buttons and the refresh ask for a row without
    // looking at the grid first.
    if (tCaptura->rowCount() == 0 || fila < 0 || fila >= tCaptura->rowCount())
        return;
    gridcaptura->setCurrentIndex(tCaptura->index(fila, 0));
}

void TFormCaptura::BuscarLector(int paso)
{
    const int n = tCaptura->rowCount();
    if (n == 0)
        return;
    // Looks for the next row with order 1 in the direction of paso. With orders 1, 2, 3, 1, 2 and
    // the last row current, going back stops at row 3, the start of the same reader, and a second
    // click at row 0. Going forward from there finds row 3; with no match the current row stays.
    for (int f = gridcaptura->currentIndex().row() + paso; f >= 0 && f < n; f += paso) {
        if (tCaptura->item(f, kColumnaOrden)->text().toInt() == 1) {
            // With the signals blocked the row change does not update the label, hence the direct
            // call to ActualizarRegistro at the end.
            const QSignalBlocker b(gridcaptura->selectionModel());
            gridcaptura->setCurrentIndex(tCaptura->index(f, 0));
            break;
        }
    }
    ActualizarRegistro();
}

void TFormCaptura::ActualizarRegistro()
{
    const int n = tCaptura->rowCount();
    if (n == 0) {
        Label_registro->clear();
        return;
    }
    // Rows count from 0 and the label from 1: row 2 of 10 readings reads "lectura 3 de 10".
    Label_registro->setText(QStringLiteral("lectura") + QStringLiteral(" ") + QString::number(gridcaptura->currentIndex().row() + 1)
                            + QStringLiteral(" ") + QStringLiteral("de") + QStringLiteral(" ") + QString::number(n));
}

void TFormCaptura::paginas_capChanging(int indice)
{
    // The summary pages only make sense once the summaries are open.
    if (indice != 0 && !resumenesAbiertos_) {
        // Going back to the previous page would emit currentChanged and enter this method again;
        // the blocker prevents it. paginaActual_ keeps the last page that was accepted.
        const QSignalBlocker b(paginas_cap);
        paginas_cap->setCurrentIndex(paginaActual_);
        return;
    }
    paginaActual_ = indice;
}

void TFormCaptura::ActualizarCaptionGSM()
{
    int n = 0;
    // With a main window its own count is used, received as a text; one that is not a number gives
    // 0. Without it the folder is counted here. The engine reaches this method through
    // recontarFicheros.
    if (VentanaPrincipalKorMant* v = VentanaPrincipal()) {
        QString cuenta;
        v->ComprobarFicherosGSMPendientes(cuenta);
        n = cuenta.toInt();
    } else {
        n = formcaptura_ContarFicherosGSM();
    }
    BGSM->setText(QStringLiteral("GSM (") + QString::number(n) + QStringLiteral(")"));
}

void TFormCaptura::CargarPosicion()
{
    // A stored Left restores the full position, while a Width without Left sets the size alone,
    // raised to the minimum: a stored width of 600 opens at 820.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a stored position the dialog opens centred on its owner.
    if (ini.existeClave(kSeccionCaptura, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kSeccionCaptura);
    else if (ini.existeClave(kSeccionCaptura, QStringLiteral("Width")))
        resize(qMax(minimumWidth(), ini.leerEntero(kSeccionCaptura, QStringLiteral("Width"))),
               qMax(minimumHeight(), ini.leerEntero(kSeccionCaptura, QStringLiteral("Height"))));
}

void TFormCaptura::GuardarPosicion() const
{
    ArchivoIni ini(RutaIniPrograma());
    // The file is loaded before the position is changed, so that the other sections are there when
    // it is written back.
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionCaptura);
    ini.guardar();
}

// ---------------------------------------------------------------------------

void AbrirVentanaCaptura()
{
    TFormCaptura f(VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr);
    ServicioDialogos::actual().ejecutar(f);
}

void CapturaDesatendida()
{
    // Nobody is there to answer a box: failures go to the log.
    const TrabajoDesatendido desatendido;
    // The form is not shown here, so showEvent does not run and files waiting for FormActivate are
    // not taken. desatendido is declared before it and stays in force until after the form is
    // deleted.
    auto* f = new TFormCaptura(VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr);
    // Must be set before the capture: finCaptura reads the minimised state to leave out the
    // continuous mode warning, which would wait for an answer.
    f->setWindowState(Qt::WindowMinimized);
    try {
        f->Capturar();
    } catch (...) {
    }
    // Reached after a failed capture too, because the exception stops above. It commits, closes
    // the link and saves the position before the form is deleted.
    f->FormClose();
    delete f;
}
