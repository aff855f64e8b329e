// The report preview offscreen: pages shown as the engine paints them,
// navigation and zoom, the export and e-mail steps with scripted dialogs,
// and each window working on its own report.
#include "shared/cuenta_correo.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "shared/posicion_ventanas.h"
#include "platform/archivo_ini.h"
#include "shared/tests/informe_prueba.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_x_prueba.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace prueba_vista_previa {

class VistaPrevia : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
        exportAntes_ = dir_export;
        dir_export = tmp_.path() + QLatin1Char('/');
        TPrevForm::RutaIni = tmp_.filePath(QStringLiteral("programa.ini"));
        datos_ = informe_prueba::DatosFixture();
    }
    void TearDown() override
    {
        dir_export = exportAntes_;
        TPrevForm::RutaIni.clear();
        TPrevForm::EnviarCorreo = EnviarFicheroPorEmail;
        DialogosGuionados::instancia().limpiar();
    }
    // A script for the save dialog that answers with `nombre` in the temp folder.
    std::function<int(QDialog&)> Guardar(const QString& nombre)
    {
        return [this, nombre](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(tmp_.filePath(nombre));
            return int(QDialog::Accepted);
        };
    }
    static QStringList Textos()
    {
        QStringList r;
        for (const auto& m : DialogosGuionados::instancia().mensajes)
            r << m.texto;
        return r;
    }

    QTemporaryDir tmp_;
    QString exportAntes_;
    std::unique_ptr<TConjuntoMemoria> datos_;
};

TEST_F(VistaPrevia, MuestraLasPaginasGeneradasComoLasPintaElMotor)
{
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos_));
    TPrevForm f(&m);
    EXPECT_FALSE(f.BImprimir->isEnabled());
    EXPECT_FALSE(f.BExpPDF->isEnabled());
    EXPECT_FALSE(f.BEmail->isEnabled());
    EXPECT_FALSE(f.Panel_logo->isVisibleTo(&f));
    EXPECT_EQ(f.combo_export->count(), 5);
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.completo(); }, 60000));
    EXPECT_TRUE(f.BImprimir->isEnabled());
    EXPECT_TRUE(f.BExpPDF->isEnabled());
    EXPECT_TRUE(f.BEmail->isEnabled());
    EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. 1 / 2"));

    QTest::mouseClick(f.BLast, Qt::LeftButton);
    EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. 2 / 2"));
    QTest::mouseClick(f.BAnterior, Qt::LeftButton);
    EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. 1 / 2"));
    QTest::keyClick(&f, Qt::Key_End);
    EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. 2 / 2"));
    QTest::keyClick(&f, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. 1 / 2"));
    QTest::keyClick(&f, Qt::Key_PageDown);
    EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. 2 / 2"));
    QTest::keyClick(&f, Qt::Key_PageDown);   // no page after the last
    EXPECT_EQ(f.ePaginas->text(), QStringLiteral(" Pag. 2 / 2"));

    // The page on screen is the engine's page at the zoom's resolution.
    QTest::mouseClick(f.B100, Qt::LeftButton);
    EXPECT_EQ(f.Label_zoom->text(), QStringLiteral("100%"));
    QWidget* lienzo = f.QRPreview1->widget();
    const QImage pantalla = lienzo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage motor = m.imagenPagina(2, 96).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(pantalla.size(), motor.size());
    int distintos = 0;
    for (int y = 2; y < motor.height() - 2; ++y)
        for (int x = 2; x < motor.width() - 2; ++x)
            distintos += qAbs(qGray(pantalla.pixel(x, y)) - qGray(motor.pixel(x, y))) > 32;
    EXPECT_LE(distintos, motor.width() * motor.height() / 1000);
    f.close();
    // The window keeps its place in the program's ini file.
    QFile ini(TPrevForm::RutaIni);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("[TPrevForm]"));
}

