// The data link's maintenance messages: one loss and one recovery per
// outage however it flickers, a loss less than a minute after a recovery
// waits for that minute and is dropped if the link is back by then. The
// store keeps a loss from the moment it is decided until its recovery is
// handed over, and belongs to its database: a crash at any point gets the
// loss and its recovery to their phones once, by the next start on that
// database and never by another's; both carry the alert's head whichever
// way they leave, the daily SMS limit holds them alike, and the recovery
// has its event row.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/avisos_enlace.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

namespace central {

namespace {

const QDateTime kHora0(QDate(2026, 3, 29), QTime(1, 59, 50));

// One step of a link's story: at `s` seconds, the link is lost ('P'),
// answers again ('R') or a tick looks with the connection made ('C') or
// the link still down ('D').
struct Paso {
    int s;
    char que;
};

// What the messages would be for a story, as "P hh:mm:ss" / "R hh:mm:ss",
// each told as the window's worker tells it.
QStringList Contar(QSqlDatabase db, const QList<Paso>& pasos)
{
    AvisosEnlace avisos;
    QStringList r;
    bool conectado = true;
    for (const Paso& p : pasos) {
        const qint64 ms = p.s * 1000LL;
        switch (p.que) {
        case 'P':
            avisos.Perdida(kHora0.addSecs(p.s), ms);
            conectado = false;
            break;
        case 'R':
            avisos.Recuperada(ms);
            conectado = true;
            break;
        case 'C':
        case 'D':
            break;
        }
        // As the window does: the loss is looked at when found, the
        // recovery on the tick that has the connection again.
        if (p.que == 'R')
            continue;
        for (const AvisosEnlace::Aviso& a : avisos.ParaContar(conectado && p.que != 'D', ms)) {
            r << (a.recuperacion ? QStringLiteral("R ") : QStringLiteral("P ")) + a.texto.right(8);
            ContarAvisoEnlace(db, a, conectado && p.que != 'D');
        }
    }
    return r;
}

QStringList Filas(QSqlDatabase db, const QString& sql)
{
    QStringList r;
    QSqlQuery q = Ejecutar(db, sql);
    while (Siguiente(q)) {
        QStringList c;
        for (int i = 0; i < q.record().count(); ++i)
            c << TextoBD(q.value(i));
        r << c.join(QLatin1Char('|'));
    }
    return r;
}
QStringList Cola(QSqlDatabase db) { return Filas(db, QStringLiteral("select tel, message from br_queue order by id")); }
int Recuperaciones(QSqlDatabase db)
{
    return ValorUnico(db, QStringLiteral("select count(*) from br_events where type = -1 and event starting with 'Recuperada'")).toInt();
}

const QString kCabeza = QStringLiteral("Alerta de mantenimiento. ");
const QString kTextoPerdida = QStringLiteral("La conexíon de datos se perdió a las ");
const QString kTextoRecuperada = QStringLiteral("Recuperada la conexíon de datos que se perdió a las ");

class AvisosDelEnlace : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        VaciarAlmacenLocal();
        // As the program's start does, from its connection string.
        FijarBaseDatosAlmacen(ruta_);
        SalidasAlertaMantenimiento() = {};
        limite_sms_alcanzado = false;
        Movil(QStringLiteral("600000001"));
    }
    void TearDown() override
    {
        SalidasAlertaMantenimiento() = {};
        VaciarAlmacenLocal();
        FijarBaseDatosAlmacen({});
        if (QSqlDatabase::contains(QStringLiteral("parada")))
            QSqlDatabase::removeDatabase(QStringLiteral("parada"));
        ajustes_central = {};
        PublicarAjustes();
        ConBaseDatos::TearDown();
    }
    // A connection to this database whose server has stopped: known by its
    // connection string, not open.
    QSqlDatabase Parada() const { return QSqlDatabase::cloneDatabase(db(), QStringLiteral("parada")); }
    static void Movil(const QString& tel)
    {
        ajustes_central = {};
        ajustes_central.mant_movil = tel;
        PublicarAjustes();
    }
    // A crash of this run now: its store's files become those of a run that
    // is gone (its lock file free), and the process forgets what it held,
    // as a new process would.
    static void Caer()
    {
        static qint64 ida = EjecucionActual() ^ 0x5c0000;
        ++ida;
        const QString carpeta = dir_temp.endsWith(QLatin1Char('/')) ? dir_temp : dir_temp + QLatin1Char('/');
        QString base;
        for (const QString& sufijo : {QStringLiteral(".json"), QStringLiteral(".copia.json")}) {
            QFile f(carpeta + QStringLiteral("korcentral_retenidos_%1%2").arg(EjecucionActual()).arg(sufijo));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            base = o.value(QStringLiteral("base")).toString();
            o.insert(QStringLiteral("ejecucion"), QString::number(ida));
            QFile d(carpeta + QStringLiteral("korcentral_retenidos_%1%2").arg(ida).arg(sufijo));
            ASSERT_TRUE(d.open(QIODevice::WriteOnly));
            d.write(QJsonDocument(o).toJson());
        }
        QFile cerrojo(carpeta + QStringLiteral("korcentral_ejecucion_%1.lock").arg(ida));
        ASSERT_TRUE(cerrojo.open(QIODevice::WriteOnly));
        cerrojo.write(base.toUtf8() + '\n');
        cerrojo.close();
        VaciarAlmacenLocal();
    }
    // A start that finds the database: what gone runs kept, then the
    // link's messages.
    static void Arrancar(QSqlDatabase db)
    {
        ReHabitilaAvisosCola(db);
        AvisosEnlace avisos;
        avisos.Arrancar();
        for (const AvisosEnlace::Aviso& a : avisos.ParaContar(true, 0))
            ContarAvisoEnlace(db, a, true);
        EncolarSMSRetenidos(db, true);
    }
};

