/*
 * Builds the tabbed settings dialog, and lets the rest of the program read and save the settings
 * without it. A start thread may read them ahead; PrepararConfiguracion then takes that copy or
 * reads them itself, and FormularioConfig builds the window only when it is first asked for. Each
 * bound control writes its field of the settings store on every edit and registers a loader that
 * copies the field back, so CargarControles can refresh the whole window from the store. Closing
 * goes through done(), which checks the passwords, and then FormClose, which writes to the
 * database and to the ini file. There is no cancel: whatever was edited is already in the store.
 */
#include "kormant/shell/form_config.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/shell/arranque.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/red_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/shell/config_mantenimiento.h"
#include "kormant/shell/config_tecnico.h"
#include "kormant/shell/config_web.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/red.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <utility>

// The one settings window, or null while it is not built. FormularioConfig sets it and the
// destructor clears it, so code that finds it null must work on Configuracion() directly.
TFormconfig* Formconfig = nullptr;

namespace {
// Ini section of the window's placement and of the update check date. The constructor, GuardarIni,
// GuardarIniConfig and GuardarFechaActualizaciones share it, so changing it orphans the values
// already kept on each computer.
const QString kSeccionForm = QStringLiteral("Formconfig");
// Size of the logo preview in pixels; FormClose also hands it to GrabarLogo, so changing it
// affects more than the screen.
constexpr int kAnchoLogo = 240;
constexpr int kAltoLogo = 120;

// The port list is refilled every time it drops down.
class config_ComboPuertos : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Called just before the list opens; when left empty the class behaves as a plain combo box.
    std::function<void()> alDesplegar;

protected:
    void showPopup() override
    {
        // The refill has to come before the base call, which lays the popup out from the items
        // present at that moment.
        if (alDesplegar)
            alDesplegar();
        QComboBox::showPopup();
    }
};

QLabel* config_Titulo(const QString& texto, QWidget* padre)
{
    auto* l = new QLabel(texto, padre);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

bool config_ConexionAbierta()
{
    // The name is looked up first so that ConexionPrincipal() is not called before the connection
    // has been registered.
    return QSqlDatabase::contains(kConexionPrincipal) && ConexionPrincipal().isOpen();
}

// Province, region and nation of a city, walking up while a row is found.
void config_UbicacionCiudad(int ciudad, QString& provincia, QString& region, QString& nacion)
{
    // The results are emptied first and filled one level at a time, so when the walk stops early
    // the names already found stay and the rest are blank. A city whose state is 28 takes its
    // province from row 28 of states; that row's country, say 13, gives the region from countries,
    // and that row's nation gives the last name from nations.
    provincia.clear();
    region.clear();
    nacion.clear();
    if (ciudad <= 0 || !config_ConexionAbierta())
        return;
    QSqlDatabase db = ConexionPrincipal();
    QSqlQuery q = Ejecutar(db, QStringLiteral("select state, name from cities where code = ?"), {ciudad});
    // A null or zero state reads as 0 and ends the walk, leaving all three names blank.
    if (!Siguiente(q) || q.value(0).toInt() <= 0)
        return;
    q = Ejecutar(db, QStringLiteral("select country, name from states where code = ?"), {q.value(0).toInt()});
    if (!Siguiente(q))
        return;
    // The province is kept even when its row names no country, which is why it is stored before
    // that test.
    provincia = TextoBD(q.value(1));
    if (q.value(0).toInt() <= 0)
        return;
    q = Ejecutar(db, QStringLiteral("select nation, name from countries where code = ?"), {q.value(0).toInt()});
    if (!Siguiente(q))
        return;
    region = TextoBD(q.value(1));
    // The nation code is text, unlike the numeric codes of the levels below, so a missing one
    // shows as an empty string. It is copied out before q is reused for the next query.
    const QString codigoNacion = TextoBD(q.value(0));
    if (codigoNacion.isEmpty())
        return;
    q = Ejecutar(db, QStringLiteral("select name from nations where code = ?"), {codigoNacion});
    if (Siguiente(q))
        nacion = TextoBD(q.value(0));
}
}  // namespace

TFormconfig::TFormconfig(TAjustesConfig& ajustes, QWidget* parent) : QDialog(parent), ajustes_(ajustes)
{
    // The pages come first because the steps after them work on finished controls: the tools find
    // their buttons, the style and the translation walk the form, and CargarControles runs the
    // loaders that the pages registered.
    setObjectName(QStringLiteral("Formconfig"));
    setWindowTitle(QStringLiteral("Configuración"));
    setModal(true);

    auto* raiz = new QVBoxLayout(this);
    paginas = new QTabWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    paginas->addTab(PaginaCaptura(), QStringLiteral("Captura"));
    paginas->addTab(PaginaDatos(), QStringLiteral("Datos"));
    paginas->addTab(PaginaPersonalizacion(), QStringLiteral("Personalización"));
    paginas->addTab(PaginaAnalisis(), QStringLiteral("Análisis"));
    paginas->addTab(PaginaAsistentes(), QStringLiteral("Asistentes"));
    paginas->addTab(PaginaContratos(), QStringLiteral("Contratos"));
    // The index is kept because done() brings this tab forward when a password cannot be accepted.
    indiceAcceso_ = paginas->addTab(PaginaAcceso(), QStringLiteral("Control de Acceso"));
    paginas->addTab(PaginaActualizaciones(), QStringLiteral("Actualizaciones"));
    paginas->addTab(PaginaSistema(), QStringLiteral("Sistema"));
    InstalarHerramientasConfig(*this);
    InstalarPaginasTecnico(*this);
    raiz->addWidget(paginas, 1);

    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    boton_ok = new QPushButton(QStringLiteral("Cerrar"), this);
    boton_ok->setObjectName(QStringLiteral("boton_ok"));
    boton_ok->setIcon(ImagenLibreria(QStringLiteral("bok")));
    boton_ok->setMinimumWidth(110);
    connect(boton_ok, &QPushButton::clicked, this, &QDialog::accept);
    pie->addWidget(boton_ok);
    raiz->addLayout(pie);

    AjustarEstiloFormulario(this);
    if (!TraducirFormulario(this))
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + objectName() + QStringLiteral(")"));

    // Placement of the last run on this computer.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // A size is applied in any case, 860 by 600 when none was kept, but the window is moved only
    // when a position was saved; otherwise its place is left to the window system.
    resize(ini.leerEntero(kSeccionForm, QStringLiteral("Width"), 860), ini.leerEntero(kSeccionForm, QStringLiteral("Height"), 600));
    if (ini.existeClave(kSeccionForm, QStringLiteral("Left")))
        move(ini.leerEntero(kSeccionForm, QStringLiteral("Left")), ini.leerEntero(kSeccionForm, QStringLiteral("Top")));
    paginas->setCurrentIndex(0);
    CargarControles();
}

TFormconfig::~TFormconfig()
{
    // The test keeps a second instance from clearing the pointer to the one in use.
    // PrepararConfiguracion relies on this reset: it deletes the form and assigns nothing to the
    // pointer itself.
    if (Formconfig == this)
        Formconfig = nullptr;
}

namespace {
// What building the form later needs.
struct config_Preparacion {
    // False until PrepararConfiguracion has run; FormularioConfig returns null while it is.
    bool hecha = false;
    // A QPointer, because the parent may be destroyed between the preparation and the first use;
    // the form is then built without a parent.
    QPointer<QWidget> padre;
    // Run once for each form built, after Formconfig already points to it.
    std::function<void(TFormconfig&)> alCrear;
};
config_Preparacion& config_Preparada()
{
    // A local static is constructed at its first use, so it does not depend on the order in which
    // the globals of other units are initialised.
    static config_Preparacion p;
    return p;
}
}  // namespace

