/*
 * Edits the list of services and the points assigned to them. The tree has a top node for each
 * service and a child for each of its points; the fields beside it show the service in actual_.
 * Selecting a node runs alCambiarNodo(), which stores pending edits or drops an untouched new
 * service before cargarServicio() fills the fields. nuevo_ marks a service that has no row yet,
 * modificado_ marks edits not yet stored, and cargando_ silences the change signals while the
 * fields are filled. Code that rebuilds the tree or moves within it on its own blocks the tree's
 * signals, so that this path does not run halfway.
 */
#include "kormant/masterdata/form_servicios.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/form_servicios_info.h"
#include "kormant/masterdata/form_servicios_informe.h"
#include "kormant/masterdata/iconos_maestros.h"
#include "kormant/readers/form_nuevo_punto.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStyle>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kSeccionServicios = QStringLiteral("FormServicios");
const QString kClaveAyudaServicios = QStringLiteral("CheckInfo");
const QString kSimboloMonedaServicios = QStringLiteral("€");
// Set on child nodes: the point number. Top nodes keep the service code in Qt::UserRole and the
// bare name, without price, in Qt::UserRole + 10.
constexpr int kRolPuntoServicio = Qt::UserRole + 1;
// True on the node of a service that has not been stored; its code is 0 until guardarActual()
// fills it in.
constexpr int kRolServicioNuevo = Qt::UserRole + 2;

// In a QDialog, Enter in a field presses an auto-default button. Turning that off keeps Enter from
// starting an action such as "Nuevo".
QPushButton* BotonServicios(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setAutoDefault(false);
    return b;
}

// A null price leaves the brackets out, while a price of 0 is shown: "Ronda" against "Ronda  (0,00
// €)".
QString TextoNodoServicio(const QString& nombre, const QVariant& precio)
{
    QString t = nombre;
    if (!precio.isNull())
        t += QStringLiteral("  (") + TFormServicios::TextoPrecio(precio.toDouble()) + QLatin1Char(')');
    return t;
}

}  // namespace

// Abrir() comes last because it selects a node, and that fills the fields made by
// crearControles().
TFormServicios::TFormServicios(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormServicios"));
    setWindowTitle(QStringLiteral("Tipos de servicios a realizar por los operarios"));
    crearControles();
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    RestaurarPosicionVentana(this, ini, kSeccionServicios, QSize(760, 480));
    mostrarAyuda_ = ini.leerBool(kSeccionServicios, kClaveAyudaServicios, true);
    Abrir();
}

TFormServicios::~TFormServicios() = default;

