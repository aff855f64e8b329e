#pragma once
// A real SNTP peer for tests: a UDP responder on 127.0.0.1 whose clock runs a
// given offset from ours. It can answer with a time of another month, or
// stay silent (it still counts the requests).
#include <QString>

#include <atomic>
#include <thread>

class ServidorSntpPrueba {
public:
    // Forty days ahead: always another month than ours.
    static constexpr qint64 kDesfaseOtroMes = 40LL * 86400 * 1000;

    explicit ServidorSntpPrueba(qint64 desfaseMs = 0, bool callado = false);
    ~ServidorSntpPrueba();
    ServidorSntpPrueba(const ServidorSntpPrueba&) = delete;
    ServidorSntpPrueba& operator=(const ServidorSntpPrueba&) = delete;

    // "127.0.0.1:<port>", as the clients take a server.
    QString direccion() const;
    quint16 puerto() const { return puerto_; }
    int pedidos() const { return pedidos_; }

private:
    void correr();

    qint64 desfase_;
    bool callado_;
    std::atomic<quint16> puerto_{0};
    std::atomic<bool> listo_{false};
    std::atomic<bool> parar_{false};
    std::atomic<int> pedidos_{0};
    std::thread hilo_;
};
