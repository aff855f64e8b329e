/*
 * Runs the contract dialog, which edits a header row in contracts and its service rows in
 * contrdet, and offers totals, expiry, renewal, tracking and printing. AbrirContrato and
 * NuevoContratoCliente fill the form through Posicionar or NuevoContrato before showing it. Header
 * edits stay in the widgets, flagged by cambios_, until Confirmar saves them through
 * guardarCabecera, whereas a service line is written as soon as its assistant is accepted and is
 * then read back. Code that fills widgets raises cargando_ so that the signals it sets off do not
 * count as user edits. Line changes and renewals finish in BCalcularClick, which saves pending
 * edits and refreshes the stored amount.
 */
#include "kormant/masterdata/form_contrato.h"

#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/form_asistente_contratos.h"
#include "kormant/masterdata/form_filtro_seguimiento.h"
#include "kormant/masterdata/form_servicios.h"
#include "kormant/masterdata/informes_contratos.h"
#include "kormant/masterdata/renovar_contrato.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The carriage return escape ends right before "efectuar", so the first line of the message breaks
// there and no letter is lost.
const QString kTextoContratoCaducado = QStringLiteral(
    "El contrato está caducado, por lo que no podrá\refectuar cambios.\r\rDeberá renovarlo para poder hacer modificaciones.");
// Shown while activo_ is off: Confirmar adds it after a successful save, and BSeguimientoClick
// shows it in place of opening the tracking.
const QString kTextoContratoPresupuesto = QStringLiteral(
    "El presente contrato está en estado de \"Presupuesto\", por lo que\r\nno será tenido en cuenta en las consultas.\r\n"
    "Deberá activarlo para poder realizar un seguimiento de sus servicios.");
// Used both by the early hint in comprobarFechas and by Confirmar when it refuses to save.
const QString kTextoFechasIncorrectasContrato = QStringLiteral("Las fechas introducidas son incorrectas.");

// The template supplies the final full stop, so the reasons written in this code, such as "el
// contrato no tiene número", come without one.
QString FalloCabeceraContrato(const QString& motivo)
{
    return QStringLiteral("No se pudo guardar el contrato.\rMotivo: %1.").arg(motivo);
}

QString FalloLineaContrato(const QString& motivo)
{
    return QStringLiteral("No se pudo guardar el servicio.\rMotivo: %1.").arg(motivo);
}

// The button belongs to padre through Qt parent ownership, so callers keep the pointer but do not
// delete it.
QPushButton* BotonContrato(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

}  // namespace

// QSqlDatabase is a handle, so taking it by value still works on the caller's connection. No
// contract is loaded here; that is left to Posicionar or NuevoContrato.
TFormContrato::TFormContrato(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormContrato"));
    setWindowTitle(QStringLiteral("Contrato del cliente"));
    crearControles();
}

TFormContrato::~TFormContrato() = default;

