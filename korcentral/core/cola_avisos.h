#pragma once
// KorCentral's alert queue (`br_queue`): every outgoing job that may wait or
// fail (SMS, voice-call alerts, forced downloads, forwards of capture files,
// e-mails) is a row of this table. Producers in any thread add rows through
// the writers below, each on its own connection; consumers (GSM terminals,
// the e-mail thread) take rows with ReclamarFilaCola. The table is the only
// hand-over between them.
//
// Also here: the queue counters, the clean-up at start and by age, the daily
// SMS limit and the maintenance alert with the outlets it sends through.
#include "korcentral/core/eventos.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace central {

// Row types (`type` column).
namespace TipoAviso {
constexpr int SMS = 0;
constexpr int Llamada = 1;    // voice-call alert: the terminal calls the phone
constexpr int Descarga = 2;   // forced download: the terminal calls a reader
constexpr int Reenvio = 3;    // forward of a capture file by e-mail
constexpr int Email = 4;
}  // namespace TipoAviso

// Longest e-mail text a type-4 row keeps.
constexpr int kLongitudMensajeEmail = 300;

// How one thread's copy of the writers differs from the window's.
struct CopiaCola {
    int pausaMs = 50;                // between two tries
    bool alertarFalloEmail = true;   // NuevoEmailCola reports its failure (developer alert; window thread only)
    bool anotarFallo = true;         // NuevoAvisoCola logs its failure
};

// The refresh flag of the queue counters (`act_colas`): raised by every
// writer and deletion that changes the queue; the window thread's master
// timer clears it and recounts. Any thread.
extern std::atomic<bool> cola_modificada;

// Writers. Up to three tries (a try succeeds when exactly one row went in);
// they never throw: false when the row could not be written or the input
// is not acceptable (connection closed, phone of blanks, unknown type, no
// address or file). NuevoAvisoCola writes to the error log why an alert it
// was given could not be queued (closed connection, failed insert).
// One statement that changes queue rows, in its own transaction; how many
// it changed (a claim looks at that). Throws ErrorBaseDatos with the
// statement's own error.
int ModificarFilasCola(QSqlDatabase db, const QString& sql, const QVariantList& valores = {});

bool NuevoAvisoCola(QSqlDatabase db, int servicio, const QString& tel, const QString& mensaje, int tipo,
                    const CopiaCola& c = {});
bool NuevoEmailCola(QSqlDatabase db, int servicio, const QString& email, const QString& mensaje,
                    const QString& fichero, const CopiaCola& c = {});
bool NuevaDescargaCola(QSqlDatabase db, const QString& tel, const CopiaCola& c = {});
bool NuevoReenvioCola(QSqlDatabase db, const QString& fichero, const QString& email, const QString& mensaje,
                      const CopiaCola& c = {});

// Program runs. A claim names the run of the program that made it (its row
// in `br_runs`), not the attachment: a server restart ends every attachment
// while the program keeps working on what it claimed, a restore starts the
// attachment ids again, and a login without administrator rights sees no
// other attachment. A run beats its row (`beat`, a counter only it raises);
// it is gone once a reader has seen its beat stand still, on the reader's own
// monotonic clock, for kSegundosEjecucionViva: no step of any wall clock
// (the server's or a computer's) fakes it. A claim of a run without a row (a
// restore empties the table) counts as alive for the same time, enough for
// the run's next beat to write its row again. Whoever judges a run gone
// deletes its row and frees its claims in one step; a run that ends cleanly
// does the same with its own. A start also ends this computer's runs whose
// lock file (held by the process while it lives) is free, at once, after
// taking over what their local stores kept.
constexpr int kSegundosEjecucionViva = 600;
// Between two beats of the window's timer.
constexpr int kSegundosLatidoEjecucion = 30;
// This process's run id (random, positive; the same for the whole process).
qint64 EjecucionActual();
// Writes this run's row (its beat raised). Done once by the first claim or
// the start's clean-up; false on a database error (the claim then holds no
// run).
bool RegistrarEjecucion(QSqlDatabase db);
// The window's timer: beats this run's row at most every
// kSegundosLatidoEjecucion (written again should a restore have taken it),
// then watches the others' (VigilarEjecuciones). Nothing until the run
// registered; errors are left to the next beat.
void LatidoEjecucion(QSqlDatabase db);
// A terminal's thread tells its start and its end (any thread). One that
// ends without giving back its claims (its attachment was down with the
// link) leaves them to LiberarReclamosTerminalesIdos; one that gave them
// back clears what an earlier one of its number left.
void TerminalEnMarcha(int terminal);
void TerminalTerminado(int terminal, bool reclamosLiberados);
// Frees this run's claims of terminals that ended without giving them back
// and have not started again (no row a running terminal holds is touched,
// nor one whose message was accepted); the delivered rows the store keeps
// are settled first. Without such a terminal it sends nothing; a database
// error leaves them to the next call. The window's timer calls it with the
// beat, outside any transaction of its connection (it commits its own).
void LiberarReclamosTerminalesIdos(QSqlDatabase db);
// Looks at the other runs' beats and at the runs named by claims without a
// row; those seen unchanged (or without a row) for kSegundosEjecucionViva
// are ended: their claims freed and their rows deleted. `ahoraMs` in
// milliseconds of a monotonic clock (tests give it); < 0 takes the
// program's own. A reader that could not look for over two beats starts its
// watch again. Returns the runs it ended.
//
// What the readers see of a beat is kept in its row as well (the beat last
// seen and how many beats of one reader it has stood still since): a run
// whose beat stood still for kSegundosEjecucionViva of that count is gone
// too, so runs are judged also while every reader starts again more often
// than that. One reader counts at a time, by its own beat; another takes
// the count over once the counting reader is gone or seen stopped.
QList<qint64> VigilarEjecuciones(QSqlDatabase db, qint64 ahoraMs = -1);
// Tests: the watch as the run `vigilante` (whose row is in the table) does
// it, with a memory of its own; `olvidar` drops that memory first (the
// reader started again).
QList<qint64> VigilarEjecucionesComo(QSqlDatabase db, qint64 vigilante, qint64 ahoraMs, bool olvidar = false);
// A clean end: the run's row and its claims go in one step. `conservar`
// keeps both (its claims then wait for the next start of this computer, or
// for its beat to be seen stopped): what the program holds in its local
// store is settled first.
void TerminarEjecucion(QSqlDatabase db, bool conservar = false);

