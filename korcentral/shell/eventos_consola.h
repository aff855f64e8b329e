#pragma once
// The events list of the console (lower panel of the main window): the
// events of the last hours, newest first, with an icon and a colour per
// type; filtered by service, by phone or address, or to position-control
// events (one filter at a time, always by value); printed; and opened in a
// detail window. Window thread only: the worker threads only raise the
// main window's refresh flag.
#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QVariant>
#include <QVector>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QToolButton;
class QWidget;

namespace central {

class TFormDetalleEvento;

// The picture of an event type in the events' image list (-1: none) and its
// background (invalid: none).
int IconoTipoEvento(int tipo);
QColor ColorTipoEvento(int tipo);
// The picture `indice` of the events' image list (null for -1).
QIcon ImagenListaEventos(int indice);

struct FilaEvento {
    int rid = 0;
    int rservice = 0;
    QDateTime rdatetime;
    int rtype = 0;
    QString revent;
    QVariant rtel;   // null when the event has none
};

// The events of the last `horas` hours, newest first (br_lastevents).
// Errors reach the caller as ErrorBaseDatos.
QVector<FilaEvento> LeerUltimosEventos(QSqlDatabase db, int horas);

// Columns: 0 RDATETIME ("dd/MM/yy HH:mm:ss"), 1 RTYPE (icon only), 2 REVENT.
class TModeloEventos : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Rol { RolRid = Qt::UserRole + 1, RolServicio, RolTipo, RolTelefono, RolIcono };
    using QAbstractTableModel::QAbstractTableModel;

    void cargar(QVector<FilaEvento> filas);
    const QVector<FilaEvento>& filas() const { return filas_; }
    // Background by type ("Colorear los eventos según su tipo").
    void setColorear(bool c);

    int rowCount(const QModelIndex& padre = {}) const override;
    int columnCount(const QModelIndex& padre = {}) const override;
    QVariant data(const QModelIndex& i, int rol = Qt::DisplayRole) const override;

private:
    QVector<FilaEvento> filas_;
    bool colorear_ = true;
};

// The one filter of the list, a value compared with each row's value, never
// a text put together into an expression.
enum class ModoFiltroEventos { Ninguno, Servicio, Telefono, Posicion };

class TFiltroEventos : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void establecer(ModoFiltroEventos modo, int servicio = 0, const QString& telefono = {});
    ModoFiltroEventos modo() const { return modo_; }
    int servicio() const { return servicio_; }
    QString telefono() const { return telefono_; }

protected:
    bool filterAcceptsRow(int fila, const QModelIndex& padre) const override;

private:
    ModoFiltroEventos modo_ = ModoFiltroEventos::Ninguno;
    int servicio_ = 0;
    QString telefono_;
};

// The panel: built into the main window's `Panel_eventos` and its side
// panel `Panel_eventos_op`.
class TVistaEventos : public QObject {
    Q_OBJECT
public:
    TVistaEventos(QWidget* panelEventos, QWidget* panelOp, QObject* parent = nullptr);
    ~TVistaEventos() override;

    QLabel* Label_eventos = nullptr;          // "   Listado de eventos"
    QCheckBox* Check_ult_evento = nullptr;    // "Ver último"
    QTableView* eventos = nullptr;
    QPushButton* BImprimirEventos = nullptr;
    QPushButton* BDetalleEvento = nullptr;
    QWidget* DBNavigator1 = nullptr;          // nav_first, nav_prior, nav_next, nav_last
    QCheckBox* Check_filtra_serv = nullptr;
    QCheckBox* Check_filtra_tel = nullptr;
    QCheckBox* Check_filtra_cpos = nullptr;
    TModeloEventos* modelo = nullptr;
    TFiltroEventos* filtro = nullptr;

    // What the view asks of the main window: whether it is connected, and a
    // reload at the next tick of the master timer (act_eventos).
    std::function<bool()> conectado;
    std::function<void()> pedirRecarga;
    // The services grid's current service (its menu item filters by it);
    // 0 or less when there is no current row.
    std::function<int()> servicioActualConsola;
    // Shows the filter state on that menu item.
    std::function<void(bool)> marcarMenuFiltro;

    // Reloads the list (the master timer decided it): keeps the filter, goes
    // to the newest event with "Ver último" checked, else back to the event
    // that was current when it is still listed.
    void ActualizarEventos();
    // The same reload with the rows another thread read (no statement runs).
    void ActualizarEventos(QVector<FilaEvento> leidas);
    bool abierto() const { return abierto_; }

    // The filter run by the three boxes and the services grid's menu item
    // "Filtrar eventos del servicio" (`origen` is the control clicked, with
    // its new check state).
    enum class OrigenFiltro { Menu, Servicio, Telefono, Posicion };
    void filtrareventosClick(OrigenFiltro origen, bool marcado);
    // The check state the menu item shows.
    bool FiltroMenuMarcado() const { return menuMarcado_; }

    // The current event's values (0 / null without one).
    int ridActual() const;
    int filaActual() const;   // row in the list as shown, -1 without one
    void irAFila(int fila);

    void BImprimirEventosClick();
    // "Imprimir ..." / "Eventos de este servicio" of the services grid.
    void m_imp_eventosClick(int servicio);
    void BDetalleEventoClick();
    TFormDetalleEvento* detalle() const { return detalle_; }

private:
    void despuesDeMoverse();
    void mostrarEstadoFiltro();
    void irARid(int rid);

    QWidget* panel_ = nullptr;
    bool abierto_ = false;
    bool enRecarga_ = false;
    bool menuMarcado_ = false;
    bool enFiltro_ = false;
    TFormDetalleEvento* detalle_ = nullptr;
};

}  // namespace central
