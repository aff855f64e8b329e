// KorCentral's report preview on real databases of both kinds: zoom and
// paging rules, the company logo by edition and the profile choice that
// lays the report out again, the mail of an export and its failures, the
// logo read off the window thread on a connection of its own, and a printed
// list of two pages on a PDF printer read back with pdftotext.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/vista_previa_central.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/informe.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace central {

namespace {

// A solid 150 × 75 picture, encoded in memory so that it can be bound straight to a logo column.
// Its 2:1 shape is that of the report's 40 × 20 box, so scaling in proportion leaves no border.
// JPEG is lossy: the tests compare one colour channel with a threshold, not the exact colour.
QByteArray JpegColorPrevia(const QColor& color)
{
    QImage img(QSize(150, 75), QImage::Format_RGB32);
    img.fill(color);
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 95);
    return b;
}

// A report of 60 rows whose page header holds "qrlogo" (40 × 20 mm).
TDescripcionInforme InformePrevia()
{
    TDescripcionInforme d;
    d.titulo = QStringLiteral("Historial de servicio");
    TBandaInforme cab;
    cab.tipo = TipoBanda::CabeceraPagina;
    cab.alto = 24;
    TElementoInforme logo;
    logo.tipo = TipoElemento::Imagen;
    // The element carries no image of its own, so the colour sampled later comes from the logo
    // assigned to the report.
    logo.nombre = QStringLiteral("qrlogo");
    logo.rect = QRectF(0, 0, 40, 20);
    cab.elementos.append(logo);
    cab.etiqueta(QStringLiteral("titulo"), QRectF(50, 4, 120, 8), d.titulo, FuenteInforme(14, true));
    d.bandas.append(cab);
    TBandaInforme det;
    det.tipo = TipoBanda::Detalle;
    det.alto = 8;
    det.campo(QStringLiteral("c"), QRectF(0, 0, 100, 8), QStringLiteral("texto"));
    d.bandas.append(det);
    // 90 rows of 8 mm make 720 mm of detail, more than two sheets of 297 mm can hold. On such
    // paper the report has at least three pages, which ZoomYPaginas counts on.
    d.datos.filas = [] { return 90; };
    d.datos.valor = [](int fila, const QString&) { return QVariant(QStringLiteral("Contacto %1").arg(fila + 1)); };
    return d;
}

// Draws page 1 at 96 dpi and reads the pixel at the middle of the logo. The centre of the box,
// (20, 10) mm, moved by 10 mm each way gives (30, 20); times 96 / 25.4 that is pixel (113, 76).
// The rectangle repeats the one in InformePrevia, so both have to change together.
QColor ColorLogoPrevia(const TMotorInforme& m)
{
    const QImage p = m.imagenPagina(1, 96);
    return p.pixelColor(((QPointF(10, 10) + QRectF(0, 0, 40, 20).center()) * (96 / 25.4)).toPoint());
}

