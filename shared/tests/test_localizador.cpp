// Language files: the PE resource reader, the localizer on real PE files
// written by the tests, the language choice and the form translation.
#include "shared/estado.h"
#include "shared/localizador.h"
#include "shared/recursos_pe.h"
#include "shared/traducciones_qt.h"
#include "tests/support/escritor_pe.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using prueba::EscritorPE;
using prueba::RegistrosFormulario;
using prueba::Utf16LE;

namespace prueba_localizador {

// A form as the programs build them: Spanish design texts, controls named
// after the original ones.
class TFormPruebaIdioma : public QDialog {
    Q_OBJECT
public:
    TFormPruebaIdioma()
    {
        // The caption record addresses the form by this object name, while the resource that holds
        // the records is called TFormPruebaIdioma.
        setObjectName(QStringLiteral("FormPruebaIdioma"));
        setWindowTitle(QStringLiteral("Clientes"));
        Label1 = hijo<QLabel>("Label1", QStringLiteral("Nombre del cliente"));
        // The control that must keep its Spanish text: its records in the Portuguese file name
        // properties that cannot be applied, and the error tests place it after the record that
        // breaks.
        Label2 = hijo<QLabel>("Label2", QStringLiteral("Sin traducir"));
        BAceptar = hijo<QPushButton>("BAceptar", QStringLiteral("Aceptar"));
        BAceptar->setToolTip(QStringLiteral("Guardar los cambios"));
        Memo1 = hijo<QPlainTextEdit>("Memo1", QString());
        // Three lines, so that index 1 falls inside the text and index 7 past its end.
        Memo1->setPlainText(QStringLiteral("uno\ndos\ntres"));
        Edit1 = hijo<QLineEdit>("Edit1", QString());
        Edit1->setText(QStringLiteral("texto"));
        combo = hijo<QComboBox>("combo", QString());
        combo->addItems({QStringLiteral("Lunes"), QStringLiteral("Martes")});
        grupo = hijo<QGroupBox>("grupo", QString());
        grupo->setTitle(QStringLiteral("¿Punto o lector?"));
        // The radio buttons have no object names. The records reach them as grupo.Items(n), so the
        // order in which they are created here matters.
        radio0 = new QRadioButton(QStringLiteral("Punto / Tarjeta"), grupo);
        radio1 = new QRadioButton(QStringLiteral("Lector"), grupo);
        DBGrid1 = hijo<QTableView>("DBGrid1", QString());
        // No rows are needed, since just the two column titles are translated. A record for column
        // 5 therefore points outside the model.
        auto* modelo = new QStandardItemModel(0, 2, DBGrid1);
        modelo->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nombre")});
        DBGrid1->setModel(modelo);
        lista = hijo<QTreeWidget>("ListView1", QString());
        lista->setHeaderLabels({QStringLiteral("Fecha"), QStringLiteral("Hora")});
        paginas = hijo<QTabWidget>("PageControl1", QString());
        // The caption of a page belongs to the tab widget, not to the page itself, so translating
        // TabSheet1.Caption has to find the tab that shows this widget.
        TabSheet1 = new QWidget;
        TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
        paginas->addTab(TabSheet1, QStringLiteral("General"));
        barra = hijo<QStatusBar>("StatusBar1", QString());
        // This label has no name either; the records reach it as the first panel of the status
        // bar.
        auto* panel0 = new QLabel(QStringLiteral("Serie"), barra);
        barra->addWidget(panel0);
    }
    // Creates a control owned by the form and gives it the name by which the records find it. The
    // text is set for labels and buttons alone. The other types ignore it, which is why the
    // constructor passes an empty text and fills them in afterwards.
    template <class T>
    T* hijo(const char* nombre, const QString& texto)
    {
        auto* w = new T(this);
        w->setObjectName(QString::fromLatin1(nombre));
        // Has to be decided at compile time: a type such as QComboBox has no setText, and an
        // ordinary if would not compile for it.
        if constexpr (std::is_base_of_v<QLabel, T> || std::is_base_of_v<QAbstractButton, T>)
            w->setText(texto);
        return w;
    }
    // None of these pointers is deleted by hand. The form owns its controls as Qt children, the
    // group box owns the radio buttons and the tab widget owns its page.
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* BAceptar;
    QPlainTextEdit* Memo1;
    QLineEdit* Edit1;
    QComboBox* combo;
    QGroupBox* grupo;
    QRadioButton* radio0;
    QRadioButton* radio1;
    QTableView* DBGrid1;
    QTreeWidget* lista;
    QTabWidget* paginas;
    QWidget* TabSheet1;
    QStatusBar* barra;
};

// Asks the model and not the view, because that is where the titles are kept and where a
// translation has to arrive.
QString TituloColumna(QAbstractItemView* v, int c) { return v->model()->headerData(c, Qt::Horizontal).toString(); }

// The Portuguese file of the tests: form texts for TForm and the form's own
// class, and two resource strings (one of them empty).
EscritorPE LenguajePortugues()
{
    EscritorPE pe;
    // The caption given here is overridden by the form's own resource, and the hint appears
    // nowhere else. Together they show that both resources are applied, the general one first.
    pe.agregar(RT_RCDATA, QStringLiteral("TForm"),
               RegistrosFormulario({{QStringLiteral("Label1.Caption"), QStringLiteral("Texto de TForm")},
                                    {QStringLiteral("Label1.Hint"), QStringLiteral("Dica geral")}}));
    // Besides the records that apply, this holds paths that must be passed over without an error:
    // a line and a column past the end, a line without its property, an unknown control, an
    // unknown property, a nested one and a path with no dot. The lower-case "label1.caption" shows
    // that case does not matter in the paths.
    pe.agregar(RT_RCDATA, QStringLiteral("TFormPruebaIdioma"),
               RegistrosFormulario({
                   {QStringLiteral("FormPruebaIdioma.Caption"), QStringLiteral("Clientes (pt)")},
                   {QStringLiteral("label1.caption"), QStringLiteral("Nome do cliente")},
                   {QStringLiteral("BAceptar.Caption"), QStringLiteral("Aceitar")},
                   {QStringLiteral("BAceptar.Hint"), QStringLiteral("Gravar as alterações")},
                   {QStringLiteral("Memo1.Lines(1).Text"), QStringLiteral("dois")},
                   {QStringLiteral("Memo1.Lines(7).Text"), QStringLiteral("sete")},
                   {QStringLiteral("Memo1.Lines(2)"), QStringLiteral("sem efeito")},
                   {QStringLiteral("Edit1.Text"), QStringLiteral("texto pt")},
                   {QStringLiteral("combo.Items(1).x"), QStringLiteral("Terça")},
                   {QStringLiteral("grupo.Caption"), QStringLiteral("Ponto ou leitor?")},
                   {QStringLiteral("grupo.Items(0).x"), QStringLiteral("Ponto / Cartão")},
                   {QStringLiteral("DBGrid1.Columns<1>.Title.Caption"), QStringLiteral("Nome")},
                   {QStringLiteral("DBGrid1.Columns<5>.Title.Caption"), QStringLiteral("fora")},
                   {QStringLiteral("ListView1.Columns<0>.Caption"), QStringLiteral("Data")},
                   {QStringLiteral("TabSheet1.Caption"), QStringLiteral("Geral")},
                   {QStringLiteral("StatusBar1.Panels<0>.Text"), QStringLiteral("Série")},
                   {QStringLiteral("NoExiste.Caption"), QStringLiteral("x")},
                   {QStringLiteral("Label2.NoExiste"), QStringLiteral("x")},
                   {QStringLiteral("Label2.Font.Size"), QStringLiteral("x")},
                   {QStringLiteral("SinPunto"), QStringLiteral("x")},
               }));
    // Resource strings are stored under the number the program's table gives to the Spanish text,
    // so the test asks for the number instead of fixing it.
    pe.agregar(RT_RCDATA, NumeroCadenaRecurso(QStringLiteral("Selección automática")),
               Utf16LE(QStringLiteral("Seleção automática")));
    // A string that is present but empty counts as not translated, and the Spanish text is used.
    pe.agregar(RT_RCDATA, NumeroCadenaRecurso(QStringLiteral("registros")), QByteArray());
    // Ł does not exist in code page 1252, so this text shows what happens to a character the
    // conversion cannot carry.
    pe.agregar(RT_RCDATA, NumeroCadenaRecurso(QStringLiteral("de")), Utf16LE(QStringLiteral("dé Ł")));
    return pe;
}

EscritorPE LenguajeIngles()
{
    // Far smaller than the Portuguese file: one caption and one string are enough to tell that
    // English was loaded.
    EscritorPE pe;
    pe.agregar(RT_RCDATA, QStringLiteral("TFormPruebaIdioma"),
               RegistrosFormulario({{QStringLiteral("Label1.Caption"), QStringLiteral("Customer name")}}));
    pe.agregar(RT_RCDATA, NumeroCadenaRecurso(QStringLiteral("Selección automática")),
               Utf16LE(QStringLiteral("Automatic selection")));
    return pe;
}

// Gives a test its own program, temporary, maker and language folders under a temporary directory.
// The localizer and the folder variables are shared by the whole process, so SetUp keeps their
// values and TearDown unloads the language and puts them back. Tests install language files with
// Instalar and settings with Ini, then load a language.
class Localizador : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // TearDown reads this list by position: the three folders, the language code, the program
        // name and the resource folder. A value added here must be restored there under the same
        // index.
        antes = {dir_aplicacion, dir_temp, dir_fabricante, idioma, Localizer().NombreEjecutable(),
                 Localizer().GetResourceFolder()};
        // The folders end in a slash because file names are appended to them directly.
        dir_aplicacion = tmp.path() + QStringLiteral("/app/");
        dir_temp = tmp.path() + QStringLiteral("/temp/");
        dir_fabricante = tmp.path() + QStringLiteral("/fab/");
        idiomas = dir_aplicacion + QStringLiteral("Languages/");
        QDir().mkpath(idiomas);
        QDir().mkpath(dir_temp);
        // Ini creates files but not folders, so the folder of the installation's settings has to
        // exist beforehand.
        QDir().mkpath(dir_fabricante + QStringLiteral("Dornath"));
        // Language files are looked for under this program name. The name of the test executable
        // would find none of those installed here.
        Localizer().EstablecerNombreEjecutable(QStringLiteral("kormant"));
        Localizer().SetResourceFolder(idiomas);
    }
    void TearDown() override
    {
        // Unloading comes first so that no later test runs with this one's language; the date name
        // tests, for instance, require that none is loaded.
        Localizer().Descargar();
        dir_aplicacion = antes[0];
        dir_temp = antes[1];
        dir_fabricante = antes[2];
        idioma = antes[3];
        Localizer().EstablecerNombreEjecutable(antes[4]);
        Localizer().SetResourceFolder(antes[5]);
    }
    // A failed write is reported as a fatal failure, but the assertion leaves this helper alone
    // and the calling test goes on. Installing the same name again replaces the earlier language.
    void Instalar(const QString& nombre, const EscritorPE& pe) { ASSERT_TRUE(pe.guardar(idiomas + nombre)); }
    // Opening for writing empties the file, so a second call replaces the settings instead of
    // adding to them.
    void Ini(const QString& ruta, const QString& contenido)
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenido.toUtf8());
    }
    // Returns the text of the first error log in the temporary folder. Without a log the path is
    // that of the folder itself, which cannot be opened as a file, and the result is an empty
    // text.
    QString RegistroErrores()
    {
        QFile f(dir_temp + QDir(dir_temp).entryList({QStringLiteral("*_errores.log")}).value(0));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir tmp;
    QString idiomas;
    QStringList antes;
};

}  // namespace prueba_localizador

