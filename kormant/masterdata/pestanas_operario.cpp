/*
 * Builds and runs the pages below the guard's card: points and readers assigned, fingerprint
 * codes, shifts and contracted services, plus an assistant that gives one shift to several guards
 * at once. The page builders create the widgets and connect their signals; the loaders refill the
 * trees from the database for the guard the window is showing and keep the row keys as item data,
 * which the button handlers read back to write, open or reselect rows. After a write the tree is
 * loaded again from the database instead of being patched by hand. The history of a point or
 * reader and the detail of a shift follow the current row of their parent tree. The dialog for new
 * assignments comes from outside and has to be registered before NuevaAsignacion can use it.
 */
#include "kormant/masterdata/pestanas_operario.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/dialogos_turnos.h"
#include "kormant/masterdata/form_clientes.h"
#include "kormant/masterdata/form_contrato.h"
#include "kormant/masterdata/form_filtro_seguimiento.h"
#include "kormant/masterdata/form_nueva_huella.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/form_prev_contratos.h"
#include "kormant/masterdata/form_reasigna_serv_oper.h"
#include "kormant/masterdata/form_turnos.h"
#include "kormant/masterdata/informes_operarios.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Section of the program's ini file under which the assistant keeps its date. CrearPaginaAsistente
// reads it and the dateChanged handler writes it, so both have to use this same name.
const QString kSeccionPestanasOp = QStringLiteral("FormOperarios");
const QString kGuardarPrimeroOp = QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\".");
const QString kAsignacionHecha = QStringLiteral("La asignación se ha realizado correctamente.");

// Item data of the lists.
constexpr int kRolDtiniOp = Qt::UserRole;
// The role names fit the assignments tree. Other trees reuse the numbers for other data: the
// fingerprint list keeps the user code under kRolPuntoOp, and the shift list keeps its alarm
// switch and hour limits under kRolPuntoOp, kRolLectorOp and kRolClienteOp. Which meaning holds
// depends on the tree the item came from.
constexpr int kRolPuntoOp = Qt::UserRole + 1;
constexpr int kRolLectorOp = Qt::UserRole + 2;
constexpr int kRolClienteOp = Qt::UserRole + 3;
constexpr int kRolOperarioOp = Qt::UserRole + 4;
constexpr int kRolTurnoOp = Qt::UserRole + 5;
constexpr int kRolContratoOp = Qt::UserRole + 6;
constexpr int kRolServicioOp = Qt::UserRole + 7;
constexpr int kRolProveedorOp = Qt::UserRole + 8;

// Holds the one registered dialog callback. As a static inside a function it is constructed on
// first use, so a registration made during start-up from another source file cannot reach it
// before it exists.
TDialogoNuevaAsignacion& DialogoAsignacionOp()
{
    static TDialogoNuevaAsignacion d;
    return d;
}

// One change of an assignment or a fingerprint in its own transaction; a
// database refusal is shown to the operator, who sees the list reloaded as
// it stands.
void EscribirPestanaOp(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    try {
        Transaccion t(db);
        Ejecutar(db, sql, valores);
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
    }
}

// Turns off autoDefault because Qt switches it on for push buttons inside a QDialog, where Enter
// typed in a field could then press one of these buttons. The object name given here matches the
// member that holds the button.
QPushButton* BotonPestanaOp(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setAutoDefault(false);
    return b;
}

// Makes a flat list out of a tree widget: no header and no expand arrows at the top level. A tree
// whose rows have children to unfold needs the arrows, which is why the assistant's shift history
// is created without this helper.
QTreeWidget* ArbolPestanaOp(QWidget* padre, const char* nombre)
{
    auto* a = new QTreeWidget(padre);
    a->setObjectName(QString::fromLatin1(nombre));
    a->setHeaderHidden(true);
    a->setRootIsDecorated(false);
    return a;
}

// Translates first and capitalises afterwards, so the capital lands on the translated text: "desde
// el día" gives "Desde el día". An empty translation is returned as it is, because reading its
// first character would be out of range.
QString DesdeElDiaOp()
{
    QString t = TextoTraducido(QStringLiteral("desde el día"));
    if (!t.isEmpty())
        t[0] = t.at(0).toUpper();
    return t;
}

QString FechaOp(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

const QString kDadoDeBajaOp = QStringLiteral("El %1 ha sido dado de baja").arg(QStringLiteral("operario"));

}  // namespace

// Replaces whatever dialog was registered before. The callback receives the request prefilled by
// NuevaAsignacion, completes it in place and returns true when the user accepts.
void RegistrarDialogoAsignacionOperario(TDialogoNuevaAsignacion dialogo) { DialogoAsignacionOp() = std::move(dialogo); }
bool DialogoAsignacionOperarioRegistrado() { return bool(DialogoAsignacionOp()); }

// The window is also the QObject parent, so this object is destroyed with it and v_ stays valid
// for as long as the handlers can run.
TPestanasOperario::TPestanasOperario(TFormOperarios* ventana, QSqlDatabase db) : QObject(ventana), v_(ventana), db_(db) {}

// Asks the window each time instead of keeping a copy, so a handler works on the guard shown at
// that moment. Callers take zero or a negative code as "no guard".
int TPestanasOperario::operario() const { return v_->OperarioActual(); }

QString TPestanasOperario::nombreOperario() const
{
    const FilaOperario* f = v_->FilaActual();
    return f ? f->name : QString();
}

// A card still being inserted has no stored row for an assignment, fingerprint or shift to refer
// to, so the user is asked to confirm it first. Callers test beforehand for "no guard and not
// inserting" and leave silently in that case, so the message appears just for an unsaved new card.
bool TPestanasOperario::operarioGuardado()
{
    if (v_->Estado() == TFormOperarios::EstadoRegistro::Insercion) {
        MostrarMensaje(kGuardarPrimeroOp, 0, 0);
        return false;
    }
    return operario() > 0;
}

// Warns that the guard is disabled and reports it. NuevaAsignacion stops on true; the other
// handlers here ignore the result, so for them it is a notice and the operation goes on.
bool TPestanasOperario::avisoBaja()
{
    const FilaOperario* f = v_->FilaActual();
    if (f && f->disabled) {
        MostrarMensaje(kDadoDeBajaOp, 1, 0);
        return true;
    }
    return false;
}

// Reloads the four lists that depend on the current guard. Each loader returns at once while its
// tree is still null, so this may be called before the pages have been created. The assistant is
// left out because its lists cover all guards and are filled by EntrarAsistente.
void TPestanasOperario::Actualizar()
{
    cargarAsignaciones();
    cargarHuellas();
    cargarTurnos();
    cargarServicios();
}

// ================================================================ assignments

