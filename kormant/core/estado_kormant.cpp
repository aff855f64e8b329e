/*
 * Holds the process-wide values and sets two of them from the command line, ignoring case and
 * unknown arguments.
 */
#include "kormant/core/estado_kormant.h"

bool modo_captura = false;
bool mostrar_exportacion_servicios = false;
int perfil_acceso = 0;
bool primera_activacion = false;
QString ruta_fbclient;
QString ruta_driver_odbc;

// Switches are only turned on here, never off.
void LeerLineaComandos(const QStringList& argumentos)
{
    for (const QString& a : argumentos) {
        const QString m = a.toUpper();
        if (m == QLatin1String("CAPTURAR"))
            modo_captura = true;
        else if (m == QLatin1String("ZUMEA"))
            mostrar_exportacion_servicios = true;
    }
}
