/*
 * Simulates a serial 1-Wire adapter and the devices on its line, one bit slot at a time, behind a
 * pseudo-terminal. A thread reads the program's bytes, procesar takes them as adapter commands or
 * as data, and ranura puts each bit on the line, where every device is a small state machine that
 * may pull it low. A device goes from reset through a ROM command to a function command, and falls
 * silent when it is not the one addressed. mutex_ is held while bytes are worked through and while
 * the adapter's methods change the line or a device's memory.
 */
#include "tests/support/adaptador_1wire_simulado.h"

#include "platform/tmex.h"
#include "tests/support/lector_simulado.h"
#include "tests/support/pty_cruda.h"

#include <QThread>

#include <poll.h>
#include <unistd.h>

namespace prueba {


// ---------------------------------------------------------------------------
// Devices

std::shared_ptr<Dispositivo1W> Dispositivo1W::DS1994(quint64 s) { return std::make_shared<Dispositivo1W>(0x04, s, 512 + 32); }
std::shared_ptr<Dispositivo1W> Dispositivo1W::DS1996(quint64 s) { return std::make_shared<Dispositivo1W>(0x0C, s, 8192); }
std::shared_ptr<Dispositivo1W> Dispositivo1W::DS1992(quint64 s) { return std::make_shared<Dispositivo1W>(0x08, s, 128); }
std::shared_ptr<Dispositivo1W> Dispositivo1W::DS1982(quint64 s) { return std::make_shared<Dispositivo1W>(0x09, s, 128); }
std::shared_ptr<Dispositivo1W> Dispositivo1W::DS1990A(quint64 s) { return std::make_shared<Dispositivo1W>(0x01, s, 0); }
std::shared_ptr<Dispositivo1W> Dispositivo1W::DS1904(quint64 s) { return std::make_shared<Dispositivo1W>(0x24, s, 0); }

// The family code is read back as rom[0], which decides the commands a device accepts. Memory
// starts as 0xFF, the same as an undriven line reads.
Dispositivo1W::Dispositivo1W(quint8 familia, quint64 serie, int tamano)
    : rom(RomValida(familia, serie)), memoria(tamano, char(0xFF))
{
}

void Dispositivo1W::ponerRelojEnMarcha(bool enMarcha)
{
    // The running value is folded into segundos before the start is renewed: a clock started at
    // 100 and stopped 7 seconds later holds 107.
    segundos = reloj();
    inicioReloj_ = std::chrono::steady_clock::now();
    relojEnMarcha_ = enMarcha;
}

quint32 Dispositivo1W::reloj() const
{
    if (!relojEnMarcha_)
        return segundos;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicioReloj_);
    return segundos + static_cast<quint32>(s.count());
}

// Setting the clock starts its second anew, as the chip's does.
void Dispositivo1W::escribirReloj(int byte, quint8 b)
{
    segundos = reloj();
    inicioReloj_ = std::chrono::steady_clock::now();
    // Only the chosen byte changes: byte 1 of 0x11223344 set to 0xAA gives 0x1122AA44.
    const int k = 8 * byte;
    segundos = (segundos & ~(0xFFu << k)) | (quint32(b) << k);
}

// Reset is the only way out of Inactiva. The scratchpad, the address registers and the memory
// outlive it, so a write, its check and its copy can each follow a reset of their own.
void Dispositivo1W::reset()
{
    fase_ = Fase::ComandoRom;
    funcion_ = 0;
    recibir();
}

// True leaves the line alone and false pulls it low. In a search each ROM bit takes three slots:
// the bit, its complement, and one in which the device only listens to the way chosen. Bits go out
// lowest first.
bool Dispositivo1W::salida() const
{
    switch (fase_) {
    case Fase::Inactiva:
        return true;
    case Fase::Busqueda: {
        const bool b = (rom[indice_ / 8] >> (indice_ % 8)) & 1;
        return paso_ == 0 ? b : (paso_ == 1 ? !b : true);
    }
    default:
        return tx_ ? ((byteTx_ >> bit_) & 1) : true;
    }
}

