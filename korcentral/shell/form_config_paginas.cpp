// The sixteen pages of the configuration wizard and the controls bound to the
// settings copy.
#include "korcentral/shell/form_config.h"

#include "korcentral/core/globales.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/shell/lanzadores_central.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "korcentral/engine/correo_central.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace central {

namespace {

// A page: a widget with a vertical layout of rows.
QVBoxLayout* fcpFilas(QWidget* pagina)
{
    // The layout is created on the first call and found again on later calls, because
    // QVBoxLayout's constructor installs itself on the widget it is given. A page builder must not
    // give the page another kind of layout: the cast would then yield null, and Qt refuses to
    // install a second layout on the same widget.
    auto* l = qobject_cast<QVBoxLayout*>(pagina->layout());
    return l ? l : new QVBoxLayout(pagina);
}

// Adds widgets side by side as one row of the page.
void fcpFila(QWidget* pagina, std::initializer_list<QWidget*> ws)
{
    // The row has no parent until addLayout hands it to the page's layout, which then owns it. The
    // widgets themselves must already be children of the page or of something on it. They appear
    // from left to right in the order of the list.
    auto* fila = new QHBoxLayout;
    for (QWidget* w : ws)
        fila->addWidget(w);
    // The stretch takes the spare width, so the controls keep their natural size at the left
    // instead of being spread across the page.
    fila->addStretch();
    fcpFilas(pagina)->addLayout(fila);
}

// For fixed texts only: the label gets no object name, so it cannot be looked up later. A label
// whose text has to change is made with Etiqueta.
QLabel* fcpRotulo(QWidget* padre, const QString& texto) { return new QLabel(texto, padre); }

}  // namespace

// The search is recursive, which it has to be because QTabWidget keeps its pages inside an inner
// stacked widget. It works only once CrearPaginas has created the tab widget and named the pages.
// An unknown name gives null.
QWidget* TFormConfig::Pagina(const QString& nombre) { return paginas->findChild<QWidget*>(nombre); }

// Ties a check box to one bool of edicion_ in both directions. The member pointer is kept, not the
// value, so the loader and the handler work on whatever edicion_ holds when they run. A null campo
// gives a box with no loader and no handler, whose state the caller must manage.
QCheckBox* TFormConfig::Casilla(QWidget* padre, const QString& nombre, const QString& texto, bool AjustesCentral::*campo)
{
    auto* c = new QCheckBox(texto, padre);
    c->setObjectName(nombre);
    if (campo) {
        // Nothing is loaded at this point. The box keeps Qt's unticked state until the loaders in
        // cargadores_ are run.
        cargadores_.push_back([this, c, campo] { c->setChecked(edicion_.*campo); });
        // toggled is also raised when code changes the box, so a setChecked outside a load reaches
        // edicion_ just as a click does. The cargando_ test stops a load from writing back what it
        // has just read. Qt raises toggled before clicked, so handlers connected to clicked on
        // these boxes find edicion_ already updated.
        connect(c, &QCheckBox::toggled, this, [this, campo](bool b) {
            if (!cargando_)
                edicion_.*campo = b;
        });
    }
    return c;
}

// Same two-way binding as Casilla, for a whole number. Here campo is used without a null test, so
// a real member must be passed. The step applies to the arrows and keys only: with a step of 5, a
// typed 7 is accepted if it is within the range.
QSpinBox* TFormConfig::Contador(QWidget* padre, const QString& nombre, int AjustesCentral::*campo, int minimo, int maximo, int paso)
{
    auto* s = new QSpinBox(padre);
    s->setObjectName(nombre);
    // The range goes before the connection on purpose. A new spin box holds 0, so a minimum of 5
    // moves it to 5 and raises valueChanged. If the handler were already connected, building the
    // page could write that 5 into edicion_.
    s->setRange(minimo, maximo);
    s->setSingleStep(paso);
    // setValue clamps to the range. With a range of 5 to 10000, a stored 3 is shown as 5, while
    // edicion_ keeps the 3 as long as cargando_ is set, until the user changes the number.
    cargadores_.push_back([this, s, campo] { s->setValue(edicion_.*campo); });
    connect(s, &QSpinBox::valueChanged, this, [this, campo](int v) {
        if (!cargando_)
            edicion_.*campo = v;
    });
    return s;
}

// Binds a line edit to a QString of edicion_, again without a null test on campo. The stored text
// follows every change, not just the end of editing, so code that reads edicion_ while the user is
// still typing sees the text so far.
QLineEdit* TFormConfig::Texto(QWidget* padre, const QString& nombre, QString AjustesCentral::*campo)
{
    auto* e = new QLineEdit(padre);
    e->setObjectName(nombre);
    // The comparison avoids a needless setText, which would move the cursor to the end and drop
    // the selection and the undo history even for an identical text.
    cargadores_.push_back([this, e, campo] {
        if (e->text() != edicion_.*campo)
            e->setText(edicion_.*campo);
    });
    connect(e, &QLineEdit::textChanged, this, [this, campo](const QString& t) {
        if (!cargando_)
            edicion_.*campo = t;
    });
    return e;
}

// Binds a combo box to an int that holds the position of the chosen entry, not its text. The order
// of elementos is therefore part of the meaning of the stored setting: inserting or moving an
// entry changes what existing values select.
QComboBox* TFormConfig::Lista(QWidget* padre, const QString& nombre, const QStringList& elementos, int AjustesCentral::*campo)
{
    auto* c = new QComboBox(padre);
    c->setObjectName(nombre);
    // Filled before the handler is connected: the first entry added to an empty combo box becomes
    // current and raises currentIndexChanged(0), which would otherwise be written over the field.
    c->addItems(elementos);
    // A stored position beyond the list selects nothing instead of another entry. With two
    // entries, 1 selects the second one, while 2 becomes -1 and leaves the box blank.
    cargadores_.push_back([this, c, campo] { c->setCurrentIndex(edicion_.*campo < c->count() ? edicion_.*campo : -1); });
    connect(c, &QComboBox::currentIndexChanged, this, [this, campo](int i) {
        if (!cargando_)
            edicion_.*campo = i;
    });
    return c;
}

// An empty imagen gives a button with text only and skips the picture lookup. The connection to a
// slot is left to the caller.
QPushButton* TFormConfig::Boton(QWidget* padre, const QString& nombre, const QString& texto, const QString& imagen)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(nombre);
    if (!imagen.isEmpty()) {
        QPixmap p;
        CargarImagen(p, imagen);
        b->setIcon(p);
    }
    return b;
}

// A label that can be found by its object name, so that its text can change after the page is
// built, as ActualizarDependientes does with "Label_prueba_pop". It has no loader, so running the
// loaders does not touch it.
QLabel* TFormConfig::Etiqueta(QWidget* padre, const QString& nombre, const QString& texto)
{
    auto* l = new QLabel(texto, padre);
    l->setObjectName(nombre);
    return l;
}

