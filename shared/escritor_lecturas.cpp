#include "shared/escritor_lecturas.h"

#include "shared/conexion.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <ibase.h>

const char* const EscritorLecturas::kSql =
    "update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, 'F', ?) matching (series, reader, localdatetime, rorder) returning rorder";
const char* const EscritorLecturas::kSqlComentario =
    "update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, 'F', ?, ?) matching (series, reader, localdatetime, rorder) returning rorder";

DestinoEscritor DestinoDeConexion(const QSqlDatabase& db)
{
    DestinoEscritor d;
    d.ruta = db.databaseName();
    d.usuario = db.userName();
    d.clave = db.password();
    if (d.usuario.isEmpty()) {
        d.usuario = Credenciales().usuario;
        d.clave = Credenciales().clave;
    }
    return d;
}

namespace {

constexpr int escritor_kParametros = 10;   // the statement with comments; the other has 9
// How long a row held by another transaction is waited for, in seconds.
constexpr char escritor_kEsperaBloqueo = 10;

// Read-committed, so that rows the Qt connection committed after the
// transaction started are seen (the readers trigger looks a reader up).
// No transaction-level undo log: a capture's transaction only adds or
// replaces readings, and a rollback of it may leave its row versions to the
// garbage collector. A refused row is still undone alone, by the savepoint
// of its own statement.
const char escritor_kTpb[] = {isc_tpb_version3,
                     isc_tpb_write,
                     isc_tpb_read_committed,
                     isc_tpb_rec_version,
                     isc_tpb_no_auto_undo,
                     isc_tpb_wait,
                     isc_tpb_lock_timeout, 4, escritor_kEsperaBloqueo, 0, 0, 0};

QString escritor_TextoEstado(const ISC_STATUS* estado)
{
    QStringList partes;
    char buffer[1024];
    const ISC_STATUS* p = estado;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0)
        partes << QString::fromUtf8(buffer).trimmed();
    return partes.join(QLatin1Char(' '));
}

// Refused for what the row holds: SQLSTATE classes 22 (data exception) and
// 23 (integrity constraint), or an exception a trigger raised.
bool rechazoPorValoresEscritor(const ISC_STATUS* estado)
{
    char sqlstate[6] = {0};
    fb_sqlstate(sqlstate, estado);
    return qstrncmp(sqlstate, "22", 2) == 0 || qstrncmp(sqlstate, "23", 2) == 0
        || (estado[0] == isc_arg_gds && estado[1] == isc_except);
}

ISC_TIMESTAMP escritor_MarcaTiempo(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    std::tm tm{};
    tm.tm_year = d.year() - 1900;
    tm.tm_mon = d.month() - 1;
    tm.tm_mday = d.day();
    tm.tm_hour = h.hour();
    tm.tm_min = h.minute();
    tm.tm_sec = h.second();
    ISC_TIMESTAMP m{};
    isc_encode_timestamp(&tm, &m);
    m.timestamp_time += static_cast<ISC_TIME>(h.msec()) * 10;
    return m;
}

void escritor_AgregarDpb(QByteArray& dpb, char etiqueta, const QByteArray& valor)
{
    dpb.append(etiqueta);
    dpb.append(static_cast<char>(qMin<qsizetype>(valor.size(), 255)));
    dpb.append(valor.left(255));
}

}  // namespace

// One prepared statement and the buffers its parameters point at.
struct EscritorLecturas::Sentencia {
    isc_stmt_handle h = 0;
    XSQLDA* entrada = nullptr;
    XSQLDA* salida = nullptr;
    bool preparada = false;

    ISC_INT64 id = 0, button = 0;
    ISC_LONG reader = 0, rorder = 0, rcs = 0, devuelto = 0;
    short utc = 0, nuloDevuelto = 0;
    ISC_TIMESTAMP datetime{}, localdatetime{};
    QByteArray series, comments;

