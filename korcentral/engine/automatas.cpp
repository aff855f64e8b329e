/*
 * Moves the control row of each service through its states and sends the contact requests and
 * alerts that go with them. PasosSeguridad drives the contact control: AutomataSeg runs one state
 * step while timestatus is 0, and the end report and final alert follow from 2 on. PasosPresencia
 * does the same for presence control through AutomataMant. The state lives in FilaControl and is
 * written with EscribirControl; the steps that announce a state change write first and give up
 * when the write fails, so messages and events follow only a row that was really changed. Errors
 * are caught per step and reported with Alerta.
 */
#include "korcentral/engine/automatas.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/engine/ciclo_historico.h"
#include "korcentral/engine/contactos.h"
#include "shared/bd.h"
#include "shared/tiempo.h"

namespace central {

namespace {

const QString kAsuntoAlerta = QStringLiteral("Alerta de servicio");
// Shared by the normal and the final contact request. It must end inside the where clause, because
// the final request may append one more condition. Readers take column 0 as the phone and column 1
// as the channel: 0 is an SMS, 1 a call.
const QString kSelTelsContacto = QStringLiteral(
    "select tel, commtype from br_tels where service = ? and contact = 'T' and not tel containing '-' "
    "and not tel containing '*' and commtype >= 0");

using Campos = QList<QPair<QString, QVariant>>;

// Minutes may be negative, as PasosSeguridad uses them to step back from the end of a service. The
// qint64 keeps the product by 60 from overflowing an int.
QDateTime automataMinutos(const QDateTime& fh, qint64 minutos) { return SumarSegundos(fh, minutos * 60); }

QString automataSufijo(int n, int max) { return QStringLiteral(" (%1 de %2 avisos)").arg(n).arg(max); }

QString automataRellenar(TCicloServicios& ciclo, const QString& plantilla, const FilaServicio& s)
{
    return RellenarPlantillaAviso(plantilla, s.clientname, s.servname, QString(), ciclo.Ahora());
}

// Adds one to the alert count of the service's own history row (op = 0; worker rows have op > 0).
// A database error is reported and swallowed here, so that a failed count doesn't stop an advice
// whose control row is already written.
void automataSumarAlerta(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate)
{
    try {
        ciclo.AbrirPaso();
        Transaccion t(ciclo.Db());
        Ejecutar(ciclo.Db(),
                 QStringLiteral("update br_hist set alertcount = alertcount + 1 where service = ? and cdate = ? and op = 0"),
                 {s.servicio, cdate});
        t.confirmar();
        ciclo.Escrito();
    } catch (const ErrorBaseDatos& e) {
        ciclo.Alerta(QStringLiteral("Error en actualización de br_hist (servicio %1):\r").arg(s.servicio) + e.texto());
    }
}

// The state change: the new status, `reqno` 1 for a request run, else 0, and
// the service alert sound for every state but running.
bool CambiarEstadoControl(TCicloServicios& ciclo, FilaControl& c, int nuevo, Campos extra = {})
{
    // With neither a new state nor extra fields there is nothing to write, and that counts as
    // success so that callers carry on.
    if (c.status == nuevo && extra.isEmpty())
        return true;
    Campos campos = std::move(extra);
    if (c.status != nuevo) {
        campos.append({QStringLiteral("status"), nuevo});
        campos.append({QStringLiteral("reqno"), nuevo == 2 ? 1 : 0});
    }
    // Taken before the write, which receives the row by reference, so that the sound depends on
    // the state that was read.
    const bool cambia = c.status != nuevo;
    if (!ciclo.EscribirControl(c, campos))
        return false;
    if (cambia && nuevo != 1)
        ciclo.SonidoServicio();
    return true;
}

// Contact request to the guard's contact phones; with `nuevoEstado` the
// state change goes in the same conditional write.
bool MandarPeticionContacto(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c,
                              std::optional<int> nuevoEstado = std::nullopt)
{
    // The limit applies only once something has been sent: with reqmax 3 and reqno 3 no further
    // request goes out, yet a state change asked for by the caller is still written. Without a
    // lastadvice the first request passes whatever reqmax is.
    if (c.lastadvice.isValid() && c.reqno >= s.reqmax) {
        if (nuevoEstado)
            CambiarEstadoControl(ciclo, c, *nuevoEstado);
        return false;
    }
    const int estadoLeido = c.status;
    const int reqno = c.reqno + 1;
    Campos campos{{QStringLiteral("lastadvice"), ciclo.Ahora()}, {QStringLiteral("reqno"), reqno}};
    const bool cambia = nuevoEstado && *nuevoEstado != c.status;
    if (cambia) {
        campos.append({QStringLiteral("status"), *nuevoEstado});
        // Replaces the value of the second entry, so reqno must stay at index 1 of the list. A
        // change to state 2 starts the count at 1, because this request is already the first of
        // the new state; other states start at 0.
        campos[1].second = *nuevoEstado == 2 ? 1 : 0;
    }
    // Nothing is queued unless this write succeeds; lastadvice and reqno then keep the next cycle
    // from repeating the request at once.
    if (!ciclo.EscribirControl(c, campos))
        return false;
    if (cambia && *nuevoEstado != 1)
        ciclo.SonidoServicio();
    const QString sufijo = automataSufijo(reqno, s.reqmax);
    const QString mensaje = automataRellenar(ciclo, ciclo.A().texto_solic_contacto + sufijo, s);
    QString patron = QStringLiteral("Petición de contacto de servicio %1 en %2 a %3");
    // The event shows the count only for requests made after the service started; the message to
    // the guard carries it in every state.
    if (estadoLeido > 0)
        patron += sufijo;
    QSqlQuery q = Ejecutar(ciclo.Db(), kSelTelsContacto, {s.servicio});
    while (Siguiente(q)) {
        const QString tel = TextoBD(q.value(0)).trimmed();
        const int commtype = q.value(1).toInt();
        bool puesto = false;
        // Any other channel leaves `puesto` false and is recorded as a failed request.
        if (commtype == 0)
            puesto = ciclo.NuevoAvisoCola(s.servicio, tel, mensaje, TipoAviso::SMS);
        else if (commtype == 1)
            puesto = ciclo.NuevoAvisoCola(s.servicio, tel, QString(), TipoAviso::Llamada);
        const QString texto = patron.arg(s.servname, s.clientname, tel);
        if (puesto) {
            ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::PeticionContacto, texto, tel);
            ciclo.pant = true;
        } else {
            ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::PeticionFallida, QStringLiteral("ERROR en ") + texto, tel);
        }
    }
    // True means that the request was booked in the control row, not that a phone was reached:
    // failed or missing phones don't change the result.
    return true;
}

