#pragma once
// Special folders of the installation. Every folder ends with "/".
//   programs: KORVANEL_PROGRAMAS, else the parent of the executable's folder
//             (an installation holds bin/ and Korvanel/ side by side);
//   maker:    programs + "Korvanel/" (data-check library, installation ini).
#include <QString>

QString CarpetaEjecutable();
QString NombreEjecutable();          // base name of the executable, without folder
QString RutaEjecutable();
QString CarpetaProgramas();
QString CarpetaFabricante();
QString CarpetaSistema();            // system libraries (shown by the system report)
QString CarpetaWindows();            // system settings (shown by the system report)
QString ConBarra(const QString& carpeta);

// `base` + `relativa` ("Help/esp/"), each part of `relativa` spelt as the
// entry already on disk when one differs from it only in case ("help/ESP/"),
// as Windows paths never depend on case: two programs that name one folder
// differently find the same folder. A part with no such entry keeps the
// spelling given (one entry when several differ only in case: the exact one,
// else the first in name order). A final "/" is kept.
QString RutaSinDistinguirMayusculas(const QString& base, const QString& relativa);
