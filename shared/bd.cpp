#include "shared/bd.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QRegularExpression>

#include <QMutex>

#include <algorithm>
#include <chrono>

#include <ibase.h>

const QString kConexionPrincipal = QStringLiteral("DATA");

QSqlDatabase ConexionPrincipal() { return QSqlDatabase::database(kConexionPrincipal, false); }

ErrorBaseDatos::ErrorBaseDatos(const QString& texto) : std::runtime_error(texto.toStdString()), texto_(texto) {}

bool ErrorBaseDatos::conexionPerdida() const { return EsConexionPerdida(texto_); }

QString TextoErrorSQL(const QSqlError& e)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.text().trimmed();
    return t;
}

namespace {
// When each connection of this thread last showed its attachment alive (each
// connection is used by one thread only).
thread_local QHash<QString, std::chrono::steady_clock::time_point> bdEnlaceVivoA;
}  // namespace

namespace {
QMutex bdMutexOyente;
std::function<bool(const QString&)> bdOyentePerdida;

// Tells of a lost attachment; true when the connection was opened again.
bool ReabiertaTrasPerdida(const QSqlDatabase& db, const QSqlError& e)
{
    if (!EsConexionPerdida(e))
        return false;
    bdEnlaceVivoA.remove(db.connectionName());
    std::function<bool(const QString&)> oyente;
    {
        const QMutexLocker bloqueo(&bdMutexOyente);
        oyente = bdOyentePerdida;
    }
    return oyente && oyente(db.connectionName());
}

// The error of a statement on `db`, thrown; a lost attachment is told first.
[[noreturn]] void LanzarErrorBD(const QSqlDatabase& db, const QSqlError& e)
{
    ReabiertaTrasPerdida(db, e);
    throw ErrorBaseDatos(TextoErrorSQL(e));
}

bool EsLecturaSQL(const QString& sql) { return sql.trimmed().startsWith(QLatin1String("select"), Qt::CaseInsensitive); }

// One run of a statement; on a failure the query is gone and its error kept.
std::optional<QSqlQuery> IntentoSQL(QSqlDatabase db, const QString& sql, const QVariantList& valores, bool soloAvance, QSqlError& error)
{
    QSqlQuery q(db);
    q.setForwardOnly(soloAvance);
    if (q.prepare(sql)) {
        for (const QVariant& v : valores)
            q.addBindValue(v);
        if (q.exec()) {
            MarcarEnlaceVivo(db);
            return q;
        }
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

QSqlQuery Ejecutar(QSqlDatabase db, const QString& sql, const QVariantList& valores, bool soloAvance)
{
    QSqlError error;
    if (std::optional<QSqlQuery> q = IntentoSQL(db, sql, valores, soloAvance, error))
        return std::move(*q);
    // Inside a transaction the work done before is gone with the attachment.
    const bool repetible = EsLecturaSQL(sql) && !TransaccionAbierta(db);
    if (ReabiertaTrasPerdida(db, error) && repetible)
        if (std::optional<QSqlQuery> q = IntentoSQL(db, sql, valores, soloAvance, error))
            return std::move(*q);
    throw ErrorBaseDatos(TextoErrorSQL(error));
}

QVariant ValorUnico(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    QSqlQuery q = Ejecutar(db, sql, valores);
    return Siguiente(q) ? q.value(0) : QVariant();
}

bool Siguiente(QSqlQuery& q)
{
    if (q.next())
        return true;
    const QSqlError e = q.lastError();
    if (e.isValid() && e.type() != QSqlError::NoError)
        throw ErrorBaseDatos(TextoErrorSQL(e));
    return false;
}

QSqlQuery& SentenciasPreparadas::Ejecutar(const QString& sql, const QVariantList& valores)
{
    auto it = consultas_.find(sql);
    if (it == consultas_.end()) {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            LanzarErrorBD(db_, q.lastError());
        it = consultas_.insert(sql, q);
    }
    QSqlQuery& q = it.value();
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
    q.finish();
    return v;
}

namespace {
// Connections of this thread with a Transaccion open (each connection is used
// by one thread only), with the oldest active transaction taken just before
// it began.
thread_local QHash<QString, std::optional<qint64>> bdTransaccionesAbiertas;
}  // namespace

Transaccion::Transaccion(QSqlDatabase db) : db_(db)
{
    if (bdTransaccionesAbiertas.contains(db_.connectionName())) {
        anidada_ = true;
        return;
    }
    const std::optional<qint64> marca = TransaccionActivaMasAntigua(db_);
    abierta_ = db_.transaction();
    // Nothing was done in it yet: it begins again on a new attachment.
    if (!abierta_ && ReabiertaTrasPerdida(db_, db_.lastError()))
        abierta_ = db_.transaction();
    if (!abierta_)
        throw ErrorBaseDatos(TextoErrorSQL(db_.lastError()));
    bdTransaccionesAbiertas.insert(db_.connectionName(), marca);
}

bool TransaccionAbierta(QSqlDatabase db) { return bdTransaccionesAbiertas.contains(db.connectionName()); }

std::optional<qint64> MarcaTransaccionAbierta(QSqlDatabase db) { return bdTransaccionesAbiertas.value(db.connectionName()); }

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

unsigned int ManejadorAdjunto(QSqlDatabase db)
{
    // The Firebird driver gives its attachment handle as an unsigned int.
    static_assert(sizeof(isc_db_handle) == sizeof(unsigned int));
    const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || h.metaType().sizeOf() != int(sizeof(isc_db_handle)) || qstrcmp(h.typeName(), "uint") != 0)
        return 0;
    return *static_cast<const isc_db_handle*>(h.constData());
}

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

// The texts of those codes, as the client library writes them (in the
// installed language), each as a pattern: a parameter of the message (a host,
// a database) matches anything.
const QList<QRegularExpression>& PatronesPerdida()
{
    static const QList<QRegularExpression> patrones = [] {
        QList<QRegularExpression> r;
        static char marca[] = "\x01";
        for (ISC_STATUS codigo : kCodigosPerdida) {
            const ISC_STATUS vector[] = {isc_arg_gds, codigo, isc_arg_string, ISC_STATUS(marca),
                                         isc_arg_string, ISC_STATUS(marca), isc_arg_end};
            const ISC_STATUS* p = vector;
            char texto[512] = {};
            if (fb_interpret(texto, sizeof texto, &p) <= 0)
                continue;
            QStringList partes = QString::fromUtf8(texto).trimmed().split(QLatin1Char('\x01'));
            for (QString& parte : partes)
                parte = QRegularExpression::escape(parte.trimmed());
            partes.removeAll(QString());
            if (!partes.isEmpty())
                r.append(QRegularExpression(partes.join(QStringLiteral(".*")),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption));
        }
        return r;
    }();
    return patrones;
}

}   // namespace

bool EsConexionPerdida(const QString& textoError)
{
    if (textoError.isEmpty())
        return false;
    for (const QRegularExpression& patron : PatronesPerdida())
        if (patron.match(textoError).hasMatch())
            return true;
    return false;
}

bool EsConexionPerdida(const QSqlError& e)
{
    return e.isValid() && (EsConexionPerdida(e.databaseText()) || EsConexionPerdida(e.text()));
}

void MarcarEnlaceVivo(const QSqlDatabase& db) { bdEnlaceVivoA.insert(db.connectionName(), std::chrono::steady_clock::now()); }

bool AdjuntoVivo(QSqlDatabase db)
{
    isc_db_handle base = ManejadorAdjunto(db);
    if (!base)
        return false;
    const char elementos[] = {isc_info_attachment_id, isc_info_end};
    char respuesta[32] = {};
    ISC_STATUS_ARRAY estado{};
    if (isc_database_info(estado, &base, short(sizeof elementos), elementos, short(sizeof respuesta), respuesta)) {
        if (EsCodigoPerdida(estado[1])) {
            bdEnlaceVivoA.remove(db.connectionName());
            return false;
        }
    }
    MarcarEnlaceVivo(db);
    return true;
}

bool EnlaceVivo(QSqlDatabase db, int intervaloMs)
{
    if (!ManejadorAdjunto(db))
        return false;
    const auto it = bdEnlaceVivoA.constFind(db.connectionName());
    if (it != bdEnlaceVivoA.constEnd() && std::chrono::steady_clock::now() - it.value() < std::chrono::milliseconds(intervaloMs))
        return true;
    return AdjuntoVivo(db);
}
