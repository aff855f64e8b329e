#pragma once
// The watch over a connection the window thread works on (a program's main
// connection). The server may restart under a running program, and Qt's
// driver keeps saying isOpen() of an attachment the server has lost.
//
// The watch's own turns never wait on the database on the window thread: a
// thread of the watch keeps an attachment of its own to the same database
// and asks it (one round trip) now and then while all is well, and whether
// the server answers while the connection is lost. Only once that probe has
// found the server answering is the connection opened again, and that on the
// watch's thread too: attaching takes seconds on a slow link. The window
// thread hands the connection's driver over to it (nothing of the window
// thread may touch the connection meanwhile: the programs' unattended work
// waits while the connection is lost, and fetched by name it is invalid, see
// ConexionEnTraspaso), the watch's thread closes what is left of the old
// attachment, attaches and proves the new one, and hands the driver back
// before the window thread hears how it went.
//
// The connection cannot be lent while something else of the window thread
// may use it meanwhile: it is lent only from the window thread's outermost
// loop as it is about to sleep (never from inside a step that lets the loop
// turn, or runs a loop of its own, and goes on), and not with another window
// open (it may keep a copy of the
// connection) or a read still open on it. The program's own work (the
// watch's turns, a timer's statement that found the loss) then opens it
// again on the window thread only over a link the probe measured quick (a
// reopening of a dozen round trips ends well within half a second);
// otherwise the loss stands, the program hears that the server answers
// (enEspera), and the next word of the probe tries again: once that window
// has closed or that read has ended, the connection is lent. The
// connection's own attachment is asked on the window thread when the
// operator's work is about to use it (Disponible), and when a statement on
// it failed with a lost link; for the operator's work it is opened again
// there and then when the server is known to answer, since that work waits
// for it anyway.
//
// Each time the probe attaches anew (its first attachment, or the old one
// ended with the server's restart) the connection's own attachment is asked
// once too: an attachment of the probe younger than the connection's cannot
// vouch for it. Over a link the probe measured quick that one round trip is
// asked on the window thread; over a slower one the connection is lent to
// the watch's thread for the question, as for a reconnection (or, while it
// cannot be lent, asked at the probe's next words until it can). The
// operator's work that needs the connection meanwhile waits for that one
// round trip (ConexionPrincipal, Disponible) rather than find it away.
//
// A reconnection is whole or it did not happen (ReconectarBD): until one is,
// the loss stands and the watch tries again at its next turn. The watch
// stops only for a connection the program closed on purpose
// (CierresAProposito), never because it finds one closed. It tells what it
// saw through its signals, "perdida" before any "recuperada"; how the
// operator is told is the program's.
#include <QObject>
#include <QString>

#include <functional>

// What a program's status bar says while the connection waits to be opened
// again and the server answers (TVigiaConexion::enEspera).
QString TextoConexionEnEspera();

class QThread;
class QTimer;

class TVigiaConexion : public QObject {
    Q_OBJECT
public:
    // `comprobacionMs`: how often the server is asked while all is well
    // (0: only when the program asks); `reintentoMs`: how often, while the
    // connection is lost, the server is asked whether it answers again.
    TVigiaConexion(const QString& conexion, int comprobacionMs, int reintentoMs, QObject* parent = nullptr);
    ~TVigiaConexion() override;

    // Whether the connection can be used now: its attachment answers, or it
    // has just been opened again. A loss found here is told and the retries
    // start; the connection is opened again at once only when the server
    // is known to answer (the probe's last word, or a short bounded
    // question when the loss is new), and, in the program's own work
    // (TrabajoDesatendido), only over a link measured quick (by the probe,
    // or by that question's answer).
    bool Disponible();
    // A statement of another thread found the attachment lost: the loss is
    // told on the watch's next turn (any thread may call this).
    void Sospechar();
    // A statement of the watch's own thread found the attachment lost: as
    // Disponible; true when it was opened again. While a read of the
    // connection is still open (SentenciasAbiertas) it is left to the
    // watch's next turns, once that read has given up.
    bool Reabrir();

