// An SMS of the queue that the modem accepted is not sent twice: the row is
// marked the moment the modem gives its reference ("+CMGS:"), a turn never
// takes a marked row, a reference with no "OK" after it is a sent message
// too, a stop does not cut the wait for the answer, and a start deletes the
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
#include "tests/support/servidor_firebird_prueba.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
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
        LanzarHijoCon(hijo, QStringLiteral("DISABLED_EnviaYQuedaEsperando"), ruta_,
                      {qMakePair(QStringLiteral("KOR_COLA_SMS_PUERTOS"),
                                 QStringLiteral("COM5=") + sim_->Ruta() + QStringLiteral("|") + canal)});
    }
    // The program started again, as a process of its own: its start's
    // clean-up of the queue. The rows it deleted, or -1 when it did not run.
    // (A process that stays attached learns of another one's death only
    // when the engine next looks at the processes, which a new one makes it
    // do; a start is always a new process.)
    int LimpiezaDeUnArranque(const QString& bd = {}, const QString& usuario = {}, int* liberadas = nullptr)
    {
        QProcess arranque;
        QList<QPair<QString, QString>> mas;
        if (!usuario.isEmpty())
            mas << qMakePair(QStringLiteral("KOR_COLA_SMS_USUARIO"), usuario);
        LanzarHijoCon(arranque, QStringLiteral("DISABLED_LimpiaLaColaAlArrancar"), bd.isEmpty() ? ruta_ : bd, mas);
        if (!arranque.waitForFinished(120000))
            return -1;
        const QString salida = QString::fromUtf8(arranque.readAll());
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("borradas (-?\\d+) liberadas (-?\\d+)")).match(salida);
        EXPECT_TRUE(m.hasMatch()) << salida.toStdString();
        if (liberadas)
            *liberadas = m.hasMatch() ? m.captured(2).toInt() : -1;
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // A child of this test program that runs one of the ColaSMSHijo cases on
    // the database `bd`, with this test's temporary folder (where the
    // program's local store lies) and the variables `mas`.
    void LanzarHijoCon(QProcess& hijo, const QString& caso, const QString& bd, const QList<QPair<QString, QString>>& mas = {})
    {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        entorno.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        entorno.insert(QStringLiteral("KOR_COLA_SMS_BD"), bd);
        entorno.insert(QStringLiteral("KOR_COLA_SMS_TEMP"), dir_temp);
        for (const auto& v : mas)
            entorno.insert(v.first, v.second);
        hijo.setProcessEnvironment(entorno);
        hijo.setProcessChannelMode(QProcess::MergedChannels);
        hijo.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=ColaSMSHijo.") + caso, QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    // Waits until the child said `texto` (or ended); what it said.
    QString EsperarSalida(QProcess& hijo, const QString& texto, QString& salida)
    {
        EsperarQue(
            [&] {
                salida += QString::fromUtf8(hijo.readAll());
                return salida.contains(texto) || hijo.state() == QProcess::NotRunning;
            },
            120000);
        salida += QString::fromUtf8(hijo.readAll());
        return salida;
    }
    QObject contexto_;
};

