// Exports of a dataset to HTML, delimited text and xlsx files, the file and
// folder pickers and the e-mail list check.
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_ficheros.h"
#include "shared/emails.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/exportar_texto.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

namespace prueba_exportar {

// A file that can't be opened reads as an empty array, the same as an empty file, so a missing
// export shows up as a mismatch against the expected bytes.
QByteArray LeerBytes(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Código and Nombre, two records with the characters the formats must take care of.
void ConjuntoClientes(TConjuntoMemoria& m)
{
    // The fields go in before crear() and the rows after it; the tests that call this get the
    // dataset open and ready to export.
    m.campos = {{QStringLiteral("Código"), QMetaType(QMetaType::Int)}, {QStringLiteral("Nombre"), QMetaType(QMetaType::QString)}};
    m.crear();
    m.filas = {{1, QStringLiteral("Pérez & <Hijos>")}, {2, QStringLiteral("Dice \"hola\"")}};
}

TEST(ExportarTexto, FicherosHtmlYTextoByteAByte)
{
    QTemporaryDir tmp;
    TConjuntoMemoria m;
    ConjuntoClientes(m);

    const QString html = tmp.path() + "/clientes.html";
    ASSERT_TRUE(ExportarHTML(m, html));
    const QByteArray td = "<TD bgcolor=\"%c\"><font face=\"Verdana, sans-serif\" size=\"1\" color=\"#000000\">%v</font></TD>";
    // QByteArray::replace changes the array it is called on, so a copy of the template is taken
    // for each cell. The value goes in last, so a "%c" inside it would stay as it is.
    auto celda = [&](const char* color, const QByteArray& v) { return QByteArray(td).replace("%c", color).replace("%v", v); };
    const QByteArray cab = "<TD><B><font face=\"Verdana, sans-serif\" size=\"1\" color=\"#FFFFFF\">%v</font></B></TD>";
    // The heading loses its accent (Código becomes Codigo) while the data keep theirs as UTF-8. In
    // the data &, < and > become entities and double quotes stay as they are. The two rows take
    // different background colours, and lines end in CR LF.
    const QByteArray esperado =
        "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
        "<TITLE>clientes.html</TITLE>\r\n"
        "<Table border=\"1\" bordercolor=\"#000000\" cellspacing=\"0\" cellpadding=\"1\" bgcolor=\"#CC9955\" align=\"left\">\r\n"
        "<TR>" + QByteArray(cab).replace("%v", "Codigo") + QByteArray(cab).replace("%v", "Nombre") + "</TR>\r\n"
        "<TR>" + celda("#EBFAC0", "1") + celda("#EBFAC0", "P\xC3\xA9rez &amp; &lt;Hijos&gt;") + "</TR>\r\n"
        "<TR>" + celda("#FFF7D6", "2") + celda("#FFF7D6", "Dice \"hola\"") + "</TR>\r\n"
        "</table>\r\n";
    EXPECT_EQ(LeerBytes(html), esperado);
    EXPECT_FALSE(m.activo());   // the HTML export leaves the dataset closed

    // The HTML export closed the dataset, so it is created and filled again before the text export
    // can be tried on an open one.
    m.crear();
    m.filas = {{1, QStringLiteral("Pérez & <Hijos>")}, {2, QStringLiteral("Dice \"hola\"")}};
    const QString txt = tmp.path() + "/clientes.txt";
    GrabarFicheroTexto(m, txt, QLatin1Char(';'));
    // The literal is split before "digo" because a hex escape takes in as many hex digits as
    // follow, and "d" is one of them; "r" in Pérez is not, so that one needs no split. The fields
    // are quoted, numbers too, and a quote inside a value is doubled: Dice "hola" gives "Dice
    // ""hola""".
    EXPECT_EQ(LeerBytes(txt), QByteArray("\"C\xC3\xB3" "digo\";\"Nombre\"\r\n"
                                         "\"1\";\"P\xC3\xA9rez & <Hijos>\"\r\n"
                                         "\"2\";\"Dice \"\"hola\"\"\"\r\n"));
    EXPECT_TRUE(m.activo());    // it was open, it stays open

    // Without records: the encoding, title, table and header lines and the end of the table.
    m.filas.clear();
    ASSERT_TRUE(ExportarHTML(m, html));
    const QList<QByteArray> lineas = LeerBytes(html).split('\n');
    // Five lines, each ended by a line feed, split into six pieces, the last one empty. The end of
    // the table is therefore piece 4, with its carriage return still attached.
    ASSERT_EQ(lineas.size(), 6);
    EXPECT_EQ(lineas.at(4), "</table>\r");
    // Opened once more after the HTML export; with no rows the text file is just its heading line,
    // here with a tab as separator.
    m.crear();
    GrabarFicheroTexto(m, txt, QLatin1Char('\t'));
    EXPECT_EQ(LeerBytes(txt), QByteArray("\"C\xC3\xB3" "digo\"\t\"Nombre\"\r\n"));
}

// A dataset that fails while its rows are read.
class ConjuntoQueFalla : public LectorConjunto {
public:
    int campos() const override { return 1; }
    QString nombre(int) const override { return QStringLiteral("x"); }
    QMetaType tipo(int) const override { return QMetaType(QMetaType::QString); }
    int filas() const override { return 3; }
    QVariant valor(int fila, int) const override
    {
        // Lower rows give a value, so an exporter that goes through them in order has already
        // taken in data when the error comes. That is the case where a half-written file could be
        // left behind.
        if (fila == 2)
            throw ErrorExportacion("fallo de lectura");
        return QStringLiteral("v");
    }
};

TEST(ExportarTexto, UnaExportacionFallidaNoDejaFichero)
{
    QTemporaryDir tmp;
    ConjuntoQueFalla malo;
    const QString txt = tmp.path() + "/roto.txt";
    // Both exporters must let the reader's exception through to the caller instead of swallowing
    // it or returning false.
    EXPECT_THROW(GrabarFicheroTexto(malo, txt, QLatin1Char(';')), ErrorExportacion);
    EXPECT_THROW(ExportarHTML(malo, tmp.path() + "/roto.html"), ErrorExportacion);
    // Hidden files are listed too, since a temporary file may have a name that starts with a dot
    // and would otherwise go unnoticed.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList());   // nor a temporary one

    // A folder that does not exist: an error, no file.
    TConjuntoMemoria m;
    ConjuntoClientes(m);
    // Nothing creates the folder "no" here, and the exporter must not create it either: the path
    // can't be opened and the caller gets ErrorExportacion.
    EXPECT_THROW(GrabarFicheroTexto(m, tmp.path() + "/no/hay.txt", QLatin1Char(';')), ErrorExportacion);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/no/hay.txt"));
}

class ExportarConsulta : public prueba::ConBaseDatos {};

TEST_F(ExportarConsulta, ConjuntoDeLaBaseDeDatos)
{
    {
        // The transaction has a block of its own, so the two clients are confirmed and the object
        // is gone before the dataset runs its query.
        Transaccion t(db());
        Ejecutar(db(), "insert into clients (code, name) values (1, 'Ana')");
        Ejecutar(db(), "insert into clients (code, name) values (2, 'Luis')");
        t.confirmar();
    }
    // One timestamp falls at midnight and the other does not, which separates the two ways of
    // writing them: 05/03/2024 alone against 05/03/2024 10:20:30. The double 2.5 must come out
    // with a decimal comma, as 2,5.
    TConjuntoDatos c(nullptr,
                     "select code, name, cast('2024-03-05 00:00:00' as timestamp) as fecha,\n"
                     "cast('2024-03-05 10:20:30' as timestamp) as hora, cast(2.5 as double precision) as importe\n"
                     "from clients order by code");
    c.abrir();
    // The heading set here replaces the column name in the export. The other columns keep the
    // names the database gives them, in capitals because the query doesn't quote them.
    c.setHeaderData(0, Qt::Horizontal, QStringLiteral("Código"));
    // The dataset is placed on a known record first; the export walks through the rows, and the
    // check on registro() below shows that it returns to this one.
    ASSERT_TRUE(c.irA(1));
    QTemporaryDir tmp;
    GrabarFicheroTexto(c, tmp.path() + "/c.txt", QLatin1Char(';'));
    EXPECT_EQ(QString::fromUtf8(LeerBytes(tmp.path() + "/c.txt")),
              "\"Código\";\"NAME\";\"FECHA\";\"HORA\";\"IMPORTE\"\r\n"
              "\"1\";\"Ana\";\"05/03/2024\";\"05/03/2024 10:20:30\";\"2,5\"\r\n"
              "\"2\";\"Luis\";\"05/03/2024\";\"05/03/2024 10:20:30\";\"2,5\"\r\n");
    EXPECT_TRUE(c.activo());
    EXPECT_EQ(c.registro(), 1);   // back on its record

    // A closed query is opened for the export and closed again; a bad one
    // raises its error and writes nothing.
    c.cerrar();
    // The same dataset object is used closed, with its query still set, so the export has to open
    // it by itself and leave it as it found it.
    GrabarFicheroTexto(c, tmp.path() + "/d.txt", QLatin1Char(';'));
    EXPECT_FALSE(c.activo());
    TConjuntoDatos malo(nullptr, "select nada from ningunsitio");
    EXPECT_ANY_THROW(ExportarHTML(malo, tmp.path() + "/malo.html"));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/malo.html"));
}

// ---- Pickers and the e-mail check ----

class Selectores : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripted dialogs are one shared instance. Without this, scripts or records from an
        // earlier test could mix with the exact list of dialogs compared below.
        DialogosGuionados::instancia().limpiar();
        LeerCarpetaImagenes = nullptr;
        GuardarCarpetaImagenes = nullptr;
    }
    void TearDown() override
    {
        // The callbacks are globals and a test may have given them lambdas that refer to its own
        // local variables. Those are gone once the test body ends, so the callbacks must not
        // outlive it.
        LeerCarpetaImagenes = nullptr;
        GuardarCarpetaImagenes = nullptr;
    }
};

