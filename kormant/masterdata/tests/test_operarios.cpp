// The guards window driven offscreen on a real database: duplicates, the
// disable and re-enable history in regoper.log, the list filters and orders,
// AbrirFichaOperario, the cost keys, the photo and the map link.
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "platform/archivo_ini.h"
#include "shared/estado.h"
#include "shared/form_calendario.h"
#include "kormant/core/estado_kormant.h"
#include "tests/support/abridor_grabador.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The warning before a deletion answered with one of its buttons.
std::function<int(QDialog&)> ResponderAlarmaOperarios(int respuesta)
{
    // The answer is captured by value because the lambda runs later, when the form opens its
    // warning. The cast to a reference throws std::bad_cast if some other dialog comes up, so a
    // wrong window can't pass for the warning.
    return [respuesta](QDialog& d) {
        auto& a = dynamic_cast<TFormAlarmaEliminacion&>(d);
        EXPECT_EQ(a.tipo, 2);
        return respuesta;
    };
}

// Plays the user in the file picker: the chosen path is set on the dialog itself, and Accepted
// makes the form read it back as a normal choice.
std::function<int(QDialog&)> ElegirFicheroOperarios(const QString& ruta)
{
    return [ruta](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        // EXPECT_NE records the failure but lets the lambda go on, so the null pointer still has
        // to be stopped here. ASSERT_NE is no option, as it returns void and the lambda returns
        // int.
        if (!fd)
            return int(QDialog::Rejected);
        // The Qt dialog has to be in use before selectFile, since a native one would keep its own
        // selection outside the widgets driven here.
        fd->setOption(QFileDialog::DontUseNativeDialog, true);
        fd->selectFile(ruta);
        return int(QDialog::Accepted);
    };
}

// QLineEdit::setText emits textChanged but not textEdited, which Qt keeps for the user's own
// typing. The signal is emitted by hand so that the form takes the change as an edit and leaves
// browse state.
void TeclearOperarios(QLineEdit* e, const QString& texto)
{
    e->setText(texto);
    emit e->textEdited(texto);
}

}  // namespace

// Points the global dir_aplicacion at the test's temporary folder, so that regoper.log starts out
// missing in each test and holds just the lines that test caused.
class Operarios : public PruebaMaestros {
protected:
    void SetUp() override
    {
        PruebaMaestros::SetUp();
        // The old value has to be saved before the next line overwrites it, as TearDown puts it
        // back.
        dirAnterior_ = dir_aplicacion;
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        AbridorGrabador::instancia().limpiar();
    }
    // The global is restored before the base class cleans up, so that later tests don't inherit a
    // path into this test's folder. GoogleTest runs TearDown after a failed ASSERT too.
    void TearDown() override
    {
        dir_aplicacion = dirAnterior_;
        PruebaMaestros::TearDown();
    }
    // Returns the log texts in file order, without the time stamp in front and the user part
    // behind, so that tests can compare whole lists without depending on the clock.
    QStringList registro() const
    {
        QFile f(tmp_.path() + QStringLiteral("/regoper.log"));
        // A log not yet written counts as an empty history, which lets a test check that nothing
        // was recorded.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList r;
        // Lines end in CR LF, so the split leaves an empty piece after the last one;
        // SkipEmptyParts drops it.
        for (const QString& l : QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // "dd/mm/yy hh:mm:ss: <text> (u:… / c:…)"
            const int i = l.indexOf(QStringLiteral(": "));
            // The first ": " is the one after the seconds, since the colons in the time have a
            // digit behind them. The text may hold ": " itself, hence the first match there and
            // the last match here. For "Baja: 10 - PEREZ", i is 17, the text starts at 19, j is 35
            // and the length is 35 - 17 - 2 = 16.
            const int j = l.lastIndexOf(QStringLiteral(" (u:"));
            r << l.mid(i + 2, j - i - 2);
        }
        return r;
    }
    // A new guard typed in and confirmed.
    bool nuevo(TFormOperarios& f, const QString& nombre, const QString& dni = {})
    {
        // BNuevoClick comes first because it puts the card in insert state; typing before it would
        // edit the guard on show. The result is that of Grabar: false when the card was not
        // stored.
        f.BNuevoClick();
        TeclearOperarios(f.e_name, nombre);
        TeclearOperarios(f.e_vat, dni);
        return f.Grabar();
    }
    QString dirAnterior_;
};

