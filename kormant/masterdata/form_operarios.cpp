/*
 * Lists the guards and edits the card of the current one. CargarOperarios reads the table into
 * filas_, rellenarLista filters and sorts those rows into the tree, and alCambiarOperario shows
 * the current row in the card, the title and the tabs. The current guard is held by code in
 * actual_, and estado_ tells browsing from pending changes, which must be settled before another
 * guard is shown. While sinCambioRegistro_ is set, moves in the tree don't refresh the card, so
 * the code that set it must do so. One window at a time is registered, and the two openers at the
 * end check for it.
 */
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "kormant/masterdata/informes_operarios.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/form_buscar.h"
#include "kormant/masterdata/form_servicios_info.h"
#include "kormant/masterdata/iconos_maestros.h"
#include "kormant/masterdata/pestanas_operario.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QSqlQuery>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Width of the name search of the guards list: a full name while typing.
constexpr int kAnchoBuscarNombre = 160;

const QString kSeccionOperarios = QStringLiteral("FormOperarios");
const QString kTextoConstruccionOperarios = QStringLiteral("EN CONSTRUCCIÓN ...");
// The open window, or null. It doesn't own the window: the constructor sets it and the destructor
// clears it.
TFormOperarios* gVentanaOperarios = nullptr;

// Buttons in a QDialog are auto-default, so Enter in a text box could press one of them. That is
// switched off here.
QPushButton* BotonOperarios(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setAutoDefault(false);
    return b;
}

// Sort keys: nulls first, then by value (texts without regard to case).
int CompararValorOperarios(const QVariant& a, const QVariant& b)
{
    // Two nulls give 0. With only `a` null the result is 0 - 1 = -1, which places it first.
    if (a.isNull() || b.isNull())
        return int(!a.isNull()) - int(!b.isNull());
    // One text value is enough to compare both as text, and one date is enough to compare both as
    // dates. What remains is compared as numbers.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
    if (a.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (y < x ? 1 : 0);
}

}  // namespace

// Null when no guards window exists. The pointer is valid only while that window lives.
TFormOperarios* TFormOperarios::Activa() { return gVentanaOperarios; }

// Prepares the lists and restores the settings, but fills only the tree. The card gets its guard
// from FiltrarOperarios, called by the first show or by the opener before it.
TFormOperarios::TFormOperarios(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    gVentanaOperarios = this;
    setObjectName(QStringLiteral("FormOperarios"));
    setWindowTitle(QStringLiteral("Operarios"));
    // The caption of the alternative code can be configured. It is kept because the card, the
    // filter label and the list of orders use it too.
    tituloAlt_ = Configuracion().Edit_codigo_op.isEmpty() ? QStringLiteral("Código alt.") : Configuracion().Edit_codigo_op;
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // Set after the translation, so the configured caption is shown as it was written.
    l_altcode->setText(tituloAlt_);
    label_filtro->setText(QStringLiteral("Filtrar %1").arg(tituloAlt_.toLower()));
    CargarIndices();
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    RestaurarPosicionVentana(this, ini, kSeccionOperarios, QSize(900, 600));
    {
        // The handlers are already connected. Without the blockers, restoring the order would
        // rebuild the list and refresh the card before any guard is loaded.
        const QSignalBlocker b1(check_bajas);
        const QSignalBlocker b2(ComboIndices);
        check_bajas->setChecked(ini.leerBool(kSeccionOperarios, QStringLiteral("check_bajas"), true));
        const int orden = ini.leerEntero(kSeccionOperarios, QStringLiteral("ComboIndices"), 0);
        // A stored position outside the list falls back to 0, the order by code.
        ComboIndices->setCurrentIndex(orden >= 0 && orden < ComboIndices->count() ? orden : 0);
        // The order in force, to which the combo returns if the user declines to leave an edit.
        ordenAnterior_ = ComboIndices->currentIndex();
    }
    const int ancho = ini.leerEntero(kSeccionOperarios, QStringLiteral("arbol_operarios"), 0);
    // The width saved at the last close becomes the minimum width of the list. Values up to 50,
    // including the 0 of a missing entry, are ignored.
    if (ancho > 50)
        arbol_operarios->setMinimumWidth(ancho);
    Paginas->setCurrentIndex(0);
    paginas_ficha->setCurrentIndex(0);
    // The reference combos are filled before any card is shown, because mostrarFicha looks up the
    // city, zone and service codes in them.
    cargarReferencias();
    CargarOperarios();
}

TFormOperarios::~TFormOperarios()
{
    // The tabs follow lists that are destroyed with the window: they go first.
    delete pestanas;
    pestanas = nullptr;
    // Another window could have registered itself in the meantime, so the pointer is cleared only
    // if it is still this one.
    if (gVentanaOperarios == this)
        gVentanaOperarios = nullptr;
}

