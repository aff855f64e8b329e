// The report engine: layout of bands into pages, display formats, and the
// golden check of the fixture report written as PDF.
#include "shared/informe.h"
#include "shared/tests/informe_prueba.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace prueba_informe {

// The folder comes from a build macro. Both references of the golden check, the text and the image
// of the first page, are read from here and, in update mode, written here.
const QString kGoldens = QStringLiteral(KOR_GOLDENS);

// Only the exact value "1" turns rewriting on. An unset variable reads as an empty string, and
// "true" or "yes" also leave the test comparing.
bool ActualizarGoldens()
{
    return qEnvironmentVariable("KOR_ACTUALIZAR_GOLDENS") == QStringLiteral("1");
}

// The standard output of a tool; nullopt when it failed.
std::optional<QByteArray> Ejecutar(const QString& programa, const QStringList& args)
{
    // Standard error stays on its own channel and is not part of the result, so a tool's warnings
    // cannot get into the compared text.
    QProcess p;
    p.start(programa, args);
    // waitForFinished also gives false when the program could not be started, so a missing tool
    // and one that runs over 60 seconds both end as nullopt. The exit status is looked at before
    // the code because a crashed process has no meaningful exit code.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// The pattern is written with English separators but the result uses Spanish ones: "#,##0.00"
// turns 1234567.891 into "1.234.567,89". In dates "nn" stands for minutes, as "mm" is the month. A
// value that rounds to zero loses its sign, text passes through a numeric format untouched, an
// invalid QVariant gives an empty string, and a number with no format still gets the decimal
// comma.
TEST(FormatoInforme, ValoresConFormato)
{
    struct Caso {
        QVariant valor;
        QString formato;
        QString esperado;
    } casos[] = {
        {1234567.891, QStringLiteral("#,##0.00"), QStringLiteral("1.234.567,89")},
        {-1234.5, QStringLiteral("#,##0.00"), QStringLiteral("-1.234,50")},
        {-0.001, QStringLiteral("0.00"), QStringLiteral("0,00")},
        {7, QStringLiteral("0"), QStringLiteral("7")},
        {12.5, QStringLiteral("0.0 h"), QStringLiteral("12,5 h")},
        {999, QStringLiteral("#,##0"), QStringLiteral("999")},
        {QDate(2026, 3, 4), QStringLiteral("dd/mm/yyyy"), QStringLiteral("04/03/2026")},
        {QDateTime(QDate(2026, 3, 4), QTime(7, 9, 2)), QStringLiteral("dd/mm/yyyy hh:nn:ss"),
         QStringLiteral("04/03/2026 07:09:02")},
        {QStringLiteral("Núñez"), QStringLiteral("0.00"), QStringLiteral("Núñez")},
        {QVariant(), QStringLiteral("0.00"), QString()},
        {2.5, QString(), QStringLiteral("2,5")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FormatearValorInforme(c.valor, c.formato), c.esperado) << c.formato.toStdString();
}

// Generates the fixture report once, then walks its two pages checking positions, band counts and
// group sums.
TEST(MotorInforme, BandasEnSuOrdenYSaltosDePagina)
{
    auto datos = informe_prueba::DatosFixture();
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos));
    int avisadas = 0;
    // The callback gets the page number counted from 1. The counter is raised before the
    // comparison, so a skipped or repeated page fails here, and returning true lets the generation
    // go on.
    ASSERT_TRUE(m.generar([&](int n) { EXPECT_EQ(n, ++avisadas); return true; }));
    EXPECT_TRUE(m.completo());
    ASSERT_EQ(m.paginas(), 2);
    EXPECT_EQ(avisadas, 2);

    // Every page starts with its header and column header and ends with its footer at the bottom.
    const qreal fondo = m.descripcion().areaImpresion().height();
    int detalles = 0, grupos = 0, pies = 0, resumenes = 0;
    for (int n = 1; n <= 2; ++n) {
        const auto& b = m.pagina(n).bandas;
        // A fatal check, because the lines below read the first, second and last band without
        // testing that they exist.
        ASSERT_GE(b.size(), 3);
        EXPECT_EQ(b.at(0).banda.tipo, TipoBanda::CabeceraPagina);
        EXPECT_EQ(b.at(1).banda.tipo, TipoBanda::CabeceraColumnas);
        EXPECT_EQ(b.last().banda.tipo, TipoBanda::PiePagina);
        EXPECT_DOUBLE_EQ(b.last().y + b.last().banda.alto, fondo);
        // Stops one short of the end: each band is compared with the one after it, and the last
        // was already checked as the footer. The 1e-9 absorbs rounding in the sums of heights.
        // Each comparison of types adds 0 or 1 to its counter.
        for (int i = 0; i + 1 < b.size(); ++i) {
            EXPECT_LE(b.at(i).y + b.at(i).banda.alto, b.at(i + 1).y + 1e-9);
            detalles += b.at(i).banda.tipo == TipoBanda::Detalle;
            grupos += b.at(i).banda.tipo == TipoBanda::CabeceraGrupo;
            pies += b.at(i).banda.tipo == TipoBanda::PieGrupo;
            resumenes += b.at(i).banda.tipo == TipoBanda::Resumen;
        }
    }
    // The counts add up both pages. A group header printed again at the top of page 2 would take
    // grupos above 3 and away from the number of group footers.
    EXPECT_EQ(detalles, 60);
    EXPECT_EQ(grupos, 3);
    EXPECT_EQ(pies, 3);
    EXPECT_EQ(resumenes, 1);
    // The group footers carry the sums their hook counted.
    QStringList sumas;
    // The pages are walked in order, so the sums come out in the order of the groups. The
    // const_cast is only there to call elemento on a const band; the text is read and nothing is
    // changed.
    for (int n = 1; n <= 2; ++n)
        for (const auto& bc : m.pagina(n).bandas)
            if (bc.banda.tipo == TipoBanda::PieGrupo)
                sumas << const_cast<TBandaInforme&>(bc.banda).elemento(QStringLiteral("QRLabel_suma"))->texto;
    // Each group has its own sum. If the counter were not reset between groups, the second footer
    // would show 49.555,00 (22.327,50 + 27.227,50) instead of 27.227,50.
    EXPECT_EQ(sumas, (QStringList{QStringLiteral("Total cliente: 22.327,50"), QStringLiteral("Total cliente: 27.227,50"),
                                  QStringLiteral("Total cliente: 32.127,50")}));
}

