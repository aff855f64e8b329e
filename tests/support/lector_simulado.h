#pragma once
// A reader that speaks the reader frame protocol, for tests: on the far end
// of a pseudo-terminal (the program opens the slave path as its serial port)
// and on a UDP socket on 127.0.0.1. It runs on its own thread, like a device,
// and holds a memory image, a 1-Wire ROM and a clock.
//
// Commands answered: 'L' (memory), 'R' (ROM), 'T' (clock), 'A' (set the
// clock), 'G' (write memory), 'S' (self-test frames); 'D', 'E' and 'F' get
// no answer. It can stay silent, answer with a bad checksum, answer another
// letter, scramble its answers, or send an answer in two pieces.
#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace prueba {

// Header of a serially connected reader, as laid out in its memory.
struct CabeceraSerie {
    QString tipo = QStringLiteral("V5");   // two or three letters
    quint8 modo = 0;
    quint8 flag = 0;
    quint8 version = 70;
    quint8 inic = 50;
    QString serie = QStringLiteral("A7B2");
    int numero = 12;
    int puntero = -1;                      // -1: INIC + the records given
    int lecturas = -1;                     // count at 10-11 for "U5", "C5N", "B5N"; -1: from the records
    QString telefono1, telefono2;
    qint32 contadorAbsoluto = 0;
    quint8 utc = 0;                        // address 48 of clocks
};

// Memory image (size bytes) with the header and, from INIC, the records.
QByteArray ImagenLectorSerie(const CabeceraSerie& cabecera, const QByteArray& registros, int longitudRegistro,
                             int tamano = 32768);
// A reader's memory image as a Kor.Depot stores it: the image length (16
// bits, little-endian), the reader's 8-byte ROM, the image from address 0.
QByteArray RegistroDepot(const std::array<quint8, 8>& rom, const QByteArray& imagen);
// The memory of a Kor.Depot ("U5") holding these stored records back to back
// from INIC; unless the header says otherwise its pointer is set behind
// them and its count is the number of records.
QByteArray ImagenDepot(CabeceraSerie cabecera, const QList<QByteArray>& registros, int tamano = 32768);
// Records with their checksum byte (255 minus the 8-bit sum of the others).
QByteArray RegistroOrva(quint32 segundos, quint32 punto);                      // 8 bytes
QByteArray RegistroOrvaGenerico(quint32 segundos, quint32 punto, quint8 familia);  // 12 bytes
QByteArray RegistroFichador(quint32 segundos, quint32 punto, quint8 marca, quint8 status, int longitud);  // 9 or 12
QByteArray RegistroDMax(quint32 segundos, quint16 punto);                       // 6 bytes, no checksum
QByteArray ConChecksum(const QByteArray& registro);
// A valid 1-Wire ROM of the family and 48-bit serial (CRC-8 computed).
std::array<quint8, 8> RomValida(quint8 familia, quint64 serie);

class LectorSimulado {
public:
    // LongitudCorta: the right reply letter with one data byte short.
    enum class Modo { Normal, Silencioso, ChecksumErroneo, LetraErronea, LongitudCorta };

    LectorSimulado();
    ~LectorSimulado();
    LectorSimulado(const LectorSimulado&) = delete;
    LectorSimulado& operator=(const LectorSimulado&) = delete;

    // The pseudo-terminal: the path the program opens as its port.
    QString abrirPty();
    // The UDP socket on 127.0.0.1: its port.
    quint16 abrirUdp();

    void ponerMemoria(const QByteArray& memoria);
    QByteArray memoria() const;
    void ponerRom(const std::array<quint8, 8>& rom);
    void ponerReloj(quint32 segundos);
    quint32 reloj() const;
    // The next `veces` requests (-1: all) get this treatment.
    void ponerModo(Modo modo, int veces = -1);
    // The treatment of ponerModo reaches only the requests that begin with
    // this command letter (0, the default: every request).
    void ponerLetraModo(char letra);
    // Answers travel scrambled with this key (0: plain).
    void ponerClave(quint8 clave);
    // Answers are sent in two pieces.
    void ponerPartido(bool partido);
    // From now on the clock runs at `ritmo` seconds per real second (1: in
    // step with the PC, above 1 it gains, below 1 it loses; 0, the default,
    // keeps it stopped where it was set).
    void ponerRitmoReloj(double ritmo);
    // The self-test 'S' answers these messages, one frame each, in order
    // (by default "SPITIDO OK" and "SFINTEST").
    void ponerAutotest(const QList<QByteArray>& mensajes);
    // The fingerprint relay 'H': an enrolment is accepted ('A','H',0x05) and,
    // on a clock whose version byte (address 4) is 52 or more, completed
    // `retardoMs` later ('A','H',0x05, id); deletes answer 'A','H'.
    enum class ModoHuella { Completa, SoloAceptada, OtroId, Silencio };
    void ponerHuella(ModoHuella modo, int retardoMs = 150);
    // The fingerprint ids the clock holds now.
    QList<quint32> huellas() const;

    // The answer to the payload "BOOTLOADER" (empty: none, as a reader
    // without a boot loader).
    void ponerRespuestaBoot(const QByteArray& respuesta);

    // Sends bytes of its own, unasked (pty, or UDP to the last sender).
    void enviarCrudo(const QByteArray& datos);
    // The answering logic on bytes another device carries (the data phase of
    // a simulated modem's call): the bytes go through the same receiver and
    // the answers come back as frame bytes (empty when none is due). Requests
    // are recorded as on the reader's own line.
    QByteArray AtenderDatos(const QByteArray& llegado);

    // Payloads of the requests received, in order.
    QList<QByteArray> peticiones() const;
    // Every byte received (the frames as they came).
    QByteArray bytesRecibidos() const;
    // The address the last datagram came from (UDP).
    quint16 puertoRemitente() const;
    void limpiarRegistro();
    // Waits until `n` requests have arrived; false after `ms`.
    bool esperarPeticiones(int n, int ms = 60000) const;

private:
    void bucle();
    QByteArray responder(const QByteArray& peticion);   // frame bytes, empty for none
    void enviarPty(const QByteArray& datos);
    void enviarUdp(const QByteArray& datos);

    mutable std::mutex mutex_;
    QByteArray memoria_;
    std::array<quint8, 8> rom_{};
    quint32 reloj_ = 0;
    Modo modo_ = Modo::Normal;
    int vecesModo_ = -1;
    char letraModo_ = 0;
    quint8 clave_ = 0;
    bool partido_ = false;
    QList<QByteArray> peticiones_;
    QByteArray recibidos_;
    quint16 remitente_ = 0;
    QByteArray respuestaBoot_;

    int maestro_ = -1, esclavo_ = -1, udp_ = -1;
    QString rutaPty_;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
    struct Receptor;
    double ritmoReloj_ = 0;
    std::chrono::steady_clock::time_point inicioReloj_ = std::chrono::steady_clock::now();
    quint32 relojActual() const;
    QList<QByteArray> autotest_;
    ModoHuella modoHuella_ = ModoHuella::Completa;
    int retardoHuella_ = 150;
    QList<quint32> huellas_;
    // Answers due later (the completion of an enrolment), by channel.
    struct Diferida {
        std::chrono::steady_clock::time_point cuando;
        QByteArray datos;
        bool pty = true;
    };
    QByteArray diferidaPendiente_;
    QList<Diferida> diferidas_;
    std::unique_ptr<Receptor> receptorPty_, receptorUdp_, receptorDatos_;
};

}  // namespace prueba
