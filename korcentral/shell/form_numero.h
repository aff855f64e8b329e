#pragma once
// "Solicitar descarga de fichadores remotos": each ticked GSM clock, or the
// phone typed by hand, becomes a forced-download row of the alert queue.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace central {

class TFormNumero : public QDialog {
    Q_OBJECT
public:
    explicit TFormNumero(QWidget* parent = nullptr);

    QLineEdit* Edit1 = nullptr;          // digits and '+' only
    QListWidget* fichadores = nullptr;   // "phone: name, (Últ. descarga: date)"
    QCheckBox* check_filtro_dias = nullptr;
    QSpinBox* dias_filtro = nullptr;
    QPushButton* BRefrescar = nullptr;
    QPushButton* BTodos = nullptr;
    QPushButton* BNinguno = nullptr;
    QPushButton* BCambiar = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

    void BCargarFichadoresClick();
    void BTodosClick();
    void BNingunoClick();
    void BCambiarClick();
    void BEnviarClick();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
};

void AbrirFormNumero(QWidget* padre);

}  // namespace central
