/*
 * Checks the printed year calendar from its title to the finished PDF. The title is tested alone
 * as a plain function; the other tests open the calendar window on the fixture's database, turn it
 * into a report description, generate and export it, and read the text back with pdftotext. The
 * last one checks that the print button depends on a hook shared by all the windows.
 */
#include "shared/bd.h"
#include "shared/form_calendario.h"
#include "shared/informe_calendario.h"
#include "tests/support/base_datos_prueba.h"

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(TituloCalendario, RompeSoloElPrimerSeparador)
{
    // Lines are joined with CR LF and the year goes last. Only the first colon breaks the title,
    // so "uno: dos" stays on one line.
    const struct {
        const char* titulo;
        const char* esperado;
    } casos[] = {
        {"Calendario nacional", "Calendario nacional\r\nAño 2016"},
        {"Calendario de cliente: Bar Pepe", "Calendario de cliente:\r\nBar Pepe\r\nAño 2016"},
        {"Calendario: uno: dos", "Calendario:\r\nuno: dos\r\nAño 2016"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TituloCalendario(QString::fromUtf8(c.titulo), 2016), QString::fromUtf8(c.esperado)) << c.titulo;
}

class CalendarioImpreso : public prueba::ConBaseDatos {};

TEST_F(CalendarioImpreso, ElPdfDelAnhoLlevaLasLineasDelTitulo)
{
    Ejecutar(db(), QStringLiteral("insert into nations (code, name) values ('ES', 'España')"));
    TFormCalendario f(db());
    f.campo = QStringLiteral("nation");
    f.valor = QStringLiteral("'ES'");
    f.tipo = 1;
    f.setWindowTitle(QStringLiteral("Calendario nacional - España: festivos"));
    f.show();
    f.MostrarAnho(2016);

    std::optional<TDescripcionInforme> d = Tqrcalendario(f);
    ASSERT_TRUE(d.has_value());
    TMotorInforme motor(*d);
    ASSERT_TRUE(motor.generar());
    EXPECT_EQ(motor.paginas(), 1);
    // The detail is the last band of the page, with no footer after it.
    const TBandaInforme& detalle = motor.pagina(1).bandas.last().banda;
    const TElementoInforme* planes = const_cast<TBandaInforme&>(detalle).elemento(QStringLiteral("QRImage2"));
    const TElementoInforme* leyenda = const_cast<TBandaInforme&>(detalle).elemento(QStringLiteral("QRImage3"));
    ASSERT_TRUE(planes && leyenda);
    EXPECT_FALSE(planes->imagen.isNull());
    EXPECT_GT(leyenda->rect.top(), planes->rect.bottom());
    EXPECT_NEAR(leyenda->rect.right(), planes->rect.right(), 0.01);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("calendario.pdf"));
    ASSERT_TRUE(motor.exportarPDF(pdf));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    const QStringList lineas = texto.split(QLatin1Char('\n'));
    auto indice = [&](const QString& s) {
        for (int i = 0; i < lineas.size(); ++i)
            if (lineas[i].contains(s))
                return i;
        return -1;
    };
    // Only a is tested for being found: with a at 0 or more, a < b < c cannot hold if either of
    // the others is -1.
    const int a = indice(QStringLiteral("Calendario nacional - España:"));
    const int b = indice(QStringLiteral("festivos"));
    const int c = indice(QStringLiteral("Año 2016"));
    ASSERT_GE(a, 0) << texto.toStdString();
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_TRUE(texto.contains(QStringLiteral("Página : 1"))) << texto.toStdString();
}

TEST_F(CalendarioImpreso, ImprimirSeHabilitaConLaImpresionInstalada)
{
    // Impresion() gives access to a shared value, so it is copied here and put back at the end to
    // leave other tests as they were. The hook is installed before the window is built.
    auto antes = TFormCalendario::Impresion();
    InstalarImpresionCalendario();
    {
        TFormCalendario f(db());
        EXPECT_TRUE(f.findChild<QPushButton*>(QStringLiteral("BImprimir"))->isEnabled());
    }
    TFormCalendario::Impresion() = antes;
}
