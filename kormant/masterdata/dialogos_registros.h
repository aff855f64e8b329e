#pragma once
// Three small dialogs of the clients and guards windows: the warning before a
// deletion that steers towards disabling, the alert about a record without a
// valid assignment, and the choice of where guards are imported from.
#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

// "Advertencia de eliminación". Its answers, as modal results.
class TFormAlarmaEliminacion : public QDialog {
    Q_OBJECT
public:
    // Disable (also closing without a button), delete, leave the record alone.
    static constexpr int kDarDeBaja = 2;
    static constexpr int kBorrar = 1;
    static constexpr int kNada = 4;

    explicit TFormAlarmaEliminacion(QWidget* parent = nullptr);

    int tipo = 0;   // 1 client, 2 guard; set before showing

    QLabel* explicacion = nullptr;
    QPushButton* BBaja = nullptr;
    QPushButton* BBorrar = nullptr;
    QPushButton* BCancelar = nullptr;

    // Puts the word of `tipo` into the texts; false (after the error, the
    // dialog closing itself) when no tipo was set.
    bool Preparar();
    // Closing without a button: the disable answer.
    void reject() override;

protected:
    void showEvent(QShowEvent* evento) override;

private:
    bool preparado_ = false;
};

// "Alerta de asignaciones": a notice the user may silence.
class TFormAvisoAsign : public QDialog {
    Q_OBJECT
public:
    explicit TFormAvisoAsign(QWidget* parent = nullptr);

    QLabel* mensaje = nullptr;
    QPushButton* BSi = nullptr;       // Yes, default
    QPushButton* BNo = nullptr;       // No, also Escape
    QPushButton* BAceptar = nullptr;  // OK, hidden unless asked for
    QCheckBox* CheckNoMostrar = nullptr;   // "No volver a mostrar esta pantalla"

    // Fits the dialog to its text: "Aceptar" centred, "Si" and "No" beside it.
    void Ajustar();
    void reject() override;   // the No answer

protected:
    void showEvent(QShowEvent* evento) override;
};

// The alert a clients or guards window shows for a record with no valid point
// or reader; "cliente" or "operario". Ticking "No volver a mostrar esta
// pantalla" clears the configuration's box, for clients and guards alike.
// Nothing is shown while that box is clear.
void AvisarSinAsignaciones(QWidget* owner, const QString& palabra, const QString& nombre);

// "Importar Operarios".
class TFormImportarOperarios : public QDialog {
    Q_OBJECT
public:
    explicit TFormImportarOperarios(QWidget* parent = nullptr);

    QPushButton* BBiometrico = nullptr;   // import from the fingerprint software
    QPushButton* BManual = nullptr;       // "Definir manualmente la importación"
    QPushButton* BSalir = nullptr;

    void BBiometricoClick();
    void BManualClick();
};

// The fingerprint software's import window (guards page only), supplied by
// the module that reads that software; unset until it exists.
using TAbridorImportacionBiometrica = std::function<void(QWidget* owner)>;
void RegistrarImportacionBiometrica(TAbridorImportacionBiometrica abridor);
bool ImportacionBiometricaRegistrada();