void Dispositivo1W::muestra(bool bit)
{
    if (fase_ == Fase::Inactiva)
        return;
    // The first two slots are only counted. In the third the device compares the line with its own
    // bit and drops out if they differ; one that matches all 64 bits is selected and waits for a
    // function command.
    if (fase_ == Fase::Busqueda) {
        if (paso_ < 2) {
            ++paso_;
            return;
        }
        const bool propio = (rom[indice_ / 8] >> (indice_ % 8)) & 1;
        if (bit != propio) {
            fase_ = Fase::Inactiva;
            return;
        }
        paso_ = 0;
        if (++indice_ == 64) {
            fase_ = Fase::Funcion;
            funcion_ = 0;
            recibir();
        }
        return;
    }
    // While sending, the line's level is ignored and the slot only counts towards the byte.
    if (tx_) {
        if (++bit_ == 8)
            alTransmitir();
        return;
    }
    if (bit)
        acumulado_ = static_cast<quint8>(acumulado_ | (1 << bit_));
    // Whatever handles the full byte must call recibir or transmitir, or move to a phase that does
    // not use bit_, because the count stands at 8 here.
    if (++bit_ == 8)
        alRecibir(acumulado_);
}

void Dispositivo1W::transmitir(quint8 b)
{
    tx_ = true;
    byteTx_ = b;
    bit_ = 0;
}

void Dispositivo1W::recibir()
{
    tx_ = false;
    bit_ = 0;
    acumulado_ = 0;
}

void Dispositivo1W::alRecibir(quint8 b)
{
    switch (fase_) {
    case Fase::ComandoRom:
        switch (b) {
        case 0x33:
            fase_ = Fase::LeerRom;
            // The first ROM byte is already on its way, so the next one to send is number 1.
            indice_ = 1;
            transmitir(rom[0]);
            return;
        case 0x55:
            fase_ = Fase::CompararRom;
            indice_ = 0;
            recibir();
            return;
        case 0xCC:
            fase_ = Fase::Funcion;
            funcion_ = 0;
            recibir();
            return;
        case 0xF0:
            fase_ = Fase::Busqueda;
            indice_ = 0;
            paso_ = 0;
            // The search counts with indice_ and paso_; bit_ is cleared by recibir once the search
            // has ended.
            return;
        default:
            fase_ = Fase::Inactiva;
            return;
        }
    case Fase::CompararRom:
        // One differing byte silences the device until the next reset, so only the addressed one
        // hears the function command.
        if (b != rom[indice_]) {
            fase_ = Fase::Inactiva;
            return;
        }
        if (++indice_ == 8) {
            fase_ = Fase::Funcion;
            funcion_ = 0;
        }
        recibir();
        return;
    case Fase::Funcion:
        funcionRecibida(b);
        return;
    default:
        fase_ = Fase::Inactiva;
        return;
    }
}

void Dispositivo1W::alTransmitir()
{
    if (fase_ == Fase::LeerRom) {
        if (indice_ < 8) {
            transmitir(rom[indice_++]);
        } else {
            fase_ = Fase::Funcion;
            funcion_ = 0;
            recibir();
        }
        return;
    }
    if (fase_ == Fase::Funcion)
        funcionTransmitida();
}

int Dispositivo1W::tamanoLegible() const { return static_cast<int>(memoria.size()); }

quint8 Dispositivo1W::leerMemoria(int a) const
{
    // The clock bytes come from the value latched when the read began, lowest first: 0x204 gives
    // bits 8 to 15. This test must stay ahead of the wider register range, which contains these
    // addresses.
    if (rom[0] == 0x04 && a >= 0x202 && a <= 0x206)
        return a == 0x202 ? 0 : static_cast<quint8>((relojLeido_ >> (8 * (a - 0x203))) & 0xFF);
    if (rom[0] == 0x04 && a >= 0x200 && a < 0x220)
        return static_cast<quint8>(registros.at(a - 0x200));
    if (a < 0 || a >= tamanoLegible())
        return 0xFF;
    return static_cast<quint8>(memoria.at(a));
}

void Dispositivo1W::escribirMemoria(int a, quint8 b)
{
    if (rom[0] == 0x04 && a >= 0x203 && a <= 0x206) {
        escribirReloj(a - 0x203, b);
        return;
    }
    if (rom[0] == 0x04 && a >= 0x200 && a < 0x220) {
        registros[a - 0x200] = static_cast<char>(b);
        return;
    }
    // A write outside the memory is dropped.
    if (a >= 0 && a < tamanoLegible())
        memoria[a] = static_cast<char>(b);
}

