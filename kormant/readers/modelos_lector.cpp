/*
 * Works out which reader model is connected and fills a TLector from the header it delivers,
 * either over the serial link or from touch memory. DecodificarCabeceraSerie turns serial header
 * bytes into fields; IdentificarModeloSerie feeds it the answer held in serie_in, then shows the
 * unknown-type message, refreshes the reader data and records a battery note. IdentificarModeloTM
 * does the same work on buffer_memoria, so the image, tabla_roms and total_tm must be filled
 * before it runs. IdentificarLector is a shorter probe that needs no such preparation: it searches
 * the 1-Wire devices itself and asks over the serial link when that yields no memory chip.
 */
#include "kormant/readers/modelos_lector.h"

#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/contexto_captura.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/opciones_lectores.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <cfenv>
#include <cmath>

namespace {

// A header read from a device: addresses past what was read give 0.
class CabeceraLeida {
public:
    // A negative count, which a failed or empty answer can produce, becomes 0, so every address
    // then reads as 0. The bytes are not copied: the buffer must outlive this object.
    CabeceraLeida(const quint8* datos, int n) : d_(datos), n_(n > 0 ? n : 0) {}
    quint8 b(int a) const { return (a >= 0 && a < n_) ? d_[a] : 0; }
    bool bit(int a, int i) const { return (b(a) >> i) & 1; }
    // Low byte first: bytes 0x34, 0x12 give 0x1234 = 4660. The result is between 0 and 65535.
    int w(int a) const { return b(a) | (b(a + 1) << 8); }
    qint32 dw(int a) const
    {
        // Each byte is widened to quint32 before the shift so that the top byte cannot overflow a
        // signed int. A counter with its highest bit set comes out negative.
        return static_cast<qint32>(quint32(b(a)) | (quint32(b(a + 1)) << 8) | (quint32(b(a + 2)) << 16)
                                   | (quint32(b(a + 3)) << 24));
    }
    // The second argument selects the mask, not an address: the serial at addresses 6 to 9 uses
    // masks 0 to 3, just as the type letters start at mask 0.
    QChar letra(int a, int mascara) const { return QChar(static_cast<ushort>(b(a) ^ MascaraCabecera(mascara))); }
    // Text of n characters, one per byte.
    QString texto(int a, int n) const
    {
        QString t;
        for (int i = 0; i < n; ++i)
            t.append(QChar(static_cast<ushort>(b(a + i))));
        return t;
    }

private:
    const quint8* d_;
    int n_;
};

// A text field of a header, trimmed of blanks and control characters at both ends.
QString modeloTexto(const QString& t)
{
    // The limit 0x20 also removes NUL characters, so a field lying past the received bytes, which
    // reads as zeros, ends up as an empty text.
    QString r = t;
    while (!r.isEmpty() && r.back().unicode() <= 0x20)
        r.chop(1);
    while (!r.isEmpty() && r.front().unicode() <= 0x20)
        r.remove(0, 1);
    return r;
}

// Round half to even, like the reader programs of old.
int redondearPar(double v)
{
    // The rounding mode belongs to the thread's floating-point state, so it is saved and put back.
    // Ties go to the even neighbour: 100.5 gives 100 and 101.5 gives 102.
    const int modo = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(modo);
    return static_cast<int>(r);
}

// The ROM whose keystream unmasks the header in the memory image. The DS1994 has priority; without
// one, the first DS1996 holds the header. The result is empty when neither was found.
TRom romMemoriaTM()
{
    return !RomVacia(tabla_roms.ds1994) ? tabla_roms.ds1994 : tabla_roms.ds1996[0];
}

void avisarTipoDesconocido(const QString& tipo, const OpcionesLectores& opciones)
{
    if (!opciones.recuperando)
        MostrarMensaje(TextoTipoDesconocido(tipo), 1, 0);
}

void anotarBateria(ContextoCaptura& ctx)
{
    ctx.AnotarErrorLector(ctx.lector.numero, ctx.lector.nombre, QLatin1Char('P'));
}
}  // namespace

QString TextoTipoDesconocido(const QString& tipo)
{
    // The two-argument form of arg() replaces both markers in one pass, so a "%2" that happens to
    // occur in the letters read from a device is not replaced.
    return QStringLiteral("Tipo de lector desconocido: \"%1\".\r\rAsegúrese de que está utilizando la última versión "
                          "disponible del programa.\rVersión actual: %2.")
        .arg(tipo, version_programa);
}

