/*
 * Builds the main window and runs the program from it: option bar, background picture and status
 * bar on one side, the start-up checks and the shutdown on the other. A chosen option goes through
 * EjecutarOpcion, which asks the connection watch and then the access rules before AccionOpcion
 * calls the matching hook in Ventanas(); a hook that is not set leaves its option without effect.
 * The first activation runs its quick steps in order and hands the slow database reads to a thread
 * with its own connection, whose answer comes back to the window's thread before a widget is
 * touched. The settings store, `instalacion` and the hidden labels carry state between these
 * steps, and the labels reach the program ini when the window closes. The settings must be
 * prepared before the window is activated, because the first steps read them.
 */
#include "kormant/shell/form_principal.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/shell/arranque.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/core/control_acceso.h"
#include "kormant/shell/form_acceso.h"
#include "kormant/shell/form_config.h"
#include "kormant/core/menu_principal.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/lanzador.h"
#include "shared/lectura_en_hilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/soporte_sistema.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"
#include "shared/vigia_conexion.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <typeinfo>

// Set by the constructor before any child exists, and put back to null by the destructor only when
// it still points to that same window.
TFormMain* FormMain = nullptr;

namespace {
// Section of the program ini for this window's placement and background. The last port is the
// exception: it goes under kSeccionVentanaPrincipal.
const QString kSeccionMain = QStringLiteral("FormMain");

// The text keeps the "\r" breaks that message boxes take here; a tooltip has to pass it through
// principal_Lineas first, as MostrarPuerto does.
QString principal_SinInterfaz()
{
    return TextoTraducido(QStringLiteral("No hay comunicación con el interfaz, por lo que no podrá realizar capturas.")) + QStringLiteral("\r\r")
           + TextoTraducido(QStringLiteral("Revise la conexión y la configuración en la pantalla de \"Configuración\".\rSi lo ha conectado "
                                           "mediante un cable USB, asegúrese de que ha instalado correctamente el\rcontrolador necesario. "
                                           "(Consulte el manual de conexión del interfaz desde el menú de ayuda)."));
}

// Serves twice: as the tooltip of panel 2, through principal_Lineas, and as the opening of the
// question in PreguntarNumeroSerie, with its "\r" breaks untouched.
QString principal_AyudaSerie()
{
    return TextoTraducido(QStringLiteral("El número de serie es un código asignado por Korvanel a cada cliente.\rTodos sus puntos y lectores "
                                         "tienen el mismo código, que los identifica\rcomo parte de un mismo sistema y les permite trabajar "
                                         "entre ellos."));
}

// Texts with the "\r" line breaks of messages, for tooltips and labels.
QString principal_Lineas(QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')); }

// The name is looked up first, so ConexionPrincipal() is not asked for a connection that was never
// registered.
bool principal_Conectada() { return QSqlDatabase::contains(kConexionPrincipal) && ConexionPrincipal().isOpen(); }

// How often the main connection's attachment is asked while all is well
// (a link that stops answering is told well within half a minute), and how
// often a lost one tries to attach again.
constexpr int kComprobacionConexionMs = 10000;
constexpr int kReintentoConexionMs = 5000;

// The options that work without the database: the help and leaving.
bool principal_SinBaseDatos(const QString& texto)
{
    // The answer comes from the menu tables, not from a list of texts kept here: an option added
    // under "ayuda" or "salir" is exempt from the connection check without a change in this
    // function.
    for (const BotonMenu& b : BotonesMenu()) {
        if (b.nombre != QLatin1String("ayuda") && b.nombre != QLatin1String("salir"))
            continue;
        // A button can be an option in itself, without a list below it, so its own text is
        // compared before those of its list.
        if (b.propia.texto == texto)
            return true;
        for (const OpcionMenu& o : b.opciones)
            if (o.texto == texto)
                return true;
    }
    // A text found under neither button counts as one that needs the database.
    return false;
}

// A status-bar panel as wide as its text needs (text width + 20, or more
// when its margins and frame ask for it), whatever writes the text: the bar
// never squeezes it below that.
class principal_PanelEstado : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override
    {
        // QLabel's own hint stays the base, so the height is untouched and an empty panel keeps
        // its natural size.
        QSize s = QLabel::sizeHint();
        if (!text().isEmpty()) {
            const QMargins m = contentsMargins();
            const int texto = fontMetrics().horizontalAdvance(text());
            // The widest of three needs wins. For a text of 100 pixels with the 6 and 8 pixel
            // margins set in the constructor and a frame of 1, the candidates are 100 + 20 = 120
            // and 100 + 14 + 2 + 2 = 118, so the panel asks for at least 120.
            s.setWidth(std::max({s.width(), texto + 20, texto + m.left() + m.right() + 2 * frameWidth() + 2}));
        }
        return s;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// "dd/mm/yy" also accepting four-digit years; an unreadable text is day 0.
QDate principal_FechaTexto(const QString& texto)
{
    // Tries the four-digit formats first and the two-digit one last. The order matters for the
    // century: only a text read with the short format gets the hundred years added.
    const QString t = texto.trimmed();
    for (const char* f : {"d/M/yyyy", "dd/MM/yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    // Qt reads a two-digit year as 19xx: "5/3/24" gives 5 March 1924, and the added hundred years
    // make it 2024.
    const QDate d = QDate::fromString(t, QStringLiteral("d/M/yy"));
    if (d.isValid())
        return d.addYears(100);   // two-digit years are of this century
    // Callers get a valid date in every case and need no check of their own;
    // ComprobarActualizaciones simply counts its days from this base date.
    return FechaBase();
}

// A step of the first activation: one that fails is told and the next runs.
void principal_Paso(const char* nombre, const std::function<void()>& f)
{
    // Runs `f` and turns a std::exception into an alert that carries the step's name, so the
    // caller goes on with its next step. An exception of another type is not caught here and
    // leaves the function.
    try {
        f();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ") + QLatin1String(nombre) + QStringLiteral(":\r") + QString::fromUtf8(e.what()));
    }
    // Lets the window repaint between steps. Pending events run here too, so a step must not count
    // on nothing having happened since the one before it.
    QCoreApplication::processEvents();
}

// Whether the start asks about the backup: only where the backup window
// exists (a "Yes" must lead somewhere).
bool principal_AvisarBackup()
{
    // Used by PrimeraActivacion and by ComprobarBackup, so both apply the same three conditions:
    // the setting, the window's hook and an open main connection.
    return Configuracion().Check_avisocopiaseg && Ventanas().copiaSeguridad && principal_Conectada();
}

// The contracts due for renewal today.
QString principal_SqlContratos()
{
    // The date goes into the SQL as a literal and not as a parameter, because the same text is
    // later handed whole to the avisoContratos hook, which receives nothing but the string.
    const QString hoy = TextoSQL(FechaSQL(QDate::currentDate()));
    // A contract is due from its end date minus its notice days until the day before it ends. One
    // that ends on 31 March with a deadline of 30 is listed from 1 March to 30 March; on the 31st
    // `dend > today` no longer holds. Expired, inactive and renewed contracts and those of
    // disabled clients stay out.
    return QStringLiteral("select c.*\nfrom contracts c\njoin clients b on c.client = b.code\nwhere (c.dend - c.deadline) <= ") + hoy
           + QStringLiteral("\nand c.expired <> 'T'\nand c.dend > ") + hoy
           + QStringLiteral("\nand c.active = 'T'\nand (c.renewed = 0 or c.renewed  is null)\nand b.disabled <> 'T'\n"
                            "order by b.name, c.dini, c.dend");
}
}  // namespace

// The client area: the background picture, or a gradient when there is none.
class TAreaFondo : public QWidget {
public:
    explicit TAreaFondo(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("fondo"));
        // Qt no longer clears the area before painting, so paintEvent has to cover all of it: the
        // gradient does, and so does the fill made before a picture is drawn.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QImage imagen;
    // Read from the ini by CargarPosicion and written back by GuardarPosicion; PropiedadesFondo
    // changes the first three, and paintEvent combines them.
    bool Center = true, Stretch = false, Proportional = false, AutoSize = false;
    // 1 when the window is to take the picture's size, 0 otherwise; PropiedadesFondo reads and
    // sets it.
    int Tag = 0;
    std::function<void()> alDobleClic;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter g(this);
        if (imagen.isNull()) {
            DibujarDegradado(g, rect(), Qt::white, QColor(0, 64, 128));
            return;
        }
        g.fillRect(rect(), palette().window());
        // Starts from the picture's own size. In an area of 800x600, a picture of 2000x1000
        // becomes 800x600 with Stretch alone and 800x400 with Proportional, and without either it
        // stays at 2000x1000 and its edges are cut.
        QSize s = imagen.size();
        // Stretch alone distorts the picture to fill the area. With Proportional the shape is
        // kept: a picture larger than the area is reduced, and a smaller one grows only when
        // Stretch is set as well.
        if (Stretch && !Proportional)
            s = size();
        else if (Proportional && (Stretch || s.width() > width() || s.height() > height()))
            s = s.scaled(size(), Qt::KeepAspectRatio);
        QPoint p(0, 0);
        // The offset may be negative, which shows the middle of a picture larger than the area:
        // 2000 pixels in a width of 800 start at -600. Without Center the top left corner is
        // shown.
        if (Center)
            p = QPoint((width() - s.width()) / 2, (height() - s.height()) / 2);
        g.setRenderHint(QPainter::SmoothPixmapTransform);
        g.drawImage(QRect(p, s), imagen);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override
    {
        // A double click on the bare gradient does nothing; without a picture, the change is
        // reached through the link at the bottom.
        if (alDobleClic && !imagen.isNull())
            alDobleClic();
    }
};

// What the first activation reads.
struct TFormMain::LecturaInicial {
    // This structure is both the request and the answer: `backup` and `sqlContratos` are set by
    // the window before the read starts, and LeerInicial fills in the other reading results.
    bool backup = false;      // the last backup, and whether there is anything to back up
    // Tells a row that arrived from a read that failed or brought none; the question about the
    // backup is asked only when it is true.
    bool backupLeido = false;
    QDateTime hbackup;
    bool hayDatos = false;
    // Failures travel as text, because an exception thrown on the thread cannot reach the window.
    // The methods that show the reading throw them again as ErrorBaseDatos.
    QString errorBackup;
    QString sqlContratos;     // the contracts due, when not empty
    int contratos = 0;
    QString errorContratos;
    // Set in place of any result; MostrarLecturaInicial then skips the backup and contract steps
    // and tells `errorConexion` instead.
    bool sinConexion = false;   // its own connection did not open: nothing was read
    QString errorConexion;
};

// The first activation's reads on a thread and a connection of their own.
// A connection that does not open is tried again there, then told; nothing is
// read on the window's connection instead, which a server too busy for a new
// attachment would hold as long. The window does not wait for the thread when
// it goes: a thread still in a slow open ends by itself, closes its own
// connection there, and this object goes once its answer has come.
class TFormMain::LecturaEnHilo : public QObject {
public:
    LecturaEnHilo(TFormMain* ventana, std::shared_ptr<LecturaInicial> l) : QObject(ventana), ventana_(ventana)
    {
        // The copy of the connection's data is made here, on the window's thread, while the lambda
        // is being built: a QSqlDatabase may be used only from the thread that created it. The
        // shared pointer keeps the reading alive however long the thread takes.
        hilo_.reset(QThread::create([this, l, copia = CopiaConexion::DeNombre(kConexionPrincipal)] { leer(l, copia); }));
        hilo_->setObjectName(QStringLiteral("activacion-inicial"));
        hilo_->start();
    }
    // Only with the program, when it ends before the thread does.
    ~LecturaEnHilo() override
    {
        // Raised before the wait, so an opening that is still trying gives up at its next look at
        // the flag.
        parar_ = true;
        // The thread uses this object's members and posts its answer to it, and a QThread must not
        // be destroyed while it runs, so the wait has to come before the members go.
        hilo_->wait();
    }
    LecturaEnHilo(const LecturaEnHilo&) = delete;
    LecturaEnHilo& operator=(const LecturaEnHilo&) = delete;

    // The window goes: what the thread finds is not wanted any more.
    void soltar()
    {
        // responder tests this pointer, so an answer that arrives from now on is dropped.
        ventana_ = nullptr;
        parar_ = true;
        // The answer has already been delivered, so no later call would free the object; it goes
        // now.
        if (respondida_) {
            delete this;
            return;
        }
        // The window's destructor deletes its children, and deleting this one would wait for the
        // thread. With the application as parent, the window goes at once and the object stays
        // until its answer comes.
        setParent(QCoreApplication::instance());
    }

private:
    void leer(const std::shared_ptr<LecturaInicial>& l, const CopiaConexion& copia)
    {
        // A new name each time, so this connection cannot collide with another one registered in
        // the process.
        const QString nombre = QStringLiteral("activacion-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            // The inner block ends the life of `c` before QuitarConexion runs: Qt requires that no
            // QSqlDatabase copy is left when a connection is removed.
            QSqlDatabase c = copia.anadir(nombre);
            QString error;
            // The lambda is how the opening learns that the window has gone: it answers false once
            // `parar_` is raised.
            if (c.isValid() && AbrirConexionLectura(c, [this] { return !parar_.load(); }, error)) {
                LeerInicial(c, *l);
            } else {
                l->sinConexion = true;
                // The most precise reason available: the text given by the opening, else the
                // driver's last error, else a fixed text when the copy did not even give a valid
                // connection.
                l->errorConexion = !error.isEmpty() ? error
                                   : c.isValid()    ? c.lastError().text()
                                                    : QStringLiteral("No hay conexión con la base de datos");
            }
        }
        QuitarConexion(nombre);
        // Queued, so responder runs on the thread this object lives in, the window's, where
        // widgets may be touched. The captured pointer keeps the reading until then, and Qt
        // discards the call if the object is destroyed first.
        QMetaObject::invokeMethod(this, [this, l] { responder(*l); }, Qt::QueuedConnection);
    }
    void responder(const LecturaInicial& l)
    {
        // Set before anything is shown, so a soltar() that comes later knows that no answer is
        // pending and deletes the object itself.
        respondida_ = true;
        if (!ventana_) {
            // The window let go earlier and the application is the parent now; nothing else would
            // free this object before the program ends. While the window exists, the object stays
            // with it until soltar().
            deleteLater();
            return;
        }
        // A window already closing has nothing more to tell.
        if (!ventana_->cerrando_)
            ventana_->MostrarLecturaInicial(l);
    }

    // Read and written on the window's thread alone, so a plain pointer is enough; `parar_` is the
    // flag the two threads share, hence atomic.
    TFormMain* ventana_;
    std::atomic<bool> parar_{false};
    bool respondida_ = false;
    std::unique_ptr<QThread> hilo_;
};

// Builds the controls first, then style and translation, then the stored placement and picture.
// Both restoring steps write into controls made above, so they cannot move up.
TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    FormMain = this;
    RegistrarVentanaPrincipal(this);
    setObjectName(QStringLiteral("FormMain"));
    setMinimumSize(780, 560);

    auto* central = new QWidget(this);
    auto* h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    OutlookBar = new TBarraOpciones(BotonesMenu(), central);
    connect(OutlookBar, &TBarraOpciones::opcionElegida, this, &TFormMain::EjecutarOpcion);
    h->addWidget(OutlookBar);

    auto* derecha = new QWidget(central);
    auto* v = new QVBoxLayout(derecha);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    fondo = new TAreaFondo(derecha);
    // A double click on the picture and the "Cambiar imagen de fondo" link end in the same method.
    fondo->alDobleClic = [this] { CambiarImagenFondo(); };
    auto* capa = new QVBoxLayout(fondo);
    capa->setContentsMargins(24, 20, 16, 10);
    auto* cabecera = new QHBoxLayout;
    auto* marcoCabecera = new QWidget(fondo);
    marcoCabecera->setObjectName(QStringLiteral("cabecera"));
    marcoCabecera->setLayout(cabecera);
    cabecera->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(marcoCabecera);
    logo->setObjectName(QStringLiteral("logo_kor"));
    QPixmap logokor;
    // When the image is not found the label stays empty and the title takes its place in the row.
    if (CargarImagen(logokor, QStringLiteral("logokor")))
        logo->setPixmap(logokor);
    cabecera->addWidget(logo);
    auto* titulo = new QLabel(titulo_aplicacion, marcoCabecera);
    titulo->setObjectName(QStringLiteral("Label_titulo"));
    QFont ft = titulo->font();
    ft.setPointSizeF(ft.pointSizeF() * 1.9);
    ft.setBold(true);
    titulo->setFont(ft);
    titulo->setStyleSheet(QStringLiteral("color: #1d3f66; background: transparent;"));
    // A narrow window wraps the title instead of cutting it.
    titulo->setWordWrap(true);
    titulo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    cabecera->addWidget(titulo, 1);
    capa->addWidget(marcoCabecera);
    capa->addStretch(1);
    auto* enlaces = new QHBoxLayout;
    enlaces->addStretch(1);
    auto* cambiar = new QLabel(QStringLiteral("Cambiar imagen de fondo"), fondo);
    // eventFilter recognises the two links by their object names, and CargarImagenFondo finds the
    // second one the same way. Renaming one means changing those places as well.
    cambiar->setObjectName(QStringLiteral("Label_cambiar_fondo"));
    auto* propiedades = new QLabel(QStringLiteral("(propiedades)"), fondo);
    propiedades->setObjectName(QStringLiteral("Label_propiedades"));
    for (QLabel* l : {cambiar, propiedades}) {
        l->setCursor(Qt::PointingHandCursor);
        l->setStyleSheet(QStringLiteral("QLabel { color: #e8eef5; background: transparent; } QLabel:hover { color: #7fd4ff; }"));
        l->installEventFilter(this);
        enlaces->addWidget(l);
    }
    capa->addLayout(enlaces);
    v->addWidget(fondo, 1);

    panel_control_servicios = new QWidget(derecha);
    panel_control_servicios->setObjectName(QStringLiteral("panel_control_servicios"));
    auto* pc = new QHBoxLayout(panel_control_servicios);
    pc->setContentsMargins(4, 0, 4, 0);
    BControlServicos = new QPushButton(QStringLiteral("Comprobar servicios contratados"), panel_control_servicios);
    BControlServicos->setObjectName(QStringLiteral("BControlServicos"));
    connect(BControlServicos, &QPushButton::clicked, this, &TFormMain::BControlServicosClick);
    Label_control_servicios = new QLabel(panel_control_servicios);
    Label_control_servicios->setObjectName(QStringLiteral("Label_control_servicios"));
    Label_control_servicios->setCursor(Qt::PointingHandCursor);
    Label_control_servicios->installEventFilter(this);
    progreso_control = new QProgressBar(panel_control_servicios);
    progreso_control->setObjectName(QStringLiteral("progreso_control"));
    progreso_control->setVisible(false);
    pc->addWidget(BControlServicos);
    pc->addWidget(Label_control_servicios, 1);
    pc->addWidget(progreso_control, 1);
    panel_control_servicios->setFixedHeight(BControlServicos->sizeHint().height() + 1);
    // Hidden until the settings ask for the check: MostrarLecturaInicial decides it after the
    // start and MostrarConfiguracion again after the form closes.
    panel_control_servicios->setVisible(false);
    v->addWidget(panel_control_servicios);
    h->addWidget(derecha, 1);
    setCentralWidget(central);

    // Values kept with the window that are not shown.
    for (const auto& [destino, nombre] : {std::pair{&imagen_fondo, "imagen_fondo"}, std::pair{&ultimo_puerto, "ultimo_puerto"},
                                          std::pair{&Label_perfil, "Label_perfil"}}) {
        *destino = new QLabel(this);
        (*destino)->setObjectName(QLatin1String(nombre));
        (*destino)->setVisible(false);
    }

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    // The index is a panel's identity in all the code below: 0 is the port, 2 the serial number, 5
    // the GSM files, 6 the contracts and 7 the messages about the connection. All eight are
    // created, so Panel(i) is valid from 0 to 7.
    for (int i = 0; i < 8; ++i) {
        auto* l = new principal_PanelEstado(StatusBar1);
        l->setObjectName(QStringLiteral("StatusBar1_panel%1").arg(i));
        l->setContentsMargins(6, 0, 8, 0);
        l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        paneles_ << l;
    }
    // Panels 1, 3 and 4 carry no text; 7 fills the rest of the bar.
    for (int i : {0, 2, 5, 6})
        StatusBar1->addWidget(paneles_[i]);
    StatusBar1->addWidget(paneles_[7], 1);
    paneles_[7]->setFrameStyle(QFrame::NoFrame);
    for (int i : {1, 3, 4})
        paneles_[i]->setVisible(false);
    // The GSM and contract panels appear once their checks have run.
    paneles_[5]->setVisible(false);
    paneles_[6]->setVisible(false);
    // The bar and its panels all get the filter because a double click goes to whichever of them
    // is under the mouse; eventFilter then treats them alike.
    StatusBar1->installEventFilter(this);
    for (QLabel* l : paneles_)
        l->installEventFilter(this);
    setStatusBar(StatusBar1);

    // Its three signals lead to panel 7, and EjecutarOpcion asks it for a usable connection before
    // it opens a window.
    VigiaConexion = new TVigiaConexion(kConexionPrincipal, kComprobacionConexionMs, kReintentoConexionMs, this);
    connect(VigiaConexion, &TVigiaConexion::perdida, this, &TFormMain::ConexionPerdida);
    connect(VigiaConexion, &TVigiaConexion::recuperada, this, &TFormMain::ConexionRecuperada);
    connect(VigiaConexion, &TVigiaConexion::enEspera, this, [this](bool espera) {
        if (espera) {
            const QString pista = TextoTraducido(QStringLiteral("El programa volverá a conectar en cuanto se cierren las demás ventanas o se use la base de datos."));
            // Waiting is told with a hint that explains what ends it. When the wait ends without a
            // connection, the other branch puts back the plain "lost" text, which also clears that
            // hint.
            PonerPanelEstado(7, TextoTraducido(TextoConexionEnEspera()), &pista);
        } else {
            ConexionPerdida();
        }
    });

    Timer_reset = new QTimer(this);
    Timer_reset->setObjectName(QStringLiteral("Timer_reset"));
    // Single shot: each start gives one call to vencimientoLector after two seconds. RelanzarTimer
    // extends a countdown that is running, and FormActivate cancels it.
    Timer_reset->setSingleShot(true);
    Timer_reset->setInterval(2000);
    connect(Timer_reset, &QTimer::timeout, this, [this] {
        Timer_reset->stop();
        if (Ventanas().vencimientoLector)
            Ventanas().vencimientoLector();
    });

    // Style and translation run once the children exist. Texts put on a control afterwards are not
    // reached by this pass, which is why the status panels call TextoTraducido themselves.
    AjustarEstiloFormulario(this);
    if (!TraducirFormulario(this))
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + objectName() + QStringLiteral(")"));

    // The window expects to be created before the connection is opened. One already open is closed
    // and reported, so the rest of the start finds the state it counts on.
    if (principal_Conectada()) {
        CerrarConexion(ConexionPrincipal());
        AlertaProgramacion(QStringLiteral("DATA está conectado en FormCreate"));
    }
    primera_activacion = true;
    setWindowTitle(titulo_aplicacion);
    Panel(2)->setToolTip(principal_Lineas(principal_AyudaSerie()));
    MostrarPuerto();
    // Must come before the picture is loaded: it fills the stored path and the flags of the
    // background, and CargarImagenFondo applies those flags, even resizing the window when Tag is
    // 1.
    CargarPosicion();
    if (QFileInfo::exists(imagen_fondo->text()))
        CargarImagenFondo(imagen_fondo->text(), false);
    // The properties act on a picture, so their link is hidden while there is only the gradient.
    propiedades->setVisible(!fondo->imagen.isNull());
    ActualizarOpciones();
}

TFormMain::~TFormMain()
{
    // Has to happen in this body: the base class deletes the children afterwards, and the reading
    // must no longer be one of them if its thread is still busy.
    if (lecturaInicial_)
        lecturaInicial_->soltar();
    if (FormMain == this)
        FormMain = nullptr;
    if (VentanaPrincipal() == this)
        RegistrarVentanaPrincipal(nullptr);
}

void TFormMain::PonerPanelEstado(int panel, const QString& texto, const QString* pista)
{
    QLabel* p = Panel(panel);
    if (!p)
        return;
    // A null pointer leaves the tooltip as it is; a pointer to an empty string clears it.
    if (pista)
        p->setToolTip(*pista);
    // The same distinction for the text: a null QString keeps what the panel shows, while an empty
    // one that is not null blanks it.
    if (!texto.isNull())
        p->setText(texto);   // the panel sizes itself to the text
}

QString TFormMain::UltimoPuerto() const { return ultimo_puerto ? ultimo_puerto->text() : QString(); }

void TFormMain::PonerUltimoPuerto(const QString& texto)
{
    if (ultimo_puerto)
        ultimo_puerto->setText(texto);
}

void TFormMain::MostrarConfiguracionEn(int pagina)
{
    // Nothing is shown before PrepararConfiguracion has run, since there is no form to build until
    // then. The first call after it builds the form.
    if (TFormconfig* f = FormularioConfig())
        f->Mostrar(pagina);
}

// Null for an index outside the list. Callers that pass a number from elsewhere must test it, as
// PonerPanelEstado does; those with a fixed number from 0 to 7 need not.
QLabel* TFormMain::Panel(int i) const { return i >= 0 && i < paneles_.size() ? paneles_[i] : nullptr; }

// ---- placement ----

void TFormMain::CargarPosicion()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // The geometry comes first; 1024x700 is the size handed over as default. The values below go
    // into hidden labels and background flags, where GuardarPosicion finds them again.
    RestaurarPosicionVentana(this, ini, kSeccionMain, QSize(1024, 700), true);
    ultimo_puerto->setText(ini.leer(kSeccionVentanaPrincipal, kClaveUltimoPuerto));
    Label_perfil->setText(ini.leer(kSeccionMain, QStringLiteral("Label_perfil_Caption")));
    imagen_fondo->setText(ini.leer(kSeccionMain, QStringLiteral("imagen_fondo_Caption")));
    fondo->AutoSize = ini.leerBool(kSeccionMain, QStringLiteral("fondo_AutoSize"), false);
    fondo->Center = ini.leerBool(kSeccionMain, QStringLiteral("fondo_Center"), true);
    fondo->Proportional = ini.leerBool(kSeccionMain, QStringLiteral("fondo_Proportional"), false);
    fondo->Stretch = ini.leerBool(kSeccionMain, QStringLiteral("fondo_Stretch"), false);
    fondo->Tag = ini.leerEntero(kSeccionMain, QStringLiteral("fondo_Tag"), 0);
    OutlookBar->setPaginaActiva(ini.leerEntero(kSeccionMain, QStringLiteral("OutlookBar_ActivePage"), 0));
}

void TFormMain::GuardarPosicion() const
{
    // The ini is loaded afresh before the values are set, because other parts write to it during
    // the run, as GuardarFechaActualizaciones does with the date of the last check.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionMain, true);
    ini.escribir(kSeccionVentanaPrincipal, kClaveUltimoPuerto, ultimo_puerto->text());
    ini.escribir(kSeccionMain, QStringLiteral("Label_perfil_Caption"), Label_perfil->text());
    ini.escribir(kSeccionMain, QStringLiteral("imagen_fondo_Caption"), imagen_fondo->text());
    ini.escribirBool(kSeccionMain, QStringLiteral("fondo_AutoSize"), fondo->AutoSize);
    ini.escribirBool(kSeccionMain, QStringLiteral("fondo_Center"), fondo->Center);
    ini.escribirBool(kSeccionMain, QStringLiteral("fondo_Proportional"), fondo->Proportional);
    ini.escribirBool(kSeccionMain, QStringLiteral("fondo_Stretch"), fondo->Stretch);
    ini.escribirEntero(kSeccionMain, QStringLiteral("fondo_Tag"), fondo->Tag);
    ini.escribirEntero(kSeccionMain, QStringLiteral("OutlookBar_ActivePage"), OutlookBar->paginaActiva());
    // A file that cannot be written is reported and no exception is thrown.
    if (!ini.guardar())
        AlertaProgramacion(QStringLiteral("Error en GuardarPosicion:\rNo se puede escribir ") + ini.ruta());
}

// ---- menu ----

bool TFormMain::OpcionDisponible(const QString& t) const
{
    const VentanasKorMant& v = Ventanas();
    // These are handled by the window itself and not by a hook alone, so they can be chosen even
    // when nothing is registered for them; AccionOpcion then decides what the operator gets.
    static const QStringList propias = {QStringLiteral("Configuración"), QStringLiteral("Salir"), QStringLiteral("Informe Semanal de los Operarios"),
                                        QStringLiteral("Asistente de inicio"), QStringLiteral("Importar datos externos")};
    if (propias.contains(t))
        return true;
    // Built anew on each call, since it takes a picture of hooks that may be registered between
    // two calls. The texts must match those of the menu and of AccionOpcion letter by letter: the
    // text is the option's only key.
    const QList<std::pair<QString, bool>> tabla = {
        {QStringLiteral("Clientes"), bool(v.clientes)},
        {QStringLiteral("Operarios"), bool(v.operarios)},
        {QStringLiteral("Servicios"), bool(v.servicios)},
        {QStringLiteral("Zonas"), bool(v.zonas)},
        {QStringLiteral("Turnos"), bool(v.turnos)},
        {QStringLiteral("Puntos de corte"), bool(v.puntosCorte)},
        {QStringLiteral("Asignaciones de lectores"), bool(v.asignaciones)},
        {QStringLiteral("Asignaciones de puntos"), bool(v.asignaciones)},
        {QStringLiteral("Capturar lectores"), bool(v.capturar)},
        {QStringLiteral("Control de presencia"), v.informacionPresencia && v.presencia},
        {QStringLiteral("Control horario"), v.informacionHorario && v.horario},
        {QStringLiteral("Seguimiento de los contratos"), bool(v.seguimientoContratos)},
        {QStringLiteral("Previsión de servicios contratados"), bool(v.previsionContratos)},
        {QStringLiteral("Exportación de servicios"), bool(v.exportacionServicios)},
        {QStringLiteral("Traslados"), bool(v.traslados)},
        {QStringLiteral("Administrar servicios"), bool(v.administrarServicios)},
        {QStringLiteral("Controlar servicios"), bool(v.controlarServicios)},
        {QStringLiteral("Supervisar servicios"), bool(v.supervisarServicios)},
        {QStringLiteral("Copia de seguridad"), bool(v.copiaSeguridad)},
        {QStringLiteral("Calendarios generales"), bool(v.calendariosGenerales)},
        {QStringLiteral("Identificar punto / lector"), bool(v.identificarPunto)},
        {QStringLiteral("Mant. de lectores"), bool(v.mantenimientoLectores)},
        {QStringLiteral("Manuales en PDF"), bool(v.manuales)},
        {QStringLiteral("Acerca de ..."), bool(v.acercaDe)},
        {QStringLiteral("Sugerencias de mejora"), bool(v.enviarEmail)},
        {QStringLiteral("Asistencia técnica"), bool(v.enviarEmail)},
        {QStringLiteral("Asistencia remota"), bool(v.asistenciaRemota)},
        {QStringLiteral("Comprobar actualizaciones"), bool(v.comprobarNuevaVersion)},
    };
    for (const auto& [texto, disponible] : tabla)
        if (texto == t)
            return disponible;
    // A text missing from both lists is unavailable, so a new menu option stays disabled until it
    // is added here.
    return false;
}

void TFormMain::ActualizarOpciones()
{
    // Every menu option is set again, available or not, so the method can be repeated whenever the
    // hooks change; showEvent relies on that.
    for (const OpcionMenu& o : OpcionesMenu())
        OutlookBar->setOpcionDisponible(o.texto, OpcionDisponible(o.texto), TextoTraducido(QStringLiteral("Esta opción no está disponible en esta versión.")));
    OutlookBar->setOpcionVisible(QStringLiteral("Exportación de servicios"), mostrar_exportacion_servicios);
}

void TFormMain::ExcepcionAplicacion(const QString& origen, const std::exception& e)
{
    // typeid on the reference gives the type actually thrown and not std::exception. Its spelling
    // depends on the compiler.
    AlertaProgramacion(QStringLiteral("Excepción imprevista de tipo %1, provocada por un %2\rMensaje:\r%3")
                           .arg(QString::fromLatin1(typeid(e).name()), origen, QString::fromUtf8(e.what())));
}

void TFormMain::EjecutarOpcion(const QString& texto)
{
    // A text the menu does not know is ignored here, so below this point the option has a rule and
    // a right to check.
    const OpcionMenu* o = BuscarOpcionMenu(texto);
    if (!o)
        return;
    // This is a slot, and Qt does not support exceptions that leave one, so whatever an option's
    // window throws ends here as an alert.
    try {
        // A window opened on a lost connection would show no rows as if
        // there were none: the connection is asked first, and opened again
        // when the server answers.
        if (!principal_SinBaseDatos(texto) && !VigiaConexion->Disponible()) {
            AvisarSinBaseDatos();
            return;
        }
        // A refused access ends the call before any hook runs. AccionOpcion does no check of its
        // own, so other code should come through this method.
        if (!ComprobarAcceso(o->regla, o->derecho))
            return;
        AccionOpcion(texto);
    } catch (const std::exception& e) {
        ExcepcionAplicacion(QStringLiteral("OutlookBar : TBarraOpciones"), e);
    }
}

void TFormMain::AvisarSinBaseDatos()
{
    // A box of its own rather than MostrarMensaje's: it says something true
    // only while the connection is lost, so the window closes it itself once
    // the watch opens the connection again (ConexionRecuperada).
    if (cajaSinBaseDatos_)
        return;
    // The box belongs to the visible modal window if there is one, then to the active window, then
    // to this one. With another owner it could open behind a modal window that blocks it.
    QWidget* propietario = QApplication::activeModalWidget();
    if (!propietario || !propietario->isVisible())
        propietario = QApplication::activeWindow();
    if (!propietario)
        propietario = this;
    // The owner may be destroyed while the box is open and takes the box with it. The guarded
    // pointer is then null, and the delete at the end does nothing.
    QPointer<QMessageBox> caja = new QMessageBox(propietario);
    caja->setObjectName(QStringLiteral("aviso_sin_base_datos"));
    caja->setWindowTitle(titulo_aplicacion);
    caja->setIcon(QMessageBox::Warning);
    caja->setText(TextoTraducido(QStringLiteral("No se puede acceder a la base de datos.")) + QStringLiteral("\r\r")
                  + TextoTraducido(QStringLiteral("Compruebe que el servidor de la base de datos está en marcha y que este equipo "
                                                  "tiene conexión con él. El programa volverá a conectar en cuanto responda.")));
    caja->setEscapeButton(caja->addButton(QMessageBox::Ok));
    // Lets ConexionRecuperada close the box, and makes a second option chosen meanwhile return
    // without opening another. Nothing here sets the member back to null: it has to clear itself
    // when the box is deleted.
    cajaSinBaseDatos_ = caja;
    ServicioDialogos::actual().ejecutar(*caja);
    delete caja;   // nothing when its owner already took it
}

void TFormMain::ConexionPerdida()
{
    // The watch found it with nobody asking (the log has it too): the status
    // bar tells it, and a box waits only for an option the operator chooses.
    const QString sinPista;
    // The pointer to an empty text is needed to remove the hint that the waiting state may have
    // left on this panel.
    PonerPanelEstado(7, TextoTraducido(QStringLiteral("Sin conexión con la base de datos")), &sinPista);
}

void TFormMain::ConexionRecuperada()
{
    const QString sinPista;
    // The message stays in the panel after the recovery, so it carries the hour to show how old it
    // is.
    PonerPanelEstado(7, TextoTraducido(QStringLiteral("Conexión con la base de datos restablecida a las")) + QLatin1Char(' ')
                            + Ahora().toString(QStringLiteral("HH:mm")),
                     &sinPista);
    // The box saying the database cannot be reached is no longer true.
    if (cajaSinBaseDatos_)
        cajaSinBaseDatos_->done(QMessageBox::Ok);
}

// Matches the option's text against each case and calls its hook. It expects EjecutarOpcion to
// have checked connection and access already, and exceptions from a window go up to it.
void TFormMain::AccionOpcion(const QString& t)
{
    VentanasKorMant& v = Ventanas();
    // Calling an empty std::function throws, so options without a window are turned into no action
    // here.
    const auto llamar = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    if (t == QStringLiteral("Clientes"))
        llamar(v.clientes);
    else if (t == QStringLiteral("Operarios"))
        llamar(v.operarios);
    else if (t == QStringLiteral("Servicios"))
        llamar(v.servicios);
    else if (t == QStringLiteral("Zonas"))
        llamar(v.zonas);
    else if (t == QStringLiteral("Turnos"))
        llamar(v.turnos);
    else if (t == QStringLiteral("Puntos de corte"))
        llamar(v.puntosCorte);
    else if (t == QStringLiteral("Asignaciones de lectores") || t == QStringLiteral("Asignaciones de puntos")) {
        // One window serves both options; the argument is true for readers and false for points.
        if (v.asignaciones)
            v.asignaciones(t == QStringLiteral("Asignaciones de lectores"));
    } else if (t == QStringLiteral("Capturar lectores")) {
        if (v.capturar) {
            v.capturar();
            // Panel 2 is filled again once the capture returns, so it shows the serial number the
            // database holds by then.
            LeerNumeroSerie();
        }
    } else if (t == QStringLiteral("Control de presencia"))
        ControlAsignaciones(true);
    else if (t == QStringLiteral("Control horario"))
        ControlAsignaciones(false);
    else if (t == QStringLiteral("Seguimiento de los contratos"))
        llamar(v.seguimientoContratos);
    else if (t == QStringLiteral("Previsión de servicios contratados"))
        llamar(v.previsionContratos);
    else if (t == QStringLiteral("Informe Semanal de los Operarios")) {
        // The option is listed as available to everyone, but its window opens only in development
        // mode; otherwise the "under construction" text appears.
        if (EsModoDesarrollo() && v.informeSemanal)
            v.informeSemanal();
        else
            MostrarMensaje(kTextoEnConstruccion, 1, 0);
    } else if (t == QStringLiteral("Exportación de servicios"))
        llamar(v.exportacionServicios);
    else if (t == QStringLiteral("Traslados"))
        llamar(v.traslados);
    else if (t == QStringLiteral("Administrar servicios"))
        llamar(v.administrarServicios);
    else if (t == QStringLiteral("Controlar servicios"))
        llamar(v.controlarServicios);
    else if (t == QStringLiteral("Supervisar servicios"))
        llamar(v.supervisarServicios);
    else if (t == QStringLiteral("Configuración"))
        MostrarConfiguracion();
    else if (t == QStringLiteral("Copia de seguridad"))
        llamar(v.copiaSeguridad);
    else if (t == QStringLiteral("Calendarios generales"))
        llamar(v.calendariosGenerales);
    else if (t == QStringLiteral("Identificar punto / lector")) {
        // A port number of 0 or less means that no interface was found, and identifying a point
        // needs one: the operator gets the same explanation as in the tooltip of panel 0.
        if (instalacion.PortNum <= 0)
            MostrarMensaje(principal_SinInterfaz(), 1, 0);
        else
            llamar(v.identificarPunto);
    } else if (t == QStringLiteral("Mant. de lectores")) {
        if (v.mantenimientoLectores) {
            v.mantenimientoLectores();
            LeerNumeroSerie();
            ComprobarGSM();
        }
    } else if (t == QStringLiteral("Asistente de inicio")) {
        if (EsModoDesarrollo() && v.asistenteInicio) {
            TAjustesConfig& c = Configuracion();
            // The setting says "show it" and the assistant works with "do not show it again", so
            // the value is inverted on the way in and on the way out. With the setting true it
            // enters as false; if it comes back true, the setting becomes false.
            bool noMostrarMas = !c.Check_asistente_inicio;
            v.asistenteInicio(noMostrarMas);
            c.Check_asistente_inicio = !noMostrarMas;
        } else {
            MostrarMensaje(kTextoEnConstruccion, 1, 0);
        }
    } else if (t == QStringLiteral("Manuales en PDF"))
        llamar(v.manuales);
    else if (t == QStringLiteral("Acerca de ..."))
        llamar(v.acercaDe);
    else if (t == QStringLiteral("Sugerencias de mejora"))
        EnviarSoporte(t, false);
    else if (t == QStringLiteral("Asistencia técnica"))
        EnviarSoporte(t, true);
    else if (t == QStringLiteral("Asistencia remota"))
        llamar(v.asistenciaRemota);
    else if (t == QStringLiteral("Comprobar actualizaciones")) {
        // True marks a check the operator asked for; the one at the start passes false.
        if (v.comprobarNuevaVersion)
            v.comprobarNuevaVersion(true);
    } else if (t == QStringLiteral("Salir"))
        close();
    // "Importar datos externos" is offered to everyone and, for now, opens nothing.
}

void TFormMain::MostrarConfiguracion()
{
    TFormconfig* f = FormularioConfig();
    if (!f)
        return;
    // The form is modal, so the lines after this one run when it has closed and already see the
    // changed settings.
    f->Mostrar(0);
    ComprobarGSM();
    panel_control_servicios->setVisible(Configuracion().check_alerta_servicios_contratados && bool(Ventanas().controlServicios));
}

// Counts the two kinds of assignment the control needs, shows the information window when it is
// wanted or something is missing, and opens the control only when both kinds exist.
void TFormMain::ControlAsignaciones(bool presencia)
{
    VentanasKorMant& v = Ventanas();
    const auto& informacion = presencia ? v.informacionPresencia : v.informacionHorario;
    const auto& ventana = presencia ? v.presencia : v.horario;
    if (!informacion || !ventana)
        return;
    // Presence needs readers carried by guards and points at clients;
    // schedule control, points carried by guards and readers at clients.
    const QString deOperarios = QStringLiteral("select count(*) from assigns a\njoin workers w on a.worker = w.code\nwhere (a.%1 > 0)\nand (a.worker > 0)\n"
                                               "and (w.disabled <> 'T')")
                                    .arg(presencia ? QStringLiteral("reader") : QStringLiteral("button"));
    // The mirror of the query above: whichever device the guards do not carry is looked for at the
    // clients. Disabled workers and clients do not count in either.
    const QString deClientes = QStringLiteral("select count(*) from assigns a\njoin clients c on a.client = c.code\nwhere (a.%1 > 0)\nand (a.client > 0)\n"
                                              "and (c.disabled <> 'T')")
                                   .arg(presencia ? QStringLiteral("button") : QStringLiteral("reader"));
    QSqlDatabase db = ConexionPrincipal();
    InfoAsignaciones info;
    info.cuentaA = ValorUnico(db, deOperarios).toInt();
    info.cuentaB = ValorUnico(db, deClientes).toInt();
    TAjustesConfig& c = Configuracion();
    // A reference into the settings store, so the assignment further down changes the setting
    // itself and not a copy.
    bool& mostrarInfo = presencia ? c.Check_info_presencia : c.Check_info_horario;
    const bool ambas = info.cuentaA > 0 && info.cuentaB > 0;
    // A missing kind is explained even when the operator has turned the information off, since the
    // control will not open and the reason must be seen.
    if (mostrarInfo || !ambas) {
        if (ambas) {
            info.noMostrarVisible = true;
            info.noMostrarHabilitado = true;
            info.bajarTexto = true;
        } else {
            info.imagenNo = true;
            // One lack is told at a time, clients first. With 3 guards and 0 clients, clients are
            // reported missing; with 0 and 0 it is clients again, and the guards come up on the
            // next try.
            info.faltanClientes = info.cuentaB == 0;
            info.faltanOperarios = !info.faltanClientes;
        }
        informacion(info);
        // Closed from its title bar, the information window cancels the query, the same for presence and schedule.
        if (info.cancelado)
            return;
        // The setting is touched only when the check box was on offer; otherwise a window that
        // merely tells what is missing would change it.
        if (info.noMostrarVisible)
            mostrarInfo = !info.noMostrar;
    }
    if (ambas)
        ventana();
}

void TFormMain::EnviarSoporte(const QString& texto, bool asistencia)
{
    if (!Ventanas().enviarEmail)
        return;
    QString contacto;
    // Fills `contacto` with what the operator enters; an empty result sends nothing.
    TextoSolicitudInformacion(texto, contacto);
    if (contacto.isEmpty())
        return;
    const QString separador(20, QLatin1Char('-'));
    QStringList lineas;
    if (!asistencia) {
        lineas << texto << titulo_aplicacion << separador << contacto << separador << QStringLiteral("Versión instalada: ") + version_programa
               << separador << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    } else {
        TAjustesConfig& c = Configuracion();
        // The system report is made on first need and kept in the store, so later requests reuse
        // it instead of collecting it again.
        if (c.sistema.isEmpty()) {
            QStringList informe;
            InformeSistema(informe, DatosSistemaInstalacion(c));
            c.sistema = informe.join(QLatin1Char('\n'));
        }
        lineas << texto << separador << contacto << separador << TextoTraducido(QStringLiteral("Información del sistema")) + QStringLiteral(":")
               << c.sistema.trimmed() << separador << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yy, hh:mm"));
    }
    try {
        // The kind of request chooses the destination as well as the body. A failure to send ends
        // as an alert and does not reach the menu's handler.
        Ventanas().enviarEmail(asistencia ? kCorreoSoporte : kCorreoSistemas, texto, lineas.join(QStringLiteral("\r\n")));
    } catch (const std::exception& e) {
        AlertaProgramacion((asistencia ? QStringLiteral("Error en label_betaerrClick:\r") : QStringLiteral("Error en fcOutlookBar1OutlookList6Items4Click:\r"))
                           + QString::fromUtf8(e.what()));
    }
}

bool TFormMain::SolicitarAcceso(bool conRemitente)
{
    // The last profile is proposed to the operator, and it is replaced only after a successful
    // access. The hidden label takes it to the ini when the window closes.
    QString ultimo = Label_perfil->text();
    // The leading `::` picks the free function; without it the method would be looking at its own
    // name.
    const bool ok = ::SolicitarAcceso(conRemitente, ultimo, this);
    if (ok)
        Label_perfil->setText(ultimo);
    return ok;
}

// ---- status bar and checks ----

void TFormMain::MostrarPuerto()
{
    QLabel* p = Panel(0);
    // A port in use shows its name and loses the explanation left by an earlier failure.
    if (instalacion.PortNum > 0) {
        p->setText(instalacion.puerto);
        p->setToolTip(QString());
    } else {
        // A configured port that did not open is still named: "COM3" with number 0 shows "COM3". A
        // name that does not start with COM becomes "COM?".
        p->setText(instalacion.puerto.startsWith(QLatin1String("COM")) ? instalacion.puerto : QStringLiteral("COM?"));
        if (p->toolTip().isEmpty())
            p->setToolTip(principal_Lineas(principal_SinInterfaz()));
    }
}

void TFormMain::LeerNumeroSerie()
{
    // At the start it was read ahead with the settings.
    if (QString nserie; TomarNumeroSerieAdelantado(nserie)) {
        // The value read ahead is handed out once, so this branch serves the start, and later
        // calls go on to the database.
        instalacion.nserie = nserie;
        Panel(2)->setText(TextoTraducido(QStringLiteral("Nº serie")) + QStringLiteral(": ") + instalacion.nserie);
        return;
    }
    try {
        ::LeerNumeroSerie(ConexionPrincipal());
    } catch (...) {
        // The panel shows the number held in memory even when the read fails; the exception then
        // goes on to the caller, who tells it.
        Panel(2)->setText(TextoTraducido(QStringLiteral("Nº serie")) + QStringLiteral(": ") + instalacion.nserie);
        throw;
    }
    Panel(2)->setText(TextoTraducido(QStringLiteral("Nº serie")) + QStringLiteral(": ") + instalacion.nserie);
}

void TFormMain::PreguntarNumeroSerie()
{
    QString respuesta;
    const QString texto = principal_AyudaSerie() + QStringLiteral("\r\r")
                          + TextoTraducido(QStringLiteral("Lo encontrará en sus facturas y en las etiquetas de los lectores: es una letra "
                                                          "seguida de tres números, en mayúsculas (por ejemplo, A123)."));
    if (!Preguntar(TextoTraducido(QStringLiteral("Número de serie de su instalación")), texto, respuesta, true, false))
        return;
    // Spaces and lower case are corrected before the value is used: " a123" becomes "A123". An
    // empty answer leaves the serial number as it was.
    respuesta = respuesta.trimmed().toUpper();
    if (respuesta.isEmpty())
        return;
    // Valid for this run from here on, whether or not the database takes it below.
    instalacion.nserie = respuesta;
    Panel(2)->setText(TextoTraducido(QStringLiteral("Nº serie")) + QStringLiteral(": ") + instalacion.nserie);
    // Kept for the next runs, where the start-up reads it back.
    if (respuesta.size() <= 5 && principal_Conectada()) {
        // Answers longer than five characters, or given without a connection, stay in memory only.
        // A failed update is told and does not undo the number shown in the panel.
        try {
            QSqlDatabase db = ConexionPrincipal();
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update configqx set nserie = ?"), {respuesta});
            t.confirmar();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en PreguntarNumeroSerie:\r") + QString::fromUtf8(e.what()));
        }
    }
}

void TFormMain::ComprobarActualizaciones(bool informar)
{
    TAjustesConfig& c = Configuracion();
    if (!c.check_act || !Ventanas().comprobarNuevaVersion)
        return;
    const QDate ultima = principal_FechaTexto(c.fecha_check_act);
    // With a last check on 10/05/2024 and an interval of 7 days, the next one is due from
    // 17/05/2024 on.
    if (QDate::currentDate() >= ultima.addDays(c.dias_check_act)) {
        // The date is changed and written before the check runs, so a check that fails or ends the
        // program is not repeated at the next start.
        c.fecha_check_act = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        GuardarFechaActualizaciones();
        Ventanas().comprobarNuevaVersion(informar);
    }
}

void TFormMain::ComprobarBackup()
{
    // Does at once and on the main connection what the first activation does through the thread:
    // same conditions, same LeerInicial, same question.
    LecturaInicial l;
    l.backup = principal_AvisarBackup();
    if (!l.backup)
        return;
    LeerInicial(ConexionPrincipal(), l);
    // LeerInicial keeps its failure as text; here there is a caller able to receive it, so it
    // becomes an exception again.
    if (!l.errorBackup.isEmpty())
        throw ErrorBaseDatos(l.errorBackup);
    if (l.backupLeido)
        PreguntarBackup(l.hbackup, l.hayDatos);
}

void TFormMain::PreguntarBackup(const QDateTime& h, bool hayDatos)
{
    const TAjustesConfig& c = Configuracion();
    // Without a recorded backup the days are counted from the base date.
    const QDate ultima = h.isValid() ? h.date() : FechaBase();
    // The limit itself does not ask yet: with 7 days set, a backup 7 days old passes and one of 8
    // brings up the question. Empty tables never ask.
    if (ultima.daysTo(QDate::currentDate()) <= c.dias_copiaseg || !hayDatos)
        return;
    // The date in the question is the store's label, while the decision above was taken with `h`.
    if (MostrarMensaje(QStringLiteral("La última copia de seguridad fue creada: %1\r\r¿Desea hacer una copia de seguridad ahora?").arg(c.label_h_ultbackup), 2, 1)
        == RespuestaMensaje::Si)
        Ventanas().copiaSeguridad();
}

void TFormMain::ComprobarGSM()
{
    // Without a serial number or an interface the panel is left as it was, hidden if no check has
    // run yet.
    if (instalacion.nserie.isEmpty() || instalacion.PortNum <= 0)
        return;
    // The file count is shown only to profiles that hold the right to capture GSM files.
    if (!AccesoPermitido(Configuracion(), perfil_acceso, ReglaAcceso::Derecho, QStringLiteral("check_cap_gsm")))
        return;
    // The remote-server settings decide there whether readings are offered.
    if (Ventanas().comprobarNubeM2M)
        Ventanas().comprobarNubeM2M();
    QString cuenta;
    ComprobarFicherosGSM(cuenta);
}

void TFormMain::ComprobarFicherosGSM(QString& cuenta)
{
    // The caller keeps this "?" when the folder is not set or does not exist, which is how it
    // differs from a real count of "0".
    cuenta = QStringLiteral("?");
    QLabel* p = Panel(5);
    p->setVisible(true);
    p->clear();
    p->setToolTip(QString());
    const QString carpeta = Configuracion().DirectorioGSM;
    if (!carpeta.isEmpty() && QFileInfo(carpeta).isDir()) {
        QDir d(carpeta);
        d.setNameFilters({QStringLiteral("*.kor")});
        // Hidden files count too. QDir compares the name filter without regard to case unless told
        // otherwise, so "A.KOR" is included.
        d.setFilter(QDir::Files | QDir::Hidden);
        const qsizetype n = d.entryList().size();
        p->setText(QString::number(n) + QStringLiteral(" ") + TextoTraducido(QStringLiteral("Ficheros GSM")).toLower());
        p->setToolTip(principal_Lineas(TextoTraducido(QStringLiteral("Tiene ficheros recibidos vía GSM que aún no ha capturado.\rPara capturarlos "
                                                                     "entre en la pantalla de Captura y haga click en el botón GSM."))));
        cuenta = QString::number(n);
    } else {
        p->setText(TextoTraducido(QStringLiteral("Ficheros GSM")) + QStringLiteral(": ") + TextoTraducido(QStringLiteral("No existe ruta")));
    }
}

void TFormMain::ComprobarContratos()
{
    LecturaInicial l;
    // Reads without looking at the setting that the first activation consults: whoever calls this
    // method wants the contracts checked now.
    l.sqlContratos = principal_SqlContratos();
    LeerInicial(ConexionPrincipal(), l);
    MostrarContratos(l.contratos, l.sqlContratos);
    if (!l.errorContratos.isEmpty())
        throw ErrorBaseDatos(l.errorContratos);
}

void TFormMain::MostrarContratos(int filas, const QString& sql)
{
    QLabel* p = Panel(6);
    p->setVisible(true);
    // The first half is put in every case and the renewals are added to it, so three rows give the
    // base text followed by the contracts to renew and "(3)".
    p->setText(TextoTraducido(QStringLiteral("No hay contratos vencidos")));
    p->setStyleSheet(QStringLiteral("QLabel { color: black; }"));
    p->setToolTip(QString());
    if (filas <= 0)
        return;
    p->setText(p->text() + QStringLiteral(", ") + PrimeraMayuscula(TextoTraducido(QStringLiteral("Contratos")).toLower()) + QStringLiteral(" ")
               + TextoTraducido(QStringLiteral("para renovar")) + QStringLiteral(" (") + QString::number(filas) + QStringLiteral(")"));
    p->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    // The panel is already complete at this point; the notice window is an extra that needs both
    // its setting and its hook.
    if (Configuracion().check_aviso_contrato_caducado && Ventanas().avisoContratos) {
        // A notice that fails is dropped on purpose of the flow: the panel has told the count, and
        // the steps after this one must still run.
        try {
            Ventanas().avisoContratos(sql);
        } catch (...) {
        }
    }
}

// ---- the first activation's reads ----


void TFormMain::LeerInicial(QSqlDatabase db, LecturaInicial& l)
{
    // Runs on the reading thread at the start and on the window's thread for the direct checks, so
    // it may touch nothing but `db` and `l`. Each part catches its own failure, which lets the
    // contracts be read after a failed backup query.
    if (l.backup) {
        try {
            // One round trip: the last backup and whether there is anything
            // to back up (a first row, not a count of every row).
            QSqlQuery q = EjecutarLectura(db, QStringLiteral("select (select first 1 hbackup from configqx),\n"
                                                             "case when exists (select 1 from readers)\n"
                                                             "or exists (select 1 from clients)\n"
                                                             "or exists (select 1 from workers) then 1 else 0 end\n"
                                                             "from rdb$database"));
            // rdb$database is Firebird's one-row system table, so a row comes even when configqx
            // is empty; the backup date is then null.
            if (Siguiente(q)) {
                l.hbackup = FechaHoraBD(q.value(0));
                l.hayDatos = q.value(1).toInt() > 0;
                l.backupLeido = true;
            }
        } catch (const std::exception& e) {
            l.errorBackup = QString::fromUtf8(e.what());
        }
    }
    if (!l.sqlContratos.isEmpty()) {
        try {
            // The rows are counted by walking them, without relying on the driver to know the size
            // of a result in advance.
            QSqlQuery q = EjecutarLectura(db, l.sqlContratos);
            int filas = 0;
            while (Siguiente(q))
                ++filas;
            // Stored after the last row, so a read broken halfway leaves 0 and an error text, not
            // a partial count.
            l.contratos = filas;
        } catch (const std::exception& e) {
            l.errorContratos = QString::fromUtf8(e.what());
        }
    }
}

void TFormMain::MostrarLecturaInicial(const LecturaInicial& l)
{
    // Also called directly with an empty reading when there was nothing to read, so each part
    // checks whether it was requested.
    if (l.sinConexion) {
        // Nobody asked for these reads: the status bar and the log tell it,
        // no box.
        const QString texto = QStringLiteral("No se puede abrir una conexión para la lectura");
        AnotarRegistroErrores(texto + QStringLiteral(": ") + l.errorConexion);
        const QString pista = principal_Lineas(l.errorConexion);
        PonerPanelEstado(7, TextoTraducido(texto), &pista);
    }
    if (l.backup && !l.sinConexion)
        principal_Paso("ComprobarBackup", [&] {
            if (!l.errorBackup.isEmpty())
                throw ErrorBaseDatos(l.errorBackup);
            if (l.backupLeido)
                PreguntarBackup(l.hbackup, l.hayDatos);
        });
    if (!l.sqlContratos.isEmpty() && !l.sinConexion)
        principal_Paso("ComprobarContratos", [&] {
            // Shown before the error is thrown, since the throw ends this step; principal_Paso
            // turns it into an alert.
            MostrarContratos(l.contratos, l.sqlContratos);
            if (!l.errorContratos.isEmpty())
                throw ErrorBaseDatos(l.errorContratos);
        });
    // Outside the conditions above: the services check starts even when the reading's connection
    // did not open or nothing was requested.
    principal_Paso("BControlServicosClick", [this] {
        const bool activa = Configuracion().check_alerta_servicios_contratados && bool(Ventanas().controlServicios);
        panel_control_servicios->setVisible(activa);
        if (activa)
            BControlServicosClick();
    });
    // Set after the last step, when all that the first activation shows has been shown.
    activacionTerminada_ = true;
}

void TFormMain::BControlServicosClick()
{
    // Blocks a second press while the check goes on. This method enables the button again only
    // when the check could not be carried out.
    BControlServicos->setEnabled(false);
    Label_control_servicios->setText(QStringLiteral("..."));
    Label_control_servicios->setToolTip(QString());
    progreso_control->setVisible(false);
    // A maximum of 0 with the minimum at 0 makes Qt draw a busy bar without a percentage, right
    // for a check whose length is not known yet.
    progreso_control->setMaximum(0);
    progreso_control->setValue(0);
    panel_control_servicios->setFixedHeight(BControlServicos->sizeHint().height() + 2);
    try {
        // A missing hook is thrown so that it ends in the same place as a failed check, with the
        // error text and the button enabled.
        if (!Ventanas().controlServicios)
            throw std::runtime_error("sin comprobación de servicios");
        progreso_control->setVisible(true);
        Ventanas().controlServicios();
    } catch (...) {
        Label_control_servicios->setText(QStringLiteral("Error (cannot create temp tables)"));
        BControlServicos->setEnabled(true);
    }
}

void TFormMain::RelanzarTimer()
{
    // Gives a running countdown its full two seconds again; one that is stopped stays stopped.
    if (Timer_reset->isActive()) {
        Timer_reset->stop();
        Timer_reset->start();
    }
}

// ---- activation and closing ----

void TFormMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Repeated here because hooks registered after the constructor ran would otherwise leave their
    // options disabled.
    ActualizarOpciones();
    // Without a window manager the window may never be activated: the first
    // activation's work must not depend on it.
    if (activacionPendiente_) {
        activacionPendiente_ = false;
        // Waits until the event loop is free, with the window already shown. By then a normal
        // activation may have done the work, hence the second look at `primera_activacion`.
        QTimer::singleShot(0, this, [this] {
            if (primera_activacion)
                FormActivate();
        });
    }
}

