// The terminal's port layer against byte streams and the simulated modem on a
// pseudo-terminal: the assemblers as tables, the exchange fed scripted
// replies, the rate search at the other rate with its log lines, the status
// lines (pty default, in-process simulator, lines channel of another
// process), a hang-up of the line as a communication error, the masking of
// PIN and PUK and the one phone-number check.
#include "korcentral/core/relevo_control.h"
#include "korcentral/gsm/puerto_at.h"
#include "tests/support/modem_simulado.h"
#include "tests/support/pty_cruda.h"
#include "tests/support/esperar.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <unistd.h>

namespace central {

namespace {

// A terminal as the port layer sees it: everything it is told is kept.
class ContextoPrueba : public ContextoPuertoAT {
public:
    // The port asks for this state during its work, so a test changes the port's behaviour by
    // setting estado between calls: 2 keeps commands out of the list, 0 and 100 put them in it, 4
    // makes LeerPuerto assemble frames instead of lines.
    int EstadoTerminal() const override { return estado; }
    bool ParadaOrdenada() const override { return parada; }
    // Only the log is guarded by the mutex. comandos and alertas are appended without it, so a
    // test has to read and clear them from the thread that drives the port, between calls.
    void RegistrarDepuracion(const QString& linea) override
    {
        std::lock_guard<std::mutex> l(m);
        log << linea;
    }
    void AnotarComando(const QString& linea) override { comandos << linea; }
    void AlertaDesarrollo(const QString& texto) override { alertas << texto; }
    bool PuertoDisponible() const override { return true; }
    void ErrorComunicacion() override { ++erroresComunicacion; }
    int BaudiosConfigurados() const override { return baudios; }
    int MinimoEsperaAT() const override { return minimoAT; }
    QString Fabricante() const override { return fabricante; }
    void EscapeAgotado() override { ++escapesAgotados; }
    bool RechazarConOcupado() const override { return false; }
    // Hands out the address of the member itself, so a re-arm done by the port shows directly in
    // ctx.reset. The context therefore has to outlive the port.
    TTimerReset* TemporizadorReset() override { return &reset; }

    // Returns a copy made under the lock, so the caller can search it without holding anything. It
    // is a snapshot: take it again after further port calls, as the tests do, or the newer lines
    // are missing.
    QStringList Log() const
    {
        std::lock_guard<std::mutex> l(m);
        return log;
    }

