// Capture of a Kor.Depot download buffer. Guards carry the Depot to readers
// in the field; it copies each reader's memory into its own, one record per
// reader: the image length (16 bits), the reader's ROM and its memory image
// from address 0. Every stored image is read as an image file of its reader
// (serial models through the temporary file temp_cap.kor in Temp/) or as a
// touch-memory image, so that each reader's readings are stored under that
// reader. The recovery reads the whole memory and searches it for images
// when the Depot's bookkeeping cannot be trusted.
#include "kormant/readers/captura.h"

#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/opciones_lectores.h"
#include "platform/dialogos.h"
#include "platform/tmex.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <stdexcept>

namespace {
const QString kDepotPalabra = QStringLiteral("Depot");
constexpr int kDepotTrozoImagen = 160;   // bytes per request while an image is read
constexpr int kDepotTrozoRecuperacion = 50;

QString depot_RutaTemporal() { return dir_temp + QStringLiteral("temp_cap.kor"); }

quint16 depot_Palabra(const quint8* b) { return static_cast<quint16>(b[0] | (b[1] << 8)); }

TRom depot_Rom(const quint8* b)
{
    TRom r{};
    for (int i = 0; i < 8; ++i)
        r[i] = b[i];
    return r;
}

// The type code of a stored image: the serial header's masks first; when
// that gives no serial model's letter, the image is a touch memory's and its
// type is scrambled with the keystream of its ROM.
QString depot_Tipo(const quint8 bytes[2], const TRom& rom)
{
    quint8 t[2] = {static_cast<quint8>(bytes[0] ^ MascaraCabecera(0)), static_cast<quint8>(bytes[1] ^ MascaraCabecera(1))};
    if (t[0] != 'N' && t[0] != 'V') {
        t[0] = bytes[0];
        t[1] = bytes[1];
        const auto r = BytesRom(rom);
        AplicarClaveMemoria(t, 2, r.data());
    }
    return QString(QChar(static_cast<ushort>(t[0]))) + QChar(static_cast<ushort>(t[1]));
}

bool depot_TipoSerie(const QString& t)
{
    return t == QLatin1String("V5") || t == QLatin1String("NG") || t == QLatin1String("NP");
}

bool depot_TipoTM(const QString& t)
{
    return t == QLatin1String("N5") || t == QLatin1String("S5") || t == QLatin1String("NF");
}

// A 1-Wire ROM with a good CRC-8 of a reader's memory chip or clock.
bool depot_RomCandidata(const quint8* b)
{
    quint8 crc = 0;
    for (int i = 0; i < 8; ++i)
        crc = Crc8Dallas(crc, b[i]);
    return crc == 0 && (b[0] == 0x04 || b[0] == 0x24);
}

// Writes an image file: the ROM, then the image.
bool depot_EscribirFichero(const QString& ruta, const QByteArray& rom, const QByteArray& imagen)
{
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        AlertaProgramacion(QStringLiteral("Error al crear el fichero ") + ruta + QStringLiteral(":\r") + f.errorString());
        return false;
    }
    if (f.write(rom) != rom.size() || f.write(imagen) != imagen.size()) {
        AlertaProgramacion(QStringLiteral("Error al escribir el fichero ") + ruta + QStringLiteral(":\r") + f.errorString());
        return false;
    }
    return true;
}

// Puts a touch-memory image into the image buffer with its ROM as the only
// chip known, as a file of that reader would be read.
void depot_ImagenTM(const TRom& rom, const quint8* imagen, int n)
{
    buffer_memoria.fill(0);
    for (int i = 0; i < n && i < kCeldasImagen; ++i)
        buffer_memoria[std::size_t(i)] = imagen[i];
    LimpiarRoms();
    switch (rom[0]) {
    case 0x0C: tabla_roms.ds1996[0] = rom; break;
    case 0x24: tabla_roms.ds1904 = rom; break;
    default: tabla_roms.ds1994 = rom; break;
    }
    total_tm = (buffer_memoria[3] & 0x04) ? 3 : 2;
}

// Restores the Depot's reader record however the capture ends.
class depot_Restaurar {
public:
    depot_Restaurar(TLector& destino, const TLector& copia) : destino_(destino), copia_(copia) {}
    ~depot_Restaurar() { destino_ = copia_; }

private:
    TLector& destino_;
    TLector copia_;
};
}  // namespace

