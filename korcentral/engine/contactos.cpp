#include "korcentral/engine/contactos.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

namespace central {

namespace {

QString ctRecurso(const char* texto) { return TextoTraducido(QString::fromUtf8(texto)); }
QString ctDesconocido() { return ctRecurso("desconocido"); }

QDateTime ctAhora(const ContextoContacto& c) { return c.ahora ? c.ahora() : Ahora(); }

// The contact's local time: the reading's GMT plus its zone offset.
QDateTime ctHoraLectura(const LecturaContacto& l)
{
    const QDateTime gmt(l.gmt.date(), l.gmt.time());
    return SumarSegundos(gmt, qint64(l.zonaHoraria) * 3600);
}

QDateTime ctSumarMinutos(const QDateTime& fh, int minutos) { return SumarSegundos(fh, qint64(minutos) * 60); }


constexpr const char* kCtPrimerContacto = "Primer contacto en servicio %s del cliente %s desde %s";
constexpr const char* kCtContacto = "Contacto en servicio %s del cliente %s desde %s";
constexpr const char* kCtRecuperado = "Recuperado contacto en servicio %s del cliente %s desde %s";
constexpr const char* kCtFinal = "Contacto final desde el servicio %s del cliente %s desde %s";
constexpr const char* kCtAnterior =
    "Contacto en servicio %s en cliente %s desde %s descartado por ser anterior al inicio del servicio";
constexpr const char* kCtExcluido = "Contacto en día excluido en calendario del servicio %s del cliente %s desde %s.";
constexpr const char* kCtNoActivo = "Contacto de servicio no activo (%s en cliente %s) desde %s";
constexpr const char* kCtDesconocidoCliente = "Contacto desde servicio desconocido en cliente %s desde %s";
constexpr const char* kCtDesconocido = "Contacto desconocido desde %s.";

QString ctNoEncontradoControl(int servicio, const QDate& dia)
{
    return QStringLiteral("Servicio %1, día %2:\r\rNo encontrado registro de control.")
        .arg(servicio)
        .arg(dia.toString(QStringLiteral("dd/MM/yyyy")));
}

QString ctColumnasControl(const QList<CampoControl>& campos)
{
    static const QRegularExpression identificador(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList partes;
    for (const CampoControl& c : campos) {
        if (!identificador.match(c.columna).hasMatch())
            throw ErrorBaseDatos(QStringLiteral("Columna de control no válida: ") + c.columna);
        partes << c.columna + QStringLiteral(" = ?");
    }
    return partes.join(QStringLiteral(", "));
}

// A typed null, so that the driver binds it to a timestamp column.
QVariant ctFechaHoraONulo(const QDateTime& fh)
{
    return fh.isValid() ? QVariant(fh) : QVariant(QMetaType::fromType<QDateTime>());
}

// Sends one message to a recipient: an address gets an e-mail row, anything
// else an SMS row. True when queued.
bool ctEncolar(const ContextoContacto& c, int servicio, const QString& destino, const QString& mensaje)
{
    if (destino.contains(QLatin1Char('@')))
        return NuevoEmailCola(c.db, servicio, destino, mensaje, QString(), c.cola);
    return NuevoAvisoCola(c.db, servicio, destino, mensaje, TipoAviso::SMS, c.cola);
}

struct CtServicio {
    int servicio = 0;
    int cliente = 0;
    QString nombreServicio;
    QString nombreCliente;
};

// Name, client and client name of a service row (for the messages).
bool ctLeerServicioMensajes(QSqlDatabase db, int servicio, CtServicio& s, bool* grupos = nullptr)
{
    QSqlQuery q = Ejecutar(db, QStringLiteral("select servname, client, clientname, ncorder from br_services where service = ?"),
                           {servicio});
    if (!q.next())
        return false;
    s.servicio = servicio;
    s.nombreServicio = TextoBD(q.value(0));
    s.cliente = q.value(1).toInt();
    s.nombreCliente = TextoBD(q.value(2));
    if (grupos)
        *grupos = BooleanoBD(q.value(3));
    return true;
}

// The control row of a service's day, as a security contact reads it.
struct CtControl {
    bool hay = false;
    QDate fecha;
    int estado = 0;
    bool avisado = false;   // ncadvised
    int gruposAvisados = 0; // ncadvno
};

CtControl ctLeerControl(QSqlDatabase db, int servicio, const QDate& dia)
{
    CtControl r;
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select service, cdate, status, ncadvised, ncadvno from br_control "
                                          "where service = ? and cdate = ?"),
                           {servicio, dia});
    if (!q.next())
        return r;
    r.hay = true;
    r.fecha = q.value(1).toDate();
    r.estado = q.value(2).toInt();
    r.avisado = BooleanoBD(q.value(3));
    r.gruposAvisados = q.value(4).toInt();
    return r;
}

}  // namespace

