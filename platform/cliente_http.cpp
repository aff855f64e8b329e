/*
 * Performs HTTP GET requests with libcurl, delivering the body to memory or to a file. Get and
 * GetAFichero each prepare a Destino and hand it to ejecutar, which configures the handle, runs
 * the transfer and turns the outcome into a RespuestaHttp. While it runs, libcurl calls
 * EscribirCuerpoHttp for each block and ProgresoHttp to learn whether to stop. One handle serves
 * all requests of a client, so they must run one at a time.
 */
#include "platform/cliente_http.h"

#include <QFile>

#include <curl/curl.h>

#include <mutex>

// State of one transfer, shared between ejecutar and the write callback. It only points to the
// file or buffer, which the calling method owns and keeps alive until ejecutar returns.
struct ClienteHttp::Destino {
    QFile* fichero = nullptr;     // body to a file …
    QByteArray* memoria = nullptr;   // … or to memory
    // Zero means no limit; ejecutar fills it in from the options.
    qint64 maximo = 0;
    qint64 bytes = 0;
    // These two flags record why the callback refused a block, as libcurl itself reports the same
    // write error for both.
    bool desbordado = false;
    bool errorEscritura = false;
};

namespace {

void IniciarCurlGlobal()
{
    static std::once_flag una;
    // Global initialisation has to come before any handle is created, and call_once keeps clients
    // built on several threads from running it twice.
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t EscribirCuerpoHttp(char* datos, size_t tam, size_t n, void* usuario)
{
    auto* d = static_cast<ClienteHttp::Destino*>(usuario);
    const qint64 total = qint64(tam * n);
    // Checked here as well as against the announced length: a chunked or
    // close-delimited body announces none.
    if (d->maximo > 0 && d->bytes + total > d->maximo) {
        // Returning fewer bytes than were offered makes libcurl abandon the transfer. With a
        // maximum of 1000 and 900 already stored, a block of 200 is refused whole and bytes stays
        // at 900.
        d->desbordado = true;
        return 0;
    }
    if (d->fichero) {
        if (d->fichero->write(datos, total) != total) {
            d->errorEscritura = true;
            return 0;
        }
    } else if (d->memoria) {
        d->memoria->append(datos, total);
    }
    d->bytes += total;
    return size_t(total);
}

// libcurl calls it at least once a second, also while nothing arrives;
// a non-zero result abandons the exchange.
int ProgresoHttp(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* parada = static_cast<const std::atomic<bool>*>(usuario);
    return parada && parada->load() ? 1 : 0;
}

}  // namespace

ClienteHttp::ClienteHttp(OpcionesHttp opciones) : opciones_(std::move(opciones))
{
    IniciarCurlGlobal();
    curl_ = curl_easy_init();
}

ClienteHttp::~ClienteHttp()
{
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
}

RespuestaHttp ClienteHttp::Get(const QByteArray& url)
{
    QByteArray cuerpo;
    Destino d;
    d.memoria = &cuerpo;
    RespuestaHttp r = ejecutar(url, d);
    // The body is handed over after a failure too, so it may hold only the first part of the
    // response.
    r.cuerpo = std::move(cuerpo);
    return r;
}

RespuestaHttp ClienteHttp::GetAFichero(const QByteArray& url, const QString& fichero)
{
    QFile f(fichero);
    // An existing file is emptied before the request starts, and a failed transfer leaves whatever
    // had been written by then.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        RespuestaHttp r;
        r.error = QStringLiteral("No se puede crear el fichero ") + fichero + QStringLiteral(": ") + f.errorString();
        return r;
    }
    Destino d;
    d.fichero = &f;
    RespuestaHttp r = ejecutar(url, d);
    f.close();
    return r;
}

RespuestaHttp ClienteHttp::ejecutar(const QByteArray& url, Destino& destino)
{
    RespuestaHttp r;
    CURL* c = static_cast<CURL*>(curl_);
    if (!c) {
        r.error = QStringLiteral("No se pudo iniciar el cliente HTTP");
        return r;
    }
    // Checked before anything is sent, so a client already told to stop opens no connection.
    if (opciones_.parada && opciones_.parada->load()) {
        r.error = QStringLiteral("Petición cancelada");
        return r;
    }
    // Clears the options of the previous request but keeps open connections for reuse. Every
    // option must therefore be set again below.
    curl_easy_reset(c);
    destino.maximo = opciones_.maximoBytes;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const bool seguro = url.startsWith("https://");

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(opciones_.segundosConexion));
    if (opciones_.segundosSinDatos > 0) {
        // Gives up when the speed stays under 1 byte per second for segundosSinDatos seconds; a
        // slow transfer that keeps moving is not cut off.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(opciones_.segundosSinDatos));
    }
    if (opciones_.segundosTotales > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(opciones_.segundosTotales));
    if (opciones_.maximoBytes > 0)
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(opciones_.maximoBytes));
    // Only HTTP(S); a redirect never leaves TLS once the request uses it.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, seguro ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, opciones_.seguirRedirecciones ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Certificate and host name are verified (libcurl's defaults, set here
    // explicitly so that no later change can drop them).
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = QFile::encodeName(opciones_.ficheroCA);
    // With no file given, libcurl's default certificate authorities stay in use.
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &EscribirCuerpoHttp);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &destino);
    if (opciones_.parada) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ProgresoHttp);
        // libcurl takes a plain void pointer, hence the cast; ProgresoHttp only reads the flag.
        // The flag is not copied, so it must outlive the request.
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(opciones_.parada));
        // Without this libcurl never calls the progress function, and the stop flag would go
        // unnoticed during the transfer.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    curl_slist* cabeceras = nullptr;
    for (const QByteArray& h : opciones_.cabeceras)
        cabeceras = curl_slist_append(cabeceras, h.constData());
    if (cabeceras)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);

    const CURLcode res = curl_easy_perform(c);
    long codigo = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &codigo);
    // libcurl does not copy the header list: it has to live through the transfer, and the handle
    // must let go of it before it is freed.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(cabeceras);

    // The code stays 0 when no response arrived.
    r.codigo = codigo;
    r.bytes = destino.bytes;
    if (res == CURLE_OK) {
        // Complete means the transfer ended well, whatever the status: a 404 with its whole body
        // counts too, so codigo has to be looked at as well.
        r.completa = true;
    } else if (res == CURLE_ABORTED_BY_CALLBACK) {
        // The particular causes are tested before the general case, so that a refused block is
        // reported as too large or not writable instead of as libcurl's generic write error.
        r.error = QStringLiteral("Petición cancelada");
    } else if (destino.desbordado || res == CURLE_FILESIZE_EXCEEDED) {
        r.error = QStringLiteral("La respuesta supera el tamaño máximo admitido (%1 bytes)").arg(opciones_.maximoBytes);
    } else if (destino.errorEscritura) {
        r.error = QStringLiteral("No se pudo escribir la respuesta en el fichero");
    } else if (res == CURLE_OPERATION_TIMEDOUT) {
        r.error = QStringLiteral("La petición ha superado el tiempo máximo de espera: ") + QString::fromUtf8(errbuf);
    } else {
        // libcurl's short text plus its detail; neither carries the URL's path.
        r.error = QString::fromUtf8(curl_easy_strerror(res));
        // libcurl leaves the buffer empty when it has no detail to add.
        if (errbuf[0])
            r.error += QStringLiteral(": ") + QString::fromUtf8(errbuf);
        r.error += QStringLiteral(" (") + QString::number(int(res)) + QLatin1Char(')');
    }
    return r;
}
