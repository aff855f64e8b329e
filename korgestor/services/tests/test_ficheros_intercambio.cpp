// Exchange files on disk: what the writer puts in them, how the reader takes
// them back (a table of crafted files), the line count and the zip routines
// with crafted archives.
#include "korgestor/services/archivo_servicios.h"
#include "platform/ansi.h"
#include "korgestor/services/ficheros_intercambio.h"
#include "shared/conjuntos_datos.h"
#include "shared/exportar_texto.h"
#include "tests/support/dialogos_guionados.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>
#include <zip.h>

namespace gestor {
namespace {

// A file that cannot be opened gives the same empty array as an empty file, so comparisons with
// non-empty expected bytes also fail when the file was never written.
QByteArray LeerIntercambio(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the bytes exactly as given, with no text mode, so CR LF and single code page bytes reach
// the reader untouched. WriteOnly truncates, which lets the table tests reuse one name for case
// after case. The file closes on return, before a reader opens it. A failed ASSERT leaves only
// this helper, and the calling test goes on.
void EscribirIntercambio(const QString& ruta, const QByteArray& datos)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(datos);
}

// Three fields of three types, as the import shapes its datasets.
void DefinirCamposIntercambio(TConjuntoMemoria& c)
{
    // Only service carries the final true, the mark of a required value: a row with an empty
    // service is dropped, as the table test shows, while a row with an empty tel or cdate stays
    // with a null.
    c.campos = {{QStringLiteral("service"), QMetaType(QMetaType::Int), 0, true},
                {QStringLiteral("tel"), QMetaType(QMetaType::QString), 60, false},
                {QStringLiteral("cdate"), QMetaType(QMetaType::QDate), 0, false}};
}

// Each test has its own temporary folder, removed with the fixture, so names such as f.txt or
// b.zip never meet files of another test.
class FicherosIntercambio : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // The scripted dialogs are one shared instance. Without clearing it, messages left by an
        // earlier test would count in the checks for one message or none.
        DialogosGuionados::instancia().limpiar();
    }
    // Only builds the path and creates nothing, so a name such as no.txt stays a missing file
    // until a test writes it.
    QString ruta(const QString& nombre) const { return QDir(tmp_.path()).filePath(nombre); }
    QTemporaryDir tmp_;
};

TEST_F(FicherosIntercambio, ElEscritorQuitaComillasEscribeNulosVaciosYSaltosComoBlancosEnAnsi)
{
    TConjuntoMemoria c;
    c.campos = {{QStringLiteral("Nombre"), QMetaType(QMetaType::QString)},
                {QStringLiteral("Fecha"), QMetaType(QMetaType::QDate)},
                {QStringLiteral("Horas"), QMetaType(QMetaType::Double)}};
    c.crear();
    // The first row has inner quotes, the second typed nulls, and the third every kind of break:
    // CR LF, a lone LF and two tabs. Left in the text, those breaks would split the row or its
    // columns when the file is read back.
    c.filas << QVariantList{QStringLiteral("Dice \"hola\""), QDate(2018, 3, 5), 1.5}
            << QVariantList{QVariant(QMetaType(QMetaType::QString)), QVariant(QMetaType(QMetaType::QDate)), 0.25}
            << QVariantList{QStringLiteral("línea\r\notra\nmás\t\tfin"), QDate(2018, 12, 31), 2.0};
    LectorConjuntoMemoria l(c);
    GrabarFicheroIntercambio(l, ruta(QStringLiteral("a.txt")));
    // CR LF becomes one blank, not two, while each tab becomes its own, hence the two blanks
    // before "fin". Nulls are written as an empty pair of quotes. Numbers take a decimal comma and
    // no needless decimals: 1.5 gives 1,5 and 2.0 gives 2. The accented letters are single bytes,
    // \xED and \xE1.
    const QByteArray esperado = QByteArray("\"Nombre\"\t\"Fecha\"\t\"Horas\"\r\n"
                                           "\"Dice hola\"\t\"05/03/2018\"\t\"1,5\"\r\n"
                                           "\"\"\t\"\"\t\"0,25\"\r\n"
                                           "\"l\xEDnea otra m\xE1s  fin\"\t\"31/12/2018\"\t\"2\"\r\n");
    EXPECT_EQ(LeerIntercambio(ruta(QStringLiteral("a.txt"))), esperado);
    // The header and three rows make 4 lines. The breaks inside the third row's text add none,
    // because the writer has turned them into blanks.
    EXPECT_EQ(ContarLineasIntercambio(ruta(QStringLiteral("a.txt"))), 4);
    EXPECT_EQ(c.filas.size(), 3) << "an open dataset stays as it was";

    // The shared writer's own form is unchanged: UTF-8 and doubled quotes.
    GrabarFicheroTexto(l, ruta(QStringLiteral("b.txt")), QLatin1Char(';'));
    // The same reader object has already been run through by the first writer, so finding the
    // first row here also shows that a second pass starts again from the beginning.
    EXPECT_TRUE(LeerIntercambio(ruta(QStringLiteral("b.txt"))).contains("\"Dice \"\"hola\"\"\""));
}

