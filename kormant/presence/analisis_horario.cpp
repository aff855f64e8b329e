/*
 * Turns the readings returned by regs4hc into two work tables: pres_pun, with a guard's presences
 * and missing days, and hor_cli, with totals and missing days per client. AnalizarHorarios walks
 * the rows guard by guard; an entry opens a row in memory, an exit completes it, and the next
 * entry or the end of the guard writes it. Missing days are worked out from the days already
 * written, so pending rows must be written first. The client totals are then summed from pres_pun,
 * and the clients' missing days from hor_cli. The methods share the Estado object, which is reset
 * at the start of a run.
 */
#include "kormant/presence/analisis_horario.h"

#include "kormant/presence/lector_filas_hilo.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/presence/filtro_presencia.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/consultas_bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tablas_trabajo.h"
#include "shared/tiempo.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <optional>

namespace analisis_horario_walk {

// Hours of a configuration time of day.
double HorasDeHoraHorario(const QTime& t) { return t.isValid() ? t.msecsSinceStartOfDay() / 3600000.0 : 0.0; }

// Day serial of a date and a time of day, as the work tables keep them.
double SerialHorario(const QDate& d, const QTime& t)
{
    // The whole part counts days from FechaBase and the fraction is the time: 06:00 adds 0.25. An
    // invalid time counts as midnight.
    return double(FechaBase().daysTo(d)) + (t.isValid() ? t.msecsSinceStartOfDay() / 86400000.0 : 0.0);
}

// Whole minutes of a length of time in days (30 seconds and more round up;
// the tolerance absorbs the error of subtracting two day serials).
qint64 MinutosHorario(double dias) { return std::llround(dias * 24 * 60 + 1e-6); }

// The columns of pres_pun the analysis fills, in the order bound.
const QStringList& ColumnasPresPunHorario()
{
    // Insertar binds its values by position, so a change in the order here has to be made there
    // too.
    static const QStringList c = {
        "operario", "dia", "fechahora", "lector", "punto", "orden", "nombreoperario", "codigooperario", "operbaja",
        "zonaop", "nombrezonaop", "cliente", "nombrecliente", "codigocliente", "clibaja", "zonacli", "nombrezonacli",
        "corte", "turno", "nombreturno", "max_horas", "min_horas", "inicio", "fin", "fechahorafin", "ordenfin",
        "presencia", "observaciones", "obs", "enviado", "festivo", "textofestivo", "alarma"};
    return c;
}

// Used for the clients' missing days alone; presencia and desviacion are not named, so such a row
// gets no value for them from here. InsertarTotalesCliente has its own column list.
const QStringList& ColumnasHorCliHorario()
{
    static const QStringList c = {"cliente", "dia", "nombrecliente", "codigocliente", "zona", "nombrezona",
                                  "clibaja", "festivo", "textofestivo", "alarma"};
    return c;
}

// A worker or client as qOperarios / qClientes give it.
struct MaestroHorario {
    // LeerMaestros fills these fields by position, so their order has to stay that of the columns
    // in its two selects.
    QString nombre, codigoAlternativo;
    bool baja = false;
    int zona = 0;
    QString nombreZona;
};

// One row of regs4hc.
struct FilaRegs4hc {
    // The converter in AnalizarHorarios assigns each of these fields for every row, which lets one
    // object be reused without keeping values of the row before. A new field has to be assigned
    // there as well.
    qint64 button = 0;
    int worker = 0, rorder = 0, reader = 0, client = 0, turn = 0, cut = 0, vacation = 0;
    QDate fecha;
    QTime hora;
    double serial = 0;
    QChar rtype;
    bool man = false;
    QString vacatext, comments;
};

// A pres_pun row being built; unset values are NULL in the table.
struct FilaPresPunHorario {
    int operario = 0;
    QDate dia;
    double fechahora = 0;
    // The alarm is 0 for a closed presence within the maximum, 1 for an entry without exit, 2 for
    // a presence over the maximum, 99 for a missing working day and 98 when that day is a holiday.
    // It stays unset for an entry without exit on a holiday or non-working day.
    std::optional<int> lector, orden, cliente, zonacli, ordenfin, festivo, alarma;
    std::optional<qint64> punto;
    QString nombreoperario, codigooperario;
    bool operbaja = false;
    int zonaop = 0;
    QString nombrezonaop;
    std::optional<QString> nombrecliente, codigocliente, nombrezonacli, nombreturno, observaciones, textofestivo;
    std::optional<bool> clibaja, corte;
    int turno = 0;
    // Mixed units: the two limits are hours, inicio and fin are day serials, and presencia is a
    // length in days.
    std::optional<double> maxHoras, minHoras, inicio, fin, presencia;
    bool enviado = false;
};

template <typename T>
QVariant ValorOpcionalHorario(const std::optional<T>& v)
{
    // The null keeps the type of the column's value, so an unset field is bound as a typed NULL
    // and not as 0 or an empty text.
    if (!v)
        return QVariant(QMetaType::fromType<T>());
    return QVariant::fromValue(*v);
}
QVariant BoolOpcionalHorario(const std::optional<bool>& b)
{
    // Booleans go to the work tables in the form ValorBooleanoTrabajo gives them, so they cannot
    // pass through ValorOpcionalHorario, which would bind a plain bool.
    return b ? ValorBooleanoTrabajo(*b) : QVariant(QMetaType::fromType<int>());
}

int IndiceColumnaHorario(const QSqlRecord& r, const char* nombre)
{
    // Stops at once with the name of the missing column; an index of -1 would otherwise give
    // invalid values that read as 0 or empty text in each row.
    const int i = r.indexOf(QLatin1String(nombre));
    if (i < 0)
        throw ErrorBaseDatos(QStringLiteral("Falta la columna ") + QLatin1String(nombre) + QStringLiteral(" en regs4hc"));
    return i;
}

}  // namespace analisis_horario_walk

namespace ahor = analisis_horario_walk;

// ---------------------------------------------------------------------------
// Parameters from the filter.

