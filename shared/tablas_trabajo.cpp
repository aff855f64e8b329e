/*
 * Builds the SQLite work tables from definitions held in code. Compact column strings are parsed
 * once into a static list, which lookups search by table name. CrearTablaTrabajo then turns a
 * definition into SQL: it drops the old table and creates the new one with its primary key,
 * secondary indexes and triggers for self-numbering columns. The wrappers at the end pick a
 * definition and, unless given a connection, use BaseTemporal(). Database errors end in an alert,
 * and creating a table again discards its rows.
 */
#include "shared/tablas_trabajo.h"

#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/mensajes.h"

namespace {

// Columns written as "name type" pairs: i integer, r real, d date, dt
// date-time, b flag, tN text N, mN memo N, a auto-increment.
QList<ColumnaTrabajo> ColumnasTrabajo(const char* lista)
{
    QList<ColumnaTrabajo> l;
    for (const QString& parte : QString::fromLatin1(lista).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // simplified() removes the space left after each comma, so " dia d" splits into exactly
        // "dia" and "d". Both words must be present, because the type is read with at(1).
        const QStringList nt = parte.simplified().split(QLatin1Char(' '));
        const QString& t = nt.at(1);
        // The type starts as integer with size 0, so "i" needs no branch below, and an unknown
        // code also ends up as an integer.
        ColumnaTrabajo c{nt.at(0), TipoColumnaTrabajo::Entero, 0};
        if (t == QLatin1String("r"))
            c.tipo = TipoColumnaTrabajo::Real;
        else if (t == QLatin1String("d"))
            c.tipo = TipoColumnaTrabajo::Fecha;
        else if (t == QLatin1String("dt"))
            c.tipo = TipoColumnaTrabajo::FechaHora;
        else if (t == QLatin1String("b"))
            c.tipo = TipoColumnaTrabajo::Booleano;
        else if (t == QLatin1String("a"))
            c.tipo = TipoColumnaTrabajo::AutoIncremento;
        else if (t.startsWith(QLatin1Char('t'))) {
            // Single-letter codes and "dt" are compared whole, but text codes carry a length after
            // the letter: "t60" gives Texto with size 60.
            c.tipo = TipoColumnaTrabajo::Texto;
            c.tamano = t.mid(1).toInt();
        } else if (t.startsWith(QLatin1Char('m'))) {
            c.tipo = TipoColumnaTrabajo::Memo;
            c.tamano = t.mid(1).toInt();
        }
        l << c;
    }
    return l;
}

IndiceTrabajo PrimarioTrabajo(const char* campos, bool unico = false)
{
    // The name stays empty because a primary key is written inside the create table statement and
    // not as a named index.
    return {QString(), QString::fromLatin1(campos).split(QLatin1Char(';')), true, unico, false};
}

IndiceTrabajo SinMayusculasTrabajo(const char* nombre, const char* campos)
{
    // The last flag asks for case-insensitive comparison, which CamposIndiceTrabajo applies to the
    // text columns only. These indexes are not unique, so repeated values are accepted.
    return {QString::fromLatin1(nombre), QString::fromLatin1(campos).split(QLatin1Char(';')), false, false, true};
}

QList<DefinicionTablaTrabajo> CrearDefinicionesTrabajo()
{
    // Column order here is the column order of the created table. Field order within an index
    // matters too: pres_pun has indexes that start with the operator, the day and the operator's
    // name, so each of those orderings can be served by an index. Index fields must name columns
    // of the same table, though their case may differ.
    return {
        {QStringLiteral("pres_pun"),
         ColumnasTrabajo("operario i, dia d, fechahora dt, cliente i, lector i, punto i, orden i, inicio dt, fin dt, presencia r, "
                         "cliente_ant i, traslado r, zonacli i, codigooperario t20, serviciodefecto i, zonaop i, diferencia r, "
                         "desviacion r, nombreoperario t60, nombrecliente t60, nombrezonacli t60, nombrezonaop t60, "
                         "nombreservdef t60, max_horas r, min_horas r, alarma i, fechahorafin dt, ordenfin i, enviado b, "
                         "considerartraslado b, turno i, nombreturno t60, presenciaasig r, alarmatraslado r, trasladoesperado r, "
                         "costeoperario r, costetraslado r, codigocliente t20, observaciones m255, cont_servicios i, corte b, "
                         "clibaja b, operbaja b, festivo i, textofestivo t30, obs b"),
         {PrimarioTrabajo("operario;dia;fechahora;cliente"), SinMayusculasTrabajo("x_diaop", "dia;operario;fechahora;cliente"),
          SinMayusculasTrabajo("x_nomop", "nombreoperario;dia;fechahora;cliente")}},
        {QStringLiteral("pres_servicios"),
         ColumnasTrabajo("operario i, fechahora dt, cliente i, lector i, punto i, orden i, servicio i, duracion r, dia d, zona i, "
                         "nombreoperario t60, nombrecliente t60, nombrezona t60, codigocliente t20, nombreservicio t60, "
                         "detalleservicio m50, fechahoraservicio dt, ordenservicio i, enviado b, puntoservicio i, defecto b, "
                         "contrato i, precio r, ppv b"),
         {PrimarioTrabajo("operario;fechahora;cliente;lector;punto;orden;servicio"),
          SinMayusculasTrabajo("xcliserv", "nombrecliente;nombreservicio"), SinMayusculasTrabajo("xdiahora", "dia;fechahoraservicio")}},
        {QStringLiteral("tmp_seguim_contratos"),
         ColumnasTrabajo("contrato i, servicio i, operario i, periodo i, indice a, iniper d, finper d, codigo t20, cliente i, "
                         "codigocliente t20, zona i, periodicidad i, diaprev d, horas r, veces i, cada i, precio r, ppv b, "
                         "contador i, dif i, fechahora dt, operarioreal i, cpo r, cto r, nombreoperario t60, nombrecliente t60, "
                         "nombrezona t60, provincia t60, nombreservicio t60, presencia r, diferencia r, traslado r, costepres r, "
                         "costetras r, importe r, acum_visitas r, acum_horas r, acum_presencias r, acum_presencia r, "
                         "acum_traslado r, acum_coste_presencia r, acum_coste_traslado r, acum_coste_total r, acum_importe r, "
                         "acum_importe_teo r, comentarioprev t120, observaciones t120, nperiodo t20, dias i"),
         {PrimarioTrabajo("contrato;servicio;operario;periodo;indice", true),
          SinMayusculasTrabajo("xfh", "contrato;servicio;operario;periodo;fechahora")}},
        {QStringLiteral("hor_cli"),
         ColumnasTrabajo("cliente i, dia d, nombrecliente t60, codigocliente t20, zona i, nombrezona t60, esperado r, presencia r, "
                         "desviacion r, alarma r, clibaja b, festivo r, textofestivo t30"),
         {PrimarioTrabajo("cliente;dia")}},
        {QStringLiteral("seguim_semana"),
         ColumnasTrabajo("semana i, operario i, considerarTraslado b, descsemana t60, nombre t60, t_horas r, t_presencia r, "
                         "t_traslado r, t_total r, p_sin_tdo r, p_con_tdo r, resultado t20, t_desv_sin_tdo r, t_desv_con_tdo r, "
                         "p_desv_sin_tdo r, p_desv_con_tdo r"),
         {PrimarioTrabajo("semana;operario", true), SinMayusculasTrabajo("xOperario", "Operario")}},
        {QStringLiteral("pres_dia"),
         ColumnasTrabajo("dia d, Operario i, NombreOperario t40, ServicioDefecto i, CodigoOperario t15, Lector i, NombreLector t50, "
                         "presencia r, traslado r, presenciaasig r, diferencia r, desviacion r, min_horas r, alarma r, "
                         "considerarTraslado b, alarmaTraslado r, total_dia r, max_horas r, Turno i, nombreTurno t25, "
                         "alarmaobserv r"),
         {PrimarioTrabajo("dia;Operario", true), SinMayusculasTrabajo("xNombre", "dia;NombreOperario"),
          SinMayusculasTrabajo("xOperario", "Operario")}},
    };
}

// Quoted names stay valid even when they match an SQL keyword. Inner quotes are doubled, so a"b
// becomes "a""b".
QString IdentificadorTablaTrabajo(const QString& n) { return QLatin1Char('"') + QString(n).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

bool EsTextoTrabajo(const DefinicionTablaTrabajo& t, const QString& campo)
{
    // Ignoring case matters because index lists and column lists are not always spelled alike:
    // seguim_semana declares "operario" but indexes "Operario". A field that is not found counts
    // as not text.
    for (const ColumnaTrabajo& c : t.columnas)
        if (c.nombre.compare(campo, Qt::CaseInsensitive) == 0)
            return c.tipo == TipoColumnaTrabajo::Texto || c.tipo == TipoColumnaTrabajo::Memo;
    return false;
}

QString CamposIndiceTrabajo(const DefinicionTablaTrabajo& t, const IndiceTrabajo& i)
{
    QStringList l;
    // For x_nomop of pres_pun this gives "nombreoperario" collate nocase, "dia", "fechahora",
    // "cliente". Primary keys do not set the flag, so their text would compare case-sensitively.
    for (const QString& campo : i.campos)
        l << IdentificadorTablaTrabajo(campo) + (i.sinMayusculas && EsTextoTrabajo(t, campo) ? QStringLiteral(" collate nocase") : QString());
    return l.join(QStringLiteral(", "));
}

void CrearTablaTrabajoPorNombre(const char* tabla)
{
    // CrearTablaTrabajo handles its own database errors, so this catch serves those raised while
    // obtaining the connection. The name must exist in the definitions, since the result of the
    // search is dereferenced directly. The success flag is dropped, and callers learn of a failure
    // only through the alert.
    try {
        CrearTablaTrabajo(BaseTemporal(), *BuscarDefinicionTrabajo(QString::fromLatin1(tabla)));
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
    }
}

}  // namespace

const QList<DefinicionTablaTrabajo>& DefinicionesTablasTrabajo()
{
    // Built on the first call and kept until the program ends, so the pointers returned by
    // BuscarDefinicionTrabajo stay valid.
    static const QList<DefinicionTablaTrabajo> definiciones = CrearDefinicionesTrabajo();
    return definiciones;
}

const DefinicionTablaTrabajo* BuscarDefinicionTrabajo(const QString& tabla)
{
    for (const DefinicionTablaTrabajo& t : DefinicionesTablasTrabajo())
        if (t.nombre.compare(tabla, Qt::CaseInsensitive) == 0)
            return &t;
    // Callers that pass a name from outside the list must test for null.
    return nullptr;
}

// Dates and date-times are stored as REAL and flags as INTEGER, so code that reads or writes these
// tables has to convert them. A self-numbering column is a plain INTEGER, because its value comes
// from a trigger. SQLite does not enforce the VARCHAR length, and the memo size is not written at
// all.
QString TipoSQLTrabajo(const ColumnaTrabajo& c)
{
    switch (c.tipo) {
    case TipoColumnaTrabajo::Entero:
    case TipoColumnaTrabajo::Booleano:
    case TipoColumnaTrabajo::AutoIncremento:
        return QStringLiteral("INTEGER");
    case TipoColumnaTrabajo::Real:
    case TipoColumnaTrabajo::Fecha:
    case TipoColumnaTrabajo::FechaHora:
        return QStringLiteral("REAL");
    case TipoColumnaTrabajo::Texto:
        return QStringLiteral("VARCHAR(%1)").arg(c.tamano);
    case TipoColumnaTrabajo::Memo:
        return QStringLiteral("TEXT");
    }
    return QStringLiteral("TEXT");
}

// Index names are shared by the whole SQLite database, not kept per table. Both seguim_semana and
// pres_dia define xOperario, and the prefix keeps them apart as seguim_semana_xOperario and
// pres_dia_xOperario.
QString NombreIndiceTrabajo(const DefinicionTablaTrabajo& t, const IndiceTrabajo& i) { return t.nombre + QLatin1Char('_') + i.nombre; }

bool CrearTablaTrabajo(QSqlDatabase db, const DefinicionTablaTrabajo& t)
{
    try {
        QStringList partes;
        for (const ColumnaTrabajo& c : t.columnas)
            partes << IdentificadorTablaTrabajo(c.nombre) + QLatin1Char(' ') + TipoSQLTrabajo(c);
        // The key has to go into the column list, because SQLite cannot add a primary key to an
        // existing table.
        for (const IndiceTrabajo& i : t.indices)
            if (i.primario)
                partes << QStringLiteral("primary key (") + CamposIndiceTrabajo(t, i) + QLatin1Char(')');
        // Drop, create, indexes and triggers share one transaction, confirmed only after the last
        // statement has succeeded.
        Transaccion tr(db);
        // Dropping a table in SQLite also removes its indexes and triggers, which frees their
        // names for the statements below.
        Ejecutar(db, QStringLiteral("drop table if exists ") + IdentificadorTablaTrabajo(t.nombre));
        Ejecutar(db, QStringLiteral("create table ") + IdentificadorTablaTrabajo(t.nombre) + QStringLiteral(" (") + partes.join(QStringLiteral(", "))
                         + QLatin1Char(')'));
        for (const IndiceTrabajo& i : t.indices)
            if (!i.primario)
                Ejecutar(db, QStringLiteral("create ") + (i.unico ? QStringLiteral("unique ") : QString()) + QStringLiteral("index ")
                                 + IdentificadorTablaTrabajo(NombreIndiceTrabajo(t, i)) + QStringLiteral(" on ") + IdentificadorTablaTrabajo(t.nombre)
                                 + QStringLiteral(" (") + CamposIndiceTrabajo(t, i) + QLatin1Char(')'));
        // The trigger copies the row's rowid into the column when the insert left it null: a row
        // stored with rowid 7 gets indice 7, while an explicit value is kept. It runs after the
        // insert because the automatic rowid is not known earlier. In tmp_seguim_contratos the
        // column belongs to the composite primary key, where SQLite accepts the temporary null.
        for (const ColumnaTrabajo& c : t.columnas)
            if (c.tipo == TipoColumnaTrabajo::AutoIncremento)
                Ejecutar(db, QStringLiteral("create trigger ") + IdentificadorTablaTrabajo(t.nombre + QStringLiteral("_") + c.nombre)
                                 + QStringLiteral(" after insert on ") + IdentificadorTablaTrabajo(t.nombre) + QStringLiteral(" when new.")
                                 + IdentificadorTablaTrabajo(c.nombre) + QStringLiteral(" is null begin update ") + IdentificadorTablaTrabajo(t.nombre)
                                 + QStringLiteral(" set ") + IdentificadorTablaTrabajo(c.nombre)
                                 + QStringLiteral(" = new.rowid where rowid = new.rowid; end"));
        tr.confirmar();
        return true;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
        return false;
    }
}

// Each of these wrappers empties its table as well as creating it, so call it before filling the
// table, not between inserts.
void CrearTablaPresPun() { CrearTablaTrabajoPorNombre("pres_pun"); }
void CrearTablaPresServicios() { CrearTablaTrabajoPorNombre("pres_servicios"); }
void CrearTablaHorCli() { CrearTablaTrabajoPorNombre("hor_cli"); }
void CrearTablaSeguimSemana() { CrearTablaTrabajoPorNombre("seguim_semana"); }
void CrearTablaPresDia() { CrearTablaTrabajoPorNombre("pres_dia"); }

bool CrearTablaSeguimContratos(QSqlDatabase db)
{
    // Lets the caller choose the connection for this table and returns whether it was created.
    return CrearTablaTrabajo(db, *BuscarDefinicionTrabajo(QStringLiteral("tmp_seguim_contratos")));
}

bool CrearTablaSeguimContratos()
{
    // As in CrearTablaTrabajoPorNombre, the catch covers obtaining the temporary connection, but
    // here the caller also receives false.
    try {
        return CrearTablaSeguimContratos(BaseTemporal());
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(e.texto());
        return false;
    }
}
