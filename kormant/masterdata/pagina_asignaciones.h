#pragma once
// The clients window's page "Asignación de puntos / lectores": the client's
// assignments (newest first), the owners of the selected point or reader over
// time, and the indicator of what the client holds today. Assignments are
// added and deleted, never edited: a point that changes hands gets a new row
// from the day of the change.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// What the assignment dialog is opened with for one client and answers.
struct PeticionNuevaAsignacion {
    QString nombre;        // the client's name under "Asignación para:"
    bool lector = false;   // preselected kind; on return, the kind chosen
    qint64 numero = 0;     // on return: the number typed or read
    QDate fecha;           // on return: the first day
};
// The dialog belongs to the assignment module, which plugs it in here; true
// when the user confirmed a number. Without it "Nueva" is not available yet.
using TDialogoNuevaAsignacion = std::function<bool(PeticionNuevaAsignacion&)>;
void RegistrarDialogoNuevaAsignacion(TDialogoNuevaAsignacion dialogo);
bool DialogoNuevaAsignacionRegistrado();

class TPaginaAsignaciones : public QWidget {
    Q_OBJECT
public:
    explicit TPaginaAsignaciones(QSqlDatabase db, QWidget* parent = nullptr);
    ~TPaginaAsignaciones() override;

    QPushButton* nueva_asignacion = nullptr;   // "Nueva"
    QPushButton* borrar_asignacion = nullptr;  // "Eliminar"
    QPushButton* editar_asignacion = nullptr;  // "Editar", always refused
    QTreeWidget* arbol_asignaciones = nullptr;             // the client's assignments
    QTreeWidget* arbol_asignaciones_puntolector = nullptr; // owners of the selected number
    QLabel* Label_hco_asign = nullptr;
    QLabel* imagen_asig = nullptr;             // today's assignment: picture …
    QLabel* numero_asig = nullptr;             // … and number, "No" for none

    // The client shown (0 for none): its assignments, history and indicator.
    void MostrarCliente(int codigo);
    int Cliente() const { return cliente_; }
    // The owner's window, when there is one: whether its record is being
    // inserted (no log then) and the move of its list to another client.
    std::function<bool()> clienteInsertandose;
    std::function<bool(int cliente)> moverACliente;

    void NuevaAsignacion();
    void BorrarAsignacion();
    void EditarAsignacion();
    void MostrarAsignacionActual();
    void HistoricoDobleClick(QTreeWidgetItem* nodo);

    // Texts of the nodes, as the lists show them.
    static QString TextoAsignacion(const QDate& desde, qint64 punto, qint64 lector, const QDate& hoy);
    static QString TextoHistorico(const QDate& desde, int cliente, const QString& nombreCliente, const QString& nombreOperario);

private:
    void cargarAsignaciones(int elegirFila);
    void cargarHistorico();
    bool puedeAsignar();
    bool clienteDeBaja();
    QString nombreCliente();

    QSqlDatabase db_;
    int cliente_ = 0;
};

// Registers the page with the clients window.
void RegistrarPaginaAsignaciones();
