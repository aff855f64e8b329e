// The contract follow-up window offscreen: the recount of the filter, the
// run's clauses, a run of one contract into the previewed report, the
// confirmation for all contracts and the cancel of a long run.
#include "kormant/masterdata/form_filtro_seguimiento.h"
#include "kormant/masterdata/informes_contratos.h"
#include "kormant/masterdata/tests/fixture_maestros.h"
#include "shared/bd_local.h"
#include "shared/form_vista_previa.h"
#include "shared/informe.h"
#include "tests/support/datos_presencia.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A fixed today, so the recounts do not hang on the clock. The contracts of contratos() run from 2
// to 29 March 2026, so on the 18th they have begun and have not ended.
const QDate kHoyVentana(2026, 3, 18);

// Exports the report to a throwaway PDF and reads it back through the external pdftotext, where
// "-" sends the text to standard output. simplified() turns line breaks and runs of blanks into
// single spaces, so a phrase broken over two lines still matches. The result is empty when the
// export fails or the tool does not run, so callers must check for that first.
QString TextoPdfVentana(TMotorInforme& m)
{
    // A report the preview has already completed is not generated a second time.
    if (!m.completo())
        m.generar();
    // The directory and its PDF go when this object does, so the text has to be read before
    // returning.
    QTemporaryDir dir;
    const QString pdf = dir.path() + QStringLiteral("/s.pdf");
    if (!m.exportarPDF(pdf))
        return {};
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

}  // namespace

// Adds the temporary base to what the common fixture sets up. Each window takes both: db() for the
// contracts and BaseTemporal() as its third argument. The tests set `hoy` after construction and,
// where the first count matters, call ConstruirFiltroContratos() so that it is taken with that
// date.
class SeguimientoVentana : public PruebaMaestros {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp only returns from that function, so without the check
        // below this one would go on with a half-built fixture.
        PruebaMaestros::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AbrirBaseTemporal());
    }
    void TearDown() override
    {
        // Reverse order of SetUp. gtest calls TearDown even after a fatal failure in SetUp, so
        // this can run when the temporary base was never opened.
        CerrarBaseTemporal();
        PruebaMaestros::TearDown();
    }
    // Contracts of one client, each with a line of service 1 for guard `op`.
    void contratos(int cuantos, int primero = 1, int op = 0)
    {
        // The client and the service are inserted on the first call only, so a test can call again
        // for other codes: contratos(2, 1, 7) makes contracts 1 and 2, then contratos(1, 3, 8)
        // adds contract 3.
        if (contar(QStringLiteral("select count(*) from clients where code = 1")) == 0) {
            cliente(1, QStringLiteral("Almacenes Sur"));
            sql(QStringLiteral("insert into services (code, name) values (1, 'Ronda')"));
        }
        for (int c = primero; c < primero + cuantos; ++c) {
            sql(QStringLiteral("insert into contracts (code, client, clientname, dini, dend, active, expired) values (?, 1, 'Almacenes Sur', ?, ?, 'T', 'F')"),
                {c, QDate(2026, 3, 2), QDate(2026, 3, 29)});
            sql(QStringLiteral("insert into contrdet (contract, service, servicename, worker, times, pernum, period, duration, price, pricemode) "
                               "values (?, 1, 'Ronda', ?, 1, 1, 2, 1, 10, 1)"),
                {c, op});
        }
    }
};

// The whole path of a one-contract run: generated attendance data, the window locked on that
// contract, the run, and the text of the report handed to the preview.
TEST_F(SeguimientoVentana, UnContratoSeSigueYSuInformeSePrevisualiza)
{
    prueba::OpcionesDatosPresencia o;
    o.operarios = 1;
    o.clientes = 2;
    o.servicios = 1;
    o.dias = 2;
    o.turnos = false;
    o.festivos = false;
    prueba::DatosPresencia d;
    QString error;
    ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d, error)) << error.toStdString();
    const int contrato = d.contratos.first();
    // The contract is stretched to six days after the last generated day. With `hoy` one day after
    // that day, the report has both visits made and a next visit to foresee.
    sql(QStringLiteral("update contracts set dini = ?, dend = ?, clientname = 'Cliente generado' where code = ?"),
        {d.desde, d.hasta.addDays(6), contrato});
    // A second contract the one-contract run must leave out.
    sql(QStringLiteral("insert into contracts (client, clientname, dini, dend, active, expired) values (?, 'Fuera', ?, ?, 'T', 'F')"),
        {d.clientes.last(), d.desde, d.hasta.addDays(6)});

    TFormFiltroSeguimiento f(db(), nullptr, BaseTemporal());
    f.hoy = d.hasta.addDays(1);
    // Set before the recount: with one contract fixed, the filter panel is disabled and the count
    // is 1, although two contracts would match by date.
    f.uncontrato = contrato;
    f.ConstruirFiltroContratos();
    f.show();
    EXPECT_FALSE(f.Panel_filtro->isEnabled());
    EXPECT_EQ(f.Label_cuantos->text(), QStringLiteral("1 contratos selecc."));

    QString texto;
    // The script runs in place of the user when a dialog is executed. The text is taken here,
    // while the preview and its engine exist, and `texto` is filled by the time
    // BSeguimientoClick() returns.
    dialogos().guiones << [&](QDialog& dlg) {
        auto* prev = dynamic_cast<TPrevForm*>(&dlg);
        if (prev)
            texto = TextoPdfVentana(*prev->informe());
        return int(QDialog::Accepted);
    };
    f.BSeguimientoClick();
    // The preview is the only dialog expected, as a one-contract run has nothing to confirm.
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("PrevForm")});
    ASSERT_FALSE(texto.isEmpty());
    for (const QString& e : {QStringLiteral("Cliente generado"), QStringLiteral("Servicio: Servicio 1"), QStringLiteral("visitas realizadas"),
                             QStringLiteral("Estado actual del servicio:"), QStringLiteral("Operario 1"),
                             QStringLiteral("Límite: "), QStringLiteral("Realizadas "),
                             QStringLiteral("Próxima visita prevista:")})
        EXPECT_TRUE(texto.contains(e)) << e.toStdString() << "\n" << texto.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("Fuera")));
    EXPECT_EQ(f.BSalir->text(), QStringLiteral("Salir"));
    EXPECT_FALSE(f.Label_cancelado->isVisible());
    f.close();
}

