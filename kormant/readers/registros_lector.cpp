/*
 * Turns raw record bytes from a reader into a TLectura, by two separate paths. Fixed-length
 * records are checked and decoded in one stateless step, and TratarRegistro then stores the
 * reading or counts the checksum error in the capture context. Compressed records need one decoder
 * object per run: primero sets the base time and point, and siguiente must then be called on each
 * record in memory order, moving on by the length it returns.
 */
#include "kormant/readers/registros_lector.h"

#include "kormant/readers/contexto_captura.h"
#include "shared/codec_lectores.h"
#include "shared/tiempo.h"

namespace {
qint64 segundosRegistro(const quint8* r)
{
    // The cast to qint32 keeps the sign: FF FF FF FF gives -1, one second before 1970, not a date
    // in 2106.
    return static_cast<qint32>(quint32(r[0]) | (quint32(r[1]) << 8) | (quint32(r[2]) << 16) | (quint32(r[3]) << 24));
}

bool checksumCorrecto(const quint8* r, int longitud) { return ComplementoSuma(r, longitud - 1) == r[longitud - 1]; }
}  // namespace

QDateTime FechaRegistro(const quint8* r)
{
    const CeldasReloj celdas = {r[0], r[1], r[2], r[3]};
    return BytesAFechaHora(celdas, 0);
}

ResultadoRegistro DecodificarRegistro(const TLector& l, const quint8* r, int disponibles, TLectura& lectura)
{
    lectura = TLectura{};
    const int longitud = l.longreg;
    // Must come before the checksum test, which reads the byte at longitud - 1; five bytes are the
    // four of the time and one of point.
    if (longitud < 5 || disponibles < longitud)
        return ResultadoRegistro::Incompleto;
    const QString& tipo = l.tipo;
    const bool conChecksum = tipo == QLatin1String("V5") || tipo == QLatin1String("NG") || tipo == QLatin1String("NP")
        || tipo == QLatin1String("S5");
    if (conChecksum && !checksumCorrecto(r, longitud))
        return ResultadoRegistro::ErrorChecksum;
    lectura.fechahoragmt = FechaRegistro(r);
    if (tipo == QLatin1String("V5")) {
        if (longitud == 12) {
            // Each byte is widened to quint32 first, since shifting an int by 24 would reach the
            // sign bit when r[7] is 0x80 or more.
            lectura.punto = quint32(r[4]) | (quint32(r[5]) << 8) | (quint32(r[6]) << 16) | (quint32(r[7]) << 24);
            lectura.familia = r[10];
        } else {
            lectura.punto = r[4] | (r[5] << 8) | (r[6] << 16);
        }
    } else if (tipo == QLatin1String("NG") || tipo == QLatin1String("NP")) {
        lectura.punto = r[4] | (r[5] << 8) | (r[6] << 16);
        if (tipo == QLatin1String("NP") && (l.flag & 0x40) && (r[7] == 'H' || r[7] == 'h'))
            lectura.familia = 20;
        // Both conditions matter: in a 9-byte record r[8] is the checksum, not a status.
        if (tipo == QLatin1String("NP") && l.version >= 50 && longitud >= 12)
            lectura.status = r[8];
    } else if (tipo == QLatin1String("C5N") || tipo == QLatin1String("S5")) {
        lectura.punto = r[4] | (r[5] << 8);
    } else if (tipo == QLatin1String("R5N")) {
        lectura.punto = r[4];
    } else {
        return ResultadoRegistro::Invalido;
    }
    return ResultadoRegistro::Aceptado;
}

ResultadoRegistro TratarRegistro(ContextoCaptura& ctx, const quint8* registro, int disponibles)
{
    const ResultadoRegistro r = DecodificarRegistro(ctx.lector, registro, disponibles, ctx.lectura);
    if (r == ResultadoRegistro::Aceptado) {
        ctx.GuardarLectura();
    } else if (r == ResultadoRegistro::ErrorChecksum) {
        ++ctx.lector.chk;
        ++ctx.lector.orden;
        ctx.AnotarErrorLector(ctx.lector.numero, ctx.lector.nombre, QLatin1Char('S'));
    }
    return r;
}

int DecodificadorComprimido::Longitud(quint8 c)
{
    switch (c >> 5) {
    case 0: return 7;
    case 1: return 3;
    case 2: return 4;
    case 3: return 2;
    case 4: return 4;
    default: return 0;
    }
}

ResultadoRegistro DecodificadorComprimido::aceptar(TLectura& lectura) const
{
    // A rejected record has already updated base_ and punto_, so the records after it still decode
    // correctly.
    if (lectura.punto == 0 || !lectura.fechahoragmt.isValid() || DiasDesde1899(lectura.fechahoragmt) <= 0)
        return ResultadoRegistro::Descartado;
    return ResultadoRegistro::Aceptado;
}

ResultadoRegistro DecodificadorComprimido::primero(const quint8* r, int disponibles, TLectura& lectura, int& longitud)
{
    lectura = TLectura{};
    longitud = 6;
    if (disponibles < 6)
        return ResultadoRegistro::Incompleto;
    base_ = segundosRegistro(r);
    punto_ = r[4] | (r[5] << 8);
    lectura.fechahoragmt = SumarSegundos(FechaHora(QDate(1970, 1, 1)), base_);
    lectura.punto = punto_;
    return aceptar(lectura);
}

ResultadoRegistro DecodificadorComprimido::siguiente(const quint8* r, int disponibles, TLectura& lectura, int& longitud)
{
    lectura = TLectura{};
    if (disponibles < 1) {
        longitud = 0;
        return ResultadoRegistro::Incompleto;
    }
    const quint8 c = r[0];
    longitud = Longitud(c);
    // A length of 0 gives the caller nothing to advance by, so decoding cannot continue past this
    // record.
    if (longitud == 0)
        return ResultadoRegistro::Invalido;
    if (disponibles < longitud)
        return ResultadoRegistro::Incompleto;
    qint64 minutos = 0;
    switch (c >> 5) {
    case 0:
        // Only this kind moves base_; the others add their minutes to it, not to the time of the
        // record before.
        base_ = segundosRegistro(r + 1);
        punto_ = r[5] + r[6] * 256 + (c & 0x0F) * 65536;
        break;
    case 1:
        // Thirteen bits of minutes, at most 8191: code 0x21 with r[1] = 0x2C gives 256 + 44 = 300,
        // five hours after base_.
        minutos = (c & 0x1F) * 256 + r[1];
        punto_ = r[2];
        break;
    case 2:
        minutos = (c & 0x1F) * 256 + r[1];
        punto_ = r[2] + r[3] * 256;
        break;
    // No point bytes here: punto_ keeps the value of the record before.
    case 3:
        minutos = (c & 0x1F) * 256 + r[1];
        break;
    case 4:
        // The remainder drops the kind bits of c: 0x83 with r[1] = 0x52 gives (2096 + 5) % 512 =
        // 53 minutes, and the low nibble 2 becomes bits 16-19 of the point.
        minutos = (c * 16 + r[1] / 16) % 512;
        punto_ = r[2] + r[3] * 256 + (r[1] & 0x0F) * 65536;
        break;
    }
    lectura.fechahoragmt = SumarSegundos(FechaHora(QDate(1970, 1, 1)), base_ + minutos * 60);
    lectura.punto = punto_;
    return aceptar(lectura);
}
