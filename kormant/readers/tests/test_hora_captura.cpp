// Before a capture the PC clock is compared with the configured time server:
// an offset above the configured minutes is a warning, the clock is never set.
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "tests/support/servidor_sntp_prueba.h"

namespace prueba {
namespace {

class HoraAntesDeCapturar : public PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        // No interface: the capture stops at its check, right after the clock's.
        instalacion.PortNum = 0;
        Configuracion().Check_no_puertos = true;
        Configuracion().diferencia_sincro = 5;
        dialogos().limpiar();
    }
    void TearDown() override
    {
        dialogos().limpiar();
        PruebaCaptura::TearDown();
    }
};

TEST_F(HoraAntesDeCapturar, DesfaseMayorQueElLimiteAvisa)
{
    const struct {
        qint64 desfaseMs;
        bool marcada;
        bool aviso;
    } casos[] = {
        {10 * 60000 + 20000, true, true},    // ten minutes late
        {-(7 * 60000 + 20000), true, true},  // seven minutes ahead
        {3 * 60000, true, false},            // within the limit
        {10 * 60000 + 20000, false, false},  // not asked at all
    };
    for (const auto& c : casos) {
        ServidorSntpPrueba servidor(c.desfaseMs);
        Configuracion().Check_sincro_serv = c.marcada;
        Configuracion().sincro_serv = servidor.direccion();
        dialogos().limpiar();
        MotorCaptura m;
        EXPECT_FALSE(m.Capturar());
        EXPECT_EQ(servidor.pedidos(), c.marcada ? 1 : 0);
        const QStringList t = textos();
        ASSERT_EQ(t.size(), c.aviso ? 2 : 1) << t.join(" | ").toStdString();
        if (c.aviso) {
            EXPECT_TRUE(t[0].contains(c.desfaseMs > 0 ? "10 minutos atrasada" : "7 minutos adelantada")) << t[0].toStdString();
            EXPECT_EQ(dialogos().mensajes[0].icono, IconoMensaje::Aviso);
        }
        EXPECT_EQ(t.last(), TextoBusquedaInterfazDeshabilitada());
    }
}

// A server that does not answer delays nothing but its time-out and shows nothing.
TEST_F(HoraAntesDeCapturar, ServidorCalladoNoAvisa)
{
    ServidorSntpPrueba servidor(0, true);
    Configuracion().Check_sincro_serv = true;
    Configuracion().sincro_serv = servidor.direccion();
    MotorCaptura m;
    EXPECT_FALSE(m.Capturar());
    EXPECT_EQ(servidor.pedidos(), 1);
    EXPECT_EQ(textos(), QStringList{TextoBusquedaInterfazDeshabilitada()});
}

}  // namespace
}  // namespace prueba
