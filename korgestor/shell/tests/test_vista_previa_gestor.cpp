// KorGestor's report preview on a fixture report: the logo of the edition
// and of each company profile (stored as JPEG in the real database), the
// profile choice that lays the report out again, the exports and the e-mail
// of an export to a real SMTP server.
#include "korgestor/shell/correo_gestor.h"
#include "korgestor/shell/tests/base_gestor_prueba.h"
#include "korgestor/shell/vista_previa_gestor.h"
#include "platform/archivo_ini.h"
#include "shared/dialogos_gestor.h"
#include "shared/estilo.h"
#include "shared/informe.h"
#include "shared/logo_perfil.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/servidor_smtp_prueba.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace gestor {
namespace {

// Encodes a plain colour as JPEG bytes, the form in which the tests store logos. The default 150 ×
// 75 has the same 2:1 proportions as the 40 × 20 logo element, so fitting it leaves the element's
// size alone. JPEG is lossy, which is why the colour checks below use thresholds and not exact
// values.
QByteArray JpegDeColor(const QColor& color, const QSize& tamano = QSize(150, 75))
{
    QImage img(tamano, QImage::Format_RGB32);
    img.fill(color);
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 95);
    return b;
}

// A report whose page header holds the logo image "qrlogo" (40 × 20 mm).
TDescripcionInforme InformeConLogo()
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Actividad de servicios");
    d.fechaImpresion = QDateTime(QDate(2026, 5, 4), QTime(10, 0));
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraPagina;
    // Leaves room for the 20 high logo, which starts at the band's top left corner.
    cab.alto = 24;
    TElementoInforme logo;
    logo.tipo = TipoElemento::Imagen;
    logo.nombre = QStringLiteral("qrlogo");
    logo.rect = QRectF(0, 0, 40, 20);
    cab.elementos.append(logo);
    cab.etiqueta(QStringLiteral("titulo"), QRectF(50, 4, 120, 8), QStringLiteral("Actividad de servicios"), FuenteInforme(14, true));
    d.bandas.append(cab);
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.alto = 6;
    det.campo(QStringLiteral("c"), QRectF(0, 0, 100, 6), QStringLiteral("texto"));
    d.bandas.append(det);
    // 60 rows of height 6 add up to 360, enough to spill over the first page; the profile test
    // relies on having more than one.
    d.datos.filas = [] { return 60; };
    // Ignores the field name and counts from 1, so row 59 prints "Servicio nocturno 60", the text
    // the PDF check looks for.
    d.datos.valor = [](int fila, const QString&) { return QVariant(QStringLiteral("Servicio nocturno %1").arg(fila + 1)); };
    return d;
}

// The colour in the middle of the logo on page 1 (page margin 10 mm).
QColor ColorLogoPagina(const TMotorInforme& m, const QRectF& rectLogo)
{
    const QImage p = m.imagenPagina(1, 96);
    // Works in millimetres and converts at 96 dpi, the resolution the page was rendered at. For
    // the 40 × 20 logo at the origin, the centre (20, 10) plus the margin gives (30, 20) mm, which
    // is pixel (113, 76). The rectangle is relative to its band, so this holds only for a band
    // that starts at the page's top margin.
    const QPointF c = (QPointF(10, 10) + rectLogo.center()) * (96 / 25.4);
    return p.pixelColor(c.toPoint());
}

// One strong channel is not enough: the other two must be low, so white paper (255, 255, 255)
// fails this check and the two below.
bool EsRojo(const QColor& c) { return c.red() > 200 && c.green() < 70 && c.blue() < 70; }
bool EsAzul(const QColor& c) { return c.blue() > 200 && c.red() < 70 && c.green() < 70; }
bool EsVerde(const QColor& c) { return c.green() > 100 && c.red() < 70 && c.blue() < 70; }

