// The weekly report filter over a real database (generated guards, one of
// them disabled, one with a shift that checks weekly hours) and the weekly
// guard report: a real presence analysis into the work database and the
// workbook read back with unzip.
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/masterdata/pagina_asignaciones.h"
#include "kormant/presence/filtro_informe_semanal.h"
#include "kormant/presence/ventanas_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/calendario.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"
#include "tests/support/dialogos_guionados.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Exercises the weekly guard filter and the report it feeds, on generated presence data that the
// fixture reshapes so that each guard plays a known part. Most tests build the dialog directly,
// call its handlers and read back its dates, ticks, labels and result. The last two let the
// program run the dialog itself: one supplies a script that fills it in and accepts, the other
// supplies none and expects no output. The scripted-dialog object is shared by the whole process,
// so the fixture clears it before and after each test.
DialogosGuionados& filsemp_guion() { return DialogosGuionados::instancia(); }

const QDate kFilsempLunes(2026, 3, 2);

// Returns the sheet's XML followed by the shared strings, because an xlsx cell may hold its text
// itself or only an index into that second part. A search of the result finds the text either way.
// If unzip cannot run, the result is empty and the callers' searches fail.
QString filsemp_Hoja(const QString& xlsx)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    p.waitForFinished(30000);
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    QProcess s;
    s.start(QStringLiteral("unzip"), {QStringLiteral("-p"), xlsx, QStringLiteral("xl/sharedStrings.xml")});
    s.waitForFinished(30000);
    return xml + QString::fromUtf8(s.readAllStandardOutput());
}

}  // namespace

// Gives each test two active guards and a disabled one, the first being the only one with a shift
// that checks weekly hours. The tests rely on those places in d_.operarios, so the order of the
// generated guards matters.
class FiltroInformeSemanal : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        perfil_acceso = ADMINISTRADOR;
        tempAntes_ = dir_temp;
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ASSERT_TRUE(AbrirBaseTemporal());
        filsemp_guion().limpiar();
        abridorAnterior_ = AbrirFicheroExportado;
        // Replaces the opener of exported files with one that records the path and reports
        // success, so no spreadsheet program starts. It captures this fixture, so TearDown must
        // put the earlier opener back before the fixture goes away.
        AbrirFicheroExportado = [this](const QString& f) {
            abiertos_ << f;
            return true;
        };
        ajustes.comprobar_excel = false;
        prueba::OpcionesDatosPresencia o;
        o.desde = kFilsempLunes;
        o.dias = 2;
        o.festivos = false;
        o.contratos = false;
        QString error;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error)) << error.toStdString();
        // The generated data carries its own series, so the installation takes that serial number
        // for the test and the previous one is kept for TearDown.
        serieAntes_ = instalacion.nserie;
        instalacion.nserie = d_.serie;
        ASSERT_GE(d_.operarios.size(), 3);
        // The third guard is disabled; only the first keeps a shift with weekly hours.
        Ejecutar(db(), QStringLiteral("update workers set disabled = 'T' where code = ?"), {d_.operarios[2]});
        int turno = 0;
        // The new shift's code comes back through "returning" into turno, which the update of
        // workerturns below needs.
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(
            db(), QStringLiteral("insert into turns (name, checkweektime, weektime) values ('Semanal', 'T', 1) returning code"), &turno));
        // The other guards lose their shift rows first; the update then points whatever rows the
        // first guard has at the weekly shift. It changes existing rows and adds none.
        Ejecutar(db(), QStringLiteral("delete from workerturns where worker <> ?"), {d_.operarios[0]});
        Ejecutar(db(), QStringLiteral("update workerturns set turn = ? where worker = ?"), {turno, d_.operarios[0]});
    }
    void TearDown() override
    {
        filsemp_guion().limpiar();
        AbrirFicheroExportado = abridorAnterior_;
        instalacion.nserie = serieAntes_;
        CerrarBaseTemporal();
        dir_temp = tempAntes_;
        Configuracion() = TAjustesConfig();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    // Reads the ticks through the grid model, so a guard hidden by the filter is not reported even
    // if its row is still selected. The codes are sorted to make comparisons independent of the
    // grid's order, and expected lists must be sorted too.
    static QList<int> marcados(TFormFiltroInformeSem& f)
    {
        QList<int> r;
        for (int v = 0; v < f.modeloOp->visibles(); ++v)
            if (f.modeloOp->valor(v, QStringLiteral("selected")).toBool())
                r << f.modeloOp->valor(v, QStringLiteral("code")).toInt();
        std::sort(r.begin(), r.end());
        return r;
    }
    // A user's choice of a day on a planner.
    static void elegir(TFormFiltroInformeSem& f, TdsPlanner* p, const QDate& d)
    {
        // Moving the planner's date and taking its week are two steps; the second also records
        // which planner was chosen last, which the equalise button relies on.
        p->SetDate(d);
        f.SeleccionarSemana(p, true);
    }

    prueba::DatosPresencia d_;
    QString tempAntes_, serieAntes_;
    QStringList abiertos_;
    std::function<bool(const QString&)> abridorAnterior_;
};

