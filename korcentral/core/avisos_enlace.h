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
//
// Also here: a service-control cycle that cannot complete while the link
// lives (every statement crawls through a slow or lossy link, a lock holds
// the cycle's writes) is told the same way, once, and told again once when
// the cycles complete again (VigiaCiclo).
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
        // A stall of the service-control cycle (`recuperacion`: its end),
        // not the link's loss; `hora` is then when the cycles stopped.
        bool ciclo = false;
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

// What the service-control thread tells of its cycles, in milliseconds of
// MsMonotonos() (a clock that never steps with the wall time).
struct MarcaCiclos {
    qint64 inicioMs = 0;     // the thread's start
    qint64 completoMs = 0;   // the end of its last complete cycle; 0: none yet
    qint64 duracionMs = 0;   // how long that cycle ran, from its start
};

// How long the cycles may go without completing one before the stall is
// told: three cycle periods, never under a minute. A cycle that waits for
// its period and then runs a few seconds stays far below it.
constexpr qint64 kUmbralMinimoCicloDetenidoMs = 60000;
qint64 UmbralCicloDetenidoMs(qint64 periodoCicloSegundos);

// The texts of a stall, with the time of the last complete cycle (or of the
// thread's start) as the link's texts show times.
QString TextoCicloDetenido(const QString& desde);
QString TextoCicloReanudado(const QString& desde);
QString TextoEstadoCicloDetenido(const QString& desde);   // the status bar's
QString HoraAvisoEnlace(const QDateTime& hora);           // a time as these texts show it

// The window's watch of its own service-control cycle. Stopped: no cycle
// has completed for the threshold while the link was held for alive (the
// caller's `vigilado`: connected, the link not lost, the settings checked,
// controlling, the thread running). The stall is decided once; its telling
// says whether the link still answered (Contado); one that did not is
// dropped, as the link's loss is told instead. A told stall ends with the
// first complete cycle that ran in less than half the threshold, so that a
// link on which every cycle crawls just past it is one stall, not one per
// cycle.
class VigiaCiclo {
public:
    enum class Novedad { Ninguna, Detenido, Reanudado };
    Novedad Observar(bool vigilado, const MarcaCiclos& m, qint64 ahoraMs, qint64 umbralMs);
    // The decided stall was told (true), or the link did not answer
    // (false: forgotten, to be decided again while the cycles stay stopped,
    // not before kReintentoMs after the last decision).
    void Contado(bool contado);
    // A stall decided (its telling under way) or told, not ended.
    bool Detenido() const { return estado_ != Estado::Normal; }
    bool DetenidoContado() const { return estado_ == Estado::Contado; }
    // When the cycles stopped (the last complete cycle, or the thread's
    // start), on the caller's monotonic clock.
    qint64 DesdeMs() const { return desdeMs_; }

private:
    enum class Estado { Normal, Decidido, Contado };
    Estado estado_ = Estado::Normal;
    qint64 desdeMs_ = 0;
    qint64 decididoMs_ = 0;
    bool fallido_ = false;   // the last telling found no link

public:
    static constexpr qint64 kReintentoMs = 10000;
};

// Tells one of ParaContar's messages on the caller's connection (the
// window's database worker, `conectado` as the window sees the link): the
// maintenance alert, with what it could not send held in the store; a
// recovery also writes its event (-1). The store lets the loss go only
// then (ContarAvisoEnlaceEn).
//
// A stall of the cycle (`ciclo`) is told only when the link answers a
// question first (false otherwise: nothing was told): its event (-99; its
// end -1) and the maintenance alert, with what could not leave held in the
// store as the link's are.
bool ContarAvisoEnlace(QSqlDatabase db, const AvisosEnlace::Aviso& aviso, bool conectado);

}  // namespace central