// The row is marked while the modem's final result is still awaited; a
// reference that no "OK" follows is the network's acceptance all the same:
// the row goes and the message is not sent again, and the next message
// still goes through the same port. A modem that hangs right after the
// reference is found again by the terminal, and the next message goes.
TEST_F(ColaSMSAceptado, ReferenciaSinOKSeEnviaUnaVezYElSiguienteSale)
{
    TModem& m = Listo();
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::ReferenciaSinOK);
    const qint64 fila = Fila(QStringLiteral("600000001"));
    const qint64 siguiente = Fila(QStringLiteral("600000002"));
    bool hecho = false;
    TurnoSinEsperar(m, hecho);
    EXPECT_TRUE(EsperarQue([&] { return Estado(fila) == QStringLiteral("1|T|T"); }, 60000)) << Estado(fila).toStdString();
    EXPECT_FALSE(hecho);
    ASSERT_TRUE(EsperarQue([&] { return hecho; }, 30000));
    EXPECT_EQ(Estado(fila), QStringLiteral("-"));
    Turno(m);
    EXPECT_EQ(Estado(siguiente), QStringLiteral("-"));
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo);

    const qint64 colgado = Fila(QStringLiteral("600000003"));
    TurnoSinEsperar(m, hecho);
    ASSERT_TRUE(EsperarQue([&] { return Estado(colgado) == QStringLiteral("1|T|T") || hecho; }, 60000));
    sim_->PonerSilencio(true);
    ASSERT_TRUE(EsperarQue([&] { return hecho; }, 60000));
    EXPECT_EQ(Estado(colgado), QStringLiteral("-"));
    sim_->PonerSilencio(false);
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado);
    const qint64 trasColgarse = Fila(QStringLiteral("600000004"));
    EXPECT_NE(m.EstadoModem(), EstadoTerminal::Reposo) << "a modem that does not answer is searched for";
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 120000)) << m.MensajeEstado().toStdString();
    Turno(m);
    EXPECT_EQ(Estado(trasColgarse), QStringLiteral("-"));

    QStringList enviados;
    for (const SMSEnviado& e : sim_->SMSEnviados())
        enviados << e.comando.section(QLatin1Char('"'), 1, 1);
    EXPECT_EQ(enviados, (QStringList{"600000001", "600000002", "600000003", "600000004"}));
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

// A program killed while it keeps a row whose SMS the modem accepted while
// the database was away (its deletion could not reach it): the row stays
// claimed under another program's start and this program's terminal, while
// the killed one's run still counts as alive; the next start on its computer
// deletes it from what the killed program's local store kept. The SMS left
// once: no terminal sends it again.
TEST_F(ColaSMSAceptado, MatadoConUnSMSAceptadoSinBaseSeEnviaUnaVez)
{
    const qint64 fila = Fila(QStringLiteral("600000001"));
    QProcess hijo;
    LanzarHijoCon(hijo, QStringLiteral("DISABLED_RetieneYQuedaEsperando"), ruta_,
                  {qMakePair(QStringLiteral("KOR_COLA_SMS_FILA"), QString::number(fila))});
    QString salida;
    ASSERT_TRUE(EsperarSalida(hijo, QStringLiteral("retenida"), salida).contains(QStringLiteral("retenida"))) << salida.toStdString();
    ASSERT_EQ(Estado(fila), QStringLiteral("1|T|F"));
    // This program's terminal starts only now: its own turns would take the
    // row before a slow child could claim it.
    TModem& m = Listo();

    int liberadas = -1;
    EXPECT_EQ(LimpiezaDeUnArranque({}, {}, &liberadas), 0);
    EXPECT_EQ(liberadas, 0);
    Turno(m);
    EXPECT_EQ(Estado(fila), QStringLiteral("1|T|F"));

    hijo.kill();   // SIGKILL
    ASSERT_TRUE(hijo.waitForFinished(20000));
    // Gone, but its beat is recent: a turn elsewhere does not free the row.
    Turno(m);
    EXPECT_EQ(Estado(fila), QStringLiteral("1|T|F"));
    EXPECT_EQ(LimpiezaDeUnArranque(), 0);
    EXPECT_EQ(Estado(fila), QStringLiteral("-"));
    Turno(m);
    EXPECT_TRUE(sim_->SMSEnviados().isEmpty());
    EXPECT_TRUE(QDir(dir_temp).entryList({QStringLiteral("korcentral_retenidos_*")}, QDir::Files).isEmpty());
}