TEST_F(FiltroInformeSemanal, IgualarSeleccionaLaMismaSemanaEnAmbos)
{
    TFormFiltroInformeSem f(db());
    ASSERT_TRUE(f.BIgualar->isChecked());
    elegir(f, f.diaini, QDate(2026, 3, 4));   // a Wednesday
    EXPECT_EQ(f.Inicio(), QDate(2026, 3, 2));
    EXPECT_EQ(f.Fin(), QDate(2026, 3, 8));
    // With the button pressed, a choice on one planner marks the same seven days on both, Monday 2
    // to Sunday 8 March, kept as dd/MM/yyyy text.
    for (TdsPlanner* p : {f.diaini, f.diafin}) {
        const QStringList& verdes = p->Categories()[0].Dates();
        ASSERT_EQ(verdes.size(), 7);
        EXPECT_EQ(verdes.first(), QStringLiteral("02/03/2026"));
        EXPECT_EQ(verdes.last(), QStringLiteral("08/03/2026"));
    }
    elegir(f, f.diafin, QDate(2026, 4, 17));   // a Friday, on the end planner
    EXPECT_EQ(f.Inicio(), QDate(2026, 4, 13));
    EXPECT_EQ(f.Fin(), QDate(2026, 4, 19));
    EXPECT_EQ(f.UltimoElegido(), f.diafin);

    // Released, the planners go their own ways; pressed again, the start
    // planner takes the week of the one chosen last.
    f.BIgualar->setChecked(false);
    // setChecked emits toggled but not clicked, so the click handler is called by hand after each
    // change of the button.
    f.BIgualarClick();
    elegir(f, f.diafin, QDate(2026, 5, 6));
    EXPECT_EQ(f.Inicio(), QDate(2026, 4, 13));
    f.BIgualar->setChecked(true);
    f.BIgualarClick();
    // The end planner was the last one chosen, on Wednesday 6 May, so the start gives up 13 April
    // for Monday 4 May. Had the start won, both would have gone back to April.
    EXPECT_EQ(f.Inicio(), QDate(2026, 5, 4));
    EXPECT_EQ(f.Fin(), QDate(2026, 5, 10));
}

TEST_F(FiltroInformeSemanal, ConsultarComprobaciones)
{
    TFormFiltroInformeSem f(db());
    f.BIgualar->setChecked(false);
    f.BIgualarClick();
    // The start week after the end week.
    elegir(f, f.diaini, QDate(2026, 3, 16));
    // The start week is 16 to 22 March and the end week 2 to 8 March, so the period would run
    // backwards.
    elegir(f, f.diafin, QDate(2026, 3, 4));
    f.BConsultarClick();
    EXPECT_EQ(filsemp_guion().ultimoTexto(), QStringLiteral("Las fechas introducidas son incorrectas."));
    EXPECT_EQ(f.result(), int(QDialog::Rejected));

    // Nine weeks (62 days) ask, and "No" keeps the dialog open; eight weeks (55 days) do not ask.
    filsemp_guion().limpiar();
    elegir(f, f.diaini, QDate(2026, 3, 2));
    // 3 May is a Sunday. The days are counted as the difference between the first Monday and the
    // last Sunday: 2 March to 3 May gives 62, although the nine weeks hold 63 days.
    elegir(f, f.diafin, QDate(2026, 5, 3));
    filsemp_guion().respuestas << 7;
    f.BConsultarClick();
    ASSERT_EQ(filsemp_guion().mensajes.size(), 1);
    EXPECT_TRUE(filsemp_guion().ultimoTexto().contains(QStringLiteral("(62 días)")));
    EXPECT_EQ(f.result(), int(QDialog::Rejected));
    filsemp_guion().limpiar();
    // Ending on Sunday 26 April gives 55, which passes without a question.
    elegir(f, f.diafin, QDate(2026, 4, 26));
    f.BConsultarClick();
    EXPECT_TRUE(filsemp_guion().mensajes.isEmpty());
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
}