QString TextoEventoContacto(const char* plantilla, const QStringList& valores)
{
    QString t = TextoTraducido(QString::fromUtf8(plantilla));
    // Each value goes to the next mark after the previous value: a name
    // typed with "%s" in it keeps it, and the later values their places.
    qsizetype desde = 0;
    for (const QString& v : valores) {
        const qsizetype i = t.indexOf(QLatin1String("%s"), desde);
        if (i < 0)
            break;
        t.replace(i, 2, v);
        desde = i + v.size();
    }
    return t;
}

// ---------------------------------------------------------------------------
// Lookups

QString NombreCliente(QSqlDatabase db, int codigo)
{
    return TextoBD(ValorUnico(db, QStringLiteral("select name from clients where code = ?"), {codigo}));
}

QString NombreOperario(QSqlDatabase db, int codigo)
{
    return TextoBD(ValorUnico(db, QStringLiteral("select name from workers where code = ?"), {codigo}));
}

QString DescripcionLectura(int lector, qint64 punto, const QDateTime& hora, const QDate& hoy)
{
    const QString formato = hora.date() == hoy ? QStringLiteral("HH:mm:ss") : QStringLiteral("dd/MM/yy HH:mm:ss");
    QString leido = ctRecurso("leído a las %s");
    leido.replace(QLatin1String("%s"), hora.toString(formato));
    return ctRecurso("Lector").toLower() + QStringLiteral(": ") + QString::number(lector) + QStringLiteral(" / ") +
           ctRecurso("Punto").toLower() + QStringLiteral(": ") + QString::number(punto) + QStringLiteral(", ") + leido.toLower();
}

QString RellenarPlantillaAviso(const QString& plantilla, const QString& cliente, const QString& servicio, const QString& t,
                               const QDateTime& hora)
{
    QString r = plantilla;
    r.replace(QLatin1String("{c}"), cliente, Qt::CaseInsensitive);
    r.replace(QLatin1String("{s}"), servicio, Qt::CaseInsensitive);
    r.replace(QLatin1String("{t}"), t, Qt::CaseInsensitive);
    r.replace(QLatin1String("{f}"), hora.toString(QStringLiteral("dd/MM/yy HH:mm")), Qt::CaseInsensitive);
    return r;
}

DatosPunto ObtenerDatosPunto(QSqlDatabase db, qint64 punto, int margenIni, int margenFin)
{
    DatosPunto r{0, ctDesconocido()};
    try {
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select service, bractive, buttonname, timestatus from br_getcpos(?, ?, ?) "
                                              "order by bractive desc, timestatus, status"),
                               {punto, margenIni, margenFin});
        if (q.next()) {
            r.servicio = q.value(0).toInt();
            r.nombre = TextoBD(q.value(2));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en ObtenerDatosPunto:\r") + e.texto());
        return DatosPunto{0, ctDesconocido()};
    }
    return r;
}

bool ModoDiaServicio(QSqlDatabase db, int servicio, int diaSemana, const QDate& hoy, const QDate& wdate)
{
    const QDate d = FechaServicio(diaSemana, wdate, QTime(0, 0), hoy).date();
    try {
        QSqlQuery q = Ejecutar(db, QStringLiteral("select mode from days_br where code = ? and cdate = ?"), {servicio, d});
        // A day written without a mode is an exclusion.
        return q.next() && q.value(0).toInt() == 0;
    } catch (const ErrorBaseDatos&) {
        return false;
    }
}

int ActualizarEstadoControl(QSqlDatabase db, int servicio, int estadoLeido, const QList<CampoControl>& campos, const QDate& fecha,
                            QString* sentencia)
{
    if (campos.isEmpty())
        return 0;
    QString sql = QStringLiteral("update br_control set ") + ctColumnasControl(campos) +
                  QStringLiteral(" where service = ? and status = ?");
    QVariantList valores;
    for (const CampoControl& c : campos)
        valores << c.valor;
    valores << servicio << estadoLeido;
    if (fecha.isValid()) {
        sql += QStringLiteral(" and cdate = ?");
        valores << fecha;
    }
    if (sentencia)
        *sentencia = sql;
    QSqlQuery q = Ejecutar(db, sql, valores);
    return q.numRowsAffected();
}