    int estado = 0;
    // Atomic because SinRespuestaNiParada sets it from a second thread while AbrirPuertoModem is
    // running.
    std::atomic<bool> parada{false};
    int baudios = 57600;
    // Lower bound in milliseconds for the wait of an exchange. With 550 here, a command sent with
    // a limit of 100 still waits 550 when nothing answers, so rows without a reply set the running
    // time of these tests.
    int minimoAT = 550;
    QString fabricante;
    QStringList comandos, alertas;
    int erroresComunicacion = 0;
    int escapesAgotados = 0;
    TTimerReset reset;
    mutable std::mutex m;
    QStringList log;
};

// The rhythm is set through free functions and not held in the fixture, so it would leak into
// later tests if TearDown did not restore it. A derived fixture that overrides SetUp or TearDown
// must call these versions too.
class RitmoCorto : public ::testing::Test {
protected:
    void SetUp() override { FijarRitmo(RitmoAbreviado()); }
    void TearDown() override { RestablecerRitmo(); }
};

// Runs one assembler over a whole stream, a byte per call as the port would receive it, and
// returns the buffer as the last byte left it, unfinished line included. The function pointer
// chooses between the line assembler and the SMS listing assembler.
BufferRespuestaAT Alimentar(const QByteArray& bytes, void (*f)(BufferRespuestaAT&, quint8))
{
    BufferRespuestaAT b;
    // The loop goes by the array's size, so embedded zero bytes would be fed as well. The cast
    // turns bytes from 0x80 up, negative where char is signed, into 128 to 255.
    for (const char c : bytes)
        f(b, static_cast<quint8>(c));
    return b;
}

// --- The assemblers, byte streams in, buffers out.

TEST(EnsambladorAT, LineasComoLasGuarda)
{
    // cad is the last complete line, cad_ant the earlier ones joined by CR LF, and rona the text
    // that came ahead of the first line, which is where the echo ends up.
    struct Caso {
        const char* nombre;
        QByteArray bytes;
        QString cad, cad_ant, rona;
    };
    // Each finished line pushes the previous one into cad_ant. In "tres lineas", A is stored
    // first, B moves it to cad_ant, and OK moves B after it, giving "A\r\nB" and "OK"; the spaces
    // around B are trimmed and the bare CR LF pairs between lines add no empty entries. The SMS
    // prompt has no line end, so "> " has to count as complete by itself, otherwise the exchange
    // would wait for a CR LF that does not come.
    const Caso casos[] = {
        {"respuesta con eco", "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n", "OK", "+CPIN: READY", "AT+CPIN?"},
        {"sin eco", "\r\n+CPIN: READY\r\n\r\nOK\r\n", "OK", "+CPIN: READY", ""},
        {"Call Ready no se guarda", "\r\nCall Ready\r\n\r\nOK\r\n", "OK", "", ""},
        {"Call Ready entre lineas", "\r\n+CSQ: 20,0\r\n\r\nCall Ready\r\n\r\nOK\r\n", "OK", "+CSQ: 20,0", ""},
        {"tres lineas", "\r\nA\r\n\r\n B \r\n\r\nOK\r\n", "OK", "A\r\nB", ""},
        {"indicador SMS sin fin de linea", "AT+CMGS=\"600\"\r\r\n> ", ">", "", "AT+CMGS=\"600\""},
        {"controles descartados", "\r\nO\x07K\r\n", "OK", "", ""},
        {"CR sin LF vuelve fuera de linea", "\rX\r\nOK\r\n", "OK", "", ""},
        {"linea a medias", "\r\nOK\r\n\r\n+CME", "OK", "", ""},
    };
    for (const Caso& c : casos) {
        const BufferRespuestaAT b = Alimentar(c.bytes, AlimentarLineaAT);
        EXPECT_EQ(b.cad, c.cad) << c.nombre;
        EXPECT_EQ(b.cad_ant, c.cad_ant) << c.nombre;
        EXPECT_EQ(b.rona, c.rona) << c.nombre;
    }
    // The half line stays in aux_cad and leaves cad at "OK", so a reader never takes "+CME" for a
    // whole reply while the rest is still on its way.
    EXPECT_EQ(Alimentar("\r\nOK\r\n\r\n+CME", AlimentarLineaAT).aux_cad, QStringLiteral("+CME"));
}

TEST(EnsambladorAT, ListadoSMS)
{
    // Unlike the line assembler, this one keeps the line ends in cad_ant, the last one included,
    // so header and message text can be told apart afterwards. Only the final OK goes to cad, and
    // estado 0 shows that the assembler is back at its start.
    const BufferRespuestaAT b = Alimentar(
        "\r\n+CMGL: 1,\"REC UNREAD\",\"+34600\"\r\nHola\r\n\r\nOK\r\n", AlimentarListadoSMS);
    EXPECT_EQ(b.cad_ant, QStringLiteral("+CMGL: 1,\"REC UNREAD\",\"+34600\"\r\nHola\r\n"));
    EXPECT_EQ(b.cad, QStringLiteral("OK"));
    EXPECT_EQ(b.estado, 0);
}

TEST(EnsambladorAT, TramasDeLector)
{
    TIPO_BUFFER peticion;
    peticion.poner(QByteArray("L\x01\x02", 3));
    const QByteArray buena = ConstruirTrama(peticion, 0x5A);
    QByteArray mala = buena;
    // Flipping the lowest bit is certain to change the last byte while the length and the rest of
    // the frame stay right, so the checksum is the only thing that can fail. Writing to mala
    // detaches it from the data it shares with buena.
    mala[mala.size() - 1] = static_cast<char>(mala.at(mala.size() - 1) ^ 0x01);
    // The explicit size is needed: built from the literal alone, the array would end at the first
    // zero byte and hold two bytes instead of five.
    const QByteArray vaciaMala("\x01\xFF\x00\x00\x00", 5);   // length 0, checksum should be 255

    struct Caso {
        const char* nombre;
        QByteArray bytes;
        int resultado;
        int buenas;
    };
    // 0 means a good frame and -3 a checksum failure. The last row puts two stray 0x01 bytes in
    // front of a good frame, and they must not cost the frame that follows.
    const Caso casos[] = {
        {"buena", buena, 0, 1},
        {"checksum erroneo", mala, -3, 0},
        {"vacia con checksum erroneo", vaciaMala, -3, 0},
        {"ruido antes", QByteArray("\x01\x01", 2) + buena, 0, 1},
    };
    for (const Caso& c : casos) {
        TIPO_BUFFER entrada;
        // Starts at -1, a value no row expects, so a stream that never completes a frame cannot
        // pass for a good one.
        std::atomic<int> resultado{-1};
        int buenas = 0;
        // The assembler returns true on the byte that completes a good frame and false otherwise,
        // so the sum counts good frames. A frame with a bad checksum reports through resultado
        // alone.
        for (const char b : c.bytes)
            buenas += AlimentarTramaLector(entrada, static_cast<quint8>(b), resultado) ? 1 : 0;
        EXPECT_EQ(resultado.load(), c.resultado) << c.nombre;
        EXPECT_EQ(buenas, c.buenas) << c.nombre;
    }
}

// --- Phone numbers and masking.

TEST(TelefonoAT, UnaComprobacion)
{
    struct Caso {
        QString entrada;
        bool valido;
        QString numero;
    };
    // Blanks and tabs are dropped wherever they stand; after that only digits may remain, with one
    // optional plus in front and at least one digit. The limit is 20 digits and the plus is not
    // counted: 21 digits fail, while a plus and 20 digits, also 21 characters, pass. Quotes and
    // commas are refused because inside a command they would end the number's argument and begin
    // another.
    const Caso casos[] = {
        {" +34 600 111 222 ", true, "+34600111222"},
        {"600111222", true, "600111222"},
        {"\t+44\t20 ", true, "+4420"},
        {"", false, ""},
        {"   ", false, ""},
        {"+", false, ""},
        {"++34600", false, ""},
        {"34+600", false, ""},
        {"600-111-222", false, ""},
        {"600\"111", false, ""},
        {"600,129,\"X\"", false, ""},
        {"123456789012345678901", false, ""},
        {"+12345678901234567890", true, "+12345678901234567890"},
    };
    for (const Caso& c : casos) {
        // Filled beforehand so that a refused number is seen to empty the output: a caller that
        // ignores the result must not be left with the previous number.
        QString n = QStringLiteral("previo");
        EXPECT_EQ(NumeroTelefonoAT(c.entrada, n), c.valido) << c.entrada.toStdString();
        EXPECT_EQ(n, c.numero) << c.entrada.toStdString();
    }
}

TEST(TelefonoAT, ComandosConNumero)
{
    struct Caso {
        QString comando;
        bool valido;
    };
    // Here the command is judged as it stands, without tidying: "+34 600" fails although
    // NumeroTelefonoAT would accept it and drop the blank. In the third row the number's quote
    // closes early and a dial command follows, so the whole command is refused. Lower case is
    // checked like upper case. Commands that carry no number, such as AT+CCFC=5,4 or the query
    // AT+CSCA?, pass.
    const Caso casos[] = {
        {"AT+CPBW=1,\"+34600111222\",129,\"NUM. PROPIO\"", true},
        {"AT+CPBW=1,\"+34 600\",129,\"NUM. PROPIO\"", false},
        {"AT+CPBW=1,\"600\";ATD112;\",129,\"X\"", false},
        {"AT+CSCA=\"+34609090909\"", true},
        {"AT+CSCA=\"\"", false},
        {"at+csca=\"60a\"", false},
        {"AT+CCFC=5,3,\"600111222\"", true},
        {"AT+CCFC=5,3,\"600,111\"", false},
        {"AT+CCFC=5,4", true},
        {"AT+CCFC=2,2", true},
        {"AT+CSCA?", true},
        {"AT+CGMI", true},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(NumeroComandoATValido(c.comando), c.valido) << c.comando.toStdString();
}

TEST(TelefonoAT, SecretosEnmascarados)
{
    struct Caso {
        QString entrada, salida;
    };
    // The mask covers all that follows the equals sign, up to a CR or the " -> " that the command
    // list puts before the reply. A blank alone does not end it, or "12 34" would leave its second
    // half readable. The four asterisks are fixed, so the length of the secret does not show
    // either: 1234 and 12345678,4321 look the same. Queries have no secret and stay whole.
    const Caso casos[] = {
        {"AT+CPIN=\"1234\"", "AT+CPIN=****"},
        {"AT+CPIN=12345678,4321 -> OK", "AT+CPIN=**** -> OK"},
        {"AT+CPIN=\"12 34\" -> ERROR", "AT+CPIN=**** -> ERROR"},
        {"at+clck=\"SC\",0,\"1234\"\r\nOK", "at+clck=****\r\nOK"},
        {"TX: AT+CPWD=\"SC\",\"1234\",\"9999\"", "TX: AT+CPWD=****"},
        {"AT+CPIN? -> OK / +CPIN: SIM PIN", "AT+CPIN? -> OK / +CPIN: SIM PIN"},
        {"AT+CLCK?", "AT+CLCK?"},
        {"roña: AT+CPIN=\"1234\"\rrecibido", "roña: AT+CPIN=****\rrecibido"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(EnmascararSecretosAT(c.entrada), c.salida) << c.entrada.toStdString();
}

// --- The exchange against scripted byte streams.

class Intercambio : public RitmoCorto {
protected:
    void SetUp() override
    {
        // The short rhythm comes first, so the modem and the port are created and opened under it.
        RitmoCorto::SetUp();
        modem = std::make_unique<prueba::ModemSimulado>(prueba::PerfilWavecom());
        ruta = modem->AbrirPty();
        ASSERT_FALSE(ruta.isEmpty());
        // The lines are registered under the pty's path before the port opens it. A pty has no
        // status lines of its own, and without this entry RLSD would stay off whatever the modem
        // does.
        RegistrarLineasSimuladas(ruta, modem->Lineas());
        puerto = std::make_unique<TPuertoAT>(ctx);
        // Opens at one given rate with no search, so no ATE0 is sent. That is why the echo is
        // switched off in the modem's profile on the next line.
        ASSERT_TRUE(puerto->AbrirPuerto(ruta, 57600));
        modem->Modificar([](prueba::PerfilModem& p) { p.eco = false; });
        // Neither a listed state nor the frame state, so by default these tests exchange plain
        // lines and leave comandos empty.
        ctx.estado = 2;
    }
    void TearDown() override
    {
        // The port goes first, while its pty and its lines still exist; with the modem gone first,
        // the port would be left on a hung-up line. This also runs when an ASSERT in SetUp failed,
        // and then the pointers may still be null, which reset accepts.
        puerto.reset();
        RetirarLineasSimuladas(ruta);
        modem.reset();
        RitmoCorto::TearDown();
    }
    // The modem answers the command with these bytes as they stand.
    void Responder(const QString& comando, const QByteArray& bytes)
    {
        // The handler runs long after this function has returned, when the command arrives, so it
        // captures the bytes by value.
        modem->PonerManejador(comando + QLatin1Char('$'), [bytes](prueba::ModemSimulado&, prueba::PerfilModem&,
                                                                 const QString&, const QString&) {
            // An empty list keeps the modem silent for that command. Otherwise the leading
            // character 1 marks the text as raw, to be sent without added line ends, and Latin-1
            // maps each byte to one character and back without change.
            return bytes.isEmpty() ? QStringList{} : QStringList{QChar(1) + QString::fromLatin1(bytes)};
        });
    }

    // Declared before the port and so destroyed after it, since the port keeps using the context
    // it was built with.
    ContextoPrueba ctx;
    std::unique_ptr<prueba::ModemSimulado> modem;
    std::unique_ptr<TPuertoAT> puerto;
    QString ruta;
};

TEST_F(Intercambio, TablaDeRespuestas)
{
    struct Caso {
        const char* nombre;
        QString comando;
        QByteArray respuesta;
        QString esperado;
        bool completa;
        QString cad, cad_ant;
        bool alerta;
    };
    // The expected text "*" is met by whatever line comes first, and an empty one by no line at
    // all, as in the ATA row. An alert needs something to have arrived that was not the reply:
    // ERROR instead of OK, or the loose bytes "zz", raise it, while complete silence on AT+CCLK?
    // fails without one.
    const Caso casos[] = {
        {"PIN listo", "AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n", "OK", true, "OK", "+CPIN: READY", false},
        {"Call Ready mientras espera", "AT+CREG?", "\r\nCall Ready\r\n\r\n+CREG: 0,1\r\n\r\nOK\r\n", "OK", true, "OK",
         "+CREG: 0,1", false},
        {"indicador SMS", "AT+CMGS=\"600\"", "\r\n> ", ">", true, ">", "", false},
        {"cualquiera", "AT+CSQ", "\r\n+CSQ: 20,0\r\n", "*", true, "+CSQ: 20,0", "", false},
        {"vacio sin lineas", "ATA", "", "", true, "", "", false},
        {"otra respuesta", "AT+CGMI", "\r\nERROR\r\n", "OK", false, "ERROR", "", true},
        {"nada de nada", "AT+CCLK?", "", "*", false, "", "", false},
        {"solo ruido", "AT+XX", "zz", "OK", false, "", "", true},
    };
    for (const Caso& c : casos) {
        Responder(c.comando.toUpper(), c.respuesta);
        // Alerts pile up in the context, so they are cleared for each row to be judged on its own.
        ctx.alertas.clear();
        const bool r = puerto->EnviaComandoAT(c.comando, c.esperado, true, 100);
        EXPECT_EQ(r, c.completa) << c.nombre;
        EXPECT_EQ(puerto->cad(), c.cad) << c.nombre;
        EXPECT_EQ(puerto->cad_ant(), c.cad_ant) << c.nombre;
        EXPECT_EQ(!ctx.alertas.isEmpty(), c.alerta) << c.nombre << " " << ctx.alertas.join('|').toStdString();
        if (c.alerta) {
            EXPECT_TRUE(ctx.alertas.first().startsWith(QStringLiteral("Sin respuesta para ") + c.comando)) << c.nombre;
        }
    }
}

TEST_F(Intercambio, NumeroMaloNoSaleDelPuerto)
{
    // Empties the modem's record so that the comparison of the whole list below can prove the
    // refused command never left the port, not merely that the good one arrived.
    modem->LimpiarRegistro();
    EXPECT_FALSE(puerto->EnviaComandoAT(QStringLiteral("AT+CSCA=\"+34 609\""), QStringLiteral("OK"), true, 100));
    EXPECT_TRUE(puerto->EnviaComandoAT(QStringLiteral("AT+CSCA=\"+34609\""), QStringLiteral("OK"), true, 500));
    EXPECT_EQ(modem->TextosComandos(), QStringList{QStringLiteral("AT+CSCA=\"+34609\"")});
    EXPECT_EQ(modem->Perfil().centroSMS, QStringLiteral("+34609"));
}

TEST_F(Intercambio, PlazoMinimoYSinRespuesta)
{
    // A limit of 100 ms still waits the configured minimum.
    Responder(QStringLiteral("AT+CCLK?"), {});
    // Started before the call so that the measured time covers the whole wait. Only a lower bound
    // is checked, because a busy machine may take longer.
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(puerto->EnviaComandoAT(QStringLiteral("AT+CCLK?"), QStringLiteral("*"), true, 100));
    EXPECT_GE(t.elapsed(), 550);
    EXPECT_TRUE(ctx.alertas.isEmpty());

    // Stale input read first does not count as the reply.
    modem->EnviarLinea(QStringLiteral("OK"));
    // Gives the stray OK time to reach the port's input before the command goes out. Arriving
    // later, it could not be told from a reply and the exchange would succeed.
    QThread::msleep(50);
    Responder(QStringLiteral("AT+CCLK?"), {});
    ctx.minimoAT = 200;
    EXPECT_FALSE(puerto->EnviaComandoAT(QStringLiteral("AT+CCLK?"), QStringLiteral("OK"), true, 100));
}

TEST_F(Intercambio, ListaDeComandosPorEstadoYSecretos)
{
    // The listed states are 0, 1 and 100; "AT" itself is never listed.
    ctx.estado = 2;
    puerto->EnviaComandoAT(QStringLiteral("AT+CSQ"), QStringLiteral("OK"), true, 500);
    ctx.estado = 0;
    puerto->EnviaComandoAT(QStringLiteral("AT"), QStringLiteral("OK"), true, 500);
    puerto->EnviaComandoAT(QStringLiteral("AT+CGMI"), QStringLiteral("OK"), true, 500);
    ASSERT_EQ(ctx.comandos.size(), 1);
    // An entry reads command, last line, then the earlier lines: cad after the arrow and cad_ant
    // after the slash.
    EXPECT_EQ(ctx.comandos[0], QStringLiteral("AT+CGMI -> OK / WAVECOM MODEM"));

    // A wrong PIN with echo on: the echo, the reply and the alert all hold
    // the PIN's place, never the PIN.
    modem->Modificar([](prueba::PerfilModem& p) {
        // With the echo on, the modem sends the PIN back, so it also passes through rona and the
        // log of received text, not just through the line that records the command.
        p.pin = QStringLiteral("4321");
        p.eco = true;
    });
    ctx.estado = 100;
    ctx.comandos.clear();
    EXPECT_FALSE(puerto->EnviaComandoAT(QStringLiteral("AT+CPIN=\"1234\""), QStringLiteral("OK"), true, 500));
    EXPECT_TRUE(puerto->EnviaComandoAT(QStringLiteral("AT+CPIN=4321"), QStringLiteral("OK"), true, 500));
    puerto->EnviaComandoAT(QStringLiteral("AT+CLCK=\"SC\",0,\"4321\""), QStringLiteral("OK"), true, 500);
    puerto->EnviaComandoAT(QStringLiteral("AT+CPWD=\"SC\",\"4321\",\"5555\""), QStringLiteral("OK"), true, 500);
    QStringList lista;
    puerto->EnviaComandoAT_Public(QStringLiteral("AT+CPIN=\"5555\""), lista, 1);
    // Gathers all the places the port writes to, the console's list included, so that one search
    // per secret covers them together. The three secrets are the wrong PIN, the right one and the
    // new one given to AT+CPWD.
    const QString todo = ctx.Log().join('\n') + ctx.comandos.join('\n') + ctx.alertas.join('\n') + lista.join('\n');
    for (const char* secreto : {"1234", "4321", "5555"})
        EXPECT_FALSE(todo.contains(QLatin1String(secreto))) << secreto << "\n" << todo.toStdString();
    // Four plain exchanges and the console one: a command sent through EnviaComandoAT_Public is
    // listed as well.
    ASSERT_EQ(ctx.comandos.size(), 5);
    EXPECT_EQ(ctx.comandos[0], QStringLiteral("AT+CPIN=**** -> +CME ERROR: 16"));
    EXPECT_EQ(ctx.comandos[1], QStringLiteral("AT+CPIN=**** -> OK"));
    EXPECT_FALSE(ctx.alertas.isEmpty());
    // The modem did get the real PIN.
    EXPECT_TRUE(modem->TextosComandos().contains(QStringLiteral("AT+CPIN=4321")));
}

TEST_F(Intercambio, ConsolaYTramasEnEstado4)
{
    QStringList lista;
    puerto->EnviaComandoAT_Public(QStringLiteral("AT+CSQ"), lista, 1);
    // The console gets the lines in the order they arrived, the final one last. When nothing comes
    // it gets the single line "Sin respuesta", so the list is not left empty.
    EXPECT_EQ(lista, (QStringList{QStringLiteral("+CSQ: 20,0"), QStringLiteral("OK")}));
    Responder(QStringLiteral("AT+CCLK?"), {});
    lista.clear();
    puerto->EnviaComandoAT_Public(QStringLiteral("AT+CCLK?"), lista, 1);
    EXPECT_EQ(lista, QStringList{QStringLiteral("Sin respuesta")});

    // State 4: frames; a good one re-arms the watchdog, a bad one does not.
    ctx.estado = 4;
    TIPO_BUFFER p;
    p.poner(QByteArray("R12345678"));
    const QByteArray buena = ConstruirTrama(p, 7);
    QByteArray mala = buena;
    // Adding one changes the last byte whatever its value; 255 wraps to 0 through the cast.
    mala[mala.size() - 1] = static_cast<char>(mala.at(mala.size() - 1) + 1);

    // The watchdog's end is looked at, not waited for: a bad frame leaves
    // the end it had, a good one moves it to a whole interval from when the
    // frame was read.
    constexpr int kPlazo = 600000;
    // 444 is a marker that is neither of the results expected here, 0 or -3, so any change means a
    // frame has been judged. The port reads only when LeerPuerto is called, hence the call inside
    // the condition; one read may bring just part of the frame.
    const auto leerTrama = [&] {
        puerto->EstadoTrama() = 444;
        return prueba::EsperarCondicion([&] {
            puerto->LeerPuerto();
            return puerto->EstadoTrama().load() != 444;
        });
    };
    // Until the steady clock has moved past `ms`, so that a re-arm shows.
    const auto pasado = [](qint64 ms) { return prueba::EsperarCondicion([ms] { return TTimerReset::ahoraMs() > ms; }); };
    ctx.reset.Armar(kPlazo);
    const qint64 limite = ctx.reset.LimiteMs();
    // Armed at 1000 ms, the end is 601000. A re-arm within that same millisecond would give 601000
    // again, and the check that the bad frame left the end alone would pass without proving it.
    ASSERT_TRUE(pasado(limite - kPlazo));
    modem->EnviarCrudo(mala);
    ASSERT_TRUE(leerTrama());
    EXPECT_EQ(puerto->EstadoTrama().load(), -3);
    EXPECT_EQ(ctx.reset.LimiteMs(), limite) << "a bad frame does not re-arm the watchdog";

    ctx.reset.Armar(kPlazo);
    const qint64 armado = ctx.reset.LimiteMs() - kPlazo;
    ASSERT_TRUE(pasado(armado));
    // Taken before the frame is sent, so the moment of reading cannot be earlier, and enviada +
    // kPlazo is a lower bound for the new end.
    const qint64 enviada = TTimerReset::ahoraMs();
    modem->EnviarCrudo(buena);
    ASSERT_TRUE(leerTrama());
    EXPECT_EQ(puerto->EstadoTrama().load(), 0);
    EXPECT_EQ(puerto->serie_in().carga(), QByteArray("R12345678"));
    EXPECT_GE(ctx.reset.LimiteMs(), enviada + kPlazo) << "a good frame re-arms it from when it was read";
    EXPECT_TRUE(ctx.reset.Activo());
}

TEST_F(Intercambio, EscapeYColgar)
{
    modem->LlamadaEntrante(QStringLiteral("+34600111222"), true);
    ASSERT_TRUE(puerto->EnviaComandoAT(QStringLiteral("ATA"), QStringLiteral("CONNECT 9600"), true, 1000));
    // The line values are those of the last query, so RLSD is refreshed after the CONNECT before
    // it is looked at. After Colgar no query is needed here: it leaves the values up to date
    // itself.
    ASSERT_TRUE(puerto->ConsultarModem());
    EXPECT_TRUE(puerto->RLSD());
    puerto->Colgar();
    EXPECT_FALSE(puerto->RLSD());
    EXPECT_EQ(ctx.escapesAgotados, 0);
    EXPECT_TRUE(modem->TextosComandos().contains(QStringLiteral("ATH")));

    // A carrier that stays: five escapes, then the terminal's reset.
    modem->SostenerPortadora(true);
    ctx.Log();
    puerto->SalirModoTransparente();
    EXPECT_EQ(ctx.escapesAgotados, 1);
    const QStringList log = ctx.Log();
    EXPECT_TRUE(log.contains(QStringLiteral(": RLSD sigue ON (int. 5 de 5)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Agotados intentos. RLSD sigue ON.")));
}

// --- Opening and the rate search.

TEST_F(RitmoCorto, VelocidadDelOtroLado)
{
    prueba::ModemSimulado modem(prueba::PerfilSimcom());
    // The modem listens at 115200 while the terminal is configured for 57600, so the search has to
    // fail at its own rate before it tries the other.
    modem.Modificar([](prueba::PerfilModem& p) { p.baudios = 115200; });
    const QString ruta = modem.AbrirPty();
    RegistrarLineasSimuladas(ruta, modem.Lineas());
    ContextoPrueba ctx;
    ctx.baudios = 57600;
    {
        // The inner block closes the port before the lines are withdrawn at the end of the test.
        TPuertoAT puerto(ctx);
        // -1 stands for no answer so far; a real time on the monotonic clock replaces it once the
        // modem has replied.
        EXPECT_EQ(puerto.UltimaSerieMs(), -1);
        const qint64 antes = MsMonotonos();
        EXPECT_EQ(puerto.AbrirPuertoModem(ruta), AperturaModem::Contesta);
        EXPECT_EQ(puerto.Baudios(), QStringLiteral("115200"));
        EXPECT_TRUE(puerto.PuertoAbierto());
        // The answer's time is on the monotonic clock, which the tracking
        // report compares with its own (a wall time would not fit in).
        EXPECT_GE(puerto.UltimaSerieMs(), antes);
        EXPECT_LE(puerto.UltimaSerieMs(), MsMonotonos());

        // Six probes at 57600 the modem could not understand, then 115200
        // until the first "OK", then echo off.
        const QList<prueba::ComandoModem> c = modem.Comandos();
        // Six misread probes, the AT that is understood and the ATE0 make eight. The test reads up
        // to c[7], so it stops here if there are fewer.
        ASSERT_GE(c.size(), 8);
        for (int i = 0; i < 6; ++i) {
            EXPECT_FALSE(c[i].entendido);
            EXPECT_EQ(c[i].baudios, 57600);
        }
        EXPECT_TRUE(c[6].entendido);
        EXPECT_EQ(c[6].texto, QStringLiteral("AT"));
        EXPECT_EQ(c[6].baudios, 115200);
        EXPECT_EQ(c[7].texto, QStringLiteral("ATE0"));
        // Between the first probe and the first at 115200: the six waits of
        // the table at least.
        const RitmoTerminal r = Ritmo();
        // The bound is computed from the rhythm in force, the shortened one, so it follows the
        // table if its waits change: one first wait and five ordinary ones lie between c[0] and
        // c[6].
        EXPECT_GE(c[6].ms - c[0].ms, 5 * r.esperaSondeo + r.esperaPrimerSondeo);

        const QStringList log = ctx.Log();
        const int abriendo = log.indexOf(QStringLiteral("ABRIENDO A 115200 BAUD."));
        const int abierto = log.indexOf(QStringLiteral("PUERTO ABIERTO A 115200 BAUD."));
        EXPECT_GE(abriendo, 0);
        EXPECT_GT(abierto, abriendo);
        // count compares whole lines, so "TX: ATE0" is not included: six probes at 57600 and one
        // at 115200.
        EXPECT_EQ(log.count(QStringLiteral("TX: AT")), 7);
    }
    RetirarLineasSimuladas(ruta);
}

TEST_F(RitmoCorto, SinRespuestaNiParada)
{
    prueba::ModemSimulado modem(prueba::PerfilWavecom());
    // The modem still records what it receives but answers nothing, so both rates are tried in
    // full and the number of probes can be counted.
    modem.PonerSilencio(true);
    const QString ruta = modem.AbrirPty();
    ContextoPrueba ctx;
    TPuertoAT puerto(ctx);
    EXPECT_EQ(puerto.AbrirPuertoModem(ruta), AperturaModem::NoContesta);
    EXPECT_FALSE(puerto.PuertoAbierto());
    EXPECT_TRUE(ctx.Log().contains(QStringLiteral("EL PUERTO NO SE ABRE")));
    EXPECT_EQ(modem.TextosComandos().count(QStringLiteral("AT")), 6);   // the understood half

    // A path that cannot be opened gives Ocupado, not NoContesta: NoContesta is for a port that
    // did open but whose modem stayed silent.
    EXPECT_EQ(puerto.AbrirPuertoModem(QStringLiteral("/dev/no-existe-kor")), AperturaModem::Ocupado);

    ctx.parada = true;
    EXPECT_EQ(puerto.AbrirPuertoModem(ruta), AperturaModem::Ocupado);   // nothing tried
    ctx.parada = false;
    modem.PonerSilencio(false);
    // The stop comes while the search is under way in the main thread. The thread must be joined
    // before it goes out of scope, or its destructor ends the program, so no ASSERT may stand
    // between here and the join.
    std::thread parar([&ctx] {
        QThread::msleep(10);
        ctx.parada = true;
    });
    const int r = puerto.AbrirPuertoModem(ruta);
    parar.join();
    // Where the 10 ms fall is up to the scheduler: the flag may be seen before anything is tried,
    // which gives Ocupado as above, or during the search, which gives Parada. In both cases the
    // port must end up closed.
    EXPECT_TRUE(r == AperturaModem::Parada || r == AperturaModem::Ocupado) << r;
    EXPECT_FALSE(puerto.PuertoAbierto());
}

// --- Status lines.

TEST_F(RitmoCorto, LineasDePtySimuladorYCanal)
{
    // A pty on its own: no lines to read, so a present, idle terminal.
    prueba::ModemSimulado modem(prueba::PerfilWavecom());
    const QString ruta = modem.AbrirPty();
    ContextoPrueba ctx;
    TPuertoAT puerto(ctx);
    EXPECT_FALSE(puerto.ConsultarModem());
    EXPECT_TRUE(ctx.alertas.contains(QStringLiteral("Error en ConsultarModem: PuertoAbierto = false")));
    ASSERT_TRUE(puerto.AbrirPuerto(ruta, 57600));
    // The modem holds its carrier on, yet RLSD must read off below: with no lines registered, the
    // port reports fixed values, CTS and DSR on, RLSD and RING off.
    modem.SostenerPortadora(true);
    ASSERT_TRUE(puerto.ConsultarModem());
    EXPECT_TRUE(puerto.CTS());
    EXPECT_TRUE(puerto.DSR());
    EXPECT_FALSE(puerto.RLSD());
    EXPECT_FALSE(puerto.RING());
    EXPECT_TRUE(puerto.PonerDTR(false));   // a pty has no DTR; not an error
    puerto.CerrarPuerto();
    modem.SostenerPortadora(false);

    // The simulator's lines in this process: a DTR pulse resets it.
    RegistrarLineasSimuladas(ruta, modem.Lineas());
    // The same path as before, but now with registered lines, so opening again makes the port use
    // them: it raises DTR and RTS, and the carrier becomes visible.
    ASSERT_TRUE(puerto.AbrirPuerto(ruta, 57600));
    EXPECT_TRUE(modem.Lineas()->dtr.load());
    EXPECT_TRUE(modem.Lineas()->rts.load());
    modem.PonerPortadora(true);
    ASSERT_TRUE(puerto.ConsultarModem());
    EXPECT_TRUE(puerto.RLSD());
    ASSERT_TRUE(puerto.PonerDTR(false));
    // DTR is held down until the simulator has reacted by dropping CTS. Raised at once, the pulse
    // could be over before the simulator looked at the line.
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return puerto.ConsultarModem() && !puerto.CTS(); }, 60000, 5));
    puerto.PonerDTR(true);
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return modem.PulsosDTR() > 0; }, 60000, 5));
    EXPECT_EQ(modem.PulsosDTR(), 1);
    puerto.ConsultarModem();
    EXPECT_TRUE(puerto.CTS());
    // The reset that the pulse caused has ended the call, so the carrier set above is gone while
    // CTS is back.
    EXPECT_FALSE(puerto.RLSD());
    puerto.CerrarPuerto();
    RetirarLineasSimuladas(ruta);

    // A simulator in another process: the port map names its lines channel.
    QTemporaryDir dir;
    // The channel lives in a temporary directory that is removed with its contents when the test
    // ends. The in-process entry has just been withdrawn, so the channel is the only source of
    // line states from here on.
    const QString canal = dir.filePath(QStringLiteral("lineas_com97"));
    modem.UsarCanalLineas(canal);
    // An entry has the form name=device|channel, and the port is then opened by the name alone.
    EstablecerMapaPuertosCOM(QStringLiteral("COM97=") + ruta + QStringLiteral("|") + canal);
    ASSERT_TRUE(puerto.AbrirPuerto(QStringLiteral("COM97"), 57600));
    modem.PonerPortadora(true);
    // The simulator writes its lines to the channel on its own thread.
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return puerto.ConsultarModem() && puerto.RLSD(); }, 60000, 5));
    EXPECT_TRUE(puerto.CTS());
    puerto.PonerDTR(false);
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return puerto.ConsultarModem() && !puerto.CTS(); }, 60000, 5));
    puerto.PonerDTR(true);
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return modem.PulsosDTR() >= 2; }, 60000, 5));
    // The count runs on from the first part: one pulse through the registered lines and one
    // through the channel.
    EXPECT_EQ(modem.PulsosDTR(), 2);
    EXPECT_TRUE(puerto.EnviaComandoAT(QStringLiteral("AT+CGMI"), QStringLiteral("OK"), true, 500));
    // The map is set through a free function and would outlast this test, so it is emptied for the
    // ones that follow.
    EstablecerMapaPuertosCOM(QString());
}

