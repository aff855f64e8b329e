// KorGestor's e-mail: which sender each edition and installation picks, what
// reaches a real SMTP server (aiosmtpd), the protection of the password, the
// fallback account's settings and the "mailto:" link.
#include "korgestor/shell/correo_gestor.h"
#include "korgestor/shell/tests/base_gestor_prueba.h"
#include "platform/archivo_ini.h"
#include "shared/correo_outlook.h"
#include "shared/emails.h"
#include "shared/mensajes.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_smtp_prueba.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace gestor {
namespace {

// Sends mail through the same entry points as the program and checks the message that a local SMTP
// server received, the dialogs shown and the error log. The fixture points the global program
// folder and the fallback account's ini at a temporary folder, so each test describes its
// installation by writing ini files there. The value of instalacion.tipodatos then decides whether
// EnviarEmail uses the installation's settings or the fallback account. These globals and the
// recording opener are shared between tests, so SetUp puts them in a known state and TearDown
// undoes the redirection.
class CorreoGestor : public BaseGestor {
protected:
    void SetUp() override
    {
        BaseGestor::SetUp();
        // Kept before it is overwritten, since TearDown has no other way to recover the real
        // folder.
        aplicacionAntes_ = dir_aplicacion;
        // The slash is required: file names such as korsec.ini are appended directly to this
        // string.
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        ini_cuenta_respaldo = tmp_.filePath(QStringLiteral("gestor.ini"));
        // Tests search the log for words, so a line left by an earlier one could satisfy or spoil
        // their checks.
        QFile::remove(RutaRegistroErrores());
        // What earlier tests installed does not count here.
        AbridorEscritorio::instalar(&AbridorGrabador::instancia());
        AbridorGrabador::instancia().limpiar();
        AbridorGrabador::instancia().aceptar = true;
    }
    void TearDown() override
    {
        dir_aplicacion = aplicacionAntes_;
        ini_cuenta_respaldo.clear();
        AbridorGrabador::instancia().limpiar();
        BaseGestor::TearDown();
    }

    // The installation ini of the Brenvia edition beside the program.
    void iniInstalacion(const QList<QPair<QString, QString>>& claves)
    {
        // The file is loaded before the new keys are written, so successive calls add up. A test
        // can write full SMTP settings and then change a single key without losing the host or the
        // port.
        ArchivoIni ini(dir_aplicacion + QStringLiteral("korsec.ini"));
        ini.cargar();
        for (const auto& c : claves)
            ini.escribir(QStringLiteral("config"), c.first, c.second);
        ASSERT_TRUE(ini.guardar());
    }
    void smtpValido(int puerto, bool autenticar, const QString& clave = QStringLiteral("Secreta-77"))
    {
        // The user and password are written even when autenticar is false; only
        // email_autent_Checked tells the two kinds of account apart.
        iniInstalacion({{"email_config_ok_Checked", "true"},
                        {"email_host_Text", "127.0.0.1"},
                        {"email_port_Text", QString::number(puerto)},
                        {"email_userid_Text", "central"},
                        {"email_password_Text", clave},
                        {"email_direccion_Text", "central@seguridad.es"},
                        {"email_autent_Checked", autenticar ? "true" : "false"}});
    }
    void cuentaRespaldo(const ServidorSmtpPrueba& s)
    {
        // Nothing is loaded first and only three keys are written, so the user, the address and
        // the password keep their defaults. The server's own certificate is named so that the
        // client can accept it during STARTTLS.
        ArchivoIni ini(ini_cuenta_respaldo);
        ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        ini.escribirEntero(QStringLiteral("correo_respaldo"), QStringLiteral("puerto"), s.puerto());
        ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("certificados"), s.certificado());
        ASSERT_TRUE(ini.guardar());
    }
    QString registroErrores() const
    {
        QFile f(RutaRegistroErrores());
        // A log that cannot be opened reads as empty. A check that some text is absent would then
        // pass by itself, so it needs a check beside it that the failure was logged.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString aplicacionAntes_;
};

TEST_F(CorreoGestor, BrenviaPorSmtpDeLaInstalacion)
{
    instalacion.tipodatos = kKorsecGestor;
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciar());
    // The server must already be running, as its port goes into the ini.
    smtpValido(s.puerto(), false);
    const QString adjunto = tmp_.filePath(QStringLiteral("servicios.zip"));
    {
        QFile f(adjunto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("PK-contenido");
    }
    // The two recipients are separated by a semicolon here and must appear separated by a comma in
    // the To header.
    ASSERT_TRUE(EnviarEmail(QStringLiteral("jefe@seguridad.es;turno@seguridad.es"), QStringLiteral("Servicios"),
                            QStringLiteral("Adjunto el fichero."), adjunto));
    ASSERT_TRUE(s.esperarMensajes(1));
    const QByteArray m = s.mensajes().constFirst();
    EXPECT_TRUE(m.contains("Subject: Velunor: Servicios")) << m.constData();
    EXPECT_TRUE(m.contains("To: jefe@seguridad.es, turno@seguridad.es")) << m.constData();
    EXPECT_TRUE(m.contains("Reply-To: central@seguridad.es"));
    EXPECT_TRUE(m.contains("Content-Disposition: inline; filename=\"servicios.zip\"")) << m.constData();
    EXPECT_TRUE(m.contains("Content-ID: <servicios.zip>"));
    EXPECT_TRUE(m.contains("Adjunto el fichero."));
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());

