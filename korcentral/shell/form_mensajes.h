#pragma once
// "Personalización de mensajes": the eight message templates of the alerts
// and notices, each with its default (the "reset" beside it). The caller
// fills the edits and their defaults, runs the form and copies the texts
// back on OK; "Aceptar" closes only when every template passes the
// placeholder check.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLineEdit;
class QPushButton;

namespace central {

struct AjustesCentral;

// One template: its edit's name, its caption in this form, its field of the
// settings and its default text.
struct PlantillaMensaje {
    const char* nombre;
    QString titulo;
    QString AjustesCentral::*campo;
    QString defecto;
};
// The eight, in the order the form checks them.
const QList<PlantillaMensaje>& PlantillasMensaje();

// The error lines of `textos` (in the order of PlantillasMensaje), one
// "Formato incorrecto en \"caption\"." per failing template; `primera` gets
// the index of the first (-1 when all pass).
QStringList ErroresPlantillas(const QStringList& textos, int& primera);

class TFormMensajes : public QDialog {
    Q_OBJECT
public:
    explicit TFormMensajes(QWidget* parent = nullptr);

    QList<QLineEdit*> edits;        // in the order of PlantillasMensaje
    QList<QPushButton*> resets;     // SpeedButton4 … beside each edit
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    // The texts and defaults from / to a settings copy.
    void Cargar(const AjustesCentral& a);
    void Volcar(AjustesCentral& a) const;

    void BOkClick();
};

}  // namespace central
