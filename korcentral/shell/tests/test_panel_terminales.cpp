// The right-hand panel of the console on a real KORSEC database: terminals
// created for the available ports and freed as they stop (stand-in
// terminals whose state the test sets), the close sequence that waits for a
// terminal in a call, the captures tree over a real capture folder with its
// menu and forward buttons, and the GSM buttons of the tool bar.
#include "korcentral/shell/tests/consola_prueba.h"
#include "korcentral/shell/tests/tick_prueba.h"

#include "korcentral/core/eventos.h"
#include "korcentral/shell/acciones_servicio.h"
#include "korcentral/shell/panel_terminales.h"
#include "korcentral/shell/utilidades_central.h"
#include "shared/dialogos_gestor.h"
#include "shared/mensajes.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/gsm/puerto_at.h"
#include "platform/puerto_serie.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/modem_simulado.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>

namespace central {

namespace {

// A terminal the test drives: its state, and what the console asked of it.
struct TerminalFalso : TerminalConsola {
    int indice = 0;
    QString puerto;
    int estado = 2;
    int pin_ = 0;
    int arranques = 0, paradas = 0, pines = 0, detalles = 0;
    bool parando = false;
    bool* liberado = nullptr;
    ~TerminalFalso() override
    {
        if (liberado)
            *liberado = true;
    }
    int EstadoModem() const override { return estado; }
    bool Parando() const override { return parando; }
    int pin() const override { return pin_; }
    void ArrancarModem() override { ++arranques; }
    void PararModem() override
    {
        ++paradas;
        parando = true;
        // An idle terminal stops at once; one at work only once it is done.
        if (estado == 2)
            estado = 0;
    }
    void SolicitarPinPuk() override { ++pines; }
    void MostrarDetalle() override { ++detalles; }
};

// No test of this binary touches a real serial port: every window's panel,
// the real windows that other tests create included, finds no port and
// would make only stand-ins, unless a test gives its own. Set before any
// test runs.
std::unique_ptr<TerminalConsola> ptTerminalInerte(int i, const QString& p)
{
    auto t = std::make_unique<TerminalFalso>();
    t->indice = i;
    t->puerto = p;
    return t;
}

[[maybe_unused]] const bool kPtSinPuertosReales = [] {
    EstablecerFuentePuertosPanel([] { return QStringList(); });
    EstablecerFabricaTerminalesPanel(ptTerminalInerte);
    return true;
}();

class PanelTerminales : public ConsolaBase {
protected:
    void SetUp() override
    {
        ConsolaBase::SetUp();
        base(true);
    }
    TPanelTerminales& panel() { return *ventana().panel_terminales; }
    // The SMS queued for the maintenance phone of the alert tests.
    QStringList colaMant()
    {
        QStringList r;
        QSqlQuery q = Ejecutar(ver(), "select message from br_queue where tel = '600333444' and type = 0 order by id");
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    // The next connect finds these ports and makes stand-ins for them.
    void puertos(const QStringList& lista, const QString& no = {})
    {
        panel().puertos = [lista, no] { return ListarPuertosDisponibles(lista, no); };
        panel().crearTerminal = [this](int i, const QString& p) {
            auto t = std::make_unique<TerminalFalso>();
            t->indice = i;
            t->puerto = p;
            falsos.push_back(t.get());
            return t;
        };
    }
    QStringList eventos(int tipo)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(ver(), "select event from br_events where type = ? order by id", {tipo});
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    void fichero(const QString& nombre)
    {
        QFile f(salida_ + "/" + nombre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("KOR");
    }
    QStringList nodos()
    {
        QStringList r;
        for (int i = 0; i < panel().arbol_ficheros->topLevelItemCount(); ++i)
            r << panel().arbol_ficheros->topLevelItem(i)->text(0);
        return r;
    }
    void emailCorrecto()
    {
        ajustes_central.tipoemail = 0;
        ajustes_central.smtp_ok = true;
        PublicarAjustes();
    }
    std::vector<TerminalFalso*> falsos;
};

// Ports COM1, COM3 and COM4 with COM3 skipped: terminals for COM1 (index 0)
// and COM4 (index 1), started, one node each, "Desconectar". Without ports
// the array stays empty and the button says "Conectar".
TEST_F(PanelTerminales, TerminalesPorPuertoDisponible)
{
    conectar();
    puertos({"COM1", "COM3", "COM4"}, "COM2, COM3");
    panel().ConectarModems();
    ASSERT_EQ(falsos.size(), 2u);
    EXPECT_EQ(falsos[0]->indice, 0);
    EXPECT_EQ(falsos[0]->puerto, "COM1");
    EXPECT_EQ(falsos[1]->indice, 1);
    EXPECT_EQ(falsos[1]->puerto, "COM4");
    EXPECT_EQ(falsos[0]->arranques + falsos[1]->arranques, 2);
    ASSERT_EQ(panel().arbol_modems->topLevelItemCount(), 2);
    EXPECT_EQ(panel().arbol_modems->topLevelItem(1)->text(0), "COM4");
    EXPECT_EQ(ventana().BConexion->text(), "Desconectar");

    // The button stops them; each tick frees the ones that stopped.
    bool libre0 = false;
    falsos[0]->liberado = &libre0;
    ventana().BConexionClick();
    EXPECT_TRUE(ventana().desconectando_terminales);
    EXPECT_EQ(falsos[0]->paradas, 1);
    TickCompleto(ventana());
    EXPECT_TRUE(libre0);
    EXPECT_FALSE(panel().HayTerminales());
    EXPECT_EQ(ventana().BConexion->text(), "Conectar");
    EXPECT_EQ(panel().arbol_modems->topLevelItemCount(), 0);
    EXPECT_EQ(eventos(TipoEvento::Cierre), QStringList{"Terminales desconectados."});

    puertos({"COM3"}, "COM3");
    falsos.clear();
    panel().ConectarModems();
    EXPECT_TRUE(falsos.empty());
    EXPECT_EQ(ventana().BConexion->text(), "Conectar");
    EXPECT_TRUE(ventana().BConexion->isEnabled());
}

// Closing while a terminal is in a call: the question names what stops,
// event -4 says the program waits, the window stays open with the notice
// until the terminal stops; then event -2 and the window closes.
TEST_F(PanelTerminales, CierreEsperaAlTerminalEnLlamada)
{
    conectar();
    puertos({"COM1", "COM4"});
    panel().ConectarModems();
    ASSERT_EQ(falsos.size(), 2u);
    TerminalFalso* enLlamada = falsos[1];
    enLlamada->estado = 3;
    ventana().show();
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    d.respuestas << int(RespuestaMensaje::Si);
    ventana().close();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].texto, PreguntaCierrePrograma(false));
    EXPECT_TRUE(d.mensajes[0].texto.endsWith(
        "Si cierra la aplicación no podrá capturar la información proveniente\rde los equipos GSM ni controlar los "
        "servicios de los clientes."));
    EXPECT_TRUE(ventana().cerrando);
    EXPECT_EQ(enLlamada->paradas, 1);
    EXPECT_EQ(eventos(TipoEvento::EsperaProcesos),
              QStringList{"Cierre de la aplicación. Esperando finalización de procesos ..."});

    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(ventana().isVisible()) << "a terminal in a call keeps the program open";
    EXPECT_TRUE(panel().HayTerminales());
    EXPECT_GE(enLlamada->paradas, 2) << "asked again to stop";
    ASSERT_TRUE(gestor::FormAviso);
    EXPECT_EQ(gestor::FormAviso->mens(), "Cierre de la aplicación:\r\nEsperando finalización de procesos ...");
    EXPECT_TRUE(eventos(TipoEvento::Cierre).isEmpty());

