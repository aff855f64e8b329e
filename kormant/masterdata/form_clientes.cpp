#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/imprimir_clientes.h"
#include "kormant/masterdata/form_zonas.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/asistentes_contratos.h"
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/form_buscar.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "kormant/masterdata/pestanas_cliente.h"
#include "kormant/readers/busqueda_interfaz.h"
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
#include <QDateTime>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QItemSelectionModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

const QString kSeccionClientes = QStringLiteral("FormClientes");
const QString kEnConstruccionClientes = QStringLiteral("EN CONSTRUCCIÓN ...");
const QString kEditandoClientes =
    QStringLiteral("Se encuentra editando los datos de un %s.\r¿Desea salir y perder las modificaciones?");

TFabricaPaginaAsignaciones& FabricaAsignacionesClientes()
{
    static TFabricaPaginaAsignaciones f;
    return f;
}

// The one clients window open at a time.
QPointer<TFormClientes>& VentanaClientesAbierta()
{
    static QPointer<TFormClientes> v;
    return v;
}

QPushButton* BotonClientes(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setAutoDefault(false);
    return b;
}

QLineEdit* CampoClientes(QWidget* padre, const char* nombre, int largo)
{
    auto* e = new QLineEdit(padre);
    e->setObjectName(QString::fromLatin1(nombre));
    e->setMaxLength(largo);
    return e;
}

QWidget* PaginaEnConstruccionClientes(QWidget* padre)
{
    auto* p = new QWidget(padre);
    auto* l = new QVBoxLayout(p);
    auto* t = new QLabel(kEnConstruccionClientes, p);
    t->setObjectName(QStringLiteral("enConstruccion"));
    t->setAlignment(Qt::AlignCenter);
    l->addWidget(t);
    return p;
}

QIcon IconoClienteLista(bool baja)
{
    static QIcon iconos[2];
    QIcon& i = iconos[baja ? 1 : 0];
    if (i.isNull()) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setPen(Qt::NoPen);
        g.setBrush(baja ? QColor(170, 170, 170) : QColor(40, 110, 190));
        g.drawRect(2, 4, 12, 10);
        if (baja) {
            g.setPen(QPen(QColor(200, 0, 0), 2));
            g.drawLine(2, 14, 14, 2);
        }
        i = QIcon(p);
    }
    return i;
}

QVariant TextoONuloClientes(const QString& t)
{
    return t.trimmed().isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t.trimmed());
}

// The columns of a client's row, in the order FilaDeConsulta reads them: the
// card and its tabs from one read.
const QString kColumnasCliente = QStringLiteral("code, name, vat, address, zip, citycode, city, state, country, zone, "
                                                "tel1, tel2, fax, email, www, altcode, brcode, disabled, disdate, hascontr, "
                                                "created, comments, nopres, journeypres");

FilaCliente FilaDeConsulta(const QSqlQuery& q)
{
    FilaCliente f;
    int i = 0;
    f.code = q.value(i++).toInt();
    f.name = TextoBD(q.value(i++));
    f.vat = TextoBD(q.value(i++));
    f.address = TextoBD(q.value(i++));
    f.zip = TextoBD(q.value(i++));
    f.citycode = q.value(i++);
    f.city = TextoBD(q.value(i++));
    f.state = TextoBD(q.value(i++));
    f.country = TextoBD(q.value(i++));
    f.zone = q.value(i++);
    f.tel1 = TextoBD(q.value(i++));
    f.tel2 = TextoBD(q.value(i++));
    f.fax = TextoBD(q.value(i++));
    f.email = TextoBD(q.value(i++));
    f.www = TextoBD(q.value(i++));
    const QVariant alt = q.value(i++);
    f.altcode = alt.isNull() ? QVariant() : QVariant(TextoBD(alt));
    const QVariant br = q.value(i++);
    f.brcode = br.isNull() ? QVariant() : QVariant(TextoBD(br));
    f.disabled = BooleanoBD(q.value(i++));
    f.disdate = q.value(i++);
    f.hascontr = BooleanoBD(q.value(i++));
    f.created = q.value(i++);
    f.comments = TextoBD(q.value(i++));
    f.nopres = BooleanoBD(q.value(i++));
    f.journeypres = BooleanoBD(q.value(i++));
    return f;
}

// The list's rows (code, name, city, disabled), one column shown: the name,
// " [" + city + "]" when there is one, and the disabled picture.
class ModeloListaClientes : public TListaPorClave {
public:
    using TListaPorClave::TListaPorClave;
    QVariant data(const QModelIndex& i, int rol) const override
    {
        if (!i.isValid() || i.column() != 0 || i.row() >= rowCount())
            return {};
        switch (rol) {
        case Qt::DisplayRole: {
            QString texto = TextoBD(valor(i.row(), 1));
            const QString ciudad = TextoBD(valor(i.row(), 2));
            if (!ciudad.isEmpty())
                texto += QStringLiteral(" [") + ciudad + QLatin1Char(']');
            return texto;
        }
        case Qt::DecorationRole:
            return IconoClienteLista(BooleanoBD(valor(i.row(), 3)));
        case Qt::UserRole:
            return codigo(i.row());
        default:
            return {};
        }
    }
    // A tree view lays its rows out again at every opening of the list (a
    // far client, another order) and reads more rows then, whether it shows
    // the last ones held or not: a read the operator waits for and never
    // sees. On screen, more rows are read only once the last one held shows,
    // as the view itself asks when it is scrolled down to it.
    void fetchMore(const QModelIndex& padre) override
    {
        if (vista && vista->isVisible() && rowCount() > 0) {
            const QRect ultima = vista->visualRect(index(rowCount() - 1, 0));
            if (!ultima.isValid() || !vista->viewport()->rect().intersects(ultima))
                return;
        }
        TListaPorClave::fetchMore(padre);
    }
    QPointer<QAbstractItemView> vista;
};

// How long typing pauses before the name is asked of the database.
constexpr int kPausaBusquedaMs = 250;
// How still the list stays, while keys move it, before the card is read:
// longer than a held key's repeat, short enough not to be noticed.
constexpr int kPausaFichaMs = 200;
// How long after the list shows the contract flags are brought in step.
constexpr int kPausaContratosMs = 1000;

// The alternative codes in use, in order: one look in the index per code
// (the least one past the last found) instead of reading and sorting every
// client to drop the repeated ones.
const QString kCodigosAlternativos = QStringLiteral(
    "execute block returns (altcode type of column clients.altcode) as\n"
    "begin\n"
    "  altcode = (select min(altcode) from clients where altcode >= '');\n"
    "  while (altcode is not null) do begin\n"
    "    suspend;\n"
    "    altcode = (select min(c.altcode) from clients c where c.altcode > :altcode);\n"
    "  end\n"
    "end");

// The lists of places read on their thread, in this order.
enum { kLugarComunidades = 0, kLugarProvincias = 1, kLugarMunicipios = 2 };

// Fills a drop-down: an empty entry (`vacio`), then the rows (code, name),
// each with its code or (datoTexto) its name as data. The entry chosen
// stays chosen; one the rows no longer hold is kept (`conservar`) or gives
// way to the empty entry.
void LlenarListaClientes(QComboBox* c, const QList<std::pair<QVariant, QString>>& filas, const QString& vacio, bool datoTexto,
                         bool conservar)
{
    const QSignalBlocker b(c);
    const bool habia = c->currentIndex() > 0;
    const QVariant antes = c->currentData();
    const QString textoAntes = c->currentText();
    c->clear();
    c->addItem(vacio);
    for (const auto& [codigo, nombre] : filas)
        c->addItem(nombre, datoTexto ? QVariant(nombre) : QVariant(codigo.toInt()));
    int i = habia && antes.isValid() ? c->findData(antes) : -1;
    if (i <= 0 && habia && antes.isValid() && conservar) {
        c->addItem(textoAntes, antes);
        i = c->count() - 1;
    }
    c->setCurrentIndex(i > 0 ? i : 0);
}

}  // namespace

void RegistrarPaginaAsignacionesClientes(TFabricaPaginaAsignaciones fabrica)
{
    FabricaAsignacionesClientes() = std::move(fabrica);
}

void ActualizarClientesConContrato(QSqlDatabase db)
{
    // Run before every filtering of a list that may hold every client, so it
    // costs little at rest: only the rows whose flag is wrong are written
    // (writing each row anew left a record version per client each time), and
    // the clients with a contract are found from the contracts, through the
    // clients' key, not by asking the contracts once per client.
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("merge into clients c\nusing (select distinct client from contracts) k on c.code = k.client\n"
                                "when matched and c.hascontr is distinct from 'T' then update set hascontr = 'T'"));
    // Only the clients marked (or not marked at all) are looked at, through
    // the flag's index: the rest are right already.
    Ejecutar(db, QStringLiteral("update clients set hascontr = 'F'\nwhere (hascontr = 'T' or hascontr is null)\n"
                                "and not exists (select 1 from contracts k where k.client = clients.code)"));
    t.confirmar();
}

// ---------------------------------------------------------------- window