void TFormContrato::crearControles()
{
    // Stays raised until the end of the method, so a change signal arriving during construction
    // would neither mark an edit nor open the date message.
    cargando_ = true;
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    numero = new QLabel(this);
    numero->setObjectName(QStringLiteral("numero"));
    extcode = new QLineEdit(this);
    extcode->setObjectName(QStringLiteral("extcode"));
    // Lets eventFilter show the hint label only while this field has the focus.
    extcode->installEventFilter(this);
    flechaExtcode = new QLabel(QStringLiteral("<- Use el código como identificación alternativa \r\ndel contrato (admite cualquier caracter)."),
                               this);
    flechaExtcode->setObjectName(QStringLiteral("flechaExtcode"));
    flechaExtcode->setVisible(false);
    dini = new QDateEdit(this);
    dini->setObjectName(QStringLiteral("dini"));
    dini->setCalendarPopup(true);
    dend = new QDateEdit(this);
    dend->setObjectName(QStringLiteral("dend"));
    dend->setCalendarPopup(true);
    avisar = new QSpinBox(this);
    avisar->setObjectName(QStringLiteral("avisar"));
    avisar->setRange(5, 120);
    avisar->setValue(30);
    importe = new QLabel(this);
    importe->setObjectName(QStringLiteral("importe"));
    estado = new QLabel(this);
    estado->setObjectName(QStringLiteral("estado"));
    // The "#" target leads nowhere by itself: the label emits linkActivated, and that signal opens
    // the renewed contract.
    enlaceNuevo = new QLabel(QStringLiteral("<a href=\"#\">Abrir el nuevo contrato</a>"), this);
    enlaceNuevo->setObjectName(QStringLiteral("enlaceNuevo"));
    enlaceNuevo->setVisible(false);
    g->addWidget(new QLabel(QStringLiteral("Nº"), this), 0, 0);
    g->addWidget(numero, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Código ext."), this), 0, 2);
    g->addWidget(extcode, 0, 3);
    g->addWidget(flechaExtcode, 0, 4);
    g->addWidget(new QLabel(QStringLiteral("Fecha inicio"), this), 1, 0);
    g->addWidget(dini, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Fecha fin"), this), 1, 2);
    g->addWidget(dend, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Avisar"), this), 2, 0);
    g->addWidget(avisar, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("días antes del vencimiento"), this), 2, 2);
    g->addWidget(new QLabel(QStringLiteral("Importe:"), this), 3, 0);
    g->addWidget(importe, 3, 1);
    auto* filaEstado = new QHBoxLayout;
    filaEstado->addWidget(estado);
    filaEstado->addSpacing(10);
    filaEstado->addWidget(enlaceNuevo);
    filaEstado->addStretch();
    g->addLayout(filaEstado, 4, 0, 1, 5);
    v->addLayout(g);

    pestanas = new QTabWidget(this);
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol"));
    // The tree serves as a flat list, one top-level row per service line, so header and expanders
    // are switched off.
    arbol->setHeaderHidden(true);
    arbol->setRootIsDecorated(false);
    material = new QPlainTextEdit(this);
    material->setObjectName(QStringLiteral("material"));
    observaciones = new QPlainTextEdit(this);
    observaciones->setObjectName(QStringLiteral("observaciones"));
    pestanas->addTab(arbol, QStringLiteral("Servicios del contrato"));
    pestanas->addTab(material, QStringLiteral("Material"));
    pestanas->addTab(observaciones, QStringLiteral("Observaciones"));
    v->addWidget(pestanas);

    auto* botones = new QHBoxLayout;
    BNuevo = BotonContrato(this, "BNuevo", QStringLiteral("Nuevo"));
    BEditar = BotonContrato(this, "BEditar", QStringLiteral("Editar"));
    BBorrar = BotonContrato(this, "BBorrar", QStringLiteral("Borrar"));
    BCalcular = BotonContrato(this, "BCalcular", QStringLiteral("Calcular"));
    BCaducar = BotonContrato(this, "BCaducar", QStringLiteral("Caducar"));
    BRenovar = BotonContrato(this, "BRenovar", QStringLiteral("Renovar"));
    BSeguimiento = BotonContrato(this, "BSeguimiento", QStringLiteral("Seguimiento"));
    BImprimir = BotonContrato(this, "BImprimir", QStringLiteral("Imprimir"));
    BConfirmar = BotonContrato(this, "BConfirmar", QStringLiteral("Confirmar"));
    BSalir = BotonContrato(this, "BSalir", QStringLiteral("Salir"));
    for (QPushButton* b : {BNuevo, BEditar, BBorrar, BCalcular, BCaducar, BRenovar, BSeguimiento, BImprimir, BConfirmar,
                           BSalir}) {
        // Buttons inside a QDialog are auto-default, so pressing Enter in a field could click one
        // of them. Turning this off keeps Enter from starting an action by accident.
        b->setAutoDefault(false);
        botones->addWidget(b);
    }
    v->addLayout(botones);

    connect(BNuevo, &QPushButton::clicked, this, &TFormContrato::BNuevoClick);
    connect(BEditar, &QPushButton::clicked, this, &TFormContrato::BEditarClick);
    // The mouse press has already made the row current, so BEditarClick finds it through
    // LineaActual and the signal's arguments can be dropped.
    connect(arbol, &QTreeWidget::itemDoubleClicked, this, [this] { BEditarClick(); });
    connect(BBorrar, &QPushButton::clicked, this, &TFormContrato::BBorrarClick);
    connect(BCalcular, &QPushButton::clicked, this, &TFormContrato::BCalcularClick);
    connect(BCaducar, &QPushButton::clicked, this, &TFormContrato::BCaducarClick);
    connect(BRenovar, &QPushButton::clicked, this, &TFormContrato::BRenovarClick);
    connect(BSeguimiento, &QPushButton::clicked, this, &TFormContrato::BSeguimientoClick);
    connect(BImprimir, &QPushButton::clicked, this, &TFormContrato::BImprimirClick);
    connect(BConfirmar, &QPushButton::clicked, this, [this] { Confirmar(); });
    connect(BSalir, &QPushButton::clicked, this, &TFormContrato::BSalirClick);
    connect(enlaceNuevo, &QLabel::linkActivated, this, [this] { EnlaceNuevoClick(); });

    // textEdited fires for typing only, while the textChanged signals below also fire when code
    // sets the text; for those two, cargando_ is what tells loading from editing.
    connect(extcode, &QLineEdit::textEdited, this, [this] { marcarCambio(); });
    connect(material, &QPlainTextEdit::textChanged, this, [this] { marcarCambio(); });
    connect(observaciones, &QPlainTextEdit::textChanged, this, [this] { marcarCambio(); });
    connect(dini, &QDateEdit::dateChanged, this, [this] {
        marcarCambio();
        comprobarFechas();
    });
    connect(dend, &QDateEdit::dateChanged, this, [this] {
        marcarCambio();
        comprobarFechas();
    });
    connect(avisar, &QSpinBox::valueChanged, this, [this](int d) {
        // While loading, the box must not write back to deadline_. It clamps to 5..120, so a
        // stored 200 would show as 120 and then replace the real value in memory.
        if (cargando_)
            return;
        deadline_ = d;
        marcarCambio();
    });
    cargando_ = false;
}

// Reads the widget, so a date not yet saved is already visible to callers.
QDate TFormContrato::Inicio() const { return dini->date(); }
QDate TFormContrato::Fin() const { return dend->date(); }

// Single gate for change signals: edits count only when no loading is in progress.
void TFormContrato::marcarCambio()
{
    if (!cargando_)
        cambios_ = true;
}

// Gives a hint when both dates share day and month, and does not block anything; Confirmar decides
// whether the dates can be saved. From 01/03/2024 to 01/03/2026 it reports 2 years and 1 day,
// because the end date counts as a day of the contract.
void TFormContrato::comprobarFechas()
{
    if (cargando_ || comprobandoFechas_)
        return;
    const QDate a = dini->date(), b = dend->date();
    if (!a.isValid() || !b.isValid() || a.day() != b.day() || a.month() != b.month())
        return;
    // Another dateChanged can arrive while the message is open; the flag keeps a second message
    // from appearing on top of it.
    comprobandoFechas_ = true;
    // Day and month already match, so an equal year means that start and end are the same date.
    if (a.year() == b.year())
        MostrarMensaje(kTextoFechasIncorrectasContrato, 1, 0);
    else
        MostrarMensaje(QStringLiteral("Si los meses y los días de inicio y fin del contrato son iguales, el contrato\r"
                                      "tendrá una duración de %1 años y 1 día.")
                           .arg(b.year() - a.year()),
                       1, 0);
    comprobandoFechas_ = false;
}

// Returns false when the contract does not exist or the lookup fails, and in both cases leaves the
// form as it was.
bool TFormContrato::Posicionar(int codigo)
{
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code from contracts where code = ?"), {codigo});
        if (!Siguiente(q))
            return false;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormContrato:\r") + e.texto());
        return false;
    }
    cargarCabecera(codigo);
    // cargarCabecera returns nothing, so the code it stores is what tells whether the header row
    // was read.
    return codigo_ == codigo;
}

// Prepares an unsaved contract in memory. codigo_ at 0 marks it as new, which makes
// guardarCabecera insert instead of update. If the client cannot be read, the form still opens
// with a blank name and zone 0.
void TFormContrato::NuevoContrato(int cliente)
{
    codigo_ = 0;
    cliente_ = cliente;
    activo_ = false;
    caducado_ = false;
    renovado_ = 0;
    amount_ = 0;
    deadline_ = 30;
    nombreCliente_.clear();
    zonaCliente_ = 0;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select name, zone\nfrom clients\nwhere code = ?"), {cliente});
        if (Siguiente(q)) {
            nombreCliente_ = TextoBD(q.value(0));
            zonaCliente_ = q.value(1).toInt();
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormContrato:\r") + e.texto());
    }
    // Covers the resets below; otherwise setting the two dates could open the message of
    // comprobarFechas before the user has done anything.
    cargando_ = true;
    extcode->clear();
    dini->setDate(QDate::currentDate());
    // 364 days later gives 365 days counting both ends: 01/01/2025 leads to 31/12/2025. It also
    // avoids equal day and month, which comprobarFechas would report.
    dend->setDate(QDate::currentDate().addDays(364));
    avisar->setValue(30);
    material->clear();
    observaciones->clear();
    cargando_ = false;
    lineas_.clear();
    pintarCabecera();
    pintarLineas();
    // A contract never stored is a pending header.
    cambios_ = true;
}

// Replaces the whole form with what the database holds, so edits not yet saved are lost. Saving,
// discarding and renewing all come through here to show the stored state.
void TFormContrato::cargarCabecera(int codigo)
{
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, extcode, client, dini, dend, deadline, amount, active, "
                                                   "expired, renewed, description, comments\n"
                                                   "from contracts\nwhere code = ?"),
                               {codigo});
        // Without a row, the previous contents and cambios_ stay untouched.
        if (!Siguiente(q))
            return;
        codigo_ = q.value(0).toInt();
        cliente_ = q.value(2).toInt();
        // A null deadline takes 30 days, the same default as a new contract.
        deadline_ = q.value(5).isNull() ? 30 : q.value(5).toInt();
        amount_ = q.value(6).toDouble();
        activo_ = BooleanoBD(q.value(7));
        caducado_ = BooleanoBD(q.value(8));
        renovado_ = q.value(9).toInt();
        // Must be raised before the first widget is filled: setDate and setPlainText emit the
        // signals that mark changes.
        cargando_ = true;
        extcode->setText(TextoBD(q.value(1)));
        dini->setDate(q.value(3).toDate());
        dend->setDate(q.value(4).toDate());
        // A deadline of 0 or less is kept in deadline_ but not shown, and the box keeps the value
        // it had.
        if (deadline_ > 0)
            avisar->setValue(deadline_);
        material->setPlainText(TextoBD(q.value(10)));
        observaciones->setPlainText(TextoBD(q.value(11)));
        cargando_ = false;
        QSqlQuery c = Ejecutar(db_, QStringLiteral("select name, zone\nfrom clients\nwhere code = ?"), {cliente_});
        nombreCliente_.clear();
        zonaCliente_ = 0;
        if (Siguiente(c)) {
            nombreCliente_ = TextoBD(c.value(0));
            zonaCliente_ = c.value(1).toInt();
        }
    } catch (const ErrorBaseDatos& e) {
        // The exception may come from the middle of the loading, so the flag is lowered here too;
        // left raised, later user edits would go unnoticed.
        cargando_ = false;
        AlertaProgramacion(QStringLiteral("Error en TFormContrato:\r") + e.texto());
        return;
    }
    // Reached only after both reads succeed, when the widgets match the stored row.
    cambios_ = false;
    // Lines must be read before they are painted, because the tree rows refer to positions in
    // lineas_.
    cargarLineas();
    pintarLineas();
    pintarCabecera();
}

