/*
 * Plays a GSM modem on the far end of a pseudo-terminal, so that a program can be tested against
 * AT commands, SMS, calls and handshake lines. One thread polls the terminal, gathers bytes into
 * command lines and answers them from a table of command prefixes whose handlers read and change
 * the modem's profile. Late answers, rings and DTR edges are handled on the same thread, between
 * reads. The test's calls and that thread share their state under one recursive mutex, so a test
 * can change the modem while a program talks to it. AbrirPty starts the thread and the destructor
 * ends it.
 */
#include "tests/support/modem_simulado.h"

#include "tests/support/lector_simulado.h"

#include "tests/support/pty_cruda.h"

#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace prueba {

// ---------------------------------------------------------------------------
// Profiles

PerfilModem PerfilWavecom()
{
    // The maker text decides more than the AT+CGMI reply: containing "WAVECOM" makes the modem
    // answer AT+CPINC and put quotation marks round the number of AT+CCID.
    PerfilModem p;
    p.cgmi = QStringLiteral("WAVECOM MODEM");
    p.cgmr = QStringLiteral("651b09gg.Q2406B 1266500 011904 17:36");
    p.cgmm = QStringLiteral("MULTIBAND  900E  1800");
    p.baudios = 57600;
    return p;
}

// With callReady a DTR reset ends in the line "Call Ready". The maker text opens AT+CSMINS? and
// AT+SPIC, and the service name gives AT+CSPN? something to answer instead of an error.
PerfilModem PerfilSimcom()
{
    PerfilModem p;
    p.cgmi = QStringLiteral("SIMCOM_Ltd");
    p.cgmr = QStringLiteral("Revision:1008B02SIM300D32_SST");
    p.cgmm = QStringLiteral("SIMCOM_SIM300D");
    p.baudios = 57600;
    p.callReady = true;
    p.nombreServicioSPN = QStringLiteral("Movistar");
    return p;
}

// The maker text opens AT#CCID, which the other profiles here answer with ERROR.
PerfilModem PerfilTelit()
{
    PerfilModem p;
    p.cgmi = QStringLiteral("Telit");
    p.cgmr = QStringLiteral("10.00.146");
    p.cgmm = QStringLiteral("GL865-DUAL");
    p.baudios = 57600;
    return p;
}

// The maker text opens AT+QSIMSTAT?, the SIM presence query the other profiles here refuse.
PerfilModem PerfilQuectel()
{
    PerfilModem p;
    p.cgmi = QStringLiteral("Quectel");
    p.cgmr = QStringLiteral("Revision: M66FAR02A07");
    p.cgmm = QStringLiteral("M66");
    p.baudios = 57600;
    return p;
}

// Its maker text matches none of the four maker tests below, so the maker's own queries all end in
// ERROR and AT+CCID gives the bare number.
PerfilModem PerfilDesconocido()
{
    PerfilModem p;
    p.cgmi = QStringLiteral("Generic Modems Inc.");
    p.cgmr = QStringLiteral("GM 1.0");
    p.cgmm = QStringLiteral("GM1");
    p.baudios = 57600;
    return p;
}

// ---------------------------------------------------------------------------
// Helpers of the reply table

namespace {
// Also compared with the final result of a voice dial: a dial that ends in exactly this text is
// the one that gets a +COLP line when COLP is on.
const QString kOkSim = QStringLiteral("OK");

// Upper case first, so that "Telit" and "Quectel" match the upper-case words the maker tests look
// for.
QString fabricanteSim(const PerfilModem& p) { return p.cgmi.toUpper(); }
bool esSimcom(const PerfilModem& p) { return fabricanteSim(p).contains(QLatin1String("SIMCOM")); }
bool esWavecom(const PerfilModem& p) { return fabricanteSim(p).contains(QLatin1String("WAVECOM")); }
bool esTelit(const PerfilModem& p) { return fabricanteSim(p).contains(QLatin1String("TELIT")); }
bool esQuectel(const PerfilModem& p) { return fabricanteSim(p).contains(QLatin1String("QUECTEL")); }

// Depends on pinIntroducido, which a reset clears: a SIM with an active PIN asks for it again
// after each DTR pulse.
bool pinPedido(const PerfilModem& p) { return !p.pin.isEmpty() && p.pinActivo && !p.pinIntroducido; }

// The error a SIM command gets while the SIM cannot be used; empty when it can.
QString errorSim(const PerfilModem& p)
{
    // The order decides which error wins. Without a SIM the answer is 10 even if a PIN is also
    // pending, and a blocked SIM answers 12 before the PIN is looked at.
    if (!p.simPresente)
        return QStringLiteral("+CME ERROR: 10");
    if (p.simInutil || p.simBloqueada)
        return QStringLiteral("+CME ERROR: 12");
    if (pinPedido(p))
        return QStringLiteral("+CME ERROR: 11");
    return {};
}

// The arguments after "=", split at commas, without quotation marks.
QStringList argumentosSim(const QString& original)
{
    // For example AT+CPWD="SC",1234,5678 gives SC, 1234 and 5678. Empty places are kept, so later
    // arguments do not move up. Without "=" the list is empty, which is why callers read optional
    // arguments with value(n), an empty string when missing.
    const int igual = original.indexOf(QLatin1Char('='));
    if (igual < 0)
        return {};
    QStringList r;
    for (QString a : original.mid(igual + 1).split(QLatin1Char(',')))
        r << a.remove(QLatin1Char('"')).trimmed();
    return r;
}

// On Linux a speed_t is a code, not the rate itself, so it has to be translated. A rate not listed
// gives 0, which differs from the rate of the profiles above, and what arrives is then recorded as
// not understood.
int baudiosDeVelocidad(speed_t v)
{
    switch (v) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}
}  // namespace

// ---------------------------------------------------------------------------

ModemSimulado::ModemSimulado(PerfilModem perfil) : perfil_(std::move(perfil)), lineas_(std::make_shared<LineasSimuladas>())
{
    // The zero of the times kept here: command and SMS stamps, rings and scheduled lines are
    // milliseconds since this call.
    reloj_.start();
    lineas_->cts = true;
    lineas_->dsr = true;
    // DTR counts as up until the program drops it: only a drop and a rise
    // make a reset.
    lineas_->dtr = true;
    lineas_->rts = true;
    // The built-in rows are laid down once, before a thread exists; what a test adds later goes to
    // extra_ and never changes them.
    tablaBasica();
}

ModemSimulado::~ModemSimulado()
{
    // The thread must have ended before the descriptors are closed, or it would poll a closed one.
    // The mutex is not taken here: the loop needs it to finish its pass, and joining while holding
    // it would never return.
    parar_ = true;
    if (hilo_.joinable())
        hilo_.join();
    for (int fd : {maestro_, esclavo_})
        if (fd >= 0)
            ::close(fd);
}