// Maintenance SMS that neither a terminal nor the queue could take when the
// program ended are in its local store: the next start queues them first,
// in their order, and the terminal sends each once.
TEST_F(ColaSMSAceptado, SMSDeMantenimientoRetenidosAlSalirSeEnvianTrasArrancar)
{
    QProcess hijo;
    LanzarHijoCon(hijo, QStringLiteral("DISABLED_RetieneYQuedaEsperando"), ruta_,
                  {qMakePair(QStringLiteral("KOR_COLA_SMS_RETENER"),
                             QStringLiteral("600000007|Perdida la conexión;600000008|Otro;600000007|Recuperada la conexión")),
                   qMakePair(QStringLiteral("KOR_COLA_SMS_SALIR"), QStringLiteral("1"))});
    ASSERT_TRUE(hijo.waitForFinished(120000));
    ASSERT_EQ(hijo.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);

    EXPECT_EQ(LimpiezaDeUnArranque(), 0);
    QStringList filas;
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select tel, message from br_queue order by id"));
    while (Siguiente(q))
        filas << TextoBD(q.value(0)) + QLatin1Char('|') + TextoBD(q.value(1));
    EXPECT_EQ(filas, (QStringList{"600000007|Perdida la conexión", "600000008|Otro", "600000007|Recuperada la conexión"}));
    // The terminal starts once the queue was looked at: its own turns send.
    TModem& m = Listo();
    for (int turno = 0; turno < 6 && Contar(QStringLiteral("select count(*) from br_queue")) > 0; ++turno)
        Turno(m);
    QStringList enviados;
    for (const SMSEnviado& e : sim_->SMSEnviados())
        enviados << e.comando.section(QLatin1Char('"'), 1, 1);
    EXPECT_EQ(enviados, (QStringList{"600000007", "600000008", "600000007"}));
    // A second start finds nothing more to queue.
    EXPECT_EQ(LimpiezaDeUnArranque(), 0);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
}

// Rows claimed before a restart of the database server (a voice call, a
// download, an SMS the modem accepted while the server was away) by a
// program that goes on running: another program's start and queue turn
// free none of them after the restart, whether it logs in as an
// administrator or as a user that sees no other attachment. When this
// program's link is back the accepted SMS's row goes; when the program
// ends, the next start frees the others.
TEST_F(ColaSMSAceptado, ReclamosAnterioresAUnReinicioNoLosLiberaOtroPrograma)
{
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/cola.fdb");
    CopiarBaseDatos(fichero);
    const QString cadena = servidor.cadena(fichero);
    ConConexionTemporal(cadena, [](QSqlDatabase& b) {
        Ejecutar(b, QStringLiteral("create user AVISOS password 'avisos1'"));
        for (const char* t : {"br_queue", "br_runs"})
            Ejecutar(b, QStringLiteral("grant select, insert, update, delete on %1 to user AVISOS").arg(QLatin1String(t)));
    });
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("puesto"), cadena, error)) << error.toStdString();
    QSqlDatabase puesto = QSqlDatabase::database(QStringLiteral("puesto"), false);
    QList<qint64> filas;
    for (int tipo : {TipoAviso::Llamada, TipoAviso::Descarga, TipoAviso::SMS}) {
        Transaccion t(puesto);
        QSqlQuery q = Ejecutar(puesto, QStringLiteral("insert into br_queue (service, tel, message, type) values (0, ?, 'Aviso', ?) "
                                                      "returning id"),
                               {QStringLiteral("60000000%1").arg(tipo), tipo});
        ASSERT_TRUE(Siguiente(q));
        filas << q.value(0).toLongLong();
        q.finish();
        t.confirmar();
        ASSERT_TRUE(ReclamarFilaCola(puesto, filas.last(), 0, 1));
    }
    RetenerEntregado(puesto, filas.last());
    const auto reclamadas = [&] {
        int n = -1;
        ConConexionTemporal(cadena, [&](QSqlDatabase& b) {
            n = ValorUnico(b, QStringLiteral("select count(*) from br_queue where busy = 'T' and terminal = 0")).toInt();
        });
        return n;
    };

    servidor.parar();
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    for (const QString& usuario : {QString(), QStringLiteral("AVISOS")}) {
        SCOPED_TRACE(usuario.toStdString());
        int liberadas = -1;
        EXPECT_EQ(LimpiezaDeUnArranque(cadena, usuario, &liberadas), 0);
        EXPECT_EQ(liberadas, 0);
        EXPECT_EQ(reclamadas(), 3);
    }

    ASSERT_TRUE(ReconectarBD(puesto, error)) << error.toStdString();
    EXPECT_TRUE(SaldarEntregadosRetenidos(puesto));
    EXPECT_EQ(reclamadas(), 2);
    EXPECT_FALSE(HayEntregadosRetenidos());

    TerminarEjecucion(puesto);
    EXPECT_EQ(LimpiezaDeUnArranque(cadena, QStringLiteral("AVISOS")), 0);
    EXPECT_EQ(reclamadas(), 0);
    CerrarConexion(puesto);
    puesto = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("puesto"));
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