TParametrosHorario ParametrosHorarioDesdeFiltro(const TFormFiltroPresencia& filtro)
{
    TParametrosHorario p;
    p.desde = filtro.Inicio();
    p.hasta = filtro.Fin();
    p.presenciaMinima = filtro.PresenciaMinima();
    p.turno = filtro.Turno();
    const TAjustesConfig& c = Configuracion();
    // The configured times of day are used as lengths: 08:30 becomes 8.5 hours. They apply to rows
    // without a shift.
    p.horasMaximas = ahor::HorasDeHoraHorario(c.horas_max);
    p.horasMinimas = ahor::HorasDeHoraHorario(c.horas_min);
    // Only what the lists show takes part: a hidden (disabled) row is not found.
    const TModeloListaFiltro& mo = *filtro.modeloOp;
    for (int v = 0; v < mo.visibles(); ++v) {
        TOperarioHorario o;
        o.codigo = mo.valor(v, QStringLiteral("code")).toInt();
        o.seleccionado = mo.valor(v, QStringLiteral("selected")).toBool();
        o.baja = mo.valor(v, QStringLiteral("disabled")).toBool();
        p.operarios.append(o);
    }
    const TModeloListaFiltro& mc = *filtro.modeloCli;
    for (int v = 0; v < mc.visibles(); ++v) {
        TClienteHorario c2;
        c2.codigo = mc.valor(v, QStringLiteral("code")).toInt();
        c2.seleccionado = mc.valor(v, QStringLiteral("selected")).toBool();
        c2.baja = mc.valor(v, QStringLiteral("disabled")).toBool();
        c2.nombre = mc.valor(v, QStringLiteral("name")).toString();
        c2.codigoAlternativo = mc.valor(v, QStringLiteral("altcode")).toString();
        c2.zona = mc.valor(v, QStringLiteral("zone")).toInt();
        c2.nombreZona = mc.valor(v, QStringLiteral("zonename")).toString();
        p.clientes.append(c2);
    }
    return p;
}

void DevolverProcesadosAlFiltro(const TParametrosHorario& p, TFormFiltroPresencia& filtro)
{
    // The positions are looked up in the list's full table, not in the visible model, because the
    // flag is written straight into its rows.
    const int c = filtro.tListaOp.indiceCampo(QStringLiteral("processed"));
    const int cc = filtro.tListaOp.indiceCampo(QStringLiteral("code"));
    if (c < 0 || cc < 0)
        return;
    QHash<int, bool> procesados;
    for (const TOperarioHorario& o : p.operarios)
        procesados.insert(o.codigo, o.procesado);
    for (QVariantList& fila : filtro.tListaOp.filas) {
        // Guards are matched by code, as positions among the visible rows differ from those of the
        // full table. A row that took no part in the run keeps its flag.
        auto it = procesados.constFind(fila.value(cc).toInt());
        if (it != procesados.constEnd())
            fila[c] = *it;
    }
}

// ---------------------------------------------------------------------------
// Messages of a run.

