// "Leer número" of the point / reader assignment dialog, read on a simulated
// touch interface through the identification form.
#include "kormant/presence/asigna_punto_lector.h"
#include "kormant/readers/identificacion.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "tests/support/base_datos_prueba.h"

#include <QLineEdit>
#include <QPushButton>

using prueba::Dispositivo1W;

// Clicks the dialog's capture button with a device on a simulated 1-Wire adapter and checks what
// reaches the PuntoLector edit. SetUp connects the adapter, then installs a hook that sets the
// identification form's timing; the test swaps devices between clicks, and TearDown ends the
// session before resetting the simulated state and the base fixture.
class AsignaLeerNumero : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        prueba::EstadoLimpio();
        ASSERT_TRUE(prueba::ConectarInterfaz(adaptador_, 4));
        preparar_obtener_id = [](TFormObtenerID& o) {
            o.segundosInterfaz = 2;
            o.msPorSegundo = 60;
        };
    }
    void TearDown() override
    {
        // The hook is a global that outlives the fixture, so it is emptied here or it would run
        // for later tests.
        preparar_obtener_id = nullptr;
        TerminarSesionTM();
        prueba::EstadoLimpio();
        ConBaseDatos::TearDown();
    }
    prueba::Adaptador1WSimulado adaptador_;
};

TEST_F(AsignaLeerNumero, LectorYPuntoEspecial)
{
    TFormAsignaPuntoLector a(db(), QStringLiteral("asignac_cli"));
    auto ds1994 = Dispositivo1W::DS1994(0x0A0B0C0D0E0Full);
    adaptador_.escribirMemoria(*ds1994, 0, prueba::CabeceraTM(ds1994->rom, "N5", 0, 515, 3, 17, 40, 0, "N0V4"));
    adaptador_.conectar(ds1994);
    a.ElegirOpcion(1);
    a.BCapturar->click();
    EXPECT_EQ(a.PuntoLector->text(), "515");
    adaptador_.desconectar(ds1994);

    // A special point is reported and leaves the number.
    auto especial = Dispositivo1W::DS1992(0x993);
    adaptador_.escribirMemoria(*especial, 0, QByteArray("cpos"));
    adaptador_.conectar(especial);
    a.ElegirOpcion(0);
    // The edit holds 8 beforehand, so a capture that overwrote or emptied it would show.
    a.PuntoLector->setText(QStringLiteral("8"));
    DialogosGuionados::instancia().limpiar();
    a.BCapturar->click();
    EXPECT_EQ(a.PuntoLector->text(), "8");
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith("PUNTO ESPECIAL: CPOS"));
}
