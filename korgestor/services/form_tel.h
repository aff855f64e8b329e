#pragma once
// The dialog in which one phone or e-mail entry of a service is typed or
// picked (TFormTel), its pick list (TFormBuscarTel) and the phone range
// dialog (TFormRangoTel). Both service wizards open TFormTel; the wizard
// tells the dialog, through OrigenTelefonos, what it needs to validate an
// entry against the wizard's own list and against the other services.
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace gestor {

// Roles of an entry (tipo of the dialog).
enum RolTelefono : qint16 { RolContacto = 0, RolAlerta = 1, RolInformacion = 2 };

// One entry of a wizard's phone list, as the duplicate checks see it.
struct EntradaTelefono {
    QString tel;
    bool contacto = false;
    bool alerta = false;
    bool informacion = false;
};

// What the dialog asks of the wizard that opened it.
class OrigenTelefonos {
public:
    virtual ~OrigenTelefonos() = default;
    // The wizard's entries, all roles.
    virtual QList<EntradaTelefono> EntradasTelefonos() const = 0;
    // Weekday box d (1 … 7) of the wizard is ticked.
    virtual bool DiaMarcado(int dia) const = 0;
    // The wizard's overlap check of a contact phone on one weekday (it tells
    // the user about a conflict itself).
    virtual bool TelefonoCompatible(const QString& telefono, int dia) = 0;
    // The service's client (clients.code), for the pickers.
    virtual int ClienteTelefonos() const = 0;
    // The Brenvia edition (shows the notice options of the dialog).
    virtual bool EdicionBrenvia() const = 0;
    // The connection the pickers read (the program's one).
    virtual QSqlDatabase ConexionTelefonos() const = 0;
};

// What BAsignaMovil picks.
enum class SelectorMovil { Vigilante, Operario, Inspector, Cliente };
// What BAsignaEmail picks.
enum class SelectorEmail { Inspector, Cliente };

// "Nuevo teléfono para el servicio".
class TFormTel : public QDialog {
    Q_OBJECT
public:
    explicit TFormTel(OrigenTelefonos* papa, QWidget* propietario = nullptr);

    QString numero_edit;          // the entry being edited, empty for a new one
    qint16 tipo = RolContacto;
    bool permitiremails = false;
    bool permitirrangos = false;
    SelectorMovil selectorMovil = SelectorMovil::Vigilante;
    SelectorEmail selectorEmail = SelectorEmail::Inspector;

    // Labels, enabled pickers, boxes and selectors of a role as the Brenvia
    // wizard sets them; `oltamar` gives the Oltamar wizard's variant (worker
    // picker for alerts, no information role). The caller still fills the
    // entry, the name and the caption.
    void PrepararRol(qint16 rol, bool oltamar = false);

    QLabel* label1;
    QLineEdit* numero;
    QLabel* label_nombre;
    QLineEdit* nombre;
    QLabel* label_opciones;
    QPushButton* BAsignaMovil;
    QPushButton* BAsignaEmail;
    QPushButton* BAsignaFijoCli;
    QPushButton* BRango;
    QGroupBox* GroupBox1;
    QCheckBox* Check_avisos;
    QWidget* Panel_avisos;
    QCheckBox* Check_llamada;
    QCheckBox* Check_mensaje;
    QCheckBox* Check_inicial;
    QCheckBox* Check_fijo;        // never shown: the number came from the client's fixed lines
    QPushButton* BAceptar;
    QPushButton* BCancelar;

    // The handlers, public so that the wizards and tests drive them.
    void BAceptarClick();
    void BRangoClick();
    void BAsignaMovilClick();
    void BAsignaEmailClick();
    void BAsignaMovilKor();
    void BAsignaMovilOp();
    void BAsignaMovilInsp();
    void BAsignaMovilCli();
    void BAsignaEmailInsp();
    void BAsignaEmailCli();
    void BAsignaFijoCliClick();
    void Check_avisosClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool elegir(const QString& titulo, const QStringList& sql, const QString& vacio, bool email);
    void marcarLlamada(bool llamada);
    OrigenTelefonos* papa_;
};

// The pick list: one node per row, "nom: tel".
class TFormBuscarTel : public QDialog {
    Q_OBJECT
public:
    struct Fila {
        QString nom;
        QString tel;
    };
    explicit TFormBuscarTel(const QList<Fila>& filas, QWidget* propietario = nullptr);

    QTreeWidget* arbol;
    QLabel* label_nom;            // "Nombre:"
    QLabel* label_tel;            // "Teléfono:" ("Email:" for the e-mail pickers)
    QLabel* nom;
    QLabel* tel;
    QPushButton* BPrimero;
    QPushButton* BAnterior;
    QPushButton* BSiguiente;
    QPushButton* BUltimo;
    QPushButton* BAceptar;
    QPushButton* BCancelar;

    // The selected row (-1 none).
    int filaActual() const;
    Fila seleccion() const;

private:
    void mostrarActual();
    QList<Fila> filas_;
};

// "Rango de teléfonos".
class TFormRangoTel : public QDialog {
    Q_OBJECT
public:
    explicit TFormRangoTel(QWidget* propietario = nullptr);

    QString resultado;            // the short form after an OK result
    QLineEdit* rango;
    QLabel* ayuda;
    QPushButton* BAceptar;
    QPushButton* BCancelar;

    void BAceptarClick();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
};

}  // namespace gestor
