#include "shared/bd.h"

#include "shared/conexion.h"
#include "shared/espera_bloqueos.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>

#include <QMutex>
#include <QSet>

#include <algorithm>
#include <chrono>

#include <ibase.h>

const QString kConexionPrincipal = QStringLiteral("DATA");

QSqlDatabase ConexionPrincipal()
{
    // While a reconnection has its driver on another thread, Qt would answer
    // the same invalid connection with a warning at every call. A short
    // question there is waited for by the work that may wait.
    if (ConexionEnTraspaso(kConexionPrincipal) && EsperarTraspaso(kConexionPrincipal))
        return QSqlDatabase();
    return QSqlDatabase::database(kConexionPrincipal, false);
}

namespace {
// The text of the last lock conflict TextoErrorSQL gave on this thread. Code
// all over the programs makes its ErrorBaseDatos of that text: the error
// made of it is known to be that conflict without reading the words (each
// one names its own concurrent transaction, so no other error shares it).
thread_local QString bdUltimoConflicto;
}  // namespace

ErrorBaseDatos::ErrorBaseDatos(const QString& texto, bool conexionPerdida)
    : std::runtime_error(texto.toStdString()), texto_(texto), perdida_(conexionPerdida),
      bloqueo_(!conexionPerdida && !texto.isEmpty() && texto == bdUltimoConflicto)
{
}

bool EsConexionPerdida(const std::exception& e)
{
    const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e);
    return bd && bd->conexionPerdida();
}

namespace {
// Whether a statement failed with the engine's SQLCODE `codigo` (the one
// code Qt's driver gives).
bool FalloConCodigo(const QSqlError& e, QLatin1StringView codigo)
{
    return e.isValid() && e.type() != QSqlError::NoError && e.nativeErrorCode() == codigo;
}
}  // namespace

bool EsConflictoBloqueo(const QSqlError& e) { return FalloConCodigo(e, QLatin1StringView("-913")); }

bool EsConflictoBloqueo(const std::exception& e)
{
    const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e);
    return bd && bd->conflictoBloqueo();
}

QString TextoErrorSQL(const QSqlError& e)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.text().trimmed();
    if (EsConflictoBloqueo(e))
        bdUltimoConflicto = t;
    return t;
}

namespace {
// When each connection of this thread last showed its attachment alive (each
// connection is used by one thread only).
thread_local QHash<QString, std::chrono::steady_clock::time_point> bdEnlaceVivoA;
}  // namespace

