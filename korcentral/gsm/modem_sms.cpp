// SMS of a GSM terminal: sending one message now (text or PDU mode) and
// reading every unread message the SIM holds.
#include "korcentral/gsm/modem.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/gsm/sms_pdu.h"
#include "shared/bd.h"

#include <QSqlQuery>

namespace central {

namespace {

// A final result of an SMS send: the wait ends on it at once. A network
// refusal ("+CMS ERROR:") is not one: the send then takes its whole time
// limit, which paces the retries of a refused message.
bool smsRespuestaFinal(const QString& cad)
{
    return cad.startsWith(QLatin1String("OK")) || cad.startsWith(QLatin1String("ERROR"))
           || cad.startsWith(QLatin1String("+CME ERROR:"));
}

// The message reference line came before the final result.
bool smsReferenciaRecibida(const QString& cad_ant)
{
    for (const QString& l : cad_ant.split(QStringLiteral("\r\n")))
        if (l.trimmed().startsWith(QLatin1String("+CMGS:")))
            return true;
    return false;
}

// One entry of a stored-SMS listing: its header line and the text after it.
struct SmsEntradaListado {
    QString cabecera;
    QString texto;
};

QList<SmsEntradaListado> smsEntradasListado(const QString& listado)
{
    QList<SmsEntradaListado> r;
    for (const QString& linea : listado.split(QStringLiteral("\r\n"))) {
        if (linea.startsWith(QLatin1String("+CMGL: "))) {
            r << SmsEntradaListado{linea, QString()};
            continue;
        }
        if (r.isEmpty())
            continue;   // whatever came before the first entry
        SmsEntradaListado& e = r.last();
        e.texto += linea + QLatin1Char('\n');
    }
    for (SmsEntradaListado& e : r) {
        // The blank line of the final result, and the last line break, are not part of the text.
        while (e.texto.endsWith(QLatin1Char('\n')))
            e.texto.chop(1);
    }
    return r;
}

// Fields of a header, split at commas outside double quotes, unquoted.
QStringList smsCamposCabecera(const QString& cabecera)
{
    QStringList campos;
    QString actual;
    bool comillas = false;
    for (const QChar c : cabecera.mid(7)) {
        if (c == QLatin1Char('"'))
            comillas = !comillas;
        else if (c == QLatin1Char(',') && !comillas) {
            campos << actual.trimmed();
            actual.clear();
        } else
            actual += c;
    }
    campos << actual.trimmed();
    return comillas ? QStringList() : campos;
}

// The storage index of an entry (-1 when it is not a number).
int smsIndiceEntrada(const QString& cabecera)
{
    const int coma = cabecera.indexOf(QLatin1Char(','));
    bool ok = false;
    const int i = cabecera.mid(7, coma < 0 ? -1 : coma - 7).trimmed().toInt(&ok);
    return ok && i >= 0 ? i : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common steps

bool TModem::LimiteSMSAlcanzado()
{
    // The day's counter as the database holds it: a counter of another day
    // counts as none, so a console that has not yet rolled the day over does
    // not stop today's messages. When it cannot be read, the console's flag.
    const AjustesCentral& a = A();
    if (!a.limite_sms)
        return false;
    try {
        QSqlQuery q = Ejecutar(DATA(), QStringLiteral("select smsno, smsdate, current_date from rdb$database "
                                                      "left join br_status on 1 = 1"));
        if (!Siguiente(q))
            return limite_sms_alcanzado.load();
        if (q.value(0).isNull() || q.value(1).isNull() || q.value(1).toDate() != q.value(2).toDate())
            return false;
        return q.value(0).toInt() >= a.limite_sms_dia;
    } catch (const ErrorBaseDatos&) {
        return limite_sms_alcanzado.load();
    }
}

bool TModem::TelefonoAceptado(const QString& tel, QString& numero)
{
    if (NumeroTelefonoAT(tel, numero))
        return true;
    EscribirDebug(QStringLiteral("Número no válido: ") + tel);
    NuevoEvento(0, 0, tel,
                QStringLiteral("Número de teléfono no válido: %1. No se envía el aviso.").arg(tel.trimmed()),
                TipoEvento::FalloTecnico);
    return false;
}

bool TModem::InicioEnvioSMS(const QString& tel, QString& numero)
{
    if (!EnHiloTerminal() || !port_ || !port_->PuertoAbierto())
        return false;
    if (LimiteSMSAlcanzado()) {
        EscribirDebug(QStringLiteral("Límite diario de SMS alcanzado: no se envía al ") + tel);
        return false;
    }
    if (!TelefonoAceptado(tel, numero))
        return false;
    FijarEstado(EstadoTerminal::Ocupado);
    SetIcono(4);
    SetMensajeEstado(QStringLiteral("Enviando mensaje al %1 ...").arg(tel));
    return true;
}

bool TModem::EsperarFinEnvioSMS(int pasoMs, bool& aceptado)
{
    // From the Ctrl-Z on the modem may be sending the message, and only its
    // answer tells. So the answer is read the moment it arrives (each step
    // wakes on the first byte), the reference line, the modem's acceptance,
    // reaches the caller at once (the queue marks its row), and a stop
    // order does not end the wait: a row freed now would be sent again. The
    // deadline of the whole send runs on this thread and expires whatever
    // the modem does. The reference alone does not end the wait.
    aceptado = false;
    for (;;) {
        if (!aceptado && (port_->cad().startsWith(QLatin1String("+CMGS:")) || smsReferenciaRecibida(port_->cad_ant()))) {
            aceptado = true;
            if (alAceptarSMS_)
                alAceptarSMS_();
        }
        if (smsRespuestaFinal(port_->cad()))
            return true;
        if (timerReset_.Vencido() || !timerReset_.Activo() || !port_->PuertoAbierto())
            return false;
        port_->EsperarEntrada(pasoMs);
        LeerPuerto();
    }
}

void TModem::ResincronizarTrasEnvio()
{
    // The reference came and the final result did not: a serial glitch, or
    // a modem that hangs right after. Whatever it still says about the
    // message is read and dropped, so that the next command reads its own
    // answer; a modem that no longer answers "AT" (even after ESC, should
    // it still take text) is searched for again, as after any silence, and
    // the state machine resets it.
    if (!port_ || !port_->PuertoAbierto())
        return;
    EscribirDebug(QStringLiteral("SMS aceptado por la red sin confirmación final del terminal: se resincroniza el puerto."));
    Esperar(200);
    LeerPuerto();
    port_->Respuesta().Limpiar();
    if (EnviaComandoAT(QStringLiteral("AT"), QStringLiteral("OK"), 1000))
        return;
    port_->tx_byte(kEscapeTextoSMS);
    Esperar(300);
    LeerPuerto();
    port_->Respuesta().Limpiar();
    if (EnviaComandoAT(QStringLiteral("AT"), QStringLiteral("OK"), 1000))
        return;
    EscribirDebug(QStringLiteral("El terminal no contesta tras el envío de un SMS: se busca de nuevo."));
    FijarEstado(EstadoTerminal::Buscando);
}

void TModem::FinEnvioSMS(bool exito, const QString& mens, const QString& textoError)
{
    ++cuenta_sms_;
    if (!exito) {
        ++errores_sms_;
        EscribirDebug(textoError + mens);
        return;
    }
    EscribirDebug(QStringLiteral("SMS enviado: ") + mens);
    // The message is sent whatever happens to its count: a failure here
    // must not make it a failed send, which the queue would send again.
    ++smsSinAnotar_;
    AnotarContadorSMS();
}

void TModem::AnotarContadorSMS()
{
    if (smsSinAnotar_ == 0 || !DATA().isOpen())
        return;
    // The day's counter; a counter of another day starts again.
    try {
        Transaccion t(DATA());
        Ejecutar(DATA(),
                 QStringLiteral("update br_status set smsno = case when smsdate = current_date then "
                                "coalesce(smsno, 0) + ? else ? end, smsdate = current_date"),
                 {smsSinAnotar_, smsSinAnotar_});
        t.confirmar();
        smsSinAnotar_ = 0;
    } catch (const ErrorBaseDatos& e) {
        EscribirDebug(QStringLiteral("No se ha podido anotar el SMS en el contador diario: ") + e.texto());
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Sending

bool TModem::EnviarSMS(const QString& tel, const QString& mens)
{
    if (tel.trimmed() == QLatin1String("0"))
        return false;
    if (!EnHiloTerminal()) {
        AlertaDesarrollo(QStringLiteral("EnviarSMS fuera del hilo del terminal ") + puerto_);
        return false;
    }
    return A().pdu ? EnviarSMSPDU(tel, mens) : EnviarSMSTexto(tel, mens);
}

bool TModem::EnviarSMSTexto(const QString& tel, const QString& mens)
{
    QString numero;
    if (!InicioEnvioSMS(tel, numero))
        return false;
    bool exito = false;
    bool resincronizar = false;
    try {
        bool cortado = false;
        const QByteArray cuerpo = CuerpoSMSTexto(mens, &cortado);
        if (cortado)
            EscribirDebug(QStringLiteral("Mensaje recortado a %1 caracteres: ").arg(kLongitudSMS) + mens);
        timerReset_.Armar(A().plazo_sms * 1000);
        EnviaComandoAT(QStringLiteral("AT+CMGF=1"), QStringLiteral("OK"), 500);
        if (!EnviaComandoAT(QStringLiteral("AT+CMGS=\"") + numero + QStringLiteral("\""), QStringLiteral(">"), 8000)) {
            timerReset_.Parar();
            // Whatever the modem took as a body ends here without a message.
            port_->tx_byte(kEscapeTextoSMS);
        } else {
            LeerPuerto();
            // The bytes went through the substitution already; no second pass.
            port_->TXBytes(cuerpo, {});
            port_->Respuesta().cad.clear();
            port_->Respuesta().cad_ant.clear();
            port_->tx_byte(26);
            // The modem's settling time, cut short by its first byte.
            port_->EsperarEntrada(200);
            port_->Respuesta().Limpiar();
            LeerPuerto();
            bool aceptado = false;
            resincronizar = !EsperarFinEnvioSMS(50, aceptado) && aceptado;
            timerReset_.Parar();
            // The reference is the network's acceptance: the message is
            // sent, whether the final "OK" came or not.
            exito = aceptado;
            FinEnvioSMS(exito, mens, QStringLiteral("Error envío SMS: "));
        }
    } catch (...) {
        exito = false;
    }
    timerReset_.Parar();
    port_->Respuesta().cad.clear();
    port_->Respuesta().cad_ant.clear();
    FijarEstado(EstadoTerminal::Reposo);
    SetIcono(2);
    Esperar(100);
    LeerPuerto();
    if (resincronizar)
        ResincronizarTrasEnvio();
    return exito;
}

bool TModem::EnviarSMSPDU(const QString& tel, const QString& mens)
{
    QString numero;
    if (!InicioEnvioSMS(tel, numero))
        return false;
    bool exito = false;
    bool resincronizar = false;
    try {
        bool cortado = false;
        const QString septetos = SeptetosSMSPDU(mens, &cortado);
        if (cortado)
            EscribirDebug(QStringLiteral("Mensaje recortado a %1 septetos: ").arg(kLongitudSMS) + mens);
        const PDUSMS pdu = ConstruirPDUSMS(numero, septetos);
        timerReset_.Armar(A().plazo_sms * 1000);
        EnviaComandoAT(QStringLiteral("AT+CMGF=0"), QStringLiteral("OK"), 500);
        if (!EnviaComandoAT(QStringLiteral("AT+CMGS=") + QString::number(pdu.longitud), QStringLiteral(">"), 5000)) {
            timerReset_.Parar();
            port_->tx_byte(kEscapeTextoSMS);
        } else {
            port_->TXCadena(pdu.hex.toLatin1());
            Esperar(100);
            port_->Respuesta().Limpiar();
            port_->tx_byte(26);
            // The modem's settling time, cut short by its first byte.
            port_->EsperarEntrada(300);
            port_->Respuesta().cad.clear();
            port_->Respuesta().cad_ant.clear();
            LeerPuerto();
            bool aceptado = false;
            resincronizar = !EsperarFinEnvioSMS(30, aceptado) && aceptado;
            timerReset_.Parar();
            exito = aceptado;
            FinEnvioSMS(exito, mens, QStringLiteral("Error en envío de SMS: "));
        }
    } catch (...) {
        exito = false;
    }
    timerReset_.Parar();
    Esperar(200);
    LeerPuerto();
    port_->Respuesta().cad.clear();
    port_->Respuesta().cad_ant.clear();
    FijarEstado(EstadoTerminal::Reposo);
    SetIcono(2);
    if (resincronizar)
        ResincronizarTrasEnvio();
    return exito;
}

// ---------------------------------------------------------------------------
// Reading

void TModem::LeerSMSRecibidos()
{
    if (!EnHiloTerminal() || !port_ || !port_->PuertoAbierto())
        return;
    const AjustesCentral& a = A();
    const int estadoAnterior = estado_.load();
    FijarEstado(EstadoTerminal::LeyendoSMS);
    try {
        EnviaComandoAT(QStringLiteral("AT+CMGF=1"), QStringLiteral("OK"), 500);
        // Listing marks every listed message read: each one is handled now,
        // or it would never be listed as unread again.
        if (EnviaComandoAT(QStringLiteral("AT+CMGL=\"REC UNREAD\""), QStringLiteral("OK"), 3000)
            && !port_->cad_ant().isEmpty()) {
            const QList<SmsEntradaListado> entradas = smsEntradasListado(port_->cad_ant());
            for (const SmsEntradaListado& e : entradas) {
                const int indice = smsIndiceEntrada(e.cabecera);
                const QStringList campos = smsCamposCabecera(e.cabecera);
                const bool legible = indice >= 0 && campos.size() >= 3
                                     && campos.at(1).toUpper().endsWith(QLatin1String("READ"));
                if (!legible) {
                    const QString crudo = e.cabecera + QStringLiteral(" / ") + e.texto;
                    EscribirDebug(QStringLiteral("SMS recibido no reconocido: ") + crudo);
                    AlertaDesarrollo(QStringLiteral("SMS recibido no reconocido en ") + puerto_ + QStringLiteral(":\r")
                                     + crudo);
                } else {
                    const QString remitente = campos.at(2);
                    NuevoEvento(0, 0, remitente,
                                QStringLiteral("Recibido SMS desde %1: %2").arg(remitente, e.texto),
                                TipoEvento::SMSRecibido);
                    if (const auto& sonido = SalidasAlertaMantenimiento().sonido; sonido && !a.alerta_sms_wav.isEmpty())
                        sonido(a.alerta_sms_wav);
                    cliente_descarga_.clear();
                    if (!remitente.isEmpty() && a.smss) {
                        try {
                            // The message counts like a data call.
                            FijarLlamante(remitente, true);
                            ProcesarLlamada();
                            if (cliente_descarga_.isEmpty() && remitente.size() > 9) {
                                // An international number: try the national one.
                                FijarLlamante(remitente.right(9), true);
                                ProcesarLlamada();
                            }
                        } catch (const std::exception& ex) {
                            AlertaDesarrollo(QStringLiteral("Error en LeerSMSRecibidos ") + puerto_ + QStringLiteral(":\r")
                                             + QString::fromUtf8(ex.what()));
                        } catch (...) {
                        }
                        datosLlamada_ = false;
                    }
                }
                // Every listed entry goes, also one that could not be read.
                if (indice >= 0)
                    EnviaComandoAT(QStringLiteral("AT+CMGD=") + QString::number(indice), QStringLiteral("OK"), 1000);
            }
        }
    } catch (...) {
    }
    datosLlamada_ = false;
    FijarEstado(estadoAnterior);
}

}  // namespace central