TFormClientes::TFormClientes(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormClientes"));
    setWindowTitle(QStringLiteral("Clientes"));
    tituloAlt_ = Configuracion().Edit_codigo_cli.isEmpty() ? QStringLiteral("Código alt.") : Configuracion().Edit_codigo_cli;
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // Sort orders, then the stored options (which may choose another).
    {
        const QSignalBlocker b1(ComboIndices), b2(check_bajas), b3(Check_contratos), b4(pestanas_ficha);
        ComboIndices->addItems({QStringLiteral("Código"), QStringLiteral("Nombre"), QStringLiteral("Fecha"),
                                QStringLiteral("Zona"), tituloAlt_});
        ComboIndices->setCurrentIndex(0);
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        RestaurarPosicionVentana(this, ini, kSeccionClientes, QSize(900, 600));
        check_bajas->setChecked(ini.leerBool(kSeccionClientes, QStringLiteral("check_bajas"), true));
        Check_contratos->setChecked(ini.leerBool(kSeccionClientes, QStringLiteral("Check_contratos"), false));
        const int orden = ini.leerEntero(kSeccionClientes, QStringLiteral("ComboIndices"), 0);
        if (orden >= 0 && orden < ComboIndices->count())
            ComboIndices->setCurrentIndex(orden);
        const int pestana = ini.leerEntero(kSeccionClientes, QStringLiteral("pestana"), 0);
        if (pestana >= 0 && pestana < pestanas_ficha->count())
            pestanas_ficha->setCurrentIndex(pestana);
    }
    l_altcode->setText(tituloAlt_);
    VentanaClientesAbierta() = this;
}

TFormClientes::~TFormClientes()
{
    // The card's tabs watch controls that are destroyed with the window: they go first.
    delete pestanasCliente;
    pestanasCliente = nullptr;
    if (VentanaClientesAbierta() == this)
        VentanaClientesAbierta() = nullptr;
}

