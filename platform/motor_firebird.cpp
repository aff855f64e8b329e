#include "platform/motor_firebird.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <unistd.h>

QString CarpetaMotorFirebird()
{
    for (const char* d : {"/usr/lib/x86_64-linux-gnu/firebird/3.0", "/usr/lib/aarch64-linux-gnu/firebird/3.0",
                          "/usr/lib/firebird/3.0", "/opt/firebird"})
        if (QFileInfo::exists(QString::fromLatin1(d) + QStringLiteral("/intl")))
            return QString::fromLatin1(d);
    return {};
}

QString PrepararMotorFirebird(const QString& carpetaInstalacion)
{
    const QString carpeta = QDir(carpetaInstalacion).absoluteFilePath(QStringLiteral("Firebird"));
    const bool fijarRaiz = qEnvironmentVariableIsEmpty("FIREBIRD");
    const bool fijarBloqueo = qEnvironmentVariableIsEmpty("FIREBIRD_LOCK");
    if (!fijarRaiz && !fijarBloqueo)
        return qEnvironmentVariable("FIREBIRD");
    QDir().mkpath(carpeta + QStringLiteral("/intl"));
    QDir().mkpath(carpeta + QStringLiteral("/lock"));
    if (fijarRaiz) {
        const QString conf = carpeta + QStringLiteral("/firebird.conf");
        if (!QFileInfo::exists(conf)) {
            QFile f(conf);
            if (!f.open(QIODevice::WriteOnly))
                return {};
            f.write("# Several programs of the installation open the same database file.\n"
                    "ServerMode = SuperClassic\n");
        }
        // The engine refuses a linked intl library: it must be a real copy.
        const QString motor = CarpetaMotorFirebird();
        for (const char* nombre : {"libfbintl.so", "fbintl.conf"}) {
            const QString destino = carpeta + QStringLiteral("/intl/") + QString::fromLatin1(nombre);
            if (!QFileInfo::exists(destino) && !motor.isEmpty()) {
                const QString tmp = destino + QStringLiteral(".%1").arg(static_cast<qint64>(::getpid()));
                if (QFile::copy(motor + QStringLiteral("/intl/") + QString::fromLatin1(nombre), tmp))
                    if (!QFile::rename(tmp, destino))
                        QFile::remove(tmp);
            }
        }
        qputenv("FIREBIRD", QFile::encodeName(carpeta));
    }
    if (fijarBloqueo)
        qputenv("FIREBIRD_LOCK", QFile::encodeName(carpeta + QStringLiteral("/lock")));
    return carpeta;
}