void Dispositivo1W::funcionRecibida(quint8 b)
{
    const quint8 familia = rom[0];
    const bool conScratch = familia == 0x04 || familia == 0x0C || familia == 0x08;
    // The first byte after selection is the command, and later ones are its operands, counted by
    // etapa_. A break in this switch means the family lacks the command, and the device falls
    // silent.
    if (funcion_ == 0) {
        funcion_ = b;
        etapa_ = 0;
        switch (b) {
        case 0xF0:
            if (familia == 0x01 || familia == 0x24)
                break;
            recibir();
            return;
        case 0x0F:
        case 0x55:
            if (!conScratch)
                break;
            recibir();
            return;
        case 0xAA:
            if (!conScratch)
                break;
            transmitir(ta1_);
            return;
        case 0x66:
            if (familia != 0x24)
                break;
            // The clock is latched once, so the four bytes sent belong to one moment even if a
            // second passes meanwhile.
            relojLeido_ = reloj();
            relojTx_ = {0x0C, static_cast<quint8>(relojLeido_ & 0xFF), static_cast<quint8>((relojLeido_ >> 8) & 0xFF),
                        static_cast<quint8>((relojLeido_ >> 16) & 0xFF), static_cast<quint8>((relojLeido_ >> 24) & 0xFF)};
            transmitir(relojTx_[0]);
            return;
        case 0x99:
            if (familia != 0x24)
                break;
            recibir();
            return;
        default:
            break;
        }
        fase_ = Fase::Inactiva;
        return;
    }
    switch (funcion_) {
    case 0xF0:
        if (etapa_ == 0) {
            ta1_ = b;
            etapa_ = 1;
            recibir();
        } else {
            ta2_ = b;
            // The address comes low byte first: 0x03 then 0x02 is 0x203.
            direccion_ = ta1_ | (ta2_ << 8);
            etapa_ = 2;
            // The clock's four bytes read as one value, even across a tick.
            relojLeido_ = reloj();
            // This family answers first with a CRC of the command and address, and its data starts
            // at the next byte. crcErroneo flips one bit of it so that a test can see the mismatch
            // handled.
            if (familia == 0x09) {
                quint8 crc = 0;
                for (quint8 v : {quint8(0xF0), ta1_, ta2_})
                    crc = Crc8Dallas(crc, v);
                transmitir(crcErroneo ? static_cast<quint8>(crc ^ 0x01) : crc);
            } else {
                transmitir(leerMemoria(direccion_++));
            }
        }
        return;
    case 0x0F:
        if (etapa_ == 0) {
            ta1_ = b;
            etapa_ = 1;
        } else if (etapa_ == 1) {
            ta2_ = b;
            etapa_ = 2;
            // The low five bits are the place within a 32-byte page: address 0x47 starts at offset
            // 7.
            desplazamiento_ = ta1_ & 0x1F;
            es_ = static_cast<quint8>(desplazamiento_);
        } else {
            // es_ follows the last offset written: three bytes from offset 5 leave it at 7. Bytes
            // past offset 31 are dropped and set the 0x40 flag.
            if (desplazamiento_ <= 31) {
                scratch_[desplazamiento_] = b;
                es_ = static_cast<quint8>((es_ & 0x40) | desplazamiento_);
                ++desplazamiento_;
            } else {
                es_ = static_cast<quint8>(es_ | 0x40);
            }
        }
        recibir();
        return;
    case 0x55: {
        // The copy goes ahead only if the master repeats both address bytes and es_ exactly;
        // otherwise nothing is written.
        const quint8 esperado = etapa_ == 0 ? ta1_ : (etapa_ == 1 ? ta2_ : es_);
        if (b != esperado) {
            fase_ = Fase::Inactiva;
            return;
        }
        if (++etapa_ == 3) {
            // With ta1_ 0x45, ta2_ 0 and es_ 0x07, the base is 0x40 and offsets 5 to 7 go to 0x45
            // to 0x47; copias notes (0x45, 3).
            const int base = ((ta2_ << 8) | ta1_) & ~0x1F;
            for (int off = ta1_ & 0x1F; off <= (es_ & 0x1F); ++off)
                escribirMemoria(base + off, scratch_[off]);
            copias.emplace_back(base + (ta1_ & 0x1F), (es_ & 0x1F) - (ta1_ & 0x1F) + 1);
            // With this flag set, repeating the copy with the earlier es_ value no longer matches,
            // until a new scratchpad write restarts es_.
            es_ = static_cast<quint8>(es_ | 0x80);
            transmitir(0xAA);
            return;
        }
        recibir();
        return;
    }
    case 0x99:
        // The first operand is taken without being stored, the next four are the clock from its
        // lowest byte, and further ones are ignored.
        if (etapa_ >= 1 && etapa_ <= 4)
            escribirReloj(etapa_ - 1, b);
        ++etapa_;
        recibir();
        return;
    default:
        fase_ = Fase::Inactiva;
        return;
    }
}