void TFormClientes::crearControles()
{
    auto* raiz = new QVBoxLayout(this);
    paginas = new QTabWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    raiz->addWidget(paginas, 1);

    // ---- "Fichas de los Clientes": the list beside the card.
    auto* fichas = new QWidget(paginas);
    auto* hf = new QHBoxLayout(fichas);
    auto* izq = new QVBoxLayout;
    auto* filaBuscar = new QHBoxLayout;
    filaBuscar->addWidget(new QLabel(QStringLiteral("Buscar nombre"), fichas));
    Edit_buscar = CampoClientes(fichas, "Edit_buscar", 60);
    filaBuscar->addWidget(Edit_buscar, 1);
    BBuscar = BotonClientes(fichas, "BBuscar", QString());
    BBuscar->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    BBuscar->setToolTip(QStringLiteral("Buscar"));
    filaBuscar->addWidget(BBuscar);
    izq->addLayout(filaBuscar);
    auto* opciones = new QFormLayout;
    ComboIndices = new QComboBox(fichas);
    ComboIndices->setObjectName(QStringLiteral("ComboIndices"));
    opciones->addRow(QStringLiteral("Ordenado por"), ComboIndices);
    filtro_zona = new QComboBox(fichas);
    filtro_zona->setObjectName(QStringLiteral("filtro_zona"));
    opciones->addRow(QStringLiteral("Filtrar zona"), filtro_zona);
    filtro_codigo = new QComboBox(fichas);
    filtro_codigo->setObjectName(QStringLiteral("filtro_codigo"));
    opciones->addRow(QStringLiteral("Filtrar ") + tituloAlt_.toLower(), filtro_codigo);
    izq->addLayout(opciones);
    lista = new QTreeView(fichas);
    lista->setObjectName(QStringLiteral("lista"));
    lista->setHeaderHidden(true);
    lista->setRootIsDecorated(false);
    lista->setUniformRowHeights(true);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* modelo = new ModeloListaClientes(this);
    modelo->vista = lista;
    modelo_ = modelo;
    modelo_->contexto = QStringLiteral("Error en FiltrarClientes");
    lista->setModel(modelo_);
    lista->installEventFilter(this);
    izq->addWidget(lista, 1);
    label_incompleta = new QLabel(QStringLiteral("Lista incompleta: no se han podido leer todos los clientes."), fichas);
    label_incompleta->setObjectName(QStringLiteral("label_incompleta"));
    label_incompleta->setStyleSheet(QStringLiteral("color: #b00000;"));
    label_incompleta->setWordWrap(true);
    label_incompleta->hide();
    izq->addWidget(label_incompleta);
    connect(modelo_, &TListaPorClave::quedoIncompleta, label_incompleta, &QLabel::show);
    connect(modelo_, &TListaPorClave::quedoCompleta, label_incompleta, &QLabel::hide);
    // The rows before the first one held come when the list is scrolled up to
    // it; rows far from the view are let go once more have come.
    connect(lista->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { bordesLista(); });
    // The operator scrolling a list whose next screenful failed: the view
    // asks for it again once scrolled down to it (moves of the program's own
    // do not, so a link that is down is not asked at every turn).
    connect(lista->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        if (modelo_->incompleta())
            modelo_->reanudar();
    });
    connect(modelo_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (recorteProgramado_ || modelo_->rowCount() <= TListaPorClave::kMaximo)
            return;
        recorteProgramado_ = true;
        QTimer::singleShot(0, this, [this] { recortarLista(); });
    });
    busqueda_ = new TConsultaEnHilo(db_, this);
    contratos_ = new TConsultaEnHilo(db_, this);
    codigos_ = new TConsultaEnHilo(db_, this);
    lugares_ = new TConsultaEnHilo(db_, this);
    pausaBusqueda_ = new QTimer(this);
    pausaBusqueda_->setObjectName(QStringLiteral("pausaBusqueda"));
    pausaBusqueda_->setSingleShot(true);
    pausaBusqueda_->setInterval(kPausaBusquedaMs);
    connect(pausaBusqueda_, &QTimer::timeout, this, [this] { programarBusqueda(); });
    pausaFicha_ = new QTimer(this);
    pausaFicha_->setSingleShot(true);
    connect(pausaFicha_, &QTimer::timeout, this, [this] {
        // Not in the middle of the list's own repositioning (a question asked
        // while the list is being read again).
        if (sinCambioRegistro_) {
            pausaFicha_->start(kPausaFichaMs);
            return;
        }
        leerFicha();
    });
    check_bajas = new QCheckBox(QStringLiteral("Ver clientes de baja"), fichas);
    check_bajas->setObjectName(QStringLiteral("check_bajas"));
    Check_contratos = new QCheckBox(QStringLiteral("Solo clientes con contratos"), fichas);
    Check_contratos->setObjectName(QStringLiteral("Check_contratos"));
    izq->addWidget(check_bajas);
    izq->addWidget(Check_contratos);
    hf->addLayout(izq, 2);

    auto* der = new QVBoxLayout;
    paginas_ficha = new QTabWidget(fichas);
    paginas_ficha->setObjectName(QStringLiteral("paginas_ficha"));
    auto* ficha = new QWidget(paginas_ficha);
    auto* vf = new QVBoxLayout(ficha);
    auto* rejilla = new QGridLayout;
    e_code = CampoClientes(ficha, "e_code", 12);
    e_code->setReadOnly(true);
    e_name = CampoClientes(ficha, "e_name", 60);
    e_vat = CampoClientes(ficha, "e_vat", 20);
    e_address = CampoClientes(ficha, "e_address", 100);
    e_zip = CampoClientes(ficha, "e_zip", 10);
    c_citycode = new QComboBox(ficha);
    c_citycode->setObjectName(QStringLiteral("c_citycode"));
    c_state = new QComboBox(ficha);
    c_state->setObjectName(QStringLiteral("c_state"));
    c_country = new QComboBox(ficha);
    c_country->setObjectName(QStringLiteral("c_country"));
    c_zone = new QComboBox(ficha);
    c_zone->setObjectName(QStringLiteral("c_zone"));
    c_zone->installEventFilter(this);
    e_tel1 = CampoClientes(ficha, "e_tel1", 20);
    e_tel2 = CampoClientes(ficha, "e_tel2", 20);
    e_fax = CampoClientes(ficha, "e_fax", 20);
    e_email = CampoClientes(ficha, "e_email", 100);
    e_www = CampoClientes(ficha, "e_www", 100);
    c_altcode = new QComboBox(ficha);
    c_altcode->setObjectName(QStringLiteral("c_altcode"));
    c_altcode->setEditable(true);
    c_altcode->setInsertPolicy(QComboBox::NoInsert);
    // An entry from the start: a list without entries does not drop down
    // (the codes in use come later, from their thread).
    c_altcode->addItem(QString());
    e_brcode = CampoClientes(ficha, "e_brcode", 30);
    e_brcode->setReadOnly(true);
    c_disabled = new QCheckBox(QStringLiteral("De baja"), ficha);
    c_disabled->setObjectName(QStringLiteral("c_disabled"));
    l_altcode = new QLabel(ficha);
    const auto fila = [&](int r, int c, const QString& etiqueta, QWidget* w, int ancho = 1) {
        rejilla->addWidget(new QLabel(etiqueta, ficha), r, c);
        rejilla->addWidget(w, r, c + 1, 1, ancho);
    };
    fila(0, 0, QStringLiteral("Código"), e_code);
    rejilla->addWidget(l_altcode, 0, 2);
    {
        // The alternative code is free text; the button beside it explains what it is for.
        auto* filaAlt = new QHBoxLayout;
        filaAlt->setContentsMargins(0, 0, 0, 0);
        auto* BInfoCodigo = new QToolButton(ficha);
        BInfoCodigo->setObjectName(QStringLiteral("BInfoCodigo"));
        BInfoCodigo->setIcon(ficha->style()->standardIcon(QStyle::SP_MessageBoxInformation));
        BInfoCodigo->setToolTip(QStringLiteral("Información sobre los campos \"Código\""));
        filaAlt->addWidget(c_altcode, 1);
        filaAlt->addWidget(BInfoCodigo);
        rejilla->addLayout(filaAlt, 0, 3);
        connect(BInfoCodigo, &QToolButton::clicked, this, [this] { MostrarInfoCodigo(this); });
    }
    fila(1, 0, QStringLiteral("Nombre"), e_name, 3);
    fila(2, 0, QStringLiteral("CIF-NIF"), e_vat);
    fila(2, 2, QStringLiteral("Deleg."), e_brcode);
    fila(3, 0, QStringLiteral("Dirección"), e_address, 3);
    fila(4, 0, QStringLiteral("C.P."), e_zip);
    fila(4, 2, QStringLiteral("Municipio"), c_citycode);
    fila(5, 0, QStringLiteral("Provincia"), c_state);
    fila(5, 2, QStringLiteral("Com. autón."), c_country);
    fila(6, 0, QStringLiteral("Teléfono 1"), e_tel1);
    fila(6, 2, QStringLiteral("Teléfono 2"), e_tel2);
    fila(7, 0, QStringLiteral("Fax"), e_fax);
    fila(7, 2, QStringLiteral("Zona"), c_zone);
    fila(8, 0, QStringLiteral("E-mail"), e_email, 3);
    fila(9, 0, QStringLiteral("Web"), e_www, 3);
    rejilla->addWidget(c_disabled, 10, 1);
    vf->addLayout(rejilla);
    pestanasCliente = new TPestanasCliente(this, db_);
    vf->addWidget(pestanasCliente->CrearBarraEnlaces(ficha));
    pestanas_ficha = new QTabWidget(ficha);
    pestanas_ficha->setObjectName(QStringLiteral("pestanas_ficha"));
    pestanas_ficha->addTab(pestanasCliente->CrearPaginaObservaciones(pestanas_ficha), QStringLiteral("Observaciones"));
    pestanas_ficha->addTab(pestanasCliente->CrearPaginaContactos(pestanas_ficha), QStringLiteral("Contactos"));
    pestanas_ficha->addTab(pestanasCliente->CrearPaginaOpciones(pestanas_ficha), QStringLiteral("Opciones de control"));
    pestanas_ficha->addTab(pestanasCliente->CrearPaginaDocumentos(pestanas_ficha), QStringLiteral("Documentos"));
    pestanas_ficha->setTabVisible(3, EsModoDesarrollo());
    vf->addWidget(pestanas_ficha, 1);
    paginas_ficha->addTab(ficha, QStringLiteral("Ficha del cliente"));
    hojaFicha_ = ficha;
    QWidget* asignaciones = FabricaAsignacionesClientes() ? FabricaAsignacionesClientes()(this) : nullptr;
    if (!asignaciones)
        asignaciones = PaginaEnConstruccionClientes(paginas_ficha);
    paginas_ficha->addTab(asignaciones, QStringLiteral("Asignación de puntos / lectores"));
    paginaContratos = new TPaginaContratosCliente(this, db_);
    paginas_ficha->addTab(paginaContratos, QStringLiteral("Contratos"));
    der->addWidget(paginas_ficha, 1);

    auto* botones = new QHBoxLayout;
    BNuevo = BotonClientes(fichas, "BNuevo", QStringLiteral("Nuevo"));
    BGrabar = BotonClientes(fichas, "BGrabar", QStringLiteral("Confirmar"));
    BEliminar = BotonClientes(fichas, "BEliminar", QStringLiteral("Eliminar"));
    BInformes = BotonClientes(fichas, "BInformes", QStringLiteral("Informes"));
    BZonas = BotonClientes(fichas, "BZonas", QStringLiteral("Zonas"));
    BSalir = BotonClientes(fichas, "BSalir", QStringLiteral("Salir"));
    for (QPushButton* b : {BNuevo, BGrabar, BEliminar, BInformes, BZonas})
        botones->addWidget(b);
    botones->addStretch(1);
    botones->addWidget(BSalir);
    der->addLayout(botones);
    hf->addLayout(der, 5);
    paginas->addTab(fichas, QStringLiteral("Fichas de los Clientes"));
    asistenteRenovacion = new TAsistenteRenovacion(this, db_);
    paginas->addTab(asistenteRenovacion, QStringLiteral("Asistente de renovación de contratos"));
    asistenteClonacion = new TAsistenteClonacion(this, db_);
    paginas->addTab(asistenteClonacion, QStringLiteral("Asistente de clonación de contratos"));

    // ---- behaviour
    connect(lista->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex&, const QModelIndex& b) {
        if (sinCambioRegistro_)
            return;
        if (estado_ != EstadoRegistro::Consulta) {
            // Moving to another client stores the pending edits first.
            int codigo = clienteFicha_;
            if ((estado_ == EstadoRegistro::Insercion && !comprobarDuplicados()) || !grabarRegistro(codigo)) {
                sinCambioRegistro_ = true;
                lista->setCurrentIndex(b);
                sinCambioRegistro_ = false;
                return;
            }
        } else if (teclaEnCurso_ || fichaLuego_) {
            // A key, a search's answer, or a move on a window on screen: the
            // list moves now and paints, the card (its row, its pages) is read
            // on the loop's next turn. Keys in quick succession (a key held
            // down) wait for the list to stay still; until then the card is
            // not the current client's and takes no edit.
            const QModelIndex i = lista->currentIndex();
            actual_ = i.isValid() ? codigoEnFila(i.row()) : 0;
            const bool seguidas =
                teclaEnCurso_ && (pausaFicha_->isActive() || (fichaLeida_.isValid() && fichaLeida_.elapsed() < kPausaFichaMs));
            if (seguidas)
                paginas_ficha->setEnabled(false);
            pausaFicha_->start(seguidas ? kPausaFichaMs : 0);
            return;
        }
        alCambiarCliente();
    });
    for (QLineEdit* e : {e_name, e_vat, e_address, e_zip, e_tel1, e_tel2, e_fax, e_email, e_www})
        connect(e, &QLineEdit::textEdited, this, [this] { marcarEdicion(); });
    connect(e_vat, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int p = e_vat->cursorPosition();
            e_vat->setText(t.toUpper());
            e_vat->setCursorPosition(p);
        }
    });
    connect(c_altcode, &QComboBox::editTextChanged, this, [this] { marcarEdicion(); });
    connect(c_disabled, &QCheckBox::clicked, this, [this] { marcarEdicion(); });
    connect(c_zone, &QComboBox::activated, this, [this] { marcarEdicion(); });
    // A municipality fills its province and region; a province its region.
    connect(c_citycode, &QComboBox::activated, this, [this] {
        marcarEdicion();
        const int m = c_citycode->currentIndex() > 0 ? c_citycode->currentData().toInt() : 0;
        if (m <= 0) {
            // No municipality: no province or region either.
            c_state->setCurrentIndex(0);
            c_country->setCurrentIndex(0);
            return;
        }
        try {
            // Each one only when the municipality's place is known.
            const UbicacionLugar u = UbicacionCiudad(db_, m);
            const int provincia = u.nombreProvincia.isEmpty() ? -1 : c_state->findText(u.nombreProvincia);
            const int comunidad = u.nombreComunidad.isEmpty() ? -1 : c_country->findText(u.nombreComunidad);
            if (provincia > 0)
                c_state->setCurrentIndex(provincia);
            if (comunidad > 0)
                c_country->setCurrentIndex(comunidad);
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormClientes:\r") + e.texto());
        }
    });
    connect(c_state, &QComboBox::activated, this, [this] {
        marcarEdicion();
        try {
            int comunidad = 0;
            QString nombreComunidad;
            ComunidadDeProvincia(db_, c_state->currentText(), comunidad, nombreComunidad);
            if (!nombreComunidad.isEmpty())
                c_country->setCurrentIndex(std::max(0, c_country->findText(nombreComunidad)));
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormClientes:\r") + e.texto());
        }
    });
    connect(c_country, &QComboBox::activated, this, [this] { marcarEdicion(); });

    connect(Edit_buscar, &QLineEdit::textChanged, this, [this] {
        // A key at a time is no search: it waits for a pause in typing.
        busqueda_->olvidar();
        if (Edit_buscar->text().isEmpty())
            pausaBusqueda_->stop();
        else
            pausaBusqueda_->start();
    });
    connect(ComboIndices, &QComboBox::currentIndexChanged, this, [this] {
        if (abierto_)
            rellenarLista();
    });
    const auto filtrar = [this] { FiltrarClientes(); };
    connect(check_bajas, &QCheckBox::toggled, this, filtrar);
    connect(Check_contratos, &QCheckBox::toggled, this, filtrar);
    connect(filtro_zona, &QComboBox::currentIndexChanged, this, filtrar);
    connect(filtro_codigo, &QComboBox::currentIndexChanged, this, filtrar);
    connect(BNuevo, &QPushButton::clicked, this, [this] { BNuevoClick(); });
    connect(BGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BEliminarClick(); });
    connect(BBuscar, &QPushButton::clicked, this, [this] { BBuscarClick(); });
    connect(BInformes, &QPushButton::clicked, this, [this] {
        BInformes->setEnabled(false);
        ImprimirClientes(this, db_, ClienteActual());
        BInformes->setEnabled(true);
    });
    connect(BZonas, &QPushButton::clicked, this, [this] {
        AbrirVentanaZonas(this);
        try {
            cargarZonas();
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormClientes:\r") + e.texto());
        }
    });
    connect(BSalir, &QPushButton::clicked, this, [this] { reject(); });
    connect(paginas_ficha, &QTabWidget::currentChanged, this, [this](int n) { paginasFichaChange(n); });
    connect(paginas, &QTabWidget::currentChanged, this, [this](int n) { paginasChange(n); });
}

