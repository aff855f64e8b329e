#pragma once
// Contact processing: a guard touches a point (a reading that reception
// stored) or calls from a known phone within a service's hours. It decides to
// which service the contact belongs, classifies it against the service's
// control row of the day, writes the contact event, moves the control row
// (`br_control`) and the history row (`br_hist`) on, withdraws the alerts
// still queued for the service and sends the end-of-alert and information
// messages the service asks for.
//
// Everything runs on the caller's connection and inside the caller's
// transaction (the reception writes a reply's readings in one transaction);
// events and queue rows go through the caller's copies of the writers.
// Nothing is kept between contacts but the caller's prepared statements,
// when it hands them over. Finding the service costs the same whatever the
// number of services of the installation: a point's services through the
// point, a client's through the client.
//
// Security services (KORSEC) and presence services (KORMANT) have one entry
// each. The security steps after the service is known are written once, with
// the front end of the contact as input, so the call front end of the GSM
// terminals fills a FrenteContacto and runs the same steps.
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class SentenciasPreparadas;

namespace central {

// What a stored reading hands to contact processing.
struct LecturaContacto {
    QString serie;
    int lector = 0;
    qint64 punto = 0;
    QDateTime gmt;
    int zonaHoraria = 0;   // hours
    QString boton;         // touch button name, when the front end has it (the reception does not look it up)
};

// The caller's connection and writers. `ahora` is the clock (local time);
// unset: the computer's. `sentencias`: the caller's statements, prepared
// once for the transaction the contacts run in (the reception's reply, whose
// readings run the same statements one after another); unset: each contact
// prepares its own.
struct ContextoContacto {
    QSqlDatabase db;
    CopiaEscritor eventos;
    CopiaCola cola;
    std::function<QDateTime()> ahora;
    SentenciasPreparadas* sentencias = nullptr;
};

// The two entries, by edition. Database errors that escape a step reach the
// caller as ErrorBaseDatos (the reception reports them per reading); the
// steps whose errors are only reported or ignored say so below.
void ProcesarControlPos(const ContextoContacto& c, const LecturaContacto& l);       // KORSEC
void ProcesarControlPosMant(const ContextoContacto& c, const LecturaContacto& l);   // KORMANT

// The front end of a security contact, as the reading or the call builds it.
struct FrenteContacto {
    QDateTime hora;          // contact time (local time of the reading, or of the call)
    QString descripcion;     // "lector: 7 / punto: 12, leído a las 10:02:11" or "teléfono 600…"
    QString origen;          // the event's origin (`tel`)
    QString textoPlantilla;  // "{t}" of the templates: the description, or the calling phone
    // A call from a contact phone that is not initial: its first contact
    // writes event 4 and, unless such phones may open the service, event 5
    // and changes nothing else.
    bool noInicial = false;
    // A data call or an SMS: an inactive service or an excluded day writes
    // no event.
    bool sinEventoDescarte = false;
};
// The steps of a security contact once its service is known: service and
// control row read, checks (inactive, excluded day, too early), the event,
// control and history rows, the queue withdrawal and the messages.
void ProcesarContactoSeguridad(const ContextoContacto& c, int servicio, const FrenteContacto& f);

// The description of a reading's contact: lower-case "lector: n / punto: p,
// leído a las …", the time as "HH:mm:ss" when it falls on `hoy`, else as
// "dd/MM/yy HH:mm:ss".
QString DescripcionLectura(int lector, qint64 punto, const QDateTime& hora, const QDate& hoy);

// The service that expects a contact at `punto` now (margins of the
// settings), and its point name; 0 and "desconocido" when none. A database
// error goes to the error alert and gives 0.
struct DatosPunto {
    int servicio = 0;
    QString nombre;
};
DatosPunto ObtenerDatosPunto(QSqlDatabase db, qint64 punto, int margenIni, int margenFin,
                             SentenciasPreparadas* sentencias = nullptr);

// True when the service's day (the date of weekday `diaSemana` near `hoy`, or
// `wdate` for a one-date row) is excluded in its calendar; errors give false.
bool ModoDiaServicio(QSqlDatabase db, int servicio, int diaSemana, const QDate& hoy, const QDate& wdate = {},
                     SentenciasPreparadas* sentencias = nullptr);

// Withdraws the service's waiting SMS and voice alerts (not downloads,
// forwards or e-mails), only while the main connection is up. Up to three
// tries; the first that deletes rows tells the window to recount the queues.
// Returns how many rows were withdrawn.
int BorrarAvisosServicio(const ContextoContacto& c, int servicio);

// End-of-alert message to the service's advice phones (only the first `n`
// groups when the service alerts by ordered groups and n > 0) and to the
// alerts manager unless left out; event -3 per recipient.
void EnviarAvisoFinAlerta(const ContextoContacto& c, int servicio, const QString& mensaje, int n);
// Information message to the service's information phones of the contact's
// kind (first or later); never to ranges or patterns. Event -3 per recipient
// in the exhaustive log level.
void EnviarAvisoInfo(const ContextoContacto& c, int servicio, const QString& mensaje, bool primero);

// A message template filled in: "{c}" client, "{s}" service, "{t}" the
// description or phone, "{f}" the contact time "dd/MM/yy HH:mm"; every
// occurrence, any letter case.
QString RellenarPlantillaAviso(const QString& plantilla, const QString& cliente, const QString& servicio,
                               const QString& t, const QDateTime& hora);

// Client and worker of a presence reading (assignments of the reader, then of
// the point, on the date of the contact). Names "desconocido" until found,
// empty when the row is missing.
struct ClienteOperario {
    int cliente = 0;
    QString nombreCliente;
    int operario = 0;
    QString nombreOperario;
};
ClienteOperario LocalizarClienteOperario(QSqlDatabase db, int lector, qint64 punto, const QDateTime& hora,
                                         SentenciasPreparadas* sentencias = nullptr);

// The presence services of a client that may take a reading now: the rows
// the cycle's list (br_getservices with the margins) gives for the client's
// services identified by readings (identoper 3), in the order a reading
// tries them (timestatus, then service). The database works them out from
// the client's own rows (br_getclientpresence): a reading costs the same
// however many services the installation has. Throws ErrorBaseDatos.
struct ServicioPresencia {
    int servicio = 0;
    QString nombre;
    int timestatus = 0;
    // What the reading then needs of the row: its own day and start, the
    // minimum presence, and the service day with its calendar mode (none:
    // no calendar entry that day).
    int wday = 0;
    QDate wdate;
    QTime hini;
    int minpres = 0;
    QDate cdate;
    std::optional<int> calmode;
    // Its rows of br_ops, and whether `operario` is among them.
    int operarios = 0;
    bool delOperario = false;
};
std::vector<ServicioPresencia> ServiciosPresenciaCliente(QSqlDatabase db, int cliente, int operario, int margenIni,
                                                         int margenFin, SentenciasPreparadas* sentencias = nullptr);

// Everything a worker's reading looks up before it decides, by one statement
// (br_getreadingpresence): the client and worker as LocalizarClienteOperario
// finds them on `dia`, the client's presence services as
// ServiciosPresenciaCliente lists them (none without a client), and each
// service's control row of its service day (`cdate`) as read then, in the
// same transaction. Throws ErrorBaseDatos.
struct ControlPresencia {
    int estado = 0;
    QDateTime primerContacto;
    QDate fecha;
};
struct LecturaPresencia {
    ClienteOperario co;
    std::vector<ServicioPresencia> servicios;
    std::vector<std::optional<ControlPresencia>> controles;   // one per service; none when it has no row that day
};
LecturaPresencia BuscarLecturaPresencia(QSqlDatabase db, int lector, qint64 punto, const QDate& dia, int margenIni,
                                        int margenFin, SentenciasPreparadas* sentencias = nullptr);

// Names by code on the caller's connection; empty when there is no row.
// Database errors reach the caller.
QString NombreCliente(QSqlDatabase db, int codigo, SentenciasPreparadas* sentencias = nullptr);
QString NombreOperario(QSqlDatabase db, int codigo, SentenciasPreparadas* sentencias = nullptr);

// The conditional write to a control row, shared with the service-control
// automata: "update br_control set <campos> where service = ? and status = ?"
// (and "and cdate = ?" when `fecha` is valid). The row is written only when
// its status is still the one the writer read, so a contact booked (or an
// automaton's step taken) meanwhile is never overwritten. Values are bound; a
// null QVariant writes null. Column names come from the code and must be
// plain identifiers (anything else throws). Returns the rows changed: 0 means
// the status moved on meanwhile and nothing was written; the writer then
// reads the row again and decides anew. Database errors throw ErrorBaseDatos;
// `sentencia` gets the statement for the error report.
struct CampoControl {
    QString columna;
    QVariant valor;
};
int ActualizarEstadoControl(QSqlDatabase db, int servicio, int estadoLeido, const QList<CampoControl>& campos,
                            const QDate& fecha = QDate(), QString* sentencia = nullptr,
                            SentenciasPreparadas* sentencias = nullptr);

// The look-up of a worker's reading in one statement of one row, answered
// with the request (br_getreadingpresence): the client and the worker as
// LocalizarClienteOperario finds them, and the one service the reading is
// booked on (of the client's presence services in BuscarLecturaPresencia's
// order, the first among whose workers the worker is, else the first without
// workers; none when neither) with its control row of its service day (none
// when it has no row that day). Throws ErrorBaseDatos.
struct LecturaServicioPresencia {
    ClienteOperario co;
    std::optional<ServicioPresencia> servicio;
    std::optional<ControlPresencia> control;
};
LecturaServicioPresencia BuscarServicioLectura(QSqlDatabase db, int lector, qint64 punto, const QDate& dia, int margenIni,
                                               int margenFin, SentenciasPreparadas* sentencias = nullptr);

// What a presence contact does, from the control row it read (status and
// first contact), the service's minimum presence (minutes) and the contact
// time: the event (type 0: none; the template of its text) and the control
// row's fields to write (none: the row stays).
struct DecisionPresencia {
    int tipo = 0;
    const char* plantilla = nullptr;
    QList<CampoControl> campos;
};
DecisionPresencia DecidirContactoPresencia(int estado, const QDateTime& primerContacto, int minpres, const QDateTime& hora);

// An event text: the translated template with its "%s" replaced in order.
QString TextoEventoContacto(const char* plantilla, const QStringList& valores);

}  // namespace central
