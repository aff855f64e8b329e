/*
 * Checks the network helpers: address texts, mailto hand-over, version check and time offset. Real
 * dialogs and desktop openings are replaced by two process-wide recorders, DialogosGuionados,
 * which also gives scripted answers, and AbridorGrabador. Tests set up the recorders or a local
 * test server, call the function and then read what was recorded. Because the recorders outlive a
 * test, the fixtures that use them clear them before and after, and tests clear them again between
 * steps that count entries.
 */
#include "shared/red.h"
#include "shared/tiempo.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"
#include "tests/support/servidor_sntp_prueba.h"
#include "tests/support/servidor_versiones_prueba.h"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// ---- addresses ----------------------------------------------------------------

TEST(Red, PrefijoDeRedYDireccionesIP)
{
    // The prefix and the validity are separate questions. The prefix ends right after the third
    // dot, not the last one, and its parts are not checked: 192.168.1.2.3 still gives "192.168.1."
    // and a.b.c.d gives "a.b.c.", though neither is an address.
    const struct {
        const char* texto;
        const char* prefijo;
        bool esIP;
    } casos[] = {
        {"192.168.1.20", "192.168.1.", true},
        {"10.0.0.0", "10.0.0.", true},
        {"255.255.255.255", "255.255.255.", true},
        {"192.168", "192.168", false},          // fewer dots: the whole text
        {"192.168.1", "192.168.1", false},      // three parts
        {"192.168..20", "192.168..", false},    // an empty part
        {"192.168.1.256", "192.168.1.", false}, // a part above 255
        {"192.168.1.2.3", "192.168.1.", false},
        {"a.b.c.d", "a.b.c.", false},
        {"-1.2.3.4", "-1.2.3.", false},
        {"", "", false},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ObtenerPrefijoRed(QString::fromLatin1(c.texto)), QString::fromLatin1(c.prefijo)) << c.texto;
        EXPECT_EQ(EsDireccionIP(QString::fromLatin1(c.texto)), c.esIP) << c.texto;
    }
}

// ValidarIP has three outcomes: false for an empty text, true for a good address, and an ErrorIP
// exception for a text that is there but wrong. A caller has to handle both the false and the
// exception.
TEST(Red, ValidarIPAvisaDeLoQueFalta)
{
    EXPECT_FALSE(ValidarIP(QString()));
    EXPECT_TRUE(ValidarIP("192.168.1.20"));
    EXPECT_TRUE(ValidarIP("192 168 1 20"));   // blanks also separate
    // "IP incompleta" stands for a wrong number of parts, too many as well as too few. An empty
    // part still counts as a part, so "192..1.1" has four and fails on the part's value instead.
    const struct {
        const char* texto;
        const char* error;
    } errores[] = {
        {"192.168.1", "IP incompleta"},
        {"192.168.1.20.5", "IP incompleta"},
        {"192.168.1.999", "Parte IP incorrecta"},
        {"192.168.x.1", "Parte IP incorrecta"},
        {"192..1.1", "Parte IP incorrecta"},
    };
    for (const auto& e : errores) {
        // The failure after the call is reached only when nothing was thrown. It does not end the
        // test, so the remaining rows are still tried.
        try {
            ValidarIP(QString::fromLatin1(e.texto));
            ADD_FAILURE() << e.texto << ": sin error";
        } catch (const ErrorIP& x) {
            EXPECT_STREQ(x.what(), e.error) << e.texto;
        }
    }
}

TEST(Red, NombresYDireccionLocal)
{
    // The names depend on the machine, so only their form can be tested: a text equal to its own
    // upper case is already in upper case.
    EXPECT_EQ(UsuarioRed(), UsuarioRed().toUpper());
    EXPECT_FALSE(UsuarioRed().isEmpty());
    EXPECT_EQ(NombreEquipoRed(), NombreEquipoRed().toUpper());
    EXPECT_TRUE(ObtenerDominio().isEmpty());
    EXPECT_TRUE(ObtenerServidorLogon().isEmpty());
    // Never the loopback address the host name resolves to.
    const QString ip = ObtenerIPLocal();
    // An empty result is accepted, so the test also passes on a machine that has no address but
    // the loopback one.
    if (!ip.isEmpty()) {
        EXPECT_TRUE(EsDireccionIP(ip)) << ip.toStdString();
        EXPECT_FALSE(ip.startsWith("127.")) << ip.toStdString();
    }
    // This relies on the machine's own name resolution giving "localhost" for 127.0.0.1. A text
    // that is no address and an IPv6 address both give an empty name, not an error.
    EXPECT_EQ(ObtenerNombreHost("127.0.0.1"), "localhost");
    EXPECT_TRUE(ObtenerNombreHost("no es una dirección").isEmpty());
    EXPECT_TRUE(ObtenerNombreHost("::1").isEmpty());
}

