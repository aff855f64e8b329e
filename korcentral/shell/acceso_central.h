#pragma once
// The administrator check of KorCentral before the installation's settings
// change.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace central {

// The administrator check before the installation's settings change: true
// when access control is off (or has no table/row); otherwise the password is
// asked and compared with the stored one, unscrambled by `descifrar`.
bool ComprobarAccesoAdministrador(QSqlDatabase db, const std::function<QString(const QByteArray&)>& descifrar);

}  // namespace central