TEST_F(Selectores, FiltrosDeImagenes)
{
    // "jpeg" is taken as the JPG format with both of its extensions. The result has the combined
    // entry first and then one entry per format, in the order of the list: 1 + 2 = 3.
    const FiltroFicheros f = FiltroImagenes("jpeg, png");
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(f[0], qMakePair(QStringLiteral("Todas las imágenes"), QStringLiteral("*.jpg;*.jpeg;*.png")));
    EXPECT_EQ(f[1], qMakePair(QStringLiteral("Imágenes JPG"), QStringLiteral("*.jpg;*.jpeg")));
    EXPECT_EQ(f[2], qMakePair(QStringLiteral("Imágenes PNG"), QStringLiteral("*.png")));
    // The default list, dots and asterisks ignored, "jpeg" dropped beside "jpg".
    EXPECT_EQ(FiltroImagenes("").size(), 4);
    // Both lists must give equal filters, order included, so the notation and the repeated format
    // leave no trace in the result.
    EXPECT_EQ(FiltroImagenes("*.jpg, .jpeg, gif"), FiltroImagenes("jpg, gif"));
    // The pair keeps its patterns joined by semicolons, while the text for the Qt dialog puts them
    // in brackets separated by spaces. With no filters at all, one entry for all files is given.
    EXPECT_EQ(FiltrosNombre(f).at(0), QStringLiteral("Todas las imágenes (*.jpg *.jpeg *.png)"));
    EXPECT_EQ(FiltrosNombre({}), QStringList{"Todos los ficheros (*)"});
}

