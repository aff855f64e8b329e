#pragma once
// "Información sobre el control de presencia": what presence control needs
// and how it reads the readings, shown by the main window before the
// presence window. The main window decides which warning is visible and
// whether "No volver a mostrar esta pantalla" is offered (InfoAsignaciones).
#include <QDialog>

struct InfoAsignaciones;
class QCheckBox;
class QLabel;
class QPushButton;

class TFormInfoPresencia : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoPresencia(QWidget* parent = nullptr);

    // Shows what the main window asks for.
    void Preparar(const InfoAsignaciones& info);

    QLabel* Label_texto = nullptr;
    QLabel* Label_faltanop = nullptr;
    QLabel* Label_faltancli = nullptr;
    QLabel* imagen_no = nullptr;
    QCheckBox* noMostrar = nullptr;
    QPushButton* BAceptar = nullptr;
};

// The main window's hook: shows the information window modally and answers
// the "No volver a mostrar" tick.
void MostrarInformacionPresencia(QWidget* propietario, InfoAsignaciones& info);
