#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"

#include "korgestor/services/exportar_servicios.h"
#include "korgestor/services/importar_servicios.h"
#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/correo_gestor.h"
#include "korgestor/shell/enlace_central.h"
#include "korgestor/services/calendario_servicio.h"
#include "korgestor/services/form_servicio_br.h"
#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/shell/informes_gestor.h"
#include "korgestor/shell/listado_gestor.h"
#include "korgestor/shell/vista_previa_gestor.h"
#include "korgestor/shell/interruptores_gestor.h"
#include "korgestor/shell/servicios_gestor.h"
#include "platform/archivo_ini.h"
#include "platform/mensajeria_local.h"
#include "platform/dialogos.h"
#include "platform/senales.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/posicion_ventanas.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"
#include "shared/vigia_conexion.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QGridLayout>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace gestor {

namespace {

// How often the main connection's attachment is asked while all is well
// (a link that stops answering is told well within half a minute), and how
// often a lost one tries to attach again.
constexpr int kComprobacionConexionMs = 10000;
constexpr int kReintentoConexionMs = 5000;

// The clients list is read in stretches of about this long (and at least
// this many rows, so that a short list comes whole at once), with the
// window's loop running between them.
constexpr int kTramoClientesMs = 40;
constexpr int kFilasMinimasTramo = 300;

QString MotivoExcepcionGestor(const std::exception& e)
{
    if (const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e))
        return bd->texto();
    return QString::fromLocal8Bit(e.what());
}

// Raises the alert of a failure caught earlier as from its handler, so that
// a database error is told to the operator as every window tells it (the
// log only in the program's own work).
void AlertaFalloGestor(const QString& donde, const std::exception_ptr& fallo)
{
    try {
        std::rethrow_exception(fallo);
    } catch (const std::exception& e) {
        AlertaProgramacion(donde + MotivoExcepcionGestor(e));
    } catch (...) {
        AlertaProgramacion(donde);
    }
}

// Runs a handler so that no exception leaves it: the failure goes to the
// developer alert with `donde` in front, or is dropped when `donde` is empty.
template <class F>
bool ProtegidoVentanaGestor(const QString& donde, F&& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        if (!donde.isEmpty())
            AlertaProgramacion(donde + MotivoExcepcionGestor(e));
    } catch (...) {
        if (!donde.isEmpty())
            AlertaProgramacion(donde);
    }
    return false;
}

// The main window's body: 820 x 560 at least (with the status bar), and as
// large as its controls' texts need, the lists' entries included as they are
// filled (a minimum fixed on the window itself would let the layouts cut them).
class CentralVentanaGestor : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(QSize(820, 520)); }
};

// A drop-down list that asks for its entries again each time it opens.
class ComboRellenableGestor : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> alAbrir;
    // Never narrower than its entries (up to its maximum width): the filter
    // shows "(Solo clientes locales)" whole.
    QSize minimumSizeHint() const override
    {
        QSize s = QComboBox::minimumSizeHint().expandedTo(sizeHint());
        s.setWidth(qMin(s.width(), maximumWidth()));
        return s;
    }
    void showPopup() override
    {
        if (alAbrir)
            alAbrir();
        QComboBox::showPopup();
    }
};

