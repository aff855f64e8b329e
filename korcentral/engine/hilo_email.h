#pragma once
// The e-mail thread: every 10 seconds it sends the queued e-mails (rows of
// type 3, forwards of capture files, and 4, texts) of `br_queue`.
//
// Each queue check gives a row one try. A row that is not sent stays in the
// queue, free, for the next check, and is deleted with its -99 event only
// once its tries (`nintentos_reenvio` + 1) are used up; a short outage of the
// mail server thus costs a try, not the waiting alerts. A file named by a row
// is attached only when it lies below the capture folder's Export/ folder,
// where every writer of those rows puts it; any other file is refused.
//
// While it runs, the thread is the one whose failure counter every SMTP send
// of the program feeds (correo_central.h).
#include "korcentral/engine/hilos_central.h"

#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace central {

struct AjustesCentral;

// What the queue check needs beyond the settings (tests shorten the wait).
struct OpcionesColaEmails {
    int esperaFicheroMs = 2000;   // a named file not there yet is waited for once per try
    // Called once an e-mail the SMTP server accepted is marked sent, before
    // its row is deleted (tests stop the database server there).
    std::function<void(qint64 id)> antesDeBorrar;
};

// The rows a check could not write back (the link was down): kept for the
// program's whole run (an e-mail thread started again after a loss of the
// link finds them) and settled at the next check, before the queue is read.
// They stay claimed by this run meanwhile, so no other consumer takes them.
struct PendientesColaEmails {
    QMutex mutex;
    QList<qint64> borrar;    // sent or given up: to delete
    QList<qint64> liberar;   // tried and not sent: to free
};
// The e-mail threads' own.
PendientesColaEmails& PendientesHiloEmail();

// One queue check on `db` with the settings `a`: first what `pendientes`
// holds, then up to ten free rows not yet sent, each claimed (busy = 'F'
// in the claim, so two threads on one database never both send a row),
// sent, marked sent the moment the SMTP server accepted it, and deleted.
// Database errors of the reading (or of settling what waits) are reported to
// the error alert and end the check (false); a row's own failures are
// handled row by row, each logged with the statement's error.
bool CompruebaColaEmails(QSqlDatabase db, const AjustesCentral& a, const OpcionesColaEmails& op = {},
                         PendientesColaEmails* pendientes = nullptr);

// Whether `fichero` lies below `carpeta` once both are made canonical (links
// and ".." resolved); a file that does not exist yet is judged by its folder.
bool FicheroDentroDe(const QString& fichero, const QString& carpeta);

class THiloEnvioEmail : public THiloEmail {
    Q_OBJECT
public:
    explicit THiloEnvioEmail(OpcionesColaEmails opciones = {}, PerfilHilo perfil = PerfilHiloEmail(),
                             QObject* parent = nullptr);
    ~THiloEnvioEmail() override;

protected:
    // The first check goes after the start's first service-control cycle,
    // within one period of the thread's start; the connection is opened as
    // the thread starts.
    bool CicloPendiente(const AjustesCentral& a, const QDateTime& ahora) override;
    bool ConexionAlEmpezar() const override { return true; }
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;

private:
    OpcionesColaEmails op_;
    qint64 inicioMs_ = 0;
};

}  // namespace central
