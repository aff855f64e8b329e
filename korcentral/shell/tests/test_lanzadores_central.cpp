// KorCentral starting KorGestor: a running KorGestor (a local listener of
// the test under its window class) gets the requests; otherwise a stand-in
// program records the arguments it was started with; with neither, the
// warning names the edition's program.
#include "korcentral/core/globales.h"
#include "korcentral/shell/lanzadores_central.h"
#include "platform/mensajeria_local.h"
#include "shared/estado.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/dialogos_guionados.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace central {

namespace {

struct MensajeRecibidoLanz {
    quint32 mensaje;
    qint64 wparam;
};

}  // namespace

class LanzadoresCentral : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        aplicacion_ = dir_aplicacion;
        fabricante_ = dir_fabricante;
        dir_aplicacion = tmp_.path() + QStringLiteral("/bin/");
        dir_fabricante = tmp_.path() + QStringLiteral("/Korvanel/");
        QDir().mkpath(dir_aplicacion);
        // Our own window space: no real program of the machine answers.
        espacio_ = qgetenv("KORVANEL_ESPACIO_VENTANAS");
        qputenv("KORVANEL_ESPACIO_VENTANAS", QFile::encodeName(QStringLiteral("lanz") + QString::number(QCoreApplication::applicationPid())));
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
        instalacion = {};
        modo_debug = false;
        dir_gestor_desarrollo.clear();
    }
    void TearDown() override
    {
        dir_aplicacion = aplicacion_;
        dir_fabricante = fabricante_;
        qputenv("KORVANEL_ESPACIO_VENTANAS", espacio_);
        instalacion = {};
        modo_debug = false;
        dir_gestor_desarrollo.clear();
        DialogosGuionados::instancia().limpiar();
    }

    QTemporaryDir tmp_;
    QString aplicacion_, fabricante_;
    QByteArray espacio_;
};

