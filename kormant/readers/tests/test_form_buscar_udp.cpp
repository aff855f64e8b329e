// Discovery and set-up of Ethernet controllers, offscreen, against simulated
// controllers on 127.0.0.1 and a real database (readers by address).
#include "kormant/core/ajustes_config.h"
#include "kormant/readers/form_buscar_udp.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/controlador_udp_simulado.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>
#include <QUdpSocket>

using prueba::ControladorEthernet;
using prueba::ControladorUdpSimulado;
using prueba::RespuestaControlador;

namespace {
// Runs the search form through whole searches and address changes, with the controllers' side
// played by a simulator on a loopback UDP socket. The fixture stores three readers, points the
// form at the simulator and shortens its time windows; the tests then click, wait for the form to
// be ready and compare its list, the readers table, the received datagrams and the texts shown. A
// change of address needs a finished search first, since it acts on a row of the list. Dialogs are
// answered by scripts queued in a shared instance, so a script has to be queued before the click
// that opens its dialog.
ControladorEthernet bud_Controlador(quint8 ultimoMac, quint8 ultimoIp, int retraso = 0)
{
    ControladorEthernet c;
    // Only the last byte of the MAC and of the address varies: (7, 31) gives 0.20.151.3.160.7 at
    // 192.168.7.31.
    c.mac = {0, 20, 151, 3, 160, ultimoMac};
    c.ip = {192, 168, 7, ultimoIp};
    c.retrasoMs = retraso;
    return c;
}

// Joined into one string so that a single comparison also covers the case of nothing shown, which
// gives an empty string.
QString bud_TextosMostrados() { return prueba::TextosMostrados().join(QStringLiteral(" | ")); }
}  // namespace

class BuscarUDP : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        // The scripted dialogs live in a single instance that outlasts the test, so what another
        // test left there is dropped before this one starts.
        DialogosGuionados::instancia().limpiar();
        Configuracion().puerto_udp = QStringLiteral("6601");
        ASSERT_GT(sim_.puerto(), 0);
        QSqlQuery q(db());
        ASSERT_TRUE(q.exec("insert into readers (series, code, name, type, ip, port) values ('AB12', 1, 'Fichador almacén', "
                           "'NP', '192.168.7.31', 6601)"));
        ASSERT_TRUE(q.exec("insert into readers (series, code, name, type, ip, port) values ('AB12', 2, 'Fichador puerta', "
                           "'NP', '192.168.7.31', 6601)"));
        ASSERT_TRUE(q.exec("insert into readers (series, code, name, type, ip, port) values ('AB12', 3, 'Otro', 'NP', "
                           "'192.168.7.40', 6601)"));
    }
    void TearDown() override
    {
        DialogosGuionados::instancia().limpiar();
        ConBaseDatos::TearDown();
    }
    // To be called before the first click. It replaces everything that depends on the real
    // network: destination, ports, the computer's own address and the host lookup.
    void preparar(TFormBuscarUDP& f)
    {
        f.destino = QHostAddress::LocalHost;
        f.puertoDestino = sim_.puerto();
        // Binding to port 0 lets the system choose a free port, so the test does not depend on a
        // fixed one being available.
        f.puertoLocal = 0;
        // In milliseconds. The elapsed times checked in the tests are derived from this value, so
        // they have to change together.
        f.ventanaBusqueda = 400;
        f.ventanaCambio = 400;
        f.ipLocal = QStringLiteral("192.168.7.20");
        // An empty name means that no host holds the address, so a change is not refused as
        // occupied.
        f.buscarHost = [](const QString&) { return QString(); };
    }
    // qWaitFor keeps the event loop running while it polls, which the form needs to receive
    // datagrams and close its windows. It returns false after `ms` instead of hanging.
    static bool esperarListo(TFormBuscarUDP& f, int ms = 4000)
    {
        return QTest::qWaitFor([&] { return f.Preparado(); }, ms);
    }
    QString ipDe(int codigo)
    {
        return TextoBD(ValorUnico(db(), QStringLiteral("select ip from readers where code = ?"), {codigo}));
    }
    // The prompt of a new address answered with `ip`.
    static void responderIP(const QString& ip)
    {
        // The text is captured by value because the script runs later, when the prompt opens and
        // this function has already returned.
        DialogosGuionados::instancia().guiones.append([ip](QDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("respuesta"))->setText(ip);
            return int(QDialog::Accepted);
        });
    }
    // GoogleTest builds a new fixture for each test, so the list of received datagrams starts
    // empty.
    ControladorUdpSimulado sim_;
};

