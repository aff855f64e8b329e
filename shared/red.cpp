/*
 * Looks up host names and IPv4 addresses, builds mailto links, checks for a newer version of the
 * program and compares the PC's clock with a time server. The version check runs its query on a
 * separate thread while the caller turns short event loops, then parses the reply, compares
 * versions, asks the user and opens the download. The functions that tell the user about the time
 * both go through SincronizarHoraServidor, which only reads the server's clock. The helpers in
 * red_detalle serve these public functions.
 */
#include "shared/red.h"

#include "platform/abridor_escritorio.h"
#include "platform/cliente_http.h"
#include "platform/nombres_sistema.h"
#include "shared/lanzador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

namespace red_detalle {

// The hourglass while a lookup blocks the window thread; nothing off it or
// without a window system.
class CursorEsperaRed {
public:
    CursorEsperaRed()
    {
        // qobject_cast gives null both when there is no application and when it is a plain
        // QCoreApplication. The && then stops before instance() is dereferenced.
        activo_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                  && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (activo_)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore; `activo_`
    // remembers whether this object set one.
    ~CursorEsperaRed()
    {
        if (activo_)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore a second time and take off a cursor set by someone else.
    CursorEsperaRed(const CursorEsperaRed&) = delete;
    CursorEsperaRed& operator=(const CursorEsperaRed&) = delete;

private:
    bool activo_ = false;
};

// Waits without blocking the window: painting and timers go on, the user's
// input waits (nothing can start a second query meanwhile).
void EsperarMsRed(int ms)
{
    QEventLoop bucle;
    // Armed before exec, which does not return until quit is called. The loop is also the timer's
    // context, so the timer cannot fire on a loop that is gone.
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec(QEventLoop::ExcludeUserInputEvents);
}

// A part of an address: 1 to 3 digits, 0 to 255.
bool ParteIPValida(const QString& parte)
{
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,3}$"));
    // The pattern has to come first: toInt turns an empty part into 0, which the upper bound alone
    // would let through.
    return digitos.match(parte).hasMatch() && parte.toInt() <= 255;
}

QByteArray CodificarMailto(const QString& texto)
{
    return QUrl::toPercentEncoding(texto);
}

// The body of a mailto address: the longest run of whole characters whose
// encoded form fits in `limite`, trimmed, encoded. `preparado` has its line
// breaks as "\n" (each travels as "%0D%0A").
QByteArray CuerpoMailto(const QString& preparado, int limite)
{
    qsizetype fin = 0;
    qsizetype largo = 0;
    for (qsizetype i = 0; i < preparado.size();) {
        // A surrogate pair counts as one unit, so the cut cannot fall between its halves.
        const qsizetype n =
            (preparado.at(i).isHighSurrogate() && i + 1 < preparado.size() && preparado.at(i + 1).isLowSurrogate()) ? 2 : 1;
        const QString unidad = preparado.mid(i, n);
        // A line break is still one character here but is sent as two encoded ones, so it is
        // charged the full 6.
        const qsizetype l =
            unidad == QLatin1String("\n") ? 6 : CodificarMailto(unidad).size();
        // With `limite` 7, "a\nb" counts 1 + 6 = 7 and stops before "b". The trim below then drops
        // the trailing break and the result is "a".
        if (largo + l > limite)
            break;
        largo += l;
        i += n;
        fin = i;
    }
    QString cuerpo = preparado.left(fin).trimmed();
    cuerpo.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return CodificarMailto(cuerpo);
}

QString PrepararCuerpoMailto(const QString& cuerpo)
{
    QString c = cuerpo;
    c.replace(QLatin1Char('"'), QLatin1Char('\''));
    // Pairs are replaced before lone "\r". In the other order each "\r\n" would become two line
    // breaks.
    c.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    c.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return c;
}

QString ComponerMailto(const QString& destino, const QString& asunto, const QString& preparado, int limite)
{
    // The "@" and the "," between recipients keep their meaning; anything
    // else that could end the recipient ("?", "&", "#") is encoded.
    QString t = QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(destino, "@,"))
                + QStringLiteral("?Subject=") + QString::fromLatin1(CodificarMailto(asunto));
    // The limit covers the encoded body alone; recipient and subject are not counted in it. A
    // blank body comes back empty and the Body field is left out.
    const QByteArray cuerpo = CuerpoMailto(preparado, limite);
    if (!cuerpo.isEmpty())
        t += QStringLiteral("&Body=") + QString::fromLatin1(cuerpo);
    return t;
}

QString FechaHoraServidorTexto(const QDateTime& fh)
{
    return fh.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

}  // namespace red_detalle

// ---- names ----------------------------------------------------------------

QString UsuarioRed() { return UsuarioSistema().toUpper(); }
QString NombreEquipoRed() { return NombreEquipo().toUpper(); }
QString ObtenerDominio() { return {}; }
QString ObtenerServidorLogon() { return {}; }

// ---- addresses ------------------------------------------------------------

QString ObtenerIPLocal()
{
    red_detalle::CursorEsperaRed cursor;
    // The first match wins, in the order Qt lists the interfaces, so a PC on several networks gets
    // just one of its addresses. The result is empty when no interface qualifies.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto f = i.flags();
        if (!f.testFlag(QNetworkInterface::IsUp) || !f.testFlag(QNetworkInterface::IsRunning)
            || f.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                return a.toString();
        }
    }
    return {};
}

