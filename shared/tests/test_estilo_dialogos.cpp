// Pictures and form styling, the small dialogs and the support helpers.
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/servidor_x_prueba.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

namespace prueba_estilo {

// A file that cannot be opened reads as an empty string, so a check on its content simply fails;
// the caller gets no separate error to handle.
QString LeerFichero(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A button that declares where its glyph sits, as the original bit buttons.
class BotonConGlifo : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString Layout MEMBER layout)
    Q_PROPERTY(int Spacing MEMBER spacing)
public:
    using QPushButton::QPushButton;
    // A member-backed property, so code that knows just a QWidget can read it by name through the
    // meta-object. The styling test leaves this default on one button and overrides it on the
    // other two.
    QString layout = QStringLiteral("blGlyphLeft");
    // The starting value must differ from the 6 that the styling writes, or a button left alone
    // could not be told from one adjusted.
    int spacing = 4;
};

// The script object and dir_temp are shared by the whole process, so each test starts by resetting
// the first and redirecting the second, and undoes both at the end. GoogleTest builds a new
// fixture per test, which gives every test its own temporary directory.
class Dialogos : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The singleton outlives the test, so scripts or messages left by an earlier one would be
        // taken for this one's.
        DialogosGuionados::instancia().limpiar();
        // Saved before the next line overwrites it; TearDown has no other way to know the previous
        // value.
        antesTemp = dir_temp;
        // QTemporaryDir::path() has no slash at its end, so it is added here.
        dir_temp = tmp.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        DialogosGuionados::instancia().limpiar();
        // TearDown runs before the fixture's members are destroyed, so the global is pointed back
        // while tmp still exists.
        dir_temp = antesTemp;
    }
    // Reads the log afresh at each call, so a test sees what has been written up to that moment.
    QString RegistroErrores() { return LeerFichero(RutaRegistroErrores()); }
    QTemporaryDir tmp;
    QString antesTemp;
};

}  // namespace prueba_estilo

using prueba_estilo::BotonConGlifo;
using prueba_estilo::Dialogos;
using prueba_estilo::LeerFichero;

// ---------------------------------------------------------------- pictures

TEST_F(Dialogos, CadaImagenDeLaLibreriaExisteYUnaQueFaltaNoCambiaNada)
{
    // The name is streamed into each expectation, because a failure inside the loop would
    // otherwise not tell which picture is missing.
    for (const char* n : {"alert", "alertmed", "alertsmall", "arrowinterf", "bcancel", "bemail", "bexecute", "bexit", "bok",
                          "bquestion", "brefresh", "bsearch", "bstop", "btool", "bweb", "ibuttonbig", "info", "infobig",
                          "interfacenova", "interfaceorva", "interfacedepot", "interfaz", "logoibutton", "logokor"}) {
        QPixmap p;
        EXPECT_TRUE(CargarImagen(p, QString::fromLatin1(n))) << n;
        EXPECT_FALSE(p.isNull()) << n;
    }
    for (const char* n : {"JTESTORVA_READER", "JTESTORVA_REDLED", "JTESTORVA_GREENLED", "JTESTORVA_MEMFULL",
                          "JTESTORVA_LOWBATT", "JTESTORVA_EEPROM", "JTESTORVA_ROM", "JTESTORVA_GSM"}) {
        QImage i;
        EXPECT_TRUE(CargarImagenJPG(i, QString::fromLatin1(n))) << n;
        EXPECT_FALSE(i.isNull()) << n;
    }
    EXPECT_FALSE(ImagenLibreria(QStringLiteral("BOK")).isNull());   // names without regard to case

    // Copies of a QPixmap share their data and their cacheKey, while painting on one or loading
    // into it gives it a new key. Equal keys after the failed load therefore prove that p was
    // neither replaced nor cleared.
    QPixmap antes(3, 3);
    antes.fill(Qt::red);
    QPixmap p = antes;
    EXPECT_FALSE(CargarImagen(p, QStringLiteral("noexiste")));
    EXPECT_EQ(p.cacheKey(), antes.cacheKey());
    // A missing picture must not interrupt the user with a message box.
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());

    // A bitmap is not a JPEG picture: the developer hears of it, the picture stays.
    QImage i(2, 2, QImage::Format_RGB32);
    i.fill(Qt::blue);
    // "bok" loads through CargarImage's pixmap counterpart in the list above, so this failure
    // comes from the kind of picture and not from an unknown name.
    EXPECT_FALSE(CargarImagenJPG(i, QStringLiteral("bok")));
    EXPECT_EQ(i.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_FALSE(CargarImagenJPG(i, QStringLiteral("JTESTORVA_NADA")));
    // The log has to name the picture asked for, for a wrong kind as well as for an unknown name.
    EXPECT_TRUE(RegistroErrores().contains(QStringLiteral("CargarImagenJPG(bok)")));
    EXPECT_TRUE(RegistroErrores().contains(QStringLiteral("JTESTORVA_NADA")));
}

// ---------------------------------------------------------------- styling

