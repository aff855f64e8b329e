#pragma once
// The AT console of a terminal ("Comandos AT para <port>"): the operator types
// one command and reads the modem's reply. Dialling and SMS sending are
// refused here, and call forwarding while the configuration forbids it. The
// command runs on the terminal's own thread; the reply comes back to this
// window, so the console never waits on the port.
#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace central {

class TModem;

class TFormComandoAT : public QDialog {
    Q_OBJECT
public:
    explicit TFormComandoAT(QWidget* parent = nullptr);

    int indice = -1;
    QLineEdit* ecom = nullptr;
    QSpinBox* vplazo = nullptr;
    QPlainTextEdit* resp = nullptr;
    QPushButton* BEnviar = nullptr;
    QPushButton* BCerrar = nullptr;
    QLabel* Label_info = nullptr;
    QLabel* Label_importante = nullptr;

    // Binds the console to a terminal: `indice` and the caption.
    void AsignarTerminal(TModem* modem);
    TModem* Terminal() const { return modem_.data(); }
    // A command is on its way to the terminal.
    bool Pendiente() const { return pendiente_; }

signals:
    // The console closed (the detail window measures coverage again).
    void Cerrada(int indice);
    // The SIM's PIN use was read again after an "AT+CLCK" (true: in use).
    void UsoPinLeido(int indice, bool usaPin);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BEnviarClick();
    void terminar(const QStringList& lineas);

    QPointer<TModem> modem_;
    bool pendiente_ = false;
};

}  // namespace central