    Sentencia()
    {
        entrada = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(escritor_kParametros)));
        entrada->version = SQLDA_VERSION1;
        entrada->sqln = escritor_kParametros;
        salida = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
        salida->version = SQLDA_VERSION1;
        salida->sqln = 1;
    }
    ~Sentencia()
    {
        std::free(entrada);
        std::free(salida);
    }
    Sentencia(const Sentencia&) = delete;
    Sentencia& operator=(const Sentencia&) = delete;

    static void poner(XSQLVAR& v, short tipo, short longitud, void* datos)
    {
        v.sqltype = tipo;
        v.sqlscale = 0;
        v.sqllen = longitud;
        v.sqldata = static_cast<ISC_SCHAR*>(datos);
        v.sqlind = nullptr;
    }

    // Points the parameters at the buffers; text keeps the character set
    // the statement described (the attachment's, UTF8).
    void enlazar()
    {
        XSQLVAR* v = entrada->sqlvar;
        poner(v[0], SQL_INT64, sizeof id, &id);
        poner(v[1], SQL_TEXT, 0, nullptr);
        poner(v[2], SQL_LONG, sizeof reader, &reader);
        poner(v[3], SQL_TIMESTAMP, sizeof datetime, &datetime);
        poner(v[4], SQL_LONG, sizeof rorder, &rorder);
        poner(v[5], SQL_SHORT, sizeof utc, &utc);
        poner(v[6], SQL_TIMESTAMP, sizeof localdatetime, &localdatetime);
        poner(v[7], SQL_INT64, sizeof button, &button);
        poner(v[8], SQL_LONG, sizeof rcs, &rcs);
        if (entrada->sqld > 9)
            poner(v[9], SQL_TEXT, 0, nullptr);
        XSQLVAR& r = salida->sqlvar[0];
        r.sqltype = SQL_LONG | 1;
        r.sqlscale = 0;
        r.sqllen = sizeof devuelto;
        r.sqldata = reinterpret_cast<ISC_SCHAR*>(&devuelto);
        r.sqlind = &nuloDevuelto;
    }

    // A text longer than any column of the table is cut where the engine
    // still refuses it as too long.
    static void texto(XSQLVAR& v, QByteArray& destino, const QString& valor)
    {
        destino = valor.toUtf8();
        v.sqldata = destino.data();
        v.sqllen = static_cast<short>(qMin<qsizetype>(destino.size(), 32000));
    }
};

