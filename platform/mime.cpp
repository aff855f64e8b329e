/*
 * Turns the raw bytes of a mail message into sender, subject and named attachments. mime_Separar
 * cuts a message, or one part of it, into headers and body; mime_Parametro and mime_Palabras turn
 * header values into text, and mime_Decodificar undoes the body's transfer encoding. mime_Recorrer
 * ties these together, calling itself on the parts of a multipart body and appending the named
 * ones to one shared list. Nothing about a message outlives the call that reads it.
 */
#include "platform/mime.h"

#include <QByteArrayList>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

struct mime_Parte {
    QList<QPair<QByteArray, QByteArray>> cabeceras;   // lower-case name, raw unfolded value
    QByteArray cuerpo;

    // The first header of that name wins when it is repeated. The name must be given in lower
    // case, as mime_Separar stores it.
    QByteArray valor(const QByteArray& nombre) const
    {
        for (const auto& c : cabeceras)
            if (c.first == nombre)
                return c.second;
        return {};
    }
};

// Splits at the first empty line; header lines are unfolded.
mime_Parte mime_Separar(const QByteArray& texto)
{
    mime_Parte p;
    qsizetype pos = 0;
    QByteArray actual;
    auto guardar = [&] {
        // A line without a colon, or with nothing before it, is dropped here.
        const qsizetype dp = actual.indexOf(':');
        if (dp > 0)
            p.cabeceras.append({actual.left(dp).trimmed().toLower(), actual.mid(dp + 1).trimmed()});
        actual.clear();
    };
    while (pos < texto.size()) {
        qsizetype fin = texto.indexOf('\n', pos);
        const qsizetype siguiente = fin < 0 ? texto.size() : fin + 1;
        if (fin < 0)
            fin = texto.size();
        QByteArray linea = texto.mid(pos, fin - pos);
        if (linea.endsWith('\r'))
            linea.chop(1);
        pos = siguiente;
        if (linea.isEmpty()) {
            guardar();
            p.cuerpo = texto.mid(pos);
            return p;
        }
        // A line starting with a blank continues the header before it: "Subject: a" followed by "
        // b" gives the value "a b".
        if ((linea.startsWith(' ') || linea.startsWith('\t')) && !actual.isEmpty())
            actual += ' ' + linea.trimmed();
        else {
            guardar();
            actual = linea;
        }
    }
    // Input that ends without an empty line, such as a header alone, still has its last header
    // pending; the body stays empty.
    guardar();
    return p;
}

QByteArray mime_QuotedPrintable(const QByteArray& d, bool cabecera)
{
    QByteArray r;
    r.reserve(d.size());
    for (qsizetype i = 0; i < d.size(); ++i) {
        const char c = d[i];
        if (cabecera && c == '_') {
            r += ' ';
            continue;
        }
        if (c != '=') {
            r += c;
            continue;
        }
        if (i + 1 < d.size() && (d[i + 1] == '\n' || d[i + 1] == '\r')) {
            // A soft line break joins two lines.
            i += (d[i + 1] == '\r' && i + 2 < d.size() && d[i + 2] == '\n') ? 2 : 1;
            continue;
        }
        bool ok = false;
        // Two hex digits must follow: "=41" gives "A" and skips both digits. At the end of the
        // data "=4" is too short, so the "=" is kept and the "4" is read as plain text.
        const int v = i + 2 < d.size() ? d.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (ok) {
            r += char(v);
            i += 2;
        } else {
            r += c;
        }
    }
    return r;
}

QString mime_Texto(const QByteArray& bytes, const QByteArray& juego)
{
    QStringDecoder dec(juego.isEmpty() ? QByteArray("UTF-8") : juego);
    // An unknown charset falls back to Latin-1, where each byte has a character, so no byte is
    // lost.
    if (!dec.isValid())
        return QString::fromLatin1(bytes);
    return dec.decode(bytes);
}

