/*
 * Runs a five-page wizard that creates or edits a weekly or single-date service: name and days,
 * hours and alert phones, contact phones, presence options, summary. The caller sets servicio,
 * cliente and dias before showing it, and showing it reads phones, points, stored days and workers
 * into in-memory lists. The pages edit those lists, and the trees and the summary are rebuilt from
 * them. The queries issued here are all reads: both ways of finishing check the days or date and
 * the administrator access, then call AlGuardar, and the dialog is accepted only if that callback
 * is unset or returns true.
 */
#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/services/calendario_servicio.h"

#include "korgestor/services/form_identificar_oper.h"
#include "korgestor/services/solapes_servicio.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/campos_hora.h"
#include "shared/consultas_bd.h"
#include "shared/estilo.h"
#include "shared/imprimir_texto.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace gestor {

namespace {

// Captions are UTF-8 literals with accents, as in "Creación", so they must go through fromUtf8.
// The object names are plain ASCII, which is why those use fromLatin1.
QString TrOL(const char* t) { return TextoTraducido(QString::fromUtf8(t)); }

// The parent owns the button. An image that cannot be loaded is not an error: the button then
// shows its caption without an icon.
QPushButton* olBoton(QWidget* padre, const char* nombre, const char* texto, const QString& imagen = {})
{
    auto* b = new QPushButton(TrOL(texto), padre);
    b->setObjectName(QString::fromLatin1(nombre));
    if (!imagen.isEmpty()) {
        QPixmap p;
        if (CargarImagen(p, imagen))
            b->setIcon(p);
    }
    return b;
}

// The order of the calls fixes the page index, because addWidget appends. Pages must therefore be
// created in the order of the Pag constants that the navigation compares against.
QWidget* olPagina(QStackedWidget* paginas, const char* nombre)
{
    auto* p = new QWidget(paginas);
    p->setObjectName(QString::fromLatin1(nombre));
    paginas->addWidget(p);
    return p;
}

QLabel* olTitulo(QWidget* padre, const char* texto)
{
    auto* l = new QLabel(TrOL(texto), padre);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A time of day from hours (wrapping past 24 h stays within the day).
QTime olHorasATiempo(double horas)
{
    // 1.5 hours give 5400 s, that is 01:30, and 25 hours give 90000 % 86400 = 3600 s, that is
    // 01:00. A negative amount leaves a negative remainder, which the next line raises to
    // midnight.
    const int segundos = int(qRound64(horas * 3600.0)) % 86400;
    return QTime(0, 0).addSecs(qMax(0, segundos));
}

// Gives the time as a fraction of a day, so 06:00 is 21600000 / 86400000 = 0.25. An invalid time
// counts as 0 and does not spoil later sums.
double olTiempoADias(const QTime& t) { return t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0.0; }

// Indents of the summary text: 8 blanks for details of the service, 16 for details of one worker.
const QString kOlBlancos8 = QString(8, QLatin1Char(' '));
const QString kOlBlancos16 = QString(16, QLatin1Char(' '));

}  // namespace

// Builds the pages first, then the buttons below them, and connects most signals last, when the
// widgets their handlers touch exist. The default values come after that, with the hour signals
// blocked. Loading the service itself waits for FormShow.
TFormServicioOL::TFormServicioOL(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("FormServicioOL"));
    setWindowTitle(TrOL("Asistente de servicios"));
    auto* raiz = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    raiz->addWidget(paginas);

    // Page 0: name and days or one date.
    QWidget* p = olPagina(paginas, "nombre_dias");
    auto* l0 = new QGridLayout(p);
    Label19 = olTitulo(p, "Creación de un nuevo servicio en el cliente");
    Label19->setObjectName(QStringLiteral("Label19"));
    label_cliente = new QLabel(p);
    label_cliente->setObjectName(QStringLiteral("label_cliente"));
    l0->addWidget(Label19, 0, 0, 1, 4);
    l0->addWidget(label_cliente, 1, 0, 1, 4);
    l0->addWidget(new QLabel(TrOL("Nombre"), p), 2, 0);
    nombre = new QLineEdit(p);
    nombre->setObjectName(QStringLiteral("nombre"));
    nombre->setMaxLength(60);
    l0->addWidget(nombre, 2, 1, 1, 3);
    opcion_dias = new QRadioButton(TrOL("Todas las semanas, los días"), p);
    opcion_dias->setObjectName(QStringLiteral("opcion_dias"));
    opcion_fecha = new QRadioButton(TrOL("Un solo día, la fecha"), p);
    opcion_fecha->setObjectName(QStringLiteral("opcion_fecha"));
    l0->addWidget(opcion_dias, 3, 0, 1, 4);
    auto* dias_l = new QHBoxLayout;
    // Monday comes first, so index d matches bit d of the day mask and day number d + 1 in the
    // methods that count days from 1 to 7.
    const char* nombresDias[7] = {"Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado", "Domingo"};
    for (int d = 0; d < 7; ++d) {
        Check_dia[d] = new QCheckBox(TrOL(nombresDias[d]), p);
        Check_dia[d]->setObjectName(QStringLiteral("Check_%1").arg(d + 1));
        dias_l->addWidget(Check_dia[d]);
        // Ticking a weekday chooses the weekday option.
        connect(Check_dia[d], &QCheckBox::clicked, this, [this] { opcion_dias->setChecked(true); });
    }
    l0->addLayout(dias_l, 4, 0, 1, 4);
    BSelTodos = olBoton(p, "BSelTodos", "Sel. todos");
    BSelNinguno = olBoton(p, "BSelNinguno", "Sel. ninguno");
    l0->addWidget(BSelTodos, 5, 0);
    l0->addWidget(BSelNinguno, 5, 1);
    l0->addWidget(opcion_fecha, 6, 0, 1, 2);
    fecha = new QDateEdit(p);
    fecha->setObjectName(QStringLiteral("fecha"));
    fecha->setCalendarPopup(true);
    l0->addWidget(fecha, 6, 2);
    BCalendario = olBoton(p, "BCalendario", "Calendario del servicio");
    check_calend_cliente = new QCheckBox(TrOL("Heredar calendarios generales y del cliente"), p);
    check_calend_cliente->setObjectName(QStringLiteral("check_calend_cliente"));
    l0->addWidget(BCalendario, 7, 0, 1, 2);
    l0->addWidget(check_calend_cliente, 7, 2, 1, 2);
    // Choosing the single date clears the weekdays. This cannot bounce back to the weekday option,
    // because setChecked emits toggled but not clicked, and the boxes above listen to clicked.
    connect(opcion_fecha, &QRadioButton::toggled, this, [this](bool m) {
        if (m)
            for (QCheckBox* c : Check_dia)
                c->setChecked(false);
    });