void TFormServicios::crearControles()
{
    auto* raiz = new QHBoxLayout(this);
    auto* izq = new QVBoxLayout;
    auto* filaBuscar = new QHBoxLayout;
    filaBuscar->addWidget(new QLabel(QStringLiteral("Buscar nombre"), this));
    buscar = new QLineEdit(this);
    buscar->setObjectName(QStringLiteral("buscar"));
    filaBuscar->addWidget(buscar, 1);
    izq->addLayout(filaBuscar);
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol"));
    arbol->setHeaderHidden(true);
    arbol->setContextMenuPolicy(Qt::CustomContextMenu);
    izq->addWidget(arbol, 1);
    raiz->addLayout(izq, 1);

    auto* der = new QVBoxLayout;
    auto* campos = new QFormLayout;
    nombre = new QLineEdit(this);
    nombre->setObjectName(QStringLiteral("nombre"));
    nombre->setMaxLength(60);
    descripcion = new QPlainTextEdit(this);
    descripcion->setObjectName(QStringLiteral("descripcion"));
    descripcion->setMaximumHeight(90);
    precio = new QLineEdit(this);
    precio->setObjectName(QStringLiteral("precio"));
    duracion = new QTimeEdit(this);
    duracion->setObjectName(QStringLiteral("duracion"));
    duracion->setDisplayFormat(QStringLiteral("HH:mm"));
    campos->addRow(QStringLiteral("Nombre"), nombre);
    campos->addRow(QStringLiteral("Descripción del servicio:"), descripcion);
    campos->addRow(QStringLiteral("Precio / hora"), precio);
    campos->addRow(QStringLiteral("Duración estimada"), duracion);
    der->addLayout(campos);
    BNuevo = BotonServicios(this, "BNuevo", QStringLiteral("Nuevo"));
    BEliminar = BotonServicios(this, "BEliminar", QStringLiteral("Eliminar"));
    BConfirmar = BotonServicios(this, "BConfirmar", QStringLiteral("Confirmar"));
    auto* filaEdicion = new QHBoxLayout;
    for (QPushButton* b : {BNuevo, BEliminar, BConfirmar})
        filaEdicion->addWidget(b);
    der->addLayout(filaEdicion);
    BAsignar = BotonServicios(this, "BAsignar", QStringLiteral("Asignar punto al servicio seleccionado"));
    BDesasignar = BotonServicios(this, "BDesasignar", QStringLiteral("Desasignar punto seleccionado"));
    der->addWidget(BAsignar);
    der->addWidget(BDesasignar);
    BInfoAsignaciones = new QToolButton(this);
    BInfoAsignaciones->setObjectName(QStringLiteral("BInfoAsignaciones"));
    BInfoAsignaciones->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    BInfoAsignaciones->setToolTip(QStringLiteral("+ Info sobre las asignaciones"));
    BInfoAsignaciones->setAutoRaise(true);
    der->addWidget(BInfoAsignaciones, 0, Qt::AlignRight);
    der->addStretch(1);
    BImprimir = BotonServicios(this, "BImprimir", QStringLiteral("Imprimir"));
    BInfo = BotonServicios(this, "BInfo", QStringLiteral("Info"));
    BSalir = BotonServicios(this, "BSalir", QStringLiteral("Salir"));
    auto* pie = new QHBoxLayout;
    pie->addWidget(BImprimir);
    pie->addWidget(BInfo);
    pie->addStretch(1);
    pie->addWidget(BSalir);
    der->addLayout(pie);
    raiz->addLayout(der, 1);

    menuArbol = new QMenu(this);
    menuArbol->setObjectName(QStringLiteral("menuArbol"));
    accionAsignar = menuArbol->addAction(QStringLiteral("Asignar punto"));
    accionEliminarPunto = menuArbol->addAction(QStringLiteral("Eliminar punto"));
    accionEliminarServicio = menuArbol->addAction(QStringLiteral("Eliminar servicio"));

    // Nearly all loading of fields starts from this signal; where the tree's signals are blocked,
    // the code has to set actual_ and the fields by itself.
    connect(arbol, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* a, QTreeWidgetItem* b) { alCambiarNodo(a, b); });
    connect(arbol, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QTreeWidgetItem* it = arbol->itemAt(p);
        if (!it)
            return;
        // The menu's actions work on the current node, so the clicked one is made current first.
        // That passes through alCambiarNodo() and may store pending edits of the service being
        // left.
        arbol->setCurrentItem(it);
        PrepararMenu(it);
        menuArbol->popup(arbol->viewport()->mapToGlobal(p));
    });
    connect(accionAsignar, &QAction::triggered, this, [this] { BAsignarClick(); });
    connect(accionEliminarPunto, &QAction::triggered, this, [this] { BDesasignarClick(); });
    connect(accionEliminarServicio, &QAction::triggered, this, [this] { BEliminarClick(); });
    connect(buscar, &QLineEdit::textChanged, this, [this] { buscarChange(); });
    // textEdited comes from typing alone. The description and the duration offer signals that also
    // fire when the program sets them, which is why marcarModificado() checks cargando_.
    connect(nombre, &QLineEdit::textEdited, this, [this] { marcarModificado(); });
    connect(precio, &QLineEdit::textEdited, this, [this] { marcarModificado(); });
    connect(descripcion, &QPlainTextEdit::textChanged, this, [this] { marcarModificado(); });
    connect(duracion, &QTimeEdit::timeChanged, this, [this] { marcarModificado(); });
    connect(BNuevo, &QPushButton::clicked, this, [this] { BNuevoClick(); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BEliminarClick(); });
    connect(BConfirmar, &QPushButton::clicked, this, [this] { Confirmar(); });
    connect(BAsignar, &QPushButton::clicked, this, [this] { BAsignarClick(); });
    connect(BDesasignar, &QPushButton::clicked, this, [this] { BDesasignarClick(); });
    connect(BImprimir, &QPushButton::clicked, this, [this] { BImprimirClick(); });
    connect(BInfo, &QPushButton::clicked, this, [this] {
        TFormInfoServDef f(this);
        ServicioDialogos::actual().ejecutar(f);
    });
    connect(BInfoAsignaciones, &QToolButton::clicked, this, [this] {
        TFormInfoAsignacServ f(this);
        ServicioDialogos::actual().ejecutar(f);
    });
    connect(BSalir, &QPushButton::clicked, this, [this] { BSalirClick(); });
}