void TFormMain::changeEvent(QEvent* e)
{
    // Every activation reaches FormActivate, not only the first; the flag there keeps the start-up
    // work from being repeated.
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TFormMain::FormActivate()
{
    if (Ventanas().cerrarSplash) {
        Ventanas().cerrarSplash();
        // Emptied after the call, so later activations do not try to close the splash again.
        Ventanas().cerrarSplash = nullptr;
    }
    QCoreApplication::processEvents();
    if (Timer_reset->isActive()) {
        // A reader countdown is not expected to be running when the window becomes active; it is
        // cancelled before it can fire, and reported.
        Timer_reset->stop();
        AlertaProgramacion(QStringLiteral("formmain.timer_reset.enabled = true !!!!"));
    }
    if (primera_activacion)
        PrimeraActivacion();
}

void TFormMain::PrimeraActivacion()
{
    // Lowered before anything else: the steps open boxes and process events, which activates the
    // window again, and with the flag still up the whole sequence would start a second time.
    primera_activacion = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    principal_Paso("FormActivate", [this] { setWindowTitle(titulo_aplicacion + QStringLiteral(" v.") + version_programa); });
    principal_Paso("PreguntarNumeroSerie", [this] {
        // A serial number of "*" is the value that makes the program ask for the real one.
        if (instalacion.nserie == QLatin1String("*"))
            PreguntarNumeroSerie();
    });
    principal_Paso("ComprobarActualizaciones", [this] { ComprobarActualizaciones(false); });
    principal_Paso("ComprobarFicherosGSM", [this] { ComprobarGSM(); });
    // The reads go on a thread and a connection of their own while the
    // window answers; what they find is shown, in the same order as ever,
    // once they arrive.
    auto l = std::make_shared<LecturaInicial>();
    // What to read is decided here, on the window's thread, so the reading thread does not need
    // the settings store or the main connection.
    l->backup = principal_AvisarBackup();
    if (Configuracion().check_aviso_contrato_caducado)
        l->sqlContratos = principal_SqlContratos();
    // Given back before the reading starts, since the window can be used while the thread works.
    QApplication::restoreOverrideCursor();
    // With nothing to read no thread is made, but the result still has to be shown: that call
    // starts the services check and marks the activation as finished.
    if (!l->backup && l->sqlContratos.isEmpty()) {
        MostrarLecturaInicial(*l);
        return;
    }
    lecturaInicial_ = new LecturaEnHilo(this, l);
}

void TFormMain::CerrarSinPreguntar()
{
    // The flag is not lowered again, so any later close of this window goes without the question
    // too.
    sinPreguntar_ = true;
    close();
}

void TFormMain::closeEvent(QCloseEvent* e)
{
    // Any answer other than yes, including closing the box, keeps the window open.
    if (!sinPreguntar_ && MostrarMensaje(QStringLiteral("¿Desea abandonar la aplicación?"), 2, 1) != RespuestaMensaje::Si) {
        e->ignore();
        return;
    }
    // A reading that arrives while the steps below run finds this flag and shows nothing.
    cerrando_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each step on its own: one that fails does not stop the next.
    try {
        // The data sets go before the connection they read from.
        CerrarDataSets(this);
        if (QSqlDatabase::contains(kConexionPrincipal))
            CerrarConexion(ConexionPrincipal());
    } catch (...) {
    }
    try {
        if (Ventanas().alCerrar)
            Ventanas().alCerrar();
    } catch (const std::exception& ex) {
        AlertaProgramacion(QStringLiteral("Error al cerrar BBDD:\r") + QString::fromUtf8(ex.what()));
    }
    try {
        GuardarPosicion();
    } catch (...) {
    }
    try {
        // Works whether or not the form was ever built; hiding it, on the other hand, needs the
        // object, which is null until its first use.
        GuardarIniConfig();
        if (Formconfig)
            Formconfig->hide();
    } catch (...) {
    }
    QApplication::restoreOverrideCursor();
    e->accept();
}

// ---- background picture ----

void TFormMain::CargarImagenFondo(const QString& fichero, bool avisar)
{
    // Replaces picture and stored path together, and only after the file has been read: on failure
    // the earlier picture stays. `avisar` is false at the start, so an unreadable stored picture
    // brings no message then.
    QImageReader lector(fichero);
    const QImage img = lector.read();
    if (img.isNull()) {
        if (avisar)
            MostrarMensaje(QStringLiteral("No se ha podido cargar la imagen.\rMotivo: %1\r\rEl formato no es compatible o la imagen es demasiado grande.")
                               .arg(lector.errorString()),
                           3, 0);
        return;
    }
    fondo->imagen = img;
    imagen_fondo->setText(fichero);
    // The user's own picture is shown alone.
    if (auto* c = findChild<QWidget*>(QStringLiteral("cabecera")))
        c->setVisible(false);
    // Silent, so the flags already held are applied to the new picture without the dialog; with
    // Tag at 1 the window changes its size here.
    PropiedadesFondo(true);
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label_propiedades")))
        l->setVisible(true);
    fondo->update();
}

void TFormMain::CambiarImagenFondo()
{
    // Two questions in turn: yes opens the file dialog, and anything else leads to the offer to
    // remove the picture, made only when there is one.
    if (MostrarMensaje(QStringLiteral("¿Desea cambiar la imagen de fondo de pantalla?"), 2, 1) == RespuestaMensaje::Si) {
        QFileDialog dlg(this, QStringLiteral("Cambiar imagen de fondo"));
        dlg.setObjectName(QStringLiteral("DialogoImagenFondo"));
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(QStringLiteral("Imágenes (*.jpg *.jpeg *.bmp *.gif)"));
        // The dialog opens in the folder of the present picture while that file still exists.
        if (QFileInfo::exists(imagen_fondo->text()))
            dlg.setDirectory(QFileInfo(imagen_fondo->text()).absolutePath());
        if (ServicioDialogos::actual().ejecutar(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty()
            && QFileInfo::exists(dlg.selectedFiles().first()))
            CargarImagenFondo(dlg.selectedFiles().first(), true);
        return;
    }
    if (!fondo->imagen.isNull() && MostrarMensaje(QStringLiteral("¿Desea eliminar la imagen actual?"), 2, 3) == RespuestaMensaje::Si) {
        // The opposite of CargarImagenFondo: the path is emptied too, or the picture would come
        // back at the next start, and the header returns with the gradient.
        fondo->imagen = QImage();
        imagen_fondo->clear();
        if (auto* c = findChild<QWidget*>(QStringLiteral("cabecera")))
            c->setVisible(true);
        if (auto* l = findChild<QLabel*>(QStringLiteral("Label_propiedades")))
            l->setVisible(false);
        fondo->update();
    }
}

void TFormMain::PropiedadesFondo(bool silencioso)
{
    // The present values fill the dialog, and in silent mode they go straight to the end, where
    // they are applied again.
    bool centrar = fondo->Center, ajustar = fondo->Stretch, proporcional = fondo->Proportional, adaptar = fondo->Tag == 1;
    if (!silencioso) {
        QDialog dlg(this);
        dlg.setObjectName(QStringLiteral("FormPropiedadesFondo"));
        dlg.setWindowTitle(QStringLiteral("(propiedades)"));
        dlg.setFixedSize(220, 200);
        dlg.setStyleSheet(QStringLiteral("QDialog { background: white; }"));
        // The position ties these three arrays to the four reads after the dialog, so a reordering
        // has to be made in all of them.
        QCheckBox* casillas[4];
        const char* textos[4] = {"Centrar", "Ajustar", "Proporcional", "Adaptar pantalla a imagen"};
        const bool valores[4] = {centrar, ajustar, proporcional, adaptar};
        for (int i = 0; i < 4; ++i) {
            casillas[i] = new QCheckBox(QString::fromUtf8(textos[i]), &dlg);
            casillas[i]->setGeometry(20, 20 + 20 * i, 190, 20);
            casillas[i]->setChecked(valores[i]);
        }
        auto* aplicar = new QPushButton(QStringLiteral("Aplicar"), &dlg);
        aplicar->setGeometry(20, 150, 85, 28);
        auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), &dlg);
        cancelar->setGeometry(115, 150, 85, 28);
        connect(aplicar, &QPushButton::clicked, &dlg, &QDialog::accept);
        connect(cancelar, &QPushButton::clicked, &dlg, &QDialog::reject);
        if (ServicioDialogos::actual().ejecutar(dlg) != QDialog::Accepted)
            return;
        centrar = casillas[0]->isChecked();
        ajustar = casillas[1]->isChecked();
        proporcional = casillas[2]->isChecked();
        adaptar = casillas[3]->isChecked();
    }
    // Kept even when there is no picture to adapt to now; the next one loaded will use it.
    fondo->Tag = adaptar ? 1 : 0;
    if (adaptar && !fondo->imagen.isNull() && screen()) {
        // The window takes the picture's size, within the screen.
        const QRect pantalla = screen()->availableGeometry();
        // The largest area the picture can have: the screen less what surrounds the background. On
        // a screen 1920 wide, with a window of 1024 and a background of 860, that is 1920 + 860 -
        // 1024 = 1756.
        const int W = pantalla.width() + fondo->width() - frameGeometry().width();
        const int H = pantalla.height() + fondo->height() - frameGeometry().height();
        QSize s = fondo->imagen.size();
        if (s.width() > W || s.height() > H) {
            const double ratio = std::round(double(s.width()) / s.height() * 10000.0) / 10000.0;
            // The side that exceeds its limit by more decides. With limits of 1756x900, a picture
            // of 4000x2000 exceeds by 2.28 and 2.22, so the width is taken whole and the height is
            // 1756 / 2 = 878.
            if (double(s.width()) / W > double(s.height()) / H)
                s = QSize(W, qMin(int(std::lround(W / ratio)), s.height()));
            else
                s = QSize(qMin(int(std::lround(H * ratio)), s.width()), H);
        }
        // The window grows or shrinks by the difference between the wanted and the present
        // background, so the bars around it keep their room.
        resize(width() + s.width() - fondo->width(), height() + s.height() - fondo->height());
        move(pantalla.center() - rect().center());
    }
    fondo->Center = centrar;
    fondo->Stretch = ajustar;
    fondo->Proportional = proporcional;
    fondo->update();
}

