/*
 * Shows the readings of a period whose point or reader is assigned to nobody, and lets the
 * operator bind those numbers or delete readings added by hand. The entry function counts them,
 * asks, and opens a window with one tree for points and one for readers, both filled from data
 * read on a thread. A change made there writes to the database, sets `recalcular` and rereads the
 * tree it touched; that flag is what the entry function returns. The window needs its period and
 * query type set before Abrir and Preparar. The printed report runs its own select over the same
 * period.
 */
#include "kormant/presence/lecturas_sin_asignar.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/presence/lectura_informes_presencia.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/conjuntos_datos.h"
#include "shared/consultas_bd.h"
#include "shared/espera_bloqueos.h"
#include "shared/form_vista_previa.h"
#include "shared/lectura_en_hilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

// Data kept in column 0 of the tree rows. An upper row carries only its own number, under
// kRolPunto or kRolLector according to the tree; a reading's row carries all five.
enum RolLecturaSinAsignar { kRolPunto = Qt::UserRole, kRolLector, kRolMomento, kRolOrden, kRolManual };

QString ComillasSinAsignar(const QDateTime& fh) { return TextoSQL(FechaHoraSQL(false, fh)); }

// The word of an owner kind as the menus write it.
QString PalabraSinAsignar(bool cliente)
{
    return TextoTraducido(cliente ? QStringLiteral("Cliente") : QStringLiteral("Operario")).toLower();
}

QString ErrorSinAsignar(const std::exception& e) { return QString::fromUtf8(e.what()); }

// One reading of an unassigned point or reader, as read on the thread.
struct LecturaSinAsignar {
    // Together with the reader, the time and the order, the point identifies the row that
    // EliminarLecturaClick deletes.
    qint64 punto = 0;
    int lector = 0;
    QDateTime momento;
    int orden = 0;
    // Only readings with this set can be deleted from the window.
    bool manual = false;
};

// A point (or reader) nobody holds, with its readings in order.
struct GrupoSinAsignar {
    // A point number or a reader number, depending on which tree is being read; 64 bits because
    // points need them.
    qint64 numero = 0;
    QList<LecturaSinAsignar> lecturas;
};

}  // namespace

// ---------------------------------------------------------------- the entry

namespace {

// The period's unassigned readings, counted on a thread and a connection of
// their own behind the progress window: over a long period or a slow link
// the count takes its time, and the window that asks keeps painting. Empty
// when the operator cancelled; database errors reach the caller.
std::optional<int> ContarLecturasSinAsignar(QSqlDatabase db, const QDateTime& desde, const QDateTime& hasta, QWidget* propietario)
{
    // Both are written by the work below and read after LeerEnHilo returns. `completa` tells a
    // finished count of 0 from one that was stopped.
    int cuenta = 0;
    bool completa = false;
    AvanceEnPantalla pantalla(QStringLiteral("Buscando lecturas sin asignar"), propietario ? propietario : QApplication::activeWindow());
    TFormLecturaInforme& avance = pantalla.f;
    LeerEnHilo(
        db,
        [&](QSqlDatabase c, const AvanceHilo& paso) {
            // A false from `paso` means stop; leaving before `completa` is set makes the function
            // return empty.
            if (!paso(0, 1))
                return;
            // The optional lets the transaction start inside the marker's scope and live on after
            // it: InicioLectura has to cover the start only, not the count that follows.
            std::optional<Transaccion> lectura;
            {
                const InicioLectura marca;
                lectura.emplace(c);
            }
            int n = 0;
            {
                // The block destroys the query before the transaction is confirmed, so no select
                // is still open on it by then.
                QSqlQuery q = Ejecutar(c, QStringLiteral("select count(*) from nassign(?, ?)"), {desde, hasta});
                if (Siguiente(q))
                    n = q.value(0).toInt();
            }
            lectura->confirmar();
            if (!paso(1, 1))
                return;
            cuenta = n;
            completa = true;
        },
        [&avance](int hechos, int total) { avance.MostrarAvance(hechos, total); }, [&avance] { return !avance.Cancelado(); });
    // Cancelling can also arrive after the work has finished, so the window is asked once more.
    if (!completa || avance.Cancelado())
        return std::nullopt;
    return cuenta;
}

}  // namespace