using prueba_localizador::Localizador;
using prueba_localizador::TFormPruebaIdioma;
using prueba_localizador::LenguajePortugues;
using prueba_localizador::LenguajeIngles;
using prueba_localizador::TituloColumna;

// ---------------------------------------------------------------- PE reader

TEST(LectorRecursosPE, LeeRecursosPorNumeroYPorNombreEnPE32yPE32mas)
{
    EscritorPE pe;
    // The ids 7 and 65535 cover a small number and the largest that fits in 16 bits. A resource
    // stored without data is included because it must be told apart from a missing one.
    pe.agregar(RT_RCDATA, 7, QByteArray("siete"));
    pe.agregar(RT_RCDATA, 65535, QByteArray("ultimo"));
    pe.agregar(RT_RCDATA, QStringLiteral("TFormClientes"), QByteArray("form"));
    pe.agregar(RT_RCDATA, QStringLiteral("Vacio"), QByteArray());
    pe.agregar(3, 7, QByteArray("icono"));   // another type with the same id
    // The 32-bit and 64-bit formats have optional headers of different length, which moves what
    // comes after them. The same resources must come out of both.
    for (const bool mas : {false, true}) {
        SCOPED_TRACE(mas ? "PE32+" : "PE32");
        LectorRecursosPE r;
        ASSERT_TRUE(r.abrirDatos(pe.generar(mas))) << r.error().toStdString();
        QByteArray d;
        EXPECT_TRUE(r.recurso(RT_RCDATA, 7, d));
        EXPECT_EQ(d, "siete");
        EXPECT_TRUE(r.recurso(RT_RCDATA, 65535, d));
        EXPECT_EQ(d, "ultimo");
        EXPECT_TRUE(r.recurso(3, 7, d));
        EXPECT_EQ(d, "icono");
        // Names are found whatever their case: the stored one has capitals, and this one has none.
        EXPECT_TRUE(r.recurso(RT_RCDATA, QStringLiteral("tformclientes"), d));
        EXPECT_EQ(d, "form");
        // The return value tells that the resource exists; empty data is not a failure.
        EXPECT_TRUE(r.recurso(RT_RCDATA, QStringLiteral("VACIO"), d));
        EXPECT_TRUE(d.isEmpty());
        // Three ways to miss: a number not stored, a name not stored, and a type not stored whose
        // id 7 does exist under other types.
        EXPECT_FALSE(r.recurso(RT_RCDATA, 8, d));
        EXPECT_FALSE(r.recurso(RT_RCDATA, QStringLiteral("TFormOtro"), d));
        EXPECT_FALSE(r.recurso(4, 7, d));
    }
}

