/*
 * Finds, checks and opens the edition's database on one shared connection, and offers small
 * helpers that read or format data for the windows. ConectarBD drives the start: it settles path
 * and edition in the shared record instalacion, runs the data check, probes the path and then
 * calls AbrirConexionFB, which also refreshes the service durations in the KORSEC edition. The
 * helpers fetch the connection through DATA() when called and keep no copy of it. Failures are
 * mostly turned into a false result, a zero or a message, but ValorGenerador lets its exceptions
 * through.
 */
#include "korgestor/shell/bd_gestor.h"

#include "korgestor/shell/arranque_gestor.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/ediciones.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/quorvex_cliente.h"
#include "shared/sql_literales.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <cmath>
#include <exception>

namespace gestor {

namespace {
// rutadatos came from the edition's data source, not from the command line.
bool bdgRutaDeFuente = false;

// ErrorBaseDatos carries its message as a QString, so that text is taken as it is; what() of other
// exceptions is read as UTF-8.
QString bdgTextoExcepcion(const std::exception& e)
{
    if (const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e))
        return bd->texto();
    return QString::fromUtf8(e.what());
}
}  // namespace

QSqlDatabase DATA() { return ConexionPrincipal(); }

void ComprobarDatosBD(QString& error)
{
    // A missing library returns with `error` untouched, so ConectarBD goes on to test and open the
    // database.
    const QString lib = RutaQuorvex();
    if (!QFileInfo::exists(lib)) {
        MostrarMensaje(QStringLiteral("No se encuentra el fichero:") + QStringLiteral("\r") + lib + QStringLiteral("\r\r")
                           + QStringLiteral("Ejecute de nuevo la instalación."),
                       3, 0);
        return;
    }
    try {
        // A path given on the command line is checked itself: the edition's
        // data source may name another database.
        const QString fuente = bdgRutaDeFuente || instalacion.rutadatos.isEmpty() ? instalacion.tipodatos : instalacion.rutadatos;
        // A path such as /d/KORSEC.FDB from the command line is passed as that path; the same path
        // read from the data source is passed as "KORSEC".
        LlamarComprobarDatos(fuente, 0, false);
    } catch (...) {
        error = QStringLiteral("Error durante la comprobación de datos.");
    }
    // Lets the windows repaint after the check. Queued events of other kinds run here too, in the
    // middle of ConectarBD, so their handlers must not count on an open connection.
    QCoreApplication::processEvents();
}

bool AbrirConexionFB(const QString& ruta, QString& error)
{
    // No database known yet: the opening is given up without a word.
    if (instalacion.rutadatos.isEmpty())
        return false;
    // The leading :: names the shared function, which takes the connection name as well. Both ways
    // of failing, a false result and an exception, end as false with the text in `error`.
    try {
        if (!::AbrirConexionFB(kConexionPrincipal, ruta, error))
            return false;
    } catch (const std::exception& e) {
        error = bdgTextoExcepcion(e);
        return false;
    }
    if (instalacion.tipodatos == kKorsecGestor)
        RecalcularDuracionServicios();
    return DATA().isOpen();
}

bool ConectarBD()
{
    QString error;
    bool conectado = false;
    try {
        if (instalacion.rutadatos.isEmpty()) {
            // At most one pass gets beyond the test below, the one whose name equals tipodatos.
            // With the edition undecided neither does, and the path stays empty.
            for (const QString& e : {kKorsecGestor, kKormantGestor}) {
                QStringList datos;
                if (instalacion.tipodatos != e || !ExisteDSN(true, e) || !ObtenerDatosDSN(true, e, datos))
                    continue;
                // Only the first "=" separates key from value, so a path that contains "=" arrives
                // whole: "Dbname = /d/a=b.fdb" gives "/d/a=b.fdb".
                for (const QString& l : datos)
                    if (l.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("Dbname"), Qt::CaseInsensitive) == 0)
                        instalacion.rutadatos = l.section(QLatin1Char('='), 1).trimmed();
                // The credentials come from the same data source as the path and are set before
                // the probe and the opening below.
                EstablecerCredenciales(CredencialesDeFuente(datos));
                bdgRutaDeFuente = true;
            }
        }
        // The path outranks the edition found earlier: /d/kormant.fdb makes this KORMANT whatever
        // tipodatos held. KORSEC is looked for first and wins when both names occur; with neither,
        // tipodatos stays as it was.
        const QString mayus = instalacion.rutadatos.toUpper();
        if (mayus.contains(kKorsecGestor)) {
            instalacion.tipodatos = kKorsecGestor;
            titulo_aplicacion = TituloEdicion(kKorsecGestor);
        } else if (mayus.contains(kKormantGestor)) {
            instalacion.tipodatos = kKormantGestor;
            titulo_aplicacion = TituloEdicion(kKormantGestor);
        }
        if (instalacion.tipodatos.isEmpty()) {
            error = QStringLiteral("Origen de datos desconocido o no válido.");
        } else {
            ComprobarDatosBD(error);
            QString prueba;
            if (!instalacion.rutadatos.isEmpty() && ::ProbarConexion(instalacion.rutadatos, prueba))
                conectado = AbrirConexionFB(instalacion.rutadatos, error);
            else
                error = QStringLiteral("No se encuentra la base de datos") + QLatin1Char(' ') + instalacion.rutadatos;
        }
    } catch (const std::exception& e) {
        // Told like any failure; the start-up then stops on the false result.
        error = bdgTextoExcepcion(e);
        conectado = false;
    }
    conectado = conectado && DATA().isOpen();
    if (!conectado && !error.isEmpty())
        MostrarMensaje(error, 3, 0);
    return conectado;
}