QWidget* TPestanasOperario::CrearPaginaAsignaciones(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_asignaciones"));
    auto* v = new QVBoxLayout(w);
    auto* barra = new QHBoxLayout;
    BNuevaAsig = BotonPestanaOp(w, "BNuevaAsig", QStringLiteral("Nueva"));
    BEditarAsig = BotonPestanaOp(w, "BEditarAsig", QStringLiteral("Editar"));
    BEliminarAsig = BotonPestanaOp(w, "BEliminarAsig", QStringLiteral("Eliminar"));
    for (QPushButton* b : {BNuevaAsig, BEditarAsig, BEliminarAsig})
        barra->addWidget(b);
    barra->addStretch(1);
    check_virtuales = new QCheckBox(QStringLiteral("Mostrar asignaciones virtuales"), w);
    check_virtuales->setObjectName(QStringLiteral("check_virtuales"));
    check_virtuales->hide();
    barra->addWidget(check_virtuales);
    v->addLayout(barra);
    arbol_asignaciones = ArbolPestanaOp(w, "arbol_asignaciones");
    v->addWidget(arbol_asignaciones, 1);
    Label_historico = new QLabel(w);
    Label_historico->setObjectName(QStringLiteral("Label_historico"));
    v->addWidget(Label_historico);
    arbol_historico = ArbolPestanaOp(w, "arbol_historico");
    v->addWidget(arbol_historico, 1);
    connect(BNuevaAsig, &QPushButton::clicked, this, [this] { NuevaAsignacion(); });
    connect(BEditarAsig, &QPushButton::clicked, this, [this] { EditarAsignacion(); });
    connect(BEliminarAsig, &QPushButton::clicked, this, [this] { EliminarAsignacion(); });
    // The lower tree follows the current row of the upper one. cargarAsignaciones blocks this
    // signal while it refills the upper tree and calls cargarHistorico itself at the end.
    connect(arbol_asignaciones, &QTreeWidget::currentItemChanged, this, [this] { cargarHistorico(); });
    connect(arbol_historico, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* it) { HistoricoDobleClick(it); });
    return w;
}

// Words one row of the assignments tree. A positive `punto` wins over the reader, and the number's
// size tells the kind: 45 gives "Punto: 45", 300045 adds "(Virtual - Huella)" and 1000045 adds
// "(Virtual - Pres. Activa)". The limits themselves are excluded, so 100000 is still a plain point
// and 999999 still a fingerprint one. A reader is virtual from 1000001 up.
QString TPestanasOperario::TextoAsignacionOperario(const QDate& desde, qint64 punto, qint64 lector, const QDateTime& ahora)
{
    QString t = DesdeElDiaOp() + QLatin1Char(' ') + FechaOp(desde) + QStringLiteral(", ");
    if (punto > 0) {
        t += QStringLiteral("Punto") + QStringLiteral(": ") + QString::number(punto);
        if (punto > 100000)
            t += QStringLiteral(" (Virtual") + (punto > 999999 ? QStringLiteral(" - Pres. Activa") : QStringLiteral(" - Huella"))
               + QStringLiteral(")");
    } else {
        t += QStringLiteral("Lector") + QStringLiteral(": ") + QString::number(lector);
        if (lector > 1000000)
            t += QStringLiteral(" (Virtual - Pres. Activa)");
    }
    // Marks an assignment whose start is still ahead of `ahora`. The caller passes the moment in,
    // so the rows of one load are all judged against the same instant.
    if (FechaHora(desde) > ahora)
        t += QStringLiteral(" [futura]");
    return t;
}

void TPestanasOperario::cargarAsignaciones()
{
    if (!arbol_asignaciones)
        return;
    // Clearing the tree and setting its current row would each emit currentItemChanged and query
    // the history for rows in transit. With the signals blocked the history is loaded once, by the
    // explicit call at the end, which also covers the case of an empty list.
    const QSignalBlocker b(arbol_asignaciones);
    arbol_asignaciones->clear();
    const int codigo = operario();
    // A valid `ahoraFijo` takes the place of the clock, which makes the "[futura]" mark
    // independent of the real time.
    const QDateTime ahora = ahoraFijo.isValid() ? ahoraFijo : QDateTime::currentDateTime();
    if (codigo > 0) {
        try {
            // Rows without a point and without a reader are left out, as they would have nothing
            // to name. Newest first matters beyond the display: the first row becomes the current
            // one below, so the latest assignment, possibly a future one, is what the history and
            // NuevaAsignacion start from.
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select *\nfrom assigns\nwhere worker = ?\nand worker > 0\n"
                                                       "and (button > 0 or reader > 0)\norder by dtini desc"),
                                   {codigo});
            while (Siguiente(q)) {
                const QDate desde = q.value(QStringLiteral("dtini")).toDate();
                const qint64 punto = q.value(QStringLiteral("button")).toLongLong();
                const qint64 lector = q.value(QStringLiteral("reader")).toLongLong();
                auto* it = new QTreeWidgetItem(arbol_asignaciones, QStringList{TextoAsignacionOperario(desde, punto, lector, ahora)});
                // Start date, point and reader are kept exactly as read, because
                // EliminarAsignacion uses them to find the row to delete. The text of the item is
                // for display alone.
                it->setData(0, kRolDtiniOp, desde);
                it->setData(0, kRolPuntoOp, punto);
                it->setData(0, kRolLectorOp, lector);
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en qAsignaciones:\r") + e.texto());
        }
    }
    if (arbol_asignaciones->topLevelItemCount() > 0)
        arbol_asignaciones->setCurrentItem(arbol_asignaciones->topLevelItem(0));
    cargarHistorico();
}

// Lists who has held the point or reader of the selected assignment, newest first, whether clients
// or guards. It takes the place from the item data of arbol_asignaciones, so that tree must be
// filled beforehand; with no selection the list stays empty.
void TPestanasOperario::cargarHistorico()
{
    if (!arbol_historico)
        return;
    arbol_historico->clear();
    QTreeWidgetItem* sel = arbol_asignaciones->currentItem();
    QString lugar;
    if (sel) {
        const qint64 punto = sel->data(0, kRolPuntoOp).toLongLong();
        // Same precedence as in TextoAsignacionOperario: a positive point names the place,
        // otherwise the reader does. Point 45 gives the heading "Histórico de asignaciones del
        // punto 45:".
        lugar = punto > 0 ? QStringLiteral("punto") + QLatin1Char(' ') + QString::number(punto)
                          : QStringLiteral("lector") + QLatin1Char(' ') + QString::number(sel->data(0, kRolLectorOp).toLongLong());
    }
    // Without an assignment there is nothing to name: the heading stands alone.
    Label_historico->setText(lugar.isEmpty() ? QStringLiteral(" Histórico de asignaciones:")
                                             : QStringLiteral(" Histórico de asignaciones del %1:").arg(lugar));
    if (!sel)
        return;
    try {
        // Matches on reader and button together, since NuevaAsignacion stores zero in the one that
        // is not used; button alone would join all reader assignments under button 0. The left
        // joins keep a row even when its client or worker record no longer exists.
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select a.dtini, a.client, a.worker,\nc.name as clientname, c.disabled as clientdisabled,\n"
                                                   "w.name as workername, w.disabled as workerdisabled\nfrom assigns a\n"
                                                   "left join clients c on a.client = c.code\nleft join workers w on a.worker = w.code\n"
                                                   "where a.reader = ?\nand a.button = ?\nand (client > 0 or worker > 0)\n"
                                                   "order by dtini desc"),
                               {sel->data(0, kRolLectorOp), sel->data(0, kRolPuntoOp)});
        while (Siguiente(q)) {
            const int cliente = q.value(1).toInt();
            // A row with a client code is shown as the client's, even if it also carries a worker.
            // The same choice picks the name column above and the disabled column below, 4 for the
            // client and 6 for the worker, so the select order and these indexes must change
            // together.
            const bool esCliente = cliente > 0;
            const QString texto = DesdeElDiaOp() + QLatin1Char(' ') + FechaOp(q.value(0).toDate()) + QStringLiteral(": ")
                                + (esCliente ? QStringLiteral("Cliente") + QStringLiteral(": ") + TextoBD(q.value(3))
                                             : QStringLiteral("Operario") + QStringLiteral(": ") + TextoBD(q.value(5)));
            auto* it = new QTreeWidgetItem(arbol_historico, QStringList{texto});
            it->setData(0, kRolClienteOp, cliente);
            it->setData(0, kRolOperarioOp, q.value(2).toInt());
            // Grey marks a holder that has been disabled; the row stays in the list because it
            // still explains past ownership.
            if (BooleanoBD(q.value(esCliente ? 4 : 6)))
                it->setForeground(0, QBrush(Qt::gray));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qHistorico:\r") + e.texto());
    }
}

