/*
 * Opens a uniquely named connection, starts a transaction and runs the statement, leaving it
 * uncommitted. Qt keeps the connection by name, so the locks outlast the constructor's local
 * handles. The first failing step ends the attempt with its text in error_.
 */
#include "tests/support/fila_retenida.h"

#include "shared/conexion.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace prueba {

FilaRetenida::FilaRetenida(const QString& rutaBaseDatos, const QString& sql)
    : nombre_(QStringLiteral("fila_retenida_") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nombre_);
    db.setDatabaseName(rutaBaseDatos);
    db.setUserName(Credenciales().usuario);
    db.setPassword(Credenciales().clave);
    if (!db.open()) {
        error_ = db.lastError().text();
        return;
    }
    if (!db.transaction()) {
        error_ = db.lastError().text();
        return;
    }
    QSqlQuery q(db);
    if (!q.exec(sql))
        error_ = q.lastError().text();
    else if (q.numRowsAffected() < 1)
        error_ = QStringLiteral("no row changed by: ") + sql;
}

FilaRetenida::~FilaRetenida()
{
    {
        QSqlDatabase db = QSqlDatabase::database(nombre_, false);
        if (db.isOpen()) {
            db.rollback();
            db.close();
        }
    }
    // Must follow the block above: Qt wants no QSqlDatabase handle left when a connection is
    // removed.
    QSqlDatabase::removeDatabase(nombre_);
}

}  // namespace prueba
