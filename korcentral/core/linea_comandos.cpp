/*
 * Turns the switches, the database path and the executable's name into the program's mode and
 * edition. LeerLineaComandos fills the globals; ResolverEdicion reads instalacion.rutadatos, so it
 * has to run after it for a path switch to count. The other two only compute a result.
 */
#include "korcentral/core/linea_comandos.h"

#include "korcentral/core/globales.h"
#include "shared/ediciones.h"
#include "shared/estado.h"

#include <vector>

namespace central {

QString EdicionDeEjecutable(const QString& nombreEjecutable)
{
    static const std::vector<NombresEdicion> tabla{
        {kKormant, {QStringLiteral("oltamarcentral"), QStringLiteral("oltamar")}},
        {kKorsec, {QStringLiteral("brenviacentral"), QStringLiteral("brenvia")}},
    };
    return EdicionDeNombreEjecutable(nombreEjecutable, tabla);
}

void LeerLineaComandos(const QStringList& argumentos)
{
    for (const QString& original : argumentos) {
        const QString a = original.trimmed();
        const QString m = a.toUpper();
        QString valor;
        if (m == QLatin1String("SUPERVISOR") || m == QLatin1String("/S")) {
            modo_supervisor = true;
        } else if (m == QLatin1String("DEBUG") || m == QLatin1String("/D")) {
            modo_debug = true;
        } else if (ValorSwitch(a, QStringLiteral("WAIT="), valor) || ValorSwitch(a, QStringLiteral("/W="), valor)) {
            bool ok = false;
            const int s = valor.trimmed().toInt(&ok);
            // Text that is no whole number counts as 0, so a later "WAIT=abc" cancels an earlier
            // "WAIT=5".
            segundos_retardo = ok ? s : 0;
        } else if (ValorSwitch(a, QStringLiteral("PATH="), valor) || ValorSwitch(a, QStringLiteral("/P="), valor)) {
            valor.remove(QLatin1Char('"'));
            valor = valor.trimmed();
            // A path of only quotes or blanks leaves the earlier one in place.
            if (!valor.isEmpty())
                instalacion.rutadatos = valor;
        }
    }
}

void ResolverEdicion()
{
    EdicionDeRuta(instalacion.rutadatos, instalacion.tipodatos, titulo_aplicacion);
}

QString ClaseVentana(const QString& tipodatos, bool supervisor)
{
    if (tipodatos == kKorsec)
        return supervisor ? kClaseBrenviaSup : kClaseBrenvia;
    // Whatever is not KORSEC lands here, an undecided empty edition included.
    return supervisor ? kClaseOltamarSup : kClaseOltamar;
}

}  // namespace central