// ---- e-mail -------------------------------------------------------------------

class CorreoMailto : public ::testing::Test {
protected:
    // Clearing does more than empty the list of opened addresses: it also puts aceptar and
    // resultado back, which the long-body test counts on between its attempts.
    void SetUp() override { AbridorGrabador::instancia().limpiar(); }
    void TearDown() override { AbridorGrabador::instancia().limpiar(); }
};

TEST_F(CorreoMailto, DireccionesQueRecibeElProgramaDeCorreo)
{
    // An empty subject still leaves "?Subject=", while an empty body drops "&Body=" altogether. In
    // the recipient "@" and "," stay as they are, but "?" and "=" are encoded, so a recipient
    // cannot bring in a field such as cc.
    const struct {
        const char* destino;
        const char* asunto;
        const char* cuerpo;
        const char* mailto;
    } casos[] = {
        // Two lines and a "%": the encoded forms a mail program reads.
        {"soporte@korvanel.es", "Consulta", "Primera línea\r\nal 100%",
         "mailto:soporte@korvanel.es?Subject=Consulta&Body=Primera%20l%C3%ADnea%0D%0Aal%20100%25"},
        // An "&" or a "?" stays inside its field.
        {"soporte@korvanel.es", "Dudas & preguntas?", "uno&Body=dos?x=1",
         "mailto:soporte@korvanel.es?Subject=Dudas%20%26%20preguntas%3F&Body=uno%26Body%3Ddos%3Fx%3D1"},
        {"ventas@korvanel.es?cc=otro@x.es", "a", "",
         "mailto:ventas@korvanel.es%3Fcc%3Dotro@x.es?Subject=a"},
        // Double quotes become single ones; bare CR or LF are line breaks too;
        // the body is trimmed.
        {"a@b.es,c@d.es", "", "  \"hola\"\rfin\n\n  ",
         "mailto:a@b.es,c@d.es?Subject=&Body=%27hola%27%0D%0Afin"},
    };
    for (const auto& c : casos) {
        AbridorGrabador::instancia().limpiar();
        // The texts hold accented letters in UTF-8, unlike the Latin-1 tables above: "í" is the
        // two bytes C3 AD and must come out as %C3%AD.
        EXPECT_TRUE(EnviarEmailMailto(QString::fromUtf8(c.destino), QString::fromUtf8(c.asunto), QString::fromUtf8(c.cuerpo)));
        // Comparing the whole list also proves that the address was handed over exactly once.
        EXPECT_EQ(AbridorGrabador::instancia().abiertos, QStringList{QString::fromUtf8(c.mailto)}) << c.cuerpo;
        EXPECT_EQ(DireccionMailto(QString::fromUtf8(c.destino), QString::fromUtf8(c.asunto), QString::fromUtf8(c.cuerpo)),
                  QString::fromUtf8(c.mailto));
    }
}

