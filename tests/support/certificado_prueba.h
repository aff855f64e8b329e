#pragma once
// What the local test servers share: a self-signed certificate for
// 127.0.0.1 made with the openssl tool, and the wait until a server that
// was just started accepts connections.
#include <QProcess>
#include <QString>

namespace prueba {

// Writes a self-signed certificate for 127.0.0.1 and its key (PEM, two
// days); false when the tool failed.
bool CrearCertificadoAutofirmado(const QString& certificado, const QString& clave);

// Waits up to `milisegundos` until something accepts on 127.0.0.1:`puerto`
// while `proceso` runs; false when the time ran out or the process ended.
// The deadline is for a loaded machine: a server that fails to bind ends,
// and the wait ends with it.
bool EsperarPuertoLocal(const QProcess& proceso, int puerto, int milisegundos = 60000);

// The first of `cuantos` consecutive ports of 127.0.0.1 for a test server to
// bind itself, none bound at the moment of asking; 0 when none was found.
// They lie below the kernel's ephemeral range
// (/proc/sys/net/ipv4/ip_local_port_range), so no outgoing connection of any
// process is ever given one: only another test server can take one before
// this server binds it, and then the server fails to start and its caller
// starts it again on other ports.
int PuertoParaServidor(int cuantos = 1);

// A port of 127.0.0.1 where nobody answers, for as long as the object lives:
// it is held bound without listening, so a connection to it is refused at
// once and no server can take it meanwhile.
class PuertoCerrado {
public:
    PuertoCerrado();
    ~PuertoCerrado();
    PuertoCerrado(const PuertoCerrado&) = delete;
    PuertoCerrado& operator=(const PuertoCerrado&) = delete;
    quint16 puerto() const { return puerto_; }   // 0 when none could be held

private:
    int socket_ = -1;
    quint16 puerto_ = 0;
};

}  // namespace prueba