TEST(ParametrosControlador, BloqueYRechazos)
{
    QByteArray b;
    ASSERT_EQ(controladores_udp::ComponerParametrosControlador("0.20.151.3.160.7", "192.168.7.55", 6601, b), 0);
    EXPECT_EQ(b.toHex(' '),
              QByteArray("00 14 97 03 a0 07 c0 a8 07 37 7f 00 00 01 ff ff ff 00 7f 00 00 01 19 c9 19 c9 9b 0f")
                  + QByteArray(" ") + QByteArray("*DESPRULO*").toHex(' '));
    EXPECT_EQ(b.size(), 38);   // 44 with "SETprm"

    // Each row spoils a single argument: code 1 is for the address, 9 for the MAC and 5 for the
    // port. Ports 0 and 65536 are the first values outside 1 to 65535 on either side.
    struct Caso {
        const char *mac, *ip;
        int puerto, codigo;
    } casos[] = {
        {"0.20.151.3.160.7", "192.168.7", 6601, 1},
        {"0.20.151.3.160.7", "192.168.7.256", 6601, 1},
        {"0.20.151.3.160.7", "192.168.7.5.1", 6601, 1},
        {"0.20.151.3.160.7", "192.168.x.5", 6601, 1},
        {"0.20.151.3.160", "192.168.7.5", 6601, 9},
        {"0.20.151.3.160.700", "192.168.7.5", 6601, 9},
        {"0.20.151.3.160.7", "192.168.7.5", 0, 5},
        {"0.20.151.3.160.7", "192.168.7.5", 65536, 5},
    };
    for (const Caso& c : casos) {
        // A refused call must leave the output block as it was, hence the marker text.
        QByteArray sin = "intacto";
        EXPECT_EQ(controladores_udp::ComponerParametrosControlador(c.mac, c.ip, c.puerto, sin), c.codigo) << c.mac << " " << c.ip;
        EXPECT_EQ(sin, "intacto");
    }
    EXPECT_EQ(controladores_udp::TextoErrorParametros(1), "Invalid parameters: Check Module IP Address");
    EXPECT_EQ(controladores_udp::TextoErrorParametros(9), "Invalid parameters: Check MAC");
    EXPECT_EQ(controladores_udp::TextoErrorParametros(5), "Invalid parameters: Check Module PORT ");
}

TEST(RespuestaControlador, DecodificadaYCortaIgnorada)
{
    ControladorEthernet c = bud_Controlador(7, 31);
    QString etiqueta;
    TDeviceParams p;
    ASSERT_TRUE(controladores_udp::DecodificarRespuesta(RespuestaControlador(c, "SMEhere"), etiqueta, p));
    EXPECT_EQ(etiqueta, "SMEhere");
    EXPECT_EQ(p.Mac, "0.20.151.3.160.7");
    EXPECT_EQ(p.IP, "192.168.7.31");
    EXPECT_EQ(p.Port, "6601");
    EXPECT_EQ(p.Subnetmask, "255.255.255.0");
    EXPECT_EQ(p.Baudrate, "19200bps");
    EXPECT_EQ(p.Password, "*DESPRULO*");
    // Shorter than the 61-byte reply, or another tag: not a reply.
    EXPECT_FALSE(controladores_udp::DecodificarRespuesta(RespuestaControlador(c, "SMEhere").left(60), etiqueta, p));
    EXPECT_FALSE(controladores_udp::DecodificarRespuesta(QByteArray("SMEhere"), etiqueta, p));
    // This tag has seven letters like the good one, so the length stays right and only the tag can
    // cause the refusal.
    EXPECT_FALSE(controladores_udp::DecodificarRespuesta(RespuestaControlador(c, "SMEther"), etiqueta, p));
}

