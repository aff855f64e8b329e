/*
 * Writes to the database what a GSM terminal produces: its events, the SMS, call and email notices
 * it queues, and the row of its SIM in `br_terms`. Each function works on an EscritorTerminal,
 * which brings the connection, the SIM number, the port and the pause passed on to the event and
 * queue writers. Loading the roles also writes them back through the saving function, so that one
 * call both reads the row and records the connection. Failures come back as the return value, and
 * some also leave a text for the developer or in the error log.
 */
#include "korcentral/gsm/escritores_terminal.h"

#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QDateTime>
#include <QSqlQuery>

namespace central {

namespace {
// Column size of `br_terms.id` and `br_terms.tel`.
constexpr int kLongitudColumnaTerms = 30;

// With no callback set, the text goes to the error log instead of being lost.
void alertaEscritorTerminal(const EscritorTerminal& e, const QString& texto)
{
    if (e.alertaDesarrollo)
        e.alertaDesarrollo(texto);
    else
        AnotarRegistroErrores(texto);
}
}  // namespace

// Nothing thrown in here reaches the caller, so logging an event cannot interrupt the terminal's
// work. A closed database or supervisor mode returns false with no trace, unlike an event that was
// tried and refused, whose text goes to the error log.
bool NuevoEventoTerminal(const EscritorTerminal& e, int cliente, int servicio, const QString& telefono,
                         const QString& texto, int tipo)
{
    try {
        if (!e.db.isOpen() || modo_supervisor)
            return false;
        CopiaEscritor copia;
        copia.pausaMs = e.pausaMs;
        copia.terminal = e.numeroSIM.trimmed();
        if (EscribirEvento(e.db, cliente, servicio, tipo, texto, telefono, copia))
            return true;
        // The log is the record of what the terminal did: an event that the
        // database refused is kept where support can still read it.
        AnotarRegistroErrores(QStringLiteral("Evento no escrito") + (e.puerto.isEmpty() ? QString() : QStringLiteral(" (") + e.puerto + QLatin1Char(')'))
                              + QStringLiteral(": tipo %1, cliente %2, servicio %3, tel %4: ").arg(tipo).arg(cliente).arg(servicio).arg(LimpiarOrigenEvento(telefono))
                              + LimpiarTextoEvento(texto));
    } catch (...) {
    }
    return false;
}

bool NuevoAvisoColaTerminal(const EscritorTerminal& e, int servicio, const QString& telefono, int tipo,
                            const QString& mensaje)
{
    // Only SMS and call notices with a phone pass; a refusal here raises no alert. An empty
    // message is let through, which the email function below does not allow.
    if (!e.db.isOpen() || telefono.trimmed().isEmpty() || (tipo != TipoAviso::SMS && tipo != TipoAviso::Llamada))
        return false;
    CopiaCola c;
    c.pausaMs = e.pausaMs;
    if (NuevoAvisoCola(e.db, servicio, telefono, mensaje, tipo, c))
        return true;
    alertaEscritorTerminal(e, QStringLiteral("No se ha podido insertar aviso en cola:\r\rMensaje: ") + mensaje
                                  + QStringLiteral("\rpara: ") + telefono + QStringLiteral("\rtipo: ")
                                  + QString::number(tipo));
    return false;
}

bool NuevoEmailColaTerminal(const EscritorTerminal& e, int servicio, const QString& email, const QString& fichero,
                            const QString& mensaje)
{
    if (!e.db.isOpen() || email.trimmed().isEmpty() || mensaje.isEmpty())
        return false;
    CopiaCola c;
    c.pausaMs = e.pausaMs;
    // Asks the queue not to alert when the email fails; this function adds no alert of its own
    // either, so the caller has to look at the result.
    c.alertarFalloEmail = false;
    return NuevoEmailCola(e.db, servicio, email, mensaje, fichero, c);
}

int CargarRolTerminal(const EscritorTerminal& e, const QString& iccid)
{
    const QString id = iccid.trimmed();
    // An id longer than the column could not match a row nor be stored, so the database is not
    // touched.
    if (id.isEmpty() || id.size() > kLongitudColumnaTerms)
        return kRolesSinDefinir;
    int roles = kRolesSinDefinir;
    try {
        const QVariant v = ValorUnico(e.db, QStringLiteral("select roles from br_terms where id = ?"), {id});
        bool ok = false;
        const int n = v.toInt(&ok);
        // A missing row, a null, a text that is not a number or a value outside 0 to 255 keeps the
        // default: a stored 300 is ignored, 0 is accepted.
        if (v.isValid() && !v.isNull() && ok && n >= 0 && n <= 255)
            roles = n;
    } catch (...) {
        // An unreadable row leaves every role allowed, as a new SIM.
    }
    // With `conexion` true this stamps `lastconn` on each load. Its result is not used: the roles
    // found are returned even if the save fails.
    GuardarRolTerminal(e, id, roles, true);
    return roles;
}

bool GuardarRolTerminal(const EscritorTerminal& e, const QString& iccid, int roles, bool conexion)
{
    const QString id = iccid.trimmed();
    if (id.isEmpty() || id.size() > kLongitudColumnaTerms || roles < 0 || roles > 255)
        return false;
    const QString tel = e.numeroSIM.trimmed();
    QString columnas = QStringLiteral("id");
    QString valores = QStringLiteral("?");
    QVariantList datos{id};
    // An empty or too long phone is left out of the statement rather than failing it: the roles
    // are still saved, and an existing row keeps the phone it had.
    if (!tel.isEmpty() && tel.size() <= kLongitudColumnaTerms) {
        columnas += QStringLiteral(", tel");
        valores += QStringLiteral(", ?");
        datos << tel;
    }
    columnas += QStringLiteral(", roles");
    valores += QStringLiteral(", ?");
    // Columns, placeholders and values grow in step; a column added here needs all three in the
    // same order.
    datos << roles;
    if (conexion) {
        columnas += QStringLiteral(", lastconn");
        valores += QStringLiteral(", ?");
        datos << QDateTime::currentDateTime();
    }
    // `matching (id)` makes the SIM's id decide between updating its row and inserting one, so
    // repeated saves do not add rows. The text holds only fixed column names and placeholders; the
    // values travel bound.
    const QString sql = QStringLiteral("update or insert into br_terms (") + columnas + QStringLiteral(") values (")
                        + valores + QStringLiteral(") matching (id)");
    try {
        Transaccion t(e.db);
        Ejecutar(e.db, sql, datos).finish();
        // Reached only if the statement did not throw; true is returned after the commit, not
        // before.
        t.confirmar();
        return true;
    } catch (const ErrorBaseDatos& err) {
        alertaEscritorTerminal(e, QStringLiteral("Error en GuardarRolTerminal:\r") + sql + QStringLiteral("\r\r") + err.texto());
    } catch (const std::exception& err) {
        alertaEscritorTerminal(e, QStringLiteral("Error en GuardarRolTerminal:\r") + sql + QStringLiteral("\r\r")
                                      + QString::fromUtf8(err.what()));
    }
    return false;
}

}  // namespace central
