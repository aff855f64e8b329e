#pragma once
// A thin FTP client over libcurl: passive mode, binary transfers, plain FTP
// or implicit TLS ("ftps", the whole control connection encrypted from the
// first byte). The server's certificate and host name are always verified;
// `ficheroCA` only replaces the system's store. The account's password goes
// to libcurl alone: it is never part of a URL, an error text or a log.
//
// libcurl keeps the control connection of one handle open between calls, so
// a sequence of calls on one client is one FTP session.
#include <QString>
#include <QStringList>

struct CuentaFtp {
    QString servidor;                // host name or address
    int puerto = 21;                 // 990 with implicit TLS
    bool tlsImplicito = false;
    QString usuario;
    QString clave;
    QString ficheroCA;               // PEM bundle in place of the system's store
    int segundosConexion = 5;
    int segundosTotales = 120;       // a whole operation must end within this
    bool pasivo = true;
};

class ClienteFtp {
public:
    explicit ClienteFtp(CuentaFtp cuenta);
    ~ClienteFtp();
    ClienteFtp(const ClienteFtp&) = delete;
    ClienteFtp& operator=(const ClienteFtp&) = delete;

    CuentaFtp& cuenta() { return cuenta_; }

    // Connects and logs in (the root folder is listed); false with the reason.
    bool Conectar(QString& error);
    // The names in a remote folder ("/a/b", absolute); false with the reason
    // (a folder that does not exist is one).
    bool Listar(const QString& carpeta, QStringList& nombres, QString& error);
    // Creates the folder `nombre` inside `carpeta`.
    bool CrearCarpeta(const QString& carpeta, const QString& nombre, QString& error);
    // Uploads `local` as `carpeta`/`nombre`: stored under a temporary name
    // first and renamed to its name once complete, so that the remote file
    // is always a whole upload and a second upload replaces the first.
    bool Subir(const QString& local, const QString& carpeta, const QString& nombre, QString& error);
    // Ends the session.
    void Desconectar();

private:
    QByteArray url(const QString& carpeta, const QString& nombre = {}) const;
    void opcionesComunes(void* c, char* errbuf) const;

    CuentaFtp cuenta_;
    void* curl_ = nullptr;
};

// A remote name made only of [A-Za-z0-9_-]: anything else is dropped, so a
// typed code can never climb out of a folder or name another one.
QString ParteNombreSegura(const QString& texto);
