#pragma once
// "Reenvío manual de ficheros capturados": forwards a capture file of the GSM
// folder again to typed addresses or to the recipients of the forwarding rules.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace central {

// What a capture file's name tells (the names of the GSM downloads):
// date-time, the phone word and phone, the model, serie#number, readings.
struct DatosNombreCaptura {
    QString serie;
    QString numero;
    QString telefono;
};
DatosNombreCaptura DatosDeNombreCaptura(const QString& nombre);
// The picture of a capture file in the console's image list by the model
// its name carries (-1: none). The dots of the model words of images that
// came through a buffer do not count.
int IconoFicheroCaptura(const QString& nombre);

class TFormReenvioManual : public QDialog {
    Q_OBJECT
public:
    explicit TFormReenvioManual(QWidget* parent = nullptr);

    QRadioButton* tipo_no_reenviados = nullptr;   // ".kor"
    QRadioButton* tipo_reenviados = nullptr;      // ".env"
    QRadioButton* tipo_capturados = nullptr;      // ".tmp"
    QButtonGroup* tipo = nullptr;
    QListWidget* arbol_ficheros = nullptr;
    QPushButton* BRefrescar = nullptr;
    QCheckBox* Check_reglas = nullptr;
    QCheckBox* check_desv_clientes = nullptr;
    QLineEdit* dest_bin = nullptr;
    QLineEdit* dest_pdf = nullptr;
    QLineEdit* dest_txt = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;
    // A file name set before showing, selected when listed.
    QString inicial;

    int Tipo() const;
    QString Extension() const;   // of the chosen kind
    void ListarFicherosGSM();
    void tipoClick();
    void InformacionFichero();
    void BAceptarClick();

    // The forward itself (the capture engine's manual forward; tests
    // watch it): file, native, PDF, text recipients, client rules.
    static std::function<void(const QString&, const QString&, const QString&, const QString&, bool)> Reenviar;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    bool cambiando_ = false;
};

// Opens the window modally; the first of `ficheros` (a file name of the GSM
// folder, with or without extension) is selected when listed.
void AbrirReenvioManual(QWidget* padre, const QStringList& ficheros);

}  // namespace central
