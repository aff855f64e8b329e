// The alert queue served by terminals on simulated modems and a real
// database: line roles and the daily limit, two terminals sharing the rows
// (one sends each row, once), a failing row deleted at the attempt limit
// with its event, the outcomes of a voice-call alert (a phone that rings
// out got it, a modem that hung did not ring it, a stop spends no try), an
// alert given up whose deletion failed never sent again, and the end-of-alert and information rows on both kinds of
// database.
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "tests/support/servidor_firebird_prueba.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {
const QString kSIMCola = QStringLiteral("+34600111222");   // the simulated SIM's own number
}

class ColaTerminal : public TerminalGSM {
protected:
    void SetUp() override
    {
        TerminalGSM::SetUp();
        Ajustar([](AjustesCentral& a) {
            a.plazo_sms = 2;
            a.limite_sms = false;
            a.rx_mensajes = false;
            a.nintentos_avisos = 4;
            a.vida_avisos = false;
        });
    }
    void TearDown() override
    {
        segundo_.reset();
        if (sim6_)
            RetirarLineasSimuladas(sim6_->Ruta());
        sim6_.reset();
        TerminalGSM::TearDown();
    }
    // The queue's database on a private server, the terminals' connection
    // string pointed at it and the queue read every second; empty when the
    // server does not start.
    QString ColaEnServidor(ServidorFirebirdPrueba& servidor)
    {
        if (!servidor.iniciar())
            return {};
        const QString fichero = servidor.carpetaDatos() + QStringLiteral("/cola.fdb");
        CopiarBaseDatos(fichero);
        cadena_conexion = servidor.cadena(fichero);
        RitmoTerminal ritmo = RitmoAbreviado();
        ritmo.periodoCola = 1000;
        FijarRitmo(ritmo);
        return cadena_conexion;
    }
    // The texts of the SMS the simulated modem sent, in order.
    QStringList TextosEnviados() const
    {
        QStringList r;
        for (const SMSEnviado& e : sim_->SMSEnviados())
            r << QString::fromLatin1(e.cuerpo);
        return r;
    }
    // The terminal of COM5 (and that of COM6 when `dos`), idle.
    TModem& Listo(bool dos = false)
    {
        Simulador(PerfilWavecom());
        QString mapa = QStringLiteral("COM5=") + sim_->Ruta();
        if (dos) {
            PerfilModem p = PerfilWavecom();
            p.iccid = QStringLiteral("8934079999999999999");
            p.numeroPropio = QStringLiteral("+34600999888");
            sim6_ = std::make_unique<ModemSimulado>(p);
            const QString ruta = sim6_->AbrirPty();
            RegistrarLineasSimuladas(ruta, sim6_->Lineas());
            mapa += QStringLiteral(";COM6=") + ruta;
        }
        EstablecerMapaPuertosCOM(mapa);
        TModem& m = Terminal();
        if (dos) {
            segundo_ = std::make_unique<TModem>(1, QStringLiteral("COM6"));
            segundo_->ArrancarModem();
        }
        EXPECT_TRUE(EsperarQue([&] { return m.EstadoModem() == 2 && (!dos || segundo_->EstadoModem() == 2); }, 40000));
        return m;
    }
    // One queue turn as the state machine runs it: serve, then release.
    static void Turno(TModem& m)
    {
        EnHiloTerminal(m, [](TModem& t) {
            t.EnviarAvisosCola();
            t.LiberarAvisosCola();
            return QVariant();
        });
    }
    static void Roles(TModem& m, int roles)
    {
        EnHiloTerminal(m, [roles](TModem& t) {
            t.DefinirRoles(roles);
            return QVariant();
        });
    }
    qint64 Fila(const QString& tel, int tipo, const QString& mensaje = QStringLiteral("Aviso"))
    {
        EXPECT_TRUE(NuevoAvisoCola(db(), 0, tel, mensaje, tipo));
        return ValorUnico(db(), QStringLiteral("select max(id) from br_queue")).toLongLong();
    }
    int Intentos(qint64 id)
    {
        const QVariant v = ValorUnico(db(), QStringLiteral("select attempts from br_queue where id = ?"), {id});
        return v.isValid() ? v.toInt() : -1;   // -1: the row is gone
    }
    QStringList Filas(const QString& sql, const QVariantList& v = {})
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), sql, v);
        while (Siguiente(q)) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i)
                c << TextoBD(q.value(i));
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }
    static int Dials(const ModemSimulado& s) { return static_cast<int>(s.Marcados().size()); }

    std::unique_ptr<ModemSimulado> sim6_;
    std::unique_ptr<TModem> segundo_;
};