// Builds the bar, the list and the pages. The handlers for the list, the filters and the page
// changes are connected at the end, so building the pages doesn't set them off.
void TFormOperarios::crearControles()
{
    auto* raiz = new QVBoxLayout(this);
    Paginas = new QTabWidget(this);
    Paginas->setObjectName(QStringLiteral("Paginas"));
    raiz->addWidget(Paginas);

    auto* fichas = new QWidget(Paginas);
    fichas->setObjectName(QStringLiteral("pagina_fichas"));
    auto* lf = new QVBoxLayout(fichas);
    auto* barra = new QHBoxLayout;
    BNuevo = BotonOperarios(fichas, "BNuevo", QStringLiteral("Nuevo"));
    BGrabar = BotonOperarios(fichas, "BGrabar", QStringLiteral("Confirmar"));
    BInformes = BotonOperarios(fichas, "BInformes", QStringLiteral("Informes"));
    BEliminar = BotonOperarios(fichas, "BEliminar", QStringLiteral("Eliminar"));
    BImportar = BotonOperarios(fichas, "BImportar", QStringLiteral("Importar"));
    BSalir = BotonOperarios(fichas, "BSalir", QStringLiteral("Salir"));
    for (QPushButton* b : {BNuevo, BGrabar, BInformes, BEliminar, BImportar})
        barra->addWidget(b);
    barra->addSpacing(12);
    barra->addWidget(new QLabel(QStringLiteral("Ordenado por"), fichas));
    ComboIndices = new QComboBox(fichas);
    ComboIndices->setObjectName(QStringLiteral("ComboIndices"));
    barra->addWidget(ComboIndices);
    barra->addWidget(new QLabel(QStringLiteral("Buscar nombre"), fichas));
    Edit_buscar = new QLineEdit(fichas);
    Edit_buscar->setObjectName(QStringLiteral("Edit_buscar"));
    // A name must fit while typing, however narrow the layout squeezes the bar.
    Edit_buscar->setMinimumWidth(kAnchoBuscarNombre);
    barra->addWidget(Edit_buscar);
    BBuscar = new QToolButton(fichas);
    BBuscar->setObjectName(QStringLiteral("BBuscar"));
    BBuscar->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    barra->addWidget(BBuscar);
    barra->addStretch(1);
    icono_asig = new QLabel(fichas);
    icono_asig->setObjectName(QStringLiteral("icono_asig"));
    label_asig = new QLabel(fichas);
    label_asig->setObjectName(QStringLiteral("label_asig"));
    barra->addWidget(icono_asig);
    barra->addWidget(label_asig);
    barra->addWidget(BSalir);
    barra->setContentsMargins(0, 0, 5, 0);
    lf->addLayout(barra);
    auto* filtros = new QHBoxLayout;
    check_bajas = new QCheckBox(QStringLiteral("Ver operarios de baja"), fichas);
    check_bajas->setObjectName(QStringLiteral("check_bajas"));
    label_filtro = new QLabel(fichas);
    label_filtro->setObjectName(QStringLiteral("label_filtro"));
    filtro_codigo = new QComboBox(fichas);
    filtro_codigo->setObjectName(QStringLiteral("filtro_codigo"));
    filtros->addWidget(check_bajas);
    filtros->addSpacing(12);
    filtros->addWidget(label_filtro);
    filtros->addWidget(filtro_codigo);
    filtros->addStretch(1);
    lf->addLayout(filtros);

    auto* division = new QSplitter(fichas);
    arbol_operarios = new QTreeWidget(division);
    arbol_operarios->setObjectName(QStringLiteral("arbol_operarios"));
    arbol_operarios->setHeaderHidden(true);
    arbol_operarios->setRootIsDecorated(false);
    paginas_ficha = new QTabWidget(division);
    paginas_ficha->setObjectName(QStringLiteral("paginas_ficha"));
    paginas_ficha->addTab(crearFicha(), QStringLiteral("Ficha"));
    // The helper builds the pages about assignments, fingerprints, shifts and services, as well as
    // the assistant. The destructor deletes it explicitly, before the widgets it follows.
    pestanas = new TPestanasOperario(this, db_);
    paginas_ficha->addTab(pestanas->CrearPaginaAsignaciones(paginas_ficha), QStringLiteral("Asignación de lectores / puntos"));
    paginas_ficha->addTab(pestanas->CrearPaginaHuellas(paginas_ficha), QStringLiteral("Asignación de huellas"));
    {
        auto* turnos = new QWidget(paginas_ficha);
        turnos->setObjectName(QStringLiteral("pagina_turnos"));
        auto* lt = new QVBoxLayout(turnos);
        c_turns = new QCheckBox(QStringLiteral("Activar la gestión de turnos para este operario."), turnos);
        c_turns->setObjectName(QStringLiteral("c_turns"));
        c_nightcut = new QCheckBox(QStringLiteral("Cortar automáticamente las presencias a medianoche"), turnos);
        c_nightcut->setObjectName(QStringLiteral("c_nightcut"));
        lt->addWidget(c_turns);
        lt->addWidget(c_nightcut);
        for (QCheckBox* c : {c_turns, c_nightcut})
            connect(c, &QCheckBox::clicked, this, [this] { marcarEdicion(); });
        lt->addWidget(pestanas->CrearPanelTurnos(turnos, c_turns), 1);
        paginas_ficha->addTab(turnos, QStringLiteral("Turnos y alarmas"));
    }
    paginas_ficha->addTab(pestanas->CrearPaginaServicios(paginas_ficha), QStringLiteral("Servicios asignados"));
    // Each page scrolls rather than stretch the window past a 768-pixel
    // screen, where the window system would cut its buttons off.
    {
        // Removing and inserting tabs changes the current one, so its signals are held back during
        // the exchange.
        const QSignalBlocker b(paginas_ficha);
        for (int i = 0; i < paginas_ficha->count(); ++i) {
            QWidget* pagina = paginas_ficha->widget(i);
            const QString titulo = paginas_ficha->tabText(i);
            auto* area = new QScrollArea;
            area->setObjectName(pagina->objectName() + QStringLiteral("_desplazable"));
            area->setWidgetResizable(true);
            area->setFrameShape(QFrame::NoFrame);
            // The title was read beforehand, because it is lost with the tab. removeTab doesn't
            // delete the page, which the scroll area then takes over. Inserting at the same
            // position keeps the order that paginasFichaChange depends on, and from here on
            // widget(i) is the scroll area, not the page.
            paginas_ficha->removeTab(i);
            area->setWidget(pagina);
            paginas_ficha->insertTab(i, area, titulo);
        }
        // The exchange moves the current tab, so the card is selected again.
        paginas_ficha->setCurrentIndex(0);
    }
    division->setStretchFactor(1, 1);
    lf->addWidget(division, 1);
    Paginas->addTab(fichas, QStringLiteral("Fichas de los operarios"));
    Paginas->addTab(pestanas->CrearPaginaAsistente(Paginas), QStringLiteral("Asistente para asignar turnos"));

    connect(arbol_operarios, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* nuevo, QTreeWidgetItem* anterior) {
        // The list is being rebuilt or moved by code that will refresh the card itself.
        if (sinCambioRegistro_)
            return;
        // Leaving a guard with pending edits stores them first, as a move of
        // the list always did; a refused store keeps the guard.
        if (estado_ != EstadoRegistro::Consulta) {
            int codigo = 0;
            if (!grabarRegistro(codigo)) {
                // Going back to the earlier guard must not run this handler again, which would try
                // to store once more.
                const QSignalBlocker b(arbol_operarios);
                arbol_operarios->setCurrentItem(anterior);
                return;
            }
            // The target's code is read before the reload, because the reload clears the tree and
            // deletes the item `nuevo` points to.
            const int destino = nuevo ? nuevo->data(0, Qt::UserRole).toInt() : 0;
            CargarOperarios();
            MoverAOperario(destino);
            return;
        }
        alCambiarOperario();
    });
    connect(ComboIndices, &QComboBox::currentIndexChanged, this, [this] {
        // A new order makes another guard current: pending edits are settled first.
        if (estado_ != EstadoRegistro::Consulta && !puedeSalirDeEdicion()) {
            // The combo already shows the new order. It goes back without a signal, so the
            // question isn't asked a second time.
            const QSignalBlocker b(ComboIndices);
            ComboIndices->setCurrentIndex(ordenAnterior_);
            return;
        }
        ordenAnterior_ = ComboIndices->currentIndex();
        // The rebuild keeps the same guard current if it is still listed, but it doesn't touch the
        // card. The next call does that.
        rellenarLista();
        alCambiarOperario();
    });
    // clicked and activated answer the user, not setChecked or setCurrentIndex. Code that changes
    // these filters must therefore call FiltrarOperarios itself.
    connect(check_bajas, &QCheckBox::clicked, this, [this] { FiltrarOperarios(); });
    connect(filtro_codigo, &QComboBox::activated, this, [this] { FiltrarOperarios(); });
    connect(Edit_buscar, &QLineEdit::textChanged, this, [this] { Edit_buscarChange(); });
    connect(BBuscar, &QToolButton::clicked, this, [this] { BBuscarClick(); });
    connect(BNuevo, &QPushButton::clicked, this, [this] { BNuevoClick(); });
    connect(BGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BEliminarClick(); });
    connect(BInformes, &QPushButton::clicked, this, [this] {
        // The button comes back and the cursor returns to normal in every case.
        BInformes->setEnabled(false);
        const FilaOperario* f = FilaActual();
        ImprimirOperarios(this, db_, f ? f->code : 0);
        BInformes->setEnabled(true);
    });
    connect(BImportar, &QPushButton::clicked, this, [this] {
        if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
            return;
        TFormImportarOperarios f(this);
        ServicioDialogos::actual().ejecutar(f);
        // The import may have added guards and alternative codes, so both the rows and the
        // filter's choices are read again.
        CargarOperarios();
        cargarCodigosAlt();
    });
    // Closes through reject and so through done(), which asks about pending edits.
    connect(BSalir, &QPushButton::clicked, this, [this] { reject(); });
    connect(paginas_ficha, &QTabWidget::currentChanged, this, [this](int i) { paginasFichaChange(i); });
    connect(Paginas, &QTabWidget::currentChanged, this, [this](int i) { paginasChange(i); });
}

