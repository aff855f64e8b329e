/*
 * Shows the points and readers assigned to one client in a left-hand tree and, for the row
 * selected there, everybody who has held that same point or reader in a right-hand tree.
 * MostrarCliente sets the client, loads the left tree through cargarAsignaciones, which in turn
 * loads the right one through cargarHistorico, and then MostrarAsignacionActual shows today's
 * assignment. Creating and deleting write to the assigns table and then run the same loads again,
 * so the trees come from the database and not from edits in memory. The numbers and dates needed
 * later travel in the items' data roles, not in their text.
 */
#include "kormant/masterdata/pagina_asignaciones.h"

#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "platform/dialogos.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QStyle>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Holds the registered dialog function, empty until RegistrarDialogoNuevaAsignacion fills it.
// Being a local static it is built on the first call, so registering can come at any moment of the
// start-up.
TDialogoNuevaAsignacion& DialogoAsignacionPagina()
{
    static TDialogoNuevaAsignacion d;
    return d;
}

// Numbers above this get the virtual mark in TextoAsignacion: 1000001 does, 1000000 itself does
// not.
constexpr qint64 kVirtualPaginaAsig = 1000000;
// The first three roles are set on the left tree's items and the two Hco ones on the right tree's.
// BorrarAsignacion builds its delete from the first three, so they must hold the values as read
// from the row.
constexpr int kRolDtiniAsig = Qt::UserRole;
constexpr int kRolPuntoAsig = Qt::UserRole + 1;
constexpr int kRolLectorAsig = Qt::UserRole + 2;
constexpr int kRolClienteHcoAsig = Qt::UserRole + 3;
constexpr int kRolOperarioHcoAsig = Qt::UserRole + 4;