// A terminal's queue turn gives back only its own program run's claims and
// those of no run (an older program): another desk's terminal of the same
// number may be sending its row right now, and that row is left alone,
// however the other desk's attachment fares and whatever its `alive` says
// (the server's clock may step). Whoever watches that run's beat frees its
// claims once it stops; a run with no row (a restore) keeps them meanwhile.
TEST_F(ColaTerminal, ElTurnoLiberaSoloLoDeSuEjecucionOLoDeUnaEjecucionIda)
{
    TModem& m = Listo();
    Roles(m, 0);   // this terminal sends nothing: only its release runs
    struct Caso {
        const char* nombre;
        const char* ejecucion;   // the claiming run's row ("" none); `alive` this many seconds ago
        int hace;
        bool liberada;
    } casos[] = {
        {"otra ejecución que late", "otra", 5, false},
        {"otra ejecución que late justo en el plazo", "otra", kSegundosEjecucionViva - 60, false},
        {"otra ejecución con un latido viejo según el reloj", "otra", kSegundosEjecucionViva + 60, false},
        {"otra ejecución sin fila (una restauración)", "", 0, false},
        {"sin ejecución (un programa anterior)", nullptr, 0, true},
        {"la propia", "propia", 0, true},
    };
    const qint64 otra = EjecucionActual() ^ 0x5a5a5a5a;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        Ejecutar(db(), QStringLiteral("delete from br_runs where id = ?"), {otra});
        const qint64 aviso = Fila(QStringLiteral("600000001"), TipoAviso::SMS);
        ASSERT_TRUE(NuevaDescargaCola(db(), QStringLiteral("600000002")));
        const qint64 descarga = ValorUnico(db(), QStringLiteral("select max(id) from br_queue")).toLongLong();
        ASSERT_TRUE(ReclamarFilaCola(db(), aviso, m.indice(), 1));
        ASSERT_TRUE(ReclamarFilaCola(db(), descarga, m.indice(), 1));
        QVariant run;
        if (c.ejecucion && QByteArray(c.ejecucion) == "otra") {
            run = otra;
            Ejecutar(db(), QStringLiteral("insert into br_runs (id, computer, pid, alive) values (?, 'otro-equipo', 1, "
                                          "dateadd(? second to current_timestamp))"),
                     {otra, -c.hace});
        } else if (c.ejecucion && QByteArray(c.ejecucion) == "") {
            run = otra;
        } else if (c.ejecucion) {
            run = EjecucionActual();
        }
        Ejecutar(db(), QStringLiteral("update br_queue set run = ?"), {run.isValid() ? run : QVariant(QMetaType(QMetaType::LongLong))});
        EnHiloTerminal(m, [](TModem& t) {
            t.LiberarAvisosCola();
            t.LiberarDescargasCola();
            return QVariant();
        });
        const QStringList reclamadas =
            Filas(QStringLiteral("select id from br_queue where busy = 'T' and terminal = ? order by id"), {m.indice()});
        EXPECT_EQ(reclamadas, c.liberada ? QStringList{} : (QStringList{QString::number(aviso), QString::number(descarga)}));
    }
    Ejecutar(db(), QStringLiteral("delete from br_runs where id = ?"), {otra});
}

// A terminal switched off while the data link is down cannot give back the
// row it holds (its attachment is closed): the window's beat frees it once
// the link is back, unless a terminal of that number runs again by then.
// What a running terminal of this run holds stays held, and so do a row
// whose message its modem accepted and another desk's claim.
TEST_F(ColaTerminal, LoQueRetieneUnTerminalIdoSinEnlaceSeLiberaAlVolver)
{
    // No queue turn of their own: only the beat gives rows back here.
    RitmoTerminal ritmo = RitmoAbreviado();
    ritmo.periodoCola = 3600000;
    FijarRitmo(ritmo);
    TModem& m = Listo(true);
    const int ido = m.indice(), vivo = segundo_->indice();
    const qint64 otra = EjecucionActual() ^ 0x3c3c3c3c;
    Ejecutar(db(), QStringLiteral("insert into br_runs (id, computer, pid, alive) values (?, 'otro-equipo', 1, current_timestamp)"),
             {otra});
    const auto reclamada = [&](const QString& tel, int terminal) {
        const qint64 id = Fila(tel, TipoAviso::SMS);
        EXPECT_TRUE(ReclamarFilaCola(db(), id, terminal, 1));
        return id;
    };
    const qint64 delIdo = reclamada(QStringLiteral("600000001"), ido);
    const qint64 aceptada = reclamada(QStringLiteral("600000002"), ido);
    Ejecutar(db(), QStringLiteral("update br_queue set sent = 'T' where id = ?"), {aceptada});
    const qint64 deOtraMesa = reclamada(QStringLiteral("600000003"), ido);
    Ejecutar(db(), QStringLiteral("update br_queue set run = ? where id = ?"), {otra, deOtraMesa});
    const qint64 delVivo = reclamada(QStringLiteral("600000004"), vivo);
    const auto retenidas = [&] {
        return Filas(QStringLiteral("select id, terminal, run from br_queue where busy = 'T' order by id"));
    };
    const auto fila = [&](qint64 id, int terminal, qint64 run) {
        return QStringLiteral("%1|%2|%3").arg(id).arg(terminal).arg(run);
    };
    const QStringList otras{fila(aceptada, ido, EjecucionActual()), fila(deOtraMesa, ido, otra),
                            fila(delVivo, vivo, EjecucionActual())};

    // The link goes: the terminal's attachment closes; then it is switched
    // off, and the link comes back.
    const auto apagarSinEnlace = [&] {
        EnHiloTerminal(*modem_, [](TModem& t) {
            enlace_datos = false;
            CerrarConexion(t.DATA());
            return QVariant();
        });
        modem_.reset();
        enlace_datos = true;
    };
    apagarSinEnlace();
    const QStringList todas = QStringList{fila(delIdo, ido, EjecucionActual())} + otras;
    ASSERT_EQ(retenidas(), todas);

    // A terminal of that number running again keeps its number's rows.
    TModem& otraVez = Terminal();
    ASSERT_EQ(otraVez.indice(), ido);
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Reposo, 40000));
    LiberarReclamosTerminalesIdos(db());
    EXPECT_EQ(retenidas(), todas);

    apagarSinEnlace();
    ASSERT_EQ(retenidas(), todas);
    LiberarReclamosTerminalesIdos(db());
    EXPECT_EQ(retenidas(), otras);
    EXPECT_EQ(Filas(QStringLiteral("select busy, iif(terminal is null and run is null and holder is null, 'nadie', 'alguien') "
                                   "from br_queue where id = ?"),
                    {delIdo}),
              QStringList{QStringLiteral("F|nadie")});
    Ejecutar(db(), QStringLiteral("delete from br_runs where id = ?"), {otra});
}