QString ModemSimulado::AbrirPty()
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // A second call gives the same path and starts no second thread.
    if (maestro_ >= 0)
        return ruta_;
    PtyCruda pty;
    if (!AbrirPtyCruda(pty))
        return {};
    maestro_ = pty.maestro;
    esclavo_ = pty.esclavo;   // kept open so that the far end never sees a hang-up
    ruta_ = pty.ruta;
    // Started last, because the loop polls maestro_ before it takes the mutex; the descriptor has
    // to be in place by then.
    hilo_ = std::thread([this] { bucle(); });
    return ruta_;
}

void ModemSimulado::UsarCanalLineas(const QString& ruta)
{
    // The handshake lines travel through an eight-character file of '0' and '1'. Places 0 to 3 are
    // CTS, DSR, DCD and RI, written by the modem; places 4 and 5 are DTR and RTS, read back by
    // vigilarLineas.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    QFile f(ruta);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write("00001100");   // DTR and RTS as an open port leaves them
    f.close();
    rutaCanal_ = ruta;
    // Forces the first write below, even if the lines equal those last written to an earlier file.
    canalIniciado_ = false;
    lineas_->dtr = true;
    lineas_->rts = true;
    // The previous state is set along with the line, so that the next pass sees no DTR edge and
    // makes no reset.
    dtrAnterior_ = true;
    enviarLineasCanal();
}

void ModemSimulado::enviarLineasCanal()
{
    if (rutaCanal_.isEmpty())
        return;
    EstadoLineas e;
    lineas_->leer(e);
    // Called on each pass of the loop, so the file is written only when one of the modem's four
    // lines has changed.
    if (canalIniciado_ && e.cts == canalEscrito_.cts && e.dsr == canalEscrito_.dsr && e.dcd == canalEscrito_.dcd
        && e.ri == canalEscrito_.ri)
        return;
    // Opened without truncating: the places after the first four belong to the other side and have
    // to survive this write.
    const int fd = ::open(QFile::encodeName(rutaCanal_).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const char b[4] = {e.cts ? '1' : '0', e.dsr ? '1' : '0', e.dcd ? '1' : '0', e.ri ? '1' : '0'};
    // The state is remembered only after a whole write; a failed one is tried again on the next
    // pass.
    if (::pwrite(fd, b, 4, 0) == 4) {
        canalEscrito_ = e;
        canalIniciado_ = true;
    }
    ::close(fd);
}

void ModemSimulado::Modificar(const std::function<void(PerfilModem&)>& cambio)
{
    // The change runs with the mutex held, so a command sees the profile either before or after
    // it, never halfway. It should be short: the loop stands still meanwhile, and waiting for a
    // command inside it would use up its whole time.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    cambio(perfil_);
}

PerfilModem ModemSimulado::Perfil() const
{
    // A copy under the lock. It shows what commands have changed so far, such as echo, PIN
    // attempts or forwarding, and does not follow later changes.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return perfil_;
}

void ModemSimulado::PonerManejador(const QString& prefijo, ManejadorAT manejador)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Put in front because responder keeps the first of two prefixes of equal length: a handler
    // given later replaces an earlier one for the same prefix. Upper case, since the command is
    // compared in upper case.
    extra_.prepend({prefijo.toUpper(), std::move(manejador)});
}

void ModemSimulado::PonerSilencio(bool silencio)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Silence stops the answers, not the recording: commands and message bodies are still kept.
    // Scheduled lines that fall due meanwhile are lost, not postponed.
    silencio_ = silencio;
}

void ModemSimulado::SostenerPortadora(bool sostener)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // While held, whatever ends a call puts DCD back to this value instead of lowering it. Letting
    // go does not lower the line at once; the next hang-up, reset or PonerPortadora does.
    portadoraSostenida_ = sostener;
    if (sostener)
        lineas_->dcd = true;
}

void ModemSimulado::PonerPortadora(bool activa)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    lineas_->dcd = activa || portadoraSostenida_;
}

// Lasts until the next DTR edge, for a drop lowers CTS and the rise after it raises it again.
void ModemSimulado::PonerCTS(bool activa) { lineas_->cts = activa; }

void ModemSimulado::EnviarLinea(const QString& linea)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Sent even while the modem is silent, since silence is looked at by the callers of
    // enviarLineas and not in it.
    enviarLineas({linea});
}

void ModemSimulado::EnviarCrudo(const QByteArray& datos)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    enviar(datos);
}

void ModemSimulado::LlamadaEntrante(const QString& numero, bool datos, int periodoMs, bool conectar)
{
    // Only sets the call up; the loop does the ringing. The first RING goes out on its next pass,
    // and the period is never under 50 ms. With `conectar` false a data call can be answered, but
    // ATA then gets no result.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    llamando_ = true;
    llamadaDatos_ = datos;
    llamadaConecta_ = conectar;
    llamadaDescolgada_ = false;
    numeroLlamada_ = numero;
    periodoRing_ = qMax(50, periodoMs);
    proximoRing_ = reloj_.elapsed();
}

void ModemSimulado::FinLlamada()
{
    // Ends the call without a word on the line: a test that wants the program to read "NO CARRIER"
    // sends it itself with EnviarLinea.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    llamando_ = false;
    llamadaDescolgada_ = false;
    modoDatos_ = false;
    lineas_->ri = false;
    lineas_->dcd = portadoraSostenida_;
}

QByteArray ModemSimulado::DatosRecibidos() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return datosRecibidos_;
}

void ModemSimulado::ConectarLector(LectorSimulado* lector)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // The reader is not owned. The loop's thread hands it the bytes of data mode, so it has to
    // outlive the modem's use of it, or be taken away first with a null pointer.
    lector_ = lector;
}

void ModemSimulado::PonerMarcadoDatos(bool conecta)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Concerns the dials written "ATD " with a space; voice dials follow PonerLlamadaSaliente.
    marcadoDatosConecta_ = conecta;
}

QList<ComandoModem> ModemSimulado::Comandos() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return comandos_;
}

QStringList ModemSimulado::TextosComandos() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    QStringList r;
    // Lines that came at another rate, or without "AT", stay out of this list and are found only
    // in Comandos.
    for (const ComandoModem& c : comandos_)
        if (c.entendido)
            r << c.texto;
    return r;
}

bool ModemSimulado::EsperarComando(const QString& texto, int ms) const
{
    // Commands recorded before the call count too, so a test waiting for a repeated command clears
    // the record first. The mutex is free during the pauses, or the loop could record nothing. The
    // calling thread just sleeps: no Qt events are delivered meanwhile.
    QElapsedTimer t;
    t.start();
    do {
        if (TextosComandos().contains(texto))
            return true;
        QThread::msleep(10);
    } while (t.elapsed() < ms);
    // A last look for what arrived during the final pause.
    return TextosComandos().contains(texto);
}

