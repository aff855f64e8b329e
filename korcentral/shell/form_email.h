#pragma once
// "Escribir y enviar un nuevo email": the operator queues one e-mail to one or
// more addresses with an optional attachment, which is copied into the Export
// folder where the e-mail thread takes its files.
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace central {

class TFormEmail : public QDialog {
    Q_OBJECT
public:
    explicit TFormEmail(QWidget* parent = nullptr);

    QComboBox* Para = nullptr;          // sorted; what is typed joins its items
    QLineEdit* asunto = nullptr;
    QPlainTextEdit* cuerpo = nullptr;
    QLineEdit* fichero = nullptr;
    QPushButton* BAdjuntar = nullptr;
    QCheckBox* Check_registrar = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

    void BAceptarClick();
    void BAdjuntarClick();
    // A chosen file: accepted into `fichero` up to 1024 KB, else the warning.
    bool AdjuntarFichero(const QString& ruta);

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
};

// The addresses of the recipient text: semicolons count as commas; commas
// and blanks separate.
QStringList SepararDestinatariosEmail(const QString& texto);

// Opens the window modally with `destino` in the recipient field (may be empty).
void AbrirFormEmail(QWidget* padre, const QString& destino);
// The same with the subject filled in.
void AbrirFormEmail(QWidget* padre, const QString& destino, const QString& asunto);

}  // namespace central