QTreeView* NuevoArbolGestor(QWidget* padre, const QString& nombre, QStandardItemModel*& modelo)
{
    auto* t = new QTreeView(padre);
    t->setObjectName(nombre);
    modelo = new QStandardItemModel(t);
    modelo->setObjectName(nombre + QStringLiteral("_modelo"));
    t->setModel(modelo);
    t->setHeaderHidden(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

QPushButton* NuevoBotonGestor(QWidget* padre, const QString& nombre, const QString& texto)
{
    auto* b = new QPushButton(TextoTraducido(texto), padre);
    b->setObjectName(nombre);
    return b;
}

}  // namespace

void AplicarNodo(QStandardItem* item, const NodoArbol& nodo, const QIcon& icono)
{
    item->setText(nodo.texto);
    item->setData(nodo.imagen, TFormMain::RolImagen);
    item->setIcon(icono);
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    auto* central = new CentralVentanaGestor(this);
    setCentralWidget(central);
    auto* vl = new QVBoxLayout(central);

    auto* barra = new QHBoxLayout;
    BListar = NuevoBotonGestor(central, QStringLiteral("BListar"), QStringLiteral("Listar servicios"));
    BExportar = NuevoBotonGestor(central, QStringLiteral("BExportar"), QStringLiteral("Exportar servicios"));
    BImportar = NuevoBotonGestor(central, QStringLiteral("BImportar"), QStringLiteral("Importar servicios"));
    BInformesBR = NuevoBotonGestor(central, QStringLiteral("BInformesBR"), QStringLiteral("Informes de actividad"));
    BInfo = NuevoBotonGestor(central, QStringLiteral("BInfo"), QStringLiteral("Info"));
    BSalir = NuevoBotonGestor(central, QStringLiteral("BSalir"), QStringLiteral("Salir"));
    for (QPushButton* b : {BListar, BExportar, BImportar, BInformesBR})
        barra->addWidget(b);
    barra->addStretch();
    barra->addWidget(BInfo);
    barra->addWidget(BSalir);
    vl->addLayout(barra);

    auto* divisor = new QSplitter(Qt::Horizontal, central);
    divisor->setObjectName(QStringLiteral("divisor"));
    divisor_ = divisor;
    // Neither panel narrower than its texts.
    divisor->setChildrenCollapsible(false);
    vl->addWidget(divisor, 1);

    // Left panel: filter, clients tree, service buttons, the client's week.
    auto* izq = new QWidget(divisor);
    izq->setObjectName(QStringLiteral("Panel_selecc"));
    Panel_selecc = izq;
    auto* il = new QVBoxLayout(izq);
    auto* filtro = new QGroupBox(TextoTraducido(QStringLiteral("Filtro de clientes")), izq);
    filtro->setObjectName(QStringLiteral("Panel_filtrar"));
    Panel_filtrar = filtro;
    // Two rows of lookups, then the control filter and the search: each
    // control at least as wide as its texts.
    auto* fl = new QVBoxLayout(filtro);
    auto* rejilla = new QGridLayout;
    rejilla->addWidget(new QLabel(TextoTraducido(QStringLiteral("Delegación")), filtro), 0, 0);
    auto* deleg = new ComboRellenableGestor(filtro);
    deleg->alAbrir = [this] { CargarDelegaciones(); };
    Combo_deleg = deleg;
    Combo_deleg->setObjectName(QStringLiteral("Combo_deleg"));
    rejilla->addWidget(Combo_deleg, 0, 1);
    rejilla->addWidget(new QLabel(TextoTraducido(QStringLiteral("Zona")), filtro), 1, 0);
    auto* zona = new ComboRellenableGestor(filtro);
    zona->alAbrir = [this] { ProtegidoVentanaGestor(QString(), [this] { CargarListaZonas(); }); };
    combo_zona = zona;
    combo_zona->setObjectName(QStringLiteral("combo_zona"));
    rejilla->addWidget(combo_zona, 1, 1);
    Label_codalt = new QLabel(TextoTraducido(QStringLiteral("Cod. alt.")), filtro);
    Label_codalt->setObjectName(QStringLiteral("Label_codalt"));
    rejilla->addWidget(Label_codalt, 1, 2);
    auto* codalt = new ComboRellenableGestor(filtro);
    codalt->alAbrir = [this] { ProtegidoVentanaGestor(QString(), [this] { CargarListaCodAlt(); }); };
    combo_codalt = codalt;
    combo_codalt->setObjectName(QStringLiteral("combo_codalt"));
    rejilla->addWidget(combo_codalt, 1, 3);
    rejilla->setColumnStretch(1, 1);
    rejilla->setColumnStretch(3, 1);
    for (QComboBox* c : {Combo_deleg, combo_zona, combo_codalt}) {
        // As wide as the longest entry ("(Solo clientes locales)", a zone's
        // name), up to a bound: a longer entry shows whole in the open list.
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        c->setMaximumWidth(260);
    }
    fl->addLayout(rejilla);
    auto* fila2 = new QHBoxLayout;
    auto* grupo = new QGroupBox(TextoTraducido(QStringLiteral("Filtrar clientes")), filtro);
    grupo->setObjectName(QStringLiteral("rg_activos"));
    auto* gl = new QHBoxLayout(grupo);
    rg_activos = new QButtonGroup(grupo);
    int i = 0;
    for (const char* t : {"Activos", "Inactivos", "Todos"}) {
        auto* r = new QRadioButton(TextoTraducido(QString::fromUtf8(t)), grupo);
        rg_activos->addButton(r, i++);
        gl->addWidget(r);
    }
    rg_activos->button(kFiltroTodos)->setChecked(true);
    fila2->addWidget(grupo);
    fl->addLayout(fila2);
    auto* fila3 = new QHBoxLayout;
    fila3->addWidget(new QLabel(TextoTraducido(QStringLiteral("Buscar")), filtro));
    Edit_buscar = new QLineEdit(filtro);
    Edit_buscar->setObjectName(QStringLiteral("Edit_buscar"));
    Edit_buscar->setStyleSheet(QStringLiteral("QLineEdit { background: yellow; }"));
    Edit_buscar->setMinimumWidth(Edit_buscar->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 14);
    fila3->addWidget(Edit_buscar, 1);
    BNuevoCli = NuevoBotonGestor(filtro, QStringLiteral("BNuevoCli"), QStringLiteral("Crear cliente"));
    fila3->addWidget(BNuevoCli);
    fl->addLayout(fila3);
    il->addWidget(filtro);
    {
        // The tree's own model reads a client's branch when it opens.
        arbol_clientes = new QTreeView(izq);
        arbol_clientes->setObjectName(QStringLiteral("arbol_clientes"));
        modelo_clientes = new ModeloClientesGestor(arbol_clientes);
        modelo_clientes->setObjectName(QStringLiteral("arbol_clientes_modelo"));
        modelo_clientes->cargarRama = [this](int c) { CargarRamaCliente(c); };
        modelo_clientes->icono = [this](int imagen) { return Icono(imagen); };
        arbol_clientes->setModel(modelo_clientes);
        arbol_clientes->setHeaderHidden(true);
        arbol_clientes->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Every row is one line: the view lays a long list out at once.
        arbol_clientes->setUniformRowHeights(true);
        connect(arbol_clientes, &QTreeView::expanded, this, [this](const QModelIndex& i) {
            if (!i.parent().isValid())
                CargarRamaCliente(i.data(RolCodigo).toInt());
        });
    }
    il->addWidget(arbol_clientes, 2);
    Label_clientes = new QLabel(izq);
    Label_clientes->setObjectName(QStringLiteral("Label_clientes"));
    Label_clientes->setWordWrap(true);
    Label_clientes->hide();
    il->addWidget(Label_clientes);
    tramo_clientes_ = new QTimer(this);
    tramo_clientes_->setSingleShot(true);
    tramo_clientes_->setInterval(0);
    connect(tramo_clientes_, &QTimer::timeout, this, [this] { LeerTramoClientes(); });
    auto* botones = new QHBoxLayout;
    BNuevoServ = NuevoBotonGestor(izq, QStringLiteral("BNuevoServ"), QStringLiteral("Nuevo"));
    BEditarServ = NuevoBotonGestor(izq, QStringLiteral("BEditarServ"), QStringLiteral("Editar"));
    BResumenServ = NuevoBotonGestor(izq, QStringLiteral("BResumenServ"), QStringLiteral("Resumen"));
    BEventosServ = NuevoBotonGestor(izq, QStringLiteral("BEventosServ"), QStringLiteral("Eventos"));
    BEliminaServ = NuevoBotonGestor(izq, QStringLiteral("BEliminaServ"), QStringLiteral("Eliminar"));
    for (QPushButton* b : {BNuevoServ, BEditarServ, BResumenServ, BEventosServ, BEliminaServ})
        botones->addWidget(b);
    il->addLayout(botones);
    il->addWidget(new QLabel(TextoTraducido(QStringLiteral("Cuadrante semanal del cliente")), izq));
    arbol_dias = NuevoArbolGestor(izq, QStringLiteral("arbol_dias"), modelo_dias);
    il->addWidget(arbol_dias, 1);

    // Right panel: the services running now and the control strip.
    auto* der = new QWidget(divisor);
    auto* dl = new QVBoxLayout(der);
    dl->addWidget(new QLabel(TextoTraducido(QStringLiteral("Servicios activos ahora")), der));
    arbol_ahora = NuevoArbolGestor(der, QStringLiteral("arbol_ahora"), modelo_ahora);
    dl->addWidget(arbol_ahora, 1);
    auto* tira = new QHBoxLayout;
    interr_servicio = new QCheckBox(TextoTraducido(QStringLiteral("Activar el control de este servicio")), der);
    interr_servicio->setObjectName(QStringLiteral("interr_servicio"));
    interr_cliente = new QCheckBox(TextoTraducido(QStringLiteral("Activar el control de todos los servicios de este cliente")), der);
    interr_cliente->setObjectName(QStringLiteral("interr_cliente"));
    auto* interr = new QVBoxLayout;
    interr->addWidget(interr_servicio);
    interr->addWidget(interr_cliente);
    tira->addLayout(interr, 1);
    BAhora = NuevoBotonGestor(der, QStringLiteral("BAhora"), QStringLiteral("Refrescar"));
    // The caption's '|' is the line break between its two words.
    BAbrirControl = NuevoBotonGestor(der, QStringLiteral("BAbrirControl"), QStringLiteral("Abrir|Control"));
    tira->addWidget(BAhora);
    tira->addWidget(BAbrirControl);
    dl->addLayout(tira);
    dl->addWidget(new TPanelBuscarServicios(*this, [this] { return VentanaActiva(); }, der), 1);
    // The clients panel keeps the width it is given (by the user's drag or
    // the saved settings); a wider or narrower window widens or narrows the
    // services' side.
    divisor->setStretchFactor(0, 0);
    divisor->setStretchFactor(1, 1);
    Check_infoBR = new QCheckBox(der);
    Check_infoBR->setObjectName(QStringLiteral("Check_infoBR"));
    Check_infoBR->setChecked(true);
    Check_infoBR->hide();

    const int anchos[4] = {100, 100, 150, 50};
    for (int k = 0; k < 4; ++k) {
        StatusBar[k] = new QLabel(this);
        StatusBar[k]->setObjectName(QStringLiteral("StatusBar%1").arg(k));
        StatusBar[k]->setMinimumWidth(anchos[k]);
        statusBar()->addWidget(StatusBar[k], k == 2 ? 1 : 0);
    }

    const std::pair<QPushButton*, const char*> imagenes[] = {{BListar, "bprint"}, {BInformesBR, "bprint"}, {BExportar, "bexport"},
                                                             {BImportar, "bimport"}, {BInfo, "binfo"}, {BSalir, "bexit"}};
    for (const auto& [b, nombre] : imagenes) {
        const QPixmap p = ImagenLibreria(QString::fromLatin1(nombre));
        if (!p.isNull())
            b->setIcon(QIcon(p));
    }

    menu_servicios = new QMenu(this);
    menu_servicios->setObjectName(QStringLiteral("menu_servicios"));
    arbol_clientes->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(arbol_clientes, &QWidget::customContextMenuRequested, this, &TFormMain::PopupServicios);

    lectura_ahora_ = std::make_unique<TLecturaAhora>();
    lectura_arbol_ = std::make_unique<TLecturaArbol>();
    connect(lectura_ahora_.get(), &TLecturaAhora::Leida, this, &TFormMain::PintarServiciosEnCurso);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10000);
    Timer1->setSingleShot(false);

    // The watch runs from here on, in whatever loop turns: the window's, or
    // that of a box open over it (the about box of the start).
    VigiaConexion = new TVigiaConexion(kConexionPrincipal, kComprobacionConexionMs, kReintentoConexionMs, this);
    connect(VigiaConexion, &TVigiaConexion::perdida, this, &TFormMain::ConexionPerdida);
    connect(VigiaConexion, &TVigiaConexion::recuperada, this, &TFormMain::ConexionRecuperada);
    connect(VigiaConexion, &TVigiaConexion::enEspera, this, [this](bool espera) {
        if (espera) {
            StatusBar[2]->setText(TextoTraducido(TextoConexionEnEspera()));
            StatusBar[2]->setToolTip(
                TextoTraducido(QStringLiteral("El programa volverá a conectar en cuanto se cierren las demás ventanas o se use la base de datos.")));
        } else {
            ConexionPerdida();
        }
    });

    TraducirFormulario(this);
    {
        QString t = BAbrirControl->text();
        const int barra = t.indexOf(QLatin1Char('|'));
        if (barra >= 0)
            BAbrirControl->setText(t.replace(barra, 1, QStringLiteral("\n")));
    }
    PonerTitulo();
    RestaurarValores();

    CambioSeleccion();

    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    connect(BAhora, &QPushButton::clicked, this, &TFormMain::BAhoraClick);
    connect(BAbrirControl, &QPushButton::clicked, this, &TFormMain::AbrirProgramaControl);
    connect(BSalir, &QPushButton::clicked, this, &QWidget::close);
    connect(BNuevoCli, &QPushButton::clicked, this, &TFormMain::BNuevoCliClick);
    connect(BNuevoServ, &QPushButton::clicked, this, &TFormMain::BNuevoServClick);
    connect(BEditarServ, &QPushButton::clicked, this, &TFormMain::BEditarServClick);
    connect(BExportar, &QPushButton::clicked, this, &TFormMain::BExportarClick);
    connect(BImportar, &QPushButton::clicked, this, &TFormMain::BImportarClick);
    connect(BInfo, &QPushButton::clicked, this, &TFormMain::BInfoClick);
    connect(BListar, &QPushButton::clicked, this, [this] { BListarClick(*this); });
    // The service calendar prints with the edition's logo.
    calendario_servicio::TFormCalendario::Previsualizar = [](TMotorInforme& m, QWidget* w) { PreviewModal(m, w); };
    connect(BInformesBR, &QPushButton::clicked, this, [this] { BInformesBRClick(*this); });
    connect(BEventosServ, &QPushButton::clicked, this, [this] { BEventosServClick(*this); });
    connect(BResumenServ, &QPushButton::clicked, this, [this] { Brenvia() ? ResumenServicioSeg(*this) : ResumenServicioMant(*this); });
    connect(BEliminaServ, &QPushButton::clicked, this, [this] { BEliminaServClick(*this); });
    for (QCheckBox* c : {interr_servicio, interr_cliente})
        connect(c, &QCheckBox::clicked, this, [this, c] { InterruptorClick(*this, c, VentanaActiva()); });
    connect(arbol_ahora->selectionModel(), &QItemSelectionModel::currentChanged, this, &TFormMain::SeguirAhora);
    connect(arbol_ahora, &QTreeView::doubleClicked, this, &TFormMain::arbol_ahoraDblClick);
    connect(arbol_clientes, &QTreeView::doubleClicked, this, [this] {
        if (ServicioActual() > 0)
            BEditarServClick();
    });
    connect(arbol_clientes->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& a, const QModelIndex& b) {
        CambioSeleccion();
        if (siguiendo_)
            return;
        // A record chosen now (by the operator or a search) is where the
        // tree stays: nothing still coming takes the selection away.
        objetivo_ = {};
        busqueda_pendiente_.clear();
        const int ca = a.isValid() ? a.data(RolCliente).toInt() : 0;
        const int cb = b.isValid() ? b.data(RolCliente).toInt() : 0;
        if (ca != cb)
            SeguirCliente();
        if (a.isValid() && a.data(RolNivel).toInt() >= NivelServicio)
            SeguirServicio();
    });
    connect(rg_activos, &QButtonGroup::idClicked, this, &TFormMain::CambioFiltro);
    for (QComboBox* c : {Combo_deleg, combo_zona, combo_codalt})
        connect(c, &QComboBox::activated, this, &TFormMain::CambioFiltro);
    connect(Edit_buscar, &QLineEdit::textChanged, this, &TFormMain::BuscarCliente);
}