// The parameters of each launcher, by edition; any edition other than KORSEC
// is Oltamar.
TEST_F(LanzadoresCentral, ParametrosYProgramaSegunEdicion)
{
    struct Caso {
        QString tipodatos;
        QString ejecutable;
        QString instalado;
        QStringList abrir, editar, buscar;
    };
    const QList<Caso> casos = {
        {kKorsec, "brenviagest", "Quellix/brenviagest", {"/p=KORSEC"}, {"/P=KORSEC", "/ES=125"}, {"/P=KORSEC", "/FC=7"}},
        {kKormant, "oltamargest", "Dornath/oltamargest", {"/p=KORMANT"}, {"/P=KORMANT", "/ES=125"}, {"/P=KORMANT", "/FC=7"}},
        {"", "oltamargest", "Dornath/oltamargest", {"/p=KORMANT"}, {"/P=KORMANT", "/ES=125"}, {"/P=KORMANT", "/FC=7"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipodatos.toStdString());
        instalacion.tipodatos = c.tipodatos;
        // Only in the maker's folder: the second place is used.
        const QString programa = prueba::EscribirProgramaGrabador(dir_fabricante + c.instalado);
        const QString args = programa + QStringLiteral(".args");
        AbrirProgramaGestorCentral();
        EXPECT_EQ(prueba::ArgumentosGrabados(programa), c.abrir);
        QFile::remove(args);
        EditarServicio(125);   // nobody listens: the program starts
        EXPECT_EQ(prueba::ArgumentosGrabados(programa), c.editar);
        QFile::remove(args);
        BuscarCliente(7);
        EXPECT_EQ(prueba::ArgumentosGrabados(programa), c.buscar);
        QFile::remove(args);
        // Beside KorCentral, it wins.
        const QString junto = prueba::EscribirProgramaGrabador(dir_aplicacion + c.ejecutable);
        EditarServicioEnGestor(125);
        EXPECT_EQ(prueba::ArgumentosGrabados(junto), c.editar);
        EXPECT_FALSE(QFile::exists(args));
        QFile::remove(junto);
        QFile::remove(junto + QStringLiteral(".args"));
        QFile::remove(programa);
    }
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// With KorGestor running, the requests go to it and nothing starts; the
// restore comes first, so that the window that edits is in front.
TEST_F(LanzadoresCentral, GestorEnMarchaRecibeLasPeticiones)
{
    for (const QString& ed : {kKorsec, kKormant}) {
        SCOPED_TRACE(ed.toStdString());
        instalacion.tipodatos = ed;
        const QString programa = prueba::EscribirProgramaGrabador(dir_aplicacion + EdicionGestorActual().ejecutable);
        QList<MensajeRecibidoLanz> recibidos;
        {
            ServidorVentana gestor;
            ASSERT_TRUE(gestor.escuchar(ed == kKorsec ? QStringLiteral("KOR-BRENMAN") : QStringLiteral("KOR-OLTMAN")));
            QObject::connect(&gestor, &ServidorVentana::mensajeRecibido,
                             [&](quint32 m, qint64 w, qint64) { recibidos.append({m, w}); });
            EditarServicio(125);
            BuscarCliente(7);
            EditarServicio(0);   // no service: nothing at all
            QDeadlineTimer plazo(5000);
            while (recibidos.size() < 4 && !plazo.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        ASSERT_EQ(recibidos.size(), 4);
        EXPECT_EQ(recibidos[0].mensaje, MensajesVentana::WM_RESTOREREQUEST);
        EXPECT_EQ(recibidos[1].mensaje, MensajesVentana::WM_EDITSERVICEREQUEST);
        EXPECT_EQ(recibidos[1].wparam, 125);
        EXPECT_EQ(recibidos[2].mensaje, MensajesVentana::WM_RESTOREREQUEST);
        EXPECT_EQ(recibidos[3].mensaje, MensajesVentana::WM_FINDCLIENTREQUEST);
        EXPECT_EQ(recibidos[3].wparam, 7);
        QThread::msleep(100);
        EXPECT_FALSE(QFile::exists(programa + QStringLiteral(".args")));
        QFile::remove(programa);
    }
}

// No KorGestor anywhere: the warning names the edition's program and
// nothing else happens.
TEST_F(LanzadoresCentral, SinGestorAvisaConElNombreDeLaEdicion)
{
    auto& dlg = DialogosGuionados::instancia();
    instalacion.tipodatos = kKormant;
    EditarServicio(125);
    instalacion.tipodatos = kKorsec;
    BuscarCliente(7);
    AbrirProgramaGestorCentral();
    ASSERT_EQ(dlg.mensajes.size(), 3);
    EXPECT_EQ(dlg.mensajes[0].texto, "El programa Oltamar Manager no está instalado.\r\rEjecute de nuevo la instalación.");
    EXPECT_EQ(dlg.mensajes[0].icono, IconoMensaje::Aviso);
    EXPECT_EQ(dlg.mensajes[1].texto, "El programa Brenvia Manager no está instalado.\r\rEjecute de nuevo la instalación.");
    EXPECT_EQ(dlg.mensajes[2].texto, dlg.mensajes[1].texto);
}

// Developer mode takes KorGestor from the developers' build for opening
// and editing, never for finding a client; a path with blanks still starts.
TEST_F(LanzadoresCentral, ModoDesarrolloYRutasConEspacios)
{
    instalacion.tipodatos = kKorsec;
    modo_debug = true;
    dir_gestor_desarrollo = tmp_.path() + QStringLiteral("/mi build");
    const QString desarrollo = prueba::EscribirProgramaGrabador(dir_gestor_desarrollo + QStringLiteral("/brenviagest"));
    const QString junto = prueba::EscribirProgramaGrabador(dir_aplicacion + QStringLiteral("brenviagest"));
    EditarServicioEnGestor(9);
    EXPECT_EQ(prueba::ArgumentosGrabados(desarrollo), QStringList({"/P=KORSEC", "/ES=9"}));
    BuscarClienteEnGestor(3);
    EXPECT_EQ(prueba::ArgumentosGrabados(junto), QStringList({"/P=KORSEC", "/FC=3"}));
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// A web address reaches the desktop as one encoded URL, never as a
// command line; something that is no address opens nothing.
TEST_F(LanzadoresCentral, DireccionesComoUnaURLCodificada)
{
    auto& abridor = AbridorGrabador::instancia();
    AbrirURL(QStringLiteral(" https://soporte.korvanel.es/ayuda central?tema=eventos \"x\" "));
    AbrirURL(QStringLiteral("http://[::1"));
    AbrirURL(QStringLiteral("   "));
    AbrirURL(QStringLiteral("sin esquema"));
    EXPECT_EQ(abridor.abiertos, QStringList{"https://soporte.korvanel.es/ayuda%20central?tema=eventos%20%22x%22"});
}

}  // namespace central