    // Page 1: hours and alert recipients.
    p = olPagina(paginas, "horario");
    auto* l1 = new QGridLayout(p);
    l1->addWidget(olTitulo(p, "Horario general del servicio"), 0, 0, 1, 4);
    l1->addWidget(new QLabel(TrOL("Hora inicial"), p), 1, 0);
    hora_ini = new QDateTimeEdit(p);
    hora_ini->setObjectName(QStringLiteral("hora_ini"));
    hora_ini->setDisplayFormat(QStringLiteral("HH:mm"));
    l1->addWidget(hora_ini, 1, 1);
    l1->addWidget(new QLabel(TrOL("Hora final"), p), 1, 2);
    hora_fin = new QDateTimeEdit(p);
    hora_fin->setObjectName(QStringLiteral("hora_fin"));
    hora_fin->setDisplayFormat(QStringLiteral("HH:mm"));
    l1->addWidget(hora_fin, 1, 3);
    l1->addWidget(olTitulo(p, "Destinatarios de las alertas del servicio"), 2, 0, 1, 4);
    arbol_alertas = new QTreeWidget(p);
    arbol_alertas->setObjectName(QStringLiteral("arbol_alertas"));
    arbol_alertas->setHeaderHidden(true);
    l1->addWidget(arbol_alertas, 3, 0, 1, 3);
    auto* b1 = new QVBoxLayout;
    BNuevoAlerta = olBoton(p, "BNuevoAlerta", "Agregar", QStringLiteral("bdbinsert"));
    BEditarAlerta = olBoton(p, "BEditarAlerta", "Editar", QStringLiteral("bdbedit"));
    BEliminarAlerta = olBoton(p, "BEliminarAlerta", "Eliminar", QStringLiteral("bdbdelete"));
    b1->addWidget(BNuevoAlerta);
    b1->addWidget(BEditarAlerta);
    b1->addWidget(BEliminarAlerta);
    b1->addStretch();
    l1->addLayout(b1, 3, 3);

    // Page 2: contact phones.
    p = olPagina(paginas, "telef_contacto");
    auto* l2 = new QGridLayout(p);
    l2->addWidget(olTitulo(p, "Teléfonos de contacto del servicio"), 0, 0, 1, 2);
    arbol_telef = new QTreeWidget(p);
    arbol_telef->setObjectName(QStringLiteral("arbol_telef"));
    arbol_telef->setHeaderHidden(true);
    l2->addWidget(arbol_telef, 1, 0);
    auto* b2 = new QVBoxLayout;
    BAgregar = olBoton(p, "BAgregar", "Agregar", QStringLiteral("bdbinsert"));
    BAgregarTodos = olBoton(p, "BAgregarTodos", "Agregar todos", QStringLiteral("bdbinsert"));
    BEditar = olBoton(p, "BEditar", "Editar", QStringLiteral("bdbedit"));
    BEliminar = olBoton(p, "BEliminar", "Eliminar", QStringLiteral("bdbdelete"));
    for (QPushButton* b : {BAgregar, BAgregarTodos, BEditar, BEliminar})
        b2->addWidget(b);
    b2->addStretch();
    l2->addLayout(b2, 1, 1);

    // Page 3: presence options.
    p = olPagina(paginas, "opcs_presencia");
    auto* l3 = new QGridLayout(p);
    l3->addWidget(olTitulo(p, "Parámetros de control del servicio"), 0, 0, 1, 2);
    check_hl = new QCheckBox(TrOL("Especificar una hora límite para el servicio"), p);
    check_hl->setObjectName(QStringLiteral("check_hl"));
    hora_limite = new QDateTimeEdit(p);
    hora_limite->setObjectName(QStringLiteral("hora_limite"));
    hora_limite->setDisplayFormat(QStringLiteral("HH:mm"));
    hora_limite->setEnabled(false);
    Check_duracion = new QCheckBox(TrOL("Especificar duración esperada"), p);
    Check_duracion->setObjectName(QStringLiteral("Check_duracion"));
    duracion = new QTimeEdit(p);
    duracion->setObjectName(QStringLiteral("duracion"));
    duracion->setDisplayFormat(QStringLiteral("HH:mm"));
    duracion->setEnabled(false);
    l3->addWidget(check_hl, 1, 0);
    l3->addWidget(hora_limite, 1, 1);
    l3->addWidget(Check_duracion, 2, 0);
    l3->addWidget(duracion, 2, 1);
    auto* grupoOper = new QGroupBox(TrOL("Asignación de los operarios al servicio"), p);
    grupoOper->setObjectName(QStringLiteral("rg_IdentificarOper"));
    auto* lg = new QVBoxLayout(grupoOper);
    rg_IdentificarOper = new QButtonGroup(this);
    const char* modos[4] = {"No identificar", "Por teléfono que realiza el contacto", "Por terminal que recibe el contacto",
                            "Por balizas M2M (fichador + punto / tarjeta)"};
    // The button id is the identification mode used throughout: 0 none, 1 by calling phone, 2 by
    // receiving terminal, 3 by M2M beacons. ModoIdentificacion reads it back, so the order of the
    // captions must not change on its own.
    for (int i = 0; i < 4; ++i) {
        rg_opcion[i] = new QRadioButton(TrOL(modos[i]), grupoOper);
        rg_opcion[i]->setObjectName(QStringLiteral("rg_IdentificarOper_%1").arg(i));
        rg_IdentificarOper->addButton(rg_opcion[i], i);
        lg->addWidget(rg_opcion[i]);
    }
    rg_opcion[0]->setChecked(true);
    l3->addWidget(grupoOper, 3, 0, 1, 2);
    BIdentificarOper = olBoton(p, "BIdentificarOper", "Asignar operarios");
    BIdentificarOper->setEnabled(false);
    l3->addWidget(BIdentificarOper, 4, 0);

    // Page 4: summary.
    p = olPagina(paginas, "resumen");
    auto* l4 = new QVBoxLayout(p);
    label_resumen = olTitulo(p, "Resumen del servicio");
    label_resumen->setObjectName(QStringLiteral("label_resumen"));
    l4->addWidget(label_resumen);
    resumen = new QPlainTextEdit(p);
    resumen->setObjectName(QStringLiteral("resumen"));
    resumen->setReadOnly(true);
    l4->addWidget(resumen);
    BPrint = olBoton(p, "BPrint", "Imprimir", QStringLiteral("bprint"));
    l4->addWidget(BPrint);

