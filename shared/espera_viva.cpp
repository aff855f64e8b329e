#include "shared/espera_viva.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <chrono>

bool EnHiloVentanas()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void EsperarConBucleVivo(std::unique_lock<std::mutex>& l, std::condition_variable& cv, const std::function<bool()>& hecho)
{
    if (!EnHiloVentanas()) {
        cv.wait(l, hecho);
        return;
    }
    while (!hecho()) {
        // The work waited for may notify while the loop turns: the check
        // after the slice sees it, so the wait costs nothing when the work
        // is quick.
        l.unlock();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, kTrozoEsperaVivaMs);
        l.lock();
        cv.wait_for(l, std::chrono::milliseconds(kTrozoEsperaVivaMs), hecho);
    }
}
