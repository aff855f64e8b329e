#pragma once
// The main window's five worker threads: one slot per class, a starter and a
// stopper per class, and the rule that the master timer runs at every tick
// to decide which of them must run. Window thread only.
//
// Stopping asks the thread to end (which wakes its sleep and aborts its
// network transfer) and waits for it; the threads never wait for the window,
// so the wait cannot deadlock.
#include "korcentral/engine/hilo_trabajo.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace central {

struct AjustesCentral;

enum class HiloClase { Proceso = 0, Email, POP, HTTP, Informes };
constexpr int kNumHilos = 5;

// "servicios", "SMTP", "M2M/POP", "M2M/HTTP", "informes": the names in the
// start and stop events.
QString NombreHilo(HiloClase clase);

class GestorHilos {
public:
    GestorHilos();
    // Stops every thread still there.
    ~GestorHilos();
    GestorHilos(const GestorHilos&) = delete;
    GestorHilos& operator=(const GestorHilos&) = delete;

    void IniciarHiloProceso() { Iniciar(HiloClase::Proceso); }
    void PararHiloProceso() { Parar(HiloClase::Proceso); }
    void IniciarHiloEmail() { Iniciar(HiloClase::Email); }
    void PararHiloEmail() { Parar(HiloClase::Email); }
    void IniciarHiloPOP() { Iniciar(HiloClase::POP); }
    void PararHiloPOP() { Parar(HiloClase::POP); }
    void IniciarHiloHTTP() { Iniciar(HiloClase::HTTP); }
    void PararHiloHTTP() { Parar(HiloClase::HTTP); }
    void IniciarHiloInformes() { Iniciar(HiloClase::Informes); }
    void PararHiloInformes() { Parar(HiloClase::Informes); }

    // Starter: nothing when the slot holds a thread, also one that ended;
    // except for the two reception threads (POP, HTTP), whose ended thread is
    // replaced, its maintenance-alert flag carried over to the new one.
    // With the exhaustive event level, event -6 "Iniciado hilo de %s.".
    void Iniciar(HiloClase clase);
    // Stopper: asks the thread to end, waits for it, frees it; with the
    // exhaustive event level, event -99 "Terminado hilo de %s.".
    void Parar(HiloClase clase);
    // Informes, proceso, email, POP, HTTP.
    void PararTodos();

    // The rule of every master-timer tick: in supervisor mode, without
    // connection, with settings that fail the check or while closing, all
    // stop; otherwise e-mail runs, the mailbox when `pop_ok`, the HTTP
    // reception when `online` with a delegation code, service control, and
    // the daily reports in the KORSEC edition.
    void ArrancarPararHilos(const AjustesCentral& a, bool supervisor, bool conectado, bool configOk, bool cerrando,
                            const QString& tipodatos);

    bool Existe(HiloClase clase) const;
    // The slot holds a thread that has ended (by itself).
    bool Terminado(HiloClase clase) const;
    THiloTrabajo* Hilo(HiloClase clase) const;
    // Last-cycle time of the class's thread; null when none or no cycle yet.
    QDateTime UltimaHora(HiloClase clase) const;
    // The same on the monotonic clock (MsMonotonos()); -1 when none or no cycle yet.
    qint64 UltimoCicloMs(HiloClase clase) const;

    // One service-control cycle at once; false when no service-control
    // thread is running.
    bool ForzarProceso();

    // Factories, so that later subsystems and tests plug in the real classes;
    // unset (or null): the classes of hilos_central.h.
    void EstablecerFabrica(HiloClase clase, std::function<THiloTrabajo*()> fabrica);
    // "Cambiar ID": the operator stored a new last record id; the running
    // reception thread takes it and asks the server for its pending count
    // before its next poll. False when no reception thread runs.
    bool CambiarIdHTTP(int id);
    // Writer of the start and stop events (window thread). Unset: the main
    // connection, when open, and the window is told that the events changed.
    void EstablecerEscritorEventos(std::function<void(int tipo, const QString& texto)> escritor);

private:
    THiloTrabajo* crear(HiloClase clase);
    void escribirEvento(int tipo, const QString& texto);

    std::array<std::unique_ptr<THiloTrabajo>, kNumHilos> hilos_;
    // Threads asked to stop that were still inside a call when the window
    // stopped waiting for them: each ends by itself (every database call is
    // bounded), and a new thread of its class starts only after it.
    std::array<std::unique_ptr<THiloTrabajo>, kNumHilos> terminando_;
    std::array<std::function<THiloTrabajo*()>, kNumHilos> fabricas_;
    std::function<void(int, const QString&)> escritorEventos_;
};

}  // namespace central