// The program's local store (a small file of this run in the temporary
// folder, kept in two copies, each replaced whole at every change: written,
// flushed to disk, renamed, and the folder flushed after every change,
// removals too): what must outlive the program's end when the database
// cannot take it. A store belongs to one database, named in it (and in the
// run's lock file) by IdentidadBaseDatos, never by nobody. A start
// (ReHabitilaAvisosCola) takes over the stores of this computer's runs that
// are gone and that worked on its own database, before it frees any claim;
// the stores of another database, or of one that cannot be told, are left
// as they are for that database's next start. A copy that is not whole is
// kept aside; a run none of whose copies is whole, or whose store could not
// be written, keeps its claims until its beat is seen stopped. What goes
// wrong with a store (a damaged copy, what a damaged store held lost, a
// store that cannot be written, once until it can again) is told where the
// operator looks: the error log, standard error, the window
// (FijarAvisoAlmacen) and an event row once the database takes it. What a
// store that cannot be written should hold stays in memory while the
// program runs.
//
// The database a connection string names, as a store records it: a file of
// this computer by its own path, whatever the string calls this computer (a
// bare path, "localhost", its name or address, any port); another
// computer's database by its host (lower case) and path. Empty only for an
// empty string.
QString IdentidadBaseDatos(const QString& cadena);
// The run's database, from the connection string the start took from the
// data source: known before anything is held (a store is never written for
// no database), kept for the run. Unset, the first connection the store is
// given names it (its connection string, open or not), else
// `cadena_conexion`.
void FijarBaseDatosAlmacen(const QString& cadena);
QString BaseDatosAlmacen();
// Where a problem of the store is told besides the error log and standard
// error: the window's status bar. Called on whichever thread met it (the
// receiver posts to its own); registered before any worker starts.
void FijarAvisoAlmacen(std::function<void(const QString& texto)> aviso);
//
// A queue row whose message its peer (modem, SMTP server) accepted while its
// mark or deletion could not reach the database: the row stays claimed by
// this run, and it is deleted as soon as the link lets it. Any thread.
// An alert given up keeps its event (`evento`, technical failure, with its
// phone as origin) in the same writing, for the database to take.
void RetenerEntregado(QSqlDatabase db, qint64 id, const QString& evento = QString(), const QString& origen = QString());
// Deletes the rows so kept; true when none waits any more. Any thread.
bool SaldarEntregadosRetenidos(QSqlDatabase db);
// A loss of the data link (the time as its texts show it) whose recovery was
// not told yet; empty clears it. Kept in the store from the moment it is
// decided, as not told yet until MarcarPerdidaEnlaceContada: a start after a
// crash tells a loss not told before its recovery, never a recovery alone.
void AnotarPerdidaEnlace(const QString& hora);
void MarcarPerdidaEnlaceContada(const QString& hora);
QString PerdidaEnlaceAnotada();
bool PerdidaEnlaceContada();
// Whether the store's files hold what memory holds (its last writing
// worked).
bool AlmacenLocalEscrito();
// Maintenance SMS that neither a terminal nor the queue could take. They are
// queued in order per phone: a phone's later SMS never overtakes an earlier
// one (it is held behind it), another phone's may, and may leave through a
// free terminal meanwhile. Window thread.
struct SMSRetenido {
    QString tel;
    QString texto;
};
// `fallido`: its insert has just failed (and was logged): the next try waits.
void RetenerSMSMantenimiento(QSqlDatabase db, const QString& tel, const QString& texto, bool fallido = false);
// A message of the data link (AvisosEnlace) told on the caller's connection
// (the window's worker): the maintenance alert, and the phones it could not
// reach held with the same SMS; for a recovery its event row (-1) too, kept
// until the database takes it. The store gives up the loss (a recovery) or
// marks it told (a loss) in the same writing that keeps what did not leave:
// a crash at any point finds either the loss or its messages.
void ContarAvisoEnlaceEn(QSqlDatabase db, const QString& texto, const QString& hora, bool recuperacion, bool conectado);
// Whether any queue row this program's peers accepted still waits for its
// deletion (the run's row must then outlive the program).
bool HayEntregadosRetenidos();
// Queues what is held whose time has come: a failing insert is tried again
// after a growing pause (2 s, doubled up to a minute) and logged once per SMS
// (by NuevoAvisoCola, the first time). With the link down, each SMS says once
// in the log that it waits for it. Connected, the event rows the store keeps
// are written too. `ahora` in milliseconds of a monotonic clock (tests give
// it); < 0 takes the program's own.
void EncolarSMSRetenidos(QSqlDatabase db, bool conectado, qint64 ahora = -1);
// Whether an SMS to `tel` is held: a later one to the same phone waits
// behind it.
bool HaySMSRetenido(const QString& tel);
int SMSRetenidos();
// Held SMS and event rows kept for the database (the window's timer asks
// it to know whether EncolarSMSRetenidos has work).
int AvisosRetenidos();
QList<SMSRetenido> ListaSMSRetenidos();
// Writes the event rows the store keeps (a recovery of the data link, a
// problem of a store); each goes from the store once written. Any thread,
// on its own connection.
void EscribirEventosRetenidos(QSqlDatabase db);
// The store's file of this run (there only while something is kept).
QString FicheroAlmacenLocal();
// Tests: forgets what this process holds (its file goes too).
void VaciarAlmacenLocal();

