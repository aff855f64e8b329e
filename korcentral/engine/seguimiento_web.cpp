/*
 * Sends the installation's health and its events to the tracking service as GET requests on one
 * background thread. CalcularEstadoSeguimiento turns the ages of terminals and threads into flags
 * and a text, which EnviarEstadoSeguimientoWeb sends and may also raise as a maintenance alert;
 * EnviarEventoSeguimientoWeb cleans and sends one text. Both build the address with swUrl on the
 * caller's thread and leave the network call to swPedir on the pool. A failed request ends in
 * swAlerta and is not repeated.
 */
#include "korcentral/engine/seguimiento_web.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/engine/receptor_hilos.h"
#include "platform/archivo_ini.h"
#include "platform/cliente_http.h"
#include "shared/consultas_bd.h"
#include "shared/m2m.h"

#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include <memory>

namespace central {

namespace {

// Longer than this since the last sign of life: stuck.
constexpr qint64 kMsDetenido = 5 * 60 * 1000;

// Created on first use and never deleted, so no destructor waits for a request at program exit;
// EsperarSeguimientoWeb is the wait.
QThreadPool& swPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);   // one at a time: the service gets them in order
        return p;
    }();
    return *pool;
}

// The ini file is read again on each call, so an edited key counts from the next request; a blank
// key or a file that does not load falls through to the default.
QString swServidor()
{
    const QString fijo = OpcionesSeguimientoWeb().servidor.trimmed();
    if (!fijo.isEmpty())
        return fijo;
    ArchivoIni ini(RutaIniPrograma());
    if (ini.cargar()) {
        const QString s = ini.leer(QStringLiteral("config"), QStringLiteral("seguimiento_servidor")).trimmed();
        if (!s.isEmpty())
            return s;
    }
    return kServidorSeguimientoPorDefecto;
}

// Runs on the pool's thread for a failed request, but on the caller's thread when the installation
// code cannot be read.
void swAlerta(const QString& texto)
{
    const auto& a = OpcionesSeguimientoWeb().alerta;
    if (a)
        a(texto);
    else
        AlertaDesdeHilo(texto);
}

// One GET, on the pool's thread. True with status 200.
bool swPedir(const QByteArray& url, const QString& rutina)
{
    // The time limits bound how long one request holds the pool's only thread, behind which later
    // requests queue.
    OpcionesHttp op;
    op.segundosConexion = 8;
    op.segundosSinDatos = 30;
    op.segundosTotales = 30;
    op.maximoBytes = 1024 * 1024;
    op.ficheroCA = OpcionesSeguimientoWeb().ficheroCA;
    op.cabeceras << QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded");
    ClienteHttp cliente(op);
    const RespuestaHttp r = cliente.Get(url);
    if (!r.completa || r.codigo != 200) {
        // An answer that arrived whole is reported by its status code, for example 404; otherwise
        // the client's own error text is the reason.
        const QString motivo = r.completa ? QStringLiteral("Código respuesta: ") + QString::number(r.codigo) : r.error;
        swAlerta(QStringLiteral("Error en ") + rutina + QStringLiteral(" en llamada a TIdHTTP.Get:\r") + QString::fromLatin1(url)
                 + QStringLiteral("\r\r") + motivo);
        return false;
    }
    return true;
}

// The request of the current settings and identifiers; empty without them.
// `codigo` is the installation code as last read from the database.
QByteArray swUrl(const QString& codigo, const QString& numero, const QString& texto)
{
    // Both senders take an empty URL as "do not send": the state's future becomes false at once
    // and an event is dropped.
    const QString serie = instalacion.nserie.trimmed();
    if (serie.isEmpty() || codigo.trimmed().isEmpty())
        return {};
    return UrlSeguimiento(swServidor(), Ajustes()->m2m_ssl, serie, codigo, numero, texto);
}

}  // namespace

// One instance for the whole program. The host is read when a URL is built, the certificate file
// and the alert when the request runs.
OpcionesSeguimiento& OpcionesSeguimientoWeb()
{
    static OpcionesSeguimiento o;
    return o;
}

QString LimpiarTextoSeguimiento(const QString& texto)
{
    QString t = texto.trimmed();
    // The final "." goes before ":" becomes ".", so "Fin." gives "Fin" but "Fin:" gives "Fin.".
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    t.replace(QLatin1Char('/'), QLatin1Char('-'));
    for (const QChar c : {QLatin1Char('['), QLatin1Char(']'), QLatin1Char('('), QLatin1Char(')')})
        t.remove(c);
    t.replace(QLatin1Char(':'), QLatin1Char('.'));
    // Pairs go before single "\r"; the other way round each pair would leave its "\n" behind.
    t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    t.replace(QLatin1Char('\r'), QLatin1Char(' '));
    t.replace(QStringLiteral("  "), QStringLiteral(" "));
    return t;
}

