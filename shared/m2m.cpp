/*
 * Builds the request URLs for the reader server and turns its text replies into checked values. A
 * reply is taken line by line with LeerLineaM2M; the first line goes to LeerCabeceraM2M and the
 * following ones to LeerLineaRegistroM2M, which leaves the fields to LeerRegistroHTTP. Numbers
 * pass through LeerEnteroM2M, which gives 0 for text that is no number, so callers add their own
 * test where 0 is not acceptable. Failures come back as a type, a flag or a message, and the
 * functions keep no state between calls.
 */
#include "shared/m2m.h"

#include "platform/ansi.h"
#include "shared/estado.h"
#include "shared/tiempo.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QUrl>

#include <limits>

namespace {

constexpr qint64 kMinimo32Compartido = std::numeric_limits<qint32>::min();
constexpr qint64 kMaximo32Compartido = std::numeric_limits<qint32>::max();

// The result of the read is ignored on purpose: text that is no number and a number beyond 32 bits
// both leave 0, which the callers treat as an unknown error. "Error: 1002" gives 1002.
qint64 CodigoErrorCabeceraM2M(const QString& cabecera)
{
    QString t = cabecera.trimmed().toUpper();
    t.remove(QStringLiteral("ERROR:"));
    qint64 codigo = 0;
    LeerEnteroM2M(t, kMinimo32Compartido, kMaximo32Compartido, codigo);
    return codigo;
}

}  // namespace

QString OcultarClaveURL(const QString& texto)
{
    // The match ends at the next slash or blank. UrlM2M encodes both inside a value, so a password
    // holding a slash is still masked whole.
    static const QRegularExpression clave(QStringLiteral("/P=[^/\\s]*"));
    QString t = texto;
    t.replace(clave, QStringLiteral("/P=****"));
    return t;
}

QByteArray UrlM2M(const QString& servidor, bool ssl, const QString& ruta, const QStringList& valores)
{
    QByteArray url = ssl ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://");
    // The characters left unencoded let the setting hold a port, a path or a bracketed IPv6
    // address.
    url += QUrl::toPercentEncoding(servidor, "/:@[]");
    url += "/index.php/";
    url += QUrl::toPercentEncoding(ruta, "/");
    // The "X=" prefix is copied as it stands because encoding would turn its '=' into %3D. "U=a/b"
    // becomes "/U=a%2Fb".
    for (const QString& v : valores) {
        url += '/';
        // Each value is encoded alone, so a '/' or a blank inside a user name
        // or a password cannot change the request.
        if (v.size() >= 2 && v.at(1) == QLatin1Char('='))
            url += v.left(2).toLatin1() + QUrl::toPercentEncoding(v.mid(2));
        else
            url += QUrl::toPercentEncoding(v);
    }
    return url;
}

QString DelegacionUrlM2M(const QString& codigoInstalacion, const QString& delegacion)
{
    return QStringLiteral("D=") + codigoInstalacion.trimmed() + QLatin1Char('-') + delegacion.trimmed();
}

// The value is written in whatever time zone it carries; no conversion is made here.
QString FechaHoraURL(const QDateTime& fh) { return fh.toString(QStringLiteral("yyyy-MM-dd_HH:mm:ss")); }

qint64 TamanoMaximoRespuestaM2M(bool modoCuenta)
{
    // With 514 bytes a line, a count reply may reach 64 * 514 = 32896 bytes and a records reply 2
    // * 514 * 2002 = 2058056.
    const qint64 linea = kLineaMaximaM2M + 2;   // with its line end
    return modoCuenta ? 64 * linea : 2 * linea * (kRegistrosPorLoteMaximoM2M + 2);
}

bool LeerEnteroM2M(const QString& texto, qint64 minimo, qint64 maximo, qint64& valor)
{
    static const QRegularExpression numero(QStringLiteral("^[+-]?[0-9]+$"));
    // Cleared first, so a refused number leaves 0 and not the caller's previous value.
    // LeerRegistroHTTP relies on this, as it reuses one variable for field after field.
    valor = 0;
    const QString t = texto.trimmed();
    if (!numero.match(t).hasMatch())
        return minimo <= 0 && 0 <= maximo;   // no number: 0
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < minimo || v > maximo)
        return false;   // beyond even 64 bits, or beyond the field's range
    valor = v;
    return true;
}