// Choosing a guard must narrow two things alike: the contracts that are counted and the contract
// lines that are followed.
TEST_F(SeguimientoVentana, ElOperarioEstrechaContratosYLineas)
{
    operario(7, QStringLiteral("Pepe"));
    operario(8, QStringLiteral("Juan"));
    contratos(2, 1, 7);
    contratos(1, 3, 8);
    // The combo lists only guards with a reader.
    sql(QStringLiteral("insert into assigns (client, worker, reader, button, dtini) values (0, 7, 900, 0, ?)"), {QDate(2026, 1, 1)});
    TFormFiltroSeguimiento f(db(), nullptr, BaseTemporal());
    f.hoy = kHoyVentana;
    f.ConstruirFiltroContratos();
    EXPECT_EQ(f.Cuantos, 3);
    // findText() gives -1 when the name is missing, and entry 0 is no guard's, so only an index
    // above 0 will do.
    const int i = f.combo_operarios->findText(QStringLiteral("Pepe"));
    ASSERT_GT(i, 0);
    // Changing the combo recounts by itself, from 3 to the 2 contracts of guard 7.
    f.combo_operarios->setCurrentIndex(i);
    EXPECT_EQ(f.Cuantos, 2);
    EXPECT_EQ(f.Label_cuantos->text(), QStringLiteral("2 contratos selecc."));
    // `c` holds the clause on contracts and `s` the one on contrdet, each with its bound values.
    // Running both on the database shows that they are valid SQL and select the right rows, not
    // merely that the label is right.
    TFiltroSQL c, s;
    ASSERT_TRUE(f.FiltrosSeguimiento(c, s));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from contracts where ") + c.texto, c.valores).toInt(), 2);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from contrdet where ") + s.texto, s.valores).toInt(), 2);
    // The guard's alternative code narrows the same way; its text is bound, not spliced.
    sql(QStringLiteral("update workers set altcode = ? where code = 8"), {QStringLiteral("O'8")});
    // A new window, because the alternative code was written after `f` had filled its combos.
    // Guard 8 has no reader and is still listed here, unlike in the combo by name.
    TFormFiltroSeguimiento g(db(), nullptr, BaseTemporal());
    g.hoy = kHoyVentana;
    const int k = g.combo_codoper->findText(QStringLiteral("O'8"));
    ASSERT_GT(k, 0);
    g.combo_codoper->setCurrentIndex(k);
    EXPECT_EQ(g.Cuantos, 1);
    ASSERT_TRUE(g.FiltrosSeguimiento(c, s));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from contracts where ") + c.texto, c.valores).toInt(), 1);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from contrdet where ") + s.texto, s.valores).toInt(), 1);

    // An expired contract is left out while "Descartar contratos ya vencidos" is ticked.
    sql(QStringLiteral("update contracts set expired = 'T' where code = 1"));
    // `f` still has Pepe chosen, so of contracts 1 and 2 only the second is left. The row was
    // changed behind the window's back, hence the explicit recount; unticking the box further down
    // recounts on its own.
    f.ConstruirFiltroContratos();
    EXPECT_EQ(f.Cuantos, 1);
    f.Check_soloactivos->setChecked(false);
    EXPECT_EQ(f.Cuantos, 2);
}