    auto* pie = new QHBoxLayout;
    BCancelar = olBoton(this, "BCancelar", "Cancelar", QStringLiteral("bcancel"));
    BAnterior = olBoton(this, "BAnterior", "Anterior", QStringLiteral("barrowleft"));
    BSiguiente = olBoton(this, "BSiguiente", "Siguiente", QStringLiteral("barrowright"));
    BFinalizar = olBoton(this, "BFinalizar", "Finalizar", QStringLiteral("bok"));
    BFinalizar->setEnabled(false);
    pie->addWidget(BCancelar);
    pie->addStretch();
    pie->addWidget(BAnterior);
    pie->addWidget(BSiguiente);
    pie->addWidget(BFinalizar);
    raiz->addLayout(pie);

    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(BAnterior, &QPushButton::clicked, this, &TFormServicioOL::BAnteriorClick);
    connect(BSiguiente, &QPushButton::clicked, this, &TFormServicioOL::BSiguienteClick);
    connect(BFinalizar, &QPushButton::clicked, this, &TFormServicioOL::BFinalizarClick);
    connect(BSelTodos, &QPushButton::clicked, this, &TFormServicioOL::BSelTodosClick);
    connect(BSelNinguno, &QPushButton::clicked, this, &TFormServicioOL::BSelNingunoClick);
    connect(BCalendario, &QPushButton::clicked, this, &TFormServicioOL::BCalendarioClick);
    connect(BPrint, &QPushButton::clicked, this, &TFormServicioOL::BPrintClick);
    connect(BAgregarTodos, &QPushButton::clicked, this, &TFormServicioOL::BAgregarTodosClick);
    connect(BIdentificarOper, &QPushButton::clicked, this, &TFormServicioOL::BIdentificarOperClick);
    // idClicked fires for user clicks and not for setChecked, so code that changes the mode has to
    // call the handler itself, as ElegirModoIdentificacion does.
    connect(rg_IdentificarOper, &QButtonGroup::idClicked, this, [this] { rg_IdentificarOperClick(); });
    connect(BAgregar, &QPushButton::clicked, this, [this] { CreaTelefono(false, 0); });
    connect(BEditar, &QPushButton::clicked, this, [this] { CreaTelefono(true, 0); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BorraTelefono(0); });
    connect(BNuevoAlerta, &QPushButton::clicked, this, [this] { CreaTelefono(false, 1); });
    connect(BEditarAlerta, &QPushButton::clicked, this, [this] { CreaTelefono(true, 1); });
    connect(BEliminarAlerta, &QPushButton::clicked, this, [this] { BorraTelefono(1); });
    connect(arbol_telef, &QTreeWidget::itemDoubleClicked, this, [this] { CreaTelefono(true, 0); });
    connect(arbol_alertas, &QTreeWidget::itemDoubleClicked, this, [this] { CreaTelefono(true, 1); });
    connect(check_hl, &QCheckBox::toggled, hora_limite, &QWidget::setEnabled);
    connect(Check_duracion, &QCheckBox::toggled, duracion, &QWidget::setEnabled);
    // The callback receives the field still being typed in, or null once the value is settled.
    // hora_finChange behaves differently in the two cases.
    for (QDateTimeEdit* e : {hora_ini, hora_fin, hora_limite, static_cast<QDateTimeEdit*>(duracion)})
        AlCambiarHora(e, this, [this](const QWidget* tecleado) { hora_finChange(tecleado); });
    // Connected this late because adding the first page to an empty stack already emits
    // currentChanged, and the handler uses trees and buttons that did not exist then.
    connect(paginas, &QStackedWidget::currentChanged, this, [this] { paginasPageChanged(); });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);

    // The inheritance of calendars needs both calendar tables.
    bool calendarios = false;
    try {
        calendarios = ExisteTabla(ConexionTelefonos(), QStringLiteral("CALENDAR"))
            && ExisteTabla(ConexionTelefonos(), QStringLiteral("CALTYPES"));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
    check_calend_cliente->setEnabled(calendarios);
    check_calend_cliente->setChecked(calendarios);

    // The new service starts as 00:00 to 23:59 of today with limit and duration at zero. Signals
    // are blocked so that hora_finChange does not adjust one field against others that are not set
    // yet.
    const QDate hoy = QDate::currentDate();
    {
        const QSignalBlocker b1(hora_ini), b2(hora_fin), b3(hora_limite), b4(duracion);
        hora_ini->setDateTime(QDateTime(hoy, QTime(0, 0)));
        hora_fin->setDateTime(QDateTime(hoy, QTime(23, 59)));
        hora_limite->setDateTime(QDateTime(hoy, QTime(0, 0)));
        duracion->setTime(QTime(0, 0));
    }
    fecha->setDate(hoy.addDays(1));
    opcion_dias->setChecked(true);
    // Setting the index that is already current emits no signal, so the handler is called by hand
    // afterwards to put the navigation buttons in their starting state.
    paginas->setCurrentIndex(PagNombreDias);
    paginasPageChanged();    // Enter in a field must not press "Sel. todos" or another button beside it.
    ProtegerIntro(*this);
}

TFormServicioOL::~TFormServicioOL() = default;

namespace {
const QString kOlSeccionIni = QStringLiteral("asistenteol");
}  // namespace

void TFormServicioOL::RestaurarAjustes(const QString& rutaIni)
{
    // The path is kept before anything is read, so done can write the settings even when the file
    // or its section does not exist yet.
    rutaIni_ = rutaIni;
    if (rutaIni.isEmpty())
        return;
    ArchivoIni ini(rutaIni);
    if (!ini.cargar() || !ini.existeSeccion(kOlSeccionIni))
        return;
    RestaurarPosicionVentana(this, ini, kOlSeccionIni, {}, true);
    // Without the calendar tables the box stays off whatever was stored.
    if (check_calend_cliente->isEnabled())
        check_calend_cliente->setChecked(ini.leerBool(kOlSeccionIni, QStringLiteral("check_calend_cliente"), true));
}

// Qt brings accept, reject and closing the window through here, so the settings are stored after a
// cancel as well. Without a path from RestaurarAjustes nothing is written.
void TFormServicioOL::done(int resultado)
{
    if (!rutaIni_.isEmpty()) {
        ArchivoIni ini(rutaIni_);
        // Loads the stored contents before changing this section. The result is not checked, since
        // a first run has no file to load; a failed save is reported but does not keep the dialog
        // open.
        ini.cargar();
        GuardarPosicionVentana(this, ini, kOlSeccionIni, true);
        ini.escribirBool(kOlSeccionIni, QStringLiteral("opcion_dias"), opcion_dias->isChecked());
        ini.escribirBool(kOlSeccionIni, QStringLiteral("opcion_fecha"), opcion_fecha->isChecked());
        ini.escribirBool(kOlSeccionIni, QStringLiteral("check_calend_cliente"), check_calend_cliente->isChecked());
        if (!ini.guardar())
            AlertaProgramacion(QStringLiteral("No se pudo guardar ") + rutaIni_);
    }
    QDialog::done(resultado);
}

// The form's queries take their connection from this one place, including the phone compatibility
// test and the administrator check.
QSqlDatabase TFormServicioOL::ConexionTelefonos() const
{
    return ConexionPrincipal();
}

void TFormServicioOL::showEvent(QShowEvent* e)
{
    // The data is loaded before the base class handles the event, so the window appears filled.
    // The caller must have set servicio, cliente and dias by this time.
    FormShow();
    QDialog::showEvent(e);
}

// Fills the form in an order that matters. The hours are settled first because new worker rows
// take their limit and duration from those fields, and the phones come before the workers because
// mode 1 builds one worker row per contact phone. The trees are refreshed once the lists are
// complete.
void TFormServicioOL::FormShow()
{
    cargando_ = true;
    // An existing service can be finished from any page, while a new one has to reach the summary
    // first.
    BFinalizar->setEnabled(servicio > 0 || paginas->currentIndex() == PagResumen);
    // Bit d - 1 stands for day d, so dias = 31 ticks Monday to Friday and 0 leaves every box
    // clear.
    for (int d = 1; d <= 7; ++d)
        Check_dia[d - 1]->setChecked((dias & (1 << (d - 1))) != 0);
    hora_finChange();
    CargarTelefonos();
    CargarPuntos();
    CargarDias();
    CargarOperarios();
    RefrescarListas();
    cargando_ = false;
    // Called last, so the callback finds the loaded lists and may replace values that the loading
    // has just set.
    if (AlCargar)
        AlCargar();
}

