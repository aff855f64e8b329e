#pragma once
// File and folder pickers of the export, import and configuration screens.
// Every one runs through the dialog service (platform/dialogos.h), so tests
// script them; a cancelled dialog leaves the result empty.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Filter entries: (description, patterns separated by ";"), first one selected.
using FiltroFicheros = QList<QPair<QString, QString>>;

// The entries as Qt name filters: "description (pattern pattern)". None
// gives "Todos los ficheros (*)".
QStringList FiltrosNombre(const FiltroFicheros& filtro);

// Open dialog: the file must exist. `fichero` is the chosen full name, empty
// when cancelled.
void DialogoAbrirFichero(QWidget* propietario, const QString& titulo, const QString& carpetaInicial, QString& fichero,
                         const FiltroFicheros& filtro = {});
// Save dialog: the name may be new (only its folder must exist); the default
// name is proposed; the initial folder is the given one, else the program's
// folder. No overwrite question: the callers ask their own.
void DialogoGuardarFichero(QWidget* propietario, const QString& titulo, const QString& carpetaInicial, QString& fichero,
                           const QString& nombrePorDefecto = {}, const FiltroFicheros& filtro = {});

// Filter entries of the picture picker for a comma-separated list of
// extensions ("jpg, bmp, gif" when empty; dots and asterisks ignored; "jpeg"
// counts as "jpg").
FiltroFicheros FiltroImagenes(const QString& extensiones);
// Where the picture picker starts when no folder is given and where it keeps
// the folder of the picture chosen last. The settings store registers both
// at start-up; unset, the picker starts in the program's folder.
extern std::function<QString()> LeerCarpetaImagenes;
extern std::function<void(const QString&)> GuardarCarpetaImagenes;
void SeleccionarImagen(QWidget* propietario, const QString& carpetaInicial, const QString& extensiones, QString& fichero);

// Folder browser owned by the active window, folders only; opens at the
// given folder when there is one. `carpeta` is empty when cancelled.
void SeleccionarCarpeta(const QString& titulo, const QString& carpetaInicial, QString& carpeta);
