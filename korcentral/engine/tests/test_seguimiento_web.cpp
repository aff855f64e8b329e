/*
 * Checks the web tracking client from the inside out: the text cleaner, the state computed from
 * terminals and threads, and the URL are tested as plain functions with no server. The fixture
 * then sends real requests to a local simulator and reads back what it logged. A state is sent
 * through a future that gives the outcome, while events are sent without one, so a test must call
 * EsperarSeguimientoWeb before it reads the log. Settings, options and alert outlets are
 * process-wide, which is why the fixture resets them before and after each test.
 */
#include "korcentral/engine/seguimiento_web.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/gestor_hilos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/consultas_bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_m2m_prueba.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace central {

TEST(SeguimientoWeb, LimpiarTextoSeguimiento)
{
    // Each row is one rule, or several at work together. In the path row ":" becomes ".", "/"
    // becomes "-" and both kinds of brackets vanish, giving "C.-datos-viejo". A "\r\n" pair counts
    // as one break and yields one blank, the same as a lone "\r".
    const struct {
        const char* entrada;
        const char* salida;
    } casos[] = {
        {"  Todo en orden.  ", "Todo en orden"},
        {"Fin..", "Fin."},                                   // only one final point goes
        {"Ruta C:/datos/[viejo] (copia)", "Ruta C.-datos-viejo copia"},
        {"Alerta de mantenimiento: línea 1\r\nlínea 2\rlínea 3", "Alerta de mantenimiento. línea 1 línea 2 línea 3"},
        {"a    b", "a  b"},                                  // one pass over the double blanks
        {"()[]", ""},
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(LimpiarTextoSeguimiento(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.salida)) << c.entrada;
}

TEST(SeguimientoWeb, EstadoDeTerminalesEHilos)
{
    // The expected texts contain formatted times, so both formats are fixed here; otherwise the
    // result would depend on what an earlier test left in these globals.
    formato_fecha = QStringLiteral("dd/MM/yy");
    formato_hora_larga = QStringLiteral("HH:mm:ss");
    // Ages on the monotonic clock; the wall times only reach the text.
    const qint64 ahoraMs = 50'000'000;
    // One minute old, well inside the five-minute limit.
    const qint64 recienteMs = ahoraMs - 60'000;
    // Six minutes old, just past the limit, so a terminal or thread with this age counts as
    // silent.
    const qint64 viejoMs = ahoraMs - 6 * 60'000;
    const QDateTime ahora(QDate(2026, 3, 4), QTime(10, 0));
    // Goes back by the same six minutes as viejoMs, so the stopped threads' messages read
    // 09:54:00.
    const QDateTime viejo = ahora.addSecs(-6 * 60);
    auto terminal = [&](const char* puerto, bool abierto, bool cts, qint64 ultimaMs, bool parando = false) {
        TerminalSeguimiento t;
        t.puerto = QString::fromLatin1(puerto);
        t.abierto = abierto;
        t.cts = cts;
        // A negative value means no activity was ever seen; such a terminal is left out even when
        // it is closed with CTS at 0.
        t.ultimaSerieMs = ultimaMs;
        t.parando = parando;
        return t;
    };
    auto hilo = [&](HiloClase c, qint64 ultimaMs, const QDateTime& ultima) { return HiloSeguimiento{c, ultima, ultimaMs}; };
    struct Caso {
        const char* nombre;
        QList<TerminalSeguimiento> terminales;
        QList<HiloSeguimiento> hilos;
        int flags;
        QString texto;
    };
    // Bit 1 covers the terminals however many faults they have, 2 the service process, 4 HTTP and
    // 16 the reports. A thread whose last cycle is -1 never started and sets nothing, and a silent
    // POP thread adds neither flag nor text, so "hilos detenidos" gives 2 + 4 + 16 = 22. Messages
    // are joined with ". "; those about ports already end in a point, hence the double point after
    // "cerrado".
    const Caso casos[] = {
        {"todo activo", {terminal("COM3", true, true, recienteMs)},
         {hilo(HiloClase::Proceso, recienteMs, ahora), hilo(HiloClase::HTTP, recienteMs, ahora),
          hilo(HiloClase::Email, recienteMs, ahora), hilo(HiloClase::Informes, recienteMs, ahora)},
         0, QStringLiteral("OK")},
        {"puerto cerrado y CTS a 0: un solo flag 1", {terminal("COM3", false, false, recienteMs)}, {}, 1,
         QStringLiteral("El puerto COM3 está cerrado.. El puerto COM3 tiene el CTS a 0.")},
        {"terminal callado", {terminal("COM4", true, true, viejoMs)}, {}, 1,
         QStringLiteral("El puerto COM4 no responde desde hace más de 5 minutos.")},
        {"terminal parando o sin actividad: no cuenta",
         {terminal("COM3", false, false, recienteMs, true), terminal("COM5", false, false, -1)}, {}, 0, QStringLiteral("OK")},
        {"hilo HTTP nunca arrancado: sin flag 4", {}, {hilo(HiloClase::Proceso, recienteMs, ahora)}, 0, QStringLiteral("OK")},
        {"hilos detenidos", {},
         {hilo(HiloClase::Proceso, viejoMs, viejo), hilo(HiloClase::HTTP, viejoMs, viejo), hilo(HiloClase::Email, -1, QDateTime()),
          hilo(HiloClase::Informes, viejoMs, viejo), hilo(HiloClase::POP, viejoMs, viejo)},
         2 | 4 | 16,
         QStringLiteral("El hilo de proceso de servicios parece detenido. El último proceso fue a las 04/03/26 09:54:00. "
                        "El hilo de HTTP parece detenido. El último proceso fue a las 04/03/26 09:54:00. "
                        "El hilo de gestión de informes parece detenido. El último proceso fue a las 04/03/26 09:54:00")},
        // The wall clock set back an hour after the last cycle (its time
        // reads ahead of now) or forward an hour: a thread beating now is
        // alive, and one silent for six minutes is stopped, whatever its
        // wall time says.
        {"reloj atrasado o adelantado: los hilos vivos siguen vivos", {},
         {hilo(HiloClase::Proceso, recienteMs, ahora.addSecs(3600)), hilo(HiloClase::Email, recienteMs, ahora.addSecs(-3600))},
         0, QStringLiteral("OK")},
        {"reloj atrasado: un hilo callado sigue detenido", {}, {hilo(HiloClase::Informes, viejoMs, ahora.addSecs(3000))}, 16,
         QStringLiteral("El hilo de gestión de informes parece detenido. El último proceso fue a las 04/03/26 10:50:00")},
    };
    for (const Caso& c : casos) {
        // Only the monotonic time is passed as "now"; the wall times in the thread entries cannot
        // change which flags are set.
        const EstadoSeguimiento e = CalcularEstadoSeguimiento(c.terminales, c.hilos, ahoraMs);
        EXPECT_EQ(e.flags, c.flags) << c.nombre;
        EXPECT_EQ(e.texto, c.texto) << c.nombre;
    }
}

TEST(SeguimientoWeb, CadaElementoDeLaRutaSeCodificaAparte)
{
    // The placeholder in the host is replaced by the series, and the true argument gives https. In
    // the last element "/" must travel as %2F: left bare, the date 04/03/26 would split into three
    // path elements and the server would see more than four.
    const QByteArray url = UrlSeguimiento(QStringLiteral("{nserie}.seguimiento.ejemplo"), true, QStringLiteral("V123"),
                                          QStringLiteral("KORV"), QStringLiteral("2"),
                                          QStringLiteral("parado a las 04/03/26 09:54:00"));
    EXPECT_EQ(url, QByteArray("https://V123.seguimiento.ejemplo/m2m-server/index.php/brenvia/seguimiento/V123/KORV/2/"
                              "parado%20a%20las%2004%2F03%2F26%2009%3A54%3A00"));
    // A host that already brings its scheme and a final "/" keeps the scheme and gets no second
    // slash.
    EXPECT_TRUE(UrlSeguimiento(QStringLiteral("http://127.0.0.1:8080/"), false, QStringLiteral("V1"), QStringLiteral("K"),
                               QStringLiteral("-1"), QStringLiteral("x"))
                    .startsWith("http://127.0.0.1:8080/m2m-server/"));
}

class SeguimientoSimulador : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // The installation's row holds its code; the requests read it there.
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        const QString ruta = tmp_.path() + QStringLiteral("/korsec.fdb");
        // Every test works on its own copy, because some of them rewrite the installation's code.
        prueba::CopiarBaseDatos(ruta, quorvex::S);
        EstablecerCredenciales({});
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta, error)) << error.toStdString();
        GrabarCodigoInstalacion(ConexionPrincipal(), QStringLiteral("KORV"));
        carpeta_ = tmp_.path() + QStringLiteral("/servidor");
        sim_ = std::make_unique<prueba::SimuladorM2M>(carpeta_);
        // The server address below is built from this port, so without one the test stops here.
        ASSERT_GT(sim_->puerto(), 0);
        instalacion = TKorvanel{};
        instalacion.nserie = QStringLiteral("V123");
        formato_fecha = QStringLiteral("dd/MM/yy");
        formato_hora_larga = QStringLiteral("HH:mm:ss");
        ajustes_central = {};
        ajustes_central.monitorweb = true;
        // Assigning to ajustes_central is not enough on its own; every change to it in these tests
        // is followed by this call.
        PublicarAjustes();
        SalidasAlertaMantenimiento() = {};
        OpcionesSeguimientoWeb() = {};
        OpcionesSeguimientoWeb().servidor = QStringLiteral("127.0.0.1:%1").arg(sim_->puerto());
        // The callback writes into this fixture and may run while the test's own thread reads the
        // list, so both sides take the mutex.
        OpcionesSeguimientoWeb().alerta = [this](const QString& t) {
            QMutexLocker l(&mutex_);
            alertas_ << t;
        };
    }
    void TearDown() override
    {
        // This wait comes first: a request still under way could call the alert callback, which
        // holds a pointer to this fixture, and it needs the simulator and the settings as they
        // were.
        EsperarSeguimientoWeb(10000);
        OpcionesSeguimientoWeb() = {};
        SalidasAlertaMantenimiento() = {};
        ajustes_central = {};
        PublicarAjustes();
        instalacion = TKorvanel{};
        prueba::CerrarConexiones({kConexionPrincipal});
    }
    // The tracking requests the simulator received, each as its four elements.
    QList<QStringList> Recibidas() const
    {
        QFile f(carpeta_ + QStringLiteral("/seguimiento.log"));
        QList<QStringList> r;
        // With no log to open the list is empty, so a test that expects no requests passes whether
        // or not the simulator has created the file.
        if (!f.open(QIODevice::ReadOnly))
            return r;
        for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            r << l.split(QLatin1Char('\t'));
        return r;
    }
    QStringList Alertas()
    {
        QMutexLocker l(&mutex_);
        return alertas_;
    }

    QTemporaryDir tmp_;
    QString carpeta_;
    std::unique_ptr<prueba::SimuladorM2M> sim_;
    QMutex mutex_;
    QStringList alertas_;
};