QString FechaPaginaAsig(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// The capital is put on after translating, so the translation table needs only the lower-case
// phrase. An empty translation is returned as it is, since at(0) needs at least one character.
QString DesdeElDiaAsig()
{
    QString t = TextoTraducido(QStringLiteral("desde el día"));
    if (!t.isEmpty())
        t[0] = t.at(0).toUpper();
    return t;
}

QPushButton* BotonPaginaAsig(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    // Inside a QDialog push buttons are auto-default, and Enter typed in another field could press
    // one of these.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Registering again replaces the earlier function. NuevaAsignacion looks it up at each use, so
// pages already open see the change.
void RegistrarDialogoNuevaAsignacion(TDialogoNuevaAsignacion dialogo) { DialogoAsignacionPagina() = std::move(dialogo); }
bool DialogoNuevaAsignacionRegistrado() { return bool(DialogoAsignacionPagina()); }

TPaginaAsignaciones::TPaginaAsignaciones(QSqlDatabase db, QWidget* parent) : QWidget(parent), db_(db)
{
    setObjectName(QStringLiteral("pagina_asignaciones"));
    auto* raiz = new QVBoxLayout(this);
    auto* barra = new QHBoxLayout;
    nueva_asignacion = BotonPaginaAsig(this, "nueva_asignacion", QStringLiteral("Nueva"));
    borrar_asignacion = BotonPaginaAsig(this, "borrar_asignacion", QStringLiteral("Eliminar"));
    editar_asignacion = BotonPaginaAsig(this, "editar_asignacion", QStringLiteral("Editar"));
    barra->addWidget(nueva_asignacion);
    barra->addWidget(borrar_asignacion);
    barra->addWidget(editar_asignacion);
    barra->addStretch(1);
    imagen_asig = new QLabel(this);
    imagen_asig->setObjectName(QStringLiteral("imagen_asig"));
    numero_asig = new QLabel(this);
    numero_asig->setObjectName(QStringLiteral("numero_asig"));
    barra->addWidget(imagen_asig);
    barra->addWidget(numero_asig);
    raiz->addLayout(barra);
    auto* listas = new QHBoxLayout;
    auto* izq = new QVBoxLayout;
    izq->addWidget(new QLabel(QStringLiteral("Historico de asignaciones del cliente"), this));
    arbol_asignaciones = new QTreeWidget(this);
    arbol_asignaciones->setObjectName(QStringLiteral("arbol_asignaciones"));
    arbol_asignaciones->setHeaderHidden(true);
    arbol_asignaciones->setRootIsDecorated(false);
    izq->addWidget(arbol_asignaciones, 1);
    auto* der = new QVBoxLayout;
    Label_hco_asign = new QLabel(this);
    Label_hco_asign->setObjectName(QStringLiteral("Label_hco_asign"));
    der->addWidget(Label_hco_asign);
    arbol_asignaciones_puntolector = new QTreeWidget(this);
    arbol_asignaciones_puntolector->setObjectName(QStringLiteral("arbol_asignaciones_puntolector"));
    arbol_asignaciones_puntolector->setHeaderHidden(true);
    arbol_asignaciones_puntolector->setRootIsDecorated(false);
    der->addWidget(arbol_asignaciones_puntolector, 1);
    listas->addLayout(izq, 1);
    listas->addLayout(der, 1);
    raiz->addLayout(listas, 1);

    connect(nueva_asignacion, &QPushButton::clicked, this, [this] { NuevaAsignacion(); });
    connect(borrar_asignacion, &QPushButton::clicked, this, [this] { BorrarAsignacion(); });
    connect(editar_asignacion, &QPushButton::clicked, this, [this] { EditarAsignacion(); });
    connect(arbol_asignaciones, &QTreeWidget::itemDoubleClicked, this, [this] { EditarAsignacion(); });
    // Moving through the left tree reloads the right one. cargarAsignaciones blocks this signal
    // while it refills the tree and calls cargarHistorico itself.
    connect(arbol_asignaciones, &QTreeWidget::currentItemChanged, this, [this] { cargarHistorico(); });
    connect(arbol_asignaciones_puntolector, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* it) { HistoricoDobleClick(it); });
    // With no row yet this only writes the general heading; the client comes later through
    // MostrarCliente.
    cargarHistorico();
}

TPaginaAsignaciones::~TPaginaAsignaciones() = default;

// The point wins when both numbers are set, and with neither the text ends after the date.
// Untranslated, point 1000001 starting tomorrow gives "Desde el día ..., Punto: 1000001 (Virtual -
// Pres. Activa) [futura]". A start equal to `hoy` is not future.
QString TPaginaAsignaciones::TextoAsignacion(const QDate& desde, qint64 punto, qint64 lector, const QDate& hoy)
{
    QString t = DesdeElDiaAsig() + QLatin1Char(' ') + FechaPaginaAsig(desde) + QStringLiteral(", ");
    qint64 numero = 0;
    if (punto > 0) {
        t += TextoTraducido(QStringLiteral("Punto")) + QStringLiteral(": ") + QString::number(punto);
        numero = punto;
    } else if (lector > 0) {
        t += TextoTraducido(QStringLiteral("Lector")) + QStringLiteral(": ") + QString::number(lector);
        numero = lector;
    }
    if (numero > kVirtualPaginaAsig)
        t += TextoTraducido(QStringLiteral(" (Virtual - Pres. Activa)"));
    if (desde > hoy)
        t += TextoTraducido(QStringLiteral(" [futura]"));
    return t;
}

// A client code above 0 decides for the client's name; otherwise the row is taken as an
// operator's. cargarHistorico picks its icon by the same test, so the two must change together.
QString TPaginaAsignaciones::TextoHistorico(const QDate& desde, int cliente, const QString& nombreCliente,
                                            const QString& nombreOperario)
{
    return DesdeElDiaAsig() + QLatin1Char(' ') + FechaPaginaAsig(desde) + QStringLiteral(": ")
           + (cliente > 0 ? TextoTraducido(QStringLiteral("Cliente")) + QStringLiteral(": ") + nombreCliente
                          : TextoTraducido(QStringLiteral("Operario")) + QStringLiteral(": ") + nombreOperario);
}

void TPaginaAsignaciones::MostrarCliente(int codigo)
{
    // 0 stands for no client: both trees are then left empty, the current assignment is blank, and
    // creating or deleting does nothing.
    cliente_ = codigo > 0 ? codigo : 0;
    cargarAsignaciones(0);
    MostrarAsignacionActual();
}

// A failed read gives an empty name without a message. The name goes only into the dialog's
// request and the log text, never into a key.
QString TPaginaAsignaciones::nombreCliente()
{
    try {
        return TextoBD(ValorUnico(db_, QStringLiteral("select name from clients where code = ?"), {cliente_}));
    } catch (const ErrorBaseDatos&) {
        return {};
    }
}

// A failed read answers false, so the caller goes on as with an active client.
bool TPaginaAsignaciones::clienteDeBaja()
{
    try {
        return BooleanoBD(ValorUnico(db_, QStringLiteral("select disabled from clients where code = ?"), {cliente_}));
    } catch (const ErrorBaseDatos&) {
        return false;
    }
}

// Refills the left tree, newest start first, and selects the row at `elegirFila`, or the nearest
// one there is. Every item of both trees is destroyed here, so callers must take what they need
// from an item before calling.
void TPaginaAsignaciones::cargarAsignaciones(int elegirFila)
{
    // Without the blocker, clear and setCurrentItem would each fire currentItemChanged and run the
    // history query for selections that are only passing.
    const QSignalBlocker b(arbol_asignaciones);
    arbol_asignaciones->clear();
    if (cliente_ > 0) {
        try {
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select *\nfrom assigns\nwhere client = ?\nand client > 0\n"
                                                       "and (button > 0 or reader > 0)\norder by dtini desc"),
                                   {cliente_});
            // Taken once, so that all the rows are judged future or not against the same day, even
            // if the load runs over midnight.
            const QDate hoy = QDate::currentDate();
            while (Siguiente(q)) {
                const QDate desde = q.value(QStringLiteral("dtini")).toDate();
                const qint64 punto = q.value(QStringLiteral("button")).toLongLong();
                const qint64 lector = q.value(QStringLiteral("reader")).toLongLong();
                auto* it = new QTreeWidgetItem(arbol_asignaciones);
                it->setText(0, TextoAsignacion(desde, punto, lector, hoy));
                it->setIcon(0, style()->standardIcon(punto > 0 ? QStyle::SP_DialogYesButton : QStyle::SP_DriveHDIcon));
                it->setData(0, kRolDtiniAsig, desde);
                it->setData(0, kRolPuntoAsig, punto);
                it->setData(0, kRolLectorAsig, lector);
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en qAsignaciones:\r") + e.texto());
        }
    }
    const int n = arbol_asignaciones->topLevelItemCount();
    // qBound keeps the selection near a deleted row: after deleting the last of three rows,
    // elegirFila is 2 and n is 2, so row 1 is selected.
    if (n > 0)
        arbol_asignaciones->setCurrentItem(arbol_asignaciones->topLevelItem(qBound(0, elegirFila, n - 1)));
    // The signal is still blocked, so the right tree is loaded by hand; this also clears it when
    // the client has no assignments.
    cargarHistorico();
}

