#pragma once
// A real HTTPS peer for the version query: a Python server on 127.0.0.1 with
// a self-signed certificate for 127.0.0.1 made with openssl. It answers the
// version path with the reply the test sets and every other path with 404,
// and records the paths it was asked. Stopped by its destructor.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class ServidorVersionesPrueba {
public:
    ServidorVersionesPrueba() = default;
    ~ServidorVersionesPrueba() { parar(); }
    ServidorVersionesPrueba(const ServidorVersionesPrueba&) = delete;
    ServidorVersionesPrueba& operator=(const ServidorVersionesPrueba&) = delete;

    // Makes the certificate, starts the server and waits until it listens.
    bool iniciar();
    void parar();

    // The body of the next replies (read again at every request).
    void ponerRespuesta(const QByteArray& cuerpo);
    // "127.0.0.1:<port>".
    QString servidor() const { return QStringLiteral("127.0.0.1:%1").arg(puerto_); }
    // The certificate the server presents: the CA file of a client.
    QString certificado() const { return certificado_; }
    // The request lines so far: "<path> <content type>".
    QStringList peticiones() const;

private:
    QTemporaryDir dir_;
    QProcess proceso_;
    int puerto_ = 0;
    QString certificado_;
};
