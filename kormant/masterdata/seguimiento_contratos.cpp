/*
 * Compares what contracts promise with the visits really made and forecasts those still to come.
 * The constructor loads clients and workers and creates the work table in trabajo_;
 * SeguimientoContratos then walks the readings of each contract and writes a row for each matched
 * service of a visit. CompletarPeriodos comes next, because it counts those rows per period, adds
 * running totals and inserts rows for missed and planned visits; Filas and MostrarResultado read
 * the result. The filters are kept between these steps, and Impl holds the caches and the state of
 * the visit being walked, so an object can handle only one run at a time.
 */
#include "kormant/masterdata/seguimiento_contratos.h"

#include "kormant/masterdata/contratos.h"
#include "kormant/masterdata/periodos_contrato.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/mensajes.h"
#include "shared/tablas_trabajo.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>

// Outside the anonymous namespace: the kept rows of TSeguimientoContratos::Impl
// are of these types.
struct ClienteSeguim {
    QString nombre, altcode, nombrezona, provincia;
    int zona = 0;
    // At a nopres client the time between entry and exit is not added to the stay. At a
    // journeypres client the trip there counts as presence when the visit is closed.
    bool nopres = false, journeypres = false;
};

// whcost prices the hours of presence and jhcost the hours of travel. defservice is the service
// assumed for a visit in which none was read.
struct OperarioSeguim {
    QString nombre;
    double whcost = 0, jhcost = 0;
    int defservice = 0;
};

// A contract line as the walk needs it. operario 0 means that no worker is assigned, veces is the
// number of visits promised per period, and ppv tells a price per visit from a price per hour.
struct LineaSeguim {
    int servicio = 0, operario = 0, veces = 0, cada = 0, periodicidad = 0;
    double horas = 0, precio = 0;
    bool ppv = false;
    QString nombreservicio;
};

// One matched line of the visit being walked.
struct TServicio {
    int servicio = 0;
    QString nombreservicio;
    QDateTime fechahora;
    // The worker named in the contract line, 0 if unassigned; operarioreal below is the one who
    // made the visit, and the two can differ.
    int operario = 0;
    double horas = 0;
    int veces = 0, cada = 0, periodicidad = 0;
    double precio = 0;
    bool ppv = false;
    int operarioreal = 0;
    QString nombreoperario;
};

namespace {

// Used for the error text in the constructor; the statements spell the table name out, so a new
// name has to reach them as well.
const QString kTablaSeguim = QStringLiteral("tmp_seguim_contratos");

// Column kinds of the work table, for the conversion to and from its storage.
bool EsFechaSeguim(const QString& c) { return c == QLatin1String("iniper") || c == QLatin1String("finper") || c == QLatin1String("diaprev"); }
bool EsFechaHoraSeguim(const QString& c) { return c == QLatin1String("fechahora"); }

// Turns a value into the form kept in the work table. Dates need one fixed form because SQL
// compares them there: MostrarResultado binds today's date through the same ValorFechaTrabajo.
QVariant ValorGuardadoSeguim(const QString& c, const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QVariant();
    if (EsFechaSeguim(c))
        return ValorFechaTrabajo(v.toDate());
    if (EsFechaHoraSeguim(c))
        return ValorFechaHoraTrabajo(v.toDateTime());
    if (c == QLatin1String("ppv"))
        return ValorBooleanoTrabajo(v.toBool());
    return v;
}

// The way back from the work table, by column name, so that code handling a row sees dates and
// booleans whatever form they are stored in.
QVariant ValorLeidoSeguim(const QString& c, const QVariant& v)
{
    if (v.isNull())
        return QVariant();
    if (EsFechaSeguim(c) || c == QLatin1String("dini") || c == QLatin1String("dend"))
        return FechaTrabajo(v);
    if (EsFechaHoraSeguim(c))
        return FechaHoraTrabajo(v);
    if (c == QLatin1String("ppv"))
        return v.toInt() != 0;
    return v;
}

// Copies the current record of q, which must already stand on a row. All columns are kept, indice
// included, so a row read here can be changed and handed to ActualizarFilaSeguim.
TFilaSeguimiento FilaDeConsultaSeguim(const QSqlQuery& q)
{
    TFilaSeguimiento f;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        const QString c = r.fieldName(i).toLower();
        f.insert(c, ValorLeidoSeguim(c, q.value(i)));
    }
    return f;
}

// A long run keeps the windows alive; on a worker thread there are none to serve.
void AtenderVentanasSeguim()
{
    // processEvents runs whatever handlers are pending, in the middle of a run, so it is called
    // only from the thread that owns the application object.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents();
}

}  // namespace

TFiltroSQL& TFiltroSQL::y(const QString& clausula, const QVariantList& v)
{
    // Each clause gets its own parentheses, so an "or" inside it cannot swallow its neighbours:
    // adding "a = ?" and then "b = ? or c = ?" gives "(a = ?) and (b = ? or c = ?)". Placeholders
    // are positional, so text and values must grow in the same order.
    texto += (texto.trimmed().isEmpty() ? QString() : QStringLiteral(" and ")) + QLatin1Char('(') + clausula + QLatin1Char(')');
    valores += v;
    return *this;
}

struct TSeguimientoContratos::Impl {
    // Both tables are filled once by the constructor. Lookups use value(), so an unknown code
    // gives an empty name, zero costs and false flags instead of an error.
    QHash<int, ClienteSeguim> clientes;
    QHash<int, OperarioSeguim> operarios;

    // State of the visit being walked.
    int operarioActual = 0;
    int clienteActual = 0;
    double estancia = 0;      // days
    double traslado = 0;      // days
    // Time of the last entry reading at the current client, used to date the services of the
    // visit. It is invalid after a change of client until an entry is read.
    QDateTime entrada;
    // Counts the service readings at the contract's client, including those that match no line, so
    // that the default service is assumed only when nothing was read.
    int lecturasServicio = 0;
    QList<TServicio> lista;

    // The contract being walked.
    int contrato = 0;
    int clienteContrato = 0;
    QString codext;
    QDate inicio, fin;
    QList<LineaSeguim> lineas;

