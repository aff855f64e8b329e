#pragma once
// The report preview: pages of one report with navigation, zoom, panning,
// printing, export to PDF, Excel, text, HTML and Word, and e-mail of the
// exported file. Each window works on the report it was opened with.
#include <QDialog>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class TMotorInforme;

// The page view of the preview: the current page at the current zoom,
// dragged with the left button when it is larger than the view.
class TVistaPaginas : public QScrollArea {
    Q_OBJECT
public:
    explicit TVistaPaginas(QWidget* parent = nullptr);
    void setInforme(TMotorInforme* informe) { informe_ = informe; refrescar(); }
    TMotorInforme* informe() const { return informe_; }

    int pagina() const { return pagina_; }
    int paginas() const;
    void setPagina(int n);
    int zoom() const { return zoom_; }
    void setZoom(int zoom);
    // The zoom at which the page width, or the whole page, fits the view.
    int zoomAncho() const;
    int zoomPagina() const;
    QSize tamanoPagina() const;   // pixels at the current zoom
    void refrescar();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TMotorInforme* informe_ = nullptr;
    QWidget* lienzo_ = nullptr;
    int pagina_ = 1;
    int zoom_ = 100;
    bool mover_ = false;
    QPoint ref_;
};

class TPrevForm : public QDialog {
    Q_OBJECT
public:
    explicit TPrevForm(TMotorInforme* informe, QWidget* parent = nullptr);
    ~TPrevForm() override;

    TMotorInforme* informe() const { return informe_; }

    TVistaPaginas* QRPreview1 = nullptr;
    QWidget* Panel_menu = nullptr;
    QPushButton* BImprimir = nullptr;
    QPushButton* BReal = nullptr;
    QPushButton* BAjustar = nullptr;
    QPushButton* BLast = nullptr;
    QPushButton* BSiguiente = nullptr;
    QPushButton* BAnterior = nullptr;
    QPushButton* BFirst = nullptr;
    QPushButton* BAmpliar = nullptr;
    QPushButton* BReducir = nullptr;
    QPushButton* B100 = nullptr;
    QLabel* Label_zoom = nullptr;
    QLabel* ePaginas = nullptr;
    QComboBox* combo_export = nullptr;
    QWidget* Panel_export = nullptr;
    QPushButton* BExpPDF = nullptr;
    QWidget* Panel_email = nullptr;
    QPushButton* BEmail = nullptr;
    QWidget* Panel_bsalir = nullptr;
    QPushButton* BSalir = nullptr;
    // The company-profile choice of the logo; hidden until a program shows it.
    QWidget* Panel_logo = nullptr;
    QComboBox* combo_perfil = nullptr;
    QPushButton* BPerfil = nullptr;

    // Lays the report out when it is not yet complete, showing each page as
    // it comes; false when it was cancelled (the window was closed).
    bool Generar();
    // The export of the list item `indice` (0 PDF … 4 Word), in export-only
    // or export-and-e-mail mode; what a choice in `combo_export` runs.
    // Programs with their own texts and mail override it.
    virtual void Exportar(int indice, bool email);

    void AmpliarZoom();
    void ReducirZoom();

    // The e-mail of an exported report: the file as an attachment to the
    // address, with the file's name as subject. False with the reason. By
    // default the installation's account (EnviarFicheroPorEmail).
    static std::function<bool(const QString& direccion, const QString& fichero, const QStringList& cuerpo, QString& motivo)>
        EnviarCorreo;
    // The program's ini file, where the window keeps its place.
    static QString RutaIni;

protected:
    // Asks the recipient of a mailed export; false when cancelled or not a
    // valid list of addresses (then `incorrecta` is shown).
    static bool PedirDestinatario(QString& direccion, const QString& incorrecta);

    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    enum class Ajuste { Ninguno, Ancho, Pagina };
    void refrescarPaginas();
    void refrescarZoom();
    void irA(int n);
    void moverArriba();
    void moverAbajo();
    void habilitarSalidas();
    void Imprimir();
    void abrirListaExportar(QPushButton* boton, bool email);

    TMotorInforme* informe_ = nullptr;
    Ajuste ajuste_ = Ajuste::Ninguno;
    bool modoEmail_ = false;
    bool cerrando_ = false;
    bool generado_ = false;
};

// The file kinds of the export list (0 PDF, 1 Excel workbook, 2 text,
// 3 HTML, 4 Word as rich text): the extension with its dot ("" outside the
// list), and the export of a complete report into the file.
QString ExtensionExportacionInforme(int indice);
bool ExportarInformeFichero(const TMotorInforme& informe, int indice, const QString& fichero);

// Registers the preview of the program (its ini file for the window's place)
// at start-up.
void RegistrarPrevisualizacion(const QString& rutaIni);
// Opens a preview on the report: without waiting, the window freeing itself
// on close; or modally.
TPrevForm* MostrarVistaPrevia(TMotorInforme& informe, QWidget* propietario = nullptr);
void MostrarVistaPreviaModal(TMotorInforme& informe, QWidget* propietario = nullptr);
