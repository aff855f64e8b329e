/*
 * Switches the control flag of services and clients, searches services by phone or e-mail, and
 * replaces phones and report addresses in bulk. A switch click or the bulk change writes bractive
 * inside a transaction and then has the main window reload what it shows. The search panel turns
 * its fields into a filter, builds the SQL with bound values from it and makes one tree row per
 * result, whose stored codes lead a double click back to the main tree. The replacement collects
 * its settings in a dialog and runs its updates in a transaction that the caller opens, which is
 * confirmed once the user accepts the number of changes.
 */
#include "korgestor/shell/interruptores_gestor.h"

#include "korgestor/shell/acceso_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/form_remplazar.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTreeView>

namespace gestor {

namespace {

// The client list of the search asks for its entries each time it opens.
class ComboClientesBuscar : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Optional callback. The panel sets it to CargarClientes, so the clients are queried when the
    // list is opened rather than when the panel is built.
    std::function<void()> alAbrir;
    // The callback runs before the base class shows the popup; in the reverse order the user would
    // see the old entries.
    void showPopup() override
    {
        if (alAbrir)
            alAbrir();
        QComboBox::showPopup();
    }
};

// Gives the text to show for a failure. ErrorBaseDatos carries its message as a QString and is
// used as it is; for other exceptions the bytes of what() are read in the system's local encoding.
// The pointer form of dynamic_cast yields null instead of throwing when the type differs.
QString MotivoInterruptores(const std::exception& e)
{
    if (const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e))
        return bd->texto();
    return QString::fromLocal8Bit(e.what());
}

// The bractive columns hold the letters T and F, not a boolean, so values have to pass through
// here before they are bound.
QString Valor_TF(bool activo)
{
    return activo ? QStringLiteral("T") : QStringLiteral("F");
}

}  // namespace

// ---- Control switches --------------------------------------------------------

void CambiarControlServicio(QSqlDatabase db, int servicio, int daysgroup, bool activo)
{
    // Both branches commit through the confirmar call at the end, which is not reached if the
    // update throws.
    Transaccion t(db);
    // A service in a day group is switched together with the rest of its group. Service 12 in
    // group 4 updates the rows with daysgroup 4, and its own number is not used; with group 0 just
    // row 12 changes.
    if (daysgroup <= 0)
        Ejecutar(db, QStringLiteral("update br_services set bractive = ? where service = ?"), {Valor_TF(activo), servicio});
    else
        Ejecutar(db, QStringLiteral("update br_services set bractive = ? where daysgroup = ?"), {Valor_TF(activo), daysgroup});
    t.confirmar();
}

// Writes the client's flag and those of its services in one transaction, so a failure in the
// second update does not confirm the first and leave the two tables disagreeing.
void CambiarControlCliente(QSqlDatabase db, int cliente, bool activo)
{
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("update br_services set bractive = ? where client = ?"), {Valor_TF(activo), cliente});
    Ejecutar(db, QStringLiteral("update clients set bractive = ? where code = ?"), {Valor_TF(activo), cliente});
    t.confirmar();
}

