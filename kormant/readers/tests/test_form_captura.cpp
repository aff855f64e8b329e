// The capture window driven offscreen through its controls' names, against a
// simulated reader on the interface's port.
#include "kormant/readers/avisos_captura.h"
#include "kormant/readers/captura.h"
#include "kormant/readers/form_captura.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/dialogos.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
// The value is both the first reading's time and the start from which the trees' two days follow.
const quint32 ventana_kBase = 1500000000u;   // 14/07/2017 02:40 GMT

// Builds n readings half an hour apart, with second values running up from 100. Sixty of them end
// 59 x 1800 = 106200 s after the first, at 08:10 GMT on the next day, so that a capture of 60
// covers two calendar days.
QByteArray ventana_registrosOrva(int n)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += prueba::RegistroOrva(ventana_kBase + quint32(i) * 1800, quint32(100 + i));
    return r;
}

// Looks a child up by both its type and its object name, so a control renamed or given another
// class in the form counts as not found. A miss records a failure with the name but returns null
// to the caller, because gtest's ASSERT cannot be used in a function that returns a value.
template <typename T>
T* ventana_control(QWidget& w, const char* nombre)
{
    T* c = w.findChild<T*>(QLatin1String(nombre));
    EXPECT_NE(c, nullptr) << nombre;
    return c;
}
// Every shown item of the tree is whole: the width its text gets holds the
// text (the tree would elide it otherwise) and the item ends in the view.
void ventana_arbolCabe(QTreeWidget* arbol)
{
    QCoreApplication::processEvents();   // the tree widens once its texts are set
    const QFontMetrics fm(arbol->font());
    // Qt's item views leave the focus frame margin plus one pixel on each side of an item's text,
    // so twice this amount comes off the item's width before it is compared with the text.
    const int margen = arbol->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, arbol) + 1;
    int vistos = 0;
    for (QTreeWidgetItemIterator it(arbol); *it; ++it) {
        // An item under a collapsed parent has an empty rectangle and is skipped, as only what the
        // view lays out can be cut.
        const QRect r = arbol->visualItemRect(*it);
        if (r.isEmpty())
            continue;
        ++vistos;
        const QString texto = (*it)->text(0);
        EXPECT_GE(r.width() - 2 * margen, fm.horizontalAdvance(texto)) << arbol->objectName().toStdString() << ": " << texto.toStdString();
        EXPECT_LE(r.right(), arbol->viewport()->width()) << arbol->objectName().toStdString() << ": " << texto.toStdString();
    }
    // With no item laid out, the loop above would pass without having checked anything.
    EXPECT_GT(vistos, 0) << arbol->objectName().toStdString();
}
}  // namespace

// Each test starts with a simulated reader reachable on port 7, its clock set to the present, and
// the serial link closed, so the window has to open the link itself. Tests put their own memory
// image in the reader before they press "Capturar".
class VentanaCaptura : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        CerrarSerie();
        // Has to be the number given to ConectarEnlace, since the window finds the interface
        // through this setting.
        instalacion.PortNum = 7;
        lector_.ponerRom(prueba::RomValida(0x04, 0xBEEF));
        lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
    }
    LectorSimulado lector_;
};

