#pragma once
// The editions the control and management programs run in, and what both
// read from their command line: which edition an executable name stands for,
// the switch rule, the edition from a database path, and the edition's
// installation ini. Each program passes its own table of names.
#include <QString>
#include <QStringList>

#include <vector>

// Data-source names of the editions (also their database kinds).
inline const QString kEdicionKorsec = QStringLiteral("KORSEC");     // Brenvia
inline const QString kEdicionKormant = QStringLiteral("KORMANT");   // Oltamar

// The executable names (without ".exe", lower case) one edition is installed under.
struct NombresEdicion {
    QString tipodatos;
    QStringList ejecutables;
};

// The edition of an executable name (folder, ".exe" and case ignored) in the
// program's table; empty for any other name.
QString EdicionDeNombreEjecutable(const QString& nombreEjecutable, const std::vector<NombresEdicion>& tabla);

// A switch counts only at the start of an argument, in any case; `valor`
// receives the rest of the argument as it was written.
bool ValorSwitch(const QString& argumento, const QString& prefijo, QString& valor);

// The display name of an edition ("Brenvia", "Oltamar"; empty otherwise).
QString TituloEdicion(const QString& tipodatos);

// Settles the edition from a database path: the bare data-source name (the
// path is then cleared: the data source gives it) or a file named after it
// ("korsec.fbd", "kormant.fbd"), any case. Sets tipodatos and the title and
// answers true; leaves all three as they were otherwise.
bool EdicionDeRuta(QString& rutadatos, QString& tipodatos, QString& titulo);

// The edition's installation ini: "korsec.ini" or "kormant.ini" beside the
// program when it is there, else in the edition's folder under the maker's.
QString RutaIniEdicion(const QString& tipodatos);