// Goes to the holder of a history row: a client opens in its own card, another guard is shown in
// this window. A double click on the guard already shown does nothing.
void TPestanasOperario::HistoricoDobleClick(QTreeWidgetItem* it)
{
    if (!it)
        return;
    const int cliente = it->data(0, kRolClienteOp).toInt();
    if (cliente > 0) {
        AbrirFichaCliente(cliente, VarianteFichaCliente::SoloConCliente, v_);
        // The client's card may have changed assignments, so the list and the card's current
        // assignment are refreshed. Reloading clears the history tree and deletes `it`, which is
        // why the code was copied out first and the function returns without touching the item
        // again.
        cargarAsignaciones();
        v_->MostrarAsignacionActual();
        return;
    }
    const int otro = it->data(0, kRolOperarioOp).toInt();
    if (otro > 0 && otro != operario())
        v_->MoverAOperario(otro);
}

// Runs its checks in a fixed order before asking anything: a guard exists, the card is saved, the
// user has the right, the guard is not disabled and a dialog is registered. The dialog's answer is
// then checked against existing assignments, and a row is inserted with either a reader or a
// point.
void TPestanasOperario::NuevaAsignacion()
{
    if (operario() <= 0 && v_->Estado() != TFormOperarios::EstadoRegistro::Insercion)
        return;
    if (!operarioGuardado())
        return;
    if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        return;
    if (avisoBaja())
        return;
    if (!DialogoAsignacionOp()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No disponible todavía")), 0, 0);
        return;
    }
    const int codigo = operario();
    PeticionNuevaAsignacion p;
    p.nombre = nombreOperario();
    QTreeWidgetItem* sel = arbol_asignaciones->currentItem();
    // Proposes a reader when the selected assignment is one, and a point in all other cases,
    // including an empty list. The dialog may still change it, so the code below reads `p.lector`
    // again after the answer.
    p.lector = sel && sel->data(0, kRolPuntoOp).toLongLong() <= 0 && sel->data(0, kRolLectorOp).toLongLong() > 0;
    p.fecha = QDate::currentDate();
    if (DialogoAsignacionOp()(p) && p.numero > 0 && p.fecha.isValid()) {
        // The two checks return true when the assignment has to be refused. A zero number or an
        // invalid date never gets this far, because the condition above drops them.
        const bool rechazado = p.lector ? ComprobarAsignacionLector(int(p.numero), p.fecha) : ComprobarAsignacionPunto(p.numero, p.fecha);
        if (!rechazado) {
            GuardarRegistroOperario(QStringLiteral("Asignado: ") + QString::number(codigo) + QStringLiteral(" - ") + p.nombre
                                    + (p.lector ? QStringLiteral(". Lector: ") : QStringLiteral(". Punto: "))
                                    + QString::number(p.numero) + QStringLiteral(" desde ") + FechaOp(p.fecha));
            // The number goes into one column and zero into the other: reader 7 is stored as
            // reader 7, button 0, and point 45 as reader 0, button 45. The loaders and the delete
            // rely on this. Client 0 marks the row as a guard's.
            EscribirPestanaOp(db_, QStringLiteral("insert into assigns (client, worker, dtini, reader, button) values (0, ?, ?, ?, ?)"),
                              {codigo, p.fecha, p.lector ? p.numero : 0, p.lector ? 0 : p.numero});
            cargarAsignaciones();
        }
    }
    v_->MostrarAsignacionActual();
}

// Assignments are not edited in place, because changing a row would also change to whom past work
// is attributed. The message sends the user to create a new assignment from the date of the
// change, leaving the earlier one to cover its own period.
void TPestanasOperario::EditarAsignacion()
{
    MostrarMensaje(QStringLiteral("No se permite editar las asignaciones.\r\rSi desea asignar un nuevo punto o lector a este %1, "
                                  "deberá crear una\rnueva asignación a partir de la fecha correspondiente, dejando la anterior\r"
                                  "asignación para que el sistema sea capaz de atribuir correctamente el trabajo\ren cada periodo.")
                       .arg(QStringLiteral("Operario")),
                   0, 0);
}

// Deletes the selected assignment after an explicit yes. Unlike NuevaAsignacion it goes on for a
// disabled guard once the notice has been shown.
void TPestanasOperario::EliminarAsignacion()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        return;
    const int codigo = operario();
    if (codigo <= 0)
        return;
    avisoBaja();
    QTreeWidgetItem* sel = arbol_asignaciones->currentItem();
    if (!sel)
        return;
    if (MostrarMensaje(QStringLiteral("No es recomendable borrar las asignaciones, ya que entonces el sistema no podrá determinar\r"
                                      "a quién pertenece un punto ó lector en cada fecha.\r\rSi un punto/lector cambia de manos, "
                                      "deberá dar de alta la nueva asignación sin borrar la anterior,\rpara poder diferenciar los "
                                      "distintos propietarios según corresponda al día.\r\r¿Está seguro de que desea borrar la "
                                      "asignación?"),
                       1, 1)
        != RespuestaMensaje::Si)
        return;
    // Copied out of the item now, because the reload at the end clears the tree and deletes `sel`.
    const QDate desde = sel->data(0, kRolDtiniOp).toDate();
    const qint64 punto = sel->data(0, kRolPuntoOp).toLongLong();
    const qint64 lector = sel->data(0, kRolLectorOp).toLongLong();
    GuardarRegistroOperario(QStringLiteral("Desasignado: ") + QString::number(codigo) + QStringLiteral(" - ") + nombreOperario()
                            + (punto > 0 ? QStringLiteral(". Punto: ") + QString::number(punto)
                                         : QStringLiteral(". Lector: ") + QString::number(lector))
                            + QStringLiteral(" desde ") + FechaOp(desde));
    // The guard, the date and both numbers are all compared, so other assignments of the same
    // guard, or of the same point on other dates, stay as they are.
    EscribirPestanaOp(db_, QStringLiteral("delete from assigns where worker = ? and dtini = ? and button = ? and reader = ?"),
                      {codigo, desde, punto, lector});
    cargarAsignaciones();
    v_->MostrarAsignacionActual();
}

// ================================================================ fingerprints

QWidget* TPestanasOperario::CrearPaginaHuellas(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_huellas"));
    auto* v = new QVBoxLayout(w);
    auto* texto = new QLabel(QStringLiteral("Si usa lectores de huellas compatibles con nuestro sistema (consúltenos), puede "
                                            "vincular\r\na cada trabajador sus correspondientes códigos de usuario definidos en el "
                                            "sensor."),
                             w);
    texto->setWordWrap(true);
    v->addWidget(texto);
    auto* barra = new QHBoxLayout;
    BNuevaHuella = BotonPestanaOp(w, "BNuevaHuella", QStringLiteral("Nueva"));
    BEliminarHuella = BotonPestanaOp(w, "BEliminarHuella", QStringLiteral("Eliminar"));
    barra->addWidget(BNuevaHuella);
    barra->addWidget(BEliminarHuella);
    barra->addStretch(1);
    v->addLayout(barra);
    arbol_huellas = ArbolPestanaOp(w, "arbol_huellas");
    v->addWidget(arbol_huellas, 1);
    connect(BNuevaHuella, &QPushButton::clicked, this, [this] { NuevaHuella(); });
    connect(BEliminarHuella, &QPushButton::clicked, this, [this] { EliminarHuella(); });
    return w;
}