    // Holiday names by (owner, day): client first, then guard.
    QHash<QPair<int, QDate>, QString> festivosCliente, festivosOperario;
};

// Sets the default handlers, loads both lookup tables and creates the work table. Database errors
// are not caught here, so they reach whoever builds the object.
TSeguimientoContratos::TSeguimientoContratos(QSqlDatabase bd, QSqlDatabase trabajo)
    : d_(new Impl), bd_(bd), trabajo_(trabajo)
{
    alerta = [](const QString& t) { AlertaProgramacion(t); };
    // Default source of readings. It captures this, so the function must not be used after the
    // object is gone. The order by worker and time is essential, because SeguimientoContrato
    // detects the end of a visit by comparing each reading with the one before.
    lecturas = [this](const QDateTime& desde, const QDateTime& hasta) {
        QList<TLecturaSeguimiento> r;
        QSqlQuery q = Ejecutar(bd_,
                               QStringLiteral("select worker, datetime, turn, cut, rtype, client, service, interval\n"
                                              "from regs4pc(?, ?, 0, 960)\norder by worker, datetime"),
                               {desde, hasta});
        while (Siguiente(q)) {
            TLecturaSeguimiento l;
            l.worker = q.value(0).toInt();
            l.datetime = q.value(1).toDateTime();
            l.turn = q.value(2).toInt();
            l.cut = q.value(3).toInt();
            const QString t = q.value(4).toString().trimmed();
            // Only the first letter counts, in upper case; an empty type becomes a null QChar,
            // which the walk takes neither as an entry nor as an exit.
            l.rtype = t.isEmpty() ? QChar() : t.at(0).toUpper();
            l.client = q.value(5).toInt();
            l.service = q.value(6).toInt();
            l.interval = q.value(7).toDouble();
            r.append(l);
        }
        return r;
    };
    // The left join keeps clients without a zone. Columns are read by position below, so the
    // select list and the indexes must change together.
    QSqlQuery c = Ejecutar(bd_, QStringLiteral("select c.code, c.name, c.altcode, c.disabled, c.journeypres, c.nopres,\n"
                                               "c.zone, z.name as zonename, c.state\nfrom clients c\n"
                                               "left join zones z on c.zone = z.code"));
    while (Siguiente(c)) {
        ClienteSeguim x;
        x.nombre = TextoBD(c.value(1));
        x.altcode = TextoBD(c.value(2));
        x.journeypres = BooleanoBD(c.value(4));
        x.nopres = BooleanoBD(c.value(5));
        x.zona = c.value(6).toInt();
        x.nombrezona = TextoBD(c.value(7));
        x.provincia = TextoBD(c.value(8));
        d_->clientes.insert(c.value(0).toInt(), x);
    }
    QSqlQuery o = Ejecutar(bd_, QStringLiteral("select code, name, altcode, disabled, whcost, jhcost,\n"
                                               "defservice, journeypres\nfrom workers"));
    while (Siguiente(o)) {
        OperarioSeguim x;
        x.nombre = TextoBD(o.value(1));
        x.whcost = o.value(4).toDouble();
        x.jhcost = o.value(5).toDouble();
        x.defservice = o.value(6).toInt();
        d_->operarios.insert(o.value(0).toInt(), x);
    }
    // Everything that follows is stored in this table, so without it the object is not built.
    if (!CrearTablaSeguimContratos(trabajo_))
        throw ErrorBaseDatos(QStringLiteral("No se pudo crear la tabla ") + kTablaSeguim);
}

TSeguimientoContratos::~TSeguimientoContratos() { delete d_; }

namespace {

// The row check before every post: the differences of a row whose guard is
// known (a forecast row has none).
void ComprobarFilaSeguim(TFilaSeguimiento& f)
{
    // A missed visit carries operarioreal 0, which is not null, so it gets its differences as
    // well; only a row without the value is skipped.
    const QVariant op = f.value(QStringLiteral("operarioreal"));
    if (op.isNull() || !op.isValid())
        return;
    // dif is the visit's number within its period less the visits promised: the first of three
    // gives 1 - 3 = -2 and the third gives 0. Each post works it out again, so it follows contador
    // when CompletarPeriodos changes that.
    f.insert(QStringLiteral("dif"), f.value(QStringLiteral("contador")).toInt() - f.value(QStringLiteral("veces")).toInt());
    f.insert(QStringLiteral("diferencia"),
             f.value(QStringLiteral("presencia")).toDouble() - f.value(QStringLiteral("horas")).toDouble());
}

void InsertarFilaSeguim(QSqlDatabase db, TFilaSeguimiento f)
{
    // f is a copy, so the differences added by the check do not reach the caller's row.
    ComprobarFilaSeguim(f);
    QStringList cols, marcas;
    QVariantList valores;
    for (auto it = f.cbegin(); it != f.cend(); ++it) {
        // indice is left for the table to assign; later it is the key by which the row is updated.
        // Fields missing from the map are not named in the statement at all.
        if (it.key() == QLatin1String("indice"))
            continue;
        cols << it.key();
        marcas << QStringLiteral("?");
        valores << ValorGuardadoSeguim(it.key(), it.value());
    }
    EjecutarConSQL(db, QStringLiteral("insert into tmp_seguim_contratos (") + cols.join(QStringLiteral(", "))
                           + QStringLiteral(") values (") + marcas.join(QStringLiteral(", ")) + QStringLiteral(")"),
                   valores);
}

// Writes back all the fields of a row that was read before. The row must carry its indice: with a
// null one the condition matches nothing and the update changes no row.
void ActualizarFilaSeguim(QSqlDatabase db, TFilaSeguimiento f)
{
    ComprobarFilaSeguim(f);
    QStringList sets;
    QVariantList valores;
    for (auto it = f.cbegin(); it != f.cend(); ++it) {
        if (it.key() == QLatin1String("indice"))
            continue;
        sets << it.key() + QStringLiteral(" = ?");
        valores << ValorGuardadoSeguim(it.key(), it.value());
    }
    // Bound last because its placeholder stands after those of the set list.
    valores << f.value(QStringLiteral("indice"));
    EjecutarConSQL(db, QStringLiteral("update tmp_seguim_contratos set ") + sets.join(QStringLiteral(", "))
                           + QStringLiteral(" where indice = ?"),
                   valores);
}

}  // namespace

