#pragma once
// Process-wide state set by a program's start-up and read by the shared
// routines (capture sessions, summer time, messages).
#include <QString>

#include <array>

// The installation record.
struct TKorvanel {
    QString rutadatos;          // database path in use; empty while not connected
    QString nserie = QStringLiteral("*");  // installation serial, "*" when none
    QString puerto = QStringLiteral("?");  // port name of the touch interface
    int PortNum = 0;            // port number of the touch interface, 0 = none
    int utc = 0;                // UTC offset of the installation in hours
};

extern TKorvanel instalacion;

extern QString titulo_aplicacion;   // caption of every message box
extern QString version_programa;
extern QString idioma;              // "esp", "por", "eng" …
extern QString dir_aplicacion;      // folders end with "/"
extern QString dir_temp;
extern QString dir_export;
extern QString dir_sistema;
extern QString dir_windows;
extern QString dir_programas;
extern QString dir_fabricante;
extern QString usuario_windows;     // upper case
extern QString equipo;              // upper case
extern QString dominio_windows;
extern QString servidor_logon;

// Settings that shared routines read from the program's settings store.
struct AjustesCompartidos {
    bool formulario_config_existe = false;  // the settings store has been created
    bool cambiar_utc = false;               // summer-time changes are followed
    bool comprobar_excel = false;           // check for a spreadsheet program before an Excel export
    std::array<bool, 7> dias_laborables{true, true, true, true, true, false, false};   // Monday … Sunday
    int municipio_empresa = 0;              // the company's city code, 0 = none chosen
};
extern AjustesCompartidos ajustes;

// Fills the folder and name values from the platform (steps every program
// takes at start-up) and creates Temp/ and Export/ beside the executable.
void PrepararCarpetasYNombres();
