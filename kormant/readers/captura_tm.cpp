// Capture of touch-memory readers: the memory image read through the touch
// interface (or taken from an image file), its header, the reader clock, and
// the walks of the three record layouts.
#include "kormant/readers/captura.h"

#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/modelos_lector.h"
#include "kormant/readers/opciones_lectores.h"
#include "kormant/readers/registros_lector.h"
#include "kormant/core/ajustes_config.h"
#include "shared/codec_lectores.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QByteArray>

namespace {
// The comparison read of readers with a relay ("Check_rele").
BufferMemoria capturatm_comparacion{};

// The image as bytes, with a margin of zeros so that a record at the very end
// of the image never reads outside it.
QByteArray capturatm_Bytes()
{
    QByteArray b(kCeldasImagen + 16, char(0));
    // Only the low byte of each cell is kept. The result is a snapshot: later changes to
    // buffer_memoria do not reach a walk that already holds its copy.
    for (int i = 0; i < kCeldasImagen; ++i)
        b[i] = static_cast<char>(buffer_memoria[i] & 0xFF);
    return b;
}

// The chip that holds the header and the records of layout 0.
TRom capturatm_RomMemoria()
{
    // With neither chip present this returns an empty ROM, so a caller about to read must test it
    // first.
    return !RomVacia(tabla_roms.ds1994) ? tabla_roms.ds1994 : tabla_roms.ds1996[0];
}

// Resets a global hook when the walk that set it ends.
class capturatm_Gancho {
public:
    // The destructor clears the hook on each early return of the capture, which matters because
    // the hook captures the engine. The previous hook is not saved, so two of these must not be
    // nested.
    explicit capturatm_Gancho(std::function<void()> f) { progreso_lectura_tm = std::move(f); }
    ~capturatm_Gancho() { progreso_lectura_tm = nullptr; }
};
}  // namespace

// A stopped capture gets no message, since the read did not fail because of the reader.
void MotorCaptura::errorLecturaTM()
{
    if (serie_out.estado != kEstadoDetenido)
        MostrarMensaje(QStringLiteral("Se ha producido un error al capturar el lector.\rEs posible que haya pulsado mientras "
                                      "capturaba.\rInténtelo de nuevo sin pulsar el lector."),
                       3, 0);
}

// Copies n bytes from chip address direccion into buffer_memoria, starting at cell indice. With
// comparar, the same range is read again into a second buffer and compared. A failed read or a
// nonzero exchange state gives false; a difference only warns.
bool MotorCaptura::leerMemoriaTM(const TRom& rom, int direccion, int indice, int n, bool comparar)
{
    if (!ReadRam(rom, buffer_memoria, direccion, true, false, indice, n)) {
        errorLecturaTM();
        return false;
    }
    // The progress hook pumps events during the read, so a stop may arrive while the read itself
    // succeeds; the state is therefore tested after each one.
    if (serie_out.estado != 0)
        return false;
    if (!comparar)
        return true;
    if (!ReadRam(rom, capturatm_comparacion, direccion, true, false, indice, n)) {
        errorLecturaTM();
        return false;
    }
    if (serie_out.estado != 0)
        return false;
    for (int i = indice; i < indice + n; ++i) {
        if ((buffer_memoria[i] & 0xFF) != (capturatm_comparacion[i] & 0xFF)) {
            // The two reads differ: the capture goes on with the first one.
            errorLecturaTM();
            // Leaving at the first difference keeps it to one message, however many cells differ.
            break;
        }
    }
    return true;
}

// Reads the reader clock and sets it when it is too far off. A failure here does not stop the
// capture; the view is updated in either case.
void MotorCaptura::sincronizarRelojTM()
{
    TLector& l = lector();
    const TAjustesConfig& c = Configuracion();
    l.fechahoracaptura = Ahora();
    QDateTime reloj;
    if (LeerRelojTM(reloj)) {
        l.fechahora = reloj;
        if (c.check_sincro_lector && minutosEntre(reloj, l.fechahoracaptura) > c.diferencia_sincro) {
            // The time is taken again just before writing, so the time spent reading the clock
            // does not go into the new setting. After a successful write fechahora holds the time
            // written and fechahoracaptura the old clock reading.
            const QDateTime ahora = Ahora();
            if (EscribirRelojTM(ahora)) {
                l.sincronizado = true;
                l.fechahoracaptura = reloj;
                l.fechahora = ahora;
            }
        }
    }
    vista_->mostrarRelojLector(l);
}

