#pragma once
// Data sources and the database connection.
//
// A data source (unixODBC ini, see platform/fuentes_datos.h) names the
// database in its value `Dbname`: a file path for the embedded engine, or
// "host:path" / "host/port:path" for a Firebird server. A form that names a
// host reaches that server as written, "localhost" and this computer's
// addresses too: only a bare path opens the file in the program itself. The
// user and password of the connection are the source's `User` and `Password`
// values, with the installation defaults when absent; the password never
// appears in a message.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QThread;

void ListarDSN(bool sistema, QStringList& lista);
bool ExisteDSN(bool sistema, const QString& dsn);
bool ObtenerDatosDSN(bool sistema, const QString& dsn, QStringList& lista);   // "name=value" lines
bool AnalizarRutaDatos(const QString& ruta, QString& host, QString& puerto, QString& path);
// Whether `host` names this computer: "localhost", a loopback address, the
// computer's name or one of its own addresses.
bool EsEsteEquipo(const QString& host);
// The database file of a path that names one on this computer: a bare path
// (opened by the embedded engine) or "host:path" / "host/port:path" whose
// host is this computer (opened by its server). `servidor` gets what comes
// before the file ("host:" or "host/port:", empty for a bare path). False for
// an alias, a relative path or a database of another computer.
bool FicheroDeEsteEquipo(const QString& ruta, QString& servidor, QString& fichero);

// Credentials for the database, read from a data source's values.
struct CredencialesBD {
    QString usuario = QStringLiteral("SYSDBA");
    QString clave = QStringLiteral("plumtrove");
};
CredencialesBD CredencialesDeFuente(const QStringList& datosDSN);
// The credentials every new connection of this process uses.
void EstablecerCredenciales(const CredencialesBD& c);
const CredencialesBD& Credenciales();

bool ProbarConexion(const QString& path, QString& error);
// Runs `trabajo` on a connection of its own to `path`, closed and removed
// afterwards; throws ErrorBaseDatos when it cannot connect or the work fails.
void ConConexionTemporal(const QString& path, const std::function<void(QSqlDatabase&)>& trabajo);
// Opens (or reopens) a named connection on `path`; true when connected.
bool AbrirConexionFB(const QString& nombreConexion, const QString& path, QString& error);

// Closes a connection leaving nothing of it in the engine. Qt's Firebird
// driver detaches only an attachment without transactions, and forgets its
// handle even when the engine refuses: a query object still alive on the
// connection holds a transaction of its own (a select, read to the end or
// not; an "insert … returning" run outside a Transaccion; a statement that
// failed), and a plain close() would leave the attachment and that
// transaction in the engine until the process ends, holding back the
// cleaning of old record versions for every program. So the connection's
// own open transaction is rolled back, and one still held by a live query
// ends with the attachment, aborted (the engine rolls it back); the latter
// is noted in the error log with the connection's name, since the code that
// kept the query is at fault. Such queries fail from then on.
void CerrarConexion(QSqlDatabase db);
// How many times the program closed the named connection on purpose: by
// CerrarConexion, QuitarConexion, or AbrirConexionFB (which lets the old
// attachment go first). A reconnection's own closing is not one of them: a
// connection a failed reconnection left closed is still meant to be open,
// and a link watch keeps trying it.
int CierresAProposito(const QString& nombre);
// CerrarConexion, then forgets the named connection. Call it from the thread
// that owns the connection, with no QSqlDatabase of it left in scope.
void QuitarConexion(const QString& nombre);
// How many closings of this process had to abort their attachment.
int CierresForzados();
// The start's data check of a data source's database, as ConectarBD runs it
// first: a server that does not answer is told in `inalcanzable` (and the
// check is not run); otherwise the data-check library, when installed,
// creates the database or brings it up to date. It opens no box and keeps no
// connection (the library attaches and detaches on the calling thread), so a
// start may run it on a thread of its own while its window is built and hand
// the outcome to ConectarBD.
struct ComprobacionInicial {
    QString destino;        // the source's Dbname
    QString inalcanzable;   // the words for a server that does not answer
    // Set by a caller whose check holds the main connection open on a thread
    // of its own (attached to `destino` as the main connection, marked as
    // away meanwhile): brings it over to the calling thread, its session row
    // kept. ConectarBD takes it so instead of attaching once more.
    std::function<void()> tomarPrincipal;
};
ComprobacionInicial ComprobarDatosInicial(const QString& dsn);
// The same, holding an attachment of its own to the database around the
// check: the connection `retenida` of the calling thread, opened with the
// source's user and password before the check (after it, on a database the
// check has just created) and left open for the caller, who removes it on
// this same thread (QuitarConexion) once the main connection is open, or,
// when `retenida` is the main connection, hands it over as such. Held
// so, the database stays open in the engine between the check's attachment
// and the main connection's, instead of its file being closed and opened
// again, and the caller may read on it meanwhile. Held from before the check
// with the user and password the library would take, it is the check's own
// attachment too (LlamarComprobarDatosEnConexion). It is not open when the
// server does not answer or the database cannot be opened.
ComprobacionInicial ComprobarDatosInicial(const QString& dsn, const QString& retenida);
// The start-up connection of the main connection to the database of a data
// source (KorMant: "KORMANT"). `hecha`: the outcome of ComprobarDatosInicial
// already run for this source; without it the check runs here first.
bool ConectarBD(const QString& dsn = QStringLiteral("KORMANT"), const ComprobacionInicial* hecha = nullptr);
// The main connection keeps the shared capture session row after every
// attachment (on `db`, the main connection, on the thread its driver lives
// on); false when it could not, which is logged.
bool GuardarSesionCompartida(QSqlDatabase db);
// Opens a connection again on the same database, its user and password,
// after its attachment was lost: what is left of the old attachment goes
// first, then it attaches anew. Whole or not at all: true only when the new
// attachment answered and the connection's own writes went through (the
// main connection keeps its capture session row); otherwise the connection
// is left closed, `error` says why, and it is still meant to be open. The
// copies of the connection that forms hold go on working on the new
// attachment. It runs on the thread the connection's driver lives on, which
// may be one that took it over for the while (see MarcarConexionEnTraspaso).
bool ReconectarBD(QSqlDatabase db, QString& error);
// A connection whose driver a thread has taken for a while (a reconnection
// run off the window thread, see TVigiaConexion): from its other threads it
// is not to be touched, copies included. Fetched by name there it is an
// invalid connection, as Qt gives one of another thread, but quietly
// (ConexionPrincipal): its statements fail as on a lost link. A handover for
// a short question may give `esperar`, which the work that fetches the
// connection by name then calls first (EsperarTraspaso): it waits for the
// question where that work may wait, and does nothing otherwise.
void MarcarConexionEnTraspaso(const QString& nombre, QThread* hilo,
                              std::function<void()> esperar = {});   // hilo nullptr: it is back
// Whether the named connection's driver is with a thread other than the
// calling one for such a handover.
bool ConexionEnTraspaso(const QString& nombre);
// Calls the handover's `esperar`, if any; then as ConexionEnTraspaso.
bool EsperarTraspaso(const QString& nombre);
bool CambiarConexionServidor(const QString& dsn = QStringLiteral("KORMANT"));

// Presence of the database software.
void GetFirebirdDir(QString& carpeta);
bool VersionFBClient(QString& path);
bool ComprobarClienteFirebird(QString& path);
bool ComprobarDriverODBC(QString& driverFile);   // the Qt Firebird driver
void ListarDriversODBC(QStringList& lista);      // the Qt SQL drivers
bool ComprobarBDE(QString& version);             // the engine of the local work tables