// The Delete key empties the zone of the card. Home and End go to the list's
// real first and last clients; moving up from the first row held reads the
// rows before it.
bool TFormClientes::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == lista && evento->type() == QEvent::KeyPress) {
        // What the key moves happens before the loop runs again.
        if (!teclaEnCurso_) {
            teclaEnCurso_ = true;
            QTimer::singleShot(0, this, [this] { teclaEnCurso_ = false; });
        }
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (tecla == Qt::Key_End) {
            IrAlFinal();
            return true;
        }
        if (tecla == Qt::Key_Home) {
            IrAlPrincipio();
            return true;
        }
        if ((tecla == Qt::Key_Up || tecla == Qt::Key_PageUp) && !modelo_->alPrincipio()) {
            const QModelIndex i = lista->currentIndex();
            if (!i.isValid() || i.row() < TListaPorClave::kPagina / 2) {
                const int codigo = i.isValid() ? modelo_->codigo(i.row()) : 0;
                const bool antes = sinCambioRegistro_;
                sinCambioRegistro_ = true;
                modelo_->leerAntes();
                const int fila = modelo_->filaDe(codigo);
                if (fila >= 0)
                    lista->setCurrentIndex(modelo_->index(fila, 0));
                sinCambioRegistro_ = antes;
            }
        }
    }
    if (objeto == c_zone && evento->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(evento)->key() == Qt::Key_Delete) {
        c_zone->setCurrentIndex(0);
        marcarEdicion();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

// ---------------------------------------------------------------- opening

// The zones, read once for the filter and the card. Throws ErrorBaseDatos.
void TFormClientes::cargarZonas()
{
    QList<std::pair<QVariant, QString>> zonas;
    QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name\nfrom zones\norder by name"));
    while (Siguiente(q))
        zonas.append({q.value(0), TextoBD(q.value(1))});
    LlenarListaClientes(filtro_zona, zonas, QStringLiteral("(Todas)"), false, false);
    LlenarListaClientes(c_zone, zonas, QString(), false, false);
}

// The municipalities (thousands of them in a real database), the provinces
// and the regions, read on a thread of their own; until they come each box
// holds the value of the client shown (ponerLugarFicha).
void TFormClientes::pedirLugares()
{
    lugaresPendientes_ = true;
    lugares_->pedir(
        [](QSqlDatabase c) {
            TConsultaEnHilo::Filas filas;
            const auto leer = [&](int lista, const QString& sql) {
                QSqlQuery q = EjecutarLectura(c, sql);
                while (Siguiente(q))
                    filas << QVariantList{lista, q.value(0), q.value(1)};
            };
            leer(kLugarComunidades, QStringLiteral("select code, name\nfrom countries\norder by name"));
            leer(kLugarProvincias, QStringLiteral("select code, name\nfrom states\norder by name"));
            leer(kLugarMunicipios, QStringLiteral("select code, name\nfrom cities\norder by name"));
            return filas;
        },
        [this](const TConsultaEnHilo::Filas& filas, const QString& error) {
            lugaresPendientes_ = false;
            if (!error.isEmpty()) {
                AlertaProgramacion(QStringLiteral("Error en TFormClientes.FormShow:\r") + error);
                return;
            }
            ponerLugares(filas);
        });
}

// The lists come: each box keeps what it shows, the client's value or the
// operator's choice, even one the lists do not hold.
void TFormClientes::ponerLugares(const QList<QVariantList>& filas)
{
    QList<std::pair<QVariant, QString>> listas[3];
    for (const QVariantList& f : filas) {
        const int lista = f.value(0).toInt();
        if (lista >= 0 && lista < 3)
            listas[lista].append({f.value(1), TextoBD(f.value(2))});
    }
    lugaresLeidos_ = true;
    LlenarListaClientes(c_country, listas[kLugarComunidades], QString(), true, true);
    LlenarListaClientes(c_state, listas[kLugarProvincias], QString(), true, true);
    LlenarListaClientes(c_citycode, listas[kLugarMunicipios], QString(), false, true);
}

// One place of the card. Before the lists come the box holds only the
// client's own value (as stored with the client), so that it shows and is
// stored back unchanged.
void TFormClientes::ponerLugarFicha(QComboBox* c, const QVariant& valor, const QString& texto)
{
    if (!lugaresLeidos_) {
        const QSignalBlocker b(c);
        c->clear();
        c->addItem(QString());
        if (valor.isValid())
            c->addItem(texto, valor);
        c->setCurrentIndex(c->count() - 1);
        return;
    }
    const int i = valor.isValid() ? c->findData(valor) : -1;
    c->setCurrentIndex(i > 0 ? i : 0);
}

namespace {
// The alternative codes in use; throws ErrorBaseDatos.
QStringList LeerCodigosAlternativos(QSqlDatabase db)
{
    QStringList codigos;
    QSqlQuery q = EjecutarBloqueLectura(db, kCodigosAlternativos);
    while (Siguiente(q))
        codigos << TextoBD(q.value(0));
    return codigos;
}
}  // namespace

// The alternative codes in use, for the filter and the card's list, read on
// a thread of their own (one look in the index per code: long with many
// codes and many clients).
void TFormClientes::pedirCodigosAlternativos()
{
    codigosPendientes_ = true;
    codigos_->pedir(
        [](QSqlDatabase c) {
            TConsultaEnHilo::Filas filas;
            for (const QString& codigo : LeerCodigosAlternativos(c))
                filas << QVariantList{codigo};
            return filas;
        },
        [this](const TConsultaEnHilo::Filas& filas, const QString& error) {
            codigosPendientes_ = false;
            if (!error.isEmpty()) {
                AlertaProgramacion(QStringLiteral("Error en TFormClientes.FormShow:\r") + error);
                return;
            }
            QStringList codigos;
            for (const QVariantList& f : filas)
                codigos << f.value(0).toString();
            ponerCodigosAlternativos(codigos);
        });
}

void TFormClientes::ponerCodigosAlternativos(const QStringList& codigos)
{
    {
        const QSignalBlocker b(filtro_codigo);
        const QVariant antes = filtro_codigo->currentData();
        filtro_codigo->clear();
        filtro_codigo->addItem(QStringLiteral("(Todos)"));
        for (const QString& c : codigos)
            filtro_codigo->addItem(c, c);
        const int i = filtro_codigo->findData(antes);
        filtro_codigo->setCurrentIndex(antes.isValid() && i > 0 ? i : 0);
    }
    // The card's list offers each code as it is written, once, without
    // its surrounding blanks; what the box shows (the client's code, or
    // what the operator typed or chose meanwhile) stays as it is.
    QStringList escritos;
    for (const QString& c : codigos) {
        const QString t = c.trimmed();
        if (!t.isEmpty())
            escritos << t;
    }
    escritos.removeDuplicates();
    escritos.sort();
    codigosLeidos_ = true;
    {
        const QSignalBlocker b(c_altcode);
        const QString t = c_altcode->currentText();
        c_altcode->clear();
        c_altcode->addItem(QString());
        c_altcode->addItems(escritos);
        c_altcode->setEditText(t);
    }
}

void TFormClientes::AbrirClientes()
{
    // The places and the alternative codes first, once per window: their
    // threads read them while the list is read here.
    if (!lugaresLeidos_ && !lugaresPendientes_)
        pedirLugares();
    if (!codigosLeidos_ && !codigosPendientes_)
        pedirCodigosAlternativos();
    try {
        cargarZonas();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormClientes.FormShow:\r") + e.texto());
    }
    abierto_ = true;
    FiltrarClientes();
}

void TFormClientes::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    if (abierto_ || aperturaPendiente_)
        return;
    // The window shows and paints first; its list is read on the loop's
    // next turn, and the card on the one after. A timer, not a queued call:
    // what waits in the loop (a key, a timer) comes first.
    aperturaPendiente_ = true;
    auto* t = new QTimer(this);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, this, [this, t] {
        t->deleteLater();
        abrirAlMostrar();
    });
    t->start(0);
}

void TFormClientes::abrirAlMostrar()
{
    aperturaPendiente_ = false;
    // Hidden again meanwhile: read when it shows again.
    if (abierto_ || !isVisible())
        return;
    fichaLuego_ = true;
    // Opened on a client: the options are widened for the visit before the
    // list is read, so that it is read once, already on that client.
    const bool visita = std::exchange(visita_, false);
    const int pedido = std::exchange(clientePedido_, 0);
    bool hallado = true;
    if (visita)
        avisarOcultos = false;
    if (pedido > 0) {
        hallado = clienteEnOpciones(pedido);
        if (!hallado && !check_bajas->isChecked()) {
            const QSignalBlocker b(check_bajas);
            check_bajas->setChecked(true);
            hallado = clienteEnOpciones(pedido);
        }
        if (!hallado && Check_contratos->isChecked()) {
            const QSignalBlocker b(Check_contratos);
            Check_contratos->setChecked(false);
            hallado = clienteEnOpciones(pedido);
        }
        if (hallado)
            actual_ = pedido;
    }
    AbrirClientes();
    if (visita)
        avisarOcultos = true;
    fichaLuego_ = false;
    if (!hallado)
        MostrarMensaje(QStringLiteral("No se encuentra %1").arg(QStringLiteral("el") + QLatin1Char(' ') + QStringLiteral("Cliente")), 1,
                       0);
    if (visita)
        return;
    // An empty list because of the contracts box: the box is cleared
    // (which filters again).
    if (modelo_->rowCount() == 0 && Check_contratos->isChecked())
        Check_contratos->setChecked(false);
}

