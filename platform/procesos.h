#pragma once
// Launching programs: arguments as a list, never through a shell.
#include <QString>
#include <QStringList>

// Starts a program detached; false when it could not start.
bool LanzarPrograma(const QString& programa, const QStringList& argumentos, const QString& carpeta = {});
// The same, telling why it could not start: 0 when it started, otherwise the
// system's error number (ENOENT, EACCES …) with its text in *texto.
int IniciarPrograma(const QString& programa, const QStringList& argumentos, QString* texto = nullptr);
// Runs a program and waits for it; returns its exit code (-1 when it could
// not start or ran past the time limit) and its standard output.
int EjecutarPrograma(const QString& programa, const QStringList& argumentos, QString* salida = nullptr,
                     int milisegundos = 30000);
