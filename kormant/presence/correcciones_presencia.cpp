/*
 * Carries out the corrections an operator makes by hand on the presence tree.
 * HabilitarCorreccionesPresencia turns the popup's actions on or off for the row under the cursor,
 * and EjecutarCorreccionPresencia sends the chosen action to its function. These functions copy
 * the row's record, check it, ask the user and write to `hcaps` in the program's database.
 * Corrections of services, comments and journeys then patch the work tables `pres_pun` and
 * `pres_servicios` and reopen the tree on the same path. Those of entries, exits, whole presences
 * and cuts leave the work tables alone and end in Reanalizar.
 */
#include "kormant/presence/correcciones_presencia.h"

#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/tipos_corte.h"
#include "kormant/masterdata/traslados.h"
#include "kormant/presence/form_add_horario.h"
#include "kormant/presence/form_insertar_servicio.h"
#include "kormant/presence/form_presencia.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/capturas.h"
#include "shared/consultas_bd.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeView>

#include <cmath>

namespace cp = correcciones_presencia;

namespace {

using RegistroCorr = QHash<QString, QVariant>;
using NodoCorr = TModeloArbolTrabajo::Nodo;

// The refusal for corrections that make no sense on a cut, which is a row whose client is
// kCodigoClienteCorte rather than a real client.
const QString kNoPermitidoCorte = QStringLiteral("No permitido en un punto de corte");

// A correction that failed: the developer sees the cause, the operator a
// plain notice.
void AvisarFalloCorr(const QString& detalle, const QString& aviso)
{
    if (EsModoDesarrollo())
        AlertaProgramacion(detalle);
    else
        MostrarMensaje(aviso, 3, 0);
}

// Null while the guard tree is closed, so callers test the result. The node belongs to the model:
// callers copy its `registro` before running a dialog or reopening the tree, because closing the
// model leaves the pointer unusable.
const NodoCorr* NodoActualCorr(TFormPresencia& w)
{
    TModeloArbolTrabajo* m = w.modeloOper;
    return m->abierto() ? m->nodo(w.ArbolOper->currentIndex()) : nullptr;
}

// The presence (level 3 of the guard tree) at or above the cursor.
const NodoCorr* PresenciaCorr(TFormPresencia& w)
{
    // `nivel` counts from 0, so the third level is 2 and a service is 3. From a service the loop
    // climbs one step to its presence; from a guard or a day it runs past the root and ends in
    // null.
    for (const NodoCorr* n = NodoActualCorr(w); n; n = n->padre)
        if (n->nivel == 2)
            return n;
    return nullptr;
}

// Unlike PresenciaCorr this does not climb: the cursor has to be on the service itself, otherwise
// the result is null.
const NodoCorr* ServicioCorr(TFormPresencia& w)
{
    const NodoCorr* n = NodoActualCorr(w);
    return n && n->nivel == 3 ? n : nullptr;
}

// The number goes through a double and is rounded, not cut: 2.9999999 gives 3, where a plain
// conversion would give 2. In all these readers a field that is missing from the record comes out
// as an invalid value, so it reads as 0 or false with no error. Names must be given in lower case,
// the way the records store them.
int EnteroCorr(const RegistroCorr& r, const char* c) { return int(std::lround(r.value(QString::fromLatin1(c)).toDouble())); }
double RealCorr(const RegistroCorr& r, const char* c) { return r.value(QString::fromLatin1(c)).toDouble(); }
bool BoolCorr(const RegistroCorr& r, const char* c) { return r.value(QString::fromLatin1(c)).toDouble() != 0; }
QVariant ValorCorr(const RegistroCorr& r, const char* c) { return r.value(QString::fromLatin1(c)); }
QDateTime MomentoCorr(const RegistroCorr& r, const char* c) { return FechaHoraTrabajo(ValorCorr(r, c)); }

// The client code alone tells a cut from a presence, and this works on rows of both levels because
// each carries `cliente`.
bool EsCorteCorr(const RegistroCorr& r) { return EnteroCorr(r, "cliente") == kCodigoClienteCorte; }

// A moment without its milliseconds (the readings typed by hand have none).
QDateTime SinMilisegundosCorr(const QDateTime& fh)
{
    // A QTime built from three numbers has 0 milliseconds: 08:15:30.250 becomes 08:15:30.000.
    // Moments compared with typed readings go through here, since the comparison in `hcaps` is
    // exact.
    return FechaHora(fh.date(), QTime(fh.time().hour(), fh.time().minute(), fh.time().second()));
}

// UTC of a local moment with the installation's offset at that moment.
QDateTime UTCCorr(const QDateTime& local) { return SumarSegundos(local, -qint64(TFormAddHorario::DesfaseUTC(local)) * 3600); }

// One statement on the program's database with its values bound; the number
// of rows it changed. Throws ErrorBaseDatos.
int EjecutarCorr(const QString& sql, const QVariantList& valores)
{
    // Each call is a transaction of its own, so a correction that makes two calls keeps the first
    // when the second fails. If the statement throws, confirmar() is not reached.
    QSqlDatabase db = ConexionPrincipal();
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db, sql, valores);
    // The count is taken while the query is still active; finish() then releases the statement
    // before the transaction is confirmed.
    const int filas = q.numRowsAffected();
    q.finish();
    t.confirmar();
    return filas;
}

// The same on the work database.
int EjecutarTrabajoCorr(const QString& sql, const QVariantList& valores)
{
    // No transaction is opened here. The values are bound by position, so the list must follow the
    // order of the question marks, those of the where-clause last.
    QSqlQuery q(BaseTemporal());
    if (!q.prepare(sql))
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (!q.exec())
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
    return q.numRowsAffected();
}

