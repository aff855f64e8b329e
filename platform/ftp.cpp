/*
 * Lists folders, creates them and uploads files over FTP or FTPS with one libcurl handle per
 * object. Each operation checks the handle, lets opcionesComunes reset and refill it, adds its own
 * URL and options and blocks in ftp_Realizar. libcurl keeps the connection in the handle, so
 * successive calls can reuse it; two threads must not use one object at once.
 */
#include "platform/ftp.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

void ftp_IniciarCurl()
{
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl delivers the reply in pieces cut anywhere, even inside a name, so they are joined before
// Listar splits them. Returning a count other than the one received would abort the transfer.
size_t ftp_Escribir(char* datos, size_t tam, size_t n, void* destino)
{
    static_cast<QByteArray*>(destino)->append(datos, qsizetype(tam * n));
    return tam * n;
}

// A read of 0 tells libcurl the file has ended. QFile reports an error as -1, which must become
// the abort code: cast to size_t it would be a huge count.
size_t ftp_Leer(char* buffer, size_t tam, size_t n, void* origen)
{
    const qint64 leidos = static_cast<QFile*>(origen)->read(buffer, qint64(tam * n));
    return leidos < 0 ? CURL_READFUNC_ABORT : size_t(leidos);
}

QString ftp_Error(CURLcode r, const char* errbuf)
{
    const QString detalle = QString::fromUtf8(errbuf).trimmed();
    return detalle.isEmpty() ? QString::fromUtf8(curl_easy_strerror(r)) : detalle;
}

// The path relative to the login folder, each part percent-encoded.
QByteArray ftp_Ruta(const QString& carpeta)
{
    // Empty parts are skipped, so a leading slash is dropped and the path stays relative: "/a
    // b//c" gives "a%20b/c/".
    QByteArray r;
    for (const QString& parte : carpeta.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        r += QUrl::toPercentEncoding(parte) + '/';
    return r;
}

// A name sent inside a command (MKD, RNFR, RNTO) must be one name: a line
// break would end the command and start another, a slash reach elsewhere.
bool ftp_NombreSimple(const QString& nombre, QString& error)
{
    if (!nombre.isEmpty() && !nombre.contains(QLatin1Char('\r')) && !nombre.contains(QLatin1Char('\n'))
        && !nombre.contains(QLatin1Char('/')) && nombre != QLatin1String(".") && nombre != QLatin1String(".."))
        return true;
    error = QStringLiteral("Nombre de fichero remoto no válido");
    return false;
}

// Owns a list of FTP commands. libcurl keeps only the pointer, so the object must outlive the
// transfer; curl_slist_append copies the text, so the temporary in anadir is enough.
struct ftp_Lista {
    curl_slist* l = nullptr;
    ~ftp_Lista() { curl_slist_free_all(l); }
    void anadir(const QString& s) { l = curl_slist_append(l, s.toUtf8().constData()); }
};

// False, with the reason, when libcurl gave no handle.
bool ftp_ClienteListo(const void* curl, QString& error)
{
    if (curl)
        return true;
    error = QStringLiteral("No se pudo iniciar el cliente FTP");
    return false;
}

// Runs the transfer set up on `c`; false with libcurl's reason on failure.
bool ftp_Realizar(CURL* c, const char* errbuf, QString& error)
{
    const CURLcode r = curl_easy_perform(c);
    if (r != CURLE_OK) {
        error = ftp_Error(r, errbuf);
        return false;
    }
    return true;
}

}  // namespace

// A failed curl_easy_init leaves curl_ null; the operations report that later through
// ftp_ClienteListo.
ClienteFtp::ClienteFtp(CuentaFtp cuenta) : cuenta_(std::move(cuenta))
{
    ftp_IniciarCurl();
    curl_ = curl_easy_init();
}

ClienteFtp::~ClienteFtp()
{
    Desconectar();
}

// Closes the connection with the handle. The null stops the destructor from freeing it twice and
// makes later operations fail with a reason, since only the constructor creates a handle.
void ClienteFtp::Desconectar()
{
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
    curl_ = nullptr;
}

QByteArray ClienteFtp::url(const QString& carpeta, const QString& nombre) const
{
    QByteArray u = cuenta_.tlsImplicito ? "ftps://" : "ftp://";
    u += QUrl::toPercentEncoding(cuenta_.servidor, ".-:[]") + ':' + QByteArray::number(cuenta_.puerto) + '/';
    u += ftp_Ruta(carpeta);
    // Without a name the URL ends in a slash, which libcurl takes as a folder.
    if (!nombre.isEmpty())
        u += QUrl::toPercentEncoding(nombre);
    return u;
}

void ClienteFtp::opcionesComunes(void* h, char* errbuf) const
{
    CURL* c = static_cast<CURL*>(h);
    // Must come before the other options. It clears what the last operation left, such as
    // CURLOPT_UPLOAD or pointers to its finished locals, but keeps the open connection.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, cuenta_.tlsImplicito ? "ftps" : "ftp");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(cuenta_.segundosConexion));
    // The wait for a server reply has a floor: a connection time of 5 seconds still allows 15,
    // while 30 allows 30.
    curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, long(qMax(cuenta_.segundosConexion, 15)));
    if (cuenta_.segundosTotales > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT, long(cuenta_.segundosTotales));
    const QByteArray usuario = cuenta_.usuario.toUtf8(), clave = cuenta_.clave.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());   // copied by libcurl
    curl_easy_setopt(c, CURLOPT_PASSWORD, clave.constData());
    if (cuenta_.pasivo) {
        curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    }
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);   // binary (TYPE I)
    if (cuenta_.tlsImplicito) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        const QByteArray ca = QFile::encodeName(cuenta_.ficheroCA);
        if (!ca.isEmpty())
            curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    }
}