// Final request (state 1 -> 4 in one conditional write).
void MandarPeticionContactoFinal(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    // lastadvice goes as an extra field, so the time and state 4 are stored together. If the write
    // fails no phone is contacted, and the row can be tried again in the next cycle.
    if (!CambiarEstadoControl(ciclo, c, 4, {{QStringLiteral("lastadvice"), ciclo.Ahora()}}))
        return;
    const QString mensaje = QStringLiteral("Haga contacto de fin de servicio.");
    QString sql = kSelTelsContacto;
    // Unless `endall` is set, only the phones marked as initial are asked for the final contact.
    if (!s.endall)
        sql += QStringLiteral(" and initial = 'T'");
    QSqlQuery q = Ejecutar(ciclo.Db(), sql, {s.servicio});
    while (Siguiente(q)) {
        // Caught phone by phone: the row is already in state 4, where AutomataSeg sends nothing,
        // so the remaining phones would not get their request in a later cycle.
        try {
            const QString tel = TextoBD(q.value(0)).trimmed();
            const int commtype = q.value(1).toInt();
            bool puesto = false;
            if (commtype == 0)
                puesto = ciclo.NuevoAvisoCola(s.servicio, tel, mensaje, TipoAviso::SMS);
            else if (commtype == 1)
                puesto = ciclo.NuevoAvisoCola(s.servicio, tel, QString(), TipoAviso::Llamada);
            const QString texto = QStringLiteral("Petición de contacto final de servicio %1 en %2 a %3")
                                      .arg(s.servname, s.clientname, tel);
            if (puesto)
                ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::PeticionContactoFinal, texto, tel);
            else
                ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::PeticionFallida, QStringLiteral("ERROR en ") + texto,
                                  tel);
        } catch (const std::exception& e) {
            ciclo.Alerta(QStringLiteral("Error en MandarPeticionContactoFinal:\r") + QString::fromUtf8(e.what()));
        }
    }
}