TEST_F(Dialogos, EstiloDelFormulario)
{
    // The controls below are heap objects owned by this form through their parent, so they go with
    // it and need no delete.
    QWidget form;
    QFont propia(QStringLiteral("DejaVu Serif"));
    form.setFont(propia);
    auto* derecha = new BotonConGlifo(QStringLiteral("Salir"), &form);
    derecha->layout = QStringLiteral("blGlyphRight");
    auto* izquierda = new BotonConGlifo(QStringLiteral("OK"), &form);
    auto* arriba = new BotonConGlifo(QStringLiteral("Arriba"), &form);
    arriba->layout = QStringLiteral("blGlyphTop");
    auto* etiqueta = new QLabel(QStringLiteral("Negrita"), &form);
    // The font is copied, changed and set again, so the label has a bold face and a size of its
    // own. The styling may change the family but has to keep both.
    QFont negrita = etiqueta->font();
    negrita.setBold(true);
    negrita.setPointSize(14);
    etiqueta->setFont(negrita);
    auto* rejilla = new QTableView(&form);
    // The view does not take ownership of a model, so the model gets the view as its parent.
    rejilla->setModel(new QStandardItemModel(1, 2, rejilla));
    auto* paginas = new QTabWidget(&form);
    paginas->addTab(new QWidget, QStringLiteral("General"));

    AjustarEstiloFormulario(&form);
    // Left and right glyphs go from 4 to 6, whether the layout was set or is the default; a glyph
    // on top keeps its 4.
    EXPECT_EQ(derecha->spacing, 6);
    EXPECT_EQ(izquierda->spacing, 6);
    EXPECT_EQ(arriba->spacing, 4);
    EXPECT_EQ(etiqueta->font().family(), QStringLiteral("Tahoma"));
    EXPECT_TRUE(etiqueta->font().bold());
    EXPECT_EQ(etiqueta->font().pointSize(), 14);
    // The header and the tab bar are inner widgets that Qt creates, not children made by this
    // test, and the new family has to reach them too.
    EXPECT_EQ(rejilla->horizontalHeader()->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(paginas->tabBar()->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().family(), QStringLiteral("DejaVu Serif"));   // not the form itself
    // A null form is accepted; the check is that the call returns.
    AjustarEstiloFormulario(nullptr);
}

TEST_F(Dialogos, HabilitarControlesConExclusiones)
{
    QWidget panel;
    auto* etiqueta = new QLabel(QStringLiteral("Nombre"), &panel);
    auto* edit = new QLineEdit(&panel);
    auto* salir = new QPushButton(QStringLiteral("Salir"), &panel);
    // The exclusion list can name a control by its object name, so this button needs one, while
    // the other button stays without.
    salir->setObjectName(QStringLiteral("BSalir"));
    auto* otro = new QPushButton(QStringLiteral("Otro"), &panel);
    auto* grupo = new QGroupBox(&panel);
    auto* dentro = new QLineEdit(grupo);
    auto* etiquetaDentro = new QLabel(grupo);

    // The list mixes class names and object names, split by semicolons, with blanks around them
    // and letter case ignored. A QLabel answers to "tlabel", and the button named BSalir to
    // "bsalir".
    HabilitarControles(&panel, false, QStringLiteral("tlabel; bsalir"));
    EXPECT_TRUE(etiqueta->isEnabled());
    EXPECT_TRUE(salir->isEnabled());
    // Qt shows a child of a disabled box as disabled; its own setting stays.
    EXPECT_TRUE(etiquetaDentro->isEnabledTo(grupo));
    // isEnabledTo(grupo) leaves the box's own state out, so a false here shows that the call went
    // into the box and disabled the edit itself. The plain isEnabled below would be false just
    // from the disabled parent.
    EXPECT_FALSE(dentro->isEnabledTo(grupo));
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(otro->isEnabled());
    EXPECT_FALSE(grupo->isEnabled());
    EXPECT_FALSE(dentro->isEnabled());

    // With an empty list nothing is excluded, so this brings back every control that the first
    // call disabled, the nested edit included.
    HabilitarControles(&panel, true, QString());
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(otro), static_cast<QWidget*>(dentro)})
        EXPECT_TRUE(w->isEnabled());
    // An excluded container keeps its children as they are.
    HabilitarControles(&panel, false, QStringLiteral("TGroupBox"));
    EXPECT_TRUE(grupo->isEnabled());
    EXPECT_TRUE(dentro->isEnabled());
    // Exclusions hold for one call: the label was spared before and is disabled now that the list
    // names just the group box.
    EXPECT_FALSE(etiqueta->isEnabled());
}

