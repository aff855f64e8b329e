#pragma once
// The installation's mail account (the SMTP columns of the shared settings
// row `br_config`) and the e-mail of an exported file through it.
#include "platform/cliente_smtp.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Reads the account from the settings row; false with the reason when
// there is no row or no server. Database errors reach the caller
// (ErrorBaseDatos).
bool LeerCuentaCorreo(QSqlDatabase db, CuentaSmtp& cuenta, QString& motivo);

// The recipients of a list separated by "," or ";".
QStringList DireccionesCorreo(const QString& lista);

// Sends `fichero` as an attachment to the addresses, from the account of
// the main connection, with the file's name as subject and the body lines
// joined. False with the reason, which never holds the password; a failure
// of the mail library (its own English text) reaches the user as a Spanish
// reason, the library's text going to the error log.
bool EnviarFicheroPorEmail(const QString& direcciones, const QString& fichero, const QStringList& cuerpo, QString& motivo);

// The reason a user reads for a failed send: the mail client's own Spanish
// reasons as they are; a text of the mail library becomes "No se ha podido
// conectar con el servidor de correo." (before the session got through) or
// "El servidor de correo no ha aceptado el mensaje." (after), and the
// library's text goes to the error log.
QString MotivoCorreoUsuario(const QString& tecnico, bool conectado);