// Sends an advice text to the recipients of `sql` (first column the phone or
// address) with the default-recipient rule, one event 11 per recipient.
void automataEnviarAvisos(TCicloServicios& ciclo, const FilaServicio& s, const QString& sql, const QVariantList& valores,
                          const QString& mensaje, const QString& patron)
{
    const AjustesCentral& a = ciclo.A();
    const QString defecto = a.movil_alertas.trimmed();
    // The default recipient is added after the list, if one is configured, unless the loop finds a
    // reason to drop it. An empty list therefore still reaches somebody.
    bool usarDefecto = !defecto.isEmpty();
    QSqlQuery q = Ejecutar(ciclo.Db(), sql, valores);
    while (Siguiente(q)) {
        const QString tel = TextoBD(q.value(0)).trimmed();
        // With `nomovil_nc` a single listed recipient is enough to drop the default one; without
        // it, only the same number in the list does, which avoids sending the text twice.
        if (usarDefecto && (a.nomovil_nc || tel == defecto))
            usarDefecto = false;
        ciclo.EnviarMensaje(s.servicio, tel, kAsuntoAlerta, mensaje);
        ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::AlertaEnviada, patron.arg(s.servname, s.clientname, tel), tel);
    }
    if (usarDefecto) {
        ciclo.EnviarMensaje(s.servicio, defecto, kAsuntoAlerta, mensaje);
        ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::AlertaEnviada,
                          patron.arg(s.servname, s.clientname, QStringLiteral("Responsable de alertas").toLower()), defecto);
    }
}

// Result of reserving an advice. Hecha: the row is written and the sends may follow. Omitida: the
// guard found nothing left to advise and wrote nothing, so a caller that needs a state change must
// write it itself. Fallida: the write did not go through and the caller must stop.
enum class Reserva { Hecha, Omitida, Fallida };

// First half of the advice: the guard (every group advised, or advised once)
// and the conditional write of the control row (with `extra`, e.g. a state
// change), then the history row's alert count.
Reserva automataReservarAviso(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c, Campos extra = {})
{
    // Stays 0 when the service doesn't use groups or has no phone rows, since a null maximum
    // converts to 0.
    int grupos = 0;
    if (s.ncorder) {
        grupos = ValorUnico(ciclo.Db(), QStringLiteral("select max(ncorder) from br_tels where service = ?"), {s.servicio})
                     .toInt();
        // With 2 groups, ncadvno goes 0, 1, 2 and the third call is omitted. The test for ncadvno
        // > 0 lets one advice through even when the highest group is 0.
        if (c.ncadvno >= grupos && c.ncadvno > 0)
            return Reserva::Omitida;
    } else if (c.ncadvised) {
        return Reserva::Omitida;
    }
    Campos campos{{QStringLiteral("ncadvised"), QStringLiteral("T")}, {QStringLiteral("lastadvice"), ciclo.Ahora()}};
    if (s.ncorder) {
        campos.append({QStringLiteral("ncadvmax"), grupos});
        campos.append({QStringLiteral("ncadvno"), c.ncadvno + 1});
    }
    // The caller's fields join the same write, so a state change and its advice are stored
    // together or not at all.
    campos.append(extra);
    if (!ciclo.EscribirControl(c, campos))
        return Reserva::Fallida;
    automataSumarAlerta(ciclo, s, c.cdate);
    return Reserva::Hecha;
}

