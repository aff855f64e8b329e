// The walk through a Kor.Depot buffer over a data call: one capture file per
// stored reader image, named after the stored reader's model and carrying
// the buffer's own serial and the caller's phone.
#include "korcentral/gsm/descarga_depot.h"

#include "korcentral/core/eventos.h"
#include "korcentral/gsm/descarga_lector.h"
#include "shared/codec_lectores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace central {

namespace {
// Reads a 16-bit value, low byte first: 34 12 in hex gives 0x1234. If the second byte falls past
// the end the result is 0, so a short header yields zeros instead of reading outside the buffer.
int ddPalabra(const QByteArray& d, int k)
{
    if (k + 1 >= d.size())
        return 0;
    return static_cast<quint8>(d.at(k)) | (static_cast<quint8>(d.at(k + 1)) << 8);
}
quint8 ddByte(const QByteArray& d, int k) { return k >= 0 && k < d.size() ? static_cast<quint8>(d.at(k)) : 0; }
}  // namespace

// Tries the two letters under the fixed header mask first, and under the ROM key only if they
// match no known model. On failure tipo is left empty, though version and flag may already have
// been overwritten.
bool NombreModeloLector(const QByteArray& b, const std::array<quint8, 8>& rom, TLector& l)
{
    l.tipo.clear();
    if (b.size() < 2)
        return false;
    QString t;
    t += QChar(static_cast<ushort>(ddByte(b, 0) ^ MascaraCabecera(0)));
    t += QChar(static_cast<ushort>(ddByte(b, 1) ^ MascaraCabecera(1)));
    l.version = ddByte(b, 4);
    l.flag = ddByte(b, 3);
    if (t == QLatin1String("V5") || t == QLatin1String("NG") || t == QLatin1String("NP")) {
        l.tipo = t;
        l.tipolector = t == QLatin1String("V5") ? QStringLiteral("Kor.Orva")
                                                 : (t == QLatin1String("NG") ? QStringLiteral("Kor.Fichador") : QStringLiteral("Kor.Fichador.M2M"));
        l.inic = ddByte(b, 5);
        l.ptr = ddPalabra(b, 10);
        l.numero = ddPalabra(b, 12);
        l.modo = ddByte(b, 2);
        if (t == QLatin1String("V5")) {
            // In continuous mode the pointers do not give the count, so a fixed figure is used.
            // Otherwise records take 8 bytes: inic 100 and ptr 180 give 10 readings.
            l.continuo = l.modo & 1;
            l.lecturas = l.continuo ? 4090 : static_cast<int>(std::lround((l.ptr - l.inic) / 8.0));
        } else {
            // Records of these models take 9 bytes and a partial one is not counted: a span of 85
            // bytes gives 9.
            l.lecturas = (l.ptr - l.inic) / 9;
        }
    } else if (t == QLatin1String("U5")) {
        l.tipo = t;
        l.tipolector = QStringLiteral("Kor.Depot");
        l.lecturas = ddByte(b, 10);
        l.numero = ddByte(b, 11);
    } else {
        // A touch-memory image: the type letters are scrambled with its ROM.
        quint8 c[2] = {ddByte(b, 0), ddByte(b, 1)};
        // Works on a copy of the two bytes, so b stays as received.
        AplicarClaveMemoria(c, 2, rom.data());
        if (c[0] == 'N' && c[1] == 'F') {
            l.tipo = QStringLiteral("NF");
            l.tipolector = QStringLiteral("Kor.Fichador");
        } else if (c[0] == 'N' && c[1] == '5') {
            l.tipo = QStringLiteral("N5N");
            l.tipolector = (ddByte(b, 3) & 4) ? QStringLiteral("Kor.Nova") : QStringLiteral("Kor.Mini");
        } else if (c[0] == 'R') {
            l.tipo = QStringLiteral("R5N");
            l.tipolector = QStringLiteral("Kor.Pico");
        } else if (c[0] == 'C') {
            l.tipo = QStringLiteral("C5N");
            l.tipolector = QStringLiteral("Kor.D-Max");
        } else {
            return false;
        }
        // These two types keep count and number as 16-bit words; the others use single bytes, so
        // neither can pass 255.
        if (l.tipo == QLatin1String("NF") || l.tipo == QLatin1String("N5N")) {
            l.lecturas = ddPalabra(b, 14);
            l.numero = ddPalabra(b, 12);
        } else {
            l.lecturas = ddByte(b, 10);
            l.numero = ddByte(b, 11);
        }
    }
    // A pointer below the start would give a negative count; it is shown as an empty reader.
    if (l.lecturas < 0)
        l.lecturas = 0;
    return true;
}

