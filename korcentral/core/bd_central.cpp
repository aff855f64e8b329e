/*
 * Formats values as Firebird SQL text, opens and closes capture sessions in the caps table, and
 * reads small settings and pictures. A session runs from IniciaTransCaptura, which yields the row
 * id, to FinalizaTransCaptura, which reads that id's hcaps rows back and stores a CRC of them. The
 * CRC text contains FechaHoraSQL output, so that date format is part of the stored check values.
 * Database work uses the caller's connection, except in LeerSeries, which opens a temporary one
 * and also updates the shared instalacion.
 */
#include "korcentral/core/bd_central.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "platform/ansi.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/consultas_bd.h"
#include "shared/crc16.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>

#include <cmath>

namespace central {

QString FechaSQL(const QDateTime& fh)
{
    // An invalid date-time becomes FechaBase(), so the SQL still receives a date. Day and month
    // are not padded: 5 March 2024 gives 5.3.2024.
    const QDate d = fh.isValid() ? fh.date() : FechaBase();
    return QStringLiteral("%1.%2.%3").arg(d.day()).arg(d.month()).arg(d.year(), 4, 10, QLatin1Char('0'));
}

QString FechaHoraSQL(const QDateTime& fh)
{
    const QDateTime v = fh.isValid() ? fh : FechaHora(FechaBase());
    return central::FechaSQL(v) + QLatin1Char(' ') + v.time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString HoraSQL(bool milisegundos, const QDateTime& fh)
{
    const QTime t = fh.isValid() ? fh.time() : QTime(0, 0);
    return t.toString(milisegundos ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QString NumeroSQL(int decimales, double valor)
{
    // NaN and infinity have no numeric SQL text, so they are written as zero. An exact zero keeps
    // its decimals: with two it gives 0.00.
    if (valor == 0.0 || !std::isfinite(valor))
        return decimales > 0 ? QStringLiteral("0.") + QString(decimales, QLatin1Char('0')) : QStringLiteral("0");
    const double escala = std::pow(10.0, decimales);
    const double redondeado = std::round(valor * escala) / escala;
    QString r = QString::number(redondeado, 'f', decimales);
    // Only text with a point is stripped, otherwise 100 without decimals would shrink to 1. With
    // two decimals, 12.50 gives 12.5 and 3.00 gives 3.
    if (r.contains(QLatin1Char('.'))) {
        while (r.endsWith(QLatin1Char('0')))
            r.chop(1);
        if (r.endsWith(QLatin1Char('.')))
            r.chop(1);
    }
    return r;
}

QString QuitarComillas(const QString& texto)
{
    QString t = texto.trimmed();
    t.replace(QLatin1Char('\''), QLatin1Char('"'));
    return t;
}

bool IniciaTransCaptura(QSqlDatabase db, qint64& id, QChar ctype)
{
    // Worker threads open capture sessions too: the published copy.
    const auto a = Ajustes();
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("insert into caps (datetime, username, machine, ctype, ds1982, utc, dts)\n"
                                          "values (\ncurrent_timestamp, ?, ?, ?, '', ?, ?)\nreturning id"),
                           {instalacion.NombreUsuario, instalacion.NombrePC, QString(ctype), a->hora_local - 12,
                            a->cambiar_utc ? QStringLiteral("T") : QStringLiteral("F")});
    const qint64 nuevo = Siguiente(q) ? q.value(0).toLongLong() : 0;
    // The returning cursor is closed before the commit. The caller's id is written only after it,
    // so an exception on the way leaves id untouched.
    q.finish();
    t.confirmar();
    id = nuevo;
    return nuevo > 0;
}

bool FinalizaTransCaptura(QSqlDatabase db, const LectorCaptura& lector, bool exito, qint64 id)
{
    int cuenta = 0;
    // The check value covers the rows present now, so the session's readings must already be in
    // hcaps; one added later would not match the stored rcs.
    const quint16 rcs = VerificarRCSCaptura(db, id, cuenta);
    // Built outside the try so that the alert in the catch can quote it.
    const QString sql = QStringLiteral("update caps\nset series = ?\n, reader = ?\n, readername = ?\n, readertype = ?\n"
                                       ", readcount = ?\n, success = ?\n, rcs = ?\n, flag = 0\nwhere id = ?");
    try {
        Transaccion t(db);
        Ejecutar(db, sql,
                 {lector.nserie, lector.numero, lector.nombre, lector.tipo, lector.lecturas,
                  exito ? QStringLiteral("T") : QStringLiteral("F"), static_cast<int>(rcs), id});
        t.confirmar();
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en FinalizaTransCaptura:\r") + QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
        return false;
    }
}

quint16 VerificarRCSCaptura(QSqlDatabase db, qint64 id, int& cuenta)
{
    cuenta = 0;
    QString texto;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select series, reader, datetime, button, rcs from hcaps where id = ?"), {id});
    while (Siguiente(q)) {
        // Fields are joined without separators, each row's own rcs included, so any change of
        // order or date format changes the result.
        texto += TextoBD(q.value(0)) + q.value(1).toString() + central::FechaHoraSQL(FechaHoraBD(q.value(2))) + q.value(3).toString()
            + q.value(4).toString();
        // The increment stands first so that rows are counted on worker threads too; only the main
        // thread pumps events, every 200 rows, to keep its windows responding during a long read.
        if (++cuenta % 200 == 0 && QThread::currentThread() == qApp->thread())
            QCoreApplication::processEvents();
    }
    if (cuenta == 0)
        return 0;
    return Crc16Arc(TextoAnsi(texto));
}

quint16 CalcularRCS(const QString& serie, int lector, qint64 punto, const QDateTime& fh)
{
    // Series A1, reader 3, point 25 on 5 March 2024 at 08:07:06.005 give the text A135.3.2024
    // 08:07:06.00525, whose ANSI bytes are summed.
    return Crc16Arc(TextoAnsi(serie + QString::number(lector) + central::FechaHoraSQL(fh) + QString::number(punto)));
}


QString LeerSeries()
{
    QString serie;
    ConConexionTemporal(cadena_conexion, [&serie](QSqlDatabase& db) {
        const QVariant v = ValorUnico(db, QStringLiteral("select rseries from getseries"));
        if (v.isValid() && !v.isNull())
            serie = TextoBD(v).trimmed();
        // The installation code beside it, for the requests sent before the
        // first poll (the tracking events of the start).
        try {
            LeerCodigoInstalacion(db);
        } catch (const ErrorBaseDatos&) {
        }
    });
    // Reached only if the connection and the series query did not throw; a missing or null series
    // is stored as empty text.
    instalacion.nserie = serie;
    return serie;
}

QString LeerSeriesBD(QSqlDatabase db)
{
    QString serie;
    const QVariant v = ValorUnico(db, QStringLiteral("select rseries from getseries"));
    if (v.isValid() && !v.isNull())
        serie = TextoBD(v).trimmed();
    // A database error in the installation code must not cost the caller the series already read.
    try {
        LeerCodigoInstalacion(db);
    } catch (const ErrorBaseDatos&) {
    }
    return serie;
}

int LeerLogoActual(QSqlDatabase db)
{
    try {
        const QVariant v = ValorUnico(db, QStringLiteral("select currlogo from configqx"));
        return v.isValid() ? v.toInt() : 0;
    } catch (...) {
        return 0;
    }
}

QImage CargarImagenCampo(const QSqlQuery& q, const QString& campo)
{
    if (!q.isActive() || !q.isValid())
        return {};
    const QSqlRecord r = q.record();
    const int i = r.indexOf(campo);
    // indexOf gives -1 for a column the query does not have.
    if (i < 0 || q.value(i).isNull())
        return {};
    const QByteArray datos = q.value(i).toByteArray();
    if (datos.isEmpty())
        return {};
    return QImage::fromData(datos, "JPEG");
}

void CerrarDataSets(QObject* formulario)
{
    if (!formulario)
        return;
    // The search also reaches models nested in child objects. Each has its own try, so one failure
    // does not leave the rest open.
    for (QSqlQueryModel* m : formulario->findChildren<QSqlQueryModel*>()) {
        try {
            m->clear();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en cierre de ") + m->objectName() + QStringLiteral(":\r") + QString::fromUtf8(e.what()));
        }
    }
}

QString TextoSinConexion()
{
    return QStringLiteral("No hay conexión con la base de datos en este momento.\rInténtelo de nuevo en unos instantes.");
}

}  // namespace central
