#pragma once
// The frame every looping worker thread of KorCentral shares: its own
// database connection, opened, used and removed inside the thread under a
// unique name; the loop (closing flag, sleep, due test, data-link flag,
// connection, cycle); the connection's own attachment asked before each
// cycle and after a cycle that failed with the attachment's loss (a server
// restart), so that the thread opens it again by itself once the server
// answers; the last-cycle time, on the wall clock for the operator and on the
// monotonic clock for the due tests; the stop request, which wakes the
// sleep at once and is visible to the cycle so that a network transfer can be
// abandoned; and the consecutive-failure limit of the threads that talk to an
// outside server.
//
// A thread reads the settings once at the start of each turn (Ajustes(), the
// published copy) and never a widget; what the window must learn (refresh
// flags, labels, technical errors) is posted to it, never awaited.
#include <QDateTime>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>

namespace central {

struct AjustesCentral;

// What a thread does when its failure counter reaches the limit.
enum class AccionLimiteFallos {
    Ninguna,           // no counter
    Terminar,          // event -99 (origin korvanel.m2m) always, one alert per run, the thread ends
    SeguirM2M,         // event -99 (origin korvanel.m2m) when exhaustive, one alert per run, counter to 0
    Seguir,            // event -99 without origin when exhaustive, one alert per run, counter to 0
};

// When the last-cycle time is stored.
enum class HoraCiclo {
    TrasCadaCiclo,     // after every cycle, also one that failed
    TrasCicloCorrecto, // only after a cycle that ended without error
    PorElCiclo,        // the cycle stores it itself (HoraUltimoCiclo)
};

struct PerfilHilo {
    QString clase;                 // "THiloHTTP": the class in the error texts
    QString nombre;                // "M2M/HTTP": the name in the start and stop events
    int intervaloMs = 2000;        // sleep of one turn
    bool terminaAlCerrar = false;  // leaves at its next turn once the program is closing
    HoraCiclo hora = HoraCiclo::TrasCadaCiclo;
    int limiteFallos = 0;          // consecutive failed cycles; 0: no counter
    AccionLimiteFallos alLimite = AccionLimiteFallos::Ninguna;
    QString etiquetaFallos;        // "M2M/HTTP", "M2M/POP", "Email/SMTP"
    QString textoConexion;         // followed by the connection string when the thread cannot connect
    QString textoError;            // prefix of an error that escapes a cycle
    QString textoErrorLlamada;     // prefix of an error of the connection step; empty: none
    QString textoFalloConexion;    // prefix of the connect error itself; empty: swallowed
    // The maintenance alert's SMS sent at once: "Alerta de mantenimiento",
    // this, then the text.
    QString separadorAlertaSMS = QStringLiteral(". ");
};

class THiloTrabajo : public QThread {
    Q_OBJECT
public:
    explicit THiloTrabajo(PerfilHilo perfil, QObject* parent = nullptr);
    // A thread still running is asked to stop and waited for.
    ~THiloTrabajo() override;

    const PerfilHilo& Perfil() const { return perfil_; }

    // Asks the thread to end: wakes its sleep at once; the cycle in progress
    // sees it through BanderaParada(). Any thread.
    void PedirParada();
    bool ParadaPedida() const { return parada_.load(); }
    // For network clients of a cycle (OpcionesHttp::parada and the like).
    const std::atomic<bool>& BanderaParada() const { return parada_; }

    // The last-cycle time; null while no cycle has run. Any thread.
    QDateTime UltimaHora() const;
    // The same moment on the monotonic clock (MsMonotonos()); -1 while no
    // cycle has run. Whether a cycle is due and whether the thread looks
    // stuck are judged on it: the wall clock goes back at the summer-time
    // change and when it is set, and jumps forward as well. Any thread.
    qint64 UltimoCicloMs() const { return ultimoCicloMs_.load(); }

    // Failure counting (the cycles count; the frame compares). Any thread.
    int ErroresConexion() const { return errConexion_.load(); }
    long CodigoErrorHttp() const { return codigoErrHttp_.load(); }
    bool AvisadoErrConexion() const { return avisadoErrConexion_.load(); }
    // The starter carries the flag over to the thread that replaces an ended one.
    void EstablecerAvisadoErrConexion(bool avisado) { avisadoErrConexion_ = avisado; }
    // The thread ended by itself at its failure limit.
    bool TerminadoPorFallos() const { return terminadoPorFallos_.load(); }

    // Cycles run since the start (for the watchdog and the tests).
    int CiclosEjecutados() const { return ciclos_.load(); }
    // The name of the thread's own connection (unique in the process).
    QString NombreConexion() const { return nombreConexion_; }

protected:
    void run() final;

    // Whether a cycle is due now (called at every turn after the sleep).
    // `ahora` is the wall clock, for the clock check; the periods are
    // measured on RelojMonotono() from UltimoCicloMs().
    virtual bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora);
    // Whether the thread opens its connection as it starts, before its
    // first sleep, instead of at its first due cycle.
    virtual bool ConexionAlEmpezar() const { return false; }
    // One cycle on the thread's own connection; errors are thrown.
    virtual void Ciclo(QSqlDatabase db, const AjustesCentral& a) = 0;
    // Around the cycle, on the thread (the service-control thread shows its labels).
    virtual void AntesDelCiclo() {}
    virtual void DespuesDelCiclo(bool correcto) { Q_UNUSED(correcto) }

    // Wakes the sleep without stopping (a forced cycle).
    void Despertar();

    // Stores the last-cycle time and stamps it on the monotonic clock; a
    // null time clears both (the cycle is due at once).
    void HoraUltimoCiclo(const QDateTime& hora);
    // The monotonic clock of the stamps and the due tests: MsMonotonos().
    virtual qint64 RelojMonotono() const;
    // A failed cycle (with the status code of the last HTTP answer, when any).
    void ContarFallo(long codigoHttp = 0);
    // A successful cycle; `limpiarAviso`: the run of failures is over, so a
    // new one alerts again.
    void ContarExito(bool limpiarAviso);

    // Dirty flags, cleared at the start of a cycle; what is set at its end
    // reaches the window.
    void MarcarEventos() { eventos_ = true; }
    void MarcarPant() { pant_ = true; }
    void MarcarColas() { colas_ = true; }

private:
    void bucle(QSqlDatabase& db);
    bool conectar(QSqlDatabase& db, const AjustesCentral& a);
    void comprobarLimiteFallos(QSqlDatabase db, const AjustesCentral& a);
    void publicarBanderas();
    void dormir(int ms);

    PerfilHilo perfil_;
    QString nombreConexion_;
    std::atomic<bool> parada_{false};
    std::atomic<bool> despertar_{false};
    QMutex mutexSueno_;
    QWaitCondition sueno_;
    std::atomic<qint64> ultimaHoraMs_{0};
    std::atomic<qint64> ultimoCicloMs_{-1};
    std::atomic<int> errConexion_{0};
    std::atomic<long> codigoErrHttp_{0};
    std::atomic<bool> avisadoErrConexion_{false};
    std::atomic<bool> terminadoPorFallos_{false};
    std::atomic<int> ciclos_{0};
    std::atomic<bool> eventos_{false};
    std::atomic<bool> pant_{false};
    std::atomic<bool> colas_{false};
    bool conexionAvisada_ = false;   // thread only: a connect failure is reported once per run of them
};

}  // namespace central