// Lists the fingerprint codes of the current guard. One guard may have several, from one or more
// providers, so code and provider are both kept in the item: EliminarHuella needs the pair, as the
// same code can occur with two providers.
void TPestanasOperario::cargarHuellas()
{
    if (!arbol_huellas)
        return;
    arbol_huellas->clear();
    const int codigo = operario();
    if (codigo <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, provname, provider\nfrom workersfps\nwhere worker = ?\n"
                                                   "order by provname, code"),
                               {codigo});
        while (Siguiente(q)) {
            auto* it = new QTreeWidgetItem(arbol_huellas, QStringList{TextoBD(q.value(1)) + QStringLiteral(": código = ")
                                                                      + QString::number(q.value(0).toLongLong())});
            it->setData(0, kRolPuntoOp, q.value(0).toLongLong());
            it->setData(0, kRolProveedorOp, q.value(2).toInt());
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qHuellas:\r") + e.texto());
    }
    if (arbol_huellas->topLevelItemCount() > 0)
        arbol_huellas->setCurrentItem(arbol_huellas->topLevelItem(0));
}

// Links a sensor's user code to the guard and creates the point under which its readings will be
// attributed. Both rows are written here, so the assignments list is reloaded as well as the
// fingerprint list.
void TPestanasOperario::NuevaHuella()
{
    if (operario() <= 0 && v_->Estado() != TFormOperarios::EstadoRegistro::Insercion)
        return;
    if (!operarioGuardado())
        return;
    if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        return;
    avisoBaja();
    const int codigo = operario();
    TFormNuevaHuella d(db_, codigo, v_);
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    // The dialog counts providers from zero and the table from one. The shift also matters for the
    // point below: with provider 0 the product would be zero and the virtual point would equal the
    // guard's plain code.
    const int proveedor = d.Proveedor() + 1;
    const int usuario = d.Codigo();
    // When the dialog's code is read-only, the point is that code itself. Otherwise it is built
    // from guard and provider: guard 45 with provider 3 gives 300045, which
    // TextoAsignacionOperario shows as "(Virtual - Huella)". The LL suffix keeps the product in 64
    // bits.
    const qint64 punto = d.CodigoSoloLectura() ? qint64(usuario) : qint64(codigo) + 100000LL * proveedor;
    // The fingerprint and its virtual point go in together: a fingerprint
    // code kept without its point would take readings that land on nobody.
    try {
        Transaccion t(db_);
        // In Firebird this statement without a MATCHING clause looks the row up by primary key, so
        // registering the same key again rewrites the row instead of failing as a duplicate.
        Ejecutar(db_, QStringLiteral("update or insert into workersfps (worker, provider, code, provname) values (?, ?, ?, ?)"),
                 {codigo, proveedor, usuario, NombreProveedorHuella(proveedor)});
        // The start date of 1900 makes the virtual point valid for readings of any practical date,
        // including those taken before the fingerprint was registered here. It also places the row
        // last in the assignments list, which is sorted newest first.
        Ejecutar(db_, QStringLiteral("update or insert into assigns (client, worker, dtini, reader, button) values (0, ?, ?, 0, ?)"),
                 {codigo, QDate(1900, 1, 1), punto});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BNuevaHuellaClick:\r") + e.texto());
    }
    cargarHuellas();
    cargarAsignaciones();
}

// Removes the selected code of one provider. Here kRolPuntoOp holds the sensor's user code, as
// filled by cargarHuellas, not a point number.
void TPestanasOperario::EliminarHuella()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        return;
    const int codigo = operario();
    if (codigo <= 0)
        return;
    avisoBaja();
    QTreeWidgetItem* sel = arbol_huellas->currentItem();
    if (!sel)
        return;
    EscribirPestanaOp(db_, QStringLiteral("delete from workersfps where worker = ? and provider = ? and code = ?"),
                      {codigo, sel->data(0, kRolProveedorOp), sel->data(0, kRolPuntoOp)});
    cargarHuellas();
    cargarAsignaciones();
}

// ================================================================ shifts

QWidget* TPestanasOperario::CrearPanelTurnos(QWidget* padre, QCheckBox* turnos)
{
    // The check box belongs to the card and is just borrowed. It is kept because AsignarTurno
    // ticks it when the card is being edited.
    c_turns = turnos;
    auto* w = new QWidget(padre);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    BAsignarTurnoOperario = BotonPestanaOp(w, "BAsignarTurnoOperario", QStringLiteral("Asignar un turno al operario"));
    v->addWidget(BAsignarTurnoOperario);
    panel_turnos = new QWidget(w);
    panel_turnos->setObjectName(QStringLiteral("panel_turnos"));
    auto* g = new QGridLayout(panel_turnos);
    g->addWidget(new QLabel(QStringLiteral(" Histórico de turnos asignados al operario"), panel_turnos), 0, 0);
    g->addWidget(new QLabel(QStringLiteral(" Detalle del turno selecc."), panel_turnos), 0, 1);
    arbol_turnos = ArbolPestanaOp(panel_turnos, "arbol_turnos");
    arbol_detalle_turno = ArbolPestanaOp(panel_turnos, "arbol_detalle_turno");
    g->addWidget(arbol_turnos, 1, 0);
    g->addWidget(arbol_detalle_turno, 1, 1);
    auto* botones = new QHBoxLayout;
    BAsignarNuevoTurno = BotonPestanaOp(panel_turnos, "BAsignarNuevoTurno", QStringLiteral("Asignar nuevo turno"));
    BGestionarTurnos = BotonPestanaOp(panel_turnos, "BGestionarTurnos", QStringLiteral("Gestionar turnos"));
    BEliminarAsignTurno = BotonPestanaOp(panel_turnos, "BEliminarAsignTurno", QStringLiteral("Eliminar asignación"));
    for (QPushButton* b : {BAsignarNuevoTurno, BGestionarTurnos, BEliminarAsignTurno})
        botones->addWidget(b);
    g->addLayout(botones, 2, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral(" Alarmas de presencia del turno seleccionado:"), panel_turnos), 3, 0, 1, 2);
    label_min_horas = new QLabel(panel_turnos);
    label_min_horas->setObjectName(QStringLiteral("label_min_horas"));
    label_max_horas = new QLabel(panel_turnos);
    label_max_horas->setObjectName(QStringLiteral("label_max_horas"));
    label_alarmas_dia = new QLabel(QStringLiteral("El turno está usando\r\nalarmas por día"), panel_turnos);
    label_alarmas_dia->setObjectName(QStringLiteral("label_alarmas_dia"));
    label_alarmas_dia->hide();
    g->addWidget(new QLabel(QStringLiteral("Min. horas al día:"), panel_turnos), 4, 0);
    g->addWidget(label_min_horas, 4, 1);
    g->addWidget(new QLabel(QStringLiteral("Máx. horas seguidas:"), panel_turnos), 5, 0);
    g->addWidget(label_max_horas, 5, 1);
    g->addWidget(label_alarmas_dia, 6, 0, 1, 2);
    v->addWidget(panel_turnos, 1);
    // Shows either the whole shift panel or the single assign button, never both. It is applied
    // once for the initial state and then on each toggle, so ticking the box from AsignarTurno
    // also brings up the panel.
    const auto visibles = [this](bool si) {
        panel_turnos->setVisible(si);
        BAsignarTurnoOperario->setVisible(!si);
    };
    visibles(turnos->isChecked());
    connect(turnos, &QCheckBox::toggled, this, visibles);
    connect(BAsignarTurnoOperario, &QPushButton::clicked, this, [this] { AsignarTurno(); });
    connect(BAsignarNuevoTurno, &QPushButton::clicked, this, [this] { AsignarTurno(); });
    connect(BGestionarTurnos, &QPushButton::clicked, this, [this] { GestionarTurnos(true); });
    connect(BEliminarAsignTurno, &QPushButton::clicked, this, [this] { EliminarAsignacionTurno(); });
    connect(arbol_turnos, &QTreeWidget::currentItemChanged, this, [this] { cargarDetalleTurno(); });
    return w;
}

