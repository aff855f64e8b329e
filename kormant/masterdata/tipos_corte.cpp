/*
 * Maintains a catalogue of named cut types in table breaks and the numbered points assigned to
 * them in breakbuttons, and offers a dialog that picks a type and a time for a cut reading. The
 * maintenance window works from its tree: the button handlers read the current node, write inside
 * a transaction, then rebuild the tree with Abrir and put the selection back with MoverATipo. The
 * insertion dialog keeps the chosen type's points in puntos_, which LeerPuntos has to refresh
 * whenever the combo changes, because accepting depends on that list. It can open the maintenance
 * window itself and reloads its types afterwards.
 */
#include "kormant/masterdata/tipos_corte.h"

#include "kormant/masterdata/iconos_maestros.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"
#include "platform/dialogos.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Point numbers sit under their own role, apart from the type code in Qt::UserRole, so a number
// read from a point node cannot be mistaken for a type code.
constexpr int kRolPuntoCorte = Qt::UserRole + 1;

// The name is turned into a QString as Latin-1, so it should stay plain ASCII; captions come in as
// QString and may carry accents. The parent owns the button.
QPushButton* BotonCortes(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

}  // namespace

// ---- maintenance window ----

TFormTiposCorte::TFormTiposCorte(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormTiposCorte"));
    setWindowTitle(QStringLiteral("Tipos de corte / inicio / fin"));
    resize(520, 400);
    auto* h = new QHBoxLayout(this);
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol"));
    arbol->setHeaderHidden(true);
    h->addWidget(arbol, 1);
    auto* botones = new QVBoxLayout;
    BNuevo = BotonCortes(this, "BNuevo", QStringLiteral("Nuevo"));
    BRenombrar = BotonCortes(this, "BRenombrar", QStringLiteral("Renombrar"));
    BEliminar = BotonCortes(this, "BEliminar", QStringLiteral("Eliminar"));
    BAsignar = BotonCortes(this, "BAsignar", QStringLiteral("Asignar punto al tipo seleccionado"));
    BDesasignar = BotonCortes(this, "BDesasignar", QStringLiteral("Desasignar punto seleccionado"));
    BInfo = BotonCortes(this, "BInfo", QStringLiteral("Info"));
    BSalir = BotonCortes(this, "BSalir", QStringLiteral("Salir"));
    // These five act on the tree and stay at the top of the column; the stretch added after them
    // pushes BInfo and BSalir to the bottom.
    for (QPushButton* b : {BNuevo, BRenombrar, BEliminar, BAsignar, BDesasignar})
        botones->addWidget(b);
    botones->addStretch(1);
    botones->addWidget(BInfo);
    botones->addWidget(BSalir);
    h->addLayout(botones);
    connect(BNuevo, &QPushButton::clicked, this, [this] { BNuevoClick(); });
    connect(BRenombrar, &QPushButton::clicked, this, [this] { BRenombrarClick(); });
    connect(BEliminar, &QPushButton::clicked, this, [this] { BEliminarClick(); });
    connect(BAsignar, &QPushButton::clicked, this, [this] { BAsignarClick(); });
    connect(BDesasignar, &QPushButton::clicked, this, [this] { BDesasignarClick(); });
    connect(BInfo, &QPushButton::clicked, this, [this] {
        TFormInfoPuntosCorte f(this);
        ServicioDialogos::actual().ejecutar(f);
    });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    // Styling and translation come after the last widget is created, so both work on the finished
    // window. The data is loaded after that.
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    Abrir();
}

