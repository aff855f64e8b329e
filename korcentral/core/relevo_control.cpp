/*
 * Tells whether the desk holding the control still works, and lets another take it over. The read
 * functions turn the status row into values; the watch, fed with such readings and monotonic
 * times, decides between active, empty and stopped. The take-over then writes the new holder only
 * if the row still matches the reading it is given. The remaining functions build the Spanish
 * messages.
 */
#include "korcentral/core/relevo_control.h"

#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>

namespace central {

namespace {
// How many of its cycles a holder may miss before it counts as stopped.
constexpr qint64 kCiclosSinLatido = 3;
constexpr qint64 kUmbralMinimoMs = 120000;

QString rcHora(const QDateTime& t) { return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); }
}  // namespace

// A period of 30 s gives 90000 ms and is raised to 120000; one of 60 s gives 180000. A negative
// period counts as zero and yields the minimum.
qint64 UmbralControlDetenidoMs(qint64 periodoCicloSegundos)
{
    return std::max(kUmbralMinimoMs, kCiclosSinLatido * std::max<qint64>(0, periodoCicloSegundos) * 1000);
}

// The timer starts at the first call and lasts as long as the process, so a value has meaning only
// when compared with another of the same run.
qint64 MsMonotonos()
{
    // QElapsedTimer is monotonic where the system offers it (Linux: yes).
    static const QElapsedTimer reloj = [] {
        QElapsedTimer r;
        r.start();
        return r;
    }();
    return reloj.elapsed();
}

// Readings must come in time order, since each wait is msMonotono less an earlier value kept here.
// The empty row and the unmoved beat are timed apart, and starting one wait drops the other.
EstadoControlVigilado VigiaControl::Observar(const LecturaRelevo& l, qint64 msMonotono)
{
    const EstadoControlVigilado antes = estado_;
    const QString titular = l.equipo + QLatin1Char('/') + l.usuario;
    const bool vacio = l.fila && l.equipo.isEmpty() && l.usuario.isEmpty();
    // Two short empty spells with a holder seen between them are not added up.
    if (!vacio)
        vacioVisto_ = false;
    if (!l.fila) {
        // No status row: nothing to watch.
        estado_ = EstadoControlVigilado::Activo;
        visto_ = false;
    } else if (l.equipo.isEmpty() && l.usuario.isEmpty()) {
        // An empty row waits as long as a stopped holder: the desk that
        // controls may have let it go on a false loss and stamp it again at
        // its next cycle.
        if (!vacioVisto_) {
            vacioVisto_ = true;
            vacioMs_ = msMonotono;
        }
        // A holder that returns, even with its old beat, gets a full new wait.
        visto_ = false;
        estado_ = msMonotono - vacioMs_ >= umbralMs_ ? EstadoControlVigilado::Vacio : EstadoControlVigilado::Activo;
        novedad_ = estado_ != EstadoControlVigilado::Activo && estado_ != antes;
        return estado_;
    } else {
        ultimoEquipo_ = l.equipo;
        ultimoCiclo_ = l.ultimoCiclo;
        // With a threshold of 120000 ms, a beat first seen at 5000 and unchanged at 124999 is
        // still active; at 125000 it is stopped.
        if (!visto_ || titular != titular_ || l.latido != latido_) {
            // A beat (or a new holder) seen now: the wait starts again. The
            // first look at a holder never judges it.
            visto_ = true;
            titular_ = titular;
            latido_ = l.latido;
            cambioMs_ = msMonotono;
            estado_ = EstadoControlVigilado::Activo;
        } else {
            estado_ = msMonotono - cambioMs_ >= umbralMs_ ? EstadoControlVigilado::Detenido : EstadoControlVigilado::Activo;
        }
    }
    novedad_ = estado_ != EstadoControlVigilado::Activo && estado_ != antes;
    return estado_;
}

void VigiaControl::Olvidar()
{
    // Clearing the flag is enough: titular_ and latido_ are not compared again until a new reading
    // has replaced them. The last holder and its cycle are kept.
    visto_ = false;
    vacioVisto_ = false;
    estado_ = EstadoControlVigilado::Activo;
    novedad_ = false;
}

LecturaRelevo LeerLecturaRelevo(QSqlDatabase db)
{
    LecturaRelevo l;
    // The beat is cast as in RetomarControlPC, which compares the two texts; a different format
    // here would make an unchanged holder fail to match.
    QSqlQuery q = Ejecutar(db, QStringLiteral("select upper(ctrlcomp), upper(ctrlusr), lastctrl, cast(lastctrl as varchar(24))\n"
                                              "from br_status"));
    if (!Siguiente(q))
        return l;
    l.fila = true;
    l.equipo = TextoBD(q.value(0)).trimmed();
    l.usuario = TextoBD(q.value(1)).trimmed();
    l.ultimoCiclo = q.value(2).isNull() ? QDateTime() : FechaHoraBD(q.value(2));
    l.latido = TextoBD(q.value(3));
    return l;
}