namespace {
// The settings the start read ahead on another thread (LeerAjustesArranque),
// until the steps that would read them take them.
struct config_Adelanto {
    bool ajustes = false;   // the store, read whole
    bool acceso = false;    // the access settings, read into it too
    // Meaningful only while `ajustes` is true; PrepararConfiguracion moves it out and lowers the
    // flag.
    TAjustesConfig valores;
    // Set by PrepararConfiguracion and spent by the first LeerDatosCAccesoConfig that finds no
    // form; later calls read the database.
    bool accesoTomado = false;   // the store was taken with them
    bool serie = false;          // the installation serial, read
    QString nserie;
};
config_Adelanto& config_Adelantado()
{
    static config_Adelanto a;
    return a;
}
}  // namespace

void LeerAjustesArranque(QSqlDatabase db)
{
    // These two run before the test of db.isOpen(), so they are handed a closed connection when
    // the opening failed.
    LeerDatosM2MArranque(db);
    LeerVersionesConSSLAdelantado(db);
    config_Adelanto& a = config_Adelantado();
    // Starting from a blank record drops whatever an earlier call left untaken. No lock guards the
    // record, so this function must have returned before any step on another thread takes values
    // from it.
    a = config_Adelanto();
    if (!db.isOpen())
        return;
    // What could not be read here is read again at its step, on the main
    // connection, where its failure is told as it always was.
    try {
        // The flag goes up only after the read returns. If it throws, TomarNumeroSerieAdelantado
        // answers false and its caller has to read the serial itself.
        a.nserie = NumeroSerie(db);
        a.serie = true;
    } catch (const std::exception&) {
    }
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    QString error;
    // On failure `ajustes` stays false, so values read halfway are not used and
    // PrepararConfiguracion reads everything again.
    if (!LeerAjustes(a.valores, db, ini, db.databaseName(), error))
        return;
    a.ajustes = true;
    // The access settings are read over the same store, and a failure may leave some of them
    // changed. This copy puts the store back as it was, and LeerDatosCAccesoConfig then reads them
    // at its own step.
    const TAjustesConfig sinAcceso = a.valores;
    a.acceso = LeerDatosCAcceso(a.valores, db, error);
    if (!a.acceso)
        a.valores = sinAcceso;
}

void PrepararConfiguracion(QWidget* parent, std::function<void(TFormconfig&)> alCrear)
{
    // Has two sources for the settings: the store read ahead, taken by move, or a fresh read
    // through CrearAjustes. Either way an existing form is deleted and only the recipe for a new
    // one is kept, so a start that never opens the settings does not pay for building the window.
    config_Adelanto& a = config_Adelantado();
    if (a.ajustes) {
        Configuracion() = std::move(a.valores);
        a.accesoTomado = a.acceso;
        // The moved store must not be taken twice. With both flags down, a second preparation goes
        // through CrearAjustes and reads current values.
        a.ajustes = a.acceso = false;
        PublicarAjustesCompartidos(Configuracion());
    } else {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        // Without the main connection an invalid QSqlDatabase is passed, so CrearAjustes has to
        // cope with having no database.
        QSqlDatabase db = QSqlDatabase::contains(kConexionPrincipal) ? ConexionPrincipal() : QSqlDatabase();
        CrearAjustes(Configuracion(), db, ini);
    }
    CargarAjustesWeb();
    // Any pointer a caller still holds to the old form dies here. The destructor sets Formconfig
    // to null, which is what makes FormularioConfig build again.
    delete Formconfig;
    config_Preparacion& p = config_Preparada();
    p.hecha = true;
    p.padre = parent;
    p.alCrear = std::move(alCrear);
}

TFormconfig* FormularioConfig()
{
    // Builds the form on the first call after a preparation and returns the same one afterwards.
    // Formconfig is still null while the constructor runs, so nothing called from there may come
    // back here, or a second build would start; work that needs the global belongs in alCrear.
    config_Preparacion& p = config_Preparada();
    if (!Formconfig && p.hecha) {
        Formconfig = new TFormconfig(Configuracion(), p.padre);
        if (p.alCrear)
            p.alCrear(*Formconfig);
    }
    return Formconfig;
}

TFormconfig* CrearFormularioConfig(QWidget* parent)
{
    // Prepares and builds in one go. A form built earlier is deleted on the way, and an alCrear
    // given to an earlier preparation is replaced.
    PrepararConfiguracion(parent);
    return FormularioConfig();
}

bool TomarNumeroSerieAdelantado(QString& nserie)
{
    config_Adelanto& a = config_Adelantado();
    // The exchange hands the serial over once: the first call gets true and the value, the next
    // gets false and leaves nserie untouched.
    if (!std::exchange(a.serie, false))
        return false;
    nserie = std::move(a.nserie);
    a.nserie.clear();
    return true;
}

bool LeerDatosCAccesoConfig()
{
    // A built form reads through its own method, so that its controls follow the new values.
    // Without a form, the access settings taken from the early read count once; after that they
    // come from the database.
    if (Formconfig)
        return Formconfig->LeerDatosCAcceso();
    // Already in the store, read ahead with the rest of it.
    if (std::exchange(config_Adelantado().accesoTomado, false))
        return true;
    // Having no main connection counts as success: the access settings in the store stay as they
    // are.
    return !QSqlDatabase::contains(kConexionPrincipal) || ::LeerDatosCAcceso(Configuracion(), ConexionPrincipal());
}

void GuardarFechaActualizaciones()
{
    // The file is loaded, one key is changed and the whole is written back. Saving without loading
    // first would lose the other keys.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribir(kSeccionForm, QStringLiteral("fecha_check_act_Text"), Configuracion().fecha_check_act);
    if (!ini.guardar())
        AlertaProgramacion(QStringLiteral("Error en GuardarIni:\rNo se puede escribir ") + ini.ruta());
}

void GuardarIniConfig()
{
    // A built form saves its own present placement; the code below is for the runs in which it was
    // never opened.
    if (Formconfig) {
        Formconfig->GuardarIni();
        return;
    }
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // The placement keys are then rewritten with what they already hold, or with a default. A kept
    // Width of 1024 stays 1024; without one, 860 is written, the same default the constructor
    // uses.
    Configuracion().GuardarIni(ini);
    // Where the form opens when it is first built: the last placement kept,
    // or the size it takes without one.
    for (const auto& [clave, defecto] : {std::pair{"Left", 0}, std::pair{"Top", 0}, std::pair{"Width", 860}, std::pair{"Height", 600}})
        ini.escribirEntero(kSeccionForm, QLatin1String(clave), ini.leerEntero(kSeccionForm, QLatin1String(clave), defecto));
    if (!ini.guardar())
        AlertaProgramacion(QStringLiteral("Error en GuardarIni:\rNo se puede escribir ") + ini.ruta());
}

// ---- bound controls ----

QCheckBox* TFormconfig::Casilla(const QString& nombre, const QString& texto)
{
    // The control's object name doubles as the key of its field in the store, so renaming a box
    // without renaming the field disconnects it. The caller gets the box without a parent and must
    // place it in a layout.
    auto* c = new QCheckBox(texto);
    c->setObjectName(nombre);
    // The field is looked up by name at each toggle, and a name the store does not know is
    // ignored. This connection is made before any a page adds, and Qt calls slots in connection
    // order, so those later slots find the store already updated.
    connect(c, &QCheckBox::toggled, this, [this, nombre](bool v) {
        if (bool* p = ajustes_.Casilla(nombre))
            *p = v;
    });
    // Signals are blocked while loading, so the value is not written back and the pages' own slots
    // do not run. That is why CargarControles refreshes the dependent parts itself.
    cargadores_.push_back([this, c, nombre] {
        QSignalBlocker b(c);
        if (bool* p = ajustes_.Casilla(nombre))
            c->setChecked(*p);
    });
    return c;
}

