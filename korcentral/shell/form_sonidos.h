#pragma once
// "Avisos sonoros del sistema": the six sound slots of the alerts, each with
// a browse button ("...") and a play button. A file chosen inside the
// program's folder is kept relative to it.
#include <QDialog>
#include <QList>
#include <QString>

class QLineEdit;
class QPushButton;

namespace central {

struct AjustesCentral;

struct RanuraSonido {
    const char* nombre;        // the edit (and its ini key + "_Text")
    QString titulo;
    QString AjustesCentral::*campo;
    QString defecto;           // relative to the program's folder
};
// The six slots in the form's order.
const QList<RanuraSonido>& RanurasSonido();

// The slot's value for a chosen file: the part after the program's folder
// (same characters, same case) when the file lies in it, else the full path.
QString RutaSonidoElegida(const QString& fichero, const QString& carpetaPrograma);
// Where browsing starts: the slot's folder when it exists, else the program's
// "Sounds" folder, else the root.
QString CarpetaInicialSonido(const QString& ranura, const QString& carpetaPrograma);

class TFormSonidos : public QDialog {
    Q_OBJECT
public:
    explicit TFormSonidos(QWidget* parent = nullptr);

    QList<QLineEdit*> edits;      // in the order of RanurasSonido
    QList<QPushButton*> buscar;   // BBS1 … BBS6
    QList<QPushButton*> tocar;    // BRS1 … BRS6
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    void Cargar(const AjustesCentral& a);
    void Volcar(AjustesCentral& a) const;

    void BBS1Click(int ranura);
    void BRS1Click(int ranura);
};

}  // namespace central
