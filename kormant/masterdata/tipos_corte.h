#pragma once
// Cut types and their points: the maintenance window, its help, and the
// dialog with which the presence results insert a forgotten cut reading.
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Tipos de corte / inicio / fin".
class TFormTiposCorte : public QDialog {
    Q_OBJECT
public:
    explicit TFormTiposCorte(QSqlDatabase db, QWidget* parent = nullptr);

    QTreeWidget* arbol = nullptr;   // types, and under each its points
    QPushButton* BNuevo = nullptr;
    QPushButton* BRenombrar = nullptr;
    QPushButton* BEliminar = nullptr;
    QPushButton* BAsignar = nullptr;
    QPushButton* BDesasignar = nullptr;
    QPushButton* BInfo = nullptr;
    QPushButton* BSalir = nullptr;

    void Abrir();
    bool MoverATipo(int codigo, qint64 punto = 0);
    int TipoActual() const;      // 0 when none
    qint64 PuntoActual() const;  // 0 when the current node is no point

    void BNuevoClick();
    void BRenombrarClick();
    void BEliminarClick();
    void BAsignarClick();
    void BDesasignarClick();

private:
    // Whether another type has the name (case ignored).
    bool NombreExiste(const QString& nombre);
    QSqlDatabase db_;
};

// "Información sobre los puntos de corte".
class TFormInfoPuntosCorte : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoPuntosCorte(QWidget* parent = nullptr);
};

// "Inserción de corte / inicio / fin".
class TFormInsertarCorte : public QDialog {
    Q_OBJECT
public:
    explicit TFormInsertarCorte(QSqlDatabase db, QWidget* parent = nullptr);

    QLineEdit* operario = nullptr;
    QLineEdit* fecha = nullptr;
    QDateTimeEdit* hora = nullptr;
    QComboBox* combotipo = nullptr;
    QLabel* Label_puntos = nullptr;
    QPushButton* BMantenimiento = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;

    // When the row is itself a cut reading: its point's type is chosen and locked.
    void FijarTipoDePunto(qint64 punto);
    void AbrirTipos();
    void BMantenimientoClick();
    void BAceptarClick();
    // Result: the time and the first point of the chosen type.
    QDateTime FechaHora() const;
    qint64 Punto() const { return puntos_.isEmpty() ? 0 : puntos_.first(); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ElegirTipo(int codigo);
    void LeerPuntos();
    QSqlDatabase db_;
    QList<qint64> puntos_;
    bool activado_ = false;
};

// The side bar's "Puntos de corte".
void AbrirVentanaTiposCorte(QWidget* owner);
