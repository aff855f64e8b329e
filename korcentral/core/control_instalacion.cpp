/*
 * Decides which computer and user hold the control of the installation, and reads and clears the
 * refresh flags kept in the same `br_status` row. Each claim is one conditional update whose count
 * of changed rows tells whether it won. TomarControlLeido tries it once inside the caller's
 * transaction; TomarControlPC can also ask the operator and repeats for up to 15 rounds. Later
 * reads with LeerControl or OtroPCControla show whether the holder has changed, and
 * LiberarControlPC empties the holder fields.
 */
#include "korcentral/core/control_instalacion.h"

#include "korcentral/core/bd_central.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QThread>

namespace central {

// Recognises the conflict by phrases in the error text, in any letter case, so it relies on the
// database's messages arriving in English. One phrase is enough: "Lock conflict on no wait
// transaction" matches the third.
bool ConflictoConcurrente(const ErrorBaseDatos& e)
{
    const QString t = e.texto();
    return t.contains(QLatin1String("deadlock"), Qt::CaseInsensitive)
        || t.contains(QLatin1String("update conflicts"), Qt::CaseInsensitive)
        || t.contains(QLatin1String("lock conflict"), Qt::CaseInsensitive)
        || t.contains(QLatin1String("lock time-out"), Qt::CaseInsensitive);
}

QString TextoPreguntaControl(const QString& equipo, const QString& usuario)
{
    // The three values go in through a single arg() call, so a "%2" inside a computer's name is
    // not taken for a placeholder.
    return QStringLiteral("%1 está siendo controlado por otro PC:\r\rEquipo: %2\rUsuario: %3\r\rNo debe haber mas de un PC "
                          "controlando los servicios, para\revitar conflictos y duplicidades en las alertas.\r\r¿Desea que sea "
                          "este PC el que controle los servicios?\r\rSi contesta afirmativamente, este equipo tomará el "
                          "control,\ren caso contrario, el programa se abrirá en modo supervisor.")
               .arg(titulo_aplicacion, equipo, usuario)
        + QString(12, QLatin1Char(' '));
}

namespace {
// Replaces exactly the holder seen; the rows it changed.
int ReclamarControl(QSqlDatabase db, const QString& miEquipo, const QString& miUsuario, const QString& compVisto,
                    const QString& usrVisto, bool limpiarRefresco = false)
{
    // Both sides turn null into '', so a row nobody holds matches a holder read as empty text. If
    // "PC1" and "ANA" were seen and another program has since written "PC2", no row matches and
    // the result is 0. The row's side is in upper case, so the holder seen must be passed in upper
    // case too.
    QSqlQuery u = Ejecutar(db,
                           QStringLiteral("update br_status set ctrlcomp = ?, ctrlusr = ?")
                               + (limpiarRefresco ? QStringLiteral(", refconf = 'F'") : QString())
                               + QStringLiteral("\n"
                                          "where upper(coalesce(ctrlcomp, '')) = coalesce(cast(? as varchar(60)), '')\n"
                                          "and upper(coalesce(ctrlusr, '')) = coalesce(cast(? as varchar(60)), '')"),
                           {miEquipo, miUsuario, compVisto, usrVisto});
    const int filas = u.numRowsAffected();
    u.finish();
    return filas;
}
}  // namespace

// `supervisor` works both ways: true on entry means the row is only read, with no question and no
// claim, and a refusal sets it here. `controla` becomes true only after an update that changed a
// row.
EstadoControl TomarControlPC(QSqlDatabase db, const QString& equipo, const QString& usuario, bool& supervisor,
                             const PreguntaControl& preguntar)
{
    EstadoControl r;
    const QString miEquipo = equipo.toUpper();
    const QString miUsuario = usuario.toUpper();
    // Each round reads the holder and either leaves it or replaces exactly
    // that holder; a round that finds the row changed under it starts again.
    // The read and a claim nobody has to be asked about go in one
    // transaction (each one begun and committed costs the link its round
    // trips); the operator is asked with no transaction open, and the claim
    // then goes in one of its own.
    for (int ronda = 0; ronda < 15; ++ronda) {
        int filas = 0;
        try {
            QString compVisto, usrVisto;
            bool consultar = false;
            {
                Transaccion t(db);
                // The row is asked for at once; only a failure asks whether
                // the table is there.
                QSqlQuery q;
                try {
                    q = Ejecutar(db, QStringLiteral("select upper(ctrlcomp), upper(ctrlusr), lastctrl\nfrom br_status"));
                } catch (const ErrorBaseDatos& e) {
                    // A missing table is a normal outcome and returns the default state, with
                    // `tablaExiste` false. On a lost connection the second query is not tried and
                    // the error goes on to the outer handler.
                    if (!e.conexionPerdida() && !ExisteTabla(db, QStringLiteral("br_status")))
                        return r;
                    throw;
                }
                r.tablaExiste = true;
                // A table without a row ends here: `tablaExiste` is true, `controla` stays false
                // and nothing is claimed.
                if (!Siguiente(q))
                    return r;
                compVisto = TextoBD(q.value(0));
                usrVisto = TextoBD(q.value(1));
                r.ultimoProceso = q.value(2).isNull() ? QDateTime() : FechaHoraBD(q.value(2));
                q.finish();
                r.equipoControl = compVisto;
                r.usuarioControl = usrVisto;
                const QString titular = compVisto + usrVisto;
                // The question is needed only when somebody holds the control, it is not this
                // computer and user, and the program is not already a supervisor. With "PC1" and
                // "ANA" in the row, a program on "PC2" asks, while "PC1" with "ANA" claims again
                // without asking.
                consultar = !titular.isEmpty() && titular != miEquipo + miUsuario && !supervisor;
                if (!consultar && !supervisor)
                    filas = ReclamarControl(db, miEquipo, miUsuario, compVisto, usrVisto);
                t.confirmar();
            }
            if (consultar) {
                // Without a function to ask with, the answer counts as a refusal: control is not
                // taken from another holder unasked.
                if (!preguntar || preguntar(TextoPreguntaControl(compVisto, usrVisto)) != RespuestaMensaje::Si)
                    supervisor = true;
            }
            // `r` still names the holder that was read, so the caller can show who controls.
            if (supervisor)
                return r;
            if (consultar) {
                Transaccion t(db);
                // Names the holder the operator was shown. If the row changed while the question
                // was open, this changes 0 rows and the next round reads and decides anew.
                filas = ReclamarControl(db, miEquipo, miUsuario, compVisto, usrVisto);
                t.confirmar();
            }
        } catch (const ErrorBaseDatos& e) {
            if (!ConflictoConcurrente(e))
                throw;
            // Another program is changing the row at this moment (lock or
            // update conflict): read it again once its change is done.
            filas = 0;
            // Only a conflict pauses, so 15 rounds add at most 3 seconds of sleep; a claim that
            // merely matched no row goes straight to the next round.
            QThread::msleep(200);
        }
        if (filas > 0) {
            r.controla = true;
            r.equipoControl = miEquipo;
            r.usuarioControl = miUsuario;
            return r;
        }
    }
    // The row kept changing under us: never control without a claim that
    // held, and never give up in silence.
    throw ErrorBaseDatos(QStringLiteral("El registro de control de la instalación cambia continuamente."));
}

bool TomarControlLeido(QSqlDatabase db, const FilaControlLeida& f, const QString& equipo, const QString& usuario,
                       bool supervisor, EstadoControl& r, bool* refrescoLimpio)
{
    // Cleared before anything else, so that it is true only when this call's claim also reset the
    // flag.
    if (refrescoLimpio)
        *refrescoLimpio = false;
    // Filled apart and copied to `r` at the end, so a false result or an exception leaves the
    // caller's state as it was.
    EstadoControl e;
    e.tablaExiste = true;
    // Without a row there is nothing to claim: the call returns true with `controla` false, as
    // TomarControlPC would.
    if (f.fila) {
        e.equipoControl = f.equipo;
        e.usuarioControl = f.usuario;
        e.ultimoProceso = f.ultimoProceso;
        const QString miEquipo = equipo.toUpper();
        const QString miUsuario = usuario.toUpper();
        const QString titular = f.equipo + f.usuario;
        if (!supervisor) {
            if (!titular.isEmpty() && titular != miEquipo + miUsuario)
                return false;
            // Zero rows means that the holder in `f` is out of date, and TomarControlPC has to
            // read it again. A non-null `refrescoLimpio` adds the reset of `refconf` to this
            // update.
            if (ReclamarControl(db, miEquipo, miUsuario, f.equipo, f.usuario, refrescoLimpio != nullptr) <= 0)
                return false;
            if (refrescoLimpio)
                *refrescoLimpio = true;
            e.controla = true;
            e.equipoControl = miEquipo;
            e.usuarioControl = miUsuario;
        }
    }
    r = e;
    return true;
}

// The two output texts are also filled when the answer is false because this desk or nobody holds
// the control; without a row they are left untouched.
bool OtroPCControla(QSqlDatabase db, const QString& equipo, const QString& usuario, QString& equipoControl,
                    QString& usuarioControl)
{
    QSqlQuery q = Ejecutar(db, QStringLiteral("select upper(ctrlcomp), upper(ctrlusr)\nfrom br_status"));
    if (!Siguiente(q))
        return false;
    equipoControl = TextoBD(q.value(0));
    usuarioControl = TextoBD(q.value(1));
    const QString titular = equipoControl + usuarioControl;
    return !titular.isEmpty() && titular != equipo.toUpper() + usuario.toUpper();
}

// The condition names both fields, so a desk that has already been displaced does not erase the
// new holder. No exception leaves this function.
void LiberarControlPC(QSqlDatabase db, const QString& equipo, const QString& usuario)
{
    try {
        if (!db.isOpen())
            return;
        Transaccion t(db);
        Ejecutar(db, QStringLiteral("UPDATE BR_STATUS SET CTRLCOMP = NULL, CTRLUSR = NULL\n"
                                    "WHERE UPPER(CTRLCOMP) = ? AND UPPER(CTRLUSR) = ?"),
                 {equipo.toUpper(), usuario.toUpper()});
        t.confirmar();
    } catch (...) {
    }
}

RefrescoStatus LeerRefrescoStatus(QSqlDatabase db)
{
    RefrescoStatus r;
    {
        // The query lives in its own block so that it is gone before LimpiarRefrescoStatus begins
        // its transaction.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select refconf, reffiles from br_status"));
        if (Siguiente(q)) {
            r.config = BooleanoBD(q.value(0));
            r.ficheros = BooleanoBD(q.value(1));
        }
    }
    if (r.config || r.ficheros) {
        // A failed clearing does not lose the request: the values already read are returned, and
        // flags still set are reported again by the next read.
        try {
            LimpiarRefrescoStatus(db);
        } catch (...) {
        }
    }
    return r;
}

LecturaControl LeerControl(SentenciasPreparadas& s, const QString& equipo, const QString& usuario)
{
    LecturaControl r;
    {
        // The statement belongs to `s` and outlives this block, so it is closed with finish() and
        // not by a destructor.
        QSqlQuery& q = s.Ejecutar(QStringLiteral("select upper(ctrlcomp), upper(ctrlusr)\nfrom br_status"));
        if (Siguiente(q)) {
            r.equipoControl = TextoBD(q.value(0));
            r.usuarioControl = TextoBD(q.value(1));
            const QString titular = r.equipoControl + r.usuarioControl;
            r.otroControla = !titular.isEmpty() && titular != equipo.toUpper() + usuario.toUpper();
        }
        q.finish();
    }
    // With another holder the refresh flags are not read, and `refresco` stays false in both
    // fields.
    if (r.otroControla)
        return r;
    QSqlQuery& q = s.Ejecutar(QStringLiteral("select refconf, reffiles from br_status"));
    if (Siguiente(q)) {
        r.refresco.config = BooleanoBD(q.value(0));
        r.refresco.ficheros = BooleanoBD(q.value(1));
    }
    q.finish();
    return r;
}

void LimpiarRefrescoStatus(QSqlDatabase db)
{
    for (int intento = 0; intento < 2; ++intento) {
        try {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update br_status set refconf = 'F', reffiles = 'F'"));
            t.confirmar();
            return;
        } catch (const ErrorBaseDatos& e) {
            // A retry helps only on a new transaction; with one still open the error is passed on.
            // A second conflict falls out of the loop and returns normally.
            if (!ConflictoConcurrente(e) || TransaccionAbierta(db))
                throw;
        }
    }
}

void LimpiarRefrescoConfig(QSqlDatabase db)
{
    // A single attempt that leaves `reffiles` alone; unlike LimpiarRefrescoStatus, a conflict here
    // reaches the caller.
    Transaccion t(db);
    Ejecutar(db, QStringLiteral("update br_status set refconf = 'F'"));
    t.confirmar();
}

DatosSupervisor LeerEstadoControl(QSqlDatabase db)
{
    DatosSupervisor d;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select ctrlcomp, smsno, lastctrl from br_status"));
    if (!Siguiente(q))
        return d;
    d.fila = true;
    d.equipoControl = TextoBD(q.value(0)).toUpper();
    // A null `smsno` reads as 0, the same value the field has when there is no row; `fila` tells
    // the two apart.
    d.smsno = q.value(1).toInt();
    d.ultimoProceso = q.value(2).isNull() ? QDateTime() : FechaHoraBD(q.value(2));
    return d;
}

}  // namespace central