bool LeerLineaM2M(QIODevice& origen, QString& linea, bool* larga)
{
    linea.clear();
    if (larga)
        *larga = false;
    if (origen.atEnd())
        return false;
    // One character more than kept, and room for "\r\n": a longer line shows
    // itself by having no line end within the read.
    QByteArray b = origen.readLine(kLineaMaximaM2M + 3);
    bool cortada = false;
    // A last line that ends with the reply and not with a line end is complete, hence the atEnd
    // test. Otherwise the rest is read away, so that the next call starts on a new line and not in
    // the middle of this one.
    if (!b.endsWith('\n') && !origen.atEnd()) {
        cortada = true;
        while (!origen.atEnd()) {
            const QByteArray resto = origen.readLine(64 * 1024);
            if (resto.isEmpty() || resto.endsWith('\n'))
                break;
        }
    }
    if (b.endsWith('\n'))
        b.chop(1);
    if (b.endsWith('\r'))
        b.chop(1);
    // A line of 513 bytes plus "\r\n" fits the 515-byte read and has its line end, so the length
    // must be tested again here. The limit counts bytes, before decoding.
    if (b.size() > kLineaMaximaM2M) {
        cortada = true;
        b.truncate(kLineaMaximaM2M);
    }
    linea = DesdeAnsi(b);
    if (larga)
        *larga = cortada;
    return true;
}

