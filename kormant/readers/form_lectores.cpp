/*
 * Maintains the table of readers and operates the reader that is connected. AbrirLectores loads
 * the rows into filas_ and the tree in the same order, and CargarFila shows one of them. A change
 * goes into the copy edicion_ while estado_ tells browsing, editing and inserting apart, until
 * BAceptarClick writes it and reloads the list. The reader buttons pass their action to
 * EjecutarBotonLector, which opens the link, finds out what is connected, runs the action and
 * closes the link again. These steps share the globals conexion_udp, tabla_roms, serie_in and
 * serie_out, so the buttons must run one after another, not nested.
 */
#include "kormant/readers/form_lectores.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/form_admin_huellas.h"
#include "kormant/readers/form_buscar_udp.h"
#include "kormant/readers/form_modo_continuo.h"
#include "kormant/readers/form_programar_fichador.h"
#include "kormant/readers/form_telefonos_datos.h"
#include "kormant/readers/form_test_gsm.h"
#include "kormant/readers/informes_lectores.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/opciones_lectores.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString kSeccionLectores = QStringLiteral("FormLectores");
// The limit itself is still an ordinary number: 1000000 gets no "(virtual)" mark in the tree,
// 1000001 does.
constexpr int kLimiteVirtualLectores = 1000000;

QString lectores_NoDisponible() { return QStringLiteral("Esta opción no está disponible para el lector conectado."); }

QPushButton* lectores_Boton(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QLatin1String(nombre));
    // Push buttons in a QDialog are auto-default, so Enter in an edit box would otherwise press
    // one of them.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* lectores_Edit(QWidget* padre, const char* nombre, bool soloLectura = false)
{
    auto* e = new QLineEdit(padre);
    e->setObjectName(QLatin1String(nombre));
    e->setReadOnly(soloLectura);
    return e;
}

// The restores of a reader button, run whatever happened in between.
class lectores_Epilogo {
public:
    // The controls listed here stay disabled, under a wait cursor, for the whole life of the
    // object; the destructor undoes both.
    explicit lectores_Epilogo(QList<QWidget*> controles) : controles_(std::move(controles))
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        for (QWidget* w : controles_)
            w->setEnabled(false);
    }
    ~lectores_Epilogo()
    {
        // An exception leaving a destructor can end the program, so a failure while closing the
        // link is swallowed and the controls and cursor are still restored.
        try {
            if (conexion_udp)
                DetenerUDP();
            else
                CerrarSerie();
            // The next user of the link starts from the serial one.
            conexion_udp = false;
        } catch (...) {
        }
        // A child that was disabled on its own, such as BCapturaLector outside an insertion, stays
        // disabled when its group is enabled again.
        for (QWidget* w : controles_)
            w->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    // A copy would close the link and restore the cursor a second time.
    lectores_Epilogo(const lectores_Epilogo&) = delete;
    lectores_Epilogo& operator=(const lectores_Epilogo&) = delete;

private:
    QList<QWidget*> controles_;
};
}  // namespace

// ---------------------------------------------------------------------------
// Models and pictures

bool TieneRomLector(const QString& rom)
{
    // A blank text and sixteen zeros both count as having no ROM.
    const QString t = rom.trimmed();
    return !t.isEmpty() && t != QStringLiteral("0000000000000000");
}

// Gives the model name for the edit window, where the M2M and BT variants are told apart. For V5
// the gsm flag wins over bt, so a reader with both shows "Kor.Orva M2M". NP without gsm is
// "Kor.Fichador BIO" here, while ModeloLectorLista names NP "Kor.Fichador M2M" whatever its flags.
// Types not handled here fall through to that list.
QString ModeloLectorVentana(const QString& tipo, bool gsm, bool bt, const QString& ds1996)
{
    if (tipo == QLatin1String("V5"))
        return gsm ? QStringLiteral("Kor.Orva M2M") : bt ? QStringLiteral("Kor.Orva BT") : QStringLiteral("Kor.Orva");
    if (tipo == QLatin1String("NP"))
        return gsm ? QStringLiteral("Kor.Fichador M2M") : QStringLiteral("Kor.Fichador BIO");
    if (tipo == QLatin1String("ANVI"))
        return QStringLiteral("Anviz");
    if (tipo == QLatin1String("LIAH"))
        return QStringLiteral("Liahren");
    return ModeloLectorLista(tipo, ds1996);
}

QString ModeloLectorLista(const QString& tipo, const QString& ds1996)
{
    static const QList<QPair<QString, QString>> modelos = {
        {QStringLiteral("U5"), QStringLiteral("Kor.Depot")},         {QStringLiteral("V5"), QStringLiteral("Kor.Orva")},
        {QStringLiteral("NP"), QStringLiteral("Kor.Fichador M2M")},  {QStringLiteral("NG"), QStringLiteral("Kor.Fichador GSM")},
        {QStringLiteral("R5N"), QStringLiteral("Kor.Pico")},         {QStringLiteral("C5N"), QStringLiteral("Kor.D-Max")},
        {QStringLiteral("NF"), QStringLiteral("Kor.Fichador Nova")}, {QStringLiteral("S5"), QStringLiteral("Kor.Mini+")},
    };
    // N5N covers two models and is told apart by the ROM, so it cannot stand in the table of fixed
    // names.
    if (tipo == QLatin1String("N5N"))
        return TieneRomLector(ds1996) ? QStringLiteral("Kor.Nova") : QStringLiteral("Kor.Mini");
    // Other makers' clocks (ANVI, LIAH) print without a model.
    for (const auto& m : modelos)
        if (m.first == tipo)
            return m.second;
    // An unknown or empty type gives a null string, not an error.
    return {};
}

