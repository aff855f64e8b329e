/*
 * Decides whether the day's calendar takes a service out of control, and looks up the holidays
 * that apply to a client or a worker. PasoCalendario first honours the service's own entry, then,
 * on KORMANT, the holidays inherited from the client, and otherwise lifts a mark left from
 * earlier. The control row's dayadvised mark keeps an announcement from being repeated, so it is
 * written before the event and the history note. The client lookup climbs from city to nation and
 * matches the calendar table against the places it found.
 */
#include "korcentral/engine/calendarios_servicio.h"

#include "shared/bd.h"

namespace central {

namespace {

QString calendarioMotivo(const QVariant& nombre)
{
    const QString n = TextoBD(nombre).trimmed();
    return n.isEmpty() ? QStringLiteral("No especificado") : n;
}

// Notes the exclusion and its reason in the day's history row, in a transaction of its own. A
// failure only raises an alert and PasoCalendario goes on. It only updates, so when no row matches
// nothing is noted and the result is still true.
bool calendarioMarcarHistorico(TCicloServicios& ciclo, const FilaServicio& s, const FilaControl& c, bool excluido,
                               const QVariant& comentario)
{
    try {
        ciclo.AbrirPaso();
        Transaccion t(ciclo.Db());
        Ejecutar(ciclo.Db(),
                 QStringLiteral("update br_hist set excal = ?, excomment = ? where service = ? and cdate = ? and op = 0"),
                 {QString(excluido ? QStringLiteral("T") : QStringLiteral("F")), comentario, s.servicio, c.cdate});
        t.confirmar();
        return true;
    } catch (const ErrorBaseDatos& e) {
        ciclo.Alerta(QStringLiteral("Error en comprobacion de calendarios:\r") + e.texto());
        return false;
    }
}

// Marks the day as announced (conditional on the status read); false when
// the row moved on or the write failed, and the service is then skipped.
bool calendarioMarcar(TCicloServicios& ciclo, FilaControl& c, const QString& motivo)
{
    // The reason is cut to 60 characters for dayname alone; with a reason of 75, the event and the
    // history note are still given all 75.
    return ciclo.EscribirControl(c, {{QStringLiteral("dayadvised"), QStringLiteral("T")},
                                     {QStringLiteral("dayname"), motivo.left(60)}});
}

}  // namespace

bool PasoCalendario(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    const QVariant nulo = QVariant(QMetaType(QMetaType::QString));
    // This asks whether an entry exists, not what its mode is: mode 0 is an entry too and must
    // come in here. Modes other than 0 and 1 announce nothing but still keep the service out of
    // control.
    if (s.calmode) {
        if (c.dayadvised)
            return true;
        const int modo = *s.calmode;
        if (modo == 0 || modo == 1) {
            // The mark goes first: when it cannot be written, the event is not
            // written either, and the next cycle announces the day once.
            if (!calendarioMarcar(ciclo, c, s.calcomment))
                return true;
            if (modo == 0)
                ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::Informacion,
                                  QStringLiteral("Servicio %1 del cliente %2: Día excluído en calendario. Motivo: %3.")
                                      .arg(s.servname, s.clientname, s.calcomment));
            else
                ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::Informacion,
                                  QStringLiteral("Calendario del servicio %1 del cliente %2: El servicio se ejecuta en "
                                                 "horario alternativo: de %3 a %4. Motivo: %5.")
                                      .arg(s.servname, s.clientname, s.hini.toString(QStringLiteral("HH:mm")),
                                           s.hend.toString(QStringLiteral("HH:mm")), s.calcomment));
            calendarioMarcarHistorico(ciclo, s, c, modo == 0, QVariant(s.calcomment));
        }
        ciclo.pant = true;
        return true;
    }
    if (ciclo.Kormant() && s.inheritcal && ciclo.TablaExiste(QStringLiteral("calendar"))) {
        QString motivo;
        if (DiaEnCalendarios(ciclo.Db(), s.cliente, c.cdate, &motivo)) {
            // A day already marked skips the writing, so the event goes out only in the cycle that
            // manages to set the mark; the result below is the same either way.
            if (!c.dayadvised && calendarioMarcar(ciclo, c, motivo)) {
                ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::Informacion,
                                  QStringLiteral("Servicio %1 del cliente %2: Día excluído en calendario. Motivo: %3.")
                                      .arg(s.servname, s.clientname, motivo));
                calendarioMarcarHistorico(ciclo, s, c, true, QVariant(motivo));
            }
            return false;   // the presence steps leave a marked day alone
        }
    }
    // Reached only when neither kind of entry was found for the day. The history note is reversed
    // only if the control row took the change.
    if (c.dayadvised) {
        // The entry was removed during the day: the service is controlled again.
        if (ciclo.EscribirControl(c, {{QStringLiteral("dayadvised"), QStringLiteral("F")}, {QStringLiteral("dayname"), nulo}}))
            calendarioMarcarHistorico(ciclo, s, c, false, nulo);
    }
    return false;
}

