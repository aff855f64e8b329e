#include "platform/ansi.h"
#include "platform/archivo_ini.h"
#include "platform/carpetas.h"
#include "platform/fuentes_datos.h"
#include "platform/mensajeria_local.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {
QByteArray leerTodo(const QString& ruta)
{
    QFile f(ruta);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
}  // namespace

TEST(ArchivoIni, LeeSinDistinguirMayusculasYConservaElResto)
{
    QTemporaryDir tmp;
    const QString ruta = tmp.path() + QStringLiteral("/a.ini");
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; cabecera\n[Config]\nlabel_idioma_caption=0816\r\n# nota\nruta = /srv/datos\n\n[Otra]\nx=1\n");
    f.close();

    ArchivoIni ini(ruta);
    ASSERT_TRUE(ini.cargar());
    EXPECT_EQ(ini.leer("CONFIG", "Label_Idioma_Caption"), "0816");
    EXPECT_EQ(ini.leer("config", "RUTA"), "/srv/datos");
    EXPECT_EQ(ini.leer("config", "falta", "def"), "def");
    EXPECT_EQ(ini.leerEntero("otra", "x"), 1);
    EXPECT_EQ(ini.secciones(), QStringList({"Config", "Otra"}));

    ini.escribir("config", "nueva", "Panadería Núñez");
    ini.escribir("CONFIG", "ruta", "/otra");
    ini.escribir("Nueva seccion", "k", "v");
    ASSERT_TRUE(ini.guardar());
    const QByteArray texto = leerTodo(ruta);
    EXPECT_TRUE(texto.contains("; cabecera\n[Config]\n"));
    EXPECT_TRUE(texto.contains("# nota\nruta=/otra\nnueva=Panadería Núñez\n\n[Otra]"));

    ArchivoIni otra(ruta);
    ASSERT_TRUE(otra.cargar());
    EXPECT_EQ(otra.leer("config", "nueva"), QStringLiteral("Panadería Núñez"));
    EXPECT_EQ(otra.leer("nueva seccion", "K"), "v");
    // Saving again changes nothing.
    ASSERT_TRUE(otra.guardar());
    EXPECT_EQ(leerTodo(ruta), texto);
}

TEST(ArchivoIni, FicheroQueNoExisteEsUnIniVacio)
{
    QTemporaryDir tmp;
    ArchivoIni ini(tmp.path() + QStringLiteral("/sub/no.ini"));
    EXPECT_TRUE(ini.cargar());
    EXPECT_TRUE(ini.secciones().isEmpty());
    ini.escribirBool("s", "b", true);
    EXPECT_TRUE(ini.guardar());
    EXPECT_TRUE(ini.existe());
}

// A save the disk cuts short (a file size limit, as a full disk would) says
// so and leaves the settings as they were: the whole text is still in the
// file's buffer when it is committed, so the cut comes at its last flush.
// The limit binds only the child process that saves.
TEST(ArchivoIni, GuardadoCortadoPorElDiscoDejaElFicheroComoEstaba)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString ruta = tmp.path() + QStringLiteral("/a.ini");
    const QByteArray antes = "[config]\nruta=/srv/datos\n";
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(antes);
    }
    auto hijo = [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &r);
        ArchivoIni ini(ruta);
        const bool leido = ini.cargar();
        for (int i = 0; i < 100; ++i)
            ini.escribir(QStringLiteral("config"), QStringLiteral("clave%1").arg(i), QString(30, QLatin1Char('x')));
        const bool ok = ini.guardar();
        const bool igual = leerTodo(ruta) == antes;
        const auto restos = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size();
        std::fprintf(stderr, "leido=%d ok=%d igual=%d restos=%d\n", int(leido), int(ok), int(igual), int(restos));
        std::_Exit(leido && !ok && igual && restos == 1 ? 0 : 1);
    };
    EXPECT_EXIT(hijo(), ::testing::ExitedWithCode(0), "leido=1 ok=0 igual=1 restos=1");
    EXPECT_EQ(leerTodo(ruta), antes);
}

