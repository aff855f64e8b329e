// The engine's own shutdown on a termination signal is refused and turned
// into the program's orderly end: the database stays open meanwhile.
#include "platform/senales.h"
#include "shared/bd.h"
#include "shared/cierre_motor.h"
#include "tests/support/base_datos_prueba.h"

#include <ibase.h>

#include <gtest/gtest.h>

class CierreMotor : public prueba::ConBaseDatos {
protected:
    void TearDown() override
    {
        QuitarManejadoresSenales();
        prueba::ConBaseDatos::TearDown();
    }
};

TEST_F(CierreMotor, UnaSenalNoCierraElMotorSinoElPrograma)
{
    ASSERT_EQ(ValorUnico(db(), "select 1 from rdb$database").toInt(), 1);
    VigilarCierreDelMotor();
    VigilarCierreDelMotor();   // a second call registers nothing more

    // What the engine's handler of SIGTERM does: it asks for its shutdown.
    EXPECT_NE(fb_shutdown(0, fb_shutrsn_signal), 0);
    EXPECT_TRUE(TerminacionSolicitada());
    EXPECT_EQ(SenalTerminacionRecibida(), SIGTERM);
    // The connection is still alive for the program's own close.
    EXPECT_EQ(ValorUnico(db(), "select 2 from rdb$database").toInt(), 2);
}
