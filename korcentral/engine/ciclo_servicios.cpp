#include "korcentral/engine/ciclo_servicios.h"
#include "korcentral/core/control_instalacion.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/engine/automatas.h"
#include "korcentral/engine/calendarios_servicio.h"
#include "korcentral/engine/ciclo_historico.h"
#include "korcentral/engine/contactos.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QMutex>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>
#include <memory>
#include <vector>

namespace central {

namespace {

// The columns of a control row, in the order the reader of one expects.
const char* const kNombresControl[] = {"service", "cdate", "status", "reqno", "ncadvno", "ncadvmax", "ncadvised",
                                       "dayadvised", "endreportsent", "dayname", "firstcontact", "lastcontact",
                                       "nextcontact", "lastadvice"};
constexpr int kNumColControl = 14;

QDateTime cicloSumarMinutos(const QDateTime& fh, qint64 minutos) { return SumarSegundos(fh, minutos * 60); }

}  // namespace

qint64 PeriodoCicloSegundos(const AjustesCentral& a) { return std::max<qint64>(10, qint64(a.frec) * 60); }

int MargenFinListado(const AjustesCentral& a)
{
    const qint64 periodoMin = (PeriodoCicloSegundos(a) + 59) / 60;
    return a.margen_contacto_fin + 5 + int(periodoMin);
}

namespace {
// The column positions of a control-row query, found once per query.
struct ColumnasControl {
    explicit ColumnasControl(const QSqlRecord& r)
    {
        for (int i = 0; i < kNumColControl; ++i)
            pos[i] = r.indexOf(QLatin1String(kNombresControl[i]));
    }
    QVariant v(const QSqlQuery& q, int i) const { return pos[i] < 0 ? QVariant() : q.value(pos[i]); }
    int pos[kNumColControl];
};

FilaControl cicloFilaControl(const QSqlQuery& q, const ColumnasControl& k)
{
    FilaControl c;
    c.servicio = k.v(q, 0).toInt();
    c.cdate = k.v(q, 1).toDate();
    c.status = k.v(q, 2).toInt();
    c.reqno = k.v(q, 3).toInt();
    c.ncadvno = k.v(q, 4).toInt();
    c.ncadvmax = k.v(q, 5).toInt();
    c.ncadvised = BooleanoBD(k.v(q, 6));
    c.dayadvised = BooleanoBD(k.v(q, 7));
    c.endreportsent = BooleanoBD(k.v(q, 8));
    c.dayname = TextoBD(k.v(q, 9));
    c.firstcontact = FechaHoraBD(k.v(q, 10));
    c.lastcontact = FechaHoraBD(k.v(q, 11));
    c.nextcontact = FechaHoraBD(k.v(q, 12));
    c.lastadvice = FechaHoraBD(k.v(q, 13));
    return c;
}
}  // namespace

FilaControl LeerFilaControl(const QSqlQuery& q) { return cicloFilaControl(q, ColumnasControl(q.record())); }

TCicloServicios::TCicloServicios(EntornoCiclo entorno) : e_(std::move(entorno))
{
    ajustes_ = e_.ajustes ? e_.ajustes : Ajustes();
}

QDateTime TCicloServicios::Ahora() const
{
    if (ahoraFijo_.isValid())
        return ahoraFijo_;
    return e_.ahora ? e_.ahora() : ::Ahora();
}

bool TCicloServicios::seguir() const { return enlace_datos.load() && !cerrando_programa.load() && conexionPerdida_.isEmpty(); }

void TCicloServicios::Alerta(const QString& texto)
{
    if (enPaso_)
        ++erroresPaso_;
    // Told once: each later statement of the cycle would fail the same way.
    if (!conexionPerdida_.isEmpty())
        return;
    // Only the attachment tells whether this failure was its loss (the text
    // may name anything): asked once, on a failure.
    if (AdjuntoPerdido(e_.db))
        conexionPerdida_ = texto;
    AlertaDesdeHilo(texto);
}

bool TCicloServicios::TablaExiste(const QString& tabla)
{
    const QString clave = tabla.toLower();
    auto it = tablas_.constFind(clave);
    if (it != tablas_.cend())
        return it.value();
    bool existe = false;
    try {
        existe = ExisteTabla(e_.db, tabla);
    } catch (const ErrorBaseDatos&) {
        return false;   // asked again next time
    }
    tablas_.insert(clave, existe);
    return existe;
}

// --- Times -------------------------------------------------------------------------

QDate TCicloServicios::DiaServicio(const FilaServicio& s) const
{
    const QDate hoy = Ahora().date();
    if (hoy != hoyDias_) {
        hoyDias_ = hoy;
        for (auto& d : diasSemana_)
            d = QDate();
    }
    if (s.wday == 0 && s.wdate.isValid())
        return s.wdate;
    if (s.wday < 0 || s.wday > 7)
        return FechaDiaSemana(s.wday, QTime(0, 0), hoy).date();
    QDate& d = diasSemana_[s.wday];
    if (!d.isValid())
        d = FechaDiaSemana(s.wday, QTime(0, 0), hoy).date();
    return d;
}

QDateTime TCicloServicios::InicioServicio(const FilaServicio& s) const { return FechaHora(DiaServicio(s), s.hini); }

QDateTime TCicloServicios::FinServicio(const FilaServicio& s) const
{
    // The procedure reads an end before the start as the next day, too.
    const bool diaSiguiente = s.night || (s.hend.isValid() && s.hini.isValid() && s.hend < s.hini);
    return FechaHora(DiaServicio(s).addDays(diaSiguiente ? 1 : 0), s.hend);
}

bool TCicloServicios::HoraFinServicio(const FilaServicio& s) const
{
    try {
        const QDateTime ahora = Ahora();
        const QDate hoy = ahora.date();
        // A one-date row starts today when its date is today.
        const bool empiezaHoy = (s.wday == 0 && s.wdate.isValid()) ? s.wdate == hoy : s.wday == hoy.dayOfWeek();
        const QDateTime fin = FechaHora(s.night && empiezaHoy ? hoy.addDays(1) : hoy, s.hend);
        return ahora >= cicloSumarMinutos(fin, -qint64(s.endmargin));
    } catch (...) {
        return false;
    }
}

// --- Writers -------------------------------------------------------------------------

bool TCicloServicios::SinEnlace()
{
    if (enlace_datos.load())
        return false;
    // A row of a step refused for the lost link undoes the step, as a
    // failed write does: committed without it, the step would leave a
    // service marked as advised (or a request counted) with nothing sent.
    // The step is taken whole again once the link is back.
    if (enPaso_)
        ++erroresPaso_;
    return true;
}

void TCicloServicios::NuevoEvento(int cliente, int servicio, int tipo, const QString& texto, const QString& origen)
{
    if (SinEnlace())
        return;
    AbrirPaso();
    if (EscribirEvento(e_.db, cliente, servicio, tipo, texto, origen, e_.eventos)) {
        eventos = true;
        Escrito();
    }
}

bool TCicloServicios::NuevoAvisoCola(int servicio, const QString& tel, const QString& mensaje, int tipo)
{
    if ((tipo != TipoAviso::SMS && tipo != TipoAviso::Llamada) || tel.trimmed().isEmpty() || SinEnlace())
        return false;
    AbrirPaso();
    const bool ok = central::NuevoAvisoCola(e_.db, servicio, tel, mensaje, tipo, e_.cola);
    if (ok) {
        colas = true;
        Escrito();
    }
    return ok;
}

bool TCicloServicios::NuevoEmailCola(int servicio, const QString& direccion, const QString& mensaje,
                                     const QString& fichero)
{
    if (direccion.trimmed().isEmpty() || SinEnlace())
        return false;
    AbrirPaso();
    const bool ok = central::NuevoEmailCola(e_.db, servicio, direccion, mensaje, fichero, e_.cola);
    if (ok) {
        colas = true;
        Escrito();
    }
    return ok;
}

bool TCicloServicios::EnviarMensaje(int servicio, const QString& destino, const QString& asunto,
                                    const QString& mensaje)
{
    if (destino.contains(QLatin1Char('@')))
        return NuevoEmailCola(servicio, destino, MensajeConAsunto(asunto, mensaje));
    return NuevoAvisoCola(servicio, destino, mensaje, TipoAviso::SMS);
}

void TCicloServicios::SonidoServicio()
{
    if (enPaso_) {
        ++sonidosPaso_;
        return;
    }
    TocarSonido();
}

void TCicloServicios::TocarSonido()
{
    const QString fichero = A().alerta_serv_wav;
    if (fichero.trimmed().isEmpty())
        return;
    if (e_.sonido) {
        e_.sonido(fichero);
        return;
    }
    if (const auto& s = SalidasAlertaMantenimiento().sonido)
        s(fichero);
}

// --- Control row ---------------------------------------------------------------------

std::optional<FilaControl> TCicloServicios::LeerControl(int servicio)
{
    QSqlQuery q = Ejecutar(e_.db, QStringLiteral("select * from br_control where service = ?"), {servicio});
    if (!Siguiente(q))
        return std::nullopt;
    return LeerFilaControl(q);
}

bool TCicloServicios::CrearRegistroControl(const FilaServicio& s)
{
    if (s.servicio <= 0 || !enlace_datos.load())
        return false;
    const QString sql = QStringLiteral(
        "insert into br_control (service, cdate, status, reqno, ncadvno, ncadvmax) values (?, ?, 0, 0, 0, 0)");
    const QDate dia = DiaServicio(s);
    try {
        Transaccion t(e_.db);
        EjecutarPreparada(sql, {s.servicio, dia});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        Alerta(QStringLiteral("Error en CrearRegistroControl:\r") + e.texto() + QStringLiteral("\r\r") + sql);
        return false;
    }
    InsertarRegistroHistorico(*this, s, dia);
    return true;
}

bool TCicloServicios::ComprobarDiaControl(const FilaServicio& s, const FilaControl& c) const
{
    return c.cdate != DiaServicio(s);
}

void TCicloServicios::InicializarServicio(const FilaServicio& s, FilaControl& c)
{
    const QDate dia = DiaServicio(s);
    try {
        // Only the row of the day that was read is re-initialised: when
        // another thread moved it to the new day meanwhile, its work stays.
        Transaccion t(e_.db);
        QSqlQuery q = Ejecutar(e_.db,
                               QStringLiteral("update br_control set cdate = ?, status = 0, reqno = 0, ncadvno = 0, "
                                              "ncadvmax = 0, firstcontact = null, lastcontact = null, nextcontact = null, "
                                              "lastadvice = null, ncadvised = 'F', dayadvised = 'F', endreportsent = 'F' "
                                              "where service = ? and cdate is not distinct from ?"),
                               {dia, c.servicio, c.cdate.isValid() ? QVariant(c.cdate) : QVariant(QMetaType(QMetaType::QDate))});
        const int filas = q.numRowsAffected();
        t.confirmar();
        if (filas != 1) {
            if (auto leida = LeerControl(c.servicio))
                c = *leida;
            return;
        }
    } catch (const ErrorBaseDatos& e) {
        if (modo_debug)
            NuevoEvento(0, 0, TipoEvento::RelojCiclo,
                        QStringLiteral("(%1) Error en InicializarServicio: %2").arg(c.servicio).arg(e.texto()));
        Alerta(QStringLiteral("Error en InicializarServicio:\r") + e.texto());
        return;
    }
    const QString dayname = c.dayname;
    c = FilaControl{};
    c.servicio = s.servicio;
    c.cdate = dia;
    c.dayname = dayname;
    InsertarRegistroHistorico(*this, s, dia);
}

bool TCicloServicios::EscribirControl(FilaControl& c, const QList<QPair<QString, QVariant>>& campos)
{
    QList<CampoControl> lista;
    lista.reserve(campos.size());
    for (const auto& p : campos)
        lista.append({p.first, p.second});
    int filas = 0;
    try {
        AbrirPaso();
        Transaccion t(e_.db);
        filas = ActualizarEstadoControl(e_.db, c.servicio, c.status, lista, c.cdate);
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        Alerta(QStringLiteral("Error en actualización de br_control (servicio %1):\r").arg(c.servicio) + e.texto());
        return false;
    }
    if (filas != 1)
        return false;
    Escrito();
    for (const auto& p : campos) {
        const QString& k = p.first;
        const QVariant& v = p.second;
        if (k == QLatin1String("status"))
            c.status = v.toInt();
        else if (k == QLatin1String("reqno"))
            c.reqno = v.toInt();
        else if (k == QLatin1String("ncadvno"))
            c.ncadvno = v.toInt();
        else if (k == QLatin1String("ncadvmax"))
            c.ncadvmax = v.toInt();
        else if (k == QLatin1String("ncadvised"))
            c.ncadvised = BooleanoBD(v);
        else if (k == QLatin1String("dayadvised"))
            c.dayadvised = BooleanoBD(v);
        else if (k == QLatin1String("endreportsent"))
            c.endreportsent = BooleanoBD(v);
        else if (k == QLatin1String("dayname"))
            c.dayname = v.toString();
        else if (k == QLatin1String("lastadvice"))
            c.lastadvice = v.toDateTime();
        else if (k == QLatin1String("nextcontact"))
            c.nextcontact = v.toDateTime();
        else if (k == QLatin1String("lastcontact"))
            c.lastcontact = v.toDateTime();
        else if (k == QLatin1String("firstcontact"))
            c.firstcontact = v.toDateTime();
    }
    pant = true;
    return true;
}

namespace {
// The connections whose stamp met another session's hold on the status row
// and has not written since. A row kept locked meets every cycle the same
// way: the episode is logged once, at its start, not at every try.
QMutex selloMutex;
QSet<QString> selloRetenido;

// Whether the stamp of `conexion` begins (true) or ends an episode.
bool SelloRetenido(const QString& conexion, bool retenido)
{
    QMutexLocker l(&selloMutex);
    if (!retenido)
        return selloRetenido.remove(conexion);
    if (selloRetenido.contains(conexion))
        return false;
    selloRetenido.insert(conexion);
    return true;
}
}  // namespace

bool TCicloServicios::GrabarControlConfig()
{
    // The stamp never takes the row from another desk: one that took the
    // control meanwhile keeps it, and this desk's window steps down when it
    // reads the row. A row nobody holds is taken back.
    const QString equipo = instalacion.NombrePC.toUpper();
    const QString usuario = instalacion.NombreUsuario.toUpper();
    // The window's worker clears the refresh requests of the same row: a
    // stamp that meets that change is written again at once on a
    // transaction that sees the change.
    QString conflicto;
    for (int intento = 0; intento < 2; ++intento) {
        try {
            Transaccion t(e_.db);
            // The stamp it returns tells whether the row was written, with
            // the statement's own answer (counting the rows changed would
            // ask the server once more).
            QSqlQuery q = Ejecutar(e_.db,
                                   QStringLiteral("update br_status set ctrlcomp = ?, ctrlusr = ?, lastctrl = ?\n"
                                                  "where coalesce(ctrlcomp, '') = '' and coalesce(ctrlusr, '') = ''\n"
                                                  "or upper(ctrlcomp) = ? and upper(coalesce(ctrlusr, '')) = ?\n"
                                                  "returning lastctrl"),
                                   {equipo, usuario, Ahora(), equipo, usuario});
            bool propio = Siguiente(q) && !q.value(0).isNull();
            q.finish();
            // Without the row there is nobody else to respect.
            if (!propio)
                propio = !ValorUnico(e_.db, QStringLiteral("select first 1 1 from br_status")).isValid();
            t.confirmar();
            SelloRetenido(e_.db.connectionName(), false);
            return propio;
        } catch (const ErrorBaseDatos& e) {
            if (!ConflictoConcurrente(e)) {
                Alerta(QStringLiteral("Error en GrabarControlConfig:\r") + e.texto());
                return false;
            }
            conflicto = e.texto();
            // Inside a transaction of the caller's the try cannot be repeated.
            if (TransaccionAbierta(e_.db))
                break;
        }
    }
    // Another session held the row at every try (it keeps it locked, or
    // kept changing it): the stamp did not move, and the cycle may not count
    // on the row. Told once per episode; the cycles try again at their turn,
    // and the window's watch tells a stop that lasts.
    if (SelloRetenido(e_.db.connectionName(), true))
        Alerta(QStringLiteral("Error en GrabarControlConfig:\r") + conflicto);
    return false;
}

// --- The cycle -------------------------------------------------------------------------

QList<FilaServicio> TCicloServicios::LeerServicios()
{
    // The services of now with the control row of each. Rows come in
    // service order and are put in the order of timestatus here (a stable
    // sort keeps service order within each status).
    if (!e_.servicios)
        e_.servicios = std::make_shared<ServiciosAhora>(e_.kormant);
    ServiciosAhora& ahora = *e_.servicios;
    ahora.Leer(e_.db, A().margen_contacto_ini, MargenFinListado(A()));
    controles_ = ahora.Controles();
    QList<FilaServicio> lista;
    lista.reserve(qsizetype(ahora.Servicios().size()));
    for (const ServicioAhora& a : ahora.Servicios()) {
        const DefinicionServicio& d = *a.def;
        FilaServicio& s = lista.emplaceBack();
        s.servicio = d.servicio;
        s.cliente = d.cliente;
        s.zona = d.zona;
        s.brcode = d.brcode;
        s.wday = d.wday;
        if (d.wday == 0)
            s.wdate = d.wdate;
        s.hini = a.hini;
        s.hend = a.hend;
        s.night = d.night;
        s.elap = d.elap;
        s.lh = d.lh;
        s.minpres = d.minpres;
        s.identoper = d.identoper;
        s.inimargin = d.inimargin;
        s.endmargin = d.endmargin;
        s.reqsep = d.reqsep;
        s.reqmax = d.reqmax;
        s.mode = (d.nulos & kDefMode) ? -1 : d.mode;
        s.interval = d.interval;
        s.ncsep = d.ncsep;
        s.ncorder = d.ncorder == 'T';
        s.endall = d.endall == 'T';
        s.endalert = !e_.kormant && d.endalert == 'T';
        s.endreport = d.endreport == 'T';
        s.inheritcal = d.inheritcal == 'T';
        s.allops = d.allops == 'T';
        s.clientname = d.clientname;
        s.servname = d.servname;
        s.endrecipients = d.endrecipients;
        s.calcomment = a.calcomment;
        s.timestatus = a.timestatus;
        s.calmode = a.calmode;
    }
    const auto antes = [](const FilaServicio& x, const FilaServicio& y) { return x.timestatus < y.timestatus; };
    if (std::is_sorted(lista.cbegin(), lista.cend(), antes))
        return lista;
    // The places are sorted, and each row moved once.
    std::vector<qsizetype> orden(lista.size());
    for (qsizetype i = 0; i < lista.size(); ++i)
        orden[i] = i;
    std::stable_sort(orden.begin(), orden.end(), [&](qsizetype x, qsizetype y) { return antes(lista[x], lista[y]); });
    QList<FilaServicio> ordenada;
    ordenada.reserve(lista.size());
    for (qsizetype i : orden)
        ordenada.append(std::move(lista[i]));
    return ordenada;
}

void TCicloServicios::Procesar()
{
    if (e_.kormant)
        ProcesarServiciosMant();
    else
        ProcesarServiciosSeg();
}

void TCicloServicios::ProcesarServiciosSeg()
{
    if (!enlace_datos.load())
        return;
    QList<FilaServicio> servicios;
    try {
        servicios = LeerServicios();
        controlesLeidos_ = true;
    } catch (const ErrorBaseDatos& e) {
        Alerta(QStringLiteral("%1.qServicios.Open:\r").arg(e_.kormant ? QStringLiteral("Error en ProcesarServiciosMant")
                                                                      : QStringLiteral("Error en ProcesarServiciosSeg"))
               + e.texto());
        return;
    }
    PrepararControles(servicios);
    for (const FilaServicio& s : servicios) {
        if (!seguir())
            break;
        try {
            ProcesarServicio(s);
        } catch (const std::exception& e) {
            Alerta(QStringLiteral("Error en servicio %1:\r").arg(s.servicio) + QString::fromUtf8(e.what()));
        }
    }
    controles_.clear();
    releer_.clear();
    controlesLeidos_ = false;
}

namespace {

// One block of the new day's rows of n services: for each, the history
// row's values as parameters (each typed as its column), with, when
// `anterior`, the control row's day as read first. A new service gets its
// control row and its history row; a service of a new day gets its control
// row re-initialised (only while it still holds the day read) and, then, its
// history row; the block gives back which services it re-initialised as
// the bits of `hechos`.
QString SentenciaBloque(bool kormant, int n, bool anterior)
{
    const int campos = kormant ? 20 : 17;
    QString params, cuerpo;
    const QString columnas = ColumnasInsercionHistorico(kormant);
    for (int i = 0; i < n; ++i) {
        const QString p = QStringLiteral(":p%1_").arg(i);
        if (anterior)
            params += QStringLiteral("o%1 type of column br_control.cdate = ?, ").arg(i);
        for (int k = 0; k < campos; ++k)
            params += QStringLiteral("p%1_%2 type of column br_hist.%3 = ?, ").arg(i).arg(k).arg(QLatin1String(ColumnaHistorico(k)));
        QString valores;
        for (int k = 0; k < campos; ++k) {
            valores += p + QString::number(k) + QStringLiteral(", ");
            if (k == 11)
                valores += QStringLiteral("0, 0, ");   // contactcount, alertcount
        }
        valores.chop(2);
        const QString historico = QStringLiteral("insert into br_hist (%1) values (%2);\n").arg(columnas, valores);
        if (anterior)
            cuerpo += QStringLiteral("  update br_control set cdate = %1, status = 0, reqno = 0, ncadvno = 0, ncadvmax = 0, "
                                     "firstcontact = null, lastcontact = null, nextcontact = null, lastadvice = null, "
                                     "ncadvised = 'F', dayadvised = 'F', endreportsent = 'F' "
                                     "where service = %2 and cdate is not distinct from :o%3;\n"
                                     "  if (row_count = 1) then\n  begin\n    %4    hechos = bin_or(hechos, bin_shl(cast(1 as bigint), %3));\n  end\n")
                          .arg(p + QLatin1Char('1'), p + QLatin1Char('0'))
                          .arg(i)
                          .arg(historico);
        else
            cuerpo += QStringLiteral("  insert into br_control (service, cdate, status, reqno, ncadvno, ncadvmax) "
                                     "values (%1, %2, 0, 0, 0, 0);\n  %3")
                          .arg(p + QLatin1Char('0'), p + QLatin1Char('1'), historico);
    }
    params.chop(2);
    if (anterior)
        return QStringLiteral("execute block (%1) returns (hechos bigint) as\nbegin\n  hechos = 0;\n%2  suspend;\nend")
            .arg(params, cuerpo);
    return QStringLiteral("execute block (%1) as\nbegin\n%2end").arg(params, cuerpo);
}

}  // namespace

bool TCicloServicios::PorPreparar(const FilaServicio& s) const
{
    auto it = controles_.constFind(s.servicio);
    return it == controles_.cend() ? s.servicio > 0 : ComprobarDiaControl(s, it.value());
}

void TCicloServicios::PrepararBloque(const QList<const FilaServicio*>& lista, bool nuevos, QList<int>& hechos)
{
    if (lista.isEmpty() || !enlace_datos.load())
        return;
    // Each service's rows as the one-by-one writers would write them.
    QVariantList valores;
    QList<QDate> dias;
    for (const FilaServicio* s : lista) {
        const QDate dia = DiaServicio(*s);
        dias.append(dia);
        if (!nuevos) {
            const QDate leido = controles_.value(s->servicio).cdate;
            valores.append(leido.isValid() ? QVariant(leido) : QVariant(QMetaType(QMetaType::QDate)));
        }
        valores += ValoresHistoricoServicio(*this, *s, dia);
    }
    qint64 renovados = 0;
    try {
        // The text of each size and kind is made once per cycle object.
        const int clave = int(lista.size()) * 2 + (nuevos ? 0 : 1);
        auto it = bloques_.constFind(clave);
        if (it == bloques_.cend())
            it = bloques_.insert(clave, SentenciaBloque(e_.kormant, int(lista.size()), !nuevos));
        QSqlQuery& q = EjecutarPreparadaRef(it.value(), valores);
        if (!nuevos && Siguiente(q))
            renovados = q.value(0).toLongLong();
    } catch (const ErrorBaseDatos&) {
        // Nothing of the block was written: each service is taken alone, as
        // ever, with its own errors told.
        for (const FilaServicio* s : lista) {
            if (nuevos) {
                if (CrearRegistroControl(*s)) {
                    FilaControl c;
                    c.servicio = s->servicio;
                    c.cdate = DiaServicio(*s);
                    controles_.insert(s->servicio, c);
                    hechos.append(s->servicio);
                }
            } else {
                InicializarServicio(*s, controles_[s->servicio]);
                hechos.append(s->servicio);
            }
        }
        return;
    }
    for (qsizetype i = 0; i < lista.size(); ++i) {
        const FilaServicio& s = *lista[i];
        FilaControl& c = controles_[s.servicio];
        if (nuevos || (renovados >> i) & 1) {
            const QString dayname = nuevos ? QString() : c.dayname;
            c = FilaControl{};
            c.servicio = s.servicio;
            c.cdate = dias[i];
            c.dayname = dayname;
            InsertarHistoricoOperarios(*this, s, dias[i]);
        } else {
            // Moved to the new day by another thread meanwhile: its work stays.
            try {
                if (auto leida = LeerControl(s.servicio))
                    c = *leida;
            } catch (const ErrorBaseDatos& e) {
                Alerta(QStringLiteral("Error en InicializarServicio:\r") + e.texto());
            }
        }
        hechos.append(s.servicio);
    }
}

void TCicloServicios::PrepararControles(const QList<FilaServicio>& servicios)
{
    // The rows of a new day (thousands at the first cycle after midnight) are
    // written in transactions of a few thousand services, and within them in
    // blocks of a few dozen services per statement: a statement per row, even
    // prepared once, or a commit (with its forced page writes) per few
    // hundred services made that cycle last as long as a whole period. A
    // transaction holds the rows it renews for a fraction of a second.
    constexpr int kLote = 4000;
    constexpr int kBloque = 25;
    ahoraFijo_ = QDateTime();
    ahoraFijo_ = Ahora();
    struct Soltar {
        QDateTime& h;
        ~Soltar() { h = QDateTime(); }
    } soltar{ahoraFijo_};
    qsizetype i = 0;
    while (i < servicios.size() && seguir()) {
        // A steady cycle has nothing to prepare: no transaction is opened
        // for it.
        while (i < servicios.size() && !PorPreparar(servicios[i]))
            ++i;
        if (i >= servicios.size())
            break;
        QList<int> hechos;
        struct Lote {
            TCicloServicios& ciclo;
            Lote(TCicloServicios& c) : ciclo(c) { ciclo.enLote_ = true; }
            ~Lote()
            {
                ciclo.enLote_ = false;
                ciclo.preparadas_.clear();
            }
        };
        try {
            Transaccion t(e_.db);
            Lote lote(*this);
            QList<const FilaServicio*> nuevos, renovar;
            int vistos = 0;
            while (i < servicios.size() && vistos < kLote) {
                const FilaServicio& s = servicios[i++];
                if (!PorPreparar(s))
                    continue;
                ++vistos;
                (controles_.contains(s.servicio) ? renovar : nuevos).append(&s);
                if (nuevos.size() == kBloque) {
                    PrepararBloque(nuevos, true, hechos);
                    nuevos.clear();
                }
                if (renovar.size() == kBloque) {
                    PrepararBloque(renovar, false, hechos);
                    renovar.clear();
                }
            }
            PrepararBloque(nuevos, true, hechos);
            PrepararBloque(renovar, false, hechos);
            t.confirmar();
            if (!hechos.isEmpty())
                pant = true;
        } catch (const ErrorBaseDatos& e) {
            // Rolled back: those services are read and written one by one.
            Alerta(QStringLiteral("Error en preparación de registros de control:\r") + e.texto());
            for (int servicio : hechos)
                releer_.insert(servicio);
        }
    }
}

void TCicloServicios::ProcesarServiciosMant() { ProcesarServiciosSeg(); }

void TCicloServicios::ProcesarServicio(const FilaServicio& s)
{
    // One reading of the clock for the whole step of the service.
    ahoraFijo_ = QDateTime();
    ahoraFijo_ = Ahora();
    struct Soltar {
        QDateTime& h;
        ~Soltar() { h = QDateTime(); }
    } soltar{ahoraFijo_};
    std::optional<FilaControl> control;
    if (controlesLeidos_ && !releer_.contains(s.servicio)) {
        auto it = controles_.constFind(s.servicio);
        if (it != controles_.cend())
            control = it.value();
    } else {
        try {
            control = LeerControl(s.servicio);
        } catch (const ErrorBaseDatos& e) {
            Alerta(QStringLiteral("Error en llamada a qControl.Open:\r") + e.texto());
            return;
        }
    }
    if (!control) {
        if (CrearRegistroControl(s)) {
            try {
                control = LeerControl(s.servicio);
            } catch (const ErrorBaseDatos& e) {
                Alerta(QStringLiteral("Error en llamada a qControl.Open:\r") + e.texto());
            }
        }
        if (!control) {
            if (e_.kormant)
                Alerta(QStringLiteral("Error en llamada a CrearRegistroControl:\r") + QString::number(s.servicio));
            return;
        }
        pant = true;
    } else if (ComprobarDiaControl(s, *control)) {
        InicializarServicio(s, *control);
        pant = true;
        if (ComprobarDiaControl(s, *control))
            return;   // not re-initialised: tried again at the next cycle
    }
    PasoServicio(s, *control);
}

void TCicloServicios::PasoServicio(const FilaServicio& s, FilaControl& c)
{
    enPaso_ = true;
    erroresPaso_ = 0;
    sonidosPaso_ = 0;
    struct Fin {
        TCicloServicios& ciclo;
        ~Fin()
        {
            ciclo.enPaso_ = false;
            ciclo.pasoTx_.reset();   // rolls back unless confirmed
        }
    } fin{*this};
    bool hecho = false;
    try {
        if (!PasoCalendario(*this, s, c)) {
            if (e_.kormant)
                PasosPresencia(*this, s, c);
            else
                PasosSeguridad(*this, s, c);
        }
        // A step with an error is undone whole and taken again next cycle:
        // half of it (the advice booked, its messages not queued) would
        // leave the service marked as advised with nothing sent.
        if (erroresPaso_ == 0) {
            if (pasoTx_)
                pasoTx_->confirmar();
            hecho = true;
        }
    } catch (const std::exception& e) {
        Alerta(QStringLiteral("Error en servicio %1:\r").arg(s.servicio) + QString::fromUtf8(e.what()));
    }
    pasoTx_.reset();
    enPaso_ = false;
    if (hecho)
        for (int i = 0; i < sonidosPaso_; ++i)
            TocarSonido();
    sonidosPaso_ = 0;
}

void TCicloServicios::EjecutarPreparada(const QString& sql, const QVariantList& valores)
{
    // A prepared statement keeps the transaction of its first run: it is
    // reused only inside one batch of the new day's rows, and dropped with it.
    if (!enLote_)
        Ejecutar(e_.db, sql, valores);
    else
        EjecutarPreparadaRef(sql, valores);
}

QSqlQuery& TCicloServicios::EjecutarPreparadaRef(const QString& sql, const QVariantList& valores)
{
    auto it = preparadas_.find(sql);
    if (it == preparadas_.end()) {
        QSqlQuery q(e_.db);
        if (!q.prepare(sql))
            throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
        it = preparadas_.insert(sql, q);
    }
    QSqlQuery& q = it.value();
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores[i]);
    if (!q.exec()) {
        const QString error = TextoErrorSQL(q.lastError());
        preparadas_.erase(it);   // prepared again next time
        throw ErrorBaseDatos(error);
    }
    return q;
}

void TCicloServicios::AbrirPaso()
{
    // Opened at the step's first write: most steps of a steady cycle write
    // nothing, and a transaction for each would cost the cycle dearly.
    if (enPaso_ && !pasoTx_)
        pasoTx_ = std::make_unique<Transaccion>(e_.db);
}

}  // namespace central
