#include "korcentral/core/servicios_ahora.h"

#include "shared/bd.h"

#include <QMutex>
#include <QSqlQuery>

#include <algorithm>
#include <cstdlib>

namespace central {

namespace {

// Kept definitions are read again at least this often, whatever the
// signature says.
constexpr qint64 kReleerDefinicionesMs = 5 * 60 * 1000;

// A wall-clock instant of the database (no zone), in milliseconds.
qint64 Instante(const QDate& d, const QTime& t) { return d.toJulianDay() * 86400000LL + t.msecsSinceStartOfDay(); }

// A flag column as stored: 'T', 'F' or 0 for null (CHAR(1) comes back padded).
char Bandera(const QVariant& v)
{
    if (v.isNull())
        return 0;
    const QString t = v.toString();
    return t.isEmpty() ? ' ' : t.at(0).toLatin1();
}

int Entero(const QVariant& v, quint32 bit, quint32& nulos)
{
    if (v.isNull()) {
        nulos |= bit;
        return 0;
    }
    return v.toInt();
}

QString Texto(const QVariant& v) { return v.isNull() ? QString() : TextoBD(v); }

}  // namespace

struct BloqueDefiniciones {
    struct Dia {
        int mode = 0;
        QString comment;
        QTime althini, althend;
    };
    ServiciosAhora::Firma firma;
    QString base;        // the database they were read from
    bool kormant = false;
    QElapsedTimer leido;
    std::vector<DefinicionServicio> definiciones;   // in service order
    QHash<std::pair<int, qint64>, Dia> calendario;   // (service, julian day)
};

namespace {

// The blocks of definitions alive in the process, for a reader of the same
// database and signature to take instead of reading them again.
struct RegistroDefiniciones {
    QMutex mutex;
    std::vector<std::weak_ptr<const BloqueDefiniciones>> bloques;

