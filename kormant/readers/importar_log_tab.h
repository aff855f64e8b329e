#pragma once
// Import of the TAB-separated punch logs of one maker's fingerprint clocks
// ("glg*.txt", "agl*.txt"): each log previewed with the guard behind each
// fingerprint (provider 1), fingerprints without guard linked to guards,
// and the punches handed to the capture import as readings. Every clock
// named by a log is registered as a reader (not only the last row's), so
// that no stored reading names an unknown reader.
#include "kormant/readers/importar_huellas.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TFormImportarCapturas;

// One log read: the header must name MCHN, ENNO and DATETIME (any case, any
// order, among others).
struct LogTabLeido {
    bool cabeceraValida = false;
    int errores = 0;              // lines that could not be read (a date that does not parse)
    int sinOperario = 0;          // punches of fingerprints without guard
    QList<FichajeHuella> filas;
    QStringList incorrectas;      // lines skipped for a value not above 0
};
LogTabLeido LeerLogTab(const QString& fichero, const QString& formatoFecha, const QString& formatoHora, const HuellasConocidas& huellas);

// Result of importing the previews of the chosen logs.
struct ImportacionLogs {
    QString texto;                // the result lines
    int correctos = 0;
};

class TFormLiahren : public QDialog {
    Q_OBJECT
public:
    explicit TFormLiahren(TFormImportarCapturas* importar, QWidget* parent = nullptr);
    ~TFormLiahren() override;

    QLineEdit *origen = nullptr, *filtro = nullptr, *formatofecha = nullptr, *formatohora = nullptr;
    QCheckBox *Check_prev_auto = nullptr, *check_renombrar = nullptr, *Check_subcarpetas = nullptr;
    QListWidget* ficheros = nullptr;
    QTabWidget* paginas = nullptr;
    QPushButton *BBuscaOrigen = nullptr, *BBuscar = nullptr, *BPrevisualizar = nullptr, *BImportar = nullptr, *BSalir = nullptr;

    void BBuscarClick();
    void BPrevisualizarClick(bool avisar = true);
    void BImportarClick();
    // "Asignar esta huella a un operario" on a row of the page shown.
    void AsignarHuella(int fila);
    // The previews, one per ticked log in list order.
    const QList<LogTabLeido>& previas() const { return previas_; }
    QString resultado() const { return resultado_; }

protected:
    void done(int r) override;

private:
    bool ImportarFichero(int pagina);
    QStringList Marcados() const;

    TFormImportarCapturas* importar_;
    QList<LogTabLeido> previas_;
    QStringList ficherosPrevios_;
    int sinOperario_ = 0;
    QString resultado_;
};

// The capture import's Liahren button.
int ImportarLogsTab(TFormImportarCapturas& importar);
