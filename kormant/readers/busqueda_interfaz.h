#pragma once
// The search of the touch interface on the computer's serial ports, and the
// audit logs of changes to clients and guards.
#include <QDateTime>
#include <QString>

// Finds the COM port on which the touch interface answers: sets
// instalacion.PortNum and instalacion.puerto, the last port that answered
// (ultimo_puerto of the main window), the chosen port of the settings and
// panel 0 of the main window's status bar.
void BuscarInterfaz();
// Sends the search's first round ahead (from the computer's settings in the
// ini file), so that the wait for the answers goes by while the program
// connects to its database; BuscarInterfaz then takes the answers.
void AdelantarBusquedaInterfaz();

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
