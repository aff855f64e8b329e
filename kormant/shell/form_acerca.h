#pragma once
// The help options of the main window: the about box with the versions of the
// program and of the database software it runs on, and the list of manuals
// the installation put beside the program.
#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class Tformacercade : public QDialog {
    Q_OBJECT
public:
    explicit Tformacercade(QWidget* parent = nullptr);

    QLabel* logo = nullptr;
    QLabel* ibutton = nullptr;
    QLabel* version_app = nullptr;
    QLabel* version_bde = nullptr;
    QLabel* version_fbc = nullptr;
    QLabel* version_fbs = nullptr;
    QLabel* Label_email = nullptr;
    QLabel* label_www = nullptr;
    QLabel* Label_www2 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Fills the version lines (done on showing).
    void MostrarVersiones();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    bool titulado_ = false;
};

class TFormDocumentos : public QDialog {
    Q_OBJECT
public:
    explicit TFormDocumentos(QWidget* parent = nullptr);

    QString dir_help;
    QTreeWidget* ficheros = nullptr;
    int ipdf = -1;
    int idoc = -1;
    QPushButton* BitBtn2 = nullptr;   // "Ver"
    QPushButton* BitBtn1 = nullptr;   // "Salir"
    QLabel* Image1 = nullptr;

    // Opens the selected document; nothing without a selection.
    void BitBtn2Click();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void AbrirNodo(QTreeWidgetItem* nodo);
};

// The side bar's "Acerca de ..." and "Manuales en PDF".
void AbrirAcercaDe();
void AbrirDocumentosAyuda();
// Wires the help windows and the start-up wizard into the main window's hooks.
void RegistrarVentanasAyuda();
