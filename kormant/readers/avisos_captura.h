#pragma once
// The two alert windows shown after a capture: readers that need checking
// (wrong header values, protocol or checksum errors) and readers with a low
// battery. Both are sized to their text and run modally through the dialog
// service.
#include <QDialog>

class QLabel;
class QPushButton;

class TFormAvisoErrorCaptura : public QDialog {
    Q_OBJECT
public:
    explicit TFormAvisoErrorCaptura(QWidget* parent = nullptr);
    QLabel* texto_error = nullptr;
    QPushButton* BOk = nullptr;
    // Client height: the label's top + its height + 70.
    void AjustarAlTexto();
};

class TFormPilaBaja : public QDialog {
    Q_OBJECT
public:
    explicit TFormPilaBaja(QWidget* parent = nullptr);
    QLabel* mens = nullptr;
    QPushButton* BOk = nullptr;
    void AjustarAlTexto();
};
