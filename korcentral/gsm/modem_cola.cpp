// The alert queue as a GSM terminal serves it: one claimed row per turn
// (SMS and voice-call alerts by the line roles), voice-call alerts, the
// removal of a phone's download rows, and the end-of-alert and information
// messages on the terminal's own connection.
#include "korcentral/gsm/modem_cola.h"
#include "korcentral/gsm/modem.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/engine/contactos.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>

namespace central {

namespace {

// The final results of a voice dial that end the wait.
bool mcFinLlamada(const QString& cad)
{
    static const char* const finales[] = {"NO ANSWER", "BUSY", "NO CARRIER", "NO DIALTONE", "ERROR", "CONNECT"};
    for (const char* f : finales)
        if (cad.startsWith(QLatin1String(f)))
            return true;
    return cad.startsWith(QLatin1String("+CME ERROR"));
}

// The state of an outgoing call in a "+CLCC:" line (-1 when not one).
int mcEstadoLlamadaSaliente(const QString& linea)
{
    if (!linea.startsWith(QLatin1String("+CLCC:")))
        return -1;
    const QStringList c = linea.mid(6).split(QLatin1Char(','));
    if (c.size() < 3 || c.at(1).trimmed() != QLatin1String("0"))
        return -1;
    bool ok = false;
    const int estado = c.at(2).trimmed().toInt(&ok);
    return ok ? estado : -1;
}

// The tries of the alert rows, shared by every terminal of the program:
// when each failed row may be tried again (monotonic ms), and the rows
// whose end was told already (a deletion that did not reach the database
// must not tell it again, nor send the row once more).
struct mcReintentos {
    QMutex m;
    QHash<qint64, qint64> proximo;
    QSet<qint64> agotados;
};
mcReintentos& mcTries()
{
    static mcReintentos r;
    return r;
}
std::atomic<qint64> mcPrimeraPausa{kMsPrimeraPausaAviso};

qint64 mcRelojMs()
{
    static QMutex m;
    static QElapsedTimer reloj;
    QMutexLocker l(&m);
    if (!reloj.isValid())
        reloj.start();
    return reloj.elapsed();
}

// The rows that wait for their pause now; forgets the pauses long past (rows
// another program deleted).
QList<qint64> mcEnPausa()
{
    const qint64 ahora = mcRelojMs();
    mcReintentos& r = mcTries();
    QMutexLocker l(&r.m);
    QList<qint64> ids;
    for (auto it = r.proximo.begin(); it != r.proximo.end();) {
        // The list goes into the statement: a bounded one (beyond it a row
        // is tried before its pause ends, which is no loss).
        if (it.value() > ahora && ids.size() < 500) {
            ids << it.key();
            ++it;
        } else if (ahora - it.value() > 24LL * 3600 * 1000) {
            it = r.proximo.erase(it);
        } else {
            ++it;
        }
    }
    return ids;
}

void mcPausar(qint64 id, int intentos)
{
    const qint64 cuando = mcRelojMs() + PausaReintentoAvisoMs(intentos);
    mcReintentos& r = mcTries();
    QMutexLocker l(&r.m);
    r.proximo.insert(id, cuando);
}

void mcOlvidar(qint64 id)
{
    mcReintentos& r = mcTries();
    QMutexLocker l(&r.m);
    r.proximo.remove(id);
    r.agotados.remove(id);
}

// True the first time a row's end is to be told.
bool mcAgotar(qint64 id)
{
    mcReintentos& r = mcTries();
    QMutexLocker l(&r.m);
    r.proximo.remove(id);
    if (r.agotados.contains(id))
        return false;
    r.agotados.insert(id);
    return true;
}

bool mcAgotado(qint64 id)
{
    mcReintentos& r = mcTries();
    QMutexLocker l(&r.m);
    return r.agotados.contains(id);
}

}  // namespace

qint64 PausaReintentoAvisoMs(int intentos)
{
    qint64 p = std::max<qint64>(0, mcPrimeraPausa.load());
    for (int i = 1; i < intentos && p < kMsPausaMaximaAviso; ++i)
        p *= 2;
    return std::min(p, std::max(kMsPausaMaximaAviso, mcPrimeraPausa.load()));
}

void FijarPausaReintentoAvisos(qint64 ms) { mcPrimeraPausa = ms < 0 ? kMsPrimeraPausaAviso : ms; }

void OlvidarReintentosAvisos()
{
    mcReintentos& r = mcTries();
    QMutexLocker l(&r.m);
    r.proximo.clear();
    r.agotados.clear();
}

// ---------------------------------------------------------------------------
// The queue turn

void TModem::EnviarAvisosCola()
{
    if (!EnHiloTerminal())
        return;
    const AjustesCentral& a = A();
    QSqlDatabase db = DATA();
    if (!db.isOpen())
        return;
    // Rows delivered while the database could not hear of it go before the
    // queue is read again.
    if (!BorrarEntregadasSinBorrar())
        return;
    // 1. The types this line serves (255: no roles defined, all of them).
    QStringList tipos;
    if (roles_ & 1)
        tipos << QString::number(TipoAviso::Llamada);
    if (roles_ & 2)
        tipos << QString::number(TipoAviso::Descarga);
    if ((roles_ & 4) && !LimiteSMSAlcanzado())
        tipos << QString::number(TipoAviso::SMS);
    if (tipos.isEmpty())
        return;

    // 2-3. The oldest free row of those types.
    // A row the modem already accepted waits for its deletion, never for a
    // second send.
    QString sql = QStringLiteral("select first 1 id, type, tel, message, attempts from br_queue where busy = 'F' and type in (")
                  + tipos.join(QStringLiteral(", ")) + QStringLiteral(") and sent is distinct from 'T'");
    QVariantList valores;
    // A row's age is the server's: the stamp is its clock, and so is the
    // cut-off (this computer's clock may differ from it).
    if (a.vida_avisos) {
        sql += QStringLiteral(" and datetime >= dateadd(? hour to current_timestamp)");
        valores << -a.horas_avisos;
    }
    // A row whose last try failed waits for its pause.
    const QList<qint64> enPausa = mcEnPausa();
    if (!enPausa.isEmpty()) {
        QStringList marcas;
        for (qint64 p : enPausa) {
            marcas << QStringLiteral("?");
            valores << p;
        }
        sql += QStringLiteral(" and id not in (") + marcas.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    sql += QStringLiteral(" order by id");
    qint64 id = 0;
    int tipo = 0, intentos = 0;
    QString tel, mensaje;
    // 4-5. The claim: one statement; another consumer that got there first
    // wins, and this one looks for the next free row (a few times at most).
    bool reclamada = false;
    for (int vuelta = 0; vuelta < 3 && !reclamada; ++vuelta) {
        try {
            QSqlQuery q = Ejecutar(db, sql, valores);
            if (!Siguiente(q))
                return;
            id = q.value(0).toLongLong();
            tipo = q.value(1).toInt();
            tel = TextoBD(q.value(2));
            mensaje = TextoBD(q.value(3));
            intentos = q.value(4).toInt() + 1;
        } catch (const ErrorBaseDatos& e) {
            AlertaDesarrollo(QStringLiteral("Error en EnviarAvisosCola:\r") + e.texto());
            return;
        }
        reclamada = ReclamarFilaCola(db, id, indice_, intentos);
    }
    if (!reclamada)
        return;
    const QString reclamo = QStringLiteral("update br_queue set busy = 'T', terminal = %1, attempts = %2, run = %3 where id = %4")
                                .arg(indice_)
                                .arg(intentos)
                                .arg(EjecucionActual())
                                .arg(id);
    cola_modificada = true;
    PedirAVentana(PeticionVentana::ActColas);

    // 6. The send.
    bool exito = false;
    const bool descarga = tipo == TipoAviso::Descarga;
    const int limite = descarga ? a.nintentos_forzar : a.nintentos_avisos;
    bool marcada = false;
    bool parada = false;
    struct SoltarGancho {
        std::function<void()>& gancho;
        ~SoltarGancho() { gancho = nullptr; }
    } soltar{alAceptarSMS_};
    // An alert whose end was told already (its deletion did not reach the
    // database) is not sent again: it only goes.
    const bool yaAgotado = !descarga && mcAgotado(id);
    try {
        if (yaAgotado) {
            exito = false;
        } else if (tipo == TipoAviso::SMS) {
            // The moment the modem accepts the message the row says so, in
            // its own commit: a program killed before the deletion below
            // leaves a row that the next start deletes instead of sending it
            // again.
            alAceptarSMS_ = [&] {
                try {
                    marcada = ModificarFilasCola(db, QStringLiteral("update br_queue set sent = 'T' where id = ? and terminal = ?"),
                                           {id, indice_})
                              > 0;
                } catch (const std::exception& e) {
                    AlertaDesarrollo(QStringLiteral("Error al marcar como enviado el aviso de la cola:\r") + QString::fromUtf8(e.what()));
                }
            };
            exito = EnviarSMS(tel, mensaje);
        } else if (descarga)
            exito = ForzarDescarga(tel);
        else
            exito = LlamarAviso(tel, &parada);
    } catch (const std::exception& e) {
        AlertaDesarrollo(QStringLiteral("Error %1 en EnviarAvisosCola Tipo %2:\r").arg(tipo == TipoAviso::SMS ? 3 : (descarga ? 5 : 4)).arg(tipo)
                         + QString::fromUtf8(e.what()));
        exito = false;
    }
    // A connected download call keeps its row claimed: the download deletes it.
    if (descarga && exito) {
        id_forzar_ = static_cast<int>(id);
        return;
    }

    // A call cut by the program's stop (or the terminals switched off) did
    // not fail: the try is not counted, and the row goes back to the queue
    // with the release that follows, for the next run to call again.
    if (parada && !exito) {
        try {
            ModificarFilasCola(db, QStringLiteral("update br_queue set attempts = ? where id = ? and terminal = ? and run = ?"),
                               {intentos - 1, id, indice_, EjecucionActual()});
        } catch (const std::exception& e) {
            AlertaDesarrollo(QStringLiteral("Error al devolver el intento del aviso interrumpido:\r") + QString::fromUtf8(e.what()));
        }
        return;
    }

    // The modem's reference is the network's acceptance: a row it marked
    // was sent, whatever came after it (a final "OK" lost, a modem that
    // hangs right after); only a send without a reference is tried again.
    if (marcada)
        exito = true;

    // 7-8. Delivered, or the last attempt: the row goes. An alert whose
    // tries ran out is told once (the maintenance outlets: e-mail, and an
    // SMS through a free terminal), besides its event: never only deleted.
    const bool agotado = !exito && (intentos >= limite || yaAgotado);
    if (exito)
        mcOlvidar(id);
    else if (!agotado && !descarga)
        mcPausar(id, intentos);
    if (agotado && !descarga && mcAgotar(id))
        AlertaMantenimiento(QStringLiteral("Agotados %1 intentos de envío de aviso al %2: eliminado de la cola sin enviar.")
                                .arg(intentos)
                                .arg(tel)
                            + (mensaje.trimmed().isEmpty() ? QString() : QStringLiteral(" Aviso: %1").arg(mensaje.trimmed().left(60))));
    if (exito || agotado) {
        try {
            const bool borrada = ModificarFilasCola(db, QStringLiteral("delete from br_queue where id = ?"), {id}) > 0;
            if (borrada) {
                cola_modificada = true;
                PedirAVentana(PeticionVentana::ActColas);
            }
            // The event once, by whoever deleted the row.
            if (!exito && borrada)
                NuevoEvento(0, 0, tel,
                            (descarga ? QStringLiteral("Agotados intentos de petición de descarga al %1. Eliminado de la cola.")
                                      : QStringLiteral("Agotados intentos de envío de aviso al %1. Eliminado de la cola."))
                                .arg(tel),
                            TipoEvento::FalloTecnico);
            mcOlvidar(id);
        } catch (const std::exception& e) {
            AlertaDesarrollo((exito ? QStringLiteral("Error 6 en EnviarAvisosCola:\r") : QStringLiteral("Error 7 al eliminar aviso de la cola:\r"))
                             + QString::fromUtf8(e.what()) + QStringLiteral("\r") + reclamo);
            // A delivered row, or an alert whose end was told already: the
            // local store deletes it once the link allows, and its claim is
            // never given back for another send meanwhile. A given-up alert's
            // event is kept with it: no later turn deletes the row to write it.
            if (exito)
                RetenerEntregado(db, id);
            else if (!descarga)
                RetenerEntregado(db, id, QStringLiteral("Agotados intentos de envío de aviso al %1. Eliminado de la cola.").arg(tel), tel);
        }
    }
    // Otherwise the row stays claimed until the release after this turn,
    // and any line with the role tries it again at its next turn.
}

bool TModem::BorrarEntregadasSinBorrar()
{
    // The program's local store keeps them, so that a program killed before
    // the link is back still deletes them at its next start.
    return SaldarEntregadosRetenidos(DATA());
}

// ---------------------------------------------------------------------------
// Voice-call alert

bool TModem::LlamarAviso(const QString& tel, bool* parada)
{
    if (parada)
        *parada = false;
    const QString t = tel.trimmed();
    if (t.isEmpty() || !EnHiloTerminal() || !port_ || !port_->PuertoAbierto())
        return false;
    QString numero;
    if (!TelefonoAceptado(t, numero))
        return false;
    const int plazo = A().plazo_sms * 1000;
    FijarEstado(EstadoTerminal::Ocupado);
    SetIcono(4);
    SetMensajeEstado(QStringLiteral("Llamando a %1 ...").arg(t));
    bool resultado = false;
    bool perdido = false;
    try {
        LeerPuerto();
        timerReset_.Armar(plazo);
        const bool marcado = port_->TXCadena(QStringLiteral("ATD") + numero + QStringLiteral(";\r"));
        Esperar(500);
        port_->Respuesta().Limpiar();
        LeerPuerto();
        // An "OK" at once is the modem taking the dial: the wait below looks
        // for the call's outcome. With the connected line shown ("AT+COLP=1")
        // most modems say nothing until the phone is answered, and a phone
        // that rings out says nothing at all.
        if (port_->cad() == QLatin1String("OK"))
            port_->Respuesta().Limpiar();
        timerReset_.Armar(plazo);
        RefrescarDetalle();
        QString respuesta;
        // The network reported the phone ringing ("+CLCC" alerting): the
        // call reached it, whatever ends the wait afterwards.
        bool sonando = false;
        for (;;) {
            const QString cad = port_->cad();
            if (!cad.isEmpty()) {
                if (cad == QLatin1String("OK") || mcFinLlamada(cad)) {
                    respuesta = cad;
                    break;
                }
                const int estadoLlamada = mcEstadoLlamadaSaliente(cad);
                if (estadoLlamada == 0) {
                    // Reported active: the phone was answered.
                    respuesta = QStringLiteral("OK");
                    break;
                }
                if (estadoLlamada == 3)
                    sonando = true;
                // Connected-line and call-state lines, and unsolicited lines
                // of other matters, do not end the wait.
                port_->Respuesta().Limpiar();
            }
            if (timerReset_.Vencido() || !timerReset_.Activo() || !port_->PuertoAbierto() || ParadaOrdenada())
                break;
            Esperar(100);
            LeerPuerto();
        }
        // The phone rang for the whole time: nothing but the time-out ended
        // the wait, and no error came back.
        const bool vencido = respuesta.isEmpty() && timerReset_.Vencido() && port_->PuertoAbierto();
        timerReset_.Parar();
        port_->Colgar();
        // A stop order cut the wait before anything told how the call went.
        bool cortada = respuesta.isEmpty() && !sonando && !vencido && ParadaOrdenada();
        // A wait that ended in silence is a phone that rang out only when
        // the modem still answers: a modem that hung after the dial takes
        // "ATD" as well and says nothing either, and the phone never rang.
        bool vivo = true;
        if (respuesta.isEmpty() && !cortada) {
            LeerPuerto();
            port_->Respuesta().Limpiar();
            vivo = EnviaComandoAT(QStringLiteral("AT"), QStringLiteral("OK"), 1000);
            if (!vivo && ParadaOrdenada())
                cortada = true;
        }
        static const char* const entregadas[] = {"NO ANSWER", "OK", "CONNECT", "BUSY", "NO CARRIER"};
        resultado = (vencido && marcado && vivo) || sonando;
        for (const char* r : entregadas)
            if (respuesta == QLatin1String(r))
                resultado = true;
        if (cortada && !resultado && parada)
            *parada = true;
        perdido = !vivo && !cortada;
        EscribirDebug(QStringLiteral("Aviso de llamada al %1: %2").arg(t, respuesta.isEmpty() ? QStringLiteral("sin respuesta") : respuesta)
                      + (resultado ? QStringLiteral(" (entregado)")
                                   : (cortada ? QStringLiteral(" (interrumpido)") : QStringLiteral(" (fallido)")))
                      + (perdido ? QStringLiteral(": el terminal no contesta, se busca de nuevo.") : QString()));
    } catch (...) {
        resultado = false;
    }
    timerReset_.Parar();
    RefrescarDetalle();
    Esperar(100);
    LeerPuerto();
    SetIcono(2);
    FijarEstado(EstadoTerminal::Reposo);
    // A modem that no longer answers is searched for again, as after any
    // silence, and the state machine resets it.
    if (perdido)
        FijarEstado(EstadoTerminal::Buscando);
    return resultado;
}

// ---------------------------------------------------------------------------
// Download rows of a phone, end-of-alert and information messages

void TModem::BorrarDescargasTelefono()
{
    QSqlDatabase db = DATA();
    if (!db.isOpen())
        return;
    for (int intento = 0; intento < 3; ++intento) {
        if (intento > 0)
            Esperar(100);
        if (ModificarFilasCola(db, QStringLiteral("delete from br_queue where tel = ? and type = ?"),
                         {telefono_, TipoAviso::Descarga})
            > 0) {
            cola_modificada = true;
            PedirAVentana(PeticionVentana::ActColas);
            return;
        }
    }
}

namespace {
ContextoContacto mcContextoTerminal(QSqlDatabase db, const QString& numeroSIM)
{
    ContextoContacto c;
    c.db = db;
    c.eventos.terminal = numeroSIM;
    c.cola.pausaMs = 50;
    c.cola.alertarFalloEmail = false;
    return c;
}
}  // namespace

void TModem::EnviarAvisoFinAlerta(int servicio, const QString& mensaje, int limite)
{
    QSqlDatabase db = DATA();
    if (!db.isOpen() || servicio <= 0)
        return;
    central::EnviarAvisoFinAlerta(mcContextoTerminal(db, numeroSIM_), servicio, mensaje, limite);
    PedirAVentana(PeticionVentana::ActColas);
    PedirAVentana(PeticionVentana::ActEventos);
}

void TModem::EnviarAvisoInfo(int servicio, const QString& mensaje, bool primerContacto)
{
    QSqlDatabase db = DATA();
    if (!db.isOpen() || servicio <= 0)
        return;
    central::EnviarAvisoInfo(mcContextoTerminal(db, numeroSIM_), servicio, mensaje, primerContacto);
    PedirAVentana(PeticionVentana::ActColas);
    PedirAVentana(PeticionVentana::ActEventos);
}

}  // namespace central