TFormMain::~TFormMain() = default;

bool TFormMain::Brenvia() const
{
    return EsEdicionBrenvia(instalacion.tipodatos);
}

QString TFormMain::TipoDatos() const
{
    return instalacion.tipodatos;
}

QIcon TFormMain::Icono(int imagen) const
{
    // The window's own image list: one colour per index, one icon shared by
    // every node that shows it.
    imagen = qBound(0, imagen, 8);
    auto it = iconos_.constFind(imagen);
    if (it != iconos_.constEnd())
        return *it;
    static const QColor colores[9] = {Qt::gray, Qt::darkYellow, Qt::darkGreen, Qt::green, Qt::blue,
                                      Qt::cyan, Qt::magenta, Qt::red, Qt::darkCyan};
    QPixmap p(12, 12);
    p.fill(colores[imagen]);
    return *iconos_.insert(imagen, QIcon(p));
}

void TFormMain::EstablecerSplash(QWidget* splash)
{
    splash_ = splash;
}

bool TFormMain::VentanaActiva() const
{
    return isActiveWindow();
}

TFormMain::AsistenteAbierto TFormMain::AsistenteActual() const
{
    AsistenteAbierto a;
    // The service, weekday group and summary mode of either edition's wizard.
    const auto datos = [&a](const auto& f) {
        a.servicio = f.servicio;
        // A summary keeps the stored group as it is; an edit its own rows'.
        a.grupo = f.grupo >= 1 ? f.grupo : f.servicio;
        a.visor = f.BFinalizar->isHidden();
    };
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (const auto* br = qobject_cast<const TFormServicioBR*>(w))
            datos(*br);
        else if (const auto* ol = qobject_cast<const TFormServicioOL*>(w))
            datos(*ol);
        else if (w->objectName() != QLatin1String("TFormServicioBR") && w->objectName() != QLatin1String("FormServicioOL"))
            continue;
        a.ventana = w;
        break;
    }
    return a;
}

// ---- Current records -------------------------------------------------------

QModelIndex TFormMain::IndiceActual() const
{
    return arbol_clientes->currentIndex();
}

QModelIndex TFormMain::IndiceCliente(int cliente) const
{
    return modelo_clientes->IndiceCliente(cliente);
}

int TFormMain::ClienteActual() const
{
    const QModelIndex i = IndiceActual();
    return i.isValid() ? i.data(RolCliente).toInt() : 0;
}

int TFormMain::ServicioActual() const
{
    QModelIndex i = IndiceActual();
    while (i.isValid() && i.data(RolNivel).toInt() > NivelServicio)
        i = i.parent();
    return (i.isValid() && i.data(RolNivel).toInt() == NivelServicio) ? i.data(RolCodigo).toInt() : 0;
}

QString TFormMain::TelefonoActual() const
{
    const QModelIndex i = IndiceActual();
    return (i.isValid() && i.data(RolNivel).toInt() == NivelTelefono) ? i.data(RolCodigo).toString() : QString();
}

bool TFormMain::LocalizarCliente(int cliente)
{
    // A client the read has not reached yet: it goes on at once up to it.
    if (!IndiceCliente(cliente).isValid() && lectura_clientes_ && cliente > 0)
        LeerTramoClientes(cliente);
    const QModelIndex i = IndiceCliente(cliente);
    if (!i.isValid())
        return false;
    if (ClienteActual() != cliente)
        arbol_clientes->setCurrentIndex(i);
    return true;
}

bool TFormMain::LocalizarServicio(int servicio)
{
    const int cliente = ClienteActual();
    if (!IndiceCliente(cliente).isValid() || !CargarRamaCliente(cliente))
        return false;
    const QModelIndex c = IndiceCliente(cliente);
    for (int r = 0; r < modelo_clientes->rowCount(c); ++r) {
        const QModelIndex s = modelo_clientes->index(r, 0, c);
        if (s.data(RolCodigo).toInt() == servicio) {
            arbol_clientes->setCurrentIndex(s);
            return true;
        }
    }
    return false;
}

bool TFormMain::LocalizarTelefono(const QString& tel)
{
    const int cliente = ClienteActual();
    const int servicio = ServicioActual();
    if (!IndiceCliente(cliente).isValid() || servicio <= 0 || !CargarRamaCliente(cliente))
        return false;
    const QModelIndex c = IndiceCliente(cliente);
    for (int r = 0; r < modelo_clientes->rowCount(c); ++r) {
        const QModelIndex s = modelo_clientes->index(r, 0, c);
        if (s.data(RolCodigo).toInt() != servicio)
            continue;
        for (int k = 0; k < modelo_clientes->rowCount(s); ++k) {
            const QModelIndex t = modelo_clientes->index(k, 0, s);
            if (t.data(RolCodigo).toString() == tel) {
                arbol_clientes->setCurrentIndex(t);
                return true;
            }
        }
    }
    return false;
}

// ---- Clients ---------------------------------------------------------------

bool TFormMain::CargarRamaCliente(int cliente)
{
    if (!IndiceCliente(cliente).isValid())
        return false;
    if (modelo_clientes->RamaLeida(cliente))
        return true;
    // A view that lays the branch out while it is read asks for it once.
    if (cargando_ramas_.contains(cliente))
        return false;
    cargando_ramas_.insert(cliente);
    std::exception_ptr fallo;
    try {
        std::vector<ModeloClientesGestor::Servicio> servicios = ServiciosDeRama(LeerRamaCliente(ConexionPrincipal(), cliente), Brenvia());
        cargando_ramas_.remove(cliente);
        modelo_clientes->PonerRama(cliente, std::move(servicios));
        return modelo_clientes->RamaLeida(cliente);
    } catch (...) {
        fallo = std::current_exception();
    }
    // Nothing half-read stays: the branch is read again when it opens again.
    cargando_ramas_.remove(cliente);
    const QString texto = QStringLiteral("Error al leer los servicios del cliente %1\rMotivo: ").arg(cliente);
    // A view may ask for the branch while it paints: the alert waits for the
    // loop, and stays in the log when the program's own work asked.
    QTimer::singleShot(0, this, [texto, fallo, propio = refresco_desatendido_] {
        std::optional<TrabajoDesatendido> desatendido;
        if (propio)
            desatendido.emplace();
        AlertaFalloGestor(texto, fallo);
    });
    return false;
}

void TFormMain::FiltrarClientes()
{
    // The tree stays where it is: the current client and service are found
    // again as the list comes.
    EmpezarLecturaClientes({ClienteActual(), ServicioActual(), QString()});
}

FiltroClientes TFormMain::FiltroActual() const
{
    FiltroClientes f;
    f.brenvia = Brenvia();
    f.activos = rg_activos->checkedId();
    f.indiceDelegacion = qMax(0, Combo_deleg->currentIndex());
    f.delegacion = Combo_deleg->currentText();
    f.zona = combo_zona->currentData();
    f.codalt = combo_codalt->currentData();
    return f;
}

void TFormMain::EmpezarLecturaClientes(const Objetivo& objetivo)
{
    // The program's own refresh never reads on the window thread: a slow
    // link would hold the window for every round trip of the list.
    if (refresco_desatendido_) {
        EmpezarLecturaEnHilo(objetivo);
        return;
    }
    // The operator's read wins over the program's own still under way: the
    // list that read brings may be of another filter.
    lectura_arbol_->Olvidar();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const FiltroClientes f = FiltroActual();
    const ConsultaSQL c = SqlFiltrarClientes(f);
    // A statement that fails leaves the tree as it was; rows that fail to
    // come later leave it marked incomplete.
    std::unique_ptr<QSqlQuery> q;
    try {
        q = std::make_unique<QSqlQuery>(Ejecutar(ConexionPrincipal(), c.sql, c.valores));
    } catch (const std::exception& e) {
        const QString texto = QStringLiteral("Error en FiltrarClientes\rMotivo: ") + MotivoExcepcionGestor(e) + QStringLiteral("\r\r") + c.sql;
        // The tree keeps what it showed (marked incomplete when it was
        // waiting for the program's own read): a lost link is the watch's to
        // tell (in the status bar), another failure the operator's.
        if (estado_clientes_ == EstadoClientes::Leyendo && !lectura_clientes_) {
            modelo_clientes->Ajustar();
            MarcarListaIncompleta();
        }
        if (enlace_perdido_ || EsConexionPerdida(e)) {
            const TrabajoDesatendido desatendido;
            AlertaProgramacion(texto);
        } else {
            AlertaProgramacion(texto);
        }
        CambioSeleccion();
        QApplication::restoreOverrideCursor();
        return;
    }
    tramo_clientes_->stop();
    lectura_clientes_ = std::move(q);
    filtro_lectura_ = f.activos;
    sql_lectura_ = c.sql;
    estado_clientes_ = EstadoClientes::Leyendo;
    // A request still waiting for its client waits in the new read too: a
    // refresh or a filter changed meanwhile does not drop it.
    if (objetivo.pedido || !objetivo_.pedido)
        objetivo_ = objetivo;
    {
        const QScopedValueRollback<bool> marca(siguiendo_, true);
        cargando_ramas_.clear();
        modelo_clientes->Vaciar();
    }
    // The week and the switches follow the client chosen (none for now).
    SeguirCliente();
    LeerTramoClientes();
    CambioSeleccion();
    QApplication::restoreOverrideCursor();
}

void TFormMain::LeerTramoClientes(int hasta, bool todo)
{
    if (!lectura_clientes_)
        return;
    QElapsedTimer reloj;
    reloj.start();
    std::vector<ModeloClientesGestor::Cliente> nuevos;
    bool fin = false;
    std::exception_ptr error;
    try {
        QSqlQuery& q = *lectura_clientes_;
        for (;;) {
            if (hasta > 0 ? !nuevos.empty() && nuevos.back().codigo == hasta
                          : !todo && nuevos.size() >= size_t(kFilasMinimasTramo) && reloj.elapsed() >= kTramoClientesMs)
                break;
            if (!Siguiente(q)) {
                fin = true;
                break;
            }
            nuevos.push_back(ClienteDeFila(q, filtro_lectura_));
        }
    } catch (...) {
        error = std::current_exception();
    }
    const int desde = modelo_clientes->rowCount();
    if (!nuevos.empty()) {
        const QScopedValueRollback<bool> marca(siguiendo_, true);
        modelo_clientes->AnadirClientes(std::move(nuevos));
    }
    if (fin || error)
        TerminarLecturaClientes(error);
    else {
        Label_clientes->setStyleSheet(QString());
        Label_clientes->setText(TextoTraducido(QStringLiteral("Leyendo clientes...")) + QLatin1Char(' ')
                                + QString::number(modelo_clientes->rowCount()));
        Label_clientes->show();
        if (hasta == 0 && !todo)
            tramo_clientes_->start();
    }
    AplicarPendientes(desde);
}

