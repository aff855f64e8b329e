#pragma once
// The contract follow-up window ("Seguimiento de contratos"): narrows the
// contracts by zone, client, guard and service, chooses what the report
// shows, runs the follow-up engine and previews the follow-up report.
#include "kormant/masterdata/seguimiento_contratos.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;
class TMotorInforme;
struct TOpcionesInformeSeguimiento;

class TFormFiltroSeguimiento : public QDialog {
    Q_OBJECT
public:
    // `trabajo`: the work database (the thread's own when not given).
    explicit TFormFiltroSeguimiento(QSqlDatabase db, QWidget* parent = nullptr, QSqlDatabase trabajo = {});
    ~TFormFiltroSeguimiento() override;

    // 0 = contracts chosen by the filter; above 0 one contract.
    int uncontrato = 0;
    int Cuantos = 0;
    int Todos = -1;   // not counted yet
    bool cancelando = false;
    bool ejecutando = false;

    QWidget* Panel_filtro = nullptr;
    QComboBox* combo_zonas = nullptr;
    QComboBox* combo_clientes = nullptr;
    QComboBox* combo_codcli = nullptr;
    QComboBox* combo_operarios = nullptr;
    QComboBox* combo_codoper = nullptr;
    QComboBox* combo_servicios = nullptr;
    QLabel* Label_codcli = nullptr;
    QLabel* Label_codoper = nullptr;
    QCheckBox* Check_soloactivos = nullptr;
    QSpinBox* dias_futuro = nullptr;
    QLabel* Label_cuantos = nullptr;

    QCheckBox* Check_pasado = nullptr;
    QCheckBox* Check_solo_si = nullptr;
    QCheckBox* Check_solo_no = nullptr;
    QCheckBox* Check_presente = nullptr;
    QCheckBox* Check_costes = nullptr;
    QCheckBox* Check_costes_traslados = nullptr;
    QCheckBox* Check_resumen_cont = nullptr;
    QCheckBox* Check_renta = nullptr;          // "Calcular margen"
    QCheckBox* Check_margen_presup = nullptr;
    QCheckBox* Check_margen_real = nullptr;
    QCheckBox* Check_futuro = nullptr;
    QCheckBox* Check_futuro_dias = nullptr;
    QCheckBox* Check_futuro_servicio = nullptr;
    QCheckBox* Check_salto = nullptr;
    QCheckBox* Check_periodos = nullptr;
    QCheckBox* Check_empezados_si = nullptr;

    QProgressBar* progreso = nullptr;
    QLabel* Label_cancelado = nullptr;       // "SEGUIMIENTO CANCELADO"
    QPushButton* BSeguimiento = nullptr;
    QPushButton* BSalir = nullptr;

    // Recounts the contracts of the filter.
    void ConstruirFiltroContratos();
    // The run's clauses over contracts and contract lines; false when the
    // run should not start (no contract, or the user declined).
    bool FiltrosSeguimiento(TFiltroSQL& contratos, TFiltroSQL& lineas, bool preguntar = true);
    // "Realizar seguimiento".
    void BSeguimientoClick();
    void BSalirClick();
    // The report options as the boxes stand (each enabled and ticked).
    TOpcionesInformeSeguimiento OpcionesInforme() const;

    // The hand-off of a finished run: previews the report. Tests may replace it.
    std::function<void(TMotorInforme&)> mostrarInforme;
    // Today, for the filters (tests fix it).
    QDate hoy;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void done(int r) override;

private:
    void crearControles();
    void aplicarHabilitacion();
    void cargarListas();
    void restaurar();
    void guardar();
    void pintarCombo(QComboBox* c);
    QSqlDatabase db_, trabajo_;
};

// Opens the window modally. `uncontrato` above 0 follows that contract only
// (filter panel disabled); `titulo` replaces the caption when not empty.
// The zone or guard combo may be preset (0 = none).
struct TAperturaSeguimiento {
    int uncontrato = 0;
    QString titulo;
    int zona = 0;
    int operario = 0;
};
void AbrirSeguimientoContratos(QWidget* propietario, const TAperturaSeguimiento& apertura = {});