// Lists the clients and operators that have held the selected row's point or reader, newest first.
// With no row selected it leaves the tree empty and the heading general.
void TPaginaAsignaciones::cargarHistorico()
{
    arbol_asignaciones_puntolector->clear();
    QTreeWidgetItem* sel = arbol_asignaciones->currentItem();
    const qint64 punto = sel ? sel->data(0, kRolPuntoAsig).toLongLong() : 0;
    const qint64 lector = sel ? sel->data(0, kRolLectorAsig).toLongLong() : 0;
    const QString clase = punto > 0 ? TextoTraducido(QStringLiteral("punto")) : (lector > 0 ? TextoTraducido(QStringLiteral("lector")) : QString());
    const QString numero = punto > 0 ? QString::number(punto) : (lector > 0 ? QString::number(lector) : QString());
    // Without an assignment there is nothing to name: the heading stands alone.
    Label_hco_asign->setText(numero.isEmpty() ? TextoTraducido(QStringLiteral(" Histórico de asignaciones")) + QLatin1Char(':')
                                              : TextoTraducido(QStringLiteral(" Histórico de asignaciones del ")) + clase
                                                    + QLatin1Char(' ') + numero + QLatin1Char(':'));
    if (!sel)
        return;
    try {
        // Both numbers must match, the unused one being 0: for point 25 the search is reader 0 and
        // button 25. The left joins keep a row whose client or operator is not found, as each row
        // normally has only one of them. The values are read below by position, so the order of
        // the selected columns matters.
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select a.dtini, a.client, a.worker,\nc.name as clientname, c.disabled as clientdisabled,\n"
                                                   "w.name as workername, w.disabled as workerdisabled\nfrom assigns a\n"
                                                   "left join clients c on a.client = c.code\nleft join workers w on a.worker = w.code\n"
                                                   "where a.reader = ?\nand a.button = ?\nand (client > 0 or worker > 0)\norder by dtini desc"),
                               {lector, punto});
        while (Siguiente(q)) {
            const int cliente = q.value(1).toInt();
            const int operario = q.value(2).toInt();
            auto* it = new QTreeWidgetItem(arbol_asignaciones_puntolector);
            it->setText(0, TextoHistorico(q.value(0).toDate(), cliente, TextoBD(q.value(3)), TextoBD(q.value(5))));
            // The disabled flag comes from the side the row belongs to, and its icon takes the
            // place of the client's or operator's.
            const bool baja = cliente > 0 ? BooleanoBD(q.value(4)) : BooleanoBD(q.value(6));
            it->setIcon(0, style()->standardIcon(baja ? QStyle::SP_DialogCancelButton
                                                      : (cliente > 0 ? QStyle::SP_ComputerIcon : QStyle::SP_DirHomeIcon)));
            it->setData(0, kRolClienteHcoAsig, cliente);
            it->setData(0, kRolOperarioHcoAsig, operario);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qAsignacionesPuntoLector:\r") + e.texto());
    }
}

