/*
 * Checks how the programs start each other, hand documents and addresses to the desktop, and run
 * commands while collecting their output. The launcher tests share a fixture that points the
 * global program folders at a temporary one and clears two recorders, one for messages and dialogs
 * and one for what the desktop was asked to open; the tests act and then read those recorders. The
 * command tests need no fixture and run real system programs, comparing lines and exit codes.
 */
#include "shared/estado.h"
#include "shared/dialogos_pequenos.h"
#include "shared/lanzador.h"
#include "shared/red.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/escritorio_sin_programas.h"
#include "tests/support/esperar.h"
#include "tests/support/pulso_bucle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace {


}  // namespace

// The folders and recorders are global to the process, so each test saves, replaces and restores
// them.
class Lanzador : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        aplicacion_ = dir_aplicacion;
        actual_ = QDir::currentPath();
        fabricante_ = dir_fabricante;
        // Both folders end in a slash because program names are appended to them by plain
        // concatenation.
        dir_aplicacion = tmp_.path() + QStringLiteral("/bin/");
        dir_fabricante = tmp_.path() + QStringLiteral("/Korvanel/");
        // Some tests create files straight in this folder, and QFile does not create missing
        // folders.
        QDir().mkpath(dir_aplicacion);
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
    }
    void TearDown() override
    {
        dir_aplicacion = aplicacion_;
        dir_fabricante = fabricante_;
        // Some tests move the current folder into tmp_. It is moved back here, before the
        // destruction of the fixture removes that folder.
        QDir::setCurrent(actual_);
        DialogosGuionados::instancia().limpiar();
        AbridorGrabador::instancia().limpiar();
    }

    // GoogleTest builds a new fixture object for each test, so no test sees the programs written
    // by another.
    QTemporaryDir tmp_;
    QString aplicacion_, fabricante_, actual_;
};

