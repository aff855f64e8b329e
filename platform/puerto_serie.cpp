/*
 * Drives serial ports through termios and ioctl calls and finds the device behind a COM name.
 * Opening resolves the name, claims the device and sets raw mode and speed; reads and writes then
 * share one non-blocking descriptor, with poll doing the waiting. When opening fails, the port is
 * closed again but the error number, text and step stay in the object for the caller. The name map
 * is rebuilt from /dev at each lookup and overlaid with a setting that threads share under a
 * mutex.
 */
#include "platform/puerto_serie.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// On failure e keeps its previous contents, so the caller must check the result before using it.
bool LineasTermios::leer(EstadoLineas& e)
{
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0)
        return false;
    e.cts = bits & TIOCM_CTS;
    e.dsr = bits & TIOCM_DSR;
    e.dcd = bits & TIOCM_CD;
    e.ri = bits & TIOCM_RI;
    return true;
}

bool LineasTermios::ponerDTR(bool activa)
{
    // TIOCMBIS and TIOCMBIC touch only the bits passed, so changing DTR leaves RTS as it was.
    int bit = TIOCM_DTR;
    return ::ioctl(fd_, activa ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool LineasTermios::ponerRTS(bool activa)
{
    int bit = TIOCM_RTS;
    return ::ioctl(fd_, activa ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool LineasSimuladas::leer(EstadoLineas& e)
{
    e.cts = cts;
    e.dsr = dsr;
    e.dcd = dcd;
    e.ri = ri;
    return true;
}

bool LineasSimuladas::ponerDTR(bool activa)
{
    // Only recorded: the simulated device reads dtr to see what the program asked for.
    dtr = activa;
    return true;
}

bool LineasSimuladas::ponerRTS(bool activa)
{
    rts = activa;
    return true;
}

namespace {
// 0 can stand for an unsupported speed because B0, which has that value and means hang up, is not
// among the cases.
speed_t velocidadTermios(int baudios)
{
    switch (baudios) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}
}  // namespace

PuertoSerie::~PuertoSerie() { cerrar(); }

// Must come straight after the failed call, before anything else can change errno.
void PuertoSerie::anotarError()
{
    codigo_ = errno;
    error_ = QString::fromLocal8Bit(std::strerror(codigo_));
}

bool PuertoSerie::abrir(const QString& nombre, int baudios)
{
    cerrar();
    error_.clear();
    codigo_ = 0;
    // Step 1 covers the name, the open and the exclusive claim; cambiarBaudios() sets 2 or 3
    // itself when it fails.
    paso_ = 1;
    const QString ruta = RutaPuertoCOM(nombre);
    if (ruta.isEmpty()) {
        codigo_ = ENOENT;
        error_ = QStringLiteral("Puerto desconocido: ") + nombre;
        return false;
    }
    // O_NOCTTY keeps the port from becoming our controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier signal.
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        anotarError();
        return false;
    }
    fd_ = fd;
    dispositivo_ = ruta;
    // ENOTTY is let through here; a device that is no terminal at all then fails at tcgetattr, as
    // step 2.
    if (::ioctl(fd_, TIOCEXCL) != 0 && errno != ENOTTY) {
        anotarError();
        cerrar();
        return false;
    }
    if (!cambiarBaudios(baudios)) {
        const int c = codigo_;
        const QString t = error_;
        const int p = paso_;
        cerrar();
        codigo_ = c;
        error_ = t;
        paso_ = p;
        return false;
    }
    paso_ = 0;
    lineasTermios_ = std::make_unique<LineasTermios>(fd_);
    return true;
}

// May be called repeatedly, since fd_ becomes -1. The error fields are left alone, so the reason
// for a failed opening survives the closing.
void PuertoSerie::cerrar()
{
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
    dispositivo_.clear();
    lineasTermios_.reset();
}

bool PuertoSerie::cambiarBaudios(int baudios)
{
    const speed_t v = velocidadTermios(baudios);
    if (v == 0) {
        paso_ = 3;
        codigo_ = EINVAL;
        error_ = QStringLiteral("Velocidad no admitida: ") + QString::number(baudios);
        return false;
    }
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) {
        paso_ = 2;
        anotarError();
        return false;
    }
    ::cfmakeraw(&t);
    // cfmakeraw does not clear the second stop bit, hardware flow control, IXOFF or IXANY, so a
    // previous user's settings would remain. CLOCAL makes the port ignore the modem lines, and
    // CREAD enables the receiver.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, v);
    ::cfsetospeed(&t, v);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        paso_ = 3;
        anotarError();
        return false;
    }
    return true;
}

int PuertoSerie::escribir(const void* datos, int n)
{
    if (fd_ < 0) {
        codigo_ = EBADF;
        error_ = QString::fromLocal8Bit(std::strerror(EBADF));
        return -1;
    }
    const char* p = static_cast<const char*>(datos);
    int hechos = 0;
    QElapsedTimer reloj;
    reloj.start();
    // A write may take only part of the data. With n = 10 and 6 bytes accepted, the next round
    // sends 4 from p + 6.
    while (hechos < n) {
        const ssize_t r = ::write(fd_, p + hechos, n - hechos);
        if (r > 0) {
            hechos += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // The 2000 ms count from the start of the call, not from the last progress. Once they pass
        // with the queue still full, the count so far is returned, or -1 if nothing was written.
        if (r < 0 && errno == EAGAIN && reloj.elapsed() < 2000) {
            pollfd pf{fd_, POLLOUT, 0};
            ::poll(&pf, 1, 50);
            continue;
        }
        anotarError();
        return hechos > 0 ? hechos : -1;
    }
    return hechos;
}

int PuertoSerie::bytesEsperando() const
{
    if (fd_ < 0)
        return -1;
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0)
        return -1;
    return n;
}

int PuertoSerie::leer(void* datos, int n)
{
    if (fd_ < 0)
        return -1;
    // An interrupted read is retried, and an empty queue counts as 0 bytes rather than as an
    // error.
    for (;;) {
        const ssize_t r = ::read(fd_, datos, n);
        if (r >= 0)
            return static_cast<int>(r);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        anotarError();
        return -1;
    }
}

// A read error ends the wait early and gives the bytes already received, so a short count does not
// prove a timeout. With milisegundos at 0 it reads once and returns.
int PuertoSerie::leerEsperando(void* datos, int n, int milisegundos)
{
    if (fd_ < 0)
        return 0;
    char* p = static_cast<char*>(datos);
    int hechos = 0;
    QElapsedTimer reloj;
    reloj.start();
    while (hechos < n) {
        const int r = leer(p + hechos, n - hechos);
        if (r < 0)
            break;
        hechos += r;
        if (hechos >= n)
            break;
        // Each poll gets only the time left, so bytes trickling in cannot extend the total wait.
        const qint64 resta = milisegundos - reloj.elapsed();
        if (resta <= 0)
            break;
        pollfd pf{fd_, POLLIN, 0};
        ::poll(&pf, 1, static_cast<int>(resta));
    }
    return hechos;
}

bool PuertoSerie::purgar() { return fd_ >= 0 && ::tcflush(fd_, TCIOFLUSH) == 0; }

bool PuertoSerie::purgarEntrada() { return fd_ >= 0 && ::tcflush(fd_, TCIFLUSH) == 0; }

bool PuertoSerie::ponerBreak(bool activo) { return fd_ >= 0 && ::ioctl(fd_, activo ? TIOCSBRK : TIOCCBRK) == 0; }

// The reference to the ioctl lines lasts until the next cerrar() or abrir(), which destroy that
// object; ask again after reopening.
LineasModem& PuertoSerie::lineas()
{
    if (lineasPropias_)
        return *lineasPropias_;
    if (!lineasTermios_)
        lineasTermios_ = std::make_unique<LineasTermios>(fd_);
    return *lineasTermios_;
}

// ---------------------------------------------------------------------------
// COM names

namespace {
// Guards ajusteLeido and ajustePuertos, which must change together.
QMutex mutexMapa;
bool ajusteLeido = false;
QMap<int, QString> ajustePuertos;

// Entries without a valid COM number or a device are skipped, and a later entry for the same
// number replaces the earlier one.
QMap<int, QString> analizarAjuste(const QString& texto)
{
    QMap<int, QString> r;
    static const QRegularExpression separador(QStringLiteral("[;\\n\\r]"));
    for (const QString& parte : texto.split(separador, Qt::SkipEmptyParts)) {
        const int igual = parte.indexOf(QLatin1Char('='));
        if (igual <= 0)
            continue;
        const int n = NumeroPuertoCOM(parte.left(igual).trimmed());
        const QString ruta = parte.mid(igual + 1).trimmed();
        if (n > 0 && !ruta.isEmpty())
            r.insert(n, ruta);
    }
    return r;
}

// The kernel may list ttyS names with no hardware behind them; those report type 0. An unreadable
// type also counts as absent.
bool uartPresente(const QString& nombre)
{
    QFile tipo(QStringLiteral("/sys/class/tty/") + nombre + QStringLiteral("/type"));
    if (!tipo.open(QIODevice::ReadOnly))
        return false;
    return tipo.readAll().trimmed() != "0";
}

QMap<int, QString> mapaPorDefecto()
{
    QMap<int, QString> r;
    const QDir dev(QStringLiteral("/dev"));
    static const QRegularExpression ttyS(QStringLiteral("^ttyS(\\d+)$"));
    // QDir::System is needed because device nodes are not regular files.
    for (const QString& n : dev.entryList({QStringLiteral("ttyS*")}, QDir::System | QDir::Files)) {
        const auto m = ttyS.match(n);
        if (m.hasMatch() && uartPresente(n))
            r.insert(m.captured(1).toInt() + 1, dev.filePath(n));
    }
    QStringList otros;
    for (const char* patron : {"ttyUSB*", "ttyACM*"}) {
        QStringList l = dev.entryList({QString::fromLatin1(patron)}, QDir::System | QDir::Files);
        // Shorter names go first, so ttyUSB2 comes before ttyUSB10.
        std::sort(l.begin(), l.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        otros += l;
    }
    // With ttyS0 and ttyS3 present, COM1 and COM4 are taken, so ttyUSB0, ttyUSB1 and ttyACM0
    // become COM2, COM3 and COM5.
    int libre = 1;
    for (const QString& n : otros) {
        while (r.contains(libre))
            ++libre;
        r.insert(libre, dev.filePath(n));
    }
    return r;
}

QMap<int, QString> mapaActual()
{
    QMutexLocker l(&mutexMapa);
    if (!ajusteLeido) {
        ajustePuertos = analizarAjuste(qEnvironmentVariable("KOR_PUERTOS_COM"));
        ajusteLeido = true;
    }
    // Looking at /dev on each call lets a newly plugged adapter appear. Setting entries go in last
    // so that they win over the default for the same number.
    QMap<int, QString> r = mapaPorDefecto();
    for (auto it = ajustePuertos.cbegin(); it != ajustePuertos.cend(); ++it)
        r.insert(it.key(), it.value());
    return r;
}
}  // namespace

void EstablecerMapaPuertosCOM(const QString& ajuste)
{
    QMutexLocker l(&mutexMapa);
    ajustePuertos = analizarAjuste(ajuste);
    // Keeps a later lookup from replacing this setting with the environment variable.
    ajusteLeido = true;
}

QList<QPair<QString, QString>> PuertosCOM()
{
    QList<QPair<QString, QString>> r;
    const QMap<int, QString> m = mapaActual();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        r.append({QStringLiteral("COM") + QString::number(it.key()), it.value()});
    return r;
}

// Case and outer spaces do not matter: " com3 " gives 3, while "COM0", "COMx" and a number too
// large for int give 0.
int NumeroPuertoCOM(const QString& nombre)
{
    const QString t = nombre.trimmed();
    if (!t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = t.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

QString RutaPuertoCOM(const QString& nombre)
{
    const QString t = nombre.trimmed();
    if (t.startsWith(QLatin1Char('/')))
        return t;
    const int n = NumeroPuertoCOM(t);
    if (n <= 0)
        return {};
    // value() gives an empty string for a number not in the map, which abrir() reports as an
    // unknown port.
    return mapaActual().value(n);
}
