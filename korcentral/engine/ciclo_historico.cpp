/*
 * Writes the rows of a service day into br_hist and later stamps the service's row once its end
 * report is queued. The service row goes in first, in its own transaction, and the worker rows
 * follow only if it was committed. Service and worker rows share one insert statement and one
 * value builder, so the column list, the placeholders, the values and the column-name table must
 * all keep the same order. Database errors are caught here and passed to the cycle's alert, so
 * they do not stop the rest of the cycle.
 */
#include "korcentral/engine/ciclo_historico.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/engine/calendarios_servicio.h"
#include "korcentral/engine/hilos_central.h"
#include "shared/bd.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <cmath>

namespace central {

namespace {

// A null that still carries its type, so the placeholder is bound as an empty value of the
// column's kind.
QVariant historicoNulo(QMetaType::Type t) { return QVariant(QMetaType(t)); }

// Keeps four decimals: 7.33333 becomes 7.3333.
double historicoRedondeo4(double v) { return std::round(v * 10000.0) / 10000.0; }

// The zone as the edition's column holds it: a code (null below 1) on
// KORMANT, a text (null when empty) on KORSEC.
QVariant historicoZona(const QVariant& zona, bool kormant)
{
    if (kormant) {
        bool ok = false;
        const int z = zona.toInt(&ok);
        // Text that is not a number fails the conversion and gives null, just as 0 or a negative
        // code does.
        return ok && z >= 1 ? QVariant(z) : historicoNulo(QMetaType::Int);
    }
    const QString t = zona.toString().trimmed();
    return t.isEmpty() ? historicoNulo(QMetaType::QString) : QVariant(t);
}

}  // namespace

namespace {

// The columns of a history row in the order of SentenciaHistorico's values
// (contactcount and alertcount, always 0 when the row is written, come after elap).
const char* const kColumnasHistorico[] = {"service", "cdate", "op", "brcode", "zone", "client", "servname",
                                          "clientname", "opname", "hini", "hend", "elap", "icm", "fcm", "excal",
                                          "excomment", "controlstart", "identoper", "lh", "minpres"};

}  // namespace

// There is no range check: `i` must be 0 to 19, and 17 to 19 (identoper, lh, minpres) are columns
// that only the KORMANT insert has.
const char* ColumnaHistorico(int i) { return kColumnasHistorico[i]; }

QString ColumnasInsercionHistorico(bool kormant)
{
    // These 19 columns take 17 bound values, because contactcount and alertcount are literal zeros
    // in the statement; KORMANT adds three to both counts, giving 22 and 20.
    QString c = QStringLiteral(
        "service, cdate, op, brcode, zone, client, servname, clientname, opname, hini, hend, elap, contactcount, "
        "alertcount, icm, fcm, excal, excomment, controlstart");
    if (kormant)
        c += QStringLiteral(", identoper, lh, minpres");
    return c;
}

QString SentenciaHistorico(bool kormant)
{
    QString sql = QStringLiteral("insert into br_hist (%1) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?")
                      .arg(ColumnasInsercionHistorico(kormant));
    if (kormant)
        sql += QStringLiteral(", ?, ?, ?");
    sql += QLatin1Char(')');
    return sql;
}

namespace {

// The values of one history row, in the order of SentenciaHistorico.
QVariantList historicoValores(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate, int op,
                              const QVariant& opname, double elap, bool excal, const QVariant& excomment,
                              const QVariant& lh)
{
    const bool kormant = ciclo.Kormant();
    const AjustesCentral& a = ciclo.A();
    // Blanks alone count as no code, but a code that has text is stored untrimmed.
    const QVariant brcode = s.brcode.trimmed().isEmpty() ? historicoNulo(QMetaType::QString) : QVariant(s.brcode);
    // The margins stored as icm and fcm are those of the settings at this moment, so the row keeps
    // them if the settings change later. The last value, the cycle's time, fills controlstart.
    QVariantList v{s.servicio, cdate, op, brcode, historicoZona(s.zona, kormant), s.cliente, s.servname, s.clientname,
                   opname, s.hini, s.hend, historicoRedondeo4(elap), a.margen_contacto_ini, a.margen_contacto_fin,
                   QString(excal ? QStringLiteral("T") : QStringLiteral("F")), excomment, ciclo.Ahora()};
    // minpres starts as null in service and worker rows alike.
    if (kormant)
        v << s.identoper << lh << historicoNulo(QMetaType::Int);
    return v;
}

}  // namespace

QVariantList ValoresHistoricoServicio(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate)
{
    const QVariant nuloTexto = historicoNulo(QMetaType::QString);
    // op 0 marks the service's own row; worker rows always have a code above 0, so the two kinds
    // can be told apart.
    return historicoValores(ciclo, s, cdate, 0, nuloTexto, s.elap, false, nuloTexto, historicoNulo(QMetaType::QTime));
}

void InsertarRegistroHistorico(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate)
{
    const QString sql = SentenciaHistorico(ciclo.Kormant());
    try {
        ciclo.AbrirPaso();
        Transaccion t(ciclo.Db());
        ciclo.EjecutarPreparada(sql, ValoresHistoricoServicio(ciclo, s, cdate));
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        ciclo.Alerta(QStringLiteral("Error en InsertarRegistroHistorico (serv):\r") + e.texto() + QStringLiteral("\r\r")
                     + sql);
        // Without its service row the day gets no worker rows either.
        return;
    }
    InsertarHistoricoOperarios(ciclo, s, cdate);
}

void InsertarHistoricoOperarios(TCicloServicios& ciclo, const FilaServicio& s, const QDate& cdate)
{
    if (!ciclo.Kormant() || !ciclo.TablaExiste(QStringLiteral("br_ops")))
        return;
    const QString sql = SentenciaHistorico(true);
    const QVariant nuloTexto = historicoNulo(QMetaType::QString);
    const QVariant nuloHora = historicoNulo(QMetaType::QTime);

    struct Operario {
        int op = 0;
        QTime lh;
        QVariant elap;
        QString nombre;
    };
    // The workers are read into memory first, so the query is finished before the transactions of
    // the inserts begin.
    QList<Operario> operarios;
    try {
        // The left join keeps a worker whose code is absent from workers, with a null name.
        // `distinct` drops only rows equal in all four columns: a worker listed with two different
        // limit hours gets two history rows.
        QSqlQuery q = Ejecutar(ciclo.Db(),
                               QStringLiteral("select distinct s.op, s.lh, s.elap, w.name as opname from br_ops s "
                                              "left join workers w on s.op = w.code where s.service = ? and s.op > 0"),
                               {s.servicio});
        while (Siguiente(q))
            operarios.append({q.value(0).toInt(), q.value(1).toTime(), q.value(2), TextoBD(q.value(3))});
    } catch (const ErrorBaseDatos& e) {
        ciclo.Alerta(QStringLiteral("Error en InsertarRegistroHistorico:\r") + e.texto());
        return;
    }
    const bool conCalendario = s.identoper > 0 && ciclo.TablaExiste(QStringLiteral("calendar"));
    for (const Operario& o : operarios) {
        // The try is inside the loop so that one worker's failure is alerted and the next is still
        // written.
        try {
            // "00:00:00" is how the service editor stores a worker without a limit hour.
            const bool lhPropia = o.lh.isValid() && o.lh != QTime(0, 0);
            const QTime lh = lhPropia ? o.lh : s.lh;
            // The worker's own hours count only when above zero: with 8 for the service, a worker
            // with null or 0 gets 8 and one with 6.5 keeps 6.5.
            const double elap = (!o.elap.isNull() && o.elap.toDouble() > 0) ? o.elap.toDouble() : s.elap;
            QString motivo;
            // An excluded worker still gets a row, with excal "T" and the reason in excomment.
            const bool excluido = conCalendario && DiaEnCalendarioOperario(ciclo.Db(), o.op, cdate, &motivo);
            if (excluido)
                ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::Informacion,
                                  QStringLiteral("Servicio %1 del cliente %2: Operario %3 excluído en calendario. Motivo: %4.")
                                      .arg(s.servname, s.clientname, TextoSQL(o.nombre), TextoSQL(motivo)));
            ciclo.AbrirPaso();
            Transaccion t(ciclo.Db());
            Ejecutar(ciclo.Db(), sql,
                     historicoValores(ciclo, s, cdate, o.op, o.nombre.isEmpty() ? nuloTexto : QVariant(o.nombre), elap,
                                      excluido, excluido ? QVariant(motivo) : nuloTexto,
                                      lh.isValid() ? QVariant(lh) : nuloHora));
            t.confirmar();
        } catch (const ErrorBaseDatos& e) {
            ciclo.Alerta(QStringLiteral("Error en InsertarRegistroHistorico (op):\r") + e.texto() + QStringLiteral("\r\r")
                         + sql);
        }
    }
}