// Rebuilds lineas_ from the database and leaves it empty for an unsaved contract. The tree keeps
// indexes into this list, so each reload has to be followed by pintarLineas. If a read fails
// halfway, the lines fetched so far remain.
void TFormContrato::cargarLineas()
{
    lineas_.clear();
    if (codigo_ <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select service, servicename, worker, times, pernum, period, days, "
                                                   "duration, price, pricemode, tottimes, totduration, totprice, comments\n"
                                                   "from contrdet\nwhere contract = ?"),
                               {codigo_});
        while (Siguiente(q)) {
            TLineaContrato l;
            l.service = q.value(0).toInt();
            l.servicename = TextoBD(q.value(1));
            l.worker = q.value(2).toInt();
            l.times = q.value(3).toInt();
            l.pernum = q.value(4).toInt();
            l.period = q.value(5).toInt();
            l.days = q.value(6).toInt();
            l.duration = q.value(7).toDouble();
            l.price = q.value(8).toDouble();
            // toInt turns null into 0, which would look like a real mode 0, so the null is
            // remembered apart and escribirLinea can tell both cases.
            l.pricemodeVacio = q.value(9).isNull();
            l.pricemode = q.value(9).toInt();
            l.tottimes = q.value(10).toInt();
            l.totduration = q.value(11).toDouble();
            // Same reason as for the mode: a missing total is different from a total of 0, and
            // TextoLinea leaves the amount out only when it is missing.
            l.totpriceVacio = q.value(12).isNull();
            l.totprice = q.value(12).toDouble();
            l.comments = TextoBD(q.value(13));
            lineas_ << l;
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormContrato:\r") + e.texto());
    }
}

