// A terminal's data calls: the forced-download dial, the work on a connected
// call (a control-position beacon, or the reader's download with its clock,
// disconnection, events, queue row and hand-over to the capture), and the
// reader commands as frames through the modem.
#include "korcentral/gsm/modem.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "korcentral/gsm/balizas.h"
#include "shared/bd.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/tiempo.h"

#include <QElapsedTimer>
#include <QSqlQuery>

namespace central {

namespace {

// An empty file name means no sound is configured, and a program that has set no sound outlet
// plays nothing, so callers pass the setting as it is without testing either case.
void mdSonido(const QString& fichero)
{
    if (fichero.trimmed().isEmpty())
        return;
    const auto& salida = SalidasAlertaMantenimiento().sonido;
    if (salida)
        salida(fichero);
}

// A queue row deleted in its own statement; the rows it took.
int mdBorrarFila(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    // Qt answers -1 when the driver cannot tell how many rows a statement touched. Callers compare
    // with "> 0", so an unknown count is treated like no deletion: no refresh of the queue and no
    // event.
    QSqlQuery q = Ejecutar(db, sql, valores);
    return q.numRowsAffected();
}

}  // namespace

// ---------------------------------------------------------------------------
// Forced download: the dial

bool TModem::ForzarDescarga(const QString& tel)
{
    // True means the call is connected and the terminal is left in LlamadaEntrante with its
    // watchdog running; EnviarAvisosCola then keeps the row claimed and stores its id in
    // id_forzar_. False means the try is spent: the row goes once attempts reach nintentos_forzar,
    // otherwise it stays for another turn.
    const QString t = tel.trimmed();
    if (t.isEmpty() || !EnHiloTerminal() || !port_ || !port_->PuertoAbierto())
        return false;
    // The number goes to the modem only when it is one.
    QString numero;
    if (!TelefonoAceptado(t, numero))
        return false;
    const AjustesCentral& a = A();
    bool resultado = false;
    try {
        FijarEstado(EstadoTerminal::Ocupado);
        SetIcono(4);
        NuevoEvento(0, 0, t, puerto_ + QStringLiteral(": ") + QStringLiteral("Petición de descarga de equipo remoto al telefono %1 ...").arg(t),
                    TipoEvento::PeticionDescarga);
        SetMensajeEstado(QStringLiteral("Solicitando conexión de datos al %1 ...").arg(t));
        timerReset_.Armar(a.plazo_con_modem * 1000);
        // Cleared before dialling because the loop below takes the first non-empty line as the
        // outcome; a line left from an earlier command would end the wait at once.
        port_->Respuesta().Limpiar();
        // No semicolon after the number, unlike the dial of LlamarAviso: this one asks the modem
        // for a data call, not a voice call.
        port_->TXCadena(QStringLiteral("ATD ") + numero + QStringLiteral("\r"));
        QString respuesta;
        // Whatever line arrives first ends the wait, good or bad. Silence ends with the watchdog,
        // with somebody stopping it, with the port closing or with a stop order, and respuesta is
        // then still empty.
        for (;;) {
            if (!port_->cad().isEmpty()) {
                respuesta = port_->cad();
                break;
            }
            if (timerReset_.Vencido() || !timerReset_.Activo() || !port_->PuertoAbierto() || ParadaOrdenada())
                break;
            Esperar(50);
            LeerPuerto();
        }
        // Silence gets a text of its own, which can never pass for "CONNECT"; after it only the
        // carrier line can still prove the connection.
        if (respuesta.isEmpty())
            respuesta = QStringLiteral("RESET");
        timerReset_.Parar();
        ConsultarModem();
        // Either sign is enough: the carrier signal, refreshed by ConsultarModem just before, or
        // the answer text. Only its first seven characters count, so "CONNECT 9600" passes as well
        // as a bare "CONNECT".
        if (RLSD() || respuesta.trimmed().left(7) == QLatin1String("CONNECT")) {
            telefono_ = t;
            // The client name goes into the download options and the final event, so one left by
            // an earlier call must not be attributed to this phone.
            cliente_descarga_.clear();
            FijarEstado(EstadoTerminal::LlamadaEntrante);
            // Armed afresh because the dial's watchdog was stopped above; from here it limits the
            // connected call, and EsperarTrama and LeerPaqueteDatos rely on it to give up.
            timerReset_.Armar(a.plazo_con_modem * 1000);
            return true;
        }
        port_->Colgar();
        Esperar(100);
        LeerPuerto();
        SetIcono(2);
        FijarEstado(EstadoTerminal::Reposo);
        const QString texto = QStringLiteral("No hay respuesa desde fichador en %1.").arg(t);
        SetMensajeEstado(texto);
        NuevoEvento(0, 0, t, puerto_ + QStringLiteral(": ") + texto, TipoEvento::FalloTecnico);
        Esperar(200);
    } catch (const std::exception& e) {
        AlertaDesarrollo(QStringLiteral("Error en ForzarDescarga:\r") + QString::fromUtf8(e.what()));
        resultado = false;
        // Only a terminal still marked as dialling goes back to rest. If the exception came after
        // the state had moved on, that newer state is kept.
        if (estado_.load() == EstadoTerminal::Ocupado)
            FijarEstado(EstadoTerminal::Reposo);
    }
    return resultado;
}

// ---------------------------------------------------------------------------
// The connected call

void TModem::DescargarControlPos()
{
    // A call is handled as a beacon or as a reader download, never both: once a beacon is found
    // the method returns after processing it, even when that fails. The download reads the reader,
    // sets its clock, disconnects it, and only then settles events, queue rows and capture, so the
    // database work does not hold the line.
    const AjustesCentral& a = A();
    const RitmoTerminal ritmo = Ritmo();
    if (a.controlpos) {
        QByteArray registro;
        if (ComprobarBalizaControlPos(registro)) {
            EscribirDebug(QStringLiteral("Encontrada baliza U. Entrando en descarga de control pos."));
            mdSonido(a.alerta_cpos_wav);
            SetMensajeEstado(QStringLiteral("Recibiendo posición ..."));
            QString error;
            QSqlDatabase db = DATA();
            // Checked first so that a database without the table gives a precise message in the
            // developer alert, while the event shows the same general text for both failures.
            if (!ExisteTabla(db, QStringLiteral("br_buttons"))) {
                error = QStringLiteral("No se encuentra la tabla 'br_buttons'");
            } else {
                ContextoContacto c;
                c.db = db;
                c.eventos.pausaMs = 50;
                c.eventos.terminal = numeroSIM_;
                c.cola.pausaMs = 50;
                c.cola.alertarFalloEmail = false;
                OpcionesBaliza o;
                o.telefono = telefono_;
                o.pausaMs = ritmo.esperaDatos * 2;
                o.alerta = [this](const QString& t) { AlertaDesarrollo(t); };
                o.contacto = [this] { ++cuenta_contactos_; };
                o.depuracion = [this](const QString& t) { EscribirDebug(t); };
                if (!ProcesarBaliza(c, registro, o))
                    error = QStringLiteral("Error en DescargarControlPos");
                PedirAVentana(PeticionVentana::ActEventos);
            }
            if (!error.isEmpty()) {
                const QString texto = QStringLiteral("Error en descarga de control de posición desde telefono %1.").arg(telefono_);
                NuevoEvento(0, 0, telefono_, texto, TipoEvento::DescargaFallida);
                AlertaDesarrollo(texto + QStringLiteral("\r") + error);
            }
            return;
        }
        EscribirDebug(QStringLiteral("Baliza U no presente. Entrando en descarga de datos"));
    }

    Esperar(ritmo.esperaDatos);
    LeerPuerto();
    OpcionesDescarga op;
    op.carpetaGSM = CarpetaCapturas(a);
    // The port name is in both the folder and the file, so terminals working at the same time do
    // not write over each other: port COM3 gives "Temp/_COM3/temp_COM3.tmp".
    op.ficheroTemporal = dir_aplicacion + QStringLiteral("Temp/_") + puerto_ + QStringLiteral("/temp_") + puerto_ + QStringLiteral(".tmp");
    op.telefono = telefono_;
    op.clienteDescarga = cliente_descarga_;
    op.puerto = puerto_;
    op.vaciar = a.borrar_lector;
    op.exhaustivo = Exhaustivo();
    op.sonidoInicio = [&a] { mdSonido(a.alerta_datos_wav); };
    TDescargaLector descarga(*this, op);
    QString mensaje;
    bool ok = false;
    try {
        ok = descarga.DescargarDatos(mensaje);
    } catch (const std::exception& e) {
        // An exception counts as a failed download and the method goes on, because the line must
        // still be hung up and the queue row settled. If mensaje stayed empty, the failure branch
        // composes a text from what is known of the reader.
        EscribirDebug(QStringLiteral("* Error en DescargarDatos: ") + QString::fromUtf8(e.what()));
        ok = false;
    }
    const TLector& l = descarga.Lector();
    // Added before ok is looked at, so what a failed download did count enters the terminal's
    // totals too.
    cuenta_lectores_ += descarga.CuentaLectores();
    cuenta_lecturas_ += descarga.CuentaLecturas();

    // The clock and the disconnection, only after a good last exchange.
    if (port_->EstadoTrama() == 0) {
        // The test above looks at the last exchange, not at ok, so a download that failed for
        // another reason still gets the clock set. It is not repeated after this command: a reader
        // that rejects the clock is still told to disconnect.
        if (ActualizarReloj()) {
            SetMensajeEstado(QStringLiteral("Hora del lector sincronizada con la del PC"));
            EscribirDebug(QStringLiteral("* Actualizada hora fichador"));
            if (Exhaustivo())
                NuevoEvento(0, 0, telefono_, puerto_ + QStringLiteral(": Hora del lector sincronizada con la del PC"),
                            TipoEvento::FicherosYDescargas);
        }
        if (DesconectarLector()) {
            SetMensajeEstado(QStringLiteral("Lector remoto desconectado"));
            EscribirDebug(QStringLiteral("* Lector desconectado"));
        }
    }
    Esperar(ritmo.esperaDatos);
    ConsultarModem();
    // With the carrier still up the terminal hangs up itself; when the other end has already
    // dropped the line, only the watchdog is left to stop.
    if (RLSD())
        port_->Colgar();
    else
        timerReset_.Parar();
    if (Exhaustivo())
        NuevoEvento(0, 0, telefono_, puerto_ + QStringLiteral(": Lector remoto desconectado"), TipoEvento::FicherosYDescargas);

    QSqlDatabase db = DATA();
    if (ok) {
        // A failure here is swallowed on purpose of the steps below: the download itself is
        // complete, and its event, confirmation and capture must still happen.
        try {
            BorrarDescargasTelefono();
        } catch (...) {
        }
        PedirAVentana(PeticionVentana::ActFicheros);
        // A download that succeeds with no readings writes no final event, though its queue rows
        // are still removed.
        if (!l.tipo.isEmpty() && l.lecturas > 0) {
            QString texto = puerto_ + QStringLiteral(" ")
                            + QStringLiteral("Finalizada descarga de %1#%2 desde telefono %3 con %4 lecturas.")
                                  .arg(l.tipolector + QStringLiteral("-") + l.nserie)
                                  .arg(l.numero)
                                  .arg(telefono_)
                                  .arg(l.lecturas);
            if (!cliente_descarga_.isEmpty())
                texto += QStringLiteral(" cliente: ") + cliente_descarga_ + QStringLiteral(".");
            if (l.continuo)
                texto += QStringLiteral(" (Modo continuo)");
            NuevoEvento(0, 0, telefono_, texto, TipoEvento::DescargaFinalizada);
        }
        // No forced row means the phone called by itself, and it gets a confirmation. A download
        // this program asked for is not confirmed; its own row is deleted instead.
        if (id_forzar_ <= 0) {
            EnviarConfirmacionDescarga(l);
        } else {
            try {
                // BorrarDescargasTelefono may have taken this row already, since it deletes by
                // phone and type. Zero rows is then the normal result and asks for no refresh.
                if (mdBorrarFila(db, QStringLiteral("delete from br_queue where id = ?"), {id_forzar_}) > 0) {
                    cola_modificada = true;
                    PedirAVentana(PeticionVentana::ActColas);
                }
            } catch (...) {
            }
        }
        if (!descarga.Ficheros().isEmpty())
            LanzarAutoCaptura(descarga.Ficheros(), telefono_, numeroSIM_);
    } else {
        QString texto = mensaje;
        if (texto.isEmpty()) {
            // Without a reader number the download failed before the reader was identified, so the
            // text names only the phone.
            if (l.numero <= 0)
                texto = QStringLiteral("Error durante la descarga de lector desconocido desde telefono %1.").arg(telefono_);
            else
                texto = QStringLiteral("Error durante la descarga de %1#%2 desde telefono %3.").arg(l.tipolector).arg(l.numero).arg(telefono_);
        }
        NuevoEvento(0, 0, telefono_, puerto_ + QStringLiteral(": ") + texto, TipoEvento::DescargaFallida);
        if (id_forzar_ > 0) {
            try {
                // attempts was raised when the row was claimed, so it already includes this try.
                // With a limit of 3, a failure at attempts 2 leaves the row for another call, and
                // one at 3 deletes it. The event is written only when the deletion took a row, so
                // it cannot report one that stayed.
                if (mdBorrarFila(db, QStringLiteral("delete from br_queue where id = ? and attempts >= ?"), {id_forzar_, a.nintentos_forzar}) > 0) {
                    cola_modificada = true;
                    PedirAVentana(PeticionVentana::ActColas);
                    NuevoEvento(0, 0, telefono_,
                                QStringLiteral("Agotados intentos de petición de descarga al %1. Eliminado de la cola.").arg(telefono_),
                                TipoEvento::FalloTecnico);
                }
            } catch (const std::exception& e) {
                AlertaDesarrollo(QStringLiteral("No puedo eliminar petic. descarga:\r") + QString::fromUtf8(e.what()));
            }
        }
    }
}

void TModem::EnviarConfirmacionDescarga(const TLector& l)
{
    const AjustesCentral& a = A();
    // Besides the setting, a confirmation needs a phone to go to, and readers of types NG and NP
    // get none.
    if (!a.sms_emisor || telefono_.isEmpty() || l.tipo == QLatin1String("NG") || l.tipo == QLatin1String("NP"))
        return;
    try {
        EscritorTerminal e;
        e.db = DATA();
        e.numeroSIM = numeroSIM_;
        e.puerto = puerto_;
        e.alertaDesarrollo = [this](const QString& t) { AlertaDesarrollo(t); };
        // The message is only queued here; a terminal whose line serves SMS sends it at a later
        // turn of EnviarAvisosCola, with that method's tries and pauses.
        if (NuevoAvisoColaTerminal(e, 0, telefono_, TipoAviso::SMS, TextoConfirmacionDescarga(l, telefono_, a.oculta_emisor))) {
            cola_modificada = true;
            PedirAVentana(PeticionVentana::ActColas);
        }
        if (Exhaustivo())
            NuevoEvento(0, 0, telefono_, QStringLiteral("Enviada confirmación de descarga al %1").arg(telefono_),
                        TipoEvento::FicherosYDescargas);
    } catch (const std::exception& e) {
        AlertaDesarrollo(QStringLiteral("Error en EnviarConfirmacionDescarga:\r") + QString::fromUtf8(e.what()));
    }
}

// Listens on the raw port for up to segundos_posic seconds (5 gives 5000 ms) and fills datos
// through BuscarBaliza. A call without a beacon therefore spends that whole time before the reader
// download begins.
bool TModem::ComprobarBalizaControlPos(QByteArray& datos)
{
    const AjustesCentral& a = A();
    EscribirDebug(QStringLiteral("ComprobarBalizaControlPos: Esperando tramas"));
    QElapsedTimer reloj;
    reloj.start();
    QByteArray recibido;
    bool encontrada = false;
    while (!encontrada) {
        if (reloj.elapsed() > a.segundos_posic * 1000LL || !port_->PuertoAbierto() || ParadaOrdenada())
            break;
        // Appended rather than replaced, because a beacon may arrive split over several reads; the
        // search runs over everything received so far, once there are at least 10 bytes.
        recibido += port_->LeerCrudo(255);
        Esperar(50);
        encontrada = recibido.size() >= 10 && BuscarBaliza(recibido, datos);
    }
    EscribirDebug(QStringLiteral("ComprobarBalizaControlPos: Tiempo: %1 mseg. Trama: ").arg(reloj.elapsed())
                  + QString::fromLatin1(recibido).trimmed());
    if (encontrada)
        EscribirDebug(QStringLiteral("ComprobarBalizaControlPos: Encontrada baliza UUU"));
    return encontrada;
}

// ---------------------------------------------------------------------------
// Reader commands

void TModem::EventoDescarga(int tipo, const QString& texto) { NuevoEvento(0, 0, telefono_, texto, tipo); }

// Without a port the answer is -1, the same value EsperarTrama leaves when no frame came.
int TModem::EstadoIntercambio() const { return port_ ? port_->EstadoTrama().load() : -1; }

void TModem::FijarEstadoIntercambio(int estado)
{
    if (port_)
        port_->EstadoTrama() = estado;
}

bool TModem::TXSerie(const QByteArray& carga)
{
    // Callers set the exchange state to 444 before calling this and then wait in EsperarTrama;
    // setting it afterwards could overwrite an answer already received. The receive buffer's own
    // state is reset here so the reply starts as a new frame.
    TIPO_BUFFER& entrada = port_->serie_in();
    entrada.estado = 0;
    const QByteArray trama = ConstruirTrama(carga, 0);
    QString texto = QStringLiteral("TX: ");
    // The log shows the payload, without its framing, as decimal bytes: the command 'R' appears as
    // "TX: 82".
    for (char c : carga)
        texto += QStringLiteral("%1 ").arg(static_cast<quint8>(c));
    EscribirDebug(texto.trimmed());
    const bool ok = port_->TXCadena(trama);
    if (!ok)
        AlertaDesarrollo(QStringLiteral("TModem.TXSerie no ha enviado toda la trama"));
    return ok;
}

// Waits while the exchange state is 444, the mark of a pending answer, reading the port at each
// step. It ends with the state set by the received frame, or with -1 for a time-out, a closed port
// or a stop order. With plazoMs 0 and the watchdog running, the watchdog is the only time limit.
void TModem::EsperarTrama(int plazoMs)
{
    // Without a watchdog running, the frame wait still has an end.
    if (plazoMs <= 0 && !timerReset_.Activo())
        plazoMs = Ritmo().plazoTrama;
    QElapsedTimer reloj;
    reloj.start();
    std::atomic<int>& estado = port_->EstadoTrama();
    while (estado.load() == 444) {
        if (timerReset_.Vencido()) {
            // The watchdog ends every wait of the call.
            TimerResetTimer();
            estado = -1;
            break;
        }
        if ((plazoMs > 0 && reloj.elapsed() > plazoMs) || !port_->PuertoAbierto() || ParadaOrdenada()) {
            estado = -1;
            break;
        }
        Esperar(Ritmo().pasoTrama);
        LeerPuerto();
    }
}

// Asks for n bytes at an address, up to three times. n travels in one byte, hence the range 1 to
// 255, and datos stays empty unless a whole valid answer came. After a failure the exchange state
// keeps the reason: -1 no answer, -3 checksum, -4 a frame with the wrong content.
bool TModem::LeerPaqueteDatos(int direccion, int n, QByteArray& datos)
{
    datos.clear();
    if (!port_ || n < 1 || n > 255)
        return false;
    const RitmoTerminal ritmo = Ritmo();
    std::atomic<int>& estado = port_->EstadoTrama();
    for (int intento = 1; intento <= 3; ++intento) {
        estado = 444;
        QByteArray carga;
        // The address goes low byte first: 0x1234 is sent as 0x34, 0x12.
        carga.append('L').append(char(direccion & 0xFF)).append(char((direccion >> 8) & 0xFF)).append(char(n));
        TXSerie(carga);
        EsperarTrama(ritmo.plazoTrama);
        const TIPO_BUFFER& in = port_->serie_in();
        const int e = estado.load();
        if (e == 0) {
            // A valid answer repeats the letter 'I' before the data, so its length is one more
            // than requested: 32 bytes asked for arrive as 33. A shorter or different frame is
            // tried again.
            if (in.info[0] == 'I' && in.longi == n + 1) {
                datos = QByteArray(reinterpret_cast<const char*>(in.info) + 1, n);
                return true;
            }
            estado = -4;
            EscribirDebug(QStringLiteral("Error de trama en LeerPaqueteDatos en ") + puerto_);
        } else if (e == -3) {
            EscribirDebug(QStringLiteral("Error de checksum en LeerPaqueteDatos en ") + puerto_);
        } else if (e == -1) {
            EscribirDebug(QStringLiteral("Sin respuesta en LeerPaqueteDatos en ") + puerto_);
        } else {
            EscribirDebug(QStringLiteral("Error desconocido en LeerPaqueteDatos en ") + puerto_);
        }
        // The watchdog, once fired, ends the tries too.
        if (!timerReset_.Activo() || intento == 3)
            break;
        Esperar(ritmo.pausaTrama);
        LeerPuerto();
    }
    return false;
}

// One try only. Any wait that does not end in a good frame leaves the state at -3, even a
// time-out, and a good frame with other content leaves -4. rom is written only after both checks,
// so a failure does not alter it.
bool TModem::LeerROM(std::array<quint8, 8>& rom)
{
    try {
        std::atomic<int>& estado = port_->EstadoTrama();
        estado = 444;
        TXSerie(QByteArray(1, 'R'));
        EsperarTrama(Ritmo().plazoTrama);
        const TIPO_BUFFER& in = port_->serie_in();
        if (estado.load() != 0) {
            estado = -3;
            EscribirDebug(QStringLiteral("Error de trama nº1 en LeerROM en ") + puerto_);
            return false;
        }
        // The reply is the letter 'R' followed by the eight bytes copied below, nine in all.
        if (in.longi != 9 || in.info[0] != 'R') {
            estado = -4;
            EscribirDebug(QStringLiteral("Error de trama nº2 en LeerROM en ") + puerto_);
            return false;
        }
        for (int i = 0; i < 8; ++i)
            rom[std::size_t(i)] = in.info[1 + i];
        return true;
    } catch (...) {
        return false;
    }
}

bool TModem::ActualizarReloj()
{
    try {
        const AjustesCentral& a = A();
        std::atomic<int>& estado = port_->EstadoTrama();
        estado = 444;
        // Taken right before the frame is built, so the reader gets a time as close as possible to
        // the moment of sending.
        const QDateTime ahora = Ahora();
        // The setting is held 12 above the value passed on: 12 gives 0, 13 gives 1 and 11 gives
        // -1.
        TXSerie(QByteArray(1, 'A') + FechaHoraABytes(a.hora_local - 12, a.cambiar_utc, ahora));
        // With 0 the wait lasts as long as the call's watchdog allows; if that is not running,
        // EsperarTrama uses the normal frame time.
        EsperarTrama(0);
        const TIPO_BUFFER& in = port_->serie_in();
        if (estado.load() != 0) {
            estado = -3;
            EscribirDebug(QStringLiteral("Error de trama nº1 en ActualizarReloj en ") + puerto_);
            return false;
        }
        if (in.longi < 2 || in.info[0] != 'A' || in.info[1] != 'T') {
            estado = -4;
            EscribirDebug(QStringLiteral("Error de trama nº2 en ActualizarReloj en ") + puerto_);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TModem::VaciarLector(const QString& tipo)
{
    static const QStringList vaciables{QStringLiteral("V5"), QStringLiteral("U5"), QStringLiteral("NG"), QStringLiteral("NP")};
    // For any other type no frame is sent and the exchange state stays as it was, so a false
    // result here does not by itself mean a failed exchange.
    if (!vaciables.contains(tipo) || !port_)
        return false;
    try {
        std::atomic<int>& estado = port_->EstadoTrama();
        estado = 444;
        QByteArray carga;
        carga.append('G').append(char(10)).append(char(0)).append(char(0)).append(char(0));
        TXSerie(carga);
        EsperarTrama(0);
        const TIPO_BUFFER& in = port_->serie_in();
        if (estado.load() != 0) {
            estado = -3;
            EscribirDebug(QStringLiteral("Error de trama nº1 en VaciarLector en ") + puerto_);
            return false;
        }
        // The acknowledgement is 'A' followed by the command's own letter, as 'A', 'T' is for the
        // clock; anything else counts as a refusal and leaves -4.
        if (in.longi < 2 || in.info[0] != 'A' || in.info[1] != 'G') {
            estado = -4;
            EscribirDebug(QStringLiteral("Error de trama nº2 en VaciarLector en ") + puerto_);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool TModem::DesconectarLector()
{
    try {
        SetMensajeEstado(QStringLiteral("Desconectando ..."));
        // No acknowledgement is awaited: the result only says whether the whole frame was sent.
        // The exchange state is not set to 444 either, so it keeps the value of the previous
        // command.
        const bool ok = TXSerie(QByteArray(1, 'D'));
        Esperar(Ritmo().esperaDatos);
        LeerPuerto();
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace central
