#pragma once
// Serial ports on termios: raw mode, 8 data bits, no parity, one stop bit, no
// flow control. Works on real ports (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*)
// and on pseudo-terminals.
//
// Ports keep their Windows names ("COM3") in settings and messages; a map
// gives the device of each name. Its default is the serial devices the
// machine has: /dev/ttySn is COM(n+1) when a UART is behind it, then every
// /dev/ttyUSB* and /dev/ttyACM* gets the lowest free number. A setting
// ("COM3=/dev/ttyUSB0;COM7=/dev/pts/4") adds or replaces entries.
//
// The modem lines sit behind an interface, since a pseudo-terminal has none:
// a simulator installs its own lines in place of the ioctl ones.
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

struct EstadoLineas {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
    bool ri = false;
};

class LineasModem {
public:
    virtual ~LineasModem() = default;
    // False when the state could not be read.
    virtual bool leer(EstadoLineas& estado) = 0;
    virtual bool ponerDTR(bool activa) = 0;
    virtual bool ponerRTS(bool activa) = 0;
};

// The lines of a real port (TIOCMGET / TIOCMBIS / TIOCMBIC).
class LineasTermios : public LineasModem {
public:
    explicit LineasTermios(int fd) : fd_(fd) {}
    bool leer(EstadoLineas& estado) override;
    bool ponerDTR(bool activa) override;
    bool ponerRTS(bool activa) override;

private:
    int fd_;
};

// Lines that a simulated device drives (thread-safe).
class LineasSimuladas : public LineasModem {
public:
    bool leer(EstadoLineas& estado) override;
    bool ponerDTR(bool activa) override;
    bool ponerRTS(bool activa) override;

    std::atomic<bool> cts{false}, dsr{false}, dcd{false}, ri{false};
    std::atomic<bool> dtr{false}, rts{false};
};

class PuertoSerie {
public:
    PuertoSerie() = default;
    ~PuertoSerie();
    PuertoSerie(const PuertoSerie&) = delete;
    PuertoSerie& operator=(const PuertoSerie&) = delete;

    // Opens a port by its COM name or device path, exclusively, and sets it
    // to raw 8N1 at the given speed. False (with ultimoError()) on failure.
    bool abrir(const QString& nombre, int baudios);
    void cerrar();
    bool abierto() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const QString& dispositivo() const { return dispositivo_; }

    bool cambiarBaudios(int baudios);
    // Writes n bytes; returns how many were written, -1 on an error.
    int escribir(const void* datos, int n);
    // Bytes waiting in the input queue; -1 on an error.
    int bytesEsperando() const;
    // Reads what is waiting, at most n bytes, without blocking; -1 on an error.
    int leer(void* datos, int n);
    // Reads exactly n bytes unless `milisegundos` pass first; returns the count read.
    int leerEsperando(void* datos, int n, int milisegundos);
    // Discards both queues.
    bool purgar();
    // Discards the input queue.
    bool purgarEntrada();
    // Holds the line in the break state, or releases it (TIOCSBRK /
    // TIOCCBRK), so that the caller times the break: tcsendbreak() holds it
    // for a quarter of a second or more on Linux. False where the device has
    // no break to give.
    bool ponerBreak(bool activo);

    // Lines of the port: the ioctl ones unless a simulator installed its own.
    LineasModem& lineas();
    void usarLineas(std::shared_ptr<LineasModem> lineas) { lineasPropias_ = std::move(lineas); }

    QString ultimoError() const { return error_; }
    int ultimoCodigoError() const { return codigo_; }
    // Step at which the last abrir() failed: 0 none, 1 opening the device,
    // 2 reading its line settings, 3 changing them.
    int pasoFallido() const { return paso_; }

private:
    void anotarError();
    int fd_ = -1;
    QString dispositivo_;
    QString error_;
    int codigo_ = 0;
    int paso_ = 0;
    std::unique_ptr<LineasTermios> lineasTermios_;
    std::shared_ptr<LineasModem> lineasPropias_;
};

// The setting of COM names ("COMn=device" separated by ";" or new lines);
// an empty text leaves only the default map. Until it is set, the variable
// KOR_PUERTOS_COM is used.
void EstablecerMapaPuertosCOM(const QString& ajuste);
// Every COM name with its device, in port-number order.
QList<QPair<QString, QString>> PuertosCOM();
// Device of a port name: a path is kept as it is; "COMn" goes through the
// map; empty when unknown.
QString RutaPuertoCOM(const QString& nombre);
// Number of a "COMn" name, 0 when it is none.
int NumeroPuertoCOM(const QString& nombre);
