/*
 * Turns the rows that TLectorRegs4pc delivers into pres_pun rows, one per presence, with their
 * pres_servicios rows, and records observed journeys between clients in journeyhis.
 * AnalizarPresencias empties the work tables and then takes the rows one by one through a guard
 * check and a service, entry or exit branch. An entry opens a presence held in Estado, its
 * services and exit complete it in memory, and the next entry or the final commit writes it.
 * Services must therefore be closed before another presence is opened. Shift limits, tariffs and
 * expected journeys are cached in Estado for the length of one run.
 */
#include "kormant/presence/analisis_presencia.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/traslados.h"
#include "kormant/presence/filtro_presencia.h"
#include "kormant/presence/lector_regs4pc.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

namespace {

// Presences written between two commits of a run's work rows.
constexpr int kPresenciasBloqueAnalisis = 10000;

// Hours of a configuration time of day (its fraction of a day times 24).
double HorasDeHoraAnalisis(const QTime& t) { return t.isValid() ? t.msecsSinceStartOfDay() / 3600000.0 : 0.0; }

// The columns of pres_pun the analysis fills, in the order bound.
const QStringList& ColumnasPresPunAnalisis()
{
    // The order must match the value list in EscribirPresencia position by position: `fechahora`
    // and `inicio` both receive the entry, `fin` and `fechahorafin` both the exit. A column added
    // here needs its value at the same place there.
    static const QStringList c = {
        "operario", "dia", "fechahora", "inicio", "fin", "fechahorafin", "presencia", "cliente", "nombrecliente",
        "codigocliente", "clibaja", "zonacli", "nombrezonacli", "nombreoperario", "codigooperario", "operbaja", "zonaop",
        "nombrezonaop", "serviciodefecto", "nombreservdef", "considerartraslado", "costeoperario", "costetraslado", "lector",
        "punto", "orden", "ordenfin", "turno", "nombreturno", "max_horas", "min_horas", "alarma", "corte", "cliente_ant",
        "traslado", "trasladoesperado", "alarmatraslado", "observaciones", "obs", "enviado", "cont_servicios"};
    return c;
}

// The columns of pres_servicios, bound by position in the second half of EscribirPresencia.
const QStringList& ColumnasPresServiciosAnalisis()
{
    // `punto` and `orden` belong to the entry of the presence, while `puntoservicio` and
    // `ordenservicio` belong to the service, so the two pairs must not be swapped.
    static const QStringList c = {"operario", "fechahora", "cliente", "lector", "punto", "orden", "dia", "zona",
                                  "nombrezona", "nombreoperario", "nombrecliente", "codigocliente", "servicio",
                                  "puntoservicio", "nombreservicio", "fechahoraservicio", "ordenservicio", "duracion",
                                  "enviado", "defecto", "contrato", "precio", "ppv"};
    return c;
}

// An unset optional is bound as a null of the column's type, so that a value the walk could not
// know stays distinct from an empty text, a false or a zero.
QVariant TextoONuloAnalisis(const std::optional<QString>& t) { return t ? QVariant(*t) : QVariant(QMetaType::fromType<QString>()); }
QVariant BoolONuloAnalisis(const std::optional<bool>& b) { return b ? ValorBooleanoTrabajo(*b) : QVariant(QMetaType::fromType<int>()); }
QVariant RealONuloAnalisis(const std::optional<double>& d) { return d ? QVariant(*d) : QVariant(QMetaType::fromType<double>()); }

}  // namespace

// ---------------------------------------------------------------------------
// Parameters from the filter and the configuration.

void AplicarConfiguracionAnalisis(TParametrosAnalisis& p)
{
    const TAjustesConfig& c = Configuracion();
    // The configured limits are times of day: 06:30 is 23,400,000 ms, which gives 6.5 hours, and
    // an invalid time gives 0.
    p.horasMaximas = HorasDeHoraAnalisis(c.horas_max);
    p.horasMinimas = HorasDeHoraAnalisis(c.horas_min);
    p.controlTraslados = c.check_traslados;
}

// Copies the filter into plain values, so that the walk looks guards and clients up by code and
// does not go back to the lists while it runs.
TParametrosAnalisis ParametrosDesdeFiltro(const TFormFiltroPresencia& filtro)
{
    TParametrosAnalisis p;
    p.desde = filtro.Inicio();
    p.hasta = filtro.Fin();
    p.presenciaMinima = filtro.PresenciaMinima();
    AplicarConfiguracionAnalisis(p);
    // Only what the lists show takes part: a hidden (disabled) entry is not found.
    const TModeloListaFiltro& mo = *filtro.modeloOp;
    for (int v = 0; v < mo.visibles(); ++v) {
        TOperarioAnalisis o;
        o.codigo = mo.valor(v, QStringLiteral("code")).toInt();
        // Unticked entries are copied too, with their flag; the lookups in Estado decide later
        // what an unticked guard or client means.
        o.seleccionado = mo.valor(v, QStringLiteral("selected")).toBool();
        o.baja = mo.valor(v, QStringLiteral("disabled")).toBool();
        o.codigoAlternativo = mo.valor(v, QStringLiteral("altcode")).toString();
        o.servicioDefecto = mo.valor(v, QStringLiteral("defservice")).toInt();
        o.nombreServicioDefecto = mo.valor(v, QStringLiteral("defservicename")).toString();
        o.trasladoEsPresencia = mo.valor(v, QStringLiteral("journeypres")).toBool();
        o.costeHora = mo.valor(v, QStringLiteral("whcost")).toDouble();
        o.costeTraslado = mo.valor(v, QStringLiteral("jhcost")).toDouble();
        o.zona = mo.valor(v, QStringLiteral("zone")).toInt();
        o.nombreZona = mo.valor(v, QStringLiteral("zonename")).toString();
        p.operarios.insert(o.codigo, o);
    }
    const TModeloListaFiltro& mc = *filtro.modeloCli;
    for (int v = 0; v < mc.visibles(); ++v) {
        TClienteAnalisis c;
        c.codigo = mc.valor(v, QStringLiteral("code")).toInt();
        c.seleccionado = mc.valor(v, QStringLiteral("selected")).toBool();
        c.baja = mc.valor(v, QStringLiteral("disabled")).toBool();
        c.codigoAlternativo = mc.valor(v, QStringLiteral("altcode")).toString();
        c.sinPresencia = mc.valor(v, QStringLiteral("nopres")).toBool();
        c.trasladoEsPresencia = mc.valor(v, QStringLiteral("journeypres")).toBool();
        c.zona = mc.valor(v, QStringLiteral("zone")).toInt();
        c.nombreZona = mc.valor(v, QStringLiteral("zonename")).toString();
        p.clientes.insert(c.codigo, c);
    }
    return p;
}

// ---------------------------------------------------------------------------
// Messages of a run.

