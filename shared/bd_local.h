#pragma once
// KorMant's local work database: a SQLite file in Temp/ that the analyses
// fill with their intermediate and result rows. Nothing in it outlives a run:
// each start deletes KorMant's own work files (never the other files of
// Temp/, which the three programs share) and opens a fresh database.
//
// Dates and date-times are stored as day serials (days since 30 December
// 1899, the fraction being the time of day) and values are always bound:
// SQLite cannot compare "mm/dd/yyyy" texts as dates. The month-first literal
// routines below remain for callers that print those texts.
//
// A SQLite connection belongs to the thread that opened it, so every thread
// reaches the work database through its own named connection (BaseTemporal);
// a worker thread's connection is closed when the thread ends.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// The files of the work database.
enum class ArchivoTrabajo {
    Principal,          // the analyses' tables
    ControlServicios,   // the background check's own follow-up table
};

extern const QString kConexionTrabajo;   // "DB_TEMP", the window thread's connection

QString RutaBaseTrabajo(ArchivoTrabajo archivo = ArchivoTrabajo::Principal);
// Names (inside dir_temp) of every file that belongs to KorMant's work
// database: the databases, their journals and the lock file.
QStringList FicherosTrabajo();

// Closes the calling thread's connections, deletes KorMant's work files and
// opens a fresh work database. False (after telling the user) when another
// running KorMant holds the work database or the file cannot be opened.
bool AbrirBaseTemporal();
void CerrarBaseTemporal();   // the calling thread's connections; releases the lock
bool BaseTemporalAbierta();

// The calling thread's connection to a work file, opened on first use.
// Throws ErrorBaseDatos when it cannot be opened.
QSqlDatabase BaseTemporal(ArchivoTrabajo archivo = ArchivoTrabajo::Principal);

// Runs one statement on the work database with its values bound; an error
// goes to the developer alert ("Error en Sql: …") and false is returned.
bool EjecutarSqlTemporal(const QString& sql, const QVariantList& valores = {},
                         ArchivoTrabajo archivo = ArchivoTrabajo::Principal);

// Many rows into one work table with one prepared statement: the caller
// wraps the rows in a Transaccion. Throws ErrorBaseDatos.
// The values bind as the Qt driver binds them; the statement runs on the
// engine's own interface, which costs a fraction of the driver's per row.
class TInsercionTrabajo {
public:
    TInsercionTrabajo(const QString& tabla, const QStringList& columnas, ArchivoTrabajo archivo = ArchivoTrabajo::Principal);
    ~TInsercionTrabajo();
    TInsercionTrabajo(const TInsercionTrabajo&) = delete;
    TInsercionTrabajo& operator=(const TInsercionTrabajo&) = delete;
    void insertar(const QVariantList& valores);

private:
    QSqlQuery consulta_;            // when the engine's interface is not at hand
    void* sentencia_ = nullptr;     // the engine's prepared statement
    qsizetype columnas_ = 0;
};

// Copies a work table with its rows onto another (replaced); nothing when
// the source does not exist. False on an error.
bool CopiarTablaTemporal(const QString& origen, const QString& destino);
// Deletes every row of a work table; false on an error.
bool VaciarTablaTemporal(const QString& tabla);
bool ExisteTablaTemporal(QSqlDatabase db, const QString& tabla);

// Values to bind: day serials, NULL for an empty date; flags as 0/1.
QVariant ValorFechaTrabajo(const QDate& fecha);
QVariant ValorFechaHoraTrabajo(const QDateTime& fh);
QVariant ValorBooleanoTrabajo(bool valor);
QDate FechaTrabajo(const QVariant& v);
QDateTime FechaHoraTrabajo(const QVariant& v);

// Literal texts in the old month-first form, for callers that show them.
QString NumeroSQLBDE(int decimales, double valor);        // "0.00" for (2, 0)
QString FechaSQLBDE(const QDate& fecha);                  // "mm/dd/yyyy"; empty for no date
QString FechaHoraSQLBDE(bool milisegundos, const QDateTime& fh);
QString BooleanoSQLBDE(bool valor);                       // "'T'" or "'F'"