// Walks the chosen contracts one by one and then completes their periods. A failure in one
// contract is reported and the others go on. A cancelled run keeps the rows written so far but
// skips CompletarPeriodos, so they have neither counters nor totals.
TSeguimientoContratos::Fin TSeguimientoContratos::SeguimientoContratos(const TFiltroSQL& filtro_c,
                                                                       const TFiltroSQL& filtro_s, int)
{
    // Kept because CompletarPeriodos and MostrarResultado select contracts and lines again and
    // must get the same ones.
    filtroC_ = filtro_c;
    filtroS_ = filtro_s;
    // Stands in for an empty filter so that the text after "where" is never blank.
    const QString donde = filtro_c.vacio() ? QStringLiteral("code > 0") : filtro_c.texto;
    const int cuantos = ValorUnico(bd_, QStringLiteral("select count(*), min(dini), max(dend)\nfrom contracts\nwhere ") + donde,
                                   filtro_c.valores)
                            .toInt();
    if (cuantos == 0)
        return Fin::SinContratos;
    struct C {
        int code, client;
        QDate dini, dend;
        QString extcode;
    };
    // The contracts are copied to a list and the query ends with its block, so it is not left open
    // on bd_ while SeguimientoContrato runs its own queries there.
    QList<C> lista;
    {
        QSqlQuery q = Ejecutar(bd_, QStringLiteral("select code, client, dini, dend, extcode\nfrom contracts\nwhere ") + donde
                                        + QStringLiteral("\norder by code"),
                               filtro_c.valores);
        while (Siguiente(q))
            lista.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDate(), q.value(3).toDate(), TextoBD(q.value(4))});
    }
    if (lista.isEmpty()) {
        if (aviso)
            aviso(QStringLiteral("No hay ningún registro que cumpla el filtro establecido."), 1);
        return Fin::SinContratos;
    }
    int hechos = 0;
    for (const C& c : lista) {
        if (cancelar && cancelar())
            return Fin::Cancelado;
        try {
            SeguimientoContrato(filtro_s, c.code, c.client, c.extcode, c.dini, c.dend);
        } catch (const ErrorBaseDatos& e) {
            if (alerta)
                alerta(QStringLiteral("Error en SeguimientoContrato(%1):\r").arg(c.code) + e.texto());
        } catch (const std::exception& e) {
            if (alerta)
                alerta(QStringLiteral("Error en SeguimientoContrato(%1):\r").arg(c.code) + QString::fromLocal8Bit(e.what()));
        }
        // A failed contract counts as done too, so the progress still reaches the total.
        ++hechos;
        if (progreso)
            progreso(hechos, int(lista.size()));
    }
    // The check inside the loop comes before each contract, so a cancellation made during the last
    // one is seen only here.
    if (cancelar && cancelar())
        return Fin::Cancelado;
    CompletarPeriodos();
    return Fin::Completo;
}

