#pragma once
// A real FTP server for tests: the package's vsftpd as a child process on a
// free port of 127.0.0.1, in the foreground, with its own configuration,
// folder tree and log. Plain FTP or implicit TLS with a self-signed
// certificate for 127.0.0.1. vsftpd authenticates local accounts only through
// the system's PAM, which a test must not touch, so the fixture's account is
// the server's guest account ("anonymous", with a password it asks for and
// does not check) confined to the test's folder, allowed to create folders,
// upload and rename. Stopped with its test.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ServidorFtpPrueba {
public:
    ServidorFtpPrueba() = default;
    ~ServidorFtpPrueba() { parar(); }
    ServidorFtpPrueba(const ServidorFtpPrueba&) = delete;
    ServidorFtpPrueba& operator=(const ServidorFtpPrueba&) = delete;

    // Starts the server; true once it accepts connections.
    bool iniciar(bool tlsImplicito);
    void parar();

    int puerto() const { return puerto_; }
    QString usuario() const { return QStringLiteral("anonymous"); }
    QString clave() const { return QStringLiteral("prueba@kormant"); }
    // The certificate the client must trust (implicit TLS).
    QString certificado() const { return certificado_; }
    // The folder the account sees as "/".
    QString raiz() const { return dir_.path() + QStringLiteral("/raiz"); }
    // Creates a folder below the root that the account may write into.
    bool crearCarpetaEscribible(const QString& relativa);
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess proceso_;
    int puerto_ = 0;
    QString certificado_;
    QString error_;
};