TEST_F(AvisosDelEnlace, UnaPerdidaYUnaRecuperacionPorCorte)
{
    Movil({});
    const struct {
        const char* nombre;
        QList<Paso> pasos;
        QStringList avisos;
    } casos[] = {
        {"un corte", {{0, 'P'}, {10, 'D'}, {20, 'R'}, {21, 'C'}}, {"P 01:59:50", "R 01:59:50"}},
        // 12 s parado, 1 s en marcha, 12 s parado: the second loss comes
        // within the minute after the recovery, and the link is back before
        // that minute ends.
        {"parpadeo", {{0, 'P'}, {12, 'R'}, {12, 'C'}, {13, 'P'}, {14, 'D'}, {25, 'R'}, {26, 'C'}, {80, 'C'}},
         {"P 01:59:50", "R 01:59:50"}},
        // The link was lost again before the recovery could be told: the
        // same outage goes on.
        {"perdida antes de contar la recuperación", {{0, 'P'}, {12, 'R'}, {13, 'P'}, {25, 'R'}, {26, 'C'}},
         {"P 01:59:50", "R 01:59:50"}},
        // Still lost when the minute ends: told then, with its own time.
        {"segundo corte largo", {{0, 'P'}, {12, 'R'}, {12, 'C'}, {30, 'P'}, {60, 'D'}, {72, 'D'}, {90, 'R'}, {91, 'C'}},
         {"P 01:59:50", "R 01:59:50", "P 02:00:20", "R 02:00:20"}},
        {"otro corte pasado el minuto", {{0, 'P'}, {5, 'R'}, {5, 'C'}, {70, 'P'}, {71, 'D'}, {80, 'R'}, {80, 'C'}},
         {"P 01:59:50", "R 01:59:50", "P 02:01:00", "R 02:01:00"}},
    };
    for (const auto& c : casos) {
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        EXPECT_EQ(Contar(db(), c.pasos), c.avisos) << c.nombre;
        EXPECT_TRUE(PerdidaEnlaceAnotada().isEmpty()) << c.nombre;
        // Each recovery with its event row.
        EXPECT_EQ(Recuperaciones(db()), c.avisos.size() / 2) << c.nombre;
    }
}