struct EscritorLecturas::Datos {
    DestinoEscritor destino;
    ISC_STATUS_ARRAY estado{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    Sentencia simple, comentario;
    int pendientes = 0;
    QString errorAdjuntar;   // an attachment that failed is not tried again until the next transaction

    bool adjuntar(QString& error)
    {
        if (db)
            return true;
        if (!errorAdjuntar.isEmpty()) {
            error = errorAdjuntar;
            return false;
        }
        QByteArray dpb;
        dpb.append(static_cast<char>(isc_dpb_version1));
        escritor_AgregarDpb(dpb, isc_dpb_user_name, destino.usuario.toUtf8());
        escritor_AgregarDpb(dpb, isc_dpb_password, destino.clave.toUtf8());
        escritor_AgregarDpb(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
        const QByteArray ruta = QFile::encodeName(destino.ruta);
        if (isc_attach_database(estado, 0, ruta.constData(), &db, static_cast<short>(dpb.size()), dpb.constData())) {
            errorAdjuntar = error = escritor_TextoEstado(estado);
            db = 0;
            return false;
        }
        return true;
    }

    bool iniciar(QString& error)
    {
        if (tr)
            return true;
        if (!adjuntar(error))
            return false;
        if (isc_start_transaction(estado, &tr, 1, &db, static_cast<unsigned short>(sizeof escritor_kTpb), escritor_kTpb)) {
            error = escritor_TextoEstado(estado);
            tr = 0;
            return false;
        }
        return true;
    }

    bool preparar(Sentencia& s, const char* sql, int parametros, QString& error)
    {
        if (s.preparada)
            return true;
        if (!s.h && isc_dsql_allocate_statement(estado, &db, &s.h)) {
            error = escritor_TextoEstado(estado);
            s.h = 0;
            return false;
        }
        if (isc_dsql_prepare(estado, &tr, &s.h, 0, sql, SQL_DIALECT_V6, s.salida)
            || isc_dsql_describe_bind(estado, &s.h, SQL_DIALECT_V6, s.entrada)) {
            error = escritor_TextoEstado(estado);
            return false;
        }
        if (s.entrada->sqld != parametros || s.salida->sqld != 1) {
            error = QStringLiteral("Unexpected parameters in: ") + QString::fromLatin1(sql);
            return false;
        }
        s.enlazar();
        s.preparada = true;
        return true;
    }

    void deshacer()
    {
        // When even the rollback fails the attachment is gone, and the
        // engine rolls the transaction back itself.
        if (tr)
            isc_rollback_transaction(estado, &tr);
        tr = 0;
        pendientes = 0;
        errorAdjuntar.clear();
    }

    void liberar(Sentencia& s)
    {
        if (s.h)
            isc_dsql_free_statement(estado, &s.h, DSQL_drop);
        s.h = 0;
        s.preparada = false;
    }
};

EscritorLecturas::EscritorLecturas(DestinoEscritor destino) : d_(std::make_unique<Datos>())
{
    d_->destino = std::move(destino);
}

EscritorLecturas::~EscritorLecturas()
{
    d_->deshacer();
    d_->liberar(d_->simple);
    d_->liberar(d_->comentario);
    if (d_->db)
        isc_detach_database(d_->estado, &d_->db);
}

int EscritorLecturas::Pendientes() const { return d_->pendientes; }

bool EscritorLecturas::Escribir(const FilaLectura& f, QString& error, bool* rechazada)
{
    Datos& d = *d_;
    if (rechazada)
        *rechazada = false;
    const bool conComentario = !f.comments.isNull();
    Sentencia& s = conComentario ? d.comentario : d.simple;
    if (!d.iniciar(error) || !d.preparar(s, conComentario ? kSqlComentario : kSql, conComentario ? 10 : 9, error))
        return false;
    XSQLVAR* v = s.entrada->sqlvar;
    s.id = f.id;
    Sentencia::texto(v[1], s.series, f.series);
    s.reader = f.reader;
    s.datetime = escritor_MarcaTiempo(f.datetime);
    s.rorder = f.rorder;
    s.utc = f.utc;
    s.localdatetime = escritor_MarcaTiempo(f.localdatetime);
    s.button = f.button;
    s.rcs = f.rcs;
    if (conComentario)
        Sentencia::texto(v[9], s.comments, f.comments);
    s.nuloDevuelto = -1;
    if (isc_dsql_execute2(d.estado, &d.tr, &s.h, SQL_DIALECT_V6, s.entrada, s.salida)) {
        if (rechazada)
            *rechazada = rechazoPorValoresEscritor(d.estado);
        error = escritor_TextoEstado(d.estado);
        return false;
    }
    // "update or insert … returning" gives back the row it wrote: exactly
    // one, for an insert and for an update alike.
    if (s.nuloDevuelto != 0 || s.devuelto != f.rorder) {
        error = QStringLiteral("Record not inserted or updated");
        return false;
    }
    ++d.pendientes;
    return true;
}

bool EscritorLecturas::Confirmar(QString& error)
{
    Datos& d = *d_;
    if (!d.tr) {
        d.pendientes = 0;
        d.errorAdjuntar.clear();
        return true;
    }
    if (isc_commit_transaction(d.estado, &d.tr)) {
        error = escritor_TextoEstado(d.estado);
        d.deshacer();
        return false;
    }
    d.tr = 0;
    d.pendientes = 0;
    d.errorAdjuntar.clear();
    return true;
}

void EscritorLecturas::Descartar() { d_->deshacer(); }
