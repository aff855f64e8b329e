#pragma once
// The simulated remote reader server of tools/ (servidor_m2m_simulado.py),
// started on a free port of 127.0.0.1 with a folder of its own, and the test
// certificates for its TLS mode. Both programs' tests talk to it.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace prueba {

class SimuladorM2M {
public:
    // `argumentos`: extra options of the script (--cert, --clave).
    explicit SimuladorM2M(const QString& carpeta, const QStringList& argumentos = {});
    ~SimuladorM2M();
    SimuladorM2M(const SimuladorM2M&) = delete;
    SimuladorM2M& operator=(const SimuladorM2M&) = delete;

    // 0 when the server did not start.
    int puerto() const { return puerto_; }
    // The requests received so far, one path a line.
    QStringList peticiones() const;
    // The server's settings ("servidor.ini"), read again at every request.
    void Configurar(const QString& ini) const;
    // A file of record lines (a check "*" is filled in by the server).
    void Registros(const QStringList& lineas, const QString& fichero = QStringLiteral("registros.txt")) const;
    // A file of the folder served verbatim (settings "respuesta", "respuesta_cuenta").
    void Fichero(const QString& nombre, const QByteArray& contenido) const;

private:
    QString carpeta_;
    QProcess proceso_;
    int puerto_ = 0;
};

// A test certificate authority and a server certificate for 127.0.0.1 signed
// by it, made with the openssl tool in `carpeta`. Only a client told to trust
// `ca` accepts the server.
struct CertificadosPrueba {
    QString ca;      // the authority's certificate (PEM)
    QString cert;    // the server's certificate (PEM)
    QString clave;   // the server's private key (PEM)
    // False (with the tool's output in `error`) when they could not be made.
    bool Crear(const QString& carpeta, QString& error);
    // Options of the simulator that serve TLS with them.
    QStringList Argumentos() const { return {QStringLiteral("--cert"), cert, QStringLiteral("--clave"), clave}; }
};

}  // namespace prueba