void TFormContrato::pintarCabecera()
{
    // The number stays blank until the insert has returned a code.
    numero->setText(codigo_ > 0 ? QString::number(codigo_) : QString());
    importe->setText(TFormServicios::TextoPrecio(amount_));
    setWindowTitle(QStringLiteral("Contrato del cliente ") + nombreCliente_);
    MostrarEstado();
}

// Builds the row text from the line plus a lookup of its worker, which costs one query for each
// assigned line painted. If the worker's row is not found, the text remains "No asignado".
QString TFormContrato::TextoLinea(const TLineaContrato& l) const
{
    // duration is in hours and formato_hhmm is handed a fraction of a day, so 1.5 hours goes in as
    // 0.0625.
    QString t = l.servicename + QStringLiteral(": ") + formato_hhmm(l.duration / 24) + QStringLiteral(", ")
                + QString::number(l.times) + QStringLiteral(" veces cada ") + QString::number(l.pernum) + QLatin1Char(' ')
                + NombrePeriodo(l.period);
    if (!l.totpriceVacio)
        t += QStringLiteral(". Importe: ") + TFormServicios::TextoPrecio(l.totprice);
    QString asignado = QStringLiteral("No asignado a ningún operario");
    if (l.worker > 0) {
        try {
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select name from workers where code = ?"), {l.worker});
            if (Siguiente(q))
                asignado = QStringLiteral("Asignado a %1").arg(TextoBD(q.value(0)));
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormContrato:\r") + e.texto());
        }
    }
    return t + QStringLiteral(" (") + asignado + QLatin1Char(')');
}

// Repaints the list and picks the current row in this order: first line matching servicio and
// operario, the row position held before, the first row. A negative servicio asks for no
// particular line, and a negative operario accepts any worker.
void TFormContrato::pintarLineas(int servicio, int operario)
{
    // Has to be read before clear, which removes the current item.
    const int antes = LineaActual();
    arbol->clear();
    QTreeWidgetItem* elegido = nullptr;
    for (int i = 0; i < lineas_.size(); ++i) {
        auto* n = new QTreeWidgetItem(arbol, {TextoLinea(lineas_[i])});
        // The position in lineas_ travels with the row, and LineaActual reads it back.
        n->setData(0, Qt::UserRole, i);
        if (servicio >= 0 && lineas_[i].service == servicio && (operario < 0 || lineas_[i].worker == operario) && !elegido)
            elegido = n;
    }
    // Keeps the position after a deletion: removing row 1 of four selects the line that moved up
    // into 1, while removing row 3, the last, leaves no such position and falls back to 0.
    if (!elegido && arbol->topLevelItemCount() > 0)
        elegido = arbol->topLevelItem(antes >= 0 && antes < arbol->topLevelItemCount() ? antes : 0);
    arbol->setCurrentItem(elegido);
}

// The result has to be checked again because pintarLineas selects some other row when the
// requested line is absent.
bool TFormContrato::PosicionarLinea(int servicio, int operario)
{
    pintarLineas(servicio, operario);
    const int i = LineaActual();
    return i >= 0 && lineas_[i].service == servicio && (operario < 0 || lineas_[i].worker == operario);
}

// Gives a position in lineas_, or -1 when no row is current, as with an empty list.
int TFormContrato::LineaActual() const
{
    QTreeWidgetItem* n = arbol->currentItem();
    return n ? n->data(0, Qt::UserRole).toInt() : -1;
}

// Works out the state from the flags in memory and the end date in the widget, so an unsaved date
// already affects it.
void TFormContrato::MostrarEstado()
{
    const TEstadoContrato e = EstadoContrato(activo_, caducado_, dend->date(), deadline_, renovado_,
                                             QDateTime::currentDateTime());
    QString texto = e.texto;
    // Puts only the leading state name in capitals: with estado "abc" and texto "abc def" the
    // label reads "ABC def". A text that begins otherwise is shown as it comes.
    if (texto.startsWith(e.estado))
        texto = e.estado.toUpper() + texto.mid(e.estado.size());
    estado->setText(texto);
    estado->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(e.color.name()));
    enlaceNuevo->setVisible(e.enlaceRenovacion);
    // The caption changes with the state because BCaducarClick expires, reactivates or activates
    // depending on the same flags.
    BCaducar->setText(e.botonCaducar);
}

void TFormContrato::avisoCaducado() { MostrarMensaje(kTextoContratoCaducado, 1, 0); }
void TFormContrato::avisoPresupuesto() { MostrarMensaje(kTextoContratoPresupuesto, 1, 0); }

// Returns to the stored contract, or to a blank one for the same client if it was never saved. In
// the second case cambios_ stays true, because NuevoContrato raises it.
void TFormContrato::descartarCambios()
{
    if (codigo_ > 0)
        cargarCabecera(codigo_);
    else
        NuevoContrato(cliente_);
    // cargarCabecera leaves the flag raised when it cannot read the row, so it is lowered here for
    // stored contracts in either case.
    if (codigo_ > 0)
        cambios_ = false;
}

