// The customer's services export and the zones in KorMant's side bar, once
// the windows are registered as the program does at start-up.
#include "kormant/core/estado_kormant.h"
#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/presence/ventanas_presencia.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/tests/fixture_shell.h"

#include <QTest>

#include <gtest/gtest.h>

// Starts the main window with both groups of windows registered and the export switch on, then
// runs the two side bar options and checks which dialog each one opens. The order matters:
// registration and the switch come before the window is built.
class OpcionExportacionServicios : public PruebaShell {};

TEST_F(OpcionExportacionServicios, ConElInterruptorDelClienteSeVeYAbreSuVentana)
{
    RegistrarVentanasMaestros();
    RegistrarVentanasPresencia();
    mostrar_exportacion_servicios = true;
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    ASSERT_TRUE(EsperarActivacion(v)) << "the first activation did not end";
    const QString opcion = QStringLiteral("Exportación de servicios");
    EXPECT_TRUE(v->OutlookBar->opcionVisible(opcion));
    EXPECT_TRUE(v->OutlookBar->opcionDisponible(opcion));
    // Forgets the dialogs start-up may have run, so the exact comparison below sees only this
    // option's.
    dialogos().dialogosEjecutados.clear();
    v->EjecutarOpcion(opcion);
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormExportarPresencias")});

    EXPECT_TRUE(v->OutlookBar->opcionDisponible(QStringLiteral("Zonas")));
    dialogos().dialogosEjecutados.clear();
    v->EjecutarOpcion(QStringLiteral("Zonas"));
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormZonas")});
    // The switch is a global and outlives the test, so it is turned off for those that follow.
    mostrar_exportacion_servicios = false;
}
