#pragma once
// The schedule print dialog ("Imprimir"): one of five listings over the
// last schedule analysis, its options and where it goes (the report preview,
// a workbook, tab-separated text or an HTML page). ImprimirHorarios runs the
// dialog and the chosen output.
#include "kormant/presence/informes_horarios.h"

#include <QDateTime>
#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

class Tformimprimir_horarios : public QDialog {
    Q_OBJECT
public:
    explicit Tformimprimir_horarios(QWidget* parent = nullptr);

    QGroupBox* tipo_listado = nullptr;
    QList<QRadioButton*> tipos;
    int TipoListado() const;
    void setTipoListado(int tipo);

    QCheckBox* check_resumido = nullptr;
    QCheckBox* check_salto = nullptr;
    QCheckBox* check_avisoManual = nullptr;
    QCheckBox* Check_total_por_dia = nullptr;
    QCheckBox* Check_resumen = nullptr;
    QCheckBox* Check_firma = nullptr;
    QCheckBox* check_observ = nullptr;
    QCheckBox* check_alertas = nullptr;
    QComboBox* Combo_destino = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

    // A box counts only when it is enabled and ticked.
    static bool Cuenta(const QCheckBox* c);
    OpcionesInformeHorario Opciones() const;
    int Destino() const;

    // The enabling rules: on a change of kind (and when shown), of
    // "Formato resumido", and of "Salto de página" or "Observaciones".
    void CambioTipo();
    void CambioResumido();
    void CambioSalto();

    void done(int r) override;

private:
    QList<QCheckBox*> casillas() const;
    void cargarValores();
    void guardarValores();
};

// Asks for the export file of a file destination: the save dialog in the
// Export folder until a usable name is chosen. An existing file is kept
// until the new one is complete (it is only checked to be writable). Empty
// when the user cancelled or declined to overwrite.
QString ElegirFicheroHorarios(QWidget* propietario, int destino);

// The schedule window's "Informes": nothing analysed → "No hay datos para
// listar."; otherwise the dialog and the chosen output over the period.
// `hayDatos` tells whether the window's guard tree has rows.
void ImprimirHorarios(QWidget* propietario, bool hayDatos, const QDateTime& desde, const QDateTime& hasta);