// Inserts when codigo_ is 0 or less, otherwise updates. On failure it returns false with the
// reason in error and leaves cambios_ raised. A yes to the activation question changes activo_
// before the write, so the caller has to restore it if saving fails, as Confirmar does.
bool TFormContrato::guardarCabecera(bool preguntarActivar, QString& error)
{
    if (preguntarActivar && !activo_
        && MostrarMensaje(QStringLiteral("¿Desea activar el contrato?"), 2, 1) == RespuestaMensaje::Si)
        activo_ = true;
    // The order must match the placeholders of both statements below; the client or the contract
    // code is appended last for the same reason.
    const QVariantList valores{extcode->text(),
                               dini->date(),
                               dend->date(),
                               deadline_,
                               activo_ ? QStringLiteral("T") : QStringLiteral("F"),
                               caducado_ ? QStringLiteral("T") : QStringLiteral("F"),
                               material->toPlainText(),
                               observaciones->toPlainText()};
    try {
        Transaccion t(db_);
        if (codigo_ <= 0) {
            // The key comes back from the insert itself, not from the generator's
            // current value, which another station may have moved meanwhile.
            QVariantList v = valores;
            v << cliente_;
            QSqlQuery q = Ejecutar(db_, QStringLiteral("insert into contracts (extcode, dini, dend, deadline, active, "
                                                       "expired, description, comments, client, renewed, amount)\n"
                                                       "values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0)\n"
                                                       "returning code"),
                                   v);
            const int nuevo = Siguiente(q) ? q.value(0).toInt() : 0;
            // Dropping the query releases the statement that returned the key, so it is no longer
            // open when the transaction is confirmed.
            q = QSqlQuery();
            if (nuevo <= 0) {
                error = QStringLiteral("el contrato no tiene número");
                return false;
            }
            t.confirmar();
            // Assigned only after the commit, so a failed insert leaves the form as a new
            // contract.
            codigo_ = nuevo;
        } else {
            QVariantList v = valores;
            v << codigo_;
            // Client, renewed and amount are left out on purpose of this update: saving the header
            // does not alter them, and the amount is written by TotalizarContrato.
            Ejecutar(db_, QStringLiteral("update contracts set extcode = ?, dini = ?, dend = ?, deadline = ?, active = ?, "
                                         "expired = ?, description = ?, comments = ?\n"
                                         "where code = ?"),
                     v);
            t.confirmar();
        }
    } catch (const ErrorBaseDatos& e) {
        error = e.texto();
        return false;
    }
    cambios_ = false;
    return true;
}

// Returns true when there was nothing to save or the save succeeded. On an expired contract or a
// database failure the edits are discarded; with wrong dates they stay in the form so the user can
// correct them.
bool TFormContrato::Confirmar()
{
    if (!cambios_)
        return true;
    if (!EsNuevo() && caducado_) {
        avisoCaducado();
        descartarCambios();
        return false;
    }
    // The start must be strictly before the end, so a contract with equal dates is refused.
    if (dini->date().isValid() && dend->date().isValid() && dini->date() < dend->date()) {
        // guardarCabecera may switch activo_ on before its write fails; this copy allows going
        // back to the earlier value.
        const bool activoAntes = activo_;
        QString error;
        if (!guardarCabecera(true, error)) {
            // The user is told why instead of losing the changes silently.
            activo_ = activoAntes;
            MostrarMensaje(FalloCabeceraContrato(error), 3, 0);
            descartarCambios();
            return false;
        }
        cargarCabecera(codigo_);
        MostrarEstado();
        // The save has already succeeded here; the notice only tells the user that the contract is
        // still a quote.
        if (!activo_)
            avisoPresupuesto();
        return true;
    }
    dini->setFocus();
    MostrarMensaje(kTextoFechasIncorrectasContrato, 1, 0);
    return false;
}

// Turns the assistant's fields into a line ready for escribirLinea. edicion matters only for the
// price mode: without a price per visit, a new line stores null and an edited one stores 0.
TLineaContrato TFormContrato::lineaDesdeAsistente(const TFormasistenteContratos& a, bool edicion) const
{
    TLineaContrato l;
    l.service = a.ServicioElegido();
    l.servicename = a.NombreServicio();
    l.duration = a.HorasVisita();
    l.times = a.veces->text().trimmed().toInt();
    l.pernum = a.nper->text().trimmed().toInt();
    // The stored value is the position in the combo, and TextoLinea passes it to NombrePeriodo, so
    // reordering the entries would change the meaning of existing lines.
    l.period = a.periodo->currentIndex();
    l.tottimes = a.total_visitas->text().trimmed().toInt();
    // Total hours are derived here and not read from the assistant: 12 visits of 1.5 hours give
    // 18.
    l.totduration = l.tottimes * l.duration;
    double v = 0;
    bool vacio = false;
    TFormServicios::LeerPrecio(a.precio->text(), v, vacio);
    l.price = v;
    // A total that LeerNumero cannot read is marked as missing and reaches the database as null.
    l.totpriceVacio = !TFormasistenteContratos::LeerNumero(a.total->text(), l.totprice);
    const bool visita = a.porVisita->isChecked();
    l.pricemode = visita ? 1 : 0;
    // A new line leaves the mode empty unless priced per visit; an edited one writes 1 or 0.
    l.pricemodeVacio = !visita && !edicion;
    l.days = a.DiasMarcados();
    l.worker = a.OperarioElegido();
    l.comments = a.descripcion->toPlainText().trimmed().isEmpty() ? QString() : a.descripcion->toPlainText();
    return l;
}

