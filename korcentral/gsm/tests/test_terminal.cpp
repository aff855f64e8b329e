// A terminal on its own thread against the simulated modem and a real
// database: the way from the search to idle for each maker, the SIM's roles
// row, an unknown maker, ring modes, a data call that never connects, a SIM
// taken out, a busy modem, a silent modem, a carrier that stays on, low
// coverage, direct users, the PIN, and what a destroyed terminal leaves.
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "shared/mensajes.h"
#include "tests/support/reloj_fijo.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {

const QString kNumero = QStringLiteral("+34600111222");
const QString kIccid = QStringLiteral("8934071234567890123");
const QString kMovilMant = QStringLiteral("+34699000111");

// The commands of the identification and set-up, as the modem receives
// them, from the maker's question to the last SMS setting.
QStringList OrdenEsperado(const QString& fabricante)
{
    const bool simcom = fabricante == QLatin1String("SIMCOM");
    const bool telit = fabricante == QLatin1String("TELIT");
    const bool quectel = fabricante == QLatin1String("QUECTEL");
    QStringList c{QStringLiteral("AT+CGMI"), QStringLiteral("AT+CGMR")};
    if (telit)
        c << QStringLiteral("AT+CGMM");   // its firmware names no known model
    c << QStringLiteral("AT+CGSN");
    if (simcom)
        c << QStringLiteral("AT+CSMINS?");
    else if (quectel)
        c << QStringLiteral("AT+QSIMSTAT?");
    else
        c << QStringLiteral("AT+CPIN?");
    c << (fabricante == QLatin1String("WAVECOM") ? QStringLiteral("AT+CLCK?") : QStringLiteral("AT+CLCK=\"SC\",2"));
    if (simcom)
        c << QStringLiteral("AT+CIURC=0");
    c << QStringLiteral("AT+CPAS");
    c << QStringLiteral("AT+IPR?") << QStringLiteral("AT+IPR=0") << QStringLiteral("AT&W");
    c << (telit ? QStringLiteral("AT#CCID") : QStringLiteral("AT+CCID"));
    c << QStringLiteral("AT+CPBS=\"ON\"") << QStringLiteral("AT+CPBR=1");
    if (simcom)
        c << QStringLiteral("AT+CSPN?");
    else
        c << QStringLiteral("AT+COPS=3,0") << QStringLiteral("AT+COPS?");
    c << QStringLiteral("AT+CSCA?") << QStringLiteral("AT+COLP=1") << QStringLiteral("ATX1");
    if (telit)
        c << QStringLiteral("AT#DIALMODE=0");
    c << QStringLiteral("ATS0=0") << QStringLiteral("AT+CCWA=0") << QStringLiteral("AT+IFC=2,2") << QStringLiteral("AT&C1");
    if (!telit)
        c << QStringLiteral("AT&D1");
    if (!quectel)
        c << QStringLiteral("AT+CBST=0,0,1");
    c << QStringLiteral("AT+CMGF=1") << QStringLiteral("AT+CPMS=\"SM\"") << QStringLiteral("AT+CSCS=\"8859-1\"");
    return c;
}

struct CasoFabricante {
    const char* nombre;
    PerfilModem (*perfil)();
    const char* modelo;
    const char* operador;
};

}  // namespace

