/*
 * Builds the one-letter commands, sends them and checks the answers. An awaited command puts its
 * payload and a pending value in the shared serie_out, sends it, and lets EsperarRespuesta wait;
 * the state then tells the outcome and serie_in holds the answer. Both are shared by all commands,
 * so the data of one answer must be used or copied before the next command is sent. The commands
 * that are not awaited swallow exceptions, so they cannot break off the work of their caller.
 */
#include "kormant/readers/comandos_lector.h"

#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {
void prepararPeticion(const QByteArray& carga, qint32 pendiente)
{
    serie_out.poner(carga);
    serie_out.estado = pendiente;
}

// Low byte first: address 300 is sent as 44 and 1.
QByteArray direccionLE(quint16 d)
{
    QByteArray r;
    r.append(char(d & 0xFF));
    r.append(char(d >> 8));
    return r;
}

// The answer holds at least n payload bytes beginning with the letter given.
bool respuestaEs(char letra, int n)
{
    return serie_in.longi >= n && serie_in.cnt >= n && serie_in.info[0] == static_cast<quint8>(letra);
}
}  // namespace

bool LeerPaqueteDatos(quint16 direccion, int n, bool silencioso)
{
    if (n <= 0 || n >= 256) {
        AlertaProgramacion(QStringLiteral("Error el llamada a LeerPaqueteDatos:\rLongitud pedida incorrecta: ")
                           + QString::number(n));
        return false;
    }
    const qint32 pendiente = silencioso ? kEstadoSilencioso : 1;
    prepararPeticion(QByteArray(1, 'L') + direccionLE(direccion) + QByteArray(1, char(n)), pendiente);
    // The time limit counts from just before sending.
    const int limite = conexion_udp ? tiempos_enlace.limiteUDP : tiempos_enlace.limiteSerie;
    QElapsedTimer desde;
    desde.start();
    TXSerie(serie_out);
    EsperarRespuesta(pendiente, tiempos_enlace.pausaMemoria, limite, &desde);
    if (serie_out.estado == 0) {
        // The answer to 'L' begins with 'I'. Both the announced and the received length must be n
        // + 1; a frame that arrived well but does not fit becomes a frame error.
        if (serie_in.info[0] == 'I' && serie_in.longi == n + 1 && serie_in.cnt == n + 1)
            return true;
        serie_out.estado = kEstadoErrorTrama;
    }
    if (!silencioso) {
        switch (serie_out.estado) {
        case kEstadoErrorTrama:
            MostrarMensaje(QStringLiteral("Error de trama en %1").arg(instalacion.puerto), 1, 0);
            break;
        case kEstadoErrorChecksum:
            MostrarMensaje(QStringLiteral("Error de checksum en %1").arg(instalacion.puerto), 1, 0);
            break;
        case kEstadoSinRespuesta:
        case kEstadoDetenido:
            break;
        // A state not known here is reported to callers as a checksum error, so they still find a
        // nonzero value.
        default:
            serie_out.estado = kEstadoErrorChecksum;
            break;
        }
    }
    return false;
}

bool LeerROM()
{
    // Cleared first, so that a failed read does not leave the ROM of an earlier reader in the
    // table.
    tabla_roms.ds1994 = TRom{};
    prepararPeticion(QByteArray(1, 'R'), kEstadoSilencioso);
    TXSerie(serie_out);
    EsperarRespuesta(kEstadoSilencioso, 0);
    bool ok = false;
    if (serie_out.estado == 0 && respuestaEs('R', 9)) {
        for (int i = 0; i < 8; ++i)
            tabla_roms.ds1994[i] = serie_in.info[1 + i];
        ok = true;
    }
    serie_out.estado = 0;
    return ok;
}

bool LeerReloj(QDateTime& fechaHora)
{
    prepararPeticion(QByteArray(1, 'T'), 1);
    TXSerie(serie_out);
    EsperarRespuesta(1, tiempos_enlace.pausaReloj);
    if (serie_out.estado != 0)
        return false;
    // Four clock bytes behind the answer letter; a shorter answer is no clock.
    if (serie_in.longi < 5 || serie_in.cnt < 5) {
        serie_out.estado = kEstadoErrorTrama;
        return false;
    }
    const CeldasReloj celdas = {serie_in.info[1], serie_in.info[2], serie_in.info[3], serie_in.info[4]};
    const QDateTime gmt = BytesAFechaHora(celdas, 0);
    if (!gmt.isValid())
        return false;
    // The reader keeps GMT. The standard offset is added first and summer time is judged on that
    // local time: with utc 1, 12:00 GMT gives 13:00, and 14:00 in summer.
    QDateTime local = SumarSegundos(gmt, instalacion.utc * 3600LL);
    if (EsVeranoHL(local))
        local = SumarSegundos(local, 3600);
    fechaHora = local;
    return true;
}

bool ActualizarReloj(const QDateTime& fechaHora)
{
    CeldasReloj celdas{};
    FechaASegundosReloj(instalacion.utc, celdas, fechaHora);
    QByteArray carga(1, 'A');
    for (quint16 c : celdas)
        carga.append(char(c & 0xFF));
    prepararPeticion(carga, 1);
    TXSerie(serie_out);
    EsperarRespuesta(1, 0);
    // The reader confirms with 'A' followed by the letter of the command it carried out, here 'T'
    // for the clock.
    return serie_out.estado == 0 && respuestaEs('A', 2) && serie_in.info[1] == 'T';
}

// Data of an unsuitable size return false before anything is sent, so serie_out.estado then still
// belongs to the previous exchange.
bool EscribirMemoriaLector(quint16 direccion, const QByteArray& datos, qint32 pendiente)
{
    // Payload: 'G', address, data; at most 255 bytes in all.
    if (datos.isEmpty() || datos.size() > 252)
        return false;
    prepararPeticion(QByteArray(1, 'G') + direccionLE(direccion) + datos, pendiente);
    TXSerie(serie_out);
    EsperarRespuesta(pendiente, 0);
    return serie_out.estado == 0 && respuestaEs('A', 2) && serie_in.info[1] == 'G';
}

void DesconectarLector()
{
    try {
        prepararPeticion(QByteArray(1, 'D'), kEstadoSilencioso);
        TXSerie(serie_out);
        // The pause gives the command time to leave before events are pumped and, on a serial
        // link, the port is read.
        if (tiempos_enlace.pausaDesconectar > 0)
            QThread::msleep(static_cast<unsigned long>(tiempos_enlace.pausaDesconectar));
        QCoreApplication::processEvents();
        if (!conexion_udp)
            LeerSerie();
    } catch (...) {
    }
}

void EnviarComandoE()
{
    try {
        // Uses a buffer of its own: the walks that call this keep testing serie_out.estado, which
        // must not change in between.
        TIPO_BUFFER e;
        e.poner(QByteArray(1, 'E'));
        TXSerie(e);
    } catch (...) {
    }
}

void ReiniciarBluetoothLector()
{
    try {
        prepararPeticion(QByteArray(1, 'F'), kEstadoSilencioso);
        TXSerie(serie_out);
    } catch (...) {
    }
}
