// "Control de presencia" as KorMant's side bar reaches it once the presence
// windows are registered, as the program does at start-up: the information
// window, then the presence window, whose first showing asks for the filter
// and runs the analysis over a real database and work database.
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/form_presencia.h"
#include "kormant/presence/ventanas_presencia.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/tests/fixture_shell.h"
#include "shared/bd_local.h"
#include "tests/support/datos_presencia.h"

#include <QDateEdit>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

class OpcionesPresencia : public PruebaShell {
protected:
    void SetUp() override
    {
        PruebaShell::SetUp();
        if (HasFatalFailure())
            return;
        tempAntes_ = dir_temp;
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        ASSERT_TRUE(AbrirBaseTemporal());
    }
    void TearDown() override
    {
        CerrarBaseTemporal();
        dir_temp = tempAntes_;
        PruebaShell::TearDown();
    }
    QString tempAntes_;
};

TEST_F(OpcionesPresencia, ControlDePresenciaMuestraLaInformacionYLaVentanaConSuAnalisis)
{
    prueba::OpcionesDatosPresencia o;
    o.desde = QDate(2026, 3, 2);
    o.dias = 1;
    prueba::DatosPresencia datos;
    QString error;
    ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, datos, error)) << error.toStdString();

    RegistrarVentanasPresencia();
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    ASSERT_TRUE(EsperarActivacion(v)) << "the first activation did not end";
    const QString opcion = QStringLiteral("Control de presencia");
    ASSERT_TRUE(v->OutlookBar->opcionDisponible(opcion));

    QStringList guardas, presencias, clientes;
    dialogos().dialogosEjecutados.clear();
    // The information window.
    dialogos().guiones << [](QDialog&) { return int(QDialog::Accepted); };
    // The presence window: shown, it asks for the filter and analyses.
    dialogos().guiones << [&](QDialog& d) {
        auto& w = static_cast<TFormPresencia&>(d);
        w.show();
        // The filter is asked from the first showing; the analysis then
        // opens the trees.
        for (int i = 0; i < 500 && !w.modeloOper->abierto(); ++i)
            QTest::qWait(20);
        for (int i = 0; i < w.modeloOper->rowCount(); ++i)
            guardas << w.modeloOper->data(w.modeloOper->index(i, 0), Qt::DisplayRole).toString();
        if (w.modeloOper->rowCount() > 0) {
            const QModelIndex g = w.modeloOper->index(0, 0);
            w.modeloOper->cargarHijos(g);
            const QModelIndex dia = w.modeloOper->index(0, 0, g);
            w.modeloOper->cargarHijos(dia);
            for (int i = 0; i < w.modeloOper->rowCount(dia); ++i)
                presencias << w.modeloOper->data(w.modeloOper->index(i, 0, dia), Qt::DisplayRole).toString();
        }
        for (int i = 0; i < w.modeloCli->rowCount(); ++i)
            clientes << w.modeloCli->data(w.modeloCli->index(i, 0), Qt::DisplayRole).toString();
        w.BSalir->click();
        return w.result();
    };
    // The filter: the generated day.
    dialogos().guiones << [&](QDialog& d) {
        auto& f = static_cast<TFormFiltroPresencia&>(d);
        f.editfechaI->setDate(datos.desde);
        f.editfechaF->setDate(datos.hasta);
        return int(QDialog::Accepted);
    };
    v->EjecutarOpcion(opcion);
    EXPECT_EQ(dialogos().dialogosEjecutados.mid(0, 3),
              (QStringList{QStringLiteral("FormInfoPresencia"), QStringLiteral("FormPresencia"), QStringLiteral("FormFiltroPresencia")}));
    EXPECT_EQ(guardas.size(), datos.operarios.size());
    for (const QString& t : guardas)
        EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral(" \\[\\d+h \\d\\dm( \\(inc\\. traslados\\))?\\]$"))))
            << t.toStdString();
    ASSERT_FALSE(presencias.isEmpty());
    bool conCliente = false;
    for (const QString& t : presencias)
        conCliente |= t.contains(QRegularExpression(QStringLiteral("^(\\(!\\) )?De \\d\\d:\\d\\d a \\d\\d:\\d\\d en .+  \\[\\d+h \\d\\dm\\]$")));
    EXPECT_TRUE(conCliente) << presencias.join(QLatin1Char('|')).toStdString();
    EXPECT_GE(clientes.size(), datos.clientes.size());

    // Without guards carrying readers the window is not opened: the
    // information window says what is missing.
    sql(QStringLiteral("delete from assigns where reader > 0"));
    dialogos().dialogosEjecutados.clear();
    dialogos().guiones << [](QDialog& d) {
        EXPECT_FALSE(d.findChild<QWidget*>(QStringLiteral("Label_faltanop"))->isHidden());
        return int(QDialog::Accepted);
    };
    v->EjecutarOpcion(opcion);
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormInfoPresencia")});
}