TEST(LectorRecursosPE, RechazaFicherosRotosSinSalirseDeLosDatos)
{
    EscritorPE pe;
    pe.agregar(RT_RCDATA, 1001, Utf16LE(QStringLiteral("texto")));
    pe.agregar(RT_RCDATA, QStringLiteral("TFORM"), RegistrosFormulario({{QStringLiteral("a.Caption"), QStringLiteral("b")}}));
    // The good file from which the broken ones are made. It is copied for each change, so it stays
    // whole for the checks at the end.
    const QByteArray bueno = pe.generar();

    struct Caso {
        const char* nombre;
        QByteArray datos;
    };
    // Each case breaks one step of the way to the resources. The PE header starts at 0x40, a
    // position held at 0x3C; the number of sections is at 0x46 and the format mark of the optional
    // header at 0x58. The lengths passed with the byte strings are needed for the zeros, which
    // would otherwise end the text.
    QList<Caso> casos{{"vacío", QByteArray()},
                      {"solo MZ", QByteArray("MZ")},
                      {"texto", QByteArray(512, 'x')},
                      {"sin firma PE", QByteArray(bueno).replace(0x40, 2, "XX")},
                      {"e_lfanew fuera", QByteArray(bueno).replace(0x3C, 4, QByteArray("\xff\xff\xff\x7f", 4))},
                      {"magia desconocida", QByteArray(bueno).replace(0x58, 2, QByteArray("\x07\x01", 2))},
                      {"sin sección", QByteArray(bueno).replace(0x46, 2, QByteArray("\0\0", 2))}};
    for (const Caso& c : casos) {
        LectorRecursosPE r;
        EXPECT_FALSE(r.abrirDatos(c.datos)) << c.nombre;
        QByteArray d;
        // A reader that refused its file must still answer a lookup, and the answer is "not
        // found".
        EXPECT_FALSE(r.recurso(RT_RCDATA, 1001, d)) << c.nombre;
    }

    // Every truncation and many random corruptions: the reader either refuses,
    // finds nothing, or returns bytes that lie inside the file.
    QRandomGenerator azar(20240611);
    QList<QByteArray> rotos;
    // Cuts at 0, 7, 14 bytes and so on. As 7 is odd, the cuts fall inside the header fields as
    // well as between them.
    for (int largo = 0; largo < bueno.size(); largo += 7)
        rotos << bueno.left(largo);
    for (int i = 0; i < 3000; ++i) {
        QByteArray b = bueno;
        // From one to four bytes are changed, depending on i, so both single and combined damage
        // are tried.
        for (int k = 0; k < 1 + i % 4; ++k)
            b[int(azar.bounded(bueno.size()))] = char(azar.bounded(256));
        rotos << b;
    }
    for (const QByteArray& b : rotos) {
        LectorRecursosPE r;
        // The result is ignored on purpose: the lookups below must behave whether the file was
        // accepted or not.
        r.abrirDatos(b);
        QByteArray d;
        if (r.recurso(RT_RCDATA, 1001, d)) {
            EXPECT_LE(d.size(), b.size());
        }
        // Walks the search by name too. What it returns is not checked, since damaged bytes may
        // leave the resource readable or not.
        r.recurso(RT_RCDATA, QStringLiteral("TFORM"), d);
    }

    // A resource whose data entry claims more bytes than the file holds.
    QByteArray largo = bueno;
    // Position of the text in the file, needed below to recognise the entry that points at it.
    const int entrada = int(largo.indexOf(Utf16LE(QStringLiteral("texto"))));
    ASSERT_GT(entrada, 0);
    LectorRecursosPE r;
    // The unchanged file must read well first, so that the failure at the end can come from the
    // altered size alone.
    ASSERT_TRUE(r.abrirDatos(largo));
    QByteArray d;
    ASSERT_TRUE(r.recurso(RT_RCDATA, 1001, d));
    EXPECT_EQ(d, Utf16LE(QStringLiteral("texto")));
    // Its size field sits 4 bytes into the data entry that points at the text.
    for (int p = 0x200; p + 8 <= largo.size(); p += 4) {
        // An entry starts with the address of the data, followed by its size. The section lies at
        // 0x200 in the file and at 0x1000 in memory, so a text at 0x2A0 would have the address
        // 0x10A0. Both fields must match, so that a chance equal number elsewhere is not changed.
        if (qFromLittleEndian<quint32>(largo.constData() + p + 4) == quint32(d.size()) &&
            qFromLittleEndian<quint32>(largo.constData() + p) == quint32(0x1000 + entrada - 0x200)) {
            // The new size is 0x40000000, far past the end. Four bytes replace four, so nothing
            // else in the file moves.
            largo.replace(p + 4, 4, QByteArray("\0\0\0\x40", 4));
            break;
        }
    }
    LectorRecursosPE r2;
    // The file as a whole still opens; the size is rejected when that resource is asked for.
    ASSERT_TRUE(r2.abrirDatos(largo));
    EXPECT_FALSE(r2.recurso(RT_RCDATA, 1001, d));
}

