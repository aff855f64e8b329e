#pragma once
// The PIN / PUK dialog of a GSM terminal ("Introduzca el PIN"): enter the
// PIN, enter the PUK with a new PIN, or switch the PIN request off. It never
// talks to the modem itself: every request is posted to the terminal's own
// thread and the answer comes back to this window, so the console stays
// responsive while the SIM answers.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace central {

class TModem;

// Modes (`modo`): the terminal's `pin` when it asks for a code, or the
// switch-off of the detail window. Other values show the PIN layout and
// accept nothing (a blocked SIM).
namespace ModoSolicPin {
constexpr int Pin = -1;
constexpr int Puk = -2;
constexpr int DesactivarPin = -3;
}  // namespace ModoSolicPin

class TFormSolicPin : public QDialog {
    Q_OBJECT
public:
    TFormSolicPin(TModem* modem, int modo, QWidget* parent = nullptr);

    int indice = -1;
    int modo = 0;

    QLabel* Label_pin = nullptr;
    QLabel* Label_puk = nullptr;
    QLabel* Label_pin_off = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Pin1 = nullptr;
    QLabel* Label_digitos = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Puk1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Pin1r = nullptr;
    QLabel* Label4 = nullptr;
    QCheckBox* Check_pin_off = nullptr;
    QLabel* text_quedan = nullptr;
    QLabel* text_resultado = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    // A request is on its way to the terminal.
    bool Pendiente() const { return pendiente_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BOkClick();
    void mostrarResultado(const QString& texto, const QString& color);
    void mostrarQuedan(int quedan);
    void leerIntentos(bool puk);

    QPointer<TModem> modem_;
    bool pendiente_ = false;
};

// Registers the dialog as the terminals' PIN outlet (window thread, at
// start-up): one dialog per opening, not modal, freed when closed.
void RegistrarDialogoPinCentral();
void RetirarDialogoPinCentral();

}  // namespace central