namespace {
// The client library's codes of a lost attachment. A statement on an
// attachment the server forgot fails with a read or write error on the
// socket; a server that is down refuses the new one with the network error.
constexpr ISC_STATUS kCodigosPerdida[] = {isc_network_error, isc_net_read_err,   isc_net_write_err,
                                          isc_lost_db_connection, isc_shutdown, isc_att_shutdown,
                                          isc_net_connect_err};

bool EsCodigoPerdida(ISC_STATUS codigo)
{
    return std::find(std::begin(kCodigosPerdida), std::end(kCodigosPerdida), codigo) != std::end(kCodigosPerdida);
}

// One question on an attachment (no transaction): false only when the
// client library answers with one of the lost-link codes; any other refusal
// counts as an answer (the caller's statements will tell).
bool AdjuntoResponde(isc_db_handle base)
{
    const char elementos[] = {isc_info_attachment_id, isc_info_end};
    char respuesta[32] = {};
    ISC_STATUS_ARRAY estado{};
    if (isc_database_info(estado, &base, short(sizeof elementos), elementos, short(sizeof respuesta), respuesta))
        return !EsCodigoPerdida(estado[1]);
    return true;
}

QMutex bdMutexOyente;
std::function<bool(const QString&)> bdOyentePerdida;

// What this thread knows of each of its connections, by driver (a query
// knows its driver, not its connection's name): the name, and the
// statements whose rows are being read through Siguiente. Opening the
// connection again frees every statement of the old attachment, so those
// reads would end there.
struct EstadoConexion {
    QString nombre;
    QList<isc_stmt_handle> lecturas;
    qsizetype revisarEn = 16;
};
thread_local QHash<const QSqlDriver*, EstadoConexion> bdConexiones;

bool EsFirebird(const QSqlDriver* d) { return d && d->dbmsType() == QSqlDriver::Interbase; }

// The Firebird client's handle of a driver's attachment; 0 when closed.
isc_db_handle AdjuntoDriver(const QSqlDriver* d)
{
    // The Firebird driver gives its attachment handle as an unsigned int.
    static_assert(sizeof(isc_db_handle) == sizeof(unsigned int));
    const QVariant h = EsFirebird(d) && d->isOpen() ? d->handle() : QVariant();
    if (!h.isValid() || h.metaType().sizeOf() != int(sizeof(isc_db_handle)) || qstrcmp(h.typeName(), "uint") != 0)
        return 0;
    return *static_cast<const isc_db_handle*>(h.constData());
}

// The client's handle of a query's statement; 0 when it has none.
isc_stmt_handle SentenciaConsulta(const QSqlQuery& q)
{
    static_assert(sizeof(isc_stmt_handle) == sizeof(unsigned int));
    const QSqlResult* r = q.result();
    if (!r || !EsFirebird(q.driver()))
        return 0;
    const QVariant h = r->handle();
    if (!h.isValid() || h.metaType().sizeOf() != int(sizeof(isc_stmt_handle)) || qstrcmp(h.typeName(), "uint") != 0)
        return 0;
    return *static_cast<const isc_stmt_handle*>(h.constData());
}

// Whether the client library has freed a statement (its query was destroyed,
// or prepared anew). The library answers from the handle alone, without the
// server, also for a statement of a lost attachment.
bool SentenciaLiberada(isc_stmt_handle h)
{
    XSQLDA descripcion{};
    descripcion.version = SQLDA_VERSION1;
    ISC_STATUS_ARRAY estado{};
    isc_dsql_describe(estado, &h, 1, &descripcion);
    return estado[0] == 1 && estado[1] == isc_bad_stmt_handle;
}

void OlvidarLiberadas(EstadoConexion& c)
{
    c.lecturas.removeIf(SentenciaLiberada);
    c.revisarEn = std::max<qsizetype>(16, 2 * c.lecturas.size());
}

// A read through Siguiente begins: its statement stays open until its rows
// end or its query goes. A read left after its first rows is found freed
// later on (checked when the list has doubled, or when it matters).
void AnotarLectura(const QSqlQuery& q)
{
    const isc_stmt_handle h = SentenciaConsulta(q);
    if (!h)
        return;
    EstadoConexion& c = bdConexiones[q.driver()];
    if (c.lecturas.contains(h))
        return;
    c.lecturas.append(h);
    if (c.lecturas.size() >= c.revisarEn)
        OlvidarLiberadas(c);
}

void QuitarLectura(const QSqlQuery& q)
{
    if (bdConexiones.isEmpty())
        return;
    const auto it = bdConexiones.find(q.driver());
    if (it != bdConexiones.end() && !it->lecturas.isEmpty())
        it->lecturas.removeOne(SentenciaConsulta(q));
}

void RecordarConexion(const QSqlDatabase& db)
{
    if (const QSqlDriver* d = db.driver(); EsFirebird(d))
        bdConexiones[d].nombre = db.connectionName();
}

// Whether a failure on the driver's attachment was its loss. The Firebird
// driver gives only the SQLCODE of the error: the one of a broken link
// (-902) is shared by other failures of the engine, so the attachment
// itself is asked then, and its status codes tell.
bool PerdidaEnDriver(const QSqlDriver* d, const QSqlError& e)
{
    if (!e.isValid() || e.type() == QSqlError::NoError || e.nativeErrorCode() != QLatin1String("-902"))
        return false;
    isc_db_handle base = AdjuntoDriver(d);
    if (!base)
        return false;
    return !AdjuntoResponde(base);
}

// Tells the listener of a lost attachment; true when the connection was
// opened again.
bool AvisarPerdida(const QString& conexion)
{
    if (conexion.isEmpty())
        return false;
    bdEnlaceVivoA.remove(conexion);
    std::function<bool(const QString&)> oyente;
    {
        const QMutexLocker bloqueo(&bdMutexOyente);
        oyente = bdOyentePerdida;
    }
    return oyente && oyente(conexion);
}

// The name of the connection of this thread that owns a driver, if known.
QString NombreConexion(const QSqlDriver* d)
{
    const auto it = bdConexiones.constFind(d);
    if (it == bdConexiones.cend() || it->nombre.isEmpty())
        return {};
    // A connection removed may leave its driver's address to a new one.
    if (!QSqlDatabase::contains(it->nombre) || QSqlDatabase::database(it->nombre, false).driver() != d)
        return {};
    return it->nombre;
}

// The error of a statement on `db`, thrown; a lost attachment is told first.
[[noreturn]] void LanzarErrorBD(const QSqlDatabase& db, const QSqlError& e)
{
    const bool perdida = EsConexionPerdida(db, e);
    if (perdida)
        AvisarPerdida(db.connectionName());
    throw ErrorBaseDatos(TextoErrorSQL(e), perdida);
}

bool EsLecturaSQL(const QString& sql) { return sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive); }