QSpinBox* TFormconfig::Contador(const QString& nombre, int TAjustesConfig::*campo, int minimo, int maximo)
{
    auto* s = new QSpinBox;
    s->setObjectName(nombre);
    // The range is set before the signal is connected. With a range of 1 to 30 the box jumps from
    // 0 to 1 here, and a slot already connected would put that 1 in the store before the stored
    // value was ever shown.
    s->setRange(minimo, maximo);
    connect(s, &QSpinBox::valueChanged, this, [this, campo](int v) { ajustes_.*campo = v; });
    // A stored value outside the range is shown clamped, while the store keeps its own until the
    // user changes the box.
    cargadores_.push_back([this, s, campo] {
        QSignalBlocker b(s);
        s->setValue(ajustes_.*campo);
    });
    return s;
}

QLineEdit* TFormconfig::Texto(const QString& nombre, QString TAjustesConfig::*campo)
{
    auto* e = new QLineEdit;
    e->setObjectName(nombre);
    // The store follows each keystroke, so it holds unfinished text while the user types; checks
    // belong at closing time, as done() does for the passwords.
    connect(e, &QLineEdit::textChanged, this, [this, campo](const QString& v) { ajustes_.*campo = v; });
    cargadores_.push_back([this, e, campo] {
        QSignalBlocker b(e);
        e->setText(ajustes_.*campo);
    });
    return e;
}

QLabel* TFormconfig::Etiqueta(const QString& nombre, QString TAjustesConfig::*campo)
{
    auto* l = new QLabel;
    l->setObjectName(nombre);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Labels only go from the store to the screen, so there is no signal to block. Code that
    // changes the field later must set the text itself or run CargarControles.
    cargadores_.push_back([this, l, campo] { l->setText(ajustes_.*campo); });
    return l;
}

QTimeEdit* TFormconfig::Hora(const QString& nombre, QTime TAjustesConfig::*campo, const QString& formato)
{
    auto* t = new QTimeEdit;
    t->setObjectName(nombre);
    t->setDisplayFormat(formato);
    connect(t, &QTimeEdit::timeChanged, this, [this, campo](const QTime& v) { ajustes_.*campo = v; });
    // An invalid time is ignored by the control, which goes on showing its previous one while the
    // store stays unset.
    cargadores_.push_back([this, t, campo] {
        QSignalBlocker b(t);
        t->setTime(ajustes_.*campo);
    });
    return t;
}

// The twin of Hora for dates; here too an invalid stored date leaves the box at the date it had.
QDateEdit* TFormconfig::Fecha(const QString& nombre, QDate TAjustesConfig::*campo)
{
    auto* d = new QDateEdit;
    d->setObjectName(nombre);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    connect(d, &QDateEdit::dateChanged, this, [this, campo](const QDate& v) { ajustes_.*campo = v; });
    cargadores_.push_back([this, d, campo] {
        QSignalBlocker b(d);
        d->setDate(ajustes_.*campo);
    });
    return d;
}

QPushButton* TFormconfig::Boton(const QString& nombre, const QString& texto, bool disponible)
{
    auto* b = new QPushButton(texto);
    b->setObjectName(nombre);
    // Passing false leaves the button disabled until other code finds it by its object name and
    // enables it.
    b->setEnabled(disponible);
    return b;
}

// ---- pages ----

QWidget* TFormconfig::PaginaCaptura()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    v->addWidget(Casilla(QStringLiteral("Check_BorrarLector"), QStringLiteral("Vaciar automáticamente los lectores tras una captura correcta")));
    v->addWidget(Casilla(QStringLiteral("Check_off"), QStringLiteral("Desconectar los lectores tras la captura")));

    auto* horario = new QGroupBox(QStringLiteral("Horario"));
    auto* g = new QGridLayout(horario);
    auto* cambiar = Casilla(QStringLiteral("cambiar_utc"), QStringLiteral("Controlar el cambio de horario de Invierno/Verano"));
    connect(cambiar, &QCheckBox::toggled, this, [this] { ActualizarHabilitados(); });
    g->addWidget(cambiar, 0, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Invierno → Verano:")), 1, 0);
    g->addWidget(Fecha(QStringLiteral("fecha_iv"), &TAjustesConfig::fecha_iv), 1, 1);
    g->addWidget(Hora(QStringLiteral("hora_iv"), &TAjustesConfig::hora_iv, QStringLiteral("HH:mm")), 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Verano → Invierno:")), 2, 0);
    g->addWidget(Fecha(QStringLiteral("fecha_vi"), &TAjustesConfig::fecha_vi), 2, 1);
    g->addWidget(Hora(QStringLiteral("hora_vi"), &TAjustesConfig::hora_vi, QStringLiteral("HH:mm")), 2, 2);
    auto* proximo = Boton(QStringLiteral("boton_proximo_cambio"), QStringLiteral("Calcular próx. cambio"), true);
    // The calculation writes the dates of the current year into the store, not into the boxes, so
    // the controls have to be loaded again to show them.
    connect(proximo, &QPushButton::clicked, this, [this] {
        BuscaCambioHorario(ajustes_, QDate::currentDate().year());
        CargarControles();
    });
    g->addWidget(proximo, 1, 3, 2, 1);
    auto* zona = new QHBoxLayout;
    zona->addWidget(new QLabel(QStringLiteral("Hora Local = GMT +")));
    zona->addWidget(Contador(QStringLiteral("utc"), &TAjustesConfig::utc, -11, 11));
    zona->addWidget(new QLabel(QStringLiteral("horas")));
    zona->addSpacing(12);
    zona->addWidget(Etiqueta(QStringLiteral("Label_zonahoraria"), &TAjustesConfig::Label_zonahoraria), 1);
    g->addLayout(zona, 3, 0, 1, 4);
    auto* sincro = new QHBoxLayout;
    sincro->addWidget(Casilla(QStringLiteral("check_sincro_lector"), QStringLiteral("Poner en hora el lector si difiere del PC más de")));
    sincro->addWidget(Contador(QStringLiteral("diferencia_sincro"), &TAjustesConfig::diferencia_sincro, 0, 60));
    sincro->addWidget(new QLabel(QStringLiteral("minutos")));
    sincro->addStretch(1);
    g->addLayout(sincro, 4, 0, 1, 4);
    auto* servidor = new QHBoxLayout;
    servidor->addWidget(Casilla(QStringLiteral("Check_sincro_serv"), QStringLiteral("Sincronizar la hora del PC con el servidor")));
    servidor->addWidget(Texto(QStringLiteral("sincro_serv"), &TAjustesConfig::sincro_serv), 1);
    // The program never sets the PC clock: the button shows its offset from the server.
    auto* sincronizar = Boton(QStringLiteral("BSincronizar"), QStringLiteral("Sincronizar ahora"), true);
    connect(sincronizar, &QPushButton::clicked, this, [this] {
        const QString servidorHora = ajustes_.sincro_serv.trimmed();
        if (servidorHora.isEmpty()) {
            MostrarMensaje(QStringLiteral("Indique el servidor de hora."), 1, 0);
            return;
        }
        MostrarHoraServidor(servidorHora);
    });
    servidor->addWidget(sincronizar);
    g->addLayout(servidor, 5, 0, 1, 4);
    v->addWidget(horario);

    auto* interfaz = new QGroupBox(QStringLiteral("Interfaz de captura"));
    auto* f = new QGridLayout(interfaz);
    f->addWidget(Casilla(QStringLiteral("Check_no_puertos"), QStringLiteral("No capturar desde este equipo (no buscar interfaz)")), 0, 0, 1, 4);
    f->addWidget(new QLabel(QStringLiteral("Puerto COM:")), 1, 0);
    auto* combo = new config_ComboPuertos;
    combo->setObjectName(QStringLiteral("puertoscom"));
    combo->setEditable(true);
    combo->setMinimumWidth(110);
    // The handler reads the puertoscom member, which is assigned a few lines below; nothing can
    // open the list before that.
    combo->alDesplegar = [this] { LlenarPuertos(); };
    // Fires for typed text as well as for a chosen item. The guard keeps a change made while
    // loading from being taken for the user's.
    connect(combo, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        if (!cargando_)
            ajustes_.puertoscom = t;
    });
    // Emitted only when the user picks an item, not when code changes the selection, so the
    // tooltip records a deliberate choice.
    connect(combo, &QComboBox::activated, this, [this](int) {
        ajustes_.puertoscom_Hint = puertoscom->currentText();
        puertoscom->setToolTip(ajustes_.puertoscom_Hint);
    });
    puertoscom = combo;
    f->addWidget(puertoscom, 1, 1);
    f->addWidget(Casilla(QStringLiteral("forzar_puertocom"), QStringLiteral("Forzar el uso de este puerto")), 1, 2);
    f->addWidget(new QLabel(QStringLiteral("Puerto UDP local:")), 2, 0);
    auto* udp = Texto(QStringLiteral("puerto_udp"), &TAjustesConfig::puerto_udp);
    udp->setMaximumWidth(110);
    f->addWidget(udp, 2, 1);
    // The network clocks window belongs to the reader screens.
    f->addWidget(Boton(QStringLiteral("BEthernet"), QStringLiteral("Gestionar fichadores de red"), false), 2, 2);
    f->setColumnStretch(3, 1);
    v->addWidget(interfaz);

    auto* gsm = new QGroupBox;
    auto* h = new QGridLayout(gsm);
    auto* l91 = new QLabel(QStringLiteral("Carpeta de ficheros GSM"));
    l91->setObjectName(QStringLiteral("Label91"));
    h->addWidget(l91, 0, 0, 1, 3);
    DirectorioGSM = Texto(QStringLiteral("DirectorioGSM"), &TAjustesConfig::DirectorioGSM);
    h->addWidget(DirectorioGSM, 1, 0);
    auto* defecto = Boton(QStringLiteral("BDefectoGSM"), QStringLiteral("Usar la carpeta por defecto"), true);
    connect(defecto, &QPushButton::clicked, this, &TFormconfig::BDefectoGSMClick);
    h->addWidget(defecto, 1, 1);
    auto* buscar = Boton(QStringLiteral("BBuscaDirGSM"), QStringLiteral("Buscar"), true);
    buscar->setIcon(ImagenLibreria(QStringLiteral("bsearch")));
    connect(buscar, &QPushButton::clicked, this, &TFormconfig::BBuscaDirGSMClick);
    h->addWidget(buscar, 1, 2);
    v->addWidget(gsm);
    v->addStretch(1);
    return p;
}

