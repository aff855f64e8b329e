#pragma once
// The services console: the left pane of the main window with the services
// under control right now (one row per service of the day from the
// procedure br_servpant, with a status picture and text), the two-line
// detail strip of the selected row, the count of services and alerts in the
// window's status label, the popup menu with its filter and sort commands,
// and the column of indicator pictures of the optional functions.
//
// Everything here runs on the window thread. The rows are read once per
// reload; filter and sort work on the rows already read and stay in force
// across reloads. The filter is a field and a value compared in the proxy,
// never a text put together from the row's values.
#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <functional>

class ArchivoIni;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QTableView;

namespace central {

class TAccionesServicio;
class TFormMain;

// The edition of the running program: Brenvia controls the KORSEC database.
bool EdicionBrenvia();

// The services query of the edition (its six lines joined by "\n"); the two
// parameters are the contact margins before and after a service.
QString ConsultaServiciosPant(bool brenvia);

// Status text and picture of one row; `icono` is an index of the tree
// pictures (ImagenArbol), -1 for none.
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

// The pictures of the trees and the services grid, 16 × 16, by index (0
// ok, 1 clock, 2 yellow warning, 3 no contact, 4 not started, 5 orange
// warning, 11 hand, 12 hand with tick, 14 calendar, 15 second tick); a null
// pixmap for an index without a picture.
QPixmap ImagenArbol(int indice);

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

    // The rows of a reload: every row of the query, already executed.
    void Cargar(QSqlQuery& consulta, bool brenvia);
    void Vaciar();
    // A row as a record of the query's columns (built on each call).
    QSqlRecord Fila(int i) const;
    const EstadoServicio& Estado(int i) const { return estados_[i]; }
    bool EnAlerta(int i) const { return alertas_[i]; }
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
    int colServicio_ = -1;
    int filasPrevistas_ = 0;   // rows of the last reload
};

// Filter by value and sort by a list of fields (nulls first), on the rows
// already read.
class TProxyServicios : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void EstablecerFiltro(const FiltroServicios& f);
    const FiltroServicios& Filtro() const { return filtro_; }
    void EstablecerOrden(const QStringList& campos);
    const QStringList& Orden() const { return orden_; }
    // Each sort first turns the order's fields into per-row keys, so that a
    // comparison neither looks a field up by name nor converts a value.
    void sort(int columna, Qt::SortOrder orden = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int fila, const QModelIndex& padre) const override;
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override;

private:
    FiltroServicios filtro_;
    QStringList orden_;
    // The keys of the sort under way: one entry per row and field.
    QVector<QVariant> claves_;
    int camposClave_ = 0;
};

class TConsolaServicios : public QWidget {
    Q_OBJECT
public:
    explicit TConsolaServicios(TFormMain* main, QWidget* parent = nullptr);

    QLabel* titulo = nullptr;
    QTableView* servicios = nullptr;
    QWidget* Panel_info_serv = nullptr;
    QLabel* DBText[8] = {};   // 1 to 7 as in the form; [0] unused

    QMenu* menu_servicios = nullptr;
    QAction* m_resumen = nullptr;
    QAction* m_filtrar_eventos = nullptr;
    QAction* m_contactar = nullptr;
    QAction* m_solicitar = nullptr;
    QAction* m_excluir = nullptr;
    QAction* m_editar = nullptr;
    QMenu* m_filtrar = nullptr;
    QAction* m_filtro[4] = {};   // cliente, zona, delegación, (no filtrar)
    QMenu* m_ordenar = nullptr;
    QAction* m_orden[7] = {};    // hora de inicio … delegación
    QMenu* m_imprimir = nullptr;
    QAction* m_imp_eventos = nullptr;
    QAction* m_imp_actual = nullptr;
    QAction* m_sincontacto_act = nullptr;
    // The handlers of the service items (summary, contacts, request,
    // exclusion, editing, printed lists).
    TAccionesServicio* acciones = nullptr;

    // Current filter and sort; the hint of m_filtrar is the readable form
    // of the filter for print titles.
    FiltroServicios filtroservpant;
    QString ordenservpant = QStringLiteral("rhini, rservname");
    QString HintFiltro() const;

    // Reload (the master timer calls it when the refresh flag is up).
    void FiltrarServiciosPant();
    bool Abierta() const { return abierta_; }
    // The detail strip for the current row.
    void qPantAfterScroll();
    // Filter (0 client, 1 zone, 2 branch, 3 none) and sort (0 to 6) commands.
    void m_filtroClick(int indice);
    void m_orden_Click(int indice);
    int IndiceOrden() const;
    // Enables the menu items for the current row (each time it opens).
    void menu_serviciosPopup();

    // The sort choice between runs, in the window's placement section.
    void GuardarOrden(ArchivoIni& ini, const QString& seccion) const;
    void RestaurarOrden(const ArchivoIni& ini, const QString& seccion);

    // Indicator pictures of the optional functions in the main window's
    // Panel_indic; hidden all when the console has no data connection.
    void SituarIndicadores();
    void OcultarIndicadores();
    QLabel* Indicador(const QString& nombre) const;

    // Rows as shown (filtered and sorted), the current one.
    int FilasVisibles() const;
    QSqlRecord FilaVisible(int i) const;
    QString TextoVisible(int i) const;
    int IconoVisible(int i) const;
    bool HayFilaActual() const;
    QSqlRecord FilaActual() const;
    int ServicioActual() const;
    bool SeleccionarServicio(int servicio);

    // Whether the mass download is on (its label is green); until that part
    // of the console is in place it is off.
    std::function<bool()> descargaMasivaActiva;

    TModeloServicios* modelo() const { return modelo_; }
    TProxyServicios* proxy() const { return proxy_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void CrearMenu();
    void AjustarColumnas();
    // The actions of the menu that later parts of the console provide.
    void AccionNoDisponible(const QString& nombre);

    TFormMain* main_;
    TModeloServicios* modelo_;
    TProxyServicios* proxy_;
    QActionGroup* grupoFiltro_ = nullptr;
    QActionGroup* grupoOrden_ = nullptr;
    bool abierta_ = false;
    bool despuesDesplazar_ = true;   // the after-scroll handler is attached
    QString hintFiltro_;
    QList<QLabel*> indicadores_;
};

}  // namespace central
