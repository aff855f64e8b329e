// The sending schedule of time clocks read from and written to simulated NG
// and NP clocks, over the serial cable and over UDP.
#include "kormant/readers/form_programar_fichador.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "kormant/readers/tests/entorno_lectores.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <gtest/gtest.h>

using prueba::CabeceraSerie;
using prueba::Dispositivo1W;
using prueba::LectorSimulado;

namespace {
// A clock's memory with its schedule bytes.
QByteArray pft_Memoria(const char* tipo, bool gsm, quint8 modo, quint8 utc, quint8 dias, quint8 hora, quint8 minuto, quint8 maximo)
{
    // The schedule bytes are poked over a generated image: 48 holds the UTC offset, 52 the day
    // mask, 53 and 54 the hour and minute, 67 the attempts counter and 68 its maximum.
    CabeceraSerie c;
    c.tipo = tipo;
    // Bit 0x08 of the flag marks the GSM module; without it the form disables grupo_gsm.
    c.flag = gsm ? 0x08 : 0;
    c.modo = modo;
    c.inic = 80;
    c.utc = utc;
    QByteArray m = prueba::ImagenLectorSerie(c, {}, 12, 256);
    m[48] = char(utc);
    m[52] = char(dias);
    m[53] = char(hora);
    m[54] = char(minuto);
    // The counter starts at 3, not 0, so that a reset on writing shows up as a change.
    m[67] = char(3);
    m[68] = char(maximo);
    return m;
}

// Index 0 is Monday and index 6 Sunday, the same order as the bits of the day mask.
std::array<bool, 7> pft_Marcas(const TFormProgramarFichador& f)
{
    std::array<bool, 7> r{};
    for (int i = 0; i < 7; ++i)
        r[i] = f.Check_dia[i]->isChecked();
    return r;
}
}  // namespace

TEST(DiasEnvio, MascaraYUTC)
{
    // All seven days give 255 rather than 127, because bit 7 stands for "every day".
    EXPECT_EQ(programacion_fichador::CalcularDiasEnvio({true, true, true, true, true, true, true}), 255);
    // Days 0 and 4 give 1 + 16 = 17.
    EXPECT_EQ(programacion_fichador::CalcularDiasEnvio({true, false, false, false, true, false, false}), 17);
    // 0x85 has only day bits 0 and 2, but bit 7 overrides them and ticks all seven boxes.
    EXPECT_EQ(programacion_fichador::MarcarDiasEnvio(0x85), (std::array<bool, 7>{true, true, true, true, true, true, true}));
    EXPECT_EQ(programacion_fichador::MarcarDiasEnvio(0x41), (std::array<bool, 7>{true, false, false, false, false, false, true}));
    // Offsets are stored as sign and magnitude: -3 is 0x80 | 3 = 0x83, not the two's complement
    // 0xFD.
    EXPECT_EQ(programacion_fichador::CodificarUTC(-3), 0x83);
    EXPECT_EQ(programacion_fichador::DecodificarUTC(0x83), -3);
    EXPECT_EQ(programacion_fichador::CodificarUTC(11), 11);
    EXPECT_EQ(programacion_fichador::DecodificarUTC(0x05), 5);
}

// Runs each test once per link; the parameter is true for UDP and false for the serial cable.
class ProgramarFichador : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const bool udp = GetParam();
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // link.
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, udp));
        // Over the cable the interface's port is the reader's; over UDP there is none.
        instalacion.PortNum = udp ? 0 : 7;
    }
    void TearDown() override { prueba::EstadoLimpio(); }
    LectorSimulado lector_;
};

