/*
 * Talks to 1-Wire memory and clock chips through the TMEX driver: it finds them, reads and writes
 * their memory, sets and reads their clocks, and works out which point a chip stands for.
 * BuscarRoms fills tabla_roms, and the clock functions and LeerPunto then choose their chip from
 * that table, so the clock functions need an earlier search. Transfers share one session,
 * sesion_tm, opened on demand by tmPreparar and kept until TerminarSesionTM. The chip operations
 * report failure by returning false, and exceptions from their inner calls end there as well.
 */
#include "kormant/readers/interfaz_tm.h"

#include "kormant/readers/enlace_lector.h"
#include "platform/tmex.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCoreApplication>

#include <vector>

TablaRoms tabla_roms;
// Session handle of the driver; zero or less means that none is open.
qint32 sesion_tm = 0;
int total_tm = 0;
BufferMemoria buffer_memoria{};
// When set, it is called for each byte of a read made with progress, and takes the place of the
// event pumping in tmPasoProgreso.
std::function<void()> progreso_lectura_tm;

namespace {
// Search position that TMFirst, TMRom and TMNext carry between calls; one search has to use the
// same buffer throughout.
TMEstadoBusqueda estadoBusquedaTM;

constexpr quint8 kFamiliaDS1990 = 0x01;
constexpr quint8 kFamiliaDS1994 = 0x04;
constexpr quint8 kFamiliaDS1992 = 0x08;
constexpr quint8 kFamiliaDS1982 = 0x09;
constexpr quint8 kFamiliaDS1996 = 0x0C;
constexpr quint8 kFamiliaDS1904 = 0x24;
// 0x0203 is offset 3 of a 32-byte page, so the four clock bytes fit in that page and TMWriteRAM
// sends them in a single block.
constexpr int kDireccionRelojDS1994 = 0x0203;

// Opens the session when none is open and sets the interface up; every
// operation starts here.
bool tmPreparar()
{
    // An open session is reused; the port number matters only when a new one has to be started. A
    // failed start is stored as 0, so the next operation tries again.
    if (sesion_tm <= 0 && instalacion.PortNum > 0) {
        const qint32 s = TMExtendedStartSession(static_cast<qint16>(instalacion.PortNum), kTMPuertoSerieDS2480, nullptr);
        sesion_tm = s > 0 ? s : 0;
    }
    if (sesion_tm <= 0)
        return false;
    return TMSetup(sesion_tm) == 1;
}

// Sending and receiving are the same exchange: the result is the byte seen on the line, or a
// negative value on a driver error.
int tmTocar(quint8 b) { return TMTouchByte(sesion_tm, b); }

// Sends a byte; false on a driver error.
bool tmEnviar(quint8 b) { return tmTocar(b) >= 0; }

// Reads a byte (sends 0xFF); -1 on a driver error.
int tmLeer() { return tmTocar(0xFF); }

// Counts from 1. Without a callback, events are processed once every ten bytes, which keeps the
// window responsive during a long read.
void tmPasoProgreso(int i)
{
    if (progreso_lectura_tm)
        progreso_lectura_tm();
    else if (i % 10 == 0)
        QCoreApplication::processEvents();
}

// Reads n bytes from `direccion` into destino[0..n-1]. The DS1982 check
// failure gives the alert text given.
bool tmLeerMemoria(const TRom& rom, int direccion, quint16* destino, int n, bool progreso, const QString& alertaCrc)
{
    if (!tmPreparar())
        return false;
    if (!MatchRom(sesion_tm, rom))
        return false;
    quint8 crc = 0;
    // Read command followed by the address, low byte first: 0x0203 goes out as 0x03, 0x02.
    const quint8 cabecera[3] = {0xF0, static_cast<quint8>(direccion & 0xFF), static_cast<quint8>((direccion >> 8) & 0xFF)};
    for (quint8 b : cabecera) {
        if (!tmEnviar(b))
            return false;
        crc = ActualizarCRC8(crc, b);
    }
    // This chip answers the command and address with a CRC of them before any data. The byte has
    // to be taken off the line even when it matches, or the data would be shifted by one place.
    if ((rom[0] & 0xFF) == kFamiliaDS1982) {
        const int leido = tmLeer();
        if (leido < 0 || static_cast<quint8>(leido) != crc) {
            AlertaProgramacion(alertaCrc);
            TMTouchReset(sesion_tm);
            return false;
        }
    }
    int leidos = 0;
    for (int i = 0; i < n; ++i) {
        const int b = tmLeer();
        if (b < 0)
            break;
        destino[i] = static_cast<quint16>(b & 0xFF);
        ++leidos;
        if (progreso) {
            tmPasoProgreso(i + 1);
            // The user may stop the transfer while events are being processed, so the state is
            // checked after each step, though only in reads with progress. A stop seen after the
            // last byte still counts as a complete read.
            if (serie_out.estado == kEstadoDetenido)
                break;
        }
    }
    TMTouchReset(sesion_tm);
    // Cells already received stay in `destino` even when the read falls short, so only true means
    // that all n are filled.
    return leidos == n;
}
}  // namespace

