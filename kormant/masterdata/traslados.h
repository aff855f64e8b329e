#pragma once
// Journeys between clients: the reference time and margin of each ordered
// pair of clients (`journeys`), every journey observed by the presence
// analysis (`journeyhis`), and the window that keeps them.
//
// Times are fractions of a day, always rounded to whole minutes before they
// are stored or compared.
#include <QDateTime>
#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

// A length of time in days rounded to the nearest whole minute (30 s round up).
double RedondearDuracion(double dias);
// Expected journey from orig to dest (reference + margin), 0 when none; falls
// back to the reverse pair when the configuration says so.
double TrasladoEsperado(int orig, int dest);
// Whether an observed journey raises the journey alarm against that expectation.
bool TrasladoExcedido(double observado, double esperado);
// Records an observed journey; with `recalcular` also the pair's history.
void InsertarTrasladoHis(int orig, int dest, int worker, const QDateTime& datetime, double duracion, bool recalcular);
// Recomputes the history columns of one pair (and may create the pair).
void CalcularTrasladoMinMaxMed(int orig, int dest);
// Sets the reference of every pair with history from "hisavg", "hismin" or
// "hismax", with the margin the larger of `porcentaje` % of it and `margenMinimo`.
void CalcularTrasladoMinMaxMedTodos(const QString& campo, double margenMinimo, int porcentaje);
// The same with the margins of the open journeys window (none open: nothing done).
void CalcularTrasladoMinMaxMedTodos(const QString& campo);
// The journeys window on one pair (presence results).
void EditarTraslado(int orig, int dest);
void DefinirTraslado(int orig, int dest);
// The side bar's "Traslados".
void AbrirVentanaTraslados(QWidget* owner);

// "Traslados entre clientes". Only one exists at a time.
class TFormTraslados : public QDialog {
    Q_OBJECT
public:
    explicit TFormTraslados(QWidget* parent = nullptr);
    ~TFormTraslados() override;
    static TFormTraslados* Instancia();

    QTabWidget* paginas = nullptr;
    // "Valores actuales"
    QTreeWidget* arbol_traslados = nullptr;
    QComboBox* combo_origen = nullptr;
    QComboBox* combo_destino = nullptr;
    QTimeEdit* traslado = nullptr;
    QTimeEdit* margen = nullptr;
    QLabel* Label_num = nullptr;
    QLabel* Label_min = nullptr;
    QLabel* Label_max = nullptr;
    QLabel* Label_prom = nullptr;
    QPushButton* BNuevo = nullptr;
    QPushButton* BEditar = nullptr;
    QPushButton* BUsarMin = nullptr;
    QPushButton* BUsarMax = nullptr;
    QPushButton* BUsarProm = nullptr;
    QPushButton* BRecalcular = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BEliminar = nullptr;
    // "Tiempos reales obtenidos"
    QWidget* panel_historico = nullptr;
    QTreeWidget* arbol_historico = nullptr;
    QButtonGroup* tipoValor = nullptr;   // 0 average, 1 minimum, 2 maximum
    QTimeEdit* margen_min = nullptr;
    QSpinBox* margen_porcen = nullptr;
    QPushButton* BCalcular = nullptr;
    QPushButton* BImprimir = nullptr;
    QPushButton* BSalir = nullptr;

    // Restricts every list to one pair (0 = no restriction).
    void Restringir(int orig, int dest);
    void Abrir();
    bool MoverA(int orig, int dest);
    int OrigenActual() const;
    int DestinoActual() const;

    void BNuevoClick();
    void BEditarClick();
    void BUsarClick(int cual);   // 0 minimum, 1 maximum, 2 average
    void BRecalcularClick();
    void BAceptarClick();
    void BEliminarClick();
    void BCalcularClick();
    void PonerPar(int orig, int dest);   // the two combos

protected:
    void done(int r) override;

private:
    struct Historia {
        double duracion = 0, margen = 0, hismin = 0, hismax = 0, hisavg = 0;
        int cuenta = 0;
    };
    void LlenarCombos();
    void MostrarActual();
    void AbrirHistorico();
    void HabilitarEdicion(bool si);
    void CambioPagina(int pagina);
    void MoverHistorico(int orig, int dest);
    bool HayHistoria(int orig, int dest) const;
    bool Admitido(int orig, int dest) const;
    Historia actual_;
    int filtroOrig_ = 0;
    int filtroDest_ = 0;
    bool cambiando_ = false;
};
