/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through files in a
 * temporary directory. The test writes the reply body to one file, and the server appends a line
 * to another for each GET. The port comes back on the child's standard output, so servidor() is
 * meaningful only after iniciar() has returned true.
 */
#include "tests/support/servidor_versiones_prueba.h"

#include "tests/support/certificado_prueba.h"

#include <QFile>

namespace {
// Port 0 lets the system choose a free one. The socket already listens when the port is printed,
// so a client may connect as soon as that line is read.
const char* const kScriptServidorVersiones = R"PY(
import http.server, os, ssl, sys
carpeta, cert, clave, ruta = sys.argv[1:5]

class Manejador(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(carpeta, 'peticiones.log'), 'a') as f:
            f.write('%s %s\n' % (self.path, self.headers.get('Content-Type', '-')))
        if self.path == ruta:
            with open(os.path.join(carpeta, 'respuesta.txt'), 'rb') as f:
                cuerpo = f.read()
            codigo = 200
        else:
            cuerpo, codigo = b'no encontrado', 404
        self.send_response(codigo)
        self.send_header('Content-Type', 'text/plain; charset=utf-8')
        self.send_header('Content-Length', str(len(cuerpo)))
        self.end_headers()
        self.wfile.write(cuerpo)

    def log_message(self, *args):
        pass

servidor = http.server.HTTPServer(('127.0.0.1', 0), Manejador)
contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
contexto.load_cert_chain(cert, clave)
servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
print('PUERTO %d' % servidor.server_address[1], flush=True)
servidor.serve_forever()
)PY";
}  // namespace

bool ServidorVersionesPrueba::iniciar()
{
    if (!dir_.isValid())
        return false;
    certificado_ = dir_.filePath(QStringLiteral("cert.pem"));
    const QString clave = dir_.filePath(QStringLiteral("key.pem"));
    if (!prueba::CrearCertificadoAutofirmado(certificado_, clave))
        return false;
    // The script opens the reply file at each matching request, so an empty one must exist before
    // the first.
    ponerRespuesta({});
    proceso_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proceso_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(kScriptServidorVersiones), dir_.path(), certificado_, clave,
                    QStringLiteral("/asyncdata/get_version/NOSK_")});
    if (!proceso_.waitForStarted(5000))
        return false;
    // A read may bring only part of the line, so wait for its end; a child that exits early makes
    // this fail.
    while (!proceso_.canReadLine()) {
        if (!proceso_.waitForReadyRead(60000))
            return false;
    }
    const QByteArray linea = proceso_.readLine().trimmed();
    if (!linea.startsWith("PUERTO "))
        return false;
    // The prefix is 7 characters long: "PUERTO 40123" gives 40123. Text that is no number gives 0,
    // which counts as failure.
    puerto_ = linea.mid(7).toInt();
    return puerto_ > 0;
}

void ServidorVersionesPrueba::parar()
{
    // The check lets the destructor call this again after an explicit stop, or without any start.
    if (proceso_.state() != QProcess::NotRunning) {
        proceso_.kill();
        proceso_.waitForFinished(5000);
    }
}

void ServidorVersionesPrueba::ponerRespuesta(const QByteArray& cuerpo)
{
    QFile f(dir_.filePath(QStringLiteral("respuesta.txt")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(cuerpo);
}

QStringList ServidorVersionesPrueba::peticiones() const
{
    QFile f(dir_.filePath(QStringLiteral("peticiones.log")));
    // The log does not exist until the first GET, which reads as no requests.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
