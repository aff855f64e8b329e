#include "quorvex/comprobar_datos.h"

#include "platform/fuentes_datos.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <ibase.h>

#include <functional>
#include <vector>

namespace quorvex {

namespace {
constexpr const char* kClaveDefecto = "plumtrove";

QString textoError(const QSqlError& e)
{
    const QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.text().trimmed() : t;
}

QString estadoFirebird(const ISC_STATUS* st)
{
    QString r;
    char buf[512];
    const ISC_STATUS* p = st;
    while (fb_interpret(buf, sizeof buf, &p)) {
        if (!r.isEmpty())
            r += QLatin1Char(' ');
        r += QString::fromLocal8Bit(buf);
    }
    return r;
}

bool esRutaLocal(const QString& ruta)
{
    // "host:path" names a server; a bare path (or a Windows drive letter) is a local file.
    const int p = ruta.indexOf(QLatin1Char(':'));
    return p < 0 || (p == 1 && ruta.size() > 2 && (ruta.at(2) == QLatin1Char('\\') || ruta.at(2) == QLatin1Char('/')));
}

class Aplicador {
public:
    Aplicador(QSqlDatabase db, Clase clase, int modo, Confirmacion confirmacion)
        : db_(db), clase_(clase), modo_(modo), agrupar_(confirmacion == Confirmacion::PorPaso)
    {
    }

    Resultado aplicar()
    {
        // A current database costs one query at start-up; the catalog is read
        // only when something may be missing.
        desde_ = modo_ == 1 ? 0 : leerVersion();
        if (desde_ >= VersionEsquema) {
            r_.ok = true;
            return r_;
        }
        leerCatalogo();
        // Each step is committed before the next one starts: Firebird builds
        // an object fully only at commit, and the later steps (a trigger on a
        // table, an insert into it) need the objects of the earlier ones.
        abrirPaso();
        for (const Dominio& d : Dominios())
            if (toca(d.clase, d.version) && !dominios_.contains(mayus(d.nombre)))
                ejecutar(QStringLiteral("create domain %1 as %2").arg(QLatin1String(d.nombre), QLatin1String(d.definicion)),
                         QStringLiteral("Dominio %1 creado").arg(QLatin1String(d.nombre)));
        cerrarPaso();
        abrirPaso();
        for (const Tabla& t : Tablas())
            if (t.clase & clase_)
                tabla(t);
        cerrarPaso();
        abrirPaso();
        for (const Generador& g : Generadores())
            if (toca(g.clase, g.version) && !generadores_.contains(mayus(g.nombre)))
                ejecutar(QStringLiteral("create sequence %1").arg(QLatin1String(g.nombre)),
                         QStringLiteral("Generador %1 creado").arg(QLatin1String(g.nombre)));
        for (const Indice& i : Indices())
            if (toca(i.clase, i.version) && !indices_.contains(mayus(i.nombre)))
                ejecutar(QString::fromUtf8(i.sentencia), QStringLiteral("Índice %1 creado").arg(QLatin1String(i.nombre)));
        cerrarPaso();
        abrirPaso();
        for (const Objeto& o : Objetos())
            if (toca(o.clase, o.version))
                ejecutar(QString::fromUtf8(o.sentencia), {});
        cerrarPaso();
        abrirPaso();
        for (const Semilla& s : Semillas())
            if (toca(s.clase, s.version))
                semilla(s);
        cerrarPaso();
        // The version is recorded only once everything before it is in.
        if (errores_ == 0)
            ejecutarSola(QStringLiteral("update configqx set ver = '%1', ts = current_timestamp").arg(VersionEsquema), {}, {});
        r_.ok = errores_ == 0;
        return r_;
    }

private:
    static QString mayus(const char* n) { return QString::fromLatin1(n).toUpper(); }

    bool toca(unsigned clase, int version) const { return (clase & clase_) && version > desde_; }

