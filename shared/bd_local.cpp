/*
 * Keeps scratch tables in two SQLite files under dir_temp and converts values to and from the form
 * stored there. AbrirBaseTemporal belongs at the start: it takes the process lock, deletes the
 * previous run's files and opens the main one, while the control file is created when first asked
 * for. After that BaseTemporal hands each thread its own named connection, and the helpers for
 * running, inserting, copying and emptying work through it. The lock is shared by the whole
 * process under a mutex; the list of connections to remove is kept per thread. BaseTemporal and
 * TInsercionTrabajo throw ErrorBaseDatos, whereas the functions returning bool turn that error
 * into false.
 */
#include "shared/bd_local.h"

#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <cmath>
#include <memory>
#include <utility>

const QString kConexionTrabajo = QStringLiteral("DB_TEMP");

namespace {

const QString kFicheroTrabajo = QStringLiteral("kormant_trabajo.db");
const QString kFicheroControl = QStringLiteral("kormant_control_servicios.db");
const QString kFicheroBloqueoTrabajo = QStringLiteral("kormant_trabajo.lck");

// The lock that marks the work database as this process's while it runs; a
// lock left by a crashed run is found stale and taken over.
QMutex mutexBloqueoTrabajo;
std::unique_ptr<QLockFile> bloqueoTrabajo;

// With no application object there is no window thread to compare with, so the caller counts as
// being on it and gets the plain connection names.
bool EsHiloVentanaTrabajo()
{
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Qt allows a connection to be used only on the thread that created it, so the name carries the
// thread. On the window thread the control file's name is "DB_TEMP_CONTROL"; on a worker whose id
// is 0x1a2c it is "DB_TEMP_CONTROL_1a2c".
QString NombreConexionTrabajo(ArchivoTrabajo archivo)
{
    QString nombre = kConexionTrabajo;
    if (archivo == ArchivoTrabajo::ControlServicios)
        nombre += QStringLiteral("_CONTROL");
    if (!EsHiloVentanaTrabajo())
        nombre += QStringLiteral("_%1").arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16);
    return nombre;
}

void QuitarConexionTrabajo(const QString& nombre)
{
    if (!QSqlDatabase::contains(nombre))
        return;
    {
        // The handle lives in its own block because removeDatabase needs every QSqlDatabase of
        // that name gone; otherwise Qt warns that the connection is still in use. The false keeps
        // the lookup from opening it just to close it.
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(nombre);
}

// A worker thread's connections are removed when the thread ends.
struct ConexionesHiloTrabajo {
    QStringList nombres;
    // True once the thread's finished signal is connected, so a thread that opens both files still
    // gets one handler.
    bool vigilado = false;
    // Runs on the thread's finished signal and again from the destructor; emptying the list makes
    // the second run do nothing.
    void quitar()
    {
        for (const QString& n : std::as_const(nombres))
            QuitarConexionTrabajo(n);
        nombres.clear();
    }
    ~ConexionesHiloTrabajo() { quitar(); }
};
thread_local ConexionesHiloTrabajo conexionesHiloTrabajo;

// Asking again while this process holds the lock succeeds at once. The folder must already exist,
// since QLockFile creates its file there. tryLock(0) does not wait for another holder, and a
// failed attempt drops the object so that the next call starts afresh.
bool TomarBloqueoTrabajo()
{
    QMutexLocker l(&mutexBloqueoTrabajo);
    if (bloqueoTrabajo && bloqueoTrabajo->isLocked())
        return true;
    bloqueoTrabajo = std::make_unique<QLockFile>(dir_temp + kFicheroBloqueoTrabajo);
    // Only a lock whose process has ended is stale, however old it is.
    bloqueoTrabajo->setStaleLockTime(0);
    if (bloqueoTrabajo->tryLock(0))
        return true;
    bloqueoTrabajo.reset();
    return false;
}

// Destroying the QLockFile releases the lock and removes its file; with no lock held this does
// nothing.
void SoltarBloqueoTrabajo()
{
    QMutexLocker l(&mutexBloqueoTrabajo);
    bloqueoTrabajo.reset();
}

// Quotes a name for use inside SQL text, where a placeholder cannot stand for a table or column.
// Inner quotes are doubled: a"b becomes "a""b".
QString IdentificadorTrabajo(const QString& nombre)
{
    QString n = nombre;
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

}  // namespace

// The folder and the name are joined with no separator, so dir_temp has to end in one.
QString RutaBaseTrabajo(ArchivoTrabajo archivo)
{
    return dir_temp + (archivo == ArchivoTrabajo::ControlServicios ? kFicheroControl : kFicheroTrabajo);
}

// Bare names without the folder: two databases with four suffixes each, plus the lock, make nine.
// The suffixes are SQLite's side files, which belong to one particular database and must go with
// it: a leftover journal or wal must not meet a new file of the same name.
QStringList FicherosTrabajo()
{
    QStringList l;
    for (const QString& base : {kFicheroTrabajo, kFicheroControl})
        for (const QString& sufijo : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")})
            l << base + sufijo;
    l << kFicheroBloqueoTrabajo;
    return l;
}

// Returns the calling thread's connection, creating it the first time and opening it again if it
// was closed. The handle must not be passed to another thread.
QSqlDatabase BaseTemporal(ArchivoTrabajo archivo)
{
    const QString nombre = NombreConexionTrabajo(archivo);
    if (QSqlDatabase::contains(nombre)) {
        // Not opened by the lookup itself, so that a failure of open() below can be thrown with
        // its text.
        QSqlDatabase db = QSqlDatabase::database(nombre, false);
        if (db.isOpen())
            return db;
        if (!db.open())
            throw ErrorBaseDatos(TextoErrorSQL(db.lastError()));
        return db;
    }
    QDir().mkpath(dir_temp);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nombre);
    db.setDatabaseName(RutaBaseTrabajo(archivo));
    // A writer waits for another thread's write instead of failing at once.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    // Only workers' connections are listed for removal at thread end; the window thread's are
    // removed by CerrarBaseTemporal.
    if (!EsHiloVentanaTrabajo()) {
        conexionesHiloTrabajo.nombres << nombre;
        // A QThread is seen finished (wait() returns) before its thread-local
        // objects go, so its connections are removed as it finishes.
        if (!conexionesHiloTrabajo.vigilado) {
            conexionesHiloTrabajo.vigilado = true;
            // The direct connection runs the lambda on the finishing thread itself, so the
            // thread-local list it empties is that thread's own.
            QObject::connect(QThread::currentThread(), &QThread::finished, QThread::currentThread(),
                             [] { conexionesHiloTrabajo.quitar(); }, Qt::DirectConnection);
        }
    }
    if (!db.open()) {
        const QString t = TextoErrorSQL(db.lastError());
        throw ErrorBaseDatos(t);
    }
    // Readers and one writer at a time from several threads; the rows are
    // thrown away at the next start, so no sync to disk on every commit.
    Ejecutar(db, QStringLiteral("pragma journal_mode = wal"));
    Ejecutar(db, QStringLiteral("pragma synchronous = off"));
    return db;
}

// Answers for the calling thread and the main file only, and never creates or opens a connection
// to find out.
bool BaseTemporalAbierta()
{
    const QString nombre = NombreConexionTrabajo(ArchivoTrabajo::Principal);
    return QSqlDatabase::contains(nombre) && QSqlDatabase::database(nombre, false).isOpen();
}

// Closes the calling thread's two connections, not those of other threads. A worker leaves the
// lock alone because it stands for the whole process.
void CerrarBaseTemporal()
{
    for (ArchivoTrabajo a : {ArchivoTrabajo::Principal, ArchivoTrabajo::ControlServicios})
        QuitarConexionTrabajo(NombreConexionTrabajo(a));
    if (EsHiloVentanaTrabajo())
        SoltarBloqueoTrabajo();
}

bool AbrirBaseTemporal()
{
    // Closing first lets go of the files, which Windows would otherwise refuse to delete, and
    // gives up the lock, taken again below.
    CerrarBaseTemporal();
    QDir().mkpath(dir_temp);
    if (!TomarBloqueoTrabajo()) {
        // Another KorMant on this computer works in the same folder: its
        // files are left alone.
        MostrarMensaje(QStringLiteral("No se puede desconectar la base de datos temporales.\r\rAsegúrese de que no tiene "
                                      "ningún proceso abierto."),
                       3, 0);
        return false;
    }
    // Only KorMant's own work files: Temp/ also holds the error logs and the
    // files of the other programs.
    const QDir carpeta(dir_temp);
    for (const QString& f : FicherosTrabajo()) {
        // The lock file is in use by this process from the step above, so it is not among those to
        // delete.
        if (f == kFicheroBloqueoTrabajo)
            continue;
        // A file that cannot be deleted is reported, but the opening goes on with it in place.
        if (carpeta.exists(f) && !QFile::remove(carpeta.filePath(f)))
            AlertaProgramacion(QStringLiteral("No se ha podido eliminar el fichero de trabajo:\r") + dir_temp + f);
    }
    try {
        BaseTemporal();
        return true;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("No se puede abrir la base de datos temporales:\r") + e.texto());
        return false;
    }
}

// For callers that want a yes or no: a failure to open the file or to run the statement is shown
// with its SQL and returned as false.
bool EjecutarSqlTemporal(const QString& sql, const QVariantList& valores, ArchivoTrabajo archivo)
{
    try {
        Ejecutar(BaseTemporal(archivo), sql, valores);
        return true;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en Sql:\r\r") + sql + QStringLiteral("\r\rError: ") + e.texto());
        return false;
    }
}

// Prepares one insert to be run for many rows. Table "t" with columns a and b gives: insert into
// "t" ("a", "b") values (?, ?). It goes straight to SQLite when the driver exposes its handle, and
// through a QSqlQuery otherwise; insertar tells the two apart by whether sentencia_ is set.
TInsercionTrabajo::TInsercionTrabajo(const QString& tabla, const QStringList& columnas, ArchivoTrabajo archivo)
    : columnas_(columnas.size())
{
    QSqlDatabase db = BaseTemporal(archivo);
    QStringList nombres;
    for (const QString& c : columnas)
        nombres << IdentificadorTrabajo(c);
    const QString sql = QStringLiteral("insert into ") + IdentificadorTrabajo(tabla) + QStringLiteral(" (") + nombres.join(QStringLiteral(", "))
                        + QStringLiteral(") values (") + QStringList(columnas.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                        + QLatin1Char(')');
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    // The variant holds a sqlite3*, so its data is the address of that pointer. The type name is
    // checked first because the cast below would misread anything else.
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) {
        sqlite3* base = *static_cast<sqlite3* const*>(h.constData());
        sqlite3_stmt* st = nullptr;
        if (base) {
            const QByteArray texto = sql.toUtf8();
            if (sqlite3_prepare_v2(base, texto.constData(), int(texto.size()), &st, nullptr) != SQLITE_OK) {
                const QString error = QString::fromUtf8(sqlite3_errmsg(base));
                // The destructor does not run when a constructor throws, so the statement is
                // released here; finalizing a null one is harmless.
                sqlite3_finalize(st);
                throw ErrorBaseDatos(error);
            }
            sentencia_ = st;
            return;
        }
    }
    consulta_ = QSqlQuery(db);
    if (!consulta_.prepare(sql))
        throw ErrorBaseDatos(TextoErrorSQL(consulta_.lastError()));
}

// On the QSqlQuery path the pointer is null and this does nothing. The object should go before its
// connection is closed, as SQLite cannot fully close a connection with a statement outstanding.
TInsercionTrabajo::~TInsercionTrabajo() { sqlite3_finalize(static_cast<sqlite3_stmt*>(sentencia_)); }

namespace {

// One value bound the way the Qt driver binds it (a null text, date or time is
// NULL; texts as UTF-16; dates and times as the driver's texts).
int EnlazarValorTrabajo(sqlite3_stmt* st, int i, const QVariant& v)
{
    // Position i counts from 1, as SQLite does. In Qt 6 isNull() does not look inside the value,
    // so a null QString or an invalid date held in a variant passes this test; the cases below
    // check for it again.
    if (!v.isValid() || v.isNull())
        return sqlite3_bind_null(st, i);
    switch (v.metaType().id()) {
    case QMetaType::QString: {
        const QString* t = static_cast<const QString*>(v.constData());
        if (t->isNull())
            return sqlite3_bind_null(st, i);
        // The length is in bytes, two per QChar: "abc" gives 6. SQLITE_TRANSIENT makes SQLite copy
        // the text, which matters most below where the string is a local that dies on return.
        return sqlite3_bind_text16(st, i, t->utf16(), int(t->size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(st, i, v.toInt());
    // An unsigned int goes as 64 bits because values above 2147483647 do not fit in
    // sqlite3_bind_int.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(st, i, v.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(st, i, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray* b = static_cast<const QByteArray*>(v.constData());
        if (b->isNull())
            return sqlite3_bind_null(st, i);
        return sqlite3_bind_blob(st, i, b->constData(), int(b->size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QDateTime: {
        const QDateTime fh = v.toDateTime();
        if (fh.isNull())
            return sqlite3_bind_null(st, i);
        const QString t = fh.toString(Qt::ISODateWithMs);
        return sqlite3_bind_text16(st, i, t.utf16(), int(t.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    case QMetaType::QTime: {
        const QTime h = v.toTime();
        if (h.isNull())
            return sqlite3_bind_null(st, i);
        const QString t = h.toString(QStringLiteral("hh:mm:ss.zzz"));
        return sqlite3_bind_text16(st, i, t.utf16(), int(t.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    case QMetaType::QDate:
        // A valid date falls through to the default, whose toString() gives ISO text such as
        // 2024-03-05.
        if (v.toDate().isNull())
            return sqlite3_bind_null(st, i);
        [[fallthrough]];
    default: {
        const QString t = v.toString();
        return sqlite3_bind_text16(st, i, t.utf16(), int(t.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    }
}

}  // namespace

void TInsercionTrabajo::insertar(const QVariantList& valores)
{
    // SQLite keeps the earlier bindings across a reset, so a short list would silently repeat the
    // previous row's values in the missing columns.
    if (valores.size() != columnas_)
        throw ErrorBaseDatos(QStringLiteral("Número de valores distinto del de columnas"));
    if (auto* st = static_cast<sqlite3_stmt*>(sentencia_)) {
        // A successful run returns without resetting, so the reset comes first here: SQLite
        // refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(st);
        for (qsizetype i = 0; i < valores.size(); ++i)
            if (EnlazarValorTrabajo(st, int(i) + 1, valores.at(i)) != SQLITE_OK)
                throw ErrorBaseDatos(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st))));
        const int r = sqlite3_step(st);
        if (r != SQLITE_DONE) {
            // The message is copied before the reset, which is itself a call on the connection and
            // may change it.
            const QString error = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st)));
            sqlite3_reset(st);
            throw ErrorBaseDatos(error);
        }
        return;
    }
    // Qt counts positions from 0, unlike the SQLite calls above.
    for (qsizetype i = 0; i < valores.size(); ++i)
        consulta_.bindValue(int(i), valores.at(i));
    if (!consulta_.exec())
        throw ErrorBaseDatos(TextoErrorSQL(consulta_.lastError()));
}

// Blanks around the name are dropped and ASCII case is ignored, so " Lineas " finds LINEAS. Views
// do not count.
bool ExisteTablaTemporal(QSqlDatabase db, const QString& tabla)
{
    return ValorUnico(db, QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ? collate nocase"),
                      {tabla.trimmed()})
               .toInt()
           > 0;
}

bool CopiarTablaTemporal(const QString& origen, const QString& destino)
{
    try {
        QSqlDatabase db = BaseTemporal();
        // A missing source counts as success and leaves the destination as it was.
        if (!ExisteTablaTemporal(db, origen))
            return true;
        // The destination takes the source's definition (keys and indexes
        // under the destination's name) and all its rows.
        const QString sqlTabla = ValorUnico(db, QStringLiteral("select sql from sqlite_master where type = 'table' and name = ? collate nocase"),
                                            {origen}).toString();
        // Indexes that SQLite makes by itself for primary keys and unique constraints have no sql;
        // they come back with the table definition and cannot be created by hand.
        QSqlQuery qi = Ejecutar(db, QStringLiteral("select name, sql from sqlite_master where type = 'index' and tbl_name = ? "
                                                   "collate nocase and sql is not null"),
                                {origen});
        QList<QPair<QString, QString>> indices;
        while (Siguiente(qi))
            indices.append({qi.value(0).toString(), qi.value(1).toString()});
        // Ends the read before the tables change, since SQLite refuses to drop a table while a
        // select on the same connection is open.
        qi.finish();
        // All from the first parenthesis on is reused after the new name: CREATE TABLE "a" (x
        // integer) becomes create table "b" (x integer).
        const qsizetype p = sqlTabla.indexOf(QLatin1Char('('));
        if (p < 0)
            throw ErrorBaseDatos(QStringLiteral("Definición de tabla no válida: ") + origen);
        // SQLite undoes table changes too, so a failure in any step below brings the old
        // destination back.
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("drop table if exists ") + IdentificadorTrabajo(destino));
        Ejecutar(db, QStringLiteral("create table ") + IdentificadorTrabajo(destino) + QLatin1Char(' ') + sqlTabla.mid(p));
        for (const auto& [nombre, sql] : indices) {
            // Index names are unique across the whole database, so the copy needs its own. Copying
            // lineas to copia turns lineas_num into copia_num, and an index called num also into
            // copia_num.
            QString n = nombre;
            if (n.startsWith(origen + QLatin1Char('_'), Qt::CaseInsensitive))
                n = destino + n.mid(origen.size());
            else
                n = destino + QLatin1Char('_') + n;
            const qsizetype on = sql.indexOf(QStringLiteral(" ON "), 0, Qt::CaseInsensitive);
            // Searching from ON skips any parenthesis in the index's name and finds its column
            // list.
            const qsizetype par = sql.indexOf(QLatin1Char('('), on);
            Ejecutar(db, QStringLiteral("create index ") + IdentificadorTrabajo(n) + QStringLiteral(" on ") + IdentificadorTrabajo(destino)
                             + sql.mid(par));
        }
        // "select *" fits because both tables have the same columns in the same order.
        Ejecutar(db, QStringLiteral("insert into ") + IdentificadorTrabajo(destino) + QStringLiteral(" select * from ")
                         + IdentificadorTrabajo(origen));
        t.confirmar();
        return true;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
        return false;
    }
}

// Unlike EjecutarSqlTemporal it shows no alert: a missing table, for one, just gives false.
bool VaciarTablaTemporal(const QString& tabla)
{
    try {
        Ejecutar(BaseTemporal(), QStringLiteral("delete from ") + IdentificadorTrabajo(tabla));
        return true;
    } catch (const ErrorBaseDatos&) {
        return false;
    }
}

// Dates are stored as a count of days from FechaBase(): ten days after it is 10.0. An invalid date
// gives a null double, which is bound as NULL and read back by FechaTrabajo as an invalid date.
QVariant ValorFechaTrabajo(const QDate& fecha)
{
    if (!fecha.isValid())
        return QVariant(QMetaType::fromType<double>());
    return static_cast<double>(FechaBase().daysTo(fecha));
}

QVariant ValorFechaHoraTrabajo(const QDateTime& fh)
{
    if (!fh.isValid())
        return QVariant(QMetaType::fromType<double>());
    return DiasDesde1899(fh);
}

QVariant ValorBooleanoTrabajo(bool valor) { return valor ? 1 : 0; }

QDate FechaTrabajo(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    // The fraction is the time of day and is dropped, so 10.75 gives day 10. floor rounds down
    // below zero as well: -0.25 is the day before FechaBase().
    return FechaBase().addDays(static_cast<qint64>(std::floor(v.toDouble())));
}

QDateTime FechaHoraTrabajo(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    return FechaHoraDesdeDias(v.toDouble());
}

QString NumeroSQLBDE(int decimales, double valor)
{
    // Zero is written out here with the decimals asked for: 2 gives "0.00". A negative count is
    // taken as none, and -0.0 also lands here, so no sign appears.
    if (valor == 0.0)
        return QStringLiteral("0.") + QString(qMax(0, decimales), QLatin1Char('0'));
    return NumeroSQL(decimales, valor);
}

// Month first: 5 March 2024 gives 03/05/2024. An invalid date gives an empty string, which the
// caller must handle before placing it in a statement.
QString FechaSQLBDE(const QDate& fecha)
{
    return fecha.isValid() ? fecha.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

QString FechaHoraSQLBDE(bool milisegundos, const QDateTime& fh)
{
    if (!fh.isValid())
        return {};
    return fh.toString(milisegundos ? QStringLiteral("MM/dd/yyyy HH:mm:ss.zzz") : QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

QString BooleanoSQLBDE(bool valor) { return BooleanoSQL(valor); }