void TFormMain::TerminarLecturaClientes(const std::exception_ptr& error)
{
    tramo_clientes_->stop();
    lectura_clientes_.reset();
    modelo_clientes->Ajustar();
    if (!error) {
        estado_clientes_ = EstadoClientes::Completa;
        Label_clientes->clear();
        Label_clientes->hide();
        return;
    }
    // The rows read stay, and the list says it lacks the rest.
    MarcarListaIncompleta();
    AlertaFalloGestor(QStringLiteral("Error en FiltrarClientes\r%1\rMotivo: ").arg(sql_lectura_), error);
}

void TFormMain::MarcarListaIncompleta()
{
    estado_clientes_ = EstadoClientes::Incompleta;
    Label_clientes->setStyleSheet(QStringLiteral("QLabel { color: red; font-weight: bold; }"));
    Label_clientes->setText(TextoTraducido(QStringLiteral("Lista de clientes incompleta: no se han podido leer todos los clientes.")));
    Label_clientes->show();
}

bool TFormMain::CompletarClientes()
{
    // The operator's work does not wait for the program's own read of a list
    // that is not whole yet: the list is read here.
    if (!lectura_clientes_ && estado_clientes_ == EstadoClientes::Leyendo && lectura_arbol_->Pendiente()) {
        const QScopedValueRollback<bool> operador(refresco_desatendido_, false);
        EmpezarLecturaClientes(pedido_arbol_.objetivo);
    }
    if (lectura_clientes_)
        LeerTramoClientes(0, true);
    return estado_clientes_ == EstadoClientes::Completa;
}

// ---- The program's own read of the tree ----------------------------------------

void TFormMain::EmpezarLecturaEnHilo(const Objetivo& objetivo)
{
    const FiltroClientes f = FiltroActual();
    const ConsultaSQL c = SqlFiltrarClientes(f);
    Objetivo destino = objetivo;
    if (lectura_clientes_) {
        // A list still coming gives way, its rows shown until the new ones
        // come; the record it was to find again is this read's, unless the
        // refresh names one.
        if (destino.cliente <= 0 && objetivo_.cliente > 0 && !objetivo_.pedido)
            destino = {objetivo_.cliente, objetivo_.servicio, objetivo_.telefono};
        tramo_clientes_->stop();
        lectura_clientes_.reset();
    }
    // A request of another program still waiting for its client waits for
    // this read too; where the tree is to be left is this read's.
    if (!objetivo_.pedido)
        objetivo_ = {};
    pedido_arbol_ = {destino, ClienteActual(), ServicioActual(), TelefonoActual(), c.sql};
    PeticionArbol p;
    p.clientes = c;
    p.filtroActivos = f.activos;
    p.cliente = destino.cliente;
    // The branch comes only when a service of it is to be chosen again.
    p.rama = destino.servicio > 0;
    lectura_arbol_->Pedir(kConexionPrincipal, p, [this](ResultadoArbol& r) { RecibirArbol(r); });
}

void TFormMain::RecibirArbol(ResultadoArbol& r)
{
    // The program's own work: a failure is logged and shown in the window,
    // never in a box nobody asked for.
    const TrabajoDesatendido desatendido;
    const QScopedValueRollback<bool> propio(refresco_desatendido_, true);
    if (!r.leido) {
        // The tree stays as it was; a lost link is the watch's to tell.
        const QString texto = QStringLiteral("Error en FiltrarClientes\rMotivo: ") + r.error + QStringLiteral("\r\r") + pedido_arbol_.sql;
        if (r.perdida) {
            AnotarRegistroErrores(texto);
            if (VigiaConexion)
                VigiaConexion->Sospechar();
        } else {
            AlertaProgramacion(texto);
        }
        // A list that was still coming when this read began lacks the rest.
        if (estado_clientes_ == EstadoClientes::Leyendo) {
            modelo_clientes->Ajustar();
            MarcarListaIncompleta();
            AplicarPendientes(modelo_clientes->rowCount());
        }
        return;
    }
    // The operator chose another record while the list was read: that one
    // is where the tree stays.
    Objetivo o = pedido_arbol_.objetivo;
    const int cliente = ClienteActual();
    const int servicio = ServicioActual();
    const QString telefono = TelefonoActual();
    if (cliente != pedido_arbol_.cliente || servicio != pedido_arbol_.servicio || telefono != pedido_arbol_.telefono)
        o = {cliente, servicio, telefono};
    const bool frescos = r.detalle && o.cliente == r.cliente;
    // A branch that came with the list is the one shown; else the one shown
    // before stays when a service of it is to be chosen again (nothing is
    // read here). Any other branch is read again when it opens.
    std::optional<std::vector<ModeloClientesGestor::Servicio>> rama;
    if (frescos && r.ramaLeida)
        rama = ServiciosDeRama(std::move(r.rama), Brenvia());
    else if (o.cliente > 0 && o.servicio > 0)
        rama = modelo_clientes->SacarRama(o.cliente);
    const bool expandido = arbol_dias->isExpanded(arbol_dias->currentIndex());
    {
        const QScopedValueRollback<bool> marca(siguiendo_, true);
        cargando_ramas_.clear();
        modelo_clientes->Reemplazar(std::move(r.clientes));
        estado_clientes_ = EstadoClientes::Completa;
        Label_clientes->clear();
        Label_clientes->hide();
        if (o.cliente > 0 && IndiceCliente(o.cliente).isValid()) {
            if (rama)
                modelo_clientes->PonerRama(o.cliente, std::move(*rama));
            arbol_clientes->setCurrentIndex(IndiceCliente(o.cliente));
            if (o.servicio > 0 && modelo_clientes->RamaLeida(o.cliente) && LocalizarServicio(o.servicio) && !o.telefono.isEmpty())
                LocalizarTelefono(o.telefono);
        }
    }
    if (frescos) {
        PintarSemana(r.cliente, r.semana);
        MostrarClienteElegido(expandido, r.activo);
    } else if (ClienteActual() <= 0) {
        // No client chosen: the week empties (nothing to read).
        SeguirCliente();
    }
    if (ServicioActual() > 0)
        SeguirServicio();
    CambioSeleccion();
    AplicarPendientes(0);
}

bool TFormMain::BuscarEnClientes(const QString& texto, bool enMedio, int desdeFila)
{
    for (int r = desdeFila; r < modelo_clientes->rowCount(); ++r) {
        const QString n = modelo_clientes->TextoCliente(r);
        if (enMedio ? n.contains(texto, Qt::CaseInsensitive) : n.startsWith(texto, Qt::CaseInsensitive)) {
            arbol_clientes->setCurrentIndex(modelo_clientes->index(r, 0));
            return true;
        }
    }
    return false;
}

void TFormMain::AplicarPendientes(int desdeFila)
{
    const bool leyendo = estado_clientes_ == EstadoClientes::Leyendo;
    if (objetivo_.cliente > 0) {
        const Objetivo o = objetivo_;
        const bool esta = IndiceCliente(o.cliente).isValid();
        if (esta || !leyendo)
            objetivo_ = {};
        if (o.pedido && (esta || !leyendo)) {
            // The request is the operator's: its wizard or its word waits
            // until a stretch the program's own refresh reads is over, so
            // that neither runs inside that unattended work.
            const auto pedido = [this, o, esta] { esta ? AplicarPedido(o) : PedidoNoListado(o); };
            if (refresco_desatendido_)
                QTimer::singleShot(0, this, pedido);
            else
                pedido();
        } else if (esta && LocalizarCliente(o.cliente) && o.servicio > 0 && LocalizarServicio(o.servicio) && !o.telefono.isEmpty()) {
            LocalizarTelefono(o.telefono);
        }
    }
    if (!busqueda_pendiente_.isEmpty()) {
        const QString texto = busqueda_pendiente_;
        // A name that starts so wins over one that holds the text: the
        // latter is looked for once every name is in.
        if (!BuscarEnClientes(texto, false, desdeFila) && !leyendo)
            BuscarEnClientes(texto, true, 0);
        if (!leyendo)
            busqueda_pendiente_.clear();
    }
}

void TFormMain::CargarDelegaciones()
{
    const QString anterior = Combo_deleg->currentText();
    QStringList lista{QStringLiteral("(") + TextoTraducido(QStringLiteral("Todas")) + QStringLiteral(")"),
                      QStringLiteral("(") + TextoTraducido(QStringLiteral("Solo clientes locales")) + QStringLiteral(")")};
    ProtegidoVentanaGestor(QStringLiteral("Error en CargarDelegaciones:\r"), [&] {
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
                               QStringLiteral("select distinct brcode\nfrom clients\nwhere brcode is not null\norder by brcode"));
        QStringList codigos;
        while (Siguiente(q))
            codigos << TextoBD(q.value(0));
        AnadirDelegaciones(lista, codigos);
    });
    Combo_deleg->clear();
    Combo_deleg->addItems(lista);
    const int i = Combo_deleg->findText(anterior);
    Combo_deleg->setCurrentIndex(i >= 0 ? i : 0);
}

void TFormMain::CargarDiasSemana()
{
    modelo_dias->clear();
    const int cliente = ClienteActual();
    if (cliente <= 0)
        return;
    std::vector<FilaSemana> filas;
    if (ProtegidoVentanaGestor(QStringLiteral("Error en CargarDiasSemana:\r"), [&] { filas = LeerSemanaCliente(ConexionPrincipal(), cliente); }))
        PintarSemana(cliente, filas);
}

