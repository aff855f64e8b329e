/*
 * Builds the folder paths of the installation and finds entries on disk whatever their case.
 * ConBarra gives each folder its final slash, so callers join names by plain concatenation. The
 * program folder comes from the environment or from the executable's own place, and the maker's
 * folder is derived from it. Nothing is cached: each call works its path out again.
 */
#include "platform/carpetas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ConBarra(const QString& carpeta)
{
    // An empty path stays empty, since adding a slash would turn it into the root folder.
    if (carpeta.isEmpty() || carpeta.endsWith(QLatin1Char('/')))
        return carpeta;
    return carpeta + QLatin1Char('/');
}

QString RutaSinDistinguirMayusculas(const QString& base, const QString& relativa)
{
    QString ruta = ConBarra(base);
    const QStringList partes = relativa.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < partes.size(); ++i) {
        QString nombre = partes.at(i);
        // With "Help/esp/" and only "help/ESP" on disk, the first pass takes "help" and the second
        // looks inside it and takes "ESP". The folder is listed only when the exact name is
        // absent.
        if (nombre != QLatin1String(".") && nombre != QLatin1String("..") && !QFileInfo::exists(ruta + nombre)) {
            const QStringList entradas =
                QDir(ruta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& e : entradas)
                if (e.compare(nombre, Qt::CaseInsensitive) == 0) {
                    nombre = e;
                    break;
                }
        }
        ruta += nombre;
        if (i + 1 < partes.size())
            ruta += QLatin1Char('/');
    }
    if (relativa.endsWith(QLatin1Char('/')) && !partes.isEmpty())
        ruta += QLatin1Char('/');
    return ruta;
}

QString RutaEjecutable()
{
    QString r = QCoreApplication::applicationFilePath();
    // Qt gives an empty path while no application object exists; the kernel's link serves then.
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
    // From "/opt/x/bin/" the path "/opt/x/bin/.." is cleaned to "/opt/x", and ConBarra puts the
    // slash back.
    return ConBarra(QDir::cleanPath(CarpetaEjecutable() + QStringLiteral("..")));
}

QString CarpetaFabricante() { return CarpetaProgramas() + QStringLiteral("Korvanel/"); }
QString CarpetaSistema() { return QStringLiteral("/usr/lib/"); }
QString CarpetaWindows() { return QStringLiteral("/etc/"); }