// ---------------------------------------------------------------- localizer

TEST_F(Localizador, CargaElFicheroDelIdiomaYLoDescargaAlFallarOtro)
{
    // The file is installed with capitals in its name and must still be found. 2070 is 0x0816, the
    // number in the file name, and the name reported afterwards is written in the program's own
    // case.
    Instalar(QStringLiteral("KorMant.0816.wlx"), LenguajePortugues());
    EXPECT_TRUE(Localizer().InitializeLanguage(2070, false));
    EXPECT_TRUE(Localizer().LanguageLoaded());
    EXPECT_EQ(Localizer().LocaleID(), 2070u);
    EXPECT_EQ(Localizer().GetCodePage(), 1252);
    EXPECT_TRUE(Localizer().NombreFichero().endsWith(QStringLiteral("/kormant.0816.wlx")));

    // No file for English: nothing loaded any more, and the program is Spanish.
    EXPECT_FALSE(Localizer().InitializeLanguage(2057, false));
    EXPECT_FALSE(Localizer().LanguageLoaded());
    EXPECT_EQ(Localizer().LocaleID(), 0u);
    EXPECT_EQ(TextoTraducido(QStringLiteral("Selección automática")), QStringLiteral("Selección automática"));

    // A file that is not a PE file is not a language.
    QFile roto(idiomas + QStringLiteral("kormant.0809.wlx"));
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    roto.write("MZ esto no es una biblioteca");
    // Closed before loading, so that the bytes are on disk when the localizer reads them.
    roto.close();
    EXPECT_FALSE(Localizer().InitializeLanguage(2057, false));
    EXPECT_FALSE(Localizer().LanguageLoaded());
}

