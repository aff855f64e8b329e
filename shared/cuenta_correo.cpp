/*
 * Reads the SMTP account from the first settings row and mails one file through it.
 * EnviarFicheroPorEmail reads the account, splits the addresses, builds the message and hands both
 * to the SMTP client. The text of a failed send passes through MotivoCorreoUsuario, which decides
 * what the user reads and what goes to the alert. Database errors end there as a false result with
 * their own text.
 */
#include "shared/cuenta_correo.h"

#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/mensajes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlRecord>

bool LeerCuentaCorreo(QSqlDatabase db, CuentaSmtp& cuenta, QString& motivo)
{
    // The values are read below by position, 0 to 6, so a column added or moved here shifts those
    // indexes.
    QSqlQuery q = Ejecutar(db, QStringLiteral("select first 1 smtpsrv, smtpport, smtpusr, ") +
                                   LecturaColumnaCifrada(QStringLiteral("smtppass")) +
                                   QStringLiteral(" as smtppass, smtpaddr, smtpaut, smtpencrip from br_config"));
    if (!Siguiente(q)) {
        motivo = QStringLiteral("No hay configuración de correo");
        return false;
    }
    // Without a row the caller's account stays as it was; without a server it comes back filled
    // although the result is false.
    cuenta = CuentaSmtp{};
    cuenta.servidor = TextoBD(q.value(0)).trimmed();
    bool ok = false;
    const int puerto = TextoBD(q.value(1)).trimmed().toInt(&ok);
    // Text that is no number, zero or a negative value gives 25: "587" stays 587, "abc" becomes
    // 25.
    cuenta.puerto = ok && puerto > 0 ? puerto : 25;
    cuenta.usuario = TextoBD(q.value(2));
    cuenta.clave = TextoColumnaCifrada(q.value(3));
    cuenta.remitente = TextoBD(q.value(4)).trimmed();
    cuenta.autenticar = BooleanoBD(q.value(5));
    const int cifrado = q.value(6).toInt();
    // Values other than 1 and 2, a null among them, mean no encryption.
    cuenta.cifrado = cifrado == 1 ? CifradoSmtp::SslTls : cifrado == 2 ? CifradoSmtp::StartTls : CifradoSmtp::Ninguno;
    if (cuenta.servidor.isEmpty()) {
        motivo = QStringLiteral("No hay servidor de correo configurado");
        return false;
    }
    return true;
}

QStringList DireccionesCorreo(const QString& lista)
{
    QStringList r;
    // Blank pieces are dropped: "uno; ,dos" gives "uno" and "dos".
    for (const QString& d : lista.split(QRegularExpression(QStringLiteral("[,;]"))))
        if (!d.trimmed().isEmpty())
            r << d.trimmed();
    return r;
}

bool EnviarFicheroPorEmail(const QString& direcciones, const QString& fichero, const QStringList& cuerpo, QString& motivo)
{
    motivo.clear();
    try {
        CuentaSmtp cuenta;
        if (!LeerCuentaCorreo(ConexionPrincipal(), cuenta, motivo))
            return false;
        MensajeCorreo m;
        m.destinatarios = DireccionesCorreo(direcciones);
        m.asunto = QFileInfo(fichero).fileName();
        m.cuerpo = cuerpo.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        m.adjuntos = {fichero};
        // Tells whether the session got through, which picks the general reason the user reads.
        bool conectado = false;
        if (EnviarCorreoSmtp(cuenta, m, motivo, &conectado))
            return true;
        motivo = MotivoCorreoUsuario(motivo, conectado);
        return false;
    } catch (const ErrorBaseDatos& e) {
        motivo = e.texto();
        return false;
    }
}

QString MotivoCorreoUsuario(const QString& tecnico, bool conectado)
{
    // The checks the mail client makes before it calls the library.
    static const char* const propios[] = {"No hay servidor de correo configurado", "No hay destinatarios",
                                          "No se encuentra el fichero adjunto", "No se puede leer el fichero adjunto",
                                          "No se puede iniciar el cliente de correo", "La cuenta autentica sin una conexión cifrada"};
    // Compared by prefix, so a reason that carries a detail after its fixed text still counts as
    // the client's own.
    for (const char* p : propios)
        if (tecnico.startsWith(QString::fromUtf8(p)))
            return tecnico;
    AlertaProgramacion(QStringLiteral("Error en el envío de email:\r") + tecnico);
    return conectado ? QStringLiteral("El servidor de correo no ha aceptado el mensaje.")
                     : QStringLiteral("No se ha podido conectar con el servidor de correo.");
}