TEST_F(Dialogos, DegradadosYEscalado)
{
    QImage im(10, 200, QImage::Format_RGB32);
    // Red is in none of the gradients, so a pixel left unpainted stands out.
    im.fill(Qt::red);
    {
        // The inner block destroys the painter, which ends the painting before the pixels are
        // read.
        QPainter p(&im);
        // The same gradient is drawn at two heights. Row y must match row y + 100, which fails if
        // the shading is measured from the top of the image instead of the top of its rectangle.
        DibujarDegradado(p, QRect(0, 0, 10, 100), Qt::white, Qt::black);
        DibujarDegradado(p, QRect(0, 100, 10, 100), Qt::white, Qt::black);
        // Blue would show at row 0 if a rectangle without height painted anything, and the white
        // expected there would fail.
        DibujarDegradado(p, QRect(0, 0, 10, 0), Qt::blue, Qt::blue);   // no height: nothing
    }
    EXPECT_EQ(im.pixelColor(5, 0), QColor(Qt::white));
    // The last row is one step short of the end colour: row 99 of 100 leaves 255 × 1/100 = 2.55,
    // which rounds to 3.
    EXPECT_EQ(im.pixelColor(5, 99), QColor(3, 3, 3));
    for (int y = 0; y < 100; ++y)
        EXPECT_EQ(im.pixelColor(5, y), im.pixelColor(5, y + 100)) << y;

    // The splash's shading: the first two thirds of 402 pixels.
    QImage ancho(402, 4, QImage::Format_RGB32);
    ancho.fill(Qt::red);
    {
        QPainter p(&ancho);
        // Integer arithmetic gives 804 / 3 = 268, so the rectangle covers columns 0 to 267, and
        // column 268 is the first that must stay red.
        DibujarDegradadoVertical(p, QRect(0, 0, 402 * 2 / 3, 4), QColor(255, 255, 217), Qt::white);
    }
    EXPECT_EQ(ancho.pixelColor(0, 2), QColor(255, 255, 217));
    EXPECT_EQ(ancho.pixelColor(267, 2).red(), 255);
    EXPECT_EQ(ancho.pixelColor(268, 2), QColor(Qt::red));

    QPixmap p(400, 100);
    p.fill(Qt::green);
    // The given size is a box to fit into, with the proportions kept. The tighter side decides:
    // 400×100 is halved by its width to 200×50, and the tall picture below is halved by its height
    // to 50×200.
    EXPECT_EQ(EscalarImagen(p, 200, 200).size(), QSize(200, 50));
    QPixmap q(100, 400);
    q.fill(Qt::green);
    EXPECT_EQ(EscalarImagen(q, 200, 200).size(), QSize(50, 200));

    QWidget padre;
    padre.resize(300, 200);
    QWidget hijo(&padre);
    hijo.resize(100, 50);
    // The two flags choose the axes, horizontal first. Here x = (300 − 100) / 2 = 100 and y is
    // left at 0; with both set, y = (200 − 50) / 2 = 75.
    CentrarControl(&hijo, true, false);
    EXPECT_EQ(hijo.pos(), QPoint(100, 0));
    CentrarControl(&hijo, true, true);
    EXPECT_EQ(hijo.pos(), QPoint(100, 75));
    // A child wider than its parent would land at (300 − 400) / 2 = −50; the position is held at 0
    // so that its left edge stays visible.
    hijo.resize(400, 50);
    CentrarControl(&hijo, true, false);
    EXPECT_EQ(hijo.x(), 0);
}