// Rebuilds the tree from the database and tries to keep the user's place. The handlers call it
// after a write, so what is shown comes from the tables and not from edits made to the nodes.
void TFormTiposCorte::Abrir()
{
    // Both codes have to be read before clear(), which deletes the nodes and leaves no current
    // item to ask.
    const int tipo = TipoActual();
    const qint64 punto = PuntoActual();
    arbol->clear();
    try {
        QSqlQuery t = Ejecutar(db_, QStringLiteral("select code, name from breaks order by name"));
        while (Siguiente(t)) {
            auto* it = new QTreeWidgetItem(arbol);
            it->setText(0, TextoBD(t.value(1)));
            it->setData(0, Qt::UserRole, t.value(0).toInt());
            it->setIcon(0, IconoTipoMaestros());
            // The points are fetched with one query per type while the outer query is still open.
            // Ordering by button lists them by number under their type.
            QSqlQuery p = Ejecutar(db_, QStringLiteral("select button from breakbuttons where break = ? order by button"), {t.value(0)});
            while (Siguiente(p)) {
                auto* hijo = new QTreeWidgetItem(it);
                hijo->setText(0, QString::number(p.value(0).toLongLong()));
                hijo->setData(0, kRolPuntoCorte, p.value(0).toLongLong());
                hijo->setIcon(0, IconoCorteMaestros());
            }
        }
    } catch (const ErrorBaseDatos& e) {
        // A failure is reported and the method carries on: nodes built before the error stay in
        // the tree and the selection is still restored among them.
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    arbol->expandAll();
    // With no earlier selection tipo is 0, MoverATipo returns false and the first type is taken.
    // The same happens when the earlier type was deleted. An empty tree is left with no current
    // item.
    if (!MoverATipo(tipo, punto) && arbol->topLevelItemCount() > 0)
        arbol->setCurrentItem(arbol->topLevelItem(0));
}

// Selects a type, or one of its points when punto is given. The result tells whether the type was
// found: a point that is missing leaves the type itself selected and still returns true.
bool TFormTiposCorte::MoverATipo(int codigo, qint64 punto)
{
    for (int i = 0; i < arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* t = arbol->topLevelItem(i);
        // A code of 0 or less means "no type" and matches no node, so the current selection is
        // left alone.
        if (codigo <= 0 || t->data(0, Qt::UserRole).toInt() != codigo)
            continue;
        // The type is selected first and serves as the fallback; the loop below moves on to the
        // point if it is among the children.
        arbol->setCurrentItem(t);
        for (int j = 0; punto > 0 && j < t->childCount(); ++j)
            if (t->child(j)->data(0, kRolPuntoCorte).toLongLong() == punto)
                arbol->setCurrentItem(t->child(j));
        return true;
    }
    return false;
}

// Gives the type code for either kind of node: on a point it climbs to the parent, since the type
// code is stored on the top-level node. This lets BAsignarClick work while a point is selected.
int TFormTiposCorte::TipoActual() const
{
    QTreeWidgetItem* it = arbol ? arbol->currentItem() : nullptr;
    if (it && it->parent())
        it = it->parent();
    return it ? it->data(0, Qt::UserRole).toInt() : 0;
}

// Having a parent is what marks a node as a point. On a type node, or with nothing selected, the
// result is 0, which callers treat as "no point".
qint64 TFormTiposCorte::PuntoActual() const
{
    QTreeWidgetItem* it = arbol ? arbol->currentItem() : nullptr;
    return it && it->parent() ? it->data(0, kRolPuntoCorte).toLongLong() : 0;
}

// Both sides go through the database's upper(), so "Comida" and "COMIDA" count as the same name. A
// valid value means that a row was found.
bool TFormTiposCorte::NombreExiste(const QString& nombre)
{
    return ValorUnico(db_, QStringLiteral("select code\nfrom breaks\nwhere upper(name) = upper(?)"), {nombre}).isValid();
}

void TFormTiposCorte::BNuevoClick()
{
    // Preguntar hands the typed text back through nombre. Cancelling, or a name made up of blanks,
    // ends the action without touching the database.
    QString nombre;
    if (!Preguntar(windowTitle(), QStringLiteral("Debe introducir un nombre identificativo") + QStringLiteral(":"), nombre, false, false)
        || nombre.trimmed().isEmpty())
        return;
    try {
        // The name is checked before the transaction is opened, so a duplicate ends with a message
        // and no write.
        if (NombreExiste(nombre)) {
            MostrarMensaje(QStringLiteral("El tipo ya existe."), 0, 0);
            return;
        }
        Transaccion t(db_);
        // The insert returns the code the database gave the new row, which is needed afterwards to
        // find the new type in the rebuilt tree.
        QSqlQuery q = Ejecutar(db_, QStringLiteral("insert into breaks (\nname\n) values (\n?\n)\nreturning code"), {nombre});
        const int codigo = Siguiente(q) ? q.value(0).toInt() : 0;
        // The returning clause leaves a result set open; it is closed before the transaction is
        // confirmed.
        q.finish();
        t.confirmar();
        // Abrir restores the previous selection, so the move to the new type has to come after it.
        // If no code came back, codigo is 0 and that previous selection stays.
        Abrir();
        MoverATipo(codigo);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTiposCorte.BNuevoClick:\r") + e.texto());
    }
}

void TFormTiposCorte::BRenombrarClick()
{
    QTreeWidgetItem* it = arbol->currentItem();
    // A node with a parent is a point, and points have no name to change.
    if (!it || it->parent())
        return;
    // The code and name are copied out of the node here because Abrir deletes the node later. The
    // current name also becomes the initial text of the question.
    const int codigo = it->data(0, Qt::UserRole).toInt();
    QString nombre = it->text(0);
    if (!Preguntar(windowTitle(), QStringLiteral("Escriba el numvo nombre del tipo:"), nombre, false, false) || nombre.trimmed().isEmpty())
        return;
    try {
        if (NombreExiste(nombre)) {
            MostrarMensaje(QStringLiteral("El tipo ya existe."), 0, 0);
            return;
        }
        Transaccion t(db_);
        // The row is found by its code, so the type keeps its identity and the assignments that
        // refer to that code remain valid under the new name.
        Ejecutar(db_, QStringLiteral("update breaks set name = ? where code = ?"), {nombre, codigo});
        t.confirmar();
        Abrir();
        MoverATipo(codigo);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTiposCorte.BRenombrarClick:\r") + e.texto());
    }
}

void TFormTiposCorte::BEliminarClick()
{
    QTreeWidgetItem* it = arbol->currentItem();
    // Just type nodes can be deleted here; a selected point is handled by BDesasignarClick.
    if (!it || it->parent())
        return;
    // Any answer other than 6 leaves the type in place.
    if (MostrarMensaje(QStringLiteral("¿Eliminar el tipo seleccionado y sus asignaciones de puntos?"), 2, 3) != 6)
        return;
    try {
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("delete from breaks where code = ?"), {it->data(0, Qt::UserRole).toInt()});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTiposCorte.BEliminarClick:\r") + e.texto());
    }
    // The reload runs after a failure too, so the tree shows what the database really holds. After
    // a successful delete the old code is no longer found and Abrir falls back to the first type.
    Abrir();
}