// A select that locks no row: outside a transaction of its caller's it needs
// no writer's transaction, whose end waits for the disk (forced writes) and
// which holds the server's cleaning while it lasts.
bool EsLecturaSinBloqueo(const QString& sql)
{
    static const QRegularExpression bloqueo(QStringLiteral("\\b(with\\s+lock|for\\s+update)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    return EsLecturaSQL(sql) && !bloqueo.match(sql).hasMatch();
}

// The engine refused a write in a read-only transaction ("attempted update
// during read-only transaction", SQLCODE -817): the statement changed nothing.
bool EsEscrituraEnLectura(const QSqlError& e) { return FalloConCodigo(e, QLatin1StringView("-817")); }

// Prepares the statement. Qt's driver starts the transaction of a query
// run outside one at its prepare: a reader's prepare starts it as a
// reader's, and every run of the query reads in it.
bool PrepararComo(QSqlQuery& q, const QString& sql, bool lectura)
{
    std::optional<InicioLectura> inicio;
    if (lectura)
        inicio.emplace();
    return q.prepare(sql);
}

// One run of a statement; on a failure the query is gone and its error kept.
std::optional<QSqlQuery> IntentoSQL(QSqlDatabase db, const QString& sql, const QVariantList& valores, bool soloAvance, QSqlError& error,
                                    bool lectura = false)
{
    QSqlQuery q(db);
    q.setForwardOnly(soloAvance);
    bool ok = false;
    if (PrepararComo(q, sql, lectura)) {
        for (const QVariant& v : valores)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (ok) {
        MarcarEnlaceVivo(db);
        return q;
    }
    error = q.lastError();
    return std::nullopt;
}
}  // namespace

void EscucharConexionPerdida(std::function<bool(const QString& conexion)> oyente)
{
    const QMutexLocker bloqueo(&bdMutexOyente);
    bdOyentePerdida = std::move(oyente);
}

namespace {
// Whether this thread holds a Transaccion open on the connection so named.
bool TransaccionAbiertaEn(const QString& conexion);

// A select run in a reader's transaction of its own whose first row was
// refused as a write (a selectable procedure that inserts): nothing was
// changed nor read, and the statement runs again, in a writer's transaction
// as it ran before every select of its own was a reader's. Inside a
// transaction of its caller's it is not: that transaction was asked to read
// only.
bool RepetirComoEscritor(QSqlQuery& q)
{
    if (!EsEscrituraEnLectura(q.lastError()) || !EsLecturaSinBloqueo(q.lastQuery()))
        return false;
    const QString nombre = NombreConexion(q.driver());
    if (nombre.isEmpty() || TransaccionAbiertaEn(nombre))
        return false;
    const QString sql = q.lastQuery();
    const QVariantList valores = q.boundValues();
    // Preparing anew ends the reader's transaction first.
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : valores)
        q.addBindValue(v);
    return q.exec();
}

QSqlQuery EjecutarComo(QSqlDatabase db, const QString& sql, const QVariantList& valores, bool soloAvance, bool lectura)
{
    QSqlError error;
    // A select of its own is a reader's, asked for or not (one that writes
    // after all is run again as a writer at its first row: Siguiente).
    lectura = lectura || (!TransaccionAbierta(db) && EsLecturaSinBloqueo(sql));
    if (std::optional<QSqlQuery> q = IntentoSQL(db, sql, valores, soloAvance, error, lectura))
        return std::move(*q);
    bool perdida = EsConexionPerdida(db, error);
    if (perdida) {
        // Inside a transaction the work done before is gone with the
        // attachment; and a new attachment would end the reads still open on
        // this one (the outer loop of a master-detail read): the read is not
        // run again there, its error reaches the caller.
        const bool repetible = EsLecturaSQL(sql) && !TransaccionAbierta(db) && !SentenciasAbiertas(db);
        if (AvisarPerdida(db.connectionName()) && repetible) {
            if (std::optional<QSqlQuery> q = IntentoSQL(db, sql, valores, soloAvance, error, lectura))
                return std::move(*q);
            perdida = EsConexionPerdida(db, error);
        }
    }
    throw ErrorBaseDatos(TextoErrorSQL(error), perdida);
}
}  // namespace

QSqlQuery Ejecutar(QSqlDatabase db, const QString& sql, const QVariantList& valores, bool soloAvance)
{
    return EjecutarComo(db, sql, valores, soloAvance, false);
}

QSqlQuery EjecutarLectura(QSqlDatabase db, const QString& sql, const QVariantList& valores, bool soloAvance)
{
    return EjecutarComo(db, sql, valores, soloAvance, true);
}

QSqlQuery EjecutarBloqueLectura(QSqlDatabase db, const QString& sql)
{
    QSqlError error;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        bool ok = false;
        {
            std::optional<InicioLectura> lectura;
            if (!TransaccionAbierta(db))
                lectura.emplace();
            ok = q.exec(sql);
        }
        if (ok) {
            MarcarEnlaceVivo(db);
            return q;
        }
        error = q.lastError();
    }
    // The failed query is let go before a loss is told, as for a lone
    // statement: the connection may be opened again then.
    LanzarErrorBD(db, error);
}

