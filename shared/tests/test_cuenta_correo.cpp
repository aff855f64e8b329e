// The installation's mail account read from the settings row, and a report
// exported from the preview and e-mailed through it to a real SMTP server.
#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/cuenta_correo.h"
#include "shared/estado.h"
#include "shared/form_vista_previa.h"
#include "shared/dialogos_pequenos.h"
#include "shared/informe.h"
#include "shared/mensajes.h"
#include "shared/tests/informe_prueba.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/certificado_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_smtp_prueba.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace prueba_cuenta_correo {

// Checks how the mail settings stored in br_config become a CuentaSmtp, and how a file then
// travels to an SMTP server with them. The tests share Configurar, which writes the settings row
// that the code under test reads back from the database. One test reads the account directly, one
// drives the preview's export with scripted dialogs against a local server, and one aims at a port
// where the connection fails. The globals dir_export and dir_temp are pointed at the test's
// temporary folder while the code runs, then put back.
class CuentaCorreo : public prueba::ConBaseDatos {
protected:
    // The row is matched on its key, one = 0, so a second call in the same test overwrites the
    // first instead of adding a row.
    void Configurar(const QString& servidor, const QString& puerto, const QString& clave, bool aut, int encrip)
    {
        // The password goes into the SQL text through LiteralColumnaCifrada, not as a bound value,
        // so the six placeholders cover the columns from smtpsrv to smtpencrip in that order.
        Ejecutar(db(), QStringLiteral("update or insert into br_config (one, smtpsrv, smtpport, smtpusr, smtpaddr, smtpaut, "
                                      "smtpencrip, smtppass) values (0, ?, ?, ?, ?, ?, ?, ") +
                           LiteralColumnaCifrada(clave) + QStringLiteral(") matching (one)"),
                 {servidor, puerto, QStringLiteral("central"), QStringLiteral("central@seguridad.es"),
                  aut ? QStringLiteral("T") : QStringLiteral("F"), encrip});
    }
};

TEST_F(CuentaCorreo, LeeLaCuentaDeLaFilaDeAjustes)
{
    CuentaSmtp c;
    QString motivo;
    // Stored text and code on the left, expected reading on the right: a port that is no number
    // ("x") reads as 25, and an encryption code outside the known ones (7) reads as no encryption.
    struct Caso {
        QString puerto;
        int encrip;
        int puertoLeido;
        CifradoSmtp cifrado;
    } casos[] = {{QStringLiteral("587"), 2, 587, CifradoSmtp::StartTls},
                 {QStringLiteral("465"), 1, 465, CifradoSmtp::SslTls},
                 {QStringLiteral("x"), 0, 25, CifradoSmtp::Ninguno},
                 {QStringLiteral("25"), 7, 25, CifradoSmtp::Ninguno}};
    // The same c serves all the cases, so the third also shows that a bad port does not leave the
    // 465 read just before it.
    for (const auto& k : casos) {
        Configurar(QStringLiteral("correo.seguridad.es"), k.puerto, QStringLiteral("Clave-Ñu"), true, k.encrip);
        ASSERT_TRUE(LeerCuentaCorreo(db(), c, motivo)) << motivo.toStdString();
        EXPECT_EQ(c.servidor, QStringLiteral("correo.seguridad.es"));
        EXPECT_EQ(c.puerto, k.puertoLeido);
        EXPECT_EQ(c.cifrado, k.cifrado);
        EXPECT_EQ(c.usuario, QStringLiteral("central"));
        // The Ñ and the ú would come back changed if the text encoding were lost on the way
        // through the encrypted column.
        EXPECT_EQ(c.clave, QStringLiteral("Clave-Ñu"));
        EXPECT_EQ(c.remitente, QStringLiteral("central@seguridad.es"));
        EXPECT_TRUE(c.autenticar);
    }
    Configurar(QString(), QStringLiteral("25"), QString(), false, 0);
    EXPECT_FALSE(LeerCuentaCorreo(db(), c, motivo));
    EXPECT_EQ(motivo, QStringLiteral("No hay servidor de correo configurado"));
    // Both ';' and ',' separate addresses, blanks around them are trimmed, and the empty entry
    // between the two commas is dropped.
    EXPECT_EQ(DireccionesCorreo(QStringLiteral(" a@b.es; c@d.es ,,e@f.es")),
              (QStringList{QStringLiteral("a@b.es"), QStringLiteral("c@d.es"), QStringLiteral("e@f.es")}));
}

