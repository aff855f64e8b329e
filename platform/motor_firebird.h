#pragma once
// Firebird's embedded engine lets one process open a database file unless it
// runs in SuperClassic mode with one lock folder shared by every process. Each
// program calls this first thing, before the client library is used: when the
// environment does not already say otherwise, it points FIREBIRD at a folder
// of the installation holding a firebird.conf with "ServerMode = SuperClassic"
// and a real copy of the character-set library, and FIREBIRD_LOCK at its
// lock folder. A server path (host:path) is not affected.
#include <QString>

// Prepares the folder (creating it when missing) and sets the variables that
// are not set yet. Returns the folder used, or an empty text on failure.
QString PrepararMotorFirebird(const QString& carpetaInstalacion);
// Folder of the installed Firebird engine (holds intl/, plugins/ …).
QString CarpetaMotorFirebird();
