#include "korcentral/core/cola_avisos.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QDate>
#include <QThread>
#include <QtGlobal>

namespace central {

std::atomic<bool> cola_modificada{false};
std::atomic<bool> limite_sms_alcanzado{false};
std::atomic<bool> alerta_sms_enviada{false};

namespace {

const QString colaTextoAlertaMant = QStringLiteral("Alerta de mantenimiento");

// The text columns are ISO8859_1: a character outside it would make every try
// fail and the alert would be lost, so it is queued as "?".
QString colaLatin1(const QString& t)
{
    QString r = t;
    for (QChar& c : r)
        if (c.unicode() > 0xFF)
            c = QLatin1Char('?');
    return r;
}

// Runs one insert up to three times; a try succeeds when exactly one row went
// in. `ultimoError` gets the text of the last failure.
bool colaInsertar(QSqlDatabase db, const QString& sql, const QVariantList& valores, const CopiaCola& c,
                  QString* ultimoError = nullptr)
{
    for (int intento = 0; intento < 3; ++intento) {
        if (intento > 0)
            QThread::msleep(static_cast<unsigned long>(qMax(0, c.pausaMs)));
        try {
            Transaccion t(db);
            QSqlQuery q = Ejecutar(db, sql, valores);
            const int filas = q.numRowsAffected();
            q.finish();
            t.confirmar();
            if (filas == 1) {
                cola_modificada = true;
                return true;
            }
            if (ultimoError)
                *ultimoError = QStringLiteral("%1 filas afectadas").arg(filas);
        } catch (const ErrorBaseDatos& e) {
            if (ultimoError)
                *ultimoError = e.texto();
        } catch (const std::exception& e) {
            if (ultimoError)
                *ultimoError = QString::fromUtf8(e.what());
        }
    }
    return false;
}

// One statement that changes rows, in its own transaction; returns how many.
int colaModificar(QSqlDatabase db, const QString& sql, const QVariantList& valores = {})
{
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db, sql, valores);
    const int n = q.numRowsAffected();
    q.finish();
    t.confirmar();
    return n;
}

// A missing outlet is a part of the program not built yet: said once in the
// developer's log, never in a box (threads send alerts too).
void colaSalidaNoDisponible(std::atomic<bool>& avisado, const char* salida)
{
    if (!avisado.exchange(true))
        qInfo("Alerta de mantenimiento: %s no disponible todavía", salida);
}
std::atomic<bool> colaSinEmail{false};
std::atomic<bool> colaSinSonido{false};
std::atomic<bool> colaSinSeguimiento{false};

// False when the SMS to a phone could neither leave nor be queued.
bool colaEnviarDestinatario(QSqlDatabase db, const QString& destino, const QString& mensaje, const CopiaCola& cola,
                            const CopiaAlerta& copia)
{
    SalidasAlerta& s = SalidasAlertaMantenimiento();
    if (destino.contains(QLatin1Char('@'))) {
        if (s.email)
            s.email(destino, colaTextoAlertaMant, mensaje);
        else
            colaSalidaNoDisponible(colaSinEmail, "el envío de e-mails");
        return true;
    }
    // While the daily limit holds no SMS leaves at once; the queued one waits
    // for the limit to clear, like every other SMS.
    const QString textoCola = copia.encolarSinTerminal ? mensaje : QString();
    if (!limite_sms_alcanzado && s.smsInmediato
        && s.smsInmediato(destino, colaTextoAlertaMant + copia.separadorSMS + mensaje, textoCola))
        return true;
    return textoCola.isEmpty() || NuevoAvisoCola(db, 0, destino, textoCola, TipoAviso::SMS, cola);
}

}  // namespace