namespace {
constexpr int kImagenAvisoSerie = 4;
// The picture of a reader whose serial number is not the system's, in the tree and in the note under it.
QIcon IconoAvisoLector() { return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning); }
}  // namespace

// Returns the warning picture only when both serial numbers are known and differ, and -1
// otherwise. With "A1" in the row and "B2" in the system the result is 4; with "*" or a blank in
// the system, or a blank in the row, it is -1.
int ImagenAvisoLector(const QString& serieFila, const QString& serieInstalacion)
{
    const bool conocida = !serieInstalacion.trimmed().isEmpty() && serieInstalacion != QLatin1String("*");
    return (conocida && !serieFila.trimmed().isEmpty() && serieFila.trimmed() != serieInstalacion.trimmed()) ? kImagenAvisoSerie : -1;
}

int ImagenEstadoLector(const QString& tipo, const QString& ds1996)
{
    if (tipo.isEmpty())
        return 5;
    // N5N must be tested before the general N case below, which would otherwise take it and return
    // 0. NP, NG and NF do reach that case, while U5 ends in the final 7.
    if (tipo == QLatin1String("N5N"))
        return TieneRomLector(ds1996) ? 2 : 1;
    if (tipo == QLatin1String("V5"))
        return 3;
    if (tipo.startsWith(QLatin1Char('N')))
        return 0;
    return 7;
}

// Builds the tree text: a V5 named "Norte" with code 1000001 gives "Norte (1000001) (virtual)".
// ANVI and LIAH readers never get the mark, however high their number.
QString TextoNodoLector(const FilaLector& f)
{
    QString t = f.name + QStringLiteral(" (") + QString::number(f.code) + QStringLiteral(")");
    if (f.code > kLimiteVirtualLectores && f.type != QLatin1String("ANVI") && f.type != QLatin1String("LIAH"))
        t += QStringLiteral(" (virtual)");
    return t;
}

// ---------------------------------------------------------------------------
// The window