// The first page as the preview shows it on a real X server, against the
// committed reference that poppler made of the PDF: another rasteriser, so
// the two agree on every element but not on the shading of glyph edges.
TEST_F(VistaPrevia, PaginaEnPantallaIgualQueLaReferencia)
{
    if (!prueba::EnX11()) {
        prueba::RepetirEnX11();
        return;
    }
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos_));
    TPrevForm f(&m);
    f.resize(1100, 700);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.completo(); }, 60000));
    f.QRPreview1->setZoom(125);   // 120 pixels an inch, twice the reference's
    QTest::qWait(50);
    QImage ref(QStringLiteral(KOR_GOLDENS "/informe_fixture_p1.png"));
    ASSERT_FALSE(ref.isNull());
    // Both brought to half the reference's size, where the shading of glyph
    // edges evens out and a missing, moved or recoloured element does not.
    const QSize mitad = ref.size() / 2;
    const QImage a = f.QRPreview1->widget()->grab().toImage().scaled(mitad, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = ref.scaled(mitad, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int distintos = 0;
    qint64 suma = 0;
    for (int y = 2; y < b.height() - 2; ++y)
        for (int x = 2; x < b.width() - 2; ++x) {
            const int d = qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            suma += d;
            distintos += d > 64;
        }
    const qint64 n = qint64(b.width()) * b.height();
    // Bold glyphs and the scaled logo are shaded differently by the two
    // rasterisers: a few per cent of the pixels, spread over those elements.
    EXPECT_LE(distintos, n * 3 / 100) << distintos;
    // The ink of each band of 8 pixel rows (a line of the report), against
    // the reference's band and its neighbours one row up and down (the two
    // rasterisers place a line half a pixel apart, and draw hairlines with
    // different weights): a line missing, added or moved leaves a band empty
    // or inked where the reference is not, a difference near 100 %.
    QList<double> tintaA(b.height(), 0), tintaB(b.height(), 0);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 2; x < b.width() - 2; ++x) {
            tintaA[y] += 255 - qGray(a.pixel(x, y));
            tintaB[y] += 255 - qGray(b.pixel(x, y));
        }
    auto suma8 = [](const QList<double>& t, int y0) {
        double r = 0;
        for (int y = y0; y < y0 + 8; ++y)
            r += t.at(y);
        return r;
    };
    // (The view draws a frame round the page: its rows stay out.)
    double peor = 0;
    int franjaPeor = -1;
    for (int y0 = 4; y0 + 12 <= b.height(); y0 += 4) {
        const double ta = suma8(tintaA, y0);
        const double b0 = suma8(tintaB, y0 - 1), b1 = suma8(tintaB, y0), b2 = suma8(tintaB, y0 + 1);
        const double lo = qMin(b0, qMin(b1, b2)), hi = qMax(b0, qMax(b1, b2));
        const double fuera = ta < lo ? lo - ta : ta > hi ? ta - hi : 0;
        const double r = fuera / qMax(hi, 2000.0);
        if (r > peor) {
            peor = r;
            franjaPeor = y0;
        }
    }
    EXPECT_LE(peor, 0.6) << "band at row " << franjaPeor;
}

TEST_F(VistaPrevia, ZoomEnPasosDeDiez)
{
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos_));
    m.generar();
    TPrevForm f(&m);
    struct Caso {
        int desde;
        bool ampliar;
        int hasta;
    } casos[] = {{75, true, 80}, {80, true, 90}, {290, true, 300}, {295, true, 295}, {300, true, 300},
                 {80, false, 70}, {75, false, 60}};
    for (const auto& c : casos) {
        f.QRPreview1->setZoom(c.desde);
        if (c.ampliar)
            f.AmpliarZoom();
        else
            f.ReducirZoom();
        EXPECT_EQ(f.QRPreview1->zoom(), c.hasta) << c.desde;
        EXPECT_EQ(f.Label_zoom->text(), QString::number(c.hasta) + QStringLiteral("%"));
    }
    f.resize(900, 700);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    QTest::mouseClick(f.BReal, Qt::LeftButton);
    EXPECT_EQ(f.QRPreview1->zoom(), f.QRPreview1->zoomAncho());
    QTest::mouseClick(f.BAjustar, Qt::LeftButton);
    EXPECT_LT(f.QRPreview1->zoom(), f.QRPreview1->zoomAncho());
}