bool NuevoAvisoCola(QSqlDatabase db, int servicio, const QString& tel, const QString& mensaje, int tipo, const CopiaCola& c)
{
    if (tel.trimmed().isEmpty() || (tipo != TipoAviso::SMS && tipo != TipoAviso::Llamada))
        return false;
    // An alert that does not reach the queue is never lost without a word.
    const auto anotarFallo = [&](const QString& motivo) {
        AnotarRegistroErrores(QStringLiteral("Error en NuevoAvisoCola: no se ha podido poner en cola el aviso al %1 (servicio %2):\r")
                                  .arg(tel)
                                  .arg(servicio)
                              + motivo);
    };
    if (!db.isOpen()) {
        anotarFallo(QStringLiteral("Conexión con la base de datos cerrada."));
        return false;
    }
    QString error;
    if (colaInsertar(db, QStringLiteral("insert into br_queue (service, tel, message, type) values (?, ?, ?, ?)"),
                     {servicio, tel, colaLatin1(mensaje), tipo}, c, &error))
        return true;
    anotarFallo(error);
    return false;
}

bool NuevoEmailCola(QSqlDatabase db, int servicio, const QString& email, const QString& mensaje, const QString& fichero,
                    const CopiaCola& c)
{
    if (!db.isOpen() || email.isEmpty())
        return false;
    const QString sql = QStringLiteral("insert into br_queue (service, message, email, rfile, type) values (?, ?, ?, ?, 4)");
    QString error;
    if (colaInsertar(db, sql, {servicio, colaLatin1(mensaje.left(kLongitudMensajeEmail)), email, fichero}, c, &error))
        return true;
    if (c.alertarFalloEmail)
        AlertaProgramacion(error + QStringLiteral("\r\r") + sql);
    return false;
}

bool NuevaDescargaCola(QSqlDatabase db, const QString& tel, const CopiaCola& c)
{
    if (!db.isOpen() || tel.trimmed().isEmpty())
        return false;
    return colaInsertar(db, QStringLiteral("insert into br_queue (service, tel, type) values (0, ?, 2)"), {tel}, c);
}

bool NuevoReenvioCola(QSqlDatabase db, const QString& fichero, const QString& email, const QString& mensaje,
                      const CopiaCola& c)
{
    if (!db.isOpen() || fichero.isEmpty() || email.isEmpty())
        return false;
    return colaInsertar(db, QStringLiteral("insert into br_queue (service, rfile, email, message, type) values (0, ?, ?, ?, 3)"),
                        {fichero, email, colaLatin1(mensaje)}, c);
}

bool ReclamarFilaCola(QSqlDatabase db, qint64 id, int terminal, int intentos)
{
    try {
        return colaModificar(db,
                             QStringLiteral("update br_queue set busy = 'T', terminal = ?, attempts = ?, holder = current_connection "
                                            "where id = ? and busy = 'F'"),
                             {terminal, intentos, id}) == 1;
    } catch (const std::exception&) {
        // A concurrent claim that got there first shows up as an update conflict.
        return false;
    }
}

AsuntoEmail SepararAsuntoEmail(const QString& mensaje)
{
    if (mensaje.startsWith(QStringLiteral("«"))) {
        const int cierre = mensaje.indexOf(QStringLiteral("»"));
        if (cierre >= 2)
            return {mensaje.mid(1, cierre - 1), mensaje.mid(cierre + 1)};
    }
    return {QString(), mensaje};
}

QString MensajeConAsunto(const QString& asunto, const QString& cuerpo)
{
    return QStringLiteral("«") + asunto + QStringLiteral("»") + cuerpo;
}

ContadoresCola ContarColas(QSqlDatabase db)
{
    ContadoresCola r;
    if (!db.isOpen())
        return r;
    // The three counts in one pass over the queue, in one statement (the
    // console asks for them every half minute).
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select count(iif(type in (0,1,4), 1, null)), count(iif(type = 3, 1, null)), "
                                                  "count(iif(type = 2, 1, null)) from br_queue"));
        if (Siguiente(q)) {
            r.avisos = q.value(0).toInt();
            r.reenvios = q.value(1).toInt();
            r.descargas = q.value(2).toInt();
        }
    } catch (const std::exception&) {
    }
    return r;
}

