// The terminal's state machine: one step per tick of its thread. It finds
// the modem, identifies and configures it, watches calls, SIM and coverage
// while idle, and recovers by DTR reset. Also here: the reset deadline's
// expiry, the availability test of direct users and the DTR reset itself.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/gsm/respuestas_at.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QSqlQuery>

namespace central {

// Looks for the wanted codes in the reply text that EnviaComandoAT left in cad_ant(). In the
// standard +CPAS codes, 0 is ready and 3 is ringing. False covers both a failed exchange and a
// different code, so callers can't tell a mute modem from a busy one.
bool TModem::CpasEn(std::initializer_list<int> valores, int plazoMs)
{
    if (!EnviaComandoAT(QStringLiteral("AT+CPAS"), QStringLiteral("OK"), plazoMs))
        return false;
    const QString r = port_->cad_ant();
    for (int v : valores)
        if (r.contains(QStringLiteral("+CPAS: %1").arg(v)))
            return true;
    return false;
}

// Off the terminal's own thread the answer is false before the port is touched. The tests run from
// cheap to costly, so the modem is asked only when the terminal is idle, no reset deadline is
// running and the port is open; the null test must stay ahead of the PuertoAbierto call.
bool TModem::ModemDisponible()
{
    if (!EnHiloTerminal())
        return false;
    return estado_.load() == EstadoTerminal::Reposo && !timerReset_.Activo() && port_ && port_->PuertoAbierto()
        && CpasEn({0}, 500);
}

void TModem::AutomataModem()
{
    const int e = estado_.load();
    // In these states no data call should be up, so a carrier means a line left connected. Going
    // back to the search lets Estado0 hang it up. States 3 and 4 are left out because there the
    // carrier belongs to the call in progress.
    if (RLSD() && (e == 0 || e == 1 || e == 2 || e == 100)) {
        EscribirDebug(QStringLiteral("RLSD = ON en estado ") + QString::number(e));
        FijarEstado(EstadoTerminal::Buscando);
    }
    // The state is read again, not taken from e, so a carrier found above is dealt with by Estado0
    // in this same tick.
    switch (estado_.load()) {
    case EstadoTerminal::Buscando:
        try {
            Estado0();
        } catch (const std::exception& ex) {
            AlertaDesarrollo(QStringLiteral("Error en AutomataModem ") + puerto_ + QStringLiteral(". Estado 0: ")
                             + QString::fromUtf8(ex.what()));
        }
        break;
    case EstadoTerminal::Configurando:
        try {
            Estado1();
        } catch (const std::exception& ex) {
            AlertaDesarrollo(QStringLiteral("Error en AutomataModem ") + puerto_ + QStringLiteral(". Estado 1: ")
                             + QString::fromUtf8(ex.what()));
        }
        break;
    case EstadoTerminal::Reposo:
        Estado2();
        break;
    case EstadoTerminal::LlamadaEntrante:
        Estado3();
        break;
    case EstadoTerminal::ConexionDatos:
        try {
            Estado4();
        } catch (const std::exception& ex) {
            AlertaDesarrollo(QStringLiteral("Error en AutomataModem ") + puerto_ + QStringLiteral(". Estado 4: ")
                             + QString::fromUtf8(ex.what()));
        }
        break;
    case EstadoTerminal::BajaCobertura:
        Estado6();
        break;
    case EstadoTerminal::ProblemaSIM:
        try {
            Estado100();
        } catch (...) {
        }
        break;
    default:
        // 5 (a direct user), 7 (SMS reading), 99 (reset), -1 (not compatible): nothing.
        break;
    }
}

// --- State 0: search and identification ------------------------------------

void TModem::Estado0()
{
    const AjustesCentral& a = A();
    const RitmoTerminal r = Ritmo();
    // All that was learnt from the last terminal is dropped first, since another modem or SIM may
    // now be on the port. Empty strings matter later: Estado1 and Estado2 read the SIM number and
    // the operator again while they are empty.
    fabricante_.clear();
    modelo_.clear();
    firmware_.clear();
    imei_.clear();
    numeroSIM_.clear();
    operador_.clear();
    numeroDesvios_.clear();
    iccid_.clear();
    centroSMS_.clear();
    cobertura_ = 0;
    roles_ = 255;
    intentos_numeroSIM_ = 0;
    intentos_operador_ = 0;
    // 99 means not yet known. Only 1 lets the search go on, so if DetectarSIM fails below, the 99
    // is still there at the test and leads to ProblemaSIM.
    pin_ = 99;
    usa_pin_ = false;
    roaming_ = false;
    LimpiarComandos();
    SetMensajeEstado(QStringLiteral("Conectando"));

    // With CTS down the AT command is not even sent, which spares its 500 ms wait;
    // TerminalNoEncontrado then reports which of the two tests failed.
    if (!(port_->CTS() && EnviaComandoAT(QStringLiteral("AT"), QStringLiteral("OK"), 500))) {
        TerminalNoEncontrado();
        return;
    }
    SetIcono(1);
    AnadirAMensaje(QStringLiteral(" ..."));
    AnotarMarco(QStringLiteral("Conexión iniciada"));
    // Turns off the command echo, so that later replies hold the modem's text without our own
    // commands. The result is not checked and the search goes on either way.
    EnviaComandoAT(QStringLiteral("ATE0"), QStringLiteral("OK"), 500);
    IdentificarModem();
    if (!FabricanteAceptado(fabricante_, EsModoDesarrollo())) {
        // The automaton has no step for this state, so the terminal is not searched again until
        // something else changes the state.
        FijarEstado(EstadoTerminal::NoCompatible);
        SetIcono(3);
        SetMensajeEstado(QStringLiteral("Terminal no compatible"));
        PararModem();
        if (Exhaustivo())
            NuevoEvento(0, 0, QString(),
                        QStringLiteral("Terminal no compatible") + QStringLiteral(" ") + QStringLiteral("en") + QStringLiteral(" ")
                            + puerto_ + QStringLiteral(". ") + QStringLiteral("Sin conexión."),
                        TipoEvento::FalloTecnico);
        return;
    }
    // Counts this search as an attempt before it is known to succeed; only the end of Estado1
    // brings the count back to 1. Searches without an answer are counted in TerminalNoEncontrado
    // instead.
    ++intentos_conexion_;
    if (a.eventos_conexion && Exhaustivo())
        NuevoEvento(0, 0, QString(), puerto_ + QStringLiteral(": Conexión iniciada"), TipoEvento::FalloTecnico);

    if (RLSD()) {
        // A call left connected: hang up, reset the modem's settings, and
        // reset by DTR when even that leaves the carrier on.
        port_->Colgar();
        if (estado_.load() != EstadoTerminal::Buscando || !port_->PuertoAbierto())
            return;   // leaving data mode already ended in a reset
        EnviaComandoAT(QStringLiteral("ATZ"), QStringLiteral("*"), 0);
        Esperar(r.esperaTrasATZ);
        ConsultarModem();
        if (RLSD()) {
            // Reset at every search while the carrier stays on; each search
            // is a connection attempt, so the tenth raises the connection
            // alert in the reset.
            ResetearDTR(false);
            return;
        }
    }
    if (ParadaOrdenada())
        return;
    AnadirAMensaje(QStringLiteral("."));

    // A SIM that asks for no PIN is ready at once and gets 1; otherwise EstadoPIN settles the
    // value of pin_.
    if (DetectarSIM()) {
        AveriguaUsaPin();
        if (usa_pin_)
            EstadoPIN();
        else
            pin_ = 1;
    }
    AnadirAMensaje(QStringLiteral("."));
    if (ParadaOrdenada())
        return;
    if (pin_.load() != 1) {
        FijarEstado(EstadoTerminal::ProblemaSIM);
        // The exact PIN result is not kept: Estado100 detects the SIM again and calls EstadoPIN
        // itself. The start mark set next is what its time limit is measured from.
        pin_ = 0;
        MarcarInicio();
        return;
    }
    AnadirAMensaje(QStringLiteral("."));
    if (fabricante_ == QLatin1String("SIMCOM"))
        EnviaComandoAT(QStringLiteral("AT+CIURC=0"), QStringLiteral("*"), 500);
    // Each of these pauses can be cut short. The step then returns with the state still at the
    // search, so the next tick starts again from the first AT and not from this point.
    if (!Esperar(r.esperaArranque1))
        return;
    AnadirAMensaje(QStringLiteral("."));
    if (!Esperar(r.esperaArranque2))
        return;
    AnadirAMensaje(QStringLiteral("."));
    if (!Esperar(r.esperaArranque3))
        return;
    if (CpasEn({0}, 1000)) {
        SetIcono(1);
        FijarEstado(EstadoTerminal::Configurando);
        intentos_CTS_ = 0;
        return;
    }
    // A modem may answer AT before it is ready for calls, so a first refusal gets one more pause
    // and one more try.
    if (!Esperar(r.esperaReintentoCPAS))
        return;
    if (CpasEn({0}, 1000)) {
        SetIcono(1);
        FijarEstado(EstadoTerminal::Configurando);
        intentos_CTS_ = 0;
    } else {
        // Here pin_ is still 1, unlike in the other way into this state, so Estado100 skips the
        // SIM detection and just asks AT+CPAS until the modem reports ready or the time limit
        // passes.
        FijarEstado(EstadoTerminal::ProblemaSIM);
        MarcarInicio();
    }
}

// Keeps the wall-clock time and restarts the elapsed timer together. Estado100 measures its limit
// on the timer, so a change of the system clock does not affect it.
void TModem::MarcarInicio()
{
    HoraInicio_ = Ahora();
    cronoInicio_.start();
}

void TModem::TerminalNoEncontrado()
{
    MarcarInicio();
    SetIcono(0);
    SetMensajeEstado(QStringLiteral("Buscando terminal ..."));
    AnotarTerminalNoEncontrado(port_->CTS() ? QStringLiteral("no contesta a \"AT\"")
                                            : QStringLiteral("la línea CTS está desactivada"));
    // A search that found nothing is a failed connection attempt too: ten
    // of them in a row raise the connection alert at the next reset.
    ++intentos_conexion_;
    // With reconex set, each failed search ends in a DTR reset and the search never gives up.
    // Without it the searches are limited by intentos_CTS_.
    if (A().reconex) {
        intentos_CTS_ = 0;
        ResetearDTR(false);
    } else if (intentos_CTS_ >= 5) {
        PararModem();
    } else {
        ++intentos_CTS_;
    }
}

// Called from the automatic reset, not from a manual one. It warns once per run of failures: the
// flag stays set until Estado1 completes a configuration.
void TModem::AvisarFalloConexion()
{
    // A count of 9 still returns here and 10 is the first to pass, which matches the fixed 10 in
    // the text.
    if (intentos_conexion_ <= 9 || avisado_no_conexion_)
        return;
    const QString texto = puerto_ + QStringLiteral(": ")
        + QStringLiteral("Alerta de conexión del terminal: Han fallado los últimos %1 intentos").arg(10);
    AlertaMantenimiento(texto);
    avisado_no_conexion_ = true;
    if (Exhaustivo())
        NuevoEvento(0, 0, QString(), texto, TipoEvento::FalloTecnico);
}

// --- State 1: configuration -----------------------------------------------

void TModem::Estado1()
{
    const AjustesCentral& a = A();
    SetIcono(1);
    // The configuration is a list of steps so that a stop order can be checked before each one. If
    // it is cut short, or a step throws, the state stays at Configurando and the next entry
    // repeats the list from the start, so each step must bear being run twice. The results of the
    // plain AT commands are ignored: a modem that refuses one is still put to use.
    const std::function<void()> pasos[] = {
        [&] { FijarVelocidad(); },
        [&] {
            roaming_ = false;
            cronoBajaCobertura_.invalidate();
            avisado_baja_cobertura_ = false;
        },
        [&] {
            // This must come before the next step, which loads the terminal's role only when the
            // ICCID is known. An empty reading gets one second chance after a pause.
            LeerICCID();
            if (iccid_.isEmpty()) {
                Esperar(500);
                LeerICCID();
            }
        },
        [&] {
            LeerNumeroSIM();
            if (numeroSIM_.isEmpty()) {
                Esperar(200);
                LeerNumeroSIM();
            }
            if (!iccid_.isEmpty())
                CargarRolTerminal();
        },
        [&] { LeerOperador(); },
        [&] { LeerCentroSMS(); },
        [&] { EnviaComandoAT(QStringLiteral("AT+COLP=1"), QStringLiteral("OK"), 1000); },
        [&] {
            EnviaComandoAT(QStringLiteral("ATX1"), QStringLiteral("OK"), 1000);
            if (fabricante_ == QLatin1String("TELIT"))
                EnviaComandoAT(QStringLiteral("AT#DIALMODE=0"), QStringLiteral("OK"), 1000);
        },
        [&] { EnviaComandoAT(QStringLiteral("ATS0=0"), QStringLiteral("OK"), 500); },
        [&] { EnviaComandoAT(QStringLiteral("AT+CCWA=0"), QStringLiteral("OK"), 1000); },
        [&] { ConfigurarDatos(); },
        [&] { ConfigurarSMS(); },
        [&] {
            if (!a.nodesvios)
                LeerDesvios();
        },
    };
    for (const auto& paso : pasos) {
        if (ParadaOrdenada())
            return;
        paso();
        AnadirAMensaje(QStringLiteral("."));
    }
    if (ParadaOrdenada())
        return;
    AnotarMarco(QStringLiteral("Conexión completada"));
    if (a.eventos_conexion && Exhaustivo())
        NuevoEvento(0, 0, QString(), puerto_ + QStringLiteral(": Conexión completada"), TipoEvento::FalloTecnico);
    // Ends the run of failures and rearms the alert, so a later run is reported anew.
    intentos_conexion_ = 1;
    avisado_no_conexion_ = false;
    noEncontradoAnotado_ = false;
    SetIcono(2);
    FijarEstado(EstadoTerminal::Reposo);
    SetMensajeEstado(QStringLiteral("Terminal conectado. %1 %2").arg(numeroSIM_, operador_));
}

// --- State 2: idle ----------------------------------------------------------

void TModem::EstadoIdle()
{
    QString texto = QStringLiteral("Terminal conectado. %1 %2").arg(numeroSIM_, operador_);
    if (roaming_)
        texto += QStringLiteral(" - ROAMING !");
    // 255 is the value Estado0 sets when no role is loaded, so the mark appears only for a
    // terminal with one.
    if (roles_ != 255)
        texto += QStringLiteral(" (r)");
    SetIcono(2);
    SetMensajeEstado(texto);
}

void TModem::Estado2()
{
    const AjustesCentral& a = A();
    // Turns the periods below from milliseconds into ticks. The floor of 1 prevents a division by
    // zero.
    const int intervalo = qMax(1, TimerAuto_->FInterval.load());
    try {
        LeerPuerto();
        bool ring = false;
        // rg_ring chooses how a call is noticed: 0 by the RING line, 1 by software, 2 by both,
        // line first. The software way accepts a "RING" text already received and otherwise asks
        // AT+CPAS, so in modes 1 and 2 a quiet idle tick costs an exchange with the modem.
        if ((a.rg_ring == 0 || a.rg_ring == 2) && port_->RING())
            ring = true;
        if (!ring && (a.rg_ring == 1 || a.rg_ring == 2))
            ring = port_->cad() == QLatin1String("RING") || CpasEn({3}, 500);
        if (ring) {
            EscribirDebug(QStringLiteral("* RING *"));
            ++cuenta_llamadas_;
            frec_cobertura_ = 0;
            SetIcono(6);
            // Set before the number is asked for, so that ModemDisponible refuses direct users
            // while the call is handled.
            FijarEstado(EstadoTerminal::LlamadaEntrante);
            SetMensajeEstado(QStringLiteral("Llamada entrante ..."));
            // Clears what belonged to the previous call or forced download, so that this call is
            // not credited with it.
            cliente_descarga_.clear();
            telefono_.clear();
            id_forzar_ = 0;
            LlamadaEntrante();
            // A data call is answered and left in the incoming state, where Estado3 waits for the
            // connection. The deadline armed here, given in seconds, covers a caller whose carrier
            // never comes: TimerResetTimer then hangs up and goes back to idle.
            if (datosLlamada_) {
                SetMensajeEstado(QStringLiteral("Llamada entrante ...") + QStringLiteral(" [") + QStringLiteral("datos")
                                 + QStringLiteral("]"));
                if (a.llamadas && !telefono_.isEmpty())
                    ProcesarLlamada();
                if (a.rg_ring == 1 || a.rg_ring == 2)
                    Esperar(500);
                port_->Descolgar();
                timerReset_.Armar(a.plazo_con_modem * 1000);
                return;
            }
            // For a call that is not data, answering is optional and lasts two seconds; the line
            // is hung up in both cases before the contact is processed, so it is not held during
            // that work.
            if (a.descolgar) {
                port_->Descolgar();
                SetIcono(4);
                SetMensajeEstado(QStringLiteral("Descolgando ..."));
                Esperar(2000);
            }
            port_->Colgar();
            // The terminal goes back to idle whatever the contact does.
            try {
                ProcesarLlamada();
            } catch (...) {
            }
            FijarEstado(EstadoTerminal::Reposo);
        }
        if (estado_.load() == EstadoTerminal::Reposo)
            EstadoIdle();
    } catch (const std::exception& ex) {
        AlertaDesarrollo(QStringLiteral("Error en AutomataModem ") + puerto_ + QStringLiteral(". Estado 2: ")
                         + QString::fromUtf8(ex.what()));
        return;
    }
    if (ParadaOrdenada())
        return;
    try {
        // SIM check.
        if (a.check_sim) {
            ++frec_sim_;
            // With segundos_sim at 60 and a tick of 500 ms the limit is 120, and as the test is
            // strict the check runs on the 121st tick. Time spent inside the steps is not counted,
            // so the real period is longer.
            if (frec_sim_ > a.segundos_sim * 1000 / intervalo) {
                frec_sim_ = 0;
                // 3 is accepted as well as 0: a call that starts ringing during the check is no
                // sign of a SIM problem.
                if (!(DetectarSIM() && CpasEn({0, 3}, 500))) {
                    FijarEstado(EstadoTerminal::ProblemaSIM);
                    pin_ = 0;
                    MarcarInicio();
                    return;
                }
            }
        }
        // Coverage.
        ++frec_cobertura_;
        if (a.control_cobertura && frec_cobertura_ > 60000 / intervalo) {
            MedirCobertura();
            // Shows the new reading. The counter restarts only after the measurement, so one that
            // throws is tried again on the next tick, while the SIM, queue and SMS steps restart
            // theirs first and wait a full period.
            RefrescarDetalle();
            frec_cobertura_ = 0;
        }
        if (!a.control_cobertura)
            cobertura_ = 0;
        // Tested again because the coverage step may have taken the terminal out of idle.
        if (estado_.load() == EstadoTerminal::Reposo) {
            if (numeroSIM_.isEmpty() && intentos_numeroSIM_ <= 10)
                LeerNumeroSIM();
            if (operador_.isEmpty() && intentos_operador_ <= 10)
                LeerOperador();
        }
        // Queue.
        ++frec_cola_;
        if (frec_cola_ > Ritmo().periodoCola / intervalo) {
            // Notices go before downloads, and downloads are released only if the terminal is
            // still idle after them.
            frec_cola_ = 0;
            EnviarAvisosCola();
            Esperar(500);
            LiberarAvisosCola();
            if (estado_.load() == EstadoTerminal::Reposo)
                LiberarDescargasCola();
        }
        // Received SMS.
        ++frec_rxsms_;
        // The counter runs even with rx_mensajes off, so switching it on later can bring a reading
        // on the very next tick.
        if (frec_rxsms_ > 50000 / intervalo && a.rx_mensajes) {
            frec_rxsms_ = 0;
            LeerSMSRecibidos();
        }
    } catch (...) {
    }
}

// Asks the modem for its current calls up to three times, since the call may not be listed yet at
// the first. It leaves telefono_ and datosLlamada_ for Estado2; with no listing at all the number
// is empty and the call is treated as not data.
void TModem::LlamadaEntrante()
{
    datosLlamada_ = false;
    telefono_.clear();
    for (int intento = 0; intento < 3 && telefono_.isEmpty(); ++intento) {
        if (intento > 0)
            Esperar(Ritmo().pausaReintento);
        // The reply counts even when a "RING" arrived after its "OK" (the
        // exchange then waits for an "OK" that is no longer last).
        EnviaComandoAT(QStringLiteral("AT+CLCC"), QStringLiteral("OK"), 1000);
        const QString r = port_->cad_ant();
        const int i = r.indexOf(QLatin1String("+CLCC: "));
        if (i >= 0) {
            // Takes the text from the prefix up to the first carriage return, so only the first
            // listed call counts.
            const QString linea = r.mid(i).section(QLatin1Char('\r'), 0, 0);
            telefono_ = NumeroLlamada(linea);
            datosLlamada_ = LlamadaDeDatos(linea);
            // Stops even if the line gave no number: a hidden caller would not be revealed by
            // asking again.
            break;
        }
    }
}

// --- States 3 and 4: data call -----------------------------------------------

void TModem::Estado3()
{
    const AjustesCentral& a = A();
    const bool software = a.rg_ring == 1 || a.rg_ring == 2;
    // The carrier line is enough in every mode; the CONNECT text counts only when rings are
    // detected by software.
    if (RLSD() || (software && port_->cad().startsWith(QLatin1String("CONNECT")))) {
        // The deadline for the carrier to arrive ends here, and a new one, plazo_reset_modem
        // seconds, is armed below for the connection itself.
        timerReset_.Parar();
        SetIcono(4);
        FijarEstado(EstadoTerminal::ConexionDatos);
        SetMensajeEstado(QStringLiteral("Conexión establecida."));
        EscribirDebug(QStringLiteral("Entrando en modo transparente"));
        ++cuenta_connect_;
        Esperar(500);
        LeerPuerto();
        timerReset_.Armar(a.plazo_reset_modem * 1000);
        try {
            DescargarControlPos();
        } catch (const std::exception& ex) {
            AlertaDesarrollo(QStringLiteral("Error en llamada a AutomataModem.FuncionDescarga ") + puerto_
                             + QStringLiteral(". Estado 3: ") + QString::fromUtf8(ex.what()));
        }
        id_forzar_ = 0;
        return;
    }
    // No connection yet: wait, read what has come and keep the state. The next tick looks again
    // until the deadline set by Estado2 expires.
    Esperar(500);
    LeerPuerto();
}

void TModem::Estado4()
{
    if (RLSD() && timerReset_.Activo()) {
        timerReset_.Parar();
        AlertaDesarrollo(QStringLiteral("TimerReset está parado en estado 4"));
        return;
    }
    // Reached when the carrier has gone or no deadline is running.
    timerReset_.Parar();
    id_forzar_ = 0;
    SetIcono(2);
    SetMensajeEstado(QStringLiteral("Conexión terminada."));
    EscribirDebug(QStringLiteral("Colgando ..."));
    // Idle only once the line is hung up: a call that rings from then on is
    // answered, not cut by this hang-up.
    port_->Colgar();
    FijarEstado(EstadoTerminal::Reposo);
    // The line has just become free, so waiting downloads are released now and not at the next
    // queue period.
    LiberarDescargasCola();
}

// --- State 6: low coverage -----------------------------------------------------

void TModem::Estado6()
{
    const AjustesCentral& a = A();
    try {
        if (!a.control_cobertura) {
            FijarEstado(EstadoTerminal::Reposo);
            return;
        }
        const int intervalo = qMax(1, TimerAuto_->FInterval.load());
        ++frec_cobertura_;
        // Coverage is measured every 30 seconds or so here, against 60 when idle, so that a
        // recovery is noticed sooner.
        if (!ParadaOrdenada() && frec_cobertura_ > 30000 / intervalo) {
            MedirCobertura();
            RefrescarDetalle();
            frec_cobertura_ = 0;
        }
        // If the measurement left the terminal in low coverage, the SIM is checked on this tick,
        // without the period that idle uses. A failure leads to a full search, which identifies
        // the terminal anew.
        if (estado_.load() == EstadoTerminal::BajaCobertura) {
            if (!(DetectarSIM() && CpasEn({0, 3}, 500))) {
                FijarEstado(EstadoTerminal::Buscando);
                pin_ = 0;
                MarcarInicio();
            }
            frec_sim_ = 0;
        }
    } catch (...) {
    }
}

// --- State 100: SIM or PIN problem --------------------------------------------

void TModem::Estado100()
{
    SetIcono(5);
    if (ParadaOrdenada()) {
        FijarEstado(EstadoTerminal::Buscando);
        return;
    }
    // Posted work (the PIN dialog) cuts the wait short: it runs at once at
    // the next turn, and this step is taken again then.
    if (!Esperar(Ritmo().esperaSinSIM, true))
        return;
    LeerPuerto();
    // Turns pin_ into the status text. It is called after the first detection and again after the
    // port is reopened, as either may change the value. For 1 there is no text and the message
    // stays as it was.
    const auto textoPin = [this] {
        switch (pin_.load()) {
        case -1:
            SetMensajeEstado(QStringLiteral("Falta PIN. (haga doble clic para introducirlo.)"));
            break;
        case -2:
            SetMensajeEstado(QStringLiteral("Necesario desbloqueo (PUK). (haga doble clic para introducirlo.)"));
            break;
        case -4:
            SetMensajeEstado(QStringLiteral("SIM BLOQUEADA."));
            break;
        case 0:
        case 99:
            SetMensajeEstado(QStringLiteral("No hay tarjeta SIM."));
            break;
        default:
            break;
        }
    };
    // The SIM is ready and only the modem's own readiness is missing. A SIM accepted in the other
    // branch also passes through here, on the next step, before it is configured.
    if (pin_.load() == 1) {
        SetMensajeEstado(QStringLiteral("Conectando ..."));
        if (CpasEn({0}, 1000)) {
            SetIcono(1);
            FijarEstado(EstadoTerminal::Configurando);
            intentos_CTS_ = 0;
        }
    } else {
        bool sim = DetectarSIM();
        if (sim) {
            AveriguaUsaPin();
            if (usa_pin_)
                EstadoPIN();
            else
                pin_ = 1;
        } else {
            // Closing the port makes the block below open it again in this same step, which gives
            // the modem a fresh start at finding a card.
            CerrarPuerto();
        }
        textoPin();
        if (!port_->PuertoAbierto()) {
            const int r = port_->AbrirPuertoModem(puerto_);
            puertoAbierto_ = port_->PuertoAbierto();
            if (r == AperturaModem::Contesta) {
                sim = DetectarSIM();
                if (sim) {
                    // A SIM that appears after reopening restarts the time limit, so the reset
                    // below does not cut its start short.
                    MarcarInicio();
                    AveriguaUsaPin();
                    if (usa_pin_)
                        EstadoPIN();
                    else
                        pin_ = 1;
                }
            }
        }
        textoPin();
    }
    // Past the limit the modem is reset by DTR, unless it has just moved on to configuration, the
    // timer was never started or a stop has been ordered.
    if (estado_.load() != EstadoTerminal::Configurando && cronoInicio_.isValid()
        && cronoInicio_.elapsed() > Ritmo().plazoSinSIM && !ParadaOrdenada()) {
        ResetearDTR(false);
    }
    RefrescarDetalle();
}

// --- Reset deadline and DTR reset ---------------------------------------------

void TModem::TimerResetTimer()
{
    // Stopped first, so one expiry acts once.
    timerReset_.Parar();
    EscribirDebug(QStringLiteral("Reset en estado ") + QString::number(estado_.load()));
    if (port_->PuertoAbierto())
        port_->ConsultarModem();
    const int e = estado_.load();
    // The call was answered but no connection came, so the line is freed and the terminal goes
    // back to idle.
    if (e == EstadoTerminal::LlamadaEntrante) {
        port_->Colgar();
        SetIcono(2);
        FijarEstado(EstadoTerminal::Reposo);
    } else if (e == EstadoTerminal::ConexionDatos && id_forzar_ > 0) {
        try {
            QSqlQuery q(DATA());
            // The attempt limit is part of the delete itself: with a limit of 3, a row with 2
            // attempts stays queued for another try and one with 3 is removed. The affected row
            // count tells which happened, so the event is written only for a real removal.
            q.prepare(QStringLiteral("delete from br_queue where id = ? and attempts >= ?"));
            q.addBindValue(id_forzar_);
            q.addBindValue(A().nintentos_forzar);
            if (q.exec() && q.numRowsAffected() > 0) {
                PedirAVentana(PeticionVentana::ActColas);
                NuevoEvento(0, 0, telefono_,
                            QStringLiteral("Agotados intentos de petición de descarga al %1. Eliminado de la cola.").arg(telefono_),
                            TipoEvento::FalloTecnico);
            }
        } catch (...) {
        }
    }
    port_->EstadoTrama() = -1;
}

void TModem::ResetearDTR(bool manual)
{
    if (!EnHiloTerminal() || !port_)
        return;
    const RitmoTerminal r = Ritmo();
    SetIcono(0);
    // The automaton and ModemDisponible do nothing in this state, so nobody else uses the modem
    // while DTR is down.
    FijarEstado(EstadoTerminal::Reseteando);
    if (!port_->PuertoAbierto())
        return;
    try {
        SetMensajeEstado(QStringLiteral("Reseteando..."));
        if (manual) {
            NuevoEvento(0, 0, QString(), puerto_ + QStringLiteral(": Reset ordenado por el usuario"), TipoEvento::FalloTecnico);
        } else {
            AvisarFalloConexion();
        }
        // Has its own catch so that a failed read does not skip the DTR drop.
        try {
            port_->LeerPuerto();
        } catch (...) {
        }
        EscribirDebug(QStringLiteral("TX: RESET DTR:1->0->1"));
        TimerAuto_->Dormir(r.esperaAntesDTR);
        port_->LeerPuerto();
        port_->PonerDTR(false);
        // Holds DTR down until the modem drops CTS or the time runs out: with 3000 ms and steps of
        // 100, at most 30 polls. The floor of 1 keeps the loop finite if the step is 0.
        for (int t = 0; t < r.plazoBajadaDTR; t += qMax(1, r.pasoBajadaDTR)) {
            TimerAuto_->Dormir(r.pasoBajadaDTR);
            port_->ConsultarModem();
            if (!port_->CTS())
                break;
        }
        RefrescarDetalle();
        port_->PonerDTR(true);
    } catch (...) {
    }
    // Outside the try, so the clean-up and the return to the search happen even if the DTR
    // sequence threw. The state changes last, once the port is closed and the start mark renewed.
    LimpiarComandos();
    TimerAuto_->Dormir(r.esperaFinReset);
    CerrarPuerto();
    MarcarInicio();
    SetIcono(0);
    FijarEstado(EstadoTerminal::Buscando);
}

}  // namespace central