quint8 ActualizarCRC8(quint8 crc, quint8 byte) { return Crc8Dallas(crc, byte); }

// Takes the low byte of each cell as one character, zeros included, so the text always has n
// characters when n is positive.
QString TextoBuffer(const quint16* celdas, int n)
{
    QString t;
    for (int i = 0; i < n; ++i)
        t.append(QChar(static_cast<ushort>(celdas[i] & 0xFF)));
    return t;
}

void LimpiarRoms() { tabla_roms = TablaRoms{}; }

void TerminarSesionTM()
{
    if (sesion_tm > 0) {
        // The port is closed while the handle is still valid; ending the session comes second.
        TMClose(sesion_tm);
        TMEndSession(sesion_tm);
    }
    sesion_tm = 0;
}

// Clears the table, then sorts each chip found into its slot by family code. The result counts
// every chip that answered, including families the table has no slot for. If an exception cuts the
// search short, the count reached so far is kept.
int BuscarRoms()
{
    LimpiarRoms();
    int cuenta = 0;
    try {
        // The serial link is closed before tmPreparar, which may open the configured port for the
        // driver.
        CerrarSerie();
        if (!tmPreparar()) {
            total_tm = 0;
            return 0;
        }
        qint16 r = TMFirst(sesion_tm, &estadoBusquedaTM);
        while (r == 1) {
            ++cuenta;
            // Passed in as zeros because TMRom copies the ROM out when the first element is 0 and
            // would otherwise take the array as a ROM to set.
            qint16 valores[8] = {};
            TMRom(sesion_tm, &estadoBusquedaTM, valores);
            TRom rom{};
            for (int i = 0; i < 8; ++i)
                rom[i] = static_cast<quint16>(valores[i] & 0xFF);
            switch (rom[0]) {
            case kFamiliaDS1990: tabla_roms.ds1990 = rom; break;
            case kFamiliaDS1994: tabla_roms.ds1994 = rom; break;
            case kFamiliaDS1992: tabla_roms.ds1992 = rom; break;
            case kFamiliaDS1904: tabla_roms.ds1904 = rom; break;
            // The first chip of this family takes slot 0 and any later one slot 1, so a third
            // would replace the second.
            case kFamiliaDS1982:
                (RomVacia(tabla_roms.ds1982[0]) ? tabla_roms.ds1982[0] : tabla_roms.ds1982[1]) = rom;
                break;
            case kFamiliaDS1996:
                (RomVacia(tabla_roms.ds1996[0]) ? tabla_roms.ds1996[0] : tabla_roms.ds1996[1]) = rom;
                break;
            default: break;
            }
            r = TMNext(sesion_tm, &estadoBusquedaTM);
        }
    } catch (...) {
    }
    total_tm = cuenta;
    return cuenta;
}

// Resets the line and sends the match command with the eight ROM bytes, after which only that chip
// responds. Each memory or clock command needs this first, since a reset ends the previous
// selection.
bool MatchRom(qint32 sesion, const TRom& rom)
{
    if (TMTouchReset(sesion) <= 0)
        return false;
    if (TMTouchByte(sesion, 0x55) < 0)
        return false;
    for (quint16 b : rom)
        if (TMTouchByte(sesion, static_cast<qint16>(b & 0xFF)) < 0)
            return false;
    return true;
}