// Shared by the client switch and the service switch; the sender tells them apart. It checks the
// selection and the access, writes the change, then refreshes the window. On a refusal or an error
// the box goes back to its former state.
void InterruptorClick(TFormMain& w, QCheckBox* sender, bool activa)
{
    const bool esServicio = sender == w.interr_servicio;
    const int cliente = w.ClienteActual();
    const int servicio = w.ServicioActual();
    // activa lets the caller ignore clicks. A service switch also needs a selected service, while
    // for a client switch the service may be missing.
    if (!activa || cliente <= 0 || (esServicio && servicio <= 0))
        return;
    // Read before the write because RefrescarArbol, which receives it with the client and service,
    // comes later and works on the same tree.
    const QString telefono = w.TelefonoActual();
    // The box has already changed when this runs, so activo is the wanted state and !activo the
    // previous one.
    const bool activo = sender->isChecked();
    if (!ComprobarAccesoAdministradorGestor(false)) {
        // Without blocking, putting the box back would emit its signals again and could lead to a
        // second run.
        const QSignalBlocker b(sender);
        sender->setChecked(!activo);
        return;
    }
    QSqlDatabase db = ConexionPrincipal();
    try {
        if (esServicio) {
            // A null day group converts to 0, which makes CambiarControlServicio update just this
            // service.
            const QVariant grupo = ValorUnico(db, QStringLiteral("select daysgroup from br_services where service = ?"), {servicio});
            CambiarControlServicio(db, servicio, grupo.toInt(), activo);
        } else {
            CambiarControlCliente(db, cliente, activo);
        }
    } catch (const std::exception& e) {
        // The switch shows what the database still holds.
        const QSignalBlocker b(sender);
        sender->setChecked(!activo);
        MostrarMensaje(MotivoInterruptores(e), 3, 0);
        return;
    }
    // The condition groups as (esServicio || servicio > 0). A client switch with no service
    // selected thus passes 0 instead of a negative number.
    w.RefrescarArbol(cliente, esServicio || servicio > 0 ? servicio : 0, telefono);
    w.ForzarProcesoControl();
    w.AvisarRefrescoControl();
    QString brcode;
    // The change is already confirmed at this point, so a failure to read brcode merely skips the
    // notice and is not reported as a failed switch.
    try {
        brcode = TextoBD(ValorUnico(db, QStringLiteral("select brcode from clients where code = ?"), {cliente}));
    } catch (const std::exception&) {
    }
    if (!brcode.isEmpty())
        MostrarMensaje(TextoTraducido(QStringLiteral("Aviso importante:\rLas modificaciones que haga en los clientes y servicios de otra\r"
                                                     "delegación serán sobrescritos en cuanto haga una nueva importación\rde servicios de "
                                                     "dicha delegación.")),
                       0, 0);
}

// Changes the clients of the current filter in one transaction, so an error at client 150 does not
// confirm the 149 before it. It runs after the list is complete and the user has agreed to the
// number of clients shown.
void ActivarControlTodosLosClientes(TFormMain& w, bool activar)
{
    // Every client of the filter, not only those the tree has read so far.
    if (!w.CompletarClientes()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La lista de clientes está incompleta: no se ha cambiado ningún cliente.\r"
                                                     "Vuelva a intentarlo cuando la lista se haya leído entera.")),
                       1, 0);
        return;
    }
    // The codes are copied out of the model first. The count in the question and the loop below
    // therefore work on the same set.
    QList<int> clientes;
    for (int r = 0; r < w.modelo_clientes->rowCount(); ++r)
        clientes << w.modelo_clientes->CodigoCliente(r);
    if (clientes.isEmpty())
        return;
    QString pregunta = TextoTraducido(activar ? QStringLiteral("¿Desea activar el control de todos los clientes filtrados?")
                                              : QStringLiteral("¿Desea desactivar el control de todos los clientes filtrados?"));
    pregunta += QStringLiteral("\r") + TextoTraducido(QStringLiteral("Clientes afectados: ")) + QString::number(clientes.size()) +
                QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("¿Está seguro?"));
    // An answer other than 6 leaves the database untouched.
    if (MostrarMensaje(pregunta, 1, 1) != 6)
        return;
    QSqlDatabase db = ConexionPrincipal();
    QString error;
    {
        // The block ends the transaction before the messages below appear, so it is not held open
        // while a box waits for the user.
        Transaccion t(db);
        // Declared outside the try block because the handler adds it to the error text. It is
        // updated before each prepare and on a failed exec, so it names the statement that failed.
        QString sql;
        try {
            // Each statement is prepared once and run per client: 200 clients mean two prepares
            // and 400 executions. The queries live inside the try block and are therefore
            // destroyed before the transaction object.
            QSqlQuery qs(db), qc(db);
            sql = QStringLiteral("update br_services set bractive = ? where client = ?");
            if (!qs.prepare(sql))
                throw ErrorBaseDatos(TextoErrorSQL(qs.lastError()));
            sql = QStringLiteral("update clients set bractive = ? where code = ?");
            if (!qc.prepare(sql))
                throw ErrorBaseDatos(TextoErrorSQL(qc.lastError()));
            for (int c : clientes) {
                // Both statements take the flag first and the client second, which is what allows
                // one loop to bind them. Changing the order of the placeholders in one of them
                // would break this.
                for (QSqlQuery* q : {&qs, &qc}) {
                    q->bindValue(0, Valor_TF(activar));
                    q->bindValue(1, c);
                    // QSqlQuery reports failure through its return value. Throwing here is what
                    // stops both loops and skips confirmar.
                    if (!q->exec()) {
                        sql = q->lastQuery();
                        throw ErrorBaseDatos(TextoErrorSQL(q->lastError()));
                    }
                }
            }
            t.confirmar();
        } catch (const std::exception& e) {
            error = MotivoInterruptores(e) + QStringLiteral("\r\r") + sql;
        }
    }
    if (!error.isEmpty()) {
        // In development mode the message includes the reason and the statement; otherwise the
        // user gets a general text.
        if (EsModoDesarrollo())
            AlertaProgramacion(QStringLiteral("Error al activar clientes:\r") + error);
        else
            MostrarMensaje(TextoTraducido(QStringLiteral("Ha ocurrido un error al activar los clientes.")), 3, 0);
        return;
    }
    // The rows hold the former flags until the filter is run again.
    w.FiltrarClientes();
    MostrarMensaje(TextoTraducido(activar ? QStringLiteral("Clientes activados con éxito.") : QStringLiteral("Clientes desactivados con éxito.")),
                   0, 0);
}

