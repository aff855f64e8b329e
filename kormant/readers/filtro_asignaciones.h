#pragma once
// Which points or readers an assignment listing covers: all, one number
// (typed or read on the touch interface) or a range.
#include "kormant/readers/informes_asignaciones.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFormFiltraPuntoLector : public QDialog {
    Q_OBJECT
public:
    explicit TFormFiltraPuntoLector(QWidget* parent = nullptr);

    QCheckBox* eslector = nullptr;   // hidden: the listing is of readers
    QRadioButton *r_uno = nullptr, *r_rango = nullptr, *r_todos = nullptr;
    QLineEdit *Edit_uno = nullptr, *Edit_rango = nullptr;
    QPushButton* boton_obtener_puntoLector = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

    qint64 i_rango = 0, f_rango = 0;

    // The readers listing: caption and hidden box.
    void ComoLectores();
    void r_unoClick(QRadioButton* elegido);
    void boton_obtener_puntoLectorClick();
    void BitBtn1Click();
    // What the dialog closed with OK chose, as numbers.
    FiltroAsignaciones Filtro() const;

private:
    bool enlazando_ = false;
};

// The main menu's assignment listings: the filter, then the report; a
// listing without rows warns.
void ListarAsignaciones(bool lectores, QWidget* padre);
