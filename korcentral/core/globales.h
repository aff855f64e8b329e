#pragma once
// Process-wide values of KorCentral. The shared foundation keeps its own
// installation record (shared/estado.h); KorCentral's has the edition and the
// names of the computer and user that control the installation, so it lives
// in this program's namespace.
#include <QString>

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

// Settings that the helpers read from the settings store. The configuration
// form (a later part of the program) edits them; until then they hold the
// form's defaults.
struct AjustesCentral {
    int hora_local = 12;               // index of "GMT -12" … "GMT +11"; offset = index - 12
    bool cambiar_utc = true;           // summer and winter time changes are followed
    bool exhaustivo = false;           // event level: exhaustive
    bool borrar_eventos = false;       // purge old events
    int dias_borrar_eventos = 365;     // 90 .. 2000
    QString puertos_no = QStringLiteral("COM1, COM2");
    bool sincro_pc = false;            // compare the PC clock with a time server
    QString servidor_sincro;
    bool control_datos = false;        // watch the data link
    bool debug = false;                // serial debug log of the terminals
    int desfase_maximo_reloj = 30;     // seconds of clock offset that are written to the event log
};
extern AjustesCentral ajustes_central;

// Copies the settings that the shared routines read (summer time, offset).
void AplicarAjustesCompartidos();

}  // namespace central