TEST_F(RitmoCorto, LineaColgadaEsErrorDeComunicacion)
{
    // A bare pty without a simulator, so the test owns both ends and can hang up the line by
    // closing them under the open port.
    prueba::PtyCruda pty;
    ASSERT_TRUE(prueba::AbrirPtyCruda(pty));
    ContextoPrueba ctx;
    TPuertoAT puerto(ctx);
    ASSERT_TRUE(puerto.AbrirPuerto(pty.ruta, 115200));
    ::close(pty.maestro);
    ::close(pty.esclavo);
    // The hang-up is noticed at the next read, which logs the error, closes the port and tells the
    // context once.
    puerto.LeerPuerto();
    EXPECT_FALSE(puerto.PuertoAbierto());
    EXPECT_EQ(ctx.erroresComunicacion, 1);
    const QStringList log = ctx.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const QString& l) { return l.startsWith(QStringLiteral("COMM ERROR: ")); }))
        << log.join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("PUERTO CERRADO")));
    // On the closed port, sending returns false and reading only leaves a line in the log, so
    // callers that have not yet noticed the loss get a failure rather than a use of the old
    // handle.
    EXPECT_FALSE(puerto.EnviaComandoAT(QStringLiteral("AT"), QStringLiteral("OK"), true, 100));
    EXPECT_FALSE(puerto.tx_byte('A'));
    puerto.LeerPuerto();
    EXPECT_TRUE(ctx.Log().contains(QStringLiteral("hcommfile <= 0 en RX")));
}