QWidget* TFormconfig::PaginaDatos()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    auto* aviso = new QHBoxLayout;
    aviso->addWidget(Casilla(QStringLiteral("Check_avisocopiaseg"), QStringLiteral("Recordar hacer una copia de seguridad cada")));
    aviso->addWidget(Contador(QStringLiteral("dias_copiaseg"), &TAjustesConfig::dias_copiaseg, 1, 30));
    aviso->addWidget(new QLabel(QStringLiteral("días")));
    aviso->addStretch(1);
    v->addLayout(aviso);

    auto* ultima = new QGroupBox(QStringLiteral("Última copia de seguridad"));
    auto* f = new QFormLayout(ultima);
    f->addRow(QStringLiteral("Fichero:"), Etiqueta(QStringLiteral("label_f_ultbackup"), &TAjustesConfig::label_f_ultbackup));
    f->addRow(QStringLiteral("Fecha:"), Etiqueta(QStringLiteral("label_h_ultbackup"), &TAjustesConfig::label_h_ultbackup));
    f->addRow(QStringLiteral("Equipo:"), Etiqueta(QStringLiteral("label_u_ultbackup"), &TAjustesConfig::label_u_ultbackup));
    v->addWidget(ultima);

    auto* origen = new QGroupBox(QStringLiteral("Origen de datos"));
    auto* o = new QFormLayout(origen);
    o->addRow(QStringLiteral("Servidor:"), Etiqueta(QStringLiteral("label_serv"), &TAjustesConfig::label_serv));
    o->addRow(QStringLiteral("Puerto:"), Etiqueta(QStringLiteral("Label_port"), &TAjustesConfig::Label_port));
    o->addRow(QStringLiteral("Base de datos:"), Etiqueta(QStringLiteral("label_datos"), &TAjustesConfig::label_datos));
    v->addWidget(origen);

    // The maintenance tools (config_mantenimiento) enable and wire these buttons.
    auto* botones = new QGridLayout;
    botones->addWidget(Boton(QStringLiteral("BBackup"), QStringLiteral("Realizar una copia de seguridad de los datos"), false), 0, 0);
    botones->addWidget(Boton(QStringLiteral("BRestore"), QStringLiteral("Restaurar copia de seguridad"), false), 0, 1);
    botones->addWidget(Boton(QStringLiteral("BCambiarDSN"), QStringLiteral("Cambiar la conexión con el servidor"), false), 1, 0);
    botones->addWidget(Boton(QStringLiteral("BClientesActivos"), QStringLiteral("Listar clientes conectados"), false), 1, 1);
    botones->setColumnStretch(2, 1);
    v->addLayout(botones);
    auto* grupo = new QGroupBox(QStringLiteral("Oltamar"));
    grupo->setObjectName(QStringLiteral("grupo_ol"));
    auto* go = new QHBoxLayout(grupo);
    go->addWidget(Boton(QStringLiteral("BInsertarContactosOL"),
                        QStringLiteral("Insertar teléfonos de contactos de los clientes en los servicios de Oltamar"), false));
    go->addStretch(1);
    v->addWidget(grupo);
    v->addStretch(1);
    return p;
}

QWidget* TFormconfig::PaginaPersonalizacion()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    auto* grupo = new QGroupBox(QStringLiteral("Logotipo de los informes"));
    auto* g = new QGridLayout(grupo);
    logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(kAnchoLogo, kAltoLogo);
    logo->setFrameShape(QFrame::StyledPanel);
    logo->setStyleSheet(QStringLiteral("QLabel#logo { background: white; }"));
    g->addWidget(logo, 0, 0, 4, 1);
    const QStringList opciones[] = {{QStringLiteral("Check_logo_centrar"), QStringLiteral("Centrar")},
                                    {QStringLiteral("Check_logo_ajustar"), QStringLiteral("Ajustar")},
                                    {QStringLiteral("Check_logo_prop"), QStringLiteral("Proporcional")}};
    // Each of these options changes how the image is drawn, so a second slot redraws the preview
    // once the store holds the new value.
    int fila = 0;
    for (const QStringList& o : opciones) {
        auto* c = Casilla(o[0], o[1]);
        connect(c, &QCheckBox::toggled, this, [this] { MostrarLogo(); });
        g->addWidget(c, fila++, 1);
    }
    auto* botones = new QHBoxLayout;
    auto* buscar = Boton(QStringLiteral("BBuscarLogo"), QStringLiteral("Buscar logotipo"), true);
    buscar->setIcon(ImagenLibreria(QStringLiteral("bsearch")));
    connect(buscar, &QPushButton::clicked, this, &TFormconfig::BBuscarLogoClick);
    auto* borrar = Boton(QStringLiteral("BBorrarLogo"), QStringLiteral("Borrar"), true);
    // A null image stands for no logo and clears the preview at once. The database is not touched
    // until FormClose, which hands the store to GrabarLogo.
    connect(borrar, &QPushButton::clicked, this, [this] {
        ajustes_.logo = QImage();
        ajustes_.logo_modificado = true;
        MostrarLogo();
    });
    botones->addWidget(buscar);
    botones->addWidget(borrar);
    botones->addStretch(1);
    g->addLayout(botones, 4, 0, 1, 2);
    g->addWidget(Casilla(QStringLiteral("Check_no_Logo"), QStringLiteral("NO USAR NINGÚN LOGO EN LOS INFORMES")), 5, 0, 1, 2);
    g->setColumnStretch(2, 1);
    v->addWidget(grupo);

    v->addWidget(Casilla(QStringLiteral("Check_existe_excel"), QStringLiteral("Comprobar existencia de Excel antes de exportar")));

    auto* f = new QFormLayout;
    ComboIdioma = new QComboBox;
    ComboIdioma->setObjectName(QStringLiteral("ComboIdioma"));
    ComboIdioma->setMinimumWidth(220);
    // The box is empty until the window is first shown; showEvent fills it with its signals
    // blocked.
    connect(ComboIdioma, &QComboBox::currentIndexChanged, this, &TFormconfig::ComboIdiomaChange);
    auto* idioma = new QHBoxLayout;
    idioma->addWidget(ComboIdioma);
    auto* li = Etiqueta(QStringLiteral("Label_idioma"), &TAjustesConfig::Label_idioma);
    // This label stays hidden. It carries the stored choice, because the box itself opens on its
    // first entry whatever was chosen before.
    li->setVisible(false);
    idioma->addWidget(li);
    idioma->addStretch(1);
    f->addRow(QStringLiteral("Idioma:"), idioma);
    f->addRow(QStringLiteral("Nombre del código alternativo de los clientes:"), Texto(QStringLiteral("Edit_codigo_cli"), &TAjustesConfig::Edit_codigo_cli));
    f->addRow(QStringLiteral("Nombre del código alternativo de los operarios:"), Texto(QStringLiteral("Edit_codigo_op"), &TAjustesConfig::Edit_codigo_op));
    v->addLayout(f);
    v->addStretch(1);
    return p;
}