// A consumer takes a free row with one statement:
//   update br_queue set busy = 'T', terminal = ?, attempts = ?, holder = current_connection, run = ?
//   where id = ? and busy = 'F'
// True only when exactly that row changed; two consumers racing for one row
// cannot both win. The row records this program's run, by which a start or
// a turn tells a claim still held from one whose program is gone (the
// attachment too, for programs that still look at it). A terminal below 0
// is written as null (the e-mail thread). Database errors give false, with
// the statement's own error text in `error`.
bool ReclamarFilaCola(QSqlDatabase db, qint64 id, int terminal, int intentos, QString* error = nullptr);

// Subject and body of a type-4 message: "«Asunto»Cuerpo" when the text starts
// with "«" and "»" stands at the third character or later; otherwise the
// whole text is the body and the subject is empty.
struct AsuntoEmail {
    QString asunto;
    QString cuerpo;
};
AsuntoEmail SepararAsuntoEmail(const QString& mensaje);
// The message a writer queues to alert by e-mail with its own subject.
QString MensajeConAsunto(const QString& asunto, const QString& cuerpo);

// Queue counters of the console; -1 where a count failed (caption empty).
struct ContadoresCola {
    int avisos = -1;      // types 0, 1 and 4
    int reenvios = -1;    // type 3
    int descargas = -1;   // type 2
};
ContadoresCola ContarColas(QSqlDatabase db);
// Captions of the counters (leading blank included); empty for -1.
QString TextoContadorAvisos(int n);
QString TextoContadorReenvios(int n);
QString TextoContadorDescargas(int n);

// Clean-up at a start and after the settings check passes again: the run is
// registered, malformed rows and rows their peer had accepted (`sent`: by a
// modem or the SMTP server) whose run is gone are deleted (returns how many;
// -1 on a database error, reported to the developer alert), and the claims
// whose run is gone are freed: what a live program (another desk) holds
// stays its own.
int ReHabitilaAvisosCola(QSqlDatabase db);
// The condition (on br_queue) of a claim whose run is gone: no run recorded
// (an older program). The claims of a run judged gone are freed when it is
// so judged.
QString CondicionReclamoSinDueno();
// The condition of a claim this program may give back: its own run's, or one
// whose run is gone. It takes one value, EjecucionActual().
QString CondicionReclamoLiberable();
// Deletes the rows queued more than `horas` hours ago by the database
// server's clock; returns how many (-1 on a database error, reported to the
// developer alert). In the exhaustive event level a deletion is written as
// event -3.
int EliminaAvisosAntiguos(QSqlDatabase db, int horas);

