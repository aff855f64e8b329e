#include "shared/conjuntos_datos.h"

#include "shared/bd.h"
#include "shared/espera_bloqueos.h"
#include "shared/lectura_en_hilo.h"
#include "shared/mensajes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSqlDriver>
#include <QSqlResult>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <optional>

#include <ibase.h>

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
        // Read as a reader, unless it joins a transaction of the caller's.
        std::optional<InicioLectura> lectura;
        if (!TransaccionAbierta(db))
            lectura.emplace();
        Transaccion t(db);
        lectura.reset();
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

namespace {
// Qt's model takes a failed fetch for the end of its rows: the failure is
// thrown instead.
void ComprobarModelo(const QSqlQueryModel& modelo)
{
    ComprobarLectura(modelo.query());
    const QSqlError e = modelo.lastError();
    if (e.isValid() && e.type() != QSqlError::NoError)
        throw ErrorBaseDatos(TextoErrorSQL(e));
}
}  // namespace

void LeerFilasModelo(QSqlQueryModel& modelo)
{
    try {
        while (modelo.canFetchMore())
            modelo.fetchMore();
        ComprobarModelo(modelo);
    } catch (...) {
        modelo.clear();
        throw;
    }
}

namespace {
// What the operator is told when a list cannot read its statement again.
const QString kReleerLista = QStringLiteral("\r\rLa lista ya no puede leerse: ciérrela y ábrala de nuevo para volver a leerla.");

// Whether the client library has let the query's statement go (its
// attachment ended: the connection was opened again). It answers from the
// handle alone, without the server.
bool SentenciaPerdida(const QSqlQuery& q)
{
    static_assert(sizeof(isc_stmt_handle) == sizeof(unsigned int));
    const QSqlResult* r = q.result();
    if (!r || !q.driver() || q.driver()->dbmsType() != QSqlDriver::Interbase)
        return false;
    const QVariant h = r->handle();
    if (!h.isValid() || h.metaType().sizeOf() != int(sizeof(isc_stmt_handle)))
        return false;
    isc_stmt_handle sentencia = *static_cast<const isc_stmt_handle*>(h.constData());
    if (!sentencia)
        return false;
    XSQLDA descripcion{};
    descripcion.version = SQLDA_VERSION1;
    ISC_STATUS_ARRAY estado{};
    isc_dsql_describe(estado, &sentencia, 1, &descripcion);
    return estado[0] == 1 && estado[1] == isc_bad_stmt_handle;
}

// Where the views of a list stand, to put them back once it was read anew
// (a new statement resets the model: the views lose their row).
class PosicionVistas {
public:
    explicit PosicionVistas(const QAbstractItemModel& modelo)
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        for (QWidget* w : QApplication::allWidgets()) {
            auto* v = qobject_cast<QAbstractItemView*>(w);
            if (!v || v->model() != &modelo)
                continue;
            const QModelIndex actual = v->currentIndex();
            vistas_.append({v, actual.row(), actual.column(), v->horizontalScrollBar()->value(), v->verticalScrollBar()->value()});
        }
    }
    // The last row a view stood on.
    int filaMayor() const
    {
        int f = -1;
        for (const Vista& v : vistas_)
            f = qMax(f, v.fila);
        return f;
    }
    void restaurar(const QAbstractItemModel& modelo) const
    {
        for (const Vista& v : vistas_) {
            if (!v.vista)
                continue;
            if (v.fila >= 0 && v.fila < modelo.rowCount())
                v.vista->setCurrentIndex(modelo.index(v.fila, qMax(v.columna, 0)));
            v.vista->horizontalScrollBar()->setValue(v.horizontal);
            v.vista->verticalScrollBar()->setValue(v.vertical);
        }
    }

private:
    struct Vista {
        QPointer<QAbstractItemView> vista;
        int fila;
        int columna;
        int horizontal;
        int vertical;
    };
    QList<Vista> vistas_;
};
}  // namespace

