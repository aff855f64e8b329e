#pragma once
// The start-up wizard: twelve pages that walk a new user through the ideas
// of the system, each with the buttons that open the window where that part
// of the data is defined. The company's city chosen on the calendars page
// goes to the configuration, which stores it when it next closes.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

class TFormAsistenteInicio : public QDialog {
    Q_OBJECT
public:
    explicit TFormAsistenteInicio(QWidget* parent = nullptr);
    ~TFormAsistenteInicio() override;

    QStackedWidget* paginas = nullptr;
    QPushButton* BitBtn2 = nullptr;    // "Siguiente" / "Finalizar"
    QPushButton* BitBtn4 = nullptr;    // "Atras"
    QPushButton* BitBtn13 = nullptr;   // "Inicio"
    QPushButton* BitBtn1 = nullptr;    // "Salir"
    QPushButton* BitBtn10 = nullptr;   // carries the picture of "Finalizar"
    QPushButton* BitBtn12 = nullptr;   // carries the picture of "Siguiente"
    QCheckBox* CheckquitarAyuda = nullptr;
    QComboBox* combo_municipio = nullptr;
    QLabel* Label_prov = nullptr;
    QLabel* Label_com = nullptr;
    QLabel* Label_pais = nullptr;
    QPushButton* BitBtn14 = nullptr;   // "Calendarios generales"

    // Shows a page by index and sets the main button for it.
    void IrAPagina(int indice);
    void combo_municipioClick();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    QWidget* NuevaPagina(const char* nombre, const QString& titulo, const QString& texto);
    QPushButton* BotonPagina(QWidget* pagina, const char* nombre, const QString& texto);
    void LlenarMunicipios();
    void BitBtn2Click();
    void BitBtn4Click();
};

// The side bar's "Asistente de inicio": shows the wizard modally with its box
// "No mostrar más este asistente" set from and copied back into `noMostrarMas`.
void AbrirAsistenteInicio(bool& noMostrarMas);
