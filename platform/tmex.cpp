#include "platform/tmex.h"

#include "platform/puerto_serie.h"

#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include <poll.h>

namespace {

// The 256-entry table of the 1-Wire CRC-8 (reflected polynomial 0x8C).
constexpr std::array<quint8, 256> tablaCrc8Dallas()
{
    std::array<quint8, 256> t{};
    for (int i = 0; i < 256; ++i) {
        quint8 c = static_cast<quint8>(i);
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? static_cast<quint8>((c >> 1) ^ 0x8C) : static_cast<quint8>(c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<quint8, 256> kTablaCrc8 = tablaCrc8Dallas();

// Adapter commands (command mode).
constexpr quint8 kModoDatos = 0xE1;
constexpr quint8 kModoComando = 0xE3;
constexpr quint8 kReset = 0xC1;             // reset at regular speed
constexpr quint8 kBitUno = 0x91;            // single bit, write 1 / read
constexpr quint8 kAceleradorSi = 0xB1;
constexpr quint8 kAceleradorNo = 0xA1;
constexpr quint8 kBuscarRom = 0xF0;

int tmEsperaMs = 500;

}  // namespace

// Outside the anonymous namespace: the probe state of SondeoPreparacionTM, a
// class of the header, points at sessions.
struct SesionTM {
    qint16 numero = 0;
    PuertoSerie puerto;
    bool modoDatos = false;
    bool preparada = false;

    bool enviar(const quint8* b, int n) { return puerto.escribir(b, n) == n; }
    int recibir(quint8* b, int n) { return puerto.leerEsperando(b, n, tmEsperaMs); }

    // Puts the adapter in the mode wanted, adding the switch byte to `salida`.
    void modo(QByteArray& salida, bool datos)
    {
        if (datos != modoDatos)
            salida.append(char(datos ? kModoDatos : kModoComando));
        modoDatos = datos;
    }
    // A data byte: 0xE3 is doubled so that the adapter does not take it as a
    // switch to command mode.
    static void dato(QByteArray& salida, quint8 b)
    {
        salida.append(char(b));
        if (b == kModoComando)
            salida.append(char(b));
    }
    bool intercambio(const QByteArray& salida, quint8* respuesta, int n)
    {
        if (!enviar(reinterpret_cast<const quint8*>(salida.constData()), static_cast<int>(salida.size())))
            return false;
        return n == 0 || recibir(respuesta, n) == n;
    }
};

namespace {

std::map<qint32, std::unique_ptr<SesionTM>> tmSesiones;
qint32 tmSiguiente = 1;

SesionTM* tmSesion(qint32 h)
{
    auto it = tmSesiones.find(h);
    return it == tmSesiones.end() ? nullptr : it->second.get();
}

SesionTM* tmSesionAbierta(qint32 h)
{
    SesionTM* s = tmSesion(h);
    return (s && s->puerto.abierto()) ? s : nullptr;
}

bool tmBit(const quint8* rom, int i) { return (rom[i / 8] >> (i % 8)) & 1; }

void tmPonerBit(quint8* datos, int i, bool v)
{
    if (v)
        datos[i / 8] = static_cast<quint8>(datos[i / 8] | (1 << (i % 8)));
    else
        datos[i / 8] = static_cast<quint8>(datos[i / 8] & ~(1 << (i % 8)));
}

}  // namespace

quint8 Crc8Dallas(quint8 crc, quint8 byte) { return kTablaCrc8[crc ^ byte]; }


qint32 TMExtendedStartSession(qint16 PortNum, qint16 PortType, void*)
{
    if (PortType != kTMPuertoSerieDS2480)
        return -1;
    if (PortNum <= 0)
        return 0;
    for (const auto& [h, s] : tmSesiones)
        if (s->numero == PortNum && s->puerto.abierto())
            return 0;
    auto s = std::make_unique<SesionTM>();
    s->numero = PortNum;
    if (!s->puerto.abrir(QStringLiteral("COM") + QString::number(PortNum), 9600))
        return 0;
    const qint32 h = tmSiguiente++;
    tmSesiones[h] = std::move(s);
    return h;
}

namespace {
// The adapter's reset pulse: a break of a few character times at 9600 baud
// (about 1 ms each) brings it back to 9600 baud in command mode.
constexpr int kBreakAdaptadorMs = 3;

// Time an adapter has to answer the set-up check once it is sent. The check
// is five bytes each way at 9600 baud (about 5 ms out and 5 ms back) and one
// 1-Wire bit slot (microseconds); a USB serial converter holds what it
// receives for up to its latency timer (16 ms on the common chips) before the
// host sees it, and the host's scheduling adds a few ms. 80 ms covers that
// more than twice over, and is all that a port with nothing on it costs.
constexpr int kEsperaPreparacionMs = 80;
int tmEsperaPreparacionMs = kEsperaPreparacionMs;

// Answers to the set-up check: the three settings echoed, the speed read
// back and the bit. A late answer to the timing byte (an adapter that took it
// for a reset) may precede them and is skipped.
bool tmRespuestaTardia(const quint8* r, int leidos) { return leidos > 0 && r[0] != 0x16 && (r[0] & 0xE0) == 0xC0; }

int tmBytesPreparacion(const quint8* r, int leidos) { return tmRespuestaTardia(r, leidos) ? 6 : 5; }

bool tmPreparacionCorrecta(const quint8* respuesta, int leidos)
{
    const quint8* r = tmRespuestaTardia(respuesta, leidos) ? respuesta + 1 : respuesta;
    return r[0] == 0x16 && r[1] == 0x44 && r[2] == 0x5A && (r[3] & 0xF1) == 0x00 && (r[3] & 0x0E) == 0x00 && (r[4] & 0xF0) == 0x90;
}
}  // namespace

qint16 TMSetup(qint32 sesion) { return TMSetupPrimera({sesion}) == 0 ? 1 : 0; }

struct SondeoPreparacionTM::Datos {
    struct Sondeo {
        SesionTM* s = nullptr;
        quint8 r[6] = {};
        int leidos = 0;
        int estado = 0;   // 0 waiting, 1 answered, -1 no (good) answer
    };
    std::vector<Sondeo> sondeos;
    QElapsedTimer reloj;   // from the moment the checks were sent
    int resultado = -2;    // -2 not known yet

    template <class F>
    void activos(F paso)
    {
        for (Sondeo& p : sondeos)
            if (p.estado == 0)
                paso(p);
    }
    // Takes in whatever the ports hold, without waiting.
    void leer()
    {
        activos([](Sondeo& p) {
            for (;;) {
                const int falta = tmBytesPreparacion(p.r, p.leidos) - p.leidos;
                if (falta <= 0)
                    break;
                const int n = p.s->puerto.leer(p.r + p.leidos, falta);
                if (n < 0) {
                    p.estado = -1;
                    return;
                }
                if (n == 0)
                    return;
                p.leidos += n;
            }
            p.s->preparada = tmPreparacionCorrecta(p.r, p.leidos);
            p.estado = p.s->preparada ? 1 : -1;
        });
    }
};

SondeoPreparacionTM::SondeoPreparacionTM(const QList<qint32>& sesiones) : d_(std::make_unique<Datos>())
{
    d_->sondeos.resize(static_cast<size_t>(sesiones.size()));
    for (qsizetype i = 0; i < sesiones.size(); ++i) {
        Datos::Sondeo& p = d_->sondeos[static_cast<size_t>(i)];
        p.s = tmSesionAbierta(sesiones.at(i));
        if (p.s)
            p.s->preparada = false;
        else
            p.estado = -1;
    }
    // Every step goes to all the ports before the next one, so that the
    // pauses and the wait for the answers are paid once. A pseudo-terminal
    // has no break and some drivers refuse it: the check still tells whether
    // an adapter answers.
    d_->activos([](Datos::Sondeo& p) {
        p.s->puerto.cambiarBaudios(9600);
        p.s->puerto.ponerBreak(true);
    });
    QThread::msleep(kBreakAdaptadorMs);
    d_->activos([](Datos::Sondeo& p) { p.s->puerto.ponerBreak(false); });
    QThread::msleep(2);
    // The first byte after a break only calibrates the adapter's timing and
    // gets no answer.
    d_->activos([](Datos::Sondeo& p) {
        p.s->puerto.purgar();
        const quint8 calibrar = kReset;
        if (!p.s->enviar(&calibrar, 1))
            p.estado = -1;
    });
    QThread::msleep(5);
    // Slew rate 1.37 V/us, write-1 low time 10 us, sample offset 8 us, then
    // read back the speed setting and run one bit, as proof of an answer.
    d_->activos([](Datos::Sondeo& p) {
        p.s->puerto.purgarEntrada();
        p.s->modoDatos = false;
        const quint8 config[] = {0x17, 0x45, 0x5B, 0x0F, kBitUno};
        if (!p.s->enviar(config, 5))
            p.estado = -1;
    });
    d_->reloj.start();
}

SondeoPreparacionTM::~SondeoPreparacionTM() = default;

int SondeoPreparacionTM::terminar()
{
    Datos& d = *d_;
    if (d.resultado != -2)
        return d.resultado;
    for (;;) {
        // What arrived while the caller did other work counts before the
        // time-out is looked at.
        d.leer();
        // The first session in order that answered is the result once every
        // session before it is known not to answer.
        bool pendiente = false;
        for (size_t i = 0; i < d.sondeos.size() && !pendiente; ++i) {
            if (d.sondeos[i].estado == 1)
                return d.resultado = static_cast<int>(i);
            pendiente = d.sondeos[i].estado == 0;
        }
        if (!pendiente)
            return d.resultado = -1;
        const qint64 resta = tmEsperaPreparacionMs - d.reloj.elapsed();
        if (resta <= 0) {
            d.activos([](Datos::Sondeo& p) { p.estado = -1; });
            continue;
        }
        std::vector<pollfd> fds;
        std::vector<Datos::Sondeo*> esperados;
        d.activos([&fds, &esperados](Datos::Sondeo& p) {
            fds.push_back(pollfd{p.s->puerto.fd(), POLLIN, 0});
            esperados.push_back(&p);
        });
        ::poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(resta));
        // A line that hung up or failed gives no answer (and would wake the
        // wait over and over).
        for (size_t i = 0; i < fds.size(); ++i)
            if (!(fds[i].revents & POLLIN) && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)))
                esperados[i]->estado = -1;
    }
}