// Builds the whole dialog from a table: each builder returns a page without a parent, which is
// then named, filled up with a stretch and handed to the tab widget, its owner from then on. It is
// meant to run once per dialog, because every run adds its controls' loaders to cargadores_ and
// creates widgets with the same names.
void TFormConfig::CrearPaginas()
{
    auto* raiz = new QVBoxLayout(this);
    paginas = new QTabWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    raiz->addWidget(paginas);
    // The page's object name is plain ASCII and the title is UTF-8, since titles such as
    // "Comunicación" carry accents. That is why the loop converts them with different functions.
    struct Hoja {
        const char* nombre;
        const char* titulo;
        QWidget* (TFormConfig::*crear)();
    };
    // The order here is the order of the tabs, and the numbers in the names do not follow it:
    // "TabSheet4" is second and "TabSheet2" last. Look a page up by name through Pagina, not by a
    // position worked out from its number.
    const Hoja hojas[] = {
        {"TabSheet1", "INICIO - PRESENTACION", &TFormConfig::PaginaInicio},
        {"TabSheet4", "Config. horaria", &TFormConfig::PaginaHoraria},
        {"TabSheet5", "Descargas GSM", &TFormConfig::PaginaDescargasGSM},
        {"TabSheet6", "Opciones de control", &TFormConfig::PaginaOpcionesControl},
        {"TabSheet7", "Control de las alertas", &TFormConfig::PaginaAlertas},
        {"TabSheet8", "Mensajes", &TFormConfig::PaginaMensajes},
        {"TabSheet9", "Comunicación", &TFormConfig::PaginaComunicacion},
        {"TabSheet3", "Control On-line", &TFormConfig::PaginaOnline},
        {"TabSheet10", "Colas de avisos", &TFormConfig::PaginaColas},
        {"TabSheet11", "Alertas de mantenimiento", &TFormConfig::PaginaMantenimiento},
        {"TabSheet13", "Registro de eventos", &TFormConfig::PaginaEventos},
        {"TabSheet14", "Email", &TFormConfig::PaginaEmail},
        {"TabSheet15", "Reenvío de datos", &TFormConfig::PaginaReenvios},
        {"TabSheet16", "Descargas M2M", &TFormConfig::PaginaM2M},
        {"TabSheet12", "Personalización", &TFormConfig::PaginaPersonalizacion},
        {"TabSheet2", "Monitorización", &TFormConfig::PaginaMonitorizacion},
    };
    for (const Hoja& h : hojas) {
        // Every builder runs, even the one whose tab is hidden afterwards in supervisor mode. Its
        // controls therefore still exist, can be found by name and have their loaders registered.
        QWidget* p = (this->*h.crear)();
        p->setObjectName(QString::fromLatin1(h.nombre));
        // Must come after the builder has added its rows: the stretch takes the height left below
        // them and keeps them at the top. fcpFilas returns the layout that the builder already
        // created.
        fcpFilas(p)->addStretch();
        paginas->addTab(p, QString::fromUtf8(h.titulo));
    }
    // The terminals' link is set only on the controlling computer.
    paginas->setTabVisible(paginas->indexOf(Pagina(QStringLiteral("TabSheet9"))), !modo_supervisor);

    // The bar sits below the tab widget and not inside a page, so the same four buttons serve the
    // whole wizard. They are kept in members, unlike most page controls, which have to be found by
    // name.
    auto* barra = new QFrame(this);
    barra->setObjectName(QStringLiteral("Panel_asist_botones"));
    auto* bl = new QHBoxLayout(barra);
    BAnterior = Boton(barra, QStringLiteral("BAnterior"), QStringLiteral("Anterior"), QStringLiteral("barrowleft"));
    BSiguiente = Boton(barra, QStringLiteral("BSiguiente"), QStringLiteral("Siguiente"), QStringLiteral("barrowright"));
    BCancelar = Boton(barra, QStringLiteral("BCancelar"), QStringLiteral("Cancelar"), QStringLiteral("bcancel"));
    BAceptar = Boton(barra, QStringLiteral("BAceptar"), QStringLiteral("Aceptar"), QStringLiteral("bok"));
    bl->addWidget(BAnterior);
    bl->addWidget(BSiguiente);
    bl->addStretch();
    bl->addWidget(BCancelar);
    bl->addWidget(BAceptar);
    raiz->addWidget(barra);
    connect(BAnterior, &QPushButton::clicked, this, &TFormConfig::BAnteriorClick);
    connect(BSiguiente, &QPushButton::clicked, this, &TFormConfig::BSiguienteClick);
    connect(BCancelar, &QPushButton::clicked, this, &TFormConfig::BCancelarClick);
    connect(BAceptar, &QPushButton::clicked, this, &TFormConfig::BAceptarClick);
    paginas->setCurrentIndex(0);
}

