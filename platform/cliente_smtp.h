#pragma once
// A thin SMTP client over libcurl: one message at a time, a text body and
// files as MIME attachments.
//
// TLS ("SSL / TLS" from the first byte, or STARTTLS) always verifies the
// server's certificate and host name; `ficheroCA` only replaces the
// system's certificate store. Nothing is written to any log, and the
// password never appears in an error text.
#include <QString>
#include <QStringList>

// How the connection is protected, as the account settings number it.
enum class CifradoSmtp { Ninguno = 0, SslTls = 1, StartTls = 2,
    // STARTTLS when the server offers it, plain otherwise. Never with a
    // password: an account that authenticates asks for StartTls or SslTls.
    StartTlsSiSeOfrece = 3 };

struct CuentaSmtp {
    QString servidor;
    int puerto = 25;
    QString usuario;
    QString clave;
    QString remitente;               // the account's address
    bool autenticar = false;
    CifradoSmtp cifrado = CifradoSmtp::Ninguno;
    QString ficheroCA;               // PEM bundle in place of the system's store
    int segundosConexion = 20;
    int segundosTotales = 120;
};

struct MensajeCorreo {
    QStringList destinatarios;
    QString asunto;
    QString cuerpo;                  // plain text, UTF-8
    QStringList adjuntos;            // files, sent under their own names
    // Attachments shown inside the message ("inline", with a Content-ID
    // holding the file's name) rather than as separate files.
    bool adjuntosEnLinea = false;
    QString responderA;              // Reply-To, none when empty
    QString agente;                  // X-Mailer, none when empty
};

// Sends the message; false with the reason in `error`. `conectado`, when
// given, tells whether the session got past connection, TLS and login (a
// failure after that is a refused message, not an unreachable server).
bool EnviarCorreoSmtp(const CuentaSmtp& cuenta, const MensajeCorreo& mensaje, QString& error,
                      bool* conectado = nullptr);
