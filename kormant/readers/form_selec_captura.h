#pragma once
// The address dialog of the Ethernet capture: the IP address and UDP port of
// the reader or clock that the capture window then captures ("Capturar",
// result OK) or empties ("Vaciar", result Retry) over the UDP link.
#include <QDialog>
#include <QList>
#include <QVariant>

class QComboBox;
class QLineEdit;
class QPushButton;

class TFormSelecCaptura : public QDialog {
    Q_OBJECT
public:
    // The dialog's result for "Vaciar".
    static constexpr int kResultadoVaciar = 4;

    explicit TFormSelecCaptura(QWidget* parent = nullptr);

    // ---- controls ----
    QComboBox* combo_ips = nullptr;   // the readers that have an address, by name
    QLineEdit *eIP = nullptr, *ePort = nullptr;
    QPushButton *BCapturar = nullptr, *BVaciar = nullptr, *BCancel = nullptr, *BBuscarEthernet = nullptr;

    // The readers with an address as read: code, name, ip, port.
    struct FilaIP {
        int code = 0;
        QString name, ip;
        QVariant port;
    };
    const QList<FilaIP>& qIPs() const { return ips_; }

    // ---- events ----
    void FormActivate();
    void BBuscarEthernetClick();
    // "Capturar" and "Vaciar": the dialog closes with `resultado` when the
    // parameters are sound.
    void BCapturarClick(int resultado);
    // The checked parameters after the dialog closed with OK or Vaciar.
    QString IP() const;
    int Puerto() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void MoverA(int indice);
    QList<FilaIP> ips_;
};
