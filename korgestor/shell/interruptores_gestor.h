#pragma once
// Tools of the main window that act on many service rows at once: the
// control switches (one service, one client, every listed client), the
// search of services by phone or address, and the replacement of a phone,
// phone range or address in every service where it appears.
#include "korgestor/shell/form_main_gestor_nodos.h"

#include <QGroupBox>
#include <QSqlDatabase>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace gestor {

class TFormMain;

// ---- Control switches ----

// Writes the control flag of one service definition (every weekday row of
// its group when `daysgroup` > 0) in its own transaction; throws ErrorBaseDatos.
void CambiarControlServicio(QSqlDatabase db, int servicio, int daysgroup, bool activo);
// The client and all its services.
void CambiarControlCliente(QSqlDatabase db, int cliente, bool activo);
// A click on `interr_servicio` or `interr_cliente` (already turned over).
// `activa`: whether the main window is the active one.
void InterruptorClick(TFormMain& w, QCheckBox* sender, bool activa);
// The menu entries for every listed client.
void ActivarControlTodosLosClientes(TFormMain& w, bool activar);

// ---- Service search ----

struct FiltroBusquedaServicios {
    QString texto;        // phone or address (trimmed)
    bool estricta = false;
    int dia = 0;          // 1 Monday .. 7 Sunday, 0 any
    int cliente = 0;      // 0 any
    bool soloActivos = false;
    bool ordenDia = false;   // else by client
};
ConsultaSQL SqlBuscarServicios(const FiltroBusquedaServicios& f);
// The text of a result node (tel: ..., with the branch office when imported).
QString TextoNodoBusqueda(const QString& tel, const QString& servname, const QString& clientname, int wday, const QTime& hini,
                          const QTime& hend, const QString& brcode, bool ordenDia);

// The search panel of the main window.
class TPanelBuscarServicios : public QGroupBox {
    Q_OBJECT
public:
    TPanelBuscarServicios(TFormMain& w, std::function<bool()> activa, QWidget* padre);

    QLineEdit* Edit_telef;
    QComboBox* Combo_dia;
    QComboBox* combo_cliente;
    QCheckBox* Check_filtrar_activos;
    QCheckBox* Check_filtrar_estricto;
    QComboBox* orden_filtrar;
    QPushButton* BFiltrar;
    QPushButton* BRemplazar;
    QTreeView* arbol_buscar;
    QStandardItemModel* modelo_buscar;

    void BFiltrarClick();
    void CargarClientes();
    void arbol_buscarDblClick();

private:
    TFormMain& w_;
    std::function<bool()> activa_;
};

// ---- Phone replacement ----

struct Remplazo {
    QString origen;
    QString destino;
    int tipo = 0;      // TipoRemplazo
    int ambito = 0;    // AmbitoRemplazo
    int cliente = 0;   // the selected client
};
// Replaces inside the caller's transaction and returns how many phone rows
// and report lists changed. Failures of single statements go to the
// developer alert and the rest goes on.
int RemplazarTelefonos(QSqlDatabase db, const Remplazo& r);
// The list with every entry equal to `x` (any case) replaced by `destino`,
// lower case, ',' separated, without blanks; `cambiado` tells whether any was.
QString RemplazarEnListaEmails(const QString& lista, const QString& x, const QString& destino, bool& cambiado);
// "Remplazar": the dialog, the replacement and the confirmation.
void BRemplazarClick(TFormMain& w);

}  // namespace gestor
