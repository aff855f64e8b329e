#pragma once
// The confirmation dialog of a reader's storage mode: the continuous mode
// (new readings overwrite the oldest once the memory is full), the reading of
// generic points, or a notice that a reader works in continuous mode. The
// capture window, the readers window and the diagnosis set it up for their
// case and read its answer.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TFormModoContinuo : public QDialog {
    Q_OBJECT
public:
    explicit TFormModoContinuo(QWidget* parent = nullptr);

    // ---- controls ----
    QLabel *Image_mc = nullptr, *Label1 = nullptr, *Label_pun_gen = nullptr, *Label_estado = nullptr, *Label2 = nullptr;
    QCheckBox* Check_activar = nullptr;
    QPushButton *BOk = nullptr, *BCancel = nullptr;

    // State text in green (active) or grey, and the box as the reader has it.
    void PonerEstado(bool activo, const QString& textoActivo, const QString& textoInactivo);
    // The continuous-mode confirmation.
    void ComoModoContinuo(bool activo);
    // The generic-points confirmation: its own caption, box and text.
    void ComoPuntosGenericos(bool activo);
    // The notice that the reader is in continuous mode: no box, no "Cancelar",
    // no question, "Aceptar" centred.
    void ComoAviso();
};

// Runs the dialog modally as a confirmation; true when the user confirmed,
// with the box's value in `activar`.
bool ConfirmarModoContinuo(QWidget* padre, bool activo, bool& activar);
bool ConfirmarPuntosGenericos(QWidget* padre, bool activo, bool& activar);
// Shows the continuous-mode notice modally.
void AvisarModoContinuo(QWidget* padre);