// Builds the card and returns it without a tab; crearControles adds it. Edits are detected through
// signals that only the user causes (textEdited, activated, clicked), so filling the card from
// code doesn't count as editing. The comments box is the exception.
QWidget* TFormOperarios::crearFicha()
{
    auto* w = new QWidget(this);
    w->setObjectName(QStringLiteral("pagina_ficha"));
    auto* g = new QGridLayout(w);
    const auto linea = [w](const char* nombre) {
        auto* e = new QLineEdit(w);
        e->setObjectName(QString::fromLatin1(nombre));
        return e;
    };
    const auto combo = [w](const char* nombre, bool editable) {
        auto* c = new QComboBox(w);
        c->setObjectName(QString::fromLatin1(nombre));
        c->setEditable(editable);
        return c;
    };
    e_name = linea("e_name");
    e_name->setMaxLength(60);
    e_code = linea("e_code");
    e_code->setReadOnly(true);
    e_vat = linea("e_vat");
    e_vat->setMaxLength(20);
    e_address = linea("e_address");
    e_address->setMaxLength(120);
    e_zip = linea("e_zip");
    e_zip->setMaxLength(10);
    c_citycode = combo("c_citycode", false);
    c_state = combo("c_state", true);
    c_country = combo("c_country", true);
    e_tel1 = linea("e_tel1");
    e_tel2 = linea("e_tel2");
    e_email = linea("e_email");
    c_zone = combo("c_zone", false);
    c_defservice = combo("c_defservice", false);
    e_whcost = linea("e_whcost");
    e_jhcost = linea("e_jhcost");
    c_altcode = combo("c_altcode", true);
    // lineEdit() exists because this combo was created editable; on the others it would be null.
    c_altcode->lineEdit()->setMaxLength(20);
    l_altcode = new QLabel(w);
    l_altcode->setObjectName(QStringLiteral("l_altcode"));
    c_disabled = new QCheckBox(QStringLiteral("Operario de baja"), w);
    c_disabled->setObjectName(QStringLiteral("c_disabled"));
    c_journeypres = new QCheckBox(QStringLiteral("Considerar traslado como tiempo trabajado"), w);
    c_journeypres->setObjectName(QStringLiteral("c_journeypres"));
    m_comments = new QPlainTextEdit(w);
    m_comments->setObjectName(QStringLiteral("m_comments"));
    // Mouse events of a text area arrive at its viewport, so the filter is installed there and not
    // on the box itself.
    m_comments->viewport()->installEventFilter(this);
    l_foto = new QLabel(QStringLiteral("(foto)"), w);
    l_foto->setObjectName(QStringLiteral("l_foto"));
    l_foto->setFixedSize(100, 125);
    l_foto->setAlignment(Qt::AlignCenter);
    l_foto->setFrameShape(QFrame::Box);
    BMapa = BotonOperarios(w, "BMapa", QStringLiteral("ver en mapa ..."));
    BFoto = BotonOperarios(w, "BFoto", QStringLiteral("Buscar foto"));
    BZonas = BotonOperarios(w, "BZonas", QStringLiteral("Zonas"));
    BCalendario = BotonOperarios(w, "BCalendario", QStringLiteral("Calendario operario"));
    BCalendariosGen = BotonOperarios(w, "BCalendariosGen", QStringLiteral("Calendarios generales"));
    BInfoCodigo = new QToolButton(w);
    BInfoCodigo->setObjectName(QStringLiteral("BInfoCodigo"));
    BInfoCodigo->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    BInfoServicio = new QToolButton(w);
    BInfoServicio->setObjectName(QStringLiteral("BInfoServicio"));
    BInfoServicio->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));

    int f = 0;
    // Adds one row of label, field and optional button, then moves `f` to the next row. Rows with
    // another layout are placed by hand and must advance `f` themselves.
    const auto fila = [&](const QString& texto, QWidget* campo, QWidget* extra = nullptr) {
        g->addWidget(new QLabel(texto, w), f, 0);
        g->addWidget(campo, f, 1);
        if (extra)
            g->addWidget(extra, f, 2);
        ++f;
    };
    auto* nombreCodigo = new QHBoxLayout;
    nombreCodigo->addWidget(e_name, 1);
    nombreCodigo->addWidget(new QLabel(QStringLiteral("Código"), w));
    nombreCodigo->addWidget(e_code);
    e_code->setMaximumWidth(80);
    g->addWidget(new QLabel(QStringLiteral("Operario"), w), f, 0);
    g->addLayout(nombreCodigo, f++, 1, 1, 2);
    fila(QStringLiteral("DNI-NIF"), e_vat);
    fila(QStringLiteral("Direccion"), e_address, BMapa);
    fila(QStringLiteral("C.P."), e_zip);
    fila(QStringLiteral("Población"), c_citycode);
    fila(QStringLiteral("Provincia"), c_state);
    fila(QStringLiteral("Com. autón."), c_country);
    fila(QStringLiteral("Teléfono"), e_tel1);
    fila(QStringLiteral("Móvil"), e_tel2);
    fila(QStringLiteral("email"), e_email);
    fila(QStringLiteral("Zona"), c_zone, BZonas);
    fila(QStringLiteral("Servicio def."), c_defservice, BInfoServicio);
    fila(QStringLiteral("Coste pres."), e_whcost);
    fila(QStringLiteral("Coste traslado"), e_jhcost);
    g->addWidget(l_altcode, f, 0);
    g->addWidget(c_altcode, f, 1);
    g->addWidget(BInfoCodigo, f++, 2);
    g->addWidget(c_disabled, f++, 1);
    g->addWidget(c_journeypres, f++, 1);
    g->addWidget(new QLabel(QStringLiteral(" Observaciones"), w), f, 0);
    g->addWidget(m_comments, f++, 1, 1, 2);
    auto* lado = new QVBoxLayout;
    lado->addWidget(l_foto);
    lado->addWidget(BFoto);
    lado->addWidget(BCalendario);
    lado->addWidget(BCalendariosGen);
    lado->addStretch(1);
    // Added last, when `f` holds the number of rows, so the photo column runs alongside the whole
    // card.
    g->addLayout(lado, 0, 3, f, 1);

    for (QLineEdit* e : {e_name, e_vat, e_address, e_zip, e_tel1, e_tel2, e_email, e_whcost, e_jhcost})
        connect(e, &QLineEdit::textEdited, this, [this] { marcarEdicion(); });
    // Typing in an editable combo is reported by its inner line edit, while choosing from its list
    // is reported by activated. Both are connected, so either way marks the edit.
    for (QComboBox* c : {c_state, c_country, c_altcode})
        connect(c->lineEdit(), &QLineEdit::textEdited, this, [this] { marcarEdicion(); });
    for (QComboBox* c : {c_state, c_country, c_zone, c_defservice, c_altcode})
        connect(c, &QComboBox::activated, this, [this] { marcarEdicion(); });
    // The city has its own handler: the edit is marked first and then ciudadChange reacts to the
    // new city.
    connect(c_citycode, &QComboBox::activated, this, [this] {
        marcarEdicion();
        ciudadChange();
    });
    for (QCheckBox* c : {c_disabled, c_journeypres})
        connect(c, &QCheckBox::clicked, this, [this] { marcarEdicion(); });
    // textChanged also fires when mostrarFicha fills the box, and that happens while
    // cargandoFicha_ is true.
    connect(m_comments, &QPlainTextEdit::textChanged, this, [this] { marcarEdicion(); });
    for (QLineEdit* e : {e_whcost, e_jhcost})
        e->installEventFilter(this);
    c_altcode->installEventFilter(this);
    connect(BMapa, &QPushButton::clicked, this, [this] { BMapaClick(); });
    connect(BFoto, &QPushButton::clicked, this, [this] { BFotoClick(); });
    connect(BZonas, &QPushButton::clicked, this, [this] { BZonasClick(); });
    connect(BCalendario, &QPushButton::clicked, this, [this] { BCalendarioClick(); });
    connect(BCalendariosGen, &QPushButton::clicked, this, [this] { BCalendariosGenClick(); });
    connect(BInfoCodigo, &QToolButton::clicked, this, [this] { MostrarInfoCodigo(this); });
    connect(BInfoServicio, &QToolButton::clicked, this, [this] {
        TFormInfoServDef f(this);
        ServicioDialogos::actual().ejecutar(f);
    });
    return w;
}