// A line is located by contract, service and worker, and an edit may change the last two, so the
// update needs their earlier values. Moving service 4 from worker 2 to worker 7 searches for 4 and
// 2 and writes 4 and 7. An insert ignores both earlier values.
bool TFormContrato::escribirLinea(const TLineaContrato& l, int servicioAntes, int operarioAntes, bool nueva,
                                  QString& error)
{
    // The order follows the placeholders of the insert and the update alike. Total and price mode
    // go out as null when flagged empty, so cargarLineas restores the same flags.
    const QVariantList valores{l.service,
                               l.servicename,
                               l.duration,
                               l.times,
                               l.pernum,
                               l.period,
                               l.tottimes,
                               l.totduration,
                               l.price,
                               l.totpriceVacio ? QVariant() : QVariant(l.totprice),
                               l.pricemodeVacio ? QVariant() : QVariant(l.pricemode),
                               l.days,
                               l.worker,
                               l.comments.isNull() ? QVariant(QStringLiteral("")) : QVariant(l.comments)};
    try {
        Transaccion t(db_);
        QVariantList v = valores;
        if (nueva) {
            v << codigo_;
            Ejecutar(db_, QStringLiteral("insert into contrdet (service, servicename, duration, times, pernum, period, "
                                         "tottimes, totduration, price, totprice, pricemode, days, worker, comments, "
                                         "contract)\n"
                                         "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     v);
        } else {
            v << codigo_ << servicioAntes << operarioAntes;
            // "rows 1" limits the change to a single row when several lines share contract,
            // service and worker.
            Ejecutar(db_, QStringLiteral("update contrdet set service = ?, servicename = ?, duration = ?, times = ?, "
                                         "pernum = ?, period = ?, tottimes = ?, totduration = ?, price = ?, totprice = ?, "
                                         "pricemode = ?, days = ?, worker = ?, comments = ?\n"
                                         "where contract = ? and service = ? and worker = ?\n"
                                         "rows 1"),
                     v);
        }
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        error = e.texto();
        return false;
    }
    return true;
}

void TFormContrato::BNuevoClick()
{
    if (caducado_) {
        avisoCaducado();
        return;
    }
    if (EsNuevo()) {
        // The first line needs a stored contract; the activation is asked later.
        QString error;
        if (!guardarCabecera(false, error)) {
            MostrarMensaje(FalloCabeceraContrato(error), 3, 0);
            return;
        }
        const int codigo = codigo_;
        cargarCabecera(codigo);
        if (codigo_ != codigo) {
            MostrarMensaje(FalloCabeceraContrato(QStringLiteral("el contrato no se encuentra")), 3, 0);
            return;
        }
        cambios_ = true;   // left in edit mode: Confirmar asks for the activation
    }
    NuevaLinea();
}

// Asks the assistant for a line, stores it and recalculates. Cancelling writes nothing. For a
// contract just inserted by BNuevoClick, cambios_ is still raised, so the final BCalcularClick
// goes through Confirmar and asks there about the activation.
void TFormContrato::NuevaLinea()
{
    TContextoAsistenteContratos ctx;
    ctx.inicio = dini->date();
    ctx.fin = dend->date();
    ctx.zonaCliente = zonaCliente_;
    // Hands the assistant the service and worker pairs the contract already has.
    for (const TLineaContrato& l : lineas_)
        ctx.lineas << qMakePair(l.service, l.worker);
    TLineaContrato l;
    {
        // The inner block ends the assistant's life before the database write, so its fields are
        // copied into l first.
        TFormasistenteContratos a(db_, ctx, this);
        if (ServicioDialogos::actual().ejecutar(a) != QDialog::Accepted)
            return;
        l = lineaDesdeAsistente(a, false);
    }
    QString error;
    if (!escribirLinea(l, 0, 0, true, error)) {
        AlertaProgramacion(QStringLiteral("Error en NuevaLinea:\r") + error);
        MostrarMensaje(FalloLineaContrato(error), 3, 0);
    }
    // Runs after a failed write too, so the list shows what is really stored.
    cargarLineas();
    pintarLineas(l.service, l.worker);
    BCalcularClick();
}

// Edits the selected line after saving any pending header changes; if that save is refused, the
// line is not opened.
void TFormContrato::BEditarClick()
{
    const int i = LineaActual();
    if (i < 0)
        return;
    if (caducado_) {
        avisoCaducado();
        return;
    }
    if (cambios_ && !Confirmar())
        return;
    if (codigo_ <= 0) {
        MostrarMensaje(FalloCabeceraContrato(QStringLiteral("el contrato no tiene número")), 3, 0);
        return;
    }
    // Confirmar may have reloaded lineas_, so the position taken at the start is checked against
    // the new size.
    if (i >= lineas_.size())
        return;
    // Kept as a copy because its service and worker are needed to find the row once the assistant
    // has changed them.
    const TLineaContrato antes = lineas_[i];
    TContextoAsistenteContratos ctx;
    ctx.inicio = dini->date();
    ctx.fin = dend->date();
    ctx.zonaCliente = zonaCliente_;
    for (const TLineaContrato& x : lineas_)
        ctx.lineas << qMakePair(x.service, x.worker);
    TLineaContrato l;
    {
        TFormasistenteContratos a(db_, ctx, this);
        // A price mode stored as null was loaded as 0, so it opens as not priced per visit.
        a.PrepararEdicion(antes.service, antes.times, antes.pernum, antes.period, antes.tottimes, antes.duration,
                          antes.totduration, antes.price, antes.pricemode == 1, antes.totprice, antes.days, antes.worker,
                          antes.comments);
        if (ServicioDialogos::actual().ejecutar(a) != QDialog::Accepted)
            return;
        l = lineaDesdeAsistente(a, true);
    }
    QString error;
    if (!escribirLinea(l, antes.service, antes.worker, false, error)) {
        AlertaProgramacion(QStringLiteral("Error en Editar:\r") + error);
        MostrarMensaje(FalloLineaContrato(error), 3, 0);
    }
    cargarLineas();
    pintarLineas(l.service, l.worker);
    BCalcularClick();
}

// Deletes the selected line after a confirmation. With header changes pending, this press only
// saves them and the line stays; deleting takes another press. The total is refreshed in either
// case.
void TFormContrato::BBorrarClick()
{
    if (caducado_) {
        avisoCaducado();
        return;
    }
    const int i = LineaActual();
    if (i >= 0 && i < lineas_.size()) {
        if (!cambios_) {
            if (MostrarMensaje(QStringLiteral("¿Desea borrar %1?").arg(QStringLiteral("Servicio")), 1, 3)
                == RespuestaMensaje::Si) {
                // Copied because cargarLineas empties the list further down.
                const TLineaContrato l = lineas_[i];
                try {
                    Transaccion t(db_);
                    // As in the update, "rows 1" removes one row even if others share the same
                    // three values.
                    Ejecutar(db_, QStringLiteral("delete from contrdet where contract = ? and service = ? and worker = ? "
                                                 "rows 1"),
                             {codigo_, l.service, l.worker});
                    t.confirmar();
                } catch (const ErrorBaseDatos& e) {
                    MostrarMensaje(FalloLineaContrato(e.texto()), 3, 0);
                }
                cargarLineas();
                pintarLineas();
            }
        } else {
            Confirmar();
        }
    }
    BCalcularClick();
}

// Saves pending edits and then totals. It goes on even when Confirmar returns false, so the checks
// that matter are repeated: an expired contract stops here, and an unsaved one stops in
// TotalizarContrato.
void TFormContrato::BCalcularClick()
{
    if (cambios_)
        Confirmar();
    if (caducado_) {
        avisoCaducado();
        return;
    }
    TotalizarContrato();
}

// Stores the sum of the line totals as the contract amount. If the database fails, amount_ keeps
// its earlier value and the label shows that one.
void TFormContrato::TotalizarContrato()
{
    if (codigo_ <= 0)
        return;
    const int actual = LineaActual();
    double suma = 0;
    try {
        // sum skips null totals and coalesce covers a contract without any: 100, null and 50 give
        // 150, and no lines give 0.
        suma = ValorUnico(db_, QStringLiteral("select coalesce(sum(totprice), 0) from contrdet where contract = ?"),
                          {codigo_})
                   .toDouble();
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("update contracts set amount = ? where code = ?"), {suma, codigo_});
        t.confirmar();
        amount_ = suma;
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(FalloCabeceraContrato(e.texto()), 3, 0);
    }
    // Keeps the pending state unchanged, since refreshing the total is not a user edit.
    const bool pendientes = cambios_;
    cargando_ = true;
    importe->setText(TFormServicios::TextoPrecio(amount_));
    cargando_ = false;
    cambios_ = pendientes;
    if (actual >= 0 && actual < arbol->topLevelItemCount())
        arbol->setCurrentItem(arbol->topLevelItem(actual));
}

// Runs one update in its own transaction and reports failures itself. Callers change the flag in
// memory only after a true result, so form and database stay in step.
bool TFormContrato::escribirBanderas(const QString& sql, const QVariantList& valores)
{
    try {
        Transaccion t(db_);
        Ejecutar(db_, sql, valores);
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(FalloCabeceraContrato(e.texto()), 3, 0);
        return false;
    }
    return true;
}

// One button, four cases. Active and expired: removes the expiry. Active only: expires. Expired
// but not active: shows the notice and reloads. Neither: activates. The flag is written directly,
// without going through guardarCabecera.
void TFormContrato::BCaducarClick()
{
    // A refused save stops only a contract without a number. A stored expired one goes on:
    // Confirmar has discarded the edits, and the user can still be offered the reactivation.
    if (cambios_ && !Confirmar() && codigo_ <= 0)
        return;
    if (codigo_ <= 0)
        return;
    if (activo_ && caducado_) {
        if (MostrarMensaje(QStringLiteral("¿Desea activar el contrato?"), 2, 1) == RespuestaMensaje::Si
            && escribirBanderas(QStringLiteral("update contracts set expired = 'F' where code = ?"), {codigo_}))
            caducado_ = false;
    } else if (activo_) {
        if (MostrarMensaje(QStringLiteral("¿Desea caducar el contrato?\rUn contrato caducado deja de ser tenido en cuenta "
                                          "por el sistema."),
                           2, 1)
                == RespuestaMensaje::Si
            && escribirBanderas(QStringLiteral("update contracts set expired = 'T' where code = ?"), {codigo_}))
            caducado_ = true;
    } else if (caducado_) {
        avisoCaducado();
        descartarCambios();
        return;
    } else {
        if (MostrarMensaje(QStringLiteral("¿Desea activar el contrato?"), 2, 1) == RespuestaMensaje::Si
            && escribirBanderas(QStringLiteral("update contracts set active = 'T' where code = ?"), {codigo_}))
            activo_ = true;
    }
    MostrarEstado();
}

// Renews an active contract, expired or not, since only activo_ is checked. An unsaved contract
// skips both branches.
void TFormContrato::BRenovarClick()
{
    if (cambios_)
        Confirmar();
    if (codigo_ > 0 && !activo_) {
        MostrarMensaje(QStringLiteral("No se puede renovar un contrato en estado de \"Presupuesto\".\r"
                                      "Antes deberá activarlo."),
                       1, 0);
    } else if (codigo_ > 0) {
        TFormRenovar_contrato d(this);
        d.opcion[0]->setChecked(true);
        // Both dates are proposed one year later, so 01/01/2024 to 31/12/2024 becomes 01/01/2025
        // to 31/12/2025. addYears turns 29 February into 28 February when the target year has no
        // such day.
        d.fechaInicio->setDate(dini->date().addYears(1));
        d.fechaRevision->setDate(dend->date().addYears(1));
        d.PermitirFechasManuales(true);
        if (ServicioDialogos::actual().ejecutar(d) == QDialog::Accepted) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const bool ok = RenovarContrato(db_, codigo_, d.modo, d.caducarAnterior->isChecked(), d.incremento,
                                            d.fechaRevision->date(), d.fechaInicio->date());
            // Restored before either message appears, so the user does not answer it under the
            // wait cursor.
            QApplication::restoreOverrideCursor();
            if (ok) {
                // The renewal works on the database, so this contract is read again to show
                // whatever it changed in the row.
                cargarCabecera(codigo_);
                MostrarEstado();
                MostrarMensaje(QStringLiteral("Se ha/n renovado con éxito el/los contrato/s."), 0, 0);
            } else {
                MostrarMensaje(QStringLiteral("No se ha podido renovar el contrato\r\rDeberá renovarlo a mano."), 3, 0);
            }
        }
    }
    BCalcularClick();
}

