// The touch-interface search over the computer's serial ports (simulated
// adapters on pseudo-terminals) and the audit logs.
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/tests/captura_prueba.h"

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QThread>

using prueba::Adaptador1WSimulado;

class BusquedaInterfaz : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        ventana_ = new prueba::VentanaPrincipalPrueba;
        PonerUltimoPuertoInterfaz(QString());
    }
    void TearDown() override
    {
        delete ventana_;
        EstablecerMapaPuertosCOM(QString());
        PruebaCaptura::TearDown();
    }
    QString panel() const { return ventana_->panel0; }
    prueba::VentanaPrincipalPrueba* ventana_ = nullptr;
};

TEST_F(BusquedaInterfaz, PuertosProbadosYPuertoElegido)
{
    Adaptador1WSimulado a, b, lejos;
    const QString ra = a.abrirPty(), rb = b.abrirPty(), rl = lejos.abrirPty();
    // COM2 is no serial port at all; COM21 is beyond the ports ever probed.
    EstablecerMapaPuertosCOM(QStringLiteral("COM2=/dev/null;COM3=%1;COM6=%2;COM21=%3").arg(ra, rb, rl));

    // The list in order: the first port that answers.
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 3);
    EXPECT_EQ(instalacion.puerto, "COM3");
    EXPECT_EQ(UltimoPuertoInterfaz(), "3");
    EXPECT_EQ(ventana_->ultimoPuerto, "3");
    EXPECT_EQ(Configuracion().puertoscom, "COM3");
    for (const char* nombre : {"COM2", "COM3", "COM6", "COM21"})
        EXPECT_TRUE(Configuracion().puertoscom_Items.contains(nombre)) << nombre;
    EXPECT_EQ(panel(), "COM3");
    EXPECT_EQ(sesion_tm, 0);   // the search ends its session

    // The port that answered last is tried first.
    PonerUltimoPuertoInterfaz("6");
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 6);

    // A forced port is the only one tried; above COM20 none is.
    Configuracion().forzar_puertocom = true;
    Configuracion().puertoscom = "COM21";
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 0);
    EXPECT_EQ(instalacion.puerto, "COM21");
    EXPECT_EQ(panel(), "COM21*");
    Configuracion().puertoscom = "COM6";
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 6);
    EXPECT_EQ(panel(), "COM6*");

    // Only COM21 answers: nothing is found.
    Configuracion().forzar_puertocom = false;
    EstablecerMapaPuertosCOM(QStringLiteral("COM2=/dev/null;COM21=%1").arg(rl));
    PonerUltimoPuertoInterfaz("21");
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 0);
    EXPECT_EQ(panel(), "COM?");
    EXPECT_TRUE(ventana_->pistaPanel0.startsWith("No hay comunicación con el interfaz"));
}

// Ports where nothing answers (a silent line, a port that is no serial
// port) before the interface and another one after it: the interface's port
// is found, and every port probed is free again afterwards.
TEST_F(BusquedaInterfaz, PuertosMudosAntesDelInterfaz)
{
    Adaptador1WSimulado mudo, interfaz, despues;
    mudo.ponerMudo(true);
    const QString rm = mudo.abrirPty(), ri = interfaz.abrirPty(), rd = despues.abrirPty();
    EstablecerMapaPuertosCOM(QStringLiteral("COM1=%1;COM2=/dev/null;COM4=%2;COM7=%3").arg(rm, ri, rd));

    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 4);
    EXPECT_EQ(panel(), "COM4");
    EXPECT_EQ(sesion_tm, 0);
    for (qint16 n : {1, 4, 7}) {
        const qint32 s = TMExtendedStartSession(n, kTMPuertoSerieDS2480, nullptr);
        EXPECT_GT(s, 0) << "COM" << n << " still held";
        TMClose(s);
        TMEndSession(s);
    }

    // The last port went silent: the others are searched.
    PonerUltimoPuertoInterfaz("4");
    interfaz.ponerMudo(true);
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 7);
    EXPECT_EQ(UltimoPuertoInterfaz(), "7");

    // Nothing answers anywhere.
    despues.ponerMudo(true);
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 0);
    EXPECT_EQ(panel(), "COM?");
    EXPECT_EQ(UltimoPuertoInterfaz(), "");
}