// ---------------------------------------------------------------- list

void TFormServicios::Abrir()
{
    // Taken before the tree is cleared, so that the same service and point can be selected again
    // afterwards.
    const int servicio = actual_;
    const qint64 punto = PuntoActual();
    {
        // Clearing would otherwise report a change of node and run alCambiarNodo() in the middle
        // of the rebuild.
        const QSignalBlocker bloqueo(arbol);
        arbol->clear();
        try {
            QSqlQuery s = Ejecutar(db_, QStringLiteral("select code\nfrom services\norder by name"));
            while (Siguiente(s)) {
                auto* it = new QTreeWidgetItem(arbol);
                it->setData(0, Qt::UserRole, s.value(0).toInt());
                it->setIcon(0, IconoTipoMaestros());
                refrescarNodo(it);
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
        }
        // With 0 here, selecting the same service again does not look like a move within it, so
        // alCambiarNodo() loads its fields afresh.
        actual_ = 0;
    }
    nuevo_ = false;
    // Signals are live again, so this selection loads the fields. modificado_ must be false by
    // now, or alCambiarNodo() would try to store the old edits; callers see to that before
    // Abrir(). If the service is gone the first one is taken, and an empty list just blanks the
    // fields.
    if (!MoverAServicio(servicio, punto)) {
        if (arbol->topLevelItemCount() > 0)
            arbol->setCurrentItem(arbol->topLevelItem(0));
        else
            cargarServicio();
    }
}

// Selects the service, or its child for `punto` if there is one. The result is read back from the
// state, so it is false when alCambiarNodo() refused to leave the former service, and it can be
// false while the tree's signals are blocked.
bool TFormServicios::MoverAServicio(int codigo, qint64 punto)
{
    if (codigo <= 0)
        return false;
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* t = arbol->topLevelItem(i);
        if (t->data(0, Qt::UserRole).toInt() != codigo)
            continue;
        QTreeWidgetItem* destino = t;
        for (int j = 0; punto > 0 && j < t->childCount(); ++j)
            if (t->child(j)->data(0, kRolPuntoServicio).toLongLong() == punto) {
                t->setExpanded(true);
                destino = t->child(j);
            }
        arbol->setCurrentItem(destino);
        return ServicioActual() == codigo;
    }
    return false;
}

// 0 for a service not stored yet, so callers that need a database row can test for it.
int TFormServicios::ServicioActual() const { return nuevo_ ? 0 : actual_; }

// A node with a parent is a point; on a service node, or with nothing selected, the result is 0.
qint64 TFormServicios::PuntoActual() const
{
    QTreeWidgetItem* it = arbol ? arbol->currentItem() : nullptr;
    return it && it->parent() ? it->data(0, kRolPuntoServicio).toLongLong() : 0;
}