// Reads 30 header bytes first, because the model, the end pointer and the number of readings
// decide how much of which chip is read next. The whole image is in buffer_memoria before a walk
// starts, so the walks need no further memory reads.
bool MotorCaptura::CapturarLectorTM()
{
    TLector& l = lector();
    const TAjustesConfig& c = Configuracion();
    progreso(0, maximo_, true);
    // Cells that this capture does not read must be zero and not hold data of an earlier reader.
    buffer_memoria.fill(0);
    capturatm_comparacion.fill(0);
    // Every byte read steps the bar; every tenth position the label follows.
    capturatm_Gancho gancho([this] {
        pasoProgreso();
        if (posicion_ % 10 == 0) {
            estado(QStringLiteral("Capturando información ...") + QStringLiteral("\r\n") + TextoNodoLector(lector().tipo)
                   + QStringLiteral(" ") + QString::number(nlector) + QStringLiteral(" (") + QString::number(porcentaje())
                   + QStringLiteral("%)"));
            eventos();
        }
    });

    const TRom cabecera = capturatm_RomMemoria();
    if (!RomVacia(cabecera) && !TMReadRAM(cabecera, buffer_memoria, 0, false, false, 30))
        return false;
    IdentificarModeloTM(ctx());
    nlector = l.numero;
    if (l.tipo.isEmpty())
        return false;
    vista_->mostrarDatosLector(l);
    sincronizarRelojTM();

    // The end pointer serves as a read length below, so it must fit the chip: 512 bytes when tm is
    // 0, 8192 when it is 1. With tm 0, a pointer of 600 is counted as an error of letter C and
    // ends the capture.
    if ((l.tm == 0 && l.ptr > 512) || (l.tm == 1 && l.ptr > 8192)) {
        AnotarErrorLector(l.numero, l.nombre, QLatin1Char('C'));
        return false;
    }
    if (l.lecturas <= 0) {
        sinInformacion();
        return true;
    }
    const bool hay1994 = !RomVacia(tabla_roms.ds1994);
    // The bar counts bytes to read. With tm 1, a pointer of 1000 and a DS1994 present, that is
    // 1512, and 3024 when Check_rele makes each range be read twice.
    int maximo = l.ptr + ((l.tm == 1 && hay1994) ? 512 : 0);
    if (c.Check_rele)
        maximo *= 2;
    progreso(0, maximo, true);

    if (hay1994) {
        // With tm 1 the DS1994 is read whole into cells 0 to 511 and the DS1996 follows from cell
        // 512; without a DS1994 the DS1996 starts at cell 0.
        const int n = l.tm == 1 ? 512 : l.ptr;
        if (!leerMemoriaTM(tabla_roms.ds1994, 0, 0, n, c.Check_rele))
            return false;
    }
    if (serie_out.estado != 0)
        return false;
    if (!RomVacia(tabla_roms.ds1996[0]) && l.tm == 1) {
        if (!leerMemoriaTM(tabla_roms.ds1996[0], 0, hay1994 ? 512 : 0, l.ptr, c.Check_rele))
            return false;
    }
    if (serie_out.estado != 0)
        return false;
    switch (l.tipo.isEmpty() ? QChar().unicode() : l.tipo.at(0).unicode()) {
    case 'N': return CapturarKorNova(false);
    case 'R': return CapturarKorPico(false);
    case 'S': return CapturarKorMiniPlus(false);
    default: return false;
    }
}

