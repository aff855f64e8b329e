// The zones window over a real Firebird database, driven offscreen with the
// scripted dialog service; its printed list read back with pdftotext.
#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/form_filtro_seguimiento.h"
#include "kormant/masterdata/form_zonas.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Short name for the one scripted dialog service of the process, which records messages and
// supplies answers.
DialogosGuionados& zonas_guion() { return DialogosGuionados::instancia(); }

// Fixture with two zones and one client in "Sur". The settings and the dialog service are shared
// by the whole process, so they are reset both before and after each test.
class VentanaZonas : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        // Points the program's settings file into the test's temporary folder, so that nothing is
        // read from or written to a real one.
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        Configuracion().Check_no_Logo = true;
        zonas_guion().limpiar();
        // The codes run against the alphabet, 5 for "Sur" and 6 for "Norte", so a list in code
        // order would not pass as one in name order.
        Ejecutar(db(), QStringLiteral("insert into zones (code, name) values (5, 'Sur')"));
        Ejecutar(db(), QStringLiteral("insert into zones (code, name) values (6, 'Norte')"));
        Ejecutar(db(), QStringLiteral("insert into clients (code, name, disabled, zone) values (1, 'Hotel Sol', 'F', 5)"));
    }
    void TearDown() override
    {
        zonas_guion().limpiar();
        Configuracion() = TAjustesConfig();
        prueba::ConBaseDatos::TearDown();
    }
    // First value of the query as a number; besides counts it also reads a single column, such as
    // a client's zone.
    int cuenta(const QString& sql) { return ValorUnico(db(), sql).toInt(); }
};

TEST_F(VentanaZonas, ListaPorNombreAltaYNombreObligatorio)
{
    TFormZonas f(db());
    ASSERT_EQ(f.lista->count(), 2);
    EXPECT_EQ(f.lista->item(0)->text(), QStringLiteral("Norte"));
    EXPECT_EQ(f.DBEdit2->text(), QStringLiteral("Norte"));

    // A new zone without name is refused and stays in edit.
    f.boton_nuevo->click();
    EXPECT_TRUE(f.EsNueva());
    f.SpeedButton1->click();
    EXPECT_EQ(zonas_guion().ultimoTexto(), QStringLiteral("Debe introducir un nombre identificativo"));
    EXPECT_TRUE(f.EsNueva());
    // The refused zone is still the one being edited, so giving it a name and saving again is
    // enough.
    f.DBEdit2->setText(QStringLiteral("Centro"));
    f.SpeedButton1->click();
    EXPECT_FALSE(f.EsNueva());
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from zones where name = 'Centro'")), 1);

    // Moving to another zone stores a pending rename.
    f.lista->setCurrentRow(0);
    f.DBEdit2->setText(QStringLiteral("Norte alto"));
    // setText does not send textEdited, which Qt keeps for typing by the user, so the signal is
    // sent by hand to mark the rename as pending.
    emit f.DBEdit2->textEdited(f.DBEdit2->text());
    // The change of row is what stores the rename; no save button is pressed.
    f.lista->setCurrentRow(f.lista->count() - 1);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from zones where code = 6 and name = 'Norte alto'")), 1);
}

TEST_F(VentanaZonas, CerrarConZonaNuevaSinNombreAvisaUnaVezYLaDescarta)
{
    {
        // The window is destroyed before the messages are counted, so a second warning given while
        // closing or in the destructor would be noticed.
        TFormZonas f(db());
        f.show();
        f.boton_nuevo->click();
        f.boton_salir->click();
        EXPECT_FALSE(f.isVisible());
    }
    int avisos = 0;
    // Counts the matching messages instead of looking at the last one, which could not show a
    // repetition.
    for (const auto& m : zonas_guion().mensajes)
        avisos += m.texto == QStringLiteral("Debe introducir un nombre identificativo");
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from zones")), 2);
}

TEST_F(VentanaZonas, BorrarDejaElCodigoEnLosClientes)
{
    TFormZonas f(db());
    f.lista->setCurrentRow(1);   // Sur
    ASSERT_EQ(f.ZonaActual(), 5);
    // First the refusal, which must leave the row in place, then the same click with a yes.
    zonas_guion().respuestas = {RespuestaMensaje::No};
    f.boton_borrar->click();
    EXPECT_EQ(zonas_guion().ultimoTexto(), QStringLiteral("¿Desea borrar Zona?"));
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from zones where code = 5")), 1);
    zonas_guion().respuestas = {RespuestaMensaje::Si};
    f.boton_borrar->click();
    EXPECT_EQ(cuenta(QStringLiteral("select count(*) from zones where code = 5")), 0);
    // The client keeps code 5 although that zone no longer exists: deleting a zone does not touch
    // the clients.
    EXPECT_EQ(cuenta(QStringLiteral("select zone from clients where code = 1")), 5);
    EXPECT_EQ(f.lista->count(), 1);
}

TEST_F(VentanaZonas, SeguimientoEmpiezaEnLaZonaYListadoImpreso)
{
    TFormZonas f(db());
    f.lista->setCurrentRow(1);   // Sur
    // -1 is no zone's code, so the check fails if the follow-up filter never opens.
    int zonaElegida = -1;
    bool cambiable = false;
    // Any other dialog is just closed, and the filter is rejected too once its combo box has been
    // read, so no follow-up is produced.
    zonas_guion().guiones = {[&](QDialog& d) {
        if (auto* s = dynamic_cast<TFormFiltroSeguimiento*>(&d)) {
            zonaElegida = s->combo_zonas->currentData().toInt();
            cambiable = s->combo_zonas->isEnabled();
        }
        return int(QDialog::Rejected);
    }};
    f.SpeedButton3->click();
    EXPECT_EQ(zonaElegida, 5);
    EXPECT_TRUE(cambiable);

    TMotorInforme motor(Tqr_zonas(db()));
    ASSERT_TRUE(motor.generar());
    const QString pdf = tmp_.path() + QStringLiteral("/zonas.pdf");
    ASSERT_TRUE(motor.exportarPDF(pdf));
    QProcess p;
    // -layout keeps the columns apart with spaces, and the final dash sends the text to standard
    // output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    const QString t = QString::fromUtf8(p.readAllStandardOutput());
    // The code 6 is searched together with the gap that follows it in its column, so a 6 inside
    // other text is less likely to match.
    const qsizetype titulo = t.indexOf(QStringLiteral("Listado de zonas")), norte = t.indexOf(QStringLiteral("6    ")),
                    sur = t.indexOf(QStringLiteral("Sur"));
    EXPECT_GE(titulo, 0) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Código")) && t.contains(QStringLiteral("Nombre")) && t.contains(QStringLiteral("Página : 1")));
    EXPECT_LT(t.indexOf(QStringLiteral("Norte")), sur) << t.toStdString();
    EXPECT_GE(norte, 0) << t.toStdString();
}
}  // namespace