// The "-" sends the text to standard output, and the wait ends after 20 seconds at the latest. If
// the tool cannot be started the result is empty, and the caller's page count then fails.
QString TextoPdfPrevia(const QString& fichero)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {fichero, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Gives each test a temporary folder and known values for the process-wide settings, scripted
// dialogs and replaceable functions, and puts them back afterwards. A test calls abrir() first,
// since sql() and perfiles() work on the main connection it opens.
class VistaPreviaCentral : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        EstablecerCredenciales({});
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
        // The old directory is kept before it is overwritten, for TearDown to restore.
        exportAntes_ = dir_export;
        dir_export = tmp_.path() + QLatin1Char('/');
        instalacion = {};
        ajustes_central = {};
        // Readers of the published settings see a change to ajustes_central only after this call,
        // so it follows each assignment, here and in the tests.
        PublicarAjustes();
        impresoras_ = HayImpresorasInstaladas;
    }
    void TearDown() override
    {
        // The database file lies in tmp_, whose folder is deleted when the fixture is destroyed,
        // after TearDown. The connections are closed before that.
        prueba::CerrarConexiones({kConexionPrincipal, QStringLiteral("hilo_logo")});
        dir_export = exportAntes_;
        instalacion = {};
        ajustes_central = {};
        PublicarAjustes();
        // The replacement sender captures a test's local list by reference, so it must not outlive
        // that test.
        EnviarEmailSMTPPrevia = nullptr;
        HayImpresorasInstaladas = impresoras_;
        DialogosGuionados::instancia().limpiar();
    }
    // True takes the Korsec kind and its template, false the Kormant one. The test works on a
    // copy, so what it writes never reaches the template.
    void abrir(bool brenvia)
    {
        instalacion.tipodatos = brenvia ? kKorsec : kKormant;
        ruta_ = tmp_.filePath(brenvia ? QStringLiteral("korsec.fdb") : QStringLiteral("kormant.fdb"));
        prueba::CopiarBaseDatos(ruta_, brenvia ? quorvex::S : quorvex::M);
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
    }
    // Commits at once: another connection, such as the one OltamarLogoDeLaConfiguracion opens on
    // its thread, cannot see uncommitted changes.
    void sql(const QString& texto, const QVariantList& valores = {})
    {
        Transaccion t(ConexionPrincipal());
        Ejecutar(ConexionPrincipal(), texto, valores);
        t.confirmar();
    }
    void perfiles()
    {
        // Red for profile 1 and blue for profile 2 let a single pixel tell which logo was laid
        // out.
        sql(QStringLiteral("insert into compprofs (code, name, logo, logosett) values (1, 'Central', ?, 7)"), {JpegColorPrevia(Qt::red)});
        sql(QStringLiteral("insert into compprofs (code, name, logo, logosett) values (2, 'Delegación sur', ?, 7)"),
            {JpegColorPrevia(Qt::blue)});
        sql(QStringLiteral("update configqx set currlogo = 1"));
    }
    void guionFichero(const QString& fichero)
    {
        // The script runs after this helper has returned, so it captures the name by value. The
        // cast is unchecked: queue it where the next dialog to open is a file dialog.
        DialogosGuionados::instancia().guiones << [fichero](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(fichero);
            return int(QDialog::Accepted);
        };
    }
    void guionDireccion(const QString& direccion)
    {
        DialogosGuionados::instancia().guiones << [direccion](QDialog& d) {
            auto* r = d.findChild<QLineEdit*>(QStringLiteral("respuesta"));
            // A dialog without the answer field is rejected instead of writing through a null
            // pointer.
            if (!r)
                return int(QDialog::Rejected);
            r->setText(direccion);
            return int(QDialog::Accepted);
        };
    }

    QTemporaryDir tmp_;
    // Kept so that a test can open a second connection to the same file.
    QString ruta_;
    QString exportAntes_;
    std::function<bool()> impresoras_;
};

