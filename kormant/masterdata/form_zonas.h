#pragma once
// "Zonas": the zones that group clients and guards (table zones), their
// printed list, and the contract follow-up and visit forecast of a zone.
#include "shared/informe.h"

#include <QDialog>
#include <QSqlDatabase>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TFormZonas : public QDialog {
    Q_OBJECT
public:
    explicit TFormZonas(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormZonas() override;

    QListWidget* lista = nullptr;        // one node per zone, by name
    QLineEdit* DBEdit2 = nullptr;        // "Nombre"
    QPushButton* boton_nuevo = nullptr;
    QPushButton* boton_borrar = nullptr;
    QPushButton* boton_imprimir = nullptr;
    QPushButton* SpeedButton1 = nullptr;   // "Aceptar"
    QPushButton* boton_salir = nullptr;
    QPushButton* SpeedButton3 = nullptr;   // follow-up of the zone's contracts
    QPushButton* BPrevOper = nullptr;      // forecast of the zone's services

    void Abrir();                         // reloads the list, keeping the current zone
    int ZonaActual() const;               // 0 for none or a zone being created
    bool EsNueva() const { return nueva_; }
    // Stores a pending edit; false (after the warning) when it cannot be stored.
    bool Grabar();
    void Nueva();
    void Borrar();
    void Imprimir();
    void Seguimiento();
    void Prevision();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void moverA(int fila);
    QSqlDatabase db_;
    bool nueva_ = false;
    bool modificada_ = false;
    bool cerrando_ = false;
    int filaActual_ = -1;
};

// The printed list of zones ("Listado de zonas"), by name.
TDescripcionInforme Tqr_zonas(QSqlDatabase db);

// The window modally (side bar, start-up wizard, clients and guards windows).
void AbrirVentanaZonas(QWidget* propietario);