// Lists the shifts given to the current guard, newest first, and selects the first. The join with
// the shift table brings the name and the alarm settings, so the detail can show them without
// another query for that table.
void TPestanasOperario::cargarTurnos()
{
    if (!arbol_turnos)
        return;
    {
        // The block ends the signal blocking before the detail is loaded. Without it, clearing and
        // reselecting would each run cargarDetalleTurno; as written it runs once, also when the
        // list ends up empty.
        const QSignalBlocker b(arbol_turnos);
        arbol_turnos->clear();
        const int codigo = operario();
        if (codigo > 0) {
            try {
                QSqlQuery q = Ejecutar(db_, QStringLiteral("select w.turn, w.dini,\nt.name, t.dayalarms, t.almin, t.almax\n"
                                                           "from workerturns w\njoin turns t on w.turn = t.code\n"
                                                           "where w.worker = ?\norder by w.dini desc"),
                                       {codigo});
                while (Siguiente(q)) {
                    auto* it = new QTreeWidgetItem(arbol_turnos, QStringList{QStringLiteral("Desde ")
                                                                             + q.value(1).toDate().toString(QStringLiteral("dd/MM/yy"))
                                                                             + QStringLiteral(", ") + TextoBD(q.value(2))});
                    it->setData(0, kRolTurnoOp, q.value(0).toInt());
                    it->setData(0, kRolDtiniOp, q.value(1).toDate());
                    // Borrowed roles: kRolPuntoOp holds whether the shift uses alarms per day,
                    // kRolLectorOp the minimum hours and kRolClienteOp the maximum.
                    // cargarDetalleTurno reads them back with the same meaning.
                    it->setData(0, kRolPuntoOp, BooleanoBD(q.value(3)));
                    it->setData(0, kRolLectorOp, q.value(4).toDouble());
                    it->setData(0, kRolClienteOp, q.value(5).toDouble());
                }
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error en qTurnosOp:\r") + e.texto());
            }
        }
        if (arbol_turnos->topLevelItemCount() > 0)
            arbol_turnos->setCurrentItem(arbol_turnos->topLevelItem(0));
    }
    cargarDetalleTurno();
}

// Shows the selected shift's limits and its time spans. With no selection both limits are emptied
// and the span list stays clear. When the shift uses alarms per day the two general limits are
// greyed and the notice appears.
void TPestanasOperario::cargarDetalleTurno()
{
    arbol_detalle_turno->clear();
    QTreeWidgetItem* sel = arbol_turnos->currentItem();
    const bool porDia = sel && sel->data(0, kRolPuntoOp).toBool();
    label_min_horas->setText(sel ? horas_2_hhmm(sel->data(0, kRolLectorOp).toDouble()) : QString());
    label_max_horas->setText(sel ? horas_2_hhmm(sel->data(0, kRolClienteOp).toDouble()) : QString());
    label_alarmas_dia->setVisible(porDia);
    label_min_horas->setEnabled(!porDia);
    label_max_horas->setEnabled(!porDia);
    if (!sel)
        return;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select hini, hend, cut\nfrom turndet\nwhere turn = ?\norder by hini"),
                               {sel->data(0, kRolTurnoOp)});
        while (Siguiente(q)) {
            const QString ini = q.value(0).toTime().toString(QStringLiteral("HH:mm"));
            const bool corte = BooleanoBD(q.value(2));
            // A cut is a single moment and shows just its start, such as "14:00"; a span shows
            // both ends, such as "08:00 -> 14:00". The end time of a cut is not used.
            auto* it = new QTreeWidgetItem(arbol_detalle_turno,
                                           QStringList{corte ? ini : ini + QStringLiteral(" -> ") + q.value(1).toTime().toString(QStringLiteral("HH:mm"))});
            it->setData(0, kRolPuntoOp, corte ? QStringLiteral("corte") : QStringLiteral("tramo"));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qDetalleTurno:\r") + e.texto());
    }
}

// Asks for a shift and a start date and stores them for the guard. What happens to the guard's
// shift switch depends on whether the card is in edit mode, which is noted before the dialog
// opens.
void TPestanasOperario::AsignarTurno()
{
    if (operario() <= 0 && v_->Estado() != TFormOperarios::EstadoRegistro::Insercion)
        return;
    if (!operarioGuardado())
        return;
    if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        return;
    avisoBaja();
    const int codigo = operario();
    const bool editando = v_->Estado() == TFormOperarios::EstadoRegistro::Edicion;
    TFormAsignaTurno d(db_, v_);
    d.NombreOperario->setText(nombreOperario());
    bool hay = false;
    try {
        // Opens the dialog's list of shifts before showing it; false means that no shift exists,
        // and the user is sent to shift management instead of getting an empty dialog.
        hay = d.AbrirTurnos();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AsignarTurno:\r") + e.texto());
        return;
    }
    if (!hay) {
        MostrarMensaje(QStringLiteral("No hay turnos definidos en el sistema.\rUse la pantalla \"%1\" para crearlos.")
                           .arg(BGestionarTurnos ? BGestionarTurnos->text() : QStringLiteral("Gestionar turnos")),
                       1, 0);
        return;
    }
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    arbol_turnos->setEnabled(false);
    const QDate fecha = d.fecha->date();
    bool repetida = false;
    // Two shifts starting on the same date would leave it undecided which one applies, so the date
    // alone is compared, whatever the shift. The check reads the rows already loaded in the tree,
    // so the tree has to be showing this same guard.
    for (int i = 0; i < arbol_turnos->topLevelItemCount(); ++i)
        repetida = repetida || arbol_turnos->topLevelItem(i)->data(0, kRolDtiniOp).toDate() == fecha;
    if (repetida) {
        // This return leaves before the common ending, so it must undo the wait cursor and the
        // disabled tree itself. The cursor goes first, so that the message appears with the normal
        // pointer.
        QApplication::restoreOverrideCursor();
        arbol_turnos->setEnabled(true);
        MostrarMensaje(QStringLiteral("No se permite realizar dos asignaciones en la misma fecha."), 1, 0);
        return;
    }
    try {
        // Shift management goes on for the guard: with the card being
        // edited the switch waits with the other edits; otherwise it is
        // stored at once, with the shift row, so that neither stays without
        // the other.
        {
            Transaccion t(db_);
            Ejecutar(db_, QStringLiteral("insert into workerturns (worker, dini, turn) values (?, ?, ?)"), {codigo, fecha, d.turno});
            if (!editando)
                Ejecutar(db_, QStringLiteral("update workers set turns = 'T' where code = ?"), {codigo});
            t.confirmar();
        }
        if (editando) {
            // Ticking the box reveals the shift panel at once; the value is stored with the rest
            // of the card when the user confirms it.
            c_turns->setChecked(true);
        } else {
            // The switch was changed directly in the table, so the guards are read again for the
            // card to show it, and the window is then placed back on this guard.
            v_->CargarOperarios();
            v_->MoverAOperario(codigo);
        }
        cargarTurnos();
        QApplication::restoreOverrideCursor();
        MostrarMensaje(kAsignacionHecha, 0, 0);
        // Qt stacks override cursors and each set needs its own restore. The cursor was lifted for
        // the message, so it is set again here to let the single restore at the end serve both the
        // success and the error path.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AsignarTurno:\r") + e.texto());
    }
    arbol_turnos->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

// Deletes the selected shift assignment after confirmation. Guard, start date and shift are all
// compared, so other periods with the same shift remain. The guard's shift switch is left as it
// is.
void TPestanasOperario::EliminarAsignacionTurno()
{
    const int codigo = operario();
    QTreeWidgetItem* sel = arbol_turnos->currentItem();
    if (codigo <= 0 || !sel)
        return;
    if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        return;
    avisoBaja();
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 2, 3) != RespuestaMensaje::Si)
        return;
    try {
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("delete from workerturns where worker = ? and dini = ? and turn = ?"),
                 {codigo, sel->data(0, kRolDtiniOp), sel->data(0, kRolTurnoOp)});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en EliminarAsignacionTurno:\r") + e.texto()
                           + QStringLiteral("\r\rdelete from workerturns where worker = ? and dini = ? and turn = ?"));
    }
    cargarTurnos();
}