// Rebuilds visits from the sequence of readings. Entries and exits add up travel and stay, service
// readings add matched lines to the visit, and a change of worker or client or a cut closes it and
// writes its rows. The lambdas below share this state through s.
void TSeguimientoContratos::SeguimientoContrato(const TFiltroSQL& filtro_s, int contrato, int clientecontrato,
                                                const QString& codext, const QDate& inicio, const QDate& fin)
{
    Impl& s = *d_;
    s.contrato = contrato;
    s.clienteContrato = clientecontrato;
    s.codext = codext;
    s.inicio = inicio;
    s.fin = fin;
    s.lineas.clear();
    {
        QVariantList v{contrato};
        QString sql = QStringLiteral("select service, worker, duration, times, pernum, period, servicename, price, pricemode\n"
                                     "from contrdet\nwhere contract = ?");
        if (!filtro_s.vacio()) {
            // The parentheses keep an "or" in the filter from undoing the condition on the
            // contract. The filter's values follow the contract code, in the order of the
            // placeholders.
            sql += QStringLiteral("\nand (") + filtro_s.texto + QLatin1Char(')');
            v += filtro_s.valores;
        }
        QSqlQuery q = Ejecutar(bd_, sql, v);
        while (Siguiente(q)) {
            LineaSeguim l;
            l.servicio = q.value(0).toInt();
            l.operario = q.value(1).toInt();
            l.horas = q.value(2).toDouble();
            l.veces = q.value(3).toInt();
            l.cada = q.value(4).toInt();
            l.periodicidad = q.value(5).toInt();
            l.nombreservicio = TextoBD(q.value(6));
            l.precio = q.value(7).toDouble();
            l.ppv = q.value(8).toInt() == 1;
            s.lineas.append(l);
        }
    }
    if (s.lineas.isEmpty()) {
        if (aviso)
            aviso(QStringLiteral("El contrato %1 no contiene servicios.").arg(contrato), 1);
        return;
    }
    if (!inicio.isValid() || !fin.isValid())
        return;
    // The last day is taken up to 23:59:59; with midnight as the limit its visits would be lost.
    const QList<TLecturaSeguimiento> ls = lecturas(QDateTime(inicio, QTime(0, 0)), QDateTime(fin, QTime(23, 59, 59)));
    if (ls.isEmpty())
        return;

    // The previous contract may have left travel time behind or have ended in an exception halfway
    // through a visit, so nothing is carried over.
    s.operarioActual = 0;
    s.clienteActual = 0;
    s.estancia = s.traslado = 0;
    s.entrada = QDateTime();
    s.lecturasServicio = 0;
    s.lista.clear();

    // Looks for the best line in three passes: the one for this worker, an unassigned one, then
    // any with the service. If service 5 has lines for worker 12 and for 0, worker 12 gets the
    // first and worker 7 the second; with only the line for 12, worker 7 gets that one. The
    // pointer is into s.lineas, which must not change while it is in use.
    auto buscarLinea = [&s](int servicio, int operario) -> const LineaSeguim* {
        for (const LineaSeguim& l : s.lineas)
            if (l.servicio == servicio && l.operario == operario)
                return &l;
        for (const LineaSeguim& l : s.lineas)
            if (l.servicio == servicio && l.operario == 0)
                return &l;
        for (const LineaSeguim& l : s.lineas)
            if (l.servicio == servicio)
                return &l;
        return nullptr;
    };
    // Adds a matched line to the open visit. With a known entry all its services share that time,
    // and so fall in the same day; otherwise the given time is used.
    auto anadir = [&s](const LineaSeguim& l, const QDateTime& cuando) {
        TServicio t;
        t.servicio = l.servicio;
        t.nombreservicio = l.nombreservicio;
        t.fechahora = s.entrada.isValid() ? s.entrada : cuando;
        t.operario = l.operario;
        t.horas = l.horas;
        t.veces = l.veces;
        t.cada = l.cada;
        t.periodicidad = l.periodicidad;
        t.precio = l.precio;
        t.ppv = l.ppv;
        t.operarioreal = s.operarioActual;
        t.nombreoperario = s.operarios.value(s.operarioActual).nombre;
        s.lista.append(t);
    };
    QDateTime ultimaLectura;
    // Writes one row per service and shares stay and travel equally among them: a stay of 0.125
    // days with two services gives 0.125 * 24 / 2 = 1.5 hours each. It divides by the size of the
    // list, so the caller must make sure that it is not empty.
    auto insertarServicios = [&]() {
        const int n = int(s.lista.size());
        const double horas = s.estancia * 24.0 / n;
        const double horasTraslado = s.traslado * 24.0 / n;
        const OperarioSeguim op = s.operarios.value(s.operarioActual);
        // Lines are added only at the contract's client, and the list is emptied before
        // clienteActual changes, so this is the contract's client whenever there are rows to
        // write.
        const ClienteSeguim cli = s.clientes.value(s.clienteActual);
        for (const TServicio& t : s.lista) {
            TFilaSeguimiento f;
            f.insert(QStringLiteral("contrato"), s.contrato);
            f.insert(QStringLiteral("servicio"), t.servicio);
            f.insert(QStringLiteral("operario"), t.operario);
            f.insert(QStringLiteral("nombreservicio"), t.nombreservicio);
            f.insert(QStringLiteral("horas"), t.horas);
            f.insert(QStringLiteral("veces"), t.veces);
            f.insert(QStringLiteral("cada"), t.cada);
            f.insert(QStringLiteral("periodicidad"), t.periodicidad);
            f.insert(QStringLiteral("fechahora"), t.fechahora);
            // The period comes from the day of the visit, and CompletarPeriodos later picks up the
            // row by this index.
            const TPeriodoContrato p = CalcularPeriodoActual(t.periodicidad, t.cada, s.inicio, s.fin, t.fechahora.date());
            f.insert(QStringLiteral("periodo"), p.indice);
            f.insert(QStringLiteral("iniper"), p.InicioPeriodo);
            f.insert(QStringLiteral("finper"), p.FinPeriodo);
            f.insert(QStringLiteral("precio"), t.precio);
            f.insert(QStringLiteral("ppv"), t.ppv);
            // Per visit the price counts whole, however short the stay; otherwise it is multiplied
            // by the hours of presence, so 1.5 hours at 20 give 30.
            f.insert(QStringLiteral("importe"), t.ppv ? t.precio : horas * t.precio);
            f.insert(QStringLiteral("operarioreal"), t.operarioreal);
            f.insert(QStringLiteral("cpo"), op.whcost);
            f.insert(QStringLiteral("cto"), op.jhcost);
            f.insert(QStringLiteral("nombreoperario"), t.nombreoperario);
            f.insert(QStringLiteral("presencia"), horas);
            f.insert(QStringLiteral("traslado"), horasTraslado);
            f.insert(QStringLiteral("costepres"), horas * op.whcost);
            f.insert(QStringLiteral("costetras"), horasTraslado * op.jhcost);
            // Provisional: the number within the period is known only once all visits are in the
            // table, and CompletarPeriodos sets it.
            f.insert(QStringLiteral("contador"), 0);
            f.insert(QStringLiteral("cliente"), s.clienteContrato);
            f.insert(QStringLiteral("codigo"), s.codext);
            f.insert(QStringLiteral("nombrecliente"), cli.nombre);
            f.insert(QStringLiteral("zona"), cli.zona);
            f.insert(QStringLiteral("codigocliente"), cli.altcode);
            f.insert(QStringLiteral("nombrezona"), cli.nombrezona);
            f.insert(QStringLiteral("provincia"), cli.provincia);
            // Caught per row, so one that cannot be stored does not stop the other services of the
            // visit.
            try {
                InsertarFilaSeguim(trabajo_, f);
            } catch (const ErrorBaseDatos& e) {
                if (alerta)
                    alerta(QStringLiteral("Error en InsertarServicios:\r") + e.texto());
            }
        }
    };
    // A visit without a stay (a client without presence) writes nothing.
    auto escribirVisita = [&]() {
        if (s.estancia <= 0)
            return;
        // With no service read at the contract's client, the worker's default service is assumed,
        // provided the contract has a line for it. A reading that matched no line also counts as
        // read and rules this out.
        if (s.clienteActual == s.clienteContrato && s.lecturasServicio == 0) {
            const int def = s.operarios.value(s.operarioActual).defservice;
            if (def >= 1)
                if (const LineaSeguim* l = buscarLinea(def, s.operarioActual))
                    anadir(*l, ultimaLectura);
        }
        if (!s.lista.isEmpty())
            insertarServicios();
    };
    // Closes the visit without turning travel into presence; the travel still goes to the rows as
    // such and is then forgotten.
    auto cerrarSinTraslado = [&]() {
        escribirVisita();
        s.lista.clear();
        s.estancia = 0;
        s.traslado = 0;
        s.lecturasServicio = 0;
    };
    auto cerrarConTraslado = [&]() {
        // The trip is moved into the stay and zeroed, so it is not charged again as travel. For
        // such a client travel alone makes the stay positive, and the visit is written. For other
        // clients travel stays in s.traslado after the close.
        if (s.clienteActual > 0 && s.traslado > 0 && s.clientes.value(s.clienteActual).journeypres) {
            s.estancia += s.traslado;
            s.traslado = 0;
        }
        escribirVisita();
        s.lista.clear();
        s.estancia = 0;
        s.lecturasServicio = 0;
    };

    int n = 0;
    for (const TLecturaSeguimiento& r : ls) {
        ultimaLectura = r.datetime;
        // Readings are sorted by worker, so a new code means that the previous worker's visit has
        // ended.
        if (r.worker != s.operarioActual) {
            cerrarSinTraslado();
            s.operarioActual = r.worker;
        }
        // The second call finds an empty list and no stay, so it writes nothing; it is there to
        // clear travel that the first one leaves in place. A negative cut closes the visit without
        // adding the trip to it.
        if (r.cut > 0) {
            cerrarConTraslado();
            cerrarSinTraslado();
        } else if (r.cut < 0) {
            cerrarSinTraslado();
        }
        // A reading without a service is an entry or an exit; the others name a service done
        // during the visit.
        if (r.service < 1) {
            // The old client's visit must be closed before clienteActual changes, because closing
            // reads that client's flags and name. The entry time is dropped so that it does not
            // date services at the new client.
            if (r.client != s.clienteActual) {
                cerrarConTraslado();
                s.clienteActual = r.client;
                s.entrada = QDateTime();
            }
            if (r.rtype == QLatin1Char('O')) {
                // Consecutive stays at one client are one visit: their hours add up.
                if (!s.clientes.value(s.clienteActual).nopres)
                    s.estancia += r.interval;
            } else if (r.rtype == QLatin1Char('I')) {
                // The interval of an entry is taken as travel and replaces the earlier value,
                // whereas the intervals of exits add up.
                s.traslado = r.interval;
                s.entrada = r.datetime;
            }
        } else if (s.clienteActual == s.clienteContrato) {
            // Services read at other clients are passed over; they belong to no line of this
            // contract.
            ++s.lecturasServicio;
            if (const LineaSeguim* l = buscarLinea(r.service, s.operarioActual))
                anadir(*l, r.datetime);
        }
        if (++n % 500 == 0)
            AtenderVentanasSeguim();
    }
    // The last visit has no later reading to close it, so it is closed here.
    cerrarConTraslado();
}