    // An attachment that does not exist sends nothing.
    EXPECT_FALSE(EnviarEmail(QStringLiteral("jefe@seguridad.es"), QStringLiteral("Otro"), QStringLiteral("x"),
                             tmp_.filePath(QStringLiteral("no-existe.zip"))));
    // No subject: the title alone.
    ASSERT_TRUE(EnviarEmail(QStringLiteral("jefe@seguridad.es"), QString(), QStringLiteral("y"), QString()));
    // Waiting for two messages and then finding exactly two shows that the attempt with the
    // missing attachment sent nothing: the first send and the one without a subject account for
    // both.
    ASSERT_TRUE(s.esperarMensajes(2));
    EXPECT_EQ(s.mensajes().size(), 2);
    // Either line ending is accepted, but one must follow the title at once, which rules out a
    // dangling colon after it.
    EXPECT_TRUE(s.mensajes().at(1).contains("Subject: Velunor\r\n") || s.mensajes().at(1).contains("Subject: Velunor\n"));
}

TEST_F(CorreoGestor, BrenviaEligeElEmisorOSeNiega)
{
    instalacion.tipodatos = kKorsecGestor;
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciar());
    auto& d = DialogosGuionados::instancia();
    const QString aviso = QStringLiteral("Email no configurado.\rRevise la configuración en el programa analizador.");

    // Without the installation ini.
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@b.es"), QStringLiteral("x"), QStringLiteral("y"), QString()));
    // The dialog list is not cleared during this test, so the sizes checked are running totals:
    // one, then two, and still two after the mail program fails.
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.ultimoTexto(), aviso);
    EXPECT_EQ(d.mensajes.last().icono, IconoMensaje::Aviso);

    // Neither the mail program nor valid SMTP settings.
    iniInstalacion({{"email_config_ok_Checked", "false"}, {"email_host_Text", "127.0.0.1"}});
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@b.es"), QStringLiteral("x"), QStringLiteral("y"), QString()));
    EXPECT_EQ(d.mensajes.size(), 2);
    EXPECT_EQ(d.ultimoTexto(), aviso);

    // The mail program, written in capitals, wins over valid SMTP settings;
    // its stand-in cannot connect, so nothing goes and nobody is told here.
    smtpValido(s.puerto(), false);
    // Only this key changes; the valid SMTP settings written just before stay in the file, so both
    // senders are available and the choice between them is what gets tested.
    iniInstalacion({{"Check_outlook_Checked", "TRUE"}});
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@b.es"), QStringLiteral("x"), QStringLiteral("y"), QString()));
    EXPECT_EQ(d.mensajes.size(), 2);
    // Both flags were read as true, so the failure comes from preferring the mail program and not
    // from missing settings.
    EXPECT_TRUE(ajustes_correo.outlook);
    EXPECT_TRUE(ajustes_correo.configOk);
    // There is no event to wait for when nothing should arrive, so a late message is given 300 ms
    // to show up before the inbox is checked.
    QThread::msleep(300);
    EXPECT_TRUE(s.mensajes().isEmpty());

    // The settings are read again at every send.
    iniInstalacion({{"Check_outlook_Checked", "false"}});
    // Success with the same SMTP keys as before shows that the previous choice of the mail program
    // was not remembered.
    EXPECT_TRUE(EnviarEmail(QStringLiteral("a@b.es"), QStringLiteral("x"), QStringLiteral("y"), QString()));
    EXPECT_TRUE(s.esperarMensajes(1));
}