    bool Perdida() const { return perdida_; }
    // Whether the watch's thread has the connection now, opening it again.
    bool Reabriendo() const { return traspaso_ && !prestamoAval_; }
    // Whether the watch's thread has the connection now to ask whether its
    // attachment outlived the probe's last one.
    bool Avalando() const { return traspaso_ && prestamoAval_; }
    // Whether, the connection being lost, the server answers again and the
    // connection waits to be opened again (see enEspera).
    bool EnEspera() const { return espera_; }
    // The round trip the probe measured last to the server, in ms; -1 when
    // it has none (its last turn found no answer).
    qint64 IdaVuelta() const { return idaVueltaMs_; }
    const QString& Conexion() const { return conexion_; }
    // Why the last attempt to attach again failed.
    const QString& UltimoError() const { return error_; }
    // How many answers of the watch's probe have come so far.
    int Sondeos() const { return sondeos_; }

signals:
    // The database cannot be reached: once, when the loss is found.
    void perdida();
    // The connection works again after a loss (always after `perdida`).
    void recuperada();
    // While lost: the server answers again, but the connection could not
    // be opened again without holding the window (true); the server stopped
    // answering again meanwhile (false). Once each way; `recuperada` ends
    // the wait too.
    void enEspera(bool espera);

private:
    // A turn of the timers: the probe is asked, off this thread.
    void turno();
    // Ends the probe's thread, and its attachment with it.
    void pararSonda();
    void alResponderSonda(bool nuevo, bool atiende, qint64 idaVuelta, const QString& error);
    // Whether the program means the connection to be open now.
    bool enUso();
    // Opens the connection again on this thread; true when whole. The
    // program's own work does so only over a quick link (reabrirAqui).
    bool reabrir();
    // Whether this thread's work may open the connection again here now:
    // the operator's waits for it anyway; the program's own only when that
    // costs the window no wait to speak of.
    bool reabrirAqui() const;
    // The connection is left lost for the while (the server answers).
    void esperar();
    void ponerEspera(bool espera);
    // The same on the watch's thread, with nobody waiting for it: the
    // outcome comes back to alReabrirEnHilo.
    void reabrirEnHilo();
    void alReabrirEnHilo(bool abierta, const QString& error);
    // Hands the connection's driver to the watch's thread for `trabajo` (run
    // there on the connection of that name, its outcome back to `respuesta`
    // here) when nothing of this thread may use it meanwhile (NoAhora: it
    // cannot be lent now). `aval`: lent for avalar's question.
    enum class Prestamo { Hecho, NoAhora, SinConexion };
    Prestamo prestar(bool aval, std::function<bool(const QString& nombre, QString& error)> trabajo,
                     std::function<void(bool, const QString&)> respuesta);
    // The lend `numero` is over (its driver is back): its answer is heard,
    // once, whichever of its two ways comes first.
    void acabarPrestamo(quint64 numero);
    // What the probe's word calls for with the connection lent (opening it
    // again, or avalar's question) waits for this thread's loop to be idle
    // (alQuedarLibre).
    void cuandoLibre();
    void alQuedarLibre();
    // The probe's younger attachment cannot vouch for the connection's: it
    // is asked on the watch's thread (over a quick link, here at once).
    void avalar();
    void alAvalar(bool vivo);
    // The operator's work needs the connection while the watch's thread
    // asks it: this thread waits for that question's answer.
    void esperarAval();
    // Disponible's work once the attachment did not answer.
    bool recuperarAhora(bool nueva);
    void marcarPerdida(const QString& error);
    void marcarRecuperada();

    QString conexion_;
    QString conexionSonda_;
    QTimer* comprobacion_ = nullptr;
    QTimer* reintento_ = nullptr;
    QThread* hilo_ = nullptr;
    QObject* sonda_ = nullptr;   // lives on hilo_
    bool perdida_ = false;
    bool reabriendo_ = false;
    bool traspaso_ = false;   // the connection's driver is on hilo_
    bool prestamoAval_ = false;   // ... lent for avalar's question, not to open it again
    bool avalPendiente_ = false;  // the probe attached anew since the connection was last vouched for
    // The lend under way: its number, and its outcome, written on hilo_
    // before the driver comes back and read here only after that.
    quint64 prestamo_ = 0;
    bool prestamoHecho_ = false;
    QString prestamoError_;
    std::function<void(bool, const QString&)> respuestaPrestamo_;
    QMetaObject::Connection libre_;   // cuandoLibre's wait for the idle loop
    bool sondeando_ = false;
    bool atiende_ = false;   // the probe's last word since the loss
    bool espera_ = false;    // told enEspera(true)
    qint64 idaVueltaMs_ = -1;
    bool enUso_ = false;
    int cierres_ = 0;        // CierresAProposito when last looked
    int sondeos_ = 0;
    QString error_;
};
