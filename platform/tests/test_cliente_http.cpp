// The HTTP client against real peers on 127.0.0.1: a small python server
// (plain and wrapped in TLS with a certificate made for the test).
#include "platform/cliente_http.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A peer with these paths: /hola (200 "hola"), /redir (302 to /hola),
// /falta (404), /corte (promises 100 bytes, sends 10 and closes), /goteo
// (promises 100 bytes, sends one every 0.2 s), /grande (3 MB with their
// length) and /grande-sin-longitud (3 MB, the end marked by closing).
const char* kPeerHttpPy = R"PY(
import socket, ssl, sys, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == "/hola":
            self.send_response(200); self.send_header("Content-Length", "4"); self.end_headers()
            self.wfile.write(b"hola")
        elif self.path == "/redir":
            self.send_response(302); self.send_header("Location", "/hola")
            self.send_header("Content-Length", "0"); self.end_headers()
        elif self.path == "/corte":
            self.send_response(200); self.send_header("Content-Length", "100"); self.end_headers()
            self.wfile.write(b"0123456789"); self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif self.path == "/goteo":
            self.send_response(200); self.send_header("Content-Length", "100"); self.end_headers()
            for _ in range(100):
                self.wfile.write(b"x"); self.wfile.flush(); time.sleep(0.2)
        elif self.path.startswith("/grande"):
            self.send_response(200)
            if self.path == "/grande":
                self.send_header("Content-Length", str(3 << 20))
            else:
                self.send_header("Connection", "close"); self.close_connection = True
            self.end_headers()
            for _ in range(3 << 4):
                self.wfile.write(b"x" * (1 << 16))
        else:
            self.send_response(404); self.send_header("Content-Length", "0"); self.end_headers()
s = ThreadingHTTPServer(("127.0.0.1", 0), H)
s.daemon_threads = True
if len(sys.argv) > 2:
    c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1], sys.argv[2])
    s.socket = c.wrap_socket(s.socket, server_side=True)
print("PUERTO %d" % s.server_address[1], flush=True)
s.serve_forever()
)PY";

class PeerHttp {
public:
    explicit PeerHttp(const QStringList& tls = {})
    {
        proceso_.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), kPeerHttpPy} + tls);
        // The interpreter and its modules take long to load on a loaded
        // machine: the port line is waited for, with a deadline far beyond.
        QDeadlineTimer plazo(120000);
        if (!proceso_.waitForStarted(60000))
            return;
        while (!proceso_.canReadLine() && proceso_.state() == QProcess::Running && !plazo.hasExpired())
            proceso_.waitForReadyRead(1000);
        const QByteArray linea = proceso_.readLine().trimmed();
        if (linea.startsWith("PUERTO "))
            puerto_ = linea.mid(7).toInt();
    }
    ~PeerHttp()
    {
        proceso_.kill();
        proceso_.waitForFinished(5000);
    }
    int puerto() const { return puerto_; }
    QByteArray url(const char* esquema, const char* ruta) const
    {
        return QByteArray(esquema) + "://127.0.0.1:" + QByteArray::number(puerto_) + ruta;
    }

private:
    QProcess proceso_;
    int puerto_ = 0;
};

// A self-signed certificate made by openssl for the given subjectAltName.
bool CrearCertificadoPrueba(const QString& carpeta, const QString& san)
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             carpeta + "/clave.pem", "-out", carpeta + "/cert.pem", "-days", "2", "-subj", "/CN=prueba", "-addext",
             "subjectAltName=" + san});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

TEST(ClienteHttp, RespuestasRedireccionesYCortesSobreHttp)
{
    PeerHttp peer;
    ASSERT_GT(peer.puerto(), 0);
    ClienteHttp cliente;

    RespuestaHttp r = cliente.Get(peer.url("http", "/hola"));
    EXPECT_TRUE(r.correcta()) << r.error.toStdString();
    EXPECT_EQ(r.codigo, 200);
    EXPECT_EQ(r.cuerpo, "hola");

    r = cliente.Get(peer.url("http", "/redir"));
    EXPECT_TRUE(r.correcta());
    EXPECT_EQ(r.cuerpo, "hola");

    r = cliente.Get(peer.url("http", "/falta"));
    EXPECT_TRUE(r.completa);
    EXPECT_FALSE(r.correcta());
    EXPECT_EQ(r.codigo, 404);

    // A body cut short is a failed exchange, although the status line said 200.
    QTemporaryDir tmp;
    const QString fichero = tmp.path() + "/cuerpo.bin";
    r = cliente.GetAFichero(peer.url("http", "/corte"), fichero);
    EXPECT_FALSE(r.completa);
    EXPECT_FALSE(r.correcta());
    EXPECT_EQ(r.codigo, 200);
    EXPECT_FALSE(r.error.isEmpty());

    r = cliente.GetAFichero(peer.url("http", "/hola"), fichero);
    EXPECT_TRUE(r.correcta());
    QFile f(fichero);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "hola");

    // Nobody listening: a connection error and no status code.
    ClienteHttp breve(OpcionesHttp{.segundosConexion = 2});
    RespuestaHttp nadie = breve.Get("http://127.0.0.1:1/hola");
    EXPECT_FALSE(nadie.completa);
    EXPECT_EQ(nadie.codigo, 0);
    EXPECT_FALSE(nadie.error.isEmpty());
}