// Keeps the three hours on consistent dates and the duration and limit inside the service window.
// Runs after a change of hours and again before the window is checked, since the start and end
// comparisons work on full dates and not on times alone.
void TFormServicioOL::hora_finChange(const QWidget* tecleado)
{
    // Without the blockers, setting the fields below would trigger this same method again.
    const QSignalBlocker b1(hora_ini), b2(hora_fin), b3(hora_limite), b4(duracion);
    const QDate hoy = QDate::currentDate();
    const QTime ini = hora_ini->time();
    QTime fin = hora_fin->time();
    fin = QTime(fin.hour(), fin.minute());   // whole minutes
    const QTime lim = hora_limite->time();
    // An end earlier than the start belongs to the next day, and so does a limit earlier than the
    // start. From 22:00 to 06:00, the end becomes 06:00 tomorrow, a limit of 23:00 stays today and
    // a limit of 05:00 moves to tomorrow, still inside the window.
    const QDateTime desde(hoy, ini);
    const QDateTime hasta(ini > fin ? hoy.addDays(1) : hoy, fin);
    const QDateTime limite(lim < ini ? hoy.addDays(1) : hoy, lim);
    // The field being typed in keeps its value until the typing ends, and so
    // do the duration and the limit: a half-typed end would cut them short.
    auto poner = [tecleado](QDateTimeEdit* campo, const QDateTime& valor) {
        if (campo != tecleado)
            campo->setDateTime(valor);
    };
    poner(hora_ini, desde);
    poner(hora_fin, hasta);
    poner(hora_limite, limite);
    if (tecleado)
        return;
    // The window's length; a duration cannot exceed it.
    const qint64 ventana = desde.secsTo(hasta) > 0 ? desde.secsTo(hasta) : 86400;
    // Equal start and end give a distance of 0, which counts as a full day of 86400 s. With a
    // window from 22:00 to 06:00, 28800 s, a duration of 09:00 is cut to 08:00.
    if (duracion->time().msecsSinceStartOfDay() / 1000 > ventana)
        duracion->setTime(QTime(0, 0).addSecs(int(ventana)));
    // A limit outside the window is moved to its end. From 08:00 to 14:00, a limit of 07:00 was
    // dated tomorrow above, lies after the end and becomes 14:00.
    if (limite > hasta || limite < desde)
        hora_limite->setDateTime(hasta);
}

// Length of the window as a fraction of a day, worked out from the times alone, so it does not
// depend on the dates held by the fields. From 22:00 to 06:00 it gives 1 - 0.9167 + 0.25 = 0.3333,
// eight hours; equal times give a full day.
double TFormServicioOL::LongitudVentana() const
{
    const QTime ini = hora_ini->time();
    const QTime fin = hora_fin->time();
    const double a = olTiempoADias(ini);
    const double b = olTiempoADias(fin);
    return fin > ini ? b - a : 1.0 - a + b;
}

// The stack emits nothing when the page does not change, so the handler is called directly to
// refresh buttons, lists and summary in that case. No page check is made on this route.
void TFormServicioOL::IrAPagina(int pagina)
{
    if (paginas->currentIndex() == pagina)
        paginasPageChanged();
    else
        paginas->setCurrentIndex(pagina);
}

// Puts buttons and lists in step with the current page. The summary text is generated on each
// arrival at its page, so it shows changes made after going back.
void TFormServicioOL::paginasPageChanged()
{
    const int pg = paginas->currentIndex();
    BSiguiente->setText(TrOL("Siguiente"));
    BFinalizar->setEnabled(servicio > 0 || pg == PagResumen);
    BAnterior->setEnabled(pg > 0);
    RefrescarListas();
    if (pg == PagResumen) {
        BSiguiente->setText(TrOL("Finalizar"));
        GenerarResumen();
    }
    // On the summary the next button finishes: a second button of the same
    // caption beside it would only repeat it (an edited service keeps its
    // "Guardar"). Only a button hidden here is shown again here.
    const bool repetido = pg == PagResumen && BFinalizar->text() == BSiguiente->text();
    // isHidden tells whether the button itself was hidden, even while the dialog is not yet on
    // screen, where isVisible would be false anyway. The property records that it was hidden here,
    // so a button hidden by other code stays hidden.
    if (repetido && !BFinalizar->isHidden()) {
        BFinalizar->hide();
        BFinalizar->setProperty("ocultoEnResumen", true);
    } else if (!repetido && BFinalizar->property("ocultoEnResumen").toBool()) {
        BFinalizar->show();
        BFinalizar->setProperty("ocultoEnResumen", false);
    }
}

// Going back runs no checks, so an incomplete page never holds the user there.
void TFormServicioOL::BAnteriorClick()
{
    if (paginas->currentIndex() > 0)
        paginas->setCurrentIndex(paginas->currentIndex() - 1);
}

// Moves forward one page if the current one passes its check. On the summary the same button
// finishes instead, which also keeps pg + 1 inside the stack.
void TFormServicioOL::BSiguienteClick()
{
    const int pg = paginas->currentIndex();
    if (pg == PagResumen) {
        terminar();
        return;
    }
    // sender() is null when the method is called directly, and that counts as a press of the
    // button. Calls arriving through another object's signal get the more lenient checks of
    // comprobarPagina.
    if (!comprobarPagina(pg, sender() == BSiguiente || sender() == nullptr))
        return;
    paginas->setCurrentIndex(pg + 1);
}

// Says whether the given page may be left. desdeBoton marks a real press of the next button:
// without it, a phone clash does not hold the page and no question is asked about unassigned
// workers.
bool TFormServicioOL::comprobarPagina(int pagina, bool desdeBoton)
{
    switch (pagina) {
    case PagNombreDias:
        // A single date may be today or later. In weekly use at least one day must be ticked, or
        // the service would have no day to run on.
        if (opcion_fecha->isChecked()) {
            if (fecha->date() < QDate::currentDate()) {
                MostrarMensaje(TrOL("Fecha incorrecta"), 1, 0);
                fecha->setFocus();
                return false;
            }
        } else if (NumDiasMarcados() == 0) {
            MostrarMensaje(TrOL("Debe haber al menos un día seleccionado."), 1, 0);
            return false;
        }
        return true;
    case PagHorario:
        // Puts both ends on their proper dates before comparing them. 22:00 to 06:00 then passes
        // because the end is tomorrow, while 08:00 to 08:00 is refused.
        hora_finChange();
        if (hora_ini->dateTime() >= hora_fin->dateTime()) {
            MostrarMensaje(TrOL("Las horas de inicio y fin son iguales ó incorrectas."), 1, 0);
            return false;
        }
        hora_finChange();
        return true;
    case PagTelefonos:
        // The compatibility test works by weekday, so it is skipped for a single date.
        if (opcion_fecha->isChecked())
            return true;
        // Tests every contact phone against every ticked day and stops at the first clash. That
        // clash blocks the page after a press of the button and lets other calls pass.
        for (int i : VistaTelefonos(0)) {
            for (int d = 1; d <= 7; ++d) {
                if (Check_dia[d - 1]->isChecked() && !TelefonoCompatible(tTelefonos[i].tel, d))
                    return !desdeBoton;
            }
        }
        return true;
    case PagPresencia: {
        const int modo = ModoIdentificacion();
        // Mode 3 identifies by beacons and can do without contact phones; the other modes,
        // including no identification, need at least one.
        if (modo != 3 && VistaTelefonos(0).isEmpty()) {
            MostrarMensaje(TrOL("No ha especificado ningún teléfono de contacto."), 1, 0);
            return false;
        }
        // Modes 1 and 2 need at least one row with a worker assigned, meaning op above 0. If there
        // is none, the user either stays on the page or accepts that the mode falls back to 0,
        // which also empties the rows.
        if ((modo == 1 || modo == 2) && desdeBoton) {
            const bool conOperario = std::any_of(tOperarios.begin(), tOperarios.end(), [](const OperarioAsistente& o) { return o.op > 0; });
            if (!conOperario) {
                if (MostrarMensaje(TrOL("Ha seleccionado la opción de identificar operarios, pero no ha\rdefinido sus teléfonos asociados.\rSi no lo hace, se anulará dicha opción.")
                                       + QStringLiteral("\r\r") + TrOL("¿Desea continuar?"),
                                   1, 1)
                    != RespuestaMensaje::Si)
                    return false;
                ElegirModoIdentificacion(0);
            }
        }
        return true;
    }
    default:
        return true;
    }
}