TEST_F(Operarios, NuevoConNombreODniRepetidoPreguntaYSoloAlCrear)
{
    operario(10, QStringLiteral("PEREZ"));
    // Guard 10 gets a VAT as well, so the same row can clash by name in the first half and by VAT
    // in the second.
    sql(QStringLiteral("update workers set vat = '123A' where code = 10"));
    TFormOperarios f(db());

    // Same name: "No" keeps the card as typed, in insert state.
    dialogos().respuestas = {RespuestaMensaje::No};
    EXPECT_FALSE(nuevo(f, QStringLiteral("PEREZ")));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Ya existe un operario con ese nombre.\rOperario: 10\r¿Continuar?"));
    EXPECT_EQ(f.Estado(), TFormOperarios::EstadoRegistro::Insercion);
    EXPECT_EQ(f.e_name->text(), QStringLiteral("PEREZ"));
    // Still one row: the refused card stayed in the form and did not reach the table.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workers")), 1);

    // Another name and the same VAT: asked about the VAT; Yes stores it.
    f.CancelarEdicion();
    // Clearing the recorded messages lets textos() below be compared as a whole, which also proves
    // that no question about the name was asked.
    dialogos().limpiar();
    dialogos().respuestas = {RespuestaMensaje::Si};
    ASSERT_TRUE(nuevo(f, QStringLiteral("GOMEZ"), QStringLiteral("123A")));
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Ya existe un operario con ese DNI.\rOperario: 10\r¿Continuar?")});
    // The code is given when the card is stored, so it is read back from the form and checked just
    // for being positive and different from 10.
    const int gomez = f.OperarioActual();
    EXPECT_GT(gomez, 0);
    EXPECT_NE(gomez, 10);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select name from workers where code = ?"), {gomez}).toString(), QStringLiteral("GOMEZ"));
    // A single line in the log also shows that the refused PEREZ left no trace there.
    EXPECT_EQ(registro(), QStringList{QStringLiteral("Creado: %1 - GOMEZ -> Sin asignaciones").arg(gomez)});
    // A new guard holds no point or reader yet: the alert, once.
    EXPECT_EQ(dialogos().dialogosEjecutados.count(QStringLiteral("FormAvisoAsign")), 1);

    // Empty VAT: compared by name only; a stored guard renamed is never compared.
    dialogos().limpiar();
    ASSERT_TRUE(nuevo(f, QStringLiteral("LOPEZ")));
    EXPECT_TRUE(textos().isEmpty()) << textos().join(QLatin1Char('|')).toStdString();
    // After Grabar the card stays on LOPEZ, now a stored row, so this typing is a change and not a
    // new insertion. The name clashes with guard 10 and still no question comes.
    TeclearOperarios(f.e_name, QStringLiteral("PEREZ"));
    ASSERT_TRUE(f.Grabar());
    EXPECT_TRUE(textos().isEmpty());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workers where name = 'PEREZ'")), 2);
}