QString TextoPdf(const QString& fichero)
{
    QProcess p;
    // Needs pdftotext in the PATH. The final "-" sends the text to standard output, and arguments
    // passed as a list need no quoting for names with spaces. If the program can't start, the
    // result is empty and the text checks fail.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fichero, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Points the global export and application folders at the temporary directory and puts a recorder
// in place of the desktop opener, so exported files stay in the test's folder and no program is
// launched. abrir() comes first in a test, since the other database steps use the path it leaves
// in ruta_.
class VistaPreviaGestor : public BaseGestor {
protected:
    void SetUp() override
    {
        BaseGestor::SetUp();
        // Saved before they are overwritten, so that TearDown can put them back for later tests.
        exportAntes_ = dir_export;
        aplicacionAntes_ = dir_aplicacion;
        dir_export = tmp_.path() + QLatin1Char('/');
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        // The recorder is shared by the whole process; files noted by an earlier test would spoil
        // the comparisons of the opened list.
        AbridorGrabador::instancia().limpiar();
        AbridorEscritorio::instalar(&AbridorGrabador::instancia());
        AbridorGrabador::instancia().aceptar = true;
    }
    void TearDown() override
    {
        dir_export = exportAntes_;
        dir_aplicacion = aplicacionAntes_;
        // Only the e-mail test sets this path, but it is global, so it is cleared after each test
        // of the fixture.
        ini_cuenta_respaldo.clear();
        BaseGestor::TearDown();
    }
    void abrir(const QString& tipodatos)
    {
        const QString ruta = crearBase(tipodatos, tipodatos.toLower() + QStringLiteral(".fdb"));
        instalacion.tipodatos = tipodatos;
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
        // Set only once the connection has opened, so it never names a database that failed to
        // open.
        ruta_ = ruta;
    }
    // Two company profiles (red the current one, blue the other).
    void perfiles()
    {
        ejecutar(ruta_, QStringLiteral("insert into compprofs (code, name, logo, logosett) values (?, ?, ?, ?)"),
                 {1, QStringLiteral("Central"), JpegDeColor(Qt::red), 7});
        ejecutar(ruta_, QStringLiteral("insert into compprofs (code, name, logo, logosett) values (?, ?, ?, ?)"),
                 {2, QStringLiteral("Delegación norte"), JpegDeColor(Qt::blue), 7});
        // Selects the red profile by its code. This is what the preview shows while no profile has
        // been chosen in it.
        ejecutar(ruta_, QStringLiteral("update configqx set currlogo = 1"));
        prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
    }
    // The file dialog's answer.
    void guionFichero(const QString& fichero)
    {
        // Queues the answer for a dialog that has not opened yet, so call it before the action
        // that opens it. The name is captured by value because the script outlives this call. The
        // cast is unchecked: the scripts must be queued in the order in which the dialogs appear.
        DialogosGuionados::instancia().guiones << [fichero](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(fichero);
            return int(QDialog::Accepted);
        };
    }
    void guionDireccion(const QString& direccion)
    {
        DialogosGuionados::instancia().guiones << [direccion](QDialog& d) {
            // Looked up by object name; a dialog without that field is rejected, so an unexpected
            // dialog ends the step without a null dereference.
            auto* respuesta = d.findChild<QLineEdit*>(QStringLiteral("respuesta"));
            if (!respuesta)
                return int(QDialog::Rejected);
            respuesta->setText(direccion);
            return int(QDialog::Accepted);
        };
    }

    QString ruta_;
    QString exportAntes_, aplicacionAntes_;
};

TEST(LogoPerfil, CajaProporcional)
{
    // The last column says whether the result differs from the box. In the last row the width
    // limits the scale: 110 / 100 = 1.1, and 20 × 1.1 = 22, so the box drops from 110 × 90 to 110
    // × 22. The row before has the same image, but soloSiMayor keeps its box whole.
    const struct {
        QSize imagen, caja;
        bool soloSiMayor;
        QSize esperada;
        bool cambiada;
    } casos[] = {
        {{302, 76}, {151, 76}, true, {151, 38}, true},     // twice as wide, as high: half the height
        {{76, 302}, {76, 151}, true, {38, 151}, true},     // twice as high: half the width
        {{302, 152}, {151, 76}, true, {151, 76}, false},   // same proportions
        {{100, 20}, {151, 76}, true, {151, 76}, false},    // smaller: left alone in a report
        {{100, 20}, {110, 90}, false, {110, 22}, true},    // smaller: shrunk in a printed list
    };
    for (const auto& c : casos) {
        // Reset for each case, so a value left by the previous one can't pass the check.
        bool cambiada = false;
        EXPECT_EQ(CajaProporcionalLogo(c.imagen, c.caja, c.soloSiMayor, &cambiada), c.esperada) << c.imagen.width();
        EXPECT_EQ(cambiada, c.cambiada);
    }

    // In a report: the image keeps its width, its height is halved, stretch on.
    TElementoInforme e;
    e.tipo = TipoElemento::Imagen;
    e.rect = QRectF(5, 5, 40, 20);
    LogoPerfil logo;
    logo.imagen = QImage(QSize(302, 76), QImage::Format_RGB32);
    logo.centrar = false;
    logo.estirar = false;
    logo.proporcional = true;
    AplicarLogoElemento(e, logo);
    EXPECT_DOUBLE_EQ(e.rect.width(), 40);
    // The exact proportion gives 40 × 76 / 302 = 10.07; the tolerance allows for rounding to whole
    // pixels.
    EXPECT_NEAR(e.rect.height(), 10, 0.2);
    // The logo itself asks for no stretching, so this value comes from the resizing.
    EXPECT_TRUE(e.estirar);
    // A second logo starts again from the designed size.
    logo.imagen = QImage(QSize(151, 76), QImage::Format_RGB32);
    logo.estirar = false;
    AplicarLogoElemento(e, logo);
    // Measured from the already halved height of 10, the element could not return to 20.
    EXPECT_NEAR(e.rect.height(), 20, 0.01);
}

TEST_F(VistaPreviaGestor, BrenviaLogoDelPerfilYCambioDePerfil)
{
    abrir(kKorsecGestor);
    perfiles();
    TMotorInforme m(InformeConLogo());
    auto& d = DialogosGuionados::instancia();
    // The checks live inside the script, so a dialog that never opened would skip them all; this
    // flag turns that into a failure.
    bool visto = false;
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormGestor&>(dlg);
        visto = true;
        EXPECT_TRUE(f.BPerfil->isEnabled());
        EXPECT_TRUE(f.Generar());
        // A copy, still usable after the new layout because both profile logos have the same
        // proportions.
        const QRectF r = ElementoLogoInforme(m.descripcion())->rect;
        EXPECT_TRUE(EsRojo(ColorLogoPagina(m, r))) << "the current profile's logo";
        // -1 means that no profile was chosen for this report and the configured one applies.
        EXPECT_EQ(f.PerfilInforme(), -1);
        const int paginas = m.paginas();
        EXPECT_GT(paginas, 1);

        f.MostrarPerfiles();
        EXPECT_EQ(f.combo_perfil->count(), 2);
        // An ASSERT can't be used in a lambda that returns int, so this stops by hand before the
        // items are read.
        if (f.combo_perfil->count() != 2)
            return int(QDialog::Rejected);
        EXPECT_EQ(f.combo_perfil->itemText(0), QStringLiteral("Central"));
        EXPECT_EQ(f.combo_perfil->currentData().toInt(), 1);
        f.combo_perfil->hidePopup();
        // Choosing the other profile lays the report out again with its logo.
        f.combo_perfil->activated(1);
        // Index 1 is the second item, whose data is profile code 2. The signal is emitted
        // directly, and the checks that follow need the new layout to be finished when it returns.
        EXPECT_EQ(f.PerfilInforme(), 2);
        EXPECT_TRUE(m.completo());
        EXPECT_EQ(m.paginas(), paginas);
        EXPECT_TRUE(EsAzul(ColorLogoPagina(m, r)));
        EXPECT_EQ(f.QRPreview1->pagina(), 1);
        EXPECT_TRUE(FormAviso.isNull() || !FormAviso->isVisible());
        return int(QDialog::Rejected);
    };
    PreviewModal(m);
    EXPECT_TRUE(visto);

    // The report keeps its profile: previewed again, the blue logo.
    d.guiones << [&](QDialog& dlg) -> int {
        // A new preview on the same engine, with no profile picked in it: the blue logo can only
        // come from the choice kept with the report.
        static_cast<TPrevFormGestor&>(dlg).Generar();
        EXPECT_TRUE(EsAzul(ColorLogoPagina(m, ElementoLogoInforme(m.descripcion())->rect)));
        return int(QDialog::Rejected);
    };
    PreviewModal(m);
}

