#pragma once
// Waiting in tests for a state another thread or process brings about: the
// state is polled until it holds, with a deadline generous enough for a
// loaded machine; the wait ends as soon as the state comes.
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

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

// Runs this thread's events until `hecho` holds, looking every `pausa` ms
// (a window being shown, laid out or resized); false when it still does not
// hold after `ms`.
inline bool EsperarConEventos(const std::function<bool()>& hecho, int ms = 60000, int pausa = 10)
{
    if (hecho())
        return true;
    const QDeadlineTimer plazo(ms);
    QEventLoop bucle;
    QTimer sondeo;
    QObject::connect(&sondeo, &QTimer::timeout, &bucle, [&] {
        if (hecho() || plazo.hasExpired())
            bucle.quit();
    });
    sondeo.start(pausa);
    bucle.exec();
    return hecho();
}

}  // namespace prueba