// The database server restarts under a running terminal whose link flag
// never dropped (the console did not see it: the terminal was busy all
// through, or the server came back at once). The terminal opens its own
// attachment again by itself and serves the rows queued afterwards; a row
// whose SMS the modem accepted while the server was away is deleted when
// the server is back, not sent a second time.
TEST_F(ColaTerminal, ServidorReiniciadoBajoElTerminalCadaFilaSaleUnaVez)
{
    ServidorFirebirdPrueba servidor;
    const QString cadena = ColaEnServidor(servidor);
    ASSERT_FALSE(cadena.isEmpty()) << servidor.error().toStdString();
    Ajustar([](AjustesCentral& a) { a.plazo_sms = 60; });
    // A server just started on a loaded machine may still turn a first attach
    // away: the row is queued once it takes one.
    const auto encolar = [&](const QString& texto) {
        ASSERT_TRUE(EsperarQue(
            [&] {
                try {
                    ConConexionTemporal(cadena, [&](QSqlDatabase& db) {
                        Transaccion t(db);
                        Ejecutar(db, QStringLiteral("insert into br_queue (service, tel, message, type) values (0, '600777888', ?, 0)"),
                                 {texto});
                        t.confirmar();
                    });
                    return true;
                } catch (const ErrorBaseDatos&) {
                    return false;
                }
            },
            120000));
    };
    const auto filas = [&] {
        QVariant v;
        try {
            ConConexionTemporal(cadena, [&](QSqlDatabase& db) { v = ValorUnico(db, QStringLiteral("select count(*) from br_queue")); });
        } catch (const ErrorBaseDatos&) {
        }
        return v.isValid() ? v.toInt() : -1;
    };
    TModem& m = Listo();

    encolar(QStringLiteral("Primero"));
    ASSERT_TRUE(EsperarQue([&] { return TextosEnviados().contains(QStringLiteral("Primero")) && filas() == 0; }, 60000));

    // A restart while nobody sends: the next row still leaves.
    servidor.parar();
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    encolar(QStringLiteral("Segundo"));
    EXPECT_TRUE(EsperarQue([&] { return TextosEnviados().contains(QStringLiteral("Segundo")) && filas() == 0; }, 60000))
        << TextosEnviados().join(QStringLiteral(" | ")).toStdString();

    // A restart between the message handed to the modem and its acceptance.
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado, 5000);
    encolar(QStringLiteral("Tercero"));
    ASSERT_TRUE(EsperarQue([&] { return TextosEnviados().contains(QStringLiteral("Tercero")); }, 60000));
    servidor.parar();
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado, 50);
    encolar(QStringLiteral("Cuarto"));
    EXPECT_TRUE(EsperarQue([&] { return TextosEnviados().contains(QStringLiteral("Cuarto")) && filas() == 0; }, 60000))
        << TextosEnviados().join(QStringLiteral(" | ")).toStdString();
    // Each once: the wait above lasted until the queue was empty.
    EXPECT_EQ(TextosEnviados(), (QStringList{"Primero", "Segundo", "Tercero", "Cuarto"}));
    EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo);
    modem_.reset();
}

// The alerts' lifetime is counted on the server's clock, the one that
// stamps the rows: with the server three hours behind this computer, the
// terminal sends the row its clock makes four hours old and never takes the
// one seven hours old.
TEST_F(ColaTerminal, LaVidaDeLosAvisosSeCuentaConElRelojDelServidor)
{
    ServidorFirebirdPrueba servidor;
    servidor.desfasarReloj(-3 * 3600);
    const QString cadena = ColaEnServidor(servidor);
    ASSERT_FALSE(cadena.isEmpty()) << servidor.error().toStdString();
    Ajustar([](AjustesCentral& a) {
        a.vida_avisos = true;
        a.horas_avisos = 6;
    });
    int desfase = 0;
    ConConexionTemporal(cadena, [&](QSqlDatabase& db) {
        desfase = ValorUnico(db, QStringLiteral("select datediff(minute from cast(? as timestamp) to current_timestamp) from rdb$database"),
                             {Ahora()})
                      .toInt();
        Transaccion t(db);
        for (const auto& [texto, horas] : {std::pair{"Siete", 7}, std::pair{"Cuatro", 4}})
            Ejecutar(db,
                     QStringLiteral("insert into br_queue (service, tel, message, type, datetime) "
                                    "values (0, '600777888', ?, ?, dateadd(? hour to current_timestamp))"),
                     {QString::fromLatin1(texto), TipoAviso::SMS, -horas});
        t.confirmar();
    });
    ASSERT_NEAR(desfase, -180, 5);   // the server's clock is behind indeed
    const auto filas = [&] {
        QStringList r;
        ConConexionTemporal(cadena, [&](QSqlDatabase& db) {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select message, attempts from br_queue order by id"));
            while (Siguiente(q))
                r << TextoBD(q.value(0)) + QLatin1Char('|') + q.value(1).toString();
        });
        return r;
    };
    TModem& m = Listo();
    ASSERT_TRUE(EsperarQue([&] { return TextosEnviados().contains(QStringLiteral("Cuatro")) && filas().size() == 1; }, 60000))
        << TextosEnviados().join(QStringLiteral(" | ")).toStdString();
    Turno(m);
    EXPECT_EQ(TextosEnviados(), QStringList{"Cuatro"});
    EXPECT_EQ(filas(), QStringList{"Siete|0"});
    modem_.reset();
}