int BorrarAvisosServicio(const ContextoContacto& c, int servicio)
{
    if (!enlace_datos.load())
        return 0;
    const QString sql = QStringLiteral("delete from br_queue where service = ? and type not in (2,3,4)");
    for (int intento = 0; intento < 3; ++intento) {
        if (intento > 0)
            QThread::msleep(100);
        try {
            QSqlQuery q = Ejecutar(c.db, sql, {servicio});
            const int filas = q.numRowsAffected();
            if (filas > 0) {
                cola_modificada = true;
                PedirAVentana(PeticionVentana::ActColas);
            }
            // A try that ran is final: with nothing queued there is nothing to wait for.
            return qMax(filas, 0);
        } catch (const ErrorBaseDatos&) {
            // tried again
        }
    }
    return 0;
}

void EnviarAvisoFinAlerta(const ContextoContacto& c, int servicio, const QString& mensaje, int n)
{
    const auto a = Ajustes();
    const QString responsable = a->movil_alertas;
    bool responsablePendiente = !responsable.isEmpty();
    CtServicio s;
    try {
        bool grupos = false;
        if (!ctLeerServicioMensajes(c.db, servicio, s, &grupos))
            s.servicio = servicio;
        QString sql = QStringLiteral("select ncorder, tel from br_tels where service = ? and advice = 'T'");
        QVariantList valores{servicio};
        if (grupos && n > 0) {
            sql += QStringLiteral(" and ncorder <= ?");
            valores << n;
        }
        sql += QStringLiteral(" order by ncorder, tel");
        QSqlQuery q = Ejecutar(c.db, sql, valores);
        while (q.next()) {
            const QString tel = TextoBD(q.value(1));
            if (responsablePendiente && (a->nomovil_nc || tel == responsable))
                responsablePendiente = false;
            ctEncolar(c, servicio, tel, mensaje);
            EscribirEvento(c.db, s.cliente, servicio, TipoEvento::Informacion,
                           TextoEventoContacto("Notificado fin de alerta de servicio %s en %s a %s", {s.nombreServicio, s.nombreCliente, tel}),
                           tel, c.eventos);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en EnviarAvisoFinAlerta:\r") + e.texto());
    }
    if (responsablePendiente) {
        ctEncolar(c, servicio, responsable, mensaje);
        EscribirEvento(c.db, s.cliente, servicio, TipoEvento::Informacion,
                       TextoEventoContacto("Notificado fin de alerta de servicio %s en %s a %s",
                               {s.nombreServicio, s.nombreCliente, ctRecurso("Responsable de alertas")}),
                       responsable, c.eventos);
    }
}

void EnviarAvisoInfo(const ContextoContacto& c, int servicio, const QString& mensaje, bool primero)
{
    try {
        CtServicio s;
        if (!ctLeerServicioMensajes(c.db, servicio, s))
            s.servicio = servicio;
        QSqlQuery q = Ejecutar(c.db,
                               QStringLiteral("select tel\nfrom br_tels\nwhere service = ?\nand info = 'T'\n"
                                              "and not tel containing '-'\nand not tel containing '*'\n") +
                                   (primero ? QStringLiteral("and infotype in (1,3)") : QStringLiteral("and infotype in (2,3)")),
                               {servicio});
        const bool exhaustivo = Exhaustivo();
        while (q.next()) {
            const QString tel = TextoBD(q.value(0));
            ctEncolar(c, servicio, tel, mensaje);
            if (exhaustivo)
                EscribirEvento(c.db, s.cliente, servicio, TipoEvento::Informacion,
                               TextoEventoContacto("Información de contacto de servicio %s en %s a %s", {s.nombreServicio, s.nombreCliente, tel}),
                               tel, c.eventos);
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en EnviarAvisoInfo:\r") + e.texto());
    }
}

// ---------------------------------------------------------------------------
// Security contacts

void ProcesarControlPos(const ContextoContacto& c, const LecturaContacto& l)
{
    const auto a = Ajustes();
    const QDateTime ahora = ctAhora(c);
    FrenteContacto f;
    f.hora = ctHoraLectura(l);
    f.descripcion = DescripcionLectura(l.lector, l.punto, f.hora, ahora.date());
    f.origen = ctRecurso("Lector") + QLatin1Char(' ') + QString::number(l.lector);
    f.textoPlantilla = f.descripcion;

    const DatosPunto p = ObtenerDatosPunto(c.db, l.punto, a->margen_contacto_ini, a->margen_contacto_fin);
    if (p.servicio > 0) {
        ProcesarContactoSeguridad(c, p.servicio, f);
        return;
    }
    // A reading of no service is logged only when the setting is on (and
    // reachable: on-line control with contact processing).
    if (!(a->online && a->onlinecpos && a->online_servdesc))
        return;
    QSqlQuery q = Ejecutar(c.db,
                           QStringLiteral("select code, name from clients where code in (select client from buttons where code = ?)"),
                           {l.punto});
    if (q.next())
        EscribirEvento(c.db, q.value(0).toInt(), 0, TipoEvento::ContactoDesconocido,
                       TextoEventoContacto(kCtDesconocidoCliente, {TextoBD(q.value(1)), f.descripcion}), f.origen, c.eventos);
    else
        EscribirEvento(c.db, 0, 0, TipoEvento::ContactoDesconocido, TextoEventoContacto(kCtDesconocido, {f.descripcion}), f.origen,
                       c.eventos);
}

void ProcesarContactoSeguridad(const ContextoContacto& c, int servicio, const FrenteContacto& f)
{
    const auto a = Ajustes();
    const QDateTime ahora = ctAhora(c);

    // Step 3: the service.
    QSqlQuery qs = Ejecutar(c.db,
                            QStringLiteral("select service, client, bractive, wday, hini, hend, night, mode, interval, ncorder, "
                                           "cpos, clientname, servname, wdate from br_services where service = ?"),
                            {servicio});
    if (!qs.next())
        return;
    const int cliente = qs.value(1).toInt();
    const bool activo = BooleanoBD(qs.value(2));
    const int diaSemana = qs.value(3).toInt();
    const QTime hini = qs.value(4).toTime();
    const int modo = qs.value(7).toInt();
    const int intervalo = qs.value(8).toInt();
    QString nombreCliente = TextoBD(qs.value(11));
    QString nombreServicio = TextoBD(qs.value(12));
    const QDate wdate = qs.value(13).toDate();
    if (nombreCliente.isEmpty())
        nombreCliente = ctDesconocido();
    if (nombreServicio.isEmpty())
        nombreServicio = ctDesconocido();
    qs.finish();

    // The day of the control row the cycle keeps (a one-date row's own date).
    const QDateTime inicioDia = FechaServicio(diaSemana, wdate, hini, ahora.date());
    const QStringList nombres{nombreServicio, nombreCliente, f.descripcion};

    // Step 4: the control row of the day must exist.
    CtControl ctl = ctLeerControl(c.db, servicio, inicioDia.date());
    if (!ctl.hay) {
        AlertaDesdeHilo(ctNoEncontradoControl(servicio, inicioDia.date()));
        return;
    }
    // Steps 5 to 7.
    if (!activo) {
        if (!f.sinEventoDescarte)
            EscribirEvento(c.db, cliente, servicio, TipoEvento::ControlPosicion, TextoEventoContacto(kCtNoActivo, nombres), f.origen,
                           c.eventos);
        return;
    }
    if (ModoDiaServicio(c.db, servicio, diaSemana, ahora.date(), wdate)) {
        if (!f.sinEventoDescarte)
            EscribirEvento(c.db, cliente, servicio, TipoEvento::ContactoDiaExcluido, TextoEventoContacto(kCtExcluido, nombres), f.origen,
                           c.eventos);
        return;
    }
    if (ctSumarMinutos(inicioDia, -a->margen_contacto_ini) > f.hora) {
        EscribirEvento(c.db, cliente, servicio, TipoEvento::ContactoDescartado, TextoEventoContacto(kCtAnterior, nombres), f.origen,
                       c.eventos);
        return;
    }

    int tipo = TipoEvento::Contacto;
    QString texto;
    QString plantillaFin;
    int n = 0;
    bool primero = false;
    // Steps 8 to 10: classified by the status read, written only while the
    // row still has that status; a change meanwhile (another contact, the
    // automaton) is read again and classified anew.
    for (int ronda = 0; ronda < 3; ++ronda) {
        plantillaFin.clear();
        n = 0;
        primero = false;
        int estadoNuevo = ctl.estado;
        switch (ctl.estado) {
        case 0:
            tipo = ctl.avisado ? TipoEvento::ContactoRecuperado : TipoEvento::PrimerContacto;
            texto = TextoEventoContacto(kCtPrimerContacto, nombres);
            primero = true;
            if (f.noInicial) {
                tipo = TipoEvento::ContactoNoInicial;
                texto += QLatin1Char(' ') + ctRecurso("El teléfono no es INICIAL.");
                if (!a->no_inic_abre_serv) {
                    // Both events, and the service stays as it was.
                    EscribirEvento(c.db, cliente, servicio, tipo, texto, f.origen, c.eventos);
                    EscribirEvento(c.db, cliente, servicio, TipoEvento::ContactoDescartado,
                                   texto + QLatin1Char(' ') + ctRecurso("No se abre el servicio."), f.origen, c.eventos);
                    return;
                }
            }
            if (ctl.avisado && a->fin_alerta) {
                plantillaFin = a->texto_aviso_primer;
                n = ctl.gruposAvisados;
            }
            estadoNuevo = 1;
            break;
        case 1:
        case 2:
            tipo = TipoEvento::Contacto;
            texto = TextoEventoContacto(kCtContacto, nombres);
            estadoNuevo = 1;
            break;
        case 3:
            tipo = TipoEvento::ContactoRecuperado;
            texto = TextoEventoContacto(kCtRecuperado, nombres);
            if (ctl.avisado && a->fin_alerta) {
                plantillaFin = a->texto_aviso_fina;
                n = ctl.gruposAvisados;
            }
            estadoNuevo = 1;
            break;
        case 4:
        case 6:   // final alert sent: the final contact arrived late
            tipo = TipoEvento::ContactoFinal;
            texto = TextoEventoContacto(kCtFinal, nombres);
            estadoNuevo = 5;
            break;
        case 5:
            tipo = TipoEvento::ContactoFinal;
            texto = TextoEventoContacto(kCtFinal, nombres);
            break;
        default:
            tipo = TipoEvento::Contacto;
            texto = TextoEventoContacto(kCtContacto, nombres);
            break;
        }

        QDateTime siguiente;
        if (ctl.estado >= 0 && ctl.estado <= 3 && intervalo > 0) {
            if (modo == 0) {
                siguiente = ctSumarMinutos(f.hora, intervalo);
            } else if (modo == 1) {
                const QDateTime ahoraRonda = ctAhora(c);
                siguiente = inicioDia;
                while (ahoraRonda > siguiente)
                    siguiente = ctSumarMinutos(siguiente, intervalo);
                siguiente = ctSumarMinutos(siguiente, intervalo);
            }
        }

        QList<CampoControl> campos{{QStringLiteral("lastcontact"), f.hora},
                                   {QStringLiteral("lastadvice"), ctFechaHoraONulo({})},
                                   {QStringLiteral("reqno"), 0},
                                   {QStringLiteral("ncadvised"), QStringLiteral("F")},
                                   {QStringLiteral("ncadvno"), 0}};
        if (estadoNuevo != ctl.estado)
            campos.append({QStringLiteral("status"), estadoNuevo});
        campos.append({QStringLiteral("nextcontact"), ctFechaHoraONulo(siguiente)});
        QString sentencia;
        try {
            if (ActualizarEstadoControl(c.db, servicio, ctl.estado, campos, ctl.fecha, &sentencia) > 0) {
                PedirAVentana(PeticionVentana::ActPant);
                break;
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaDesdeHilo(QStringLiteral("Error en consulta:\r") + e.texto() + QStringLiteral("\r\r") + sentencia);
            break;
        }
        const CtControl releido = ctLeerControl(c.db, servicio, ctl.fecha);
        if (!releido.hay) {
            // The day moved on under us: the contact is still logged below.
            AlertaDesdeHilo(ctNoEncontradoControl(servicio, ctl.fecha));
            break;
        }
        ctl = releido;
    }

    // Step 11: the history row of the day.
    try {
        Ejecutar(c.db,
                 QStringLiteral("update br_hist set lastcontact = ?, contactcount = contactcount + 1 "
                                "where service = ? and cdate = ? and op = 0"),
                 {f.hora, servicio, ctl.fecha});
    } catch (const ErrorBaseDatos&) {
    }
    // Steps 12 to 15.
    BorrarAvisosServicio(c, servicio);
    EscribirEvento(c.db, cliente, servicio, tipo, texto, f.origen, c.eventos);
    if (!plantillaFin.isEmpty())
        EnviarAvisoFinAlerta(c, servicio,
                             RellenarPlantillaAviso(plantillaFin, nombreCliente, nombreServicio, f.textoPlantilla, f.hora), n);
    if (!a->texto_aviso_info.isEmpty())
        EnviarAvisoInfo(c, servicio,
                        RellenarPlantillaAviso(a->texto_aviso_info, nombreCliente, nombreServicio, f.textoPlantilla, f.hora),
                        primero);
}

// ---------------------------------------------------------------------------
// Presence contacts

ClienteOperario LocalizarClienteOperario(QSqlDatabase db, int lector, qint64 punto, const QDateTime& hora)
{
    ClienteOperario r;
    r.nombreCliente = ctDesconocido();
    r.nombreOperario = ctDesconocido();
    const QDate d = hora.date();
    int c1 = 0, w1 = 0;
    AsignacionLectorFecha(db, lector, d, c1, w1);
    if (c1 > 0)
        r.cliente = c1;
    else if (w1 > 0)
        r.operario = w1;
    int c2 = 0, w2 = 0;
    AsignacionPuntoFecha(db, punto, d, c2, w2);
    if (c2 > 0) {
        if (r.cliente == 0)
            r.cliente = c2;
    } else if (w2 > 0 && r.operario == 0) {
        r.operario = w2;
    }
    if (r.cliente > 0)
        r.nombreCliente = NombreCliente(db, r.cliente);
    if (r.operario > 0)
        r.nombreOperario = NombreOperario(db, r.operario);
    return r;
}

namespace {

// The presence service of the client that takes the worker's reading: the
// first (in timestatus order) among whose workers the worker is, else the
// first without workers. 0 when none; errors go to the error alert.
int ctServicioPresencia(const ContextoContacto& c, int cliente, int operario, int margenIni, int margenFin)
{
    const QString sql = QStringLiteral(
        "select service, servname, timestatus from br_getservices(?, ?) "
        "where service > 0 and identoper = 3 and client = ? order by timestatus");
    try {
        QList<int> servicios;
        {
            QSqlQuery q = Ejecutar(c.db, sql, {margenIni, margenFin + 5, cliente});
            while (q.next())
                servicios << q.value(0).toInt();
        }
        QList<int> sinOperarios;
        for (int s : servicios) {
            QSqlQuery q = Ejecutar(c.db, QStringLiteral("select distinct op from br_ops where service = ?"), {s});
            bool alguno = false;
            while (q.next()) {
                alguno = true;
                if (operario > 0 && q.value(0).toInt() == operario)
                    return s;
            }
            if (!alguno)
                sinOperarios << s;
        }
        return sinOperarios.isEmpty() ? 0 : sinOperarios.first();
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en ProcesarControlPosMant:\r") + e.texto() + QStringLiteral("\r\r") + sql);
        return 0;
    }
}

}  // namespace

void ProcesarControlPosMant(const ContextoContacto& c, const LecturaContacto& l)
{
    const auto a = Ajustes();
    const QDateTime ahora = ctAhora(c);
    const QDateTime hora = ctHoraLectura(l);
    const QString descripcion = DescripcionLectura(l.lector, l.punto, hora, ahora.date());
    const QString origen = ctRecurso("Lector").toLower() + QLatin1Char(' ') + QString::number(l.lector);
    const ClienteOperario co = LocalizarClienteOperario(c.db, l.lector, l.punto, hora);

    int servicio = 0;
    if (co.cliente > 0)
        servicio = ctServicioPresencia(c, co.cliente, co.operario, a->margen_contacto_ini, a->margen_contacto_fin);

    int tipo = 0;   // 0: no event
    QString texto;
    int clienteEvento = co.cliente;
    bool leidoControl = false;
    QDate fechaControl;

    if (servicio <= 0) {
        servicio = 0;
        tipo = TipoEvento::ContactoDesconocido;
        texto = TextoEventoContacto(kCtDesconocidoCliente, {co.cliente > 0 ? co.nombreCliente : ctDesconocido(), descripcion});
    } else {
        QSqlQuery qs = Ejecutar(c.db,
                                QStringLiteral("select service, bractive, wday, hini, hend, night, mode, interval, ncorder, cpos, "
                                               "minpres, identoper, servname, wdate from br_services where service = ?"),
                                {servicio});
        if (!qs.next())
            return;
        const bool activo = BooleanoBD(qs.value(1));
        const int diaSemana = qs.value(2).toInt();
        const QTime hini = qs.value(3).toTime();
        const int minpres = qs.value(10).toInt();
        QString nombreServicio = TextoBD(qs.value(12));
        const QDate wdate = qs.value(13).toDate();
        if (nombreServicio.isEmpty())
            nombreServicio = ctDesconocido();
        qs.finish();
        const QStringList nombres{nombreServicio, co.nombreCliente, descripcion};
        const QDateTime inicioDia = FechaServicio(diaSemana, wdate, hini, ahora.date());

        if (!activo) {
            tipo = TipoEvento::ContactoDiaExcluido;
            texto = TextoEventoContacto(kCtNoActivo, nombres);
        } else if (ModoDiaServicio(c.db, servicio, diaSemana, ahora.date(), wdate)) {
            tipo = TipoEvento::ContactoDiaExcluido;
            texto = TextoEventoContacto(kCtExcluido, nombres);
        } else if (ctSumarMinutos(inicioDia, -a->margen_contacto_ini) > hora) {
            tipo = TipoEvento::ContactoDescartado;
            texto = TextoEventoContacto(kCtAnterior, nombres);
        } else {
            const QString selControl = QStringLiteral("select status, firstcontact, cdate from br_control where service = ? and cdate = ?");
            QDate dia = inicioDia.date();
            for (int ronda = 0; ronda < 3; ++ronda) {
                QSqlQuery qc = Ejecutar(c.db, selControl, {servicio, dia});
                if (!qc.next()) {
                    AlertaDesdeHilo(ctNoEncontradoControl(servicio, dia));
                    return;
                }
                leidoControl = true;
                const int estado = qc.value(0).toInt();
                const QDateTime primerContacto = FechaHoraBD(qc.value(1));
                fechaControl = qc.value(2).toDate();
                qc.finish();
                const bool antesMinimo = primerContacto.isValid() && ctSumarMinutos(primerContacto, minpres) > hora;
                QList<CampoControl> campos;
                tipo = 0;
                if (estado < 3) {
                    tipo = TipoEvento::PrimerContacto;
                    texto = TextoEventoContacto(kCtPrimerContacto, nombres);
                    if (!primerContacto.isValid())
                        campos.append({QStringLiteral("firstcontact"), hora});
                    campos.append({QStringLiteral("status"), 3});
                } else if (estado == 3 || estado == 4) {
                    if (antesMinimo) {
                        if (estado == 3) {
                            tipo = TipoEvento::PrimerContacto;
                            texto = TextoEventoContacto(kCtContacto, nombres);
                        }
                    } else {
                        tipo = TipoEvento::Contacto;
                        texto = TextoEventoContacto(kCtContacto, nombres);
                        campos.append({QStringLiteral("lastcontact"), hora});
                    }
                }
                if (campos.isEmpty())
                    break;
                try {
                    if (ActualizarEstadoControl(c.db, servicio, estado, campos, fechaControl) > 0) {
                        PedirAVentana(PeticionVentana::ActPant);
                        break;
                    }
                } catch (const ErrorBaseDatos& e) {
                    AlertaDesdeHilo(QStringLiteral("Error en update de qControl en ProcesarContactoMant: ") + e.texto());
                    break;
                }
                dia = fechaControl;   // the status moved on meanwhile: read and decide again
            }
        }
    }
    if (tipo == 0)
        return;
    if (leidoControl) {
        QString sql = QStringLiteral(
            "update br_hist set lastcontact = ?, contactcount = contactcount + 1 "
            "where service = ? and cdate = ? and ( lastcontact < ? or lastcontact is null ) and ( op = 0");
        QVariantList valores{hora, servicio, fechaControl, hora};
        if (co.operario > 0) {
            sql += QStringLiteral(" or op = ?");
            valores << co.operario;
        }
        sql += QStringLiteral(")");
        try {
            Ejecutar(c.db, sql, valores);
        } catch (const ErrorBaseDatos&) {
        }
    }
    texto += QLatin1Char(' ') + ctRecurso("Operario") + QStringLiteral(": ") + co.nombreOperario;
    EscribirEvento(c.db, clienteEvento, servicio, tipo, texto, origen, c.eventos);
}

}  // namespace central