bool ModemSimulado::EsperarComandos(int n, int ms) const
{
    // Counts the understood commands since the last LimpiarRegistro, not since this call.
    QElapsedTimer t;
    t.start();
    do {
        if (TextosComandos().size() >= n)
            return true;
        QThread::msleep(10);
    } while (t.elapsed() < ms);
    return TextosComandos().size() >= n;
}

void ModemSimulado::LimpiarRegistro()
{
    // The dialled numbers and the sent messages are kept. The numbers have to stay, because a
    // scheduled call line recognises its call by its place in that list.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    comandos_.clear();
    datosRecibidos_.clear();
}

qint64 ModemSimulado::MsDesdeInicio() const { return reloj_.elapsed(); }

int ModemSimulado::baudiosPrograma() const
{
    // The two ends of a pseudo-terminal share one termios: the master shows
    // the rate the program set on its end.
    termios t{};
    if (maestro_ < 0 || ::tcgetattr(maestro_, &t) != 0)
        return 0;
    return baudiosDeVelocidad(::cfgetospeed(&t));
}

void ModemSimulado::enviar(const QByteArray& datos)
{
    // Before AbrirPty there is no terminal, and what is sent is dropped.
    if (maestro_ >= 0 && !datos.isEmpty())
        EscribirPty(maestro_, datos);
}

void ModemSimulado::enviarLineas(const QStringList& lineas)
{
    // "OK" goes out as CR LF OK CR LF. A text that begins with character 1 goes out bare, without
    // that mark, as the SMS prompt needs: "> " must not be followed by a line end. The lines leave
    // in one write, and an empty list sends nothing.
    QByteArray b;
    for (const QString& l : lineas) {
        if (l.startsWith(QChar(1)))
            b += l.mid(1).toLatin1();
        else
            b += "\r\n" + l.toLatin1() + "\r\n";
    }
    enviar(b);
}

void ModemSimulado::bucle()
{
    while (!parar_) {
        pollfd pf{maestro_, POLLIN, 0};
        // The wait is outside the mutex, so that the test's calls can get in, and is 5 ms at most,
        // so that rings, scheduled lines and DTR edges are attended to with no input at all.
        const int n = ::poll(&pf, 1, 5);
        std::lock_guard<std::recursive_mutex> l(mutex_);
        if (n > 0 && (pf.revents & POLLIN)) {
            char bloque[1024];
            const ssize_t r = ::read(maestro_, bloque, sizeof bloque);
            // The rate is read once per block and holds for the commands completed in it.
            if (r > 0)
                procesarEntrada(QByteArray(bloque, static_cast<int>(r)), baudiosPrograma());
        }
        vigilarLineas();
    }
}

void ModemSimulado::vigilarLineas()
{
    // A file that cannot be opened, or is shorter than six characters, leaves DTR and RTS as they
    // were, so a half-written file makes no false edge.
    if (!rutaCanal_.isEmpty()) {
        QFile f(rutaCanal_);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray b = f.read(8);
            if (b.size() >= 6) {
                lineas_->dtr = b[4] == '1';
                lineas_->rts = b[5] == '1';
            }
        }
    }
    // The state of DTR is compared with that of the previous pass: a drop takes the terminal down,
    // and the rise after it counts one pulse and resets the modem. A drop has to last until a pass
    // sees it.
    const qint64 ahora = reloj_.elapsed();
    const bool dtr = lineas_->dtr;
    if (dtrAnterior_ && !dtr) {
        // DTR dropped: the terminal goes down (CTS and DSR off) until it rises.
        dtrBajadoMs_ = ahora;
        lineas_->cts = false;
        lineas_->dsr = false;
    } else if (!dtrAnterior_ && dtr && dtrBajadoMs_ >= 0) {
        dtrBajadoMs_ = -1;
        ++pulsosDTR_;
        reiniciar();
    }
    dtrAnterior_ = dtr;

    if (llamando_ && !llamadaDescolgada_ && ahora >= proximoRing_) {
        // Counted from now and not from the time it was due, so a late pass gives one RING and not
        // a burst. RI stays up for half the period, 200 ms at most: 50 ms gives 25, 3000 gives
        // 200. In silence RI still pulses and just the text is left out.
        proximoRing_ = ahora + periodoRing_;
        lineas_->ri = true;
        riHastaMs_ = ahora + qMin(200, periodoRing_ / 2);
        if (!silencio_)
            enviarLineas({QStringLiteral("RING")});
    }
    // The index moves on only past lines not yet due; taking one out brings the next into its
    // place. Lines due in the same pass leave in the order they were queued, which keeps a +COLP
    // before its OK.
    for (int i = 0; i < programadas_.size();) {
        if (ahora < programadas_[i].ms) {
            ++i;
            continue;
        }
        const LineaProgramada l = programadas_.takeAt(i);
        // A call line carries its call's place in marcados_, and -1 marks a line of no call, such
        // as an SMS result. If call 0 was hung up and call 1 is under way, a line still queued for
        // 0 does not match 1 and is dropped.
        if (l.llamada >= 0 && (!llamadaSalienteActiva_ || l.llamada != marcados_.size() - 1))
            continue;   // the call it belonged to is over
        // Of the lines of a call, +CLCC and +COLP leave it active; another text is taken as its
        // end. Were +COLP to end it, the OK queued behind would be dropped as belonging to a
        // finished call.
        if (!silencio_)
            enviarLineas({l.linea});
        // A final result ends the outgoing call.
        if (l.llamada >= 0 && !l.linea.startsWith(QLatin1String("+CLCC")) && !l.linea.startsWith(QLatin1String("+COLP")))
            llamadaSalienteActiva_ = false;
    }
    if (riHastaMs_ >= 0 && ahora >= riHastaMs_) {
        lineas_->ri = false;
        riHastaMs_ = -1;
    }
    // Last, so that the file gets the lines as this pass leaves them.
    enviarLineasCanal();
}

void ModemSimulado::reiniciar()
{
    // Only the session is lost: echo returns, COLP goes off, the PIN has to be entered again and a
    // call or a half-typed message is gone. PIN attempts, a blocked SIM, stored messages and the
    // record stay.
    ++reinicios_;
    perfil_.eco = true;
    perfil_.colp = false;
    perfil_.pinIntroducido = false;
    llamando_ = false;
    llamadaDescolgada_ = false;
    modoDatos_ = false;
    recibiendoSMS_ = false;
    llamadaSalienteActiva_ = false;
    // An SMS result still waiting is lost with the reset, as are the lines of an outgoing call.
    programadas_.clear();
    linea_.clear();
    lineas_->ri = false;
    lineas_->dcd = portadoraSostenida_;
    // Raises again the two lines vigilarLineas lowered when DTR dropped.
    lineas_->cts = true;
    lineas_->dsr = true;
    if (perfil_.callReady && !silencio_)
        enviarLineas({QStringLiteral("Call Ready")});
}