// The welcome page shows information and links only. Nothing on it is bound to edicion_, so it
// registers no loader, and its texts are fixed when the page is built.
QWidget* TFormConfig::PaginaInicio()
{
    auto* p = new QWidget;
    fcpFilas(p)->addWidget(fcpRotulo(p, QStringLiteral("Bienvenido al asistente de configuración de ") + titulo_aplicacion));
    auto* manual = Boton(p, QStringLiteral("BManual"), QStringLiteral("Abrir manual en formato PDF"));
    auto* asistencia = Boton(p, QStringLiteral("BAsistencia"), QStringLiteral("Asistencia remota"));
    fcpFila(p, {manual, asistencia});
    connect(manual, &QPushButton::clicked, this, &TFormConfig::BManualClick);
    // The lambda captures nothing, but this is still passed as the context object, so that Qt
    // drops the connection when the dialog is destroyed.
    connect(asistencia, &QPushButton::clicked, this, [] { AsistenciaRemota(); });
    QPixmap logo;
    CargarImagen(logo, QStringLiteral("logokor"));
    auto* imagen = Etiqueta(p, QStringLiteral("Image_logo"));
    imagen->setPixmap(logo);
    // The maker's address and web site: a click writes or opens them.
    auto* correo = Etiqueta(p, QStringLiteral("Label_email"), kCorreoContactoCentral);
    auto* web = Etiqueta(p, QStringLiteral("Label_web"), kWebCentral);
    // QLabel has no clicked signal and no hover signal, so both labels send their events to the
    // dialog's eventFilter. It recognises them by object name: renaming one here without changing
    // it there leaves the label dead.
    for (QLabel* l : {correo, web}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    fcpFila(p, {imagen, fcpRotulo(p, QStringLiteral("Contacto:")), correo, web});
    auto* f = new QFormLayout;
    QString version;
    VersionFichero(QCoreApplication::applicationFilePath(), true, false, version);
    f->addRow(QStringLiteral("Programa:"), Etiqueta(p, QStringLiteral("Label_version"), version));
    // Drivers of the serial adapters of another platform: never present here.
    f->addRow(QStringLiteral("Controlador USB-serie:"), Etiqueta(p, QStringLiteral("Label_version_usb"), QStringLiteral("No instalado")));
    f->addRow(QStringLiteral("Controlador FTDI:"), Etiqueta(p, QStringLiteral("Label_version_ftdi"), QStringLiteral("No instalado")));
    QString cliente;
    // The call fills cliente before the conditional reads it. When it returns false the label is
    // left blank and whatever was in cliente is not shown.
    f->addRow(QStringLiteral("Cliente Firebird:"),
              Etiqueta(p, QStringLiteral("Label_version_cfb"), VersionFBClient(cliente) ? cliente : QString()));
    // Created without text: this builder does not ask the server for its version. The name is what
    // allows the text to be set later.
    f->addRow(QStringLiteral("Servidor Firebird:"), Etiqueta(p, QStringLiteral("Label_version_sfb")));
    fcpFilas(p)->addLayout(f);
    return p;
}

// Turns the two contact labels of the welcome page into links. Entering and leaving only change
// their look and then go on to the base class, while releasing a mouse button runs the action and
// ends there. Events from other objects pass straight to QDialog.
bool TFormConfig::eventFilter(QObject* objeto, QEvent* evento)
{
    auto* l = qobject_cast<QLabel*>(objeto);
    if (l && (l->objectName() == QLatin1String("Label_email") || l->objectName() == QLatin1String("Label_web"))) {
        if (evento->type() == QEvent::Enter || evento->type() == QEvent::Leave) {
            const bool encima = evento->type() == QEvent::Enter;
            QFont f = l->font();
            f.setBold(encima);
            l->setFont(f);
            // An empty style sheet removes the blue again and gives the label back its normal
            // colour, so Leave exactly undoes Enter.
            l->setStyleSheet(encima ? QStringLiteral("color: blue;") : QString());
        } else if (evento->type() == QEvent::MouseButtonRelease) {
            if (l->objectName() == QLatin1String("Label_email"))
                central::EnviarEmailMailto(l->text(), {}, {});
            else
                AbrirURL(QStringLiteral("http://") + l->text());
            // Returning true stops the event here, so the label itself does not process the
            // release.
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

// Time zone, summer time and clock checks. The zone and the check boxes go through the binding
// helpers, while the dates of the two clock changes are shown for reading only.
QWidget* TFormConfig::PaginaHoraria()
{
    auto* p = new QWidget;
    auto* hora = Lista(p, QStringLiteral("Hora_local"), ZonasHorarias(), &AjustesCentral::hora_local);
    // This is the second handler on the same signal. Lista connected its own first and Qt calls
    // them in order of connection, so edicion_.hora_local already holds the new zone when
    // BuscaCambioHorario runs. The cargando_ test keeps a load from starting that search.
    connect(hora, &QComboBox::currentIndexChanged, this, [this] {
        if (!cargando_)
            BuscaCambioHorario();
    });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Zona horaria:")), hora});
    fcpFila(p, {Casilla(p, QStringLiteral("cambiar_utc"), QStringLiteral("El país tiene horario de verano"), &AjustesCentral::cambiar_utc)});
    // These four editors are created directly and not through a binding helper: they have no
    // loader and no field of edicion_ behind them. Code that works out the changes has to fill
    // them by name.
    auto* fiv = new QDateEdit(p);
    fiv->setObjectName(QStringLiteral("fecha_iv"));
    auto* hiv = new QTimeEdit(p);
    hiv->setObjectName(QStringLiteral("hora_iv"));
    auto* fvi = new QDateEdit(p);
    fvi->setObjectName(QStringLiteral("fecha_vi"));
    auto* hvi = new QTimeEdit(p);
    hvi->setObjectName(QStringLiteral("hora_vi"));
    // The casts give the list a single element type. QDateEdit and QTimeEdit pointers together
    // would leave the compiler unable to deduce one. Disabled editors can still be filled from
    // code.
    for (QWidget* w : {static_cast<QWidget*>(fiv), static_cast<QWidget*>(hiv), static_cast<QWidget*>(fvi), static_cast<QWidget*>(hvi)})
        w->setEnabled(false);
    auto* calcular = Boton(p, QStringLiteral("BCambiosIV"), QStringLiteral("calcular"));
    connect(calcular, &QPushButton::clicked, this, &TFormConfig::BCambiosIVClick);
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Invierno a verano:")), fiv, hiv, calcular});
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Verano a invierno:")), fvi, hvi});
    auto* sincro = Casilla(p, QStringLiteral("Check_sincroPC"), QStringLiteral("Sincronizar la hora del PC con un servidor"),
                           &AjustesCentral::sincro_pc);
    // Run on clicked, after toggled has stored the new sincro_pc, so ActualizarDependientes
    // enables or disables the server box according to the state just chosen.
    connect(sincro, &QCheckBox::clicked, this, &TFormConfig::ActualizarDependientes);
    auto* servidor = Texto(p, QStringLiteral("servidor_sincro"), &AjustesCentral::servidor_sincro);
    auto* bsincro = Boton(p, QStringLiteral("BSincro"), QStringLiteral("..."));
    // Works with the text in the box at this moment, trimmed, not with a saved setting. A blank
    // text only moves the focus to the box. The callbacks in entorno_ are optional, so each is
    // tested before it is called, here and in the other pages.
    connect(bsincro, &QPushButton::clicked, this, [this, servidor] {
        const QString s = servidor->text().trimmed();
        if (s.isEmpty()) {
            servidor->setFocus();
            return;
        }
        if (SincronizarHoraServidor(s)) {
            if (entorno_.horaSincronizada)
                entorno_.horaSincronizada();
            if (entorno_.evento)
                entorno_.evento(-3, QStringLiteral("Hora del PC sincronizada con la del servidor %1.").arg(s));
        } else {
            MostrarMensaje(QStringLiteral("No se ha podido completar la petición.\rInténtelo de nuevo."), 1, 0);
        }
    });
    fcpFila(p, {sincro, servidor, bsincro});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_control_hora"), QStringLiteral("Controlar inconsistencias de la hora del sistema"),
                        &AjustesCentral::control_hora)});
    return p;
}

// Options for what happens to data downloaded over GSM, the folder where the files are kept, and
// the bulk download.
QWidget* TFormConfig::PaginaDescargasGSM()
{
    auto* p = new QWidget;
    fcpFila(p, {Casilla(p, QStringLiteral("CheckBox_borrar"), QStringLiteral("Vaciar el lector tras una descarga correcta"),
                        &AjustesCentral::borrar_lector)});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_sms_emisor"), QStringLiteral("Enviar SMS de confirmación al emisor"),
                        &AjustesCentral::sms_emisor)});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_oculta_emisor"), QStringLiteral("Ocultar el número del emisor"),
                        &AjustesCentral::oculta_emisor)});
    auto* movil = Texto(p, QStringLiteral("movil_avisos"), &AjustesCentral::movil_avisos);
    auto* probar = Boton(p, QStringLiteral("Bprobar_avisos"), QStringLiteral("probar"), QStringLiteral("bedit"));
    // Bprobar_avisosClick is shared by four test buttons on three pages. Each passes its own line
    // edit, so the slot tests the number or address now in that box without having to know which
    // button was pressed.
    connect(probar, &QPushButton::clicked, this, [this, movil] { Bprobar_avisosClick(movil); });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Aviso de nuevas descargas:")), movil, probar});
    auto* ruta = Texto(p, QStringLiteral("RutaGSM"), &AjustesCentral::ruta_gsm);
    ruta->setMinimumWidth(300);
    auto* defecto = Boton(p, QStringLiteral("BDefectoGSM"), QStringLiteral("Usar carpeta defecto"));
    auto* buscar = Boton(p, QStringLiteral("BRutaGSM"), QStringLiteral("..."), QStringLiteral("bfolder"));
    auto* explorar = Boton(p, QStringLiteral("BExplorarDescargas"), QStringLiteral("Explorar"));
    connect(defecto, &QPushButton::clicked, this, &TFormConfig::BDefectoGSMClick);
    // An empty result leaves the path alone. Otherwise setText raises textChanged and the handler
    // made by Texto copies the new folder into edicion_.ruta_gsm, so no assignment is needed here.
    // actFicheros is called in both cases, even when the folder has not changed.
    connect(buscar, &QPushButton::clicked, this, [this, ruta] {
        QString carpeta;
        SeleccionarCarpeta(QStringLiteral("Ruta de ficheros GSM") + QStringLiteral(":"), ruta->text(), carpeta);
        if (!carpeta.isEmpty() && carpeta != ruta->text())
            ruta->setText(carpeta);
        if (entorno_.actFicheros)
            entorno_.actFicheros();
    });
    // Opens the folder written in the box, which may differ from the one in use until the settings
    // are saved.
    connect(explorar, &QPushButton::clicked, this, [ruta] { AbrirCarpeta(ruta->text()); });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Ruta de ficheros GSM:")), ruta, defecto, buscar, explorar});
    auto* off = Casilla(p, QStringLiteral("Check_capturas_off"), QStringLiteral("No mostrar ficheros GSM"), &AjustesCentral::capturas_off);
    connect(off, &QCheckBox::clicked, this, &TFormConfig::Check_capturas_offClick);
    fcpFila(p, {off});
    // Whether this box can be used is decided by edicion_.autocap_habilitado, not by another
    // control on the page: ActualizarDependientes finds the box by this name and applies it.
    auto* autocap = Casilla(p, QStringLiteral("check_autocap"), QStringLiteral("Capturar automáticamente los ficheros descargados"),
                            &AjustesCentral::autocap);
    fcpFila(p, {autocap});
    auto* masiva = Boton(p, QStringLiteral("BDescargaMasiva"), QStringLiteral("Programar descarga masiva"), QStringLiteral("bgsmfile"));
    connect(masiva, &QPushButton::clicked, this, &TFormConfig::BDescargaMasivaClick);
    // Both texts are starting values with no loader behind them. They remain until code finds the
    // labels by name and replaces them.
    fcpFila(p, {masiva, Etiqueta(p, QStringLiteral("ult_petic_masiva"), QStringLiteral("Nunca")),
                Etiqueta(p, QStringLiteral("label_petic_masiva"), QStringLiteral("No programada"))});
    return p;
}

