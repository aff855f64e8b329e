#pragma once
// The search of the touch interface on the computer's serial ports, and the
// audit logs of changes to clients and guards.
#include <QDateTime>
#include <QString>

// Where the main window keeps the last port on which the interface answered
// in the program's ini file.
inline const QString kSeccionVentanaPrincipal = QStringLiteral("FormMain");
inline const QString kClaveUltimoPuerto = QStringLiteral("ultimo_puerto_Caption");

// Finds the COM port on which the touch interface answers: sets
// instalacion.PortNum and instalacion.puerto, the last port that answered
// (ultimo_puerto of the main window), the chosen port of the settings and
// panel 0 of the main window's status bar.
void BuscarInterfaz();
// Sends the search's first round ahead (from the computer's settings in the
// ini file, and the last port as the main window shows it or, before there is
// one, as the window will read it), so that the wait for the answers goes by
// while the program connects to its database; BuscarInterfaz then takes the
// answers. The ports are listed, opened and sent to on a thread of its own;
// the 1-Wire sessions are not touched elsewhere until it is done, which
// BuscarInterfaz and the two calls below wait for.
void AdelantarBusquedaInterfaz();
// Until the round sent ahead is out (its ports held).
void EsperarBusquedaInterfazAdelantada();
// Lets the round sent ahead go, its ports free, when the search will not run.
void DescartarBusquedaInterfazAdelantada();

// The last port on which the interface answered, as the main window keeps it
// (its hidden label ultimo_puerto); kept here when there is no main window.
QString UltimoPuertoInterfaz();
void PonerUltimoPuertoInterfaz(const QString& texto);

// Texts of the interface check.
QString TextoBusquedaInterfazDeshabilitada();
QString TextoSinComunicacionInterfaz();   // with the connection advice

// One line appended to "regcli.log" / "regoper.log" beside the executable.
void GuardarRegistroCliente(const QString& cadena);
void GuardarRegistroOperario(const QString& cadena);
// The line written for an entry at a given moment.
QString LineaRegistroAuditoria(const QString& cadena, const QDateTime& momento);