namespace {
// A child's folders and login as its parent gives them.
void HijoPreparar()
{
    if (qEnvironmentVariableIsSet("KOR_COLA_SMS_TEMP"))
        dir_temp = qEnvironmentVariable("KOR_COLA_SMS_TEMP");
    CredencialesBD c;
    if (qEnvironmentVariableIsSet("KOR_COLA_SMS_USUARIO")) {
        c.usuario = qEnvironmentVariable("KOR_COLA_SMS_USUARIO");
        c.clave = c.usuario.toLower() + QStringLiteral("1");
    }
    EstablecerCredenciales(c);
}
}  // namespace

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
    HijoPreparar();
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
    HijoPreparar();
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("arranque"), ruta, error)) << error.toStdString();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("arranque"), false);
    const int borradas = ReHabitilaAvisosCola(db);
    // Then the release after a queue turn of this program's terminals 0
    // and 1, as LiberarAvisosCola and LiberarDescargasCola make it.
    int liberadas = -1;
    try {
        Transaccion t(db);
        QSqlQuery q = Ejecutar(db, QStringLiteral("update br_queue set busy = 'F', terminal = null, holder = null, run = null "
                                                  "where terminal in (0, 1) and ")
                                       + CondicionReclamoLiberable(),
                               {EjecucionActual()});
        liberadas = q.numRowsAffected();
        q.finish();
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        ADD_FAILURE() << e.texto().toStdString();
    }
    std::printf("borradas %d liberadas %d\n", borradas, liberadas);
    std::fflush(stdout);
    TerminarEjecucion(db);
    CerrarConexion(db);
}

// A program that claims the row the parent names and keeps it as delivered
// while the database could not hear of it (its SMS the modem accepted), and
// the maintenance SMS the parent lists ("tel|text;…") as held; then it ends
// at once (KOR_COLA_SMS_SALIR) or waits to be killed.
TEST(ColaSMSHijo, DISABLED_RetieneYQuedaEsperando)
{
    const QString ruta = qEnvironmentVariable("KOR_COLA_SMS_BD");
    if (ruta.isEmpty())
        GTEST_SKIP() << "run by the queue tests";
    HijoPreparar();
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("retiene"), ruta, error)) << error.toStdString();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("retiene"), false);
    const qint64 fila = qEnvironmentVariable("KOR_COLA_SMS_FILA").toLongLong();
    if (fila > 0) {
        ASSERT_TRUE(ReclamarFilaCola(db, fila, 0, 1));
        RetenerEntregado(db, fila);
    }
    for (const QString& sms : qEnvironmentVariable("KOR_COLA_SMS_RETENER").split(QLatin1Char(';'), Qt::SkipEmptyParts))
        RetenerSMSMantenimiento(db, sms.section(QLatin1Char('|'), 0, 0), sms.section(QLatin1Char('|'), 1));
    std::printf("retenida\n");
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("KOR_COLA_SMS_SALIR")) {
        // The program's end: its run goes, what it holds stays in its store.
        TerminarEjecucion(db, HayEntregadosRetenidos());
        CerrarConexion(db);
        return;
    }
    QThread::sleep(180);
    ADD_FAILURE() << "not killed";
}

}  // namespace prueba