// Listing the login folder tries the server, the login and a data connection in one go; the names
// are discarded.
bool ClienteFtp::Conectar(QString& error)
{
    QStringList nombres;
    return Listar(QString(), nombres, error);
}

bool ClienteFtp::Listar(const QString& carpeta, QStringList& nombres, QString& error)
{
    nombres.clear();
    error.clear();
    if (!ftp_ClienteListo(curl_, error))
        return false;
    CURL* c = static_cast<CURL*>(curl_);
    char errbuf[CURL_ERROR_SIZE] = {0};
    opcionesComunes(c, errbuf);
    const QByteArray u = url(carpeta);
    QByteArray cuerpo;
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &ftp_Escribir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &cuerpo);
    if (!ftp_Realizar(c, errbuf, error))
        return false;
    // Trimming removes the CR of a CRLF line end, so "docs/a.txt\r" gives "a.txt". The empty piece
    // after the last line break is dropped.
    for (const QByteArray& linea : cuerpo.split('\n')) {
        QString n = QString::fromUtf8(linea).trimmed();
        // Some servers list "folder/name".
        n = n.mid(n.lastIndexOf(QLatin1Char('/')) + 1);
        if (!n.isEmpty() && n != QLatin1String(".") && n != QLatin1String(".."))
            nombres << n;
    }
    return true;
}

bool ClienteFtp::CrearCarpeta(const QString& carpeta, const QString& nombre, QString& error)
{
    error.clear();
    if (!ftp_NombreSimple(nombre, error))
        return false;
    if (!ftp_ClienteListo(curl_, error))
        return false;
    CURL* c = static_cast<CURL*>(curl_);
    char errbuf[CURL_ERROR_SIZE] = {0};
    opcionesComunes(c, errbuf);
    // The command runs in the folder reached by the URL.
    const QByteArray u = url(carpeta);
    ftp_Lista comandos;
    comandos.anadir(QStringLiteral("MKD ") + nombre);
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // No listing is fetched: libcurl moves to the folder and then sends MKD. A refused MKD fails
    // the whole call.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, comandos.l);
    return ftp_Realizar(c, errbuf, error);
}

bool ClienteFtp::Subir(const QString& local, const QString& carpeta, const QString& nombre, QString& error)
{
    error.clear();
    if (!ftp_NombreSimple(nombre, error))
        return false;
    if (!ftp_ClienteListo(curl_, error))
        return false;
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    CURL* c = static_cast<CURL*>(curl_);
    char errbuf[CURL_ERROR_SIZE] = {0};
    opcionesComunes(c, errbuf);
    // The data travels under a temporary name and is renamed once the transfer has succeeded:
    // "a.csv" is "a.csv.part" until RNFR and RNTO, in that order, run.
    const QString temporal = nombre + QStringLiteral(".part");
    const QByteArray u = url(carpeta, temporal);
    ftp_Lista renombrar;
    renombrar.anadir(QStringLiteral("RNFR ") + temporal);
    renombrar.anadir(QStringLiteral("RNTO ") + nombre);
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ftp_Leer);
    curl_easy_setopt(c, CURLOPT_READDATA, &f);
    // libcurl compares the bytes sent with this size, so a file that shrinks meanwhile fails the
    // call and is not renamed.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(f.size()));
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, renombrar.l);
    return ftp_Realizar(c, errbuf, error);
}

// Keeps ASCII letters, digits, "_" and "-": "Año 2/b.txt" gives "Ao2btxt". The result can be
// empty, and different texts can give the same one, so callers have to allow for both.
QString ParteNombreSegura(const QString& texto)
{
    QString r;
    for (const QChar ch : texto)
        if ((ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
            || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('_') || ch == QLatin1Char('-'))
            r += ch;
    return r;
}