QString TextoResultadoHorario(const TResumenHorario& r)
{
    // An empty text means there is nothing to tell: a stopped run, or a complete one without
    // failures. With two failed rows and failed totals, the sentence joins both parts with " y ".
    switch (r.resultado) {
    case TResultadoHorario::SinTablas:
        return TextoTraducido(QStringLiteral("No se han podido inicializar las tablas temporales."));
    case TResultadoHorario::SinRegistros:
        return TextoTraducido(QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado."));
    case TResultadoHorario::SinFilas:
        return TextoTraducido(QStringLiteral("No hay registros que mostrar"));
    case TResultadoHorario::Detenido:
        return {};
    case TResultadoHorario::Completo:
        break;
    }
    if (!r.incompleto())
        return {};
    QString texto = TextoTraducido(QStringLiteral("La consulta no está completa: "));
    if (r.filasFallidas > 0)
        texto += (r.filasFallidas == 1 ? TextoTraducido(QStringLiteral("no se ha podido guardar 1 fila"))
                                       : TextoTraducido(QStringLiteral("no se han podido guardar %1 filas")).arg(r.filasFallidas));
    if (r.totalesFallidos)
        texto += (r.filasFallidas > 0 ? TextoTraducido(QStringLiteral(" y ")) : QString())
               + TextoTraducido(QStringLiteral("faltan los totales por cliente"));
    return texto + QStringLiteral(".\r") + TextoTraducido(QStringLiteral("El registro de errores tiene el detalle."));
}

int TipoMensajeResultadoHorario(const TResumenHorario& r)
{
    switch (r.resultado) {
    case TResultadoHorario::SinTablas:
        return 3;
    case TResultadoHorario::SinFilas:
        return 0;
    // Covers the run without readings and the incomplete one; a stopped run also gets 1, but its
    // text is empty and nothing is shown.
    default:
        return 1;
    }
}

void AvisarResultadoHorario(const TResumenHorario& r)
{
    const QString texto = TextoResultadoHorario(r);
    if (!texto.isEmpty())
        MostrarMensaje(texto, TipoMensajeResultadoHorario(r), 0);
}

// ---------------------------------------------------------------------------
// The engine.

struct TAnalisisHorario::Estado {
    QSqlDatabase db;
    // Points to the caller's parameters, which must outlive the run; the procesado flags are
    // written back through it.
    TParametrosHorario* p = nullptr;
    TResumenHorario resumen;
    const bool* detener = nullptr;

    QHash<int, ahor::MaestroHorario> operarios, clientes;   // qOperarios, qClientes
    // Positions and not copies, so the two lists must not be reordered or resized during the run.
    QHash<int, int> indiceOp, indiceCli;                    // code -> row of the lists
    QHash<qint64, TDatosTurno> turnos;                      // (shift, weekday)
    QString sinTurno, noLaborable;

    std::optional<TInsercionTrabajo> insPresPun, insHorCli;
    // Prepared on first use and kept for the rest of the run, so a query repeated for many guards
    // or clients is prepared once.
    std::optional<QSqlQuery> asignOp, asignCli, calOp, calCli;
    // Days (serials) that have a pres_pun row, per guard.
    QHash<int, QSet<qint64>> diasConFila;

    // The walk's state.
    ahor::FilaRegs4hc fila;
    int operarioActual = 0;
    int clienteActual = 0;
    bool laborable = true;
    // Both point at values inside the operarios and clientes hashes. LeerMaestros fills these
    // before the walk; inserting into them during it could leave the pointers dangling.
    const ahor::MaestroHorario* maestroOp = nullptr;
    const ahor::MaestroHorario* maestroCli = nullptr;
    std::optional<ahor::FilaPresPunHorario> presencia;   // the current row, not yet written

    void Liberar()
    {
        // Called at the start of a run and before each of its returns, so no statement or inserter
        // outlives the run that prepared it.
        insPresPun.reset();
        insHorCli.reset();
        asignOp.reset();
        asignCli.reset();
        calOp.reset();
        calCli.reset();
    }

    TOperarioHorario* Operario(int codigo)
    {
        auto it = indiceOp.constFind(codigo);
        // Null for a guard that is not in the list taken from the filter; callers treat that as
        // not ticked.
        return it == indiceOp.constEnd() ? nullptr : &p->operarios[*it];
    }
    const TClienteHorario* Cliente(int codigo) const
    {
        auto it = indiceCli.constFind(codigo);
        return it == indiceCli.constEnd() ? nullptr : &p->clientes.at(*it);
    }
    bool ClienteTomado(int codigo) const
    {
        const TClienteHorario* c = Cliente(codigo);
        // A client absent from the list counts as not ticked. The disabled flag is not looked at
        // here.
        return c && c->seleccionado;
    }

    // Name and the weekday's limits of a shift, read once per run; a failed
    // read (already alerted) leaves them unset and is asked again next time.
    TDatosTurno DatosTurno(int turno, int dia)
    {
        // The weekday, 1 to 7, fits in the three low bits, so no two pairs share a key: shift 5 on
        // a Wednesday gives 5 * 8 + 3 = 43.
        const qint64 clave = (qint64(turno) << 3) | dia;
        auto it = turnos.constFind(clave);
        if (it != turnos.constEnd())
            return *it;
        const TDatosTurno d = InsertarDatosTurno(db, turno, dia);
        if (d.leido)
            turnos.insert(clave, d);
        return d;
    }
    // Shift limits as an entry takes them: without a shift, the
    // configuration's general ones.
    void LimitesTurno(ahor::FilaPresPunHorario& f, int turno, const QDate& dia)
    {
        if (turno < 1) {
            f.nombreturno = sinTurno;
            f.maxHoras = p->horasMaximas;
            f.minHoras = p->horasMinimas;
            return;
        }
        const TDatosTurno t = DatosTurno(turno, dia.dayOfWeek());
        // After a failed read the name and limits stay unset and go to the table as NULL;
        // CerrarPresencia then takes the maximum as 0.
        if (t.leido) {
            f.nombreturno = t.nombre;
            f.maxHoras = t.maxHoras;
            f.minHoras = t.minHoras;
        }
    }

    // The assignments and shifts, read once per run when a missing day first
    // needs them: a month of missing days would otherwise ask the database
    // once per guard-day. They answer as assignsworkerdate and
    // assignsclientdate do: a number counts for its owner while its newest
    // row as of the day still names that owner.
    struct FilaAsignacionHorario {
        QDate dtini;
        qint64 numero = 0;   // point or reader
    };
    // Two flags because a failed read is not tried again: asignacionesLeidas stops a second
    // attempt, and asignacionesValidas chooses between the lists in memory and the database
    // functions.
    bool asignacionesLeidas = false, asignacionesValidas = false;
    // Holds the dates of all rows of a number, also those without an owner, since such a row ends
    // the assignment before it.
    QHash<qint64, QVector<QDate>> fechasPunto, fechasLector;   // every row of each number
    QHash<int, QVector<FilaAsignacionHorario>> puntosOperario, lectoresCliente;
    QHash<int, QVector<QPair<QDate, int>>> turnosOperario;   // workerturns, newest first

    void LeerAsignaciones()
    {
        // Set before reading, so that a failure leads to the fallback queries and not to the same
        // failing read for each day.
        asignacionesLeidas = true;
        try {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select coalesce(worker, 0), coalesce(client, 0), coalesce(button, 0), "
                                                      "coalesce(reader, 0), dtini from assigns where dtini is not null"));
            while (Siguiente(q)) {
                const int op = q.value(0).toInt(), cli = q.value(1).toInt();
                const qint64 punto = q.value(2).toLongLong();
                const int lector = q.value(3).toInt();
                const QDate d = q.value(4).toDate();
                // A number of 0 means that the row assigns no point, and the same goes for the
                // reader below. The date is noted even when the row has no guard, but only an
                // owned row enters the guard's list.
                if (punto != 0) {
                    fechasPunto[punto].append(d);
                    if (op != 0)
                        puntosOperario[op].append({d, punto});
                }
                if (lector != 0) {
                    fechasLector[lector].append(d);
                    if (cli != 0)
                        lectoresCliente[cli].append({d, lector});
                }
            }
            // Newest first within a guard, so the first row dated on or before a day is the shift
            // in force.
            QSqlQuery t = Ejecutar(db, QStringLiteral("select worker, dini, coalesce(turn, 0) from workerturns "
                                                      "where dini is not null order by worker, dini desc"));
            while (Siguiente(t))
                turnosOperario[t.value(0).toInt()].append({t.value(1).toDate(), t.value(2).toInt()});
            asignacionesValidas = true;
        } catch (const ErrorBaseDatos& ex) {
            // A failure halfway leaves partial lists; they are emptied and the flag stays false,
            // so the answers come from the database functions.
            fechasPunto.clear();
            fechasLector.clear();
            puntosOperario.clear();
            lectoresCliente.clear();
            turnosOperario.clear();
            AlertaProgramacion(QStringLiteral("Error en LeerAsignaciones:\r") + ex.texto());
        }
    }
    // The newest number of the owner in force on the day (the greatest
    // number among rows of the same day), 0 when none.
    static qint64 NumeroEnVigor(const QVector<FilaAsignacionHorario>& filas, const QHash<qint64, QVector<QDate>>& fechas,
                                const QDate& dia)
    {
        const FilaAsignacionHorario* mejor = nullptr;
        for (const FilaAsignacionHorario& a : filas) {
            if (a.dtini > dia)
                continue;
            // If point 7 went to one guard on 1 March and to another on 10 March, the first guard
            // still has it on 5 March, but on 15 March the row of the 10th relieves his and it is
            // skipped.
            bool relevada = false;
            for (const QDate& n : fechas.value(a.numero))
                if (n > a.dtini && n <= dia) {
                    relevada = true;
                    break;
                }
            if (relevada)
                continue;
            // Among the rows still in force the latest date wins, and the larger number on equal
            // dates, so the answer does not depend on the order in which the rows were read.
            if (!mejor || a.dtini > mejor->dtini || (a.dtini == mejor->dtini && a.numero > mejor->numero))
                mejor = &a;
        }
        return mejor ? mejor->numero : 0;
    }
    // Point and shift of a guard on a day; throws ErrorBaseDatos.
    void PuntoYTurnoOperario(int operario, const QDate& dia, qint64& punto, int& turno)
    {
        // The first missing day of a run triggers the reading; later calls are answered from
        // memory without a query.
        if (!asignacionesLeidas)
            LeerAsignaciones();
        if (asignacionesValidas) {
            punto = NumeroEnVigor(puntosOperario.value(operario), fechasPunto, dia);
            turno = 0;
            for (const auto& t : turnosOperario.value(operario))
                if (t.first <= dia) {
                    turno = t.second;
                    break;
                }
            return;
        }
        if (!asignOp) {
            asignOp.emplace(db);
            asignOp->setForwardOnly(true);
            if (!asignOp->prepare(QStringLiteral("select button, turn from assignsworkerdate(?, ?)"))) {
                const QString t = TextoErrorSQL(asignOp->lastError());
                // Dropping the statement that could not be prepared makes the next call prepare it
                // again and not run an unusable one.
                asignOp.reset();
                throw ErrorBaseDatos(t);
            }
        }
        QSqlQuery& a = *asignOp;
        a.bindValue(0, operario);
        a.bindValue(1, dia);
        if (!a.exec())
            throw ErrorBaseDatos(TextoErrorSQL(a.lastError()));
        punto = 0;
        turno = 0;
        if (Siguiente(a)) {
            punto = a.value(0).toLongLong();
            turno = a.value(1).toInt();
        }
        // Ends the result set so that the statement can be bound and run again for the next day.
        a.finish();
    }
    // Reader installed at a client on a day, 0 when none; throws ErrorBaseDatos.
    int LectorCliente(int cliente, const QDate& dia)
    {
        // Works as PuntoYTurnoOperario does, from the same reading, with the readers' lists and
        // assignsclientdate as the fallback.
        if (!asignacionesLeidas)
            LeerAsignaciones();
        if (asignacionesValidas)
            return int(NumeroEnVigor(lectoresCliente.value(cliente), fechasLector, dia));
        if (!asignCli) {
            asignCli.emplace(db);
            asignCli->setForwardOnly(true);
            if (!asignCli->prepare(QStringLiteral("select reader from assignsclientdate(?, ?)"))) {
                const QString t = TextoErrorSQL(asignCli->lastError());
                asignCli.reset();
                throw ErrorBaseDatos(t);
            }
        }
        QSqlQuery& a = *asignCli;
        a.bindValue(0, cliente);
        a.bindValue(1, dia);
        if (!a.exec())
            throw ErrorBaseDatos(TextoErrorSQL(a.lastError()));
        const int lector = Siguiente(a) ? a.value(0).toInt() : 0;
        a.finish();
        return lector;
    }

    void LeerMaestros()
    {
        // The left joins keep a worker or client without a zone, and disabled ones are read as
        // well. Both tables are loaded whole, so the walk finds names without a query per row.
        auto leer = [this](const QString& sql, QHash<int, ahor::MaestroHorario>& destino) {
            destino.clear();
            QSqlQuery q = Ejecutar(db, sql);
            while (Siguiente(q))
                destino.insert(q.value(0).toInt(), {TextoBD(q.value(1)), TextoBD(q.value(2)), BooleanoBD(q.value(3)),
                                                    q.value(4).toInt(), TextoBD(q.value(5))});
        };
        leer(QStringLiteral("select w.code, w.name, w.altcode, w.disabled, w.zone, z.name as zonename "
                            "from workers w left join zones z on w.zone = z.code"),
             operarios);
        leer(QStringLiteral("select c.code, c.name, c.altcode, c.disabled, c.zone, z.name as zonename "
                            "from clients c left join zones z on c.zone = z.code"),
             clientes);
    }

    // Writes one pres_pun row; a failure is counted and, when `avisar`,
    // goes to the error alert.
    bool Insertar(const ahor::FilaPresPunHorario& f, const char* rutina)
    {
        using ahor::ValorOpcionalHorario;
        try {
            // One value for each name in ColumnasPresPunHorario, in that order. f.fin is bound
            // twice on purpose of the columns: once for fin and once for fechahorafin. The obs
            // column only tells whether there are remarks.
            insPresPun->insertar({f.operario,
                                  ValorFechaTrabajo(f.dia),
                                  f.fechahora,
                                  ValorOpcionalHorario(f.lector),
                                  ValorOpcionalHorario(f.punto),
                                  ValorOpcionalHorario(f.orden),
                                  f.nombreoperario,
                                  f.codigooperario,
                                  ValorBooleanoTrabajo(f.operbaja),
                                  f.zonaop,
                                  f.nombrezonaop,
                                  ValorOpcionalHorario(f.cliente),
                                  ValorOpcionalHorario(f.nombrecliente),
                                  ValorOpcionalHorario(f.codigocliente),
                                  ahor::BoolOpcionalHorario(f.clibaja),
                                  ValorOpcionalHorario(f.zonacli),
                                  ValorOpcionalHorario(f.nombrezonacli),
                                  ahor::BoolOpcionalHorario(f.corte),
                                  f.turno,
                                  ValorOpcionalHorario(f.nombreturno),
                                  ValorOpcionalHorario(f.maxHoras),
                                  ValorOpcionalHorario(f.minHoras),
                                  ValorOpcionalHorario(f.inicio),
                                  ValorOpcionalHorario(f.fin),
                                  ValorOpcionalHorario(f.fin),
                                  ValorOpcionalHorario(f.ordenfin),
                                  ValorOpcionalHorario(f.presencia),
                                  ValorOpcionalHorario(f.observaciones),
                                  ValorBooleanoTrabajo(f.observaciones.has_value() && !f.observaciones->isEmpty()),
                                  ValorBooleanoTrabajo(f.enviado),
                                  ValorOpcionalHorario(f.festivo),
                                  ValorOpcionalHorario(f.textofestivo),
                                  ValorOpcionalHorario(f.alarma)});
        } catch (const ErrorBaseDatos& ex) {
            ++resumen.filasFallidas;
            // A null rutina means the failure is counted without an alert, as for the missing
            // days, where one cause could repeat for each day.
            if (rutina)
                AlertaProgramacion(QStringLiteral("Error en ") + QLatin1String(rutina) + QStringLiteral(":\r") + ex.texto());
            return false;
        }
        // Noted only after a successful insert. The day is that of the entry, so a night presence
        // covers the day it began and not the one it ended.
        diasConFila[f.operario].insert(FechaBase().daysTo(f.dia));
        return true;
    }
};

