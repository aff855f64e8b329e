#pragma once
// "Previsión de los servicios contratados": runs the contract follow-up for
// the chosen contracts and lists the visits still due within a horizon,
// grouped on two levels, after the holiday adjustment; its report previews.
#include "kormant/masterdata/seguimiento_contratos.h"
#include "shared/informe.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;
class TMotorInforme;
struct LogoConfiguracion;

// The grouping choices ("Operario", "Servicio", "Fecha", "Zona", "Cliente",
// "Contrato") and the work-table column each groups on.
const QStringList& NivelesPrevision();
QString ColumnaNivelPrevision(int nivel);
// The report's order: both levels, then contract, service, period, row.
QString OrdenPrevision(int nivel1, int nivel2);

// The due visits of the forecast: no visit made, a forecast row (no guard
// of a made visit), a period ending from today to today + `dias`, in `orden`.
// Throws ErrorBaseDatos.
QList<TFilaSeguimiento> FilasPrevision(QSqlDatabase trabajo, const QDate& hoy, int dias, const QString& orden);

struct TOpcionesPrevision {
    int nivel1 = 0, nivel2 = 2;
    int dias = 30;
    bool salto1 = false;
    bool periodicidad = false;
    bool zonas = true;
    QString titulo = QStringLiteral("Previsión de los servicios contratados");
    QString titulo2;                     // empty: "Horizonte: N Días"
    QString titulo4;                     // empty: "Agrupando por: … y …"
    QStringList filtros;                 // the heading memo
    QDateTime fechaImpresion;
};

// Report `Tqr_prev_contratos` over the rows; the client's city, address and
// phone are read from `db` (bound code). The contract lines' weekdays are read
// for the periodicity lines.
TDescripcionInforme Tqr_prev_contratos(QSqlDatabase db, const QList<TFilaSeguimiento>& filas, const TOpcionesPrevision& o,
                                       const LogoConfiguracion& logo);

class TFormPrevContratos : public QDialog {
    Q_OBJECT
public:
    // `trabajo`: the work database (the thread's own when not given).
    explicit TFormPrevContratos(QSqlDatabase db, QWidget* parent = nullptr, QSqlDatabase trabajo = {});
    ~TFormPrevContratos() override;

    // Presets a combo (0 = all).
    void ElegirOperario(int operario);
    void ElegirZona(int zona);

    int Cuantos = 0;
    int Todos = -1;
    void ConstruirFiltroContratos();
    // The engine's clauses as the combos stand.
    void FiltrosPrevision(TFiltroSQL& contratos, TFiltroSQL& lineas) const;
    // "Calcular previsión".
    void BPrevisionClick();
    void BSalirClick();
    bool cancelando = false;
    bool ejecutando = false;
    TOpcionesPrevision Opciones() const;

    // The report's hand-off (preview); tests replace it.
    std::function<void(TMotorInforme&)> mostrarInforme;
    // The holiday adjustment step; by default the adjustment window.
    std::function<void(QSqlDatabase trabajo)> ajustarFestivos;
    // Today (tests fix it).
    QDate hoy;

    QComboBox* combo_zonas = nullptr;
    QComboBox* combo_clientes = nullptr;
    QComboBox* combo_codcli = nullptr;
    QComboBox* combo_operarios = nullptr;
    QComboBox* combo_codoper = nullptr;
    QComboBox* combo_servicios = nullptr;
    QLabel* Label_codcli = nullptr;
    QLabel* Label_codoper = nullptr;
    QSpinBox* dias_futuro = nullptr;
    QComboBox* RadioGroup1 = nullptr;   // "Nivel 1 de agrupación"
    QComboBox* RadioGroup2 = nullptr;   // "Nivel 2 de agrupación"
    QCheckBox* Check_salto1 = nullptr;
    QCheckBox* Check_periodicidad = nullptr;
    QCheckBox* Check_zonas = nullptr;
    QCheckBox* Check_descripcion = nullptr;
    QLabel* Label_cuantos = nullptr;
    QProgressBar* progreso = nullptr;
    QLabel* Label_cancelado = nullptr;
    QPushButton* BPrevision = nullptr;
    QPushButton* BSalir = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void done(int r) override;

private:
    void crearControles();
    void cargarListas();
    void restaurar();
    void guardar();
    QSqlDatabase db_, trabajo_;
};

// Opens the forecast modally; `operario` above 0 presets the guard choice.
void AbrirPrevContratos(QWidget* padre, int operario);
// The same from the zones window, with the zone preset.
void AbrirPrevContratosZona(QWidget* padre, int zona);
