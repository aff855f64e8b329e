// An SMS of the queue that the modem accepted is not sent twice: the row is
// marked the moment the modem gives its reference ("+CMGS:"), a turn never
// takes a marked row, a reference never confirmed unmarks it for another
// try, a stop does not cut the wait for the answer, and a start deletes the
// marked rows instead of freeing them. And with the program killed (a child
// process) at each moment of a send and started again, every queued SMS
// goes out, a modem left taking the text included; a start while the child
// still sends leaves its row alone.
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "platform/puerto_serie.h"
#include "shared/bd.h"
#include "shared/conexion.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {

void AjustesColaSMS(AjustesCentral& a, int plazo)
{
    a.plazo_sms = plazo;
    a.limite_sms = false;
    a.rx_mensajes = false;
    a.nintentos_avisos = 4;
    a.vida_avisos = false;
}

}  // namespace

class ColaSMSAceptado : public TerminalGSM {
protected:
    void SetUp() override
    {
        TerminalGSM::SetUp();
        Ajustar([](AjustesCentral& a) { AjustesColaSMS(a, 3); });
    }
    TModem& Listo()
    {
        Simulador(PerfilWavecom());
        TModem& m = Terminal();
        EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 40000));
        return m;
    }
    qint64 Fila(const QString& tel)
    {
        EXPECT_TRUE(NuevoAvisoCola(db(), 0, tel, QStringLiteral("Aviso"), TipoAviso::SMS));
        return ValorUnico(db(), QStringLiteral("select max(id) from br_queue")).toLongLong();
    }
    // "attempts|busy|sent" of the row, or "-" when it is gone.
    QString Estado(qint64 id)
    {
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select attempts, busy, sent from br_queue where id = ?"), {id});
        if (!Siguiente(q))
            return QStringLiteral("-");
        return QStringLiteral("%1|%2|%3").arg(q.value(0).toInt()).arg(TextoBD(q.value(1)), TextoBD(q.value(2)));
    }
    // One queue turn as the state machine runs it, without waiting for it.
    void TurnoSinEsperar(TModem& m, bool& hecho)
    {
        hecho = false;
        m.Encargar(&contexto_,
                   [](TModem& t) {
                       t.EnviarAvisosCola();
                       t.LiberarAvisosCola();
                       return QVariant();
                   },
                   [&hecho](const QVariant&) { hecho = true; });
    }
    void Turno(TModem& m)
    {
        bool hecho = false;
        TurnoSinEsperar(m, hecho);
        EXPECT_TRUE(EsperarQue([&] { return hecho; }, 30000));
    }
    // Another program on the simulated modem (through its lines channel):
    // a terminal that serves one row of the queue and waits until killed.
    void LanzarHijo(QProcess& hijo, const QString& canal)
    {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        // The child runs its one test whatever shard this process is.
        entorno.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        entorno.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        entorno.insert(QStringLiteral("KOR_COLA_SMS_BD"), ruta_);
        entorno.insert(QStringLiteral("KOR_COLA_SMS_PUERTOS"), QStringLiteral("COM5=") + sim_->Ruta() + QStringLiteral("|") + canal);
        hijo.setProcessEnvironment(entorno);
        hijo.setProcessChannelMode(QProcess::MergedChannels);
        hijo.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=ColaSMSHijo.DISABLED_EnviaYQuedaEsperando"),
                    QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    // The program started again, as a process of its own: its start's
    // clean-up of the queue. The rows it deleted, or -1 when it did not run.
    // (A process that stays attached learns of another one's death only
    // when the engine next looks at the processes, which a new one makes it
    // do; a start is always a new process.)
    int LimpiezaDeUnArranque()
    {
        QProcess arranque;
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        entorno.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        entorno.insert(QStringLiteral("KOR_COLA_SMS_BD"), ruta_);
        arranque.setProcessEnvironment(entorno);
        arranque.setProcessChannelMode(QProcess::MergedChannels);
        arranque.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=ColaSMSHijo.DISABLED_LimpiaLaColaAlArrancar"),
                        QStringLiteral("--gtest_also_run_disabled_tests")});
        if (!arranque.waitForFinished(120000))
            return -1;
        const QString salida = QString::fromUtf8(arranque.readAll());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("borradas (-?\\d+)")).match(salida);
        EXPECT_TRUE(m.hasMatch()) << salida.toStdString();
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    QObject contexto_;
};

// The row is marked while the modem's confirmation is still awaited; a
// reference that is never confirmed is a failed send: the mark goes and the
// row is tried again; a confirmed send deletes the row.
TEST_F(ColaSMSAceptado, MarcadaAlAceptarYDesmarcadaSiNoSeConfirma)
{
    TModem& m = Listo();
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::ReferenciaSinOK);
    const qint64 fila = Fila(QStringLiteral("600000001"));
    bool hecho = false;
    TurnoSinEsperar(m, hecho);
    EXPECT_TRUE(EsperarQue([&] { return Estado(fila) == QStringLiteral("1|T|T"); }, 60000)) << Estado(fila).toStdString();
    EXPECT_FALSE(hecho);
    ASSERT_TRUE(EsperarQue([&] { return hecho; }, 30000));
    EXPECT_EQ(Estado(fila), QStringLiteral("1|F|F"));

    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado);
    Turno(m);
    EXPECT_EQ(Estado(fila), QStringLiteral("-"));
    EXPECT_EQ(sim_->SMSEnviados().size(), 2);
}

