/*
 * Starts the Python simulator and steers it through files in the folder both sides share. The
 * constructor waits for the line in which the script announces its port; after that the test sets
 * the server's answers by writing files there and learns what was requested by reading its log.
 * The certificate helper runs openssl three times and keeps the resulting paths, which are then
 * passed to the simulator as options.
 */
#include "tests/support/servidor_m2m_prueba.h"

#include "tests/support/base_datos_prueba.h"

#include <QDir>
#include <QFile>

namespace prueba {

namespace {

// Replaces the whole content, so callers pass the complete file each time. The file is flushed and
// closed when f goes out of scope.
void EscribirFicheroSimulador(const QString& ruta, const QByteArray& datos)
{
    QFile f(ruta);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(datos);
}

// Succeeds only on a normal exit with code 0 within 30 seconds. The channels are merged because
// openssl writes its diagnostics to stderr, and they are what ends up in `error`.
bool OpensslPrueba(const QStringList& argumentos, QString& error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), argumentos);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

}  // namespace

// Blocks until the script prints something, for up to 60 seconds. A failed start or an unexpected
// first line leaves puerto_ at 0, so a test must check puerto() before it connects.
SimuladorM2M::SimuladorM2M(const QString& carpeta, const QStringList& argumentos) : carpeta_(carpeta)
{
    QDir().mkpath(carpeta);
    // The build copies the simulator into its tests/ folder (tools/CMakeLists.txt).
    const QString script = CarpetaBuild() + QStringLiteral("/tests/servidor_m2m_simulado.py");
    proceso_.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{script, QStringLiteral("--carpeta"), carpeta} + argumentos);
    if (!proceso_.waitForStarted(5000) || !proceso_.waitForReadyRead(60000))
        return;
    const QByteArray linea = proceso_.readLine().trimmed();
    // The prefix is 7 characters long, so "PUERTO 40123" yields 40123. Text that is no number
    // yields 0, the same value as a server that did not start.
    if (linea.startsWith("PUERTO "))
        puerto_ = linea.mid(7).toInt();
}

SimuladorM2M::~SimuladorM2M()
{
    proceso_.kill();
    proceso_.waitForFinished(5000);
}

// Reads the log afresh on each call. A log that does not exist yet gives an empty list, just like
// one without requests.
QStringList SimuladorM2M::peticiones() const
{
    QFile f(carpeta_ + QStringLiteral("/peticiones.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SimuladorM2M::Configurar(const QString& ini) const
{
    EscribirFicheroSimulador(carpeta_ + QStringLiteral("/servidor.ini"), ini.toUtf8());
}

// Each line ends in CR LF, the last one included: "a" and "b" become "a\r\nb\r\n". An empty list
// still writes one blank line.
void SimuladorM2M::Registros(const QStringList& lineas, const QString& fichero) const
{
    EscribirFicheroSimulador(carpeta_ + QLatin1Char('/') + fichero,
                             (lineas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

void SimuladorM2M::Fichero(const QString& nombre, const QByteArray& contenido) const
{
    EscribirFicheroSimulador(carpeta_ + QLatin1Char('/') + nombre, contenido);
}

bool CertificadosPrueba::Crear(const QString& carpeta, QString& error)
{
    QDir().mkpath(carpeta);
    ca = carpeta + QStringLiteral("/ca.pem");
    const QString claveCa = carpeta + QStringLiteral("/ca_clave.pem");
    cert = carpeta + QStringLiteral("/servidor.pem");
    clave = carpeta + QStringLiteral("/servidor_clave.pem");
    const QString peticion = carpeta + QStringLiteral("/servidor.csr");
    const QString extensiones = carpeta + QStringLiteral("/ext.cnf");
    // TLS clients compare the address they connect to with subjectAltName, so the IP entry has to
    // be there; the common name alone is not enough for many of them.
    EscribirFicheroSimulador(extensiones, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    // Shared by the authority and the server, each of which gets a new P-256 key. -nodes leaves
    // the key unencrypted, as a passphrase prompt would have nobody to answer it.
    const QStringList curva = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters, since the last command signs the request of the second with the authority
    // made by the first. The chain stops at the first failure, and `error` then holds that
    // command's output.
    return OpensslPrueba(QStringList{"req", "-x509"} + curva
                             + QStringList{"-keyout", claveCa, "-out", ca, "-days", "2", "-subj", "/CN=CA de prueba"},
                         error)
        && OpensslPrueba(QStringList{"req"} + curva
                             + QStringList{"-keyout", clave, "-out", peticion, "-subj", "/CN=127.0.0.1"},
                         error)
        && OpensslPrueba({"x509", "-req", "-in", peticion, "-CA", ca, "-CAkey", claveCa, "-CAcreateserial", "-out",
                          cert, "-days", "2", "-extfile", extensiones},
                         error);
}

}  // namespace prueba