TEST_F(Localizador, CadenasDeRecursoTraducidasConElEspanolDeReserva)
{
    // With no language loaded a text is returned as it came, and the same text changes once the
    // file is loaded below.
    EXPECT_EQ(TextoTraducido(QStringLiteral("Selección automática")), QStringLiteral("Selección automática"));
    Instalar(QStringLiteral("kormant.0816.wlx"), LenguajePortugues());
    ASSERT_TRUE(Localizer().InitializeLanguage(2070, false));

    struct Caso {
        QString espanol;
        QString esperado;
    };
    // A text is translated when the file has a non-empty string under its number; otherwise the
    // Spanish comes back, also for texts the table does not know. The last case comes out as "dé
    // ?" because Ł has no place in code page 1252.
    const QList<Caso> casos{
        {QStringLiteral("Selección automática"), QStringLiteral("Seleção automática")},
        {QStringLiteral("registros"), QStringLiteral("registros")},          // empty translation
        {QStringLiteral("Observaciones"), QStringLiteral("Observaciones")},  // not in the file
        {QStringLiteral("Texto que no es cadena de recurso"), QStringLiteral("Texto que no es cadena de recurso")},
        {QStringLiteral("de"), QStringLiteral("dé ?")},   // passes through the ANSI code page
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TextoTraducido(c.espanol), c.esperado) << c.espanol.toStdString();
    // Asking by number gives the same Spanish reserve as asking by text.
    EXPECT_EQ(CadenaRecurso(NumeroCadenaRecurso(QStringLiteral("Observaciones"))), QStringLiteral("Observaciones"));
}

TEST_F(Localizador, TablaDeCadenasConNumerosFijos)
{
    // The number found for a text must lead back to that text.
    const int n = NumeroCadenaRecurso(QStringLiteral("Selección automática"));
    EXPECT_GT(n, 0);
    EXPECT_EQ(CadenaPrograma(n), QStringLiteral("Selección automática"));
    // Registering the same text again under its number is accepted, so a repeated registration
    // does no harm. Another text for a used number is refused, and so is 70000, as resource ids
    // have 16 bits.
    EXPECT_TRUE(RegistrarCadenaRecurso(n, QStringLiteral("Selección automática")));
    EXPECT_FALSE(RegistrarCadenaRecurso(n, QStringLiteral("Otro texto")));
    EXPECT_FALSE(RegistrarCadenaRecurso(70000, QStringLiteral("Fuera de rango")));
    // The fixture does not take this entry out again, so 4321 should not be used by another test
    // for a different text.
    EXPECT_TRUE(RegistrarCadenaRecurso(4321, QStringLiteral("Texto registrado por un módulo")));
    EXPECT_EQ(NumeroCadenaRecurso(QStringLiteral("Texto registrado por un módulo")), 4321);
    QSet<int> numeros;
    for (const auto& e : TablaCadenasRecurso())
        EXPECT_FALSE(numeros.contains(e.first)) << e.first;
}

TEST_F(Localizador, TraduceElFormularioConElPortugues)
{
    Instalar(QStringLiteral("kormant.0816.wlx"), LenguajePortugues());
    ASSERT_TRUE(Localizer().InitializeLanguage(2070, false));
    // The form is built in Spanish although Portuguese is already loaded; the translation is a
    // separate step made by TraducirFormulario.
    TFormPruebaIdioma f;
    EXPECT_TRUE(TraducirFormulario(&f));

    EXPECT_EQ(f.windowTitle(), QStringLiteral("Clientes (pt)"));
    // The path of TForm and of the form's own class: the own class wins.
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Nome do cliente"));
    // The form's own records have no hint for this label, so the general one from TForm stays in
    // force.
    EXPECT_EQ(f.Label1->toolTip(), QStringLiteral("Dica geral"));
    EXPECT_EQ(f.Label2->text(), QStringLiteral("Sin traducir"));   // no translation: Spanish
    EXPECT_EQ(f.BAceptar->text(), QStringLiteral("Aceitar"));
    EXPECT_EQ(f.BAceptar->toolTip(), QStringLiteral("Gravar as alterações"));
    // Line 1 replaced; line 7 is past the end and "Lines(2)" alone does nothing.
    EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("uno\ndois\ntres"));
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("texto pt"));
    // Records name single items, and those without one keep their Spanish text. The same is
    // checked below for the radio buttons, the grid and the list.
    EXPECT_EQ(f.combo->itemText(0), QStringLiteral("Lunes"));
    EXPECT_EQ(f.combo->itemText(1), QStringLiteral("Terça"));
    EXPECT_EQ(f.grupo->title(), QStringLiteral("Ponto ou leitor?"));
    EXPECT_EQ(f.radio0->text(), QStringLiteral("Ponto / Cartão"));
    EXPECT_EQ(f.radio1->text(), QStringLiteral("Lector"));
    EXPECT_EQ(TituloColumna(f.DBGrid1, 0), QStringLiteral("Código"));
    EXPECT_EQ(TituloColumna(f.DBGrid1, 1), QStringLiteral("Nome"));
    EXPECT_EQ(f.lista->headerItem()->text(0), QStringLiteral("Data"));
    EXPECT_EQ(f.lista->headerItem()->text(1), QStringLiteral("Hora"));
    EXPECT_EQ(f.paginas->tabText(0), QStringLiteral("Geral"));
    EXPECT_EQ(f.barra->findChild<QLabel*>()->text(), QStringLiteral("Série"));
}

TEST_F(Localizador, SinIdiomaCargadoElFormularioQuedaEnEspanol)
{
    TFormPruebaIdioma f;
    // Having no language loaded is a normal state, not an error, so the call succeeds and changes
    // nothing.
    EXPECT_TRUE(TraducirFormulario(&f));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Clientes"));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Nombre del cliente"));
    EXPECT_EQ(f.BAceptar->text(), QStringLiteral("Aceptar"));
}

