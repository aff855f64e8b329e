#pragma once
// The notice window and the question dialog of KorGestor, which KorCentral
// links as they are. KorMant's own notice and question dialogs differ in
// size, colour and label names, so these live in their own namespace.
#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace gestor {

// A borderless window without buttons that tells what the program is waiting
// for. It is visible as soon as it is created.
class TFormAviso : public QDialog {
    Q_OBJECT
public:
    // Centred on `propietario` when it is a visible window, else on the main
    // window when that is visible, else on the screen.
    explicit TFormAviso(QWidget* propietario = nullptr);

    QString mens() const;
    // Puts the text in the label, fits the window to it, shows it and brings
    // it to the front when hidden, and lets pending events run.
    void Setmens(const QString& texto);
    void EstablecerColor(const QColor& color);

    static QColor ColorDefecto() { return QColor(0xF4, 0xBA, 0x0B); }

private:
    void centrar(QWidget* propietario);
    QLabel* FMensaje;
};

// The one global notice window; it may not exist.
extern QPointer<TFormAviso> FormAviso;

// Question dialog: a text, an answer box, "Aceptar" and "Cancelar".
class TFormPregunta : public QDialog {
    Q_OBJECT
public:
    explicit TFormPregunta(QWidget* propietario = nullptr);

    // When true, "Aceptar" closes the dialog only with a non-empty answer.
    bool exigir = false;

    QLabel* mensaje;
    QLineEdit* respuesta;
    QPushButton* BOk;
    QPushButton* BCancel;

    // Fits the dialog to the text: called when it is shown.
    void Ajustar();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void aceptar();
};

}  // namespace gestor
