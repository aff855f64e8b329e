// The Brenvia wizard's lists: contact phones, alert recipients in their
// order, information recipients and contact points; their loading from a
// stored service, the phone dialog and the point picker.
#include "korgestor/services/form_servicio_br.h"

#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "platform/dialogos.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace gestor {

namespace {

// The literals are read as UTF-8 because several hold accented letters; the Spanish text is what
// gets handed to the translation lookup.
QString TrListasBR(const char* texto)
{
    return TextoTraducido(QString::fromUtf8(texto));
}

// The three roles are flags of one row, so a stored phone can belong to several views at once. Any
// value other than the contact and alert roles is treated as the information role.
bool EsDelRolListasBR(const TelefonoDefinicion& t, int rol)
{
    return rol == RolContacto ? t.contact : rol == RolAlerta ? t.advice : t.info;
}

}  // namespace

// ---- TFormPunto -------------------------------------------------------------

TFormPunto::TFormPunto(const QList<Punto>& puntos, QWidget* propietario) : QDialog(propietario), puntos_(puntos)
{
    setObjectName(QStringLiteral("TFormPunto"));
    setWindowTitle(TrListasBR("Puntos de contacto"));
    auto* vl = new QVBoxLayout(this);
    explicacion = new QLabel(TrListasBR("Seleccione los puntos de control asociados a este cliente que actuarán como puntos de\r\n"
                                        "contacto para este servicio. "),
                             this);
    explicacion->setObjectName(QStringLiteral("explicacion"));
    vl->addWidget(explicacion);
    arbol_puntos = new QTreeWidget(this);
    arbol_puntos->setObjectName(QStringLiteral("arbol_puntos"));
    arbol_puntos->setHeaderHidden(true);
    arbol_puntos->setRootIsDecorated(false);
    // Each click toggles a row without clearing the others, so several points can be picked
    // without modifier keys.
    arbol_puntos->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int i = 0; i < puntos_.size(); ++i) {
        auto* it = new QTreeWidgetItem(arbol_puntos);
        it->setText(0, puntos_.at(i).nombrepunto + QStringLiteral(" (") + QString::number(puntos_.at(i).punto) + QStringLiteral(")"));
        // The node keeps its index into puntos_, which Seleccionados() uses to get back the full
        // record; the visible text is for the operator and is not parsed.
        it->setData(0, Qt::UserRole, i);
    }
    vl->addWidget(arbol_puntos, 1);
    auto* h = new QHBoxLayout;
    BTodos = new QPushButton(TrListasBR("Todos"), this);
    BTodos->setObjectName(QStringLiteral("BTodos"));
    BNinguno = new QPushButton(TrListasBR("Ninguno"), this);
    BNinguno->setObjectName(QStringLiteral("BNinguno"));
    BAceptar = new QPushButton(TrListasBR("Aceptar"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BCancelar = new QPushButton(TrListasBR("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    h->addWidget(BTodos);
    h->addWidget(BNinguno);
    h->addStretch();
    h->addWidget(BAceptar);
    h->addWidget(BCancelar);
    vl->addLayout(h);
    for (QPushButton* b : {BAceptar, BCancelar}) {
        QPixmap p;
        // The icon is set only when the image loads; otherwise the button stays usable with its
        // text alone.
        if (CargarImagen(p, b == BAceptar ? QStringLiteral("bok") : QStringLiteral("bcancel")))
            b->setIcon(QIcon(p));
    }
    connect(BTodos, &QPushButton::clicked, arbol_puntos, &QTreeWidget::selectAll);
    connect(BNinguno, &QPushButton::clicked, arbol_puntos, &QTreeWidget::clearSelection);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Runs last, when every widget of the form already exists as a child of the dialog.
    TraducirFormulario(this);
}

// Walks the rows from top to bottom instead of asking the tree for its selection, so the result
// follows the order of the list and not the order of the clicks. With nothing selected it returns
// an empty list.
QList<TFormPunto::Punto> TFormPunto::Seleccionados() const
{
    QList<Punto> r;
    for (int i = 0; i < arbol_puntos->topLevelItemCount(); ++i)
        if (arbol_puntos->topLevelItem(i)->isSelected())
            r << puntos_.at(arbol_puntos->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return r;
}

// ---- Loading -------------------------------------------------------------------

void TFormServicioBR::CargarTelefonos()
{
    // Cleared before the check on `servicio`, so a service without a positive code starts with no
    // phones instead of keeping those of an earlier load.
    tTelefonos.clear();
    if (servicio <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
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
            // The two information boxes belong to the whole page, while infotype is stored per
            // phone. Value 1 ticks the first box, 2 the second and 3 both. With several
            // information rows the last one read decides, and with none the boxes keep their
            // state.
            if (t.info) {
                Check_inicio->setChecked(t.infotype == 1 || t.infotype == 3);
                Check_contactos->setChecked(t.infotype == 2 || t.infotype == 3);
            }
            tTelefonos << t;
        }
    } catch (const ErrorBaseDatos& e) {
        // Rows are appended as they are read, so a failure halfway leaves the phones loaded so far
        // in the list after the message.
        AlertaProgramacion(QStringLiteral("Error en CargarTelefonos:\r") + e.texto());
    }
}

// Follows the pattern of CargarTelefonos: empty the list first, stop there for a service without a
// positive code, and report a database error without passing it on to the caller.
void TFormServicioBR::CargarPuntos()
{
    tPuntos.clear();
    if (servicio <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select button, buttonname\nfrom br_buttons\nwhere service = ?"), {servicio});
        while (Siguiente(q))
            tPuntos << PuntoDefinicion{q.value(0).toLongLong(), TextoBD(q.value(1))};
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en CargarPuntos:\r") + e.texto());
    }
}

void TFormServicioBR::CargarDias()
{
    QSqlDatabase db = ConexionPrincipal();
    // The service calendars use one day type only.
    try {
        // This update covers the whole table, not just the current service, and runs even when
        // `servicio` is 0. It has its own transaction, and a failure is reported without stopping
        // the load below. The condition leaves alone the rows that already hold the value.
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("update days_br set type = ? where type <> ?"), {7, 7});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en CargarDias -> update days_br:") + e.texto());
    }
    tDias.clear();
    if (servicio <= 0)
        return;
    try {
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select cyear, cdate, type, comment, mode, althini, althend\nfrom days_br\nwhere code = ?\n"
                                              "order by cdate"),
                               {servicio});
        while (Siguiente(q)) {
            DiaDefinicion d;
            d.cyear = q.value(0).toInt();
            d.cdate = q.value(1).toDate();
            d.type = q.value(2).toInt();
            d.comment = TextoBD(q.value(3));
            d.mode = q.value(4).toInt();
            // A null time leaves the field as DiaDefinicion initialises it; the other columns are
            // converted without this check.
            if (!q.value(5).isNull())
                d.althini = q.value(5).toTime();
            if (!q.value(6).isNull())
                d.althend = q.value(6).toTime();
            tDias << d;
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en CargarDias:\r") + e.texto());
    }
}

// ---- Views -----------------------------------------------------------------------

QList<int> TFormServicioBR::VistaTelefonos(int rol) const
{
    QList<int> r;
    for (int i = 0; i < tTelefonos.size(); ++i)
        if (EsDelRolListasBR(tTelefonos.at(i), rol))
            r << i;
    // Sorts by ncorder, then by the number compared as text. For example, rows 0 (order 2, "600"),
    // 1 (order 0, "700") and 2 (order 2, "500") give the view 1, 2, 0. Rows with order 0 come
    // before the numbered ones, and equal rows keep their list order.
    std::stable_sort(r.begin(), r.end(), [this](int a, int b) {
        const TelefonoDefinicion& x = tTelefonos.at(a);
        const TelefonoDefinicion& y = tTelefonos.at(b);
        if (x.ncorder != y.ncorder)
            return x.ncorder < y.ncorder;
        return x.tel < y.tel;
    });
    return r;
}

QList<int> TFormServicioBR::VistaPuntos() const
{
    QList<int> r;
    for (int i = 0; i < tPuntos.size(); ++i)
        r << i;
    // Points with the same name keep the order they have in tPuntos, because the sort is stable.
    std::stable_sort(r.begin(), r.end(), [this](int a, int b) { return tPuntos.at(a).buttonname < tPuntos.at(b).buttonname; });
    return r;
}

QTreeWidget* TFormServicioBR::arbolRol(int rol) const
{
    return rol == RolContacto ? arbol_contacto : rol == RolAlerta ? arbol_alertas : arbol_informat;
}

QString TFormServicioBR::TextoNodoTelefono(int rol, const TelefonoDefinicion& t) const
{
    const QString base = t.tel + QStringLiteral(" (") + t.telname + QStringLiteral(")");
    if (rol == RolContacto) {
        QString s = base;
        if (t.initial)
            s += QStringLiteral(" [") + TrListasBR("Inicial").toUpper() + QStringLiteral("]");
        s += QStringLiteral(". ");
        // A contact number may hold a range or a wildcard, marked by "-" or "*". Such an entry is
        // not one concrete phone, so it is shown as receiving no notices whatever its commtype
        // says.
        if (t.tel.contains(QLatin1Char('-')) || t.tel.contains(QLatin1Char('*')) || t.commtype == -1)
            s += TrListasBR("No recibe avisos.");
        else if (t.commtype == 0)
            s += TrListasBR("Se le avisa con mensajes SMS.");
        else
            s += TrListasBR("Se le avisa con llamadas perdidas.");
        return s;
    }
    // The position is shown for alert recipients with an order above 0; 0 stands for no order. A
    // recipient with ncorder 2 starts with "(2º) ".
    if (rol == RolAlerta && t.ncorder > 0)
        return QStringLiteral("(") + QString::number(t.ncorder) + QStringLiteral("º) ") + base;
    return base;
}

// Rebuilds the four trees from tTelefonos and tPuntos. The lists are the real data and the nodes
// just carry indexes into them, so this has to run after every change to either list.
void TFormServicioBR::RefrescarListas()
{
    for (int rol : {int(RolContacto), int(RolAlerta), int(RolInformacion)}) {
        QTreeWidget* a = arbolRol(rol);
        // Read before clear(), which drops the current item. The index is looked up again among
        // the new nodes, since sorting may have moved the row.
        const int sel = TelefonoSeleccionado(rol);
        // Keeps the tree silent while it is emptied, refilled and reselected, so that no handler
        // runs on a half-built list. It is released at the end of each pass.
        const QSignalBlocker b(a);
        a->clear();
        for (int i : VistaTelefonos(rol)) {
            auto* it = new QTreeWidgetItem(a);
            it->setText(0, TextoNodoTelefono(rol, tTelefonos.at(i)));
            it->setData(0, Qt::UserRole, i);
            // A second value on the node tells its kind: 6 for an initial contact phone, 5 for any
            // other contact phone, 7 for an alert recipient, 8 for an information recipient. The
            // points below use 13.
            it->setData(0, Qt::UserRole + 1, rol == RolContacto ? (tTelefonos.at(i).initial ? 6 : 5) : rol == RolAlerta ? 7 : 8);
        }
        SeleccionarTelefono(rol, sel);
    }
    const int psel = PuntoSeleccionado();
    const QSignalBlocker b(arbol_puntos);
    arbol_puntos->clear();
    for (int i : VistaPuntos()) {
        auto* it = new QTreeWidgetItem(arbol_puntos);
        it->setText(0, QString::number(tPuntos.at(i).button) + QStringLiteral(":") + tPuntos.at(i).buttonname);
        it->setData(0, Qt::UserRole, i);
        it->setData(0, Qt::UserRole + 1, 13);
    }
    SeleccionarPunto(psel);
}

int TFormServicioBR::TelefonoSeleccionado(int rol) const
{
    const QTreeWidgetItem* it = arbolRol(rol)->currentItem();
    if (!it)
        return -1;
    const int i = it->data(0, Qt::UserRole).toInt();
    // The node may be older than the list. After the last of three phones is removed, its node
    // still says 2 while the size is 2, so the answer is -1 instead of an index past the end.
    return i >= 0 && i < tTelefonos.size() ? i : -1;
}

// Searches by the stored index, because the row in the tree differs from the position in
// tTelefonos. An index of -1, or one outside this role's view, matches no node and leaves the
// current item as it is.
void TFormServicioBR::SeleccionarTelefono(int rol, int indice)
{
    QTreeWidget* a = arbolRol(rol);
    for (int k = 0; k < a->topLevelItemCount(); ++k)
        if (a->topLevelItem(k)->data(0, Qt::UserRole).toInt() == indice) {
            a->setCurrentItem(a->topLevelItem(k));
            return;
        }
}

int TFormServicioBR::PuntoSeleccionado() const
{
    const QTreeWidgetItem* it = arbol_puntos->currentItem();
    if (!it)
        return -1;
    const int i = it->data(0, Qt::UserRole).toInt();
    return i >= 0 && i < tPuntos.size() ? i : -1;
}

void TFormServicioBR::SeleccionarPunto(int indice)
{
    for (int k = 0; k < arbol_puntos->topLevelItemCount(); ++k)
        if (arbol_puntos->topLevelItem(k)->data(0, Qt::UserRole).toInt() == indice) {
            arbol_puntos->setCurrentItem(arbol_puntos->topLevelItem(k));
            return;
        }
}

QList<EntradaTelefono> TFormServicioBR::EntradasTelefonos() const
{
    QList<EntradaTelefono> r;
    for (const TelefonoDefinicion& t : tTelefonos)
        r << EntradaTelefono{t.tel, t.contact, t.advice, t.info};
    return r;
}

// ---- Adding, editing, deleting -------------------------------------------------------

void TFormServicioBR::CreaTelefono(bool editando, int rol)
{
    TFormTel dlg(this, this);
    // Emails are allowed for alert and information recipients, ranges for contact phones alone;
    // this is what gives rise to the "@" and the "-" or "*" tested elsewhere in these lists.
    dlg.permitiremails = rol == RolAlerta || rol == RolInformacion;
    dlg.permitirrangos = rol == RolContacto;
    dlg.setWindowTitle(dlg.windowTitle() + QStringLiteral(" ") + label_cliente->text());
    dlg.tipo = qint16(rol);
    const int posicion = editando ? TelefonoSeleccionado(rol) : -1;
    if (editando && posicion < 0)
        return;
    // The number is remembered so that the row can be recognised again once the dialog has closed.
    const QString telAntes = editando ? tTelefonos.at(posicion).tel : QString();
    if (editando) {
        const TelefonoDefinicion& t = tTelefonos.at(posicion);
        dlg.numero_edit = t.tel;
        dlg.numero->setText(t.tel);
        dlg.nombre->setText(t.telname);
        if (t.commtype == -1)
            dlg.Check_avisos->setChecked(false);
        dlg.Check_llamada->setChecked(t.commtype == 1);
        // Message is the complement of call, so exactly one of the two is ticked here: commtype 1
        // ticks the call, and -1, 0 and 2 tick the message.
        dlg.Check_mensaje->setChecked(!dlg.Check_llamada->isChecked());
        dlg.Check_inicial->setChecked(t.initial);
    }
    dlg.PrepararRol(qint16(rol));
    if (ServicioDialogos::actual().ejecutar(dlg) != QDialog::Accepted)
        return;
    TelefonoDefinicion nuevo;
    // `t` points either to the local record, appended at the end, or to the row in the list. The
    // second case is safe to hold as a pointer because nothing is added to tTelefonos while
    // editing.
    TelefonoDefinicion* t = &nuevo;
    if (editando) {
        // The dialog runs its own event loop, so the list could have changed meanwhile. The row is
        // written only if the position still exists and still holds the same number.
        if (posicion >= tTelefonos.size() || tTelefonos.at(posicion).tel != telAntes) {
            AlertaProgramacion(QStringLiteral("Error CreaTelefono, en posicionamiento de teléfono."));
            return;
        }
        t = &tTelefonos[posicion];
    }
    int ultimoOrden = 0;
    if (!editando) {
        const QList<int> vista = VistaTelefonos(rol);
        // The view is sorted by ncorder, so its last row has the highest order. With recipients 1,
        // 2 and 3 a new one gets 4, and the first of an empty list gets 1.
        ultimoOrden = vista.isEmpty() ? 0 : tTelefonos.at(vista.last()).ncorder;
    }
    t->tel = dlg.numero->text();
    t->telname = dlg.nombre->text().left(20);
    // Each branch sets the flag of its own role and leaves the other two alone, so editing a phone
    // in one list does not take it out of another.
    if (rol == RolContacto) {
        t->contact = true;
        t->initial = dlg.Check_inicial->isChecked();
    } else if (rol == RolAlerta) {
        t->advice = true;
        // Only a new recipient gets a position; an edited one keeps its place in the order.
        if (!editando)
            t->ncorder = Check_orden_nc->isChecked() ? ultimoOrden + 1 : 0;
    } else {
        t->info = true;
    }
    // The order of the tests matters. A disabled notices box is ignored, an unticked one gives -1,
    // then a ticked call gives 1, an "@" in the number gives 2, and the rest is 0 for SMS.
    if (dlg.Check_avisos->isEnabled() && !dlg.Check_avisos->isChecked())
        t->commtype = -1;
    else if (dlg.Check_llamada->isChecked())
        t->commtype = 1;
    else if (t->tel.contains(QLatin1Char('@')))
        t->commtype = 2;
    else
        t->commtype = 0;
    int indice = posicion;
    if (!editando) {
        tTelefonos << nuevo;
        indice = tTelefonos.size() - 1;
    }
    RefrescarListas();
    // RefrescarListas has just restored the previous selection; this moves it to the phone that
    // was added or edited, with the tree's signals active again.
    SeleccionarTelefono(rol, indice);
}

void TFormServicioBR::BorraTelefono(int rol)
{
    const int i = TelefonoSeleccionado(rol);
    if (i < 0)
        return;
    const QString que = tTelefonos.at(i).tel.contains(QLatin1Char('@')) ? QStringLiteral("email") : TrListasBR("teléfono");
    // Any answer other than 6 leaves the phone in place.
    if (MostrarMensaje(TrListasBR("¿Desea borrar el %s?").replace(QStringLiteral("%s"), que), 2, 3) != 6)
        return;
    // The rows behind the removed one move down by one, which makes the indexes in the nodes stale
    // until the refresh.
    tTelefonos.removeAt(i);
    RefrescarListas();
}

void TFormServicioBR::Check_orden_ncClick()
{
    {
        const QSignalBlocker b(Check_orden_nc);
        const int sel = TelefonoSeleccionado(RolAlerta);
        // The view is taken before any order changes, so the loops below walk a fixed sequence
        // even though they alter the sort key. Ticking the box numbers the rows as they are now
        // seen; unticking it sets them all to 0, and the view falls back to the order of the
        // numbers.
        const QList<int> vista = VistaTelefonos(RolAlerta);
        if (Check_orden_nc->isChecked()) {
            // Positions 1 … N in the present order.
            for (int k = vista.size() - 1; k >= 0; --k)
                tTelefonos[vista.at(k)].ncorder = k + 1;
        } else {
            for (int i : vista)
                tTelefonos[i].ncorder = 0;
        }
        RefrescarListas();
        SeleccionarTelefono(RolAlerta, sel);
    }
    const bool on = Check_orden_nc->isChecked();
    // The separation and the up and down buttons make sense only while the alerts are sent in
    // order, so they follow the box.
    for (QWidget* w : std::initializer_list<QWidget*>{label_separar, sep_orden_nc, label_minutos_nc, BSubirAlerta, BBajarAlerta})
        w->setEnabled(on);
}

namespace {

void MoverAlertaListasBR(TFormServicioBR& f, int paso)
{
    if (!f.Check_orden_nc->isChecked())
        return;
    const QList<int> vista = f.VistaTelefonos(RolAlerta);
    const int sel = f.TelefonoSeleccionado(RolAlerta);
    // k is the place in the sorted view, while `sel` is the position in tTelefonos. The step
    // applies to the view, and a move past either end, or with nothing selected, does nothing.
    const int k = vista.indexOf(sel);
    if (vista.isEmpty() || k < 0 || k + paso < 0 || k + paso >= vista.size())
        return;
    const int otro = vista.at(k + paso);
    // The rows stay where they are and exchange their order numbers. Moving the second of 1, 2, 3
    // up gives 2, 1, 3, and `sel` remains valid for selecting the same phone afterwards.
    std::swap(f.tTelefonos[sel].ncorder, f.tTelefonos[otro].ncorder);
    f.RefrescarListas();
    f.SeleccionarTelefono(RolAlerta, sel);
}

}  // namespace

void TFormServicioBR::BSubirAlertaClick()
{
    MoverAlertaListasBR(*this, -1);
}

void TFormServicioBR::BBajarAlertaClick()
{
    MoverAlertaListasBR(*this, 1);
}

// ---- Contact points ------------------------------------------------------------------

void TFormServicioBR::BNuevoPuntoClick()
{
    QList<TFormPunto::Punto> puntos;
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
                               QStringLiteral("select code as punto, name as nombrepunto\nfrom buttons\nwhere client = ?\norder by name"),
                               {cliente});
        while (Siguiente(q))
            puntos << TFormPunto::Punto{q.value(0).toLongLong(), TextoBD(q.value(1))};
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BNuevoPuntoClick:\r") + e.texto());
        return;
    }
    // An empty result is told apart from a failed query, which has already returned with its own
    // message.
    if (puntos.isEmpty()) {
        MostrarMensaje(TrListasBR("El cliente no tiene puntos asignados."), 1, 0);
        return;
    }
    TFormPunto picker(puntos, this);
    if (ServicioDialogos::actual().ejecutar(picker) != QDialog::Accepted)
        return;
    for (const TFormPunto::Punto& p : picker.Seleccionados()) {
        bool libre = true;
        // Every weekday is tried, so that each conflict is told.
        for (int d = 1; d <= 7; ++d) {
            // Only the weekdays ticked in the wizard count for the overlap check.
            if (!DiaMarcado(d))
                continue;
            try {
                if (!PuntoCompatible(QString::number(p.punto), d))
                    libre = false;
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en inserción de punto ") + QString::number(p.punto) + QStringLiteral(":")
                                   + QStringLiteral("\r\r") + QString::fromLocal8Bit(e.what()));
            }
        }
        if (!libre)
            continue;
        // A point already in the list is recognised by its code, not its name, and skipped without
        // a message, so picking it again adds no duplicate.
        const bool ya = std::any_of(tPuntos.cbegin(), tPuntos.cend(), [&](const PuntoDefinicion& x) { return x.button == p.punto; });
        if (!ya)
            tPuntos << PuntoDefinicion{p.punto, p.nombrepunto};
    }
    RefrescarListas();
}

void TFormServicioBR::BBorrarPuntoClick()
{
    const int i = PuntoSeleccionado();
    if (tPuntos.isEmpty() || i < 0)
        return;
    // No question is asked here, unlike for phones. The refresh must follow at once, because the
    // later points have changed index.
    tPuntos.removeAt(i);
    RefrescarListas();
}

}  // namespace gestor