void TFormMain::PintarSemana(int cliente, const std::vector<FilaSemana>& filas)
{
    modelo_dias->clear();
    if (cliente <= 0)
        return;
    for (int d = 1; d <= 7; ++d) {
        auto* dia = new QStandardItem;
        dia->setData(d, RolCodigo);
        dia->setData(cliente, RolCliente);
        const NodoArbol n = NodoDiaSemana(NombreDiaSemanaGestor(d));
        AplicarNodo(dia, n, Icono(n.imagen));
        modelo_dias->appendRow(dia);
        for (const FilaSemana& f : filas) {
            if (f.wday != d)
                continue;
            auto* s = new QStandardItem;
            s->setData(f.servicio, RolCodigo);
            s->setData(cliente, RolCliente);
            const NodoArbol ns = NodoServicioDia(f.servname, f.hini, f.hend, f.activo);
            AplicarNodo(s, ns, Icono(ns.imagen));
            dia->appendRow(s);
        }
    }
}

void TFormMain::SeguirCliente()
{
    const bool expandido = arbol_dias->isExpanded(arbol_dias->currentIndex());
    CargarDiasSemana();
    const QModelIndex c = IndiceCliente(ClienteActual());
    bool activo = false;
    if (c.isValid())
        ProtegidoVentanaGestor(QStringLiteral("Error en qClientesAfterScroll:\r"), [&] {
            activo = BooleanoBD(ValorUnico(ConexionPrincipal(), QStringLiteral("select bractive from clients where code = ?"),
                                           {c.data(RolCodigo)}));
        });
    MostrarClienteElegido(expandido, activo);
}

void TFormMain::MostrarClienteElegido(bool expandido, bool activo)
{
    if (modelo_dias->rowCount() > 0) {
        arbol_dias->setCurrentIndex(modelo_dias->item(0)->index());
        arbol_dias->setExpanded(modelo_dias->item(0)->index(), expandido);
    }
    const QSignalBlocker b1(interr_cliente);
    const QSignalBlocker b2(interr_servicio);
    interr_cliente->setChecked(activo);
}

void TFormMain::SeguirServicio()
{
    QModelIndex it = IndiceActual();
    while (it.isValid() && it.data(RolNivel).toInt() > NivelServicio)
        it = it.parent();
    if (!it.isValid())
        return;
    const QSignalBlocker b(interr_servicio);
    interr_servicio->setChecked(it.data(RolTexto).toBool());
    // The weekly tree follows the chosen service.
    const int servicio = it.data(RolCodigo).toInt();
    for (int d = 0; d < modelo_dias->rowCount(); ++d) {
        QStandardItem* dia = modelo_dias->item(d);
        for (int k = 0; k < dia->rowCount(); ++k)
            if (dia->child(k)->data(RolCodigo).toInt() == servicio) {
                arbol_dias->setCurrentIndex(dia->child(k)->index());
                return;
            }
    }
}

void TFormMain::CambioSeleccion()
{
    const QModelIndex it = IndiceActual();
    const bool esServicio = it.isValid() && it.data(RolNivel).toInt() >= NivelServicio;
    for (QWidget* w : std::initializer_list<QWidget*>{BEliminaServ, BEditarServ, BResumenServ, BEventosServ, interr_servicio})
        w->setEnabled(esServicio);
    interr_cliente->setEnabled(it.isValid());
}

void TFormMain::CambioFiltro()
{
    if (activada_)
        FiltrarClientes();
}

void TFormMain::BuscarCliente(const QString& texto)
{
    busqueda_pendiente_.clear();
    if (!activada_ || texto.isEmpty())
        return;
    if (BuscarEnClientes(texto, false, 0))
        return;
    // The list is still coming: the search goes on over the rows that come.
    if (estado_clientes_ == EstadoClientes::Leyendo) {
        busqueda_pendiente_ = texto;
        return;
    }
    BuscarEnClientes(texto, true, 0);
}

// ---- Services running now ----------------------------------------------------

void TFormMain::ActualizarServiciosEnCurso(bool atendida)
{
    const QString ruta = ConexionPrincipal().databaseName();
    if (ruta.isEmpty())
        return;
    // One read at a time: from the request until its rows are painted.
    if (ahora_leyendo_ || !lectura_ahora_->Pedir(ruta, atendida)) {
        ahora_pendiente_ = true;
        ahora_pendiente_atendida_ = ahora_pendiente_atendida_ || atendida;
        return;
    }
    ahora_leyendo_ = true;
}

bool TFormMain::LeyendoServiciosEnCurso() const { return ahora_leyendo_ || ahora_pendiente_; }

void TFormMain::PintarServiciosEnCurso(const ResultadoAhora& r)
{
    ahora_leyendo_ = false;
    if (r.leido) {
        const QScopedValueRollback<bool> pintando(ahora_ocupado_, true);
        const QModelIndex actual = arbol_ahora->currentIndex();
        const int servicio = actual.isValid() ? actual.data(RolCodigo).toInt() : 0;
        modelo_ahora->clear();
        for (const FilaAhora& f : r.filas) {
            auto* it = new QStandardItem;
            it->setData(f.servicio, RolCodigo);
            it->setData(f.cliente, RolCliente);
            const NodoArbol n = NodoServicioAhora(f.servname, f.clientname, f.brcode);
            AplicarNodo(it, n, Icono(n.imagen));
            modelo_ahora->appendRow(it);
            if (servicio > 0 && f.servicio == servicio)
                arbol_ahora->setCurrentIndex(it->index());
        }
    } else if (r.perdida) {
        // The list stays as it was; the watch finds the loss on its next
        // turn and tells it in the status bar.
        AnotarRegistroErrores(QStringLiteral("Servicios en curso: ") + r.error);
        if (VigiaConexion)
            VigiaConexion->Sospechar();
    } else if (r.atendida && !enlace_perdido_) {
        // Asked by the operator: told as a failed read of the window is.
        try {
            throw ErrorBaseDatos(r.error);
        } catch (const ErrorBaseDatos&) {
            AlertaProgramacion(r.error);
        }
    } else {
        AnotarRegistroErrores(QStringLiteral("Servicios en curso: ") + r.error);
    }
    if (ahora_pendiente_) {
        const bool atendida = ahora_pendiente_atendida_;
        ahora_pendiente_ = false;
        ahora_pendiente_atendida_ = false;
        ActualizarServiciosEnCurso(atendida);
    }
}

void TFormMain::ConexionPerdida()
{
    // Once for the loss (the watch's retries stay quiet).
    enlace_perdido_ = true;
    StatusBar[2]->setText(TextoTraducido(QStringLiteral("Sin conexión con la base de datos")));
    StatusBar[2]->setToolTip(QString());
}

void TFormMain::ConexionRecuperada()
{
    enlace_perdido_ = false;
    StatusBar[2]->setToolTip(QString());
    StatusBar[2]->setText(TextoTraducido(QStringLiteral("Conexión con la base de datos restablecida a las")) + QLatin1Char(' ')
                          + Ahora().toString(QStringLiteral("HH:mm")));
    // What changed meanwhile is read again once the loop is back: the
    // return may be found inside a statement of the window's own work.
    QTimer::singleShot(0, this, [this] {
        if (activada_ && !enlace_perdido_) {
            // The program's own work: a failure is logged and shown in the
            // window, never in a box nobody asked for.
            const TrabajoDesatendido desatendido;
            const QScopedValueRollback<bool> propio(refresco_desatendido_, true);
            RefrescarArbol(ClienteActual(), ServicioActual(), TelefonoActual());
        }
    });
}

void TFormMain::BAhoraClick()
{
    // On a lost link the button asks for it at once (the watch's retries
    // come on their own); nothing is read until it is back.
    if (enlace_perdido_ && !VigiaConexion->Disponible())
        return;
    ActualizarServiciosEnCurso(true);
}

void TFormMain::Timer1Timer()
{
    Timer1->stop();
    // The refresh waits for the link: the watch reads everything again
    // once it is back. A read still running is not asked twice.
    if (!enlace_perdido_ && !ahora_leyendo_)
        ActualizarServiciosEnCurso(false);
    Timer1->start();
}

void TFormMain::RefrescarArbol(int cliente, int servicio, const QString& telefono)
{
    // The record named is chosen once it comes; what it leaves unnamed stays
    // as it was (the current service of the same client).
    ProtegidoVentanaGestor(QString(), [&] {
        Objetivo o{ClienteActual(), ServicioActual(), QString()};
        if (cliente > 0 && cliente != o.cliente)
            o = {cliente, servicio, telefono};
        else if (servicio > 0)
            o = {o.cliente, servicio, telefono};
        EmpezarLecturaClientes(o);
    });
    ActualizarServiciosEnCurso();
}

void TFormMain::arbol_ahoraDblClick()
{
    const QModelIndex i = arbol_ahora->currentIndex();
    if (!i.isValid())
        return;
    const int servicio = i.data(RolCodigo).toInt();
    const int cliente = i.data(RolCliente).toInt();
    if (LocalizarCliente(cliente)) {
        if (LocalizarServicio(servicio))
            BEditarServClick();
    } else {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se puede encontrar el servicio en la lista.\rRevise los filtros de clientes y servicios.")), 0, 0);
    }
    for (int r = 0; r < modelo_ahora->rowCount(); ++r)
        if (modelo_ahora->item(r)->data(RolCodigo).toInt() == servicio)
            arbol_ahora->setCurrentIndex(modelo_ahora->item(r)->index());
}

// ---- Show and first activation -------------------------------------------------

void TFormMain::PonerTitulo()
{
    QString version;
    VersionPrograma(true, version);
    setWindowTitle(QStringLiteral("Korvanel ") + titulo_aplicacion + QStringLiteral(" Manager v.") + version);
}

