/*
 * Builds a guest folder tree and a configuration in a temporary directory and runs vsftpd on them
 * as a child process. iniciar() ends any earlier run, prepares the folders and, for TLS, the
 * certificate, then makes up to five attempts, each with fresh ports and a rewritten
 * configuration. The process, the port and the error text are shared state that each start
 * replaces, while the folder tree stays for the life of the object. crearCarpetaEscribible() works
 * on the disk alone, so it can be called before or after a start.
 */
#include "tests/support/servidor_ftp_prueba.h"

#include "tests/support/certificado_prueba.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <pwd.h>
#include <unistd.h>

namespace {

// Passive connections take any port of a range, so that vsftpd, which
// tries other ports of the range when one is taken, always finds one.
constexpr int kPuertosPasivos = 32;

// The system account vsftpd gives guests.
bool CuentaInvitadoFtp(uid_t& uid, gid_t& gid)
{
    // getpwnam() returns a pointer into static storage that a later lookup may overwrite, so the
    // two ids are copied out at once. It gives null when the account does not exist, and then uid
    // and gid keep the caller's values.
    const passwd* p = getpwnam("ftp");
    if (!p)
        return false;
    uid = p->pw_uid;
    gid = p->pw_gid;
    return true;
}

}  // namespace

// Creates the path one part at a time so that each level gets the guest as its owner: "a/b" makes
// and hands over raiz()/a, then raiz()/a/b. A folder that already exists is no error. Giving files
// to another user needs root rights, so without them the result is false. Empty parts are skipped,
// and an empty path creates nothing and returns true.
bool ServidorFtpPrueba::crearCarpetaEscribible(const QString& relativa)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (!CuentaInvitadoFtp(uid, gid))
        return false;
    QString ruta = raiz();
    for (const QString& parte : relativa.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        ruta += QLatin1Char('/') + parte;
        if (!QDir().mkpath(ruta))
            return false;
        if (chown(QFile::encodeName(ruta).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

bool ServidorFtpPrueba::iniciar(bool tlsImplicito)
{
    parar();
    error_.clear();
    if (!dir_.isValid()) {
        error_ = QStringLiteral("sin carpeta temporal");
        return false;
    }
    uid_t uid = 0;
    gid_t gid = 0;
    if (!CuentaInvitadoFtp(uid, gid)) {
        error_ = QStringLiteral("no existe la cuenta ftp del sistema");
        return false;
    }
    // QTemporaryDir creates its folder for the owner alone. The guest is another user and must be
    // able to enter it and list the root, but the root itself stays writable only by its owner;
    // uploads go into folders made by crearCarpetaEscribible().
    const auto lectura = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                         | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(dir_.path(), lectura);
    QDir().mkpath(raiz());
    QFile::setPermissions(raiz(), lectura);
    const QString vacio = dir_.filePath(QStringLiteral("vacio"));
    QDir().mkpath(vacio);
    // This becomes secure_chroot_dir, which vsftpd wants empty and not writable by its
    // unprivileged user.
    QFile::setPermissions(vacio, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString tls;
    if (tlsImplicito) {
        certificado_ = dir_.filePath(QStringLiteral("cert.pem"));
        const QString clave = dir_.filePath(QStringLiteral("key.pem"));
        if (!prueba::CrearCertificadoAutofirmado(certificado_, clave)) {
            error_ = QStringLiteral("no se pudo crear el certificado");
            return false;
        }
        // The guest counts as anonymous for vsftpd, hence the anon variants that allow and force
        // TLS on logins and data. Without require_ssl_reuse=NO a client whose data connection does
        // not resume the control connection's TLS session would be refused.
        tls = QStringLiteral("ssl_enable=YES\nimplicit_ssl=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                             "force_anon_data_ssl=YES\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\n"
                             "rsa_cert_file=%1\nrsa_private_key_file=%2\n")
                  .arg(certificado_, clave);
    }
    for (int intento = 0; intento < 5; ++intento) {
        // A listening port another server took makes vsftpd end at once:
        // then it starts again on others.
        puerto_ = prueba::PuertoParaServidor();
        const int pasivo = prueba::PuertoParaServidor(kPuertosPasivos);
        // The listening port must lie outside the passive range. With pasivo 40000 the range is
        // 40000 to 40031, so 40031 is rejected and 40032 is accepted. A 0 means no port was found;
        // both cases use up one attempt.
        if (puerto_ == 0 || pasivo == 0 || (puerto_ >= pasivo && puerto_ < pasivo + kPuertosPasivos))
            continue;
        // background=NO keeps vsftpd as the direct child, so that parar() signals the server
        // itself. The arg() calls fill %1 to %7 in ascending order, so their order must follow the
        // numbers. pasv_max_port is inclusive, hence the - 1. The TLS block comes last and is
        // empty for plain FTP.
        const QString conf = QStringLiteral(
                                 "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
                                 "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=NO\nwrite_enable=YES\n"
                                 "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                                 "anon_umask=022\nanon_root=%2\nsecure_chroot_dir=%3\nallow_writeable_chroot=YES\n"
                                 "pasv_enable=YES\npasv_min_port=%4\npasv_max_port=%5\nport_enable=YES\n"
                                 "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nhide_ids=YES\n"
                                 "xferlog_enable=NO\ndual_log_enable=NO\nvsftpd_log_file=%6\nsyslog_enable=NO\n"
                                 "max_clients=20\nmax_per_ip=20\nidle_session_timeout=60\n%7")
                                 .arg(puerto_)
                                 .arg(raiz(), vacio)
                                 .arg(pasivo)
                                 .arg(pasivo + kPuertosPasivos - 1)
                                 .arg(dir_.filePath(QStringLiteral("vsftpd.log")), tls);
        const QString fichero = dir_.filePath(QStringLiteral("vsftpd.conf"));
        QFile f(fichero);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error_ = f.errorString();
            return false;
        }
        f.write(conf.toUtf8());
        f.close();
        QFile::setPermissions(fichero, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        proceso_.setProcessChannelMode(QProcess::MergedChannels);
        proceso_.start(QStringLiteral("/usr/sbin/vsftpd"), {fichero});
        if (!proceso_.waitForStarted(5000)) {
            error_ = proceso_.errorString();
            return false;
        }
        if (prueba::EsperarPuertoLocal(proceso_, puerto_))
            return true;
        // Read before the next attempt, because starting the process again discards its buffered
        // output. The merged channels put what vsftpd wrote to stderr in here too.
        error_ = QString::fromLocal8Bit(proceso_.readAll());
        parar();
    }
    return false;
}

// Does nothing when no server runs, so iniciar() and the destructor can call it freely. The wait
// after the kill lets QProcess see the end of the child, which it needs before it can start
// another.
void ServidorFtpPrueba::parar()
{
    if (proceso_.state() == QProcess::NotRunning)
        return;
    proceso_.terminate();
    if (!proceso_.waitForFinished(3000)) {
        proceso_.kill();
        proceso_.waitForFinished(3000);
    }
}
