#include "korcentral/engine/hilo_email.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/relevo_control.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <vector>

namespace central {

namespace {

struct emailFila {
    qint64 id = 0;
    int tipo = 0;
    QString email;
    QString mensaje;
    QString fichero;
    QDateTime fecha;
    int intentos = 0;
};

void emailEvento(QSqlDatabase db, int tipo, const QString& texto, const QString& email)
{
    try {
        if (EscribirEvento(db, 0, 0, tipo, texto, email))
            PedirAVentana(PeticionVentana::ActEventos);
    } catch (...) {
        // A lost event does not stop the queue.
    }
}

// The row goes (sent, refused or out of tries). Only while this run holds
// it: one that a start gave to another program is no longer this one's. A
// deletion that does not reach the database is logged and waits in
// `pendientes` for the link (the row stays claimed, so nobody sends it).
void emailBorrar(QSqlDatabase db, const emailFila& f, PendientesColaEmails& pendientes)
{
    try {
        if (ModificarFilasCola(db, QStringLiteral("delete from br_queue where id = ? and run = ?"), {f.id, EjecucionActual()}) > 0)
            cola_modificada = true;
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error al eliminar el email a %1 de la cola (se eliminará al volver la conexión):\r")
                            .arg(f.email)
                        + e.texto());
        QMutexLocker l(&pendientes.mutex);
        pendientes.borrar.append(f.id);
    }
}

// Free again for the next check; a release that does not reach the database
// waits for the link like a deletion.
void emailLiberar(QSqlDatabase db, const emailFila& f, PendientesColaEmails& pendientes)
{
    try {
        ModificarFilasCola(db, QStringLiteral("update br_queue set busy = 'F', holder = null, run = null where id = ? and run = ?"),
                    {f.id, EjecucionActual()});
        cola_modificada = true;
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error al liberar el email a %1 en la cola (se liberará al volver la conexión):\r")
                            .arg(f.email)
                        + e.texto());
        QMutexLocker l(&pendientes.mutex);
        pendientes.liberar.append(f.id);
    }
}

void emailAgotado(QSqlDatabase db, const emailFila& f, PendientesColaEmails& pendientes)
{
    emailBorrar(db, f, pendientes);
    PedirAVentana(PeticionVentana::ActColas);
    emailEvento(db, TipoEvento::FalloTecnico,
                QStringLiteral("Agotados intentos de envío de email a %1. Eliminado de la cola.").arg(f.email), f.email);
}

// What an earlier check could not write: false while the link is still down.
bool emailSaldarPendientes(QSqlDatabase db, PendientesColaEmails& pendientes)
{
    QMutexLocker l(&pendientes.mutex);
    try {
        while (!pendientes.borrar.isEmpty()) {
            if (ModificarFilasCola(db, QStringLiteral("delete from br_queue where id = ? and run = ?"),
                            {pendientes.borrar.first(), EjecucionActual()})
                > 0)
                cola_modificada = true;
            pendientes.borrar.removeFirst();
        }
        while (!pendientes.liberar.isEmpty()) {
            ModificarFilasCola(db, QStringLiteral("update br_queue set busy = 'F', holder = null, run = null where id = ? and run = ?"),
                        {pendientes.liberar.first(), EjecucionActual()});
            cola_modificada = true;
            pendientes.liberar.removeFirst();
        }
    } catch (const ErrorBaseDatos&) {
        // Logged when it first failed.
        return false;
    }
    return true;
}