// Each band's hook writes its name and the current row into one list, so the order of the whole
// run can be compared as a single string.
TEST(MotorInforme, GruposAnidadosYBandasOcultas)
{
    TConjuntoMemoria c;
    c.campos = {{QStringLiteral("a"), QMetaType(QMetaType::Int)}, {QStringLiteral("b"), QMetaType(QMetaType::Int)}};
    c.crear();
    // Between rows 1 and 2 only the inner key b changes. Between rows 2 and 3 only the outer key a
    // changes while b stays at 2, which must still close and reopen the inner group.
    for (auto f : {QVariantList{1, 1}, QVariantList{1, 1}, QVariantList{1, 2}, QVariantList{2, 2}})
        c.filas.append(f);
    TDescripcionInforme d;
    d.datos = DatosInforme(c);
    QStringList orden;
    auto banda = [&](TipoBanda t, const QString& nombre, const QString& clave) {
        TBandaInforme b;
        b.tipo = t;
        b.nombre = nombre;
        b.campoGrupo = clave;
        // The name is captured by value because the parameter is a reference that ends with this
        // call, while the hook runs later, inside generar. The list is captured by reference and
        // has to outlive the engine.
        b.antesImprimir = [&orden, nombre](TBandaInforme&, const ContextoBanda& ctx) {
            orden << nombre + QString::number(ctx.fila);
            return nombre != QStringLiteral("D") || ctx.fila != 1;   // the second row is hidden
        };
        d.bandas.append(b);
    };
    // Group headers are added from the outer group to the inner one, and group footers from the
    // inner to the outer.
    banda(TipoBanda::CabeceraGrupo, QStringLiteral("CA"), QStringLiteral("a"));
    banda(TipoBanda::CabeceraGrupo, QStringLiteral("CB"), QStringLiteral("b"));
    banda(TipoBanda::Detalle, QStringLiteral("D"), {});
    banda(TipoBanda::PieGrupo, QStringLiteral("PB"), QStringLiteral("b"));
    banda(TipoBanda::PieGrupo, QStringLiteral("PA"), QStringLiteral("a"));
    banda(TipoBanda::Resumen, QStringLiteral("R"), {});
    TMotorInforme m(d);
    ASSERT_TRUE(m.generar());
    // A footer runs with the last row of the group it closes, a header with the first row of the
    // group it opens. At row 2 the inner group changes: PB1, then CB2. At row 3 the outer one
    // does: PB2 PA2, then CA3 CB3. D1 is in the list although that row is hidden, since the hook
    // itself decides it.
    EXPECT_EQ(orden.join(QLatin1Char(' ')),
              QStringLiteral("CA0 CB0 D0 D1 PB1 CB2 D2 PB2 PA2 CA3 CB3 D3 PB3 PA3 R3"));
    int detalles = 0;
    for (const auto& bc : m.pagina(1).bandas)
        detalles += bc.banda.tipo == TipoBanda::Detalle;
    // Four rows less the one whose hook returned false: a hidden band leaves no entry on the page.
    EXPECT_EQ(detalles, 3);
}

