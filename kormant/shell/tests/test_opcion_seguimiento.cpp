// "Seguimiento de los contratos" in KorMant's side bar, once the master-data
// windows are registered as the program does at start-up.
#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/tests/fixture_shell.h"

#include <QTest>

#include <gtest/gtest.h>

class OpcionSeguimiento : public PruebaShell {};

TEST_F(OpcionSeguimiento, SeguimientoDeLosContratosAbreSuVentana)
{
    RegistrarVentanasMaestros();
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    ASSERT_TRUE(EsperarActivacion(v)) << "the first activation did not end";
    const QString opcion = QStringLiteral("Seguimiento de los contratos");
    EXPECT_TRUE(v->OutlookBar->opcionDisponible(opcion));
    dialogos().dialogosEjecutados.clear();
    v->EjecutarOpcion(opcion);
    EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QStringLiteral("FormFiltroSeguimiento")});
}
