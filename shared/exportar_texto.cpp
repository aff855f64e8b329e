/*
 * Reads a dataset through the LectorConjunto interface and writes it as an HTML table or as
 * quoted, separated text. Two adapters give query datasets and in-memory ones the same calls, with
 * abrir() before any reading and terminar() after it. Both exports build the whole content in
 * memory, turn values into text with TextoVisible, and hand the result to etGrabar, which replaces
 * the destination in one step. Failures to write leave as ErrorExportacion, and a guard still
 * gives the dataset back.
 */
#include "shared/exportar_texto.h"

#include "platform/ansi.h"
#include "shared/conjuntos_datos.h"
#include "shared/tiempo.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlField>
#include <QSqlRecord>
#include <QTime>

// Gives the text of a value with fixed patterns, independent of the system's regional settings.
// Null and invalid values give an empty text.
QString TextoVisible(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime: {
        const QDateTime fh = v.toDateTime();
        const QString fecha = fh.date().toString(QStringLiteral("dd/MM/yyyy"));
        // A time of exactly midnight is taken as a date without time, so 00:00:00 is not shown.
        if (fh.time() == QTime(0, 0))
            return fecha;
        return fecha + QLatin1Char(' ') + fh.time().toString(QStringLiteral("hh:mm:ss"));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // Up to 15 significant digits without padding zeros, and a decimal comma: 1234.5 gives
        // "1234,5".
        return QString::number(v.toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());   // text BLOBs come as UTF-8 bytes
    default:
        return v.toString();
    }
}

QString LectorConjunto::texto(int fila, int campo) const { return TextoVisible(valor(fila, campo)); }

// ---- Readers ----

void LectorConjuntoDatos::abrir()
{
    // Both are noted before opening, since terminar() needs the state the caller had.
    estabaAbierto_ = c_.activo();
    registro_ = c_.registro();
    if (!estabaAbierto_)
        c_.abrir();
}

// Closes the dataset if asked to or if abrir() had to open it; otherwise it stays open and goes
// back to the record it was on.
void LectorConjuntoDatos::terminar(bool dejarCerrado)
{
    if (dejarCerrado || !estabaAbierto_) {
        c_.cerrar();
        return;
    }
    // A negative number means there was no current record to return to.
    if (registro_ >= 0)
        c_.irA(registro_);
}

int LectorConjuntoDatos::campos() const { return c_.record().count(); }
QString LectorConjuntoDatos::nombre(int campo) const { return c_.record().fieldName(campo); }
QString LectorConjuntoDatos::etiqueta(int campo) const
{
    return c_.headerData(campo, Qt::Horizontal, Qt::DisplayRole).toString();
}
QMetaType LectorConjuntoDatos::tipo(int campo) const { return c_.record().field(campo).metaType(); }
int LectorConjuntoDatos::filas() const { return c_.rowCount(); }
QVariant LectorConjuntoDatos::valor(int fila, int campo) const { return c_.data(c_.index(fila, campo)); }

void LectorConjuntoMemoria::abrir()
{
    estabaAbierto_ = c_.activo();
    if (!estabaAbierto_)
        c_.crear();
}

// There is no position to restore here: values are read by index without moving anything.
void LectorConjuntoMemoria::terminar(bool dejarCerrado)
{
    if (dejarCerrado || !estabaAbierto_)
        c_.cerrar();
}

int LectorConjuntoMemoria::campos() const { return c_.campos.size(); }
QString LectorConjuntoMemoria::nombre(int campo) const { return c_.campos.at(campo).nombre; }
QMetaType LectorConjuntoMemoria::tipo(int campo) const { return c_.campos.at(campo).tipo; }
int LectorConjuntoMemoria::filas() const { return c_.filas.size(); }
QVariant LectorConjuntoMemoria::valor(int fila, int campo) const
{
    const QVariantList& f = c_.filas.at(fila);
    // A row may hold fewer values than there are fields; the missing ones read as null. `fila`
    // itself must exist.
    return campo < f.size() ? f.at(campo) : QVariant();
}

// ---- Files ----

namespace {

// Writes the whole file under a temporary name and renames it over the
// destination only when everything was written.
void etGrabar(const QString& fichero, const QByteArray& contenido)
{
    QSaveFile f(fichero);
    // Without the fallback, opening fails when no temporary file can be made, rather than writing
    // straight over the existing one.
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly))
        throw ErrorExportacion(QStringLiteral("No se puede crear el fichero %1: %2").arg(fichero, f.errorString()).toStdString());
    // Until commit() succeeds the old file stays as it was. A short write counts as a failure too.
    if (f.write(contenido) != contenido.size() || !f.flush() || !f.commit()) {
        // Taken before cancelWriting(), so the message keeps the first cause.
        const QString motivo = f.errorString();
        f.cancelWriting();
        throw ErrorExportacion(QStringLiteral("No se puede escribir el fichero %1: %2").arg(fichero, motivo).toStdString());
    }
}

// Goes character by character, so the "&" of an inserted entity is not escaped again: "a<b&c"
// gives "a&lt;b&amp;c". Quotes stay as they are, which suits text between tags but not attribute
// values.
QString etEscaparHTML(const QString& t)
{
    QString r;
    r.reserve(t.size());
    for (const QChar c : t) {
        if (c == QLatin1Char('&'))
            r += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            r += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            r += QStringLiteral("&gt;");
        else
            r += c;
    }
    return r;
}

