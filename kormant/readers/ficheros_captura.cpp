// Capture image files (`*.kor`): the 8-byte ROM of the reader followed by
// its memory image from address 0. Each file is read as if the reader were
// connected; a run of files is one capture session of type 'G', and every
// file captured whole is renamed to ".tmp" so that it is not captured twice.
#include "kormant/readers/captura.h"

#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/opciones_lectores.h"
#include "kormant/readers/registros_lector.h"
#include "kormant/core/ajustes_config.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

namespace {

class ficheros_ErrorLectura : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file read byte after byte; reading past its end is a read error.
class ficheros_Lector {
public:
    explicit ficheros_Lector(QByteArray contenido) : d_(std::move(contenido)) {}
    quint8 leer()
    {
        if (pos_ >= d_.size())
            throw ficheros_ErrorLectura("Lectura más allá del final del fichero.");
        return static_cast<quint8>(d_.at(pos_++));
    }
    // A byte at an offset of the file, 0 and false past its end.
    bool en(qint64 i, quint8& b) const
    {
        if (i < 0 || i >= d_.size())
            return false;
        b = static_cast<quint8>(d_.at(i));
        return true;
    }
    qint64 tamano() const { return d_.size(); }

private:
    QByteArray d_;
    qint64 pos_ = 0;
};

QByteArray ficheros_Contenido(const QString& ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(f.errorString().toStdString());
    const QByteArray d = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(f.errorString().toStdString());
    return d;
}

TRom ficheros_Rom(const quint8* b)
{
    TRom r{};
    for (int i = 0; i < 8; ++i)
        r[i] = b[i];
    return r;
}

// Opens an image file and reads the ROM that begins it, which becomes the
// only chip known (the header's); false, after telling the user, when the
// file cannot be read.
bool ficheros_Abrir(const QString& ruta, std::optional<ficheros_Lector>& f, TRom& rom)
{
    try {
        f.emplace(ficheros_Contenido(ruta));
    } catch (const std::exception& e) {
        MostrarMensaje(QStringLiteral("Error al abrir el fichero:\r") + ruta + QStringLiteral("\r\r") + QString::fromUtf8(e.what()), 3, 0);
        return false;
    }
    quint8 romBytes[8] = {};
    try {
        for (quint8& b : romBytes)
            b = f->leer();
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
    }
    rom = ficheros_Rom(romBytes);
    LimpiarRoms();
    tabla_roms.ds1994 = rom;
    return true;
}

bool ficheros_CaracterTipo(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z');
}

// The header of a serial reader's image through the image's byte reader:
// six bytes, the sixth being INIC, then the rest up to INIC.
template <class Memoria>
QByteArray ficheros_Cabecera(Memoria&& memoria)
{
    QByteArray cabecera;
    for (int a = 0; a < 6; ++a)
        cabecera.append(static_cast<char>(memoria(a)));
    const int inic = memoria(5);
    for (int a = 6; a < inic; ++a)
        cabecera.append(static_cast<char>(memoria(a)));
    return cabecera;
}

// `n` bytes of the image from `pos` through its byte reader.
template <class Memoria>
QByteArray ficheros_Bloque(Memoria&& memoria, int pos, int n)
{
    QByteArray datos(n, char(0));
    for (int i = 0; i < n; ++i)
        datos[i] = static_cast<char>(memoria(pos + i));
    return datos;
}

// The header of a serial reader's image, decoded as the live capture does:
// unknown type warned (not in a recovery), readers row, battery.
bool ficheros_Identificar(ContextoCaptura& ctx, const QByteArray& cabecera)
{
    QString tipo;
    bool bateria = false;
    if (!DecodificarCabeceraSerie(reinterpret_cast<const quint8*>(cabecera.constData()), static_cast<int>(cabecera.size()),
                                  opciones_lectores, ctx.lector, tipo, bateria)) {
        if (!opciones_lectores.recuperando)
            MostrarMensaje(TextoTipoDesconocido(tipo), 1, 0);
        return false;
    }
    if (ctx.lector.numero > 0)
        ctx.ActualizarDatosLector();
    if (bateria)
        ctx.AnotarErrorLector(ctx.lector.numero, ctx.lector.nombre, QLatin1Char('P'));
    return true;
}
}  // namespace

bool TipoFicheroValido(const QString& tipo)
{
    return tipo.size() == 2 && ficheros_CaracterTipo(tipo.at(0)) && ficheros_CaracterTipo(tipo.at(1));
}

bool RenombrarFicheroCapturado(const QString& ruta)
{
    const QFileInfo fi(ruta);
    const QString destino = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".tmp");
    if (QFile::exists(destino))
        QFile::remove(destino);
    return QFile::rename(ruta, destino);
}