// The control cycle, the contact margins and what counts as a contact. The spin box ranges are the
// only limits applied on this page.
QWidget* TFormConfig::PaginaOpcionesControl()
{
    auto* p = new QWidget;
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Minutos entre ciclos de control:")),
                Contador(p, QStringLiteral("frec"), &AjustesCentral::frec, 0, 10)});
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Margen de contacto antes del inicio:")),
                Contador(p, QStringLiteral("margen_contacto_ini"), &AjustesCentral::margen_contacto_ini, 0, 30)});
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Margen de contacto tras el fin:")),
                Contador(p, QStringLiteral("margen_contacto_fin"), &AjustesCentral::margen_contacto_fin, 0, 30)});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_llamadas"), QStringLiteral("Las llamadas de datos cuentan como contactos"),
                        &AjustesCentral::llamadas)});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_smss"), QStringLiteral("Los SMS recibidos cuentan como contactos"), &AjustesCentral::smss)});
    auto* inicio = Casilla(p, QStringLiteral("Check_solic_contacto_inicio"),
                           QStringLiteral("Solicitar contacto al inicio del servicio"), &AjustesCentral::solic_contacto_inicio);
    // Decided once, when the page is built, from the type of installation, and
    // ActualizarDependientes does not revisit it. In other installations the box is greyed out but
    // still bound, so the stored value is loaded and kept.
    inicio->setEnabled(instalacion.tipodatos == kKorsec);
    fcpFila(p, {inicio});
    return p;
}

QWidget* TFormConfig::PaginaAlertas()
{
    auto* p = new QWidget;
    auto* movil = Texto(p, QStringLiteral("movil_alertas"), &AjustesCentral::movil_alertas);
    // Two signals with different jobs: textChanged, connected in Texto, stores each keystroke,
    // while editingFinished fires on Enter or when the focus leaves. The slot therefore works on a
    // finished entry that edicion_ already holds.
    connect(movil, &QLineEdit::editingFinished, this, &TFormConfig::movil_alertasExit);
    auto* probar = Boton(p, QStringLiteral("Bprobar_alertas"), QStringLiteral("probar"), QStringLiteral("bedit"));
    connect(probar, &QPushButton::clicked, this, [this, movil] { Bprobar_avisosClick(movil); });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Teléfono / email de alertas:")), movil, probar});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_nomovil_nc"), QStringLiteral("No alertar al teléfono por defecto si el servicio tiene los suyos"),
                        &AjustesCentral::nomovil_nc)});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_petic_alerta"), QStringLiteral("Enviar las alertas también a los teléfonos de contacto"),
                        &AjustesCentral::petic_alerta)});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_fin_alerta"), QStringLiteral("Avisar cuando termina una situación de alerta"),
                        &AjustesCentral::fin_alerta)});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_no_inic_abre_serv"),
                        QStringLiteral("Permitir que teléfonos \"no iniciales\" abran los servicios."), &AjustesCentral::no_inic_abre_serv)});
    return p;
}

// Message texts and the limits on SMS. The texts themselves are not edited on the page but behind
// the BMensajes button.
QWidget* TFormConfig::PaginaMensajes()
{
    auto* p = new QWidget;
    auto* mensajes = Boton(p, QStringLiteral("BMensajes"), QStringLiteral("Personalizar los mensajes del sistema"));
    connect(mensajes, &QPushButton::clicked, this, &TFormConfig::BMensajesClick);
    fcpFila(p, {mensajes});
    // One hidden line edit per template, so that the message texts are loaded and stored through
    // the same binding as visible settings and can be found by the template's name. The tooltip
    // carries the default text. Texto copies the member pointer, so nothing keeps a reference to
    // pl after the loop.
    for (const PlantillaMensaje& pl : PlantillasMensaje()) {
        auto* e = Texto(p, QString::fromLatin1(pl.nombre), pl.campo);
        e->setToolTip(pl.defecto);
        // An explicit hide() lasts: Qt leaves such a child hidden when its page is shown. The
        // other hidden controls on these pages depend on the same rule.
        e->hide();
    }
    auto* limite = Casilla(p, QStringLiteral("Check_limite_sms"), QStringLiteral("Limitar los SMS enviados al día"), &AjustesCentral::limite_sms);
    auto* limiteDia = Contador(p, QStringLiteral("limite_sms_dia"), &AjustesCentral::limite_sms_dia, 5, 10000, 5);
    // Connected after Contador's own handler, so limite_sms_dia already has the new number. The
    // cargando_ test is needed because valueChanged is also raised by a load.
    connect(limiteDia, &QSpinBox::valueChanged, this, [this] {
        if (!cargando_)
            limite_sms_diaChange();
    });
    // clicked comes only from the user's action and not from setChecked, so this handler needs no
    // cargando_ test, unlike the spin box handler above.
    connect(limite, &QCheckBox::clicked, this, [this] {
        if (entorno_.situarIndicadores)
            entorno_.situarIndicadores();
    });
    fcpFila(p, {limite, limiteDia});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_alerta_sms"), QStringLiteral("Alerta de mantenimiento al enviar"), &AjustesCentral::alerta_sms),
                Contador(p, QStringLiteral("alerta_sms_dia"), &AjustesCentral::alerta_sms_dia, 5, 10000, 5)});
    auto* reset = Boton(p, QStringLiteral("BResetSMS"), QStringLiteral("Poner a 0"));
    connect(reset, &QPushButton::clicked, this, &TFormConfig::BResetSMSClick);
    fcpFila(p, {fcpRotulo(p, QStringLiteral("SMS enviados hoy:")), Etiqueta(p, QStringLiteral("Label_sms")), reset});
    auto* rx = Casilla(p, QStringLiteral("Check_rx_mensajes"), QStringLiteral("Recibir mensajes de texto"), &AjustesCentral::rx_mensajes);
    connect(rx, &QCheckBox::clicked, this, [this] {
        if (entorno_.situarIndicadores)
            entorno_.situarIndicadores();
    });
    fcpFila(p, {rx});
    return p;
}

// Low-level settings of the GSM terminals: call detection, timings, serial ports and logging. The
// minimums of the spin boxes are also the shortest times that can be entered here.
QWidget* TFormConfig::PaginaComunicacion()
{
    auto* p = new QWidget;
    fcpFila(p, {Etiqueta(p, QStringLiteral("Label33"), QStringLiteral("Comunicación con los terminales GSM")),
                Etiqueta(p, QStringLiteral("Label44"), QStringLiteral("Cambie estas opciones sólo si sabe lo que hace."))});
    auto* desprot = Boton(p, QStringLiteral("BDesprot"), QStringLiteral("Desproteger"), QStringLiteral("bsecurity"));
    // A checkable button stays down until it is pressed again, so it acts as a switch whose state
    // can be read, not as a single command.
    desprot->setCheckable(true);
    connect(desprot, &QPushButton::clicked, this, &TFormConfig::BDesprotClick);
    fcpFila(p, {desprot});
    // The stored number is the position in this list: 0 is Hardware, 1 is Software and 2 is Mixto.
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Detección de llamada:")),
                Lista(p, QStringLiteral("rg_ring"), {QStringLiteral("Hardware"), QStringLiteral("Software"), QStringLiteral("Mixto")},
                      &AjustesCentral::rg_ring),
                Casilla(p, QStringLiteral("Check_reconex"), QStringLiteral("Reintentar la conexión indefinidamente"), &AjustesCentral::reconex)});
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Intervalo del autómata (ms):")),
                Contador(p, QStringLiteral("intervalo_aut"), &AjustesCentral::intervalo_aut, 550, 10000, 25),
                fcpRotulo(p, QStringLiteral("Retardo AT (ms):")),
                Contador(p, QStringLiteral("retardo_at"), &AjustesCentral::retardo_at, 350, 3000, 25)});
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Plazo de conexión (s):")),
                Contador(p, QStringLiteral("plazo_con_modem"), &AjustesCentral::plazo_con_modem, 20, 90, 5),
                fcpRotulo(p, QStringLiteral("Plazo de reset (s):")),
                Contador(p, QStringLiteral("plazo_reset_modem"), &AjustesCentral::plazo_reset_modem, 10, 60, 5),
                fcpRotulo(p, QStringLiteral("Plazo de SMS (s):")),
                Contador(p, QStringLiteral("plazo_sms"), &AjustesCentral::plazo_sms, 12, 60)});
    fcpFila(p, {Casilla(p, QStringLiteral("check_sim"), QStringLiteral("Comprobar las tarjetas SIM"), &AjustesCentral::check_sim),
                Contador(p, QStringLiteral("segundos_sim"), &AjustesCentral::segundos_sim, 30, 600, 5)});
    auto* puertos = Texto(p, QStringLiteral("puertos_no"), &AjustesCentral::puertos_no);
    connect(puertos, &QLineEdit::editingFinished, this, &TFormConfig::puertos_noExit);
    // The speed is stored as a position, not as a number of bauds: 0 means 57600 and 1 means
    // 115200. Code that opens a port has to translate it, and a new speed belongs at the end of
    // the list so that stored values keep their meaning.
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Puertos excluidos:")), puertos,
                Lista(p, QStringLiteral("Combo_baudios"), {QStringLiteral("57600"), QStringLiteral("115200")}, &AjustesCentral::baudios)});
    // Hidden from the user but still bound, so the stored value of pdu goes through a load
    // unchanged and code can still set it through the box.
    auto* pdu = Casilla(p, QStringLiteral("Check_pdu"), QStringLiteral("SMS en modo PDU"), &AjustesCentral::pdu);
    pdu->hide();
    auto* debug = Casilla(p, QStringLiteral("Check_debug"), QStringLiteral("Registrar la comunicación serie"), &AjustesCentral::debug);
    connect(debug, &QCheckBox::clicked, this, &TFormConfig::Check_debugClick);
    auto* descolgar = Casilla(p, QStringLiteral("Check_descolgar"), QStringLiteral("Descolgar las llamadas de contacto"),
                              &AjustesCentral::descolgar);
    connect(descolgar, &QCheckBox::clicked, this, &TFormConfig::Check_descolgarClick);
    fcpFila(p, {pdu, debug, descolgar,
                Casilla(p, QStringLiteral("check_busy"), QStringLiteral("Cortar con señal de ocupado"), &AjustesCentral::busy)});
    fcpFila(p, {Casilla(p, QStringLiteral("check_eventos_conexion"), QStringLiteral("Registrar las conexiones de los terminales"),
                        &AjustesCentral::eventos_conexion),
                Casilla(p, QStringLiteral("check_nodesvios"), QStringLiteral("No enviar comandos de desvío"), &AjustesCentral::nodesvios),
                Casilla(p, QStringLiteral("Check_serie_compat"), QStringLiteral("Conectar sólo puertos de controladores compatibles"),
                        &AjustesCentral::serie_compat)});
    auto* logs = Boton(p, QStringLiteral("BExplorarDebug"), QStringLiteral("Ver ficheros debug"));
    // dir_aplicacion is joined without a separator, so it must end in one. The result of mkpath is
    // not used: the isDir test covers a folder that already existed, one just created, a failed
    // creation and a plain file of that name. Only a real folder is opened.
    connect(logs, &QPushButton::clicked, this, [] {
        const QString carpeta = dir_aplicacion + QStringLiteral("Logs");
        QDir().mkpath(carpeta);
        if (QFileInfo(carpeta).isDir())
            AbrirCarpeta(carpeta);
    });
    fcpFila(p, {logs});
    return p;
}

