/*
 * Plays the reader's end of a pseudo-terminal or loopback UDP link. A thread started by the
 * constructor polls both channels, feeds each byte to that channel's frame decoder and hands good
 * frames to responder, which builds the answer from the simulated memory, clock, ROM and fault
 * mode. AtenderDatos takes the same path in the caller's thread and returns the answer instead of
 * sending it. The test's thread and the loop share this state under one mutex. The free functions
 * build records and memory images in the layouts a test can load with ponerMemoria.
 */
#include "tests/support/lector_simulado.h"

#include "platform/tmex.h"
#include "shared/codec_lectores.h"
#include "tests/support/pty_cruda.h"

#include <QElapsedTimer>
#include <QThread>

#include <cmath>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace prueba {

namespace {
// Writes the low bytes of v, least significant first: 0x1234 in two bytes becomes 34 12. Positions
// outside the array are skipped, so a small image loses the field.
void ponerLE(QByteArray& m, int a, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        if (a + i >= 0 && a + i < m.size())
            m[a + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Pads with spaces or cuts to exactly n characters. Bounds are not checked here: the caller must
// make sure that a + n fits in the array.
void ponerTexto(QByteArray& m, int a, const QString& t, int n)
{
    const QByteArray b = t.toLatin1().leftJustified(n, ' ', true);
    for (int i = 0; i < n; ++i)
        m[a + i] = b.at(i);
}

QByteArray le32(quint32 v)
{
    QByteArray r(4, 0);
    ponerLE(r, 0, v, 4);
    return r;
}
}  // namespace

// The checksum covers every byte already in the record, so this has to be the last step of
// building one.
QByteArray ConChecksum(const QByteArray& registro)
{
    return registro + char(ComplementoSuma(reinterpret_cast<const quint8*>(registro.constData()),
                                           static_cast<int>(registro.size())));
}

// Eight bytes: four of time, three of point and the checksum. The top byte of the point is
// dropped, so 0x01020304 is stored as 04 03 02.
QByteArray RegistroOrva(quint32 segundos, quint32 punto)
{
    QByteArray r = le32(segundos);
    r.append(char(punto & 0xFF)).append(char((punto >> 8) & 0xFF)).append(char((punto >> 16) & 0xFF));
    return ConChecksum(r);
}

// Twelve bytes: unlike RegistroOrva it keeps all 32 bits of the point, followed by two fixed
// bytes, the family and the checksum.
QByteArray RegistroOrvaGenerico(quint32 segundos, quint32 punto, quint8 familia)
{
    QByteArray r = le32(segundos) + le32(punto);
    r.append(char(0x5A)).append(char(0xA5)).append(char(familia));
    return ConChecksum(r);
}

// A longitud of 12 adds the status and two zeros before the checksum (4+3+1+3+1); any other value
// gives the nine-byte form (4+3+1+1).
QByteArray RegistroFichador(quint32 segundos, quint32 punto, quint8 marca, quint8 status, int longitud)
{
    QByteArray r = le32(segundos);
    r.append(char(punto & 0xFF)).append(char((punto >> 8) & 0xFF)).append(char((punto >> 16) & 0xFF));
    r.append(char(marca));
    if (longitud == 12)
        r.append(char(status)).append(char(0)).append(char(0));
    return ConChecksum(r);
}

QByteArray RegistroDMax(quint32 segundos, quint16 punto)
{
    QByteArray r = le32(segundos);
    r.append(char(punto & 0xFF)).append(char(punto >> 8));
    return r;
}

// The low 48 bits of serie go into bytes 1 to 6, lowest first, and byte 7 is the CRC of the seven
// before it. Serie 0xA1B2C3D4 gives D4 C3 B2 A1 00 00.
std::array<quint8, 8> RomValida(quint8 familia, quint64 serie)
{
    std::array<quint8, 8> r{};
    r[0] = familia;
    for (int i = 0; i < 6; ++i)
        r[1 + i] = static_cast<quint8>((serie >> (8 * i)) & 0xFF);
    quint8 crc = 0;
    for (int i = 0; i < 7; ++i)
        crc = Crc8Dallas(crc, r[i]);
    r[7] = crc;
    return r;
}

// The order of writing matters: 0xFF filler, zeroed header, header fields, and the records last,
// so that they win where a short header lets the two overlap. Whatever does not fit in tamano is
// cut.
QByteArray ImagenLectorSerie(const CabeceraSerie& c, const QByteArray& registros, int longitudRegistro, int tamano)
{
    QByteArray m(tamano, char(0xFF));
    for (int i = 0; i < c.inic && i < m.size(); ++i)
        m[i] = 0;
    const QByteArray tipo = c.tipo.toLatin1();
    for (int i = 0; i < tipo.size() && i < 3; ++i)
        m[i] = static_cast<char>(static_cast<quint8>(tipo.at(i)) ^ MascaraCabecera(i));
    // A type of two letters leaves byte 2 free, and it carries the mode, unmasked.
    if (tipo.size() < 3)
        m[2] = static_cast<char>(c.modo);
    m[3] = static_cast<char>(c.flag);
    m[4] = static_cast<char>(c.version);
    m[5] = static_cast<char>(c.inic);
    const QByteArray serie = c.serie.toLatin1().leftJustified(4, ' ', true);
    for (int i = 0; i < 4; ++i)
        m[6 + i] = static_cast<char>(static_cast<quint8>(serie.at(i)) ^ MascaraCabecera(i));
    const int inicio = c.inic == 0 ? 50 : c.inic;
    // A negative pointer or count asks for the value that matches the records. With inic 50 and
    // three records of 8 bytes, the pointer is 74 and the count 3. A record length of 0 gives a
    // count of 0 and avoids the division.
    const int puntero = c.puntero >= 0 ? c.puntero : inicio + static_cast<int>(registros.size());
    const int lecturas = c.lecturas >= 0 ? c.lecturas
                                         : (longitudRegistro > 0 ? static_cast<int>(registros.size()) / longitudRegistro : 0);
    const QChar primera = c.tipo.isEmpty() ? QChar() : c.tipo.at(0);
    // The first letter of the type decides the layout: U holds count, pointer and, at 44, the
    // number; C and B hold count and number but no pointer; the rest hold pointer, number and a
    // four-byte absolute counter at 44.
    if (primera == QLatin1Char('U')) {
        ponerLE(m, 10, lecturas, 2);
        ponerLE(m, 12, puntero, 2);
        ponerLE(m, 44, c.numero, 2);
    } else if (primera == QLatin1Char('C') || primera == QLatin1Char('B')) {
        ponerLE(m, 10, lecturas, 2);
        ponerLE(m, 12, c.numero, 2);
    } else {
        ponerLE(m, 10, puntero, 2);
        ponerLE(m, 12, c.numero, 2);
        ponerLE(m, 44, c.contadorAbsoluto, 4);
    }
    // The two telephones fill bytes 14 to 43, so they are written only when the header reaches
    // that far.
    if (c.inic >= 44) {
        ponerTexto(m, 14, c.telefono1, 15);
        ponerTexto(m, 29, c.telefono2, 15);
    }
    if (c.inic > 48)
        m[48] = static_cast<char>(c.utc);
    for (int i = 0; i < registros.size() && inicio + i < m.size(); ++i)
        m[inicio + i] = registros.at(i);
    return m;
}

// The leading two-byte length counts the image alone, not the eight ROM bytes between them: a
// 32-byte image gives a 42-byte record starting 20 00.
QByteArray RegistroDepot(const std::array<quint8, 8>& rom, const QByteArray& imagen)
{
    QByteArray r(2, char(0));
    ponerLE(r, 0, static_cast<quint32>(imagen.size()), 2);
    return r + QByteArray(reinterpret_cast<const char*>(rom.data()), 8) + imagen;
}

// These records may differ in length, so the count comes from the list and not from a division.
// The header is taken by value, which keeps the forced type and count out of the caller's copy.
QByteArray ImagenDepot(CabeceraSerie c, const QList<QByteArray>& registros, int tamano)
{
    c.tipo = QStringLiteral("U5");
    QByteArray datos;
    for (const QByteArray& r : registros)
        datos += r;
    if (c.lecturas < 0)
        c.lecturas = static_cast<int>(registros.size());
    return ImagenLectorSerie(c, datos, 0, tamano);
}

// ---------------------------------------------------------------------------

struct LectorSimulado::Receptor {
    // Decoder state kept between bytes; with one per channel, a frame half received on one is not
    // mixed with bytes from another.
    TIPO_BUFFER entrada;
};

LectorSimulado::LectorSimulado()
{
    receptorPty_ = std::make_unique<Receptor>();
    receptorUdp_ = std::make_unique<Receptor>();
    receptorDatos_ = std::make_unique<Receptor>();
    memoria_ = QByteArray(32768, char(0xFF));
    rom_ = RomValida(0x04, 0x0000A1B2C3D4ull);
    // Started last, since the loop uses the receivers, memory and ROM set above.
    hilo_ = std::thread([this] { bucle(); });
}

// The thread is joined before the descriptors are closed, because the loop may still be polling or
// writing to them.
LectorSimulado::~LectorSimulado()
{
    parar_ = true;
    if (hilo_.joinable())
        hilo_.join();
    for (int fd : {maestro_, esclavo_, udp_})
        if (fd >= 0)
            ::close(fd);
}

// A second call returns the path of the pair already open; an empty path means it could not be
// opened.
QString LectorSimulado::abrirPty()
{
    std::lock_guard<std::mutex> l(mutex_);
    if (maestro_ >= 0)
        return rutaPty_;
    PtyCruda pty;
    if (!AbrirPtyCruda(pty))
        return {};
    maestro_ = pty.maestro;
    esclavo_ = pty.esclavo;   // kept open so that the far end never sees a hang-up
    rutaPty_ = pty.ruta;
    return rutaPty_;
}

quint16 LectorSimulado::abrirUdp()
{
    std::lock_guard<std::mutex> l(mutex_);
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return 0;
    }
    // Binding to port 0 let the system choose, so the real port has to be read back.
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    udp_ = s;
    return ntohs(a.sin_port);
}

void LectorSimulado::ponerMemoria(const QByteArray& m)
{
    std::lock_guard<std::mutex> l(mutex_);
    memoria_ = m;
}

QByteArray LectorSimulado::memoria() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return memoria_;
}

