/*
 * Turns free text into a file name and finds one not yet taken on disk; neither function creates
 * the file.
 */
#include "korcentral/core/nombres_fichero.h"

#include <QFile>

namespace central {

QString LimpiarNombreFichero(const QString& texto)
{
    QString r = texto;
    for (const char c : {'/', '\\', ':', '*', '?', '<', '>', '|'})
        r.replace(QLatin1Char(c), QLatin1Char('_'));
    r.remove(QLatin1Char('\''));
    r.remove(QLatin1Char('"'));
    // One pass can leave a pair behind: "a....b" becomes "a..b", then "a.b", and ends as "a_b".
    while (r.contains(QLatin1String("..")))
        r.replace(QLatin1String(".."), QLatin1String("."));
    r.replace(QLatin1Char('.'), QLatin1Char('_'));
    return r;
}

QString NombreFicheroLibre(const QString& base, const QString& extension)
{
    QString nombre = base + extension;
    for (int n = 2; QFile::exists(nombre); ++n)
        nombre = base + QStringLiteral("(%1)").arg(n) + extension;
    return nombre;
}

}  // namespace central