// The list's options as conditions of its statement, every chosen value
// bound: never spliced into its text.
void TFormClientes::condicionesLista(QStringList& condiciones, QVariantList& valores) const
{
    if (!check_bajas->isChecked())
        condiciones << QStringLiteral("disabled is distinct from 'T'");
    // From the contracts themselves: the flag may not be in step yet.
    if (Check_contratos->isChecked())
        condiciones << QStringLiteral("exists (select 1 from contracts k where k.client = clients.code)");
    if (filtro_codigo->currentIndex() > 0) {
        condiciones << QStringLiteral("altcode = ?");
        valores << filtro_codigo->currentData().toString();
    }
    if (filtro_zona->currentIndex() > 0) {
        condiciones << QStringLiteral("zone = ?");
        valores << filtro_zona->currentData().toInt();
    }
}

// "Código", "Nombre", "Fecha" (created, name), "Zona" (zone, name) and the
// alternative code (altcode, name); the code settles ties, empty values
// first. Each has its index both ways (the schema's IX_CLIENTS_…).
DefinicionLista TFormClientes::definicionLista() const
{
    DefinicionLista d;
    d.tabla = QStringLiteral("clients");
    d.columnas = QStringList{QStringLiteral("code"), QStringLiteral("name"), QStringLiteral("city"), QStringLiteral("disabled")};
    const ColumnaOrden codigo{QStringLiteral("code"), std::numeric_limits<int>::min()};
    const ColumnaOrden nombre{QStringLiteral("name"), QString(QLatin1String(""))};
    switch (ComboIndices->currentIndex()) {
    case 1: d.orden = {nombre, codigo}; break;
    case 2: d.orden = {{QStringLiteral("created"), QDateTime(QDate(1, 1, 1), QTime(0, 0))}, nombre, codigo}; break;
    case 3: d.orden = {{QStringLiteral("zone"), std::numeric_limits<int>::min()}, nombre, codigo}; break;
    case 4: d.orden = {{QStringLiteral("altcode"), QString(QLatin1String(""))}, nombre, codigo}; break;
    default: d.orden = {codigo}; break;
    }
    condicionesLista(d.condiciones, d.valores);
    return d;
}

QString TFormClientes::ordenLista() const { return definicionLista().ordenAscendente(); }

// Opens the list with its options around the current client (else at its
// first one): only the rows around it are read. Throws ErrorBaseDatos (the
// list is then empty and says it is incomplete).
void TFormClientes::cargarClientes()
{
    label_incompleta->hide();
    ++generacionLista_;
    modelo_->definir(db_, definicionLista());
    try {
        if (actual_ <= 0 || !modelo_->abrirEn(actual_))
            modelo_->abrirAlPrincipio();
    } catch (...) {
        label_incompleta->show();
        throw;
    }
}

bool TFormClientes::ListaIncompleta() const { return modelo_->incompleta(); }

// The current client's own row, read again.
void TFormClientes::cargarFicha()
{
    hayFicha_ = false;
    if (clienteFicha_ <= 0)
        return;
    try {
        QSqlQuery q = EjecutarLectura(db_, QStringLiteral("select ") + kColumnasCliente + QStringLiteral("\nfrom clients\nwhere code = ?"),
                                      {clienteFicha_});
        if (Siguiente(q)) {
            ficha_ = FilaDeConsulta(q);
            hayFicha_ = true;
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormClientes:\r") + e.texto());
    }
}

// ---------------------------------------------------------------- list

bool TFormClientes::FiltrarClientes()
{
    if (!abierto_)
        return true;
    if (estado_ != EstadoRegistro::Consulta && !Grabar())
        return false;
    const int recordado = actual_;
    sinCambioRegistro_ = true;
    rellenarLista();
    actualizarContratosLuego();
    if (!MoverACliente(recordado) && modelo_->rowCount() > 0)
        lista->setCurrentIndex(modelo_->index(0, 0));
    sinCambioRegistro_ = false;
    // Still on the client whose card is shown (another order, another
    // option that lets it in): the card and its pages stay as they are.
    const QModelIndex i = lista->currentIndex();
    const int nuevo = i.isValid() ? codigoEnFila(i.row()) : 0;
    if (nuevo > 0 && nuevo == clienteFicha_ && FilaActual() && estado_ == EstadoRegistro::Consulta && !pausaFicha_->isActive())
        actual_ = nuevo;
    else if (nuevo == 0 && modelo_->rowCount() == 0 && modelo_->incompleta())
        // The list could not be read: the client stays the current one (and
        // its card stays), so that the next read opens the list on it.
        actual_ = recordado;
    else
        alCambiarCliente();

    const bool hayFiltro = !check_bajas->isChecked() || Check_contratos->isChecked() || filtro_codigo->currentIndex() > 0
                           || filtro_zona->currentIndex() > 0;
    if (modelo_->rowCount() == 0 && !modelo_->incompleta() && hayFiltro && avisarOcultos) {
        qint64 generador = 0;
        try {
            generador = ValorGenerador(db_, QStringLiteral("GEN_CLIENTS_ID"));
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
        }
        if (generador > 1)
            MostrarMensaje(QStringLiteral("Todos los %s están ocultos debido a los filtros establecidos.\rDesactive alguna "
                                          "de las opciones de filtrado para hacerlos visibles.")
                               .replace(QStringLiteral("%s"), QStringLiteral("clientes")),
                           0, 0);
    }
    return true;
}

// The list read again with its options and order, back on the current
// client when it is still listed.
void TFormClientes::rellenarLista()
{
    const bool antes = sinCambioRegistro_;
    sinCambioRegistro_ = true;
    try {
        cargarClientes();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
    }
    if (!antes && !MoverACliente(actual_) && modelo_->rowCount() > 0)
        lista->setCurrentIndex(modelo_->index(0, 0));
    sinCambioRegistro_ = antes;
}

// The contract flags (the reports and the other programs read them) brought
// in step on a thread of their own, once the list and the card have been
// read: neither waits for them.
void TFormClientes::actualizarContratosLuego()
{
    QTimer::singleShot(kPausaContratosMs, this, [this] {
        contratos_->pedir(
            [](QSqlDatabase c) {
                ActualizarClientesConContrato(c);
                return TConsultaEnHilo::Filas{};
            },
            [](const TConsultaEnHilo::Filas&, const QString& error) {
                if (!error.isEmpty())
                    AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + error);
            });
    });
}

int TFormClientes::codigoEnFila(int fila) const { return modelo_->codigo(fila); }

// The client's row in the list: among the rows held, else, when the list
// has it at all, the rows around it read in their place.
int TFormClientes::filaDeCliente(int codigo)
{
    if (codigo <= 0)
        return -1;
    const int fila = modelo_->filaDe(codigo);
    if (fila >= 0)
        return fila;
    const bool antes = sinCambioRegistro_;
    sinCambioRegistro_ = true;
    bool listado = false;
    try {
        listado = modelo_->abrirEn(codigo);
    } catch (const ErrorBaseDatos& e) {
        label_incompleta->show();
        AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
    }
    sinCambioRegistro_ = antes;
    return listado ? modelo_->filaDe(codigo) : -1;
}

bool TFormClientes::MoverACliente(int codigo)
{
    const int fila = filaDeCliente(codigo);
    if (fila < 0)
        return false;
    // On screen the list moves and paints first: the card follows on the
    // loop's next turn. A window not shown reads it at once.
    const bool antes = fichaLuego_;
    fichaLuego_ = antes || isVisible();
    lista->setCurrentIndex(modelo_->index(fila, 0));
    fichaLuego_ = antes;
    lista->scrollTo(lista->currentIndex());
    return true;
}

void TFormClientes::IrAlPrincipio()
{
    // Moving to another client stores the pending edits first.
    if (estado_ != EstadoRegistro::Consulta) {
        int codigo = clienteFicha_;
        if ((estado_ == EstadoRegistro::Insercion && !comprobarDuplicados()) || !grabarRegistro(codigo))
            return;
    }
    // A list whose read failed is read again, even when it holds its first row.
    if (!modelo_->alPrincipio() || modelo_->incompleta()) {
        const bool antes = sinCambioRegistro_;
        sinCambioRegistro_ = true;
        try {
            modelo_->abrirAlPrincipio();
        } catch (const ErrorBaseDatos& e) {
            label_incompleta->show();
            AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
        }
        sinCambioRegistro_ = antes;
    }
    if (modelo_->rowCount() > 0) {
        lista->setCurrentIndex(modelo_->index(0, 0));
        lista->scrollToTop();
    }
}

void TFormClientes::IrAlFinal()
{
    // Moving to another client stores the pending edits first.
    if (estado_ != EstadoRegistro::Consulta) {
        int codigo = clienteFicha_;
        if ((estado_ == EstadoRegistro::Insercion && !comprobarDuplicados()) || !grabarRegistro(codigo))
            return;
    }
    if (!modelo_->alFinal() || modelo_->incompleta()) {
        const bool antes = sinCambioRegistro_;
        sinCambioRegistro_ = true;
        try {
            modelo_->abrirAlFinal();
        } catch (const ErrorBaseDatos& e) {
            label_incompleta->show();
            AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
        }
        sinCambioRegistro_ = antes;
    }
    if (modelo_->rowCount() > 0) {
        lista->setCurrentIndex(modelo_->index(modelo_->rowCount() - 1, 0));
        lista->scrollToBottom();
    }
}

