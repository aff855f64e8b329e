#include "platform/procesos.h"

#include <QProcess>

#include <cerrno>
#include <cstring>

bool LanzarPrograma(const QString& programa, const QStringList& argumentos, const QString& carpeta)
{
    return QProcess::startDetached(programa, argumentos, carpeta);
}

int IniciarPrograma(const QString& programa, const QStringList& argumentos, QString* texto)
{
    if (texto)
        texto->clear();
    QProcess p;
    p.setProgram(programa);
    p.setArguments(argumentos);
    if (p.startDetached())
        return 0;
    // QProcess tells the failure only as text ("execv: <the system's text>"):
    // the error number is the one whose text that is.
    const QString error = p.errorString();
    const QString motivo = error.mid(error.lastIndexOf(QStringLiteral(": ")) + 1).trimmed();
    for (int e = 1; e < 256; ++e)
        if (motivo == QString::fromLocal8Bit(std::strerror(e))) {
            if (texto)
                *texto = motivo;
            return e;
        }
    if (texto)
        *texto = error;
    return EIO;
}

int EjecutarPrograma(const QString& programa, const QStringList& argumentos, QString* salida, int milisegundos)
{
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForStarted(milisegundos))
        return -1;
    if (!p.waitForFinished(milisegundos)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (salida)
        *salida = QString::fromLocal8Bit(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