// The access right is checked first, before any pending change is saved.
void TFormContrato::BSeguimientoClick()
{
    if (!ComprobarDerecho(QStringLiteral("Acceso a seguimiento de contratos")))
        return;
    if (cambios_)
        Confirmar();
    if (codigo_ <= 0)
        return;
    // Looked at after Confirmar, whose activation question may just have changed it.
    if (!activo_) {
        avisoPresupuesto();
        return;
    }
    TAperturaSeguimiento a;
    a.uncontrato = codigo_;
    a.titulo = QStringLiteral("Seguimiento del contrato nº %1 en %2").arg(codigo_).arg(nombreCliente_);
    AbrirSeguimientoContratos(this, a);
}

// The report receives only the connection and the number, not the widgets, so pending edits are
// saved first. Without lines there is nothing to list.
void TFormContrato::BImprimirClick()
{
    if (cambios_)
        Confirmar();
    if (codigo_ > 0 && !lineas_.isEmpty())
        ImprimirResumenContrato(this, db_, codigo_);
    else
        MostrarMensaje(QStringLiteral("No hay datos para listar."), 0, 0);
}

// Opens the contract that replaced this one in a second instance of the same dialog, and reloads
// this one when that window closes.
void TFormContrato::EnlaceNuevoClick()
{
    if (renovado_ <= 0)
        return;
    TFormContrato f(db_, this);
    // The different object name is what makes showEvent apply posx and posy, placing the window 25
    // pixels right and down from this one.
    f.setObjectName(QStringLiteral("FormContrato_%1").arg(renovado_));
    f.posx = x() + 25;
    f.posy = y() + 25;
    if (f.Posicionar(renovado_))
        ServicioDialogos::actual().ejecutar(f);
    if (codigo_ > 0)
        cargarCabecera(codigo_);
}