TEST(TemporizadorReset, PlazoQueLasEsperasMiran)
{
    TTimerReset t;
    // A timer is stopped, running or expired. A new one is stopped, for which Activo and Vencido
    // are both false, so neither is the negation of the other.
    EXPECT_FALSE(t.Activo());
    EXPECT_FALSE(t.Vencido());
    t.Rearmar();   // not armed: nothing
    EXPECT_FALSE(t.Activo());
    // A re-arm starts the whole interval again from now: its end moves.
    constexpr int kPlazo = 600000;
    t.Armar(kPlazo);
    const qint64 armado = t.LimiteMs() - kPlazo;
    EXPECT_TRUE(t.Activo());
    EXPECT_FALSE(t.Vencido());
    // Lets the clock pass the millisecond of the arming, without which the strict comparison with
    // the first end below could fail on a correct re-arm.
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return TTimerReset::ahoraMs() > armado; }));
    const qint64 antes = TTimerReset::ahoraMs();
    t.Rearmar();
    EXPECT_GE(t.LimiteMs(), antes + kPlazo);
    EXPECT_GT(t.LimiteMs(), armado + kPlazo);
    EXPECT_EQ(t.Intervalo(), kPlazo);
    // Once its end has passed it is expired, not running.
    t.Armar(1);
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return t.Vencido(); }));
    EXPECT_FALSE(t.Activo());
    // Stopping clears the expired condition as well, so a wait that looks at the timer afterwards
    // is not cut short by an old deadline.
    t.Parar();
    EXPECT_FALSE(t.Vencido());
    EXPECT_FALSE(t.Activo());
}


