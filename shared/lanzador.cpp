#include "shared/lanzador.h"

#include "platform/abridor_escritorio.h"
#include "platform/procesos.h"
#include "shared/estado.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// An address names its scheme ("https://…", "mailto:…"); anything else is a path.
bool EsDireccionConEsquemaLanzador(const QString& texto)
{
    return texto.contains(QStringLiteral("://")) || texto.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive);
}

// The desktop is started elsewhere, with another working folder: paths go absolute.
QString RutaAbsolutaLanzador(const QString& ruta) { return QFileInfo(ruta).absoluteFilePath(); }

// Adds the complete lines of the bytes waiting and keeps the unterminated
// rest for the next read.
void PartirLineasComando(QByteArray& pendiente, QStringList& lineas)
{
    qsizetype inicio = 0;
    for (qsizetype i = 0; i < pendiente.size(); ++i) {
        const char c = pendiente.at(i);
        if (c != '\r' && c != '\n')
            continue;
        if (i > inicio)
            lineas << QString::fromLocal8Bit(pendiente.constData() + inicio, i - inicio);
        inicio = i + 1;
    }
    pendiente.remove(0, inicio);
}

const QString kArgumentoKorMantLanzador = QStringLiteral("/p=KORMANT");

// What the user is told when the desktop cannot open something: what it
// was, where it is, why nothing opened and what to install.
AvisoApertura AvisoDocumentoLanzador(const QString& ruta)
{
    const bool pdf = QFileInfo(ruta).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    return {QStringLiteral("No se ha podido abrir el documento:\r") + ruta,
            QStringLiteral("No hay en este equipo ningún programa que lo abra."),
            pdf ? QStringLiteral("Instale un lector de PDF y vuelva a intentarlo.")
                : QStringLiteral("Instale un programa para los ficheros de este tipo y vuelva a intentarlo.")};
}
AvisoApertura AvisoDireccionLanzador(const QString& direccion)
{
    return {QStringLiteral("No se ha podido abrir la dirección:\r") + direccion,
            QStringLiteral("No hay en este equipo ningún navegador que la abra."),
            QStringLiteral("Instale un navegador web y vuelva a intentarlo.")};
}