// Several faults of one terminal add several sentences but a single flag; a closed port plus a
// stopped HTTP thread gives 1 | 4 = 5.
EstadoSeguimiento CalcularEstadoSeguimiento(const QList<TerminalSeguimiento>& terminales,
                                            const QList<HiloSeguimiento>& hilos, qint64 ahoraMs)
{
    EstadoSeguimiento e;
    QStringList textos;
    for (const TerminalSeguimiento& t : terminales) {
        // A terminal being stopped is skipped, or its closed port would be reported as a fault.
        if (t.error || t.parando || t.ultimaSerieMs < 0)
            continue;
        const QString puerto = QStringLiteral("El puerto ") + t.puerto;
        if (!t.abierto) {
            e.flags |= 1;
            textos << puerto + QStringLiteral(" está cerrado.");
        }
        if (!t.cts) {
            e.flags |= 1;
            textos << puerto + QStringLiteral(" tiene el CTS a 0.");
        }
        // Strictly more than the limit: 300000 ms is still alive, 300001 ms is not. The threads
        // below use the same edge.
        if (ahoraMs - t.ultimaSerieMs > kMsDetenido) {
            e.flags |= 1;
            textos << puerto + QStringLiteral(" no responde desde hace más de 5 minutos.");
        }
    }
    for (const HiloSeguimiento& h : hilos) {
        if (h.ultimaMs < 0 || ahoraMs - h.ultimaMs <= kMsDetenido)
            continue;
        int flag = 0;
        QString nombre;
        switch (h.clase) {
        case HiloClase::Proceso:
            flag = 2;
            nombre = QStringLiteral("El hilo de proceso de servicios");
            break;
        case HiloClase::HTTP:
            flag = 4;
            nombre = QStringLiteral("El hilo de HTTP");
            break;
        case HiloClase::Email:
            flag = 8;
            nombre = QStringLiteral("El hilo de envío de emails");
            break;
        case HiloClase::Informes:
            flag = 16;
            nombre = QStringLiteral("El hilo de gestión de informes");
            break;
        default:
            // Inside the switch, continue acts on the for loop, so neither flag nor text is added.
            continue;   // the mailbox thread is not watched
        }
        e.flags |= flag;
        textos << nombre + QStringLiteral(" parece detenido. El último proceso fue a las ") + FechaHoraTexto(h.ultima);
    }
    e.texto = e.flags == 0 ? QStringLiteral("OK") : textos.join(QStringLiteral(". "));
    return e;
}

QByteArray UrlSeguimiento(const QString& servidor, bool ssl, const QString& serie, const QString& codigo,
                          const QString& numero, const QString& texto)
{
    QString host = servidor.trimmed();
    // The scheme comes from `ssl` alone, so one written in the setting is dropped.
    for (const QLatin1String esquema : {QLatin1String("http://"), QLatin1String("https://")})
        if (host.startsWith(esquema, Qt::CaseInsensitive))
            host.remove(0, esquema.size());
    // The route begins with "/", so a trailing one here would be doubled.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    // Must come before the encoding, which would turn the braces into %7B and %7D and hide the
    // placeholder.
    host.replace(QStringLiteral("{nserie}"), serie.trimmed(), Qt::CaseInsensitive);
    QByteArray url = ssl ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://");
    // ":[]" stay unencoded so that a port or a bracketed IPv6 address survives.
    url += QUrl::toPercentEncoding(host, ":[]");
    url += kRutaSeguimiento.toLatin1();
    // "a/b 10:30" becomes "a%2Fb%2010%3A30". An empty element still writes its "/", so the later
    // ones keep their position.
    for (const QString& elemento : {serie.trimmed(), codigo.trimmed(), numero, texto})
        url += '/' + QUrl::toPercentEncoding(elemento);
    return url;
}

std::shared_future<bool> EnviarEstadoSeguimientoWeb(QSqlDatabase db, const EstadoSeguimiento& estado)
{
    // A promise cannot be copied; the shared pointer lets the lambda keep it alive after this
    // function has returned.
    auto promesa = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> futuro = promesa->get_future().share();
    const auto a = Ajustes();
    // The state is sent from the window thread's connection: the code is
    // read there afresh; the events, sent from any thread, use the code of
    // that last read (or of the reception's last poll).
    QString codigo = CodigoInstalacion();
    // If the read throws, `codigo` keeps the last known value and the state is still sent with it.
    if (db.isOpen()) {
        try {
            codigo = LeerCodigoInstalacion(db);
        } catch (const std::exception& e) {
            swAlerta(QStringLiteral("Error en EnviarEstadoSeguimientoWeb:\r") + QString::fromUtf8(e.what()));
        }
    }
    const QByteArray url = swUrl(codigo, QString::number(estado.flags), estado.texto);
    if (url.isEmpty())
        promesa->set_value(false);
    else
        swPool().start([promesa, url] { promesa->set_value(swPedir(url, QStringLiteral("EnviarEstadoSeguimientoWeb"))); });
    // The alert goes out whatever the request gives.
    if (estado.flags > 0 && a->monitorweb_alertarmant)
        AlertaMantenimientoRetenida(db, QStringLiteral("Alerta de monitorización remota:\r\nCódigo de respuesta: ")
                                            + QString::number(estado.flags) + QStringLiteral("\r\n\r\n") + estado.texto);
    return futuro;
}

void EnviarEventoSeguimientoWeb(int tipo, const QString& texto)
{
    // Removing brackets can leave blanks at the ends, hence the second trim: "( )" cleans to " "
    // and then to nothing, so no event goes out.
    const QString limpio = LimpiarTextoSeguimiento(texto).trimmed();
    if (limpio.isEmpty())
        return;
    const QByteArray url = swUrl(CodigoInstalacion(), QString::number(tipo), limpio);
    if (url.isEmpty())
        return;
    swPool().start([url] { swPedir(url, QStringLiteral("EnviarEventoSeguimientoWeb")); });
}

// Requests still queued count as well as the running one; -1 waits without limit.
bool EsperarSeguimientoWeb(int milisegundos) { return swPool().waitForDone(milisegundos); }

}  // namespace central
