// KorCentral as real processes on a real database, and a second program in
// this test process whose take-control question is scripted.
#include "korcentral/shell/form_main.h"
#include "korcentral/shell/tests/tick_prueba.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/linea_comandos.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "platform/mensajeria_local.h"
#include "platform/nombres_sistema.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_x_prueba.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>


#include <csignal>

#include <gtest/gtest.h>

namespace central {

class ProcesosCentral : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        // Window classes are sockets in the temporary folder: this test's own.
        // The next test's folder is made where this one's was.
        tmpdirAntes_ = qgetenv("TMPDIR");
        const QString sockets = tmp_.path() + "/sockets";
        QDir().mkpath(sockets);
        qputenv("TMPDIR", QFile::encodeName(sockets));
        qputenv("ODBCSYSINI", QFile::encodeName(tmp_.path()));
        EstablecerCredenciales({});
        DialogosGuionados::instancia().limpiar();
    }
    void TearDown() override
    {
        for (QProcess* p : procesos_) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished();
                }
            }
            delete p;
        }
        prueba::CerrarConexiones({QStringLiteral("ver"), kConexionPrincipal});
        if (tmpdirAntes_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdirAntes_);
    }

    QProcess* arrancar(const QString& nombre, const QStringList& args)
    {
        // A name is a program of the build, run from the test's own folder
        // (its ini file, Temp/ and maker folder the test's); a path, a
        // program the test put in place itself. The copy names its maker
        // folder in the environment, which the process then takes.
        const QString programa = nombre.contains(QLatin1Char('/')) ? nombre : prueba::CopiarPrograma(tmp_.path(), nombre);
        auto* p = new QProcess;
        procesos_ << p;
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p->start(programa, args);
        EXPECT_TRUE(p->waitForStarted()) << nombre.toStdString();
        return p;
    }

    QSqlDatabase ver(const QString& ruta)
    {
        if (!QSqlDatabase::contains("ver")) {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "ver");
            db.setDatabaseName(ruta);
            db.setUserName("SYSDBA");
            db.setPassword("plumtrove");
            EXPECT_TRUE(db.open());
        }
        return QSqlDatabase::database("ver");
    }

    int contar(const QString& ruta, const QString& sql)
    {
        const QVariant v = ValorUnico(ver(ruta), sql);
        return v.toInt();
    }

    // Waits until `sql` counts at least `n` rows; false when the process
    // ended first (or after a deadline for a loaded machine).
    bool esperar(QProcess* p, const QString& ruta, const QString& sql, int n)
    {
        bool hay = false;
        prueba::EsperarCondicion([&] { return p->state() != QProcess::Running || (hay = contar(ruta, sql) >= n); }, 120000, 100);
        return hay;
    }

    QStringList titular(const QString& ruta)
    {
        QSqlQuery q = Ejecutar(ver(ruta), "select ctrlcomp, ctrlusr from br_status");
        if (!Siguiente(q))
            return {};
        return {TextoBD(q.value(0)), TextoBD(q.value(1))};
    }

    QTemporaryDir tmp_;
    QList<QProcess*> procesos_;
    QByteArray tmpdirAntes_;
};

const QString kEventosInicio = QStringLiteral("select count(*) from br_events where type = -1 and event = 'Iniciando ...'");

// Started with a database path (whose folders hold "/s" and capitals): it
// connects, takes control, writes its start event; a second start of the same
// edition and mode hands over and ends; a supervisor runs beside it.
TEST_F(ProcesosCentral, OltamarConRutaSegundaCopiaYSupervisor)
{
    const QString carpeta = tmp_.path() + "/srv/Datos";
    QDir().mkpath(carpeta);
    const QString ruta = carpeta + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);

    QProcess* primero = arrancar("korcentral", {"/P=" + ruta});
    ASSERT_TRUE(esperar(primero, ruta, kEventosInicio, 1)) << "KorCentral did not connect";
    EXPECT_EQ(titular(ruta), (QStringList{NombreEquipo().toUpper(), UsuarioSistema().toUpper()}));
    EXPECT_TRUE(ExisteVentana(kClaseOltamar));
    EXPECT_FALSE(ExisteVentana(kClaseOltamarSup));
    EXPECT_FALSE(ExisteVentana(kClaseBrenvia));

    QProcess* segundo = arrancar("oltamar", {"/p=" + ruta});
    ASSERT_TRUE(segundo->waitForFinished(120000));
    EXPECT_EQ(segundo->exitCode(), 0);
    EXPECT_EQ(primero->state(), QProcess::Running);

    QProcess* supervisor = arrancar("korcentral", {"/s", "/P=" + ruta});
    const bool ambos = prueba::EsperarCondicion(
        [&] { return supervisor->state() != QProcess::Running || ExisteVentana(kClaseOltamarSup); }, 120000, 100)
                       && ExisteVentana(kClaseOltamarSup);
    ASSERT_TRUE(ambos) << "the supervisor did not start beside the normal program";
    QThread::msleep(3000);   // its first ticks connect
    EXPECT_EQ(supervisor->state(), QProcess::Running);
    EXPECT_EQ(primero->state(), QProcess::Running);
    // One start event (the second start and the supervisor write none); the
    // controller stays in the row.
    EXPECT_EQ(contar(ruta, kEventosInicio), 1);
    EXPECT_EQ(titular(ruta), (QStringList{NombreEquipo().toUpper(), UsuarioSistema().toUpper()}));
}