TEST_F(Operarios, NombreVacioNoLlegaALaBaseYCodigoAltVacioEsNulo)
{
    TFormOperarios f(db());
    f.show();
    f.paginas_ficha->setCurrentIndex(0);
    f.BNuevoClick();
    TeclearOperarios(f.e_vat, QStringLiteral("999"));
    // The name is checked before anything is written: the call returns false, the tab stays where
    // it was, and neither the table nor the log changes.
    EXPECT_FALSE(f.Grabar());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe introducir un nombre identificativo"));
    EXPECT_EQ(f.paginas_ficha->currentIndex(), 0);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workers")), 0);
    EXPECT_TRUE(registro().isEmpty());

    // The form is still in insert state after the refusal, with the VAT typed before, so adding
    // the name is enough to store the same card.
    TeclearOperarios(f.e_name, QStringLiteral("RUIZ"));
    f.c_altcode->setEditText(QStringLiteral("A7"));
    ASSERT_TRUE(f.Grabar());
    const int ruiz = f.OperarioActual();
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select altcode from workers where code = ?"), {ruiz}).toString(), QStringLiteral("A7"));
    f.c_altcode->setEditText(QString());
    // setEditText does not emit textEdited, so the signal is sent through the combo's line edit.
    // The first code needed no signal because the card was already being inserted; here it is a
    // stored one.
    emit f.c_altcode->lineEdit()->textEdited(QString());
    ASSERT_TRUE(f.Grabar());
    // The emptied code must reach the table as NULL and not as an empty string, which isNull tells
    // apart.
    EXPECT_TRUE(ValorUnico(db(), QStringLiteral("select altcode from workers where code = ?"), {ruiz}).isNull());
    // The filter list never shows an empty code.
    QStringList codigos;
    for (int i = 0; i < f.filtro_codigo->count(); ++i)
        codigos << f.filtro_codigo->itemText(i);
    // Neither the code just removed nor a blank entry may remain; the entry for all codes is the
    // whole list.
    EXPECT_EQ(codigos, QStringList{QStringLiteral("(Todos)")});
}

