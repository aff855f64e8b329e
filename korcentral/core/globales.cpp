/*
 * Defines the process-wide values in their starting state: both flags that gate the threads begin
 * false, and texts without an initializer begin empty.
 */
#include "korcentral/core/globales.h"

#include "shared/estado.h"

namespace central {

TKorvanel instalacion;
bool modo_supervisor = false;
bool modo_debug = false;
int segundos_retardo = 0;
bool ruta_de_fuente = false;
QString formato_fecha = QStringLiteral("dd/MM/yy");
QString formato_hora = QStringLiteral("HH:mm");
QString formato_hora_larga = QStringLiteral("HH:mm:ss");
QString cadena_conexion;
std::atomic<bool> enlace_datos{false};
std::atomic<bool> cerrando_programa{false};

}  // namespace central