// ---- Service search ------------------------------------------------------------

ConsultaSQL SqlBuscarServicios(const FiltroBusquedaServicios& f)
{
    // Text and values grow together: each condition that adds a question mark must append its
    // value at the same point, since they are matched by position.
    ConsultaSQL c;
    // BFiltrarClick reads the columns by number, from service at 0 to tel at 9, so new ones belong
    // at the end. Because of the inner join a service without a phone row does not appear, and one
    // with two phones appears twice.
    QStringList l{QStringLiteral("select distinct s.service, s.servname,"), QStringLiteral("s.client, s.bractive,"),
                  QStringLiteral("s.clientname, s.wday,"), QStringLiteral("s.hini, s.hend, s.brcode,"), QStringLiteral("t.tel"),
                  QStringLiteral("from br_services s join br_tels t"), QStringLiteral("on s.service = t.service"),
                  QStringLiteral("where (s.disabled <> 'T')")};
    if (!f.texto.isEmpty()) {
        l << QStringLiteral("and (");
        // The strict form compares the whole field, so a recipient list matches just when it
        // equals the text entirely. The loose form looks for a part: "123" finds "612345".
        if (f.estricta) {
            l << QStringLiteral("(t.tel = ?)") << QStringLiteral("or (s.endrecipients = ?)");
        } else {
            l << QStringLiteral("(t.tel containing ?)") << QStringLiteral("or (s.endrecipients containing ?)");
        }
        // The text is bound twice, once for the phone and once for the recipients. With text
        // "600", day 2 and no client, the values are "600", "600" and 2.
        c.valores << f.texto << f.texto;
        l << QStringLiteral(")");
    }
    // 0 stands for no filter, for the day here and for the client below.
    if (f.dia > 0) {
        l << QStringLiteral("and (s.wday = ?)");
        c.valores << f.dia;
    }
    if (f.cliente > 0) {
        l << QStringLiteral("and (s.client = ?)");
        c.valores << f.cliente;
    }
    if (f.soloActivos)
        l << QStringLiteral("and (s.bractive = 'T')");
    // The first form lists by day and hour across clients, the second keeps each client's services
    // together.
    l << (f.ordenDia ? QStringLiteral("order by s.wday, s.hini, s.hend") : QStringLiteral("order by s.clientname, s.wday, s.hini"));
    c.sql = l.join(QLatin1Char('\n'));
    return c;
}