// The address as one well-formed URL (blanks and other characters
// encoded); empty when the text is no address with a scheme.
QString UrlCodificadaLanzador(const QString& direccion)
{
    const QUrl url(direccion.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

void AbrirApp(const QString& programa, const QStringList& argumentos)
{
    if (programa.isEmpty())
        return;
    QString motivo;
    const int codigo = IniciarPrograma(programa, argumentos, &motivo);
    if (codigo == 0)
        return;
    MostrarMensaje(QStringLiteral("Error al abrir aplicación:\r") + programa + QStringLiteral("\r\r") + QStringLiteral("Error: ")
                       + QString::number(codigo) + motivo,
                   3, 0);
}

QString RutaProgramaHermano(const QString& ejecutable, const QString& rutaInstalacion)
{
    const QString junto = dir_aplicacion + ejecutable;
    if (QFileInfo(junto).isFile())
        return junto;
    const QString instalado = dir_fabricante + rutaInstalacion;
    if (!dir_fabricante.isEmpty() && QFileInfo(instalado).isFile())
        return instalado;
    return {};
}

void AbrirProgramaHermano(const QString& ejecutable, const QString& rutaInstalacion, const QStringList& argumentos,
                          const QString& nombreMostrado)
{
    const QString ruta = RutaProgramaHermano(ejecutable, rutaInstalacion);
    if (!ruta.isEmpty()) {
        AbrirApp(ruta, argumentos);
        return;
    }
    MostrarMensaje(TextoTraducido(QStringLiteral("El programa %s no está instalado.")).replace(QStringLiteral("%s"), nombreMostrado)
                       + QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("Ejecute de nuevo la instalación.")),
                   1, 0);
}

void AbrirProgramaGestor()
{
    AbrirProgramaHermano(QStringLiteral("oltamargest"), QStringLiteral("Dornath/oltamargest"), {kArgumentoKorMantLanzador},
                         QStringLiteral("Oltamar Manager"));
}

void AbrirProgramaControl()
{
    AbrirProgramaHermano(QStringLiteral("oltamar"), QStringLiteral("Dornath/oltamar"), {kArgumentoKorMantLanzador},
                         QStringLiteral("Oltamar"));
}

void AbrirProgramaSupervisor()
{
    AbrirProgramaHermano(QStringLiteral("oltamar"), QStringLiteral("Dornath/oltamar"),
                         {QStringLiteral("/s"), kArgumentoKorMantLanzador}, QStringLiteral("Oltamar"));
}

QString TextoAvisoApertura(const AvisoApertura& aviso, std::optional<ResultadoApertura> resultado)
{
    QString texto = aviso.que + QStringLiteral("\r\r");
    if (!resultado)
        return texto
               + QStringLiteral("Falta en este equipo la orden xdg-open, con la que los programas abren ficheros y direcciones "
                                "en el escritorio. Instale el paquete xdg-utils y vuelva a intentarlo.");
    if (*resultado == ResultadoApertura::NoExiste)
        return texto
               + QStringLiteral("El fichero no existe o no se puede leer. Compruebe que sigue en su sitio y que tiene permiso para "
                                "leerlo.");
    return texto + aviso.sinPrograma + QStringLiteral("\r") + aviso.instalar;
}

bool AbrirConAviso(const QString& destino, const AvisoApertura& aviso, bool avisarAhora)
{
    const bool entregado = AbridorEscritorio::actual().abrir(destino, [aviso](ResultadoApertura r) {
        if (r != ResultadoApertura::Abierto)
            MostrarMensaje(TextoAvisoApertura(aviso, r), 1, 0);
    });
    if (!entregado && avisarAhora)
        MostrarMensaje(TextoAvisoApertura(aviso, std::nullopt), 1, 0);
    return entregado;
}

bool AbrirDocumento(const QString& documento, bool avisarFallo)
{
    if (documento.isEmpty())
        return false;
    const bool direccion = EsDireccionConEsquemaLanzador(documento);
    const QString destino = direccion ? documento : RutaAbsolutaLanzador(documento);
    return AbrirConAviso(destino, direccion ? AvisoDireccionLanzador(destino) : AvisoDocumentoLanzador(destino), avisarFallo);
}

bool AbrirCarpeta(const QString& carpeta)
{
    if (carpeta.isEmpty())
        return false;
    QString ruta = RutaAbsolutaLanzador(carpeta);
    while (ruta.size() > 1 && ruta.endsWith(QLatin1Char('/')))
        ruta.chop(1);
    return AbrirConAviso(ruta, {QStringLiteral("No se ha podido abrir la carpeta:\r") + ruta,
                                QStringLiteral("No hay en este equipo ningún programa que muestre carpetas."),
                                QStringLiteral("Instale un gestor de archivos y vuelva a intentarlo.")});
}

bool AbrirURL(const QString& direccion)
{
    if (direccion.trimmed().isEmpty())
        return false;
    // The address goes to the desktop as one URL, never as a command line
    // of a browser.
    const QString url = UrlCodificadaLanzador(direccion);
    if (url.isEmpty()) {
        MostrarMensaje(QStringLiteral("No se ha podido abrir la dirección:\r") + direccion.trimmed()
                           + QStringLiteral("\r\rNo es una dirección válida."),
                       1, 0);
        return false;
    }
    return AbrirConAviso(url, AvisoDireccionLanzador(url));
}

QString DireccionAsistenciaRemota(const QString& codigo)
{
    return kServidorAsistenciaRemota
           + QStringLiteral("/start/ISLLightClient?no_instructions=1&cmdline=--on-load+%22main%3Fpos%3Drighttop%22+--on-connect+"
                            "%22desktop%3Fshow%26control%26admin%3Drestart%22--on-load+%22main%3Ficonize%22--silent+--auto-"
                            "close+--connect+")
           + QString::fromLatin1(QUrl::toPercentEncoding(codigo));
}

void AsistenciaRemota()
{
    QString codigo;
    if (!Preguntar(TextoTraducido(QStringLiteral("Asistencia remota")),
                   QStringLiteral("Introduzca el código de la sesión de soporte proporcionado"), codigo, false, false))
        return;
    codigo = codigo.trimmed();
    if (codigo.isEmpty())
        return;
    const QString url = UrlCodificadaLanzador(DireccionAsistenciaRemota(codigo));
    AvisoApertura aviso = AvisoDireccionLanzador(url);
    aviso.que = QStringLiteral("No se ha podido iniciar la asistencia remota: no se ha podido abrir la dirección de la sesión "
                               "de soporte:\r")
                + url;
    AbrirConAviso(url, aviso);
}

namespace {

// The question of a watch, asked on a thread of its own. The thread may
// outlive the command (a question waits at most its own deadline): what it
// shares with the command is held by both.
struct lanzador_Pregunta {
    std::atomic<int> estado{0};   // 0 asking, 1 answered yes, 2 answered no
};

int lanzador_Ejecutar(const QString& programa, const QStringList& argumentos, QStringList& lineas, bool limpiar,
                      const VigilanciaComando* vigilancia)
{
    if (limpiar)
        lineas.clear();
    if (programa.isEmpty())
        return kComandoNoEjecutado;

    const bool vigilado = vigilancia && vigilancia->atiende;
    QProcess proceso;
    PrepararProcesoHijo(proceso);
    if (vigilado)
        // A group of its own: ending the program ends whatever it started.
        proceso.setChildProcessModifier([] {
            MarcarDescriptoresCierreAlEjecutar();
            ::setpgid(0, 0);
        });
    proceso.setProcessChannelMode(QProcess::MergedChannels);
    // Nothing is ever written to the program: it reads the end of its input at once.
    proceso.setStandardInputFile(QProcess::nullDevice());
    QByteArray pendiente;
    QElapsedTimer callado;
    const auto leer = [&] {
        const QByteArray llegado = proceso.readAll();
        if (!llegado.isEmpty())
            callado.restart();
        pendiente += llegado;
        PartirLineasComando(pendiente, lineas);
    };

    QEventLoop bucle;
    QObject::connect(&proceso, &QProcess::readyRead, &bucle, leer);
    QObject::connect(&proceso, &QProcess::finished, &bucle, &QEventLoop::quit);
    proceso.start(programa, argumentos);
    if (!proceso.waitForStarted(-1))
        return kComandoNoEjecutado;
    callado.start();

    // The watch looks once a second: a program that has been quiet for the
    // set time makes it ask; a no ends the program's group.
    bool sinRespuesta = false;
    std::shared_ptr<lanzador_Pregunta> pregunta;
    QTimer vista;
    if (vigilado) {
        QObject::connect(&vista, &QTimer::timeout, &bucle, [&] {
            if (sinRespuesta || proceso.state() == QProcess::NotRunning)
                return;
            if (pregunta) {
                const int e = pregunta->estado.load();
                if (e == 0)
                    return;
                pregunta.reset();
                if (e == 1) {
                    // It answers: the quiet step goes on, looked at again
                    // after another silence.
                    callado.restart();
                    return;
                }
                sinRespuesta = true;
                // The program leads its own group: the group goes whole.
                if (const qint64 pid = proceso.processId(); pid > 0)
                    ::kill(-pid_t(pid), SIGKILL);
                proceso.kill();
                return;
            }
            if (callado.elapsed() < vigilancia->silencioMs)
                return;
            pregunta = std::make_shared<lanzador_Pregunta>();
            std::thread([p = pregunta, atiende = vigilancia->atiende] { p->estado = atiende() ? 1 : 2; }).detach();
        });
        vista.start(std::min(1000, std::max(50, vigilancia->silencioMs / 4)));
    }
    // The window stays responsive while the program runs; the loop wakes only
    // when the program writes or ends, and once a second while it is watched.
    if (proceso.state() != QProcess::NotRunning)
        bucle.exec();
    vista.stop();
    if (sinRespuesta) {
        // What its group left running goes as well.
        proceso.waitForFinished(-1);
        leer();
        return kComandoSinRespuesta;
    }
    leer();
    return proceso.exitStatus() == QProcess::NormalExit ? proceso.exitCode() : -1;
}

}  // namespace

int EjecutarComando(const QString& programa, const QStringList& argumentos, QStringList& lineas, bool limpiar)
{
    return lanzador_Ejecutar(programa, argumentos, lineas, limpiar, nullptr);
}

int EjecutarComando(const QString& programa, const QStringList& argumentos, QStringList& lineas, bool limpiar,
                    const VigilanciaComando& vigilancia)
{
    return lanzador_Ejecutar(programa, argumentos, lineas, limpiar, &vigilancia);
}

int EjecutarComando(const QString& lineaComando, QStringList& lineas, bool limpiar)
{
    QStringList partes = QProcess::splitCommand(lineaComando);
    if (partes.isEmpty()) {
        if (limpiar)
            lineas.clear();
        return kComandoNoEjecutado;
    }
    const QString programa = partes.takeFirst();
    return EjecutarComando(programa, partes, lineas, limpiar);
}
