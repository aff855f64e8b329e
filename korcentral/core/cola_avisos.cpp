#include "korcentral/core/cola_avisos.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/red.h"
#include "shared/tiempo.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QJsonParseError>
#include <QSet>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The same SMS whichever way it leaves.
    const QString sms = TextoSMSMantenimiento(mensaje, copia);
    const QString textoCola = copia.encolarSinTerminal ? sms : QString();
    // Behind an SMS to the same phone that is held, never ahead of it.
    if (!textoCola.isEmpty() && HaySMSRetenido(destino))
        return false;
    // While the daily limit holds no SMS leaves at once (every terminal
    // would refuse it); the queued one waits for the limit to clear, like
    // every other SMS. The terminal's own copy needs no database: it goes
    // by the console's flag.
    const bool limite = limite_sms_alcanzado || (copia.encolarSinTerminal && LimiteSMSAlcanzadoEn(db));
    if (!limite && s.smsInmediato && s.smsInmediato(destino, sms, textoCola))
        return true;
    return textoCola.isEmpty() || NuevoAvisoCola(db, 0, destino, textoCola, TipoAviso::SMS, cola);
}

}  // namespace

int ModificarFilasCola(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db, sql, valores);
    const int n = q.numRowsAffected();
    q.finish();
    t.confirmar();
    return n;
}