void Dispositivo1W::funcionTransmitida()
{
    switch (funcion_) {
    case 0xF0:
        transmitir(leerMemoria(direccion_++));
        return;
    case 0xAA: {
        ++etapa_;
        if (etapa_ == 1) {
            transmitir(ta2_);
        } else if (etapa_ == 2) {
            transmitir(es_);
        } else {
            // ta1_ went out with the command and ta2_ and es_ follow, so etapa_ 3 is the first
            // data byte: with ta1_ 0x45 it reads offset 5. Past the end offset the answer is 0xFF.
            const int off = (ta1_ & 0x1F) + etapa_ - 3;
            transmitir(off <= (es_ & 0x1F) ? scratch_[off] : 0xFF);
        }
        return;
    }
    case 0x66:
        ++etapa_;
        transmitir(etapa_ < 5 ? relojTx_[etapa_] : 0xFF);
        return;
    default:
        transmitir(0xFF);
        return;
    }
}

// ---------------------------------------------------------------------------
// Adapter

Adaptador1WSimulado::Adaptador1WSimulado()
{
    propio_ = Dispositivo1W::DS1982(0x00000004A3C1ull);
    const QByteArray id("KORVANEL 1-WIRE IF");
    for (int i = 0; i < id.size(); ++i)
        propio_->memoria[i] = id.at(i);
    linea_.push_back(propio_);
    // The thread starts last, once its own chip is on the line, since linea_ is filled here
    // without the lock.
    hilo_ = std::thread([this] { bucle(); });
}

Adaptador1WSimulado::~Adaptador1WSimulado()
{
    // The thread must have ended before the descriptors are closed, as it polls and reads
    // maestro_. Its waits are short, so it soon sees parar_.
    parar_ = true;
    if (hilo_.joinable())
        hilo_.join();
    for (int fd : {maestro_, esclavo_})
        if (fd >= 0)
            ::close(fd);
}

QString Adaptador1WSimulado::abrirPty()
{
    std::lock_guard<std::mutex> l(mutex_);
    PtyCruda pty;
    if (!AbrirPtyCruda(pty))
        return {};
    // The thread idles until this is set. Holding the slave end too keeps the master from seeing a
    // hang-up when the program closes its side.
    maestro_ = pty.maestro;
    esclavo_ = pty.esclavo;
    return pty.ruta;
}

void Adaptador1WSimulado::escribirMemoria(Dispositivo1W& d, int direccion, const QByteArray& datos)
{
    std::lock_guard<std::mutex> l(mutex_);
    // This goes straight to the memory and does not reach the clock or registros. The data must
    // fit, because running past the end would lengthen the device's memory.
    d.memoria.replace(direccion, datos.size(), datos);
}

QByteArray Adaptador1WSimulado::leerMemoria(Dispositivo1W& d, int direccion, int n)
{
    std::lock_guard<std::mutex> l(mutex_);
    return d.memoria.mid(direccion, n);
}

void Adaptador1WSimulado::quitarChipPropio()
{
    std::lock_guard<std::mutex> l(mutex_);
    std::erase(linea_, propio_);
}

void Adaptador1WSimulado::conectar(std::shared_ptr<Dispositivo1W> d)
{
    std::lock_guard<std::mutex> l(mutex_);
    linea_.push_back(std::move(d));
}

void Adaptador1WSimulado::desconectar(const std::shared_ptr<Dispositivo1W>& d)
{
    std::lock_guard<std::mutex> l(mutex_);
    std::erase(linea_, d);
}

bool Adaptador1WSimulado::ranura(bool bit)
{
    // The line is a wired AND: one device pulling low makes it 0 for all. Every output is gathered
    // before any device advances, because muestra changes what salida gives.
    bool linea = bit;
    for (const auto& d : linea_)
        linea = linea && d->salida();
    for (const auto& d : linea_)
        d->muestra(linea);
    return linea;
}

quint8 Adaptador1WSimulado::tocarByte(quint8 b)
{
    quint8 r = 0;
    // Writing and reading are the same act: the line is read back as each bit goes out, so sending
    // 0xFF leaves it to the devices and returns their byte.
    for (int k = 0; k < 8; ++k)
        if (ranura((b >> k) & 1))
            r = static_cast<quint8>(r | (1 << k));
    return r;
}