bool ComprobarLecturasSinAsignar(TTipoConsulta tipo, const QDateTime& desde, const QDateTime& hasta, QWidget* propietario)
{
    // Returns the window's `recalcular`, so true asks the caller to run its analysis again. A
    // cancelled count, a count of zero, a declined question or a cancelled read all give false,
    // and exceptions end in an alert here instead of reaching the caller.
    QSqlDatabase db = ConexionPrincipal();
    bool respuesta = false;
    try {
        // Cancelled, there is nothing to show: the analysis ends as it is.
        const std::optional<int> n = ContarLecturasSinAsignar(db, desde, hasta, propietario);
        if (!n || *n == 0)
            return false;
        const QString pregunta =
            TextoTraducido(QStringLiteral(
                "Se han detectado lecturas de puntos/lectores no asignados a ningún cliente / operario /\r\nservicio, "
                "por lo que el sistema no puede deteminar el significado de dichas lecturas.\r\nTodos los puntos y "
                "lectores deben estar asignados a clientes, operarios o servicios."))
            + QStringLiteral("\r\n\r\n") + TextoTraducido(QStringLiteral("¿Desea ver un listado de puntos/lectores sin asignar?"));
        if (MostrarMensaje(pregunta, 1, 1) != RespuestaMensaje::Si)
            return false;
        TForm_puntos_mal f(db, propietario);
        // The period must be in place before Abrir reads with it, and the type before Preparar
        // words the menus.
        f.fhini = desde;
        f.fhfin = hasta;
        f.TipoConsulta = tipo;
        try {
            if (!f.Abrir())
                return false;
            // Opens on the points when there are some, otherwise on the readers: 0 points and 3
            // readers start on tab 1.
            f.paginas->setCurrentIndex(f.Puntos() > 0 ? 0 : 1);
            if (f.Preparar())
                ServicioDialogos::actual().ejecutar(f);
        } catch (...) {
            // `f` is destroyed as the exception leaves this block, so its flag is copied first: a
            // change already written must still be reported after the outer handler has shown the
            // error.
            respuesta = f.recalcular;
            throw;
        }
        respuesta = f.recalcular;
    } catch (const std::exception& e) {
        AlertaProgramacion(ErrorSinAsignar(e));
    }
    return respuesta;
}

// ---------------------------------------------------------------- the window