bool NuevoAvisoCola(QSqlDatabase db, int servicio, const QString& tel, const QString& mensaje, int tipo, const CopiaCola& c)
{
    if (tel.trimmed().isEmpty() || (tipo != TipoAviso::SMS && tipo != TipoAviso::Llamada))
        return false;
    // An alert that does not reach the queue is never lost without a word.
    const auto anotarFallo = [&](const QString& motivo) {
        if (!c.anotarFallo)
            return;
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

namespace {

// The run's registration, beat and watch: any thread may claim first, the
// window beats and watches.
QMutex colaMutexEjecucion;
// The databases (as colaIdentidadBD names them) this run is registered in:
// one in the program, several in a test process.
QSet<QString> colaBasesRegistradas;
QElapsedTimer colaUltimoLatido;
// The beat counter this run writes: it only grows while the process lives.
qint64 colaLatidos = 0;

QString colaIdentidadBD(QSqlDatabase db);
void colaAsegurarCerrojo(const QString& base);
void colaSoltarCerrojoSiVacio();

QString colaEquipo()
{
    static const QString equipo = NombreEquipoRed().left(60);
    return equipo;
}

qint64 colaRelojMs()
{
    static QElapsedTimer reloj;
    static QMutex m;
    QMutexLocker l(&m);
    if (!reloj.isValid())
        reloj.start();
    return reloj.elapsed();
}

void colaEscribirEjecucion(QSqlDatabase db)
{
    ModificarFilasCola(db, QStringLiteral("update or insert into br_runs (id, computer, pid, alive, beat) values (?, ?, ?, current_timestamp, ?) "
                                          "matching (id)"),
                       {EjecucionActual(), colaEquipo(), static_cast<qint64>(::getpid()), ++colaLatidos});
}

// What this reader has seen of another run: its beat and since when (on this
// process's monotonic clock) it has not changed, or since when a run that
// holds claims has had no row.
struct colaVista {
    qint64 latido = 0;
    bool presente = false;
    qint64 desdeMs = 0;
};

// Frees the claims of a run judged gone and deletes its row, in one step;
// `latido` (when the row was seen) makes sure it did not beat meanwhile.
// False when the run showed signs of life after all.
bool colaDarPorTerminada(QSqlDatabase db, qint64 run, const colaVista& v)
{
    Transaccion t(db);
    if (v.presente) {
        QSqlQuery q = Ejecutar(db, QStringLiteral("delete from br_runs where id = ? and beat = ?"), {run, v.latido});
        const int n = q.numRowsAffected();
        q.finish();
        if (n != 1)
            return false;
        // A row its peer accepted (marked so) went: it is deleted, never
        // sent again.
        ModificarFilasCola(db, QStringLiteral("delete from br_queue where busy = 'T' and run = ? and sent = 'T'"), {run});
        ModificarFilasCola(db, QStringLiteral("update br_queue set busy = 'F', terminal = null, holder = null, run = null "
                                              "where busy = 'T' and run = ?"),
                           {run});
    } else {
        ModificarFilasCola(db, QStringLiteral("update br_queue set busy = 'F', terminal = null, holder = null, run = null "
                                              "where busy = 'T' and run = ? and not exists (select 1 from br_runs e where e.id = ?)"),
                           {run, run});
    }
    t.confirmar();
    cola_modificada = true;
    return true;
}

}  // namespace

qint64 EjecucionActual()
{
    // Random rather than from a generator: a restore puts generators back,
    // and a running program's id must not be handed out again.
    static const qint64 id = [] {
        qint64 v = 0;
        while (v <= 0)
            v = static_cast<qint64>(QRandomGenerator::system()->generate64() >> 1);
        return v;
    }();
    return id;
}

bool RegistrarEjecucion(QSqlDatabase db)
{
    QMutexLocker l(&colaMutexEjecucion);
    if (!db.isOpen())
        return false;
    try {
        // The computer's name is only shown: two computers may share one.
        // Which runs are gone is told by their beat (VigilarEjecuciones) or,
        // on this computer, by their lock file (the start's clean-up).
        const QString base = colaIdentidadBD(db);
        colaAsegurarCerrojo(base);
        colaEscribirEjecucion(db);
        colaBasesRegistradas.insert(base);
        colaUltimoLatido.start();
        return true;
    } catch (const std::exception& e) {
        AnotarRegistroErrores(QStringLiteral("Error al registrar la ejecución del programa en la base de datos:\r")
                              + QString::fromUtf8(e.what()));
        return false;
    }
}

namespace {

// The terminals' threads running now, by number, and the numbers whose
// last thread ended without giving its claims back.
QMutex colaMutexTerminales;
QHash<int, int> colaTerminalesEnMarcha;
QSet<int> colaTerminalesSinLiberar;

}  // namespace

void TerminalEnMarcha(int terminal)
{
    QMutexLocker l(&colaMutexTerminales);
    ++colaTerminalesEnMarcha[terminal];
}

void TerminalTerminado(int terminal, bool reclamosLiberados)
{
    QMutexLocker l(&colaMutexTerminales);
    if (--colaTerminalesEnMarcha[terminal] <= 0)
        colaTerminalesEnMarcha.remove(terminal);
    if (reclamosLiberados)
        colaTerminalesSinLiberar.remove(terminal);
    else
        colaTerminalesSinLiberar.insert(terminal);
}

void LiberarReclamosTerminalesIdos(QSqlDatabase db)
{
    {
        QMutexLocker l(&colaMutexTerminales);
        if (colaTerminalesSinLiberar.isEmpty())
            return;
    }
    if (!db.isOpen())
        return;
    // A row whose message left is deleted before its claim could be freed.
    if (!SaldarEntregadosRetenidos(db))
        return;
    // Held until the commit: a terminal of one of these numbers that starts
    // meanwhile waits for it, so a row it claims is never freed under it.
    QMutexLocker l(&colaMutexTerminales);
    QList<int> idos;
    for (int terminal : std::as_const(colaTerminalesSinLiberar))
        if (!colaTerminalesEnMarcha.contains(terminal))
            idos << terminal;
    if (idos.isEmpty())
        return;
    try {
        Transaccion t(db);
        int n = 0;
        for (int terminal : idos)
            n += ModificarFilasCola(db, QStringLiteral("update br_queue set busy = 'F', terminal = null, holder = null, run = null "
                                                       "where busy = 'T' and run = ? and terminal = ? and sent is distinct from 'T'"),
                                    {EjecucionActual(), terminal});
        t.confirmar();
        for (int terminal : idos)
            colaTerminalesSinLiberar.remove(terminal);
        if (n > 0)
            cola_modificada = true;
    } catch (const std::exception&) {
        // The link went again: the next beat tries again.
    }
}

void LatidoEjecucion(QSqlDatabase db)
{
    // The event rows the store keeps go as soon as the database takes them.
    EscribirEventosRetenidos(db);
    {
        QMutexLocker l(&colaMutexEjecucion);
        if (!db.isOpen() || !colaBasesRegistradas.contains(colaIdentidadBD(db)))
            return;
        if (colaUltimoLatido.isValid() && colaUltimoLatido.elapsed() < kSegundosLatidoEjecucion * 1000LL)
            return;
        try {
            colaEscribirEjecucion(db);
            colaUltimoLatido.start();
        } catch (const std::exception&) {
            // The link is down: the next tick tries again, well within the
            // time a run counts as alive.
            return;
        }
    }
    VigilarEjecuciones(db);
}

namespace {

// The counted beats after which a run that stood still is gone: as long as
// kSegundosEjecucionViva of the counting reader's beats, and one more (its
// first beat after a registration may come early).
constexpr int kLatidosEjecucionParada = kSegundosEjecucionViva / kSegundosLatidoEjecucion + 1;

// One reader's memory of the others (one in the program; tests play
// several).
struct colaMemoria {
    QHash<qint64, colaVista> vistas;
    qint64 ultimaMs = -1;
};
QHash<qint64, colaMemoria> colaMemorias;

struct colaFilaRun {
    qint64 latido = 0;
    QVariant visto;     // seenbeat
    int quieto = 0;     // still
    QVariant vigia;     // watcher
    QVariant latidoVigia;
};

QList<qint64> colaVigilar(QSqlDatabase db, qint64 yo, qint64 ahoraMs)
{
    QList<qint64> terminadas;
    if (!db.isOpen())
        return terminadas;
    colaMemoria& memoria = colaMemorias[yo];
    const qint64 plazoMs = kSegundosEjecucionViva * 1000LL;
    try {
        QHash<qint64, colaFilaRun> filas;   // every run but this one
        QVariant miLatido;                  // this run's beat as the database keeps it
        {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select id, beat, seenbeat, still, watcher, watchbeat from br_runs"));
            while (Siguiente(q)) {
                const qint64 id = q.value(0).toLongLong();
                if (id == yo) {
                    miLatido = q.value(1);
                    continue;
                }
                filas.insert(id, colaFilaRun{q.value(1).toLongLong(), q.value(2), q.value(3).toInt(), q.value(4), q.value(5)});
            }
        }
        QSet<qint64> sinFila;
        {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select distinct run from br_queue where busy = 'T' and run is not null and run <> ? "
                                                      "and not exists (select 1 from br_runs e where e.id = br_queue.run)"),
                                   {yo});
            while (Siguiente(q))
                sinFila.insert(q.value(0).toLongLong());
        }
        // A reader that could not look for a while (its own link was down,
        // and so perhaps everybody's) cannot tell who beat meanwhile: its
        // watch starts again now.
        const bool hueco = memoria.ultimaMs >= 0 && ahoraMs - memoria.ultimaMs > 2LL * kSegundosLatidoEjecucion * 1000LL;
        memoria.ultimaMs = ahoraMs;
        QHash<qint64, colaVista> vistas;
        // A row that comes back, or a beat that changed, is a sign of life.
        for (auto it = filas.cbegin(); it != filas.cend(); ++it) {
            colaVista v = memoria.vistas.value(it.key(), colaVista{it.value().latido, true, ahoraMs});
            if (!v.presente || v.latido != it.value().latido || hueco)
                v = colaVista{it.value().latido, true, ahoraMs};
            vistas.insert(it.key(), v);
        }
        // A claim of a run without a row (a restore emptied the table) counts
        // as alive until the same time has passed since its last sign of
        // life: a live run's next beat writes its row again.
        for (qint64 run : sinFila) {
            colaVista v = memoria.vistas.value(run, colaVista{0, false, ahoraMs});
            v.presente = false;
            if (hueco)
                v.desdeMs = ahoraMs;
            vistas.insert(run, v);
        }
        memoria.vistas = vistas;

        // What every reader saw is kept in the row: one reader at a time
        // counts the beats (its own) that the run stood still, so a run is
        // judged also when no reader lives as long as the time it takes.
        // Another reader takes the count over once the counting one is gone
        // (no row) or seen stopped here for a few beats; each write is
        // conditional on the row as read, so two readers never count twice.
        QSet<qint64> paradas;
        // A write that meets another's (the run beating, another reader)
        // leaves that row to the next look.
        const auto escribir = [&](const QString& sql, const QVariantList& valores) {
            try {
                return ModificarFilasCola(db, sql, valores);
            } catch (const ErrorBaseDatos&) {
                if (!db.isOpen())
                    throw;
                return 0;
            }
        };
        const qint64 vigiaParadoMs = 3LL * kSegundosLatidoEjecucion * 1000LL;
        for (auto it = filas.cbegin(); it != filas.cend() && miLatido.isValid(); ++it) {
            const colaFilaRun& f = it.value();
            const qint64 mio = miLatido.toLongLong();
            const QString donde = QStringLiteral(" where id = ? and beat = ? and seenbeat is not distinct from ? "
                                                 "and coalesce(still, 0) = ? and watcher is not distinct from ? "
                                                 "and watchbeat is not distinct from ?");
            const QVariantList comoEstaba{it.key(), f.latido, f.visto, f.quieto, f.vigia, f.latidoVigia};
            if (f.visto.isNull() || f.visto.toLongLong() != f.latido) {
                escribir(QStringLiteral("update br_runs set seenbeat = ?, still = 0, watcher = ?, watchbeat = ?") + donde,
                                   QVariantList{f.latido, yo, mio} + comoEstaba);
                continue;
            }
            const qint64 vigia = f.vigia.isNull() ? 0 : f.vigia.toLongLong();
            if (vigia == yo) {
                if (f.latidoVigia.isNull() || mio > f.latidoVigia.toLongLong()) {
                    if (escribir(QStringLiteral("update br_runs set still = ?, watchbeat = ?") + donde,
                                           QVariantList{f.quieto + 1, mio} + comoEstaba)
                            == 1
                        && f.quieto + 1 >= kLatidosEjecucionParada)
                        paradas.insert(it.key());
                }
                continue;
            }
            const bool vigiaIdo = vigia == 0 || vigia == it.key() || (!filas.contains(vigia) && vigia != yo);
            const bool vigiaParado = filas.contains(vigia) && vistas.contains(vigia)
                                     && ahoraMs - vistas.value(vigia).desdeMs >= vigiaParadoMs;
            if (vigiaIdo || vigiaParado) {
                escribir(QStringLiteral("update br_runs set watcher = ?, watchbeat = ?") + donde,
                                   QVariantList{yo, mio} + comoEstaba);
            }
        }

        for (auto it = vistas.cbegin(); it != vistas.cend(); ++it) {
            if (ahoraMs - it.value().desdeMs < plazoMs && !paradas.contains(it.key()))
                continue;
            if (colaDarPorTerminada(db, it.key(), it.value()))
                terminadas << it.key();
            memoria.vistas.remove(it.key());
        }
    } catch (const std::exception&) {
        // The link is down: the watch goes on at the next beat.
    }
    return terminadas;
}

}  // namespace