void MotorCaptura::borrarIdentidadFichero()
{
    TLector& l = lector();
    l.nserie.clear();
    l.numero = 0;
    l.nombre.clear();
    l.tipo.clear();
    l.tipolector.clear();
    l.tel_datos1.clear();
    l.tel_datos2.clear();
    l.continuo = false;
    l.sincronizado = false;
    l.bateria = 0;
    l.cobertura = 0;
    l.iccid.clear();
    l.imei.clear();
    l.maxto = 0;
}

void MotorCaptura::CapturarFicherosGSM(QStringList ficheros, int totalLecturas)
{
    if (ficheros.isEmpty())
        return;
    tipo_captura = QLatin1Char('G');
    copiarOpciones();
    IniciarCaptura();
    estado(QStringLiteral("Capturando información ..."));
    eventos();
    QString carpeta = Configuracion().DirectorioGSM;
    if (!carpeta.endsWith(QLatin1Char('/')))
        carpeta += QLatin1Char('/');
    const int nombres = static_cast<int>(ficheros.size());
    int capturados = 0;
    int ejecutados = 0;
    bool todosBien = true;
    for (int i = 0; i < nombres; ++i) {
        const QString& nombre = ficheros.at(i);
        const QString ruta = carpeta + nombre;
        borrarIdentidadFichero();
        CabeceraFicheroCaptura cabecera;
        try {
            if (!LeerCabeceraFicheroCaptura(ficheros_Contenido(ruta), cabecera))
                throw ficheros_ErrorLectura("Lectura más allá del final del fichero.");
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en CapturarFicherosGSM x=") + QString::number(i) + QStringLiteral(":")
                               + QStringLiteral("\r")
                               + QStringLiteral("Error al abrir el fichero.\rMotivo: %1").arg(QString::fromUtf8(e.what())));
            continue;
        }
        lector().tipo = cabecera.tipo;
        lector().nserie = cabecera.nserie;
        if (!TipoFicheroValido(cabecera.tipo)) {
            MostrarMensaje(TextoTipoDesconocido(cabecera.tipo), 1, 0);
            break;
        }
        try {
            bool r = false;
            const int noGuardadas = ctx().lecturasNoGuardadas();
            if (cabecera.tipo == QLatin1String("V5"))
                r = CapturarFicheroKorOrva(ruta, false);
            else if (cabecera.tipo == QLatin1String("NG") || cabecera.tipo == QLatin1String("NP"))
                r = CapturarFicheroFichador(ruta, false);
            else
                r = CapturarFicheroTM(ruta);
            ++ejecutados;
            // A file is put aside as captured only once its readings are
            // committed, every one of them: otherwise it stays to be captured
            // again, which stores each reading once.
            if (r) {
                ctx().Confirmar();
                r = ctx().lecturasNoGuardadas() == noGuardadas;
            }
            todosBien = todosBien && r;
            if (r) {
                ++capturados;
                RenombrarFicheroCapturado(ruta);
            }
        } catch (const std::exception& e) {
            ++ejecutados;
            todosBien = false;
            MostrarMensaje(QStringLiteral("Error durante la captura del fichero:\r%1\r\rMensaje: %2").arg(nombre, QString::fromUtf8(e.what())),
                           3, 0);
        }
    }
    ficheros.clear();
    // The session succeeds only when every file that was read was captured whole.
    FinalizarCaptura(ejecutados > 0 && todosBien, false);
    if (nombres > 1)
        MostrarMensaje(QStringLiteral("Capturados %1 de %2 ficheros.\r%3 de %4 lecturas.")
                           .arg(capturados)
                           .arg(nombres)
                           .arg(FilasCaptura())
                           .arg(totalLecturas),
                       0, 0);
    if (recontarFicheros)
        recontarFicheros();
}

bool MotorCaptura::CapturarFicheroKorOrva(const QString& ruta, bool fromDepot)
{
    TLector& l = lector();
    std::optional<ficheros_Lector> abierto;
    TRom rom{};
    if (!ficheros_Abrir(ruta, abierto, rom))
        return false;
    ficheros_Lector& f = *abierto;
    if (!comprobarRomRegistrada(rom, false))
        return false;
    // Memory address a is file byte 8 + a; a missing byte reads as 0.
    auto memoria = [&](int a) {
        quint8 b = 0;
        f.en(8 + a, b);
        return b;
    };
    if (!ficheros_Identificar(ctx(), ficheros_Cabecera(memoria)))
        return false;
    nlector = l.numero;
    l.longreg = 8;   // images of this model always hold 8-byte records
    log(QStringLiteral("Iniciando captura de fichero de KorOrva con ") + QString::number(l.lecturas) + QStringLiteral(" capturas."));
    int buenos = 0;
    int pos = l.inic;
    const QString nodo = TextoNodoLector(l.tipo);
    if (l.ptr - l.inic > 0) {
        if (!fromDepot)
            vista_->mostrarDatosLector(l);
        progreso(0, l.lecturas, true);
        l.orden = 1;
        if (l.continuo)
            log(QStringLiteral("El lector está en modo continuo."));
        logPunteros();
        while (pos < l.ptr && serie_out.estado == 0) {
            const int bloque = qMin(l.ptr - pos, 248);
            log(QString(20, QLatin1Char('-')));
            log(QStringLiteral("Leyendo ") + QString::number(bloque) + QStringLiteral(" bytes en posic. ") + QString::number(pos));
            const QByteArray datos = ficheros_Bloque(memoria, pos, bloque);
            const auto* d = reinterpret_cast<const quint8*>(datos.constData());
            for (int x = 0; x + 8 <= bloque; x += 8) {
                if (tratarRegistroRegistrado(d + x, 8, QStringLiteral("X: ") + QString::number(x)))
                    ++buenos;
            }
            progreso(l.orden, maximo_);
            estado(TextoProgreso(false, l.continuo, QStringLiteral("Lector"), l.numero, porcentaje()));
            eventos();
            if (fromDepot)
                EnviarComandoE();
            pos += bloque;
        }
    }
    logFinRecorrido(pos, buenos);
    return recorridoCompleto(pos, false, nodo) && buenos == l.lecturas && l.chk == 0;
}