TEST_F(VentanaCaptura, CapturaConResumenes)
{
    CabeceraSerie c;
    c.numero = 12;
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, ventana_registrosOrva(60), 8));   // 60 readings over two days
    // The answer is queued before the click, because the question about emptying the reader comes
    // up while the click is still being handled.
    dialogos().respuestas = {RespuestaMensaje::No};
    TFormCaptura f;
    f.show();
    auto* capturar = ventana_control<QPushButton>(f, "BCapturar");
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_info")->text(), "Conecte el lector y pulse \"Capturar\"");
    for (const char* boton : {"BUDP", "BLectores"})
        EXPECT_TRUE(ventana_control<QPushButton>(f, boton)->isEnabled()) << boton;
    // The click returns once the capture has ended, so the results are checked straight after it
    // without waiting. The capture leaves the last reading as the current row, hence "60 de 60"
    // below.
    capturar->click();

    EXPECT_EQ(ventana_control<QLabel>(f, "Label_info")->text(), "Captura finalizada.\nConecte el lector y pulse \"Capturar\"");
    EXPECT_TRUE(capturar->isEnabled());
    EXPECT_FALSE(ventana_control<QPushButton>(f, "BDetener")->isEnabled());
    EXPECT_EQ(ventana_control<QTableView>(f, "gridcaptura")->model()->rowCount(), 60);
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_registro")->text(), "lectura 60 de 60");
    ventana_control<QPushButton>(f, "BFirst")->click();
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_registro")->text(), "lectura 1 de 60");
    // With one reader "Lector" navigation keeps the current row.
    ventana_control<QPushButton>(f, "BLect_sig")->click();
    EXPECT_EQ(ventana_control<QLabel>(f, "Label_registro")->text(), "lectura 1 de 60");

    auto* lectores = ventana_control<QTreeWidget>(f, "arbol_lectores_cap");
    ASSERT_EQ(lectores->topLevelItemCount(), 1);
    EXPECT_TRUE(lectores->topLevelItem(0)->text(0).startsWith("12 - Lector 12 (60 lecturas)"));
    // One child for each day: 60 readings every 30 minutes cover 29.5 hours from 02:40, which
    // crosses midnight once.
    EXPECT_EQ(lectores->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(ventana_control<QTreeWidget>(f, "arbol_dias_cap")->topLevelItemCount(), 2);
    // NodoLector gives the caption of a node of the reader tree by its position, so a node added
    // or moved in that tree shifts the indexes used here.
    EXPECT_EQ(f.NodoLector(1), "Lector");
    EXPECT_EQ(f.NodoLector(2), "Número: 12");
    EXPECT_EQ(f.NodoLector(4), "lecturas: 60");
    EXPECT_EQ(f.NodoLector(17), "Nº serie: A7B2");
    EXPECT_EQ(f.NodoLector(18), "Chk: 0");
    EXPECT_EQ(f.NodoLector(22), "CCID: No tiene");
    ventana_arbolCabe(ventana_control<QTreeWidget>(f, "arbol_lector"));
    for (const char* arbol : {"arbol_lectores_cap", "arbol_dias_cap"}) {
        // The two summary trees sit on tab pages, and the page has to be the current one for its
        // tree to be laid out at its real size before it is measured.
        ventana_control<QTabWidget>(f, "paginas_cap")->setCurrentWidget(ventana_control<QTreeWidget>(f, arbol)->parentWidget());
        ventana_arbolCabe(ventana_control<QTreeWidget>(f, arbol));
    }
    EXPECT_TRUE(mostrado("Toda la información ha sido capturada y almacenada.\r\n¿Desea vaciar la información del lector?"));
    EXPECT_TRUE(mostrado("Se han dado de alta automática los siguientes lectores:\r\r\nLector 12"));
    EXPECT_TRUE(sesion(f.motor().capid()).success);
    f.close();
}

// The reader tree shows its captions whole from the start.
TEST_F(VentanaCaptura, ArbolDelLectorConSusTitulosEnteros)
{
    TFormCaptura f;
    f.show();
    auto* arbol = ventana_control<QTreeWidget>(f, "arbol_lector");
    EXPECT_EQ(arbol->topLevelItem(0)->text(0), "Información de la captura");
    ventana_arbolCabe(arbol);
    f.close();
}

// A notice keeps the lines its text breaks into, and no more.
TEST(AvisosCaptura, LasLineasDelTextoSinCortesDeMas)
{
    // The text has five lines as written, one of them blank. The expected count is later taken
    // from the label itself, so breaks that TextoEnLineas adds are counted too.
    const QString texto = TextoEnLineas(QStringLiteral("Debe sustituir la pila de los siguientes lectores:\r\n12 - Lector de la entrada principal del edificio norte\r\n"
                                                       "7 - Lector 7\r\n\r\nUn nivel bajo de la pila puede producir errores de lectura."));
    TFormPilaBaja pila;
    pila.mens->setText(texto);
    // The notice is sized after its text is set and before it is shown; the events handled after
    // show let the layout settle before anything is measured.
    pila.AjustarAlTexto();
    pila.show();
    QCoreApplication::processEvents();
    TFormAvisoErrorCaptura aviso;
    aviso.texto_error->setText(texto + QStringLiteral("\n\n") + TextoEnLineas(QStringLiteral("Los valores de cabecera de los siguientes lectores son incorrectos:\r\n3")));
    aviso.AjustarAlTexto();
    aviso.show();
    QCoreApplication::processEvents();
    for (QLabel* l : {pila.mens, aviso.texto_error}) {
        const int lineas = int(l->text().count(QLatin1Char('\n'))) + 1;
        // At this width no line can wrap, so this is the height of the text with its own line
        // breaks alone. The same height at the label's real width proves that the label adds none.
        const int sinLimite = l->heightForWidth(100000);
        EXPECT_EQ(l->heightForWidth(l->width()), sinLimite) << "a line wraps: " << l->text().toStdString();
        EXPECT_GE(l->height(), sinLimite);
        EXPECT_GE(sinLimite, lineas * l->fontMetrics().height());
        // Together with the check above this brackets the height: a label of 5 lines must be at
        // least 5 font heights and less than 6 line spacings, so an extra blank line would show.
        EXPECT_LT(sinLimite, (lineas + 1) * l->fontMetrics().lineSpacing());
        EXPECT_LE(l->width(), l->window()->width());
    }
    EXPECT_GE(pila.width(), 420);
}