TEST_F(Selectores, ImagenElegidaYCancelada)
{
    QTemporaryDir tmp;
    // The unnamed QFile creates an empty logo.png and closes it at the end of the statement, so
    // the dialog has a real file to choose.
    QFile(tmp.path() + "/logo.png").open(QIODevice::WriteOnly);
    QString guardada;
    LeerCarpetaImagenes = [&] { return tmp.path(); };
    GuardarCarpetaImagenes = [&](const QString& c) { guardada = c; };
    auto& d = DialogosGuionados::instancia();
    QString titulo, carpeta;
    QStringList filtros;
    // The script stands in for the user: it receives the dialog that would have been shown, notes
    // how it was set up, chooses the file and returns the dialog's result. Just one script is
    // queued, so the later dialogs in this test end as cancelled.
    d.guiones << [&](QDialog& dlg) {
        auto& fd = static_cast<QFileDialog&>(dlg);
        titulo = fd.windowTitle();
        carpeta = fd.directory().absolutePath();
        filtros = fd.nameFilters();
        fd.selectFile(tmp.path() + "/logo.png");
        return int(QDialog::Accepted);
    };
    QString fichero;
    SeleccionarImagen(nullptr, {}, "png", fichero);
    EXPECT_EQ(fichero, tmp.path() + "/logo.png");
    EXPECT_EQ(titulo, QStringLiteral("Buscar fichero de imagen"));
    EXPECT_EQ(carpeta, QDir(tmp.path()).absolutePath());
    EXPECT_EQ(filtros, (QStringList{"Todas las imágenes (*.png)", "Imágenes PNG (*.png)"}));
    // Accepting the dialog hands the folder to GuardarCarpetaImagenes, as an absolute path; the
    // starting folder checked above came from LeerCarpetaImagenes because the call gave none.
    EXPECT_EQ(guardada, QDir(tmp.path()).absolutePath());

    // Cancelled: empty result, the kept folder untouched; the same for the
    // other pickers.
    guardada.clear();
    // The results are given a value beforehand so that the checks tell a cancel that empties them
    // from one that leaves them alone.
    fichero = "x";
    SeleccionarImagen(nullptr, {}, {}, fichero);
    EXPECT_TRUE(fichero.isEmpty());
    EXPECT_TRUE(guardada.isEmpty());
    QString carpetaElegida = "x";
    SeleccionarCarpeta("Carpeta", tmp.path(), carpetaElegida);
    EXPECT_TRUE(carpetaElegida.isEmpty());
    fichero = "x";
    DialogoAbrirFichero(nullptr, "Abrir", tmp.path(), fichero);
    EXPECT_TRUE(fichero.isEmpty());
    // The image picker is recorded under DialogoAbrirFichero because it goes through that dialog.
    // The accepted and the cancelled image, the folder and the plain file make four entries.
    EXPECT_EQ(d.dialogosEjecutados, (QStringList{"DialogoAbrirFichero", "DialogoAbrirFichero", "SeleccionarCarpeta", "DialogoAbrirFichero"}));
}