// The statement as the error alert shows it: its text and the values bound.
QString DescribirCorr(const QString& sql, const QVariantList& valores)
{
    // For a statement with the values 7 and 12 the alert ends in a new line with [7, 12]. The
    // values are shown as text only and are not put into the SQL.
    QStringList v;
    for (const QVariant& x : valores)
        v << x.toString();
    return sql + QStringLiteral("\r[") + v.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Reads the guard tree again and goes back to a path (presence, then the
// service when given); a service that is no longer there leaves the cursor
// on the presence's last service, or on the presence.
void ReabrirArbolCorr(TFormPresencia& w, QList<QVariantList> ruta, bool aServicio)
{
    // After close and open the earlier nodes and indexes are gone. That is why the place to return
    // to comes as a path of keys, taken by the caller before the change.
    TModeloArbolTrabajo* m = w.modeloOper;
    m->cerrar();
    try {
        m->abrir();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en ") + m->objectName() + QStringLiteral(":\r") + e.texto());
        return;
    }
    QModelIndex i = m->buscarRuta(ruta);
    // The path ended on the presence although a service was wanted. Its children have to be loaded
    // before rowCount() can tell how many there are; the last one becomes the cursor.
    // EliminarServicioPresencia relies on this by passing the bare presence path.
    if (aServicio && i.isValid() && m->nodo(i)->nivel == 2) {
        m->cargarHijos(i);
        if (m->rowCount(i) > 0)
            i = m->index(m->rowCount(i) - 1, 0, i);
    }
    if (!i.isValid())
        return;
    // The ancestors are expanded from the inside out, so that the row made current is visible.
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent())
        w.ArbolOper->expand(p);
    w.ArbolOper->setCurrentIndex(i);
    // The other views that are open are read again too, so that they do not go on showing rows
    // from before the correction; closed ones stay closed. Each failure is reported separately and
    // the loop goes on to the next model.
    for (TModeloArbolTrabajo* o : {w.modeloCli, w.modeloServ, w.modeloAlarmas})
        if (o->abierto()) {
            o->cerrar();
            try {
                o->abrir();
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error en ") + o->objectName() + QStringLiteral(":\r") + e.texto());
            }
        }
}

// The path of the presence under the cursor (its guard, day and presence keys).
QList<QVariantList> RutaPresenciaCorr(TFormPresencia& w)
{
    // A path has one key list per level. With the cursor on a service there are four and the last
    // is dropped; on a presence the three stay as they are.
    QList<QVariantList> ruta = w.modeloOper->ruta(w.ArbolOper->currentIndex());
    while (ruta.size() > 3)
        ruta.removeLast();
    return ruta;
}

// The services of a presence in the work table, in their order.
QList<RegistroCorr> ServiciosDePresenciaCorr(const RegistroCorr& p)
{
    // The presence's `inicio` is compared with the `fechahora` of the service rows, the same value
    // AnadirServicioPresencia stores there when it inserts one.
    QList<RegistroCorr> r;
    QSqlQuery q(BaseTemporal());
    q.prepare(QStringLiteral("select * from pres_servicios where operario = ? and dia = ? and cliente = ? and fechahora = ?"
                             " order by fechahoraservicio"));
    for (const char* c : {"operario", "dia", "cliente", "inicio"})
        q.addBindValue(ValorCorr(p, c));
    if (!q.exec())
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
    while (Siguiente(q)) {
        RegistroCorr fila;
        const QSqlRecord rec = q.record();
        // Field names are put in lower case because EnteroCorr, ValorCorr and the others look them
        // up that way, whatever case the driver reports.
        for (int i = 0; i < rec.count(); ++i)
            fila.insert(rec.fieldName(i).toLower(), q.value(i));
        r << fila;
    }
    return r;
}

// A presence holds a given service once; both the change and the addition are checked against this
// list before anything is written.
bool ServicioYaEstaCorr(const QList<RegistroCorr>& servicios, int codigo)
{
    for (const RegistroCorr& s : servicios)
        if (EnteroCorr(s, "servicio") == codigo)
            return true;
    return false;
}

// The services dialog for a presence; false when cancelled or the chosen
// service is already in the presence (refused with its name).
bool ElegirServicioCorr(const RegistroCorr& r, int excluir, const QList<RegistroCorr>& servicios,
                        TFormInsertarServicio& d)
{
    d.operario->setText(ValorCorr(r, "nombreoperario").toString());
    d.cliente->setText(ValorCorr(r, "nombrecliente").toString());
    // A change passes the current service to leave it out of the choice. An addition passes 0,
    // which excludes nothing.
    if (excluir > 0)
        d.Excluir(excluir);
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return false;
    // When a service is being changed, `servicios` still contains the row itself, so choosing the
    // same service again is refused as well.
    if (ServicioYaEstaCorr(servicios, d.Servicio())) {
        MostrarMensaje(QStringLiteral("El servicio %1 ya existe en esta presencia")
                           .arg(QLatin1Char('"') + d.NombreServicio() + QLatin1Char('"')),
                       3, 0);
        return false;
    }
    return true;
}

// The where-clause of one service row of the work table and its values.
const QString kDondeServicioCorr = QStringLiteral(
    " where operario = ? and dia = ? and cliente = ? and fechahora = ? and servicio = ? and fechahoraservicio = ?");
// The order must match the question marks of kDondeServicioCorr. The values come from the record
// as read before the change, so the row is still found when the same update gives it a new
// `servicio` or `fechahoraservicio`.
QVariantList ValoresServicioCorr(const RegistroCorr& s)
{
    return {ValorCorr(s, "operario"), ValorCorr(s, "dia"),     ValorCorr(s, "cliente"),
            ValorCorr(s, "fechahora"), ValorCorr(s, "servicio"), ValorCorr(s, "fechahoraservicio")};
}
const QString kDondePresenciaCorr = QStringLiteral(" where operario = ? and dia = ? and fechahora = ? and cliente = ?");
// Here `fechahora` comes before `cliente`, the reverse of ValoresServicioCorr, so the two lists
// cannot be swapped. The list serves both kDondePresenciaCorr, used on `pres_pun`, and
// kDondeServiciosPresenciaCorr, used on `pres_servicios`.
QVariantList ValoresPresenciaCorr(const RegistroCorr& p)
{
    return {ValorCorr(p, "operario"), ValorCorr(p, "dia"), ValorCorr(p, "fechahora"), ValorCorr(p, "cliente")};
}
const QString kDondeServiciosPresenciaCorr = QStringLiteral(" where operario = ? and dia = ? and fechahora = ? and cliente = ?");

// The presence's service count and the equal share of its time.
void RepartirPresenciaCorr(const RegistroCorr& p, int n)
{
    // Call this after the service row has been added or removed, so that the share reaches exactly
    // the rows that remain. With a `presencia` of 6 and n = 3 each service gets a `duracion` of 2.
    // With n = 0 only the count is written, which avoids dividing by zero.
    EjecutarTrabajoCorr(QStringLiteral("update pres_pun set cont_servicios = ?") + kDondePresenciaCorr,
                        QVariantList{n} + ValoresPresenciaCorr(p));
    if (n > 0)
        EjecutarTrabajoCorr(QStringLiteral("update pres_servicios set duracion = ?") + kDondeServiciosPresenciaCorr,
                            QVariantList{RealCorr(p, "presencia") / n} + ValoresPresenciaCorr(p));
}

// The highest point of a service, 0 when it has none.
qint64 PuntoServicioCorr(int servicio)
{
    // max() over no rows gives one null row rather than no row, and the null becomes 0.
    // AnadirServicioPresencia takes that 0 as a service without a point.
    const QVariant v = ValorUnico(ConexionPrincipal(),
                                  QStringLiteral("select max(button) from servicebuttons where service = ?"), {servicio});
    return v.isNull() ? 0 : v.toLongLong();
}

void AvisoCorr(const QString& texto) { MostrarMensaje(texto, 1, 0); }

// The first moment from `desde` on, a millisecond at a time, at which the
// reader holds no reading of that order (the key of `hcaps`).
QDateTime MomentoLibreCorr(int lector, int orden, QDateTime desde)
{
    // The search covers at most 1000 moments, one second from `desde`. If the reader already has a
    // reading of that order at 08:00:00.002, the result is 08:00:00.003. One query runs per moment
    // tried, and normally the first is free.
    for (int i = 0; i < 1000; ++i, desde = desde.addMSecs(1))
        if (ValorUnico(ConexionPrincipal(),
                       QStringLiteral("select count(*) from hcaps where series = ? and reader = ? and localdatetime = ? and rorder = ?"),
                       {instalacion.nserie, lector, desde, orden})
                .toInt()
            == 0)
            break;
    return desde;
}

}  // namespace

