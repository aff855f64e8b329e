#pragma once
// Identification of a touch point or a reader: the number it carries, its
// serial and to whom it is assigned now, read on the touch interface, with
// its assignment history at hand. Other forms use the reading headless to
// get a number (BLeerClick without sender).
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/lector.h"

#include <QDate>
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

// "Interfaz Korvanel": the prompt shown while the interface is polled for a
// point, with its countdown.
class TFormInterface : public QDialog {
    Q_OBJECT
public:
    explicit TFormInterface(QWidget* parent = nullptr);

    bool interrogando = false;
    QTimer* Timer1 = nullptr;
    int segundos = 20;           // seconds left (the timer's Tag)
    QLabel* Label_cuenta = nullptr;
    QString patronCuenta;        // "Esta pantalla se cerrará dentro de %d segundos"

    void Timer1Timer();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
};

class TFormObtenerID : public QDialog {
    Q_OBJECT
public:
    explicit TFormObtenerID(QWidget* parent = nullptr);

    TPunto punto;
    TLector lector;

    // ---- controls ----
    QRadioButton *opcionPunto = nullptr, *opcionLector = nullptr;   // "¿Qué quiere obtener?"
    QLabel *Label_id = nullptr, *Label_nserie = nullptr, *Label_asignacion = nullptr, *Label_info_gen = nullptr;
    QPushButton *BLeer = nullptr, *BAsignaciones = nullptr, *BSalir = nullptr;

    // 0 = "Número de punto", 1 = "Número de lector".
    int puntoOlector() const;
    void ponerPuntoOlector(int valor);

    // The countdown of the point prompt (seconds, and the length of one).
    int segundosInterfaz = 20;
    int msPorSegundo = 1000;
    // Today, for the current assignment.
    std::function<QDate()> hoy = [] { return QDate::currentDate(); };

    // The reading. `conBoton`: started by the button (generic-point decoration
    // and the explanatory text); false is the headless use of other forms.
    void BLeerClick(bool conBoton = false);
    void BAsignacionesClick();

    // What a headless reading leaves: the number read (> 0), 0 for none or a
    // special point.
    qint64 NumeroLeido() const;

private:
    bool LeerPuntoInterfaz();
    bool LeerLectorInterfaz(bool& respondio);
    void MostrarAsignacion(bool esLector, qint64 numero);
    bool esLector_ = false;
    qint64 numeroLeido_ = 0;
};

// Runs on every identification form when it is created (tests shorten the
// point prompt's countdown here); empty by default.
extern std::function<void(TFormObtenerID&)> preparar_obtener_id;

// "Identificar punto / lector" of the main window: the form, modal.
void AbrirObtenerID(QWidget* padre);

// The message of a special point.
QString TextoPuntoEspecial(const QString& palabra);