QVariant ValorUnico(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    QSqlQuery q = Ejecutar(db, sql, valores);
    const QVariant v = Siguiente(q) ? q.value(0) : QVariant();
    QuitarLectura(q);
    return v;
}

bool Siguiente(QSqlQuery& q)
{
    const bool primera = q.at() == QSql::BeforeFirstRow;
    if (q.next() || (primera && RepetirComoEscritor(q) && q.next())) {
        if (primera)
            AnotarLectura(q);
        return true;
    }
    QuitarLectura(q);
    ComprobarLectura(q);
    return false;
}

void ComprobarLectura(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    if (!e.isValid() || e.type() == QSqlError::NoError)
        return;
    const bool perdida = PerdidaEnDriver(q.driver(), e);
    if (perdida)
        AvisarPerdida(NombreConexion(q.driver()));
    throw ErrorBaseDatos(TextoErrorSQL(e), perdida);
}

bool SentenciasAbiertas(QSqlDatabase db)
{
    const auto it = bdConexiones.find(db.driver());
    if (it == bdConexiones.end() || it->lecturas.isEmpty())
        return false;
    OlvidarLiberadas(*it);
    return !it->lecturas.isEmpty();
}

QSqlQuery PrepararConsulta(QSqlDatabase db, const QString& sql)
{
    QSqlError error;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // A select of its own is a reader's for all its runs.
        if (PrepararComo(q, sql, !TransaccionAbierta(db) && EsLecturaSinBloqueo(sql)))
            return q;
        error = q.lastError();
    }
    LanzarErrorBD(db, error);
}