// Builds the line of one result, with its leading part following the sort order. By day it reads
// "600: DAY, de 22:00 a 06:00: Noche en cliente X"; by client it reads "600: X, DAY: Noche de
// 22:00 a 06:00". A brcode, if there is one, is added in brackets.
QString TextoNodoBusqueda(const QString& tel, const QString& servname, const QString& clientname, int wday, const QTime& hini,
                          const QTime& hend, const QString& brcode, bool ordenDia)
{
    const QString dia = NombreDiaSemanaGestor(wday);
    const QString de = TextoTraducido(QStringLiteral("de"));
    const QString a = TextoTraducido(QStringLiteral("a"));
    QString t;
    if (ordenDia)
        t = dia + QStringLiteral(", ") + de + QLatin1Char(' ') + HoraHHMM(hini) + QLatin1Char(' ') + a + QLatin1Char(' ') + HoraHHMM(hend) +
            QStringLiteral(": ") + servname + QLatin1Char(' ') + TextoTraducido(QStringLiteral("en")) + QLatin1Char(' ') +
            TextoTraducido(QStringLiteral("cliente")) + QLatin1Char(' ') + clientname;
    else
        t = clientname + QStringLiteral(", ") + dia + QStringLiteral(": ") + servname + QLatin1Char(' ') + de + QLatin1Char(' ') +
            HoraHHMM(hini) + QLatin1Char(' ') + a + QLatin1Char(' ') + HoraHHMM(hend);
    t = tel + QStringLiteral(": ") + t;
    if (!brcode.isEmpty())
        t += QStringLiteral(" [") + brcode + QStringLiteral("]");
    return t;
}

