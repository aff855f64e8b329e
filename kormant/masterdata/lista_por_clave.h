#pragma once
// A big list read by its key, a window of rows at a time.
//
// A list that reads its statement from the top and on as its view scrolls
// must read every row before the one it is asked for: going to a client far
// down, changing the order around the current client, or pressing End read
// the table up to there, and kept every row read. This list holds only the
// rows around what is shown: it reads the screenful after or before a row by
// that row's key ("where key > ? order by key rows n", the other way with a
// descending order), so any row, the last one included, is as near as the
// first, and it lets go of rows far from the view. Every order it is given
// needs an index on its columns both ways (see the schema) for those reads to
// start at the key instead of at the top of the table.
#include "shared/lectura_en_hilo.h"

#include <QAbstractListModel>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// One column of a list's order and the least value its type holds: an empty
// value sorts before every other, and "column >= least" walks the index past
// the empty ones where "is not null" would read them all.
struct ColumnaOrden {
    QString nombre;
    QVariant minimo;
};

// What a list shows and how. The last column of the order is the row's code:
// unique and never empty, it settles every tie.
struct DefinicionLista {
    QString tabla;
    QStringList columnas;          // shown; the first is the code
    QList<ColumnaOrden> orden;
    QStringList condiciones;       // the list's options, each value bound
    QVariantList valores;

    // "select <columns> from <table> where <options>"; with `extra` conditions.
    QString consulta(const QStringList& extra = {}) const;
    QString ordenAscendente() const;
};

// Rows of a list read together: the rows (the shown columns, then the
// order's) and whether they reach the list's first and last rows.
struct TramoLista {
    QVector<QVariantList> filas;
    bool alPrincipio = true;
    bool alFinal = true;
};

class TListaPorClave : public QAbstractListModel {
    Q_OBJECT
    // What every big list tells (ListaIncompleta).
    Q_PROPERTY(bool incompleta READ incompleta)
public:
    explicit TListaPorClave(QObject* parent = nullptr);

    // Rows read at a time, and the most held before the far end is let go.
    static constexpr int kPagina = 100;
    static constexpr int kMaximo = 600;

    // A new statement; nothing is read yet and the list is empty.
    void definir(QSqlDatabase db, const DefinicionLista& d);
    const DefinicionLista& definicion() const { return def_; }
    void cerrar();
    // The first rows, the last rows, or the rows around the row with that
    // code. Each throws ErrorBaseDatos: the first two then leave the rows
    // held as they were (an empty list is marked incomplete), abrirEn
    // empties the list and marks it incomplete. abrirEn answers false,
    // leaving the list as it was, when the list's options do not let the
    // row in.
    void abrirAlPrincipio();
    void abrirAlFinal();
    bool abrirEn(int codigo);
    // The rows around the row with that code as abrirEn reads them, on any
    // connection (a thread's); none when the list's options do not let the
    // row in. Throws ErrorBaseDatos.
    static std::optional<TramoLista> LeerAlrededor(QSqlDatabase db, const DefinicionLista& d, int codigo);
    // Holds those rows (read by this list's definition) in place of its own.
    void poner(TramoLista t);
    // Reads the rows before the first one held; how many came. A failure
    // marks the list incomplete (and is told once), as a later screenful's.
    // A failed screenful stops the view's own reads past that end, so that
    // a link that is down is not asked again at every turn; the next read
    // that succeeds (either end, or an opening) makes the list whole again.
    int leerAntes();
    // The operator moves on the list again: a screenful that failed is
    // asked again when the view next wants it (canFetchMore).
    void reanudar();
    // Lets go of the rows before `desde` and after `hasta`.
    void soltar(int desde, int hasta);

    bool alPrincipio() const { return alPrincipio_; }
    bool alFinal() const { return alFinal_; }
    bool incompleta() const { return incompleta_; }
    // -1 when the row is not among those held.
    int filaDe(int codigo) const;
    int codigo(int fila) const;
    // A shown column's value (0 is the code).
    QVariant valor(int fila, int columna) const;

    int rowCount(const QModelIndex& padre = QModelIndex()) const override;
    QVariant data(const QModelIndex& indice, int rol = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& padre = QModelIndex()) const override;
    void fetchMore(const QModelIndex& padre = QModelIndex()) override;

    // What a failure is told in ("Error en …").
    QString contexto;

signals:
    // A later read failed: the list shows fewer rows than it has.
    void quedoIncompleta();
    // A read succeeded after one that failed: the list is whole again.
    void quedoCompleta();

private:
    using Fila = QVariantList;   // the shown columns, then the order's
    QVariantList clave(const Fila& f) const;
    // Up to n rows after (or before) the key, in the list's order; from the
    // top (or the end) without one.
    QVector<Fila> leerTramo(bool adelante, const QVariantList* clave, int n) const;
    static QVector<Fila> LeerTramo(QSqlDatabase db, const DefinicionLista& d, bool adelante, const QVariantList* clave, int n);
    // The first (or last) rows, read without touching those held.
    QVector<Fila> leerExtremo(bool adelante);
    void fallar(const QString& texto);
    // A read that succeeded after a failure: the list is whole again.
    void completar();
    void reiniciar(QVector<Fila> filas, bool alPrincipio, bool alFinal);

    QSqlDatabase db_;
    DefinicionLista def_;
    QVector<Fila> filas_;
    bool alPrincipio_ = true;
    bool alFinal_ = true;
    bool incompleta_ = false;
    bool pausaFinal_ = false;   // a screenful after the last row failed: not asked again by itself
};