TEST_F(Dialogos, LogoDeLosInformes)
{
    QPixmap foto(400, 100);
    foto.fill(Qt::darkBlue);
    // One row per case: the configuration passed in, then what the report picture must look like
    // afterwards. The last two fields count just when a picture is expected.
    struct Caso {
        const char* nombre;
        LogoConfiguracion logo;
        bool habilitado;
        bool conImagen;
        QSize tamano;
        bool estirar;
    };
    const Caso casos[] = {
        {"sin logo marcado", {foto, QSize(200, 200), false, false, true, true}, false, false, {}, false},
        {"sin imagen", {QPixmap(), QSize(200, 200), false, false, true, false}, true, false, {}, false},
        {"proporcional, más ancha", {foto, QSize(200, 200), true, false, true, false}, true, true, QSize(200, 50), true},
        {"tal cual", {foto, QSize(120, 80), false, true, false, false}, true, true, QSize(120, 80), true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ImagenInforme im;
        // The target starts with a picture, so the cases without a logo prove that an old picture
        // is removed and not merely left unset.
        im.imagen = foto;
        CargarLogoInforme(im, c.logo);
        EXPECT_EQ(im.habilitado, c.habilitado);
        EXPECT_EQ(!im.imagen.isNull(), c.conImagen);
        if (c.conImagen) {
            // In the proportional case the 400×100 picture in a 200×200 box becomes 200×50. In the
            // case taken as it is, the configured 120×80 is used although it does not match the
            // picture's proportions.
            EXPECT_EQ(im.tamano, c.tamano);
            EXPECT_EQ(im.estirar, c.estirar);
            EXPECT_FALSE(im.autoTamano);
            EXPECT_FALSE(im.marco);
        }
    }
}

// ---------------------------------------------------------------- small dialogs

TEST_F(Dialogos, SplashConVersionYProgreso)
{
    TFormSplash s;
    EXPECT_EQ(s.size(), QSize(402, 183));
    EXPECT_EQ(s.Label_abriendo->text(), QStringLiteral("Abriendo ..."));
    // The version is appended to the label's own text, so whatever the dialog puts there first has
    // to be kept.
    s.Label_version->setText(s.Label_version->text() + QStringLiteral(" 4.2.0.1"));
    s.Progreso(QStringLiteral("Conectando ..."));
    EXPECT_EQ(s.Label_abriendo->text(), QStringLiteral("Conectando ..."));
    EXPECT_FALSE(s.logo->pixmap().isNull());
    const QImage pintado = s.grab().toImage();
    // In the splash shading tested above, the two end colours differ in blue alone, 217 against
    // 255, so blue is the channel that tells shaded from plain. Column 40 lies within the first
    // 268, column 330 beyond them.
    EXPECT_LT(pintado.pixelColor(40, 178).blue(), 255);        // shaded left part
    EXPECT_EQ(pintado.pixelColor(330, 178), QColor(Qt::white));   // plain right third
}

TEST_F(Dialogos, SplashConElNombreEnteroJuntoAlLogo)
{
    // The title is a process-wide global that the splash takes up while it is being built. It is
    // put back straight after the constructor, before any check, so later tests see the old one.
    const QString antes = titulo_aplicacion;
    titulo_aplicacion = QStringLiteral("Korvanel Control de Presencia y Servicios");
    TFormSplash s;
    titulo_aplicacion = antes;
    EXPECT_EQ(s.Label1->text(), QStringLiteral("Korvanel Control de Presencia y Servicios"));
    // A label narrower than its text would cut the name off.
    EXPECT_GE(s.Label1->width(), s.Label1->fontMetrics().horizontalAdvance(s.Label1->text()));
    // Both labels have to lie fully inside the splash and clear of the logo, whatever width the
    // long title leads to.
    for (QLabel* l : {s.Label1, s.Label2}) {
        EXPECT_TRUE(s.rect().contains(l->geometry())) << l->objectName().toStdString();
        EXPECT_FALSE(l->geometry().intersects(s.logo->geometry())) << "the logo covers " << l->objectName().toStdString();
    }
    EXPECT_TRUE(s.rect().contains(s.logo->geometry()));
    // The height is pinned at 183 while the width is left open; the progress label must span
    // whatever width results.
    EXPECT_EQ(s.height(), 183);
    EXPECT_EQ(s.Label_abriendo->width(), s.width());
}

namespace prueba_estilo {
// How many pixels of the area differ clearly from white: text painted there.
int PixelesOscuros(const QImage& imagen, const QRect& zona)
{
    // QRect's bottom() and right() are the last row and column inside the area, hence the <= in
    // both loops. The area has to lie within the image, since pixel() is not valid outside it.
    int n = 0;
    for (int y = zona.top(); y <= zona.bottom(); ++y)
        for (int x = zona.left(); x <= zona.right(); ++x)
            if (qGray(imagen.pixel(x, y)) < 200)
                ++n;
    return n;
}
}  // namespace prueba_estilo

// On a real X server the splash is on the screen, with its text, as soon as
// Mostrar returns, and each progress text is there before the next step
// starts, without the event loop running in between.
TEST(SplashEnX11, CadaTextoPintadoAntesDelPaso)
{
    // Without an X server the body cannot judge what is on the screen, so the test is handed to
    // RepetirEnX11 and ends here.
    if (!prueba::EnX11()) {
        prueba::RepetirEnX11();
        return;
    }
    using prueba_estilo::PixelesOscuros;
    TFormSplash s;
    // Set before Mostrar, so that the first picture on the screen already has to carry this text.
    s.Label_abriendo->setText(QStringLiteral("Conectando ..."));
    s.Mostrar();
    // Grabbing makes no sense unless the window is exposed, so the test stops here. The handle is
    // tested first, as it is null until the native window exists.
    ASSERT_TRUE(s.windowHandle() && s.windowHandle()->isExposed());
    // Reads what the screen holds for this window. QWidget::grab() would make the widget paint
    // itself and so hide a paint that never took place.
    const auto pantalla = [&s] { return s.screen()->grabWindow(s.winId()).toImage(); };
    // The label's geometry is relative to the splash, so it can be used on the grabbed image as it
    // is; the size check below confirms that both use the same pixels.
    const QRect zona = s.Label_abriendo->geometry();
    const QImage primero = pantalla();
    ASSERT_EQ(primero.size(), s.size());
    EXPECT_GT(PixelesOscuros(primero, zona), 20) << "\"Conectando ...\" is not on the screen";
    EXPECT_GT(PixelesOscuros(primero, s.Label1->geometry()), 20) << "the product name is not on the screen";

    // No event processing may be added between this call and the next grab, or a paint that was
    // merely queued would pass as done.
    s.Progreso(QStringLiteral("Buscando interfaz ..."));
    const QImage segundo = pantalla();
    // Compares just the label's area, so a change elsewhere on the screen cannot satisfy the
    // check.
    EXPECT_NE(primero.copy(zona), segundo.copy(zona)) << "the new step's text is not on the screen";
    EXPECT_GT(PixelesOscuros(segundo, zona), 20);
}

TEST_F(Dialogos, AvisoSeAjustaASuTexto)
{
    TFormAviso aviso;
    // Setting the message also shows the window: nothing here calls show(), yet it must be visible
    // afterwards. 320×80 is the size that a short text gets.
    aviso.Setmens(QStringLiteral("Un momento"));
    EXPECT_EQ(aviso.size(), QSize(320, 80));
    EXPECT_TRUE(aviso.isVisible());
    EXPECT_EQ(aviso.mens(), QStringLiteral("Un momento"));
    // The long first line forces the width and the five lines force the height; the same window
    // must grow when its text is replaced.
    aviso.Setmens(QStringLiteral("Descargando las lecturas pendientes del servidor remoto de lectores, por favor espere\r\n"
                                 "Paso 2 de 5\r\nLector 12\r\nRegistros 300\r\nQuedan 4"));
    EXPECT_GT(aviso.width(), 320);
    EXPECT_GT(aviso.height(), 80);
    // The window keeps room beside the text in proportion to the label's left offset: with a label
    // at x = 10, the window would be 40 wider than the label.
    EXPECT_EQ(aviso.width(), aviso.mensaje->width() + 4 * aviso.mensaje->x());
}

TEST_F(Dialogos, PreguntaExigeRespuesta)
{
    TFormPregunta f;
    // With this set, an empty answer must keep the dialog from being accepted. The same dialog
    // then accepts once there is text, so the refusal does not block it for good.
    f.exigir = true;
    f.BOk->click();
    EXPECT_NE(f.result(), QDialog::Accepted);
    f.respuesta->setText(QStringLiteral("algo"));
    f.BOk->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);

    TFormPregunta g;
    g.BOk->click();   // without exigir an empty answer is fine
    EXPECT_EQ(g.result(), QDialog::Accepted);

    // A long message widens and heightens it.
    TFormPregunta h;
    // The lines are separated by a bare carriage return, which has to count as a line break.
    h.mensaje->setText(QStringLiteral("Una pregunta bastante larga para ver cómo crece la ventana\rsegunda línea\r"
                                      "tercera línea\rcuarta línea"));
    // Setting the label's text does not lay the dialog out again, so Ajustar must be called after
    // the text is in place.
    h.Ajustar();
    EXPECT_GT(h.mensaje->height(), 40);
    // The layout starts from a 40-pixel message in a 124-pixel dialog, and extra message height is
    // passed on one to one: a message of 70 gives 154. The answer box keeps 10 pixels below the
    // message.
    EXPECT_EQ(h.height(), 124 + h.mensaje->height() - 40);
    EXPECT_EQ(h.respuesta->y(), h.mensaje->y() + h.mensaje->height() + 10);
}