void ModemSimulado::procesarEntrada(const QByteArray& datos, int baudios)
{
    // Taken byte by byte because the mode can change inside a block: the CR of a dial may open
    // data mode, and the bytes behind it in the same read are then data. Data mode is looked at
    // first, then a message body, then commands.
    for (const char ch : datos) {
        if (modoDatos_) {
            datosRecibidos_ += ch;
            // The reader gets single bytes and keeps its own place in the frame, so its answer
            // leaves as soon as the byte that completes a request arrives.
            if (lector_) {
                const QByteArray respuesta = lector_->AtenderDatos(QByteArray(1, ch));
                if (!respuesta.isEmpty())
                    enviar(respuesta);
            }
            // Keeps the last three data bytes, so the escape is found wherever the reads cut it:
            // after "a++" one more plus leaves "+++". No pause around it is asked for, and its
            // bytes have already been recorded and passed to the reader.
            escape_ += ch;
            if (escape_.size() > 3)
                escape_.remove(0, escape_.size() - 3);
            if (escape_ == "+++") {
                // Back to command mode; the far end hangs up, so the carrier
                // drops unless it is held.
                modoDatos_ = false;
                llamando_ = false;
                llamadaDescolgada_ = false;
                lineas_->dcd = portadoraSostenida_;
                escape_.clear();
                linea_.clear();
                if (!silencio_)
                    enviarLineas({QStringLiteral("OK")});
            }
            continue;
        }
        // Goes before the command branch because a CR inside a message is text and must not end a
        // command.
        if (recibiendoSMS_) {
            // The message body: every byte kept up to Ctrl-Z; ESC cancels.
            if (ch == 0x1A) {
                finCuerpoSMS();
            } else if (ch == 0x1B) {
                recibiendoSMS_ = false;
                cuerpoSMS_.clear();
                if (!silencio_)
                    enviarLineas({kOkSim});
            } else {
                cuerpoSMS_ += ch;
            }
            continue;
        }
        // CR ends the command and LF is skipped, so CR LF counts as one end and not as a command
        // plus an empty line.
        if (ch == '\r') {
            const QByteArray linea = linea_;
            linea_.clear();
            atenderComando(QString::fromLatin1(linea), baudios);
        } else if (ch != '\n') {
            linea_ += ch;
        }
    }
}

void ModemSimulado::atenderComando(const QString& recibido, int baudios)
{
    ComandoModem c;
    c.ms = reloj_.elapsed();
    c.baudios = baudios;
    // Compared with the profile's `baudios`; the figure set by AT+IPR= plays no part here.
    if (baudios != perfil_.baudios) {
        // At another rate the bytes are noise to the modem: kept, never answered.
        c.texto = recibido;
        c.entendido = false;
        comandos_ << c;
        return;
    }
    // What stands before "AT" (an escape sent in command mode) is not part of it.
    const int at = recibido.indexOf(QLatin1String("AT"), 0, Qt::CaseInsensitive);
    if (at < 0) {
        if (!recibido.isEmpty()) {
            c.texto = recibido;
            c.entendido = false;
            comandos_ << c;
        }
        return;
    }
    // "+++AT" is recorded and answered as "AT", while the echo below repeats the line as it came.
    const QString original = recibido.mid(at);
    c.texto = original;
    comandos_ << c;
    if (silencio_)
        return;
    // Built before the command runs, because the command may switch the echo: ATE0 is still echoed
    // itself, and ATE1 sent with the echo off is not.
    QByteArray eco;
    if (perfil_.eco)
        eco = recibido.toLatin1() + '\r';
    // The upper-case text picks the handler; the original goes along for arguments whose letters
    // must stay as typed.
    const QStringList r = responder(perfil_, original.toUpper(), original);
    enviar(eco);
    enviarLineas(r);
}

QStringList ModemSimulado::responder(PerfilModem& p, const QString& comando, const QString& original)
{
    // A prefix ending in "$" matches only the whole command.
    auto casa = [&comando](const QString& prefijo) {
        return prefijo.endsWith(QLatin1Char('$')) ? comando == prefijo.chopped(1) : comando.startsWith(prefijo);
    };
    // The longest match wins and, between equals, the first. "ATD 600" matches both "ATD " and
    // "ATD" and is taken as a data dial; "ATD600;" matches just the shorter one. A test's handler
    // goes before the built-in table even when its prefix is shorter, so one for "AT+C" hides the
    // built-in rows that begin so.
    const Entrada* elegida = nullptr;
    for (const Entrada& e : extra_)
        if (casa(e.prefijo) && (!elegida || e.prefijo.size() > elegida->prefijo.size()))
            elegida = &e;
    if (!elegida)
        for (const Entrada& e : tabla_)
            if (casa(e.prefijo) && (!elegida || e.prefijo.size() > elegida->prefijo.size()))
                elegida = &e;
    if (!elegida)
        return {QStringLiteral("ERROR")};
    return elegida->manejador(*this, p, comando, original);
}