// Scrolled up to the first row held: the rows before it come, the view
// staying on the rows it showed.
void TFormClientes::bordesLista()
{
    QScrollBar* barra = lista->verticalScrollBar();
    if (barra->value() != barra->minimum() || modelo_->alPrincipio() || modelo_->rowCount() == 0)
        return;
    const int arriba = modelo_->codigo(std::max(0, lista->indexAt(QPoint(1, 1)).row()));
    const bool antes = sinCambioRegistro_;
    sinCambioRegistro_ = true;
    if (modelo_->leerAntes() > 0) {
        const int fila = modelo_->filaDe(arriba);
        if (fila >= 0)
            lista->scrollTo(modelo_->index(fila, 0), QAbstractItemView::PositionAtTop);
    }
    sinCambioRegistro_ = antes;
}

// Lets go of the rows far from the view and from the current client, so
// that the list holds what is shown, not how far the operator scrolled.
void TFormClientes::recortarLista()
{
    recorteProgramado_ = false;
    const int n = modelo_->rowCount();
    if (n <= TListaPorClave::kMaximo)
        return;
    const QModelIndex primera = lista->indexAt(QPoint(1, 1));
    const QModelIndex ultima = lista->indexAt(QPoint(1, lista->viewport()->height() - 2));
    const int actual = lista->currentIndex().isValid() ? lista->currentIndex().row() : -1;
    int desde = primera.isValid() ? primera.row() : 0;
    int hasta = ultima.isValid() ? ultima.row() : n - 1;
    if (actual >= 0) {
        desde = std::min(desde, actual);
        hasta = std::max(hasta, actual);
    }
    desde = std::max(0, desde - TListaPorClave::kPagina);
    hasta = std::min(n - 1, hasta + TListaPorClave::kPagina);
    if (desde == 0 && hasta == n - 1)
        return;
    const int arriba = primera.isValid() ? modelo_->codigo(primera.row()) : 0;
    const bool antes = sinCambioRegistro_;
    sinCambioRegistro_ = true;
    modelo_->soltar(desde, hasta);
    const int fila = modelo_->filaDe(arriba);
    if (fila >= 0)
        lista->scrollTo(modelo_->index(fila, 0), QAbstractItemView::PositionAtTop);
    sinCambioRegistro_ = antes;
}

bool TFormClientes::ClienteListado(int codigo) const { return abierto_ && clienteEnOpciones(codigo); }

void TFormClientes::AbrirEnCliente(int codigo)
{
    if (abierto_)
        return;
    visita_ = true;
    clientePedido_ = std::max(codigo, 0);
}

bool TFormClientes::clienteEnOpciones(int codigo) const
{
    if (codigo <= 0)
        return false;
    QStringList condiciones{QStringLiteral("code = ?")};
    QVariantList valores{codigo};
    condicionesLista(condiciones, valores);
    try {
        return ValorUnico(db_, QStringLiteral("select count(*)\nfrom clients\nwhere ") + condiciones.join(QStringLiteral(" and ")), valores)
                   .toInt()
               > 0;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
        return false;
    }
}

QList<int> TFormClientes::ClientesListados() const
{
    QList<int> r;
    if (!abierto_)
        return r;
    const DefinicionLista d = definicionLista();
    try {
        QSqlQuery q = Ejecutar(db_, d.consulta() + QStringLiteral("\norder by ") + d.ordenAscendente(), d.valores);
        while (Siguiente(q))
            r << q.value(0).toInt();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
    }
    return r;
}

int TFormClientes::ClienteActual() const { return estado_ == EstadoRegistro::Insercion ? 0 : actual_; }

int TFormClientes::ClienteFicha() const { return estado_ == EstadoRegistro::Insercion ? 0 : clienteFicha_; }

bool TFormClientes::FichaPendiente() const { return pausaFicha_->isActive(); }

const FilaCliente* TFormClientes::FilaActual() const
{
    return hayFicha_ && clienteFicha_ > 0 && ficha_.code == clienteFicha_ ? &ficha_ : nullptr;
}

// The database finds the first client, in the list's order and among those
// its options let in, whose name begins with the text (through the index of
// the names in capitals), else contains it: the two statements, each for one
// client, with the same values.
QStringList TFormClientes::sentenciasBusqueda(const QString& texto, QVariantList& valores) const
{
    QStringList r;
    QStringList condiciones;
    condicionesLista(condiciones, valores);
    valores << texto;
    for (const bool alPrincipio : {true, false}) {
        QStringList c = condiciones;
        c << (alPrincipio ? QStringLiteral("upper(name) starting with upper(cast(? as varchar(60)))")
                          : QStringLiteral("upper(name) containing upper(cast(? as varchar(60)))"));
        r << QStringLiteral("select code\nfrom clients\nwhere ") + c.join(QStringLiteral(" and ")) + QStringLiteral("\norder by ")
                 + ordenLista() + QStringLiteral("\nrows 1");
    }
    return r;
}