TEST_F(FicherosIntercambio, ElLectorSigueLaReglaDeLosFicheros)
{
    // The expected rows follow the order of the dataset's fields, not that of the file's columns.
    // Every fragment in enMensaje must appear in the one message shown.
    struct Caso {
        const char* nombre;
        QByteArray contenido;
        bool resultado;
        QList<QVariantList> filas;
        QStringList enMensaje;   // empty: no message
    };
    // Typed nulls for the expected rows. The loop below compares only their nullness, never a
    // value, so a null and an empty text written in the table would not mean the same.
    const QVariant sinFecha{QMetaType(QMetaType::QDate)};
    const QVariant sinTexto{QMetaType(QMetaType::QString)};
    // Columns are matched by name, whatever their order or case, and surplus ones are skipped. Too
    // few columns is reported before any missing name: a header of two gives the count message,
    // while three with "otra" names cdate. A blank first line is taken as a bad header, but later
    // blank lines are passed over silently. In "7\t\t01/02/2019\t" the double tab gives a null
    // tel, and the last tab adds no fourth value.
    const QList<Caso> casos = {
        {"cabecera y tres filas con CR LF", "\"service\"\t\"tel\"\t\"cdate\"\r\n\"1\"\t\"600\"\t\"05/03/2018\"\r\n\"2\"\t\"\"\t\"\"\r\n\"3\"\t\"a b\"\t\"01/01/2020\"\r\n",
         true, {{1, QStringLiteral("600"), QDate(2018, 3, 5)}, {2, sinTexto, sinFecha}, {3, QStringLiteral("a b"), QDate(2020, 1, 1)}}, {}},
        {"dos tabuladores seguidos dan un valor vacío; un tabulador final no", "service\ttel\tcdate\n7\t\t01/02/2019\t\n", true,
         {{7, sinTexto, QDate(2019, 2, 1)}}, {}},
        {"columnas en otro orden y una de más", "\"cdate\"\t\"extra\"\t\"tel\"\t\"SERVICE\"\r\n\"02/02/2020\"\t\"x\"\t\"611\"\t\"9\"\r\n", true,
         {{9, QStringLiteral("611"), QDate(2020, 2, 2)}}, {}},
        {"falta una columna", "\"service\"\t\"tel\"\t\"otra\"\r\n\"1\"\t\"2\"\t\"3\"\r\n", false, {},
         {QStringLiteral("no es un fichero importable."), QStringLiteral("No se encuentra el campo \"cdate\"")}},
        {"menos columnas que campos", "\"service\"\t\"tel\"\r\n\"1\"\t\"2\"\r\n", false, {},
         {QStringLiteral("El número de campos difiere del esperado."), QStringLiteral("Esperados: 3\rRecibidos: 2")}},
        {"fichero vacío", "", false, {}, {QStringLiteral("\r\nestá vacío.")}},
        {"primera línea en blanco", "\r\n\"1\"\t\"600\"\t\"05/03/2018\"\r\n", false, {}, {QStringLiteral("no es un fichero importable.")}},
        {"filas en blanco y una fila sin el valor requerido", "service\ttel\tcdate\r\n\r\n\"\"\t\"600\"\t\"\"\r\n\"4\"\t\"6\"\t\"\"", true,
         {{4, QStringLiteral("6"), sinFecha}}, {}},
        {"un valor que no es del tipo queda nulo y la fila sigue", "service\ttel\tcdate\r\n\"5\"\t\"x\"\t\"31/02/2020\"\r\n", true,
         {{5, QStringLiteral("x"), sinFecha}}, {}},
        {"más valores que la cabecera", "service\ttel\tcdate\r\n\"6\"\t\"y\"\t\"\"\t\"sobra\"\r\n", true, {{6, QStringLiteral("y"), sinFecha}}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Cleared for each case, since the checks below count the messages of this file alone.
        DialogosGuionados::instancia().limpiar();
        const QString r = ruta(QStringLiteral("f.txt"));
        EscribirIntercambio(r, c.contenido);
        TConjuntoMemoria d;
        DefinirCamposIntercambio(d);
        EXPECT_EQ(CargarFicheroTexto(r, d), c.resultado);
        // Has to be an ASSERT, because the loop indexes d.filas by the expected size. In the
        // refused cases it also requires the dataset to be left without rows.
        ASSERT_EQ(d.filas.size(), c.filas.size());
        for (int i = 0; i < c.filas.size(); ++i)
            for (int k = 0; k < 3; ++k) {
                // Nullness is compared first and values only where one is expected, so an
                // impossible date such as 31/02/2020 must come out null and not as some other day.
                EXPECT_EQ(d.filas[i][k].isNull(), c.filas[i][k].isNull()) << i << "," << k;
                if (!c.filas[i][k].isNull()) {
                    EXPECT_EQ(d.filas[i][k], c.filas[i][k]) << i << "," << k;
                }
            }
        const auto& msgs = DialogosGuionados::instancia().mensajes;
        if (c.enMensaje.isEmpty()) {
            EXPECT_TRUE(msgs.isEmpty()) << (msgs.isEmpty() ? "" : msgs.last().texto.toStdString());
        } else {
            ASSERT_EQ(msgs.size(), 1);
            for (const QString& t : c.enMensaje)
                EXPECT_TRUE(msgs.last().texto.contains(t)) << msgs.last().texto.toStdString();
        }
    }
}

TEST_F(FicherosIntercambio, DividirLineaYContarLineas)
{
    // Blanks around an item are dropped whether it is quoted or not, and a doubled quote inside
    // quotes gives one. The tab that ends the line opens no further item, so the result has three.
    EXPECT_EQ(DividirLineaIntercambio(QStringLiteral("  \"a\"\t\"b \"\"c\"\"\"\t d \t")), (QStringList{"a", "b \"c\"", "d"}));
    // Separators are not merged: three tabs between a and b enclose two empty items.
    EXPECT_EQ(DividirLineaIntercambio(QStringLiteral("a\t\t\tb")), (QStringList{"a", "", "", "b"}));
    EXPECT_EQ(DividirLineaIntercambio(QStringLiteral("\"x\";\"\";y"), QLatin1Char(';')), (QStringList{"x", "", "y"}));

    // A last line counts with or without its line break, so "a" and "a\r\n" are both 1. The last
    // case places the first break exactly at byte 1024, with a second line after it.
    const struct {
        QByteArray datos;
        int lineas;
    } casos[] = {{"", 0}, {"a", 1}, {"a\r\n", 1}, {"a\r\nb", 2}, {"a\nb\n", 2}, {QByteArray(1023, 'x') + "\n" + "y\n", 2}};
    for (const auto& c : casos) {
        EscribirIntercambio(ruta(QStringLiteral("n.txt")), c.datos);
        EXPECT_EQ(ContarLineasIntercambio(ruta(QStringLiteral("n.txt"))), c.lineas) << c.datos.left(10).toStdString();
    }
    // A missing file counts as 0 lines, the same as an empty one.
    EXPECT_EQ(ContarLineasIntercambio(ruta(QStringLiteral("no.txt"))), 0);
}

// The reader splits and converts the lines' bytes itself; the general rule
// is DividirLineaIntercambio over the decoded line and the conversion of its
// texts, which the reader still follows for a separator beyond ASCII (§ is
// one byte in the code page). The same rows written both ways must read
// the same, value by value.
TEST_F(FicherosIntercambio, ElLectorPorBytesLeeComoLaReglaGeneral)
{
    // One field for each type the reader converts. None is marked as required, so a value that
    // cannot be converted gives a null but must not cost the row.
    const QList<DefinicionCampo> campos = {{QStringLiteral("n"), QMetaType(QMetaType::Int)},
                                           {QStringLiteral("l"), QMetaType(QMetaType::LongLong)},
                                           {QStringLiteral("f"), QMetaType(QMetaType::QDate)},
                                           {QStringLiteral("h"), QMetaType(QMetaType::QTime)},
                                           {QStringLiteral("x"), QMetaType(QMetaType::Double)},
                                           {QStringLiteral("s"), QMetaType(QMetaType::QString)}};
    // Items as they stand in a line, quotes and blanks included.
    const QList<QList<QByteArray>> filas = {
        {"\"12\"", "\"123456789012\"", "\"05/03/2018\"", "\"09:30:00\"", "\"1,5\"", "\"abc\""},
        {"\" 7 \"", "\"-0\"", "\"5/3/2018\"", "\"9:30\"", "\"x\"", "\"caf\xE9\""},
        {"\"+5\"", "\"1e3\"", "\"31/02/2020\"", "\"25:00:00\"", "\"\"", "\"\xA0pad\xA0\""},
        {"\"-3\"", "\"9999999999999999999\"", "\"05-03-2018\"", "\"09:30\"", "\"2\"", "\"a \"\"b\"\" c\""},
        {"\"99999999999\"", "\"-12\"", "\"\xA0" "05/03/2018\"", "\"09:30:00 \"", "\"3,25\"", "  q  "},
        {"\"1e3\"", "\"\"", "\"2018/03/05\"", "\"\"", "\"\"", "\"\x80\x81\x9F\""},
        {"\"\xB3\"", "007", "\"00/00/0000\"", "\"00:00:00\"", "\"-1\"", "\"sin cierre"},
        {"\"2147483647\"", "\"-2147483649\"", "\"29/02/2024\"", "\"23:59:59\"", "\"1.5\"", "\"x\"y"},
    };
    // The literal is split before the f because a hexadecimal escape takes in every hex digit that
    // follows: \xA7f would be read as one longer escape. The date with \xA0 in front of it is
    // split for the same reason.
    QByteArray conTab = "n\tl\tf\th\tx\ts\r\n", conPar = "n\xA7l\xA7" "f\xA7h\xA7x\xA7s\r\n";
    for (const QList<QByteArray>& f : filas) {
        conTab += f.join('\t') + "\r\n";
        conPar += f.join('\xA7') + "\r\n";
    }
    conTab += "\xA0 \t\r\n";   // a blank line, no-break spaces included
    conPar += "\xA0 \t\r\n";
    EscribirIntercambio(ruta(QStringLiteral("tab.txt")), conTab);
    EscribirIntercambio(ruta(QStringLiteral("par.txt")), conPar);
    LectorFicheroIntercambio bytes(ruta(QStringLiteral("tab.txt")), campos);
    // The same fields and rows as the other reader, but with § as the separator, which sends this
    // one through the decoded line and DividirLineaIntercambio.
    LectorFicheroIntercambio general(ruta(QStringLiteral("par.txt")), campos, QChar(0xA7));
    ASSERT_TRUE(bytes.abrir());
    ASSERT_TRUE(general.abrir());
    QVariantList a, b;
    int n = 0;
    // The general reader sets the pace and the byte reader must give a row each time. The check
    // after the loop covers the opposite case, a byte reader that still has rows left.
    while (general.siguiente(b)) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(bytes.siguiente(a));
        ASSERT_EQ(a.size(), b.size());
        for (int k = 0; k < a.size(); ++k) {
            EXPECT_EQ(a[k].isNull(), b[k].isNull()) << k;
            // Types are compared for nulls too, so both readers must give a null of the same type.
            EXPECT_EQ(a[k].metaType(), b[k].metaType()) << k;
            if (!b[k].isNull()) {
                EXPECT_EQ(a[k], b[k]) << k << " " << b[k].toString().toStdString();
            }
        }
        ++n;
    }
    EXPECT_FALSE(bytes.siguiente(a));
    // No row may be lost for its bad values, and the blank last line must not add one.
    EXPECT_EQ(n, filas.size());
    EXPECT_EQ(bytes.lineasLeidas(), general.lineasLeidas());

    // Splitting: the reader's texts against DividirLineaIntercambio over the
    // decoded line, for lines the writer never makes.
    const QList<QByteArray> lineas = {"  \"a\"\t\"b \"\"c\"\"\"\t d \t",
                                      "a\t\t\tb",
                                      "\t\t\"lead\"",
                                      "\"x\"y\t\"z",
                                      "\"a\" \t \t \"b\"",
                                      "\"a\t\tb\"\t\"c\"",
                                      "\x01\x02\"k\"\t\"\"\"\"",
                                      "\"caf\xE9\"\t\"\x80uro\"\t\"a\"\"b\"\"c\"\t\"\"\"q\"\"\"",
                                      "\"\"\t\"\"\t\"\xA0x\xA0\"\t\"e\"\t\"sobra\"",
                                      "\"\""};
    // Four texts for lines of one to five items. Items that a line lacks must read as null, and a
    // fifth such as "sobra" is dropped.
    const QList<DefinicionCampo> textos = {{QStringLiteral("a"), QMetaType(QMetaType::QString)},
                                           {QStringLiteral("b"), QMetaType(QMetaType::QString)},
                                           {QStringLiteral("c"), QMetaType(QMetaType::QString)},
                                           {QStringLiteral("d"), QMetaType(QMetaType::QString)}};
    // There is no line break at the end, so the last line, a lone pair of quotes, is closed by the
    // end of the file. It is still a row, with four nulls, and not a blank line to pass over.
    EscribirIntercambio(ruta(QStringLiteral("lineas.txt")), "a\tb\tc\td\n" + lineas.join('\n'));
    LectorFicheroIntercambio l(ruta(QStringLiteral("lineas.txt")), textos);
    ASSERT_TRUE(l.abrir());
    for (const QByteArray& linea : lineas) {
        SCOPED_TRACE(linea.toStdString());
        const QStringList items = DividirLineaIntercambio(DesdeAnsi(linea));
        QVariantList fila;
        ASSERT_TRUE(l.siguiente(fila));
        for (int k = 0; k < 4; ++k) {
            // value() gives an empty string past the end of the list, so an item that is missing
            // and one that is empty are both expected as null.
            const QString esperado = items.value(k);
            EXPECT_EQ(fila[k].isNull(), esperado.isEmpty()) << k;
            if (!esperado.isEmpty()) {
                EXPECT_EQ(fila[k].toString(), esperado) << k;
            }
        }
    }
    QVariantList resto;
    EXPECT_FALSE(l.siguiente(resto));

    // A file refused for its header gives no rows afterwards.
    EscribirIntercambio(ruta(QStringLiteral("sin.txt")), "a\tb\n\"1\"\t\"2\"\n");
    LectorFicheroIntercambio rechazado(ruta(QStringLiteral("sin.txt")), textos);
    EXPECT_FALSE(rechazado.abrir());
    EXPECT_FALSE(rechazado.siguiente(resto));
}