void TMEstablecerEspera(int milisegundos) { tmEsperaMs = milisegundos > 0 ? milisegundos : 500; }

void TMEstablecerEsperaPreparacion(int milisegundos)
{
    tmEsperaPreparacionMs = milisegundos > 0 ? milisegundos : kEsperaPreparacionMs;
}

int TMSetupPrimera(const QList<qint32>& sesiones)
{
    SondeoPreparacionTM sondeo(sesiones);
    return sondeo.terminar();
}

qint16 TMTouchReset(qint32 sesion)
{
    SesionTM* s = tmSesionAbierta(sesion);
    if (!s)
        return -200;
    QByteArray salida;
    s->modo(salida, false);
    salida.append(char(kReset));
    quint8 r = 0;
    if (!s->intercambio(salida, &r, 1))
        return -201;
    switch (r & 0x03) {
    case 0x01: return 1;
    case 0x02: return 2;
    default: return 0;   // 0x03 no presence, 0x00 a short on the line
    }
}

qint16 TMTouchByte(qint32 sesion, qint16 byte)
{
    SesionTM* s = tmSesionAbierta(sesion);
    if (!s)
        return -200;
    QByteArray salida;
    s->modo(salida, true);
    SesionTM::dato(salida, static_cast<quint8>(byte & 0xFF));
    quint8 r = 0;
    if (!s->intercambio(salida, &r, 1))
        return -201;
    return r;
}