// Each level is read only when the one below gave its code, so a gap in the chain leaves
// everything above it at 0 or empty. Table and field names do not match: states fills provincia
// and countries fills region. A city without a row still returns its own code.
Localizacion DatosCiudad(QSqlDatabase db, int ciudad)
{
    Localizacion l;
    l.ciudad = ciudad;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select state, name from cities where code = ?"), {ciudad});
    if (Siguiente(q)) {
        l.provincia = q.value(0).toInt();
        l.nombreCiudad = TextoBD(q.value(1));
    }
    if (l.provincia > 0) {
        q = Ejecutar(db, QStringLiteral("select country, name from states where code = ?"), {l.provincia});
        if (Siguiente(q)) {
            l.region = q.value(0).toInt();
            l.nombreProvincia = TextoBD(q.value(1));
        }
    }
    if (l.region > 0) {
        q = Ejecutar(db, QStringLiteral("select nation, name from countries where code = ?"), {l.region});
        if (Siguiente(q)) {
            l.nacion = TextoBD(q.value(0)).trimmed();
            l.nombreRegion = TextoBD(q.value(1));
        }
    }
    if (!l.nacion.isEmpty()) {
        q = Ejecutar(db, QStringLiteral("select name from nations where code = ?"), {l.nacion});
        if (Siguiente(q))
            l.nombreNacion = TextoBD(q.value(0));
    }
    return l;
}

Localizacion LocalizacionCliente(QSqlDatabase db, int cliente)
{
    // Without the citycode column the query below would fail, so the client gets no known place
    // and DiaEnCalendarios matches only the client's own entries.
    if (!ExisteCampo(db, QStringLiteral("clients"), QStringLiteral("citycode")))
        return {};
    const int ciudad = ValorUnico(db, QStringLiteral("select citycode from clients where code = ?"), {cliente}).toInt();
    return ciudad > 0 ? DatosCiudad(db, ciudad) : Localizacion{};
}

bool DiaEnCalendarios(QSqlDatabase db, int cliente, const QDate& fecha, QString* motivo)
{
    try {
        const Localizacion l = LocalizacionCliente(db, cliente);
        // The condition grows only with the places known, and each value must be appended in the
        // order of its placeholder. City 12 in region 3 with no nation gives (client = ? or city =
        // ? or country = ?), bound to date, client, 12 and 3. The brackets keep the date binding
        // on every alternative.
        QString sql = QStringLiteral("select name from calendar where cdate = ? and (client = ?");
        QVariantList v{fecha, cliente};
        if (l.ciudad > 0) {
            sql += QStringLiteral(" or city = ?");
            v << l.ciudad;
        }
        if (l.region > 0) {
            sql += QStringLiteral(" or country = ?");
            v << l.region;
        }
        if (!l.nacion.isEmpty()) {
            sql += QStringLiteral(" or nation = ?");
            v << l.nacion;
        }
        sql += QLatin1Char(')');
        QSqlQuery q = Ejecutar(db, sql, v);
        if (!Siguiente(q))
            return false;
        if (motivo)
            *motivo = calendarioMotivo(q.value(0));
        return true;
    } catch (...) {
        return false;
    }
}

bool DiaEnCalendarioOperario(QSqlDatabase db, int operario, const QDate& fecha, QString* motivo)
{
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select name from calendar where cdate = ? and worker = ?"),
                               {fecha, operario});
        if (!Siguiente(q))
            return false;
        if (motivo)
            *motivo = calendarioMotivo(q.value(0));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace central