TEST_F(Operarios, BajaYRecuperacionDejanSuHistoria)
{
    operario(10, QStringLiteral("PEREZ"));
    operario(11, QStringLiteral("GOMEZ"));
    // The assignment began yesterday, so it is already running when the card is shown, and its
    // button 77 is what label_asig displays. Guard 11 has none and shows "No".
    sql(QStringLiteral("insert into assigns (worker, dtini, button) values (10, ?, 77)"), {QDate::currentDate().addDays(-1)});
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(11));
    EXPECT_EQ(f.label_asig->text(), QStringLiteral("No"));
    ASSERT_TRUE(f.MoverAOperario(10));
    EXPECT_EQ(f.label_asig->text(), QStringLiteral("77"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Operario: 10, PEREZ"));

    dialogos().guiones = {ResponderAlarmaOperarios(TFormAlarmaEliminacion::kDarDeBaja)};
    f.BEliminarClick();
    EXPECT_EQ(registro(), QStringList{QStringLiteral("Baja: 10 - PEREZ")});
    ASSERT_EQ(textos().size(), 1);
    EXPECT_TRUE(textos().at(0).startsWith(QStringLiteral("Ha decidido dar de baja este operario.")));
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select disabled, disdate from workers where code = 10"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("T"));
    const QDateTime disdate = q.value(1).toDateTime();
    // The date is taken while the form works and compared a moment later, so up to a minute of
    // difference in either direction is accepted.
    EXPECT_LE(qAbs(disdate.secsTo(QDateTime::currentDateTime())), 60);
    // Ends the open select before the form writes to the same table through the same database.
    q.finish();
    // The card has to hold that the guard was disabled, because the next step is logged as a
    // recovery and not as a plain change.
    EXPECT_TRUE(f.AntesBaja());

    // Unticked and confirmed: "Recuperado", disdate kept.
    f.c_disabled->click();
    ASSERT_TRUE(f.Grabar());
    EXPECT_EQ(registro(), (QStringList{QStringLiteral("Baja: 10 - PEREZ"), QStringLiteral("Recuperado: 10 - PEREZ")}));
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select disabled from workers where code = 10"))), QStringLiteral("F"));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select disdate from workers where code = 10")).toDateTime(), disdate);
    // Still the one message from the disabling: recovering a guard asks and announces nothing.
    EXPECT_EQ(textos().size(), 1);

    // Deleting: "¿Está seguro?", the line, and the row gone.
    dialogos().guiones = {ResponderAlarmaOperarios(TFormAlarmaEliminacion::kBorrar)};
    dialogos().respuestas = {RespuestaMensaje::Si};
    ASSERT_TRUE(f.MoverAOperario(11));
    f.BEliminarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("¿Está seguro?"));
    EXPECT_EQ(registro().last(), QStringLiteral("Eliminado: 11 - GOMEZ"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workers where code = 11")), 0);
    EXPECT_FALSE(f.OperarioListado(11));

    // Cancel leaves the guard alone.
    dialogos().guiones = {ResponderAlarmaOperarios(TFormAlarmaEliminacion::kNada)};
    // Guard 11 is gone, so the card left to act on is 10. The line count is taken first to prove
    // that cancelling adds nothing to the log.
    const int lineas = registro().size();
    f.BEliminarClick();
    EXPECT_EQ(registro().size(), lineas);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from workers where code = 10 and disabled = 'F'")), 1);
}

TEST_F(Operarios, FiltrosDeBajasYCodigoAlternativoEnCodigo)
{
    operario(10, QStringLiteral("PEREZ"));
    operario(11, QStringLiteral("GOMEZ"));
    operario(12, QStringLiteral("LOPEZ"));
    // Guards 10 and 12 share the code and 12 is also disabled, so the two filters can be seen
    // working apart and together. The code is bound as a parameter because of its quotes.
    sql(QStringLiteral("update workers set altcode = ? where code in (10, 12)"), {QStringLiteral("X' or '1'='1")});
    sql(QStringLiteral("update workers set disabled = 'T' where code = 12"));
    TFormOperarios f(db());
    f.check_bajas->setChecked(false);
    f.FiltrarOperarios();
    EXPECT_EQ(f.OperariosListados(), (QList<int>{10, 11}));

    // The code with quotes is matched as it is, never as filter text.
    f.filtro_codigo->setCurrentIndex(f.filtro_codigo->findText(QStringLiteral("X' or '1'='1")));
    f.FiltrarOperarios();
    EXPECT_EQ(f.OperariosListados(), QList<int>{10});
    f.check_bajas->setChecked(true);
    f.FiltrarOperarios();
    EXPECT_EQ(f.OperariosListados(), (QList<int>{10, 12}));

    // Orders: name; alternative code then name.
    f.filtro_codigo->setCurrentIndex(0);
    f.FiltrarOperarios();
    // Changing the order takes effect at once, with no new call to FiltrarOperarios. By name:
    // GOMEZ 11, LOPEZ 12, PEREZ 10.
    f.ComboIndices->setCurrentIndex(1);
    EXPECT_EQ(f.OperariosListados(), (QList<int>{11, 12, 10}));
    f.ComboIndices->setCurrentIndex(2);
    // Guard 11 has no alternative code and goes first; 12 and 10 share theirs, so the name decides
    // and LOPEZ comes before PEREZ.
    EXPECT_EQ(f.OperariosListados(), (QList<int>{11, 12, 10}));

    // Everything hidden: the notice.
    sql(QStringLiteral("update workers set disabled = 'T'"));
    // The rows were changed by SQL behind the form's back, so it has to load them again before
    // filtering.
    f.CargarOperarios();
    f.check_bajas->setChecked(false);
    dialogos().limpiar();
    f.FiltrarOperarios();
    EXPECT_TRUE(f.OperariosListados().isEmpty());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Todos los operarios están ocultos debido a los filtros establecidos.\r"
                                                       "Desactive alguna de las opciones de filtrado para hacerlos visibles."));
}