TEST_P(ProgramarFichador, LeerYGrabarConModuloGSM)
{
    lector_.ponerMemoria(pft_Memoria("NG", true, 0x02, 0x83, 0x85, 8, 15, 7));
    TFormProgramarFichador f;
    // Writing stays disabled until a clock has been read.
    EXPECT_FALSE(f.BGrabar->isEnabled());
    f.BLeerClick();
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty()) << prueba::TextosMostrados().join("|").toStdString();
    EXPECT_EQ(pft_Marcas(f), (std::array<bool, 7>{true, true, true, true, true, true, true}));
    EXPECT_EQ(f.hora_datos->time(), QTime(8, 15));
    EXPECT_EQ(f.intentos_datos->value(), 7);
    EXPECT_EQ(f.utc->value(), -3);
    EXPECT_TRUE(f.Check_horario_auto->isChecked());
    EXPECT_TRUE(f.grupo_gsm->isEnabled());
    EXPECT_TRUE(f.BGrabar->isEnabled());

    // Monday and Friday at 14:30, 4 attempts, UTC +2, no summer time.
    for (int i = 0; i < 7; ++i)
        f.Check_dia[i]->setChecked(i == 0 || i == 4);
    f.hora_datos->setTime(QTime(14, 30));
    f.intentos_datos->setValue(4);
    f.utc->setValue(2);
    f.Check_horario_auto->setChecked(false);
    f.BGrabarClick();
    EXPECT_EQ(prueba::TextosMostrados().last(), "Datos escritos correctamente.");
    QByteArray m = lector_.memoria();
    // 0x11 is Monday (1) plus Friday (16); 0x0e and 0x1e are 14 and 30.
    EXPECT_EQ(m.mid(52, 3).toHex(' '), "11 0e 1e");
    // The reset box has not been touched, so by default a write takes the counter from 3 to 0.
    EXPECT_EQ(quint8(m.at(67)), 0);
    EXPECT_EQ(quint8(m.at(68)), 4);
    // Bit 0x02 of the mode byte is automatic summer time, cleared here from 0x02.
    EXPECT_EQ(quint8(m.at(2)), 0x00);
    EXPECT_EQ(quint8(m.at(48)), 2);

    // All seven days and -3, without resetting the attempts counter.
    m[67] = char(9);
    // The form is not read again, so the next write starts from the values it already holds. A
    // counter of 9 tells a kept value from a reset one.
    lector_.ponerMemoria(m);
    for (QCheckBox* c : f.Check_dia)
        c->setChecked(true);
    f.utc->setValue(-3);
    f.Check_reset_intentos->setChecked(false);
    f.Check_horario_auto->setChecked(true);
    f.BGrabarClick();
    m = lector_.memoria();
    EXPECT_EQ(quint8(m.at(52)), 255);
    EXPECT_EQ(quint8(m.at(48)), 0x83);
    EXPECT_EQ(quint8(m.at(67)), 9);
    EXPECT_EQ(quint8(m.at(2)), 0x02);
}

// Without the GSM module a write may change only the UTC offset and the summer time bit.
TEST_P(ProgramarFichador, SinModuloSoloHoraYVerano)
{
    const QByteArray antes = pft_Memoria("NP", false, 0x21, 0x01, 0x03, 10, 0, 6);
    lector_.ponerMemoria(antes);
    TFormProgramarFichador f;
    f.BLeerClick();
    EXPECT_FALSE(f.grupo_gsm->isEnabled());
    EXPECT_TRUE(f.BGrabar->isEnabled());
    EXPECT_EQ(f.utc->value(), 1);
    f.utc->setValue(-1);
    f.Check_horario_auto->setChecked(true);
    f.BGrabarClick();
    const QByteArray m = lector_.memoria();
    // Bytes 52 to 68 span the days, time, counter and maximum.
    EXPECT_EQ(m.mid(52, 17), antes.mid(52, 17));   // the schedule stays untouched
    // 0x21 | 0x02 = 0x23: the other mode bits survive the write.
    EXPECT_EQ(quint8(m.at(2)), 0x23);
    EXPECT_EQ(quint8(m.at(48)), 0x81);
}

TEST_P(ProgramarFichador, HoraImposibleYOtroModelo)
{
    // Hour 25 cannot be shown, so the form warns, falls back to 00:00 and still allows a valid
    // time to be written.
    lector_.ponerMemoria(pft_Memoria("NG", true, 0, 0, 0x01, 25, 0, 5));
    TFormProgramarFichador f;
    f.BLeerClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Imposible identficar la hora de descarga programada."});
    EXPECT_EQ(f.hora_datos->time(), QTime(0, 0));
    EXPECT_TRUE(f.BGrabar->isEnabled());

    DialogosGuionados::instancia().limpiar();
    lector_.ponerMemoria(pft_Memoria("V5", true, 0, 0, 0x01, 10, 0, 5));
    f.BLeerClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"No activo"});
    EXPECT_FALSE(f.BGrabar->isEnabled());
    DialogosGuionados::instancia().limpiar();
    // Drops the requests of the reads, so that the loop below sees only what the write attempt
    // sends.
    lector_.limpiarRegistro();
    // Calling the handler directly bypasses the disabled button and exercises its own model check.
    f.BGrabarClick();
    EXPECT_EQ(prueba::TextosMostrados(),
              (QStringList{"Esta opción no está disponible para el lector conectado.", "Error de escritura."}));
    for (const QByteArray& p : lector_.peticiones())
        EXPECT_NE(p.at(0), 'G');
}

// The lambda names the instances, so a failure reads ".../Serie" or ".../UDP" instead of an index.
INSTANTIATE_TEST_SUITE_P(Enlaces, ProgramarFichador, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "UDP" : "Serie"; });

// A touch-memory reader on the interface is no time clock.
TEST(ProgramarFichadorTactil, NoActivo)
{
    // This test has no fixture, so it cleans the shared state itself, before and after.
    prueba::EstadoLimpio();
    prueba::Adaptador1WSimulado adaptador;
    ASSERT_TRUE(prueba::ConectarInterfaz(adaptador, 4));
    auto ds1994 = Dispositivo1W::DS1994(0x1994);
    adaptador.conectar(ds1994);
    TFormProgramarFichador f;
    f.BLeerClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"No activo"});
    DialogosGuionados::instancia().limpiar();
    f.BGrabarClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Error de escritura."});
    // The session is ended while the simulated adapter, a local object, still exists.
    TerminarSesionTM();
    prueba::EstadoLimpio();
}