TEST(FuentesDatos, SistemaYUsuarioSonAlmacenesDistintos)
{
    QTemporaryDir tmp;
    qputenv("ODBCSYSINI", QFile::encodeName(tmp.path() + "/sys"));
    qputenv("HOME", QFile::encodeName(tmp.path() + "/home"));
    EXPECT_TRUE(ListarFuentesDatos(true).isEmpty());

    ASSERT_TRUE(EscribirFuenteDatos(true, "KORMANT", {{"Driver", "Firebird"}, {"Dbname", "/srv/Datos/Base.fdb"}}));
    ASSERT_TRUE(EscribirFuenteDatos(false, "korsec", {{"Dbname", "servidor/3051:/db/x.fdb"}}));

    EXPECT_EQ(ListarFuentesDatos(true), QStringList({"KORMANT"}));
    EXPECT_EQ(ListarFuentesDatos(false), QStringList({"korsec"}));
    ValoresFuenteDatos v;
    ASSERT_TRUE(LeerFuenteDatos(true, "kormant", v));
    EXPECT_EQ(ValorFuenteDatos(v, "DBNAME"), "/srv/Datos/Base.fdb");
    ValoresFuenteDatos nada;
    EXPECT_FALSE(LeerFuenteDatos(true, "KORSEC", nada));
    EXPECT_FALSE(LeerFuenteDatos(true, "ODBC Data Sources", nada));
    // unixODBC keeps its list of sources in a section of its own.
    EXPECT_TRUE(leerTodo(tmp.path() + "/sys/odbc.ini").contains("[ODBC Data Sources]\nKORMANT=Firebird\n"));
}

TEST(Ansi, Windows1252NoEsLatin1)
{
    const QString texto = QStringLiteral("Peña € “x”");
    const QByteArray b = TextoAnsi(texto);
    EXPECT_EQ(b, QByteArray("Pe\xf1" "a \x80 \x93x\x94"));
    EXPECT_EQ(DesdeAnsi(b), texto);
}

TEST(MensajeriaLocal, UnSegundoProgramaEncuentraAlPrimeroYLeHablando)
{
    const QString clase = QStringLiteral("PRUEBAQX%1").arg(QCoreApplication::applicationPid());
    EXPECT_FALSE(ExisteVentana(clase));
    EXPECT_FALSE(PostarMensajeVentana(clase, MensajesVentana::WM_RESTOREREQUEST));

    ServidorVentana servidor;
    ASSERT_TRUE(servidor.escuchar(clase));
    ServidorVentana segundo;
    EXPECT_FALSE(segundo.escuchar(clase));   // the class is taken while the first lives
    QSignalSpy spy(&servidor, &ServidorVentana::mensajeRecibido);
    EXPECT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_EDITSERVICEREQUEST, 1234, 0));
    ASSERT_TRUE(spy.wait(2000) || spy.count() == 1);
    EXPECT_EQ(spy.at(0).at(0).toUInt(), 0x1401u);
    EXPECT_EQ(spy.at(0).at(1).toLongLong(), 1234);
}

// A slot may run a loop of its own (a modal window) while the sender leaves:
// it runs after the socket's handler has returned, so the socket can go
// meanwhile; the messages that follow still arrive, one by one, in order.
TEST(MensajeriaLocal, UnaVentanaAbiertaPorUnMensajeNoCorreDentroDelSocket)
{
    const QString clase = QStringLiteral("BUCLEQX%1").arg(QCoreApplication::applicationPid());
    ServidorVentana servidor;
    ASSERT_TRUE(servidor.escuchar(clase));
    QList<qint64> recibidos;
    bool socketsIdos = false;
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, &servidor, [&](quint32, qint64 w, qint64) {
        recibidos << w;
        if (w != 1)
            return;
        // The window's loop, until the sender has left and its socket is gone.
        QEventLoop bucle;
        QTimer sondeo;
        QDeadlineTimer fin(10000);
        QObject::connect(&sondeo, &QTimer::timeout, &bucle, [&] {
            socketsIdos = servidor.findChildren<QLocalSocket*>().isEmpty();
            if (socketsIdos || fin.hasExpired())
                bucle.quit();
        });
        sondeo.start(10);
        bucle.exec();
    });
    ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_EDITSERVICEREQUEST, 1));
    ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_RESTOREREQUEST, 2));
    QDeadlineTimer fin(10000);
    while (recibidos.size() < 2 && !fin.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(socketsIdos);
    EXPECT_EQ(recibidos, (QList<qint64>{1, 2}));
}

