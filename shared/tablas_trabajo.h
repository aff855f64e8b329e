#pragma once
// The work tables of KorMant's analyses in the local work database, with
// their definitions kept in one place. Every analysis re-creates its tables
// empty before it runs.
//
// Mapping: dates and date-times are REAL day serials, flags INTEGER 0/1,
// texts VARCHAR(n) (the size is not enforced), memos TEXT. An auto-increment
// column takes the row's rowid on insert, so a fresh table numbers from 1.
// Index names are global in one SQLite file and two tables both have an
// "xOperario": each index is created as "<table>_<index>".
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

enum class TipoColumnaTrabajo { Entero, Real, Fecha, FechaHora, Booleano, Texto, Memo, AutoIncremento };

struct ColumnaTrabajo {
    QString nombre;
    TipoColumnaTrabajo tipo;
    int tamano = 0;   // texts and memos
};

struct IndiceTrabajo {
    QString nombre;        // empty for the primary key
    QStringList campos;
    bool primario = false;
    bool unico = false;
    bool sinMayusculas = false;   // case-insensitive: COLLATE NOCASE on its text columns
};

struct DefinicionTablaTrabajo {
    QString nombre;
    QList<ColumnaTrabajo> columnas;
    QList<IndiceTrabajo> indices;
};

// The six definitions, and one by table name (nullptr when unknown).
const QList<DefinicionTablaTrabajo>& DefinicionesTablasTrabajo();
const DefinicionTablaTrabajo* BuscarDefinicionTrabajo(const QString& tabla);
QString TipoSQLTrabajo(const ColumnaTrabajo& c);
QString NombreIndiceTrabajo(const DefinicionTablaTrabajo& t, const IndiceTrabajo& i);

// Drops the table when it exists and creates it empty, in one transaction:
// a failure leaves the old table as it was. Errors go to the developer
// alert; the result says whether the table was created.
bool CrearTablaTrabajo(QSqlDatabase db, const DefinicionTablaTrabajo& t);

// The creators, on the calling thread's work database (or the given one).
void CrearTablaPresPun();
void CrearTablaPresServicios();
bool CrearTablaSeguimContratos();
bool CrearTablaSeguimContratos(QSqlDatabase db);   // e.g. the background check's own file
void CrearTablaHorCli();
void CrearTablaSeguimSemana();
void CrearTablaPresDia();
