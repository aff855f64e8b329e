#pragma once
// The data side of the services console, without windows: the console's
// rows (those of the procedure br_servpant, worked out in the program from
// the services of now), the status text and picture index of each row, the
// alert count and the status label's text, the sorts and the filter, and the
// model and proxy the grid shows.
//
// A reload reads every row again. The console reloads about every 10 s
// whether or not anything happened, so a reload does only the work the
// changes ask for: a row that comes back as it was keeps its status, and
// when no row came, went or changed a value the order or the filter reads,
// the rows keep their places (no reset, no sort); the changed rows are
// signalled for repainting.
#include "korcentral/core/servicios_ahora.h"
#include "shared/bd.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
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
#include <optional>
#include <vector>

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

// Where a load's rows come from: the console's query, or the services of
// now worked out in the program. Both give the same columns (names and
// types) and the same values, nulls and types for the same rows.
class FilasServicios {
public:
    virtual ~FilasServicios() = default;
    // The columns, the same for every row.
    virtual QSqlRecord Columnas() = 0;
    // Moves to the next row (the first at the first call); false after the last.
    virtual bool Siguiente() = 0;
    // A value of the current row, by column position.
    virtual QVariant Valor(int columna) = 0;
    // A value of the current row against the one the model kept for the
    // same place: the same, the same but to be taken anyway (see
    // Compartidos), or another one.
    enum Comparacion { kMismo, kMismoAparte, kOtro };
    virtual Comparacion Comparar(int columna, const QVariant& guardado);
    // Whether the values share their data with rows kept between loads: a
    // text read again equal to the one in the model is taken anyway, so that
    // both hold one copy of it even after the kept rows were read again.
    virtual bool Compartidos() const { return false; }
};

// The rows of an executed query (the console's, br_servpant).
class FilasConsulta final : public FilasServicios {
public:
    explicit FilasConsulta(QSqlQuery& consulta) : consulta_(consulta) {}
    QSqlRecord Columnas() override { return consulta_.record(); }
    bool Siguiente() override { return ::Siguiente(consulta_); }
    QVariant Valor(int columna) override { return consulta_.value(columna); }

private:
    QSqlQuery& consulta_;
};

// The console's rows from the services of now of the last read: the rows
// br_servpant lists for the same margins, in the same order, with its
// columns, values and types as the database driver gives them (flags as
// padded texts, nulls as null values of the column's type, the zone as
// text in both editions; the control columns null unless the service's
// control row is of the service day). Texts share the kept definitions'
// data, and are as those keep them: without blanks at their end, which the
// console neither shows, sorts nor filters by.
class FilasServiciosAhora final : public FilasServicios {
public:
    // `zonas`: KORMANT's zone codes as texts, kept between loads so that an
    // unchanged zone is not made again at every load (none: made each time).
    FilasServiciosAhora(const ServiciosAhora& ahora, bool brenvia, QHash<int, QString>* zonas = nullptr);
    QSqlRecord Columnas() override;
    bool Siguiente() override;
    QVariant Valor(int columna) override;
    // Compares the kept value with the row's own without making a value of
    // it: at rest every value of every row is compared at every reload.
    Comparacion Comparar(int columna, const QVariant& guardado) override;
    bool Compartidos() const override { return true; }

private:
    const ServiciosAhora& ahora_;
    bool brenvia_;
    QHash<int, QString>* zonas_;
    const std::vector<int>& campos_;   // what each column holds
    qsizetype actual_ = -1;
    const ServicioAhora* servicio_ = nullptr;
    const FilaControl* control_ = nullptr;   // of the service day
};

// One row of the console worked out from the services of now, as the model
// keeps it: the service (its definition shared with the kept definitions)
// and the control row of its service day, if it has one.
struct FilaServicioAhora {
    ServicioAhora servicio;
    std::optional<FilaControl> control;
};

// The rows of the last reload, with their calculated status. The rows of a
// query are kept as one flat array of values under one set of column names
// (a record per row would repeat every column's name and type for each
// service); the rows the console reloads from the services of now keep only
// what they are made of (the shared definition, the service day's hours and
// calendar entry, a copy of the control row) and each value is made when
// asked. The status text too is made when asked; the picture and the alert
// are kept.
class TModeloServicios : public QAbstractTableModel {
    Q_OBJECT
public:
    enum { RolFila = Qt::UserRole + 1, RolIcono };
    explicit TModeloServicios(QObject* padre = nullptr);
    ~TModeloServicios() override;

