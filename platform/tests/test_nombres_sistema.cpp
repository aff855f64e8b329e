#include "platform/nombres_sistema.h"

#include <unistd.h>

#include <gtest/gtest.h>

// The computer's name is what every table and log keeps: never longer than a
// NetBIOS name, without the domain part of a full host name.
TEST(NombresSistema, NombreEquipoComoNombreNetBIOS)
{
    const struct {
        const char* host;
        const char* esperado;
    } casos[] = {
        {"puesto-de-control-central-de-la-sala-de-operaciones-norte-0001x", "puesto-de-contr"},
        {"sala.empresa.local", "sala"},
        {"centralita-norte.empresa.local", "centralita-nort"},
        {"PUESTO1", "PUESTO1"},
        {"exactamente15ch", "exactamente15ch"},
    };
    for (const auto& c : casos) {
        qputenv("KOR_NOMBRE_EQUIPO", c.host);
        EXPECT_EQ(NombreEquipo(), QString::fromLatin1(c.esperado)) << c.host;
    }
    qunsetenv("KOR_NOMBRE_EQUIPO");
    char buf[256] = {};
    ASSERT_EQ(gethostname(buf, sizeof buf - 1), 0);
    EXPECT_EQ(NombreEquipo(), QString::fromLocal8Bit(buf).section(QLatin1Char('.'), 0, 0).left(kLongitudNombreEquipo));
}