    enLlamada->estado = 0;
    t.restart();
    while (ventana().isVisible() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(ventana().isVisible());
    EXPECT_FALSE(panel().HayTerminales());
    EXPECT_EQ(eventos(TipoEvento::Cierre), QStringList{"Terminales desconectados. Cierre de la aplicación."});
}

// Declined: nothing stops. A supervisor is only asked whether to close.
TEST_F(PanelTerminales, CierreRechazado)
{
    conectar();
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    d.respuestas << int(RespuestaMensaje::No);
    EXPECT_FALSE(panel().PermisoCierreModems());
    EXPECT_FALSE(ventana().cerrando);
    EXPECT_TRUE(eventos(TipoEvento::EsperaProcesos).isEmpty());
    EXPECT_EQ(PreguntaCierrePrograma(true), "¿Desea cerrar el programa?");
}

// A double click opens the PIN request of a terminal with a SIM problem
// and no PIN known, the detail window otherwise.
TEST_F(PanelTerminales, DobleClicPinODetalle)
{
    conectar();
    puertos({"COM1", "COM2"});
    panel().ConectarModems();
    ASSERT_EQ(falsos.size(), 2u);
    falsos[0]->estado = 100;
    falsos[0]->pin_ = -1;
    falsos[1]->estado = 100;
    falsos[1]->pin_ = 0;
    panel().arbol_modemsDblClick(panel().arbol_modems->topLevelItem(0));
    panel().arbol_modemsDblClick(panel().arbol_modems->topLevelItem(1));
    EXPECT_EQ(falsos[0]->pines, 1);
    EXPECT_EQ(falsos[0]->detalles, 0);
    EXPECT_EQ(falsos[1]->pines, 0);
    EXPECT_EQ(falsos[1]->detalles, 1);
}

// The captures tree lists the folder's ".kor" files (lower case, without
// extension) and drops a deleted one at the next rebuild; the last node is
// selected. A missing folder empties it.
TEST_F(PanelTerminales, ArbolDeCapturas)
{
    conectar();
    fichero("a.kor");
    fichero("b.KOR");
    fichero("c.tmp");
    panel().Actualiza_Ficheros();
    EXPECT_EQ(nodos(), (QStringList{"a", "b"}));
    EXPECT_EQ(panel().FicheroSeleccionado(), "b");
    QFile::remove(salida_ + "/b.KOR");
    panel().Actualiza_Ficheros();
    EXPECT_EQ(nodos(), QStringList{"a"});
    fichero("d.kor");
    panel().Actualiza_Ficheros();
    EXPECT_EQ(nodos(), (QStringList{"a", "d"}));

    ajustes_central.ruta_gsm = salida_ + "/no_existe";
    PublicarAjustes();
    panel().Actualiza_Ficheros();
    EXPECT_TRUE(nodos().isEmpty());
}

// "Procesar fichero", "Procesar todos" and "Renviar todos" hand the files to
// the capture thread with their options and write event 56; a file deleted
// meanwhile is not counted. Without e-mail settings the operator is warned
// (the processing still goes on; the forwards do not).
TEST_F(PanelTerminales, ProcesarYReenviarFicheros)
{
    conectar();
    struct Lanzado {
        QStringList ficheros;
        bool avisar, autocapturar, buscar;
    };
    std::vector<Lanzado> lanzados;
    panel().lanzarCaptura = [&](const QString& f, bool a, bool c, bool b) { lanzados.push_back({{f}, a, c, b}); };
    panel().lanzarAutoCaptura = [&](const QStringList& f) { lanzados.push_back({f, true, true, true}); };
    panel().lanzarCapturaLista = [&](const QStringList& f, bool a, bool c, bool b) { lanzados.push_back({f, a, c, b}); };
    // The terminals write names with capitals: the node is in lower case,
    // the file is opened by its own name.
    fichero("A.KOR");
    fichero("b.kor");
    fichero("c.kor");
    panel().Actualiza_Ficheros();
    ASSERT_EQ(nodos(), (QStringList{"a", "b", "c"}));
    auto& d = DialogosGuionados::instancia();
    const QString aviso = "La configuración de email no es correcta.\r\n"
                          "No se podrán realizar los reenvíos que defina mientras no la configure.";

    panel().arbol_ficheros->setCurrentItem(panel().arbol_ficheros->topLevelItem(0));
    d.limpiar();
    panel().Procesarfichero1->trigger();
    EXPECT_EQ(d.ultimoTexto(), aviso);
    ASSERT_EQ(lanzados.size(), 1u);
    EXPECT_EQ(lanzados[0].ficheros, QStringList{salida_ + "/A.KOR"});
    EXPECT_TRUE(lanzados[0].avisar && lanzados[0].autocapturar && lanzados[0].buscar);

    QFile::remove(salida_ + "/b.kor");
    panel().Procesartodos1->trigger();
    ASSERT_EQ(lanzados.size(), 2u);
    EXPECT_EQ(lanzados[1].ficheros, (QStringList{salida_ + "/c.kor", salida_ + "/A.KOR"}));

    d.limpiar();
    panel().BComprobarReenvios->click();
    EXPECT_EQ(d.ultimoTexto(), aviso);
    EXPECT_EQ(lanzados.size(), 2u);
    emailCorrecto();
    panel().BComprobarReenvios->click();
    ASSERT_EQ(lanzados.size(), 3u);
    EXPECT_EQ(lanzados[2].ficheros, (QStringList{salida_ + "/c.kor", salida_ + "/A.KOR"}));
    EXPECT_FALSE(lanzados[2].avisar || lanzados[2].autocapturar);
    EXPECT_TRUE(lanzados[2].buscar);
    EXPECT_TRUE(panel().arbol_ficheros->isEnabled());
    EXPECT_TRUE(panel().BComprobarReenvios->isEnabled());

    // "Auto-capturar" of the menu, on the file as written.
    QStringList autocapturados;
    ventana().consola_servicios->acciones->autocapturar = [&](const QString& f) { autocapturados << f; };
    panel().arbol_ficheros->setCurrentItem(panel().arbol_ficheros->topLevelItem(0));
    panel().m_autocapturar->trigger();
    EXPECT_EQ(autocapturados, QStringList{salida_ + "/A.KOR"});

    EXPECT_EQ(eventos(TipoEvento::FicherosYDescargas),
              (QStringList{"Ordenado proceso de fichero a.", "Ordenado proceso de ficheros. 2 ficheros analizados.",
                           "Ordenado reenvío de ficheros pendientes. 2 ficheros analizados.",
                           "Ordenado proceso de fichero a."}));
}

// The GSM buttons open their dialogs only with the data connection; the
// e-mail button falls back to the mail program without e-mail settings;
// "Reenvío manual" passes the selected capture.
TEST_F(PanelTerminales, BotonesDeOperador)
{
    QStringList abiertos;
    auto registrar = [&] {
        panel().abrirSMS = [&](const QString& t) { abiertos << "sms:" + t; };
        panel().abrirEmail = [&](const QString& t, const QString&) { abiertos << "email:" + t; };
        panel().abrirNumero = [&] { abiertos << "numero"; };
        panel().mailto = [&] { abiertos << "mailto"; };
        panel().abrirReenvio = [&](const QStringList& f) { abiertos << "reenvio:" + f.join(","); };
    };
    registrar();
    panel().BSMSClick();
    panel().BForzarClick();
    panel().BEmailClick();
    EXPECT_TRUE(abiertos.isEmpty()) << "nothing without the data connection";
    conectar();
    ventana().BSMS->click();
    ventana().BForzar->click();
    ventana().BEmail->click();
    emailCorrecto();
    ventana().BEmail->click();
    fichero("x.kor");
    panel().Actualiza_Ficheros();
    panel().BReenvioManual->click();
    EXPECT_EQ(abiertos, (QStringList{"sms:", "numero", "mailto", "email:", "reenvio:x.kor"}));
}

// Without e-mail settings that passed their test "Enviar email" hands an
// empty message to the desktop's mail program; when the desktop has none the
// operator is told why nothing happens.
TEST_F(PanelTerminales, EnviarEmailSinCuentaAbreElCorreoDelEquipoOExplicaPorQueNo)
{
    auto& abridor = AbridorGrabador::instancia();
    abridor.limpiar();
    conectar();
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    ventana().BEmail->click();
    ASSERT_EQ(abridor.abiertos.size(), 1);
    EXPECT_TRUE(abridor.abiertos.at(0).startsWith(QStringLiteral("mailto:"))) << abridor.abiertos.at(0).toStdString();
    EXPECT_TRUE(d.mensajes.isEmpty());

    abridor.aceptar = false;
    ventana().BEmail->click();
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(d.ultimoTexto().startsWith(QStringLiteral("No se puede enviar el email"))) << d.ultimoTexto().toStdString();
    EXPECT_TRUE(d.ultimoTexto().contains(QStringLiteral("Probar")));
    abridor.limpiar();
}

// The program's own GSM terminal behind the console.
struct TerminalReal : TerminalConsola {
    TerminalReal(int i, const QString& p) : m(std::make_unique<TModem>(i, p)) {}
    int EstadoModem() const override { return m->EstadoModem(); }
    bool Parando() const override { return m->Parando(); }
    int pin() const override { return m->pin(); }
    void ArrancarModem() override { m->ArrancarModem(); }
    void PararModem() override { m->PararModem(); }
    void SolicitarPinPuk() override {}
    void MostrarDetalle() override {}
    TModem* Modem() override { return m.get(); }
    std::unique_ptr<TModem> m;
};

bool ptEsperar(const std::function<bool()>& cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return cond();
}

// The maintenance alert's SMS leaves at once through a free terminal, with
// its prefix, and nothing is queued; with the only terminal busy in a call
// the SMS waits in the queue with the bare text. The terminal's own alert
// has its own prefix and, with no terminal free, is not sent at all.
TEST_F(PanelTerminales, AlertaDeMantenimientoSaleAlMomentoPorUnTerminalLibre)
{
    conectar();
    FijarRitmo(RitmoAbreviado());
    prueba::ModemSimulado sim(prueba::PerfilWavecom());
    const QString ruta = sim.AbrirPty();
    ASSERT_FALSE(ruta.isEmpty());
    RegistrarLineasSimuladas(ruta, sim.Lineas());
    EstablecerMapaPuertosCOM(QStringLiteral("COM5=") + ruta);
    ajustes_central.baudios = 0;   // the simulated modem's rate
    ajustes_central.mant_email.clear();
    ajustes_central.mant_movil = QStringLiteral("600333444");
    PublicarAjustes();
    panel().puertos = [] { return QStringList{QStringLiteral("COM5")}; };
    panel().crearTerminal = [](int i, const QString& p) { return std::make_unique<TerminalReal>(i, p); };
    panel().ConectarModems();
    ASSERT_EQ(panel().modems.size(), 1u);
    TModem* m = panel().modems[0]->Modem();
    ASSERT_TRUE(ptEsperar([&] { return m->EstadoModem() == EstadoTerminal::Reposo; }, 60000));

    AlertaMantenimiento(ventana().DATA(), QStringLiteral("Fallo de prueba"));
    ASSERT_TRUE(ptEsperar([&] { return sim.SMSEnviados().size() == 1; }, 30000));
    const prueba::SMSEnviado sms = sim.SMSEnviados().at(0);
    EXPECT_TRUE(sms.comando.contains(QStringLiteral("600333444"))) << sms.comando.toStdString();
    EXPECT_EQ(QString::fromLatin1(sms.cuerpo), QStringLiteral("Alerta de mantenimiento. Fallo de prueba"));
    EXPECT_TRUE(colaMant().isEmpty());

    // In a call ("+CPAS: 4") the terminal is not free.
    sim.Modificar([](prueba::PerfilModem& p) { p.cpas = 4; });
    AlertaMantenimiento(ventana().DATA(), QStringLiteral("Fallo dos"));
    EXPECT_TRUE(ptEsperar([&] { return !colaMant().isEmpty(); }, 30000));
    // Queued, it carries the head a sent one carries.
    const QString cabecera = QStringLiteral("Alerta de mantenimiento. ");
    EXPECT_EQ(colaMant(), QStringList{cabecera + QStringLiteral("Fallo dos")});
    EXPECT_EQ(sim.SMSEnviados().size(), 1);

    // The terminal's own alert, raised on its thread as its failures raise it.
    QObject contexto;
    const auto propia = [&](const QString& texto) {
        bool hecho = false;
        m->Encargar(
            &contexto,
            [texto](TModem& t) {
                t.AlertaMantenimiento(texto);
                return QVariant();
            },
            [&hecho](const QVariant&) { hecho = true; });
        EXPECT_TRUE(ptEsperar([&] { return hecho; }, 30000));
    };
    sim.Modificar([](prueba::PerfilModem& p) { p.cpas = 0; });
    propia(QStringLiteral("Fallo tres"));
    ASSERT_TRUE(ptEsperar([&] { return sim.SMSEnviados().size() == 2; }, 30000));
    EXPECT_EQ(QString::fromLatin1(sim.SMSEnviados().at(1).cuerpo), QStringLiteral("Alerta de mantenimiento: Fallo tres"));
    // Busy again: nothing goes out and nothing is queued. The window's alert
    // raised after it walks the terminals after it, so once that one is
    // queued the terminal's has been dropped.
    sim.Modificar([](prueba::PerfilModem& p) { p.cpas = 4; });
    propia(QStringLiteral("Fallo cuatro"));
    AlertaMantenimiento(ventana().DATA(), QStringLiteral("Fallo cinco"));
    EXPECT_TRUE(ptEsperar([&] { return colaMant().size() == 2; }, 30000));
    EXPECT_EQ(colaMant(), (QStringList{cabecera + QStringLiteral("Fallo dos"), cabecera + QStringLiteral("Fallo cinco")}));
    EXPECT_EQ(sim.SMSEnviados().size(), 2);

    panel().PararModems();
    panel().modems.clear();
    RetirarLineasSimuladas(ruta);
    EstablecerMapaPuertosCOM(QString());
    RestablecerRitmo();
}

// A modem that refuses the maintenance alert's SMS ("+CMS ERROR") leaves a
// line in the error log naming the phone and the terminal, and the SMS goes
// to the next free terminal, once: nothing is queued beside it. When every
// terminal refuses it the queue keeps it; the terminal's own copy, which
// never goes to the queue, still leaves its failures in the log.
TEST_F(PanelTerminales, AlertaDeMantenimientoRechazadaPorElModemPasaAlSiguienteTerminalOALaCola)
{
    conectar();
    RitmoTerminal ritmo = RitmoAbreviado();
    // The terminals do not send the queue's rows meanwhile: what is queued
    // stays for the test to read.
    ritmo.periodoCola = 600000;
    FijarRitmo(ritmo);
    prueba::ModemSimulado sim1(prueba::PerfilWavecom());
    prueba::ModemSimulado sim2(prueba::PerfilWavecom());
    const QString ruta1 = sim1.AbrirPty();
    const QString ruta2 = sim2.AbrirPty();
    ASSERT_FALSE(ruta1.isEmpty());
    ASSERT_FALSE(ruta2.isEmpty());
    RegistrarLineasSimuladas(ruta1, sim1.Lineas());
    RegistrarLineasSimuladas(ruta2, sim2.Lineas());
    EstablecerMapaPuertosCOM(QStringLiteral("COM5=%1;COM6=%2").arg(ruta1, ruta2));
    ajustes_central.baudios = 0;
    // A modem's "+CMS ERROR" ends the send only at its deadline.
    ajustes_central.plazo_sms = 2;
    ajustes_central.mant_email.clear();
    ajustes_central.mant_movil = QStringLiteral("600333444");
    PublicarAjustes();
    panel().puertos = [] { return QStringList{QStringLiteral("COM5"), QStringLiteral("COM6")}; };
    panel().crearTerminal = [](int i, const QString& p) { return std::make_unique<TerminalReal>(i, p); };
    panel().ConectarModems();
    ASSERT_EQ(panel().modems.size(), 2u);
    TModem* m1 = panel().modems[0]->Modem();
    TModem* m2 = panel().modems[1]->Modem();
    ASSERT_TRUE(ptEsperar([&] { return m1->EstadoModem() == EstadoTerminal::Reposo
                                       && m2->EstadoModem() == EstadoTerminal::Reposo; },
                          60000));
    const auto registro = [] {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const qsizetype inicioRegistro = registro().size();
    // The log's lines about a failed send since the test began.
    const auto fallos = [&] {
        QStringList r;
        for (const QString& l : registro().mid(inicioRegistro).split(QLatin1Char('\n')))
            if (l.contains(QStringLiteral("Error al enviar el aviso de mantenimiento al 600333444 por el terminal ")))
                r << l.section(QLatin1Char(' '), 2);   // without the date and time
        return r;
    };
    const QString cabecera = QStringLiteral("Alerta de mantenimiento. ");
    const QString lineaFallo = QStringLiteral("Error al enviar el aviso de mantenimiento al 600333444 por el terminal %1: %2");

    // The first terminal's modem refuses it; the second one sends it.
    sim1.PonerRespuestaSMS(prueba::RespuestaEnvioSMS::ErrorCMS, 50, 500);
    AlertaMantenimiento(ventana().DATA(), QStringLiteral("Fallo uno"));
    ASSERT_TRUE(ptEsperar([&] { return sim2.SMSEnviados().size() == 1; }, 30000))
        << "the SMS the first modem refused never reached the second terminal";
    EXPECT_EQ(QString::fromLatin1(sim2.SMSEnviados().at(0).cuerpo), cabecera + QStringLiteral("Fallo uno"));
    ASSERT_EQ(sim1.SMSEnviados().size(), 1);
    EXPECT_EQ(fallos(), QStringList{lineaFallo.arg(QStringLiteral("COM5"), cabecera + QStringLiteral("Fallo uno"))});

    // Both refuse it: it waits in the queue with the bare text. The alerts
    // are taken one at a time, so the first one had its whole turn before
    // this one was queued: it was not queued beside its send.
    sim2.PonerRespuestaSMS(prueba::RespuestaEnvioSMS::ErrorCMS, 50, 500);
    AlertaMantenimiento(ventana().DATA(), QStringLiteral("Fallo dos"));
    ASSERT_TRUE(ptEsperar([&] { return !colaMant().isEmpty(); }, 30000)) << "the refused SMS was neither sent nor queued";
    EXPECT_EQ(colaMant(), QStringList{cabecera + QStringLiteral("Fallo dos")});
    EXPECT_EQ(sim1.SMSEnviados().size(), 2);
    EXPECT_EQ(sim2.SMSEnviados().size(), 2);
    EXPECT_EQ(fallos(), (QStringList{lineaFallo.arg(QStringLiteral("COM5"), cabecera + QStringLiteral("Fallo uno")),
                                     lineaFallo.arg(QStringLiteral("COM5"), cabecera + QStringLiteral("Fallo dos")),
                                     lineaFallo.arg(QStringLiteral("COM6"), cabecera + QStringLiteral("Fallo dos"))}));

    // The terminal's own alert, raised on its thread: refused by both, it is
    // not queued, and the log says so for each terminal.
    QObject contexto;
    bool hecho = false;
    m1->Encargar(
        &contexto,
        [](TModem& t) {
            t.AlertaMantenimiento(QStringLiteral("Fallo tres"));
            return QVariant();
        },
        [&hecho](const QVariant&) { hecho = true; });
    ASSERT_TRUE(ptEsperar([&] { return hecho && fallos().size() == 5; }, 30000)) << fallos().join('\n').toStdString();
    const QString propia = QStringLiteral("Alerta de mantenimiento: Fallo tres");
    EXPECT_EQ(fallos().mid(3), (QStringList{lineaFallo.arg(QStringLiteral("COM5"), propia),
                                            lineaFallo.arg(QStringLiteral("COM6"), propia)}));
    EXPECT_EQ(sim1.SMSEnviados().size(), 3);
    EXPECT_EQ(sim2.SMSEnviados().size(), 3);
    EXPECT_EQ(colaMant(), QStringList{cabecera + QStringLiteral("Fallo dos")});

    panel().PararModems();
    panel().modems.clear();
    RetirarLineasSimuladas(ruta1);
    RetirarLineasSimuladas(ruta2);
    EstablecerMapaPuertosCOM(QString());
    RestablecerRitmo();
}

}  // namespace

}  // namespace central