// The recording programs write their arguments to a file beside them ending in ".args", which
// shows both which copy ran and what it was given. The supervisor call passes two separate
// arguments and the control call only the second.
TEST_F(Lanzador, ElSupervisorRecibeSusDosInterruptoresPorSeparado)
{
    const QString junto = prueba::EscribirProgramaGrabador(dir_aplicacion + QStringLiteral("oltamar"));
    const QString instalado = prueba::EscribirProgramaGrabador(dir_fabricante + QStringLiteral("Dornath/oltamar"));
    AbrirProgramaSupervisor();
    // The copy beside this program wins over the installed one.
    EXPECT_EQ(prueba::ArgumentosGrabados(junto), QStringList({"/s", "/p=KORMANT"}));
    // Without this, the next check could read the record of the previous start and pass without a
    // new one.
    QFile::remove(junto + QStringLiteral(".args"));
    AbrirProgramaControl();
    EXPECT_EQ(prueba::ArgumentosGrabados(junto), QStringList{"/p=KORMANT"});
    // No record beside the installed copy means that it was never started.
    EXPECT_FALSE(QFile::exists(instalado + QStringLiteral(".args")));
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// Nothing is written beside this program, so the search has to go on to the second path, which is
// relative to the manufacturer's folder.
TEST_F(Lanzador, ElGestorSeBuscaTambienEnLaCarpetaDeInstalacion)
{
    const QString instalado = prueba::EscribirProgramaGrabador(dir_fabricante + QStringLiteral("Dornath/oltamargest"));
    EXPECT_EQ(RutaProgramaHermano(QStringLiteral("oltamargest"), QStringLiteral("Dornath/oltamargest")), instalado);
    AbrirProgramaGestor();
    EXPECT_EQ(prueba::ArgumentosGrabados(instalado), QStringList{"/p=KORMANT"});
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// With both folders empty, each call leaves exactly one warning, in the order of the calls. Inside
// message texts the line break is a lone CR.
TEST_F(Lanzador, SinElProgramaSeAvisaYNoSeArrancaNada)
{
    auto& dlg = DialogosGuionados::instancia();
    AbrirProgramaGestor();
    AbrirProgramaSupervisor();
    ASSERT_EQ(dlg.mensajes.size(), 2);
    EXPECT_EQ(dlg.mensajes[0].texto, "El programa Oltamar Manager no está instalado.\r\rEjecute de nuevo la instalación.");
    EXPECT_EQ(dlg.mensajes[0].icono, IconoMensaje::Aviso);
    EXPECT_EQ(dlg.mensajes[0].botones, BotonesMensaje::Aceptar);
    EXPECT_EQ(dlg.mensajes[1].texto, "El programa Oltamar no está instalado.\r\rEjecute de nuevo la instalación.");
}

TEST_F(Lanzador, UnProgramaQueNoArrancaDaUnError)
{
    auto& dlg = DialogosGuionados::instancia();
    // Present but not executable: found, then refused by the system.
    const QString ruta = dir_aplicacion + QStringLiteral("oltamar");
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    AbrirProgramaControl();
    ASSERT_EQ(dlg.mensajes.size(), 1);
    // The system's text for the error depends on the locale, so the expected message is built with
    // strerror instead of a fixed string.
    EXPECT_EQ(dlg.mensajes[0].texto, "Error al abrir aplicación:\r" + ruta + "\r\rError: 13" + QString::fromLocal8Bit(std::strerror(13)));
    EXPECT_EQ(dlg.mensajes[0].icono, IconoMensaje::Error);

    AbrirApp(QString(), {QStringLiteral("/s")});   // no program: nothing at all
    // Still the one message from before: an empty program name is neither started nor reported.
    EXPECT_EQ(dlg.mensajes.size(), 1);
}

TEST_F(Lanzador, DocumentosCarpetasYDireccionesVanAlEscritorio)
{
    auto& abridor = AbridorGrabador::instancia();
    // Relative paths are completed from the current folder, so it is set to a known one.
    QDir::setCurrent(tmp_.path());
    AbrirDocumento(QStringLiteral("Export/informe final.xlsx"));
    AbrirDocumento(QStringLiteral("/srv/ayuda/Manual.pdf"));
    AbrirDocumento(QStringLiteral("https://www.korvanel.es/descargas"));
    AbrirDocumento(QString());
    AbrirCarpeta(QStringLiteral("/srv/capturas/gsm/"));
    AbrirCarpeta(QStringLiteral("Temp"));
    AbrirCarpeta(QString());
    AbrirURL(QStringLiteral("http://www.korvanel.es"));
    AbrirURL(QString());
    // Nine calls leave six entries, since the three empty ones ask for nothing. An address given
    // to AbrirDocumento is kept as an address and not completed as a path, and the folder loses
    // its final slash.
    EXPECT_EQ(abridor.abiertos, QStringList({tmp_.path() + "/Export/informe final.xlsx", "/srv/ayuda/Manual.pdf",
                                             "https://www.korvanel.es/descargas", "/srv/capturas/gsm", tmp_.path() + "/Temp",
                                             "http://www.korvanel.es"}));
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
}

// The texts a test expects after what could not be opened.
const QString kSinXdgOpen = QStringLiteral("\r\rFalta en este equipo la orden xdg-open, con la que los programas abren ficheros y "
                                           "direcciones en el escritorio. Instale el paquete xdg-utils y vuelva a intentarlo.");

// What the desktop cannot open is told as a warning: what did not open,
// where it is, why and what to install. A computer with no desktop opener is
// told at once; a destination no program opens, once the desktop has
// answered (the window free meanwhile), also when the caller tells a missing
// opener its own way.
TEST_F(Lanzador, LoQueElEscritorioNoAbreSeDice)
{
    auto& abridor = AbridorGrabador::instancia();
    auto& dlg = DialogosGuionados::instancia();
    QDir::setCurrent(tmp_.path());
    const QString informe = "No se ha podido abrir el documento:\r" + tmp_.path() + "/Export/informe final.html";
    const QString web = QStringLiteral("No se ha podido abrir la dirección:\rhttps://www.korvanel.es/descargas");
    const QString carpeta = QStringLiteral("No se ha podido abrir la carpeta:\r/srv/capturas/gsm");
    // The address is shown in its encoded form: the space passed below appears as %20.
    const QString ayuda = QStringLiteral("No se ha podido abrir la dirección:\rhttp://www.korvanel.es/ayuda%20central");
    const QString manual = QStringLiteral("No se ha podido abrir el documento:\r/srv/ayuda/Manual.pdf");
    // Makes the same round of calls for each state of the desktop. Only the five that name
    // something that can be opened go into the result. The address without a scheme is refused
    // with a message, while the empty and blank ones are refused in silence.
    const auto intentar = [] {
        QStringList r;
        r << (AbrirDocumento(QStringLiteral("Export/informe final.html")) ? "sí" : "no");
        r << (AbrirDocumento(QStringLiteral("https://www.korvanel.es/descargas")) ? "sí" : "no");
        r << (AbrirCarpeta(QStringLiteral("/srv/capturas/gsm/")) ? "sí" : "no");
        r << (AbrirURL(QStringLiteral("http://www.korvanel.es/ayuda central")) ? "sí" : "no");
        r << (AbrirDocumento(QStringLiteral("/srv/ayuda/Manual.pdf"), false) ? "sí" : "no");   // the caller tells a missing opener
        EXPECT_FALSE(AbrirURL(QStringLiteral("sin esquema")));
        EXPECT_FALSE(AbrirDocumento(QString()));   // nothing asked, nothing told
        EXPECT_FALSE(AbrirURL(QStringLiteral("  ")));
        return r;
    };
    // Besides collecting the texts, checks that each message is a warning, so every use repeats
    // that check.
    const auto textos = [&dlg] {
        QStringList r;
        for (const auto& m : dlg.mensajes) {
            r << m.texto;
            EXPECT_EQ(m.icono, IconoMensaje::Aviso) << m.texto.toStdString();
        }
        return r;
    };
    const QString noValida = QStringLiteral("No se ha podido abrir la dirección:\rsin esquema\r\rNo es una dirección válida.");

    // No desktop opener: told at once.
    abridor.aceptar = false;
    // With no opener all five calls answer no, but only four messages name xdg-open: the manual is
    // opened with false as second argument, which leaves that message to the caller. The fifth
    // message is the invalid address.
    EXPECT_EQ(intentar(), QStringList(5, QStringLiteral("no")));
    EXPECT_EQ(textos(), (QStringList{informe + kSinXdgOpen, web + kSinXdgOpen, carpeta + kSinXdgOpen, ayuda + kSinXdgOpen, noValida}));

    // Handed over, and no program for it: told once the desktop answers.
    abridor.limpiar();
    dlg.limpiar();
    // The opener now accepts the request and reports afterwards that no program handles it.
    abridor.resultado = ResultadoApertura::SinPrograma;
    // A yes here means handed to the desktop, not opened.
    EXPECT_EQ(intentar(), QStringList(5, QStringLiteral("sí")));
    ASSERT_EQ(textos(), QStringList{noValida}) << "the others not before the desktop has answered";
    // Six are the invalid address, told at once, and the five answers that arrive through the
    // event loop. The manual is now among them, since its argument only silences a missing opener.
    ASSERT_TRUE(prueba::EsperarConEventos([&dlg] { return dlg.mensajes.size() == 6; }));
    const QString sinPrograma = QStringLiteral("\r\rNo hay en este equipo ningún programa que lo abra.\r");
    const QString sinNavegador =
        QStringLiteral("\r\rNo hay en este equipo ningún navegador que la abra.\rInstale un navegador web y vuelva a intentarlo.");
    // The first message is the invalid address, already checked. The advice depends on the target:
    // a web browser for addresses, a file manager for folders, a PDF reader for the manual and a
    // general text for the HTML report.
    EXPECT_EQ(textos().mid(1),
              (QStringList{informe + sinPrograma + "Instale un programa para los ficheros de este tipo y vuelva a intentarlo.",
                           web + sinNavegador,
                           carpeta
                               + "\r\rNo hay en este equipo ningún programa que muestre carpetas.\rInstale un gestor de archivos y "
                                 "vuelva a intentarlo.",
                           ayuda + sinNavegador, manual + sinPrograma + "Instale un lector de PDF y vuelva a intentarlo."}));

    // A file gone meanwhile.
    dlg.limpiar();
    // The answer again comes after the call has returned true, so the test has to wait for it.
    abridor.resultado = ResultadoApertura::NoExiste;
    EXPECT_TRUE(AbrirDocumento(QStringLiteral("/srv/ayuda/Manual.pdf")));
    ASSERT_TRUE(prueba::EsperarConEventos([&dlg] { return !dlg.mensajes.isEmpty(); }));
    EXPECT_EQ(dlg.ultimoTexto(), manual
                                     + "\r\rEl fichero no existe o no se puede leer. Compruebe que sigue en su sitio y que tiene "
                                       "permiso para leerlo.");

    // What opens is not told.
    abridor.limpiar();
    dlg.limpiar();
    EXPECT_TRUE(AbrirDocumento(QStringLiteral("/srv/ayuda/Manual.pdf")));
    EXPECT_TRUE(AbrirCarpeta(QStringLiteral("/srv")));
    EXPECT_TRUE(AbrirURL(QStringLiteral("https://www.korvanel.es")));
    // Failures are told from the event loop, so it is given a turn before the list is checked;
    // otherwise a late message would go unseen.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.mensajes.isEmpty());
}

// The real desktop opener on a computer where nothing opens anything: the
// manual, the support address and a mail message each come back as a
// warning once xdg-open has ended; with no xdg-open at all, at once.
TEST_F(Lanzador, ConElXdgOpenRealLoQueNadieAbreSeDice)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed";
    auto& dlg = DialogosGuionados::instancia();
    prueba::EscritorioSinProgramas escritorio(tmp_.path());
    // Removes the recording opener so that the calls reach the real one.
    AbridorEscritorio::instalar(nullptr);
    // Puts the recorder back from a destructor because a failed ASSERT returns from the middle of
    // the test. Declared after escritorio, it is destroyed before it.
    struct Reponer {
        ~Reponer() { AbridorEscritorio::instalar(&AbridorGrabador::instancia()); }
    } reponer;
    const QString manual = dir_aplicacion + QStringLiteral("Manual Brenvia.pdf");
    QFile f(manual);
    // The file only has to exist; its extension is what leads to the advice about a PDF reader.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    EXPECT_TRUE(AbrirDocumento(manual));
    EXPECT_TRUE(AbrirURL(QStringLiteral("https://asistencia.korvanel.es")));
    EXPECT_TRUE(EnviarEmailMailto(QStringLiteral("soporte@korvanel.es"), QStringLiteral("Consulta"), QStringLiteral("Hola")));
    EXPECT_TRUE(dlg.mensajes.isEmpty()) << "the window is not held while xdg-open looks";
    ASSERT_TRUE(prueba::EsperarConEventos([&dlg] { return dlg.mensajes.size() == 3; }));
    QStringList textos;
    for (const auto& m : dlg.mensajes)
        textos << m.texto;
    textos.sort();   // the three openers end in any order
    // The list is in sorted order to match: "el documento", "el programa", "la dirección".
    EXPECT_EQ(textos, (QStringList{
                          "No se ha podido abrir el documento:\r" + manual
                              + "\r\rNo hay en este equipo ningún programa que lo abra.\rInstale un lector de PDF y vuelva a intentarlo.",
                          "No se ha podido abrir el programa de correo para escribir a soporte@korvanel.es.\r\rNo hay en este equipo "
                          "ningún programa de correo que pueda enviar el mensaje.\rInstale y configure un programa de correo y vuelva a "
                          "intentarlo.",
                          "No se ha podido abrir la dirección:\rhttps://asistencia.korvanel.es\r\rNo hay en este equipo ningún "
                          "navegador que la abra.\rInstale un navegador web y vuelva a intentarlo."}));

    // No xdg-open: answered at once.
    dlg.limpiar();
    // PATH now leads to no xdg-open, so the call can answer false and leave its message without
    // waiting for any process.
    escritorio.poner("PATH", QFile::encodeName(tmp_.path() + QStringLiteral("/sin-programas")));
    EXPECT_FALSE(EnviarEmailMailto(QStringLiteral("soporte@korvanel.es"), QString(), QString()));
    ASSERT_EQ(dlg.mensajes.size(), 1);
    EXPECT_EQ(dlg.ultimoTexto(), "No se ha podido abrir el programa de correo para escribir a soporte@korvanel.es." + kSinXdgOpen);
}

TEST_F(Lanzador, AsistenciaRemotaConElCodigoCodificado)
{
    auto& dlg = DialogosGuionados::instancia();
    auto& abridor = AbridorGrabador::instancia();
    // Builds the scripted answer to the code dialog. The code is captured by value because the
    // script runs later, when the dialog opens. It also checks the window's texts and that the
    // code is shown as it is typed.
    const auto responder = [](const QString& codigo) {
        return [codigo](QDialog& d) {
            auto* f = qobject_cast<TFormPregunta*>(&d);
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Asistencia remota"));
            EXPECT_EQ(f->mensaje->text(), QStringLiteral("Introduzca el código de la sesión de soporte proporcionado"));
            EXPECT_EQ(f->respuesta->echoMode(), QLineEdit::Normal);
            f->respuesta->setText(codigo);
            return int(QDialog::Accepted);
        };
    };
    const QString inicio = kServidorAsistenciaRemota
                           + "/start/ISLLightClient?no_instructions=1&cmdline=--on-load+%22main%3Fpos%3Drighttop%22+--on-"
                             "connect+%22desktop%3Fshow%26control%26admin%3Drestart%22--on-load+%22main%3Ficonize%22--silent+"
                             "--auto-close+--connect+";
    // Each script added serves the next dialog; the fourth call finds none left and counts as
    // cancelled.
    dlg.guiones << responder(QStringLiteral(" 123456 "));
    AsistenciaRemota();
    dlg.guiones << responder(QStringLiteral("ab&c d/é+"));   // not upper-cased; no character can break the address
    AsistenciaRemota();
    dlg.guiones << responder(QStringLiteral("   "));
    AsistenciaRemota();
    AsistenciaRemota();   // cancelled
    // The first code loses its outer spaces. In the second, & becomes %26, the inner space %20,
    // the slash %2F, é the two UTF-8 bytes %C3%A9 and + %2B, so none of them can be read as part
    // of the address.
    EXPECT_EQ(abridor.abiertos, QStringList({inicio + "123456", inicio + "ab%26c%20d%2F%C3%A9%2B"}));
    // Four dialogs but two addresses: the blank code and the cancelled dialog open nothing and say
    // nothing.
    EXPECT_EQ(dlg.dialogosEjecutados.size(), 4);
    EXPECT_TRUE(dlg.mensajes.isEmpty());

    // No browser on the desktop (or no desktop opener): after the code, the
    // user learns that the session did not start, the address to open by
    // hand and what to install.
    const QString sinSesion = "No se ha podido iniciar la asistencia remota: no se ha podido abrir la dirección de la sesión "
                              "de soporte:\r" + inicio + "778899\r\r";
    abridor.resultado = ResultadoApertura::SinPrograma;
    dlg.guiones << responder(QStringLiteral("778899"));
    AsistenciaRemota();
    // This answer comes through the event loop. With aceptar set to false, further down, the
    // message is already there when the call returns.
    ASSERT_TRUE(prueba::EsperarConEventos([&dlg] { return !dlg.mensajes.isEmpty(); }));
    EXPECT_EQ(dlg.mensajes[0].texto,
              sinSesion + "No hay en este equipo ningún navegador que la abra.\rInstale un navegador web y vuelva a intentarlo.");
    EXPECT_EQ(dlg.mensajes[0].icono, IconoMensaje::Aviso);
    abridor.aceptar = false;
    dlg.guiones << responder(QStringLiteral("778899"));
    AsistenciaRemota();
    ASSERT_EQ(dlg.mensajes.size(), 2);
    // sinSesion already ends with the two line breaks that kSinXdgOpen starts with, so mid(2)
    // drops them.
    EXPECT_EQ(dlg.mensajes[1].texto, sinSesion + kSinXdgOpen.mid(2));
}

// CR, LF and CR LF all end a line, empty lines are dropped, and so is a last line with no ending.
// The pauses split the output into separate reads: "a\r\nb" and then "c\r\nd" give "a" and "bc",
// with "d" lost for lack of an ending. A CR and its LF in different reads do not add a line.
// Standard error goes into the same list.
TEST(EjecutarComando, RecogeLasLineasDelPrograma)
{
    const struct {
        const char* nombre;
        const char* guion;
        QStringList lineas;
        int codigo;
    } casos[] = {
        {"CR LF", "printf 'a\\r\\nb\\r\\n'", {"a", "b"}, 0},
        {"final sin terminar", "printf 'a\\r\\nb\\r\\nc'", {"a", "b"}, 0},
        {"solo CR", "printf 'uno\\rdos\\r'", {"uno", "dos"}, 0},
        {"solo LF", "printf 'x\\ny\\n\\n'", {"x", "y"}, 0},
        {"lineas vacias", "printf '\\r\\n\\r\\nz\\r\\n'", {"z"}, 0},
        {"linea partida entre lecturas", "printf 'a\\r\\nb'; sleep 0.3; printf 'c\\r\\nd'", {"a", "bc"}, 0},
        {"CR y LF en lecturas distintas", "printf 'a\\r'; sleep 0.3; printf '\\nb\\r\\n'", {"a", "b"}, 0},
        {"salida de error", "printf 'bien\\r\\n'; sleep 0.2; printf 'mal\\r\\n' >&2; exit 3", {"bien", "mal"}, 3},
        {"acentos", "printf 'Información\\r\\n'", {"Información"}, 0},
        {"nada", "exit 7", {}, 7},
    };
    for (const auto& c : casos) {
        // Starts with an old line to prove that passing true empties the list first.
        QStringList lineas{QStringLiteral("anterior")};
        EXPECT_EQ(EjecutarComando(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(c.guion)}, lineas, true), c.codigo)
            << c.nombre;
        EXPECT_EQ(lineas, c.lineas) << c.nombre;
    }
}

