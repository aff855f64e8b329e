#pragma once
// KorCentral's e-mail: the one way every part of the program sends a message
// now (EnviarEmail: the account of the settings, SMTP or the desktop mail
// program's automation), the bodies and subjects it builds, the hand-over to
// the user's mail program (mailto) and the SMTP connection-failure run that
// every sender feeds and the e-mail thread watches.
//
// Deferred mail goes through the alert queue (cola_avisos.h: NuevoReenvioCola
// for a capture file, NuevoEmailCola for a text); the e-mail thread
// (hilo_email.h) sends those rows.
//
// Every routine here may run on any thread; each send builds and frees its
// own client. TLS ("SSL / TLS" from the first byte, "STARTTLS" as a required
// upgrade) always verifies the server's certificate and host name. No
// password reaches a log, an event or an error text.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct AvisoApertura;

namespace central {

struct AjustesCentral;

// Caption of a sender's progress (" Conectando ...", " Email enviado." ...);
// the caller posts it to its widget. Unset: no caption.
using EtiquetaEmail = std::function<void(const QString& texto)>;

// What the settings row does not hold. Process-wide; set once at start-up
// (and by tests) before any sender runs.
struct OpcionesCorreo {
    // Certificates trusted for TLS in place of the system's store (SMTP and
    // POP3); the server is always verified.
    QString ficheroCA;
    int segundosConexion = 6;        // SMTP connect time-out
    int segundosTotales = 120;       // a whole SMTP send
    // Wait before a named attachment that is not there yet is looked for
    // again (tests shorten it).
    int esperaAdjuntoMs = 1000;
};
OpcionesCorreo& OpcionesCorreoCentral();

// ---- subjects and bodies ------------------------------------------------------

// "Korvanel " + application title, or `email_cab` when set; + ": " + asunto
// when `asunto` is not empty. CR and LF never reach the header: they become
// blanks.
QString AsuntoCorreo(const AjustesCentral& a, const QString& asunto);
// The trimmed message, CR LF as CR, + CR LF + the signature when it is on
// and not blank.
QString TextoPlanoEmail(const AjustesCentral& a, const QString& mensaje);
// The same as HTML, for the mail program's automation.
QString TextoHTMLEmail(const AjustesCentral& a, const QString& mensaje);
// Recipients as the SMTP client takes them: double quotes removed, ";" as
// ",", blanks and empty entries dropped; CR and LF separate too, so they
// never reach a header.
QStringList DestinatariosEmail(const QString& destinatarios);
// `smtp_puerto` as a number; 25 when it is not one.
int PuertoSmtp(const AjustesCentral& a);

// ---- sending now ----------------------------------------------------------------

// Sends one e-mail now with the account of the settings (published copy):
// `tipoemail` 1 through the desktop mail program's automation (which this
// platform lacks: "Error while connecting to Outlook"), otherwise SMTP.
// `fichero`: an attachment path or empty. Never throws: false with the reason
// in `error`.
bool EnviarEmail(const QString& destinatarios, const QString& asunto, const QString& mensaje, const QString& fichero,
                 QString& error, const EtiquetaEmail& etiqueta = {});
// The SMTP sender (the configuration's test and the report preview call it
// directly). A missing attachment is waited for once, then the send is
// refused ("No existe el fichero a adjuntar: \r<path>"). Each connection
// failure counts towards the running e-mail thread's failure run; a
// connection that succeeds ends the run.
bool EnviarEmailSMTP(const QString& destinatarios, const QString& asunto, const QString& mensaje,
                     const QString& fichero, QString& error, const EtiquetaEmail& etiqueta = {});
// The same with a given settings copy (tests, the configuration's test of
// values not saved yet).
bool EnviarEmailSMTP(const AjustesCentral& a, const QString& destinatarios, const QString& asunto,
                     const QString& mensaje, const QString& fichero, QString& error,
                     const EtiquetaEmail& etiqueta = {});

// Posts the e-mail to a worker of the process's pool and returns at once
// (the maintenance alert's e-mail outlet: it must not wait on the network).
// A failure reaches the error alert.
void EnviarEmailSinEsperar(const QString& destinatarios, const QString& asunto, const QString& mensaje);

// Hands the e-mail to the user's mail program ("mailto:" through the
// desktop); an empty subject becomes "Korvanel " + application title. A
// mail program that cannot open is told as ::EnviarEmailMailto tells it.
bool EnviarEmailMailto(const QString& destinatario, const QString& asunto, const QString& mensaje,
                       const AvisoApertura* aviso = nullptr);

// ---- the SMTP connection-failure run ------------------------------------------

class THiloTrabajo;
// The running e-mail thread registers itself here, so that every SMTP send of
// the program counts on it; unregistering waits for a count in progress.
void RegistrarHiloEmail(THiloTrabajo* hilo);
void RetirarHiloEmail(THiloTrabajo* hilo);
// One SMTP connection of any sender: a failure adds one to the run (atomic),
// a success ends it and allows a new maintenance alert.
void ContarConexionSmtp(bool conectado);

}  // namespace central
