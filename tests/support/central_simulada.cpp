/*
 * Plays a separate program for tests: a shell script that logs its arguments and a reader for that
 * log, plus listeners that collect the window messages sent to them. Script and reader share only
 * the path of the record, whose existence means that a run has ended. Both waits pump Qt events
 * until their condition holds or the time runs out.
 */
#include "tests/support/central_simulada.h"

#include "platform/mensajeria_local.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

QString EscribirCentralSimulada(const QString& carpeta, const QString& nombre, const QString& registro)
{
    const QString ruta = carpeta + QStringLiteral("/") + nombre;
    QFile f(ruta);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString r = registro;
    // Keeps a quote in the path inside the script's single-quoted words: a'b becomes a'\''b.
    r.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    // Arguments gather in a .tmp file that mv renames at the end, so a polling reader never sees
    // half a record. Without arguments there is no .tmp to move, and an empty record is created
    // instead.
    f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1.tmp'; done\nmv '%1.tmp' '%1' 2>/dev/null || : > '%1'\n")
                .arg(r)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return ruta;
}

QStringList LeerRegistroCentral(const QString& registro, int ms)
{
    QDeadlineTimer fin(ms);
    while (!QFile::exists(registro) && !fin.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    QFile f(registro);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

OyentesVentana::OyentesVentana(const QStringList& clases)
{
    for (const QString& c : clases) {
        auto s = std::make_unique<ServidorVentana>();
        EXPECT_TRUE(s->escuchar(c)) << c.toStdString();
        QObject::connect(s.get(), &ServidorVentana::mensajeRecibido, this, [this, c](quint32 m, qint64 w, qint64) {
            recibidos.append({c, m, w});
        });
        servidores_.push_back(std::move(s));
    }
}

// Defined here because destroying the unique_ptrs needs the complete ServidorVentana, which the
// header only declares.
OyentesVentana::~OyentesVentana() = default;

// `n` counts from construction, since `recibidos` is not cleared here: after 2 messages, waiting
// for 1 more means passing 3.
bool OyentesVentana::esperar(int n, int ms)
{
    QDeadlineTimer fin(ms);
    while (recibidos.size() < n && !fin.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return recibidos.size() >= n;
}

QList<quint32> OyentesVentana::de(const QString& clase) const
{
    QList<quint32> r;
    for (const Recibido& x : recibidos)
        if (x.clase == clase)
            r << x.mensaje;
    return r;
}

QStringList ClasesVentanaCentral()
{
    return {QStringLiteral("KOR-BRENFB"), QStringLiteral("KOR-BRENFBSUP"), QStringLiteral("KOR-OLTFB"), QStringLiteral("KOR-OLTFBSUP")};
}