// ---------------------------------------------------------------- the popup

void HabilitarCorreccionesPresencia(TFormPresencia& w)
{
    // The actions are found by their text, the same constants that EjecutarCorreccionPresencia
    // compares. Changing a text in the popup without changing its constant would leave that action
    // out of both.
    QHash<QString, QAction*> a;
    for (QAction* x : w.AccionesCorreccion())
        a.insert(x->text(), x);
    // Everything that depends on the row starts disabled, so a closed or empty tree leaves just
    // the two cut actions on. Those are not judged here: their functions check the row when they
    // run.
    for (const QString& t : {cp::kCambiarServicio, cp::kEliminarServicio, cp::kAnadirServicio, cp::kAnadirEntrada,
                             cp::kAnadirSalida, cp::kEliminarPresencia, cp::kObservacionesPresencia})
        if (a.contains(t))
            a[t]->setEnabled(false);
    for (const QString& t : {cp::kInsertarCorte, cp::kAnularCorte})
        if (a.contains(t))
            a[t]->setEnabled(true);
    const NodoCorr* n = NodoActualCorr(w);
    if (!n || w.modeloOper->rowCount() == 0)
        return;
    auto activar = [&a](const QString& t, bool si) {
        // The test comes first because operator[] on a QHash inserts a null pointer for a missing
        // key, and calling setEnabled() on it would crash.
        if (a.contains(t))
            a[t]->setEnabled(si);
    };
    if (n->nivel == 2) {
        const RegistroCorr& r = n->registro;
        const bool alarma = EnteroCorr(r, "alarma") != 0;
        const bool sinTiempo = RealCorr(r, "presencia") == 0;
        // An open presence has an alarm and no time, and only such a row accepts a missing entry
        // or exit.
        const bool abierta = alarma && sinTiempo;
        activar(cp::kObservacionesPresencia, true);
        activar(cp::kAnadirServicio, true);
        activar(cp::kAnadirEntrada, abierta);
        activar(cp::kAnadirSalida, abierta);
        // This comes down to one refusal: an open presence that is not marked `enviado`. A row
        // without alarm, or one with an alarm but a time of 7.5, can be deleted; with an alarm and
        // time 0, `enviado` decides.
        activar(cp::kEliminarPresencia, !alarma || !sinTiempo || (abierta && BoolCorr(r, "enviado")));
    } else if (n->nivel == 3) {
        activar(cp::kCambiarServicio, true);
        activar(cp::kEliminarServicio, true);
    }
}

void EjecutarCorreccionPresencia(TFormPresencia& w, const QString& accion)
{
    if (accion == cp::kCambiarServicio)
        CambiarServicioPresencia(w);
    else if (accion == cp::kEliminarServicio)
        EliminarServicioPresencia(w);
    else if (accion == cp::kAnadirServicio)
        AnadirServicioPresencia(w);
    else if (accion == cp::kAnadirEntrada)
        AnadirFichajePresencia(w, false, accion);
    else if (accion == cp::kAnadirSalida)
        AnadirFichajePresencia(w, true, accion);
    else if (accion == cp::kEliminarPresencia) {
        if (!PresenciaCorr(w))
            return;
        // EliminarPresencia does not look at cuts itself, so the refusal has to come before the
        // call. Cuts are removed through AnularCortePresencia.
        if (EsCorteCorr(PresenciaCorr(w)->registro)) {
            AvisoCorr(kNoPermitidoCorte);
            return;
        }
        // Both ends are requested, so the typed entry and the typed exit go together when both
        // exist. Only `hcaps` is changed there, hence the new analysis on success.
        if (EliminarPresencia(w, true, true))
            w.Reanalizar();
        else
            MostrarMensaje(QStringLiteral("No se ha podido eliminar la presencia."), 3, 0);
    } else if (accion == cp::kObservacionesPresencia)
        ComentarPresencia(w);
    else if (accion == cp::kInsertarCorte)
        InsertarCortePresencia(w);
    else if (accion == cp::kAnularCorte)
        AnularCortePresencia(w, accion);
}

