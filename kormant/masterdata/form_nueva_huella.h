#pragma once
// "Nueva huella de trabajador": the wizard that gives a guard a user number
// on a kind of fingerprint reader. For the system's own clock the finger is
// enrolled on the clock itself through the fingerprint administration
// window, which stores the number; for the others the number is typed.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// The providers in the list's order (number = position + 1).
QString NombreProveedorHuella(int proveedor);   // 1 "Liahren", 2 "Anviz", 3 "Korvanel BIO"

// What the reader on the touch interface says it is: its two model letters
// and its flags byte; `leido` false when nothing could be read.
struct ModeloLectorHuella {
    bool leido = false;
    QString modelo;
    quint8 flags = 0;
    bool esHuella() const { return (flags & 0x40) != 0; }
};
// Opens the touch interface, searches its devices and reads the 5-byte
// memory header of the reader there (its touch memory, else the reader on
// the cable).
ModeloLectorHuella LeerModeloLectorHuella();

class TFormNuevaHuella : public QDialog {
    Q_OBJECT
public:
    // `operario`: the guard being enrolled (the clock's user number follows it).
    TFormNuevaHuella(QSqlDatabase db, int operario, QWidget* parent = nullptr);
    ~TFormNuevaHuella() override;

    QStackedWidget* paginas = nullptr;     // "proveedor", "codigo"
    QLabel* Label_paso1 = nullptr;
    QComboBox* combo_proveedor = nullptr;  // "Proveedor"
    QLabel* Label_paso3 = nullptr;         // providers 1 and 2
    QLabel* Label_codigo = nullptr;        // "Código del usuario"
    QLineEdit* e_codigo = nullptr;
    QLabel* Label_paso3bio = nullptr;      // provider 3
    QPushButton* BCrearHuella = nullptr;   // "Crear nueva huella"
    QLabel* Label_info = nullptr;          // the information line
    QPushButton* BCancelar = nullptr;
    QPushButton* BAnterior = nullptr;
    QPushButton* BSiguiente = nullptr;     // "Siguiente" / "Finalizar"

    // After OK.
    int Proveedor() const;                 // list position 0..2, -1 none
    int Codigo() const;                    // the code box as an integer, 0 when not one
    bool CodigoSoloLectura() const;        // true only after an enrolment on the clock

    void BSiguienteClick();
    void BAnteriorClick();
    void BCrearHuellaClick();
    void ProveedorChange();

protected:
    void done(int r) override;

private:
    void entrarPaginaCodigo();
    void pedirDato();

    QSqlDatabase db_;
    int operario_ = 0;
    int ultUsuario_ = -1;   // the last user number read from the reader: never available
};