// Serves two buttons. From the shift panel it opens the shifts window on the selected shift and
// stays there; from the assistant it opens with no shift chosen, code 0, and afterwards refills
// the assistant's lists, since shifts may have been added, renamed or removed.
void TPestanasOperario::GestionarTurnos(bool desdePestana)
{
    if (!ComprobarDerecho(QStringLiteral("check_op_turnos")))
        return;
    int turno = 0;
    if (desdePestana && arbol_turnos && arbol_turnos->currentItem())
        turno = arbol_turnos->currentItem()->data(0, kRolTurnoOp).toInt();
    AbrirVentanaTurnos(v_, turno);
    // The spans of the selected shift may have been changed in that window, so they are read again
    // whichever button was used. The panel may not have been created, hence the test.
    if (arbol_turnos)
        cargarDetalleTurno();
    if (!desdePestana)
        EntrarAsistente();
}

// ================================================================ contracted services

QWidget* TPestanasOperario::CrearPaginaServicios(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_servicios"));
    auto* v = new QVBoxLayout(w);
    v->addWidget(new QLabel(QStringLiteral("Servicios contratados asignados al operario."), w));
    arbol_servicios = ArbolPestanaOp(w, "arbol_servicios");
    v->addWidget(arbol_servicios, 1);
    auto* barra = new QHBoxLayout;
    BImprimirServ = BotonPestanaOp(w, "BImprimirServ", QStringLiteral("Imprimir"));
    BAbrirServ = BotonPestanaOp(w, "BAbrirServ", QStringLiteral("Abrir"));
    BSeguimientoServ = BotonPestanaOp(w, "BSeguimientoServ", QStringLiteral("Seguimiento"));
    BReasignarServ = BotonPestanaOp(w, "BReasignarServ", QStringLiteral("Reasignar"));
    BPrevisionServ = BotonPestanaOp(w, "BPrevisionServ", QStringLiteral("Previsión"));
    for (QPushButton* b : {BImprimirServ, BAbrirServ, BSeguimientoServ, BReasignarServ, BPrevisionServ})
        barra->addWidget(b);
    barra->addStretch(1);
    v->addLayout(barra);
    connect(BImprimirServ, &QPushButton::clicked, this, [this] { ImprimirServicios(); });
    connect(BAbrirServ, &QPushButton::clicked, this, [this] { AbrirServicio(); });
    connect(arbol_servicios, &QTreeWidget::itemDoubleClicked, this, [this] { AbrirServicio(); });
    connect(BSeguimientoServ, &QPushButton::clicked, this, [this] { SeguimientoServicios(); });
    connect(BReasignarServ, &QPushButton::clicked, this, [this] { ReasignarServicios(); });
    connect(BPrevisionServ, &QPushButton::clicked, this, [this] { PrevisionServicios(); });
    return w;
}

// Lists the services contracted for the guard, those of the contracts ending last first. The
// arguments name the row to select afterwards, so a caller that opened another window can bring
// the user back to the same service; a contract of zero selects the first row.
void TPestanasOperario::cargarServicios(int contrato, int servicio)
{
    if (!arbol_servicios)
        return;
    arbol_servicios->clear();
    const int codigo = operario();
    if (codigo <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select d.contract, d.service, d.servicename,\nd.duration, d.times, d.pernum, d.period,\n"
                                                   "c.clientname, c.extcode, c.dini, c.dend, c.active, c.expired\n"
                                                   "from contrdet d join contracts c on d.contract = c.code\nwhere d.worker = ?\n"
                                                   "order by c.dend desc, c.dini desc, d.servicename, c.clientname"),
                               {codigo});
        while (Siguiente(q)) {
            // Builds a line such as "Ronda en", the client's name, the duration and then the
            // frequency: with times 3 and pernum 2 it reads "3 veces cada 2" followed by the name
            // of the period.
            const QString texto = TextoBD(q.value(2)) + QStringLiteral(" en ") + TextoBD(q.value(7)) + QStringLiteral(": ")
                                + horas_2_hhmm(q.value(3).toDouble()) + QStringLiteral(", ") + QString::number(q.value(4).toInt())
                                + QStringLiteral(" veces cada ") + QString::number(q.value(5).toInt()) + QLatin1Char(' ')
                                + NombrePeriodo(q.value(6).toInt());
            auto* it = new QTreeWidgetItem(arbol_servicios, QStringList{texto});
            it->setData(0, kRolContratoOp, q.value(0).toInt());
            it->setData(0, kRolServicioOp, q.value(1).toInt());
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qServiciosOp:\r") + e.texto());
    }
    QTreeWidgetItem* elegido = nullptr;
    // The first row of the contract is kept as a fallback and an exact match replaces it. Looking
    // for contract 12, service 7 among 12/3, 15/7 and 12/7 picks 12/3, skips 15/7 and ends on
    // 12/7. If 12/7 is gone the choice stays at 12/3; if the whole contract is gone, the code
    // below takes the first row.
    for (int i = 0; contrato > 0 && i < arbol_servicios->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = arbol_servicios->topLevelItem(i);
        if (it->data(0, kRolContratoOp).toInt() != contrato)
            continue;
        if (!elegido || it->data(0, kRolServicioOp).toInt() == servicio)
            elegido = it;
        if (it->data(0, kRolServicioOp).toInt() == servicio)
            break;
    }
    if (!elegido && arbol_servicios->topLevelItemCount() > 0)
        elegido = arbol_servicios->topLevelItem(0);
    arbol_servicios->setCurrentItem(elegido);
}

