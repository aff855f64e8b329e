/*
 * Asks the operating system who runs the program and on which machine and domain, giving plain
 * text, empty when unknown.
 */
#include "platform/nombres_sistema.h"

#include <pwd.h>
#include <unistd.h>

#include <QtGlobal>

QString UsuarioSistema()
{
    // The effective user counts; USER serves only when the account has no usable passwd entry.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString NombreEquipo()
{
    QString nombre = qEnvironmentVariable("KOR_NOMBRE_EQUIPO");
    if (nombre.isEmpty()) {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) == 0)
            nombre = QString::fromLocal8Bit(buf);
    }
    nombre = nombre.trimmed().section(QLatin1Char('.'), 0, 0);
    return nombre.left(kLongitudNombreEquipo);
}

QString DominioSistema()
{
    char buf[256] = {};
    if (getdomainname(buf, sizeof buf - 1) == 0) {
        const QString d = QString::fromLocal8Bit(buf);
        // Linux reports "(none)" when no domain is set.
        if (d != QLatin1String("(none)"))
            return d;
    }
    return {};
}

QString ServidorLogon() { return {}; }