TEST_F(BuscarUDP, SinControladoresSeQuedaVaciaYLista)
{
    TFormBuscarUDP f;
    preparar(f);
    QElapsedTimer t;
    t.start();
    f.BBuscarClick();
    // The click returns at once and the search goes on in the event loop; the button stays
    // disabled until the window closes.
    EXPECT_FALSE(f.Preparado());
    EXPECT_FALSE(f.BBuscar->isEnabled());
    ASSERT_TRUE(esperarListo(f));
    // Leaves 20 ms of slack under the 400 ms window, because Qt's coarse timers may fire slightly
    // early.
    EXPECT_GE(t.elapsed(), 380);
    EXPECT_EQ(f.lista->topLevelItemCount(), 0);
    ASSERT_FALSE(sim_.recibidos().isEmpty());
    EXPECT_EQ(sim_.recibidos().first(), "srcSME");
    // "Seleccionar" without a row does nothing.
    f.BAceptarClick();
    // 0 is the result of a dialog that has not been accepted.
    EXPECT_EQ(f.result(), 0);
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
}

TEST_F(BuscarUDP, DosControladoresExtraviadosYRespuestasAjenas)
{
    sim_.agregar(bud_Controlador(7, 31, 0));
    // Answers at 250 ms, inside the first window, and restarts it: the search should end near 250
    // + 400 = 650 ms.
    sim_.agregar(bud_Controlador(8, 50, 250));
    TFormBuscarUDP f;
    preparar(f);
    QElapsedTimer t;
    t.start();
    f.BBuscarClick();
    // A foreign datagram and a short reply keep the window open but add nothing.
    QTest::qWait(100);
    // Has the 61 bytes of a full reply, so only its content rules it out; the next one has the
    // right tag but is cut to 40 bytes.
    sim_.enviar(QByteArray(61, 'x'));
    sim_.enviar(RespuestaControlador(bud_Controlador(9, 60), "SMEhere").left(40));
    // A confirmation while no change is pending adds nothing either.
    sim_.enviar(RespuestaControlador(bud_Controlador(7, 99), "SETcomp"));
    ASSERT_TRUE(esperarListo(f));
    // The window ends a full window after the second answer.
    EXPECT_GE(t.elapsed(), 250 + 380);
    ASSERT_EQ(f.lista->topLevelItemCount(), 2);
    EXPECT_EQ(f.lista->topLevelItem(0)->text(0), "0.20.151.3.160.7");
    EXPECT_EQ(f.lista->topLevelItem(0)->text(1), "192.168.7.31");
    // Two readers have this address and the row shows the name of the first one.
    EXPECT_EQ(f.lista->topLevelItem(0)->text(2), "Fichador almacén");
    EXPECT_EQ(f.lista->topLevelItem(1)->text(1), "192.168.7.50");
    EXPECT_EQ(f.lista->topLevelItem(1)->text(2), "");
    EXPECT_TRUE(f.lista->topLevelItem(0)->isSelected());
    EXPECT_EQ(f.IPSeleccionada(), "192.168.7.31");
    EXPECT_EQ(ipDe(1), "192.168.7.31");
    f.BAceptarClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

// A reply comes by itself: a reader's name that cannot be read leaves the
// controller listed without it, and the failure goes to the error log, with
// no box to stop the search.
TEST_F(BuscarUDP, NombreIlegibleVaAlRegistroSinCuadro)
{
    sim_.agregar(bud_Controlador(7, 31));
    TFormBuscarUDP f;
    preparar(f);
    // Removed first so that the text found at the end can only come from this search.
    QFile::remove(RutaRegistroErrores());
    // Copies of a QSqlDatabase share one connection, so closing this copy closes it for the other
    // users too.
    QSqlDatabase principal = db();
    principal.close();
    f.BBuscarClick();
    // The outcome is kept and checked only after reopening: a failed ASSERT returns at once and
    // would leave the connection closed for TearDown.
    const bool listo = esperarListo(f);
    ASSERT_TRUE(principal.open());
    ASSERT_TRUE(listo);
    ASSERT_EQ(f.lista->topLevelItemCount(), 1);
    EXPECT_EQ(f.lista->topLevelItem(0)->text(1), "192.168.7.31");
    EXPECT_EQ(f.lista->topLevelItem(0)->text(2), "");
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty()) << bud_TextosMostrados().toStdString();
    QFile registro(RutaRegistroErrores());
    ASSERT_TRUE(registro.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(registro.readAll()).contains(QStringLiteral("Error en IdUDPServer1UDPRead")));
}