QWidget* TFormconfig::PaginaAnalisis()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    auto* alarmas = new QGroupBox(QStringLiteral("Alarmas"));
    auto* f = new QFormLayout(alarmas);
    f->addRow(QStringLiteral("Avisar cuando una presencia dure más de (horas):"), Hora(QStringLiteral("horas_max"), &TAjustesConfig::horas_max, QStringLiteral("HH:mm")));
    f->addRow(QStringLiteral("Avisar cuando una jornada tenga menos de (horas):"), Hora(QStringLiteral("horas_min"), &TAjustesConfig::horas_min, QStringLiteral("HH:mm")));
    v->addWidget(alarmas);

    auto* traslados = new QGroupBox(QStringLiteral("Traslados"));
    auto* t = new QVBoxLayout(traslados);
    auto* control = Casilla(QStringLiteral("check_traslados"), QStringLiteral("Controlar los traslados en las consultas de presencia"));
    connect(control, &QCheckBox::toggled, this, [this] { ActualizarHabilitados(); });
    t->addWidget(control);
    // These options sit in a container of their own so that ActualizarHabilitados can reach them
    // all by walking its children.
    Panel_traslados = new QWidget;
    Panel_traslados->setObjectName(QStringLiteral("Panel_traslados"));
    auto* pt = new QVBoxLayout(Panel_traslados);
    pt->setContentsMargins(20, 0, 0, 0);
    auto* margen = new QHBoxLayout;
    margen->addWidget(new QLabel(QStringLiteral("Margen por defecto de un traslado (% del tiempo de referencia):")));
    margen->addWidget(Contador(QStringLiteral("traslado_margendef"), &TAjustesConfig::traslado_margendef, 1, 100));
    margen->addStretch(1);
    pt->addLayout(margen);
    pt->addWidget(Casilla(QStringLiteral("Check_traslados_crearauto"), QStringLiteral("Crear el traslado que falte a partir de los tiempos reales")));
    pt->addWidget(Casilla(QStringLiteral("check_traslados_inversos"), QStringLiteral("Usar el traslado de B a A cuando falte el de A a B")));
    t->addWidget(Panel_traslados);
    // Deleting the reference journeys is one of the maintenance tools.
    auto* borrar = new QHBoxLayout;
    borrar->addWidget(Boton(QStringLiteral("BBorrarTaslados"), QStringLiteral("Borrar traslados referencia"), false));
    borrar->addStretch(1);
    t->addLayout(borrar);
    v->addWidget(traslados);
    v->addStretch(1);
    return p;
}

QWidget* TFormconfig::PaginaAsistentes()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    v->addWidget(Casilla(QStringLiteral("Check_info_presencia"), QStringLiteral("Mostrar la información al entrar en las consultas de presencia")));
    v->addWidget(Casilla(QStringLiteral("Check_info_horario"), QStringLiteral("Mostrar la información al entrar en las consultas de horario")));
    v->addWidget(Casilla(QStringLiteral("Check_asistente_inicio"), QStringLiteral("Activar asistente de inicio")));
    v->addWidget(Casilla(QStringLiteral("Check_avisonoasign"), QStringLiteral("Avisar de los clientes y operarios sin punto o lector asignado")));
    v->addStretch(1);
    return p;
}

QWidget* TFormconfig::PaginaContratos()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    auto* dias = new QGroupBox(QStringLiteral("Días laborables"));
    auto* d = new QHBoxLayout(dias);
    // This list and the next run in parallel: position 2 pairs the key \"miercoles\" with the
    // caption \"Miércoles\". The names are the store's keys and carry no accents; only the
    // captions may be reworded.
    const QStringList nombres = {QStringLiteral("lunes"), QStringLiteral("martes"), QStringLiteral("miercoles"), QStringLiteral("jueves"),
                                 QStringLiteral("viernes"), QStringLiteral("sabado"), QStringLiteral("domingo")};
    const QStringList textos = {QStringLiteral("Lunes"), QStringLiteral("Martes"), QStringLiteral("Miércoles"), QStringLiteral("Jueves"),
                                QStringLiteral("Viernes"), QStringLiteral("Sábado"), QStringLiteral("Domingo")};
    for (int i = 0; i < 7; ++i)
        d->addWidget(Casilla(nombres[i], textos[i]));
    d->addStretch(1);
    v->addWidget(dias);

    auto* lugar = new QGroupBox(QStringLiteral("Ubicación de la empresa"));
    auto* f = new QFormLayout(lugar);
    combo_municipio = new QComboBox;
    combo_municipio->setObjectName(QStringLiteral("combo_municipio"));
    combo_municipio->setMinimumWidth(260);
    // The blank row carries 0, and so does having no selection, since an invalid QVariant converts
    // to 0. In both cases combo_municipioClick empties the three place names.
    connect(combo_municipio, &QComboBox::currentIndexChanged, this, [this](int) {
        if (cargando_)
            return;
        ajustes_.combo_municipio = combo_municipio->currentData().toInt();
        combo_municipioClick();
    });
    auto* ciudad = new QHBoxLayout;
    ciudad->addWidget(combo_municipio, 1);
    // The general calendars window belongs to the calendar screens.
    auto* calendarios = Boton(QStringLiteral("BCalendarioGen"), QStringLiteral("Calendarios generales"), false);
    // The hook is tested again at the click, although combo_municipioClick already enables the
    // button only when it is set.
    connect(calendarios, &QPushButton::clicked, this, [] {
        if (Ventanas().calendariosGenerales)
            Ventanas().calendariosGenerales();
    });
    ciudad->addWidget(calendarios);
    f->addRow(QStringLiteral("Municipio:"), ciudad);
    f->addRow(QStringLiteral("Provincia:"), Etiqueta(QStringLiteral("Label_prov"), &TAjustesConfig::Label_prov));
    f->addRow(QStringLiteral("Comunidad:"), Etiqueta(QStringLiteral("Label_com"), &TAjustesConfig::Label_com));
    f->addRow(QStringLiteral("País:"), Etiqueta(QStringLiteral("Label_pais"), &TAjustesConfig::Label_pais));
    v->addWidget(lugar);

    v->addWidget(Casilla(QStringLiteral("check_aviso_contrato_caducado"), QStringLiteral("Avisar al iniciar de los contratos pendientes de renovación")));
    v->addWidget(Casilla(QStringLiteral("check_alerta_servicios_contratados"), QStringLiteral("Habilitar la comprobación de los servicios contratados")));
    v->addStretch(1);
    return p;
}

