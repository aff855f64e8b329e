/*
 * Composes capture images in memory from a ROM, a header and, for serial readers, records.
 * FicheroCapturaSerie fills a header struct and leaves the memory layout to ImagenLectorSerie,
 * while FicheroCapturaTM places its 24 bytes by hand. PonerBytesCaptura patches a finished image,
 * so a test can alter single fields.
 */
#include "tests/support/ficheros_captura_prueba.h"

#include "shared/codec_lectores.h"
#include "tests/support/lector_simulado.h"

namespace prueba {

QByteArray RegistrosOrvaCaptura(int n, quint32 segundos, quint32 punto0)
{
    QByteArray r;
    for (int i = 0; i < n; ++i)
        r += RegistroOrva(segundos + quint32(i) * 60, punto0 + quint32(i));
    return r;
}

QByteArray FicheroCapturaSerie(const QString& tipo, int numero, quint8 version, quint8 modo, quint8 flag,
                               const QByteArray& registros, int inic, int tamano, const QString& serie)
{
    CabeceraSerie c;
    c.tipo = tipo;
    c.numero = numero;
    c.version = version;
    c.modo = modo;
    c.flag = flag;
    c.inic = quint8(inic);
    c.serie = serie;
    // Records start at inic, so 20 bytes of them at 50 end at 70; a negative tamano asks for an
    // image of just that size.
    const int fin = inic + int(registros.size());
    const auto rom = RomValida(0x24, 0x9000 + quint64(numero));
    return QByteArray(reinterpret_cast<const char*>(rom.data()), 8)
        + ImagenLectorSerie(c, registros, 8, tamano < 0 ? fin : tamano);
}

void PonerBytesCaptura(QByteArray& f, int offset, const QByteArray& datos)
{
    // Bytes that would fall past the end are dropped; the file never grows.
    for (int i = 0; i < datos.size() && offset + i < f.size(); ++i)
        f[offset + i] = datos.at(i);
}

QByteArray FicheroCapturaTM(quint8 familia, const char* tipo, int numero, int lecturas)
{
    const auto rom = RomValida(familia, 0x7777);
    QByteArray f(24, char(0));
    PonerBytesCaptura(f, 0, QByteArray(reinterpret_cast<const char*>(rom.data()), 8));
    quint8 t[2] = {quint8(tipo[0]), quint8(tipo[1])};
    quint8 s[4] = {'T', 'M', '0', '1'};
    AplicarClaveMemoria(t, 2, rom.data());
    AplicarClaveMemoria(s, 4, rom.data());
    f[8] = char(t[0]);
    f[9] = char(t[1]);
    f[12] = char(52);
    for (int i = 0; i < 4; ++i)
        f[14 + i] = char(s[i]);
    f[18] = char(lecturas);
    // Byte 19 keeps the low byte only: 300 gives 44 here, then 44 and 1 in bytes 20 and 21.
    f[19] = char(numero);
    f[20] = char(numero & 0xFF);
    f[21] = char(numero >> 8);
    f[22] = char(lecturas & 0xFF);
    f[23] = char(lecturas >> 8);
    return f;
}

}  // namespace prueba
