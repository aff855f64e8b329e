#pragma once
// The shift wizard: general data, working segments, cut hours, alarms and a
// summary. The list window fills it before showing it and reads it after OK.
#include "kormant/masterdata/turnos_modelo.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QTreeWidget;

class TFormAsistenteTurnos : public QDialog {
    Q_OBJECT
public:
    explicit TFormAsistenteTurnos(QWidget* parent = nullptr);

    TModeloTurno modelo;       // segments, combined list, `cortes`, per-weekday thresholds
    bool editando = false;

    QStackedWidget* paginas = nullptr;
    QPushButton* BInicio = nullptr;
    QPushButton* BAnterior = nullptr;
    QPushButton* BSiguiente = nullptr;
    QPushButton* BSalir = nullptr;
    // 1. general data
    QLineEdit* nombre = nullptr;
    QPlainTextEdit* observ = nullptr;
    QCheckBox* check_partida = nullptr;
    QCheckBox* check_noche = nullptr;
    QCheckBox* Check_horassemana = nullptr;
    QSpinBox* horassemana = nullptr;
    // 2. segments
    QTimeEdit* hora_inicio = nullptr;
    QTimeEdit* hora_fin = nullptr;
    QTreeWidget* arbol_tramos = nullptr;
    QPushButton* BAnadirTramo = nullptr;
    QPushButton* BQuitarTramo = nullptr;
    QPushButton* BLimpiarTramos = nullptr;
    // 3. cut hours
    QTreeWidget* arbol_completo = nullptr;
    QPushButton* BEditarHLimite = nullptr;
    QPushButton* BRecalcHoras = nullptr;
    QPushButton* BInfoCortes = nullptr;
    QLabel* Label_cortes = nullptr;   // developer mode only
    // 4. alarms
    QTimeEdit* maxHoras = nullptr;
    QTimeEdit* minHoras = nullptr;
    QCheckBox* check_alarmas_dias = nullptr;
    QPushButton* BConfigSemanal = nullptr;
    QLabel* Label_alarmas_dia = nullptr;
    // 5. summary
    QLabel* r_nombre = nullptr;
    QLabel* r_observ = nullptr;
    QTreeWidget* r_arbol_completo = nullptr;

    // Fills the thresholds with the configuration's defaults.
    void InsertarAlarmasDefecto();
    // Loads a stored shift's data and model; refreshes the lists.
    void Cargar(const DatosTurno& d, const TModeloTurno& m);
    // What is to be stored.
    DatosTurno Datos() const;

    // Handlers.
    bool BAnadirTramoClick();
    void BQuitarTramoClick();
    void BLimpiarTramosClick();
    void BRecalcHorasClick();
    void BEditarHLimiteClick();
    void BConfigSemanalClick();
    void check_alarmas_diasClick();
    void Check_horassemanaClick();
    void BInfoCortesClick();
    bool CalcularHorasCorte();
    // "Siguiente": the page's checks, then the next page (or OK on the last one).
    bool BSiguienteClick();
    void BAnteriorClick();

private:
    void MostrarTramos();
    void MostrarCompleto();
    void ActualizarBotones();
};