TEST_F(CorreoGestor, LaClaveNuncaViajaEnClaroNiSeRegistra)
{
    instalacion.tipodatos = kKorsecGestor;
    // A server that offers no STARTTLS: an account that authenticates does not send.
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciar());
    smtpValido(s.puerto(), true, QStringLiteral("Secreta-77"));
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@b.es"), QStringLiteral("x"), QStringLiteral("y"), QString()));
    QThread::msleep(300);
    EXPECT_TRUE(s.mensajes().isEmpty());
    const QString registro = registroErrores();
    // Finding the sender's name proves that the failure was logged, which gives meaning to the
    // absence of the password in the next check.
    EXPECT_TRUE(registro.contains(QStringLiteral("EnviarEmailSMTP"))) << registro.toStdString();
    EXPECT_FALSE(registro.contains(QStringLiteral("Secreta-77")));
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());

    // Port 465 uses TLS from the first byte whether or not the account logs in. On the other ports
    // listed, an account that logs in requires STARTTLS, while port 25 without a login takes it
    // only if the server offers it.
    const struct {
        int puerto;
        bool autenticar;
        CifradoSmtp cifrado;
    } casos[] = {{465, false, CifradoSmtp::SslTls},
                 {465, true, CifradoSmtp::SslTls},
                 {25, true, CifradoSmtp::StartTls},
                 {587, true, CifradoSmtp::StartTls},
                 {25, false, CifradoSmtp::StartTlsSiSeOfrece}};
    for (const auto& c : casos)
        EXPECT_EQ(CifradoCuentaGestor(c.puerto, c.autenticar), c.cifrado) << c.puerto << " " << c.autenticar;
}

TEST_F(CorreoGestor, OltamarSiempreConLaCuentaDeRespaldo)
{
    instalacion.tipodatos = kKormantGestor;
    ServidorSmtpPrueba s;
    // The fallback account logs in with its default password, over STARTTLS only.
    ASSERT_TRUE(s.iniciarStartTls(QStringLiteral("informes@korvanel.es"), QStringLiteral("morquesa5861")));
    cuentaRespaldo(s);
    // A complete installation ini of the other edition changes nothing.
    smtpValido(1, false);
    {
        // This edition's own ini also asks for the mail program, so a send that reaches the server
        // shows that neither installation file was followed.
        ArchivoIni ini(dir_aplicacion + QStringLiteral("kormant.ini"));
        ini.escribir(QStringLiteral("config"), QStringLiteral("Check_outlook_Checked"), QStringLiteral("true"));
        ini.escribir(QStringLiteral("config"), QStringLiteral("email_config_ok_Checked"), QStringLiteral("true"));
        ASSERT_TRUE(ini.guardar());
    }
    // The quotes around the first address must be gone on arrival. The missing attachment does not
    // stop the message here, whereas with kKorsecGestor the same situation makes EnviarEmail
    // return false.
    ASSERT_TRUE(EnviarEmail(QStringLiteral("\"jefe@seguridad.es\";turno@seguridad.es"), QStringLiteral("Listado"),
                            QStringLiteral("Cuerpo"), tmp_.filePath(QStringLiteral("no-existe.pdf"))));
    ASSERT_TRUE(s.esperarMensajes(1));
    const QByteArray m = s.mensajes().constFirst();
    EXPECT_TRUE(m.contains("Subject: Korvanel Velunor: Listado")) << m.constData();
    // The account's own address is put ahead of the requested recipients.
    EXPECT_TRUE(m.contains("To: informes@korvanel.es, jefe@seguridad.es, turno@seguridad.es")) << m.constData();
    EXPECT_TRUE(m.contains("From: informes@korvanel.es"));
    EXPECT_TRUE(m.contains("X-Mailer: KORVANEL"));
    EXPECT_FALSE(m.contains("Content-Disposition")) << "a missing attachment is left out";

    // A wrong password is refused by the server: false, and the password is not in the log.
    ArchivoIni ini(ini_cuenta_respaldo);
    // Loading keeps the host, port and certificate, so the password is the only difference from
    // the send that worked. Without it the failure could come from not reaching the server.
    ini.cargar();
    ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("clave"), QStringLiteral("otra-clave-9"));
    ASSERT_TRUE(ini.guardar());
    EXPECT_FALSE(EnviarEmail(QStringLiteral("jefe@seguridad.es"), QStringLiteral("x"), QStringLiteral("y"), QString()));
    EXPECT_TRUE(registroErrores().contains(QStringLiteral("Error en EnviarEmailSMTPKorvanel:")));
    EXPECT_FALSE(registroErrores().contains(QStringLiteral("otra-clave-9")));
}

TEST_F(CorreoGestor, CuentaDeRespaldoComoAjustes)
{
    // With no file at all, each field must come from the defaults.
    QFile::remove(ini_cuenta_respaldo);
    CuentaRespaldoGestor c = LeerCuentaRespaldo();
    EXPECT_EQ(c.clave, QStringLiteral("morquesa5861"));
    EXPECT_EQ(c.puerto, 25);
    // The user name has no separate default: it follows the address.
    EXPECT_EQ(c.usuario, c.direccion);
    EXPECT_FALSE(c.host.isEmpty());

    ArchivoIni ini(ini_cuenta_respaldo);
    ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("host"), QStringLiteral("smtp.delegacion.es"));
    ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("direccion"), QStringLiteral("avisos@delegacion.es"));
    ASSERT_TRUE(ini.guardar());
    c = LeerCuentaRespaldo();
    EXPECT_EQ(c.host, QStringLiteral("smtp.delegacion.es"));
    // Only the address was written, and the user name takes its value.
    EXPECT_EQ(c.usuario, QStringLiteral("avisos@delegacion.es"));
    EXPECT_EQ(c.clave, QStringLiteral("morquesa5861")) << "the password keeps its default";

    // The same ini object still holds the host and address saved above, so this second save adds
    // to them. An explicit user name now wins over the address.
    ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("usuario"), QStringLiteral("avisos"));
    ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("clave"), QStringLiteral("Nueva-1"));
    ASSERT_TRUE(ini.guardar());
    c = LeerCuentaRespaldo();
    EXPECT_EQ(c.usuario, QStringLiteral("avisos"));
    EXPECT_EQ(c.clave, QStringLiteral("Nueva-1"));
}

