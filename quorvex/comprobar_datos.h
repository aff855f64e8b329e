#pragma once
// Creation and upgrade of the database schema.
#include "quorvex/esquema.h"

#include <QSqlDatabase>
#include <QString>

namespace quorvex {

struct Resultado {
    bool ok = false;
    QString informe;   // one line per object created and per failure
    int confirmaciones = 0;   // commits the check made
};

// How the check commits its changes. Each commit of Firebird costs a few
// milliseconds on a local file, and a new database takes well over a hundred
// statements: by default the statements of one step (domains, tables and
// their columns, generators, indexes, views / procedures / triggers, seed
// rows) go in one transaction. A step that fails as a whole is rolled back
// and run again one statement at a time, which reports each failure on its
// own and keeps what succeeds. PorSentencia commits every statement alone.
enum class Confirmacion { PorPaso, PorSentencia };

// Kind of a database from its data-source name or path: KORSEC when the text
// holds that word, KORMANT otherwise.
Clase ClaseDeNombre(const QString& nombre);

// Creates the database file with fbclient when it does not exist yet.
bool CrearBaseDatos(const QString& ruta, const QString& usuario, const QString& clave, QString& error);

// Brings the database at `ruta` (a file path or "host[/port]:path") to the
// current schema of its kind. Mode 0 applies only what is newer than the
// recorded version; mode 1 checks every object. The file is created when missing.
Resultado ComprobarBase(const QString& ruta, Clase clase, const QString& usuario, const QString& clave, int modo,
                        Confirmacion confirmacion = Confirmacion::PorPaso);

// The same on a connection of the calling thread that is already open on
// that database: it runs the same statements in the same transactions, only
// without an attachment of its own (nor a database to create).
Resultado ComprobarConexion(QSqlDatabase db, Clase clase, int modo, Confirmacion confirmacion = Confirmacion::PorPaso);

// The same for a system data source (its Dbname, User, Password), or for a
// database path given directly. `conexion` may name a connection of the
// calling thread: when it is open on the source's database with the source's
// user and password, the check runs on it (ComprobarConexion) instead of
// attaching on its own; otherwise, as without it.
Resultado ComprobarFuente(const QString& fuente, int modo, const QString& conexion = QString());

}  // namespace quorvex