// Requires lector_ to hold the decoded buffer header. From inic to ptr each entry is a 2-byte
// length, an 8-byte ROM and the image, so a length of 100 moves p by 110. Each image passes
// through the same temporary file before getting its final name.
bool TDescargaLector::DescargarDepot()
{
    const TLector buffer = lector_;
    canal_.TextoEstado(QStringLiteral("El buffer contiene %1 lecturas.").arg(buffer.lecturas));
    int p = buffer.inic;
    const int ptr = buffer.ptr;
    bool todosMovidos = true;
    bool parar = false;
    // An image of length 0 decodes no header: it keeps the model of the one before.
    TLector imagen = buffer;
    imagen.tipo.clear();
    imagen.numero = 0;
    imagen.lecturas = 0;
    imagen.tipolector = QStringLiteral("KorDepot");
    while (p < ptr && canal_.EstadoIntercambio() == 0 && !parar) {
        QByteArray lon;
        // Leaving here keeps p below ptr, which is enough for the download to count as incomplete.
        if (!canal_.LeerPaqueteDatos(p, 2, lon))
            break;
        const int L = ddPalabra(lon, 0);
        canal_.Depuracion(QStringLiteral("* Captura lector de longi = %1").arg(L));
        p += 2;
        QDir().mkpath(QFileInfo(opciones_.ficheroTemporal).path());
        QFile f(opciones_.ficheroTemporal);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            canal_.AvisoDesarrollo(QStringLiteral("Error abriendo fichero de descarga: \r") + f.errorString());
            break;
        }
        canal_.Depuracion(QStringLiteral("* Pidiendo ROM del lector"));
        QByteArray romImagen;
        if (!canal_.LeerPaqueteDatos(p, 8, romImagen))
            break;
        // A write the disk refused spoils the image and fails the download:
        // the buffer is kept and its requests stay for another call. The walk
        // goes on all the same; the images it publishes come again with that
        // call under other names, and their readings are stored by reader,
        // moment and order, so capturing both files stores each reading once.
        bool escrita = f.write(romImagen) == romImagen.size();
        QString error = escrita ? QString() : f.errorString();
        // The model decoder needs this ROM for touch-memory images, so it must be in place before
        // the first block arrives.
        for (int i = 0; i < 8; ++i)
            rom_[std::size_t(i)] = ddByte(romImagen, i);
        canal_.Depuracion(QStringLiteral("* Recibida ROM del lector: ") + RomATexto(rom_));
        p += 8;
        // The image, whose first block names its model.
        int hecho = 0;
        bool leida = true;
        // With length 0 the loop does not run, and a file holding only the ROM goes on to be
        // named.
        while (hecho < L) {
            const int n = qMin(kBloqueDepot, L - hecho);
            QByteArray datos;
            if (!canal_.LeerPaqueteDatos(p + hecho, n, datos)) {
                leida = false;
                break;
            }
            // After a failed write the blocks are still read but no longer stored, so the walk can
            // reach the next entry.
            if (escrita && f.write(datos) != datos.size()) {
                escrita = false;
                error = f.errorString();
            }
            if (hecho == 0) {
                if (!NombreModeloLector(datos.left(51), rom_, imagen)) {
                    QString codigo;
                    for (int i = 0; i < 2 && i < datos.size(); ++i)
                        codigo += QChar(static_cast<ushort>(ddByte(datos, i) ^ MascaraCabecera(i)));
                    canal_.Depuracion(QStringLiteral("* Tipo de lector desconocido: ") + codigo);
                    // A nonzero exchange state ends the walk and rules out a complete result.
                    // Without a known model the image cannot be named.
                    canal_.FijarEstadoIntercambio(-1);
                    leida = false;
                    break;
                }
            }
            hecho += n;
            canal_.TextoEstado(QStringLiteral("Descargando %1#%2 con %3 lecturas (%4)")
                                   .arg(imagen.tipolector)
                                   .arg(imagen.numero)
                                   .arg(imagen.lecturas)
                                   .arg(QString::number(static_cast<int>(double(hecho) / L * 100)) + QStringLiteral("%")));
        }
        if (!leida) {
            parar = true;
            break;
        }
        // A state that changed during the last block skips publishing; p still advances, but the
        // outer loop then stops.
        if (canal_.EstadoIntercambio() == 0) {
            canal_.Depuracion(QStringLiteral("* Cerrando fichero de captura del lector"));
            canal_.TextoEstado(QStringLiteral("Descargando %1#%2 con %3 lecturas (%4)")
                                   .arg(imagen.tipolector)
                                   .arg(imagen.numero)
                                   .arg(imagen.lecturas)
                                   .arg(QStringLiteral("100%")));
            canal_.Depuracion(QStringLiteral("* Renombrando fichero de captura del lector"));
            const QString destino = NombreFinal(QStringLiteral("_") + imagen.tipolector, imagen.numero, imagen.lecturas);
            if (escrita && Finalizar(f, destino, error)) {
                ++cuenta_lectores_;
                cuenta_lecturas_ += imagen.lecturas;
            } else {
                if (!escrita)
                    canal_.Depuracion(QStringLiteral("fallo escritura: ") + error);
                NoGuardado(imagen.tipolector, imagen.numero, error);
                todosMovidos = false;
            }
        }
        p += L;
    }
    // p must land exactly on ptr. With ptr at 500, an image length that takes p to 510 also ends
    // the loop, but the result is incomplete.
    const bool completo = p == ptr && canal_.EstadoIntercambio() == 0 && todosMovidos;
    if (completo) {
        // Emptying comes last, once each image has its final file. If it fails the download still
        // counts as complete, because the result was settled above.
        if (opciones_.vaciar && canal_.VaciarLector(QStringLiteral("U5"))) {
            canal_.TextoEstado(QStringLiteral("Lector vaciado"));
            canal_.Depuracion(QStringLiteral("* Buffer vaciado"));
            if (opciones_.exhaustivo)
                canal_.EventoDescarga(TipoEvento::FicherosYDescargas, Prefijo() + QStringLiteral("Lector vaciado"));
        }
    } else {
        canal_.TextoEstado(QStringLiteral("Descarga de datos no completada."));
    }
    // The end event names the buffer, not its last image.
    lector_ = buffer;
    canal_.Depuracion(completo ? QStringLiteral("* Descarga buffer completada") : QStringLiteral("* Descarga buffer NO completada"));
    return completo;
}

}  // namespace central