TEST(EjecutarComando, SinLimpiarSeAnadeYLaLineaDeOrdenSeParteSinShell)
{
    QStringList lineas{QStringLiteral("anterior")};
    // The command is split into arguments respecting the quotes, and no shell sees it, so the
    // semicolon and $(x) arrive as plain text. printf repeats its format for each argument, hence
    // one line for each.
    EXPECT_EQ(EjecutarComando(QStringLiteral("/usr/bin/printf \"%s\\r\\n\" \"dos palabras; $(x)\" tres"), lineas, false), 0);
    EXPECT_EQ(lineas, QStringList({"anterior", "dos palabras; $(x)", "tres"}));
}

// The last argument counts even when nothing runs: with true the list ends up empty, with false it
// keeps its old line. A command made only of spaces gets the same code as a program that does not
// exist.
TEST(EjecutarComando, UnProgramaQueNoExisteNoEjecutaNada)
{
    QStringList lineas{QStringLiteral("anterior")};
    EXPECT_EQ(EjecutarComando(QStringLiteral("/no/existe/gbak"), {QStringLiteral("-v")}, lineas, true), kComandoNoEjecutado);
    EXPECT_TRUE(lineas.isEmpty());
    lineas = QStringList{QStringLiteral("anterior")};
    EXPECT_EQ(EjecutarComando(QStringLiteral("/no/existe/gbak -v"), lineas, false), kComandoNoEjecutado);
    EXPECT_EQ(lineas, QStringList{"anterior"});
    EXPECT_EQ(EjecutarComando(QStringLiteral("   "), lineas, true), kComandoNoEjecutado);
    EXPECT_TRUE(lineas.isEmpty());
    // A program killed by a signal did not end normally.
    EXPECT_EQ(EjecutarComando(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, lineas, true), -1);
}