class TerminalFabricantes : public TerminalGSM {
protected:
    // From the search to idle: the order of the commands, the idle status,
    // the tree node and the SIM's roles row.
    void Recorrido(const CasoFabricante& c)
    {
        SCOPED_TRACE(c.nombre);
        ModemSimulado& sim = Simulador(c.perfil());
        TModem& m = Terminal(false);
        QSignalSpy arbol(&m, &TModem::EstadoCambiado);
        m.ArrancarModem();
        ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo)) << m.MensajeEstado().toStdString();

        const QStringList recibidos = sim.TextosComandos();
        const int ini = recibidos.indexOf(QStringLiteral("AT+CGMI"));
        ASSERT_GE(ini, 2);
        // The rate search's "AT" (asked again when a loaded computer reads the
        // answer late) and "ATE0", then the search's own.
        const int eco = recibidos.indexOf(QStringLiteral("ATE0"));
        ASSERT_GE(eco, 1);
        EXPECT_EQ(recibidos.mid(0, eco), QStringList(eco, QStringLiteral("AT")));
        EXPECT_EQ(recibidos.mid(ini - 2, 2), (QStringList{QStringLiteral("AT"), QStringLiteral("ATE0")}));
        const QStringList esperado = OrdenEsperado(QString::fromLatin1(c.nombre));
        EXPECT_EQ(recibidos.mid(ini, esperado.size()), esperado);

        const QString idle = QStringLiteral("Terminal conectado. %1 %2").arg(kNumero, QString::fromLatin1(c.operador));
        EXPECT_TRUE(EsperarQue([&] { return m.MensajeEstado() == idle; }, 60000)) << m.MensajeEstado().toStdString();
        EXPECT_EQ(m.IconoModem(), 2);
        EXPECT_TRUE(EsperarQue(
            [&] { return !arbol.isEmpty() && arbol.last().at(1).toString() == QStringLiteral("COM5: ") + idle; }, 3000));
        // The same status twice refreshes the tree once.
        for (int i = 1; i < arbol.size(); ++i)
            EXPECT_NE(arbol.at(i).at(1).toString(), arbol.at(i - 1).at(1).toString());

        EXPECT_TRUE(EsperarQue([&] { return m.Datos().Fabricante == QString::fromLatin1(c.nombre); }, 60000));
        const DatosTerminal d = m.Datos();
        EXPECT_EQ(d.Modelo, QString::fromLatin1(c.modelo));
        EXPECT_EQ(d.iccid, kIccid);
        EXPECT_EQ(d.numeroSIM, kNumero);
        EXPECT_EQ(d.CentroSMS, QStringLiteral("+34609090909"));
        EXPECT_EQ(d.roles, 255);

        // (In developer mode each entry carries the state it was sent in.)
        QStringList lista = m.ListaComandos();
        lista.replaceInStrings(QRegularExpression(QStringLiteral("^\\[-?\\d+\\] ")), QString());
        ASSERT_GE(lista.size(), 3);
        EXPECT_TRUE(lista.first().startsWith(QStringLiteral("******** Conexión iniciada: ")));
        EXPECT_TRUE(lista.last().startsWith(QStringLiteral("******** Conexión completada: ")));
        EXPECT_TRUE(lista.contains(QStringLiteral("AT+CGSN -> OK / 351234567890123"))) << lista.join('\n').toStdString();

        // A SIM seen for the first time gets its row.
        QSqlQuery q(db());
        q.prepare(QStringLiteral("select roles, tel, lastconn from br_terms where id = ?"));
        q.addBindValue(kIccid);
        ASSERT_TRUE(q.exec());
        ASSERT_TRUE(Siguiente(q));
        EXPECT_EQ(q.value(0).toInt(), 255);
        EXPECT_EQ(q.value(1).toString(), kNumero);
        EXPECT_FALSE(q.value(2).isNull());
    }
};

TEST_F(TerminalFabricantes, WavecomDeBusquedaAReposo)
{
    Recorrido({"WAVECOM", &PerfilWavecom, "WAVECOM WISMO", "MOVISTAR"});
}

TEST_F(TerminalFabricantes, SimcomDeBusquedaAReposo)
{
    Recorrido({"SIMCOM", &PerfilSimcom, "SIMCOM 300D", "MOVISTAR"});
}