bool TFormMain::eventFilter(QObject* o, QEvent* e)
{
    // For an object that is not a label the cast gives null, which the list does not hold, so
    // events from other widgets pass through.
    if (e->type() == QEvent::MouseButtonDblClick && (o == StatusBar1 || paneles_.contains(qobject_cast<QLabel*>(o)))) {
        try {
            if (Ventanas().buscarInterfaz)
                Ventanas().buscarInterfaz();
            // The order matters: the search may change the port and the serial number, and
            // ComprobarGSM needs both of them up to date.
            MostrarPuerto();
            LeerNumeroSerie();
            if (instalacion.nserie == QLatin1String("*"))
                PreguntarNumeroSerie();
            ComprobarGSM();
        } catch (const std::exception& ex) {
            ExcepcionAplicacion(QStringLiteral("StatusBar1 : TStatusBar"), ex);
        }
        // Consumed, so the panel does not handle the double click as well, after an error
        // included.
        return true;
    }
    // The check's label underlines under the mouse only when it names a workbook.
    if (o == Label_control_servicios && (e->type() == QEvent::Enter || e->type() == QEvent::Leave)) {
        QFont f = Label_control_servicios->font();
        // The tooltip holds the workbook's path, and an empty one means there is nothing to open.
        // Leaving the label takes the underline away in any case.
        f.setUnderline(e->type() == QEvent::Enter && !Label_control_servicios->toolTip().isEmpty());
        Label_control_servicios->setFont(f);
    }
    if (e->type() == QEvent::MouseButtonRelease) {
        // The links are plain labels without a click signal, so the release of the button over
        // them stands for the click.
        const QString n = o->objectName();
        if (n == QLatin1String("Label_cambiar_fondo")) {
            CambiarImagenFondo();
            return true;
        }
        if (n == QLatin1String("Label_propiedades")) {
            PropiedadesFondo(false);
            return true;
        }
        if (o == Label_control_servicios) {
            const QString f = Label_control_servicios->toolTip();
            // The file may have been moved or deleted since the check, so its existence is tested
            // at the moment of the click.
            if (!f.isEmpty() && QFileInfo::exists(f))
                AbrirDocumento(f);
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}