TFormLectores::TFormLectores(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormLectores"));
    setWindowTitle(QStringLiteral("Mantenimiento de lectores"));
    auto* principal = new QHBoxLayout(this);

    auto* izquierda = new QVBoxLayout;
    auto* orden = new QHBoxLayout;
    orden->addWidget(new QLabel(QStringLiteral("Ordenar por"), this));
    combo_orden = new QComboBox(this);
    combo_orden->setObjectName(QStringLiteral("combo_orden"));
    combo_orden->addItems({QStringLiteral("Nombre"), QStringLiteral("Número")});
    orden->addWidget(combo_orden, 1);
    izquierda->addLayout(orden);
    fcDBTreeView1 = new QTreeWidget(this);
    fcDBTreeView1->setObjectName(QStringLiteral("fcDBTreeView1"));
    fcDBTreeView1->setHeaderHidden(true);
    izquierda->addWidget(fcDBTreeView1, 1);
    // The warning picture of the tree stands in the text where the blank is left for it.
    auto* aviso = new QHBoxLayout;
    aviso->setSpacing(3);
    auto* simbolo = new QLabel(QStringLiteral("El símbolo"), this);
    auto* imagen = new QLabel(this);
    imagen->setObjectName(QStringLiteral("Imagen_aviso"));
    imagen->setPixmap(IconoAvisoLector().pixmap(16, 16));
    Label_aviso = new QLabel(QStringLiteral("indica que el número de serie de ese lector es \ndistinto al del "
                                            "sistema.\nEsto puede suponer una anomalía en el lector, y debe ser revisado."),
                             this);
    Label_aviso->setObjectName(QStringLiteral("Label_aviso"));
    aviso->addWidget(simbolo, 0, Qt::AlignTop);
    aviso->addWidget(imagen, 0, Qt::AlignTop);
    aviso->addWidget(Label_aviso, 1, Qt::AlignTop);
    izquierda->addLayout(aviso);
    principal->addLayout(izquierda, 1);

    auto* derecha = new QVBoxLayout;
    auto* campos = new QFormLayout;
    e_Lector = lectores_Edit(this, "e_Lector");
    Nombre = lectores_Edit(this, "Nombre");
    // Serial number and type are read-only: they come from the stored row, from the connected
    // reader or, for a new record's serial number, from the installation.
    wwDBEdit1 = lectores_Edit(this, "wwDBEdit1", true);
    DBEdit2 = lectores_Edit(this, "DBEdit2", true);
    DBEdit1 = lectores_Edit(this, "DBEdit1");
    DBEdit4 = lectores_Edit(this, "DBEdit4");
    campos->addRow(QStringLiteral("Lector"), e_Lector);
    campos->addRow(QStringLiteral("Nombre"), Nombre);
    campos->addRow(QStringLiteral("nº serie"), wwDBEdit1);
    campos->addRow(QStringLiteral("Tipo"), DBEdit2);
    campos->addRow(QStringLiteral("IP"), DBEdit1);
    campos->addRow(QStringLiteral("Tel. propio"), DBEdit4);
    derecha->addLayout(campos);

    grupo_reloj = new QGroupBox(QStringLiteral("Reloj interno del lector"), this);
    grupo_reloj->setObjectName(QStringLiteral("grupo_reloj"));
    auto* gr = new QGridLayout(grupo_reloj);
    efechahora = lectores_Edit(grupo_reloj, "efechahora", true);
    edif = lectores_Edit(grupo_reloj, "edif", true);
    BLeerReloj = lectores_Boton(grupo_reloj, "BLeerReloj", QStringLiteral("Leer"));
    BSincronizar = lectores_Boton(grupo_reloj, "BSincronizar", QStringLiteral("Sincronizar con PC"));
    gr->addWidget(new QLabel(QStringLiteral("Fecha hora"), grupo_reloj), 0, 0);
    gr->addWidget(efechahora, 0, 1);
    gr->addWidget(BLeerReloj, 0, 2);
    gr->addWidget(new QLabel(QStringLiteral("Diferencia con PC"), grupo_reloj), 1, 0);
    gr->addWidget(edif, 1, 1);
    gr->addWidget(BSincronizar, 1, 2);
    derecha->addWidget(grupo_reloj);

    grupo_opciones = new QGroupBox(QStringLiteral("Opciones específicas"), this);
    grupo_opciones->setObjectName(QStringLiteral("grupo_opciones"));
    auto* go = new QGridLayout(grupo_opciones);
    BCapturaLector = lectores_Boton(grupo_opciones, "BCapturaLector", QStringLiteral("Leer datos lector"));
    BTest = lectores_Boton(grupo_opciones, "BTest", QStringLiteral("Realizar test lector"));
    BTelefonos = lectores_Boton(grupo_opciones, "BTelefonos", QStringLiteral("Parámetros de descarga remota"));
    BModoCont = lectores_Boton(grupo_opciones, "BModoCont", QStringLiteral("Cambiar modo continuo"));
    BProgramarFichador = lectores_Boton(grupo_opciones, "BProgramarFichador", QStringLiteral("Programar descarga fichador"));
    BDesconectar = lectores_Boton(grupo_opciones, "BDesconectar", QStringLiteral("Desconectar lector"));
    BPuntosGen = lectores_Boton(grupo_opciones, "BPuntosGen", QStringLiteral("Cambiar modo de lectura"));
    BAdminHuellas = lectores_Boton(grupo_opciones, "BAdminHuellas", QStringLiteral("Administrar huellas"));
    BBuscarEthernet = lectores_Boton(grupo_opciones, "BBuscarEthernet", QStringLiteral("Buscar en la red"));
    const QList<QPushButton*> opciones = {BCapturaLector, BTest,      BTelefonos,    BModoCont,      BProgramarFichador,
                                          BDesconectar,   BPuntosGen, BAdminHuellas, BBuscarEthernet};
    // Two buttons to a row: index 5, BDesconectar, lands in row 2, column 1.
    for (int i = 0; i < opciones.size(); ++i)
        go->addWidget(opciones[i], i / 2, i % 2);
    derecha->addWidget(grupo_opciones);

    auto* panel = new QHBoxLayout;
    BNuevo = lectores_Boton(this, "BNuevo", QStringLiteral("Nuevo"));
    BAceptar = lectores_Boton(this, "BAceptar", QStringLiteral("Aceptar"));
    BEliminar = lectores_Boton(this, "BEliminar", QStringLiteral("Eliminar"));
    BImprimir = lectores_Boton(this, "BImprimir", QStringLiteral("Imprimir"));
    boton_salir = lectores_Boton(this, "boton_salir", QStringLiteral("Salir"));
    for (QPushButton* b : {BNuevo, BAceptar, BEliminar, BImprimir})
        panel->addWidget(b);
    panel->addStretch(1);
    panel->addWidget(boton_salir);
    derecha->addStretch(1);
    derecha->addLayout(panel);
    principal->addLayout(derecha, 1);

    connect(BNuevo, &QPushButton::clicked, this, [this] { BNuevoClick(); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { BAceptarClick(); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BEliminarClick(); });
    connect(BImprimir, &QPushButton::clicked, this, [this] { BImprimirClick(); });
    connect(boton_salir, &QPushButton::clicked, this, [this] { boton_salirClick(); });
    connect(combo_orden, &QComboBox::currentIndexChanged, this, [this] { combo_ordenChange(); });
    connect(BCapturaLector, &QPushButton::clicked, this, [this] { BCapturaLectorClick(); });
    connect(BLeerReloj, &QPushButton::clicked, this, [this] { BLeerRelojClick(); });
    connect(BSincronizar, &QPushButton::clicked, this, [this] { BSincronizarClick(); });
    connect(BTest, &QPushButton::clicked, this, [this] { BTestClick(); });
    connect(BTelefonos, &QPushButton::clicked, this, [this] { BTelefonosClick(); });
    connect(BModoCont, &QPushButton::clicked, this, [this] { BModoContClick(); });
    connect(BProgramarFichador, &QPushButton::clicked, this, [this] { BProgramarFichadorClick(); });
    connect(BDesconectar, &QPushButton::clicked, this, [this] { BDesconectarClick(); });
    connect(BPuntosGen, &QPushButton::clicked, this, [this] { BPuntosGenClick(); });
    connect(BAdminHuellas, &QPushButton::clicked, this, [this] { BAdminHuellasClick(); });
    connect(BBuscarEthernet, &QPushButton::clicked, this, [this] { BBuscarEthernetClick(); });
    connect(fcDBTreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Moves of the current item made by the code raise this signal too. AbrirLectores and
        // CargarFila set cargando_ around them so that they are not taken for a choice by the
        // user.
        if (cargando_ || !item)
            return;
        if (estado_ != Estado::Consulta && !BAceptarClick())
            return;
        IrALector(item->data(0, kRolCodigoLector).toInt());
    });
    // textEdited fires for typing but not for setText, so MostrarActual can fill the boxes without
    // starting an edit.
    for (QLineEdit* e : {e_Lector, Nombre, DBEdit1, DBEdit4})
        connect(e, &QLineEdit::textEdited, this, [this] { EdicionCambiada(); });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a saved "Left" the window keeps its default place.
    if (ini.existeClave(kSeccionLectores, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kSeccionLectores);
    {
        // The signal is blocked because setting the index would call combo_ordenChange and load
        // the list once more, ahead of the load below.
        const QSignalBlocker b(combo_orden);
        // A stored value outside the two entries is pulled to the nearest one: 7 becomes 1 and -3
        // becomes 0.
        combo_orden->setCurrentIndex(qBound(0, ini.leerEntero(kSeccionLectores, QStringLiteral("combo_orden"), 0), 1));
    }
    AbrirLectores();
}

TFormLectores::~TFormLectores() = default;

// QDialog's accept and reject both end here, so position and sort order are saved however the
// window is closed. A failure to save them is ignored, since it must not keep the window open.
void TFormLectores::done(int r)
{
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionLectores);
        ini.escribirEntero(kSeccionLectores, QStringLiteral("combo_orden"), combo_orden->currentIndex());
        ini.guardar();
    } catch (...) {
    }
    QDialog::done(r);
}