TEST_F(SeguimientoSimulador, ElEstadoLlevaSerieCodigoFlagsYTexto)
{
    EstadoSeguimiento ok;
    ok.texto = QStringLiteral("OK");
    auto f = EnviarEstadoSeguimientoWeb(ConexionPrincipal(), ok);
    // The wait is bounded because get() alone would block for as long as the request hangs. Asking
    // for "ready" also rules out a deferred future, which would only start its work inside get().
    ASSERT_EQ(f.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_TRUE(f.get());

    // A stopped thread: its time keeps its "/" and ":" inside the text element.
    const QDateTime ahora(QDate(2026, 3, 4), QTime(10, 0));
    // The thread last ran at 1,000,000 ms and now is 1,600,000 ms: ten minutes of silence, past
    // the limit, so the email bit 8 is set. The wall time, 600 seconds before 10:00, appears in
    // the text as 09:50:00.
    const EstadoSeguimiento parado =
        CalcularEstadoSeguimiento({}, {{HiloClase::Email, ahora.addSecs(-600), 1'000'000}}, 1'600'000);
    f = EnviarEstadoSeguimientoWeb(ConexionPrincipal(), parado);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_TRUE(f.get());

    const QList<QStringList> r = Recibidas();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r.at(0), (QStringList{"V123", "KORV", "0", "OK"}));
    EXPECT_EQ(r.at(1), (QStringList{"V123", "KORV", "8",
                                    "El hilo de envío de emails parece detenido. El último proceso fue a las 04/03/26 09:50:00"}));
    EXPECT_TRUE(Alertas().isEmpty());

    // Another status code: false, and the developer alert is told.
    sim_->Configurar(QStringLiteral("[seguimiento]\ncodigo = 500\n"));
    f = EnviarEstadoSeguimientoWeb(ConexionPrincipal(), ok);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    EXPECT_FALSE(f.get());
    ASSERT_EQ(Alertas().size(), 1);
    EXPECT_TRUE(Alertas().first().startsWith(QStringLiteral("Error en EnviarEstadoSeguimientoWeb en llamada a TIdHTTP.Get:\r")));
}

