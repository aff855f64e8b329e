#pragma once
// A thin POP3 client over libcurl: one session (one login) for a whole
// mailbox check, so that the deletions it marks become final only at its
// QUIT, when the session ends.
//
// "SSL / TLS" is TLS from the first byte; "STARTTLS" requires the upgrade
// (a server that does not offer it is refused): no session goes on in clear
// once encryption was asked for. The server's certificate and host name are
// always verified; `ficheroCA` only replaces the system's store. Nothing is
// logged, and the password never appears in an error text.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

enum class CifradoPop3 { Ninguno = 0, SslTls = 1, StartTls = 2 };

struct CuentaPop3 {
    QString servidor;
    int puerto = 110;
    QString usuario;
    QString clave;
    CifradoPop3 cifrado = CifradoPop3::Ninguno;
    QString ficheroCA;               // PEM bundle in place of the system's store
    int segundosConexion = 8;
    int segundosTotales = 120;       // each command with its answer
    // Raised by another thread: the command in progress is abandoned.
    const std::atomic<bool>* parada = nullptr;
};

class SesionPop3 {
public:
    explicit SesionPop3(CuentaPop3 cuenta);
    // Ends the session (QUIT): the deletions become final.
    ~SesionPop3();
    SesionPop3(const SesionPop3&) = delete;
    SesionPop3& operator=(const SesionPop3&) = delete;

    // Connects and logs in, and counts the messages; false with the reason.
    bool Conectar(QString& error);
    bool Conectado() const { return conectado_; }
    int Mensajes() const { return mensajes_; }
    // The header of message n (1-based): TOP n 0.
    bool Cabecera(int n, QByteArray& cabecera, QString& error);
    // The whole message n: RETR n.
    bool Mensaje(int n, QByteArray& mensaje, QString& error);
    // Marks message n for deletion: DELE n.
    bool Borrar(int n, QString& error);
    // Ends the session now (QUIT). Harmless when not connected.
    void Desconectar();

private:
    bool ejecutar(const QByteArray& ruta, const QByteArray& orden, bool sinCuerpo, QByteArray* salida, QString& error);

    CuentaPop3 cuenta_;
    void* curl_ = nullptr;
    bool conectado_ = false;
    int mensajes_ = 0;
};