// Stores the ticked days in dias and grupodias, and asks for confirmation when an earlier
// selection existed and differs. Both ways of finishing call it for weekly services.
bool TFormServicioOL::ComprobarDias()
{
    if (NumDiasMarcados() == 0) {
        MostrarMensaje(TrOL("Debe haber al menos un día seleccionado."), 1, 0);
        return false;
    }
    // More than one day makes the service a group. The mask is at most 127, so it fits the 16-bit
    // field.
    grupodias = NumDiasMarcados() > 1;
    dias = qint16(DiasMarcados());
    // dias_antes at 0 means there is no earlier selection to compare with, so no question is
    // asked. Going from 31 to 63, which adds Saturday, does ask.
    if (dias_antes > 0 && dias_antes != dias)
        return MostrarMensaje(TrOL("Ha cambiado los días para el servicio.") + QStringLiteral("\r\r") + TrOL("¿Está seguro?"), 1, 3)
            == RespuestaMensaje::Si;
    return true;
}

// Accepts today or later, as the first page does. It is repeated at the end because that page may
// have been skipped or the date may have passed while the wizard was open.
bool TFormServicioOL::ComprobarFecha()
{
    opcion_fecha->setChecked(true);
    if (fecha->date() >= QDate::currentDate())
        return true;
    MostrarMensaje(TrOL("Fecha incorrecta"), 3, 0);
    return false;
}