// Zoom steps to the next multiple of ten and stops above 290; paging keys
// stop at the ends; the Down key on the last page only scrolls.
TEST_F(VistaPreviaCentral, ZoomYPaginas)
{
    abrir(false);
    TMotorInforme m(InformePrevia());
    auto& d = DialogosGuionados::instancia();
    // The expectations sit inside the script; without this flag the test would pass even if the
    // preview never opened.
    bool visto = false;
    d.guiones << [&](QDialog& dlg) -> int {
        visto = true;
        auto& f = static_cast<TPrevFormCentral&>(dlg);
        EXPECT_TRUE(f.Generar());
        const int n = f.QRPreview1->paginas();
        EXPECT_GE(n, 3);
        struct Caso {
            int desde;
            bool ampliar;
            int hasta;
        };
        // The values fit whole tens: 95 / 10 + 1 gives 100 and 100 / 10 + 1 gives 110, while 105 /
        // 10 - 1 gives 90, so reducing from 105 passes over 100. 295 is above the limit and stays.
        for (const Caso& c : {Caso{95, true, 100}, Caso{100, true, 110}, Caso{295, true, 295}, Caso{105, false, 90}}) {
            f.QRPreview1->setZoom(c.desde);
            c.ampliar ? f.BAmpliar->click() : f.BReducir->click();
            EXPECT_EQ(f.QRPreview1->zoom(), c.hasta) << c.desde;
            EXPECT_EQ(f.Label_zoom->text(), QString::number(c.hasta) + QStringLiteral("%"));
        }
        // The last case left the zoom at 90. A known zoom and window size make the scrolling below
        // repeatable.
        f.QRPreview1->setZoom(100);
        f.resize(800, 555);
        QTest::keyClick(&f, Qt::Key_PageDown, Qt::ControlModifier);
        EXPECT_EQ(f.QRPreview1->pagina(), n);
        EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. %1 / %2").arg(n).arg(n));
        QTest::keyClick(&f, Qt::Key_PageDown);
        EXPECT_EQ(f.QRPreview1->pagina(), n);
        QScrollBar* v = f.QRPreview1->verticalScrollBar();
        // More presses than the scroll needs, so that some arrive when the bar is already at its
        // end; those must not change the page either.
        for (int i = 0; i < 200; ++i)
            QTest::keyClick(&f, Qt::Key_Down);
        EXPECT_EQ(f.QRPreview1->pagina(), n);
        EXPECT_EQ(v->value(), v->maximum());
        QTest::keyClick(&f, Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(f.QRPreview1->pagina(), 1);
        QTest::keyClick(&f, Qt::Key_PageUp);
        EXPECT_EQ(f.QRPreview1->pagina(), 1);
        QTest::keyClick(&f, Qt::Key_End);
        EXPECT_EQ(f.QRPreview1->pagina(), n);
        QTest::keyClick(&f, Qt::Key_Home);
        EXPECT_EQ(f.QRPreview1->pagina(), 1);
        return int(QDialog::Rejected);
    };
    TLogoQR::PreviewModal(m);
    EXPECT_TRUE(visto);
}

// Brenvia: the configuration's profile, else the current one; choosing
// another profile lays the report out with that profile's logo.
TEST_F(VistaPreviaCentral, BrenviaPerfilesDelLogo)
{
    abrir(true);
    perfiles();
    TMotorInforme m(InformePrevia());
    auto& d = DialogosGuionados::instancia();
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormCentral&>(dlg);
        EXPECT_TRUE(f.BPerfil->isEnabled());
        EXPECT_TRUE(f.Generar());
        const QColor c = ColorLogoPrevia(m);
        EXPECT_GT(c.red(), 200) << "the current profile's logo";
        f.MostrarPerfiles();
        EXPECT_EQ(f.combo_perfil->count(), 2);
        EXPECT_EQ(f.combo_perfil->currentData().toInt(), 1);
        f.combo_perfil->hidePopup();
        // QComboBox emits activated only for a user's choice, not when the index is set by code,
        // so the signal is raised by hand. findData turns profile code 2 into its row, which need
        // not be the same number.
        f.combo_perfil->activated(f.combo_perfil->findData(2));
        EXPECT_EQ(f.PerfilInforme(), 2);
        // Generar is not called again here: the choice itself must have laid the report out anew.
        EXPECT_GT(ColorLogoPrevia(m).blue(), 200);
        return int(QDialog::Rejected);
    };
    TLogoQR::PreviewModal(m);

    // The configuration chose profile 2: a new report shows it.
    ajustes_central.perfil = 2;
    PublicarAjustes();
    // A fresh engine, so the blue cannot be left over from the choice made in the first dialog.
    TMotorInforme otro(InformePrevia());
    d.guiones << [&](QDialog& dlg) -> int {
        static_cast<TPrevFormCentral&>(dlg).Generar();
        EXPECT_GT(ColorLogoPrevia(otro).blue(), 200);
        return int(QDialog::Rejected);
    };
    TLogoQR::PreviewModal(otro);
}