// A crash at each point of an outage's story (the loss decided, told, its
// recovery decided, handed to a store whose queue refuses it, told while the
// server stops again): the next start gets the loss and the recovery to the
// phone once each, in order, never the recovery alone, and the recovery's
// event row once.
TEST_F(AvisosDelEnlace, UnaCaidaEnCualquierPuntoNoPierdeNiRepiteAvisos)
{
    enum Punto { PerdidaDecidida, PerdidaContada, RecuperacionDecidida, RecuperacionRetenida, ServidorParado };
    const struct {
        const char* nombre;
        Punto caida;
    } casos[] = {
        {"decidida la pérdida, sin contarla", PerdidaDecidida},
        {"contada la pérdida", PerdidaContada},
        {"decidida la recuperación, sin contarla", RecuperacionDecidida},
        {"recuperación retenida: la cola no la acepta", RecuperacionRetenida},
        {"recuperación contada con el servidor parado otra vez", ServidorParado},
    };
    QSqlDatabase parada = Parada();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        const auto historia = [&] {
            AvisosEnlace avisos(0);
            avisos.Perdida(kHora0, 0);
            const QList<AvisosEnlace::Aviso> perdida = avisos.ParaContar(false, 0);
            ASSERT_EQ(perdida.size(), 1);
            if (c.caida == PerdidaDecidida)
                return;
            ContarAvisoEnlace(db(), perdida[0], false);
            if (c.caida == PerdidaContada)
                return;
            avisos.Recuperada(1000);
            const QList<AvisosEnlace::Aviso> recuperacion = avisos.ParaContar(true, 1000);
            ASSERT_EQ(recuperacion.size(), 1);
            if (c.caida == RecuperacionDecidida)
                return;
            if (c.caida == RecuperacionRetenida) {
                Ejecutar(db(), QStringLiteral("alter table br_queue add constraint ck_prueba_caida check (message not starting with "
                                              "'Alerta de mantenimiento. Recuperada')"));
                ContarAvisoEnlace(db(), recuperacion[0], true);
                Ejecutar(db(), QStringLiteral("alter table br_queue drop constraint ck_prueba_caida"));
            } else {
                ContarAvisoEnlace(parada, recuperacion[0], false);
            }
            EXPECT_EQ(SMSRetenidos(), 1);
        };
        historia();
        Caer();
        Arrancar(db());
        const QString hora = kHora0.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        EXPECT_EQ(Cola(db()), (QStringList{QStringLiteral("600000001|") + kCabeza + kTextoPerdida + hora,
                                           QStringLiteral("600000001|") + kCabeza + kTextoRecuperada + hora}));
        EXPECT_EQ(Recuperaciones(db()), 1);
        EXPECT_EQ(AvisosRetenidos(), 0);
        EXPECT_TRUE(PerdidaEnlaceAnotada().isEmpty());
        // Nothing is left for another start.
        Caer();
        Arrancar(db());
        EXPECT_EQ(Cola(db()).size(), 2);
        EXPECT_EQ(Recuperaciones(db()), 1);
    }
}

// Every maintenance SMS of the link carries the alert's head whichever way
// it leaves: at once, queued with no terminal free, held while the server is
// stopped (and queued later). The daily limit, reached by the database's
// counter before the console's flag knows it, holds the loss and its
// recovery alike: both queued, none offered at once to a terminal that would
// refuse it.
TEST_F(AvisosDelEnlace, CabeceraEnCadaCaminoYElLimiteDiarioPorIgual)
{
    struct Caso {
        const char* nombre;
        bool terminalLibre;
        bool limite;
        bool servidorParado;
        QStringList alMomento;   // texts offered to a terminal
    };
    const QString hora = kHora0.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    const QString perdida = kCabeza + kTextoPerdida + hora;
    const QString recuperada = kCabeza + kTextoRecuperada + hora;
    const Caso casos[] = {
        {"al momento", true, false, false, {perdida, recuperada}},
        {"en cola sin terminal libre", false, false, false, {}},
        {"con el límite diario alcanzado", true, true, false, {}},
        {"retenidos con el servidor parado", false, false, true, {}},
    };
    QSqlDatabase parada = Parada();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        Ejecutar(db(), QStringLiteral("delete from br_queue"));
        Ejecutar(db(), QStringLiteral("delete from br_events"));
        Ejecutar(db(), QStringLiteral("update br_status set smsno = ?, smsdate = current_date"), {c.limite ? 150 : 0});
        QStringList alMomento, textosCola;
        SalidasAlertaMantenimiento().smsInmediato = [&](const QString& tel, const QString& texto, const QString& textoCola) {
            if (!c.terminalLibre)
                return false;
            EXPECT_EQ(tel, QStringLiteral("600000001"));
            alMomento << texto;
            textosCola << textoCola;
            return true;
        };
        QSqlDatabase enlace = c.servidorParado ? parada : db();
        AvisosEnlace avisos(0);
        avisos.Perdida(kHora0, 0);
        for (const AvisosEnlace::Aviso& a : avisos.ParaContar(false, 0))
            ContarAvisoEnlace(enlace, a, !c.servidorParado);
        avisos.Recuperada(1000);
        for (const AvisosEnlace::Aviso& a : avisos.ParaContar(true, 1000))
            ContarAvisoEnlace(enlace, a, !c.servidorParado);
        if (c.servidorParado) {
            for (const SMSRetenido& r : ListaSMSRetenidos())
                EXPECT_TRUE(r.texto.startsWith(kCabeza)) << r.texto.toStdString();
            EXPECT_TRUE(Cola(db()).isEmpty());
            EncolarSMSRetenidos(db(), true);
        }
        EXPECT_EQ(alMomento, c.alMomento);
        // What a terminal would queue or hold in its place is the same SMS.
        EXPECT_EQ(textosCola, c.alMomento);
        const QStringList esperada = c.alMomento.isEmpty()
                                         ? QStringList{QStringLiteral("600000001|") + perdida, QStringLiteral("600000001|") + recuperada}
                                         : QStringList{};
        EXPECT_EQ(Cola(db()), esperada);
        EXPECT_EQ(Recuperaciones(db()), 1);
        EXPECT_EQ(AvisosRetenidos(), 0);
    }
    SalidasAlertaMantenimiento() = {};
}