// TELIT and QUECTEL are accepted only in developer mode, which is a file
// beside the executable: a copy of this test program with that file runs
// the two of them, so that no other test sees developer mode.
TEST_F(TerminalFabricantes, TelitYQuectelEnModoDesarrollo)
{
    if (qEnvironmentVariableIsSet("KOR_GSM_DESARROLLO")) {
        ASSERT_TRUE(EsModoDesarrollo());
        Recorrido({"TELIT", &PerfilTelit, "TELIT GL865-DUAL", "MOVISTAR"});
        modem_.reset();
        RetirarLineasSimuladas(sim_->Ruta());
        sim_.reset();
        Recorrido({"QUECTEL", &PerfilQuectel, "QUECTEL M66", "MOVISTAR"});
        return;
    }
    const QString bin = tmp_.path() + QStringLiteral("/dev/bin/");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString copia = bin + QStringLiteral("korcentral_gsm_tests");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), copia));
    QFile::setPermissions(copia, QFile::permissions(copia) | QFileDevice::ExeOwner);
    QFile dpr(bin + QStringLiteral("korcentral_gsm_tests.dpr"));
    ASSERT_TRUE(dpr.open(QIODevice::WriteOnly));
    dpr.close();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOR_GSM_DESARROLLO"), QStringLiteral("1"));
    env.insert(QStringLiteral("KOR_BUILD_DIR"), CarpetaBuild());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(copia, {QStringLiteral("--gtest_filter=TerminalFabricantes.TelitYQuectelEnModoDesarrollo")});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString salida = QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitCode(), 0) << salida.toStdString();
    EXPECT_TRUE(salida.contains(QStringLiteral("[  PASSED  ] 1 test"))) << salida.toStdString();
}

TEST_F(TerminalGSM, RolesDeLaSIMEnElEstado)
{
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("insert into br_terms (id, tel, roles) values (?, ?, 6)"));
        q.addBindValue(kIccid);
        q.addBindValue(kNumero);
        ASSERT_TRUE(q.exec());
    }
    Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    EXPECT_TRUE(EsperarQue([&] { return m.MensajeEstado() == QStringLiteral("Terminal conectado. +34600111222 MOVISTAR (r)"); },
                           3000))
        << m.MensajeEstado().toStdString();
}

TEST_F(TerminalGSM, FabricanteDesconocidoNoCompatible)
{
    ModemSimulado& sim = Simulador(PerfilDesconocido());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::NoCompatible));
    EXPECT_TRUE(EsperarQue([&] { return m.MensajeEstado() == QStringLiteral("Terminal no compatible"); }, 60000));
    EXPECT_EQ(m.IconoModem(), 3);
    const QStringList c = sim.TextosComandos();
    EXPECT_EQ(c.count(QStringLiteral("AT+CGMI")), 3);
    EXPECT_FALSE(c.contains(QStringLiteral("AT+CGMR")));
    // With endless reconnection it stays there, ticking, without commands.
    QThread::msleep(1500);
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::NoCompatible);
    EXPECT_EQ(sim.TextosComandos().count(QStringLiteral("AT+CGMI")), 3);
}

TEST_F(TerminalGSM, ModosDeTimbre)
{
    ModemSimulado& sim = Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    struct Caso {
        int modo;          // 0 Hardware, 1 Software, 2 Mixto
        bool texto;        // an unsolicited "RING" line
        bool linea;        // the RING line held on
        bool llamada;      // a call is seen
    } casos[] = {
        {0, true, false, false},
        {0, false, true, true},
        {1, false, true, false},
        {2, true, false, true},
        {2, false, true, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "modo " << c.modo << " texto " << c.texto << " linea " << c.linea);
        Ajustar([&](AjustesCentral& a) { a.rg_ring = c.modo; });
        EsperarTurnoNuevo(m);   // a tick with the new mode
        const int colgados = sim.TextosComandos().count(QStringLiteral("ATH"));
        const int clcc = sim.TextosComandos().count(QStringLiteral("AT+CLCC"));
        if (c.linea)
            sim.Lineas()->ri = true;
        // A modem repeats "RING" every couple of seconds while the call
        // rings: one that arrives inside another exchange is not the only one.
        QElapsedTimer ring;
        const bool vista = EsperarQue(
            [&] {
                if (c.texto && (!ring.isValid() || ring.elapsed() >= 2000)) {
                    sim.EnviarLinea(QStringLiteral("RING"));
                    ring.start();
                }
                return sim.TextosComandos().count(QStringLiteral("ATH")) > colgados;
            },
            c.llamada ? 60000 : 2500);
        sim.Lineas()->ri = false;
        EXPECT_EQ(vista, c.llamada);
        if (!c.llamada) {
            EXPECT_EQ(sim.TextosComandos().count(QStringLiteral("AT+CLCC")), clcc);
        }
        EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 60000));
        QThread::msleep(800);
    }
}

