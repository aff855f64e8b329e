#pragma once
// "Introduzca el número del punto": asks for a point number, typed in or read
// on the touch interface ("Leer número"). OK is accepted only with an integer
// in the box; the caller reads it with Numero() or the text of `numero`.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormNuevoPunto : public QDialog {
    Q_OBJECT
public:
    explicit TFormNuevoPunto(QWidget* parent = nullptr);

    QLabel* Label_texto = nullptr;
    QLineEdit* numero = nullptr;
    QPushButton* BLeer = nullptr;       // "Leer número"
    QPushButton* BOk = nullptr;
    QPushButton* BCancelar = nullptr;

    // The number typed; false when the box holds no integer.
    bool Numero(qint64& valor) const;

    void BLeerClick();
    void BOkClick();
};