// ---------------------------------------------------------------- services

void CambiarServicioPresencia(TFormPresencia& w)
{
    const NodoCorr* ns = ServicioCorr(w);
    if (!ns)
        return;
    // A copy, not a reference: the record is still needed after the dialog has run and while the
    // tree is being reopened. The node itself is last used to read its parent, before the dialog
    // opens.
    const RegistroCorr s = ns->registro;
    if (EsCorteCorr(s)) {
        AvisoCorr(kNoPermitidoCorte);
        return;
    }
    const QList<QVariantList> ruta = RutaPresenciaCorr(w);
    try {
        const QList<RegistroCorr> servicios = ns->padre ? ServiciosDePresenciaCorr(ns->padre->registro) : QList<RegistroCorr>{};
        TFormInsertarServicio d(ConexionPrincipal(), &w);
        if (!ElegirServicioCorr(s, EnteroCorr(s, "servicio"), servicios, d))
            return;
        double precio = d.Precio();
        bool porVisita = d.PorVisita();
        const QDateTime momento = MomentoCorr(s, "fechahoraservicio");
        // `precio` and `porVisita` start with the dialog's values and are used again after this
        // call, so what goes into the work row is whatever they hold once the contract has been
        // looked up.
        const int contrato = BuscarContratoServicio(EnteroCorr(s, "cliente"), d.Servicio(), EnteroCorr(s, "operario"),
                                                    momento.date(), precio, porVisita);
        const int lector = EnteroCorr(s, "lector");
        // The point before the change, needed both to find the reading in `hcaps` and to record
        // the old value in the operator log.
        const qint64 antes = ValorCorr(s, "puntoservicio").toLongLong();
        if (BoolCorr(s, "defecto")) {
            // A default service was never read: its point and time are the
            // entry's, and rewriting that reading would lose the entry. The
            // chosen service becomes a manual reading a millisecond after it.
            InsertarIDCaptura0();
            // With an entry at 08:00:00.000 the service's reading goes to 08:00:00.001, a
            // different key, so the entry stays intact.
            const QDateTime local = momento.addMSecs(1);
            // The matching columns are the reading's key: a reading already at that moment and
            // order is overwritten instead of causing a duplicate key error.
            EjecutarCorr(QStringLiteral("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime,"
                                        " button, man) values (0, ?, ?, ?, ?, ?, ?, ?, 'T')"
                                        " matching (series, reader, localdatetime, rorder)"),
                         {instalacion.nserie, lector, UTCCorr(local), EnteroCorr(s, "ordenservicio"),
                          TFormAddHorario::DesfaseUTC(local), local, d.Punto()});
            // Besides the new service, the row stops being a default one, takes the moment of its
            // new reading and is marked `enviado`. That mark is what later lets
            // EliminarServicioPresencia accept it, and the reading's man = 'T' lets its delete
            // find it.
            const int cambiadas = EjecutarTrabajoCorr(
                QStringLiteral("update pres_servicios set servicio = ?, puntoservicio = ?, nombreservicio = ?, contrato = ?,"
                               " precio = ?, ppv = ?, fechahoraservicio = ?, defecto = 0, enviado = 1")
                    + kDondeServicioCorr,
                QVariantList{d.Servicio(), d.Punto(), d.NombreServicio(), contrato, precio, ValorBooleanoTrabajo(porVisita),
                             ValorFechaHoraTrabajo(local)}
                    + ValoresServicioCorr(s));
            if (cambiadas <= 0)
                AlertaProgramacion(QStringLiteral("No actualizado registro de pres_servicios"));
            // The row's moment has changed, so the last step of the path carries the new service
            // and the new time; the old time would no longer find it.
            ReabrirArbolCorr(w, ruta + QList<QVariantList>{{d.Servicio(), ValorFechaHoraTrabajo(local)}}, true);
            return;
        }
        // The reading is found by its key (local time); its UTC value depends
        // on the offset in force when it was read, not today's.
        const int filas = EjecutarCorr(QStringLiteral("update hcaps set button = ? where series = ? and reader = ?"
                                                      " and localdatetime = ? and button = ?"),
                                       {d.Punto(), instalacion.nserie, lector, momento, antes});
        // Stopping here keeps the operator log and the work table from reporting a change that
        // `hcaps` does not hold.
        if (filas <= 0) {
            AlertaProgramacion(QStringLiteral("No actualizado registro de hcaps"));
            return;
        }
        // A reading taken by a reader now says something else: the change stays on record.
        GuardarRegistroOperario(QStringLiteral("Cambio de servicio en la lectura del lector %1 de %2 (operario %3): punto %4 -> %5")
                                    .arg(lector)
                                    .arg(momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss.zzz")))
                                    .arg(EnteroCorr(s, "operario"))
                                    .arg(antes)
                                    .arg(d.Punto()));
        // The reading kept its time, so `fechahoraservicio` is not touched and the path below
        // still uses the old moment with the new service.
        const int cambiadas = EjecutarTrabajoCorr(
            QStringLiteral("update pres_servicios set servicio = ?, puntoservicio = ?, nombreservicio = ?, contrato = ?,"
                           " precio = ?, ppv = ?")
                + kDondeServicioCorr,
            QVariantList{d.Servicio(), d.Punto(), d.NombreServicio(), contrato, precio, ValorBooleanoTrabajo(porVisita)}
                + ValoresServicioCorr(s));
        if (cambiadas <= 0) {
            AlertaProgramacion(QStringLiteral("No actualizado registro de pres_servicios"));
            return;
        }
        ReabrirArbolCorr(w, ruta + QList<QVariantList>{{d.Servicio(), ValorCorr(s, "fechahoraservicio")}}, true);
    } catch (const std::exception& e) {
        AvisarFalloCorr(QStringLiteral("Error en CambiarServicio:\r") + QString::fromUtf8(e.what()),
                        QStringLiteral("Ha ocurrido un error en la sustitución del servicio."));
    }
}

void AnadirServicioPresencia(TFormPresencia& w)
{
    // PresenciaCorr climbs, so this works with the cursor on the presence or on one of its
    // services.
    const NodoCorr* np = PresenciaCorr(w);
    if (!np)
        return;
    const RegistroCorr p = np->registro;
    if (EsCorteCorr(p)) {
        AvisoCorr(kNoPermitidoCorte);
        return;
    }
    if (RealCorr(p, "presencia") <= 0) {
        AvisoCorr(QStringLiteral("Debe haber una presencia para poder insertar un servicio."));
        return;
    }
    const QList<QVariantList> ruta = RutaPresenciaCorr(w);
    // Declared outside the try blocks and refilled before each step, so that the handlers can show
    // the statement that was running.
    QString sql;
    QVariantList valores;
    try {
        const QList<RegistroCorr> servicios = ServiciosDePresenciaCorr(p);
        TFormInsertarServicio d(ConexionPrincipal(), &w);
        if (!ElegirServicioCorr(p, 0, servicios, d))
            return;
        const int lector = EnteroCorr(p, "lector");
        const QDateTime inicio = MomentoCorr(p, "inicio");
        // Comes before the readings with id 0 are written, as in the other corrections that insert
        // into `hcaps`.
        InsertarIDCaptura0();
        // A default service becomes a reading of its own service's point a
        // millisecond after the entry, so that the next analysis reads it
        // beside the new one (at the entry's own key it would replace the entry).
        if (servicios.size() == 1 && BoolCorr(servicios.first(), "defecto")) {
            const RegistroCorr& def = servicios.first();
            const qint64 punto = PuntoServicioCorr(EnteroCorr(def, "servicio"));
            // The check is made before either reading is written. Without a point the default
            // service could not be turned into a reading, and the new service would be left alone
            // in the next analysis.
            if (punto == 0) {
                AvisoCorr(QStringLiteral("El servicio por defecto no tiene ningún punto asignado.\rAsígnele un punto de "
                                         "control antes de añadir otro servicio a esta presencia."));
                return;
            }
            const QDateTime local = inicio.addMSecs(1);
            sql = QStringLiteral("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man)"
                                 " values (0, ?, ?, ?, ?, ?, ?, ?, 'T') matching (series, reader, localdatetime, rorder)");
            valores = {instalacion.nserie, lector, UTCCorr(local), EnteroCorr(def, "ordenservicio"),
                       TFormAddHorario::DesfaseUTC(local), local, punto};
            try {
                EjecutarCorr(sql, valores);
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error 1 en AñadirServicio:\r") + e.texto() + QStringLiteral("\r\r")
                                   + DescribirCorr(sql, valores));
                return;
            }
            // The work row says what the reading now says.
            EjecutarTrabajoCorr(QStringLiteral("update pres_servicios set puntoservicio = ?, fechahoraservicio = ?,"
                                               " defecto = 0, enviado = 1")
                                    + kDondeServicioCorr,
                                QVariantList{punto, ValorFechaHoraTrabajo(local)} + ValoresServicioCorr(def));
        }
        // A service deleted before may have left its neighbour at the moment
        // this count points to: the new reading takes the next free one.
        const QDateTime local = MomentoLibreCorr(lector, EnteroCorr(p, "orden"), inicio.addMSecs(int(servicios.size()) + 1));
        // A plain insert, because MomentoLibreCorr has just found the key free and nothing should
        // be overwritten. With one service the search starts at the entry plus 2 ms, which leaves
        // the first millisecond to a default service converted above.
        sql = QStringLiteral("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, comments)"
                             " values (0, ?, ?, ?, ?, ?, ?, ?, 'T', ?)");
        valores = {instalacion.nserie, lector, UTCCorr(local), EnteroCorr(p, "orden"), TFormAddHorario::DesfaseUTC(local),
                   local, d.Punto(), d.Descripcion()};
        try {
            EjecutarCorr(sql, valores);
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error 1 en AñadirServicio:\r") + e.texto() + QStringLiteral("\r\r")
                               + DescribirCorr(sql, valores));
            return;
        }
        double precio = d.Precio();
        bool porVisita = d.PorVisita();
        const int contrato = BuscarContratoServicio(EnteroCorr(p, "cliente"), d.Servicio(), EnteroCorr(p, "operario"),
                                                    inicio.date(), precio, porVisita);
        try {
            // The two constants set `defecto` to 0 and `enviado` to 1, so the row counts as typed
            // by hand. `duracion` starts as the whole time of the presence and is cut to its share
            // by RepartirPresenciaCorr just after.
            sql = QStringLiteral(
                "insert into pres_servicios (operario, fechahora, cliente, codigocliente, zona, nombrezona, lector, punto,"
                " orden, dia, servicio, puntoservicio, nombreservicio, duracion, fechahoraservicio, ordenservicio,"
                " nombrecliente, nombreoperario, contrato, precio, defecto, enviado, ppv, detalleservicio)"
                " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 1, ?, ?)");
            valores = {ValorCorr(p, "operario"), ValorCorr(p, "inicio"), ValorCorr(p, "cliente"), ValorCorr(p, "codigocliente"),
                       ValorCorr(p, "zonacli"), ValorCorr(p, "nombrezonacli"), lector, ValorCorr(p, "punto"),
                       ValorCorr(p, "orden"), ValorCorr(p, "dia"), d.Servicio(), d.Punto(), d.NombreServicio(),
                       RealCorr(p, "presencia"), ValorFechaHoraTrabajo(local), ValorCorr(p, "orden"),
                       ValorCorr(p, "nombrecliente"), ValorCorr(p, "nombreoperario"), contrato, precio,
                       ValorBooleanoTrabajo(porVisita), d.Descripcion()};
            EjecutarTrabajoCorr(sql, valores);
            // Only a label for the alert: RepartirPresenciaCorr builds its own statements, and
            // without this a failure there would be shown with the insert's text.
            sql = QStringLiteral("update pres_pun set cont_servicios");
            valores.clear();
            // `p` was copied before the insert, so its count lacks the new row and needs the 1. A
            // presence with 2 services and a time of 6 goes to 3 services of 2 each.
            RepartirPresenciaCorr(p, EnteroCorr(p, "cont_servicios") + 1);
        } catch (const ErrorBaseDatos& e) {
            // No return here: the reading is already confirmed in `hcaps`, so the failure of the
            // work tables is reported and the tree is still reopened.
            AlertaProgramacion(QStringLiteral("Error SQL en AñadirServicio:\r") + e.texto() + QStringLiteral("\r\r")
                               + DescribirCorr(sql, valores));
        }
        ReabrirArbolCorr(w, ruta + QList<QVariantList>{{d.Servicio(), ValorFechaHoraTrabajo(local)}}, true);
    } catch (const std::exception& e) {
        AvisarFalloCorr(QStringLiteral("Error en AñadirServicio:\r") + QString::fromUtf8(e.what()),
                        QStringLiteral("Ha ocurrido un error al añadir del servicio."));
    }
}

