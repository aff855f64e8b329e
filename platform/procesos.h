#pragma once
// Launching programs: arguments as a list, never through a shell.
//
// A program we start gets only its standard input, output and error (or the
// pipes its starter reads): the database client's sockets and the engine's
// files are not close-on-exec, and a child that inherited them would keep a
// dead starter's attachment, its transaction and its row locks alive on the
// server, and the engine's lock files held, for as long as the child runs.
// Every start goes through the functions below.
#include <QString>
#include <QStringList>

class QProcess;

// Starts a program detached; false when it could not start.
bool LanzarPrograma(const QString& programa, const QStringList& argumentos, const QString& carpeta = {});
// The same, telling why it could not start: 0 when it started, otherwise the
// system's error number (ENOENT, EACCES …) with its text in *texto. The
// program runs in carpeta when given; *pid receives its process number.
int IniciarPrograma(const QString& programa, const QStringList& argumentos, QString* texto = nullptr,
                    const QString& carpeta = {}, qint64* pid = nullptr);
// Runs a program and waits for it; returns its exit code (-1 when it could
// not start or ran past the time limit) and its standard output.
int EjecutarPrograma(const QString& programa, const QStringList& argumentos, QString* salida = nullptr,
                     int milisegundos = 30000);
// Any other QProcess of ours is prepared by this before it starts: the
// program it runs inherits no descriptor but its standard three.
void PrepararProcesoHijo(QProcess& proceso);
// Marks every descriptor from 3 up close-on-exec. Safe between fork and exec
// (no allocation, no lock). recorrer walks /proc/self/fd, the way taken when
// the kernel cannot mark a whole range at once.
void MarcarDescriptoresCierreAlEjecutar(bool recorrer = false) noexcept;