bool MotorCaptura::CapturarDepot()
{
    TLector& l = lector();
    const TLector depot = l;
    const depot_Restaurar restaurar(l, depot);
    const int inicio = depot.inic;
    int fin = depot.ptr;
    if (fin < inicio || fin > depot.TotalMemoria) {
        AlertaProgramacion(QStringLiteral("El valor del puntero del buffer parece incorrecto: %1").arg(fin));
        fin = fin > depot.TotalMemoria ? depot.TotalMemoria : inicio;
    }

    if (recuperando || opciones_lectores.CheckBox_recuperar_depot) {
        // The images found are read as they are: none of them is to be read
        // to the end of its memory as a recovery would.
        recuperando = false;
        opciones_lectores.recuperando = false;
        int lecturas = 0, encontrados = 0;
        try {
            if (RecuperarBuffer(inicio, fin, lecturas, encontrados) == 2) {
                // The readings view and the count show what is stored.
                ctx().Confirmar();
                vista_->lecturasActualizadas(capid());
                const int filas = FilasCaptura();
                const QString primero = QStringLiteral("Recuperada la memoria de un Kor.%1").arg(kDepotPalabra);
                estado(primero + QStringLiteral(": ") + QString::number(filas) + QStringLiteral(" ") + QStringLiteral("lecturas"));
                MostrarMensaje(primero + QStringLiteral("\r")
                                   + QStringLiteral("Se han recuperado %1 lecturas en %2 lectores.").arg(filas).arg(encontrados),
                               0, 0);
            }
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en RecuperarBuffer:\r") + QString::fromUtf8(e.what()));
            MostrarMensaje(QStringLiteral("Ha habido fallos en la recuperación."), 1, 0);
        }
        recuperando = true;
        opciones_lectores.recuperando = true;
        return false;
    }

    if (inicio >= fin)
        return false;
    progreso(0, fin - inicio, true);
    bool todoBien = true;
    int fallosChk = 0;
    int p = inicio;
    const QString temporal = depot_RutaTemporal();
    auto textoCaptura = [&](int porcentajeLeido) {
        return QStringLiteral("Capturando información ...") + QStringLiteral("\r\n") + kDepotPalabra + QStringLiteral(" ")
            + QString::number(depot.numero) + QStringLiteral(" (") + QString::number(porcentajeLeido) + QStringLiteral("%)");
    };
    auto errorCabecera = [&] {
        estado(QStringLiteral("Error en cabecera lector"));
        todoBien = false;
    };

    while (p < fin && serie_out.estado == 0) {
        // Length of the image behind the ROM.
        if (!LeerPaqueteDatos(static_cast<quint16>(p), 2, false)) {
            log(QStringLiteral("Error LeerPaqueteDatos(") + QString::number(p) + QStringLiteral(",2)"));
            break;
        }
        p += 2;
        const int longitud = depot_Palabra(serie_in.info + 1);
        // The ROM and the image must both lie below the pointer.
        if (p + 8 + longitud > fin) {
            MostrarMensaje(QStringLiteral("Error de longitud (demasiado largo) en cabecera de lector en posición %1.").arg(p - 8)
                               + QStringLiteral("\r") + QStringLiteral("Se aborta la captura."),
                           3, 0);
            errorCabecera();
            break;
        }
        if (!LeerPaqueteDatos(static_cast<quint16>(p), 8, false)) {
            log(QStringLiteral("Error LeerPaqueteDatos(") + QString::number(p) + QStringLiteral(",8)"));
            break;
        }
        const QByteArray romBytes(reinterpret_cast<const char*>(serie_in.info + 1), 8);
        const TRom rom = depot_Rom(serie_in.info + 1);
        p += 8;
        if (!ComprobarROM(rom)) {
            const QString texto = QStringLiteral("Error de CRC en ROM de cabecera en posición %1.\r\"%2\"\r¿Desea seguir capturando?.")
                                      .arg(p)
                                      .arg(RomAHex(rom.data()));
            if (MostrarMensaje(texto, 1, 1) != RespuestaMensaje::Si) {
                errorCabecera();
                break;
            }
        }
        if (longitud < 2) {
            // Not even a type code: nothing of a reader to read.
            MostrarMensaje(TextoTipoDesconocido(QString()), 1, 0);
            todoBien = false;
            p += longitud;
            continue;
        }
        if (!LeerPaqueteDatos(static_cast<quint16>(p), 2, false))
            break;
        const quint8 tipoBytes[2] = {serie_in.info[1], serie_in.info[2]};
        const QString tipo = depot_Tipo(tipoBytes, rom);
        const bool serie = depot_TipoSerie(tipo);
        if (!serie && !depot_TipoTM(tipo)) {
            MostrarMensaje(TextoTipoDesconocido(tipo), 1, 0);
            todoBien = false;
            p += longitud;
            continue;
        }
        if (!serie && longitud > kMaximoImagenTM) {
            AlertaProgramacion(QStringLiteral("Registro demasiado largo (") + QString::number(longitud)
                               + QStringLiteral(") para lector de tipo ") + tipo);
            errorCabecera();
            p += longitud;
            continue;
        }

        // The image, chunk after chunk.
        l.nserie.clear();
        l.numero = 0;
        l.nombre.clear();
        l.orden = 1;
        QByteArray imagen;
        imagen.reserve(longitud);
        bool leida = true;
        for (int leido = 0; leido < longitud && serie_out.estado == 0;) {
            const int trozo = qMin(kDepotTrozoImagen, longitud - leido);
            if (!LeerPaqueteDatos(static_cast<quint16>(p + leido), trozo, false)) {
                log(QStringLiteral("Error LeerPaqueteDatos(") + QString::number(p + leido) + QStringLiteral(",")
                    + QString::number(trozo) + QStringLiteral(")"));
                leida = false;
                break;
            }
            imagen.append(reinterpret_cast<const char*>(serie_in.info + 1), trozo);
            leido += trozo;
            progreso(p + leido - inicio, fin - inicio);
            estado(textoCaptura(porcentaje()));
            eventos();
        }
        if (!leida || serie_out.estado != 0 || imagen.size() != longitud)
            break;

        l.chk = 0;
        bool r = false;
        try {
            if (serie) {
                if (!depot_EscribirFichero(temporal, romBytes, imagen))
                    r = false;
                else if (tipo == QLatin1String("V5"))
                    r = CapturarFicheroKorOrva(temporal, true);
                else
                    r = CapturarFicheroFichador(temporal, true);
            } else {
                depot_ImagenTM(rom, reinterpret_cast<const quint8*>(imagen.constData()), longitud);
                IdentificarModeloTM(ctx());
                nlector = l.numero;
                if (!l.tipo.isEmpty())
                    r = l.tipo == QLatin1String("S5") ? CapturarKorMiniPlus(true) : CapturarKorNova(true);
            }
        } catch (const std::exception& e) {
            // An image that breaks off is this reader's failure, not the buffer's.
            AlertaProgramacion(QStringLiteral("Error en CapturarDepot:\r") + QString::fromUtf8(e.what()));
            r = false;
        }
        if (!r)
            todoBien = false;
        if (l.chk > 0) {
            fallosChk += l.chk;
            AlertaProgramacion(QString::number(l.chk) + QStringLiteral(" errores CHK para lector ") + QString::number(l.numero)
                               + QStringLiteral(" - ") + l.nombre + QStringLiteral(" de tipo ") + l.tipo);
        }
        progreso(p + longitud - inicio, fin - inicio);
        vista_->lecturasActualizadas(capid());
        p += longitud;
    }

    bool resultado = false;
    if (serie_out.estado == 0 && p >= fin && fin > 0) {
        resultado = todoBien && fallosChk == 0;
        estado(estadoTexto_ + QStringLiteral("\r\n") + kDepotPalabra + QStringLiteral(" ") + QString::number(depot.numero)
               + QStringLiteral(" (100%)"));
        progreso(fin - inicio, fin - inicio);
    }
    if (fallosChk > 0)
        AlertaProgramacion(QString::number(fallosChk) + QStringLiteral(" errores CHK para buffer"));
    return resultado;
}