    // The names of what exists, in one read of the system tables: over a
    // server each statement costs its round trips and its transaction.
    void leerCatalogo()
    {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral(
                "select 'T', rdb$relation_name, rdb$relation_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0 "
                "union all select 'G', rdb$generator_name, rdb$generator_name from rdb$generators "
                "where coalesce(rdb$system_flag, 0) = 0 "
                "union all select 'I', rdb$index_name, rdb$index_name from rdb$indices where coalesce(rdb$system_flag, 0) = 0 "
                "union all select 'D', rdb$field_name, rdb$field_name from rdb$fields where coalesce(rdb$system_flag, 0) = 0 "
                "and rdb$field_name not starting with 'RDB$' "
                "union all select 'C', rdb$relation_name, rdb$field_name from rdb$relation_fields "
                "where coalesce(rdb$system_flag, 0) = 0")))
            return;
        while (siguienteFila(q)) {
            const QString nombre = q.value(1).toString().trimmed().toUpper();
            const QByteArray tipo = q.value(0).toByteArray();
            switch (tipo.isEmpty() ? '\0' : tipo.at(0)) {
            case 'T': tablas_.insert(nombre); break;
            case 'G': generadores_.insert(nombre); break;
            case 'I': indices_.insert(nombre); break;
            case 'D': dominios_.insert(nombre); break;
            default: campos_.insert(nombre + QLatin1Char('.') + q.value(2).toString().trimmed().toUpper()); break;
            }
        }
    }

    int leerVersion()
    {
        // A database without the settings table (or its version column) is version 0.
        QSqlQuery q(db_);
        if (q.exec(QStringLiteral("select first 1 ver from configqx")) && siguienteFila(q))
            return q.value(0).toString().trimmed().toInt();
        return 0;
    }

    void tabla(const Tabla& t)
    {
        const QString nombre = mayus(t.nombre);
        if (!tablas_.contains(nombre)) {
            QStringList partes;
            for (const Columna& c : t.columnas)
                if (c.clase & clase_)
                    partes << QStringLiteral("%1 %2").arg(QLatin1String(c.nombre), QString::fromUtf8(c.tipo));
            for (const char* k : t.claves)
                partes << QString::fromUtf8(k);
            ejecutar(QStringLiteral("create table %1 (\n  %2\n)").arg(QLatin1String(t.nombre), partes.join(QStringLiteral(",\n  "))),
                     QStringLiteral("Tabla %1 creada").arg(QLatin1String(t.nombre)), [this, nombre, &t] {
                         tablas_.insert(nombre);
                         for (const Columna& c : t.columnas)
                             campos_.insert(nombre + QLatin1Char('.') + mayus(c.nombre));
                     });
            return;
        }
        for (const Columna& c : t.columnas) {
            if (!(c.clase & clase_) || (modo_ == 0 && c.version <= desde_ && t.version <= desde_))
                continue;
            const QString campo = nombre + QLatin1Char('.') + mayus(c.nombre);
            if (campos_.contains(campo))
                continue;
            ejecutar(QStringLiteral("alter table %1 add %2 %3").arg(QLatin1String(t.nombre), QLatin1String(c.nombre), QString::fromUtf8(c.tipo)),
                     QStringLiteral("Campo %1.%2 añadido").arg(QLatin1String(t.nombre), QLatin1String(c.nombre)),
                     [this, campo] { campos_.insert(campo); });
        }
    }

    void semilla(const Semilla& s)
    {
        QSqlQuery q(db_);
        if (!q.exec(QStringLiteral("select count(*) from %1").arg(QLatin1String(s.tabla))) || !siguienteFila(q))
            return;
        if (q.value(0).toLongLong() > 0)
            return;
        q.finish();
        for (const char* sentencia : s.sentencias)
            ejecutar(QString::fromUtf8(sentencia), {});
    }

    // One statement of the step: run in the step's transaction, or alone when
    // the check commits statement by statement (or the step's transaction
    // could not be started). `alHacer` runs once the statement is committed.
    void ejecutar(const QString& sql, const QString& hecho, std::function<void()> alHacer = {})
    {
        if (!enPaso_) {
            ejecutarSola(sql, hecho, alHacer);
            return;
        }
        paso_.push_back({sql, hecho, std::move(alHacer)});
        if (pasoFallido_)
            return;   // the step is run again statement by statement
        QSqlQuery q(db_);
        if (!q.exec(sql))
            pasoFallido_ = true;
    }

