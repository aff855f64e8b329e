#pragma once
// "Consultas de control horario de los operarios": asks for the schedule
// filter, runs the schedule analysis into the work tables pres_pun and
// hor_cli and shows them as three trees (by guard, by client, the alerts),
// with the detail of the row under the cursor and the assignment history of
// its point and reader. The operator corrects readings here (a manual entry
// or exit, deleting manual readings, a comment) and each correction analyses
// again. While an analysis runs only "Detener" acts.
#include "kormant/presence/analisis_horario.h"
#include "kormant/presence/form_presencia_arbol.h"
#include "kormant/presence/form_presencia_info.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeView;
class QTreeWidget;
class TFormAddHorario;
class TFormFiltroHorario;

class TFormHorarios : public QDialog {
    Q_OBJECT
public:
    explicit TFormHorarios(QWidget* parent = nullptr);
    ~TFormHorarios() override;

    // Disables the option row and the top panel, shows the filter (created
    // on first use and kept with its ticks until the window closes) and, on
    // OK, runs the analysis.
    void Consultar();
    // The analysis of the filter's period, the trees reopened on its result,
    // then the readings without assignment (a new run when any were bound).
    // False when it stopped early or wrote nothing: the trees stay closed.
    bool AnalizarHorarios();
    // A new analysis after a correction, back on the guard, day and presence
    // that were current where they still exist.
    void Reanalizar();
    // Deletes the manual readings of the guard tree's current presence (its
    // entry, its exit or both); true when they were deleted.
    bool EliminarLecturasManuales(bool entrada, bool salida);
    // The comment of the detail's row: stored on its entry reading and in
    // pres_pun (the window's rows only, when the reading cannot take it).
    void BComentarClick();
    // The manual-reading dialog for "Insertar fichaje", "Insertar entrada"
    // (salida false) and "Insertar salida" (entrada false) on the current
    // presence; on OK the window analyses again.
    void InsertarFichaje();
    void InsertarEntrada();
    void InsertarSalida();
    // Enables the popup items for the guard tree's current node.
    void PrepararMenu();
    // Puts the guard tree on the presence of a client-tree or alert-tree
    // node; false when it is not found.
    bool PosicionarEnArbolOper(const TModeloArbolTrabajo::Nodo& n);

    TFormFiltroHorario* Filtro();
    const TResumenHorario& UltimoResumen() const { return resumen_; }
    bool Analizando() const { return analizando_; }

    QWidget* Panel_top = nullptr;
    QPushButton* BConsultar = nullptr;
    QPushButton* BImprimir = nullptr;
    QPushButton* BAddHorario = nullptr;
    QPushButton* BDetener = nullptr;
    QPushButton* BSalir = nullptr;
    QProgressBar* progreso = nullptr;

    QWidget* Panel_filtros = nullptr;
    QCheckBox* check_detalle = nullptr;
    QCheckBox* Check_asignac = nullptr;
    QCheckBox* check_ver_dias_sin = nullptr;

    QTabWidget* TabsResultado = nullptr;
    QTreeView* ArbolOper = nullptr;
    QTreeView* ArbolCli = nullptr;
    QTreeView* ArbolAlarmas = nullptr;
    TModeloArbolTrabajo* modeloOper = nullptr;
    TModeloArbolTrabajo* modeloCli = nullptr;
    TModeloArbolTrabajo* modeloAlarmas = nullptr;

    // Detail of the row under the cursor.
    QWidget* PanelDetalle = nullptr;
    QLabel* DOperario = nullptr;
    QLabel* label_codigo_op = nullptr;
    QLabel* DCodAltOp = nullptr;
    QLabel* Label_baja_op = nullptr;
    QLabel* DCliente = nullptr;
    QLabel* label_codigo_cli = nullptr;
    QLabel* DCodAltCli = nullptr;
    QLabel* Label_baja_cli = nullptr;
    QLabel* DLector = nullptr;
    QLabel* DPunto = nullptr;
    QLabel* DInicio = nullptr;
    QLabel* DFin = nullptr;
    QLabel* DPresencia = nullptr;
    QLabel* DTurno = nullptr;
    QLabel* DMinHoras = nullptr;
    QLabel* DMaxHoras = nullptr;
    QLabel* Label_info_horas = nullptr;
    QLabel* DObservaciones = nullptr;
    QPushButton* BComentar = nullptr;
    QPushButton* BAbreOper = nullptr;
    QPushButton* BAbreCli = nullptr;
    QPushButton* BAbreTurno = nullptr;

    // Assignment history of the point and the reader.
    QSplitter* divisor = nullptr;
    QSplitter* Panel_asignac = nullptr;
    QWidget* Panel_asign_punto = nullptr;
    QLabel* Label_asign_punto = nullptr;
    QLabel* Label_asign_lector = nullptr;
    QTreeWidget* arbol_asign_punto = nullptr;
    QTreeWidget* arbol_asign_lector = nullptr;

    // The popup menu of the trees.
    QMenu* menu = nullptr;
    QAction* InsertarEntrada1 = nullptr;
    QAction* InsertarSalida1 = nullptr;
    QAction* EliminarPresencia1 = nullptr;
    QAction* EliminarEntrada1 = nullptr;
    QAction* EliminarSalida1 = nullptr;
    QAction* Observaciones1 = nullptr;

    // The row the detail panel shows (empty when none).
    QHash<QString, QVariant> RegistroDetalle() const { return detalle_; }
    // The guard tree's current presence row (qOperN3), empty when none.
    QHash<QString, QVariant> PresenciaActual() const;

    // Runs on a tab change and at the end of each analysis.
    void TabsResultadoChange();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void crearArboles();
    void abrirArboles();
    void cerrarArboles();
    void aplicarFiltrosArboles();
    void actualizarDetalle();
    const TModeloArbolTrabajo::Nodo* nodoActual(QTreeView* arbol) const;
    void menuEnArbol(QTreeView* arbol, const QPoint& punto);
    bool abrirDialogoFichaje(const QString& titulo, int modo);
    void cargarAjustes();
    void guardarAjustes();
    void enConstruccion();
    void deshabilitarPaneles();
    void habilitarPaneles();

    AspectoNodo aspectoOperario(const TModeloArbolTrabajo::Nodo& n) const;
    AspectoNodo aspectoCliente(const TModeloArbolTrabajo::Nodo& n) const;
    AspectoNodo aspectoAlarma(const TModeloArbolTrabajo::Nodo& n) const;

    TFormFiltroHorario* filtro_ = nullptr;
    TResumenHorario resumen_;
    QHash<QString, QVariant> detalle_;
    bool detener_ = false;
    bool analizando_ = false;
    bool cierrePendiente_ = false;
    int resultadoPendiente_ = 0;
    bool consultado_ = false;
};

// "Información sobre el control horario": what schedule control needs,
// shown by the main window before the schedule window; the presence
// information window with its own texts.
class TFormInfoHorario : public TFormInfoPresencia {
    Q_OBJECT
public:
    explicit TFormInfoHorario(QWidget* parent = nullptr);
};

// The main window's hooks: the information window (answering the "No volver
// a mostrar" tick) and the schedule window, modal, freed on close.
void MostrarInformacionHorario(QWidget* propietario, InfoAsignaciones& info);
void AbrirVentanaHorarios(QWidget* propietario);