// The simulator's replies at the character positions the terminal reads
// them, per maker, through the real exchange.
class RespuestasSimulador : public RitmoCorto {
protected:
    // Opens through the rate search, which turns the echo off with ATE0, so replies start with an
    // empty rona. It has to return void, because ASSERT_EQ leaves the function with a plain
    // return. Change the profile before calling it if the modem must start with that state.
    void Abrir(const prueba::PerfilModem& perfil)
    {
        modem = std::make_unique<prueba::ModemSimulado>(perfil);
        ruta = modem->AbrirPty();
        RegistrarLineasSimuladas(ruta, modem->Lineas());
        puerto = std::make_unique<TPuertoAT>(ctx);
        ASSERT_EQ(puerto->AbrirPuertoModem(ruta), AperturaModem::Contesta);
        ctx.estado = 2;
    }
    void TearDown() override
    {
        puerto.reset();
        RetirarLineasSimuladas(ruta);
        modem.reset();
        RitmoCorto::TearDown();
    }
    // Gives the text a reply carries, whichever way the exchange ended. For "+CCID: ..." and "OK"
    // that is cad_ant; for a lone "+CME ERROR: 11", or when "*" is met by the first line, cad_ant
    // is empty and cad holds it. The boolean result is dropped, so callers compare the text.
    QString Pedir(const QString& comando, const QString& esperado = QStringLiteral("OK"))
    {
        puerto->EnviaComandoAT(comando, esperado, true, 300);
        return puerto->cad_ant().isEmpty() ? puerto->cad() : puerto->cad_ant();
    }
    ContextoPrueba ctx;
    std::unique_ptr<prueba::ModemSimulado> modem;
    std::unique_ptr<TPuertoAT> puerto;
    QString ruta;
};

