#include "korcentral/engine/hilo_email.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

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

bool emailEjecutar(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : valores)
        q.addBindValue(v);
    return q.exec();
}

void emailEvento(QSqlDatabase db, int tipo, const QString& texto, const QString& email)
{
    try {
        if (EscribirEvento(db, 0, 0, tipo, texto, email))
            PedirAVentana(PeticionVentana::ActEventos);
    } catch (...) {
        // A lost event does not stop the queue.
    }
}

void emailBorrar(QSqlDatabase db, const emailFila& f)
{
    if (emailEjecutar(db, QStringLiteral("delete from br_queue where id = ?"), {f.id}))
        cola_modificada = true;
}

void emailAgotado(QSqlDatabase db, const emailFila& f)
{
    emailBorrar(db, f);
    PedirAVentana(PeticionVentana::ActColas);
    emailEvento(db, TipoEvento::FalloTecnico,
                QStringLiteral("Agotados intentos de envío de email a %1. Eliminado de la cola.").arg(f.email), f.email);
}

// One try of one row; the row is deleted when sent or when its tries are
// used up, and given back otherwise.
void emailIntentar(QSqlDatabase db, const AjustesCentral& a, const OpcionesColaEmails& op, const emailFila& f, int max)
{
    if (f.intentos > max) {
        emailAgotado(db, f);
        return;
    }
    const int n = f.intentos + 1;
    if (!emailEjecutar(db, QStringLiteral("update br_queue set busy = 'T', attempts = ?, holder = current_connection where id = ?"),
                       {n, f.id}))
        throw std::runtime_error(db.lastError().text().toStdString());
    cola_modificada = true;

    if (!f.fichero.isEmpty() && !FicheroDentroDe(f.fichero, CarpetaExportCapturas(a))) {
        // Only the forward folder's files leave by mail: a row naming any
        // other file could send out whatever the program can read.
        emailBorrar(db, f);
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

    QString error;
    const bool enviado = EnviarEmail(f.email, asunto, cuerpo, f.fichero, error);
    if (enviado) {
        if (f.tipo == TipoAviso::Reenvio)
            emailEvento(db, TipoEvento::FicheroReenviado,
                        QStringLiteral("El fichero %1 ha sido reenviado a %2.")
                            .arg(QStringLiteral("'") + QFileInfo(f.fichero).fileName() + QStringLiteral("'"), f.email),
                        f.email);
        emailBorrar(db, f);
        PedirAVentana(PeticionVentana::ActColas);
        return;
    }
    if (error.isEmpty())
        error = QStringLiteral("unknown error");
    if (a.nivel_registro_eventos == 1)
        emailEvento(db, TipoEvento::EmailNoEnviado,
                    QStringLiteral("No se ha podido enviar el email a %1. Motivo: %2").arg(f.email, error), f.email);
    if (n > max) {
        emailAgotado(db, f);
        return;
    }
    // Free again; the next check gives it its next try.
    emailEjecutar(db, QStringLiteral("update br_queue set busy = 'F' where id = ?"), {f.id});
    PedirAVentana(PeticionVentana::ActColas);
}

}  // namespace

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

bool CompruebaColaEmails(QSqlDatabase db, const AjustesCentral& a, const OpcionesColaEmails& op)
{
    const int max = a.nintentos_reenvio;
    std::vector<emailFila> filas;
    {
        QString sql = QStringLiteral(
            "select first 10 id, type, email, message, rfile, datetime, attempts from br_queue where type in (3,4)");
        QVariantList valores;
        if (a.vida_avisos) {
            sql += QStringLiteral(" and datetime >= ?");
            valores << Ahora().addSecs(-3600LL * a.horas_avisos);
        }
        sql += QStringLiteral(" order by id");
        // Through the helper: its success tells the thread's link watch that
        // the attachment answered, its failure on a lost one that it did not.
        QSqlQuery q;
        try {
            q = Ejecutar(db, sql, valores, true);
        } catch (const ErrorBaseDatos& e) {
            AlertaDesdeHilo(QStringLiteral("Error en CompruebaColaEmails al abrir SQL:\r") + e.texto());
            return false;
        }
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
    }
    for (const emailFila& f : filas) {
        try {
            emailIntentar(db, a, op, f, max);
        } catch (const std::exception& e) {
            AlertaDesdeHilo(QStringLiteral("Error en CompruebaColaEmails:\r") + QString::fromUtf8(e.what()));
            try {
                if (f.intentos + 1 > max)
                    emailAgotado(db, f);
                else
                    emailEjecutar(db, QStringLiteral("update br_queue set busy = 'F' where id = ?"), {f.id});
            } catch (...) {
            }
        }
        PedirAVentana(PeticionVentana::ActColas);
    }
    return true;
}

THiloEnvioEmail::THiloEnvioEmail(OpcionesColaEmails opciones, PerfilHilo perfil, QObject* parent)
    : THiloEmail(std::move(perfil), parent), op_(opciones)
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

void THiloEnvioEmail::Ciclo(QSqlDatabase db, const AjustesCentral& a)
{
    if (!CompruebaColaEmails(db, a, op_))
        throw std::runtime_error("la cola de e-mails no se pudo leer");
}

}  // namespace central