void LectorSimulado::ponerRom(const std::array<quint8, 8>& rom)
{
    std::lock_guard<std::mutex> l(mutex_);
    rom_ = rom;
}

void LectorSimulado::ponerReloj(quint32 s)
{
    std::lock_guard<std::mutex> l(mutex_);
    reloj_ = s;
    inicioReloj_ = std::chrono::steady_clock::now();
}

quint32 LectorSimulado::reloj() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return relojActual();
}

// Needs the mutex held. A rate of 0 is a stopped clock; otherwise the elapsed seconds times the
// rate, rounded down, are added to the base: 1000 at rate 2 after 3.7 s reads 1007.
quint32 LectorSimulado::relojActual() const
{
    if (ritmoReloj_ == 0)
        return reloj_;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicioReloj_).count();
    return static_cast<quint32>(qint64(reloj_) + qint64(std::floor(s * ritmoReloj_)));
}

void LectorSimulado::ponerRitmoReloj(double ritmo)
{
    std::lock_guard<std::mutex> l(mutex_);
    // The time run so far is folded into the base before the rate changes; otherwise the new rate
    // would also apply to the seconds that passed under the old one.
    reloj_ = relojActual();
    inicioReloj_ = std::chrono::steady_clock::now();
    ritmoReloj_ = ritmo;
}

