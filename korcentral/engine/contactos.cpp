#include "korcentral/engine/contactos.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/busquedas_maestras.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

#include <atomic>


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

// A statement of a contact: the caller's copy, prepared once for the batch
// it works in (the reception's reply), when the caller keeps its
// statements; else one prepared for this run. Throws ErrorBaseDatos.
class CtSentencia {
public:
    CtSentencia(QSqlDatabase db, SentenciasPreparadas* s, const QString& sql, const QVariantList& valores = {})
    {
        if (s) {
            q_ = &s->Ejecutar(sql, valores);
        } else {
            propia_.emplace(Ejecutar(db, sql, valores));
            q_ = &*propia_;
        }
    }
    QSqlQuery& operator*() const { return *q_; }
    QSqlQuery* operator->() const { return q_; }

private:
    std::optional<QSqlQuery> propia_;
    QSqlQuery* q_ = nullptr;
};

// The event writer of a contact, with the caller's statements.
CopiaEscritor ctEventos(const ContextoContacto& c)
{
    CopiaEscritor e = c.eventos;
    if (c.sentencias)
        e.sentencias = c.sentencias;
    return e;
}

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
bool ctLeerServicioMensajes(const ContextoContacto& c, int servicio, CtServicio& s, bool* grupos = nullptr)
{
    CtSentencia q(c.db, c.sentencias,
                  QStringLiteral("select servname, client, clientname, ncorder from br_services where service = ?"), {servicio});
    if (!Siguiente(*q))
        return false;
    s.servicio = servicio;
    s.nombreServicio = TextoBD(q->value(0));
    s.cliente = q->value(1).toInt();
    s.nombreCliente = TextoBD(q->value(2));
    if (grupos)
        *grupos = BooleanoBD(q->value(3));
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

CtControl ctLeerControl(const ContextoContacto& c, int servicio, const QDate& dia)
{
    CtControl r;
    CtSentencia q(c.db, c.sentencias,
                  QStringLiteral("select service, cdate, status, ncadvised, ncadvno from br_control "
                                 "where service = ? and cdate = ?"),
                  {servicio, dia});
    if (!Siguiente(*q))
        return r;
    r.hay = true;
    r.fecha = q->value(1).toDate();
    r.estado = q->value(2).toInt();
    r.avisado = BooleanoBD(q->value(3));
    r.gruposAvisados = q->value(4).toInt();
    return r;
}

// The columns of a service's row that a security contact reads, and the
// row read from them (from the `desde`-th column on).
constexpr const char* kCtColumnasServicio =
    "service, client, bractive, wday, hini, hend, night, mode, interval, ncorder, cpos, clientname, servname, wdate";
struct CtFilaServicio {
    int cliente = 0;
    bool activo = false;
    int diaSemana = 0;
    QTime hini;
    int modo = 0;
    int intervalo = 0;
    QString nombreCliente;    // as stored
    QString nombreServicio;   // as stored
    QDate wdate;
};

CtFilaServicio ctFilaServicio(const QSqlQuery& q, int desde)
{
    CtFilaServicio r;
    r.cliente = q.value(desde + 1).toInt();
    r.activo = BooleanoBD(q.value(desde + 2));
    r.diaSemana = q.value(desde + 3).toInt();
    r.hini = q.value(desde + 4).toTime();
    r.modo = q.value(desde + 7).toInt();
    r.intervalo = q.value(desde + 8).toInt();
    r.nombreCliente = TextoBD(q.value(desde + 11));
    r.nombreServicio = TextoBD(q.value(desde + 12));
    r.wdate = q.value(desde + 13).toDate();
    return r;
}

// What a contact writes, all of it by one statement that the database runs
// whole or not at all (the request is the only wait):
//   - the control row's fields, when there are any, on the condition that
//     its status is still the one read: when it moved on meanwhile the
//     statement fails (E_CONTROL_CHANGED) and has written nothing;
//   - the history row of the day, when asked: a presence contact's (the
//     service's and the worker's, only from a later contact on) or a security
//     contact's (the service's); a failure there is ignored, as it always was;
//   - the service's waiting SMS and voice alerts withdrawn, when asked;
//   - the event, when there is one.
// Throws ErrorBaseDatos; the caller then takes the steps one by one.
struct EscrituraContacto {
    enum class Historico { Ninguno, Presencia, Seguridad };
    int servicio = 0;
    int estadoLeido = 0;
    QDate fecha;                  // the control row's day
    QList<CampoControl> campos;   // empty: the control row is not written
    Historico historico = Historico::Ninguno;
    QDateTime hora;
    int operario = 0;
    bool retirarAvisos = false;
    QList<ValorEvento> evento;    // empty: no event
};

void ctEscribirContacto(const ContextoContacto& c, const EscrituraContacto& e)
{
    ctColumnasControl(e.campos);   // plain identifiers only
    QStringList parametros, cuerpo;
    QVariantList valores;
    const auto parametro = [&](const QString& nombre, const QString& tipo, const QVariant& v) {
        parametros << nombre + QLatin1Char(' ') + tipo + QStringLiteral(" = ?");
        valores << v;
    };
    parametro(QStringLiteral("srv"), QStringLiteral("integer"), e.servicio);
    parametro(QStringLiteral("dia"), QStringLiteral("date"), e.fecha.isValid() ? QVariant(e.fecha) : QVariant(QMetaType::fromType<QDate>()));
    if (!e.campos.isEmpty()) {
        QStringList asignaciones;
        for (int i = 0; i < e.campos.size(); ++i) {
            const QString nombre = QStringLiteral("c%1").arg(i);
            parametro(nombre, QStringLiteral("type of column br_control.") + e.campos[i].columna, e.campos[i].valor);
            asignaciones << e.campos[i].columna + QStringLiteral(" = :") + nombre;
        }
        parametro(QStringLiteral("leido"), QStringLiteral("integer"), e.estadoLeido);
        cuerpo << QStringLiteral("  update br_control set ") + asignaciones.join(QStringLiteral(", "))
                      + QStringLiteral(" where service = :srv and status = :leido and cdate = :dia;")
               << QStringLiteral("  if (row_count = 0) then")
               << QStringLiteral("    exception e_control_changed using (:srv);");
    }
    if (e.historico != EscrituraContacto::Historico::Ninguno) {
        parametro(QStringLiteral("hora"), QStringLiteral("timestamp"), e.hora);
        QString donde;
        if (e.historico == EscrituraContacto::Historico::Presencia) {
            QString ops = QStringLiteral("op = 0");
            if (e.operario > 0) {
                parametro(QStringLiteral("op"), QStringLiteral("integer"), e.operario);
                ops += QStringLiteral(" or op = :op");
            }
            donde = QStringLiteral(" and ( lastcontact < :hora or lastcontact is null ) and ( ") + ops + QStringLiteral(" )");
        } else {
            donde = QStringLiteral(" and op = 0");
        }
        cuerpo << QStringLiteral("  begin")
               << QStringLiteral("    update br_hist set lastcontact = :hora, contactcount = contactcount + 1")
               << QStringLiteral("     where service = :srv and cdate = :dia") + donde + QLatin1Char(';')
               << QStringLiteral("    when any do begin end")
               << QStringLiteral("  end");
    }
    if (e.retirarAvisos)
        cuerpo << QStringLiteral("  delete from br_queue where service = :srv and type not in (2,3,4);");
    if (!e.evento.isEmpty()) {
        QStringList columnas, expresiones;
        for (const ValorEvento& v : e.evento) {
            columnas << v.columna;
            QString x = v.expresion;
            if (v.valor.isValid()) {
                const QString nombre = QStringLiteral("e_") + v.columna;
                parametro(nombre, QStringLiteral("type of column br_events.") + v.columna, v.valor);
                x.replace(QLatin1Char('?'), QLatin1Char(':') + nombre);
            }
            expresiones << x;
        }
        cuerpo << QStringLiteral("  insert into br_events (") + columnas.join(QStringLiteral(", "))
                      + QStringLiteral(") values (") + expresiones.join(QStringLiteral(", ")) + QStringLiteral(");");
    }
    // No "returns": the block is executed as a procedure, in one request.
    CtSentencia(c.db, c.sentencias,
                QStringLiteral("execute block (") + parametros.join(QStringLiteral(", ")) + QStringLiteral(")\nas\nbegin\n")
                    + cuerpo.join(QLatin1Char('\n')) + QStringLiteral("\nend"),
                valores);
}

// A reading's path of few requests failed for another reason than a control
// row that moved on meanwhile (which the steps one by one handle as their
// own): the steps one by one take over, with the same outcome and more
// requests. Noted in the error log once per program run and path, so that a
// database left at an older schema (without the look-up procedure or the
// exception) does not read slowly for good without a word.
void ctNotarPasoAPaso(std::atomic<bool>& notado, const QString& que, const ErrorBaseDatos& e)
{
    // The exception raised carries its own message; a database without it
    // names it only ("not defined").
    const bool controlCambiado = e.texto().contains(QLatin1String("E_CONTROL_CHANGED"), Qt::CaseInsensitive)
                                 && e.texto().contains(QLatin1String("La fila de control del servicio"));
    if (controlCambiado || notado.exchange(true))
        return;
    AnotarRegistroErrores(que + QStringLiteral(" en una sola petición ha fallado; las lecturas siguen paso a paso, con el "
                                               "mismo resultado y más peticiones al servidor (no se vuelve a anotar hasta "
                                               "reiniciar el programa):\r") + e.texto());
}

std::atomic<bool> ct_notado_busqueda_mant{false};
std::atomic<bool> ct_notado_escritura_mant{false};
std::atomic<bool> ct_notado_busqueda_seg{false};
std::atomic<bool> ct_notado_escritura_seg{false};

// What a security reading's look-up (br_readingcpos) read besides the
// service's row, in the same request.
struct CtLeidoPunto {
    QDate dia;                   // the service day it worked the control row out for
    CtControl control;           // that day's control row (hay false: none)
    bool excluido = false;       // that day's calendar entry excludes it
    bool avisosEnCola = false;   // SMS or voice alerts of the service wait in the queue
    bool infoPrimero = false;    // information phones of a first contact
    bool infoSiguiente = false;  // of a later one
};

// The look-up of a security reading at a point, in one request: the service
// ObtenerDatosPunto finds with its row (none when the row is gone) and what
// CtLeidoPunto holds; with no service, the point's client and its
// name (none: the point belongs to no client). Throws ErrorBaseDatos.
struct CtBusquedaPunto {
    int servicio = 0;
    std::optional<CtFilaServicio> fila;
    CtLeidoPunto leido;
    std::optional<int> clientePunto;
    QString nombreClientePunto;
};

CtBusquedaPunto ctBuscarPunto(const ContextoContacto& c, qint64 punto, int margenIni, int margenFin, const QDate& hoy)
{
    CtSentencia q(c.db, c.sentencias, QStringLiteral("execute procedure br_readingcpos(?, ?, ?, ?)"),
                  {punto, margenIni, margenFin, hoy});
    CtBusquedaPunto r;
    if (!Siguiente(*q))
        return r;
    r.servicio = qMax(q->value(0).toInt(), 0);
    if (r.servicio == 0) {
        if (!q->value(21).isNull())
            r.clientePunto = q->value(21).toInt();
        r.nombreClientePunto = TextoBD(q->value(22));
    } else if (!q->value(1).isNull()) {
        CtFilaServicio f;
        f.cliente = q->value(2).toInt();
        f.activo = BooleanoBD(q->value(3));
        f.diaSemana = q->value(4).toInt();
        f.hini = q->value(5).toTime();
        f.modo = q->value(6).toInt();
        f.intervalo = q->value(7).toInt();
        f.nombreCliente = TextoBD(q->value(8));
        f.nombreServicio = TextoBD(q->value(9));
        f.wdate = q->value(10).toDate();
        r.fila = f;
        CtLeidoPunto& l = r.leido;
        l.dia = q->value(11).toDate();
        if (!q->value(12).isNull()) {
            l.control.hay = true;
            l.control.fecha = q->value(12).toDate();
            l.control.estado = q->value(13).toInt();
            l.control.avisado = BooleanoBD(q->value(14));
            l.control.gruposAvisados = q->value(15).toInt();
            // A day written without a mode is an exclusion.
            l.excluido = !q->value(16).isNull() && q->value(17).toInt() == 0;
        }
        l.avisosEnCola = q->value(18).toInt() != 0;
        l.infoPrimero = q->value(19).toInt() != 0;
        l.infoSiguiente = q->value(20).toInt() != 0;
    }
    q->finish();
    return r;
}

// A security contact from step 4 on. `leido`: what the reading's look-up
// read (none: a call, or a look-up run step by step), which spares the
// control row's read and, when the contact writes, lets it write by one
// statement.
void ctContactoSeguridad(const ContextoContacto& c, int servicio, const CtFilaServicio& fila, const FrenteContacto& f,
                         const CtLeidoPunto* leido = nullptr);
void ctEnviarAvisoInfo(const ContextoContacto& c, const CtServicio& s, const QString& mensaje, bool primero);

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

QString NombreCliente(QSqlDatabase db, int codigo, SentenciasPreparadas* sentencias)
{
    CtSentencia q(db, sentencias, QStringLiteral("select name from clients where code = ?"), {codigo});
    return Siguiente(*q) ? TextoBD(q->value(0)) : QString();
}

QString NombreOperario(QSqlDatabase db, int codigo, SentenciasPreparadas* sentencias)
{
    CtSentencia q(db, sentencias, QStringLiteral("select name from workers where code = ?"), {codigo});
    return Siguiente(*q) ? TextoBD(q->value(0)) : QString();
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

DatosPunto ObtenerDatosPunto(QSqlDatabase db, qint64 punto, int margenIni, int margenFin, SentenciasPreparadas* sentencias)
{
    DatosPunto r{0, ctDesconocido()};
    try {
        CtSentencia q(db, sentencias,
                      QStringLiteral("select service, bractive, buttonname, timestatus from br_getcpos(?, ?, ?) "
                                     "order by bractive desc, timestatus, status"),
                      {punto, margenIni, margenFin});
        if (Siguiente(*q)) {
            r.servicio = q->value(0).toInt();
            r.nombre = TextoBD(q->value(2));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en ObtenerDatosPunto:\r") + e.texto());
        return DatosPunto{0, ctDesconocido()};
    }
    return r;
}

bool ModoDiaServicio(QSqlDatabase db, int servicio, int diaSemana, const QDate& hoy, const QDate& wdate,
                     SentenciasPreparadas* sentencias)
{
    const QDate d = FechaServicio(diaSemana, wdate, QTime(0, 0), hoy).date();
    try {
        CtSentencia q(db, sentencias, QStringLiteral("select mode from days_br where code = ? and cdate = ?"), {servicio, d});
        // A day written without a mode is an exclusion.
        return Siguiente(*q) && q->value(0).toInt() == 0;
    } catch (const ErrorBaseDatos&) {
        return false;
    }
}

int ActualizarEstadoControl(QSqlDatabase db, int servicio, int estadoLeido, const QList<CampoControl>& campos, const QDate& fecha,
                            QString* sentencia, SentenciasPreparadas* sentencias)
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
    CtSentencia q(db, sentencias, sql, valores);
    return q->numRowsAffected();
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
            CtSentencia q(c.db, c.sentencias, sql, {servicio});
            const int filas = q->numRowsAffected();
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
        if (!ctLeerServicioMensajes(c, servicio, s, &grupos))
            s.servicio = servicio;
        QString sql = QStringLiteral("select ncorder, tel from br_tels where service = ? and advice = 'T'");
        QVariantList valores{servicio};
        if (grupos && n > 0) {
            sql += QStringLiteral(" and ncorder <= ?");
            valores << n;
        }
        sql += QStringLiteral(" order by ncorder, tel");
        CtSentencia q(c.db, c.sentencias, sql, valores);
        while (Siguiente(*q)) {
            const QString tel = TextoBD(q->value(1));
            if (responsablePendiente && (a->nomovil_nc || tel == responsable))
                responsablePendiente = false;
            ctEncolar(c, servicio, tel, mensaje);
            EscribirEvento(c.db, s.cliente, servicio, TipoEvento::Informacion,
                           TextoEventoContacto("Notificado fin de alerta de servicio %s en %s a %s", {s.nombreServicio, s.nombreCliente, tel}),
                           tel, ctEventos(c));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en EnviarAvisoFinAlerta:\r") + e.texto());
    }
    if (responsablePendiente) {
        ctEncolar(c, servicio, responsable, mensaje);
        EscribirEvento(c.db, s.cliente, servicio, TipoEvento::Informacion,
                       TextoEventoContacto("Notificado fin de alerta de servicio %s en %s a %s",
                               {s.nombreServicio, s.nombreCliente, ctRecurso("Responsable de alertas")}),
                       responsable, ctEventos(c));
    }
}

void EnviarAvisoInfo(const ContextoContacto& c, int servicio, const QString& mensaje, bool primero)
{
    CtServicio s;
    try {
        if (!ctLeerServicioMensajes(c, servicio, s))
            s.servicio = servicio;
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en EnviarAvisoInfo:\r") + e.texto());
        return;
    }
    ctEnviarAvisoInfo(c, s, mensaje, primero);
}

namespace {

// EnviarAvisoInfo with the service's names as the caller read them.
void ctEnviarAvisoInfo(const ContextoContacto& c, const CtServicio& s, const QString& mensaje, bool primero)
{
    const int servicio = s.servicio;
    try {
        CtSentencia q(c.db, c.sentencias,
                      QStringLiteral("select tel\nfrom br_tels\nwhere service = ?\nand info = 'T'\n"
                                     "and not tel containing '-'\nand not tel containing '*'\n") +
                          (primero ? QStringLiteral("and infotype in (1,3)") : QStringLiteral("and infotype in (2,3)")),
                      {servicio});
        const bool exhaustivo = Exhaustivo();
        while (Siguiente(*q)) {
            const QString tel = TextoBD(q->value(0));
            ctEncolar(c, servicio, tel, mensaje);
            if (exhaustivo)
                EscribirEvento(c.db, s.cliente, servicio, TipoEvento::Informacion,
                               TextoEventoContacto("Información de contacto de servicio %s en %s a %s", {s.nombreServicio, s.nombreCliente, tel}),
                               tel, ctEventos(c));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en EnviarAvisoInfo:\r") + e.texto());
    }
}

}  // namespace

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

    // The look-up in one request; should it fail, step by step: the service
    // ObtenerDatosPunto finds, with its row, in one statement.
    int servicio = 0;
    std::optional<CtFilaServicio> fila;
    std::optional<CtBusquedaPunto> busqueda;
    try {
        busqueda = ctBuscarPunto(c, l.punto, a->margen_contacto_ini, a->margen_contacto_fin, ahora.date());
        servicio = busqueda->servicio;
        fila = busqueda->fila;
    } catch (const ErrorBaseDatos& error) {
        ctNotarPasoAPaso(ct_notado_busqueda_seg, QStringLiteral("La búsqueda del servicio de una lectura de seguridad"), error);
        try {
            CtSentencia q(c.db, c.sentencias,
                          QStringLiteral("select g.service, s.%1 from br_getcpos(?, ?, ?) g "
                                         "left join br_services s on s.service = g.service "
                                         "order by g.bractive desc, g.timestatus, g.status")
                              .arg(QString::fromLatin1(kCtColumnasServicio).replace(QLatin1String(", "), QLatin1String(", s."))),
                          {l.punto, a->margen_contacto_ini, a->margen_contacto_fin});
            if (Siguiente(*q)) {
                servicio = q->value(0).toInt();
                if (!q->value(1).isNull())
                    fila = ctFilaServicio(*q, 1);
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaDesdeHilo(QStringLiteral("Error en ObtenerDatosPunto:\r") + e.texto());
            servicio = 0;
            fila.reset();
        }
    }
    if (servicio > 0) {
        if (fila)
            ctContactoSeguridad(c, servicio, *fila, f, busqueda ? &busqueda->leido : nullptr);
        return;
    }
    // A reading of no service is logged only when the setting is on (and
    // reachable: on-line control with contact processing).
    if (!(a->online && a->onlinecpos && a->online_servdesc))
        return;
    std::optional<int> cliente;
    QString nombreCliente;
    if (busqueda) {
        cliente = busqueda->clientePunto;
        nombreCliente = busqueda->nombreClientePunto;
    } else {
        CtSentencia q(c.db, c.sentencias,
                      QStringLiteral("select c.code, c.name from buttons b join clients c on c.code = b.client where b.code = ?"),
                      {l.punto});
        if (Siguiente(*q)) {
            cliente = q->value(0).toInt();
            nombreCliente = TextoBD(q->value(1));
        }
    }
    if (cliente)
        EscribirEvento(c.db, *cliente, 0, TipoEvento::ContactoDesconocido,
                       TextoEventoContacto(kCtDesconocidoCliente, {nombreCliente, f.descripcion}), f.origen, ctEventos(c));
    else
        EscribirEvento(c.db, 0, 0, TipoEvento::ContactoDesconocido, TextoEventoContacto(kCtDesconocido, {f.descripcion}), f.origen,
                       ctEventos(c));
}

void ProcesarContactoSeguridad(const ContextoContacto& c, int servicio, const FrenteContacto& f)
{
    // Step 3: the service.
    std::optional<CtFilaServicio> fila;
    {
        CtSentencia qs(c.db, c.sentencias,
                       QStringLiteral("select %1 from br_services where service = ?").arg(QLatin1String(kCtColumnasServicio)),
                       {servicio});
        if (!Siguiente(*qs))
            return;
        fila = ctFilaServicio(*qs, 0);
        qs->finish();
    }
    ctContactoSeguridad(c, servicio, *fila, f);
}

namespace {

// A security contact from step 4 on, with the service's row as read.
void ctContactoSeguridad(const ContextoContacto& c, int servicio, const CtFilaServicio& fila, const FrenteContacto& f,
                         const CtLeidoPunto* leido)
{
    const auto a = Ajustes();
    const QDateTime ahora = ctAhora(c);
    const int cliente = fila.cliente;
    const bool activo = fila.activo;
    const int diaSemana = fila.diaSemana;
    const QTime hini = fila.hini;
    const int modo = fila.modo;
    const int intervalo = fila.intervalo;
    QString nombreCliente = fila.nombreCliente;
    QString nombreServicio = fila.nombreServicio;
    const QDate wdate = fila.wdate;
    if (nombreCliente.isEmpty())
        nombreCliente = ctDesconocido();
    if (nombreServicio.isEmpty())
        nombreServicio = ctDesconocido();

    // The day of the control row the cycle keeps (a one-date row's own date).
    const QDateTime inicioDia = FechaServicio(diaSemana, wdate, hini, ahora.date());
    const QStringList nombres{nombreServicio, nombreCliente, f.descripcion};

    // Step 4: the control row of the day must exist; it is read with the
    // calendar entry of its day (step 6 asks whether that day is excluded).
    CtControl ctl;
    bool excluido = false;
    // The look-up read them for the day it worked out (this one unless the
    // date changed in between).
    if (leido && leido->dia != inicioDia.date())
        leido = nullptr;
    if (leido) {
        ctl = leido->control;
        excluido = leido->excluido;
    } else {
        CtSentencia q(c.db, c.sentencias,
                      QStringLiteral("select c.service, c.cdate, c.status, c.ncadvised, c.ncadvno, d.code, d.mode "
                                     "from br_control c left join days_br d on d.code = c.service and d.cdate = c.cdate "
                                     "where c.service = ? and c.cdate = ?"),
                      {servicio, inicioDia.date()});
        if (Siguiente(*q)) {
            ctl.hay = true;
            ctl.fecha = q->value(1).toDate();
            ctl.estado = q->value(2).toInt();
            ctl.avisado = BooleanoBD(q->value(3));
            ctl.gruposAvisados = q->value(4).toInt();
            // A day written without a mode is an exclusion.
            excluido = !q->value(5).isNull() && q->value(6).toInt() == 0;
        }
        q->finish();
    }
    if (!ctl.hay) {
        AlertaDesdeHilo(ctNoEncontradoControl(servicio, inicioDia.date()));
        return;
    }
    // Steps 5 to 7.
    if (!activo) {
        if (!f.sinEventoDescarte)
            EscribirEvento(c.db, cliente, servicio, TipoEvento::ControlPosicion, TextoEventoContacto(kCtNoActivo, nombres), f.origen,
                           ctEventos(c));
        return;
    }
    // The calendar's day is the control row's (both the service day's date).
    if (FechaServicio(diaSemana, wdate, QTime(0, 0), ahora.date()).date() != inicioDia.date())
        excluido = ModoDiaServicio(c.db, servicio, diaSemana, ahora.date(), wdate, c.sentencias);
    if (excluido) {
        if (!f.sinEventoDescarte)
            EscribirEvento(c.db, cliente, servicio, TipoEvento::ContactoDiaExcluido, TextoEventoContacto(kCtExcluido, nombres), f.origen,
                           ctEventos(c));
        return;
    }
    if (ctSumarMinutos(inicioDia, -a->margen_contacto_ini) > f.hora) {
        EscribirEvento(c.db, cliente, servicio, TipoEvento::ContactoDescartado, TextoEventoContacto(kCtAnterior, nombres), f.origen,
                       ctEventos(c));
        return;
    }

    int tipo = TipoEvento::Contacto;
    QString texto;
    QString plantillaFin;
    int n = 0;
    bool primero = false;
    // A reading's contact writes by one statement (control row, history row,
    // the queue's alerts withdrawn and event) when it could look up by one:
    // should that fail (it wrote nothing), the steps one by one, each
    // failure handled as its own.
    bool unaSentencia = leido != nullptr;
    bool escrito = false;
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
                    EscribirEvento(c.db, cliente, servicio, tipo, texto, f.origen, ctEventos(c));
                    EscribirEvento(c.db, cliente, servicio, TipoEvento::ContactoDescartado,
                                   texto + QLatin1Char(' ') + ctRecurso("No se abre el servicio."), f.origen, ctEventos(c));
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
        if (unaSentencia) {
            EscrituraContacto e;
            e.servicio = servicio;
            e.estadoLeido = ctl.estado;
            e.fecha = ctl.fecha;
            e.campos = campos;
            e.historico = EscrituraContacto::Historico::Seguridad;
            e.hora = f.hora;
            // Withdrawn only while the main connection is up, as
            // BorrarAvisosServicio does.
            e.retirarAvisos = enlace_datos.load();
            e.evento = ValoresFilaEvento(cliente, servicio, tipo, texto, f.origen, ctEventos(c));
            try {
                ctEscribirContacto(c, e);
                escrito = true;
                PedirAVentana(PeticionVentana::ActPant);
                // The look-up saw them, in this transaction: the queue's
                // counts are asked for again.
                if (e.retirarAvisos && leido->avisosEnCola) {
                    cola_modificada = true;
                    PedirAVentana(PeticionVentana::ActColas);
                }
                break;
            } catch (const ErrorBaseDatos& error) {
                ctNotarPasoAPaso(ct_notado_escritura_seg, QStringLiteral("La escritura del contacto de una lectura de seguridad"),
                                 error);
                unaSentencia = false;
            }
        }
        QString sentencia;
        try {
            if (ActualizarEstadoControl(c.db, servicio, ctl.estado, campos, ctl.fecha, &sentencia, c.sentencias) > 0) {
                PedirAVentana(PeticionVentana::ActPant);
                break;
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaDesdeHilo(QStringLiteral("Error en consulta:\r") + e.texto() + QStringLiteral("\r\r") + sentencia);
            break;
        }
        const CtControl releido = ctLeerControl(c, servicio, ctl.fecha);
        if (!releido.hay) {
            // The day moved on under us: the contact is still logged below.
            AlertaDesdeHilo(ctNoEncontradoControl(servicio, ctl.fecha));
            break;
        }
        ctl = releido;
    }

    if (!escrito) {
        // Step 11: the history row of the day.
        try {
            CtSentencia(c.db, c.sentencias,
                        QStringLiteral("update br_hist set lastcontact = ?, contactcount = contactcount + 1 "
                                       "where service = ? and cdate = ? and op = 0"),
                        {f.hora, servicio, ctl.fecha});
        } catch (const ErrorBaseDatos&) {
        }
        // Steps 12 and 13.
        BorrarAvisosServicio(c, servicio);
        EscribirEvento(c.db, cliente, servicio, tipo, texto, f.origen, ctEventos(c));
    }
    // Steps 14 and 15.
    if (!plantillaFin.isEmpty())
        EnviarAvisoFinAlerta(c, servicio,
                             RellenarPlantillaAviso(plantillaFin, nombreCliente, nombreServicio, f.textoPlantilla, f.hora), n);
    // The look-up knows whether the service has information phones of the
    // contact's kind: with none there is nothing to send.
    if (!a->texto_aviso_info.isEmpty() && (!leido || (primero ? leido->infoPrimero : leido->infoSiguiente)))
        ctEnviarAvisoInfo(c, CtServicio{servicio, cliente, fila.nombreServicio, fila.nombreCliente},
                          RellenarPlantillaAviso(a->texto_aviso_info, nombreCliente, nombreServicio, f.textoPlantilla, f.hora),
                          primero);
}

}  // namespace

// ---------------------------------------------------------------------------
// Presence contacts

ClienteOperario LocalizarClienteOperario(QSqlDatabase db, int lector, qint64 punto, const QDateTime& hora,
                                         SentenciasPreparadas* sentencias)
{
    ClienteOperario r;
    r.nombreCliente = ctDesconocido();
    r.nombreOperario = ctDesconocido();
    const QDate d = hora.date();
    int c1 = 0, w1 = 0;
    AsignacionLectorFecha(db, lector, d, c1, w1, sentencias);
    if (c1 > 0)
        r.cliente = c1;
    else if (w1 > 0)
        r.operario = w1;
    int c2 = 0, w2 = 0;
    AsignacionPuntoFecha(db, punto, d, c2, w2, sentencias);
    if (c2 > 0) {
        if (r.cliente == 0)
            r.cliente = c2;
    } else if (w2 > 0 && r.operario == 0) {
        r.operario = w2;
    }
    if (r.cliente > 0)
        r.nombreCliente = NombreCliente(db, r.cliente, sentencias);
    if (r.operario > 0)
        r.nombreOperario = NombreOperario(db, r.operario, sentencias);
    return r;
}

namespace {

// A row of a presence look-up from its `desde`-th column on: service,
// servname, timestatus, calmode, wday, swdate, shini, minpres, scdate, ops,
// withworker.
ServicioPresencia ctFilaPresencia(const QSqlQuery& q, int desde)
{
    ServicioPresencia s;
    s.servicio = q.value(desde).toInt();
    s.nombre = TextoBD(q.value(desde + 1));
    s.timestatus = q.value(desde + 2).toInt();
    if (!q.value(desde + 3).isNull())
        s.calmode = q.value(desde + 3).toInt();
    s.wday = q.value(desde + 4).toInt();
    s.wdate = q.value(desde + 5).toDate();
    s.hini = q.value(desde + 6).toTime();
    s.minpres = q.value(desde + 7).toInt();
    s.cdate = q.value(desde + 8).toDate();
    s.operarios = q.value(desde + 9).toInt();
    s.delOperario = q.value(desde + 10).toInt() == 1;
    return s;
}

// The client and worker of a presence look-up's row (cli, op, cliname,
// opname first); names "desconocido" when there is none.
ClienteOperario ctClienteOperarioFila(const QSqlQuery& q)
{
    ClienteOperario co;
    co.cliente = q.value(0).toInt();
    co.operario = q.value(1).toInt();
    co.nombreCliente = co.cliente > 0 ? TextoBD(q.value(2)) : ctDesconocido();
    co.nombreOperario = co.operario > 0 ? TextoBD(q.value(3)) : ctDesconocido();
    return co;
}

// The control row of a presence look-up's row (ctlstatus, ctlfirst, ctldate
// from the 16th column on); none when it has none.
std::optional<ControlPresencia> ctControlFila(const QSqlQuery& q)
{
    if (q.value(17).isNull())
        return std::nullopt;
    return ControlPresencia{q.value(15).toInt(), FechaHoraBD(q.value(16)), q.value(17).toDate()};
}

}  // namespace

std::vector<ServicioPresencia> ServiciosPresenciaCliente(QSqlDatabase db, int cliente, int operario, int margenIni,
                                                         int margenFin, SentenciasPreparadas* sentencias)
{
    CtSentencia q(db, sentencias,
                  QStringLiteral("select service, servname, timestatus, calmode, wday, swdate, shini, minpres, scdate, ops, "
                                 "withworker from br_getclientpresence(?, ?, ?, ?) where service > 0 "
                                 "order by timestatus, service"),
                  {cliente, operario, margenIni, margenFin});
    std::vector<ServicioPresencia> r;
    while (Siguiente(*q))
        r.push_back(ctFilaPresencia(*q, 0));
    return r;
}

LecturaPresencia BuscarLecturaPresencia(QSqlDatabase db, int lector, qint64 punto, const QDate& dia, int margenIni,
                                        int margenFin, SentenciasPreparadas* sentencias)
{
    // The procedure lists the client's rows in the look-up's order, then a
    // row without service.
    CtSentencia q(db, sentencias,
                  QStringLiteral("select cli, op, cliname, opname, service, servname, timestatus, calmode, wday, swdate, "
                                 "shini, minpres, scdate, ops, withworker, ctlstatus, ctlfirst, ctldate "
                                 "from br_getreadingpresence(?, ?, ?, ?, ?)"),
                  {lector, punto, dia, margenIni, margenFin});
    LecturaPresencia r;
    r.co.nombreCliente = ctDesconocido();
    r.co.nombreOperario = ctDesconocido();
    bool primera = true;
    while (Siguiente(*q)) {
        if (primera) {
            primera = false;
            r.co = ctClienteOperarioFila(*q);
        }
        if (q->value(4).isNull())
            continue;
        r.servicios.push_back(ctFilaPresencia(*q, 4));
        r.controles.push_back(ctControlFila(*q));
    }
    return r;
}

namespace {

// The presence service of the client that takes the worker's reading: the
// first (in timestatus order) among whose workers the worker is, else the
// first without workers. -1 when none.
int ctEleccionPresencia(const std::vector<ServicioPresencia>& servicios, int operario)
{
    for (size_t i = 0; i < servicios.size(); ++i)
        if (operario > 0 && servicios[i].delOperario)
            return int(i);
    for (size_t i = 0; i < servicios.size(); ++i)
        if (servicios[i].operarios == 0)
            return int(i);
    return -1;
}

// The same through the client's look-up alone; errors go to the error alert.
std::optional<ServicioPresencia> ctServicioPresencia(const ContextoContacto& c, int cliente, int operario, int margenIni,
                                                     int margenFin)
{
    try {
        const std::vector<ServicioPresencia> servicios =
            ServiciosPresenciaCliente(c.db, cliente, operario, margenIni, margenFin + 5, c.sentencias);
        const int i = ctEleccionPresencia(servicios, operario);
        return i < 0 ? std::nullopt : std::optional<ServicioPresencia>(servicios[size_t(i)]);
    } catch (const ErrorBaseDatos& e) {
        AlertaDesdeHilo(QStringLiteral("Error en ProcesarControlPosMant:\r") + e.texto() + QStringLiteral("\r\r") +
                        QStringLiteral("servicios de presencia del cliente %1 (márgenes %2, %3)")
                            .arg(cliente)
                            .arg(margenIni)
                            .arg(margenFin + 5));
        return std::nullopt;
    }
}

}  // namespace

LecturaServicioPresencia BuscarServicioLectura(QSqlDatabase db, int lector, qint64 punto, const QDate& dia,
                                               int margenIni, int margenFin, SentenciasPreparadas* sentencias)
{
    CtSentencia q(db, sentencias, QStringLiteral("execute procedure br_readingpresence(?, ?, ?, ?, ?)"),
                  {lector, punto, dia, margenIni, margenFin});
    LecturaServicioPresencia r;
    r.co.nombreCliente = ctDesconocido();
    r.co.nombreOperario = ctDesconocido();
    if (!Siguiente(*q))
        return r;
    r.co = ctClienteOperarioFila(*q);
    if (!q->value(4).isNull() && q->value(4).toInt() > 0) {
        r.servicio = ctFilaPresencia(*q, 4);
        r.control = ctControlFila(*q);
    }
    q->finish();
    return r;
}

DecisionPresencia DecidirContactoPresencia(int estado, const QDateTime& primerContacto, int minpres, const QDateTime& hora)
{
    DecisionPresencia d;
    const bool antesMinimo = primerContacto.isValid() && ctSumarMinutos(primerContacto, minpres) > hora;
    if (estado < 3) {
        d.tipo = TipoEvento::PrimerContacto;
        d.plantilla = kCtPrimerContacto;
        if (!primerContacto.isValid())
            d.campos.append({QStringLiteral("firstcontact"), hora});
        d.campos.append({QStringLiteral("status"), 3});
    } else if (estado == 3 || estado == 4) {
        if (!antesMinimo) {
            d.tipo = TipoEvento::Contacto;
            d.plantilla = kCtContacto;
            d.campos.append({QStringLiteral("lastcontact"), hora});
        } else if (estado == 3) {
            d.tipo = TipoEvento::PrimerContacto;
            d.plantilla = kCtContacto;
        }
    }
    return d;
}

void ProcesarControlPosMant(const ContextoContacto& c, const LecturaContacto& l)
{
    const auto a = Ajustes();
    const QDateTime ahora = ctAhora(c);
    const QDateTime hora = ctHoraLectura(l);
    const QString descripcion = DescripcionLectura(l.lector, l.punto, hora, ahora.date());
    const QString origen = ctRecurso("Lector").toLower() + QLatin1Char(' ') + QString::number(l.lector);
    // A contact is one step: what it reads and what it writes, in one
    // transaction (the caller's, when it has one).
    Transaccion t(c.db);
    // The look-ups in one statement; should it fail, one by one, each
    // failure alerted as its own.
    ClienteOperario co;
    std::optional<ServicioPresencia> sp;
    bool controlBuscado = false;                    // the look-up read sp's control row of its service day:
    std::optional<ControlPresencia> controlLeido;   // that row, when there is one
    try {
        const LecturaServicioPresencia lp = BuscarServicioLectura(c.db, l.lector, l.punto, hora.date(), a->margen_contacto_ini,
                                                                  a->margen_contacto_fin + 5, c.sentencias);
        co = lp.co;
        sp = lp.servicio;
        controlBuscado = sp.has_value();
        controlLeido = lp.control;
    } catch (const ErrorBaseDatos& error) {
        ctNotarPasoAPaso(ct_notado_busqueda_mant, QStringLiteral("La búsqueda del servicio de una lectura de presencia"), error);
        co = LocalizarClienteOperario(c.db, l.lector, l.punto, hora, c.sentencias);
        sp.reset();
        if (co.cliente > 0)
            sp = ctServicioPresencia(c, co.cliente, co.operario, a->margen_contacto_ini, a->margen_contacto_fin);
    }
    const int servicio = sp ? qMax(sp->servicio, 0) : 0;
    const QString sufijo = QLatin1Char(' ') + ctRecurso("Operario") + QStringLiteral(": ") + co.nombreOperario;

    EscrituraContacto e;
    e.servicio = servicio;
    e.hora = hora;
    e.operario = co.operario;
    int tipo = 0;
    QString texto;
    bool leidoControl = false;
    QDate fechaControl;
    // The contact's writes by one statement; when it fails (it wrote
    // nothing), the steps one by one, each failure handled as its own.
    bool unaSentencia = true;
    const auto escribir = [&] {
        e.evento = ValoresFilaEvento(co.cliente, servicio, tipo, texto + sufijo, origen, ctEventos(c));
        try {
            ctEscribirContacto(c, e);
            if (!e.campos.isEmpty())
                PedirAVentana(PeticionVentana::ActPant);
            t.confirmar();
            return true;
        } catch (const ErrorBaseDatos& error) {
            ctNotarPasoAPaso(ct_notado_escritura_mant, QStringLiteral("La escritura del contacto de una lectura de presencia"), error);
            unaSentencia = false;
            return false;
        }
    };

    if (servicio <= 0) {
        tipo = TipoEvento::ContactoDesconocido;
        texto = TextoEventoContacto(kCtDesconocidoCliente, {co.cliente > 0 ? co.nombreCliente : ctDesconocido(), descripcion});
    } else {
        // The service's row as the look-up read it (in this transaction):
        // the rows it lists are active, so none is reported as inactive.
        const int diaSemana = sp->wday;
        const QDate wdate = sp->wdate;
        const QString nombreServicio = sp->nombre.isEmpty() ? ctDesconocido() : sp->nombre;
        const QStringList nombres{nombreServicio, co.nombreCliente, descripcion};
        const QDateTime inicioDia = FechaServicio(diaSemana, wdate, sp->hini, ahora.date());
        // The calendar entry the look-up read, when it is of this day (the
        // database's clock and this one agree); else the day's own.
        const bool excluido = sp->cdate == inicioDia.date()
                                  ? sp->calmode == 0
                                  : ModoDiaServicio(c.db, servicio, diaSemana, ahora.date(), wdate, c.sentencias);

        if (excluido) {
            tipo = TipoEvento::ContactoDiaExcluido;
            texto = TextoEventoContacto(kCtExcluido, nombres);
        } else if (ctSumarMinutos(inicioDia, -a->margen_contacto_ini) > hora) {
            tipo = TipoEvento::ContactoDescartado;
            texto = TextoEventoContacto(kCtAnterior, nombres);
        } else {
            QDate dia = inicioDia.date();
            for (int ronda = 0; ronda < 3; ++ronda) {
                // The look-up read the row of the service day, in this
                // transaction: the first round takes it when it is this day's.
                std::optional<ControlPresencia> ctl;
                if (ronda == 0 && controlBuscado && sp->cdate.isValid() && sp->cdate == dia) {
                    ctl = controlLeido;
                } else {
                    CtSentencia qc(c.db, c.sentencias,
                                   QStringLiteral("select status, firstcontact, cdate from br_control where service = ? and cdate = ?"),
                                   {servicio, dia});
                    if (Siguiente(*qc))
                        ctl = ControlPresencia{qc->value(0).toInt(), FechaHoraBD(qc->value(1)), qc->value(2).toDate()};
                    qc->finish();
                }
                if (!ctl) {
                    AlertaDesdeHilo(ctNoEncontradoControl(servicio, dia));
                    return;
                }
                leidoControl = true;
                fechaControl = ctl->fecha;
                const DecisionPresencia d = DecidirContactoPresencia(ctl->estado, ctl->primerContacto, sp->minpres, hora);
                tipo = d.tipo;
                texto = d.plantilla ? TextoEventoContacto(d.plantilla, nombres) : QString();
                if (tipo == 0)
                    break;
                if (unaSentencia) {
                    e.estadoLeido = ctl->estado;
                    e.fecha = fechaControl;
                    e.campos = d.campos;
                    e.historico = EscrituraContacto::Historico::Presencia;
                    if (escribir())
                        return;
                }
                if (d.campos.isEmpty())
                    break;
                try {
                    if (ActualizarEstadoControl(c.db, servicio, ctl->estado, d.campos, fechaControl, nullptr, c.sentencias) > 0) {
                        PedirAVentana(PeticionVentana::ActPant);
                        break;
                    }
                } catch (const ErrorBaseDatos& error) {
                    AlertaDesdeHilo(QStringLiteral("Error en update de qControl en ProcesarContactoMant: ") + error.texto());
                    break;
                }
                dia = fechaControl;   // the status moved on meanwhile: read and decide again
            }
        }
    }
    if (tipo == 0)
        return;
    if (unaSentencia && !leidoControl && escribir())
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
            CtSentencia(c.db, c.sentencias, sql, valores);
        } catch (const ErrorBaseDatos&) {
        }
    }
    EscribirEvento(c.db, co.cliente, servicio, tipo, texto + sufijo, origen, ctEventos(c));
    t.confirmar();
}

}  // namespace central