// A long body is cut to whole characters and handed over once; with no
// desktop opener the operator is told at once, with no mail program once the
// desktop has answered, naming the recipient.
TEST_F(CorreoMailto, CuerpoLargoUnSoloIntentoYAvisoSiNoHayProgramaDeCorreo)
{
    auto& abridor = AbridorGrabador::instancia();
    auto& dlg = DialogosGuionados::instancia();
    dlg.limpiar();
    // Encoded, each character takes six places, so this body would need 18000 and is sure to pass
    // the limit.
    const QString cuerpo = QString(3000, QChar(0x00F1));   // "ñ" travels as %C3%B1
    const QString prefijo = QStringLiteral("mailto:a@b.es?Subject=x&Body=");
    const QString que = QStringLiteral("No se ha podido abrir el programa de correo para escribir a a@b.es.\r\r");

    // The desktop refuses the address outright. The function then returns false and the message is
    // already there on return, with no event loop run.
    abridor.aceptar = false;
    EXPECT_FALSE(EnviarEmailMailto("a@b.es", "x", cuerpo));
    ASSERT_EQ(abridor.abiertos.size(), 1);
    const QString cod = abridor.abiertos.first().mid(prefijo.size());
    ASSERT_TRUE(abridor.abiertos.first().startsWith(prefijo));
    // The limit applies to the encoded length, not to the number of characters the operator typed.
    EXPECT_LE(cod.size(), kLimiteCuerpoMailto);
    // Whole characters only: the body decodes back to a run of "ñ".
    const QString dec = QUrl::fromPercentEncoding(cod.toLatin1());
    // 2047 / 6 is 341 in whole numbers: 341 characters take 2046 places and one more would need
    // 2052. A cut inside a %C3%B1 group would decode to something else at the end.
    EXPECT_EQ(dec, QString(2047 / 6, QChar(0x00F1)));
    ASSERT_EQ(dlg.mensajes.size(), 1);
    EXPECT_EQ(dlg.ultimoTexto(), que
                                     + "Falta en este equipo la orden xdg-open, con la que los programas abren ficheros y direcciones "
                                       "en el escritorio. Instale el paquete xdg-utils y vuelva a intentarlo.");

    abridor.limpiar();
    // Here the opening is accepted first, so the function returns true, and the lack of a program
    // is learnt only later through the event loop.
    abridor.resultado = ResultadoApertura::SinPrograma;
    EXPECT_TRUE(EnviarEmailMailto("a@b.es", "x", cuerpo));
    EXPECT_EQ(abridor.abiertos.size(), 1);
    // The message of the first attempt is still in the list, so two means one new message.
    ASSERT_TRUE(prueba::EsperarConEventos([&dlg] { return dlg.mensajes.size() == 2; }));
    EXPECT_EQ(dlg.ultimoTexto(), que
                                     + "No hay en este equipo ningún programa de correo que pueda enviar el mensaje.\rInstale y "
                                       "configure un programa de correo y vuelva a intentarlo.");

    // Taken: nothing told.
    abridor.limpiar();
    EXPECT_TRUE(EnviarEmailMailto("a@b.es", "x", cuerpo));
    // A late warning would come through the event loop, so pending events are run before checking
    // that the count is still two.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.mensajes.size(), 2);
    // The fixture clears only the opener, so the dialogs must be cleared here for the tests that
    // follow.
    dlg.limpiar();
}

// ---- version check --------------------------------------------------------------

TEST(VersionesRed, ComparacionYRespuesta)
{
    const struct {
        const char* disponible;
        const char* instalada;
        bool nueva;
    } casos[] = {
        {"2.5.1.3", "2.5.1.10", false},   // 02.05.01.03 sorts before 02.05.01.10
        {"2.5.1.10", "2.5.1.3", true},
        {"2.6.0.1", "2.5.1.10", true},
        {"2.5.1.10", "2.5.1.10", false},
        {"10.0.0.0", "9.9.9.9", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(EsVersionMasNueva(c.disponible, c.instalada), c.nueva) << c.disponible << " / " << c.instalada;

    RespuestaVersiones r = LeerRespuestaVersiones(" 2.6.0.1 ; https://descargas.korvanel.es/k.exe ;cambios;\nInformes nuevos");
    EXPECT_TRUE(r.valida);
    EXPECT_EQ(r.version, "02.06.00.01");
    EXPECT_EQ(r.direccion, "https://descargas.korvanel.es/k.exe");
    EXPECT_EQ(r.cambios, "Cambios:\rInformes nuevos\r\r");
    // Version and address are enough for a reply; the line end after the address must not become
    // part of it.
    r = LeerRespuestaVersiones("2.6.0.1;http://descargas.korvanel.es/k.exe\n");
    EXPECT_EQ(r.direccion, "http://descargas.korvanel.es/k.exe");
    EXPECT_TRUE(r.cambios.isEmpty());
    EXPECT_FALSE(LeerRespuestaVersiones("2.6.0.1").valida);
    // The "&nbsp;" puts a semicolon in this error page, so it does split into two fields. Counting
    // fields is therefore not enough to tell a reply from a page.
    EXPECT_FALSE(LeerRespuestaVersiones("<html><p>Error&nbsp;503</p></html>").valida);

    const struct {
        const char* direccion;
        bool abre;
    } direcciones[] = {
        {"https://descargas.korvanel.es/k.exe", true},
        {"HTTP://descargas.korvanel.es/k.exe", true},
        {"file:///usr/bin/xterm", false},
        {"/usr/bin/xterm", false},
        {"xterm", false},
        {"javascript:alert(1)", false},
        {"ftp://descargas.korvanel.es/k.exe", false},
        {"https:///sin-servidor", false},
        {"", false},
    };
    for (const auto& d : direcciones)
        EXPECT_EQ(EsDireccionDescarga(d.direccion), d.abre) << d.direccion;
}

class ServicioVersionesLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server has to be running before its address and certificate are read below. If it
        // does not start, the fatal failure here keeps the test body from running.
        ASSERT_TRUE(servidor_.iniciar());
        servicio_.servidor = servidor_.servidor();
        servicio_.ssl = true;
        // The server's own certificate is given as the authority; without it the TLS connection is
        // refused and no reply is read.
        servicio_.ficheroCA = servidor_.certificado();
        // A fixed installed version keeps the results independent of the version of the program
        // being built.
        servicio_.versionInstalada = QStringLiteral("2.5.1.10");
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
    }
    void TearDown() override
    {
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
    }
    ServidorVersionesPrueba servidor_;
    ServicioVersiones servicio_;
};