// Walks compressed records: the first takes six bytes and the later ones have a length found by
// the decoder. The same decoder object takes them in memory order. An invalid record ends the
// capture with an error of letter F, unless a recovery option allows searching for the next one.
bool MotorCaptura::CapturarKorNova(bool fromDepot)
{
    TLector& l = lector();
    const QByteArray imagen = capturatm_Bytes();
    const auto* m = reinterpret_cast<const quint8*>(imagen.constData());
    const int tamano = kCeldasImagen;
    const bool saltarInvalidos = opciones_lectores.CheckBox_recuperar_nova || (fromDepot && opciones_lectores.CheckBox_recuperar_depot);
    const bool recuperar = saltarInvalidos || recuperando;
    progreso(0, l.lecturas, true);
    int pos = l.inic;
    // The pointer counts within the last chip, so the cells before that chip are added: a pointer
    // of 1000 gives 1512 with tm 1 and 9704 with tm 2.
    const int fin = l.tm > 0 ? l.ptr + 512 + (l.tm - 1) * 8192 : l.ptr;
    l.orden = 1;
    int parte = 0;
    DecodificadorComprimido decodificador;
    auto etiqueta = [&](int pct) {
        estado(TextoProgreso(recuperar, false, QStringLiteral("Lector"), l.numero, pct));
    };
    while (pos <= fin && l.orden <= l.lecturas && serie_out.estado == 0) {
        ctx().lectura = TLectura{};
        ResultadoRegistro r = ResultadoRegistro::Incompleto;
        int longitud = 0;
        if (pos < 0 || pos >= tamano)
            break;
        if (l.orden == 1) {
            r = decodificador.primero(m + pos, tamano - pos, ctx().lectura, longitud);
            pos += 6;
        } else {
            // A byte of 0xFF where a record should start sends the walk to the next chip area:
            // cell 512 when parte is 0, cell 8704 when it is 1. The jump is made only if the
            // target is not past the end.
            if (l.tm > 0 && m[pos] == 0xFF) {
                if (parte * 8192 + 512 <= fin)
                    pos = parte * 8192 + 512;
                ++parte;
                if (pos >= tamano)
                    break;
            }
            r = decodificador.siguiente(m + pos, tamano - pos, ctx().lectura, longitud);
            if (r == ResultadoRegistro::Invalido) {
                if (saltarInvalidos) {
                    // Recovery moves on one byte and tries again, since the length of an invalid
                    // record cannot be relied on; the order number does not change.
                    ++pos;
                    continue;
                }
                AnotarErrorLector(l.numero, l.nombre, QLatin1Char('F'));
                pasoProgreso();
                return false;
            }
            if (r == ResultadoRegistro::Incompleto)
                break;
            pos += longitud;
        }
        // GuardarLectura advances the order itself. Other results must do it here, as the loop is
        // bounded by the order as well as by the position.
        if (r == ResultadoRegistro::Aceptado)
            ctx().GuardarLectura();
        else
            ++l.orden;
        if (fromDepot && l.orden % 50 == 0)
            EnviarComandoE();
        pasoProgreso();
        if (l.orden % 10 == 0) {
            etiqueta(porcentaje());
            eventos();
        }
    }
    // Running out of announced readings is not enough: the position must also have reached the
    // end.
    if (pos >= fin && serie_out.estado == 0) {
        progreso(maximo_, maximo_);
        etiqueta(100);
        return true;
    }
    return false;
}