TEST_F(RespuestasSimulador, PinYPukWavecom)
{
    prueba::PerfilModem p = prueba::PerfilWavecom();
    // Set before Abrir, so the SIM is locked from the start: the number query below fails with
    // error 11 until the SIM has been opened.
    p.pin = QStringLiteral("1111");
    Abrir(p);
    EXPECT_EQ(Pedir(QStringLiteral("AT+CPIN?"), QStringLiteral("*")), QStringLiteral("+CPIN: SIM PIN"));
    EXPECT_TRUE(Pedir(QStringLiteral("AT+CLCK?")).mid(1).contains(QStringLiteral("(\"SC\",1)")));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CCID")), QStringLiteral("+CME ERROR: 11"));
    // The third wrong PIN uses up the attempts, after which the SIM asks for the PUK and the
    // counter read below is at 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Pedir(QStringLiteral("AT+CPIN=\"0000\"")), QStringLiteral("+CME ERROR: 16"));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CPIN?"), QStringLiteral("*")), QStringLiteral("+CPIN: SIM PUK"));
    const QString c = Pedir(QStringLiteral("AT+CPINC"));
    // "+CPINC: " takes positions 0 to 7, so the first counter stands at 8. With one-digit counters
    // before it and the commas between, the two digits of the PUK counter start at 12.
    EXPECT_EQ(c.mid(8, 1), QStringLiteral("0"));   // PIN attempts: 9th character
    EXPECT_EQ(c.mid(12, 2), QStringLiteral("10"));  // PUK attempts: 2 from the 13th
    // The PUK comes with a new PIN and opens the SIM in one command, which the READY and the SIM
    // number after it confirm.
    EXPECT_TRUE(puerto->EnviaComandoAT(QStringLiteral("AT+CPIN=12345678,2222"), QStringLiteral("OK"), true, 300));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CPIN?"), QStringLiteral("*")), QStringLiteral("+CPIN: READY"));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CCID")), QStringLiteral("+CCID: \"8934071234567890123\""));
}