TEST_F(ServicioVersionesLocal, VersionNuevaOfreceLaDescarga)
{
    auto& d = DialogosGuionados::instancia();
    servidor_.ponerRespuesta("2.6.0.1;https://descargas.korvanel.es/kormant_2.6.0.1.exe;cambios;\nInformes nuevos");
    // 6 is the answer that accepts the download, 7 further down is "No". One scripted answer is
    // enough although two messages follow: the second only explains the update.
    d.respuestas = {6};
    // The first argument is informar. A newer version is offered even when it is false; it matters
    // only when there is nothing new.
    ComprobarNuevaVersion(false, servicio_);
    ASSERT_EQ(d.mensajes.size(), 2);
    EXPECT_TRUE(d.mensajes[0].texto.startsWith("Existe una nueva versión disponible para su descarga:\rVersión: 02.06.00.01\r\r"
                                               "Cambios:\rInformes nuevos\r\r¿Desea descargarla ahora?"))
        << d.mensajes[0].texto.toStdString();
    EXPECT_EQ(d.mensajes[0].botones, BotonesMensaje::SiNo);
    EXPECT_TRUE(d.mensajes[1].texto.startsWith("Proceso para la actualización:"));
    EXPECT_EQ(AbridorGrabador::instancia().abiertos, QStringList{"https://descargas.korvanel.es/kormant_2.6.0.1.exe"});
    // The path of the service, with TLS the form content type.
    EXPECT_EQ(servidor_.peticiones(), QStringList{"/asyncdata/get_version/NOSK_ application/x-www-form-urlencoded"});

    // "No": nothing is opened.
    d.limpiar();
    AbridorGrabador::instancia().limpiar();
    d.respuestas = {7};
    ComprobarNuevaVersion(true, servicio_);
    // Only the question was shown: after a "No" the update instructions do not appear either.
    EXPECT_EQ(d.mensajes.size(), 1);
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());
}

TEST_F(ServicioVersionesLocal, SoloSeAbrenDireccionesWeb)
{
    auto& d = DialogosGuionados::instancia();
    for (const char* forjada : {"file:///usr/bin/xterm", "/usr/bin/xterm", "smb://equipo/recurso/instalar.exe", ""}) {
        d.limpiar();
        // Acceptances are queued so that a dialog shown by mistake would be agreed to and its
        // address would turn up in the opener's list.
        d.respuestas = {6, 6};
        servidor_.ponerRespuesta(QByteArray("9.0.0.0;") + forjada);
        ComprobarNuevaVersion(true, servicio_);
        EXPECT_TRUE(d.mensajes.isEmpty()) << forjada;
        EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty()) << forjada;
    }
    // Every reply did arrive: the refusals are not failures of the query.
    EXPECT_EQ(servidor_.peticiones().size(), 4);
}

TEST_F(ServicioVersionesLocal, SinNovedadesSoloInformaCuandoSePide)
{
    auto& d = DialogosGuionados::instancia();
    servidor_.ponerRespuesta("2.5.1.3;https://descargas.korvanel.es/kormant_2.5.1.3.exe");
    ComprobarNuevaVersion(false, servicio_);
    EXPECT_TRUE(d.mensajes.isEmpty());
    ComprobarNuevaVersion(true, servicio_);
    ASSERT_EQ(d.mensajes.size(), 1);
    // Both versions are shown in the padded form, not as the server or the service gave them.
    EXPECT_EQ(d.mensajes[0].texto, "No hay actualizaciones disponibles:\r\rVersión disponible: 02.05.01.03\rVersión instalada: 02.05.01.10");
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Informacion);
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());

    // Without the test's certificate the server is not trusted: nothing is
    // shown, whatever informar says.
    d.limpiar();
    // The server's reply is unchanged and has just produced a message with the same argument, so
    // the silence now comes from the refused certificate. The fixture is built anew for each test,
    // so the change does not reach others.
    servicio_.ficheroCA.clear();
    ComprobarNuevaVersion(true, servicio_);
    EXPECT_TRUE(d.mensajes.isEmpty());
}