QList<qint64> VigilarEjecuciones(QSqlDatabase db, qint64 ahoraMs)
{
    QMutexLocker l(&colaMutexEjecucion);
    return colaVigilar(db, EjecucionActual(), ahoraMs < 0 ? colaRelojMs() : ahoraMs);
}

QList<qint64> VigilarEjecucionesComo(QSqlDatabase db, qint64 vigilante, qint64 ahoraMs, bool olvidar)
{
    QMutexLocker l(&colaMutexEjecucion);
    if (olvidar)
        colaMemorias.remove(vigilante);
    return colaVigilar(db, vigilante, ahoraMs);
}

void TerminarEjecucion(QSqlDatabase db, bool conservar)
{
    QMutexLocker l(&colaMutexEjecucion);
    if (conservar || !db.isOpen() || !colaBasesRegistradas.contains(colaIdentidadBD(db)))
        return;
    try {
        // The row and the claims go together: a claim never outlives its
        // run's row but by a restore.
        Transaccion t(db);
        ModificarFilasCola(db, QStringLiteral("update br_queue set busy = 'F', terminal = null, holder = null, run = null "
                                              "where busy = 'T' and run = ?"),
                           {EjecucionActual()});
        ModificarFilasCola(db, QStringLiteral("delete from br_runs where id = ?"), {EjecucionActual()});
        t.confirmar();
        colaBasesRegistradas.remove(colaIdentidadBD(db));
        colaSoltarCerrojoSiVacio();
    } catch (const std::exception& e) {
        AnotarRegistroErrores(QStringLiteral("Error al cerrar la ejecución del programa en la base de datos:\r")
                              + QString::fromUtf8(e.what()));
    }
}

// ---- The local store ---------------------------------------------------------

