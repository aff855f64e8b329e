/*
 * Drives the serial port of a modem: it opens it at the speed the modem answers, sends commands
 * and turns incoming bytes into lines, SMS listings or reader frames. LeerPuerto is the centre: it
 * drains the port and feeds each byte to the assembler that the terminal state selects.
 * EnviaComandoAT writes a command, clears the receive buffer and calls LeerPuerto until the
 * expected text is there or time runs out. The assemblers keep their progress between calls, so an
 * answer may arrive in pieces. Control lines come from the device, a channel file or a registered
 * simulation, chosen on opening.
 */
#include "korcentral/gsm/puerto_at.h"

#include "korcentral/core/relevo_control.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace central {

// ---------------------------------------------------------------------------
// Pacing

namespace {
// Guards ritmoActualAT, which is one value for the whole process and so shared by all ports.
QMutex mutexRitmoAT;
RitmoTerminal ritmoActualAT;

void dormirMsAT(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

// Returns a copy taken under the lock. A routine that keeps its copy works with one consistent set
// of times even if FijarRitmo changes them meanwhile; the change is seen at its next call.
RitmoTerminal Ritmo()
{
    QMutexLocker l(&mutexRitmoAT);
    return ritmoActualAT;
}

void FijarRitmo(const RitmoTerminal& ritmo)
{
    QMutexLocker l(&mutexRitmoAT);
    ritmoActualAT = ritmo;
}

void RestablecerRitmo() { FijarRitmo(RitmoTerminal{}); }

// Starts from the default pacing and shortens only the fields set here; the others keep their
// normal values.
RitmoTerminal RitmoAbreviado()
{
    RitmoTerminal r;
    r.esperaApertura = 20;
    r.esperaPrimerSondeo = 50;
    r.esperaSondeo = 150;
    r.esperaEscape = 60;
    r.esperaTrasATZ = 50;
    r.esperaArranque1 = 50;
    r.esperaArranque2 = 50;
    r.esperaArranque3 = 20;
    r.esperaReintentoCPAS = 50;
    r.esperaSinSIM = 50;
    r.plazoSinSIM = 2000;
    r.esperaAntesDTR = 20;
    r.pasoBajadaDTR = 20;
    r.plazoBajadaDTR = 300;
    r.esperaFinReset = 50;
    r.pausaReintento = 20;
    r.plazoTrama = 1500;
    r.pausaTrama = 30;
    r.esperaDatos = 50;
    // A frame wait ends when the frame is whole: looking often only makes a
    // simulated reader's download take a fraction of the time.
    r.pasoTrama = 5;
    r.pausaLecturaTrama = 2;
    // The poll rounds of the exchange keep their length: they are what gives
    // a reply the time to arrive.
    return r;
}

// ---------------------------------------------------------------------------
// Phone numbers and masking

bool NumeroTelefonoAT(const QString& texto, QString& numero)
{
    // Emptied first, so a refused number never leaves an old one behind. For the same reason texto
    // and numero must not be the same string.
    numero.clear();
    QString t;
    for (const QChar c : texto)
        if (!c.isSpace())
            t += c;
    // Spaces and line breaks are gone by now, so "+34 600 000 000" is tested as "+34600000000". At
    // least one digit and at most 20 are accepted, with a plus sign only in front.
    static const QRegularExpression valido(QStringLiteral("^\\+?[0-9]{1,20}$"));
    if (!valido.match(t).hasMatch())
        return false;
    numero = t;
    return true;
}

// Checks the phone number inside the commands that store one, and lets every other command
// through. The position of the number counts from 0: second argument for CPBW, first for CSCA,
// third for CCFC. CCFC is checked only with mode 3, the registration, because its other modes need
// no number.
bool NumeroComandoATValido(const QString& comando)
{
    const QString c = comando.trimmed().toUpper();
    int argumento = -1;
    if (c.startsWith(QLatin1String("AT+CPBW=")))
        argumento = 1;
    else if (c.startsWith(QLatin1String("AT+CSCA=")))
        argumento = 0;
    else if (c.startsWith(QLatin1String("AT+CCFC=")) && c.mid(8).section(QLatin1Char(','), 1, 1).trimmed() == QLatin1String("3"))
        argumento = 2;
    if (argumento < 0)
        return true;
    // The arguments up to the number; a quoted number is one argument.
    const QString resto = comando.trimmed().mid(comando.trimmed().indexOf(QLatin1Char('=')) + 1);
    QStringList args;
    QString actual;
    bool comillas = false;
    // The quotes stay in the argument and only switch the meaning of the comma. For
    // AT+CPBW=1,"600000000",129 the list is 1, "600000000" and 129, and position 1 is the quoted
    // number.
    for (const QChar ch : resto) {
        if (ch == QLatin1Char('"'))
            comillas = !comillas;
        else if (ch == QLatin1Char(',') && !comillas) {
            args << actual;
            actual.clear();
            continue;
        }
        actual += ch;
    }
    args << actual;
    // value() gives an empty string when the command has too few arguments, and an empty number is
    // refused.
    QString texto = args.value(argumento).trimmed();
    if (texto.size() >= 2 && texto.startsWith(QLatin1Char('"')) && texto.endsWith(QLatin1Char('"')))
        texto = texto.mid(1, texto.size() - 2);
    QString numero;
    // The command is sent exactly as written, so a number that is valid only after removing its
    // spaces is refused too.
    return NumeroTelefonoAT(texto, numero) && numero == texto;
}

QString EnmascararSecretosAT(const QString& texto)
{
    // The command name stays, so the log still shows what was done; what
    // follows "=" up to the end of the line, or up to the " -> " of a
    // command-list entry, is the secret part.
    static const QRegularExpression secreto(QStringLiteral("(AT\\+(?:CPIN|CLCK|CPWD)=)(?:(?! -> )[^\\r\\n])*"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString r = texto;
    // Only the first group, the command name with its "=", is put back. AT+CPIN="1234" -> OK
    // becomes AT+CPIN=**** -> OK, while the query AT+CPIN? has no "=" and stays whole.
    r.replace(secreto, QStringLiteral("\\1****"));
    return r;
}

// ---------------------------------------------------------------------------
// Reset deadline

qint64 TTimerReset::ahoraMs()
{
    // The steady clock does not jump when the system time is set, so a deadline cannot expire
    // early or late because of that.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TTimerReset::Armar(int milisegundos)
{
    // At least 1 ms, so that a zero or negative time gives a deadline that expires almost at once.
    // The interval is kept for Rearmar.
    const int ms = qMax(1, milisegundos);
    intervalo_ = ms;
    limiteMs_ = ahoraMs() + ms;
}

void TTimerReset::Rearmar()
{
    // A limit of 0 means disarmed, and a stopped timer must stay stopped. Otherwise the full
    // interval starts again: armed for 30000 at 100000 the limit is 130000, and rearmed at 120000
    // it becomes 150000.
    if (limiteMs_.load() != 0)
        limiteMs_ = ahoraMs() + intervalo_.load();
}

void TTimerReset::Parar() { limiteMs_ = 0; }

bool TTimerReset::Activo() const
{
    // Read once, so that a Parar between the two comparisons cannot mix an old limit with a new
    // one. Activo and Vencido are both false on a disarmed timer; negating one does not give the
    // other.
    const qint64 l = limiteMs_.load();
    return l != 0 && ahoraMs() < l;
}

bool TTimerReset::Vencido() const
{
    const qint64 l = limiteMs_.load();
    return l != 0 && ahoraMs() >= l;
}

// ---------------------------------------------------------------------------
// Assemblers

void BufferRespuestaAT::Limpiar()
{
    // Also drops the unfinished line and returns the assembler to its first state. Clearing only
    // cad and cad_ant, as some callers do, lets a line in progress go on.
    cad.clear();
    cad_ant.clear();
    aux_cad.clear();
    rona.clear();
    estado = 0;
}

// Builds answer lines from single bytes. State 0 looks for a CR, state 1 expects the LF after it
// and state 2 collects text. The newest line is in cad and the earlier ones in cad_ant: after CR
// LF "+CSQ: 5" CR LF CR LF "OK" CR LF, cad is "OK" and cad_ant is "+CSQ: 5".
void AlimentarLineaAT(BufferRespuestaAT& b, quint8 byte)
{
    const QChar c = QChar::fromLatin1(static_cast<char>(byte));
    switch (b.estado) {
    case 0:
        if (byte == '\r')
            b.estado = 1;
        else
            b.rona += c;
        break;
    case 1:
        if (byte == '\n') {
            const QString linea = b.aux_cad.trimmed();
            // Blank separator lines and the start-up notice must not displace the real answer held
            // in cad.
            if (!linea.isEmpty() && linea != QLatin1String("Call Ready")) {
                if (!b.cad.trimmed().isEmpty()) {
                    if (!b.cad_ant.trimmed().isEmpty())
                        b.cad_ant += QStringLiteral("\r\n");
                    b.cad_ant += b.cad;
                }
                b.cad = linea;
            }
            b.aux_cad.clear();
            b.estado = 2;
        } else if (byte != '\r') {
            // A CR without its LF is no line end, so the search for a CR starts again. A repeated
            // CR stays in state 1.
            b.estado = 0;
        }
        break;
    default:
        // The prompt for the message text comes without a line end. Waiting for one would leave
        // the sender of AT+CMGS without its ">".
        if (byte == '>')
            b.cad = QStringLiteral(">");
        else if (byte == '\r')
            b.estado = 1;
        else if (byte >= 0x20)
            b.aux_cad += c;
        break;
    }
}

// Collects a whole listing in cad_ant and puts only a closing "OK" line in cad, so the command
// waiting for OK ends there. Any other line, an error line included, is taken as part of the
// listing, and the wait then runs to its deadline.
void AlimentarListadoSMS(BufferRespuestaAT& b, quint8 byte)
{
    switch (b.estado) {
    case 0:
        if (byte == '\r')
            b.estado = 1;
        break;
    case 1:
        if (byte == '\n') {
            b.estado = 2;
            b.aux_cad.clear();
        } else if (byte != '\r') {
            b.estado = 0;
        }
        break;
    case 2:
        if (byte == '\r')
            b.estado = 3;
        else if (byte > 31)
            b.aux_cad += QChar::fromLatin1(static_cast<char>(byte));
        break;
    default:
        if (byte == '\n') {
            if (b.aux_cad == QLatin1String("OK")) {
                b.cad = b.aux_cad;
                b.estado = 0;
            } else {
                // Lines kept apart: the listing is read entry by entry.
                if (!b.cad_ant.isEmpty())
                    b.cad_ant += QStringLiteral("\r\n");
                b.cad_ant += b.aux_cad;
                b.estado = 2;
            }
            b.aux_cad.clear();
        }
        break;
    }
}

// Returns true only on the byte that completes a good frame. The result is set to 0 for a good
// frame and -3 for a bad one; on all other bytes it keeps its value, so the waiting command must
// set its own starting value.
bool AlimentarTramaLector(TIPO_BUFFER& entrada, quint8 byte, std::atomic<int>& resultado)
{
    // Has to be noted before the codec runs, because ProcesarByteTrama moves the state on.
    const bool eraChecksum = entrada.estado == 5;
    const ResultadoByteTrama r = ProcesarByteTrama(entrada, byte);
    if (r == ResultadoByteTrama::TramaBuena) {
        resultado = 0;
        return true;
    }
    // The codec reports a wrong checksum of an empty frame as nothing; for
    // the reader command waiting on it, it is a bad frame all the same.
    if (r == ResultadoByteTrama::ErrorChecksum || (eraChecksum && entrada.estado == 0))
        resultado = -3;
    return false;
}

// ---------------------------------------------------------------------------
// Context default

bool ContextoPuertoAT::Esperar(int milisegundos)
{
    QElapsedTimer reloj;
    reloj.start();
    // Sleeps in slices of at most 20 ms so that a stop order is noticed soon. A wait of 50 ms
    // takes slices of about 20, 20 and 10. The result is false when a stop was ordered, even with
    // a wait of zero.
    while (reloj.elapsed() < milisegundos) {
        if (ParadaOrdenada())
            return false;
        dormirMsAT(static_cast<int>(qMin<qint64>(20, milisegundos - reloj.elapsed())));
    }
    return !ParadaOrdenada();
}

// ---------------------------------------------------------------------------
// Lines

namespace {
QMutex mutexLineasAT;
// Built on first use. Callers hold mutexLineasAT while they touch the table.
QHash<QString, std::shared_ptr<LineasModem>>& registroLineasAT()
{
    static QHash<QString, std::shared_ptr<LineasModem>> r;
    return r;
}

std::shared_ptr<LineasModem> lineasRegistradasAT(const QString& dispositivo)
{
    QMutexLocker l(&mutexLineasAT);
    return registroLineasAT().value(dispositivo);
}

// The port's own lines; a device without lines (a pseudo-terminal answers
// the ioctl with ENOTTY or EINVAL) reads as a terminal that is present and
// idle: CTS and DSR on, DCD and RI off. Other failures are failures.
class LineasPropiasAT : public LineasModem {
public:
    explicit LineasPropiasAT(int fd) : termios_(fd) {}
    bool leer(EstadoLineas& e) override
    {
        if (termios_.leer(e))
            return true;
        if (errno == ENOTTY || errno == EINVAL) {
            e = EstadoLineas{true, true, false, false};
            return true;
        }
        return false;
    }
    // A device without control lines counts as having obeyed, in keeping with leer, which shows it
    // as present and idle.
    bool ponerDTR(bool activa) override { return termios_.ponerDTR(activa) || errno == ENOTTY || errno == EINVAL; }
    bool ponerRTS(bool activa) override { return termios_.ponerRTS(activa) || errno == ENOTTY || errno == EINVAL; }

private:
    LineasTermios termios_;
};
}  // namespace

void RegistrarLineasSimuladas(const QString& dispositivo, std::shared_ptr<LineasModem> lineas)
{
    QMutexLocker l(&mutexLineasAT);
    // Replaces lines already registered for the device. They are looked up only in AbrirPuerto, so
    // a port that is already open keeps the ones it has.
    registroLineasAT().insert(dispositivo, std::move(lineas));
}

void RetirarLineasSimuladas(const QString& dispositivo)
{
    QMutexLocker l(&mutexLineasAT);
    // An open port holds its own share of the lines, so they live on until it is closed.
    registroLineasAT().remove(dispositivo);
}

LineasCanal::LineasCanal(QString ruta) : ruta_(std::move(ruta)) {}

bool LineasCanal::leer(EstadoLineas& e)
{
    QFile f(ruta_);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.read(8);
    // The first four bytes are the modem's lines, in the order CTS, DSR, DCD, RI. A shorter file
    // is a failed read, and e is left untouched.
    if (b.size() < 4)
        return false;
    e.cts = b[0] == '1';
    e.dsr = b[1] == '1';
    e.dcd = b[2] == '1';
    e.ri = b[3] == '1';
    return true;
}

bool LineasCanal::ponerByte(int posicion, bool valor)
{
    // pwrite on one byte: the two ends write different bytes of the file and
    // never rewrite the other's.
    const int fd = ::open(QFile::encodeName(ruta_).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const char c = valor ? '1' : '0';
    // The file is opened without creating it, so it must exist beforehand.
    const bool ok = ::pwrite(fd, &c, 1, posicion) == 1;
    ::close(fd);
    return ok;
}

// Positions 4 and 5 belong to the program's side, and leerPrograma reads them back at the other
// end.
bool LineasCanal::ponerDTR(bool activa) { return ponerByte(4, activa); }
bool LineasCanal::ponerRTS(bool activa) { return ponerByte(5, activa); }

bool LineasCanal::escribirModem(const EstadoLineas& e)
{
    // Stops at the first byte that fails; the ones before it are already written.
    return ponerByte(0, e.cts) && ponerByte(1, e.dsr) && ponerByte(2, e.dcd) && ponerByte(3, e.ri);
}

bool LineasCanal::leerPrograma(bool& dtr, bool& rts)
{
    QFile f(ruta_);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray b = f.read(8);
    // Needs six bytes, because the program's two lines come after the modem's four.
    if (b.size() < 6)
        return false;
    dtr = b[4] == '1';
    rts = b[5] == '1';
    return true;
}

// The part after the first "|" names the channel file: "/dev/pts/3|/tmp/lineas" gives the device
// "/dev/pts/3" and the channel "/tmp/lineas". Without a bar the whole path is the device.
void SepararRutaPuerto(const QString& ruta, QString& dispositivo, QString& canal)
{
    const int barra = ruta.indexOf(QLatin1Char('|'));
    if (barra < 0) {
        dispositivo = ruta.trimmed();
        canal.clear();
        return;
    }
    dispositivo = ruta.left(barra).trimmed();
    canal = ruta.mid(barra + 1).trimmed();
}

// ---------------------------------------------------------------------------
// The port

TPuertoAT::TPuertoAT(ContextoPuertoAT& contexto) : ctx_(contexto) {}

TPuertoAT::~TPuertoAT()
{
    // Closes the serial port directly and not through CerrarPuerto, so the context is not called
    // while the object is being destroyed.
    if (puerto_serie_.abierto())
        puerto_serie_.cerrar();
}

bool TPuertoAT::PuertoAbierto() const { return puerto_serie_.abierto(); }

// Log lines of the port go through here and are masked. AlertaDesarrollo and AnotarComando do not
// pass this way, so text with a command in it has to be masked before it is handed to them.
void TPuertoAT::registrar(const QString& linea) { ctx_.RegistrarDepuracion(EnmascararSecretosAT(linea)); }

bool TPuertoAT::esperar(int ms) { return ctx_.Esperar(ms); }

bool TPuertoAT::AbrirPuerto(const QString& puerto, int baudios)
{
    const RitmoTerminal ritmo = Ritmo();
    QString dispositivo, canal;
    SepararRutaPuerto(RutaPuertoCOM(puerto), dispositivo, canal);
    bool ok = false;
    if (!dispositivo.isEmpty() && puerto_serie_.abrir(dispositivo, baudios)) {
        // Registered lines win over a channel file, and the port's own lines are the last choice.
        if (auto simuladas = lineasRegistradasAT(dispositivo))
            lineasActivas_ = simuladas;
        else if (!canal.isEmpty())
            lineasActivas_ = std::make_shared<LineasCanal>(canal);
        else
            lineasActivas_ = std::make_shared<LineasPropiasAT>(puerto_serie_.fd());
        puerto_serie_.usarLineas(lineasActivas_);
        // DTR and RTS up: the terminal takes a lowered DTR as a reset.
        lineasActivas_->ponerRTS(true);
        lineasActivas_->ponerDTR(true);
        puerto_ = puerto;
        // A half-received line or frame from the previous opening must not be joined to the first
        // bytes of this one.
        rx_.Limpiar();
        serieIn_.estado = 0;
        ok = true;
    } else if (dispositivo.isEmpty()) {
        registrar(QStringLiteral("Puerto desconocido: ") + puerto);
    }
    // The pause also follows a failed opening, which spaces out repeated tries.
    dormirMsAT(ritmo.esperaApertura);
    if (!ok)
        CerrarPuerto();
    return ok;
}

void TPuertoAT::CerrarPuerto()
{
    if (puerto_serie_.abierto()) {
        puerto_serie_.cerrar();
        registrar(QStringLiteral("PUERTO CERRADO"));
    }
    // The port's own lines hold the number of the closed descriptor. Dropping them keeps a later
    // call from acting on another file that received the same number.
    lineasActivas_.reset();
    lineas_ = EstadoLineas{};
}

bool TPuertoAT::sondearVelocidad(int baudios)
{
    const RitmoTerminal ritmo = Ritmo();
    // A modem whose program was lost after "AT+CMGS" is still taking the
    // message text: every "AT" would be more text, never answered. ESC ends
    // that entry without sending anything (the modem says "OK", read and
    // dropped by the first probe); to a modem in command mode it is a
    // character before "AT", which the command line ignores. The wait
    // before the first probe lets it settle.
    if (tx_byte(kEscapeTextoSMS))
        registrar(QStringLiteral("TX: <ESC>"));
    rx_.cad.clear();
    rx_.cad_ant.clear();
    if (!esperar(ritmo.esperaPrimerSondeo))
        return false;
    for (int i = 0; i < ritmo.sondeosPorVelocidad && !ctx_.ParadaOrdenada() && PuertoAbierto(); ++i) {
        // Reads and discards late input first, so that the OK found below belongs to this probe.
        // At the wrong speed the answer is unreadable and does not match.
        LeerPuerto();
        rx_.cad.clear();
        rx_.cad_ant.clear();
        TXCadena(QByteArrayLiteral("AT\r"));
        esperar(ritmo.esperaSondeo);
        LeerPuerto();
        if (rx_.cad == QLatin1String("OK")) {
            baudios_ = QString::number(baudios);
            return true;
        }
    }
    return false;
}

int TPuertoAT::AbrirPuertoModem(const QString& puerto)
{
    // The code tells how far the opening got. It starts as busy or missing, becomes NoContesta
    // once the port opens at either speed, and Contesta once a probe is answered. A stop order
    // ends as Parada when it comes after the early return below.
    int r = AperturaModem::Ocupado;
    if (!ctx_.PuertoDisponible())
        r = AperturaModem::NoExiste;
    if (PuertoAbierto() || ctx_.ParadaOrdenada())
        return r;
    baudios_ = QStringLiteral("?");
    // Only two speeds are tried, and any setting other than 115200 counts as 57600. With 9600
    // configured the order is 57600, then 115200.
    const int configurada = ctx_.BaudiosConfigurados() == 115200 ? 115200 : 57600;
    const int otra = configurada == 57600 ? 115200 : 57600;
    bool contesta = false;
    if (AbrirPuerto(puerto, configurada)) {
        r = AperturaModem::NoContesta;
        contesta = sondearVelocidad(configurada);
    }
    if (!contesta && !ctx_.ParadaOrdenada()) {
        // The port has to be closed before it can be opened again at the other speed.
        CerrarPuerto();
        registrar(QStringLiteral("ABRIENDO A ") + QString::number(otra) + QStringLiteral(" BAUD."));
        if (AbrirPuerto(puerto, otra)) {
            r = AperturaModem::NoContesta;
            contesta = sondearVelocidad(otra);
        }
    }
    if (contesta && !ctx_.ParadaOrdenada()) {
        r = AperturaModem::Contesta;
        // Turns the echo off, so that later commands do not come back mixed with their answers.
        EnviaComandoAT(QStringLiteral("ATE0"), QStringLiteral("OK"), true, 500);
    } else {
        CerrarPuerto();
        if (ctx_.ParadaOrdenada())
            r = AperturaModem::Parada;
    }
    if (PuertoAbierto())
        registrar(QStringLiteral("PUERTO ABIERTO A ") + baudios_ + QStringLiteral(" BAUD."));
    else
        registrar(QStringLiteral("EL PUERTO NO SE ABRE"));
    return r;
}

QString TPuertoAT::erroresPendientes()
{
    // A poll with no wait. These three conditions are reported by the system even though only
    // POLLIN is asked for, and an empty result means no error.
    pollfd pf{puerto_serie_.fd(), POLLIN, 0};
    if (::poll(&pf, 1, 0) < 0)
        return QStringLiteral("POLL");
    QStringList r;
    if (pf.revents & POLLERR)
        r << QStringLiteral("POLLERR");
    if (pf.revents & POLLHUP)
        r << QStringLiteral("POLLHUP");
    if (pf.revents & POLLNVAL)
        r << QStringLiteral("POLLNVAL");
    return r.join(QLatin1Char('|'));
}

void TPuertoAT::errorPuerto(const QString& detalle)
{
    registrar(QStringLiteral("COMM ERROR: ") + detalle);
    // Closed before the context is told, so ErrorComunicacion finds the port already shut. Callers
    // must stop using the port after this.
    CerrarPuerto();
    ctx_.ErrorComunicacion();
}

// Refreshes the stored line state. It returns false only for a closed port; when the lines cannot
// be read it raises an alert, resets lineas_ to its defaults and still returns true.
bool TPuertoAT::ConsultarModem()
{
    if (!PuertoAbierto()) {
        ctx_.AlertaDesarrollo(QStringLiteral("Error en ConsultarModem: PuertoAbierto = false"));
        return false;
    }
    QString error;
    EstadoLineas e;
    const QString mascara = erroresPendientes();
    if (!mascara.isEmpty())
        error = QStringLiteral("COMM ERROR: ") + mascara;
    else if (!lineasActivas_ || !lineasActivas_->leer(e))
        error = QStringLiteral("MODEM STATUS ERROR");
    if (!error.isEmpty()) {
        ctx_.AlertaDesarrollo(QStringLiteral("Error en ConsultarModem: \r\r") + error);
        e = EstadoLineas{};
    }
    lineas_ = e;
    return true;
}

bool TPuertoAT::PonerDTR(bool activa) { return lineasActivas_ && PuertoAbierto() && lineasActivas_->ponerDTR(activa); }

QByteArray TPuertoAT::LeerCrudo(int maximo)
{
    QByteArray r;
    if (!PuertoAbierto() || maximo <= 0)
        return r;
    // Takes only what is already waiting, so it does not hold the thread. These bytes bypass the
    // assemblers and are lost to LeerPuerto.
    const int esperando = puerto_serie_.bytesEsperando();
    if (esperando <= 0)
        return r;
    r.resize(qMin(maximo, esperando));
    const int n = puerto_serie_.leer(r.data(), static_cast<int>(r.size()));
    r.resize(qMax(0, n));
    if (n > 0)
        serieMs_ = MsMonotonos();
    return r;
}

bool TPuertoAT::EsperarEntrada(int ms)
{
    if (!PuertoAbierto())
        return false;
    QElapsedTimer reloj;
    reloj.start();
    for (;;) {
        // The remaining time is worked out again on each turn, so a signal that interrupts the
        // poll does not lengthen the wait.
        const int resto = static_cast<int>(qMax<qint64>(0, ms - reloj.elapsed()));
        pollfd pf{puerto_serie_.fd(), POLLIN, 0};
        const int n = ::poll(&pf, 1, resto);
        // An error or a hang-up also wakes the poll, so true does not promise data; the following
        // LeerPuerto finds out which it is.
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR || resto == 0)
            return false;
    }
}

// Drains the port until nothing is waiting. An error closes the port inside this call, so callers
// that loop over it check PuertoAbierto as well.
void TPuertoAT::LeerPuerto()
{
    if (!PuertoAbierto()) {
        registrar(QStringLiteral("hcommfile <= 0 en RX"));
        return;
    }
    const RitmoTerminal ritmo = Ritmo();
    const int pausa = ctx_.EstadoTerminal() == 4 ? ritmo.pausaLecturaTrama : ritmo.pausaLectura;
    QString mascara = erroresPendientes();
    if (!mascara.isEmpty()) {
        errorPuerto(mascara);
        return;
    }
    char buf[255];
    while (PuertoAbierto()) {
        const int esperando = puerto_serie_.bytesEsperando();
        if (esperando < 0) {
            errorPuerto(QStringLiteral("EIO"));
            return;
        }
        if (esperando == 0)
            break;
        const int n = puerto_serie_.leer(buf, static_cast<int>(sizeof buf));
        if (n < 0) {
            errorPuerto(puerto_serie_.ultimoCodigoError() == EIO ? QStringLiteral("EIO") : puerto_serie_.ultimoError());
            return;
        }
        if (n > 0) {
            serieMs_ = MsMonotonos();
            // Asked again for each block, since the state decides which assembler gets the bytes:
            // 4 for reader frames, 7 for an SMS listing, any other for plain lines. With a
            // negative state the block is read and dropped.
            const int estado = ctx_.EstadoTerminal();
            if (estado >= 0) {
                TTimerReset* reset = ctx_.TemporizadorReset();
                for (int i = 0; i < n; ++i) {
                    const auto b = static_cast<quint8>(buf[i]);
                    if (estado == 4) {
                        // Each good frame starts the reset deadline again, so a long download is
                        // not cut while frames keep coming.
                        if (AlimentarTramaLector(serieIn_, b, estadoTrama_) && reset)
                            reset->Rearmar();
                    } else if (estado == 7) {
                        AlimentarListadoSMS(rx_, b);
                    } else {
                        AlimentarLineaAT(rx_, b);
                    }
                }
                if (estado == 4) {
                    registrar(QStringLiteral("RX: ") + QString::fromLatin1(buf, n));
                } else {
                    QString linea = QStringLiteral("RX: = ") + rx_.cad;
                    if (!rx_.cad_ant.trimmed().isEmpty())
                        linea += QStringLiteral(" / ") + rx_.cad_ant;
                    registrar(linea);
                }
            }
        }
        // Gives the rest of an answer time to arrive before the loop asks whether anything is
        // waiting.
        dormirMsAT(pausa);
        mascara = erroresPendientes();
        if (!mascara.isEmpty()) {
            // Here the port stays open. If the error persists, the check at the start of the next
            // call closes it and tells the context.
            registrar(QStringLiteral("COMM ERROR: ") + mascara);
            break;
        }
    }
}

bool TPuertoAT::tx_byte(quint8 byte)
{
    if (!PuertoAbierto())
        return false;
    return puerto_serie_.escribir(&byte, 1) == 1;
}

namespace {
// A written text as one log line: the CR that ends a command is not shown.
QString textoRegistroTX(const QByteArray& texto)
{
    QString t = QString::fromLatin1(texto);
    while (t.endsWith(QLatin1Char('\r')) || t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    return t;
}
}  // namespace

bool TPuertoAT::TXCadena(const QByteArray& texto)
{
    // Counts the bytes really written, so that on failure the log shows how far the text got.
    int escritos = 0;
    for (; escritos < texto.size(); ++escritos)
        if (!tx_byte(static_cast<quint8>(texto[escritos])))
            break;
    if (escritos == texto.size()) {
        registrar(QStringLiteral("TX: ") + textoRegistroTX(texto));
        return true;
    }
    registrar(QStringLiteral("ERROR TX. Enviado: ") + textoRegistroTX(texto.left(escritos)));
    return false;
}

bool TPuertoAT::TXBytes(const QByteArray& bytes, const std::function<quint8(quint8)>& conversion)
{
    int escritos = 0;
    for (; escritos < bytes.size(); ++escritos) {
        const auto b = static_cast<quint8>(bytes[escritos]);
        // An empty conversion sends the bytes unchanged. The log shows them as they were before
        // conversion.
        if (!tx_byte(conversion ? conversion(b) : b))
            break;
    }
    if (escritos == bytes.size()) {
        registrar(QStringLiteral("TX: ") + textoRegistroTX(bytes));
        return true;
    }
    registrar(QStringLiteral("Fallo en TX. Enviado: ") + textoRegistroTX(bytes.left(escritos)));
    return false;
}

// Returns true when the last complete line equals the expected text, or with "*" when any complete
// line has come. The wait ends early if the port closes or the reset deadline expires.
bool TPuertoAT::EnviaComandoAT(const QString& comando, const QString& esperado, bool leerAntes, int plazoMs)
{
    if (!PuertoAbierto())
        return false;
    if (!NumeroComandoATValido(comando)) {
        registrar(QStringLiteral("Número no válido en ") + comando);
        ctx_.AlertaDesarrollo(QStringLiteral("Número no válido en ") + EnmascararSecretosAT(comando));
        return false;
    }
    const int paso = Ritmo().pasoEspera;
    if (leerAntes)
        LeerPuerto();
    // The context can lengthen a short limit but not shorten it: 500 with a minimum of 800 waits
    // 800 ms.
    const int plazo = qMax(plazoMs, ctx_.MinimoEsperaAT());
    bool completa = false;
    if (TXCadena(comando.toLatin1() + '\r')) {
        QElapsedTimer reloj;
        reloj.start();
        // Cleared after writing, so old lines cannot pass for the answer. The answer itself is not
        // lost, because bytes enter this buffer only through LeerPuerto.
        rx_.Limpiar();
        TTimerReset* reset = ctx_.TemporizadorReset();
        for (;;) {
            dormirMsAT(paso);
            LeerPuerto();
            dormirMsAT(paso);
            LeerPuerto();
            if (esperado == QLatin1String("*"))
                completa = !rx_.cad.isEmpty() || !rx_.cad_ant.isEmpty();
            else
                completa = rx_.cad.trimmed() == esperado;
            if (completa || reloj.elapsed() > plazo || !PuertoAbierto() || (reset && reset->Vencido()))
                break;
        }
    }
    dormirMsAT(paso);
    LeerPuerto();
    const int estado = ctx_.EstadoTerminal();
    if ((estado == 0 || estado == 1 || estado == 100) && comando != QLatin1String("AT")) {
        QString linea = comando + QStringLiteral(" -> ") + rx_.cad;
        if (!rx_.cad_ant.isEmpty())
            linea += QStringLiteral(" / ") + rx_.cad_ant;
        ctx_.AnotarComando(EnmascararSecretosAT(linea));
    }
    // Unfinished lines and stray text count as received, so a garbled answer raises an alert while
    // plain silence does not.
    const bool recibido = !rx_.cad.isEmpty() || !rx_.cad_ant.isEmpty() || !rx_.aux_cad.isEmpty() || !rx_.rona.isEmpty();
    if (!completa && recibido)
        ctx_.AlertaDesarrollo(EnmascararSecretosAT(
            QStringLiteral("Sin respuesta para ") + comando + QStringLiteral("\resperado: ") + esperado
            + QStringLiteral("\rrecibido: ") + rx_.cad + QStringLiteral(" / ") + rx_.cad_ant + QStringLiteral("\raux: ")
            + rx_.aux_cad + QStringLiteral("\rroña: ") + rx_.rona));
    return completa;
}

void TPuertoAT::EnviaComandoAT_Public(const QString& comando, QStringList& lista, int plazoSegundos)
{
    if (!EnviaComandoAT(comando, QStringLiteral("*"), true, plazoSegundos * 1000)) {
        lista << QStringLiteral("Sin respuesta");
        return;
    }
    // Earlier lines go first and the last one after them, which restores the order in which the
    // modem sent them.
    if (!rx_.cad_ant.isEmpty())
        lista << EnmascararSecretosAT(rx_.cad_ant);
    if (!rx_.cad.isEmpty())
        lista << EnmascararSecretosAT(rx_.cad);
}

void TPuertoAT::SalirModoTransparente()
{
    const RitmoTerminal ritmo = Ritmo();
    registrar(QStringLiteral("Saliendo del modo transparente"));
    // The line state is refreshed here and after each try, so the loop does not decide on an old
    // RLSD.
    ConsultarModem();
    for (int i = 1; i <= 5 && RLSD() && PuertoAbierto(); ++i) {
        // The escape sequence goes without a CR and is followed by a pause, because the modem
        // recognises it by the silence around it.
        TXCadena(QByteArrayLiteral("+++"));
        dormirMsAT(ritmo.esperaEscape);
        if (ctx_.Fabricante() == QLatin1String("WAVECOM"))
            EnviaComandoAT(QStringLiteral("AT+CPAS"), QStringLiteral("*"), true, 500);
        ConsultarModem();
        if (RLSD())
            registrar(QStringLiteral(": RLSD sigue ON (int. %1 de 5)").arg(i));
        else
            registrar(QStringLiteral(": RLSD OFF. en int. %1").arg(i));
    }
    if (RLSD()) {
        registrar(QStringLiteral("Agotados intentos. RLSD sigue ON."));
        ctx_.AlertaDesarrollo(QStringLiteral("Agotados intentos. RLSD sigue ON: -> Reseteando..."));
        try {
            // The last resort is left to the context. An exception there must not keep Colgar from
            // going on to hang up.
            ctx_.EscapeAgotado();
        } catch (...) {
        }
    }
}

void TPuertoAT::Colgar()
{
    ConsultarModem();
    // In data mode the modem would pass ATH on as data, so transparent mode is left first. The
    // hang-up is sent even if that fails.
    if (RLSD()) {
        try {
            SalirModoTransparente();
        } catch (...) {
        }
    }
    registrar(QStringLiteral("Colgando ..."));
    if (ctx_.RechazarConOcupado())
        EnviaComandoAT(QStringLiteral("AT+CHLD=0"), QStringLiteral("OK"), true, 500);
    // Any answer is enough, because the modem may report the end of the call instead of OK.
    EnviaComandoAT(QStringLiteral("ATH"), QStringLiteral("*"), true, 500);
}

// The expected text is empty, so the wait ends at the first look that finds no complete line,
// without holding the thread until the connection is reported.
void TPuertoAT::Descolgar() { EnviaComandoAT(QStringLiteral("ATA"), QString(), true, 500); }

}  // namespace central