void TFormMain::CargarListaZonas()
{
    // The list is read again and the chosen value kept.
    const QVariant valor = combo_zona->currentData();
    const bool brenvia = Brenvia();
    QList<QPair<QString, QVariant>> zonas;
    QSqlQuery q = Ejecutar(ConexionPrincipal(), brenvia ? QStringLiteral("select distinct zone from clients where zone is not null order by zone")
                                                        : QStringLiteral("select code, name from zones order by name"));
    while (Siguiente(q))
        zonas.append({TextoBD(q.value(brenvia ? 0 : 1)), brenvia ? QVariant(TextoBD(q.value(0))) : q.value(0)});
    combo_zona->clear();
    combo_zona->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todas")) + QStringLiteral(")"), QVariant());
    for (const auto& z : zonas)
        combo_zona->addItem(z.first, z.second);
    const int i = valor.isNull() ? 0 : combo_zona->findData(valor);
    combo_zona->setCurrentIndex(qMax(0, i));
}

void TFormMain::CargarListaCodAlt()
{
    const QVariant valor = combo_codalt->currentData();
    QStringList codigos;
    if (!Brenvia()) {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select distinct altcode\nfrom clients\nwhere altcode > ''\norder by altcode"));
        while (Siguiente(q))
            codigos << TextoBD(q.value(0));
    }
    combo_codalt->clear();
    combo_codalt->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todas")) + QStringLiteral(")"), QVariant());
    for (const QString& c : codigos)
        combo_codalt->addItem(c, c);
    const int i = valor.isNull() ? 0 : combo_codalt->findData(valor);
    combo_codalt->setCurrentIndex(qMax(0, i));
}

void TFormMain::FormShow()
{
    PonerTitulo();
    if (!ConexionPrincipal().isOpen())
        return;
    CargarDelegaciones();
    if (deleg_guardada_ > 0 && deleg_guardada_ < Combo_deleg->count()) {
        Combo_deleg->setCurrentIndex(deleg_guardada_);
        deleg_guardada_ = 0;
    }
    ProtegidoVentanaGestor(QString(), [this] { CargarListaZonas(); });
    if (!Brenvia()) {
        ProtegidoVentanaGestor(QString(), [this] {
            const QString c = TextoBD(ValorUnico(ConexionPrincipal(), QStringLiteral("select caltcode from configqx")));
            if (!c.isEmpty())
                Label_codalt->setText(c);
        });
        ProtegidoVentanaGestor(QString(), [this] { CargarListaCodAlt(); });
    } else {
        Label_codalt->hide();
        combo_codalt->hide();
    }
    CambioFiltro();
}

QString TFormMain::RutaIni;

namespace {

QString RutaIniVentanaGestor()
{
    if (!TFormMain::RutaIni.isEmpty())
        return TFormMain::RutaIni;
    // The name the program was started under: brenviagest and oltamargest
    // keep their own files although both are links to one program.
    const QStringList args = QCoreApplication::arguments();
    const QFileInfo f(args.isEmpty() ? QCoreApplication::applicationFilePath() : args.first());
    const QString carpeta = dir_aplicacion.isEmpty() ? f.absolutePath() + QStringLiteral("/") : dir_aplicacion;
    return carpeta + f.completeBaseName() + QStringLiteral(".ini");
}

}  // namespace

QString TFormMain::RutaIniPrograma()
{
    return RutaIniVentanaGestor();
}

void TFormMain::RestaurarValores()
{
    const QString ruta = RutaIniVentanaGestor();
    ArchivoIni ini(ruta);
    ini.cargar();
    const QString m = QStringLiteral("main");
    RestaurarPosicionVentana(this, ini, m, QSize(1200, 680).expandedTo(minimumSize()));
    Check_infoBR->setChecked(ini.leerBool(m, QStringLiteral("Check_infoBR_Checked"), true));
    const int activos = ini.leerEntero(m, QStringLiteral("rg_activos_ItemIndex"), kFiltroTodos);
    if (QAbstractButton* b = rg_activos->button(activos))
        b->setChecked(true);
    deleg_guardada_ = ini.leerEntero(m, QStringLiteral("Combo_deleg_ItemIndex"), 0);
    perfil_guardado_ = ini.leer(m, QStringLiteral("Label_perfil_Caption"), QStringLiteral("0")).toInt();
    // The saved width is the panel's own size in the divider, not a share
    // of the window: whatever size the window is shown at, it comes back
    // as it was saved.
    const int ancho = ini.leerEntero(m, QStringLiteral("Panel_selecc_Width"), 0);
    if (ancho > 0)
        divisor_->setSizes({ancho, qMax(1, divisor_->width() - ancho - divisor_->handleWidth())});
    const int alto = ini.leerEntero(m, QStringLiteral("Panel_filtrar_Height"), 0);
    if (alto > 0)
        Panel_filtrar->setMinimumHeight(alto);
    for (int k = 0; k < 3; ++k)
        StatusBar[k]->clear();
}

void TFormMain::GuardarValores() const
{
    const QString ruta = RutaIniVentanaGestor();
    ArchivoIni ini(ruta);
    ini.cargar();
    const QString m = QStringLiteral("main");
    GuardarPosicionVentana(this, ini, m);
    ini.escribirBool(m, QStringLiteral("Check_infoBR_Checked"), Check_infoBR->isChecked());
    ini.escribirEntero(m, QStringLiteral("rg_activos_ItemIndex"), rg_activos->checkedId());
    ini.escribirEntero(m, QStringLiteral("Combo_deleg_ItemIndex"), qMax(0, Combo_deleg->currentIndex()));
    ini.escribir(m, QStringLiteral("Label_perfil_Caption"), QString::number(perfil_guardado_));
    ini.escribirEntero(m, QStringLiteral("Panel_selecc_Width"), Panel_selecc->width());
    ini.escribirEntero(m, QStringLiteral("Panel_filtrar_Height"), Panel_filtrar->height());
    ini.guardar();
}

bool TFormMain::MostrarInfo(bool noMostrar)
{
    TFormInfoBR f(this);
    f.CheckNoMostrar->setChecked(noMostrar);
    ServicioDialogos::actual().ejecutar(f);
    return f.CheckNoMostrar->isChecked();
}

void TFormMain::MostrarInfoSinEsperar()
{
    auto* f = new TFormInfoBR(this);
    f->setAttribute(Qt::WA_DeleteOnClose);
    f->setWindowModality(Qt::NonModal);
    f->CheckNoMostrar->setChecked(false);
    ProtegerIntro(*f);
    // The choice counts when the operator closes it, as after the modal one.
    connect(f, &QDialog::finished, this, [this, f] { Check_infoBR->setChecked(!f->CheckNoMostrar->isChecked()); });
    f->show();
}

void TFormMain::BInfoClick()
{
    // The box shown without waiting may still be open: it comes forward, and
    // its tick is the one that counts.
    for (TFormInfoBR* abierta : findChildren<TFormInfoBR*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (abierta->isVisible()) {
            abierta->raise();
            abierta->activateWindow();
            return;
        }
    }
    Check_infoBR->setChecked(!MostrarInfo(!Check_infoBR->isChecked()));
}

void TFormMain::SeguirAhora()
{
    if (!activada_ || ahora_ocupado_ || !VentanaActiva())
        return;
    const QModelIndex i = arbol_ahora->currentIndex();
    if (!i.isValid())
        return;
    ProtegidoVentanaGestor(QString(), [&] {
        if (LocalizarCliente(i.data(RolCliente).toInt()))
            LocalizarServicio(i.data(RolCodigo).toInt());
    });
}

void TFormMain::PopupServicios(const QPoint& p)
{
    menu_servicios->clear();
    const auto entrada = [this](const QString& texto, bool habilitada, const std::function<void()>& accion) {
        QAction* a = menu_servicios->addAction(TextoTraducido(texto));
        a->setEnabled(habilitada);
        connect(a, &QAction::triggered, this, accion);
    };
    entrada(QStringLiteral("Nuevo servicio"), BNuevoServ->isEnabled(), [this] { BNuevoServClick(); });
    entrada(QStringLiteral("Editar servicio"), BEditarServ->isEnabled(), [this] { BEditarServClick(); });
    entrada(QStringLiteral("Resumen del servicio"), BResumenServ->isEnabled(), [this] { BResumenServ->click(); });
    entrada(QStringLiteral("Informe de eventos del servicio"), BEventosServ->isEnabled(), [this] { BEventosServClick(*this); });
    entrada(QStringLiteral("Eliminar servicio"), BEliminaServ->isEnabled(), [this] { BEliminaServ->click(); });
    menu_servicios->addSeparator();
    const auto volcarServicio = [this] {
        interr_servicio->setChecked(!interr_servicio->isChecked());
        InterruptorClick(*this, interr_servicio, VentanaActiva());
    };
    entrada(QStringLiteral("Activar control del servicio"), interr_servicio->isEnabled() && !interr_servicio->isChecked(), volcarServicio);
    entrada(QStringLiteral("Desactivar el control del servicio"), interr_servicio->isEnabled() && interr_servicio->isChecked(), volcarServicio);
    menu_servicios->addSeparator();
    entrada(QStringLiteral("Activar control de todos los clientes"), true, [this] { ActivarControlTodosLosClientes(*this, true); });
    entrada(QStringLiteral("Desactivar control de todos los clientes"), true, [this] { ActivarControlTodosLosClientes(*this, false); });
    menu_servicios->popup(arbol_clientes->viewport()->mapToGlobal(p));
}

void TFormMain::FormActivate()
{
    if (activada_)
        return;
    activada_ = true;
    if (splash_) {
        splash_->close();
        splash_->deleteLater();
    }
    const int servicio = servicio_pendiente;
    const int cliente = cliente_pendiente;
    servicio_pendiente = 0;
    cliente_pendiente = 0;
    if (Check_infoBR->isChecked()) {
        // A start that carries another program's request opens what it asks
        // at once: the about box then stands behind it, without waiting.
        if (servicio > 0 || cliente > 0)
            MostrarInfoSinEsperar();
        else
            Check_infoBR->setChecked(!MostrarInfo(false));
    }
    RefrescarArbol(0, 0, QString());
    arbol_clientes->setFocus();
    if (servicio > 0)
        AbrirServicioPedido(servicio);
    else if (cliente > 0)
        MostrarClientePedido(cliente);
    Timer1Timer();
}