QSqlQuery& SentenciasPreparadas::Ejecutar(const QString& sql, const QVariantList& valores)
{
    auto it = consultas_.find(sql);
    if (it == consultas_.end())
        it = consultas_.insert(sql, PrepararConsulta(db_, sql));
    QSqlQuery& q = it.value();
    QuitarLectura(q);
    q.finish();
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores.at(i));
    if (!q.exec())
        LanzarErrorBD(db_, q.lastError());
    MarcarEnlaceVivo(db_);
    return q;
}

QVariant SentenciasPreparadas::ValorUnico(const QString& sql, const QVariantList& valores)
{
    QSqlQuery& q = Ejecutar(sql, valores);
    const QVariant v = Siguiente(q) ? q.value(0) : QVariant();
    QuitarLectura(q);
    q.finish();
    return v;
}

namespace {
// Connections of this thread with a Transaccion open (each connection is used
// by one thread only), with the oldest active transaction taken just before
// it began.
thread_local QHash<QString, std::optional<qint64>> bdTransaccionesAbiertas;

bool TransaccionAbiertaEn(const QString& conexion) { return bdTransaccionesAbiertas.contains(conexion); }

// Connections of this thread whose readers have asked for that mark. The
// question is a round trip to the server: a connection nobody asked it of
// (most of them) begins its transactions without it.
thread_local QSet<QString> bdConMarca;

std::optional<qint64> MarcaAntesDeTransaccion(const QSqlDatabase& db)
{
    if (!bdConMarca.contains(db.connectionName()))
        return std::nullopt;
    return TransaccionActivaMasAntigua(db);
}
}  // namespace

Transaccion::Transaccion(QSqlDatabase db) : db_(db)
{
    if (bdTransaccionesAbiertas.contains(db_.connectionName())) {
        anidada_ = true;
        return;
    }
    const std::optional<qint64> marca = MarcaAntesDeTransaccion(db_);
    abierta_ = db_.transaction();
    if (!abierta_) {
        QSqlError error = db_.lastError();
        bool perdida = EsConexionPerdida(db_, error);
        // Nothing was done in it yet: it begins again on a new attachment,
        // unless that would end reads still open on this one.
        const bool repetible = !SentenciasAbiertas(db_);
        if (perdida && AvisarPerdida(db_.connectionName()) && repetible) {
            abierta_ = db_.transaction();
            if (!abierta_) {
                error = db_.lastError();
                perdida = EsConexionPerdida(db_, error);
            }
        }
        if (!abierta_)
            throw ErrorBaseDatos(TextoErrorSQL(error), perdida);
    }
    bdTransaccionesAbiertas.insert(db_.connectionName(), marca);
}

bool TransaccionAbierta(QSqlDatabase db) { return TransaccionAbiertaEn(db.connectionName()); }

std::optional<qint64> MarcaTransaccionAbierta(QSqlDatabase db)
{
    // The connection's transactions take the mark from now on.
    bdConMarca.insert(db.connectionName());
    return bdTransaccionesAbiertas.value(db.connectionName());
}

Transaccion::~Transaccion()
{
    if (anidada_)
        return;
    if (abierta_) {
        bdTransaccionesAbiertas.remove(db_.connectionName());
        db_.rollback();
    }
}