// Two databases served from one program folder (two desks started from one
// bin/): desk X is killed during its outage with its loss SMS held. Desk Y's
// start, on its own database from the same folder, takes nothing of it:
// no SMS, no recovery to Y's phone, X's store left whole. X's next start
// gets the loss and its recovery to X's phone once.
TEST_F(AvisosDelEnlace, DosBasesDesdeUnaCarpetaGuardaCadaUnaLoSuyo)
{
    const QString rutaX = tmp_.path() + QStringLiteral("/otra.fdb");
    prueba::CopiarBaseDatos(rutaX);
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    entorno.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    entorno.insert(QStringLiteral("KOR_ENLACE_BD"), rutaX);
    entorno.insert(QStringLiteral("KOR_ENLACE_TEMP"), dir_temp);
    hijo.setProcessEnvironment(entorno);
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=AvisosDelEnlaceHijo.DISABLED_RetieneLaPerdidaYEspera"),
                QStringLiteral("--gtest_also_run_disabled_tests")});
    QString salida;
    EXPECT_TRUE(prueba::EsperarCondicion(
        [&] {
            hijo.waitForReadyRead(50);
            salida += QString::fromUtf8(hijo.readAll());
            return salida.contains(QStringLiteral("perdida ")) || hijo.state() == QProcess::NotRunning;
        },
        120000));
    if (!salida.contains(QStringLiteral("perdida "))) {
        hijo.kill();
        hijo.waitForFinished(20000);
        FAIL() << salida.toStdString();
    }
    const QString hora = salida.section(QStringLiteral("perdida "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    hijo.kill();
    ASSERT_TRUE(hijo.waitForFinished(20000));
    const QStringList almacenX = QDir(dir_temp).entryList({QStringLiteral("korcentral_*")}, QDir::Files);
    ASSERT_FALSE(almacenX.isEmpty());

    // Y's start, with its own maintenance mobile.
    Movil(QStringLiteral("600000001"));
    Arrancar(db());
    EXPECT_TRUE(Cola(db()).isEmpty());
    EXPECT_EQ(Recuperaciones(db()), 0);
    EXPECT_TRUE(PerdidaEnlaceAnotada().isEmpty());
    EXPECT_EQ(AvisosRetenidos(), 0);
    for (const QString& f : almacenX)
        EXPECT_TRUE(QFile::exists(QDir(dir_temp).filePath(f))) << f.toStdString();
    TerminarEjecucion(db());

    // X's next start (a new process: it holds nothing of Y's run).
    VaciarAlmacenLocal();
    FijarBaseDatosAlmacen(rutaX);
    Movil(QStringLiteral("600000009"));
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("x"), rutaX, error)) << error.toStdString();
    {
        QSqlDatabase x = QSqlDatabase::database(QStringLiteral("x"), false);
        Arrancar(x);
        EXPECT_EQ(Cola(x), (QStringList{QStringLiteral("600000009|") + kCabeza + kTextoPerdida + hora,
                                        QStringLiteral("600000009|") + kCabeza + kTextoRecuperada + hora}));
        EXPECT_EQ(Recuperaciones(x), 1);
        // A later start tells nothing more.
        Arrancar(x);
        EXPECT_EQ(Cola(x).size(), 2);
        EXPECT_EQ(Recuperaciones(x), 1);
        TerminarEjecucion(x);
    }
    prueba::CerrarConexiones({QStringLiteral("x")});
    EXPECT_TRUE(Cola(db()).isEmpty());
    EXPECT_TRUE(QDir(dir_temp).entryList({QStringLiteral("korcentral_retenidos_*")}, QDir::Files).isEmpty());
}