namespace {

struct colaSMSGuardado {
    QString tel;
    QString texto;
    bool anotado = false;    // its wait for the link is in the log
    qint64 proximo = 0;      // its next try (monotonic ms); 0 at once
    int pausa = 0;           // ms before the try after a failing one
    quint64 numero = 0;      // which one it is, within this process
};

// An event row for the database (a recovery of the data link, a problem of
// a store, an alert given up) that waits for a connection that takes it.
struct colaEventoGuardado {
    int tipo = 0;
    QString texto;
    quint64 numero = 0;
    QString origen;   // the event's phone, when it has one
};

std::atomic<quint64> colaNumeroSMS{0};

struct colaAlmacen {
    QMutex m;
    QList<qint64> entregados;
    QList<colaSMSGuardado> sms;
    QList<colaEventoGuardado> eventos;
    QString perdida;         // a loss of the data link, its recovery not told yet
    bool perdidaContada = false;   // the loss itself was told
    QString base;            // the database the rows belong to
    qint64 serie = 0;        // which writing of the store it is
    bool avisadoEscritura = false;
    bool escrito = true;     // the files hold what memory holds
    bool escribiendoEventos = false;
    bool vacio() const { return entregados.isEmpty() && sms.isEmpty() && eventos.isEmpty() && perdida.isEmpty(); }
};

colaAlmacen& colaLocal()
{
    static colaAlmacen a;
    return a;
}

std::atomic<int> colaCuentaRetenidos{0};
std::atomic<int> colaCuentaEventos{0};

QMutex colaMutexBase;
QString colaBaseFijada;
std::function<void(const QString&)> colaAvisoAlmacen;

QString colaCarpetaAlmacen()
{
    QString d = dir_temp.isEmpty() ? QDir::tempPath() : dir_temp;
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

const QString colaPrefijoAlmacen = QStringLiteral("korcentral_retenidos_");
const QString colaPrefijoCerrojo = QStringLiteral("korcentral_ejecucion_");
constexpr int colaFormatoAlmacen = 3;

// The store is kept twice, each copy replaced whole: a copy damaged later
// (cut, overwritten) leaves the other.
QString colaFicheroAlmacen(qint64 run, int copia = 0)
{
    return colaCarpetaAlmacen() + colaPrefijoAlmacen + QString::number(run)
           + (copia == 0 ? QStringLiteral(".json") : QStringLiteral(".copia.json"));
}

QString colaFicheroCerrojo(qint64 run)
{
    return colaCarpetaAlmacen() + colaPrefijoCerrojo + QString::number(run) + QStringLiteral(".lock");
}

QString colaErrno(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Makes what was done to the folder's entries (a rename, a removal) last
// through a power cut. False with the reason.
bool colaSincronizarCarpeta(QString* motivo = nullptr)
{
    const int dir = ::open(QFile::encodeName(colaCarpetaAlmacen()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        if (motivo)
            *motivo = colaErrno(errno);
        return false;
    }
    const bool ok = ::fsync(dir) == 0 || errno == EINVAL;
    const int e = errno;
    ::close(dir);
    if (!ok && motivo)
        *motivo = colaErrno(e);
    return ok;
}

// A problem of a store, told where the operator looks: the error log,
// standard error, the window, and an event row kept for the database (the
// store's lock held; the receiver only posts).
void colaContarProblema(colaAlmacen& a, const QString& texto, bool evento = true)
{
    AnotarRegistroErrores(texto);
    QString linea = texto;
    linea.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s\n", linea.toLocal8Bit().constData());
    std::fflush(stderr);
    std::function<void(const QString&)> aviso;
    {
        QMutexLocker l(&colaMutexBase);
        aviso = colaAvisoAlmacen;
    }
    if (aviso)
        aviso(texto);
    if (evento && !modo_supervisor) {
        a.eventos.append(colaEventoGuardado{TipoEvento::FalloTecnico, texto, ++colaNumeroSMS, QString()});
        colaCuentaEventos = int(a.eventos.size());
    }
}

// The database a connection works on (IdentidadBaseDatos of its connection
// string, open or not); the run's when it names none. Asked once per
// spelling: telling this computer's names may look at its interfaces.
QString colaIdentidadBD(QSqlDatabase db)
{
    const QString escrita = db.isValid() ? db.databaseName().trimmed() : QString();
    if (escrita.isEmpty())
        return BaseDatosAlmacen();
    static QMutex m;
    static QHash<QString, QString> conocidas;
    {
        QMutexLocker l(&m);
        const auto it = conocidas.constFind(escrita);
        if (it != conocidas.cend())
            return it.value();
    }
    const QString identidad = IdentidadBaseDatos(escrita);
    QMutexLocker l(&m);
    conocidas.insert(escrita, identidad);
    return identidad;
}

// The store takes the database of what it is given while it keeps nothing;
// once it keeps something it stays that database's. False when it keeps
// another database's.
bool colaAdoptarBase(colaAlmacen& a, const QString& base)
{
    if (base.isEmpty())
        return a.base.isEmpty() || !a.vacio();
    if (a.base == base)
        return true;
    if (a.vacio() || a.base.isEmpty()) {
        a.base = base;
        return true;
    }
    return false;
}

// The lock file of this run in the store's folder, held (flock) while the
// process lives: the kernel lets it go when the process ends however it
// ends, so a start here tells a run that is gone from one that runs without
// trusting a process id that may have been handed out again. It names the
// databases the run worked on, one a line (a start leaves another
// database's runs alone). Its write permission says whether the store holds
// all that memory held: taking it away needs no room on a full disk.
struct colaCerrojo {
    int fd = -1;
    QSet<QString> bases;
};
QMutex colaMutexCerrojos;
QHash<QString, colaCerrojo> colaCerrojos;   // folder -> its lock

int colaCerrojoActual()
{
    QMutexLocker l(&colaMutexCerrojos);
    return colaCerrojos.value(colaCarpetaAlmacen()).fd;
}

void colaAsegurarCerrojo(const QString& base)
{
    QMutexLocker l(&colaMutexCerrojos);
    const QString carpeta = colaCarpetaAlmacen();
    const QByteArray ruta = QFile::encodeName(colaFicheroCerrojo(EjecucionActual()));
    auto it = colaCerrojos.find(carpeta);
    if (it == colaCerrojos.end()) {
        const int fd = ::open(ruta.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            if (fd >= 0)
                ::close(fd);
            // Without it a start here cannot tell this run has ended: its
            // claims then wait for its beat to stop being seen.
            AnotarRegistroErrores(QStringLiteral("No se puede crear el fichero de ejecución %1: %2")
                                      .arg(QFile::decodeName(ruta), colaErrno(e)));
            colaCerrojos.insert(carpeta, colaCerrojo{});
            return;
        }
        it = colaCerrojos.insert(carpeta, colaCerrojo{fd, {}});
        colaSincronizarCarpeta();
    }
    if (it->fd < 0 || base.isEmpty() || it->bases.contains(base))
        return;
    // Named before anything of that database is kept or claimed.
    const QByteArray linea = base.toUtf8() + '\n';
    if (::lseek(it->fd, 0, SEEK_END) >= 0 && ::write(it->fd, linea.constData(), size_t(linea.size())) == linea.size()
        && ::fsync(it->fd) == 0)
        it->bases.insert(base);
}

// The databases a lock file names.
QSet<QString> colaBasesCerrojo(int fd)
{
    QByteArray datos;
    char trozo[4096];
    off_t pos = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, trozo, sizeof trozo, pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        datos.append(trozo, n);
        pos += n;
    }
    QSet<QString> r;
    for (const QByteArray& l : datos.split('\n'))
        if (!l.trimmed().isEmpty())
            r.insert(QString::fromUtf8(l.trimmed()));
    return r;
}

// At a clean end with nothing kept, the lock file goes: nothing is left for
// a start to look at.
void colaSoltarCerrojoSiVacio()
{
    colaAlmacen& a = colaLocal();
    QMutexLocker la(&a.m);
    if (!a.vacio())
        return;
    QMutexLocker l(&colaMutexCerrojos);
    const QString carpeta = colaCarpetaAlmacen();
    const colaCerrojo c = colaCerrojos.value(carpeta);
    if (c.fd < 0)
        return;
    ::unlink(QFile::encodeName(colaFicheroCerrojo(EjecucionActual())).constData());
    colaSincronizarCarpeta();
    ::close(c.fd);
    colaCerrojos.remove(carpeta);
}

void colaMarcarAlmacenEntero(bool entero)
{
    const int fd = colaCerrojoActual();
    if (fd >= 0)
        ::fchmod(fd, entero ? 0600 : 0400);
}

// Replaces a file whole: a crash or a full disk leaves the old content or
// the new, never a part.
bool colaEscribirFichero(const QString& ruta, const QByteArray& datos, QString* motivo)
{
    const QByteArray destino = QFile::encodeName(ruta);
    const QByteArray temporal = destino + ".tmp";
    const auto fallo = [&](int fd) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporal.constData());
        *motivo = colaErrno(e);
        return false;
    };
    const int fd = ::open(temporal.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fallo(-1);
    qint64 hecho = 0;
    while (hecho < datos.size()) {
        const ssize_t n = ::write(fd, datos.constData() + hecho, static_cast<size_t>(datos.size() - hecho));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fallo(fd);
        hecho += n;
    }
    if (::fsync(fd) != 0)
        return fallo(fd);
    if (::close(fd) != 0)
        return fallo(-1);
    if (::rename(temporal.constData(), destino.constData()) != 0)
        return fallo(-1);
    return colaSincronizarCarpeta(motivo);
}

// What one copy of a store holds, once checked whole.
struct colaLectura {
    bool entera = false;
    QString motivo;          // why not
    qint64 serie = 0;
    QString base;
    QList<qint64> entregados;
    QList<colaSMSGuardado> sms;
    QList<colaEventoGuardado> eventos;
    QString perdida;
    bool perdidaContada = false;
};

colaLectura colaLeerCopia(const QString& ruta, qint64 run)
{
    colaLectura r;
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) {
        r.motivo = f.errorString();
        return r;
    }
    const QByteArray datos = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        r.motivo = f.errorString();
        return r;
    }
    if (datos.isEmpty()) {
        r.motivo = QStringLiteral("fichero vacío");
        return r;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(datos, &error);
    if (error.error != QJsonParseError::NoError) {
        r.motivo = QStringLiteral("no es JSON completo (%1 en la posición %2)").arg(error.errorString()).arg(error.offset);
        return r;
    }
    const QJsonObject o = doc.object();
    const auto malo = [&](const QString& que) {
        r.motivo = QStringLiteral("contenido inesperado (%1)").arg(que);
        return r;
    };
    if (!doc.isObject() || o.value(QStringLiteral("formato")).toInt() != colaFormatoAlmacen)
        return malo(QStringLiteral("formato"));
    if (o.value(QStringLiteral("ejecucion")).toString() != QString::number(run))
        return malo(QStringLiteral("ejecución"));
    if (!o.value(QStringLiteral("base")).isString() || !o.value(QStringLiteral("serie")).isDouble()
        || !o.value(QStringLiteral("entregados")).isArray() || !o.value(QStringLiteral("sms")).isArray()
        || !o.value(QStringLiteral("eventos")).isArray() || !o.value(QStringLiteral("perdida")).isString()
        || !o.value(QStringLiteral("perdidaContada")).isBool())
        return malo(QStringLiteral("campos"));
    // A store of no database is nobody's to take.
    r.base = o.value(QStringLiteral("base")).toString();
    if (r.base.trimmed().isEmpty())
        return malo(QStringLiteral("base de datos"));
    r.serie = o.value(QStringLiteral("serie")).toInteger();
    r.perdida = o.value(QStringLiteral("perdida")).toString();
    r.perdidaContada = o.value(QStringLiteral("perdidaContada")).toBool();
    for (const QJsonValue& v : o.value(QStringLiteral("entregados")).toArray()) {
        bool ok = false;
        const qint64 id = v.toString().toLongLong(&ok);
        if (!ok || id <= 0)
            return malo(QStringLiteral("entregados"));
        r.entregados << id;
    }
    for (const QJsonValue& v : o.value(QStringLiteral("sms")).toArray()) {
        const QJsonObject x = v.toObject();
        if (!v.isObject() || !x.value(QStringLiteral("tel")).isString() || !x.value(QStringLiteral("texto")).isString()
            || x.value(QStringLiteral("tel")).toString().trimmed().isEmpty())
            return malo(QStringLiteral("sms"));
        r.sms.append(colaSMSGuardado{x.value(QStringLiteral("tel")).toString(), x.value(QStringLiteral("texto")).toString()});
    }
    for (const QJsonValue& v : o.value(QStringLiteral("eventos")).toArray()) {
        const QJsonObject x = v.toObject();
        if (!v.isObject() || !x.value(QStringLiteral("tipo")).isDouble() || !x.value(QStringLiteral("texto")).isString()
            || !(x.value(QStringLiteral("origen")).isString() || x.value(QStringLiteral("origen")).isUndefined()))
            return malo(QStringLiteral("eventos"));
        r.eventos.append(colaEventoGuardado{x.value(QStringLiteral("tipo")).toInt(), x.value(QStringLiteral("texto")).toString(), 0,
                                            x.value(QStringLiteral("origen")).toString()});
    }
    r.entera = true;
    return r;
}

// Writes the store (lock held); with nothing kept, its files go.
void colaGuardarAlmacen(colaAlmacen& a)
{
    colaCuentaRetenidos = int(a.sms.size());
    colaCuentaEventos = int(a.eventos.size());
    if (a.base.isEmpty())
        a.base = BaseDatosAlmacen();
    colaAsegurarCerrojo(a.base);
    const QString rutas[2] = {colaFicheroAlmacen(EjecucionActual(), 0), colaFicheroAlmacen(EjecucionActual(), 1)};
    QString fallos;
    bool escrito = false;
    if (a.vacio()) {
        // Both copies go, and the folder says so before anything else
        // happens: an old copy that came back would send its SMS again.
        bool quitado = false;
        for (const QString& r : rutas) {
            QFile f(r);
            if (!f.exists())
                continue;
            if (f.remove())
                quitado = true;
            else
                fallos += QStringLiteral("\r%1: %2").arg(r, f.errorString());
        }
        QString motivo;
        if (quitado && !colaSincronizarCarpeta(&motivo))
            fallos += QStringLiteral("\r%1: %2").arg(colaCarpetaAlmacen(), motivo);
        escrito = fallos.isEmpty();
    } else if (a.base.isEmpty()) {
        fallos = QStringLiteral("\rno se sabe a qué base de datos pertenece");
    } else {
        QJsonObject o;
        o.insert(QStringLiteral("formato"), colaFormatoAlmacen);
        o.insert(QStringLiteral("ejecucion"), QString::number(EjecucionActual()));
        o.insert(QStringLiteral("pid"), static_cast<qint64>(::getpid()));
        o.insert(QStringLiteral("base"), a.base);
        o.insert(QStringLiteral("serie"), ++a.serie);
        QJsonArray e;
        for (qint64 id : a.entregados)
            e.append(QString::number(id));
        o.insert(QStringLiteral("entregados"), e);
        QJsonArray m;
        for (const colaSMSGuardado& x : a.sms)
            m.append(QJsonObject{{QStringLiteral("tel"), x.tel}, {QStringLiteral("texto"), x.texto}});
        o.insert(QStringLiteral("sms"), m);
        QJsonArray ev;
        for (const colaEventoGuardado& x : a.eventos) {
            QJsonObject j{{QStringLiteral("tipo"), x.tipo}, {QStringLiteral("texto"), x.texto}};
            if (!x.origen.isEmpty())
                j.insert(QStringLiteral("origen"), x.origen);
            ev.append(j);
        }
        o.insert(QStringLiteral("eventos"), ev);
        o.insert(QStringLiteral("perdida"), a.perdida);
        o.insert(QStringLiteral("perdidaContada"), a.perdidaContada);
        const QByteArray datos = QJsonDocument(o).toJson(QJsonDocument::Compact);
        for (const QString& r : rutas) {
            QString motivo;
            if (colaEscribirFichero(r, datos, &motivo))
                escrito = true;
            else
                fallos += QStringLiteral("\r%1: %2").arg(r, motivo);
        }
    }
    a.escrito = escrito;
    colaMarcarAlmacenEntero(a.escrito);
    if (!fallos.isEmpty() && !a.avisadoEscritura) {
        // Once until a writing succeeds again. What memory holds stays
        // there while the program runs.
        a.avisadoEscritura = true;
        colaContarProblema(a, QStringLiteral("No se puede escribir el almacén local de avisos pendientes (queda en memoria "
                                             "mientras el programa siga abierto):")
                                  + fallos);
    } else if (fallos.isEmpty() && a.avisadoEscritura) {
        a.avisadoEscritura = false;
        colaContarProblema(a, QStringLiteral("El almacén local de avisos pendientes se escribe de nuevo."), false);
    }
}

// The runs of this computer found gone whose claims the start frees (kept
// until it could).
QSet<qint64> colaTerminadasAqui;

// Takes over the stores of this computer's runs that are gone and worked on
// this database: what they kept is this run's now. Their SMS go before this
// run's own (they are older). A run whose store cannot be read whole, or
// could not record all it held, keeps its claims: they wait for its beat to
// stop being seen (VigilarEjecuciones), which takes the rule's time. The
// runs of another database, and those whose database cannot be told, are
// never taken.
void colaRecogerAlmacenes(QSqlDatabase db)
{
    const QString base = colaIdentidadBD(db);
    if (base.isEmpty())
        return;
    const QDir dir(colaCarpetaAlmacen());
    // The runs with a lock file or a store here, oldest first.
    QList<qint64> runs;
    const QStringList ficheros = dir.entryList({colaPrefijoCerrojo + QStringLiteral("*.lock"), colaPrefijoAlmacen + QStringLiteral("*.json")},
                                               QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString& nombre : ficheros) {
        const QString resto = nombre.startsWith(colaPrefijoCerrojo) ? nombre.mid(colaPrefijoCerrojo.size())
                                                                    : nombre.mid(colaPrefijoAlmacen.size());
        bool ok = false;
        const qint64 run = resto.section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
        if (ok && run > 0 && run != EjecucionActual() && !runs.contains(run))
            runs << run;
    }
    colaAlmacen& a = colaLocal();
    for (qint64 run : runs) {
        const QByteArray cerrojo = QFile::encodeName(colaFicheroCerrojo(run));
        // Without its lock file nothing here tells whether it still runs.
        const int fd = ::open(cerrojo.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;   // alive
        }
        struct stat st {};
        const bool completo = ::fstat(fd, &st) == 0 && (st.st_mode & S_IWUSR);
        const QSet<QString> basesCerrojo = colaBasesCerrojo(fd);
        colaLectura lecturas[2];
        bool existe[2] = {false, false};
        colaLectura mejor;
        for (int copia = 0; copia < 2; ++copia) {
            const QString ruta = colaFicheroAlmacen(run, copia);
            existe[copia] = QFile::exists(ruta);
            if (!existe[copia])
                continue;
            lecturas[copia] = colaLeerCopia(ruta, run);
            if (lecturas[copia].entera && (!mejor.entera || lecturas[copia].serie > mejor.serie))
                mejor = lecturas[copia];
        }
        const bool hayCopias = existe[0] || existe[1];
        // Whose it is: a whole copy says it; without one, the lock file.
        const bool desconocida = !mejor.entera && basesCerrojo.isEmpty();
        const bool nuestra = mejor.entera ? mejor.base == base : basesCerrojo.contains(base);
        if (!nuestra && !desconocida) {
            // Another database's: its start there takes it.
            ::close(fd);
            continue;
        }
        QMutexLocker l(&a.m);
        if (mejor.entera && !colaAdoptarBase(a, base)) {
            // This process keeps another database's (a test's several):
            // the dead run waits for a start that keeps nothing else.
            ::close(fd);
            continue;
        }
        for (int copia = 0; copia < 2; ++copia) {
            if (!existe[copia] || lecturas[copia].entera)
                continue;
            // Kept for whoever wants to look at it, under a name no start
            // reads again.
            const QString ruta = colaFicheroAlmacen(run, copia);
            const QString aparte = ruta + QStringLiteral(".danado");
            QFile::remove(aparte);
            QFile::rename(ruta, aparte);
            colaContarProblema(a, QStringLiteral("Almacén local de avisos pendientes ilegible %1 (%2); se conserva como %3.")
                                      .arg(ruta, lecturas[copia].motivo, aparte));
        }
        if (hayCopias && !mejor.entera)
            colaContarProblema(a, QStringLiteral("El almacén local de avisos pendientes de la ejecución %1 está dañado en sus dos "
                                                 "copias: se han perdido los SMS de mantenimiento que retenía y la recuperación de "
                                                 "la conexión de datos que tuviera por avisar%2.")
                                      .arg(run)
                                      .arg(desconocida ? QStringLiteral(" (no se sabe de qué base de datos era)") : QString()));
        const bool entero = completo && (!hayCopias || mejor.entera);
        if (mejor.entera) {
            // Kept in this run's store before the dead run's files go.
            for (colaSMSGuardado& x : mejor.sms)
                x.numero = ++colaNumeroSMS;
            for (colaEventoGuardado& x : mejor.eventos)
                x.numero = ++colaNumeroSMS;
            a.entregados = mejor.entregados + a.entregados;
            a.sms = mejor.sms + a.sms;
            a.eventos = mejor.eventos + a.eventos;
            if (a.perdida.isEmpty()) {
                a.perdida = mejor.perdida;
                a.perdidaContada = mejor.perdidaContada;
            }
            colaGuardarAlmacen(a);
        }
        if (!desconocida) {
            if (!entero)
                AnotarRegistroErrores(QStringLiteral("La ejecución %1 terminó sin que su almacén local guardara todo lo pendiente: sus "
                                                     "avisos reclamados siguen reclamados hasta que la base de datos la dé por terminada.")
                                          .arg(run));
            else
                colaTerminadasAqui.insert(run);
        }
        for (int copia = 0; copia < 2; ++copia)
            QFile::remove(colaFicheroAlmacen(run, copia));
        ::unlink(cerrojo.constData());
        colaSincronizarCarpeta();
        ::close(fd);
    }
}

}  // namespace

