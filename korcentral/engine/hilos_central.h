#pragma once
// KorCentral's five looping worker threads on the common frame: their
// intervals, due tests, names, failure limits and texts. What one of their
// cycles does belongs to the subsystems that come later; until a subsystem
// plugs its cycle in (through the thread manager's factories), a cycle
// writes "no disponible" once to the developer log and does nothing else.
#include "korcentral/engine/hilo_trabajo.h"

namespace central {

PerfilHilo PerfilHiloProceso();    // "servicios", every 2 s, a cycle every `frec` minutes (at least 10 s)
PerfilHilo PerfilHiloHTTP();       // "M2M/HTTP", a cycle every 20 s, limit 50, ends itself
PerfilHilo PerfilHiloPOP();        // "M2M/POP", every 5 s, a cycle every `interv_pop` s, limit 55
PerfilHilo PerfilHiloEmail();      // "SMTP", every 2 s, a cycle every 10 s, limit 55
PerfilHilo PerfilHiloInformes();   // "informes", every 2 s, a cycle every 60 s

// Service control.
class THiloProceso : public THiloTrabajo {
    Q_OBJECT
public:
    explicit THiloProceso(PerfilHilo perfil = PerfilHiloProceso(), QObject* parent = nullptr);
    // Runs a cycle at once (any thread): the request wakes the sleep.
    void ForzarProceso();

protected:
    bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora) override;
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;
    void AntesDelCiclo() override;
    void DespuesDelCiclo(bool correcto) override;

private:
    std::atomic<bool> forzar_{false};
};

// HTTP reception from the remote reader server.
class THiloHTTP : public THiloTrabajo {
    Q_OBJECT
public:
    explicit THiloHTTP(PerfilHilo perfil = PerfilHiloHTTP(), QObject* parent = nullptr);

protected:
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;
};

// POP3 reception of the remote reader server's mailbox.
class THiloPOP : public THiloTrabajo {
    Q_OBJECT
public:
    explicit THiloPOP(PerfilHilo perfil = PerfilHiloPOP(), QObject* parent = nullptr);

protected:
    bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora) override;
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;
};

// E-mail delivery.
class THiloEmail : public THiloTrabajo {
    Q_OBJECT
public:
    explicit THiloEmail(PerfilHilo perfil = PerfilHiloEmail(), QObject* parent = nullptr);

protected:
    bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora) override;
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;
};

// Daily client reports.
class THiloInformes : public THiloTrabajo {
    Q_OBJECT
public:
    explicit THiloInformes(PerfilHilo perfil = PerfilHiloInformes(), QObject* parent = nullptr);

protected:
    bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora) override;
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;
};

// Whether more than `segundos` whole seconds have passed from `desdeMs` to
// `ahoraMs`, both on the monotonic clock (`desdeMs` negative, no cycle yet:
// always).
bool PlazoCumplido(qint64 desdeMs, qint64 segundos, qint64 ahoraMs);

// Writes "<que> no disponible todavía" to the developer log the first time
// each `que` is reached in the run. Any thread.
void AvisarNoDisponible(const QString& que);

}  // namespace central
