// The data link's maintenance messages: one loss and one recovery per
// outage however it flickers, a loss less than a minute after a recovery
// waits for that minute and is dropped if the link is back by then, and a
// loss told before a crash gets its recovery from the next start, after the
// loss itself, both with their full texts.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/avisos_enlace.h"
#include "korcentral/core/cola_avisos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <cstdio>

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

// What the messages would be for a story, as "P hh:mm:ss" / "R hh:mm:ss".
QStringList Contar(const QList<Paso>& pasos)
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
        for (const AvisosEnlace::Aviso& a : avisos.ParaContar(conectado && p.que != 'D', ms))
            r << (a.recuperacion ? QStringLiteral("R ") : QStringLiteral("P ")) + a.texto.right(8);
    }
    return r;
}

class AvisosDelEnlace : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        VaciarAlmacenLocal();
    }
    void TearDown() override
    {
        VaciarAlmacenLocal();
        ConBaseDatos::TearDown();
    }
};

TEST_F(AvisosDelEnlace, UnaPerdidaYUnaRecuperacionPorCorte)
{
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
        EXPECT_EQ(Contar(c.pasos), c.avisos) << c.nombre;
        EXPECT_TRUE(PerdidaEnlaceAnotada().isEmpty()) << c.nombre;
    }
}

// The program killed (SIGKILL, a child process) during an outage, after
// telling its loss: that SMS waits in its store, whole; the next start that
// finds the database queues it, then the recovery.
TEST_F(AvisosDelEnlace, MatadoDuranteUnCorteElArranqueCuentaLaRecuperacion)
{
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    entorno.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    entorno.insert(QStringLiteral("KOR_ENLACE_BD"), ruta_);
    entorno.insert(QStringLiteral("KOR_ENLACE_TEMP"), dir_temp);
    hijo.setProcessEnvironment(entorno);
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=AvisosDelEnlaceHijo.DISABLED_CuentaLaPerdidaYEspera"),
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

    // The start.
    ajustes_central = {};
    ajustes_central.mant_movil = QStringLiteral("600000001");
    PublicarAjustes();
    ReHabitilaAvisosCola(db());
    AvisosEnlace avisos;
    avisos.Arrancar();
    for (const AvisosEnlace::Aviso& a : avisos.ParaContar(true, 0))
        AlertaMantenimiento(db(), a.texto);
    QStringList filas;
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select tel, message from br_queue order by id"));
    while (Siguiente(q))
        filas << TextoBD(q.value(0)) + QLatin1Char('|') + TextoBD(q.value(1));
    EXPECT_EQ(filas, (QStringList{QStringLiteral("600000001|Alerta de mantenimiento. La conexíon de datos se perdió a las ") + hora,
                                  QStringLiteral("600000001|Recuperada la conexíon de datos que se perdió a las ") + hora}));
    EXPECT_TRUE(PerdidaEnlaceAnotada().isEmpty());
    // A later start tells nothing more.
    AvisosEnlace otra;
    otra.Arrancar();
    EXPECT_TRUE(otra.ParaContar(true, 0).isEmpty());
    ajustes_central = {};
    PublicarAjustes();
}

// The child: a program with the database that loses it, tells the loss as
// the window does (no terminal, no queue: the SMS is held whole) and waits
// to be killed.
TEST(AvisosDelEnlaceHijo, DISABLED_CuentaLaPerdidaYEspera)
{
    const QString ruta = qEnvironmentVariable("KOR_ENLACE_BD");
    if (ruta.isEmpty())
        GTEST_SKIP() << "run by MatadoDuranteUnCorteElArranqueCuentaLaRecuperacion";
    dir_temp = qEnvironmentVariable("KOR_ENLACE_TEMP");
    ajustes_central = {};
    ajustes_central.mant_movil = QStringLiteral("600000001");
    PublicarAjustes();
    QString error;
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("hijo"), ruta, error)) << error.toStdString();
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("hijo"), false);
    ReHabitilaAvisosCola(db);
    CerrarConexion(db);
    AvisosEnlace avisos;
    const QDateTime hora = QDateTime::currentDateTime();
    avisos.Perdida(hora, 0);
    for (const AvisosEnlace::Aviso& a : avisos.ParaContar(false, 0))
        for (const QString& tel : AlertaMantenimiento(db, a.texto))
            RetenerSMSMantenimiento(db, tel, QStringLiteral("Alerta de mantenimiento. ") + a.texto);
    ASSERT_EQ(SMSRetenidos(), 1);
    std::printf("perdida %s\n", qPrintable(hora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    std::fflush(stdout);
    QThread::sleep(180);
    ADD_FAILURE() << "not killed";
}

}  // namespace

}  // namespace central