TEST_F(BuscarUDP, CambioConfirmadoMueveLosLectores)
{
    sim_.agregar(bud_Controlador(7, 31));
    sim_.agregar(bud_Controlador(8, 40));
    TFormBuscarUDP f;
    preparar(f);
    f.BBuscarClick();
    ASSERT_TRUE(esperarListo(f));
    ASSERT_EQ(f.lista->topLevelItemCount(), 2);

    // Another controller's confirmation while the change is pending moves nothing.
    sim_.controladores()[0].confirma = false;
    // The spaces around the address are to be trimmed, as the row checked below shows.
    responderIP(QStringLiteral(" 192.168.7.55 "));
    f.BCambiarIPClick();
    // The value is the row being changed, here row 0; it is -1 when no change is pending.
    EXPECT_EQ(f.cambioPendiente(), 0);
    // The row shows the new address at once, while the readers table waits for the confirmation.
    EXPECT_EQ(f.lista->topLevelItem(0)->text(1), "192.168.7.55");
    // The first datagram is the search and the second the change, so last() is the change only
    // once two have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim_.recibidos().size() >= 2; }, 2000));
    const QByteArray setprm = sim_.recibidos().last();
    ASSERT_EQ(setprm.size(), 44);
    EXPECT_EQ(setprm.left(6), "SETprm");
    // Offsets are those of the parameter block plus the 6 bytes of the tag: MAC 0 + 6, address 6 +
    // 6 = 12, first port 22 + 6 = 28.
    EXPECT_EQ(setprm.mid(6, 6).toHex(), "00149703a007");
    EXPECT_EQ(setprm.mid(12, 4).toHex(), "c0a80737");
    EXPECT_EQ(setprm.mid(28, 2).toHex(), "19c9");
    sim_.enviar(RespuestaControlador(bud_Controlador(8, 77), "SETcomp"));
    ASSERT_TRUE(esperarListo(f));
    EXPECT_EQ(ipDe(1), "192.168.7.31");
    EXPECT_EQ(ipDe(3), "192.168.7.40");
    EXPECT_EQ(f.lista->topLevelItemCount(), 2);
    // The form is ready again but the change is still pending, so a confirmation that comes after
    // the window is still accepted.
    EXPECT_EQ(f.cambioPendiente(), 0);

    // The controller itself confirms: every reader of the old address moves.
    ControladorEthernet confirmado = bud_Controlador(7, 55);
    sim_.enviar(RespuestaControlador(confirmado, "SETcomp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.cambioPendiente() < 0; }, 2000));
    EXPECT_EQ(ipDe(1), "192.168.7.55");
    EXPECT_EQ(ipDe(2), "192.168.7.55");
    EXPECT_EQ(ipDe(3), "192.168.7.40");
    ASSERT_EQ(f.lista->topLevelItemCount(), 2);
    EXPECT_EQ(f.lista->topLevelItem(0)->text(1), "192.168.7.40");
    EXPECT_EQ(f.lista->topLevelItem(1)->text(0), "0.20.151.3.160.7");
    EXPECT_EQ(f.lista->topLevelItem(1)->text(1), "192.168.7.55");
    EXPECT_EQ(f.lista->topLevelItem(1)->text(2), "Fichador almacén");
}

TEST_F(BuscarUDP, NuevaDireccionRechazada)
{
    sim_.agregar(bud_Controlador(7, 31));
    TFormBuscarUDP f;
    preparar(f);
    f.BBuscarClick();
    ASSERT_TRUE(esperarListo(f));
    const int enviados = int(sim_.recibidos().size());

    // Repeating the current address or answering with blanks is taken as no change and shows
    // nothing; the other three answers each show their own reason.
    struct Caso {
        QString respuesta;
        QString mensaje;   // empty: nothing shown
        QString host;
    } casos[] = {
        {QStringLiteral("192.168.7.31"), {}, {}},
        {QStringLiteral("   "), {}, {}},
        {QStringLiteral("10.0.0.5"), QStringLiteral("La dirección IP está fuera del rango de red del equipo."), {}},
        {QStringLiteral("192.168.7.9"), QStringLiteral("La dirección IP ya está ocupada por el host \"caja.local\"."),
         QStringLiteral("caja.local")},
        {QStringLiteral("192.168.7.300"), QStringLiteral("Invalid parameters: Check Module IP Address"), {}},
    };
    for (const Caso& c : casos) {
        // Drops the texts of the previous case, since the comparison below is with everything
        // shown.
        DialogosGuionados::instancia().limpiar();
        f.buscarHost = [c](const QString&) { return c.host; };
        responderIP(c.respuesta);
        f.BCambiarIPClick();
        EXPECT_EQ(bud_TextosMostrados(), c.mensaje) << c.respuesta.toStdString();
        EXPECT_TRUE(f.Preparado());
        EXPECT_EQ(f.cambioPendiente(), -1);
        EXPECT_EQ(f.lista->topLevelItem(0)->text(1), "192.168.7.31");
    }
    // A cancelled prompt does nothing.
    DialogosGuionados::instancia().limpiar();
    f.BCambiarIPClick();
    EXPECT_TRUE(prueba::TextosMostrados().isEmpty());
    QTest::qWait(50);
    // The same count as after the search proves that none of the refused or cancelled answers sent
    // a datagram; the short wait gives a stray one time to arrive.
    EXPECT_EQ(sim_.recibidos().size(), enviados);

    // A row out of the computer's range is not selected.
    f.ipLocal = QStringLiteral("10.1.1.2");
    f.BAceptarClick();
    EXPECT_EQ(bud_TextosMostrados(), "La dirección IP está fuera del rango de red del equipo.");
    EXPECT_EQ(f.result(), 0);
}

TEST_F(BuscarUDP, NuevaBusquedaOlvidaElCambioPendiente)
{
    sim_.agregar(bud_Controlador(7, 31));
    sim_.controladores()[0].confirma = false;
    TFormBuscarUDP f;
    preparar(f);
    f.BBuscarClick();
    ASSERT_TRUE(esperarListo(f));
    responderIP(QStringLiteral("192.168.7.55"));
    f.BCambiarIPClick();
    ASSERT_EQ(f.cambioPendiente(), 0);
    ASSERT_TRUE(esperarListo(f));
    f.BBuscarClick();
    // Checked before any answer can be processed: the click itself drops the change, not the end
    // of the search.
    EXPECT_EQ(f.cambioPendiente(), -1);
    ASSERT_TRUE(esperarListo(f));
    // A late confirmation of the dropped change moves no reader.
    sim_.enviar(RespuestaControlador(bud_Controlador(7, 55), "SETcomp"));
    // A fixed wait, because the expected outcome is that nothing changes and there is no condition
    // to poll for.
    QTest::qWait(100);
    EXPECT_EQ(ipDe(1), "192.168.7.31");
    // The controller answered both searches and has one row, so a new search does not add to the
    // old list.
    EXPECT_EQ(f.lista->topLevelItemCount(), 1);
}

TEST_F(BuscarUDP, PuertoOcupadoDejaBuscarHabilitado)
{
    QUdpSocket ocupante;
    // DontShareAddress keeps any other socket from binding this port, so the form's own bind has
    // to fail.
    ASSERT_TRUE(ocupante.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    TFormBuscarUDP f;
    preparar(f);
    // Set after preparar, which would put it back to 0.
    f.puertoLocal = ocupante.localPort();
    f.BBuscarClick();
    // Checked without waiting: the failure is handled within the click and no search window is
    // opened.
    EXPECT_TRUE(f.BBuscar->isEnabled());
    EXPECT_TRUE(f.Preparado());
    EXPECT_TRUE(bud_TextosMostrados().contains(QString::number(ocupante.localPort()))) << bud_TextosMostrados().toStdString();
}

TEST_F(BuscarUDP, GestionDesdeLaConfiguracion)
{
    // Runs while the dialog is open, the only moment to see how it was set up when opened from the
    // configuration.
    DialogosGuionados::instancia().guiones.append([](QDialog& d) {
        auto* f = dynamic_cast<TFormBuscarUDP*>(&d);
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_TRUE(f->BAceptar->isHidden());
            EXPECT_EQ(f->BCancelar->text(), "Cerrar");
        }
        return int(QDialog::Rejected);
    });
    AbrirBuscarUDP(nullptr);
    // The script has been used up, which proves that the dialog opened; otherwise the checks
    // inside it would be skipped unnoticed.
    EXPECT_EQ(DialogosGuionados::instancia().guiones.size(), 0);
}