void LecturaPorPartes::reiniciar()
{
    incompleta_ = false;
    pendiente_ = false;
    errorApertura_.reset();
    perdidaApertura_ = false;
}

bool LecturaPorPartes::leer(QSqlQueryModel& modelo, const std::function<void()>& base)
{
    if (pendiente_) {
        if (enDatos_ == 0)
            releerAhora(modelo);
        return false;
    }
    // A model with no statement yet (a view asks it for rows all the same)
    // has nothing to read and no error to look at.
    if (incompleta_ || modelo.QSqlQueryModel::columnCount() == 0)
        return false;
    // The statement has run by now: no later transaction of this thread is
    // taken for its reader's.
    InicioLectura::cumplida();
    base();
    return comprobar(modelo, enDatos_ == 0);
}

void LecturaPorPartes::comprobarFin(QSqlQueryModel& modelo)
{
    if (!incompleta_ && !pendiente_ && modelo.QSqlQueryModel::columnCount() > 0)
        comprobar(modelo, false);
}

bool LecturaPorPartes::comprobar(QSqlQueryModel& modelo, bool yaPuede)
{
    try {
        ComprobarLectura(modelo.query());
        return true;
    } catch (const ErrorBaseDatos& e) {
        if (abriendo_) {
            incompleta_ = true;
            errorApertura_ = e.texto();
            perdidaApertura_ = e.conexionPerdida();
            return false;
        }
        // The server no longer has the statement: not a failure of the list.
        const bool perdida = e.conexionPerdida() || SentenciaPerdida(modelo.query());
        if (perdida && releer && !releyendo_)
            pedirRelectura(modelo, yaPuede);
        else
            fallar(modelo, perdida ? e.texto() + kReleerLista : e.texto(), e.conexionPerdida());
        return false;
    }
}

void LecturaPorPartes::pedirRelectura(QSqlQueryModel& modelo, bool yaPuede)
{
    if (pendiente_)
        return;
    pendiente_ = true;
    if (yaPuede) {
        releerAhora(modelo);
        return;
    }
    QMetaObject::invokeMethod(
        &modelo,
        [this, &modelo] {
            if (pendiente_)
                releerAhora(modelo);
        },
        Qt::QueuedConnection);
}

void LecturaPorPartes::releerAhora(QSqlQueryModel& modelo)
{
    pendiente_ = false;
    releyendo_ = true;
    try {
        releer();
    } catch (const ErrorBaseDatos& e) {
        releyendo_ = false;
        incompleta_ = false;
        fallar(modelo, e.texto() + kReleerLista, e.conexionPerdida());
        return;
    }
    releyendo_ = false;
}

void LecturaPorPartes::fallar(QSqlQueryModel& modelo, const QString& texto, bool perdida)
{
    if (incompleta_)
        return;
    incompleta_ = true;
    pendiente_ = false;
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
    // A statement that runs again has rows to give once it has.
    if (lectura.relecturaPendiente())
        return true;
    if (lectura.incompleta() || modelo.QSqlQueryModel::columnCount() == 0)
        return false;
    if (base)
        return true;
    // Neither the list nor its reading is a constant object: a view asks
    // through a const pointer all the same.
    const_cast<LecturaPorPartes&>(lectura).comprobarFin(const_cast<QSqlQueryModel&>(modelo));
    return false;
}

// Runs a list's statement anew through `apertura` (its opening, first
// screenful included) and reads up to the rows it held before and the row
// its views stood on, then puts the views back there.
void ReleerHasta(QSqlQueryModel& modelo, LecturaPorPartes& lectura, const std::function<void()>& apertura)
{
    const PosicionVistas posicion(modelo);
    const int filas = qMax(modelo.rowCount(), posicion.filaMayor() + 1);
    lectura.abrir(modelo, apertura);
    LeerHastaFila(modelo, filas - 1);
    posicion.restaurar(modelo);
}
}  // namespace

TModeloPorPartes::TModeloPorPartes(QObject* parent) : QSqlQueryModel(parent)
{
    lectura_.alQuedarIncompleta = [this] { emit quedoIncompleta(); };
}