// Roles 0 read nothing; roles 4 take SMS rows only, and none while the
// day's limit holds; with the voice role too, the voice row still goes.
TEST_F(ColaTerminal, RolesYLimiteDiario)
{
    TModem& m = Listo();
    Roles(m, 0);
    const qint64 sms = Fila(QStringLiteral("600000001"), TipoAviso::SMS);
    const qint64 voz = Fila(QStringLiteral("600000002"), TipoAviso::Llamada);
    Turno(m);
    EXPECT_EQ(Intentos(sms), 0);
    EXPECT_EQ(Intentos(voz), 0);

    Ajustar([](AjustesCentral& a) {
        a.limite_sms = true;
        a.limite_sms_dia = 5;
    });
    Ejecutar(db(), QStringLiteral("update br_status set smsno = 5, smsdate = current_date"));
    Roles(m, 4);
    Turno(m);
    EXPECT_EQ(Intentos(sms), 0);
    EXPECT_EQ(Intentos(voz), 0);
    EXPECT_TRUE(sim_->SMSEnviados().isEmpty());

    // Voice and SMS roles under the limit: only the voice row goes.
    sim_->PonerLlamadaSaliente({AcuseMarcado::Ok, QStringLiteral("NO ANSWER"), 200, false});
    Roles(m, 5);
    Turno(m);
    EXPECT_EQ(Intentos(voz), -1);
    EXPECT_EQ(Intentos(sms), 0);
    EXPECT_EQ(sim_->Marcados(), QStringList{QStringLiteral("600000002")});

    // The limit lifted: the SMS row goes too, once confirmed.
    Ejecutar(db(), QStringLiteral("update br_status set smsno = 0"));
    Roles(m, 4);
    Turno(m);
    EXPECT_EQ(Intentos(sms), -1);
    ASSERT_EQ(sim_->SMSEnviados().size(), 1);
    EXPECT_EQ(sim_->SMSEnviados()[0].comando, QStringLiteral("AT+CMGS=\"600000001\""));
}

// Two terminals serving one queue at the same time: every row is sent once,
// by one of them, and then it is gone.
TEST_F(ColaTerminal, DosTerminalesUnEnvioPorFila)
{
    TModem& a = Listo(true);
    TModem& b = *segundo_;
    sim6_->PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado);
    QStringList mensajes;
    for (int i = 1; i <= 6; ++i) {
        mensajes << QStringLiteral("Aviso %1").arg(i);
        Fila(QStringLiteral("60000000%1").arg(i), TipoAviso::SMS, mensajes.last());
    }
    for (int ronda = 0; ronda < 12 && Contar(QStringLiteral("select count(*) from br_queue")) > 0; ++ronda) {
        // Both turns posted before either is awaited: they run together.
        QObject contexto;
        int hechos = 0;
        for (TModem* t : {&a, &b})
            t->Encargar(
                &contexto,
                [](TModem& x) {
                    x.EnviarAvisosCola();
                    x.LiberarAvisosCola();
                    return QVariant();
                },
                [&hechos](const QVariant&) { ++hechos; });
        EsperarQue([&] { return hechos == 2; }, 30000);
    }
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 0);
    QStringList recibidos;
    for (const SMSEnviado& e : sim_->SMSEnviados() + sim6_->SMSEnviados())
        recibidos << QString::fromLatin1(e.cuerpo);
    recibidos.sort();
    EXPECT_EQ(recibidos, mensajes);
}

// A row whose sends keep failing is tried up to the limit and then deleted
// with its event; a row for "0" fails at once, each try counted. A row stays
// after a send the modem did not confirm.
TEST_F(ColaTerminal, FilaQueFallaSeBorraAlLimite)
{
    TModem& m = Listo();
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::OkSinReferencia);
    const qint64 fila = Fila(QStringLiteral("600000001"), TipoAviso::SMS);
    const qint64 cero = Fila(QStringLiteral("0"), TipoAviso::SMS);
    Turno(m);
    EXPECT_EQ(Intentos(fila), 1);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where busy = 'T' or terminal is not null")), 0);
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::ErrorCMS);
    for (int i = 0; i < 12 && (Intentos(fila) >= 0 || Intentos(cero) >= 0); ++i)
        Turno(m);
    EXPECT_EQ(Intentos(fila), -1);
    EXPECT_EQ(Intentos(cero), -1);
    EXPECT_EQ(sim_->SMSEnviados().size(), 4);
    EXPECT_EQ(Filas(QStringLiteral("select tel, event, terminal from br_events where type = -99 order by id")),
              (QStringList{QStringLiteral("600000001|Agotados intentos de envío de aviso al 600000001. Eliminado de la cola.|")
                               + kSIMCola,
                           QStringLiteral("0|Agotados intentos de envío de aviso al 0. Eliminado de la cola.|") + kSIMCola}));
}