// Walks 7-byte records, six of data and one of checksum. Success needs a complete walk, as many
// good records as announced and no checksum failure.
bool MotorCaptura::CapturarKorMiniPlus(bool fromDepot, bool comprobarRom)
{
    TLector& l = lector();
    const QByteArray imagen = capturatm_Bytes();
    const auto* m = reinterpret_cast<const quint8*>(imagen.constData());
    const bool recuperar = opciones_lectores.CheckBox_recuperar_miniplus || recuperando;
    const QString nodo = TextoNodoLector(l.tipo);
    progreso(0, l.lecturas, true);
    l.orden = 1;
    log(QStringLiteral("Iniciando captura de Kor.Mini+ con ") + QString::number(l.lecturas) + QStringLiteral(" capturas."));
    if (!fromDepot && comprobarRom && !comprobarRomRegistrada(tabla_roms.ds1904, true))
        return false;
    int buenos = 0;
    int pos = 0;
    // The limit is clipped to the image. A record starting in its last cell reads six bytes
    // beyond, which the zero margin of the copy covers.
    const int limite = qMin<int>(l.ptr, kCeldasImagen);
    if (l.ptr - l.inic > 0) {
        pos = l.inic;
        logPunteros();
        while (pos < limite && serie_out.estado == 0) {
            const quint8* r = m + pos;
            const quint8 calculado = ComplementoSuma(r, 6);
            ctx().lectura = TLectura{};
            if (calculado == r[6]) {
                log(QStringLiteral("X = ") + QString::number(pos) + QStringLiteral(" CHK OK: ") + QString::number(r[6]));
                if (DecodificarRegistro(l, r, 7, ctx().lectura) == ResultadoRegistro::Aceptado) {
                    ++buenos;
                    log(QStringLiteral("Guardando lectura Orden ") + QString::number(l.orden) + QStringLiteral(" Punto ")
                        + QString::number(ctx().lectura.punto) + QStringLiteral(" a las ")
                        + ctx().lectura.fechahoragmt.toString(QStringLiteral("dd/MM/yy HH:mm:ss")));
                    // The record already counts as good; a failed save is logged here, while
                    // GuardarLectura keeps its own count of unsaved readings.
                    if (!ctx().GuardarLectura())
                        log(QStringLiteral("Error procesando lectura: ") + QStringLiteral("Record not inserted or updated"));
                }
            } else {
                log(QStringLiteral("X = ") + QString::number(pos) + QStringLiteral(" Error CHK: Esperado: ") + QString::number(r[6])
                    + QStringLiteral(" Obtenido: ") + QString::number(calculado));
                AnotarErrorLector(l.numero, l.nombre, QLatin1Char('S'));
                ++l.chk;
                // The order advances so that the bad record keeps its number and the following
                // readings are not shifted.
                ++l.orden;
            }
            // Records have a fixed size, so the walk can go on in step after a bad checksum.
            pos += 7;
            progreso(l.orden, maximo_);
            estado(TextoProgreso(recuperar, l.continuo, nodo, l.numero, porcentaje()));
            eventos();
            if (fromDepot && buenos > 0 && buenos % 50 == 0)
                EnviarComandoE();
        }
    }
    logFinRecorrido(pos, buenos);
    return recorridoCompleto(pos, recuperar, nodo) && buenos == l.lecturas && l.chk == 0;
}

// Walks 5-byte records that are stored masked. Success depends on how many records were passed
// over, not on how many were accepted.
bool MotorCaptura::CapturarKorPico(bool fromDepot)
{
    TLector& l = lector();
    progreso(0, l.lecturas, true);
    l.orden = 1;
    // The length to unmask comes from the announced readings, 500 bytes for 100 of them, cut at
    // the end of the image. Unmasking changes buffer_memoria in place, so it must precede the copy
    // made by capturatm_Bytes.
    const int n = qMin(l.lecturas * 5, kCeldasImagen - l.inic);
    if (n > 0)
        DesenmascararBuffer(buffer_memoria, l.inic, n, capturatm_RomMemoria(), 5);
    const QByteArray imagen = capturatm_Bytes();
    const auto* m = reinterpret_cast<const quint8*>(imagen.constData());
    int pos = l.inic;
    int cuenta = 0;
    const int limite = qMin<int>(l.ptr, kCeldasImagen);
    while (pos < limite && serie_out.estado == 0) {
        if (TratarRegistro(ctx(), m + pos, 5) == ResultadoRegistro::Incompleto)
            break;
        pos += 5;
        ++cuenta;
        progreso(cuenta, maximo_);
        estado(TextoProgreso(recuperando, false, QStringLiteral("Lector"), l.numero, porcentaje()));
        if (l.orden % 50 == 0) {
            if (fromDepot)
                EnviarComandoE();
            eventos();
        }
    }
    if (cuenta >= l.lecturas) {
        estado(TextoProgreso(recuperando, false, QStringLiteral("Lector"), l.numero, 100));
        return true;
    }
    return false;
}