// ---- time server ------------------------------------------------------------------

class HoraServidorRed : public ::testing::Test {
protected:
    void SetUp() override { DialogosGuionados::instancia().limpiar(); }
    void TearDown() override { DialogosGuionados::instancia().limpiar(); }
};

TEST_F(HoraServidorRed, DesfaseInformadoYRelojIntacto)
{
    auto& d = DialogosGuionados::instancia();
    ServidorSntpPrueba servidor(150000);   // two minutes and a half ahead
    const QDateTime antes = QDateTime::currentDateTime();
    HoraServidor r;
    ASSERT_TRUE(SincronizarHoraServidor(servidor.direccion(), &r));
    EXPECT_NEAR(static_cast<double>(r.desfaseMs), 150000.0, 1000.0);
    // The offset is cut to whole minutes, not rounded: 150000 ms is 2.5 minutes and gives 2. The
    // one second of tolerance above cannot change that, as 149000 and 151000 also give 2.
    EXPECT_EQ(MinutosDesfase(r), 2);
    // Measured, never set: the PC clock did not move by the offset.
    EXPECT_LT(qAbs(antes.msecsTo(QDateTime::currentDateTime())), 30000);
    EXPECT_FALSE(EstablecerHoraLocal(r.hora));
    EXPECT_FALSE(SincronizarHoraNetTime(servidor.direccion()));

    // "Sincronizar ahora" shows the offset.
    EXPECT_TRUE(MostrarHoraServidor(servidor.direccion()));
    ASSERT_EQ(d.mensajes.size(), 1);
    // A server that is ahead means a PC that is behind, hence "atrasada" for a positive offset.
    EXPECT_TRUE(d.mensajes[0].texto.contains("La hora del PC va 2 minutos atrasada")) << d.mensajes[0].texto.toStdString();

    // Before a capture: a warning only above the limit.
    d.limpiar();
    // The limit itself is still allowed: 2 minutes against a limit of 2 gives no warning, against
    // a limit of 1 it does.
    EXPECT_FALSE(AvisarDesfaseHoraServidor(servidor.direccion(), 2));
    EXPECT_TRUE(d.mensajes.isEmpty());
    EXPECT_TRUE(AvisarDesfaseHoraServidor(servidor.direccion(), 1));
    ASSERT_EQ(d.mensajes.size(), 1);
    EXPECT_EQ(d.mensajes[0].icono, IconoMensaje::Aviso);
    EXPECT_TRUE(d.mensajes[0].texto.contains("2 minutos atrasada")) << d.mensajes[0].texto.toStdString();
}

TEST_F(HoraServidorRed, SinRespuestaValida)
{
    auto& d = DialogosGuionados::instancia();
    {
        // An answer of another month is not taken.
        ServidorSntpPrueba servidor(ServidorSntpPrueba::kDesfaseOtroMes);
        EXPECT_FALSE(SincronizarHoraServidor(servidor.direccion()));
        // The request did reach the server, so the false above means that its answer was rejected,
        // not that nobody was asked.
        EXPECT_EQ(servidor.pedidos(), 1);
        // Even with a limit of 0 there is no warning: a time that could not be obtained does not
        // count as an offset.
        EXPECT_FALSE(AvisarDesfaseHoraServidor(servidor.direccion(), 0));
        EXPECT_TRUE(d.mensajes.isEmpty());
    }
    {
        // A name without a dot is not asked at all.
        ServidorSntpPrueba servidor(-300000);
        // The name and port would reach the running server, so the zero requests show that the
        // name is rejected before anything is sent.
        EXPECT_FALSE(SincronizarHoraServidor(QStringLiteral("localhost:%1").arg(servidor.puerto())));
        EXPECT_EQ(servidor.pedidos(), 0);
    }
    {
        // Silence: no answer once the time-out has passed; the user is told.
        ServidorSntpPrueba servidor(0, true);
        // The server's second argument keeps it from answering. It counts one request, so the
        // silence is not followed by another try.
        EXPECT_FALSE(MostrarHoraServidor(servidor.direccion()));
        EXPECT_EQ(servidor.pedidos(), 1);
        // The list was not cleared since the start of the test, so a single message also confirms
        // that the blocks above showed none.
        ASSERT_EQ(d.mensajes.size(), 1);
        EXPECT_EQ(d.mensajes[0].texto, "No se ha podido obtener la hora del servidor " + servidor.direccion() + ".");
    }
}

}  // namespace