TEST(MotorInforme, SinFilasSoloCabecerasResumenYPie)
{
    TConjuntoMemoria vacio;
    vacio.crear();
    auto datos = informe_prueba::DatosFixture();
    TDescripcionInforme d = informe_prueba::DescripcionFixture(*datos);
    // The bands stay those of the fixture and only the data are replaced, before the engine is
    // built. With no rows there is still one page, without detail or group bands.
    d.datos = DatosInforme(vacio);
    TMotorInforme m(d);
    ASSERT_TRUE(m.generar());
    ASSERT_EQ(m.paginas(), 1);
    QList<TipoBanda> tipos;
    for (const auto& bc : m.pagina(1).bandas)
        tipos << bc.banda.tipo;
    EXPECT_EQ(tipos, (QList<TipoBanda>{TipoBanda::CabeceraPagina, TipoBanda::CabeceraColumnas, TipoBanda::Resumen,
                                       TipoBanda::PiePagina}));
}

TEST(MotorInforme, GeneracionCancelada)
{
    TConjuntoMemoria c;
    c.campos = {{QStringLiteral("n"), QMetaType(QMetaType::Int)}};
    c.crear();
    for (int i = 0; i < 5000; ++i)
        c.filas.append(QVariantList{i});
    TDescripcionInforme d;
    d.datos = DatosInforme(c);
    TBandaInforme b;
    // Low bands and 5000 rows make a report of many pages, so a cancellation can arrive well
    // before the end.
    b.alto = 5;
    b.campo(QStringLiteral("n"), QRectF(0, 0, 20, 5), QStringLiteral("n"));
    d.bandas.append(b);
    // By the page callback.
    TMotorInforme m(d);
    // The callback answers true for pages 1 and 2 and false for page 3. The page just announced is
    // kept, so three pages remain, marked as not complete.
    EXPECT_FALSE(m.generar([](int n) { return n < 3; }));
    EXPECT_FALSE(m.completo());
    EXPECT_EQ(m.paginas(), 3);
    // From another thread while it runs.
    TMotorInforme m2(d);
    // Atomic because the generating thread sets it while this one polls it. The plain resultado
    // needs no such care: it is read only after join.
    std::atomic<bool> empezado{false};
    bool resultado = true;
    std::thread t([&] { resultado = m2.generar([&](int) { empezado = true; std::this_thread::yield(); return true; }); });
    // Waits for the first page, so that cancelar reaches a generation already under way. It counts
    // on the callback being called at least once.
    while (!empezado)
        std::this_thread::yield();
    m2.cancelar();
    t.join();
    EXPECT_FALSE(resultado);
    // At 54 rows a page the whole report needs 93 pages: 92 full ones hold 4968 rows and the other
    // 32 go on one more. Fewer than 93 shows that the run was cut short.
    EXPECT_LT(m2.paginas(), 5000 / 54 + 1);
}