// Second half: the texts by the status read (0: not started) and the sends to
// the group reached.
void automataEnviarAvisoNoContacto(TCicloServicios& ciclo, const FilaServicio& s, const FilaControl& c, int estadoLeido)
{
    const AjustesCentral& a = ciclo.A();
    // The state comes as a parameter because the row may already hold the new one: the change from
    // 2 to 3 is written before this text is chosen.
    const bool noIniciado = estadoLeido == 0;
    const QString mensaje = automataRellenar(ciclo, noIniciado ? a.texto_aviso_ni : a.texto_aviso_nc, s);
    QString patron = noIniciado ? QStringLiteral("Enviada alerta de servicio %1 no iniciado en %2 a %3")
                                : QStringLiteral("Enviada alerta de servicio %1 no contacta en %2 a %3");
    if (s.ncorder)
        patron += automataSufijo(c.ncadvno, c.ncadvmax);
    // Without groups the phones with ncorder 0 are taken; with them, only the group whose number
    // the reservation has just stored.
    automataEnviarAvisos(ciclo, s,
                         QStringLiteral("select tel, ncorder, commtype from br_tels where service = ? and advice = 'T' "
                                        "and ncorder = ?"),
                         {s.servicio, s.ncorder ? c.ncadvno : 0}, mensaje, patron);
}

void MandarAvisoNoContacto(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    // Copied before the reservation, which gets the row by reference, because the choice of text
    // depends on it.
    const int estadoLeido = c.status;
    if (automataReservarAviso(ciclo, s, c) == Reserva::Hecha)
        automataEnviarAvisoNoContacto(ciclo, s, c, estadoLeido);
}

// Goes to every phone marked for advice, whatever its group, and has no guard of its own against
// repeats: the caller must have moved the row to state 6 first.
void MandarAlertaContactoFinal(TCicloServicios& ciclo, const FilaServicio& s)
{
    automataEnviarAvisos(ciclo, s, QStringLiteral("select tel, commtype from br_tels where service = ? and advice = 'T'"),
                         {s.servicio}, automataRellenar(ciclo, ciclo.A().texto_aviso_nf, s),
                         QStringLiteral("Enviada alerta no recibido contacto final de servicio %1 en %2 a %3"));
}

// Not started yet. Before the start plus its margin, the guard may get one contact request; after
// it, the service is reported as not started. Both share lastadvice: with a start at 08:00, a
// margin of 10 and a separation of 5, a request sent at 08:09 holds the alert back until after
// 08:14.
void automataEstado0(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c, const QDateTime& ahora)
{
    const QDateTime debido = automataMinutos(ciclo.InicioServicio(s), s.inimargin);
    QDateTime siguienteAviso;
    if (!c.lastadvice.isValid()) {
        // Sent once, as its write sets lastadvice and later cycles take the other branch.
        if (ciclo.A().solic_contacto_inicio && ahora < debido)
            MandarPeticionContacto(ciclo, s, c);
    } else {
        siguienteAviso = automataMinutos(c.lastadvice, s.ncsep < 1 ? 5 : s.ncsep);
    }
    if (!(ahora > debido && (!siguienteAviso.isValid() || ahora > siguienteAviso)))
        return;
    // The event and the sound belong to the first advice only. Repeats just go on to the next
    // group, and a service without groups is stopped by the guard in the reservation.
    if (c.ncadvised) {
        MandarAvisoNoContacto(ciclo, s, c);
        return;
    }
    // The advice's write goes first: a contact booked meanwhile leaves no
    // "not started" event behind.
    const Reserva r = automataReservarAviso(ciclo, s, c);
    if (r == Reserva::Fallida)
        return;
    ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::ServicioSinContacto,
                      QStringLiteral("No iniciado servicio %1 en %2.").arg(s.servname, s.clientname));
    ciclo.SonidoServicio();
    // 0 selects the "not started" texts.
    if (r == Reserva::Hecha)
        automataEnviarAvisoNoContacto(ciclo, s, c, 0);
    if (ciclo.A().petic_alerta)
        MandarPeticionContacto(ciclo, s, c);
}

