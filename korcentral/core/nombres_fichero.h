#pragma once
// Names of the files the program writes (reports, forwards): a text made fit
// for a file name, and the first free name in a folder. Any thread.
#include <QString>

namespace central {

// A text usable in a file name: "/", "\", ":", "*", "?", "<", ">" and "|"
// become "_", quotes are dropped, and dots become "_" (so no ".." survives).
QString LimpiarNombreFichero(const QString& texto);

// `base` + `extension` when no such file exists; otherwise the first of
// base + "(2)" + extension, base + "(3)" + extension … that is free.
QString NombreFicheroLibre(const QString& base, const QString& extension);

}  // namespace central