// Encoded words (=?charset?B|Q?text?=); the blanks between two of them go.
QString mime_Palabras(const QByteArray& valor)
{
    static const QRegularExpression palabra(QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="));
    const QString v = QString::fromLatin1(valor);
    QString r;
    qsizetype pos = 0;
    bool previaCodificada = false;
    auto it = palabra.globalMatch(v);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString entre = v.mid(pos, m.capturedStart() - pos);
        if (!(previaCodificada && entre.trimmed().isEmpty()))
            r += entre;
        QByteArray juego = m.captured(1).toLatin1();
        // RFC 2231 lets a language follow the charset: "UTF-8*es" is cut to "UTF-8" before the
        // decoder looks it up.
        if (const qsizetype asterisco = juego.indexOf('*'); asterisco >= 0)
            juego.truncate(asterisco);
        const QByteArray texto = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(QStringLiteral("B"), Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(texto)
                                     : mime_QuotedPrintable(texto, true);
        r += mime_Texto(bytes, juego);
        pos = m.capturedEnd();
        previaCodificada = true;
    }
    r += v.mid(pos);
    return r;
}

// A parameter of a structured header (name="x" or name=x; RFC 2231 name*=).
QString mime_Parametro(const QByteArray& valor, const QByteArray& nombre)
{
    const QList<QByteArray> partes = valor.split(';');
    for (qsizetype i = 1; i < partes.size(); ++i) {
        const QByteArray p = partes[i].trimmed();
        const qsizetype ig = p.indexOf('=');
        if (ig <= 0)
            continue;
        const QByteArray n = p.left(ig).trimmed().toLower();
        QByteArray v = p.mid(ig + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        if (n == nombre)
            return mime_Palabras(v);
        if (n == nombre + "*") {
            // charset'language'percent-encoded
            const QList<QByteArray> t = v.split('\'');
            // With UTF-8''a%20b the three pieces are the charset, an empty language and the text,
            // giving "a b".
            if (t.size() == 3)
                return mime_Texto(QByteArray::fromPercentEncoding(t[2]), t[0]);
            return QString::fromLatin1(QByteArray::fromPercentEncoding(v));
        }
    }
    return {};
}

QByteArray mime_Decodificar(const mime_Parte& p)
{
    const QByteArray cte = p.valor("content-transfer-encoding").trimmed().toLower();
    if (cte == "base64") {
        QByteArray limpio;
        limpio.reserve(p.cuerpo.size());
        for (char c : p.cuerpo)
            if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
                limpio += c;
        return QByteArray::fromBase64(limpio);
    }
    if (cte == "quoted-printable")
        return mime_QuotedPrintable(p.cuerpo, false);
    return p.cuerpo;
}

void mime_Recorrer(const QByteArray& texto, QList<AdjuntoCorreo>& r, int profundidad)
{
    // Bounds the recursion on deeply nested messages: the message itself is level 0, and parts
    // below level 20 are ignored.
    if (profundidad > 20)
        return;
    const mime_Parte p = mime_Separar(texto);
    const QByteArray tipo = p.valor("content-type");
    if (tipo.trimmed().toLower().startsWith("multipart/")) {
        const QString limite = mime_Parametro(tipo, "boundary");
        if (limite.isEmpty())
            return;
        const QByteArray marca = "--" + limite.toLatin1();
        // Parts begin after a line "--boundary" and end before the next one.
        QList<QByteArray> trozos;
        qsizetype pos = 0;
        qsizetype inicio = -1;
        // The last line may lack a line break; siguiente then becomes size + 1, which ends the
        // loop.
        while (pos <= p.cuerpo.size()) {
            qsizetype fin = p.cuerpo.indexOf('\n', pos);
            const qsizetype siguiente = fin < 0 ? p.cuerpo.size() + 1 : fin + 1;
            if (fin < 0)
                fin = p.cuerpo.size();
            QByteArray linea = p.cuerpo.mid(pos, fin - pos);
            if (linea.endsWith('\r'))
                linea.chop(1);
            if (linea.startsWith(marca)) {
                // inicio stays -1 until the first boundary, so the text before it is not taken as
                // a part. A part is stored only when a later boundary closes it.
                if (inicio >= 0) {
                    // In "--b\r\nX\r\n--b--" the part starts at 5 and the closing line at 8;
                    // dropping LF and CR moves the end to 6, which leaves "X".
                    qsizetype hasta = pos;
                    // The line break before the boundary belongs to it.
                    if (hasta > inicio && p.cuerpo[hasta - 1] == '\n')
                        --hasta;
                    if (hasta > inicio && p.cuerpo[hasta - 1] == '\r')
                        --hasta;
                    trozos << p.cuerpo.mid(inicio, hasta - inicio);
                }
                if (linea.trimmed() == marca + "--")
                    break;
                inicio = siguiente;
            }
            pos = siguiente;
        }
        for (const QByteArray& t : trozos)
            mime_Recorrer(t, r, profundidad + 1);
        return;
    }
    QString nombre = mime_Parametro(p.valor("content-disposition"), "filename");
    if (nombre.isEmpty())
        nombre = mime_Parametro(tipo, "name");
    // A part without a name, typically the message's own text, is not an attachment.
    if (nombre.isEmpty())
        return;
    r.append({nombre, mime_Decodificar(p)});
}

}  // namespace

CabeceraCorreo LeerCabeceraCorreo(const QByteArray& mensaje)
{
    const mime_Parte p = mime_Separar(mensaje);
    CabeceraCorreo c;
    c.asunto = mime_Palabras(p.valor("subject"));
    const QString de = mime_Palabras(p.valor("from"));
    const qsizetype a = de.lastIndexOf(QLatin1Char('<'));
    const qsizetype b = de.lastIndexOf(QLatin1Char('>'));
    // The last angle brackets are used, so a "<" earlier in the display name is passed over.
    // Without a pair, the text before any "(" is taken, which drops a trailing comment.
    if (a >= 0 && b > a)
        c.remitente = de.mid(a + 1, b - a - 1).trimmed();
    else
        c.remitente = de.section(QLatin1Char('('), 0, 0).trimmed();
    return c;
}

QList<AdjuntoCorreo> LeerAdjuntosCorreo(const QByteArray& mensaje)
{
    QList<AdjuntoCorreo> r;
    mime_Recorrer(mensaje, r, 0);
    return r;
}

QString NombreAdjuntoSeguro(const QString& nombre)
{
    QString n = nombre;
    // Both separators count on any system: in "a/b\c.txt" the last one is at 3, leaving "c.txt".
    const qsizetype barra = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (barra >= 0)
        n = n.mid(barra + 1);
    n = n.trimmed();
    // Checked after the cut and the trim, so "x/.. " is refused as well.
    if (n.isEmpty() || n == QStringLiteral(".") || n == QStringLiteral(".."))
        return {};
    for (QChar c : n)
        if (c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control)
            return {};
    return n;
}