void EliminarServicioPresencia(TFormPresencia& w)
{
    const NodoCorr* ns = ServicioCorr(w);
    if (!ns || !ns->padre)
        return;
    const RegistroCorr s = ns->registro;
    const RegistroCorr p = ns->padre->registro;
    if (EsCorteCorr(s)) {
        AvisoCorr(kNoPermitidoCorte);
        return;
    }
    // Only rows marked `enviado` can go, which includes a former default service that
    // CambiarServicioPresencia or AnadirServicioPresencia turned into a reading.
    if (!BoolCorr(s, "enviado")) {
        AvisoCorr(QStringLiteral("Sólo se permite elimianr servicios introducidos manualmente."));
        return;
    }
    // Any answer other than 6 leaves everything as it was.
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 1, 3) != 6)
        return;
    const QList<QVariantList> ruta = RutaPresenciaCorr(w);
    QString sql;
    QVariantList valores;
    try {
        // man = 'T' is a second barrier behind the `enviado` check: a reading taken by a reader
        // does not match and stays in `hcaps`.
        sql = QStringLiteral("delete from hcaps where series = ? and reader = ? and localdatetime = ? and button = ? and man = 'T'");
        valores = {instalacion.nserie, EnteroCorr(s, "lector"), MomentoCorr(s, "fechahoraservicio"),
                   ValorCorr(s, "puntoservicio").toLongLong()};
        EjecutarCorr(sql, valores);
        // The reading goes first. If that delete throws, the work row and the shares are left
        // untouched, and the tree does not hide a service that is still recorded.
        sql = QStringLiteral("delete from pres_servicios") + kDondeServicioCorr;
        valores = ValoresServicioCorr(s);
        EjecutarTrabajoCorr(sql, valores);
        // Removing the only service takes the count from 1 to 0, and then no durations are shared
        // out. qMax keeps a count that was already 0 from going to -1.
        RepartirPresenciaCorr(p, qMax(0, EnteroCorr(p, "cont_servicios") - 1));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error Eliminar1Click:\r") + e.texto() + QStringLiteral("\r\r") + DescribirCorr(sql, valores));
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en Eliminar1Click:\r") + QString::fromUtf8(e.what()));
    }
    // Runs after a failure too, so the tree shows what the work tables really hold. The path stops
    // at the presence and the cursor moves to its last remaining service.
    ReabrirArbolCorr(w, ruta, true);
}