LecturaControl LeerControlTurno(QSqlDatabase db, const QString& equipo, const QString& usuario)
{
    LecturaControl r;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select upper(ctrlcomp), upper(ctrlusr), refconf, reffiles\nfrom br_status"));
    if (!Siguiente(q))
        return r;
    r.equipoControl = TextoBD(q.value(0));
    r.usuarioControl = TextoBD(q.value(1));
    const QString titular = r.equipoControl + r.usuarioControl;
    r.otroControla = !titular.isEmpty() && titular != equipo.toUpper() + usuario.toUpper();
    // Another desk's requests are not this one's to act on.
    if (!r.otroControla) {
        r.refresco.config = BooleanoBD(q.value(2));
        r.refresco.ficheros = BooleanoBD(q.value(3));
    }
    return r;
}

void LeerEstadoYRelevo(QSqlDatabase db, DatosSupervisor& estado, LecturaRelevo& relevo)
{
    // Both are reset first, so a missing row leaves no values of an earlier reading in the
    // caller's objects.
    estado = {};
    relevo = {};
    QSqlQuery q = Ejecutar(db, QStringLiteral("select ctrlcomp, smsno, lastctrl, upper(ctrlcomp), upper(ctrlusr),\n"
                                              "cast(lastctrl as varchar(24))\nfrom br_status"));
    if (!Siguiente(q))
        return;
    estado.fila = true;
    estado.equipoControl = TextoBD(q.value(0)).toUpper();
    estado.smsno = q.value(1).toInt();
    estado.ultimoProceso = q.value(2).isNull() ? QDateTime() : FechaHoraBD(q.value(2));
    relevo.fila = true;
    relevo.equipo = TextoBD(q.value(3)).trimmed();
    relevo.usuario = TextoBD(q.value(4)).trimmed();
    relevo.ultimoCiclo = estado.ultimoProceso;
    relevo.latido = TextoBD(q.value(5));
}

bool RetomarControlPC(QSqlDatabase db, const QString& equipo, const QString& usuario, const LecturaRelevo& vista)
{
    // The row as it was read, and only so: the beat is compared as the
    // server's own text of it, which a conversion cannot round.
    Transaccion t(db);
    // "and" binds tighter than "or": the row matches when it is empty, or when computer, user and
    // beat all equal vista, nulls counting as empty text. Check and write are one statement, so no
    // change can slip in between them. lastctrl itself is not written.
    QSqlQuery u = Ejecutar(db,
                           QStringLiteral("update br_status set ctrlcomp = ?, ctrlusr = ?\n"
                                          "where coalesce(ctrlcomp, '') = '' and coalesce(ctrlusr, '') = ''\n"
                                          "or upper(coalesce(ctrlcomp, '')) = coalesce(cast(? as varchar(60)), '')\n"
                                          "and upper(coalesce(ctrlusr, '')) = coalesce(cast(? as varchar(60)), '')\n"
                                          "and coalesce(cast(lastctrl as varchar(24)), '') = coalesce(cast(? as varchar(24)), '')"),
                           {equipo.toUpper(), usuario.toUpper(), vista.equipo, vista.usuario, vista.latido});
    // Read before finish(), because an inactive query reports -1 and a successful take-over would
    // return false.
    const int filas = u.numRowsAffected();
    u.finish();
    t.confirmar();
    return filas > 0;
}

QString TextoControlDetenido(const QString& equipo, const QDateTime& ultimoCiclo)
{
    if (!ultimoCiclo.isValid())
        return QStringLiteral("El control de los servicios está detenido: el PC %1 no ha completado ningún ciclo.").arg(equipo);
    return QStringLiteral("El control de los servicios está detenido: el último ciclo del PC %1 fue el %2.")
        .arg(equipo, rcHora(ultimoCiclo));
}

QString TextoSinControl() { return QStringLiteral("No hay ningún PC realizando el control de los servicios."); }

// An empty anterior decides first, whatever vacio says; ultimoCiclo matters only when a named
// holder did not leave the row empty.
QString TextoControlRetomado(const QString& equipo, const QString& anterior, const QDateTime& ultimoCiclo, bool vacio,
                             const QDateTime& horaPuesto)
{
    const QString inicio = QStringLiteral("El PC %1 toma el control de los servicios: ").arg(equipo);
    QString texto;
    if (anterior.isEmpty())
        texto = inicio + QStringLiteral("ningún PC lo realizaba.");
    else if (vacio)
        texto = inicio + QStringLiteral("el PC %1 lo dejó y ningún PC lo realizaba.").arg(anterior);
    else
        texto = inicio
                + (ultimoCiclo.isValid()
                       ? QStringLiteral("el PC %1 dejó de realizarlo (último ciclo el %2).").arg(anterior, rcHora(ultimoCiclo))
                       : QStringLiteral("el PC %1 no llegó a realizarlo.").arg(anterior));
    return texto + QStringLiteral(" Hora del PC %1: %2.").arg(equipo, rcHora(horaPuesto.isValid() ? horaPuesto : Ahora()));
}

}  // namespace central
