#pragma once
// Import of readings from outside: the `.ked` exchange file read into a
// preview table with the columns of `hcaps`, and the storing of the accepted
// rows as an import capture (type 'I').
//
// The reader decodes each line as UTF-8, as the export writes it; a line that
// is not valid UTF-8 is read as Windows-1252 (files of older installations).
// Every value is converted to its column's type when it is read: a value the
// column does not take (a number that is not one, a date that is not one, a
// text longer than the column) is reported with its line and column, and that
// line is left out while the others are read. The rows are stored through one
// prepared statement with bound values, committed every 500 rows.
#include "shared/conjuntos_datos.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

// One entry of the header line: its place in the file and the column it names.
struct TCampo {
    int indice = 0;
    QString nombre;
};

// A line of the file left out for one of its values.
struct LineaRechazada {
    int linea = 0;        // 1-based line number in the file
    QString columna;
    QString valor;
};

// Splits one line into its fields: outside double quotes every run of TABs,
// blanks and control characters separates two fields; a quoted field runs to
// its closing quote, two quotes inside it standing for one. With `datos`,
// an empty value between two TABs is kept as an empty field.
QStringList DividirLineaCapturas(QString linea, bool datos);

// The value of a field for a column of the preview table: false when the
// column does not take it. An empty text is null.
bool ValorParaColumna(const QString& texto, const DefinicionCampo& campo, QVariant& valor);

// Reads a `.ked` file into `tabla` (shaped by PrepararDataSetLecturas).
// `progreso` (position, maximum) may be empty. `rechazadas`, when given,
// receives the lines left out for their values; they are also shown.
bool CargarFicheroCapturas(const QString& fichero, TConjuntoMemoria& tabla, const std::function<void(int, int)>& progreso,
                           QList<LineaRechazada>* rechazadas = nullptr);

// Pages of the import form.
enum PaginaImportacion { PaginaKorvanel = 0, PaginaLiahren = 1, PaginaAnviz = 2 };

// What storing the rows reports while it runs.
struct AvisosImportacion {
    std::function<void(int posicion, int maximo)> progreso;
    std::function<void(const QString&)> estado;
};

// Stores the rows of `tabla` under the session `capid`: one "update or
// insert" per row (so a reading already stored is stored once), a fresh
// check value, not manual; readers not yet known are created and their
// names appended to `altaLectores` ("\r\n" before each). False when some
// row was not stored. Database failures reach the caller as ErrorBaseDatos;
// the rows committed before them stay stored.
bool ImportarRegistros(const TConjuntoMemoria& tabla, qint64 capid, int pagina, QString& altaLectores,
                               const AvisosImportacion& avisos = {});

class TFormImportarCapturas;
// The importers of other clock software fill the form's table and give the
// form's result; until the program provides them the pages answer that they
// are not available yet.
using ImportadorExterno = std::function<int(TFormImportarCapturas&)>;
extern ImportadorExterno importar_capturas_liahren;
extern ImportadorExterno importar_capturas_anviz;

// The import form ("Importar capturas").
class TFormImportarCapturas : public QDialog {
    Q_OBJECT
public:
    explicit TFormImportarCapturas(QWidget* parent = nullptr);

    TConjuntoMemoria tabla;
    QTabWidget* Tab_formato = nullptr;
    QWidget *Tab_korvanel = nullptr, *Tab_Liahren = nullptr, *Tab_Anviz = nullptr;
    QLineEdit* fichero = nullptr;
    QPushButton *BBuscarFichero = nullptr, *BImportar = nullptr, *BVer = nullptr, *BAceptar = nullptr;
    QPushButton *BLiahren = nullptr, *BAnviz = nullptr, *boton_salir = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* label_status = nullptr;

    void BBuscarFicheroClick();
    void BImportarClick();   // "Comprobar"
    void BVerClick();
    // The lines left out by the last check.
    const QList<LineaRechazada>& rechazadas() const { return rechazadas_; }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void importadorExterno(const ImportadorExterno& importador);
    QString ultimoFichero_;
    QList<LineaRechazada> rechazadas_;
};
