#pragma once
// Import from another maker's fingerprint clocks (provider 2): the punch
// files its clocks write to a USB stick ("kq*.txt"), the punches and users
// of its office software's Access database (read through a narrow row
// source: the four tables checkinout, userinfo, status and dept as rows),
// and its users as guards with their fingerprint links.
#include "kormant/readers/importar_huellas.h"

#include <QDialog>
#include <QMap>
#include <QVariantMap>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TFormImportarCapturas;

// ---- USB punch files ----
// Header "clock,kqdatatotal,N", N punch lines "clock,kq,user,date-time[,status]",
// the end line "…,kqdataend" as line N+2.
struct FicheroUSBLeido {
    bool correcto = false;        // read without fault (a message or a missing end line is one)
    QString mensaje;              // "No es un fichero importable." …; empty when none
    int errores = 0;
    int sinOperario = 0;
    QList<FichajeHuella> filas;
    // The incident text of the file (empty when none): its name, ":" and
    // the lines of the message, the errors and the fingerprints without guard.
    QString Incidencia(const QString& nombre) const;
};
FicheroUSBLeido LeerFicheroUSBHuellas(const QString& fichero, const QString& formatoFecha, const QString& formatoHora,
                                      const HuellasConocidas& huellas);
// Splits a line of a USB file: "," separates, a field may be in double quotes.
QStringList DividirLineaUSB(const QString& linea);

// ---- the office software's database ----
// The rows of a table by column name in lower case; values as the source
// gives them (libmdb gives texts, dates as "yyyy-MM-dd HH:mm:ss").
class FuenteFilasMdb {
public:
    virtual ~FuenteFilasMdb() = default;
    virtual bool abrir(const QString& ruta, QString& error) = 0;
    virtual bool abierta() const = 0;
    virtual QStringList tablas() const = 0;      // lower case
    virtual bool filas(const QString& tabla, QList<QVariantMap>& filas, QString& error) = 0;
};
// The source over libmdb (mdbtools).
std::unique_ptr<FuenteFilasMdb> CrearFuenteMdb();
// A source of rows held in memory (tests, and any other reader of the file).
class FuenteFilasMemoria : public FuenteFilasMdb {
public:
    QMap<QString, QList<QVariantMap>> datos;     // by table name in lower case
    bool abrir(const QString&, QString&) override { abierta_ = true; return true; }
    bool abierta() const override { return abierta_; }
    QStringList tablas() const override { return datos.keys(); }
    bool filas(const QString& tabla, QList<QVariantMap>& filas, QString& error) override;

private:
    bool abierta_ = false;
};

struct OpcionesRegistrosMdb {
    bool soloEntradaSalida = false;   // checktype 'I' or 'O' only
    bool todos = false;               // "Todos": every log id above 0
    qint64 ultimoID = 0;              // else those after the last imported
    bool textoStatus = true;          // the status text into the preview
};
// The punches of checkinout with a sensor, with their user's name and status
// text, after the last log id, ordered by clock and time. `ultimoLeido`: the
// log id of the last row read (by log id).
QList<FichajeHuella> PrevisualizarRegistrosMdb(FuenteFilasMdb& fuente, const OpcionesRegistrosMdb& o, const HuellasConocidas& huellas,
                                               int& sinOperario, qint64& ultimoLeido, QString& error);
struct ImportacionRegistrosMdb {
    int importados = 0;
    int conOperario = 0;
    int errores = 0;
};
// The rows with a guard become readings rows (rorder 0, comments = status);
// with `descartarRepetidos` a row of the same guard and minute as the
// previous kept row of its clock is left out but counted. Each clock is
// registered as a reader.
ImportacionRegistrosMdb ImportarRegistrosMdb(const QList<FichajeHuella>& previa, bool descartarRepetidos, TConjuntoMemoria& tabla);

struct UsuarioHuellas {
    int fp = 0;                  // user number
    int code = 0;                // guard, 0 when none yet
    QString name, nameanviz, vat, address, city, tel1, tel2, altcode;
    QDateTime created, born;
};
QList<UsuarioHuellas> PrevisualizarUsuariosMdb(FuenteFilasMdb& fuente, bool departamento, const HuellasConocidas& huellas,
                                               int& sinOperario, QString& error);
