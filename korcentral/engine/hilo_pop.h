#pragma once
// The mailbox thread: the remote reader server sends the capture files of
// readers (".kor") by e-mail to a mailbox of the installation. At the
// configured interval the thread looks at up to five messages in one POP3
// session, keeps those of the server's senders whose subject begins with
// "C:", saves their capture files into the GSM capture folder, deletes every
// message it dealt with (final at the session's end; a message one of whose
// capture files could not be saved stays for the next check) and hands the
// saved files to the capture processing.
//
// An attachment's name is reduced to a bare file name before it becomes a
// path (names that stay unsafe are refused), and a file already in the
// folder as ".kor", ".tmp" or ".env" is never overwritten.
#include "korcentral/engine/hilos_central.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class SesionPop3;

namespace central {

struct AjustesCentral;

// The addresses the remote reader server sends from (lower case).
const QStringList& RemitentesServidorM2M();
// `pop_port` as a number (110 when it is not one); with "STARTTLS" a port
// 995 (the implicit-TLS port) becomes 110. "SSL / TLS" keeps its port.
int PuertoPOP(const AjustesCentral& a);

// Connects a session set up from the settings: whether it is connected and,
// when not, the trimmed reason.
bool ConectarPOP(SesionPop3& s, QString& error);

// The configuration's connection test: one session with the values of `a`
// (saved or not), logged out at once. False with the trimmed reason.
bool ProbarConexionPOP(const AjustesCentral& a, QString& error);
// The same with the published settings.
bool ProbarConexionPOP(QString& error);

// What the mailbox check needs beyond the settings.
struct OpcionesPOP {
    // Receives the saved files (full paths); unset: LanzarAutoCaptura.
    std::function<void(const QStringList& ficheros)> entregar;
    int pausaEntregaMs = 200;   // between the sound and the hand-over
};

class THiloBuzonPOP : public THiloPOP {
    Q_OBJECT
public:
    explicit THiloBuzonPOP(OpcionesPOP opciones = {}, PerfilHilo perfil = PerfilHiloPOP(), QObject* parent = nullptr);
    ~THiloBuzonPOP() override;

    // One mailbox check into `carpeta` (with its trailing "/"): returns the
    // files saved. A failed connection counts towards the failure run. Also
    // for tests, on the caller's thread.
    QStringList ComprobarCorreo(QSqlDatabase db, const AjustesCentral& a, const QString& carpeta);

protected:
    void Ciclo(QSqlDatabase db, const AjustesCentral& a) override;

private:
    // Whether every capture file of the message is in the folder now (saved,
    // or there already).
    bool GuardarAdjuntos(QSqlDatabase db, const QByteArray& mensaje, const QString& carpeta, QStringList& ficheros);
    void NuevoEvento(QSqlDatabase db, int tipo, const QString& texto);

    OpcionesPOP op_;
};

}  // namespace central
