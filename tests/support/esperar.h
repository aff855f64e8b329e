#pragma once
// Waiting in tests for a state another thread or process brings about: the
// state is polled until it holds, with a deadline generous enough for a
// loaded machine; the wait ends as soon as the state comes.
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace prueba {

// Polls `hecho` every `pausa` ms, without running this thread's events;
// false when it still does not hold after `ms`.
inline bool EsperarCondicion(const std::function<bool()>& hecho, int ms = 60000, int pausa = 20)
{
    QElapsedTimer t;
    t.start();
    while (!hecho()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(pausa);
    }
    return true;
}

}  // namespace prueba