TEST_F(VistaPreviaGestor, OltamarLogoDeLaConfiguracionYExportaciones)
{
    abrir(kKormantGestor);
    TMotorInforme m(InformeConLogo());
    // No logo stored: the default one.
    PonerLogoInforme(m, -1);
    EXPECT_EQ(ElementoLogoInforme(m.descripcion())->imagen.size(), ImagenLibreria(QStringLiteral("logokor")).size());

    // Written after the default logo was checked and before the preview, whose Generar() must pick
    // up the stored one.
    ejecutar(ruta_, QStringLiteral("update configqx set logo = ?, logosett = 7"), {JpegDeColor(Qt::green)});
    prueba::CerrarConexiones({QStringLiteral("ver_gestor")});
    auto& d = DialogosGuionados::instancia();
    // Typed without an extension, and with a space in the name; the export must produce "actividad
    // mayo.pdf".
    const QString pdf = tmp_.filePath(QStringLiteral("actividad mayo"));
    const QString doc = tmp_.filePath(QStringLiteral("actividad.rtf"));
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormGestor&>(dlg);
        EXPECT_FALSE(f.BPerfil->isEnabled());
        EXPECT_TRUE(f.Generar());
        EXPECT_TRUE(EsVerde(ColorLogoPagina(m, ElementoLogoInforme(m.descripcion())->rect)));
        // PDF: the extension is added; the file opens with its program.
        guionFichero(pdf);
        // The first argument selects the format, 0 for PDF and 4 for Word; the second says whether
        // the file is mailed.
        f.Exportar(0, false);
        // Word: rich text under ".doc", whatever extension was typed.
        guionFichero(doc);
        f.Exportar(4, false);
        // An existing file: No asks again, Cancel ends.
        guionFichero(pdf + QStringLiteral(".pdf"));
        d.respuestas << RespuestaMensaje::No;
        guionFichero(pdf + QStringLiteral(".pdf"));
        d.respuestas << RespuestaMensaje::Cancelar;
        // A single call uses up both file names and both answers: name, No, name again, Cancel.
        f.Exportar(0, false);
        return int(QDialog::Rejected);
    };
    PreviewModal(m);
    const QString textoPdf = TextoPdf(pdf + QStringLiteral(".pdf"));
    EXPECT_TRUE(textoPdf.contains(QStringLiteral("Actividad de servicios")));
    // The last row proves that the export covers every page and not just the one on view.
    EXPECT_TRUE(textoPdf.contains(QStringLiteral("Servicio nocturno 60")));
    QFile rtf(tmp_.filePath(QStringLiteral("actividad.doc")));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(rtf.readAll().startsWith("{\\rtf"));
    // The typed ".rtf" is replaced, not kept as a second file.
    EXPECT_FALSE(QFile::exists(doc));
    // Two entries for three exports: the cancelled one opens nothing.
    EXPECT_EQ(AbridorGrabador::instancia().abiertos,
              (QStringList{pdf + QStringLiteral(".pdf"), tmp_.filePath(QStringLiteral("actividad.doc"))}));
    int preguntas = 0;
    for (const auto& msg : d.mensajes)
        preguntas += msg.texto == QStringLiteral("El fichero ya existe.\r\n¿Desea sobrescribirlo?");
    EXPECT_EQ(preguntas, 2);
    // One dialog for the PDF, one for the Word file and two for the overwrite that was refused and
    // then cancelled.
    EXPECT_EQ(d.dialogosEjecutados.count(QStringLiteral("DialogoGuardarFichero")), 4);
}

