#pragma once
// 1-Wire driver calls in the manner of the TMEX API, over a serial 1-Wire line
// driver of the DS2480B class (the touch interface) on a serial port.
//
// A session owns the port of its number ("COMn", mapped to a device by
// puerto_serie.h). The adapter runs at 9600 baud, regular 1-Wire speed:
// TMSetup resets it (break, timing byte) and checks that it answers; bytes go
// out in data mode, resets and single bits in command mode, and the device
// search uses the adapter's search accelerator.
#include <QList>
#include <memory>
#include <QtGlobal>

// State of a device search (the TMEX state buffer).
struct TMEstadoBusqueda {
    quint8 rom[8] = {};            // ROM of the device found last
    int ultimaDiscrepancia = 0;    // 1-based bit of the last branch taken as 0; 0 = none
    bool ultimoDispositivo = false;
};

// Port type of a serial adapter of the DS2480B class.
constexpr qint16 kTMPuertoSerieDS2480 = 1;

// Opens a session on COM port `PortNum`: a handle > 0, or 0 when the port
// cannot be opened (or is held by another session), -1 for an unknown type.
qint32 TMExtendedStartSession(qint16 PortNum, qint16 PortType, void* reservado);
// Resets the adapter and checks that it answers: 1 when it does, 0 otherwise.
qint16 TMSetup(qint32 sesion);
// TMSetup on several sessions at once: each step goes to every port before
// the next, and the answers are awaited together, so that ports with nothing
// on them cost one short wait between them all. Returns the index in
// `sesiones` of the first session, in that order, whose adapter answered (as
// soon as that is known: later sessions may be left unchecked), -1 when none.
int TMSetupPrimera(const QList<qint32>& sesiones);
// TMSetupPrimera in two halves, so that the wait for the answers can go by
// while the caller does other work: the constructor resets the adapters and
// sends the check to every session at once; terminar() waits what is left
// of the time-out and gives the same result (later calls repeat it). The
// sessions must stay open until then.
class SondeoPreparacionTM {
public:
    explicit SondeoPreparacionTM(const QList<qint32>& sesiones);
    ~SondeoPreparacionTM();
    SondeoPreparacionTM(const SondeoPreparacionTM&) = delete;
    SondeoPreparacionTM& operator=(const SondeoPreparacionTM&) = delete;
    int terminar();

private:
    struct Datos;
    std::unique_ptr<Datos> d_;
};
// Device search: 1 when a device was found (its ROM is in the state), 0 when
// there is none (more), negative on a session error.
qint16 TMFirst(qint32 sesion, TMEstadoBusqueda* estado);
qint16 TMNext(qint32 sesion, TMEstadoBusqueda* estado);
// Copies the ROM of the device just found into rom[0..7], family first: 1.
qint16 TMRom(qint32 sesion, TMEstadoBusqueda* estado, qint16* rom);
// 1-Wire reset: 1 presence, 2 alarming presence, 0 no presence (or a short),
// negative on a session error.
qint16 TMTouchReset(qint32 sesion);
// Sends one byte and returns the byte read meanwhile (send 0xFF to read);
// negative on an error.
qint16 TMTouchByte(qint32 sesion, qint16 byte);
// Releases the port of the session; TMEndSession ends the session.
qint16 TMClose(qint32 sesion);
qint16 TMEndSession(qint32 sesion);

// The Dallas/Maxim 1-Wire CRC-8 (x^8 + x^5 + x^4 + 1, reflected), one byte.
quint8 Crc8Dallas(quint8 crc, quint8 byte);

// Time the adapter has to answer one exchange once it is set up, in
// milliseconds (500 unless set; 0 or less sets that again). The set-up check
// has its own, shorter wait (80 ms: all that a port with nothing on it costs).
// Tests whose simulated adapter a loaded computer may run late lengthen both:
// an adapter that answers is never waited for longer than it takes.
void TMEstablecerEspera(int milisegundos);
void TMEstablecerEsperaPreparacion(int milisegundos);
