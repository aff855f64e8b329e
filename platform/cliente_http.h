#pragma once
// A thin HTTP(S) client over libcurl: one GET at a time, the body kept in
// memory or written to a file.
//
// TLS always verifies the server's certificate and host name with libcurl's
// defaults (the system's certificate store); `ficheroCA` only replaces the
// store, it never switches the checks off. The client writes nothing to any
// log: URLs may carry passwords.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>

struct OpcionesHttp {
    int segundosConexion = 10;       // connect time-out
    // A transfer that receives nothing for this many seconds is abandoned
    // (0: wait for ever).
    int segundosSinDatos = 60;
    // The whole exchange (connection, redirects, body) must end within this
    // many seconds; a peer that trickles its reply cannot hold the caller
    // longer (0: no limit).
    int segundosTotales = 60;
    bool seguirRedirecciones = true;
    QString ficheroCA{};             // PEM bundle in place of the system's store
    QList<QByteArray> cabeceras{};   // extra request headers, "Name: value"
    // Largest body accepted, in memory or in a file: a longer one (announced
    // or sent) ends the exchange as failed.
    qint64 maximoBytes = 16 * 1024 * 1024;
    // Set by another thread (a worker's stop request): the exchange in
    // progress is abandoned within about a second and none is started.
    // Null: no one stops it.
    const std::atomic<bool>* parada = nullptr;
};

struct RespuestaHttp {
    bool completa = false;   // the exchange ended normally (whatever the status code)
    long codigo = 0;         // HTTP status code of the last response, 0 when none arrived
    QString error;           // why the exchange did not complete; empty when it did
    QByteArray cuerpo;       // the body, when kept in memory
    qint64 bytes = 0;        // body bytes received
    // The exchange completed with a status code of 2xx.
    bool correcta() const { return completa && codigo >= 200 && codigo < 300; }
};

class ClienteHttp {
public:
    explicit ClienteHttp(OpcionesHttp opciones = {});
    ~ClienteHttp();
    ClienteHttp(const ClienteHttp&) = delete;
    ClienteHttp& operator=(const ClienteHttp&) = delete;

    OpcionesHttp& opciones() { return opciones_; }

    // GET with the body in memory. `url` must already be percent-encoded.
    RespuestaHttp Get(const QByteArray& url);
    // GET with the body written to `fichero` (created or truncated). When the
    // exchange fails part of the body (never more than `maximoBytes`) may be
    // in the file; the caller decides.
    RespuestaHttp GetAFichero(const QByteArray& url, const QString& fichero);

    struct Destino;   // where the body goes (used by the transfer callback)

private:
    RespuestaHttp ejecutar(const QByteArray& url, Destino& destino);

    OpcionesHttp opciones_;
    void* curl_ = nullptr;
};
