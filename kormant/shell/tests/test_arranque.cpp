#include "kormant/shell/arranque.h"
#include "platform/archivo_ini.h"
#include "platform/mensajeria_local.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_x_prueba.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

TEST(LineaComandos, SoloCapturarYElInterruptorDelClienteCuentan)
{
    const struct {
        QStringList args;
        bool captura, exportacion;
    } casos[] = {
        {{}, false, false},
        {{"capturar"}, true, false},
        {{"CAPTURAR", "zumea"}, true, true},
        {{"/capturar", "otro", "ZUMEA2"}, false, false},
    };
    for (const auto& c : casos) {
        modo_captura = false;
        mostrar_exportacion_servicios = false;
        LeerLineaComandos(c.args);
        EXPECT_EQ(modo_captura, c.captura) << c.args.join(' ').toStdString();
        EXPECT_EQ(mostrar_exportacion_servicios, c.exportacion) << c.args.join(' ').toStdString();
    }
}

// KorMant as a real process: it creates its database on first start, and a
// second start hands over to the first and ends.
TEST(KorMantProceso, PrimerArranqueYSegundaCopia)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/datos/kormant.fdb";
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN("KORMANT", ruta);
    const QString programa = prueba::CopiarPrograma(tmp.path(), "kormant");
    ASSERT_TRUE(QFileInfo::exists(programa));
    ASSERT_FALSE(ExisteVentana(kClaseVentanaKorMant)) << "another KorMant runs for this user";

    QProcess primero;
    primero.setProcessChannelMode(QProcess::ForwardedChannels);
    primero.start(programa, {});
    ASSERT_TRUE(primero.waitForStarted());
    // Deadlines a loaded machine keeps: a start there takes tens of seconds.
    constexpr int kPlazo = 300000;
    bool escucha = false;
    prueba::EsperarCondicion(
        [&] {
            escucha = ExisteVentana(kClaseVentanaKorMant) && QFileInfo::exists(ruta);
            return escucha || primero.state() != QProcess::Running;
        },
        kPlazo, 100);
    ASSERT_TRUE(escucha) << "KorMant did not start";
    // Ready once it has connected: the shared capture session is there.
    QStringList filas;
    prueba::EsperarCondicion([&] {
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "ver");
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("select id from caps where id = 0") && Siguiente(q))
                filas << q.value(0).toString();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("ver");
        return !filas.isEmpty();
    }, kPlazo, 100);
    EXPECT_EQ(filas, QStringList{"0"});

    QProcess segundo;
    segundo.start(programa, {});
    ASSERT_TRUE(segundo.waitForFinished(kPlazo));
    EXPECT_EQ(segundo.exitCode(), 0);
    EXPECT_EQ(primero.state(), QProcess::Running);

    primero.terminate();
    if (!primero.waitForFinished(5000)) {
        primero.kill();
        primero.waitForFinished();
    }
}

// A whole start of the real program, to its main window shown and its first
// activation's reads done: no thread fetches a connection whose driver is on
// another (the main connection attaches on the data check's thread while the
// main window, its link watch with it, is built), and none is left in use.
TEST(KorMantProceso, SuArranqueNoTocaLaConexionMientrasEstaEnOtroHilo)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + "/kormant.fdb";
    prueba::CopiarBaseDatos(ruta);
    {
        // An installation in use: no question for its serial number.
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "preparar");
        db.setDatabaseName(ruta);
        db.setUserName("SYSDBA");
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("update configqx set nserie = 'A123'"));
    }
    QSqlDatabase::removeDatabase("preparar");
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN("KORMANT", ruta);
    const QString programa = prueba::CopiarPrograma(tmp.path(), "kormant");

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORMANT_AVISAR_LISTO", "1");   // it ends by itself once started
    env.insert("KOR_PUERTOS_COM", "COM1=/nonexistent/COM1");
    p.setProcessEnvironment(env);
    p.start(programa, {});
    ASSERT_TRUE(p.waitForFinished(300000)) << "KorMant did not end its start";
    const QString salida = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString errores = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << errores.toStdString();
    EXPECT_TRUE(salida.contains("kormant completo")) << salida.toStdString();
    for (const char* aviso : {"does not belong to the calling thread", "still in use"})
        EXPECT_FALSE(errores.contains(QLatin1String(aviso))) << errores.toStdString();
}

