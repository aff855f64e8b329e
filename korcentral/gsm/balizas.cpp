// Control-position beacons: the search in what arrived on the call and the
// processing of the reading as a contact of the point's service.
#include "korcentral/gsm/balizas.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/codec_lectores.h"
#include "shared/tiempo.h"

#include <QSqlQuery>
#include <QThread>

namespace central {

namespace {

// The context may supply its own clock; everything here that needs the current time asks through
// this function, so a replaced clock governs the whole processing.
QDateTime bzAhora(const ContextoContacto& c) { return c.ahora ? c.ahora() : Ahora(); }

QDateTime bzMinutos(const QDateTime& t, qint64 minutos) { return SumarSegundos(t, minutos * 60); }

void bzAlerta(const OpcionesBaliza& o, const QString& texto)
{
    if (o.alerta)
        o.alerta(texto);
    else
        AlertaDesdeHilo(texto);
}

}  // namespace

bool BuscarBaliza(const QByteArray& b, QByteArray& registro)
{
    if (b.size() < 10)
        return false;
    // A match needs 11 bytes from i, three marks and eight of record, so i + 10 must still be a
    // valid index. With 11 bytes in the buffer only i = 0 is tried, and bytes 3 to 10 are copied.
    // When nothing matches, registro keeps its previous content.
    for (int i = 0; i + 2 + 8 < b.size(); ++i) {
        if (b.at(i) == 'U' && b.at(i + 1) == 'U' && b.at(i + 2) == 'U') {
            registro = b.mid(i + 3, 8);
            return true;
        }
    }
    return false;
}

QDateTime SiguienteContactoBaliza(int modo, int intervalo, const QDateTime& lectura, const QDateTime& inicio,
                                  const QDateTime& ahora)
{
    if (intervalo < 1)
        return {};
    if (modo == 0)
        return bzMinutos(lectura, intervalo);
    if (modo == 1) {
        // Straight to the grid point: a long way from the start costs no loop.
        QDateTime g = inicio;
        if (ahora > inicio) {
            // Division rounded up, in 64 bits. Start 08:00, interval 30, now 08:40: (2400 + 1799)
            // / 1800 = 2 steps, so g is 09:00 and the result 09:30. At exactly 09:00 it is still 2
            // steps. Before the start, g stays at the start itself.
            const qint64 pasos = (SegundosEntre(inicio, ahora) + intervalo * 60LL - 1) / (intervalo * 60LL);
            g = bzMinutos(inicio, pasos * intervalo);
        }
        return bzMinutos(g, intervalo);
    }
    return {};
}

// Turns a record into local time and point, finds the service, logs events, then updates the
// control row, the history and the messages in that order. A record shorter than 8 bytes also
// gives false; past the check byte the answer is true whatever happens, database errors included.
bool ProcesarBaliza(const ContextoContacto& c, const QByteArray& r, const OpcionesBaliza& o)
{
    if (r.size() < 8)
        return false;
    const auto* d = reinterpret_cast<const quint8*>(r.constData());
    if (d[7] != ComplementoSuma(d, 7))
        return false;
    const auto a = Ajustes();
    try {
        // The reading time arrives in GMT.
        const quint32 u = d[0] | (d[1] << 8) | (d[2] << 16) | (quint32(d[3]) << 24);
        // Bytes 0 to 3 are seconds since 1970, lowest byte first: 10 0E 00 00 in hex is 3600, one
        // o'clock on the first day.
        QDateTime t = SumarSegundos(QDateTime(QDate(1970, 1, 1), QTime(0, 0)), static_cast<qint64>(u));
        // The setting is stored 12 above the real offset, so 13 means GMT+1. The summer test must
        // see t while it is still GMT: with 13 and summer time h is 2, and 10:00 becomes 12:00.
        int h = a->hora_local - 12;
        if (a->cambiar_utc && EsVeranoHG(t))
            h += 1;
        t = SumarSegundos(t, h * 3600LL);
        // Lowest byte first as well: bytes 1, 2, 0 give 1 + 512 = 513.
        const qint64 p = d[4] + 256 * d[5] + 65536 * d[6];
        if (o.depuracion)
            o.depuracion(QStringLiteral("Ultimo punto: %1, a las %2").arg(p).arg(FechaHoraTexto(t)));

        const QString R = QStringLiteral("Lector %1").arg(o.numeroLector);
        const QString D = QStringLiteral("lector %1 / punto: %2, leído a las %3")
                              .arg(o.numeroLector)
                              .arg(p)
                              .arg(t.toString(QStringLiteral("HH:mm:ss")));
        const int s = ObtenerDatosPunto(c.db, p, a->margen_contacto_ini, a->margen_contacto_fin).servicio;
        // Without a service there is no control row to update, so the contact ends as an event,
        // under the client that owns the point when one is found and under client 0 otherwise.
        if (s == 0) {
            QSqlQuery q = Ejecutar(c.db,
                                   QStringLiteral("select code, name from clients where code in (select client from buttons where code = ?)"),
                                   {p});
            if (Siguiente(q))
                EscribirEvento(c.db, q.value(0).toInt(), 0, TipoEvento::ControlPosicion,
                               TextoEventoContacto("Contacto desde servicio desconocido en cliente %s desde %s", {TextoBD(q.value(1)), D}),
                               R, c.eventos);
            else
                EscribirEvento(c.db, 0, 0, TipoEvento::ControlPosicion, TextoEventoContacto("Contacto desconocido desde %s.", {D}), R,
                               c.eventos);
            return true;
        }
        QSqlQuery qs = Ejecutar(c.db,
                                QStringLiteral("select service, client, bractive, wday, hini, hend, night, mode, interval, ncorder, "
                                               "cpos, clientname, servname, wdate from br_services where service = ?"),
                                {s});
        if (!Siguiente(qs))
            return true;
        const int cliente = qs.value(1).toInt();
        const bool activo = BooleanoBD(qs.value(2));
        const int diaSemana = qs.value(3).toInt();
        const QTime hini = qs.value(4).toTime();
        const int modo = qs.value(7).toInt();
        const int intervalo = qs.value(8).toInt();
        const QString nombreCliente = TextoBD(qs.value(11));
        const QString nombreServicio = TextoBD(qs.value(12));
        const QDate wdate = qs.value(13).toDate();
        qs.finish();
        // Called before the checks below, so it also fires for contacts that end up as inactive,
        // excluded or too early.
        if (o.contacto)
            o.contacto();
        const QDateTime ahora = bzAhora(c);
        // The date of S, not today's date, selects the control row.
        const QDateTime S = FechaServicio(diaSemana, wdate, hini, ahora.date());
        QSqlQuery qc = Ejecutar(c.db, QStringLiteral("select status, ncadvised, ncadvno, cdate from br_control where service = ? and cdate = ?"),
                                {s, S.date()});
        if (!Siguiente(qc)) {
            bzAlerta(o, QStringLiteral("Servicio %1, día %2:\r\rNo encontrado registro de control.")
                            .arg(s)
                            .arg(S.date().toString(QStringLiteral("dd/MM/yyyy"))));
            return true;
        }
        const int estado = qc.value(0).toInt();
        const bool avisado = BooleanoBD(qc.value(1));
        // Kept now because the update below resets ncadvno to 0, while the end-of-alert message
        // still needs the old value.
        const int gruposAvisados = qc.value(2).toInt();
        const QDate fechaControl = qc.value(3).toDate();
        qc.finish();

        // The order matters: the templates take their %s from this list in turn, as service,
        // client and reading.
        const QStringList nombres{nombreServicio, nombreCliente, D};
        auto evento = [&](int tipo, const char* plantilla, const QString& origen) {
            EscribirEvento(c.db, cliente, s, tipo, TextoEventoContacto(plantilla, nombres), origen, c.eventos);
        };
        if (!activo) {
            evento(TipoEvento::ControlPosicion, "Contacto de servicio no activo (%s en cliente %s) desde %s", D);
            return true;
        }
        if (ModoDiaServicio(c.db, s, diaSemana, ahora.date(), wdate)) {
            evento(TipoEvento::ContactoDiaExcluido, "Contacto en día excluido en calendario del servicio %s del cliente %s desde %s.", R);
            return true;
        }
        // Logged before the start check, so a reading earlier than the start leaves two events,
        // this one and the discard. An accepted one normally gets a second event from its status.
        evento(TipoEvento::ControlPosicion, "Contacto en servicio %s del cliente %s desde %s", R);
        // No margin before the start here: the point's margin only found the service.
        if (t < S) {
            evento(TipoEvento::ContactoDescartado,
                   "Contacto en servicio %s en cliente %s desde %s descartado por ser anterior al inicio del servicio", R);
            return true;
        }
        QString plantillaFin;
        bool primero = false;
        // Chooses the event by the status first read. The end-of-alert text is only picked here,
        // for statuses 0 and 3 when a notice had gone out; it is sent after the row has been
        // written.
        switch (estado) {
        case 0:
            evento(TipoEvento::PrimerContacto, "Primer contacto en servicio %s del cliente %s desde %s", R);
            primero = true;
            if (avisado && a->fin_alerta)
                plantillaFin = a->texto_aviso_primer;
            break;
        case 1:
        case 2:
            evento(TipoEvento::Contacto, "Contacto en servicio %s del cliente %s desde %s", R);
            break;
        case 3:
            evento(TipoEvento::ContactoRecuperado, "Recuperado contacto en servicio %s del cliente %s desde %s", R);
            if (avisado && a->fin_alerta)
                plantillaFin = a->texto_aviso_fina;
            break;
        case 4:
        case 5:
            evento(TipoEvento::Contacto, "Contacto final desde el servicio %s del cliente %s desde %s", R);
            break;
        default:
            break;
        }
        // Mode 0 counts from the reading time t, mode 1 from the clock as it stands before the
        // pause.
        const QDateTime N = SiguienteContactoBaliza(modo, intervalo, t, S, bzAhora(c));
        if (o.pausaMs > 0)
            QThread::msleep(static_cast<unsigned long>(o.pausaMs));
        // Taken after the pause. This moment goes to lastcontact and to the messages, while
        // br_hist receives the reading time t.
        const QDateTime momento = bzAhora(c);
        // The write holds only while the row keeps the status read; when the
        // service automaton moved it meanwhile, the row is read again and the
        // contact written on the new status (a few times at most).
        int estadoFila = estado;
        // Each round rebuilds the fields for the status just read. If the row was read as 3 and
        // has moved to 4, the second round writes 5 and clears nextcontact. The events and the
        // chosen template stay those of the first status.
        for (int vuelta = 0; vuelta < 3; ++vuelta) {
            QList<CampoControl> campos{{QStringLiteral("lastcontact"), momento},
                                       {QStringLiteral("lastadvice"), QVariant(QMetaType(QMetaType::QDateTime))},
                                       {QStringLiteral("reqno"), 0},
                                       {QStringLiteral("ncadvised"), QStringLiteral("F")},
                                       {QStringLiteral("ncadvno"), 0}};
            // Statuses up to 3 return to 1 and 4 becomes 5; any other value is left as it is.
            if (estadoFila <= 3)
                campos.append({QStringLiteral("status"), 1});
            else if (estadoFila == 4)
                campos.append({QStringLiteral("status"), 5});
            // A typed null clears the column, either because the status is past 3 or because the
            // mode or interval gives no next contact.
            campos.append({QStringLiteral("nextcontact"),
                           (estadoFila <= 3 && N.isValid()) ? QVariant(N) : QVariant(QMetaType(QMetaType::QDateTime))});
            QString sentencia;
            try {
                if (ActualizarEstadoControl(c.db, s, estadoFila, campos, fechaControl, &sentencia) > 0) {
                    PedirAVentana(PeticionVentana::ActPant);
                    break;
                }
                QSqlQuery qe = Ejecutar(c.db, QStringLiteral("select status from br_control where service = ? and cdate = ?"),
                                        {s, fechaControl});
                // The row has gone, so there is nothing left to retry.
                if (!Siguiente(qe))
                    break;
                estadoFila = qe.value(0).toInt();
            } catch (const ErrorBaseDatos& e) {
                bzAlerta(o, QStringLiteral("Error en consulta:\r") + e.texto() + QStringLiteral("\r\r") + sentencia);
                break;
            }
        }
        BorrarAvisosServicio(c, s);
        // Has its own handler so that a failed history update is reported and the messages below
        // are still sent.
        try {
            Ejecutar(c.db,
                     QStringLiteral("update br_hist set lastcontact = ?, contactcount = contactcount + 1 "
                                    "where service = ? and cdate = ? and op = 0"),
                     {t, s, fechaControl});
        } catch (const ErrorBaseDatos& e) {
            bzAlerta(o, QStringLiteral("Error en ProcesarControlPos: ") + e.texto());
        }
        if (!plantillaFin.isEmpty())
            EnviarAvisoFinAlerta(c, s, RellenarPlantillaAviso(plantillaFin, nombreCliente, nombreServicio, o.telefono, momento),
                                 gruposAvisados);
        if (!a->texto_aviso_info.isEmpty())
            EnviarAvisoInfo(c, s, RellenarPlantillaAviso(a->texto_aviso_info, nombreCliente, nombreServicio, o.telefono, momento),
                            primero);
    } catch (const std::exception& e) {
        // Errors from the queries outside the inner handlers end here, and the steps after the
        // failing one are skipped.
        bzAlerta(o, QStringLiteral("Error en ProcesarControlPos: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

}  // namespace central
