#pragma once
// The data side of the services console, without windows: the console's
// query (procedure br_servpant), the status text and picture index of each
// row, the alert count and the status label's text, the sorts and the
// filter, and the model and proxy the grid shows.
//
// A reload reads every row again. The console reloads about every 10 s
// whether or not anything happened, so a reload does only the work the
// changes ask for: a row that comes back as it was keeps its status, and
// when no row came, went or changed a value the order or the filter reads,
// the rows keep their places (no reset, no sort); the changed rows are
// signalled for repainting.
#include <QAbstractTableModel>
#include <QColor>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

namespace central {

// The edition of the running program: Brenvia controls the KORSEC database.
bool EdicionBrenvia();

// The services query of the edition (its six lines joined by "\n"); the two
// parameters are the contact margins before and after a service.
QString ConsultaServiciosPant(bool brenvia);

// Status text and picture of one row; `icono` is an index of the tree
// pictures (ImagenArbol in the windows), -1 for none.
struct EstadoServicio {
    QString texto;
    int icono = -1;
};
EstadoServicio CalcularCamposSeg(const QSqlRecord& fila);    // Brenvia
EstadoServicio CalcularCamposMant(const QSqlRecord& fila);   // Oltamar

// The display text of a column as the detail strip and the status texts show
// it: label, ": " and the value (times as hh:mm, minute counts as "N min.");
// an empty text for a null value or a column without a label.
QString TextoCampoServicio(const QSqlRecord& fila, const QString& campo, bool brenvia);

// Whether a row counts as an alert in the status label.
bool FilaEnAlerta(const QSqlRecord& fila, bool brenvia);
// The status label's text and colour for N services and A alerts.
struct RecuentoServicios {
    QString texto;
    QColor color;
};
RecuentoServicios TextoRecuentoServicios(int servicios, int alertas);

// The seven sorts of "Ordenar por ..." (index 0 to 6) as field lists; any
// other index gives the first.
QStringList CamposOrdenServicios(int indice);
QString TextoOrdenServicios(int indice);   // the fields joined by ", "

// A filter of the grid: the rows whose `campo` equals `valor`; a null value
// keeps the rows where the field is null. No field: no filter.
struct FiltroServicios {
    QString campo;
    QVariant valor;
    bool activo() const { return !campo.isEmpty(); }
};

// A field of a row by name, as the console's handlers read the current row:
// missing and null fields read as null, 0, false or an empty text; texts
// without the blanks that pad them.
QVariant csValor(const QSqlRecord& r, const QString& campo);
bool csNulo(const QSqlRecord& r, const QString& campo);
int csEntero(const QSqlRecord& r, const QString& campo);
bool csBool(const QSqlRecord& r, const QString& campo);
QString csTexto(const QSqlRecord& r, const QString& campo);

// The sort's order of two values of one column: nulls first, texts without
// their padding blanks, numbers, dates and times by value.
int csComparar(const QVariant& a, const QVariant& b);
// The filter's equality: texts without their padding blanks.
bool csIguales(const QVariant& a, const QVariant& b);

// The rows of the last reload, with their calculated status. The values
// are kept as one flat array under one set of column names: a record per
// row would repeat every column's name and type for each service.
class TModeloServicios : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { RolFila = Qt::UserRole + 1, RolIcono };
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& padre = {}) const override;
    int columnCount(const QModelIndex& padre = {}) const override;
    QVariant data(const QModelIndex& i, int rol = Qt::DisplayRole) const override;

    // The picture of a status index for Qt::DecorationRole; the windows
    // supply it (no picture without it).
    void EstablecerImagenes(std::function<QPixmap(int)> imagen) { imagen_ = std::move(imagen); }

    // The rows of a reload: every row of the query, already executed. The
    // model is reset when the columns, the number of rows or a row's service
    // changed; otherwise the rows whose values changed are signalled
    // (dataChanged). Returns whether it was reset.
    bool Cargar(QSqlQuery& consulta, bool brenvia);
    void Vaciar();
    // The columns whose values changed in the last load, one bit per
    // position (positions from 63 on share the last bit); every bit after a
    // reset.
    quint64 ColumnasCambiadas() const { return cambiadas_; }
    // Rises whenever the columns' names or positions may have changed.
    int Estructura() const { return estructura_; }

    // A row as a record of the query's columns (built on each call).
    QSqlRecord Fila(int i) const;
    const EstadoServicio& Estado(int i) const { return estados_[i]; }
    bool EnAlerta(int i) const { return alertas_[i]; }
    int Alertas() const { return totalAlertas_; }   // rows in alert
    int Filas() const { return estados_.size(); }
    bool TieneCampo(const QString& campo) const;
    // The position of a column (-1 without it) and a value by position.
    int Columna(const QString& campo) const { return columnas_.indexOf(campo); }
    const QVariant& Valor(int fila, int columna) const { return valores_[qsizetype(fila) * columnas_.count() + columna]; }
    // The service code of a row (0 without the column).
    int Servicio(int fila) const;

private:
    QSqlRecord columnas_;
    QVector<QVariant> valores_;
    QVector<EstadoServicio> estados_;
    QVector<bool> alertas_;
    QVector<int> filasCambiadas_;   // of the load under way; kept for its memory
    std::function<QPixmap(int)> imagen_;
    int colServicio_ = -1;
    int filasPrevistas_ = 0;   // rows of the last load
    int totalAlertas_ = 0;
    int estructura_ = 0;
    quint64 cambiadas_ = ~quint64(0);
};

// Filter by value and sort by a list of fields (nulls first), on the rows
// already read. The fields' positions are looked up once for each set of
// columns, so a comparison neither looks a field up by name nor copies a
// value.
class TProxyServicios : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void EstablecerFiltro(const FiltroServicios& f);
    const FiltroServicios& Filtro() const { return filtro_; }
    void EstablecerOrden(const QStringList& campos);
    const QStringList& Orden() const { return orden_; }
    // Whether a load that changed the columns `cambiadas` (as the model
    // gives them) can move, hide or show rows: it touched a field of the
    // sort or of the filter.
    bool Afectado(quint64 cambiadas) const;

protected:
    bool filterAcceptsRow(int fila, const QModelIndex& padre) const override;
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override;

private:
    void Posiciones() const;

    FiltroServicios filtro_;
    QStringList orden_;
    // Positions of the sort's and the filter's fields in the model's
    // columns, for the model's structure `estructura_`.
    mutable QVector<int> posOrden_;
    mutable int posFiltro_ = -1;
    mutable int estructura_ = -1;
    mutable const void* modelo_ = nullptr;
};

// One reload of the console's rows: runs the query with the settings'
// contact margins, loads the model, and re-sorts or re-filters only when the
// load may have moved rows. N and A are the rows shown and those in alert.
// `movidas` tells whether the rows shown may have changed places, so the
// current row must be looked for again. Throws ErrorBaseDatos.
struct RecargaServicios {
    int filas = 0;
    int alertas = 0;
    bool movidas = true;
};
RecargaServicios RecargarServiciosPant(QSqlDatabase db, TModeloServicios& modelo, TProxyServicios& proxy, bool brenvia);

}  // namespace central