TEST_F(Dialogos, PreguntarDevuelveLoEscrito)
{
    auto& d = DialogosGuionados::instancia();
    bool oculto = false;
    // A script stands in for the user: it receives the dialog when it is run and returns its
    // result. It is used up by one dialog, which is why the second call below finds none. What the
    // test needs later is copied out here, while the dialog exists.
    d.guiones << [&oculto](QDialog& dlg) {
        auto* f = qobject_cast<TFormPregunta*>(&dlg);
        oculto = f->respuesta->echoMode() == QLineEdit::Password;
        // The caller's "previo" arrives already in capitals, so the conversion applies to the
        // initial value as well as to what is typed.
        EXPECT_EQ(f->respuesta->text(), QStringLiteral("PREVIO"));
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Título"));
        f->respuesta->clear();
        // Real key events are sent, because setText would bypass what the edit does with typed
        // characters. The field is cleared first, or the letters would join the previous text.
        QTest::keyClicks(f->respuesta, QStringLiteral("abc1"));
        return int(QDialog::Accepted);
    };
    QString r = QStringLiteral("previo");
    EXPECT_TRUE(Preguntar(QStringLiteral("Título"), QStringLiteral("Escriba:"), r, true, true));
    EXPECT_EQ(r, QStringLiteral("ABC1"));
    EXPECT_TRUE(oculto);
    EXPECT_EQ(d.dialogosEjecutados, QStringList{QStringLiteral("FormPregunta")});

    // On cancel the caller's variable is emptied, not left as it was, so code that needs the old
    // value has to keep its own copy.
    r = QStringLiteral("algo");
    EXPECT_FALSE(Preguntar(QStringLiteral("T"), QStringLiteral("M"), r, false, false));   // no script: cancelled
    EXPECT_TRUE(r.isEmpty());
}

TEST_F(Dialogos, ClaveOlvidadaConElRetoDelReloj)
{
    auto& d = DialogosGuionados::instancia();
    // The technicians' answer computed from the challenge the dialog shows.
    const auto responder = [](bool bien) {
        // The flag is captured by value: the script runs after responder has returned, when a
        // reference to its parameter would dangle.
        return [bien](QDialog& dlg) {
            auto* f = qobject_cast<TFormPregunta*>(&dlg);
            // The challenge is the run of digits that ends the message. Reading it from there lets
            // the test work at any time of day, but the message must keep the number last.
            const auto m = QRegularExpression(QStringLiteral("(\\d+)$")).match(f->mensaje->text());
            EXPECT_TRUE(m.hasMatch());
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Acceso protegido por clave"));
            EXPECT_EQ(f->respuesta->echoMode(), QLineEdit::Password);
            const int respuesta = RespuestaClaveOlvidada(m.captured(1).toInt());
            // The wrong answer misses by just one, so a near match has to be refused too.
            f->respuesta->setText(QString::number(bien ? respuesta : respuesta + 1));
            return int(QDialog::Accepted);
        };
    };
    d.guiones << responder(true);
    EXPECT_TRUE(ClaveOlvidada());
    EXPECT_TRUE(d.mensajes.isEmpty());

    d.guiones << responder(false);
    EXPECT_FALSE(ClaveOlvidada());
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("Clave RTC no válida."));
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Error);

    // Emptied so that the check after the cancelled call does not see the error from the wrong
    // answer.
    d.mensajes.clear();
    EXPECT_FALSE(ClaveOlvidada());   // cancelled: no message
    EXPECT_TRUE(d.mensajes.isEmpty());

    // Goes through all the inputs from 0 to 59. The challenge must have one to five digits and not
    // be zero, and the answer must fit in 16 bits, from 0 to 65535.
    for (int s = 0; s < 60; ++s) {
        const int reto = RetoClaveOlvidada(s);
        EXPECT_GE(reto, 1);
        EXPECT_LE(reto, 99999);
        EXPECT_GE(RespuestaClaveOlvidada(reto), 0);
        EXPECT_LE(RespuestaClaveOlvidada(reto), 0xFFFF);
    }
    // Guards against an answer that ignores the challenge, which would still pass the range
    // checks.
    EXPECT_NE(RespuestaClaveOlvidada(RetoClaveOlvidada(1)), RespuestaClaveOlvidada(RetoClaveOlvidada(2)));
}