    int rowCount(const QModelIndex& padre = {}) const override;
    int columnCount(const QModelIndex& padre = {}) const override;
    QVariant data(const QModelIndex& i, int rol = Qt::DisplayRole) const override;

    // The picture of a status index for Qt::DecorationRole; the windows
    // supply it (no picture without it).
    void EstablecerImagenes(std::function<QPixmap(int)> imagen) { imagen_ = std::move(imagen); }

    // The rows of a reload: every row of the source (or of the console's
    // query, already executed). The model is reset when the columns, the
    // number of rows or a row's service changed; otherwise the rows whose
    // values changed are signalled (dataChanged). Returns whether it was
    // reset.
    bool Cargar(FilasServicios& filas, bool brenvia);
    bool Cargar(QSqlQuery& consulta, bool brenvia);
    // The rows of now worked out in the program: the services of now the
    // model keeps (from the first reload of the edition until Vaciar) are
    // read again for the margins and loaded as above. Throws ErrorBaseDatos.
    bool Recargar(QSqlDatabase db, int imin, int emin, bool brenvia);
    // The same load from services of now read elsewhere (another thread's
    // connection): nothing is read here and `leidos` is not kept.
    bool CargarLeidos(const ServiciosAhora& leidos, bool brenvia);
    // The services of now kept for the reloads, if any.
    const ServiciosAhora* Ahora() const { return ahora_ ? &*ahora_ : nullptr; }
    ServiciosAhora* Ahora() { return ahora_ ? &*ahora_ : nullptr; }
    // Empties the model and drops the kept services of now (the next reload
    // reads everything again, from whichever database is then open).
    void Vaciar();
    // The columns whose values changed in the last load, one bit per
    // position (positions from 63 on share the last bit); every bit after a
    // reset.
    quint64 ColumnasCambiadas() const { return cambiadas_; }
    // Rises whenever the columns' names or positions may have changed.
    int Estructura() const { return estructura_; }

    // A row as a record of the query's columns (built on each call).
    QSqlRecord Fila(int i) const;
    // The status of a row (its text made on each call).
    EstadoServicio Estado(int i) const;
    bool EnAlerta(int i) const { return alertas_[i]; }
    int Alertas() const { return totalAlertas_; }   // rows in alert
    int Filas() const { return int(iconos_.size()); }
    bool TieneCampo(const QString& campo) const;
    // The position of a column (-1 without it) and a value by position.
    int Columna(const QString& campo) const { return columnas_.indexOf(campo); }
    QVariant Valor(int fila, int columna) const;
    // The service code of a row (0 without the column).
    int Servicio(int fila) const;

private:
    bool CargarAhora(const ServiciosAhora& a, bool brenvia);
    bool TerminarCarga(bool reinicio, quint64 cambiadas);

    QSqlRecord columnas_;
    bool brenvia_ = true;
    // A query's rows.
    QVector<QVariant> valores_;
    // Or the rows of now, and the definitions they point into.
    std::vector<FilaServicioAhora> filasAhora_;
    std::shared_ptr<const BloqueDefiniciones> definiciones_;
    bool deAhora_ = false;
    QVector<qint8> iconos_;
    QVector<bool> alertas_;
    QVector<int> filasCambiadas_;   // of the load under way; kept for its memory
    std::function<QPixmap(int)> imagen_;
    std::optional<ServiciosAhora> ahora_;
    bool ahoraBrenvia_ = false;
    mutable QHash<int, QString> zonas_;   // see FilasServiciosAhora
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

// One reload of the console's rows: the services of now for the settings'
// contact margins (TModeloServicios::Recargar), loaded into the model, and
// re-sorts or re-filters only when the load may have moved rows. N and A are the rows shown and those in alert.
// `movidas` tells whether the rows shown may have changed places, so the
// current row must be looked for again. Throws ErrorBaseDatos.
struct RecargaServicios {
    int filas = 0;
    int alertas = 0;
    bool movidas = true;
};
RecargaServicios RecargarServiciosPant(QSqlDatabase db, TModeloServicios& modelo, TProxyServicios& proxy, bool brenvia);
// The same with the services of now already read (no statement runs).
RecargaServicios RecargarServiciosPant(const ServiciosAhora& leidos, TModeloServicios& modelo, TProxyServicios& proxy,
                                       bool brenvia);

}  // namespace central