// On-line readings and the M2M server they come from. The three reading boxes depend on one
// another, and ActualizarDependientes holds the rule for them.
QWidget* TFormConfig::PaginaOnline()
{
    auto* p = new QWidget;
    auto* online = Casilla(p, QStringLiteral("Check_online"), QStringLiteral("Recibir lecturas on-line"), &AjustesCentral::online);
    auto* cpos = Casilla(p, QStringLiteral("Check_onlinecpos"), QStringLiteral("Las lecturas on-line cuentan como contactos"),
                         &AjustesCentral::onlinecpos);
    // Both boxes use the same slot and pass themselves, so it can tell which one was clicked.
    // Their states are already in edicion_ by then.
    connect(online, &QCheckBox::clicked, this, [this, online] { Check_onlineClick(online); });
    connect(cpos, &QCheckBox::clicked, this, [this, cpos] { Check_onlineClick(cpos); });
    fcpFila(p, {online});
    fcpFila(p, {cpos});
    fcpFila(p, {Casilla(p, QStringLiteral("Check_online_servdesc"), QStringLiteral("Registrar lecturas sin servicio"),
                        &AjustesCentral::online_servdesc)});
    auto* deleg = Texto(p, QStringLiteral("m2m_cod_deleg"), &AjustesCentral::m2m_cod_deleg);
    // The pattern has to match the whole text: "12-3" can be typed, "12a" cannot, and an empty
    // code is accepted. The validator is a child of the line edit and is destroyed with it.
    deleg->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9]*")), deleg));
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Código de delegación:")), deleg});
    auto* servidor = Texto(p, QStringLiteral("m2m_servidor"), &AjustesCentral::m2m_servidor);
    // textEdited is raised by the user's typing and not by setText, so the replacement in lower
    // case cannot call this handler again. The comparison leaves the box alone when the text is
    // already in lower case.
    connect(servidor, &QLineEdit::textEdited, this, [servidor](const QString& t) {
        if (t != t.toLower())
            servidor->setText(t.toLower());
    });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Servidor M2M:")), servidor,
                Casilla(p, QStringLiteral("check_m2m_ssl"), QStringLiteral("Usar HTTPS"), &AjustesCentral::m2m_ssl)});
    auto* cambiar = Boton(p, QStringLiteral("BCambiarIDM2M"), QStringLiteral("Cambiar ID"));
    connect(cambiar, &QPushButton::clicked, this, &TFormConfig::BCambiarIDM2MClick);
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Último registro:")), Etiqueta(p, QStringLiteral("Label_m2m_id"), QStringLiteral("0")), cambiar});
    // These two controls are children of the page but are placed in no row, and both are hidden.
    // They exist to carry controlpos and segundos_posic through the normal loading, and
    // ActualizarDependientes still sets the enabled state of the second.
    auto* controlpos = Casilla(p, QStringLiteral("check_controlpos"), QStringLiteral("Recibir llamadas de control de posición"),
                               &AjustesCentral::controlpos);
    auto* segundos = Contador(p, QStringLiteral("segundos_posic"), &AjustesCentral::segundos_posic, 4, 10);
    controlpos->hide();
    segundos->hide();
    return p;
}

// Number of attempts for each queue and the life of queued notices. Each kind has its own counter,
// from 2 to 30, so a single attempt cannot be chosen here.
QWidget* TFormConfig::PaginaColas()
{
    auto* p = new QWidget;
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Intentos de descarga forzada:")),
                Contador(p, QStringLiteral("nintentos_forzar"), &AjustesCentral::nintentos_forzar, 2, 30)});
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Intentos de aviso:")),
                Contador(p, QStringLiteral("nintentos_avisos"), &AjustesCentral::nintentos_avisos, 2, 30)});
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Intentos de reenvío:")),
                Contador(p, QStringLiteral("nintentos_reenvio"), &AjustesCentral::nintentos_reenvio, 2, 30)});
    // The row reads as one sentence: box, number and unit. The number remains editable when the
    // box is not ticked, as nothing here links the two.
    fcpFila(p, {Casilla(p, QStringLiteral("check_vida_avisos"), QStringLiteral("Descartar avisos con más de"), &AjustesCentral::vida_avisos),
                Contador(p, QStringLiteral("horas_avisos"), &AjustesCentral::horas_avisos, 1, 24), fcpRotulo(p, QStringLiteral("horas"))});
    auto* vaciar = Boton(p, QStringLiteral("BVaciarCola"), QStringLiteral("Vaciar cola de avisos"), QStringLiteral("bempty"));
    auto* ver = Boton(p, QStringLiteral("BVerCola"), QStringLiteral("Ver avisos en cola"), QStringLiteral("bsearch"));
    connect(vaciar, &QPushButton::clicked, this, &TFormConfig::BVaciarColaClick);
    connect(ver, &QPushButton::clicked, this, &TFormConfig::BVerColaClick);
    fcpFila(p, {vaciar, ver});
    return p;
}