// The Brenvia edition by the executable's name, its database from the KORSEC
// data source.
TEST_F(ProcesosCentral, BrenviaPorNombreConFuenteKorsec)
{
    const QString ruta = tmp_.path() + "/central.fdb";
    prueba::CopiarBaseDatos(ruta, quorvex::S);
    prueba::EscribirDSN("KORSEC", ruta);
    QProcess* p = arrancar("brenviacentral", {});
    ASSERT_TRUE(esperar(p, ruta, kEventosInicio, 1)) << "Brenvia did not connect";
    EXPECT_TRUE(ExisteVentana(kClaseBrenvia));
    EXPECT_FALSE(ExisteVentana(kClaseOltamar));
    EXPECT_EQ(titular(ruta), (QStringList{NombreEquipo().toUpper(), UsuarioSistema().toUpper()}));
}

// A host name longer than every column that keeps it: the program stores
// the computer's name cut as a NetBIOS name (15 characters), takes control
// and starts normally.
TEST_F(ProcesosCentral, NombreDeEquipoLargoSeCortaYSeTomaElControl)
{
    const QString largo = QStringLiteral("puesto-de-control-central-de-la-sala-de-operaciones-norte-0001xy");
    ASSERT_EQ(largo.size(), 64);
    const QString ruta = tmp_.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);
    qputenv("KOR_NOMBRE_EQUIPO", largo.toUtf8());
    QProcess* p = arrancar("korcentral", {"/P=" + ruta});
    qunsetenv("KOR_NOMBRE_EQUIPO");
    ASSERT_TRUE(esperar(p, ruta, kEventosInicio, 1)) << "KorCentral did not start its control";
    EXPECT_EQ(titular(ruta), (QStringList{largo.left(15).toUpper(), UsuarioSistema().toUpper()}));
    EXPECT_EQ(contar(ruta, "select count(*) from br_events where type = -99"), 0);
}

// Two KorCentral on one database: the running one controls; the second (this
// process, as another user) is asked, declines and runs as supervisor; when
// it accepts instead, the row names it.
TEST_F(ProcesosCentral, DosProgramasUnoControla)
{
    const QString ruta = tmp_.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);
    QProcess* real = arrancar("korcentral", {"/P=" + ruta});
    ASSERT_TRUE(esperar(real, ruta, kEventosInicio, 1));
    const QStringList primero{NombreEquipo().toUpper(), UsuarioSistema().toUpper()};
    ASSERT_EQ(titular(ruta), primero);

    auto segundoPrograma = [&](int respuesta) {
        modo_supervisor = false;
        instalacion = {};
        instalacion.rutadatos = ruta;
        instalacion.tipodatos = kKormant;
        instalacion.NombrePC = "PUESTO2";
        instalacion.NombreUsuario = "OPERADOR2";
        cadena_conexion.clear();
        ruta_de_fuente = false;
        auto& d = DialogosGuionados::instancia();
        d.limpiar();
        d.guiones << [respuesta](QDialog&) { return respuesta; };
        auto w = std::make_unique<TFormMain>();
        TickCompleto(*w);
        EXPECT_TRUE(w->conectado);
        EXPECT_EQ(d.dialogosEjecutados, QStringList{"DialogoTomarControl"});
        return w;
    };

    {
        auto w = segundoPrograma(RespuestaMensaje::No);
        EXPECT_TRUE(modo_supervisor);
        EXPECT_TRUE(w->panel_superv->isVisibleTo(w.get()));
        EXPECT_EQ(titular(ruta), primero);
        EXPECT_EQ(contar(ruta, kEventosInicio), 1) << "a supervisor writes no start event";
    }
    EXPECT_EQ(titular(ruta), primero) << "a supervisor releases nothing";

    {
        auto w = segundoPrograma(RespuestaMensaje::Si);
        EXPECT_FALSE(modo_supervisor);
        EXPECT_EQ(titular(ruta), (QStringList{"PUESTO2", "OPERADOR2"}));
        EXPECT_EQ(contar(ruta, kEventosInicio), 2);
    }
    // Closing gives the control back.
    EXPECT_EQ(titular(ruta), (QStringList{"", ""}));
    modo_supervisor = false;
}