// ---------------------------------------------------------------- entries, exits and presences

void AnadirFichajePresencia(TFormPresencia& w, bool salida, const QString& titulo)
{
    const NodoCorr* np = PresenciaCorr(w);
    if (!np)
        return;
    const RegistroCorr p = np->registro;
    if (EsCorteCorr(p)) {
        AvisoCorr(kNoPermitidoCorte);
        return;
    }
    TFormAddHorario d(ConexionPrincipal(), &w);
    d.Tipo = QLatin1Char('P');
    d.setWindowTitle(titulo);
    d.ElegirOperario(EnteroCorr(p, "operario"));
    d.ElegirCliente(EnteroCorr(p, "cliente"));
    // The new reading has to complete this very presence, so the guard and the client are fixed
    // and only the moment can be edited.
    d.combo_operarios->setEnabled(false);
    d.combo_clientes->setEnabled(false);
    // The known end is the starting point: `inicio` when an exit is missing, `fin` when an entry
    // is. Both fields get it, and the one that already exists is then switched off so that the
    // user moves only the other.
    const QDateTime momento = SinMilisegundosCorr(MomentoCorr(p, salida ? "inicio" : "fin"));
    d.FijarEntrada(momento);
    d.FijarSalida(momento);
    if (salida)
        d.ActivarEntrada(false);
    else
        d.ActivarSalida(false);
    // Nothing is written here; once the dialog is accepted the new analysis rebuilds the presence.
    if (ServicioDialogos::actual().ejecutar(d) == QDialog::Accepted)
        w.Reanalizar();
}

void InsertarPresenciaManual(TFormPresencia& w)
{
    TFormAddHorario d(ConexionPrincipal(), &w);
    d.Tipo = QLatin1Char('P');
    d.setWindowTitle(w.BInsertarPresencia->text());
    // The presence under the cursor only suggests guard and moment, and both stay editable.
    // Without one the dialog opens with its own values.
    if (const NodoCorr* np = PresenciaCorr(w)) {
        const RegistroCorr& p = np->registro;
        d.ElegirOperario(EnteroCorr(p, "operario"));
        // The day comes from `dia` and only the time from `fechahora`. If the presence belongs to
        // day 3 and was read on day 4 at 00:30, the dialog proposes day 3 at 00:30.
        const QDateTime momento(FechaTrabajo(ValorCorr(p, "dia")), SinMilisegundosCorr(MomentoCorr(p, "fechahora")).time());
        d.FijarEntrada(momento);
        d.FijarSalida(momento);
    }
    if (ServicioDialogos::actual().ejecutar(d) == QDialog::Accepted)
        w.Reanalizar();
}