TEST_F(SeguimientoVentana, TodosLosContratosPidenConfirmacionSoloSiSonMasDeDiez)
{
    // Both sides of the limit: 10 contracts go ahead without a question, 11 ask first.
    for (const int n : {10, 11}) {
        sql(QStringLiteral("delete from contracts"));
        contratos(n);
        TFormFiltroSeguimiento f(db(), nullptr, BaseTemporal());
        f.hoy = kHoyVentana;
        f.ConstruirFiltroContratos();
        f.mostrarInforme = [](TMotorInforme&) {};
        dialogos().limpiar();
        // With 11 contracts this No makes FiltrosSeguimiento() return false. With 10 it stays
        // unused, and the next pass clears it.
        dialogos().respuestas << RespuestaMensaje::No;
        TFiltroSQL c, s;
        const bool sigue = f.FiltrosSeguimiento(c, s);
        const bool pregunta = dialogos().ultimoTexto().startsWith(QStringLiteral("Ha seleccionado todos los contratos"));
        EXPECT_EQ(pregunta, n > 10) << n;
        EXPECT_EQ(sigue, n <= 10) << n;
    }
}

// Fifteen contracts are above the limit of ten, so the run first asks for confirmation and is then
// cancelled while under way.
TEST_F(SeguimientoVentana, CancelarParaUnaEjecucionLargaSinInforme)
{
    contratos(15);
    TFormFiltroSeguimiento f(db(), nullptr, BaseTemporal());
    f.hoy = kHoyVentana;
    f.ConstruirFiltroContratos();
    f.show();
    bool informe = false;
    f.mostrarInforme = [&](TMotorInforme&) { informe = true; };
    int contratosSeguidos = 0;
    // Yes to "all contracts", then Yes to "¿Desea cancelar el proceso?".
    dialogos().respuestas << RespuestaMensaje::Si << RespuestaMensaje::Si;
    // Queued before the run starts, so it fires once the run lets events through. By then the exit
    // button must read "Cancelar", and clicking it asks for the cancel instead of closing the
    // window.
    QTimer::singleShot(0, &f, [&] {
        EXPECT_EQ(f.BSalir->text(), QStringLiteral("Cancelar"));
        contratosSeguidos = f.progreso->value();
        f.BSalir->click();
    });
    f.BSeguimientoClick();
    EXPECT_FALSE(informe);
    // Message 0 is the confirmation for all contracts, so the cancel question must be number 1.
    EXPECT_TRUE(dialogos().mensajes.size() >= 2 && dialogos().mensajes.at(1).texto == QStringLiteral("¿Desea cancelar el proceso?"));
    EXPECT_TRUE(f.Label_cancelado->isVisible());
    EXPECT_EQ(f.Label_cancelado->text(), QStringLiteral("SEGUIMIENTO CANCELADO"));
    EXPECT_EQ(f.BSalir->text(), QStringLiteral("Salir"));
    EXPECT_LT(contratosSeguidos, 15);
    EXPECT_TRUE(f.isVisible()) << "the cancel does not close the window";

    // A second run clears the mark and, uncancelled, prints.
    dialogos().respuestas << RespuestaMensaje::Si;
    // One answer is enough now: the confirmation is asked again, but no timer presses the button.
    f.BSeguimientoClick();
    EXPECT_TRUE(informe);
    EXPECT_FALSE(f.Label_cancelado->isVisible());
    f.close();
}

// Checks which boxes enable or exclude others, then that accept() keeps the choices for the next
// window.
TEST_F(SeguimientoVentana, LasOpcionesSeGuardanYHabilitan)
{
    {
        TFormFiltroSeguimiento f(db(), nullptr, BaseTemporal());
        EXPECT_TRUE(f.Check_solo_si->isEnabled());
        f.Check_pasado->setChecked(false);
        EXPECT_FALSE(f.Check_solo_si->isEnabled());
        EXPECT_FALSE(f.Check_periodos->isEnabled());
        f.Check_costes->setChecked(false);
        EXPECT_FALSE(f.Check_costes_traslados->isEnabled());
        // setChecked() works on a disabled box too, so the exclusion can be tested although
        // Check_pasado is off.
        f.Check_solo_si->setChecked(true);
        f.Check_solo_no->setChecked(true);
        EXPECT_FALSE(f.Check_solo_si->isChecked());
        f.Check_margen_real->setChecked(true);
        EXPECT_FALSE(f.Check_margen_presup->isChecked());
        f.Check_futuro_dias->setChecked(true);
        EXPECT_FALSE(f.Check_futuro_servicio->isChecked());
        f.accept();
    }
    // Built after the first window is gone, so its state can only come from what accept() stored.
    TFormFiltroSeguimiento g(db(), nullptr, BaseTemporal());
    EXPECT_FALSE(g.Check_pasado->isChecked());
    EXPECT_FALSE(g.Check_costes->isChecked());
    EXPECT_TRUE(g.Check_margen_real->isChecked());
    EXPECT_TRUE(g.Check_futuro_dias->isChecked());
    EXPECT_FALSE(g.OpcionesInforme().pasado);
}