TEST_F(Selectores, GuardarProponeElNombreYAceptaUnoNuevo)
{
    QTemporaryDir tmp;
    const QString antes = dir_aplicacion;
    // The program folder is a global and the test puts its own in its place; the old one is put
    // back right after the dialog, before the checks.
    dir_aplicacion = tmp.path() + "/";
    auto& d = DialogosGuionados::instancia();
    QString carpeta, filtro;
    d.guiones << [&](QDialog& dlg) {
        auto& fd = static_cast<QFileDialog&>(dlg);
        carpeta = fd.directory().absolutePath();
        filtro = fd.nameFilters().value(0);
        // The chosen file does not exist yet, which a dialog for saving must accept, unlike one
        // for opening.
        fd.selectFile(tmp.path() + "/nuevo.ked");
        return int(QDialog::Accepted);
    };
    QString fichero;
    // The folder asked for does not exist, so the dialog is expected to start in dir_aplicacion
    // instead.
    DialogoGuardarFichero(nullptr, "Guardar", "/no/existe", fichero, "destino", {{"ked File", "*.ked"}});
    dir_aplicacion = antes;
    EXPECT_EQ(fichero, tmp.path() + "/nuevo.ked");
    EXPECT_EQ(carpeta, QDir(tmp.path()).absolutePath());   // the program's folder
    EXPECT_EQ(filtro, "ked File (*.ked)");
}