bool MotorCaptura::CapturarFicheroFichador(const QString& ruta, bool fromDepot)
{
    TLector& l = lector();
    std::optional<ficheros_Lector> abierto;
    TRom rom{};
    if (!ficheros_Abrir(ruta, abierto, rom))
        return false;
    ficheros_Lector& f = *abierto;
    if (!ComprobarROM(rom) && !preguntarRomErronea(rom))
        return false;
    // Here a byte that cannot be read ends the file with an error.
    auto memoria = [&](int a) {
        quint8 b = 0;
        if (!f.en(8 + a, b))
            throw ficheros_ErrorLectura("Lectura más allá del final del fichero.");
        return b;
    };
    if (!ficheros_Identificar(ctx(), ficheros_Cabecera(memoria)))
        return false;
    nlector = l.numero;
    l.longreg = 9;   // images of the clocks hold 9-byte records
    int pos = l.inic;
    const QString nodo = TextoNodoLector(l.tipo);
    if (l.ptr - l.inic > 0) {
        progreso(0, l.lecturas, true);
        if (!fromDepot)
            vista_->mostrarDatosLector(l);
        l.orden = 1;
        while (pos < l.ptr && serie_out.estado == 0) {
            const int bloque = qMin(l.ptr - pos, 252);
            const QByteArray datos = ficheros_Bloque(memoria, pos, bloque);
            const auto* d = reinterpret_cast<const quint8*>(datos.constData());
            for (int x = 0; x + 9 <= bloque; x += 9) {
                TratarRegistro(ctx(), d + x, 9);
                pasoProgreso();
                estado(TextoProgreso(false, l.continuo, QStringLiteral("Lector"), l.numero, porcentaje()));
                if (l.orden % 20 == 0)
                    eventos();
                if (fromDepot && l.orden % 50 == 0)
                    EnviarComandoE();
            }
            pos += bloque;
        }
    }
    return recorridoCompleto(pos, false, nodo) && l.chk == 0;
}

bool MotorCaptura::CapturarFicheroTM(const QString& ruta)
{
    TLector& l = lector();
    const QByteArray contenido = ficheros_Contenido(ruta);
    if (contenido.size() < 8)
        throw ficheros_ErrorLectura("Lectura más allá del final del fichero.");
    const qint64 imagen = contenido.size() - 8;
    // The image buffer holds one reader's memory; a longer file is no image
    // of a reader and is not read past the buffer.
    if (imagen > kMaximoImagenTM) {
        MostrarMensaje(QStringLiteral("El fichero \"%1\" no es una imagen válida de la memoria de un lector:\rocupa %2 bytes y la "
                                      "memoria de un lector ocupa como máximo %3.")
                           .arg(QFileInfo(ruta).fileName())
                           .arg(imagen)
                           .arg(kMaximoImagenTM),
                       1, 0);
        return false;
    }
    const auto* b = reinterpret_cast<const quint8*>(contenido.constData());
    const TRom rom = ficheros_Rom(b);
    buffer_memoria.fill(0);
    for (qint64 i = 0; i < imagen; ++i)
        buffer_memoria[static_cast<std::size_t>(i)] = b[8 + i];
    if (imagen <= 0)
        return false;
    LimpiarRoms();
    switch (rom[0]) {
    case 0x0C: tabla_roms.ds1996[0] = rom; break;
    case 0x24: tabla_roms.ds1904 = rom; break;
    default: tabla_roms.ds1994 = rom; break;
    }
    total_tm = (buffer_memoria[3] & 0x04) ? 3 : 2;
    IdentificarModeloTM(ctx());
    nlector = l.numero;
    if (l.tipo.isEmpty())
        return false;
    vista_->mostrarDatosLector(l);
    switch (l.tipo.at(0).unicode()) {
    case 'N': return CapturarKorNova(false);
    case 'R': return CapturarKorPico(false);
    case 'S': return CapturarKorMiniPlus(false, false);
    default: return false;
    }
}
