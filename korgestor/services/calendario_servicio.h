#pragma once
// The calendar of one service: the days on which KorCentral must not
// control it (excluded days) or controls it with other hours, marked for one
// year at a time on twelve month planners. The editor works on the wizard's
// copy of the service's calendar rows; the wizard saves them with the
// service. Kept in a namespace of its own: the holiday editor of the shared
// code has the same name.
#include "korgestor/services/definicion_servicio.h"
#include "shared/calendario.h"
#include "shared/informe.h"

#include <QDialog>
#include <QTime>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace gestor {

class TFormServicioBR;
class TFormServicioOL;

namespace calendario_servicio {

// A month planner that remembers the block its Shift selection toggled.
class TPlannerServicio : public TdsPlanner {
public:
    using TdsPlanner::TdsPlanner;
    QDate bloqueDesde, bloqueHasta;
    // A press without Shift (or with no category to mark in).
    std::function<void()> AlPulsarSinMayusculas;

protected:
    void DoBlockSelect() override;
    void mousePressEvent(QMouseEvent* e) override;
};

// The reason and the mode of the days just marked.
class TFormModoCalendario : public QDialog {
    Q_OBJECT
public:
    explicit TFormModoCalendario(QWidget* propietario = nullptr);
    QLineEdit* comentario;
    QButtonGroup* rg_modo;
    QWidget* panel_horas;
    QTimeEdit* hora_ini;
    QTimeEdit* hora_fin;
    QPushButton* BOk;
    QPushButton* BCancelar;
    int Modo() const;
    void rg_modoClick();
    void BOkClick();
};

class TFormCalendario : public QDialog {
    Q_OBJECT
public:
    TFormCalendario(QList<DiaDefinicion>& dias, bool brenvia, QWidget* propietario = nullptr);

    // Set by the caller before showing.
    int servicio = 0;
    int cliente = 0;
    QTime hini, hfin;

    TPlannerServicio* mes[12];
    QSpinBox* anho;
    QLabel* Label_instrucciones;
    QLabel* Label_cuantos;
    QCheckBox* Check_comentarios;
    QCheckBox* Check_superiores;
    QWidget* panel_leyenda;
    QPushButton* BImprimir;
    QPushButton* BGrabar;
    QPushButton* BLimpiar;
    QPushButton* BSalir;

    bool Modificado() const { return modificado_; }
    // First activation: the categories, the year of today.
    void Activar();
    // The year box changed (the marks of the previous year saved first).
    void CambiarAnio(int anio);
    void MostrarDias();
    // A block of days toggled with Shift on a planner.
    void BloqueSeleccionado(TPlannerServicio* p, const QDate& desde, const QDate& hasta);
    int ContarDiasCategoria();
    void LimpiarAnio();
    void GrabarDiasCat();
    void Imprimir();
    // The printed year (title, the months and the legend as pictures).
    TDescripcionInforme DescripcionImpresion();

    // How a printed report is previewed; the program sets its own.
    static std::function<void(TMotorInforme&, QWidget*)> Previsualizar;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void CargarCategorias();
    void AsegurarTipoDia();
    QList<DiaDefinicion>& dias_;
    bool brenvia_;
    bool modificado_ = false;
    bool activado_ = false;
    bool hayCategorias_ = false;
    int anioMostrado_ = 0;
    QString formatoCuantos_;
};

}  // namespace calendario_servicio

// The wizards' calendar button: the editor on the wizard's days.
void EditarCalendarioServicioBR(TFormServicioBR& f);
void EditarCalendarioServicioOL(TFormServicioOL& f);

}  // namespace gestor