bool TFormMain::event(QEvent* e)
{
    const bool r = QMainWindow::event(e);
    if (e->type() == QEvent::Show && !e->spontaneous())
        ProtegidoVentanaGestor(QString(), [this] { FormShow(); });
    if (e->type() == QEvent::WindowActivate && !activada_)
        QTimer::singleShot(0, this, &TFormMain::FormActivate);
    // A window manager that never activates the window must not leave it
    // without its first-activation work.
    if (e->type() == QEvent::Show && !activada_)
        QTimer::singleShot(1000, this, [this] {
            if (!activada_ && isVisible())
                FormActivate();
        });
    return r;
}

void TFormMain::closeEvent(QCloseEvent* e)
{
    // A close asked by the system (a signal) does not wait for an answer.
    if (!TerminacionSolicitada() && MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea cerrar el programa?")), 2, 1) != 6) {
        e->ignore();
        return;
    }
    Timer1->stop();
    tramo_clientes_->stop();
    lectura_clientes_.reset();
    // A read of the program's own still under way is not waited for.
    lectura_arbol_->Olvidar();
    modelo_ahora->clear();
    GuardarValores();
    e->accept();
}

// ---- Clients and services ----------------------------------------------------

void TFormMain::BNuevoCliClick()
{
    if (!TieneDerecho(QStringLiteral("check_op_cli"))) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Su nivel de seguridad no le permite utilizar esta opción.")), 1, 0);
        return;
    }
    if (Combo_deleg->currentIndex() >= 2 && !ComprobarAccesoAdministradorGestor(true)) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No puede crear clientes de otra delegación.\r\nDebe seleccionar los clientes locales.")), 1, 0);
        return;
    }
    QString nombre;
    if (!Preguntar(TextoTraducido(QStringLiteral("Nuevo cliente local")), TextoTraducido(QStringLiteral("Nombre")) + QStringLiteral(":"),
                   nombre, false, false))
        return;
    int codigo = 0;
    const bool ok = ProtegidoVentanaGestor(QStringLiteral("Error en BNuevoCliClick:\rHa ocurrido un error al insertar el cliente.\r\r"), [&] {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        {
            QSqlQuery q = Ejecutar(db, QStringLiteral("insert into clients (\nname\n) values (\n?\n)\nreturning code"), {nombre});
            if (Siguiente(q))
                codigo = q.value(0).toInt();
        }
        t.confirmar();
    });
    if (!ok)
        return;
    if (codigo < 1) {
        AlertaProgramacion(QStringLiteral("Error en BNuevoCliClick:\rHa ocurrido un error al insertar el cliente"));
        return;
    }
    FiltrarClientes();
    if (!LocalizarCliente(codigo))
        MostrarMensaje(TextoTraducido(QStringLiteral("Ha creado un nuevo cliente local, pero está oculto debido al filtro establecido.\r\r"
                                                     "Seleccione \"%s\" en el filtro y asegúrese de seleccionar la delegación local."))
                           .replace(QStringLiteral("%s"), rg_activos->button(kFiltroTodos)->text()),
                       0, 0);
}

bool TFormMain::ReglaDelegacion(bool nuevo)
{
    const QModelIndex c = IndiceCliente(ClienteActual());
    if (!c.isValid()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Antes debe crear algún %s."))
                           .replace(QStringLiteral("%s"), TextoTraducido(QStringLiteral("cliente")).toLower()),
                       1, 0);
        return false;
    }
    if (c.data(RolTexto).toString().isEmpty())
        return true;
    if (!ComprobarAccesoAdministradorGestor(true)) {
        MostrarMensaje(TextoTraducido(nuevo ? QStringLiteral("No se permite crear servicios de otra delegación.\r\nDebe ser creado en el origen, "
                                                             "y posteriormente importado.")
                                            : QStringLiteral("No se permite editar un servicio de otra delegación.\r\nDebe ser modificado "
                                                             "en el origen, y posteriormente re-importado.")),
                       1, 0);
        return false;
    }
    MostrarMensaje(TextoTraducido(QStringLiteral("Aviso importante:\rLas modificaciones que haga en los clientes y servicios de otra\r"
                                                 "delegación serán sobrescritos en cuanto haga una nueva importación\rde servicios de "
                                                 "dicha delegación.")),
                   0, 0);
    return true;
}

void TFormMain::BNuevoServClick()
{
    if (ReglaDelegacion(true))
        CrearServicio();
}

void TFormMain::BEditarServClick()
{
    if (ReglaDelegacion(false))
        EditarServicio();
}

void TFormMain::CrearServicio()
{
    if (Brenvia())
        CrearServicioSeg(*this);
    else
        CrearServicioMant(*this);
}

void TFormMain::EditarServicio()
{
    if (Brenvia())
        EditarServicioSeg(*this);
    else
        EditarServicioMant(*this);
}

void TFormMain::BExportarClick()
{
    if (!Brenvia()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Opción en desarrollo.")), 1, 0);
        if (!EsModoDesarrollo())
            return;
    }
    ProtegidoVentanaGestor(QStringLiteral("Error en BExportarClick:\r"), [&] {
        QSqlDatabase db = ConexionPrincipal();
        if (ValorUnico(db, QStringLiteral("select count(*)\nfrom br_services")).toInt() == 0)
            MostrarMensaje(TextoTraducido(QStringLiteral("No hay nigún servicio definido.")), 1, 0);
        if (ValorUnico(db, QStringLiteral("select count(*)\nfrom clients\nwhere brcode is not null")).toInt() > 0) {
            MostrarMensaje(TextoTraducido(QStringLiteral("Se han detectado servicios importados de otras delegaciones en su sistema.\r"
                                                         "Un sistema no puede actuar a la vez como exportador e importador de servicios.")),
                           3, 0);
            return;
        }
        TFormExportarServiciosBR f(db, Brenvia(), RutaIniPrograma(), this);
        f.ComprobarAdministrador = [] { return ComprobarAccesoAdministradorGestor(false); };
        f.ProbarAcceso = [](const QString& carpeta, QString& motivo) { return ProbarAccesoCarpeta(carpeta, motivo); };
        f.EnviarCorreo = [](const QString& para, const QString& asunto, const QString& cuerpo, const QString& adjunto) {
            return EnviarEmail(para, asunto, cuerpo, adjunto);
        };
        ServicioDialogos::actual().ejecutar(f);
    });
}

void TFormMain::BImportarClick()
{
    if (!Brenvia()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Opción en desarrollo.")), 1, 0);
        if (!EsModoDesarrollo())
            return;
    }
    ProtegidoVentanaGestor(QStringLiteral("Error en BImportarClick:\r"), [&] {
        if (!ValorUnico(ConexionPrincipal(), QStringLiteral("select brcode\nfrom configqx")).isNull()) {
            MostrarMensaje(TextoTraducido(QStringLiteral("Se ha encontrato un código de exportación.\r"
                                                         "Un sistema no puede actuar a la vez como exportador e importador de servicios.")),
                           3, 0);
            return;
        }
        TFormImportarServiciosBR f(ConexionPrincipal(), Brenvia(), RutaIniPrograma(), this);
        // The window asks for the archive at once, as soon as it opens.
        QTimer::singleShot(0, &f, &TFormImportarServiciosBR::BAbrirFicheroClick);
        ServicioDialogos::actual().ejecutar(f);
        RefrescarArbol(0, 0, QString());
    });
}

// ---- KorCentral and window messages --------------------------------------------

void TFormMain::AvisarRefrescoControl()
{
    gestor::AvisarRefrescoControl(TipoDatos());
}

void TFormMain::ForzarProcesoControl()
{
    gestor::ForzarProcesoControl(TipoDatos());
}

void TFormMain::AbrirProgramaControl()
{
    gestor::AbrirProgramaControl(TipoDatos());
}

void TFormMain::MensajeRecibido(quint32 mensaje, qint64 wparam, qint64 lparam)
{
    switch (mensaje) {
    case MensajesVentana::WM_RESTOREREQUEST:
        RestoreRequest();
        break;
    case MensajesVentana::WM_EDITSERVICEREQUEST:
        EditServiceRequest(wparam);
        break;
    case MensajesVentana::WM_FINDCLIENTREQUEST:
        FindClientRequest(wparam);
        break;
    case MensajesVentana::WM_REFRESHDATA:
        RefreshData();
        break;
    default:
        break;
    }
}

void TFormMain::TraerAlFrente()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TFormMain::RestoreRequest()
{
    TraerAlFrente();
    // What is open over the window stays over it: the service wizard and
    // the window or notice it has open.
    const AsistenteAbierto a = AsistenteActual();
    if (a.ventana)
        TraerAsistenteAlFrente(a);
    else if (QWidget* m = QApplication::activeModalWidget()) {
        m->raise();
        m->activateWindow();
    }
}

TFormMain::DatosServicio TFormMain::LeerServicioPedido(qint64 servicio) const
{
    DatosServicio d;
    d.nombre = QString::number(servicio);
    d.grupo = int(servicio);
    QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select servname, daysgroup, client\nfrom br_services\nwhere service = ?"),
                           {servicio});
    if (!Siguiente(q))
        return d;
    d.existe = true;
    if (!TextoBD(q.value(0)).trimmed().isEmpty())
        d.nombre = TextoBD(q.value(0));
    if (q.value(1).toInt() >= 1)
        d.grupo = q.value(1).toInt();
    d.cliente = q.value(2).toInt();
    return d;
}

QString TFormMain::NombreClientePedido(qint64 cliente) const
{
    QString nombre = QString::number(cliente);
    ProtegidoVentanaGestor(QString(), [&] {
        const QString n = TextoBD(ValorUnico(ConexionPrincipal(), QStringLiteral("select name\nfrom clients\nwhere code = ?"), {cliente}));
        if (!n.trimmed().isEmpty())
            nombre = n;
    });
    return nombre;
}