namespace {

// Whether a KorMant listens on that display; the test's own DISPLAY stays.
bool arranque_HayKorMantEn(const QString& pantalla)
{
    const QByteArray antes = qgetenv("DISPLAY");
    qputenv("DISPLAY", pantalla.toLocal8Bit());
    const bool hay = ExisteVentana(kClaseVentanaKorMant);
    if (antes.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", antes);
    return hay;
}

// The copy of KorMant the running test starts (its ini file is the test's).
QString arranque_programa;

// A KorMant process on a display of its own (a name only for the offscreen
// platform, a real X server for "xcb").
std::unique_ptr<QProcess> arranque_KorMant(const QString& pantalla, const QString& plataforma = QStringLiteral("offscreen"))
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", pantalla);
    env.insert("QT_QPA_PLATFORM", plataforma);
    prueba::SinBusDeSesion(env);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(arranque_programa, {});
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

// Waits until the program listens on its display and has connected to the
// database (the shared capture session is there).
bool arranque_KorMantListo(QProcess& p, const QString& pantalla, const QString& ruta)
{
    const auto lista = [&] {
        if (!arranque_HayKorMantEn(pantalla) || !QFileInfo::exists(ruta))
            return false;
        bool hay = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "listo");
            db.setDatabaseName(ruta);
            db.setUserName("SYSDBA");
            if (db.open()) {
                QSqlQuery q(db);
                hay = q.exec("select id from caps where id = 0") && Siguiente(q);
            }
        }
        QSqlDatabase::removeDatabase("listo");
        return hay;
    };
    return prueba::EsperarCondicion([&] { return p.state() == QProcess::NotRunning || lista(); }, 120000, 100)
           && p.state() != QProcess::NotRunning;
}

// Sends the signal and waits for the end (a deadline for a loaded machine);
// false, and the process killed, when it did not end.
bool arranque_Terminar(QProcess& p, int senal)
{
    ::kill(static_cast<pid_t>(p.processId()), senal);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return true;
}

QString arranque_RutaIni() { return arranque_programa + ".ini"; }

// What xprop says about the X server `pantalla` (empty when it did not answer).
QString arranque_Xprop(const QString& pantalla, const QStringList& argumentos)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), QStringList{QStringLiteral("-display"), pantalla} + argumentos);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The window manager runs on the display: it has announced itself on the root window.
bool arranque_GestorListo(const QString& pantalla)
{
    return arranque_Xprop(pantalla, {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}).contains(QLatin1String("window id #"));
}

