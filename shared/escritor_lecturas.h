#pragma once
// The hot path of a capture: the readings rows (`hcaps`) of one capture,
// written through the Firebird client library on an attachment of the
// writer's own, by one statement prepared once and committed once.
//
// Everything else of the programs stays on Qt SQL. The writer attaches to the
// database of a Qt connection (same path, same login, character set UTF8 as
// Qt's driver) when it writes its first row. Its transaction is
// read-committed, so it sees what the Qt connection committed before (the
// session row in `caps`, a reader registered during the capture), and it
// waits at most a few seconds for a row another transaction holds.
//
// A row the database refuses (for its values: a series too long, a trigger
// that raises) is undone alone: Firebird runs each execution of a statement
// under a savepoint of its own, so the other rows of the transaction stay.
// Nothing the writer wrote is visible to anyone until Confirmar(); whatever is
// not confirmed is rolled back (also when the process dies).
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <memory>

// One row of `hcaps` as a capture writes it. Date-times are written as their
// date() and time(), whatever their time spec. `comments` is written only when
// it is not null: a reading without status leaves the column out (an update
// of the row keeps what it had).
struct FilaLectura {
    qint64 id = 0;              // capture session
    QString series;
    qint32 reader = 0;
    QDateTime datetime;         // GMT, wall-clock value
    qint32 rorder = 0;
    qint16 utc = 0;
    QDateTime localdatetime;    // wall-clock value
    qint64 button = 0;
    qint32 rcs = 0;
    QString comments;
};

// Where a writer attaches: the database path ("file" or "host:path") and the
// login of a Qt connection; the login falls back to the process's
// credentials (shared/conexion.h) when the connection names none.
struct DestinoEscritor {
    QString ruta;
    QString usuario;
    QString clave;
};
DestinoEscritor DestinoDeConexion(const QSqlDatabase& db);

class EscritorLecturas {
public:
    // The statement each row runs ("update or insert … matching the key …
    // returning rorder"), without and with the comments column.
    static const char* const kSql;
    static const char* const kSqlComentario;

    explicit EscritorLecturas(DestinoEscritor destino);
    ~EscritorLecturas();   // rolls back what is not confirmed, then detaches
    EscritorLecturas(const EscritorLecturas&) = delete;
    EscritorLecturas& operator=(const EscritorLecturas&) = delete;

    // Writes one row in the open transaction, attaching, starting the
    // transaction and preparing the statement when needed. False, with the
    // database's text in `error`, when the row was not written; the rows
    // written before it stay in the transaction. `rechazada`, when given,
    // then tells a row the database refused for its values (a datum out of
    // range, too long or not representable, a constraint, a trigger that
    // raises) from a failure of the database itself (attachment,
    // transaction, a lock not released in time), which a retry may overcome.
    bool Escribir(const FilaLectura& fila, QString& error, bool* rechazada = nullptr);
    // Rows written since the transaction started.
    int Pendientes() const;
    // Commits the open transaction; true when there is none. When the commit
    // fails, the transaction is rolled back and its rows are lost: the
    // caller counts Pendientes() (read before) as not stored.
    bool Confirmar(QString& error);
    // Rolls back the open transaction.
    void Descartar();

private:
    struct Sentencia;
    struct Datos;
    std::unique_ptr<Datos> d_;
};