// The sender has left, and its end has been taken, before the message's
// window opens: its socket still goes while the window's own loop runs, not
// only once the window closes.
TEST(MensajeriaLocal, ElSocketDeUnRemitenteIdoSeVaConLaVentanaAbierta)
{
    const QString clase = QStringLiteral("BUCLEIDO%1").arg(QCoreApplication::applicationPid());
    ServidorVentana servidor;
    ASSERT_TRUE(servidor.escuchar(clase));
    bool recibido = false;
    bool abierta = false;
    bool socketsIdos = false;
    QDeadlineTimer fin(20000);
    const auto terminados = [&] {
        const auto sockets = servidor.findChildren<QLocalSocket*>();
        return std::all_of(sockets.cbegin(), sockets.cend(),
                           [](const QLocalSocket* s) { return s->state() == QLocalSocket::UnconnectedState; });
    };
    // The window opens on a later turn of the main loop than the one that
    // took the sender's end, as a program busy elsewhere would open it.
    std::function<void()> abrir = [&] {
        if (!terminados() && !fin.hasExpired()) {
            QMetaObject::invokeMethod(&servidor, abrir, Qt::QueuedConnection);
            return;
        }
        abierta = true;
        QEventLoop bucle;
        QTimer sondeo;
        QObject::connect(&sondeo, &QTimer::timeout, &bucle, [&] {
            socketsIdos = servidor.findChildren<QLocalSocket*>().isEmpty();
            if (socketsIdos || fin.hasExpired())
                bucle.quit();
            // A window's loop posts events of its own (layout, painting).
            QCoreApplication::postEvent(&bucle, new QEvent(QEvent::User));
        });
        sondeo.start(10);
        bucle.exec();
        recibido = true;
    };
    QObject::connect(&servidor, &ServidorVentana::mensajeRecibido, &servidor, [&](quint32, qint64, qint64) { abrir(); });
    ASSERT_TRUE(PostarMensajeVentana(clase, MensajesVentana::WM_EDITSERVICEREQUEST, 1));
    // The program's main loop around it: a deferred deletion counts the
    // loops it was asked in.
    QEventLoop principal;
    QTimer espera;
    QObject::connect(&espera, &QTimer::timeout, &principal, [&] {
        if (recibido || fin.hasExpired())
            principal.quit();
    });
    espera.start(10);
    principal.exec();
    ASSERT_TRUE(abierta);
    EXPECT_TRUE(socketsIdos) << "the socket stayed while the window was open";
}

// One folder serves every spelling of its name, as on Windows; what is not on
// disk keeps the spelling asked for.
TEST(RutaSinMayusculas, CadaParteComoEstaEnElDisco)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = tmp.path() + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("Help/esp")));
    QFile manual(base + QStringLiteral("Help/esp/Manual Brenvia.pdf"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    const struct {
        const char* relativa;
        const char* esperada;
    } casos[] = {
        {"Help/esp/", "Help/esp/"},
        {"help/esp/", "Help/esp/"},
        {"HELP/ESP", "Help/esp"},
        {"help/esp/manual brenvia.PDF", "Help/esp/Manual Brenvia.pdf"},
        {"help/eng/Brenvia user guide.pdf", "Help/eng/Brenvia user guide.pdf"},   // no such folder: as asked
        {"otra/esp/", "otra/esp/"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(RutaSinDistinguirMayusculas(base, QString::fromUtf8(c.relativa)), base + QString::fromUtf8(c.esperada))
            << c.relativa;
    // The exact spelling wins when two entries differ only in case.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("help/esp")));
    EXPECT_EQ(RutaSinDistinguirMayusculas(base, QStringLiteral("help/esp/")), base + QStringLiteral("help/esp/"));
    EXPECT_EQ(RutaSinDistinguirMayusculas(base, QStringLiteral("Help/esp/")), base + QStringLiteral("Help/esp/"));
    EXPECT_EQ(RutaSinDistinguirMayusculas(base.chopped(1), QStringLiteral("HELP/")), base + QStringLiteral("Help/"));
}