// Oltamar: no profile choice, the settings row's logo (the image library's
// when none is stored); read on a worker thread's own connection as well.
TEST_F(VistaPreviaCentral, OltamarLogoDeLaConfiguracion)
{
    abrir(false);
    TMotorInforme m(InformePrevia());
    AsignarLogoInforme(m, -1);
    // With -1 no profile is named, and the logo comes from the settings row. Nothing is stored
    // there yet, hence the default.
    const LogoPerfil defecto = CargarLogoQR(ConexionPrincipal(), -1);
    EXPECT_TRUE(defecto.porDefecto);
    EXPECT_TRUE(defecto.centrar);
    EXPECT_TRUE(defecto.proporcional);

    sql(QStringLiteral("update configqx set logo = ?, logosett = 7"), {JpegColorPrevia(Qt::green)});
    LogoPerfil enHilo;
    QThread* hilo = QThread::create([&] {
        QString error;
        if (!AbrirConexionFB(QStringLiteral("hilo_logo"), ruta_, error))
            return;
        // Qt allows a connection to be used only on the thread that created it, so opening,
        // reading and closing all happen here. If opening fails, enHilo keeps its null image,
        // whose green reads 0, and the check below fails.
        enHilo = CargarLogoQR(QSqlDatabase::database(QStringLiteral("hilo_logo")), -1);
        QSqlDatabase::database(QStringLiteral("hilo_logo")).close();
    });
    hilo->start();
    // The wait makes enHilo readable here without a lock, and a QThread must not be deleted while
    // it runs.
    hilo->wait();
    delete hilo;
    // Removed once the thread and its temporary handles are gone; Qt warns when a connection is
    // removed while still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("hilo_logo"));
    EXPECT_FALSE(enHilo.porDefecto);
    EXPECT_GT(enHilo.imagen.pixelColor(75, 37).green(), 100);

    auto& d = DialogosGuionados::instancia();
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormCentral&>(dlg);
        EXPECT_FALSE(f.BPerfil->isEnabled());
        EXPECT_TRUE(f.Generar());
        EXPECT_GT(ColorLogoPrevia(m).green(), 100);
        return int(QDialog::Rejected);
    };
    TLogoQR::PreviewModal(m);
}

// The mail of an export: a bad address keeps the file; an account not set
// up says so; SMTP goes through the program's sender and the file goes.
TEST_F(VistaPreviaCentral, EmailDeLaExportacion)
{
    abrir(false);
    TMotorInforme m(InformePrevia());
    auto& d = DialogosGuionados::instancia();
    const QString pdf = tmp_.filePath(QStringLiteral("historial.pdf"));
    QStringList enviados;
    d.guiones << [&](QDialog& dlg) -> int {
        auto& f = static_cast<TPrevFormCentral&>(dlg);
        EXPECT_TRUE(f.Generar());
        guionFichero(pdf);
        // A domain without a dot is what makes this address a bad one.
        guionDireccion(QStringLiteral("jefe@seguridad"));
        f.Exportar(0, true);
        EXPECT_EQ(d.ultimoTexto(), QStringLiteral("La dirección de email introducida no es correcta."));
        EXPECT_TRUE(QFile::exists(pdf));

        // No account: its error, then the failure with an empty reason.
        guionFichero(pdf);
        d.respuestas << RespuestaMensaje::Si;   // overwrite
        guionDireccion(QStringLiteral("jefe@seguridad.es"));
        // Messages from the first export are already in the list, so the new ones are counted from
        // here.
        const int antes = d.mensajes.size();
        f.Exportar(0, true);
        EXPECT_EQ(d.mensajes.size(), antes + 3);
        // EXPECT_EQ does not stop the test, so this guard keeps the indexes below within the list.
        if (d.mensajes.size() == antes + 3) {
            EXPECT_EQ(d.mensajes[antes].texto, QStringLiteral("El fichero ya existe.\r\r¿Desea sobrescribirlo?"));
            EXPECT_TRUE(d.mensajes[antes + 1].texto.startsWith(
                QStringLiteral("No ha configurado correctamente los parámetros para el envío de emails.")));
            EXPECT_EQ(d.mensajes[antes + 2].texto, QStringLiteral("No se ha podido enviar el email a jefe@seguridad.es. Motivo: "));
        }

        ajustes_central.tipoemail = 0;
        ajustes_central.smtp_ok = true;
        PublicarAjustes();
        EnviarEmailSMTPPrevia = [&](const QString& dir, const QString& asunto, const QString& cuerpo, const QString& fichero,
                                   QString&) {
            // The first 17 characters of the body are exactly "Estimado cliente.", so the rest of
            // the text may vary.
            enviados << dir << asunto << cuerpo.left(17) << QFileInfo(fichero).fileName();
            // Reports success only if the file is still there at sending time; together with the
            // check after the preview, this shows it is deleted after the mail and not before.
            return QFile::exists(fichero);
        };
        // Given without an extension: format 4 has to add the ".doc" expected below.
        guionFichero(tmp_.filePath(QStringLiteral("para enviar")));
        guionDireccion(QStringLiteral("jefe@seguridad.es"));
        f.Exportar(4, true);
        EXPECT_EQ(d.ultimoTexto(), QStringLiteral("Email enviado"));
        return int(QDialog::Rejected);
    };
    TLogoQR::PreviewModal(m);
    // Four entries also mean that the sender ran exactly once.
    EXPECT_EQ(enviados, (QStringList{"jefe@seguridad.es", "Fichero exportado de Korvanel " + titulo_aplicacion,
                                     "Estimado cliente.", "para enviar.doc"}));
    EXPECT_FALSE(QFile::exists(tmp_.filePath(QStringLiteral("para enviar.doc"))));
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());
}