// Daily SMS limit. The flags are written by the window thread and read by the
// terminals before they take SMS rows.
extern std::atomic<bool> limite_sms_alcanzado;
extern std::atomic<bool> alerta_sms_enviada;
struct ResultadoLimiteSMS {
    int enviados = 0;        // SMS sent today (shown in the configuration's label)
    bool alcanzado = false;
};
// Window thread: reads and resets the day's counter, sets the flags, sends the
// maintenance alert and writes events -7 / -8 once a day each.
ResultadoLimiteSMS ComprobarLimiteSMS(QSqlDatabase db);
// The counter's row as a caller read it among its other reads, in the same
// transaction as the check that follows ("select smsno, smsdate,
// current_date from rdb$database left join br_status on 1 = 1").
struct LecturaLimiteSMS {
    QVariant smsno, smsdate;
    QDate hoy;
};
ResultadoLimiteSMS ComprobarLimiteSMS(QSqlDatabase db, const LecturaLimiteSMS& leida);

// Outlets the maintenance alert sends through; the shell and later
// subsystems register them on the window thread before any worker thread
// starts (threads only read them). None of them may block the caller on the
// network; an unset one is a part not available yet (said once in the log).
struct SalidasAlerta {
    // The first free terminal sends `texto` at once; with none free,
    // `textoCola` is queued, and nothing at all when it is empty. False when
    // the outlet could not take the SMS (no terminals): the caller then
    // queues `textoCola` itself, when not empty. Unset: the same as false.
    std::function<bool(const QString& tel, const QString& texto, const QString& textoCola)> smsInmediato;
    // Posts the e-mail to a worker; the result is not awaited.
    std::function<void(const QString& para, const QString& asunto, const QString& cuerpo)> email;
    std::function<void(const QString& fichero)> sonido;
    std::function<void(const QString& texto)> seguimiento;   // web tracking, flags -1
};
SalidasAlerta& SalidasAlertaMantenimiento();

// The day's SMS limit as the terminals judge it: the database's counter of
// today against the setting; the console's flag when the counter cannot be
// read.
bool LimiteSMSAlcanzadoEn(QSqlDatabase db);

// How one copy of the maintenance alert differs from the window's.
struct CopiaAlerta {
    // Between "Alerta de mantenimiento" and the text, in the SMS a free
    // terminal sends at once.
    QString separadorSMS = QStringLiteral(". ");
    // With no terminal free (or while the daily SMS limit holds) the same
    // text is queued; without this, the SMS is not sent at all.
    bool encolarSinTerminal = true;
};
// The SMS of a maintenance alert, whichever way it leaves (at once, queued,
// held): "Alerta de mantenimiento", the copy's separator, the text.
QString TextoSMSMantenimiento(const QString& mensaje, const CopiaAlerta& copia = {});
// The terminal's own copy (its failures: coverage, connection): ": " and
// never queued.
CopiaAlerta CopiaAlertaTerminal();

// Maintenance alert on the caller's connection (window or a worker's own):
// recipients `mant_email` and `mant_movil` of Ajustes() (each "@" text an
// address, any other a phone; the same text only once), then the sound and
// the web tracking. A phone gets the SMS at once from a free terminal; with
// none free, or while the daily SMS limit holds (LimiteSMSAlcanzadoEn), the
// same SMS is queued (on `cola`) when the copy queues. `eventos` is the caller's copy of the event writer
// (kept for the copies that log their sends; nothing is logged by this one).
// Returns the phones whose SMS could neither leave at once nor be queued
// (the connection was down), for a caller that queues them later.
QStringList AlertaMantenimiento(QSqlDatabase db, const QString& mensaje, const CopiaEscritor& eventos = {},
                         const CopiaCola& cola = {}, const CopiaAlerta& copia = {});
// The same for a caller with nothing of its own to do with the phones it
// could not reach (the data link down, or an SMS to that phone already
// held): their SMS are held in the local store, in order behind what it
// holds, and queued once the link takes them. Any thread, on its own
// connection. Whether any SMS was held.
bool AlertaMantenimientoRetenida(QSqlDatabase db, const QString& mensaje, const CopiaCola& cola = {},
                                 const CopiaAlerta& copia = {});

}  // namespace central