// ---------------------------------------------------------------- lists

void TFormOperarios::CargarIndices()
{
    // Emptying and refilling the combo changes its index, which would otherwise rebuild the list
    // of guards.
    const QSignalBlocker b(ComboIndices);
    ComboIndices->clear();
    // The positions matter: rellenarLista sorts by them (0 code, 1 name, 2 alternative code, 3
    // zone, 4 creation date) and the settings store them. A new order belongs at the end.
    ComboIndices->addItems({QStringLiteral("Código"), QStringLiteral("Nombre"), tituloAlt_, QStringLiteral("Zona"),
                            QStringLiteral("Fecha")});
    ComboIndices->setCurrentIndex(0);
}

void TFormOperarios::cargarReferencias()
{
    // Fills a combo with a blank first item and one item per row. The blank stands for no value,
    // which is why mostrarFicha uses position 0 for nulls. If the query fails, the combo keeps the
    // blank and whatever was read.
    const auto llenar = [this](QComboBox* c, const QString& sql, bool porNombre) {
        const QSignalBlocker b(c);
        // What was in an editable combo is put back after the refill, even if the list doesn't
        // contain it. The other combos return to the blank item.
        const QString texto = c->currentText();
        c->clear();
        c->addItem(QString());
        try {
            QSqlQuery q = Ejecutar(db_, sql);
            while (Siguiente(q))
                c->addItem(TextoBD(q.value(1)), porNombre ? QVariant(TextoBD(q.value(1))) : q.value(0));
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en FormShow:\r") + e.texto());
        }
        if (c->isEditable())
            c->setEditText(texto);
    };
    llenar(c_defservice, QStringLiteral("select code, name\nfrom services\norder by name"), false);
    llenar(c_zone, QStringLiteral("select code, name\nfrom zones\norder by name"), false);
    llenar(c_citycode, QStringLiteral("select code, name\nfrom cities\norder by name"), false);
    // The guard's row holds the state and country as text, so these items carry the name as their
    // data. The three lists above carry the code.
    llenar(c_state, QStringLiteral("select code, name\nfrom states\norder by name"), true);
    llenar(c_country, QStringLiteral("select code, name\nfrom countries\norder by name"), true);
    cargarCodigosAlt();
}

