#pragma once
// KorCentral's database helpers. They differ from the shared ones where the
// program needs it: date-times always carry milliseconds (also inside the
// check value of a reading), capture sessions record the configured time
// zone, and every routine works on the connection it is given, so that worker
// threads use their own.
#include <QDateTime>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class QObject;

namespace central {

// SQL literals (the texts that go between the quotes of a Firebird literal).
QString FechaSQL(const QDateTime& fh);                     // "d.m.yyyy"
QString FechaHoraSQL(const QDateTime& fh);                 // "d.m.yyyy HH:nn:ss.zzz"
QString HoraSQL(bool milisegundos, const QDateTime& fh);   // "HH:nn:ss[.zzz]"
// Rounded to `decimales`, "." as separator, shortest form; 0 gives "0.00…".
QString NumeroSQL(int decimales, double valor);
// Trimmed, single quotes turned into double quotes.
QString QuitarComillas(const QString& texto);

// A reader as the capture sessions need it.
struct LectorCaptura {
    QString nserie;
    int numero = 0;
    QString nombre;
    QString tipo;
    int lecturas = 0;
};

// Opens a capture session of type `ctype` on `db`; true when the database
// returned an id above 0.
bool IniciaTransCaptura(QSqlDatabase db, qint64& id, QChar ctype);
// Closes a session with its check value; false on a database error (the
// session stays as it was and the error goes to the developer alert).
bool FinalizaTransCaptura(QSqlDatabase db, const LectorCaptura& lector, bool exito, qint64 id);
// Check value of a session's readings and their count (0 and 0 without rows).
quint16 VerificarRCSCaptura(QSqlDatabase db, qint64 id, int& cuenta);
// Check value of one reading: series + reader + date-time with milliseconds + point.
quint16 CalcularRCS(const QString& serie, int lector, qint64 punto, const QDateTime& fh);

// Owner of a reader or a point on a day; true when client + worker > 0.


// The installation serial ("select rseries from getseries") on a connection
// of its own; errors reach the caller as ErrorBaseDatos.
QString LeerSeries();
// The same read on `db` (any thread), leaving the installation's number to
// the caller.
QString LeerSeriesBD(QSqlDatabase db);
// The current logo profile; 0 when there is none or on any error.
int LeerLogoActual(QSqlDatabase db);

// What an operator's action on the database is answered while the window
// has no connection to give it (a reconnection holds it, or it is closed).
QString TextoSinConexion();
// A JPEG picture from a blob column of the query's current row; a null
// image when the row, the column or the picture is missing.
QImage CargarImagenCampo(const QSqlQuery& q, const QString& campo);

// Clears the query models a window owns (its open datasets).
void CerrarDataSets(QObject* formulario);

}  // namespace central