// The panel keeps a reference to the main window, which must outlive it. activa is stored as a
// function and asked at every search, so the answer can change during the panel's life.
TPanelBuscarServicios::TPanelBuscarServicios(TFormMain& w, std::function<bool()> activa, QWidget* padre)
    : QGroupBox(TextoTraducido(QStringLiteral("Buscar servicios")), padre), w_(w), activa_(std::move(activa))
{
    setObjectName(QStringLiteral("Panel_buscar"));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Teléfono / email")), this), 0, 0);
    Edit_telef = new QLineEdit(this);
    Edit_telef->setObjectName(QStringLiteral("Edit_telef"));
    g->addWidget(Edit_telef, 0, 1);
    Combo_dia = new QComboBox(this);
    Combo_dia->setObjectName(QStringLiteral("Combo_dia"));
    Combo_dia->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todos")) + QStringLiteral(")"));
    // The names are added from 1 to 7 after the "all" entry, so the index of the list is the day
    // number used by the filter.
    for (int d = 1; d <= 7; ++d)
        Combo_dia->addItem(NombreDiaSemanaGestor(d));
    g->addWidget(Combo_dia, 0, 2);
    auto* clientes = new ComboClientesBuscar(this);
    clientes->alAbrir = [this] { CargarClientes(); };
    combo_cliente = clientes;
    combo_cliente->setObjectName(QStringLiteral("combo_cliente"));
    // The data value 0 means no client filter and matches the test in SqlBuscarServicios.
    // CargarClientes adds the same entry again after clearing the list.
    combo_cliente->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todos")) + QStringLiteral(")"), 0);
    g->addWidget(combo_cliente, 0, 3);
    Check_filtrar_activos = new QCheckBox(TextoTraducido(QStringLiteral("Sólo servicios activos")), this);
    Check_filtrar_activos->setObjectName(QStringLiteral("Check_filtrar_activos"));
    g->addWidget(Check_filtrar_activos, 1, 0);
    Check_filtrar_estricto = new QCheckBox(TextoTraducido(QStringLiteral("Búsqueda estricta")), this);
    Check_filtrar_estricto->setObjectName(QStringLiteral("Check_filtrar_estricto"));
    g->addWidget(Check_filtrar_estricto, 1, 1);
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Ordenar por")), this), 1, 2);
    orden_filtrar = new QComboBox(this);
    orden_filtrar->setObjectName(QStringLiteral("orden_filtrar"));
    orden_filtrar->addItems({TextoTraducido(QStringLiteral("Día")), TextoTraducido(QStringLiteral("Cliente"))});
    // Index 0 sorts by day and 1 by client; BFiltrarClick tests for 0, so the order of the two
    // texts is fixed.
    orden_filtrar->setCurrentIndex(1);
    g->addWidget(orden_filtrar, 1, 3);
    BFiltrar = new QPushButton(TextoTraducido(QStringLiteral("Consultar")), this);
    BFiltrar->setObjectName(QStringLiteral("BFiltrar"));
    BRemplazar = new QPushButton(TextoTraducido(QStringLiteral("Remplazar")), this);
    BRemplazar->setObjectName(QStringLiteral("BRemplazar"));
    g->addWidget(BFiltrar, 2, 2);
    g->addWidget(BRemplazar, 2, 3);
    arbol_buscar = new QTreeView(this);
    arbol_buscar->setObjectName(QStringLiteral("arbol_buscar"));
    modelo_buscar = new QStandardItemModel(arbol_buscar);
    arbol_buscar->setModel(modelo_buscar);
    arbol_buscar->setHeaderHidden(true);
    arbol_buscar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->addWidget(arbol_buscar, 3, 0, 1, 4);

    connect(BFiltrar, &QPushButton::clicked, this, &TPanelBuscarServicios::BFiltrarClick);
    // A search runs on each change of the text, not just on the button. Code that changes the
    // field has to block its signals, as BFiltrarClick does.
    connect(Edit_telef, &QLineEdit::textChanged, this, &TPanelBuscarServicios::BFiltrarClick);
    // activated fires when the user picks an entry and not when code changes the list. That is why
    // CargarClientes can clear and refill combo_cliente without starting a search.
    connect(Combo_dia, &QComboBox::activated, this, &TPanelBuscarServicios::BFiltrarClick);
    connect(combo_cliente, &QComboBox::activated, this, &TPanelBuscarServicios::BFiltrarClick);
    connect(orden_filtrar, &QComboBox::activated, this, &TPanelBuscarServicios::BFiltrarClick);
    for (QCheckBox* c : {Check_filtrar_activos, Check_filtrar_estricto})
        connect(c, &QCheckBox::clicked, this, &TPanelBuscarServicios::BFiltrarClick);
    connect(BRemplazar, &QPushButton::clicked, this, [this] { BRemplazarClick(w_); });
    connect(arbol_buscar, &QTreeView::doubleClicked, this, &TPanelBuscarServicios::arbol_buscarDblClick);
}

// Reloads the clients that are not disabled and keeps the user's choice by code, since positions
// may shift between loads. If the query fails, the alert is shown and the entries read so far
// stay.
void TPanelBuscarServicios::CargarClientes()
{
    // Must be read before clear, which discards the current entry together with its data.
    const int anterior = combo_cliente->currentData().toInt();
    combo_cliente->clear();
    combo_cliente->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todos")) + QStringLiteral(")"), 0);
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, name, brcode\nfrom clients\nwhere disabled = 'F'\norder by name"));
        while (Siguiente(q))
            combo_cliente->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en qBuscarClis:\r") + MotivoInterruptores(e));
    }
    // A client that is no longer in the list gives -1, and the filter falls back to the "all"
    // entry.
    const int i = combo_cliente->findData(anterior);
    combo_cliente->setCurrentIndex(i >= 0 ? i : 0);
}