TAnalisisHorario::TAnalisisHorario(QSqlDatabase db) : e_(std::make_unique<Estado>()) { e_->db = db; }

// Defined here because Estado is complete only in this source, and unique_ptr needs the complete
// type to delete it.
TAnalisisHorario::~TAnalisisHorario() = default;

// Entry: a new presence row, kept in memory while its exit may still come.
void TAnalisisHorario::AbrirPresencia()
{
    Estado& e = *e_;
    // The presence before this one can get no further exit, so it is written now, with alarm 1 if
    // none came on an ordinary day.
    EscribirPresencia();
    const ahor::FilaRegs4hc& r = e.fila;
    ahor::FilaPresPunHorario& f = e.presencia.emplace();
    f.fechahora = r.serial;
    f.dia = r.fecha;
    f.lector = r.reader;
    f.punto = r.button;
    f.orden = r.rorder;
    f.operario = e.operarioActual;
    if (const ahor::MaestroHorario* o = e.maestroOp) {
        f.nombreoperario = o->nombre;
        f.codigooperario = o->codigoAlternativo;
        f.operbaja = o->baja;
        f.zonaop = o->zona;
        f.nombrezonaop = o->nombreZona;
    }
    f.corte = r.cut != 0;
    f.turno = r.turn;
    e.LimitesTurno(f, r.turn, r.fecha);
    f.cliente = e.clienteActual;
    if (const ahor::MaestroHorario* c = e.maestroCli) {
        f.nombrecliente = c->nombre;
        f.codigocliente = c->codigoAlternativo;
        f.clibaja = c->baja;
        f.zonacli = c->zona;
        f.nombrezonacli = c->nombreZona;
    }
    // Start and end are equal until an exit arrives, so an entry without one is stored with a
    // length of 0.
    f.inicio = f.fin = r.serial;
    f.presencia = 0.0;
    f.ordenfin = r.rorder;
    if (!r.comments.isEmpty())
        f.observaciones = r.comments;
    f.enviado = r.man;
    // A holiday given by the row counts only on a working day; on a non-working day 3 and its text
    // take its place.
    if (e.laborable && r.vacation > 0) {
        f.festivo = r.vacation;
        f.textofestivo = r.vacatext;
    } else if (!e.laborable) {
        f.festivo = 3;
        f.textofestivo = e.noLaborable;
    }
    // An entry on a holiday or non-working day starts without an alarm; an exit still sets one
    // according to its length.
    if (f.festivo.value_or(0) == 0)
        f.alarma = 1;
}