QString IdentidadBaseDatos(const QString& cadena)
{
    const QString t = cadena.trimmed();
    if (t.isEmpty())
        return {};
    QString servidor, fichero;
    if (FicheroDeEsteEquipo(t, servidor, fichero)) {
        const QString canonica = QFileInfo(fichero).canonicalFilePath();
        return QStringLiteral("este equipo:") + (canonica.isEmpty() ? QDir::cleanPath(fichero) : canonica);
    }
    QString host, puerto, ruta;
    if (AnalizarRutaDatos(t, host, puerto, ruta) && !host.isEmpty())
        return host.toLower() + QLatin1Char(':') + ruta;
    return t;
}

void FijarBaseDatosAlmacen(const QString& cadena)
{
    const QString base = IdentidadBaseDatos(cadena);
    QMutexLocker l(&colaMutexBase);
    colaBaseFijada = base;
}

QString BaseDatosAlmacen()
{
    {
        QMutexLocker l(&colaMutexBase);
        if (!colaBaseFijada.isEmpty())
            return colaBaseFijada;
    }
    return IdentidadBaseDatos(cadena_conexion);
}

void FijarAvisoAlmacen(std::function<void(const QString& texto)> aviso)
{
    QMutexLocker l(&colaMutexBase);
    colaAvisoAlmacen = std::move(aviso);
}