// Who is told about maintenance problems and which conditions are watched. The phone and the email
// are separate settings, each with its own test button.
QWidget* TFormConfig::PaginaMantenimiento()
{
    auto* p = new QWidget;
    auto* movil = Texto(p, QStringLiteral("mant_movil"), &AjustesCentral::mant_movil);
    auto* pm = Boton(p, QStringLiteral("BProbar_movil_mant"), QStringLiteral("probar"), QStringLiteral("bedit"));
    connect(pm, &QPushButton::clicked, this, [this, movil] { Bprobar_avisosClick(movil); });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Teléfono de mantenimiento:")), movil, pm});
    auto* email = Texto(p, QStringLiteral("mant_email"), &AjustesCentral::mant_email);
    auto* pe = Boton(p, QStringLiteral("BProbar_email_mant"), QStringLiteral("probar"), QStringLiteral("bedit"));
    connect(pe, &QPushButton::clicked, this, [this, email] { Bprobar_avisosClick(email); });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Email de mantenimiento:")), email, pe});
    auto* cob = Casilla(p, QStringLiteral("check_control_cobertura"), QStringLiteral("Controlar la cobertura de los terminales"),
                        &AjustesCentral::control_cobertura);
    connect(cob, &QCheckBox::clicked, this, &TFormConfig::check_control_coberturaClick);
    fcpFila(p, {cob});
    // The controls that only matter while coverage is being watched are gathered in this frame.
    // ActualizarDependientes finds it by name and switches its contents according to
    // control_cobertura, so a new coverage option belongs inside it.
    auto* panel = new QFrame(p);
    panel->setObjectName(QStringLiteral("Panel_c_cob"));
    auto* pv = new QVBoxLayout(panel);
    // Without margins of its own the frame lines its rows up with the other rows of the page.
    pv->setContentsMargins(0, 0, 0, 0);
    auto* pl = new QHBoxLayout;
    auto* pc = new QHBoxLayout;
    pv->addLayout(pl);
    pv->addLayout(pc);
    // Makes a caption that can be found by name and is linked to its control. The buddy must exist
    // first, which is why the two spin boxes are created before their captions although the
    // captions come first in the row.
    auto rotulo = [panel](const char* nombre, const QString& texto, QWidget* campo) {
        auto* l = new QLabel(texto, panel);
        l->setObjectName(QLatin1String(nombre));
        l->setBuddy(campo);
        return l;
    };
    auto* minutos = Contador(panel, QStringLiteral("minutos_cobertura"), &AjustesCentral::minutos_cobertura, 1, 60);
    auto* minima = Contador(panel, QStringLiteral("mincobertura"), &AjustesCentral::mincobertura, 0, 20);
    pl->addWidget(rotulo("Label_minutos_cobertura", QStringLiteral("Minutos en baja cobertura:"), minutos));
    pl->addWidget(minutos);
    pl->addWidget(rotulo("Label_mincobertura", QStringLiteral("Cobertura mínima (%):"), minima));
    pl->addWidget(minima);
    pl->addStretch(1);
    pc->addWidget(Casilla(panel, QStringLiteral("Check_aviso_restab_cobertura"), QStringLiteral("Avisar al restablecer cobertura"),
                          &AjustesCentral::aviso_restab_cobertura));
    pc->addWidget(Casilla(panel, QStringLiteral("check_no_creg"), QStringLiteral("No comprobar el registro en la red"), &AjustesCentral::no_creg));
    pc->addStretch(1);
    fcpFilas(p)->addWidget(panel);
    auto* datos = Casilla(p, QStringLiteral("Check_control_datos"), QStringLiteral("Vigilar la conexión con el servidor de datos"),
                          &AjustesCentral::control_datos);
    // The same slot as the coverage box above, so any change to check_control_coberturaClick
    // affects both options.
    connect(datos, &QCheckBox::clicked, this, &TFormConfig::check_control_coberturaClick);
    fcpFila(p, {datos});
    return p;
}

// What is recorded in the event log, how much of it is shown and when old events are deleted.
QWidget* TFormConfig::PaginaEventos()
{
    auto* p = new QWidget;
    auto* nivel = Lista(p, QStringLiteral("nivel_registro_eventos"),
                        {QStringLiteral("Modo normal - Sólo los eventos más importantes son registrados"),
                         QStringLiteral("Modo exhaustivo - Todos los eventos quedan registrados")},
                        &AjustesCentral::nivel_registro_eventos);
    // activated is raised only when the user picks an entry, after currentIndexChanged, so
    // edicion_ is already updated and a load does not trigger the slot. Picking the current entry
    // again raises it too. The other lists connected to activated rely on this as well.
    connect(nivel, &QComboBox::activated, this, &TFormConfig::nivel_registro_eventosClick);
    fcpFila(p, {nivel});
    auto* horas = Contador(p, QStringLiteral("horas_eventos"), &AjustesCentral::horas_eventos, 1, 48);
    // Refreshes the event list as soon as the number changes, without waiting for the settings to
    // be accepted. A load must not do this, and the callback may be empty, so both are tested.
    connect(horas, &QSpinBox::valueChanged, this, [this] {
        if (!cargando_ && entorno_.actEventos)
            entorno_.actEventos();
    });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Horas de eventos en pantalla:")), horas});
    // The shortest period that can be set is 90 days, so this page cannot ask for more recent
    // events to be deleted.
    fcpFila(p, {Casilla(p, QStringLiteral("Check_borrar_eventos"), QStringLiteral("Borrar eventos con más de"), &AjustesCentral::borrar_eventos),
                Contador(p, QStringLiteral("dias_borrar_eventos"), &AjustesCentral::dias_borrar_eventos, 90, 2000),
                fcpRotulo(p, QStringLiteral("días"))});
    auto* color = Casilla(p, QStringLiteral("Check_color_eventos"), QStringLiteral("Colorear los eventos por tipo"), &AjustesCentral::color_eventos);
    connect(color, &QCheckBox::clicked, this, [this] {
        if (entorno_.actEventos)
            entorno_.actEventos();
    });
    fcpFila(p, {color});
    return p;
}

// The outgoing mail account, either SMTP or Outlook. Both sets of controls are always built and
// loaded, whichever kind is chosen. ActualizarDependientes calls MostrarTipoCuenta to bring the
// page in line with the kind.
QWidget* TFormConfig::PaginaEmail()
{
    auto* p = new QWidget;
    auto* tipo = Lista(p, QStringLiteral("tipoemail"), {QStringLiteral("SMTP"), QStringLiteral("Outlook")}, &AjustesCentral::tipoemail);
    connect(tipo, &QComboBox::activated, this, &TFormConfig::tipoemailClick);
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Tipo de cuenta")), tipo});
    auto* f = new QFormLayout;
    f->addRow(QStringLiteral("Servidor SMTP:"), Texto(p, QStringLiteral("smtp_servidor"), &AjustesCentral::smtp_servidor));
    // The port is a text setting, so it goes through Texto and no numeric range is applied to it
    // here.
    f->addRow(QStringLiteral("Puerto:"), Texto(p, QStringLiteral("smtp_puerto"), &AjustesCentral::smtp_puerto));
    f->addRow(QStringLiteral("Usuario:"), Texto(p, QStringLiteral("smtp_user"), &AjustesCentral::smtp_user));
    auto* clave = Texto(p, QStringLiteral("smtp_pass"), &AjustesCentral::smtp_pass);
    // Changes only what is drawn: textChanged still delivers the real characters, so
    // edicion_.smtp_pass receives what was typed.
    clave->setEchoMode(QLineEdit::Password);
    f->addRow(QStringLiteral("Contraseña:"), clave);
    f->addRow(QStringLiteral("Cuenta:"), Texto(p, QStringLiteral("smtp_cuenta"), &AjustesCentral::smtp_cuenta));
    f->addRow(QString(), Casilla(p, QStringLiteral("smtp_autent"), QStringLiteral("El servidor requiere autenticación"),
                                 &AjustesCentral::smtp_autent));
    auto* encrip = Lista(p, QStringLiteral("smtp_encrip"), {QStringLiteral("No"), QStringLiteral("SSL / TLS"), QStringLiteral("STARTTLS")},
                         &AjustesCentral::smtp_encrip);
    connect(encrip, &QComboBox::activated, this, &TFormConfig::smtp_encripChange);
    f->addRow(QStringLiteral("Encriptación:"), encrip);
    f->addRow(QStringLiteral("Cabecera del asunto:"), Texto(p, QStringLiteral("email_cab"), &AjustesCentral::email_cab));
    // The box takes the place of the row's caption, so ticking the signature and writing it share
    // one line.
    f->addRow(Casilla(p, QStringLiteral("email_check_firma"), QStringLiteral("Firma:"), &AjustesCentral::email_check_firma),
              Texto(p, QStringLiteral("email_firma"), &AjustesCentral::email_firma));
    fcpFilas(p)->addLayout(f);
    // A hidden box used as a flag: setting it from code raises toggled, which stores the value in
    // edicion_.smtp_ok, and a load restores it like any other setting.
    auto* ok = Casilla(p, QStringLiteral("smtp_ok"), QStringLiteral("smtp_ok"), &AjustesCentral::smtp_ok);
    ok->hide();
    auto* probar = Boton(p, QStringLiteral("BProbarEmail"), QStringLiteral("Probar "), QStringLiteral("bedit"));
    connect(probar, &QPushButton::clicked, this, &TFormConfig::BProbarEmailClick);
    fcpFila(p, {probar, Etiqueta(p, QStringLiteral("Label_email_prueba"))});
    // Starts hidden, and nothing in this builder shows it. The controls inside are loaded all the
    // same, so outlook_html and outlook_ok hold their stored values before the frame is ever seen.
    auto* panel = new QFrame(p);
    panel->setObjectName(QStringLiteral("Panel_outlook"));
    auto* pl = new QVBoxLayout(panel);
    pl->addWidget(Etiqueta(panel, QStringLiteral("Label_vo")));
    pl->addWidget(Etiqueta(panel, QStringLiteral("Label_aviso_outlook"),
                           QStringLiteral("La versión de Outlook detectada no es totalmente compatible \r\ncon nuestro sistema, y puede "
                                          "generar problemas.\r\nLe recomendamos que instale la versión 2007 ó superior.")));
    auto* clase = Etiqueta(panel, QStringLiteral("CadenaClaseOutlook"));
    clase->hide();
    pl->addWidget(clase);
    pl->addWidget(Casilla(panel, QStringLiteral("outlook_html"), QStringLiteral("Enviar en formato HTML"), &AjustesCentral::outlook_html));
    auto* ook = Casilla(panel, QStringLiteral("outlook_ok"), QStringLiteral("outlook_ok"), &AjustesCentral::outlook_ok);
    ook->hide();
    pl->addWidget(ook);
    panel->hide();
    fcpFilas(p)->addWidget(panel);
    return p;
}

