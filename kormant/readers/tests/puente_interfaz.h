#pragma once
// A touch interface with a reader's cable on the same serial port, for tests:
// one pseudo-terminal whose far end passes what the program sends at the
// 1-Wire adapter's speed (9600 baud) to a simulated adapter, and what it
// sends at the reader link's speed (19200 baud) to a simulated reader. The
// answers of both come back on the one port.
#include <QString>

#include <atomic>
#include <thread>

namespace prueba {

class PuenteInterfaz {
public:
    // The slave paths of the simulated adapter and of the simulated reader.
    PuenteInterfaz(const QString& adaptador, const QString& lector);
    ~PuenteInterfaz();
    PuenteInterfaz(const PuenteInterfaz&) = delete;
    PuenteInterfaz& operator=(const PuenteInterfaz&) = delete;

    // The path the program opens as the interface's port; empty on failure.
    QString ruta() const { return ruta_; }

private:
    void bucle();

    int maestro_ = -1, esclavo_ = -1, adaptador_ = -1, lector_ = -1;
    QString ruta_;
    std::atomic<bool> parar_{false};
    std::thread hilo_;
};

}  // namespace prueba