TEST_F(FiltroInformeSemanal, SinOperarioMarcadoAvisa)
{
    TFormFiltroInformeSem f(db());
    f.SeleccionarTodos(false);
    EXPECT_EQ(f.LabelCuantosOp->text(), QStringLiteral("0 operarios selecc."));
    // The search box finds a guard by the start of its name and Enter ticks it.
    const QString nombre = f.modeloOp->valor(1, QStringLiteral("name")).toString();
    // The name is typed in lower case, so a stored name with capitals is found only if the search
    // ignores case. Row 1 is used because a current row left at the top would otherwise pass for a
    // match.
    f.buscarOp->setText(nombre.toLower());
    EXPECT_EQ(f.gridOp->currentIndex().row(), 1);
    QTest::keyClick(f.buscarOp, Qt::Key_Return);
    EXPECT_EQ(f.LabelCuantosOp->text(), QStringLiteral("1 operarios selecc."));
    EXPECT_TRUE(f.modeloOp->valor(1, QStringLiteral("selected")).toBool());
    f.SeleccionarTodos(false);
    f.BConsultarClick();
    EXPECT_TRUE(filsemp_guion().ultimoTexto().startsWith(QStringLiteral("No hay ningún operario seleccionado.")));
    EXPECT_EQ(f.result(), int(QDialog::Rejected));
}

TEST_F(FiltroInformeSemanal, HorasSemanalesYVerBajas)
{
    TFormFiltroInformeSem f(db());
    QList<int> activos{d_.operarios[0], d_.operarios[1]};
    std::sort(activos.begin(), activos.end());
    EXPECT_EQ(f.modeloOp->visibles(), 2) << "the disabled guard is hidden";
    EXPECT_EQ(marcados(f), activos);

    f.Check_horas_turno->setChecked(true);
    // Ticking the weekly hours box narrows the selection, not the list: the second guard stays
    // visible but loses its tick.
    EXPECT_EQ(marcados(f), QList<int>{d_.operarios[0]});
    EXPECT_EQ(f.LabelCuantosOp->text(), QStringLiteral("1 operarios selecc."));
    f.Check_horas_turno->setChecked(false);

    f.Check_baja->setChecked(true);
    EXPECT_EQ(f.modeloOp->visibles(), 3);
    QList<int> todos{d_.operarios[0], d_.operarios[1], d_.operarios[2]};
    std::sort(todos.begin(), todos.end());
    // All three ticked shows two things: the second guard has its tick back after the hours box
    // was cleared, and showing disabled guards also selects them.
    EXPECT_EQ(marcados(f), todos);
    f.Check_baja->setChecked(false);
    EXPECT_EQ(f.modeloOp->visibles(), 2);
    // Holds the column of the guard's code, used to find the disabled guard among the rows behind
    // the grid. marcados cannot serve here, since it sees only visible rows, and a hidden guard
    // must not stay selected for the report.
    const int baja = f.tListaOp.indiceCampo(QStringLiteral("code"));
    for (const QVariantList& fila : std::as_const(f.tListaOp.filas))
        if (fila.value(baja).toInt() == d_.operarios[2]) {
            EXPECT_FALSE(fila.value(f.tListaOp.indiceCampo(QStringLiteral("selected"))).toBool());
        }
}

