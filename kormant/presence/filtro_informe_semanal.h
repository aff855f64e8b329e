#pragma once
// "Filtro para el informe semanal": a start week and an end week on two
// year planners (the week chosen shows green) and a check-list of guards.
// The weekly guard report reads the Monday of the start week, the Sunday of
// the end week and "Sólo operarios con horas semanales".
#include "kormant/presence/filtro_presencia.h"

#include <QDate>
#include <QDialog>
#include <QSqlDatabase>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class TdsPlanner;

class TFormFiltroInformeSem : public QDialog {
    Q_OBJECT
public:
    explicit TFormFiltroInformeSem(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormFiltroInformeSem() override;

    TdsPlanner* diaini = nullptr;
    TdsPlanner* diafin = nullptr;
    QToolButton* BIgualar = nullptr;
    QLabel* Label_s1 = nullptr;
    QLabel* Label_s2 = nullptr;

    TConjuntoMemoria tListaOp;
    TModeloListaFiltro* modeloOp = nullptr;
    QTableView* gridOp = nullptr;
    QComboBox* combo_oper = nullptr;
    QComboBox* combo_codoper = nullptr;
    QComboBox* combo_ServOper = nullptr;
    QLabel* Label_codop = nullptr;
    QCheckBox* Check_baja = nullptr;
    QCheckBox* Check_horas_turno = nullptr;
    QLabel* LabelCuantosOp = nullptr;
    QLineEdit* buscarOp = nullptr;
    QPushButton* BMarcaOp = nullptr;
    QPushButton* BSelTodos = nullptr;
    QPushButton* BAnular = nullptr;
    QPushButton* BConsultar = nullptr;
    QPushButton* BCancelar = nullptr;

    // A week chosen on a planner: the planner takes its Monday (start) or
    // Sunday (end) and shows the week green; with "=" down the other planner
    // takes the same week (and, when the user chose, shows it too).
    void SeleccionarSemana(TdsPlanner* planner, bool usuario);
    // "=" pressed or released.
    void BIgualarClick();
    TdsPlanner* UltimoElegido() const { return ultimo_; }

    void CrearTemporalOperarios();
    void MarcarOperariosFiltrados();
    int ContarOperariosSeleccionados();
    void SeleccionarTodos(bool marcar);
    void VerBajas();
    // The search box: the first visible guard whose name starts with the text.
    void BuscarNombre(const QString& texto);
    void BConsultarClick();

    QDate Inicio() const;   // the start week's Monday
    QDate Fin() const;      // the end week's Sunday

    // Closing keeps the ticks, "=", the start week and the position.
    void done(int r) override;

private:
    void abrirCombos();
    void cargarValores();
    void guardarValores();
    void marcarDesarrollo(TdsPlanner* planner, int semana, const QDate& lunes, const QDate& domingo);

    QSqlDatabase db_;
    TdsPlanner* ultimo_ = nullptr;
    bool enSeleccion_ = false;
    bool sinCambios_ = false;
};

// The main window's weekly guard report (developer mode only): the filter,
// a presence analysis of the chosen days, the weekly figures per guard in
// the work tables pres_dia and seguim_semana, and the workbook of them.
// Returns the workbook written (empty when nothing was).
QString InformeSemanalOperarios(QWidget* propietario);