TEST(Emails, ListasDeDirecciones)
{
    // The cases fix the rules: semicolon or comma between addresses, one @ in each, text on both
    // sides of it, and a dot inside the domain. In "ana.perez@correo" the dot is before the @ and
    // doesn't count. An empty list is valid, but a separator at the end leaves an empty address
    // and is not.
    const struct {
        const char* t;
        bool ok;
    } casos[] = {
        {"", true},
        {"ana@correo.es;luis@empresa.com", true},
        {"ana@correo.es, luis@empresa.com", true},
        {"ana@correo", false},
        {"@correo.es", false},
        {"ana@correo.", false},
        {"ana.perez@correo", false},
        {"ana@cor@reo.es", false},
        {"ana@correo.es;", false},
        {"ana@", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EmailsValidos(QString::fromUtf8(c.t)), c.ok) << c.t;
}

// ---- Excel ----

// The parts of an xlsx read back: the cells of each sheet by reference
// ("A1" → value or formula, and its style number), the defined names.
struct LibroLeido {
    QMap<QString, QString> nombres;   // sheet xml by part name
    QByteArray parte(zip_t* z, const char* nombre)
    {
        // A part that isn't in the archive gives an empty array. abrir() relies on this to know
        // when the sheets have run out.
        zip_file_t* f = zip_fopen(z, nombre, 0);
        if (!f)
            return {};
        QByteArray r;
        char buf[65536];
        zip_int64_t n;
        // zip_fread returns 0 at the end of the part and -1 on an error; both end the loop with
        // what has been read so far.
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            r.append(buf, static_cast<int>(n));
        zip_fclose(f);
        return r;
    }
    QStringList partes;
    QByteArray libro, estilos;
    QList<QByteArray> hojas;
    bool abrir(const QString& ruta)
    {
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(ruta).constData(), ZIP_RDONLY, &err);
        if (!z)
            return false;
        libro = parte(z, "xl/workbook.xml");
        estilos = parte(z, "xl/styles.xml");
        // Sheet parts are numbered from 1 and the list from 0, so sheet1.xml is hojas[0]. The loop
        // stops at the first number without a part. Sheets are added to the list without emptying
        // it, so use a new LibroLeido for each file.
        for (int i = 1;; ++i) {
            const QByteArray h = parte(z, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i).toUtf8().constData());
            if (h.isEmpty())
                break;
            hojas << h;
        }
        zip_close(z);
        return true;
    }
    // Text, number or formula of a cell, and its style index.
    QString celda(int hoja, const QString& ref, int* estilo = nullptr) const
    {
        const QString xml = QString::fromUtf8(hojas.value(hoja));
        // The closing quote is part of the pattern, so "A1" doesn't match "A10". The attributes
        // are taken lazily and "/>" is tried first, so a cell without content ends at its own tag
        // and doesn't run on to the end of the next cell.
        const QRegularExpression re("<c r=\"" + ref + "\"([^>]*?)(/>|>(.*?)</c>)");
        const auto m = re.match(xml);
        // A cell that isn't in the sheet gives this mark, and one that is there without content
        // gives an empty string. In the first case *estilo is left untouched, so callers set it
        // beforehand.
        if (!m.hasMatch())
            return QStringLiteral("<ninguna>");
        if (estilo) {
            const auto s = QRegularExpression(" s=\"(\\d+)\"").match(m.captured(1));
            *estilo = s.hasMatch() ? s.captured(1).toInt() : 0;
        }
        const QString dentro = m.captured(3);
        // The formula is looked for first because such a cell may also hold its computed value in
        // <v>, which would otherwise be returned in its place.
        auto f = QRegularExpression("<f>(.*?)</f>").match(dentro);
        if (f.hasMatch())
            return "=" + f.captured(1).replace("&apos;", "'").replace("&amp;", "&");
        // Text is read from the cell itself and returned with its XML entities, so expected values
        // must be written as &amp; and &lt;. A cell that pointed to the shared strings table would
        // give its index instead.
        auto t = QRegularExpression("<t[^>]*>(.*?)</t>").match(dentro);
        if (t.hasMatch())
            return t.captured(1);
        auto v = QRegularExpression("<v>(.*?)</v>").match(dentro);
        return v.hasMatch() ? v.captured(1) : QString();
    }
    // fillId and borderId of a cell style.
    QPair<int, int> relleno_borde(int estilo) const
    {
        const QString xml = QString::fromUtf8(estilos);
        // The search starts at cellXfs because a cell's style number counts the xf entries from
        // there; cellStyleXfs has xf entries too and they would shift the count. A number beyond
        // the last entry gives {-1, -1}.
        const int ini = xml.indexOf("<cellXfs");
        const QRegularExpression re("<xf [^>]*>|<xf [^>]*/>");
        auto it = re.globalMatch(xml, ini);
        for (int i = 0; it.hasNext(); ++i) {
            const auto m = it.next();
            if (i == estilo) {
                const int f = QRegularExpression("fillId=\"(\\d+)\"").match(m.captured(0)).captured(1).toInt();
                const int b = QRegularExpression("borderId=\"(\\d+)\"").match(m.captured(0)).captured(1).toInt();
                return {f, b};
            }
        }
        return {-1, -1};
    }
    QString formatoDeEstilo(int estilo) const
    {
        const QString xml = QString::fromUtf8(estilos);
        auto it = QRegularExpression("<xf [^>]*>|<xf [^>]*/>").globalMatch(xml, xml.indexOf("<cellXfs"));
        int id = -1;
        for (int i = 0; it.hasNext(); ++i) {
            const auto m = it.next();
            if (i == estilo)
                id = QRegularExpression("numFmtId=\"(\\d+)\"").match(m.captured(0)).captured(1).toInt();
        }
        // The style gives only the number of the format; its text is in a numFmt element elsewhere
        // in the styles. Formats built into the xlsx standard have no such element, and for them
        // the result is empty.
        const auto m = QRegularExpression(QString("<numFmt numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(id)).match(xml);
        return m.captured(1).replace("&quot;", "\"");
    }
};

TEST(FormatosExcel, LetrasFormatosYCabeceras)
{
    // Indexes count from 0 and the letters have no zero digit. One letter covers 0 to 25 and two
    // letters the next 26 × 26 = 676, so ZZ is 701 and AAA starts at 702.
    const QList<QPair<int, QString>> letras = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [i, l] : letras)
        EXPECT_EQ(LetraColumna(i), l) << i;
    // On a double, the prefix t_ gives hours and minutes and p_ a percentage. The type goes first:
    // t_nombre is a string and stays as text. Excel counts time in days, so with the t_ format
    // 0.25 shows as 6h 00m, and [h] lets the hours go past 24.
    const struct {
        QMetaType::Type tipo;
        const char* nombre;
        const char* formato;
    } formatos[] = {
        {QMetaType::Int, "code", "0;[Red]-0"},
        {QMetaType::LongLong, "id", "0;[Red]-0"},
        {QMetaType::Double, "t_presencia", "[h]\"h \"mm\"m\";[Red]-[h]\"h \"mm\"m\""},
        {QMetaType::Double, "p_cumplimiento", "0.00%;[Red]-0.00%"},
        {QMetaType::Double, "importe", "0.00;[Red]-0.00"},
        {QMetaType::QDate, "dia", "dd/mm/yyyy"},
        {QMetaType::QTime, "hora", "hh:mm:ss"},
        {QMetaType::QDateTime, "localdatetime", "dd/mm/yyyy hh:mm:ss"},
        {QMetaType::QString, "t_nombre", "@"},
    };
    for (const auto& f : formatos)
        EXPECT_EQ(FormatoColumnaExcel(QMetaType(f.tipo), f.nombre), QString::fromUtf8(f.formato)) << f.nombre;
    // p_ turns into "% ", while t_ is dropped and the rest starts with a capital. Other letters go
    // to lower case and underscores become spaces, so t_desv_sin_tdo reads "Desv sin tdo".
    EXPECT_EQ(CabeceraColumnaExcel("p_cumplimiento"), "% cumplimiento");
    EXPECT_EQ(CabeceraColumnaExcel("T_PRESENCIA"), "Presencia");
    EXPECT_EQ(CabeceraColumnaExcel("t_desv_sin_tdo"), "Desv sin tdo");
}