int MotorCaptura::RecuperarBuffer(int inicio, int fin, int& lecturas, int& lectoresEncontrados)
{
    lecturas = 0;
    lectoresEncontrados = 0;
    const int total = qMax(0, fin - inicio);
    const QString titulo = QStringLiteral("Recuperando Kor.%1").arg(kDepotPalabra);
    estado(titulo);
    progreso(0, total, true);

    QByteArray datos;
    datos.reserve(total);
    for (int direccion = inicio; direccion < fin && serie_out.estado != kEstadoDetenido;) {
        const int n = qMin(fin - direccion, kDepotTrozoRecuperacion);
        int recibidos = 0;
        if (LeerPaqueteDatos(static_cast<quint16>(direccion), n, true)) {
            datos.append(reinterpret_cast<const char*>(serie_in.info + 1), n);
            recibidos = n;
        }
        // A failed exchange does not end the walk; only the user's stop does.
        if (serie_out.estado != kEstadoDetenido)
            serie_out.estado = 0;
        direccion += qMax(1, recibidos);
        progreso(int(datos.size()), total);
        estado(titulo + QStringLiteral(" ") + QString::number(fin > 0 ? qRound(100.0 * direccion / fin) : 0) + QStringLiteral("%"));
        eventos();
    }
    if (serie_out.estado == kEstadoDetenido)
        return 0;
    if (datos.size() > total)
        datos.truncate(total);
    const int bytes = int(datos.size());
    if (bytes <= 22)
        return 1;

    // The search's lines go to the capture log when there is one, and always to the recovery file.
    QStringList propias;
    QStringList* anterior = registro_;
    if (!anterior)
        ponerRegistro(&propias);
    const int primeraLinea = int(registro_->size());
    TLector& l = lector();
    const auto* d = reinterpret_cast<const quint8*>(datos.constData());
    const QString temporal = depot_RutaTemporal();
    auto trasLectura = [&] {
        log(QStringLiteral("\tOrden de salida: ") + QString::number(l.orden));
        log(QStringLiteral("\tchk de salida: ") + QString::number(l.chk));
    };
    try {
        for (int pos = 0; pos + 10 <= bytes; ++pos) {
            if (!depot_RomCandidata(d + pos + 2))
                continue;
            ++lectoresEncontrados;
            const TRom rom = depot_Rom(d + pos + 2);
            const int n = depot_Palabra(d + pos);
            log(QStringLiteral("ROM: ") + RomAHex(rom.data()) + QStringLiteral(". Pos: ") + QString::number(pos)
                + QStringLiteral(". Longi: ") + QString::number(n));
            // Every field read below lies inside the image, and the image
            // inside the data read: a candidate near the end of the data
            // must not read past it.
            if (n < 2 || pos + 10 + n > bytes) {
                log(QStringLiteral("\tEl salto no es válido"));
                continue;
            }
            log(QStringLiteral("\tSalto correcto"));
            const quint8* imagen = d + pos + 10;
            const QString tipo = depot_Tipo(imagen, rom);
            log(QStringLiteral("\tTipo: ") + tipo);
            const QByteArray romBytes(reinterpret_cast<const char*>(d + pos + 2), 8);
            const QByteArray bytesImagen(reinterpret_cast<const char*>(imagen), n);
            const QChar primera = tipo.at(0);
            if (depot_TipoSerie(tipo)) {
                // INIC at image address 5 and the pointer at 10-11.
                if (n < 12) {
                    log(QStringLiteral("\tCabecera incompleta"));
                    continue;
                }
                const int w = depot_Palabra(imagen + 10);
                log(QStringLiteral("\tInfo (bytes): ") + QString::number(w));
                if (w <= 0)
                    continue;
                const int longreg = tipo == QLatin1String("V5") ? 8 : 9;
                const int cuenta = qMax(0, qRound(double(w - imagen[5]) / longreg));
                if (!depot_EscribirFichero(temporal, romBytes, bytesImagen))
                    continue;
                log(QStringLiteral("\tLecturas: ") + QString::number(cuenta));
                l.chk = 0;
                if (tipo == QLatin1String("V5"))
                    CapturarFicheroKorOrva(temporal, true);
                else
                    CapturarFicheroFichador(temporal, true);
                trasLectura();
                lecturas += cuenta;
            } else if (tipo == QLatin1String("C5")) {
                // Nothing of a D-Max is recovered.
            } else if (QStringLiteral("BCNRSV").contains(primera)) {
                if (n > kMaximoImagenTM) {
                    log(QStringLiteral("\tRegistro demasiado largo"));
                    continue;
                }
                depot_ImagenTM(rom, imagen, n);
                IdentificarModeloTM(ctx());
                nlector = l.numero;
                log(QStringLiteral("\tInfo (bytes): ") + QString::number(l.ptr - l.inic));
                if (l.tipo.isEmpty() || l.lecturas <= 0)
                    continue;
                log(QStringLiteral("\tInic: ") + QString::number(l.inic));
                log(QStringLiteral("\tPtr: ") + QString::number(l.ptr));
                log(QStringLiteral("\tLecturas: ") + QString::number(l.lecturas));
                l.chk = 0;
                if (l.tipo == QLatin1String("S5"))
                    CapturarKorMiniPlus(false, false);
                else
                    CapturarKorNova(false);
                trasLectura();
                lecturas += l.lecturas;
            } else {
                continue;
            }
            vista_->lecturasActualizadas(capid());
        }
    } catch (...) {
        if (!anterior)
            ponerRegistro(nullptr);
        throw;
    }
    const QStringList lineas = registro_->mid(primeraLinea);
    if (!anterior)
        ponerRegistro(nullptr);
    QDir().mkpath(dir_temp);
    QFile f(dir_temp + QStringLiteral("recup_buffer_mant.txt"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream s(&f);
        for (const QString& linea : lineas)
            s << linea << '\n';
    } else {
        AlertaProgramacion(QStringLiteral("Error al guardar ") + f.fileName() + QStringLiteral(":\r") + f.errorString());
    }
    return 2;
}
