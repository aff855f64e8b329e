#include "kormant/masterdata/lista_por_clave.h"

#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/lectura_en_hilo.h"
#include "shared/mensajes.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

// ---------------------------------------------------------------- definition

QString DefinicionLista::consulta(const QStringList& extra) const
{
    // The order's columns again, named apart: a column shown and ordered by
    // appears twice, and the order would not know which one it names.
    QStringList campos = columnas;
    for (int i = 0; i < orden.size(); ++i)
        campos << orden[i].nombre + QStringLiteral(" as clave_orden_%1").arg(i);
    QString sql = QStringLiteral("select ") + campos.join(QStringLiteral(", ")) + QStringLiteral("\nfrom ") + tabla;
    const QStringList todas = condiciones + extra;
    if (!todas.isEmpty())
        sql += QStringLiteral("\nwhere ") + todas.join(QStringLiteral(" and "));
    return sql;
}

QString DefinicionLista::ordenAscendente() const
{
    QStringList r;
    for (const ColumnaOrden& c : orden)
        r << c.nombre;
    return r.join(QStringLiteral(", "));
}

namespace {

QString OrdenDescendente(const DefinicionLista& d)
{
    QStringList r;
    for (const ColumnaOrden& c : d.orden)
        r << c.nombre + QStringLiteral(" desc");
    return r.join(QStringLiteral(", "));
}

// Every row of `q`, each with its first `columnas` values.
QVector<QVariantList> FilasDe(QSqlQuery& q, int columnas)
{
    QVector<QVariantList> r;
    while (Siguiente(q)) {
        QVariantList f;
        f.reserve(columnas);
        for (int i = 0; i < columnas; ++i)
            f << q.value(i);
        r << f;
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------- list

TListaPorClave::TListaPorClave(QObject* parent) : QAbstractListModel(parent) {}

void TListaPorClave::definir(QSqlDatabase db, const DefinicionLista& d)
{
    beginResetModel();
    db_ = db;
    def_ = d;
    filas_.clear();
    alPrincipio_ = alFinal_ = true;
    incompleta_ = false;
    pausaFinal_ = false;
    endResetModel();
}

void TListaPorClave::cerrar()
{
    reiniciar({}, true, true);
    incompleta_ = false;
    pausaFinal_ = false;
}

void TListaPorClave::reiniciar(QVector<Fila> filas, bool alPrincipio, bool alFinal)
{
    pausaFinal_ = false;
    beginResetModel();
    filas_ = std::move(filas);
    alPrincipio_ = alPrincipio;
    alFinal_ = alFinal;
    endResetModel();
}

QVariantList TListaPorClave::clave(const Fila& f) const { return f.mid(def_.columnas.size()); }

QVector<TListaPorClave::Fila> TListaPorClave::LeerTramo(QSqlDatabase db, const DefinicionLista& d, bool adelante, const QVariantList* k, int n)
{
    QVector<Fila> r;
    const QString orden = adelante ? d.ordenAscendente() : OrdenDescendente(d);
    const int columnas = d.columnas.size() + d.orden.size();
    // Each read is a reader's transaction (read only, read committed). The
    // engine's default one is a writer's, and the server writes its end to
    // disk at once: the wait for the disk, short when the computer is idle,
    // is then in every screenful the operator scrolls to, and long when the
    // disk is busy.
    const auto correr = [&](const QStringList& extra, const QVariantList& valores) {
        if (r.size() >= n)
            return;
        const QString sql = d.consulta(extra) + QStringLiteral("\norder by ") + orden + QStringLiteral("\nrows ")
                            + QString::number(n - r.size());
        QSqlQuery q = EjecutarLectura(db, sql, d.valores + valores);
        r << FilasDe(q, columnas);
    };
    if (!k) {
        correr({}, {});
        return r;
    }
    // The rows after a key (c1, …, cm) are those equal to it on c1…c(i-1) and
    // past it on ci, for i from m down to 1, in that order: each a walk of
    // the order's index from a bound, where one condition with "or" in it
    // would be a walk from the top of the table. Empty values sort first
    // going up (last going down).
    const int m = d.orden.size();
    for (int i = m - 1; i >= 0 && r.size() < n; --i) {
        QStringList extra;
        QVariantList valores;
        for (int j = 0; j < i; ++j) {
            if (k->at(j).isNull()) {
                extra << d.orden[j].nombre + QStringLiteral(" is null");
            } else {
                extra << d.orden[j].nombre + QStringLiteral(" = ?");
                valores << k->at(j);
            }
        }
        const ColumnaOrden& c = d.orden[i];
        const QVariant& v = k->at(i);
        if (adelante) {
            if (v.isNull())
                correr(extra + QStringList{c.nombre + QStringLiteral(" >= ?")}, valores + QVariantList{c.minimo});
            else
                correr(extra + QStringList{c.nombre + QStringLiteral(" > ?")}, valores + QVariantList{v});
        } else if (!v.isNull()) {
            correr(extra + QStringList{c.nombre + QStringLiteral(" < ?")}, valores + QVariantList{v});
            // The code, last, is never empty.
            if (i < m - 1)
                correr(extra + QStringList{c.nombre + QStringLiteral(" is null")}, valores);
        }
    }
    return r;
}

QVector<TListaPorClave::Fila> TListaPorClave::leerTramo(bool adelante, const QVariantList* k, int n) const
{
    return LeerTramo(db_, def_, adelante, k, n);
}

// The read runs before anything changes: one that fails (Home pressed while
// the link is down) leaves the rows on screen, their ends and the list's
// mark as they were, and the caller tells the failure. Only a list that
// holds no rows says then that it is incomplete: it shows none of those it
// has.
QVector<TListaPorClave::Fila> TListaPorClave::leerExtremo(bool adelante)
{
    try {
        return leerTramo(adelante, nullptr, kPagina);
    } catch (...) {
        if (filas_.isEmpty())
            incompleta_ = true;
        throw;
    }
}

void TListaPorClave::abrirAlPrincipio()
{
    QVector<Fila> f = leerExtremo(true);
    const bool fin = f.size() < kPagina;
    reiniciar(std::move(f), true, fin);
    completar();
}

void TListaPorClave::abrirAlFinal()
{
    QVector<Fila> f = leerExtremo(false);
    std::reverse(f.begin(), f.end());
    const bool principio = f.size() < kPagina;
    reiniciar(std::move(f), principio, true);
    completar();
}

std::optional<TramoLista> TListaPorClave::LeerAlrededor(QSqlDatabase db, const DefinicionLista& d, int codigo)
{
    if (codigo <= 0 || d.columnas.isEmpty())
        return std::nullopt;
    const int columnas = d.columnas.size() + d.orden.size();
    TramoLista t;
    if (d.orden.size() == 1 && d.orden.first().nombre == d.columnas.first()) {
        // Ordered by the code alone the code is the key: the row itself comes
        // with those before it, in one read, and those after it in another.
        const auto leer = [&](const QString& condicion, const QString& orden, int n) {
            QSqlQuery q = EjecutarLectura(db, d.consulta({condicion}) + QStringLiteral("\norder by ") + orden + QStringLiteral("\nrows ") + QString::number(n),
                                          d.valores + QVariantList{codigo});
            return FilasDe(q, columnas);
        };
        const QString& clave = d.orden.first().nombre;
        QVector<Fila> antes = leer(clave + QStringLiteral(" <= ?"), OrdenDescendente(d), kPagina / 2 + 1);
        if (antes.isEmpty() || antes.first().value(0).toInt() != codigo)
            return std::nullopt;
        const QVector<Fila> despues = leer(clave + QStringLiteral(" > ?"), d.ordenAscendente(), kPagina);
        t.alPrincipio = antes.size() < kPagina / 2 + 1;
        t.alFinal = despues.size() < kPagina;
        std::reverse(antes.begin(), antes.end());
        t.filas = std::move(antes);
        t.filas << despues;
        return t;
    }
    Fila propia;
    {
        QSqlQuery q = EjecutarLectura(db, d.consulta({d.columnas.first() + QStringLiteral(" = ?")}), d.valores + QVariantList{codigo});
        if (!Siguiente(q))
            return std::nullopt;
        for (int i = 0; i < columnas; ++i)
            propia << q.value(i);
    }
    const QVariantList k = propia.mid(d.columnas.size());
    QVector<Fila> antes = LeerTramo(db, d, false, &k, kPagina / 2);
    const QVector<Fila> despues = LeerTramo(db, d, true, &k, kPagina);
    t.alPrincipio = antes.size() < kPagina / 2;
    t.alFinal = despues.size() < kPagina;
    std::reverse(antes.begin(), antes.end());
    antes << propia << despues;
    t.filas = std::move(antes);
    return t;
}

bool TListaPorClave::abrirEn(int codigo)
{
    try {
        std::optional<TramoLista> t = LeerAlrededor(db_, def_, codigo);
        if (!t)
            return false;
        poner(std::move(*t));
        return true;
    } catch (...) {
        reiniciar({}, true, true);
        incompleta_ = true;
        throw;
    }
}

void TListaPorClave::poner(TramoLista t)
{
    reiniciar(std::move(t.filas), t.alPrincipio, t.alFinal);
    completar();
}

void TListaPorClave::reanudar() { pausaFinal_ = false; }

void TListaPorClave::completar()
{
    pausaFinal_ = false;
    if (!std::exchange(incompleta_, false))
        return;
    emit quedoCompleta();
}

int TListaPorClave::leerAntes()
{
    if (alPrincipio_ || filas_.isEmpty())
        return 0;
    QVector<Fila> nuevas;
    try {
        const QVariantList k = clave(filas_.first());
        nuevas = leerTramo(false, &k, kPagina);
    } catch (const ErrorBaseDatos& e) {
        fallar(e.texto());
        return 0;
    }
    completar();
    alPrincipio_ = nuevas.size() < kPagina;
    if (nuevas.isEmpty())
        return 0;
    std::reverse(nuevas.begin(), nuevas.end());
    beginInsertRows(QModelIndex(), 0, int(nuevas.size()) - 1);
    filas_ = nuevas + filas_;
    endInsertRows();
    return int(nuevas.size());
}

void TListaPorClave::soltar(int desde, int hasta)
{
    hasta = std::min(hasta, int(filas_.size()) - 1);
    if (hasta >= 0 && hasta < int(filas_.size()) - 1) {
        beginRemoveRows(QModelIndex(), hasta + 1, int(filas_.size()) - 1);
        filas_.resize(hasta + 1);
        alFinal_ = false;
        endRemoveRows();
    }
    if (desde > 0 && desde < int(filas_.size())) {
        beginRemoveRows(QModelIndex(), 0, desde - 1);
        filas_.remove(0, desde);
        alPrincipio_ = false;
        endRemoveRows();
    }
}

void TListaPorClave::fallar(const QString& texto)
{
    if (incompleta_)
        return;
    incompleta_ = true;
    // Told once the view has done painting: a box opened from inside the
    // view's scrolling would run the loop in the middle of it.
    const QString prefijo = contexto.isEmpty() ? QStringLiteral("Error al leer la lista") : contexto;
    QMetaObject::invokeMethod(
        this,
        [texto, prefijo] {
            // Told as the database failure it is, not as a fault of the program.
            try {
                throw ErrorBaseDatos(texto);
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(prefijo + QStringLiteral(":\r") + e.texto());
            }
        },
        Qt::QueuedConnection);
    emit quedoIncompleta();
}

int TListaPorClave::filaDe(int codigo) const
{
    for (int i = 0; i < filas_.size(); ++i)
        if (filas_[i].value(0).toInt() == codigo)
            return i;
    return -1;
}

int TListaPorClave::codigo(int fila) const { return fila >= 0 && fila < filas_.size() ? filas_[fila].value(0).toInt() : 0; }

QVariant TListaPorClave::valor(int fila, int columna) const
{
    return fila >= 0 && fila < filas_.size() ? filas_[fila].value(columna) : QVariant();
}

int TListaPorClave::rowCount(const QModelIndex& padre) const { return padre.isValid() ? 0 : int(filas_.size()); }

QVariant TListaPorClave::data(const QModelIndex& i, int rol) const
{
    if (!i.isValid() || i.column() != 0 || i.row() >= filas_.size())
        return {};
    if (rol == Qt::DisplayRole)
        return valor(i.row(), def_.columnas.size() > 1 ? 1 : 0);
    if (rol == Qt::UserRole)
        return codigo(i.row());
    return {};
}

bool TListaPorClave::canFetchMore(const QModelIndex& padre) const
{
    return !padre.isValid() && !alFinal_ && !pausaFinal_ && !filas_.isEmpty();
}

void TListaPorClave::fetchMore(const QModelIndex& padre)
{
    if (!canFetchMore(padre))
        return;
    QVector<Fila> nuevas;
    try {
        const QVariantList k = clave(filas_.last());
        nuevas = leerTramo(true, &k, kPagina);
    } catch (const ErrorBaseDatos& e) {
        pausaFinal_ = true;
        fallar(e.texto());
        return;
    }
    completar();
    alFinal_ = nuevas.size() < kPagina;
    if (nuevas.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(filas_.size()), int(filas_.size() + nuevas.size()) - 1);
    filas_ << nuevas;
    endInsertRows();
}

