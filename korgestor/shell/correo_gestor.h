#pragma once
// KorGestor's e-mail: the installation's SMTP account of the Brenvia edition,
// the built-in fallback account that the Oltamar edition always uses, the
// desktop mail program's automation (not available here) and "mailto:" links.
// Everything runs on the window thread and blocks it while a message goes.
#include "platform/cliente_smtp.h"

#include <QString>

namespace gestor {

// The e-mail keys of section config of the edition's installation ini,
// read again at every EnviarEmail. KorGestor never writes them.
struct AjustesCorreoGestor {
    bool outlook = false;        // Check_outlook_Checked
    bool configOk = false;       // email_config_ok_Checked
    QString host;                // email_host_Text
    int puerto = 25;             // email_port_Text
    QString usuario;             // email_userid_Text
    QString clave;               // email_password_Text
    QString direccion;           // email_direccion_Text (sender and reply-to)
    bool autenticar = false;     // email_autent_Checked
};
extern AjustesCorreoGestor ajustes_correo;
// False (and the defaults) when the file does not exist.
bool LeerAjustesCorreo(const QString& rutaIni, AjustesCorreoGestor& ajustes);

// The built-in fallback account. Its server, port, address, user, password,
// protection and certificate bundle are settings of section "correo_respaldo"
// of the program's own ini (keys host, puerto, direccion, usuario, clave,
// cifrado 0 automatic / 1 SSL-TLS / 2 STARTTLS, certificados); the user is
// the address unless set, the password keeps its default unless set.
struct CuentaRespaldoGestor {
    QString host = QStringLiteral("smtp.korvanel.es");
    int puerto = 25;
    QString direccion = QStringLiteral("informes@korvanel.es");
    QString usuario;
    QString clave = QStringLiteral("morquesa5861");
    int cifrado = 0;
    QString certificados;
};
// The ini file the fallback account is read from; empty: the program's own
// ini (the executable's name with ".ini").
extern QString ini_cuenta_respaldo;
CuentaRespaldoGestor LeerCuentaRespaldo();

// How a session is protected: implicit TLS on port 465; otherwise STARTTLS,
// required when the account authenticates (a password never travels over a
// plain session) and taken when offered otherwise.
CifradoSmtp CifradoCuentaGestor(int puerto, bool autenticar);

// The recipients as the SMTP senders take them: double quotes removed (the
// fallback account), ";" turned into ",".
QString DestinatariosSMTP(const QString& lista, bool quitarComillas);

// Picks the sender from the edition and the installation's settings and
// sends; true when the message was handed over. The only message the user
// sees here is "Email no configurado.…"; technical failures go to the
// developer alert.
bool EnviarEmail(const QString& destinatarios, const QString& asunto, const QString& cuerpo, const QString& adjunto);
// The installation's account (ajustes_correo): subject "<title>: <subject>",
// the attachment inline with its name as content-id; an attachment that
// does not exist sends nothing.
bool EnviarEmailSMTP(const QString& destinatarios, const QString& asunto, const QString& cuerpo, const QString& adjunto);
// The fallback account: subject "Korvanel <title>: <subject>", the account
// itself among the recipients, an attachment only when the file exists.
bool EnviarEmailSMTPKorvanel(const QString& destinatarios, const QString& asunto, const QString& cuerpo,
                             const QString& adjunto);

// Hands the message to the desktop's mail program through the opener, as the
// shared routine does (every part percent-encoded, up to 50 tries with the
// body cut shorter after each refused one); an empty subject becomes
// "Korvanel " + the application title.
bool EnviarEmailMailto(const QString& direccion, const QString& asunto, const QString& cuerpo);

}  // namespace gestor