QString TextoContadorAvisos(int n) { return n < 0 ? QString() : QStringLiteral(" %1 avisos en cola.").arg(n); }
QString TextoContadorReenvios(int n) { return n < 0 ? QString() : QStringLiteral(" %1 reenvíos pendientes.").arg(n); }
QString TextoContadorDescargas(int n) { return n < 0 ? QString() : QStringLiteral(" %1 descargas pendientes.").arg(n); }

QString CondicionReclamoSinDueno()
{
    return QStringLiteral("(holder is null or not exists (select 1 from mon$attachments a "
                          "where a.mon$attachment_id = br_queue.holder))");
}

int ReHabitilaAvisosCola(QSqlDatabase db)
{
    // A claim is held while the attachment that made it is alive: another
    // program on the database (another desk) may be sending that row right
    // now. A claim with no attachment recorded was made by an older program
    // and counts as gone. The monitoring tables show every attachment to the
    // database's owner and administrators (the programs log in as SYSDBA by
    // default); a user without those rights sees only its own, and frees the
    // claims of other users' programs as every start once did. With the
    // embedded engine, a process that died is seen gone at once by a new
    // one (a start); one that stayed attached all along may still see it
    // until the engine next looks at its processes.
    const QString sinDueno = CondicionReclamoSinDueno();
    try {
        // An SMS the modem accepted before its program stopped is not sent
        // again: its row goes with the malformed ones. One that a live
        // program accepted is that program's to delete (or to try again,
        // should the modem never confirm it).
        const int n = colaModificar(db, QStringLiteral("delete from br_queue where ((type in (0,1,2)) and (tel is null))"
                                                       " or ((type in (3,4)) and (message is null or email is null))"
                                                       " or (sent = 'T' and (busy is distinct from 'T' or ")
                                            + sinDueno + QStringLiteral("))"));
        if (n > 0)
            cola_modificada = true;
        colaModificar(db, QStringLiteral("update br_queue set busy = 'F' , terminal = null, holder = null where busy = 'T' and ")
                              + sinDueno);
        return n;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ReHabitilaAvisosCola:\r") + QString::fromUtf8(e.what()));
        return -1;
    }
}

int EliminaAvisosAntiguos(QSqlDatabase db, int horas, const QDateTime& ahora)
{
    if (!db.isOpen())
        return 0;
    try {
        const QDateTime limite = SumarSegundos(ahora, -3600LL * horas);
        const int n = colaModificar(db, QStringLiteral("delete from br_queue where datetime < ?"), {limite});
        if (n > 0) {
            cola_modificada = true;
            if (Exhaustivo())
                EscribirEvento(db, 0, 0, TipoEvento::Informacion,
                               QStringLiteral("Eliminados %1 avisos caducados de la cola.").arg(n), QString());
        }
        return n;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en EliminaAvisosAntiguos:\r") + QString::fromUtf8(e.what()));
        return -1;
    }
}

