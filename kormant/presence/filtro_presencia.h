#pragma once
// The presence filter ("Filtro para la consulta de presencias"): the period,
// the guards and clients that take part (two in-memory check-lists the
// analysis consults by code), the minimum presence and the performed service
// the results are narrowed to. Only guards that carry an assigned reader and
// clients with an assigned point are listed; disabled ones are hidden (and
// so never take part) unless "Ver … de baja" is ticked.
#include "shared/conjuntos_datos.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimeEdit;

// A check-list shown in a grid: the visible rows of a list (all, or those not
// disabled), the first column a check box bound to `selected`.
class TModeloListaFiltro : public QAbstractTableModel {
    Q_OBJECT
public:
    TModeloListaFiltro(TConjuntoMemoria& lista, QStringList campos, QStringList titulos, QObject* parent = nullptr);
    int rowCount(const QModelIndex& = {}) const override;
    int columnCount(const QModelIndex& = {}) const override;
    QVariant data(const QModelIndex& i, int rol) const override;
    QVariant headerData(int seccion, Qt::Orientation o, int rol) const override;
    Qt::ItemFlags flags(const QModelIndex& i) const override;
    bool setData(const QModelIndex& i, const QVariant& v, int rol) override;

    void setVerBajas(bool ver);
    bool verBajas() const { return verBajas_; }
    void recargar();                         // after the list changed
    int filaLista(int visible) const;        // row of the list behind a visible row
    int visibleDeLista(int fila) const;      // -1 when hidden
    int visibles() const { return int(indices_.size()); }
    QVariant valor(int visible, const QString& campo) const;
    void marcar(int visible, bool marcado);

signals:
    void marcasCambiadas();

private:
    TConjuntoMemoria& lista_;
    QStringList campos_, titulos_;
    QList<int> indices_;
    bool verBajas_ = false;
};

class TFormFiltroPresencia : public QDialog {
    Q_OBJECT
public:
    explicit TFormFiltroPresencia(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormFiltroPresencia() override;

    // The check-lists (tListaOp: guards; tListaCli: clients).
    TConjuntoMemoria tListaOp;
    TConjuntoMemoria tListaCli;
    TModeloListaFiltro* modeloOp = nullptr;
    TModeloListaFiltro* modeloCli = nullptr;

    QTabWidget* paginas = nullptr;
    QDateEdit* editfechaI = nullptr;
    QTimeEdit* horai = nullptr;
    QDateEdit* editfechaF = nullptr;
    QTimeEdit* horaf = nullptr;
    QCheckBox* Check_presmin = nullptr;
    QSpinBox* presmin = nullptr;
    QCheckBox* Check_op_baja = nullptr;
    QCheckBox* Check_cli_baja = nullptr;
    QComboBox* combo_oper = nullptr;
    QComboBox* combo_codoper = nullptr;
    QComboBox* combo_ServOper = nullptr;
    QComboBox* combo_zona = nullptr;
    QComboBox* combo_codcli = nullptr;
    QComboBox* combo_cli = nullptr;
    QComboBox* combo_servicio = nullptr;
    // Only in the schedule filter, where the client zone combo is
    // combo_zona ("combo_zona_cli") and there is no service combo.
    QComboBox* combo_zona_op = nullptr;
    QComboBox* combo_turno = nullptr;
    QLabel* Label_codop = nullptr;
    QLabel* Label_codcli = nullptr;
    QLabel* Label_numop = nullptr;
    QLabel* Label_numcli = nullptr;
    QLabel* Label_numserv = nullptr;
    QTableView* gridOp = nullptr;
    QTableView* gridCli = nullptr;
    QLineEdit* buscarOp = nullptr;
    QLineEdit* buscarCli = nullptr;
    QPushButton* BSelTodosOp = nullptr;
    QPushButton* BAnularOp = nullptr;
    QPushButton* BMarcaOp = nullptr;
    QPushButton* BGestionarOp = nullptr;
    QPushButton* BSelTodosCli = nullptr;
    QPushButton* BAnularCli = nullptr;
    QPushButton* BMarcaCli = nullptr;
    QPushButton* BGestionarCli = nullptr;
    QPushButton* BConsultar = nullptr;
    QPushButton* BCancelar = nullptr;

    void CrearTemporalOperarios();
    void CrearTemporalClientes();
    // Rebuilds the guard list, reopens the look-up lists and re-applies the
    // guard combos (the client list is kept).
    void RefrescarFiltrado();
    void MarcarOperariosFiltrados();
    void MarcarClientesFiltrados();
    int ContarOperariosSeleccionados();
    int ContarClientesSeleccionados();
    void SeleccionarTodos(bool operarios, bool marcar);
    void BConsultarClick();
    void GestionarOperarios();
    void GestionarClientes();

    // What the analysis reads after OK.
    QDateTime Inicio() const;
    QDateTime Fin() const;
    int PresenciaMinima() const;            // minutes, 0 when not applied
    int ServicioResultado() const;          // 0 for all services
    int Turno() const;                      // schedule filter: the chosen shift, 0 for every shift
    bool OperarioTomado(int codigo) const;  // ticked and visible
    bool ClienteTomado(int codigo) const;

    // Where "Gestionar operarios" / "Gestionar clientes" open the guards or
    // clients window on a record; unset until those windows exist.
    static std::function<void(int operario)>& AbrirOperarios();
    static std::function<void(int cliente)>& AbrirClientes();

protected:
    // The schedule filter is this dialog over guards that carry points and
    // clients with fixed readers (see TFormFiltroHorario).
    enum class TipoFiltro { Presencia, Horario };
    TFormFiltroPresencia(QSqlDatabase db, TipoFiltro tipo, QWidget* parent);
    bool esHorario() const { return tipo_ == TipoFiltro::Horario; }
    void done(int r) override;

private:
    void crearLista(bool operarios);
    void abrirBusquedas();
    void marcarFiltrados(bool operarios);
    bool tomado(const TModeloListaFiltro& m, int codigo) const;
    void buscarNombre(bool operarios, const QString& texto);

    QSqlDatabase db_;
    TipoFiltro tipo_ = TipoFiltro::Presencia;
    int numServicios_ = 0;
    bool sinCambios_ = false;   // combos being cleared: no re-marking
};
