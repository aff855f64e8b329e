#include "platform/motor_firebird.h"

#include "platform/bloqueos_motor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <cstdio>

#include <unistd.h>

QString CarpetaMotorFirebird()
{
    for (const char* d : {"/usr/lib/x86_64-linux-gnu/firebird/3.0", "/usr/lib/aarch64-linux-gnu/firebird/3.0",
                          "/usr/lib/firebird/3.0", "/opt/firebird"})
        if (QFileInfo::exists(QString::fromLatin1(d) + QStringLiteral("/intl")))
            return QString::fromLatin1(d);
    return {};
}

QByteArray ConfiguracionMotorFirebird()
{
    return QByteArrayLiteral(
        "# Written by the programs of the installation, which rewrite it when it differs.\n"
        "# Several programs open the same database file.\n"
        "ServerMode = SuperClassic\n"
        "# Page cache of each attachment, in pages (SuperClassic keeps one per attachment;\n"
        "# 2048 pages of 8 KB are 16 MB). The engine's default of 256 pages is too small\n"
        "# for a capture that writes thousands of readings with their indexes.\n"
        "DefaultDbCachePages = 2048\n");
}

bool EscribirConfiguracionMotor(const QString& fichero)
{
    const QByteArray contenido = ConfiguracionMotorFirebird();
    {
        QFile f(fichero);
        if (f.open(QIODevice::ReadOnly) && f.readAll() == contenido)
            return true;
    }
    // Written aside and renamed: a program starting at the same time reads
    // the old file or the new one, never half of one.
    const QString tmp = fichero + QStringLiteral(".%1").arg(static_cast<qint64>(::getpid()));
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly) || f.write(contenido) != contenido.size()) {
        f.remove();
        return QFileInfo::exists(fichero);
    }
    f.close();
    // rename(2) replaces the old file in one step (QFile::rename would not).
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(fichero).constData()) != 0) {
        QFile::remove(tmp);
        return QFileInfo::exists(fichero);
    }
    return true;
}

QString PrepararMotorFirebird(const QString& carpetaInstalacion)
{
    // Whatever lock folder the engine ends up with, a lock left by a program
    // that died never stops this one for good.
    struct Vigilancia {
        ~Vigilancia() { VigilarBloqueosMotor(); }
    } vigilancia;
    const QString carpeta = QDir(carpetaInstalacion).absoluteFilePath(QStringLiteral("Firebird"));
    const bool fijarRaiz = qEnvironmentVariableIsEmpty("FIREBIRD");
    const bool fijarBloqueo = qEnvironmentVariableIsEmpty("FIREBIRD_LOCK");
    if (!fijarRaiz && !fijarBloqueo)
        return qEnvironmentVariable("FIREBIRD");
    QDir().mkpath(carpeta + QStringLiteral("/intl"));
    QDir().mkpath(carpeta + QStringLiteral("/lock"));
    if (fijarRaiz) {
        if (!EscribirConfiguracionMotor(carpeta + QStringLiteral("/firebird.conf")))
            return {};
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