// The administrator check before any finish; a database failure refuses.
static bool olAdministrador(TFormServicioOL& f)
{
    // A callback set by the caller replaces the database check completely.
    if (f.ComprobarAdministrador)
        return f.ComprobarAdministrador();
    try {
        return ComprobarAccesoAdministrador(f.ConexionTelefonos(), false);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
}

// Finishes from whatever page is current, so it checks the hours and the days or date itself and
// does not count on the page checks having run. If a check, the administrator access or the save
// refuses, the dialog stays open with its data.
void TFormServicioOL::BFinalizarClick()
{
    if (hora_ini->dateTime() >= hora_fin->dateTime()) {
        MostrarMensaje(TrOL("Las horas de inicio y fin son iguales ó incorrectas."), 1, 0);
        return;
    }
    if (opcion_fecha->isChecked() ? !ComprobarFecha() : !ComprobarDias())
        return;
    hora_finChange();
    // The order of the conditions matters: AlGuardar must not run before administrator access is
    // granted, and acceptance must follow a successful save. Without a callback the dialog is
    // simply accepted, and saving is up to the caller.
    if (olAdministrador(*this) && (!AlGuardar || AlGuardar()))
        accept();
}

// Finishes from the summary, reached through the next button.
void TFormServicioOL::terminar()
{
    if (opcion_fecha->isChecked() ? !ComprobarFecha() : !ComprobarDias())
        return;
    {
        // Dates both ends from today again, in case midnight passed while the wizard was open. An
        // end earlier than the start goes to tomorrow. The blockers stop hora_finChange from
        // running between the two assignments.
        const QSignalBlocker b1(hora_ini), b2(hora_fin);
        const QDate hoy = QDate::currentDate();
        hora_ini->setDateTime(QDateTime(hoy, hora_ini->time()));
        hora_fin->setDateTime(QDateTime(hora_fin->time() < hora_ini->time() ? hoy.addDays(1) : hoy, hora_fin->time()));
    }
    noche = false;
    // Finishing from the summary asks what "Finalizar" asks.
    if (olAdministrador(*this) && (!AlGuardar || AlGuardar()))
        accept();
}

void TFormServicioOL::BSelTodosClick()
{
    for (QCheckBox* c : Check_dia)
        c->setChecked(true);
    // setChecked does not emit clicked, so the boxes do not choose the weekday option by
    // themselves here as they do under the mouse.
    opcion_dias->setChecked(true);
}

// Leaves the weekly or single-date choice as it is. In weekly use the page then cannot be left
// until a day is ticked again.
void TFormServicioOL::BSelNingunoClick()
{
    for (QCheckBox* c : Check_dia)
        c->setChecked(false);
}

// A callback set by the caller takes the place of the standard calendar editor. Either one
// receives the whole form and not just a service number.
void TFormServicioOL::BCalendarioClick()
{
    if (AbrirCalendario) {
        AbrirCalendario(*this);
        return;
    }
    EditarCalendarioServicioOL(*this);
}

// Prints the text exactly as the summary page shows it, split into lines, without generating it
// again. The Imprimir callback, when set, receives the same title and lines in place of the
// printer.
void TFormServicioOL::BPrintClick()
{
    const QStringList lineas = resumen->toPlainText().split(QLatin1Char('\n'));
    const QString titulo = TrOL("Resumen del servicio");
    if (Imprimir) {
        Imprimir(titulo, lineas);
        return;
    }
    ImprimirTexto(titulo, lineas, DisenoImpresionTexto{});
}

// Builds the mask that FormShow takes apart: Monday is 1, Tuesday 2, up to Sunday 64. Monday,
// Wednesday and Friday give 1 + 4 + 16 = 21. It looks at the boxes alone, not at whether the
// weekly option is chosen.
int TFormServicioOL::DiasMarcados() const
{
    int r = 0;
    for (int d = 0; d < 7; ++d)
        if (Check_dia[d]->isChecked())
            r += 1 << d;
    return r;
}

int TFormServicioOL::NumDiasMarcados() const
{
    int n = 0;
    for (QCheckBox* c : Check_dia)
        n += c->isChecked() ? 1 : 0;
    return n;
}

// Tests one phone on one day, 1 for Monday to 7 for Sunday, with the hours as they stand on the
// form and not as they are stored. A start later than the end marks the window as crossing
// midnight.
bool TFormServicioOL::TelefonoCompatible(const QString& telefono, int dia)
{
    VentanaSolape v;
    v.inicio = hora_ini->time();
    v.fin = hora_fin->time();
    v.noche = v.inicio > v.fin;
    v.servicio = servicio;
    v.grupo = grupo;
    return TelefonoCompatibleOL(ConexionTelefonos(), telefono, dia, v);
}

QList<EntradaTelefono> TFormServicioOL::EntradasTelefonos() const
{
    QList<EntradaTelefono> r;
    // The values fill the structure by position, so their order must follow its fields.
    for (const TelefonoDefinicion& t : tTelefonos)
        r.append({t.tel, t.contact, t.advice, t.info});
    return r;
}

// Unlike DiasMarcados, this also requires the weekly option. A day outside 1 to 7 gives false, and
// the range test must come first because it protects the array access.
bool TFormServicioOL::DiaMarcado(int dia) const
{
    return dia >= 1 && dia <= 7 && opcion_dias->isChecked() && Check_dia[dia - 1]->isChecked();
}

// ---------------------------------------------------------------------------
// Lists

void TFormServicioOL::CargarTelefonos()
{
    // Replaces the list with the stored phones of the service. Values are taken by position, so
    // the column list and the indexes below must change together. The query sets no order because
    // VistaTelefonos sorts. A database error is reported and leaves the rows read so far.
    tTelefonos.clear();
    try {
        QSqlQuery q = Ejecutar(ConexionTelefonos(),
                               QStringLiteral("select tel, telname, contact, advice, info, commtype, infotype, initial, ncorder\n"
                                              "from br_tels\nwhere service = ?"),
                               {servicio});
        while (Siguiente(q)) {
            TelefonoDefinicion t;
            t.tel = TextoBD(q.value(0));
            t.telname = TextoBD(q.value(1));
            t.contact = BooleanoBD(q.value(2));
            t.advice = BooleanoBD(q.value(3));
            t.info = BooleanoBD(q.value(4));
            t.commtype = q.value(5).toInt();
            t.infotype = q.value(6).toInt();
            t.initial = BooleanoBD(q.value(7));
            t.ncorder = q.value(8).toInt();
            tTelefonos.append(t);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
}

// Reads the button number and name of each point of the service. As with the phones, an error is
// reported and loading goes on with what was read.
void TFormServicioOL::CargarPuntos()
{
    tPuntos.clear();
    try {
        QSqlQuery q = Ejecutar(ConexionTelefonos(), QStringLiteral("select button, buttonname from br_buttons where service = ?"), {servicio});
        while (Siguiente(q))
            tPuntos.append({q.value(0).toLongLong(), TextoBD(q.value(1))});
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
}

void TFormServicioOL::CargarDias()
{
    // Every column is kept, so that the stored days travel through an edit
    // unchanged.
    tDias.clear();
    try {
        // The rows are read by column position, so a new column belongs at the end of the select
        // or the indexes below must move with it.
        QSqlQuery q = Ejecutar(ConexionTelefonos(),
                               QStringLiteral("select cyear, cdate, type, comment, mode, althini, althend\nfrom days_br\n"
                                              "where code = ?\norder by cdate"),
                               {servicio});
        while (Siguiente(q)) {
            DiaDefinicion d;
            d.cyear = q.value(0).toInt();
            d.cdate = q.value(1).toDate();
            d.type = q.value(2).toInt();
            d.comment = TextoBD(q.value(3));
            d.mode = q.value(4).toInt();
            d.althini = q.value(5).toTime();
            d.althend = q.value(6).toTime();
            tDias.append(d);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
}

// Prepares a row without adding it; the caller appends it. The letter comes from the current
// number of rows: an empty list gives 'a' and two rows give 'c'. Limit and duration start from the
// general ones of the service.
OperarioAsistente TFormServicioOL::NuevaFilaOperario() const
{
    OperarioAsistente o;
    o.term = QString(QChar(char16_t(u'a' + tOperarios.size())));
    o.lh = hora_limite->time();
    o.elap = duracion->time();
    return o;
}

// Fills in the names for the worker codes already in the rows, using one query for all of them.
// Rows without a worker get an empty name, and so does a worker who is disabled or no longer in
// the table.
void TFormServicioOL::nombreOperarios()
{
    QMap<int, QString> nombres;
    try {
        QSqlQuery q = Ejecutar(ConexionTelefonos(), QStringLiteral("select code, name\nfrom workers\nwhere disabled <> 'T'\norder by name"));
        while (Siguiente(q))
            nombres[q.value(0).toInt()] = TextoBD(q.value(1));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
    for (OperarioAsistente& o : tOperarios)
        o.name = o.op > 0 ? nombres.value(o.op) : QString();
}

// Rebuilds the worker rows from the database in two steps: first the keys that identify a row in
// the current mode, then the stored assignment of each key. A new service or mode 0 ends with an
// empty list.
void TFormServicioOL::CargarOperarios()
{
    tOperarios.clear();
    const int modo = ModoIdentificacion();
    if (servicio <= 0 || modo == 0)
        return;
    QStringList claves;
    try {
        if (modo == 1) {
            for (int i : VistaTelefonos(0))
                claves << tTelefonos[i].tel;
        } else if (modo == 2) {
            QSqlQuery q = Ejecutar(ConexionTelefonos(), QStringLiteral("select distinct tel from br_terms where tel is not null order by tel"));
            while (Siguiente(q))
                claves << TextoBD(q.value(0));
        } else {
            // Mode 3 has no natural key, so each distinct worker stored for the service is given a
            // letter in turn: three workers give 'a', 'b' and 'c'. The rows are then looked up
            // under those letters.
            QSqlQuery q = Ejecutar(ConexionTelefonos(),
                                   QStringLiteral("select distinct op from br_ops where service = ? and op is not null order by op"), {servicio});
            int n = 0;
            while (Siguiente(q))
                claves << QString(QChar(char16_t(u'a' + n++)));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
    // Modes 2 and 3 share the term column, and mode 1 uses tel. The column name is one of two
    // fixed texts, so joining it into the query is harmless; the key itself travels as a
    // parameter.
    const QString columna = modo == 1 ? QStringLiteral("tel") : QStringLiteral("term");
    for (const QString& clave : claves) {
        OperarioAsistente o = NuevaFilaOperario();
        if (modo == 1)
            o.tel = clave;
        else
            o.term = clave;
        try {
            QSqlQuery q = Ejecutar(ConexionTelefonos(),
                                   QStringLiteral("select op, lh, elap from br_ops where service = ? and ") + columna + QStringLiteral(" = ?"),
                                   {servicio, clave});
            // A key without a stored assignment keeps the defaults of NuevaFilaOperario and is
            // still listed, so that a worker can be assigned to it.
            if (Siguiente(q)) {
                o.op = q.value(0).toInt();
                // Null values fall back to the general limit and duration of the service. elap is
                // stored in hours, so 7.5 becomes 07:30.
                o.lh = q.value(1).isNull() ? hora_limite->time() : q.value(1).toTime();
                o.elap = q.value(2).isNull() ? duracion->time() : olHorasATiempo(q.value(2).toDouble());
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(e.texto());
        }
        tOperarios.append(o);
    }
    nombreOperarios();
}

// Adds rows for phones or terminals not listed yet and leaves the existing ones alone, so calling
// it again does not lose workers already assigned. In mode 3 no keys are collected and nothing is
// added.
void TFormServicioOL::CargarTerminales()
{
    const int modo = ModoIdentificacion();
    QStringList claves;
    try {
        if (modo == 1) {
            for (int i : VistaTelefonos(0))
                claves << tTelefonos[i].tel;
        } else if (modo == 2) {
            // Terminals are offered if they connected since midnight seven days ago. This limit
            // applies to new rows; CargarOperarios reads terminals without it, so an older
            // assignment still appears.
            QSqlQuery q = Ejecutar(ConexionTelefonos(),
                                   QStringLiteral("select distinct tel from br_terms where tel is not null and lastconn >= ? order by tel"),
                                   {QDateTime(QDate::currentDate().addDays(-7), QTime(0, 0))});
            while (Siguiente(q))
                claves << TextoBD(q.value(0));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
    for (const QString& clave : claves) {
        if (clave.trimmed().isEmpty())
            continue;
        // The key of a row is its phone in mode 1 and its terminal otherwise. Comparing against
        // the growing list also stops a number repeated among the phones from getting two rows.
        const bool esta = std::any_of(tOperarios.begin(), tOperarios.end(),
                                      [&](const OperarioAsistente& o) { return (modo == 1 ? o.tel : o.term) == clave; });
        if (esta)
            continue;
        OperarioAsistente o = NuevaFilaOperario();
        if (modo == 1)
            o.tel = clave;
        else
            o.term = clave;
        tOperarios.append(o);
    }
}

// The button group returns -1 when nothing is checked, and that is read as mode 0, no
// identification.
int TFormServicioOL::ModoIdentificacion() const
{
    const int m = rg_IdentificarOper->checkedId();
    return m < 0 ? 0 : m;
}

// Sets the mode from code. A value outside 0 to 3 is ignored, which also protects the array index.
void TFormServicioOL::ElegirModoIdentificacion(int modo)
{
    if (modo < 0 || modo > 3)
        return;
    rg_opcion[modo]->setChecked(true);
    rg_IdentificarOperClick();
}

void TFormServicioOL::rg_IdentificarOperClick()
{
    // A change of mode discards the rows, because their key changes with it: a row tied to a phone
    // means nothing once terminals are used.
    tOperarios.clear();
    if (ModoIdentificacion() > 0) {
        BIdentificarOper->setEnabled(true);
        CargarTerminales();
    }
}

void TFormServicioOL::BIdentificarOperClick()
{
    // Phones added since the mode was chosen get their rows now, before the dialog opens.
    CargarTerminales();
    const int modo = ModoIdentificacion();
    if (modo == 1 && VistaTelefonos(0).isEmpty()) {
        MostrarMensaje(TrOL("No ha especificado ningún teléfono de contacto."), 1, 0);
        return;
    }
    // The dialog gets the rows, and through NuevaFila it can create more with the same letter
    // sequence and defaults as here. Its result code is not used.
    TFormIdentificarOper dlg(tOperarios, tagOperarios, this);
    dlg.setWindowTitle(BIdentificarOper->text());
    dlg.NuevaFila = [this] { return NuevaFilaOperario(); };
    dlg.horaFin = hora_fin->time();
    dlg.duracionServicio = duracion->time();
    dlg.CargarOperarios(ConexionTelefonos());
    dlg.PrepararModo(modo);
    ServicioDialogos::actual().ejecutar(dlg);
}

// Returns positions in tTelefonos, not copies, sorted by ncorder and then by number. Role 0 takes
// contact phones and any other value takes alert phones; one phone may appear in both views. The
// positions are valid until an entry is removed.
QList<int> TFormServicioOL::VistaTelefonos(int rol) const
{
    QList<int> r;
    for (int i = 0; i < tTelefonos.size(); ++i)
        if (rol == 0 ? tTelefonos[i].contact : tTelefonos[i].advice)
            r << i;
    std::stable_sort(r.begin(), r.end(), [this](int a, int b) {
        if (tTelefonos[a].ncorder != tTelefonos[b].ncorder)
            return tTelefonos[a].ncorder < tTelefonos[b].ncorder;
        return tTelefonos[a].tel < tTelefonos[b].tel;
    });
    return r;
}

QTreeWidget* TFormServicioOL::arbolRol(int rol) const
{
    return rol == 0 ? arbol_telef : arbol_alertas;
}

// Each tree item carries its position in tTelefonos, so this is not the row in the tree. The
// result is -1 when nothing is selected.
int TFormServicioOL::TelefonoSeleccionado(int rol) const
{
    QTreeWidgetItem* n = arbolRol(rol)->currentItem();
    return n ? n->data(0, Qt::UserRole).toInt() : -1;
}

// Looks for the item that carries this position. If the phone does not belong to this role, the
// selection stays as it was.
void TFormServicioOL::SeleccionarTelefono(int rol, int indice)
{
    QTreeWidget* a = arbolRol(rol);
    for (int i = 0; i < a->topLevelItemCount(); ++i)
        if (a->topLevelItem(i)->data(0, Qt::UserRole).toInt() == indice)
            a->setCurrentItem(a->topLevelItem(i));
}

// Rebuilds both trees from tTelefonos. Needed after any change to the list, because the items hold
// positions that would otherwise point at other phones.
void TFormServicioOL::RefrescarListas()
{
    for (int rol = 0; rol < 2; ++rol) {
        QTreeWidget* a = arbolRol(rol);
        // The position is remembered and not the item, since clear deletes the items. After a
        // removal, the phone that moved into the freed position is selected if this role shows it.
        const int sel = TelefonoSeleccionado(rol);
        a->clear();
        for (int i : VistaTelefonos(rol)) {
            auto* n = new QTreeWidgetItem(a, {tTelefonos[i].tel + QStringLiteral(" (") + tTelefonos[i].telname + QLatin1Char(')')});
            n->setData(0, Qt::UserRole, i);
        }
        if (sel >= 0)
            SeleccionarTelefono(rol, sel);
    }
}

// Adds or edits a phone through a dialog, for contacts with tipo 0 and for alerts with tipo 1.
// Editing with nothing selected does nothing, which also covers a double click without a current
// item.
void TFormServicioOL::CreaTelefono(bool editando, int tipo)
{
    const int indice = editando ? TelefonoSeleccionado(tipo) : -1;
    if (editando && (indice < 0 || indice >= tTelefonos.size()))
        return;
    TFormTel dlg(this, this);
    dlg.PrepararRol(qint16(tipo), true);
    dlg.setWindowTitle(dlg.windowTitle() + QLatin1Char(' ') + label_cliente->text());
    if (editando) {
        dlg.numero_edit = tTelefonos[indice].tel;
        dlg.numero->setText(tTelefonos[indice].tel);
        dlg.nombre->setText(tTelefonos[indice].telname);
    }
    if (ServicioDialogos::actual().ejecutar(dlg) != QDialog::Accepted)
        return;
    // The position is tested again because the dialog received this form and the list may have
    // become shorter while it was open.
    if (editando && indice >= tTelefonos.size()) {
        AlertaProgramacion(TrOL("Error en CreaTelefono, en posicionamiento de teléfono."));
        return;
    }
    TelefonoDefinicion nuevo;
    // When editing, the reference changes the stored entry in place; when adding, it fills a
    // separate object that is appended further down.
    TelefonoDefinicion& t = editando ? tTelefonos[indice] : nuevo;
    t.tel = dlg.numero->text();
    t.telname = dlg.nombre->text();
    // Only the flag of the current role is set and the other is left alone, so editing a phone
    // that serves as both contact and alert keeps both uses.
    if (tipo == 0) {
        t.contact = true;
        t.initial = dlg.Check_inicial->isChecked();
    } else {
        t.advice = true;
        if (!editando)
            t.ncorder = 0;
    }
    // The first match wins: notices available but unticked give -1, the call box gives 1, a number
    // with '@' gives 2 and the rest 0. An address with the call box ticked is therefore 1, not 2.
    // A disabled notices box never leads to -1.
    if (dlg.Check_avisos->isEnabled() && !dlg.Check_avisos->isChecked())
        t.commtype = -1;
    else if (dlg.Check_llamada->isChecked())
        t.commtype = 1;
    else if (t.tel.contains(QLatin1Char('@')))
        t.commtype = 2;
    else
        t.commtype = 0;
    int pos = indice;
    if (!editando) {
        tTelefonos.append(nuevo);
        pos = int(tTelefonos.size()) - 1;
    }
    // The trees must be rebuilt before selecting, because a new phone has no item until then.
    RefrescarListas();
    SeleccionarTelefono(tipo, pos);
}

// Removes the phone from the shared list, so a number used both as contact and as alert disappears
// from both trees. Nothing happens without a selection or if the user does not confirm.
void TFormServicioOL::BorraTelefono(int rol)
{
    const int indice = TelefonoSeleccionado(rol);
    if (indice < 0 || indice >= tTelefonos.size())
        return;
    if (MostrarMensaje(TrOL("¿Desea borrar el %s?").replace(QStringLiteral("%s"), TrOL("teléfono")), 2, 3) != RespuestaMensaje::Si)
        return;
    // The number is copied before the entry goes, because it is then used to drop the worker rows
    // tied to that phone.
    const QString tel = tTelefonos[indice].tel;
    tTelefonos.removeAt(indice);
    tOperarios.erase(std::remove_if(tOperarios.begin(), tOperarios.end(), [&](const OperarioAsistente& o) { return o.tel == tel; }),
                     tOperarios.end());
    RefrescarListas();
}

// Adds the numbers on the client's card and then those of the client's contacts. If the database
// fails midway, the phones added so far stay and are shown.
void TFormServicioOL::BAgregarTodosClick()
{
    // Looks among the contact phones, including the ones added a moment ago, so a number that is
    // both first phone and fax enters once. A phone listed just for alerts does not count as
    // present.
    auto listado = [this](const QString& tel) {
        for (int i : VistaTelefonos(0))
            if (tTelefonos[i].tel == tel)
                return true;
        return false;
    };
    auto agregar = [this](const QString& tel, const QString& nombre) {
        TelefonoDefinicion t;
        t.tel = tel;
        // The name is cut to 20 characters, whatever the length stored for the contact.
        t.telname = nombre.left(20);
        t.contact = true;
        t.initial = true;
        t.commtype = 1;
        tTelefonos.append(t);
    };
    bool deFicha = false;
    bool hayContactos = false;
    try {
        QSqlQuery q = Ejecutar(ConexionTelefonos(), QStringLiteral("select tel1, tel2, tel3, fax\nfrom clients\nwhere code = ?"), {cliente});
        if (Siguiente(q)) {
            for (int c = 0; c < 4; ++c) {
                // Blanks are removed before comparing, so "600 11 22" and "6001122" count as the
                // same number as long as the listed one has no blanks.
                const QString tel = TextoBD(q.value(c)).remove(QLatin1Char(' '));
                if (tel.isEmpty() || listado(tel))
                    continue;
                // The first three columns are phones and the fourth is the fax, in the order of
                // the select, which decides the name given to the entry.
                agregar(tel, c < 3 ? QStringLiteral("TEL CLIENTE") : QStringLiteral("FAX CLIENTE"));
                deFicha = true;
            }
        }
        QSqlQuery p = Ejecutar(ConexionTelefonos(), QStringLiteral("select tel, name\nfrom clientcontacts\nwhere client = ?\nand tel <> ''"), {cliente});
        while (Siguiente(p)) {
            const QString tel = TextoBD(p.value(0)).remove(QLatin1Char(' '));
            if (tel.isEmpty())
                continue;
            hayContactos = true;
            if (!listado(tel))
                agregar(tel, TextoBD(p.value(1)));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
    if (!deFicha && !hayContactos)
        MostrarMensaje(TrOL("No hay teléfonos en la ficha del cliente."), 1, 0);
    RefrescarListas();
}

// ---------------------------------------------------------------------------
// Summary

void TFormServicioOL::GenerarResumen()
{
    // Collects the text line by line from the current state of the form and the lists, so it also
    // covers changes not saved yet. A new service has no number and starts with its name.
    QStringList l;
    if (servicio > 0)
        l << PrimeraMayuscula(TrOL("servicio")) + QStringLiteral(": ") + QString::number(servicio);
    l << TrOL("Nombre") + QStringLiteral(": ") + nombre->text();
    l << PrimeraMayuscula(TrOL("cliente")) + QStringLiteral(": ") + label_cliente->text();
    l << QString();
    if (opcion_fecha->isChecked()) {
        l << TrOL("fecha") + QStringLiteral(": ") + fecha->date().toString(QStringLiteral("dd/MM/yyyy"));
    } else {
        QStringList nombres;
        for (int d = 1; d <= 7; ++d)
            if (Check_dia[d - 1]->isChecked())
                nombres << PrimeraMayuscula(NombreDiaCorto(d));
        l << TrOL("Válido para los días") + QStringLiteral(": ") + nombres.join(QStringLiteral(", "));
    }
    bool hereda = false;
    // isHidden is needed instead of isVisible: while the summary is showing, the first page is
    // not, so isVisible would be false for a box that is in use. A hidden, disabled or unticked
    // box reports no inheritance without asking the database.
    if (!check_calend_cliente->isHidden() && check_calend_cliente->isEnabled() && check_calend_cliente->isChecked()) {
        try {
            hereda = ExisteTabla(ConexionTelefonos(), QStringLiteral("calendar"));
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(e.texto());
        }
    }
    l << TrOL("Herencia de calendarios generales y del cliente") + QStringLiteral(": ") + (hereda ? TrOL("Si") : TrOL("No"));
    l << QString() << TrOL("Horario general del servicio") + QLatin1Char(':');
    l << kOlBlancos8 + TrOL("Hora inicial") + QStringLiteral(": ") + hora_ini->time().toString(QStringLiteral("HH:mm"));
    l << kOlBlancos8 + TrOL("Hora final") + QStringLiteral(": ") + hora_fin->time().toString(QStringLiteral("HH:mm"));
    if (check_hl->isChecked())
        l << kOlBlancos8 + TrOL("Hora límite de comienzo") + QStringLiteral(": ") + hora_limite->time().toString(QStringLiteral("HH:mm"));
    if (Check_duracion->isChecked())
        l << kOlBlancos8 + TrOL("Duración esperada") + QStringLiteral(": ") + duracion->time().toString(QStringLiteral("HH:mm"));
    // Writes one block per role, in the same order as the trees. An empty role gets an explicit
    // "not defined" line, so the reader can tell it from an omission.
    auto telefonos = [&](int rol, const char* titulo) {
        l << QString() << TrOL(titulo) + QLatin1Char(':');
        const QList<int> v = VistaTelefonos(rol);
        for (int i : v)
            l << kOlBlancos8 + tTelefonos[i].tel.trimmed() + QStringLiteral(" (") + tTelefonos[i].telname.trimmed() + QLatin1Char(')');
        if (v.isEmpty())
            l << kOlBlancos8 + QLatin1Char('(') + TrOL("No definidos") + QLatin1Char(')');
    };
    telefonos(1, "Destinatarios de las alertas del servicio");
    telefonos(0, "Teléfonos de contacto del servicio");
    l << QString();
    const int modo = ModoIdentificacion();
    if (modo == 0) {
        l << TrOL("Asignación de los operarios al servicio") + QStringLiteral(": ") + TrOL("No activa") + QLatin1Char('.');
    } else {
        // The caption of the chosen option is reused in lower case as the end of the sentence, so
        // changing that caption also changes the summary.
        l << TrOL("Asignación de los operarios al servicio") + QLatin1Char(' ') + rg_opcion[modo]->text().toLower() + QLatin1Char(':');
        for (const OperarioAsistente& o : tOperarios) {
            // Rows without a worker exist because each phone or terminal gets one; they are left
            // out here.
            if (o.op <= 0)
                continue;
            l << kOlBlancos8 + o.name + QLatin1Char(':');
            // Mode 3 has no phone or terminal to name, so the worker gets just the limit and the
            // expected presence.
            if (modo == 1)
                l << kOlBlancos16 + TrOL("Debe llamar desde el teléfono ") + o.tel;
            else if (modo == 2)
                l << kOlBlancos16 + TrOL("Debe llamar al terminal ") + o.term;
            l << kOlBlancos16 + TrOL("Hora límite de comienzo") + QStringLiteral(": ") + o.lh.toString(QStringLiteral("H:mm"));
            // formato_hhmm is given a fraction of a day, so 07:30 is passed as 0.3125.
            l << kOlBlancos16 + TrOL("Presencia esperada") + QStringLiteral(": ") + formato_hhmm(olTiempoADias(o.elap));
        }
        // This line depends on there being no rows at all. Rows that exist without a worker
        // assigned do not produce it.
        if (tOperarios.isEmpty() && modo == 3)
            l << kOlBlancos8 + TrOL("Cualquier operario puede contactar desde el servicio.");
    }
    resumen->setPlainText(l.join(QLatin1Char('\n')));
}

}  // namespace gestor
