/*
 * Reads and writes delimited text files that carry table records, and packs such files into zip
 * archives and out again. Reading runs through LectorFicheroIntercambio: abrir checks the header
 * and maps its columns to the expected fields, then siguiente delivers one typed row per call, so
 * abrir has to come first. Lines are split and converted as bytes where possible, and what the
 * fast paths do not recognise goes to the QString routines at the top, which follow the same
 * rules. CargarFicheroTexto drives that reader into an in-memory set and compares the lines read
 * with a count taken beforehand. The zip functions report libzip and writing errors in a message
 * and return false.
 */
#include "korgestor/services/ficheros_intercambio.h"

#include "platform/ansi.h"
#include "shared/conjuntos_datos.h"
#include "shared/exportar_texto.h"
#include "shared/mensajes.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTime>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace gestor {

namespace {

const QString kConsejoVersionIntercambio = QStringLiteral("Asegúrese de que en la delegación están usando la misma\r"
                                                          "versión del sistema que usted.");

QString TextoNoImportable(const QString& fichero, const QString& motivo)
{
    return QStringLiteral("%1\rno es un fichero importable.").arg(QFileInfo(fichero).fileName()) + QStringLiteral("\r") + motivo
           + QStringLiteral("\r\r") + kConsejoVersionIntercambio;
}

// isDigit also accepts digits of other scripts, so the test below 0x80 is what lets Cifras
// subtract '0'. The positions are not checked against the length; callers test the size of `t`
// first.
bool SoloCifras(const QString& t, std::initializer_list<int> posiciones)
{
    return std::all_of(posiciones.begin(), posiciones.end(), [&t](int i) { return t[i].isDigit() && t[i].unicode() < 0x80; });
}

// Builds the number digit by digit without any check of its own, so SoloCifras must have passed.
// From "31/12/2024", `desde` 6 and `n` 4 give 2, 20, 202, 2024.
int Cifras(const QString& t, int desde, int n)
{
    int v = 0;
    for (int i = desde; i < desde + n; ++i)
        v = v * 10 + (t[i].unicode() - '0');
    return v;
}

// The text of an item as a value of the field's type, in the fixed forms the
// writer uses (TextoVisible). `ok` false when the text does not convert.
QVariant ValorIntercambio(const QString& texto, QMetaType tipo, bool& ok)
{
    ok = true;
    const QString t = texto.trimmed();
    switch (tipo.id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt: {
        const int v = t.toInt(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: {
        const qlonglong v = t.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        QString d = t;
        // A decimal comma is accepted as well as a point: "12,50" gives 12.5. A text with both,
        // such as "1.234,5", becomes "1.234.5" and is refused.
        d.replace(QLatin1Char(','), QLatin1Char('.'));
        const double v = d.toDouble(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    case QMetaType::QDate: {
        // The writer's own form, read by position; anything else by Qt.
        if (t.size() == 10 && t[2] == QLatin1Char('/') && t[5] == QLatin1Char('/') && SoloCifras(t, {0, 1, 3, 4, 6, 7, 8, 9})) {
            // Once the text has the writer's shape the verdict is final: "31/02/2024" is an
            // invalid QDate and sets `ok` to false without trying another format.
            const QDate f(Cifras(t, 6, 4), Cifras(t, 3, 2), Cifras(t, 0, 2));
            ok = f.isValid();
            return ok ? QVariant(f) : QVariant();
        }
        const QDate f = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        ok = f.isValid();
        return ok ? QVariant(f) : QVariant();
    }
    case QMetaType::QTime: {
        if (t.size() == 8 && t[2] == QLatin1Char(':') && t[5] == QLatin1Char(':') && SoloCifras(t, {0, 1, 3, 4, 6, 7})) {
            const QTime h(Cifras(t, 0, 2), Cifras(t, 3, 2), Cifras(t, 6, 2));
            ok = h.isValid();
            return ok ? QVariant(h) : QVariant();
        }
        // Seconds may be missing: "08:30" fails the first format and is read by the second as
        // 08:30:00.
        QTime h = QTime::fromString(t, QStringLiteral("hh:mm:ss"));
        if (!h.isValid())
            h = QTime::fromString(t, QStringLiteral("hh:mm"));
        ok = h.isValid();
        return ok ? QVariant(h) : QVariant();
    }
    case QMetaType::QDateTime: {
        QDateTime fh = QDateTime::fromString(t, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        // A date without a time is taken as midnight of that day.
        if (!fh.isValid()) {
            const QDate f = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
            if (f.isValid())
                fh = QDateTime(f, QTime(0, 0));
        }
        ok = fh.isValid();
        return ok ? QVariant(fh) : QVariant();
    }
    // Any other type receives the text as it came, with its outer blanks, and `ok` stays true.
    default:
        return texto;
    }
}

// Deleter for an archive handle. zip_discard closes without writing pending changes, so leaving a
// function early while packing does not produce a half-filled archive.
struct ZipCerrarIntercambio {
    void operator()(zip_t* z) const
    {
        if (z)
            zip_discard(z);
    }
};

// Deleter for an open member. It has to run before the archive's own deleter, which the order of
// declaration in DescomprimirFichero ensures.
struct ZipFicheroCerrarIntercambio {
    void operator()(zip_file_t* f) const
    {
        if (f)
            zip_fclose(f);
    }
};

// Shows the failure and returns false in each case, so that callers can report and leave in a
// single return statement.
bool ErrorZipIntercambio(const QString& primeraLinea, const QString& motivo, int codigo)
{
    MostrarMensaje(primeraLinea + QStringLiteral("\r") + QStringLiteral("Motivo: ") + motivo + QStringLiteral(" (code: %1).").arg(codigo), 3,
                   0);
    return false;
}

}  // namespace

// Counts lines by the same rule as leerLinea, which CargarFicheroTexto relies on when it compares
// both numbers. A last line without a break counts too: "a\nb" and "a\nb\n" both give 2. An empty
// file and one that cannot be opened both give 0.
int ContarLineasIntercambio(const QString& fichero)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    char ultimo = '\n';
    QByteArray bloque(256 * 1024, Qt::Uninitialized);
    qint64 leidos;
    bool datos = false;
    while ((leidos = f.read(bloque.data(), bloque.size())) > 0) {
        datos = true;
        n += int(std::count(bloque.constData(), bloque.constData() + leidos, '\n'));
        // Kept across blocks, because only the final byte of the file tells whether the last line
        // still has to be added.
        ultimo = bloque[leidos - 1];
    }
    if (!datos)
        return 0;
    return ultimo == '\n' ? n : n + 1;
}

void GrabarFicheroIntercambio(LectorConjunto& conjunto, const QString& fichero, QChar separador)
{
    OpcionesFicheroTexto o;
    o.ansi = true;
    o.quitarComillas = true;
    // The reader cuts records at each '\n', even inside quotes, so a line break left within a
    // value would split its record in two.
    o.saltosComoBlancos = true;
    GrabarFicheroTexto(conjunto, fichero, separador, o);
}

void GrabarFicheroIntercambio(TConjuntoDatos& conjunto, const QString& fichero, QChar separador)
{
    LectorConjuntoDatos l(conjunto);
    GrabarFicheroIntercambio(l, fichero, separador);
}

// Splits a line into items. Blanks end an unquoted item just as the separator does, so a value
// with spaces needs quotes; inside them a doubled quote stands for one.
// LectorFicheroIntercambio::dividir applies the same rule to bytes, and the two have to be changed
// together.
QStringList DividirLineaIntercambio(QString linea, QChar separador)
{
    if (separador == QLatin1Char('\t')) {
        const QString doble = QStringLiteral("\t\t");
        // Runs of separators are skipped as one further down, so an empty item between tabs must
        // be made visible as "". One pass is not enough: three tabs in a row become tab, "", tab,
        // tab, and the second pass fills the remaining gap.
        while (linea.contains(doble))
            linea.replace(doble, QStringLiteral("\t\"\"\t"));
    }
    QStringList r;
    const int n = int(linea.size());
    int i = 0;
    // Skips everything up to the next item, blanks and separators mixed.
    const auto saltarBlancos = [&] {
        while (i < n && (linea[i] <= QLatin1Char(' ') || linea[i] == separador))
            ++i;
    };
    while (i < n && linea[i] <= QLatin1Char(' '))
        ++i;
    const QChar comilla = QLatin1Char('"');
    while (i < n) {
        QString item;
        if (linea[i] == comilla) {
            ++i;
            // Runs between doubled quotes are copied whole.
            while (i < n) {
                const qsizetype fin = linea.indexOf(comilla, i);
                // Without a closing quote the rest of the line belongs to the item.
                if (fin < 0) {
                    item += QStringView(linea).mid(i);
                    i = n;
                    break;
                }
                item += QStringView(linea).mid(i, fin - i);
                // A quote followed by another is a literal one and the item goes on: "a""b" in the
                // file yields a"b. A single quote closes the item.
                if (fin + 1 < n && linea[fin + 1] == comilla) {
                    item += comilla;
                    i = int(fin) + 2;
                    continue;
                }
                i = int(fin) + 1;
                break;
            }
        } else {
            const int desde = i;
            while (i < n && linea[i] > QLatin1Char(' ') && linea[i] != separador)
                ++i;
            item = linea.mid(desde, i - desde);
        }
        r << item;
        saltarBlancos();
    }
    return r;
}

// Opens nothing yet. Until abrir has succeeded there is no column map and siguiente finds no
// lines.
LectorFicheroIntercambio::LectorFicheroIntercambio(const QString& fichero, const QList<DefinicionCampo>& campos, QChar separador)
    : fichero_(fichero), campos_(campos), separador_(separador), f_(fichero)
{
}

// Delivers the next line without its break, and false at the end of the file. `linea` points into
// buffer_, so it is valid only until the next call, which may move or refill the buffer. With
// "ab\r\ncd" buffered, the first call returns "ab" and sets inicio_ to 4; the next finds no break
// in "cd" and reads more before deciding.
bool LectorFicheroIntercambio::leerLinea(QByteArrayView& linea)
{
    for (;;) {
        const char* d = buffer_.constData() + inicio_;
        const qsizetype n = buffer_.size() - inicio_;
        const char* salto = n > 0 ? static_cast<const char*>(std::memchr(d, '\n', size_t(n))) : nullptr;
        // Stays at -1 while no complete line is in the buffer; 0 is a valid length, that of an
        // empty line.
        qsizetype largo = -1;
        if (salto) {
            largo = salto - d;
            inicio_ += largo + 1;
        } else if (finFichero_) {
            if (n == 0)
                return false;
            largo = n;   // a last line without a line break
            inicio_ = buffer_.size();
        }
        if (largo >= 0) {
            // Counts physical lines, including the header and blank ones, so that the total can
            // match ContarLineasIntercambio.
            ++leidas_;
            while (largo > 0 && d[largo - 1] == '\r')
                --largo;
            linea = QByteArrayView(d, largo);
            return true;
        }
        // The rest of the buffer is the start of a line: keep it and read on.
        buffer_.remove(0, inicio_);
        inicio_ = 0;
        constexpr qsizetype kPieza = 256 * 1024;
        // The new piece goes behind the unfinished line, which has just been moved to the front. A
        // line longer than one piece therefore grows over several rounds.
        const qsizetype antes = buffer_.size();
        buffer_.resize(antes + kPieza);
        const qint64 leidos = f_.isOpen() ? f_.read(buffer_.data() + antes, kPieza) : -1;
        // Cuts the buffer back to the bytes really read. An error (-1) adds nothing and is treated
        // like the end of the file.
        buffer_.resize(antes + qMax<qint64>(0, leidos));
        if (leidos <= 0)
            finFichero_ = true;
    }
}

// Opens the file, consumes the header line and fills destino_. On refusal the reason is shown and
// the reader is left exhausted, so a later siguiente returns false instead of treating data as if
// the header had been accepted.
bool LectorFicheroIntercambio::abrir()
{
    if (!f_.open(QIODevice::ReadOnly)) {
        MostrarMensaje(fichero_ + QStringLiteral("\r\n") + (QFileInfo::exists(fichero_) ? f_.errorString() : QStringLiteral("está vacío.")), 3, 0);
        return false;
    }
    if (f_.atEnd()) {
        MostrarMensaje(fichero_ + QStringLiteral("\r\n") + QStringLiteral("está vacío."), 3, 0);
        return false;
    }
    QByteArrayView cabecera;
    leerLinea(cabecera);
    const QString linea = DesdeAnsi(cabecera.toByteArray());
    QString rechazo;
    if (linea.trimmed().isEmpty()) {
        // Without a header the data lines have no column names.
        rechazo = TextoNoImportable(fichero_, QStringLiteral("La primera línea no contiene los nombres de los campos."));
    } else {
        const QStringList columnas = DividirLineaIntercambio(linea, separador_);
        // Extra columns are allowed; fewer than the expected fields are not. The loop over campos_
        // then makes sure that each expected name is present, whatever its case or position.
        if (columnas.size() < campos_.size()) {
            rechazo = TextoNoImportable(fichero_, QStringLiteral("El número de campos difiere del esperado.")
                                                      + QStringLiteral("\r\rEsperados: %1\rRecibidos: %2").arg(campos_.size()).arg(columnas.size()));
        } else {
            for (const DefinicionCampo& d : campos_) {
                const bool esta = std::any_of(columnas.begin(), columnas.end(),
                                              [&](const QString& col) { return col.compare(d.nombre, Qt::CaseInsensitive) == 0; });
                if (!esta) {
                    rechazo = TextoNoImportable(fichero_, QStringLiteral("No se encuentra el campo \"%1\"").arg(d.nombre));
                    break;
                }
            }
        }
        if (rechazo.isEmpty())
            for (const QString& col : columnas) {
                // destino_ holds, for each column of the file, the index of its field, or -1 for a
                // column nobody expects. With fields codigo, nombre and a header NOMBRE, extra,
                // CODIGO it becomes 1, -1, 0. The order of columns in the file is thus free.
                int k = -1;
                for (int j = 0; j < campos_.size(); ++j)
                    if (campos_[j].nombre.compare(col, Qt::CaseInsensitive) == 0)
                        k = j;
                destino_ << k;
            }
    }
    if (!rechazo.isEmpty()) {
        f_.close();
        buffer_.clear();   // nothing more is read from a refused file
        inicio_ = 0;
        finFichero_ = true;
        MostrarMensaje(rechazo, 3, 0);
        return false;
    }
    return true;
}

namespace {

bool EsAscii(QByteArrayView b)
{
    const char* p = b.data();
    const char* fin = p + b.size();
    while (p < fin && uchar(*p) < 0x80)
        ++p;
    return p == fin;
}

// A line of nothing but the blanks QString::trimmed drops, as bytes of the
// exchange code page (0xA0 is the no-break space there).
bool LineaEnBlanco(QByteArrayView b)
{
    const char* p = b.data();
    const char* fin = p + b.size();
    for (; p < fin; ++p) {
        const uchar u = uchar(*p);
        if (!(u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0xA0))
            return false;
    }
    return true;
}

bool BlancoAscii(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns a narrower view of the same bytes, without copying. The no-break space is not removed
// here; a value with one fails the fast forms and reaches ValorIntercambio, whose trimmed() drops
// it.
QByteArrayView SinBlancosAscii(QByteArrayView b)
{
    const char* p = b.data();
    const char* fin = p + b.size();
    while (p < fin && BlancoAscii(*p))
        ++p;
    while (fin > p && BlancoAscii(fin[-1]))
        --fin;
    return QByteArrayView(p, fin - p);
}

// A run of decimal digits with an optional minus sign, at most `cifras`
// digits: the integers the writer puts out, read as QString::toInt would.
bool EnteroSimple(QByteArrayView t, int cifras, qint64& v)
{
    const char* p = t.data();
    const char* fin = p + t.size();
    const bool negativo = p < fin && *p == '-';
    if (negativo)
        ++p;
    // Refuses an empty text, a lone minus sign and anything longer than the caller's limit. On a
    // false result `v` is not meaningful.
    if (p == fin || fin - p > cifras)
        return false;
    v = 0;
    for (; p < fin; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    if (negativo)
        v = -v;
    return true;
}

// Byte counterpart of SoloCifras, with the same demand that the caller has checked the size.
bool CifrasEn(QByteArrayView t, std::initializer_list<int> posiciones)
{
    return std::all_of(posiciones.begin(), posiciones.end(), [&t](int i) { return t[i] >= '0' && t[i] <= '9'; });
}

// Byte counterpart of Cifras, valid only after CifrasEn has accepted the positions.
int CifrasBytes(QByteArrayView t, int desde, int n)
{
    int v = 0;
    for (int i = desde; i < desde + n; ++i)
        v = v * 10 + (t[i] - '0');
    return v;
}

}  // namespace

QString LectorFicheroIntercambio::texto(QByteArrayView bytes)
{
    // Plain ASCII is the same in every code page; the rest through one
    // decoder kept for the whole file (opening one per line costs more than
    // the line). The code page has one byte per character, so an item
    // decodes alone as it would within its line.
    if (EsAscii(bytes))
        return QString::fromLatin1(bytes);
    if (!ansi_)
        ansi_ = std::make_unique<QStringDecoder>("windows-1252", QStringConverter::Flag::Default);
    // If Qt offers no such decoder, the conversion falls back on DesdeAnsi, which abrir uses for
    // the header.
    return ansi_->isValid() ? ansi_->decode(bytes) : DesdeAnsi(bytes.toByteArray());
}

QVariant LectorFicheroIntercambio::valor(QByteArrayView bytes, QMetaType tipo, bool& ok)
{
    // The writer's own forms are read straight from the bytes; anything
    // else goes the general way (ValorIntercambio), with the same result.
    ok = true;
    // A case that returns has settled the value, even with `ok` false; a case that breaks leaves
    // it to the general conversion at the end.
    switch (tipo.id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt: {
        qint64 v = 0;
        // Nine digits reach 999999999 at most, which fits an int without an overflow check. A
        // longer one such as "2147483647" is not refused here but goes on to toInt, which checks
        // the range.
        if (EnteroSimple(SinBlancosAscii(bytes), 9, v))
            return QVariant(int(v));
        break;
    }
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long: {
        qint64 v = 0;
        // Same reasoning for 64 bits: any 18-digit number is below the limit of about 9.22e18, and
        // longer ones go to toLongLong.
        if (EnteroSimple(SinBlancosAscii(bytes), 18, v))
            return QVariant(qlonglong(v));
        break;
    }
    case QMetaType::QDate: {
        const QByteArrayView t = SinBlancosAscii(bytes);
        if (t.size() == 10 && t[2] == '/' && t[5] == '/' && CifrasEn(t, {0, 1, 3, 4, 6, 7, 8, 9})) {
            const QDate f(CifrasBytes(t, 6, 4), CifrasBytes(t, 3, 2), CifrasBytes(t, 0, 2));
            ok = f.isValid();
            return ok ? QVariant(f) : QVariant();
        }
        break;
    }
    case QMetaType::QTime: {
        const QByteArrayView t = SinBlancosAscii(bytes);
        if (t.size() == 8 && t[2] == ':' && t[5] == ':' && CifrasEn(t, {0, 1, 3, 4, 6, 7})) {
            const QTime h(CifrasBytes(t, 0, 2), CifrasBytes(t, 3, 2), CifrasBytes(t, 6, 2));
            ok = h.isValid();
            return ok ? QVariant(h) : QVariant();
        }
        break;
    }
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
        break;
    default:
        return texto(bytes);
    }
    return ValorIntercambio(texto(bytes), tipo, ok);
}

// Fills items_ with positions instead of texts, so most items are never copied. The results refer
// to `linea` and to sinComillas_, and the next call overwrites them. The separator has to be
// ASCII, because it is narrowed to one byte; siguiente checks that before calling.
bool LectorFicheroIntercambio::dividir(QByteArrayView linea)
{
    // DividirLineaIntercambio's rule over the line's bytes: a byte at or
    // below the blank is the same character in the code page, and every
    // byte above 0x7F is a character above the blank.
    items_.clear();
    sinComillas_.clear();
    const char sep = char(separador_.unicode());
    const qsizetype n = linea.size();
    const char* l = linea.data();
    // The cast matters: where char is signed, bytes from 0x80 up are negative and accented letters
    // would pass for blanks.
    const auto blanco = [](char c) { return uchar(c) <= 0x20; };
    qsizetype i = 0;
    while (i < n && blanco(l[i]))
        ++i;
    while (i < n) {
        // While `propio` is false, `desde` counts from the start of the line; once true, from the
        // start of sinComillas_. Offsets are kept rather than pointers because sinComillas_ may be
        // reallocated as it grows.
        Item item{i, 0, false};
        if (l[i] == '"') {
            ++i;
            item.desde = i;
            // Runs between doubled quotes are copied whole.
            while (i < n) {
                const char* c = static_cast<const char*>(std::memchr(l + i, '"', size_t(n - i)));
                const qsizetype fin = c ? c - l : -1;
                if (fin < 0) {
                    if (item.propio)
                        sinComillas_.append(l + i, n - i);
                    else
                        item.largo = n - item.desde;
                    i = n;
                    break;
                }
                if (fin + 1 < n && l[fin + 1] == '"') {
                    // The first doubled quote forces a copy, since the item's text no longer
                    // matches a continuous stretch of the line. For "a""b" in quotes: "a" is moved
                    // to sinComillas_, one quote is added, reading resumes after the pair, and "b"
                    // completes a length of 3.
                    if (!item.propio) {
                        item.propio = true;
                        const qsizetype antes = sinComillas_.size();
                        sinComillas_.append(l + item.desde, fin - item.desde);
                        // Earlier items of the line may already occupy the shared buffer, so this
                        // one starts at the size it had before the copy.
                        item.desde = antes;
                    } else {
                        sinComillas_.append(l + i, fin - i);
                    }
                    sinComillas_.append('"');
                    i = fin + 2;
                    continue;
                }
                if (item.propio)
                    sinComillas_.append(l + i, fin - i);
                else
                    item.largo = fin - item.desde;
                i = fin + 1;
                break;
            }
            if (item.propio)
                item.largo = sinComillas_.size() - item.desde;
        } else {
            while (i < n && !blanco(l[i]) && l[i] != sep)
                ++i;
            item.largo = i - item.desde;
        }
        items_.push_back(item);
        while (i < n && (blanco(l[i]) || l[i] == sep))
            ++i;
    }
    return true;
}

// Resolves an item to its bytes. `linea` must be the very view that was given to dividir, or the
// offsets point elsewhere.
QByteArrayView LectorFicheroIntercambio::bytes(const Item& i, QByteArrayView linea) const
{
    return i.propio ? QByteArrayView(sinComillas_).sliced(i.desde, i.largo) : linea.sliced(i.desde, i.largo);
}

// Delivers the next usable record in the order of campos_, not of the file. Blank lines and
// records lacking a required value are passed over without a message, so the rows delivered can be
// fewer than the lines read. False means that no lines are left.
bool LectorFicheroIntercambio::siguiente(QVariantList& fila)
{
    // Built once per reader: a null of each field's own type, so a field without a value still
    // carries its type.
    if (nulos_.size() != campos_.size()) {
        nulos_.clear();
        for (const DefinicionCampo& d : campos_)
            nulos_ << QVariant(d.tipo);
    }
    // A separator beyond ASCII cannot be compared as one byte, so such files take the slower
    // QString route.
    const bool porBytes = separador_.unicode() < 0x80;
    QByteArrayView linea;
    while (leerLinea(linea)) {
        if (LineaEnBlanco(linea))
            continue;
        if (porBytes && separador_ == QLatin1Char('\t') && linea.contains("\t\t")) {
            // Two tabs in a row hold an empty item between them.
            lineaPropia_ = linea.toByteArray();
            // Same repetition as in DividirLineaIntercambio. The copy lives in a member because
            // `linea` and the items keep pointing into it until the row is finished.
            while (lineaPropia_.contains("\t\t"))
                lineaPropia_.replace("\t\t", "\t\"\"\t");
            linea = lineaPropia_;
        }
        QStringList textos;   // only for a separator beyond ASCII
        qsizetype nItems;
        if (porBytes) {
            dividir(linea);
            nItems = qsizetype(items_.size());
        } else {
            textos = DividirLineaIntercambio(texto(linea), separador_);
            nItems = textos.size();
        }
        fila = nulos_;
        QVariant* valores = fila.data();   // one copy of the nulls, then written in place
        const DefinicionCampo* campos = campos_.constData();
        const int* destino = destino_.constData();
        // A short line leaves its remaining fields null, and items beyond the header's columns are
        // ignored.
        const qsizetype hasta = qMin(nItems, destino_.size());
        for (qsizetype j = 0; j < hasta; ++j) {
            const int k = destino[j];
            if (k < 0)
                continue;
            bool ok = false;
            QVariant v;
            if (porBytes) {
                const QByteArrayView b = bytes(items_[size_t(j)], linea);
                // An empty item, whether "" in the file or a gap between tabs, means null and not
                // an empty text.
                if (b.isEmpty())
                    continue;
                v = valor(b, campos[k].tipo, ok);
            } else {
                if (textos.at(j).isEmpty())
                    continue;
                v = ValorIntercambio(textos.at(j), campos[k].tipo, ok);
            }
            // An unconvertible value is reported with its field and text, and the field stays
            // null; the row is lost only if that field is required.
            if (!ok) {
                const QString t = porBytes ? texto(bytes(items_[size_t(j)], linea)) : textos.at(j);
                AlertaProgramacion(QStringLiteral("Error en CargarFicheroTexto:\r") + QStringLiteral("valor no válido para el tipo del campo")
                                   + QStringLiteral("\r\r") + campos[k].nombre + QStringLiteral(" <= ") + t);
                continue;
            }
            valores[k] = std::move(v);
        }
        bool valida = true;
        for (qsizetype k = 0; k < campos_.size(); ++k)
            if (campos[k].requerido && valores[k].isNull())
                valida = false;
        if (valida)
            return true;
    }
    return false;
}

// Loads the whole file into `c`, adding rows as they are read, so a false result may come with
// rows already loaded. Success is measured in lines, not rows: a header, three records and a blank
// line give 5 counted, 5 read and 3 rows, which is true. A header alone also succeeds, with no
// rows.
bool CargarFicheroTexto(const QString& fichero, TConjuntoMemoria& c, QProgressBar* barra, QChar separador)
{
    c.crear();
    const int total = ContarLineasIntercambio(fichero);
    if (total == 0) {
        MostrarMensaje(fichero + QStringLiteral("\r\n") + QStringLiteral("está vacío."), 3, 0);
        return false;
    }
    LectorFicheroIntercambio lector(fichero, c.campos, separador);
    if (!lector.abrir())
        return false;
    if (barra) {
        barra->setMaximum(total);
        barra->setValue(0);
        barra->show();
    }
    // Hides the bar on every way out of the function, an exception included.
    struct OcultarBarra {
        QProgressBar* b;
        ~OcultarBarra()
        {
            if (b)
                b->hide();
        }
    } ocultar{barra};
    QVariantList fila;
    while (lector.siguiente(fila)) {
        c.filas << fila;
        // Updating every 256 rows keeps the cost low. processEvents lets the window repaint but
        // also runs pending handlers, so none of them may touch `c` during the load.
        if (barra && c.filas.size() % 256 == 0) {
            barra->setValue(qMin(lector.lineasLeidas(), total));
            QCoreApplication::processEvents();
        }
    }
    return lector.lineasLeidas() >= total;
}

// Packs the named files, which are found relative to `raiz` and stored under those same names.
// Returns false without a message when the target folder cannot be made; later failures are shown.
bool ComprimirFicheros(const QString& raiz, const QStringList& ficheros, const QString& zip)
{
    const QString carpetaZip = QFileInfo(zip).absolutePath();
    QDir().mkpath(carpetaZip);
    if (!QFileInfo(carpetaZip).isDir())
        return false;
    const QString primera = QStringLiteral("No se ha podido crear el fichero comprimido.");
    int err = 0;
    // An archive already present under that name is started afresh, not extended.
    std::unique_ptr<zip_t, ZipCerrarIntercambio> z(zip_open(QFile::encodeName(zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const QString motivo = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return ErrorZipIntercambio(primera, motivo, err);
    }
    const QDir base(raiz);
    for (const QString& nombre : ficheros) {
        const QString ruta = base.absoluteFilePath(nombre);
        // This only registers the file; libzip reads its content in zip_close, so the files must
        // stay in place until then.
        zip_source_t* fuente = zip_source_file(z.get(), QFile::encodeName(ruta).constData(), 0, -1);
        if (!fuente || zip_file_add(z.get(), nombre.toUtf8().constData(), fuente, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // has to be freed here.
            if (fuente)
                zip_source_free(fuente);
            zip_error_t* e = zip_get_error(z.get());
            return ErrorZipIntercambio(primera, QString::fromLocal8Bit(zip_error_strerror(e)) + QStringLiteral(": ") + nombre,
                                       zip_error_code_zip(e));
        }
    }
    // zip_close frees the handle when it succeeds, so the smart pointer must give it up first or
    // it would be released twice. When it fails the handle survives and is discarded by hand.
    zip_t* crudo = z.release();
    if (zip_close(crudo) != 0) {
        zip_error_t* e = zip_get_error(crudo);
        // The text belongs to the handle, so it is copied before zip_discard destroys it.
        const QString motivo = QString::fromLocal8Bit(zip_error_strerror(e));
        const int codigo = zip_error_code_zip(e);
        zip_discard(crudo);
        QFile::remove(zip);
        return ErrorZipIntercambio(primera, motivo, codigo);
    }
    return true;
}

// Extracts just the members listed in `miembros`, by exact name. `limite` is a number of bytes for
// each member, not for the sum. A listed member that the archive lacks is no error, so the caller
// has to check what arrived; after a failure, members already written stay in `destino`.
bool DescomprimirFichero(const QString& zip, const QString& destino, const QStringList& miembros, qint64 limite)
{
    if (!QFileInfo(zip).isFile())
        return false;
    QDir().mkpath(destino);
    if (!QFileInfo(destino).isDir())
        return false;
    const QString primera = QStringLiteral("No se ha podido descomprimir el fichero.");
    int err = 0;
    std::unique_ptr<zip_t, ZipCerrarIntercambio> z(zip_open(QFile::encodeName(zip).constData(), ZIP_RDONLY, &err));
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const QString motivo = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return ErrorZipIntercambio(primera, motivo, err);
    }
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* crudo = zip_get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!crudo)
            continue;
        const QString nombre = QString::fromUtf8(crudo);
        if (!miembros.contains(nombre))
            continue;   // folders, other files, "../" and absolute names
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), zip_uint64_t(i), 0, &st) != 0)
            continue;
        // Refuses early, before anything is unpacked, when the archive itself declares too large a
        // size.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limite))
            return ErrorZipIntercambio(primera, QStringLiteral("%1 excede el tamaño permitido").arg(nombre), ZIP_ER_INCONS);
        std::unique_ptr<zip_file_t, ZipFicheroCerrarIntercambio> zf(zip_fopen_index(z.get(), zip_uint64_t(i), 0));
        if (!zf) {
            zip_error_t* e = zip_get_error(z.get());
            return ErrorZipIntercambio(primera, QString::fromLocal8Bit(zip_error_strerror(e)), zip_error_code_zip(e));
        }
        // QSaveFile writes to a temporary file and puts it in place at commit, so a failure midway
        // leaves an existing file of that name as it was.
        QSaveFile salida(QDir(destino).filePath(nombre));
        if (!salida.open(QIODevice::WriteOnly))
            return ErrorZipIntercambio(primera, salida.errorString(), ZIP_ER_WRITE);
        char bloque[65536];
        qint64 total = 0;
        zip_int64_t leidos;
        while ((leidos = zip_fread(zf.get(), bloque, sizeof bloque)) > 0) {
            total += leidos;
            // The stored size may lie: the bytes actually read decide.
            if (total > limite) {
                salida.cancelWriting();
                return ErrorZipIntercambio(primera, QStringLiteral("%1 excede el tamaño permitido").arg(nombre), ZIP_ER_INCONS);
            }
            if (salida.write(bloque, leidos) != leidos) {
                salida.cancelWriting();
                return ErrorZipIntercambio(primera, salida.errorString(), ZIP_ER_WRITE);
            }
        }
        // A negative count is a read or checksum error, not the end of the member, so what has
        // been written so far is dropped.
        if (leidos < 0) {
            salida.cancelWriting();
            zip_error_t* e = zip_file_get_error(zf.get());
            return ErrorZipIntercambio(primera, QString::fromLocal8Bit(zip_error_strerror(e)), zip_error_code_zip(e));
        }
        if (!salida.flush() || !salida.commit())
            return ErrorZipIntercambio(primera, salida.errorString(), ZIP_ER_WRITE);
    }
    return true;
}

}  // namespace gestor
