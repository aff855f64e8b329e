#pragma once
// Datasets of the forms: a query on a connection that a form owns, opened,
// reopened and closed together with the form's other datasets, and in-memory
// datasets shaped after a table.
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class TConsultaEnHilo;

class QAbstractItemModel;
class QObject;
class ErrorBaseDatos;

// A query dataset with a current record.
class TConjuntoDatos : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit TConjuntoDatos(QObject* parent = nullptr, const QString& sql = {}, const QString& conexion = {});

    void setSql(const QString& sql) { sql_ = sql; }
    const QString& sql() const { return sql_; }
    void setParametros(const QVariantList& p) { parametros_ = p; }
    // Column whose value identifies a record (the first one when empty).
    void setCampoClave(const QString& campo) { campoClave_ = campo; }

    void abrir();               // throws ErrorBaseDatos
    void cerrar();
    bool activo() const { return activo_; }

    int registro() const { return registro_; }   // -1 when there is none
    bool irA(int fila);
    bool buscar(const QString& campo, const QVariant& valor);
    QVariant campo(const QString& nombre) const;
    bool tieneCampo(const QString& nombre) const;

private:
    QString sql_;
    QString conexion_;
    QVariantList parametros_;
    QString campoClave_;
    bool activo_ = false;
    int registro_ = -1;
};

struct DefinicionCampo {
    QString nombre;
    QMetaType tipo;
    int tamano = 0;
    bool requerido = false;
};

// A dataset held in memory, with typed fields and rows.
class TConjuntoMemoria : public QObject {
    Q_OBJECT
public:
    explicit TConjuntoMemoria(QObject* parent = nullptr) : QObject(parent) {}
    QList<DefinicionCampo> campos;
    QList<QVariantList> filas;
    void crear() { filas.clear(); activo_ = true; }
    void cerrar() { activo_ = false; }
    bool activo() const { return activo_; }
    int indiceCampo(const QString& nombre) const;

private:
    bool activo_ = false;
};

// Reads a data model's rows to their end: a small read that must be whole
// (a record to edit, a report's data, a short list). A model stops at a row the database fails to fetch as
// if its rows had ended, and keeps the error in its query, where its own
// lastError() never shows it: this throws that error (ErrorBaseDatos)
// instead, and a statement the model could not run, and leaves the model
// empty then, so that a model holds all its rows or none.
void LeerFilasModelo(QSqlQueryModel& modelo);

// How a big list reads its rows: a screenful when it opens, then more as its
// view scrolls down to them (Qt's canFetchMore/fetchMore), so the window shows
// the first rows at once and memory grows with what was read, not with the
// table. Qt's models stop at a row the database fails to fetch as if the rows
// had ended; this checks the query after every fetch instead. A failure of
// the first screenful reaches whoever opens the list (ErrorBaseDatos); a
// later one, met while the view scrolls, marks the list incomplete (the
// window says so) and is told to the operator once, when the event loop
// next runs: no box opens in the middle of the view's own painting.
//
// The list's statement runs in a reader's transaction (EjecutarLectura,
// bd.h): a list left open through a shift holds back nothing on the server.
// A statement the server no longer has (it restarted, or the connection was
// opened again meanwhile) is not a failure of the list: the list runs its
// statement again and reads on up to the rows it showed, the operator left
// on the row he was on. Where that cannot be done, he is told once that the
// list must be read again, and how.
class LecturaPorPartes {
public:
    bool incompleta() const { return incompleta_; }
    // Before each open: no failure yet.
    void reiniciar();
    // A fetch of the model's base class, checked; false when it failed (the
    // model then fetches no more).
    bool leer(QSqlQueryModel& modelo, const std::function<void()>& base);
    // The rows ended, however the model came to its end: its query's error,
    // if it holds one, is a failure met on the way (a fetch Qt made by
    // itself, out of leer's sight, leaves it there too).
    void comprobarFin(QSqlQueryModel& modelo);
    // Runs an opening of the model (its first screenful included) and throws
    // the failure it met.
    void abrir(QSqlQueryModel& modelo, const std::function<void()>& apertura);
    // A failure met outside an opening: the list is marked and the operator
    // told, once.
    void fallar(QSqlQueryModel& modelo, const QString& texto, bool perdida);
    // Whether a statement the server lost waits to run again (the list can
    // read on then, once it has).
    bool relecturaPendiente() const { return pendiente_; }
    // What the operator is told a failure was in ("Error en la tabla X").
    QString contexto;
    // Called on a later screenful's failure, after the list was marked.
    std::function<void()> alQuedarIncompleta;
    // Runs the list's statement again and reads up to the rows it held, the
    // views left where they were; throws ErrorBaseDatos. None: the list
    // cannot (its statement was run by its caller).
    std::function<void()> releer;