// The list of forwarding rules, with its search box, its filter and the buttons that act on the
// selected rule. The table is created empty: its rows are not filled in here.
QWidget* TFormConfig::PaginaReenvios()
{
    auto* p = new QWidget;
    auto* nueva = Boton(p, QStringLiteral("BNuevaRegla"), QStringLiteral("Nueva"), QStringLiteral("bdbinsert"));
    auto* editar = Boton(p, QStringLiteral("BEditarRegla"), QStringLiteral("Editar"), QStringLiteral("bdbedit"));
    auto* eliminar = Boton(p, QStringLiteral("BEliminaRegla"), QStringLiteral("Eliminar"), QStringLiteral("bdbdelete"));
    connect(nueva, &QPushButton::clicked, this, &TFormConfig::BNuevaReglaClick);
    connect(editar, &QPushButton::clicked, this, &TFormConfig::BEditarReglaClick);
    connect(eliminar, &QPushButton::clicked, this, &TFormConfig::BEliminaReglaClick);
    fcpFila(p, {Etiqueta(p, QStringLiteral("Label_renvios_cuantos")), nueva, editar, eliminar});
    // Made directly and not with Texto because the search text is not a setting: it has no loader
    // and never reaches edicion_. textChanged narrows the list with each keystroke.
    auto* buscar = new QLineEdit(p);
    buscar->setObjectName(QStringLiteral("Edit_buscar"));
    buscar->setPlaceholderText(QStringLiteral("buscar ..."));
    connect(buscar, &QLineEdit::textChanged, this, &TFormConfig::Edit_buscarChange);
    // Unlike the search text, the chosen view is bound to edicion_, so it is kept along with the
    // settings. Its position is what is stored: 0 shows everything and 3 the customers.
    auto* vista = Lista(p, QStringLiteral("rg_filtro_reenvios"),
                        {QStringLiteral("Todo"), QStringLiteral("Lectores"), QStringLiteral("Teléfonos"), QStringLiteral("Clientes")},
                        &AjustesCentral::filtro_reenvios);
    connect(vista, &QComboBox::activated, this, &TFormConfig::rg_filtro_reenviosClick);
    fcpFila(p, {buscar, fcpRotulo(p, QStringLiteral(" Ver ")), vista});
    reenvios_ = new QTableWidget(0, 2, p);
    reenvios_->setObjectName(QStringLiteral("reenvios"));
    // The first column holds only the rule's picture: a title would not fit.
    reenvios_->setHorizontalHeaderLabels({QString(), QString()});
    reenvios_->setColumnWidth(0, 20);
    reenvios_->horizontalHeader()->setStretchLastSection(true);
    // Whole rows, one at a time and with no editing in the cells: the selection therefore always
    // stands for at most one rule, and rules are changed only through the buttons or a double
    // click.
    reenvios_->setSelectionBehavior(QAbstractItemView::SelectRows);
    reenvios_->setSelectionMode(QAbstractItemView::SingleSelection);
    reenvios_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The signal also carries the row and the column, which Qt drops because the slot does not
    // take them. The first press of the double click has already selected the row, so the slot can
    // work from the selection as it does for the button.
    connect(reenvios_, &QTableWidget::cellDoubleClicked, this, &TFormConfig::BEditarReglaClick);
    fcpFilas(p)->addWidget(reenvios_);
    fcpFila(p, {Casilla(p, QStringLiteral("Check_reenvios_ocultar"), QStringLiteral("Ocultar los ficheros reenviados en binario"),
                        &AjustesCentral::reenvios_ocultar),
                Casilla(p, QStringLiteral("check_reenvios_agrupar"), QStringLiteral("Agrupar clientes en reenvíos de lector"),
                        &AjustesCentral::reenvios_agrupar)});
    auto* reenviar = Casilla(p, QStringLiteral("check_reenviar"), QStringLiteral("check_reenviar"), &AjustesCentral::reenviar);
    reenviar->hide();
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Ejemplos: Lector = 72 (los datos del lector 72); Teléfono = 600100200 (los datos "
                                            "descargados desde ese teléfono)."))});
    return p;
}

// The mailbox from which M2M downloads are collected over POP3. It is laid out like the outgoing
// mail page, but its fields are separate and are bound on their own.
QWidget* TFormConfig::PaginaM2M()
{
    auto* p = new QWidget;
    auto* f = new QFormLayout;
    f->addRow(QStringLiteral("Servidor POP3:"), Texto(p, QStringLiteral("pop_host"), &AjustesCentral::pop_host));
    f->addRow(QStringLiteral("Puerto:"), Texto(p, QStringLiteral("pop_port"), &AjustesCentral::pop_port));
    f->addRow(QStringLiteral("Usuario:"), Texto(p, QStringLiteral("pop_user"), &AjustesCentral::pop_user));
    auto* clave = Texto(p, QStringLiteral("pop_pass"), &AjustesCentral::pop_pass);
    clave->setEchoMode(QLineEdit::Password);
    f->addRow(QStringLiteral("Contraseña:"), clave);
    auto* encrip = Lista(p, QStringLiteral("pop_encrip"), {QStringLiteral("No"), QStringLiteral("SSL / TLS"), QStringLiteral("STARTTLS")},
                         &AjustesCentral::pop_encrip);
    connect(encrip, &QComboBox::activated, this, &TFormConfig::pop_encripChange);
    f->addRow(QStringLiteral("Encriptación:"), encrip);
    // From 10 to 300 seconds in steps of 5. The handler below runs after the one that stores
    // interv_pop.
    auto* intervalo = Contador(p, QStringLiteral("interv_pop"), &AjustesCentral::interv_pop, 10, 300, 5);
    connect(intervalo, &QSpinBox::valueChanged, this, [this] {
        if (!cargando_ && entorno_.actEventos)
            entorno_.actEventos();
    });
    f->addRow(QStringLiteral("Segundos entre comprobaciones:"), intervalo);
    fcpFilas(p)->addLayout(f);
    auto* ok = Casilla(p, QStringLiteral("pop_ok"), QStringLiteral("pop_ok"), &AjustesCentral::pop_ok);
    ok->hide();
    auto* probar = Boton(p, QStringLiteral("BProbarPop"), QStringLiteral("Probar "), QStringLiteral("bedit"));
    connect(probar, &QPushButton::clicked, this, &TFormConfig::BProbarPopClick);
    // A flat button draws no frame, so the four lines of text look like a note beside the test
    // button but can still be clicked.
    auto* misma = new QPushButton(QStringLiteral("Usar la misma\r\nconfiguración\r\nque la cuenta de \r\nemail de envío "), p);
    misma->setObjectName(QStringLiteral("Label49"));
    misma->setFlat(true);
    connect(misma, &QPushButton::clicked, this, &TFormConfig::Label49Click);
    fcpFila(p, {probar, Etiqueta(p, QStringLiteral("Label_prueba_pop")), misma});
    return p;
}

