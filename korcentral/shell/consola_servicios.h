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
#include "korcentral/core/modelo_servicios.h"

#include <QPixmap>
#include <QSqlRecord>
#include <QString>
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

// The pictures of the trees and the services grid, 16 × 16, by index (0
// ok, 1 clock, 2 yellow warning, 3 no contact, 4 not started, 5 orange
// warning, 11 hand, 12 hand with tick, 14 calendar, 15 second tick); a null
// pixmap for an index without a picture.
QPixmap ImagenArbol(int indice);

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
    // The same reload with the services of now another thread read: the
    // grid, its count and the detail strip are painted, no statement runs.
    void FiltrarServiciosPant(const ServiciosAhora& leidos);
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
    void Filtrar(const std::function<RecargaServicios(bool brenvia)>& recargar);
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