void RetenerEntregado(QSqlDatabase db, qint64 id, const QString& evento, const QString& origen)
{
    const QString base = colaIdentidadBD(db);
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    if (a.entregados.contains(id))
        return;
    colaAdoptarBase(a, base);
    a.entregados.append(id);
    if (!evento.isEmpty() && !modo_supervisor)
        a.eventos.append(colaEventoGuardado{TipoEvento::FalloTecnico, evento, ++colaNumeroSMS, origen});
    colaGuardarAlmacen(a);
}

bool SaldarEntregadosRetenidos(QSqlDatabase db)
{
    // The statements run without the store's lock: a thread that waits on a
    // dead link must not hold up the window asking about held SMS.
    QList<qint64> ids;
    colaAlmacen& a = colaLocal();
    {
        QMutexLocker l(&a.m);
        ids = a.entregados;
    }
    if (ids.isEmpty())
        return true;
    if (!db.isOpen())
        return false;
    for (qint64 id : ids) {
        try {
            if (ModificarFilasCola(db, QStringLiteral("delete from br_queue where id = ?"), {id}) > 0)
                cola_modificada = true;
        } catch (const std::exception&) {
            // Logged by whoever kept it; the link is still down.
            return false;
        }
        QMutexLocker l(&a.m);
        a.entregados.removeAll(id);
        colaGuardarAlmacen(a);
    }
    QMutexLocker l(&a.m);
    return a.entregados.isEmpty();
}

void AnotarPerdidaEnlace(const QString& hora)
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    if (a.perdida == hora && !a.perdidaContada)
        return;
    a.perdida = hora;
    a.perdidaContada = false;
    colaGuardarAlmacen(a);
}

void MarcarPerdidaEnlaceContada(const QString& hora)
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    if (hora.isEmpty() || a.perdida != hora || a.perdidaContada)
        return;
    a.perdidaContada = true;
    colaGuardarAlmacen(a);
}

QString PerdidaEnlaceAnotada()
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    return a.perdida;
}

bool PerdidaEnlaceContada()
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    return !a.perdida.isEmpty() && a.perdidaContada;
}

bool AlmacenLocalEscrito()
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    return a.escrito;
}

void RetenerSMSMantenimiento(QSqlDatabase db, const QString& tel, const QString& texto, bool fallido)
{
    const QString base = colaIdentidadBD(db);
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    colaAdoptarBase(a, base);
    colaSMSGuardado r{tel, texto};
    r.numero = ++colaNumeroSMS;
    if (fallido) {
        // Its writer has just failed and logged why: the next try waits.
        r.anotado = true;
        r.pausa = 2000;
        r.proximo = colaRelojMs() + r.pausa;
    }
    a.sms.append(r);
    colaGuardarAlmacen(a);
}