// The watch of the service-control cycle, observed every 2 s as the
// window's timer does, with a threshold of 60 s. Each case is the thread's
// story: whether the window holds the link for alive, when the thread
// started and its complete cycles (end, duration), all in seconds; and what
// the telling of each stall found (the link answered, or not).
TEST(VigiaDelCiclo, UnAvisoPorDetencionYUnoPorSuVuelta)
{
    struct Completo {
        int fin;
        int duracion;
    };
    struct Caso {
        const char* nombre;
        int hasta;
        QList<Completo> completos;
        std::function<bool(int)> vigilado;   // unset: always
        std::function<int(int)> inicio;      // unset: 0
        QList<bool> contestan;               // the telling of each stall in turn; past the list: it answers
        QStringList avisos;
    };
    QList<Completo> aSuRitmo;
    for (int t = 12; t <= 300; t += 12)
        aSuRitmo << Completo{t, 2};
    QList<Completo> justoPasado;
    for (int t = 75; t <= 400; t += 75)
        justoPasado << Completo{t, 65};
    const Caso casos[] = {
        {"ciclos a su ritmo", 300, aSuRitmo, {}, {}, {}, {}},
        {"un enlace lento detiene los ciclos y vuelven", 260, {{10, 2}, {200, 150}, {215, 3}}, {}, {}, {}, {"D 72 10", "R 216 10"}},
        // Each cycle completes a little past the threshold: one stall, ended
        // only by a cycle at its pace.
        {"cada ciclo apenas pasa el umbral", 460, justoPasado + QList<Completo>{{420, 3}}, {}, {}, {}, {"D 62 0", "R 420 0"}},
        {"sin vigilar no se decide", 300, {}, [](int t) { return t >= 200; }, [](int t) { return t >= 200 ? 200 : 0; }, {},
         {"D 262 200"}},
        // The link did not answer when the stall was told: a loss, told as
        // such; the watch decides again a little later.
        {"el enlace no contesta al contarlo", 90, {}, {}, {}, {false, false}, {"D 62 0 no", "D 72 0 no", "D 82 0"}},
        // Lost while stopped: the thread that starts again after the
        // recovery ends the stall only with a complete cycle of its own.
        {"hilo nuevo tras una pérdida", 160, {{130, 3}}, [](int t) { return t < 70 || t >= 100; },
         [](int t) { return t >= 100 ? 100 : 0; }, {}, {"D 62 0", "R 130 0"}},
    };
    for (const Caso& c : casos) {
        VigiaCiclo vigia;
        QStringList avisos;
        int contados = 0;
        for (int t = 0; t <= c.hasta; t += 2) {
            MarcaCiclos m;
            m.inicioMs = (c.inicio ? c.inicio(t) : 0) * 1000LL;
            for (const Completo& k : c.completos)
                if (k.fin <= t) {
                    m.completoMs = k.fin * 1000LL;
                    m.duracionMs = k.duracion * 1000LL;
                }
            const bool vigilado = !c.vigilado || c.vigilado(t);
            switch (vigia.Observar(vigilado, m, t * 1000LL, 60000)) {
            case VigiaCiclo::Novedad::Ninguna: break;
            case VigiaCiclo::Novedad::Detenido: {
                EXPECT_TRUE(vigia.Detenido());
                const bool contesta = contados < c.contestan.size() ? c.contestan[contados] : true;
                ++contados;
                avisos << QStringLiteral("D %1 %2%3").arg(t).arg(vigia.DesdeMs() / 1000).arg(contesta ? "" : " no");
                vigia.Contado(contesta);
                EXPECT_EQ(vigia.DetenidoContado(), contesta);
                break;
            }
            case VigiaCiclo::Novedad::Reanudado:
                avisos << QStringLiteral("R %1 %2").arg(t).arg(vigia.DesdeMs() / 1000);
                EXPECT_FALSE(vigia.Detenido());
                break;
            }
        }
        EXPECT_EQ(avisos, c.avisos) << c.nombre;
    }
}

