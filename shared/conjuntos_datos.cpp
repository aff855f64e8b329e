#include "shared/conjuntos_datos.h"

#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

TConjuntoDatos::TConjuntoDatos(QObject* parent, const QString& sql, const QString& conexion)
    : QSqlQueryModel(parent), sql_(sql), conexion_(conexion.isEmpty() ? kConexionPrincipal : conexion)
{
}

void TConjuntoDatos::abrir()
{
    QSqlDatabase db = QSqlDatabase::database(conexion_, false);
    // Read whole in a transaction that ends here: the model keeps the rows,
    // and a form left open holds no transaction in the engine (an open one
    // would keep every program's old record versions from being cleaned).
    activo_ = false;
    registro_ = -1;
    try {
        Transaccion t(db);
        setQuery(Ejecutar(db, sql_, parametros_, false));
        LeerFilasModelo(*this);
        t.confirmar();
    } catch (...) {
        clear();
        throw;
    }
    activo_ = true;
    registro_ = rowCount() > 0 ? 0 : -1;
}

void TConjuntoDatos::cerrar()
{
    clear();
    activo_ = false;
    registro_ = -1;
}

bool TConjuntoDatos::irA(int fila)
{
    if (!activo_ || fila < 0 || fila >= rowCount())
        return false;
    registro_ = fila;
    return true;
}

bool TConjuntoDatos::buscar(const QString& nombre, const QVariant& valor)
{
    const int c = record().indexOf(nombre);
    if (c < 0)
        return false;
    for (int f = 0; f < rowCount(); ++f)
        if (data(index(f, c)) == valor)
            return irA(f);
    return false;
}

bool TConjuntoDatos::tieneCampo(const QString& nombre) const { return record().indexOf(nombre) >= 0; }

QVariant TConjuntoDatos::campo(const QString& nombre) const
{
    const int c = record().indexOf(nombre);
    if (c < 0 || registro_ < 0)
        return {};
    return data(index(registro_, c));
}