void TModeloPorPartes::abrir(QSqlDatabase db, const QString& sql, const QVariantList& valores)
{
    // Run before anything changes: a statement that fails (a refresh while
    // the database is away) leaves the rows on screen as they were.
    QSqlQuery q = EjecutarLectura(db, sql, valores, false);
    dejarFinal();
    lectura_.releer = nullptr;
    conexion_ = db.connectionName();
    sql_ = sql;
    valores_ = valores;
    lectura_.releer = [this] { releerLista(); };
    instalar(std::move(q));
}

void TModeloPorPartes::abrir(QSqlQuery&& consulta)
{
    dejarFinal();
    lectura_.releer = nullptr;
    conexion_.clear();
    sql_.clear();
    valores_.clear();
    instalar(std::move(consulta));
}

void TModeloPorPartes::instalar(QSqlQuery&& consulta)
{
    try {
        lectura_.abrir(*this, [this, &consulta] { setQuery(std::move(consulta)); });
    } catch (...) {
        clear();
        throw;
    }
}

void TModeloPorPartes::releerLista()
{
    // On the connection as it is now: the one the program opened again.
    QSqlDatabase db = QSqlDatabase::database(conexion_, false);
    QSqlQuery q = EjecutarLectura(db, sql_, valores_, false);
    ReleerHasta(*this, lectura_, [this, &q] { setQuery(std::move(q)); });
}

void TModeloPorPartes::cerrar()
{
    lectura_.releer = nullptr;
    dejarFinal();
    clear();
    lectura_.reiniciar();
}

void TModeloPorPartes::dejarFinal()
{
    enFinal_ = false;
    contando_ = false;
    errorCuenta_.clear();
    if (cuenta_)
        cuenta_->olvidar();
}

bool TModeloPorPartes::abrirAlFinal(int filas)
{
    if (sql_.isEmpty() || filas <= 0)
        return false;
    QString sinOrden;
    const std::optional<QString> invertido = OrdenInvertido(sql_, &sinOrden);
    if (!invertido)
        return false;
    QSqlDatabase db = QSqlDatabase::database(conexion_, false);
    // Asked before anything changes: a failure leaves the list as it was.
    QSqlQuery q = EjecutarLectura(db, *invertido + QStringLiteral("\nrows %1").arg(filas), valores_, false);
    // More of the end of the same list: its count stands (or is on its way).
    if (!enFinal_)
        total_ = -1;
    // A few rows: read whole now, so nothing is left to read (or read again).
    lectura_.releer = nullptr;
    enFinal_ = true;
    try {
        lectura_.abrir(*this, [this, &q] {
            setQuery(std::move(q));
            while (QSqlQueryModel::canFetchMore())
                QSqlQueryModel::fetchMore();
            // A failed fetch is not the start of the statement.
            ComprobarModelo(*this);
        });
    } catch (...) {
        dejarFinal();
        clear();
        throw;
    }
    if (rowCount() < filas) {
        // The whole statement came: nothing to count.
        dejarFinal();
        enFinal_ = true;
        total_ = rowCount();
        emit totalContado();
    } else if (total_ >= 0) {
        total_ = std::max(total_, rowCount());
        emit totalContado();
    } else if (!contando_) {
        contar(db, sinOrden);
    }
    return true;
}