// Reads n bytes from `direccion` into the start of the buffer, whatever the address is. ReadRam
// differs in that the caller also chooses the destination cell.
bool TMReadRAM(const TRom& rom, BufferMemoria& buffer, int direccion, bool progreso, bool desenmascarar, int n)
{
    if (n < 0 || n > kCeldasImagen)
        return false;
    try {
        const bool ok =
            tmLeerMemoria(rom, direccion, buffer.data(), n, progreso, QStringLiteral("Error en CRC ds1982 en TMReadRAM"));
        // Unmasking is applied whatever the read returned, so the cells are meaningful only when
        // the result is true.
        if (desenmascarar)
            DesenmascararBuffer(buffer, 0, n, rom);
        return ok;
    } catch (...) {
        return false;
    }
}

bool ReadRam(const TRom& rom, BufferMemoria& buffer, int direccion, bool progreso, bool desenmascarar, int indice, int n)
{
    // The three tests keep the destination inside the image, as `indice + n` cells are written
    // without further checks.
    if (n < 0 || indice < 0 || indice + n > kCeldasImagen)
        return false;
    try {
        const bool ok =
            tmLeerMemoria(rom, direccion, buffer.data() + indice, n, progreso, QStringLiteral("Error en CRC8 / ReadRam"));
        if (desenmascarar)
            DesenmascararBuffer(buffer, indice, n, rom);
        return ok;
    } catch (...) {
        return false;
    }
}

// Writes up to 32 bytes in three steps: fill the chip's scratchpad, read it back and compare, then
// order the copy to memory. The block must not cross a 32-byte page, which TMWriteRAM ensures by
// splitting. True means that the copy was ordered after a matching read-back; the memory itself is
// not read again.
bool ReadScratchPad(qint32 sesion, const TRom& rom, const quint8* datos, int n, int direccion)
{
    if (n <= 0 || n > 32)
        return false;
    try {
        if (!MatchRom(sesion, rom))
            return false;
        TMTouchByte(sesion, 0x0F);
        TMTouchByte(sesion, static_cast<qint16>(direccion & 0xFF));
        TMTouchByte(sesion, static_cast<qint16>((direccion >> 8) & 0xFF));
        for (int i = 0; i < n; ++i)
            TMTouchByte(sesion, datos[i]);
        TMTouchReset(sesion);

        if (!MatchRom(sesion, rom))
            return false;
        TMTouchByte(sesion, 0xAA);
        const int ta1 = TMTouchByte(sesion, 0xFF);
        const int ta2 = TMTouchByte(sesion, 0xFF);
        const int es = TMTouchByte(sesion, 0xFF);
        if (ta1 < 0 || ta2 < 0 || es < 0)
            return false;
        // Either of these status bits means the scratchpad contents are not usable, so the copy is
        // not ordered.
        if (es & 0x60) {
            AlertaProgramacion(QStringLiteral("TMDALLAS / Bit OK ó PF / ReadScratchPad"));
            return false;
        }
        // Length from the first and last offsets within the page: a start at offset 3 and an end
        // at offset 6 give 6 - 3 + 1 = 4 bytes.
        const int cuantos = (es & 0x1F) - (ta1 & 0x1F) + 1;
        std::vector<quint8> leido;
        for (int i = 0; i < cuantos && i < 32; ++i)
            leido.push_back(static_cast<quint8>(TMTouchByte(sesion, 0xFF) & 0xFF));
        TMTouchReset(sesion);
        bool iguales = static_cast<int>(leido.size()) >= n;
        for (int i = 0; iguales && i < n; ++i)
            iguales = leido[i] == datos[i];
        if (!iguales) {
            AlertaProgramacion(QStringLiteral("TMDALLAS / Comparación Errónea / Write+ReadScratchPad"));
            return false;
        }

        if (!MatchRom(sesion, rom))
            return false;
        // The copy command must repeat the two address bytes and the status exactly as the chip
        // returned them, because they act as its authorisation.
        TMTouchByte(sesion, 0x55);
        TMTouchByte(sesion, static_cast<qint16>(ta1));
        TMTouchByte(sesion, static_cast<qint16>(ta2));
        TMTouchByte(sesion, static_cast<qint16>(es));
        TMTouchReset(sesion);
        return true;
    } catch (...) {
        return false;
    }
}