TEST_F(Dialogos, VisorDeRegistros)
{
    TFormVerRegistros f;
    QStandardItemModel vacio(0, 3);
    // Without rows there is no current record, so the label shows a count and not a position.
    f.setDs(&vacio);
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("0 registros"));

    QStandardItemModel modelo(40, 2);
    // Setting a model puts the viewer on its first record. Positions are shown from 1 while model
    // rows count from 0, so row 2 below reads "3 de 40".
    f.setDs(&modelo);
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("1 de 40"));
    f.grid->setCurrentIndex(modelo.index(2, 0));
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("3 de 40"));
    // The button is looked up by object name, so renaming it makes findChild return null and this
    // line crash.
    f.findChild<QAbstractButton*>(QStringLiteral("nbLast"))->click();
    EXPECT_EQ(f.Label_pos->text(), QStringLiteral("40 de 40"));

    // The width is changed before the window is shown, so the centring has to follow the panel's
    // real width; the expected x uses the same integer division.
    f.resize(777, 400);
    f.show();
    EXPECT_EQ(f.BSalir->x(), (f.panel_fondo->contentsRect().width() - f.BSalir->width()) / 2);
    f.BAceptar->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(Dialogos, ObservacionesGuardaSuSitio)
{
    // A static path shared by all instances, which is how the second dialog finds what the first
    // one stored.
    TFormObservaciones::rutaIni = tmp.path() + QStringLiteral("/prueba.ini");
    {
        // The block destroys the first dialog before the second is built, so the size can reach
        // the second just through the ini file.
        TFormObservaciones f;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Observaciones"));
        f.resize(510, 333);
        f.move(40, 50);
        f.Memo1->setPlainText(QStringLiteral("nota"));
        f.BAceptar->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(LeerFichero(TFormObservaciones::rutaIni).contains(QStringLiteral("[FormObservaciones]")));
    TFormObservaciones g;
    EXPECT_EQ(g.size(), QSize(510, 333));
    // The static would otherwise still point into a directory that is deleted with this fixture.
    TFormObservaciones::rutaIni.clear();
}

// ---------------------------------------------------------------- support helpers

TEST(Soporte, TamanosComoLosImprimeElInforme)
{
    // The size picks one of two formats, and %n takes the number, with a point for thousands and a
    // comma for decimals. 1024 MB still prints in MB, while one byte over 1536 MB prints as 1,50
    // GB. 2000000 MB / 1024 = 1953.125, which rounds up to 1.953,13.
    const QList<QPair<quint64, QString>> casos{
        {8ull << 30, QStringLiteral("RAM total: 8,00 GB")},
        {512ull << 20, QStringLiteral("RAM total: 512,00 MB")},
        {1024ull << 20, QStringLiteral("RAM total: 1.024,00 MB")},
        {(1536ull << 20) + 1, QStringLiteral("RAM total: 1,50 GB")},
        {2000000ull << 20, QStringLiteral("RAM total: 1.953,13 GB")},
        {0, QStringLiteral("RAM total: 0,00 MB")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TextoTamano(QStringLiteral("RAM total: %n MB"), QStringLiteral("RAM total: %n GB"), c.first), c.second);
}

TEST_F(Dialogos, InformeDelSistema)
{
    // Default data describe a system without an interface and with the time change switched off,
    // which the lines checked below have to say.
    DatosInformeSistema d;
    QStringList l;
    InformeSistema(l, d);
    EXPECT_EQ(l.first(), QStringLiteral("---- Aplicación ----"));
    EXPECT_TRUE(l.contains(QStringLiteral("Interfaz: No")));
    EXPECT_TRUE(l.contains(QStringLiteral("¡DTS desactivado!")));
    // The libraries of this system, each with the file loaded; no library of another system.
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const QString& s) { return s.startsWith(QStringLiteral("libQt6Core: libQt6Core.so.6")); }))
        << l.join('\n').toStdString();
    EXPECT_TRUE(std::none_of(l.begin(), l.end(), [](const QString& s) { return s.contains(QStringLiteral(".dll")); }))
        << l.join('\n').toStdString();
    for (const char* seccion : {"---- Versiones ----", "---- SO ----", "---- Horario ----", "---- Hardware ----",
                                "---- Sesión ----"})
        EXPECT_TRUE(l.contains(QString::fromUtf8(seccion))) << seccion;
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const QString& s) { return s.startsWith(QStringLiteral("RAM total: ")); }));

    d.puertoInterfaz = QStringLiteral("COM3");
    // A forced port is marked with an asterisk after its name.
    d.forzarPuerto = true;
    d.cambiarUtc = true;
    d.inicioVerano = QStringLiteral("30/03/2025 02:00");
    d.finVerano = QStringLiteral("26/10/2025 03:00");
    d.zonaActual = QStringLiteral("Verano");
    InformeSistema(l, d);
    EXPECT_TRUE(l.contains(QStringLiteral("Interfaz: COM3*")));
    const int dts = int(l.indexOf(QStringLiteral("DTS activado.")));
    // indexOf gives −1 for a missing line, and the slice below would then compare the start of the
    // report, so the test stops here.
    ASSERT_GE(dts, 0);
    // The three lines must follow the heading directly and in this order; finding each one
    // somewhere in the report would not be enough.
    EXPECT_EQ(l.mid(dts + 1, 3), (QStringList{QStringLiteral("In -> Ve: 30/03/2025 02:00"),
                                              QStringLiteral("Ve -> In: 26/10/2025 03:00"), QStringLiteral("Ahora: Verano")}));
}