ResultadoLimiteSMS ComprobarLimiteSMS(QSqlDatabase db)
{
    ResultadoLimiteSMS r;
    r.alcanzado = limite_sms_alcanzado;
    try {
        // The day is the database's, the one the counter's date is written with.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select smsno, smsdate, current_date from rdb$database left join br_status on 1 = 1"));
        if (!Siguiente(q))
            throw ErrorBaseDatos(QStringLiteral("Sin fila en rdb$database"));
        const QVariant smsno = q.value(0), smsdate = q.value(1);
        const QDate hoy = q.value(2).toDate();
        q.finish();
        int enviados = 0;
        if (smsno.isNull() || smsdate.isNull()) {
            // The row is kept by the schema; should it be missing, it is made again.
            if (colaModificar(db, QStringLiteral("update br_status set smsno = 0, smsdate = CURRENT_DATE")) == 0)
                colaModificar(db, QStringLiteral("insert into br_status (smsno, smsdate) values (0, CURRENT_DATE)"));
        } else if (smsdate.toDate() != hoy) {
            colaModificar(db, QStringLiteral("update br_status set smsno = 0, smsdate = CURRENT_DATE"));
            limite_sms_alcanzado = false;
            alerta_sms_enviada = false;
        } else {
            enviados = smsno.toInt();
        }
        r.enviados = enviados;

        const auto a = Ajustes();
        const bool bajoLimite = !a->limite_sms || enviados < a->limite_sms_dia;
        const auto evento = [&](int tipo, const QString& texto) {
            if (!modo_supervisor)
                EscribirEvento(db, 0, 0, tipo, texto, QString());
        };
        if (bajoLimite) {
            limite_sms_alcanzado = false;
            if (a->alerta_sms && a->alerta_sms_dia >= 1 && enviados >= a->alerta_sms_dia) {
                if (!alerta_sms_enviada.exchange(true)) {
                    const QString primera = QStringLiteral("Alerta de envío diario de SMS. Enviados hasta ahora: %1.").arg(enviados);
                    QString texto = primera;
                    if (a->limite_sms)
                        texto += QStringLiteral("\r") + QStringLiteral("Límite fijado en %1. Si se alcanza el límite el sistema dejará de enviar SMS.").arg(a->limite_sms_dia);
                    AlertaMantenimiento(db, texto);
                    evento(TipoEvento::AlertaSMS, primera);
                }
            } else {
                alerta_sms_enviada = false;
            }
        } else if (!limite_sms_alcanzado.exchange(true)) {
            const QString texto = QStringLiteral("Sobrepasado límite de envío diario de mensajes SMS. No se enviarán mas SMS en "
                                                 "lo que queda de día. Enviados hasta ahora: %1").arg(enviados);
            AlertaMantenimiento(db, texto);
            evento(TipoEvento::LimiteSMS, texto);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ComprobarLimiteSMS:\r") + QString::fromUtf8(e.what()));
    }
    r.alcanzado = limite_sms_alcanzado;
    return r;
}

SalidasAlerta& SalidasAlertaMantenimiento()
{
    static SalidasAlerta salidas;
    return salidas;
}

CopiaAlerta CopiaAlertaTerminal()
{
    CopiaAlerta c;
    c.separadorSMS = QStringLiteral(": ");
    c.encolarSinTerminal = false;
    return c;
}

QStringList AlertaMantenimiento(QSqlDatabase db, const QString& mensaje, const CopiaEscritor& eventos, const CopiaCola& cola,
                                const CopiaAlerta& copia)
{
    Q_UNUSED(eventos);
    QStringList sinEnviar;
    if (mensaje.trimmed().isEmpty())
        return sinEnviar;
    const auto a = Ajustes();
    const QString primero = a->mant_email.trimmed();
    const QString segundo = a->mant_movil.trimmed();
    if (!primero.isEmpty() && !colaEnviarDestinatario(db, primero, mensaje, cola, copia))
        sinEnviar << primero;
    if (!segundo.isEmpty() && segundo != primero && !colaEnviarDestinatario(db, segundo, mensaje, cola, copia))
        sinEnviar << segundo;

    SalidasAlerta& s = SalidasAlertaMantenimiento();
    if (!a->alerta_mant_wav.isEmpty()) {
        if (s.sonido)
            s.sonido(a->alerta_mant_wav);
        else
            colaSalidaNoDisponible(colaSinSonido, "el sonido");
    }
    if (a->monitorweb && a->monitorweb_mant) {
        if (s.seguimiento)
            s.seguimiento(colaTextoAlertaMant + QStringLiteral(": ") + mensaje);
        else
            colaSalidaNoDisponible(colaSinSeguimiento, "el seguimiento web");
    }
    return sinEnviar;
}

}  // namespace central