// A marked row is never taken by a turn; the start's clean-up deletes it
// and frees every other claim (made here with no holder recorded, as by a
// program of before the holder was kept: counted as gone).
TEST_F(ColaSMSAceptado, ArranqueBorraLasMarcadasYLiberaLasDemas)
{
    TModem& m = Listo();
    const qint64 enviada = Fila(QStringLiteral("600000001"));
    const qint64 pendiente = Fila(QStringLiteral("600000002"));
    Ejecutar(db(), QStringLiteral("update br_queue set busy = 'T', terminal = 0, attempts = 1"));
    Ejecutar(db(), QStringLiteral("update br_queue set sent = 'T' where id = ?"), {enviada});
    // Freed by a release, the marked row is still not sent again.
    EnHiloTerminal(m, [](TModem& t) {
        t.LiberarAvisosCola();
        return QVariant();
    });
    Ejecutar(db(), QStringLiteral("update br_queue set busy = 'T', terminal = 0 where id = ?"), {pendiente});
    Turno(m);
    EXPECT_TRUE(sim_->SMSEnviados().isEmpty());
    EXPECT_EQ(Estado(enviada), QStringLiteral("1|F|T"));

    Ejecutar(db(), QStringLiteral("update br_queue set busy = 'T', terminal = 0 where id = ?"), {enviada});
    EXPECT_EQ(ReHabitilaAvisosCola(db()), 1);
    EXPECT_EQ(Estado(enviada), QStringLiteral("-"));
    EXPECT_EQ(Estado(pendiente), QStringLiteral("1|F|F"));
    Turno(m);
    ASSERT_EQ(sim_->SMSEnviados().size(), 1);
    EXPECT_EQ(sim_->SMSEnviados()[0].comando, QStringLiteral("AT+CMGS=\"600000002\""));
    EXPECT_EQ(Estado(pendiente), QStringLiteral("-"));
}

// A stop ordered while the modem's answer is awaited (the Ctrl-Z is gone,
// the message may be on its way) does not cut the wait: the answer comes,
// the row goes, and nothing is left to send again.
TEST_F(ColaSMSAceptado, ParadaDuranteLaRespuestaEsperaAlModem)
{
    TModem& m = Listo();
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado, 1500);
    const qint64 fila = Fila(QStringLiteral("600000001"));
    bool hecho = false;
    TurnoSinEsperar(m, hecho);
    ASSERT_TRUE(EsperarQue([&] { return sim_->SMSEnviados().size() == 1 || hecho; }, 30000));
    ASSERT_FALSE(hecho);
    m.PararModem();
    ASSERT_TRUE(EsperarQue([&] { return hecho; }, 30000));
    EXPECT_EQ(Estado(fila), QStringLiteral("-"));
    EXPECT_EQ(sim_->SMSEnviados().size(), 1);
}