TEST_F(SeguimientoSimulador, AlertasDeMantenimientoComoEventos)
{
    // The maintenance alert's outlet, as the main window registers it.
    SalidasAlertaMantenimiento().seguimiento = [](const QString& t) { EnviarEventoSeguimientoWeb(-1, t); };
    // Exercises the cleaner through the whole path: the parentheses and brackets go, the colon
    // becomes a point and the line break one blank, so "Fallo grave. línea 2 sigue" must arrive.
    const QString texto = QStringLiteral("Fallo (grave): línea [2]\r\nsigue");

    // Off: nothing goes out.
    AlertaMantenimiento({}, texto);
    ajustes_central.monitorweb_mant = true;
    PublicarAjustes();
    AlertaMantenimiento({}, texto);
    // A text that cleans to nothing sends nothing.
    EnviarEventoSeguimientoWeb(-2, QStringLiteral(" () "));
    // Exactly one request may be in the log after this wait: neither the alert raised while
    // monitorweb_mant was off nor the text that cleans to nothing leaves a trace.
    ASSERT_TRUE(EsperarSeguimientoWeb(15000));
    EXPECT_EQ(Recibidas(), (QList<QStringList>{{"V123", "KORV", "-1", "Alerta de mantenimiento. Fallo grave. línea 2 sigue"}}));

    // A state with flags raises its own alert when so set, whatever the request gives.
    ajustes_central.monitorweb_alertarmant = true;
    PublicarAjustes();
    sim_->Configurar(QStringLiteral("[seguimiento]\ncodigo = 404\n"));
    EstadoSeguimiento e;
    e.flags = 1;
    e.texto = QStringLiteral("El puerto COM3 está cerrado.");
    EXPECT_FALSE(EnviarEstadoSeguimientoWeb(ConexionPrincipal(), e).get());
    ASSERT_TRUE(EsperarSeguimientoWeb(15000));
    const QList<QStringList> r = Recibidas();
    // One event from the first part, then the state, which is logged although it was answered with
    // 404, then the alert it raised.
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r.at(1).at(2), "1");
    EXPECT_EQ(r.at(2).at(2), "-1");
    // The 1 in the text is the state's flags, not the 404 the server answered, and the final point
    // of the state's text has been dropped.
    EXPECT_EQ(r.at(2).at(3), "Alerta de mantenimiento. Alerta de monitorización remota. Código de respuesta. 1 El puerto COM3 está cerrado");
}