TEST(VigiaDelCiclo, UmbralDeTresPeriodosConUnMinutoComoMenos)
{
    const struct {
        qint64 periodo;
        qint64 umbral;
    } casos[] = {{0, 60000}, {10, 60000}, {20, 60000}, {60, 180000}, {300, 900000}};
    for (const auto& c : casos)
        EXPECT_EQ(UmbralCicloDetenidoMs(c.periodo), c.umbral) << c.periodo;
}

// A stall is told only over a link that answers: its event (-99), the
// maintenance SMS with the alert's head; its end with event -1 and its own
// SMS. Over a connection whose server is gone nothing is told or held.
TEST_F(AvisosDelEnlace, CicloDetenidoSeCuentaSoloSiElEnlaceContesta)
{
    AvisosEnlace::Aviso detenido;
    detenido.ciclo = true;
    detenido.hora = QStringLiteral("16/12/2026 10:00:00");
    detenido.texto = TextoCicloDetenido(detenido.hora);
    AvisosEnlace::Aviso vuelta = detenido;
    vuelta.recuperacion = true;
    vuelta.texto = TextoCicloReanudado(vuelta.hora);

    EXPECT_FALSE(ContarAvisoEnlace(Parada(), detenido, true));
    EXPECT_TRUE(Cola(db()).isEmpty());
    EXPECT_EQ(SMSRetenidos(), 0);
    EXPECT_TRUE(Filas(db(), QStringLiteral("select type, event from br_events")).isEmpty());

    EXPECT_TRUE(ContarAvisoEnlace(db(), detenido, true));
    EXPECT_TRUE(ContarAvisoEnlace(db(), vuelta, true));
    EXPECT_EQ(Cola(db()), (QStringList{"600000001|" + kCabeza + detenido.texto, "600000001|" + kCabeza + vuelta.texto}));
    EXPECT_EQ(Filas(db(), QStringLiteral("select type, event from br_events order by id")),
              (QStringList{"-99|" + detenido.texto, "-1|" + vuelta.texto}));
    EXPECT_TRUE(detenido.texto.contains(detenido.hora));
    EXPECT_TRUE(PerdidaEnlaceAnotada().isEmpty()) << "a stall is no loss of the link";
}

// The child: desk X, whose server stops before it asked it anything; it
// tells the loss as the window does (no terminal, no queue: the SMS is held)
// and waits to be killed.
TEST(AvisosDelEnlaceHijo, DISABLED_RetieneLaPerdidaYEspera)
{
    const QString ruta = qEnvironmentVariable("KOR_ENLACE_BD");
    if (ruta.isEmpty())
        GTEST_SKIP() << "run by DosBasesDesdeUnaCarpetaGuardaCadaUnaLoSuyo";
    dir_temp = qEnvironmentVariable("KOR_ENLACE_TEMP");
    // The connection string the start took from its data source.
    cadena_conexion = ruta;
    ajustes_central = {};
    ajustes_central.mant_movil = QStringLiteral("600000009");
    PublicarAjustes();
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("hijo"), ruta, error)) << error.toStdString();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("hijo"), false);
    CerrarConexion(db);
    AvisosEnlace avisos;
    const QDateTime hora = QDateTime::currentDateTime();
    avisos.Perdida(hora, 0);
    for (const AvisosEnlace::Aviso& a : avisos.ParaContar(false, 0))
        ContarAvisoEnlace(db, a, false);
    ASSERT_EQ(SMSRetenidos(), 1);
    std::printf("perdida %s\n", qPrintable(hora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    std::fflush(stdout);
    QThread::sleep(180);
    ADD_FAILURE() << "not killed";
}

}  // namespace

}  // namespace central