// One try of one row; the row is deleted when sent or when its tries are
// used up, and given back otherwise.
void emailIntentar(QSqlDatabase db, const AjustesCentral& a, const OpcionesColaEmails& op, const emailFila& f, int max,
                   PendientesColaEmails& pendientes)
{
    const int n = f.intentos + 1;
    // The claim: only a free row, and only when this check changed it; a
    // row another consumer took first is left to it.
    QString error;
    if (!ReclamarFilaCola(db, f.id, -1, f.intentos > max ? f.intentos : n, &error)) {
        if (!error.isEmpty())
            throw ErrorBaseDatos(error);
        return;
    }
    cola_modificada = true;
    if (f.intentos > max) {
        emailAgotado(db, f, pendientes);
        return;
    }

    if (!f.fichero.isEmpty() && !FicheroDentroDe(f.fichero, CarpetaExportCapturas(a))) {
        // Only the forward folder's files leave by mail: a row naming any
        // other file could send out whatever the program can read.
        emailBorrar(db, f, pendientes);
        PedirAVentana(PeticionVentana::ActColas);
        emailEvento(db, TipoEvento::FalloTecnico,
                    QStringLiteral("Fichero no permitido en el envío de email a %1: %2. Eliminado de la cola.")
                        .arg(f.email, QFileInfo(f.fichero).fileName()),
                    f.email);
        return;
    }
    if (!f.fichero.isEmpty() && !QFileInfo::exists(f.fichero) && op.esperaFicheroMs > 0)
        QThread::msleep(static_cast<unsigned long>(op.esperaFicheroMs));

    QString asunto;
    QString cuerpo;
    if (f.tipo == TipoAviso::Reenvio) {
        const QString m = f.mensaje.toLower();
        asunto = QStringLiteral("Reenvío de captura de %1").arg(m);
        cuerpo = QStringLiteral("Este es un reenvío generado por el sistema Korvanel %1 del fichero correspondiente a la "
                                "descarga desde el %2, realizada %3.")
                     .arg(titulo_aplicacion, m, FechaHoraTexto(f.fecha));
        if (QFileInfo(f.fichero).suffix().compare(QStringLiteral("kor"), Qt::CaseInsensitive) == 0)
            cuerpo += QStringLiteral(
                "\r\n\r\nPara acceder a la información de dicho fichero deberá disponer de un sistema Korvanel "
                "Analizador y seguir estos pasos:\r\n1. Guardarlo en la carpeta de capturas GSM correspondiente a su "
                "configuración.\r\n2. Entrar en la pantalla de captura y usar la opción Captura GSM.");
    } else {
        const AsuntoEmail s = SepararAsuntoEmail(f.mensaje);
        asunto = s.asunto;
        cuerpo = s.cuerpo;
    }

    error.clear();
    const bool enviado = EnviarEmail(f.email, asunto, cuerpo, f.fichero, error);
    if (enviado) {
        // Accepted by the SMTP server: the row says so at once, in its own
        // commit, so that nothing sends it again (a start deletes it) should
        // its deletion below not reach the database.
        try {
            ModificarFilasCola(db, QStringLiteral("update br_queue set sent = 'T' where id = ? and run = ?"), {f.id, EjecucionActual()});
        } catch (const ErrorBaseDatos& e) {
            AlertaDesdeHilo(QStringLiteral("Error al marcar como enviado el email a %1 de la cola:\r").arg(f.email) + e.texto());
            RetenerEntregado(db, f.id);
        }
        if (op.antesDeBorrar)
            op.antesDeBorrar(f.id);
        if (f.tipo == TipoAviso::Reenvio)
            emailEvento(db, TipoEvento::FicheroReenviado,
                        QStringLiteral("El fichero %1 ha sido reenviado a %2.")
                            .arg(QStringLiteral("'") + QFileInfo(f.fichero).fileName() + QStringLiteral("'"), f.email),
                        f.email);
        emailBorrar(db, f, pendientes);
        PedirAVentana(PeticionVentana::ActColas);
        return;
    }
    if (error.isEmpty())
        error = QStringLiteral("unknown error");
    if (a.nivel_registro_eventos == 1)
        emailEvento(db, TipoEvento::EmailNoEnviado,
                    QStringLiteral("No se ha podido enviar el email a %1. Motivo: %2").arg(f.email, error), f.email);
    if (n > max) {
        emailAgotado(db, f, pendientes);
        return;
    }
    // Free again; the next check gives it its next try.
    emailLiberar(db, f, pendientes);
    PedirAVentana(PeticionVentana::ActColas);
}

// A database that does not answer makes every row of every check fail the
// same way: the log says it once, until a check reads and claims again.
std::atomic<bool> emailFalloAnotado{false};

void emailAnotarFallo(const QString& texto)
{
    if (!emailFalloAnotado.exchange(true))
        AlertaDesdeHilo(texto);
}

}  // namespace

PendientesColaEmails& PendientesHiloEmail()
{
    static PendientesColaEmails p;
    return p;
}