void ContarAvisoEnlaceEn(QSqlDatabase db, const QString& texto, const QString& hora, bool recuperacion, bool conectado)
{
    // What waits from before goes first.
    if (SMSRetenidos() > 0)
        EncolarSMSRetenidos(db, conectado);
    CopiaCola cola;
    cola.pausaMs = 0;
    const QStringList sinEnviar = AlertaMantenimiento(db, texto, {}, cola);
    const QString base = colaIdentidadBD(db);
    {
        // One writing: the phones the alert could not reach held, the
        // recovery's event kept, and the loss given up (or marked told) with
        // them, so that no crash finds the loss gone and its messages not.
        colaAlmacen& a = colaLocal();
        QMutexLocker l(&a.m);
        colaAdoptarBase(a, base);
        for (const QString& tel : sinEnviar) {
            colaSMSGuardado r{tel, TextoSMSMantenimiento(texto)};
            r.numero = ++colaNumeroSMS;
            a.sms.append(r);
        }
        if (recuperacion) {
            a.eventos.append(colaEventoGuardado{TipoEvento::Inicio, texto, ++colaNumeroSMS, QString()});
            if (a.perdida == hora) {
                a.perdida.clear();
                a.perdidaContada = false;
            }
        } else if (a.perdida == hora) {
            a.perdidaContada = true;
        }
        colaGuardarAlmacen(a);
    }
    EncolarSMSRetenidos(db, conectado);
}

void EscribirEventosRetenidos(QSqlDatabase db)
{
    if (colaCuentaEventos.load() == 0 || !db.isValid() || !db.isOpen())
        return;
    colaAlmacen& a = colaLocal();
    QList<colaEventoGuardado> lista;
    {
        QMutexLocker l(&a.m);
        if (a.escribiendoEventos)
            return;
        a.escribiendoEventos = true;
        lista = a.eventos;
    }
    // In order: the first that fails waits with those after it.
    QList<quint64> hechos;
    CopiaEscritor copia;
    copia.pausaMs = 0;
    for (const colaEventoGuardado& e : lista) {
        if (!EscribirEvento(db, 0, 0, e.tipo, e.texto, e.origen, copia))
            break;
        hechos << e.numero;
    }
    QMutexLocker l(&a.m);
    a.escribiendoEventos = false;
    if (hechos.isEmpty())
        return;
    for (int i = a.eventos.size() - 1; i >= 0; --i)
        if (hechos.contains(a.eventos[i].numero))
            a.eventos.removeAt(i);
    colaGuardarAlmacen(a);
}

void EncolarSMSRetenidos(QSqlDatabase db, bool conectado, qint64 ahora)
{
    if (ahora < 0)
        ahora = colaRelojMs();
    if (conectado)
        EscribirEventosRetenidos(db);
    colaAlmacen& a = colaLocal();
    QList<colaSMSGuardado> lista;
    {
        QMutexLocker l(&a.m);
        lista = a.sms;
    }
    if (lista.isEmpty())
        return;
    // A phone's SMS keep their order; one phone's failure holds no other.
    // The inserts run without the store's lock (other threads ask it about
    // held phones); what this pass did is written back by each SMS's number.
    QStringList detenidos;
    QList<quint64> hechos;
    QList<colaSMSGuardado> cambiados;
    for (colaSMSGuardado r : lista) {
        if (detenidos.contains(r.tel))
            continue;
        detenidos << r.tel;
        if (!conectado) {
            // Said once per SMS: it waits for the connection.
            if (!r.anotado) {
                r.anotado = true;
                AnotarRegistroErrores(QStringLiteral("Aviso de mantenimiento al %1 retenido hasta que vuelva la conexión de datos.")
                                          .arg(r.tel));
                cambiados << r;
            }
            continue;
        }
        if (ahora < r.proximo)
            continue;
        // No pause between the writer's tries (the window thread calls), and
        // its failure logged only the first time.
        CopiaCola c;
        c.pausaMs = 0;
        c.anotarFallo = r.pausa == 0;
        if (NuevoAvisoCola(db, 0, r.tel, r.texto, TipoAviso::SMS, c)) {
            hechos << r.numero;
            detenidos.removeAll(r.tel);
            continue;
        }
        r.anotado = true;
        r.pausa = r.pausa == 0 ? 2000 : qMin(r.pausa * 2, 60000);
        r.proximo = ahora + r.pausa;
        cambiados << r;
    }
    QMutexLocker l(&a.m);
    for (int i = a.sms.size() - 1; i >= 0; --i) {
        if (hechos.contains(a.sms[i].numero)) {
            a.sms.removeAt(i);
            continue;
        }
        for (const colaSMSGuardado& x : cambiados)
            if (x.numero == a.sms[i].numero)
                a.sms[i] = x;
    }
    if (!hechos.isEmpty())
        colaGuardarAlmacen(a);
}

bool HaySMSRetenido(const QString& tel)
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    for (const colaSMSGuardado& r : a.sms)
        if (r.tel == tel)
            return true;
    return false;
}

int SMSRetenidos() { return colaCuentaRetenidos.load(); }

int AvisosRetenidos() { return colaCuentaRetenidos.load() + colaCuentaEventos.load(); }

bool HayEntregadosRetenidos()
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    return !a.entregados.isEmpty();
}

QList<SMSRetenido> ListaSMSRetenidos()
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    QList<SMSRetenido> r;
    for (const colaSMSGuardado& x : a.sms)
        r.append({x.tel, x.texto});
    return r;
}

QString FicheroAlmacenLocal() { return colaFicheroAlmacen(EjecucionActual()); }

void VaciarAlmacenLocal()
{
    colaAlmacen& a = colaLocal();
    QMutexLocker l(&a.m);
    a.entregados.clear();
    a.sms.clear();
    a.eventos.clear();
    a.perdida.clear();
    a.perdidaContada = false;
    colaGuardarAlmacen(a);
    a.base.clear();
}