// Neither trims nor changes case. LeerCabeceraM2M passes text already in capitals, so "v12a" is
// accepted there, while a record's series is tested as received and the same text fails.
bool SerieM2MValida(const QString& t)
{
    if (t.size() != 4 || (t.at(0) != QLatin1Char('V') && t.at(0) != QLatin1Char('W')))
        return false;
    for (int i = 1; i < 4; ++i) {
        const QChar c = t.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return true;
}

CabeceraM2M LeerCabeceraM2M(const QString& linea, const QString& serie, bool modoCuenta, ProgramaM2M programa)
{
    // The type starts as Incorrecta and becomes Datos at the very end, so each early return is a
    // refusal. Callers must look at it first: cuenta may already be filled when the last id is
    // refused.
    CabeceraM2M c;
    const bool central = programa == ProgramaM2M::KorCentral;
    const QString cabecera = linea.trimmed().toUpper();
    if (cabecera.startsWith(QLatin1String("ERROR:"))) {
        c.tipo = CabeceraM2M::ErrorServidor;
        c.codigoError = qint32(CodigoErrorCabeceraM2M(cabecera));
        c.error = TextoErrorM2M(cabecera, serie, programa);
        return c;
    }
    const QString formato = QStringLiteral("formato cabecera incorrecto:\r") + cabecera;
    const QStringList campos = cabecera.split(QLatin1Char(';'));
    // Two fields are let through in count mode for both programs; whether the missing id is
    // acceptable is decided further down, after the serial and the count.
    if (!(campos.size() == 2 || (modoCuenta && campos.size() == 3))) {
        c.error = formato;
        return c;
    }
    if (central && !SerieM2MValida(campos[0])) {
        c.error = QStringLiteral("numero de serie incorrecto: ") + campos[0];
        return c;
    }
    if (campos[0].trimmed().compare(serie.trimmed(), Qt::CaseInsensitive) != 0) {
        c.error = central ? QStringLiteral("El número de serie no es compatible") + QStringLiteral(": ") + campos[0]
                          : QStringLiteral("El número de serie no es correcto:") + QStringLiteral(": ") + campos[0];
        return c;
    }
    qint64 v = 0;
    // The lower limit of 0 refuses "-1", but a count that is no number reads as 0 records and is
    // no error.
    if (!LeerEnteroM2M(campos[1], 0, kMaximo32Compartido, v)) {
        c.error = QStringLiteral("numero de registros incorrecto: ") + campos[1];
        return c;
    }
    c.cuenta = qint32(v);
    if (modoCuenta) {
        if (campos.size() < 3 && central) {
            c.ultimoId = 0;
        } else if (campos.size() < 3 || !LeerEnteroM2M(campos[2], kMinimo32Compartido, kMaximo32Compartido, v)) {
            // The count is worth nothing without the server's last id.
            c.error = formato;
            return c;
        } else {
            c.ultimoId = qint32(v);
        }
    }
    c.tipo = CabeceraM2M::Datos;
    return c;
}

LineaM2M LeerLineaRegistroM2M(const QString& linea, bool larga, ProgramaM2M programa)
{
    LineaM2M l;
    const QString marca = linea.trimmed().toUpper();
    // An overlong line is kept out of this test, so it cannot pass for the end of the records even
    // if the part kept is blank.
    if (!larga && (marca.isEmpty() || marca == QLatin1String(";FIN")))
        return l;
    const int n = int(linea.count(QLatin1Char(';'))) + 1;
    if (larga || n < 9 || n > 11) {
        l.tipo = LineaM2M::Incorrecta;
        return l;
    }
    const bool bien = LeerRegistroHTTP(linea, l.registro, l.problema, programa);
    // Tested before the result of the parse: a record with id 0 is Mala even when its checks are
    // right. An id beyond 32 bits also arrives here as 0.
    if (l.registro.id <= 0) {
        // Not a record id: the checks are not reported.
        l.tipo = LineaM2M::Mala;
        l.problema.clear();
        return l;
    }
    l.tipo = bien ? LineaM2M::Registro : LineaM2M::Mala;
    return l;
}

QString TextoErrorM2M(const QString& cabecera, const QString& serie, ProgramaM2M programa)
{
    const qint64 codigo = CodigoErrorCabeceraM2M(cabecera);
    switch (codigo) {
    case 1001: return QStringLiteral("La base de datos ") + serie + QStringLiteral(" no existe.");
    case 1002: return QStringLiteral("No se encuentra la delegacion.");
    case 1003: return QStringLiteral("La delegación no corresponde a la instalación.");
    default:
        return programa == ProgramaM2M::KorCentral ? QStringLiteral("Error desconocido: ") + QString::number(codigo)
                                                   : QStringLiteral("Error desconocido");
    }
}

// The prefix is removed in exactly this form, capitals and one blank. Whatever is then no number
// falls to the default text. The serial comes from the shared `instalacion`, which must be filled
// beforehand.
QString TextoErrorLoginM2M(const QString& respuesta)
{
    QString t = respuesta.trimmed();
    t.remove(QStringLiteral("ERROR: "));
    qint64 codigo = 0;
    LeerEnteroM2M(t, kMinimo32Compartido, kMaximo32Compartido, codigo);
    switch (codigo) {
    case 1001: return QStringLiteral("La base de datos ") + instalacion.nserie + QStringLiteral(" no existe.");
    case 1002: return QStringLiteral("No se encuentra la delegacion.");
    case 1003: return QStringLiteral("La delegación no corresponde a la instalación.");
    case 1004: return QStringLiteral("El usuario no es un administrador.");
    case 1005: return QStringLiteral("El usuario no existe.");
    case 1006: return QStringLiteral("Contraseña incorrecta.");
    default: return QStringLiteral("Error desconocido.");
    }
}

// Needs the line as received, since trimming would shift which three characters are left out. For
// "AB;7C" the sum is 65 + 66 = 131 and the check 255 - 131 = 124, which is 7C. A line of 259
// characters sums none and gives 255.
quint8 CalcularCheckHTTP(const QString& linea)
{
    // The count of summed characters is 8 bits wide: (n - 3) mod 256 of them.
    const int n = linea.size() >= 3 ? (linea.size() - 3) % 256 : 0;
    quint8 suma = 0;
    for (int i = 0; i < n; ++i)
        suma = quint8(suma + (linea.at(i).unicode() & 0xFF));
    return quint8(255 - suma);
}

QDateTime LeerFechaHoraM2M(const QString& texto)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(texto);
    if (!m.hasMatch())
        return {};
    int anio = m.captured(3).toInt();
    if (m.captured(3).size() <= 2) {
        // Two-digit years fall within 50 years either side of this year.
        const int base = Ahora().date().year() - 50;
        // If this year is 2030, base is 1980 and the century added is 1900: "85" stays 1985, while
        // "24" gives 1924, below base, and becomes 2024.
        anio += base / 100 * 100;
        if (anio < base)
            anio += 100;
    }
    // The time is optional in the pattern; its missing groups read as 0, which means midnight. A
    // date such as 31.2 matches the pattern and is refused by the validity test.
    const QDate fecha(anio, m.captured(2).toInt(), m.captured(1).toInt());
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!fecha.isValid() || !hora.isValid())
        return {};
    return FechaHora(fecha, hora);
}