// A modem that answers "ERROR" for half a minute and then takes messages
// again: the alert's tries are spread with a growing pause (20 s, then
// 40 s), so it leaves once the modem is back, with tries to spare, and is
// not handed over again afterwards; no end is told.
TEST_F(ColaTerminal, UnFalloPasajeroDelModemNoGastaLosIntentos)
{
    FijarPausaReintentoAvisos(-1);   // the program's own pauses
    TModem& m = Listo();
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Error);
    const qint64 fila = Fila(QStringLiteral("620000505"), TipoAviso::SMS, QStringLiteral("Aviso numero 505"));
    ASSERT_TRUE(EsperarQue([&] { return sim_->SMSEnviados().size() >= 1; }, 120000));
    QElapsedTimer fallo;
    fallo.start();
    // The modem's fault lasts 30 s from the first try.
    ASSERT_TRUE(EsperarQue([&] { return fallo.elapsed() >= 30000; }, 60000));
    const int duranteElFallo = static_cast<int>(sim_->SMSEnviados().size());
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Aceptado);
    EXPECT_LE(duranteElFallo, 2) << "the tries were spent on the passing fault";
    ASSERT_TRUE(EsperarQue([&] { return Intentos(fila) < 0; }, 300000)) << Intentos(fila);
    const int enviados = static_cast<int>(sim_->SMSEnviados().size());
    EXPECT_LE(enviados, duranteElFallo + 1);
    EXPECT_LE(enviados, 4);
    EXPECT_EQ(QString::fromLatin1(sim_->SMSEnviados().last().cuerpo), QStringLiteral("Aviso numero 505"));
    // Later turns send nothing more, and nothing was told.
    EsperarTurnoNuevo(m);
    EsperarTurnoNuevo(m);
    EXPECT_EQ(static_cast<int>(sim_->SMSEnviados().size()), enviados);
    EXPECT_EQ(Filas(QStringLiteral("select event from br_events where type = -99")), QStringList{});
}

// A modem that never takes the alert: after its tries (spread by the pause)
// the row goes, and its end is told once: the event, the maintenance e-mail
// and the SMS offered to the maintenance mobile; later turns tell nothing
// more.
TEST_F(ColaTerminal, UnAvisoQueNoSaleSeAvisaUnaVez)
{
    FijarPausaReintentoAvisos(500);
    Ajustar([](AjustesCentral& a) {
        a.mant_email = QStringLiteral("mant@ejemplo.es");
        a.mant_movil = QStringLiteral("600999000");
    });
    QMutex mutex;
    QStringList correos;
    SalidasAlertaMantenimiento().email = [&](const QString& para, const QString& asunto, const QString& cuerpo) {
        QMutexLocker l(&mutex);
        correos << para + QLatin1Char('|') + asunto + QLatin1Char('|') + cuerpo;
    };
    const SalidaSMSGrabada sms;
    const auto correosVistos = [&] {
        QMutexLocker l(&mutex);
        return correos;
    };
    TModem& m = Listo();
    sim_->PonerRespuestaSMS(RespuestaEnvioSMS::Error);
    const qint64 fila = Fila(QStringLiteral("620000505"), TipoAviso::SMS, QStringLiteral("Aviso numero 505"));
    EXPECT_TRUE(EsperarQue([&] { return Intentos(fila) < 0; }, 300000)) << Intentos(fila);
    EsperarTurnoNuevo(m);
    EsperarTurnoNuevo(m);
    SalidasAlertaMantenimiento().email = nullptr;
    EXPECT_EQ(sim_->SMSEnviados().size(), 4);
    const QString texto = QStringLiteral("Agotados 4 intentos de envío de aviso al 620000505: eliminado de la cola sin enviar. "
                                         "Aviso: Aviso numero 505");
    EXPECT_EQ(correosVistos(), QStringList{QStringLiteral("mant@ejemplo.es|Alerta de mantenimiento|") + texto});
    EXPECT_EQ(sms.Ofrecidos(), QStringList{QStringLiteral("600999000|Alerta de mantenimiento: ") + texto + QLatin1Char('|')});
    EXPECT_EQ(Filas(QStringLiteral("select event from br_events where type = -99")),
              QStringList{QStringLiteral("Agotados intentos de envío de aviso al 620000505. Eliminado de la cola.")});
    EXPECT_EQ(Filas(QStringLiteral("select count(*) from br_queue")), QStringList{QStringLiteral("0")});
}

