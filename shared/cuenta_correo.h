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
// joined. False with the reason, which never holds the password.
bool EnviarFicheroPorEmail(const QString& direcciones, const QString& fichero, const QStringList& cuerpo, QString& motivo);
