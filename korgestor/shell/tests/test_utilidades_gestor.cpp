// KorGestor's variants of the shared helpers: durations, day names, enabling
// controls, the folder probe, the HTML table and the printed text list (to a
// PDF read back with pdftotext).
#include "korgestor/shell/tests/base_gestor_prueba.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "shared/conjuntos_datos.h"
#include "shared/imprimir_texto.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>

namespace gestor {
namespace {

// formato_hhmm takes a fraction of a day, so 1.0 is 24 hours and 1.5 hours is 1.5 / 24 = 0.0625.
TEST(UtilidadesGestor, DuracionesEnHorasYMinutos)
{
    // The value is rounded to whole minutes before it is split. 59.99 minutes become 60 and then
    // 1h 00m, never 0h 60m; 1505 minutes give 25h 05m.
    const struct {
        double dias;
        const char* texto;
    } casos[] = {
        {0.0625, "1h 30m"},                        // 1.5 hours
        {59.99 / 1440, "1h 00m"},                  // 60 minutes carry into the hour
        {0, "0h 00m"},
        {(25 * 60 + 5) / 1440.0, "25h 05m"},       // no padding of the hours, none lost past a day
        {-0.0625, "-1h -30m"},                     // each part with its own sign
        {(10 + 20 / 60.0) / 1440, "0h 10m"},       // 10 min 20 s rounds down
        {(10 + 40 / 60.0) / 1440, "0h 11m"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(formato_hhmm(c.dias), QString::fromUtf8(c.texto)) << c.dias;
}

// Days count from 1, Monday, to 7, Sunday. The names come from tables shared by the process, so
// each check depends on the last language call before it.
TEST(UtilidadesGestor, NombresDeDias)
{
    NombresFechaEspanol();
    EXPECT_EQ(AbrevDiaSemana(6), QStringLiteral("sa"));
    EXPECT_EQ(AbrevDiaSemana(1), QStringLiteral("lu"));
    EXPECT_EQ(NombreDiaSemanaGestor(3), QStringLiteral("Miércoles")) << "accents kept, first letter upper case";
    EXPECT_EQ(NombreDiaSemanaGestor(7), QStringLiteral("Domingo"));
    EXPECT_EQ(NombreDiaCorto(2), QStringLiteral("Mar"));
    // Outside 1 to 7 the result is an empty text, not an error or a wrap to another day.
    EXPECT_TRUE(NombreDiaSemanaGestor(0).isEmpty());
    EXPECT_TRUE(NombreDiaSemanaGestor(8).isEmpty());
    EXPECT_TRUE(AbrevDiaSemana(8).isEmpty());
    // Portuguese numbers its weekdays from Sunday, so Monday, day 1 here, is abbreviated as the
    // second one.
    NombresFechaPortugues();
    EXPECT_EQ(NombreDiaCorto(1), QStringLiteral("2ªf"));
    EXPECT_EQ(NombreDiaSemanaGestor(6), QStringLiteral("Sábado"));
    // Puts Spanish back, since the change would otherwise reach the tests that run later in the
    // same process.
    NombresFechaEspanol();

    // Only the first letter changes; the capitals in the rest are left alone.
    EXPECT_EQ(PrimeraMayusculaGestor(QStringLiteral("servicio NOCTURNO")), QStringLiteral("Servicio NOCTURNO"));
    EXPECT_EQ(PrimeraMayusculaGestor(QString()), QString());
    // Neighbouring separators count one by one: "a;b;;c" has 3.
    EXPECT_EQ(ContarCaracter(QLatin1Char(';'), QStringLiteral("a;b;;c")), 3);
    EXPECT_EQ(ContarCaracter(QLatin1Char(';'), QString()), 0);
}

TEST(UtilidadesGestor, HabilitarControlesSoloHijosDirectos)
{
    QWidget panel;
    auto* etiqueta = new QLabel(QStringLiteral("Cliente"), &panel);
    auto* salir = new QPushButton(QStringLiteral("Salir"), &panel);
    salir->setObjectName(QStringLiteral("BSalir"));
    auto* aceptar = new QPushButton(QStringLiteral("Aceptar"), &panel);
    aceptar->setObjectName(QStringLiteral("BOk"));
    auto* marco = new QFrame(&panel);
    // Inside a disabled frame isEnabled() is false for the children too, whoever disabled them.
    // The test therefore looks at WA_ForceDisabled, which Qt sets on a widget that was itself
    // disabled.
    auto* dentro = new QCheckBox(marco);
    auto* etiquetaDentro = new QLabel(marco);

    // The list mixes kinds of names, split by semicolons: TLabel spares the labels by class and
    // BSalir spares one button by object name.
    HabilitarControlesGestor(&panel, false, QStringLiteral("TLabel;BSalir"));
    EXPECT_TRUE(etiqueta->isEnabled());
    EXPECT_TRUE(salir->isEnabled());
    EXPECT_FALSE(aceptar->isEnabled());
    EXPECT_FALSE(marco->isEnabled());
    // The nested container is not entered: its children keep their own flag.
    EXPECT_FALSE(dentro->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_FALSE(etiquetaDentro->testAttribute(Qt::WA_ForceDisabled));

    // With the panel's direct children enabled again, the check box inside the frame follows by
    // itself, because it never had a disabled flag of its own.
    HabilitarControlesGestor(&panel, true, QString());
    EXPECT_TRUE(aceptar->isEnabled());
    EXPECT_TRUE(dentro->isEnabled());

    QWidget padre;
    padre.resize(300, 100);
    auto* b = new QPushButton(&padre);
    b->setGeometry(5, 40, 100, 20);
    // Only the horizontal position moves: (300 - 100) / 2 = 100, while y stays at 40. A null
    // control is accepted and ignored.
    CentrarControl(b);
    EXPECT_EQ(b->pos(), QPoint(100, 40));
    CentrarControl(nullptr);
}

TEST(UtilidadesGestor, ProbarAccesoCarpetaNoTocaFicherosDelUsuario)
{
    QTemporaryDir tmp;
    // Files that are already in the folder under these names must come through the probe with the
    // same content.
    for (const char* n : {"prueba.txt", "prueba.kor"}) {
        QFile f(tmp.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("datos del usuario");
    }
    // Starts with a text so that finding it empty proves that a successful probe clears it.
    QString mensaje = QStringLiteral("x");
    EXPECT_EQ(ProbarAccesoCarpeta(tmp.path(), mensaje), 0);
    EXPECT_TRUE(mensaje.isEmpty());
    // The exact listing also shows that the probe leaves no file of its own behind. QDir sorts by
    // name, so "kor" comes before "txt".
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files), (QStringList{QStringLiteral("prueba.kor"), QStringLiteral("prueba.txt")}));
    for (const char* n : {"prueba.txt", "prueba.kor"}) {
        QFile f(tmp.filePath(QString::fromLatin1(n)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("datos del usuario"));
    }

    EXPECT_EQ(ProbarAccesoCarpeta(tmp.filePath(QStringLiteral("no-existe")), mensaje), -1);
    EXPECT_EQ(mensaje, QStringLiteral("No existe la ruta."));
    EXPECT_EQ(ProbarAccesoCarpeta(tmp.filePath(QStringLiteral("prueba.txt")), mensaje), -1) << "a file is no folder";
}

// The same two columns are exported twice, first with no rows and then with two.
TEST(UtilidadesGestor, ExportarHTMLConYSinFilas)
{
    QTemporaryDir tmp;
    TConjuntoMemoria c;
    c.campos.append({QStringLiteral("Población"), QMetaType(QMetaType::QString), 60});
    c.campos.append({QStringLiteral("Teléfono"), QMetaType(QMetaType::QString), 20});
    c.crear();
    const QString vacio = tmp.filePath(QStringLiteral("vacio.html"));
    ASSERT_TRUE(ExportarHTMLGestor(c, vacio));
    QFile f(vacio);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    // The title is the file name without its folder, and the lines end in CR LF.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                                               "<TITLE>vacio.html</TITLE>")));
    EXPECT_TRUE(html.contains(QStringLiteral("color=\"#FFFFFF\">Población</font>"))) << "labels as they stand";
    // Only data cells open with this tag, so its absence means that the empty table holds just the
    // header.
    EXPECT_FALSE(html.contains(QStringLiteral("<TD bgcolor")));
    // trimmed() drops the line end after the closing tag.
    EXPECT_TRUE(html.trimmed().endsWith(QStringLiteral("</table>")));

    c.crear();
    c.filas.append({QStringLiteral("Vigo"), QStringLiteral("986000000")});
    c.filas.append({QStringLiteral("Lugo"), QStringLiteral("982000000")});
    const QString lleno = tmp.filePath(QStringLiteral("lleno.html"));
    ASSERT_TRUE(ExportarHTMLGestor(c, lleno));
    QFile g(lleno);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    const QString h = QString::fromUtf8(g.readAll());
    // Rows keep the dataset's order and alternate two background colours. If Vigo were missing,
    // indexOf would give -1 and this comparison would still pass, so the check below asks for a
    // real position.
    EXPECT_LT(h.indexOf(QStringLiteral("<TD bgcolor=\"#EBFAC0\"><font face=\"Verdana, sans-serif\" size=\"1\" color=\"#000000\">Vigo")),
              h.indexOf(QStringLiteral("<TD bgcolor=\"#FFF7D6\"><font face=\"Verdana, sans-serif\" size=\"1\" color=\"#000000\">Lugo")));
    EXPECT_GE(h.indexOf(QStringLiteral("#EBFAC0\"><font face=\"Verdana, sans-serif\" size=\"1\" color=\"#000000\">Vigo")), 0);
}

// HayImpresorasInstaladas is a replaceable global function. The fixture copies it when it is
// built, before the test body changes it, and puts it back even when an assertion ends the test
// early.
class ImprimirTextoGestor : public BaseGestor {
protected:
    void TearDown() override
    {
        HayImpresorasInstaladas = antes_;
        BaseGestor::TearDown();
    }
    std::function<bool()> antes_ = HayImpresorasInstaladas;
};

TEST_F(ImprimirTextoGestor, PaginasConCabeceraYPie)
{
    const QString ruta = crearBase(kKormantGestor, QStringLiteral("kormant.fdb"));
    instalacion.tipodatos = kKormantGestor;
    QString error;
    ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
    auto& d = DialogosGuionados::instancia();

    // Without printers the operator gets the message and the print dialog is never run.
    HayImpresorasInstaladas = [] { return false; };
    ImprimirTexto(QStringLiteral("Resumen"), {QStringLiteral("una")});
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("There are no printers installed."));
    EXPECT_TRUE(d.dialogosEjecutados.isEmpty());

    // Claims there is a printer, so the rest works on a machine that has none.
    HayImpresorasInstaladas = [] { return true; };
    ImprimirTexto(QStringLiteral("Resumen"), {});
    EXPECT_TRUE(d.dialogosEjecutados.isEmpty()) << "no lines, no dialog";
    ImprimirTexto(QStringLiteral("Resumen"), {QStringLiteral("una")});   // cancelled dialog
    // The list of dialogs run has not been cleared since the start, so 1 also confirms that the
    // two earlier calls opened none.
    EXPECT_EQ(d.dialogosEjecutados.size(), 1);

    const QString pdf = tmp_.filePath(QStringLiteral("resumen.pdf"));
    // The script turns the dialog's own printer to a PDF file and accepts, so ImprimirTexto prints
    // there without knowing it.
    d.guiones << [pdf](QDialog& dlg) {
        QPrinter* p = static_cast<QPrintDialog&>(dlg).printer();
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    };
    QStringList lineas;
    // 150 lines are more than one page holds, which forces the page breaks checked below.
    for (int i = 1; i <= 150; ++i)
        lineas << QStringLiteral("Línea de resumen %1").arg(i);
    ImprimirTexto(QStringLiteral("Resumen del servicio 12"), lineas);
    QProcess p;
    // "-layout" keeps the text placed as on the page, and the final "-" sends it to standard
    // output. The tool must be installed: if it cannot start, the wait returns false and the test
    // stops.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    // pdftotext ends each page with a form feed. Splitting there leaves an empty piece after the
    // last one, which is skipped.
    const QStringList paginas = texto.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_GE(paginas.size(), 2) << texto.toStdString();
    // Header, title, mark line and page number must be on each page with text. Pages are numbered
    // from 1, so index 0 looks for "Pag. 1".
    for (int n = 0; n < paginas.size(); ++n) {
        const QString& pg = paginas.at(n);
        if (pg.trimmed().isEmpty())
            continue;
        EXPECT_TRUE(pg.contains(QStringLiteral("Velunor"))) << n;
        EXPECT_TRUE(pg.contains(QStringLiteral("Resumen del servicio 12"))) << n;
        EXPECT_TRUE(pg.contains(kLineaMarcaGestor)) << n;
        EXPECT_TRUE(pg.contains(QStringLiteral("Pag. %1").arg(n + 1))) << n;
    }
    // The character after the 1 matters: without it "Línea de resumen 10" or 150 would match too.
    EXPECT_TRUE(paginas.first().contains(QStringLiteral("Línea de resumen 1\n")) ||
                paginas.first().contains(QStringLiteral("Línea de resumen 1 ")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Línea de resumen 150")));
    // Each line once: nothing lost or doubled at a page break.
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(texto.count(QRegularExpression(QStringLiteral("Línea de resumen %1\\b").arg(i))), 1) << i;
}

}  // namespace
}  // namespace gestor

namespace gestor {
namespace {

// Adds nothing to BaseGestor; it gives the language tests a suite name of their own.
class IdiomaGestor : public BaseGestor {};

TEST_F(IdiomaGestor, IdiomaDeLaInstalacion)
{
    // Both globals are saved here and put back at the end, since other tests in the process read
    // them.
    const QString idiomaAntes = idioma;
    const QString aplicacionAntes = dir_aplicacion;
    // The slash is needed because file names are appended straight to dir_aplicacion.
    dir_aplicacion = tmp_.path() + QLatin1Char('/');
    instalacion.tipodatos = kKorsecGestor;
    // 1036 gives "ing" just as 2057 does. It comes last, so the loop leaves the language at "ing".
    const struct {
        unsigned lcid;
        const char* idioma;
    } casos[] = {{2070, "por"}, {3082, "esp"}, {2057, "ing"}, {1036, "ing"}};
    for (const auto& c : casos) {
        EstablecerIdioma(c.lcid);
        EXPECT_EQ(idioma, QString::fromLatin1(c.idioma)) << c.lcid;
    }
    // The installation ini of the edition chooses, even with the program's own ini present.
    {
        // The inner block closes the file, so its content is on disk before CargarIdioma reads it.
        QFile f(dir_aplicacion + QStringLiteral("korsec.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[config]\r\nlabel_idioma_caption=2070\r\n");
    }
    // The language was "ing" until now, so "por" can only come from the 2070 in the ini.
    CargarIdioma();
    EXPECT_EQ(idioma, QStringLiteral("por"));
    EstablecerIdioma(3082);
    dir_aplicacion = aplicacionAntes;
    idioma = idiomaAntes;
}

}  // namespace
}  // namespace gestor