TEST_F(VentanaCaptura, PararDetieneLaCaptura)
{
    CabeceraSerie c;
    // 3000 readings keep the capture going long enough for the timer below to catch it in the
    // middle.
    lector_.ponerMemoria(prueba::ImagenLectorSerie(c, ventana_registrosOrva(3000), 8));
    TFormCaptura f;
    f.show();
    auto* info = ventana_control<QLabel>(f, "Label_info");
    auto* parar = ventana_control<QPushButton>(f, "BDetener");
    QTimer vigia;
    bool pulsado = false;
    // The click on "Capturar" does not return until the capture ends, so "Detener" is pressed from
    // a timer that fires while the capture handles events. It waits for the stage that processes
    // readings and for the button to be enabled, and pulsado limits it to one press.
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (!pulsado && info->text().startsWith("Procesando lecturas") && parar->isEnabled()) {
            pulsado = true;
            parar->click();
        }
    });
    vigia.start(1);
    ventana_control<QPushButton>(f, "BCapturar")->click();
    vigia.stop();
    // If the capture had finished before the timer saw that stage, the checks below would say
    // nothing about stopping.
    ASSERT_TRUE(pulsado);
    EXPECT_EQ(info->text(), "Detenido por el usuario.");
    EXPECT_TRUE(mostrado("Captura detenida."));
    const Sesion s = sesion(f.motor().capid());
    EXPECT_FALSE(s.success);
    EXPECT_LT(s.readcount, 3000);
    EXPECT_TRUE(ventana_control<QPushButton>(f, "BCapturar")->isEnabled());
    EXPECT_FALSE(parar->isEnabled());
    // A stopped capture must not offer to empty the reader, which still holds readings not yet
    // stored. The texts are joined because the question is only part of a longer message.
    EXPECT_FALSE(textos().join("|").contains("¿Desea vaciar"));
}

// Files handed to the window are captured when it is shown.
TEST_F(VentanaCaptura, FicherosAlMostrarse)
{
    CabeceraSerie c;
    c.numero = 8;
    QFile fichero(Configuracion().DirectorioGSM + "/uno.kor");
    ASSERT_TRUE(fichero.open(QIODevice::WriteOnly));
    const auto rom = prueba::RomValida(0x24, 0x88);
    // The file is the 8 ROM bytes followed by the memory image. The last argument is the image's
    // size: a 50 byte header plus 7 readings of 8 bytes, 50 + 56 = 106.
    fichero.write(QByteArray(reinterpret_cast<const char*>(rom.data()), 8) + prueba::ImagenLectorSerie(c, ventana_registrosOrva(7), 8, 50 + 56));
    fichero.close();
    TFormCaptura f;
    f.ficherosacapturar = {"uno.kor"};
    f.lecturasacapturar = 7;
    f.show();
    // The capture runs from the event loop once the window is shown, so events are handled until
    // the file loses its ".kor" name. The limit of 50 rounds keeps a capture that never starts
    // from hanging the test.
    for (int i = 0; i < 50 && QFile::exists(fichero.fileName()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The captured file is kept under the ".tmp" name, which takes it out of the pending ones: the
    // "GSM" button counts 0 below.
    EXPECT_TRUE(QFile::exists(Configuracion().DirectorioGSM + "/uno.tmp"));
    EXPECT_TRUE(f.ficherosacapturar.isEmpty());
    EXPECT_EQ(ventana_control<QTableView>(f, "gridcaptura")->model()->rowCount(), 7);
    EXPECT_EQ(sesion(f.motor().capid()).ctype, "G");
    EXPECT_EQ(ventana_control<QPushButton>(f, "BGSM")->text(), "GSM (0)");
}