TEST_F(FiltroInformeSemanal, ValoresGuardados)
{
    {
        TFormFiltroInformeSem f(db());
        f.BIgualar->setChecked(false);
        f.Check_horas_turno->setChecked(true);
        elegir(f, f.diaini, QDate(2026, 2, 11));
        // done is where a dialog ends whether accepted or not, so this shows that the choices are
        // kept even after a cancel.
        f.done(QDialog::Rejected);
    }
    TFormFiltroInformeSem g(db());
    EXPECT_FALSE(g.BIgualar->isChecked());
    EXPECT_TRUE(g.Check_horas_turno->isChecked());
    EXPECT_EQ(g.Inicio(), QDate(2026, 2, 9));
    // The dialog is never shown, so isVisible would be false for any label; isVisibleTo tells
    // whether it would appear along with its parent.
    EXPECT_FALSE(g.Label_s1->isVisibleTo(&g)) << "the week labels are for developers";
}

TEST_F(FiltroInformeSemanal, InformeSemanalConAnalisisYHoja)
{
    // Runs when the report opens its filter, and its return value stands for the dialog's result.
    // The cast is to a reference, so a different dialog throws instead of being filled in wrongly.
    filsemp_guion().guiones << [](QDialog& d) {
        auto& f = dynamic_cast<TFormFiltroInformeSem&>(d);
        f.diaini->SetDate(kFilsempLunes);
        f.SeleccionarSemana(f.diaini, true);
        f.Check_horas_turno->setChecked(true);
        f.BConsultarClick();
        return f.result();
    };
    const QString hoja = InformeSemanalOperarios(nullptr);
    ASSERT_FALSE(hoja.isEmpty());
    EXPECT_EQ(abiertos_, QStringList{hoja});
    // The comparison yields 1 or 0 per row, so the sum counts the rows that have weekly hours to
    // meet.
    QSqlQuery q = Ejecutar(BaseTemporal(), QStringLiteral("select count(*), sum(t_horas > 0) from seguim_semana"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_GE(q.value(0).toInt(), 2) << "one row per guard and week";
    EXPECT_EQ(q.value(1).toInt(), 1) << "only the first guard's shift checks weekly hours";
    QSqlQuery r = Ejecutar(BaseTemporal(), QStringLiteral("select resultado from seguim_semana where t_horas > 0"));
    ASSERT_TRUE(Siguiente(r));
    const QString resultado = r.value(0).toString();
    // The verdict depends on the generated hours, so any of the three is accepted; the same text
    // must then appear in the workbook, which ties the sheet to the work table.
    EXPECT_TRUE(resultado == QStringLiteral("Cumple") || resultado == QStringLiteral("Revisar") || resultado == QStringLiteral("No cumple"));
    const QString xml = filsemp_Hoja(hoja);
    EXPECT_TRUE(xml.contains(resultado));
    EXPECT_TRUE(xml.contains(QStringLiteral("TOTALES:")));
}

// The main window reaches the report through its hook; a cancelled filter
// ends it without output.
TEST_F(FiltroInformeSemanal, ElGanchoDeLaVentanaPrincipal)
{
    // The hooks are process-wide: the other tests get them back as they were.
    const VentanasKorMant antes = Ventanas();
    const auto operarios = TFormFiltroPresencia::AbrirOperarios();
    const auto clientes = TFormFiltroPresencia::AbrirClientes();
    RegistrarVentanasPresencia();
    // The hook is copied out before the saved windows return. Everything is restored before the
    // first assertion, so a failure cannot leave the registered hooks behind for other tests.
    const auto gancho = Ventanas().informeSemanal;
    Ventanas() = antes;
    TFormFiltroPresencia::AbrirOperarios() = operarios;
    TFormFiltroPresencia::AbrirClientes() = clientes;
    RegistrarAbridorAsignaPuntoLector({});
    RegistrarDialogoNuevaAsignacion({});
    // Calling an empty std::function would throw, so the hook is checked first.
    ASSERT_TRUE(bool(gancho));
    gancho();
    EXPECT_EQ(filsemp_guion().dialogosEjecutados, QStringList{QStringLiteral("FormFiltroInformeSem")});
    EXPECT_TRUE(abiertos_.isEmpty());
}