    // While a model gives a row's data (a view paints): the list is not
    // read anew under it, but once the loop runs again.
    class EnDatos {
    public:
        explicit EnDatos(const LecturaPorPartes& l) : l_(const_cast<LecturaPorPartes&>(l)) { ++l_.enDatos_; }
        ~EnDatos() { --l_.enDatos_; }
        EnDatos(const EnDatos&) = delete;
        EnDatos& operator=(const EnDatos&) = delete;

    private:
        LecturaPorPartes& l_;
    };

private:
    // Looks at the query after a fetch; false when the fetch failed.
    // `yaPuede`: the list may be read anew right here.
    bool comprobar(QSqlQueryModel& modelo, bool yaPuede);
    void pedirRelectura(QSqlQueryModel& modelo, bool yaPuede);
    void releerAhora(QSqlQueryModel& modelo);

    bool incompleta_ = false;
    bool abriendo_ = false;
    bool pendiente_ = false;
    bool releyendo_ = false;
    int enDatos_ = 0;
    std::optional<QString> errorApertura_;
    bool perdidaApertura_ = false;
};

// A read-only big list over one statement.
class TModeloPorPartes : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit TModeloPorPartes(QObject* parent = nullptr);
    // Runs the statement with its values bound (in a reader's transaction)
    // and reads the first screenful; throws ErrorBaseDatos. When the
    // statement fails the model keeps the rows it had (and how it reads on);
    // when its first screenful fails the model is empty and marked
    // incomplete. A statement the server lost later runs again by itself.
    void abrir(QSqlDatabase db, const QString& sql, const QVariantList& valores = {});
    // The same for a statement already run (it must be able to move back);
    // such a list cannot run it again, and says so if it is lost.
    void abrir(QSqlQuery&& consulta);
    void cerrar();
    bool incompleta() const { return lectura_.incompleta(); }
    void setContexto(const QString& texto) { lectura_.contexto = texto; }

    // The statement's last rows (up to `filas`), in its order, without
    // reading the rows before them: its order turned round, the first rows of
    // that. How many rows the statement has is counted on a thread and a
    // connection of their own (a count reads the whole table, which would
    // hold the window): totalContado() says when it is known. Reading more
    // of the end keeps the count. False, the model left as it was, when
    // that cannot be done (a statement run by the caller, one without an
    // order, or whose order cannot simply be turned round: first/skip/rows,
    // union, comments): read on to the end then. Throws ErrorBaseDatos: when
    // the statement fails the model is left as it was; when one of its rows
    // fails the model is left empty (the rows before it are gone by then).
    bool abrirAlFinal(int filas = 100);
    // The statement's rows again from the first one.
    void abrirAlPrincipio();
    // Showing the last rows: row 0 is the statement's primeraFila()th row,
    // of totalFilas(); both -1 until the count is known (contando() while it
    // is under way, errorCuenta() when it failed).
    bool enFinal() const { return enFinal_; }
    int primeraFila() const { return enFinal_ ? (total_ >= 0 ? total_ - rowCount() : -1) : 0; }
    int totalFilas() const { return enFinal_ ? total_ : -1; }
    bool contando() const { return contando_; }
    QString errorCuenta() const { return errorCuenta_; }

    // A row past the ones read is read up to through fetchMore(), checked;
    // Qt's own read-ahead there would take a failed fetch for the end.
    QVariant data(const QModelIndex& indice, int rol = Qt::DisplayRole) const override;
    // The rows' numbers are their places in the statement.
    QVariant headerData(int seccion, Qt::Orientation orientacion, int rol = Qt::DisplayRole) const override;
    // No more rows only when they ended well: a failure found at the end
    // marks the list and is told.
    bool canFetchMore(const QModelIndex& padre = QModelIndex()) const override;
    void fetchMore(const QModelIndex& padre = QModelIndex()) override;