// An empty list says why, and only what is true: no guard at all whatever
// the filters, every guard hidden by the filters, or nothing when some are
// listed.
TEST_F(Operarios, UnaListaVaciaDiceSiNoHayOperariosOSiLosOcultanLosFiltros)
{
    const QString ninguno = QStringLiteral("No hay operarios dados de alta.");
    const QString ocultos = QStringLiteral("Todos los operarios están ocultos debido a los filtros establecidos.\r"
                                           "Desactive alguna de las opciones de filtrado para hacerlos visibles.");
    // Each row sets up the table and both filters and gives the exact messages and list expected.
    // In the NORTE case guard 11 is active but lacks the code, and guard 10 has the code but is
    // disabled, so both filters together hide everyone.
    const struct {
        const char* caso;
        QList<int> bajas;      // guards 10 and 11 exist; these are disabled
        bool hayOperarios;
        bool verBajas;
        const char* codigo;    // alternative code chosen; empty: "(Todos)"
        QStringList dicho;
        QList<int> listados;
    } casos[] = {
        {"tabla vacía viendo las bajas", {}, false, true, "", {ninguno}, {}},
        {"tabla vacía sin ver las bajas", {}, false, false, "", {ninguno}, {}},
        {"todos de baja sin ver las bajas", {10, 11}, true, false, "", {ocultos}, {}},
        {"el código elegido solo en uno de baja", {10}, true, false, "NORTE", {ocultos}, {}},
        {"alguno visible", {10}, true, false, "", {}, {11}},
        {"todos visibles", {}, true, true, "", {}, {10, 11}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // The cases share one database, so each starts by emptying the table left by the one
        // before.
        sql(QStringLiteral("delete from workers"));
        if (c.hayOperarios) {
            operario(10, QStringLiteral("PEREZ"));
            operario(11, QStringLiteral("GOMEZ"));
            sql(QStringLiteral("update workers set altcode = 'NORTE' where code = 10"));
            for (int b : c.bajas)
                sql(QStringLiteral("update workers set disabled = 'T' where code = ?"), {b});
        }
        // The form is built after the rows are in place, so that its code filter already offers
        // NORTE.
        TFormOperarios f(db());
        // Set in every case, since the box is kept in the program's ini file and its starting
        // value should not decide the result.
        f.check_bajas->setChecked(c.verBajas);
        const QString codigo = QString::fromLatin1(c.codigo);
        f.filtro_codigo->setCurrentIndex(codigo.isEmpty() ? 0 : f.filtro_codigo->findText(codigo));
        // findText gives -1 for a code that isn't listed, which would leave the combo without a
        // choice. Checking the text first stops the test before a wrong filter gives a misleading
        // list.
        ASSERT_EQ(f.filtro_codigo->currentText(), codigo.isEmpty() ? QStringLiteral("(Todos)") : codigo);
        dialogos().limpiar();
        f.FiltrarOperarios();
        EXPECT_EQ(f.OperariosListados(), c.listados);
        // The whole list is compared, so a second message, or any message when some guard is
        // listed, fails the case.
        EXPECT_EQ(textos(), c.dicho);
    }
}

TEST_F(Operarios, UnBajaRecienDadoDesapareceSinVerBajas)
{
    operario(10, QStringLiteral("PEREZ"));
    operario(11, QStringLiteral("GOMEZ"));
    TFormOperarios f(db());
    f.check_bajas->setChecked(false);
    f.FiltrarOperarios();
    ASSERT_TRUE(f.MoverAOperario(10));
    dialogos().guiones = {ResponderAlarmaOperarios(QDialog::Rejected)};   // the title-bar close disables too
    f.BEliminarClick();
    // The list is read without filtering again: disabling the guard has to take him out of it by
    // itself.
    EXPECT_EQ(f.OperariosListados(), QList<int>{11});
    EXPECT_EQ(registro(), QStringList{QStringLiteral("Baja: 10 - PEREZ")});
}

TEST_F(Operarios, AbrirFichaOperarioEnUnBajaMarcaVerBajasSoloDuranteLaLlamada)
{
    operario(10, QStringLiteral("PEREZ"));
    operario(11, QStringLiteral("GOMEZ"));
    sql(QStringLiteral("update workers set disabled = 'T' where code = 11"));
    {
        // The box is stored as off before the window opens, so finding it ticked later can come
        // just from the call. The file is loaded first so that saving keeps its other keys.
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        ini.escribirBool(QStringLiteral("FormOperarios"), QStringLiteral("check_bajas"), false);
        ini.guardar();
    }
    bool marcado = false;
    int actual = 0;
    bool avisoDentro = false;
    // The script runs while the window is open, so what it sees is copied into the outer variables
    // and checked after the call, when the window is gone.
    dialogos().guiones = {[&](QDialog& d) {
        auto& f = dynamic_cast<TFormOperarios&>(d);
        marcado = f.check_bajas->isChecked();
        actual = f.OperarioActual();
        // A second call while the window is open only warns.
        AbrirFichaOperario(10);
        avisoDentro = DialogosGuionados::instancia().ultimoTexto() == QStringLiteral("La ventana de operarios ya está activa.");
        return int(QDialog::Rejected);
    }};
    AbrirFichaOperario(11);
    EXPECT_TRUE(marcado);
    EXPECT_EQ(actual, 11);
    EXPECT_TRUE(avisoDentro);
    EXPECT_EQ(TFormOperarios::Activa(), nullptr);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // The default passed is true, so a missing key would fail as well: the file must really hold
    // the false written before the call.
    EXPECT_FALSE(ini.leerBool(QStringLiteral("FormOperarios"), QStringLiteral("check_bajas"), true));

    // Unknown guard: the warning, and the window opens all the same; code 0
    // opens nothing with the first variant and the window with the second.
    dialogos().limpiar();
    int abiertas = 0;
    const auto contarVentana = [&abiertas](QDialog&) {
        ++abiertas;
        return int(QDialog::Rejected);
    };
    // There are more scripts than windows expected, so an unwanted window would be answered and
    // counted instead of finding no answer.
    dialogos().guiones = {contarVentana, contarVentana, contarVentana};
    AbrirFichaOperario(999);
    EXPECT_EQ(textos(), QStringList{QStringLiteral("No se encuentra el Operario")});
    AbrirFichaOperario(0);
    // The count is 1 from guard 999, which means that code 0 added nothing; the second variant
    // then takes it to 2.
    EXPECT_EQ(abiertas, 1);
    AbrirFichaOperario(0, VarianteFichaOperario::AbrirSiempre);
    EXPECT_EQ(abiertas, 2);
}

TEST_F(Operarios, CostesSoloAdmitenNumerosConComa)
{
    operario(10, QStringLiteral("PEREZ"));
    TFormOperarios f(db());
    f.show();
    ASSERT_TRUE(f.MoverAOperario(10));
    f.e_whcost->clear();
    f.e_whcost->setFocus();
    // The point key is turned into the decimal comma as it is typed, without any message.
    QTest::keyClicks(f.e_whcost, QStringLiteral("3."));
    EXPECT_EQ(f.e_whcost->text(), QStringLiteral("3,"));
    EXPECT_TRUE(textos().isEmpty());
    // The 5 goes in and the x is refused with the message, leaving the text typed so far
    // untouched.
    QTest::keyClicks(f.e_whcost, QStringLiteral("5x"));
    EXPECT_EQ(f.e_whcost->text(), QStringLiteral("3,5"));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El formato de este campo debe ser numérico, con \",\" como separador "
                                                       "decimal,\ry sin separador de miles."));
    EXPECT_EQ(f.Estado(), TFormOperarios::EstadoRegistro::Edicion);
    ASSERT_TRUE(f.Grabar());
    EXPECT_DOUBLE_EQ(ValorUnico(db(), QStringLiteral("select whcost from workers where code = 10")).toDouble(), 3.5);
    // The cost that was not filled in must stay NULL and not turn into 0, while "3,5" is stored as
    // 3.5.
    EXPECT_TRUE(ValorUnico(db(), QStringLiteral("select jhcost from workers where code = 10")).isNull());
}

