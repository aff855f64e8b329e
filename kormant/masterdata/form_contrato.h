#pragma once
// "Contrato del cliente": one contract of `contracts` with its service lines
// in `contrdet`: header fields, the line tree, state, expiry and activation,
// renewal, totals, printing and the entry to the contract follow-up.
//
// The card writes through the program's connection. The header is held in
// memory (a pending row) and stored by Confirmar; lines are written one by
// one right after the wizard closes. After every change made here the
// contract's `amount` equals the sum of its lines' `totprice`.
#include <QDate>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QLabel;
class QLineEdit;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TFormasistenteContratos;

// One stored line of `contrdet` as the card shows it.
struct TLineaContrato {
    int service = 0;
    QString servicename;
    int worker = 0;
    int times = 0;
    int pernum = 0;
    int period = 0;
    int days = 0;
    double duration = 0;     // hours per visit
    double price = 0;
    int pricemode = 0;       // 1 = per visit
    bool pricemodeVacio = true;
    int tottimes = 0;
    double totduration = 0;
    double totprice = 0;
    bool totpriceVacio = true;
    QString comments;
};

class TFormContrato : public QDialog {
    Q_OBJECT
public:
    explicit TFormContrato(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormContrato() override;

    // Positions the card on a stored contract; false when it does not exist.
    bool Posicionar(int codigo);
    // Makes current the line of that service and guard, when there is one.
    bool PosicionarLinea(int servicio, int operario);
    // A new, never stored contract for the client, with the defaults of a new
    // contract (today to today + 364 days, 30 days' warning, a quote).
    void NuevoContrato(int cliente);

    // Screen position of a second card (opened from "Abrir el nuevo contrato").
    int posx = 0;
    int posy = 0;

    // Controls.
    QLabel* numero = nullptr;            // `code`, read-only
    QLineEdit* extcode = nullptr;        // "Código ext."
    QLabel* flechaExtcode = nullptr;     // arrow and hint while "Código ext." has the focus
    QDateEdit* dini = nullptr;           // "Fecha inicio"
    QDateEdit* dend = nullptr;           // "Fecha fin"
    QSpinBox* avisar = nullptr;          // warning days, 5 to 120
    QLabel* importe = nullptr;           // "Importe:"
    QLabel* estado = nullptr;            // state label (capitals)
    QLabel* enlaceNuevo = nullptr;       // "Abrir el nuevo contrato"
    QTabWidget* pestanas = nullptr;
    QTreeWidget* arbol = nullptr;        // "Servicios del contrato"
    QPlainTextEdit* material = nullptr;  // `description`
    QPlainTextEdit* observaciones = nullptr;   // `comments`
    QPushButton* BNuevo = nullptr;
    QPushButton* BEditar = nullptr;
    QPushButton* BBorrar = nullptr;
    QPushButton* BCalcular = nullptr;
    QPushButton* BCaducar = nullptr;     // "Caducar" / "Activar"
    QPushButton* BRenovar = nullptr;
    QPushButton* BSeguimiento = nullptr;
    QPushButton* BImprimir = nullptr;
    QPushButton* BConfirmar = nullptr;
    QPushButton* BSalir = nullptr;

    // The contract shown: 0 while a new one was never stored.
    int Codigo() const { return codigo_; }
    int Cliente() const { return cliente_; }
    QString NombreCliente() const { return nombreCliente_; }
    int ZonaCliente() const { return zonaCliente_; }
    QDate Inicio() const;
    QDate Fin() const;
    bool Activo() const { return activo_; }
    bool Caducado() const { return caducado_; }
    int Renovado() const { return renovado_; }
    double Importe() const { return amount_; }
    bool EsNuevo() const { return codigo_ == 0; }
    bool HayCambios() const { return cambios_; }
    const QList<TLineaContrato>& Lineas() const { return lineas_; }
    int LineaActual() const;   // index in Lineas(), -1 for none

    // Paints the state label, the renewal note and link and the expire button.
    void MostrarEstado();
    // Stores the header when it has unsaved changes; false when it could not
    // be stored (the reason was shown) or was refused.
    bool Confirmar();
    // Adds one line through the wizard.
    void NuevaLinea();
    // `amount` := sum of the lines' `totprice`, stored.
    void TotalizarContrato();

    void BNuevoClick();
    void BEditarClick();
    void BBorrarClick();
    void BCalcularClick();
    void BCaducarClick();
    void BRenovarClick();
    void BSeguimientoClick();
    void BImprimirClick();
    void EnlaceNuevoClick();
    void BSalirClick();

    // The node text of a line.
    QString TextoLinea(const TLineaContrato& l) const;

protected:
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;
    void done(int r) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void crearControles();
    void cargarCabecera(int codigo);
    void cargarLineas();
    void pintarCabecera();
    void pintarLineas(int servicio = -1, int operario = -1);
    void marcarCambio();
    void comprobarFechas();
    bool guardarCabecera(bool preguntarActivar, QString& error);
    void descartarCambios();
    bool escribirLinea(const TLineaContrato& l, int servicioAntes, int operarioAntes, bool nueva, QString& error);
    TLineaContrato lineaDesdeAsistente(const TFormasistenteContratos& a, bool edicion) const;
    void avisoCaducado();
    void avisoPresupuesto();
    bool escribirBanderas(const QString& sql, const QVariantList& valores);

    QSqlDatabase db_;
    int codigo_ = 0;
    int cliente_ = 0;
    QString nombreCliente_;
    int zonaCliente_ = 0;
    bool activo_ = false;
    bool caducado_ = false;
    int renovado_ = 0;
    double amount_ = 0;
    int deadline_ = 30;
    QList<TLineaContrato> lineas_;
    bool cambios_ = false;
    bool cargando_ = false;
    bool comprobandoFechas_ = false;
    bool cerrando_ = false;
};

// Opens the card modally on a stored contract, optionally on the line of a
// service and guard; false when the contract does not exist.
bool AbrirContrato(QWidget* owner, int codigo, int servicio = -1, int operario = -1);
// Opens the card modally on a new contract of the client.
void NuevoContratoCliente(QWidget* owner, int cliente);
