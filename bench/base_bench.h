// The database every benchmark runs on: its own copy of the template
// database, opened as the main connection with the build's Firebird settings.
#pragma once

#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"

#include <QString>

#include <cstdio>

// Copies the template into `carpeta` and opens it: the database's path, or
// an empty text (the reason on stderr) when it cannot be opened.
inline QString AbrirBaseBench(const QString& carpeta)
{
    dir_fabricante = prueba::CarpetaBuild() + QStringLiteral("/Korvanel/");
    PrepararMotorFirebird(dir_fabricante);
    const QString ruta = carpeta + QStringLiteral("/bench.fdb");
    prueba::CopiarBaseDatos(ruta);
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, ruta, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    return ruta;
}