// Reverse lookup of an IPv4 address. Other input gives an empty text without any query. fromName
// blocks the calling thread until the resolver answers, hence the wait cursor.
QString ObtenerNombreHost(const QString& direccion)
{
    const QHostAddress a(direccion.trimmed());
    if (a.isNull() || a.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    red_detalle::CursorEsperaRed cursor;
    const QHostInfo info = QHostInfo::fromName(a.toString());
    const QString nombre = info.hostName();
    // Without a name the lookup gives the address back.
    if (info.error() != QHostInfo::NoError || nombre.isEmpty() || QHostAddress(nombre) == a)
        return {};
    return nombre;
}

// Cuts after the third dot and keeps it: "a.b.c.d" gives "a.b.c.". With fewer than three dots the
// text comes back whole.
QString ObtenerPrefijoRed(const QString& direccion)
{
    qsizetype desde = 0;
    for (int n = 0; n < 3; ++n) {
        const qsizetype p = direccion.indexOf(QLatin1Char('.'), desde);
        if (p < 0)
            return direccion;
        desde = p + 1;
    }
    return direccion.left(desde);
}

// Has three outcomes: false for an empty text, true for a valid address, and an ErrorIP exception
// for anything else. Callers must be ready to catch it.
bool ValidarIP(const QString& direccion)
{
    if (direccion.isEmpty())
        return false;
    static const QRegularExpression separadores(QStringLiteral("[.\\s]"));
    // Each separator splits on its own, so a dot followed by a space produces an extra empty part
    // and the count test fails.
    const QStringList partes = direccion.split(separadores);
    if (partes.size() != 4)
        throw ErrorIP("IP incompleta");
    for (const QString& p : partes)
        if (!red_detalle::ParteIPValida(p))
            throw ErrorIP("Parte IP incorrecta");
    return true;
}

// Answers with false where ValidarIP would throw. Only dots separate here, so parts divided by
// spaces are not accepted.
bool EsDireccionIP(const QString& texto)
{
    const QStringList partes = texto.split(QLatin1Char('.'));
    if (partes.size() != 4)
        return false;
    for (const QString& p : partes)
        if (!red_detalle::ParteIPValida(p))
            return false;
    return true;
}

// ---- e-mail -----------------------------------------------------------------

QString DireccionMailto(const QString& destino, const QString& asunto, const QString& cuerpo, int limiteCuerpo)
{
    return red_detalle::ComponerMailto(destino, asunto, red_detalle::PrepararCuerpoMailto(cuerpo), limiteCuerpo);
}

bool EnviarEmailMailto(const QString& destino, const QString& asunto, const QString& cuerpo, const AvisoApertura* aviso)
{
    QString direccion;
    try {
        // Only composing the address is inside the try; the opening below is outside it, so an
        // exception from AbrirConAviso would reach the caller.
        direccion = red_detalle::ComponerMailto(destino, asunto, red_detalle::PrepararCuerpoMailto(cuerpo), kLimiteCuerpoMailto);
    } catch (const std::exception&) {
        return false;
    }
    // One attempt: the desktop takes an address of any length, and one it
    // did not take the first time it would not take shortened either.
    if (aviso)
        return AbrirConAviso(direccion, *aviso);
    const QString para = destino.trimmed();
    // Without a notice from the caller one is built here, naming the recipient only when there is
    // one.
    return AbrirConAviso(direccion,
                         {para.isEmpty() ? QStringLiteral("No se ha podido abrir el programa de correo.")
                                         : QStringLiteral("No se ha podido abrir el programa de correo para escribir a %1.").arg(para),
                          QStringLiteral("No hay en este equipo ningún programa de correo que pueda enviar el mensaje."),
                          QStringLiteral("Instale y configure un programa de correo y vuelva a intentarlo.")});
}

// ---- version check ----------------------------------------------------------

RespuestaVersiones LeerRespuestaVersiones(const QString& respuesta)
{
    // Both early returns give this object back as constructed; `valida` is set only once the
    // version number has passed the pattern.
    RespuestaVersiones r;
    const qsizetype pc = respuesta.indexOf(QLatin1Char(';'));
    if (pc < 0)
        return r;
    // Only a version number counts: an error page that happens to hold a
    // ";" must not look like a newer version.
    static const QRegularExpression numeroVersion(QStringLiteral("^[0-9]{1,4}(\\.[0-9]{1,4}){0,5}$"));
    const QString version = respuesta.left(pc).trimmed();
    if (!numeroVersion.match(version).hasMatch())
        return r;
    r.valida = true;
    r.version = NormalizarVersion(version);
    const QString resto = respuesta.mid(pc + 1);
    static const QString marca = QStringLiteral(";cambios;");
    const qsizetype c = resto.indexOf(marca);
    // For "2.10;dir;cambios;\nTexto" the rest is "dir;cambios;\nTexto", so `c` is 3. The address
    // is "dir", and the changes start at 3 + 9 + 1 = 13, the "T" of "Texto".
    if (c >= 0) {
        r.direccion = resto.left(c).trimmed();
        // The changes begin one character after the mark (its line break).
        r.cambios = QStringLiteral("Cambios:\r") + resto.mid(c + marca.size() + 1) + QStringLiteral("\r\r");
    } else {
        r.direccion = resto.trimmed();
    }
    return r;
}

bool EsVersionMasNueva(const QString& disponible, const QString& instalada)
{
    // This is a text comparison, so both sides must be normalised first: as raw text "10.0" sorts
    // before "9.0".
    return NormalizarVersion(disponible) > NormalizarVersion(instalada);
}

// Demands a host and an http or https scheme, so a local path, a "file:" address or a name without
// a scheme is refused before it can reach the desktop.
bool EsDireccionDescarga(const QString& direccion)
{
    const QUrl u(direccion.trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString esquema = u.scheme().toLower();
    return esquema == QLatin1String("http") || esquema == QLatin1String("https");
}

// `informar` only decides whether the user hears that there is nothing newer. A failed query, an
// unrecognised reply and a refused address are reported through AlertaProgramacion whatever its
// value.
void ComprobarNuevaVersion(bool informar, const ServicioVersiones& servicio)
{
    // An empty installed version in `servicio` means that VersionPrograma supplies it.
    QString instalada = servicio.versionInstalada;
    if (instalada.isEmpty())
        VersionPrograma(true, instalada);
    instalada = NormalizarVersion(instalada);

    OpcionesHttp o;
    o.segundosConexion = 10;
    o.segundosSinDatos = 10;
    o.segundosTotales = 20;
    o.maximoBytes = 256 * 1024;
    o.ficheroCA = servicio.ficheroCA;
    // Redirects are followed only when the query goes over https.
    o.seguirRedirecciones = servicio.ssl;
    if (servicio.ssl)
        o.cabeceras << QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded");
    // The host keeps ":" and "[]" so that a port or an IPv6 address still works. A "/", "?" or "@"
    // in the server setting is encoded and cannot change where the path begins.
    const QByteArray url = (servicio.ssl ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://"))
                           + QUrl::toPercentEncoding(servicio.servidor.trimmed(), ":[]")
                           + QUrl::toPercentEncoding(kRutaServicioVersiones, "/");

    // The query runs beside the window thread, which keeps painting.
    auto respuesta = std::make_shared<RespuestaHttp>();
    auto hecho = std::make_shared<std::atomic<bool>>(false);
    // The options and the address are copied into the thread, while the reply and the flag are
    // shared through pointers that both sides own.
    std::thread hilo([o, url, respuesta, hecho] {
        ClienteHttp cliente(o);
        *respuesta = cliente.Get(url);
        // Stored last, so once the caller sees the flag the reply is complete.
        hecho->store(true);
    });
    {
        red_detalle::CursorEsperaRed cursor;
        // Joining at once would freeze the window, so the loop processes events in turns of 20 ms.
        // The enclosing braces take the wait cursor off before any message appears.
        while (!hecho->load())
            red_detalle::EsperarMsRed(20);
    }
    // Destroying a std::thread that has not been joined ends the program. The flag is already set,
    // so this wait is short.
    hilo.join();
    if (!respuesta->correcta()) {
        const QString error = respuesta->error.isEmpty() ? QStringLiteral("Sin respuesta") : respuesta->error;
        AlertaProgramacion(QStringLiteral("Error en llamada a TIdHTTP.Get:\r") + error);
        return;
    }

    const RespuestaVersiones r = LeerRespuestaVersiones(QString::fromUtf8(respuesta->cuerpo));
    if (!r.valida) {
        AlertaProgramacion(QStringLiteral("Respuesta no reconocida del servicio de versiones"));
        return;
    }
    if (r.version > instalada) {
        // The address comes from the server's reply, so it is tested before the user is offered
        // the download.
        if (!EsDireccionDescarga(r.direccion)) {
            AlertaProgramacion(QStringLiteral("Dirección de descarga rechazada (solo se abren direcciones http o https):\r")
                               + r.direccion);
            return;
        }
        // Both values go in with a single arg call, so a "%1" or "%2" inside the server's text of
        // changes is not taken for a place marker.
        const QString texto =
            QStringLiteral("Existe una nueva versión disponible para su descarga:\rVersión: %1\r\r%2¿Desea descargarla ahora?\r\r"
                           "Recuerde que si usa el sistema en varios equipos, todos\rdeberán ser actualizados a la nueva versión.")
                .arg(r.version, r.cambios);
        // Any answer other than 6 ends here without opening the address.
        if (MostrarMensaje(texto, 2, 1) != 6)
            return;
        if (!AbrirURL(QUrl(r.direccion.trimmed(), QUrl::StrictMode).toString(QUrl::FullyEncoded)))
            return;   // the user has been told the address that did not open
        red_detalle::EsperarMsRed(500);
        MostrarMensaje(QStringLiteral("Proceso para la actualización:\r\r1. Espere a que se complete la descarga de la nueva versión.\r"
                                      "2. Cierre todos los programas Korvanel.\r3. Ejecute el fichero descargado.\r\r"
                                      "(necesitará privilegios administrativos para realizar la instalación)."),
                       0, 0);
    } else if (informar) {
        MostrarMensaje(QStringLiteral("No hay actualizaciones disponibles:\r\rVersión disponible: %1\rVersión instalada: %2")
                           .arg(r.version, instalada),
                       0, 0);
    }
}

// ---- time server --------------------------------------------------------------

bool SincronizarHoraSNTP(const QString& servidor, HoraServidor* resultado)
{
    const HoraServidor r = ConsultarHoraSNTP(servidor, 3000);
    // Filled in even when the server did not answer, so callers must go by the return value before
    // using the time.
    if (resultado)
        *resultado = r;
    return r.respondio;
}

bool SincronizarHoraNetTime(const QString&) { return false; }

// Changes nothing and reports failure. The messages further down ask the user to set the clock.
bool EstablecerHoraLocal(const QDateTime&) { return false; }

// Turns an exception from the query into an alert and false; in that case `resultado` is not
// written. On the normal path it is written whether or not there was an answer.
bool SincronizarHoraServidor(const QString& servidor, HoraServidor* resultado)
{
    try {
        HoraServidor r;
        // A name without a dot is not queried at all, and `r` is handed back in its initial state.
        if (servidor.contains(QLatin1Char('.')))
            SincronizarHoraSNTP(servidor, &r);
        if (resultado)
            *resultado = r;
        return r.respondio;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en SincronizarHoraServidor:\r") + QString::fromUtf8(e.what()));
        return false;
    }
}

// The division drops the fraction towards zero: 119999 ms gives 1 and -90000 ms gives -1.
qint64 MinutosDesfase(const HoraServidor& r) { return r.desfaseMs / 60000; }

namespace red_detalle {
// "va 3 minutos atrasada" / "va 12 segundos adelantada": a server ahead of the
// PC means the PC's clock is late.
QString TextoSentidoDesfase(const HoraServidor& r)
{
    // The sign is dropped here and decides only the last word. An offset of 725000 ms is 725 s,
    // shown as "12 minutos atrasada"; -45500 ms is shown as "45 segundos adelantada".
    const qint64 segundos = qAbs(r.desfaseMs) / 1000;
    const QString cuanto = segundos >= 60 ? QStringLiteral("%1 minutos").arg(segundos / 60) : QStringLiteral("%1 segundos").arg(segundos);
    return cuanto + (r.desfaseMs > 0 ? QStringLiteral(" atrasada") : QStringLiteral(" adelantada"));
}
}  // namespace red_detalle

bool MostrarHoraServidor(const QString& servidor)
{
    HoraServidor r;
    // `r.hora` and the offset are used only past this test, since without an answer they hold no
    // server time.
    if (!SincronizarHoraServidor(servidor, &r)) {
        MostrarMensaje(QStringLiteral("No se ha podido obtener la hora del servidor %1.").arg(servidor), 1, 0);
        return false;
    }
    MostrarMensaje(QStringLiteral("Hora del servidor %1: %2\rLa hora del PC va %3.\r\r"
                                  "El programa no cambia la hora del sistema: si la diferencia es grande, ajústela o revise su "
                                  "sincronización.")
                       .arg(servidor, red_detalle::FechaHoraServidorTexto(r.hora), red_detalle::TextoSentidoDesfase(r)),
                   0, 0);
    return true;
}

// True means that the warning was shown. False covers both a clock within the tolerance and a
// server that did not answer; the latter goes to AlertaProgramacion instead of a message to the
// user.
bool AvisarDesfaseHoraServidor(const QString& servidor, int minutos)
{
    HoraServidor r;
    if (!SincronizarHoraServidor(servidor, &r)) {
        AlertaProgramacion(QStringLiteral("Sin respuesta del servidor de hora ") + servidor);
        return false;
    }
    // Whole minutes are compared, so with `minutos` 5 an offset of 359999 ms still counts as 5 and
    // passes; the warning starts at 360000 ms, in either direction.
    if (qAbs(MinutosDesfase(r)) <= minutos)
        return false;
    MostrarMensaje(QStringLiteral("La hora del PC va %1 respecto a la del servidor %2 (hora del servidor: %3).\r\r"
                                  "El programa no cambia la hora del sistema: póngala en hora o revise su sincronización.")
                       .arg(red_detalle::TextoSentidoDesfase(r), servidor, red_detalle::FechaHoraServidorTexto(r.hora)),
                   1, 0);
    return true;
}