TEST(ClienteHttp, TiempoTotalYTamanoMaximoDeLaRespuesta)
{
    PeerHttp peer;
    ASSERT_GT(peer.puerto(), 0);

    // A peer that trickles its body (20 s in all) is left when the total time is up,
    // although bytes keep arriving.
    ClienteHttp breve(OpcionesHttp{.segundosTotales = 1});
    QElapsedTimer reloj;
    reloj.start();
    RespuestaHttp r = breve.Get(peer.url("http", "/goteo"));
    EXPECT_LT(reloj.elapsed(), 10000);
    EXPECT_FALSE(r.completa);
    EXPECT_TRUE(r.error.startsWith("La petición ha superado el tiempo máximo de espera")) << r.error.toStdString();

    // A body beyond the limit fails the exchange, whether its length is announced or not,
    // in memory and in a file, and never more than the limit is kept.
    const qint64 limite = 1 << 20;
    ClienteHttp limitado(OpcionesHttp{.maximoBytes = limite});
    QTemporaryDir tmp;
    const QString fichero = tmp.path() + "/cuerpo.bin";
    for (const char* ruta : {"/grande", "/grande-sin-longitud"}) {
        r = limitado.Get(peer.url("http", ruta));
        EXPECT_FALSE(r.completa) << ruta;
        EXPECT_TRUE(r.error.startsWith("La respuesta supera el tamaño máximo admitido")) << r.error.toStdString();
        EXPECT_LE(r.cuerpo.size(), limite);
        r = limitado.GetAFichero(peer.url("http", ruta), fichero);
        EXPECT_FALSE(r.completa) << ruta;
        EXPECT_TRUE(r.error.startsWith("La respuesta supera el tamaño máximo admitido")) << r.error.toStdString();
        EXPECT_LE(QFileInfo(fichero).size(), limite);
    }
    // Within the limit the same client works.
    r = limitado.Get(peer.url("http", "/hola"));
    EXPECT_TRUE(r.correcta()) << r.error.toStdString();
}

TEST(ClienteHttp, TlsVerificaCertificadoYNombre)
{
    QTemporaryDir bueno, ajeno;
    ASSERT_TRUE(CrearCertificadoPrueba(bueno.path(), "IP:127.0.0.1"));
    ASSERT_TRUE(CrearCertificadoPrueba(ajeno.path(), "DNS:otro.ejemplo"));

    {
        PeerHttp peer({bueno.path() + "/cert.pem", bueno.path() + "/clave.pem"});
        ASSERT_GT(peer.puerto(), 0);
        // Trusted through the test's CA file: the exchange works, redirects too.
        ClienteHttp confiado(OpcionesHttp{.ficheroCA = bueno.path() + "/cert.pem"});
        RespuestaHttp r = confiado.Get(peer.url("https", "/redir"));
        EXPECT_TRUE(r.correcta()) << r.error.toStdString();
        EXPECT_EQ(r.cuerpo, "hola");
        // The system's store does not know the certificate: refused.
        ClienteHttp sistema;
        r = sistema.Get(peer.url("https", "/hola"));
        EXPECT_FALSE(r.completa);
        EXPECT_TRUE(r.cuerpo.isEmpty());
    }
    {
        // A trusted certificate for another host name: refused as well.
        PeerHttp peer({ajeno.path() + "/cert.pem", ajeno.path() + "/clave.pem"});
        ASSERT_GT(peer.puerto(), 0);
        ClienteHttp confiado(OpcionesHttp{.ficheroCA = ajeno.path() + "/cert.pem"});
        RespuestaHttp r = confiado.Get(peer.url("https", "/hola"));
        EXPECT_FALSE(r.completa);
        EXPECT_TRUE(r.cuerpo.isEmpty());
        EXPECT_FALSE(r.error.isEmpty());
    }
}

// A stop request from another thread abandons the exchange in progress at
// once, both while bytes trickle in and while the peer says nothing at all;
// with the flag already set no request goes out, and once it is cleared the
// same client works again.
TEST(ClienteHttp, ParadaDesdeOtroHiloAbandonaLaPeticion)
{
    PeerHttp peer;
    ASSERT_GT(peer.puerto(), 0);
    QTcpServer mudo;   // accepts (the kernel's backlog) and never answers
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost));
    const QByteArray urlMudo = "http://127.0.0.1:" + QByteArray::number(mudo.serverPort()) + "/nada";

    std::atomic<bool> parada{false};
    ClienteHttp cliente(OpcionesHttp{.parada = &parada});
    for (const QByteArray& url : {peer.url("http", "/goteo"), urlMudo}) {
        parada = false;
        std::thread pide([&parada] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            parada = true;
        });
        QElapsedTimer reloj;
        reloj.start();
        const RespuestaHttp r = cliente.Get(url);
        pide.join();
        // The error text tells the stop from a time limit; the bound only
        // catches a request that ran on to the client's own limits.
        EXPECT_LT(reloj.elapsed(), 15000) << url.constData();
        EXPECT_FALSE(r.completa);
        EXPECT_EQ(r.error, QStringLiteral("Petición cancelada"));
    }
    RespuestaHttp r = cliente.Get(peer.url("http", "/hola"));
    EXPECT_FALSE(r.completa);
    EXPECT_EQ(r.error, QStringLiteral("Petición cancelada"));
    parada = false;
    r = cliente.Get(peer.url("http", "/hola"));
    EXPECT_TRUE(r.correcta()) << r.error.toStdString();
}