namespace prueba_estilo {

// "key : value" of a /proc file, read line by line with the C++ library.
std::string ValorProcDirecto(const char* fichero, const std::string& clave)
{
    // An independent reading to compare the helpers with. A file that cannot be opened yields no
    // lines, so it ends like an unknown key, with an empty string. For a key that occurs once per
    // processor, the first one counts.
    std::ifstream f(fichero);
    for (std::string linea; std::getline(f, linea);) {
        const auto dos = linea.find(':');
        if (dos == std::string::npos)
            continue;
        std::string k = linea.substr(0, dos);
        // /proc/cpuinfo pads its keys with tabs before the colon, so without this trimming "model
        // name" would not match. The cast is needed because isspace is undefined for negative char
        // values.
        while (!k.empty() && std::isspace(static_cast<unsigned char>(k.back())))
            k.pop_back();
        if (k == clave) {
            std::string v = linea.substr(dos + 1);
            // For a value made of blanks alone, find_first_not_of returns npos and erase removes
            // everything, leaving an empty string.
            v.erase(0, v.find_first_not_of(" \t"));
            return v;
        }
    }
    return {};
}

class InformeConBase : public prueba::ConBaseDatos {};

}  // namespace prueba_estilo

using prueba_estilo::InformeConBase;
using prueba_estilo::ValorProcDirecto;

// The facts come from the running system, the client library in use and the
// engine behind the open connection.
TEST_F(InformeConBase, DatosDelSistemaYDeFirebird)
{
    // stoull throws on an empty string; the leading zero turns a missing value into 0, which the
    // next line reports. Parsing stops at the blank before the unit, so "01024 kB" gives 1024.
    const quint64 kb = std::stoull("0" + ValorProcDirecto("/proc/meminfo", "MemTotal"));
    ASSERT_GT(kb, 0u) << "no /proc/meminfo";
    EstadoMemoria m;
    ObtenerMemoria(m);
    // /proc/meminfo counts in units of 1024 bytes. The total can be compared exactly, but free
    // memory changes between two readings, so it is just held within bounds.
    EXPECT_EQ(m.totalFisica, kb * 1024);
    EXPECT_GT(m.libreFisica, 0u);
    EXPECT_LE(m.libreFisica, m.totalFisica);

    QString cpu;
    NombreProcesador(cpu);
    const std::string modelo = ValorProcDirecto("/proc/cpuinfo", "model name");
    // Not every processor architecture lists a model name in /proc/cpuinfo, so the comparison is
    // made just where there is one; the clock speed below is treated alike.
    if (!modelo.empty()) {
        EXPECT_EQ(cpu.toStdString(), modelo);
    }
    QString velocidad;
    VelocidadProcesador(velocidad);
    if (!ValorProcDirecto("/proc/cpuinfo", "cpu MHz").empty()) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ MHz$")).match(velocidad).hasMatch()) << velocidad.toStdString();
    }

    // Accepts a plain number or a version string that starts with a platform prefix.
    const QRegularExpression version(QStringLiteral("^(\\d|LI-|WI-)"));
    const QString cliente = VersionClienteFirebird();
    EXPECT_TRUE(version.match(cliente).hasMatch()) << cliente.toStdString();
    QString motor;
    VersionMotor(motor);
    EXPECT_TRUE(version.match(motor).hasMatch()) << motor.toStdString();
    // The embedded engine comes with the client library: one Firebird version
    // (not the compatibility number the library also carries).
    EXPECT_EQ(cliente.section(QLatin1Char('.'), 0, 1), motor.section(QLatin1Char('.'), 0, 1));

    DatosInformeSistema d;
    QString ruta;
    // Fills in the path that the report needs, so there is no point in going on without it.
    ASSERT_TRUE(ComprobarClienteFirebird(ruta));
    d.rutaFirebird = ruta;
    QStringList l;
    InformeSistema(l, d);
    // Returns what follows the given start of the first matching line, so values can be compared
    // without their captions.
    const auto linea = [&l](const QString& inicio) {
        for (const QString& s : l)
            if (s.startsWith(inicio))
                return s.mid(inicio.size());
        // A marker instead of an empty string, so that a missing line differs from one that is
        // there without a value.
        return QStringLiteral("(falta)");
    };
    EXPECT_EQ(linea(QStringLiteral("Serv. FB: ")), motor);
    EXPECT_EQ(linea(QStringLiteral("Cli. FB: ")), cliente);
    EXPECT_NE(linea(QStringLiteral("RAM total: ")), QStringLiteral("0,00 MB"));
    // value(0) gives an empty string when the filter finds nothing, where indexing the list would
    // be out of range.
    EXPECT_EQ(l.filter(QStringLiteral("RAM total: ")).value(0),
              TextoTamano(QStringLiteral("RAM total: %n MB"), QStringLiteral("RAM total: %n GB"), kb * 1024));
    if (!modelo.empty()) {
        EXPECT_EQ(linea(QStringLiteral("Procesador: ")).toStdString(), modelo);
    }
    EXPECT_FALSE(linea(QStringLiteral("Velocidad: ")).isEmpty());

    // With the connection closed the engine line stays empty, never stale.
    ConexionPrincipal().close();
    // motor still holds the version read earlier, so an empty result proves that the call clears
    // its argument. The connection is closed last because the report above needs it open.
    VersionMotor(motor);
    EXPECT_TRUE(motor.isEmpty());
}

