/*
 * Runs a private Firebird server for tests, with its configuration, locks and security database in
 * a temporary folder, apart from the installed server's own. iniciar first has preparar build the
 * folder, then starts the process and waits until it really answers. escribirConfiguracion picks
 * the port, and picks another while the server has never yet listened. After that the port is
 * fixed, so parar followed by iniciar brings the server back where its clients expect it. A false
 * result leaves its reason in error_.
 */
#include "tests/support/servidor_firebird_prueba.h"

#include "tests/support/certificado_prueba.h"
#include "tests/support/esperar.h"

#include "shared/guardia_bd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>

namespace {

// Files of an installed Firebird 3.0 that preparar copies; without the character sets or the
// security database it gives up.
const QString kLibFirebird = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString kSeguridadSistema = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");

// A short write counts as a failure. Truncating lets the same file be written again for another
// port.
bool sfEscribir(const QString& ruta, const QByteArray& texto)
{
    QFile f(ruta);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(texto) == texto.size();
}

}  // namespace

QString ServidorFirebirdPrueba::cadena(const QString& ruta) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(puerto_).arg(ruta);
}

// Each call takes a new port and rewrites both files. The conf folder must exist already, and a
// running server would not follow the change.
bool ServidorFirebirdPrueba::escribirConfiguracion()
{
    const QString raiz = dir_.path();
    const QString seguridad = raiz + QStringLiteral("/seguridad.fdb");
    puerto_ = prueba::PuertoParaServidor();
    if (puerto_ <= 0) {
        error_ = QStringLiteral("no free port");
        return false;
    }
    // The server listens on the loopback address only, and looks up its users in the copied
    // security database instead of the system's.
    const QByteArray conf = QStringLiteral("RemoteBindAddress = 127.0.0.1\n"
                                           "RemoteServicePort = %1\n"
                                           "SecurityDatabase = %2\n")
                                .arg(puerto_)
                                .arg(seguridad)
                                .toUtf8();
    // Bars connections to the security database through the server; isql can still open it by its
    // path.
    const QByteArray bases = QStringLiteral("security.db = %1\n{\n\tRemoteAccess = false\n}\n").arg(seguridad).toUtf8();
    if (!sfEscribir(raiz + QStringLiteral("/conf/firebird.conf"), conf)
        || !sfEscribir(raiz + QStringLiteral("/conf/databases.conf"), bases)) {
        error_ = QStringLiteral("cannot write the configuration");
        return false;
    }
    return true;
}

// Does its work once: preparado_ is set only at the very end, after every step has succeeded, and
// later calls return at once.
bool ServidorFirebirdPrueba::preparar()
{
    if (preparado_)
        return true;
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString raiz = dir_.path();
    // Making conf/intl makes conf as well, which the configuration files need.
    QDir().mkpath(raiz + QStringLiteral("/conf/intl"));
    QDir().mkpath(raiz + QStringLiteral("/lock"));
    QDir().mkpath(carpetaDatos());
    // The character sets must be real copies (a link is not loaded).
    for (const char* f : {"libfbintl.so", "fbintl.conf"}) {
        const QString origen = kLibFirebird + QStringLiteral("/intl/") + QLatin1String(f);
        if (!QFile::copy(origen, raiz + QStringLiteral("/conf/intl/") + QLatin1String(f))) {
            error_ = QStringLiteral("cannot copy ") + origen;
            return false;
        }
    }
    QFile::copy(kLibFirebird + QStringLiteral("/plugins.conf"), raiz + QStringLiteral("/conf/plugins.conf"));
    const QString seguridad = raiz + QStringLiteral("/seguridad.fdb");
    if (!QFile::copy(kSeguridadSistema, seguridad)) {
        error_ = QStringLiteral("cannot copy ") + kSeguridadSistema;
        return false;
    }
    // The copy takes over the permissions of the system's file, and the engine must be able to
    // write to this one to store the password.
    QFile(seguridad).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!escribirConfiguracion())
        return false;
    // isql and the server get this same environment, so both read this folder's configuration and
    // use its lock files.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), raiz + QStringLiteral("/conf"));
    env.insert(QStringLiteral("FIREBIRD_LOCK"), raiz + QStringLiteral("/lock"));
    // The server's clock is shifted through its time zone: its local time moves while universal
    // time stays real, and no other process is touched.
    if (desfaseReloj_ != 0) {
        // A POSIX zone: its offset is written west of Greenwich.
        const qint64 este = QDateTime::currentDateTime().offsetFromUtc() + desfaseReloj_;
        // A POSIX zone offset goes up to 24 hours, and the limit applies to the sum of the
        // computer's own offset and the shift. At UTC+2, a shift of 22 hours passes and one of 23
        // is refused.
        if (qAbs(este) > 24 * 3600) {
            error_ = QStringLiteral("clock offset out of range");
            return false;
        }
        // With the computer at UTC+1 and a shift of 7200 seconds, este is 10800 and the zone reads
        // SRV-03:00:00. An este of -5400 gives SRV+01:30:00.
        const qint64 a = qAbs(este);
        env.insert(QStringLiteral("TZ"), QStringLiteral("SRV%1%2:%3:%4")
                                             .arg(este > 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                             .arg(a / 3600, 2, 10, QLatin1Char('0'))
                                             .arg(a / 60 % 60, 2, 10, QLatin1Char('0'))
                                             .arg(a % 60, 2, 10, QLatin1Char('0')));
    }
    // SYSDBA of this server's own security database gets the suite's
    // default password (embedded access needs none).
    QProcess isql;
    isql.setProcessEnvironment(env);
    // The path names no host, so isql opens the file with the embedded engine and no server has to
    // be running yet.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("sysdba"), seguridad});
    if (!isql.waitForStarted(60000)) {
        error_ = QStringLiteral("isql-fb did not start");
        return false;
    }
    isql.write("create or alter user sysdba password 'plumtrove';\ncommit;\n");
    // The end of the input is what makes isql finish; with the channel left open it would wait for
    // more statements until the time limit.
    isql.closeWriteChannel();
    // The embedded engine's first start in a new folder takes seconds alone,
    // and many times that on a loaded machine.
    if (!isql.waitForFinished(180000)) {
        error_ = QStringLiteral("isql-fb did not finish");
        // The killed process is waited for, so that the local QProcess is not destroyed while its
        // program still runs.
        isql.kill();
        isql.waitForFinished(10000);
        return false;
    }
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0) {
        error_ = QStringLiteral("isql-fb failed: ") + QString::fromLocal8Bit(isql.readAllStandardError());
        return false;
    }
    proceso_.setProcessEnvironment(env);
    // Error output joins the normal output, so the readAll calls in iniciar pick up whatever the
    // server said before it ended.
    proceso_.setProcessChannelMode(QProcess::MergedChannels);
    preparado_ = true;
    return true;
}

