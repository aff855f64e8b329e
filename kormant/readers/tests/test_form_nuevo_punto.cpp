// The point-number dialog offscreen: what OK accepts, and "Leer número" with
// and without the touch interface.
#include "kormant/readers/form_nuevo_punto.h"
#include "kormant/readers/identificacion.h"
#include "shared/estado.h"
#include "tests/support/dialogos_guionados.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class NuevoPunto : public ::testing::Test {
protected:
    void SetUp() override
    {
        DialogosGuionados::instancia().limpiar();
        puerto_ = instalacion.PortNum;
    }
    void TearDown() override { instalacion.PortNum = puerto_; }
    int puerto_ = 0;
};

TEST_F(NuevoPunto, AceptaSoloUnNumeroEntero)
{
    auto& d = DialogosGuionados::instancia();
    const struct {
        const char* texto;
        bool aceptado;
        bool aviso;
        qint64 numero;
    } casos[] = {
        {"", false, false, 0},           // nothing happens
        {"12a", false, true, 0},         // digits and a letter
        {"1.5", false, true, 0},
        {"4711", true, false, 4711},
        {" 6000017 ", true, false, 6000017},
        {"-3", true, false, -3},         // the caller refuses numbers below 1
    };
    for (const auto& c : casos) {
        d.limpiar();
        TFormNuevoPunto f;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Introduzca el número del punto"));
        f.numero->setText(QString::fromUtf8(c.texto));
        f.BOk->click();
        EXPECT_EQ(f.result() == QDialog::Accepted, c.aceptado) << c.texto;
        if (c.aviso) {
            ASSERT_EQ(d.mensajes.size(), 1) << c.texto;
            EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("No se ha podido realizar la asignación, número de punto / lector incorrecto."));
            EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Aviso);
        } else {
            EXPECT_TRUE(d.mensajes.isEmpty()) << c.texto;
        }
        qint64 n = 0;
        if (c.aceptado) {
            EXPECT_TRUE(f.Numero(n));
            EXPECT_EQ(n, c.numero);
        }
    }
}

TEST_F(NuevoPunto, LeerNumeroSinInterfazAvisaYSinPuntoNoCambiaNada)
{
    auto& d = DialogosGuionados::instancia();
    TFormNuevoPunto f;
    f.numero->setText(QStringLiteral("12"));
    instalacion.PortNum = 0;
    f.BLeer->click();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(d.mensajes[0].texto.startsWith(QStringLiteral("No hay comunicación con el interfaz")));
    // An interface where no point is placed: the prompt counts down and nothing is read.
    instalacion.PortNum = 3;
    preparar_obtener_id = [](TFormObtenerID& o) {
        o.segundosInterfaz = 1;
        o.msPorSegundo = 50;
    };
    f.BLeer->click();
    preparar_obtener_id = nullptr;
    EXPECT_EQ(d.mensajes.size(), 1);
    // The typed number is left as it was, and the dialog stays open.
    EXPECT_EQ(f.numero->text(), QStringLiteral("12"));
    EXPECT_EQ(f.result(), 0);
}
}  // namespace