void TPestanasOperario::ImprimirServicios()
{
    const int codigo = operario();
    if (codigo <= 0)
        return;
    avisoBaja();
    if (arbol_servicios->topLevelItemCount() == 0)
        return;
    ImprimirServiciosAsignadosOperario(v_, db_, codigo);
}

// Opens the contract of the selected service, from the button or a double click. Both codes are
// copied before the window opens, because the reload afterwards deletes the items; they then serve
// to find the same row again.
void TPestanasOperario::AbrirServicio()
{
    QTreeWidgetItem* it = arbol_servicios->currentItem();
    if (operario() <= 0 || !it)
        return;
    avisoBaja();
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    const int contrato = it->data(0, kRolContratoOp).toInt();
    const int servicio = it->data(0, kRolServicioOp).toInt();
    AbrirContrato(v_, contrato, servicio, operario());
    cargarServicios(contrato, servicio);
}

void TPestanasOperario::SeguimientoServicios()
{
    if (operario() <= 0)
        return;
    avisoBaja();
    if (!ComprobarDerecho(QStringLiteral("check_op_segcontratos")))
        return;
    TAperturaSeguimiento a;
    a.operario = operario();
    AbrirSeguimientoContratos(v_, a);
}

// Passes services of this guard to another one through a separate window. A selected row is
// required although the window is opened for the guard and not for that service; its codes are
// used to restore the selection. If that very service has been moved, cargarServicios falls back
// to another row.
void TPestanasOperario::ReasignarServicios()
{
    QTreeWidgetItem* it = arbol_servicios->currentItem();
    if (operario() <= 0 || !it)
        return;
    avisoBaja();
    if (!ComprobarDerecho(QStringLiteral("check_op_contratos")))
        return;
    if (MostrarMensaje(QStringLiteral("La reasignación de servicios le permite seleccionar uno o varios de los servicios "
                                      "actualmente\rpertenecientes a este operario, para asignárselos a otro trabajador distinto.\r"
                                      "Esto es muy útil cuando se da de baja un operario, y se desea que su trabajo pase a otro.\r\r"
                                      "¿Desea reasignar los servicios de este operario?"),
                       1, 1)
        != RespuestaMensaje::Si)
        return;
    const int contrato = it->data(0, kRolContratoOp).toInt();
    const int servicio = it->data(0, kRolServicioOp).toInt();
    AbrirReasignaServOper(v_, operario());
    cargarServicios(contrato, servicio);
}

// Requires a current row, which cargarServicios leaves set whenever the guard has at least one
// service; a guard without services therefore gets no forecast.
void TPestanasOperario::PrevisionServicios()
{
    if (operario() <= 0 || !arbol_servicios->currentItem())
        return;
    avisoBaja();
    if (!ComprobarDerecho(QStringLiteral("check_op_segcontratos")))
        return;
    AbrirPrevContratos(v_, operario());
}

// ================================================================ shift assistant

QWidget* TPestanasOperario::CrearPaginaAsistente(QWidget* padre)
{
    auto* w = new QWidget(padre);
    w->setObjectName(QStringLiteral("pagina_asistente"));
    auto* h = new QHBoxLayout(w);
    auto* izq = new QVBoxLayout;
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Buscar Nombre"), w));
    buscar_nombre = new QLineEdit(w);
    buscar_nombre->setObjectName(QStringLiteral("buscar_nombre"));
    fila->addWidget(buscar_nombre, 1);
    izq->addLayout(fila);
    arbol_asist_operarios = ArbolPestanaOp(w, "arbol_asist_operarios");
    arbol_asist_operarios->setSelectionMode(QAbstractItemView::MultiSelection);
    izq->addWidget(arbol_asist_operarios, 1);
    auto* sel = new QHBoxLayout;
    BTodos = BotonPestanaOp(w, "BTodos", QStringLiteral("Todos"));
    BNinguno = BotonPestanaOp(w, "BNinguno", QStringLiteral("Ninguno"));
    sel->addWidget(BTodos);
    sel->addWidget(BNinguno);
    izq->addLayout(sel);
    h->addLayout(izq, 1);
    auto* medio = new QVBoxLayout;
    medio->addWidget(new QLabel(QStringLiteral(" Pasos a seguir:\r\n\r\n 1º Seleccione uno o varios operarios.\r\n 2º Elija el turno.\r\n"
                                               " 3º Señale la fecha de asignación."),
                                w));
    medio->addWidget(new QLabel(QStringLiteral("Turno a asignar:"), w));
    combo_turno = new QComboBox(w);
    combo_turno->setObjectName(QStringLiteral("combo_turno"));
    medio->addWidget(combo_turno);
    medio->addWidget(new QLabel(QStringLiteral("Fecha de\r\nasignación"), w));
    fecha_asignacion = new QDateEdit(w);
    fecha_asignacion->setObjectName(QStringLiteral("fecha_asignacion"));
    fecha_asignacion->setCalendarPopup(true);
    {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        // Starts with the date last used in the assistant. A missing or unreadable entry gives an
        // invalid QDate, and today is used instead. The dateChanged handler is connected further
        // down, so setting the date here does not write it back to the file.
        const QDate guardada = QDate::fromString(ini.leer(kSeccionPestanasOp, QStringLiteral("fecha_asignacion")), Qt::ISODate);
        fecha_asignacion->setDate(guardada.isValid() ? guardada : QDate::currentDate());
    }
    medio->addWidget(fecha_asignacion);
    BAsignarTurnoAsist = BotonPestanaOp(w, "BAsignarTurnoAsist", QStringLiteral("Asignar turno >>>"));
    BGestionarTurnosAsist = BotonPestanaOp(w, "BGestionarTurnosAsist", QStringLiteral("Gestionar turnos"));
    BCalendarioTurnos = BotonPestanaOp(w, "BCalendarioTurnos", QStringLiteral("Calendario de turnos"));
    BCalendarioTurnos->setVisible(EsModoDesarrollo());
    medio->addWidget(BAsignarTurnoAsist);
    medio->addWidget(BGestionarTurnosAsist);
    medio->addWidget(BCalendarioTurnos);
    medio->addStretch(1);
    h->addLayout(medio);
    auto* der = new QVBoxLayout;
    der->addWidget(new QLabel(QStringLiteral("Historico de asignación de turnos"), w));
    // Made directly and not with ArbolPestanaOp, because its rows are shifts with the assignments
    // as children, and the user needs the expand arrows that the helper removes.
    arbol_historico_turnos = new QTreeWidget(w);
    arbol_historico_turnos->setObjectName(QStringLiteral("arbol_historico_turnos"));
    arbol_historico_turnos->setHeaderHidden(true);
    der->addWidget(arbol_historico_turnos, 1);
    h->addLayout(der, 1);

    connect(arbol_asist_operarios, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem* it) {
        if (it)
            it->setSelected(!it->isSelected());
    });
    connect(BTodos, &QPushButton::clicked, arbol_asist_operarios, &QTreeWidget::selectAll);
    connect(BNinguno, &QPushButton::clicked, arbol_asist_operarios, &QTreeWidget::clearSelection);
    // Moves to the first guard whose name begins with the typed text, ignoring case: "mar" finds
    // "Marta" but not "Ana María". Being textEdited, it reacts to typing and not to text set by
    // the program.
    connect(buscar_nombre, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t.isEmpty())
            return;
        for (int i = 0; i < arbol_asist_operarios->topLevelItemCount(); ++i)
            if (arbol_asist_operarios->topLevelItem(i)->text(0).startsWith(t, Qt::CaseInsensitive)) {
                // NoUpdate moves the current row without touching the selection. A plain
                // setCurrentItem could change which guards are ticked for the assignment while the
                // user is just searching.
                arbol_asist_operarios->setCurrentItem(arbol_asist_operarios->topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
                arbol_asist_operarios->scrollToItem(arbol_asist_operarios->topLevelItem(i));
                return;
            }
    });
    // Choosing a shift unfolds its past assignments on the right. The activated signal comes from
    // the user's choice, so refilling the combo in EntrarAsistente does not trigger it. A shift
    // without assignments has no row there and nothing moves.
    connect(combo_turno, &QComboBox::activated, this, [this] {
        const int turno = combo_turno->currentData().toInt();
        for (int i = 0; i < arbol_historico_turnos->topLevelItemCount(); ++i)
            if (arbol_historico_turnos->topLevelItem(i)->data(0, kRolTurnoOp).toInt() == turno) {
                arbol_historico_turnos->setCurrentItem(arbol_historico_turnos->topLevelItem(i));
                arbol_historico_turnos->expandItem(arbol_historico_turnos->topLevelItem(i));
                return;
            }
    });
    connect(fecha_asignacion, &QDateEdit::dateChanged, this, [](const QDate& d) {
        // The file is loaded again before each change, so the saved file keeps its other entries
        // and takes just the new date. ISO format matches what the page reads when it is created.
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        ini.escribir(kSeccionPestanasOp, QStringLiteral("fecha_asignacion"), d.toString(Qt::ISODate));
        ini.guardar();
    });
    connect(BAsignarTurnoAsist, &QPushButton::clicked, this, [this] { AsignarTurnoAsistente(); });
    connect(BGestionarTurnosAsist, &QPushButton::clicked, this, [this] { GestionarTurnos(false); });
    connect(BCalendarioTurnos, &QPushButton::clicked, this, [] { MostrarMensaje(QStringLiteral("EN CONSTRUCCION ..."), 0, 0); });
    return w;
}