// The built-in replies. Each row: the command prefix (the longest matching
// prefix wins) and what the modem does.
void ModemSimulado::tablaBasica()
{
    auto fijo = [](QStringList lineas) {
        return [lineas](ModemSimulado&, PerfilModem&, const QString&, const QString&) { return lineas; };
    };
    // Wraps a handler that needs a usable SIM: otherwise the SIM's error is the answer and the
    // handler does not run, so it changes nothing in the profile.
    auto conSim = [](std::function<QStringList(PerfilModem&, const QString&, const QString&)> f) {
        return [f](ModemSimulado&, PerfilModem& p, const QString& c, const QString& o) {
            const QString e = errorSim(p);
            return e.isEmpty() ? f(p, c, o) : QStringList{e};
        };
    };
    auto fila = [this](const char* prefijo, ManejadorAT m) { tabla_.append({QString::fromLatin1(prefijo), std::move(m)}); };

    // Plain settings that only need an "OK".
    for (const char* c : {"AT$", "AT&W", "AT&C1", "AT&D1", "ATS0=0", "ATX", "AT+CCWA=0", "AT+IFC=",
                          "AT+CBST=", "AT+CIURC=", "AT#DIALMODE=", "AT+CSDT=", "AT+COPS=3", "AT+CSCS="})
        fila(c, fijo({kOkSim}));
    fila("ATE0", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) {
        p.eco = false;
        return QStringList{kOkSim};
    });
    fila("ATE1", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) {
        p.eco = true;
        return QStringList{kOkSim};
    });
    // With COLP on, a voice dial gets no immediate OK; see the end of the "ATD" row.
    fila("AT+COLP=", [](ModemSimulado&, PerfilModem& p, const QString&, const QString& o) {
        p.colp = argumentosSim(o).value(0).trimmed() == QLatin1String("1");
        return QStringList{kOkSim};
    });
    // Turns COLP off and lowers the carrier, unless held; the echo setting and a ringing call stay
    // as they were.
    fila("ATZ", [](ModemSimulado& m, PerfilModem& p, const QString&, const QString&) {
        p.colp = false;
        m.lineas_->dcd = m.portadoraSostenida_;
        return QStringList{kOkSim};
    });
    // Ends incoming and outgoing calls alike. Lines already queued for the outgoing call are not
    // removed here; vigilarLineas drops them when due because the call is no longer active.
    auto colgar = [](ModemSimulado& m, PerfilModem&, const QString&, const QString&) {
        m.llamadaSalienteActiva_ = false;
        m.llamando_ = false;
        m.llamadaDescolgada_ = false;
        m.modoDatos_ = false;
        m.lineas_->dcd = m.portadoraSostenida_;
        return QStringList{kOkSim};
    };
    fila("ATH", colgar);
    fila("AT+CHLD=0", colgar);
    // Four outcomes: NO CARRIER when nothing rings, OK for a voice call, no answer for a data call
    // set not to connect, and CONNECT with the carrier up. In the last three the call counts as
    // answered and RING stops.
    fila("ATA", [](ModemSimulado& m, PerfilModem&, const QString&, const QString&) -> QStringList {
        if (!m.llamando_)
            return {QStringLiteral("NO CARRIER")};
        m.llamadaDescolgada_ = true;
        if (!m.llamadaDatos_)
            return {kOkSim};
        if (!m.llamadaConecta_)
            return {};
        m.lineas_->dcd = true;
        m.modoDatos_ = true;
        // Pluses left from an earlier data session must not count towards a new escape.
        m.escape_.clear();
        return {QStringLiteral("CONNECT 9600")};
    });
    fila("AT+CLCC", [](ModemSimulado& m, PerfilModem&, const QString&, const QString&) -> QStringList {
        // An incoming call hides an outgoing one. A data call from 600 still ringing reads
        // 1,1,4,1,0,"600",129: the 4 becomes 0 once answered, and the 1 after it is 0 for voice.
        if (!m.llamando_ && m.llamadaSalienteActiva_)
            return {QStringLiteral("+CLCC: 1,0,3,0,0,\"%1\",129").arg(m.numeroSaliente_), kOkSim};
        if (!m.llamando_)
            return {kOkSim};
        return {QStringLiteral("+CLCC: 1,1,%1,%2,0,\"%3\",129")
                    .arg(m.llamadaDescolgada_ ? 0 : 4)
                    .arg(m.llamadaDatos_ ? 1 : 0)
                    .arg(m.numeroLlamada_),
                kOkSim};
    });
    fila("AT+CPAS", [](ModemSimulado& m, PerfilModem& p, const QString&, const QString&) {
        // Only an incoming call changes the answer, 3 while it rings and 4 once answered;
        // otherwise the profile's own value is given.
        const int n = m.llamando_ ? (m.llamadaDescolgada_ ? 4 : 3) : p.cpas;
        return QStringList{QStringLiteral("+CPAS: %1").arg(n), kOkSim};
    });

    // Identification.
    fila("AT+CGMI", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) { return QStringList{p.cgmi, kOkSim}; });
    fila("AT+CGMR", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) { return QStringList{p.cgmr, kOkSim}; });
    fila("AT+CGMM", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) { return QStringList{p.cgmm, kOkSim}; });
    fila("AT+CGSN", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) { return QStringList{p.imei, kOkSim}; });
    fila("AT+IPR?", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) {
        return QStringList{QStringLiteral("+IPR: %1").arg(p.ipr), kOkSim};
    });
    // Just the figure AT+IPR? gives back; the modem goes on understanding the profile's rate. Text
    // that is no number is stored as 0.
    fila("AT+IPR=", [](ModemSimulado&, PerfilModem& p, const QString&, const QString& o) {
        p.ipr = argumentosSim(o).value(0).toInt();
        return QStringList{kOkSim};
    });

    // SIM presence, by maker.
    fila("AT+CSMINS?", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (!esSimcom(p))
            return {QStringLiteral("ERROR")};
        return {QStringLiteral("+CSMINS: 0,%1").arg(p.simPresente ? 1 : 0), kOkSim};
    });
    fila("AT+QSIMSTAT?", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (!esQuectel(p))
            return {QStringLiteral("ERROR")};
        return {QStringLiteral("+QSIMSTAT: 0,%1").arg(p.simPresente ? 1 : 0), kOkSim};
    });

    // PIN and PUK.
    fila("AT+CPIN?", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) -> QStringList {
        // The gravest state is reported first: a blocked SIM asks for the PUK even though its PIN
        // was not entered either.
        if (!p.simPresente)
            return {QStringLiteral("+CME ERROR: 10")};
        if (p.simInutil)
            return {QStringLiteral("+CPIN: SIM BLOCK"), kOkSim};
        if (p.simBloqueada)
            return {QStringLiteral("+CPIN: SIM PUK"), kOkSim};
        if (pinPedido(p))
            return {QStringLiteral("+CPIN: SIM PIN"), kOkSim};
        return {QStringLiteral("+CPIN: READY"), kOkSim};
    });
    fila("AT+CPIN=", [](ModemSimulado&, PerfilModem& p, const QString&, const QString& o) -> QStringList {
        const QStringList a = argumentosSim(o);
        const QString incorrecto = QStringLiteral("+CME ERROR: 16");
        if (!p.simPresente)
            return {QStringLiteral("+CME ERROR: 10")};
        if (p.simInutil)
            return {QStringLiteral("+CME ERROR: 12")};
        // A blocked SIM takes two arguments, the PUK and a new PIN. With one argument the answer
        // is 12 and no attempt is spent.
        if (p.simBloqueada) {
            if (a.size() < 2)
                return {QStringLiteral("+CME ERROR: 12")};
            if (a[0] != p.puk) {
                // With two attempts left a wrong PUK leaves one; the next one leaves none and
                // makes the SIM useless for good, as no command brings it back.
                if (--p.intentosPuk <= 0) {
                    p.intentosPuk = 0;
                    p.simInutil = true;
                }
                return {incorrecto};
            }
            // The right PUK sets the new PIN, counts it as entered and fills both counters, so the
            // SIM is usable at once.
            p.pin = a[1];
            p.pinActivo = true;
            p.simBloqueada = false;
            p.pinIntroducido = true;
            p.intentosPin = 3;
            p.intentosPuk = 10;
            return {kOkSim};
        }
        // Nothing to enter: no PIN, an inactive one, or one already given. Refused without
        // spending an attempt.
        if (!pinPedido(p))
            return {QStringLiteral("+CME ERROR: 3")};
        if (a.value(0) != p.pin) {
            // From three attempts the counter goes 2, 1, 0, and the third wrong PIN blocks the
            // SIM. That one is still answered as a wrong PIN; the block shows from the next
            // command on.
            if (--p.intentosPin <= 0) {
                p.intentosPin = 0;
                p.simBloqueada = true;
            }
            return {incorrecto};
        }
        p.pinIntroducido = true;
        p.intentosPin = 3;
        return {kOkSim};
    });
    fila("AT+CPINC", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (!esWavecom(p))
            return {QStringLiteral("ERROR")};
        // The attempts left, each followed by its maximum: after one wrong PIN on full counters
        // the answer is 2,3,10,10.
        return {QStringLiteral("+CPINC: %1,3,%2,10").arg(p.intentosPin).arg(p.intentosPuk), kOkSim};
    });
    fila("AT+SPIC", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (!esSimcom(p))
            return {QStringLiteral("ERROR")};
        return {QStringLiteral("+SPIC: %1,3,%2,10").arg(p.intentosPin).arg(p.intentosPuk), kOkSim};
    });
    fila("AT+CLCK?", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) -> QStringList {
        const int sc = !p.pin.isEmpty() && p.pinActivo ? 1 : 0;
        return {QStringLiteral("+CLCK: (\"PS\",0),(\"SC\",%1),(\"FD\",0)").arg(sc), kOkSim};
    });
    fila("AT+CLCK=", [](ModemSimulado&, PerfilModem& p, const QString&, const QString& o) -> QStringList {
        const QStringList a = argumentosSim(o);
        // Only the SIM lock is simulated; other facilities get an OK and change nothing.
        if (a.value(0).toUpper() != QLatin1String("SC"))
            return {kOkSim};
        if (!p.simPresente)
            return {QStringLiteral("+CME ERROR: 10")};
        const QString modo = a.value(1);
        // The query comes before the password check, since it carries no PIN and must not cost an
        // attempt.
        if (modo == QLatin1String("2"))
            return {QStringLiteral("+CLCK: %1").arg(!p.pin.isEmpty() && p.pinActivo ? 1 : 0), kOkSim};
        // A wrong PIN here spends the same attempts as AT+CPIN= and can block the SIM. With no PIN
        // set the command is refused and the counter stays.
        if (p.pin.isEmpty() || a.value(2) != p.pin) {
            if (!p.pin.isEmpty() && --p.intentosPin <= 0) {
                p.intentosPin = 0;
                p.simBloqueada = true;
            }
            return {QStringLiteral("+CME ERROR: 16")};
        }
        p.pinActivo = modo == QLatin1String("1");
        p.intentosPin = 3;
        return {kOkSim};
    });
    fila("AT+CPWD=", [](ModemSimulado&, PerfilModem& p, const QString&, const QString& o) -> QStringList {
        const QStringList a = argumentosSim(o);
        // A SIM without a PIN is refused explicitly, because a missing old PIN would otherwise
        // equal the empty one stored.
        if (a.value(0).toUpper() != QLatin1String("SC") || a.value(1) != p.pin || p.pin.isEmpty())
            return {QStringLiteral("+CME ERROR: 16")};
        p.pin = a.value(2);
        return {kOkSim};
    });

    // SIM contents and network.
    fila("AT+CCID", conSim([](PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (esWavecom(p))
            return {QStringLiteral("+CCID: \"%1\"").arg(p.iccid), kOkSim};
        return {p.iccid, kOkSim};
    }));
    // The SIM is checked before the maker, so without a SIM other makers answer the SIM's error
    // too, not ERROR.
    fila("AT#CCID", conSim([](PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (!esTelit(p))
            return {QStringLiteral("ERROR")};
        return {QStringLiteral("#CCID: ") + p.iccid, kOkSim};
    }));
    fila("AT+CPBS=", conSim([](PerfilModem&, const QString&, const QString&) { return QStringList{kOkSim}; }));
    fila("AT+CPBR=1", conSim([](PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (p.numeroPropio.isEmpty())
            return {kOkSim};
        return {QStringLiteral("+CPBR: 1,\"%1\",145,\"NUM. PROPIO\"").arg(p.numeroPropio), kOkSim};
    }));
    // The number written here is the one AT+CPBR=1 and AT+CNUM give back. The comma is part of the
    // prefix, so a write with the place alone matches no row and gets ERROR.
    fila("AT+CPBW=1,", conSim([](PerfilModem& p, const QString&, const QString& o) {
        p.numeroPropio = argumentosSim(o).value(1);
        return QStringList{kOkSim};
    }));
    fila("AT+CNUM", conSim([](PerfilModem& p, const QString&, const QString&) -> QStringList {
        // With numeroEnCNUM off the number stays hidden here while AT+CPBR=1 still shows it.
        if (p.numeroPropio.isEmpty() || !p.numeroEnCNUM)
            return {kOkSim};
        return {QStringLiteral("+CNUM: \"\",\"%1\",145").arg(p.numeroPropio), kOkSim};
    }));
    fila("AT+CSPN?", conSim([](PerfilModem& p, const QString&, const QString&) -> QStringList {
        if (p.nombreServicioSPN.isEmpty())
            return {QStringLiteral("+CME ERROR: 10")};
        return {QStringLiteral("+CSPN: \"%1\",0").arg(p.nombreServicioSPN), kOkSim};
    }));
    fila("AT+COPS?", conSim([](PerfilModem& p, const QString&, const QString&) -> QStringList {
        // Registration states 1 (home) and 5 (roaming) give the operator's name; in others the
        // answer carries none.
        if (p.registro != 1 && p.registro != 5)
            return {QStringLiteral("+COPS: 0"), kOkSim};
        return {QStringLiteral("+COPS: 0,0,\"%1\"").arg(p.operador), kOkSim};
    }));
    fila("AT+CSCA?", conSim([](PerfilModem& p, const QString&, const QString&) {
        return QStringList{QStringLiteral("+CSCA: \"%1\",145").arg(p.centroSMS), kOkSim};
    }));
    fila("AT+CSCA=", conSim([](PerfilModem& p, const QString&, const QString& o) {
        p.centroSMS = argumentosSim(o).value(0);
        return QStringList{kOkSim};
    }));
    // Answered without looking at the SIM, like AT+CSQ below: both give the profile's values even
    // with no SIM in place.
    fila("AT+CREG?", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) {
        return QStringList{QStringLiteral("+CREG: 0,%1").arg(p.registro), kOkSim};
    });
    fila("AT+CSQ", [](ModemSimulado&, PerfilModem& p, const QString&, const QString&) {
        return QStringList{QStringLiteral("+CSQ: %1,0").arg(p.senal), kOkSim};
    });
    fila("AT+CMGF=", [](ModemSimulado& m, PerfilModem& p, const QString&, const QString& o) -> QStringList {
        // The SIM is checked by hand because conSim does not pass the modem on, and the mode is
        // kept in the modem, not in the profile.
        const QString e = errorSim(p);
        if (!e.isEmpty())
            return {e};
        m.modoPDU_ = argumentosSim(o).value(0) == QLatin1String("0");
        return {kOkSim};
    });
    fila("AT+CPMS=", conSim([](PerfilModem&, const QString&, const QString&) {
        return QStringList{QStringLiteral("+CPMS: 0,20,0,20,0,20"), kOkSim};
    }));

    // Forwarding (voice): 2 no reply, 1 busy; 5,4 erases, 5,3 registers all
    // conditional forwarding.
    fila("AT+CCFC=", conSim([](PerfilModem& p, const QString&, const QString& o) -> QStringList {
        // After 5,3,600 the query 2,2 answers 1,1,"600",145, and so does 1,2; after 5,4 both
        // answer 0,1. A registration without a number, or another pair of reason and mode, gets
        // error 3.
        const QStringList a = argumentosSim(o);
        const QString razon = a.value(0), modo = a.value(1);
        auto estado = [](const QString& numero) -> QString {
            if (numero.isEmpty())
                return QStringLiteral("+CCFC: 0,1");
            return QStringLiteral("+CCFC: 1,1,\"%1\",145").arg(numero);
        };
        if (modo == QLatin1String("2")) {
            if (razon == QLatin1String("2"))
                return {estado(p.desvioNoContesta), kOkSim};
            if (razon == QLatin1String("1"))
                return {estado(p.desvioOcupado), kOkSim};
            return {QStringLiteral("+CCFC: 0,1"), kOkSim};
        }
        if (razon == QLatin1String("5") && modo == QLatin1String("4")) {
            p.desvioNoContesta.clear();
            p.desvioOcupado.clear();
            return {kOkSim};
        }
        if (razon == QLatin1String("5") && modo == QLatin1String("3") && !a.value(2).isEmpty()) {
            p.desvioNoContesta = a.value(2);
            p.desvioOcupado = a.value(2);
            return {kOkSim};
        }
        return {QStringLiteral("+CME ERROR: 3")};
    }));

    tablaMensajes();
}

