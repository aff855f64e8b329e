#include "shared/emails.h"

#include <QStringList>

bool EmailsValidos(const QString& lista)
{
    if (lista.isEmpty())
        return true;
    QString l = lista;
    l.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString& e : l.split(QLatin1Char(','))) {
        // The "@" is looked for in the trimmed entry, the dots and the
        // length are measured on the entry as written.
        const QString recortada = e.trimmed();
        const int arroba = recortada.indexOf(QLatin1Char('@')) + 1;   // 1-based, 0 = none
        const int ultimoPunto = e.lastIndexOf(QLatin1Char('.')) + 1;
        const int largo = e.size();
        if (arroba > 0 && recortada.indexOf(QLatin1Char('@'), arroba) >= 0)
            return false;
        if (arroba <= 1 || ultimoPunto < 2 || arroba == largo || ultimoPunto == largo || ultimoPunto < arroba)
            return false;
    }
    return true;
}