// Running. The final window comes first and ends the step, so no periodic request is sent inside
// it. Outside it, the next due contact is worked out and stored, and once it has passed the row
// moves to state 2 with its first request.
void automataEstado1(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c, const QDateTime& ahora)
{
    if (s.endmargin > 0 && ciclo.HoraFinServicio(s)) {
        try {
            MandarPeticionContactoFinal(ciclo, s, c);
        } catch (...) {
            // dropped: tried again at the next cycle while the row is running
        }
        return;
    }
    if (s.mode < 0 || s.interval <= 0)
        return;   // no periodic control
    const QDateTime debido = ProximoContactoDebido(s, ciclo.InicioServicio(s), c.lastcontact);
    if (!debido.isValid())
        return;
    const QString formato = QStringLiteral("dd/MM/yy HH:mm");
    // Compared as text down to the minute, so a difference in seconds alone doesn't cause a write
    // in every cycle.
    if (debido.toString(formato) != (c.nextcontact.isValid() ? c.nextcontact.toString(formato) : QString()))
        ciclo.EscribirControl(c, {{QStringLiteral("nextcontact"), debido}});
    if (ahora <= debido)
        return;
    // A contact in state 1 moves `lastcontact` but not the status: the row is
    // read again before the request, so a contact that just arrived is seen.
    if (auto fresca = ciclo.LeerControl(c.servicio)) {
        if (fresca->status != c.status || fresca->lastcontact != c.lastcontact || fresca->cdate != c.cdate)
            return;
    }
    MandarPeticionContacto(ciclo, s, c, 2);
}

// Waiting for an answer to the requests. With reqmax 3 and reqsep 5, a first request at 10:00 is
// followed by others just after 10:05 and 10:10; just after 10:15 the count is used up, the row
// goes to state 3 and the advice recipients are told.
void automataEstado2(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c, const QDateTime& ahora)
{
    if (c.lastadvice.isValid() && ahora <= automataMinutos(c.lastadvice, s.reqsep < 1 ? 5 : s.reqsep))
        return;
    if (c.reqno < s.reqmax) {
        MandarPeticionContacto(ciclo, s, c);
        return;
    }
    // The change to state 3 travels in the reservation's own write, so a contact booked meanwhile
    // can't be followed by an advice for the old state.
    const Campos cambio{{QStringLiteral("status"), 3}, {QStringLiteral("reqno"), 0}};
    const Reserva r = automataReservarAviso(ciclo, s, c, cambio);
    if (r == Reserva::Fallida)
        return;
    // Omitida wrote nothing, so the state is changed here on its own; otherwise the row would stay
    // in 2 and come back in each cycle.
    if (r == Reserva::Omitida && !CambiarEstadoControl(ciclo, c, 3))
        return;
    // CambiarEstadoControl already sounds the alert in the omitted case, so this covers only the
    // other one.
    if (r == Reserva::Hecha)
        ciclo.SonidoServicio();
    ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::ServicioSinContacto,
                      QStringLiteral("Servicio %1 no contacta en %2.").arg(s.servname, s.clientname));
    if (r == Reserva::Hecha)
        automataEnviarAvisoNoContacto(ciclo, s, c, 2);
}

void automataEstado3(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c, const QDateTime& ahora)
{
    // The reservation's guard ends the repeats: each pass reaches the next group until the highest
    // one is advised, and a service without groups that was already advised gets nothing more.
    if (!c.lastadvice.isValid() || ahora > automataMinutos(c.lastadvice, s.ncsep))
        MandarAvisoNoContacto(ciclo, s, c);
}

// --- Presence ----------------------------------------------------------------------------