// True means that the server has answered a connection request, not just that its process runs. A
// server already active is left as it is.
bool ServidorFirebirdPrueba::iniciar()
{
    if (!preparar())
        return false;
    if (activo())
        return true;
    // Until it has listened once, a port another test server took first
    // makes the server end: it starts again on another. Later starts keep
    // the port, which clients already use.
    for (int intento = 0; intento < 5; ++intento) {
        // The first try uses the port that preparar wrote; tries two to five each write a new one.
        // Once the server has listened, a failed start is not repeated, and error_ keeps that
        // start's reason.
        if (intento > 0 && (escuchado_ || !escribirConfiguracion()))
            return false;
        proceso_.start(QStringLiteral("/usr/sbin/firebird"), {});
        if (!proceso_.waitForStarted(60000)) {
            error_ = QStringLiteral("the server did not start");
            return false;
        }
        if (prueba::EsperarPuertoLocal(proceso_, puerto_)) {
            escuchado_ = true;
            // A listening port is not yet a server that answers: on a loaded
            // machine a fresh server may take longer than the programs'
            // watch allows to answer its first connection request. The
            // tests start talking to it once it has answered one.
            const QString destino = cadena(QStringLiteral("prueba.fdb"));
            // The wait also stops when the process ends, so a dead server does not use up the
            // whole limit. That is why activo is asked again below before success is reported.
            if (!prueba::EsperarCondicion([&] { return !activo() || ServidorAtiende(destino, PlazoPreguntaBD()); }, 180000, 100)) {
                error_ = QStringLiteral("the server listens on %1 but does not answer").arg(puerto_);
                return false;
            }
            if (activo())
                return true;
            error_ = QStringLiteral("the server ended: ") + QString::fromLocal8Bit(proceso_.readAll());
            return false;
        }
        // The text is chosen before parar, which would make every case look like a server that had
        // ended.
        error_ = activo() ? QStringLiteral("the server does not listen on %1").arg(puerto_)
                          : QStringLiteral("the server ended: ") + QString::fromLocal8Bit(proceso_.readAll());
        // A process that runs without listening must be gone before the next try, as QProcess does
        // not start a second program while one is running.
        parar();
    }
    return false;
}

// Asks the server to end and gives it ten seconds to close its databases before killing it. The
// folder and port are kept for a later start, and calling it on a stopped server does nothing.
void ServidorFirebirdPrueba::parar()
{
    if (proceso_.state() == QProcess::NotRunning)
        return;
    proceso_.terminate();
    if (!proceso_.waitForFinished(10000)) {
        proceso_.kill();
        proceso_.waitForFinished(5000);
    }
}
