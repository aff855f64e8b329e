#pragma once
// The small read-only record viewer ("Ver registros") that other windows fill
// with their own data: a grid, a navigator and "Salir".
#include <QDialog>

class QAbstractItemModel;
class QFrame;
class QPushButton;
class QTableView;

namespace gestor {

class TFormVerRegistros : public QDialog {
    Q_OBJECT
public:
    explicit TFormVerRegistros(QWidget* propietario = nullptr);

    QTableView* grid;
    QFrame* panel_fondo;
    QPushButton* BPrimero;
    QPushButton* BAnterior;
    QPushButton* BSiguiente;
    QPushButton* BUltimo;
    QPushButton* BRefrescar;
    QPushButton* BSalir;

    // Points the grid at the caller's data (not owned).
    void EstablecerDatos(QAbstractItemModel* ds);
    int FilaActual() const;
    void IrA(int fila);
    // The caption says when the list could not be read whole.
    void MostrarEstadoLista();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void centrarSalir();
};

}  // namespace gestor