void MandarAvisoNoIniciados(TCicloServicios& ciclo, const FilaServicio& s, const QString& texto)
{
    // Unlike automataEnviarAvisos, this adds no default recipient and ignores the groups.
    QSqlQuery q = Ejecutar(ciclo.Db(), QStringLiteral("select tel from br_tels where service = ? and advice = 'T'"),
                           {s.servicio});
    while (Siguiente(q)) {
        const QString tel = TextoBD(q.value(0)).trimmed();
        ciclo.EnviarMensaje(s.servicio, tel, kAsuntoAlerta, texto);
        ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::ServicioSinContacto,
                          QStringLiteral("Enviado aviso de servicios no iniciados a %1.").arg(tel), tel);
    }
    ciclo.SonidoServicio();
}

// The service given up (status 2, lastadvice now) and its alert.
void automataServicioNoIniciado(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    // State 2 goes first because callers act only below 2: once it is written, later cycles don't
    // give the service up again.
    if (!ciclo.EscribirControl(c, {{QStringLiteral("status"), 2}, {QStringLiteral("lastadvice"), ciclo.Ahora()}}))
        return;
    const QString texto =
        QStringLiteral("Sobrepasada la hora límite para el servicio %1 en cliente %2.").arg(s.servname, s.clientname);
    ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::AlertaEnviada, texto);
    MandarAvisoNoIniciados(ciclo, s, texto);
    automataSumarAlerta(ciclo, s, c.cdate);
}

// Presence control rows keep `reqno` as it is: only the status moves.
bool automataEstadoMant(TCicloServicios& ciclo, FilaControl& c, int nuevo)
{
    // Also true when the row already has that state, so the result means "the row is in this
    // state", not "it has changed".
    if (c.status == nuevo)
        return true;
    return ciclo.EscribirControl(c, {{QStringLiteral("status"), nuevo}});
}

// Alerts for workers whose own limit time has passed without a contact. Late workers are counted
// in each cycle, alerted before or not, so the total can reach the whole list over several cycles.
// With three workers, the first late one moves the row from 0 to 1, and the row goes to 2 once all
// three are late.
void automataHorasLimiteOperarios(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c, const QDate& dia,
                                  const QDateTime& ahora)
{
    struct Operario {
        int op;
        QString nombre;
        QTime lh;
        bool conContacto;
        bool alertado;
    };
    // The rows are copied before the loop, which opens and commits transactions of its own for
    // each alert.
    QList<Operario> lista;
    QSqlQuery q = Ejecutar(ciclo.Db(),
                           QStringLiteral("select h.op, h.opname, h.lh, h.lastcontact, h.alerted from br_hist h "
                                          "where h.service = ? and h.cdate = ? and h.op > 0 and h.excal = 'F' "
                                          "and h.lh is not null"),
                           {s.servicio, dia});
    while (Siguiente(q))
        lista.append({q.value(0).toInt(), TextoBD(q.value(1)), q.value(2).toTime(), !q.value(3).isNull(),
                      BooleanoBD(q.value(4))});
    int tarde = 0;
    for (const Operario& o : lista) {
        try {
            // Only the time of day is compared, and the exact limit time already counts as late.
            if (o.conContacto || ahora.time() < o.lh)
                continue;
            ++tarde;
            if (!o.alertado) {
                // The mark goes first and only while the worker has no contact:
                // one alert per worker, never for one who just arrived.
                ciclo.AbrirPaso();
                Transaccion t(ciclo.Db());
                QSqlQuery u = Ejecutar(ciclo.Db(),
                                       QStringLiteral("update br_hist set alerted = 'T' where service = ? and cdate = ? "
                                                      "and op = ? and lastcontact is null and alerted is distinct from 'T'"),
                                       {s.servicio, dia, o.op});
                const int filas = u.numRowsAffected();
                t.confirmar();
                // Zero rows means that a contact arrived or the mark was already set since the
                // list was read, so no alert is sent.
                if (filas == 1) {
                    const QString texto = QStringLiteral("Sobrepasada hora límite de operario %1 para servicio %2 en cliente %3.")
                                              .arg(o.nombre, s.servname, s.clientname);
                    ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::AlertaEnviada, texto);
                    MandarAvisoNoIniciados(ciclo, s, texto);
                }
            }
            if (c.status == 0)
                automataEstadoMant(ciclo, c, 1);
            ciclo.pant = true;
        } catch (const std::exception& e) {
            ciclo.Alerta(QStringLiteral("Error 2 en AutomataMant, en control de h. límite por operario:\r\r")
                         + QString::fromUtf8(e.what()));
        }
    }
    const int listados = int(lista.size());
    // The state test makes this a single step: once the row is in 2, the notice for the whole
    // group isn't repeated.
    if (listados > 0 && tarde >= listados && c.status < 2) {
        if (!automataEstadoMant(ciclo, c, 2))
            return;
        // A single worker has already had an individual alert, so only the state changes.
        if (listados > 1) {
            const QString texto = QStringLiteral("Todos los operarios sobrepasan sus horas límite en servicio %1 en cliente %2.")
                                      .arg(s.servname, s.clientname);
            ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::AlertaEnviada, texto);
            MandarAvisoNoIniciados(ciclo, s, texto);
        }
        ciclo.pant = true;
    }
}

}  // namespace

