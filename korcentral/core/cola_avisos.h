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
bool NuevoAvisoCola(QSqlDatabase db, int servicio, const QString& tel, const QString& mensaje, int tipo,
                    const CopiaCola& c = {});
bool NuevoEmailCola(QSqlDatabase db, int servicio, const QString& email, const QString& mensaje,
                    const QString& fichero, const CopiaCola& c = {});
bool NuevaDescargaCola(QSqlDatabase db, const QString& tel, const CopiaCola& c = {});
bool NuevoReenvioCola(QSqlDatabase db, const QString& fichero, const QString& email, const QString& mensaje,
                      const CopiaCola& c = {});

// A consumer takes a free row with one statement:
//   update br_queue set busy = 'T', terminal = ?, attempts = ?, holder = current_connection
//   where id = ? and busy = 'F'
// True only when exactly that row changed; two consumers racing for one row
// cannot both win. The row records the consumer's attachment, by which a
// start tells a claim still held from one whose program is gone. Database
// errors give false.
bool ReclamarFilaCola(QSqlDatabase db, qint64 id, int terminal, int intentos);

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

// Clean-up at a start and after the settings check passes again: malformed
// rows and SMS rows a modem had accepted (`sent`) are deleted (returns how
// many; -1 on a database error, reported to the developer alert), and the
// claims whose holder's attachment is gone are freed: what a program still
// attached (another desk) holds stays its own.
int ReHabitilaAvisosCola(QSqlDatabase db);
// The condition (on br_queue) of a claim whose holder is gone: no attachment
// recorded (an older program) or one the database no longer has.
QString CondicionReclamoSinDueno();
// Deletes the rows queued more than `horas` hours before `ahora`; returns how
// many (-1 on a database error, reported to the developer alert). In the
// exhaustive event level a deletion is written as event -3.
int EliminaAvisosAntiguos(QSqlDatabase db, int horas, const QDateTime& ahora);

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

// How one copy of the maintenance alert differs from the window's.
struct CopiaAlerta {
    // Between "Alerta de mantenimiento" and the text, in the SMS a free
    // terminal sends at once.
    QString separadorSMS = QStringLiteral(". ");
    // With no terminal free (or while the daily SMS limit holds) the bare
    // text is queued; without this, the SMS is not sent at all.
    bool encolarSinTerminal = true;
};
// The terminal's own copy (its failures: coverage, connection): ": " and
// never queued.
CopiaAlerta CopiaAlertaTerminal();

// Maintenance alert on the caller's connection (window or a worker's own):
// recipients `mant_email` and `mant_movil` of Ajustes() (each "@" text an
// address, any other a phone; the same text only once), then the sound and
// the web tracking. A phone gets the SMS at once from a free terminal; with
// none free, or while the daily SMS limit holds, it is queued (on `cola`)
// when the copy queues. `eventos` is the caller's copy of the event writer
// (kept for the copies that log their sends; nothing is logged by this one).
// Returns the phones whose SMS could neither leave at once nor be queued
// (the connection was down), for a caller that queues them later.
QStringList AlertaMantenimiento(QSqlDatabase db, const QString& mensaje, const CopiaEscritor& eventos = {},
                         const CopiaCola& cola = {}, const CopiaAlerta& copia = {});

}  // namespace central
