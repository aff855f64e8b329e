/*
 * Runs a POP3 mailbox session over one libcurl handle. Conectar sets the handle up, logs in and
 * counts the messages; Cabecera, Mensaje and Borrar then refer to messages by their number in that
 * session, and Desconectar ends it. Every command goes through ejecutar, which sets the URL,
 * command and output for one transfer and turns a failure into text. These methods share curl_ and
 * conectado_, so Conectar has to succeed first.
 */
#include "platform/pop3.h"

#include <curl/curl.h>

#include <mutex>

namespace {

void pop3_IniciarCurl()
{
    // libcurl's global setup must run before the first handle, and once even if several threads
    // connect together.
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t pop3_Escribir(char* datos, size_t tam, size_t n, void* destino)
{
    if (destino)
        static_cast<QByteArray*>(destino)->append(datos, qsizetype(tam * n));
    // Returning any other count would make libcurl abort the transfer, so the full size is
    // returned even when a null destination discards the data.
    return tam * n;
}

int pop3_Progreso(void* parada, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* p = static_cast<const std::atomic<bool>*>(parada);
    // A non-zero result makes libcurl abort the running transfer, so setting the flag stops a
    // command midway.
    return p && p->load() ? 1 : 0;
}

QByteArray pop3_UnaLinea(const QString& t)
{
    QString r = t;
    r.remove(QLatin1Char('\r'));
    r.remove(QLatin1Char('\n'));
    return r.trimmed().toUtf8();
}

}  // namespace

SesionPop3::SesionPop3(CuentaPop3 cuenta) : cuenta_(std::move(cuenta)) {}

SesionPop3::~SesionPop3() { Desconectar(); }

void SesionPop3::Desconectar()
{
    if (curl_) {
        // Cleaning the handle closes its connection, which sends QUIT.
        curl_easy_cleanup(static_cast<CURL*>(curl_));
        curl_ = nullptr;
    }
    conectado_ = false;
}

bool SesionPop3::ejecutar(const QByteArray& ruta, const QByteArray& orden, bool sinCuerpo, QByteArray* salida,
                          QString& error)
{
    error.clear();
    CURL* c = static_cast<CURL*>(curl_);
    const bool implicito = cuenta_.cifrado == CifradoPop3::SslTls;
    const QByteArray url = QByteArray(implicito ? "pop3s://" : "pop3://") + pop3_UnaLinea(cuenta_.servidor) + ":" +
                           QByteArray::number(cuenta_.puerto) + "/" + ruta;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // The handle keeps its options between calls, so each is set again. With no orden, libcurl
    // sends LIST for an empty ruta and RETR for a message number.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, orden.isEmpty() ? nullptr : orden.constData());
    curl_easy_setopt(c, CURLOPT_NOBODY, sinCuerpo ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, pop3_Escribir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, salida);
    char detalle[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detalle);
    const CURLcode res = curl_easy_perform(c);
    // detalle lives on this stack frame while the handle lives on, so libcurl must let go of it
    // before the return.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    if (res == CURLE_OK)
        return true;
    QString motivo = QString::fromUtf8(detalle).trimmed();
    if (motivo.isEmpty())
        motivo = QString::fromUtf8(curl_easy_strerror(res));
    // Keeps the password out of the error text. An empty one is skipped, since replacing it would
    // insert asterisks between the characters.
    if (!cuenta_.clave.isEmpty())
        motivo.replace(cuenta_.clave, QStringLiteral("****"));
    error = motivo.trimmed();
    return false;
}

bool SesionPop3::Conectar(QString& error)
{
    Desconectar();
    error.clear();
    mensajes_ = 0;
    if (cuenta_.servidor.trimmed().isEmpty()) {
        error = QStringLiteral("No hay servidor de correo configurado");
        return false;
    }
    pop3_IniciarCurl();
    CURL* c = curl_easy_init();
    if (!c) {
        error = QStringLiteral("No se puede iniciar el cliente de correo");
        return false;
    }
    // Stored before the first transfer, since ejecutar works on curl_ and Desconectar frees it if
    // the login fails.
    curl_ = c;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(cuenta_.segundosConexion));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(cuenta_.segundosTotales));
    // CURLUSESSL_ALL makes the connection fail when the server offers no TLS, instead of going on
    // in plain text.
    if (cuenta_.cifrado == CifradoPop3::StartTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray ca = cuenta_.ficheroCA.toLocal8Bit();
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());   // copied by libcurl
    const QByteArray usuario = cuenta_.usuario.toUtf8();
    const QByteArray clave = cuenta_.clave.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, clave.constData());
    // One connection only: a second one would be a second session, whose
    // deletions and numbering are not this one's.
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
    if (cuenta_.parada) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, pop3_Progreso);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cuenta_.parada));
    }
    QByteArray lista;
    if (!ejecutar(QByteArray(), QByteArray(), false, &lista, error)) {
        Desconectar();
        return false;
    }
    // The listing has one line per message: "1 120" and "2 300" give a count of 2.
    for (const QByteArray& l : lista.split('\n'))
        if (!l.trimmed().isEmpty() && l.trimmed() != ".")
            ++mensajes_;
    conectado_ = true;
    return true;
}

namespace {

// The connection the session logged in on must be the one every command uses.
bool pop3_MismaConexion(void* curl)
{
    // CURLINFO_NUM_CONNECTS counts the connections opened by the last transfer; 0 means it reused
    // the open one.
    long nuevas = 0;
    return curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_NUM_CONNECTS, &nuevas) == CURLE_OK && nuevas == 0;
}

}  // namespace

bool SesionPop3::Cabecera(int n, QByteArray& cabecera, QString& error)
{
    cabecera.clear();
    if (!conectado_) {
        error = QStringLiteral("No conectado");
        return false;
    }
    const bool ok = ejecutar(QByteArray(), "TOP " + QByteArray::number(n) + " 0", false, &cabecera, error);
    // Success on a new connection still counts as failure, because message numbers belong to one
    // session. The caller must not use cabecera when this returns false.
    if (ok && !pop3_MismaConexion(curl_)) {
        Desconectar();
        error = QStringLiteral("La sesión con el servidor se ha perdido");
        return false;
    }
    return ok;
}

bool SesionPop3::Mensaje(int n, QByteArray& mensaje, QString& error)
{
    mensaje.clear();
    if (!conectado_) {
        error = QStringLiteral("No conectado");
        return false;
    }
    const bool ok = ejecutar(QByteArray::number(n), QByteArray(), false, &mensaje, error);
    if (ok && !pop3_MismaConexion(curl_)) {
        Desconectar();
        error = QStringLiteral("La sesión con el servidor se ha perdido");
        return false;
    }
    return ok;
}

bool SesionPop3::Borrar(int n, QString& error)
{
    if (!conectado_) {
        error = QStringLiteral("No conectado");
        return false;
    }
    // DELE only marks the message: the server removes it when QUIT ends the session, so
    // Desconectar completes the deletion. The reply is a single line, hence no body is awaited.
    const bool ok = ejecutar(QByteArray(), "DELE " + QByteArray::number(n), true, nullptr, error);
    if (ok && !pop3_MismaConexion(curl_)) {
        Desconectar();
        error = QStringLiteral("La sesión con el servidor se ha perdido");
        return false;
    }
    return ok;
}