void TFormTiposCorte::BAsignarClick()
{
    // A point needs a type to belong to. TipoActual is 0 when nothing is selected, as happens
    // while no types exist, and the user is told to define one first.
    const int tipo = TipoActual();
    if (tipo <= 0) {
        MostrarMensaje(QStringLiteral("Debe definir antes el tipo, para luego asignarle los puntos."), 1, 0);
        return;
    }
    QString respuesta;
    if (!Preguntar(BAsignar->text(), QStringLiteral("Debe introducir el número de %1").arg(QStringLiteral("Punto") + QStringLiteral(":")),
                   respuesta, false, false))
        return;
    // The whole trimmed text must be a number: " 123 " gives 123, while "12a" and an empty answer
    // leave ok false. Zero and negatives are refused as well, because 0 stands for "no point" in
    // PuntoActual and Punto.
    bool ok = false;
    const qint64 punto = respuesta.trimmed().toLongLong(&ok);
    if (!ok || punto <= 0) {
        MostrarMensaje(QStringLiteral("Dato incorrecto:\r%1").arg(QStringLiteral("Número")), 0, 0);
        return;
    }
    try {
        // The number that was checked is the number that is stored: bound, never the typed text.
        QSqlQuery q = Ejecutar(db_,
                               QStringLiteral("select b.break, t.name\nfrom breakbuttons b left join breaks t on b.break = t.code\n"
                                              "where b.button = ?"),
                               {punto});
        // The search is by point number alone, so a point already held by any type stops here;
        // this keeps a point in one type at a time. The left join still returns the assignment
        // when its type row is absent, so the point counts as taken even without a name to show.
        if (Siguiente(q)) {
            if (q.value(0).toInt() == tipo)
                MostrarMensaje(QStringLiteral("El punto ya está asignado a este tipo"), 1, 0);
            else
                MostrarMensaje(QStringLiteral("El punto ya está asignado al tipo %1").arg(TextoBD(q.value(1))), 1, 0);
            return;
        }
        // The lookup is closed before the writing transaction begins.
        q.finish();
        Transaccion t(db_);
        Ejecutar(db_, QStringLiteral("insert into breakbuttons (break, button) values (?, ?)"), {tipo, punto});
        t.confirmar();
        Abrir();
        // Abrir has put the selection back where it was; this moves it to the new point under its
        // type.
        MoverATipo(tipo, punto);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTiposCorte.BAsignarClick:\r") + e.texto());
    }
}