// Every window the manager lists is framed and shown: it has been placed.
bool arranque_VentanasColocadas(const QString& pantalla)
{
    const QString lista = arranque_Xprop(pantalla, {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    const qsizetype almohadilla = lista.indexOf(QLatin1Char('#'));
    if (almohadilla < 0)
        return false;
    const QStringList ids = lista.mid(almohadilla + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString v = arranque_Xprop(pantalla, {QStringLiteral("-id"), id.trimmed(), QStringLiteral("_NET_FRAME_EXTENTS"),
                                                    QStringLiteral("WM_STATE")});
        if (!v.contains(QLatin1String("_NET_FRAME_EXTENTS(CARDINAL) = ")) || !v.contains(QLatin1String("Normal")))
            return false;
    }
    return !ids.isEmpty();
}

}  // namespace

// One copy per user and display: a start on another display runs beside the
// first, one on the same display hands over to it. SIGTERM and SIGINT close
// each copy as "Salir" does, without its question: exit code 0, the
// window's placement and the settings written to the ini.
TEST(KorMantProceso, UnaCopiaPorPantallaYLasSenalesCierranComoSalir)
{
    QTemporaryDir tmp;
    arranque_programa = prueba::CopiarPrograma(tmp.path(), "kormant");
    const QString ruta = tmp.path() + "/datos/kormant.fdb";
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN("KORMANT", ruta);
    {
        ArchivoIni ini(arranque_RutaIni());
        ini.cargar();
        ini.borrarSeccion("FormMain");
        ini.borrarSeccion("Formconfig");
        ASSERT_TRUE(ini.guardar());
    }

    auto primero = arranque_KorMant(":91");
    ASSERT_TRUE(arranque_KorMantListo(*primero, ":91", ruta)) << "KorMant did not start";
    auto otraPantalla = arranque_KorMant(":92");
    ASSERT_TRUE(arranque_KorMantListo(*otraPantalla, ":92", ruta)) << "a copy on another display did not start";

    auto mismaPantalla = arranque_KorMant(":91");
    ASSERT_TRUE(mismaPantalla->waitForFinished(120000));
    EXPECT_EQ(mismaPantalla->exitCode(), 0);
    EXPECT_EQ(primero->state(), QProcess::Running);
    EXPECT_EQ(otraPantalla->state(), QProcess::Running);

    ASSERT_TRUE(arranque_Terminar(*primero, SIGTERM)) << "still running after SIGTERM";
    EXPECT_EQ(primero->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(primero->exitCode(), 0);
    EXPECT_EQ(otraPantalla->state(), QProcess::Running);
    {
        ArchivoIni ini(arranque_RutaIni());
        ASSERT_TRUE(ini.cargar());
        for (const char* seccion : {"FormMain", "Formconfig"})
            EXPECT_TRUE(ini.existeClave(seccion, "Top")) << seccion << " was not saved";
    }

    ASSERT_TRUE(arranque_Terminar(*otraPantalla, SIGINT)) << "still running after SIGINT";
    EXPECT_EQ(otraPantalla->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(otraPantalla->exitCode(), 0);
}

// Under a real X server with a window manager (its frame around the window)
// the main window opens where it closed, run after run; one stored below the
// screen comes back onto it.
TEST(KorMantProceso, VentanaPrincipalNoSeDesplazaConGestorDeVentanas)
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    const QString openbox = QStandardPaths::findExecutable("openbox");
    if (xvfb.isEmpty() || openbox.isEmpty())
        GTEST_SKIP() << "needs Xvfb and openbox";
    QProcess servidorX;
    servidorX.start(xvfb, {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"});
    // The display number, however long a loaded machine takes to start it.
    QDeadlineTimer plazo(120000);
    while (!servidorX.canReadLine() && servidorX.state() != QProcess::NotRunning && !plazo.hasExpired())
        servidorX.waitForReadyRead(1000);
    ASSERT_TRUE(servidorX.canReadLine());
    const QString pantalla = ":" + QString::fromLatin1(servidorX.readLine()).trimmed();
    QProcess gestor;
    QProcessEnvironment envGestor = QProcessEnvironment::systemEnvironment();
    envGestor.insert("DISPLAY", pantalla);
    gestor.setProcessEnvironment(envGestor);
    gestor.start(openbox, {});
    ASSERT_TRUE(gestor.waitForStarted());
    struct Parar {
        QProcess& p;
        ~Parar()
        {
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
            p.waitForFinished();
        }
    } pararGestor{gestor}, pararX{servidorX};
    // A window mapped before the manager runs is framed later, away from its place.
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return arranque_GestorListo(pantalla); }, 120000, 100)) << "the window manager did not start";

    QTemporaryDir tmp;
    arranque_programa = prueba::CopiarPrograma(tmp.path(), "kormant");
    const QString ruta = tmp.path() + "/datos/kormant.fdb";
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path()));
    prueba::EscribirDSN("KORMANT", ruta);
    auto guardar = [](const QRect& r) {
        ArchivoIni ini(arranque_RutaIni());
        ini.cargar();
        ini.escribirEntero("FormMain", "Left", r.x());
        ini.escribirEntero("FormMain", "Top", r.y());
        ini.escribirEntero("FormMain", "Width", r.width());
        ini.escribirEntero("FormMain", "Height", r.height());
        ini.escribir("FormMain", "WindowState", "Normal");
        return ini.guardar();
    };
    auto leida = [] {
        ArchivoIni ini(arranque_RutaIni());
        ini.cargar();
        return QRect(ini.leerEntero("FormMain", "Left"), ini.leerEntero("FormMain", "Top"), ini.leerEntero("FormMain", "Width"),
                     ini.leerEntero("FormMain", "Height"));
    };
    // Empty when the run went well; else the step that failed.
    auto abrirYCerrar = [&]() -> std::string {
        auto p = arranque_KorMant(pantalla, "xcb");
        if (!arranque_KorMantListo(*p, pantalla, ruta))
            return "KorMant did not start";
        if (!prueba::EsperarCondicion([&] { return arranque_VentanasColocadas(pantalla); }, 120000, 100))
            return "its windows were not placed: " + arranque_Xprop(pantalla, {"-root", "_NET_CLIENT_LIST"}).toStdString();
        if (!arranque_Terminar(*p, SIGTERM))
            return "still running after SIGTERM";
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            return "ended with code " + std::to_string(p->exitCode()) + (p->exitStatus() == QProcess::NormalExit ? "" : " (crashed)");
        return {};
    };

    const QRect inicial(60, 80, 1000, 620);
    ASSERT_TRUE(guardar(inicial));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(abrirYCerrar(), "") << "run " << i;
        EXPECT_EQ(leida(), inicial) << "run " << i;
    }

    ASSERT_TRUE(guardar(QRect(200, 700, 1000, 620)));
    ASSERT_EQ(abrirYCerrar(), "");
    const QRect r = leida();
    EXPECT_EQ(r.size(), inicial.size());
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), 767) << "Top " << r.top();
}

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "shared/bd.h"
#include "tests/support/dialogos_guionados.h"

