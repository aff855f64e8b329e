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
