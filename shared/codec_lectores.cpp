/*
 * Builds and parses the checksummed frames exchanged with readers, and scrambles memory contents
 * with a keystream derived from a ROM. ConstruirTrama and ProcesarByteTrama advance the frame key
 * before each payload byte, so both ends stay in step. The receiver keeps all its progress in the
 * TIPO_BUFFER it is given, which must be the same one from byte to byte. ClaveMemoria is a
 * separate generator that shares nothing with the frame key.
 */
#include "shared/codec_lectores.h"

#include "shared/constantes_lectores.h"

#include <algorithm>
#include <cstring>

void TIPO_BUFFER::poner(const QByteArray& carga)
{
    const int n = static_cast<int>(std::min<qsizetype>(carga.size(), sizeof(info)));
    std::memcpy(info, carga.constData(), n);
    // A shorter payload gets a closing zero; one of 256 bytes fills info and has none.
    if (n < static_cast<int>(sizeof(info)))
        info[n] = 0;
    longi = n;
}

QByteArray TIPO_BUFFER::carga() const
{
    const int n = std::clamp<qint32>(longi, 0, sizeof(info));
    return QByteArray(reinterpret_cast<const char*>(info), n);
}

quint32 AvanzarClaveTrama(quint32 clave)
{
    // The product is taken in 64 bits so that it cannot wrap before the remainder. A key of 0
    // stays 0, which leaves the payload plain.
    return static_cast<quint32>((static_cast<quint64>(clave) * lectores::kMultiplicadorTrama) % lectores::kModuloTrama);
}

QByteArray ConstruirTrama(const QByteArray& carga, quint8 clave)
{
    const int n = static_cast<int>(std::min<qsizetype>(carga.size(), 255));
    QByteArray t;
    t.reserve(n + 5);
    t.append(char(0x01));
    t.append(char(0xFF));
    t.append(char(clave));
    t.append(char(n));
    quint32 k = clave;
    quint8 suma = 0;
    for (int i = 0; i < n; ++i) {
        const quint8 plano = static_cast<quint8>(carga.at(i));
        k = AvanzarClaveTrama(k);
        t.append(char(plano ^ static_cast<quint8>(k & 0xFF)));
        suma = static_cast<quint8>(suma + plano);
    }
    // The sum covers the plain bytes, not the scrambled ones: payload 01 02 adds up to 3 and sends
    // 252.
    t.append(char(255 - suma));
    return t;
}

QByteArray ConstruirTrama(const TIPO_BUFFER& peticion, quint8 clave)
{
    const int n = std::clamp<qint32>(peticion.longi, 0, 255);
    return ConstruirTrama(QByteArray(reinterpret_cast<const char*>(peticion.info), n), clave);
}

ResultadoByteTrama ProcesarByteTrama(TIPO_BUFFER& e, quint8 b)
{
    switch (e.estado) {
    case 0:
        if (b == 0x01)
            e.estado = 1;
        return ResultadoByteTrama::Nada;
    case 1:
        // A repeated 0x01 may itself be the start of a frame, so 01 01 FF is still recognised.
        if (b == 0xFF)
            e.estado = 2;
        else if (b != 0x01)
            e.estado = 0;
        return ResultadoByteTrama::Nada;
    case 2:
        e.korp_xor = b;
        e.estado = 3;
        return ResultadoByteTrama::Nada;
    case 3:
        e.cad.clear();
        e.cnt = 0;
        e.longi = b;
        e.chk = 0;
        e.info[0] = 0;
        // With no payload the next byte is already the checksum; state 4 would take it for data.
        e.estado = (b == 0) ? 5 : 4;
        return ResultadoByteTrama::Nada;
    case 4: {
        // The whole key is kept for the next step, though only its low byte is combined with the
        // data.
        e.korp_xor = static_cast<qint32>(AvanzarClaveTrama(static_cast<quint32>(e.korp_xor)));
        const quint8 plano = b ^ static_cast<quint8>(e.korp_xor & 0xFF);
        // longi is one byte, so cnt stays below 255 and cnt + 1 below 256.
        if (e.cnt >= 0 && e.cnt < 255) {
            e.info[e.cnt] = plano;
            e.info[e.cnt + 1] = 0;
        }
        e.cad.append(QChar(static_cast<ushort>(plano)));
        e.chk = static_cast<quint8>(e.chk + plano);
        ++e.cnt;
        if (e.cnt >= e.longi)
            e.estado = 5;
        return ResultadoByteTrama::Nada;
    }
    case 5:
        // Reset before the verdict, so the next byte looks for a new frame either way. The payload
        // stays readable until another frame's length byte arrives.
        e.estado = 0;
        if (static_cast<quint8>(255 - e.chk) == b)
            return ResultadoByteTrama::TramaBuena;
        return e.cnt > 0 ? ResultadoByteTrama::ErrorChecksum : ResultadoByteTrama::Nada;
    default:
        e.estado = 0;
        return ResultadoByteTrama::Nada;
    }
}

quint8 ComplementoSuma(const quint8* datos, int n)
{
    quint8 suma = 0;
    for (int i = 0; i < n; ++i)
        suma = static_cast<quint8>(suma + datos[i]);
    return static_cast<quint8>(255 - suma);
}

quint8 MascaraCabecera(int posicion)
{
    if (posicion < 0 || posicion >= static_cast<int>(lectores::kMascaraSerie.size()))
        return 0;
    return lectores::kMascaraSerie[posicion];
}

ClaveMemoria::ClaveMemoria(const quint8 rom[8])
{
    // Signed 32-bit arithmetic, wrapping: serial byte i weighs 256^i, so
    // bytes 5 and 6 fall outside 32 bits.
    quint32 semilla = 0;
    for (int i = 0; i < 6; ++i) {
        const quint64 peso = (i < 4) ? (quint64(1) << (8 * i)) : 0;
        // For example, rom[1] = 2 and rom[2] = 1 with the rest zero give 2 + 256 = 258.
        semilla += static_cast<quint32>(rom[1 + i] * peso);
    }
    estado_ = static_cast<qint32>(semilla) % lectores::kModuloSemillaMemoria + 1;
}

quint8 ClaveMemoria::siguiente()
{
    estado_ = (estado_ * lectores::kMultiplicadorMemoria) % lectores::kModuloMemoria;
    return static_cast<quint8>(estado_ % 256);
}

namespace {
template <typename T>
void aplicarClave(T* datos, int n, const quint8 rom[8], int ciclo)
{
    ClaveMemoria clave(rom);
    int j = 0;
    for (int i = 0; i < n; ++i) {
        // Restarting both the key and j makes runs independent: with ciclo = 8, element 8 is
        // combined with the same values as element 0.
        if (ciclo > 0 && j == ciclo) {
            clave = ClaveMemoria(rom);
            j = 0;
        }
        // Only the low byte of a 16-bit cell takes part, and its high byte is zero afterwards.
        const quint8 v = static_cast<quint8>(datos[i] & 0xFF) ^ clave.siguiente() ^ rom[j % 8];
        datos[i] = static_cast<T>(v);
        ++j;
    }
}
}  // namespace

void AplicarClaveMemoria(quint8* datos, int n, const quint8 rom[8], int ciclo) { aplicarClave(datos, n, rom, ciclo); }

void AplicarClaveMemoria(quint16* celdas, int n, const quint8 rom[8], int ciclo) { aplicarClave(celdas, n, rom, ciclo); }