// A member larger than the reader's read-ahead, with a line longer than it.
TEST_F(FicherosIntercambio, ElLectorLeeMiembrosMayoresQueSuLectura)
{
    QByteArray datos = "\"service\"\t\"tel\"\t\"cdate\"\r\n";
    // 307,200 bytes for the phone of row 15000, which puts the long line in the middle of the file
    // with ordinary rows before and after it.
    const QByteArray largo(300 * 1024, 'x');
    for (int i = 1; i <= 30000; ++i) {
        datos += "\"" + QByteArray::number(i) + "\"\t\"" + (i == 15000 ? largo : QByteArray::number(600000000 + i)) + "\"\t\"01/02/2019\"";
        if (i < 30000)
            datos += "\r\n";   // the last line without a line break
    }
    EscribirIntercambio(ruta(QStringLiteral("g.txt")), datos);
    TConjuntoMemoria d;
    DefinirCamposIntercambio(d);
    ASSERT_TRUE(CargarFicheroTexto(ruta(QStringLiteral("g.txt")), d));
    ASSERT_EQ(d.filas.size(), 30000);
    // Index 14999 is row 15000. The text returns whole, so the 60 in the definition of tel does
    // not cut it. The last row, checked next, shows that reading goes on correctly after the long
    // line: 600000000 + 30000 is 600030000.
    EXPECT_EQ(d.filas[14999][1].toString(), QString::fromLatin1(largo));
    EXPECT_EQ(d.filas[29999][0].toInt(), 30000);
    EXPECT_EQ(d.filas[29999][1].toString(), QStringLiteral("600030000"));
    EXPECT_EQ(d.filas[29999][2].toDate(), QDate(2019, 2, 1));
}

