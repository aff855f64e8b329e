#pragma once
// Assigning workers to the identification rows of an Oltamar service: each
// row's key (contact phone, receiving terminal or M2M letter) gets a worker,
// a limit hour and an expected presence. The dialog edits the wizard's rows
// in place; nothing reaches the database until the definition is saved.
#include "korgestor/services/form_servicio_ol.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <functional>

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace gestor {

class TFormIdentificarOper : public QDialog {
    Q_OBJECT
public:
    enum Columna { ColClave = 0, ColOperario, ColHora, ColDuracion };

    // `filas` and `tag` are the wizard's, edited in place.
    TFormIdentificarOper(QList<OperarioAsistente>& filas, int& tag, QWidget* propietario = nullptr);

    // The key column and whether new rows are allowed, by identification mode.
    void PrepararModo(int modo);
    // The workers that may be assigned (code, name): "select code, name from
    // workers where disabled <> 'T' order by name".
    void CargarOperarios(QSqlDatabase db);

    // What a new row starts with (the wizard fills it) and what "Desasignar"
    // puts back (the service's end hour and expected duration).
    std::function<OperarioAsistente()> NuevaFila;
    QTime horaFin;
    QTime duracionServicio;

    QList<QPair<int, QString>> listaOperarios;

    QPushButton* Bnuevo;
    QPushButton* BDesasignar;
    QPushButton* BLimpiar;
    QTableWidget* operarios;
    QCheckBox* check_op_todos;
    QPushButton* BAceptar;
    QPushButton* BCancelar;

    void BnuevoClick();
    void BDesasignarClick();
    void BLimpiarClick();
    void BAceptarClick();

    // What the in-place editors commit, also driven by tests: the worker
    // (0 clears it), the key text, the limit hour and the duration of a row.
    void AsignarOperario(int fila, int op);
    void CambiarClave(int fila, const QString& clave);
    void CambiarHora(int fila, const QTime& hora);
    void CambiarDuracion(int fila, const QTime& duracion);

    // The rows as shown (refilled from the wizard's rows).
    void PintarFilas();
    QString NombreOperario(int op) const;

private:
    void volcarFila(int fila);
    QList<OperarioAsistente>& filas_;
    int& tag_;
    int modo_ = 0;
    bool pintando_ = false;
};

}  // namespace gestor
