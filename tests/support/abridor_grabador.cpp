/*
 * Stands in for the desktop opener in tests and lets them look at the programs they launch. The
 * opener notes each destination and answers from fields the test sets. The helpers write a shell
 * script that records its arguments, then read from its files and from /proc what it did. Such a
 * program runs on its own, so the readers that wait for it poll until the record is complete or a
 * deadline passes.
 */
#include "tests/support/abridor_grabador.h"
#include "tests/support/esperar.h"
#include <QCoreApplication>
#include <QThread>
#include <QFileInfo>
#include <QFile>
#include <QDir>
#include <QDeadlineTimer>

#include <algorithm>

bool AbridorGrabador::abrir(const QString& destino, AlAbrir alAbrir)
{
    abiertos << destino;
    if (!aceptar)
        return false;
    // The result is copied now, so changing it or calling limpiar before the queued turn does not
    // alter this answer. Without an application object alAbrir is not called.
    if (alAbrir && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [alAbrir, r = resultado] { alAbrir(r); }, Qt::QueuedConnection);
    return true;
}

QString AbridorGrabador::programaPara(const QString& tipoMime) { return programas.value(tipoMime); }

void AbridorGrabador::limpiar()
{
    abiertos.clear();
    aceptar = true;
    resultado = ResultadoApertura::Abierto;
    programas.clear();
}

AbridorGrabador& AbridorGrabador::instancia()
{
    static AbridorGrabador a;
    return a;
}

namespace prueba {

QString EscribirProgramaGrabador(const QString& ruta, const QString& extra)
{
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    f.open(QIODevice::WriteOnly);
    f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + ruta + ".args\"; done\necho -- >> \"" + ruta
             + ".args\"\n" + extra + "\n")
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ruta;
}

QStringList ArgumentosGrabados(const QString& ruta)
{
    QDeadlineTimer limite(60000);
    while (!limite.hasExpired()) {
        QFile f(ruta + QStringLiteral(".args"));
        if (f.open(QIODevice::ReadOnly)) {
            const QStringList lineas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            // Until the "--" line is there the run is still being written, and the file is read
            // afresh on the next pass.
            const qsizetype fin = lineas.indexOf(QStringLiteral("--"));
            if (fin >= 0)
                return lineas.mid(0, fin);
        }
        QThread::msleep(20);
    }
    return {QStringLiteral("<no se ejecutó>")};
}

qint64 PidGrabado(const QString& ruta)
{
    qint64 pid = 0;
    // The file is renamed into place whole: once it is there, it holds the number.
    const bool escrito = EsperarCondicion([&] {
        QFile f(ruta + QStringLiteral(".pid"));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        pid = f.readAll().trimmed().toLongLong();
        return pid > 0;
    });
    return escrito ? pid : 0;
}

QList<int> DescriptoresAbiertos(qint64 pid)
{
    QList<int> r;
    // Descriptors of pipes and sockets show as links without a real target, which QDir lists only
    // with System.
    for (const QString& n : QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        r << n.toInt();
    // Sorted as numbers: by name, 10 would come before 2.
    std::sort(r.begin(), r.end());
    return r;
}

QList<int> DescriptoresAlQuedarse(qint64 pid, const QList<int>& esperados)
{
    // Until the script runs its last program the shell holds the script, and
    // while that program starts its loader opens and closes its libraries:
    // both pass. A descriptor the program was given stays for its whole life.
    QList<int> vistos;
    EsperarCondicion([&] {
        vistos = DescriptoresAbiertos(pid);
        return vistos == esperados;
    });
    return vistos;
}

}  // namespace prueba