bool ComprobarROM(const TRom& rom)
{
    // Running the CRC over all eight bytes, the stored CRC included, leaves 0 for an intact ROM.
    // An all-zero ROM also gives 0, and it is the family test that rejects it.
    quint8 crc = 0;
    for (quint16 v : rom)
        crc = ActualizarCRC8(crc, static_cast<quint8>(v & 0xFF));
    const quint16 familia = rom[0] & 0xFF;
    return crc == 0 && (familia == 0x04 || familia == 0x0C || familia == 0x24);
}

// Fills l from a serial header and returns false for an unknown type, with l.tipo emptied and
// tipoLeido still set for the message. Fields that a model's branch does not assign keep the value
// they had on entry.
bool DecodificarCabeceraSerie(const quint8* datos, int n, const OpcionesLectores& op, TLector& l, QString& tipoLeido,
                              bool& bateriaBaja)
{
    const CabeceraLeida c(datos, n);
    bateriaBaja = false;
    QString tipo = QString(c.letra(0, 0)) + c.letra(1, 1);
    // These families are known by three letters. With any third letter other than N the type is
    // missing from the list below and is refused.
    if (tipo == QLatin1String("C5") || tipo == QLatin1String("R5") || tipo == QLatin1String("B5"))
        tipo += c.letra(2, 2);
    tipoLeido = tipo;
    static const QStringList conocidos = {"V5", "NP", "NG", "U5", "C5N", "R5N", "B5N"};
    if (!conocidos.contains(tipo)) {
        l.tipo.clear();
        return false;
    }
    l.tipo = tipo;
    l.flag = c.b(3);
    l.modo = c.b(2);
    l.version = c.b(4);
    // Very old readers leave INIC at 0: their header is 50 bytes long.
    const int inic = c.b(5) == 0 ? 50 : c.b(5);
    const bool recuperacion = op.recuperando;
    const QChar primera = tipo.at(0);
    // Addresses 10 and 12 change meaning with the model: V and N keep the end address at 10 and
    // the reader number at 12, U the record count at 10 and the end address at 12, C the count at
    // 10 and the number at 12.
    if (primera == QLatin1Char('V')) {
        l.tipolector = c.bit(3, 3) ? QStringLiteral("Kor.Orva M2M")
                                   : (c.bit(3, 2) ? QStringLiteral("Kor.Orva BT") : QStringLiteral("Kor.Orva"));
        l.TotalMemoria = 32768;
        l.numero = c.w(12);
        l.inic = inic;
        l.ptr = c.w(10);
        // Generic points make each record 12 bytes long instead of 8, so this must be settled
        // before the count is computed.
        l.puntos_gen = l.version >= 71 && c.bit(2, 3);
        l.longreg = l.puntos_gen ? 12 : 8;
        l.continuo = c.bit(2, 0);
        // In these cases the whole memory counts as records, whatever end address the header
        // gives. With a 50-byte header and 8-byte records that is (32768 - 50) / 8 = 4089, the
        // incomplete last slot being dropped.
        if ((l.continuo && c.bit(3, 1)) || op.CheckBox_recuperar_orva || recuperacion)
            l.ptr = l.TotalMemoria;
        l.lecturas = (l.ptr - l.inic) / l.longreg;
        l.contador_abs = c.dw(44);
        l.tel_datos1 = modeloTexto(c.texto(14, 15));
        l.tel_datos2 = modeloTexto(c.texto(29, 15));
        l.bt = c.bit(3, 2);
        l.gsm = l.version >= 60 && c.bit(3, 3);
        if (l.gsm) {
            // The two layouts place the identifiers differently, but both end at address 129: 107
            // + 23 and 111 + 19 are each 130.
            if (l.version >= 66) {
                l.imei = modeloTexto(c.texto(92, 15));
                l.iccid = modeloTexto(c.texto(107, 23));
            } else {
                l.imei = modeloTexto(c.texto(96, 15));
                l.iccid = modeloTexto(c.texto(111, 19));
            }
            l.cobertura = CoberturaPorcentaje(c.b(61));
            // A zero leaves the battery value already in l unchanged.
            if (c.b(56) != 0)
                l.bateria = c.b(56);
        }
    } else if (primera == QLatin1Char('N')) {
        const bool huella = c.bit(3, 6);
        if (tipo == QLatin1String("NG"))
            l.tipolector = huella ? QStringLiteral("Kor.Fichador BIO") : QStringLiteral("Kor.Fichador GSM");
        else
            l.tipolector = huella ? QStringLiteral("Kor.Fichador BIO") : QStringLiteral("Kor.Fichador M2M");
        l.TotalMemoria = 32768;
        l.inic = inic;
        l.ptr = c.w(10);
        l.continuo = c.bit(2, 0);
        if ((l.continuo && c.bit(3, 1)) || op.CheckBox_recuperar_fichgsm || recuperacion)
            l.ptr = l.TotalMemoria;
        l.longreg = (tipo == QLatin1String("NP") && l.version >= 50) ? 12 : 9;
        l.lecturas = (l.ptr - l.inic) / l.longreg;
        l.numero = c.w(12);
        l.contador_abs = c.dw(44);
        // The offset is stored as sign and magnitude, not two's complement: the low seven bits are
        // hours and bit 7 makes them negative, so 0x82 means -2.
        l.utc_desp = static_cast<qint16>(c.b(48) & 0x7F);
        if (c.bit(48, 7))
            l.utc_desp = static_cast<qint16>(-l.utc_desp);
        l.utc_auto = c.bit(2, 1);
        l.utc_man = c.bit(2, 2);
        l.gsm = tipo == QLatin1String("NP") && l.version >= 40 && c.bit(3, 3);
        if (l.gsm) {
            if (huella)
                l.tipolector = QStringLiteral("Kor.Fichador BIO M2M");
            l.iccid = modeloTexto(c.texto(118, 23));
            l.imei = modeloTexto(c.texto(103, 15));
            l.cobertura = CoberturaPorcentaje(c.b(49));
            l.maxto = c.w(55);
            l.tel_datos1 = modeloTexto(c.texto(14, 15));
            l.tel_datos2 = modeloTexto(c.texto(29, 15));
        }
    } else if (primera == QLatin1Char('U')) {
        l.tipolector = QStringLiteral("Kor.Depot");
        l.TotalMemoria = 32768;
        if (c.bit(3, 1)) {
            l.tipolector += QStringLiteral(" 64K");
            l.TotalMemoria = 65536;
        }
        l.ptr = c.w(12);
        l.lecturas = c.w(10);
        l.inic = inic;
        // Firmware below 4.2 gives no number in the header. The 0 makes IdentificarModeloSerie
        // skip the update of the reader data.
        l.numero = l.version >= 42 ? c.w(44) : 0;
        bateriaBaja = c.bit(3, 0);
        if (l.version >= 30) {
            l.tel_datos1 = modeloTexto(c.texto(14, 15));
            l.tel_datos2 = modeloTexto(c.texto(29, 15));
        }
        // The count comes from the header in normal use, so here it has to be recomputed with the
        // end address. With a 50-byte header the 64K model gives (65536 - 50) / 8 = 8185 records.
        if (op.CheckBox_recuperar_depot || recuperacion) {
            l.ptr = l.TotalMemoria;
            l.lecturas = (l.ptr - l.inic) / 8;
        }
    } else if (primera == QLatin1Char('C')) {
        l.tipolector = QStringLiteral("Kor.D-Max");
        l.lecturas = c.w(10);
        l.numero = c.w(12);
        // The records are requested as one block, or none when the reader is empty. For 100
        // records, len and longi are 600, and with a 50-byte header ptr is 650.
        l.len = l.lecturas * 6;
        l.tra = l.len > 0 ? 1 : 0;
        l.inic = inic;
        l.longi = l.len;
        l.ptr = l.inic + l.lecturas * 6;
        l.longreg = 6;
        bateriaBaja = c.bit(3, 0);
    } else if (primera == QLatin1Char('B')) {
        l.tipolector = QStringLiteral("Kor.Depot");
        l.lecturas = c.w(10);
        l.len = l.lecturas * 8;
        l.tra = l.lecturas > 0 ? 1 : 0;
        l.inic = inic;
        l.longi = l.len;
        l.longreg = 8;
        bateriaBaja = c.bit(3, 0);
        l.TotalMemoria = 32768;
        if (op.CheckBox_recuperar_depot || recuperacion) {
            l.ptr = l.TotalMemoria;
            l.lecturas = (l.ptr - l.inic) / 8;
        }
    }
    // 'R' ("R5N"): nothing more over the serial link.
    if (l.lecturas < 0)
        l.lecturas = 0;
    l.nserie = QString(c.letra(6, 0)) + c.letra(7, 1) + c.letra(8, 2) + c.letra(9, 3);
    return true;
}

