#pragma once
// "Enviar mensaje de texto a un teléfono móvil": the operator queues one SMS
// to a typed number or to numbers ticked in three lists (last recipients,
// contact phones, workers or guards). Nothing is sent here: rows go into the
// alert queue, which the terminals serve.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace central {

// One row of a recipients list.
struct DestinatarioSMS {
    int orden = 0;
    bool selec = false;
    QString telefono;
    QString nombre;
};

class TFormSMS : public QDialog {
    Q_OBJECT
public:
    explicit TFormSMS(QWidget* parent = nullptr);

    QLineEdit* destino = nullptr;
    QPlainTextEdit* mensaje = nullptr;
    QCheckBox* Check_registrar = nullptr;
    QCheckBox* Check_guardar = nullptr;
    QLineEdit* nombre = nullptr;
    QLineEdit* Edit_ini_fijo = nullptr;
    QTabWidget* paginas = nullptr;
    QTableWidget* grid_ultimos = nullptr;
    QTableWidget* grid_contacto = nullptr;
    QTableWidget* grid_operarios = nullptr;
    QPushButton* BEnviar = nullptr;
    QPushButton* BCancelar = nullptr;

    // The three lists (0 last recipients, 1 contacts, 2 workers or guards).
    QList<DestinatarioSMS> t_ultimos, t_contacto, t_operarios;
    QList<DestinatarioSMS>& Lista(int n);

    void CargarDestinatarios();
    // Trimmed; one leading '+' kept; blanks dropped; digits only and not
    // zero, else empty.
    static QString NormalizarTelefono(const QString& texto);
    void AnotarUltimoDestinatario(const QString& telefono, const QString& nombre);
    void ContarSeleccionados();
    void RenumerarUltimos();
    void DesmarcarTodos(int lista);
    void Marcar(int lista, int fila);   // toggles a tick, as a click on its box
    void BEnviarClick();
    // The numbers of the last click whose rows could not be queued.
    QStringList Fallidos() const { return fallidos_; }

    // `lut.xml` in the program folder.
    static QString RutaUltimos();
    void GuardarUltimos() const;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void Pintar(int lista);
    void Restaurar();
    void Guardar() const;
    void Encolar(const QString& telefono, const QString& nombreGuardar, const QString& texto);
    QStringList enviados_;
    QStringList fallidos_;
};

// Opens the window modally with `telefono` in the recipient field (may be empty).
void AbrirFormSMS(QWidget* padre, const QString& telefono);

}  // namespace central
