#pragma once
// The point / reader assignment dialog ("Asignación de punto / lector"): the
// number of a point or a reader, the first day of the assignment and, when
// the caller shows the owner chooser, the client or guard it goes to, with
// the creation of a new client or guard by name on the spot. The dialog
// itself writes nothing to `assigns`: the caller does, with what it answers.
#include "shared/consultas_bd.h"

#include <QDate>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QSqlDatabase>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFormAsignaPuntoLector : public QDialog {
    Q_OBJECT
public:
    // `seccion`: where the dialog keeps its placement in the program's ini
    // file ("asignac_cli", "asignac_op"). Creating the dialog clears the
    // debris rows of `assigns` (no owner, or no number).
    TFormAsignaPuntoLector(QSqlDatabase db, const QString& seccion, QWidget* parent = nullptr);
    ~TFormAsignaPuntoLector() override;

    QGroupBox* puntoolector = nullptr;     // "¿Desea asignarle un punto o un lector?"
    QRadioButton* opcionPunto = nullptr;   // item 0
    QRadioButton* opcionLector = nullptr;  // item 1
    QLineEdit* PuntoLector = nullptr;
    QDateEdit* fecha_asign = nullptr;
    QLabel* nombre = nullptr;
    QLabel* imagen = nullptr;
    QWidget* Panel_cli_op = nullptr;       // owner chooser, hidden unless shown by the caller
    QLabel* Label_cliop = nullptr;
    QComboBox* combo_cliop = nullptr;
    QPushButton* BNuevo = nullptr;
    QPushButton* BCapturar = nullptr;      // "Leer número"
    QPushButton* BAsignar = nullptr;
    QPushButton* BCancelar = nullptr;
    bool fichador = false;                 // the reader is a fixed clock (picture only)

    // Item chosen in the radio group: 0 point, 1 reader.
    int Opcion() const;
    void ElegirOpcion(int item);
    // Owner chooser: the list (code, name) and whether it lists clients.
    void MostrarDestinos(const QList<QPair<int, QString>>& destinos, bool clientes);
    int DestinoElegido() const;            // 0 when none
    QString NombreDestino() const;

    void BAsignarClick();
    void puntoolectorClick();
    void BCapturarClick();
    // Inline creation of the owner by name ("insert … returning code").
    void BNuevoCliClick();
    void BNuevoOpClick();

protected:
    void done(int r) override;

private:
    void crearDestino(bool cliente);
    void recargarDestinos(int elegir);

    QSqlDatabase db_;
    QString seccion_;
    bool clientes_ = true;
};

// Opens the dialog for the shared openers (AsignarPuntoCliente …): number
// filled in, owner chooser with the active clients or guards, inline
// creation wired. True when the user confirmed; the request then carries the
// chosen owner and date.
bool AbrirAsignaPuntoLector(PeticionAsignacion& peticion);