TEST_F(Operarios, FotoEscaladaAlMarcoYBorrable)
{
    operario(10, QStringLiteral("PEREZ"));
    const QString fichero = tmp_.path() + QStringLiteral("/grande.bmp");
    // Larger than the 100 x 125 frame both ways: the width needs dividing by 4 and the height by
    // 2.4, so the width decides and the photo comes out about 100 x 75.
    QImage grande(400, 300, QImage::Format_RGB32);
    grande.fill(Qt::red);
    ASSERT_TRUE(grande.save(fichero));
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(10));
    dialogos().guiones = {ElegirFicheroOperarios(fichero)};
    f.BFotoClick();
    // The photo is part of the card being edited and reaches the table when it is confirmed. It
    // was loaded from a BMP, so the JPEG mark below shows it was encoded again.
    ASSERT_TRUE(f.Grabar());
    const QByteArray guardada = ValorUnico(db(), QStringLiteral("select photo from workers where code = 10")).toByteArray();
    ASSERT_FALSE(guardada.isEmpty());
    EXPECT_TRUE(guardada.startsWith("\xFF\xD8"));   // JPEG
    QImage leida;
    ASSERT_TRUE(leida.loadFromData(guardada));
    EXPECT_LE(leida.width(), 100);
    EXPECT_LE(leida.height(), 125);
    EXPECT_EQ(leida.width(), 100);   // 400 x 300 fitted by its width

    // No file chosen with a photo present: asked, and Yes clears it.
    dialogos().guiones = {[](QDialog&) { return int(QDialog::Rejected); }};
    dialogos().respuestas = {RespuestaMensaje::Si};
    f.BFotoClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("¿Desea eliminar la foto actual?"));
    // Saying Yes clears the photo on the card; the column becomes NULL with this confirmation.
    ASSERT_TRUE(f.Grabar());
    EXPECT_TRUE(ValorUnico(db(), QStringLiteral("select photo from workers where code = 10")).isNull());
}

