#pragma once
// Renewal of a contract: the options dialog "Renovación de contratos" and the
// routine that writes the new contract with its lines and marks the old one,
// in one transaction, all or nothing.
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// Date modes of a renewal.
enum TModoRenovacion : int {
    renMismoPeriodo = 0,      // the same days, the least number of whole years later
    renHastaFinAno = 1,       // from the day after the old end, as long as the old one
    renAnoSiguiente = 2,      // the whole calendar year after the old end
    renFechasManuales = 3,    // the dates typed in the dialog
};

struct TFechasRenovacion {
    QDate inicio;
    QDate fin;
};

// The dates of the new contract for an old one from `dini` to `dend`.
// Mode 0 moves both dates by the least number of whole years that puts the
// new start after the old end: counting years as length / 365 + 1 made a
// full leap-year contract skip a year. Mode 2 takes the whole year after the
// old end for both dates: taking the start from the year of `dini` gave a
// contract across two years a two-year successor overlapping the old one.
// Calendar-year contracts renew the same either way.
TFechasRenovacion FechasRenovacion(int modo, const QDate& dini, const QDate& dend, const QDate& inicioManual,
                                   const QDate& finManual);

// Renews contract `codigo`: a new active contract for the same client with
// the new dates, every line copied with its price raised by `porcentaje` and
// its totals recomputed, the new amount, and the old contract marked renewed
// by the new one (and expired when `caducarAnterior` and `ahora` is past the
// start of its last day). True when everything was written and committed;
// false with everything rolled back, the technical text in the error alert.
// Widget-free: the caller shows the outcome (and the hourglass).
bool RenovarContrato(QSqlDatabase db, int codigo, int modo, bool caducarAnterior, double porcentaje,
                     const QDate& finManual, const QDate& inicioManual,
                     const QDateTime& ahora = QDateTime::currentDateTime(), int* nuevoCodigo = nullptr);

// "Renovación de contratos": asks for the date mode, the price increase and
// the expiry of the old contract. The caller presets the manual dates and
// whether the manual option is offered, shows it modally and reads the
// fields after OK.
class TFormRenovar_contrato : public QDialog {
    Q_OBJECT
public:
    explicit TFormRenovar_contrato(QWidget* parent = nullptr);

    QRadioButton* opcion[4] = {};        // the four date modes, in their order
    QDateEdit* fechaInicio = nullptr;    // "Fecha Inicio"
    QDateEdit* fechaRevision = nullptr;  // "Fecha Revisión"
    QWidget* panelFechas = nullptr;
    QCheckBox* aplicarIncremento = nullptr;   // "Aplicar un incremento del"
    QLineEdit* porcentaje = nullptr;
    QCheckBox* caducarAnterior = nullptr;     // "Caducar el contrato anterior (si está vencido)"
    QPushButton* BOK = nullptr;
    QPushButton* BCancelar = nullptr;

    // Read after OK.
    int modo = 0;
    double incremento = 0;

    // The manual option offered or not (several contracts at once: not).
    void PermitirFechasManuales(bool permitir);
    void ActualizarPanelFechas();
    // The edit's text as a number, "," or "." as decimal point; 0 when unreadable.
    static double LeerPorcentaje(const QString& texto);

protected:
    void showEvent(QShowEvent* evento) override;
    void done(int r) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
};