TEST_F(RespuestasSimulador, SimcomSimRedYDesvios)
{
    prueba::PerfilModem p = prueba::PerfilSimcom();
    p.desvioOcupado = QStringLiteral("+34600999");
    Abrir(p);
    EXPECT_TRUE(Pedir(QStringLiteral("AT+CSMINS?")).contains(QStringLiteral(",1")));
    const QString s = Pedir(QStringLiteral("AT+SPIC"));
    // The prefix "+SPIC: " is one character shorter than "+CPINC: ", so both counters sit one
    // position earlier than for the other maker.
    EXPECT_EQ(s.mid(7, 1), QStringLiteral("3"));    // 8th character
    EXPECT_EQ(s.mid(11, 2), QStringLiteral("10"));  // 2 from the 12th
    EXPECT_EQ(Pedir(QStringLiteral("AT+CLCK=\"SC\",2")), QStringLiteral("+CLCK: 0"));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CSQ"), QStringLiteral("*")), QStringLiteral("+CSQ: 20,0"));
    EXPECT_TRUE(Pedir(QStringLiteral("AT+CPBR=1")).startsWith(QStringLiteral("+CPBR: 1,\"+34600111222\",")));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CCFC=2,2"), QStringLiteral("*")), QStringLiteral("+CCFC: 0,1"));
    EXPECT_TRUE(Pedir(QStringLiteral("AT+CCFC=1,2")).startsWith(QStringLiteral("+CCFC: 1,1,\"+34600999\"")));
    EXPECT_TRUE(puerto->EnviaComandoAT(QStringLiteral("AT+CCFC=5,3,\"600111\""), QStringLiteral("OK"), true, 300));
    // In +CCFC: 1,1,"600111" the opening quote is at position 11, so mid(12) starts at the first
    // digit and section cuts at the closing quote. The number was registered under reason 5 and
    // shows up under reason 2, which answered 0,1 before.
    EXPECT_EQ(Pedir(QStringLiteral("AT+CCFC=2,2"), QStringLiteral("*")).mid(12).section(QLatin1Char('"'), 0, 0),
              QStringLiteral("600111"));

    // A DTR reset: echo back on, "Call Ready" (never stored), SIM out.
    modem->Modificar([](prueba::PerfilModem& q) { q.simPresente = false; });
    // DTR stays down until the simulator has seen it drop (its CTS goes off).
    puerto->PonerDTR(false);
    ASSERT_TRUE(prueba::EsperarCondicion([&] { return !modem->Lineas()->cts.load(); }, 60000, 5));
    puerto->PonerDTR(true);
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return modem->Reinicios() >= 1; }, 60000, 5));
    // The wait above accepts one or more; this makes sure that a single DTR pulse does not reset
    // the modem twice.
    EXPECT_EQ(modem->Reinicios(), 1);
    EXPECT_TRUE(puerto->EnviaComandoAT(QStringLiteral("AT+CSMINS?"), QStringLiteral("OK"), true, 300));
    EXPECT_EQ(puerto->cad_ant(), QStringLiteral("+CSMINS: 0,0"));
    // The echo was turned off by Abrir, so finding the command in rona shows that the reset
    // brought it back. "Call Ready" arrived in between and would stand in cad_ant if it were
    // stored.
    EXPECT_EQ(puerto->Respuesta().rona, QStringLiteral("AT+CSMINS?"));
}