// Refreshes the codes offered by the filter and keeps the chosen one if it still exists. Signals
// are blocked, so the list of guards isn't filtered again here.
void TFormOperarios::cargarCodigosAlt()
{
    const QString elegido = filtro_codigo->currentIndex() > 0 ? filtro_codigo->currentText() : QString();
    const QSignalBlocker b(filtro_codigo);
    filtro_codigo->clear();
    filtro_codigo->addItem(QStringLiteral("(Todos)"));
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select distinct altcode\nfrom workers\nwhere altcode is not null\norder by altcode"));
        while (Siguiente(q)) {
            const QString t = TextoBD(q.value(0));
            // Codes made up only of blanks are left out; the query has already dropped the nulls.
            if (!t.trimmed().isEmpty())
                filtro_codigo->addItem(t);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FormShow:\r") + e.texto());
    }
    const int i = elegido.isEmpty() ? 0 : filtro_codigo->findText(elegido, Qt::MatchExactly);
    filtro_codigo->setCurrentIndex(i < 0 ? 0 : i);
}

// Replaces the rows in memory and rebuilds the list without refreshing the card. Pointers obtained
// earlier from FilaActual are invalid after this call.
void TFormOperarios::CargarOperarios()
{
    filas_.clear();
    // Stays false unless the whole table is read. FiltrarOperarios uses it to tell an empty table
    // from a failed read.
    leidos_ = false;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select *\nfrom workers"));
        while (Siguiente(q)) {
            FilaOperario f;
            // Columns are fetched by name, so their order in the table doesn't matter to "select
            // *".
            const auto v = [&q](const char* c) { return q.value(QString::fromLatin1(c)); };
            f.code = v("code").toInt();
            f.name = TextoBD(v("name"));
            f.vat = TextoBD(v("vat"));
            f.address = TextoBD(v("address"));
            f.zip = TextoBD(v("zip"));
            f.city = TextoBD(v("city"));
            f.state = TextoBD(v("state"));
            f.country = TextoBD(v("country"));
            f.tel1 = TextoBD(v("tel1"));
            f.tel2 = TextoBD(v("tel2"));
            f.email = TextoBD(v("email"));
            f.comments = TextoBD(v("comments"));
            f.citycode = v("citycode");
            f.zone = v("zone");
            f.defservice = v("defservice");
            f.whcost = v("whcost");
            f.jhcost = v("jhcost");
            // Null is kept apart from an empty text, because the sort places nulls first and the
            // code filter skips them.
            f.altcode = v("altcode").isNull() ? QVariant() : QVariant(TextoBD(v("altcode")));
            f.disdate = v("disdate");
            f.created = v("created");
            f.disabled = BooleanoBD(v("disabled"));
            f.journeypres = BooleanoBD(v("journeypres"));
            f.turns = BooleanoBD(v("turns"));
            f.nightcut = BooleanoBD(v("nightcut"));
            f.photo = v("photo").toByteArray();
            filas_.push_back(std::move(f));
        }
        leidos_ = true;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FormShow:\r") + e.texto());
    }
    // Runs after a failed read too, so the list always matches what filas_ holds.
    rellenarLista();
}