// A voice-call alert: delivered when the phone rang for the whole time
// (with "AT+COLP=1" the modem says nothing meanwhile), was answered, was not
// answered, was busy or hung up, or was reported ringing by the network;
// failed on "ERROR" before it rang.
TEST_F(ColaTerminal, ResultadosDeUnaLlamadaDeVoz)
{
    TModem& m = Listo();
    const struct {
        const char* nombre;
        LlamadaSaliente llamada;
        bool entregado;
        int minMs;
    } casos[] = {
        {"suena todo el plazo sin decir nada (COLP)", {AcuseMarcado::Ok, QString(), 0, false}, true, 2000},
        {"contestada (+COLP y OK)", {AcuseMarcado::Ok, QStringLiteral("OK"), 700, false}, true, 0},
        {"NO ANSWER", {AcuseMarcado::Ok, QStringLiteral("NO ANSWER"), 700, false}, true, 0},
        {"BUSY", {AcuseMarcado::Ok, QStringLiteral("BUSY"), 700, false}, true, 0},
        {"NO CARRIER", {AcuseMarcado::Nada, QStringLiteral("NO CARRIER"), 700, false}, true, 0},
        {"ERROR", {AcuseMarcado::Error, QString(), 0, false}, false, 0},
        {"ERROR tras sonar", {AcuseMarcado::Nada, QStringLiteral("ERROR"), 700, false}, false, 0},
        {"sonando con estado de llamada", {AcuseMarcado::Nada, QString(), 0, true}, true, 2000},
        {"ERROR tras el estado de sonar", {AcuseMarcado::Nada, QStringLiteral("ERROR"), 700, true}, true, 0},
    };
    for (const auto& c : casos) {
        sim_->PonerLlamadaSaliente(c.llamada);
        sim_->LimpiarRegistro();
        const int antes = Dials(*sim_);
        QElapsedTimer t;
        t.start();
        const bool r = EnHiloTerminal(m, [](TModem& x) { return QVariant(x.LlamarAviso(QStringLiteral(" 600 123 456 "))); }).toBool();
        EXPECT_EQ(r, c.entregado) << c.nombre;
        EXPECT_GE(t.elapsed(), c.minMs) << c.nombre;
        EXPECT_EQ(Dials(*sim_), antes + 1) << c.nombre;
        EXPECT_EQ(sim_->Marcados().last(), QStringLiteral("600123456")) << c.nombre;
        EXPECT_TRUE(sim_->TextosComandos().contains(QStringLiteral("ATH"))) << c.nombre;
        EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo) << c.nombre;
    }
    // A phone the modem would take for commands is never dialled.
    const int antes = Dials(*sim_);
    EXPECT_FALSE(EnHiloTerminal(m, [](TModem& x) { return QVariant(x.LlamarAviso(QStringLiteral("600;H"))); }).toBool());
    EXPECT_FALSE(EnHiloTerminal(m, [](TModem& x) { return QVariant(x.LlamarAviso(QStringLiteral("  "))); }).toBool());
    EXPECT_EQ(Dials(*sim_), antes);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = -99 and tel = '600;H'")), 1);

    // Through the queue: a phone that rings unanswered got the alert: one
    // dial, and the row goes.
    sim_->PonerLlamadaSaliente({AcuseMarcado::Ok, QString(), 0, false});
    const qint64 voz = Fila(QStringLiteral("600123456"), TipoAviso::Llamada);
    const int dialsAntes = Dials(*sim_);
    Turno(m);
    EXPECT_EQ(Intentos(voz), -1);
    Turno(m);
    EXPECT_EQ(Dials(*sim_), dialsAntes + 1);
    // An error leaves it for another attempt.
    sim_->PonerLlamadaSaliente({AcuseMarcado::Error, QString(), 0, false});
    const qint64 error = Fila(QStringLiteral("600123456"), TipoAviso::Llamada);
    Turno(m);
    EXPECT_EQ(Intentos(error), 1);
}

// A modem that hangs right after taking the dial (port open, nothing
// answers any more) has not rung the phone, however long the silence: the
// try failed (counted, the row stays), the terminal searches for its modem
// again, and once found the alert goes, once.
TEST_F(ColaTerminal, LlamadaEnUnTerminalColgadoNoSeDaPorEntregada)
{
    TModem& m = Listo();
    auto marcados = std::make_shared<std::atomic<int>>(0);
    sim_->PonerManejador(QStringLiteral("ATD"), [marcados](ModemSimulado& s, PerfilModem&, const QString&, const QString&) {
        // The first dial freezes the modem; later ones ring out in silence.
        if (marcados->fetch_add(1) == 0)
            s.PonerSilencio(true);
        return QStringList();
    });
    const qint64 fila = Fila(QStringLiteral("600123456"), TipoAviso::Llamada);
    ASSERT_TRUE(EsperarQue([&] { return marcados->load() == 1; }, 60000));
    ASSERT_TRUE(EsperarEstado(EstadoTerminal::Buscando, 60000)) << m.EstadoModem();
    EXPECT_TRUE(EsperarQue([&] { return Filas(QStringLiteral("select attempts, busy from br_queue where id = ?"), {fila})
                                        == QStringList{QStringLiteral("1|F")}; },
                           30000))
        << Filas(QStringLiteral("select attempts, busy from br_queue where id = ?"), {fila}).join(QLatin1Char(' ')).toStdString();
    sim_->PonerSilencio(false);
    EXPECT_TRUE(EsperarQue([&] { return Intentos(fila) < 0; }, 120000)) << Intentos(fila);
    EXPECT_EQ(marcados->load(), 2);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = -99")), 0);
}