bool FicheroDentroDe(const QString& fichero, const QString& carpeta)
{
    if (fichero.isEmpty() || carpeta.isEmpty())
        return false;
    const QString base = QFileInfo(carpeta).canonicalFilePath();
    if (base.isEmpty())
        return false;
    QFileInfo fi(fichero);
    if (!fi.isAbsolute())
        return false;
    const QString ruta = fi.exists() ? fi.canonicalFilePath()
                               : QFileInfo(fi.absolutePath()).canonicalFilePath() + QLatin1Char('/') + fi.fileName();
    if (ruta.isEmpty() || fi.fileName() == QStringLiteral("..") || fi.fileName() == QStringLiteral("."))
        return false;
    return ruta.startsWith(base + QLatin1Char('/'));
}

bool CompruebaColaEmails(QSqlDatabase db, const AjustesCentral& a, const OpcionesColaEmails& op, PendientesColaEmails* pendientes)
{
    PendientesColaEmails propios;
    PendientesColaEmails& p = pendientes ? *pendientes : propios;
    // What the last check could not write goes first: a sent row is deleted
    // before the queue is read again.
    if (!emailSaldarPendientes(db, p))
        return false;
    SaldarEntregadosRetenidos(db);
    const int max = a.nintentos_reenvio;
    std::vector<emailFila> filas;
    {
        // Free rows only, and none that the SMTP server already accepted.
        QString sql = QStringLiteral("select first 10 id, type, email, message, rfile, datetime, attempts from br_queue "
                                     "where type in (3,4) and busy = 'F' and sent is distinct from 'T'");
        QVariantList valores;
        // The cut-off is on the server's clock, the one the rows are stamped with.
        if (a.vida_avisos) {
            sql += QStringLiteral(" and datetime >= dateadd(? hour to current_timestamp)");
            valores << -a.horas_avisos;
        }
        sql += QStringLiteral(" order by id");
        // Through the helper: its success tells the thread's link watch that
        // the attachment answered, its failure on a lost one that it did not.
        QSqlQuery q;
        try {
            q = Ejecutar(db, sql, valores, true);
            while (Siguiente(q)) {
                emailFila f;
                f.id = q.value(0).toLongLong();
                f.tipo = q.value(1).toInt();
                f.email = q.value(2).toString();
                f.mensaje = q.value(3).toString();
                f.fichero = q.value(4).toString().trimmed();
                f.fecha = q.value(5).toDateTime();
                f.intentos = q.value(6).toInt();
                filas.push_back(f);
            }
        } catch (const ErrorBaseDatos& e) {
            emailAnotarFallo(QStringLiteral("Error en CompruebaColaEmails al abrir SQL:\r") + e.texto());
            return false;
        }
    }
    for (const emailFila& f : filas) {
        try {
            emailIntentar(db, a, op, f, max, p);
        } catch (const std::exception& e) {
            // The claim could not be made: the row stays as it was, and so
            // do the rest (the next check tries them).
            emailAnotarFallo(QStringLiteral("Error en CompruebaColaEmails al reclamar el email a %1:\r").arg(f.email)
                             + QString::fromUtf8(e.what()));
            PedirAVentana(PeticionVentana::ActColas);
            return false;
        }
        PedirAVentana(PeticionVentana::ActColas);
    }
    emailFalloAnotado = false;
    return true;
}

THiloEnvioEmail::THiloEnvioEmail(OpcionesColaEmails opciones, PerfilHilo perfil, QObject* parent)
    : THiloEmail(std::move(perfil), parent), op_(opciones), inicioMs_(MsMonotonos())
{
    RegistrarHiloEmail(this);
}

THiloEnvioEmail::~THiloEnvioEmail()
{
    RetirarHiloEmail(this);
    // Stopped here, while this class's cycle still exists.
    PedirParada();
    wait();
}

bool THiloEnvioEmail::CicloPendiente(const AjustesCentral& a, const QDateTime& ahora)
{
    // Its first check waits: on a slow link each round trip of the start
    // counts. Its connection does not: an attachment is several round trips
    // in one call, and opened later it may be the first call on a link that
    // has just turned slow, before any round trip of it was measured, which
    // the connection watch would take for a silent server (and cut every
    // connection to it). Its checks come every 10 s.
    if (CiclosEjecutados() == 0 && EsperarPrimerCiclo(inicioMs_, 10000))
        return false;
    return THiloEmail::CicloPendiente(a, ahora);
}

void THiloEnvioEmail::Ciclo(QSqlDatabase db, const AjustesCentral& a)
{
    if (!CompruebaColaEmails(db, a, op_, &PendientesHiloEmail()))
        throw std::runtime_error("la cola de e-mails no se pudo leer");
}

}  // namespace central