TEST_F(TerminalGSM, LlamadaDeDatosQueNoConecta)
{
    Ajustar([](AjustesCentral& a) { a.plazo_con_modem = 1; });
    ModemSimulado& sim = Simulador(PerfilSimcom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    sim.LimpiarRegistro();
    sim.LlamadaEntrante(QStringLiteral("+34611222333"), true, 200, false);
    ASSERT_TRUE(sim.EsperarComando(QStringLiteral("ATA"), 20000)) << sim.TextosComandos().join(QLatin1Char(',')).toStdString() << " estado " << m.EstadoModem();
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::LlamadaEntrante);
    ASSERT_TRUE(sim.EsperarComando(QStringLiteral("ATH"), 60000));
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 60000));
    qint64 ata = -1, ath = -1;
    for (const ComandoModem& c : sim.Comandos()) {
        if (c.texto == QLatin1String("ATA") && ata < 0)
            ata = c.ms;
        if (c.texto == QLatin1String("ATH") && ath < 0)
            ath = c.ms;
    }
    EXPECT_GE(ath - ata, 950) << "hung up only when the wait for the connection ran out";
    EXPECT_TRUE(sim.TextosComandos().contains(QStringLiteral("AT+CLCC")));
}

TEST_F(TerminalGSM, SIMRetiradaConComprobacion)
{
    Ajustar([](AjustesCentral& a) {
        a.check_sim = true;
        a.segundos_sim = 1;
    });
    ModemSimulado& sim = Simulador(PerfilSimcom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    const int pulsos = sim.PulsosDTR();
    sim.Modificar([](PerfilModem& p) { p.simPresente = false; });
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::ProblemaSIM, 60000));
    EXPECT_TRUE(EsperarQue([&] { return m.MensajeEstado() == QStringLiteral("No hay tarjeta SIM."); }, 60000))
        << m.MensajeEstado().toStdString();
    EXPECT_EQ(m.IconoModem(), 5);
    // Past the SIM-problem time limit the terminal is reset.
    EXPECT_TRUE(EsperarQue([&] { return sim.PulsosDTR() > pulsos; }, 60000));
}

TEST_F(TerminalGSM, UsuariosDirectosYCPASOcupado)
{
    ModemSimulado& sim = Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));

    QObject contexto;
    const auto usar = [&](int& estadoDurante) {
        bool hecho = false, disponible = false;
        m.UsoDirecto(
            &contexto,
            [&estadoDurante](TModem& t) {
                estadoDurante = t.EstadoModem();
                return QVariant(true);
            },
            [&](bool d, const QVariant&) {
                disponible = d;
                hecho = true;
            });
        EXPECT_TRUE(EsperarQue([&] { return hecho; }, 60000));
        return disponible;
    };
    int durante = -99;
    EXPECT_TRUE(usar(durante));
    EXPECT_EQ(durante, EstadoTerminal::Ocupado);
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo);

    // A call in progress: the terminal is not available.
    sim.Modificar([](PerfilModem& p) { p.cpas = 4; });
    durante = -99;
    EXPECT_FALSE(usar(durante));
    EXPECT_EQ(durante, -99);
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo);

    // Only the terminal's own thread talks to the port.
    EXPECT_FALSE(m.EnviaComandoAT(QStringLiteral("AT"), QStringLiteral("OK"), 500));
    EXPECT_FALSE(m.ModemDisponible());
}

class TerminalMudo : public TerminalGSM {
protected:
    void SetUp() override
    {
        TerminalGSM::SetUp();
        RitmoTerminal r = RitmoAbreviado();
        r.sondeosPorVelocidad = 1;
        FijarRitmo(r);
        Ajustar([](AjustesCentral& a) { a.mant_movil = kMovilMant; });
    }
};

// The connection alert as the terminal's own maintenance alert offers it:
// at once through a free terminal, never queued.
const QString kAlertaConexion = kMovilMant
    + QStringLiteral("|Alerta de mantenimiento: COM5: Alerta de conexión del terminal: Han fallado los últimos 10 intentos|");

