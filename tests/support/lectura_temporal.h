#pragma once
// A reading on an attachment of its own, for tests whose database server is
// stopped and started under them: the test's own connection would be lost
// with the programs' ones.
#include "shared/bd.h"
#include "shared/conexion.h"

#include <QString>
#include <QVariant>

namespace prueba {

// The first column of the first row of `sql` on `cadena`; invalid when the
// server does not answer or the statement fails.
inline QVariant LeerTemporal(const QString& cadena, const QString& sql)
{
    QVariant v;
    try {
        ConConexionTemporal(cadena, [&](QSqlDatabase& db) { v = ValorUnico(db, sql); });
    } catch (const ErrorBaseDatos&) {
    }
    return v;
}

}  // namespace prueba
