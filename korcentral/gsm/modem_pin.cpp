// The SIM's PIN and PUK: whether the SIM asks for a PIN, its situation,
// entering the PIN or the PUK with a new PIN, the attempts left, switching
// the PIN request off. Every routine runs on the terminal's thread; the
// dialog reaches them by posting work (TModem::Encargar).
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/gsm/respuestas_at.h"

namespace central {

// Leaves usa_pin_ telling whether the SIM asks for a PIN. It is true from the start and only a
// clear answer that the lock is off clears it, so a silent modem, a stop order or another
// manufacturer counts as a PIN in use.
void TModem::AveriguaUsaPin()
{
    usa_pin_ = true;
    for (int intento = 0; intento < 3 && !ParadaOrdenada(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        if (fabricante_ == QLatin1String("SIMCOM") || fabricante_ == QLatin1String("TELIT")
            || fabricante_ == QLatin1String("QUECTEL")) {
            if (EnviaComandoAT(QStringLiteral("AT+CLCK=\"SC\",2"), QStringLiteral("OK"), 800)) {
                usa_pin_ = port_->cad_ant() != QLatin1String("+CLCK: 0");
                break;
            }
        } else if (fabricante_ == QLatin1String("WAVECOM")) {
            if (EnviaComandoAT(QStringLiteral("AT+CLCK?"), QStringLiteral("OK"), 800)) {
                // The answer lists locks with their state, and the pair ("SC",0) means the PIN
                // lock is off. A missing pair gives -1, which is below 1 and keeps the flag true;
                // a pair right after "+CLCK: " is found at 7 and clears it.
                usa_pin_ = port_->cad_ant().indexOf(QLatin1String("(\"SC\",0)"), 1) < 1;
                break;
            }
        } else {
            break;
        }
    }
}

bool TModem::EstadoPIN()
{
    // Any answer ends the wait, since a SIM problem arrives as an error line and not as OK.
    // Without an answer pin_ keeps its earlier value, and the result is then judged on that.
    if (EnviaComandoAT(QStringLiteral("AT+CPIN?"), QStringLiteral("*"), 2000))
        pin_ = PinDeCPIN(port_->cad() + QStringLiteral("\r\n") + port_->cad_ant(), pin_.load());
    return pin_.load() == 1;
}

bool TModem::IntroPin(const QString& npin)
{
    if (!EnHiloTerminal())
        return false;
    SetMensajeEstado(QStringLiteral("Negociando %1 ...").arg(QStringLiteral("PIN")));
    bool aceptado = false;
    // WAVECOM gets the PIN in quotes and SIMCOM gets it bare. For another manufacturer nothing is
    // sent and the outcome is handled as a refusal.
    if (fabricante_ == QLatin1String("WAVECOM"))
        aceptado = EnviaComandoAT(QStringLiteral("AT+CPIN=\"") + npin + QStringLiteral("\""), QStringLiteral("OK"), 2000);
    else if (fabricante_ == QLatin1String("SIMCOM"))
        aceptado = EnviaComandoAT(QStringLiteral("AT+CPIN=") + npin, QStringLiteral("OK"), 2000);
    return ResultadoCodigoSIM(QStringLiteral("PIN"), aceptado, 1000);
}

bool TModem::IntroPuk(const QString& npuk, const QString& npin)
{
    if (!EnHiloTerminal())
        return false;
    SetMensajeEstado(QStringLiteral("Negociando %1 ...").arg(QStringLiteral("PUK")));
    // The order is fixed by the command: first the PUK, then the PIN that will replace the blocked
    // one.
    const bool aceptado = EnviaComandoAT(QStringLiteral("AT+CPIN=") + npuk + QStringLiteral(",") + npin, QStringLiteral("OK"), 2000);
    return ResultadoCodigoSIM(QStringLiteral("PUK"), aceptado, 500);
}

bool TModem::ResultadoCodigoSIM(const QString& codigo, bool aceptado, int esperaMs)
{
    if (aceptado) {
        // An OK only says that the command was taken. After a pause for the SIM to settle,
        // EstadoPIN asks again, and only a pin_ of 1 counts as success.
        Esperar(esperaMs);
        EstadoPIN();
        if (pin_.load() != 1)
            return false;
        if (Exhaustivo())
            NuevoEvento(0, 0, QString(), puerto_ + QStringLiteral(": ") + QStringLiteral("Código %1 aceptado").arg(codigo),
                        TipoEvento::FalloTecnico);
        return true;
    }
    if (Exhaustivo()) {
        // The count is asked for only when an event will show it, so otherwise a refusal sends no
        // further command.
        const int quedan = codigo == QLatin1String("PUK") ? DameIntentosPukQuedan() : DameIntentosPinQuedan();
        NuevoEvento(0, 0, QString(),
                    puerto_ + QStringLiteral(": ") + QStringLiteral("Código %1 incorrecto").arg(codigo) + QStringLiteral(". ")
                        + QStringLiteral("Quedan %1 intentos").arg(quedan),
                    TipoEvento::FalloTecnico);
    }
    return false;
}

namespace {
// One query answers for both counters. An empty command means the manufacturer has none here, and
// the callers then return -1 without sending.
QString pinComandoIntentos(const QString& fabricante)
{
    if (fabricante == QLatin1String("WAVECOM"))
        return QStringLiteral("AT+CPINC");
    if (fabricante == QLatin1String("SIMCOM"))
        return QStringLiteral("AT+SPIC");
    return {};
}
}  // namespace

// Returns -1 when the count is unknown. A retry repeats the query and not the code, so it spends
// no attempt.
int TModem::DameIntentosPinQuedan()
{
    const QString comando = pinComandoIntentos(fabricante_);
    if (comando.isEmpty())
        return -1;
    for (int intento = 0; intento < 3 && !ParadaOrdenada(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        if (EnviaComandoAT(comando, QStringLiteral("OK"), 1000))
            return IntentosPinDe(fabricante_, port_->cad_ant());
    }
    return -1;
}

// Works as DameIntentosPinQuedan does, with the same command; only the parser that picks the count
// out of the answer differs.
int TModem::DameIntentosPukQuedan()
{
    const QString comando = pinComandoIntentos(fabricante_);
    if (comando.isEmpty())
        return -1;
    for (int intento = 0; intento < 3 && !ParadaOrdenada(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        if (EnviaComandoAT(comando, QStringLiteral("OK"), 1000))
            return IntentosPukDe(fabricante_, port_->cad_ant());
    }
    return -1;
}

bool TModem::DesactivarPin(const QString& npin)
{
    if (!EnHiloTerminal())
        return false;
    bool resultado = false;
    SetMensajeEstado(QStringLiteral("Desactivando PIN ..."));
    FijarEstado(EstadoTerminal::Ocupado);
    try {
        // The answer to the command does not decide: AveriguaUsaPin asks the SIM afresh after each
        // try, and its flag ends the loop. With usa_pin_ already false nothing is sent and the
        // result is success.
        for (int intento = 0; intento < 3 && usa_pin_; ++intento) {
            if (intento > 0)
                Esperar(1000);
            EnviaComandoAT(QStringLiteral("AT+CLCK=\"SC\",0,\"") + npin + QStringLiteral("\""), QStringLiteral("OK"), 5000);
            AveriguaUsaPin();
        }
        if (!usa_pin_) {
            RefrescarDetalle();
            resultado = true;
            if (Exhaustivo())
                NuevoEvento(0, 0, QString(), puerto_ + QStringLiteral(": PIN desactivado"), TipoEvento::FalloTecnico);
        } else if (Exhaustivo()) {
            NuevoEvento(0, 0, QString(),
                        puerto_ + QStringLiteral(": La SIM no acepta la desactivación del código PIN. Debe desactivarlo desde la "
                                                 "pantalla de detalle."),
                        TipoEvento::FalloTecnico);
        }
    } catch (...) {
    }
    // Reached on success, refusal and exception alike, so the terminal cannot stay in Ocupado.
    FijarEstado(EstadoTerminal::ProblemaSIM);
    SetMensajeEstado(QStringLiteral("Conectando ..."));
    return resultado;
}

void TModem::ActivarDeteccionSIM() { EnviaComandoAT(QStringLiteral("AT+CSDT=1"), QStringLiteral("OK"), 1000); }

}  // namespace central