bool ExisteTabla(const QString& tabla)
{
    QSqlDatabase db = DATA();
    return db.isOpen() && ::ExisteTabla(db, tabla);
}

bool ExisteCampo(const QString& tabla, const QString& campo)
{
    QSqlDatabase db = DATA();
    return db.isOpen() && ::ExisteCampo(db, tabla, campo);
}

int ValorGenerador(const QString& generador) { return static_cast<int>(::ValorGenerador(DATA(), generador)); }

QString FechaSQLGestor(const QDate& fecha)
{
    // A date not given is the calendar's day zero.
    const QDate f = fecha.isValid() ? fecha : QDate(1899, 12, 30);
    // No leading zeros for day and month: 5 March 2024 gives "5.3.24", and a missing date gives
    // "30.12.99".
    return f.toString(QStringLiteral("d.M.yy"));
}

QString HoraSQLGestor(const QTime& hora)
{
    return (hora.isValid() ? hora : QTime(0, 0)).toString(QStringLiteral("HH:mm:ss"));
}

QString FechaHoraSQLGestor(const QDateTime& fh)
{
    // Each half falls back on its own, so a value with neither date nor time reads "30.12.99
    // 00:00:00".
    return FechaSQLGestor(fh.date()) + QLatin1Char(' ') + HoraSQLGestor(fh.time());
}

QString NumeroSQLGestor(int decimales, double x)
{
    // Zero is written here and does not reach NumeroSQL: 2 decimals give "0.00", while 0 or a
    // negative count gives "0." with the point kept.
    if (x == 0.0)
        return QStringLiteral("0.") + QString(qMax(0, decimales), QLatin1Char('0'));
    return NumeroSQL(decimales, x);
}

void CerrarDataSetsForm(QObject* ventana)
{
    if (!ventana) {
        AlertaProgramacion(QStringLiteral(" no es una ventana !!!"));
        return;
    }
    // findChildren searches the whole tree below the window, so models owned by nested widgets are
    // cleared too. The model objects stay alive, only without their query.
    for (QSqlQueryModel* m : ventana->findChildren<QSqlQueryModel*>()) {
        try {
            m->clear();
        } catch (...) {
        }
    }
}

int LeerLogoActual()
{
    if (instalacion.tipodatos != kKorsecGestor)
        return 0;
    try {
        QSqlDatabase db = DATA();
        if (!db.isOpen())
            return 0;
        // A null or non-numeric value also ends as 0, because toInt gives 0 for what it cannot
        // convert.
        return ValorUnico(db, QStringLiteral("select currlogo\nfrom configqx")).toInt();
    } catch (...) {
        return 0;
    }
}

double DuracionServicio(const QTime& inicio, const QTime& fin)
{
    // A missing time counts as midnight.
    const double ini = (inicio.isValid() ? inicio : QTime(0, 0)).msecsSinceStartOfDay() / 3600000.0;
    const double fn = (fin.isValid() ? fin : QTime(0, 0)).msecsSinceStartOfDay() / 3600000.0;
    // From 09:30 to 11:00 gives 1.5; from 22:00 to 06:00 gives 24 - 22 + 6 = 8. With both times
    // missing, both count as midnight and the result is 24.
    return fn > ini ? fn - ini : 24.0 - ini + fn;
}

void RecalcularDuracionServicios()
{
    QSqlDatabase db = DATA();
    if (!db.isOpen())
        return;
    // All rows are collected before any is written, and the query ends with the try block, so no
    // select is still open while the updates commit one by one.
    QList<QPair<qint64, double>> filas;
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select service, hini, hend\nfrom br_services"));
        while (Siguiente(q))
            filas.append({q.value(0).toLongLong(), DuracionServicio(q.value(1).toTime(), q.value(2).toTime())});
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en RecalcularDuracionServicios:\r") + bdgTextoExcepcion(e));
        return;
    }
    for (const auto& f : filas) {
        // Each row on its own: one that cannot be written is left as it was.
        try {
            // The values are bound in the order of the placeholders: hours first, then the key. An
            // exception before confirmar() leaves this row unconfirmed and the loop moves on to
            // the next.
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update br_services\nset elap = ?\nwhere service = ?"), {f.second, f.first});
            t.confirmar();
        } catch (...) {
        }
    }
}

}  // namespace gestor