// Exit: completes the presence last opened (a second exit without a new
// entry overwrites the first one's values).
void TAnalisisHorario::CerrarPresencia()
{
    Estado& e = *e_;
    // An exit without an open presence is dropped.
    if (!e.presencia)
        return;
    ahor::FilaPresPunHorario& f = *e.presencia;
    const ahor::FilaRegs4hc& r = e.fila;
    f.ordenfin = r.rorder;
    f.fin = r.serial;
    // In days: 22:00 to 06:00 of the next day gives one third. The limit is then compared in whole
    // minutes, so with a maximum of 8 hours a presence of 8:00:20 counts as 480 minutes and gets
    // 0, while 8:00:30 counts as 481 and gets 2.
    f.presencia = *f.fin - f.inicio.value_or(r.serial);
    // A presence exactly at the maximum (to the minute) is correct.
    f.alarma = ahor::MinutosHorario(f.maxHoras.value_or(0) / 24) >= ahor::MinutosHorario(*f.presencia) ? 0 : 2;
    // Either reading can set the mark; an exit that is not manual does not clear the one left by
    // the entry.
    if (r.man)
        f.enviado = true;
}

void TAnalisisHorario::EscribirPresencia()
{
    Estado& e = *e_;
    if (!e.presencia)
        return;
    // Taken out of the state before the insert, so a row is tried once even if it fails, and a
    // further call with nothing open does nothing.
    const ahor::FilaPresPunHorario f = std::move(*e.presencia);
    e.presencia.reset();
    if (e.Insertar(f, "AbrirPresencia"))
        ++e.resumen.presencias;
}

// The guard's working days without a row in the whole period: one row each
// on the days the guard carried a point (of the filter's shift, if any).
void TAnalisisHorario::InsertarDiasFaltanCalendarioOp(int operario)
{
    Estado& e = *e_;
    const QDate desde = e.p->desde.date();
    const QDate hasta = e.p->hasta.date();
    const ahor::MaestroHorario maestro = e.operarios.value(operario);
    // The guard's pending presence must have been written before this is read, or its day would be
    // taken as missing. It is a copy, so rows added below do not change it.
    const QSet<qint64> conFila = e.diasConFila.value(operario);
    QHash<QDate, QString> festivos;
    bool calendarioLeido = false;
    try {
        for (QDate dia = desde; dia <= hasta; dia = dia.addDays(1)) {
            if (!EsDiaLaborable(dia) || conFila.contains(FechaBase().daysTo(dia)))
                continue;
            qint64 punto = 0;
            int turno = 0;
            e.PuntoYTurnoOperario(operario, dia, punto, turno);
            // Without a point the guard could not have made readings, so the day is not missing.
            if (punto == 0)
                continue;
            if (e.p->turno > 0 && turno != e.p->turno)
                continue;
            // The calendar is read once per guard, and only if a day is really missing. Starting
            // at that day is enough because the loop goes forward.
            if (!calendarioLeido) {
                // The guard's holidays from the first day that needs them on.
                calendarioLeido = true;
                if (!e.calOp) {
                    e.calOp.emplace(e.db);
                    e.calOp->setForwardOnly(true);
                    if (!e.calOp->prepare(QStringLiteral("select cdate, name from opcal(?, ?, ?)"))) {
                        const QString t = TextoErrorSQL(e.calOp->lastError());
                        e.calOp.reset();
                        throw ErrorBaseDatos(t);
                    }
                }
                QSqlQuery& c = *e.calOp;
                c.bindValue(0, operario);
                c.bindValue(1, dia);
                c.bindValue(2, hasta);
                if (!c.exec())
                    throw ErrorBaseDatos(TextoErrorSQL(c.lastError()));
                while (Siguiente(c))
                    festivos.insert(c.value(0).toDate(), TextoBD(c.value(1)));
                c.finish();
            }
            ahor::FilaPresPunHorario f;
            f.operario = operario;
            f.dia = dia;
            f.fechahora = ahor::SerialHorario(dia, QTime(0, 0));
            f.nombreoperario = maestro.nombre;
            f.codigooperario = maestro.codigoAlternativo;
            f.zonaop = maestro.zona;
            f.nombrezonaop = maestro.nombreZona;
            // Both callers leave out disabled guards, so the flag is known here.
            f.operbaja = false;
            f.turno = turno;
            e.LimitesTurno(f, turno, dia);
            // 99 marks a working day without readings; a holiday of the guard changes it to 98 and
            // adds its name.
            f.alarma = 99;
            if (auto it = festivos.constFind(dia); it != festivos.constEnd()) {
                f.festivo = 1;
                f.textofestivo = *it;
                f.alarma = 98;
            }
            // A row that cannot be written is only counted.
            if (e.Insertar(f, nullptr))
                ++e.resumen.diasSinLecturas;
        }
    } catch (const ErrorBaseDatos& ex) {
        // Ends the search for this guard only: days already added stay, and the walk goes on with
        // the next one.
        AlertaProgramacion(QStringLiteral("Error en InsertarDiasFaltanCalendarioOp:\r") + ex.texto());
    }
}

// Ticked guards that had no readings in the period get their missing days too.
void TAnalisisHorario::CompletarOperariosSinLecturas()
{
    Estado& e = *e_;
    for (TOperarioHorario& o : e.p->operarios) {
        // procesado leaves out the guards already dealt with when the walk passed them, whose
        // missing days would otherwise be added twice.
        if (!o.seleccionado || o.baja || o.procesado)
            continue;
        InsertarDiasFaltanCalendarioOp(o.codigo);
        o.procesado = true;
    }
}

