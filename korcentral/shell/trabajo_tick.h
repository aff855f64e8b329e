#pragma once
// The database work of the master timer, off the window thread. The window
// decides at each tick what is due and hands it over as one request; a
// thread of its own, with its own connection (opened from the program's
// connection string, dropped and opened again by itself after a loss), runs
// it in the order the tick gives and posts back plain results. The window
// never waits for it: while a request runs, the ticks go on painting and
// gather what becomes due into the next request.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/control_instalacion.h"
#include "korcentral/core/relevo_control.h"
#include "korcentral/engine/descarga_masiva.h"
#include "korcentral/shell/eventos_consola.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class QSqlDatabase;

namespace central {

class ServiciosAhora;

struct PeticionTick {
    QString cadena;                 // the program's connection string
    QString equipo, usuario;        // this desk
    // The link: this worker's own attachment is asked (at most every few
    // seconds), and with the watch box on, a new connection is tried.
    bool enlace = false;
    bool comprobarConexion = false;
    // After a loss: whether a new connection works again (nothing else runs).
    bool probarRecuperacion = false;
    bool latido = false;            // this run's beat
    bool control = false;           // displaced-desk check and refresh flags
    bool estadoControl = false;     // the supervisor panel's values
    bool servicios = false;         // the services of now for the console
    bool kormant = false;           // edition of those services
    int margenIni = 0, margenFin = 0;
    bool eventos = false;
    int horasEventos = 12;
    bool colas = false;
    bool purga = false;
    int horasAvisos = 0;
    bool descargaMasiva = false;
    bool supervisor = false;
    // The services of now the console read last, handed back so that the
    // next read only reads what changed (owned by one side at a time).
    std::shared_ptr<ServiciosAhora> ahora;

    bool vacia() const
    {
        return !enlace && !probarRecuperacion && !latido && !control && !estadoControl && !servicios && !eventos && !colas
            && !purga && !descargaMasiva;
    }
    // Adds what `o` asks to this one (a tick while the worker is busy).
    void sumar(const PeticionTick& o);
};

struct ResultadoTick {
    bool enlaceVivo = true;         // false: the link is lost (nothing after it ran)
    bool recuperado = false;        // a recovery test that passed
    // Displaced-desk check.
    bool controlLeido = false;
    bool otroControla = false;
    QString equipoControl, usuarioControl;
    RefrescoStatus refresco;
    // The shared settings row another computer saved (read over the
    // published copy when `refresco.config`), with the forwarding rules'
    // flag; or the load's error for the log.
    std::shared_ptr<AjustesCentral> config;
    bool reenviar = false;
    QString errorConfig;
    std::optional<DatosSupervisor> supervisor;
    std::optional<LecturaRelevo> lecturaRelevo;   // with the panel's values
    std::shared_ptr<ServiciosAhora> ahora;   // read now; null when not asked or failed
    bool serviciosPedidos = false;
    std::optional<QVector<FilaEvento>> eventos;
    std::optional<ContadoresCola> colas;
    bool colasPedidas = false;
    int purgados = 0;
    std::optional<ComprobacionDescargaMasiva> descarga;
    bool eventosEscritos = false;   // the work wrote events: the list is to be read again
    // Failures of the work, for the developer log (never a box).
    QStringList errores;
};

class TTrabajoTick : public QObject {
    Q_OBJECT
public:
    TTrabajoTick();
    // Stops the thread, waiting for the statement it runs (bounded by the
    // database's own waits).
    ~TTrabajoTick() override;

    // Hands a request over (window thread); false while one runs.
    bool Enviar(PeticionTick p);
    bool Ocupado() const { return ocupado_.load(); }
    // The name of the worker's connection (unique in the process).
    QString NombreConexion() const { return nombre_; }

    // Other database work of the window (event writes, alerts, the queue's
    // held SMS, the daily pass …): runs on the worker's thread in the order
    // given, after what was handed over before it, with the worker's own
    // connection (opened from `cadena` when it is not; an invalid one when
    // that fails, so the work's statements fail and say why). A failure on a
    // lost attachment lets the connection go, to be opened again next time.
    void Encargar(const QString& cadena, std::function<void(QSqlDatabase)> trabajo);
    // Work on the worker's thread that brings its own connection.
    void EnHilo(std::function<void()> trabajo);
    // The worker's thread (a connection made on it is handed back from it).
    QThread* Hilo() const { return hilo_; }
    // Set when the worker is being stopped: work that waits for the window
    // (a question to the operator) gives up.
    bool Abortado() const { return abortado_.load(); }

signals:
    void Hecho(const central::ResultadoTick& r);

private:
    Q_INVOKABLE void Ejecutar(const central::PeticionTick& p);
    // `soltar`: the attachment was lost, to be let go once the request's
    // handles of it are gone.
    ResultadoTick Trabajar(const PeticionTick& p, bool& soltar);
    bool Abrir(const QString& cadena, QString& error);
    void Cerrar();

    QThread* hilo_;
    QString nombre_;
    std::atomic<bool> ocupado_{false};
    std::atomic<bool> abortado_{false};
};

}  // namespace central

Q_DECLARE_METATYPE(central::PeticionTick)
Q_DECLARE_METATYPE(central::ResultadoTick)
