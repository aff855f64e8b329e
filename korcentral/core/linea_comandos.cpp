#include "korcentral/core/linea_comandos.h"

#include "korcentral/core/globales.h"
#include "shared/estado.h"

#include <QFileInfo>

namespace central {

QString EdicionDeEjecutable(const QString& nombreEjecutable)
{
    QString n = QFileInfo(nombreEjecutable).fileName().toLower();
    if (n.endsWith(QLatin1String(".exe")))
        n.chop(4);
    if (n == QLatin1String("oltamarcentral") || n == QLatin1String("oltamar"))
        return kKormant;
    if (n == QLatin1String("brenviacentral") || n == QLatin1String("brenvia"))
        return kKorsec;
    return {};
}

namespace {
// The value after a switch prefix, when the argument starts with it.
bool lcValor(const QString& arg, const QString& prefijo, QString& valor)
{
    if (!arg.startsWith(prefijo, Qt::CaseInsensitive))
        return false;
    valor = arg.mid(prefijo.size());
    return true;
}
}  // namespace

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
        } else if (lcValor(a, QStringLiteral("WAIT="), valor) || lcValor(a, QStringLiteral("/W="), valor)) {
            bool ok = false;
            const int s = valor.trimmed().toInt(&ok);
            segundos_retardo = ok ? s : 0;
        } else if (lcValor(a, QStringLiteral("PATH="), valor) || lcValor(a, QStringLiteral("/P="), valor)) {
            valor.remove(QLatin1Char('"'));
            valor = valor.trimmed();
            if (!valor.isEmpty())
                instalacion.rutadatos = valor;
        }
    }
}

void ResolverEdicion()
{
    const QString r = instalacion.rutadatos;
    const QString fichero = QFileInfo(r).fileName();
    if (r.compare(kKorsec, Qt::CaseInsensitive) == 0 || fichero.compare(QLatin1String("korsec.fbd"), Qt::CaseInsensitive) == 0) {
        instalacion.tipodatos = kKorsec;
        titulo_aplicacion = QStringLiteral("Brenvia");
        if (r.compare(kKorsec, Qt::CaseInsensitive) == 0)
            instalacion.rutadatos.clear();
    } else if (r.compare(kKormant, Qt::CaseInsensitive) == 0
               || fichero.compare(QLatin1String("kormant.fbd"), Qt::CaseInsensitive) == 0) {
        instalacion.tipodatos = kKormant;
        titulo_aplicacion = QStringLiteral("Oltamar");
        if (r.compare(kKormant, Qt::CaseInsensitive) == 0)
            instalacion.rutadatos.clear();
    }
}

QString ClaseVentana(const QString& tipodatos, bool supervisor)
{
    if (tipodatos == kKorsec)
        return supervisor ? kClaseBrenviaSup : kClaseBrenvia;
    return supervisor ? kClaseOltamarSup : kClaseOltamar;
}

}  // namespace central