// Returns the record on screen: the working copy during an edit or insertion, otherwise the
// selected row, or null when there is none. The pointer goes into edicion_ or filas_, so it must
// not be kept across AbrirLectores, which empties filas_.
const FilaLector* TFormLectores::actual() const
{
    if (estado_ != Estado::Consulta)
        return &edicion_;
    return indice_ >= 0 && indice_ < filas_.size() ? &filas_[indice_] : nullptr;
}

// Reloads the readers in the chosen order and selects the one with codigoActual. A negative or
// unknown code selects the first row, and an empty table selects nothing. The window returns to
// browsing, so an edit still pending is dropped. After a database error the rows read so far are
// still shown.
void TFormLectores::AbrirLectores(int codigoActual)
{
    filas_.clear();
    try {
        const QString orden = combo_orden->currentIndex() == 1 ? QStringLiteral("code") : QStringLiteral("name");
        // A column name cannot be a bound parameter, so the order is appended to the text; it can
        // only be one of the two literals above.
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
                               QStringLiteral("select series, code, name, type, version, lastcap, ip, port, tel, ds1994, ds1996, gsm, bt\n"
                                              "from readers\norder by ")
                                   + orden);
        while (Siguiente(q)) {
            FilaLector f;
            f.series = TextoBD(q.value(0));
            f.code = q.value(1).toInt();
            f.name = TextoBD(q.value(2));
            f.type = TextoBD(q.value(3));
            f.version = TextoBD(q.value(4));
            f.lastcap = FechaHoraBD(q.value(5));
            f.ip = TextoBD(q.value(6));
            // A null port stays null, so saving the row writes null back. Read as a number it
            // gives 0, which EjecutarBotonLector takes as no UDP port.
            f.port = q.value(7).isNull() ? QVariant() : QVariant(q.value(7).toInt());
            f.tel = TextoBD(q.value(8));
            f.ds1994 = TextoBD(q.value(9));
            f.ds1996 = TextoBD(q.value(10));
            f.gsm = BooleanoBD(q.value(11));
            f.bt = BooleanoBD(q.value(12));
            filas_.append(f);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en tLectores:\r\n") + e.texto());
    }
    cargando_ = true;
    fcDBTreeView1->clear();
    // One node per row and in the same order: CargarFila uses the index in filas_ as the index of
    // the top-level item.
    for (const FilaLector& f : filas_) {
        auto* n = new QTreeWidgetItem(fcDBTreeView1);
        n->setText(0, TextoNodoLector(f));
        n->setData(0, kRolImagenLector, ImagenAvisoLector(f.series, instalacion.nserie));
        if (n->data(0, kRolImagenLector).toInt() == kImagenAvisoSerie)
            n->setIcon(0, IconoAvisoLector());
        n->setData(0, kRolEstadoLector, ImagenEstadoLector(f.type, f.ds1996));
        // The tree's selection handler reads the code back from this role to find the row.
        n->setData(0, kRolCodigoLector, f.code);
    }
    cargando_ = false;
    estado_ = Estado::Consulta;
    indice_ = -1;
    if (codigoActual < 0 || !IrALector(codigoActual))
        CargarFila(filas_.isEmpty() ? -1 : 0);
}

// Selects the first row with the code in the current order. When none has it, the selection and
// any pending edit stay as they are and the result is false.
bool TFormLectores::IrALector(int codigo)
{
    for (int i = 0; i < filas_.size(); ++i)
        if (filas_[i].code == codigo) {
            CargarFila(i);
            return true;
        }
    return false;
}