bool ReclamarFilaCola(QSqlDatabase db, qint64 id, int terminal, int intentos, QString* error)
{
    bool registrada = false;
    {
        QMutexLocker l(&colaMutexEjecucion);
        registrada = colaBasesRegistradas.contains(colaIdentidadBD(db));
    }
    // A claim never names a run without a row: it would count as gone.
    if (!registrada && !RegistrarEjecucion(db)) {
        if (error)
            *error = QStringLiteral("La ejecución del programa no se ha podido registrar en la base de datos.");
        return false;
    }
    try {
        return ModificarFilasCola(db,
                             QStringLiteral("update br_queue set busy = 'T', terminal = ?, attempts = ?, holder = current_connection, "
                                            "run = ? where id = ? and busy = 'F'"),
                             {terminal < 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(terminal), intentos, EjecucionActual(),
                              id})
            == 1;
    } catch (const ErrorBaseDatos& e) {
        // A concurrent claim that got there first shows up as an update
        // conflict: the row is then taken (or gone), which is no error.
        try {
            const QVariant busy = ValorUnico(db, QStringLiteral("select busy from br_queue where id = ?"), {id});
            if (!busy.isValid() || TextoBD(busy) == QLatin1String("T"))
                return false;
        } catch (const std::exception&) {
        }
        if (error)
            *error = e.texto();
        return false;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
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
    // A run judged gone has its claims freed with its row (its clean end,
    // the watch of its beat, a start on its computer): what names a run is
    // held by it, even one whose row a restore took.
    return QStringLiteral("(br_queue.run is null)");
}

QString CondicionReclamoLiberable()
{
    return QStringLiteral("(br_queue.run = ? or ") + CondicionReclamoSinDueno() + QStringLiteral(")");
}

int ReHabitilaAvisosCola(QSqlDatabase db)
{
    // A claim is held while the program run that made it is alive: another
    // program on the database (another desk) may be sending that row right
    // now, and this program's own terminals keep theirs across a
    // reconnection. A claim with no run recorded was made by an older
    // program and counts as gone; so do those of this computer's runs that
    // have ended (their lock file is free: this program killed before).
    RegistrarEjecucion(db);
    // What this computer's programs that are gone kept in their local
    // stores is settled first: a row whose message left is deleted before
    // its claim could be freed.
    colaRecogerAlmacenes(db);
    EscribirEventosRetenidos(db);
    if (!SaldarEntregadosRetenidos(db)) {
        AnotarRegistroErrores(QStringLiteral("ReHabitilaAvisosCola: quedan avisos entregados por eliminar; la cola se "
                                             "liberará cuando se eliminen."));
        return -1;
    }
    const QString sinDueno = CondicionReclamoSinDueno();
    try {
        // A message its peer accepted (the modem, the SMTP server) before its
        // program stopped is not sent again: its row goes with the malformed
        // ones. One that a live program accepted is that program's to delete
        // (or to try again, should the modem never confirm it). The deletion
        // and the freeing are one step: nobody sees the queue half cleaned.
        Transaccion t(db);
        const QList<qint64> terminadas = colaTerminadasAqui.values();
        for (qint64 run : terminadas) {
            ModificarFilasCola(db, QStringLiteral("update br_queue set busy = 'F', terminal = null, holder = null, run = null "
                                                  "where busy = 'T' and run = ?"),
                               {run});
            ModificarFilasCola(db, QStringLiteral("delete from br_runs where id = ?"), {run});
        }
        // Both in one statement (each is a round trip to the server at
        // least, and a start waits for them); it gives the rows deleted.
        int n = 0;
        {
            QSqlQuery q = Ejecutar(db, QStringLiteral("execute block returns (n integer) as\nbegin\n"
                                                      "  delete from br_queue where ((type in (0,1,2)) and (tel is null))"
                                                      " or ((type in (3,4)) and (message is null or email is null))"
                                                      " or (sent = 'T' and (busy is distinct from 'T' or ")
                                           + sinDueno
                                           + QStringLiteral("));\n  n = row_count;\n"
                                                            "  update br_queue set busy = 'F' , terminal = null, holder = null, run = null "
                                                            "where busy = 'T' and ")
                                           + sinDueno + QStringLiteral(";\n  suspend;\nend"));
            if (Siguiente(q))
                n = q.value(0).toInt();
            q.finish();
        }
        t.confirmar();
        for (qint64 run : terminadas)
            colaTerminadasAqui.remove(run);
        if (n > 0)
            cola_modificada = true;
        // The maintenance SMS held then go first.
        EncolarSMSRetenidos(db, true);
        return n;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ReHabitilaAvisosCola:\r") + QString::fromUtf8(e.what()));
        return -1;
    }
}

int EliminaAvisosAntiguos(QSqlDatabase db, int horas)
{
    if (!db.isOpen())
        return 0;
    try {
        // The rows are stamped by the server: their age is measured on its
        // clock, not on this computer's.
        const int n = ModificarFilasCola(db, QStringLiteral("delete from br_queue where datetime < dateadd(? hour to current_timestamp)"),
                                         {-horas});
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

namespace {
ResultadoLimiteSMS colaComprobarLimiteSMS(QSqlDatabase db, const LecturaLimiteSMS* leida)
{
    ResultadoLimiteSMS r;
    r.alcanzado = limite_sms_alcanzado;
    try {
        LecturaLimiteSMS l;
        if (leida) {
            l = *leida;
        } else {
            // The day is the database's, the one the counter's date is written with.
            QSqlQuery q = Ejecutar(db, QStringLiteral("select smsno, smsdate, current_date from rdb$database left join br_status on 1 = 1"));
            if (!Siguiente(q))
                throw ErrorBaseDatos(QStringLiteral("Sin fila en rdb$database"));
            l.smsno = q.value(0);
            l.smsdate = q.value(1);
            l.hoy = q.value(2).toDate();
            q.finish();
        }
        const QVariant smsno = l.smsno, smsdate = l.smsdate;
        const QDate hoy = l.hoy;
        int enviados = 0;
        if (smsno.isNull() || smsdate.isNull()) {
            // The row is kept by the schema; should it be missing, it is made again.
            if (ModificarFilasCola(db, QStringLiteral("update br_status set smsno = 0, smsdate = CURRENT_DATE")) == 0)
                ModificarFilasCola(db, QStringLiteral("insert into br_status (smsno, smsdate) values (0, CURRENT_DATE)"));
        } else if (smsdate.toDate() != hoy) {
            ModificarFilasCola(db, QStringLiteral("update br_status set smsno = 0, smsdate = CURRENT_DATE"));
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
                    AlertaMantenimientoRetenida(db, texto);
                    evento(TipoEvento::AlertaSMS, primera);
                }
            } else {
                alerta_sms_enviada = false;
            }
        } else if (!limite_sms_alcanzado.exchange(true)) {
            const QString texto = QStringLiteral("Sobrepasado límite de envío diario de mensajes SMS. No se enviarán mas SMS en "
                                                 "lo que queda de día. Enviados hasta ahora: %1").arg(enviados);
            AlertaMantenimientoRetenida(db, texto);
            evento(TipoEvento::LimiteSMS, texto);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en ComprobarLimiteSMS:\r") + QString::fromUtf8(e.what()));
    }
    r.alcanzado = limite_sms_alcanzado;
    return r;
}
}  // namespace

ResultadoLimiteSMS ComprobarLimiteSMS(QSqlDatabase db) { return colaComprobarLimiteSMS(db, nullptr); }

ResultadoLimiteSMS ComprobarLimiteSMS(QSqlDatabase db, const LecturaLimiteSMS& leida)
{
    return colaComprobarLimiteSMS(db, &leida);
}

bool LimiteSMSAlcanzadoEn(QSqlDatabase db)
{
    if (limite_sms_alcanzado)
        return true;
    const auto a = Ajustes();
    if (!a->limite_sms || !db.isValid() || !db.isOpen())
        return false;
    try {
        // As the terminals count it: a counter of another day counts as none.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select smsno, smsdate, current_date from rdb$database left join br_status on 1 = 1"));
        if (!Siguiente(q) || q.value(0).isNull() || q.value(1).isNull() || q.value(1).toDate() != q.value(2).toDate())
            return false;
        return q.value(0).toInt() >= a->limite_sms_dia;
    } catch (const std::exception&) {
        return limite_sms_alcanzado;
    }
}

QString TextoSMSMantenimiento(const QString& mensaje, const CopiaAlerta& copia)
{
    return colaTextoAlertaMant + copia.separadorSMS + mensaje;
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

bool AlertaMantenimientoRetenida(QSqlDatabase db, const QString& mensaje, const CopiaCola& cola, const CopiaAlerta& copia)
{
    const QStringList sinEnviar = AlertaMantenimiento(db, mensaje, {}, cola, copia);
    for (const QString& tel : sinEnviar)
        RetenerSMSMantenimiento(db, tel, TextoSMSMantenimiento(mensaje, copia));
    return !sinEnviar.isEmpty();
}

}  // namespace central
