/*
 * Defines the process-wide values and fills the folder and name ones from the platform in one
 * start-up call; until that has run, they are empty.
 */
#include "shared/estado.h"

#include "platform/carpetas.h"
#include "platform/nombres_sistema.h"

#include <QDir>

TKorvanel instalacion;
QString titulo_aplicacion = QStringLiteral("Korvanel");
QString version_programa;
QString idioma = QStringLiteral("esp");
QString dir_aplicacion;
QString dir_temp;
QString dir_export;
QString dir_sistema;
QString dir_windows;
QString dir_programas;
QString dir_fabricante;
QString usuario_windows;
QString equipo;
QString dominio_windows;
QString servidor_logon;
AjustesCompartidos ajustes;

void PrepararCarpetasYNombres()
{
    dir_aplicacion = CarpetaEjecutable();
    // Joined without a separator: dir_aplicacion has to end in "/" already.
    dir_temp = dir_aplicacion + QStringLiteral("Temp/");
    dir_export = dir_aplicacion + QStringLiteral("Export/");
    QDir().mkpath(dir_temp);
    QDir().mkpath(dir_export);
    dir_sistema = CarpetaSistema();
    dir_windows = CarpetaWindows();
    dir_programas = CarpetaProgramas();
    dir_fabricante = CarpetaFabricante();
    // From here on, relative paths resolve against the executable's folder, whatever directory the
    // program was started from.
    QDir::setCurrent(dir_aplicacion);
    usuario_windows = UsuarioSistema().toUpper();
    equipo = NombreEquipo().toUpper();
    dominio_windows = DominioSistema();
    servidor_logon = ServidorLogon();
}