void TFormServicios::alCambiarNodo(QTreeWidgetItem* actual, QTreeWidgetItem* anterior)
{
    // Selecting a point counts as selecting the service it belongs to.
    QTreeWidgetItem* servicio = actual && actual->parent() ? actual->parent() : actual;
    const int codigo = servicio ? servicio->data(0, Qt::UserRole).toInt() : 0;
    const bool esNuevo = servicio && servicio->data(0, kRolServicioNuevo).toBool();
    if (esNuevo && nuevo_)
        return;
    // Moving between a service and its points must not reload the fields, or edits in progress
    // would be lost.
    if (!nuevo_ && codigo == actual_ && codigo > 0)
        return;   // another node of the same service
    // Leaving a service: its pending changes are stored first; an untouched
    // new one is dropped.
    if (modificado_) {
        if (!guardarActual()) {
            // The move has already happened in the tree when this runs, so a failed save puts the
            // former node back. Blocking the signal keeps that from coming in here again.
            const QSignalBlocker bloqueo(arbol);
            arbol->setCurrentItem(anterior);
            return;
        }
    } else if (nuevo_) {
        // The node of the new service is deleted, which can shift the current node, so the target
        // is selected again by its code. `codigo` was read beforehand and goes into actual_ below,
        // since descartarNuevo() sets actual_ to 0.
        descartarNuevo();
        const QSignalBlocker bloqueo(arbol);
        MoverAServicio(codigo);
    }
    actual_ = codigo;
    cargarServicio();
}

// Fills the fields from the database, or blanks them for a new service or none. It throws away
// unsaved edits: modificado_ is false afterwards.
void TFormServicios::cargarServicio()
{
    // Held until all fields are set, because setPlainText() and setTime() emit the signals that
    // lead to marcarModificado().
    cargando_ = true;
    nombre->clear();
    descripcion->clear();
    precio->clear();
    duracion->setTime(QTime(0, 0));
    if (actual_ > 0 && !nuevo_) {
        try {
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select name, description, duration, price\nfrom services\nwhere code = ?"),
                                   {actual_});
            if (Siguiente(q)) {
                nombre->setText(TextoBD(q.value(0)));
                descripcion->setPlainText(TextoBD(q.value(1)));
                const double d = q.value(2).toDouble();
                // Durations are stored as a fraction of a day: 0.0625 is 01:30. Null or 0 shows as
                // 00:00.
                duracion->setTime(d > 0 ? FechaHoraDesdeDias(d).time() : QTime(0, 0));
                // An empty field stands for a null price, so that saving again does not turn it
                // into 0.
                if (!q.value(3).isNull())
                    precio->setText(TextoPrecio(q.value(3).toDouble()));
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormServicios:\r") + e.texto());
        }
    }
    modificado_ = false;
    cargando_ = false;
}

void TFormServicios::marcarModificado()
{
    if (cargando_)
        return;
    if (actual_ <= 0 && !nuevo_)
        return;   // nothing to edit
    modificado_ = true;
}

void TFormServicios::descartarNuevo()
{
    // Removing the current node would make the tree report another one and run alCambiarNodo()
    // during the deletion.
    const QSignalBlocker bloqueo(arbol);
    // Runs backwards because taking a node out shifts the ones after it. takeTopLevelItem() hands
    // the node over, so it has to be deleted here.
    for (int i = arbol->topLevelItemCount() - 1; i >= 0; --i)
        if (arbol->topLevelItem(i)->data(0, kRolServicioNuevo).toBool())
            delete arbol->takeTopLevelItem(i);
    nuevo_ = false;
    modificado_ = false;
    actual_ = 0;
}

// ---------------------------------------------------------------- price

bool TFormServicios::LeerPrecio(const QString& texto, double& valor, bool& vacio)
{
    // Accepts what TextoPrecio() writes: "12,50 €" becomes "12.50" and gives 12.5. Thousands
    // separators are not understood: "1.234,50" becomes "1.234.50" and is refused. On refusal
    // `valor` keeps its former content.
    QString t = texto;
    t.remove(kSimboloMonedaServicios);
    t.remove(QRegularExpression(QStringLiteral("\\s")));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t = t.trimmed();
    vacio = t.isEmpty();
    // An empty text is valid; `vacio` lets the caller store null instead of 0.
    if (vacio) {
        valor = 0;
        return true;
    }
    // Read with the C locale: "12.50" whatever the computer's settings say.
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    // The conversion also takes texts such as "inf" and "nan", which isfinite() turns down.
    if (!ok || !std::isfinite(v))
        return false;
    valor = v;
    return true;
}