int LineasRegistroErrores(const QString& texto)
{
    QFile f(RutaRegistroErrores());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(QString::fromUtf8(f.readAll()).count(texto));
}

// A modem that never answers: "Error de comunicación" with picture 3 for as
// long as it stays silent, also while the next probes run; the port probed
// again at every tick and never reset; one line in the error log; ten
// silent rounds raise the connection alert once (offered to a free
// terminal, not queued).
TEST_F(TerminalMudo, MudoErrorDeComunicacionSinResetear)
{
    ModemSimulado& sim = Simulador(PerfilWavecom());
    sim.PonerSilencio(true);
    TModem& m = Terminal(false);
    QStringList estados;
    QList<int> iconos;
    QObject::connect(&m, &TModem::EstadoCambiado, &m, [&](int, const QString& texto, int icono) {
        estados << texto;
        iconos << icono;
    });
    m.ArrancarModem();
    const auto sondeos = [&] { return static_cast<int>(sim.Comandos().size()); };
    ASSERT_TRUE(EsperarQue([&] { return estados.contains(QStringLiteral("COM5: Error de comunicación")); }, 20000));
    EXPECT_EQ(iconos.at(estados.indexOf(QStringLiteral("COM5: Error de comunicación"))), 3);
    // The picture, read as the detail window reads it, over the next rounds.
    QSet<int> vistos;
    const auto mirar = [&] {
        vistos << m.IconoModem();
        return false;
    };
    const auto alertado = [&] { return salidaSMS_.Ofrecidos().contains(kAlertaConexion); };
    EXPECT_TRUE(EsperarQue([&] { return mirar() || alertado(); }, 90000)) << sondeos();
    EXPECT_EQ(vistos, QSet<int>{3});
    const int antes = sondeos();
    EXPECT_TRUE(EsperarQue([&] { return mirar() || sondeos() >= antes + 4; }, 20000));
    EXPECT_EQ(vistos, QSet<int>{3});
    EXPECT_EQ(salidaSMS_.Ofrecidos(), QStringList{kAlertaConexion});
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
    EXPECT_EQ(sim.PulsosDTR(), 0);
    EXPECT_EQ(m.MensajeEstado(), QStringLiteral("Error de comunicación"));
    EXPECT_EQ(estados.filter(QStringLiteral("Reseteando")), QStringList());
    EXPECT_EQ(estados.filter(QStringLiteral("Buscando terminal")), QStringList());
    EXPECT_EQ(LineasRegistroErrores(QStringLiteral("COM5: no se encuentra el terminal GSM: no contesta")), 1);

    // Once it answers, the next probe finds it.
    sim.PonerSilencio(false);
    EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 30000));
    EXPECT_EQ(sim.PulsosDTR(), 0);
}

// Without endless reconnection, a terminal that answers the probe but whose
// CTS stays down is searched for six times, never reset, then stopped.
TEST_F(TerminalMudo, SinReconexionSeDetieneTrasSeisBusquedas)
{
    Ajustar([](AjustesCentral& a) { a.reconex = false; });
    ModemSimulado& sim = Simulador(PerfilWavecom());
    sim.PonerCTS(false);
    TModem& m = Terminal();
    EXPECT_TRUE(EsperarQue(
        [&] { return m.Parando() && m.MensajeEstado() == QStringLiteral("Sin conexión.") && !m.PuertoAbierto(); }, 40000))
        << m.MensajeEstado().toStdString();
    EXPECT_EQ(sim.PulsosDTR(), 0);
}