void TFormTiposCorte::BDesasignarClick()
{
    // On a type node this is 0 and the button does nothing.
    const qint64 punto = PuntoActual();
    if (punto <= 0)
        return;
    if (MostrarMensaje(EntreSignosPregunta(BDesasignar->text()), 2, 1) != 6)
        return;
    try {
        Transaccion t(db_);
        // The number is enough to identify the assignment because BAsignarClick does not give a
        // point to a second type.
        Ejecutar(db_, QStringLiteral("delete from breakbuttons where button = ?"), {punto});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTiposCorte.BDesasignarClick:\r") + e.texto());
    }
    // The removed point is no longer among the children, so the restored selection lands on the
    // type it belonged to.
    Abrir();
}

// ---- help ----

TFormInfoPuntosCorte::TFormInfoPuntosCorte(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormInfoPuntosCorte"));
    setWindowTitle(QStringLiteral("Información sobre los puntos de corte"));
    auto* v = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("Exclusivo del control de Presencia y Servicios"), this);
    // The label's own font is copied and just its weight changed, so family and size stay as they
    // were.
    QFont f = titulo->font();
    f.setBold(true);
    titulo->setFont(f);
    v->addWidget(titulo);
    auto* texto = new QLabel(
        QStringLiteral("El operario lleva al menos un punto de corte y lo lee al empezar la jornada, al empezar y terminar "
                       "cada descanso y al terminar la jornada.\r\n\r\n"
                       "- Una lectura de corte nunca suma presencia y cierra el traslado desde el último cliente.\r\n"
                       "- La primera lectura del día abre un traslado hasta el primer cliente.\r\n"
                       "- Si lee el punto al empezar un descanso y no al terminarlo, no se registra actividad hasta que se "
                       "abra una presencia en un cliente (sin traslado).\r\n"
                       "- Si lo lee al principio y al final, el descanso queda delimitado y se registra un traslado desde el "
                       "final del descanso hasta el siguiente cliente.\r\n\r\n"
                       "Puede definir tantos tipos como quiera, cada uno con sus puntos."),
        this);
    // Without word wrap the long paragraphs would set the width of the window; the minimum width
    // keeps the wrapped text from becoming a narrow column.
    texto->setWordWrap(true);
    texto->setMinimumWidth(440);
    v->addWidget(texto);
    auto* b = BotonCortes(this, "BAceptar", QStringLiteral("Aceptar"));
    connect(b, &QPushButton::clicked, this, &QDialog::accept);
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    pie->addWidget(b);
    v->addLayout(pie);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// ---- cut insertion ----

