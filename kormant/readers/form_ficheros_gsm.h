#pragma once
// The list of capture image files (`*.kor`) waiting in the capture-files
// folder: what each holds according to its name, the files ticked for
// capture and their readings. The capture window opens it from its GSM
// button and captures the ticked files when it closes with "Capturar".
#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TFormFicherosGsm : public QDialog {
    Q_OBJECT
public:
    explicit TFormFicherosGsm(QWidget* parent = nullptr);

    // ---- controls ----
    QTreeWidget* arbol_ficheros = nullptr;
    QLabel *tamano = nullptr, *fechaFile = nullptr, *horafile = nullptr, *tipo_lector = nullptr, *num_lector = nullptr,
           *num_lecturas = nullptr;
    QLabel *Label_nf = nullptr, *Label_nl = nullptr;
    QPushButton *BOk = nullptr, *BCancel = nullptr, *BConfig = nullptr, *BDescargarm2m = nullptr, *BTodos = nullptr,
                *BNinguno = nullptr, *BExplorar = nullptr, *BRefrescar = nullptr;

    // Sum of the readings counts of the ticked files, as last counted.
    int lecturas = 0;
    // The download of the remote reader server's records (the program's own
    // unless replaced); "Descargar datos M2M" runs it and refreshes the list.
    std::function<void()> descargarM2M;

    // Fills the file information of a file of the folder from its size, date
    // and name; returns its readings count (0 when the name has none).
    int InformacionFichero(const QString& nombre);
    // Fills or refreshes the tree from the folder, keeping the selected file.
    void RellenarArbolFicheros();
    // Counts the ticked files and their readings.
    void ContarSeleccion();
    // The ticked files' names as they are on disk, in list order.
    QStringList FicherosMarcados() const;
    // The picture number of a node: 1 Kor.Orva, 3 Kor.Fichador, 4 Kor.Nova,
    // 5 Kor.Mini, 6 other.
    static int IconoEstado(const QTreeWidgetItem* nodo);

    // ---- events ----
    void BOkClick();
    void BConfigClick();
    void BDescargarm2mClick();
    void BExplorarClick();
    void MarcarTodos(bool marcar);
    void FormActivate();

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* objeto, QEvent* e) override;

private:
    QString Carpeta() const;
    void MostrarNodo(QTreeWidgetItem* nodo);
    void Alternar(QTreeWidgetItem* nodo);
    void PonerNodo(QTreeWidgetItem* nodo, const QString& nombre, bool marcado);

    bool eventosArbol_ = true;   // change and click of the tree
    int marcaExplorar_ = 0;      // the folder was opened in the file manager
};
