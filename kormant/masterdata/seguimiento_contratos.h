#pragma once
// The contract follow-up: for every line of the chosen contracts, which
// promised visits were made, by whom, with how many hours, at what cost and
// for what amount, period by period, and which visits are still due and on
// which day. Widget-free: it works on the connections it is given (the
// window's, or a thread's own), reports progress through a callback and
// stops between contracts when asked.
//
// The readings come from regs4pc: a guard's entries, exits and service
// readings are cut into visits at one client; the services read in a visit
// are matched to the contract's lines and each match becomes one row of the
// work table tmp_seguim_contratos. Then every line is completed period by
// period with running totals and one row per visit still missing.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

// A where-clause with its values: "?" placeholders in `texto`, bound in
// order from `valores`; nothing from outside is ever spliced into the text.
struct TFiltroSQL {
    QString texto;
    QVariantList valores;
    bool vacio() const { return texto.trimmed().isEmpty(); }
    // Appends " and (...)" with its values.
    TFiltroSQL& y(const QString& clausula, const QVariantList& v = {});
};

// Runs a forward-only statement with its values bound in order; the error it
// throws (ErrorBaseDatos) carries the statement after the database's text, so
// the operator's message shows which query of a long run failed.
QSqlQuery EjecutarConSQL(QSqlDatabase db, const QString& sql, const QVariantList& valores = {});

// One reading of regs4pc as the walk reads it.
struct TLecturaSeguimiento {
    int worker = 0;
    QDateTime datetime;
    int turn = 0;
    int cut = 0;
    QChar rtype;            // 'I' entry, 'O' exit, else a point reading
    int client = 0;
    int service = 0;
    double interval = 0;    // days
};

// One row of the work table (column name, lower case → value).
using TFilaSeguimiento = QHash<QString, QVariant>;

// The result views the reports read, already narrowed by the view options.
struct TResultadoSeguimiento {
    struct Periodo {
        TFilaSeguimiento datos;              // contrato … periodo, iniper, finper, veces, contador, dif
        QList<TFilaSeguimiento> visitas;     // in running-total order
    };
    struct Linea {
        TFilaSeguimiento datos;              // contract, service, worker, servicename, workername, days, duration,
                                             // times, pernum, period, price, pricemode, comments, nombreperiodo
        QList<Periodo> periodos;
        QList<TFilaSeguimiento> prevision;   // by forecast day
        QList<TFilaSeguimiento> todasVisitas;   // every row of the line (state totals), by period and time
    };
    struct Contrato {
        TFilaSeguimiento datos;              // code, extcode, dini, dend, client, clientname, zone, zonename, altcode
        QList<Linea> lineas;
    };
    QList<Contrato> contratos;
};

// View options (the follow-up window's boxes).
struct TVistaSeguimiento {
    bool soloRealizadas = false;
    bool soloNoRealizadas = false;
    bool horizonte = false;        // "Previsión para los próximos" enabled and ticked
    int diasFuturo = 30;
};

class TSeguimientoContratos {
public:
    // `bd`: the main database; `trabajo`: the work database, whose
    // tmp_seguim_contratos is recreated empty here. Loads the client and
    // guard lists; database errors reach the caller.
    TSeguimientoContratos(QSqlDatabase bd, QSqlDatabase trabajo);
    ~TSeguimientoContratos();

    // Progress: (contracts done, contracts in the run), after each contract.
    std::function<void(int, int)> progreso;
    // Asked before each contract; true stops the run.
    std::function<bool()> cancelar;
    // Messages for the user (a contract without lines, an empty filter);
    // nothing is shown when it is not set.
    std::function<void(const QString&, int tipo)> aviso;
    // The readings of a span; by default regs4pc on `bd`.
    std::function<QList<TLecturaSeguimiento>(const QDateTime&, const QDateTime&)> lecturas;
    // Errors that the program sends to the error alert routine.
    std::function<void(const QString&)> alerta;

    TVistaSeguimiento vista;
    QDate hoy = QDate::currentDate();

    enum class Fin { SinContratos, Completo, Cancelado };
    // Follows every contract of `filtro_c` (over contracts, no alias), only
    // the lines of `filtro_s` (over contrdet, no alias; may be empty).
    // `diasprev` is accepted and not used.
    Fin SeguimientoContratos(const TFiltroSQL& filtro_c, const TFiltroSQL& filtro_s, int diasprev = 0);
    // One contract: writes the rows of the visits made. Throws ErrorBaseDatos.
    void SeguimientoContrato(const TFiltroSQL& filtro_s, int contrato, int clientecontrato, const QString& codext,
                             const QDate& inicio, const QDate& fin);
    // Running totals and missing visits of every selected line.
    void CompletarPeriodos();
    // The result views of the last run, narrowed by `vista`.
    TResultadoSeguimiento MostrarResultado() const;

    QSqlDatabase trabajo() const { return trabajo_; }
    // Rows of the work table, for tests and tools: every row, by line, period and time.
    QList<TFilaSeguimiento> Filas(const QString& donde = {}, const QVariantList& valores = {}) const;

private:
    struct Impl;
    Impl* d_;
    QSqlDatabase bd_, trabajo_;
    TFiltroSQL filtroC_, filtroS_;
};