TEST_F(CuentaCorreo, InformeExportadoYEnviadoDesdeLaVistaPrevia)
{
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciar());
    // The server has to be started first, because its port is known at run time and goes into the
    // row; the account uses neither authentication nor encryption.
    Configurar(QStringLiteral("127.0.0.1"), QString::number(s.puerto()), QString(), false, 0);

    auto datos = informe_prueba::DatosFixture();
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos));
    ASSERT_TRUE(m.generar());
    const QString exportAntes = dir_export;
    dir_export = tmp_.path() + QLatin1Char('/');
    TPrevForm f(&m);
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    const QString fichero = tmp_.filePath(QStringLiteral("presencia marzo.pdf"));
    // The scripts are taken in the order the dialogs open: the file to save, then the recipient.
    // The casts are unchecked, so a change in that order must be made here too.
    d.guiones << [&](QDialog& dlg) {
        static_cast<QFileDialog&>(dlg).selectFile(fichero);
        return int(QDialog::Accepted);
    } << [](QDialog& dlg) {
        static_cast<TFormPregunta&>(dlg).respuesta->setText(QStringLiteral("jefe@seguridad.es"));
        return int(QDialog::Accepted);
    };
    // Aceptar closes the "Email enviado." message; No answers the one after it.
    d.respuestas << RespuestaMensaje::Aceptar << RespuestaMensaje::No;
    f.Exportar(0, true);
    // Restored before the next ASSERT, which would leave the test on failure and carry the changed
    // folder into later tests.
    dir_export = exportAntes;
    ASSERT_FALSE(d.mensajes.isEmpty());
    EXPECT_EQ(d.mensajes.first().texto, QStringLiteral("Email enviado."));
    ASSERT_TRUE(s.esperarMensajes(1));
    // A copy of its own, as the replace further down edits it in place.
    QByteArray correo = s.mensajes().constFirst();
    EXPECT_TRUE(correo.contains("Subject: presencia marzo.pdf"));   // the file name
    EXPECT_TRUE(correo.contains("From: central@seguridad.es"));
    EXPECT_TRUE(correo.contains("To: jefe@seguridad.es"));
    QFile pdf(fichero);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));   // No: the file stays
    // Mail wraps base64 at 76 characters a line, so the search below looks for the first line
    // alone, which stands for the first 57 bytes of the PDF.
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // The attachment carries the exported file, byte for byte.
    EXPECT_TRUE(correo.replace("\r\n", "\n").contains(bytes.toBase64().left(76)));
    d.limpiar();
}

// A server nobody answers on: the user reads a Spanish reason, the mail
// library's own English text goes to the error log; the client's own checks
// reach the user as they are.
TEST_F(CuentaCorreo, ElErrorDeLaLibreriaVaAlRegistroYElUsuarioLeeEspanol)
{
    const prueba::PuertoCerrado cerrado;
    ASSERT_NE(cerrado.puerto(), 0);
    Configurar(QStringLiteral("127.0.0.1"), QString::number(cerrado.puerto()), QString(), false, 0);
    const QString fichero = tmp_.filePath(QStringLiteral("informe.pdf"));
    QFile f(fichero);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4");
    f.close();
    const QString tempAntes = dir_temp;
    dir_temp = tmp_.path() + QLatin1Char('/');   // the error log of this test alone
    QString motivo;
    EXPECT_FALSE(EnviarFicheroPorEmail(QStringLiteral("jefe@seguridad.es"), fichero, {QStringLiteral("Hola")}, motivo));
    EXPECT_EQ(motivo, QStringLiteral("No se ha podido conectar con el servidor de correo."));
    QFile registro(RutaRegistroErrores());
    ASSERT_TRUE(registro.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(registro.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("Error en el envío de email"))) << log.toStdString();
    // The heading checked above has 26 characters, so a log longer than 40 must hold more than
    // that.
    EXPECT_GT(log.size(), 40) << "the library's text is kept for support";
    dir_temp = tempAntes;

    // The flag says whether the text comes from the mail library: false passes it through
    // unchanged, true replaces it with a Spanish sentence.
    EXPECT_EQ(MotivoCorreoUsuario(QStringLiteral("No hay destinatarios"), false), QStringLiteral("No hay destinatarios"));
    EXPECT_EQ(MotivoCorreoUsuario(QStringLiteral("Failed sending data to the peer"), true),
              QStringLiteral("El servidor de correo no ha aceptado el mensaje."));
}

}  // namespace prueba_cuenta_correo