// The presences summed per client and day (cuts and the guards' missing
// days have no client and stay out); a client is marked disabled as the
// client list says.
void TAnalisisHorario::InsertarTotalesCliente()
{
    Estado& e = *e_;
    // The condition on cliente also leaves out rows where it is NULL, as a comparison with NULL is
    // not true; that is how the guards' missing days stay out of the sums.
    const QString sql = QStringLiteral(
        " insert into hor_cli (cliente, dia, nombrecliente, codigocliente, zona, nombrezona, presencia, desviacion,"
        " alarma, festivo, textofestivo, clibaja)"
        " select cliente, dia, nombrecliente, codigocliente, zonacli, nombrezonacli, sum(presencia), sum(presencia),"
        " sum(alarma), sum(festivo), max(textofestivo), max(clibaja)"
        " from pres_pun"
        " where cliente <> 999999999"
        " group by cliente, dia, nombrecliente, codigocliente, zonacli, nombrezonacli");
    QSqlDatabase trabajo = BaseTemporal();
    QSqlQuery q(trabajo);
    if (!q.exec(sql)) {
        e.resumen.totalesFallidos = true;
        AlertaProgramacion(QStringLiteral("Insercion no realizada en hor_cli\r\r") + TextoErrorSQL(q.lastError())
                           + QStringLiteral("\r\r") + sql);
        return;
    }
    // numRowsAffected gives -1 when the number is not known, which must not be subtracted from the
    // count.
    e.resumen.diasCliente += q.numRowsAffected() > 0 ? q.numRowsAffected() : 0;
    // The list's flag wins over the one the presences carry.
    QSqlQuery u(trabajo);
    if (!u.prepare(QStringLiteral("update hor_cli set clibaja = ? where cliente = ?")))
        return;
    // Goes through all listed clients, also those without rows in hor_cli, for which the update
    // changes nothing.
    for (const TClienteHorario& c : std::as_const(e.p->clientes)) {
        u.bindValue(0, ValorBooleanoTrabajo(c.baja));
        u.bindValue(1, c.codigo);
        if (!u.exec())
            AlertaProgramacion(QStringLiteral("Error en InsertarTotalesCliente:\r") + TextoErrorSQL(u.lastError()));
    }
}

// Working days without presence of every ticked client, from the day a
// reader is installed at it.
void TAnalisisHorario::InsertarDiasFaltanCalendarioCli()
{
    Estado& e = *e_;
    const QDate desde = e.p->desde.date();
    const QDate hasta = e.p->hasta.date();
    // Client and day serial of the rows InsertarTotalesCliente has just written; hence that method
    // has to run first.
    QSet<QPair<int, qint64>> conFila;
    {
        QSqlQuery q(BaseTemporal());
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("select cliente, dia from hor_cli")))
            while (Siguiente(q))
                conFila.insert({q.value(0).toInt(), FechaBase().daysTo(FechaTrabajo(q.value(1)))});
    }
    try {
        for (const TClienteHorario& c : std::as_const(e.p->clientes)) {
            if (c.baja || !c.seleccionado)
                continue;
            QHash<QDate, QString> festivos;
            bool calendarioLeido = false;
            for (QDate dia = desde; dia <= hasta; dia = dia.addDays(1)) {
                if (!EsDiaLaborable(dia) || conFila.contains({c.codigo, FechaBase().daysTo(dia)}))
                    continue;
                // A client without a reader on that day cannot have readings, so the day is not
                // counted as missing.
                const int lector = e.LectorCliente(c.codigo, dia);
                if (lector <= 0)
                    continue;
                // Read once per client, from the first missing day up to the end of the period, as
                // for the guards.
                if (!calendarioLeido) {
                    calendarioLeido = true;
                    if (!e.calCli) {
                        e.calCli.emplace(e.db);
                        e.calCli->setForwardOnly(true);
                        if (!e.calCli->prepare(QStringLiteral("select cdate, name from clical(?, ?, ?)"))) {
                            const QString t = TextoErrorSQL(e.calCli->lastError());
                            e.calCli.reset();
                            throw ErrorBaseDatos(t);
                        }
                    }
                    QSqlQuery& k = *e.calCli;
                    k.bindValue(0, c.codigo);
                    k.bindValue(1, dia);
                    k.bindValue(2, hasta);
                    if (!k.exec())
                        throw ErrorBaseDatos(TextoErrorSQL(k.lastError()));
                    while (Siguiente(k))
                        festivos.insert(k.value(0).toDate(), TextoBD(k.value(1)));
                    k.finish();
                }
                // Typed nulls, so that a day that is no holiday gets NULL in both columns.
                QVariant festivo(QMetaType::fromType<int>()), texto(QMetaType::fromType<QString>());
                int alarma = 99;
                if (auto it = festivos.constFind(dia); it != festivos.constEnd()) {
                    // 2 marks a holiday of the client, where the guards' missing days use 1.
                    festivo = 2;
                    texto = *it;
                    alarma = 98;
                }
                // A row that fails costs one day. Errors of the reader or calendar queries are not
                // caught here but outside the loops, and they end the search for all remaining
                // clients.
                try {
                    e.insHorCli->insertar({c.codigo, ValorFechaTrabajo(dia), c.nombre, c.codigoAlternativo, c.zona,
                                           c.nombreZona, ValorBooleanoTrabajo(c.baja), festivo, texto, alarma});
                    ++e.resumen.diasCliente;
                } catch (const ErrorBaseDatos&) {
                    // Only counted: the day stays without its row.
                    ++e.resumen.filasFallidas;
                }
            }
        }
    } catch (const ErrorBaseDatos& ex) {
        AlertaProgramacion(QStringLiteral("Error en InsertarDiasFaltanCalendarioCli:\r") + ex.texto());
    }
}

