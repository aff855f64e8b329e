#pragma once
// Small helpers over Qt SQL for the Firebird database.
//
// Qt's Firebird driver commits an "insert … returning" only when its query
// object is destroyed, so every write runs inside a Transaccion.
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <stdexcept>

// The main window's connection of each program ("DATA").
extern const QString kConexionPrincipal;
QSqlDatabase ConexionPrincipal();

class ErrorBaseDatos : public std::runtime_error {
public:
    explicit ErrorBaseDatos(const QString& texto, bool conexionPerdida = false);
    QString texto() const { return texto_; }
    // Whether the failure was the loss of the connection's attachment (see
    // EsConexionPerdida), as the helpers below found it.
    bool conexionPerdida() const { return perdida_; }
    // Whether the statement gave up on a row another session holds (see
    // EsConflictoBloqueo): its transaction saved nothing, and the same work
    // may well succeed a few seconds later.
    bool conflictoBloqueo() const { return bloqueo_; }

private:
    QString texto_;
    bool perdida_ = false;
    bool bloqueo_ = false;
};

// Runs a statement with its values bound in order; throws ErrorBaseDatos.
// A query meant for a data model must be able to move back (soloAvance false).
// A select that locks no row (no "with lock"), run outside a Transaccion,
// reads in a reader's transaction, as EjecutarLectura does; one that turns
// out to write (a procedure's insert) runs again in a writer's.
QSqlQuery Ejecutar(QSqlDatabase db, const QString& sql, const QVariantList& valores = {}, bool soloAvance = true);
// The same for a select whose query is kept open while its rows are read bit
// by bit (a list read as the operator scrolls): run outside a Transaccion,
// the transaction the driver starts for it is a reader's (InicioLectura,
// espera_bloqueos.h), which holds back nothing on the server however long
// the query lives. Inside one it reads in that one, as Ejecutar does.
QSqlQuery EjecutarLectura(QSqlDatabase db, const QString& sql, const QVariantList& valores = {}, bool soloAvance = true);
// A block that returns rows (execute block … suspend) run as its text
// stands: its ":name" are the block's own variables, which a prepare with
// values would take for placeholders. Outside a Transaccion it reads in a
// reader's transaction, as EjecutarLectura does, and is not run again as a
// writer: a block that writes runs inside a Transaccion.
QSqlQuery EjecutarBloqueLectura(QSqlDatabase db, const QString& sql);
// The first column of the first row, or an invalid value when there is no row.
QVariant ValorUnico(QSqlDatabase db, const QString& sql, const QVariantList& valores = {});

// The one way to move to a query's next row. QSqlQuery::next() answers false
// on a fetch error too (the server went away after the first batch of rows),
// which a loop would take for the end of its rows: this throws the error
// (ErrorBaseDatos) instead, so a read returns all its rows or fails. A lost
// attachment is told to the listener (EscucharConexionPerdida) first.
bool Siguiente(QSqlQuery& q);
// Throws, as Siguiente does, the error a read left in its query (a fetch
// that failed, or the statement itself); nothing when its rows ended well.
// For reads that advance by other means (a data model fetching its rows).
void ComprobarLectura(const QSqlQuery& q);
// Whether a read of this thread on the connection is still open: a query
// advanced through Siguiente whose rows have not ended and whose statement
// the client library has not freed (its query still exists). Opening the
// connection again would end such a read. On a lost attachment the library
// cannot free a statement: a query let go after the loss counts as open
// until the connection is opened again.
bool SentenciasAbiertas(QSqlDatabase db);

// A statement prepared to be run many times (forward only), its values bound
// by the caller before each run. A select that locks no row, prepared
// outside a Transaccion, reads in a reader's transaction for all its runs,
// as Ejecutar's does for its one. Throws ErrorBaseDatos.
QSqlQuery PrepararConsulta(QSqlDatabase db, const QString& sql);

// Statements run many times in a row (one per record of a batch): each text
// is prepared on its first run and executed again with new values after
// that, where Ejecutar prepares it anew every time. The query returned stays
// valid until the same text runs again; keep the object no longer than the
// transaction it works in. Each is prepared as PrepararConsulta does.
// Throws ErrorBaseDatos.
class SentenciasPreparadas {
public:
    explicit SentenciasPreparadas(QSqlDatabase db) : db_(db) {}
    QSqlQuery& Ejecutar(const QString& sql, const QVariantList& valores = {});
    // The first column of the first row, or an invalid value.
    QVariant ValorUnico(const QString& sql, const QVariantList& valores = {});

private:
    QSqlDatabase db_;
    QHash<QString, QSqlQuery> consultas_;
};

// A transaction that rolls back unless confirmed. One opened on a connection
// (same thread) that already holds one of this class joins it: a writer that
// commits its own row alone then writes inside the caller's transaction, and
// confirming or undoing is the outer one's.
class Transaccion {
public:
    explicit Transaccion(QSqlDatabase db);
    ~Transaccion();
    Transaccion(const Transaccion&) = delete;
    Transaccion& operator=(const Transaccion&) = delete;
    void confirmar();   // throws ErrorBaseDatos

private:
    QSqlDatabase db_;
    bool abierta_ = false;
    bool anidada_ = false;
};

