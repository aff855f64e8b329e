#pragma once
// The small windows around shifts: per-weekday thresholds, the cut-hour
// editor with its 24-hour bar, the two help windows and the dialog that
// chooses a shift and a start date for one guard.
#include <QDialog>
#include <QSqlDatabase>
#include <QTime>

#include <array>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

// "Alarmas por día de la semana": min1..min7 and max1..max7 (1 = Monday).
class TForm_alarmas_por_dia : public QDialog {
    Q_OBJECT
public:
    explicit TForm_alarmas_por_dia(QWidget* parent = nullptr);
    std::array<QTimeEdit*, 8> min{};
    std::array<QTimeEdit*, 8> max{};
    QPushButton* BAyuda = nullptr;
    QPushButton* BCancelar = nullptr;
    QPushButton* BAceptar = nullptr;
};

// The 24-hour bar of the cut-hour editor: 10 pixels per hour.
class TBarraHoras : public QWidget {
    Q_OBJECT
public:
    explicit TBarraHoras(QWidget* parent = nullptr);
    QTime min, max, marca;
    static int Posicion(const QTime& t) { return t.hour() * 10 + t.minute() / 6; }

protected:
    void paintEvent(QPaintEvent* e) override;
};

// "Modificación de hora de corte".
class TFormEditaHLimite : public QDialog {
    Q_OBJECT
public:
    explicit TFormEditaHLimite(QWidget* parent = nullptr);
    QTimeEdit* edit_hora_sincro = nullptr;
    QLabel* Label_min = nullptr;     // "HH:nn" of the lower bound
    QLabel* Label_max = nullptr;
    QLabel* Label_marca = nullptr;   // the picked time over the bar
    TBarraHoras* barra = nullptr;
    QPushButton* BAplicar = nullptr;
    QPushButton* BCancelar = nullptr;
    QTime hora_ult;
    // The cut hour and its bounds ("HH:nn").
    void Preparar(const QString& hora, const QString& min, const QString& max);

private:
    void Cambio(const QTime& t);
    bool ajustando_ = false;
};

// "Un poco más sobre las horas límite".
class TFormExplicacion_sincro : public QDialog {
    Q_OBJECT
public:
    explicit TFormExplicacion_sincro(QWidget* parent = nullptr);
};

// "Para que sirve el turno por defecto".
class TForm_ayuda_turno_defecto : public QDialog {
    Q_OBJECT
public:
    explicit TForm_ayuda_turno_defecto(QWidget* parent = nullptr);
};

// "Asignación de turno": a shift and the date from which it applies.
class TFormAsignaTurno : public QDialog {
    Q_OBJECT
public:
    explicit TFormAsignaTurno(QSqlDatabase db, QWidget* parent = nullptr);
    QLabel* NombreOperario = nullptr;
    QComboBox* combo_turnos = nullptr;
    QDateEdit* fecha = nullptr;
    QTreeWidget* detalle = nullptr;
    QPushButton* BAsignar = nullptr;
    QPushButton* BCancelar = nullptr;
    int turno = 0;
    // Fills the shift list; false when there is no shift to choose.
    bool AbrirTurnos();
    void BAsignarClick();

private:
    void MostrarDetalle();
    QSqlDatabase db_;
};
