#pragma once
// Qt's own texts (the standard buttons of message boxes, context menus of
// edit boxes, file dialogs) in the program's language, from the translation
// catalogs installed with Qt.
#include <QString>

// Installs Qt's catalog of the language of the locale id (Windows LCID) in
// place of the one installed before. English, an unknown id or a language
// without a catalog leave Qt's own English texts; false then. Does nothing
// without a QCoreApplication.
bool CargarTraduccionesQt(unsigned lcid);
// Folder of Qt's translation catalogs.
QString CarpetaTraduccionesQt();
