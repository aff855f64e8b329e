#pragma once
// A real POP3 peer for tests: Debian's dovecot in the foreground with its own
// configuration, passwd file and mbox mailbox in the test's folder, on
// 127.0.0.1 with a plain port (STARTTLS offered) and an implicit-TLS port,
// both on a certificate for 127.0.0.1 made with openssl. Stopped by its pid
// with the fixture.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ServidorPop3Prueba {
public:
    ServidorPop3Prueba() = default;
    ~ServidorPop3Prueba() { parar(); }
    ServidorPop3Prueba(const ServidorPop3Prueba&) = delete;
    ServidorPop3Prueba& operator=(const ServidorPop3Prueba&) = delete;

    // Starts the server and waits until both ports accept connections.
    // Without TLS: one plain port that offers no STARTTLS (puertoTls() 0).
    bool iniciar(bool conTls = true);
    void parar();

    int puerto() const { return puerto_; }          // plain, STARTTLS offered
    int puertoTls() const { return puertoTls_; }    // TLS from the first byte
    QString certificado() const { return certificado_; }   // the CA file of a client
    QString usuario() const { return QStringLiteral("capturas"); }
    QString clave() const { return QStringLiteral("Clave.Pop3"); }

    // Appends a raw message (RFC 5322 text) to the mailbox.
    bool anadirMensaje(const QByteArray& mensaje);
    // The messages in the mailbox now (after a session ended, without the deleted ones).
    int mensajes() const;

    // A message from `remitente` with `asunto`, a text part and the files
    // given (name, content) as base64 attachments.
    static QByteArray construirMensaje(const QString& remitente, const QString& asunto,
                                       const QList<QPair<QString, QByteArray>>& adjuntos);

private:
    QTemporaryDir dir_;
    QProcess proceso_;
    int puerto_ = 0;
    int puertoTls_ = 0;
    QString certificado_;
};
