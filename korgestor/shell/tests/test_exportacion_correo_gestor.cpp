// The services export mailed through KorGestor's sender to a real SMTP
// server (aiosmtpd): the archive arrives as the attachment with the subject
// carrying the delegation code.
#include "korgestor/services/exportar_servicios.h"
#include "korgestor/shell/correo_gestor.h"
#include "korgestor/shell/tests/base_gestor_prueba.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "tests/support/servidor_smtp_prueba.h"

#include <QCheckBox>
#include <QLineEdit>

namespace gestor {
namespace {

// Runs the services export from its form to a local SMTP server and checks the message that
// arrives. SetUp points the application folder at the temporary one and opens a new KORSEC
// database as the main connection. The test then writes the mail settings and the delegation code,
// which must be in place before the export runs, and replaces the form's sender and clock. The
// delegation code and the fixed time come back in the subject and the archive name.
class ExportacionCorreoGestor : public BaseGestor {
protected:
    void SetUp() override
    {
        // The base goes first: tmp_ and crearBase, used below, belong to it.
        BaseGestor::SetUp();
        aplicacionAntes_ = dir_aplicacion;
        // The final slash matters, because file names are appended to this folder directly, as
        // with korsec.ini below.
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        instalacion.tipodatos = kKorsecGestor;
        const QString ruta = crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"), false);
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The global folder is put back before the base cleans up, so later tests do not inherit a
        // temporary path.
        dir_aplicacion = aplicacionAntes_;
        BaseGestor::TearDown();
    }
    QString aplicacionAntes_;
};

TEST_F(ExportacionCorreoGestor, ElArchivoLlegaAdjuntoAlDestinatario)
{
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciar());
    ArchivoIni ini(dir_aplicacion + QStringLiteral("korsec.ini"));
    // The port is known only once the server has started, so the settings are written after
    // iniciar().
    for (const auto& [k, v] : QList<QPair<QString, QString>>{{"email_config_ok_Checked", "true"},
                                                            {"email_host_Text", "127.0.0.1"},
                                                            {"email_port_Text", QString::number(s.puerto())},
                                                            {"email_direccion_Text", "oficina@seguridad.es"},
                                                            {"email_autent_Checked", "false"}})
        ini.escribir(QStringLiteral("config"), k, v);
    ASSERT_TRUE(ini.guardar());
    {
        Transaccion t(ConexionPrincipal());
        Ejecutar(ConexionPrincipal(), QStringLiteral("update configqx set brcode = 'SUR2'"));
        t.confirmar();
    }
    const QString carpeta = tmp_.filePath(QStringLiteral("exp"));
    QDir().mkpath(carpeta);
    TFormExportarServiciosBR f(ConexionPrincipal(), true);
    f.EnviarCorreo = [](const QString& para, const QString& asunto, const QString& cuerpo, const QString& adjunto) {
        return EnviarEmail(para, asunto, cuerpo, adjunto);
    };
    // A fixed clock makes the archive name predictable: 13 December 2026 at 23:05 becomes
    // 2026-12-13_2305.
    f.Ahora = [] { return QDateTime(QDate(2026, 12, 13), QTime(23, 5)); };
    f.ruta_exportacion->setText(carpeta);
    f.Check_email->setChecked(true);
    f.destino->setText(QStringLiteral("central@seguridad.es"));
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    d.respuestas = {6, 7};   // send it; keep the window open
    ASSERT_TRUE(f.BExportarClick());
    ASSERT_TRUE(s.esperarMensajes(1));
    const QByteArray m = s.mensajes().constFirst();
    // The accented letter forces an encoded header. The whole subject is expected as one Base64
    // word, so changing any character of it changes the entire string.
    const QByteArray subject = "Subject: =?UTF-8?B?" + QByteArray("Velunor: Exportación de servicios de Velunor [SUR2]").toBase64() + "?=";
    EXPECT_TRUE(m.contains(subject)) << m.left(400).constData();
    EXPECT_TRUE(m.contains("filename=\"BrenviaQX[SUR2]2026-12-13_2305.zip\"")) << m.left(2000).constData();
    EXPECT_TRUE(m.contains("To: central@seguridad.es"));
    EXPECT_TRUE(QFile::exists(carpeta + QStringLiteral("/BrenviaQX[SUR2]2026-12-13_2305.zip")));
    // Checked with ASSERT because the next line indexes the list: the first dialog names the
    // recipient and the last reports the result.
    ASSERT_GE(d.mensajes.size(), 2);
    EXPECT_TRUE(d.mensajes[0].texto.contains(QStringLiteral("central@seguridad.es")));
    EXPECT_TRUE(d.ultimoTexto().startsWith(QStringLiteral("Los servicios han sido correctamente exportados.")));
}

}  // namespace
}  // namespace gestor