void TModeloPorPartes::contar(QSqlDatabase db, const QString& sinOrden)
{
    contando_ = true;
    errorCuenta_.clear();
    if (!cuenta_)
        cuenta_ = new TConsultaEnHilo(db, this);
    // Every column named anew: a derived table takes no column without a
    // name (an expression) nor two of one name.
    QStringList columnas;
    for (int i = 1; i <= columnCount(); ++i)
        columnas << QStringLiteral("c%1").arg(i);
    const QString sql = QStringLiteral("select count(*) from (\n") + sinOrden + QStringLiteral("\n) as cuenta (") + columnas.join(QStringLiteral(", "))
                        + QStringLiteral(")");
    cuenta_->pedir(
        [sql, valores = valores_](QSqlDatabase c) {
            QSqlQuery q = EjecutarLectura(c, sql, valores);
            TConsultaEnHilo::Filas filas;
            if (Siguiente(q))
                filas << QVariantList{q.value(0)};
            return filas;
        },
        [this](const TConsultaEnHilo::Filas& filas, const QString& error) {
            if (!contando_)
                return;
            contando_ = false;
            if (error.isEmpty() && !filas.isEmpty())
                total_ = std::max(filas.first().value(0).toInt(), rowCount());
            else
                errorCuenta_ = error.isEmpty() ? QStringLiteral("sin respuesta") : error;
            if (rowCount() > 0)
                emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
            emit totalContado();
        });
}

void TModeloPorPartes::abrirAlPrincipio()
{
    abrir(QSqlDatabase::database(conexion_, false), sql_, valores_);
}

QVariant TModeloPorPartes::data(const QModelIndex& indice, int rol) const
{
    // The last rows were read from the end: shown the other way round.
    if (enFinal_)
        return indice.isValid() ? QSqlQueryModel::data(index(rowCount() - 1 - indice.row(), indice.column()), rol) : QVariant();
    const LecturaPorPartes::EnDatos enDatos(lectura_);
    if (indice.isValid() && !LeerHastaFila(const_cast<TModeloPorPartes&>(*this), indice.row()))
        return {};
    return QSqlQueryModel::data(indice, rol);
}

QVariant TModeloPorPartes::headerData(int seccion, Qt::Orientation orientacion, int rol) const
{
    if (enFinal_ && orientacion == Qt::Vertical && rol == Qt::DisplayRole)
        return total_ >= 0 ? QVariant(primeraFila() + seccion + 1) : QVariant();
    return QSqlQueryModel::headerData(seccion, orientacion, rol);
}

bool TModeloPorPartes::canFetchMore(const QModelIndex& padre) const
{
    if (enFinal_)
        return false;
    return !padre.isValid() && SigueLeyendo(*this, lectura_, QSqlQueryModel::canFetchMore(padre));
}

void TModeloPorPartes::fetchMore(const QModelIndex& padre)
{
    if (enFinal_)
        return;
    lectura_.leer(*this, [this, &padre] { QSqlQueryModel::fetchMore(padre); });
}