// An archive written here with libzip, any names and contents.
void ZipCrudo(const QString& zip, const QList<QPair<QByteArray, QByteArray>>& entradas)
{
    int err = 0;
    // ZIP_TRUNCATE starts the archive afresh, as the cases of a test write one after another under
    // the same name.
    zip_t* z = zip_open(QFile::encodeName(zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr);
    for (const auto& [nombre, datos] : entradas) {
        // With the last argument 0, libzip neither copies nor frees the buffer, and it reads the
        // data only in zip_close. The entries must therefore outlive the loop, which they do
        // because the caller holds the list.
        zip_source_t* s = zip_source_buffer(z, datos.constData(), zip_uint64_t(datos.size()), 0);
        ASSERT_GE(zip_file_add(z, nombre.constData(), s, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

TEST_F(FicherosIntercambio, NombreYCodigoDelArchivo)
{
    // The flag chooses the prefix, OltamarQX for false and BrenviaQX for true. The folder may come
    // with or without its final slash, and 9:07 is written as 0907.
    EXPECT_EQ(NombreArchivoServicios(QStringLiteral("/x/exp"), false, QStringLiteral("AB3"), QDateTime(QDate(2018, 3, 5), QTime(9, 7))),
              QStringLiteral("/x/exp/OltamarQX[AB3]2018-03-05_0907.zip"));
    EXPECT_EQ(NombreArchivoServicios(QStringLiteral("/x/"), true, QStringLiteral("NORTE1"), QDateTime(QDate(2017, 9, 20), QTime(14, 30))),
              QStringLiteral("/x/BrenviaQX[NORTE1]2017-09-20_1430.zip"));
    // The prefix is matched in any case and the code returned in capitals, so ab3 gives AB3. An
    // empty result means no valid code: brackets missing or reversed, two characters, eleven
    // characters, or one that is neither a letter nor a digit.
    const struct {
        const char* ruta;
        const char* codigo;
    } casos[] = {{"/d/oltamarqx[ab3]2018-03-05_0907.zip", "AB3"},
                 {"/d[X]/BrenviaQX[NORTE1]2017.zip", "NORTE1"},   // the folder's brackets do not count
                 {"/d/BrenviaQX.zip", ""},
                 {"/d/BrenviaQX[AB]x.zip", ""},
                 {"/d/BrenviaQX[A-1]x.zip", ""},
                 {"/d/BrenviaQX[ABCDEFGHIJK]x.zip", ""},
                 {"/d/BrenviaQX[1';delete]x.zip", ""},
                 {"/d/BrenviaQX]AB3[x.zip", ""}};
    for (const auto& c : casos)
        EXPECT_EQ(CodigoDeArchivoServicios(QString::fromUtf8(c.ruta)), QString::fromUtf8(c.codigo)) << c.ruta;
}

TEST_F(FicherosIntercambio, LosArchivosManipuladosSeRechazanSinEscribirFueraDeLaCarpetaPrivada)
{
    // Every member gets this same small content, as extraction decides by the names present and
    // does not look at the columns.
    const QByteArray miembro = "\"service\"\r\n\"1\"\r\n";
    QList<QPair<QByteArray, QByteArray>> buenos;
    for (const QString& m : MiembrosObligatoriosArchivo())
        buenos << qMakePair(m.toUtf8(), miembro);
    // The user's own files beside the archive.
    QDir(tmp_.path()).mkpath(QStringLiteral("datos/privada"));
    // The archive lies in datos, next to files that bear members' names. Seen from datos/privada,
    // "../qexpServices.txt" is the user's own file and "../../fuera.txt" is the path in fuera.
    const QString datos = ruta(QStringLiteral("datos"));
    EscribirIntercambio(datos + QStringLiteral("/qexpServices.txt"), "del usuario");
    EscribirIntercambio(datos + QStringLiteral("/qexpViejo.txt"), "del usuario");
    const QString fuera = ruta(QStringLiteral("fuera.txt"));

    struct Caso {
        const char* nombre;
        QList<QPair<QByteArray, QByteArray>> entradas;
        bool aceptado;
    };
    // Renaming the first entry also takes away a required member. The archive is refused, as a
    // name with a path in it does not stand for the plain name.
    QList<QPair<QByteArray, QByteArray>> conRuta = buenos;
    conRuta[0].first = "../../fuera.txt";
    conRuta << qMakePair(QByteArray("../qexpServices.txt"), QByteArray("malo"));
    QList<QPair<QByteArray, QByteArray>> absoluto = buenos;
    absoluto.removeFirst();
    absoluto << qMakePair(QFile::encodeName(fuera), QByteArray("malo"));
    QList<QPair<QByteArray, QByteArray>> falta = buenos;
    falta.removeLast();
    // All required members are present, so this one is accepted, yet "sub/qexpTels.txt" must
    // neither create a folder nor replace the real qexpTels.txt.
    QList<QPair<QByteArray, QByteArray>> conOtros = buenos;
    conOtros << qMakePair(QByteArray("sub/qexpTels.txt"), QByteArray("malo")) << qMakePair(QByteArray("otro.exe"), QByteArray("MZ"));
    const QList<Caso> casos = {{"nombres con ../", conRuta, false},
                               {"nombre absoluto", absoluto, false},
                               {"falta un miembro", falta, false},
                               {"otras entradas se ignoran", conOtros, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        DialogosGuionados::instancia().limpiar();
        const QString zip = datos + QStringLiteral("/BrenviaQX[AB3]2018-03-05_0907.zip");
        ZipCrudo(zip, c.entradas);
        // A new folder for each case, so that nothing extracted by an earlier one can satisfy or
        // upset the checks.
        QTemporaryDir privada;
        EXPECT_EQ(ExtraerArchivoServicios(zip, privada.path()), c.aceptado);
        if (!c.aceptado) {
            EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(),
                      QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío."));
        }
        EXPECT_EQ(LeerIntercambio(datos + QStringLiteral("/qexpServices.txt")), QByteArray("del usuario"));
        EXPECT_TRUE(QFile::exists(datos + QStringLiteral("/qexpViejo.txt")));
        EXPECT_FALSE(QFile::exists(fuera));
        EXPECT_FALSE(QFile::exists(datos + QStringLiteral("/privada/qexpServices.txt")));
        // Folders are listed along with files, so a "sub" created for the nested entry would show
        // up here and fail the name check.
        const QStringList extraidos = QDir(privada.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& e : extraidos)
            EXPECT_TRUE(MiembrosArchivoServicios(true).contains(e)) << e.toStdString();
        if (c.aceptado) {
            EXPECT_EQ(LeerIntercambio(privada.filePath(QStringLiteral("qexpServices.txt"))), miembro);
        }
    }
}

// Rewrites what an archive says of one member's uncompressed size, in its
// local header and in the central directory, leaving the data as it is; with
// `estropear` the member's compressed data is made unreadable too.
void FalsearTamanoDeclarado(const QString& zip, const QByteArray& nombre, quint32 tamano, bool estropear = false)
{
    // Expects to find the name once in each kind of header. The local header gives the name's
    // length at offset 26 and the size at 22; the central one gives them at 28 and 24. Numbers in
    // both are little-endian.
    QFile f(zip);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray d = f.readAll();
    const auto le16 = [&d](qsizetype i) { return quint16(quint8(d[i]) | quint8(d[i + 1]) << 8); };
    const auto poner32 = [&d](qsizetype i, quint32 v) {
        for (int k = 0; k < 4; ++k)
            d[i + k] = char((v >> (8 * k)) & 0xff);
    };
    int cambios = 0;
    for (qsizetype i = 0; i + 46 < d.size(); ++i) {
        if (d.mid(i, 4) == QByteArray("PK\3\4", 4) && d.mid(i + 30, le16(i + 26)) == nombre) {
            poner32(i + 22, tamano);
            // The data starts after the 30 fixed bytes, the name and the extra field: for
            // qexpTels.txt, 12 characters and no extra field, that is i + 42. The low bits of 0xff
            // announce block type 3, so inflating fails at the first byte.
            if (estropear)
                d[i + 30 + le16(i + 26) + le16(i + 28)] = char(0xff);   // a deflate block of the reserved type
            ++cambios;
        } else if (d.mid(i, 4) == QByteArray("PK\1\2", 4) && d.mid(i + 46, le16(i + 28)) == nombre) {
            poner32(i + 24, tamano);
            ++cambios;
        }
    }
    // One local and one central header. Another count would mean that the archive was only half
    // changed or that other bytes matched by chance, and the test would then prove nothing.
    ASSERT_EQ(cambios, 2);
    // readAll left the position at the end. The array keeps its length, so writing from the start
    // replaces the whole file.
    f.seek(0);
    f.write(d);
}

// Valid phone rows of the exchange form, `n` of them after the header.
QByteArray MiembroTelefonos(int n, int largo = 9)
{
    // The header names ten columns and each row fills them all. The service runs from 1 to 700 and
    // starts again, so i = 699 gives 700 and i = 700 gives 1.
    QByteArray t = "\"service\"\t\"tel\"\t\"telname\"\t\"contact\"\t\"advice\"\t\"info\"\t\"initial\"\t\"ncorder\"\t\"commtype\"\t\"infotype\"\r\n";
    t.reserve(t.size() + qsizetype(n) * (largo + 50));
    const QByteArray tel = QByteArray(largo, '6');
    for (int i = 0; i < n; ++i)
        t += "\"" + QByteArray::number(1 + i % 700) + "\"\t\"" + tel + "\"\t\"Central\"\t\"T\"\t\"F\"\t\"F\"\t\"T\"\t\"0\"\t\"1\"\t\"0\"\r\n";
    return t;
}

// An archive whose members exceed what an office holds is refused with the
// member and the bound named, before a byte of it is inflated when its header
// says so, and while inflating when the header lies; nothing is kept. At the
// bounds it is accepted.
TEST_F(FicherosIntercambio, LosMiembrosFueraDeSusLimitesSeRechazan)
{
    // The cases below are built around these two figures. If a bound changes, the test stops here
    // instead of failing later with confusing messages.
    const LimiteMiembroArchivo lt = LimiteDeMiembroArchivo(kMiembroTelefonos);
    ASSERT_EQ(lt.filas, 100000);
    ASSERT_EQ(lt.bytes, 16 * 1024 * 1024);
    const QString porFilas = QStringLiteral("El fichero no se puede importar: \"qexpTels.txt\" contiene más de 100.000 teléfonos.\r"
                                            "Una delegación no tiene tantos datos; compruebe que ha elegido el fichero correcto.");
    const QString porTamano = QStringLiteral("El fichero no se puede importar: \"qexpTels.txt\" ocupa más de 16 MB sin comprimir.\r"
                                             "Una delegación no tiene tantos datos; compruebe que ha elegido el fichero correcto.");
    const QByteArray cabecera = "\"service\"\r\n";
    // A line of 1 MB, as many as reach past the bytes allowed.
    QByteArray largas = MiembroTelefonos(0);
    // Each line is 1 MB and 8 bytes, so 16 of them pass the 16 MB. With so few rows, only the
    // bound on bytes can be the one that refuses the member.
    while (largas.size() <= lt.bytes)
        largas += "\"1\"\t\"" + QByteArray(1024 * 1024, '6') + "\"\r\n";

    struct Caso {
        const char* nombre;
        QByteArray telefonos;
        qint64 declarado;   // -1: the true size
        bool estropeado;
        QString mensaje;    // empty: accepted
    };
    // A row takes about 57 bytes, so 100,000 are under 6 MB and test the row bound alone. 300,000
    // come to about 17 MB, over both bounds, but the row bound is reached first and must be the
    // one named. The last case has just ten rows and unreadable data, so its message can come only
    // from the declared size.
    const QList<Caso> casos = {
        {"100.000 teléfonos caben", MiembroTelefonos(100000), -1, false, {}},
        {"100.001 teléfonos no", MiembroTelefonos(100001), -1, false, porFilas},
        {"300.000 teléfonos con la cabecera falseada", MiembroTelefonos(300000), 100, false, porFilas},
        {"más de 16 MB en pocas filas con la cabecera falseada", largas, 100, false, porTamano},
        {"la cabecera declara más de 16 MB: ni se lee", MiembroTelefonos(10), lt.bytes + 1, true, porTamano},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        DialogosGuionados::instancia().limpiar();
        QList<QPair<QByteArray, QByteArray>> entradas;
        for (const QString& m : MiembrosObligatoriosArchivo())
            entradas << qMakePair(m.toUtf8(), m == kMiembroTelefonos ? c.telefonos : cabecera);
        const QString zip = ruta(QStringLiteral("BrenviaQX[AB3]2018-03-05_0907.zip"));
        ZipCrudo(zip, entradas);
        if (c.declarado >= 0)
            FalsearTamanoDeclarado(zip, kMiembroTelefonos.toUtf8(), quint32(c.declarado), c.estropeado);
        // Such repetitive data compresses very well, so the size of the archive itself gives no
        // hint of what its members hold.
        EXPECT_LT(QFileInfo(zip).size(), 4 * 1024 * 1024) << "small archives all";
        QTemporaryDir privada;
        EXPECT_EQ(ExtraerArchivoServicios(zip, privada.path()), c.mensaje.isEmpty());
        if (c.mensaje.isEmpty()) {
            EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
            // The header and 100,000 rows: the header line does not count towards the bound.
            EXPECT_EQ(ContarLineasIntercambio(privada.filePath(kMiembroTelefonos)), 100001);
        } else {
            EXPECT_EQ(DialogosGuionados::instancia().mensajes.size(), 1) << "one message, the bound's";
            EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), c.mensaje);
            EXPECT_FALSE(QFile::exists(privada.filePath(kMiembroTelefonos))) << "nothing of the member is kept";
        }
    }
}

TEST_F(FicherosIntercambio, ComprimirYDescomprimir)
{
    EscribirIntercambio(ruta(QStringLiteral("uno.txt")), "1");
    EscribirIntercambio(ruta(QStringLiteral("dos.txt")), "22");
    // The folders nueva/sub do not exist yet, so ComprimirFicheros has to create them.
    const QString zip = ruta(QStringLiteral("nueva/sub/a.zip"));
    ASSERT_TRUE(ComprimirFicheros(tmp_.path(), {QStringLiteral("uno.txt"), QStringLiteral("dos.txt")}, zip));
    QTemporaryDir dest;
    ASSERT_TRUE(DescomprimirFichero(zip, dest.path(), {QStringLiteral("uno.txt"), QStringLiteral("dos.txt")}, 10));
    EXPECT_EQ(LeerIntercambio(dest.filePath(QStringLiteral("dos.txt"))), QByteArray("22"));
    // An archive that is missing only returns false. The next check requires that no message is
    // shown for it, unlike a failure to create one.
    EXPECT_FALSE(DescomprimirFichero(ruta(QStringLiteral("no.zip")), dest.path(), {}, 10));
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
    // A file that is missing makes the zip fail with the reason.
    EXPECT_FALSE(ComprimirFicheros(tmp_.path(), {QStringLiteral("falta.txt")}, ruta(QStringLiteral("b.zip"))));
    ASSERT_FALSE(DialogosGuionados::instancia().mensajes.isEmpty());
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().startsWith(QStringLiteral("No se ha podido crear el fichero comprimido.\rMotivo: ")));
    // A failed compression must not leave a partial archive behind under the final name.
    EXPECT_FALSE(QFile::exists(ruta(QStringLiteral("b.zip"))));
}

}  // namespace
}  // namespace gestor