void LectorSimulado::ponerAutotest(const QList<QByteArray>& mensajes)
{
    std::lock_guard<std::mutex> l(mutex_);
    autotest_ = mensajes;
}

void LectorSimulado::ponerHuella(ModoHuella modo, int retardoMs)
{
    std::lock_guard<std::mutex> l(mutex_);
    modoHuella_ = modo;
    retardoHuella_ = retardoMs;
}

QList<quint32> LectorSimulado::huellas() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return huellas_;
}

// A positive veces limits the mode to that many requests, after which it returns to Normal; zero
// or less keeps it until the next call.
void LectorSimulado::ponerModo(Modo modo, int veces)
{
    std::lock_guard<std::mutex> l(mutex_);
    modo_ = modo;
    vecesModo_ = veces;
}

// With a letter set, only requests starting with it suffer the mode and use up its count; 0
// applies it to whatever request comes.
void LectorSimulado::ponerLetraModo(char letra)
{
    std::lock_guard<std::mutex> l(mutex_);
    letraModo_ = letra;
}

void LectorSimulado::ponerClave(quint8 clave)
{
    std::lock_guard<std::mutex> l(mutex_);
    clave_ = clave;
}

void LectorSimulado::ponerPartido(bool partido)
{
    std::lock_guard<std::mutex> l(mutex_);
    partido_ = partido;
}

