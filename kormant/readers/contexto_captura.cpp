#include "kormant/readers/contexto_captura.h"

#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QSqlQuery>

namespace {
const QString kSqlLectura = QStringLiteral(
    "update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, 'F', ?) returning rorder");
const QString kSqlLecturaComentario = QStringLiteral(
    "update or insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, 'F', ?, ?) returning rorder");
constexpr int kBloqueLecturas = 20;

QString textoValores(const QVariantList& valores)
{
    QStringList partes;
    for (const QVariant& v : valores)
        partes << (v.userType() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("d.M.yyyy HH:mm:ss.zzz"))
                                                        : v.toString());
    return partes.join(QStringLiteral(", "));
}
}  // namespace

QString TextoVersionLector(qint32 version)
{
    return QString::asprintf("%5.2f", version / 10.0).trimmed().replace(QLatin1Char('.'), QLatin1Char(','));
}

ContextoCaptura::ContextoCaptura(QSqlDatabase db) : db_(db) {}

ContextoCaptura::~ContextoCaptura()
{
    try {
        Confirmar();
    } catch (...) {
    }
}

QSqlDatabase ContextoCaptura::db() const { return db_.isValid() ? db_ : ConexionPrincipal(); }

void ContextoCaptura::AnotarErrorLector(qint32 numero, const QString& nombre, QChar letra)
{
    for (ErrorLector& e : errores) {
        if (e.lector == numero && e.tipo == letra) {
            ++e.cuenta;
            return;
        }
    }
    errores.append(ErrorLector{letra, numero, nombre, 1});
}

int ContextoCaptura::cuentaErrores(QChar letra) const
{
    int n = 0;
    for (const ErrorLector& e : errores)
        if (e.tipo == letra)
            n += e.cuenta;
    return n;
}

bool ContextoCaptura::GuardarLectura()
{
    bool ok = true;
    lectura.tipopunto.clear();
    const QDateTime gmt = lectura.fechahoragmt;
    if (gmt.isValid()) {
        const int utc = instalacion.utc + (EsVeranoHG(gmt) ? 1 : 0);
        const QDateTime local = SumarSegundos(gmt, utc * 3600LL);
        Fila f;
        f.valores = {capid,
                     lector.nserie,
                     lector.numero,
                     gmt,
                     lector.orden,
                     utc,
                     local,
                     lectura.punto,
                     static_cast<int>(CalcularRCS(lector.nserie, lector.numero, static_cast<qint32>(lectura.punto), gmt))};
        if (lectura.status != 0) {
            f.valores << QString::number(lectura.status);
            f.conComentario = true;
        }
        pendientes_.append(f);
    } else {
        ok = false;
        ++noGuardadas_;
        const QString error = QStringLiteral("Fecha de lectura no válida");
        AlertaProgramacion(QStringLiteral("Error en GuardarLectura:\r") + error + QStringLiteral("\r\r") + kSqlLectura);
        if (registro)
            registro->append(QStringLiteral("Error: ") + error);
    }
    ++lector.orden;
    if (pendientes_.size() >= kBloqueLecturas)
        ok = escribirBloque() && ok;
    if (lector.orden % kBloqueLecturas == 0) {
        ok = escribirBloque() && ok;
        if (refrescarLecturas)
            refrescarLecturas();
    }
    return ok;
}

bool ContextoCaptura::Confirmar() { return escribirBloque(); }

