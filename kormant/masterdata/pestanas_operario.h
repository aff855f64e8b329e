#pragma once
// The tabs of the guards window that tie a guard to the rest of the
// system, and its shift assistant page: the dated history of the points and
// readers the guard carries, the guard's fingerprint user numbers, the
// shifts assigned over time, the contract lines that name the guard, and one
// shift assigned to many guards from one date.
#include "kormant/masterdata/pagina_asignaciones.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TFormOperarios;

// The point/reader assignment dialog as the guards window opens it (the
// assignment module plugs it in); without it "Nueva" is not available yet.
void RegistrarDialogoAsignacionOperario(TDialogoNuevaAsignacion dialogo);
bool DialogoAsignacionOperarioRegistrado();

class TPestanasOperario : public QObject {
    Q_OBJECT
public:
    TPestanasOperario(TFormOperarios* ventana, QSqlDatabase db);

    // Pages, built once by the window.
    QWidget* CrearPaginaAsignaciones(QWidget* padre);
    QWidget* CrearPaginaHuellas(QWidget* padre);
    QWidget* CrearPanelTurnos(QWidget* padre, QCheckBox* turnos);   // below the two shift switches
    QWidget* CrearPaginaServicios(QWidget* padre);
    QWidget* CrearPaginaAsistente(QWidget* padre);

    // "Now" for the future assignments; the computer's clock while invalid.
    QDateTime ahoraFijo;

    // "Asignación de lectores / puntos".
    QTreeWidget* arbol_asignaciones = nullptr;
    QTreeWidget* arbol_historico = nullptr;
    QLabel* Label_historico = nullptr;
    QCheckBox* check_virtuales = nullptr;     // hidden, without effect
    QPushButton* BNuevaAsig = nullptr;
    QPushButton* BEditarAsig = nullptr;
    QPushButton* BEliminarAsig = nullptr;
    // "Asignación de huellas".
    QTreeWidget* arbol_huellas = nullptr;
    QPushButton* BNuevaHuella = nullptr;
    QPushButton* BEliminarHuella = nullptr;
    // "Turnos y alarmas".
    QCheckBox* c_turns = nullptr;             // the window's switch
    QPushButton* BAsignarTurnoOperario = nullptr;   // while shift management is off
    QWidget* panel_turnos = nullptr;          // while it is on
    QTreeWidget* arbol_turnos = nullptr;
    QTreeWidget* arbol_detalle_turno = nullptr;
    QPushButton* BAsignarNuevoTurno = nullptr;
    QPushButton* BGestionarTurnos = nullptr;
    QPushButton* BEliminarAsignTurno = nullptr;
    QLabel* label_min_horas = nullptr;
    QLabel* label_max_horas = nullptr;
    QLabel* label_alarmas_dia = nullptr;
    // "Servicios asignados".
    QTreeWidget* arbol_servicios = nullptr;
    QPushButton* BImprimirServ = nullptr;
    QPushButton* BAbrirServ = nullptr;
    QPushButton* BSeguimientoServ = nullptr;
    QPushButton* BReasignarServ = nullptr;
    QPushButton* BPrevisionServ = nullptr;
    // "Asistente para asignar turnos".
    QTreeWidget* arbol_asist_operarios = nullptr;
    QLineEdit* buscar_nombre = nullptr;
    QPushButton* BTodos = nullptr;
    QPushButton* BNinguno = nullptr;
    QComboBox* combo_turno = nullptr;         // data = shift code
    QDateEdit* fecha_asignacion = nullptr;
    QPushButton* BAsignarTurnoAsist = nullptr;
    QPushButton* BGestionarTurnosAsist = nullptr;
    QPushButton* BCalendarioTurnos = nullptr; // developer mode only
    QTreeWidget* arbol_historico_turnos = nullptr;

    // The window's current guard changed: every list reads it again.
    void Actualizar();
    // Entering the assistant page.
    void EntrarAsistente();

    void NuevaAsignacion();
    void EditarAsignacion();
    void EliminarAsignacion();
    void HistoricoDobleClick(QTreeWidgetItem* it);
    void NuevaHuella();
    void EliminarHuella();
    void AsignarTurno();
    void EliminarAsignacionTurno();
    void GestionarTurnos(bool desdePestana);
    void ImprimirServicios();
    void AbrirServicio();
    void SeguimientoServicios();
    void ReasignarServicios();
    void PrevisionServicios();
    void AsignarTurnoAsistente();

    // The node texts, as the lists show them.
    static QString TextoAsignacionOperario(const QDate& desde, qint64 punto, qint64 lector, const QDateTime& ahora);

private:
    void cargarAsignaciones();
    void cargarHistorico();
    void cargarHuellas();
    void cargarTurnos();
    void cargarDetalleTurno();
    void cargarServicios(int contrato = 0, int servicio = 0);
    void cargarHistoricoTurnos();
    // Needs a current, stored guard ("Confirmar" reminder otherwise).
    bool operarioGuardado();
    // The disabled guard's warning; true when one was shown.
    bool avisoBaja();
    int operario() const;
    QString nombreOperario() const;

    TFormOperarios* v_;
    QSqlDatabase db_;
};