TEST_F(Dialogos, SolicitudDeInformacion)
{
    auto& d = DialogosGuionados::instancia();
    d.guiones << [](QDialog& dlg) {
        auto* f = qobject_cast<TFormDatosContacto*>(&dlg);
        f->Edit_empresa->setText(QStringLiteral("Vigilancia Norte"));
        f->Edit_nombre->setText(QStringLiteral("Ana"));
        f->Edit_telefono->setText(QStringLiteral("600 000 000"));
        // The trailing blanks and empty lines must be gone from the result, and the single line
        // feed inside must become CR LF, as in the rest of the text.
        f->Observaciones->setPlainText(QStringLiteral("línea 1\nlínea 2  \n\n"));
        return int(QDialog::Accepted);
    };
    QString t;
    TextoSolicitudInformacion(QStringLiteral("Solicitud"), t);
    const QString raya(20, QLatin1Char('-'));
    EXPECT_EQ(t, QStringLiteral("Empresa: Vigilancia Norte\r\nContacto: Ana\r\nTeléfono: 600 000 000\r\n") + raya +
                     QStringLiteral("\r\nObservaciones:\r\nlínea 1\r\nlínea 2\r\n") + raya + QStringLiteral("\r\n"));
    // The one script has been used, so this dialog is cancelled; t still holds the first request
    // and has to come back empty.
    TextoSolicitudInformacion(QStringLiteral("Solicitud"), t);   // cancelled
    EXPECT_TRUE(t.isEmpty());
}

TEST(Soporte, PuertosOrdenadosPorNumero)
{
    // As text, COM10 would sort before COM2; the number decides here. Names also come back in
    // capitals, so "com2" returns as "COM2".
    EXPECT_EQ(OrdenarPuertosCOM({QStringLiteral("COM10"), QStringLiteral("com2"), QStringLiteral("COM1")}),
              (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM10")}));
    EXPECT_TRUE(OrdenarPuertosCOM({}).isEmpty());
}

TEST(Soporte, FicherosYLineas)
{
    QTemporaryDir tmp;
    const QString base = tmp.path();
    // mkpath creates the missing parent too, so one call makes both levels.
    QDir().mkpath(base + QStringLiteral("/sub/Otra"));
    // ASSERT_TRUE needs a function returning void and leaves just this lambda, not the test. The
    // file is closed when the lambda ends, so its data are on disk before the searches read them.
    const auto escribir = [](const QString& ruta, const QByteArray& datos) {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(datos);
    };
    escribir(base + QStringLiteral("/a.PDF"), "uno\r\ndos\r\n");
    escribir(base + QStringLiteral("/sub/b.pdf"), "");
    escribir(base + QStringLiteral("/sub/Otra/C.pdf"), "x");
    escribir(base + QStringLiteral("/nota.txt"), "x");

    QStringList l;
    // The masks are trimmed and matched without regard to case. File names come back in lower
    // case, but folder names keep theirs, as "Otra" shows. With an empty prefix, files in the base
    // folder have no leading slash and those below it do.
    BuscarFicheros(base, QStringLiteral(" *.PDF ; *.zip"), l, QString(), true);
    EXPECT_EQ(l, (QStringList{QStringLiteral("a.pdf"), QStringLiteral("/sub/b.pdf"), QStringLiteral("/sub/Otra/c.pdf")}));
    l.clear();
    // The prefix is joined with a slash, and with the last argument false the two files in
    // subfolders are left out.
    BuscarFicheros(base, QStringLiteral("*.pdf"), l, QStringLiteral("pre"), false);
    EXPECT_EQ(l, QStringList{QStringLiteral("pre/a.pdf")});

    // What follows the last line break counts as a line, even when empty: two breaks give 3. An
    // empty file and a missing one both give 0.
    EXPECT_EQ(ContarLineas(base + QStringLiteral("/a.PDF")), 3);
    EXPECT_EQ(ContarLineas(base + QStringLiteral("/sub/b.pdf")), 0);
    EXPECT_EQ(ContarLineas(base + QStringLiteral("/no.txt")), 0);
    // "uno" and "dos" with their CR LF take 5 bytes each.
    EXPECT_EQ(TamanoFichero(base + QStringLiteral("/a.PDF")), 10);
    EXPECT_EQ(TamanoFichero(base + QStringLiteral("/no.txt")), 0);

    const QString nota = base + QStringLiteral("/nota.txt");
    PonerSoloLectura(nota);
    // A new QFileInfo is made for each check, since an existing one may keep the permissions it
    // has cached.
    EXPECT_FALSE(QFileInfo(nota).permissions() & QFileDevice::WriteOwner);
    QuitarSoloLectura(nota);
    EXPECT_TRUE(QFileInfo(nota).permissions() & QFileDevice::WriteOwner);

    QPlainTextEdit memo;
    memo.setPlainText(QStringLiteral("a\nb\nc\nd"));
    // Lines count from 0, so 2 is the third line, "c", and the cursor must stand at its start.
    IrALineaMemo(&memo, 2);
    EXPECT_EQ(memo.textCursor().blockNumber(), 2);
    EXPECT_EQ(memo.textCursor().positionInBlock(), 0);
}

#include "test_estilo_dialogos.moc"