// A carrier that stays on: hang up and a reset at every search, the
// cycle going on while it lasts; the tenth search raises the connection
// alert, once. When the carrier drops the terminal gets connected.
TEST_F(TerminalMudo, PortadoraRetenidaReseteaYAvisaAlDecimoIntento)
{
    ModemSimulado& sim = Simulador(PerfilWavecom());
    sim.SostenerPortadora(true);
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarQue([&] { return !salidaSMS_.Ofrecidos().isEmpty(); }, 120000)) << sim.PulsosDTR();
    EXPECT_EQ(salidaSMS_.Ofrecidos(), QStringList{kAlertaConexion});
    EXPECT_GE(sim.PulsosDTR(), 9);
    EXPECT_LE(sim.PulsosDTR(), 10);
    // The cycle goes on; no second alert.
    const int pulsos = sim.PulsosDTR();
    EXPECT_TRUE(EsperarQue([&] { return sim.PulsosDTR() >= pulsos + 2; }, 30000));
    EXPECT_EQ(salidaSMS_.Ofrecidos(), QStringList{kAlertaConexion});
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);

    // The carrier drops: the terminal searches again and gets connected.
    sim.SostenerPortadora(false);
    sim.PonerPortadora(false);
    EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 30000)) << m.MensajeEstado().toStdString();
}

TEST_F(TerminalGSM, BajaCoberturaUnAvisoPorVentana)
{
    // The rule with a percentage the signal scale can give: "+CSQ: 1" is 2%,
    // under the 5% minimum.
    Ajustar([](AjustesCentral& a) {
        a.mant_movil = kMovilMant;
        a.minutos_cobertura = 1;
    });
    ModemSimulado& sim = Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    sim.Modificar([](PerfilModem& p) { p.senal = 1; });
    const auto medir = [&] { EnHiloTerminal(m, [](TModem& t) { t.MedirCobertura(); return QVariant(); }); };
    // The terminal's own alert: offered at once, never queued.
    const QString alerta = kMovilMant
        + QStringLiteral("|Alerta de mantenimiento: Alerta cobertura muy baja durante mas de 0 minutos en terminal COM5 "
                         "(+34600111222)|");
    const auto alertas = [&] {
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
        return static_cast<int>(salidaSMS_.Ofrecidos().count(alerta));
    };

    medir();   // opens the window only
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo);
    medir();   // within the minutes: state 6 and its status, no alert yet
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::BajaCobertura);
    EXPECT_EQ(m.MensajeEstado(), QStringLiteral("Cobertura muy baja: 2%"));
    EXPECT_EQ(alertas(), 0);

    Ajustar([](AjustesCentral& a) { a.minutos_cobertura = 0; });
    QThread::msleep(1100);
    medir();   // past the minutes: one alert
    EXPECT_EQ(alertas(), 1);
    QThread::msleep(1100);
    medir();   // still low: no second alert
    EXPECT_EQ(alertas(), 1);

    // Back at the minimum: idle again; a new low window may alert again.
    sim.Modificar([](PerfilModem& p) { p.senal = 20; });
    medir();
    EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 60000));
    sim.Modificar([](PerfilModem& p) { p.senal = 99; });
    medir();   // "not detectable" changes nothing
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo);
    EXPECT_EQ(m.Datos().cobertura, 63);
}

// The low-coverage minutes are counted on a monotonic clock: the computer's
// wall clock set an hour forward meanwhile (by hand, or summer time) brings
// no alert, and the window is still open.
TEST_F(TerminalGSM, BajaCoberturaNoCuentaLosSaltosDelReloj)
{
    if (!BajoRelojFijo()) {
        EjecutarConReloj(QDateTime::currentDateTime(), true);
        return;
    }
    Ajustar([](AjustesCentral& a) {
        a.mant_movil = kMovilMant;
        a.minutos_cobertura = 30;
    });
    ModemSimulado& sim = Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    sim.Modificar([](PerfilModem& p) { p.senal = 1; });
    const auto medir = [&] { EnHiloTerminal(m, [](TModem& t) { t.MedirCobertura(); return QVariant(); }); };
    medir();   // opens the window
    medir();
    ASSERT_EQ(m.EstadoModem(), EstadoTerminal::BajaCobertura);
    MoverReloj(QDateTime::currentDateTime().addSecs(3600));
    medir();
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::BajaCobertura);
    EXPECT_TRUE(salidaSMS_.Ofrecidos().isEmpty()) << salidaSMS_.Ofrecidos().join(QStringLiteral(" / ")).toStdString();
}

