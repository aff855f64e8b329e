#pragma once
// The chooser of the general holiday calendars: a nation, a region, a municipality or the company.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QComboBox;
class QPushButton;
class TFormCalendario;

class TFormCalendariosGen : public QDialog {
public:
    explicit TFormCalendariosGen(QSqlDatabase db, QWidget* padre = nullptr);

    // Public so that a caller can preset them (SeleccionarClave) before showing the chooser.
    QComboBox* combo_nacion = nullptr;
    QComboBox* combo_comunidad = nullptr;
    QComboBox* combo_municipio = nullptr;
    // Chooses the row whose key is `clave` (none when missing).
    static void SeleccionarClave(QComboBox* combo, const QVariant& clave);
    // Presets the three combos to a municipality, its region and its nation.
    void PreseleccionarMunicipio(int municipio);

    // The company's municipality as the configuration holds it (0 = none), and opening the
    // configuration on its contracts page; given by the program that owns the configuration.
    static std::function<int()>& MunicipioEmpresa();
    static std::function<void()>& AbrirConfiguracionContratos();

    void AbrirNivel(int nivel);   // 1 nation, 2 region, 3 municipality
    void AbrirEmpresa();

private:
    void RellenarCombo(QComboBox* combo, const QString& sql);
    void ActualizarBoton(QComboBox* combo, QPushButton* boton);
    void AbrirEditor(const QString& campo, const QString& valor, int tipo, const QString& titulo);

    QSqlDatabase db_;
    QPushButton* botones_[4] = {};
};