// Deletes the typed entry, the typed exit or both from `hcaps`, and returns true only when every
// reading found was deleted. The work tables are not touched, so the caller has to analyse again.
// It does not refuse cuts: the caller checks that.
bool EliminarPresencia(TFormPresencia& w, bool entrada, bool salida)
{
    const NodoCorr* np = PresenciaCorr(w);
    if (!np || (!entrada && !salida))
        return false;
    const RegistroCorr p = np->registro;
    const QDateTime inicio = SinMilisegundosCorr(MomentoCorr(p, "inicio"));
    const QDateTime fin = SinMilisegundosCorr(MomentoCorr(p, "fin"));
    // One question mark and one moment are added per end requested, in step, so the list in the
    // SQL and the bound values match: both ends give "?, ?" with `inicio` and `fin`.
    QStringList marcas;
    QVariantList momentos;
    if (entrada) {
        marcas << QStringLiteral("?");
        momentos << inicio;
    }
    if (salida) {
        marcas << QStringLiteral("?");
        momentos << fin;
    }
    // The select and the delete share this clause and the same values, so the delete aims at the
    // readings that were just counted. Only typed readings of order 0 qualify.
    const QString donde = QStringLiteral("from hcaps where series = ? and reader = ? and localdatetime in (")
                        + marcas.join(QStringLiteral(", ")) + QStringLiteral(") and rorder = 0 and man = 'T'");
    const QVariantList valores = QVariantList{instalacion.nserie, EnteroCorr(p, "lector")} + momentos;
    QString sql = QStringLiteral("select localdatetime ") + donde;
    try {
        // The inner block ends the query before the delete opens its own transaction on the same
        // connection.
        QList<QDateTime> halladas;
        {
            QSqlQuery q = Ejecutar(ConexionPrincipal(), sql, valores);
            while (Siguiente(q))
                halladas << SinMilisegundosCorr(FechaHoraBD(q.value(0)));
        }
        if (halladas.isEmpty()) {
            AvisoCorr(QStringLiteral("La presencia no ha sido añadida manualmente\r\ny por lo tanto no puede ser eliminada."));
            return false;
        }
        // Two typed readings, or only the typed entry, are deleted without a further question. If
        // only the exit was typed, the entry came from a reader and the user is asked first.
        bool borrar = false;
        if (halladas.size() == 2 && entrada && salida)
            borrar = true;
        else if (halladas.size() == 1 && entrada && halladas.first() == inicio)
            borrar = true;
        else if (halladas.size() == 1 && salida && halladas.first() == fin)
            borrar = MostrarMensaje(QStringLiteral("¿Desea eliminar la presencia?"), 2, 3) == 6;
        if (!borrar)
            return false;
        sql = QStringLiteral("delete ") + donde;
        // If two readings were found and another user removed one in between, the delete changes
        // one row, 1 differs from 2 and the result is false.
        return EjecutarCorr(sql, valores) == halladas.size();
    } catch (const std::exception& e) {
        AvisarFalloCorr(QStringLiteral("Error en EliminarPresencia1Click:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r")
                            + DescribirCorr(sql, valores),
                        QStringLiteral("No se ha posido eliminar la presencia"));
        return false;
    }
}

// ---------------------------------------------------------------- cuts

void InsertarCortePresencia(TFormPresencia& w)
{
    const NodoCorr* np = PresenciaCorr(w);
    if (!np)
        return;
    const RegistroCorr p = np->registro;
    TFormInsertarCorte d(ConexionPrincipal(), &w);
    const QDate dia = FechaTrabajo(ValorCorr(p, "dia"));
    d.operario->setText(ValorCorr(p, "nombreoperario").toString());
    d.fecha->setText(dia.toString(QStringLiteral("dd/MM/yyyy")));
    // As for a manual presence, the day is that of `dia` and only the time comes from the reading.
    d.hora->setDateTime(QDateTime(dia, MomentoCorr(p, "fechahora").time()));
    // On an existing cut the dialog starts with that cut's point. If this locks the list of types,
    // the time is the field left to edit, so it gets the focus.
    if (EsCorteCorr(p)) {
        d.FijarTipoDePunto(ValorCorr(p, "punto").toLongLong());
        if (!d.combotipo->isEnabled())
            d.hora->setFocus();
    }
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    // Whole seconds matter later: AnularCortePresencia looks for the cut at moments without
    // milliseconds.
    const QDateTime local = SinMilisegundosCorr(d.FechaHora());
    const int lector = EnteroCorr(p, "lector");
    QString sql;
    QVariantList valores;
    try {
        // The presence's own order at that second may already hold another
        // reading (the entry itself when the time was left as it came): the
        // cut then takes the next free order instead of replacing it.
        InsertarIDCaptura0();
        int orden = EnteroCorr(p, "orden");
        {
            QSqlQuery q = Ejecutar(ConexionPrincipal(),
                                   QStringLiteral("select rorder, button from hcaps where series = ? and reader = ? and localdatetime = ?"),
                                   {instalacion.nserie, lector, local});
            int mayor = -1;
            bool ocupado = false;
            while (Siguiente(q)) {
                mayor = qMax(mayor, q.value(0).toInt());
                // A reading with the same order and the same point is this very cut, so it does
                // not count as occupied and is simply rewritten. If order 0 holds another point
                // and order 1 is also taken, `mayor` is 1 and the cut gets order 2.
                if (q.value(0).toInt() == orden && q.value(1).toLongLong() != d.Punto())
                    ocupado = true;
            }
            if (ocupado)
                orden = mayor + 1;
        }
        sql = QStringLiteral("update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man)"
                             " values (0, ?, ?, ?, ?, ?, ?, ?, 'T') matching (series, reader, localdatetime, rorder)");
        valores = {instalacion.nserie, lector, UTCCorr(local), orden, TFormAddHorario::DesfaseUTC(local), local, d.Punto()};
        EjecutarCorr(sql, valores);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en InsertarCorte1Click:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r")
                           + DescribirCorr(sql, valores));
        return;
    }
    w.Reanalizar();
}

