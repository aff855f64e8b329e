#pragma once
// "Buscar": finds a client or a guard by name, phone, alternative code, zone,
// province, or the point or reader assigned now or at any time. Every typed
// value reaches the database bound, never spliced into the statement.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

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
    // Rebuilds and runs the search.
    void FiltrarRegistros();
    const std::vector<Registro>& Resultados() const { return resultados_; }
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
    void guardarOpciones();
    QString seccion() const;

    QSqlDatabase db_;
    std::vector<Registro> resultados_;
    bool preparado_ = false;
    bool cargando_ = false;
};