TEST_F(RespuestasSimulador, LlamadaEntranteDeDatos)
{
    Abrir(prueba::PerfilWavecom());
    // One RING now, the next long after this test.
    modem->LlamadaEntrante(QStringLiteral("+34611222333"), true, 20000);
    // The call shows in two independent ways: here as the RING status line, and in the next wait
    // as the text RING, which LeerPuerto takes in without a command having been sent.
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return puerto->ConsultarModem() && puerto->RING(); }, 60000, 5));
    EXPECT_TRUE(prueba::EsperarCondicion([&] {
        puerto->LeerPuerto();
        return puerto->cad() == QStringLiteral("RING");
    }));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CLCC")), QStringLiteral("+CLCC: 1,1,4,1,0,\"+34611222333\",129"));
    EXPECT_EQ(Pedir(QStringLiteral("AT+CPAS")), QStringLiteral("+CPAS: 3"));
    EXPECT_TRUE(puerto->EnviaComandoAT(QStringLiteral("ATA"), QStringLiteral("CONNECT 9600"), true, 300));
    puerto->ConsultarModem();
    EXPECT_TRUE(puerto->RLSD());
    // The literal contains a zero byte, and QByteArrayLiteral keeps its full length of six, where
    // a plain char pointer would end after two. The values 0xFF and 0x00 show that the open call
    // passes bytes through unchanged.
    puerto->TXCadena(QByteArrayLiteral("\x01\xFF\x00\x01L\xB3"));
    EXPECT_TRUE(prueba::EsperarCondicion([&] { return modem->DatosRecibidos().size() >= 6; }));
    EXPECT_EQ(modem->DatosRecibidos(), QByteArrayLiteral("\x01\xFF\x00\x01L\xB3"));
    puerto->Colgar();
    EXPECT_FALSE(puerto->RLSD());
    // An answer to AT+CPAS proves more than the dropped carrier: the modem is back to taking
    // commands, and the call that gave 3 while ringing is gone.
    EXPECT_EQ(Pedir(QStringLiteral("AT+CPAS")), QStringLiteral("+CPAS: 0"));
}

}  // namespace

}  // namespace central