// Needs the header answer still in serie_in. Returns true when the model is known, even if a later
// step throws.
bool IdentificarModeloSerie(ContextoCaptura& ctx)
{
    try {
        // Header bytes received: the payload behind the answer letter.
        const int recibidos = std::min(serie_in.longi, serie_in.cnt) - 1;
        QString tipo;
        bool bateria = false;
        if (!DecodificarCabeceraSerie(serie_in.info + 1, std::min(recibidos, 255), opciones_lectores, ctx.lector, tipo,
                                      bateria)) {
            avisarTipoDesconocido(tipo, opciones_lectores);
            return false;
        }
        // The reader data are refreshed only for a usable number, after the decoder has set it.
        if (ctx.lector.numero > 0)
            ctx.ActualizarDatosLector();
        if (bateria)
            anotarBateria(ctx);
        return true;
    } catch (...) {
        // The type is set early in decoding, so an exception in the later steps still counts as
        // identified as long as a type is present.
        return !ctx.lector.tipo.isEmpty();
    }
}

bool IdentificarModeloTM(ContextoCaptura& ctx)
{
    try {
        TLector& l = ctx.lector;
        BufferMemoria& m = buffer_memoria;
        const TRom rom = romMemoriaTM();
        auto b = [&](int a) { return static_cast<int>(m[a] & 0xFF); };
        // Unmasks in place, here and for the serial further down, so running this twice on one
        // image would apply the keystream twice. The other header cells are used as they stand in
        // the image.
        DesenmascararBuffer(m, 0, 2, rom);
        QString tipo = QString(QChar(static_cast<ushort>(b(0)))) + QChar(static_cast<ushort>(b(1)));
        l.version = b(4);
        l.tm = 0;
        l.chk = 0;
        static const QStringList conocidos = {"N5", "NF", "R5", "S5"};
        if (!conocidos.contains(tipo)) {
            l.tipo.clear();
            avisarTipoDesconocido(tipo, opciones_lectores);
            return false;
        }
        l.flag = static_cast<quint8>(b(3));
        const bool recuperacion = opciones_lectores.recuperando;
        if (tipo == QLatin1String("NF") || tipo == QLatin1String("N5")) {
            if (tipo == QLatin1String("NF")) {
                l.tipo = tipo;
                l.tipolector = (l.flag & 0x04) ? QStringLiteral("Kor.Fichador Nova") : QStringLiteral("Kor.Fichador Mini");
            } else {
                l.tipo = QStringLiteral("N5N");
                // These models share the letters N5 and are told apart by how many devices the
                // last search found. Any other count leaves the model name empty.
                switch (total_tm) {
                case 2: l.tipolector = QStringLiteral("Kor.Mini"); break;
                case 3: l.tipolector = QStringLiteral("Kor.Nova"); break;
                case 4: l.tipolector = QStringLiteral("Kor.Nexa"); break;
                default: l.tipolector.clear(); break;
                }
            }
            l.numero = b(12) | (b(13) << 8);
            l.inic = b(16);
            // Byte 11 is shared: its top two bits are the memory layout and its low six the high
            // part of the end address. Bytes 0x20, 0x41 give layout 1 and address 32 + 256 = 288.
            l.tm = static_cast<quint8>(b(11) >> 6);
            l.ptr = b(10) + (b(11) & 0x3F) * 256;
            if (opciones_lectores.CheckBox_recuperar_nova || recuperacion) {
                // The count is written into the image itself, and the line that computes lecturas
                // reads it back from there, so this must come first. The result is 255 records, or
                // 255 + 10 * 256 = 2815 with a DS1996.
                m[14] = 255;
                m[15] = 0;
                l.tm = 0;
                l.ptr = 512;
                if (!RomVacia(tabla_roms.ds1996[0])) {
                    m[15] = 10;
                    l.tm = 1;
                    l.ptr = 8192;
                }
            }
            l.lecturas = b(14) | (b(15) << 8);
        } else if (tipo == QLatin1String("S5")) {
            l.tipo = tipo;
            l.tipolector = QStringLiteral("Kor.Mini+");
            l.numero = b(12) | (b(13) << 8);
            l.lecturas = b(14) | (b(15) << 8);
            l.inic = b(16);
            l.ptr = b(10) | (b(11) << 8);
            l.TotalMemoria = 8192;
            l.tm = 1;
            l.modo = static_cast<quint8>(b(2));
            l.longreg = 7;
            if (opciones_lectores.CheckBox_recuperar_miniplus || recuperacion) {
                l.ptr = 8192;
                // Whole 7-byte records only: a 32-byte header would give 8160 / 7 = 1165.
                l.lecturas = (8192 - l.inic) / 7;
            }
        } else {
            l.tipo = QStringLiteral("R5N");
            l.tipolector = QStringLiteral("Kor.Pico");
            // Count and number are single bytes here, so neither exceeds 255. Records start at 12,
            // so ten of them end at 12 + 50 = 62.
            l.lecturas = b(10);
            l.numero = b(11);
            l.inic = 12;
            l.ptr = 12 + l.lecturas * 5;
            l.longreg = 5;
        }
        // The four serial cells must be unmasked before the text is taken from them.
        DesenmascararBuffer(m, 6, 4, rom);
        l.nserie = TextoBuffer(m.data() + 6, 4);
        if (l.numero > 0)
            ctx.ActualizarDatosLector();
        if (l.flag & 0x01)
            anotarBateria(ctx);
        return true;
    } catch (...) {
        return !ctx.lector.tipo.isEmpty();
    }
}

