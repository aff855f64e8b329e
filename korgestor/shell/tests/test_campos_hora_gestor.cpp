// KorGestor's start-up makes its hour fields take a time typed right after
// one click, as KorMant's and KorCentral's fields do: the Oltamar wizard's
// "Hora inicial" and the Korsec wizard's "Inicio" on a real database.
#include "korgestor/services/form_servicio_br.h"
#include "korgestor/services/form_servicio_ol.h"
#include "korgestor/services/tests/base_servicios_prueba.h"
#include "korgestor/shell/registro_gestor.h"
#include "tests/support/campos_hora_prueba.h"

#include <QDateTimeEdit>

namespace gestor {
namespace {

class CamposHoraGestor : public BaseServicios, public ::testing::Test {
protected:
    void TearDown() override { CerrarBase(); }
};

TEST_F(CamposHoraGestor, LaHoraInicialTomaLoEscritoTrasUnClic)
{
    RegistrarVentanasGestor();
    {
        AbrirBase(quorvex::M);
        TFormServicioOL f;
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        f.hora_ini->setTime(QTime(0, 0));
        prueba::ClicYEscribirHora(f.hora_ini, QStringLiteral("2200"));
        EXPECT_EQ(f.hora_ini->time(), QTime(22, 0));
        CerrarBase();
    }
    AbrirBase(quorvex::S);
    TFormServicioBR f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.hora_ini->setTime(QTime(0, 0));
    prueba::ClicYEscribirHora(f.hora_ini, QStringLiteral("2200"));
    EXPECT_EQ(f.hora_ini->time(), QTime(22, 0));
}

}  // namespace
}  // namespace gestor