TEST_F(Localizador, UnErrorAlTraducirDejaLoAplicadoYAvisaAlDesarrollador)
{
    EscritorPE pe;
    // The order matters: one good record, the one that fails, and another good one. It shows what
    // has been applied by the time of the error and what has not.
    QByteArray registros = RegistrosFormulario({{QStringLiteral("Label1.Caption"), QStringLiteral("Antes")},
                                                {QStringLiteral("Memo1.Lines(x).Text"), QStringLiteral("mal")},
                                                {QStringLiteral("Label2.Caption"), QStringLiteral("Después")}});
    pe.agregar(RT_RCDATA, QStringLiteral("TFormPruebaIdioma"), registros);
    Instalar(QStringLiteral("kormant.0816.wlx"), pe);
    ASSERT_TRUE(Localizer().InitializeLanguage(2070, false));

    TFormPruebaIdioma f;
    try {
        // An index that is not a number is read as -1 and throws, unlike one past the end, which
        // is passed over in the Portuguese test.
        Localizer().TranslateComponent(&f);
        ADD_FAILURE() << "a negative line index must fail";
    } catch (const ErrorTraduccion& e) {
        // The message must name the path and the value, since those lead to the wrong record in
        // the language file.
        EXPECT_EQ(QString::fromStdString(e.what()),
                  QStringLiteral("Error while translating \"Memo1.Lines(x).Text\" and setting value \"mal\".\r\n"
                                 "Error Message:\r\nList index out of bounds (-1)"));
    }
    // A fresh form is used because the first one is already partly translated.
    TFormPruebaIdioma g;
    // Here the exception does not reach the caller: the result is false, the first label keeps its
    // translation and the record after the error is not applied.
    EXPECT_FALSE(TraducirFormulario(&g));
    EXPECT_EQ(g.Label1->text(), QStringLiteral("Antes"));
    EXPECT_EQ(g.Label2->text(), QStringLiteral("Sin traducir"));
    // The log names the form that failed but leaves out the inner message of the exception.
    EXPECT_TRUE(RegistroErrores().contains(QStringLiteral("Error en TraducirFormulario(FormPruebaIdioma)")));
    EXPECT_FALSE(RegistroErrores().contains(QStringLiteral("List index")));
}

TEST_F(Localizador, RegistrosMalFormadosSeLeenMientrasQuedanDatos)
{
    // A complete record comes first, so the test can tell that reading went on up to the damage.
    QByteArray registros = RegistrosFormulario({{QStringLiteral("Label1.Caption"), QStringLiteral("Bien")}});
    // A path whose value record runs past the end of the data.
    registros += RegistrosFormulario({{QStringLiteral("Label2.Caption"), QStringLiteral("Cortado")}}).chopped(4);
    {
        EscritorPE pe;
        pe.agregar(RT_RCDATA, QStringLiteral("TFormPruebaIdioma"), registros);
        Instalar(QStringLiteral("kormant.0816.wlx"), pe);
        ASSERT_TRUE(Localizer().InitializeLanguage(2070, false));
        TFormPruebaIdioma f;
        // Data that ends too early is no error: reading stops there, and what came before stays
        // applied.
        EXPECT_TRUE(TraducirFormulario(&f));
        EXPECT_EQ(f.Label1->text(), QStringLiteral("Bien"));
        EXPECT_EQ(f.Label2->text(), QStringLiteral("Sin traducir"));
    }
    {
        // A negative length in TForm's data ends the reading before the
        // records of the form's own class.
        EscritorPE pe;
        pe.agregar(RT_RCDATA, QStringLiteral("TFormPruebaIdioma"), registros);
        // Four 0xFF bytes are -1 as a signed length. TForm's data is read first, so the stop also
        // leaves out the good record of the form's own class, and the label stays in Spanish.
        pe.agregar(RT_RCDATA, QStringLiteral("TForm"), QByteArray("\xff\xff\xff\xff", 4));
        // This replaces the file of the block above, and the language is loaded again to take the
        // new content.
        Instalar(QStringLiteral("kormant.0816.wlx"), pe);
        ASSERT_TRUE(Localizer().InitializeLanguage(2070, false));
        TFormPruebaIdioma f;
        EXPECT_TRUE(TraducirFormulario(&f));
        EXPECT_EQ(f.Label1->text(), QStringLiteral("Nombre del cliente"));
    }
}

TEST_F(Localizador, LosFormulariosAbiertosSeTraducenAlCargarElIdioma)
{
    Instalar(QStringLiteral("kormant.0809.wlx"), LenguajeIngles());
    TFormPruebaIdioma f;
    // The form must be on screen before the language is loaded: the true passed next asks for open
    // forms to be translated, and TraducirFormulario is not called here.
    f.show();
    ASSERT_TRUE(Localizer().InitializeLanguage(2057, true));
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Customer name"));
}