    void abrirPaso()
    {
        paso_.clear();
        pasoFallido_ = false;
        enPaso_ = agrupar_ && db_.transaction();
    }

    void cerrarPaso()
    {
        if (!enPaso_)
            return;
        enPaso_ = false;
        std::vector<SentenciaPaso> paso;
        paso.swap(paso_);
        if (paso.empty()) {
            db_.rollback();
            return;
        }
        if (!pasoFallido_ && db_.commit()) {
            ++r_.confirmaciones;
            for (const SentenciaPaso& s : paso) {
                if (!s.hecho.isEmpty())
                    r_.informe += s.hecho + QLatin1Char('\n');
                if (s.alHacer)
                    s.alHacer();
            }
            return;
        }
        // Nothing of the step stays; each statement is tried alone, so that
        // a failure is reported by itself and the rest is kept.
        db_.rollback();
        for (const SentenciaPaso& s : paso)
            ejecutarSola(s.sql, s.hecho, s.alHacer);
    }

    // The next row of a read. A fetch error (the link broke after the first
    // batch of rows) fails the check with its text, never passes for the end
    // of the rows. This library sits below the programs' helper library
    // (its Siguiente), so it keeps this reader of its own.
    bool siguienteFila(QSqlQuery& q)
    {
        if (q.next())
            return true;
        if (q.lastError().isValid()) {
            ++errores_;
            r_.informe += QStringLiteral("Error: %1\n%2\n").arg(textoError(q.lastError()), q.lastQuery().left(200));
        }
        return false;
    }

    bool ejecutarSola(const QString& sql, const QString& hecho, const std::function<void()>& alHacer)
    {
        QSqlQuery q(db_);
        if (q.exec(sql)) {
            ++r_.confirmaciones;
            if (!hecho.isEmpty())
                r_.informe += hecho + QLatin1Char('\n');
            if (alHacer)
                alHacer();
            return true;
        }
        ++errores_;
        r_.informe += QStringLiteral("Error: %1\n%2\n").arg(textoError(q.lastError()), sql.left(200));
        return false;
    }

    struct SentenciaPaso {
        QString sql;
        QString hecho;
        std::function<void()> alHacer;
    };

    QSqlDatabase db_;
    Clase clase_;
    int modo_;
    bool agrupar_;
    bool enPaso_ = false;
    bool pasoFallido_ = false;
    std::vector<SentenciaPaso> paso_;
    int desde_ = 0;
    int errores_ = 0;
    Resultado r_;
    QSet<QString> tablas_, campos_, generadores_, indices_, dominios_;
};
}  // namespace

Clase ClaseDeNombre(const QString& nombre)
{
    return nombre.contains(QLatin1String("KORSEC"), Qt::CaseInsensitive) ? S : M;
}