namespace {

struct ContratoSeguim {
    int code = 0, client = 0, zone = 0;
    QDate dini, dend;
    QString extcode, clientname;
};

// A contract line with what the forecast needs besides the walk's data. dias is a set of weekday
// bits, tested below with kDiaSabado and kDiaDomingo.
struct LineaCompleta {
    int servicio = 0, operario = 0, veces = 0, cada = 0, periodicidad = 0, dias = 0, pricemode = 0;
    double duracion = 0, precio = 0;
    QString nombreservicio, comments;
    QString nombreoperario;
};

}  // namespace

// Goes through the periods of each contract line in order, numbers the visits made, stores running
// totals and adds a row for each promised visit that is absent. It must run once over a freshly
// filled table, since it takes every row found for a line as a visit made and would count its own
// additions the next time.
void TSeguimientoContratos::CompletarPeriodos()
{
    Impl& s = *d_;
    const QString donde = filtroC_.vacio() ? QStringLiteral("code > 0") : filtroC_.texto;
    QList<ContratoSeguim> contratos;
    {
        QSqlQuery q = Ejecutar(bd_, QStringLiteral("select code, dini, dend, extcode, client, clientname, zone\n"
                                                   "from contracts\nwhere ") + donde + QStringLiteral("\norder by clientname, dini"),
                               filtroC_.valores);
        while (Siguiente(q)) {
            ContratoSeguim c;
            c.code = q.value(0).toInt();
            c.dini = q.value(1).toDate();
            c.dend = q.value(2).toDate();
            c.extcode = TextoBD(q.value(3));
            c.client = q.value(4).toInt();
            c.clientname = TextoBD(q.value(5));
            c.zone = q.value(6).toInt();
            contratos.append(c);
        }
    }
    auto festivo = [&](int cliente, int operario, const QDate& dia) -> QString {
        // A forecast day's holiday: the client's calendar first, then the guard's.
        auto buscar = [&](QHash<QPair<int, QDate>, QString>& cache, const char* proc, int quien) -> QString {
            // An unassigned line has worker 0 and so no calendar to ask.
            if (quien <= 0)
                return {};
            const auto clave = qMakePair(quien, dia);
            auto it = cache.constFind(clave);
            if (it != cache.constEnd())
                return *it;
            QString nombre;
            try {
                nombre = TextoBD(ValorUnico(bd_, QStringLiteral("select first 1 name from ") + QLatin1String(proc)
                                                     + QStringLiteral("(?, ?, ?)"),
                                            {quien, dia, dia}));
            } catch (const ErrorBaseDatos& e) {
                if (alerta)
                    alerta(QStringLiteral("Error en CompletarPeriodos:\r") + e.texto());
            }
            // Empty names are stored too, so an ordinary day or a failed query is asked only once
            // per owner.
            cache.insert(clave, nombre);
            return nombre;
        };
        QString n = buscar(s.festivosCliente, "clical", cliente);
        // The worker's calendar is asked only when the client has no holiday that day.
        if (n.isEmpty())
            n = buscar(s.festivosOperario, "opcal", operario);
        return n;
    };

    for (const ContratoSeguim& c : contratos) {
        QList<LineaCompleta> lineas;
        {
            QVariantList v{c.code};
            QString sql = QStringLiteral("select service, worker, servicename, days, duration, times, pernum, period, price, "
                                         "pricemode, comments\nfrom contrdet\nwhere contract = ?");
            if (!filtroS_.vacio()) {
                sql += QStringLiteral("\nand (") + filtroS_.texto + QLatin1Char(')');
                v += filtroS_.valores;
            }
            QSqlQuery q = Ejecutar(bd_, sql, v);
            while (Siguiente(q)) {
                LineaCompleta l;
                l.servicio = q.value(0).toInt();
                l.operario = q.value(1).toInt();
                l.nombreservicio = TextoBD(q.value(2));
                l.dias = q.value(3).toInt();
                l.duracion = q.value(4).toDouble();
                l.veces = q.value(5).toInt();
                l.cada = q.value(6).toInt();
                l.periodicidad = q.value(7).toInt();
                l.precio = q.value(8).toDouble();
                l.pricemode = q.value(9).toInt();
                l.comments = TextoBD(q.value(10));
                l.nombreoperario = s.operarios.value(l.operario).nombre;
                lineas.append(l);
            }
        }
        const ClienteSeguim cli = s.clientes.value(c.client);
        for (const LineaCompleta& l : lineas) {
            // Without both dates there are no periods to go through, so the contract's lines get
            // no totals and no forecast.
            if (!c.dini.isValid() || !c.dend.isValid())
                continue;
            // These run over the whole line and are not reset per period, so each row shows the
            // state from the start of the contract. The first three are what was promised, the
            // rest what was done.
            double visitasTeo = 0, horasTeo = 0, importeTeo = 0;
            double realizadas = 0, presencia = 0, traslado = 0, costePres = 0, costeTras = 0, importe = 0;
            const int n = ContarPeriodos(l.periodicidad, l.cada, c.dini, c.dend);
            QList<TFilaSeguimiento> hechas;
            {
                // Matches the worker of the line, not the one who came, so visits made by a
                // substitute count too. The order by period is required, because h below only
                // moves forward.
                QSqlQuery q = EjecutarConSQL(trabajo_,
                                             QStringLiteral("select * from tmp_seguim_contratos\nwhere contrato = ? and servicio = ? "
                                                            "and operario = ?\norder by periodo, fechahora"),
                                             {c.code, l.servicio, l.operario});
                while (Siguiente(q))
                    hechas.append(FilaDeConsultaSeguim(q));
            }
            QDate cursor = c.dini;
            int h = 0;
            // One transaction per line: its updates and inserts in the work table are kept
            // together by confirmar at the end.
            Transaccion t(trabajo_);
            for (int k = 1; k <= n; ++k) {
                visitasTeo += l.veces;
                horasTeo += l.veces * l.duracion;
                // Worked out from the accumulated figures. With 2 visits of 1.5 hours per period
                // at 10, the third period gives 6 visits and 9 hours, so 60 per visit or 90 per
                // hour.
                importeTeo = l.pricemode == 1 ? l.precio * visitasTeo : l.precio * horasTeo;
                TPeriodoContrato p;
                // Moves the cursor from period to period until it reaches number k. It normally
                // takes one pass, since each k leaves the cursor on the day after its period; the
                // cap keeps the loop finite whatever the dates are.
                for (int vueltas = 0; vueltas < 100000; ++vueltas) {
                    p = CalcularPeriodoActual(l.periodicidad, l.cada, c.dini, c.dend, cursor);
                    if (!p.FinPeriodo.isValid() || p.indice == 0)
                        break;
                    cursor = p.FinPeriodo.addDays(1);
                    if (p.indice >= k)
                        break;
                }
                // Captures by reference, so a row gets the totals as they stand at the call. For a
                // visit made they include that visit, while the promised figures already cover the
                // whole period.
                auto totales = [&](TFilaSeguimiento& f) {
                    f.insert(QStringLiteral("acum_visitas"), visitasTeo);
                    f.insert(QStringLiteral("acum_horas"), horasTeo);
                    f.insert(QStringLiteral("acum_importe_teo"), importeTeo);
                    f.insert(QStringLiteral("acum_presencias"), realizadas);
                    f.insert(QStringLiteral("acum_presencia"), presencia);
                    f.insert(QStringLiteral("acum_traslado"), traslado);
                    f.insert(QStringLiteral("acum_importe"), importe);
                    f.insert(QStringLiteral("acum_coste_presencia"), costePres);
                    f.insert(QStringLiteral("acum_coste_traslado"), costeTras);
                    f.insert(QStringLiteral("acum_coste_total"), costePres + costeTras);
                };
                int cuenta = 0;
                // Takes the rows of period k and steps over those with a lower index; h is never
                // reset, so no row is counted twice.
                while (h < hechas.size() && hechas.at(h).value(QStringLiteral("periodo")).toInt() <= k) {
                    TFilaSeguimiento f = hechas.at(h++);
                    if (f.value(QStringLiteral("periodo")).toInt() < k)
                        continue;   // outside the contract's periods: left as written
                    ++cuenta;
                    f.insert(QStringLiteral("contador"), cuenta);
                    realizadas += 1;
                    presencia += f.value(QStringLiteral("presencia")).toDouble();
                    traslado += f.value(QStringLiteral("traslado")).toDouble();
                    costePres += f.value(QStringLiteral("costepres")).toDouble();
                    costeTras += f.value(QStringLiteral("costetras")).toDouble();
                    importe += f.value(QStringLiteral("importe")).toDouble();
                    totales(f);
                    try {
                        ActualizarFilaSeguim(trabajo_, f);
                    } catch (const ErrorBaseDatos& e) {
                        if (aviso)
                            aviso(e.texto(), 3);
                    }
                }
                // One row per visit still owed: 3 promised and 1 made give two rows. With as many
                // made as promised, or more, the loop does not run.
                for (int m = 1; m <= l.veces - cuenta; ++m) {
                    TFilaSeguimiento f;
                    f.insert(QStringLiteral("contrato"), c.code);
                    f.insert(QStringLiteral("servicio"), l.servicio);
                    f.insert(QStringLiteral("operario"), l.operario);
                    f.insert(QStringLiteral("periodo"), k);
                    f.insert(QStringLiteral("periodicidad"), l.periodicidad);
                    f.insert(QStringLiteral("iniper"), p.InicioPeriodo);
                    f.insert(QStringLiteral("finper"), p.FinPeriodo);
                    f.insert(QStringLiteral("horas"), l.duracion);
                    f.insert(QStringLiteral("veces"), l.veces);
                    f.insert(QStringLiteral("cada"), l.cada);
                    f.insert(QStringLiteral("cliente"), c.client);
                    f.insert(QStringLiteral("codigo"), c.extcode);
                    f.insert(QStringLiteral("zona"), c.zone);
                    f.insert(QStringLiteral("nombreservicio"), l.nombreservicio);
                    f.insert(QStringLiteral("nombrecliente"), cli.nombre);
                    f.insert(QStringLiteral("nombrezona"), cli.nombrezona);
                    f.insert(QStringLiteral("provincia"), cli.provincia);
                    f.insert(QStringLiteral("codigocliente"), cli.altcode);
                    f.insert(QStringLiteral("precio"), l.precio);
                    f.insert(QStringLiteral("ppv"), l.pricemode == 1);
                    // The number of visits made, the same in all the absent rows of the period, so
                    // that MostrarResultado can compare the highest contador with veces.
                    f.insert(QStringLiteral("contador"), cuenta);
                    f.insert(QStringLiteral("presencia"), 0.0);
                    f.insert(QStringLiteral("dias"), l.dias);
                    bool guardar = true;
                    // A period that ends today already counts as over, and its absent visits are
                    // written as not done. The 0 in operarioreal is not null, so
                    // ComprobarFilaSeguim fills in the differences of these rows.
                    if (hoy >= p.FinPeriodo) {
                        f.insert(QStringLiteral("operarioreal"), 0);
                        f.insert(QStringLiteral("nombreoperario"), QStringLiteral("No realizado"));
                    } else {
                        f.insert(QStringLiteral("nombreoperario"), l.nombreoperario);
                        QDate prev;
                        // The place of this visit among all those of the period: with 1 made, the
                        // first absent one is number 2.
                        const int kv = cuenta + m;
                        switch (l.periodicidad) {
                        case perSemanas:
                            prev = DiaPrevistoSemanal(kv, l.dias, p.InicioPeriodo, p.FinPeriodo, hoy);
                            break;
                        case perMeses:
                            prev = DiaPrevistoMensual(kv, l.dias, l.veces, p.InicioPeriodo, p.FinPeriodo, hoy);
                            break;
                        case perAnos:
                            prev = DiaPrevistoAnual(kv, l.dias, l.veces, p.InicioPeriodo, p.FinPeriodo, hoy);
                            break;
                        default:
                            // Outside weeks, months and years the absent visits are put on
                            // consecutive days from the start of the period, the first on the
                            // start itself.
                            prev = p.InicioPeriodo.addDays(m - 1);
                            break;
                        }
                        if (l.periodicidad >= perSemanas) {
                            // Brings the stored end back to a day the line can be served. A period
                            // ending on Sunday 2024-06-30 with neither weekend day marked ends on
                            // Friday 2024-06-28. Sunday must be tested first, as its step can land
                            // on Saturday. p itself is not changed.
                            QDate fp = p.FinPeriodo;
                            if (fp.dayOfWeek() == 7 && !(l.dias & kDiaDomingo))
                                fp = fp.addDays(-1);
                            if (fp.dayOfWeek() == 6 && !(l.dias & kDiaSabado))
                                fp = fp.addDays(-1);
                            f.insert(QStringLiteral("finper"), fp);
                        }
                        f.insert(QStringLiteral("diaprev"), prev);
                        const QString fest = prev.isValid() ? festivo(c.client, l.operario, prev) : QString();
                        if (!fest.isEmpty())
                            f.insert(QStringLiteral("comentarioprev"), fest);
                        // A planned visit without a day, or with one already past, is not stored.
                        guardar = prev.isValid() && prev >= hoy;
                    }
                    // Periods that have not begun get no totals, so their columns stay unset.
                    if (hoy >= p.InicioPeriodo)
                        totales(f);
                    if (guardar) {
                        try {
                            InsertarFilaSeguim(trabajo_, f);
                        } catch (const ErrorBaseDatos&) {
                            // A row that cannot be posted is dropped; the others stand.
                        }
                    }
                }
            }
            t.confirmar();
            // Served after the commit, so handlers that run now do not meet a half-written line.
            AtenderVentanasSeguim();
        }
        AtenderVentanasSeguim();
    }
}