// Inner quotes are doubled: 5" tubo becomes "5"" tubo".
QString etEntreComillas(const QString& t)
{
    QString r = t;
    r.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

// Puts the dataset back as the export asks, also when the export failed.
struct etFinal {
    LectorConjunto& c;
    bool dejarCerrado;
    ~etFinal() { c.terminar(dejarCerrado); }
};

}  // namespace

// Returns true or throws; there is no false result.
bool ExportarHTML(LectorConjunto& c, const QString& fichero, bool etiquetasSinAcentos)
{
    c.abrir();
    // Created after abrir(), so it acts only on a reader that opened. With true, the dataset ends
    // closed even if the caller had it open.
    etFinal final{c, true};
    const int n = c.campos();
    const QString crlf = QStringLiteral("\r\n");
    QString h;
    // The encoding is declared, so that a browser or a word processor reads
    // accents and any other character as they were written.
    h += QStringLiteral("<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">") + crlf;
    h += QStringLiteral("<TITLE>") + etEscaparHTML(QFileInfo(fichero).fileName()) + QStringLiteral("</TITLE>") + crlf;
    h += QStringLiteral("<Table border=\"1\" bordercolor=\"#000000\" cellspacing=\"0\" cellpadding=\"1\" bgcolor=\"#CC9955\" align=\"left\">")
         + crlf;
    h += QStringLiteral("<TR>");
    for (int i = 0; i < n; ++i)
        h += QStringLiteral("<TD><B><font face=\"Verdana, sans-serif\" size=\"1\" color=\"#FFFFFF\">")
             + etEscaparHTML(etiquetasSinAcentos ? QuitarAcentos(c.etiqueta(i)) : c.etiqueta(i)) + QStringLiteral("</font></B></TD>");
    h += QStringLiteral("</TR>") + crlf;
    // Without columns the rows are not even counted, and the table has just an empty heading row.
    const int filas = n > 0 ? c.filas() : 0;
    for (int k = 0; k < filas; ++k) {
        // Rows alternate between two backgrounds, starting with the first colour at k = 0.
        const QString color = k % 2 == 0 ? QStringLiteral("#EBFAC0") : QStringLiteral("#FFF7D6");
        h += QStringLiteral("<TR>");
        for (int i = 0; i < n; ++i)
            h += QStringLiteral("<TD bgcolor=\"") + color
                 + QStringLiteral("\"><font face=\"Verdana, sans-serif\" size=\"1\" color=\"#000000\">") + etEscaparHTML(c.texto(k, i))
                 + QStringLiteral("</font></TD>");
        h += QStringLiteral("</TR>") + crlf;
    }
    h += QStringLiteral("</table>") + crlf;
    etGrabar(fichero, h.toUtf8());
    return true;
}

bool ExportarHTML(TConjuntoDatos& conjunto, const QString& fichero)
{
    LectorConjuntoDatos l(conjunto);
    return ExportarHTML(l, fichero);
}

bool ExportarHTML(TConjuntoMemoria& conjunto, const QString& fichero)
{
    LectorConjuntoMemoria l(conjunto);
    return ExportarHTML(l, fichero);
}

void GrabarFicheroTexto(LectorConjunto& c, const QString& fichero, QChar separador)
{
    // The default options decide line breaks, quotes and encoding.
    GrabarFicheroTexto(c, fichero, separador, OpcionesFicheroTexto{});
}

// Writes one line of labels and one per record, each ended by CR LF. Items are quoted, so a
// separator inside a value does not split it.
void GrabarFicheroTexto(LectorConjunto& c, const QString& fichero, QChar separador, const OpcionesFicheroTexto& o)
{
    c.abrir();
    // With false, a dataset that was open stays open, unlike in the HTML export.
    etFinal final{c, false};
    const int n = c.campos();
    const auto item = [&o](QString t) {
        if (o.saltosComoBlancos) {
            // The pair goes first, so that a CR LF becomes one blank and not two.
            t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            t.replace(QLatin1Char('\r'), QLatin1Char(' '));
            t.replace(QLatin1Char('\n'), QLatin1Char(' '));
            t.replace(QLatin1Char('\t'), QLatin1Char(' '));
        }
        // Quotes inside the text are dropped instead of doubled: 5" tubo becomes "5 tubo".
        if (o.quitarComillas) {
            t.remove(QLatin1Char('"'));
            return QLatin1Char('"') + t + QLatin1Char('"');
        }
        return etEntreComillas(t);
    };
    QString t;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            t += separador;
        t += item(c.etiqueta(i));
    }
    t += QStringLiteral("\r\n");
    const int filas = c.filas();
    for (int k = 0; k < filas; ++k) {
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                t += separador;
            t += item(c.texto(k, i));
        }
        t += QStringLiteral("\r\n");
    }
    // The encoding is applied once to the complete text, just before it is saved.
    etGrabar(fichero, o.ansi ? TextoAnsi(t) : t.toUtf8());
}

void GrabarFicheroTexto(TConjuntoDatos& conjunto, const QString& fichero, QChar separador)
{
    LectorConjuntoDatos l(conjunto);
    GrabarFicheroTexto(l, fichero, separador);
}

void GrabarFicheroTexto(TConjuntoMemoria& conjunto, const QString& fichero, QChar separador)
{
    LectorConjuntoMemoria l(conjunto);
    GrabarFicheroTexto(l, fichero, separador);
}