// The code is the installation's own, read from its row: a code changed
// there (as KorMant's settings write it) goes with the next state, and the
// events follow it; without a code nothing goes out.
TEST_F(SeguimientoSimulador, ElCodigoEsElDeLaInstalacion)
{
    EstadoSeguimiento ok;
    ok.texto = QStringLiteral("OK");
    Transaccion t(ConexionPrincipal());
    // Written with plain SQL instead of GrabarCodigoInstalacion, so the new code can only reach
    // the request by being read from the row.
    Ejecutar(ConexionPrincipal(), QStringLiteral("update configqx set codinst = 'MADR1'"));
    t.confirmar();
    // Taking the result here finishes the state before the event is sent, which makes the order of
    // the two log entries certain.
    EXPECT_TRUE(EnviarEstadoSeguimientoWeb(ConexionPrincipal(), ok).get());
    EnviarEventoSeguimientoWeb(-2, QStringLiteral("Cierre de la aplicación."));
    ASSERT_TRUE(EsperarSeguimientoWeb(15000));
    EXPECT_EQ(Recibidas(), (QList<QStringList>{{"V123", "MADR1", "0", "OK"}, {"V123", "MADR1", "-2", "Cierre de la aplicación"}}));

    GrabarCodigoInstalacion(ConexionPrincipal(), QString());
    // The future is valid and gives false even when there is no code and no request is made.
    EXPECT_FALSE(EnviarEstadoSeguimientoWeb(ConexionPrincipal(), ok).get());
    EnviarEventoSeguimientoWeb(-1, QStringLiteral("Iniciando aplicación"));
    ASSERT_TRUE(EsperarSeguimientoWeb(15000));
    // Still the two earlier requests: neither the state nor the event went out. A missing code is
    // not reported to the developer alert either.
    EXPECT_EQ(Recibidas().size(), 2);
    EXPECT_TRUE(Alertas().isEmpty());
}

}  // namespace central