// ---------------------------------------------------------------------------
// SMS and outgoing voice calls

void ModemSimulado::PonerRespuestaSMS(RespuestaEnvioSMS respuesta, int retardoMs, int codigoCMS)
{
    // Holds for later messages until changed. It is read when the body ends, except SinIndicador,
    // which is read at AT+CMGS=.
    std::lock_guard<std::recursive_mutex> l(mutex_);
    respuestaSMS_ = respuesta;
    retardoSMSMs_ = qMax(0, retardoMs);
    codigoCMS_ = codigoCMS;
}

void ModemSimulado::RetenerIndicadorSMS(bool retener)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // The modem takes the body even though no prompt was sent, so a test can wait for
    // EsperandoTextoSMS and then send the prompt itself with EnviarCrudo.
    retenerIndicador_ = retener;
}

bool ModemSimulado::EsperandoTextoSMS() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return recibiendoSMS_;
}

QList<SMSEnviado> ModemSimulado::SMSEnviados() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return smsEnviados_;
}

int ModemSimulado::AnadirSMSRecibido(const QString& remitente, const QString& texto, bool avisar)
{
    SMSAlmacenado sms;
    sms.remitente = remitente;
    sms.texto = texto;
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Takes the mutex a second time on the same thread, which the recursive mutex allows. The lock
    // is kept until the notice is out, so the program cannot list the message before it.
    const int i = AnadirSMSAlmacen(sms);
    if (avisar && !silencio_)
        enviarLineas({QStringLiteral("+CMTI: \"SM\",%1").arg(i)});
    return i;
}

