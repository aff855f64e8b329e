#pragma once
// KorCentral's connection to the installation's database: the database path
// (command line or data source), the data-check library, the test and the
// opening of the window's connection "DATA", and the data-link test.
#include "korcentral/core/conexion_ventana.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

class QObject;

namespace central {

// Calls the data-check library for the database about to be opened (the
// data source's name when the path came from it, else the path itself).
// A missing library is told to the user; the connection goes on.
void ComprobarDatosBD();

// Test connection to `ruta` on a temporary connection.
bool ProbarConexion(const QString& ruta, QString& mensaje);
// Opens "DATA" on the program's database (cadena_conexion, set from `ruta` by
// the first call). Nothing happens while rutadatos is empty.
bool AbrirConexionFB(const QString& ruta, QString& mensaje);
// The connection's two halves, so that the network's part runs off the
// window thread. The first (window thread: the program's globals) finds the
// path and the edition and checks that the data-check library is there; it
// is not `valida` when no data source names a kind of database, with the
// failure's text in `mensaje`.
struct PreparacionConexion {
    bool valida = false;
    QString ruta;                 // the database to attach
    QString cadena;               // the program's connection string ("DATA")
    QString fuente;               // what the data check is called with
    QString noEncontrada;         // the text for an attachment test that fails
    // The caller keeps the shared capture session row of "DATA" itself, in
    // its first transaction; otherwise the opening does.
    bool sesionAparte = false;
};
PreparacionConexion PrepararConexionBD(QString& mensaje);
// The second (any thread; "DATA" is made or reused on that thread): the data
// check and the opening of "DATA", which is the attachment's test (a failure
// gives `noEncontrada`). `intentado`: "DATA" opened.
bool AbrirConexionPrincipal(const PreparacionConexion& p, QString& mensaje, bool* intentado = nullptr);

// The connection routine of the master timer: path, edition, data check,
// test, open. Shows the failure (error box, once: see AvisarFalloConexion)
// and returns whether "DATA" is open. A missing database names the data
// source it was looked up in.
bool ConectarBD();

// The master timer retries a failed connection every tick; a box on every
// try would keep the operator clicking. Each failure text is shown once
// (kind error) until the connection sequence succeeds again; true when it was
// shown now.
bool AvisarFalloConexion(const QString& texto);
// While one lives (the master timer's tick), that box is not opened inside
// the tick: it is shown once the tick has returned, and the control goes on
// ticking behind it.
class AvisosFueraDelTick {
public:
    AvisosFueraDelTick();
    ~AvisosFueraDelTick();
    AvisosFueraDelTick(const AvisosFueraDelTick&) = delete;
    AvisosFueraDelTick& operator=(const AvisosFueraDelTick&) = delete;

private:
    bool antes_;
};
// The same bookkeeping without the box, for a caller that writes the failure
// elsewhere first: true when `texto` is new since the last success.
bool RegistrarFalloConexion(const QString& texto);
// The connection sequence succeeded: the next failure is shown again.
void OlvidarFalloConexion();
// The data-link test: a query on a new connection of its own.
bool ComprobarConexion();

// The database engine's version text through "DATA" (the suite's shared
// lookup); empty while it is closed, errors reach the caller as ErrorBaseDatos.
QString VersionMotor();

}  // namespace central