TEST_F(CorreoGestor, DestinatariosYTextos)
{
    EXPECT_EQ(DestinatariosSMTP(QStringLiteral("a@b.es;c@d.es"), false), QStringLiteral("a@b.es,c@d.es"));
    EXPECT_EQ(DestinatariosSMTP(QStringLiteral("\"a@b.es\";c@d.es"), true), QStringLiteral("a@b.es,c@d.es"));
    // Blanks and line breaks at both ends are trimmed, and the inner CR LF becomes a single CR.
    EXPECT_EQ(TextoPlanoEmail(QStringLiteral("  uno\r\ndos\r\n ")), QStringLiteral("uno\rdos"));
    EXPECT_EQ(TextoPlanoEmail(QStringLiteral("   ")), QString());
    QString error;
    EXPECT_FALSE(EnviarEmailOutlook(QString(), QStringLiteral("a@b.es"), QStringLiteral("x"), QStringLiteral("y"), QString(),
                                    false, error));
    // The reason comes back through the last argument, so the caller decides whether to show it.
    EXPECT_EQ(error, QStringLiteral("Error while connecting to Outlook"));
    EXPECT_TRUE(ObtenerClaseOutlook().isEmpty());

    // Both the comma and the semicolon separate addresses. An empty list is valid, but an empty
    // item left by a trailing separator makes the whole list invalid.
    const struct {
        const char* lista;
        bool valida;
    } casos[] = {
        {"ana@seguridad.es", true},
        {"ana@seguridad", false},          // no dot
        {"@seguridad.es", false},          // no name
        {"ana@seguridad.es.", false},      // ending in a dot
        {"ana.gil@seguridad", false},      // its only dot before the at sign
        {"ana@seguridad.es,", false},      // the empty second item
        {"ana@seguridad.es;luis@turno.es", true},
        {"", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EmailsValidos(QString::fromUtf8(c.lista)), c.valida) << c.lista;
}

// KorGestor's mailto is the shared one with its own default subject: an "&"
// in the subject or the body travels encoded instead of cutting the message.
TEST_F(CorreoGestor, MailtoConAsuntoPorDefectoYTodoCodificado)
{
    auto& a = AbridorGrabador::instancia();
    a.limpiar();
    a.aceptar = true;
    ASSERT_TRUE(EnviarEmailMailto(QStringLiteral("info@korvanel.es"), QString(), QStringLiteral("Hola")));
    // The empty subject is replaced by the default one, and its space travels as %20.
    EXPECT_EQ(a.abiertos.value(0), QStringLiteral("mailto:info@korvanel.es?Subject=Korvanel%20Velunor&Body=Hola"));
    a.limpiar();
    ASSERT_TRUE(EnviarEmailMailto(QStringLiteral("info@korvanel.es"), QStringLiteral("A & B?"), QStringLiteral("Dijo \"50%\" & fin")));
    // Double quotes become apostrophes before encoding, so the quoted 50% arrives as %2750%25%27.
    EXPECT_EQ(a.abiertos.value(0),
              QStringLiteral("mailto:info@korvanel.es?Subject=A%20%26%20B%3F&Body=Dijo%20%2750%25%27%20%26%20fin"));

    // No desktop opener: one attempt, and the operator is told at once.
    a.limpiar();
    a.aceptar = false;
    DialogosGuionados::instancia().limpiar();
    // Even with a body of 3000 characters, a refusal must not lead to further attempts with other
    // forms of the link.
    EXPECT_FALSE(EnviarEmailMailto(QStringLiteral("info@korvanel.es"), QStringLiteral("S"), QString(3000, QLatin1Char('x'))));
    EXPECT_EQ(a.abiertos.size(), 1);
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith(
        QStringLiteral("No se ha podido abrir el programa de correo para escribir a info@korvanel.es.")))
        << DialogosGuionados::instancia().ultimoTexto().toStdString();
    DialogosGuionados::instancia().limpiar();
    a.aceptar = true;
}

}  // namespace
}  // namespace gestor
