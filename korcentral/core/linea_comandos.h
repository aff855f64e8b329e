#pragma once
// KorCentral's edition, mode and database from its executable name and its
// command line, and the window class that follows from them.
#include <QString>
#include <QStringList>

namespace central {

// Window classes of the main window: one per edition and mode, so that a
// normal and a supervisor KorCentral of one edition can run side by side.
inline const QString kClaseBrenvia = QStringLiteral("KOR-BRENFB");
inline const QString kClaseBrenviaSup = QStringLiteral("KOR-BRENFBSUP");
inline const QString kClaseOltamar = QStringLiteral("KOR-OLTFB");
inline const QString kClaseOltamarSup = QStringLiteral("KOR-OLTFBSUP");

// "KORMANT" or "KORSEC" for the edition names the program is installed
// under (oltamarcentral, oltamar, brenviacentral, brenvia, with or without
// ".exe", any case); empty for any other name.
QString EdicionDeEjecutable(const QString& nombreEjecutable);

// Reads the switches into modo_supervisor, modo_debug, segundos_retardo and
// instalacion.rutadatos. A switch counts only at the start of an argument
// (any case): "SUPERVISOR" or "/S" and "DEBUG" or "/D" as whole arguments,
// "WAIT=" or "/W=" and "PATH=" or "/P=" followed by their value. Values keep
// their case; later arguments override earlier ones; others are ignored.
void LeerLineaComandos(const QStringList& argumentos);

// Decides the edition from rutadatos (a bare data-source name or a file
// named after it) and sets tipodatos and the application title.
void ResolverEdicion();

// The window class of an edition and mode.
QString ClaseVentana(const QString& tipodatos, bool supervisor);

}  // namespace central
