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

#include <QSqlDatabase>
#include <QString>

namespace central {

struct AjustesCentral;

// What the queue check needs beyond the settings (tests shorten the wait).
struct OpcionesColaEmails {
    int esperaFicheroMs = 2000;   // a named file not there yet is waited for once per try
};

// One queue check on `db` with the settings `a`. Database errors of the
// reading are reported to the error alert and end the check (false); a row's
// own failures are handled row by row.
bool CompruebaColaEmails(QSqlDatabase db, const AjustesCentral& a, const OpcionesColaEmails& op = {});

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
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;

private:
    OpcionesColaEmails op_;
};

}  // namespace central
