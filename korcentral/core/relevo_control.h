#pragma once
// Whether the desk that controls the installation is still cycling, and the
// take-back of the control by a desk that stepped down for it.
//
// The controlling desk's cycle moves `lastctrl` of the status row. A reader
// never compares that stamp with any clock (the server's wall time, or the
// stamping desk's, may step by an hour): it only watches whether the stamp
// CHANGES, and measures how long it has not on its own monotonic clock. A
// control is stopped when its stamp has not moved for a few of its cycles
// (never less than two minutes), so one late cycle is never a stop.
#include "korcentral/core/control_instalacion.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

namespace central {

// One reading of the status row as the watch needs it.
struct LecturaRelevo {
    bool fila = false;        // the row exists
    QString equipo;           // holder's computer (upper case), empty: nobody
    QString usuario;          // holder's user (upper case)
    QString latido;           // `lastctrl` as the server's text: compared, never read as a time
    QDateTime ultimoCiclo;    // `lastctrl` to show, invalid when null
};

// What the watch makes of the readings.
enum class EstadoControlVigilado {
    Activo,     // a holder whose beat moved within the threshold (or not watched long enough)
    Vacio,      // nobody has held the row for the whole threshold (a clean exit)
    Detenido,   // a holder whose beat has not moved for the whole threshold
};

// The threshold for a cycle period: a few cycles, at least two minutes.
qint64 UmbralControlDetenidoMs(qint64 periodoCicloSegundos);

// A monotonic clock in milliseconds (never steps with the wall time).
qint64 MsMonotonos();

// The watch of one desk: fed the readings with the time of this desk's
// monotonic clock at which each was taken.
class VigiaControl {
public:
    explicit VigiaControl(qint64 umbralMs = 120000) : umbralMs_(umbralMs) {}
    void FijarUmbral(qint64 umbralMs) { umbralMs_ = umbralMs; }
    qint64 Umbral() const { return umbralMs_; }

    EstadoControlVigilado Observar(const LecturaRelevo& l, qint64 msMonotono);

    EstadoControlVigilado Estado() const { return estado_; }
    // The last reading began a stopped or empty episode (its event is
    // written once, not at every reading).
    bool Novedad() const { return novedad_; }
    // The last holder seen, also once the row is empty.
    QString UltimoEquipo() const { return ultimoEquipo_; }
    QDateTime UltimoCiclo() const { return ultimoCiclo_; }
    // Forgets what was seen (this desk took the control, or lost its link).
    void Olvidar();

private:
    qint64 umbralMs_;
    bool visto_ = false;
    QString titular_;
    QString latido_;
    qint64 cambioMs_ = 0;
    bool vacioVisto_ = false;   // the row has been empty since vacioMs_
    qint64 vacioMs_ = 0;
    QString ultimoEquipo_;
    QDateTime ultimoCiclo_;
    EstadoControlVigilado estado_ = EstadoControlVigilado::Activo;
    bool novedad_ = false;
};

// The status row's holder and beat. Errors reach the caller as ErrorBaseDatos.
LecturaRelevo LeerLecturaRelevo(QSqlDatabase db);

// The status row as the master timer's turn reads it, in one statement
// (each statement is a round trip to the server at least): the
// displaced-desk check (whether another desk holds the control) and, when
// none does, the refresh requests. Nothing is written. Errors reach the
// caller as ErrorBaseDatos.
LecturaControl LeerControlTurno(QSqlDatabase db, const QString& equipo, const QString& usuario);
// The supervisor panel's values and the holder's beat for the watch, in one
// statement; no row: both say so (`fila` false).
void LeerEstadoYRelevo(QSqlDatabase db, DatosSupervisor& estado, LecturaRelevo& relevo);

// Takes the control for `equipo`/`usuario` only when the row is still as
// `vista` read it: empty, or the same holder with the same unmoved beat. A
// desk that cycles meanwhile (its beat moved) or another desk that took the
// row first keeps it. True when this desk holds the row now; errors reach
// the caller as ErrorBaseDatos.
bool RetomarControlPC(QSqlDatabase db, const QString& equipo, const QString& usuario, const LecturaRelevo& vista);


// Texts of the watch (status label, event, maintenance message).
QString TextoControlDetenido(const QString& equipo, const QDateTime& ultimoCiclo);
QString TextoSinControl();
// The take-over's text carries this desk's own time (`horaPuesto`; invalid:
// now, by this computer's clock): the event's own stamp is the server's,
// which may have stepped, and the text must still tell when it happened.
QString TextoControlRetomado(const QString& equipo, const QString& anterior, const QDateTime& ultimoCiclo, bool vacio,
                             const QDateTime& horaPuesto = {});

}  // namespace central