// Always two decimals and a comma, whatever the locale. The field is filled with this text, so a
// stored 12.349 shows as "12,35 €", and 12.35 is what the next save writes.
QString TFormServicios::TextoPrecio(double valor)
{
    return QString::number(valor, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(' ')
           + kSimboloMonedaServicios;
}

// ---------------------------------------------------------------- store

bool TFormServicios::Confirmar()
{
    // Nothing pending counts as success, so callers can treat false as a reason to stop.
    if (!Pendiente())
        return true;
    if (!guardarActual())
        return false;
    // Reads the list again so that a new or renamed service takes its place in the name order;
    // Abrir() then returns to it through actual_.
    Abrir();
    return true;
}

// Stores the fields as a new or an existing service. Name and price are checked before the
// transaction starts, and on failure the fields, nuevo_ and modificado_ stay as they were, so the
// user can correct and try again. It does not rebuild the tree; Confirmar() does that afterwards.
bool TFormServicios::guardarActual()
{
    if (nombre->text().trimmed().isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Debe introducir un nombre identificativo")), 1, 0);
        return false;
    }
    double valorPrecio = 0;
    bool sinPrecio = true;
    if (!LeerPrecio(precio->text(), valorPrecio, sinPrecio)) {
        MostrarMensaje(QStringLiteral("\"%1\" no es un precio válido").arg(precio->text().trimmed()), 3, 0);
        return false;
    }
    const QTime t = duracion->time();
    // 00:00 is stored as null. Otherwise the time becomes a fraction of a day: 01:30 is 5400000
    // ms, and divided by 86400000 that gives 0.0625, which cargarServicio() turns back.
    const QVariant valorDuracion = t > QTime(0, 0) ? QVariant(t.msecsSinceStartOfDay() / 86400000.0) : QVariant(QMetaType(QMetaType::Double));
    const QVariant valorPrecioBD = sinPrecio ? QVariant(QMetaType(QMetaType::Double)) : QVariant(valorPrecio);
    // Kept aside because the node search after the transaction needs to know which case it was.
    const bool eraNuevo = nuevo_;
    int codigo = actual_;
    try {
        Transaccion tr(db_);
        if (eraNuevo) {
            // The key comes back from the insert itself: another computer may
            // take the generator's next value at the same time.
            QSqlQuery q = Ejecutar(db_,
                                   QStringLiteral("insert into services (name, description, duration, price)\n"
                                                  "values (?, ?, ?, ?)\nreturning code"),
                                   {nombre->text().trimmed(), descripcion->toPlainText(), valorDuracion, valorPrecioBD});
            codigo = Siguiente(q) ? q.value(0).toInt() : 0;
            // Ends the insert's result set before further statements run in the same transaction.
            // A missing code raises an error that the catch below shows to the user.
            q.finish();
            if (codigo <= 0)
                throw ErrorBaseDatos(QStringLiteral("La base de datos no ha devuelto el código del servicio."));
        } else {
            Ejecutar(db_, QStringLiteral("update services set name = ?, description = ?, duration = ?, price = ?\nwhere code = ?"),
                     {nombre->text().trimmed(), descripcion->toPlainText(), valorDuracion, valorPrecioBD, codigo});
        }
        // A service without points gets its own virtual point, so that it
        // can be recognised (a guard's default service needs one). Not while
        // another window of ours is in front of this one.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == this) {
            if (ValorUnico(db_, QStringLiteral("select count(*) from servicebuttons where service = ?"), {codigo}).toInt() == 0) {
                try {
                    // The number is derived from the service code, so BDesasignarClick() can
                    // recognise this point by the same sum.
                    Ejecutar(db_, QStringLiteral("insert into servicebuttons (service, button) values (?, ?)"),
                             {codigo, codigo + kDesplazamientoPuntoServicio});
                } catch (const ErrorBaseDatos&) {
                    // The service is stored all the same.
                }
            }
        }
        tr.confirmar();
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
    // The stored service's node shows what was stored, in place: the list
    // may be in the middle of moving to another node.
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = arbol->topLevelItem(i);
        // A new service's node still has code 0 and is found by its flag; a stored one is found by
        // its code.
        if ((eraNuevo && it->data(0, kRolServicioNuevo).toBool()) || (!eraNuevo && it->data(0, Qt::UserRole).toInt() == codigo)) {
            // Flag and code must be set before refrescarNodo(), which reads the code from the node
            // to query name, price and points.
            it->setData(0, kRolServicioNuevo, false);
            it->setData(0, Qt::UserRole, codigo);
            refrescarNodo(it);
        }
    }
    nuevo_ = false;
    modificado_ = false;
    actual_ = codigo;
    return true;
}

