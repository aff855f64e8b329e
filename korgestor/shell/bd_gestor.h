#pragma once
// KorGestor's database helpers, all on the program's one connection "DATA"
// (the shared main connection): finding and opening the edition's database,
// table and column checks, generators, the logo profile, the service
// durations, and closing a window's datasets.
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

class QObject;

namespace gestor {

// The program's connection (open once ConectarBD succeeded).
QSqlDatabase DATA();

// Runs the data-check library on the edition's database; a missing library is
// told to the user and the caller goes on; a failing call sets `error` to
// "Error durante la comprobación de datos.".
void ComprobarDatosBD(QString& error);
// Opens DATA on `ruta` (the path goes to the driver as it stands); refused
// silently while rutadatos is empty. In the Brenvia edition the service
// durations are recomputed right after every opening.
bool AbrirConexionFB(const QString& ruta, QString& error);
// The path from the edition's data source when none was given, the edition
// from the path ("KORSEC"/"KORMANT" anywhere in it), data check, test and
// opening. Shows its own error (kind 3) and returns whether DATA is open.
bool ConectarBD();

// Table and column names compared without regard to case; false while DATA
// is closed.
bool ExisteTabla(const QString& tabla);
bool ExisteCampo(const QString& tabla, const QString& campo);
// Current value of a generator; database errors (ErrorBaseDatos) reach the
// caller, and only an existing generator's name is accepted.
int ValorGenerador(const QString& generador);

// KorGestor's literal texts (two-digit year, "0." plus zeros for 0). They are
// texts for display and logs: values reach the database bound, never as these.
QString FechaSQLGestor(const QDate& fecha);            // "d.m.yy"
QString HoraSQLGestor(const QTime& hora);              // "HH:mm:ss"
QString FechaHoraSQLGestor(const QDateTime& fh);       // "d.m.yy HH:mm:ss"
QString NumeroSQLGestor(int decimales, double x);

// Closes every query model `ventana` owns (each on its own; errors ignored).
void CerrarDataSetsForm(QObject* ventana);

// The current logo profile (configqx.currlogo) in the Brenvia edition, 0 in
// the Oltamar edition and on any error.
int LeerLogoActual();

// Hours of a service from its start and end times: end later than start
// gives the difference, otherwise the span across midnight (equal: 24).
double DuracionServicio(const QTime& inicio, const QTime& fin);
// Rewrites br_services.elap of every row from hini and hend; a row that
// cannot be written is skipped. Nothing happens while DATA is closed.
void RecalcularDuracionServicios();

}  // namespace gestor
