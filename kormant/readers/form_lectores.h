#pragma once
// The readers maintenance window: the installation's readers as a tree, the
// fields the user may type, and the per-reader services over the link to the
// reader connected now (the touch interface's serial link, or UDP to the
// address stored in the reader's row). Every reader button opens its link
// and closes it again before it returns, also when something fails.
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

#include "kormant/readers/lector.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// One row of `readers` as the window keeps it.
struct FilaLector {
    QString series;
    int code = 0;
    QString name, type, version;
    QDateTime lastcap;
    QString ip;
    QVariant port;   // null when not set
    QString tel, ds1994, ds1996;
    bool gsm = false, bt = false;
};

// True when the text is a touch-memory ROM id: not empty and not sixteen "0".
bool TieneRomLector(const QString& rom);
// Model name in the readers window (the M2M, BT and BIO variants told apart).
QString ModeloLectorVentana(const QString& tipo, bool gsm, bool bt, const QString& ds1996);
// Model name in the printed readers list, which has no GSM or Bluetooth flags.
QString ModeloLectorLista(const QString& tipo, const QString& ds1996);
// Pictures of a node in the main window's reader pictures: the warning (4)
// when the row belongs to another installation serial, else -1; and the state.
int ImagenAvisoLector(const QString& serieFila, const QString& serieInstalacion);
int ImagenEstadoLector(const QString& tipo, const QString& ds1996);
// Node text: the name and the number in brackets, " (virtual)" for numbers
// above 1000000 that are not of another maker's clock.
QString TextoNodoLector(const FilaLector& fila);

// Roles of the tree items: the picture indexes and the row's number.
constexpr int kRolImagenLector = Qt::UserRole + 1;
constexpr int kRolEstadoLector = Qt::UserRole + 2;
constexpr int kRolCodigoLector = Qt::UserRole + 3;

class TFormLectores : public QDialog {
    Q_OBJECT
public:
    explicit TFormLectores(QWidget* parent = nullptr);
    ~TFormLectores() override;

    // ---- controls ----
    QTreeWidget* fcDBTreeView1 = nullptr;
    QLabel* Label_aviso = nullptr;
    QLineEdit *e_Lector = nullptr, *Nombre = nullptr, *wwDBEdit1 = nullptr, *DBEdit2 = nullptr, *DBEdit1 = nullptr,
              *DBEdit4 = nullptr;
    QGroupBox *grupo_reloj = nullptr, *grupo_opciones = nullptr;
    QLineEdit *efechahora = nullptr, *edif = nullptr;
    QPushButton *BLeerReloj = nullptr, *BSincronizar = nullptr;
    QComboBox* combo_orden = nullptr;
    QPushButton *BNuevo = nullptr, *BAceptar = nullptr, *BEliminar = nullptr, *BImprimir = nullptr, *boton_salir = nullptr;
    QPushButton *BCapturaLector = nullptr, *BTest = nullptr, *BTelefonos = nullptr, *BModoCont = nullptr,
                *BProgramarFichador = nullptr, *BDesconectar = nullptr, *BPuntosGen = nullptr, *BAdminHuellas = nullptr,
                *BBuscarEthernet = nullptr;

    // ---- the table ----
    enum class Estado { Consulta, Edicion, Insercion };
    Estado estado() const { return estado_; }
    const QList<FilaLector>& filas() const { return filas_; }
    // The current row (with the edits not yet posted); nullptr when none.
    const FilaLector* actual() const;
    // Re-reads the table in the chosen order and goes to the reader number.
    void AbrirLectores(int codigoActual = -1);
    bool IrALector(int codigo);
    // The reader last queried by a button.
    const TLector& lector() const { return lector_; }

    // ---- events ----
    void BNuevoClick();
    bool BAceptarClick();
    void BEliminarClick();
    void BImprimirClick();
    void boton_salirClick();
    void combo_ordenChange();
    void BCapturaLectorClick();
    void BLeerRelojClick();
    void BSincronizarClick();
    void BTestClick();
    void BTelefonosClick();
    void BModoContClick();
    void BProgramarFichadorClick();
    void BDesconectarClick();
    void BPuntosGenClick();
    void BAdminHuellasClick();
    void BBuscarEthernetClick();

protected:
    void done(int r) override;

private:
    // What a reader button needs of the common prologue.
    struct PasosBoton {
        QList<QWidget*> deshabilitar;
        bool puertoConfigurado = false;   // UDP to the row's ip on the configured port (else the row's port)
        bool soloSerie = false;           // never UDP
        int bytesTipo = 2;                // bytes of the type query; 0: no query
    };
    // Runs a reader button: prologue, `accion`, and the epilogue in every case.
    void EjecutarBotonLector(const PasosBoton& pasos, const std::function<void()>& accion);
    // Whether a touch-memory reader was found by the prologue's search.
    bool LectorTM() const;
    // The not-available warning, by the rules of the two kinds of button.
    bool Acepta(bool aceptado, bool porEstado);
    void CargarFila(int indice);
    void MostrarActual();
    void RecogerEdicion();
    void EdicionCambiada();
    void CambiarModo(quint8 bit, bool puntosGenericos);

    QList<FilaLector> filas_;
    int indice_ = -1;
    FilaLector edicion_;
    Estado estado_ = Estado::Consulta;
    bool cargando_ = false;
    TLector lector_;
    bool hayTipo_ = false;
};

// Opens the readers window modally, on reader `numero` when it is above 0.
void AbrirMantenimientoLectores(QWidget* padre, int numero = 0);