TEST_F(TerminalGSM, PINPedidoIntroducidoYEnmascarado)
{
    Ajustar([](AjustesCentral& a) { a.debug = true; });
    RitmoTerminal r = RitmoAbreviado();
    r.plazoSinSIM = 60000;   // no reset while the PIN is typed
    FijarRitmo(r);
    int modoDialogo = 0;
    RegistrarDialogoPin([&](TModem*, int modo) { modoDialogo = modo; });
    ModemSimulado& sim = Simulador(PerfilSimcom());
    sim.Modificar([](PerfilModem& p) { p.pin = QStringLiteral("4321"); });
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::ProblemaSIM));
    EXPECT_TRUE(EsperarQue([&] { return m.MensajeEstado() == QStringLiteral("Falta PIN. (haga doble clic para introducirlo.)"); },
                           10000))
        << m.MensajeEstado().toStdString();
    EXPECT_EQ(m.pin(), -1);
    m.SolicitarPinPuk();
    EXPECT_TRUE(EsperarQue([&] { return modoDialogo == -1; }, 60000));
    RegistrarDialogoPin({});

    EXPECT_FALSE(EnHiloTerminal(m, [](TModem& t) { return QVariant(t.IntroPin(QStringLiteral("1111"))); }).toBool());
    EXPECT_EQ(EnHiloTerminal(m, [](TModem& t) { return QVariant(t.DameIntentosPinQuedan()); }).toInt(), 2);
    EXPECT_TRUE(EnHiloTerminal(m, [](TModem& t) { return QVariant(t.IntroPin(QStringLiteral("4321"))); }).toBool());
    EXPECT_EQ(m.pin(), 1);
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));

    // No PIN in the command list, the debug log or the command log.
    const QString todo = m.ListaComandos().join('\n');
    EXPECT_FALSE(todo.contains(QStringLiteral("4321")));
    const QString log = dir_aplicacion + QStringLiteral("Logs/COM5_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".log");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
    const QByteArray contenido = f.readAll();
    EXPECT_TRUE(contenido.contains("ABIERTO FICHERO DEBUG"));
    EXPECT_TRUE(contenido.contains("AT+CPIN="));
    EXPECT_FALSE(contenido.contains("4321"));
}

TEST_F(TerminalGSM, DestruidoLiberaFilasYConexion)
{
    const QString mon = QStringLiteral("select count(*) from mon$attachments where mon$system_flag = 0");
    const int antes = Contar(mon);
    ASSERT_GE(antes, 1);
    {
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec(QStringLiteral("insert into br_queue (tel, message, type, busy, terminal) values "
                                          "('+34611000111', 'sms', 0, 'T', 0)")));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into br_queue (tel, message, type, busy, terminal) values "
                                          "('+34611000112', 'descarga', 2, 'T', 0)")));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into br_queue (tel, message, type, busy, terminal) values "
                                          "('+34611000113', 'otro', 0, 'T', 1)")));
    }
    Simulador(PerfilWavecom());
    Terminal();
    ASSERT_TRUE(EsperarQue([&] { return Contar(mon) == antes + 1; }, 60000));
    modem_.reset();
    EXPECT_EQ(Contar(mon), antes);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where busy = 'T' and terminal = 0")), 0);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where busy = 'F' and terminal is null")), 2);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where busy = 'T' and terminal = 1")), 1)
        << "another terminal's claim stays";
}

