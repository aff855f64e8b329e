#pragma once
// The watch over a connection the window thread works on (a program's main
// connection). The server may restart under a running program, and Qt's
// driver keeps saying isOpen() of an attachment the server has lost. The
// watch asks the attachment itself (one round trip) when the program is
// about to use it, now and then while all is well, and as soon as a
// statement on the connection fails with a lost link (on any thread); a
// lost connection is opened again once the server answers. It tells what it
// saw through its signals: how the operator is told is the program's.
#include <QObject>
#include <QString>

class QTimer;

class TVigiaConexion : public QObject {
    Q_OBJECT
public:
    // `comprobacionMs`: how often the attachment is asked while all is well
    // (0: only when the program asks); `reintentoMs`: how often a lost
    // connection tries to attach again.
    TVigiaConexion(const QString& conexion, int comprobacionMs, int reintentoMs, QObject* parent = nullptr);
    ~TVigiaConexion() override;

    // Whether the connection can be used now: its attachment answers, or it
    // has just been opened again. A loss found here starts the retries.
    bool Disponible();
    // A statement of another thread found the attachment lost: it is asked
    // on the watch's next turn (any thread may call this).
    void Sospechar();
    // A statement of the watch's own thread found the attachment lost: it is
    // opened again now when the server answers; true when it was. While a
    // read of the connection is still open (SentenciasAbiertas) it is left
    // to the watch's next turn, once that read has given up.
    bool Reabrir();

    bool Perdida() const { return perdida_; }
    const QString& Conexion() const { return conexion_; }
    // Why the last attempt to attach again failed.
    const QString& UltimoError() const { return error_; }

signals:
    // The database cannot be reached: once, when the loss is found.
    void perdida();
    // The connection was opened again after its attachment was lost.
    void recuperada();

private:
    void marcarPerdida(const QString& error);
    void marcarRecuperada();

    QString conexion_;
    QTimer* comprobacion_ = nullptr;
    QTimer* reintento_ = nullptr;
    bool perdida_ = false;
    bool reabriendo_ = false;
    QString error_;
};