// Sends the bytes as given, without framing. The pseudo-terminal has preference; UDP works only
// once a datagram has told which port to answer, and otherwise nothing is sent.
void LectorSimulado::enviarCrudo(const QByteArray& datos)
{
    std::lock_guard<std::mutex> l(mutex_);
    if (maestro_ >= 0)
        enviarPty(datos);
    else if (udp_ >= 0 && remitente_ != 0)
        enviarUdp(datos);
}

// Has its own decoder, so a frame may be spread over several calls. Answers to several frames come
// back joined, and the split set by ponerPartido does not apply.
QByteArray LectorSimulado::AtenderDatos(const QByteArray& llegado)
{
    std::lock_guard<std::mutex> l(mutex_);
    recibidos_ += llegado;
    QByteArray respuestas;
    for (char c : llegado)
        if (ProcesarByteTrama(receptorDatos_->entrada, static_cast<quint8>(c)) == ResultadoByteTrama::TramaBuena)
            respuestas += responder(receptorDatos_->entrada.carga());
    return respuestas;
}

QList<QByteArray> LectorSimulado::peticiones() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return peticiones_;
}

QByteArray LectorSimulado::bytesRecibidos() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return recibidos_;
}

quint16 LectorSimulado::puertoRemitente() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return remitente_;
}

void LectorSimulado::limpiarRegistro()
{
    std::lock_guard<std::mutex> l(mutex_);
    peticiones_.clear();
    recibidos_.clear();
}

