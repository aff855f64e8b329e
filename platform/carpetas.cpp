#include "platform/carpetas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ConBarra(const QString& carpeta)
{
    if (carpeta.isEmpty() || carpeta.endsWith(QLatin1Char('/')))
        return carpeta;
    return carpeta + QLatin1Char('/');
}

QString RutaEjecutable()
{
    QString r = QCoreApplication::applicationFilePath();
    if (r.isEmpty())
        r = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return r;
}

QString CarpetaEjecutable()
{
    QString r = QCoreApplication::applicationDirPath();
    if (r.isEmpty())
        r = QFileInfo(RutaEjecutable()).absolutePath();
    return ConBarra(r);
}

QString NombreEjecutable()
{
    // The name as started (a link such as "brenvia" keeps its own name).
    const QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        return QFileInfo(args.first()).fileName();
    return QFileInfo(RutaEjecutable()).fileName();
}

QString CarpetaProgramas()
{
    const QString d = qEnvironmentVariable("KORVANEL_PROGRAMAS");
    if (!d.isEmpty())
        return ConBarra(QDir(d).absolutePath());
    return ConBarra(QDir::cleanPath(CarpetaEjecutable() + QStringLiteral("..")));
}

QString CarpetaFabricante() { return CarpetaProgramas() + QStringLiteral("Korvanel/"); }
QString CarpetaSistema() { return QStringLiteral("/usr/lib/"); }
QString CarpetaWindows() { return QStringLiteral("/etc/"); }