TEST(EjecutarComando, LaVentanaSigueAtendiendoYElProgramaNoEsperaEntrada)
{
    // A program that reads its input gets its end at once instead of waiting forever.
    QStringList lineas;
    // cat copies its input until the end, so an exit code of 0 with no lines shows that it found
    // the input already closed.
    EXPECT_EQ(EjecutarComando(QStringLiteral("/bin/cat"), {}, lineas, true), 0);
    EXPECT_TRUE(lineas.isEmpty());

    // Events of the window run while the program works.
    int disparos = 0;
    QTimer reloj;
    QObject::connect(&reloj, &QTimer::timeout, [&] { ++disparos; });
    // A tick every 20 ms during a command of 0.4 seconds could fire about 20 times. Asking for
    // only 3 leaves room for a slow computer, while a blocked event loop would give none.
    reloj.start(20);
    EXPECT_EQ(EjecutarComando(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.4; printf 'fin\\r\\n'")},
                              lineas, true),
              0);
    EXPECT_EQ(lineas, QStringList{"fin"});
    EXPECT_GE(disparos, 3);
}

// A watched program that stays quiet makes the watch ask: while the answer
// is yes the quiet step goes on to its end (asked again after each silence);
// a no ends the program and what it started, at once, and says so by its
// code. A program that keeps writing is never asked. The question runs off
// the window's thread: a slow one does not stop the window.
TEST(EjecutarComando, LaVigilanciaPreguntaEnSilencioYCortaSoloSiNoAtienden)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The third script writes here the process number of its background sleep, so the test can
    // look for that process after the cut.
    const QString hijo = tmp.path() + QStringLiteral("/hijo.pid");
    const struct {
        const char* nombre;
        QString guion;
        // The quiet cases allow 400 ms and then sleep for far longer. The talkative one writes
        // every 0.2 seconds against a limit of 20 seconds, so it is never asked; its answer would
        // be no, and finishing with code 0 confirms it.
        int silencioMs;
        bool atiende;
        int codigo;
        bool preguntado;
        QStringList lineas;
    } casos[] = {
        {"callado y atendido", QStringLiteral("echo empieza; sleep 3; echo fin; exit 4"), 400, true, 4, true, {"empieza", "fin"}},
        {"hablador", QStringLiteral("for i in 1 2 3 4 5 6 7 8; do echo $i; sleep 0.2; done"), 20000, false, 0, false,
         {"1", "2", "3", "4", "5", "6", "7", "8"}},
        // The grandchild would hold the program's output open for minutes.
        {"callado y sin respuesta",
         QStringLiteral("echo empieza; sleep 300 & echo $! > '%1'; wait").arg(hijo), 400, false, kComandoSinRespuesta, true,
         {"empieza"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Removes the number left by another case, so that the one read below belongs to this run.
        QFile::remove(hijo);
        // Atomic because the question runs on another thread, and shared because the callback
        // keeps its own hold on the counter, even if it outlives this turn of the loop.
        auto preguntas = std::make_shared<std::atomic<int>>(0);
        VigilanciaComando v;
        v.silencioMs = c.silencioMs;
        const bool respuesta = c.atiende;
        v.atiende = [preguntas, respuesta] {
            ++*preguntas;
            // Longer than the 1500 ms pause allowed below: a question asked on the window's thread
            // would fail that check.
            QThread::msleep(2000);   // a question that takes its time
            return respuesta;
        };
        prueba::PulsoBucle pulso;
        QStringList lineas;
        QElapsedTimer reloj;
        reloj.start();
        EXPECT_EQ(EjecutarComando(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), c.guion}, lineas, true, v), c.codigo);
        // The lines written before a cut are kept, as "empieza" in the last case.
        EXPECT_EQ(lineas, c.lineas);
        EXPECT_EQ(*preguntas > 0, c.preguntado) << *preguntas;
        // Neither the questions nor the cut stop the window's loop.
        EXPECT_LT(pulso.mayorPausa(), 1500);
        if (c.codigo == kComandoSinRespuesta) {
            // The background sleep lasts 300 seconds, so ending within 60 shows that the command
            // did not wait for it to release the output.
            EXPECT_LT(reloj.elapsed(), 60000);
            QFile f(hijo);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray pid = f.readAll().trimmed();
            ASSERT_FALSE(pid.isEmpty());
            // What the program started is gone too (dead, or a zombie until
            // its parent is reaped by the system).
            EXPECT_TRUE(prueba::EsperarCondicion([&] {
                // The /proc entry disappears with the process, so a file that cannot be opened
                // means it is gone.
                QFile estado(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
                if (!estado.open(QIODevice::ReadOnly))
                    return true;
                const QByteArray s = estado.readAll();
                // The line has the form "1234 (sleep) Z ...". The name may itself contain
                // parentheses or spaces, so the last ")" is searched for; two characters further
                // on is the one-letter state, Z for a zombie.
                return s.mid(s.lastIndexOf(')') + 2, 1) == "Z";
            }));
        }
    }
}