// The golden check: the fixture report as PDF; its text through
// `pdftotext -layout` and its first page through `pdftoppm` against the
// committed references (KOR_ACTUALIZAR_GOLDENS=1 writes them again).
TEST(MotorInforme, PdfDelInformeFixtureIgualQueLaReferencia)
{
    auto datos = informe_prueba::DatosFixture();
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos));
    ASSERT_TRUE(m.generar());
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("informe.pdf"));
    QString error;
    ASSERT_TRUE(m.exportarPDF(pdf, &error)) << error.toStdString();

    // A tool that failed becomes an empty array, so the check below fails with an empty message
    // instead of reading a missing value.
    const QByteArray info = Ejecutar(QStringLiteral("pdfinfo"), {pdf}).value_or(QByteArray());
    EXPECT_TRUE(info.contains("Pages:           2")) << info.constData();

    // The final "-" sends the text to standard output, which is what Ejecutar returns. The
    // encoding is fixed so that accents do not depend on the tool's settings.
    const QByteArray texto = Ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                                    QStringLiteral("UTF-8"), pdf, QStringLiteral("-")})
                               .value_or(QByteArray());
    // Comes before the update branch, so that a failed pdftotext cannot overwrite the reference
    // with an empty file.
    ASSERT_FALSE(texto.isEmpty());
    const QString refTexto = kGoldens + QStringLiteral("/informe_fixture.txt");
    const QString base = tmp.filePath(QStringLiteral("pagina"));
    ASSERT_TRUE(Ejecutar(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                                       QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                       QStringLiteral("1"), pdf, base})
                    .has_value());
    // pdftoppm adds the page number to the base name, with as many digits as the page count needs:
    // a two-page document gives "-1.png".
    QImage pagina(base + QStringLiteral("-1.png"));
    ASSERT_FALSE(pagina.isNull());
    const QString refImagen = kGoldens + QStringLiteral("/informe_fixture_p1.png");
    // Update mode does not return early. The files just written are read back and go through the
    // same comparisons as in a normal run.
    if (ActualizarGoldens()) {
        QFile f(refTexto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto);
        f.close();
        ASSERT_TRUE(pagina.save(refImagen));
    }
    QFile f(refTexto);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << refTexto.toStdString();
    // The text must match exactly, spaces included; only the image below has a tolerance. As
    // std::string, GoogleTest prints a difference in readable form.
    EXPECT_EQ(QString::fromUtf8(texto).toStdString(), QString::fromUtf8(f.readAll()).toStdString());

    QImage ref(refImagen);
    ASSERT_FALSE(ref.isNull());
    // The pixel loop takes its limits from the reference and uses them on both images, so
    // different sizes must stop the test here.
    ASSERT_EQ(ref.size(), pagina.size());
    ref = ref.convertToFormat(QImage::Format_RGB32);
    pagina = pagina.convertToFormat(QImage::Format_RGB32);
    // Rasterisers may shade the edges of glyphs a little differently; a
    // missing or moved element changes many pixels by far more.
    int distintos = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const QRgb a = ref.pixel(x, y), b = pagina.pixel(x, y);
            // A pixel is measured by its most different channel. For (200,200,200) against
            // (190,140,200) that is 60, over 48, so it counts; a difference of exactly 48 does
            // not.
            const int d = qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
            distintos += d > 48;
        }
    // One pixel in a thousand may differ, with integer division: an image of 500 by 700 pixels
    // allows 350.
    EXPECT_LE(distintos, ref.width() * ref.height() / 1000) << distintos << " pixels differ";
}