// Fills the assistant: the guards that are not disabled, the shifts and the history. Refilling the
// list of guards drops the current selection. It can be called with no page created, in which case
// it does nothing.
void TPestanasOperario::EntrarAsistente()
{
    if (!arbol_asist_operarios)
        return;
    try {
        arbol_asist_operarios->clear();
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name\nfrom workers\nwhere disabled <> 'T'\norder by name"));
        while (Siguiente(q)) {
            auto* it = new QTreeWidgetItem(arbol_asist_operarios, QStringList{TextoBD(q.value(1))});
            it->setData(0, kRolOperarioOp, q.value(0).toInt());
        }
        // Remembers the chosen shift before the combo is emptied. An empty choice reads as 0 and
        // leaves the combo with nothing selected; a shift that no longer exists gives -1 from
        // findData, with the same effect, so AsignarTurnoAsistente will ask for one.
        const int antes = combo_turno->currentData().toInt();
        combo_turno->clear();
        QSqlQuery t = Ejecutar(db_, QStringLiteral("select code, name, comments\nfrom turns\norder by name"));
        while (Siguiente(t))
            combo_turno->addItem(TextoBD(t.value(1)), t.value(0).toInt());
        combo_turno->setCurrentIndex(antes > 0 ? combo_turno->findData(antes) : -1);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    cargarHistoricoTurnos();
    arbol_asist_operarios->setFocus();
}

// Builds two levels: one row per shift with its number of assignments, and below it the guards
// with their start dates, oldest first. Shifts are sorted by that number, the least used at the
// top. Each shift needs a second query, so the cost grows with the number of shifts in use.
void TPestanasOperario::cargarHistoricoTurnos()
{
    arbol_historico_turnos->clear();
    try {
        // Grouping is by shift code, and max() merely picks one name out of the rows of the group,
        // since a grouped query cannot return the bare column.
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select turn, max(turnname) as turnname, count(*) as number\nfrom workerturns\n"
                                                   "where turn > 0\ngroup by turn\norder by number"));
        while (Siguiente(q)) {
            auto* it = new QTreeWidgetItem(arbol_historico_turnos, QStringList{TextoBD(q.value(1)) + QStringLiteral(" (")
                                                                               + QString::number(q.value(2).toInt())
                                                                               + QStringLiteral(" asignaciones)")});
            it->setData(0, kRolTurnoOp, q.value(0).toInt());
            // The inner join drops assignments whose guard no longer exists and distinct merges
            // equal ones, while the count in the parent row takes them all. The children can
            // therefore be fewer than the number announced.
            QSqlQuery d = Ejecutar(db_, QStringLiteral("select distinct t.worker, t.dini, w.name\nfrom workerturns t\n"
                                                       "join workers w on t.worker = w.code\nwhere t.turn = ?\n"
                                                       "order by t.dini, w.name"),
                                   {q.value(0)});
            while (Siguiente(d)) {
                const QDate dini = d.value(1).toDate();
                // The new item is not stored because its constructor hands it to the parent `it`,
                // which deletes it when the tree is cleared.
                new QTreeWidgetItem(it, QStringList{dini.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ")
                                                    + NombreDiaCorto(dini.dayOfWeek()) + QStringLiteral(": ") + TextoBD(d.value(2))});
            }
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qHistoricoTurnos:\r") + e.texto());
    }
}

// Gives one shift from one date to each selected guard. The right, the selection and the shift are
// checked first, so nothing is written when one of them is missing.
void TPestanasOperario::AsignarTurnoAsistente()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_asignaciones")))
        return;
    if (arbol_asist_operarios->selectedItems().isEmpty()) {
        MostrarMensaje(QStringLiteral("Debe seleccionar algún operario."), 1, 0);
        return;
    }
    if (combo_turno->currentIndex() < 0) {
        MostrarMensaje(QStringLiteral("Seleccione un turno a asignar."), 1, 0);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int turno = combo_turno->currentData().toInt();
    const QDate fecha = fecha_asignacion->date();
    int intentos = 0, hechos = 0;
    // Every selected guard from the first row to the last, wherever the focus is.
    for (int i = 0; i < arbol_asist_operarios->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = arbol_asist_operarios->topLevelItem(i);
        if (!it->isSelected())
            continue;
        ++intentos;
        try {
            // One transaction per guard: a refusal for one is reported and the loop goes on,
            // leaving the guards already done in place. With 5 selected and 1 refused, `intentos`
            // ends at 5 and `hechos` at 4, and the final message speaks of failures.
            Transaccion t(db_);
            Ejecutar(db_, QStringLiteral("insert into workerturns (worker, dini, turn) values (?, ?, ?)"),
                     {it->data(0, kRolOperarioOp), fecha, turno});
            t.confirmar();
            ++hechos;
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en BAsignarTurnoClick:\r") + e.texto());
        }
    }
    cargarHistoricoTurnos();
    // Dropping the selection keeps a second press of the button from sending the same assignments
    // again; it would just ask for a guard to be selected.
    arbol_asist_operarios->clearSelection();
    QApplication::restoreOverrideCursor();
    MostrarMensaje(hechos == intentos ? kAsignacionHecha : QStringLiteral("Ha habido fallos en la asignación."), 0, 0);
}
