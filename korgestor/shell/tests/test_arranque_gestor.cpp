// KorGestor's start-up: edition and request from the executable name and the
// command line, the hand-over to a running copy, and the connection step.
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/bd_gestor.h"
#include "platform/mensajeria_local.h"
#include "shared/ediciones.h"
#include "shared/estado.h"
#include "tests/support/dialogos_guionados.h"

#include "base_gestor_prueba.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace gestor {

// One row of the start-up table: the executable name and arguments go in, and the remaining fields
// are the globals expected once PrepararArranqueGestor has run.
struct CasoArranque {
    const char* nombre;
    const char* ejecutable;
    QStringList argumentos;
    const char* tipodatos;
    // Empty when the switch names only an edition: "/p=KORSEC" settles tipodatos and leaves no
    // path behind.
    const char* rutadatos;
    const char* titulo;
    // Zero stands for no request, and is also what an unreadable number gives: "/ES=abc" ends as
    // 0.
    int servicio;
    int cliente;
    // Minus one means no profile was given; 0 would be a real digit, so the row with "a/ACC=0"
    // expecting -1 proves that switch was skipped.
    int perfil;
};

// Holds and resets nothing: the results are read from globals, so each row checks what the call
// itself leaves in them.
class ArranqueGestor : public ::testing::TestWithParam<CasoArranque> {};

TEST_P(ArranqueGestor, EdicionYPeticion)
{
    const CasoArranque& c = GetParam();
    // False would mean the request went to a copy already listening under the same window class,
    // so the rows need none running on the machine.
    ASSERT_TRUE(PrepararArranqueGestor(QString::fromUtf8(c.ejecutable), c.argumentos)) << "no copy runs";
    EXPECT_EQ(instalacion.tipodatos, QString::fromUtf8(c.tipodatos));
    EXPECT_EQ(instalacion.rutadatos, QString::fromUtf8(c.rutadatos));
    EXPECT_EQ(titulo_aplicacion, QString::fromUtf8(c.titulo));
    EXPECT_EQ(servicio_pendiente, c.servicio);
    EXPECT_EQ(cliente_pendiente, c.cliente);
    EXPECT_EQ(perfil_acceso, c.perfil);
}

// Besides the edition, the rows pin how a value is cut: "/ACC=12" gives 1 because only the first
// digit counts, " /srv/Datos/Kormant.FBD " loses its outer spaces but keeps its case while still
// matching KORMANT, and an empty quoted path lets the next /P= decide. The last argument turns
// nombre into the test's name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Casos, ArranqueGestor,
    ::testing::Values(
        // The executable's name wins over /p=.
        CasoArranque{"NombreGanaARuta", "brenviagest.exe", {"/p=KORMANT"}, "KORSEC", "", "Brenvia", 0, 0, -1},
        CasoArranque{"OltamarSinExe", "oltamargest", {}, "KORMANT", "", "Oltamar", 0, 0, -1},
        CasoArranque{"OtroNombreConFuente", "korgestor", {"/p=KORSEC"}, "KORSEC", "", "Brenvia", 0, 0, -1},
        // A quoted path keeps its case (the switch rule, not upper-casing).
        CasoArranque{"RutaEntreComillas", "korgestor", {"/p=\"C:\\Datos\\korsec.fbd\""}, "KORSEC", "C:\\Datos\\korsec.fbd",
                     "Brenvia", 0, 0, -1},
        CasoArranque{"RutaUnixMayusculas", "korgestor", {"PATH= /srv/Datos/Kormant.FBD "}, "KORMANT", "/srv/Datos/Kormant.FBD",
                     "Oltamar", 0, 0, -1},
        CasoArranque{"RutaSinEdicion", "korgestor", {"/P=/srv/Datos/central.fdb"}, "", "/srv/Datos/central.fdb", "Velunor", 0,
                     0, -1},
        CasoArranque{"SinRuta", "korgestor", {}, "", "", "Velunor", 0, 0, -1},
        CasoArranque{"ServicioYCliente", "brenviagest", {"/ES=25", "/fc=7"}, "KORSEC", "", "Brenvia", 25, 7, -1},
        CasoArranque{"ServicioNoNumerico", "brenviagest", {"/ES=abc"}, "KORSEC", "", "Brenvia", 0, 0, -1},
        // A switch counts only at the start of an argument.
        CasoArranque{"SwitchEnMedio", "korgestor", {"x/ES=5", "datos/P=KORSEC", "a/ACC=0"}, "", "", "Velunor", 0, 0, -1},
        CasoArranque{"PerfilUnDigito", "oltamargest", {"/ACC=12"}, "KORMANT", "", "Oltamar", 0, 0, 1},
        CasoArranque{"PerfilCapturador", "oltamargest", {"/acc=2"}, "KORMANT", "", "Oltamar", 0, 0, 2},
        CasoArranque{"PerfilNoDigito", "oltamargest", {"/ACC=x"}, "KORMANT", "", "Oltamar", 0, 0, -1},
        CasoArranque{"RutaVaciaIgnorada", "korgestor", {"/P=\"\"", "/P=KORMANT"}, "KORMANT", "", "Oltamar", 0, 0, -1}),
    [](const ::testing::TestParamInfo<CasoArranque>& i) { return std::string(i.param.nombre); });

