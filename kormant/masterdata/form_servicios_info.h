#pragma once
// The two help windows of the service types: what a service is and how its
// points are recognised, and how points are assigned to services.
#include <QDialog>

class QCheckBox;
class QPushButton;

// "Información sobre los servicios"; its "No volver a mostrar esta pantalla"
// box is hidden unless the window is shown on the services window's opening.
class TFormInfoServDef : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoServDef(QWidget* parent = nullptr);
    QCheckBox* noMostrar = nullptr;
    QPushButton* BAceptar = nullptr;
};

// "Asignaciones de puntos a los servicios".
class TFormInfoAsignacServ : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoAsignacServ(QWidget* parent = nullptr);
    QPushButton* BAceptar = nullptr;
};