    std::shared_ptr<const BloqueDefiniciones> Buscar(const QString& base, bool kormant, const ServiciosAhora::Firma& f)
    {
        QMutexLocker l(&mutex);
        std::shared_ptr<const BloqueDefiniciones> r;
        for (auto it = bloques.begin(); it != bloques.end();) {
            std::shared_ptr<const BloqueDefiniciones> b = it->lock();
            if (!b) {
                it = bloques.erase(it);
                continue;
            }
            if (b->kormant == kormant && b->firma == f && b->base == base && b->leido.elapsed() <= kReleerDefinicionesMs
                && (!r || b->leido.elapsed() < r->leido.elapsed()))
                r = std::move(b);
            ++it;
        }
        return r;
    }
    void Publicar(const std::shared_ptr<const BloqueDefiniciones>& b)
    {
        QMutexLocker l(&mutex);
        bloques.push_back(b);
    }
};

RegistroDefiniciones& Registro()
{
    static RegistroDefiniciones r;
    return r;
}

}  // namespace

ServiciosAhora::ServiciosAhora(bool kormant) : kormant_(kormant) {}
ServiciosAhora::~ServiciosAhora() = default;
ServiciosAhora::ServiciosAhora(ServiciosAhora&&) noexcept = default;
ServiciosAhora& ServiciosAhora::operator=(ServiciosAhora&&) noexcept = default;

void ServiciosAhora::Leer(QSqlDatabase db, int imin, int emin)
{
    // Kept rows of another database are of no use here.
    if (db.databaseName() != base_) {
        Olvidar();
        controles_.clear();
        base_ = db.databaseName();
    }
    // Asked before the snapshot begins: every transaction the snapshot will
    // not see committed is at least this new (see the header). Inside a
    // transaction of the caller's the snapshot began with it.
    const std::optional<qint64> activa = TransaccionAbierta(db) ? MarcaTransaccionAbierta(db) : TransaccionActivaMasAntigua(db);
    // All of it in one transaction: what the signature says is what the
    // rows read with it show.
    Transaccion t(db);
    // The database's clock (the statement's own moment, so that the days
    // of the calendar's signature are of the same date), the signatures of
    // the definitions and of the calendar's days near now, and the control
    // rows: how many, and how many written since the last read's mark; and
    // this transaction's number.
    const int calAntes = 4 + std::abs(emin) / 1440;
    const int calDespues = 2 + std::abs(imin) / 1440;
    QString sql = QStringLiteral(
        "select current_timestamp, s.n, s.v, s.m, d.n, d.v, d.m, k.n, k.c, current_transaction");
    if (kormant_)
        sql += QStringLiteral(", c.n, c.v, c.m");
    sql += QStringLiteral(
        " from (select count(*) n, sum(rdb$record_version) v, max(rdb$record_version) m from br_services) s"
        " cross join (select count(*) n, sum(rdb$record_version) v, max(rdb$record_version) m from days_br"
        " where cdate between dateadd(? day to current_date) and dateadd(? day to current_date)) d"
        " cross join (select count(*) n, sum(iif(rdb$record_version >= ?, 1, 0)) c from br_control) k");
    if (kormant_)
        sql += QStringLiteral(" cross join (select count(*) n, sum(rdb$record_version) v, max(rdb$record_version) m from clients) c");
    Firma f;
    qint64 controles = 0, cambiados = 0;
    {
        QSqlQuery q = Ejecutar(db, sql, {-calAntes, calDespues, marca_.value_or(0)});
        if (!Siguiente(q))
            throw ErrorBaseDatos(QStringLiteral("No se ha podido leer el reloj de la base de datos."));
        const QDateTime ahora = q.value(0).toDateTime();
        ahora_ = QDateTime(ahora.date(), ahora.time());
        for (int i = 0; i < 3; ++i) {
            f.valores[i] = q.value(1 + i).toLongLong();
            f.valores[6 + i] = q.value(4 + i).toLongLong();
            if (kormant_)
                f.valores[3 + i] = q.value(10 + i).toLongLong();
        }
        controles = q.value(7).toLongLong();
        cambiados = q.value(8).toLongLong();
        // Transaction numbers start again lower in a database restored or
        // replaced by a copy under the same name: the last read's mark then
        // says nothing of what changed.
        if (marca_ && q.value(9).toLongLong() < *marca_)
            marca_.reset();
    }
    // Now and the days near it, as the procedure works them out.
    const QDate hoy = ahora_.date();
    const qint64 ahora = Instante(hoy, ahora_.time());
    const qint64 hasta = ahora + qint64(imin) * 60000;
    const qint64 desde = ahora - qint64(emin) * 60000;
    const auto fecha = [](qint64 instante) { return QDate::fromJulianDay(instante / 86400000LL); };
    QDate lo = fecha(desde).addDays(-1);
    if (lo > hoy.addDays(-1))
        lo = hoy.addDays(-1);
    QDate hi = fecha(hasta);
    if (hi < hoy)
        hi = hoy;
    const int w0 = hoy.dayOfWeek();
    const int dias[5] = {0, 1, -1, -2, -3};
    for (int i = 0; i < 5; ++i) {
        const QDate d = hoy.addDays(dias[i]);
        f.x[i] = d >= lo && d <= hi ? d.dayOfWeek() : -1;
    }
    f.hoy = hoy;
    f.lo = lo;
    f.hi = hi;
    f.calDesde = hoy.addDays(-calAntes);
    f.calHasta = hoy.addDays(calDespues);
    if (!bloque_ || !firma_ || !(*firma_ == f) || bloque_->leido.elapsed() > kReleerDefinicionesMs)
        LeerDefiniciones(db, f);
    // The control rows written since the last read (all at the first read),
    // and all of them again when one was deleted meanwhile. All of them are
    // read again too as often as the definitions at the least, which bounds
    // what any change the marks could miss would last.
    controlesLeidos_ = 0;
    controlesTodos_ = false;
    if (!marca_ || !todosLeidos_.isValid() || todosLeidos_.elapsed() > kReleerDefinicionesMs)
        LeerControles(db, std::nullopt, controles);
    else if (cambiados > 0)
        LeerControles(db, marca_, controles);
    if (controles_.size() != controles)
        LeerControles(db, std::nullopt, controles);
    t.confirmar();
    marca_ = activa;

    // Each kept row (already those of the days near now, in service order).
    servicios_.clear();
    servicios_.reserve(bloque_->definiciones.size());
    const int w1 = w0 % 7 + 1;
    const auto& calendario = bloque_->calendario;
    for (const DefinicionServicio& d : bloque_->definiciones) {
        ServicioAhora s;
        s.def = &d;
        if (d.wday == 0)
            s.cdate = d.wdate;
        else if (d.wday == w1)
            s.cdate = hoy.addDays(1);
        else
            s.cdate = hoy.addDays(-(((w0 - d.wday) % 7 + 7) % 7));
        s.hini = d.hini;
        s.hend = d.hend;
        if (s.cdate.isValid()) {
            const auto dia = calendario.constFind({d.servicio, s.cdate.toJulianDay()});
            if (dia != calendario.cend()) {
                s.calmode = dia->mode;
                s.calcomment = dia->comment;
                if (dia->mode == 1 && dia->althini.isValid() && dia->althend.isValid()) {
                    s.hini = dia->althini;
                    s.hend = dia->althend;
                }
            }
        }
        if (!s.cdate.isValid() || !s.hini.isValid() || !s.hend.isValid())
            continue;
        const qint64 inicio = Instante(s.cdate, s.hini);
        const qint64 fin = Instante((d.night || s.hend < s.hini) ? s.cdate.addDays(1) : s.cdate, s.hend);
        if (inicio <= hasta && ahora <= fin)
            s.timestatus = 0;
        else if (ahora > fin && fin >= desde)
            s.timestatus = 2;
        else if (s.cdate == hoy && hasta < inicio)
            s.timestatus = 1;
        else
            continue;
        servicios_.push_back(std::move(s));
    }
}

void ServiciosAhora::LeerDefiniciones(QSqlDatabase db, const Firma& f)
{
    // Another reader of this process may have read them under the same
    // signature a moment ago (the console and the cycle ask every few
    // seconds): its block is taken as it is.
    if (std::shared_ptr<const BloqueDefiniciones> b = Registro().Buscar(base_, kormant_, f)) {
        if (b != bloque_) {
            servicios_.clear();
            bloque_ = std::move(b);
            ++lecturas_;
        }
        firma_ = f;
        return;
    }
    // The procedure's own selection: active rows, not switched off, of the
    // weekdays near now or of one date near now.
    QString sql = QStringLiteral("select s.service, s.client, %1, s.brcode, s.wday, s.wdate, s.hini, s.hend, s.night, s.elap, "
                                 "s.inimargin, s.endmargin, s.reqsep, s.reqmax, s.mode, s.interval, s.ncsep, s.ncorder, "
                                 "s.endall, s.endalert, s.endreport, s.inheritcal, s.clientname, s.servname, "
                                 "s.endrecipients, s.days")
                      .arg(kormant_ ? QStringLiteral("c.zone") : QStringLiteral("s.zone"));
    if (kormant_)
        sql += QStringLiteral(", s.lh, s.minpres, s.identoper, s.allops from br_services s left join clients c on c.code = s.client");
    else
        sql += QStringLiteral(" from br_services s");
    sql += QStringLiteral(
        " where s.bractive = 'T' and coalesce(s.disabled, 'F') <> 'T'"
        " and ((coalesce(s.wday, 0) = 0 and s.wdate between ? and ?) or s.wday in (?, ?, ?, ?, ?))"
        " order by s.service");
    auto bloque = std::make_shared<BloqueDefiniciones>();
    // Room for every row at once, from the table's row count just read (no
    // more are listed): an array grown step by step leaves each step's
    // memory behind, and room never written takes none.
    std::vector<DefinicionServicio>& filas = bloque->definiciones;
    filas.reserve(std::max<size_t>((bloque_ ? bloque_->definiciones.size() : 0) + 16,
                                   size_t(std::max<qint64>(f.valores[0], 0))));
    {
        QSqlQuery q = Ejecutar(db, sql, {f.lo, f.hi, f.x[0], f.x[1], f.x[2], f.x[3], f.x[4]});
        while (Siguiente(q)) {
            DefinicionServicio d;
            quint32& n = d.nulos;
            d.servicio = q.value(0).toInt();
            d.cliente = Entero(q.value(1), kDefCliente, n);
            d.zona = q.value(2);
            if (d.zona.metaType().id() == QMetaType::QString && !d.zona.isNull())
                d.zona = TextoBD(d.zona);
            d.brcode = Texto(q.value(3));
            d.wday = q.value(4).toInt();
            d.wdate = q.value(5).toDate();
            d.hini = q.value(6).toTime();
            d.hend = q.value(7).toTime();
            d.cnight = Bandera(q.value(8));
            d.night = d.cnight == 'T';
            const QVariant elap = q.value(9);
            if (elap.isNull())
                n |= kDefElap;
            else
                d.elap = elap.toDouble();
            d.inimargin = Entero(q.value(10), kDefInimargin, n);
            d.endmargin = Entero(q.value(11), kDefEndmargin, n);
            d.reqsep = Entero(q.value(12), kDefReqsep, n);
            d.reqmax = Entero(q.value(13), kDefReqmax, n);
            d.mode = Entero(q.value(14), kDefMode, n);
            d.interval = Entero(q.value(15), kDefInterval, n);
            d.ncsep = Entero(q.value(16), kDefNcsep, n);
            d.ncorder = Bandera(q.value(17));
            d.endall = Bandera(q.value(18));
            d.endalert = Bandera(q.value(19));
            d.endreport = Bandera(q.value(20));
            d.inheritcal = Bandera(q.value(21));
            d.clientname = Texto(q.value(22));
            d.servname = Texto(q.value(23));
            d.endrecipients = Texto(q.value(24));
            d.days = Entero(q.value(25), kDefDays, n);
            if (kormant_) {
                d.lh = q.value(26).toTime();
                d.minpres = Entero(q.value(27), kDefMinpres, n);
                d.identoper = Entero(q.value(28), kDefIdentoper, n);
                d.allops = Bandera(q.value(29));
            } else {
                n |= kDefMinpres | kDefIdentoper;
            }
            filas.push_back(std::move(d));
        }
    }
    {
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select code, cdate, coalesce(mode, 0), comment, althini, althend "
                                              "from days_br where cdate between ? and ?"),
                               {f.calDesde, f.calHasta});
        while (Siguiente(q)) {
            BloqueDefiniciones::Dia d;
            d.mode = q.value(2).toInt();
            d.comment = Texto(q.value(3));
            d.althini = q.value(4).toTime();
            d.althend = q.value(5).toTime();
            bloque->calendario.insert({q.value(0).toInt(), q.value(1).toDate().toJulianDay()}, std::move(d));
        }
    }
    // Only once everything was read: a failed read keeps nothing half new.
    bloque->firma = f;
    bloque->base = base_;
    bloque->kormant = kormant_;
    bloque->leido.start();
    servicios_.clear();
    bloque_ = std::move(bloque);
    Registro().Publicar(bloque_);
    firma_ = f;
    ++lecturas_;
    ++leidasAqui_;
}