QWidget* TFormconfig::PaginaAcceso()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    check_acceso = Casilla(QStringLiteral("check_acceso"), QStringLiteral("Controlar acceso a las opciones del programa en función de la contraseña."));
    connect(check_acceso, &QCheckBox::toggled, this, [this] { check_accesoClick(); });
    v->addWidget(check_acceso);

    auto* perfiles = new QGroupBox(QStringLiteral("Contraseñas"));
    auto* g = new QGridLayout(perfiles);
    // Each row ties a profile to its store field and to the member that keeps its box. `caja`
    // points to that member, so the loop fills pass_admin, pass_oper and pass_cap, which other
    // methods use by name.
    const struct {
        const char* perfil;
        const char* descripcion;
        QLineEdit** caja;
        const char* nombre;
        QString TAjustesConfig::*campo;
    } filas[] = {
        {"ADMINISTRADOR", "(Acceso total)", &pass_admin, "pass_admin", &TAjustesConfig::pass_admin},
        {"OPERADOR", "(Acceso personalizable. Ver opciones mas abajo)", &pass_oper, "pass_oper", &TAjustesConfig::pass_oper},
        {"CAPTURADOR", "(Sólo puede capturar e imprimir las capturas)", &pass_cap, "pass_cap", &TAjustesConfig::pass_cap},
    };
    int fila = 0;
    for (const auto& f : filas) {
        g->addWidget(config_Titulo(QString::fromUtf8(f.perfil), perfiles), fila, 0);
        g->addWidget(new QLabel(QString::fromUtf8(f.descripcion)), fila, 1);
        QLineEdit* e = Texto(QLatin1String(f.nombre), f.campo);
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(20);
        e->setMaximumWidth(180);
        *f.caja = e;
        g->addWidget(e, fila, 2);
        ++fila;
    }
    // The box is bound like any other, so its slot reads the new value from the store. done()
    // clears it, and the passwords are hidden again the next time the window opens.
    check_ver_pass = Casilla(QStringLiteral("check_ver_pass"), QStringLiteral("Mostrar contraseñas"));
    connect(check_ver_pass, &QCheckBox::toggled, this, [this] { check_ver_passClick(); });
    g->addWidget(check_ver_pass, fila, 2);
    auto* ayuda = new QLabel(QStringLiteral("Las contraseñas distinguen mayúsculas de minúsculas y tienen entre 4 y 20 caracteres "
                                            "(o ninguno). La contraseña inicial de todos los perfiles es \"%1\".")
                                 .arg(ContrasenaPorDefecto()));
    ayuda->setObjectName(QStringLiteral("Label_ayuda_pass"));
    ayuda->setWordWrap(true);
    g->addWidget(ayuda, fila + 1, 0, 1, 3);
    g->setColumnStretch(1, 1);
    v->addWidget(perfiles);

    auto* grupos = new QHBoxLayout;
    opciones_op = new QGroupBox(QStringLiteral("Opciones de acceso del usuario OPERADOR "));
    opciones_op->setObjectName(QStringLiteral("opciones_op"));
    opciones_cap = new QGroupBox(QStringLiteral("Opciones de acceso del usuario CAPTURADOR "));
    opciones_cap->setObjectName(QStringLiteral("opciones_cap"));
    auto* lop = new QVBoxLayout(opciones_op);
    auto* lcap = new QVBoxLayout(opciones_cap);
    lop->setSpacing(2);
    lcap->setSpacing(2);
    // The list of rights decides the boxes: one flagged deCapturador goes to the second group, the
    // rest to the first. A new right also needs a field of the same name in the store, or its box
    // would have nothing to write to.
    for (const DerechoAcceso& d : DerechosAcceso())
        (d.deCapturador ? lcap : lop)->addWidget(Casilla(QLatin1String(d.nombre), QString::fromUtf8(d.titulo)));
    lop->addStretch(1);
    lcap->addStretch(1);
    grupos->addWidget(opciones_op, 1);
    grupos->addWidget(opciones_cap, 1);
    v->addLayout(grupos, 1);
    return p;
}

QWidget* TFormconfig::PaginaActualizaciones()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    auto* h = new QHBoxLayout;
    h->addWidget(Casilla(QStringLiteral("check_act"), QStringLiteral("Comprobar automáticamente las actualizaciones del sistema cada")));
    h->addWidget(Contador(QStringLiteral("dias_check_act"), &TAjustesConfig::dias_check_act, 0, 60));
    h->addWidget(new QLabel(QStringLiteral("días")));
    h->addStretch(1);
    v->addLayout(h);
    // The date of the last check has no visible control; this hidden box binds it like the others.
    auto* fecha = Texto(QStringLiteral("fecha_check_act"), &TAjustesConfig::fecha_check_act);
    fecha->setVisible(false);
    v->addWidget(fecha);
    auto* b = new QHBoxLayout;
    // Whether the button is enabled is decided once, while the page is built, so the hook must be
    // in place before the form is created.
    auto* comprobar = Boton(QStringLiteral("BCheckAct"), QStringLiteral("Comprobar ahora"), bool(Ventanas().comprobarNuevaVersion));
    connect(comprobar, &QPushButton::clicked, this, [] {
        if (Ventanas().comprobarNuevaVersion)
            Ventanas().comprobarNuevaVersion(true);
    });
    b->addWidget(comprobar);
    b->addStretch(1);
    v->addLayout(b);
    v->addStretch(1);
    return p;
}

QWidget* TFormconfig::PaginaSistema()
{
    auto* p = new QWidget;
    auto* v = new QVBoxLayout(p);
    auto* l = new QLabel(QStringLiteral("Información de configuración de sistema:"));
    l->setObjectName(QStringLiteral("Label_infosistema"));
    v->addWidget(l);
    sistema = new QPlainTextEdit;
    sistema->setObjectName(QStringLiteral("sistema"));
    sistema->setReadOnly(true);
    QFont mono(QStringLiteral("Monospace"));
    // The hint makes Qt fall back to another fixed-width font where no family of that name exists.
    mono.setStyleHint(QFont::TypeWriter);
    sistema->setFont(mono);
    v->addWidget(sistema, 1);
    auto* acciones = new QHBoxLayout;
    acciones->addWidget(Boton(QStringLiteral("BRefrescar"), QStringLiteral("Refrescar información"), false));
    acciones->addWidget(Boton(QStringLiteral("BEmailSistema"), QStringLiteral("Enviar informe a Korvanel"), false));
    acciones->addStretch(1);
    v->addLayout(acciones);
    return p;
}

// ---- behaviour ----

void TFormconfig::CargarControles()
{
    // Copies the store into every control. Since the loaders block signals, nothing that depends
    // on a value reacts by itself, so the echo mode, the logo and the enabled states are refreshed
    // at the end. Call it after any code that changes the store directly.
    cargando_ = true;
    for (const auto& c : cargadores_)
        c();
    {
        // Clearing the combo changes its text; without the block and cargando_ an empty port would
        // overwrite the stored one. A port missing from the list is still shown, because the combo
        // is editable.
        QSignalBlocker b(puertoscom);
        puertoscom->clear();
        puertoscom->addItems(ajustes_.puertoscom_Items);
        puertoscom->setCurrentText(ajustes_.puertoscom);
        puertoscom->setToolTip(ajustes_.puertoscom_Hint);
    }
    {
        QSignalBlocker b(combo_municipio);
        // When the city is not in the list, as before LlenarMunicipios has filled it, findData
        // gives -1 and the box shows nothing; the stored code is left alone.
        const int i = combo_municipio->findData(ajustes_.combo_municipio);
        combo_municipio->setCurrentIndex(i);
    }
    check_ver_passClick();
    MostrarLogo();
    ActualizarHabilitados();
    cargando_ = false;
}