// Runs the search and rebuilds the result tree. It serves the button, the typed text and the other
// filters, and is also called after a double click.
void TPanelBuscarServicios::BFiltrarClick()
{
    {
        // setText emits textChanged, which is connected to this method; unblocked, trimming would
        // start a second search inside the first. The text is set just when it differs, because
        // setText also moves the cursor to the end.
        const QSignalBlocker b(Edit_telef);
        const QString t = Edit_telef->text().trimmed();
        if (t != Edit_telef->text())
            Edit_telef->setText(t);
    }
    // The text has been trimmed by now, but the former results stay when the panel is not active.
    if (!activa_())
        return;
    modelo_buscar->clear();
    FiltroBusquedaServicios f;
    f.texto = Edit_telef->text();
    f.estricta = Check_filtrar_estricto->isChecked();
    // An empty selection gives -1, which becomes 0, the value for any day.
    f.dia = qMax(0, Combo_dia->currentIndex());
    f.cliente = combo_cliente->currentData().toInt();
    f.soloActivos = Check_filtrar_activos->isChecked();
    f.ordenDia = orden_filtrar->currentIndex() == 0;
    const ConsultaSQL c = SqlBuscarServicios(f);
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), c.sql, c.valores);
        while (Siguiente(q)) {
            auto* it = new QStandardItem(TextoNodoBusqueda(TextoBD(q.value(9)), TextoBD(q.value(1)), TextoBD(q.value(4)), q.value(5).toInt(),
                                                           q.value(6).toTime(), q.value(7).toTime(), TextoBD(q.value(8)), f.ordenDia));
            // The service and client codes travel with the row, so the double click does not have
            // to read them back from the text.
            it->setData(q.value(0).toInt(), TFormMain::RolCodigo);
            it->setData(q.value(2).toInt(), TFormMain::RolCliente);
            it->setData(BooleanoBD(q.value(3)) ? kImgServicioActivo : kImgClienteInactivo, TFormMain::RolImagen);
            modelo_buscar->appendRow(it);
        }
    } catch (const std::exception& e) {
        // Rows added before the failure are removed, so a partial result is not taken for a full
        // one.
        modelo_buscar->clear();
        MostrarMensaje(MotivoInterruptores(e), 3, 0);
    }
}

// Selects the client and then its service in the main tree, and opens the editor if both were
// found. The order counts, since && does not look for the service when the client is missing.
void TPanelBuscarServicios::arbol_buscarDblClick()
{
    const QModelIndex i = arbol_buscar->currentIndex();
    if (i.isValid() && w_.LocalizarCliente(i.data(TFormMain::RolCliente).toInt()) && w_.LocalizarServicio(i.data(TFormMain::RolCodigo).toInt()))
        w_.BEditarServClick();
    // Repeated whether or not the editor opened, so the list shows changed data. It clears the
    // model, so the index taken above must not be used after this.
    BFiltrarClick();
}

// ---- Phone replacement -----------------------------------------------------------

QString RemplazarEnListaEmails(const QString& lista, const QString& x, const QString& destino, bool& cambiado)
{
    // Returns the list in lower case with commas as separators and spaces trimmed, even when
    // nothing matched, so callers must look at cambiado before storing it. "Ana; Luis" with "luis"
    // replaced by "Eva" gives "ana,eva".
    cambiado = false;
    QStringList entradas = lista.toLower().replace(QLatin1Char(';'), QLatin1Char(',')).split(QLatin1Char(','));
    const QString buscado = x.trimmed().toLower();
    for (QString& e : entradas) {
        e = e.trimmed();
        // Whole entries are compared, not parts. The test for an empty search text keeps it from
        // matching blank entries, such as the middle one of "a,,b".
        if (!buscado.isEmpty() && e == buscado) {
            e = destino.trimmed().toLower();
            cambiado = true;
        }
    }
    return entradas.join(QLatin1Char(','));
}

