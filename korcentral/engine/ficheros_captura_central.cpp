/*
 * Turns the bytes of a capture file into a TLector and a series of RegistroCaptura rows.
 * ObtenerDatosCabecera has to run first: it works out the record length and the start and end
 * addresses that LeerRegistrosCaptura then walks with, handing rows to the caller's callback one
 * at a time. Header fields are read through fcc_Bytes, which throws when an offset is outside the
 * content; the record walk checks its whole span once and then uses raw pointers.
 * TelefonoDeFichero stands apart and works on the file name alone.
 */
#include "korcentral/engine/ficheros_captura_central.h"

#include "shared/cabecera_captura.h"
#include "shared/codec_lectores.h"
#include "shared/tiempo.h"

namespace central {

namespace {

// A capture file's bytes with every read checked against its end.
class fcc_Bytes {
public:
    explicit fcc_Bytes(const QByteArray& d) : d_(d) {}
    quint8 en(int offset, const char* que) const
    {
        if (offset < 0 || offset >= d_.size())
            throw ErrorFicheroCaptura(
                QStringLiteral("El fichero es más corto de lo que indica su %1 (%2 bytes, se necesita el byte %3).")
                    .arg(QString::fromUtf8(que))
                    .arg(d_.size())
                    .arg(offset)
                    .toStdString());
        return static_cast<quint8>(d_.at(offset));
    }
    int le16(int offset, const char* que) const { return en(offset, que) | (en(offset + 1, que) << 8); }
    QString texto(int offset, int n, const char* que) const
    {
        // Checking the last byte covers the whole range, as callers pass a non-negative offset and
        // a positive length.
        en(offset + n - 1, que);
        return QString::fromLatin1(d_.constData() + offset, n);
    }
    int tamano() const { return static_cast<int>(d_.size()); }

private:
    // A reference, not a copy: the QByteArray must outlive this object.
    const QByteArray& d_;
};

constexpr int kFccCabecera = 22;   // serial header: ROM + memory 0..21
constexpr int kFccCabeceraTM = 24; // touch-memory header: ROM + 16 bytes

void fcc_BloqueGSM(const fcc_Bytes& b, TLector& l)
{
    const char* que = "bloque GSM";
    const bool v5 = l.tipo == QLatin1String("V5");
    int pos = kFccCabecera;
    if (v5) {
        pos += 42;
        const int bat = b.en(pos++, que);
        // A zero leaves whatever battery value the caller's record already had.
        if (bat != 0)
            l.bateria = bat;
        pos += 4;
    } else {
        pos += 35;
    }
    l.rssi = b.en(pos++, que);
    // The long form has a 23-character ICCID instead of 19, but its texts start 4 bytes earlier,
    // so both forms end at the same byte. For V5 the IMEI starts at 100 (long) or 104 (short) and
    // the ICCID ends at 137 either way; for the other types it starts at 111 or 115 and the end is
    // 148.
    const bool largo = v5 ? l.version >= 66 : l.version >= 41;
    if (v5)
        pos += largo ? 30 : 34;
    else
        pos += largo ? 53 : 57;
    l.imei = b.texto(pos, 15, que);
    pos += 15;
    l.iccid = b.texto(pos, 19, que);
    pos += 19;
    if (largo)
        l.iccid += b.texto(pos, 4, que);
    l.imei = l.imei.trimmed();
    l.iccid = l.iccid.trimmed();
}
}  // namespace

QString RomATexto(const std::array<quint8, 8>& rom)
{
    QString t;
    for (int i = 7; i >= 0; --i)
        t += QStringLiteral("%1").arg(rom[i], 2, 16, QLatin1Char('0'));
    return t;
}

// V5 alone can set the flag: version 71 with mode bit 0x08 gives 12-byte records, version 70 with
// that bit still gives 8. NP also reaches 12 bytes, from version 50, but keeps a 24-bit point.
int LongitudRegistro(const QString& tipo, double version, quint8 modo, bool* puntosGen)
{
    bool gen = false;
    int n = 0;
    if (tipo == QLatin1String("NG"))
        n = 9;
    else if (tipo == QLatin1String("V5")) {
        gen = version >= 71 && (modo & 0x08) != 0;
        n = gen ? 12 : 8;
    } else if (tipo == QLatin1String("NP"))
        n = version >= 50 ? 12 : 9;
    else if (tipo == QLatin1String("NB"))
        n = 12;
    if (puntosGen)
        *puntosGen = gen;
    return n;
}

void ObtenerDatosCabecera(const QByteArray& contenido, TLector& l)
{
    const fcc_Bytes b(contenido);
    CabeceraFicheroCaptura c;
    if (!LeerCabeceraFicheroCaptura(contenido, c))
        b.en(kLongitudCabeceraCaptura - 1, "cabecera");   // throws with the reason
    l.rom = RomATexto(c.rom);
    if (c.imagenTM) {
        b.en(kFccCabeceraTM - 1, "cabecera");
        // Renamed before the test below, which picks the 16-bit number and count by the new name.
        l.tipo = c.tipo == QLatin1String("N5") ? QStringLiteral("N5N") : c.tipo;
        l.nserie = c.nserie;
        l.version = b.en(12, "cabecera");
        if (l.tipo == QLatin1String("N5N") || l.tipo == QLatin1String("NF")) {
            l.numero = b.le16(20, "cabecera");
            l.lecturas = b.le16(22, "cabecera");
        } else {
            l.numero = b.en(19, "cabecera");
            l.lecturas = b.en(18, "cabecera");
        }
        // longreg is not set on this path, so with a fresh TLector LeerRegistrosCaptura returns
        // without reading records.
        return;
    }
    b.en(kFccCabecera - 1, "cabecera");
    l.tipo = c.tipo;
    l.nserie = c.nserie;
    l.modo = b.en(10, "cabecera");
    l.continuo = (l.modo & 0x01) != 0;
    l.gprs = (l.modo & 0x02) == 0;
    l.flag = b.en(11, "cabecera");
    l.version = b.en(12, "cabecera");
    l.inic = b.en(13, "cabecera");
    l.ptr = b.le16(18, "cabecera");
    // Once the memory has wrapped, the stored pointer no longer marks the end, so the whole area
    // is taken. This must come before the count below, which uses ptr.
    if (l.continuo && (l.flag & 0x02) != 0)
        l.ptr = kMemoriaCircular;
    l.numero = b.le16(20, "cabecera");
    l.bt = (l.flag & 0x04) != 0;
    l.longreg = LongitudRegistro(l.tipo, l.version, l.modo, &l.puntos_gen);
    // Whole records only: inic 32, ptr 122 and 9-byte records give 90 / 9 = 10.
    l.lecturas = l.longreg > 0 ? (l.ptr - l.inic) / l.longreg : 0;
    if (l.lecturas < 0)
        l.lecturas = 0;
    l.gsm = (l.flag & 0x08) != 0
        && ((l.tipo == QLatin1String("V5") && l.version >= 60) || l.tipo == QLatin1String("NP") || l.tipo == QLatin1String("NB"));
    if (l.gsm)
        fcc_BloqueGSM(b, l);
}

void LeerRegistrosCaptura(const QByteArray& contenido, const TLector& l, int horaLocal,
                          const std::function<void(RegistroCaptura&)>& alRegistro,
                          const std::function<void(const QString&)>& alError)
{
    const int n = l.longreg;
    if (n <= 0)
        return;
    const fcc_Bytes b(contenido);
    // The whole walk (with the last record, even when it runs past the
    // pointer) must lie inside the file before anything is decoded.
    if (l.ptr > l.inic) {
        // Rounds the span up to whole records: inic 32, ptr 125 and n 9 give 11 records and an end
        // of 131, because the loop also decodes a record that starts before ptr and ends after it.
        // Addresses count from after the ROM bytes, hence the added length.
        const int ultimo = l.inic + ((l.ptr - l.inic + n - 1) / n) * n;
        b.en(kLongitudRomCaptura + ultimo - 1, "puntero");
    }
    const auto* d = reinterpret_cast<const quint8*>(contenido.constData());
    int orden = 0;
    for (int dir = l.inic; dir < l.ptr; dir += n) {
        const quint8* r = d + kLongitudRomCaptura + dir;
        ++orden;
        const quint8 calculado = ComplementoSuma(r, n - 1);
        if (calculado != r[n - 1]) {
            if (alError)
                alError(QStringLiteral("Error de CHK:\r\rCalculado = %1\rEsperado = %2\r\rAnterior = %3")
                            .arg(calculado)
                            .arg(r[n - 1])
                            .arg(r[n - 2]));
            continue;
        }
        RegistroCaptura reg;
        reg.lector = l.numero;
        const CeldasReloj celdas{r[0], r[1], r[2], r[3]};
        reg.fechahoragmt = BytesAFechaHora(celdas, 0);
        // Index 13 means GMT+1, and +2 when the record's own date is in summer time, so one file
        // can hold both offsets.
        reg.utc = horaLocal - 12 + (EsVeranoHG(reg.fechahoragmt) ? 1 : 0);
        reg.fechahora = SumarSegundos(reg.fechahoragmt, qint64(reg.utc) * 3600);
        qint64 punto = r[4] | (r[5] << 8) | (r[6] << 16);
        // Widened before the shift, since a top byte of 0x80 or more would not fit in a signed
        // 32-bit int.
        if (l.puntos_gen)
            punto |= qint64(r[7]) << 24;
        reg.punto = punto;
        reg.status = (l.tipo == QLatin1String("NP") && l.version >= 50 && n >= 12) ? r[8] : 0;
        reg.orden = orden;
        alRegistro(reg);
    }
}

QString TelefonoDeFichero(const QString& nombre)
{
    // Letters a-z upper-cased; the accented marker the terminal writes is
    // found through its unaccented form.
    const QString mayus = QuitarAcentos(nombre.toLower()).toUpper();
    qsizetype p = -1;
    QString marcador;
    for (const char* palabra : {"TELEFONO", "TELEFONE", "TELEPHONE"}) {
        p = mayus.indexOf(QLatin1String(palabra));
        if (p >= 0) {
            marcador = QString::fromLatin1(palabra);
            break;
        }
    }
    if (p < 0)
        return {};
    // The first "_KOR" of the whole name counts, so one that stands before the marker gives an
    // empty result.
    qsizetype e = mayus.indexOf(QLatin1String("_KOR"));
    if (e < 0)
        e = mayus.indexOf(QLatin1String("_FICHADOR"));
    if (e <= p)
        return {};
    QString tel = mayus.mid(p, e - p);
    tel.remove(tel.indexOf(marcador), marcador.size());
    // Drops just the separator after the marker: "telefono_600111222_KOR.kor" is cut to
    // "_600111222" and then "600111222". Later underscores stay.
    const qsizetype g = tel.indexOf(QLatin1Char('_'));
    if (g >= 0)
        tel.remove(g, 1);
    return tel.trimmed();
}

}  // namespace central