class ExportarExcel : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialogosGuionados::instancia().limpiar();
        abierto_.clear();
        // The opener is replaced by one that notes the path and reports success, so no program is
        // started and the tests can check what would have been opened.
        AbrirFicheroExportado = [this](const QString& f) {
            abierto_ << f;
            return true;
        };
        // With the check off, the exports don't depend on a spreadsheet program being installed;
        // the last test turns it on for itself.
        ajustes.comprobar_excel = false;
    }
    void TearDown() override { ajustes.comprobar_excel = false; }
    QStringList abierto_;
    QTemporaryDir tmp_;
};

TEST_F(ExportarExcel, MasDeVeintiseisColumnasResaltesYTotales)
{
    // 28 fields: c1 … c26, then t_presencia (AA) and p_cumplimiento (AB).
    TConjuntoMemoria m;
    // Twenty-six text fields use up the columns A to Z, so the two numeric ones fall where the
    // references need two letters.
    for (int i = 1; i <= 26; ++i)
        m.campos.append({QStringLiteral("c%1").arg(i), QMetaType(QMetaType::QString)});
    m.campos.append({"t_presencia", QMetaType(QMetaType::Double)});
    m.campos.append({"p_cumplimiento", QMetaType(QMetaType::Double)});
    m.crear();
    for (int r = 0; r < 3; ++r) {
        QVariantList fila;
        for (int i = 1; i <= 26; ++i)
            fila << QStringLiteral("v%1_%2").arg(r).arg(i);
        fila << 0.5 << 0.25;
        m.filas << fila;
    }
    // "[F1]" stands for the first formula in the list passed below, and "[f]" in that formula for
    // the sheet row. Record 1 is on row 3, after the heading and record 0, so the cell becomes
    // =AA3*2.
    m.filas[1][0] = QStringLiteral("[F1]");   // a formula cell
    const QString ruta = tmp_.path() + "/informe.xlsx";
    // The highlighted list has spaces around a name and a field that isn't in the dataset; neither
    // may stop the export or the highlighting of the valid one.
    EXPECT_EQ(EnviarAExcel(m, "Informe", true, false, {"AA[f]*2"}, ruta, " p_cumplimiento , no_existe", "t_presencia, p_cumplimiento"),
              ruta);
    EXPECT_TRUE(abierto_.isEmpty());   // with a file name nothing is opened
    LibroLeido l;
    ASSERT_TRUE(l.abrir(ruta));
    ASSERT_EQ(l.hojas.size(), 1);
    EXPECT_TRUE(l.libro.contains("name=\"Hoja 1\""));
    // The heading and three records make four rows, so the print area ends at row 4 and leaves out
    // the totals further down.
    EXPECT_TRUE(l.libro.contains("'Hoja 1'!$A$1:$AB$4")) << l.libro.toStdString();   // print area
    EXPECT_TRUE(l.libro.contains("'Hoja 1'!$1:$1"));                                 // title row
    EXPECT_EQ(l.celda(0, "A1"), "C1");
    EXPECT_EQ(l.celda(0, "AA1"), "Presencia");
    EXPECT_EQ(l.celda(0, "AB1"), "% cumplimiento");
    EXPECT_EQ(l.celda(0, "Z2"), "v0_26");
    EXPECT_EQ(l.celda(0, "AA2"), "0.5");
    EXPECT_EQ(l.celda(0, "A3"), "=AA3*2");
    // Borders up to AB, the highlighted column AB filled, AA not.
    int sAA = 0, sAB = 0, sZ = 0;
    // Row 4 is the last record. Z, AA and AB are ordinary text, a number without highlight and the
    // highlighted number.
    l.celda(0, "AA4", &sAA);
    l.celda(0, "AB4", &sAB);
    l.celda(0, "Z4", &sZ);
    EXPECT_GT(l.relleno_borde(sAB).second, 0);
    EXPECT_GT(l.relleno_borde(sAA).second, 0);
    // The number of a fill only tells which entry of the styles it is; a higher one than AA's
    // shows that AB has a fill of its own.
    EXPECT_GT(l.relleno_borde(sAB).first, l.relleno_borde(sAA).first);
    EXPECT_EQ(l.formatoDeEstilo(sAA), "[h]\"h \"mm\"m\";[Red]-[h]\"h \"mm\"m\"");
    EXPECT_EQ(l.formatoDeEstilo(sAB), "0.00%;[Red]-0.00%");
    // Totals two rows below the last record, in the fields' columns.
    EXPECT_EQ(l.celda(0, "AA6"), "=SUM('Hoja 1'!AA2:AA4)");
    EXPECT_EQ(l.celda(0, "AB6"), "=SUM('Hoja 1'!AB2:AB4)");
    EXPECT_EQ(l.celda(0, "A6"), "TOTALES:");
    int sTot = 0;
    // M has no total, so a fill here shows that the shading covers the row and not just the cells
    // with a sum.
    l.celda(0, "M6", &sTot);
    EXPECT_GT(l.relleno_borde(sTot).first, 0);
    EXPECT_TRUE(l.hojas[0].contains("<pageSetup orientation=\"landscape\""));
}