namespace {

// Pieces of a WHERE clause, each starting with " and" so they can be appended directly. rol holds
// no placeholders, while ambito may; valoresAmbito must contain exactly its values, in order.
struct FiltrosRemplazo {
    QString rol;
    QString ambito;
    QVariantList valoresAmbito;
};

// Translates the choices of the dialog into SQL conditions for br_tels. The role comes from the
// type and the destination, the scope from a subquery on br_services.
FiltrosRemplazo FiltrosDeRemplazo(const Remplazo& r)
{
    FiltrosRemplazo f;
    // An at sign is the whole test that separates an address from a phone number.
    const bool email = r.destino.contains(QLatin1Char('@'));
    switch (r.tipo) {
    case kRemplazoTodos:
        // An address never becomes a contact phone.
        if (email)
            f.rol = QStringLiteral(" and contact = 'F'");
        break;
    case kRemplazoContacto:
        if (!email)
            f.rol = QStringLiteral(" and contact = 'T'");
        break;
    case kRemplazoAlertas:
        f.rol = QStringLiteral(" and advice = 'T'");
        break;
    case kRemplazoInformativos:
        f.rol = QStringLiteral(" and info = 'T'");
        break;
    // Types without a case add no role condition. kRemplazoEmailFin ends up here too, but
    // RemplazarTelefonos does not touch br_tels for it.
    default:
        break;
    }
    switch (r.ambito) {
    case kAmbitoTodos:
        f.ambito = QStringLiteral(" and service in (select service from br_services where brcode is null)");
        break;
    case kAmbitoClienteSeleccionado:
        // The one scope with a placeholder; its value is added right beside it so the two cannot
        // drift apart.
        f.ambito = QStringLiteral(" and service in (select service from br_services where client = ?)");
        f.valoresAmbito << r.cliente;
        break;
    default:
        f.ambito = QStringLiteral(" and service in (select service from br_services where bractive  = 'T' and disabled = 'F' and brcode is null)");
        break;
    }
    return f;
}

// Runs one statement and gives the number of rows it changed. numRowsAffected returns -1 when the
// number is unknown, which counts as 0. An error is shown with its statement and also counts as 0,
// so the caller carries on with its next step.
int FilasAfectadasRemplazo(QSqlDatabase db, const QString& sql, const QVariantList& v)
{
    try {
        QSqlQuery q = Ejecutar(db, sql, v);
        return qMax(0, q.numRowsAffected());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BRemplazarClick:\r") + MotivoInterruptores(e) + QStringLiteral("\r\r") + sql);
        return 0;
    }
}

}  // namespace

// Returns the phone rows updated, the phone rows deleted and the recipient lists changed, added
// together. It opens no transaction of its own; the caller must, and decides afterwards whether to
// confirm.
int RemplazarTelefonos(QSqlDatabase db, const Remplazo& r)
{
    const FiltrosRemplazo f = FiltrosDeRemplazo(r);
    int total = 0;
    // The end-of-service reports' choice touches only the report lists.
    if (r.tipo != kRemplazoEmailFin) {
        // Changes the number just in services that do not have the new one yet, which avoids
        // giving a service the same phone twice. Replacing A with B, a service with A alone is
        // updated here, and one with both A and B is left for the delete below.
        const QString sql = QStringLiteral("update br_tels set tel = ? where tel = ?") + f.rol + f.ambito +
                            QStringLiteral(" and service not in (select distinct service from br_tels where tel = ?)");
        // The values follow the question marks from left to right: new number, old number, those
        // of the scope, and the new number again for the subquery.
        total += FilasAfectadasRemplazo(db, sql, QVariantList{r.destino, r.origen} + f.valoresAmbito + QVariantList{r.destino});
    }
    if (r.tipo != kRemplazoEmailFin) {
        // Services that already had the replacement keep their own row.
        const QString sql = QStringLiteral("delete from br_tels where tel = ?") + f.rol + f.ambito +
                            QStringLiteral(" and service in (select distinct service from br_tels where tel = ?)");
        // In the example of A and B, the second service loses its A row here and the total becomes
        // 2.
        total += FilasAfectadasRemplazo(db, sql, QVariantList{r.origen} + f.valoresAmbito + QVariantList{r.destino});
    }
    // Just two types go on to the recipient lists; for the others the phone rows are the whole
    // job.
    if (r.tipo != kRemplazoEmailFin && r.tipo != kRemplazoTodos)
        return total;
    // Report recipients: the address may be any entry of a list; only the
    // lists where an entry really changed count.
    QString sql = QStringLiteral("select service, lower(endrecipients)\nfrom br_services\nwhere (lower(endrecipients) containing ?)\n");
    // Trimmed and in lower case to match the lowered column. The query is a rough selection: "ana"
    // also finds a list with "mariana", and RemplazarEnListaEmails then rejects it.
    QVariantList v{r.origen.trimmed().toLower()};
    if (r.ambito == kAmbitoTodos) {
        sql += QStringLiteral("and brcode is null");
    } else if (r.ambito == kAmbitoClienteSeleccionado) {
        sql += QStringLiteral("and brcode is null and client = ?");
        v << r.cliente;
    } else {
        sql += QStringLiteral("and brcode is null and bractive  = 'T' and disabled = 'F'");
    }
    // The new lists are collected first and written after the reading query has gone, so the table
    // is not updated while it is still being read.
    QList<std::pair<int, QString>> cambios;
    try {
        QSqlQuery q = Ejecutar(db, sql, v);
        while (Siguiente(q)) {
            bool cambiado = false;
            const QString nueva = RemplazarEnListaEmails(TextoBD(q.value(1)), r.origen, r.destino, cambiado);
            if (cambiado)
                cambios.append({q.value(0).toInt(), nueva});
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error al sustituir email de informe de fin de servicio:\r") + MotivoInterruptores(e) +
                           QStringLiteral("\r\r") + sql);
        // The phone changes already made still count, so the user can accept or reject them.
        return total;
    }
    const QString upd = QStringLiteral("update br_services set endrecipients = ? where service = ?");
    // Each list is written on its own: a failing one raises an alert and is left out of the total,
    // and the loop continues with the next.
    for (const auto& [servicio, lista] : cambios) {
        try {
            Ejecutar(db, upd, {lista, servicio});
            ++total;
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error al sustituir email de informe de fin de servicio:\r") + MotivoInterruptores(e) +
                               QStringLiteral("\r\r") + upd);
        }
    }
    return total;
}