void ServiciosAhora::LeerControles(QSqlDatabase db, std::optional<qint64> desde, qint64 filas)
{
    // The flags come as 1, 0 or null: a text of one character costs the read
    // a string per value.
    QString sql = QStringLiteral("select service, cdate, status, reqno, ncadvno, ncadvmax, "
                                 "case ncadvised when 'T' then 1 when 'F' then 0 end, "
                                 "case dayadvised when 'T' then 1 when 'F' then 0 end, "
                                 "case endreportsent when 'T' then 1 when 'F' then 0 end, "
                                 "dayname, firstcontact, lastcontact, nextcontact, lastadvice from br_control");
    if (desde)
        sql += QStringLiteral(" where rdb$record_version >= ?");
    QSqlQuery q = desde ? Ejecutar(db, sql, {*desde}) : Ejecutar(db, sql);
    const auto marca = [&](const QVariant& v, quint32 bit, quint32& nulos, bool& destino) {
        if (v.isNull()) {
            nulos |= bit;
            destino = false;
        } else {
            destino = v.toInt() == 1;
        }
    };
    const auto fila = [&] {
        FilaControl c;
        quint32& n = c.nulos;
        c.servicio = q.value(0).toInt();
        c.cdate = q.value(1).toDate();
        c.status = Entero(q.value(2), kCtlStatus, n);
        c.reqno = Entero(q.value(3), kCtlReqno, n);
        c.ncadvno = Entero(q.value(4), kCtlNcadvno, n);
        c.ncadvmax = Entero(q.value(5), kCtlNcadvmax, n);
        marca(q.value(6), kCtlNcadvised, n, c.ncadvised);
        marca(q.value(7), kCtlDayadvised, n, c.dayadvised);
        marca(q.value(8), kCtlEndreportsent, n, c.endreportsent);
        c.dayname = TextoBD(q.value(9));
        c.firstcontact = FechaHoraBD(q.value(10));
        c.lastcontact = FechaHoraBD(q.value(11));
        c.nextcontact = FechaHoraBD(q.value(12));
        c.lastadvice = FechaHoraBD(q.value(13));
        return c;
    };
    if (desde) {
        // The changed rows are applied only once all were read: a failed
        // read leaves the kept rows as they were.
        std::vector<FilaControl> cambiadas;
        while (Siguiente(q))
            cambiadas.push_back(fila());
        for (FilaControl& c : cambiadas) {
            const int servicio = c.servicio;
            controles_.insert(servicio, std::move(c));
        }
        controlesLeidos_ += int(cambiadas.size());
        return;
    }
    QHash<int, FilaControl> controles;
    // At most one row per service: room for all the table holds, so that no
    // read grows it step by step.
    controles.reserve(std::max<qsizetype>(qsizetype(filas), 64));
    while (Siguiente(q)) {
        FilaControl c = fila();
        const int servicio = c.servicio;
        controles.emplace(servicio, std::move(c));
    }
    controlesLeidos_ += int(controles.size());
    controlesTodos_ = true;
    todosLeidos_.start();
    controles_ = std::move(controles);
}

}  // namespace central