// Redraws one service node from the database, by the code the node carries, and builds its
// children anew. Pointers to the old children are invalid afterwards. If the service has no row,
// the text stays as it was.
void TFormServicios::refrescarNodo(QTreeWidgetItem* it)
{
    const QSignalBlocker bloqueo(arbol);
    const int codigo = it->data(0, Qt::UserRole).toInt();
    try {
        QSqlQuery s = Ejecutar(db_, QStringLiteral("select name, price\nfrom services\nwhere code = ?"), {codigo});
        if (Siguiente(s)) {
            it->setText(0, TextoNodoServicio(TextoBD(s.value(0)), s.value(1)));
            // The name without the price, for buscarChange() and the question in BEliminarClick().
            it->setData(0, Qt::UserRole + 10, TextoBD(s.value(0)));
        }
        s.finish();
        // takeChildren() hands the nodes over, so they are deleted here; otherwise the points
        // would appear twice after a refresh.
        qDeleteAll(it->takeChildren());
        QSqlQuery p = Ejecutar(db_, QStringLiteral("select button\nfrom servicebuttons\nwhere service = ?\norder by button"), {codigo});
        while (Siguiente(p)) {
            const qint64 b = p.value(0).toLongLong();
            auto* hijo = new QTreeWidgetItem(it);
            hijo->setText(0, QString::number(b) + (b > kPuntoVirtualMinimo ? QStringLiteral(" (punto virtual)") : QString()));
            hijo->setData(0, kRolPuntoServicio, b);
            hijo->setIcon(0, IconoCorteMaestros());
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormServicios:\r") + e.texto());
    }
}

// ---------------------------------------------------------------- actions

void TFormServicios::BNuevoClick()
{
    // A service with pending edits is stored first; an untouched new one stays.
    if (modificado_ && !Confirmar())
        return;
    if (nuevo_)
        return;   // an untouched new service is already there
    // Selecting the node must not run alCambiarNodo(), because nuevo_ is not set yet; the state is
    // set by hand below instead.
    const QSignalBlocker bloqueo(arbol);
    auto* it = new QTreeWidgetItem(arbol);
    it->setText(0, QStringLiteral("(nuevo)"));
    it->setData(0, Qt::UserRole, 0);
    it->setData(0, kRolServicioNuevo, true);
    it->setIcon(0, IconoTipoMaestros());
    arbol->setCurrentItem(it);
    nuevo_ = true;
    actual_ = 0;
    // Comes after nuevo_ and actual_, which it reads to decide that the fields stay blank.
    cargarServicio();
    nombre->setFocus();
}

void TFormServicios::BEliminarClick()
{
    // A service that was never stored has no rows to delete: its node and the typed text go
    // without a question, and Abrir() selects the first service.
    if (nuevo_) {
        descartarNuevo();
        Abrir();
        return;
    }
    if (actual_ <= 0)
        return;
    // The name is taken from the node, or from the parent when a point is selected, because the
    // field may hold an edit that is not stored.
    const QString nombreServicio = arbol->currentItem()
                                       ? (arbol->currentItem()->parent() ? arbol->currentItem()->parent() : arbol->currentItem())
                                             ->data(0, Qt::UserRole + 10)
                                             .toString()
                                       : nombre->text();
    if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea borrar el servicio \"%1\"?\rSerá eliminado de los contratos en los "
                                                     "que figure.\r\r¿Está seguro?"))
                           .arg(nombreServicio),
                       1, 3)
        != RespuestaMensaje::Si)
        return;
    const int codigo = actual_;
    try {
        Transaccion t(db_);
        // The contracts are collected before the delete; afterwards no line would tell which ones
        // had the service.
        QList<int> contratos;
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select distinct contract from contrdet where service = ?"), {codigo});
        while (Siguiente(q))
            contratos << q.value(0).toInt();
        q.finish();
        // The lines go with the service; each contract that had one keeps its
        // amount equal to the sum of the lines it still has.
        Ejecutar(db_, QStringLiteral("delete from contrdet where service = ?"), {codigo});
        // Rows that refer to the service go before the service itself. It all shares one
        // transaction with the recalculation, and confirmar() is reached only when every step
        // worked.
        Ejecutar(db_, QStringLiteral("delete from servicebuttons where service = ?"), {codigo});
        Ejecutar(db_, QStringLiteral("delete from services where code = ?"), {codigo});
        RecalcularImporteContratos(db_, contratos);
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    // Both are reset before Abrir(); with modificado_ still set, selecting the next node would try
    // to store the deleted service's edits.
    actual_ = 0;
    modificado_ = false;
    Abrir();
}