// Time by which the next contact must arrive, or an invalid date when there is no periodic
// control. Mode 0 counts the interval from the last contact, and gives nothing without one. Mode 1
// uses fixed slots from the start of the service.
QDateTime ProximoContactoDebido(const FilaServicio& s, const QDateTime& inicio, const QDateTime& ultimoContacto)
{
    if (s.mode < 0 || s.interval <= 0)
        return {};
    if (s.mode == 0)
        return ultimoContacto.isValid() ? automataMinutos(ultimoContacto, s.interval) : QDateTime();
    if (s.mode == 1) {
        QDateTime g = inicio;
        if (ultimoContacto.isValid() && ultimoContacto > g) {
            // Whole slots passed, without walking them one by one.
            const qint64 paso = qint64(s.interval) * 60;
            // Rounds up to the slot that closes at or after the contact. With a start at 08:00 and
            // an interval of 60, a contact at 09:20 gives (4800 + 3599) / 3600 = 2, so g is 10:00
            // and the next is due at 11:00. One at exactly 09:00 gives 1 and is due at 10:00.
            const qint64 n = (SegundosEntre(g, ultimoContacto) + paso - 1) / paso;
            g = SumarSegundos(g, n * paso);
        }
        return automataMinutos(g, s.interval);
    }
    return {};
}

