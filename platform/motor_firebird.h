#pragma once
// Firebird's embedded engine lets one process open a database file unless it
// runs in SuperClassic mode with one lock folder shared by every process. Each
// program calls this first thing, before the client library is used: when the
// environment does not already say otherwise, it points FIREBIRD at a folder
// of the installation holding a firebird.conf with "ServerMode = SuperClassic"
// and a real copy of the character-set library, and FIREBIRD_LOCK at its
// lock folder. A server path (host:path) is not affected. It also sets the
// watcher of the engine's shared locks (platform/bloqueos_motor.h).
#include <QByteArray>
#include <QString>

// Prepares the folder (creating it when missing) and sets the variables that
// are not set yet. Returns the folder used, or an empty text on failure.
QString PrepararMotorFirebird(const QString& carpetaInstalacion);
// The firebird.conf the programs write: SuperClassic, and a page cache fit
// for storing captures (DefaultDbCachePages).
QByteArray ConfiguracionMotorFirebird();
// Writes it into `fichero` unless it already holds exactly that; false when
// there is no such file and it cannot be written.
bool EscribirConfiguracionMotor(const QString& fichero);
// Folder of the installed Firebird engine (holds intl/, plugins/ …).
QString CarpetaMotorFirebird();
