#pragma once
// Control of the installation: the one-row status table `br_status` names the
// computer and user of the one KorCentral that controls the services; every
// other KorCentral runs as a read-only supervisor.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class ErrorBaseDatos;
class SentenciasPreparadas;

namespace central {

// A write that met another session's change of the same row at the same
// moment (a lock it waited for in vain, or a row changed since its
// transaction began): no fault, the row is to be written again on a
// transaction that sees that change.
bool ConflictoConcurrente(const ErrorBaseDatos& e);

// What TomarControlPC found and did.
struct EstadoControl {
    bool tablaExiste = false;
    bool controla = false;          // this program holds the control now
    QString equipoControl;          // holder's computer (after the call)
    QString usuarioControl;         // holder's user
    QDateTime ultimoProceso;        // lastctrl, invalid when null
};

// The question asked when another computer or user controls the
// installation; returns RespuestaMensaje::Si to take control.
using PreguntaControl = std::function<int(const QString& texto)>;

// The text of that question.
QString TextoPreguntaControl(const QString& equipo, const QString& usuario);

// Takes control of the installation on `db` for `equipo` and `usuario`, or
// leaves it and sets `supervisor` when the user declines. The claim is one
// update that names the holder it replaces, so two programs that claim at
// once can never both believe they control: the one whose update finds the
// row changed reads it again and asks again. Without the table nothing
// happens and the program works as controlling. Any other failure of the
// claim (and a row that keeps changing) reaches the caller as ErrorBaseDatos
// without a change of mode: the caller tells it and tries again.
EstadoControl TomarControlPC(QSqlDatabase db, const QString& equipo, const QString& usuario, bool& supervisor,
                             const PreguntaControl& preguntar);

// The status row's holder as a caller read it in a transaction of its own,
// among its other reads (upper case, as TomarControlPC reads it).
struct FilaControlLeida {
    bool fila = false;              // the row exists
    QString equipo, usuario;
    QDateTime ultimoProceso;        // lastctrl, invalid when null
};
// TomarControlPC's first round on that reading, in the caller's transaction:
// when nobody else holds the control (or in supervisor mode) it is decided
// there, the claim made in that transaction (void unless it commits), `r`
// filled, and true is returned. False when the operator is to be asked
// (another desk holds the control) or the row changed under the claim: the
// caller ends its transaction and calls TomarControlPC. Errors reach the
// caller as ErrorBaseDatos. With `refrescoLimpio`, a claim also clears the
// settings' refresh request (LimpiarRefrescoConfig) in the same write, and
// says so there.
bool TomarControlLeido(QSqlDatabase db, const FilaControlLeida& f, const QString& equipo, const QString& usuario,
                       bool supervisor, EstadoControl& r, bool* refrescoLimpio = nullptr);

// Whether the status row names another computer or user than `equipo` and
// `usuario` (another desk took the control); the holder goes to
// `equipoControl` and `usuarioControl`. A row nobody holds, or no row, is
// no other holder. Errors reach the caller as ErrorBaseDatos.
bool OtroPCControla(QSqlDatabase db, const QString& equipo, const QString& usuario, QString& equipoControl,
                    QString& usuarioControl);

// Gives the control back when this computer and user still hold it; errors
// are ignored.
void LiberarControlPC(QSqlDatabase db, const QString& equipo, const QString& usuario);

// The refresh requests of the status row: `refconf` (reload the shared
// settings) and `reffiles` (reload the captures tree). Both are cleared
// when either was set.
struct RefrescoStatus {
    bool config = false;
    bool ficheros = false;
};
RefrescoStatus LeerRefrescoStatus(QSqlDatabase db);

// The tick's look at the status row, in the caller's transaction with its
// prepared statements: whether another desk holds the control (the
// displaced-desk check), and when none does, the refresh requests. Nothing
// is written. Errors reach the caller as ErrorBaseDatos.
struct LecturaControl {
    bool otroControla = false;
    QString equipoControl;
    QString usuarioControl;
    RefrescoStatus refresco;
};
LecturaControl LeerControl(SentenciasPreparadas& s, const QString& equipo, const QString& usuario);

// Clears both refresh requests on a short transaction of its own. The
// service cycle stamps the same row: a write that meets its change is
// written again once, on a transaction that sees it, and otherwise left to
// the next turn (the requests stay raised and are read again); neither is
// an error. Other failures reach the caller as ErrorBaseDatos.
void LimpiarRefrescoStatus(QSqlDatabase db);

// `refconf` := 'F' (every KorCentral does it when it connects).
void LimpiarRefrescoConfig(QSqlDatabase db);

// The values the supervisor panel shows.
struct DatosSupervisor {
    bool fila = false;
    QString equipoControl;
    int smsno = 0;
    QDateTime ultimoProceso;
};
DatosSupervisor LeerEstadoControl(QSqlDatabase db);

}  // namespace central
