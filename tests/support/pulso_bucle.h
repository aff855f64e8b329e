#pragma once
// The beat of this thread's event loop, for tests of a window that must not
// freeze: a timer of the test fires every few milliseconds on the window's
// thread, and the longest gap between two of its beats is the longest time
// the loop did not turn (a call of the window that waited, a box that did
// not run the loop).
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace prueba {

class PulsoBucle {
public:
    explicit PulsoBucle(int pausaMs = 50)
    {
        reloj_.start();
        QObject::connect(&latido_, &QTimer::timeout, &latido_, [this] {
            const qint64 ahora = reloj_.elapsed();
            mayor_ = std::max(mayor_, ahora - ultimo_);
            ultimo_ = ahora;
        });
        latido_.start(pausaMs);
    }
    PulsoBucle(const PulsoBucle&) = delete;
    PulsoBucle& operator=(const PulsoBucle&) = delete;

    // The longest gap so far, in milliseconds, the one still open included.
    qint64 mayorPausa() const { return std::max(mayor_, reloj_.elapsed() - ultimo_); }

private:
    QTimer latido_;
    QElapsedTimer reloj_;
    qint64 ultimo_ = 0;
    qint64 mayor_ = 0;
};

}  // namespace prueba