TEST_F(VistaPrevia, ExportarPideNombreConLaExtensionDelFormato)
{
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos_));
    m.generar();
    TPrevForm f(&m);
    auto& d = DialogosGuionados::instancia();

    // Wrong extensions (case counts) ask again; no extension gets the format's.
    d.guiones << Guardar(QStringLiteral("informe.PDF")) << Guardar(QStringLiteral("informe.txt"))
              << Guardar(QStringLiteral("informe"));
    f.Exportar(0, false);
    EXPECT_EQ(Textos(), (QStringList{QStringLiteral("Extensión de fichero incorrecta."),
                                     QStringLiteral("Extensión de fichero incorrecta.")}));
    const QString pdf = tmp_.filePath(QStringLiteral("informe.pdf"));
    ASSERT_TRUE(QFileInfo::exists(pdf));
    EXPECT_EQ(AbridorGrabador::instancia().abiertos.size(), 1);
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.value(0).endsWith(QStringLiteral("informe.pdf")));

    // An existing file: No asks for the name again, Cancel ends without writing.
    d.limpiar();
    AbridorGrabador::instancia().limpiar();
    QFile(pdf).resize(0);
    d.guiones << Guardar(QStringLiteral("informe")) << Guardar(QStringLiteral("informe"));
    d.respuestas << RespuestaMensaje::No << RespuestaMensaje::Cancelar;
    f.Exportar(0, false);
    EXPECT_EQ(Textos(), (QStringList{QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?"),
                                     QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?")}));
    EXPECT_EQ(QFileInfo(pdf).size(), 0);
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());

    // "a Word": rich text under .doc, then opened.
    d.limpiar();
    d.guiones << Guardar(QStringLiteral("informe"));
    f.Exportar(4, false);
    QFile doc(tmp_.filePath(QStringLiteral("informe.doc")));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    EXPECT_TRUE(doc.readAll().startsWith("{\\rtf1"));
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.value(0).endsWith(QStringLiteral("informe.doc")));

    // "a Excel": a workbook.
    d.limpiar();
    AbridorGrabador::instancia().limpiar();
    d.guiones << Guardar(QStringLiteral("informe"));
    f.Exportar(1, false);
    QFile xlsx(tmp_.filePath(QStringLiteral("informe.xlsx")));
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
    EXPECT_TRUE(xlsx.read(2) == "PK");
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.value(0).endsWith(QStringLiteral("informe.xlsx")));

    // Cancelled dialog: nothing.
    d.limpiar();
    AbridorGrabador::instancia().limpiar();
    f.Exportar(2, false);
    EXPECT_TRUE(d.mensajes.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp_.filePath(QStringLiteral("informe.txt"))));
}

TEST_F(VistaPrevia, CadaVentanaActuaSobreSuInforme)
{
    TMotorInforme grande(informe_prueba::DescripcionFixture(*datos_));
    TConjuntoMemoria pocos;
    pocos.campos = datos_->campos;
    pocos.crear();
    pocos.filas = datos_->filas.mid(40, 3);
    TMotorInforme corto(informe_prueba::DescripcionFixture(pocos));
    grande.generar();
    corto.generar();
    TPrevForm a(&corto);
    TPrevForm b(&grande);   // opened last
    a.show();
    b.show();
    QTest::mouseClick(a.BLast, Qt::LeftButton);
    QTest::mouseClick(b.BLast, Qt::LeftButton);
    EXPECT_EQ(a.ePaginas->text(), QStringLiteral(" Pag. 1 / 1"));
    EXPECT_EQ(b.ePaginas->text(), QStringLiteral(" Pag. 2 / 2"));
    auto& d = DialogosGuionados::instancia();
    d.guiones << Guardar(QStringLiteral("corto.txt"));
    a.Exportar(2, false);
    QFile t(tmp_.filePath(QStringLiteral("corto.txt")));
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(t.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("Óptica Muñoz")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Panadería")));
    EXPECT_FALSE(texto.contains(QLatin1Char('\f')));
}

TEST_F(VistaPrevia, EmailDelInformeExportado)
{
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos_));
    m.generar();
    TPrevForm f(&m);
    QString direccion, fichero;
    QStringList cuerpo;
    TPrevForm::EnviarCorreo = [&](const QString& a, const QString& fi, const QStringList& c, QString&) {
        direccion = a;
        fichero = fi;
        cuerpo = c;
        return QFileInfo::exists(fi);
    };
    auto responder = [](const QString& texto) {
        return [texto](QDialog& d) {
            auto& p = static_cast<TFormPregunta&>(d);
            EXPECT_EQ(p.windowTitle(), QStringLiteral("Enviar informe por email"));
            p.respuesta->setText(texto);
            return int(QDialog::Accepted);
        };
    };
    auto& d = DialogosGuionados::instancia();
    d.guiones << Guardar(QStringLiteral("envio")) << responder(QStringLiteral("jefe@seguridad.es"));
    d.respuestas << RespuestaMensaje::Aceptar << RespuestaMensaje::Si;
    f.Exportar(0, true);
    EXPECT_EQ(direccion, QStringLiteral("jefe@seguridad.es"));
    EXPECT_TRUE(fichero.endsWith(QStringLiteral("envio.pdf")));
    EXPECT_EQ(cuerpo, (QStringList{QStringLiteral("Estimado/a señor/a."),
                                   QStringLiteral("Adjunto a este email le hago llegar el fichero...")}));
    EXPECT_EQ(Textos(), (QStringList{QStringLiteral("Email enviado."), QStringLiteral("¿Borrar el fichero generado?")}));
    EXPECT_FALSE(QFileInfo::exists(fichero));   // Yes deletes it
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());

    // A wrong address stops before sending; the file stays.
    d.limpiar();
    direccion.clear();
    d.guiones << Guardar(QStringLiteral("envio")) << responder(QStringLiteral("jefe@"));
    f.Exportar(0, true);
    EXPECT_TRUE(direccion.isEmpty());
    EXPECT_EQ(Textos(), QStringList{QStringLiteral("La dirección no es correcta.")});
    EXPECT_TRUE(QFileInfo::exists(tmp_.filePath(QStringLiteral("envio.pdf"))));

    // A failed sending tells why; No keeps the file.
    d.limpiar();
    TPrevForm::EnviarCorreo = [](const QString&, const QString&, const QStringList&, QString& motivo) {
        motivo = QStringLiteral("Servidor no disponible");
        return false;
    };
    d.guiones << Guardar(QStringLiteral("otro")) << responder(QStringLiteral("a@b.es"));
    d.respuestas << RespuestaMensaje::Aceptar << RespuestaMensaje::No;
    f.Exportar(3, true);
    EXPECT_EQ(Textos(), (QStringList{QStringLiteral("Error en envío de email\rMotivo: Servidor no disponible"),
                                     QStringLiteral("¿Borrar el fichero generado?")}));
    EXPECT_TRUE(QFileInfo::exists(tmp_.filePath(QStringLiteral("otro.html"))));
}