int ModemSimulado::AnadirSMSAlmacen(SMSAlmacenado sms)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Zero or less asks for the lowest free place: with 1, 2 and 4 taken the message gets 3. A
    // positive index is kept as given.
    if (sms.indice <= 0) {
        auto ocupado = [this](int i) {
            for (const SMSAlmacenado& a : almacen_)
                if (a.indice == i)
                    return true;
            return false;
        };
        sms.indice = 1;
        while (ocupado(sms.indice))
            ++sms.indice;
    }
    almacen_ << sms;
    return sms.indice;
}

QList<SMSAlmacenado> ModemSimulado::AlmacenSMS() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return almacen_;
}

void ModemSimulado::PonerLlamadaSaliente(const LlamadaSaliente& llamada)
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    // Read at the moment of the dial; a change made later does not touch the lines already queued
    // for a call.
    llamadaSaliente_ = llamada;
}

QStringList ModemSimulado::Marcados() const
{
    std::lock_guard<std::recursive_mutex> l(mutex_);
    return marcados_;
}

void ModemSimulado::finCuerpoSMS()
{
    // Back in command mode before the result is out, so a command sent meanwhile is answered
    // first. The body is kept as it came, without the Ctrl-Z, and whatever result follows.
    recibiendoSMS_ = false;
    SMSEnviado e;
    e.comando = comandoSMS_;
    e.pdu = modoPDU_;
    e.cuerpo = cuerpoSMS_;
    e.ms = reloj_.elapsed();
    smsEnviados_ << e;
    cuerpoSMS_.clear();
    const qint64 t = reloj_.elapsed() + retardoSMSMs_;
    switch (respuestaSMS_) {
    case RespuestaEnvioSMS::Aceptado:
        // The reference first, then the result a moment later.
        programadas_ << LineaProgramada{t, QStringLiteral("+CMGS: %1").arg(++referenciaSMS_), -1}
                     << LineaProgramada{t + 20, kOkSim, -1};
        break;
    case RespuestaEnvioSMS::ReferenciaSinOK:
        programadas_ << LineaProgramada{t, QStringLiteral("+CMGS: %1").arg(++referenciaSMS_), -1};
        break;
    case RespuestaEnvioSMS::OkSinReferencia:
        programadas_ << LineaProgramada{t, kOkSim, -1};
        break;
    case RespuestaEnvioSMS::Error:
        programadas_ << LineaProgramada{t, QStringLiteral("ERROR"), -1};
        break;
    case RespuestaEnvioSMS::ErrorCMS:
        programadas_ << LineaProgramada{t, QStringLiteral("+CMS ERROR: %1").arg(codigoCMS_), -1};
        break;
    // The message is recorded and no result ever comes. SinIndicador gets here only if it was set
    // while a body was already being typed.
    case RespuestaEnvioSMS::Silencio:
    case RespuestaEnvioSMS::SinIndicador:
        break;
    }
}