// An alert given up (its end told) whose deletion does not reach the
// database is kept by the program's local store: its claim is never given
// back, so neither this program after forgetting what it told (a restart)
// nor another desk sends it again; the store deletes it once the database
// takes it.
TEST_F(ColaTerminal, AvisoAgotadoSinBorrarNoSeVuelveAEnviar)
{
    Ajustar([](AjustesCentral& a) {
        a.nintentos_avisos = 2;
        a.mant_movil = QStringLiteral("600999000");
    });
    TModem& m = Listo();
    sim_->PonerLlamadaSaliente({AcuseMarcado::Error, QString(), 0, false});
    // The deletions of the queue fail while the generator is above 0.
    Ejecutar(db(), QStringLiteral("create sequence g_prueba_sin_borrar"));
    Ejecutar(db(), QStringLiteral("create exception e_prueba_sin_borrar 'borrado rechazado por la prueba'"));
    Ejecutar(db(), QStringLiteral("create trigger t_prueba_sin_borrar for br_queue before delete as begin "
                                  "if (gen_id(g_prueba_sin_borrar, 0) > 0) then exception e_prueba_sin_borrar; end"));
    ValorUnico(db(), QStringLiteral("select gen_id(g_prueba_sin_borrar, 1) from rdb$database"));
    const qint64 fila = Fila(QStringLiteral("600123456"), TipoAviso::Llamada);
    ASSERT_TRUE(EsperarQue([&] { return salidaSMS_.Ofrecidos().size() == 1; }, 60000));
    EXPECT_TRUE(salidaSMS_.Ofrecidos().value(0).contains(QStringLiteral("Agotados 2 intentos"))) << salidaSMS_.Ofrecidos().value(0).toStdString();
    Turno(m);
    EXPECT_EQ(Filas(QStringLiteral("select attempts, busy from br_queue where id = ?"), {fila}), QStringList{QStringLiteral("2|T")});
    // What this process told is forgotten, as after a restart: the row is
    // still not taken.
    OlvidarReintentosAvisos();
    Turno(m);
    Turno(m);
    EXPECT_EQ(Dials(*sim_), 2);
    EXPECT_EQ(Filas(QStringLiteral("select attempts, busy from br_queue where id = ?"), {fila}), QStringList{QStringLiteral("2|T")});
    // The database takes deletions again: the store deletes the row.
    ValorUnico(db(), QStringLiteral("select gen_id(g_prueba_sin_borrar, -1) from rdb$database"));
    EXPECT_TRUE(EsperarQue([&] { return Intentos(fila) < 0; }, 60000)) << Intentos(fila);
    EXPECT_FALSE(HayEntregadosRetenidos());
    EXPECT_EQ(Dials(*sim_), 2);
    EXPECT_EQ(salidaSMS_.Ofrecidos().size(), 1);
    // Its event, kept with it, is written once (the window's beat writes
    // what the store keeps).
    EscribirEventosRetenidos(db());
    EscribirEventosRetenidos(db());
    EXPECT_EQ(Filas(QStringLiteral("select tel, event from br_events where type = ?"), {TipoEvento::FalloTecnico}),
              QStringList{QStringLiteral("600123456|Agotados intentos de envío de aviso al 600123456. Eliminado de la cola.")});
}

// A stop ordered while the phone rings (the program closes, the terminals
// are switched off) is no failed try: on what would be the last attempt the
// row is neither given up nor told, its attempts stay, and it goes back to
// the queue for the next run.
TEST_F(ColaTerminal, ParadaDuranteUnaLlamadaNoGastaElIntento)
{
    Ajustar([](AjustesCentral& a) { a.plazo_sms = 20; });
    TModem& m = Listo();
    sim_->PonerLlamadaSaliente({AcuseMarcado::Nada, QString(), 0, false});
    Roles(m, 0);
    const qint64 fila = Fila(QStringLiteral("600123456"), TipoAviso::Llamada);
    Ejecutar(db(), QStringLiteral("update br_queue set attempts = 3 where id = ?"), {fila});
    Roles(m, 1);
    ASSERT_TRUE(EsperarQue([&] { return Dials(*sim_) == 1; }, 60000));
    QElapsedTimer t;
    t.start();
    m.PararModem();
    const auto estado = [&] { return Filas(QStringLiteral("select attempts, busy from br_queue where id = ?"), {fila}); };
    EXPECT_TRUE(EsperarQue([&] { return estado() == QStringList{QStringLiteral("3|F")} || Intentos(fila) < 0; }, 60000))
        << estado().join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(t.elapsed(), 15000);   // the stop, not the ringing time, ended it
    EXPECT_EQ(estado(), QStringList{QStringLiteral("3|F")});
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = -99")), 0);
    EXPECT_TRUE(salidaSMS_.Ofrecidos().isEmpty());
    EXPECT_EQ(Dials(*sim_), 1);
}

// The download rows of the caller's phone go; others stay.
TEST_F(ColaTerminal, BorrarDescargasDelTelefono)
{
    TModem& m = Listo();
    ASSERT_TRUE(NuevaDescargaCola(db(), QStringLiteral("600000001")));
    ASSERT_TRUE(NuevaDescargaCola(db(), QStringLiteral("600000002")));
    Fila(QStringLiteral("600000001"), TipoAviso::SMS);
    cola_modificada = false;
    EnHiloTerminal(m, [](TModem& t) {
        t.FijarLlamante(QStringLiteral("600000001"), true);
        t.BorrarDescargasTelefono();
        return QVariant();
    });
    EXPECT_EQ(Filas(QStringLiteral("select tel, type from br_queue order by id")),
              (QStringList{QStringLiteral("600000002|2"), QStringLiteral("600000001|0")}));
    EXPECT_TRUE(cola_modificada.load());
}