void Transaccion::confirmar()
{
    if (anidada_ || !abierta_)
        return;
    abierta_ = false;
    bdTransaccionesAbiertas.remove(db_.connectionName());
    if (!db_.commit()) {
        const QSqlError e = db_.lastError();
        db_.rollback();
        LanzarErrorBD(db_, e);
    }
}

QDateTime FechaHoraBD(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    const QDateTime dt = v.toDateTime();
    return QDateTime(dt.date(), dt.time());
}

QString TextoBD(const QVariant& v)
{
    QString t = v.toString();
    qsizetype n = t.size();
    while (n > 0 && t.at(n - 1) == QLatin1Char(' '))
        --n;
    t.truncate(n);
    return t;
}

bool BooleanoBD(const QVariant& v) { return TextoBD(v) == QLatin1String("T"); }

bool ExisteTabla(QSqlDatabase db, const QString& tabla)
{
    return ValorUnico(db,
                      QStringLiteral("select count(*) from rdb$relations where rdb$relation_name = ? "
                                     "and coalesce(rdb$system_flag, 0) = 0"),
                      {tabla.trimmed().toUpper()})
               .toInt()
           > 0;
}

bool ExisteCampo(QSqlDatabase db, const QString& tabla, const QString& campo)
{
    return ValorUnico(db,
                      QStringLiteral("select count(*) from rdb$relation_fields where rdb$relation_name = ? "
                                     "and rdb$field_name = ?"),
                      {tabla.trimmed().toUpper(), campo.trimmed().toUpper()})
               .toInt()
           > 0;
}

unsigned int ManejadorAdjunto(QSqlDatabase db) { return AdjuntoDriver(db.driver()); }

std::optional<qint64> TransaccionActivaMasAntigua(QSqlDatabase db)
{
    isc_db_handle base = ManejadorAdjunto(db);
    if (!base)
        return std::nullopt;
    const char elementos[] = {isc_info_oldest_active, isc_info_end};
    char respuesta[32] = {};
    ISC_STATUS_ARRAY estado{};
    if (isc_database_info(estado, &base, short(sizeof elementos), elementos, short(sizeof respuesta), respuesta))
        return std::nullopt;
    const char* p = respuesta;
    const char* const fin = respuesta + sizeof respuesta;
    while (p < fin && *p != isc_info_end) {
        const char elemento = *p++;
        if (p + 2 > fin)
            break;
        const short largo = short(isc_vax_integer(p, 2));
        p += 2;
        if (largo < 0 || p + largo > fin)
            break;
        if (elemento == isc_info_oldest_active)
            return qint64(isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(p), largo));
        p += largo;
    }
    return std::nullopt;
}

bool EsConexionPerdida(QSqlDatabase db, const QSqlError& e) { return PerdidaEnDriver(db.driver(), e); }

void MarcarEnlaceVivo(const QSqlDatabase& db)
{
    bdEnlaceVivoA.insert(db.connectionName(), std::chrono::steady_clock::now());
    RecordarConexion(db);
}

bool AdjuntoVivo(QSqlDatabase db)
{
    const isc_db_handle base = ManejadorAdjunto(db);
    if (!base)
        return false;
    if (!AdjuntoResponde(base)) {
        bdEnlaceVivoA.remove(db.connectionName());
        return false;
    }
    MarcarEnlaceVivo(db);
    return true;
}

bool AdjuntoPerdido(QSqlDatabase db) { return ManejadorAdjunto(db) && !AdjuntoVivo(db); }

bool EnlaceVivo(QSqlDatabase db, int intervaloMs)
{
    if (!ManejadorAdjunto(db))
        return false;
    const auto it = bdEnlaceVivoA.constFind(db.connectionName());
    if (it != bdEnlaceVivoA.constEnd() && std::chrono::steady_clock::now() - it.value() < std::chrono::milliseconds(intervaloMs))
        return true;
    return AdjuntoVivo(db);
}
