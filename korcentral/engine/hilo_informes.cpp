/*
 * Turns one cycle of the reports thread into queued PDF reports, one client after another. The
 * cycle fills an EntornoInformes with its connection and settings, the check reads the due clients
 * through it, and the sending step exports the PDF and queues the e-mail. Only after a successful
 * queueing is `brdaylast` moved forward and the event written, so that column alone carries the
 * progress from one check to the next. The writers set flags in the EntornoInformes, which the
 * cycle passes on once the check is over.
 */
#include "korcentral/engine/hilo_informes.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/nombres_fichero.h"
#include "korcentral/core/relevo_control.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/pdf_historial_servicio.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QFile>
#include <QSqlQuery>

namespace central {

namespace {

const QString kTituloInformeDiario = QStringLiteral("Informe diario de servicios");

QDateTime infdAhora(const EntornoInformes& e) { return e.ahora ? e.ahora() : Ahora(); }

// The settings are fetched at the first use and then kept in `e`, so a whole check works with one
// set of values. The reference lasts only as long as `e.ajustes` holds them.
const AjustesCentral& infdAjustes(EntornoInformes& e)
{
    if (!e.ajustes)
        e.ajustes = Ajustes();
    return *e.ajustes;
}

// The thread's copies of the event and e-mail queue writers: on its own
// connection, only while the program's data link is up.
void infdEvento(EntornoInformes& e, int cliente, int tipo, const QString& texto, const QString& origen = {})
{
    // With the link down the event is dropped, not kept for later.
    if (!enlace_datos.load())
        return;
    if (EscribirEvento(e.db, cliente, 0, tipo, texto, origen))
        e.eventos = true;
}

bool infdEmailCola(EntornoInformes& e, const QString& destinos, const QString& fichero, const QString& mensaje)
{
    // A client with blank recipients gets false here, although the PDF has already been written,
    // and so does not count as served.
    if (!enlace_datos.load() || destinos.trimmed().isEmpty())
        return false;
    const bool ok = NuevoEmailCola(e.db, 0, destinos, mensaje, fichero, CopiaCola{50, false});
    if (ok)
        e.colas = true;
    return ok;
}

}  // namespace

QString TituloInformeDiario(const QString& nombre, const QString& fecha)
{
    return kTituloInformeDiario + QStringLiteral("\r\nen el centro %1\r\ncorrespondiente al %2").arg(nombre, fecha);
}

QString FicheroInformeDiario(const QString& carpeta, const QString& nombre, const QDateTime& ahora)
{
    // `carpeta` is joined as it is and must already end in its separator. On 5 March 2024 at
    // 08:00:30 the name begins with "20240305-080030_", followed by the title and the client's
    // name.
    return NombreFicheroLibre(carpeta + ahora.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('_')
                                  + kTituloInformeDiario + QLatin1Char('_') + LimpiarNombreFichero(nombre),
                              QStringLiteral(".pdf"));
}

bool ComprobarInformes(EntornoInformes& e)
{
    const QDateTime ahora = infdAhora(e);
    struct Due {
        int code;
        QString name;
        QTime hora;
        QString recip;
        QDateTime ultimo;
    };
    // The rows are copied into this list inside a block of their own, so the query is gone before
    // the loop writes on the same connection. With a report time of 08:00, a check at 08:00:30
    // takes a client last served yesterday at 08:00:20; once today's 08:00:31 is stored, the
    // client is not due again until tomorrow after 08:00.
    QList<Due> clientes;
    {
        // Today's report time has passed and the last report is older than it.
        QSqlQuery q = Ejecutar(
            e.db,
            QStringLiteral("select code, name, brdaytime, brdayrecip, brdaylast from clients where disabled = 'F' and "
                           "brdayrep = 'T' and cast(? as timestamp) > cast((cast(? as date) + brdaytime) as timestamp) "
                           "and (brdaylast is null or brdaylast < cast((cast(? as date) + brdaytime) as timestamp)) "
                           "order by brdaytime"),
            {ahora, ahora.date(), ahora.date()});
        while (Siguiente(q))
            clientes.append({q.value(0).toInt(), TextoBD(q.value(1)), q.value(2).toTime(), TextoBD(q.value(3)),
                             FechaHoraBD(q.value(4))});
    }
    bool alguno = false;
    for (const Due& c : clientes) {
        // Closing is looked at between clients, so a report already begun is finished first. The
        // clients left over keep their `brdaylast` and stay due.
        if (cerrando_programa.load())
            break;
        // A client without a previous report starts at yesterday's report time: with 08:00 and a
        // check on 5 March, the report covers from 4 March 08:00.
        const QDateTime desde = c.ultimo.isValid() ? c.ultimo : FechaHora(ahora.date().addDays(-1), c.hora);
        if (!EnviarInformeDiarioCliente(e, c.code, c.name, desde, c.recip))
            continue;   // still due: tried again at the next check
        // Set as soon as the report is queued, so the result does not depend on the update below.
        alguno = true;
        try {
            Transaccion t(e.db);
            Ejecutar(e.db, QStringLiteral("update clients set brdaylast = ? where code = ?"), {infdAhora(e), c.code});
            t.confirmar();
        } catch (const ErrorBaseDatos& ex) {
            AlertaDesdeHilo(QStringLiteral("Error en THiloInformes.ComprobarInformes:\r") + ex.texto());
        }
        // The event comes after the queueing, so it never announces a report that was refused.
        infdEvento(e, c.code, TipoEvento::Informacion,
                   QStringLiteral("Enviado informe diario del centro %1 a %2").arg(c.name, c.recip), c.recip);
    }
    return alguno;
}

// The end of a service day is `cdate` plus `hend`, plus `fcm` and one more minute, plus a day when
// `hend` is earlier than `hini`. A service of 4 March from 22:00 to 06:00 with an `fcm` of 10
// therefore counts as ended on 5 March at 06:11, and belongs to the report whose period holds that
// moment.
bool EnviarInformeDiarioCliente(EntornoInformes& e, int cliente, const QString& nombre, const QDateTime& desde,
                                const QString& destinatarios)
{
    try {
        const AjustesCentral& a = infdAjustes(e);
        QString carpeta;
        // Without a usable export folder nothing is built: the event goes to client 0, the
        // maintenance alert is raised and the client stays due.
        if (!CarpetaExportInformes(a, carpeta)) {
            const QString texto = TextoSinCarpetaExport(carpeta);
            infdEvento(e, 0, TipoEvento::FalloTecnico, texto);
            AlertaMantenimientoRetenida(e.db, texto, CopiaCola{50, false});
            e.colas = true;
            return false;
        }
        // One reading of the clock serves the file name, the title, the end of the period and the
        // e-mail text, so they agree with each other.
        const QDateTime ahora = infdAhora(e);
        const QString fichero = FicheroInformeDiario(carpeta, nombre, ahora);
        try {
            TFormPDF pdf(e.db, a.perfil);
            pdf.label_titulo = TituloInformeDiario(
                nombre, NombreDiaCorto(ahora.date().dayOfWeek()) + QLatin1Char(' ')
                            + ahora.date().toString(QStringLiteral("dd/MM/yyyy")));
            pdf.NombreFicheroPdf = fichero;
            // Every service day of the client whose end (plus its end margin
            // and a minute) falls between the previous report and now.
            pdf.Abrir(QStringLiteral("a.client = ? and dateadd(day, iif(a.hend < a.hini, 1, 0), dateadd(minute, "
                                     "(a.fcm + 1), (a.cdate + a.hend))) between ? and ?"),
                      {cliente, desde, ahora});
            // With no service in the period nothing is exported. The existence test further down
            // then answers false, `brdaylast` stays, and the next check looks again from the same
            // start.
            if (!pdf.Filas().empty())
                pdf.ExportarPDF();
        } catch (const std::exception& ex) {
            AlertaDesdeHilo(QStringLiteral("Error en EnviarInformeDiarioCliente en llamada a FormPDF.ExportarPDF:\r\r")
                            + QString::fromUtf8(ex.what()));
            return false;
        }
        // The file on disk is the proof that the export worked; no e-mail is queued that names a
        // missing attachment.
        if (!QFile::exists(fichero))
            return false;
        const QString cuerpo = TituloInformeDiario(nombre, ahora.date().toString(QStringLiteral("dd/MM/yy")))
            + QStringLiteral("\r\n(") + QStringLiteral("Ver fichero adjunto") + QStringLiteral(")\r\n\r\n")
            + ahora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        return infdEmailCola(e, destinatarios, fichero, MensajeConAsunto(kTituloInformeDiario, cuerpo));
    } catch (const std::exception& ex) {
        AlertaDesdeHilo(QStringLiteral("Error en EnviarInformeDiarioCliente:\r\r") + QString::fromUtf8(ex.what()));
        return false;
    }
}

THiloInformesDiarios::THiloInformesDiarios(PerfilHilo perfil, QObject* parent)
    : THiloInformes(std::move(perfil), parent), inicioMs_(MsMonotonos())
{
}

bool THiloInformesDiarios::CicloPendiente(const AjustesCentral& a, const QDateTime& ahora)
{
    // Not even its connection is opened before: on a slow link each round
    // trip of the start counts. Its checks come every minute.
    if (CiclosEjecutados() == 0 && EsperarPrimerCiclo(inicioMs_, 60000))
        return false;
    // Once a cycle has run, the wait above no longer applies and the base class alone decides.
    return THiloInformes::CicloPendiente(a, ahora);
}

THiloInformesDiarios::~THiloInformesDiarios()
{
    // Stopped here, while this class's cycle still exists.
    PedirParada();
    // The stop has to be requested first, because wait() blocks until the thread's run has ended.
    wait();
}

void THiloInformesDiarios::Ciclo(QSqlDatabase db, const AjustesCentral& a)
{
    EntornoInformes e;
    e.db = db;
    // A copy of its own, so the check does not depend on how long the caller's `a` lives. `ahora`
    // stays unset, which means the computer's clock.
    e.ajustes = std::make_shared<const AjustesCentral>(a);
    ComprobarInformes(e);
    if (e.eventos)
        MarcarEventos();
    if (e.colas)
        MarcarColas();
}

}  // namespace central
