#pragma once
// The list of the services running now, read off the window thread. The
// window asks every few seconds; a thread of its own, with a connection of
// its own (opened on that thread from the database's path, and dropped and
// opened again by itself after a loss), reads the rows and posts them back as
// plain values. The window never waits for it: a slow or lost link holds only
// this thread, and a request made while a read runs is not started twice.
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>

class QSqlDatabase;
class QThread;

namespace gestor {

struct FilaAhora {
    int servicio = 0;
    int cliente = 0;
    QString servname, clientname, brcode;
};

struct ResultadoAhora {
    bool leido = false;       // the rows below are the list as it stands
    QList<FilaAhora> filas;
    bool perdida = false;     // the link was lost (or no attachment could be made)
    QString error;            // why the read failed, for the log
    bool atendida = false;    // asked by the operator, not by the program's own refresh
};

// The rows of br_getservices with the screen margins of br_config (0 when
// they are off). Throws ErrorBaseDatos.
QList<FilaAhora> LeerServiciosAhora(QSqlDatabase db);

class TLecturaAhora : public QObject {
    Q_OBJECT
public:
    TLecturaAhora();
    // Stops the thread once the read it runs has ended (bounded by the
    // database's own waits) and lets its connection go there.
    ~TLecturaAhora() override;

    // Hands a read of the database at `ruta` over (window thread); false,
    // and nothing asked, while one runs.
    bool Pedir(const QString& ruta, bool atendida);
    bool Ocupada() const { return ocupada_.load(); }
    // The name of the thread's connection (unique in the process).
    QString NombreConexion() const { return nombre_; }

signals:
    void Leida(const gestor::ResultadoAhora& r);

private:
    void Leer(const QString& ruta, bool atendida);
    // One attempt: on the connection open now, or on one opened for it.
    void LeerUnaVez(const QString& ruta, ResultadoAhora& r);
    void Cerrar();

    QThread* hilo_;
    QString nombre_;
    QString ruta_;   // the path of the connection open now (thread's own)
    std::atomic<bool> ocupada_{false};
};

}  // namespace gestor

Q_DECLARE_METATYPE(gestor::ResultadoAhora)
