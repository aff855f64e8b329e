#pragma once
// "Servicios": the service chosen for a presence of the presence results
// (changed or added). The point the reading will carry is the service's
// highest point; a service without points cannot be chosen.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFormInsertarServicio : public QDialog {
    Q_OBJECT
public:
    explicit TFormInsertarServicio(QSqlDatabase db, QWidget* parent = nullptr);

    QLineEdit* operario = nullptr;       // read only
    QLineEdit* cliente = nullptr;        // read only
    QLabel* Label_servicio = nullptr;    // "Servicio"
    QComboBox* combo_servicio = nullptr; // "(Seleccionar)" + services; data = code
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

    // The list without one service (the one being changed); 0 lists all.
    void Excluir(int servicio);
    bool ElegirServicio(int codigo);     // false when not listed

    // "Aceptar": refuses no service and a service without points.
    void BAceptarClick();

    // The chosen service, as read with the list.
    int Servicio() const;
    QString NombreServicio() const;
    QString Descripcion() const;
    double Precio() const;
    bool PorVisita() const;              // pricemode 1
    qint64 Punto() const { return punto_; }   // 0 when it has none

private:
    void abrirServicios();
    void leerPunto();

    QSqlDatabase db_;
    int excluido_ = 0;
    qint64 punto_ = 0;
};