TEST_F(TerminalGSM, ParadaOrdenadaUnaVez)
{
    Ajustar([](AjustesCentral& a) {
        a.debug = true;
        a.reconex = false;
    });
    Simulador(PerfilWavecom());
    TModem& m = Terminal();
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
    m.PararModem();
    m.PararModem();
    EXPECT_TRUE(EsperarQue([&] { return m.MensajeEstado() == QStringLiteral("Sin conexión.") && !m.PuertoAbierto(); }, 60000));
    modem_.reset();
    QFile f(dir_aplicacion + QStringLiteral("Logs/COM5_") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
            + QStringLiteral(".log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray c = f.readAll();
    EXPECT_EQ(c.count("RECIBIDA ORDEN DE DESCONEXION"), 1);
    EXPECT_TRUE(c.contains("HILO TERMINADO"));
}

}  // namespace prueba

namespace prueba {

using namespace central;

TEST_F(TerminalGSM, ParadaDuranteLasEsperasDeLaBusqueda)
{
    RitmoTerminal r = RitmoAbreviado();
    // A wait far longer than any stop takes, even on a loaded machine.
    r.esperaArranque1 = 120000;
    FijarRitmo(r);
    Ajustar([](AjustesCentral& a) { a.reconex = false; });
    ModemSimulado& sim = Simulador(PerfilSimcom());
    TModem& m = Terminal();
    ASSERT_TRUE(sim.EsperarComando(QStringLiteral("AT+CIURC=0"), 60000));
    QElapsedTimer t;
    t.start();
    m.PararModem();
    EXPECT_TRUE(EsperarQue([&] { return m.MensajeEstado() == QStringLiteral("Sin conexión.") && !m.PuertoAbierto(); }, 60000));
    EXPECT_LT(t.elapsed(), 60000) << "the wait ends at the stop";
    QThread::msleep(1500);
    EXPECT_FALSE(sim.TextosComandos().contains(QStringLiteral("AT+CPAS")));
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Buscando);
}

TEST_F(TerminalGSM, DosPuertosDosTerminales)
{
    Ajustar([](AjustesCentral& a) { a.debug = true; });
    ModemSimulado& sim5 = Simulador(PerfilWavecom());
    ModemSimulado sim6(PerfilSimcom());
    const QString ruta6 = sim6.AbrirPty();
    RegistrarLineasSimuladas(ruta6, sim6.Lineas());
    EstablecerMapaPuertosCOM(QStringLiteral("COM5=") + sim5.Ruta() + QStringLiteral(";COM6=") + ruta6);
    TModem& m5 = Terminal();
    TModem m6(1, QStringLiteral("COM6"));
    m6.ArrancarModem();
    EXPECT_TRUE(EsperarQue([&] { return m5.EstadoModem() == 2 && m6.EstadoModem() == 2; }, 40000));
    EXPECT_NE(m5.Hilo(), m6.Hilo());
    EXPECT_EQ(m5.Datos().Fabricante, QStringLiteral("WAVECOM"));
    EXPECT_TRUE(EsperarQue([&] { return m6.Datos().Fabricante == QStringLiteral("SIMCOM"); }, 60000));
    const QString fecha = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    EXPECT_TRUE(QFileInfo::exists(dir_aplicacion + QStringLiteral("Logs/COM5_") + fecha + QStringLiteral(".log")));
    EXPECT_TRUE(QFileInfo::exists(dir_aplicacion + QStringLiteral("Logs/COM6_") + fecha + QStringLiteral(".log")));
    EXPECT_TRUE(QFileInfo::exists(dir_temp + QStringLiteral("_COM6")));
    m6.PararModem();
    RetirarLineasSimuladas(ruta6);
}

TEST_F(TerminalGSM, ModoDelDiaDeUnServicio)
{
    Simulador(PerfilWavecom());
    TModem& m = Terminal();
    const QDate manana = QDate::currentDate().addDays(1);
    const auto modo = [&](int servicio) {
        return EnHiloTerminal(m, [&](TModem& t) { return QVariant(t.ModoDiaServicio(servicio, manana.dayOfWeek())); }).toBool();
    };
    QSqlQuery q(db());
    q.prepare(QStringLiteral("insert into days_br (code, cdate, mode) values (?, ?, ?)"));
    for (const auto& [servicio, valor] : {std::pair{71, 1}, std::pair{72, 0}}) {
        q.addBindValue(servicio);
        q.addBindValue(manana);
        q.addBindValue(valor);
        ASSERT_TRUE(q.exec());
    }
    EXPECT_TRUE(EsperarQue([&] { return m.Datos().puertoAbierto; }, 20000));
    EXPECT_FALSE(modo(70)) << "no row";
    EXPECT_FALSE(modo(71)) << "mode 1";
    EXPECT_TRUE(modo(72)) << "mode 0";
}

}  // namespace prueba