TEST_F(Operarios, MapaAbreSoloLaBusquedaHttpsCodificada)
{
    // The search joins street, zip and town with "+". The street loses its "Avda. de " or "C/ " in
    // front, "nº" becomes a comma and the zip is trimmed; an empty zip still leaves its two "+"
    // together. The last two rows carry characters that mean something in a URL.
    const struct {
        const char* direccion;
        const char* cp;
        const char* poblacion;
        const char* busqueda;
    } casos[] = {
        {"Avda. de la Paz nº 5", " 28001 ", "MADRID", "la Paz , 5+28001+MADRID"},
        {"C/ Mayor, 3", "", "León", "Mayor, 3++León"},
        {"Calle A&B #2 q=1", "1", "X", "Calle A&B #2 q=1+1+X"},
        {"Sol 100%41", "2", "Y", "Sol 100%41+2+Y"},
    };
    for (const auto& c : casos) {
        const QUrl url(TFormOperarios::DireccionMapa(QString::fromUtf8(c.direccion), QString::fromUtf8(c.cp),
                                                     QString::fromUtf8(c.poblacion)));
        EXPECT_EQ(url.scheme(), QStringLiteral("https")) << c.direccion;
        EXPECT_EQ(url.path(), QStringLiteral("/maps"));
        const QUrlQuery q(url);
        // Exactly hl and q: an "&" left raw in the address would cut q short and add a parameter,
        // and a raw "#" would turn the rest into a fragment.
        EXPECT_EQ(q.queryItems(QUrl::FullyDecoded).size(), 2) << c.direccion;
        EXPECT_EQ(q.queryItemValue(QStringLiteral("hl")), QStringLiteral("es"));
        // Decoding must give back the typed text. A raw "%41" would come back as "A", so its
        // percent sign has to be encoded too.
        EXPECT_EQ(q.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QString::fromUtf8(c.busqueda)) << c.direccion;
    }

    operario(10, QStringLiteral("PEREZ"));
    sql(QStringLiteral("update workers set address = 'C/ Sol 1', zip = '1' where code = 10"));
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(10));
    f.BMapa->click();
    // SetUp emptied the recorder, so the single entry is the address opened by this click.
    ASSERT_EQ(AbridorGrabador::instancia().abiertos.size(), 1);
    const QUrl abierta(AbridorGrabador::instancia().abiertos.first());
    EXPECT_EQ(abierta.scheme(), QStringLiteral("https"));
    // The guard has no town, so the search ends in the "+" that would come before it.
    EXPECT_EQ(QUrlQuery(abierta).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("Sol 1+1+"));
}