TEST(MotorInforme, PdfDesdeUnHiloSinVentanas)
{
    auto datos = informe_prueba::DatosFixture();
    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("hilo.pdf"));
    bool ok = false;
    // The thread holds no assertions and only leaves its result in ok, which is read after join.
    // The && keeps the export from running on a failed generation.
    std::thread t([&] {
        TMotorInforme m(informe_prueba::DescripcionFixture(*datos));
        ok = m.generar() && m.exportarPDF(pdf);
    });
    t.join();
    ASSERT_TRUE(ok);
    const QByteArray texto = Ejecutar(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).value_or(QByteArray());
    EXPECT_TRUE(QString::fromUtf8(texto).contains(QStringLiteral("Óptica Muñoz")));
}

// The same engine is used before and after generar, so the refused export has to come first.
TEST(MotorInforme, ExportacionesDeTextoYFicheroSoloCompleto)
{
    auto datos = informe_prueba::DatosFixture();
    TMotorInforme m(informe_prueba::DescripcionFixture(*datos));
    QTemporaryDir tmp;
    // Nothing generated: nothing written.
    const QString txt = tmp.filePath(QStringLiteral("informe.txt"));
    EXPECT_FALSE(m.exportarPDF(tmp.filePath(QStringLiteral("vacio.pdf"))));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("vacio.pdf"))));
    ASSERT_TRUE(m.generar());
    ASSERT_TRUE(m.exportarTexto(txt, TMotorInforme::FormatoTexto::Texto));
    QFile f(txt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString t = QString::fromUtf8(f.readAll());
    // The spaces between label and value come from the column positions, so any number of them is
    // accepted. The line breaks on both sides require the two to share a line with nothing else on
    // it.
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral("\\nCliente: +Panadería Núñez y Cía\\n"))));
    EXPECT_TRUE(t.contains(QStringLiteral("Página 2 de 2")));
    // The form feed separates pages and does not end them: two pages have one.
    EXPECT_EQ(t.count(QLatin1Char('\f')), 1);

    const QString html = tmp.filePath(QStringLiteral("informe.html"));
    auto desc = informe_prueba::DescripcionFixture(*datos);
    // The title is changed in the description before the second engine is built, to put the
    // characters HTML reserves into the report.
    desc.bandas[0].elemento(QStringLiteral("QRLabel_titulo"))->texto = QStringLiteral("A & B <c>");
    TMotorInforme m2(desc);
    ASSERT_TRUE(m2.generar());
    ASSERT_TRUE(m2.exportarTexto(html, TMotorInforme::FormatoTexto::HTML));
    QFile h(html);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QString th = QString::fromUtf8(h.readAll());
    EXPECT_TRUE(th.contains(QStringLiteral("A &amp; B &lt;c&gt;")));

    const QString rtf = tmp.filePath(QStringLiteral("informe.doc"));
    // The format comes from the argument and not from the extension: this ".doc" holds RTF.
    ASSERT_TRUE(m.exportarTexto(rtf, TMotorInforme::FormatoTexto::RTF));
    QFile r(rtf);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    // Compared as bytes because accented letters are written as hexadecimal escapes of their
    // Windows-1252 code: í is ed, ú is fa and ñ is f1. In "Panader\'eda" the escape is \'ed and
    // the last "a" is the letter that follows.
    const QByteArray tr = r.readAll();
    EXPECT_TRUE(tr.startsWith("{\\rtf1"));
    EXPECT_TRUE(tr.contains("Panader\\'eda N\\'fa\\'f1ez"));
    // A reader of RTF gives the accented text back.
    if (!QStandardPaths::findExecutable(QStringLiteral("unrtf")).isEmpty()) {
        QProcess unrtf;
        unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--html"), rtf});
        ASSERT_TRUE(unrtf.waitForFinished(60000));
        const QString leido = QString::fromUtf8(unrtf.readAllStandardOutput());
        EXPECT_TRUE(leido.contains(QStringLiteral("Panader&iacute;a N&uacute;&ntilde;ez"))) << leido.toStdString();
    }

    // A folder that cannot be written leaves no file behind.
    EXPECT_FALSE(m.exportarPDF(tmp.filePath(QStringLiteral("no/existe/informe.pdf"))));
}

}  // namespace prueba_informe
