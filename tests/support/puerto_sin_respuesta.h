#pragma once
// A TCP port on 127.0.0.1 that drops every connection request, as a server
// behind a dead switch or a firewall that drops packets: it listens with a
// queue of pending connections that is kept full and never taken, so the
// system drops each new request and the client's connect waits, repeating
// its request, until it gives up (minutes). Needs no rights.
#include <vector>

class PuertoSinRespuesta {
public:
    PuertoSinRespuesta() = default;
    ~PuertoSinRespuesta();
    PuertoSinRespuesta(const PuertoSinRespuesta&) = delete;
    PuertoSinRespuesta& operator=(const PuertoSinRespuesta&) = delete;

    // Listens and fills the queue; false when it cannot, or when a request
    // still gets through.
    bool iniciar();
    int puerto() const { return puerto_; }

private:
    int escucha_ = -1;
    int puerto_ = 0;
    std::vector<int> relleno_;
};
