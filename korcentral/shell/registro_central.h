#pragma once
// The outlets of KorCentral's windows that other parts call through hooks
// (the report preview, the GSM detail window's report by e-mail), set once
// before the main window exists, and the typing of the hour fields the
// three programs share. The program and the tests that must see
// the program as it runs call the same function.
#include <QString>

namespace central {

// `rutaIni`: the program's own ini file (the preview keeps its place there).
void RegistrarVentanasCentral(const QString& rutaIni);

}  // namespace central
