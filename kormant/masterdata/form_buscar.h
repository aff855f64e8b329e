#pragma once
// "Buscar": finds a client or a guard by name, phone, alternative code, zone,
// province, or the point or reader assigned now or at any time. Every typed
// value reaches the database bound, never spliced into the statement. The
// search runs on a thread and a connection of its own once typing pauses,
// and lists the first kLimite records by name.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <vector>

class QCheckBox;
class QComboBox;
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

    // Sets the fields from `tipo`, restores the options and searches; false
    // (after the error alert, the dialog closing itself) for an unknown tipo.
    bool Preparar();
    // The most records a search lists (by name).
    static constexpr int kLimite = 500;

    // Rebuilds and runs the search, here and now.
    void FiltrarRegistros();
    // The records of the search as the fields stand now: a search still
    // waiting for a pause in typing, or under way, is run here first.
    const std::vector<Registro>& Resultados() const;
    // A search asked and not answered yet.
    bool BusquedaPendiente() const;
    // The chosen record's code (the current row), 0 when the list is empty.
    int id() const;
    // "Seleccionar", Enter and double click: OK only with a result.
    void Seleccionar();

    // What the search compares with (from tipo).
    QString tabla, campo_id, campo_nom, campo_cod, campo_zona, campo_prov, campo_assign;

protected:
    void showEvent(QShowEvent* evento) override;
    void keyPressEvent(QKeyEvent* evento) override;
    void done(int r) override;

private:
    void crearControles();
    void cargarListas();
    // The statement of the search; false (after the alert) when it cannot be built.
    bool sentencia(QString& sql, QVariantList& valores);
    void programar(int pausaMs);
    void mostrar(std::vector<Registro> registros, bool hayMas);
    void completar();
    void guardarOpciones();
    QString seccion() const;

    QSqlDatabase db_;
    std::vector<Registro> resultados_;
    TConsultaEnHilo* consulta_ = nullptr;
    QTimer* pausa_ = nullptr;
    bool preparado_ = false;
    bool cargando_ = false;
};
