#pragma once
// The holiday-calendar editor: one calendar of one owner for one year on twelve month planners,
// with the higher levels' days beside it.

#include <QDate>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TdsPlanner;

class TFormCalendario : public QDialog {
public:
    explicit TFormCalendario(QSqlDatabase db, QWidget* padre = nullptr);

    // Set by the caller before showing: the owner column, its value as SQL text ("'T'" for the
    // company) and the level 1..6.
    QString campo;
    QString valor;
    int tipo = 0;

    TdsPlanner* Mes(int mes) const { return meses_[mes - 1]; }
    bool Modificado() const { return modificado_; }
    int AnhoMostrado() const { return anhoMostrado_; }
    void MostrarAnho(int anho);
    bool GrabarCalendario();
    int ContarDiasCategoria();

    // The printed year is opened through this seam by whoever provides it.
    static std::function<void(TFormCalendario&)>& Impresion();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* e) override;

private:
    void ConfigurarPlanificadores();
    void CargarCategorias();
    void SeleccionarCategoria(int indice);
    void LimpiarCategorias();
    bool FiltrarDias(int anho);
    void MostrarDias();
    void Limpiar();
    void RecargarSuperiores();
    QVariant ValorPropietario() const;
    void DeshabilitarRefresco();
    void HabilitarRefresco();

    QSqlDatabase db_;
    QList<TdsPlanner*> meses_;
    QSpinBox* anho_ = nullptr;
    QCheckBox* checkSuperiores_ = nullptr;
    QCheckBox* checkComentarios_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* labelCuantos_ = nullptr;
    QString formatoCuantos_;
    QList<QLabel*> jerarquia_;
    struct FilaDia {
        QDate fecha;
        int tipo = 0;
        QVariant nombre;
    };
    QList<FilaDia> filas_;
    bool modificado_ = false;
    bool activado_ = false;
    int anhoMostrado_ = 0;
};
