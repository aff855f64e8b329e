// Identification and set-up of a terminal: maker, model, firmware and IMEI,
// the set-up commands, the SIM, own number, operator, SMS centre, SIM serial,
// coverage and call forwarding. Every routine runs on the terminal's thread.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cobertura_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/gsm/respuestas_at.h"
#include "shared/tiempo.h"

namespace central {

namespace {
// Puts a number in the double quotes that AT string parameters need. It escapes nothing, so
// callers pass the output of NumeroTelefonoAT rather than the raw text.
QString identEntreComillas(const QString& numero) { return QStringLiteral("\"") + numero + QStringLiteral("\""); }
}  // namespace

// Fills fabricante_, modelo_, firmware_ and imei_. The maker has to be known before DetectarSIM,
// LeerOperador, LeerICCID or ConfigurarDatos run, because they choose their commands by comparing
// fabricante_. A maker already set skips the first loop.
void TModem::IdentificarModem()
{
    for (int intento = 0; intento < 3 && fabricante_.isEmpty(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        if (EnviaComandoAT(QStringLiteral("AT+CGMI"), QStringLiteral("OK"), 1200))
            fabricante_ = FabricanteDeCGMI(port_->cad_ant());
    }
    // Without a maker the later steps are skipped, so model, firmware and IMEI keep the values
    // they had.
    if (fabricante_.isEmpty() || ParadaOrdenada())
        return;
    if (EnviaComandoAT(QStringLiteral("AT+CGMR"), QStringLiteral("OK"), 500)) {
        const ModeloFirmware mf = ModeloDeCGMR(port_->cad_ant());
        modelo_ = mf.modelo;
        firmware_ = mf.firmware;
    }
    // CGMM is asked only when the CGMR reply gave no model, and its reply line is taken as it
    // stands.
    if (modelo_.isEmpty() && EnviaComandoAT(QStringLiteral("AT+CGMM"), QStringLiteral("OK"), 500))
        modelo_ = port_->cad_ant();
    // The stored model carries the maker in front, so code that compares models must expect the
    // form "SIMCOM " plus the model.
    modelo_ = fabricante_ + QStringLiteral(" ") + modelo_;
    if (EnviaComandoAT(QStringLiteral("AT+CGSN"), QStringLiteral("OK"), 1000))
        imei_ = port_->cad_ant();
}

// Asks for the SIM with the command that suits the maker. A maker not listed here sends nothing
// and counts as having no SIM, which also clears the SIM data below.
bool TModem::DetectarSIM()
{
    bool presente = false;
    if (fabricante_ == QLatin1String("SIMCOM")) {
        // The field after the comma is the one that tells whether a card is inserted: "+CSMINS:
        // 0,1" gives true, "+CSMINS: 0,0" gives false.
        presente = EnviaComandoAT(QStringLiteral("AT+CSMINS?"), QStringLiteral("OK"), 1000)
            && port_->cad_ant().contains(QLatin1String(",1"));
    } else if (fabricante_ == QLatin1String("WAVECOM") || fabricante_ == QLatin1String("TELIT")) {
        // A reply without ERROR is enough, so a card that is still waiting for its PIN counts as
        // present too.
        presente = EnviaComandoAT(QStringLiteral("AT+CPIN?"), QStringLiteral("*"), 1000)
            && !port_->cad().contains(QLatin1String("ERROR"));
    } else if (fabricante_ == QLatin1String("QUECTEL")) {
        presente = EnviaComandoAT(QStringLiteral("AT+QSIMSTAT?"), QStringLiteral("*"), 1000)
            && port_->cad_ant().contains(QLatin1String(",1"));
    }
    // These values belong to the card, not to the terminal. They are dropped together so that a
    // card inserted later does not inherit the number, operator, SMS centre or PIN data of the
    // previous one.
    if (!presente) {
        numeroSIM_.clear();
        operador_.clear();
        numeroDesvios_.clear();
        iccid_.clear();
        centroSMS_.clear();
        roles_ = 255;
        intentos_numeroSIM_ = 0;
        intentos_operador_ = 0;
        pin_ = 99;
        usa_pin_ = false;
        roaming_ = false;
    }
    return presente;
}

// Reads entry 1 of the SIM's own-number phonebook, the entry that CambiarNumPropio writes, and
// falls back to CNUM while no number is known. numeroSIM_ is not cleared first, so a failed read
// keeps the earlier number.
void TModem::LeerNumeroSIM()
{
    try {
        if (EnviaComandoAT(QStringLiteral("AT+CPBS=\"ON\""), QStringLiteral("OK"), 500)
            && EnviaComandoAT(QStringLiteral("AT+CPBR=1"), QStringLiteral("OK"), 1000)) {
            const QString n = NumeroDeCPBR(port_->cad_ant());
            if (!n.isEmpty()) {
                numeroSIM_ = n;
                intentos_numeroSIM_ = 0;
            }
        }
        if (numeroSIM_.isEmpty() && EnviaComandoAT(QStringLiteral("AT+CNUM"), QStringLiteral("OK"), 1000))
            numeroSIM_ = NumeroDeCNUM(port_->cad_ant());
        if (!numeroSIM_.isEmpty())
            RefrescarDetalle();
    } catch (...) {
    }
    // Stands outside the try block, so a pass that ended in a swallowed exception is counted as
    // well.
    ++intentos_numeroSIM_;
}

// Clears the operator and looks it up again: on SIMCOM first by the provider name (CSPN),
// otherwise by the network in use (COPS). intentos_operador_ therefore counts passes in a row
// without a result, since finding a name sets it back to 0.
void TModem::LeerOperador()
{
    operador_.clear();
    if (fabricante_ == QLatin1String("SIMCOM") && EnviaComandoAT(QStringLiteral("AT+CSPN?"), QStringLiteral("OK"), 1000))
        operador_ = OperadorDeCSPN(port_->cad_ant());
    if (operador_.isEmpty()) {
        // Only sets the format of the COPS? reply to the long alphanumeric name; it does not
        // change the network selection. It has to come before the query.
        EnviaComandoAT(QStringLiteral("AT+COPS=3,0"), QStringLiteral("OK"), 2000);
        if (EnviaComandoAT(QStringLiteral("AT+COPS?"), QStringLiteral("OK"), 2000)) {
            operador_ = OperadorDeCOPS(port_->cad_ant());
            if (!operador_.isEmpty())
                intentos_operador_ = 0;
        }
    }
    ++intentos_operador_;
    if (!operador_.isEmpty()) {
        operador_ = NormalizarOperador(operador_);
        intentos_operador_ = 0;
        RefrescarDetalle();
    }
}

// The old centre is cleared first, so after three failed attempts or an ordered stop centroSMS_ is
// empty rather than out of date.
void TModem::LeerCentroSMS()
{
    centroSMS_.clear();
    for (int intento = 0; intento < 3 && centroSMS_.isEmpty() && !ParadaOrdenada(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        if (EnviaComandoAT(QStringLiteral("AT+CSCA?"), QStringLiteral("OK"), 2000))
            centroSMS_ = CentroDeCSCA(port_->cad(), port_->cad_ant());
    }
}

void TModem::LeerICCID()
{
    const bool telit = fabricante_ == QLatin1String("TELIT");
    // Telit uses its own command for the card serial, and the parser is told which form to expect.
    // On a failed command or an unreadable reply iccid_ keeps its value.
    if (!EnviaComandoAT(telit ? QStringLiteral("AT#CCID") : QStringLiteral("AT+CCID"), QStringLiteral("OK"), 2000))
        return;
    const QString r = IccidDeRespuesta(port_->cad_ant(), telit);
    if (!r.isEmpty())
        iccid_ = r;
}

// Checks the network registration, then the signal, and turns them into coverage, icon, state and
// the low coverage alert. An exception derived from std::exception ends the measurement with a
// development alert.
void TModem::MedirCobertura()
{
    try {
        const AjustesCentral& a = A();
        // With no_creg set the registration is not asked and 1 stands, so the terminal is treated
        // as registered in its home network and roaming_ becomes false.
        int registro = 1;
        if (!a.no_creg)
            registro = EnviaComandoAT(QStringLiteral("AT+CREG?"), QStringLiteral("OK"), 500) ? RegistroDeCREG(port_->cad_ant())
                                                                                           : -1;
        // 1 is registered at home and 5 is registered while roaming. Other values, including -1
        // for a failed command, go to the branch that sets coverage to 0.
        if (registro == 1 || registro == 5) {
            roaming_ = registro == 5;
            const int senal =
                EnviaComandoAT(QStringLiteral("AT+CSQ"), QStringLiteral("*"), 500) ? SenalDeCSQ(port_->cad_ant()) : -1;
            // In the CSQ reply 99 means that the signal is not known, so coverage, icon, state and
            // timer stay as they were.
            if (senal == 99)
                return;
            if (senal >= 0) {
                cobertura_ = CoberturaPorcentaje(senal);
            } else if (estado_.load() != EstadoTerminal::BajaCobertura) {
                FijarEstado(EstadoTerminal::BajaCobertura);
                frec_sim_ = 999;
                return;
            }
            if (cobertura_ >= a.mincobertura) {
                SetIcono(2);
                FijarEstado(EstadoTerminal::Reposo);
                cronoBajaCobertura_.invalidate();
                avisado_baja_cobertura_ = false;
            } else {
                SetIcono(5);
                if (a.control_cobertura) {
                    // The first low reading only starts the timer; the state changes to
                    // BajaCobertura from the next low one. Only a sufficient reading invalidates
                    // the timer, so the time covers one unbroken run of low readings.
                    if (!cronoBajaCobertura_.isValid()) {
                        cronoBajaCobertura_.start();
                        avisado_baja_cobertura_ = false;
                    } else {
                        FijarEstado(EstadoTerminal::BajaCobertura);
                        SetMensajeEstado(QStringLiteral("Cobertura muy baja: %1").arg(QString::number(cobertura_) + QStringLiteral("%")));
                        // elapsed() is in milliseconds and the division drops the fraction: with
                        // minutos_cobertura at 5 the limit is 300, so the alert comes once 301
                        // whole seconds have passed.
                        if (cronoBajaCobertura_.elapsed() / 1000 > a.minutos_cobertura * 60) {
                            if (!avisado_baja_cobertura_) {
                                avisado_baja_cobertura_ = true;
                                const QString texto = QStringLiteral("Alerta cobertura muy baja durante mas de %1 en terminal %2 (%3)")
                                                          .arg(QString::number(a.minutos_cobertura) + QStringLiteral(" minutos"),
                                                               puerto_, numeroSIM_);
                                AlertaMantenimiento(texto);
                                if (Exhaustivo())
                                    NuevoEvento(0, 0, QString(), puerto_ + QStringLiteral(": ") + texto, TipoEvento::FalloTecnico);
                            }
                            // The timer restarts but stays valid, so avisado_baja_cobertura_ is
                            // not cleared and later periods of the same run raise no second alert.
                            cronoBajaCobertura_.start();
                        }
                    }
                }
            }
        } else {
            roaming_ = false;
            cobertura_ = 0;
            SetIcono(5);
            operador_.clear();
            if (registro == 0)
                SetMensajeEstado(QStringLiteral("Fuera de red."));
            else if (registro == 2)
                SetMensajeEstado(QStringLiteral("Buscando red GSM ..."));
            else if (registro == 3)
                SetMensajeEstado(QStringLiteral("Registrando en la red GSM ..."));
        }
    } catch (const std::exception& e) {
        AlertaDesarrollo(QStringLiteral("Error en MedirCobertura:\r") + QString::fromUtf8(e.what()));
    }
}

// Asks for the forwarding on no reply (reason 2) and, if that is inactive, for the one on busy
// (reason 1). Each retry waits longer: 5000, 6000, then 7000. Without a reply numeroDesvios_ is
// left alone.
void TModem::LeerDesvios()
{
    bool respuesta = false;
    for (int intento = 0; intento < 3 && !respuesta && !ParadaOrdenada(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        respuesta = EnviaComandoAT(QStringLiteral("AT+CCFC=2,2"), QStringLiteral("*"), 5000 + 1000 * intento);
    }
    if (!respuesta)
        return;
    const QString r = port_->cad_ant();
    // The reply begins with status and class, so "1,1" is forwarding active for voice and "0,1" is
    // inactive for voice.
    if (r.startsWith(QLatin1String("+CCFC: 1,1"))) {
        numeroDesvios_ = NumeroDeCCFC(r);
    } else if (r.startsWith(QLatin1String("+CCFC: 0,1"))) {
        if (EnviaComandoAT(QStringLiteral("AT+CCFC=1,2"), QStringLiteral("OK"), 5000)) {
            const QString b = port_->cad_ant();
            // The asterisk is a marker, not a number: forwarding on busy is active although
            // forwarding on no reply is not.
            if (b.startsWith(QLatin1String("+CCFC: 1,1")) && !NumeroDeCCFC(b).isEmpty())
                numeroDesvios_ = QStringLiteral("*");
        }
    }
}

// Registers one number for all conditional forwardings (reason 5). numeroDesvios_ changes only
// after the network's OK; an invalid number returns false before anything is sent.
bool TModem::GrabarDesvios(const QString& num_d)
{
    QString numero;
    if (!NumeroTelefonoAT(num_d, numero))
        return false;
    try {
        // Erases the earlier conditional forwardings first. The result is ignored on purpose, as
        // the registration below is tried either way.
        EnviaComandoAT(QStringLiteral("AT+CCFC=5,4"), QStringLiteral("OK"), 5000);
    } catch (...) {
    }
    for (int intento = 0; intento < 3 && !ParadaOrdenada(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        if (EnviaComandoAT(QStringLiteral("AT+CCFC=5,3,") + identEntreComillas(numero), QStringLiteral("OK"),
                           3000 + 1000 * intento)) {
            numeroDesvios_ = numero;
            return true;
        }
    }
    return false;
}

// Erases all conditional forwardings (reason 5, mode 4) in up to three attempts. The stored number
// is cleared only on OK, so after false it still shows the last known forwarding.
bool TModem::QuitarDesvios()
{
    for (int intento = 0; intento < 3 && !ParadaOrdenada(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        if (EnviaComandoAT(QStringLiteral("AT+CCFC=5,4"), QStringLiteral("OK"), 3000 + 1000 * intento)) {
            numeroDesvios_.clear();
            return true;
        }
    }
    return false;
}

// Writes the number to entry 1 of the SIM's own-number phonebook, where LeerNumeroSIM looks first.
// The CPBS command must come before CPBW, because it selects the phonebook that the write goes to.
bool TModem::CambiarNumPropio(const QString& numeroTexto)
{
    QString numero;
    if (!NumeroTelefonoAT(numeroTexto, numero))
        return false;
    try {
        EnviaComandoAT(QStringLiteral("AT+CPBS=\"ON\""), QStringLiteral("OK"), 1500);
        if (!EnviaComandoAT(QStringLiteral("AT+CPBW=1,") + identEntreComillas(numero) + QStringLiteral(",129,\"NUM. PROPIO\""),
                            QStringLiteral("OK"), 5000))
            return false;
        numeroSIM_ = numero;
        intentos_numeroSIM_ = 0;
        return true;
    } catch (const std::exception& e) {
        AlertaDesarrollo(QStringLiteral("Error en CambiarNumPropio:\r") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Stores the SMS centre in the terminal and copies it to centroSMS_ only after OK, so the field
// does not show a number that was refused.
bool TModem::GrabarCentroSMS(const QString& numeroTexto)
{
    QString numero;
    if (!NumeroTelefonoAT(numeroTexto, numero))
        return false;
    try {
        if (!EnviaComandoAT(QStringLiteral("AT+CSCA=") + identEntreComillas(numero), QStringLiteral("OK"), 1500))
            return false;
        centroSMS_ = numero;
        return true;
    } catch (const std::exception& e) {
        AlertaDesarrollo(QStringLiteral("Error en GrabarCentroSMS:\r") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Set-up commands of state 1.

void TModem::FijarVelocidad()
{
    EnviaComandoAT(QStringLiteral("AT+IPR?"), QStringLiteral("OK"), 500);
    // The setting is written and saved with AT&W only if the terminal does not already report 0,
    // automatic speed detection. This avoids rewriting the stored profile at each set-up.
    if (port_->cad_ant().trimmed() != QLatin1String("+IPR: 0")) {
        if (EnviaComandoAT(QStringLiteral("AT+IPR=0"), QStringLiteral("OK"), 1000) && port_->cad() == QLatin1String("OK"))
            EnviaComandoAT(QStringLiteral("AT&W"), QStringLiteral("*"), 500);
    }
}

// Sets up the line for data calls: RTS/CTS flow control both ways, and a carrier signal that
// follows the real carrier. Results are not checked, so a refused command does not stop the rest.
// AT&D1 is left out on TELIT and CBST on QUECTEL.
void TModem::ConfigurarDatos()
{
    EnviaComandoAT(QStringLiteral("AT+IFC=2,2"), QStringLiteral("OK"), 500);
    EnviaComandoAT(QStringLiteral("AT&C1"), QStringLiteral("OK"), 500);
    if (fabricante_ != QLatin1String("TELIT"))
        EnviaComandoAT(QStringLiteral("AT&D1"), QStringLiteral("OK"), 500);
    if (fabricante_ != QLatin1String("QUECTEL"))
        EnviaComandoAT(QStringLiteral("AT+CBST=0,0,1"), QStringLiteral("OK"), 500);
}

// Selects text mode instead of PDU, the SIM as message storage and the 8859-1 character set. Code
// that reads or sends SMS text depends on these settings; a failure is not reported here.
void TModem::ConfigurarSMS()
{
    EnviaComandoAT(QStringLiteral("AT+CMGF=1"), QStringLiteral("*"), 500);
    EnviaComandoAT(QStringLiteral("AT+CPMS=\"SM\""), QStringLiteral("*"), 500);
    EnviaComandoAT(QStringLiteral("AT+CSCS=\"8859-1\""), QStringLiteral("OK"), 500);
}

}  // namespace central