bool CrearBaseDatos(const QString& ruta, const QString& usuario, const QString& clave, QString& error)
{
    if (esRutaLocal(ruta)) {
        const QFileInfo fi(ruta);
        if (fi.exists())
            return true;
        QDir().mkpath(fi.absolutePath());
    }
    QString r = ruta;
    r.replace(QLatin1Char('\''), QStringLiteral("''"));
    QString u = usuario;
    u.replace(QLatin1Char('\''), QStringLiteral("''"));
    QString c = clave;
    c.replace(QLatin1Char('\''), QStringLiteral("''"));
    const QByteArray sql = (QStringLiteral("CREATE DATABASE '%1' USER '%2' PASSWORD '%3' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1")
                                .arg(r, u, c))
                               .toUtf8();
    ISC_STATUS_ARRAY st{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    if (isc_dsql_execute_immediate(st, &db, &tr, 0, sql.constData(), 3, nullptr)) {
        error = estadoFirebird(st);
        return false;
    }
    isc_detach_database(st, &db);
    return true;
}

Resultado ComprobarBase(const QString& ruta, Clase clase, const QString& usuario, const QString& clave, int modo,
                        Confirmacion confirmacion)
{
    Resultado r;
    QString error;
    if (esRutaLocal(ruta) && !QFileInfo::exists(ruta)) {
        if (!CrearBaseDatos(ruta, usuario, clave, error)) {
            r.informe = QStringLiteral("No se ha podido crear la base de datos %1:\n%2\n").arg(ruta, error);
            return r;
        }
        r.informe += QStringLiteral("Base de datos %1 creada\n").arg(ruta);
    }
    const QString nombre = QStringLiteral("quorvex-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre);
        db.setDatabaseName(ruta);
        db.setUserName(usuario);
        db.setPassword(clave);
        bool abierta = db.open();
        if (!abierta && !esRutaLocal(ruta)) {
            // A server path to a database that does not exist yet.
            const QString errorApertura = textoError(db.lastError());
            if (CrearBaseDatos(ruta, usuario, clave, error)) {
                r.informe += QStringLiteral("Base de datos %1 creada\n").arg(ruta);
                abierta = db.open();
            } else {
                error = errorApertura;
            }
        }
        if (!abierta) {
            if (error.isEmpty())
                error = textoError(db.lastError());
            r.informe += QStringLiteral("No se ha podido abrir la base de datos %1:\n%2\n").arg(ruta, error);
        } else {
            Resultado a = Aplicador(db, clase, modo, confirmacion).aplicar();
            r.confirmaciones = a.confirmaciones;
            r.ok = a.ok;
            r.informe += a.informe;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(nombre);
    return r;
}

Resultado ComprobarConexion(QSqlDatabase db, Clase clase, int modo, Confirmacion confirmacion)
{
    return Aplicador(db, clase, modo, confirmacion).aplicar();
}

Resultado ComprobarFuente(const QString& fuente, int modo, const QString& conexion)
{
    ValoresFuenteDatos valores;
    QString ruta;
    QString usuario = QStringLiteral("SYSDBA");
    QString clave = QString::fromLatin1(kClaveDefecto);
    if (LeerFuenteDatos(true, fuente, valores)) {
        ruta = ValorFuenteDatos(valores, QStringLiteral("Dbname")).trimmed();
        usuario = ValorFuenteDatos(valores, QStringLiteral("User"), ValorFuenteDatos(valores, QStringLiteral("UID"), usuario));
        clave = ValorFuenteDatos(valores, QStringLiteral("Password"), ValorFuenteDatos(valores, QStringLiteral("PWD"), clave));
    } else if (fuente.contains(QLatin1Char('/')) || fuente.contains(QLatin1Char(':'))) {
        ruta = fuente;
    }
    if (ruta.isEmpty()) {
        Resultado r;
        r.informe = QStringLiteral("La fuente de datos %1 no existe.\n").arg(fuente);
        return r;
    }
    // The data source's name tells the kind; a source of another name goes by its path.
    const bool nombreConocido = fuente.contains(QLatin1String("KORMANT"), Qt::CaseInsensitive)
        || fuente.contains(QLatin1String("KORSEC"), Qt::CaseInsensitive);
    const Clase clase = ClaseDeNombre(nombreConocido ? fuente : ruta);
    // The caller's attachment is the check's own only when it is the one the
    // check would make: the same database, as the same user with the same
    // password (what the check creates belongs to the user it attached as).
    if (!conexion.isEmpty() && QSqlDatabase::contains(conexion)) {
        const QSqlDatabase db = QSqlDatabase::database(conexion, false);
        if (db.isValid() && db.isOpen() && db.driverName() == QLatin1String("QIBASE") && db.databaseName() == ruta
            && db.userName() == usuario && db.password() == clave)
            return ComprobarConexion(db, clase, modo);
    }
    return ComprobarBase(ruta, clase, usuario, clave, modo);
}

}  // namespace quorvex
