#pragma once
// The window thread's access to "DATA" while connection sequences come and
// go: every window of the program (the terminals' dialogs too) asks here, so
// that all of them see the connection go and come back at the same moment.
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QObject;

namespace central {

// While a connection sequence makes "DATA" anew off the window thread, the
// window thread neither holds it nor asks Qt for it: the windows that read
// say so and wait. Window thread, all of them. The sequence's start marks
// it; its end (`conectado`: "DATA" came back open) runs what waited, after
// the caller has returned.
void EmpezarSecuenciaConexion();
void TerminarSecuenciaConexion(bool conectado);
bool SecuenciaConexionEnCurso();
// The connection `nombre` for a window to use now, or an invalid one while a
// sequence has "DATA" or when "DATA" is not open (nothing is asked of Qt
// then, so nothing warns). A window asks for it at each use and keeps no
// copy: a copy kept would be the same driver, which the next sequence takes
// to another thread.
QSqlDatabase ConexionVentana(const QString& nombre);
QSqlDatabase ConexionVentana();
// For an operator's action on the database: the window's connection, or,
// when there is none now, an invalid one once the operator has been told
// so (TextoSinConexion): the action is not done, and may be asked again.
QSqlDatabase ConexionVentanaParaAccion();
// Runs `f` once "DATA" is open on the window thread again (at once when it
// is), as long as `contexto` lives.
void CuandoHayaConexion(QObject* contexto, std::function<void()> f);
// What a window says while it waits for the database.
QString TextoEsperaConexion();

}  // namespace central