void TFormServicios::AsignarPunto(qint64 punto)
{
    // A point needs a stored service to refer to, so nothing happens for a new one.
    const int servicio = ServicioActual();
    if (servicio <= 0)
        return;
    try {
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("insert into servicebuttons (service, button) values (?, ?)"), {servicio, punto});
        t.confirmar();
    } catch (const ErrorBaseDatos&) {
        return;   // a point already there, or a lost connection: nothing stored
    }
    // Only the service's node is redrawn: edits in the fields stay pending.
    mostrarPuntos(servicio, punto);
}

void TFormServicios::BAsignarClick()
{
    // The assignment needs the service's code, so a new service is stored first. ServicioActual()
    // is tested afterwards because it is still 0 if nothing was stored. Edits of an existing
    // service stay pending.
    if (nuevo_ && !Confirmar())
        return;
    if (ServicioActual() <= 0)
        return;
    TFormNuevoPunto f(this);
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    qint64 punto = 0;
    if (!f.Numero(punto) || punto <= 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido realizar la asignación, número de punto / lector incorrecto")),
                       3, 0);
        return;
    }
    AsignarPunto(punto);
}

// Needs a point node to be selected. If the last point goes, the next save of the service can add
// the virtual one again, see guardarActual().
void TFormServicios::BDesasignarClick()
{
    const int servicio = ServicioActual();
    const qint64 punto = PuntoActual();
    if (servicio <= 0 || punto <= 0)
        return;
    if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Borrar la asignación del punto %1?")).arg(punto), 1, 3) != RespuestaMensaje::Si)
        return;
    // The point that guardarActual() gave the service, recognised by its number, needs a second
    // yes.
    if (punto == servicio + kDesplazamientoPuntoServicio
        && MostrarMensaje(TextoTraducido(QStringLiteral("No se recomienda eliminar los puntos virtuales asignados a los "
                                                        "servicios\r\r¿Está seguro?")),
                          1, 3)
               != RespuestaMensaje::Si)
        return;
    try {
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("delete from servicebuttons where service = ? and button = ?"), {servicio, punto});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    mostrarPuntos(servicio, 0);
}

