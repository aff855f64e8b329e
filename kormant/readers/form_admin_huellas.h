#pragma once
// Fingerprint administration of the system's own fingerprint clock: enrols a
// guard's finger on the connected clock, deletes a guard's fingerprints or
// every fingerprint of the clock, and keeps the database's view of who has a
// fingerprint (a `workersfps` row and an `assigns` row that makes the
// fingerprint id a point of the guard).
//
// It works over the link its caller opened (serial or UDP). The guards'
// fingerprint wizard drives it without showing it: PrepararCreacion, then
// BAceptarClick, then EtiquetaAceptar() == 1 means enrolled AND recorded.
#include <QByteArray>
#include <QDialog>
#include <QtGlobal>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

enum class TComandoHuella { chCrear, chBorrar, chBorrarTodo };

// The fingerprint id of a guard: provider 3 × 100000 + the guard code.
constexpr int IdHuellaOperario(int operario) { return 300000 + operario; }

// The 14-byte reader payload that relays one command to the fingerprint
// module ('H', 0x40, command, id LE, 0 ×4, flag, checksum, 0x0A).
QByteArray CargaComandoHuella(TComandoHuella comando, quint32 parametro);

class TFormAdminHuellas : public QDialog {
    Q_OBJECT
public:
    explicit TFormAdminHuellas(QWidget* parent = nullptr);
    ~TFormAdminHuellas() override;

    // ---- controls ----
    QLabel* Label_texto = nullptr;
    QPushButton *BNueva = nullptr, *BBorrar = nullptr, *BBorrarTodo = nullptr, *BSalir = nullptr;
    QFrame* Panel_op = nullptr;
    QLabel *Label_crear = nullptr, *Label_borrar = nullptr, *Label_borrartodo = nullptr;
    QComboBox* combo_operario = nullptr;   // item data: workers.code
    QPushButton *BOperarios = nullptr, *BAceptar = nullptr, *BCancelar = nullptr;

    // Fills the outgoing frame buffer with the command for the id; true.
    bool PrepararComando(TComandoHuella comando, int parametros);

    // Creation mode without showing the form, on guard `operario`: what the
    // fingerprint wizard does before calling BAceptarClick.
    void PrepararCreacion(int operario);

    // ---- events ----
    void BNuevaClick();
    void BBorrarClick();
    void BBorrarTodoClick();
    void BCancelarClick();
    void BOperariosClick();
    void BAceptarClick();

    // BAceptar's tag: 0 at the start of every run, 1 only once an enrolment's
    // `workersfps` and `assigns` rows are committed.
    int EtiquetaAceptar() const { return etiquetaAceptar_; }

    // The longest wait (ms) for the completion reply of a clock that reports
    // it. Tests shorten it.
    int esperaCompletar = 10000;
    // The watchdog of the enrolment request (the finger takes its time).
    int vigilanciaCreacion = 10000;

    // The guard chosen in the list (0: none).
    int OperarioElegido() const;
    void ElegirOperario(int codigo);
    // (Re)reads the list of enabled guards, keeping no choice.
    void AbrirOperarios();

protected:
    // Closing sets the watchdog back to its usual interval.
    void done(int r) override;

private:
    void MostrarPanel(QLabel* texto, bool conLista);
    bool EnviarYEsperar();
    bool Grabar(int operario, int id);
    void Eliminar(int id);

    int etiquetaAceptar_ = 0;
};