void AnularCortePresencia(TFormPresencia& w, const QString& titulo)
{
    const NodoCorr* np = PresenciaCorr(w);
    // A missing presence and a row that is not a cut get the same notice, since the action is left
    // enabled whatever the cursor is on.
    if (!np || !EsCorteCorr(np->registro)) {
        AvisoCorr(QStringLiteral("No es un punto de corte."));
        return;
    }
    const RegistroCorr p = np->registro;
    if (!BoolCorr(p, "enviado")) {
        AvisoCorr(QStringLiteral("El corte no ha sido introducido manualmente."));
        return;
    }
    // The title is the action's text, where Qt uses & to mark the shortcut letter; it is removed
    // so that it does not appear in the question.
    QString sinAmp = titulo;
    sinAmp.remove(QLatin1Char('&'));
    if (MostrarMensaje(QStringLiteral("¿") + sinAmp + QStringLiteral("?"), 1, 1) != 6)
        return;
    // Only readings typed by hand go: a cut read by a reader stays.
    const QString sql = QStringLiteral("delete from hcaps where series = ? and reader = ? and button = ?"
                                       " and (localdatetime = ? or localdatetime = ?) and man = 'T'");
    // The cut may be the start or the end of the row, so both moments are tried. The condition on
    // the point keeps a typed entry or exit of another point at those moments from being deleted
    // with it.
    const QVariantList valores{instalacion.nserie, EnteroCorr(p, "lector"), ValorCorr(p, "punto").toLongLong(),
                               SinMilisegundosCorr(MomentoCorr(p, "inicio")), SinMilisegundosCorr(MomentoCorr(p, "fin"))};
    try {
        EjecutarCorr(sql, valores);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en AnularCorte1Click:\r") + e.texto() + QStringLiteral("\r\r")
                           + DescribirCorr(sql, valores));
        return;
    }
    w.Reanalizar();
}

// ---------------------------------------------------------------- comments and journeys

void ComentarPresencia(TFormPresencia& w)
{
    const NodoCorr* np = PresenciaCorr(w);
    if (!np)
        return;
    const RegistroCorr p = np->registro;
    TFormObservaciones d(&w);
    d.setWindowTitle(QStringLiteral("Observaciones"));
    d.Label1->hide();
    d.Memo1->setPlainText(ValorCorr(p, "observaciones").toString());
    if (ServicioDialogos::actual().ejecutar(d) != QDialog::Accepted)
        return;
    const QString texto = d.Memo1->toPlainText();
    // Taken before the tree is closed, while the cursor still points to the presence.
    const QList<QVariantList> ruta = RutaPresenciaCorr(w);
    const QString sql = QStringLiteral("update hcaps set comments = ? where series = ? and reader = ? and localdatetime = ? and rorder = ?");
    // The moment keeps its milliseconds here, unlike in the deletions: with `orden` it forms the
    // exact key of the reading, which may come from a reader. Cuts can be commented too, so there
    // is no check for them.
    const QVariantList valores{texto, instalacion.nserie, EnteroCorr(p, "lector"), MomentoCorr(p, "fechahora"),
                               EnteroCorr(p, "orden")};
    try {
        EjecutarCorr(sql, valores);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error al editar hcaps:\r\r") + DescribirCorr(sql, valores) + QStringLiteral("\r\r")
                           + e.texto());
    }
    // Caught separately from the update of `hcaps`: a failure in one is reported and the other is
    // still attempted.
    try {
        EjecutarTrabajoCorr(QStringLiteral("update pres_pun set observaciones = ? where operario = ? and fechahora = ? and cliente = ?"),
                            {texto, ValorCorr(p, "operario"), ValorCorr(p, "fechahora"), ValorCorr(p, "cliente")});
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BComentarClick:\r") + e.texto());
    }
    ReabrirArbolCorr(w, ruta, false);
}

void DefinirTrasladoPresencia(TFormPresencia& w)
{
    const NodoCorr* np = PresenciaCorr(w);
    // Journeys can be defined only while the journeys box is ticked; otherwise the call ends
    // without a notice.
    if (!np || !w.check_traslados->isChecked())
        return;
    if (!ComprobarDerecho(QStringLiteral("check_op_traslados")))
        return;
    const RegistroCorr p = np->registro;
    const int origen = EnteroCorr(p, "cliente_ant");
    const int destino = EnteroCorr(p, "cliente");
    if (origen == kCodigoClienteCorte || destino == kCodigoClienteCorte) {
        MostrarMensaje(QStringLiteral("No se pueden definir traslados desde / hasta un punto de corte."), 0, 0);
        return;
    }
    // A previous client of 0 means there is none, so there is no origin to travel from; a row
    // marked `corte` is treated in the same way.
    if (origen == 0 || BoolCorr(p, "corte")) {
        AvisoCorr(QStringLiteral("No se puede definir un traslado con el primer cliente."));
        return;
    }
    if (origen == destino) {
        MostrarMensaje(QStringLiteral("El cliente de origen es el mismo que el de destino.\r\nNo se puede definir el traslado."), 0, 0);
        return;
    }
    // An expected time above 0 means the journey is already defined and is opened for editing.
    // Otherwise it is created only if the user agrees.
    if (TrasladoEsperado(origen, destino) > 0)
        EditarTraslado(origen, destino);
    else if (MostrarMensaje(QStringLiteral("No se ha definido un traslado entre esos dos clientes.\r\r¿Desea definirlo ahora?"), 2,
                            1)
             == 6)
        DefinirTraslado(origen, destino);
    // Read again because the dialogs may have changed it or been cancelled. If it is still 0 there
    // is nothing to compare with and the row stays as it was.
    const double esperado = TrasladoEsperado(origen, destino);
    if (esperado <= 0)
        return;
    const QList<QVariantList> ruta = RutaPresenciaCorr(w);
    // The alarm is recalculated against the new expected time, so a journey that exceeded the old
    // one may stop being an alarm, or the other way round. Only this presence's row is updated.
    const int alarma = TrasladoExcedido(RealCorr(p, "traslado"), esperado) ? 1 : 0;
    const QString sql = QStringLiteral("update pres_pun set trasladoesperado = ?, alarmatraslado = ?"
                                       " where operario = ? and fechahora = ? and lector = ? and punto = ?");
    const QVariantList valores{esperado, alarma, ValorCorr(p, "operario"), ValorCorr(p, "fechahora"), ValorCorr(p, "lector"),
                               ValorCorr(p, "punto")};
    try {
        EjecutarTrabajoCorr(sql, valores);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BAbrirTrasladoClick:\r") + e.texto() + QStringLiteral("\r\r")
                           + DescribirCorr(sql, valores));
        return;
    }
    // Only the presence was edited, so the cursor goes back to it and not to one of its services.
    ReabrirArbolCorr(w, ruta, false);
}