// The program killed (a child process, SIGKILL) at each moment of an SMS
// send from the queue, then started again: the start's clean-up, then a
// terminal serving the queue. Every queued SMS reaches the modem, whole:
// - in the text entry ("AT+CMGS" sent, no Ctrl-Z yet): the modem is left
//   taking every byte as text, so a plain "AT" would never be answered; the
//   restarted terminal ends that entry and sends the three;
// - after the Ctrl-Z, before the modem's answer: nothing tells whether the
//   modem sends it, so the row is sent again (at least once: the one window
//   in which a message can go twice);
// - after the modem's acceptance ("+CMGS:"): the marked row is deleted at
//   the start and not sent again.
TEST_F(ColaSMSAceptado, MatadoEnCadaMomentoDelEnvio)
{
    enum class Momento { EnElTexto, TrasCtrlZ, TrasAceptar };
    struct Caso {
        const char* nombre;
        Momento momento;
        int marcadasBorradas;    // rows the start's clean-up deletes
        QStringList enviados;    // the numbers of the SMS the modem took, in order
    } casos[] = {
        {"en el texto", Momento::EnElTexto, 0, {"600000001", "600000002", "600000003"}},
        {"tras el Ctrl-Z", Momento::TrasCtrlZ, 0, {"600000001", "600000001", "600000002", "600000003"}},
        {"tras aceptar", Momento::TrasAceptar, 1, {"600000001", "600000002", "600000003"}},
    };
    const QString canal = tmp_.filePath(QStringLiteral("lineas_com5"));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        modem_.reset();
        if (sim_)
            RetirarLineasSimuladas(sim_->Ruta());
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        ModemSimulado& sim = Simulador(PerfilWavecom());
        sim.UsarCanalLineas(canal);
        if (c.momento == Momento::EnElTexto)
            sim.RetenerIndicadorSMS(true);
        else
            sim.PonerRespuestaSMS(c.momento == Momento::TrasCtrlZ ? RespuestaEnvioSMS::Silencio
                                                                  : RespuestaEnvioSMS::ReferenciaSinOK);
        const qint64 primera = Fila(QStringLiteral("600000001"));
        Fila(QStringLiteral("600000002"));
        Fila(QStringLiteral("600000003"));

        QProcess hijo;
        LanzarHijo(hijo, canal);
        ASSERT_TRUE(hijo.waitForStarted(10000));
        const auto llegado = [&] {
            switch (c.momento) {
            case Momento::EnElTexto:
                return sim.EsperandoTextoSMS();
            case Momento::TrasCtrlZ:
                return !sim.SMSEnviados().isEmpty();
            case Momento::TrasAceptar:
                return Estado(primera) == QStringLiteral("1|T|T");
            }
            return false;
        };
        const bool aTiempo =
            EsperarQue([&] { return llegado() || hijo.state() == QProcess::NotRunning; }, 60000)
            && hijo.state() == QProcess::Running;
        if (aTiempo) {
            // Another program's start while the child still sends (another
            // desk on the database) leaves the child's row as it is.
            const QString enCurso = Estado(primera);
            EXPECT_TRUE(enCurso.startsWith(QStringLiteral("1|T|"))) << enCurso.toStdString();
            EXPECT_EQ(ReHabitilaAvisosCola(db()), 0);
            EXPECT_EQ(Estado(primera), enCurso);
        }
        hijo.kill();   // SIGKILL
        hijo.waitForFinished(20000);
        ASSERT_EQ(hijo.state(), QProcess::NotRunning);
        ASSERT_TRUE(aTiempo) << Estado(primera).toStdString() << "\n" << hijo.readAll().toStdString();
        EXPECT_EQ(hijo.exitStatus(), QProcess::CrashExit);
        if (c.momento == Momento::EnElTexto) {
            // Killed before it could end the text entry itself.
            ASSERT_TRUE(sim.EsperandoTextoSMS());
            EXPECT_TRUE(sim.SMSEnviados().isEmpty());
        }
        sim.RetenerIndicadorSMS(false);
        sim.PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado);

        EXPECT_EQ(LimpiezaDeUnArranque(), c.marcadasBorradas);
        TModem& m = Terminal();
        ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 60000)) << m.MensajeEstado().toStdString();
        for (int turno = 0; turno < 6 && Contar(QStringLiteral("select count(*) from br_queue")) > 0; ++turno)
            Turno(m);
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
        QStringList enviados;
        for (const SMSEnviado& e : sim.SMSEnviados()) {
            enviados << e.comando.section(QLatin1Char('"'), 1, 1);
            EXPECT_EQ(e.cuerpo, QByteArrayLiteral("Aviso")) << e.comando.toStdString();
        }
        EXPECT_EQ(enviados, c.enviados);
    }
}

// The child of the tests above: a terminal that serves the queue and waits
// for a confirmation that never comes, until it is killed.
TEST(ColaSMSHijo, DISABLED_EnviaYQuedaEsperando)
{
    const QString ruta = qEnvironmentVariable("KOR_COLA_SMS_BD");
    if (ruta.isEmpty())
        GTEST_SKIP() << "run by MatadoEnCadaMomentoDelEnvio";
    QTemporaryDir dir;
    dir_aplicacion = dir.path() + QStringLiteral("/bin/");
    QDir().mkpath(dir_aplicacion);
    EstablecerCredenciales({});
    FijarRitmo(RitmoAbreviado());
    cadena_conexion = ruta;
    enlace_datos = true;
    ajustes_central = AjustesCentral{};
    ajustes_central.baudios = 0;
    AjustesColaSMS(ajustes_central, 120);
    PublicarAjustes();
    EstablecerMapaPuertosCOM(qEnvironmentVariable("KOR_COLA_SMS_PUERTOS"));
    TModem m(0, QStringLiteral("COM5"));
    m.ArrancarModem();
    ASSERT_TRUE(EsperarQue([&] { return m.EstadoModem() == EstadoTerminal::Reposo; }, 40000)) << m.MensajeEstado().toStdString();
    std::printf("reposo\n");
    std::fflush(stdout);
    EnHiloTerminal(m, [](TModem& t) {
        t.EnviarAvisosCola();
        return QVariant();
    }, 180000);
    ADD_FAILURE() << "not killed";
}

// The child that starts again: the start's clean-up of the queue on the
// database the parent names, and how many rows it deleted.
TEST(ColaSMSHijo, DISABLED_LimpiaLaColaAlArrancar)
{
    const QString ruta = qEnvironmentVariable("KOR_COLA_SMS_BD");
    if (ruta.isEmpty())
        GTEST_SKIP() << "run by MatadoEnCadaMomentoDelEnvio";
    EstablecerCredenciales({});
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("arranque"), ruta, error)) << error.toStdString();
    std::printf("borradas %d\n", ReHabitilaAvisosCola(QSqlDatabase::database(QStringLiteral("arranque"), false)));
    std::fflush(stdout);
    CerrarConexion(QSqlDatabase::database(QStringLiteral("arranque"), false));
}

}  // namespace prueba
