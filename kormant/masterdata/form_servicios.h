#pragma once
// "Tipos de servicios a realizar por los operarios": the service types, the
// points that identify each one (every service owns at least its virtual
// point, code + 6000000), their printed list and the two help windows.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// Virtual points lie above this number; a service's own one is code + 6000000.
constexpr qint64 kPuntoVirtualMinimo = 1000000;
constexpr qint64 kDesplazamientoPuntoServicio = 6000000;

class TFormServicios : public QDialog {
    Q_OBJECT
public:
    explicit TFormServicios(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormServicios() override;

    QTreeWidget* arbol = nullptr;          // services, their points below
    QLineEdit* buscar = nullptr;           // "Buscar nombre"
    QLineEdit* nombre = nullptr;
    QPlainTextEdit* descripcion = nullptr;
    QLineEdit* precio = nullptr;           // "Precio / hora"
    QTimeEdit* duracion = nullptr;         // estimated time of a visit
    QPushButton* BNuevo = nullptr;
    QPushButton* BEliminar = nullptr;
    QPushButton* BConfirmar = nullptr;
    QPushButton* BAsignar = nullptr;       // "Asignar punto al servicio seleccionado"
    QPushButton* BDesasignar = nullptr;    // "Desasignar punto seleccionado"
    QPushButton* BImprimir = nullptr;
    QPushButton* BInfo = nullptr;
    QToolButton* BInfoAsignaciones = nullptr;   // "+ Info sobre las asignaciones"
    QPushButton* BSalir = nullptr;
    QMenu* menuArbol = nullptr;
    QAction* accionAsignar = nullptr;      // "Asignar punto"
    QAction* accionEliminarPunto = nullptr;   // "Eliminar punto"
    QAction* accionEliminarServicio = nullptr;   // "Eliminar servicio"

    // Reloads the list, keeping the current service (and point) when they remain.
    void Abrir();
    bool MoverAServicio(int codigo, qint64 punto = 0);
    int ServicioActual() const;      // 0 for none or a new, never stored one
    qint64 PuntoActual() const;      // 0 when the current node is no point
    bool EsNuevo() const { return nuevo_; }
    bool Pendiente() const { return nuevo_ || modificado_; }

    // Stores the current service when it has pending changes; false when it
    // could not be stored (the message was shown).
    bool Confirmar();
    void BNuevoClick();
    void BEliminarClick();
    void BAsignarClick();
    void BDesasignarClick();
    void BImprimirClick();
    void BSalirClick();
    void buscarChange();
    // Adds a point to the current service; a failure is discarded silently.
    void AsignarPunto(qint64 punto);
    // Enables the pop-up items for the node (and expands it).
    void PrepararMenu(QTreeWidgetItem* nodo);
    // The services help once per opening, when the stored box says so.
    void MostrarAyudaInicial();

    // A typed price as stored: the currency symbol and blanks removed, ","
    // read as the decimal point, whatever the computer's locale; false when
    // the rest is not a number. An empty text is no price.
    static bool LeerPrecio(const QString& texto, double& valor, bool& vacio);
    // The price as shown: "0.00 €" with "," as decimal separator.
    static QString TextoPrecio(double valor);

protected:
    void showEvent(QShowEvent* evento) override;
    void done(int r) override;

private:
    void crearControles();
    bool guardarActual();                 // Confirmar without reloading the list
    void refrescarNodo(QTreeWidgetItem* nodo);
    void mostrarPuntos(int servicio, qint64 punto);   // redraws one service's points
    void cargarServicio();
    void alCambiarNodo(QTreeWidgetItem* actual, QTreeWidgetItem* anterior);
    void descartarNuevo();
    void marcarModificado();

    QSqlDatabase db_;
    int actual_ = 0;             // the service shown in the fields
    bool nuevo_ = false;
    bool modificado_ = false;
    bool cargando_ = false;
    bool ayudaMostrada_ = false;
    bool mostrarAyuda_ = true;   // the hidden box stored in the ini file
};

// The side bar's "Servicios".
void AbrirVentanaServicios(QWidget* owner);