TForm_puntos_mal::TForm_puntos_mal(QSqlDatabase db, QWidget* parent) : QDialog(parent), db_(db)
{
    // Builds the widgets once; the data comes later through Abrir and the final menu texts through
    // Preparar.
    setObjectName(QStringLiteral("Form_puntos_mal"));
    setWindowTitle(QStringLiteral("Puntos y lectores no asignados"));
    auto* raiz = new QVBoxLayout(this);
    Panel_sup = new QLabel(this);
    Panel_sup->setObjectName(QStringLiteral("Panel_sup"));
    raiz->addWidget(Panel_sup);
    raiz->addWidget(new QLabel(QStringLiteral("Utilice el botón derecho del ratón para ver las opciones de cada línea"), this));
    paginas = new QTabWidget(this);
    arbolPuntos = new QTreeWidget(paginas);
    arbolLectores = new QTreeWidget(paginas);
    for (QTreeWidget* a : {arbolPuntos, arbolLectores}) {
        a->setHeaderHidden(true);
        // Each tree's menu is made of the actions added to it, so EliminarLectura can belong to
        // both and decides by the current tab which tree it acts on.
        a->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    paginas->addTab(arbolPuntos, QStringLiteral("Puntos no asignados"));
    paginas->addTab(arbolLectores, QStringLiteral("Lectores no asignados"));
    raiz->addWidget(paginas, 1);

    EliminarLectura = new QAction(QStringLiteral("Eliminar lectura"), this);
    // The %s stays in the text until Preparar knows the query type and puts the owner's word in
    // its place.
    AsignarPunto = new QAction(QStringLiteral("Asignar punto a un %s"), this);
    AsignarPuntoServicio = new QAction(QStringLiteral("Asignar punto a un servicio"), this);
    AsignarLector = new QAction(QStringLiteral("Asignar lector a un %s"), this);
    arbolPuntos->addActions({EliminarLectura, AsignarPunto, AsignarPuntoServicio});
    arbolLectores->addActions({EliminarLectura, AsignarLector});
    connect(EliminarLectura, &QAction::triggered, this, [this] { EliminarLecturaClick(); });
    connect(AsignarPunto, &QAction::triggered, this, [this] { AsignarPuntoClick(); });
    connect(AsignarPuntoServicio, &QAction::triggered, this, [this] { AsignarPuntoServicioClick(); });
    connect(AsignarLector, &QAction::triggered, this, [this] { AsignarLectorClick(); });
    // Connected only after the actions exist: adding the first tab already changes the current
    // index, and actualizarMenu would then use null pointers.
    connect(paginas, &QTabWidget::currentChanged, this, [this] { actualizarMenu(); });

    Panel_servicio = new QWidget(this);
    auto* ps = new QHBoxLayout(Panel_servicio);
    ps->addWidget(new QLabel(QStringLiteral("Seleccione el servicio al que desea asignar el punto:"), Panel_servicio));
    combo_servicio = new QComboBox(Panel_servicio);
    ps->addWidget(combo_servicio, 1);
    BAsignar = new QPushButton(QStringLiteral("Asignar"), Panel_servicio);
    BCancelarServicio = new QPushButton(QStringLiteral("Cancelar"), Panel_servicio);
    ps->addWidget(BAsignar);
    ps->addWidget(BCancelarServicio);
    // Stays hidden until AsignarPuntoServicioClick has filled the list of services.
    Panel_servicio->hide();
    raiz->addWidget(Panel_servicio);
    connect(BAsignar, &QPushButton::clicked, this, [this] { BAsignarClick(); });
    connect(BCancelarServicio, &QPushButton::clicked, Panel_servicio, &QWidget::hide);

    auto* pie = new QHBoxLayout;
    barra_estado = new QLabel(this);
    pie->addWidget(barra_estado, 1);
    BImprimir = new QPushButton(QStringLiteral("Imprimir"), this);
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    pie->addWidget(BImprimir);
    pie->addWidget(BSalir);
    raiz->addLayout(pie);
    connect(BImprimir, &QPushButton::clicked, this, [this] { BImprimirClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    resize(560, 480);
    paginas->setCurrentIndex(0);
    // Called directly because setCurrentIndex(0) emits nothing when tab 0 is already the current
    // one.
    actualizarMenu();
}

TForm_puntos_mal::~TForm_puntos_mal() = default;

bool TForm_puntos_mal::Preparar()
{
    // Without a type there is no telling whether a point goes to a client or to a worker, so the
    // window must not be used.
    if (TipoConsulta == tcIndet) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se ha definido el tipo de consulta.")), 1, 0);
        return false;
    }
    const bool pres = TipoConsulta == tcPres;
    // With tcPres a point goes to a client and a reader to a worker; with the other types it is
    // the reverse. The text is rebuilt from the full phrase each time, because this runs again on
    // every show and an already replaced text would have no %s left.
    AsignarPunto->setText(TextoTraducido(QStringLiteral("Asignar punto a un %s")).replace(QLatin1String("%s"), PalabraSinAsignar(pres)));
    AsignarLector->setText(TextoTraducido(QStringLiteral("Asignar lector a un %s")).replace(QLatin1String("%s"), PalabraSinAsignar(!pres)));
    actualizarMenu();
    return true;
}

void TForm_puntos_mal::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The closing is queued so that reject runs from the event loop, once the show in progress has
    // ended.
    if (!Preparar())
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TForm_puntos_mal::actualizarMenu()
{
    const bool puntos = paginas->currentIndex() == 0;
    AsignarPunto->setEnabled(puntos);
    // Services take points only, and only in a tcPres query; AsignarPuntoServicioClick tests the
    // same condition.
    AsignarPuntoServicio->setEnabled(puntos && TipoConsulta == tcPres);
    AsignarLector->setEnabled(!puntos);
}

bool TForm_puntos_mal::Abrir()
{
    // False means the operator cancelled; a database error is thrown to the caller instead.
    if (!leer(true, true))
        return false;
    barra_estado->setText(TextoTraducido(QStringLiteral("Hay %1 puntos y %2 lectores no asignados.")).arg(Puntos()).arg(Lectores()));
    return true;
}

namespace {

// The period's unassigned points (or readers), each with its readings in
// order, read in one statement and one reader's transaction.
QList<GrupoSinAsignar> LeerGruposSinAsignar(QSqlDatabase c, bool puntos, const QDateTime& desde, const QDateTime& hasta)
{
    // As in the count, the transaction is created under the marker but outlives it, until every
    // row has been read.
    std::optional<Transaccion> lectura;
    {
        const InicioLectura marca;
        lectura.emplace(c);
    }
    // The two selects swap their first columns: column 0 is the number that groups the rows and
    // column 1 the other one, so a single loop serves both.
    QSqlQuery q = Ejecutar(c,
                           puntos ? QStringLiteral("select button, reader, localdatetime, rorder, man\nfrom nassign(?, ?)\n"
                                                   "where t = 'B'\norder by button, localdatetime, rorder")
                                  : QStringLiteral("select reader, button, localdatetime, rorder, man\nfrom nassign(?, ?)\n"
                                                   "where t = 'R'\norder by reader, localdatetime, rorder"),
                           {desde, hasta});
    QList<GrupoSinAsignar> grupos;
    while (Siguiente(q)) {
        const qint64 numero = q.value(0).toLongLong();
        // Only the last group is compared, which relies on the select being ordered by that
        // number: 7, 7, 9 gives two groups with two and one readings. In another order the same
        // number would appear as several groups.
        if (grupos.isEmpty() || grupos.last().numero != numero)
            grupos.append(GrupoSinAsignar{numero, {}});
        LecturaSinAsignar l;
        l.punto = puntos ? numero : q.value(1).toLongLong();
        // With points, column 1 is the reader; with readers, the grouping number itself is,
        // narrowed back to int.
        l.lector = puntos ? q.value(1).toInt() : int(numero);
        l.momento = FechaHoraBD(q.value(2));
        l.orden = q.value(3).toInt();
        l.manual = BooleanoBD(q.value(4));
        grupos.last().lecturas.append(l);
    }
    lectura->confirmar();
    return grupos;
}

}  // namespace

// The trees asked for, read on a thread of their own; this thread's loop
// keeps turning behind the progress window. A cancelled read leaves them as
// they were.
bool TForm_puntos_mal::leer(bool puntos, bool lectores)
{
    // Index 0 holds the points and 1 the readers. The work fills only these lists; the trees are
    // widgets and are touched further down, on the window's own thread.
    QList<GrupoSinAsignar> leidos[2];
    bool completa = false;
    {
        // The block closes the progress window before the trees are rebuilt.
        AvanceEnPantalla pantalla(QStringLiteral("Leyendo lecturas sin asignar"),
                                  parentWidget() ? parentWidget() : QApplication::activeWindow());
        TFormLecturaInforme& avance = pantalla.f;
        // The work gets copies of the period and so does not read the window's members from its
        // thread.
        const QDateTime desde = fhini, hasta = fhfin;
        LeerEnHilo(
            db_,
            [&](QSqlDatabase c, const AvanceHilo& paso) {
                // One step for each tree asked for: with both the progress runs 0, 1, 2 of 2, and
                // with one 0, 1 of 1.
                const int total = (puntos ? 1 : 0) + (lectores ? 1 : 0);
                int hechos = 0;
                if (!paso(hechos, total))
                    return;
                for (const bool dePuntos : {true, false}) {
                    if (!(dePuntos ? puntos : lectores))
                        continue;
                    leidos[dePuntos ? 0 : 1] = LeerGruposSinAsignar(c, dePuntos, desde, hasta);
                    // Stopping here, even after the last tree, leaves `completa` false, and what
                    // was read is dropped.
                    if (!paso(++hechos, total))
                        return;
                }
                completa = true;
            },
            [&avance](int hechos, int total) { avance.MostrarAvance(hechos, total); }, [&avance] { return !avance.Cancelado(); });
        completa = completa && !avance.Cancelado();
    }
    // Nothing has been cleared yet at this point, which is how a cancelled read keeps the old
    // trees whole.
    if (!completa)
        return false;
    for (const bool dePuntos : {true, false}) {
        if (!(dePuntos ? puntos : lectores))
            continue;
        QTreeWidget* arbol = dePuntos ? arbolPuntos : arbolLectores;
        arbol->clear();
        for (const GrupoSinAsignar& g : leidos[dePuntos ? 0 : 1]) {
            auto* alto = new QTreeWidgetItem(arbol, {QString::number(g.numero)});
            // The role depends on the tree; IrAPunto, IrALector and lecturaActual look for the
            // number under the same one.
            alto->setData(0, dePuntos ? kRolPunto : kRolLector, g.numero);
            for (const LecturaSinAsignar& l : g.lecturas) {
                const QString texto = l.momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                                      + (dePuntos ? TextoTraducido(QStringLiteral(", leído por el lector ")) + QString::number(l.lector)
                                                  : TextoTraducido(QStringLiteral(": punto ")) + QString::number(l.punto));
                auto* bajo = new QTreeWidgetItem(alto, {texto});
                // A reading's row carries both numbers, so the one its tree is not grouped by can
                // be found from it.
                bajo->setData(0, kRolPunto, l.punto);
                bajo->setData(0, kRolLector, l.lector);
                bajo->setData(0, kRolMomento, l.momento);
                bajo->setData(0, kRolOrden, l.orden);
                bajo->setData(0, kRolManual, l.manual);
            }
        }
        arbol->expandAll();
        // Clearing the tree lost the current row, so the first one takes its place and the menu
        // actions have something to act on.
        if (arbol->topLevelItemCount() > 0)
            arbol->setCurrentItem(arbol->topLevelItem(0));
    }
    return true;
}

// Counts upper rows, that is, distinct numbers and not readings: one point read five times counts
// as 1.
int TForm_puntos_mal::Puntos() const { return arbolPuntos->topLevelItemCount(); }
int TForm_puntos_mal::Lectores() const { return arbolLectores->topLevelItemCount(); }

bool TForm_puntos_mal::IrAPunto(qint64 punto, int lectura)
{
    // The tab changes even when the point turns out not to be in the tree and the result is false.
    paginas->setCurrentIndex(0);
    for (int i = 0; i < arbolPuntos->topLevelItemCount(); ++i) {
        QTreeWidgetItem* alto = arbolPuntos->topLevelItem(i);
        if (alto->data(0, kRolPunto).toLongLong() == punto) {
            // `lectura` counts from 0 within the point; a negative or too large index selects the
            // point's own row instead.
            arbolPuntos->setCurrentItem(lectura >= 0 && lectura < alto->childCount() ? alto->child(lectura) : alto);
            return true;
        }
    }
    return false;
}

bool TForm_puntos_mal::IrALector(int lector, int lectura)
{
    // Works as IrAPunto does, on the readers' tab and with the reader's number.
    paginas->setCurrentIndex(1);
    for (int i = 0; i < arbolLectores->topLevelItemCount(); ++i) {
        QTreeWidgetItem* alto = arbolLectores->topLevelItem(i);
        if (alto->data(0, kRolLector).toInt() == lector) {
            arbolLectores->setCurrentItem(lectura >= 0 && lectura < alto->childCount() ? alto->child(lectura) : alto);
            return true;
        }
    }
    return false;
}

TForm_puntos_mal::Lectura TForm_puntos_mal::lecturaActual(bool puntos) const
{
    Lectura l;
    QTreeWidget* arbol = puntos ? arbolPuntos : arbolLectores;
    QTreeWidgetItem* item = arbol->currentItem();
    // With no current row the first upper row stands in for it; an empty tree returns `l` as it
    // was constructed.
    if (!item && arbol->topLevelItemCount() > 0)
        item = arbol->topLevelItem(0);
    if (!item)
        return l;
    // On an upper row, its first reading is the current one.
    QTreeWidgetItem* alto = item->parent() ? item->parent() : item;
    // An upper row without readings has nothing to offer as the current one, so `valida` is not
    // set for it.
    QTreeWidgetItem* bajo = item->parent() ? item : (item->childCount() > 0 ? item->child(0) : nullptr);
    if (!bajo)
        return l;
    l.valida = true;
    // The number the tree is grouped by comes from the upper row and the other from the reading.
    // Standing on point 512, whose first reading was made by reader 3, gives punto 512 and lector
    // 3.
    l.punto = puntos ? alto->data(0, kRolPunto).toLongLong() : bajo->data(0, kRolPunto).toLongLong();
    l.lector = puntos ? bajo->data(0, kRolLector).toInt() : alto->data(0, kRolLector).toInt();
    l.momento = bajo->data(0, kRolMomento).toDateTime();
    l.orden = bajo->data(0, kRolOrden).toInt();
    l.manual = bajo->data(0, kRolManual).toBool();
    return l;
}

void TForm_puntos_mal::refrescar(bool puntos)
{
    // Rereads only the tree named by `puntos`, since a change is made from one of them; the other
    // keeps its rows, and its count still enters the text below.
    if (!leer(puntos, !puntos))
        return;
    barra_estado->setText(TextoTraducido(QStringLiteral("Hay %1 puntos y %2 lectores no asignados.")).arg(Puntos()).arg(Lectores()));
}

// Binding and deleting change whose work each reading is: besides the
// analysis' own right they need the assignments right.
bool TForm_puntos_mal::puedeAsignar() { return ComprobarDerecho(QStringLiteral("check_op_asignaciones")); }

void TForm_puntos_mal::AsignarPuntoClick()
{
    if (paginas->currentIndex() != 0)
        return;
    const Lectura l = lecturaActual(true);
    // The right is asked for last, so the check is made only when there is a reading to act on.
    if (!l.valida || !puedeAsignar())
        return;
    const bool pres = TipoConsulta == tcPres;
    int codigo = 0;
    // The day of the current reading is the starting date. The selection function works on codigo,
    // fecha and nombre, and what they hold afterwards is what gets saved.
    QDate fecha = l.momento.date();
    QString nombre;
    const bool ok = pres ? AsignarPuntoCliente(db_, l.punto, codigo, fecha, nombre)
                         : AsignarPuntoOperario(db_, l.punto, codigo, fecha, nombre);
    // A true from ComprobarAsignacionPunto stops the save, just as a selection that did not
    // succeed does.
    if (!ok || ComprobarAsignacionPunto(l.punto, fecha))
        return;
    // Reader 0 marks this as the binding of a point; guardarAsignacion chooses its texts and the
    // tree to reread by it.
    guardarAsignacion(0, l.punto, fecha, codigo, nombre, pres);
}

void TForm_puntos_mal::AsignarLectorClick()
{
    if (paginas->currentIndex() != 1)
        return;
    const Lectura l = lecturaActual(false);
    if (!l.valida || !puedeAsignar())
        return;
    const bool pres = TipoConsulta == tcPres;
    int codigo = 0;
    QDate fecha = l.momento.date();
    QString nombre;
    const bool ok = pres ? AsignarLectorOperario(db_, l.lector, codigo, fecha, nombre)
                         : AsignarLectorCliente(db_, l.lector, codigo, fecha, nombre);
    if (!ok)
        return;
    // The owner is the opposite of the one a point gets: in a tcPres query the reader goes to a
    // worker, hence !pres.
    guardarAsignacion(l.lector, 0, fecha, codigo, nombre, !pres);
}

void TForm_puntos_mal::guardarAsignacion(int lector, qint64 punto, const QDate& fecha, int codigo, const QString& nombre,
                                          bool deCliente)
{
    // Expects either a reader above 0 or a point with reader 0, and the log line names whichever
    // it is.
    const QString linea = QStringLiteral("Asignado: %1 - %2. %3: %4 desde %5")
                              .arg(codigo)
                              .arg(nombre)
                              .arg(lector > 0 ? QStringLiteral("Lector") : QStringLiteral("Punto"))
                              .arg(lector > 0 ? qint64(lector) : punto)
                              .arg(QLocale().toString(fecha, QLocale::ShortFormat));
    try {
        // Each row binds one thing to one owner and leaves 0 in the unused columns: point 512 for
        // client 40 is stored as reader 0, button 512, client 40, worker 0.
        Ejecutar(db_, QStringLiteral("insert into assigns (reader, button, dtini, client, worker\n) values (?, ?, ?, ?, ?)"),
                 {lector, punto, fecha, deCliente ? codigo : 0, deCliente ? 0 : codigo});
    } catch (const std::exception& e) {
        MostrarMensaje(ErrorSinAsignar(e), 3, 0);
        // After a failed insert nothing is logged, `recalcular` keeps its value and the trees are
        // not reread.
        return;
    }
    // Logged only once the insert has gone through, in the client's or the worker's log according
    // to the owner.
    deCliente ? GuardarRegistroCliente(linea) : GuardarRegistroOperario(linea);
    recalcular = true;
    refrescar(lector == 0);
}

void TForm_puntos_mal::AsignarPuntoServicioClick()
{
    if (paginas->currentIndex() != 0 || TipoConsulta != tcPres || !lecturaActual(true).valida || !puedeAsignar())
        return;
    combo_servicio->clear();
    // The first entry carries code 0, which BAsignarClick takes as no service chosen.
    combo_servicio->addItem(TextoTraducido(QStringLiteral("(seleccionar)")), 0);
    try {
        QSqlQuery q = Ejecutar(db_, QStringLiteral("select code, name\nfrom services\norder by name"));
        while (Siguiente(q))
            combo_servicio->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en TForm_puntos_mal.BAsignarClick:\r") + ErrorSinAsignar(e));
        // The panel is not shown when the list could not be read in full.
        return;
    }
    Panel_servicio->show();
    combo_servicio->setFocus();
}

void TForm_puntos_mal::BAsignarClick()
{
    const int servicio = combo_servicio->currentData().toInt();
    // An empty list also ends here, because an invalid QVariant converts to 0; the panel stays
    // open for another try.
    if (servicio <= 0) {
        combo_servicio->setFocus();
        return;
    }
    // The point is taken from the row that is current when the button is pressed, not from the one
    // that was current when the panel opened.
    const Lectura l = lecturaActual(true);
    if (l.valida) {
        try {
            Ejecutar(db_, QStringLiteral("insert into servicebuttons (\nservice, button\n) values (?, ?)"), {servicio, l.punto});
        } catch (const std::exception&) {
            // Already bound to that service: nothing to add.
        }
        recalcular = true;
        try {
            refrescar(true);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en TForm_puntos_mal.BAsignarClick:\r") + ErrorSinAsignar(e));
        }
    }
    Panel_servicio->hide();
}

void TForm_puntos_mal::EliminarLecturaClick()
{
    const bool puntos = paginas->currentIndex() == 0;
    if ((puntos ? Puntos() : Lectores()) == 0)
        return;
    // From an upper row this is its first reading, so one reading is deleted and not the whole
    // group.
    const Lectura l = lecturaActual(puntos);
    if (!l.valida)
        return;
    if (!l.manual) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La presencia no ha sido añadida manualmente\r\ny por lo tanto no puede ser eliminada.")), 1, 0);
        return;
    }
    if (!puedeAsignar())
        return;
    if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea eliminar del histórico la lectura seleccionada?")), 2, 3) != RespuestaMensaje::Si)
        return;
    // Reader, time, order and point single out the reading, and the values are bound in that
    // order. The condition on `man` repeats the test above inside the database, so a row that is
    // not manual there is left alone.
    const QString sql = QStringLiteral("delete from hcaps where reader = ? and localdatetime = ? and rorder = ? and button = ? and man = 'T'");
    try {
        Ejecutar(db_, sql, {l.lector, l.momento, l.orden, l.punto});
    } catch (const std::exception& e) {
        MostrarMensaje(QStringLiteral("Error en EliminarLectura:\r") + ErrorSinAsignar(e) + QStringLiteral("\r\r") + sql, 3, 0);
        return;
    }
    // Set before the reread: the row is already deleted, and the caller has to know even if
    // reading the tree again fails.
    recalcular = true;
    try {
        refrescar(puntos);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en EliminarLectura:\r") + ErrorSinAsignar(e));
    }
}

void TForm_puntos_mal::BImprimirClick()
{
    const bool puntos = paginas->currentIndex() == 0;
    if ((puntos ? Puntos() : Lectores()) == 0)
        return;
    try {
        OpcionesSinAsignar o;
        // The report is titled with the text of the tab it prints.
        o.titulo = paginas->tabText(paginas->currentIndex());
        o.logo = LogoInformes();
        // The report reads the database again for the same period instead of printing the tree, so
        // it shows what is stored now. It is a local that must outlive the modal preview, which
        // works with its engine.
        Tqr_sin_asignar informe(db_, puntos, fhini, fhfin, o);
        MostrarVistaPreviaModal(informe.motor(), this);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BImprimirClick:\r") + ErrorSinAsignar(e));
    }
}

// ---------------------------------------------------------------- the report

QString SqlSinAsignar(bool puntos, const QDateTime& desde, const QDateTime& hasta)
{
    // The period is written into the text as literals, because the dataset is given a finished
    // select with no values to bind. The filter and the order are those of the trees, so paper and
    // screen list the readings in the same sequence.
    return QStringLiteral("select * from nassign(") + ComillasSinAsignar(desde) + QStringLiteral(", ") + ComillasSinAsignar(hasta)
           + QStringLiteral(")")
           + (puntos ? QStringLiteral(" where t = 'B' order by button, localdatetime, rorder")
                     : QStringLiteral(" where t = 'R' order by reader, localdatetime, rorder"));
}

TDescripcionInforme DescripcionSinAsignar(const TDatosInforme& datos, const OpcionesSinAsignar& op)
{
    // Puts the report together from a title band, a band of column headings and a detail band
    // filled in for each row.
    TDescripcionInforme d;
    d.titulo = op.titulo;
    d.fechaImpresion = op.fechaImpresion;
    d.datos = datos;
    const QFont negrita = FuenteInforme(9, true);

    TBandaInforme titulo = BandaTituloInforme(d.titulo, op.logo, QStringLiteral("dd/mm/yyyy hh:nn"));
    d.bandas.append(titulo);

    TBandaInforme cabecera;
    cabecera.tipo = TipoBanda::Hija;
    cabecera.nombre = QStringLiteral("cabecera");
    cabecera.alto = 7;
    // Headings and detail fields share their positions and widths, so a column has to be moved in
    // both bands. The last one starts at 135 and is 55 wide, ending at 190, the length of the rule
    // below.
    cabecera.etiqueta(QStringLiteral("QRLabel_fecha"), QRectF(0, 1, 45, 5), QStringLiteral("Fecha/Hora"), negrita);
    cabecera.etiqueta(QStringLiteral("QRLabel_lector"), QRectF(50, 1, 30, 5), QStringLiteral("Lector"), negrita);
    cabecera.etiqueta(QStringLiteral("QRLabel_punto"), QRectF(85, 1, 45, 5), QStringLiteral("Punto "), negrita);
    cabecera.etiqueta(QStringLiteral("QRLabel_motivo"), QRectF(135, 1, 55, 5), QStringLiteral("Motivo"), negrita);
    cabecera.linea(QRectF(0, 6.5, 190, 0));
    d.bandas.append(cabecera);

    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.nombre = QStringLiteral("detalle");
    det.alto = 5;
    // Created without text; the callback below finds these elements by name, so the names in both
    // places must match.
    det.etiqueta(QStringLiteral("QRDBText_fecha"), QRectF(0, 0, 45, 5), {});
    det.etiqueta(QStringLiteral("QRDBText_lector"), QRectF(50, 0, 30, 5), {});
    det.etiqueta(QStringLiteral("QRDBText_punto"), QRectF(85, 0, 45, 5), {});
    det.etiqueta(QStringLiteral("motivo"), QRectF(135, 0, 55, 5), {});
    det.antesImprimir = [](TBandaInforme& b, const ContextoBanda& c) {
        // A fixed Spanish locale keeps the day names in Spanish whatever locale the program runs
        // with; static, it is built once and not for each row.
        static const QLocale espanol(QLocale::Spanish, QLocale::Spain);
        b.elemento(QStringLiteral("QRDBText_fecha"))->texto =
            espanol.toString(FechaHoraBD(c.valor(QStringLiteral("localdatetime"))), QStringLiteral("dd/MM/yy, ddd HH:mm"));
        b.elemento(QStringLiteral("QRDBText_lector"))->texto = c.valor(QStringLiteral("reader")).toString();
        b.elemento(QStringLiteral("QRDBText_punto"))->texto = c.valor(QStringLiteral("button")).toString();
        // The reason comes from column `t`: B is a point, and the select lets through only B or R,
        // so anything else is a reader.
        b.elemento(QStringLiteral("motivo"))->texto = TextoBD(c.valor(QStringLiteral("t"))) == QLatin1String("B")
                                                          ? QStringLiteral("Punto no asignado")
                                                          : QStringLiteral("Lector no asignado");
        return true;
    };
    d.bandas.append(det);
    return d;
}

Tqr_sin_asignar::Tqr_sin_asignar(QSqlDatabase db, bool puntos, const QDateTime& desde, const QDateTime& hasta,
                                 const OpcionesSinAsignar& opciones)
    : datos_(std::make_unique<TConjuntoDatos>(nullptr, SqlSinAsignar(puntos, desde, hasta), db.connectionName()))
{
    // The dataset is opened before the description is built from it, and it stays a member beside
    // the engine that prints its rows.
    datos_->abrir();
    motor_ = std::make_unique<TMotorInforme>(DescripcionSinAsignar(DatosInforme(*datos_), opciones));
}

Tqr_sin_asignar::~Tqr_sin_asignar() = default;

// Counts readings, one per printed detail row, unlike Puntos and Lectores, which count distinct
// numbers.
int Tqr_sin_asignar::filas() const { return datos_->rowCount(); }
