#pragma once
// Process-wide values of KorCentral. The shared foundation keeps its own
// installation record (shared/estado.h); KorCentral's has the edition and the
// names of the computer and user that control the installation, so it lives
// in this program's namespace.
#include <QString>

#include <atomic>

namespace central {

// Editions: the database kind that the program controls.
inline const QString kKorsec = QStringLiteral("KORSEC");     // Brenvia
inline const QString kKormant = QStringLiteral("KORMANT");   // Oltamar

struct TKorvanel {
    QString rutadatos;       // database path; empty while the data source is to give it
    QString tipodatos;       // "KORSEC", "KORMANT", or empty while undecided
    QString nserie;          // installation serial, read after connecting
    QString NombrePC;        // computer name, upper case
    QString NombreUsuario;   // user name, upper case
};
extern TKorvanel instalacion;

extern bool modo_supervisor;
extern bool modo_debug;
extern int segundos_retardo;
extern bool ruta_de_fuente;        // rutadatos came from the data source (not from /P=)
extern QString formato_fecha;      // "dd/MM/yy"
extern QString formato_hora;       // "HH:mm"
extern QString formato_hora_larga; // "HH:mm:ss"

// The database every connection of the program opens: set by the first
// connect and kept for the whole run, so that worker threads and reconnects
// use the same database even if rutadatos changes meanwhile.
extern QString cadena_conexion;

// Program-wide flags that gate the worker threads; the window thread writes
// them, every thread reads them. `enlace_datos`: the main connection is up
// (the data-link test passed); `cerrando_programa`: the operator confirmed
// closing, so no thread starts another cycle.
extern std::atomic<bool> enlace_datos;
extern std::atomic<bool> cerrando_programa;

// The settings store (ajustes_central, Ajustes()) is korcentral/core/ajustes_central.h.

}  // namespace central