TEST_F(ExportarExcel, HojasDe4999RegistrosYTotalesSobreTodas)
{
    TConjuntoMemoria m;
    m.campos = {{"t_presencia", QMetaType(QMetaType::Double)}, {"t_traslado", QMetaType(QMetaType::Double)},
                {"dia", QMetaType(QMetaType::QDate)}};
    m.crear();
    // With the heading, 4999 records fill rows 1 to 5000. This is the largest export that still
    // fits on one sheet.
    for (int r = 0; r < 4999; ++r)
        m.filas << QVariantList{0.25, 0.5, QDate(2024, 1, 2)};
    const QString uno = tmp_.path() + "/uno.xlsx";
    ASSERT_EQ(EnviarAExcel(m, "Uno", false, false, {}, uno), uno);
    LibroLeido l1;
    ASSERT_TRUE(l1.abrir(uno));
    EXPECT_EQ(l1.hojas.size(), 1);
    EXPECT_EQ(l1.celda(0, "C5000"), "45293");   // 2 January 2024 as a day number

    // Record 5000 opens the second sheet, on row 2 under a repeated heading. Its empty t_traslado
    // must not upset the total of that column.
    m.filas << QVariantList{1.0, QVariant(), QDate(2024, 1, 3)};
    const QString dos = tmp_.path() + "/dos.xlsx";
    ASSERT_EQ(EnviarAExcel(m, "Dos", false, false, {}, dos, {}, "t_presencia, t_traslado"), dos);
    LibroLeido l2;
    ASSERT_TRUE(l2.abrir(dos));
    ASSERT_EQ(l2.hojas.size(), 2);
    EXPECT_TRUE(l2.libro.contains("name=\"Hoja 2\""));
    EXPECT_EQ(l2.celda(1, "A2"), "1");
    // The totals go on the last sheet only, two rows below its last record (2 + 2 = 4), and add up
    // one range per sheet.
    EXPECT_EQ(l2.celda(1, "A4"), "=SUM('Hoja 1'!A2:A5000)+SUM('Hoja 2'!A2:A2)");
    EXPECT_EQ(l2.celda(1, "B4"), "=SUM('Hoja 1'!B2:B5000)+SUM('Hoja 2'!B2:B2)");
    // 4999 × 0.25 = 1249.75, plus 1.0 from the second sheet, gives 1250.75.
    EXPECT_TRUE(l2.hojas[1].contains("<v>1250.75</v>"));   // the total's value travels with its formula
}

