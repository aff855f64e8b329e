#pragma once
// How worker threads reach the window thread. A thread never touches a
// widget nor waits for the window: it posts a call that the window thread
// runs at its next turn of the event loop, so a window that is busy waiting
// for that very thread to stop can never deadlock with it.
#include <QString>

class QObject;

namespace central {

// What the threads ask of the main window. Every call arrives on the window
// thread.
class ReceptorHilos {
public:
    virtual ~ReceptorHilos() = default;
    virtual void ActivarActPant() = 0;             // the services grid is to be reloaded
    virtual void ActivarActEventos() = 0;          // an event row was written
    virtual void ActivarActColas() = 0;            // an alert-queue row was written
    virtual void ActivarActFicheros() = 0;         // capture files changed
    virtual void CambiaEtiquetaProcesando() = 0;   // a service-control cycle is running
    virtual void CambiaEtiquetaUltProceso() = 0;   // a service-control cycle ended
};

// The window registers itself (`contexto` is the QObject whose thread runs
// the calls; calls still pending when it is destroyed are dropped). Null
// unregisters. Any thread.
void RegistrarReceptorHilos(QObject* contexto, ReceptorHilos* receptor);

// Posters used by the threads: they return at once; with no receptor the
// request is dropped.
enum class PeticionVentana { ActPant, ActEventos, ActColas, ActFicheros, EtiquetaProcesando, EtiquetaUltProceso };
void PedirAVentana(PeticionVentana peticion);

// A technical error seen by a worker thread: it reaches the error alert
// routine on the window thread (shown only in developer mode, else written
// to the error log) without waiting for it.
void AlertaDesdeHilo(const QString& texto);

}  // namespace central
