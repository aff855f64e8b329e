#pragma once
// A real Firebird server for tests: the package's /usr/sbin/firebird as a
// child process on a port of 127.0.0.1 of its own, with its own configuration
// folder, lock folder and security database (SYSDBA with the suite's default
// password), so that it touches neither the system's server nor the
// embedded engine of the test process. It can be stopped and started again
// on the same port, to cut and restore a client's link.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class ServidorFirebirdPrueba {
public:
    ServidorFirebirdPrueba() = default;
    ~ServidorFirebirdPrueba() { parar(); }
    ServidorFirebirdPrueba(const ServidorFirebirdPrueba&) = delete;
    ServidorFirebirdPrueba& operator=(const ServidorFirebirdPrueba&) = delete;

    // Prepares the folder (first call) and starts the server; true once it
    // accepts connections.
    bool iniciar();
    // Before the first iniciar(): the server's wall clock (its
    // current_timestamp) reads `segundos` on from this computer's, as when
    // another computer with its own clock is the server. It runs in a time
    // zone of its own, that much away from this one's present offset.
    void desfasarReloj(qint64 segundos) { desfaseReloj_ = segundos; }
    // Ends the server (SIGTERM, then SIGKILL) and waits for it.
    void parar();
    bool activo() const { return proceso_.state() == QProcess::Running; }

    int puerto() const { return puerto_; }
    // The server's process (0 when it is not running), for a bench that
    // counts what it takes.
    qint64 pid() const { return proceso_.processId(); }
    // A folder the server may create and open databases in.
    QString carpetaDatos() const { return dir_.path() + QStringLiteral("/datos"); }
    // "127.0.0.1/<port>:<path>", the connection string of a database file.
    QString cadena(const QString& ruta) const;
    // The last error of iniciar().
    QString error() const { return error_; }

private:
    bool preparar();
    // Takes a port and writes the server's configuration for it.
    bool escribirConfiguracion();

    QTemporaryDir dir_;
    QProcess proceso_;
    int puerto_ = 0;
    bool preparado_ = false;
    bool escuchado_ = false;   // it has accepted on puerto_ once
    qint64 desfaseReloj_ = 0;
    QString error_;
};