QString TextoResultadoAnalisis(const TResumenAnalisis& r)
{
    // The two results that stop a run early have a fixed text; a completed run goes on to list
    // what could not be saved.
    switch (r.resultado) {
    case TResultadoAnalisis::SinTablas:
        return TextoTraducido(QStringLiteral("No se han podido inicializar las tablas temporales."));
    case TResultadoAnalisis::SinRegistros:
        return TextoTraducido(QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado."));
    case TResultadoAnalisis::Completo:
        break;
    }
    // A completed run that lost nothing gives an empty text, which AvisarResultadoAnalisis takes
    // as nothing to show.
    if (!r.incompleto())
        return {};
    QStringList partes;
    if (r.presenciasFallidas > 0)
        partes << (r.presenciasFallidas == 1 ? TextoTraducido(QStringLiteral("1 presencia"))
                                              : QString::number(r.presenciasFallidas) + TextoTraducido(QStringLiteral(" presencias")));
    if (r.serviciosFallidos > 0)
        partes << (r.serviciosFallidos == 1 ? TextoTraducido(QStringLiteral("1 servicio"))
                                             : QString::number(r.serviciosFallidos) + TextoTraducido(QStringLiteral(" servicios")));
    if (r.trasladosFallidos > 0)
        partes << (r.trasladosFallidos == 1 ? TextoTraducido(QStringLiteral("1 traslado"))
                                             : QString::number(r.trasladosFallidos) + TextoTraducido(QStringLiteral(" traslados")));
    // takeLast needs at least one part, so incompleto() may be true only when one of the three
    // counters is above 0. With 1 presence, 2 services and 3 journeys lost, the list becomes "1
    // presencia, 2 servicios y 3 traslados"; with a single part there is no joining word.
    QString lista = partes.takeLast();
    if (!partes.isEmpty())
        lista = partes.join(QStringLiteral(", ")) + TextoTraducido(QStringLiteral(" y ")) + lista;
    return TextoTraducido(QStringLiteral("La consulta no está completa: no se han podido guardar ")) + lista
           + QStringLiteral(".\r") + TextoTraducido(QStringLiteral("El registro de errores tiene el detalle."));
}

// Work tables that could not be prepared are an error (3); an empty period and an incomplete
// result are warnings (1). A clean run also gives 1, but it has no text and so no message.
int TipoMensajeResultadoAnalisis(const TResumenAnalisis& r) { return r.resultado == TResultadoAnalisis::SinTablas ? 3 : 1; }

void AvisarResultadoAnalisis(const TResumenAnalisis& r)
{
    const QString texto = TextoResultadoAnalisis(r);
    if (!texto.isEmpty())
        MostrarMensaje(texto, TipoMensajeResultadoAnalisis(r), 0);
}

// ---------------------------------------------------------------------------
// Shift limits.

namespace {

// Runs a statement built by SqlDatosTurnoAnalisis for one shift. A failed execution throws,
// whereas a shift that does not exist returns with `leido` set and the name and limits at their
// defaults.
TDatosTurno LeerDatosTurnoAnalisis(QSqlQuery& q, int turno)
{
    TDatosTurno d;
    q.bindValue(0, turno);
    if (!q.exec())
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
    // Set as soon as the query has run, before looking for a row: it tells "asked and answered"
    // from "could not be asked", which is what AbrirPresencia checks.
    d.leido = true;
    if (Siguiente(q)) {
        d.nombre = TextoBD(q.value(0));
        const bool porDia = BooleanoBD(q.value(1));
        // With `dayalarms` on, the limits come from the weekday's own columns (positions 4 and 5),
        // otherwise from the shift's general ones (2 and 3).
        d.maxHoras = (porDia ? q.value(4) : q.value(2)).toDouble();
        d.minHoras = (porDia ? q.value(5) : q.value(3)).toDouble();
    }
    // Releases the result but keeps the statement prepared, because Estado::DatosTurno binds the
    // same query again for other shifts.
    q.finish();
    return d;
}

// The weekday becomes part of the column names, which cannot be bound as parameters, so it is
// first forced into 1 to 7. Day 3 reads almax3 and almin3; the aliases and positions stay the same
// for all weekdays, so one reader serves them.
QString SqlDatosTurnoAnalisis(int dia)
{
    const QString n = QString::number(std::clamp(dia, 1, 7));
    return QStringLiteral("select name, dayalarms, almax, almin, almax") + n + QStringLiteral(" as almaxdia, almin") + n
           + QStringLiteral(" as almindia from turns where code = ?");
}

}  // namespace

// Reads one shift's limits with a statement of its own and stores nothing. A database error is
// logged and gives a default value instead of reaching the caller. Within a run,
// Estado::DatosTurno does the same work with cached statements and results.
TDatosTurno InsertarDatosTurno(QSqlDatabase db, int turno, int dia)
{
    try {
        QSqlQuery q = PrepararConsulta(db, SqlDatosTurnoAnalisis(dia));
        return LeerDatosTurnoAnalisis(q, turno);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en InsertarDatosTurno:\r") + e.texto());
        return {};
    }
}

// Enlarges the SQLite page cache of the work connection for as long as the object lives. SQLite
// takes a negative size as KiB, so -262144 asks for 256 MiB.
TCacheTrabajoAnalisis::TCacheTrabajoAnalisis(QSqlDatabase db) : db_(db)
{
    QSqlQuery q(db_);
    // The present size has to be read before it is changed, since the destructor puts this value
    // back.
    if (q.exec(QStringLiteral("pragma cache_size")) && Siguiente(q))
        antes_ = q.value(0);
    q.finish();
    q.exec(QStringLiteral("pragma cache_size = -262144"));
}

// Restores the size only when the constructor managed to read it; otherwise there is no earlier
// value to return to and the connection keeps the large one.
TCacheTrabajoAnalisis::~TCacheTrabajoAnalisis()
{
    if (antes_.isValid())
        QSqlQuery(db_).exec(QStringLiteral("pragma cache_size = ") + QString::number(antes_.toLongLong()));
}

// ---------------------------------------------------------------------------
// The engine.

namespace analisis_presencia_walk {

// A service of the presence being built.
struct TServicio {
    int servicio = 0;
    qint64 punto = 0;
    QString nombreservicio;
    // `fechahorapres` is the entry of the presence. `fechahora` is the service's own reading, or
    // the entry again for a default service, which has no reading.
    double fechahorapres = 0, fechahora = 0;   // day serials
    int contrato = 0;
    double precio = 0;
    // `ppv` is true when the price mode in force is 1, `defecto` marks the guard's default
    // service, and `man` is copied from the row being walked when the service was added.
    bool ppv = false, defecto = false, man = false;
};

// A service row waiting for its presence to be written.
struct ServicioPendiente {
    TServicio s;
    // An equal share of the stay, in days.
    double duracion = 0;
    // The reading order of the row being walked when the services were closed.
    int ordenservicio = 0;
};

// The presence being built (one pres_pun row); optional values are the
// columns the walk may leave unset.
struct PresenciaAnalisis {
    // `alarma` is 1 while the presence has no exit, 0 when the stay is within the maximum and 2
    // when it exceeds it. `orden` and `ordenfin` are equal until the exit supplies its own order.
    int operario = 0, cliente = 0, lector = 0, orden = 0, ordenfin = 0, turno = 0, alarma = 0, clienteAnt = 0;
    qint64 punto = 0;
    QDate dia;
    double inicio = 0, fin = 0;   // day serials
    // Lengths in days, like the difference of two serials; `alarmaTraslado` holds 0 or 1.
    double presencia = 0, traslado = 0, trasladoEsperado = 0, alarmaTraslado = 0;
    QString nombreCliente, nombreOperario;
    // Stays unset for a cut, which belongs to no client, and then reaches pres_pun as a null, as
    // does `cliBaja`.
    std::optional<QString> codigoCliente;
    std::optional<bool> cliBaja;
    int zonaCli = 0;
    QString nombreZonaCli;
    QString codigoOperario;
    bool operBaja = false;
    int zonaOp = 0;
    QString nombreZonaOp;
    int servicioDefecto = 0;
    QString nombreServDef;
    bool considerarTraslado = false;
    double costeOperario = 0, costeTraslado = 0;
    std::optional<QString> nombreTurno;
    // Hours, unlike the stay, which is in days. They stay unset when the shift's data could not be
    // read.
    std::optional<double> maxHoras, minHoras;
    bool corte = false;
    std::optional<QString> observaciones;
    bool enviado = false;
    int contServicios = 0;
    QVector<ServicioPendiente> servicios;
};

}  // namespace analisis_presencia_walk

namespace apres = analisis_presencia_walk;

// What a run keeps between rows. The methods of TAnalisisPresencia take almost no arguments: they
// work on the current row, client, guard and open presence found here, so the order in which these
// fields change matters. `p` and `operario` point into the caller's parameters and are usable only
// while AnalizarPresencias runs.
struct TAnalisisPresencia::Estado {
    QSqlDatabase db;
    const TParametrosAnalisis* p = nullptr;
    TResumenAnalisis resumen;

    // Statements prepared once per run.
    std::optional<QSqlQuery> servicio;      // servicedata
    std::optional<QSqlQuery> trasladoHis;   // journeyhis, one row
    std::optional<QSqlQuery> trasladoLote;  // journeyhis, kLoteTraslados rows
    // The observed journeys wait here and go in blocks: one statement per
    // row costs more than the row itself.
    struct TTrasladoPendiente {
        int orig = 0, dest = 0, operario = 0;
        QDateTime momento;
        double duracion = 0;
    };
    // Also fixes the size of the block statement, which has five parameters per journey and so 250
    // in all.
    static constexpr int kLoteTraslados = 50;
    QVector<TTrasladoPendiente> trasladosPendientes;
    bool sinLote = false;   // the block statement could not be prepared: rows one by one
    std::optional<TInsercionTrabajo> insPresencia, insServicio;
    // The weekday is part of the SQL text, so one prepared statement cannot serve two weekdays.
    QHash<int, QSqlQuery> consultasTurno;   // by weekday
    QHash<qint64, TDatosTurno> turnos;      // (shift, weekday)
    QHash<qint64, double> esperados;        // (orig, dest), asked one by one
    QHash<qint64, double> pares;            // (orig, dest) of the journeys table
    // `paresLeidos` says that the read was tried, `paresValidos` that it succeeded. Both are
    // needed so that a failed read is not repeated for every journey of the run.
    bool paresLeidos = false, paresValidos = false;
    QString sinTurno;                       // the caption of a guard without shift
    // servicedata's inputs, read once per run (they do not change during one):
    // each service's name, price and price mode, and the lines of the active,
    // unexpired contracts by (client << 32 | service, worker), newest first.
    struct TTarifaServicio {
        QString nombre;
        double precio = 0;
        int modo = 0;
    };
    struct TLineaContrato {
        QDate dini, dend;
        int contrato = 0;
        double precio = 0;
        int modo = 0;
    };
    QHash<int, TTarifaServicio> tarifas;
    QHash<QPair<qint64, int>, QVector<TLineaContrato>> lineasContrato;
    // The same pair of flags as for the journeys: tried, and succeeded.
    bool tarifasLeidas = false, tarifasValidas = false;

    // The walk's state.
    apres::FilaRegs4pc fila;
    QDate diaActual;
    int operarioActual = 0;
    int clienteActual = 0;
    int turno = 0, corte = 0;
    bool nuevoDia = false, nuevoOperario = false;
    double entrada = 0;    // day serial of the open presence's entry, 0 none
    double traslado = 0;   // the journey before the open presence, days
    double estancia = 0;   // the stay of the last exit, days
    QVector<apres::TServicio> servicios;
    int contServicios = 0;
    const TOperarioAnalisis* operario = nullptr;   // the guard's list entry

    std::optional<apres::PresenciaAnalisis> presencia;    // the current pres_pun row, not yet written

    // The statements of a run belong to its transactions.
    void Liberar()
    {
        servicio.reset();
        trasladoHis.reset();
        trasladoLote.reset();
        // Journeys still waiting are dropped here, so VolcarTraslados must have run before Liberar
        // when they are to be kept.
        trasladosPendientes.clear();
        sinLote = false;
        consultasTurno.clear();
        insPresencia.reset();
        insServicio.reset();
    }

    const TClienteAnalisis* Cliente(int codigo) const
    {
        auto it = p->clientes.constFind(codigo);
        return it == p->clientes.constEnd() ? nullptr : &it.value();
    }
    // A client that is not in the list counts as not taken, just like an unticked one.
    bool ClienteTomado(int codigo) const
    {
        const TClienteAnalisis* c = Cliente(codigo);
        return c && c->seleccionado;
    }
    // Gives null for an unticked guard as well as for an unlisted one, so the walk needs one check
    // to skip his rows. Cliente differs: it returns unticked clients too and leaves the tick to
    // its caller.
    const TOperarioAnalisis* Operario(int codigo) const
    {
        auto it = p->operarios.constFind(codigo);
        return it == p->operarios.constEnd() || !it->seleccionado ? nullptr : &it.value();
    }

    TDatosTurno DatosTurno(int turnoCodigo, int dia)
    {
        // The low three bits hold the weekday, 1 to 7, and the shift goes above them: shift 5 on a
        // Wednesday (3) gives 5 * 8 + 3 = 43, so two different pairs cannot share a key.
        const qint64 clave = (qint64(turnoCodigo) << 3) | dia;
        auto it = turnos.constFind(clave);
        if (it != turnos.constEnd())
            return *it;
        TDatosTurno d;
        try {
            auto q = consultasTurno.find(dia);
            if (q == consultasTurno.end()) {
                q = consultasTurno.insert(dia, PrepararConsulta(db, SqlDatosTurnoAnalisis(dia)));
            }
            d = LeerDatosTurnoAnalisis(*q, turnoCodigo);
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en InsertarDatosTurno:\r") + e.texto());
            return {};   // not cached: the next presence asks again
        }
        // A shift without a row is cached as well, so it is asked for once per run and weekday.
        turnos.insert(clave, d);
        return d;
    }

    // Loads in two queries what the procedure servicedata would otherwise be asked for service by
    // service. If either query fails, both maps are left empty and AcumularServicio turns to the
    // procedure.
    void LeerTarifas()
    {
        // Set before the queries, so that a failure is not tried again and logged again with each
        // service of the run.
        tarifasLeidas = true;
        try {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name, price, coalesce(pricemode, 0) from services"));
            while (Siguiente(q))
                tarifas.insert(q.value(0).toInt(), {TextoBD(q.value(1)), q.value(2).toDouble(), q.value(3).toInt()});
            QSqlQuery l = Ejecutar(db, QStringLiteral("select k.client, l.service, l.worker, k.code, l.price, coalesce(l.pricemode, 0), "
                                                      "k.dini, k.dend from contracts k join contrdet l on l.contract = k.code "
                                                      "where k.active = 'T' and coalesce(k.expired, 'F') <> 'T' "
                                                      "and k.client is not null and l.service is not null "
                                                      "and k.dini is not null and k.dend is not null "
                                                      "order by k.dini desc, k.code desc"));
            while (Siguiente(l)) {
                // A null worker reads as 0, which is the key LineaContrato uses for a line open to
                // any guard.
                const QPair<qint64, int> clave(ClavePar(l.value(0).toInt(), l.value(1).toInt()), l.value(2).toInt());
                // Appending keeps the order of the query, latest start first, and LineaContrato
                // relies on it to stop at the first match.
                lineasContrato[clave].append({l.value(6).toDate(), l.value(7).toDate(), l.value(3).toInt(), l.value(4).toDouble(),
                                              l.value(5).toInt()});
            }
            tarifasValidas = true;
        } catch (const ErrorBaseDatos& e) {
            // The first query may have filled its map before the second failed; prices without
            // their contract lines must not be used.
            tarifas.clear();
            lineasContrato.clear();
            AlertaProgramacion(QStringLiteral("Error en DatosServicio:\r") + e.texto());
        }
    }
    // The newest contract line of the guard (or of any guard, worker 0) at
    // the client covering the day; as servicedata(..., 'T') picks it.
    const TLineaContrato* LineaContrato(int cliente, int servicio, int operarioCodigo, const QDate& dia) const
    {
        // Both end dates count. With lines starting on 1 January and 1 March that cover 10 March,
        // the March line comes first and wins; had it ended on 5 March, the January line would be
        // taken.
        auto buscar = [&](int op) -> const TLineaContrato* {
            auto it = lineasContrato.constFind(QPair<qint64, int>(ClavePar(cliente, servicio), op));
            if (it == lineasContrato.constEnd())
                return nullptr;
            for (const TLineaContrato& l : *it)
                if (l.dini <= dia && dia <= l.dend)
                    return &l;
            return nullptr;
        };
        // A line in the guard's own name goes before one for any guard, even when the general one
        // started later. The returned pointer refers to an element of `lineasContrato` and lasts
        // until that map changes.
        const TLineaContrato* l = buscar(operarioCodigo);
        if (!l && operarioCodigo != 0)
            l = buscar(0);
        return l;
    }

    // Expected journeys: the whole table is read once per run (it does not
    // change during one) and each pair is judged as TrasladoEsperado judges
    // it; when that read fails, each pair is asked for on its own.
    static qint64 ClavePar(int orig, int dest) { return (qint64(orig) << 32) | quint32(dest); }
    void LeerPares()
    {
        // Marked before the query, so that after a failure the later journeys go straight to
        // asking pair by pair.
        paresLeidos = true;
        try {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select orig, dest, duration, margin from journeys"));
            while (Siguiente(q)) {
                const double duracion = q.isNull(2) ? 0.0 : q.value(2).toDouble();
                // Pairs with a null, zero or negative duration are left out, and a missing pair
                // later reads as 0, so both mean that no time is expected. The margin is added
                // before rounding, and a null margin counts as 0.
                if (duracion > 0)
                    pares.insert(ClavePar(q.value(0).toInt(), q.value(1).toInt()),
                                 RedondearDuracion(duracion + (q.isNull(3) ? 0.0 : q.value(3).toDouble())));
            }
            // A read that breaks off halfway leaves some pairs in the map, but this flag stays
            // false and Esperado does not look at them.
            paresValidos = true;
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en TrasladoEsperado:\r") + e.texto());
        }
    }
    double Esperado(int orig, int dest)
    {
        if (!paresLeidos)
            LeerPares();
        if (paresValidos) {
            double r = pares.value(ClavePar(orig, dest));
            // With the inverse option on, the opposite direction stands in for a pair without a
            // time of its own: if the table holds only 7 to 3, a journey from 3 to 7 is judged by
            // that time.
            if (r <= 0 && Configuracion().check_traslados_inversos)
                r = pares.value(ClavePar(dest, orig));
            return r;
        }
        const qint64 clave = ClavePar(orig, dest);
        auto it = esperados.constFind(clave);
        if (it != esperados.constEnd())
            return *it;
        const double r = TrasladoEsperado(orig, dest);
        // A result of 0 is cached too, so a pair without an expected time is not asked for again.
        esperados.insert(clave, r);
        return r;
    }

    // Observed journey between two clients; the pair's statistics are left
    // for the journeys window to recompute.
    void RegistrarTraslado(int orig, int dest, const QDateTime& momento, double duracion)
    {
        // The guard is stored with the journey now, because `operarioActual` may already be
        // another one when the block is written.
        trasladosPendientes.append({orig, dest, operarioActual, momento, RedondearDuracion(duracion)});
        if (trasladosPendientes.size() >= kLoteTraslados)
            VolcarTraslados();
    }
    // Writes the waiting journeys: whole blocks in one statement; a block
    // that fails (nothing of it stays) and the last rows go one by one, so
    // that each failure is counted and logged on its own.
    void VolcarTraslados()
    {
        qsizetype hecho = 0;
        // The block statement has places for exactly kLoteTraslados journeys, so a shorter list,
        // such as the remainder at the end of a run, cannot go through it.
        if (trasladosPendientes.size() == kLoteTraslados && !sinLote) {
            if (!trasladoLote) {
                QStringList parametros, sentencias;
                for (int i = 0; i < kLoteTraslados; ++i) {
                    // `%1` is replaced in all its places by the row's index: row 0 declares o0,
                    // d0, t0, w0 and u0, and the statement below uses the same names with a colon.
                    parametros << QStringLiteral("o%1 integer = ?, d%1 integer = ?, t%1 timestamp = ?, w%1 integer = ?, "
                                                 "u%1 double precision = ?")
                                      .arg(i);
                    sentencias << QStringLiteral("  update or insert into journeyhis (orig, dest, datetime, worker, duration) "
                                                 "values (:o%1, :d%1, :t%1, :w%1, :u%1);")
                                      .arg(i);
                }
                trasladoLote.emplace(db);
                // A Firebird `execute block` declares its inputs in the header, each with its own
                // question mark, and those marks are bound by position.
                if (!trasladoLote->prepare(QStringLiteral("execute block (") + parametros.join(QStringLiteral(", "))
                                           + QStringLiteral(") as begin\n") + sentencias.join(QLatin1Char('\n'))
                                           + QStringLiteral("\nend"))) {
                    AlertaProgramacion(QStringLiteral("Error en InsertarTrasladoHis:\r") + TextoErrorSQL(trasladoLote->lastError()));
                    trasladoLote.reset();
                    // Remembered until Liberar, so that a block which cannot be prepared is not
                    // tried again after every fifty journeys.
                    sinLote = true;
                }
            }
            if (trasladoLote) {
                int n = 0;
                // The five values must follow the order of the header: origin, destination, time,
                // guard, duration. `n` runs on across journeys, so the second one starts at
                // position 5.
                for (const TTrasladoPendiente& t : std::as_const(trasladosPendientes)) {
                    trasladoLote->bindValue(n++, t.orig);
                    trasladoLote->bindValue(n++, t.dest);
                    trasladoLote->bindValue(n++, t.momento);
                    trasladoLote->bindValue(n++, t.operario);
                    trasladoLote->bindValue(n++, t.duracion);
                }
                // When the block fails, `hecho` stays 0 and the loop below sends all its journeys
                // again singly; when it succeeds, `hecho` is 50 and the loop has nothing to do.
                if (trasladoLote->exec()) {
                    resumen.trasladosRegistrados += kLoteTraslados;
                    hecho = kLoteTraslados;
                }
            }
        }
        for (qsizetype i = hecho; i < trasladosPendientes.size(); ++i)
            RegistrarTrasladoSolo(trasladosPendientes.at(i));
        // Failed journeys are not kept for another attempt: they are already counted in the
        // summary and logged.
        trasladosPendientes.clear();
    }
    void RegistrarTrasladoSolo(const TTrasladoPendiente& t)
    {
        // Prepared at the first journey that needs it. A statement that cannot be prepared throws
        // and ends the run, while a single journey that cannot be written is counted and the walk
        // goes on.
        if (!trasladoHis) {
            trasladoHis.emplace(db);
            if (!trasladoHis->prepare(QStringLiteral("update or insert into journeyhis (orig, dest, datetime, worker, duration) "
                                                     "values (?, ?, ?, ?, ?)")))
                throw ErrorBaseDatos(TextoErrorSQL(trasladoHis->lastError()));
        }
        trasladoHis->bindValue(0, t.orig);
        trasladoHis->bindValue(1, t.dest);
        trasladoHis->bindValue(2, t.momento);
        trasladoHis->bindValue(3, t.operario);
        trasladoHis->bindValue(4, t.duracion);
        if (trasladoHis->exec()) {
            ++resumen.trasladosRegistrados;
        } else {
            ++resumen.trasladosFallidos;
            AlertaProgramacion(QStringLiteral("Error en InsertarTrasladoHis:\r") + TextoErrorSQL(trasladoHis->lastError()));
        }
    }
};

TAnalisisPresencia::TAnalisisPresencia(QSqlDatabase db) : e_(std::make_unique<Estado>()) { e_->db = db; }

// Defined here because the unique_ptr needs the complete Estado to delete it, and the header only
// declares it.
TAnalisisPresencia::~TAnalisisPresencia() = default;

// Entry: a new presence, kept in memory until the next one starts (its exit
// and its services fill it in the meantime).
void TAnalisisPresencia::AbrirPresencia()
{
    Estado& e = *e_;
    // The previous presence has to be written first, since emplace below replaces it. Its services
    // must already be attached, which is why the walk calls CerrarServicios before this method.
    EscribirPresencia();
    const apres::FilaRegs4pc& f = e.fila;
    apres::PresenciaAnalisis& pr = e.presencia.emplace();
    pr.operario = f.worker;
    pr.dia = f.fecha;
    // Until an exit arrives the end equals the start, so a presence without an exit is written
    // with no length.
    pr.inicio = pr.fin = f.serial;
    pr.lector = f.reader;
    pr.punto = f.button;
    pr.orden = pr.ordenfin = f.rorder;
    pr.nombreOperario = f.workername;
    pr.nombreCliente = f.clientname;
    pr.cliente = e.clienteActual;

    // Copied into the row, so that EscribirPresencia depends on nothing but the presence, even
    // when the walk has moved on to another guard.
    if (const TOperarioAnalisis* o = e.operario) {
        pr.operBaja = o->baja;
        pr.codigoOperario = o->codigoAlternativo;
        pr.servicioDefecto = o->servicioDefecto;
        pr.nombreServDef = o->nombreServicioDefecto;
        pr.considerarTraslado = o->trasladoEsPresencia;
        pr.costeOperario = o->costeHora;
        pr.costeTraslado = o->costeTraslado;
        pr.zonaOp = o->zona;
        pr.nombreZonaOp = o->nombreZona;
    }

    // A cut is no client's: no code, flag or zone, and never an open alarm.
    if (e.clienteActual == kCodigoClienteCorte) {
        pr.alarma = 0;
    } else if (const TClienteAnalisis* c = e.Cliente(e.clienteActual)) {
        pr.codigoCliente = c->codigoAlternativo;
        pr.cliBaja = c->baja;
        // 1 stands for a presence still waiting for its exit, and CerrarPresencia replaces it with
        // 0 or 2. A client flagged `sinPresencia` is not expected to have an exit judged as
        // pending, so it starts at 0.
        pr.alarma = c->sinPresencia ? 0 : 1;
        pr.zonaCli = c->zona;
        pr.nombreZonaCli = c->nombreZona;
    }

    // The `obs` column is derived from whether this value is set, so an empty comment must leave
    // it unset.
    if (!f.comments.isEmpty())
        pr.observaciones = f.comments;

    pr.turno = f.turn;
    // A shift code below 1 means that the guard has none: the translated caption and the
    // configured limits take the place of the shift's. If an existing shift cannot be read, the
    // name and limits go out as nulls.
    if (f.turn >= 1) {
        const TDatosTurno t = e.DatosTurno(f.turn, f.fecha.dayOfWeek());
        if (t.leido) {
            pr.nombreTurno = t.nombre;
            pr.maxHoras = t.maxHoras;
            pr.minHoras = t.minHoras;
        }
    } else {
        pr.nombreTurno = e.sinTurno;
        pr.maxHoras = e.p->horasMaximas;
        pr.minHoras = e.p->horasMinimas;
    }

    // The first row of another day or another guard is not marked as a cut, whatever its cut
    // value, because there the presence changes anyway.
    pr.corte = f.cut != 0 && !e.nuevoDia && !e.nuevoOperario;

    pr.clienteAnt = f.prevcli;
    // `e.traslado` is the interval the walk has just taken from this entry. With journey control
    // off, without a previous client or with no time between, the journey columns stay at 0.
    if (e.p->controlTraslados && f.prevcli > 0 && e.traslado > 0) {
        pr.traslado = RedondearDuracion(e.traslado);
        // Time next to a cut, or between two stays at the same client, is kept in the row but is
        // neither recorded in journeyhis nor compared with an expected time.
        if (e.clienteActual != kCodigoClienteCorte && f.prevcli != kCodigoClienteCorte && e.clienteActual != f.prevcli) {
            e.RegistrarTraslado(f.prevcli, e.clienteActual, f.momento(), e.traslado);
            pr.trasladoEsperado = e.Esperado(f.prevcli, e.clienteActual);
            pr.alarmaTraslado = TrasladoExcedido(e.traslado, pr.trasladoEsperado) ? 1 : 0;
        }
    }

    pr.enviado = f.man;
}

// Exit: closes the current presence.
void TAnalisisPresencia::CerrarPresencia()
{
    Estado& e = *e_;
    // An exit without an open presence has nothing to close and is ignored.
    if (!e.presencia)
        return;
    apres::PresenciaAnalisis& pr = *e.presencia;
    // The presence is completed here but not written: its services are attached later, when the
    // next entry, a cut or the end of the walk closes them.
    pr.fin = e.fila.serial;
    pr.ordenfin = e.fila.rorder;
    if (e.clienteActual != kCodigoClienteCorte) {
        // From 08:00 to 14:00 is 0.25 days, which against a maximum of 6 hours (6 / 24 = 0.25)
        // gives alarm 0; leaving at 15:00 gives about 0.29 and alarm 2. An unset maximum counts as
        // 0. A cut skips this and keeps no stay and no alarm.
        pr.presencia = pr.fin - pr.inicio;
        // A presence exactly at the maximum (to the minute) is correct.
        pr.alarma = RedondearDuracion(pr.maxHoras.value_or(0) / 24) >= RedondearDuracion(pr.presencia) ? 0 : 2;
    }
    // The flag is raised when either the entry or the exit carries it; an exit without it does not
    // lower it.
    if (e.fila.man)
        pr.enviado = true;
}

// Adds a service to the presence being walked. Name, price and contract come from the maps of
// LeerTarifas, or from the procedure servicedata when those could not be loaded; both ways leave
// the same fields filled.
void TAnalisisPresencia::AcumularServicio(int servicio, bool defecto)
{
    Estado& e = *e_;
    if (servicio <= 0)
        return;
    // A service read twice in one presence counts once, with the time and point of its first
    // reading, so it does not take two shares of the stay.
    for (const apres::TServicio& s : e.servicios)
        if (s.servicio == servicio)
            return;
    // Counts along with the list; InsertarServicios divides the stay by it and UsarServicioDefecto
    // takes 0 as "no service read".
    ++e.contServicios;
    apres::TServicio s;
    s.servicio = servicio;
    s.punto = e.fila.button;
    s.fechahorapres = e.entrada;
    s.man = e.fila.man;
    s.fechahora = defecto ? e.entrada : e.fila.serial;
    s.defecto = defecto;
    if (!e.tarifasLeidas)
        e.LeerTarifas();
    if (e.tarifasValidas) {
        auto t = e.tarifas.constFind(servicio);
        // A service missing from the table is still added, with no name, price 0 and no contract,
        // so that its share of the time is not lost.
        if (t != e.tarifas.constEnd()) {
            s.nombreservicio = t->nombre;
            s.precio = t->precio;
            int modo = t->modo;
            // A contract line replaces both the price and the mode of the general tariff: with a
            // tariff of 20 in mode 0 and a line of 15 in mode 1, the service gets 15 and `ppv`
            // true.
            if (const auto* l = e.LineaContrato(e.clienteActual, servicio, e.operarioActual, e.fila.fecha)) {
                s.contrato = l->contrato;
                s.precio = l->precio;
                modo = l->modo;
            }
            s.ppv = modo == 1;
        }
        e.servicios.append(s);
        return;
    }
    // The way taken when the maps are not valid: one procedure call per service, with a statement
    // prepared once. Errors here throw and end the run, unlike those of LeerTarifas.
    if (!e.servicio) {
        e.servicio.emplace(e.db);
        e.servicio->setForwardOnly(true);
        if (!e.servicio->prepare(QStringLiteral("select name, price, ppv, contract from servicedata(?, ?, ?, ?, 'T')")))
            throw ErrorBaseDatos(TextoErrorSQL(e.servicio->lastError()));
    }
    QSqlQuery& q = *e.servicio;
    q.bindValue(0, e.clienteActual);
    q.bindValue(1, e.fila.fecha);
    q.bindValue(2, servicio);
    q.bindValue(3, e.operarioActual);
    if (!q.exec())
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
    if (Siguiente(q)) {
        s.nombreservicio = TextoBD(q.value(0));
        s.precio = q.value(1).toDouble();
        s.ppv = BooleanoBD(q.value(2));
        s.contrato = q.value(3).toInt();
    }
    q.finish();
    e.servicios.append(s);
}

// The guard's default service stands in only when no service was read in the presence, the client
// code is above 0 and the guard has a default one.
bool TAnalisisPresencia::UsarServicioDefecto() const
{
    const Estado& e = *e_;
    return e.clienteActual > 0 && e.contServicios == 0 && e.operario && e.operario->servicioDefecto > 0;
}

// Closes the services of the last stay before a new entry and at the end of the walk. It uses the
// client, entry and journey of that stay, so it must run before the walk replaces them.
void TAnalisisPresencia::CerrarServicios()
{
    Estado& e = *e_;
    if (e.clienteActual > 0 && e.traslado > 0) {
        const TClienteAnalisis* c = e.Cliente(e.clienteActual);
        if (c && c->trasladoEsPresencia) {
            // For a client whose journeys count as presence, the journey that led to the stay is
            // shared among the services too: a stay of 0.25 days after a journey of 0.02 gives
            // 0.27.
            e.estancia += e.traslado;
            // Cleared once added, so that the same journey cannot be counted in a second closing.
            e.traslado = 0;
        }
    }
    // Without any working time there is nothing to share out, and the services gathered are
    // discarded by the clearing below.
    if (e.estancia > 0) {
        if (UsarServicioDefecto())
            AcumularServicio(e.operario->servicioDefecto, true);
        if (!e.servicios.isEmpty())
            InsertarServicios();
    }
    e.estancia = 0;
    e.contServicios = 0;
    e.servicios.clear();
}

// The closing used when the guard changes, at a negative cut and at the start of a run. It adds no
// journey to the stay, and it also forgets the entry and the journey, so that nothing passes on to
// what follows.
void TAnalisisPresencia::CerrarServiciosCorte()
{
    Estado& e = *e_;
    if (e.estancia > 0) {
        if (UsarServicioDefecto())
            AcumularServicio(e.operario->servicioDefecto, true);
        if (!e.servicios.isEmpty())
            InsertarServicios();
    }
    e.estancia = 0;
    e.contServicios = 0;
    e.servicios.clear();
    e.entrada = 0;
    e.traslado = 0;
}

// The services of the current presence, its working time split evenly
// among them; written together with the presence.
void TAnalisisPresencia::InsertarServicios()
{
    Estado& e = *e_;
    if (!e.presencia || e.contServicios <= 0)
        return;
    apres::PresenciaAnalisis& pr = *e.presencia;
    pr.contServicios = e.contServicios;
    // Two services in a stay of 0.25 days get 0.125 each. The check above keeps the divisor over
    // 0.
    const double duracion = e.estancia / e.contServicios;
    for (const apres::TServicio& s : std::as_const(e.servicios))
        pr.servicios.append({s, duracion, e.fila.rorder});
}

// Writes the current presence and then its services. A row that cannot be
// written is counted and its detail goes to the error log; the services of a
// presence that could not be written are dropped with it.
void TAnalisisPresencia::EscribirPresencia()
{
    Estado& e = *e_;
    if (!e.presencia)
        return;
    // Taken out and reset before the insertion, so that a presence that fails is not tried again
    // by the next entry or by the final commit.
    const apres::PresenciaAnalisis pr = std::move(*e.presencia);
    e.presencia.reset();
    const QVariant fhIni = pr.inicio;
    const QVariant fhFin = pr.fin;
    const QVariant dia = ValorFechaTrabajo(pr.dia);
    try {
        e.insPresencia->insertar({pr.operario,
                                  dia,
                                  fhIni,
                                  fhIni,
                                  fhFin,
                                  fhFin,
                                  pr.presencia,
                                  pr.cliente,
                                  pr.nombreCliente,
                                  TextoONuloAnalisis(pr.codigoCliente),
                                  BoolONuloAnalisis(pr.cliBaja),
                                  pr.zonaCli,
                                  pr.nombreZonaCli,
                                  pr.nombreOperario,
                                  pr.codigoOperario,
                                  ValorBooleanoTrabajo(pr.operBaja),
                                  pr.zonaOp,
                                  pr.nombreZonaOp,
                                  pr.servicioDefecto,
                                  pr.nombreServDef,
                                  ValorBooleanoTrabajo(pr.considerarTraslado),
                                  pr.costeOperario,
                                  pr.costeTraslado,
                                  pr.lector,
                                  pr.punto,
                                  pr.orden,
                                  pr.ordenfin,
                                  pr.turno,
                                  TextoONuloAnalisis(pr.nombreTurno),
                                  RealONuloAnalisis(pr.maxHoras),
                                  RealONuloAnalisis(pr.minHoras),
                                  pr.alarma,
                                  ValorBooleanoTrabajo(pr.corte),
                                  pr.clienteAnt,
                                  pr.traslado,
                                  pr.trasladoEsperado,
                                  pr.alarmaTraslado,
                                  TextoONuloAnalisis(pr.observaciones),
                                  ValorBooleanoTrabajo(pr.observaciones.has_value()),
                                  ValorBooleanoTrabajo(pr.enviado),
                                  pr.contServicios});
        ++e.resumen.presencias;
    } catch (const ErrorBaseDatos& ex) {
        ++e.resumen.presenciasFallidas;
        // These services are not tried, but they count as lost so that the message to the user
        // covers them.
        e.resumen.serviciosFallidos += int(pr.servicios.size());
        AlertaProgramacion(QStringLiteral("Error en AbrirPresencia:\r\r") + ex.texto() + QStringLiteral("\r\r") + pr.nombreOperario
                           + QStringLiteral(", el ") + FechaHoraDesdeDias(pr.inicio).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        return;
    }
    // Each service has its own try: one that fails is counted and logged, and the rest of the
    // presence's services are still written.
    for (const apres::ServicioPendiente& sp : pr.servicios) {
        const apres::TServicio& s = sp.s;
        try {
            // Same order as ColumnasPresServiciosAnalisis. Guard, entry time and client repeat the
            // values of the presence's own row.
            e.insServicio->insertar({pr.operario,
                                     fhIni,
                                     pr.cliente,
                                     pr.lector,
                                     pr.punto,
                                     pr.orden,
                                     dia,
                                     pr.zonaCli,
                                     pr.nombreZonaCli,
                                     pr.nombreOperario,
                                     pr.nombreCliente,
                                     TextoONuloAnalisis(pr.codigoCliente),
                                     s.servicio,
                                     s.punto,
                                     s.nombreservicio,
                                     s.fechahora,
                                     sp.ordenservicio,
                                     sp.duracion,
                                     ValorBooleanoTrabajo(s.man),
                                     ValorBooleanoTrabajo(s.defecto),
                                     s.contrato,
                                     s.precio,
                                     ValorBooleanoTrabajo(s.ppv)});
            ++e.resumen.servicios;
        } catch (const ErrorBaseDatos& ex) {
            ++e.resumen.serviciosFallidos;
            AlertaProgramacion(QStringLiteral("Error 1 en InsertarServicios:\r") + ex.texto() + QStringLiteral("\r\r")
                               + pr.nombreOperario + QStringLiteral(", el ")
                               + FechaHoraDesdeDias(pr.inicio).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        }
    }
}

// Runs the whole analysis: empties the tables, fetches the first row, walks and commits. Unusable
// work tables and an empty period come back as results in the summary; database errors from the
// reader or the walk are thrown, after an attempt to save what was done.
TResumenAnalisis TAnalisisPresencia::AnalizarPresencias(const TParametrosAnalisis& parametros, const TProgresoAnalisis& progreso)
{
    Estado& e = *e_;
    e.p = &parametros;
    e.resumen = TResumenAnalisis();
    // The caches last one run, so that changes made to shifts, prices or journeys in between are
    // seen by the next one.
    e.turnos.clear();
    e.esperados.clear();
    e.pares.clear();
    e.paresLeidos = e.paresValidos = false;
    e.tarifas.clear();
    e.lineasContrato.clear();
    e.tarifasLeidas = e.tarifasValidas = false;
    e.sinTurno = TextoTraducido(QStringLiteral("no asignado"));
    e.presencia.reset();
    e.Liberar();

    // Start from empty work tables.
    QSqlDatabase trabajo;
    try {
        trabajo = BaseTemporal();
        for (const char* tabla : {"pres_pun", "pres_servicios"}) {
            const QString t = QLatin1String(tabla);
            // A table that exists is emptied and a missing one is created. The definition is
            // dereferenced directly, so a name added to this list must have one.
            const bool ok = ExisteTablaTemporal(trabajo, t) ? VaciarTablaTemporal(t)
                                                            : CrearTablaTrabajo(trabajo, *BuscarDefinicionTrabajo(t));
            // Thrown to reach the handler below, so that all failures of the preparation end in
            // the same log entry and the same SinTablas result.
            if (!ok)
                throw ErrorBaseDatos(QStringLiteral("No se ha podido vaciar ") + t);
        }
        e.insPresencia.emplace(QStringLiteral("pres_pun"), ColumnasPresPunAnalisis());
        e.insServicio.emplace(QStringLiteral("pres_servicios"), ColumnasPresServiciosAnalisis());
    } catch (const ErrorBaseDatos& ex) {
        AlertaProgramacion(QStringLiteral("Error en VaciarTablasTemporales:\r") + ex.texto());
        e.resumen.resultado = TResultadoAnalisis::SinTablas;
        return e.resumen;
    }

    // The procedure's rows; the first one tells an empty period. The reader
    // starts first, so that the count below overlaps its work.
    TLectorRegs4pc lector(e.db, parametros.desde, parametros.hasta, parametros.presenciaMinima);

    // The expected number of rows, for the progress only: the readings of the period.
    qint64 total = 0;
    if (progreso) {
        try {
            // Both ends of the period are included.
            total = ValorUnico(e.db, QStringLiteral("select count(*) from hcaps where localdatetime between ? and ?"),
                               {parametros.desde, parametros.hasta})
                        .toLongLong();
        } catch (...) {
            e.Liberar();
            throw;
        }
    }
    try {
        // The first row is fetched before any transaction is opened, so an empty period returns
        // with nothing to undo. It stays in `e.fila`, and the loop below is a do-while because of
        // it.
        if (!lector.Siguiente(e.fila)) {
            e.Liberar();
            e.resumen.resultado = TResultadoAnalisis::SinRegistros;
            return e.resumen;
        }
    } catch (...) {
        e.Liberar();
        throw;
    }

    // A month's rows fit in memory: no page goes back to the file before the
    // commit (the connection's own cache size returns afterwards).
    const TCacheTrabajoAnalisis cache(trabajo);

    // The work rows go in one transaction, the observed journeys in another:
    // what was written stays even when a database error ends the run. Both
    // are committed in blocks while the rows come, so that the writing of a
    // month's pages overlaps the reading instead of waiting for its end; the
    // journeys' transaction is committed retaining its context, which keeps
    // its prepared statements.
    std::optional<Transaccion> trTrabajo(std::in_place, trabajo);
    Transaccion trEmpresa(e.db);
    // The final save. The presence still in memory has to be written before the work transaction
    // is confirmed, and the waiting journeys before the company's, or both would be left out.
    auto confirmar = [&] {
        EscribirPresencia();
        trTrabajo->confirmar();
        e.VolcarTraslados();
        trEmpresa.confirmar();
    };
    int presenciasConfirmadas = 0;
    // The save in the middle of the walk. It does not touch the open presence, which may still
    // lack its exit, nor the journeys still waiting; those go with a later block or with
    // confirmar.
    auto confirmarBloque = [&] {
        presenciasConfirmadas = e.resumen.presencias;
        trTrabajo->confirmar();
        trTrabajo.emplace(trabajo);
        QSqlQuery retener(e.db);
        if (!retener.exec(QStringLiteral("commit retain")))
            throw ErrorBaseDatos(TextoErrorSQL(retener.lastError()));
    };

    // Clears the entry and journey that the last CerrarServicios of an earlier run on this object
    // leaves set.
    CerrarServiciosCorte();
    // A null date differs from any real one, so the first row counts as a new day.
    e.diaActual = QDate();
    e.operarioActual = 0;
    e.clienteActual = 0;
    e.operario = nullptr;
    // Progress goes out every tenth of the expected rows: 5000 give one call per 500. With 10 or
    // fewer expected, it goes out every 100 rows.
    const qint64 decimo = total > 10 ? total / 10 : 0;

    try {
        qint64 contador = 0;
        do {
            const apres::FilaRegs4pc& f = e.fila;

            // a. The row's day.
            ++contador;
            const QDate d = f.fecha;
            e.nuevoDia = d != e.diaActual;
            if (e.nuevoDia)
                e.diaActual = d;

            // The steps run inside a lambda so that a `return` leaves only the current row: the
            // block commit and the progress call after it still take place.
            [&] {
                // b. The guard.
                e.nuevoOperario = f.worker != e.operarioActual;
                if (e.nuevoOperario) {
                    // Has to come before `operarioActual` and `operario` change, because the
                    // default service and the contract line are looked up for the guard whose stay
                    // is being closed.
                    CerrarServiciosCorte();
                    e.operarioActual = f.worker;
                }
                // The rows of a guard outside the selection end here, but the change of guard
                // above has already closed the stay of the one before him.
                e.operario = e.Operario(f.worker);
                if (!e.operario)
                    return;
                // c. Shift and cut; a cut ends the services gathered so far.
                e.turno = f.turn;
                e.corte = f.cut;
                // A negative cut closes the services at once; other values serve only to mark the
                // presence in AbrirPresencia.
                if (f.cut < 0)
                    CerrarServiciosCorte();
                // d. A service reading belongs to the current presence.
                if (f.service > 0) {
                    // The service goes to the client of the last entry, not to one named by its
                    // own row, and is ignored when that client is not ticked.
                    if (e.clienteActual > 0 && e.ClienteTomado(e.clienteActual))
                        AcumularServicio(f.service, false);
                    return;
                }
                // The order inside matters: services are closed while the client, entry and
                // journey are still those of the previous presence, then these change, and
                // AbrirPresencia writes that presence and starts the new one.
                if (f.rtype == QLatin1Char('I')) {
                    // e. Entry.
                    CerrarServicios();
                    if (f.client != e.clienteActual) {
                        // Remembered even when the client is not ticked, so that the services and
                        // the exit that follow are recognised as his and skipped instead of going
                        // to the client before.
                        e.clienteActual = f.client;
                        if (f.client != kCodigoClienteCorte && !e.ClienteTomado(f.client))
                            return;
                    } else if (f.client != kCodigoClienteCorte && !e.ClienteTomado(f.client)) {
                        return;
                    }
                    e.entrada = f.serial;
                    // `interval` has two meanings: on an entry it is the journey that led here, on
                    // an exit the length of the stay.
                    e.traslado = f.interval;
                    AbrirPresencia();
                } else if (f.rtype == QLatin1Char('O')) {
                    // f. Exit; the cut code closes only when the client list holds it.
                    const TClienteAnalisis* c = e.Cliente(e.clienteActual);
                    // The client is that of the last entry. When he is unlisted or unticked no
                    // presence was opened for him, and closing here would alter an earlier one.
                    if (!c || !c->seleccionado)
                        return;
                    // A client flagged `sinPresencia` gives no working time, so the stay itself
                    // brings no services, though its presence is still closed.
                    e.estancia = c->sinPresencia ? 0 : f.interval;
                    CerrarPresencia();
                }
            }();

            // Counts written presences, not rows, since the last commit; presences that failed do
            // not bring the next commit closer.
            if (e.resumen.presencias - presenciasConfirmadas >= kPresenciasBloqueAnalisis)
                confirmarBloque();
            if (progreso) {
                if (decimo > 0 ? contador % decimo == 0 : contador % 100 == 0)
                    progreso(contador, total);
            }
        } while (lector.Siguiente(e.fila));
        e.resumen.filas = contador;

        // End of the walk: the services of the last presence.
        CerrarServicios();
    } catch (...) {
        // What was written until the failure stays.
        try {
            // A database error in this save is logged and goes no further, so that the caller
            // receives the error that ended the walk.
            confirmar();
        } catch (const ErrorBaseDatos& ex) {
            AlertaProgramacion(QStringLiteral("Error en AnalizarPresencias:\r") + ex.texto());
        }
        e.Liberar();
        throw;
    }
    try {
        // Here the walk has succeeded, so a failure to save is the error of the run and reaches
        // the caller.
        confirmar();
    } catch (...) {
        e.Liberar();
        throw;
    }
    // The statements are released while the transactions they ran in still exist; those end when
    // the method returns.
    e.Liberar();
    // The last call reports the same number twice, so the progress ends complete even when the
    // estimate was off: 900 expected and 1000 walked give 1000 of 1000.
    if (progreso)
        progreso(std::max(total, e.resumen.filas), std::max(total, e.resumen.filas));
    return e.resumen;
}

TResumenAnalisis AnalizarPresencias(const TParametrosAnalisis& parametros, const TProgresoAnalisis& progreso)
{
    // A fresh engine for each call on the main connection, so no state passes from one run to the
    // next.
    TAnalisisPresencia a(ConexionPrincipal());
    return a.AnalizarPresencias(parametros, progreso);
}
