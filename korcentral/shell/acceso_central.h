#pragma once
// The administrator check of KorCentral before the installation's settings
// change.
#include <QSqlDatabase>

namespace central {

// The administrator check before the installation's settings change: true
// when access control is off (or has no table/row); otherwise the password is
// asked and compared with the stored administrator password of `cacc`, which
// KorMant's configuration keeps scrambled with the shared scrambler.
bool ComprobarAccesoAdministrador(QSqlDatabase db);

}  // namespace central
