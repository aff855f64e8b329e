#pragma once
// Readings without assignment: after a presence or schedule analysis, the
// readings of the period whose point or reader nobody holds are counted and
// offered in a list ("Puntos y lectores no asignados"), where the user binds
// the points and readers on the spot, or deletes a reading typed by hand.
// When anything was bound or deleted the caller analyses again.
#include "shared/estilo.h"
#include "shared/informe.h"

#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TConjuntoDatos;

// The kind of analysis that asks: what points and readers are bound to.
enum TTipoConsulta { tcIndet = 0, tcHor = 1, tcPres = 2 };

// True when something was bound or deleted and the caller must analyse again.
bool ComprobarLecturasSinAsignar(TTipoConsulta tipo, const QDateTime& desde, const QDateTime& hasta,
                                 QWidget* propietario = nullptr);

class TForm_puntos_mal : public QDialog {
    Q_OBJECT
public:
    explicit TForm_puntos_mal(QSqlDatabase db, QWidget* parent = nullptr);
    ~TForm_puntos_mal() override;

    QDateTime fhini, fhfin;
    TTipoConsulta TipoConsulta = tcIndet;
    bool recalcular = false;

    QLabel* Panel_sup = nullptr;          // top panel caption
    QLabel* barra_estado = nullptr;       // "Hay %d puntos y %d lectores no asignados."
    QTabWidget* paginas = nullptr;        // "Puntos no asignados", "Lectores no asignados"
    QTreeWidget* arbolPuntos = nullptr;
    QTreeWidget* arbolLectores = nullptr;
    QAction* EliminarLectura = nullptr;
    QAction* AsignarPunto = nullptr;      // "Asignar punto a un %s"
    QAction* AsignarPuntoServicio = nullptr;
    QAction* AsignarLector = nullptr;     // "Asignar lector a un %s"
    QWidget* Panel_servicio = nullptr;
    QComboBox* combo_servicio = nullptr;
    QPushButton* BAsignar = nullptr;
    QPushButton* BCancelarServicio = nullptr;
    QPushButton* BImprimir = nullptr;
    QPushButton* BSalir = nullptr;

    // Reads the period's unassigned readings into both trees and the status
    // line, on a thread and a connection of its own behind the progress
    // window with "Cancelar". False when the operator cancelled (the trees
    // are left as they were); database errors reach the caller.
    bool Abrir();
    // Menu captions for the kind of analysis; with none set, the warning
    // "No se ha definido el tipo de consulta." and false.
    bool Preparar();
    int Puntos() const;
    int Lectores() const;
    // Makes a point (or reader) and its reading current: the reading's row
    // under it, the first when -1.
    bool IrAPunto(qint64 punto, int lectura = -1);
    bool IrALector(int lector, int lectura = -1);

    void AsignarPuntoClick();
    void AsignarLectorClick();
    void AsignarPuntoServicioClick();
    void BAsignarClick();
    void EliminarLecturaClick();
    void BImprimirClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    struct Lectura {
        bool valida = false;
        qint64 punto = 0;
        int lector = 0;
        QDateTime momento;
        int orden = 0;
        bool manual = false;
    };
    Lectura lecturaActual(bool puntos) const;
    bool leer(bool puntos, bool lectores);
    void refrescar(bool puntos);
    void actualizarMenu();
    bool puedeAsignar();
    // Writes the `assigns` row of a reader or a point bound to a client or a
    // guard, logs it and refreshes the page it came from.
    void guardarAsignacion(int lector, qint64 punto, const QDate& fecha, int codigo, const QString& nombre, bool deCliente);

    QSqlDatabase db_;
};

// The printed list of the unassigned points or readers.
struct OpcionesSinAsignar {
    QString titulo;                // "Puntos no asignados" / "Lectores no asignados"
    LogoConfiguracion logo;
    QDateTime fechaImpresion;      // invalid = when printed
};
// The report's rows: "select * from nassign('…', '…') where t = …" in print order.
QString SqlSinAsignar(bool puntos, const QDateTime& desde, const QDateTime& hasta);
TDescripcionInforme DescripcionSinAsignar(const TDatosInforme& datos, const OpcionesSinAsignar& opciones);

class Tqr_sin_asignar {
public:
    Tqr_sin_asignar(QSqlDatabase db, bool puntos, const QDateTime& desde, const QDateTime& hasta,
                    const OpcionesSinAsignar& opciones);   // throws ErrorBaseDatos
    ~Tqr_sin_asignar();
    int filas() const;
    TMotorInforme& motor() { return *motor_; }

private:
    std::unique_ptr<TConjuntoDatos> datos_;
    std::unique_ptr<TMotorInforme> motor_;
};
