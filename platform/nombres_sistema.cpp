#include "platform/nombres_sistema.h"

#include <pwd.h>
#include <unistd.h>

#include <QtGlobal>

QString UsuarioSistema()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString NombreEquipo()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) == 0)
        return QString::fromLocal8Bit(buf);
    return {};
}

QString DominioSistema()
{
    char buf[256] = {};
    if (getdomainname(buf, sizeof buf - 1) == 0) {
        const QString d = QString::fromLocal8Bit(buf);
        if (d != QLatin1String("(none)"))
            return d;
    }
    return {};
}

QString ServidorLogon() { return {}; }