// A signal ends KorCentral as "Salir" does: the control of the installation
// is given back (the engine's own handlers would have killed the connection
// first), exit code 0, and the next start takes the control instead of
// handing over to a half-dead copy.
TEST_F(ProcesosCentral, SenalTerminaComoSalirYDevuelveElControl)
{
    const QString ruta = tmp_.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);
    const QStringList yo{NombreEquipo().toUpper(), UsuarioSistema().toUpper()};
    // A copy of its own, so that the ini file checked is this test's.
    const QString programa = prueba::CopiarPrograma(tmp_.path(), "korcentral");
    const QString rutaIni = programa + ".ini";

    QProcess* primero = arrancar(programa, {"/P=" + ruta});
    ASSERT_TRUE(esperar(primero, ruta, kEventosInicio, 1)) << "KorCentral did not connect";
    ASSERT_EQ(titular(ruta), yo);
    // A few ticks after the connection, as in real use.
    QThread::msleep(2500);
    ::kill(static_cast<pid_t>(primero->processId()), SIGTERM);
    ASSERT_TRUE(primero->waitForFinished(120000)) << "still running after SIGTERM";
    EXPECT_EQ(primero->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(primero->exitCode(), 0);
    EXPECT_EQ(titular(ruta), (QStringList{"", ""})) << "the control was not given back";
    ArchivoIni ini(rutaIni);
    ASSERT_TRUE(ini.cargar());
    EXPECT_TRUE(ini.existeClave("main", "Top")) << "the placement was not saved";

    QProcess* segundo = arrancar(programa, {"/P=" + ruta});
    ASSERT_TRUE(esperar(segundo, ruta, kEventosInicio, 2)) << "a new start did not take the control";
    EXPECT_EQ(titular(ruta), yo);
    ::kill(static_cast<pid_t>(segundo->processId()), SIGINT);
    ASSERT_TRUE(segundo->waitForFinished(120000)) << "still running after SIGINT";
    EXPECT_EQ(segundo->exitCode(), 0);
    EXPECT_EQ(titular(ruta), (QStringList{"", ""}));
}

// KorCentral on an X display that goes away (the session ends, a remote
// desktop drops), still unconfigured and while its threads cycle: it ends
// with no crash signal and a non-zero code, its threads stopped and the
// control of the installation given back.
TEST_F(ProcesosCentral, PantallaQueDesapareceTerminaSinFallo)
{
    const struct Caso {
        const char* nombre;
        bool configurado;
    } casos[] = {{"sin configurar", false}, {"con los hilos en marcha", true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString carpeta = tmp_.path() + "/" + (c.configurado ? "con" : "sin");
        QDir().mkpath(carpeta + "/salida");
        const QString ruta = carpeta + "/kormant.fdb";
        prueba::CopiarBaseDatos(ruta);
        if (c.configurado) {
            Transaccion t(ver(ruta));
            Ejecutar(ver(ruta), "insert into br_config (one, gsmpath, alrtrcp, mntmob) values (0, ?, '600111222', '600333444')",
                     {carpeta + "/salida"});
            t.confirmar();
        }
        auto x = std::make_unique<prueba::ServidorX>();
        if (x->display().isEmpty())
            GTEST_SKIP() << "Xvfb is not available";
        const QString programa = prueba::CopiarPrograma(carpeta, "korcentral");
        QProcess p;
        p.setProcessEnvironment(x->entorno());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(programa, {"/P=" + ruta});
        ASSERT_TRUE(p.waitForStarted());
        ASSERT_TRUE(esperar(&p, ruta, kEventosInicio, 1)) << "KorCentral did not connect\n" << p.readAll().toStdString();
        ASSERT_EQ(titular(ruta), (QStringList{NombreEquipo().toUpper(), UsuarioSistema().toUpper()}));
        if (c.configurado) {
            ASSERT_TRUE(esperar(&p, ruta, "select count(*) from br_status where lastctrl is not null", 1)) << "no cycle ran";
        }

        x.reset();
        ASSERT_TRUE(p.waitForFinished(120000)) << "still running without its display";
        const QString salida = QString::fromLocal8Bit(p.readAll());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << salida.toStdString();
        EXPECT_NE(p.exitCode(), 0) << salida.toStdString();
        EXPECT_TRUE(salida.contains("sin pantalla")) << salida.toStdString();
        EXPECT_EQ(titular(ruta), (QStringList{"", ""})) << "the control was not given back";
        EXPECT_EQ(contar(ruta, "select count(*) from br_runs"), 0) << "the run did not end";
        prueba::CerrarConexiones({QStringLiteral("ver")});
    }
}

// A signal ends the start at any moment of it, and nothing is connected: at
// once after the program was started, and during the start delay (splash,
// nothing connected yet), where it ends in order at once.
TEST_F(ProcesosCentral, SenalDuranteElRetardoDeArranque)
{
    const QString ruta = tmp_.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);

    // The very first moment (while its libraries load, the signal's default
    // ends it): it ends all the same.
    QProcess* pronto = arrancar(prueba::CopiarPrograma(tmp_.path() + "/pronto", "korcentral"), {"/P=" + ruta, "/W=60"});
    ::kill(static_cast<pid_t>(pronto->processId()), SIGTERM);
    ASSERT_TRUE(pronto->waitForFinished(120000)) << "the start ignored SIGTERM";
    if (pronto->exitStatus() == QProcess::NormalExit) {
        EXPECT_EQ(pronto->exitCode(), 0);
    }
    EXPECT_FALSE(ExisteVentana(kClaseOltamar));

    // The delay: the program listens and has made its folders (Temp/ beside
    // it), and the delay holds the connection off.
    const QString programa = prueba::CopiarPrograma(tmp_.path() + "/retardo", "korcentral");
    QProcess* p = arrancar(programa, {"/P=" + ruta, "/W=60"});
    bool enRetardo = false;
    prueba::EsperarCondicion(
        [&] {
            enRetardo = ExisteVentana(kClaseOltamar) && QFileInfo::exists(QFileInfo(programa).path() + "/Temp");
            return enRetardo || p->state() != QProcess::Running;
        },
        120000, 100);
    ASSERT_TRUE(enRetardo) << "KorCentral did not reach its start delay";
    ::kill(static_cast<pid_t>(p->processId()), SIGHUP);
    ASSERT_TRUE(p->waitForFinished(120000)) << "the start delay ignored SIGHUP";
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_FALSE(ExisteVentana(kClaseOltamar));
    EXPECT_EQ(contar(ruta, kEventosInicio), 0);
    EXPECT_EQ(titular(ruta), (QStringList{"", ""})) << "the control was taken";
}