TEST_F(Operarios, CalendarioPestanasYSalidaConCambiosPendientes)
{
    operario(10, QStringLiteral("PEREZ"));
    sql(QStringLiteral("update workers set disabled = 'T' where code = 10"));
    TFormOperarios f(db());
    ASSERT_TRUE(f.MoverAOperario(10));

    // The guard's calendar: refused while editing; a disabled guard and a
    // company without city are told, and the editor opens on the guard.
    TeclearOperarios(f.e_tel1, QStringLiteral("600"));
    f.BCalendario->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\"."));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    ASSERT_TRUE(f.Grabar());
    dialogos().limpiar();
    QString campo, valor, titulo;
    int tipo = 0;
    // The calendar form exists just while the call lasts, so its fields are copied out here and
    // compared afterwards.
    dialogos().guiones = {[&](QDialog& d) {
        auto& c = dynamic_cast<TFormCalendario&>(d);
        campo = c.campo;
        valor = c.valor;
        tipo = c.tipo;
        titulo = c.windowTitle();
        return int(QDialog::Rejected);
    }};
    f.BCalendario->click();
    EXPECT_EQ(textos(), (QStringList{QStringLiteral("El operario ha sido dado de baja"),
                                     QStringLiteral("Para usar el calendario de empresa debe especificar la ubicación de\rsu "
                                                    "empresa en la pantalla de configuración.")}));
    EXPECT_EQ(campo, QStringLiteral("worker"));
    EXPECT_EQ(valor, QStringLiteral("10"));
    EXPECT_EQ(tipo, 5);
    EXPECT_EQ(titulo, QStringLiteral("Calendario de operario PEREZ"));

    // Tabs guarded by rights: an operator without shifts stays where he was.
    Configuracion().check_acceso = true;
    Configuracion().derechos[QStringLiteral("check_op_turnos")] = false;
    perfil_acceso = 1;
    // The change of tab is let through by the widget and then undone by the form, so the index
    // read back is 0 again.
    f.paginas_ficha->setCurrentIndex(3);
    EXPECT_EQ(f.paginas_ficha->currentIndex(), 0);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    // Both globals are put back before going on. The checks in between are EXPECT and not ASSERT,
    // so a failure there can't skip this.
    perfil_acceso = 0;
    Configuracion().check_acceso = false;

    // Closing with pending edits asks; "No" keeps the window and the edits.
    f.show();
    TeclearOperarios(f.e_tel1, QStringLiteral("700"));
    // One answer for each click on the exit button: No keeps the window, then Yes closes it.
    dialogos().respuestas = {RespuestaMensaje::No, RespuestaMensaje::Si};
    f.BSalir->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.Estado(), TFormOperarios::EstadoRegistro::Edicion);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Se encuentra editando los datos de un operario.\r¿Desea salir y perder las "
                                                       "modificaciones?"));
    f.BSalir->click();
    EXPECT_FALSE(f.isVisible());
    // 600 was confirmed earlier and 700 was still pending, so leaving with Yes must lose the 700
    // and keep the stored number.
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select tel1 from workers where code = 10"))), QStringLiteral("600"));
}