bool LeerRegistroHTTP(const QString& linea, RegistroM2M& r, QString& problema, ProgramaM2M programa)
{
    // The record is reset first and filled before the checks are judged, so a refused line still
    // hands back the fields that could be read, with nothing left from an earlier one.
    r = RegistroM2M{};
    problema.clear();
    const QStringList c = linea.split(QLatin1Char(';'));
    const int n = int(c.size());
    if (n < 9 || n > 11) {
        problema = QStringLiteral("registro incorrecto:\r") + linea;
        return false;
    }
    // 10 and 11 fields carry the point family after the point.
    const int desp = n == 9 ? 0 : 1;
    qint64 v = 0;
    bool fueraDeRango = false;   // a field without a check of its own
    // A failure here is not noted: the id stays 0, and LeerLineaRegistroM2M refuses the record for
    // that.
    if (LeerEnteroM2M(c[0], kMinimo32Compartido, kMaximo32Compartido, v))
        r.id = qint32(v);
    // Five characters are kept, one more than a valid series has, so "V1234" still fails the
    // format check instead of being cut down to a valid "V123".
    r.lector.nserie = c[1].left(5);
    const bool lectorBien = LeerEnteroM2M(c[2], kMinimo32Compartido, kMaximo32Compartido, v);
    r.lector.numero = qint32(v);
    bool puntoBien = LeerEnteroM2M(c[3], std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), v);
    r.lectura.punto = v;
    if (n > 9) {
        fueraDeRango |= !LeerEnteroM2M(c[4], 0, 255, v);
        r.lectura.familia = quint8(v);
        // A fingerprint reading names the virtual point of the fingerprint
        // assignments; every program stores the same row for one record.
        if (r.lectura.familia == kFamiliaHuella && puntoBien && r.lectura.punto > 0) {
            // The limit is compared before adding because signed overflow is undefined. Point 15
            // becomes 300015; zero and negative points are not moved, or the shift would make them
            // positive and hide them from the point check.
            if (r.lectura.punto > std::numeric_limits<qint64>::max() - kDesplazamientoPuntoHuella)
                puntoBien = false;
            else
                r.lectura.punto += kDesplazamientoPuntoHuella;
        }
    }
    // From here desp moves the index past the family: the date is c[4] in a line of 9 fields and
    // c[5] in the longer ones.
    const QDateTime fh = LeerFechaHoraM2M(c[4 + desp]);
    r.lectura.fechahoragmt = fh;
    fueraDeRango |= !LeerEnteroM2M(c[5 + desp], kMinimo32Compartido, kMaximo32Compartido, v);
    r.lector.orden = qint32(v);
    const bool utcBien = LeerEnteroM2M(c[6 + desp], -11, 11, v);
    r.lector.utc_desp = qint16(v);
    if (n == 11) {
        fueraDeRango |= !LeerEnteroM2M(c[9], 0, 255, v);
        r.lectura.status = quint8(v);
    }
    r.check = c[n - 1];

    // The check is hexadecimal, either case; a value too large for any check
    // (kept as 0x100) never equals one.
    const QString hex = r.check.trimmed();
    // An empty check field counts as a conversion error, not as a check of 0.
    bool errorConversion = hex.isEmpty();
    int recibido = 0;
    static const QString digitos = QStringLiteral("0123456789ABCDEF");
    for (const QChar ch : hex) {
        const int d = digitos.indexOf(ch.toUpper());
        if (d < 0) {
            errorConversion = true;
            break;
        }
        // Capping at each digit also keeps a long run of digits from overflowing the int. Leading
        // zeros do no harm: "07C" still equals 7C.
        recibido = qMin(recibido * 16 + d, 0x100);
    }
    const quint8 calculado = CalcularCheckHTTP(linea);
    // Each problem found replaces the one before: the last one is reported.
    if (!errorConversion && recibido != calculado)
        problema = QStringLiteral("Error CHK. Recibido: ") + r.check + QStringLiteral(". Calculado: ")
            + QStringLiteral("%1").arg(calculado, 2, 16, QLatin1Char('0')).toUpper() + QLatin1Char('\r') + linea;
    if (programa == ProgramaM2M::KorCentral && !SerieM2MValida(r.lector.nserie))
        problema = QStringLiteral("Error en nº de serie:\r") + linea;
    if (!lectorBien || r.lector.numero < 1)
        problema = QStringLiteral("Error en nº lector:\r") + linea;
    if (!puntoBien || r.lectura.punto <= 0)
        problema = QStringLiteral("Error en nº punto:\r") + linea;
    if (!fh.isValid())
        problema = QStringLiteral("Error en fecha-hora:\r") + linea;
    if (!utcBien)
        problema = QStringLiteral("Error en UTC:\r") + linea;
    // Placed last so that it overrides the checks above: a record with a wrong UTC offset and a
    // status of 300 reports ErrorRango. An unreadable check field goes before a range error.
    if (errorConversion)
        problema = QStringLiteral("Excepción de tipo ErrorConversion:\r") + linea;
    else if (fueraDeRango)
        problema = QStringLiteral("Excepción de tipo ErrorRango:\r") + linea;
    return problema.isEmpty();
}
