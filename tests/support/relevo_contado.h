#pragma once
// A TCP relay on 127.0.0.1 in front of a local server, that counts the round
// trips of the conversations it carries: one each time the server answers
// after the client spoke. A client (the Firebird client library) that waits
// for every answer before it speaks again makes exactly one round trip per
// request it sends on the wire, whatever the sizes of its packets; packets it
// holds back and sends with the next request (the client library defers the
// release of statements) count with that request, as they cost no wait.
//
// The count of an answer is made before the answer is passed on, so a
// client's call that has returned is already counted. The questions the
// programs' database watch asks a server (a connection of their own, when a
// call waits long, as under load) are carried but not counted: they are no
// request of the work a test counts.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class RelevoContado {
public:
    // How the relay's own port takes a new connection.
    enum class Puerta {
        Abierta,   // taken and carried
        Cerrada,   // refused at once, as by a stopped server (nothing listens)
        Sorda,     // every dial is lost (a full queue drops it), as at an address nobody has any more
    };

    // On `direccion` (another loopback address, 127.0.0.2 …, stands for
    // another computer) and on `puertoPropio` (0: the system's choice).
    explicit RelevoContado(int puertoDestino, const char* direccion = "127.0.0.1", int puertoPropio = 0)
        : destino_(puertoDestino), direccion_(direccion), puerto_(puertoPropio)
    {
    }
    ~RelevoContado();
    RelevoContado(const RelevoContado&) = delete;
    RelevoContado& operator=(const RelevoContado&) = delete;

    // Listens on a port of its own (kept for the relay's life); false when
    // it cannot.
    bool iniciar();
    int puerto() const { return puerto_; }
    // Round trips of every connection carried so far.
    long long idasYVueltas() const { return cuenta_.load(); }
    // A link that goes silent without closing anything, as behind a dead
    // switch or a server computer without power: while silent the relay
    // passes nothing on and takes no new connection (the system still
    // completes their handshake, as it does for a frozen server), and every
    // connection stays open. Spoken again, it carries on with what waited.
    void silenciar(bool silencio);
    // A slow link: from now on every piece of data is passed on between
    // `minimoMs` and `maximoMs` later than it came (each way, in its order);
    // 0 and 0 pass it on at once again. The watch's questions wait too.
    void retrasar(int minimoMs, int maximoMs);
    // A link that loses packets, as TCP shows it to the programs: from now on
    // each piece of data each way (what the relay reads at once: a request,
    // an answer or a part of a long one, not a wire segment) is, `porCiento`
    // times in a hundred, lost and sent again after the retransmission
    // timeout the system would reckon (the link's round trip as `retrasar`
    // makes it, plus 200 ms), and lost again with the same odds, each time
    // after twice the wait before (200, 400, 800 … ms on a quick link, never
    // more than 120 s between two tries). What came after it on that
    // connection and that way waits behind it: the receiving system hands
    // nothing on out of order. A new connection's dial is lost with the same
    // odds and tried again after 1 s, 2 s, 4 s … (the system's dial retries);
    // the system completes the handshake at once anyway, so the client's dial
    // returns and its first request is what waits. The database watch's
    // questions go through it too. Combines with `retrasar`. The losses
    // follow a fixed seed: the same pieces in the same order meet the same
    // losses. Not simulated: the sender's congestion window (a loss delays
    // what follows by its own wait only), lost acknowledgements, fast
    // retransmission, and the system giving a connection up (after six lost
    // dials or fifteen lost tries of a piece, it goes through all the same).
    // 0 ends it (what already waits is passed on when due, in its order); at
    // most 90 (a link that loses more is a silent one: `silenciar`).
    void perder(int porCiento);
    // How many times a piece of data or a dial was lost so far.
    long long perdidas() const { return perdidas_.load(); }
    // How many pieces of data it read from the clients so far (each read
    // from a client's socket is one piece, lost or passed on as a whole).
    long long trozosDeClientes() const { return trozosClientes_.load(); }
    // Changes how new connections are taken (the connections carried go
    // on as they are); returns once the port is so.
    void puerta(Puerta p);
    // How many of the database watch's questions it carried.
    long long preguntas() const { return preguntas_.load(); }
    // Runs `accion` on the relay's thread the moment the count reaches
    // `idas` (before that answer is passed on); an empty action stops it.
    void alLlegarA(long long idas, std::function<void()> accion);

private:
    void bucle();
    // A listening socket on the relay's address and port; -1 when it cannot.
    int escuchar(int cola) const;
    // Makes the port as asked (on the relay's thread).
    void ponerPuerta(Puerta p);

    int destino_;
    const char* direccion_;
    int puerto_ = 0;
    int escucha_ = -1;
    int sorda_ = -1;     // the listener whose queue is full
    int relleno_ = -1;   // the connection that fills it
    std::atomic<Puerta> puertaPedida_{Puerta::Abierta};
    std::atomic<Puerta> puertaPuesta_{Puerta::Abierta};
    std::atomic<long long> preguntas_{0};
    int aviso_[2] = {-1, -1};   // wakes the loop up to end it
    std::atomic<long long> cuenta_{0};
    std::atomic<bool> silencio_{false};
    std::atomic<int> retrasoMin_{0};
    std::atomic<int> retrasoMax_{0};
    std::atomic<int> perdida_{0};   // in a hundred
    std::atomic<long long> perdidas_{0};
    std::atomic<long long> trozosClientes_{0};
    std::mutex mutexAccion_;
    long long umbral_ = 0;
    std::function<void()> accion_;
    std::thread hilo_;
};