TEST_F(Localizador, ListaLosIdiomasInstalados)
{
    QList<QPair<QString, unsigned>> lista;
    ListarIdiomas(lista);
    // With nothing installed the list still offers the automatic choice, whose id is 0.
    ASSERT_EQ(lista.size(), 1);
    EXPECT_EQ(lista[0].first, QStringLiteral("Selección automática"));
    EXPECT_EQ(lista[0].second, 0u);

    // The files differ in what their names say, and that decides which count. Four are languages
    // of this program: 0816, 0809, 000A and 0C0A. The number 0000, the .txt ending and another
    // program's name leave the other three out.
    Instalar(QStringLiteral("KorMant.0816.wlx"), LenguajePortugues());
    Instalar(QStringLiteral("KorMant.0809.wlx"), LenguajeIngles());
    Instalar(QStringLiteral("KorMant.000A.wlx"), LenguajeIngles());
    Instalar(QStringLiteral("KorMant.0C0A.wlx"), LenguajeIngles());
    Instalar(QStringLiteral("KorMant.0000.wlx"), LenguajeIngles());
    Instalar(QStringLiteral("KorMant.0816.txt"), LenguajeIngles());
    Instalar(QStringLiteral("OtroPrograma.0416.wlx"), LenguajeIngles());

    // The flag leaves out a bare language with no country, here 000A, which makes three of the
    // four.
    EXPECT_EQ(Localizer().GetLanguages(nullptr, true), 3);
    EXPECT_EQ(Localizer().GetLanguages(nullptr, false), 4);
    QList<QPair<QString, unsigned>> todos;
    Localizer().GetLanguages(&todos, false);
    QMap<unsigned, QString> nombres;
    // Collected by id, so the checks do not depend on the order in which the files are found.
    for (const auto& e : todos)
        nombres[e.second] = e.first;
    EXPECT_EQ(nombres.value(0x0816), QStringLiteral("Portugués (Portugal)"));
    EXPECT_EQ(nombres.value(0x0809), QStringLiteral("Inglés (Reino Unido)"));
    EXPECT_EQ(nombres.value(0x000A), QStringLiteral("Español"));   // the bare language's name

    QStringList vistos;
    // The same list can be delivered through a function called once per language.
    Localizer().GetLanguages([&vistos](const QString& n, unsigned id) { vistos << n + QString::number(id); }, true);
    EXPECT_EQ(vistos.size(), 3);

    ListarIdiomas(lista);
    // The three languages with a country plus the automatic choice, which must come first.
    ASSERT_EQ(lista.size(), 4);
    EXPECT_EQ(lista[0].second, 0u);
    for (const auto& e : lista)
        EXPECT_NE(e.second, 0x000Au);
}

