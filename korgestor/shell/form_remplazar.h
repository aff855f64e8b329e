#pragma once
// The dialog that asks which phone, phone range or e-mail address is to be
// replaced by which, in which phone roles and in which clients' services.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gestor {

// The role filter (group "Filtro por tipo").
enum TipoRemplazo { kRemplazoContacto = 0, kRemplazoAlertas = 1, kRemplazoInformativos = 2, kRemplazoEmailFin = 3, kRemplazoTodos = 4 };
// The scope filter (group "Filtro por cliente / servicio").
enum AmbitoRemplazo { kAmbitoClienteSeleccionado = 0, kAmbitoActivos = 1, kAmbitoTodos = 2 };

class TFormRemplazar : public QDialog {
    Q_OBJECT
public:
    explicit TFormRemplazar(QWidget* propietario = nullptr);

    // Puts the current client's name into the first scope box's caption.
    void PonerCliente(const QString& nombre);
    int Tipo() const;
    int Ambito() const;

    QLabel* label_opciones;
    QLabel* Label3;
    QLabel* label1;
    QLineEdit* origen;
    QLabel* Label2;
    QLineEdit* destino;
    QGroupBox* grupo_tipo;
    QCheckBox* Check_telcontacto;
    QCheckBox* Check_telalerta;
    QCheckBox* Check_telinfo;
    QCheckBox* check_emailfin;
    QCheckBox* Check_teltodos;
    QGroupBox* grupo_serv;
    QCheckBox* Check_servcliselec;
    QCheckBox* Check_servactivo;
    QCheckBox* Check_servtodos;
    QPushButton* BAceptar;
    QPushButton* BCancelar;

    // "Aceptar": checks the fields and the ranges, then accepts.
    void BAceptarClick();

private:
    QString formato_cliente_;
    void MarcarUnico(const QList<QCheckBox*>& grupo, QCheckBox* pulsado);
};

}  // namespace gestor