// Shows the assignment in force today, which need not be the left tree's first row: that one may
// start in the future. It asks the database with the server's current_date instead of looking
// through the tree.
void TPaginaAsignaciones::MostrarAsignacionActual()
{
    imagen_asig->clear();
    numero_asig->clear();
    if (cliente_ <= 0)
        return;
    qint64 punto = 0, lector = 0;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select reader, button from assignsclientdate (?, current_date)"), {cliente_});
        // No row leaves both numbers at 0, which ends in the warning icon and "No" below.
        if (Siguiente(q)) {
            lector = q.value(0).toLongLong();
            punto = q.value(1).toLongLong();
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en MostrarAsignacionActual:\r") + e.texto());
    }
    if (punto > 0) {
        imagen_asig->setPixmap(style()->standardIcon(QStyle::SP_DialogYesButton).pixmap(16, 16));
        numero_asig->setText(QString::number(punto));
    } else if (lector > 0) {
        imagen_asig->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(16, 16));
        numero_asig->setText(QString::number(lector));
    } else {
        imagen_asig->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
        numero_asig->setText(QStringLiteral("No"));
    }
}

// Asked before creating and before deleting; looking at the lists does not need this right.
bool TPaginaAsignaciones::puedeAsignar() { return ComprobarDerecho(QStringLiteral("check_op_asignaciones")); }

