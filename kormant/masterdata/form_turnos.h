#pragma once
// "Turnos de los trabajadores": the list of shifts with their segments, cut
// hours and thresholds, from which shifts are created, edited and deleted.
#include <QDialog>
#include <QSqlDatabase>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TFormAsistenteTurnos;

class TFormTurnos : public QDialog {
    Q_OBJECT
public:
    explicit TFormTurnos(QSqlDatabase db, QWidget* parent = nullptr);

    QTreeWidget* arbol = nullptr;      // shifts by name
    QTreeWidget* detalle = nullptr;    // segments and cut hours of the current shift
    QPlainTextEdit* memo = nullptr;    // the shift's remarks
    QLabel* Label_max = nullptr;       // "Máx. horas seguidas:" value
    QLabel* Label_min = nullptr;       // "Min. horas al día:" value
    QLabel* Label_semanal = nullptr;   // "El turno está usando Configuración semanal"
    QPushButton* BNuevo = nullptr;
    QPushButton* BEditar = nullptr;
    QPushButton* BEliminar = nullptr;
    QPushButton* BSalir = nullptr;

    void Abrir();                      // reads the shifts again, keeping the current one
    bool MoverA(int codigo);
    int Actual() const;                // 0 when none
    void BNuevoClick();
    void BEditarClick();
    void BEliminarClick();

private:
    void MostrarActual();
    // Stores what the wizard gives back; on a failure nothing is stored and the user is told.
    bool Guardar(TFormAsistenteTurnos& f, int codigo, const QString& rutina);
    QSqlDatabase db_;
};

// Opens the list (the side bar's "Turnos"), optionally moved to a shift.
void AbrirVentanaTurnos(QWidget* owner, int codigo = 0);