// Language, report profile and sounds. The two combo boxes are not made with Lista because they
// store an identifier and not a position, so each has its own loader.
QWidget* TFormConfig::PaginaPersonalizacion()
{
    auto* p = new QWidget;
    auto* idiomas = new QComboBox(p);
    idiomas->setObjectName(QStringLiteral("Combo_idioma"));
    QList<QPair<QString, unsigned>> lista;
    ListarIdiomas(lista);
    // Guarantees that position 0 is the automatic choice, with identifier 0, which the loader
    // below falls back on. A list starting with identifier 7 gains an entry on top, while one
    // already starting with 0 is left as it is. The isEmpty test must come first, as first() needs
    // an element.
    if (lista.isEmpty() || lista.first().second != 0)
        lista.prepend({QStringLiteral("Selección automática"), 0});
    // The identifier is stored as text because label_idioma is text too, so findData compares like
    // with like.
    for (const auto& l : lista)
        idiomas->addItem(l.first, QString::number(l.second));
    auto* etiqueta = Etiqueta(p, QStringLiteral("Label_idioma"));
    etiqueta->hide();
    // Finds the entry for the stored identifier. "0" or a text that is not a number goes straight
    // to position 0. A positive number is searched for, and if it is not in the list findData
    // gives -1, which also ends at 0. The blocker keeps this selection from raising any signal.
    cargadores_.push_back([this, idiomas, etiqueta] {
        etiqueta->setText(edicion_.label_idioma);
        const int i = edicion_.label_idioma.toInt() > 0 ? idiomas->findData(edicion_.label_idioma) : 0;
        QSignalBlocker b(idiomas);
        idiomas->setCurrentIndex(i < 0 ? 0 : i);
    });
    // Nothing else in this builder writes label_idioma, so storing the user's choice is up to this
    // slot.
    connect(idiomas, &QComboBox::activated, this, &TFormConfig::Combo_idiomaChange);
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Idioma:")), idiomas, etiqueta});
    auto* perfil = new QComboBox(p);
    perfil->setObjectName(QStringLiteral("comboperfil"));
    // The profiles are read again on every load because they live in the database. In other
    // installations, or without a connection, the list stays empty and nothing is selected. Thanks
    // to the blocker, clear() does not reach the handler below, so a stored profile 4 stays 4 in
    // edicion_ even when it cannot be shown.
    cargadores_.push_back([this, perfil] {
        QSignalBlocker b(perfil);
        perfil->clear();
        if (instalacion.tipodatos == kKorsec && Conectado()) {
            // A database error is reported and ends here, so that the loaders after this one still
            // run. The entries read before the failure stay in the list.
            try {
                QSqlQuery q = Ejecutar(DB(), QStringLiteral("select code, name from compprofs order by name"));
                while (Siguiente(q))
                    perfil->addItem(TextoBD(q.value(1)), q.value(0).toInt());
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error en qPerfiles:\r") + e.texto());
            }
        }
        // Selects by code, not by position, since the list is sorted by name and positions shift
        // as profiles are added. A code that is no longer in the list gives -1 and a blank box.
        perfil->setCurrentIndex(perfil->findData(edicion_.perfil));
    });
    // The code travels as the item's data. No selection, position -1, is stored as 0.
    connect(perfil, &QComboBox::currentIndexChanged, this, [this, perfil](int i) {
        if (!cargando_)
            edicion_.perfil = i >= 0 ? perfil->itemData(i).toInt() : 0;
    });
    fcpFila(p, {fcpRotulo(p, QStringLiteral("Perfil de informes:")), perfil});
    auto* sonidos = Boton(p, QStringLiteral("BSonidos"), QStringLiteral("Definir avisos sonoros"));
    connect(sonidos, &QPushButton::clicked, this, &TFormConfig::BSonidosClick);
    fcpFila(p, {sonidos});
    // As with the message templates, each sound slot gets a hidden line edit that binds its field
    // under the slot's name. BSonidosClick is the way in for the user.
    for (const RanuraSonido& r : RanurasSonido())
        Texto(p, QString::fromLatin1(r.nombre), r.campo)->hide();
    return p;
}

QWidget* TFormConfig::PaginaMonitorizacion()
{
    auto* p = new QWidget;
    auto* web = Casilla(p, QStringLiteral("check_monitorweb"), QStringLiteral("Activar monitorización remota"), &AjustesCentral::monitorweb);
    connect(web, &QCheckBox::clicked, this, &TFormConfig::check_monitorwebClick);
    fcpFila(p, {web});
    // The frame groups the options that make sense only with remote monitoring on.
    // ActualizarDependientes looks it up by this name, so the name and the grouping must be kept
    // together.
    auto* panel = new QFrame(p);
    panel->setObjectName(QStringLiteral("Panel_monitorweb"));
    auto* pl = new QVBoxLayout(panel);
    pl->addWidget(Casilla(panel, QStringLiteral("check_monitorweb_mant"), QStringLiteral("Enviar las alertas de mantenimiento"),
                          &AjustesCentral::monitorweb_mant));
    pl->addWidget(Casilla(panel, QStringLiteral("check_monitorweb_alertarmant"),
                          QStringLiteral("Enviar alertas de monitorización al responsable de mantenimiento"),
                          &AjustesCentral::monitorweb_alertarmant));
    fcpFilas(p)->addWidget(panel);
    return p;
}

// Brings the enabled state of the dependent controls in line with edicion_. It changes no setting
// itself, so it can be run again at any time once the pages exist and edicion_ is filled. Controls
// are found by name, so renaming one in its page builder means changing it here too.
void TFormConfig::ActualizarDependientes()
{
    // A name that is not found is ignored, so a control removed from its page does not bring this
    // method down, but a misspelt name goes unnoticed as well.
    auto habilitar = [this](const char* nombre, bool on) {
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(nombre)))
            w->setEnabled(on);
    };
    habilitar("servidor_sincro", edicion_.sincro_pc);
    habilitar("check_autocap", edicion_.autocap_habilitado);
    if (auto* panel = findChild<QWidget*>(QStringLiteral("Panel_c_cob")))
        HabilitarControles(panel, edicion_.control_cobertura, {});
    if (auto* panel = findChild<QWidget*>(QStringLiteral("Panel_monitorweb")))
        HabilitarControles(panel, edicion_.monitorweb, {});
    // Unticking "on-line" leaves the other box as it was until a box is
    // ticked again; the save writes onlinecpos F all the same.
    auto* online = findChild<QCheckBox*>(QStringLiteral("Check_online"));
    auto* cpos = findChild<QCheckBox*>(QStringLiteral("Check_onlinecpos"));
    // With on-line ticked, onlinecpos is enabled and the third box follows its tick: ticked
    // enables it, unticked disables it. With only onlinecpos ticked, both are disabled. With
    // neither ticked the block is skipped and the states stay as they were. cpos must be switched
    // first, because the next line reads its enabled state.
    if (online && cpos && (online->isChecked() || cpos->isChecked())) {
        cpos->setEnabled(online->isChecked());
        habilitar("Check_online_servdesc", cpos->isEnabled() && cpos->isChecked());
    }
    habilitar("segundos_posic", edicion_.controlpos);
    MostrarTipoCuenta();
    EtiquetaPrueba(findChild<QLabel*>(QStringLiteral("Label_prueba_pop")), edicion_.pop_ok);
}

}  // namespace central