void ModemSimulado::tablaMensajes()
{
    auto fila = [this](const char* prefijo, ManejadorAT m) { tabla_.append({QString::fromLatin1(prefijo), std::move(m)}); };

    // An unusable SIM gives 310 whatever its reason. Otherwise the modem switches to taking the
    // body, and the mark at the start of the reply keeps the prompt from getting a line end.
    fila("AT+CMGS=", [](ModemSimulado& m, PerfilModem& p, const QString&, const QString& o) -> QStringList {
        const QString e = errorSim(p);
        if (!e.isEmpty())
            return {QStringLiteral("+CMS ERROR: 310")};
        if (m.respuestaSMS_ == RespuestaEnvioSMS::SinIndicador)
            return {};
        m.recibiendoSMS_ = true;
        m.comandoSMS_ = o;
        m.cuerpoSMS_.clear();
        if (m.retenerIndicador_)
            return {};
        return {QStringLiteral("\x01\r\n> ")};
    });

    // Listing: text mode takes a status name, PDU mode its number.
    fila("AT+CMGL", [](ModemSimulado& m, PerfilModem& p, const QString&, const QString& o) -> QStringList {
        const QString e = errorSim(p);
        if (!e.isEmpty())
            return {QStringLiteral("+CMS ERROR: 310")};
        // PDU numbers are turned into the text-mode names the store uses; no argument counts as
        // "REC UNREAD". Other values are compared as they stand with the stored status.
        QString filtro = argumentosSim(o).value(0).toUpper();
        if (filtro.isEmpty() || filtro == QLatin1String("0"))
            filtro = QStringLiteral("REC UNREAD");
        else if (filtro == QLatin1String("1"))
            filtro = QStringLiteral("REC READ");
        else if (filtro == QLatin1String("4"))
            filtro = QStringLiteral("ALL");
        // The listing goes out as one marked text with its own line ends: header, text, next
        // header, text and one closing CR LF. Sent as separate lines, each would get a pair round
        // it and the texts would gain empty lines.
        QByteArray listado;
        for (SMSAlmacenado& sms : m.almacen_) {
            if (filtro != QLatin1String("ALL") && sms.estado != filtro)
                continue;
            const QString cabecera = !sms.cabeceraCruda.isEmpty()
                                         ? sms.cabeceraCruda
                                         : QStringLiteral("+CMGL: %1,\"%2\",\"%3\",,\"%4\"")
                                               .arg(sms.indice)
                                               .arg(sms.estado, sms.remitente, sms.fecha);
            listado += "\r\n" + cabecera.toLatin1() + "\r\n" + sms.texto.toLatin1();
            // Listing a received message marks it read.
            if (sms.estado == QLatin1String("REC UNREAD"))
                sms.estado = QStringLiteral("REC READ");
        }
        QStringList r;
        if (!listado.isEmpty())
            r << QStringLiteral("\x01") + QString::fromLatin1(listado + "\r\n");
        r << kOkSim;
        return r;
    });
    fila("AT+CMGD=", [](ModemSimulado& m, PerfilModem&, const QString&, const QString& o) -> QStringList {
        // A place that is no number leaves `ok` false, the search is skipped and the answer is the
        // same 321 as for an empty place.
        bool ok = false;
        const int i = argumentosSim(o).value(0).toInt(&ok);
        for (int k = 0; ok && k < m.almacen_.size(); ++k)
            if (m.almacen_[k].indice == i) {
                m.almacen_.removeAt(k);
                return {kOkSim};
            }
        return {QStringLiteral("+CMS ERROR: 321")};
    });

    // Data dials ("ATD <number>"): connected at once, or never answered.
    fila("ATD ", [](ModemSimulado& m, PerfilModem&, const QString&, const QString& o) -> QStringList {
        // A semicolon marks a voice call, which this form with a space does not take. The number
        // joins marcados_ even if nobody answers, and lines still queued for an earlier voice call
        // then no longer match the last dial and are dropped.
        const QString numero = o.mid(4).trimmed();
        if (numero.endsWith(QLatin1Char(';')))
            return {QStringLiteral("ERROR")};
        m.marcados_ << numero;
        if (!m.marcadoDatosConecta_)
            return {};
        m.lineas_->dcd = true;
        m.modoDatos_ = true;
        m.escape_.clear();
        return {QStringLiteral("CONNECT 9600")};
    });
    // Voice dials ("ATD<number>;").
    fila("ATD", [](ModemSimulado& m, PerfilModem& p, const QString&, const QString& o) -> QStringList {
        QString numero = o.mid(3).trimmed();
        if (!numero.endsWith(QLatin1Char(';')))
            return {QStringLiteral("ERROR")};
        numero.chop(1);
        m.marcados_ << numero;
        const LlamadaSaliente& l = m.llamadaSaliente_;
        // Refused after the number is recorded, so Marcados shows the try although no call begins.
        if (l.acuse == AcuseMarcado::Error)
            return {QStringLiteral("ERROR")};
        m.llamadaSalienteActiva_ = true;
        m.numeroSaliente_ = numero;
        // The call's place in marcados_, carried by its queued lines so that they die with it.
        const int n = m.marcados_.size() - 1;
        const qint64 ahora = m.reloj_.elapsed();
        if (l.avisarAlerta)
            m.programadas_ << LineaProgramada{ahora + 100, QStringLiteral("+CLCC: 1,0,3,0,0,\"%1\",129").arg(numero), n};
        // Without a final result the call stays active until it is hung up or the modem resets.
        if (!l.fin.isEmpty()) {
            // Same time as the result but queued before it, so it goes out first. With COLP on, a
            // result of OK and a delay of 2000, the program reads nothing at the dial and +COLP
            // and OK two seconds later.
            if (l.fin == kOkSim && p.colp)
                m.programadas_ << LineaProgramada{ahora + qMax(0, l.retardoFinMs), QStringLiteral("+COLP: \"%1\",129").arg(numero), n};
            m.programadas_ << LineaProgramada{ahora + qMax(0, l.retardoFinMs), l.fin, n};
        }
        // With COLP off the OK comes at once and the result of the call follows later as a line of
        // its own.
        if (l.acuse == AcuseMarcado::Ok && !p.colp)
            return {kOkSim};
        return {};
    });
}

}  // namespace prueba