TEST_F(VistaPreviaGestor, ExportacionPorEmail)
{
    abrir(kKormantGestor);
    ServidorSmtpPrueba s;
    ASSERT_TRUE(s.iniciarStartTls(QStringLiteral("informes@korvanel.es"), QStringLiteral("morquesa5861")));
    ini_cuenta_respaldo = tmp_.filePath(QStringLiteral("gestor.ini"));
    {
        ArchivoIni ini(ini_cuenta_respaldo);
        ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
        // The port and the certificate come from the running server, so it has to be started
        // before this file is written.
        ini.escribirEntero(QStringLiteral("correo_respaldo"), QStringLiteral("puerto"), s.puerto());
        ini.escribir(QStringLiteral("correo_respaldo"), QStringLiteral("certificados"), s.certificado());
        ASSERT_TRUE(ini.guardar());
    }
    TMotorInforme m(InformeConLogo());
    auto& d = DialogosGuionados::instancia();
    const QString pdf = tmp_.filePath(QStringLiteral("informe.pdf"));
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormGestor&>(dlg);
        EXPECT_TRUE(f.Generar());
        // An invalid address: its message, nothing sent, the file kept.
        guionFichero(pdf);
        guionDireccion(QStringLiteral("jefe@seguridad"));
        f.Exportar(0, true);
        EXPECT_EQ(d.ultimoTexto(), QStringLiteral("La dirección de email introducida no es correcta."));
        // The export is written before the address is asked for, so a bad address leaves the file
        // behind; that is why the next attempt meets the overwrite question.
        EXPECT_TRUE(QFile::exists(pdf));
        // A valid one: mailed, then the file is gone without asking.
        guionFichero(pdf);
        d.respuestas << RespuestaMensaje::Si;   // overwrite
        guionDireccion(QStringLiteral("jefe@seguridad.es"));
        f.Exportar(0, true);
        EXPECT_EQ(d.ultimoTexto(), QStringLiteral("Email enviado."));
        EXPECT_FALSE(QFile::exists(pdf));
        return int(QDialog::Rejected);
    };
    PreviewModal(m);
    // Must hold before constFirst() below, which needs a non-empty list.
    ASSERT_TRUE(s.esperarMensajes(1));
    // Exactly one message from two attempts: the rejected address sent nothing.
    EXPECT_EQ(s.mensajes().size(), 1);
    const QByteArray msg = s.mensajes().constFirst();
    EXPECT_TRUE(msg.contains("Subject: Korvanel Velunor: Fichero exportado de Korvanel Velunor")) << msg.left(600).constData();
    EXPECT_TRUE(msg.contains("filename=\"informe.pdf\""));
    EXPECT_TRUE(msg.contains("Estimado cliente."));
    // Unlike a plain export, a mailed one is not opened on the desktop.
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());
}

}  // namespace
}  // namespace gestor