// Shows a stored row and returns to browsing, which abandons any pending edit. An index of -1
// clears the selection and the boxes; other values must be valid in filas_.
void TFormLectores::CargarFila(int indice)
{
    estado_ = Estado::Consulta;
    indice_ = indice;
    cargando_ = true;
    fcDBTreeView1->setCurrentItem(indice >= 0 ? fcDBTreeView1->topLevelItem(indice) : nullptr);
    cargando_ = false;
    MostrarActual();
}

void TFormLectores::MostrarActual()
{
    const FilaLector* f = actual();
    // With no current record the boxes are filled from this empty one instead of keeping the
    // previous reader's data.
    const FilaLector vacia;
    const FilaLector& v = f ? *f : vacia;
    // A number of 0 shows as "0" only for a stored row. During an edit or insertion it means "not
    // given yet" and the box stays blank.
    e_Lector->setText(f && (v.code != 0 || estado_ == Estado::Consulta) ? QString::number(v.code) : QString());
    Nombre->setText(v.name);
    wwDBEdit1->setText(v.series);
    DBEdit2->setText(ModeloLectorVentana(v.type, v.gsm, v.bt, v.ds1996));
    DBEdit1->setText(v.ip);
    DBEdit4->setText(v.tel);
    const bool insertando = estado_ == Estado::Insercion;
    // Identifying the connected reader fills in a whole record, so it is offered only for a new
    // one.
    BCapturaLector->setEnabled(insertando);
    e_Lector->setEnabled(insertando || f != nullptr);
    Nombre->setEnabled(insertando || f != nullptr);
}

// Takes over just the four boxes the user can type in; serial number, type, version, ROMs and
// flags keep what edicion_ already holds. Text that is not a number gives code 0, so "12a" becomes
// 0, not 12.
void TFormLectores::RecogerEdicion()
{
    edicion_.code = e_Lector->text().trimmed().toInt();
    edicion_.name = Nombre->text();
    edicion_.ip = DBEdit1->text().trimmed();
    edicion_.tel = DBEdit4->text();
}

void TFormLectores::EdicionCambiada()
{
    if (estado_ == Estado::Consulta) {
        // Typing with no row selected starts nothing, as there is no record to copy.
        if (indice_ < 0)
            return;
        // The first keystroke copies the stored row and switches to editing; later ones only
        // refresh the copy. The row in filas_ stays untouched because BAceptarClick needs its old
        // key.
        edicion_ = filas_[indice_];
        estado_ = Estado::Edicion;
    }
    RecogerEdicion();
}

void TFormLectores::BNuevoClick()
{
    // A pending edit is saved first, and a failed save cancels the new record.
    if (estado_ != Estado::Consulta && !BAceptarClick())
        return;
    edicion_ = FilaLector{};
    if (!instalacion.nserie.isEmpty() && instalacion.nserie != QLatin1String("*"))
        edicion_.series = instalacion.nserie;
    // indice_ still points at the row shown before, which is where BEliminarClick returns when the
    // insertion is given up.
    estado_ = Estado::Insercion;
    MostrarActual();
    e_Lector->setFocus();
}