// donde is plain SQL whose placeholders are filled from valores in order. Within a period
// "fechahora is null" sorts visits with a time before those without, and indice settles ties.
QList<TFilaSeguimiento> TSeguimientoContratos::Filas(const QString& donde, const QVariantList& valores) const
{
    QList<TFilaSeguimiento> r;
    QSqlQuery q = EjecutarConSQL(trabajo_,
                                 QStringLiteral("select * from tmp_seguim_contratos")
                                     + (donde.isEmpty() ? QString() : QStringLiteral(" where ") + donde)
                                     + QStringLiteral(" order by contrato, servicio, operario, periodo, fechahora is null, "
                                                      "fechahora, indice"),
                                 valores);
    while (Siguiente(q))
        r.append(FilaDeConsultaSeguim(q));
    return r;
}

// Builds the tree of contracts, lines, periods and visits from both databases, using the filters
// of the last run. It changes no table, so it can be called again after vista changes. Errors of
// the work table are thrown to the caller.
TResultadoSeguimiento TSeguimientoContratos::MostrarResultado() const
{
    TResultadoSeguimiento r;
    const QString donde = filtroC_.vacio() ? QStringLiteral("code > 0") : filtroC_.texto;
    QSqlQuery qc = Ejecutar(bd_, QStringLiteral("select code, dini, dend, extcode, client, clientname, zone\n"
                                                "from contracts\nwhere ") + donde + QStringLiteral("\norder by clientname, dini"),
                            filtroC_.valores);
    const QVariant hoyV = ValorFechaTrabajo(hoy);
    while (Siguiente(qc)) {
        TResultadoSeguimiento::Contrato c;
        // Must list the same names in the same order as the select above, because values are
        // paired with them by position.
        const QStringList nombres{QStringLiteral("code"), QStringLiteral("dini"), QStringLiteral("dend"), QStringLiteral("extcode"),
                                  QStringLiteral("client"), QStringLiteral("clientname"), QStringLiteral("zone")};
        for (int i = 0; i < nombres.size(); ++i)
            c.datos.insert(nombres.at(i), qc.value(i));
        const ClienteSeguim cli = d_->clientes.value(qc.value(4).toInt());
        c.datos.insert(QStringLiteral("zonename"), cli.nombrezona);
        c.datos.insert(QStringLiteral("altcode"), cli.altcode);
        // The name kept in the contract has priority; the client's own is used only when that is
        // empty.
        if (c.datos.value(QStringLiteral("clientname")).toString().isEmpty())
            c.datos.insert(QStringLiteral("clientname"), cli.nombre);
        const int code = qc.value(0).toInt();

        QVariantList v{code};
        QString sql = QStringLiteral("select contract, service, servicename, worker, days, duration, times, pernum, period, "
                                     "price, pricemode, comments\nfrom contrdet\nwhere contract = ?");
        if (!filtroS_.vacio()) {
            sql += QStringLiteral("\nand (") + filtroS_.texto + QLatin1Char(')');
            v += filtroS_.valores;
        }
        sql += QStringLiteral("\norder by servicename");
        QSqlQuery ql = Ejecutar(bd_, sql, v);
        while (Siguiente(ql)) {
            TResultadoSeguimiento::Linea l;
            const QSqlRecord rec = ql.record();
            for (int i = 0; i < rec.count(); ++i)
                l.datos.insert(rec.fieldName(i).toLower(), ql.value(i));
            const int servicio = ql.value(1).toInt();
            const int operario = ql.value(3).toInt();
            l.datos.insert(QStringLiteral("workername"), d_->operarios.value(operario).nombre);
            l.datos.insert(QStringLiteral("nombreperiodo"), NombrePeriodo(ql.value(8).toInt()));
            // The first three values of each work table query below; further ones are added after
            // them, in the order of their placeholders.
            const QVariantList clave{code, servicio, operario};

            // Periods begun by today; "only made" keeps those with a visit,
            // "only missing" those whose visits made stay below the promise
            // (the lowest `dif` would also keep a complete period, through
            // its first visit, and lose today's, whose forecast rows have none).
            QString fp = QStringLiteral("iniper <= ?");
            // If both options are set, the one for visits made wins, here and in the filter of
            // visits below.
            if (vista.soloRealizadas)
                fp += QStringLiteral(" and contador > 0");
            else if (vista.soloNoRealizadas)
                fp += QStringLiteral(" and coalesce(contador, 0) < veces");
            // Grouping is done in an inner query so that the outer condition can test the results,
            // such as the highest contador, by their names.
            QSqlQuery qp = EjecutarConSQL(trabajo_,
                                          QStringLiteral("select * from (select contrato, servicio, operario, periodo, "
                                                         "min(iniper) as iniper, max(finper) as finper, max(veces) as veces, "
                                                         "max(contador) as contador, min(dif) as dif\n"
                                                         "from tmp_seguim_contratos\nwhere contrato = ? and servicio = ? and operario = ?\n"
                                                         "group by contrato, servicio, operario, periodo)\nwhere ")
                                              + fp + QStringLiteral("\norder by periodo"),
                                          clave + QVariantList{hoyV});
            while (Siguiente(qp)) {
                TResultadoSeguimiento::Periodo p;
                p.datos = FilaDeConsultaSeguim(qp);
                QString fv;
                if (vista.soloRealizadas)
                    fv = QStringLiteral(" and fechahora is not null");
                else if (vista.soloNoRealizadas)
                    fv = QStringLiteral(" and fechahora is null");
                QSqlQuery qv = EjecutarConSQL(trabajo_,
                                              QStringLiteral("select * from tmp_seguim_contratos\nwhere contrato = ? and servicio = ? "
                                                             "and operario = ? and periodo = ?")
                                                  + fv + QStringLiteral("\norder by acum_presencias, fechahora is null, fechahora, indice"),
                                              clave + QVariantList{p.datos.value(QStringLiteral("periodo"))});
                while (Siguiente(qv))
                    p.visitas.append(FilaDeConsultaSeguim(qv));
                l.periodos.append(p);
            }
            // The forecast takes periods that begin today or later, so one that begins today can
            // appear here and among the periods above.
            QString fprev = QStringLiteral(" and iniper >= ? and fechahora is null");
            QVariantList vprev = clave + QVariantList{hoyV};
            if (vista.horizonte) {
                fprev += QStringLiteral(" and diaprev <= ?");
                // The horizon includes its last day: 30 days from 2024-06-01 reach 2024-07-01.
                vprev << ValorFechaTrabajo(hoy.addDays(vista.diasFuturo));
            }
            QSqlQuery qf = EjecutarConSQL(trabajo_,
                                          QStringLiteral("select * from tmp_seguim_contratos\nwhere contrato = ? and servicio = ? "
                                                         "and operario = ? and diaprev is not null")
                                              + fprev + QStringLiteral("\norder by diaprev, indice"),
                                          vprev);
            while (Siguiente(qf))
                l.prevision.append(FilaDeConsultaSeguim(qf));
            // All the rows of the line, whatever vista says.
            QSqlQuery qt = EjecutarConSQL(trabajo_,
                                          QStringLiteral("select * from tmp_seguim_contratos\nwhere contrato = ? and servicio = ? "
                                                         "and operario = ?\norder by periodo, acum_presencias, indice"),
                                          clave);
            while (Siguiente(qt))
                l.todasVisitas.append(FilaDeConsultaSeguim(qt));
            c.lineas.append(l);
        }
        r.contratos.append(c);
    }
    return r;
}

// Prepares and runs a statement with positional values and leaves the query before its first row,
// so the caller must advance it. A failure in either step is thrown as ErrorBaseDatos with the
// driver's message and the statement, which the alerts then show.
QSqlQuery EjecutarConSQL(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    QSqlQuery q(db);
    // Set before running, as Qt requires. The result can then be read only once and forwards,
    // which is how the callers here use it.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()) + QStringLiteral("\r\r") + sql);
    for (const QVariant& v : valores)
        q.addBindValue(v);
    if (!q.exec())
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()) + QStringLiteral("\r\r") + sql);
    return q;
}
