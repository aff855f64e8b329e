#pragma once
// The contract pages of the clients window: the card's "Contratos" tab
// (the current client's contracts and lines with new, open, print, renew,
// delete and follow-up), the renewal assistant (renew or expire many
// contracts at once) and the clone assistant (one contract with its lines
// copied to many clients, each client all or nothing).
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFormClientes;

// The picture of a contract: "presupuesto", "caducado", "activo" or
// "pendiente". The contracts tab compares today's date with `dend` -
// `deadline` days (porMomento false); the assistants compare the current
// moment (the start of that day already counts as past it).
QString ImagenContrato(bool activo, bool caducado, const QDate& dend, int deadline, const QDateTime& ahora, bool porMomento);

// Roles of the trees' items.
inline constexpr int kRolCodigoContrato = Qt::UserRole;        // contract code (lines: their contract's)
inline constexpr int kRolImagenContrato = Qt::UserRole + 1;    // picture name of a contract

// The card's "Contratos" tab.
class TPaginaContratosCliente : public QWidget {
    Q_OBJECT
public:
    TPaginaContratosCliente(TFormClientes* ventana, QSqlDatabase db);

    QTreeWidget* arbol = nullptr;   // contracts, their lines below
    QPushButton* BNuevoCont = nullptr;
    QPushButton* BEditarCont = nullptr;
    QPushButton* BInformesCont = nullptr;
    QPushButton* BRenovarCont = nullptr;
    QPushButton* BBorrarCont = nullptr;
    QPushButton* BSeguim = nullptr;

    // Today for the pictures; the computer's clock while invalid.
    QDateTime ahoraFijo;

    // Reads the current client's contracts and lines again.
    void Recargar();
    bool MoverAContrato(int codigo, int servicio = -1, int operario = -1);
    int ContratoActual() const;   // 0 none

    void BNuevoContClick();
    void BEditarContClick();
    void BInformesContClick();
    void BRenovarContClick();
    void BBorrarContClick();
    void BSeguimClick();

private:
    bool clienteDeBaja(bool parar);
    QTreeWidgetItem* contratoActualItem() const;
    TFormClientes* ventana_;
    QSqlDatabase db_;
};

// Page "Asistente de renovación de contratos".
class TAsistenteRenovacion : public QWidget {
    Q_OBJECT
public:
    TAsistenteRenovacion(TFormClientes* ventana, QSqlDatabase db);

    QButtonGroup* rg_filtro_renov = nullptr;   // "Pendientes de renovación" … "Todos"
    QLineEdit* buscar_cliente = nullptr;
    QLineEdit* buscar_codigo = nullptr;
    QTreeWidget* arbol = nullptr;              // several rows can be selected
    QLabel* Label_seleccion = nullptr;
    QPushButton* BSeleccionarTodos = nullptr;
    QPushButton* BBorrarSeleccion = nullptr;
    QPushButton* BAbrir = nullptr;
    QPushButton* BRenovar = nullptr;           // "Renovar  >>>"
    QPushButton* BCaducar = nullptr;           // "Caducar  >>>", only with "Vencidos"

    QDateTime ahoraFijo;

    // Runs the chosen filter (the list rebuilt).
    void Filtrar();
    // Entering the page: the filter, then the current client's first contract.
    void Entrar();
    QList<int> ContratosListados() const;
    QList<int> Seleccionados() const;
    void Seleccionar(int codigo, bool si);

    void RenovarContratos();
    void CaducarContratos();

private:
    void contarSeleccion();
    TFormClientes* ventana_;
    QSqlDatabase db_;
};

// Page "Asistente de clonación de contratos".
class TAsistenteClonacion : public QWidget {
    Q_OBJECT
public:
    TAsistenteClonacion(TFormClientes* ventana, QSqlDatabase db);

    QButtonGroup* rg_filtro_clonar = nullptr;  // "Solo activos" … "Todos"
    QLineEdit* buscar_cliente = nullptr;       // source, on clientname
    QLineEdit* buscar_codigo = nullptr;        // source, on extcode
    QTreeWidget* origen = nullptr;             // contracts and their lines; one current contract
    QLineEdit* buscar_destino = nullptr;       // destination, on the client's name
    QLineEdit* filtro_codigos = nullptr;       // destination, alternative code
    QTreeWidget* destino = nullptr;            // enabled clients; several can be selected
    QLabel* Label_seleccion = nullptr;
    QPushButton* BCopiar = nullptr;            // "Copiar >>>"
    QPushButton* BSeleccionarTodos = nullptr;
    QPushButton* BBorrarSeleccion = nullptr;
    QPushButton* BAbrir = nullptr;

    QDateTime ahoraFijo;

    void Filtrar();
    void FiltrarDestinos();
    void Entrar();
    bool MoverAContrato(int codigo);
    int ContratoActual() const;
    QList<int> Destinos() const;               // in list order
    void SeleccionarDestino(int cliente, bool si);

    void ClonarContrato();

private:
    void contarSeleccion();
    TFormClientes* ventana_;
    QSqlDatabase db_;
};