struct ResumenUsuariosHuellas {
    int procesados = 0, insertados = 0, actualizados = 0, existentes = 0, huellas = 0;
};
// Users become guards: a user with a guard found in `workers` is updated
// (only with `actualizar`; else left alone), any other is inserted, its new
// code read from the insert itself. Then the fingerprint link, the virtual
// point's assignment and the guards' audit line, unless already linked.
ResumenUsuariosHuellas ImportarUsuariosHuellas(QList<UsuarioHuellas>& usuarios, bool actualizar, bool departamento);

class TFormAnviz : public QDialog {
    Q_OBJECT
public:
    explicit TFormAnviz(TFormImportarCapturas* importar, QWidget* parent = nullptr, std::unique_ptr<FuenteFilasMdb> fuente = {});
    ~TFormAnviz() override;

    QTabWidget* Paginas = nullptr;
    QWidget *tab_usb = nullptr, *Tab_reg = nullptr, *Tab_oper = nullptr;
    // USB page
    QLineEdit *origenusb = nullptr, *filtrousb = nullptr, *formatofechausb = nullptr, *formatohorausb = nullptr;
    QPushButton* BBuscaOrigenUSB = nullptr;   // "...": the folder browser
    QListWidget* ficherosusb = nullptr;
    QTabWidget* paginasusb = nullptr;
    QPushButton *BBuscarUSB = nullptr, *BPrevisualizarUSB = nullptr, *BImportarUSB = nullptr;
    // database pages
    QLineEdit *origen = nullptr, *UltimoID = nullptr;
    // "Base de datos de origen", `origen` and "..." (BBuscaOrigen): on the
    // database page shown.
    QWidget* PanelOrigen = nullptr;
    QPushButton* BBuscaOrigen = nullptr;
    QComboBox* combo_registros = nullptr;      // "Registros a importar:" Nuevos / Todos
    QPushButton *BPrevisualizarReg = nullptr, *BImportarReg = nullptr, *BPrevisualizarOper = nullptr, *BImportarOper = nullptr;
    QCheckBox *Check_act_op = nullptr, *Check_repetidos = nullptr, *Check_dep = nullptr, *Check_solo_io = nullptr,
              *Check_texto_status = nullptr, *Check_subcarpetas = nullptr, *Check_prev_auto = nullptr;
    QPushButton* BSalir = nullptr;

    // "...": the open-file dialog for the source database; a file chosen is
    // connected (CambiarOrigen).
    void BBuscaOrigenClick();
    // "...": the folder browser for the USB folder.
    void BBuscaOrigenUSBClick();
    void BBuscarUSBClick();
    void BPrevisualizarUSBClick();
    void BImportarUSBClick();
    // Connects to the database at `ruta`; a new path clears the last log id.
    bool CambiarOrigen(const QString& ruta);
    void BPrevisualizarRegClick();
    void BImportarRegClick();
    void BPrevisualizarOperClick();
    void BImportarOperClick();
    // The guards import opens the users page alone, with the source
    // database's path and its "..." on it.
    void SoloOperarios();

    const QList<FicheroUSBLeido>& previasUSB() const { return previasUSB_; }
    const QList<FichajeHuella>& previaRegistros() const { return previaReg_; }
    const QList<UsuarioHuellas>& previaUsuarios() const { return previaOper_; }
    QString incidencias() const { return incidencias_; }

protected:
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    bool ImportarFicheroUSB(int pagina, QString& resultado);
    void ActualizarBotonesBD();
    // Moves the source database's controls to the database page shown.
    void ColocarOrigen();
    // Connects the source database when a database page is shown, a path is
    // set and it is not connected yet (a failure is told).
    void ConectarOrigen();
    QStringList MarcadosUSB() const;

    TFormImportarCapturas* importar_;
    std::unique_ptr<FuenteFilasMdb> fuente_;
    QList<FicheroUSBLeido> previasUSB_;
    QStringList ficherosPrevios_;
    QString incidencias_;
    QList<FichajeHuella> previaReg_;
    int sinOperarioReg_ = 0;
    qint64 candidatoID_ = 0;
    QList<UsuarioHuellas> previaOper_;
    bool parar_ = false;
};

// The capture import's Anviz button.
int ImportarDatosHuellasUSB(TFormImportarCapturas& importar);
