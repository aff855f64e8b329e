// The assignment module plugged into the clients window's page and the
// guards window behind the presence windows' guard buttons, as the program
// wires them at start-up.
#include "kormant/core/ajustes_config.h"
#include "kormant/core/ventanas.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/masterdata/pagina_asignaciones.h"
#include "kormant/presence/asigna_punto_lector.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/ventanas_presencia.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// Checks two links between the presence module and the windows that use it: a client's assignments
// page opening the assignment dialog, and the filter's AbrirOperarios hook opening the workers'
// window. SetUp saves the global window table, then registers the presence windows; the tests
// insert their row, queue a dialog script and only then trigger the action that opens the dialog.
// TearDown returns the hooks and the directory.
class AsignacionesClientesPresencia : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        DialogosGuionados::instancia().limpiar();
        dirAnterior_ = dir_aplicacion;
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        // Copied before RegistrarVentanasPresencia, because a later copy would include whatever
        // the registration puts there.
        ventanas_ = Ventanas();
        RegistrarVentanasPresencia();
    }
    void TearDown() override
    {
        // Other tests of this program expect the hooks as they were.
        Ventanas() = ventanas_;
        RegistrarAbridorAsignaPuntoLector({});
        RegistrarDialogoNuevaAsignacion({});
        TFormFiltroPresencia::AbrirOperarios() = nullptr;
        TFormFiltroPresencia::AbrirClientes() = nullptr;
        dir_aplicacion = dirAnterior_;
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    void sql(const QString& s)
    {
        // The insert is confirmed before returning, so the page or window opened next finds the
        // row.
        Transaccion t(db());
        Ejecutar(db(), s);
        t.confirmar();
    }
    VentanasKorMant ventanas_;
    QString dirAnterior_;
};

TEST_F(AsignacionesClientesPresencia, NuevaAsignacionDeClienteConElDialogoDeAsignacion)
{
    sql(QStringLiteral("insert into clients (code, name, disabled) values (1, 'ALFA', 'F')"));
    TPaginaAsignaciones p(db());
    p.MostrarCliente(1);
    DialogosGuionados::instancia().guiones = {[](QDialog& d) {
        // A cast to a reference throws when the dialog is of another type, so this line also
        // checks which dialog was opened.
        auto& a = dynamic_cast<TFormAsignaPuntoLector&>(d);
        EXPECT_EQ(a.opcionPunto->text(), QStringLiteral("Punto"));
        EXPECT_EQ(a.opcionLector->text(), QStringLiteral("Fichador"));
        EXPECT_TRUE(a.fichador);
        EXPECT_EQ(a.nombre->text(), QStringLiteral("ALFA"));
        EXPECT_TRUE(a.Panel_cli_op->isHidden());
        EXPECT_EQ(a.Opcion(), 0);
        a.opcionLector->click();
        // Reader 0 must be refused while the dialog stays open, so the same dialog then takes 15.
        a.PuntoLector->setText(QStringLiteral("0"));
        a.BAsignar->click();   // refused: the dialog stays
        EXPECT_NE(a.result(), QDialog::Accepted);
        a.PuntoLector->setText(QStringLiteral("15"));
        a.BAsignar->click();
        return a.result();
    }};
    p.NuevaAsignacion();
    // The row must carry 15 as reader and 0 as button: the number was stored as a reader, not as a
    // point.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from assigns where client = 1 and reader = 15 and button = 0")).toInt(), 1);
    EXPECT_EQ(p.numero_asig->text(), QStringLiteral("15"));
}

TEST_F(AsignacionesClientesPresencia, GestionarOperariosAbreLaVentanaDeOperarios)
{
    sql(QStringLiteral("insert into workers (code, name, disabled) values (20, 'PEREZ', 'F')"));
    ASSERT_TRUE(bool(TFormFiltroPresencia::AbrirOperarios()));
    // Stays -1 if the script never runs, so the final comparison with 20 fails when no window
    // opens.
    int abierto = -1;
    DialogosGuionados::instancia().guiones = {[&abierto](QDialog& d) {
        abierto = dynamic_cast<TFormOperarios&>(d).OperarioActual();
        return int(QDialog::Rejected);
    }};
    TFormFiltroPresencia::AbrirOperarios()(20);
    EXPECT_EQ(abierto, 20);
}

}  // namespace
