#pragma once
// KorCentral's program block: edition, mode and database from the executable
// name and the command line, single instance per edition and mode, folders,
// language, splash with the start delay, formats and the main window.
// Nothing here touches the database: the master timer's first ticks do.
#include <QStringList>

namespace central {

// Steps 1 to 8 of the start: returns false when this start must end now
// (no database named, or a running copy of the same edition and mode was
// brought to the front); `codigo` receives the exit code for that case.
bool PrepararArranque(const QStringList& argumentos, int& codigo);

// The whole start and the message loop; returns the exit code.
int BloquePrincipal();

}  // namespace central