// The first round sent ahead at start-up (from the computer's settings in
// the ini file) is what the search then takes; settings changed since make
// the search send its own round, and a search that is off sends nothing.
TEST_F(BusquedaInterfaz, PrimeraRondaAdelantada)
{
    Adaptador1WSimulado mudo, interfaz;
    mudo.ponerMudo(true);
    const QString rm = mudo.abrirPty(), ri = interfaz.abrirPty();
    EstablecerMapaPuertosCOM(QStringLiteral("COM3=%1;COM6=%2").arg(rm, ri));
    auto libre = [](qint16 n) {
        const qint32 s = TMExtendedStartSession(n, kTMPuertoSerieDS2480, nullptr);
        if (s <= 0)
            return false;
        TMClose(s);
        TMEndSession(s);
        return true;
    };
    auto ajustesIni = [](const QString& texto) {
        QFile f(RutaIniPrograma());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto.toUtf8());
    };

    // Sent ahead, answered while other work goes on, taken by the search.
    ajustesIni(QString());
    AdelantarBusquedaInterfaz();
    EsperarBusquedaInterfazAdelantada();
    EXPECT_FALSE(libre(6)) << "the round sent ahead holds its ports";
    QThread::msleep(100);
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 6);
    EXPECT_TRUE(libre(3));
    EXPECT_TRUE(libre(6));

    // The port is forced after the round went out: only that port is tried,
    // and the round sent ahead gives its ports back.
    PonerUltimoPuertoInterfaz(QString());
    AdelantarBusquedaInterfaz();
    Configuracion().forzar_puertocom = true;
    Configuracion().puertoscom = "COM3";
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 0);
    EXPECT_EQ(panel(), "COM3*");
    EXPECT_TRUE(libre(6));
    Configuracion().forzar_puertocom = false;

    // A search switched off in the ini file sends nothing ahead.
    ajustesIni(QStringLiteral("[Formconfig]\r\nCheck_no_puertos_Checked=1\r\n"));
    AdelantarBusquedaInterfaz();
    EsperarBusquedaInterfazAdelantada();
    EXPECT_TRUE(libre(3));
    EXPECT_TRUE(libre(6));

    // Before the main window is built, the round goes to the port that
    // answered last as the window keeps it in the ini file, alone (COM3
    // answers too, and is left free); the search that follows with the same
    // port takes that round's answer.
    Adaptador1WSimulado otra;
    const QString ro = otra.abrirPty();
    EstablecerMapaPuertosCOM(QStringLiteral("COM3=%1;COM6=%2").arg(ro, ri));
    delete ventana_;
    ventana_ = nullptr;
    ajustesIni(QStringLiteral("[%1]\r\n%2=6\r\n").arg(kSeccionVentanaPrincipal, kClaveUltimoPuerto));
    AdelantarBusquedaInterfaz();
    EsperarBusquedaInterfazAdelantada();
    EXPECT_TRUE(libre(3)) << "only the last port is probed first";
    EXPECT_FALSE(libre(6));
    PonerUltimoPuertoInterfaz(QStringLiteral("6"));
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 6);
    EXPECT_TRUE(libre(6));

    // A round the start lets go frees its ports.
    AdelantarBusquedaInterfaz();
    DescartarBusquedaInterfazAdelantada();
    EXPECT_TRUE(libre(6));
}

TEST_F(BusquedaInterfaz, BusquedaDeshabilitadaYCapturaSinInterfaz)
{
    Configuracion().Check_no_puertos = true;
    BuscarInterfaz();
    EXPECT_EQ(instalacion.PortNum, 0);
    EXPECT_EQ(panel(), "COMX");
    EXPECT_TRUE(ventana_->pistaPanel0.startsWith("La búsqueda del interfaz de captura está deshabilitada"));
    MotorCaptura m;
    EXPECT_FALSE(m.Capturar());
    EXPECT_EQ(dialogos().ultimoTexto(), TextoBusquedaInterfazDeshabilitada());

    Configuracion().Check_no_puertos = false;
    EstablecerMapaPuertosCOM(QStringLiteral("COM2=/dev/null"));
    dialogos().limpiar();
    EXPECT_FALSE(m.Capturar());
    EXPECT_EQ(dialogos().ultimoTexto(), TextoSinComunicacionInterfaz());
}

TEST_F(BusquedaInterfaz, RegistrosDeAuditoria)
{
    usuario_windows = "JUAN";
    equipo = "CONTROL1";
    EXPECT_EQ(LineaRegistroAuditoria("Eliminado: 12 - PEREZ", QDateTime(QDate(2017, 3, 5), QTime(8, 4, 9))),
              "05/03/17 08:04:09: Eliminado: 12 - PEREZ (u:JUAN / c:CONTROL1)");
    GuardarRegistroCliente("Alta: 1 - ÑANDÚ");
    GuardarRegistroCliente("Baja: 2 - B");
    GuardarRegistroOperario("Alta: 3 - C");
    QFile cli(dir_aplicacion + "regcli.log");
    ASSERT_TRUE(cli.open(QIODevice::ReadOnly));
    const QByteArray contenido = cli.readAll();
    const QStringList lineas = QString::fromLatin1(contenido).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_TRUE(QRegularExpression(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d: Alta: 1 - ÑANDÚ \(u:JUAN / c:CONTROL1\)$)")
                    .match(lineas.at(0))
                    .hasMatch())
        << lineas.at(0).toStdString();
    EXPECT_TRUE(contenido.contains("\xD1" "AND\xDA"));   // ANSI, not UTF-8
    EXPECT_FALSE(QFile::permissions(cli.fileName()) & QFileDevice::WriteOwner);
    QFile op(dir_aplicacion + "regoper.log");
    ASSERT_TRUE(op.open(QIODevice::ReadOnly));
    EXPECT_TRUE(op.readAll().endsWith("Alta: 3 - C (u:JUAN / c:CONTROL1)\r\n"));
}
