// KorGestor's workbook export read back with unzip: sheets of 99,999
// records (100,000 records need two), the date format with the weekday, the
// dataset put back, and failures kept from the user.
#include "korgestor/shell/excel_gestor.h"
#include "shared/conjuntos_datos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/dialogos_guionados.h"

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gestor {
namespace {

// Exports in-memory datasets to .xlsx files in a temporary folder, then pulls single XML members
// out of the archive with unzip and searches their text. Llenar builds the dataset,
// EnviarAExcelGestor writes the workbook and returns its path, and MiembroLibroGestor reads it
// back. An empty path means that nothing was exported. If unzip fails the helper returns empty
// bytes, so every check that a text is absent is paired with one that needs a text to be present.
QByteArray MiembroLibroGestor(const QString& xlsx, const QString& miembro)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, miembro});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

class ExcelGestor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        ajustes.comprobar_excel = false;
        // The dialog recorder is shared by the tests, so a message left by an earlier one would
        // spoil the check that none appeared.
        DialogosGuionados::instancia().limpiar();
    }
    void Llenar(TConjuntoMemoria& c, int filas)
    {
        c.campos = {{QStringLiteral("fecha"), QMetaType(QMetaType::QDate)},
                    {QStringLiteral("t_horas"), QMetaType(QMetaType::Double)},
                    {QStringLiteral("p_cumplido"), QMetaType(QMetaType::Double)}};
        c.crear();
        c.filas.reserve(filas);
        // Dates repeat after 365 rows (row 365 is 1 January 2026 again), so even 100,000 rows stay
        // within 2026.
        for (int i = 0; i < filas; ++i)
            c.filas << QVariantList{QDate(2026, 1, 1).addDays(i % 365), 1.5, 0.5};
    }
    QTemporaryDir tmp_;
};

TEST_F(ExcelGestor, TresRegistrosUnaHojaConLaFechaYElDiaDeLaSemana)
{
    // The format depends on the field name as well as the type: two Double fields get elapsed
    // hours or a percentage by their prefix, and T_ counts in upper case too.
    EXPECT_EQ(FormatoExcel(QMetaType(QMetaType::QDate), QStringLiteral("fecha")), QStringLiteral("dd/mm/yyyy, ddd"));
    EXPECT_TRUE(FormatoExcel(QMetaType(QMetaType::Double), QStringLiteral("T_horas")).startsWith(QStringLiteral("[h]")));
    EXPECT_TRUE(FormatoExcel(QMetaType(QMetaType::Double), QStringLiteral("p_x")).contains(QStringLiteral("%")));
    TConjuntoMemoria c;
    Llenar(c, 3);
    const QString f = tmp_.filePath(QStringLiteral("a.xlsx"));
    ASSERT_EQ(EnviarAExcelGestor(c, QStringLiteral("Actividad de servicios"), f), f);
    const QByteArray libro = MiembroLibroGestor(f, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(libro.contains("name=\"Hoja 1\""));
    EXPECT_FALSE(libro.contains("name=\"Hoja 2\""));
    // Three fields give columns A to C; one header row plus three records ends the range at row 4.
    EXPECT_TRUE(libro.contains("'Hoja 1'!$A$1:$C$4")) << libro.toStdString();
    EXPECT_TRUE(MiembroLibroGestor(f, QStringLiteral("xl/styles.xml")).contains("formatCode=\"dd/mm/yyyy, ddd\""));
    EXPECT_TRUE(MiembroLibroGestor(f, QStringLiteral("docProps/core.xml")).contains("Actividad de servicios"));
    EXPECT_TRUE(c.activo()) << "an open dataset stays open";
    EXPECT_EQ(c.filas.size(), 3);
}

TEST_F(ExcelGestor, CienMilRegistrosNecesitanDosHojas)
{
    TConjuntoMemoria c;
    Llenar(c, 100000);
    const QString f = tmp_.filePath(QStringLiteral("b.xlsx"));
    ASSERT_EQ(EnviarAExcelGestor(c, QStringLiteral("Eventos"), f), f);
    const QByteArray libro = MiembroLibroGestor(f, QStringLiteral("xl/workbook.xml"));
    EXPECT_TRUE(libro.contains("name=\"Hoja 2\""));
    EXPECT_FALSE(libro.contains("name=\"Hoja 3\""));
    EXPECT_TRUE(libro.contains("'Hoja 1'!$A$1:$C$100000")) << "99,999 records below the header";
    EXPECT_TRUE(libro.contains("'Hoja 2'!$A$1:$C$2")) << "the last record on the second sheet";
}

TEST_F(ExcelGestor, LosFallosNoSeAnuncianPasoAPaso)
{
    TConjuntoMemoria c;
    Llenar(c, 2);
    const QString registro = RutaRegistroErrores();
    // QFile::size() gives 0 for a file that does not exist, so the comparison also holds when
    // there is no error log yet.
    const qint64 antes = QFile(registro).size();
    EXPECT_TRUE(EnviarAExcelGestor(c, QStringLiteral("x"), tmp_.filePath(QStringLiteral("no/existe/c.xlsx"))).isEmpty());
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
    EXPECT_EQ(QFile(registro).size(), antes);
    TConjuntoMemoria vacio;
    // With zero rows the dataset is still created with its fields, so this covers an empty
    // dataset, not a closed one.
    Llenar(vacio, 0);
    EXPECT_TRUE(EnviarAExcelGestor(vacio, QStringLiteral("x"), tmp_.filePath(QStringLiteral("d.xlsx"))).isEmpty());
    EXPECT_FALSE(QFile::exists(tmp_.filePath(QStringLiteral("d.xlsx"))));
}

}  // namespace
}  // namespace gestor