void TFormconfig::ActualizarHabilitados()
{
    // Decides from the store and not from the controls, so it may be called after any change to
    // either. Names not found and password boxes not yet created are skipped.
    for (const char* n : {"fecha_iv", "fecha_vi", "hora_iv", "hora_vi", "boton_proximo_cambio"})
        if (QWidget* w = findChild<QWidget*>(QLatin1String(n)))
            w->setEnabled(ajustes_.cambiar_utc);
    // The panel itself stays enabled; every widget inside it, labels and nested ones included, is
    // switched one by one.
    if (Panel_traslados)
        for (QWidget* w : Panel_traslados->findChildren<QWidget*>())
            w->setEnabled(ajustes_.check_traslados);
    for (QLineEdit* e : {pass_admin, pass_oper, pass_cap})
        if (e)
            e->setEnabled(ajustes_.check_acceso);
}

void TFormconfig::MostrarLogo()
{
    if (!logo)
        return;
    // The preview is drawn from the store at each call. Taking a box of 240 by 120, a 480 by 200
    // image becomes 240 by 100 with \"Ajustar\" and \"Proporcional\", and is stretched to 240 by
    // 120 with \"Ajustar\" alone. With \"Proporcional\" alone it also shrinks to 240 by 100, but a
    // 100 by 50 image keeps its size. With neither, the image is not scaled.
    if (ajustes_.logo.isNull()) {
        logo->clear();
        return;
    }
    QPixmap px = QPixmap::fromImage(ajustes_.logo);
    // The frame takes a little of the label, so its inner area is used; the constants serve while
    // that area is still empty.
    const QSize caja = logo->contentsRect().size().isEmpty() ? QSize(kAnchoLogo, kAltoLogo) : logo->contentsRect().size();
    if (ajustes_.Check_logo_ajustar)
        px = px.scaled(caja, ajustes_.Check_logo_prop ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else if (ajustes_.Check_logo_prop && (px.width() > caja.width() || px.height() > caja.height()))
        px = px.scaled(caja, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo->setAlignment(ajustes_.Check_logo_centrar ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    logo->setPixmap(px);
}

void TFormconfig::LlenarPuertos()
{
    // Runs each time the list drops down, so a port plugged in while the window is open appears
    // without reopening it.
    QStringList puertos;
    ListarPuertosCOM(puertos);
    const QString actual = ajustes_.puertoscom;
    ajustes_.puertoscom_Items = puertos;
    // Blocked because clear() and addItems() alter the text, and the stored port must survive the
    // refill. Filling an empty combo also selects its first item, which the index set below
    // corrects.
    QSignalBlocker b(puertoscom);
    puertoscom->clear();
    puertoscom->addItems(puertos);
    // The text stays selected when it is still listed.
    puertoscom->setCurrentIndex(actual.isEmpty() ? -1 : puertos.indexOf(actual));
    // A port that is not listed now is put back as typed text. With COM3 and COM5 present, a
    // stored COM5 selects index 1, while COM7 gives -1 and is written into the edit field.
    if (puertoscom->currentIndex() < 0)
        puertoscom->setEditText(actual);
}

void TFormconfig::LlenarMunicipios()
{
    if (!config_ConexionAbierta())
        return;
    cargando_ = true;
    {
        QSignalBlocker b(combo_municipio);
        combo_municipio->clear();
        // Row 0 is blank and carries code 0, so the user can go back to having no city.
        combo_municipio->addItem(QString(), 0);
        try {
            // If the query fails midway, the error is reported and the cities already read stay in
            // the box.
            QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, name\nfrom cities\norder by name"));
            while (Siguiente(q))
                combo_municipio->addItem(TextoBD(q.value(1)), q.value(0).toInt());
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en qMunicipios:\r") + QString::fromUtf8(e.what()));
        }
        // An unknown city gives -1, which qMax turns into the blank row. The stored code does not
        // change, since signals are blocked.
        combo_municipio->setCurrentIndex(qMax(0, combo_municipio->findData(ajustes_.combo_municipio)));
    }
    cargando_ = false;
    // The selection above was made in silence, so the place names and the calendar button are
    // brought up to date here.
    combo_municipioClick();
}

void TFormconfig::combo_municipioClick()
{
    // Refreshes what depends on the chosen city. The names are written straight into the store
    // fields; if a query throws, those not reached yet stay blank and the window goes on working.
    try {
        config_UbicacionCiudad(ajustes_.combo_municipio, ajustes_.Label_prov, ajustes_.Label_com, ajustes_.Label_pais);
    } catch (...) {
    }
    // The loaders of these labels run only in CargarControles, so each new text is also set here.
    for (const auto& [nombre, valor] : {std::pair{"Label_prov", &ajustes_.Label_prov}, std::pair{"Label_com", &ajustes_.Label_com},
                                        std::pair{"Label_pais", &ajustes_.Label_pais}})
        if (auto* l = findChild<QLabel*>(QLatin1String(nombre)))
            l->setText(*valor);
    // The chooser is preset to the chosen city, so it needs one.
    if (auto* b = findChild<QPushButton*>(QStringLiteral("BCalendarioGen")))
        b->setEnabled(ajustes_.combo_municipio > 0 && bool(Ventanas().calendariosGenerales));
}

void TFormconfig::RefrescarSistema()
{
    // The port, zone and clock-change values come from the store, so the report tells what the
    // window shows now, even before it is saved. Should anything throw before the text is set, the
    // former text stays; the window opens all the same.
    try {
        DatosInformeSistema d = DatosSistemaInstalacion(ajustes_);
        d.forzarPuerto = ajustes_.forzar_puertocom;
        d.zona = QString::number(ajustes_.utc);
        d.cambiarUtc = ajustes_.cambiar_utc;
        d.inicioVerano = QDateTime(ajustes_.fecha_iv, ajustes_.hora_iv).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        d.finVerano = QDateTime(ajustes_.fecha_vi, ajustes_.hora_vi).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        QStringList lineas;
        InformeSistema(lineas, d);
        ajustes_.sistema = lineas.join(QLatin1Char('\n'));
        sistema->setPlainText(ajustes_.sistema);
        GuardarInformeSistema(ajustes_.sistema);
    } catch (...) {
    }
}

void TFormconfig::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The languages are listed only on the first showing; the rest of this method runs at each
    // one.
    if (!idiomasLlenos_) {
        // The language box opens on "Selección automática"; Label_idioma keeps the choice.
        QList<QPair<QString, unsigned>> idiomas;
        ListarIdiomas(idiomas);
        // Row 0 must be the automatic choice, because ComboIdiomaChange stores \"0\" for that row
        // whatever its data says.
        if (idiomas.isEmpty() || idiomas.first().second != 0)
            idiomas.prepend({QStringLiteral("Selección automática"), 0});
        // The window already counts as visible at this point, so without the block
        // ComboIdiomaChange would rewrite the ini file and show its message each time the box was
        // filled.
        QSignalBlocker b(ComboIdioma);
        ComboIdioma->clear();
        for (const auto& [nombre, id] : idiomas)
            ComboIdioma->addItem(nombre, id);
        ComboIdioma->setCurrentIndex(0);
        idiomasLlenos_ = true;
    }
    // The order matters: the city can be selected only once LlenarMunicipios has filled its list,
    // and the report comes last so that it is made from a complete store.
    CargarControles();
    LlenarMunicipios();
    RefrescarSistema();
}

bool TFormconfig::LeerDatosCAcceso()
{
    bool ok = true;
    // The leading :: reaches the free function; inside the class the plain name means this method.
    // The controls are reloaded even after a failure, to show whatever the store now holds.
    if (QSqlDatabase::contains(kConexionPrincipal))
        ok = ::LeerDatosCAcceso(ajustes_, ConexionPrincipal());
    CargarControles();
    return ok;
}

void TFormconfig::check_accesoClick()
{
    // The password boxes follow at once, but the message appears only when the user makes the
    // change in an open window, not while values are being loaded.
    ActualizarHabilitados();
    if (isVisible() && !cargando_)
        MostrarMensaje(QStringLiteral("Debe reiniciar el programa para que los cambios se hagan efectivos."), 0, 0);
}

void TFormconfig::check_ver_passClick()
{
    // Reads the store, not the check box, so a caller that changes the box with its signals
    // blocked must update the store first.
    const auto modo = ajustes_.check_ver_pass ? QLineEdit::Normal : QLineEdit::Password;
    for (QLineEdit* e : {pass_admin, pass_oper, pass_cap})
        if (e)
            e->setEchoMode(modo);
}

void TFormconfig::ComboIdiomaChange(int indice)
{
    // Ignores the changes made before the window is seen or while the list is empty, leaving only
    // the user's choice to go on.
    if (!isVisible() || ComboIdioma->count() == 0 || indice < 0)
        return;
    // Row 0 gives \"0\"; any other row gives its number as text, so a language with id 7 is stored
    // as \"7\".
    ajustes_.Label_idioma = indice == 0 ? QStringLiteral("0") : QString::number(ComboIdioma->itemData(indice).toUInt());
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label_idioma")))
        l->setText(ajustes_.Label_idioma);
    // The choice goes to the ini file straight away instead of waiting for the window to close.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribir(QStringLiteral("config"), QStringLiteral("label_idioma_caption"), ajustes_.Label_idioma);
    ini.guardar();
    MostrarMensaje(QStringLiteral("You must restart the application for the changes to take effect."), 0, 0);
}

void TFormconfig::BDefectoGSMClick()
{
    const QString carpeta = dir_fabricante + QStringLiteral("CapturasGSM");
    // The call is expected to create the folder, and an empty answer means it could not; the
    // stored folder is then left as it was.
    if (CarpetaGSMPorDefecto(true).isEmpty()) {
        MostrarMensaje(QStringLiteral("No se ha podido crear el directorio:\r\"%1\"\r\rCompruebe que tiene acceso de escritura.").arg(carpeta), 3, 0);
        return;
    }
    ajustes_.DirectorioGSM = carpeta;
    DirectorioGSM->setText(carpeta);
    // Lets the box paint the new folder before the callback runs.
    QCoreApplication::processEvents();
    if (alCambiarCarpetaGSM)
        alCambiarCarpetaGSM();
}

void TFormconfig::BBuscaDirGSMClick()
{
    // The dialog takes its title from the label on the page, so both show the same wording.
    auto* l = findChild<QLabel*>(QStringLiteral("Label91"));
    QFileDialog dlg(this, l ? l->text() : QString());
    dlg.setObjectName(QStringLiteral("DialogoCarpetaGSM"));
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (QFileInfo(ajustes_.DirectorioGSM).isDir())
        dlg.setDirectory(ajustes_.DirectorioGSM);
    // Cancelling leaves the store and the box untouched, and the callback does not run.
    if (ServicioDialogos::actual().ejecutar(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    ajustes_.DirectorioGSM = QDir::cleanPath(dlg.selectedFiles().first());
    DirectorioGSM->setText(ajustes_.DirectorioGSM);
    if (alCambiarCarpetaGSM)
        alCambiarCarpetaGSM();
}

void TFormconfig::BBuscarLogoClick()
{
    QFileDialog dlg(this, QStringLiteral("Buscar logotipo"));
    dlg.setObjectName(QStringLiteral("DialogoLogo"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(QStringLiteral("Imágenes (*.jpg *.jpeg *.bmp *.gif *.png)"));
    if (QFileInfo(ajustes_.Label_ruta_imag).isDir())
        dlg.setDirectory(ajustes_.Label_ruta_imag);
    if (ServicioDialogos::actual().ejecutar(dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const QString fichero = dlg.selectedFiles().first();
    // The reader is used in place of loading a QImage directly because it can say why an image
    // failed, which the message shows.
    QImageReader lector(fichero);
    const QImage img = lector.read();
    if (img.isNull()) {
        MostrarMensaje(QStringLiteral("No se ha podido cargar la imagen.\rMotivo: %1\r\rEl formato no es compatible o la imagen es demasiado grande.")
                           .arg(lector.errorString()),
                       3, 0);
        return;
    }
    // The folder is remembered, for the next search to start there, only after an image was really
    // read from it. The flag marks the logo as changed for the save at closing.
    ajustes_.Label_ruta_imag = QFileInfo(fichero).absolutePath();
    ajustes_.logo = img;
    ajustes_.logo_modificado = true;
    MostrarLogo();
}

int TFormconfig::Mostrar(int pagina)
{
    // A negative page opens the first tab; an index past the last tab is ignored by Qt, so the
    // current one stays.
    paginas->setCurrentIndex(pagina >= 0 ? pagina : 0);
    // Over the window it is opened from (the side bar's main window, the
    // capture window's "Config." …), else over the main window it belongs to.
    QWidget* desde = QApplication::activeWindow();
    // The active window can be this one or none at all; the parent takes its place in both cases.
    CentrarVentanaSobre(this, desde && desde != this ? desde : parentWidget());
    return ServicioDialogos::actual().ejecutar(*this);
}

void TFormconfig::done(int r)
{
    // Close query: the passwords are hidden again and must be storable.
    {
        // QDialog sends accept and reject, and so Esc and the title bar's close button, through
        // done(), so this check stands in the way of each of them. The box is cleared in silence,
        // which is why the next two steps update the store and then the echo mode by hand.
        QSignalBlocker b(check_ver_pass);
        check_ver_pass->setChecked(false);
    }
    ajustes_.check_ver_pass = false;
    check_ver_passClick();
    const QString errores = ErroresContrasenas(ajustes_);
    // Returning without calling the base class keeps the dialog open, on the tab where the
    // passwords can be corrected; nothing has been saved yet.
    if (!errores.isEmpty()) {
        paginas->setCurrentIndex(indiceAcceso_);
        MostrarMensaje(errores, 3, 0);
        return;
    }
    // The window hides first and the saving follows, still inside done(), so code waiting on
    // exec() goes on only when everything has been written. The result code does not matter: a
    // rejected dialog saves too.
    QDialog::done(r);
    FormClose();
}

void TFormconfig::FormClose()
{
    // Must be matched by the restoreOverrideCursor() at the end, because Qt stacks these cursors;
    // a return added in between would leave the wait cursor on. Without an open database only the
    // ini file is written and the shared settings published.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (config_ConexionAbierta()) {
        // Each save stands alone: one that fails does not stop the others.
        QSqlDatabase db = ConexionPrincipal();
        if (grabarDatosM2M) {
            try {
                grabarDatosM2M();
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en GrabarDatosM2M:\r") + QString::fromUtf8(e.what()));
            }
        }
        GrabarDatosCAcceso(ajustes_, db);
        GrabarDatosGen(ajustes_, db);
        GrabarDatosCaptura(ajustes_, db);
        GrabarDiasLaborables(ajustes_, db);
        GrabarLogo(ajustes_, db, kAnchoLogo, kAltoLogo);
    }
    // From here the tooltip shows the port being saved, including one that was typed and never
    // picked from the list.
    ajustes_.puertoscom_Hint = ajustes_.puertoscom;
    puertoscom->setToolTip(ajustes_.puertoscom_Hint);
    // The computer's values are written now too, so that a crash loses nothing.
    GuardarIni();
    // Comes last, so the rest of the program sees the new values once the attempts to save them
    // are over.
    PublicarAjustesCompartidos(ajustes_);
    QApplication::restoreOverrideCursor();
}

void TFormconfig::GuardarIni() const
{
    // The file is loaded first so that the keys this method does not write survive.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ajustes_.GuardarIni(ini);
    // The pairs match how the constructor restores them: x() and y() include the window frame, as
    // move() expects, and width() and height() leave it out, as resize() does. Mixing in
    // geometry() would make the window drift a little at each run.
    ini.escribirEntero(kSeccionForm, QStringLiteral("Left"), x());
    ini.escribirEntero(kSeccionForm, QStringLiteral("Top"), y());
    ini.escribirEntero(kSeccionForm, QStringLiteral("Width"), width());
    ini.escribirEntero(kSeccionForm, QStringLiteral("Height"), height());
    if (!ini.guardar())
        AlertaProgramacion(QStringLiteral("Error en GuardarIni:\rNo se puede escribir ") + ini.ruta());
}
