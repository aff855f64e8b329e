#include "tests/support/reloj_fijo.h"

#include "tests/support/base_datos_prueba.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace prueba {

namespace {

const char* const kVariable = "KOR_RELOJ_FIJO";

QString BibliotecaFaketime()
{
    for (const char* ruta : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                             "/usr/lib/faketime/libfaketimeMT.so.1"})
        if (QFileInfo::exists(QString::fromLatin1(ruta)))
            return QString::fromLatin1(ruta);
    return {};
}

// The offset the child's clock runs at, as libfaketime reads it ("+N"/"-N"
// seconds from the real clock).
QByteArray Desfase(qint64 segundos) { return (segundos >= 0 ? "+" : "") + QByteArray::number(segundos); }

// The child keeps its current offset here, to move from it.
qint64 desfase_actual = 0;
bool desfase_leido = false;

}  // namespace

bool BajoRelojFijo() { return !qEnvironmentVariableIsEmpty(kVariable); }

QDateTime MediodiaDeHoy() { return QDateTime(QDate::currentDate(), QTime(12, 0)); }

bool EjecutarConReloj(const QDateTime& momento, bool ajustable)
{
    const QString lib = BibliotecaFaketime();
    if (lib.isEmpty()) {
        ADD_FAILURE() << "libfaketimeMT no está instalada (paquete faketime): la prueba necesita el reloj fijo";
        return false;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filtro = QStringLiteral("--gtest_filter=%1.%2")
                               .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QTemporaryDir dir;
    // The template databases are made here, by the real clock: one made in
    // the child would carry the held date (its seeded day rows) into every
    // later test that copies it.
    for (const quorvex::Clase clase : {quorvex::M, quorvex::S})
        CopiarBaseDatos(dir.filePath(QStringLiteral("plantilla.fdb")), clase);
    QFile::remove(dir.filePath(QStringLiteral("plantilla.fdb")));
    if (::testing::Test::HasFatalFailure())
        return false;
    const qint64 desfase = QDateTime::currentDateTime().secsTo(momento);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), lib);
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // Files keep their real times. With them moved by the held clock, the
    // child's font set-up takes the system's font cache for stale, scans
    // every font and writes the cache again with the moved times, and then
    // every other program on the machine scans them all again at its first
    // window (seconds on a busy machine, with that window frozen).
    env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
    const QString fichero = dir.filePath(QStringLiteral("reloj"));
    if (ajustable) {
        // Read on every clock call, so that the child can move its clock.
        QFile f(fichero);
        if (!f.open(QIODevice::WriteOnly) || f.write(Desfase(desfase) + '\n') < 0) {
            ADD_FAILURE() << "no se pudo escribir " << fichero.toStdString();
            return false;
        }
        f.close();
        env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), fichero);
        env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        env.remove(QStringLiteral("FAKETIME"));
    } else {
        env.insert(QStringLiteral("FAKETIME"), QString::fromLatin1(Desfase(desfase)));
    }
    env.insert(QString::fromLatin1(kVariable), ajustable ? fichero : QStringLiteral("1"));
    env.insert(QStringLiteral("KOR_RELOJ_FIJO_DESFASE"), QString::number(desfase));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), {filtro});
    if (!p.waitForStarted(30000)) {
        ADD_FAILURE() << "no se pudo lanzar la prueba con el reloj fijo";
        return false;
    }
    p.waitForFinished(-1);
    const QByteArray salida = p.readAll();
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
                    && salida.contains("[  PASSED  ] 1 test.");
    if (!ok)
        ADD_FAILURE() << "con el reloj en " << momento.toString(Qt::ISODate).toStdString() << ":\n"
                      << salida.toStdString();
    return ok;
}

void MoverReloj(const QDateTime& momento)
{
    const QString fichero = qEnvironmentVariable(kVariable);
    if (!QFileInfo(fichero).isFile()) {
        ADD_FAILURE() << "MoverReloj fuera de una prueba de reloj ajustable";
        return;
    }
    if (!desfase_leido) {
        desfase_actual = qEnvironmentVariable("KOR_RELOJ_FIJO_DESFASE").toLongLong();
        desfase_leido = true;
    }
    // The real clock is the held one less the current offset.
    const QDateTime real = QDateTime::currentDateTime().addSecs(-desfase_actual);
    desfase_actual = real.secsTo(momento);
    // Written aside and renamed: the engine's threads read the file at every
    // clock call and must never see it half written.
    QSaveFile f(fichero);
    if (!f.open(QIODevice::WriteOnly) || f.write(Desfase(desfase_actual) + '\n') < 0 || !f.commit())
        ADD_FAILURE() << "no se pudo mover el reloj";
}

}  // namespace prueba
