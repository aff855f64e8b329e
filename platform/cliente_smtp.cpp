/*
 * Sends one e-mail in a single blocking call. EnviarCorreoSmtp first rejects what can be judged
 * locally, then fills a libcurl handle in layers: connection and encryption, login, envelope
 * addresses, visible headers and MIME parts. The network is touched only in curl_easy_perform, so
 * a failure before it has sent nothing. smtp_Recursos frees the handle and its lists on whichever
 * return is taken.
 */
#include "platform/cliente_smtp.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <curl/curl.h>

#include <mutex>

namespace {

void smtp_IniciarCurl()
{
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header value on one line: a line break in a subject or an address
// would otherwise start headers of its own.
QString smtp_UnaLinea(const QString& t)
{
    // The two characters are replaced separately, so "a\r\nb" becomes "a", two spaces, "b";
    // trimming last also drops a break at either end.
    QString r = t;
    r.replace(QLatin1Char('\r'), QLatin1Char(' '));
    r.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return r.trimmed();
}

// A header text outside ASCII goes as an encoded word (RFC 2047).
QByteArray smtp_Cabecera(const QString& t)
{
    // Line breaks go first, so that neither branch can carry one. "Año" has a character at 241,
    // fails the test below 128 and leaves as =?UTF-8?B?QcOxbw==?=, while plain ASCII passes
    // unchanged.
    const QString l = smtp_UnaLinea(t);
    bool ascii = true;
    for (QChar c : l)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        return l.toLatin1();
    return "=?UTF-8?B?" + l.toUtf8().toBase64() + "?=";
}

QByteArray smtp_Direccion(const QString& d)
{
    return "<" + smtp_UnaLinea(d).toUtf8() + ">";
}

// Owns what libcurl only borrows: the easy handle keeps pointers to the lists and the MIME tree,
// so they must live until curl_easy_perform has returned.
struct smtp_Recursos {
    CURL* curl = nullptr;
    curl_slist* destinos = nullptr;
    curl_slist* cabeceras = nullptr;
    curl_slist* cabecerasTexto = nullptr;
    curl_mime* mime = nullptr;
    ~smtp_Recursos()
    {
        if (mime)
            curl_mime_free(mime);
        curl_slist_free_all(cabecerasTexto);
        curl_slist_free_all(cabeceras);
        curl_slist_free_all(destinos);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

}  // namespace

bool EnviarCorreoSmtp(const CuentaSmtp& cuenta, const MensajeCorreo& mensaje, QString& error, bool* conectado)
{
    // Both outputs are reset first, so that each early return below reports an unconnected
    // session.
    error.clear();
    if (conectado)
        *conectado = false;
    if (cuenta.servidor.trimmed().isEmpty()) {
        error = QStringLiteral("No hay servidor de correo configurado");
        return false;
    }
    if (mensaje.destinatarios.isEmpty()) {
        error = QStringLiteral("No hay destinatarios");
        return false;
    }
    for (const QString& a : mensaje.adjuntos)
        if (!QFileInfo(a).isFile()) {
            error = QStringLiteral("No se encuentra el fichero adjunto ") + a;
            return false;
        }
    smtp_IniciarCurl();
    smtp_Recursos r;
    r.curl = curl_easy_init();
    if (!r.curl) {
        error = QStringLiteral("No se puede iniciar el cliente de correo");
        return false;
    }
    CURL* c = r.curl;
    // smtps speaks TLS from the first byte; smtp starts plain and CURLOPT_USE_SSL below decides on
    // the upgrade. A port of 0 or less takes the default, 465 for SslTls and 25 for the rest; 587
    // stays 587.
    const bool implicito = cuenta.cifrado == CifradoSmtp::SslTls;
    const QByteArray url = QByteArray(implicito ? "smtps://" : "smtp://") + smtp_UnaLinea(cuenta.servidor).toUtf8() + ":" +
                           QByteArray::number(cuenta.puerto > 0 ? cuenta.puerto : (implicito ? 465 : 25));
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(cuenta.segundosConexion));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(cuenta.segundosTotales));
    // CURLUSESSL_ALL fails the exchange when the server does not upgrade; CURLUSESSL_TRY carries
    // on in plain text, hence the separate branch.
    if (cuenta.cifrado == CifradoSmtp::StartTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    else if (cuenta.cifrado == CifradoSmtp::StartTlsSiSeOfrece) {
        if (cuenta.autenticar) {
            // A session that may stay plain never carries the password.
            error = QStringLiteral("La cuenta autentica sin una conexión cifrada");
            return false;
        }
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    }
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = cuenta.ficheroCA.toLocal8Bit();
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    const QByteArray usuario = cuenta.usuario.toUtf8();
    const QByteArray clave = cuenta.clave.toUtf8();
    // A stored user name alone starts no login: the credentials reach libcurl only with
    // `autenticar` set.
    if (cuenta.autenticar) {
        curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, clave.constData());
    }
    const QByteArray remitente = smtp_Direccion(cuenta.remitente);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, remitente.constData());
    QList<QByteArray> para;
    for (const QString& d : mensaje.destinatarios) {
        para << smtp_Direccion(d);
        r.destinos = curl_slist_append(r.destinos, para.last().constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, r.destinos);

    QList<QByteArray> textos;
    // These are the lines the reader sees; delivery follows the envelope set above. The UUID is
    // new in each call, so the same message sent twice carries two Message-IDs.
    textos << "From: " + smtp_Cabecera(cuenta.remitente) << "To: " + smtp_Cabecera(mensaje.destinatarios.join(QStringLiteral(", ")))
           << "Subject: " + smtp_Cabecera(mensaje.asunto)
           << "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1()
           << "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" +
                  smtp_UnaLinea(cuenta.servidor).toLatin1() + ">";
    if (!mensaje.responderA.trimmed().isEmpty())
        textos << "Reply-To: " + smtp_Cabecera(mensaje.responderA);
    if (!mensaje.agente.trimmed().isEmpty())
        textos << "X-Mailer: " + smtp_Cabecera(mensaje.agente);
    for (const QByteArray& t : textos)
        r.cabeceras = curl_slist_append(r.cabeceras, t.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, r.cabeceras);

    r.mime = curl_mime_init(c);
    curl_mimepart* cuerpo = curl_mime_addpart(r.mime);
    const QByteArray texto = mensaje.cuerpo.toUtf8();
    curl_mime_data(cuerpo, texto.constData(), size_t(texto.size()));
    curl_mime_type(cuerpo, "text/plain; charset=UTF-8");
    curl_mime_encoder(cuerpo, "quoted-printable");
    QList<QByteArray> nombres;
    for (const QString& a : mensaje.adjuntos) {
        curl_mimepart* p = curl_mime_addpart(r.mime);
        const QByteArray ruta = QFile::encodeName(a);
        nombres << smtp_UnaLinea(QFileInfo(a).fileName()).toUtf8();
        // libcurl reads the contents during the transfer; this call takes the path and reports a
        // file that cannot be read.
        if (curl_mime_filedata(p, ruta.constData()) != CURLE_OK) {
            error = QStringLiteral("No se puede leer el fichero adjunto ") + a;
            return false;
        }
        // Must follow curl_mime_filedata, which sets a name of its own from the path.
        curl_mime_filename(p, nombres.last().constData());
        curl_mime_type(p, "application/octet-stream");
        curl_mime_encoder(p, "base64");
        if (mensaje.adjuntosEnLinea) {
            // libcurl writes no disposition of its own when the part has one.
            const QByteArray nombre = QString::fromUtf8(nombres.last()).replace(QLatin1Char('"'), QLatin1Char('\'')).toUtf8();
            // A double quote would close the filename value early, so the name was given single
            // quotes instead.
            curl_slist* h = curl_slist_append(nullptr, ("Content-Disposition: inline; filename=\"" + nombre + "\"").constData());
            h = curl_slist_append(h, ("Content-ID: <" + nombre + ">").constData());
            // The final 1 hands the list to the part, which frees it with the MIME tree; it must
            // not be freed here as well.
            curl_mime_headers(p, h, 1);
        }
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, r.mime);

    char detalle[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detalle);
    const CURLcode res = curl_easy_perform(c);
    if (conectado) {
        // libcurl reaches the transfer only once the protocol's connect phase
        // (greeting, TLS, login) is over.
        curl_off_t previo = 0;
        *conectado = res == CURLE_OK
                     || (curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &previo) == CURLE_OK && previo > 0);
    }
    if (res != CURLE_OK) {
        // The buffer starts zeroed, so empty means libcurl left no detail and its general text for
        // the code is used. The mask needs a non-empty password: replacing an empty string would
        // put asterisks between the characters.
        QString motivo = QString::fromUtf8(detalle).trimmed();
        if (motivo.isEmpty())
            motivo = QString::fromUtf8(curl_easy_strerror(res));
        // libcurl never repeats the password, but a server reply might.
        if (!cuenta.clave.isEmpty())
            motivo.replace(cuenta.clave, QStringLiteral("****"));
        error = motivo;
        return false;
    }
    return true;
}