TFormInsertarCorte::TFormInsertarCorte(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    setObjectName(QStringLiteral("FormInsertarCorte"));
    setWindowTitle(QStringLiteral("Inserción de corte / inicio / fin"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    operario = new QLineEdit(this);
    operario->setObjectName(QStringLiteral("operario"));
    operario->setReadOnly(true);
    fecha = new QLineEdit(this);
    fecha->setObjectName(QStringLiteral("fecha"));
    fecha->setReadOnly(true);
    hora = new QDateTimeEdit(this);
    hora->setObjectName(QStringLiteral("hora"));
    // Only hours and minutes are shown, yet the widget can still hold seconds from the value it is
    // given. FechaHora removes them.
    hora->setDisplayFormat(QStringLiteral("HH:mm"));
    combotipo = new QComboBox(this);
    combotipo->setObjectName(QStringLiteral("combotipo"));
    Label_puntos = new QLabel(this);
    Label_puntos->setObjectName(QStringLiteral("Label_puntos"));
    g->addWidget(new QLabel(QStringLiteral("Operario:"), this), 0, 0);
    g->addWidget(operario, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Fecha:"), this), 1, 0);
    g->addWidget(fecha, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Hora:"), this), 2, 0);
    g->addWidget(hora, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Tipo:"), this), 3, 0);
    g->addWidget(combotipo, 3, 1);
    g->addWidget(Label_puntos, 4, 1);
    v->addLayout(g);
    BMantenimiento = BotonCortes(this, "BMantenimiento", QStringLiteral("Mantenimiento de tipos y puntos de corte"));
    v->addWidget(BMantenimiento);
    auto* aviso = new QLabel(
        QStringLiteral("Características de un punto de corte:") + QStringLiteral("\r\n")
            + QStringLiteral("-  Abre o cierra la actividad de un operario.\r\n-  No genera presencia.\r\n"
                             "-  Cierra el traslado desde el último cliente.\r\n"
                             "-  Si lo lee una vez, la actividad se reanuda en la siguiente entrada de cliente.\r\n"
                             "-  Si lo lee dos veces seguidas, la segunda lectura actúa como una reanudación de\r\n"
                             "   la actividad, abriendo el cómputo de traslado hasta el próximo cliente."),
        this);
    v->addWidget(aviso);
    BAceptar = BotonCortes(this, "BAceptar", QStringLiteral("Aceptar"));
    BCancelar = BotonCortes(this, "BCancelar", QStringLiteral("Cancelar"));
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    pie->addWidget(BCancelar);
    pie->addWidget(BAceptar);
    v->addLayout(pie);
    // A choice made by the user reaches LeerPuntos through this signal. Code that fills the combo
    // with signals blocked has to call LeerPuntos itself.
    connect(combotipo, &QComboBox::currentIndexChanged, this, [this](int) { LeerPuntos(); });
    connect(BMantenimiento, &QPushButton::clicked, this, [this] { BMantenimientoClick(); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { BAceptarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    AbrirTipos();
}

// Reloads the types and ends with none selected. Anyone who wants to keep a choice must remember
// its code first and call ElegirTipo afterwards, as BMantenimientoClick does.
void TFormInsertarCorte::AbrirTipos()
{
    // Clearing the combo and adding its first item both change the current index. Blocked signals
    // avoid point queries for those passing states.
    const QSignalBlocker bloqueo(combotipo);
    combotipo->clear();
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name\nfrom breaks\norder by name"));
        while (Siguiente(q))
            combotipo->addItem(TextoBD(q.value(1)), q.value(0));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + e.texto());
    }
    // Adding to an empty combo selects the first entry by itself; going back to -1 makes the user
    // pick a type deliberately.
    combotipo->setCurrentIndex(-1);
    LeerPuntos();
}

// findData gives -1 for an unknown code, which clears the selection. LeerPuntos is called directly
// because the combo emits nothing when the index does not change, as when the points of the same
// type were edited.
void TFormInsertarCorte::ElegirTipo(int codigo)
{
    combotipo->setCurrentIndex(combotipo->findData(codigo));
    LeerPuntos();
}

void TFormInsertarCorte::LeerPuntos()
{
    // The list is emptied first, so points of the previous type cannot survive when nothing is
    // selected or when the query fails at once.
    puntos_.clear();
    if (combotipo->currentIndex() >= 0) {
        try {
            // The order matters beyond display: Punto() returns the first element, so the lowest
            // number of the type is the one used. With points 40 and 12 the result is 12.
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select distinct button\nfrom breakbuttons\nwhere break = ?\norder by button"),
                                   {combotipo->currentData()});
            while (Siguiente(q))
                puntos_ << q.value(0).toLongLong();
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TFormInsertarCorte:\r") + e.texto());
        }
    }
    Label_puntos->setText(puntos_.isEmpty() ? QStringLiteral("Sin puntos")
                                            : QString::number(puntos_.size()) + QStringLiteral(" ") + QStringLiteral("Puntos"));
}

void TFormInsertarCorte::FijarTipoDePunto(qint64 punto)
{
    try {
        const QVariant tipo = ValorUnico(db_, QStringLiteral("select break\nfrom breakbuttons\nwhere button = ?"), {punto});
        // An unassigned point leaves the combo enabled and the choice to the user. When the point
        // has a type, the disabled combo also tells showEvent not to choose one by itself.
        if (tipo.isValid()) {
            ElegirTipo(tipo.toInt());
            combotipo->setEnabled(false);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormInsertarCorte:\r") + e.texto());
    }
}

void TFormInsertarCorte::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog can receive several show events, for example after being hidden; the opening help
    // is given once per object.
    if (activado_)
        return;
    // Set before the message, so a show event arriving while the message is open does not start it
    // again.
    activado_ = true;
    // Waiting for the first show gives the caller time to fix a type with FijarTipoDePunto. With
    // no types the user is pointed to the maintenance button; a single type is chosen
    // automatically unless the combo is locked.
    if (combotipo->count() == 0)
        MostrarMensaje(QStringLiteral("No hay tipos de corte definidos en el sistema.\rUse el botón \"%1\" para definirlos.")
                           .arg(BMantenimiento->text()),
                       1, 0);
    else if (combotipo->count() == 1 && combotipo->isEnabled())
        ElegirTipo(combotipo->itemData(0).toInt());
}

void TFormInsertarCorte::BMantenimientoClick()
{
    // With no selection the data is an invalid QVariant and toInt gives 0, which MoverATipo
    // ignores, leaving the window on the type it selected when it loaded.
    const int tipo = combotipo->currentData().toInt();
    {
        TFormTiposCorte f(db_, this);
        f.MoverATipo(tipo);
        ServicioDialogos::actual().ejecutar(f);
    }
    // Types and points may have changed, so the combo is refilled. ElegirTipo then brings back the
    // earlier type with its current points; if that type was deleted, nothing is selected.
    AbrirTipos();
    if (tipo > 0)
        ElegirTipo(tipo);
}

void TFormInsertarCorte::BAceptarClick()
{
    // The two checks guarantee that an accepted dialog has a type and at least one point, so
    // Punto() does not return its 0 there.
    if (combotipo->currentIndex() < 0) {
        MostrarMensaje(QStringLiteral("Debe seleccionar un tipo."), 1, 0);
        return;
    }
    if (puntos_.isEmpty()) {
        MostrarMensaje(QStringLiteral("El tipo seleccionado no tiene ningún punto asociado."), 1, 0);
        return;
    }
    accept();
}

QDateTime TFormInsertarCorte::FechaHora() const
{
    const QDateTime d = hora->dateTime();
    // The time is rebuilt from hour and minute, so 08:15:42 becomes 08:15:00 and matches what the
    // user saw. The leading :: picks the free function; without it the name would resolve to this
    // method.
    return ::FechaHora(d.date(), QTime(d.time().hour(), d.time().minute()));
}

void AbrirVentanaTiposCorte(QWidget* owner)
{
    TFormTiposCorte f(ConexionPrincipal(), owner);
    ServicioDialogos::actual().ejecutar(f);
}