TResumenHorario TAnalisisHorario::AnalizarHorarios(TParametrosHorario& parametros, const TProgresoAnalisis& progreso,
                                                   const bool* detener)
{
    // The object can be used for several runs, so what an earlier one left is cleared first: the
    // cached shifts and assignments, the days with a row and the open presence.
    Estado& e = *e_;
    e.p = &parametros;
    e.detener = detener;
    e.resumen = TResumenHorario();
    e.turnos.clear();
    e.diasConFila.clear();
    e.asignacionesLeidas = e.asignacionesValidas = false;
    e.fechasPunto.clear();
    e.fechasLector.clear();
    e.puntosOperario.clear();
    e.lectoresCliente.clear();
    e.turnosOperario.clear();
    e.presencia.reset();
    e.sinTurno = TextoTraducido(QStringLiteral("no asignado"));
    e.noLaborable = TextoTraducido(QStringLiteral("Día no laborable"));
    e.Liberar();
    // Every run adds the missing days afresh, also a re-analysis after a
    // correction that the filter did not see.
    e.indiceOp.clear();
    e.indiceCli.clear();
    for (int i = 0; i < parametros.operarios.size(); ++i) {
        parametros.operarios[i].procesado = false;
        e.indiceOp.insert(parametros.operarios.at(i).codigo, i);
    }
    for (int i = 0; i < parametros.clientes.size(); ++i)
        e.indiceCli.insert(parametros.clientes.at(i).codigo, i);

    // Start from empty work tables.
    QSqlDatabase trabajo;
    try {
        trabajo = BaseTemporal();
        for (const char* tabla : {"pres_pun", "hor_cli"}) {
            const QString t = QLatin1String(tabla);
            // An existing table is emptied and a missing one is created from its definition, so
            // both paths end with an empty table.
            const bool ok = ExisteTablaTemporal(trabajo, t) ? VaciarTablaTemporal(t)
                                                            : CrearTablaTrabajo(trabajo, *BuscarDefinicionTrabajo(t));
            if (!ok)
                throw ErrorBaseDatos(QStringLiteral("No se ha podido vaciar ") + t);
        }
        // Made after the loop, once both tables are there. A failure in this block gives the
        // result SinTablas and not an exception.
        e.insPresPun.emplace(QStringLiteral("pres_pun"), ahor::ColumnasPresPunHorario());
        e.insHorCli.emplace(QStringLiteral("hor_cli"), ahor::ColumnasHorCliHorario());
    } catch (const ErrorBaseDatos& ex) {
        AlertaProgramacion(QStringLiteral("Error en VaciarTablasTemporales:\r") + ex.texto());
        e.Liberar();
        e.resumen.resultado = TResultadoHorario::SinTablas;
        return e.resumen;
    }

    // Unlike a failure of the work tables, an error here goes on to the caller, after the
    // inserters have been released.
    try {
        e.LeerMaestros();
    } catch (...) {
        e.Liberar();
        throw;
    }

    // The progress counts guards: the procedure walks the guards that carry a
    // point one after the other (counting the period's readings first would
    // cost as much as reading them).
    qint64 total = 0;
    // The count only feeds the progress display; without a receiver the query is spared.
    if (progreso) {
        try {
            total = ValorUnico(e.db, QStringLiteral("select count(distinct worker) from assigns where worker > 0 and button <> 0"))
                        .toLongLong();
        } catch (const ErrorBaseDatos&) {
            total = 0;   // a failure to count is ignored
        }
    }

    // The procedure's rows, read ahead on a connection of their own; the
    // first one tells an empty period.
    TLectorFilasHilo<ahor::FilaRegs4hc> lector(
        e.db,
        QStringLiteral("select button, worker, datetime, rorder, reader, rtype, client, turn, cut, interval, "
                       "man, vacation, vacatext, comments from regs4hc(?, ?, ?)"),
        {parametros.desde, parametros.hasta, parametros.presenciaMinima},
        [](const QSqlRecord& rec) -> TLectorFilasHilo<ahor::FilaRegs4hc>::Conversor {
            // The positions are resolved once for the result set; the inner function keeps them by
            // value and uses them for each row.
            const int cButton = ahor::IndiceColumnaHorario(rec, "button"), cWorker = ahor::IndiceColumnaHorario(rec, "worker"),
                      cDatetime = ahor::IndiceColumnaHorario(rec, "datetime"), cRorder = ahor::IndiceColumnaHorario(rec, "rorder"),
                      cReader = ahor::IndiceColumnaHorario(rec, "reader"), cRtype = ahor::IndiceColumnaHorario(rec, "rtype"),
                      cClient = ahor::IndiceColumnaHorario(rec, "client"), cTurn = ahor::IndiceColumnaHorario(rec, "turn"),
                      cCut = ahor::IndiceColumnaHorario(rec, "cut"), cMan = ahor::IndiceColumnaHorario(rec, "man"),
                      cVacation = ahor::IndiceColumnaHorario(rec, "vacation"), cVacatext = ahor::IndiceColumnaHorario(rec, "vacatext"),
                      cComments = ahor::IndiceColumnaHorario(rec, "comments");
            return [=](const QSqlQuery& cons, ahor::FilaRegs4hc& r) {
                r.button = cons.value(cButton).toLongLong();
                r.worker = cons.value(cWorker).toInt();
                const QVariant fh = cons.value(cDatetime);
                // A row without date and time gets an invalid date and serial 0, so nothing of an
                // earlier row remains.
                if (fh.isNull()) {
                    r.fecha = QDate();
                    r.hora = QTime();
                    r.serial = 0;
                } else {
                    const QDateTime dt = fh.toDateTime();
                    r.fecha = dt.date();
                    r.hora = dt.time();
                    r.serial = ahor::SerialHorario(r.fecha, r.hora);
                }
                r.rorder = cons.value(cRorder).toInt();
                r.reader = cons.value(cReader).toInt();
                const QString tipo = cons.value(cRtype).toString();
                r.rtype = tipo.isEmpty() ? QChar() : tipo.at(0).toUpper();
                r.client = cons.value(cClient).toInt();
                r.turn = cons.value(cTurn).toInt();
                r.cut = cons.value(cCut).toInt();
                r.man = BooleanoBD(cons.value(cMan));
                r.vacation = cons.value(cVacation).toInt();
                r.vacatext = TextoBD(cons.value(cVacatext));
                r.comments = TextoBD(cons.value(cComments));
            };
        });
    try {
        // Reads the first row into e.fila, which is why the walk below is a do loop that handles
        // it before asking for the next.
        if (!lector.Siguiente(e.fila)) {
            e.Liberar();
            e.resumen.resultado = TResultadoHorario::SinRegistros;
            return e.resumen;
        }
    } catch (...) {
        e.Liberar();
        throw;
    }

    // The work rows go in one transaction, kept in memory until the commit:
    // what was written stays even when the run is stopped or a database
    // error ends it.
    const TCacheTrabajoAnalisis cache(trabajo);
    Transaccion trTrabajo(trabajo);
    // pres_pun's secondary indexes are built once after the walk: keeping
    // them up to date row by row costs more than the rows themselves.
    QStringList indices;
    try {
        // Indexes that SQLite makes itself for primary keys and unique constraints have no sql
        // text and cannot be dropped, so they are left out.
        QSqlQuery q = Ejecutar(trabajo, QStringLiteral("select name, sql from sqlite_master where type = 'index' "
                                                       "and tbl_name = 'pres_pun' and sql is not null"));
        QList<QPair<QString, QString>> existentes;
        while (Siguiente(q))
            existentes.append({q.value(0).toString(), q.value(1).toString()});
        // The names are collected and the query is finished before the first drop, because SQLite
        // does not drop an index while a select is still reading.
        q.finish();
        for (const auto& [nombre, sql] : std::as_const(existentes)) {
            Ejecutar(trabajo, QStringLiteral("drop index \"") + QString(nombre).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                                  + QLatin1Char('"'));
            indices << sql;   // only what was dropped is built again
        }
    } catch (const ErrorBaseDatos& ex) {
        // Failing to drop an index is no reason to stop: the index stays in use, and those already
        // dropped are in the list to be rebuilt.
        AlertaProgramacion(QStringLiteral("Error en AnalizarHorarios:\r") + ex.texto());
    }
    auto reindexar = [&] {
        for (const QString& sql : std::as_const(indices)) {
            QSqlQuery q(trabajo);
            if (!q.exec(sql))
                AlertaProgramacion(QStringLiteral("Error en AnalizarHorarios:\r") + TextoErrorSQL(q.lastError()) + QStringLiteral("\r\r") + sql);
        }
        // Emptied so that the second call, from confirmar, does not try to create the same indexes
        // again.
        indices.clear();
    };
    auto confirmar = [&] {
        // The order matters: the row still in memory has to be written before the commit, and the
        // indexes are rebuilt in the same transaction.
        EscribirPresencia();
        reindexar();
        trTrabajo.confirmar();
    };

    e.operarioActual = 0;
    e.clienteActual = 0;
    e.maestroOp = e.maestroCli = nullptr;
    QDate fechaAnterior;
    // With 85 guards a tenth is 8. With ten or fewer it is 0, which turns the rule off, and only
    // the count of rows gives notice.
    const qint64 decimo = total > 10 ? total / 10 : 0;
    qint64 guardas = 0, avisadas = 0;
    bool detenido = false;

    // The missing days of the guard the walk leaves (ticked and not disabled).
    auto cerrarOperario = [&] {
        // True before the first guard, when there is nobody to close.
        if (e.operarioActual <= 0)
            return;
        TOperarioHorario* o = e.Operario(e.operarioActual);
        if (!o || !o->seleccionado || o->baja)
            return;
        // Has to come before the missing days, since a presence counts for its day only once it is
        // written.
        EscribirPresencia();
        try {
            InsertarDiasFaltanCalendarioOp(e.operarioActual);
        } catch (const std::exception& ex) {
            AlertaProgramacion(QStringLiteral("Error en llamada a InsertarDiasFaltanCalendarioOp:\r") + QString::fromUtf8(ex.what()));
        }
        // Set even if the days could not be completed, so CompletarOperariosSinLecturas does not
        // begin again and repeat rows.
        o->procesado = true;
    };

    try {
        qint64 contador = 0;
        do {
            // Read through the pointer before each row, so the caller can change it during the
            // run, for instance from the progress function.
            if (detener && *detener) {
                detenido = true;
                break;
            }
            const ahor::FilaRegs4hc& r = e.fila;
            ++contador;

            // 1. The working-day flag of the row's date.
            if (contador == 1 || r.fecha != fechaAnterior)
                e.laborable = EsDiaLaborable(r.fecha);
            fechaAnterior = r.fecha;

            // A function called in place, so that return skips the rest of a row and still reaches
            // the progress notice and the next read.
            [&] {
                // 2. The guard.
                if (r.worker == e.operarioActual) {
                    const TOperarioHorario* o = e.Operario(r.worker);
                    if (!o || !o->seleccionado)
                        return;
                } else {
                    cerrarOperario();
                    ++guardas;
                    // Without this, an exit before the new guard's first entry would be matched
                    // with the client of the guard before.
                    e.clienteActual = 0;
                    e.maestroCli = nullptr;
                    e.operarioActual = r.worker;
                    auto m = e.operarios.constFind(r.worker);
                    // A guard missing from the master table gives null, and his rows then go
                    // without name, code and zone.
                    e.maestroOp = m == e.operarios.constEnd() ? nullptr : &m.value();
                    const TOperarioHorario* o = e.Operario(r.worker);
                    if (!o || !o->seleccionado)
                        return;
                }
                // 3. A cut starts afresh: its exit closes nothing.
                if (r.cut != 0) {
                    e.clienteActual = 0;
                    e.maestroCli = nullptr;
                }
                // 4. The filter's shift.
                if (e.p->turno > 0 && r.turn != e.p->turno)
                    return;
                if (r.rtype == QLatin1Char('I')) {
                    // 5. Entry.
                    if (r.client == e.clienteActual) {
                        if (!e.ClienteTomado(r.client))
                            return;
                    } else {
                        // Changed even when the client is not ticked: an exit is judged by the
                        // client of the last entry, so the exit after an entry at such a client
                        // closes nothing.
                        e.clienteActual = r.client;
                        auto m = e.clientes.constFind(r.client);
                        e.maestroCli = m == e.clientes.constEnd() ? nullptr : &m.value();
                        if (!e.ClienteTomado(r.client))
                            return;
                    }
                    AbrirPresencia();
                } else if (r.rtype == QLatin1Char('O')) {
                    // 6. Exit.
                    if (e.ClienteTomado(e.clienteActual))
                        CerrarPresencia();
                }
            }();

            // Every tenth of the guards, and every 100 rows so that "Detener"
            // is heard.
            if (progreso && (contador % 100 == 0 || (decimo > 0 && guardas / decimo != avisadas / decimo))) {
                // With a tenth of 8, going from 15 to 16 guards changes the quotient from 1 to 2
                // and gives notice. The minimum below keeps the figure within the total, as the
                // walk may meet more guards than were counted.
                avisadas = guardas;
                progreso(std::min(guardas, total), total);
            }
        } while (lector.Siguiente(e.fila));
        e.resumen.filas = contador;
        // A stopped run adds no missing days for the guard it was in or for those after, since
        // their readings have not been seen.
        if (!detenido) {
            // The last guard, then the ticked guards without readings.
            cerrarOperario();
            EscribirPresencia();
            CompletarOperariosSinLecturas();
        }
    } catch (...) {
        // What was written is committed and the first error is thrown on; an error of the commit
        // itself is only alerted, so it does not hide that one.
        try {
            confirmar();
        } catch (const ErrorBaseDatos& ex) {
            AlertaProgramacion(QStringLiteral("Error en AnalizarHorarios:\r") + ex.texto());
        }
        e.Liberar();
        throw;
    }

    // The rows so far are kept, but no client totals are made from an incomplete walk.
    if (detenido) {
        try {
            confirmar();
        } catch (const ErrorBaseDatos& ex) {
            AlertaProgramacion(QStringLiteral("Error en AnalizarHorarios:\r") + ex.texto());
        }
        e.Liberar();
        e.resumen.resultado = TResultadoHorario::Detenido;
        return e.resumen;
    }

    try {
        // Only rows really written count, so a run in which all inserts failed also ends here.
        if (e.resumen.presencias + e.resumen.diasSinLecturas == 0) {
            confirmar();
            e.Liberar();
            e.resumen.resultado = TResultadoHorario::SinFilas;
            return e.resumen;
        }
        // The indexes are rebuilt before pres_pun is read for the totals. Totals come first and
        // missing days second, because the second step takes the covered days from hor_cli.
        reindexar();
        InsertarTotalesCliente();
        InsertarDiasFaltanCalendarioCli();
        confirmar();
    } catch (...) {
        e.Liberar();
        throw;
    }
    e.Liberar();
    if (progreso)
        progreso(total, total);
    return e.resumen;
}

TResumenHorario AnalizarHorarios(TParametrosHorario& parametros, const TProgresoAnalisis& progreso, const bool* detener)
{
    // Uses the main connection and an object that lives for this call, so nothing cached passes
    // from one analysis to the next.
    TAnalisisHorario a(ConexionPrincipal());
    return a.AnalizarHorarios(parametros, progreso, detener);
}