QByteArray Adaptador1WSimulado::comando(quint8 b)
{
    if (b == 0xE1) {
        modoDatos_ = true;
        return {};
    }
    if (b == 0xE3)
        return {};
    if (!(b & 0x80)) {
        // Configuration: bits 6-4 the parameter (0 = read one back), 3-1 the value.
        const int parametro = (b >> 4) & 7;
        // Byte 0x39 sets parameter 3 to 4 and is answered 0x38; 0x07 then reads parameter 3 back
        // as 0x08.
        if (parametro == 0)
            return QByteArray(1, char((config_[(b >> 1) & 7] & 7) << 1));
        config_[parametro] = static_cast<quint8>((b >> 1) & 7);
        return QByteArray(1, char(b & 0xFE));
    }
    switch ((b >> 5) & 3) {
    case 0: {   // single bit
        // The two low bits of the answer carry the level read: 0x91 sends a 1 and gets 0x93 if the
        // line stays high, 0x90 if a device pulls it low.
        const bool leido = ranura((b >> 4) & 1);
        return QByteArray(1, char((b & 0xFC) | (leido ? 3 : 0)));
    }
    case 1:     // search accelerator on / off
        acelerador_ = (b >> 4) & 1;
        return {};
    case 2: {   // reset
        ++resets_;
        for (const auto& d : linea_)
            d->reset();
        // The answer tells whether a device is present; with quitarChipPropio and nothing
        // connected, the line is empty.
        return QByteArray(1, char(linea_.empty() ? 0xCF : 0xCD));
    }
    default:    // pulse
        return QByteArray(1, char(b & 0xFC));
    }
}

QByteArray Adaptador1WSimulado::procesar(quint8 b)
{
    if (!modoDatos_)
        return comando(b);
    // In data mode 0xE3 is held back until the next byte: a second 0xE3 makes one data byte of
    // that value, while 0xC1 leaves data mode and runs as a reset.
    if (e3Pendiente_) {
        e3Pendiente_ = false;
        if (b != 0xE3) {
            modoDatos_ = false;
            return comando(b);
        }
    } else if (b == 0xE3) {
        e3Pendiente_ = true;
        return {};
    }
    if (!acelerador_)
        return QByteArray(1, char(tocarByte(b)));
    // Search accelerator: four ROM bits per byte; bit 2k+1 of the byte is
    // the way to take on a discrepancy. Answer: bit 2k the discrepancy flag,
    // bit 2k+1 the way taken.
    quint8 r = 0;
    for (int k = 0; k < 4; ++k) {
        const bool preferido = (b >> (2 * k + 1)) & 1;
        const bool v = ranura(true);
        const bool c = ranura(true);
        bool discrepancia = false;
        bool camino = v;
        // Both slots low means devices with a 0 and with a 1 are present, and the master's bit
        // decides; both high means nobody is left. With a preferred 1, the first case sets both
        // answer bits of the pair.
        if (!v && !c) {
            discrepancia = true;
            camino = preferido;
        } else if (v && c) {
            discrepancia = true;
            camino = true;
        }
        // This slot tells the devices the way taken, and those with the other bit drop out.
        ranura(camino);
        if (discrepancia)
            r = static_cast<quint8>(r | (1 << (2 * k)));
        if (camino)
            r = static_cast<quint8>(r | (1 << (2 * k + 1)));
    }
    return QByteArray(1, char(r));
}

void Adaptador1WSimulado::bucle()
{
    while (!parar_) {
        int maestro;
        {
            std::lock_guard<std::mutex> l(mutex_);
            maestro = maestro_;
        }
        if (maestro < 0) {
            QThread::msleep(10);
            continue;
        }
        pollfd pf{maestro, POLLIN, 0};
        // The wait is bounded and made without the lock, so the destructor and the test's calls
        // are not held up by a silent program.
        if (::poll(&pf, 1, 20) <= 0 || !(pf.revents & POLLIN))
            continue;
        char bloque[1024];
        const ssize_t n = ::read(maestro, bloque, sizeof bloque);
        if (n <= 0)
            continue;
        // When mute, the bytes are read and dropped, so neither the adapter's modes nor the
        // devices move.
        if (mudo_)
            continue;
        QByteArray salida;
        {
            std::lock_guard<std::mutex> l(mutex_);
            for (ssize_t i = 0; i < n; ++i)
                salida += procesar(static_cast<quint8>(bloque[i]));
        }
        // The answers to the whole block are written together, after the lock is released.
        EscribirPty(maestro, salida);
    }
}

}  // namespace prueba
