#include "kormant/presence/lector_regs4pc.h"

#include "shared/bd.h"
#include "shared/tiempo.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace aw = analisis_presencia_walk;

const QString& SqlRegs4pcLector()
{
    static const QString s = QStringLiteral(
        "select reader, worker, datetime, rorder, turn, cut, rtype, button, client, service, interval, "
        "prevcli, vacation, vacatext, comments, man, workername, clientname "
        "from regs4pc(?, ?, ?, 0)");
    return s;
}

int ColumnaRegs4pcLector(const QSqlRecord& r, const char* nombre)
{
    const int i = r.indexOf(QLatin1String(nombre));
    if (i < 0)
        throw ErrorBaseDatos(QStringLiteral("Falta la columna ") + QLatin1String(nombre) + QStringLiteral(" en regs4pc"));
    return i;
}

struct ColumnasRegs4pcLector {
    int reader, worker, datetime, rorder, turn, cut, rtype, button, client, service, interval, prevcli, comments, man,
        workername, clientname;
    explicit ColumnasRegs4pcLector(const QSqlRecord& r)
        : reader(ColumnaRegs4pcLector(r, "reader")), worker(ColumnaRegs4pcLector(r, "worker")),
          datetime(ColumnaRegs4pcLector(r, "datetime")), rorder(ColumnaRegs4pcLector(r, "rorder")),
          turn(ColumnaRegs4pcLector(r, "turn")), cut(ColumnaRegs4pcLector(r, "cut")),
          rtype(ColumnaRegs4pcLector(r, "rtype")), button(ColumnaRegs4pcLector(r, "button")),
          client(ColumnaRegs4pcLector(r, "client")), service(ColumnaRegs4pcLector(r, "service")),
          interval(ColumnaRegs4pcLector(r, "interval")), prevcli(ColumnaRegs4pcLector(r, "prevcli")),
          comments(ColumnaRegs4pcLector(r, "comments")), man(ColumnaRegs4pcLector(r, "man")),
          workername(ColumnaRegs4pcLector(r, "workername")), clientname(ColumnaRegs4pcLector(r, "clientname"))
    {
    }
};

void LeerFilaRegs4pc(const QSqlQuery& q, const ColumnasRegs4pcLector& c, aw::FilaRegs4pc& f)
{
    f.reader = q.value(c.reader).toInt();
    f.worker = q.value(c.worker).toInt();
    const QVariant fh = q.value(c.datetime);
    if (fh.isNull()) {
        f.fecha = QDate();
        f.hora = QTime();
        f.serial = 0;
    } else {
        const QDateTime dt = fh.toDateTime();
        f.fecha = dt.date();
        f.hora = dt.time();
        f.serial = double(FechaBase().daysTo(f.fecha)) + f.hora.msecsSinceStartOfDay() / 86400000.0;
    }
    f.rorder = q.value(c.rorder).toInt();
    f.turn = q.value(c.turn).toInt();
    f.cut = q.value(c.cut).toInt();
    const QString tipo = q.value(c.rtype).toString();
    f.rtype = tipo.isEmpty() ? QChar() : tipo.at(0).toUpper();
    f.button = q.value(c.button).toLongLong();
    f.client = q.value(c.client).toInt();
    f.service = q.value(c.service).toInt();
    f.interval = q.value(c.interval).toDouble();
    f.prevcli = q.value(c.prevcli).toInt();
    f.comments = TextoBD(q.value(c.comments));
    f.man = BooleanoBD(q.value(c.man));
    f.workername = TextoBD(q.value(c.workername));
    f.clientname = TextoBD(q.value(c.clientname));
}

// Prepares and runs the procedure on `q`; the error text when it fails.
std::optional<QString> EjecutarRegs4pc(QSqlQuery& q, const QDateTime& desde, const QDateTime& hasta, int minima)
{
    q.setForwardOnly(true);
    if (!q.prepare(SqlRegs4pcLector()))
        return TextoErrorSQL(q.lastError());
    q.bindValue(0, desde);
    q.bindValue(1, hasta);
    q.bindValue(2, minima);
    if (!q.exec())
        return TextoErrorSQL(q.lastError());
    return std::nullopt;
}

constexpr std::size_t kFilasBloqueRegs4pc = 2048;
constexpr std::size_t kBloquesEnEsperaRegs4pc = 16;   // bounds the memory the reader can run ahead with

std::atomic<int> contadorLectoresRegs4pc{0};

}  // namespace

struct TLectorRegs4pc::Impl {
    QSqlDatabase db;
    QDateTime desde, hasta;
    int minima = 0;

    // On the caller's connection.
    std::optional<QSqlQuery> consulta;
    std::optional<ColumnasRegs4pcLector> columnas;
    bool directo = false;

    // On a thread of its own.
    std::thread hilo;
    std::mutex m;
    std::condition_variable hayDatos, hayHueco;
    enum class Apertura { Pendiente, Abierta, SinConexion } apertura = Apertura::Pendiente;
    std::deque<std::vector<aw::FilaRegs4pc>> bloques;
    bool terminado = false;
    std::optional<QString> error;
    std::atomic<bool> parar{false};
    std::vector<aw::FilaRegs4pc> actual;
    std::size_t pos = 0;

