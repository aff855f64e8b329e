#pragma once
// "Reasignar servicios del operario": moves marked contract lines of one
// guard to another guard. The same dialog serves other screens as a plain
// guard picker (`solo_op`): no list, only the destination choice.
#include <QDate>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class TFormReasignaServOper : public QDialog {
    Q_OBJECT
public:
    // `operario`: the source guard (0 in picker mode: every enabled guard is
    // offered as destination).
    explicit TFormReasignaServOper(QSqlDatabase db, int operario, QWidget* parent = nullptr);
    ~TFormReasignaServOper() override;

    // Picker mode: no list; "Aceptar" only needs a destination guard.
    bool solo_op = false;
    // Turns the dialog into the guard picker: hides the list and its panel,
    // sets the prompt, the button caption "Aceptar" and the caption.
    void ModoSelector(const QString& indicacion, const QString& titulo);

    // One contract line of the source guard.
    struct Linea {
        int contract = 0;
        int service = 0;
        QString servicename;
        int times = 0;
        int pernum = 0;
        int period = 0;
        double duration = 0;
        QString clientname;
        QString extcode;
        QDate dini;
        QDate dend;
        bool expired = false;
        int renewed = 0;
        QString nombreperiodo;
    };

    QWidget* Panel_superior = nullptr;
    QWidget* Panel_inferior = nullptr;
    QCheckBox* Check_activos = nullptr;     // "Mostrar sólo los servicios activos actualmente."
    QComboBox* combo_servicios = nullptr;   // "(Todos)" first
    QComboBox* combo_orden = nullptr;       // "Servicio", "Cliente", "Código Ext."
    QLabel* Label_buscar = nullptr;
    QLineEdit* Edit_busca = nullptr;
    QTreeWidget* Arbol = nullptr;
    QLabel* Label_cuantos = nullptr;        // "N seleccionados"
    QLabel* Label_indicacion = nullptr;
    QComboBox* combo_destino = nullptr;     // "(Seleccionar)" first
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;
    QPushButton* BAbrirContrato = nullptr;
    QPushButton* BSeleccionarTodos = nullptr;
    QPushButton* BBorrarSeleccion = nullptr;

    // Applies the list filter (valid-today box, chosen service).
    void FiltrarServicios();
    // Queries the lines again (marks are lost) and applies the filter.
    void Refrescar();
    void BAceptarClick();
    void SeleccionarTodos();
    void BorrarSeleccion();
    void AlternarMarca(QTreeWidgetItem* nodo);
    void AbrirContrato();
    void ElegirOrden(int indice);
    void BuscarTexto(const QString& texto);

    // The lines as the list shows them, in list order (tests read it).
    QList<Linea> LineasVisibles() const;
    int Marcadas() const;
    // After OK: the chosen destination guard.
    int operarioElegido() const;
    QString nombreElegido() const;
    // Lines moved by the last "Aceptar".
    int reasignados = 0;

    // Today, for the valid-today filter (tests fix it).
    QDate hoy;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void crearControles();
    void cargar();
    void llenarArbol();
    void actualizarCuenta();
    QSqlDatabase db_;
    int operario_ = 0;
    QList<Linea> lineas_;
};

// Opens the reassignment for the lines of `operario`; true when lines moved.
bool AbrirReasignaServOper(QWidget* padre, int operario);
// Guard picker: true with the chosen code and name on OK.
bool ElegirOperario(QWidget* padre, const QString& indicacion, const QString& titulo, int& codigo, QString& nombre);