// Returns the reader number, or -1 when no port is set, a read fails or an exception occurs. A
// serial reader that answers without a number known here gives 0, so 0 does not mean failure.
int IdentificarLector(TLector& l)
{
    int resultado = -1;
    l.nserie.clear();
    l.tipo.clear();
    l.numero = 0;
    l.version = 0;
    l.bt = false;
    l.gsm = false;
    if (instalacion.PortNum <= 0)
        return resultado;
    try {
        BuscarRoms();
        // A clock chip next to a DS1996 marks a reader without a DS1994, so the DS1996 takes its
        // place. The change stays in tabla_roms until the table is next filled, so later users see
        // the same memory ROM.
        if (RomVacia(tabla_roms.ds1994) && !RomVacia(tabla_roms.ds1904) && !RomVacia(tabla_roms.ds1996[0]))
            tabla_roms.ds1994 = tabla_roms.ds1996[0];
        if (!RomVacia(tabla_roms.ds1994)) {
            // A separate buffer keeps the image in buffer_memoria untouched. It is static because
            // 8705 two-byte cells are about 17 KB, which also means that calls must not overlap.
            static BufferMemoria local;
            if (!TMReadRAM(tabla_roms.ds1994, local, 0, false, false, 20))
                return -1;
            DesenmascararBuffer(local, 0, 2, tabla_roms.ds1994);
            DesenmascararBuffer(local, 6, 4, tabla_roms.ds1994);
            l.tipo = TextoBuffer(local.data(), 2);
            l.version = local[4] & 0xFF;
            l.numero = (local[12] & 0xFF) + (local[13] & 0xFF) * 256;
            l.nserie = TextoBuffer(local.data() + 6, 4);
            resultado = l.numero;
            return resultado;
        }
        LeerROM();
        if (!LeerPaqueteDatos(0, 48, false))
            return resultado;
        const int recibidos = std::min(serie_in.longi, serie_in.cnt) - 1;
        const CabeceraLeida c(serie_in.info + 1, std::min(recibidos, 255));
        // Two letters only, unlike the full decoder, so a "C5N" reader is reported here as "C5".
        // Types not handled below keep an empty serial and number 0.
        l.tipo = QString(c.letra(0, 0)) + c.letra(1, 1);
        auto comunes = [&] {
            l.nserie = QString(c.letra(6, 0)) + c.letra(7, 1) + c.letra(8, 2) + c.letra(9, 3);
            l.version = c.b(4);
            l.modo = c.b(2);
            l.flag = c.b(3);
            l.inic = c.b(5);
        };
        if (l.tipo == QLatin1String("V5")) {
            comunes();
            l.numero = c.w(12);
            l.ptr = c.w(10);
            // A remainder is rounded rather than cut off, and an end address below the header
            // length gives 0.
            l.lecturas = std::max(0, redondearPar((l.ptr - l.inic) / 8.0));
            l.continuo = c.bit(2, 0);
        } else if (l.tipo == QLatin1String("U5")) {
            comunes();
        } else if (l.tipo == QLatin1String("NG") || l.tipo == QLatin1String("NP")) {
            comunes();
            l.numero = c.w(12);
        }
        // The type is tested before the flags because for an unhandled type l.flag has not been
        // refreshed and may come from an earlier reader.
        l.bt = l.tipo == QLatin1String("V5") && (l.flag & 0x04);
        l.gsm = (l.tipo == QLatin1String("V5") && l.version >= 60 && (l.flag & 0x08))
            || (l.tipo == QLatin1String("NP") && l.version >= 40 && (l.flag & 0x08));
        resultado = l.numero;
    } catch (...) {
    }
    return resultado;
}
