#pragma once
// The service-control thread with its real cycle: the frame's THiloProceso
// (period, forced cycle, labels) running TCicloServicios on its own
// connection, the controlling-computer stamp after every cycle, and the
// clock check between cycles. It marks each cycle that completed, on the
// monotonic clock, for the window's watch of a stalled control.
#include "korcentral/core/avisos_enlace.h"
#include "korcentral/engine/hilos_central.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

namespace central {

class ServiciosAhora;

// Work that a service-control cycle does not need (the e-mail and
// daily-report threads' first look at their tables, the console's first
// reads) goes after the first cycle of a start, so that a slow link serves
// the services first. Whether a service-control thread started and has not
// ended its first cycle yet, and the waiter has waited less than `plazoMs`
// since `desdeMs` (MsMonotonos()): no wait is ever longer than the waiter's
// own period. Any thread.
bool EsperarPrimerCiclo(qint64 desdeMs, qint64 plazoMs);

class THiloProcesoServicios : public THiloProceso {
    Q_OBJECT
public:
    // `edicion`: "KORSEC" or "KORMANT"; empty: the installation's, read at
    // every cycle.
    explicit THiloProcesoServicios(PerfilHilo perfil = PerfilHiloProceso(), QString edicion = {},
                                   QObject* parent = nullptr);
    ~THiloProcesoServicios() override;

    // The clock check between two cycles (last cycle at `ultimo`, now
    // `ahora`, period in seconds): the text when the clock went back by more
    // than a minute or more than 6 periods passed; empty otherwise.
    static QString TextoContinuidadHora(const QDateTime& ultimo, const QDateTime& ahora, qint64 periodo);

protected:
    bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora) override;
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;

private:
    // The clock check before a cycle: on a clock that went back or jumped, the
    // cycle is due at once and its text waits for the cycle's connection.
    void ComprobarContinuidadHora(const AjustesCentral& a, const QDateTime& ahora);
    void ComunicarContinuidadHora(QSqlDatabase db, const AjustesCentral& a);
    // The first cycle ended (complete or not): what waited for it goes on.
    void TerminarPrimerCiclo();
    std::atomic<bool> primerCicloPendiente_{true};
    QString edicion_;
    QString textoReloj_;   // thread only: a clock-check text waiting for the next cycle's connection
    // The services of now kept from one cycle to the next (thread only), for
    // the connection and edition they were read with.
    std::shared_ptr<ServiciosAhora> servicios_;
    QString conexionServicios_;
    // Whether the last stamp wrote (thread only). A cycle after one that
    // did not is its stamp alone until the stamp writes again.
    bool sellado_ = true;
    std::atomic<int> ciclosSinSello_{0};

    // The thread's start and its last complete cycle: one that worked on
    // the services and whose stamp wrote. A cycle cut by the link, one whose
    // work failed and a cycle that was its stamp alone are not.
    mutable QMutex mutexMarca_;
    MarcaCiclos marca_;

public:
    // The cycles that did no work because their stamp did not write (any
    // thread; tests and the status).
    int CiclosSinSello() const { return ciclosSinSello_.load(); }
    // When the thread started and how its last complete cycle went (any
    // thread; MsMonotonos()).
    MarcaCiclos EstadoCiclos() const;
    // Whether its first cycle has not ended yet and the thread started less
    // than `plazoMs` ago (any thread).
    bool PrimerCicloPendiente(qint64 plazoMs) const;
};

}  // namespace central
