/*
 * Hands out the main connection to window code only while no connection sequence is running, and
 * queues work that has to wait for it. One flag decides: while it is set, a request for "DATA"
 * gets an invalid connection and callbacks collect in a list. A sequence that ends connected
 * clears the flag and posts a zero-delay timer that empties the list. Neither the flag nor the
 * list is locked, so these calls belong on one thread.
 */
#include "korcentral/core/conexion_ventana.h"

#include "korcentral/core/bd_central.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

namespace central {

namespace {
bool conexEnSecuencia = false;

struct ccEspera {
    QPointer<QObject> contexto;
    std::function<void()> f;
};
std::vector<ccEspera>& conexEsperas()
{
    static std::vector<ccEspera> v;
    return v;
}

// "DATA" is on this thread and open. Outside a sequence it is this
// thread's, so asking Qt for it warns of nothing.
bool ccPrincipalAbierta()
{
    if (conexEnSecuencia || !QSqlDatabase::contains(kConexionPrincipal))
        return false;
    // The `false` keeps Qt from opening a closed connection as a side effect of asking for it.
    const QSqlDatabase db = QSqlDatabase::database(kConexionPrincipal, false);
    return db.isValid() && db.isOpen();
}

void ccAtenderEsperas()
{
    // Checked again because another sequence may have begun since the timer was posted; the list
    // then stays whole for a later run.
    if (!ccPrincipalAbierta())
        return;
    std::vector<ccEspera> v;
    // Swapped out first, so that a callback which queues work again adds to a fresh list and not
    // to the one being walked.
    v.swap(conexEsperas());
    for (ccEspera& e : v)
        if (e.contexto)
            e.f();
}
}  // namespace

void EmpezarSecuenciaConexion() { conexEnSecuencia = true; }

void TerminarSecuenciaConexion(bool conectado)
{
    // When `conectado` is false the list is kept, and its callbacks wait for a sequence that ends
    // connected.
    conexEnSecuencia = false;
    // What waited reads after the window has taken the connection's result.
    if (conectado && !conexEsperas().empty() && qApp)
        QTimer::singleShot(0, qApp, [] { ccAtenderEsperas(); });
}

bool SecuenciaConexionEnCurso() { return conexEnSecuencia; }

QSqlDatabase ConexionVentana(const QString& nombre)
{
    if (nombre == kConexionPrincipal)
        return ccPrincipalAbierta() ? QSqlDatabase::database(kConexionPrincipal, false) : QSqlDatabase();
    // Other connections ignore the flag and may come back closed, so a valid result does not mean
    // an open one.
    return QSqlDatabase::contains(nombre) ? QSqlDatabase::database(nombre, false) : QSqlDatabase();
}

QSqlDatabase ConexionVentana() { return ConexionVentana(kConexionPrincipal); }

QSqlDatabase ConexionVentanaParaAccion()
{
    QSqlDatabase db = ConexionVentana();
    if (!db.isValid())
        MostrarMensaje(TextoSinConexion(), 1, 0);
    return db;
}

void CuandoHayaConexion(QObject* contexto, std::function<void()> f)
{
    if (ccPrincipalAbierta()) {
        f();
        return;
    }
    // A window that asked again waits once.
    for (ccEspera& e : conexEsperas()) {
        // The newer callback replaces the older one and keeps its place in the queue.
        if (e.contexto == contexto) {
            e.f = std::move(f);
            return;
        }
    }
    conexEsperas().push_back({contexto, std::move(f)});
}

QString TextoEsperaConexion() { return QStringLiteral("Esperando la conexión con la base de datos ..."); }

}  // namespace central