    void Entregar(std::vector<aw::FilaRegs4pc>&& bloque)
    {
        std::unique_lock<std::mutex> l(m);
        hayHueco.wait(l, [&] { return parar.load() || bloques.size() < kBloquesEnEsperaRegs4pc; });
        if (parar.load())
            return;
        bloques.push_back(std::move(bloque));
        hayDatos.notify_one();
    }

    void Terminar(std::optional<QString> e)
    {
        std::lock_guard<std::mutex> l(m);
        if (apertura == Apertura::Pendiente)
            apertura = Apertura::Abierta;
        error = std::move(e);
        terminado = true;
        hayDatos.notify_all();
    }

    void Leer(const QString& origen, const QString& nombre)
    {
        {
            QSqlDatabase c = QSqlDatabase::cloneDatabase(origen, nombre);
            if (!c.open()) {
                std::lock_guard<std::mutex> l(m);
                apertura = Apertura::SinConexion;
                hayDatos.notify_all();
            } else {
                {
                    std::lock_guard<std::mutex> l(m);
                    apertura = Apertura::Abierta;
                    hayDatos.notify_all();
                }
                std::optional<QString> fallo;
                try {
                    QSqlQuery q(c);
                    fallo = EjecutarRegs4pc(q, desde, hasta, minima);
                    if (!fallo) {
                        std::optional<ColumnasRegs4pcLector> cols;
                        std::vector<aw::FilaRegs4pc> bloque;
                        bloque.reserve(kFilasBloqueRegs4pc);
                        while (!parar.load() && q.next()) {
                            if (!cols)
                                cols.emplace(q.record());
                            LeerFilaRegs4pc(q, *cols, bloque.emplace_back());
                            if (bloque.size() == kFilasBloqueRegs4pc) {
                                Entregar(std::move(bloque));
                                bloque = {};
                                bloque.reserve(kFilasBloqueRegs4pc);
                            }
                        }
                        if (q.lastError().isValid())
                            fallo = TextoErrorSQL(q.lastError());
                        if (!bloque.empty())
                            Entregar(std::move(bloque));
                    }
                } catch (const ErrorBaseDatos& ex) {
                    fallo = ex.texto();
                }
                Terminar(std::move(fallo));
            }
            c.close();
        }
        QSqlDatabase::removeDatabase(nombre);
    }

    void AbrirDirecto()
    {
        directo = true;
        consulta.emplace(db);
        if (auto e = EjecutarRegs4pc(*consulta, desde, hasta, minima))
            error = *e;
    }
};

TLectorRegs4pc::TLectorRegs4pc(QSqlDatabase db, const QDateTime& desde, const QDateTime& hasta, int presenciaMinima,
                               bool enParalelo)
    : d_(std::make_unique<Impl>())
{
    d_->db = db;
    d_->desde = desde;
    d_->hasta = hasta;
    d_->minima = presenciaMinima;
    const QString origen = db.connectionName();
    if (!enParalelo || origen.isEmpty() || !db.isOpen()) {
        d_->AbrirDirecto();
        return;
    }
    const QString nombre = QStringLiteral("regs4pc-lector-%1").arg(contadorLectoresRegs4pc.fetch_add(1));
    Impl* d = d_.get();
    d->hilo = std::thread([d, origen, nombre] { d->Leer(origen, nombre); });
    std::unique_lock<std::mutex> l(d->m);
    d->hayDatos.wait(l, [&] { return d->apertura != Impl::Apertura::Pendiente; });
    if (d->apertura == Impl::Apertura::SinConexion) {
        l.unlock();
        d->hilo.join();
        d->AbrirDirecto();
    }
}

TLectorRegs4pc::~TLectorRegs4pc()
{
    if (d_->hilo.joinable()) {
        {
            std::lock_guard<std::mutex> l(d_->m);
            d_->parar = true;
        }
        d_->hayHueco.notify_all();
        d_->hilo.join();
    }
}

bool TLectorRegs4pc::EnParalelo() const { return !d_->directo; }

bool TLectorRegs4pc::Siguiente(aw::FilaRegs4pc& f)
{
    Impl& d = *d_;
    if (d.directo) {
        if (d.error)
            throw ErrorBaseDatos(*d.error);
        if (!d.consulta->next()) {
            if (d.consulta->lastError().isValid())
                throw ErrorBaseDatos(TextoErrorSQL(d.consulta->lastError()));
            return false;
        }
        if (!d.columnas)
            d.columnas.emplace(d.consulta->record());
        LeerFilaRegs4pc(*d.consulta, *d.columnas, f);
        return true;
    }
    if (d.pos >= d.actual.size()) {
        std::unique_lock<std::mutex> l(d.m);
        d.hayDatos.wait(l, [&] { return !d.bloques.empty() || d.terminado; });
        if (d.bloques.empty()) {
            if (d.error)
                throw ErrorBaseDatos(*d.error);
            return false;
        }
        d.actual = std::move(d.bloques.front());
        d.bloques.pop_front();
        d.pos = 0;
        d.hayHueco.notify_one();
    }
    f = std::move(d.actual[d.pos++]);
    return true;
}
