/*
 * Keeps one process-wide pairing of a context object and a receptor, and turns requests from
 * worker threads into calls queued on the context's thread. A request copies the pair under the
 * mutex and posts a closure; when that closure runs, it compares its copy with the pair registered
 * by then and calls the receptor only if both match. Error alerts take a separate path through the
 * application object, so they need no registered receptor.
 */
#include "korcentral/engine/receptor_hilos.h"

#include "shared/mensajes.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace central {

namespace {
struct RegistroReceptor {
    QMutex mutex;
    QPointer<QObject> contexto;
    ReceptorHilos* receptor = nullptr;
};
RegistroReceptor& registroReceptorHilos()
{
    // Built on first use; the language makes that initialisation thread-safe, so the first caller
    // may be any thread.
    static RegistroReceptor r;
    return r;
}
}  // namespace

void RegistrarReceptorHilos(QObject* contexto, ReceptorHilos* receptor)
{
    RegistroReceptor& r = registroReceptorHilos();
    QMutexLocker l(&r.mutex);
    // A null in either argument clears both fields, so the pair is never left half set.
    r.contexto = receptor ? contexto : nullptr;
    r.receptor = contexto ? receptor : nullptr;
}

void PedirAVentana(PeticionVentana peticion)
{
    RegistroReceptor& r = registroReceptorHilos();
    // Held while posting too: the queued call never runs inside invokeMethod, so it cannot meet
    // this lock on its own thread.
    QMutexLocker l(&r.mutex);
    if (!r.contexto || !r.receptor)
        return;
    QPointer<QObject> contexto = r.contexto;
    ReceptorHilos* receptor = r.receptor;
    // The call runs on the context's thread; it checks there that the same
    // receptor is still the registered one (the window may have gone).
    QMetaObject::invokeMethod(
        r.contexto.data(),
        [contexto, receptor, peticion] {
            {
                // The inner block frees the mutex before the switch, so a receptor method may post
                // or unregister without locking it twice.
                RegistroReceptor& rr = registroReceptorHilos();
                QMutexLocker ll(&rr.mutex);
                if (rr.receptor != receptor || rr.contexto != contexto)
                    return;
            }
            switch (peticion) {
            case PeticionVentana::ActPant: receptor->ActivarActPant(); break;
            case PeticionVentana::ActEventos: receptor->ActivarActEventos(); break;
            case PeticionVentana::ActColas: receptor->ActivarActColas(); break;
            case PeticionVentana::ActFicheros: receptor->ActivarActFicheros(); break;
            case PeticionVentana::EtiquetaProcesando: receptor->CambiaEtiquetaProcesando(); break;
            case PeticionVentana::EtiquetaUltProceso: receptor->CambiaEtiquetaUltProceso(); break;
            }
        },
        Qt::QueuedConnection);
}

void AlertaDesdeHilo(const QString& texto)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Already on the application's thread, the alert runs before this function returns; from
    // elsewhere it is queued with its own copy of the text.
    if (QThread::currentThread() == app->thread()) {
        AlertaProgramacion(texto);
        return;
    }
    QMetaObject::invokeMethod(app, [texto] { AlertaProgramacion(texto); }, Qt::QueuedConnection);
}

}  // namespace central