void TFormServicios::mostrarPuntos(int servicio, qint64 punto)
{
    // Keeps alCambiarNodo() out of the moves below, so the fields and their pending edits are left
    // alone.
    const QSignalBlocker bloqueo(arbol);
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* t = arbol->topLevelItem(i);
        if (t->data(0, Qt::UserRole).toInt() != servicio || t->data(0, kRolServicioNuevo).toBool())
            continue;
        // The service node is made current before refrescarNodo() deletes the children, one of
        // which may be the current node.
        arbol->setCurrentItem(t);
        refrescarNodo(t);
        t->setExpanded(true);
        // With `punto` 0, as after an unassignment, the service node stays selected.
        for (int j = 0; punto > 0 && j < t->childCount(); ++j)
            if (t->child(j)->data(0, kRolPuntoServicio).toLongLong() == punto)
                arbol->setCurrentItem(t->child(j));
        return;
    }
}

// A point can be assigned from either kind of node, since a point node leads to its service; each
// delete action is limited to its own kind.
void TFormServicios::PrepararMenu(QTreeWidgetItem* nodo)
{
    if (!nodo)
        return;
    nodo->setExpanded(true);
    const bool esPunto = nodo->parent() != nullptr;
    accionAsignar->setEnabled(true);
    accionEliminarPunto->setEnabled(esPunto);
    accionEliminarServicio->setEnabled(!esPunto);
}

// Looks for the whole name, with matching case: typing "Ron" does not move to "Ronda", the full
// name does. The selection then passes through alCambiarNodo(), which stores pending edits first.
void TFormServicios::buscarChange()
{
    const QString texto = buscar->text();
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* t = arbol->topLevelItem(i);
        if (t->data(0, Qt::UserRole + 10).toString() == texto) {
            arbol->setCurrentItem(t);
            return;
        }
    }
}

void TFormServicios::BImprimirClick()
{
    if (Pendiente() && !Confirmar()) {
        // A service that cannot be stored is dropped before printing.
        if (nuevo_)
            descartarNuevo();
        // Cleared before Abrir(), which then reloads the stored values instead of trying to save
        // the refused ones again.
        modificado_ = false;
        Abrir();
    }
    try {
        // No preview is opened for an empty table.
        if (ValorUnico(db_, QStringLiteral("select count(*) from services")).toInt() < 1)
            return;
        // A local object is enough because the preview is modal: the report lives until the window
        // using its motor() is closed.
        Tqr_tiposServicios informe(db_, LogoInformes());
        MostrarVistaPreviaModal(informe.motor(), this);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormServicios.BImprimirClick:\r") + e.texto());
    }
}

// Asks just when there are edits; an untouched new service is dropped without a question, as it
// has no row.
void TFormServicios::BSalirClick()
{
    if (modificado_
        && MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea salir sin guardar los cambios realizados?")), 2, 1)
               != RespuestaMensaje::Si)
        return;
    modificado_ = false;
    nuevo_ = false;
    reject();
}

void TFormServicios::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // showEvent() can come more than once for the same dialog; the help is offered the first time.
    if (ayudaMostrada_)
        return;
    ayudaMostrada_ = true;
    // The delay lets the window appear before the help covers it. With `this` as context, the call
    // is dropped if the dialog is destroyed first.
    if (mostrarAyuda_)
        QTimer::singleShot(500, this, [this] { MostrarAyudaInicial(); });
}

// Unlike the "Info" button, this shows the noMostrar box. Its answer is kept in mostrarAyuda_ and
// reaches the settings when done() runs.
void TFormServicios::MostrarAyudaInicial()
{
    TFormInfoServDef f(this);
    f.noMostrar->show();
    ServicioDialogos::actual().ejecutar(f);
    mostrarAyuda_ = !f.noMostrar->isChecked();
}

// Runs on accept and reject alike, so position and help choice are stored however the dialog ends.
// Service data is not saved here.
void TFormServicios::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionServicios);
    ini.escribirBool(kSeccionServicios, kClaveAyudaServicios, mostrarAyuda_);
    ini.guardar();
    QDialog::done(r);
}

void AbrirVentanaServicios(QWidget* owner)
{
    TFormServicios f(ConexionPrincipal(), owner);
    ServicioDialogos::actual().ejecutar(f);
}
