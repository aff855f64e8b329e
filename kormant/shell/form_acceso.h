#pragma once
// The login dialog: the user picks an access profile and types its password,
// which is compared with the password the settings store holds for it.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct TAjustesConfig;

class TFormAcceso : public QDialog {
    Q_OBJECT
public:
    explicit TFormAcceso(const TAjustesConfig& ajustes, QWidget* parent = nullptr);

    QLabel* Label25 = nullptr;
    QLabel* Label_hola = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* combo_perfil = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* password = nullptr;
    QLabel* Imagen_alerta = nullptr;
    QLabel* Label_imays = nullptr;
    QLabel* Label_olvidopass = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

    void BAceptarClick();
    void Label_olvidopassClick();
    // Shows or hides the Caps Lock warning.
    void MostrarAvisoMayusculas(bool activo);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    const TAjustesConfig& ajustes_;
};

// The login at start-up (conRemitente false) or from the main window. With
// access control off it answers true at once. `ultimoPerfil` is the profile
// index of the last good login (text, kept by the main window); on OK it and
// perfil_acceso take the chosen profile.
bool SolicitarAcceso(bool conRemitente, QString& ultimoPerfil, QWidget* parent = nullptr);
