/*
 * Settles which of two editions is running, from an executable name or a database path, and
 * derives its title and ini path. Nothing is kept here between calls, but RutaIniEdicion reads
 * dir_aplicacion and dir_fabricante, so both must be set first.
 */
#include "shared/ediciones.h"

#include "shared/estado.h"

#include <QFileInfo>
#include <QtGlobal>

QString EdicionDeNombreEjecutable(const QString& nombreEjecutable, const std::vector<NombresEdicion>& tabla)
{
    QString n = QFileInfo(nombreEjecutable).fileName().toLower();
    // The name is already lower case, so "KORSEC.EXE" becomes "korsec"; the lookup below is
    // case-sensitive.
    if (n.endsWith(QLatin1String(".exe")))
        n.chop(4);
    for (const NombresEdicion& e : tabla)
        if (e.ejecutables.contains(n))
            return e.tipodatos;
    return {};
}

bool ValorSwitch(const QString& argumento, const QString& prefijo, QString& valor)
{
    if (!argumento.startsWith(prefijo, Qt::CaseInsensitive))
        return false;
    // An argument equal to the prefix still counts, with an empty valor.
    valor = argumento.mid(prefijo.size());
    return true;
}

QString TituloEdicion(const QString& tipodatos)
{
    if (tipodatos == kEdicionKorsec)
        return QStringLiteral("Brenvia");
    if (tipodatos == kEdicionKormant)
        return QStringLiteral("Oltamar");
    return {};
}

bool EdicionDeRuta(QString& rutadatos, QString& tipodatos, QString& titulo)
{
    // A path written for another system (C:\Datos\korsec.fbd) names its file too.
    const QString fichero = rutadatos.mid(qMax(rutadatos.lastIndexOf(QLatin1Char('/')), rutadatos.lastIndexOf(QLatin1Char('\\'))) + 1);
    // With no separator both searches give -1, so fichero starts at 0 and is the whole text.
    for (const QString& e : {kEdicionKorsec, kEdicionKormant}) {
        const bool nombre = rutadatos.compare(e, Qt::CaseInsensitive) == 0;
        if (nombre || fichero.compare(e + QStringLiteral(".fbd"), Qt::CaseInsensitive) == 0) {
            tipodatos = e;
            titulo = TituloEdicion(e);
            if (nombre)
                rutadatos.clear();
            return true;
        }
    }
    return false;
}

QString RutaIniEdicion(const QString& tipodatos)
{
    // Any other kind, even an empty one, takes the kormant names.
    const bool korsec = tipodatos == kEdicionKorsec;
    // Joined without a separator: the folder must end in one.
    const QString propia = dir_aplicacion + (korsec ? QStringLiteral("korsec.ini") : QStringLiteral("kormant.ini"));
    if (QFileInfo::exists(propia))
        return propia;
    return dir_fabricante + (korsec ? QStringLiteral("Quellix/korsec.ini") : QStringLiteral("Dornath/kormant.ini"));
}
