#pragma once
// "Buscar": finds a client or a guard by name, phone, alternative code, zone,
// province, or the point or reader assigned now or at any time. Every typed
// value reaches the database bound, never spliced into the statement. The
// dialog reads nothing on the window's thread: its lists (codes, zones,
// provinces) and every search, with the lookups the search needs, run on
// threads and connections of their own, the search once typing pauses, and
// it lists the first kLimite records by name.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <vector>

class QCheckBox;
class QComboBox;
class QEventLoop;
class QLineEdit;
class QPushButton;
class QLabel;
class QRadioButton;
class QTableWidget;
class QTimer;
class TConsultaEnHilo;

class TFormBuscar : public QDialog {
    Q_OBJECT
public:
    explicit TFormBuscar(QSqlDatabase db, QWidget* parent = nullptr);
    ~TFormBuscar() override;

    int tipo = 0;                            // 1 clients, 2 guards; set before showing

    QLineEdit* nombre = nullptr;             // "Buscar nombre"
    QLineEdit* tels = nullptr;               // "Buscar teléfono"
    QComboBox* filtro_codigo = nullptr;      // "(Todos)" + alternative codes
    QComboBox* filtro_zona = nullptr;        // "(Todas)" + zones (data = code)
    QComboBox* filtro_provincia = nullptr;   // "(Todas)" + province names
    QCheckBox* Check_bajas = nullptr;        // "Incluir dados de baja"
    QLineEdit* punto = nullptr;
    QLineEdit* Lector = nullptr;
    QRadioButton* asign_actual = nullptr;    // "Actual"
    QRadioButton* asign_hco = nullptr;       // "En algún momento"
    QTableWidget* grid = nullptr;            // picture, "Nombre"
    QLabel* label_mas = nullptr;             // shown when more records match than are listed
    QPushButton* BSeleccionar = nullptr;
    QPushButton* BCancelar = nullptr;

    // One row of the result.
    struct Registro {
        int id = 0;
        QString nombre;
        QString codigo;
        bool baja = false;
        int icono = 0;   // 0 client, 1 disabled client, 2 guard, 3 disabled guard
    };

    // Sets the fields from `tipo`, restores the options, and asks for the
    // lists and the first search (their answers come later); false (after the
    // error alert, the dialog closing itself) for an unknown tipo.
    bool Preparar();
    // The most records a search lists (by name).
    static constexpr int kLimite = 500;

    // Asks for the search as the fields stand now, without waiting for a
    // pause in typing.
    void FiltrarRegistros();
    // The records of the search as the fields stand now: a search still
    // waiting for a pause in typing, or under way, is waited for first (the
    // window keeps painting and taking keys meanwhile).
    const std::vector<Registro>& Resultados() const;
    // A search asked and not answered yet.
    bool BusquedaPendiente() const;
    // The lists of codes, zones and provinces asked and not come yet.
    bool ListasPendientes() const { return listasPendientes_; }
    // The chosen record's code (the current row), 0 when the list is empty.
    int id() const;
    // "Seleccionar", Enter and double click: OK only with a result of what
    // the fields say (a search under way is waited for).
    void Seleccionar();

    // What the search compares with (from tipo).
    QString tabla, campo_id, campo_nom, campo_cod, campo_zona, campo_prov, campo_assign;

protected:
    void showEvent(QShowEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void done(int r) override;

private:
    void crearControles();
    void pedirListas();
    void ponerListas(const QList<QVariantList>& filas);
    void pedirBusqueda();
    void programar(int pausaMs);
    void mostrar(std::vector<Registro> registros, bool hayMas);
    void completar();
    void guardarOpciones();
    QString seccion() const;

    QSqlDatabase db_;
    std::vector<Registro> resultados_;
    TConsultaEnHilo* consulta_ = nullptr;   // the searches
    TConsultaEnHilo* listas_ = nullptr;     // the codes, zones and provinces
    QTimer* pausa_ = nullptr;
    QEventLoop* espera_ = nullptr;          // a search waited for (completar)
    int cierres_ = 0;                       // times the dialog was closed
    bool preparado_ = false;
    bool cargando_ = false;
    bool listasPendientes_ = false;
};
