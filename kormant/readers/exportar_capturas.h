#pragma once
// Export of readings (`hcaps`) to a file: the `.ked` exchange file that the
// capture import reads back, delimited text, HTML and Excel.
//
// The `.ked` file: UTF-8 without byte-order mark, lines ended CR LF; a header
// line with the names of every column of `hcaps` in table order (upper case),
// then one line per reading; every value as text between double quotes,
// separated by TAB. A double quote inside a value is written twice, which the
// import's splitter reads back as one. The file is written under a temporary
// name and renamed when complete: a failed export leaves no file behind.
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSqlQuery;
class QTimeEdit;
class QWidget;

// The date, time and reader controls of a filter of readings (export and
// printing), created inside `filtro` with their names and formats.
void CrearControlesFiltroCapturas(QWidget* filtro, QDateEdit*& fechai, QTimeEdit*& horai, QDateEdit*& fechaf, QTimeEdit*& horaf,
                                  QComboBox*& combo_lector);

// Which readings an export takes.
struct FiltroExportacion {
    bool capturaActual = true;   // the capture session `capid`; otherwise the history
    qint64 capid = 0;
    QDateTime desde, hasta;      // history: local date-times, both included
    int lector = 0;              // history: one reader when above 0
};

// File types, in the order of the form's list.
enum TipoExportacion { ExportarKed = 0, ExportarTexto = 1, ExportarHtml = 2, ExportarExcel = 3 };
// The extension of a type, with its dot.
QString ExtensionExportacion(int tipo);

// "where …" of the export's query, the date-times as SQL literals.
QString CondicionExportacion(const FiltroExportacion& filtro);
// The export's query: every column for `.ked`, the five columns of the
// other types; ordered by series, reader, local time and order.
QString SqlExportacion(int tipo, const FiltroExportacion& filtro);

// A value as the file writes it: integers in decimal, date-times as
// "dd/MM/yyyy HH:mm:ss" (the date alone at exactly midnight), null as empty.
QString TextoValorExportado(const QVariant& valor);
// One line of values between double quotes (inner quotes doubled), joined by
// `separador`, without the line end.
QString LineaExportada(const QStringList& valores, QChar separador);

// Writes the rows of an open query to `fichero`: with `cabecera` first the
// line of the query's column names in upper case. `progreso` (rows written)
// is called every 10 rows and may return false to stop. Returns the number of
// rows written, or -1 with `error` (no file is left behind then).
int EscribirFicheroExportado(QSqlQuery& consulta, const QString& fichero, QChar separador, bool cabecera,
                             const std::function<bool(int)>& progreso, QString& error);

// HTML and Excel files come from the program's report exports (shared/
// exportar_texto.h, shared/exportar_excel.h); tests may stand in for them.
// Each receives the export's query, the file and the title, and returns
// whether it wrote the file (with `error` when not).
using ExportadorCapturas = std::function<bool(const QString& sql, const QString& fichero, const QString& titulo, QString& error)>;
extern ExportadorCapturas exportar_capturas_html;
extern ExportadorCapturas exportar_capturas_excel;
// Whether spreadsheet files can be opened on this computer (ExcelInstalado).
extern std::function<bool()> exportar_capturas_excel_instalado;
// Opens an exported file with its associated program (AbrirFicheroExportado).
extern std::function<void(const QString&)> exportar_capturas_abrir;

// The export form ("Exportar capturas").
class TFormexportarcapturas : public QDialog {
    Q_OBJECT
public:
    // `capid`: the capture window's session; `hayCaptura`: its readings view has rows.
    TFormexportarcapturas(qint64 capid, bool hayCaptura, QWidget* parent = nullptr);

    QComboBox* Combotipo = nullptr;
    QComboBox* ComboSeparador = nullptr;
    QLabel* Label_separador = nullptr;
    QLineEdit* fichero = nullptr;
    QPushButton* BBuscarFichero = nullptr;
    QRadioButton* captura = nullptr;
    QRadioButton* hco = nullptr;
    QGroupBox* filtro = nullptr;
    QDateEdit *fechai = nullptr, *fechaf = nullptr;
    QTimeEdit *horai = nullptr, *horaf = nullptr;
    QComboBox* combo_lector = nullptr;
    QCheckBox* Check_abrir = nullptr;
    QPushButton* BExportar = nullptr;
    QPushButton* BSalir = nullptr;
    QLabel* ultimo_fichero = nullptr;

    void CombotipoChange();
    void BBuscarFicheroClick();
    // Runs the export; true when the file was written.
    bool BExportarClick();
    // The separator of the text type.
    QChar Separador() const;

protected:
    void done(int r) override;

private:
    void capturaClick(bool historia);
    QString CarpetaInicial() const;
    void CargarOpciones();
    void GuardarOpciones() const;
    qint64 capid_;
};
