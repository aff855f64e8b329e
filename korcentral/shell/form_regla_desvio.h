#pragma once
// "Nueva regla de reenvío automático": creates or changes one forwarding rule
// of `br_forwards` (criterion, recipients, format of the forwarded file).
// The configuration's rule list opens it without waiting and is refreshed by
// it after a save.
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace central {

// Criterion kinds, in the order of the list: "Lector", "Teléfono", "Cliente".
enum CriterioRegla { CriterioLector = 0, CriterioTelefono = 1, CriterioCliente = 2 };
// Formats: "Binario", "PDF", "Texto".
enum FormatoRegla { FormatoBinario = 0, FormatoPDF = 1, FormatoTexto = 2 };

// "reader = ", "tel = ", "client = ".
QString PrefijoCriterio(int criterio);
// The editor's section of the program's ini file (placement and criterion).
inline const QString kSeccionReglaDesvio = QStringLiteral("reenvios");

struct ReglaDesvio {
    QString criteria;
    QStringList destinatarios;
    int formato = FormatoBinario;
};
enum class FalloRegla { Ninguno, Valor, Incompatible, Email, SinDestino };
// The checks of "Aceptar" in their order: a value for every kind (a whole
// number of at least 1 for a reader, any text for a phone, a client for a
// client rule), a client rule never in binary, every address valid (";"
// counts as ","; addresses split at commas and blanks). `emailMalo` gets the
// first address refused.
FalloRegla ComprobarReglaDesvio(int criterio, const QString& valor, int formato, const QString& destino, ReglaDesvio& regla,
                                QString* emailMalo = nullptr);
// Inserts (or, with `id` > 0, updates) the rule; values bound. False with
// the database's text in `error`.
bool GuardarReglaDesvio(QSqlDatabase db, int id, const ReglaDesvio& regla, QString& error);

class TFormReglaDesvio : public QDialog {
    Q_OBJECT
public:
    // Works on `db`'s connection (the window's "DATA" when it is not valid),
    // asked for at each use: a dialog kept open across a reconnection then
    // works on the connection that came back.
    explicit TFormReglaDesvio(QSqlDatabase db, QWidget* parent = nullptr);

    bool edicion = false;
    int id = 0;

    QComboBox* criterio = nullptr;
    QLineEdit* Valor = nullptr;
    QComboBox* combovalor = nullptr;
    QCheckBox* check_nombres = nullptr;
    QLineEdit* destino = nullptr;
    QComboBox* combo_formato = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    // After a save, with the saved criteria (the configuration refreshes its
    // list and its rule count).
    std::function<void(const QString& criteria)> alGuardar;

    void criterioChange();
    void criterioSelect();
    void check_nombresClick();
    void combovalorChange();
    void BOkClick();

protected:
    // Keeps the placement and the criterion chosen for the next opening.
    void hideEvent(QHideEvent* e) override;

private:
    void CargarValores();
    QSqlDatabase Conexion() const;
    QString conexion_;
};

}  // namespace central