// Rebuilds the tree from filas_ with the filters and order in force. It updates actual_ but not
// the card or estado_; callers follow it with a refresh where they need one.
void TFormOperarios::rellenarLista()
{
    const bool verBajas = check_bajas->isChecked();
    const QString codigo = filtro_codigo->currentIndex() > 0 ? filtro_codigo->currentText() : QString();
    // Pointers into filas_, good for this call because nothing here adds or removes rows.
    std::vector<const FilaOperario*> vistas;
    for (const FilaOperario& f : filas_) {
        if (!verBajas && f.disabled)
            continue;
        // The chosen code is compared as a value: whatever it holds, it is never SQL.
        if (!codigo.isEmpty() && (f.altcode.isNull() || f.altcode.toString() != codigo))
            continue;
        vistas.push_back(&f);
    }
    const int orden = ComboIndices->currentIndex();
    std::stable_sort(vistas.begin(), vistas.end(), [orden](const FilaOperario* a, const FilaOperario* b) {
        int c = 0;
        switch (orden) {
        case 1: c = QString::compare(a->name, b->name, Qt::CaseInsensitive); break;
        case 2: c = CompararValorOperarios(a->altcode, b->altcode); break;
        case 3: c = CompararValorOperarios(a->zone, b->zone); break;
        case 4: c = CompararValorOperarios(a->created, b->created); break;
        // The order by code returns at once and doesn't need the tie-breakers below.
        default: return a->code < b->code;
        }
        // Ties go to the name and then to the code. Two guards in zone 3 named "Ana" and "Luis"
        // appear in that order, and two named "Ana" are ordered by code.
        if (c == 0)
            c = QString::compare(a->name, b->name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a->code < b->code;
    });
    const int anterior = actual_;
    // The previous value is saved because FiltrarOperarios calls this with the flag already set.
    // Forcing it to false at the end would let its next move refresh the card too early.
    const bool previo = sinCambioRegistro_;
    sinCambioRegistro_ = true;
    arbol_operarios->clear();
    QTreeWidgetItem* elegido = nullptr;
    for (const FilaOperario* f : vistas) {
        auto* it = new QTreeWidgetItem(arbol_operarios);
        it->setText(0, f->name);
        it->setData(0, Qt::UserRole, f->code);
        it->setIcon(0, f->disabled ? style()->standardIcon(QStyle::SP_DialogCancelButton)
                                   : style()->standardIcon(QStyle::SP_DialogApplyButton));
        if (f->code == anterior)
            elegido = it;
    }
    // If the guard that was current is now hidden, the first one in the list takes its place.
    if (!elegido && arbol_operarios->topLevelItemCount() > 0)
        elegido = arbol_operarios->topLevelItem(0);
    arbol_operarios->setCurrentItem(elegido);
    sinCambioRegistro_ = previo;
    // Kept in step by hand, since the selection handler was silenced. An empty list leaves 0,
    // meaning no guard.
    actual_ = elegido ? elegido->data(0, Qt::UserRole).toInt() : 0;
}

// Applies the filters after a change, first settling any pending edit. If the user prefers to go
// on editing, the list stays as it was.
void TFormOperarios::FiltrarOperarios()
{
    if (estado_ != EstadoRegistro::Consulta && !puedeSalirDeEdicion())
        return;
    // Tells the first showEvent that the list has been filtered, so an opener that has already
    // chosen a guard isn't overridden.
    filtrado_ = true;
    const int recordado = actual_;
    // The rebuild and the move back both happen silently, and the card is then refreshed once at
    // the end.
    sinCambioRegistro_ = true;
    rellenarLista();
    if (recordado > 0 && arbol_operarios->topLevelItemCount() > 0)
        MoverAOperario(recordado);
    sinCambioRegistro_ = false;
    alCambiarOperario();
    // An empty list says why: the filters hide every guard, or there is none
    // at all. A table that could not be read says neither.
    if (arbol_operarios->topLevelItemCount() > 0 || !leidos_)
        return;
    if (filas_.empty())
        MostrarMensaje(TextoTraducido(QStringLiteral("No hay operarios dados de alta.")), 0, 0);
    else
        MostrarMensaje(TextoTraducido(QStringLiteral("Todos los %s están ocultos debido a los filtros establecidos.\rDesactive "
                                                     "alguna de las opciones de filtrado para hacerlos visibles."))
                           .replace(QStringLiteral("%s"), QStringLiteral("operarios")),
                       0, 0);
}

// Makes the guard with this code current. False means that it isn't in the list as filtered now,
// even if it exists in the table.
bool TFormOperarios::MoverAOperario(int codigo)
{
    for (int i = 0; i < arbol_operarios->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = arbol_operarios->topLevelItem(i);
        if (it->data(0, Qt::UserRole).toInt() == codigo) {
            // Selecting the item that is already current sends no signal, so the card is refreshed
            // directly. This is how it gets new data after a reload.
            if (arbol_operarios->currentItem() == it && !sinCambioRegistro_) {
                alCambiarOperario();
            } else {
                arbol_operarios->setCurrentItem(it);
                // With the handler silenced, actual_ has to be set here; otherwise the signal
                // leads to alCambiarOperario, which sets it.
                if (sinCambioRegistro_)
                    actual_ = codigo;
            }
            return true;
        }
    }
    return false;
}

// During an insertion there is no stored guard yet, so the answer is 0 even though actual_ still
// holds the one shown before.
int TFormOperarios::OperarioActual() const { return estado_ == EstadoRegistro::Insercion ? 0 : actual_; }

bool TFormOperarios::OperarioListado(int codigo) const { return OperariosListados().contains(codigo); }

// The codes in the order of the list, without the guards hidden by the filters.
QList<int> TFormOperarios::OperariosListados() const
{
    QList<int> r;
    for (int i = 0; i < arbol_operarios->topLevelItemCount(); ++i)
        r << arbol_operarios->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    return r;
}

// Finds the row of the current guard by code. It is null during an insertion, with no guard, or
// when the code isn't among the rows. The pointer refers to filas_ and must not be kept across a
// reload.
const FilaOperario* TFormOperarios::FilaActual() const
{
    if (estado_ == EstadoRegistro::Insercion || actual_ <= 0)
        return nullptr;
    for (const FilaOperario& f : filas_)
        if (f.code == actual_)
            return &f;
    return nullptr;
}

// The single place where a newly current guard reaches the card, the assignment indicator, the
// title and the tabs. It returns to browsing without storing or asking, so pending edits must be
// settled before the call.
void TFormOperarios::alCambiarOperario()
{
    QTreeWidgetItem* it = arbol_operarios->currentItem();
    actual_ = it ? it->data(0, Qt::UserRole).toInt() : 0;
    // Comes before FilaActual, which gives null as long as the state is an insertion.
    estado_ = EstadoRegistro::Consulta;
    const FilaOperario* f = FilaActual();
    mostrarFicha(f);
    MostrarAsignacionActual();
    // Remembers whether the guard was already disabled when it was shown, before the user touches
    // the box.
    antes_baja_ = f && f->disabled;
    ActualizarTitulo();
    if (pestanas)
        pestanas->Actualizar();
}

// Fills the card from a row, or blanks it when `f` is null by using a default row. cargandoFicha_
// is true for the duration, marking the changes as a load and not as typing.
void TFormOperarios::mostrarFicha(const FilaOperario* f)
{
    cargandoFicha_ = true;
    const FilaOperario vacia;
    const FilaOperario& r = f ? *f : vacia;
    e_code->setText(r.code > 0 ? QString::number(r.code) : QString());
    e_name->setText(r.name);
    e_vat->setText(r.vat);
    e_address->setText(r.address);
    e_zip->setText(r.zip);
    // findData gives -1 for a city that is no longer in the table, and max turns that into 0, the
    // blank item. The zone and the service work the same way.
    c_citycode->setCurrentIndex(r.citycode.isNull() ? 0 : std::max(0, c_citycode->findData(r.citycode.toInt())));
    c_state->setEditText(r.state);
    c_country->setEditText(r.country);
    e_tel1->setText(r.tel1);
    e_tel2->setText(r.tel2);
    e_email->setText(r.email);
    c_zone->setCurrentIndex(r.zone.isNull() ? 0 : std::max(0, c_zone->findData(r.zone.toInt())));
    c_defservice->setCurrentIndex(r.defservice.isNull() ? 0 : std::max(0, c_defservice->findData(r.defservice.toInt())));
    const auto coste = [](const QVariant& v) {
        // A null cost leaves the box empty, while a cost of zero shows "0". Up to 12 significant
        // digits are written with a decimal comma: 12.5 becomes "12,5".
        return v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 12).replace(QLatin1Char('.'), QLatin1Char(','));
    };
    e_whcost->setText(coste(r.whcost));
    e_jhcost->setText(coste(r.jhcost));
    c_altcode->setEditText(r.altcode.toString());
    c_disabled->setChecked(r.disabled);
    c_journeypres->setChecked(r.journeypres);
    c_turns->setChecked(r.turns);
    c_nightcut->setChecked(r.nightcut);
    m_comments->setPlainText(r.comments);
    // The card keeps its own copy of the photo bytes, apart from the row in filas_.
    foto_ = r.photo;
    mostrarFoto();
    cargandoFicha_ = false;
}

