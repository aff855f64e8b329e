#pragma once
// The line-roles dialog of a terminal ("Definir roles de la línea"): which
// queued work the SIM may take (voice-call alerts, download calls, SMS
// alerts), everything, or nothing. The roles follow the SIM, so they are
// stored by its serial number; the dialog only chooses the value.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace central {

class TFormRolTerm : public QDialog {
    Q_OBJECT
public:
    // `roles`: the SIM's current byte (255: none defined).
    explicit TFormRolTerm(int roles, QWidget* parent = nullptr);

    QRadioButton* env_todo = nullptr;
    QRadioButton* env_nada = nullptr;
    QRadioButton* env_pers = nullptr;
    QGroupBox* grupo_env_pers = nullptr;
    QCheckBox* env_voz = nullptr;
    QCheckBox* env_datos = nullptr;
    QCheckBox* env_sms = nullptr;
    QLabel* Label_info = nullptr;
    QLabel* Label_importante = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    // The roles chosen: 255 for "Todo", else 1 voice + 2 downloads + 4 SMS
    // (0 for "Nada").
    int Roles() const;

private:
    void env_todoClick(QRadioButton* pulsado);
    void BOkClick();
};

}  // namespace central