int TConjuntoMemoria::indiceCampo(const QString& nombre) const
{
    for (int i = 0; i < campos.size(); ++i)
        if (campos[i].nombre.compare(nombre, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void LeerFilasModelo(QSqlQueryModel& modelo)
{
    try {
        while (modelo.canFetchMore())
            modelo.fetchMore();
        ComprobarLectura(modelo.query());
        const QSqlError e = modelo.lastError();
        if (e.isValid() && e.type() != QSqlError::NoError)
            throw ErrorBaseDatos(TextoErrorSQL(e));
    } catch (...) {
        modelo.clear();
        throw;
    }
}

void LecturaPorPartes::reiniciar()
{
    incompleta_ = false;
    errorApertura_.reset();
    perdidaApertura_ = false;
}

bool LecturaPorPartes::leer(QSqlQueryModel& modelo, const std::function<void()>& base)
{
    // A model with no statement yet (a view asks it for rows all the same)
    // has nothing to read and no error to look at.
    if (incompleta_ || modelo.QSqlQueryModel::columnCount() == 0)
        return false;
    base();
    return comprobar(modelo);
}

void LecturaPorPartes::comprobarFin(QSqlQueryModel& modelo)
{
    if (!incompleta_ && modelo.QSqlQueryModel::columnCount() > 0)
        comprobar(modelo);
}

bool LecturaPorPartes::comprobar(QSqlQueryModel& modelo)
{
    try {
        ComprobarLectura(modelo.query());
        return true;
    } catch (const ErrorBaseDatos& e) {
        if (abriendo_) {
            incompleta_ = true;
            errorApertura_ = e.texto();
            perdidaApertura_ = e.conexionPerdida();
        } else {
            fallar(modelo, e.texto(), e.conexionPerdida());
        }
        return false;
    }
}

void LecturaPorPartes::fallar(QSqlQueryModel& modelo, const QString& texto, bool perdida)
{
    if (incompleta_)
        return;
    incompleta_ = true;
    // Told once the view has done painting: a box opened from inside the
    // view's scrolling would run the loop in the middle of it.
    const QString prefijo = contexto.isEmpty() ? QStringLiteral("Error al leer la lista") : contexto;
    QMetaObject::invokeMethod(
        &modelo,
        [texto, perdida, prefijo] {
            try {
                throw ErrorBaseDatos(texto, perdida);
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(prefijo + QStringLiteral(":\r") + e.texto());
            }
        },
        Qt::QueuedConnection);
    if (alQuedarIncompleta)
        alQuedarIncompleta();
}

void LecturaPorPartes::abrir(QSqlQueryModel& modelo, const std::function<void()>& apertura)
{
    reiniciar();
    abriendo_ = true;
    try {
        apertura();
    } catch (...) {
        abriendo_ = false;
        incompleta_ = true;
        throw;
    }
    abriendo_ = false;
    if (!errorApertura_) {
        const QSqlError e = modelo.lastError();
        if (e.isValid() && e.type() != QSqlError::NoError)
            errorApertura_ = TextoErrorSQL(e);
    }
    if (errorApertura_) {
        incompleta_ = true;
        throw ErrorBaseDatos(*errorApertura_, perdidaApertura_);
    }
}

TModeloPorPartes::TModeloPorPartes(QObject* parent) : QSqlQueryModel(parent)
{
    lectura_.alQuedarIncompleta = [this] { emit quedoIncompleta(); };
}

void TModeloPorPartes::abrir(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    QSqlQuery q;
    try {
        q = Ejecutar(db, sql, valores, false);
    } catch (...) {
        clear();
        lectura_.reiniciar();
        throw;
    }
    abrir(std::move(q));
}

void TModeloPorPartes::abrir(QSqlQuery&& consulta)
{
    try {
        lectura_.abrir(*this, [this, &consulta] { setQuery(std::move(consulta)); });
    } catch (...) {
        clear();
        throw;
    }
}

void TModeloPorPartes::cerrar()
{
    clear();
    lectura_.reiniciar();
}

namespace {
// Reads a list on, through its checked fetches, until it holds row `fila`
// or its read stops; whether the row is there.
bool LeerHastaFila(QSqlQueryModel& modelo, int fila)
{
    while (fila >= modelo.rowCount() && modelo.canFetchMore()) {
        const int antes = modelo.rowCount();
        modelo.fetchMore();
        if (modelo.rowCount() == antes)
            break;
    }
    return fila < modelo.rowCount();
}

// Whether a list that can read no more rows came to their end well; a
// failure found there is told through the list's reading.
bool SigueLeyendo(const QSqlQueryModel& modelo, const LecturaPorPartes& lectura, bool base)
{
    if (lectura.incompleta() || modelo.QSqlQueryModel::columnCount() == 0)
        return false;
    if (base)
        return true;
    // Neither the list nor its reading is a constant object: a view asks
    // through a const pointer all the same.
    const_cast<LecturaPorPartes&>(lectura).comprobarFin(const_cast<QSqlQueryModel&>(modelo));
    return false;
}
}  // namespace

QVariant TModeloPorPartes::data(const QModelIndex& indice, int rol) const
{
    if (indice.isValid() && !LeerHastaFila(const_cast<TModeloPorPartes&>(*this), indice.row()))
        return {};
    return QSqlQueryModel::data(indice, rol);
}

bool TModeloPorPartes::canFetchMore(const QModelIndex& padre) const
{
    return !padre.isValid() && SigueLeyendo(*this, lectura_, QSqlQueryModel::canFetchMore(padre));
}

void TModeloPorPartes::fetchMore(const QModelIndex& padre)
{
    lectura_.leer(*this, [this, &padre] { QSqlQueryModel::fetchMore(padre); });
}

TTablaPorPartes::TTablaPorPartes(QObject* parent, const QSqlDatabase& db) : QSqlTableModel(parent, db)
{
    lectura_.alQuedarIncompleta = [this] { emit quedoIncompleta(); };
}

void TTablaPorPartes::seleccionar()
{
    lectura_.abrir(*this, [this] { QSqlTableModel::select(); });
}

bool TTablaPorPartes::select()
{
    // Qt's own selects (after a row is stored): the first screenful is
    // checked as it is fetched, and a failure is told as a later one's.
    lectura_.reiniciar();
    const bool ok = QSqlTableModel::select();
    if (!ok && !lectura_.incompleta()) {
        const QSqlError e = lastError();
        lectura_.fallar(*this, e.isValid() ? TextoErrorSQL(e) : QString(), EsConexionPerdida(database(), e));
    }
    return ok && !lectura_.incompleta();
}

QVariant TTablaPorPartes::data(const QModelIndex& indice, int rol) const
{
    if (indice.isValid() && !LeerHastaFila(const_cast<TTablaPorPartes&>(*this), indice.row()))
        return {};
    return QSqlTableModel::data(indice, rol);
}

bool TTablaPorPartes::canFetchMore(const QModelIndex& padre) const
{
    return !padre.isValid() && SigueLeyendo(*this, lectura_, QSqlTableModel::canFetchMore(padre));
}

void TTablaPorPartes::fetchMore(const QModelIndex& padre)
{
    lectura_.leer(*this, [this, &padre] { QSqlTableModel::fetchMore(padre); });
}

bool ListaIncompleta(const QAbstractItemModel* modelo)
{
    if (const auto* m = qobject_cast<const TModeloPorPartes*>(modelo))
        return m->incompleta();
    if (const auto* t = qobject_cast<const TTablaPorPartes*>(modelo))
        return t->incompleta();
    return false;
}

void AlQuedarIncompleta(const QAbstractItemModel* modelo, QObject* contexto, const std::function<void()>& aviso)
{
    if (const auto* m = qobject_cast<const TModeloPorPartes*>(modelo))
        QObject::connect(m, &TModeloPorPartes::quedoIncompleta, contexto, aviso);
    else if (const auto* t = qobject_cast<const TTablaPorPartes*>(modelo))
        QObject::connect(t, &TTablaPorPartes::quedoIncompleta, contexto, aviso);
}

int BuscarFilaLeyendo(QAbstractItemModel& modelo, int desde, const std::function<bool(int fila)>& es)
{
    QPointer<QAbstractItemModel> m(&modelo);
    QElapsedTimer pausa;
    pausa.start();
    bool ocupado = false;
    int encontrada = -1;
    for (int fila = qMax(0, desde); m;) {
        for (; fila < m->rowCount(); ++fila)
            if (es(fila)) {
                encontrada = fila;
                break;
            }
        if (encontrada >= 0 || !m->canFetchMore(QModelIndex()))
            break;
        m->fetchMore(QModelIndex());
        // The window paints every few hundredths of a second; clicks and
        // keys wait for the rows, so nothing changes the list under them.
        if (pausa.elapsed() >= 40) {
            if (!ocupado && qobject_cast<QApplication*>(QCoreApplication::instance())) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                ocupado = true;
            }
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            pausa.restart();
        }
    }
    if (ocupado)
        QApplication::restoreOverrideCursor();
    // A read that failed on the way is told now, before the caller goes on
    // as if the rows had ended.
    if (m && ListaIncompleta(m))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return encontrada;
}

bool LeerFilasHasta(QAbstractItemModel& modelo, int fila)
{
    if (fila < 0) {
        BuscarFilaLeyendo(modelo, modelo.rowCount(), [](int) { return false; });
        return true;
    }
    return BuscarFilaLeyendo(modelo, fila, [fila](int f) { return f == fila; }) == fila;
}

void AbrirDataSets(QObject* formulario)
{
    for (TConjuntoDatos* c : formulario->findChildren<TConjuntoDatos*>()) {
        try {
            if (!c->activo())
                c->abrir();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + QString::fromUtf8(e.what()));
        }
    }
}

void ReabrirDataSets(QObject* formulario)
{
    for (TConjuntoDatos* c : formulario->findChildren<TConjuntoDatos*>()) {
        try {
            if (!c->activo()) {
                c->abrir();
                continue;
            }
            // Back on the record the user was on, when it still exists.
            const QString clave = c->record().count() > 0 ? c->record().fieldName(0) : QString();
            const QVariant valor = clave.isEmpty() ? QVariant() : c->campo(clave);
            c->cerrar();
            c->abrir();
            if (valor.isValid())
                c->buscar(clave, valor);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en ReabrirDataSets:\r") + QString::fromUtf8(e.what()));
        }
    }
}

void CerrarDataSet(TConjuntoDatos* conjunto)
{
    try {
        if (conjunto && conjunto->activo())
            conjunto->cerrar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en cierre de ") + conjunto->objectName() + QStringLiteral(":\r") + QString::fromUtf8(e.what()));
    }
}

void CerrarDataSets(QObject* formulario)
{
    QStringList abiertos;
    for (TConjuntoDatos* c : formulario->findChildren<TConjuntoDatos*>()) {
        CerrarDataSet(c);
        if (c->activo())
            abiertos << c->objectName() + QStringLiteral(" no se ha podido cerrar.");
    }
    for (TConjuntoMemoria* m : formulario->findChildren<TConjuntoMemoria*>()) {
        m->cerrar();
        if (m->activo())
            abiertos << m->objectName() + QStringLiteral(" no se ha podido cerrar.");
    }
    if (!abiertos.isEmpty() && EsModoDesarrollo())
        AlertaProgramacion(QStringLiteral("DataSets abiertos en ") + formulario->objectName() + QStringLiteral(":\r\r") + abiertos.join(QLatin1Char('\r')));
}

void PrepararDataSetLecturas(TConjuntoMemoria& conjunto)
{
    conjunto.cerrar();
    conjunto.campos.clear();
    QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select first 0 *\nfrom hcaps"));
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        const QSqlField f = r.field(i);
        conjunto.campos.append({f.name().toLower(), f.metaType(), f.length(), f.requiredStatus() == QSqlField::Required});
    }
    conjunto.crear();
}