void TFormOperarios::mostrarFoto()
{
    QImage imagen;
    if (!foto_.isEmpty() && imagen.loadFromData(foto_)) {
        l_foto->setPixmap(QPixmap::fromImage(imagen));
    } else {
        // No photo, or bytes that aren't a readable image, bring back the placeholder. A pixmap
        // replaces the label's text, so the text has to be set again.
        l_foto->setPixmap(QPixmap());
        l_foto->setText(QStringLiteral("(foto)"));
    }
}

// Shows in the bar what the guard has assigned today: a point, a reader or nothing. Both labels
// are cleared first, so the previous guard's data doesn't remain if there is no guard or the query
// fails.
void TFormOperarios::MostrarAsignacionActual()
{
    icono_asig->clear();
    label_asig->clear();
    const int codigo = OperarioActual();
    if (codigo <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select reader, button from assignsworkerdate (?, current_date)"), {codigo});
        qint64 punto = 0, lector = 0;
        // Only the first row is used. Without a row, or with nulls, both numbers stay 0 and the
        // warning icon with "No" appears.
        if (Siguiente(q)) {
            lector = q.value(0).toLongLong();
            punto = q.value(1).toLongLong();
        }
        // The point wins when both are set: reader 7 with point 20 shows 20.
        if (punto > 0) {
            icono_asig->setPixmap(IconoCorteMaestros().pixmap(16, 16));
            label_asig->setText(QString::number(punto));
        } else if (lector > 0) {
            icono_asig->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(16, 16));
            label_asig->setText(QString::number(lector));
        } else {
            icono_asig->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
            label_asig->setText(QStringLiteral("No"));
        }
    } catch (const ErrorBaseDatos&) {
        // The indicator stays empty; the card works all the same.
    }
}

void TFormOperarios::ActualizarTitulo()
{
    const FilaOperario* f = FilaActual();
    // The guard is named only on the cards page. With the assistant in front, or without a current
    // guard, the general title is used.
    if (Paginas->currentIndex() == 0 && f)
        setWindowTitle(QStringLiteral("Operario: %1, %2").arg(f->code).arg(f->name));
    else
        setWindowTitle(QStringLiteral("Operarios"));
}

// Moves to the first guard that matches as the user types. If nothing matches, the current guard
// stays.
void TFormOperarios::Edit_buscarChange()
{
    const QString texto = Edit_buscar->text();
    if (!Edit_buscar->isEnabled() || texto.isEmpty())
        return;
    const auto buscar = [this](const std::function<bool(const QString&)>& cumple) {
        for (int i = 0; i < arbol_operarios->topLevelItemCount(); ++i) {
            QTreeWidgetItem* it = arbol_operarios->topLevelItem(i);
            if (cumple(it->text(0))) {
                // This goes through the normal selection handler, so pending edits are stored
                // before the search moves away.
                arbol_operarios->setCurrentItem(it);
                return true;
            }
        }
        return false;
    };
    // Names that begin with the text come first: "mar" finds "Marta" even when "Ana Martín" is
    // higher in the list. Only if there is none is the text searched for inside the names.
    if (buscar([&texto](const QString& n) { return n.startsWith(texto, Qt::CaseInsensitive); }))
        return;
    // The dataset's wildcard match: the text anywhere in the name.
    buscar([&texto](const QString& n) { return n.contains(texto, Qt::CaseInsensitive); });
}

void TFormOperarios::BBuscarClick()
{
    TFormBuscar f(db_, this);
    f.tipo = 2;
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted || f.id() <= 0)
        return;
    if (!MoverAOperario(f.id()) && !check_bajas->isChecked()) {
        // A disabled guard found by the search is shown with the disabled ones.
        check_bajas->setChecked(true);
        // setChecked doesn't send clicked, so the filter is applied by hand before trying again.
        FiltrarOperarios();
        MoverAOperario(f.id());
    }
}

// ---------------------------------------------------------------- pages