void TFormMain::EditServiceRequest(qint64 servicio)
{
    // Before the first activation the request waits for it, as the
    // command line's own does.
    if (!activada_) {
        GuardarPeticionPendiente(MensajesVentana::WM_EDITSERVICEREQUEST, servicio);
        return;
    }
    const qint64 codigo = servicio_pendiente > 0 ? servicio_pendiente : servicio;
    if (codigo <= 0)
        return;
    servicio_pendiente = 0;
    const AsistenteAbierto a = AsistenteActual();
    if (a.ventana) {
        // One wizard at a time: the one open is the operator's work. The same
        // service comes to the front; anything else is told, not dropped.
        DatosServicio d;
        d.nombre = QString::number(codigo);
        d.grupo = int(codigo);
        ProtegidoVentanaGestor(QString(), [&] { d = LeerServicioPedido(codigo); });
        const bool mismo = a.servicio > 0 && (a.servicio == codigo || a.grupo == d.grupo);
        if (mismo && !a.visor) {
            TraerAsistenteAlFrente(a);
            return;
        }
        AvisarAsistenteAbierto(a, mismo, d.nombre);
        return;
    }
    if (QWidget* m = QApplication::activeModalWidget()) {
        QString nombre = QString::number(codigo);
        ProtegidoVentanaGestor(QString(), [&] { nombre = LeerServicioPedido(codigo).nombre; });
        AvisarVentanaAbierta(m, nombre, false);
        return;
    }
    // Carried out whether or not the window system has made the window the
    // active one yet: KorCentral's request to come to the front arrives
    // beside this one, and its effect comes when the window system says.
    TraerAlFrente();
    AbrirServicioPedido(int(codigo));
}

void TFormMain::FindClientRequest(qint64 cliente)
{
    if (!activada_) {
        GuardarPeticionPendiente(MensajesVentana::WM_FINDCLIENTREQUEST, cliente);
        return;
    }
    cliente_pendiente = 0;
    if (cliente <= 0)
        return;
    const AsistenteAbierto a = AsistenteActual();
    if (a.ventana) {
        // The tree stays on the client the wizard was opened from: what the
        // wizard saves still depends on it.
        AvisarAsistenteAbierto(a, false, NombreClientePedido(cliente), /*cliente=*/true);
        return;
    }
    if (QWidget* m = QApplication::activeModalWidget()) {
        AvisarVentanaAbierta(m, NombreClientePedido(cliente), true);
        return;
    }
    TraerAlFrente();
    MostrarClientePedido(int(cliente));
}

namespace {
QString TextoServicioNoEsta(int servicio)
{
    return TextoTraducido(QStringLiteral("No se encuentra el servicio %1: puede haber sido eliminado.")).arg(servicio);
}
}  // namespace

void TFormMain::AbrirServicioPedido(int servicio)
{
    DatosServicio d;
    try {
        d = LeerServicioPedido(servicio);
    } catch (const std::exception& e) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido abrir el servicio %1:\r%2")).arg(servicio).arg(MotivoExcepcionGestor(e)), 3, 0);
        return;
    }
    if (!d.existe) {
        MostrarMensaje(TextoServicioNoEsta(servicio), 1, 0);
        return;
    }
    Objetivo o;
    o.cliente = d.cliente;
    o.servicio = servicio;
    o.pedido = true;
    o.editar = true;
    if (IndiceCliente(d.cliente).isValid()) {
        // The client is in the tree: only its services are read again (the
        // service may be new since they were read), not the whole tree.
        modelo_clientes->OlvidarRama(d.cliente);
    } else if (estado_clientes_ != EstadoClientes::Leyendo) {
        // The tree as it is now: the client may be new since it was read.
        EmpezarLecturaClientes(o);
        return;
    }
    objetivo_ = o;
    AplicarPendientes(modelo_clientes->rowCount());
}

void TFormMain::MostrarClientePedido(int cliente)
{
    if (cliente <= 0)
        return;
    Objetivo o;
    o.cliente = cliente;
    o.pedido = true;
    objetivo_ = o;
    AplicarPendientes(modelo_clientes->rowCount());
}

void TFormMain::AplicarPedido(const Objetivo& o)
{
    // The read went on while something else opened over the window: the
    // request is answered as if it came now (one wizard at a time, and the
    // tree stays on the client the open wizard belongs to).
    if (AsistenteActual().ventana || QApplication::activeModalWidget()) {
        if (o.editar)
            EditServiceRequest(o.servicio);
        else
            FindClientRequest(o.cliente);
        return;
    }
    if (!LocalizarCliente(o.cliente) || !o.editar)
        return;
    if (ServicioActual() == o.servicio || LocalizarServicio(o.servicio))
        BEditarServClick();
    else
        MostrarMensaje(TextoServicioNoEsta(o.servicio), 1, 0);
}

void TFormMain::PedidoNoListado(Objetivo o)
{
    if (!o.sinFiltro) {
        // The operator asked for this client from KorCentral: the clients
        // filter goes back to showing every client, and the tree is read again.
        rg_activos->button(kFiltroTodos)->setChecked(true);
        for (QComboBox* c : {Combo_deleg, combo_zona, combo_codalt})
            if (c->count() > 0)
                c->setCurrentIndex(0);
        o.sinFiltro = true;
        EmpezarLecturaClientes(o);
        return;
    }
    // Not listed whatever the filter: a client taken out of service, or gone.
    const int cliente = o.cliente;
    bool existe = false, baja = false;
    const QString nombre = NombreClientePedido(cliente);
    ProtegidoVentanaGestor(QString(), [&] {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select disabled\nfrom clients\nwhere code = ?"), {cliente});
        existe = Siguiente(q);
        baja = existe && BooleanoBD(q.value(0));
    });
    if (!existe)
        MostrarMensaje(TextoTraducido(QStringLiteral("No se encuentra el cliente %1: puede haber sido eliminado.")).arg(cliente), 1, 0);
    else if (baja)
        MostrarMensaje(TextoTraducido(QStringLiteral("El cliente \"%1\" está dado de baja: no aparece en la lista de clientes.")).arg(nombre), 1, 0);
    else
        MostrarMensaje(TextoTraducido(QStringLiteral("El cliente \"%1\" no aparece en la lista de clientes.")).arg(nombre), 1, 0);
}

void TFormMain::AvisarAsistenteAbierto(const AsistenteAbierto& a, bool mismo, const QString& nombre, bool cliente)
{
    // The open service by its stored name, the one KorCentral shows,
    // whatever is being typed in the wizard.
    QString abierto = QString::number(a.servicio);
    if (a.servicio > 0)
        ProtegidoVentanaGestor(QString(), [&] {
            const QString n = TextoBD(ValorUnico(ConexionPrincipal(), QStringLiteral("select servname\nfrom br_services\nwhere service = ?"),
                                                 {a.servicio}));
            if (!n.trimmed().isEmpty())
                abierto = n;
        });
    QString texto;
    if (a.visor && mismo)
        texto = TextoTraducido(QStringLiteral("Cierre el resumen del servicio \"%1\" antes de editarlo.")).arg(abierto);
    else if (a.visor)
        texto = (cliente ? TextoTraducido(QStringLiteral("Cierre el resumen del servicio \"%1\" antes de buscar el cliente \"%2\"."))
                         : TextoTraducido(QStringLiteral("Cierre el resumen del servicio \"%1\" antes de editar el servicio \"%2\".")))
                    .arg(abierto, nombre);
    else if (a.servicio > 0)
        texto = (cliente ? TextoTraducido(QStringLiteral("Termine o cancele la edición del servicio \"%1\" antes de buscar el cliente \"%2\"."))
                         : TextoTraducido(QStringLiteral("Termine o cancele la edición del servicio \"%1\" antes de editar el servicio \"%2\".")))
                    .arg(abierto, nombre);
    else
        texto = (cliente ? TextoTraducido(QStringLiteral("Termine o cancele la creación del nuevo servicio antes de buscar el cliente \"%1\"."))
                         : TextoTraducido(QStringLiteral("Termine o cancele la creación del nuevo servicio antes de editar el servicio \"%1\".")))
                    .arg(nombre);
    // Over the wizard, which stays as the operator left it.
    AvisarSobre([this, &a] { TraerAsistenteAlFrente(a); }, texto);
}

void TFormMain::AvisarVentanaAbierta(QWidget* modal, const QString& nombre, bool cliente)
{
    QString texto;
    if (qobject_cast<QMessageBox*>(modal) || modal->windowTitle().trimmed().isEmpty())
        texto = (cliente ? TextoTraducido(QStringLiteral("Conteste el mensaje abierto antes de buscar el cliente \"%1\"."))
                         : TextoTraducido(QStringLiteral("Conteste el mensaje abierto antes de editar el servicio \"%1\".")))
                    .arg(nombre);
    else
        texto = (cliente ? TextoTraducido(QStringLiteral("Termine o cierre la ventana \"%1\" antes de buscar el cliente \"%2\"."))
                         : TextoTraducido(QStringLiteral("Termine o cierre la ventana \"%1\" antes de editar el servicio \"%2\".")))
                    .arg(modal->windowTitle(), nombre);
    // Over the open window, which stays as the operator left it.
    AvisarSobre(
        [this, m = QPointer<QWidget>(modal)] {
            if (isMinimized())
                showNormal();
            if (m) {
                m->raise();
                m->activateWindow();
            }
        },
        texto);
}

void TFormMain::AvisarSobre(const std::function<void()>& alFrente, const QString& texto)
{
    // A second request while the first notice is up: that notice already
    // says what to finish first.
    if (avisando_)
        return;
    const QScopedValueRollback<bool> marca(avisando_, true);
    alFrente();
    MostrarMensaje(texto, 0, 0);
}

void TFormMain::TraerAsistenteAlFrente(const AsistenteAbierto& a)
{
    if (isMinimized())
        showNormal();
    a.ventana->raise();
    // A window the wizard opened (a phone, a point, a notice) stays above it.
    QWidget* frente = QApplication::activeModalWidget();
    if (frente && frente != a.ventana)
        frente->raise();
    (frente ? frente : a.ventana)->activateWindow();
}

void TFormMain::RefreshData()
{
    const TrabajoDesatendido desatendido;
    const QScopedValueRollback<bool> propio(refresco_desatendido_, true);
    // On a lost link the return reads everything again.
    if (enlace_perdido_)
        return;
    ProtegidoVentanaGestor(QString(), [&] { FiltrarClientes(); });
    ActualizarServiciosEnCurso();
}

}  // namespace gestor