// Runs the checks from cheapest to last: report wanted, recipients present, not yet sent, margin
// over. The control row is marked only after the report is queued, so a failed attempt leaves the
// step open.
void PasoInformeFinServicio(TCicloServicios& ciclo, const FilaServicio& s, FilaControl& c)
{
    if (!s.endreport || s.endrecipients.trimmed().isEmpty() || c.endreportsent)
        return;
    const QDateTime ahora = ciclo.Ahora();
    // The margin is in minutes and its limit still waits: with an end at 22:00:00 and a margin of
    // 15, nothing is sent at 22:15:00, but it is at 22:15:01.
    if (ahora <= SumarSegundos(ciclo.FinServicio(s), qint64(ciclo.A().margen_contacto_fin) * 60))
        return;
    bool avisado = false;
    // `avisado` returns true when the failure already wrote its own event, which avoids a second
    // one here.
    if (!EnviarInformeFinServicio(ciclo, s, c, &avisado)) {
        // Nothing is marked: the next cycle tries again.
        if (!avisado)
            ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::FalloTecnico,
                              QStringLiteral("No se ha podido enviar el informe de fin de servicio %1 a %2. "
                                             "Se intentará de nuevo.")
                                  .arg(s.servname, s.endrecipients),
                              s.endrecipients);
        return;
    }
    ciclo.pant = true;
    ciclo.NuevoEvento(s.cliente, s.servicio, TipoEvento::Informacion,
                      QStringLiteral("Enviado informe de fin de servicio %1 a %2").arg(s.servname, s.endrecipients),
                      s.endrecipients);
    if (!ciclo.EscribirControl(c, {{QStringLiteral("endreportsent"), QStringLiteral("T")}}))
        return;   // tried again at the next cycle
    try {
        ciclo.AbrirPaso();
        Transaccion t(ciclo.Db());
        // The day comes from the control row, not from the clock, so a service that ends after
        // midnight still finds its row. `op = 0` leaves the worker rows alone. endreportsent is
        // already written by now, so a failure here is alerted and not repeated.
        Ejecutar(ciclo.Db(), QStringLiteral("update br_hist set controlend = ? where service = ? and cdate = ? and op = 0"),
                 {ahora, s.servicio, c.cdate});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        ciclo.Alerta(QStringLiteral("Error en informe de fin de servicio:\r") + e.texto());
    }
}

}  // namespace central
