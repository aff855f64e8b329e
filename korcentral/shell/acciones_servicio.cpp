/*
 * Carries out the operator's actions on the service that is current in the console, and on capture
 * files. The service actions read the console's current row at the moment of the click and reach
 * the database through the main form's DATA(). Results go back through the main form: events, the
 * act_colas and act_eventos flags, or a forced pass of its threads. Clock, printing, forwarding
 * and capture are called through replaceable function members, which the constructor fills with
 * the real ones. Database errors raised here are caught inside the handler that met them, so they
 * end as a message and not as an exception in the event loop.
 */
#include "korcentral/shell/acciones_servicio.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/shell/consola_servicios.h"
#include "korcentral/shell/dialogos_central.h"
#include "korcentral/shell/eventos_consola.h"
#include "korcentral/shell/form_contactos.h"
#include "korcentral/shell/form_main.h"
#include "korcentral/shell/form_res_turno.h"
#include "korcentral/shell/form_reenvio_manual.h"
#include "korcentral/shell/lanzadores_central.h"
#include "korcentral/shell/vista_previa_central.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>

namespace central {

namespace {

// Reads a column by name, so the order of the columns in the grid's query does not matter here.
QString acsTexto(const QSqlRecord& r, const char* campo) { return TextoBD(r.value(QLatin1String(campo))); }
// A null or absent column gives 0, because QVariant::toInt returns 0 for both.
int acsEntero(const QSqlRecord& r, const char* campo) { return r.value(QLatin1String(campo)).toInt(); }

// With a parent the item hangs from it and arbol is not used; without one it becomes a top-level
// item of arbol. Either way the tree owns the item, so nobody deletes the returned pointer, and it
// is dead after arbol->clear().
QTreeWidgetItem* acsNodo(QTreeWidget* arbol, QTreeWidgetItem* padre, const QString& texto, int imagen)
{
    auto* n = padre ? new QTreeWidgetItem(padre, QStringList{texto}) : new QTreeWidgetItem(arbol, QStringList{texto});
    // A negative image number means no icon; the blank separator row relies on it.
    if (imagen >= 0)
        n->setIcon(0, ImagenListaEventos(imagen));
    return n;
}

const QString kAvisoEmailIncorrecto = QStringLiteral("La configuración de email no es correcta.") + QStringLiteral("\r\n")
    + QStringLiteral("No se podrán realizar los reenvíos que defina mientras no la configure.");

}  // namespace

// Placeholders match in either case, and one that the template lacks is simply not replaced:
// "{C}/{s}" with client "Norte" and service "Copia" gives "Norte/Copia". The replacements run one
// after another over the same text, so the order decides what a later one can see. The time comes
// in as a parameter, which keeps the result dependent on the arguments alone.
QString TextoSolicitudContacto(const QString& plantilla, const QString& cliente, const QString& servicio,
                               const QDateTime& ahora)
{
    QString t = plantilla;
    t.replace(QStringLiteral("{c}"), cliente, Qt::CaseInsensitive);
    t.replace(QStringLiteral("{s}"), servicio, Qt::CaseInsensitive);
    t.replace(QStringLiteral("{f}"), FechaHoraCortaTexto(ahora), Qt::CaseInsensitive);
    return t;
}

// The console is the QObject parent, so this object is destroyed with it; main_ is only a stored
// pointer and has to stay valid for as long as actions can be triggered.
TAccionesServicio::TAccionesServicio(TFormMain* main, TConsolaServicios* consola)
    : QObject(consola), main_(main), consola_(consola)
{
    reloj = [] { return Ahora(); };
    imprimir = [](const QString& e, const QStringList& l, const QString& t) { ImprimirTexto(e, l, t); };
    // Captures this and reads main_ when called, so the function must not outlive this object.
    abrirReenvio = [this](const QStringList& f) { AbrirReenvioManual(main_, f); };
    autocapturar = [](const QString& fichero) { LanzarCaptura(fichero, false, true, false); };
}

// Needs both a connection and a current row, and does nothing otherwise. The edition chooses which
// of the two summaries opens for the same service number.
void TAccionesServicio::m_resumenClick()
{
    if (!main_->conectado || !consola_->HayFilaActual())
        return;
    try {
        const int servicio = consola_->ServicioActual();
        if (EdicionBrenvia())
            MostrarResumenSeg(main_->DATA(), servicio, main_);
        else
            MostrarResumenMant(main_->DATA(), servicio, main_);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en m_resumenClick:\r") + QString::fromUtf8(e.what()));
    }
}

void TAccionesServicio::m_contactarClick()
{
    if (!main_->conectado || !consola_->HayFilaActual())
        return;
    // The form is created at the first use and kept; later clicks refill the same tree.
    if (!contactos_)
        contactos_ = new TFormContactos(main_);
    QTreeWidget* arbol = contactos_->arbol;
    // Deletes the items of the previous service, so the root and its branches have to be built
    // again below.
    arbol->clear();
    try {
        QSqlQuery q = Ejecutar(main_->DATA(),
                               QStringLiteral("select tel, telname, contact, advice, info, initial, commtype, infotype, "
                                              "ncorder\nfrom br_tels\nwhere service = ?"),
                               {consola_->ServicioActual()});
        QTreeWidgetItem* raiz = acsNodo(arbol, nullptr, QStringLiteral("Contactar con el servicio") + QLatin1Char(':'), 2);
        QTreeWidgetItem* correo =
            acsNodo(arbol, raiz, QStringLiteral("Enviar correo electrónico a") + QLatin1Char(':'), 9);
        QTreeWidgetItem* sms = acsNodo(arbol, raiz, QStringLiteral("Enviar mensaje SMS a") + QLatin1Char(':'), 18);
        // Columns are read by position: 0 is tel, 1 is telname and 6 is commtype, so a change to
        // the select list must keep these indexes in step. Type 2 goes to the mail branch, 0 and 1
        // to the SMS branch, and other values are left out. A null commtype reads as 0 and
        // therefore lands under SMS.
        while (Siguiente(q)) {
            const QString tel = TextoBD(q.value(0));
            const QString nombre = TextoBD(q.value(1));
            const int tipo = q.value(6).toInt();
            const QString texto = nombre.isEmpty() ? tel : tel + QStringLiteral(" (") + nombre + QLatin1Char(')');
            if (tipo == 2)
                acsNodo(arbol, correo, texto, 9);
            else if (tipo == 0 || tipo == 1)
                acsNodo(arbol, sms, texto, 18);
        }
    } catch (const std::exception& e) {
        // A failure halfway through the rows would leave a partial list, so the tree is emptied;
        // the return also skips the show() below.
        arbol->clear();
        AlertaProgramacion(QStringLiteral("Error en m_contactarClick:\r") + QString::fromUtf8(e.what()));
        return;
    }
    // An empty top-level item without icon, used as a gap between the service's contacts and the
    // system's.
    acsNodo(arbol, nullptr, QString(), -1);
    QTreeWidgetItem* sistema =
        acsNodo(arbol, nullptr, QStringLiteral("Contactar con los responsables del sistema") + QLatin1Char(':'), 14);
    const auto a = Ajustes();
    const QPair<QString, QString> responsables[] = {
        {a->mant_movil, QStringLiteral("Responsable de mantenimiento")},
        {a->mant_email, QStringLiteral("Responsable de mantenimiento")},
        {a->movil_alertas, QStringLiteral("Responsable de alertas")},
        {a->movil_avisos, QStringLiteral("Responsable de descargas")},
    };
    // Settings left blank give no row. The icon follows the content and not the setting: a value
    // with '@' gets the mail icon, anything else the SMS one.
    for (const auto& r : responsables) {
        const QString valor = r.first.trimmed();
        if (!valor.isEmpty())
            acsNodo(arbol, sistema, valor + QStringLiteral(" (") + r.second + QLatin1Char(')'),
                    valor.contains(QLatin1Char('@')) ? 9 : 18);
    }
    arbol->expandAll();
    // The form is not modal. show() alone would not bring forward a window that is already open
    // behind others, hence raise().
    contactos_->show();
    contactos_->raise();
}

// Queues a contact request to the service's own numbers and records one event per number, whether
// it was queued or not. It works in the Brenvia edition only.
void TAccionesServicio::m_solicitarClick()
{
    if (!EdicionBrenvia() || !main_->conectado || !consola_->HayFilaActual())
        return;
    try {
        const QSqlRecord fila = consola_->FilaActual();
        const int servicio = acsEntero(fila, "rservice");
        const int cliente = acsEntero(fila, "rclient");
        const QString servname = acsTexto(fila, "rservname");
        const QString clientname = acsTexto(fila, "rclientname");
        const QString mensaje =
            TextoSolicitudContacto(Ajustes()->texto_solic_contacto, clientname, servname, reloj());
        // The numbers are gathered first, and the inner block closes the query before
        // NuevoAvisoCola starts to work on the same connection.
        QList<QPair<QString, int>> telefonos;
        {
            // Keeps contacts marked 'T' whose number has neither '-' nor '*'. The condition
            // commtype >= 0 also drops rows where it is null, unlike the contact tree, where null
            // counts as 0.
            QSqlQuery q = Ejecutar(main_->DATA(),
                                   QStringLiteral("select tel, commtype from br_tels where service = ? and contact = 'T' "
                                                  "and not tel containing '-' and not tel containing '*' and commtype >= 0"),
                                   {servicio});
            while (Siguiente(q))
                telefonos.append({TextoBD(q.value(0)), q.value(1).toInt()});
        }
        for (const auto& [tel, tipo] : telefonos) {
            // Stays false unless a notice was really queued, and this alone decides which event is
            // recorded. Type 0 sends the composed text as an SMS; type 1 is a call and carries no
            // text.
            bool ok = false;
            if (tipo == 0)
                ok = NuevoAvisoCola(main_->DATA(), servicio, tel, mensaje, TipoAviso::SMS);
            else if (tipo == 1)
                ok = NuevoAvisoCola(main_->DATA(), servicio, tel, QString(), TipoAviso::Llamada);
            // The three values go in one arg() call, so a "%2" inside a service name is kept as
            // text; chained calls would take it for a placeholder.
            const QString texto =
                QStringLiteral("Petición de contacto de servicio %1 en %2 a %3").arg(servname, clientname, tel);
            if (ok) {
                main_->NuevoEventoMain(cliente, servicio, TipoEvento::PeticionContacto, texto, tel);
                // Set only when something entered the queue, while act_eventos is set once after
                // the loop because failures are events too.
                main_->act_colas = true;
            } else {
                main_->NuevoEventoMain(cliente, servicio, TipoEvento::PeticionFallida, QStringLiteral("ERROR en ") + texto,
                                       tel);
            }
        }
        main_->act_eventos = true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en m_solicitarClick:\r") + QString::fromUtf8(e.what()));
    }
}

// Marks today as excluded for the current service and for the other services of its calendar
// group. It asks for the reason, refreshes the day types, collects the services, inserts their
// rows in one transaction and wakes the control thread only after success.
void TAccionesServicio::m_excluirClick()
{
    if (!consola_->HayFilaActual())
        return;
    const int servicio = consola_->ServicioActual();
    QString motivo = QStringLiteral("No especificado");
    if (!Preguntar(consola_->m_excluir->text(), QStringLiteral("Introduzca el motivo:"), motivo, false, false))
        return;
    // Accepting a blank reason counts as giving none, so the default text is stored in its place.
    if (motivo.trimmed().isEmpty())
        motivo = QStringLiteral("No especificado");
    QSqlDatabase db = main_->DATA();
    // The two day types of the calendars, written again each time.
    const struct {
        int tipo;
        QString nombre;
        int color;
    } tipos[] = {{0, QStringLiteral("unusable"), 11653400}, {7, QStringLiteral("No especificado"), 16776960}};
    // Each day type has its own transaction and its errors are dropped: a failure in one stops
    // neither the other nor the exclusion itself.
    for (const auto& t : tipos) {
        try {
            Transaccion tr(db);
            Ejecutar(db, QStringLiteral("update or insert into daytypes_br (type, name, colour) values (?, ?, ?)"),
                     {t.tipo, t.nombre, t.color});
            tr.confirmar();
        } catch (const std::exception&) {
        }
    }
    QList<int> servicios;
    const QString sql = QStringLiteral("insert into days_br (code, cyear, cdate, type, comment) values (?, ?, ?, 7, ?)");
    // Taken once, so the check and the inserts of all the services use the same date even if
    // midnight passes meanwhile.
    const QDate hoy = reloj().date();
    int correctos = 0;
    try {
        // A null daysgroup becomes 0, and 0 or less means that the service has no group.
        const int grupo = ValorUnico(db, QStringLiteral("select daysgroup from br_services where service = ?"), {servicio})
                              .toInt();
        if (grupo > 0) {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select service from br_services where daysgroup = ?"), {grupo});
            while (Siguiente(q))
                servicios << q.value(0).toInt();
        }
        // With no group, or none found in it, the list is reduced to the chosen service; the alert
        // appears only in the first case.
        if (servicios.isEmpty()) {
            if (grupo <= 0)
                AlertaProgramacion(QStringLiteral("No se ha encontrado un código de grupo para el servicio"));
            servicios << servicio;
        }
        // The group's day is excluded for all its services or for none: a
        // group left half excluded could not be finished from here, as a
        // second try would stop at the first service already written.
        // Another service of the group whose day is already excluded (by its
        // calendar, or earlier) is already what is asked and keeps its own
        // reason. The chosen service's own day excluded twice is still
        // refused, and so is a day with alternative hours: their inserts fail
        // and the operator is sent to edit the service.
        auto yaExcluido = [&](int s) {
            // A null mode counts as 0, that is, as a plain excluded day. A row with another mode
            // is not counted, so the insert is still tried for that service.
            return ValorUnico(db, QStringLiteral("select count(*) from days_br where code = ? and cdate = ? and coalesce(mode, 0) = 0"),
                              {s, hoy})
                       .toInt()
                   > 0;
        };
        Transaccion tr(db);
        for (int s : servicios) {
            // Skipped services count as correct, so the total can still match. In a group of 5, 8
            // and 9 with 8 chosen and 5 already excluded, 5 is counted without an insert, 8 and 9
            // are inserted, and 3 of 3 lets the transaction be confirmed.
            if (s != servicio && yaExcluido(s)) {
                ++correctos;
                continue;
            }
            // The fixed 7 in the statement is the second day type written above. The reason is cut
            // to its first 20 characters.
            QSqlQuery q = Ejecutar(db, sql, {s, hoy.year(), hoy, motivo.left(20)});
            const int filas = q.numRowsAffected();
            // An insert that reports other than one row ends a lone service through the catch
            // below; in a group it leaves correctos short, which the comparison after the loop
            // detects.
            if (filas == 1)
                ++correctos;
            else if (servicios.size() == 1)
                throw ErrorBaseDatos(QStringLiteral("result <> 1"));
        }
        // The only place where the group's rows are confirmed; if one service is missing, none of
        // the inserts is.
        if (correctos == servicios.size())
            tr.confirmar();
    } catch (const std::exception& e) {
        if (EsModoDesarrollo())
            AlertaProgramacion(QStringLiteral("Error en m_excluirClick:\r") + QString::fromUtf8(e.what())
                               + QStringLiteral("\r\r") + sql);
        else
            MostrarMensaje(QStringLiteral("No se ha podido excluir el día.\rEdite el servicio y hágalo de forma manual."),
                           3, 0);
        return;
    }
    // Reached without an exception but with a short count, which only a group can produce.
    // Returning here keeps the success message and the forced pass from running.
    if (correctos != servicios.size()) {
        AlertaProgramacion(QStringLiteral("result <> 1"));
        return;
    }
    MostrarMensaje(QStringLiteral("Día correctamente excluido."), 0, 0);
    // The control thread applies the new calendar day at once.
    main_->Hilos().ForzarProceso();
}

void TAccionesServicio::m_editarClick()
{
    if (consola_->HayFilaActual())
        EditarServicio(consola_->ServicioActual());
}

void TAccionesServicio::m_imp_actualClick() { ImprimirLista(false, consola_->m_imp_actual->text()); }

void TAccionesServicio::m_sincontacto_actClick() { ImprimirLista(true, consola_->m_sincontacto_act->text()); }

// Prints the services as the grid shows them, or only those without contact. It loads its own
// model and proxy, so filtering and sorting here leave the screen untouched. Without a connection
// the list stays empty and ends in the "No hay registros" message.
void TAccionesServicio::ImprimirLista(bool sinContacto, const QString& caption)
{
    try {
        const bool brenvia = EdicionBrenvia();
        QStringList lineas;
        if (main_->conectado) {
            // A copy of the grid: the same query with its values bound, the
            // grid's filter and its sort.
            TModeloServicios modelo;
            TProxyServicios proxy;
            proxy.setSourceModel(&modelo);
            const auto a = Ajustes();
            QSqlQuery q = Ejecutar(main_->DATA(), ConsultaServiciosPant(brenvia),
                                   {a->margen_contacto_ini, a->margen_contacto_fin});
                modelo.Cargar(q, brenvia);
            // Filter and order are copied from the grid's proxy before sort(), so the printed rows
            // follow the sequence the operator sees.
            proxy.EstablecerFiltro(consola_->proxy()->Filtro());
            proxy.EstablecerOrden(consola_->proxy()->Orden());
            proxy.sort(0, Qt::AscendingOrder);
            for (int i = 0; i < proxy.rowCount(); ++i) {
                // The loop counts sorted and filtered rows, but Fila and Estado take the model's
                // own row numbers. If the first printed row is the model's row 7, i is 0 and
                // fuente is 7.
                const int fuente = proxy.mapToSource(proxy.index(i, 0)).row();
                const QSqlRecord r = modelo.Fila(fuente);
                if (sinContacto) {
                    const QVariant v = r.value(QStringLiteral("rstatus"));
                    const int estado = v.toInt();
                    // The null test is needed because toInt() turns null into 0, which would pass
                    // as a status without contact. Brenvia accepts 0 and 3, the other edition
                    // anything below 3: status 1 is printed there but not in Brenvia.
                    const bool sin = !v.isNull() && (brenvia ? (estado == 0 || estado == 3) : estado < 3);
                    if (!sin)
                        continue;
                }
                lineas << modelo.Estado(fuente).texto;
            }
        }
        if (lineas.isEmpty()) {
            MostrarMensaje(QStringLiteral("No hay registros"), 0, 0);
            return;
        }
        // '&' marks the shortcut letter in a menu caption and must not reach the paper. remove()
        // edits in place, hence the copy of the constant caption.
        const QString titulo = QString(caption).remove(QLatin1Char('&'));
        QString encabezado = titulo;
        if (consola_->proxy()->Filtro().activo())
            encabezado += QStringLiteral(" / ") + QStringLiteral("Filtro") + QStringLiteral(": ")
                + consola_->HintFiltro().toUpper();
        imprimir(encabezado, lineas, titulo);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ImprimirEstadoServicios:\r") + QString::fromUtf8(e.what()));
    }
}

// An empty name means there is nothing to forward. The mail settings are checked before the form
// opens, so the operator is warned before choosing recipients in vain.
void TAccionesServicio::m_reenviarClick(const QString& fichero)
{
    if (fichero.isEmpty())
        return;
    if (!ConfigEmailOk()) {
        MostrarMensaje(kAvisoEmailIncorrecto, 1, 0);
        return;
    }
    try {
        abrirReenvio({fichero});
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en m_reenviarClick:\r") + QString::fromUtf8(e.what()));
    }
}

// A given ruta is used as it is; otherwise the path is built from the name, so "A12" becomes the
// captures folder followed by "A12.kor". No separator is added between them, so the folder text
// has to end with one.
void TAccionesServicio::m_autocapturarClick(const QString& fichero, const QString& ruta)
{
    if (fichero.isEmpty())
        return;
    try {
        autocapturar(ruta.isEmpty() ? CarpetaCapturas(*Ajustes()) + fichero + QStringLiteral(".kor") : ruta);
        // Recorded after the launch, so an exception from it leaves no event. The two zeros stand
        // where other events carry the client and the service, as this order is tied to a file.
        main_->NuevoEventoMain(0, 0, TipoEvento::FicherosYDescargas,
                               QStringLiteral("Ordenado proceso de fichero %1.").arg(fichero));
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en m_autocapturarClick:\r") + QString::fromUtf8(e.what()));
    }
}

}  // namespace central
