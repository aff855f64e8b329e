// The reader services of the technician page: the Bluetooth module reset and
// the boot loader, with the touch interface on one simulated port and the
// reader on its cable on another.
#include "kormant/readers/formatear_lector.h"
#include "kormant/readers/tests/entorno_lectores.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

class ServiciosTecnico : public ::testing::Test {
protected:
    void SetUp() override
    {
        prueba::EstadoLimpio();
        const QString interfaz = adaptador_.abrirPty();
        const QString cable = lector_.abrirPty();
        ASSERT_FALSE(interfaz.isEmpty());
        ASSERT_FALSE(cable.isEmpty());
        EstablecerMapaPuertosCOM(QStringLiteral("COM4=%1;COM7=%2").arg(interfaz, cable));
        instalacion.PortNum = 4;
        instalacion.puerto = QStringLiteral("COM7");
        // The pause that lets a command leave the port before it is closed.
        tiempos_enlace.pausaDesconectar = 100;
    }
    void TearDown() override
    {
        TerminarSesionTM();
        prueba::EstadoLimpio();
    }
    void poner(const char* tipo, quint8 flag)
    {
        CabeceraSerie c;
        c.tipo = tipo;
        c.flag = flag;
        lector_.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 8, 256));
        lector_.limpiarRegistro();
    }
    bool pidio(char letra) const
    {
        for (const QByteArray& p : lector_.peticiones())
            if (p.startsWith(letra))
                return true;
        return false;
    }
    prueba::Adaptador1WSimulado adaptador_;
    LectorSimulado lector_;
};

TEST_F(ServiciosTecnico, ReinicioBluetooth)
{
    const QString noDisponible = QStringLiteral("Esta opción no está disponible para el lector conectado.");
    struct Caso {
        const char* tipo;
        quint8 flag;
        bool enviaF;
    } casos[] = {{"V5", 0x04, true}, {"V5", 0x08, false}, {"NG", 0x04, false}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.tipo).arg(c.flag).toStdString());
        DialogosGuionados::instancia().limpiar();
        poner(c.tipo, c.flag);
        BReinicModuloBTClick();
        EXPECT_TRUE(lector_.esperarPeticiones(1));
        QThread::msleep(50);
        EXPECT_EQ(pidio('F'), c.enviaF);
        EXPECT_EQ(prueba::TextosMostrados(), c.enviaF ? QStringList{} : QStringList{noDisponible});
        EXPECT_FALSE(SerieAbierta());
    }
}

TEST_F(ServiciosTecnico, CargadorDeArranque)
{
    espera_bootloader_ms = 2000;
    // A reader that answers: its text is shown.
    poner("NP", 0);
    lector_.ponerRespuestaBoot(QByteArrayLiteral("BOOT V2.1"));
    BBootLoaderClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"BOOT V2.1"});
    EXPECT_TRUE(pidio('B'));
    EXPECT_FALSE(SerieAbierta());

    // A Kor.Orva that answers nothing: "SIN RESPUESTA" after about 2.5 s, once.
    DialogosGuionados::instancia().limpiar();
    poner("V5", 0);
    lector_.ponerRespuestaBoot({});
    QElapsedTimer t;
    t.start();
    BBootLoaderClick();
    EXPECT_GE(t.elapsed(), 2400);
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"SIN RESPUESTA"});

    // A Depot has no boot loader.
    DialogosGuionados::instancia().limpiar();
    poner("U5", 0);
    BBootLoaderClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Esta opción no está disponible para el lector conectado."});
    EXPECT_FALSE(pidio('B'));
    EXPECT_FALSE(SerieAbierta());
}

TEST_F(ServiciosTecnico, SinInterfazNiDispositivos)
{
    // The interface does not answer: nothing is sent to the reader.
    adaptador_.ponerMudo(true);
    poner("V5", 0x04);
    BReinicModuloBTClick();
    BBootLoaderClick();
    EXPECT_TRUE(lector_.peticiones().isEmpty());
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());

    instalacion.PortNum = 0;
    BBootLoaderClick();
    ASSERT_EQ(prueba::TextosMostrados().size(), 1);
    EXPECT_TRUE(prueba::TextosMostrados().first().startsWith("No hay comunicación con el interfaz"));
}