// Goes through the right, the client's state, the dialog and the shared check before it inserts. A
// dialog cancelled or a number refused writes nothing, and only the current assignment is read
// again.
void TPaginaAsignaciones::NuevaAsignacion()
{
    if (!puedeAsignar() || cliente_ <= 0)
        return;
    if (clienteDeBaja()) {
        // The %s is replaced after translating, so translations must keep the placeholder.
        MostrarMensaje(TextoTraducido(QStringLiteral("El %s ha sido dado de baja")).replace(QStringLiteral("%s"), QStringLiteral("cliente")),
                       1, 0);
        return;
    }
    if (!DialogoAsignacionPagina()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No disponible todavía")), 0, 0);
        return;
    }
    PeticionNuevaAsignacion p;
    p.nombre = nombreCliente();
    QTreeWidgetItem* sel = arbol_asignaciones->currentItem();
    // The dialog starts on the kind of the selected row: a reader only if the row has a reader and
    // no point. With nothing selected it starts on a point.
    p.lector = sel && sel->data(0, kRolPuntoAsig).toLongLong() <= 0 && sel->data(0, kRolLectorAsig).toLongLong() > 0;
    p.fecha = QDate::currentDate();
    // The dialog writes its answer into `p`, so the number and date are tested after the call, and
    // `lector` is read again from `p` further down.
    if (DialogoAsignacionPagina()(p) && p.numero > 0 && p.fecha.isValid()) {
        // The shared check refuses points bound to a service or a cut and
        // asks before a number that belongs to somebody on that day.
        const bool rechazado = p.lector ? ComprobarAsignacionLector(int(p.numero), p.fecha) : ComprobarAsignacionPunto(p.numero, p.fecha);
        if (!rechazado) {
            // The callback is optional; a page without one counts as not inserting. While the
            // client's record is being inserted no log entry is written.
            const bool insertando = clienteInsertandose && clienteInsertandose();
            if (!insertando) {
                GuardarRegistroCliente(QStringLiteral("Asignado: ") + QString::number(cliente_) + QStringLiteral(" - ") + p.nombre
                                       + (p.lector ? QStringLiteral(". Lector: ") : QStringLiteral(". Punto: "))
                                       + QString::number(p.numero) + QStringLiteral(" desde ") + FechaPaginaAsig(p.fecha));
            }
            try {
                Transaccion t(db_);
                // Exactly one of the two numbers is stored and the other is 0: reader 7 gives
                // reader 7 and button 0. The history query and the delete both compare the pair
                // and rely on that 0.
                Ejecutar(db_, QStringLiteral("insert into assigns (client, dtini, reader, button) values (?, ?, ?, ?)"),
                         {cliente_, p.fecha, p.lector ? p.numero : 0, p.lector ? 0 : p.numero});
                t.confirmar();
            } catch (const ErrorBaseDatos& e) {
                MostrarMensaje(e.texto(), 3, 0);
            }
            // Runs after a failed insert too, so the tree shows what the table holds. Row 0 is the
            // latest start, which is not the new row if that was given an earlier date.
            cargarAsignaciones(0);
        }
    }
    MostrarAsignacionActual();
}

// Deletes the selected assignment after a warning, then reloads both trees and the current
// assignment.
void TPaginaAsignaciones::BorrarAsignacion()
{
    if (!puedeAsignar() || cliente_ <= 0)
        return;
    if (clienteDeBaja())
        MostrarMensaje(TextoTraducido(QStringLiteral("El %s ha sido dado de baja")).replace(QStringLiteral("%s"), QStringLiteral("cliente")),
                       1, 0);
    QTreeWidgetItem* sel = arbol_asignaciones->currentItem();
    if (!sel)
        return;
    if (MostrarMensaje(TextoTraducido(QStringLiteral(
                           "No es recomendable borrar las asignaciones, ya que entonces el sistema no podrá determinar\ra quién "
                           "pertenece un punto ó lector en cada fecha.\r\rSi un punto/lector cambia de manos, deberá dar de alta "
                           "la nueva asignación sin borrar la anterior,\rpara poder diferenciar los distintos propietarios según "
                           "corresponda al día.\r\r¿Está seguro de que desea borrar la asignación?")),
                       1, 1)
        != RespuestaMensaje::Si)
        return;
    // Copied out of the item now, because cargarAsignaciones destroys it; `fila` lets the
    // selection stay at the same place afterwards.
    const QDate desde = sel->data(0, kRolDtiniAsig).toDate();
    const qint64 punto = sel->data(0, kRolPuntoAsig).toLongLong();
    const qint64 lector = sel->data(0, kRolLectorAsig).toLongLong();
    const int fila = arbol_asignaciones->indexOfTopLevelItem(sel);
    if (!(clienteInsertandose && clienteInsertandose()))
        GuardarRegistroCliente(QStringLiteral("Desasignado: ") + QString::number(cliente_) + QStringLiteral(" - ") + nombreCliente()
                               + (punto > 0 ? QStringLiteral(". Punto: ") + QString::number(punto)
                                            : QStringLiteral(". Lector: ") + QString::number(lector))
                               + QStringLiteral(" desde ") + FechaPaginaAsig(desde));
    try {
        Transaccion t(db_);
        // The row is found by its four values and not by a code of its own, so rows equal in all
        // four would go together.
        Ejecutar(db_, QStringLiteral("delete from assigns\nwhere client = ? and reader = ? and button = ? and dtini = ?"),
                 {cliente_, lector, punto, desde});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
    }
    cargarAsignaciones(fila);
    MostrarAsignacionActual();
}

