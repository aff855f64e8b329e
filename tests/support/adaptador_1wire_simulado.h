#pragma once
// A serial 1-Wire adapter of the DS2480B class on the far end of a
// pseudo-terminal, with touch memories on its line, for tests. It runs on its
// own thread, like a device, and speaks the adapter's protocol: command and
// data modes (0xE1 / 0xE3, 0xE3 doubled as data), reset, single bits, the
// configuration commands and the search accelerator. The devices work bit
// by bit on a wired-AND line: ROM commands (read, match, skip, search) and
// the memory functions (read memory, write, read and copy the scratchpad,
// the DS1982 address CRC, the DS1904 clock, the DS1994 clock registers).
#include <QByteArray>

#include <array>
#include <chrono>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QString>

namespace prueba {

class Dispositivo1W {
public:
    // The kinds modelled, by family code.
    static std::shared_ptr<Dispositivo1W> DS1994(quint64 serie);   // 0x04: 512 bytes + clock
    static std::shared_ptr<Dispositivo1W> DS1996(quint64 serie);   // 0x0C: 8192 bytes
    static std::shared_ptr<Dispositivo1W> DS1992(quint64 serie);   // 0x08: 128 bytes
    static std::shared_ptr<Dispositivo1W> DS1982(quint64 serie);   // 0x09: 128 bytes EPROM (read only)
    static std::shared_ptr<Dispositivo1W> DS1990A(quint64 serie);  // 0x01: ROM only
    static std::shared_ptr<Dispositivo1W> DS1904(quint64 serie);   // 0x24: clock only

    Dispositivo1W(quint8 familia, quint64 serie, int tamanoMemoria);

    std::array<quint8, 8> rom{};
    QByteArray memoria;             // contents; the adapter's lock guards it while running
    quint32 segundos = 0;           // clock of a DS1994 / DS1904 (running: its value when last set)
    // A DS1982 that sends a wrong CRC-8 after the read command and address.
    bool crcErroneo = false;
    // A DS1994's register page (0x200-0x21F: control, interval timer and
    // alarms); the clock bytes 0x203-0x206 live in `segundos`.
    QByteArray registros = QByteArray(32, char(0xFF));
    // Every scratchpad copy done: memory address and byte count.
    std::vector<std::pair<int, int>> copias;

    // Sets the clock running from `segundos`, one second a second as a
    // real chip's, so that a check against the computer's clock holds however
    // long the exchanges took; a stopped clock (the default) keeps
    // `segundos` for exact checks. Under the adapter's lock while it runs.
    void ponerRelojEnMarcha(bool enMarcha);
    quint32 reloj() const;          // the clock now

    // The line, slot by slot.
    void reset();
    bool salida() const;            // the bit this device drives (true = released)
    void muestra(bool bit);         // the value the line took

private:
    enum class Fase { Inactiva, ComandoRom, LeerRom, CompararRom, Busqueda, Funcion };
    void transmitir(quint8 b);
    void recibir();
    void alRecibir(quint8 b);
    void alTransmitir();
    void funcionRecibida(quint8 b);
    void funcionTransmitida();
    quint8 leerMemoria(int direccion) const;
    void escribirMemoria(int direccion, quint8 b);
    int tamanoLegible() const;

    Fase fase_ = Fase::Inactiva;
    bool tx_ = false;
    quint8 byteTx_ = 0xFF;
    int bit_ = 0;
    quint8 acumulado_ = 0;
    int indice_ = 0;           // ROM byte, search bit
    int paso_ = 0;             // search step within a bit
    // function layer
    quint8 funcion_ = 0;
    int etapa_ = 0;
    int direccion_ = 0;
    quint8 ta1_ = 0, ta2_ = 0, es_ = 0;
    std::array<quint8, 32> scratch_{};
    int desplazamiento_ = 0;
    std::array<quint8, 5> relojTx_{};
    void escribirReloj(int byte, quint8 b);
    bool relojEnMarcha_ = false;
    std::chrono::steady_clock::time_point inicioReloj_{};
    quint32 relojLeido_ = 0;   // the clock as the read of its bytes began
};

class Adaptador1WSimulado {
public:
    Adaptador1WSimulado();
    ~Adaptador1WSimulado();
    Adaptador1WSimulado(const Adaptador1WSimulado&) = delete;
    Adaptador1WSimulado& operator=(const Adaptador1WSimulado&) = delete;

    // The path the program opens as the interface's port.
    QString abrirPty();
    // The adapter's own identification chip (a family 0x09 memory with data
    // in it), on the line unless removed.
    std::shared_ptr<Dispositivo1W> chipPropio() const { return propio_; }
    void quitarChipPropio();
    void conectar(std::shared_ptr<Dispositivo1W> d);
    void desconectar(const std::shared_ptr<Dispositivo1W>& d);
    // Silent adapter: answers nothing (an interface that is not there).
    void ponerMudo(bool mudo) { mudo_ = mudo; }
    // Lock that guards the devices while the adapter runs.
    std::mutex& cerrojo() { return mutex_; }
    // A device's memory written or read under that lock.
    void escribirMemoria(Dispositivo1W& d, int direccion, const QByteArray& datos);
    QByteArray leerMemoria(Dispositivo1W& d, int direccion, int n);
    int resets() const { return resets_; }

private:
    void bucle();
    QByteArray procesar(quint8 b);
    QByteArray comando(quint8 b);
    quint8 tocarByte(quint8 b);
    bool ranura(bool bit);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Dispositivo1W>> linea_;
    std::shared_ptr<Dispositivo1W> propio_;
    bool modoDatos_ = false;
    bool e3Pendiente_ = false;
    bool acelerador_ = false;
    std::array<quint8, 8> config_{};
    std::atomic<bool> mudo_{false};
    std::atomic<int> resets_{0};
    int maestro_ = -1, esclavo_ = -1;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

}  // namespace prueba
