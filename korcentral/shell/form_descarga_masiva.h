#pragma once
// The settings window of the daily mass download: switch, time, days to
// leave out, the last run, and "Forzar una nueva petición ahora". On
// "Aceptar" it saves the schedule itself.
#include "korcentral/engine/descarga_masiva.h"

#include <QDialog>
#include <QSqlDatabase>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace central {

class TFormDescargaMasiva : public QDialog {
    Q_OBJECT
public:
    // Reads the schedule from the shared row (database errors reach the
    // caller). Works on `db`'s connection (the window's "DATA" when it is not
    // valid), asked for at each use: a dialog kept open across a
    // reconnection then works on the connection that came back.
    explicit TFormDescargaMasiva(QSqlDatabase db, QWidget* parent = nullptr);

    QCheckBox* Check_petic_masiva = nullptr;
    QLabel* Label_hora_petic = nullptr;
    QTimeEdit* hora = nullptr;
    QCheckBox* check_dias_petic = nullptr;
    QSpinBox* dias = nullptr;
    QLabel* Label_dias = nullptr;
    QLabel* ult_petic_masiva = nullptr;
    QPushButton* BPeticMasiva = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    // The main window's part of "Forzar": the next tick runs the check.
    std::function<void()> alForzar;

    // The schedule as the controls hold it: the exclusion box unticked
    // means 0 days.
    ProgramaDescargaMasiva Programa() const;

    void Check_petic_masivaClick();
    void check_dias_peticClick();
    void BPeticMasivaClick();
    // Saves and closes; a failed save keeps the window open.
    void BOkClick();

private:
    QSqlDatabase Conexion() const;
    QString conexion_;
};

}  // namespace central