// Saves the pending record. It returns true when it was saved or when there was nothing to save,
// and false when the database refused it. In that case the edit has already been discarded, so
// callers need not undo anything.
bool TFormLectores::BAceptarClick()
{
    if (estado_ == Estado::Consulta)
        return true;
    RecogerEdicion();
    const int codigo = edicion_.code;
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        // The order must match the column lists of both statements below. The last capture date is
        // left out, so saving a reader does not alter it.
        const QVariantList valores = {edicion_.series,
                                      codigo,
                                      edicion_.name,
                                      edicion_.type,
                                      edicion_.version,
                                      edicion_.ip,
                                      edicion_.port,
                                      edicion_.tel,
                                      edicion_.ds1994,
                                      edicion_.ds1996,
                                      edicion_.gsm ? QStringLiteral("T") : QStringLiteral("F"),
                                      edicion_.bt ? QStringLiteral("T") : QStringLiteral("F")};
        if (estado_ == Estado::Insercion) {
            Ejecutar(db,
                     QStringLiteral("insert into readers (series, code, name, type, version, ip, port, tel, ds1994, ds1996, gsm, bt)\n"
                                    "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     valores);
        } else {
            QVariantList v = valores;
            // The row is found by its old serial number and code, which lets the number itself be
            // changed: turning reader 5 into 8 sets code = 8 where code = 5.
            v << filas_[indice_].series << filas_[indice_].code;
            Ejecutar(db,
                     QStringLiteral("update readers set series = ?, code = ?, name = ?, type = ?, version = ?, ip = ?, port = ?, tel = ?,\n"
                                    "ds1994 = ?, ds1996 = ?, gsm = ?, bt = ?\nwhere series = ? and code = ?"),
                     v);
        }
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        const int anterior = indice_;
        // The stored row is put back on screen before the message opens, so the refused values are
        // no longer showing behind it.
        estado_ = Estado::Consulta;
        CargarFila(anterior);
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
    // The reload puts the row in its sorted place, and the new code finds it there.
    AbrirLectores(codigo);
    return true;
}

void TFormLectores::BEliminarClick()
{
    // A record not yet inserted is simply dropped, with no question and no database access.
    if (estado_ == Estado::Insercion) {
        CargarFila(indice_);
        return;
    }
    if (indice_ < 0 || indice_ >= filas_.size())
        return;
    if (MostrarMensaje(QStringLiteral("¿Desea borrar %1?").arg(TextoTraducido(QStringLiteral("Lector"))), 2, 3) != 6)
        return;
    // A copy of the stored row, so the delete uses the saved key even when another number has been
    // typed in the box.
    const FilaLector f = filas_[indice_];
    try {
        Ejecutar(ConexionPrincipal(), QStringLiteral("delete from readers where series = ? and code = ?"), {f.series, f.code});
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
    }
    // The list is reloaded after a failed delete too, and the first row becomes the current one.
    AbrirLectores();
}

void TFormLectores::BImprimirClick() { ImprimirListaLectores(combo_orden->currentIndex() == 1, this); }

void TFormLectores::boton_salirClick()
{
    // A failed save does not keep the window open: its message has been shown, the edit is dropped
    // and the window closes.
    if (estado_ != Estado::Consulta && !BAceptarClick()) {
        estado_ = Estado::Consulta;
        CargarFila(indice_);
    }
    accept();
}

void TFormLectores::combo_ordenChange()
{
    const FilaLector* f = actual();
    // The code is passed by value, so it outlives the row that AbrirLectores clears, and the same
    // reader is selected again in the new order.
    AbrirLectores(f ? f->code : -1);
}

// ---------------------------------------------------------------------------
// Reader buttons

bool TFormLectores::LectorTM() const
{
    // A ds1994 is enough alone, while a ds1904 counts only together with a ds1996. The clock
    // buttons use a wider test in which the ds1904 alone will do, because they need just the
    // clock.
    return !RomVacia(tabla_roms.ds1994) || (!RomVacia(tabla_roms.ds1904) && !RomVacia(tabla_roms.ds1996[0]));
}

// The common course of the reader buttons. It chooses UDP or serial, fills tabla_roms, reads the
// header into lector_ and runs the action with the link still open. bytesTipo sets how much is
// found out first: below 0 nothing, 0 only the ROMs, above 0 also that many header bytes. The
// action runs even when the header could not be read, so it has to check the type or state itself.
void TFormLectores::EjecutarBotonLector(const PasosBoton& pasos, const std::function<void()>& accion)
{
    // Without a serial port number nothing is tried, not even for a reader with an IP address.
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        return;
    }
    opciones_lectores.puerto_udp = Configuracion().puerto_udp;
    // Declared outside the try, so it outlives the handlers: an error message appears while the
    // controls are still disabled, and the link is closed after it.
    lectores_Epilogo epilogo(pasos.deshabilitar);
    try {
        conexion_udp = false;
        const FilaLector* f = actual();
        if (!pasos.soloSerie && f && !f->ip.isEmpty()) {
            // Either the port from the settings or the one stored with the reader. A result of 0,
            // as from a null port, leaves the link on serial.
            const int puerto = pasos.puertoConfigurado ? PuertoUDPConfigurado(Configuracion().puerto_udp) : f->port.toInt();
            if (puerto > 0) {
                IniciarUDP(f->ip, puerto);
                // Set only once IniciarUDP has returned, because the epilogue uses it to decide
                // which link to close.
                conexion_udp = true;
            }
        }
        if (pasos.bytesTipo >= 0) {
            // Over UDP the ROM table is emptied instead of searched, so chips found by an earlier
            // button are not taken for this reader's.
            if (conexion_udp)
                LimpiarRoms();
            else
                BuscarRoms();
        }
        // Only the type is reset; mode, flags and version may still be those of the previous
        // reader. An action must therefore test tipo before relying on them, as the buttons below
        // do.
        lector_.tipo.clear();
        hayTipo_ = false;
        if (pasos.bytesTipo > 0 && !LectorTM()) {
            if (LeerPaqueteDatos(0, pasos.bytesTipo, false)) {
                // The data starts at the second byte of info. The two type characters are each
                // combined with the mask for their own position, while the bytes after them are
                // used as they come.
                const quint8* c = serie_in.info + 1;
                lector_.tipo = QString(QChar(ushort(c[0] ^ MascaraCabecera(0)))) + QChar(ushort(c[1] ^ MascaraCabecera(1)));
                if (pasos.bytesTipo >= 5) {
                    lector_.modo = c[2];
                    lector_.flag = c[3];
                    lector_.version = c[4];
                }
                if (pasos.bytesTipo >= 12) {
                    lector_.inic = c[5];
                    // Sixteen bits with the low byte first: 0x34 followed by 0x12 gives 0x1234.
                    lector_.ptr = c[10] | (c[11] << 8);
                    lector_.continuo = c[2] & 0x01;
                }
                hayTipo_ = true;
            }
        }
        accion();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ") + objectName() + QStringLiteral(":\r\n") + QString::fromUtf8(e.what()));
    } catch (...) {
    }
}

// Passes on the action's verdict and explains a refusal, but only when the reader did answer. The
// proof of an answer is serie_out.estado at 0 or a header that was read, as porEstado chooses.
// Otherwise the button ends without a message, because nothing is known about the reader.
bool TFormLectores::Acepta(bool aceptado, bool porEstado)
{
    if (aceptado)
        return true;
    if (porEstado ? serie_out.estado == 0 : hayTipo_)
        MostrarMensaje(lectores_NoDisponible(), 1, 0);
    return false;
}

void TFormLectores::BCapturaLectorClick()
{
    if (estado_ != Estado::Insercion)
        return;
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    // A new record has no port of its own until the network search gives it one, so a typed IP
    // address is tried on the configured port.
    p.puertoConfigurado = true;
    p.bytesTipo = -1;   // the identification searches and reads by itself
    EjecutarBotonLector(p, [this] {
        // The typed values are collected first because MostrarActual rewrites the boxes at the
        // end, whether or not a reader was found.
        RecogerEdicion();
        // If the identification fails the number stays 0, which MostrarActual shows as a blank
        // box.
        edicion_.code = 0;
        TLector l;
        const int numero = IdentificarLector(l);
        if (numero > 0) {
            edicion_.series = l.nserie;
            edicion_.code = l.numero;
            edicion_.ds1994 = RomVacia(tabla_roms.ds1994) ? QString() : RomAHex(tabla_roms.ds1994.data());
            edicion_.ds1996 = RomVacia(tabla_roms.ds1996[0]) ? QString() : RomAHex(tabla_roms.ds1996[0].data());
            // The version comes in tenths: 71 is stored as "7.10".
            edicion_.version = QString::asprintf("%5.2f", l.version / 10.0).trimmed();
            edicion_.type = l.tipo;
            edicion_.name = QStringLiteral("Lector") + QStringLiteral(" ") + QString::number(l.numero);
            edicion_.gsm = l.gsm;
            edicion_.bt = l.bt;
            lector_ = l;
        }
        MostrarActual();
        if (numero > 0)
            Nombre->setFocus();
    });
}

void TFormLectores::BLeerRelojClick()
{
    // The dots stay in both boxes when the clock cannot be read, so an old time is not mistaken
    // for a new reading.
    efechahora->setText(QStringLiteral(" ..."));
    edif->setText(QStringLiteral(" ..."));
    PasosBoton p;
    p.deshabilitar = {BLeerReloj, BSincronizar};
    p.puertoConfigurado = true;
    // The ROM search alone is enough here: it decides whether the clock is read from a chip or
    // from the reader itself.
    p.bytesTipo = 0;
    EjecutarBotonLector(p, [this] {
        // Taken before the reading starts, so the time the reading needs counts in the difference.
        const QDateTime pc = Ahora();
        QDateTime reloj;
        const bool tm = !RomVacia(tabla_roms.ds1994) || !RomVacia(tabla_roms.ds1904);
        const bool ok = tm ? LeerRelojTM(reloj) : LeerReloj(reloj);
        if (!ok || !reloj.isValid())
            return;
        efechahora->setText(reloj.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        const qint64 s = SegundosEntre(pc, reloj);
        // The difference is passed as a fraction of a day, 3600 seconds being 1/24, and without
        // its sign, which is put in front by hand.
        edif->setText((s < 0 ? QStringLiteral("-") : QString()) + formato_hhmmss(qAbs(s) / 86400.0));
    });
}

void TFormLectores::BSincronizarClick()
{
    PasosBoton p;
    p.deshabilitar = {BLeerReloj, BSincronizar};
    p.bytesTipo = 0;
    // Stays false if the port is missing, the writing fails or an exception cuts the action short.
    // Capturing it by reference is sound because EjecutarBotonLector runs the action before it
    // returns.
    bool ok = false;
    EjecutarBotonLector(p, [&ok] {
        const bool tm = !RomVacia(tabla_roms.ds1994) || !RomVacia(tabla_roms.ds1904);
        ok = tm ? EscribirRelojTM(Ahora()) : ActualizarReloj(Ahora());
    });
    if (!ok)
        return;
    // The clock is read again to show the new time. This has to wait until the first run has
    // closed its link, as the reading opens its own.
    BLeerRelojClick();
    MostrarMensaje(QStringLiteral("El reloj del lector ha sido actualizado con el reloj del PC.\rPreocúpese de tener el reloj del PC en hora."),
                   0, 0);
}

void TFormLectores::BTestClick()
{
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    EjecutarBotonLector(p, [this] {
        // A failed reading ends the button quietly unless touch chips were found; the "no
        // disponible" message is meant for readers that answered.
        if (serie_out.estado != 0 && !LectorTM())
            return;
        const QString& t = lector_.tipo;
        if (!Acepta(t == QLatin1String("V5") || t == QLatin1String("NP"), true))
            return;
        TFormTestGSM f(this);
        // The link stays open while this window is shown and is closed once the action returns.
        ServicioDialogos::actual().ejecutar(f);
    });
}

void TFormLectores::BTelefonosClick()
{
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    p.bytesTipo = 5;
    EjecutarBotonLector(p, [this] {
        const QString& t = lector_.tipo;
        const bool gsm = (lector_.flag & 0x08) != 0;
        // U5 and NG are accepted by type alone. V5 needs flag 0x04, or flag 0x08 with version 60
        // or later, so with 0x08 alone 59 is refused and 60 accepted. NP needs flag 0x08 and
        // version 40 or later.
        const bool acepta = (t == QLatin1String("V5") && ((lector_.flag & 0x04) || (gsm && lector_.version >= 60)))
            || t == QLatin1String("U5") || t == QLatin1String("NG") || (t == QLatin1String("NP") && gsm && lector_.version >= 40);
        if (!Acepta(acepta, false))
            return;
        TFormTelefonosDatos f(this);
        f.setWindowTitle(BTelefonos->text());
        ServicioDialogos::actual().ejecutar(f);
    });
}

// Switches one bit of the reader's mode byte after asking the user. The byte at address 2 is read
// afresh and only the given bit is altered, so the other settings survive: clearing 0x08 in 0x09
// writes 0x01. Nothing is written when the user cancels or keeps the current value.
void TFormLectores::CambiarModo(quint8 bit, bool puntosGenericos)
{
    if (!LeerPaqueteDatos(2, 1, false))
        return;
    quint8 modo = serie_in.info[1];
    const bool activo = modo & bit;
    bool activar = activo;
    const bool confirmado = puntosGenericos ? ConfirmarPuntosGenericos(this, activo, activar) : ConfirmarModoContinuo(this, activo, activar);
    if (!confirmado || activar == activo)
        return;
    modo = activar ? quint8(modo | bit) : quint8(modo & ~bit);
    // lector_ is updated and success reported only after the write has gone through.
    if (!EscribirMemoriaLector(2, QByteArray(1, char(modo))))
        return;
    if (puntosGenericos) {
        lector_.puntos_gen = activar;
        MostrarMensaje(QStringLiteral("El parámetro ha sido actualizado"), 0, 0);
    } else {
        lector_.continuo = activar;
        MostrarMensaje(QStringLiteral("Modo Continuo actualizado."), 0, 0);
    }
}

void TFormLectores::BModoContClick()
{
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    EjecutarBotonLector(p, [this] {
        if (serie_out.estado != 0 && !LectorTM())
            return;
        const QString& t = lector_.tipo;
        if (!Acepta(t == QLatin1String("V5") || t == QLatin1String("NG") || t == QLatin1String("NP"), true))
            return;
        // Bit 0x01 of the mode byte is the one EjecutarBotonLector reads as lector_.continuo.
        CambiarModo(0x01, false);
    });
}

void TFormLectores::BProgramarFichadorClick()
{
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    EjecutarBotonLector(p, [this] {
        if (serie_out.estado != 0 && !LectorTM())
            return;
        const QString& t = lector_.tipo;
        if (!Acepta(t == QLatin1String("NG") || t == QLatin1String("NP"), true))
            return;
        const FilaLector* f = actual();
        // The type was checked on the connected reader, but the number passed is that of the
        // record on screen, or 0 when there is none.
        AbrirProgramarFichador(this, f ? f->code : 0);
    });
}

void TFormLectores::BDesconectarClick()
{
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    EjecutarBotonLector(p, [this] {
        if (serie_out.estado != 0 && !LectorTM())
            return;
        const QString& t = lector_.tipo;
        if (!Acepta(t == QLatin1String("V5") || t == QLatin1String("U5") || t == QLatin1String("NG") || t == QLatin1String("NP"), true))
            return;
        DesconectarLector();
    });
}

void TFormLectores::BPuntosGenClick()
{
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    // The IP address of the record is ignored: this setting is changed over the serial link only.
    p.soloSerie = true;
    // Twelve bytes are needed because the check for an empty reader uses inic and ptr, which lie
    // beyond the first five.
    p.bytesTipo = 12;
    EjecutarBotonLector(p, [this] {
        if (!Acepta(lector_.tipo == QLatin1String("V5") && lector_.version >= 71, false))
            return;
        // The reader counts as empty only while ptr has not passed inic: with inic at 32, a ptr of
        // 32 goes on and 40 is refused. Continuous mode together with flag 0x02 is refused as
        // well.
        if (lector_.ptr > lector_.inic || (lector_.continuo && (lector_.flag & 0x02))) {
            MostrarMensaje(QStringLiteral("Este parámetro sólo puede ser cambiado cuando el lector está vacío.\r\rHaga una descarga M2M, o "
                                          "bien capture su información y use el botón\r\"Vaciar\" desde la pantalla de captura."),
                           1, 0);
            return;
        }
        lector_.puntos_gen = lector_.modo & 0x08;
        // A false result ends the button with the reader's mode unchanged.
        if (!ClaveOlvidada())
            return;
        CambiarModo(0x08, true);
    });
}

void TFormLectores::BAdminHuellasClick()
{
    PasosBoton p;
    p.deshabilitar = {grupo_opciones};
    p.bytesTipo = 5;
    EjecutarBotonLector(p, [this] {
        // Fingerprints need an NP reader with flag 0x40 set; the type alone is not enough.
        if (!Acepta(lector_.tipo == QLatin1String("NP") && (lector_.flag & 0x40), false))
            return;
        TFormAdminHuellas f(this);
        ServicioDialogos::actual().ejecutar(f);
    });
}

void TFormLectores::BBuscarEthernetClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_cap_eth")))
        return;
    TFormBuscarUDP f(this);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    const QString ip = f.IPSeleccionada();
    // Besides an empty choice, this rules out having no current record, which would make the index
    // into filas_ below invalid.
    if (ip.isEmpty() || !actual())
        return;
    if (estado_ == Estado::Consulta) {
        edicion_ = filas_[indice_];
        estado_ = Estado::Edicion;
    } else {
        RecogerEdicion();
    }
    // Set after RecogerEdicion, which would otherwise overwrite it with the text of the IP box.
    // The address and port stay in the pending edit until BAceptarClick saves them.
    edicion_.ip = ip;
    edicion_.port = PuertoUDPConfigurado(Configuracion().puerto_udp);
    MostrarActual();
}

// ---------------------------------------------------------------------------

void AbrirMantenimientoLectores(QWidget* padre, int numero)
{
    TFormLectores f(padre);
    // The constructor has already loaded the list, so the reader can be selected before the window
    // opens. An unknown number leaves the first row selected.
    if (numero > 0)
        f.IrALector(numero);
    ServicioDialogos::actual().ejecutar(f);
}
