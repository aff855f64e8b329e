#pragma once
// The maintenance messages of the data link: its loss and its recovery.
// Every loss told is followed by its recovery, also across a crash (the loss
// is kept in the program's local store from the moment it is decided until
// its recovery's SMS left, was queued or is held there; the next start that
// finds the database tells what is missing: the loss first when it had not
// been told, then the recovery); a recovery is never told without its loss.
// One outage, however it flickers, gives one loss and one recovery: a loss
// found less than a minute after the last recovery was told waits for that
// minute, and is dropped (with its recovery) if the link is back by then.
//
// Window thread (or the worker that runs the master timer): the caller
// tells what it is given, in order, each with ContarAvisoEnlace on its
// database worker.
#include <QDateTime>
#include <QSqlDatabase>
#include <QList>
#include <QString>
#include <QStringList>

namespace central {

// The texts, with the time of the loss as they show it.
QString TextoPerdidaEnlace(const QDateTime& hora);
QString TextoPerdidaEnlace(const QString& hora);
QString TextoRecuperacionEnlace(const QDateTime& hora);
// The same with the time already as text (a loss remembered by the store).
QString TextoRecuperacionEnlace(const QString& hora);

class AvisosEnlace {
public:
    // Between a recovery told and a new loss told.
    static constexpr qint64 kEsperaTrasRecuperacionMs = 60000;

    // `esperaMs`: the wait above; < 0 takes EsperaTrasRecuperacion().
    explicit AvisosEnlace(qint64 esperaMs = -1);
    // The wait of the objects made after this call (tests of a whole
    // window shorten it; the rule itself is tested here with its own).
    static void FijarEsperaTrasRecuperacion(qint64 ms);
    static qint64 EsperaTrasRecuperacion();

    // A start that found the database: a loss a run before kept in the
    // store waits for its recovery, and is told first when that run had not
    // told it.
    void Arrancar();
    // The link was found lost at `hora` (`ahoraMs`: a monotonic clock, ms).
    void Perdida(const QDateTime& hora, qint64 ahoraMs);
    // The link answers again.
    void Recuperada(qint64 ahoraMs);
    // What to tell now, in order: a recovery once connected, a loss whose
    // wait ended while the link is still lost.
    struct Aviso {
        QString texto;
        bool recuperacion = false;
        QString hora;   // the loss's time, as the texts show it
    };
    QList<Aviso> ParaContar(bool conectado, qint64 ahoraMs);

private:
    qint64 esperaMs_;
    bool perdido_ = false;
    // A loss found, not told yet (it waits for the minute after a recovery).
    bool perdidaEnEspera_ = false;
    QDateTime horaPerdida_;
    // The told loss (its time as text) whose recovery is not told yet.
    QString perdidaContada_;
    // A loss a run before kept but had not told: told before its recovery.
    bool perdidaPorContar_ = false;
    bool recuperacionPendiente_ = false;
    qint64 recuperacionContadaMs_ = -1;
    // The losses whose recovery this object handed out: a start again in
    // the same run (a reconnection) does not tell them again while the
    // store still keeps them on the way out.
    QStringList recuperadas_;
};

// Tells one of ParaContar's messages on the caller's connection (the
// window's database worker, `conectado` as the window sees the link): the
// maintenance alert, with what it could not send held in the store; a
// recovery also writes its event (-1). The store lets the loss go only
// then (ContarAvisoEnlaceEn).
void ContarAvisoEnlace(QSqlDatabase db, const AvisosEnlace::Aviso& aviso, bool conectado);

}  // namespace central