TEST_F(ExportarExcel, SinNombreSeGuardaEnTempYSeAbre)
{
    const QString antes = dir_temp;
    // The test doesn't create the Temp folder, so the export has to do it.
    dir_temp = tmp_.path() + "/Temp/";
    TConjuntoMemoria m;
    ConjuntoClientes(m);
    const QString r = EnviarAExcel(m, "Clientes: lista");
    dir_temp = antes;
    // The title becomes the file name, with the colon, which Windows doesn't allow in names,
    // changed to an underscore.
    EXPECT_EQ(r, tmp_.path() + "/Temp/Clientes_ lista.xlsx");
    EXPECT_EQ(abierto_, QStringList{r});
    LibroLeido l;
    ASSERT_TRUE(l.abrir(r));
    EXPECT_EQ(l.celda(0, "B2"), QStringLiteral("Pérez &amp; &lt;Hijos&gt;"));
    EXPECT_EQ(l.celda(0, "A1"), QStringLiteral("Código"));
    EXPECT_TRUE(m.activo());

    // Nothing to export: no file, nothing opened.
    abierto_.clear();
    m.filas.clear();
    EXPECT_TRUE(EnviarAExcel(m, "Vacio", false, false, {}, tmp_.path() + "/vacio.xlsx").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp_.path() + "/vacio.xlsx"));
}

TEST_F(ExportarExcel, FallosNoDejanFichero)
{
    TConjuntoMemoria m;
    ConjuntoClientes(m);
    // A path that can't be written is answered with an empty name and no exception, unlike the
    // text exports; an error from the dataset itself does reach the caller, as the next case
    // shows.
    EXPECT_TRUE(EnviarAExcel(m, "X", false, false, {}, tmp_.path() + "/no/hay/x.xlsx").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tmp_.path() + "/no/hay/x.xlsx"));
    // A dataset that fails half way leaves neither the file nor a temporary one.
    ConjuntoQueFalla malo;
    EXPECT_ANY_THROW(EnviarAExcel(malo, "X", false, false, {}, tmp_.path() + "/roto.xlsx"));
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(ExportarExcel, ComprobacionDeProgramaParaHojas)
{
    // The desktop's association files of the test alone.
    const QStringList variables = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
    QMap<QString, QByteArray> antes;
    for (const QString& v : variables)
        antes[v] = qgetenv(v.toUtf8().constData());
    const QString base = tmp_.path();
    // The four variables point inside the temporary folder, so the applications installed on the
    // machine running the test can't decide the result.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + "/config"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(base + "/etc"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base + "/datos"));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(base + "/usr"));
    QDir().mkpath(base + "/config");
    QDir().mkpath(base + "/usr/applications");

    EXPECT_FALSE(ExcelInstalado());
    ajustes.comprobar_excel = true;
    TConjuntoMemoria m;
    ConjuntoClientes(m);
    // With the check on and no program found, the export tells the user, returns an empty name and
    // writes nothing.
    EXPECT_TRUE(EnviarAExcel(m, "X", false, false, {}, base + "/x.xlsx").isEmpty());
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), QStringLiteral("Excel no está instalado en ese equipo."));
    EXPECT_FALSE(QFileInfo::exists(base + "/x.xlsx"));

    // An installed application that declares the type.
    QFile cache(base + "/usr/applications/mimeinfo.cache");
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    // This is the index of types that desktops keep beside their .desktop files. hojas.desktop
    // itself is never created, so the entry in the index is enough for the check.
    cache.write("[MIME Cache]\napplication/vnd.openxmlformats-officedocument.spreadsheetml.sheet=hojas.desktop;\n");
    cache.close();
    // The answer changes within one run, so ExcelInstalado() must look again on each call and not
    // keep its first result.
    EXPECT_TRUE(ExcelInstalado());
    EXPECT_EQ(EnviarAExcel(m, "X", false, false, {}, base + "/x.xlsx"), base + "/x.xlsx");

    for (const QString& v : variables) {
        // qgetenv gives an empty array for a variable that wasn't set, so an empty one is removed
        // again instead of being left defined without a value.
        if (antes[v].isEmpty())
            qunsetenv(v.toUtf8().constData());
        else
            qputenv(v.toUtf8().constData(), antes[v]);
    }
}

}  // namespace prueba_exportar