void TFormOperarios::paginasFichaChange(int nueva)
{
    if (nueva == paginaFicha_)
        return;
    const int anterior = paginaFicha_;
    const auto volver = [this, anterior] {
        // Going back without a signal keeps the questions and the rights check from running a
        // second time.
        const QSignalBlocker b(paginas_ficha);
        paginas_ficha->setCurrentIndex(anterior);
    };
    if (estado_ == EstadoRegistro::Insercion) {
        if (MostrarMensaje(TextoTraducido(QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\"."))
                               + QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("¿Guardar cambios?")),
                           2, 1)
            == RespuestaMensaje::Si)
            Grabar();
        // The state is tested again because the user may have said no, or the store may have
        // failed. In both cases the insertion is still open and the page doesn't change.
        if (estado_ == EstadoRegistro::Insercion) {
            volver();
            return;
        }
    }
    // Indexed by tab position, so it must follow the order in which crearControles adds the tabs.
    // Position 0, the card, needs no right here.
    static const char* const derechos[] = {nullptr, "check_op_asignaciones", "check_op_asignaciones", "check_op_turnos",
                                           "check_op_contratos"};
    // The upper limit keeps the index inside the table. A tab added after position 4 would open
    // without a check until it has an entry and the limit is raised.
    if (nueva > 0 && nueva < 5 && !ComprobarDerecho(QString::fromLatin1(derechos[nueva]))) {
        volver();
        return;
    }
    paginaFicha_ = nueva;
}

void TFormOperarios::paginasChange(int nueva)
{
    ActualizarTitulo();
    if (nueva == 0) {
        // Saved before the reload, which may put another guard in actual_.
        const int codigo = actual_;
        CargarOperarios();
        // The reload leaves the card as it was. This call refreshes it, even when the same guard
        // is already selected.
        MoverAOperario(codigo);
        arbol_operarios->setFocus();
    } else if (nueva == 1 && pestanas) {
        pestanas->EntrarAsistente();
    }
}

// ---------------------------------------------------------------- show, close

void TFormOperarios::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // A window can be shown more than once, for example after being minimised. The first filtering
    // and the focus belong to the first time.
    if (mostrado_)
        return;
    mostrado_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // AbrirFichaOperario has already filtered and chosen its guard; in that case the list is left
    // alone.
    if (!filtrado_)
        FiltrarOperarios();
    arbol_operarios->setFocus();
    QApplication::restoreOverrideCursor();
}

// True when nothing is pending or the user agrees to lose the changes, which are then cancelled.
// Filtering, sorting and closing ask this question, whereas moving to another guard in the list
// stores the changes instead.
bool TFormOperarios::puedeSalirDeEdicion()
{
    if (estado_ == EstadoRegistro::Consulta)
        return true;
    if (MostrarMensaje(TextoTraducido(QStringLiteral("Se encuentra editando los datos de un %s.\r¿Desea salir y perder las "
                                                     "modificaciones?"))
                           .replace(QStringLiteral("%s"), QStringLiteral("operario")),
                       1, 3)
        != RespuestaMensaje::Si)
        return false;
    CancelarEdicion();
    return true;
}

void TFormOperarios::guardarOpciones()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionOperarios);
    // AbrirFichaOperario fills bajasAlGuardar with the box's initial state, so disabled guards
    // shown just for that call don't change the setting. Without it, the box is stored as it
    // stands.
    ini.escribirBool(kSeccionOperarios, QStringLiteral("check_bajas"), bajasAlGuardar.value_or(check_bajas->isChecked()));
    ini.escribirEntero(kSeccionOperarios, QStringLiteral("ComboIndices"), ComboIndices->currentIndex());
    // The constructor uses this width as the list's minimum width in the next window.
    ini.escribirEntero(kSeccionOperarios, QStringLiteral("arbol_operarios"), arbol_operarios->width());
    ini.guardar();
}

// Accepting, rejecting and Escape end here, so one check covers them. Returning early keeps the
// window open and stores nothing.
void TFormOperarios::done(int r)
{
    if (!puedeSalirDeEdicion())
        return;
    guardarOpciones();
    QDialog::done(r);
}

// ---------------------------------------------------------------- openers

void AbrirFichaOperario(int codigo, VarianteFichaOperario variante, QWidget* owner)
{
    if (variante == VarianteFichaOperario::SoloConOperario && codigo <= 0)
        return;
    if (TFormOperarios::Activa()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La ventana de operarios ya está activa.")), 1, 0);
        return;
    }
    TFormOperarios f(ConexionPrincipal(), owner);
    const bool verBajas = f.check_bajas->isChecked();
    f.bajasAlGuardar = verBajas;
    // Filtering before the window is shown sets filtrado_, so the first show keeps the guard
    // chosen below.
    f.FiltrarOperarios();
    // A guard missing from the list may be a disabled one, so those are shown and the search is
    // repeated. If it is still not found, a message says so and the window opens all the same.
    if (codigo > 0 && !f.MoverAOperario(codigo)) {
        if (!verBajas) {
            f.check_bajas->setChecked(true);
            f.FiltrarOperarios();
        }
        if (!f.MoverAOperario(codigo))
            MostrarMensaje(TextoTraducido(QStringLiteral("No se encuentra %s"))
                               .replace(QStringLiteral("%s"), TextoTraducido(QStringLiteral("el")) + QLatin1Char(' ')
                                                                  + TextoTraducido(QStringLiteral("Operario"))),
                           1, 0);
    }
    ServicioDialogos::actual().ejecutar(f);
    // Back to the box as it was, without its reaction: the call leaves the
    // stored setting alone.
    const QSignalBlocker b(f.check_bajas);
    f.check_bajas->setChecked(verBajas);
}

// Opens the general guards window. The access rule is checked first, and a second window is
// refused because the first could hold pending edits.
void AbrirVentanaOperarios(QWidget* owner)
{
    if (!ComprobarAcceso(ReglaAcceso::NoCapturador))
        return;
    if (TFormOperarios::Activa()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La ventana de operarios ya está activa.")), 1, 0);
        return;
    }
    TFormOperarios f(ConexionPrincipal(), owner);
    ServicioDialogos::actual().ejecutar(f);
}
