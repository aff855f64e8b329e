#include "shared/capturas.h"

#include "platform/ansi.h"
#include "shared/bd.h"
#include "shared/crc16.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>

void InsertarIDCaptura0() { InsertarIDCaptura0(ConexionPrincipal()); }

bool InsertarIDCaptura0(QSqlDatabase db)
{
    // Every program keeps this row at each (re)connection, and after a
    // server's return all of them reconnect within the same second: writing
    // a row that is already there would only make them collide (the engine
    // fails all writers of one row but the first with an update conflict).
    // So the row is written only when it is missing, and a write that lost
    // that race to another program's, which leaves the row there, is no
    // failure.
    const auto existe = [&db] { return ValorUnico(db, QStringLiteral("select count(*) from caps where id = 0")).toInt() > 0; };
    try {
        if (existe())
            return true;
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("update or insert into caps (id, datetime) values (0, current_timestamp)"));
        t.confirmar();
        return true;
    } catch (const std::exception& e) {
        try {
            if (!EsConexionPerdida(e) && existe())
                return true;
        } catch (const std::exception&) {
        }
        AlertaProgramacion(QStringLiteral("Error en InsertarIDCaptura0:\r") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool IniciaTransCaptura(qint64& id, QChar ctype)
{
    QSqlDatabase db = ConexionPrincipal();
    const int utc = instalacion.utc + (EsVeranoHL(Ahora()) ? 1 : 0);
    Transaccion t(db);
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("insert into caps (datetime, username, machine, ctype, ds1982, utc, dts)\n"
                                          "values (\ncurrent_timestamp, ?, ?, ?, '', ?, ?)\nreturning id"),
                           {usuario_windows, equipo, QString(ctype), utc,
                            ajustes.cambiar_utc ? QStringLiteral("T") : QStringLiteral("F")});
    const qint64 nuevo = Siguiente(q) ? q.value(0).toLongLong() : 0;
    q.finish();
    t.confirmar();
    if (nuevo > 0) {
        id = nuevo;
        return true;
    }
    return false;
}

quint16 CalcularRCS(const QString& series, int reader, qint64 button, const QDateTime& datetime)
{
    const QString texto = series + QString::number(reader) + FechaHoraSQL(false, datetime) + QString::number(button);
    return Crc16Arc(TextoAnsi(texto));
}

quint16 VerificarRCSCaptura(qint64 id, int& count)
{
    count = 0;
    QString texto;
    int filas = 0;
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
                               QStringLiteral("select series, reader, datetime, button, rcs from hcaps where id = ?"), {id});
        while (Siguiente(q)) {
            if (++filas > 10000)
                return 0;
            try {
                const QSqlRecord r = q.record();
                if (r.isEmpty())
                    throw std::runtime_error("fila ilegible");
                texto += q.value(0).toString() + q.value(1).toString() + FechaHoraSQL(false, FechaHoraBD(q.value(2)))
                    + q.value(3).toString() + q.value(4).toString();
            } catch (const std::exception&) {
                texto.clear();
            }
            if (filas % 100 == 0)
                QCoreApplication::processEvents();
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en VerificarRCSCaptura:\r") + QString::fromUtf8(e.what()));
        return 0;
    }
    count = filas;
    return texto.isEmpty() ? 0 : Crc16Arc(TextoAnsi(texto));
}

void FinalizaTransCaptura(qint64 id, int reader, const QString& series, const QString& readertype, QChar ctype,
                          const QString& readername, bool success, bool erased)
{
    QSqlDatabase db = ConexionPrincipal();
    int count = 0;
    const quint16 rcs = VerificarRCSCaptura(id, count);
    QString sql = QStringLiteral("update caps\nset series = ?\n, reader = ?\n, readername = ?\n, readertype = ?\n"
                                 ", readcount = ?\n, ctype = ?\n");
    if (success)
        sql += QStringLiteral(", success = 'T'\n");
    if (erased)
        sql += QStringLiteral(", erased = 'T'\n");
    sql += QStringLiteral(", rcs = ?\n, flag = 0\nwhere id = ?");
    try {
        Transaccion t(db);
        Ejecutar(db, sql, {series, reader, readername, readertype, count, QString(ctype), rcs, id});
        t.confirmar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()) + QStringLiteral("\r\r") + sql);
    }
    // Sessions whose readings were stored again by this one get their count and check value anew.
    // A flag of 0 means "none", so the shared session has no such sessions.
    if (id <= 0)
        return;
    try {
        QList<qint64> marcadas;
        {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select id\nfrom caps where flag = ?"), {id});
            while (Siguiente(q))
                marcadas << q.value(0).toLongLong();
        }
        for (qint64 otra : marcadas) {
            int n = 0;
            const quint16 v = VerificarRCSCaptura(otra, n);
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update caps set rcs = ?, readcount = ?, flag = 0 where id = ?"), {v, n, otra});
            t.confirmar();
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en FinalizaTransCaptura:\r") + QString::fromUtf8(e.what()));
    }
}