signals:
    // A later screenful failed: the list shows fewer rows than it has.
    void quedoIncompleta();
    // The count of the statement's rows behind its last rows has come (or
    // failed): totalFilas() and the rows' numbers tell it now.
    void totalContado();

private:
    void instalar(QSqlQuery&& consulta);
    void releerLista();
    // Leaves the last rows: the count under way is not wanted any more.
    void dejarFinal();
    void contar(QSqlDatabase db, const QString& sinOrden);

    LecturaPorPartes lectura_;
    QString conexion_;
    QString sql_;
    QVariantList valores_;
    bool enFinal_ = false;   // holds the last rows, read in the reverse order
    int total_ = 0;          // the statement's rows; -1 while not counted
    bool contando_ = false;
    QString errorCuenta_;
    TConsultaEnHilo* cuenta_ = nullptr;   // made at the first count
};

// The statement with its order turned round ("order by a, b desc" → "order
// by a desc, b"; nulls that came first come last), or nothing when that
// cannot be done safely (see TModeloPorPartes::abrirAlFinal). `sinOrden`
// gets the statement without its order.
std::optional<QString> OrdenInvertido(const QString& sql, QString* sinOrden = nullptr);

// The same for an editable table (the maintenance pages). Its select runs in
// a reader's transaction. Each row it stores (an update, an insert, a
// delete) runs in a transaction of its own that ends whatever happens: Qt's
// own write leaves the transaction its driver starts for a statement that
// fails open in the model, holding back the server's cleaning, and runs
// every later try of the same row in that old snapshot. A row that cannot
// be stored is told to the operator, and the grid shows the row as the
// table holds it.
class TTablaPorPartes : public QSqlTableModel {
    Q_OBJECT
public:
    explicit TTablaPorPartes(QObject* parent = nullptr, const QSqlDatabase& db = QSqlDatabase());
    // select() that throws the failure of the statement or of its first
    // screenful (ErrorBaseDatos). A select() of Qt's own (after a row is
    // stored) tells its failure as a later screenful's.
    void seleccionar();
    bool incompleta() const { return lectura_.incompleta(); }
    void setContexto(const QString& texto) { lectura_.contexto = texto; }

    bool select() override;
    QVariant data(const QModelIndex& indice, int rol = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& padre = QModelIndex()) const override;
    void fetchMore(const QModelIndex& padre = QModelIndex()) override;
    // Stores the edited row (the grid leaves it); one that cannot be stored
    // is put back as the table holds it.
    bool submit() override;

signals:
    void quedoIncompleta();

protected:
    bool updateRowInTable(int fila, const QSqlRecord& valores) override;
    bool insertRowIntoTable(const QSqlRecord& valores) override;
    bool deleteRowFromTable(int fila) override;

private:
    void releerTabla();
    // Runs one row's statement with its values bound, in a transaction of
    // its own; false when it failed (told, and kept as lastError()).
    bool escribirFila(const QString& sql, const QVariantList& valores);

    LecturaPorPartes lectura_;
    // Whether a row's statement failed during the current submit().
    bool escrituraFallida_ = false;
    // The row whose update or delete failed (-1: an insert's).
    int filaFallida_ = -1;
};

// Whether the model is a big list whose read failed part-way.
bool ListaIncompleta(const QAbstractItemModel* modelo);
// Calls `aviso` (in `contexto`'s life) when a big list's read fails part-way;
// nothing for any other model.
void AlQuedarIncompleta(const QAbstractItemModel* modelo, QObject* contexto, const std::function<void()>& aviso);
// Reads a model on until it holds row `fila` (a negative one: to its end),
// letting the window paint between screenfuls; the operator's input waits
// until it is done. Whether the row is there.
bool LeerFilasHasta(QAbstractItemModel& modelo, int fila);
// The first row, from `desde` on, for which `es` holds, reading on towards it
// in the same way; -1 when the rows end (or their read fails) first.
int BuscarFilaLeyendo(QAbstractItemModel& modelo, int desde, const std::function<bool(int fila)>& es);

void AbrirDataSets(QObject* formulario);
void ReabrirDataSets(QObject* formulario);
void CerrarDataSet(TConjuntoDatos* conjunto);
void CerrarDataSets(QObject* formulario);
// Gives the in-memory dataset the columns of the readings table, empty.
void PrepararDataSetLecturas(TConjuntoMemoria& conjunto);
