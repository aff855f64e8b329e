#pragma once
// The remote-download parameters of a reader or Depot buffer with a GSM or
// Bluetooth module: the two phones of a GSM data call, and the GPRS access
// point, server, port, user and password, read from the connected reader's
// memory and written back, over the link the readers window opened.
#include "kormant/readers/lector.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

class TFormTelefonosDatos : public QDialog {
    Q_OBJECT
public:
    explicit TFormTelefonosDatos(QWidget* parent = nullptr);

    // ---- controls ----
    QTabWidget* tipo_conexion = nullptr;
    QWidget *Tab_csd = nullptr, *tb_gprs = nullptr;
    QLineEdit *telefono1 = nullptr, *telefono2 = nullptr, *apn = nullptr, *ip = nullptr, *puerto = nullptr, *user = nullptr,
              *pass = nullptr;
    QCheckBox *check_tcp = nullptr, *check_balizas = nullptr, *Check_gprs = nullptr, *Check_apagarorva = nullptr;
    QSpinBox* max_online = nullptr;
    QLabel* Label44 = nullptr;
    QPushButton *BLeer = nullptr, *BGrabar = nullptr, *BSalir = nullptr;

    // The reader read last and whether its parameters were all read.
    const TLector& lector() const { return lector_; }
    bool leidos() const { return leidos_; }

    // ---- events ----
    // The activation: the caution question, then the read (No closes).
    void FormActivate();
    void BLeerClick();
    void BGrabarClick();
    void Check_gprsClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool GSMDesde70() const;
    void AplicarReglasGPRS();
    void tipo_conexionChange(int indice);
    bool LeerTexto(int direccion, int n, QString& texto);
    bool Grabar();

    TLector lector_;
    bool leidos_ = false;
    bool gprs_ = false;
    bool cambiandoPagina_ = false;
    int paginaActual_ = 0;
};