std::optional<QString> OrdenInvertido(const QString& sql, QString* sinOrden)
{
    // The statement with what is quoted or between brackets blanked out: the
    // words looked for are the statement's own, not a subquery's or a text's.
    QString plano = sql;
    int nivel = 0;
    QChar comilla;
    for (int i = 0; i < plano.size(); ++i) {
        const QChar c = plano.at(i);
        if (!comilla.isNull()) {
            if (c == comilla)
                comilla = QChar();
            plano[i] = QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            comilla = c;
        else if (c == QLatin1Char('('))
            ++nivel;
        else if (c == QLatin1Char(')'))
            --nivel;
        else if (nivel == 0)
            continue;
        plano[i] = QLatin1Char(' ');
    }
    if (!comilla.isNull() || nivel != 0)
        return std::nullopt;
    static const QRegularExpression prohibido(QStringLiteral("(--|/\\*|;|\\b(first|skip|rows|fetch|offset|union|plan|for|with|into)\\b)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nulos(QStringLiteral("\\bnulls\\s+(first|last)\\b"), QRegularExpression::CaseInsensitiveOption);
    if (QString(plano).replace(nulos, QStringLiteral(" ")).contains(prohibido))
        return std::nullopt;
    static const QRegularExpression orden(QStringLiteral("\\border\\s+by\\b"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = orden.globalMatch(plano);
    qsizetype desde = -1, tras = -1;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        desde = m.capturedStart();
        tras = m.capturedEnd();
    }
    if (desde < 0)
        return std::nullopt;
    // Each term of the order, split at the commas of the statement's level.
    QStringList terminos;
    qsizetype inicio = tras;
    for (qsizetype i = tras; i <= plano.size(); ++i) {
        if (i == plano.size() || plano.at(i) == QLatin1Char(',')) {
            terminos << sql.mid(inicio, i - inicio).trimmed();
            inicio = i + 1;
        }
    }
    static const QRegularExpression cola(QStringLiteral("\\s+(asc|ascending|desc|descending)?\\s*(nulls\\s+(first|last))?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList vueltos;
    for (const QString& t : terminos) {
        if (t.isEmpty())
            return std::nullopt;
        const QRegularExpressionMatch m = cola.match(t);
        QString expresion = t;
        bool descendente = false;
        QString nulos;
        if (m.hasMatch()) {
            expresion = t.left(m.capturedStart()).trimmed();
            descendente = m.captured(1).startsWith(QLatin1String("desc"), Qt::CaseInsensitive);
            nulos = m.captured(3).toLower();
        }
        if (expresion.isEmpty())
            return std::nullopt;
        // Without a word, nulls come first going up and last going down: the
        // turned order keeps them at the other end by itself.
        QString v = expresion + (descendente ? QString() : QStringLiteral(" desc"));
        if (nulos == QLatin1String("first"))
            v += QStringLiteral(" nulls last");
        else if (nulos == QLatin1String("last"))
            v += QStringLiteral(" nulls first");
        vueltos << v;
    }
    const QString base = sql.left(desde).trimmed();
    if (sinOrden)
        *sinOrden = base;
    return base + QStringLiteral("\norder by ") + vueltos.join(QStringLiteral(", "));
}

TTablaPorPartes::TTablaPorPartes(QObject* parent, const QSqlDatabase& db) : QSqlTableModel(parent, db)
{
    lectura_.alQuedarIncompleta = [this] { emit quedoIncompleta(); };
    lectura_.releer = [this] { releerTabla(); };
}

void TTablaPorPartes::seleccionar()
{
    lectura_.abrir(*this, [this] {
        const InicioLectura lectura;
        QSqlTableModel::select();
    });
}

bool TTablaPorPartes::select()
{
    // Qt's own selects (after a row is stored): the first screenful is
    // checked as it is fetched, and a failure is told as a later one's.
    lectura_.reiniciar();
    bool ok = false;
    {
        const InicioLectura lectura;
        ok = QSqlTableModel::select();
    }
    if (!ok && !lectura_.incompleta()) {
        const QSqlError e = lastError();
        lectura_.fallar(*this, e.isValid() ? TextoErrorSQL(e) : QString(), EsConexionPerdida(database(), e));
    }
    return ok && !lectura_.incompleta();
}

void TTablaPorPartes::releerTabla()
{
    // Rows changed and not yet stored would be lost with the new statement.
    if (isDirty())
        throw ErrorBaseDatos(QStringLiteral("Hay cambios sin guardar en la lista."));
    // A table's select empties it before it runs: with no attachment to run
    // on, the rows shown stay and the list is marked incomplete instead.
    if (!AdjuntoVivo(database()))
        throw ErrorBaseDatos(QStringLiteral("No hay conexión con la base de datos para leer de nuevo la lista."));
    ReleerHasta(*this, lectura_, [this] {
        const InicioLectura lectura;
        QSqlTableModel::select();
    });
}

namespace {
// The values a row's statement binds, in the order of its placeholders: the
// fields it stores, then the key values its where clause compares (a null
// one is "is null" there, with nothing bound), as Qt's own write binds them.
QVariantList ValoresFila(const QSqlRecord& campos, const QSqlRecord& clave)
{
    QVariantList valores;
    for (int i = 0; i < campos.count(); ++i)
        if (campos.isGenerated(i))
            valores << campos.value(i);
    for (int i = 0; i < clave.count(); ++i)
        if (clave.isGenerated(i) && !clave.isNull(i))
            valores << clave.value(i);
    return valores;
}
}  // namespace

bool TTablaPorPartes::escribirFila(const QString& sql, const QVariantList& valores)
{
    try {
        QSqlDatabase db = database();
        Transaccion t(db);
        Ejecutar(db, sql, valores);
        t.confirmar();
        return true;
    } catch (const ErrorBaseDatos& e) {
        escrituraFallida_ = true;
        setLastError(QSqlError(QString(), e.texto(), QSqlError::StatementError));
        // Told once the view is done leaving the row: a box opened in the
        // middle of its change of row would run the loop there.
        const QString texto = (lectura_.contexto.isEmpty() ? QStringLiteral("Error al guardar en la lista") : lectura_.contexto)
                              + QStringLiteral(":\r") + e.texto();
        QMetaObject::invokeMethod(
            this, [texto, error = std::current_exception()] { AlertaProgramacion(texto, error); }, Qt::QueuedConnection);
        return false;
    }
}

bool TTablaPorPartes::updateRowInTable(int fila, const QSqlRecord& valores)
{
    QSqlRecord registro(valores);
    emit beforeUpdate(fila, registro);
    const QSqlRecord clave = primaryValues(fila);
    const QSqlDriver* driver = database().driver();
    const QString sql = driver->sqlStatement(QSqlDriver::UpdateStatement, tableName(), registro, true);
    const QString donde = driver->sqlStatement(QSqlDriver::WhereStatement, tableName(), clave, true);
    if (sql.isEmpty() || donde.isEmpty() || fila < 0 || fila >= rowCount()) {
        setLastError(QSqlError(QStringLiteral("No Fields to update"), QString(), QSqlError::StatementError));
        return false;
    }
    filaFallida_ = fila;
    return escribirFila(sql + QLatin1Char(' ') + donde, ValoresFila(registro, clave));
}

bool TTablaPorPartes::insertRowIntoTable(const QSqlRecord& valores)
{
    QSqlRecord registro(valores);
    emit beforeInsert(registro);
    const QString sql = database().driver()->sqlStatement(QSqlDriver::InsertStatement, tableName(), registro, true);
    if (sql.isEmpty()) {
        setLastError(QSqlError(QStringLiteral("No Fields to update"), QString(), QSqlError::StatementError));
        return false;
    }
    filaFallida_ = -1;
    return escribirFila(sql, ValoresFila(registro, QSqlRecord()));
}

bool TTablaPorPartes::deleteRowFromTable(int fila)
{
    emit beforeDelete(fila);
    const QSqlRecord clave = primaryValues(fila);
    const QSqlDriver* driver = database().driver();
    const QString sql = driver->sqlStatement(QSqlDriver::DeleteStatement, tableName(), QSqlRecord(), true);
    const QString donde = driver->sqlStatement(QSqlDriver::WhereStatement, tableName(), clave, true);
    if (sql.isEmpty() || donde.isEmpty()) {
        setLastError(QSqlError(QStringLiteral("Unable to delete row"), QString(), QSqlError::StatementError));
        return false;
    }
    filaFallida_ = fila;
    return escribirFila(sql + QLatin1Char(' ') + donde, ValoresFila(QSqlRecord(), clave));
}

bool TTablaPorPartes::submit()
{
    escrituraFallida_ = false;
    filaFallida_ = -1;
    if (QSqlTableModel::submit())
        return true;
    if (!escrituraFallida_ || editStrategy() == OnManualSubmit)
        return false;
    // Nothing of the row was stored: the grid shows it again as the table
    // holds it (another desk may have changed it meanwhile), not as if the
    // edit had been kept.
    const int fila = filaFallida_;
    revert();
    if (fila >= 0)
        selectRow(fila);
    return false;
}

QVariant TTablaPorPartes::data(const QModelIndex& indice, int rol) const
{
    const LecturaPorPartes::EnDatos enDatos(lectura_);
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
    // Any other big list of the program says it through its property.
    return modelo && modelo->property("incompleta").toBool();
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
