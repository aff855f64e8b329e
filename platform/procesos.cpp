#include "platform/procesos.h"

#include <QProcess>

bool LanzarPrograma(const QString& programa, const QStringList& argumentos, const QString& carpeta)
{
    return QProcess::startDetached(programa, argumentos, carpeta);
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
