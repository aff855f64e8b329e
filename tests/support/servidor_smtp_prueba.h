#pragma once
// A real SMTP peer for tests: Debian's aiosmtpd on 127.0.0.1, saving every
// message it accepts into a Maildir; optionally with implicit TLS on a
// self-signed certificate made with openssl for 127.0.0.1.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ServidorSmtpPrueba {
public:
    ServidorSmtpPrueba() = default;
    ~ServidorSmtpPrueba() { parar(); }
    ServidorSmtpPrueba(const ServidorSmtpPrueba&) = delete;
    ServidorSmtpPrueba& operator=(const ServidorSmtpPrueba&) = delete;

    // Starts the server and waits until it accepts connections.
    bool iniciar(bool tls = false);
    // A server that offers STARTTLS (self-signed certificate for 127.0.0.1)
    // and takes a message only after a login with this user and password,
    // which it accepts only over TLS.
    bool iniciarStartTls(const QString& usuario, const QString& clave);
    void parar();

    int puerto() const { return puerto_; }
    // The certificate the server presents (the CA file of a client), with TLS.
    QString certificado() const { return certificado_; }
    // The raw messages received so far, oldest first.
    QList<QByteArray> mensajes() const;
    // Waits until at least n messages have arrived.
    bool esperarMensajes(int n, int milisegundos = 60000) const;

private:
    QTemporaryDir dir_;
    QProcess proceso_;
    int puerto_ = 0;
    QString certificado_;
};