TEST_F(VistaPrevia, CerrarDuranteLaGeneracionLaDetiene)
{
    TConjuntoMemoria muchos;
    muchos.campos = datos_->campos;
    muchos.crear();
    for (int i = 0; i < 200; ++i)
        muchos.filas += datos_->filas;
    TMotorInforme m(informe_prueba::DescripcionFixture(muchos));
    auto* f = MostrarVistaPrevia(m);
    QPointer<TPrevForm> vivo(f);
    // The generation starts once the window is shown; the user closes it
    // while the first pages come.
    QTimer::singleShot(0, f, [f] { f->close(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return vivo.isNull(); }, 60000));   // freed on close
    EXPECT_FALSE(m.generando());
    EXPECT_FALSE(m.completo());
    EXPECT_GE(m.paginas(), 1);
    EXPECT_LT(m.paginas(), 50);
}

}  // namespace prueba_vista_previa

namespace prueba_vista_previa {

// On the 1366×768 screen of the tests, a wide landscape report with the logo
// profile choice the programs show opens whole: the window and its frame on
// the screen, its tool bar no wider than the screen, "Salir" inside it at its
// full size, also when the placement stored last time was wider.
TEST_F(VistaPrevia, CabeEnLaPantallaConSalirALaVista)
{
    {
        ArchivoIni ini(TPrevForm::RutaIni);
        ini.escribirEntero(QStringLiteral("TPrevForm"), QStringLiteral("Left"), 0);
        ini.escribirEntero(QStringLiteral("TPrevForm"), QStringLiteral("Top"), 0);
        ini.escribirEntero(QStringLiteral("TPrevForm"), QStringLiteral("Width"), 1490);
        ini.escribirEntero(QStringLiteral("TPrevForm"), QStringLiteral("Height"), 900);
        ASSERT_TRUE(ini.guardar());
    }
    TDescripcionInforme d = informe_prueba::DescripcionFixture(*datos_);
    d.tamano = QPageSize::A3;
    d.orientacion = QPageLayout::Landscape;
    TMotorInforme m(d);
    TPrevForm f(&m);
    f.Panel_logo->show();
    f.combo_perfil->setMinimumWidth(200);
    const QRect zona = ZonasDisponiblesPantallas().value(0);
    ASSERT_EQ(zona.size(), QSize(1366, 768));
    EXPECT_LE(f.minimumSizeHint().width(), zona.width() - 2 * 8) << "the tool bar alone";
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.completo(); }, 60000));
    QTest::qWait(20);
    const QRect exterior = f.geometry().marginsAdded(MarcoVentana(&f));
    EXPECT_TRUE(zona.contains(exterior)) << exterior.x() << "," << exterior.y() << " " << exterior.width() << "×"
                                         << exterior.height();
    const QRect salir(f.BSalir->mapTo(&f, QPoint(0, 0)), f.BSalir->size());
    EXPECT_TRUE(f.rect().contains(salir));
    for (QWidget* b : f.Panel_menu->findChildren<QPushButton*>())
        if (b->isVisibleTo(&f)) {
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(static_cast<QPushButton*>(b)->text()))
                << b->objectName().toStdString() << " cut";
        }
    // A long report (labels of every client: thousands of pages) keeps its
    // page counter whole and the window where it was.
    const QRect antes = f.geometry();
    f.ePaginas->setText(QStringLiteral(" Pag. 8334 / 8334"));
    f.layout()->activate();
    QCoreApplication::sendPostedEvents();
    EXPECT_GE(f.ePaginas->width(), f.ePaginas->fontMetrics().horizontalAdvance(f.ePaginas->text())) << "page counter cut";
    EXPECT_EQ(f.geometry(), antes);
}

}  // namespace prueba_vista_previa
