#pragma once
// The sending schedule of NG and NP time clocks: on which weekdays and at
// what time a clock with a GSM module sends its readings, how many attempts
// it makes, and its UTC offset with or without automatic summer time. Read
// from and written to the connected clock's memory over the open link.
#include "kormant/readers/lector.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace programacion_fichador {
// Schedule bytes of the clock's memory. The UTC offset here is sign and
// magnitude (bit 7 = negative) and the schedule sits at 52..54; formatting
// writes its own layout (see formatear_lector.h) and each keeps its bytes.
constexpr int kDirModo = 2, kDirFlags = 3, kDirInicio = 5, kDirUTC = 48, kDirDias = 52, kDirHora = 53,
              kDirMinuto = 54, kDirIntentos = 67, kDirMaxIntentos = 68;
// Day boxes (Monday first) to mask: 255 when all seven are ticked.
int CalcularDiasEnvio(const std::array<bool, 7>& dias);
std::array<bool, 7> MarcarDiasEnvio(int mascara);
quint8 CodificarUTC(int horas);
int DecodificarUTC(quint8 byte);
}   // namespace programacion_fichador

class TFormProgramarFichador : public QDialog {
    Q_OBJECT
public:
    explicit TFormProgramarFichador(QWidget* parent = nullptr, int numeroLector = 0);

    int numeroLector = 0;
    TLector lector{};   // type and GSM flag of the clock read last

    // ---- controls ----
    QGroupBox* grupo_gsm = nullptr;
    std::array<QCheckBox*, 7> Check_dia{};   // Check_dia_1 (Lunes) .. Check_dia_7 (Domingo)
    QTimeEdit* hora_datos = nullptr;
    QSpinBox *intentos_datos = nullptr, *utc = nullptr;
    QCheckBox *Check_reset_intentos = nullptr, *Check_horario_auto = nullptr;
    QPushButton *BLeer = nullptr, *BGrabar = nullptr, *BSalir = nullptr;

    // ---- routines ----
    void BLeerClick();
    void BGrabarClick();
    int CalcularDiasEnvio() const;
    void MarcarDiasEnvio(int mascara);

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool LeerProgramacion();
    bool GrabarProgramacion();
    void HabilitarControles(bool si);
    bool activado_ = false;
};

// Opens the schedule of the connected clock modally (the caller opened the
// link); `numeroLector` is the reader's number, shown in the caption.
void AbrirProgramarFichador(QWidget* padre, int numeroLector);