void BRemplazarClick(TFormMain& w)
{
    // Taken once at the start, so the name shown in the dialog and the code used in the updates
    // belong to the same client.
    const int cliente = w.ClienteActual();
    QString nombreCliente;
    // With no client selected, or one that is not in the model, the dialog receives an empty name.
    if (const int fila = w.modelo_clientes->FilaCliente(cliente); cliente > 0 && fila >= 0)
        nombreCliente = w.modelo_clientes->TextoCliente(fila);
    Remplazo r;
    {
        // The dialog lives in this block alone: its values are copied into r and it is gone before
        // the updates start.
        TFormRemplazar f(&w);
        f.PonerCliente(nombreCliente);
        if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
            return;
        r.origen = f.origen->text();
        r.destino = f.destino->text();
        r.tipo = f.Tipo();
        r.ambito = f.Ambito();
        r.cliente = cliente;
    }
    QSqlDatabase db = ConexionPrincipal();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool aceptado = false;
    try {
        // Stays open while the question below is shown, because the number of changes is known
        // just after making them. Without a yes, confirmar is not called.
        Transaccion t(db);
        const int total = RemplazarTelefonos(db, r);
        // The wait cursor is lifted for the question and set again after it, so the single restore
        // after the handler balances every path. If RemplazarTelefonos throws, the first cursor is
        // still set and that same restore removes it.
        QApplication::restoreOverrideCursor();
        if (total > 0) {
            const QString p = TextoTraducido(QStringLiteral("%d teléfonos/emails han sido remplazados.")).replace(QStringLiteral("%d"),
                                                                                                              QString::number(total)) +
                              QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("¿Desea aceptar los cambios?"));
            if (MostrarMensaje(p, 0, 1) == 6) {
                t.confirmar();
                aceptado = true;
            }
        } else {
            // Nothing changed, so there is nothing to confirm and the tree is not reloaded.
            MostrarMensaje(TextoTraducido(QStringLiteral("No se ha remplazado ningún elemento.")), 0, 0);
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BRemplazarClick:\r") + MotivoInterruptores(e));
    }
    QApplication::restoreOverrideCursor();
    // Reached after the transaction object has been destroyed, so the reload does not run inside
    // it.
    if (aceptado)
        w.FiltrarClientes();
}

}  // namespace gestor
