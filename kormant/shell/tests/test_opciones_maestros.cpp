// The master-data windows of services, shifts, cut types and journeys as KorMant's side
// bar reaches them once they are registered, as the program does at start-up.
#include "kormant/masterdata/ventanas_maestros.h"
#include "kormant/shell/barra_opciones.h"
#include "kormant/shell/tests/fixture_shell.h"

#include <QTest>

#include <gtest/gtest.h>

class OpcionesMaestros : public PruebaShell {};

TEST_F(OpcionesMaestros, ServiciosTurnosTrasladosYPuntosDeCorteSeAbrenDesdeLaBarra)
{
    RegistrarVentanasMaestros();
    CrearFormularioConfig(nullptr);
    auto* v = new TFormMain;
    ConexionPrincipal().open();
    v->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v));
    ASSERT_TRUE(EsperarActivacion(v)) << "the first activation did not end";
    const struct {
        const char* opcion;
        const char* ventana;
    } casos[] = {{"Clientes", "FormClientes"},
                 {"Operarios", "FormOperarios"},
                 {"Servicios", "FormServicios"},
                 {"Turnos", "FormTurnos"},
                 {"Puntos de corte", "FormTiposCorte"},
                 {"Traslados", "FormTraslados"}};
    for (const auto& c : casos) {
        const QString opcion = QString::fromUtf8(c.opcion);
        EXPECT_TRUE(v->OutlookBar->opcionDisponible(opcion)) << c.opcion;
        dialogos().dialogosEjecutados.clear();
        v->EjecutarOpcion(opcion);
        EXPECT_EQ(dialogos().dialogosEjecutados, QStringList{QString::fromLatin1(c.ventana)}) << c.opcion;
    }

    // An operator without the shifts right is refused before the window opens.
    Configuracion().check_acceso = true;
    Configuracion().derechos[QStringLiteral("check_op_turnos")] = false;
    perfil_acceso = 1;
    dialogos().dialogosEjecutados.clear();
    v->EjecutarOpcion(QStringLiteral("Turnos"));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    // The capturer never reaches the clients window.
    perfil_acceso = 2;
    dialogos().mensajes.clear();
    v->EjecutarOpcion(QStringLiteral("Clientes"));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
    // Nor the guards window.
    dialogos().mensajes.clear();
    v->EjecutarOpcion(QStringLiteral("Operarios"));
    EXPECT_TRUE(dialogos().dialogosEjecutados.isEmpty());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Su nivel de acceso no le permite utilizar esta opción."));
}