// Changes nothing: the button and a double click on the left tree both end in this explanation,
// that a change of hands is entered as a new assignment with its own start date.
void TPaginaAsignaciones::EditarAsignacion()
{
    MostrarMensaje(TextoTraducido(QStringLiteral("No se permite editar las asignaciones.\r\rSi desea asignar un nuevo punto o lector a "
                                                 "este %s, deberá crear una\rnueva asignación a partir de la fecha correspondiente, "
                                                 "dejando la anterior\rasignación para que el sistema sea capaz de atribuir "
                                                 "correctamente el trabajo\ren cada periodo."))
                       .replace(QStringLiteral("%s"), QStringLiteral("Cliente")),
                   0, 0);
}

// A client's row moves the window to that client, unless it is the one already shown; an
// operator's row opens the operator's record.
void TPaginaAsignaciones::HistoricoDobleClick(QTreeWidgetItem* nodo)
{
    if (!nodo)
        return;
    // Both codes are read before anything else runs, since the reload at the end destroys `nodo`.
    const int cliente = nodo->data(0, kRolClienteHcoAsig).toInt();
    const int operario = nodo->data(0, kRolOperarioHcoAsig).toInt();
    if (cliente > 0) {
        if (cliente != cliente_ && moverACliente)
            moverACliente(cliente);
        return;
    }
    if (operario <= 0)
        return;
    const int fila = arbol_asignaciones->currentItem() ? arbol_asignaciones->indexOfTopLevelItem(arbol_asignaciones->currentItem()) : 0;
    // The operator's name and disabled state appear in the history, so the trees are read again
    // afterwards, with the same row selected.
    AbrirFichaOperario(operario, VarianteFichaOperario::SoloConOperario, window());
    cargarAsignaciones(fila);
    MostrarAsignacionActual();
}

// Hands the clients window a function that builds this page, so the page reaches the window only
// through the two callbacks and the signals connected here.
void RegistrarPaginaAsignaciones()
{
    RegistrarPaginaAsignacionesClientes([](TFormClientes* f) -> QWidget* {
        auto* p = new TPaginaAsignaciones(ConexionPrincipal(), f);
        p->clienteInsertandose = [f] { return f->Estado() == TFormClientes::EstadoRegistro::Insercion; };
        p->moverACliente = [f](int cliente) { return f->MoverACliente(cliente); };
        // The page follows the window's current client once the window has
        // taken it in.
        const auto seguir = [f, p] {
            // The zero timer waits for the next turn of the event loop, and the state and client
            // are read then, not when the signal came. With `p` as context the call is dropped if
            // the page is destroyed first. A record being inserted is shown as client 0, an empty
            // page.
            QTimer::singleShot(0, p, [f, p] { p->MostrarCliente(f->Estado() == TFormClientes::EstadoRegistro::Insercion ? 0 : f->ClienteActual()); });
        };
        // A new current client, and the page coming to the front, refresh it.
        if (f->lista && f->lista->selectionModel())
            QObject::connect(f->lista->selectionModel(), &QItemSelectionModel::currentChanged, p, seguir);
        if (f->paginas_ficha)
            QObject::connect(f->paginas_ficha, &QTabWidget::currentChanged, p, seguir);
        // The connections tell only of later changes, so the client already current is loaded by
        // this first call.
        seguir();
        return p;
    });
}