// The database's own text of an error. An ErrorBaseDatos made of that text
// on the same thread knows whether it was a lock conflict.
QString TextoErrorSQL(const QSqlError& e);

// Whether a statement failed on another session's lock: it waited the
// bounded time (espera_bloqueos.h) for a row that session changed, or that
// session committed a change of the row meanwhile. Told by the engine's
// code, never by the text: the driver gives the SQLCODE only, and the
// engine's deadlock class (-913) is where its update conflicts and lock
// waits that ran out end.
bool EsConflictoBloqueo(const QSqlError& e);
// Whether an exception is an ErrorBaseDatos of that conflict.
bool EsConflictoBloqueo(const std::exception& e);

// Whether a user table, or a column of it, exists (names without regard to
// case); database errors reach the caller.
bool ExisteTabla(QSqlDatabase db, const QString& tabla);
bool ExisteCampo(QSqlDatabase db, const QString& tabla, const QString& campo);

// Text read from the database. CHAR(n) columns come back padded to 4 x n
// characters over the UTF8 connection, so trailing blanks are dropped.
QString TextoBD(const QVariant& v);
// A flag column ('T'/'F'); NULL is false.
bool BooleanoBD(const QVariant& v);

// A date-time read from the database, as a wall-clock value (see tiempo.h).
QDateTime FechaHoraBD(const QVariant& v);

// A lower bound of the numbers of the transactions active now on the
// database of the connection (Firebird's oldest active transaction, as the
// engine last counted it): a write that is not yet committed, or that this
// connection's next snapshot cannot see yet, was made by a transaction at
// least this new, so a record version it leaves carries a number at least
// this large. None when the connection cannot tell (not Firebird, closed).
std::optional<qint64> TransaccionActivaMasAntigua(QSqlDatabase db);
// Whether this thread holds a Transaccion open on the connection.
bool TransaccionAbierta(QSqlDatabase db);
// The Firebird client's handle of the connection's attachment (an
// isc_db_handle); 0 when the connection is closed or not Firebird.
unsigned int ManejadorAdjunto(QSqlDatabase db);

// A lost attachment. The server may end or restart under a running program,
// and Qt's driver keeps saying isOpen() of an attachment the server no
// longer knows: only a statement failing with one of the client library's
// lost-link errors, or a question on the attachment itself, tells. Such a
// connection must be closed and opened again once the server answers.
//
// Whether a failure of a statement on the connection was that loss (the
// link broke, the server or the database shut the attachment down). Told by
// the Firebird status codes, never by the text: the driver gives only the
// SQLCODE, and only a broken link's (-902) makes the attachment be asked.
bool EsConexionPerdida(QSqlDatabase db, const QSqlError& e);
// Whether an exception is an ErrorBaseDatos of that loss.
bool EsConexionPerdida(const std::exception& e);
// One round trip on the connection's own attachment, with no transaction:
// false when the connection is closed or its attachment is lost; true when
// the server answered (any other refusal counts as alive: the caller's
// statements will tell).
bool AdjuntoVivo(QSqlDatabase db);
// Whether the connection is open on an attachment the server has lost (one
// round trip): what a failure whose error is no longer at hand is asked.
// False for a closed connection.
bool AdjuntoPerdido(QSqlDatabase db);
// The same answer at a fraction of the cost, for watches that run all the
// time: the server is asked at most once every `intervaloMs` per connection,
// and not at all while a statement of that connection (run through this
// unit's helpers) succeeded within that time; in between, the last answer.
bool EnlaceVivo(QSqlDatabase db, int intervaloMs = 5000);
// Notes that the connection's attachment answered just now (a statement
// succeeded on it); EnlaceVivo then does not ask for a while.
void MarcarEnlaceVivo(const QSqlDatabase& db);
// Who hears of a statement that failed because its connection's attachment
// was lost, by the connection's name; nobody by default (an empty function
// stops it). It is called on the thread that ran the statement, before its
// error is thrown (a statement run by Ejecutar has let its query go by
// then), and answers true when it has just opened the connection again on
// that thread. Then a read (a select run outside a Transaccion) runs once
// more on the new attachment, and so does the start of a Transaccion, each
// only where no other read of that connection is open (SentenciasAbiertas):
// the listener is to leave such a connection as it is until they end. A
// write never runs twice: its error reaches the caller.
void EscucharConexionPerdida(std::function<bool(const QString& conexion)> oyente);
// The lower bound above as taken just before the Transaccion open on the
// connection began (what a read inside it cannot see was written by a
// transaction at least that new). Asking it costs a round trip at every
// transaction start, so only connections whose readers ask pay it: the
// first ask of a connection (of this thread) answers none, and from then on
// each Transaccion begun on it takes the mark.
std::optional<qint64> MarcaTransaccionAbierta(QSqlDatabase db);