// close leads to closeEvent, where the question about unsaved changes is asked.
void TFormContrato::BSalirClick() { close(); }

void TFormContrato::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // Under the default name the window system places the dialog; a renamed instance moves to the
    // position its opener set.
    if (objectName().toLower() != QStringLiteral("formcontrato"))
        move(posx, posy);
    setWindowTitle(QStringLiteral("Contrato del cliente ") + nombreCliente_);
    MostrarEstado();
    // Starting on the list also keeps the hint of extcode hidden until the user enters that field.
    arbol->setFocus();
}

// Asks before losing edits and ignores the event if the user stays. QDialog's own close handling
// goes on to call done, so cerrando_ tells done that the question has been answered.
void TFormContrato::closeEvent(QCloseEvent* evento)
{
    if (cerrando_) {
        QDialog::closeEvent(evento);
        return;
    }
    if (cambios_) {
        if (MostrarMensaje(QStringLiteral("¿Desea salir sin guardar los cambios realizados?"), 2, 1)
            != RespuestaMensaje::Si) {
            evento->ignore();
            return;
        }
        descartarCambios();
        // Needed for a contract never saved, because descartarCambios leaves cambios_ raised in
        // that case.
        cambios_ = false;
    }
    cerrando_ = true;
    QDialog::closeEvent(evento);
    cerrando_ = false;
}

// Escape arrives here through reject without a close event first, so the question is asked here as
// well. Returning without calling QDialog::done keeps the dialog open.
void TFormContrato::done(int r)
{
    if (!cerrando_ && cambios_) {
        if (MostrarMensaje(QStringLiteral("¿Desea salir sin guardar los cambios realizados?"), 2, 1)
            != RespuestaMensaje::Si)
            return;
        descartarCambios();
        cambios_ = false;
    }
    cerrando_ = true;
    QDialog::done(r);
    cerrando_ = false;
}

// Only observes the focus changes and passes the event on, so the field still handles it normally.
bool TFormContrato::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == extcode) {
        if (evento->type() == QEvent::FocusIn)
            flechaExtcode->setVisible(true);
        else if (evento->type() == QEvent::FocusOut)
            flechaExtcode->setVisible(false);
    }
    return QDialog::eventFilter(objeto, evento);
}

// Returns false without opening a window when the contract cannot be loaded. True means only that
// the dialog was run, not that the requested line was found or anything saved. A negative servicio
// skips the line selection.
bool AbrirContrato(QWidget* owner, int codigo, int servicio, int operario)
{
    TFormContrato f(ConexionPrincipal(), owner);
    if (!f.Posicionar(codigo))
        return false;
    if (servicio >= 0)
        f.PosicionarLinea(servicio, operario);
    ServicioDialogos::actual().ejecutar(f);
    return true;
}

// Opens a blank contract for the client. No row exists until the header is saved, so leaving
// without saving adds nothing to the database.
void NuevoContratoCliente(QWidget* owner, int cliente)
{
    TFormContrato f(ConexionPrincipal(), owner);
    f.NuevoContrato(cliente);
    ServicioDialogos::actual().ejecutar(f);
}
