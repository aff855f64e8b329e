#pragma once
// "Consultas de control de presencia y servicios en los clientes": asks for a
// filter, runs the presence analysis into the work tables pres_pun and
// pres_servicios and shows them as four trees (by guard, by client, by
// service, the alarms), with the detail of the presence under the cursor and
// the assignment history of its point and reader. The weekly report creates
// it without showing it and only runs AnalizarPresencias.
#include "kormant/presence/analisis_presencia.h"
#include "kormant/presence/form_presencia_arbol.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeView;
class QTreeWidget;
class TFormFiltroPresencia;

class TFormPresencia : public QDialog {
    Q_OBJECT
public:
    explicit TFormPresencia(QWidget* parent = nullptr);
    ~TFormPresencia() override;

    // Disables the option row and the top panel, shows the filter (created
    // on first use and kept with its ticks) when asked and, on OK or without
    // showing it, runs the analysis.
    void Consultar(bool mostrarFiltro);
    // The analysis of the filter's period, the trees reopened on its result,
    // then the readings without assignment (a new run when any were bound).
    // False when it stopped early: the trees stay closed.
    bool AnalizarPresencias();
    // A new analysis that goes back to the guard, day, presence and service
    // that were current where they still exist.
    void Reanalizar();
    // The print dialog and the chosen report, or "No hay datos para listar.".
    void Imprimir();

    // The filter, created on first use.
    TFormFiltroPresencia* Filtro();
    const TResumenAnalisis& UltimoResumen() const { return resumen_; }

    QWidget* Panel_top = nullptr;
    QPushButton* BConsultar = nullptr;
    QPushButton* BInformes = nullptr;
    QPushButton* BInsertarPresencia = nullptr;
    QPushButton* BDetener = nullptr;
    QPushButton* BSalir = nullptr;
    QProgressBar* progreso = nullptr;

    QWidget* Panel_filtros = nullptr;
    QCheckBox* check_detalle = nullptr;
    QCheckBox* check_asignac = nullptr;
    QCheckBox* check_alarmas = nullptr;
    QCheckBox* check_traslados = nullptr;

    QTabWidget* TabsResultado = nullptr;
    QTreeView* ArbolOper = nullptr;
    QTreeView* ArbolCli = nullptr;
    QTreeView* ArbolServ = nullptr;
    QTreeView* ArbolAlarmas = nullptr;
    TModeloArbolTrabajo* modeloOper = nullptr;
    TModeloArbolTrabajo* modeloCli = nullptr;
    TModeloArbolTrabajo* modeloServ = nullptr;
    TModeloArbolTrabajo* modeloAlarmas = nullptr;

    // Detail of the presence under the cursor.
    QWidget* Panel_detalle = nullptr;
    QLabel* DLector = nullptr;
    QLabel* DPunto = nullptr;
    QLabel* DPresencia = nullptr;
    QLabel* DInicio = nullptr;
    QLabel* DFin = nullptr;
    QLabel* DObservaciones = nullptr;
    QWidget* Panel_traslado = nullptr;   // journey controls, while "Ver traslados" is ticked
    QLabel* DTraslado = nullptr;
    QLabel* DTrasladoEsperado = nullptr;
    QLabel* icono_traslado = nullptr;
    QPushButton* BTraslado = nullptr;
    QPushButton* BObservaciones = nullptr;
    QLabel* DCliente = nullptr;
    QLabel* DNombreCliente = nullptr;
    QLabel* Label_codaltcli = nullptr;
    QLabel* DCodAltCli = nullptr;
    QLabel* DZonaCli = nullptr;
    QLabel* Label_bajacli = nullptr;
    QPushButton* BCliente = nullptr;
    QLabel* DOperario = nullptr;
    QLabel* DNombreOperario = nullptr;
    QLabel* Label_codaltop = nullptr;
    QLabel* DCodAltOp = nullptr;
    QLabel* DServicioDef = nullptr;
    QLabel* Label_bajaop = nullptr;
    QLabel* DConsiderarTraslado = nullptr;
    QPushButton* BOperario = nullptr;
    QLabel* DTurno = nullptr;
    QLabel* DMinHoras = nullptr;
    QLabel* DMaxHoras = nullptr;
    QLabel* Label_generales = nullptr;
    QPushButton* BTurno = nullptr;

    // Assignment history of the point and the reader.
    QSplitter* divisor = nullptr;
    QSplitter* Panel_asignac = nullptr;
    QWidget* Panel_asign_punto = nullptr;
    QTreeWidget* ListaAsignPunto = nullptr;
    QTreeWidget* ListaAsignLector = nullptr;

    // The icon the detail panel shows for the journey ("" none).
    QString IconoTraslado() const { return iconoTraslado_; }
    // The presence row the detail panel shows (empty when none).
    QHash<QString, QVariant> RegistroDetalle() const { return detalle_; }
    // The guard tree's popup menu actions (corrections).
    QList<QAction*> AccionesCorreccion() const { return acciones_; }

    // Runs on a tab change and at the end of each analysis.
    void TabsResultadoChange();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void crearArboles();
    void abrirArboles();
    void cerrarArboles();
    void aplicarSentenciasOperario();
    void cambiarTraslados(bool marcado);
    void actualizarDetalle();
    void actualizarAsignaciones(const QVariant& punto, const QVariant& lector);
    void actualizarIconoTraslado(const TModeloArbolTrabajo::Nodo* presencia);
    const TModeloArbolTrabajo::Nodo* nodoActual(QTreeView* arbol) const;
    void cargarAjustes();
    void guardarAjustes();
    void enConstruccion();

    AspectoNodo aspectoOperario(const TModeloArbolTrabajo::Nodo& n) const;
    AspectoNodo aspectoCliente(const TModeloArbolTrabajo::Nodo& n) const;
    AspectoNodo aspectoServicio(const TModeloArbolTrabajo::Nodo& n) const;
    AspectoNodo aspectoAlarma(const TModeloArbolTrabajo::Nodo& n) const;

    TFormFiltroPresencia* filtro_ = nullptr;
    TResumenAnalisis resumen_;
    QHash<QString, QVariant> detalle_;
    QString iconoTraslado_;
    QList<QAction*> acciones_;
    bool consultado_ = false;   // the first showing asks for the filter
};

// The main window's hook: the window, modal, freed on close.
void AbrirVentanaPresencia(QWidget* propietario);