TEST_F(Localizador, EleccionDelIdiomaAlArrancar)
{
    Instalar(QStringLiteral("KorMant.0816.wlx"), LenguajePortugues());
    Instalar(QStringLiteral("KorMant.0809.wlx"), LenguajeIngles());
    const QString propio = tmp.path() + QStringLiteral("/app/kormant.ini");
    const QString instalacion = dir_fabricante + QStringLiteral("Dornath/kormant.ini");
    // The language of the computer running the test is not known beforehand, so the cases that
    // fall back on it work out their result from this value.
    const unsigned sistema = IdiomaWindows();

    struct Caso {
        const char* nombre;
        // A null pointer leaves the file out, which is not the same as a file without the key: the
        // two lead to different choices.
        const char* iniPropio;         // nullptr: no file
        const char* iniInstalacion;
        unsigned localeCargado;        // 0: none
        const char* idioma;
    };
    // The program's own settings file decides if it exists. When its key is missing or is not a
    // number, the system's language is taken, even if the installation's file names another. The
    // installation's file counts when there is no own file. The language code is "por" for
    // Portuguese and "esp" in the other cases, English included. 3082 has no file here, so nothing
    // is loaded.
    const Caso casos[] = {
        {"propio con portugués", "[config]\nlabel_idioma_caption=2070\n", nullptr, 2070, "por"},
        {"propio con inglés", "[config]\nlabel_idioma_caption=2057\n", nullptr, 2057, "esp"},
        {"propio sin clave: el sistema", "[config]\n", "[config]\nlabel_idioma_caption=2070\n",
         sistema == 2070 || sistema == 2057 ? sistema : 0, sistema == 2070 ? "por" : "esp"},
        {"propio con texto no numérico", "[config]\nlabel_idioma_caption=abc\n", nullptr,
         sistema == 2070 || sistema == 2057 ? sistema : 0, sistema == 2070 ? "por" : "esp"},
        {"sin propio: la instalación", nullptr, "[config]\nlabel_idioma_caption=2070\n", 2070, "por"},
        {"sin propio, español sin fichero", nullptr, "[config]\nlabel_idioma_caption=3082\n", 0, "esp"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Both files are removed first, or a case that expects none would read those of the case
        // before.
        QFile::remove(propio);
        QFile::remove(instalacion);
        if (c.iniPropio)
            Ini(propio, QString::fromUtf8(c.iniPropio));
        if (c.iniInstalacion)
            Ini(instalacion, QString::fromUtf8(c.iniInstalacion));
        Localizer().SetResourceFolder(tmp.path());   // CargarIdioma must set it itself
        // A value the program does not use, so that a choice that failed to set the language would
        // be noticed.
        idioma = QStringLiteral("???");
        CargarIdioma(propio, instalacion);
        EXPECT_EQ(Localizer().LocaleID(), c.localeCargado);
        EXPECT_EQ(Localizer().LanguageLoaded(), c.localeCargado != 0);
        EXPECT_EQ(idioma, QString::fromUtf8(c.idioma));
    }
    // The Portuguese texts reach a form created after the choice.
    QFile::remove(instalacion);
    // Loads Portuguese once more, because the last case of the table left the program in Spanish.
    Ini(propio, QStringLiteral("[config]\nlabel_idioma_caption=2070\n"));
    CargarIdioma(propio, instalacion);
    TFormPruebaIdioma f;
    TraducirFormulario(&f);
    EXPECT_EQ(f.BAceptar->text(), QStringLiteral("Aceitar"));
}

TEST(Idioma, IdiomaDelNombreDelLocale)
{
    // The name is judged without regard to case. Catalan, Basque and Galician count as Spanish,
    // and so does the English word "Spanish". "Portuguese" in English is not recognised and gets
    // English, the same answer as an empty name.
    const QList<QPair<QString, unsigned>> casos{
        {QStringLiteral("Inglés (Reino Unido)"), LCID_INGLES},
        {QStringLiteral("Catalán (España)"), LCID_ESPANOL},
        {QStringLiteral("Euskera (España)"), LCID_ESPANOL},
        {QStringLiteral("Gallego (España)"), LCID_ESPANOL},
        {QStringLiteral("galego (España)"), LCID_ESPANOL},
        {QStringLiteral("Spanish (Spain)"), LCID_ESPANOL},
        {QStringLiteral("Español (España, alfabetización internacional)"), LCID_ESPANOL},
        {QStringLiteral("Portugués (Portugal)"), LCID_PORTUGUES},
        {QStringLiteral("PORTUGUÊS (BRASIL)"), LCID_PORTUGUES},
        {QStringLiteral("Portuguese (Portugal)"), LCID_INGLES},
        {QString(), LCID_INGLES},
    };
    for (const auto& c : casos)
        EXPECT_EQ(IdiomaDeNombreLocale(c.first), c.second) << c.first.toStdString();

    // Takes both the underscore and the hyphen, with or without an encoding behind. The "C" locale
    // names no language and gives 0.
    EXPECT_EQ(LcidDeLocale(QStringLiteral("pt_PT.UTF-8")), 0x0816u);
    EXPECT_EQ(LcidDeLocale(QStringLiteral("es-ES")), 0x0C0Au);
    EXPECT_EQ(LcidDeLocale(QStringLiteral("C")), 0u);
    // Runs the whole chain: the system's locale name becomes a number, the number a language name,
    // and that name one of the program's languages. ca_ES thus ends in Spanish.
    EXPECT_EQ(IdiomaDeNombreLocale(NombreLocale(LcidDeLocale(QStringLiteral("ca_ES")))), LCID_ESPANOL);
    EXPECT_EQ(IdiomaDeNombreLocale(NombreLocale(LcidDeLocale(QStringLiteral("en_GB")))), LCID_INGLES);
    EXPECT_EQ(PaginaCodigosLocale(0x0419), 1251);
}

// Qt's own texts (standard buttons, context menus, file dialogs) follow the
// language the program runs in: the loaded file's, else Spanish.
TEST_F(Localizador, TextosPropiosDeQtEnElIdiomaDelPrograma)
{
    // Without Qt's Spanish catalogue the buttons could not be in Spanish, so its absence is
    // reported here as a missing package instead of as wrong texts below.
    ASSERT_TRUE(QFileInfo::exists(CarpetaTraduccionesQt() + QStringLiteral("/qtbase_es.qm")))
        << "Qt's translations (qt6-translations-l10n) are not installed";
    Instalar(QStringLiteral("kormant.0816.wlx"), LenguajePortugues());
    Instalar(QStringLiteral("kormant.0809.wlx"), LenguajeIngles());
    // Builds a new box at each call, so the button takes its text from the translation in force at
    // that moment.
    const auto botonSi = [] {
        QMessageBox caja;
        return caja.addButton(QMessageBox::Yes)->text();
    };
    // The order is part of the test: German has no file and comes after English, so its result
    // shows that the texts go back to Spanish and do not stay in the last language loaded.
    const struct {
        unsigned id;
        const char* si;
    } casos[] = {
        {LCID_ESPANOL, "&Sí"},        // no Spanish file: the program's own texts
        {LCID_PORTUGUES, "&Sim"},     // the Portuguese file
        {LCID_INGLES, "&Yes"},        // the English file: Qt's own texts
        {0x0407, "&Sí"},              // German without a file: the program stays Spanish
    };
    for (const auto& c : casos) {
        // The result is not checked, as the languages without a file are expected to fail; what
        // counts is the text of the button afterwards.
        Localizer().InitializeLanguage(c.id, false);
        EXPECT_EQ(botonSi(), QString::fromUtf8(c.si)) << c.id;
    }
    EstablecerIdioma(LCID_ESPANOL);
    EXPECT_EQ(botonSi(), QStringLiteral("&Sí"));
    QLineEdit edicion;
    // The line edit hands the menu over to the caller, who has to delete it.
    std::unique_ptr<QMenu> menu(edicion.createStandardContextMenu());
    QStringList textos;
    for (QAction* a : menu->actions())
        textos << a->text();
    // The texts are joined and searched because a menu entry may carry its shortcut after the
    // name, so an exact comparison could fail.
    EXPECT_TRUE(textos.join(QLatin1Char('|')).contains(QStringLiteral("&Pegar"))) << textos.join(QLatin1Char('|')).toStdString();
    // Other tests of this process see Qt's own texts again.
    CargarTraduccionesQt(LCID_INGLES);
    EXPECT_EQ(botonSi(), QStringLiteral("&Yes"));
}

#include "test_localizador.moc"
