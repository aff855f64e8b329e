#pragma once
// The capture window: captures the reader on the touch interface or its cable
// and reader image files, shows the readings of the capture, the readers and
// days it holds, and the data of the last reader read.
#include "kormant/readers/captura.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>

#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

class TFormCaptura : public QDialog, public VistaCaptura {
    Q_OBJECT
public:
    explicit TFormCaptura(QWidget* parent = nullptr);
    ~TFormCaptura() override;

    MotorCaptura& motor() { return motor_; }
    // One capture of the reader on the interface or its cable, without
    // session handling (the unattended capture runs it alone).
    bool Capturar();
    // Capture image files to capture when the window is shown, and their
    // total readings count.
    QStringList ficherosacapturar;
    int lecturasacapturar = 0;

    // Closes the link, the data views and keeps the window's placement.
    void FormClose();

    // ---- controls ----
    QTabWidget* paginas_cap = nullptr;
    QTableView* gridcaptura = nullptr;
    QStandardItemModel* tCaptura = nullptr;
    QTreeWidget* arbol_lectores_cap = nullptr;
    QTreeWidget* arbol_dias_cap = nullptr;
    QTreeWidget* arbol_lector = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* Label_info = nullptr;
    QLabel* Label_registro = nullptr;
    QWidget* Panel_botones = nullptr;
    QWidget* Panel_navegacion = nullptr;
    QPushButton *BCapturar = nullptr, *BVaciar = nullptr, *BUDP = nullptr, *BGSM = nullptr, *BImportar = nullptr,
                *BExportar = nullptr, *BImprimir = nullptr, *BConfig = nullptr, *BLectores = nullptr, *BSalir = nullptr,
                *BDetener = nullptr, *BImprimir_lectores_ana = nullptr;
    QPushButton *BFirst = nullptr, *BLast = nullptr, *BReg_ant = nullptr, *BReg_sig = nullptr, *BLect_ant = nullptr,
                *BLect_sig = nullptr;

    // Text of node i of the reader tree.
    QString NodoLector(int i) const;

    // ---- events ----
    void BCapturarClick();
    void BVaciarClick();
    void BDetenerClick();
    // The list of pending capture files; the files ticked there are captured.
    void BGSMClick();
    void BConfigClick();
    void BImportarClick();
    void BExportarClick();
    void FormActivate();

    // ---- VistaCaptura ----
    void progreso(int posicion, int maximo, bool visible) override;
    void estado(const QString& texto) override;
    void mostrarDatosLector(const TLector& lector) override;
    void mostrarRelojLector(const TLector& lector) override;
    void mostrarChk(int chk) override;
    void inicioCaptura() override;
    void lecturasActualizadas(qint64 capid) override;
    void lecturasParciales(qint64 capid) override;
    void mostrarResumenes(qint64 capid) override;
    void finCaptura(bool hayLecturas) override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void IniciarArbolLector();
    void ActualizarRegistro();
    void IrAFila(int fila);
    void BuscarLector(int paso);
    void HabilitarBotones(bool habilitar);
    void ActualizarCaptionGSM();
    void CerrarEnlace();
    void paginas_capChanging(int indice);
    void CargarPosicion();
    void GuardarPosicion() const;

    MotorCaptura motor_;
    std::vector<QTreeWidgetItem*> nodos_;
    QList<QPushButton*> disponibles_;   // the buttons that lead somewhere in this build
    QElapsedTimer ultimoRefresco_;
    bool capturando_ = false;
    bool resumenesAbiertos_ = false;
    bool cerrado_ = false;
    int paginaActual_ = 0;
};

// Shows the capture window modally (menu "Capturar lectores").
void AbrirVentanaCaptura();
// The unattended capture of the start-up switch CAPTURAR: the capture window
// minimised runs its capture routine once and is closed; readings go to the
// shared session.
void CapturaDesatendida();