bool LectorSimulado::esperarPeticiones(int n, int ms) const
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        {
            // Locked only for each look, so that the loop can record requests between them.
            std::lock_guard<std::mutex> l(mutex_);
            if (peticiones_.size() >= n)
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

// Returns framed bytes ready to send, or nothing when the reader would stay silent. The request is
// logged first, so unanswered ones also count in peticiones.
QByteArray LectorSimulado::responder(const QByteArray& p)
{
    // Called with the mutex held.
    peticiones_.append(p);
    Modo modo = modo_;
    // Other letters are ruled out before the count goes down. The last counted request still gets
    // the fault, because modo was copied before modo_ went back to Normal.
    if (letraModo_ != 0 && (p.isEmpty() || p.at(0) != letraModo_))
        modo = Modo::Normal;
    else if (vecesModo_ > 0 && --vecesModo_ == 0)
        modo_ = Modo::Normal;
    if (modo == Modo::Silencioso || p.isEmpty())
        return {};
    const char letra = p.at(0);
    auto palabra = [&](int a) { return static_cast<quint8>(p.at(a)) | (static_cast<quint8>(p.at(a + 1)) << 8); };
    QByteArray carga;
    QByteArray segunda;
    switch (letra) {
    case 'L': {
        if (p.size() < 4)
            return {};
        const int a = palabra(1);
        const int n = static_cast<quint8>(p.at(3));
        // The read is cut at the end of the memory: an address past it answers with the letter
        // alone.
        carga = QByteArray(1, 'I') + memoria_.mid(a, n);
        break;
    }
    case 'R':
        carga = QByteArray(1, 'R') + QByteArray(reinterpret_cast<const char*>(rom_.data()), 8);
        break;
    case 'T':
        carga = QByteArray(1, 'T') + le32(relojActual());
        break;
    case 'A':
        if (p.size() >= 5)
            reloj_ = static_cast<quint8>(p.at(1)) | (static_cast<quint8>(p.at(2)) << 8)
                | (static_cast<quint8>(p.at(3)) << 16) | (quint32(static_cast<quint8>(p.at(4))) << 24);
        // Restarts the elapsed time, so that a running clock counts on from the value just set.
        inicioReloj_ = std::chrono::steady_clock::now();
        carga = QByteArrayLiteral("AT");
        break;
    case 'G': {
        if (p.size() < 4)
            return {};
        const int a = palabra(1);
        // Data starts at byte 3 of the request, hence the offset; bytes beyond the memory are
        // dropped and the answer is the same.
        for (int i = 3; i < p.size() && a + i - 3 < memoria_.size(); ++i)
            memoria_[a + i - 3] = p.at(i);
        carga = QByteArrayLiteral("AG");
        break;
    }
    case 'S':
        if (!autotest_.isEmpty()) {
            carga = autotest_.first();
            // Only the first message goes through the fault modes below; the others are framed
            // here and follow it intact.
            for (int i = 1; i < autotest_.size(); ++i)
                segunda += ConstruirTrama(autotest_.at(i), clave_);
            break;
        }
        carga = QByteArrayLiteral("SPITIDO OK");
        segunda = ConstruirTrama(QByteArrayLiteral("SFINTEST"), clave_);
        break;
    case 'H': {
        // A packet for the fingerprint module: 0x40, command, id (LE), …
        if (p.size() < 14 || modoHuella_ == ModoHuella::Silencio)
            return {};
        const quint8 orden = static_cast<quint8>(p.at(2));
        const quint32 id = static_cast<quint8>(p.at(3)) | (static_cast<quint8>(p.at(4)) << 8) | (static_cast<quint8>(p.at(5)) << 16)
            | (quint32(static_cast<quint8>(p.at(6))) << 24);
        if (orden == 0x05) {
            carga = QByteArrayLiteral("AH\x05");
            // Byte 4 is where ImagenLectorSerie puts the version; from 52 on, a second frame with
            // the id follows the acceptance later.
            const bool informa = memoria_.size() > 4 && static_cast<quint8>(memoria_.at(4)) >= 52;
            // SoloAceptada accepts the order but neither stores the id nor reports it. OtroId
            // stores the right id and reports the next one.
            if (modoHuella_ != ModoHuella::SoloAceptada) {
                if (!huellas_.contains(id))
                    huellas_.append(id);
                if (informa)
                    diferidaPendiente_ = ConstruirTrama(carga + le32(modoHuella_ == ModoHuella::OtroId ? id + 1 : id), clave_);
            }
        } else if (orden == 0x16) {
            huellas_.removeAll(id);
            carga = QByteArrayLiteral("AH");
        } else if (orden == 0x17) {
            huellas_.clear();
            carga = QByteArrayLiteral("AH");
        } else {
            return {};
        }
        break;
    }
    case 'B':
        if (p != "BOOTLOADER" || respuestaBoot_.isEmpty())
            return {};
        carga = respuestaBoot_;
        break;
    default:
        return {};   // 'D', 'E', 'F' and unknown letters get no answer
    }
    // These two faults come before framing, so the frame itself is well formed and only its
    // content is wrong.
    if (modo == Modo::LetraErronea)
        carga[0] = 'Z';
    if (modo == Modo::LongitudCorta && carga.size() > 1)
        carga.chop(1);
    QByteArray trama = ConstruirTrama(carga, clave_);
    // XOR with a nonzero value is certain to change the last byte, whatever it was.
    if (modo == Modo::ChecksumErroneo)
        trama[trama.size() - 1] = static_cast<char>(trama.at(trama.size() - 1) ^ 0x5A);
    return trama + segunda;
}

void LectorSimulado::ponerRespuestaBoot(const QByteArray& respuesta)
{
    std::lock_guard<std::mutex> l(mutex_);
    respuestaBoot_ = respuesta;
}

void LectorSimulado::enviarPty(const QByteArray& datos) { EscribirPty(maestro_, datos); }

// The destination is the port of the latest datagram received, on the loopback address.
void LectorSimulado::enviarUdp(const QByteArray& datos)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(remitente_);
    ::sendto(udp_, datos.constData(), datos.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

void LectorSimulado::bucle()
{
    while (!parar_) {
        {
            QList<Diferida> vencidas;
            {
                std::lock_guard<std::mutex> l(mutex_);
                const auto ahora = std::chrono::steady_clock::now();
                // Walking backwards keeps the remaining indexes valid after takeAt, and prepend
                // restores the order in which they were queued.
                for (int i = int(diferidas_.size()) - 1; i >= 0; --i)
                    if (diferidas_.at(i).cuando <= ahora)
                        vencidas.prepend(diferidas_.takeAt(i));
            }
            for (const Diferida& d : vencidas)
                d.pty ? enviarPty(d.datos) : enviarUdp(d.datos);
        }
        pollfd fds[2];
        int n = 0;
        int maestro, udp;
        {
            // Read again on each turn, so a channel opened after the thread started is picked up.
            std::lock_guard<std::mutex> l(mutex_);
            maestro = maestro_;
            udp = udp_;
        }
        if (maestro >= 0)
            fds[n++] = pollfd{maestro, POLLIN, 0};
        if (udp >= 0)
            fds[n++] = pollfd{udp, POLLIN, 0};
        if (n == 0) {
            QThread::msleep(10);
            continue;
        }
        // The 20 ms limit makes a quiet loop come back to check for due deferred frames and for
        // the stop flag.
        if (::poll(fds, n, 20) <= 0)
            continue;
        for (int i = 0; i < n; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const bool esPty = fds[i].fd == maestro;
            char bloque[2048];
            QByteArray llegado;
            if (esPty) {
                const ssize_t r = ::read(maestro, bloque, sizeof bloque);
                if (r <= 0)
                    continue;
                llegado = QByteArray(bloque, static_cast<int>(r));
            } else {
                sockaddr_in a{};
                socklen_t la = sizeof a;
                const ssize_t r = ::recvfrom(udp, bloque, sizeof bloque, 0, reinterpret_cast<sockaddr*>(&a), &la);
                if (r <= 0)
                    continue;
                llegado = QByteArray(bloque, static_cast<int>(r));
                std::lock_guard<std::mutex> l(mutex_);
                remitente_ = ntohs(a.sin_port);
            }
            QList<QByteArray> respuestas;
            bool partido = false;
            {
                std::lock_guard<std::mutex> l(mutex_);
                recibidos_ += llegado;
                partido = partido_;
                Receptor& rx = esPty ? *receptorPty_ : *receptorUdp_;
                // A block may hold part of a frame or several; answers are gathered under the lock
                // and sent after it is released, since sending may include pauses.
                for (char c : llegado) {
                    if (ProcesarByteTrama(rx.entrada, static_cast<quint8>(c)) == ResultadoByteTrama::TramaBuena) {
                        const QByteArray resp = responder(rx.entrada.carga());
                        if (!resp.isEmpty())
                            respuestas.append(resp);
                        // responder leaves the late report here, and it is queued with its channel
                        // and due time. The queue is looked at only on the next turn, so the
                        // acceptance goes out first even with no delay.
                        if (!diferidaPendiente_.isEmpty()) {
                            diferidas_.append({std::chrono::steady_clock::now() + std::chrono::milliseconds(retardoHuella_),
                                               diferidaPendiente_, esPty});
                            diferidaPendiente_.clear();
                        }
                    }
                }
            }
            for (const QByteArray& r : respuestas) {
                QList<QByteArray> piezas{r};
                // A split answer of 20 bytes goes out as 6 and then 14, with 30 ms between them;
                // one of 6 bytes or fewer goes whole.
                if (partido && r.size() > 6)
                    piezas = {r.left(6), r.mid(6)};
                for (int k = 0; k < piezas.size(); ++k) {
                    if (k > 0)
                        QThread::msleep(30);
                    esPty ? enviarPty(piezas[k]) : enviarUdp(piezas[k]);
                }
            }
        }
    }
}

}  // namespace prueba
