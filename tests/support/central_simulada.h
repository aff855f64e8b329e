#pragma once
// KorCentral as another program sees it, for tests: listeners on its window
// classes that record every message posted to them, and a stand-in
// executable that records the arguments it was started with.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ServidorVentana;

// Writes an executable `carpeta`/`nombre` that appends each argument it gets,
// one per line, to `registro` and ends. Returns its path.
QString EscribirCentralSimulada(const QString& carpeta, const QString& nombre, const QString& registro);
// The lines the stand-in recorded (empty when it never ran); waits up to
// `ms` for the file to appear.
QStringList LeerRegistroCentral(const QString& registro, int ms = 60000);

class OyentesVentana : public QObject {
public:
    struct Recibido {
        QString clase;
        quint32 mensaje;
        qint64 wparam;
    };
    // Listens on each class; fails the test when one cannot be taken.
    explicit OyentesVentana(const QStringList& clases);
    ~OyentesVentana() override;
    // Runs the event loop until `n` messages arrived or `ms` passed.
    bool esperar(int n, int ms = 60000);
    QList<Recibido> recibidos;
    // The messages of one class.
    QList<quint32> de(const QString& clase) const;

private:
    std::vector<std::unique_ptr<ServidorVentana>> servidores_;
};

// KorCentral's four window classes: main and supervisor of each edition.
QStringList ClasesVentanaCentral();