qint16 TMFirst(qint32 sesion, TMEstadoBusqueda* estado)
{
    if (!estado)
        return -1;
    *estado = TMEstadoBusqueda{};
    return TMNext(sesion, estado);
}

qint16 TMNext(qint32 sesion, TMEstadoBusqueda* estado)
{
    SesionTM* s = tmSesionAbierta(sesion);
    if (!s || !estado)
        return -200;
    if (estado->ultimoDispositivo) {
        *estado = TMEstadoBusqueda{};
        return 0;
    }
    const qint16 presencia = TMTouchReset(sesion);
    if (presencia < 0)
        return presencia;
    if (presencia == 0) {
        *estado = TMEstadoBusqueda{};
        return 0;
    }
    // Path to follow: the bits of the last ROM up to the last discrepancy,
    // 1 at it, 0 after it. Bit 2n+1 of the 16 bytes is the way at ROM bit n.
    quint8 camino[16] = {};
    for (int i = 0; i < 64; ++i) {
        const int n = i + 1;
        bool v = false;
        if (n < estado->ultimaDiscrepancia)
            v = tmBit(estado->rom, i);
        else if (n == estado->ultimaDiscrepancia)
            v = true;
        tmPonerBit(camino, 2 * i + 1, v);
    }
    QByteArray salida;
    s->modo(salida, true);
    salida.append(char(kBuscarRom));
    s->modo(salida, false);
    salida.append(char(kAceleradorSi));
    s->modo(salida, true);
    for (quint8 b : camino)
        SesionTM::dato(salida, b);
    s->modo(salida, false);
    salida.append(char(kAceleradorNo));
    quint8 r[17] = {};
    if (!s->intercambio(salida, r, 17))
        return -201;
    // Answer: bit 2n is the discrepancy flag of ROM bit n, bit 2n+1 the way taken.
    const quint8* resp = r + 1;
    quint8 rom[8] = {};
    int ultimoCero = 0;
    for (int i = 0; i < 64; ++i) {
        const bool d = tmBit(resp, 2 * i);
        const bool v = tmBit(resp, 2 * i + 1);
        tmPonerBit(rom, i, v);
        if (d && !v)
            ultimoCero = i + 1;
    }
    quint8 crc = 0;
    for (quint8 b : rom)
        crc = Crc8Dallas(crc, b);
    if (crc != 0 || rom[0] == 0) {
        *estado = TMEstadoBusqueda{};
        return 0;
    }
    for (int i = 0; i < 8; ++i)
        estado->rom[i] = rom[i];
    estado->ultimaDiscrepancia = ultimoCero;
    estado->ultimoDispositivo = (ultimoCero == 0);
    return 1;
}

qint16 TMRom(qint32 sesion, TMEstadoBusqueda* estado, qint16* rom)
{
    if (!tmSesion(sesion) || !estado || !rom)
        return -200;
    for (int i = 0; i < 8; ++i)
        rom[i] = estado->rom[i];
    return 1;
}

qint16 TMClose(qint32 sesion)
{
    SesionTM* s = tmSesion(sesion);
    if (!s)
        return 0;
    s->puerto.cerrar();
    s->preparada = false;
    return 1;
}

qint16 TMEndSession(qint32 sesion)
{
    auto it = tmSesiones.find(sesion);
    if (it == tmSesiones.end())
        return 0;
    tmSesiones.erase(it);
    return 1;
}