// KorCentral killed (SIGKILL) between a modem's acceptance of an SMS and the
// deletion of its row, which stays "busy F, sent T": the next start deletes
// it, so that nothing is sent again and the queue empties; a row a terminal
// held unsent is freed for the next terminal.
TEST_F(ProcesosCentral, ArranqueTrasMatarLimpiaLaCola)
{
    const QString ruta = tmp_.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);
    const QString salida = tmp_.path() + "/salida";
    QDir().mkpath(salida);
    const auto sql = [&](const QString& texto, const QVariantList& valores = {}) {
        Transaccion t(ver(ruta));
        Ejecutar(ver(ruta), texto, valores);
        t.confirmar();
    };
    sql("insert into br_config (one, gsmpath, alrtrcp, mntmob) values (0, ?, '600111222', '600333444')", {salida});
    const QString aceptada = "insert into br_queue (service, tel, message, type, busy, sent, attempts) "
                             "values (1, ?, 'Aviso', 0, 'F', 'T', 1)";
    sql(aceptada, {"600000001"});
    const auto colaVacia = [&](QProcess* p) {
        return prueba::EsperarCondicion(
                   [&] { return p->state() != QProcess::Running || contar(ruta, "select count(*) from br_queue where sent = 'T'") == 0; },
                   120000, 100)
            && p->state() == QProcess::Running;
    };

    QProcess* primero = arrancar("korcentral", {"/P=" + ruta});
    ASSERT_TRUE(colaVacia(primero)) << "the accepted SMS stayed queued";
    EXPECT_EQ(contar(ruta, "select count(*) from br_queue"), 0);
    primero->kill();
    ASSERT_TRUE(primero->waitForFinished(30000));

    sql(aceptada, {"600000002"});
    sql("insert into br_queue (service, tel, message, type, busy, terminal, attempts) values (1, '600000003', 'Otro', 0, 'T', 1, 1)");
    QProcess* segundo = arrancar("korcentral", {"/P=" + ruta});
    ASSERT_TRUE(colaVacia(segundo)) << "the accepted SMS stayed queued";
    QSqlQuery q = Ejecutar(ver(ruta), "select tel, busy, terminal, sent from br_queue");
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("600000003"));
    EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("F"));
    EXPECT_TRUE(q.value(2).isNull());
    EXPECT_EQ(TextoBD(q.value(3)), QStringLiteral("F"));
    EXPECT_FALSE(Siguiente(q));
}

}  // namespace central