class ArranqueAcceso : public prueba::ConBaseDatos {};

// Access settings that cannot be read must not open the program to everyone.
TEST_F(ArranqueAcceso, DatosDeAccesoIlegiblesDetienenElArranque)
{
    // The start-up makes its folders beside the executable: it runs in a copy
    // of this test program of the test's own.
    if (!prueba::EnCopiaDeLaPrueba()) {
        QString salida;
        EXPECT_TRUE(prueba::RepetirEnCopia(tmp_.path() + "/programa", salida)) << salida.toStdString();
        return;
    }
    {
        Transaccion t(db());
        Ejecutar(db(), "update cacc set onoff = 'T'");
        t.confirmar();
    }
    Ejecutar(db(), "alter table cacc drop padm");
    TAjustesConfig c;
    EXPECT_FALSE(LeerDatosCAcceso(c, db()));

    bool login = false;
    PasosArranque pasos;
    pasos.leerDatosCAcceso = [this] {
        TAjustesConfig a;
        return LeerDatosCAcceso(a, db());
    };
    pasos.solicitarAcceso = [&login] { return login = true; };
    // The interface's probe goes out before the window is built, and a
    // start that ends before the search lets it go.
    QStringList pasosDados;
    pasos.adelantarBusquedaInterfaz = [&pasosDados] { pasosDados << "adelantar"; };
    pasos.crearVentanaPrincipal = [&pasosDados] {
        pasosDados << "ventana";
        return nullptr;
    };
    pasos.buscarInterfaz = [&pasosDados] { pasosDados << "buscar"; };
    pasos.descartarBusquedaInterfaz = [&pasosDados] { pasosDados << "descartar"; };
    EXPECT_EQ(EjecutarKorMant(pasos), 1);
    EXPECT_FALSE(login);
    EXPECT_EQ(pasosDados, QStringList({"adelantar", "ventana", "descartar"}));
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(),
              QStringLiteral("No se han podido leer los datos de control de acceso.\r\rEl programa no puede continuar."));
}

// The start's settings are read on the data check's own attachment, in one
// reader's transaction (read only, read committed), and the check itself
// runs on that attachment, which then becomes the main connection: the
// database sees one attachment at start.
TEST_F(ArranqueAcceso, LosAjustesSeLeenEnUnaLecturaSobreElAdjuntoDeLaComprobacion)
{
    if (!prueba::EnCopiaDeLaPrueba()) {
        QString salida;
        EXPECT_TRUE(prueba::RepetirEnCopia(tmp_.path() + "/programa", salida)) << salida.toStdString();
        return;
    }
    const auto adjunto = [this] { return ValorUnico(db(), "select current_connection from rdb$database").toLongLong(); };
    const qint64 antes = adjunto();
    struct Lectura {
        qint64 adjunto, transaccion;
        QString aislamiento;
        int soloLectura;
    };
    QList<Lectura> lecturas;
    PasosArranque pasos;
    pasos.leerAjustes = [&lecturas](QSqlDatabase c) {
        for (int i = 0; i < 2; ++i) {
            QSqlQuery q = Ejecutar(c, "select current_connection, current_transaction, "
                                      "rdb$get_context('SYSTEM', 'ISOLATION_LEVEL'), t.mon$read_only "
                                      "from mon$transactions t where t.mon$transaction_id = current_transaction");
            ASSERT_TRUE(Siguiente(q));
            lecturas << Lectura{q.value(0).toLongLong(), q.value(1).toLongLong(), TextoBD(q.value(2)), q.value(3).toInt()};
        }
    };
    // The start ends at the login.
    pasos.solicitarAcceso = [] { return false; };
    EXPECT_EQ(EjecutarKorMant(pasos), 0);

    ASSERT_EQ(lecturas.size(), 2);
    EXPECT_EQ(lecturas[0].transaccion, lecturas[1].transaccion) << "one transaction for all the reads";
    EXPECT_EQ(lecturas[0].aislamiento.toStdString(), "READ COMMITTED");
    EXPECT_EQ(lecturas[0].soloLectura, 1);
    EXPECT_EQ(lecturas[0].adjunto, antes + 1) << "the check's attachment is the first of the start";
    EXPECT_EQ(adjunto(), antes + 1) << "the main connection is the check's attachment: the start attaches once";
}
