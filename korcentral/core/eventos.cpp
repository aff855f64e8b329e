/*
 * Writes rows to `br_events` and deletes old ones. EscribirEvento gets its columns from
 * ValoresFilaEvento, which cuts and cleans the texts, joins them into one insert and tries it up
 * to three times, each in a transaction of its own. The CopiaEscritor passed in chooses the
 * optional columns, the pause between attempts, prepared or direct execution, and whether a
 * database error is thrown or ends in a false result.
 */
#include "korcentral/core/eventos.h"

#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QThread>

namespace central {

namespace {
// The columns are ISO8859_1: a character outside it would make the insert
// fail three times and the event would be lost.
QString evLatin1(const QString& t)
{
    QString r = t;
    for (QChar& c : r)
        if (c.unicode() > 0xFF)
            c = QLatin1Char('?');
    return r;
}
}  // namespace

QString LimpiarTextoEvento(const QString& texto)
{
    QString t = texto;
    t.replace(QLatin1Char('\''), QLatin1Char('"'));
    // Done before the cut, so a line break counts as one character towards the limit. A lone "\r"
    // or "\n" inside the text is kept.
    t.replace(QLatin1String("\r\n"), QLatin1String(" "));
    return evLatin1(t.left(kLongitudEvento)).trimmed();
}

QString LimpiarOrigenEvento(const QString& telefono) { return evLatin1(telefono.left(kLongitudOrigen)); }

// Each entry holds a column, its SQL expression and its value. An invalid value marks an
// expression without a "?", for which EscribirEvento binds nothing; an entry with a placeholder
// therefore needs a valid one.
QList<ValorEvento> ValoresFilaEvento(int cliente, int turno, int tipo, const QString& evento, const QString& telefono,
                             const CopiaEscritor& copia)
{
    QList<ValorEvento> fila{{QStringLiteral("client"), QStringLiteral("?"), cliente},
                            {QStringLiteral("service"), QStringLiteral("?"), turno},
                            {QStringLiteral("type"), QStringLiteral("?"), tipo},
                            {QStringLiteral("event"), QStringLiteral("?"), LimpiarTextoEvento(evento)}};
    const QString tel = LimpiarOrigenEvento(telefono);
    // An empty origin is stored as an empty text, never as null.
    if (!tel.isEmpty() || copia.telSiempre)
        fila.append({QStringLiteral("tel"), QStringLiteral("coalesce(cast(? as varchar(120)), '')"), tel});
    if (!copia.terminal.isEmpty())
        fila.append({QStringLiteral("terminal"), QStringLiteral("?"), LimpiarOrigenEvento(copia.terminal).left(30)});
    if (copia.fechaEnSentencia)
        fila.append({QStringLiteral("datetime"), QStringLiteral("current_timestamp"), QVariant()});
    return fila;
}

bool EscribirEvento(QSqlDatabase db, int cliente, int turno, int tipo, const QString& evento, const QString& telefono,
                    const CopiaEscritor& copia)
{
    // Filled in the same pass, so the placeholders and the bound values keep the same order.
    QStringList columnas, valores;
    QVariantList datos;
    for (const ValorEvento& v : ValoresFilaEvento(cliente, turno, tipo, evento, telefono, copia)) {
        columnas << v.columna;
        valores << v.expresion;
        if (v.valor.isValid())
            datos << v.valor;
    }
    const QString sql = QStringLiteral("insert into br_events (") + columnas.join(QStringLiteral(", "))
        + QStringLiteral(") values (") + valores.join(QStringLiteral(", ")) + QLatin1Char(')');
    for (int intento = 0; intento < 3; ++intento) {
        // Pauses come only before the second and third attempts, so a first success never waits.
        if (intento > 0)
            QThread::msleep(static_cast<unsigned long>(copia.pausaMs));
        try {
            Transaccion t(db);
            int filas = 0;
            if (copia.sentencias) {
                QSqlQuery& q = copia.sentencias->Ejecutar(sql, datos);
                filas = q.numRowsAffected();
                q.finish();
            } else {
                QSqlQuery q = Ejecutar(db, sql, datos);
                filas = q.numRowsAffected();
                q.finish();
            }
            t.confirmar();
            if (filas == 1)
                return true;
        } catch (const ErrorBaseDatos&) {
            // With this set, the first database error ends the call and the remaining attempts are
            // not made.
            if (copia.propagarExcepcion)
                throw;
        }
    }
    return false;
}

int BorrarEventosAntiguos(QSqlDatabase db, int dias)
{
    // The `LL` makes the product 64-bit. With `dias` = 30 the limit lies 2,592,000 seconds before
    // now, and a row dated exactly at the limit is kept.
    const QDateTime limite = SumarSegundos(Ahora(), -86400LL * dias);
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db, QStringLiteral("delete from br_events where datetime < ?"), {limite});
    const int n = q.numRowsAffected();
    q.finish();
    t.confirmar();
    return n;
}

}  // namespace central