// End-of-alert and information rows on both kinds of database.
class ColaTerminalMensajes : public ColaTerminal, public ::testing::WithParamInterface<quorvex::Clase> {
protected:
    void SetUp() override
    {
        ColaTerminal::SetUp();
        instalacionAntes_ = central::instalacion;
        if (GetParam() == quorvex::S) {
            central::instalacion.tipodatos = kKorsec;
            CerrarConexiones({kConexionPrincipal});
            ruta_ = tmp_.path() + QStringLiteral("/korsec.fdb");
            CopiarBaseDatos(ruta_, quorvex::S);
            QString error;
            ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
            cadena_conexion = ruta_;
        } else {
            central::instalacion.tipodatos = kKormant;
        }
    }
    void TearDown() override
    {
        ColaTerminal::TearDown();
        central::instalacion = instalacionAntes_;
    }
    void Servicio(bool grupos)
    {
        Ejecutar(db(), QStringLiteral("insert into br_services (service, client, clientname, servname, wday, bractive, ncorder) "
                                      "values (1, 7, 'Almacenes Sur', 'Ronda', 1, 'T', ?)"),
                 {QString::fromLatin1(grupos ? "T" : "F")});
    }
    void Telefono(const QString& tel, bool aviso, int grupo, bool info = false, int tipoInfo = 0)
    {
        Ejecutar(db(), QStringLiteral("insert into br_tels (service, tel, contact, advice, info, ncorder, infotype) "
                                      "values (1, ?, 'F', ?, ?, ?, ?)"),
                 {tel, QString::fromLatin1(aviso ? "T" : "F"), QString::fromLatin1(info ? "T" : "F"), grupo, tipoInfo});
    }
    QStringList Cola()
    {
        return Filas(QStringLiteral("select type, coalesce(tel, ''), coalesce(email, ''), message from br_queue order by id"));
    }
    QStringList Eventos()
    {
        return Filas(QStringLiteral("select client, service, tel, event, terminal from br_events where type = -3 order by id"));
    }
    decltype(central::instalacion) instalacionAntes_;
};

TEST_P(ColaTerminalMensajes, FinDeAlertaALosGruposAvisadosYAlResponsable)
{
    Ajustar([](AjustesCentral& a) {
        a.movil_alertas = QStringLiteral("+34699000999");
        a.nomovil_nc = false;
    });
    TModem& m = Listo();
    Servicio(true);
    Telefono(QStringLiteral("600000001"), true, 1);
    Telefono(QStringLiteral("jefe@ejemplo.es"), true, 1);
    Telefono(QStringLiteral("600000002"), true, 2);
    Telefono(QStringLiteral("600000003"), false, 1);
    EnHiloTerminal(m, [](TModem& t) {
        t.EnviarAvisoFinAlerta(1, QStringLiteral("Fin de alerta"), 1);
        return QVariant();
    });
    EXPECT_EQ(Cola(), (QStringList{QStringLiteral("0|600000001||Fin de alerta"), QStringLiteral("4||jefe@ejemplo.es|Fin de alerta"),
                                   QStringLiteral("0|+34699000999||Fin de alerta")}));
    const QString prefijo = QStringLiteral("7|1|");
    EXPECT_EQ(Eventos(),
              (QStringList{prefijo + QStringLiteral("600000001|Notificado fin de alerta de servicio Ronda en Almacenes Sur a 600000001|") + kSIMCola,
                           prefijo + QStringLiteral("jefe@ejemplo.es|Notificado fin de alerta de servicio Ronda en Almacenes Sur a jefe@ejemplo.es|") + kSIMCola,
                           prefijo + QStringLiteral("+34699000999|Notificado fin de alerta de servicio Ronda en Almacenes Sur a Responsable de alertas|") + kSIMCola}));

    // The responsible person among the phones gets one message, not two.
    Ejecutar(db(), QStringLiteral("delete from br_queue"));
    Telefono(QStringLiteral("+34699000999"), true, 1);
    EnHiloTerminal(m, [](TModem& t) {
        t.EnviarAvisoFinAlerta(1, QStringLiteral("Otra"), 0);
        return QVariant();
    });
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where tel = '+34699000999'")), 1);
    // Every group this time (no limit): four phones, four messages.
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue")), 4);
}

TEST_P(ColaTerminalMensajes, InformacionSegunElContacto)
{
    TModem& m = Listo();
    Servicio(false);
    Telefono(QStringLiteral("600000001"), false, 0, true, 1);   // first contact
    Telefono(QStringLiteral("600000002"), false, 0, true, 2);   // later contacts
    Telefono(QStringLiteral("600000003"), false, 0, true, 3);   // both
    Telefono(QStringLiteral("600000010-600000019"), false, 0, true, 3);   // a range: never
    Telefono(QStringLiteral("info@ejemplo.es"), false, 0, true, 1);
    EnHiloTerminal(m, [](TModem& t) {
        t.EnviarAvisoInfo(1, QStringLiteral("Primero"), true);
        t.EnviarAvisoInfo(1, QStringLiteral("Siguiente"), false);
        return QVariant();
    });
    QStringList cola = Cola();
    cola.sort();
    EXPECT_EQ(cola, (QStringList{QStringLiteral("0|600000001||Primero"), QStringLiteral("0|600000002||Siguiente"),
                                 QStringLiteral("0|600000003||Primero"), QStringLiteral("0|600000003||Siguiente"),
                                 QStringLiteral("4||info@ejemplo.es|Primero")}));
}

INSTANTIATE_TEST_SUITE_P(Clases, ColaTerminalMensajes, ::testing::Values(quorvex::M, quorvex::S),
                         [](const ::testing::TestParamInfo<quorvex::Clase>& i) {
                             return std::string(i.param == quorvex::S ? "Korsec" : "Kormant");
                         });

}  // namespace prueba