void AutomataSeg(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    const QDateTime ahora = ciclo.Ahora();
    // Kept for the error text, since the step may change the row before it fails.
    const int estado = c.status;
    try {
        switch (estado) {
        case 0: automataEstado0(ciclo, s, c, ahora); break;
        case 1: automataEstado1(ciclo, s, c, ahora); break;
        case 2: automataEstado2(ciclo, s, c, ahora); break;
        case 3: automataEstado3(ciclo, s, c, ahora); break;
        // The final window no longer applies, for instance after the hours were moved, so the row
        // returns to running and its periodic control.
        case 4:
        case 5:
            if (!ciclo.HoraFinServicio(s))
                CambiarEstadoControl(ciclo, c, 1);
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        ciclo.Alerta(QStringLiteral("Error en autómata estado %1:\r").arg(estado) + QString::fromUtf8(e.what()));
    }
}

void PasosSeguridad(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    const QDateTime ahora = ciclo.Ahora();
    if ((s.timestatus == 0 || s.timestatus == 1) && (c.status == 5 || c.status == 6)) {
        // Hours extended so that the final window lies ahead again.
        if (ahora < automataMinutos(ciclo.FinServicio(s), -qint64(s.endmargin)))
            ciclo.EscribirControl(c, {{QStringLiteral("status"), 2}, {QStringLiteral("endreportsent"), QStringLiteral("F")}});
    }
    if (s.timestatus == 0) {
        AutomataSeg(ciclo, s, c);
        return;
    }
    // A timestatus of 1 gets no step beyond the reopening above.
    if (s.timestatus < 2)
        return;
    // The report and the final alert have separate handlers, so a failed report doesn't hold back
    // the alert.
    try {
        PasoInformeFinServicio(ciclo, s, c);
    } catch (const std::exception& e) {
        ciclo.Alerta(QStringLiteral("Error en informe de fin de servicio:\r") + QString::fromUtf8(e.what()));
    }
    try {
        // State 4 here means that the final request went out and the row has not moved on since.
        // The alert waits until the configured minutes after the end have passed.
        if (c.status == 4 && s.endalert
            && ahora > automataMinutos(ciclo.FinServicio(s), ciclo.A().margen_contacto_fin)) {
            // State 6 first: a final contact booked meanwhile leaves no alert.
            if (CambiarEstadoControl(ciclo, c, 6))
                MandarAlertaContactoFinal(ciclo, s);
        }
    } catch (const std::exception& e) {
        ciclo.Alerta(QStringLiteral("Error en alerta de contacto final:\r") + QString::fromUtf8(e.what()));
    }
}

// One presence cycle: the workers' limit times, then the limit time of the whole service, then the
// count of missing workers for rows above state 2.
void AutomataMant(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    const QDateTime ahora = ciclo.Ahora();
    const QDate dia = ciclo.DiaServicio(s);
    try {
        // With `allops` the workers are watched in every state; otherwise only until the row
        // reaches 2.
        if (s.allops || c.status < 2) {
            try {
                automataHorasLimiteOperarios(ciclo, s, c, dia, ahora);
            } catch (const std::exception& e) {
                ciclo.Alerta(QStringLiteral("Error 1 en AutomataMant, en control de h. límite por operario:\r\r")
                             + QString::fromUtf8(e.what()));
            }
        }
        // The state is tested after the workers' step, which may already have moved the row to 2.
        if (s.lh.isValid() && c.status < 2 && ahora.time() >= s.lh)
            automataServicioNoIniciado(ciclo, s, c);
        if (c.status > 2) {
            QSqlQuery q = Ejecutar(ciclo.Db(),
                                   QStringLiteral("select op, opname, firstcontact, alerted from br_hist where service = ? "
                                                  "and cdate = ? and op > 0 and excal = 'F'"),
                                   {s.servicio, dia});
            int sinContacto = 0;
            while (Siguiente(q))
                if (q.value(2).isNull())
                    ++sinContacto;
            // State 4 while some worker has no first contact, 3 once none is missing. Workers
            // without a limit time count here too, although the limit check leaves them out.
            if (automataEstadoMant(ciclo, c, sinContacto > 0 ? 4 : 3))
                ciclo.pant = true;
        }
    } catch (const std::exception& e) {
        ciclo.Alerta(QStringLiteral("Error en THiloControl.FuncionControlHilo:\r") + QString::fromUtf8(e.what()));
    }
}

void PasosPresencia(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    // A row with this mark gets no presence step at all, not even the one for a service that has
    // ended.
    if (c.dayadvised)
        return;
    if (s.timestatus >= 2) {
        // The service ended without getting past state 1, so it is given up now; this also covers
        // services that have no limit time.
        if (c.status < 2) {
            try {
                automataServicioNoIniciado(ciclo, s, c);
            } catch (const std::exception& e) {
                ciclo.Alerta(QStringLiteral("Error en servicio no iniciado:\r") + QString::fromUtf8(e.what()));
            }
        }
        return;
    }
    if (s.timestatus != 0)
        return;
    try {
        AutomataMant(ciclo, s, c);
    } catch (const std::exception& e) {
        ciclo.Alerta(QStringLiteral("Error en llamada a AutomataMant:\r") + QString::fromUtf8(e.what()));
    }
}

}  // namespace central