void TFormClientes::Edit_buscarChange()
{
    pausaBusqueda_->stop();
    busqueda_->olvidar();
    const QString t = Edit_buscar->text();
    if (t.isEmpty())
        return;
    QVariantList valores;
    for (const QString& sql : sentenciasBusqueda(t, valores)) {
        try {
            const QVariant codigo = ValorUnico(db_, sql, valores);
            if (codigo.isValid() && !codigo.isNull()) {
                MoverACliente(codigo.toInt());
                return;
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en Edit_buscarChange:\r") + e.texto());
            return;
        }
    }
}

// The name typed, asked on the search's own thread; the list moves when the
// answer comes, if nothing was typed since.
void TFormClientes::programarBusqueda()
{
    const QString t = Edit_buscar->text();
    if (t.isEmpty() || !abierto_)
        return;
    QVariantList valores;
    const QStringList sentencias = sentenciasBusqueda(t, valores);
    // The client found and the list's rows around it come from the thread:
    // the window only puts them in place, when its list is still the one
    // they were read for.
    const DefinicionLista definicion = modelo_->definicion();
    const quint64 generacion = generacionLista_;
    auto tramo = std::make_shared<std::optional<TramoLista>>();
    busqueda_->pedir(
        [sentencias, valores, definicion, tramo](QSqlDatabase c) {
            for (const QString& sql : sentencias) {
                QSqlQuery q = EjecutarLectura(c, sql, valores);
                if (Siguiente(q)) {
                    const int codigo = q.value(0).toInt();
                    q.finish();
                    *tramo = TListaPorClave::LeerAlrededor(c, definicion, codigo);
                    return TConsultaEnHilo::Filas{QVariantList{codigo}};
                }
            }
            return TConsultaEnHilo::Filas{};
        },
        [this, tramo, generacion](const TConsultaEnHilo::Filas& filas, const QString& error) {
            if (!error.isEmpty()) {
                AlertaProgramacion(QStringLiteral("Error en Edit_buscarChange:\r") + error, busqueda_->fallo());
                return;
            }
            if (filas.isEmpty())
                return;
            const int codigo = filas.first().value(0).toInt();
            if (generacion == generacionLista_ && *tramo && modelo_->filaDe(codigo) < 0) {
                const bool antes = sinCambioRegistro_;
                sinCambioRegistro_ = true;
                modelo_->poner(std::move(**tramo));
                sinCambioRegistro_ = antes;
            }
            fichaLuego_ = true;
            MoverACliente(codigo);
            fichaLuego_ = false;
            fichaDeBusqueda_ = pausaFicha_->isActive();
        });
}

bool TFormClientes::BusquedaPendiente() const
{
    return pausaBusqueda_->isActive() || busqueda_->pendiente() || (fichaDeBusqueda_ && pausaFicha_->isActive());
}

void TFormClientes::alCambiarCliente()
{
    const QModelIndex i = lista->currentIndex();
    actual_ = i.isValid() ? codigoEnFila(i.row()) : 0;
    estado_ = EstadoRegistro::Consulta;
    if (fichaLuego_) {
        // The list paints first; its card comes on the loop's next turn.
        pausaFicha_->start(0);
        return;
    }
    leerFicha();
}

// The card (its row and, through clienteCambiado, its pages) read for the
// list's current client.
void TFormClientes::leerFicha()
{
    pausaFicha_->stop();
    fichaDeBusqueda_ = false;
    paginas_ficha->setEnabled(true);
    clienteFicha_ = actual_;
    cargarFicha();
    const FilaCliente* f = FilaActual();
    mostrarFicha(f);
    antes_baja_ = f && f->disabled;
    ajustarFichaEditable();
    ponerTitulo(false);
    emit clienteCambiado(ClienteActual());
    fichaLeida_.start();
}

void TFormClientes::ponerTitulo(bool cambioPagina)
{
    const FilaCliente* f = estado_ == EstadoRegistro::Insercion ? nullptr : FilaActual();
    if (!f) {
        setWindowTitle(QStringLiteral("Clientes"));
        return;
    }
    if (cambioPagina)
        setWindowTitle(paginas->currentIndex() == 0 ? QStringLiteral("Cliente: ") + QString::number(f->code) + QStringLiteral(", ") + f->name
                                                     : QStringLiteral("Clientes"));
    else
        setWindowTitle(QStringLiteral("Cliente") + QStringLiteral(" - ") + f->name);
}

void TFormClientes::mostrarFicha(const FilaCliente* f)
{
    cargandoFicha_ = true;
    const FilaCliente vacia;
    const FilaCliente& d = f ? *f : vacia;
    e_code->setText(d.code > 0 ? QString::number(d.code) : QString());
    e_name->setText(d.name);
    e_vat->setText(d.vat);
    e_address->setText(d.address);
    e_zip->setText(d.zip);
    const int m = d.citycode.isNull() ? 0 : d.citycode.toInt();
    ponerLugarFicha(c_citycode, m > 0 ? QVariant(m) : QVariant(), d.city);
    ponerLugarFicha(c_state, d.state.isEmpty() ? QVariant() : QVariant(d.state), d.state);
    ponerLugarFicha(c_country, d.country.isEmpty() ? QVariant() : QVariant(d.country), d.country);
    const int iz = d.zone.isNull() ? -1 : c_zone->findData(d.zone.toInt());
    c_zone->setCurrentIndex(iz > 0 ? iz : 0);
    e_tel1->setText(d.tel1);
    e_tel2->setText(d.tel2);
    e_fax->setText(d.fax);
    e_email->setText(d.email);
    e_www->setText(d.www);
    // Before the codes in use come the list holds only the client's own.
    const QString alt = d.altcode.toString();
    if (!codigosLeidos_) {
        const QSignalBlocker b(c_altcode);
        c_altcode->clear();
        c_altcode->addItem(QString());
        if (!alt.trimmed().isEmpty())
            c_altcode->addItem(alt.trimmed());
    }
    c_altcode->setEditText(alt);
    e_brcode->setText(d.brcode.toString());
    c_disabled->setChecked(d.disabled);
    if (pestanasCliente)
        pestanasCliente->Mostrar(f);
    cargandoFicha_ = false;
}

void TFormClientes::MarcarEdicion() { marcarEdicion(); }

bool TFormClientes::fichaEditable() const
{
    return estado_ == EstadoRegistro::Insercion || clienteFicha_ <= 0 || FilaActual();
}

void TFormClientes::ajustarFichaEditable() { hojaFicha_->setEnabled(fichaEditable()); }

void TFormClientes::marcarEdicion()
{
    if (cargandoFicha_ || estado_ != EstadoRegistro::Consulta)
        return;
    // A card not read (its read failed) takes no edit: the client is read
    // again when the list comes back to it.
    if (!fichaEditable())
        return;
    if (pausaFicha_->isActive()) {
        // An edit of a card the list has moved away from: it is that
        // client's, and the list goes back to it.
        pausaFicha_->stop();
        paginas_ficha->setEnabled(true);
        const bool antes = sinCambioRegistro_;
        sinCambioRegistro_ = true;
        if (!MoverACliente(clienteFicha_))
            lista->setCurrentIndex(QModelIndex());
        sinCambioRegistro_ = antes;
        actual_ = clienteFicha_;
    }
    // Typing on an empty list starts a new client.
    estado_ = clienteFicha_ > 0 ? EstadoRegistro::Edicion : EstadoRegistro::Insercion;
}

// ---------------------------------------------------------------- editing

void TFormClientes::BNuevoClick()
{
    if (estado_ == EstadoRegistro::Insercion)
        return;
    if (pausaFicha_->isActive())
        alCambiarCliente();
    if (estado_ == EstadoRegistro::Edicion) {
        int codigo = clienteFicha_;
        if (!grabarRegistro(codigo))
            return;
    }
    estado_ = EstadoRegistro::Insercion;
    mostrarFicha(nullptr);
    antes_baja_ = false;
    ajustarFichaEditable();
    {
        const QSignalBlocker b(paginas);
        paginas->setCurrentIndex(0);
    }
    paginas_ficha->setCurrentIndex(0);
    setWindowTitle(QStringLiteral("Clientes"));
    e_name->setFocus();
    emit clienteCambiado(0);
}

void TFormClientes::CancelarEdicion()
{
    if (estado_ == EstadoRegistro::Consulta)
        return;
    estado_ = EstadoRegistro::Consulta;
    const FilaCliente* f = FilaActual();
    mostrarFicha(f);
    antes_baja_ = f && f->disabled;
    ajustarFichaEditable();
    ponerTitulo(false);
}

// Only on creation: a name or tax number already in use is allowed once the
// user agrees.
bool TFormClientes::comprobarDuplicados()
{
    // Duplicates are allowed once the user agrees; only looked for on creation.
    const struct {
        QString columna, valor, texto;
    } duplicados[] = {
        {QStringLiteral("name"), e_name->text().trimmed(), QStringLiteral("Ya existe un cliente con ese nombre.\rCliente: ")},
        {QStringLiteral("vat"), e_vat->text().trimmed(), QStringLiteral("Ya existe un cliente con ese NIF.\rCliente: ")},
    };
    for (const auto& d : duplicados) {
        if (d.valor.isEmpty())
            continue;
        try {
            const QVariant otro =
                ValorUnico(db_, QStringLiteral("select code\nfrom clients\nwhere ") + d.columna + QStringLiteral(" = ?"), {d.valor});
            if (otro.isValid() && !otro.isNull()
                && MostrarMensaje(d.texto + QString::number(otro.toInt()) + QStringLiteral("\r") + QStringLiteral("¿Continuar?"), 1, 1)
                       != RespuestaMensaje::Si)
                return false;
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(e.texto());
            return false;
        }
    }
    return true;
}

bool TFormClientes::Grabar()
{
    if (estado_ == EstadoRegistro::Consulta)
        return true;
    if (estado_ == EstadoRegistro::Insercion && !comprobarDuplicados())
        return false;
    int codigo = clienteFicha_;
    sinCambioRegistro_ = true;
    if (!grabarRegistro(codigo)) {
        sinCambioRegistro_ = false;
        return false;
    }
    try {
        cargarZonas();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en FiltrarClientes:\r") + e.texto());
    }
    actual_ = codigo;
    rellenarLista();
    if (!MoverACliente(codigo))
        lista->setCurrentIndex(QModelIndex());
    sinCambioRegistro_ = false;
    // The stored client stays current even when the options hide it.
    estado_ = EstadoRegistro::Consulta;
    leerFicha();
    return true;
}

// Writes the card's row (the rules before a client is stored); false leaves
// the record in edit or insert.
bool TFormClientes::grabarRegistro(int& codigo)
{
    const QString nombre = e_name->text().trimmed();
    if (nombre.isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Debe introducir un nombre identificativo")), 1, 0);
        {
            const QSignalBlocker b(paginas), b2(paginas_ficha);
            paginas->setCurrentIndex(0);
            paginas_ficha->setCurrentIndex(0);
            paginaFicha_ = 0;
            paginaExterna_ = 0;
        }
        e_name->setFocus();
        return false;
    }
    const bool nuevo = estado_ == EstadoRegistro::Insercion;
    const bool baja = c_disabled->isChecked();
    const bool pasaABaja = baja && (nuevo || !antes_baja_);
    const bool recuperado = !nuevo && !baja && antes_baja_;
    const FilaCliente* previa = FilaActual();
    QVariant disdate = previa && !nuevo ? previa->disdate : QVariant();
    if (pasaABaja)
        disdate = QDateTime::currentDateTime();
    else if (!baja)
        disdate = QVariant();
    if (disdate.isNull() || !disdate.isValid())
        disdate = QVariant(QMetaType(QMetaType::QDateTime));
    const int municipio = c_citycode->currentIndex() > 0 ? c_citycode->currentData().toInt() : 0;
    const QVariant zona = c_zone->currentIndex() > 0 ? QVariant(c_zone->currentData().toInt()) : QVariant(QMetaType(QMetaType::Int));
    const QString ciudad = municipio > 0 ? c_citycode->currentText() : QString();
    bool conContratos = false;
    try {
        if (!nuevo)
            conContratos = ValorUnico(db_, QStringLiteral("select count(*) from contracts where client = ?"), {codigo}).toInt() > 0;
        const QVariantList valores{nombre,
                                   e_vat->text().trimmed().toUpper(),
                                   e_address->text(),
                                   e_zip->text(),
                                   municipio > 0 ? QVariant(municipio) : QVariant(QMetaType(QMetaType::Int)),
                                   ciudad,
                                   c_state->currentText(),
                                   c_country->currentText(),
                                   zona,
                                   e_tel1->text(),
                                   e_tel2->text(),
                                   e_fax->text(),
                                   e_email->text(),
                                   e_www->text(),
                                   TextoONuloClientes(c_altcode->currentText()),
                                   baja ? QStringLiteral("T") : QStringLiteral("F"),
                                   disdate,
                                   conContratos ? QStringLiteral("T") : QStringLiteral("F")};
        Transaccion t(db_);
        if (nuevo) {
            // The key comes back from the insert itself: another user may take
            // the generator's next value at the same moment.
            QSqlQuery q = Ejecutar(db_,
                                   QStringLiteral("insert into clients (name, vat, address, zip, citycode, city, state, country, "
                                                  "zone, tel1, tel2, fax, email, www, altcode, disabled, disdate, hascontr)\n"
                                                  "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\nreturning code"),
                                   valores);
            codigo = Siguiente(q) ? q.value(0).toInt() : 0;
            q.finish();
            if (codigo <= 0)
                throw ErrorBaseDatos(QStringLiteral("La base de datos no ha devuelto el código del cliente."));
        } else {
            QVariantList v = valores;
            v << codigo;
            Ejecutar(db_,
                     QStringLiteral("update clients set name = ?, vat = ?, address = ?, zip = ?, citycode = ?, city = ?, "
                                    "state = ?, country = ?, zone = ?, tel1 = ?, tel2 = ?, fax = ?, email = ?, www = ?, "
                                    "altcode = ?, disabled = ?, disdate = ?, hascontr = ?\nwhere code = ?"),
                     v);
        }
        // The remarks and the control options go with the row.
        if (pestanasCliente)
            pestanasCliente->Grabar(db_, codigo);
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
        return false;
    }
    // A code given or taken away may change the codes in use.
    const QString altAntes = previa && !nuevo ? previa->altcode.toString().trimmed() : QString();
    if (altAntes != c_altcode->currentText().trimmed())
        pedirCodigosAlternativos();

    // The log and the notices follow the stored row, never a failed one.
    const QString quien = QString::number(codigo) + QStringLiteral(" - ") + nombre;
    try {
        if (nuevo) {
            QString linea = QStringLiteral("Creado: ") + quien;
            QSqlQuery a = Ejecutar(db_, QStringLiteral("select button, reader, dtini\nfrom assigns\nwhere client = ?\norder by dtini"),
                                   {codigo});
            bool alguna = false;
            while (Siguiente(a)) {
                alguna = true;
                const QString desde = a.value(2).toDate().toString(QStringLiteral("dd/MM/yyyy"));
                if (a.value(0).toLongLong() > 0)
                    linea += QStringLiteral(" -> Punto: ") + QString::number(a.value(0).toLongLong()) + QStringLiteral(" desde ") + desde;
                else
                    linea += QStringLiteral(" -> Lector: ") + QString::number(a.value(1).toInt()) + QStringLiteral(" desde ") + desde;
            }
            if (!alguna)
                linea += QStringLiteral(" -> Sin asignaciones");
            GuardarRegistroCliente(linea);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en tClientesAfterPost.GuardarRegistroCliente:\r") + QString::fromUtf8(e.what()));
    }
    if (pasaABaja) {
        GuardarRegistroCliente(QStringLiteral("Baja: ") + quien);
        if (!nuevo)
            MostrarMensaje(QStringLiteral("Ha decidido dar de baja este %1.\r\rSi va a usar este punto o lector en otro %1 debe "
                                          "crear una nueva asignación\ra partir de la fecha en que realice el cambio.\rNo debe "
                                          "borrar la asignación actual, si no que debe crear una nueva a partir\rde la fecha "
                                          "del cambio.")
                               .arg(QStringLiteral("cliente")),
                           0, 0);
    } else if (recuperado) {
        GuardarRegistroCliente(QStringLiteral("Recuperado: ") + quien);
    }
    if ((!conContratos && Check_contratos->isChecked()) || (baja && !check_bajas->isChecked()))
        MostrarMensaje(QStringLiteral("El cliente quedará oculto debido al filtro establecido."), 1, 0);
    estado_ = EstadoRegistro::Consulta;
    return true;
}

void TFormClientes::BEliminarClick()
{
    // The card catches up with the list before anything is asked of it.
    if (pausaFicha_->isActive())
        alCambiarCliente();
    if (estado_ != EstadoRegistro::Consulta) {
        if (MostrarMensaje(QString(kEditandoClientes).replace(QStringLiteral("%s"), QStringLiteral("cliente")), 1, 1)
            == RespuestaMensaje::Si) {
            CancelarEdicion();
            return;
        }
    }
    const FilaCliente* f = FilaActual();
    if (!f || estado_ == EstadoRegistro::Insercion)
        return;   // nothing stored to disable or delete
    const int codigo = f->code;
    const QString quien = QString::number(codigo) + QStringLiteral(" - ") + f->name;
    const bool conCodigoAlt = !f->altcode.toString().trimmed().isEmpty();
    TFormAlarmaEliminacion alarma(this);
    alarma.tipo = 1;
    const int r = ServicioDialogos::actual().ejecutar(alarma);
    if (r == TFormAlarmaEliminacion::kNada)
        return;
    if (r == TFormAlarmaEliminacion::kBorrar) {
        if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 1, 3) != RespuestaMensaje::Si)
            return;
        try {
            Transaccion t(db_);
            Ejecutar(db_, QStringLiteral("delete from clients where code = ?"), {codigo});
            t.confirmar();
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(e.texto());
            return;
        }
        GuardarRegistroCliente(QStringLiteral("Eliminado: ") + quien);
        if (conCodigoAlt)
            pedirCodigosAlternativos();
        estado_ = EstadoRegistro::Consulta;
        actual_ = 0;
        FiltrarClientes();
        return;
    }
    // Disabling is the answer also when the warning is closed without a button.
    if (estado_ == EstadoRegistro::Consulta)
        estado_ = EstadoRegistro::Edicion;
    c_disabled->setChecked(true);
    if (!Grabar())
        CancelarEdicion();
}