// A list longer than a page, printed through the print dialog onto a PDF:
// every page has the heading, its lines and "Pag. n". No printer: the
// warning; no lines: nothing at all.
TEST_F(VistaPreviaCentral, ImprimirTextoEnDosPaginas)
{
    abrir(false);
    auto& d = DialogosGuionados::instancia();
    HayImpresorasInstaladas = [] { return false; };
    ImprimirTexto(QStringLiteral("Resumen"), {QStringLiteral("x")}, QStringLiteral("Trabajo"));
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("No hay ninguna impresora instalada en el equipo."));
    HayImpresorasInstaladas = [] { return true; };
    ImprimirTexto(QStringLiteral("Resumen"), {}, QStringLiteral("Trabajo"));
    // Covers both calls above: neither the missing printer nor the empty list may reach the print
    // dialog.
    EXPECT_TRUE(d.dialogosEjecutados.isEmpty());

    QStringList lineas;
    for (int i = 1; i <= 130; ++i)
        lineas << QStringLiteral("Línea de resumen %1").arg(i);
    const QString pdf = tmp_.filePath(QStringLiteral("lista.pdf"));
    QString trabajo;
    d.guiones << [&](QDialog& dlg) -> int {
        QPrinter* p = static_cast<QPrintDialog&>(dlg).printer();
        // The script turns the dialog's own printer to a PDF file, so the job needs no real
        // device.
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    };
    ImprimirTexto(QStringLiteral("Resumen del servicio Ronda noche"), lineas, QStringLiteral("Resumen de servicio"));
    const QString texto = TextoPdfPrevia(pdf);
    const QStringList paginas = texto.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // Stops here when there are too few pages, since paginas[0] and last() below need a filled
    // list.
    ASSERT_GE(paginas.size(), 2) << texto.toStdString();
    int vistas = 0;
    for (int n = 0; n < paginas.size(); ++n) {
        // A blank page is skipped but still counted by n, so "Pag. n" is compared with the page's
        // real position.
        if (paginas[n].trimmed().isEmpty())
            continue;
        SCOPED_TRACE(n + 1);
        EXPECT_TRUE(paginas[n].contains(QStringLiteral("Resumen del servicio Ronda noche")));
        EXPECT_TRUE(paginas[n].contains(QStringLiteral("Pag. %1").arg(n + 1)));
        EXPECT_TRUE(paginas[n].contains(titulo_aplicacion));
        vistas += paginas[n].count(QStringLiteral("Línea de resumen "));
    }
    // The sum over the pages shows that no line is lost or printed twice where a page breaks.
    EXPECT_EQ(vistas, 130);
    EXPECT_TRUE(paginas[0].contains(QStringLiteral("Línea de resumen 1\n")));
    EXPECT_TRUE(paginas.last().contains(QStringLiteral("Línea de resumen 130")));
}

}  // namespace central