bool ContextoCaptura::escribirBloque()
{
    if (pendientes_.isEmpty())
        return true;
    const QList<Fila> filas = pendientes_;
    pendientes_.clear();
    QSqlDatabase base = db();
    int bien = 0;
    int mal = 0;
    auto anotar = [&](const QString& error, const QString& sql, const QVariantList& valores) {
        AlertaProgramacion(QStringLiteral("Error en GuardarLectura:\r") + error + QStringLiteral("\r\r") + sql
                           + QStringLiteral("\r") + textoValores(valores));
        if (registro)
            registro->append(QStringLiteral("Error: ") + error);
    };
    try {
        Transaccion t(base);
        QSqlQuery simple(base), comentario(base);
        bool simplePreparada = false, comentarioPreparada = false;
        for (const Fila& f : filas) {
            QSqlQuery& q = f.conComentario ? comentario : simple;
            bool& preparada = f.conComentario ? comentarioPreparada : simplePreparada;
            const QString& sql = f.conComentario ? kSqlLecturaComentario : kSqlLectura;
            QString error;
            if (!preparada) {
                preparada = q.prepare(sql);
                if (!preparada)
                    error = TextoErrorSQL(q.lastError());
            }
            if (preparada) {
                for (int i = 0; i < f.valores.size(); ++i)
                    q.bindValue(i, f.valores.at(i));
                // The row written comes back: exactly one, for an insert
                // and for an update alike (the driver counts only inserts).
                const bool hecho = q.exec();
                int filas = 0;
                while (hecho && q.next())
                    ++filas;
                if (hecho && filas == 1) {
                    ++bien;
                    continue;
                }
                if (!hecho)
                    error = TextoErrorSQL(q.lastError());
            }
            ++mal;
            anotar(QStringLiteral("Record not inserted or updated")
                       + (error.isEmpty() ? QString() : QStringLiteral(" (") + error + QStringLiteral(")")),
                   sql, f.valores);
        }
        t.confirmar();
    } catch (const std::exception& e) {
        // The block's transaction could not start or commit: none of its rows is stored.
        mal += bien;
        bien = 0;
        anotar(QStringLiteral("Record not inserted or updated (") + QString::fromUtf8(e.what()) + QStringLiteral(")"),
               kSqlLectura, {});
    }
    guardadas_ += bien;
    noGuardadas_ += mal;
    return mal == 0;
}

void ContextoCaptura::ActualizarDatosLector()
{
    QSqlDatabase base = db();
    const QString sqlBuscar = QStringLiteral("select name\nfrom readers where series = ? and code = ?");
    try {
        bool existe = false;
        {
            QSqlQuery q = Ejecutar(base, sqlBuscar, {lector.nserie, lector.numero});
            existe = q.next();
        }
        if (!existe) {
            const QString nombre = (lector.tipo == QLatin1String("U5") ? QStringLiteral("Depot") : QStringLiteral("Lector"))
                + QStringLiteral(" ") + QString::number(lector.numero);
            try {
                Transaccion t(base);
                if (conexion_udp && ControlUDP)
                    Ejecutar(base,
                             QStringLiteral("insert into readers (series, code, type, name, ip, port) values (?, ?, ?, ?, ?, ?)"),
                             {lector.nserie, lector.numero, lector.tipo, nombre, ControlUDP->ip, ControlUDP->port});
                else
                    Ejecutar(base, QStringLiteral("insert into readers (series, code, type, name) values (?, ?, ?, ?)"),
                             {lector.nserie, lector.numero, lector.tipo, nombre});
                t.confirmar();
                AltaLectores += QStringLiteral("\r\n") + nombre;
            } catch (const std::exception& e) {
                AlertaProgramacion(QStringLiteral("Error en ActualizarDatosLector:\r") + QString::fromUtf8(e.what()));
            }
        }
        {
            QSqlQuery q = Ejecutar(base, sqlBuscar, {lector.nserie, lector.numero});
            if (!q.next())
                return;
            lector.nombre = TextoBD(q.value(0));
        }
        try {
            QString sql = QStringLiteral("update readers set type = ?, version = ?");
            QVariantList valores{lector.tipo, TextoVersionLector(lector.version)};
            if (!RomVacia(tabla_roms.ds1994)) {
                sql += QStringLiteral(", ds1994 = ?");
                valores << RomAHex(tabla_roms.ds1994.data());
            }
            if (!RomVacia(tabla_roms.ds1996[0])) {
                sql += QStringLiteral(", ds1996 = ?");
                valores << RomAHex(tabla_roms.ds1996[0].data());
            }
            sql += QStringLiteral(", lastcap = ? where series = ? and code = ?");
            valores << Ahora() << lector.nserie << lector.numero;
            Transaccion t(base);
            Ejecutar(base, sql, valores);
            t.confirmar();
        } catch (...) {
            // A failed update leaves the row as it was.
        }
    } catch (...) {
    }
}