TEST(ArranqueGestorClase, UnaClasePorEdicion)
{
    EXPECT_EQ(ClaseVentanaGestor(QStringLiteral("KORSEC")), QStringLiteral("KOR-BRENMAN"));
    EXPECT_EQ(ClaseVentanaGestor(QStringLiteral("KORMANT")), QStringLiteral("KOR-OLTMAN"));
    // With no edition the class is Oltamar's, which is why a plain "korgestor" hands over to a
    // copy listening on kClaseOltman below.
    EXPECT_EQ(ClaseVentanaGestor(QString()), QStringLiteral("KOR-OLTMAN"));
    // KorCentral's names are not KorGestor's.
    EXPECT_TRUE(EdicionDeEjecutableGestor(QStringLiteral("brenvia")).isEmpty());
    // Folder, extension and letter case play no part in recognising the name.
    EXPECT_EQ(EdicionDeEjecutableGestor(QStringLiteral("/opt/x/BrenviaGest.EXE")), QStringLiteral("KORSEC"));
}

namespace {
struct MensajeRecibido {
    quint32 mensaje;
    qint64 wparam;
};

// Turns the event loop until the expected number of messages has come, then a little longer, and
// returns them in order of arrival.
QList<MensajeRecibido> recogerMensajes(ServidorVentana& s, int esperados)
{
    QList<MensajeRecibido> r;
    QObject::connect(&s, &ServidorVentana::mensajeRecibido, &s, [&r](quint32 m, qint64 w, qint64) { r.append({m, w}); });
    QElapsedTimer t;
    t.start();
    // The limit makes a lost message end as a short list, which the caller's size check reports,
    // instead of a hang.
    while (r.size() < esperados && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Anything more that was sent arrives meanwhile.
    QElapsedTimer extra;
    extra.start();
    // Runs even when the count is already met, so a surplus message lengthens the list and fails
    // the comparison.
    while (extra.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return r;
}
}  // namespace

// A running copy of the edition takes the request: /ES= before /FC=, then
// the restore request; a copy of the other edition is left alone.
TEST(ArranqueGestorSegundaCopia, EntregaLaPeticionYTermina)
{
    struct Caso {
        const char* ejecutable;
        QStringList argumentos;
        QString clase;
        QList<quint32> mensajes;
        QList<qint64> valores;
    };
    // Messages and values pair up by position. With both switches given only the service travels:
    // 25 arrives, 7 does not, and the closing restore request carries 0.
    const QList<Caso> casos{
        {"brenviagest", {"/ES=25", "/FC=7"}, kClaseBrenman, {MensajesVentana::WM_EDITSERVICEREQUEST, MensajesVentana::WM_RESTOREREQUEST}, {25, 0}},
        {"oltamargest", {"/fc=7"}, kClaseOltman, {MensajesVentana::WM_FINDCLIENTREQUEST, MensajesVentana::WM_RESTOREREQUEST}, {7, 0}},
        {"korgestor", {}, kClaseOltman, {MensajesVentana::WM_RESTOREREQUEST}, {0}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ejecutable);
        // Lives for one turn of the loop, so the class name is free again when the next case
        // listens on it; the last two share kClaseOltman.
        ServidorVentana primera;
        ASSERT_TRUE(primera.escuchar(c.clase));
        EXPECT_FALSE(PrepararArranqueGestor(QString::fromUtf8(c.ejecutable), c.argumentos));
        const auto r = recogerMensajes(primera, c.mensajes.size());
        // Must stop the test on a mismatch, because the loop below indexes the expected lists by
        // the received count.
        ASSERT_EQ(r.size(), c.mensajes.size());
        for (int i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].mensaje, c.mensajes[i]);
            EXPECT_EQ(r[i].wparam, c.valores[i]);
        }
    }
    // Another edition's copy does not stop this start.
    ServidorVentana oltamar;
    ASSERT_TRUE(oltamar.escuchar(kClaseOltman));
    EXPECT_TRUE(PrepararArranqueGestor(QStringLiteral("brenviagest"), {QStringLiteral("/ES=3")}));
    // Waiting for one message that must not come uses up the whole limit, so this line takes about
    // five seconds.
    EXPECT_TRUE(recogerMensajes(oltamar, 1).isEmpty());
}

using ConexionArranque = BaseGestor;

// Without an edition the connection step tells its reason and then the
// start-up's message with the (empty) path, and stops with code 1.
TEST_F(ConexionArranque, SinEdicionDosMensajesYFin)
{
    auto& d = DialogosGuionados::instancia();
    // Leaves both edition and path empty, the state the connection step has to refuse.
    ASSERT_TRUE(PrepararArranqueGestor(QStringLiteral("korgestor"), {}));
    EXPECT_EQ(ConectarYAcceder(0, nullptr), 1);
    ASSERT_EQ(d.mensajes.size(), 2);
    // The reason comes first, from the connection attempt; the start-up's own message follows it.
    EXPECT_EQ(d.mensajes[0].texto, QStringLiteral("Origen de datos desconocido o no válido."));
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Error);
    EXPECT_EQ(d.mensajes[1].texto, QStringLiteral("No se ha podido conectar con el servidor de datos:\r"));
    EXPECT_EQ(d.mensajes[1].icono, IconoMensaje::Error);
    EXPECT_FALSE(DATA().isOpen());
}

}  // namespace gestor
