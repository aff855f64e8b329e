#pragma once
// Daily client reports: a client may ask for a PDF of the services that
// ended since its previous report, every day at a time of its own. The
// reports thread looks once a minute for the clients whose report time of
// today has passed and whose last report is older, builds each due report
// with the service-history report and queues it as an e-mail with the PDF
// attached (the e-mail thread sends it). Brenvia edition only.
//
// The thread keeps its own export folder and works only on its own
// connection (the report's query and logo included); it never writes the
// window's `dir_export`. A report that was not queued leaves `brdaylast`
// as it was, so the client stays due and is tried at the next check.
#include "korcentral/engine/hilos_central.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

namespace central {

struct AjustesCentral;

// What a check works with (tests give a clock and their settings).
struct EntornoInformes {
    QSqlDatabase db;
    std::shared_ptr<const AjustesCentral> ajustes;   // null: Ajustes()
    std::function<QDateTime()> ahora;                 // unset: the computer's clock
    // Dirty flags of the check.
    bool eventos = false;
    bool colas = false;
};

// One check of all clients; true when at least one report was queued.
// Database errors of the reading reach the caller.
bool ComprobarInformes(EntornoInformes& e);

// Builds and queues one client's report of the service days that ended
// between `desde` and now; true when queued.
bool EnviarInformeDiarioCliente(EntornoInformes& e, int cliente, const QString& nombre, const QDateTime& desde,
                                const QString& destinatarios);

// The title of a client's report ("Informe diario de servicios\r\nen el
// centro …\r\ncorrespondiente al …") with the date as given.
QString TituloInformeDiario(const QString& nombre, const QString& fecha);
// The report's file in `carpeta` at `ahora` (first free name).
QString FicheroInformeDiario(const QString& carpeta, const QString& nombre, const QDateTime& ahora);

class THiloInformesDiarios : public THiloInformes {
    Q_OBJECT
public:
    explicit THiloInformesDiarios(PerfilHilo perfil = PerfilHiloInformes(), QObject* parent = nullptr);
    ~THiloInformesDiarios() override;

    // `hora_informes`: the last check (null before the first).
    QDateTime UltimaHoraInformes() const { return UltimaHora(); }

protected:
    // The first check goes after the start's first service-control cycle,
    // within one period of the thread's start.
    bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora) override;
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;

private:
    qint64 inicioMs_ = 0;
};

}  // namespace central