bool TMWriteRAM(const TRom& rom, const QByteArray& datos, int direccion, bool enmascarar)
{
    if (datos.isEmpty())
        return false;
    try {
        if (!tmPreparar())
            return false;
        // Masking covers the whole block before it is cut into pages, so the key runs on from one
        // page to the next instead of restarting.
        const QByteArray bytes = enmascarar ? EnmascararEscritura(datos, rom) : datos;
        std::vector<quint8> pagina;
        for (int i = 0; i < bytes.size(); ++i) {
            pagina.push_back(static_cast<quint8>(bytes.at(i)));
            const bool ultimo = i == bytes.size() - 1;
            // A block is sent at each page boundary and at the end. Five bytes for address 30 go
            // out as two at 30 and three at 32. If a later block fails, the earlier ones are
            // already in the chip.
            const bool finPagina = (direccion + static_cast<int>(pagina.size())) % 32 == 0;
            if (ultimo || finPagina) {
                if (!ReadScratchPad(sesion_tm, rom, pagina.data(), static_cast<int>(pagina.size()), direccion))
                    return false;
                direccion += static_cast<int>(pagina.size());
                pagina.clear();
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The array is filled byte by byte, so after a false result it may hold only part of the reading.
bool LeerRelojDS1904(const TRom& rom, std::array<quint8, 4>& reloj)
{
    try {
        if (!tmPreparar() || !MatchRom(sesion_tm, rom))
            return false;
        tmEnviar(0x66);
        tmEnviar(0x0C);
        for (quint8& b : reloj) {
            const int v = tmLeer();
            if (v < 0)
                return false;
            b = static_cast<quint8>(v);
        }
        TMTouchReset(sesion_tm);
        return true;
    } catch (...) {
        return false;
    }
}

bool EscribirRelojDS1904(const TRom& rom, const std::array<quint8, 4>& reloj)
{
    try {
        if (!tmPreparar() || !MatchRom(sesion_tm, rom))
            return false;
        tmEnviar(0x99);
        tmEnviar(0x0C);
        for (quint8 b : reloj)
            if (!tmEnviar(b))
                return false;
        TMTouchReset(sesion_tm);
        return true;
    } catch (...) {
        return false;
    }
}

// Prefers the DS1994 and turns to the DS1904 only when the first is absent from tabla_roms; a
// failed read does not move on to the other chip. Both paths leave four cells for the same
// conversion.
bool LeerRelojTM(QDateTime& fechaHora)
{
    fechaHora = QDateTime();
    try {
        quint16 celdas[4] = {};
        if (!RomVacia(tabla_roms.ds1994)) {
            if (!tmLeerMemoria(tabla_roms.ds1994, kDireccionRelojDS1994, celdas, 4, false,
                               QStringLiteral("Error en CRC ds1982 en TMReadRAM")))
                return false;
        } else if (!RomVacia(tabla_roms.ds1904)) {
            std::array<quint8, 4> r{};
            if (!LeerRelojDS1904(tabla_roms.ds1904, r))
                return false;
            for (int i = 0; i < 4; ++i)
                celdas[i] = r[i];
        } else {
            return false;
        }
        SegundosBufferAFecha(fechaHora, instalacion.utc, celdas);
        // A clock that decodes to day zero or earlier, counted from 1899, is treated as unset.
        return fechaHora.isValid() && DiasDesde1899(fechaHora) > 0;
    } catch (...) {
        return false;
    }
}

// Converts the time once to four bytes and writes them to the first clock present, in the same
// order of preference as LeerRelojTM. The bytes go out unmasked.
bool EscribirRelojTM(const QDateTime& fechaHora)
{
    try {
        CeldasReloj celdas{};
        FechaASegundosReloj(instalacion.utc, celdas, fechaHora);
        std::array<quint8, 4> bytes{};
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<quint8>(celdas[i] & 0xFF);
        if (!RomVacia(tabla_roms.ds1994))
            return TMWriteRAM(tabla_roms.ds1994, QByteArray(reinterpret_cast<const char*>(bytes.data()), 4),
                              kDireccionRelojDS1994, false);
        if (!RomVacia(tabla_roms.ds1904))
            return EscribirRelojDS1904(tabla_roms.ds1904, bytes);
        return false;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Points

bool NumeroGenerico(const TRom& rom, qint64& numero)
{
    // The last ROM byte must be the CRC of the seven before it; otherwise `numero` is left
    // untouched.
    quint8 crc = 0;
    for (int i = 0; i < 7; ++i)
        crc = ActualizarCRC8(crc, static_cast<quint8>(rom[i] & 0xFF));
    if (crc != static_cast<quint8>(rom[7] & 0xFF))
        return false;
    // Bytes 1 to 4 form the number, lowest first: 0x10, 0x27, 0, 0 give 10000. The value is taken
    // as signed 32-bit, so it is negative when byte 4 is 0x80 or more.
    const quint32 bajo = (rom[1] & 0xFF) | ((rom[2] & 0xFF) << 8) | ((rom[3] & 0xFF) << 16) | (quint32(rom[4] & 0xFF) << 24);
    numero = static_cast<qint32>(bajo);
    return true;
}

// Decodes an eight-byte record whose first letter fixes where the number and the check byte lie.
// The outputs change only when the check agrees.
bool DecodificarPuntoSistema(const quint8 b[8], qint64& numero, QString& texto)
{
    // For 'G' with bytes 16, 39, 0 the number is 16 + 39 * 256 = 9984 + 16 = 10000, and the check
    // byte must be 255 - 55 = 200.
    auto complemento = [](int suma) { return 255 - suma % 256; };
    qint64 n = 0;
    bool ok = false;
    switch (b[0]) {
    case 'G':
        n = b[4] + b[5] * 256 + b[6] * 65536;
        ok = b[7] == complemento(b[4] + b[5] + b[6]);
        break;
    case 'V':
        n = b[4];
        ok = b[6] == complemento(b[4] + b[5]);
        break;
    case 'W':
        n = b[4] + b[7] * 256;
        ok = b[6] == complemento(b[4] + b[5] + b[7]);
        break;
    default:
        return false;
    }
    if (!ok)
        return false;
    texto.clear();
    for (int i = 0; i < 4; ++i)
        texto.append(QChar(static_cast<ushort>(b[i])));
    // The 'W' layout only adds a high byte to the number; its text is shown with the same letter
    // as 'V'.
    if (b[0] == 'W')
        texto[0] = QLatin1Char('V');
    numero = n;
    return true;
}

// Returns the text when it begins with one of the four words, ignoring case, and an empty string
// otherwise. "cpos 12" followed by three 0xFF bytes gives "CPOS 12".
QString PalabraEspecial(const QByteArray& diez)
{
    QString t;
    for (char c : diez)
        t.append(QChar(static_cast<ushort>(static_cast<quint8>(c))));
    t = t.toUpper();
    for (const char* palabra : {"TEST", "MODO", "CPOS", "BOOT"}) {
        if (t.startsWith(QLatin1String(palabra))) {
            t.remove(QChar(0xFF));
            // Upper-casing may have turned 0xFF into U+0178.
            t.remove(QChar(0x0178));
            return t.trimmed();
        }
    }
    return {};
}

namespace {
// Reads from address 0 into a byte array, without progress. On failure `salida` is not touched, so
// callers must test the result.
bool tmLeerBytes(const TRom& rom, int n, bool desenmascarar, QByteArray& salida)
{
    std::vector<quint16> celdas(n);
    if (!tmLeerMemoria(rom, 0, celdas.data(), n, false, QStringLiteral("Error en CRC ds1982 en TMReadRAM")))
        return false;
    salida.resize(n);
    for (int i = 0; i < n; ++i)
        salida[i] = static_cast<char>(celdas[i] & 0xFF);
    if (desenmascarar)
        DesenmascararLectura(reinterpret_cast<quint8*>(salida.data()), n, rom);
    return true;
}
}  // namespace

bool LeerPunto(TPunto& punto)
{
    punto = TPunto{};
    if (instalacion.PortNum <= 0)
        return false;
    try {
        // At least two chips have to answer; a lone one is not taken as a point.
        if (BuscarRoms() <= 1)
            return false;
        qint64 numero = 0;
        QString texto, especial;
        bool deSistema = false;
        TRom origen{};
        // False covers both an unreadable record and a valid one numbered 0, so in either case the
        // caller goes on to its other attempts.
        auto probarSistema = [&](const QByteArray& ocho, const TRom& rom) {
            if (ocho.size() < 8)
                return false;
            if (!DecodificarPuntoSistema(reinterpret_cast<const quint8*>(ocho.constData()), numero, texto))
                return false;
            deSistema = true;
            origen = rom;
            return numero != 0;
        };
        // Uses the plain bytes, without unmasking, since the special words are compared as stored.
        auto probarEspecial = [&](const TRom& rom) {
            QByteArray diez;
            if (tmLeerBytes(rom, 10, false, diez))
                especial = PalabraEspecial(diez);
            if (!especial.isEmpty())
                origen = rom;
        };

        // A DS1990 decides the outcome alone: when one is present, the memory chips are not looked
        // at.
        if (!RomVacia(tabla_roms.ds1990)) {
            if (NumeroGenerico(tabla_roms.ds1990, numero))
                origen = tabla_roms.ds1990;
        } else if (!RomVacia(tabla_roms.ds1992)) {
            QByteArray ocho;
            if (tmLeerBytes(tabla_roms.ds1992, 8, true, ocho))
                probarSistema(ocho, tabla_roms.ds1992);
            if (numero == 0)
                probarEspecial(tabla_roms.ds1992);
        } else {
            for (const TRom& rom : tabla_roms.ds1982) {
                // The first chip that yields a number or a special word wins; the rest are passed
                // over.
                if (numero != 0 || !especial.isEmpty() || RomVacia(rom))
                    continue;
                QByteArray ocho;
                if (!tmLeerBytes(rom, 8, true, ocho))
                    continue;
                // A reader memory is no point.
                if (ocho.at(0) == 'R' || ocho.at(1) == '5')
                    continue;
                if (!probarSistema(ocho, rom)) {
                    QByteArray plano;
                    // When the first stored byte is 0xFF and no system record was found, the
                    // number comes from the chip's own ROM.
                    if (tmLeerBytes(rom, 8, false, plano) && static_cast<quint8>(plano.at(0)) == 0xFF
                        && NumeroGenerico(rom, numero))
                        origen = rom;
                }
                if (numero == 0)
                    probarEspecial(rom);
            }
        }

        // System points carry family 0 and their four-character text; the others carry the family
        // code of the chip the number came from.
        if (numero > 0) {
            punto.numero = numero;
            punto.rom = origen;
            if (deSistema) {
                punto.nserie = texto;
                punto.familia = 0;
            } else {
                punto.familia = static_cast<quint8>(origen[0] & 0xFF);
            }
            return true;
        }
        if (!especial.isEmpty()) {
            punto.numero = 0;
            punto.especial = especial;
            punto.rom = origen;
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Memory keystream

QByteArray GenerarClaveROM(const TRom& rom, int n)
{
    const auto b = BytesRom(rom);
    ClaveMemoria clave(b.data());
    QByteArray r;
    r.reserve(n);
    for (int i = 0; i < n; ++i)
        r.append(static_cast<char>(clave.siguiente()));
    return r;
}

// Applies the key derived from the ROM in place. EnmascararEscritura uses this same routine to
// mask, so a change here alters writing as well as reading.
void DesenmascararLectura(quint8* datos, int n, const TRom& rom, int ciclo)
{
    const auto b = BytesRom(rom);
    AplicarClaveMemoria(datos, n, b.data(), ciclo);
}

// Works on n cells from `inicio`; a range that leaves the image is refused before any cell is
// changed.
bool DesenmascararBuffer(BufferMemoria& buffer, int inicio, int n, const TRom& rom, int ciclo)
{
    if (inicio < 0 || n < 0 || inicio + n > kCeldasImagen)
        return false;
    const auto b = BytesRom(rom);
    AplicarClaveMemoria(buffer.data() + inicio, n, b.data(), ciclo);
    return true;
}

QByteArray EnmascararEscritura(const QByteArray& datos, const TRom& rom)
{
    // The work is done on a copy, so the caller's bytes stay unmasked.
    QByteArray r = datos;
    DesenmascararLectura(reinterpret_cast<quint8*>(r.data()), static_cast<int>(r.size()), rom);
    return r;
}