void TFormClientes::BBuscarClick()
{
    TFormBuscar f(db_, this);
    f.tipo = 1;
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted && f.id() > 0)
        MoverACliente(f.id());
}

// ---------------------------------------------------------------- pages

void TFormClientes::paginasFichaChange(int nueva)
{
    const int anterior = paginaFicha_;
    const auto volver = [this, anterior] {
        const QSignalBlocker b(paginas_ficha);
        paginas_ficha->setCurrentIndex(anterior);
    };
    if (estado_ == EstadoRegistro::Insercion) {
        if (MostrarMensaje(QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\".") + QStringLiteral("\r\r")
                               + QStringLiteral("¿Guardar cambios?"),
                           2, 1)
            == RespuestaMensaje::Si)
            Grabar();
        if (estado_ == EstadoRegistro::Insercion) {
            volver();
            return;
        }
    }
    if ((nueva == 1 && !ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        || (nueva == 2 && !ComprobarDerecho(QStringLiteral("check_op_contratos")))) {
        volver();
        return;
    }
    paginaFicha_ = nueva;
}

void TFormClientes::paginasChange(int nueva)
{
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos"))) {
        const QSignalBlocker b(paginas);
        paginas->setCurrentIndex(paginaExterna_);
        return;
    }
    paginaExterna_ = nueva;
    ponerTitulo(true);
    if (nueva == 0)
        paginaContratos->Recargar();
    else if (nueva == 1)
        asistenteRenovacion->Entrar();
    else if (nueva == 2)
        asistenteClonacion->Entrar();
}

// ---------------------------------------------------------------- closing

void TFormClientes::FijarOpcionesGuardadas(bool verBajas, bool soloContratos)
{
    fijadas_ = true;
    bajasGuardadas_ = verBajas;
    contratosGuardados_ = soloContratos;
}

void TFormClientes::guardarOpciones()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionClientes, true);
    ini.escribirBool(kSeccionClientes, QStringLiteral("check_bajas"), fijadas_ ? bajasGuardadas_ : check_bajas->isChecked());
    ini.escribirBool(kSeccionClientes, QStringLiteral("Check_contratos"),
                     fijadas_ ? contratosGuardados_ : Check_contratos->isChecked());
    ini.escribirEntero(kSeccionClientes, QStringLiteral("ComboIndices"), ComboIndices->currentIndex());
    ini.escribirEntero(kSeccionClientes, QStringLiteral("pestana"), pestanas_ficha->currentIndex());
    ini.guardar();
}

bool TFormClientes::puedeSalirDeEdicion()
{
    if (estado_ == EstadoRegistro::Consulta)
        return true;
    if (MostrarMensaje(QString(kEditandoClientes).replace(QStringLiteral("%s"), QStringLiteral("cliente")), 1, 1)
        != RespuestaMensaje::Si)
        return false;
    CancelarEdicion();
    return true;
}

void TFormClientes::done(int r)
{
    if (!puedeSalirDeEdicion())
        return;
    guardarOpciones();
    QDialog::done(r);
}

// ---------------------------------------------------------------- entry points

void AbrirFichaCliente(int codigo, VarianteFichaCliente variante, QWidget* owner)
{
    if (codigo <= 0 && variante == VarianteFichaCliente::SoloConCliente)
        return;
    if (VentanaClientesAbierta()) {
        MostrarMensaje(QStringLiteral("La ventana de clientes ya está activa."), 1, 0);
        return;
    }
    if (!owner)
        owner = QApplication::activeModalWidget();
    TFormClientes f(ConexionPrincipal(), owner);
    const bool bajas = f.check_bajas->isChecked();
    const bool contratos = f.Check_contratos->isChecked();
    // Whatever the positioning ticks is for this visit only.
    f.FijarOpcionesGuardadas(bajas, contratos);
    // Read as on any window shown: the list on the loop's turn after it
    // shows, already on the client, and its card on the next.
    f.AbrirEnCliente(codigo);
    ServicioDialogos::actual().ejecutar(f);
    {
        const QSignalBlocker b1(f.check_bajas), b2(f.Check_contratos);
        f.check_bajas->setChecked(bajas);
        f.Check_contratos->setChecked(contratos);
    }
}

void AbrirVentanaClientes(QWidget* owner)
{
    if (!ComprobarAcceso(ReglaAcceso::NoCapturador))
        return;
    if (VentanaClientesAbierta()) {
        MostrarMensaje(QStringLiteral("La ventana de clientes ya está activa."), 1, 0);
        return;
    }
    TFormClientes f(ConexionPrincipal(), owner);
    ServicioDialogos::actual().ejecutar(f);
}
